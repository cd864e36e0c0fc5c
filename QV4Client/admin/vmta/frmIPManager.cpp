/*
 * Shows the VMTAs in a grid whose check boxes grant them to the selected client set or withdraw
 * them. FormCreate loads servers and client sets into MTAServers, ClientSets and m_tables, and the
 * grid model then reads those tables directly without keeping rows of its own. A change goes to
 * the service first, then into the tables, and refreshGrid makes it visible. List rows and combo
 * box items follow the order of ClientSets and MTAServers, with a blank entry for a null one, so
 * that an index can be used in either.
 */
#include "admin/vmta/frmIPManager.h"

#include "admin/vmta/frmVMTA.h"

#include "server/QVUtils.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "ui_frmIPManager.h"
#include "ui_frmVMTA.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QListWidget>

#include <algorithm>

using namespace QVWebServices;

// The grid's rows read straight from the window's tables; there is always at least one row.
class VmtaGridModel : public QAbstractTableModel
{
public:
    VmtaGridModel(const TfrmIPManager *window, QObject *parent)
        : QAbstractTableModel(parent), m_window(window)
    {
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // Without VMTAs one blank row remains. It has no entry in VMTARows, so everything that
        // takes a row number has to check it against the size of that list.
        return parent.isValid() ? 0 : int(std::max<qsizetype>(1, m_window->tables().VMTARows.size()));
    }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 5; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char *const titles[] = {"", "MTA Server", "VMTA", "IPs", "ClientSets"};
        if (section == 0) {
            // The check box column is headed by the name of the selected set, so the header
            // changes with the selection in the list.
            const QVClientSet *set = m_window->selectedSet();
            return set ? set->Name : QString();
        }
        return QString::fromLatin1(titles[section]);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const VmtaTables &tables = m_window->tables();
        // Catches the blank row of an empty table: row 0 is not below size 0.
        if (index.row() >= tables.VMTARows.size())
            return {};
        const auto &vmta = tables.VMTARows[index.row()];
        if (!vmta)
            return {};
        if (index.column() == 0) {
            if (role != Qt::CheckStateRole)
                return {};
            const QVClientSet *set = m_window->selectedSet();
            // The check mark is worked out from SetsByVMTA at each call; without a selected set
            // all boxes are clear.
            return set && tables.uses(set->ID, vmta->ID) ? Qt::Checked : Qt::Unchecked;
        }
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 1:
            return tables.serverName(*vmta);
        case 2:
            return vmta->Name;
        case 3:
            return vmta->IP;
        default:
            return tables.setNames(vmta->ID);
        }
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // The check box is not user-checkable: a click asks the server first.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // A full reset makes the view read rows and headers again. It also clears the grid's
    // selection, so selectedVmta finds nothing until a row is picked again.
    void refresh()
    {
        beginResetModel();
        endResetModel();
    }

private:
    const TfrmIPManager *m_window;
};

