/*
 * Shows the groups as a tree and the users of the selected group as a list, and runs the dialogs
 * and drags that change them. Rows carry raw pointers into the model behind UserManager, so Init
 * empties both trees before replacing the manager, and many handlers need Init to have run.
 * Selecting a node refills the list through tvGroupsChange. Handlers read the selection, check
 * what the current user may do, call UserManager and then adjust the rows, so a fault in that call
 * leaves the affected rows alone. A user drop only stores DropGroup and opens a menu, whose action
 * does the work.
 */
#include "admin/users/frmUserMan.h"

#include "admin/users/frmGroupProp.h"
#include "admin/users/frmPermissionsEditor.h"
#include "admin/users/frmUserProp.h"
#include "foundation/AppExceptionHandler.h"
#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "server/QVUtils.h"
#include "server/soap/SoapErrors.h"
#include "shell/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

// A QPointer turns null by itself when the window is destroyed; the constructor sets it as its
// last step.
QPointer<TfrmUserMan> frmUserMan;

// These two formats tell the drop code which kind of drag it has. What is dragged comes from the
// current selection, not from the data.
const QString TfrmUserMan::UsersMimeType = QStringLiteral("application/x-qv-users");
const QString TfrmUserMan::GroupMimeType = QStringLiteral("application/x-qv-group");

namespace {

// Holds a void pointer to the TGroup or TUser of a row. It has to be stored from and cast back to
// exactly that type, since a void pointer carries no type to adjust by.
constexpr int EntityRole = Qt::UserRole;

// The English text passes through fromLatin1, so it has to stay within Latin-1 characters.
QString tr1(const char *key, const char *text)
{
    return TranslatePhrase("frmUserMan", key, QString::fromLatin1(text));
}

// Returns the widget with its own type, so creating and naming fit in one expression. The names
// matter at run time: FormShow finds Panel1 and Panel2 by them.
template <class W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Rows sort by first name, then last name, as the workstation's locale compares them.
class UserRow : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // The sort column is ignored. "Anna Zed" comes before "Bob Abel" because the first names
    // decide, and "Anna Abel" before "Anna Zed" because equal first names leave it to the last.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const auto *mine = static_cast<const TUser *>(data(0, EntityRole).value<void *>());
        const auto *theirs = static_cast<const TUser *>(other.data(0, EntityRole).value<void *>());
        // A row joins the sorted list before writeUserRow has given it its user, so a comparison
        // may meet a null pointer; Qt's own comparison then stands in.
        if (!mine || !theirs)
            return QTreeWidgetItem::operator<(other);
        const int first = QString::localeAwareCompare(mine->FirstName, theirs->FirstName);
        if (first != 0)
            return first < 0;
        return QString::localeAwareCompare(mine->LastName, theirs->LastName) < 0;
    }
};

// Leaves every decision about a drag to the window: it translates the mouse position into a node
// and asks tvGroupsDragOver or tvGroupsDragDrop.
class GroupTree : public QTreeWidget
{
public:
    GroupTree(TfrmUserMan *window, QWidget *parent) : QTreeWidget(parent), m_window(window) {}

protected:
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override
    {
        auto *data = new QMimeData;
        // The number is -1 for a nested group, as it counts top-level nodes alone. That does no
        // harm, because the drop code tests the format and takes the group from currentItem.
        if (!items.isEmpty())
            data->setData(TfrmUserMan::GroupMimeType, QByteArray::number(indexOfTopLevelItem(items.first())));
        return data;
    }
    QStringList mimeTypes() const override
    {
        return {TfrmUserMan::GroupMimeType, TfrmUserMan::UsersMimeType};
    }
    // Judges by format alone, since no node is settled yet. Without acceptance here Qt would send
    // no move events, and those are where each target is tested.
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (event->mimeData()->hasFormat(TfrmUserMan::GroupMimeType) ||
            event->mimeData()->hasFormat(TfrmUserMan::UsersMimeType))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        QTreeWidgetItem *target = itemAt(event->position().toPoint());
        if (m_window->tvGroupsDragOver(event->mimeData(), target))
            event->acceptProposedAction();
        else
            event->ignore();
    }
    // The base class is not called, so Qt moves no items of its own. The global position is worked
    // out here because the window may open a menu at that point.
    void dropEvent(QDropEvent *event) override
    {
        QTreeWidgetItem *target = itemAt(event->position().toPoint());
        const QPoint global = viewport()->mapToGlobal(event->position().toPoint());
        // Were the action left at move, the view that began the drag would remove its selected
        // rows once the drag ended, after the window had already placed them.
        event->setDropAction(Qt::IgnoreAction); // the window moves the nodes itself
        event->accept();
        guarded([&] { m_window->tvGroupsDragDrop(event->mimeData(), target, global); });
    }

