/*
 * Lets an administrator pick a resource on the left and step the permission flags of groups and
 * users on the right. InitBasic loads everything into m_manager, and the grid model reads the
 * entities there directly, so a click changes them in memory and the grid only needs repainting.
 * SavePermissions sends the changes on Done, on a Yes to the closing question, and before another
 * resource kind is loaded. CurrentResourceIndex and m_shownTypes together say which flags are on
 * view, and RebuildHeader must run after either changes. NoSaveQuestion, once set, lets the dialog
 * close without asking.
 */
#include "admin/users/frmPermissionsEditor.h"

#include "admin/users/PermissionGrid.h"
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
#include "shell/WindowPlacement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace QVWebServices;

QPointer<TfrmPermissionsEditor> frmPermissionsEditor;

namespace {

QString tr1(const char *key, const char *text)
{
    return TranslatePhrase("frmPermissionsEditor", key, QString::fromLatin1(text));
}

struct KindEntry
{
    const char *key;
    const char *text;
    QVResourceType kind;
};
// The position in this table is the combo box index, and other code relies on it: the icons array
// in the constructor runs parallel, ModulesIndex is 4 for "Modules", and BuildResourceTree tests
// for 3, "Lists". Moving or inserting a row means changing those as well.
constexpr KindEntry Kinds[] = {
    {"frmstring8", "Creative Categories", QVResourceType::QVRT_CREATIVECAT},
    {"frmstring5", "Creatives", QVResourceType::QVRT_CREATIVE},
    {"frmstring7", "List Categories", QVResourceType::QVRT_LISTCAT},
    {"frmstring4", "Lists", QVResourceType::QVRT_LIST},
    {"frmstring6", "Modules", QVResourceType::QVRT_MODULE},
    {"frmstring9", "ReplyTo Mailboxes", QVResourceType::QVRT_MAILBOX},
};
constexpr int ModulesIndex = 4;
constexpr int ResourceRole = Qt::UserRole;

} // namespace

// Turns a combo box index into a resource kind, with where as the message of the exception. With
// six entries, 0 to 5 are accepted; -1, which a combo box reports when nothing is selected, and 6
// both throw.
QVResourceType TfrmPermissionsEditor::kindOfIndex(int index, const char *where)
{
    if (index < 0 || index >= int(std::size(Kinds)))
        throw EUserManagerAssertion(QString::fromLatin1(where).arg(index).toStdString());
    return Kinds[index].kind;
}

TfrmPermissionsEditor::TfrmPermissionsEditor(QWidget *parent)
    : QDialog(parent, Qt::Dialog), m_manager(std::make_unique<TUserManager>())
{
    setObjectName(QStringLiteral("frmPermissionsEditor"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    auto *selectResource = new QLabel(QStringLiteral("Select a Resource"), this);
    selectResource->setObjectName(QStringLiteral("Label1"));
    auto *editPermissions = new QLabel(QStringLiteral("Edit Permissions"), this);
    editPermissions->setObjectName(QStringLiteral("Label2"));
    setBold(selectResource);
    setBold(editPermissions);

    cbResourceTypes = new QComboBox(this);
    cbResourceTypes->setObjectName(QStringLiteral("cbResourceTypes"));
    const QStyle::StandardPixmap icons[] = {QStyle::SP_DirIcon,      QStyle::SP_FileIcon,
                                            QStyle::SP_DirIcon,      QStyle::SP_FileDialogDetailedView,
                                            QStyle::SP_ComputerIcon, QStyle::SP_FileIcon};
    for (int i = 0; i < int(std::size(Kinds)); ++i)
        cbResourceTypes->addItem(style()->standardIcon(icons[i]), tr1(Kinds[i].key, Kinds[i].text));
    ignoreUnfocusedWheel(cbResourceTypes);

    tvResources = new QTreeWidget(this);
    tvResources->setObjectName(QStringLiteral("tvResources"));
    tvResources->setHeaderHidden(true);
    tvResources->setIndentation(27);
    tvResources->setRootIsDecorated(false);
    tvResources->setEditTriggers(QAbstractItemView::NoEditTriggers);

    tvEntities = new EntityGrid(this);
    tvEntities->setObjectName(QStringLiteral("tvEntities"));
    m_grid = new EntityTreeModel(this);
    tvEntities->setModel(m_grid);
    TreeHeaderControl = tvEntities->header();
    TreeHeaderControl->setObjectName(QStringLiteral("TreeHeaderControl"));

    btnDone = new TXPButton(this);
    btnDone->setObjectName(QStringLiteral("btnDone"));
    btnDone->setText(QStringLiteral("Done"));
    btnCancel = new TXPButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setText(QStringLiteral("Cancel"));

    auto *left = new QVBoxLayout;
    left->addWidget(selectResource);
    left->addWidget(cbResourceTypes);
    left->addWidget(tvResources);
    auto *right = new QVBoxLayout;
    right->addWidget(editPermissions);
    right->addWidget(tvEntities);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnDone);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);
    resize(900, 600);

    connect(btnDone, &QPushButton::clicked, this, [this] { guarded([this] { btnDoneClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &TfrmPermissionsEditor::btnCancelClick);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so InitBasic
    // can preset the combo box without starting cbResourceTypesSelect and its save.
    connect(cbResourceTypes, &QComboBox::activated, this,
            [this] { guarded([this] { cbResourceTypesSelect(); }); });
    connect(tvResources, &QTreeWidget::currentItemChanged, this,
            [this] { guarded([this] { tvResourcesChange(); }); });
    connect(tvResources, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem *item) {
        item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon));
    });
    connect(tvResources, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem *item) {
        item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirClosedIcon));
    });
    connect(tvEntities, &EntityGrid::cellClicked, this,
            [this](const QModelIndex &cell) { cellClicked(cell); });
}