TfrmIPManager::TfrmIPManager(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmIPManager>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Widget);

    m_model = new VmtaGridModel(this, this);
    QTableView *grid = ui->grdVMTAs;
    grid->setModel(m_model);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(16);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    QHeaderView *header = grid->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    const int widths[] = {19, 84, 90, 112, 166};
    for (int column = 0; column < 5; ++column)
        grid->setColumnWidth(column, widths[column]);
    connect(header, &QHeaderView::sectionPressed, this,
            [this](int column) { guarded([&] { grdVMTAsTitlePress(column); }); });
    // Only the first column toggles; a click on another column merely selects the row.
    connect(grid, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() == 0)
            guarded([&] { ToggleVMTA(index.row()); });
    });

    ui->lstClientSets->setUniformItemSizes(true);
    connect(ui->lstClientSets, &QListWidget::currentRowChanged, this,
            [this] { guarded([this] { lstClientSetsClick(); }); });

    // Connects a button to a member function, with guarded around the call. The handler is
    // captured by value because the lambda outlives this constructor.
    const auto click = [this](QPushButton *button, void (TfrmIPManager::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    click(ui->btnCreateNew, &TfrmIPManager::btnCreateNewClick);
    click(ui->btnEdit, &TfrmIPManager::btnEditClick);
    click(ui->btnDelete, &TfrmIPManager::btnDeleteClick);

    guarded([this] { FormCreate(); });
}

// Defined here, where ui_frmIPManager.h has made the type held by ui complete, as its deletion
// requires.
TfrmIPManager::~TfrmIPManager() = default;

// Loads the servers before the client sets, because the second step only fills in entries that the
// first one made. If servers supply VMTAs 1 and 2 and set 7 lists 2 and 9, SetsByVMTA becomes 1
// with no sets and 2 with set 7, while 9 is ignored.
void TfrmIPManager::FormCreate()
{
    QVSession &session = Session();
    if (!session.ClientManager2Service)
        CreateClientManager2Service();
    const QString &token = session.SessionToken();
    MTAServers = session.ClientManager2Service->GetMTAServers(token, true);
    for (const auto &server : std::as_const(MTAServers)) {
        if (!server)
            continue;
        m_tables.ServersByID.insert(server->ID, server);
        for (const auto &vmta : std::as_const(server->VMTAs)) {
            if (!vmta)
                continue;
            m_tables.VMTAsByID.insert(vmta->ID, vmta);
            // The empty list marks the VMTA as known even when no set uses it.
            m_tables.SetsByVMTA.insert(vmta->ID, {});
        }
    }
    m_tables.VMTARows = m_tables.VMTAsByID.values(); // ascending ID order

    ClientSets = session.ClientManager2Service->GetClientSets(token, true, false);
    for (const auto &set : std::as_const(ClientSets)) {
        if (!set)
            continue;
        m_tables.SetsByID.insert(set->ID, set);
        for (const auto &vmta : std::as_const(set->VMTAs)) {
            auto found = vmta ? m_tables.SetsByVMTA.find(vmta->ID) : m_tables.SetsByVMTA.end();
            if (found != m_tables.SetsByVMTA.end())
                found->append(set->ID);
        }
    }
    {
        // Selecting the first row would otherwise run lstClientSetsClick while the window is still
        // being filled; refreshGrid below does that work once.
        const QSignalBlocker block(ui->lstClientSets);
        for (const auto &set : std::as_const(ClientSets)) {
            auto *item = new QListWidgetItem(set ? set->Name : QString(), ui->lstClientSets);
            item->setSizeHint(QSize(0, 16));
        }
        if (!ClientSets.isEmpty())
            ui->lstClientSets->setCurrentRow(0);
    }
    refreshGrid();
    applyWindowSkin(this);
    if (const auto &skin = session.SkinInfo)
        paintBackground(ui->pnlButtons, colorFromSkinText(skin->UIColor1));
}

void TfrmIPManager::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        // Set before the work, so a fault in it is not repeated each time the window is shown.
        m_shown = true;
        guarded([this] {
            TranslateControl(this);
            setskin();
        });
    }
}

void TfrmIPManager::setskin()
{
    if (const auto &skin = Session().SkinInfo)
        paintTextColor(this, colorFromSkinText(skin->FontColor));
    loadSkinBanner(ui->imgLogo, ui->bannerBG);
}

// The pointer belongs to ClientSets and must not be deleted by the caller. It is null without a
// selection or when the entry itself is null.
QVClientSet *TfrmIPManager::selectedSet() const
{
    const int row = ui->lstClientSets->currentRow();
    return row >= 0 && row < ClientSets.size() ? ClientSets[row].get() : nullptr;
}

void TfrmIPManager::refreshGrid()
{
    m_model->refresh();
}

void TfrmIPManager::lstClientSetsClick()
{
    refreshGrid();
}

// Sorts once, on the press. The order is not kept up afterwards: a VMTA created later is appended
// at the end until a header is pressed again.
void TfrmIPManager::grdVMTAsTitlePress(int column)
{
    if (m_tables.VMTARows.size() < 2)
        return;
    const QVClientSet *set = selectedSet();
    sortVmtaRows(m_tables, column, set ? set->ID : 0);
    refreshGrid();
}

// Grants the VMTA to the selected set or withdraws it. The service takes the set's complete list,
// not the difference: for a set with 1 and 2, toggling 2 sends 1 alone, and toggling 3 sends 1, 2
// and 3.
void TfrmIPManager::ToggleVMTA(int index)
{
    QVClientSet *set = selectedSet();
    if (!set || index < 0 || index >= m_tables.VMTARows.size() || !m_tables.VMTARows[index])
        return;
    const qint32 vmtaId = m_tables.VMTARows[index]->ID;
    const bool granted = m_tables.uses(set->ID, vmtaId);
    QList<qint32> ids;
    for (const auto &vmta : std::as_const(set->VMTAs)) {
        // Keeps each VMTA of the set except the one being withdrawn.
        if (vmta && !(granted && vmta->ID == vmtaId))
            ids.append(vmta->ID);
    }
    if (!granted)
        ids.append(vmtaId);

    // Our copies change only once the server has taken the new list, so a refusal leaves the grid as
    // the server has it.
    Session().ClientManager2Service->SetClientSetVMTAs(Session().SessionToken(), set->ID, ids);

    // SetsByVMTA and the set's own VMTAs describe the same relation from both sides and must
    // change together: the grid reads the first, and the next toggle builds its list from the
    // second.
    QList<qint32> &users = m_tables.SetsByVMTA[vmtaId];
    if (granted)
        users.removeAll(set->ID);
    else
        users.append(set->ID);
    ArrayOfQVVMTA copies;
    for (qint32 id : std::as_const(ids)) {
        if (const auto source = m_tables.VMTAsByID.value(id)) {
            // The set gets objects of its own, separate from those in VMTAsByID, so editing a VMTA
            // later does not alter them. Only their IDs are read in this window.
            auto copy = std::make_shared<QVVMTA>();
            copy->ID = source->ID;
            copy->Name = source->Name;
            copy->IP = source->IP;
            copy->MTAServerID = source->MTAServerID;
            copies.append(copy);
        }
    }
    set->VMTAs = std::move(copies);
    refreshGrid();
}