private:
    TfrmUserMan *m_window;
};

// A source of drags only. The content is a fixed marker; the dragged users are whatever is
// selected when the drop is handled.
class UserList : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;

protected:
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &) const override
    {
        auto *data = new QMimeData;
        data->setData(TfrmUserMan::UsersMimeType, QByteArray("selected"));
        return data;
    }
    QStringList mimeTypes() const override { return {TfrmUserMan::UsersMimeType}; }
};

} // namespace

// Builds the controls and connects them but loads no data. The lists stay empty until Init
// receives a token, and skin and translation wait for the first show.
TfrmUserMan::TfrmUserMan(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmUserMan"));
    setWindowTitle(QStringLiteral("User Manager"));
    setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
    setAutoFillBackground(true);

    lblBanner = named(new QLabel(this), "imgBanner");
    lblLogo = named(new QLabel(this), "imgLogo");
    auto *selectGroup = named(new QLabel(QStringLiteral("Select a User Group"), this), "Label1");
    auto *selectUser = named(new QLabel(QStringLiteral("Select a User"), this), "Label2");
    setBold(selectGroup);
    setBold(selectUser);

    // The first argument is the window asked about drags, the second the Qt parent that owns the
    // widget.
    tvGroups = named(new GroupTree(this, this), "tvGroups");
    tvGroups->setHeaderHidden(true);
    tvGroups->setIndentation(21);
    tvGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvGroups->setDragEnabled(true);
    tvGroups->setAcceptDrops(true);
    tvGroups->setDragDropMode(QAbstractItemView::DragDrop);
    tvGroups->setDefaultDropAction(Qt::MoveAction);

    lvUsers = named(new UserList(this), "lvUsers");
    lvUsers->setHeaderHidden(true);
    // Column 0 has no text and carries the user pointer; column 1 shows the name and is the one
    // sorted.
    lvUsers->setColumnCount(2);
    lvUsers->setColumnWidth(0, 20);
    lvUsers->setColumnWidth(1, 328);
    lvUsers->setRootIsDecorated(false);
    lvUsers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvUsers->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvUsers->setDragEnabled(true);
    // Users can be dragged out, but nothing can be dropped on the list.
    lvUsers->setDragDropMode(QAbstractItemView::DragOnly);
    lvUsers->setSortingEnabled(true);
    lvUsers->sortByColumn(1, Qt::AscendingOrder);
    lvUsers->setContextMenuPolicy(Qt::CustomContextMenu);

    const auto button = [this](const char *name, const char *hint) {
        auto *b = named(new TXPButton(this), name);
        b->setText(QString::fromLatin1(hint));
        b->setToolTip(QString::fromLatin1(hint));
        return b;
    };
    auto *Panel1 = named(new QFrame(this), "Panel1");
    auto *Panel2 = named(new QFrame(this), "Panel2");
    btnAddGroup = button("btnAddGroup", "Add User Group");
    btnEditGroup = button("btnEditGroup", "Edit User Group");
    btnDeleteGroup = button("btnDeleteGroup", "Delete User Group");
    btnAddUser = button("btnAddUser", "Add User");
    btnEditUser = button("btnEditUser", "Edit User");
    btnDeleteUser = button("btnDeleteUser", "Delete User");
    btnEditPermissions = button("btnEditPermissions", "Edit Permissions");
    auto *groupButtons = new QHBoxLayout(Panel1);
    for (QWidget *b : std::initializer_list<QWidget *>{btnAddGroup, btnEditGroup, btnDeleteGroup})
        groupButtons->addWidget(b);
    auto *userButtons = new QHBoxLayout(Panel2);
    for (QWidget *b : std::initializer_list<QWidget *>{btnAddUser, btnEditUser, btnDeleteUser})
        userButtons->addWidget(b);
    for (QFrame *panel : {Panel1, Panel2}) {
        panel->setFrameShape(QFrame::Box);
        panel->setLineWidth(1);
        panel->setAutoFillBackground(true);
    }

    UserDragMenu = named(new QMenu(this), "UserDragMenu");
    UserDragMenuCopy1 = UserDragMenu->addAction(QStringLiteral("Copy"));
    UserDragMenuCopy1->setObjectName(QStringLiteral("UserDragMenuCopy1"));
    UserDragMenuMove1 = UserDragMenu->addAction(QStringLiteral("Move"));
    UserDragMenuMove1->setObjectName(QStringLiteral("UserDragMenuMove1"));
    UserMenu = named(new QMenu(this), "UserMenu");
    menuRemoveFromGroup = UserMenu->addAction(QStringLiteral("Remove from group"));
    menuRemoveFromGroup->setObjectName(QStringLiteral("menuRemoveFromGroup"));

    auto *left = new QVBoxLayout;
    left->addWidget(selectGroup);
    left->addWidget(tvGroups);
    left->addWidget(Panel1);
    auto *right = new QVBoxLayout;
    right->addWidget(selectUser);
    right->addWidget(lvUsers);
    right->addWidget(Panel2);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    auto *top = new QHBoxLayout;
    top->addWidget(lblBanner, 1);
    top->addWidget(lblLogo);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(columns, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnEditPermissions);
    layout->addLayout(bottom);

    // The inner lambda takes no parameters, so signals that carry arguments, such as
    // itemDoubleClicked, can drive slots that have none. Each such call runs inside guarded.
    const auto on = [this](auto *sender, auto signal, void (TfrmUserMan::*slot)()) {
        connect(sender, signal, this, [this, slot] { guarded([this, slot] { (this->*slot)(); }); });
    };
    on(btnAddGroup, &QPushButton::clicked, &TfrmUserMan::btnAddGroupClick);
    on(btnEditGroup, &QPushButton::clicked, &TfrmUserMan::btnEditGroupClick);
    on(btnDeleteGroup, &QPushButton::clicked, &TfrmUserMan::btnDeleteGroupClick);
    on(btnAddUser, &QPushButton::clicked, &TfrmUserMan::btnAddUserClick);
    on(btnEditUser, &QPushButton::clicked, &TfrmUserMan::btnEditUserClick);
    on(btnDeleteUser, &QPushButton::clicked, &TfrmUserMan::btnDeleteUserClick);
    on(btnEditPermissions, &QPushButton::clicked, &TfrmUserMan::btnEditPermissionsClick);
    on(UserDragMenuCopy1, &QAction::triggered, &TfrmUserMan::UserDragMenuCopy1Click);
    on(UserDragMenuMove1, &QAction::triggered, &TfrmUserMan::UserDragMenuMove1Click);
    on(menuRemoveFromGroup, &QAction::triggered, &TfrmUserMan::menuRemoveFromGroupClick);
    on(tvGroups, &QTreeWidget::currentItemChanged, &TfrmUserMan::tvGroupsChange);
    on(lvUsers, &QTreeWidget::itemDoubleClicked, &TfrmUserMan::lvUsersDblClick);
    // The signal gives a position within the viewport, while popup expects screen coordinates.
    connect(lvUsers, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { UserMenu->popup(lvUsers->viewport()->mapToGlobal(at)); });
    frmUserMan = this;
}

