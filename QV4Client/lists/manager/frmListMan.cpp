/*
 * Runs the list manager window: a tree of list categories, the lists of the selected category and
 * the details of the selected list. Data moves through the shared session: a tree selection stores
 * the category ID there, loads its lists into CategoryLists and fills the list view, whose first
 * row is then selected and shown in detail. The buttons act on the current tree node or the
 * selected row, and after a change they reload the tree or the category's lists. The expanded
 * nodes are read from the user's data on the first show and written back on close.
 */
#include "lists/manager/frmListMan.h"

#include "foundation/WindowHelpers.h"
#include "lists/ListsHooks.h"
#include "lists/ListsUi.h"
#include "lists/manager/ListsLogic.h"
#include "lists/manager/ListsModels.h"
#include "lists/manager/frmEditList.h"
#include "lists/manager/frmEditListFields.h"
#include "lists/manager/frmListProp.h"
#include "ui_frmListMan.h"

#include "server/QVUtils.h"
#include "server/WsListManager.h"
#include "server/WsSendMessage.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/CategoryTree.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/SkinFolder.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"
#include "foundation/frmShowQVMessage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSet>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

using namespace QVWebServices;

QPointer<TfrmListMan> frmListMan;

namespace {

// The user-data key shared by FormClose, which stores the expanded categories, and FormShow, which
// reads them.
const QString ExpandedListCats = QStringLiteral("ExpandedListCats");

void notice(const QString &text)
{
    showMessageForm(text);
}

// Puts the name after the translated question, as in "Are you sure you would like to remove:
// Customers".
bool confirmRemoval(const QString &name)
{
    const QString question =
        TranslatePhrase("frmListMan", "frmstring3", QStringLiteral("Are you sure you would like to remove")) +
        QStringLiteral(": ") + name;
    return confirmYesNo(question);
}

// Backslashes become slashes before a name goes to the server, so "Sales\EU" is sent as
// "Sales/EU".
QString categoryNameFromPrompt(const TfrmNewCreativeCat &prompt)
{
    QString name = prompt.edname()->text();
    return name.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Converts to local time before taking the date, so a UTC value of 4 March 23:30 shows as 5 March
// in a zone two hours ahead. An invalid value gives an empty text.
QString shortDate(const QDateTime &value)
{
    if (!value.isValid())
        return {};
    return QLocale().toString(value.toLocalTime().date(), QLocale::ShortFormat);
}

} // namespace

// Sets up models, icons and connections; loading from the server waits for FormShow.
TfrmListMan::TfrmListMan(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmListMan>()), m_treeModel(new QStandardItemModel(this)),
      m_listsModel(new ListsViewModel(this))
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    paintBackground(this, FormColor); // the design colour until the skin is applied
    // A QPointer, so it turns null by itself when the window is destroyed.
    frmListMan = this;