// Null when no row is selected and also for the blank row of an empty grid.
std::shared_ptr<QVVMTA> TfrmIPManager::selectedVmta() const
{
    const QModelIndexList rows = ui->grdVMTAs->selectionModel()->selectedRows();
    const int row = rows.isEmpty() ? -1 : rows.first().row();
    return row >= 0 && row < m_tables.VMTARows.size() ? m_tables.VMTARows[row] : nullptr;
}

void TfrmIPManager::btnCreateNewClick()
{
    auto dialog = std::make_unique<TfrmVMTA>();
    applyWindowSkin(dialog.get());
    for (const auto &server : std::as_const(MTAServers))
        dialog->ui->cbMTAServer->addItem(server ? server->Name : QString());
    // Clears the preselection Qt makes with the first item, so no server is suggested.
    dialog->ui->cbMTAServer->setCurrentIndex(-1);
    if (execModal(dialog.get()) != ModalResult::Ok)
        return;
    const QString name = dialog->ui->txtName->text();
    const QString ip = dialog->ui->txtIP->text();
    const qint32 serverId = MTAServers[dialog->ui->cbMTAServer->currentIndex()]->ID;
    const qint32 id =
        Session().ClientManager2Service->CreateVMTA(Session().SessionToken(), name, ip, serverId);
    // The same object goes into VMTARows and VMTAsByID, which lets btnEditClick change both
    // through one pointer. The empty list in SetsByVMTA says that no set uses it yet.
    auto vmta = std::make_shared<QVVMTA>();
    vmta->ID = id;
    vmta->Name = name;
    vmta->IP = ip;
    vmta->MTAServerID = serverId;
    m_tables.VMTARows.append(vmta);
    m_tables.VMTAsByID.insert(id, vmta);
    m_tables.SetsByVMTA.insert(id, {});
    refreshGrid();
}

void TfrmIPManager::btnEditClick()
{
    const auto vmta = selectedVmta();
    if (!vmta)
        return;
    auto dialog = std::make_unique<TfrmVMTA>();
    applyWindowSkin(dialog.get());
    int current = -1;
    for (const auto &server : std::as_const(MTAServers)) {
        // Taken before addItem, count is the position the matching server is about to get: for the
        // third entry it is 2. Without a match the box stays unselected.
        if (server && server->ID == vmta->MTAServerID && current < 0)
            current = dialog->ui->cbMTAServer->count();
        dialog->ui->cbMTAServer->addItem(server ? server->Name : QString());
    }
    dialog->ui->cbMTAServer->setCurrentIndex(current);
    dialog->ui->txtName->setText(vmta->Name);
    dialog->ui->txtIP->setText(vmta->IP);
    if (execModal(dialog.get()) != ModalResult::Ok)
        return;
    const QString name = dialog->ui->txtName->text();
    const QString ip = dialog->ui->txtIP->text();
    const qint32 serverId = MTAServers[dialog->ui->cbMTAServer->currentIndex()]->ID;
    Session().ClientManager2Service->UpdateVMTA(Session().SessionToken(), vmta->ID, name, ip, serverId);
    // The shared object is changed in place after the service call, so a fault there leaves the
    // old values in the grid.
    vmta->Name = name;
    vmta->IP = ip;
    vmta->MTAServerID = serverId;
    refreshGrid();
}

void TfrmIPManager::btnDeleteClick()
{
    const auto vmta = selectedVmta();
    if (!vmta)
        return;
    const qint32 id = vmta->ID;
    const QList<qint32> users = m_tables.SetsByVMTA.value(id);
    // The question is asked only when a set uses the VMTA, and any answer other than Yes stops the
    // deletion.
    if (!users.isEmpty() &&
        MessageDlg(TranslateText(QStringLiteral(
                       "This VMTA is currently associated with ClientSets, Delete it anyways?")),
                   MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return;
    Session().ClientManager2Service->DeleteVMTA(Session().SessionToken(), id);
    // The sets' own lists must lose the VMTA as well, or the next ToggleVMTA on such a set would
    // send the deleted ID again.
    for (qint32 setId : users) {
        if (const auto set = m_tables.SetsByID.value(setId))
            set->VMTAs.removeIf([id](const auto &item) { return item && item->ID == id; });
    }
    m_tables.SetsByVMTA.remove(id);
    m_tables.VMTAsByID.remove(id);
    // removeAll compares shared pointers here, so it removes exactly the selected object, even if
    // another row has the same name or address.
    m_tables.VMTARows.removeAll(vmta);
    refreshGrid();
}