// Child widgets live until the QWidget base destructor, which runs after this class's members are
// gone. Without the clearing, the rows would outlast the objects they point to.
TfrmUserMan::~TfrmUserMan()
{
    // The trees point into the model: empty them before it goes.
    tvGroups->clear();
    lvUsers->clear();
}

void TfrmUserMan::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        // Set before FormShow runs, so a failure in there is not repeated at each later show.
        m_shownOnce = true;
        guarded([this] { FormShow(); });
    }
}

// Runs once, at the first show. With no skin the default colours stay, and with no main window the
// last step is left out.
void TfrmUserMan::FormShow()
{
    TranslateControl(this);
    if (const auto &skin = Session().SkinInfo) {
        paintBackground(this, colorFromSkinText(skin->BgColor));
        paintTextColor(this, colorFromSkinText(skin->FontColor));
        for (const char *panel : {"Panel1", "Panel2"}) {
            if (auto *frame = findChild<QFrame *>(QString::fromLatin1(panel)))
                paintBackground(frame, colorFromSkinText(skin->UIColor1));
        }
    }
    loadSkinBanner(lblLogo, lblBanner);
    if (frmMain)
        frmMain->InitUserManForm();
}

// Before Init has made a manager the answer is no, so the stricter rules apply.
bool TfrmUserMan::isAdmin() const
{
    return UserManager && UserManager->CurrentUserIsAdmin();
}