    ui->tvCategories->setModel(m_treeModel);
    ui->lvLists->setModel(m_listsModel);
    ui->lvLists->header()->setStretchLastSection(true);
    // The widths are set after the model, since the header has no columns to size before that.
    ui->lvLists->setColumnWidth(0, 20);
    ui->lvLists->setColumnWidth(1, 265);
    // The selection stays visible when the view loses focus.
    QPalette listsPalette = ui->lvLists->palette();
    listsPalette.setColor(QPalette::Inactive, QPalette::Highlight,
                          listsPalette.color(QPalette::Active, QPalette::Highlight));
    listsPalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                          listsPalette.color(QPalette::Active, QPalette::HighlightedText));
    ui->lvLists->setPalette(listsPalette);
    // Off until tvCategoriesChange has found out whether the selected category is empty.
    ui->btnDeleteCategory->setEnabled(false);

    QStyle *style = this->style();
    ui->btnAddCategory->setIcon(style->standardIcon(QStyle::SP_FileDialogNewFolder));
    ui->btnEditCategory->setIcon(style->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->btnDeleteCategory->setIcon(style->standardIcon(QStyle::SP_TrashIcon));
    ui->btnAddList->setIcon(style->standardIcon(QStyle::SP_FileIcon));
    ui->btnEditList->setIcon(style->standardIcon(QStyle::SP_FileDialogContentsView));
    ui->btnQuerylist->setIcon(style->standardIcon(QStyle::SP_FileDialogInfoView));
    ui->btnDeleteList->setIcon(style->standardIcon(QStyle::SP_DialogDiscardButton));

    m_tree = std::make_unique<CategoryTree>(ui->tvCategories, m_treeModel, CategoryIdRole);
    // The callbacks go in by position: collapse node, collapse all, expand node, expand all. The
    // two that concern one node work on LastTreeMousePos, which the event filter installed below
    // records.
    m_popup = createCategoryTreeMenu(this, ui->tvCategories,
                                     {[this] { CollapseNode1Click(); }, [this] { CollapseAllNodes1Click(); },
                                      [this] { ExpandNode1Click(); }, [this] { ExpandAllNodes1Click(); }});
    // A tree view receives its mouse events on the viewport, so the filter has to sit there and
    // not on the view itself.
    ui->tvCategories->viewport()->installEventFilter(this);

    connect(ui->tvCategories, &QTreeView::expanded, this, &TfrmListMan::tvCategoriesExpanded);
    connect(ui->tvCategories, &QTreeView::collapsed, this, &TfrmListMan::tvCategoriesCollapsed);
    // setModel gives a view a new selection model, so this connection and the next have to come
    // after the setModel calls above.
    connect(ui->tvCategories->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { guarded([&] { tvCategoriesChange(current); }); });
    connect(ui->lvLists->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection &selected) {
                // Only an item becoming selected counts, not one losing its selection.
                if (!selected.indexes().isEmpty())
                    guarded([&] { lvListsSelectItem(selected.indexes().first().row()); });
            });

    connect(ui->btnAddCategory, &QToolButton::clicked, this, &TfrmListMan::btnAddCategoryClick);
    connect(ui->btnEditCategory, &QToolButton::clicked, this, &TfrmListMan::btnEditCategoryClick);
    connect(ui->btnDeleteCategory, &QToolButton::clicked, this, &TfrmListMan::btnDeleteCategoryClick);
    connect(ui->btnAddList, &QToolButton::clicked, this, &TfrmListMan::btnAddListClick);
    connect(ui->btnEditList, &QToolButton::clicked, this, &TfrmListMan::btnEditListClick);
    connect(ui->btnQuerylist, &QToolButton::clicked, this, &TfrmListMan::btnQuerylistClick);
    connect(ui->btnDeleteList, &QToolButton::clicked, this, &TfrmListMan::btnDeleteListClick);
    connect(ui->XPButton1, &QPushButton::clicked, this, &TfrmListMan::XPButton1Click);
    connect(ui->btnEditListFields, &QPushButton::clicked, this, &TfrmListMan::btnEditListFieldssClick);
    connect(ui->btnDropFolders, &QPushButton::clicked, this, &TfrmListMan::btnDropFoldersClick);
}

TfrmListMan::~TfrmListMan() = default;

// ---- Controls ----

QTreeView *TfrmListMan::tvCategories() const
{
    return ui->tvCategories;
}
QTreeView *TfrmListMan::lvLists() const
{
    return ui->lvLists;
}
QToolButton *TfrmListMan::btnAddCategory() const
{
    return ui->btnAddCategory;
}
QToolButton *TfrmListMan::btnEditCategory() const
{
    return ui->btnEditCategory;
}
QToolButton *TfrmListMan::btnDeleteCategory() const
{
    return ui->btnDeleteCategory;
}
QToolButton *TfrmListMan::btnAddList() const
{
    return ui->btnAddList;
}
QToolButton *TfrmListMan::btnEditList() const
{
    return ui->btnEditList;
}
QToolButton *TfrmListMan::btnQuerylist() const
{
    return ui->btnQuerylist;
}
QToolButton *TfrmListMan::btnDeleteList() const
{
    return ui->btnDeleteList;
}
TXPButton *TfrmListMan::XPButton1() const
{
    return ui->XPButton1;
}
TXPButton *TfrmListMan::btnEditListFields() const
{
    return ui->btnEditListFields;
}
TXPButton *TfrmListMan::btnDropFolders() const
{
    return ui->btnDropFolders;
}
QLabel *TfrmListMan::lblFilename() const
{
    return ui->lblFilename;
}
QLabel *TfrmListMan::lblfiletype() const
{
    return ui->lblfiletype;
}
QLabel *TfrmListMan::lblCreated() const
{
    return ui->lblCreated;
}
QLabel *TfrmListMan::lblModified() const
{
    return ui->lblModified;
}
QLabel *TfrmListMan::lblRows() const
{
    return ui->lblRows;
}
QPlainTextEdit *TfrmListMan::memoDesc() const
{
    return ui->memoDesc;
}