// m_manager goes with the members, while the view and the model are child widgets and objects
// deleted later by the base class. Taking the model off first keeps the view from reading entities
// that are gone.
TfrmPermissionsEditor::~TfrmPermissionsEditor()
{
    // The grid points into the manager's entities.
    tvEntities->setModel(nullptr);
}

// A service error while loading is reported here, and the dialog is marked to close without the
// save question. It cannot close yet because it has not been shown; showEvent does that.
// Exceptions of other types pass on to the caller.
void TfrmPermissionsEditor::Init(const QString &token)
{
    try {
        InitBasic(token, 0);
    } catch (const qv::soap::ERemotableException &) {
        handleAppException(std::current_exception());
        NoSaveQuestion = true;
        m_closeRequested = true;
    }
}

void TfrmPermissionsEditor::InitBasic(const QString &token, int resourceTypesIndex)
{
    m_manager->Token = token;
    m_manager->LoadGroups();
    m_manager->LoadUsers();
    // The nodes hold pointers to the entities, so this has to follow both loads.
    m_grid->rebuild(m_manager.get());
    // Set before the tree and the header are built, as both read the current index of the combo
    // box.
    cbResourceTypes->setCurrentIndex(resourceTypesIndex);
    const QVResourceType kind =
        kindOfIndex(resourceTypesIndex, "Unrecognized ResourceTypesIndex(%1) passed to InitBasic.");
    Categories = m_manager->GetResources(kind);
    // No resource is selected at first. BuildResourceTree makes the first category current with
    // signals blocked, so tvResourcesChange does not run and this -1 stands.
    CurrentResourceIndex = -1;
    CurrentModuleID = -1;
    BuildResourceTree();
    PermissionTypes = m_manager->LoadPermissions(Categories, kind);
    RebuildHeader();
    tvEntities->expandAll();
}

void TfrmPermissionsEditor::BuildResourceTree()
{
    // Without this, clearing and filling the tree would run tvResourcesChange on a half-built
    // tree.
    const QSignalBlocker quiet(tvResources);
    tvResources->clear();
    const QStyle::StandardPixmap resourceIcon =
        cbResourceTypes->currentIndex() == 3 ? QStyle::SP_FileDialogDetailedView : QStyle::SP_FileIcon;
    for (const auto &category : std::as_const(Categories)) {
        auto *node = new QTreeWidgetItem(tvResources);
        node->setText(0, TranslateText(category->Name));
        // The open icon is set by hand because the itemExpanded handler is not called while the
        // signals are blocked.
        node->setIcon(0, style()->standardIcon(QStyle::SP_DirOpenIcon));
        for (const auto &resource : std::as_const(category->Resources)) {
            auto *leaf = new QTreeWidgetItem(node);
            leaf->setText(0, resource->Name);
            leaf->setData(0, ResourceRole, resource->ID);
            leaf->setIcon(0, style()->standardIcon(resourceIcon));
        }
    }
    tvResources->expandAll();
    if (tvResources->topLevelItemCount() > 0)
        tvResources->setCurrentItem(tvResources->topLevelItem(0));
}