// Uses UserManager without a test, so it may be called only after Init.
bool TfrmUserMan::directlyInRoot(const TUser *user) const
{
    return UserManager->IsUserInRootGroup(user);
}

// Null means either no node or the "All Users" node, which is given no group. Handlers rely on
// this to treat both as "no group selected".
TGroup *TfrmUserMan::groupOf(const QTreeWidgetItem *node) const
{
    return node ? static_cast<TGroup *>(node->data(0, EntityRole).value<void *>()) : nullptr;
}

TUser *TfrmUserMan::userOf(const QTreeWidgetItem *row) const
{
    return row ? static_cast<TUser *>(row->data(0, EntityRole).value<void *>()) : nullptr;
}

// Searches every depth by pointer. A null group would match the "All Users" node, whose pointer is
// null too, so callers pass a real group.
QTreeWidgetItem *TfrmUserMan::nodeOf(const TGroup *group) const
{
    for (QTreeWidgetItemIterator it(tvGroups); *it; ++it) {
        if (groupOf(*it) == group)
            return *it;
    }
    return nullptr;
}

TGroup *TfrmUserMan::shownGroup() const
{
    return groupOf(tvGroups->currentItem());
}

// Goes through the rows from top to bottom, so the result follows the displayed order; the names
// in the delete question appear in that order too.
QList<TUser *> TfrmUserMan::GetSelectedUsers() const
{
    QList<TUser *> users;
    for (int i = 0; i < lvUsers->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lvUsers->topLevelItem(i);
        if (row->isSelected())
            users.append(userOf(row));
    }
    return users;
}