// ---- Showing and closing ----

void TfrmListMan::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // FormShow runs on the first show alone. The flag is set beforehand, so a load that fails is
    // not repeated when the window is shown again.
    if (!m_shown) {
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

void TfrmListMan::closeEvent(QCloseEvent *event)
{
    // Saves the expanded categories at most once, and not for a window that was never shown, whose
    // tree was never loaded.
    if (m_shown && !m_closed) {
        m_closed = true;
        guarded([this] { FormClose(); });
    }
    QWidget::closeEvent(event);
}

// Prepares the window, then loads in a needed order: the categories have to be in the tree before
// the saved expansion can be applied to its nodes.
void TfrmListMan::FormShow()
{
    QVSession &session = Session();
    SetSkin();
    CreateListManagerService();
    TranslateControl(this);
    ui->btnAddList->setToolTip(TranslatePhrase("frmListMan", "Hint2", QStringLiteral("Add List")));
    ui->btnEditList->setToolTip(TranslatePhrase("frmListMan", "Hint3", QStringLiteral("Edit List")));
    ui->btnDeleteList->setToolTip(TranslatePhrase("frmListMan", "Hint4", QStringLiteral("Delete List")));
    ui->btnAddCategory->setToolTip(TranslatePhrase("frmListMan", "Hint5", QStringLiteral("Add Category")));
    ui->btnEditCategory->setToolTip(
        TranslatePhrase("frmListMan", "Hint6", QStringLiteral("Rename Category")));
    ui->btnDeleteCategory->setToolTip(
        TranslatePhrase("frmListMan", "Hint7", QStringLiteral("Delete Category")));
    ui->btnQuerylist->setToolTip(TranslatePhrase("frmListMan", "Hint8", QStringLiteral("Query List")));
    // Borders and the description's caption come first, so that a failing load below leaves a whole
    // window.
    for (QFrame *frame : {ui->pnlCreative, ui->Panel1, ui->Panel3}) {
        frame->setFrameShape(QFrame::Box);
        frame->setLineWidth(1);
    }
    ui->Label9->setText(QStringLiteral(" ") + ui->Label9->text());

    // The answer lands in the session, where LoadCategoryTree picks it up, so the two calls cannot
    // be swapped.
    WsGetListCategoriesEx(QVListPermission::QVLP_EDITPROPERTIES);
    LoadCategoryTree();
    // The top item is opened whatever the user data says; the saved nodes follow once that data
    // has been read.
    ui->tvCategories->expand(m_treeModel->index(0, 0));

    if (!session.CreativeBuilderService)
        CreateCreativeBuilderService();
    const QByteArray data =
        session.CreativeBuilderService->GetUserData(session.SessionToken(), ExpandedListCats, QString());
    m_tree->expandNodes(expandedCategoriesFromText(data));
}

// Stores the IDs of the expanded nodes as text, in the form that expandedCategoriesFromText turns
// back into IDs on the next FormShow.
void TfrmListMan::FormClose()
{
    const QByteArray text = expandedCategoriesText(expandedNodeData());
    // Nothing expanded: the value on the server stays as it was.
    if (text.isEmpty())
        return;
    QVSession &session = Session();
    if (!session.CreativeBuilderService)
        CreateCreativeBuilderService();
    session.CreativeBuilderService->SetUserData(session.SessionToken(), ExpandedListCats, QString(), text);
}

// The colours come from SkinInfo and are left alone when the session has none; the bold captions
// and the pictures are set either way.
void TfrmListMan::SetSkin()
{
    applyWindowSkin(this);
    const auto &skin = Session().SkinInfo;
    if (skin) {
        const QColor ui1 = colorFromSkinText(skin->UIColor1);
        paintBackground(ui->lbltopcolor, colorFromSkinText(skin->TopBarColor));
        // The casts give labels and panels one common pointer type, without which the braced
        // list's type could not be deduced.
        for (QWidget *widget : {static_cast<QWidget *>(ui->Label5), static_cast<QWidget *>(ui->Label9),
                                static_cast<QWidget *>(ui->Panel1), static_cast<QWidget *>(ui->Panel3)})
            paintBackground(widget, ui1);
        paintBackground(ui->Label6, colorFromSkinText(skin->UIColor2));
    }
    for (QLabel *label : {ui->lblc, ui->lbllist, ui->lblsel})
        setBold(label);
    loadSkinBanner(ui->imgLogo, ui->bannerBG);
    loadSkinPicture(ui->img1, QStringLiteral("title1.gif"));
    loadSkinPicture(ui->img2, QStringLiteral("title2.gif"));
    loadSkinPicture(ui->img3, QStringLiteral("title3.gif"));
}

// ---- Tree ----

void TfrmListMan::LoadCategoryTree()
{
    fillCategoryModel(*m_treeModel, Session().ListCategoriesEx);
}

QList<QModelIndex> TfrmListMan::treeNodes() const
{
    return m_tree->nodes();
}

QModelIndex TfrmListMan::findNode(int categoryId) const
{
    return m_tree->findNode(categoryId);
}

int TfrmListMan::nodeData(const QModelIndex &node)
{
    return CategoryTree::nodeData(node, CategoryIdRole);
}

QStandardItem *TfrmListMan::nodeItem(const QModelIndex &node) const
{
    return m_tree->nodeItem(node);
}

QList<qint32> TfrmListMan::expandedNodeData() const
{
    return m_tree->expandedNodeData();
}

// Gives 0 both when nothing is selected and when the top item is, so a caller cannot tell the two
// apart. nodeData gives -1 for the top item instead, and that is what the add, rename and delete
// actions test for.
int TfrmListMan::GetSelectedCategoryID() const
{
    const QModelIndex node = ui->tvCategories->currentIndex();
    if (!node.isValid() || !node.parent().isValid())
        return 0;
    return nodeData(node);
}

QString TfrmListMan::GetSelectedCategoryName() const
{
    const QModelIndex node = ui->tvCategories->currentIndex();
    if (!node.isValid() || !node.parent().isValid())
        return {};
    return node.data(Qt::DisplayRole).toString();
}

// Loads the lists of the node that became current. SelectCategory also calls it directly, to
// reload a category that is current already and so raises no change.
void TfrmListMan::tvCategoriesChange(const QModelIndex &node)
{
    if (!node.isValid())
        return;
    {
        WaitCursor cursor;
        if (nodeData(node) != -1) {
            TPacifier busy(listsMainWindow(), true, QStringLiteral("Requesting Data..."), true);
            // WsGetCategoryLists takes no arguments, so the category has to be in the session
            // before the call. FillListView then reads the result from the session's
            // CategoryLists.
            Session().SelectedListCategoryID = nodeData(node);
            WsGetCategoryLists();
            FillListView();
        } else {
            // The top item holds no lists of its own, so the view is emptied without a request.
            m_listsModel->setLists({});
        }
    }
    updateDeleteCategoryButton();
}

// A category can be deleted when it has neither subcategories nor lists. The test counts the rows
// of the list view, so it has to run after that view was refilled: a category without children but
// with two lists keeps the button off.
void TfrmListMan::updateDeleteCategoryButton()
{
    const QModelIndex node = ui->tvCategories->currentIndex();
    ui->btnDeleteCategory->setEnabled(node.isValid() && m_treeModel->rowCount(node) == 0 &&
                                      m_listsModel->rowCount() == 0);
}

// Together with tvCategoriesCollapsed this keeps the node's picture in step with the tree, 2 while
// expanded and 1 while collapsed. Both hang on the view's signals, so nodes opened by code are
// covered as well.
void TfrmListMan::tvCategoriesExpanded(const QModelIndex &node)
{
    setNodeStateImage(nodeItem(node), 2);
}

void TfrmListMan::tvCategoriesCollapsed(const QModelIndex &node)
{
    setNodeStateImage(nodeItem(node), 1);
}

// Keeps the point of the last right press, in viewport coordinates, for the menu actions that run
// later. Other buttons leave it as it was.
void TfrmListMan::tvCategoriesMouseDown(Qt::MouseButton button, const QPoint &position)
{
    if (button == Qt::RightButton)
        LastTreeMousePos = position;
}

bool TfrmListMan::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->tvCategories->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        tvCategoriesMouseDown(press->button(), press->position().toPoint());
        // A right press only marks the node for the popup menu: the view never sees it, so the
        // selected category and its lists stay as they were.
        if (press->button() == Qt::RightButton)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Works on the node under the last right press, which need not be the selected one.
void TfrmListMan::CollapseNode1Click()
{
    m_tree->collapseNodeAt(LastTreeMousePos);
}

void TfrmListMan::CollapseAllNodes1Click()
{
    m_tree->collapseAllNodes();
}

void TfrmListMan::ExpandNode1Click()
{
    m_tree->expandNodeAt(LastTreeMousePos);
}

void TfrmListMan::ExpandAllNodes1Click()
{
    m_tree->expandAllNodes();
}

// With refresh, the lists are loaded even if the category was already current. An ID that is not
// in the tree, such as that of a deleted category, changes nothing.
void TfrmListMan::SelectCategory(int categoryId, bool refresh)
{
    // A new current node raises the change, which loads the category's lists.
    if (!m_tree->selectNode(categoryId))
        return;
    if (refresh)
        tvCategoriesChange(ui->tvCategories->currentIndex());
}

void TfrmListMan::RefreshCategoryTree()
{
    // The expanded nodes and the selected ID are read first, because clearing the model destroys
    // the nodes and makes their indexes invalid.
    const QList<qint32> expanded = expandedNodeData();
    const QModelIndex current = ui->tvCategories->currentIndex();
    const bool hadSelection = current.isValid();
    // The 0 is a mere filler: whether there was a selection is told by hadSelection, as the ID
    // itself cannot say so. The top item counts as a selection too, with its -1.
    const int selected = hadSelection ? nodeData(current) : 0;

    m_treeModel->clear();
    m_listsModel->setLists({});
    WsGetListCategoriesEx(QVListPermission::QVLP_EDITPROPERTIES);
    LoadCategoryTree();
    m_tree->expandNodes(expanded);
    ui->tvCategories->expand(m_treeModel->index(0, 0));
    // Clearing the model left no current node, so selecting the old category raises the change and
    // loads its lists, and refresh can stay false. If the category is gone, nothing is selected
    // and the list view stays empty.
    if (hadSelection)
        SelectCategory(selected, false);
}

QStringList TfrmListMan::ParseDelimitedString(const QString &text, const QString &delimiter)
{
    // The leading colons pick the free function; without them the method would call itself.
    return ::ParseDelimitedString(text, delimiter);
}

// ---- Lists view and details ----

void TfrmListMan::FillListView()
{
    // Selecting row 0 fills the details through the selection signal. With no lists nothing gets
    // selected, so the details of the former list have to be cleared here.
    m_listsModel->setLists(Session().CategoryLists);
    if (m_listsModel->rowCount() == 0)
        clearDetails();
    else
        selectItem(0);
}

void TfrmListMan::clearDetails()
{
    ui->lblCreated->clear();
    ui->lblModified->clear();
    ui->lblFilename->clear();
    ui->lblfiletype->clear();
    ui->lblRows->clear();
    ui->memoDesc->clear();
}

// Makes the row current and selects all its columns in one step. The selection signal then runs
// lvListsSelectItem, so callers do not fill the details themselves.
void TfrmListMan::selectItem(int itemIndex)
{
    const QModelIndex index = m_listsModel->index(itemIndex, 0);
    ui->lvLists->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
}

// Rows count from 0, and -1 means that none is selected. Callers hand the result to listAtItem and
// then test the list for null, so -1 has to give null there.
int TfrmListMan::selectedItemIndex() const
{
    const QModelIndexList rows = ui->lvLists->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

std::shared_ptr<QVList> TfrmListMan::listAtItem(int itemIndex) const
{
    return m_listsModel->listAt(itemIndex);
}

// Shows the list in the detail fields and stores its ID as the session's SelectedListID. Without a
// list it returns at once and leaves both as they were.
void TfrmListMan::lvListsSelectItem(int itemIndex)
{
    const std::shared_ptr<QVList> list = listAtItem(itemIndex);
    if (!list)
        return;
    // One button serves both kinds of list, so its hint follows the selection: a list with
    // ListCriteria has criteria to edit, the others are queried.
    ui->btnQuerylist->setToolTip(list->ListCriteria
                                     ? TranslateText(QStringLiteral("Edit smart list criteria"))
                                     : TranslateText(QStringLiteral("Query List")));
    // Bare line feeds and CR LF pairs both make lines.
    QString description = list->Description;
    description.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ui->memoDesc->setPlainText(description);
    Session().SelectedListID = list->ID;
    ui->lblCreated->setText(shortDate(list->Created));
    ui->lblModified->setText(shortDate(list->Modified));
    ui->lblFilename->setText(list->Name);
    ui->lblfiletype->setText(listTypeName(list->ListType));
    ui->lblRows->setText(QString::number(list->RecordCount));
}

// ---- Actions ----

void TfrmListMan::btnAddCategoryClick()
{
    guarded([this] { addCategory(); });
}
void TfrmListMan::btnEditCategoryClick()
{
    guarded([this] { editCategory(); });
}
void TfrmListMan::btnDeleteCategoryClick()
{
    guarded([this] { deleteCategory(); });
}
void TfrmListMan::btnAddListClick()
{
    guarded([this] { addList(); });
}
void TfrmListMan::btnEditListClick()
{
    guarded([this] { editList(); });
}
void TfrmListMan::btnQuerylistClick()
{
    guarded([this] { queryList(); });
}
void TfrmListMan::btnDeleteListClick()
{
    guarded([this] { deleteList(); });
}
void TfrmListMan::XPButton1Click()
{
    guarded([this] { listProperties(); });
}
void TfrmListMan::btnEditListFieldssClick()
{
    guarded([this] { editListFields(); });
}

void TfrmListMan::btnDropFoldersClick()
{
    // One manager per list manager: a second click brings the open one forward.
    if (m_dropFolderManager) {
        m_dropFolderManager->show();
        m_dropFolderManager->raise();
        m_dropFolderManager->activateWindow();
        return;
    }
    // The window is opened through a hook that may not be set; the user is then told so and
    // nothing opens.
    const auto &open = listsHooks().openDropFolderManager;
    if (!open) {
        notice(TranslateText(QStringLiteral("The drop folder manager is not available in this build.")));
        return;
    }
    // The result is kept so that the next click finds the open window above.
    guarded([this, &open] { m_dropFolderManager = open(this); });
}

// Creates a category below the current node, then reloads the tree and selects the new category by
// the ID the server returned. Cancelling the prompt changes nothing.
void TfrmListMan::addCategory()
{
    const QModelIndex node = ui->tvCategories->currentIndex();
    if (!node.isValid()) {
        notice(TranslateText(QStringLiteral("Please select a category.")));
        return;
    }
    auto prompt = std::make_unique<TfrmNewCreativeCat>(this);
    prompt->setWindowTitle(TranslatePhrase("frmListMan", "frmstring1", QStringLiteral("New List Category")));
    if (execModal(prompt.get()) != ModalResult::Ok)
        return;
    // The top item carries -1 in the tree but goes to the server as parent 0. With category 12
    // current, the parent is 12.
    const int parentId = nodeData(node) == -1 ? 0 : nodeData(node);
    const qint32 newId = WsCreateListCategory(categoryNameFromPrompt(*prompt), parentId);
    prompt.reset();
    RefreshCategoryTree();
    SelectCategory(newId, true);
}

void TfrmListMan::editCategory()
{
    const QModelIndex node = ui->tvCategories->currentIndex();
    if (!node.isValid()) {
        notice(TranslatePhrase("frmListMan", "QVMessage1",
                               QStringLiteral("Please select a list category to rename.")));
        return;
    }
    if (nodeData(node) == -1) {
        notice(TranslateText(QStringLiteral("You cannot rename the root item")));
        return;
    }
    auto prompt = std::make_unique<TfrmNewCreativeCat>(this);
    prompt->edname()->setText(GetSelectedCategoryName());
    prompt->btnCreate()->setText(TranslatePhrase("frmListMan", "frmstring2", QStringLiteral("Rename")));
    if (execModal(prompt.get()) != ModalResult::Ok)
        return;
    // The name is taken out before the reset destroys the prompt.
    const QString name = categoryNameFromPrompt(*prompt);
    prompt.reset();
    // Both uses of node have to come before RefreshCategoryTree, which clears the model that the
    // index points into.
    WsRenameListCategory(nodeData(node), name);
    if (QStandardItem *item = nodeItem(node))
        item->setText(name);
    RefreshCategoryTree();
}

void TfrmListMan::deleteCategory()
{
    const QModelIndex node = ui->tvCategories->currentIndex();
    if (!node.isValid()) {
        notice(TranslateText(QStringLiteral("Please select a list category to remove.")));
        return;
    }
    // The delete button is also enabled for a top item without children or lists, so this check is
    // needed to keep the root.
    if (nodeData(node) == -1) {
        notice(TranslateText(QStringLiteral("You cannot remove the root item")));
        return;
    }
    if (!confirmRemoval(node.data(Qt::DisplayRole).toString()))
        return;
    WsDeleteListCategory(nodeData(node));
    RefreshCategoryTree();
}

void TfrmListMan::addList()
{
    const QModelIndex node = ui->tvCategories->currentIndex();
    if (!node.isValid()) {
        notice(TranslatePhrase("frmListMan", "QVMessage1", QStringLiteral("Please select a list category.")));
        return;
    }
    if (nodeData(node) == -1) {
        notice(TranslateText(QStringLiteral("You cannot add lists to the root item")));
        return;
    }
    // Kept as a number and not as an index, so that it still holds if the tree is reloaded while
    // the wizard is open.
    const int categoryId = nodeData(node);
    const auto &openImporter = listsHooks().openImporter;
    if (!openImporter) {
        notice(TranslateText(QStringLiteral("The import wizard is not available in this build.")));
        return;
    }
    openImporter(this, categoryId);
    // Whatever the wizard did, the category's lists are read again.
    SelectCategory(categoryId, true);
}

void TfrmListMan::editList()
{
    const int itemIndex = selectedItemIndex();
    const std::shared_ptr<QVList> list = listAtItem(itemIndex);
    if (!list) {
        notice(TranslateText(QStringLiteral("Please select a list to edit.")));
        return;
    }
    if (list->ListType == QVListType::QVLT_MD5SUPPRESSION) {
        notice(TranslateText(QStringLiteral("Cannot view/edit an MD5 suppression list.")));
        return;
    }
    auto editor = std::make_unique<TfrmEditList>(this);
    // The global pointer refers to the editor while it is open; the unique_ptr owns it.
    frmEditList = editor.get();
    // The editor finds its list by position in CategoryLists, which is the array the view was
    // filled from, so the row number is passed on besides the ID.
    editor->ListIndex = itemIndex;
    // Rows of a list with criteria cannot be added or removed, though they can be edited. With
    // EditRecordsAccess true and ListCriteria set, the add and remove buttons are off and the edit
    // button is on; without the access all three are off.
    const bool changeRows = list->EditRecordsAccess && !list->ListCriteria;
    editor->btnAddRow()->setEnabled(changeRows);
    editor->btnRemoveRow()->setEnabled(changeRows);
    editor->btnEditRow()->setEnabled(list->EditRecordsAccess);
    editor->lblTitle()->setText(TranslatePhrase("frmListMan", "frmstring4", QStringLiteral("List")) +
                                QStringLiteral(": ") + list->Name);
    editor->ListID = list->ID;
    execModal(editor.get());
    editor.reset();
    frmEditList.clear();
    // The editor counted its added and removed rows into the list: the details show the new count.
    lvListsSelectItem(selectedItemIndex());
}

void TfrmListMan::editListFields()
{
    const std::shared_ptr<QVList> list = listAtItem(selectedItemIndex());
    if (!list) {
        notice(TranslateText(QStringLiteral("Please select a list to edit.")));
        return;
    }
    if (list->ListType != QVListType::QVLT_RECIPIENT) {
        notice(TranslateText(QStringLiteral("You can only edit fields of a recipient list.")));
        return;
    }
    TfrmEditListFields dlg(this);
    // Both have to be set before execModal, because the dialog loads the fields of ListID as it is
    // shown.
    dlg.ListID = list->ID;
    dlg.ListName = list->Name;
    execModal(&dlg);
}

void TfrmListMan::queryList()
{
    const std::shared_ptr<QVList> list = listAtItem(selectedItemIndex());
    if (!list) {
        notice(TranslatePhrase("frmListMan", "QVMessage5", QStringLiteral("Please select a list to query.")));
        return;
    }
    if (list->ListType == QVListType::QVLT_DOMAINSUPPRESSION) {
        notice(TranslatePhrase("frmListMan", "QVMessage6",
                               QStringLiteral("Cannot query a domain suppression list")));
        return;
    }
    if (list->ListType == QVListType::QVLT_MD5SUPPRESSION) {
        notice(TranslatePhrase("frmListMan", "QVMessage6",
                               QStringLiteral("Cannot query an MD5 suppression list")));
        return;
    }
    // The top item shows no lists, so with a list selected this is a category's ID and not 0.
    const int categoryId = GetSelectedCategoryID();
    const auto &openListQuery = listsHooks().openListQuery;
    if (!openListQuery) {
        notice(TranslateText(QStringLiteral("The list query wizard is not available in this build.")));
        return;
    }
    openListQuery(this);
    // The wizard may have made or changed lists.
    SelectCategory(categoryId, true);
}

void TfrmListMan::deleteList()
{
    const std::shared_ptr<QVList> list = listAtItem(selectedItemIndex());
    if (!list) {
        notice(
            TranslatePhrase("frmListMan", "QVMessage4", QStringLiteral("Please select a list to remove.")));
        return;
    }
    const int categoryId = GetSelectedCategoryID();
    if (!confirmRemoval(list->Name))
        return;
    WsDeleteList(list->ID);
    // The reload selects the first list that is left, or clears the details when the deleted list
    // was the last one.
    SelectCategory(categoryId, true);
}

void TfrmListMan::listProperties()
{
    const std::shared_ptr<QVList> list = listAtItem(selectedItemIndex());
    if (!list) {
        notice(TranslateText(QStringLiteral("Please select a list to edit.")));
        return;
    }
    // The dialog's name field is filled from this label, so an empty label stops the action before
    // the dialog opens.
    if (ui->lblFilename->text().isEmpty()) {
        notice(TranslatePhrase("General", "frmstring205",
                               QStringLiteral("Please select a list to edit properties")));
        return;
    }
    QVSession &session = Session();
    std::unique_ptr<TfrmListProp> owned;
    // A dialog that exists already is used again. Otherwise one is made here and held by owned, so
    // the reset further down deletes just a dialog made in this call.
    if (!frmListProp) {
        owned = std::make_unique<TfrmListProp>(this);
        frmListProp = owned.get();
    }
    TfrmListProp *dialog = frmListProp;
    dialog->ListID = list->ID;
    // The name, like the description below, comes from the detail fields, which lvListsSelectItem
    // filled from the selected list.
    dialog->edName()->setText(ui->lblFilename->text());
    if (!session.SendMessageService)
        CreateSendMessageService();
    // Has to run before fillCategories, which is given the session's ListCategories and the
    // category to preselect.
    WsGetListCategories();
    dialog->fillCategories(session.ListCategories, list->CategoryID);
    dialog->memodesc()->setPlainText(ui->memoDesc->toPlainText());
    dialog->cbOptout()->setChecked(list->AllowOptout);
    dialog->cbOptin()->setChecked(list->AllowOptin);
    // Opt-in can be switched off here but not on: for a list with AllowOptin false the box is
    // unchecked and disabled.
    dialog->cbOptin()->setEnabled(list->AllowOptin);
    execModal(dialog);
    owned.reset();
    frmListProp.clear();
    // The local shared pointer keeps the list alive while the reload replaces the lists in the
    // session and the view.
    SelectCategory(list->CategoryID, true);
}
