/*
 * Narrows a choice down from client to group to user over three lists, then starts a second
 * console with a session for that user. Each selection change first drops its own choice and
 * everything below it and only then loads the next level, so no choice outlives the list it came
 * from. Nodes lead to their server records through hashes keyed by node pointer, which are emptied
 * together with their tree. The constructor makes the proxies; the first show stores the token and
 * loads the clients, which the later loads depend on.
 */
#include "admin/clientlogin/frmClientLogin.h"

#include "admin/clientlogin/ClientConsole.h"

#include "shell/frmMain.h"

#include "server/QVUtils.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "ui_frmClientLogin.h"

#include <QDateTime>
#include <QHeaderView>
#include <QTreeWidget>

#include <stdexcept>

using namespace QVWebServices;

namespace {

// Throws, so the getters below never hand out a null pointer and their callers can use the result
// at once.
[[noreturn]] void noChoice(const char *key, const char *text)
{
    throw std::runtime_error(TranslatePhrase("frmClientLogin", key, QString::fromLatin1(text)).toStdString());
}

void setUpTree(QTreeWidget *tree)
{
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With sorting on, nodes are placed by their text as they are added, whatever order the server
    // sends them in.
    tree->setSortingEnabled(true);
    tree->sortByColumn(0, Qt::AscendingOrder);
    // The single column takes the list's whole width.
    tree->header()->setStretchLastSection(true);
}

// Gives null when nothing is selected, because value(0) tolerates an empty list. The record hashes
// hold no null key, so looking up that result yields a null record and the handlers need no
// separate test.
QTreeWidgetItem *selectedItem(const QTreeWidget *tree)
{
    return tree->selectedItems().value(0);
}

} // namespace

TfrmClientLogin::TfrmClientLogin(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmClientLogin>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Widget);
    setUpTree(ui->tvClients);
    setUpTree(ui->tvGroups);
    setUpTree(ui->lvUsers);
    ui->lvUsers->setRootIsDecorated(false);
    ui->lvUsers->setItemsExpandable(false);

    // On selection, not on the current item: a tree that takes the focus makes its first node current
    // without the user having chosen it.
    connect(ui->tvClients, &QTreeWidget::itemSelectionChanged, this,
            [this] { guarded([this] { tvClientsChange(); }); });
    connect(ui->tvGroups, &QTreeWidget::itemSelectionChanged, this,
            [this] { guarded([this] { tvGroupsChange(); }); });
    connect(ui->lvUsers, &QTreeWidget::itemSelectionChanged, this,
            [this] { guarded([this] { lvUsersSelectItem(); }); });
    connect(ui->btnLogin, &QPushButton::clicked, this, [this] { guarded([this] { btnLoginClick(); }); });

    guarded([this] { FormCreate(); });
}

TfrmClientLogin::~TfrmClientLogin() = default;

void TfrmClientLogin::FormCreate()
{
    // Proxies of the window's own, each with a transport of its own: the loads run on workers.
    const QString &basePath = Session().WebServiceBasePath;
    ClientManagerProxy = GetQVClientManagerSoap(basePath);
    UserManagerProxy = GetQVUserManagerSoap(basePath);
    AuthenticateProxy = GetQVAuthenticateSoap(basePath);
}

void TfrmClientLogin::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        // Show events come again whenever the window is hidden and shown, and a reload would throw
        // away the user's choices. The flag is set before FormShow, so a first load that fails is
        // not repeated by the next show either.
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

void TfrmClientLogin::FormShow()
{
    TranslateControl(this);
    ui->btnLogin->setToolTip(TranslatePhrase("frmClientLogin", "Hint1", QStringLiteral("Login")));
    SetSkin();
    Init(Session().SessionToken());
}