// Computes the resource's index counted through the categories in order. With categories of 3 and
// 2 resources, the second resource of the second category gets 3 + 1 = 4. An empty category adds
// nothing. The manager and the entities are addressed with this same number, so the tree must keep
// the order of Categories.
void TfrmPermissionsEditor::UpdateCurrentResource()
{
    // Only a resource selects one; a category, empty or not, selects none.
    QTreeWidgetItem *selected = tvResources->currentItem();
    CurrentResourceIndex = -1;
    if (!selected || !selected->parent())
        return;
    qsizetype before = 0;
    for (int c = 0; c < tvResources->topLevelItemCount(); ++c) {
        QTreeWidgetItem *category = tvResources->topLevelItem(c);
        if (category == selected->parent()) {
            CurrentResourceIndex = before + category->indexOfChild(selected);
            return;
        }
        before += category->childCount();
    }
}

void TfrmPermissionsEditor::tvResourcesChange()
{
    UpdateCurrentResource();
    if (CurrentResourceIndex >= 0) {
        // For modules the columns depend on the chosen module, so m_shownTypes has to be rebuilt
        // before RecalculateColumns walks it.
        if (cbResourceTypes->currentIndex() == ModulesIndex) {
            CurrentModuleID = tvResources->currentItem()->data(0, ResourceRole).toInt();
            RebuildHeader();
        }
        RecalculateColumns();
    }
    // Hands the new resource index to the grid, including -1 when a category was chosen.
    // CurrentModuleID keeps its value then, so the columns of the last module remain.
    RebuildHeader();
}

// Needs a valid CurrentResourceIndex. Types that are not shown are skipped; they get their turn
// when their module is selected.
void TfrmPermissionsEditor::RecalculateColumns()
{
    for (qsizetype p : std::as_const(m_shownTypes))
        m_manager->RecalculateInherited(CurrentResourceIndex, p);
}

// Chooses the permission types that become columns. For modules these are the types whose
// Parameter equals the current module: with Parameters 7, 7, 9 and module 9, m_shownTypes is [2],
// so the one column stands for permission index 2. The names are appended in step, keeping both
// lists parallel.
void TfrmPermissionsEditor::RebuildHeader()
{
    m_shownTypes.clear();
    QStringList names;
    const bool modules = cbResourceTypes->currentIndex() == ModulesIndex;
    for (qsizetype p = 0; p < PermissionTypes.size(); ++p) {
        if (modules && PermissionTypes.at(p)->Parameter != CurrentModuleID)
            continue;
        m_shownTypes.append(p);
        names.append(TranslateText(PermissionTypes.at(p)->Name));
    }
    m_grid->setCells(CurrentResourceIndex, m_shownTypes, names);
    TreeHeaderControl->resizeSection(0, 225);
    // The number of columns varies with the kind and the module, so the resize mode is applied
    // again after setCells.
    for (int s = FixedSections; s < TreeHeaderControl->count(); ++s)
        TreeHeaderControl->setSectionResizeMode(s, QHeaderView::ResizeToContents);
    tvEntities->viewport()->update();
}

// Repeats the resource part of InitBasic; groups and users stay loaded, and so do the grid's
// nodes. Afterwards no resource is selected until the user picks one.
void TfrmPermissionsEditor::cbResourceTypesSelect()
{
    const int index = cbResourceTypes->currentIndex();
    const QVResourceType kind =
        kindOfIndex(index, "cbResourceTypesSelect doesn't recognize cbResourceTypes.ItemIndex.");
    {
        WaitCursor hourglass;
        // What changed on the kind shown so far goes out first, without a question.
        m_manager->SavePermissions();
        Categories = m_manager->GetResources(kind);
        CurrentResourceIndex = -1;
        CurrentModuleID = -1;
        BuildResourceTree();
    }
    PermissionTypes = m_manager->LoadPermissions(Categories, kind);
    RebuildHeader();
}