// A parent that has no node yet puts the group at the top level, so parents have to be added
// before their children for the tree to nest properly.
QTreeWidgetItem *TfrmUserMan::AddGroupNode(TGroup *group, TGroup *parent)
{
    QTreeWidgetItem *parentNode = parent ? nodeOf(parent) : nullptr;
    auto *node = parentNode ? new QTreeWidgetItem(parentNode) : new QTreeWidgetItem(tvGroups);
    node->setText(0, group->Name);
    node->setData(0, EntityRole, QVariant::fromValue(static_cast<void *>(group)));
    node->setFlags(node->flags() | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    return node;
}

// Can be called again to reload. A fault while loading leaves the tree with just the "All Users"
// node, as group nodes are added after both loads.
void TfrmUserMan::Init(const QString &token)
{
    SetStatus(2, QString());
    tvGroups->clear();
    lvUsers->clear();
    m_allUsers = new QTreeWidgetItem(tvGroups);
    m_allUsers->setText(0, QLatin1Char('(') + TranslateText(QStringLiteral("All Users")) + QLatin1Char(')'));
    // "All Users" is not a group, so it cannot be dragged; tvGroupsDragOver refuses it as a target
    // as well.
    m_allUsers->setFlags(m_allUsers->flags() & ~Qt::ItemIsDragEnabled);
    UserManager = std::make_unique<TUserManager>(token);
    UserManager->LoadGroups();
    UserManager->LoadUsers();
    UserManager->ForEachEntity([this](TEntity *entity, TGroup *parent) {
        if (entity->isGroup())
            AddGroupNode(static_cast<TGroup *>(entity), parent);
    });
    tvGroups->expandAll();
    tvGroups->setCurrentItem(m_allUsers);
    // Fills the list even if setCurrentItem raised no change signal. If it did, the second run
    // does no harm, because tvGroupsChange starts by clearing.
    tvGroupsChange();
}

// Serves new rows and edited ones. The const_cast is needed because userOf hands the same pointer
// back for changing.
void TfrmUserMan::writeUserRow(QTreeWidgetItem *row, const TUser *user)
{
    row->setText(1, user->displayName());
    row->setData(0, EntityRole, QVariant::fromValue(static_cast<void *>(const_cast<TUser *>(user))));
}

// The row must be a UserRow, or the list would sort by the shown text instead of by first and last
// name. Callers sort once they have finished adding.
void TfrmUserMan::addUserRow(TUser *user)
{
    auto *row = new UserRow(lvUsers);
    writeUserRow(row, user);
    row->setFlags(row->flags() | Qt::ItemIsDragEnabled);
}

// Lists what group->Users holds and does not walk into subgroups.
void TfrmUserMan::ListGroupUsers(TGroup *group)
{
    for (TUser *user : std::as_const(group->Users))
        addUserRow(user);
}

// Rebuilds the list from the model, so rows are created anew and any user selection is lost.
void TfrmUserMan::tvGroupsChange()
{
    lvUsers->clear();
    if (!UserManager)
        return;
    QTreeWidgetItem *node = tvGroups->currentItem();
    if (!node)
        return;
    if (node == m_allUsers) {
        // A user may belong to several groups and so be met more than once in the walk. The set
        // keeps it to one row: a user in three groups is still listed once.
        QSet<TUser *> listed;
        UserManager->ForEachEntity([&](TEntity *entity, TGroup *) {
            if (!entity->isGroup() && !listed.contains(static_cast<TUser *>(entity))) {
                listed.insert(static_cast<TUser *>(entity));
                addUserRow(static_cast<TUser *>(entity));
            }
        });
    } else {
        ListGroupUsers(groupOf(node));
    }
    // Sorting again at the end puts the rows in name order now that each one has its user.
    lvUsers->sortItems(1, Qt::AscendingOrder);
}

void TfrmUserMan::lvUsersDblClick()
{
    btnEditUserClick();
}

// Compares pointers without following them, so it can be used after DeleteUser.
void TfrmUserMan::removeRowsOf(const QList<TUser *> &users)
{
    // Counts down because taking a row shifts those after it. With rows 1 and 2 to go, taking 2
    // first leaves 1 in place; counting up would skip the second.
    for (int i = lvUsers->topLevelItemCount() - 1; i >= 0; --i) {
        // takeTopLevelItem hands over ownership, and the temporary unique_ptr deletes the row at
        // once.
        if (users.contains(userOf(lvUsers->topLevelItem(i))))
            std::unique_ptr<QTreeWidgetItem>(lvUsers->takeTopLevelItem(i));
    }
}

// ---- Groups ----

void TfrmUserMan::btnAddGroupClick()
{
    QTreeWidgetItem *node = tvGroups->currentItem();
    TGroup *parent = groupOf(node);
    if (!parent) {
        ShowMessage(
            tr1("QVMessage1",
                "Please select the group under which the new group should be created and try again."));
        return;
    }
    std::unique_ptr<TfrmGroupProp> dialog(new TfrmGroupProp(this));
    frmGroupProp = dialog.get();
    dialog->InitNew();
    // A new group starts with the parent's setting. If the parent isolates recipients, the box is
    // on and locked; if not, it is off and free to change.
    dialog->setIsolateRecipients(parent->IsolateRecipients);
    dialog->setIsolateLocked(parent->IsolateRecipients);
    if (execModal(dialog.get()) == ModalResult::Cancel)
        return;
    try {
        TGroup *made = UserManager->CreateGroup(dialog->GroupName(), dialog->Description(),
                                                dialog->IsolateRecipients(), parent);
        // Reached only if CreateGroup returned, so a server fault adds no node. Expanding the
        // parent brings the new group into view.
        AddGroupNode(made, parent);
        node->setExpanded(true);
    } catch (const qv::soap::ERemotableException &) {
        handleAppException(std::current_exception());
    }
}

void TfrmUserMan::btnEditGroupClick()
{
    TGroup *group = shownGroup();
    if (!group) {
        ShowMessage(tr1("QVMessage2", "Please select the group to edit and try again."));
        return;
    }
    std::unique_ptr<TfrmGroupProp> dialog(new TfrmGroupProp(this));
    frmGroupProp = dialog.get();
    dialog->InitEdit();
    // A user who is not an administrator may look at a root group but not change it.
    if (!isAdmin() && UserManager->IsRootGroup(group))
        dialog->SetReadOnly();
    dialog->setGroupName(group->Name);
    dialog->setDescription(group->Description);
    dialog->setIsolateRecipients(group->IsolateRecipients);
    dialog->setIsolateLocked(group->ForceIsolateRecipients);
    // Ends on cancel or on a successful update. The fields are filled before the loop, so a second
    // round does not overwrite what was typed.
    for (;;) {
        if (execModal(dialog.get()) == ModalResult::Cancel)
            return;
        try {
            UserManager->UpdateGroup(group, dialog->GroupName(), dialog->Description(),
                                     dialog->IsolateRecipients());
            // The label is taken from the group after the update, so the tree shows what the model
            // now holds rather than the text of the dialog.
            if (QTreeWidgetItem *node = nodeOf(group))
                node->setText(0, group->Name);
            return;
        } catch (const qv::soap::ERemotableException &) {
            // Shown by the main window; the dialog comes back with what was typed.
            handleAppException(std::current_exception());
        }
    }
}

void TfrmUserMan::btnDeleteGroupClick()
{
    TGroup *group = shownGroup();
    if (!group) {
        ShowMessage(tr1("QVMessage3", "Please select a group to remove."));
        return;
    }
    // This applies to administrators too: there is no isAdmin test here.
    if (UserManager->IsRootGroup(group)) {
        ShowMessage(tr1("QVMessage4", "You may not delete a group of which you are a member."));
        return;
    }
    bool holdsUsers = false;
    // The callback has no way to end the walk early, so the flag is or-ed to keep an earlier hit.
    // A single user in a nested subgroup is enough to refuse.
    UserManager->ForEachEntity(
        [&](TEntity *entity, TGroup *) { holdsUsers = holdsUsers || !entity->isGroup(); }, nullptr, group);
    if (holdsUsers) {
        ShowMessage(tr1("QVMessage5",
                        "All users in the group and all of it's subgroups must be removed before the "
                        "group can be deleted."));
        return;
    }
    // The question names the group, so that the right one goes.
    const QString question = tr1("QVMessage6", "Are you sure you want to delete this group?") +
                             QStringLiteral("\n\n") + group->Name;
    if (MessageDlg(question, MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) == ModalResult::No)
        return;
    // The node is looked up first because its parent node supplies the parent group, which is null
    // at the top level.
    QTreeWidgetItem *node = nodeOf(group);
    UserManager->DeleteGroup(group, groupOf(node ? node->parent() : nullptr));
    // Deleting the item takes it and its child nodes out of the tree. It follows DeleteGroup so
    // that a fault there leaves the node standing.
    std::unique_ptr<QTreeWidgetItem> gone(node);
}

// ---- Users ----

void TfrmUserMan::btnAddUserClick()
{
    TGroup *group = shownGroup();
    if (!group) {
        ShowMessage(tr1("QVMessage7", "Please select a group for the user and try again."));
        return;
    }
    if (!isAdmin() && UserManager->IsRootGroup(group)) {
        ShowMessage(tr1("QVMessage8", "You may not add users to a group of which you are a member."));
        return;
    }
    std::unique_ptr<TfrmUserProp> dialog(new TfrmUserProp(this));
    frmUserProp = dialog.get();
    // The dialog borrows the manager through a raw pointer; it is destroyed when this method ends,
    // well before the manager.
    dialog->InitNew(UserManager.get(), group);
    execModal(dialog.get());
    // Listed whatever the dialog ended with, once the user exists.
    if (dialog->User) {
        // The new row belongs in the visible list because the group given to the dialog is the one
        // currently shown.
        addUserRow(dialog->User);
        lvUsers->sortItems(1, Qt::AscendingOrder);
    }
}

void TfrmUserMan::btnEditUserClick()
{
    const QList<TUser *> users = GetSelectedUsers();
    if (users.isEmpty()) {
        ShowMessage(tr1("QVMessage10", "Please select the user to edit and try again."));
        return;
    }
    if (users.size() > 1) {
        ShowMessage(tr1("QVMessage11", "Please select only one user to edit at a time."));
        return;
    }
    TUser *user = users.first();
    // One's own record stays editable. For someone who is not an administrator, another user
    // directly in the root group opens read-only; for an administrator nobody does.
    const bool readOnly = user != UserManager->CurrentUser && !isAdmin() && directlyInRoot(user);
    std::unique_ptr<TfrmUserProp> dialog(new TfrmUserProp(this));
    frmUserProp = dialog.get();
    dialog->InitEdit(UserManager.get(), user, readOnly);
    if (execModal(dialog.get()) == ModalResult::Cancel)
        return;
    for (int i = 0; i < lvUsers->topLevelItemCount(); ++i) {
        if (userOf(lvUsers->topLevelItem(i)) == user)
            writeUserRow(lvUsers->topLevelItem(i), user);
    }
    // The edit may have changed the name, and with it the row's place.
    lvUsers->sortItems(1, Qt::AscendingOrder);
}

void TfrmUserMan::btnDeleteUserClick()
{
    const QList<TUser *> users = GetSelectedUsers();
    if (users.isEmpty()) {
        ShowMessage(tr1("QVMessage12", "Please select the user(s) to delete and try again."));
        return;
    }
    // One such user refuses the whole request, before anything is deleted.
    if (!isAdmin() &&
        std::any_of(users.cbegin(), users.cend(), [this](TUser *u) { return directlyInRoot(u); })) {
        ShowMessage(tr1("QVMessage13", "Please select the user(s) to delete and try again."));
        return;
    }
    // The question names whom it deletes.
    QStringList names;
    for (const TUser *user : users)
        names << user->displayName();
    const QString question =
        (users.size() == 1 ? tr1("QVMessage14", "Are you sure you want to delete the selected user?")
                           : tr1("QVMessage15", "Are you sure you want to delete the selected users?")) +
        QStringLiteral("\n\n") + names.join(QLatin1Char('\n'));
    if (MessageDlg(question, MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) == ModalResult::No)
        return;
    // Each row goes right after its user, so the list keeps step with the model. With three
    // selected and a fault at the second, the first has gone from both and the other two remain
    // listed.
    for (TUser *user : users) {
        UserManager->DeleteUser(user); // a fault stops here; the ones before stay deleted
        removeRowsOf({user});
    }
}

// ---- Dragging ----

bool TfrmUserMan::tvGroupsDragOver(const QMimeData *data, QTreeWidgetItem *target) const
{
    if (!target || target == m_allUsers || !data)
        return false;
    if (data->hasFormat(GroupMimeType)) {
        // The dragged group is the current node, which is why the drag data is not read. "All
        // Users" has no group and is refused below, as is a root group, even for an administrator.
        QTreeWidgetItem *dragged = tvGroups->currentItem();
        TGroup *group = groupOf(dragged);
        if (!group || UserManager->IsRootGroup(group))
            return false;
        // Climbs from the target to the top; meeting the dragged node would mean a cycle. With A
        // holding B and B holding C, A onto C climbs C, B, A and is refused, while C onto A meets
        // only A and is allowed.
        for (QTreeWidgetItem *up = target; up; up = up->parent()) {
            if (up == dragged)
                return false; // onto itself or below itself
        }
        return true;
    }
    return data->hasFormat(UsersMimeType);
}

void TfrmUserMan::tvGroupsDragDrop(const QMimeData *data, QTreeWidgetItem *target, const QPoint &globalPos)
{
    if (!tvGroups->currentItem()) {
        ShowMessage(tr1("QVMEssage27", "Please select a group and try again"));
        return;
    }
    // The same test as while hovering, so both follow one rule. It also ensures that target is not
    // null from here on.
    if (!tvGroupsDragOver(data, target))
        return;
    if (data->hasFormat(GroupMimeType)) {
        QTreeWidgetItem *node = tvGroups->currentItem();
        TGroup *group = groupOf(node);
        QTreeWidgetItem *oldParent = node->parent();
        // Dropping a group on the parent it already has is allowed by the hover test but changes
        // nothing, so the server is not asked.
        if (target == node || target == oldParent)
            return;
        // The model moves first; if this throws, the nodes have not been touched. A top-level node
        // passes null as its old parent.
        UserManager->MoveGroup(group, groupOf(oldParent), groupOf(target));
        // Taking the item out transfers ownership to moving until addChild accepts it. The raw
        // pointer node stays valid throughout, as the item is passed on and not deleted.
        std::unique_ptr<QTreeWidgetItem> moving(
            oldParent ? oldParent->takeChild(oldParent->indexOfChild(node))
                      : tvGroups->takeTopLevelItem(tvGroups->indexOfTopLevelItem(node)));
        target->addChild(moving.release());
        // Taking the node out made another one current, so the selection is put back.
        tvGroups->setCurrentItem(node);
        tvGroups->scrollToItem(node);
        // Items lose their expanded state when they leave the tree, hence the walk through all
        // levels after reinsertion. It is a std::function because the lambda has to call itself.
        const std::function<void(QTreeWidgetItem *)> expandBelow = [&](QTreeWidgetItem *item) {
            item->setExpanded(true);
            for (int i = 0; i < item->childCount(); ++i)
                expandBelow(item->child(i));
        };
        expandBelow(node);
        return;
    }
    if (target == tvGroups->currentItem())
        return;
    TGroup *targetGroup = groupOf(target);
    if (!isAdmin() && UserManager->IsRootGroup(targetGroup)) {
        ShowMessage(tr1("QVMessage16", "You may not add users to a group of which you are a member."));
        return;
    }
    // popup returns at once and the choice arrives later in a separate slot, so the target has to
    // be remembered in a member.
    DropGroup = targetGroup;
    // A move needs a group to take the users from. "All Users" is none, so there only Copy is
    // offered.
    UserDragMenuMove1->setEnabled(tvGroups->currentItem() != m_allUsers);
    UserDragMenu->popup(globalPos);
}

// Shows the refusal itself, so callers merely return. The ban on changing oneself holds for
// administrators too, and one refused user stops the whole selection.
bool TfrmUserMan::mayChangeGroupsOf(const QList<TUser *> &users, const QString &selfMessage,
                                    const QString &rootMessage) const
{
    if (users.contains(UserManager->CurrentUser)) {
        ShowMessage(selfMessage);
        return false;
    }
    if (!isAdmin() &&
        std::any_of(users.cbegin(), users.cend(), [this](TUser *u) { return directlyInRoot(u); })) {
        ShowMessage(rootMessage);
        return false;
    }
    return true;
}

// The cheap tests come first and end silently; a message appears only when there is a target and a
// selection. The shown rows stay, since copied users keep their present group.
void TfrmUserMan::UserDragMenuCopy1Click()
{
    const QList<TUser *> users = GetSelectedUsers();
    if (!DropGroup || users.isEmpty() ||
        !mayChangeGroupsOf(
            users, tr1("QVMessage17", "You may not copy yourself to another group."),
            tr1("QVMessage18", "You may not copy users in a group of which you are a member.")))
        return;
    UserManager->AddUsersToGroup(DropGroup, users);
}

void TfrmUserMan::UserDragMenuMove1Click()
{
    const QList<TUser *> users = GetSelectedUsers();
    TGroup *source = shownGroup();
    if (!DropGroup || !source || users.isEmpty() ||
        !mayChangeGroupsOf(
            users, tr1("QVMessage19", "You may not move yourself to another group."),
            tr1("QVMessage20", "You may not move users in a group of which you are a member.")))
        return;
    // The rows go after the call because the users no longer belong to the shown group.
    UserManager->MoveUsers(source, DropGroup, users);
    removeRowsOf(users);
}

void TfrmUserMan::menuRemoveFromGroupClick()
{
    const QList<TUser *> users = GetSelectedUsers();
    if (users.isEmpty()) {
        ShowMessage(tr1("QVMessage21", "Please select the user(s) to remove and try again."));
        return;
    }
    TGroup *group = shownGroup();
    if (!group) {
        ShowMessage(
            tr1("QVMessage22", "Please select the group from which to remove the user and try again."));
        return;
    }
    // Checks the whole selection before anything changes, so either all the users are removed or
    // none is sent. The first user to fail a test decides the message.
    for (const TUser *user : users) {
        if (user == UserManager->CurrentUser) {
            ShowMessage(tr1("QVMessage23", "You may not remove yourself from a group."));
            return;
        }
        if (!isAdmin() && directlyInRoot(user)) {
            ShowMessage(
                tr1("QVMessage24",
                    "You may not perform this action on a user in a group of which you are a member."));
            return;
        }
        // With one membership, removal would leave the user in no group; with two, one remains.
        if (user->MemberOf.size() < 2) {
            ShowMessage(
                users.size() > 1
                    ? tr1("QVMessage25", "A user must be in at least one group, and this is the only group "
                                         "for one or more of the selected users.")
                    : tr1("QVMessage26",
                          "A user must be in at least one group, and this is the user's only group."));
            return;
        }
    }
    UserManager->RemoveUsersFromGroup(group, users);
    removeRowsOf(users);
}

void TfrmUserMan::btnEditPermissionsClick()
{
    // Takes over an editor that is still around, or makes one. Either way the unique_ptr deletes
    // it at the end of this method.
    std::unique_ptr<TfrmPermissionsEditor> editor(frmPermissionsEditor ? frmPermissionsEditor.data()
                                                                       : new TfrmPermissionsEditor(this));
    frmPermissionsEditor = editor.get();
    // Declared after editor and therefore run before it is deleted, so the global pointer is null
    // by the time the window goes.
    const auto release = qScopeGuard([] { frmPermissionsEditor = nullptr; });
    {
        // The inner block ends the wait cursor once loading is done; otherwise it would stay while
        // the user works in the editor.
        WaitCursor hourglass;
        editor->Init(UserManager->Token);
    }
    execModal(editor.get());
}