void TfrmClientLogin::SetSkin()
{
    applyWindowSkin(this);
    if (const auto &skin = Session().SkinInfo)
        paintBackground(ui->lbltopcolor, colorFromSkinText(skin->TopBarColor));
    for (QWidget *caption : {ui->lblClient, ui->lblGroup, ui->lblUser})
        setBold(caption);
    loadSkinBanner(ui->imgLogo, ui->bannerBG);
    loadSkinPicture(ui->img1, QStringLiteral("title1.gif"));
    loadSkinPicture(ui->img2, QStringLiteral("title2.gif"));
    loadSkinPicture(ui->img3, QStringLiteral("title3.gif"));
}

void TfrmClientLogin::Init(const QString &token)
{
    SetStatus(2, QString());
    Token = token;
    LoadClients();
}

std::shared_ptr<QVClient> TfrmClientLogin::GetSelectedClient() const
{
    if (!SelectedClient)
        noChoice("frmstring1", "no client selected.");
    return SelectedClient;
}

std::shared_ptr<QVGroup> TfrmClientLogin::GetSelectedGroup() const
{
    if (!SelectedGroup)
        noChoice("frmstring2", "no group selected.");
    return SelectedGroup;
}

std::shared_ptr<QVUser> TfrmClientLogin::GetSelectedUser() const
{
    if (!SelectedUser)
        noChoice("frmstring3", "no user selected.");
    return SelectedUser;
}

void TfrmClientLogin::LoadClients()
{
    // A failed call leaves the tree as it was.
    const ArrayOfQVClientSet sets = ClientManagerProxy->GetClientSets(Token);
    QTreeWidget *tree = ui->tvClients;
    {
        // Clearing a tree that has a selection would emit itemSelectionChanged and run
        // tvClientsChange in the middle of the reset. The choice and the dependent lists are reset
        // explicitly below instead.
        const QSignalBlocker block(tree);
        tree->clear();
        m_setOf.clear();
        // The keys point to nodes that clear() has just deleted. A new node may get the same
        // address, so an entry left behind could pair it with the wrong client.
        m_clientOf.clear();
    }
    SelectedClient = nullptr;
    clearGroups();
    for (const auto &set : sets) {
        if (!set)
            continue;
        // A client set's node gets no entry in m_clientOf. Selecting it therefore finds no client
        // and leaves the groups and users empty.
        auto *node = new QTreeWidgetItem(tree, {set->Name});
        m_setOf.insert(node, set);
        for (const auto &client : std::as_const(set->Clients)) {
            if (!client)
                continue;
            auto *child = new QTreeWidgetItem(node, {client->Name});
            m_clientOf.insert(child, client);
        }
    }
    tree->scrollToTop();
}

// Takes the users along, since they belong to a group of this tree. The map is emptied inside the
// block with the tree, as in LoadClients.
void TfrmClientLogin::clearGroups()
{
    {
        const QSignalBlocker block(ui->tvGroups);
        ui->tvGroups->clear();
        m_groupOf.clear();
    }
    SelectedGroup = nullptr;
    clearUsers();
}

void TfrmClientLogin::clearUsers()
{
    {
        const QSignalBlocker block(ui->lvUsers);
        ui->lvUsers->clear();
        m_userOf.clear();
    }
    SelectedUser = nullptr;
}

void TfrmClientLogin::tvClientsChange()
{
    // Reset before the lookup, so that a deselection or a click on a client set also ends with
    // empty lists below, and a failing LoadGroups leaves no groups of the previous client on show.
    SelectedClient = nullptr;
    clearGroups();
    const auto client = m_clientOf.value(selectedItem(ui->tvClients));
    if (!client)
        return;
    SelectedClient = client;
    LoadGroups();
}

void TfrmClientLogin::LoadGroups()
{
    // The call runs on a worker while this window keeps painting (user input waits); the nodes are
    // made here on the GUI thread, in the order the worker would have made them.
    const auto client = GetSelectedClient();
    ArrayOfQVGroup groups;
    ArrayOfQVNestedGroup nested;
    // The lambda writes into this function's locals by reference, so the call has to be over
    // before the next line reads them. The groups come back as a flat list, their hierarchy
    // separately in nested.
    RunMethodInThread([&] { groups = UserManagerProxy->GetClientGroups(Token, client, nested); });
    clearGroups();
    for (const auto &entry : std::as_const(nested)) {
        if (entry)
            addGroupNode(nullptr, *entry, groups);
    }
    ui->tvGroups->scrollToTop();
}