void TfrmPermissionsEditor::cellClicked(const QModelIndex &cell)
{
    TEntity *entity = m_grid->entityAt(cell);
    const qsizetype p = m_grid->permissionIndexOfColumn(cell.column());
    // The order matters: the entity and both indexes are checked before GetPermission is called
    // with them.
    if (!entity || p < 0 || CurrentResourceIndex < 0 ||
        !entity->GetPermission(CurrentResourceIndex, p).Editable())
        return;
    // Changes the flag in memory; nothing is sent before SavePermissions. The inherited flags are
    // recalculated next because other entities may take theirs from this one, and for the same
    // reason the whole column is repainted.
    entity->CyclePermission(CurrentResourceIndex, p);
    m_manager->RecalculateInherited(CurrentResourceIndex, p);
    m_grid->columnChanged(cell.column());
    tvEntities->viewport()->update();
}

void TfrmPermissionsEditor::btnDoneClick()
{
    // If saving throws, the lines below are not reached: the dialog stays open and closing it will
    // still ask.
    m_manager->SavePermissions();
    NoSaveQuestion = true;
    done(ModalResult::Ok);
}

// Drops what was changed on the kind now shown. Changes made on a kind shown earlier were already
// sent when the user switched away from it.
void TfrmPermissionsEditor::btnCancelClick()
{
    NoSaveQuestion = true;
    done(ModalResult::Cancel);
}

// Returns whether the dialog may close. Cancel keeps it open, No closes without saving, and Yes
// closes only if the save succeeds. On success the flag is set, so that done() and closeEvent(),
// which follow one another, do not ask twice.
bool TfrmPermissionsEditor::closeQuery()
{
    if (NoSaveQuestion)
        return true;
    // Asked whether or not anything changed.
    const int answer = MessageDlg(tr1("frmstring9", "Do you want to save the changes?"), MsgDlgType::Warning,
                                  {MsgDlgBtn::Yes, MsgDlgBtn::No, MsgDlgBtn::Cancel});
    if (answer == ModalResult::Cancel)
        return false;
    if (answer == ModalResult::Yes) {
        try {
            m_manager->SavePermissions();
        } catch (...) {
            handleAppException(std::current_exception());
            return false; // the window stays with its state
        }
    }
    NoSaveQuestion = true;
    return true;
}

// Done, Cancel and Escape all end here; the two buttons set NoSaveQuestion beforehand and so skip
// the question.
void TfrmPermissionsEditor::done(int result)
{
    if (!NoSaveQuestion && !closeQuery())
        return;
    QDialog::done(result);
}

// The result is Cancel even when the user answers Yes and the changes are saved.
void TfrmPermissionsEditor::reject()
{
    // Escape and the close box ask like the close box always has.
    done(ModalResult::Cancel);
}

void TfrmPermissionsEditor::closeEvent(QCloseEvent *event)
{
    if (!NoSaveQuestion && !closeQuery()) {
        event->ignore();
        return;
    }
    // The base class calls reject() for a visible dialog, which leads to done(); NoSaveQuestion is
    // set by now, so the question does not come again.
    QDialog::closeEvent(event);
}

void TfrmPermissionsEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    TranslateControl(this);
    setWindowTitle(tr1("frmtitle", "Permissions Editor"));
    if (const auto &skin = Session().SkinInfo) {
        paintBackground(this, colorFromSkinText(skin->BgColor));
        paintTextColor(this, colorFromSkinText(skin->FontColor));
    }
    fitOverMainWindow(this);
    // Closes after a failed Init. The zero timer puts this off until the event loop runs again,
    // when showing has finished, and with the dialog as its context the call is dropped if the
    // dialog is deleted first.
    if (m_closeRequested)
        QTimer::singleShot(0, this, [this] { done(ModalResult::Cancel); });
}