// Joins the two answers by ID, depth first: the nested entry gives the place in the tree, the flat
// list gives the record. With entry 3 holding children 5 and 8, and groups 3 and 8 in the list,
// the tree shows 3 with 8 below it. A null parent makes a top-level node.
void TfrmClientLogin::addGroupNode(QTreeWidgetItem *parent, const QVNestedGroup &entry,
                                   const ArrayOfQVGroup &groups)
{
    // The last group of that ID; an entry without one is not shown, nor is anything below it.
    std::shared_ptr<QVGroup> group;
    for (const auto &candidate : groups) {
        if (candidate && candidate->ID == entry.ID)
            group = candidate;
    }
    if (!group)
        return;
    auto *node = parent ? new QTreeWidgetItem(parent, {group->Name})
                        : new QTreeWidgetItem(ui->tvGroups, {group->Name});
    m_groupOf.insert(node, group);
    for (const auto &child : entry.Children) {
        if (child)
            addGroupNode(node, *child, groups);
    }
}

void TfrmClientLogin::tvGroupsChange()
{
    SelectedGroup = nullptr;
    clearUsers();
    const auto group = m_groupOf.value(selectedItem(ui->tvGroups));
    if (!group)
        return;
    SelectedGroup = group;
    LoadUsers();
}

void TfrmClientLogin::LoadUsers()
{
    const auto client = GetSelectedClient();
    // Both choices are read before the worker starts, so a missing one throws here and no call is
    // made.
    const qint32 groupId = GetSelectedGroup()->ID;
    ArrayOfQVUser users;
    RunMethodInThread([&] { users = UserManagerProxy->GetClientGroupUsers(Token, client, groupId); });
    clearUsers();
    for (const auto &user : std::as_const(users)) {
        if (!user)
            continue;
        // The list is sorted by this joined text, hence by first name: "Ann Young" stands before
        // "Bob Adams".
        auto *item = new QTreeWidgetItem(ui->lvUsers, {user->FirstName + QLatin1Char(' ') + user->LastName});
        m_userOf.insert(item, user);
    }
}

void TfrmClientLogin::lvUsersSelectItem()
{
    SelectedUser = m_userOf.value(selectedItem(ui->lvUsers));
}

void TfrmClientLogin::btnLoginClick()
{
    if (!selectedItem(ui->lvUsers)) {
        ShowMessage(TranslatePhrase("frmClientLogin", "frmstring4",
                                    QStringLiteral("Please select a user and try again.")));
        return;
    }
    QString token;
    // Token is the administrator's own session and authorises the request; the lower-case token
    // receives the new user's session and is used only after a success.
    const QVLoginResult result = AuthenticateProxy->SAClientAuthenticate(
        Token, GetSelectedClient()->ID, GetSelectedUser()->ID, QDateTime::currentDateTime(), token);
    if (result != QVLoginResult::QVLR_SUCCESS) {
        ShowMessage(TranslatePhrase("frmClientLogin", "frmstring6", QStringLiteral("Login Error")) +
                    QStringLiteral(": ") + QString::number(int(result)));
        return;
    }

    // The new session is the second console's alone: this one keeps no copy of its token.
    const int error =
        startClientConsole(ClientConsoleFor(Session().WebServiceBasePath, HostWindowHandle()), token);
    // The console is not waited for, so 0 means only that it was started, not that it has accepted
    // the token.
    if (error != 0) {
        const auto &skin = Session().SkinInfo;
        ShowMessage(
            TranslatePhrase("frmClientLogin", "frmstring5",
                            QStringLiteral("An error occurred while trying to load a new instance of ")) +
            (skin ? skin->ProductName : QString()) + QStringLiteral(". The error code is: ") +
            QString::number(error));
    }
}
