/*
 * Lets the user pick the creative to send and drives the switching between the wizard's pages.
 * Each show reloads the category tree and restores the last choice. A change of the tree's current
 * node fetches that category's creatives on a worker thread, and a selected row becomes the
 * session's current creative and fills in the details. The pages share their state through
 * Session(), which the next step fills before page 2 is shown. Closing the window saves the
 * expanded nodes and frees the switcher with the other pages, so code that may run later tests it
 * for null.
 */
#include "sending/wizard/frmSendMsg.h"

#include "sending/wizard/TStepFlipper.h"
#include "sending/wizard/frmSendMsg2.h"
#include "sending/wizard/frmSendMsg3.h"
#include "ui_frmSendMsg.h"

#include "lists/ListsImages.h"
#include "lists/manager/ListsModels.h"
#include "server/QVUtils.h"
#include "server/WsSendMessage.h"
#include "shell/ModuleRegistry.h"
#include "shell/frmMain.h"

#include "foundation/CategoryTree.h"
#include "foundation/Pacifier.h"
#include "foundation/SkinFolder.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"

#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTreeWidget>

#include <stdexcept>
#include <vector>

using namespace QVWebServices;

namespace {

// Names the user data on the server that keeps the expanded categories. restoreExpandedCategories
// reads it and FormClose writes it, so both must use the same key.
const QString ExpandedCreativeCats = QStringLiteral("ExpandedCreativeCats");
// Page 2 falls back on ModuleRegistry::moduleWindow with a literal 1 to find this page, so the two
// numbers must stay equal.
constexpr int SendMessageModule = 1;

// Ends the current step with an exception. The handlers that load data and the show event run
// their work inside guarded, which is where such a failure ends up; a direct caller of the public
// methods gets the exception itself.
[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// Gives the day in the user's own time zone: a creative made on 3 March at 23:30 UTC shows as 4
// March on a machine one hour ahead. The conversion has to come before date(), which would
// otherwise take the day in the stored zone.
QString shortDate(const QDateTime &value)
{
    if (!value.isValid())
        return {};
    return QLocale().toString(value.toLocalTime().date(), QLocale::ShortFormat);
}

void notice(const char *key, const QString &text)
{
    showMessageForm(TranslatePhrase("frmSendMsg", key, text));
}

void showHelp(const char *key, const QString &topic)
{
    if (frmMain)
        frmMain->ShowHelp(TranslatePhrase("frmSendMsg", key, topic));
}

} // namespace

// ---- Category tree ----

void buildCreativeCategoryTree(QStandardItem *root, const ArrayOfQVCreativeCategory &categories)
{
    // Entries are handled by their position in the array, not by their ID, so two entries with one
    // ID both get a node, while children of that ID go under the first. With {5, parent 3}, {3,
    // parent 0} the walk from position 0 collects 0 and 1, adds 3 below root and 5 below 3, and
    // position 1 is then skipped as done.
    const qsizetype count = categories.size();
    // A parent is looked up as its decimal key in a hashed list: the first entry of that ID.
    QHash<qint32, qsizetype> firstOfId;
    firstOfId.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        if (categories.at(i) && !firstOfId.contains(categories.at(i)->ID))
            firstOfId.insert(categories.at(i)->ID, i);
    }

    const QIcon collapsed = listsImage(ListsImageSet::Tree, 1);
    std::vector<QStandardItem *> nodeOf(size_t(count), nullptr);
    std::vector<char> onChain(size_t(count), 0);
    QList<qsizetype> chain;
    for (qsizetype i = 0; i < count; ++i) {
        if (!categories.at(i) || nodeOf[size_t(i)])
            continue;
        // The entry and its ancestors not yet added, nearest first; the walk ends at the root or at an
        // ancestor already in the tree.
        chain.clear();
        QStandardItem *parentNode = root;
        for (qsizetype at = i;;) {
            const auto &category = categories.at(at);
            // Meeting a position twice in one walk means a loop: with 5 below 3 and 3 below 5 the
            // walk goes 0, 1, 0 and stops here. Without the test it would not end.
            if (onChain[size_t(at)]) {
                for (qsizetype member : std::as_const(chain))
                    onChain[size_t(member)] = 0;
                fail(QStringLiteral("Category %1 is its own ancestor").arg(category->ID));
            }
            onChain[size_t(at)] = 1;
            chain.append(at);
            if (category->ParentID == 0)
                break;
            const qsizetype parent = firstOfId.value(category->ParentID, -1);
            if (parent < 0) {
                for (qsizetype member : std::as_const(chain))
                    onChain[size_t(member)] = 0;
                fail(QStringLiteral("The parent category %1 of category %2 is missing")
                         .arg(category->ParentID)
                         .arg(category->ID));
            }
            if (nodeOf[size_t(parent)]) {
                parentNode = nodeOf[size_t(parent)];
                break;
            }
            at = parent;
        }
        // The chain runs from child to ancestor, so it is added from its end: each new node
        // becomes the parent of the next one.
        for (qsizetype k = chain.size() - 1; k >= 0; --k) {
            const qsizetype position = chain.at(k);
            onChain[size_t(position)] = 0;
            const auto &category = categories.at(position);
            auto *item = new QStandardItem(collapsed, category->Name);
            item->setData(category->ID, CreativeCategoryIdRole);
            item->setData(1, CreativeStateImageRole);
            item->setEditable(false);
            parentNode->appendRow(item); // the parent owns it from here
            nodeOf[size_t(position)] = item;
            parentNode = item;
        }
    }
}

QString addDefaultLists(QList<TSelList> &selected, const ArrayOfQVSAMList &lists)
{
    // The IDs decide what is new, and the set grows along the way, so a list given twice is added
    // once. With 7 "News" selected and 7 "News", 9 "Trade" given, just 9 is appended and the
    // result is "News, Trade".
    QSet<qint32> chosen;
    for (const TSelList &list : std::as_const(selected))
        chosen.insert(list.ID);
    for (const auto &list : lists) {
        if (!list || chosen.contains(list->ID))
            continue;
        chosen.insert(list->ID);
        selected.append(TSelList{list->ID, list->Name});
    }
    QStringList names;
    names.reserve(selected.size());
    for (const TSelList &list : std::as_const(selected))
        names.append(list.Name);
    return names.join(QStringLiteral(", "));
}

// ---- Creation ----

TfrmSendMsg::TfrmSendMsg(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmSendMsg>()), m_treeModel(new QStandardItemModel(this))
{
    ui->setupUi(this);
    // The switcher finds a page by its object name, so this name must stay as it is and differ
    // from those of pages 2 and 3.
    setObjectName(QStringLiteral("frmSendMsg"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    paintBackground(this, FormColor); // the design colour until the skin is applied
    if (QPointer<QWidget> *variable = ModuleRegistry::formVariable(SendMessageModule))
        *variable = this;

    // The model is set before the selection model is used below: setModel gives the view a new
    // selection model, and a connection made to the old one would miss the changes.
    ui->tvCategories->setModel(m_treeModel);
    ui->lvCreatives->header()->setStretchLastSection(false);
    ui->lvCreatives->setColumnWidth(0, 20);
    ui->lvCreatives->setColumnWidth(1, 278);
    ui->lvCreatives->setColumnWidth(2, 18);
    for (QLabel *label : {ui->lblCreativeName, ui->lblCat, ui->lblCreated})
        label->setTextFormat(Qt::PlainText);

    m_tree = std::make_unique<CategoryTree>(ui->tvCategories, m_treeModel, CreativeCategoryIdRole);
    // The four actions are collapse node, collapse all, expand node and expand all, in this order.
    // The two for a single node work on LastTreeClick, which the right press has set before the
    // menu opens.
    m_popup = createCategoryTreeMenu(this, ui->tvCategories,
                                     {[this] { CollapseNode1Click(); }, [this] { CollapseAllNodes1Click(); },
                                      [this] { ExpandNode1Click(); }, [this] { ExpandAllNodes1Click(); }});
    // An item view receives mouse presses on its viewport, so a filter on the tree itself would
    // not see them.
    ui->tvCategories->viewport()->installEventFilter(this);
    for (QLabel *image : {ui->img1, ui->img2, ui->img3})
        image->installEventFilter(this);

    connect(ui->tvCategories, &QTreeView::expanded, this, &TfrmSendMsg::tvCategoriesExpanded);
    connect(ui->tvCategories, &QTreeView::collapsed, this, &TfrmSendMsg::tvCategoriesCollapsed);
    connect(ui->tvCategories->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { guarded([&] { tvCategoriesChange(current); }); });
    connect(ui->lvCreatives, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Only a row becoming selected counts, not one losing its selection.
        const QList<QTreeWidgetItem *> selected = ui->lvCreatives->selectedItems();
        if (!selected.isEmpty())
            guarded([&] { lvCreativesSelectItem(selected.first()); });
    });
    connect(ui->lvCreatives, &QTreeWidget::itemDoubleClicked, this, &TfrmSendMsg::lvCreativesDblClick);
    connect(ui->btnNext1, &QPushButton::clicked, this, &TfrmSendMsg::btnNext1Cick);
    connect(ui->btnHelp1, &QPushButton::clicked, this, &TfrmSendMsg::btnHelpClick);

    FormCreate();
}

TfrmSendMsg::~TfrmSendMsg()
{
    // Closed or not, the pages go with page 1.
    m_flipper.reset();
}

// Makes the other two pages and wires page 2's way back and forward. This page has to be added
// first: the resize code in eventFilter counts on index 0 being this window and starts at 1.
void TfrmSendMsg::FormCreate()
{
    LastTreeClick = QPoint(0, 0);
    // The pages live in the panel page 1 lives in: the main window's module panel.
    m_panel = parentWidget();
    m_flipper = std::make_unique<TStepFlipper>(m_panel);
    m_flipper->Add(this);
    m_page2 = new TfrmSendMsg2(nullptr);
    m_flipper->AddPage(m_page2);
    m_page3 = new TfrmSendMsg3(nullptr);
    m_flipper->AddPage(m_page3);
    // Page 2 moves back here and on to page 3 through the switcher; page 3 is looked up when it is
    // wanted, as a send replaces it.
    m_page2->showCreativePage = [this] {
        if (m_flipper)
            m_flipper->ShowPage(this);
    };
    m_page2->showDeploymentPage = [this]() -> TfrmSendMsg3 * {
        auto *page3 = qobject_cast<TfrmSendMsg3 *>(ModuleRegistry::namedForm(QStringLiteral("frmSendMsg3")));
        if (m_flipper && page3)
            m_flipper->ShowPage(page3);
        return page3;
    };
    ModuleRegistry::setNamedForm(QStringLiteral("frmSendMsg2"), m_page2);
    ModuleRegistry::setNamedForm(QStringLiteral("frmSendMsg3"), m_page3);
    // Pages 2 and 3 fill the module panel as page 1 does.
    if (m_panel)
        m_panel->installEventFilter(this);
}

TfrmSendMsg2 *TfrmSendMsg::page2() const
{
    return m_page2;
}

TfrmSendMsg3 *TfrmSendMsg::page3() const
{
    // A send replaces page 3; the registry names the one in use.
    if (auto *current =
            qobject_cast<TfrmSendMsg3 *>(ModuleRegistry::namedForm(QStringLiteral("frmSendMsg3"))))
        return current;
    return m_page3;
}

// ---- Controls ----

QTreeView *TfrmSendMsg::tvCategories() const
{
    return ui->tvCategories;
}
QTreeWidget *TfrmSendMsg::lvCreatives() const
{
    return ui->lvCreatives;
}
QLabel *TfrmSendMsg::lblCreativeName() const
{
    return ui->lblCreativeName;
}
QLabel *TfrmSendMsg::lblCreated() const
{
    return ui->lblCreated;
}
QLabel *TfrmSendMsg::lblCat() const
{
    return ui->lblCat;
}
QPlainTextEdit *TfrmSendMsg::memoDesc() const
{
    return ui->memoDesc;
}
QLabel *TfrmSendMsg::imgPreview() const
{
    return ui->imgPreview;
}
QWidget *TfrmSendMsg::pnlthumb() const
{
    return ui->pnlthumb;
}
TXPButton *TfrmSendMsg::btnNext1() const
{
    return ui->btnNext1;
}
TXPButton *TfrmSendMsg::btnPrev1() const
{
    return ui->btnPrev1;
}

// ---- Showing and closing ----

void TfrmSendMsg::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Every switch to this page runs the show handler; the window system's own shows do not.
    if (!event->spontaneous())
        guarded([this] { FormShow(); });
}

// A window can be closed more than once before it is deleted; the flag lets the saving and freeing
// in FormClose run for the first close alone.
void TfrmSendMsg::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        m_closed = true;
        FormClose();
    }
    QWidget::closeEvent(event);
}

// Runs on each switch to this page, so the tree is rebuilt and the selection restored each time.
// The order of preference is the session's current creative, then its last category, then the
// first category in the tree.
void TfrmSendMsg::FormShow()
{
    QVSession &session = Session();
    TranslateControl(this);
    SetSkin();
    // Captions and border first, so that a failing load below leaves a whole window.
    ui->pnlCreative->setFrameShape(QFrame::Box);
    ui->pnlCreative->setLineWidth(1);
    // Without the flag each further show would put one more space in front of the captions.
    if (!m_captionsPadded) {
        m_captionsPadded = true;
        for (QLabel *label : {ui->lblcname, ui->lblccat, ui->lbldesc})
            label->setText(QStringLiteral(" ") + label->text());
    }

    {
        WaitCursor cursor;
        WsGetCreativeCategoriesEx(QVCreativePermission::QVCP_DEPLOY);
        LoadCategoryTree();
    }

    if (session.CurrentCreative) {
        // Both IDs are copied into the call: selecting the category starts the worker that writes
        // CurrentCreative, so reading the ID from the session afterwards could give another
        // creative or none.
        SelectCreative(session.CurrentCreative->CategoryID, session.CurrentCreative->ID);
    } else if (session.SelectedCreativeCategoryIndex >= 0 &&
               session.SelectedCreativeCategoryIndex < session.CreativeCategories.size() &&
               session.CreativeCategories.at(session.SelectedCreativeCategoryIndex)) {
        // The index was set by an earlier selection and the categories were just fetched again, so
        // it is checked against the new array before use.
        SelectCategory(session.CreativeCategories.at(session.SelectedCreativeCategoryIndex)->ID, false);
    } else {
        m_tree->expandRecursively(m_treeModel->index(0, 0));
        // Nodes come in tree order with the root first, so index 1 is the first category; a tree
        // with just the root selects nothing.
        const QList<QModelIndex> nodes = treeNodes();
        if (nodes.size() > 1)
            SelectCategory(nodeData(nodes.at(1)), false);
    }

    restoreExpandedCategories();
}

void TfrmSendMsg::restoreExpandedCategories()
{
    QVSession &session = Session();
    if (!session.CreativeBuilderService)
        CreateCreativeBuilderService();
    const QByteArray data =
        session.CreativeBuilderService->GetUserData(session.SessionToken(), ExpandedCreativeCats, QString());
    m_tree->expandNodes(expandedCategoriesFromText(data));
}

void TfrmSendMsg::FormClose()
{
    // Saving is guarded on its own so that a failing server call does not keep the pages below
    // from being freed.
    guarded([this] {
        const QByteArray text = expandedCategoriesText(expandedNodeData());
        // Nothing expanded: the value on the server stays as it was.
        if (text.isEmpty())
            return;
        QVSession &session = Session();
        if (!session.CreativeBuilderService)
            CreateCreativeBuilderService();
        session.CreativeBuilderService->SetUserData(session.SessionToken(), ExpandedCreativeCats, QString(),
                                                    text);
    });
    // Pages 2 and 3 are closed and freed; their named forms clear themselves.
    m_flipper.reset();
}

void TfrmSendMsg::SetSkin()
{
    applyWindowSkin(this);
    if (const auto &skin = Session().SkinInfo) {
        paintBackground(ui->lbltopcolor, colorFromSkinText(skin->TopBarColor));
        paintBackground(ui->lblcname, colorFromSkinText(skin->UIColor1));
        paintBackground(ui->lbldesc, colorFromSkinText(skin->UIColor1));
        paintBackground(ui->lblccat, colorFromSkinText(skin->UIColor2));
    }
    for (QLabel *label : {ui->lblc, ui->lblmsg, ui->lblpreview, ui->Label3})
        setBold(label);
    loadSkinBanner(ui->imgLogo, ui->bannerBG);
}

bool TfrmSendMsg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->tvCategories->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        // The press is noted before it is swallowed, because the popup menu's actions later ask
        // which node lies at this point.
        tvCategoriesMouseDown(press->button(), press->position().toPoint());
        // A right press only marks the node for the popup menu: the selected category stays.
        if (press->button() == Qt::RightButton)
            return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == ui->img1 || watched == ui->img2 || watched == ui->img3) {
            img1Click();
            return true;
        }
    }
    if (watched == m_panel && event->type() == QEvent::Resize && m_flipper) {
        // Index 0 is this window, which is not resized here, and an entry whose page has gone
        // reads null. The event is not consumed, so the panel still handles its own resize.
        for (qsizetype i = 1; i < m_flipper->Pages.size(); ++i) {
            if (QWidget *page = m_flipper->Pages.at(i))
                page->resize(m_panel->size());
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Tree ----

void TfrmSendMsg::LoadCategoryTree()
{
    // Built apart from the view and handed over at once, so the view lays out a finished tree.
    m_treeModel->clear();
    // Until appendRow the root belongs to the unique_ptr; release hands it to the model. The ID -1
    // marks it as no category, which tvCategoriesChange and nextStep test for.
    auto root = std::make_unique<QStandardItem>(listsImage(ListsImageSet::Tree, 1),
                                                TranslateText(QStringLiteral("Categories")));
    root->setData(-1, CreativeCategoryIdRole);
    root->setData(1, CreativeStateImageRole);
    root->setEditable(false);
    try {
        buildCreativeCategoryTree(root.get(), Session().CreativeCategories);
    } catch (...) {
        // A bad category stops the build, but the part already built is still shown before the
        // failure goes on to the caller.
        m_treeModel->appendRow(root.release());
        throw;
    }
    m_treeModel->appendRow(root.release());
}

QList<QModelIndex> TfrmSendMsg::treeNodes() const
{
    return m_tree->nodes();
}

QModelIndex TfrmSendMsg::findNode(qint32 categoryId) const
{
    return m_tree->findNode(categoryId);
}

qint32 TfrmSendMsg::nodeData(const QModelIndex &node)
{
    return CategoryTree::nodeData(node, CreativeCategoryIdRole);
}

QStandardItem *TfrmSendMsg::nodeItem(const QModelIndex &node) const
{
    return m_tree->nodeItem(node);
}

QList<qint32> TfrmSendMsg::expandedNodeData() const
{
    return m_tree->expandedNodeData();
}

// Lists the creatives of the node that became current. The root and an empty category both end
// with an empty list, and then the session has no current creative either, so nextStep refuses to
// go on.
void TfrmSendMsg::tvCategoriesChange(const QModelIndex &node)
{
    if (!node.isValid())
        return;
    QVSession &session = Session();
    {
        WaitCursor cursor;
        const qint32 id = nodeData(node);
        if (id != -1) {
            TPacifier busy(frmMain, true, QStringLiteral("Requesting Data..."), true);
            qsizetype index = -1;
            // The session keeps the category as a position in CreativeCategories, so the node's ID
            // is turned into one here.
            for (qsizetype i = 0; i < session.CreativeCategories.size(); ++i) {
                if (session.CreativeCategories.at(i) && session.CreativeCategories.at(i)->ID == id) {
                    index = i;
                    break;
                }
            }
            if (index < 0)
                fail(QStringLiteral("Invalid category ID: %1").arg(id));
            session.SelectedCreativeCategoryIndex = qint32(index);
            // The worker writes CategoryCreatives and CurrentCreative; nothing here reads them until it
            // has ended.
            RunInThread({}, &busy, [] { WsGetCategoryCreatives(QVCreativePermission::QVCP_DEPLOY); });
            fillCreativeList();
        } else {
            ui->lvCreatives->clear();
        }
    }
    if (ui->lvCreatives->topLevelItemCount() == 0)
        session.CurrentCreative.reset();
}

void TfrmSendMsg::fillCreativeList()
{
    QList<QTreeWidgetItem *> rows;
    const QIcon image = listsImage(ListsImageSet::Lists, 2);
    for (const auto &creative : std::as_const(Session().CategoryCreatives)) {
        if (!creative)
            continue;
        auto *row = new QTreeWidgetItem;
        row->setIcon(0, image);
        row->setText(1, creative->Name);
        row->setToolTip(1, creative->Name);
        row->setData(0, CreativeIdRole, creative->ID);
        rows.append(row);
    }
    // The rows go in at once: the list lays out and paints once.
    const QSignalBlocker quiet(ui->lvCreatives);
    ui->lvCreatives->clear();
    ui->lvCreatives->addTopLevelItems(rows);
}

QList<qint32> TfrmSendMsg::creativeRowIds() const
{
    QList<qint32> ids;
    for (int i = 0; i < ui->lvCreatives->topLevelItemCount(); ++i)
        ids.append(ui->lvCreatives->topLevelItem(i)->data(0, CreativeIdRole).toInt());
    return ids;
}

// Makes the row's creative the session's current one and shows its details. The row holds just an
// ID; the object is looked up in CategoryCreatives, which tvCategoriesChange had filled before the
// rows were made.
void TfrmSendMsg::lvCreativesSelectItem(QTreeWidgetItem *item)
{
    if (!item)
        return;
    WaitCursor cursor;
    // Loading the thumbnail waits for the server; a selection meanwhile must not start another.
    const QSignalBlocker detached(ui->lvCreatives);
    QVSession &session = Session();
    const qint32 id = item->data(0, CreativeIdRole).toInt();
    for (const auto &creative : std::as_const(session.CategoryCreatives)) {
        if (creative && creative->ID == id) {
            session.CurrentCreative = creative;
            break;
        }
    }
    const auto creative = session.CurrentCreative;
    if (!creative)
        return;
    ui->lblCreativeName->setText(creative->Name);
    ui->lblCreated->setText(shortDate(creative->Created));
    const qint32 index = session.SelectedCreativeCategoryIndex;
    if (index >= 0 && index < session.CreativeCategories.size() && session.CreativeCategories.at(index))
        ui->lblCat->setText(session.CreativeCategories.at(index)->Name);
    // Bare line feeds and CR LF pairs both make lines.
    QString description = creative->Description;
    description.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ui->memoDesc->setPlainText(description);

    // The picture's address is put together from the ID and the file name: creative 42 with
    // thumbnail a.jpg gives images/42/a.jpg after ContentURL. No slash is added before images, so
    // ContentURL has to end with one.
    if (frmMain)
        frmMain->LoadThumbnail(session.CurrentClient.ContentURL + QStringLiteral("images/") +
                                   QString::number(creative->ID) + QLatin1Char('/') + creative->Thumbnail,
                               ui->imgPreview);
}

void TfrmSendMsg::fitThumbnailPanel(int height)
{
    ui->pnlthumb->setFixedHeight(height);
}

void TfrmSendMsg::tvCategoriesExpanded(const QModelIndex &node)
{
    setNodeStateImage(nodeItem(node), 2, CreativeStateImageRole);
}

void TfrmSendMsg::tvCategoriesCollapsed(const QModelIndex &node)
{
    setNodeStateImage(nodeItem(node), 1, CreativeStateImageRole);
}

void TfrmSendMsg::tvCategoriesMouseDown(Qt::MouseButton button, const QPoint &position)
{
    if (button == Qt::RightButton)
        LastTreeClick = position;
}

void TfrmSendMsg::CollapseNode1Click()
{
    m_tree->collapseNodeAt(LastTreeClick);
}

void TfrmSendMsg::CollapseAllNodes1Click()
{
    m_tree->collapseAllNodes();
}

void TfrmSendMsg::ExpandNode1Click()
{
    m_tree->expandNodeAt(LastTreeClick);
}

void TfrmSendMsg::ExpandAllNodes1Click()
{
    m_tree->expandAllNodes();
}

void TfrmSendMsg::SelectCategory(qint32 categoryId, bool refresh)
{
    // A new current node raises the change, which lists the category's creatives.
    if (!m_tree->selectNode(categoryId))
        return;
    // Asks for the list again even when the node was current already, in which case no change is
    // raised.
    if (refresh)
        tvCategoriesChange(ui->tvCategories->currentIndex());
}

// Counts on SelectCategory having filled the list by the time it returns, which holds because the
// change handler waits for its worker. A creative that is not in the list leaves the rows
// unselected.
void TfrmSendMsg::SelectCreative(qint32 categoryId, qint32 creativeId)
{
    SelectCategory(categoryId, false);
    for (int i = 0; i < ui->lvCreatives->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = ui->lvCreatives->topLevelItem(i);
        if (row->data(0, CreativeIdRole).toInt() != creativeId)
            continue;
        ui->lvCreatives->setCurrentItem(row);
        row->setSelected(true);
        ui->lvCreatives->scrollToItem(row, QAbstractItemView::EnsureVisible);
        return;
    }
}

QStringList TfrmSendMsg::ParseDelimitedString(const QString &text, const QString &delimiter)
{
    return ::ParseDelimitedString(text, delimiter);
}

// ---- Next Step ----

void TfrmSendMsg::btnNext1Cick()
{
    guarded([this] { nextStep(); });
}

void TfrmSendMsg::lvCreativesDblClick()
{
    if (!ui->lvCreatives->selectedItems().isEmpty())
        btnNext1Cick();
}

// Checks the choice, then fetches the variables before page 2 is shown: its FormShow builds its
// rows from them on the first show, so they must be in the session by then.
void TfrmSendMsg::nextStep()
{
    QVSession &session = Session();
    const QModelIndex node = ui->tvCategories->currentIndex();
    if (!node.isValid() || nodeData(node) == -1 || ui->lvCreatives->selectedItems().isEmpty() ||
        !session.CurrentCreative) {
        notice("QVMessage4", QStringLiteral("Select a Creative"));
        return;
    }
    WsGetCreativeVariables();
    if (session.CreativeVariables.isEmpty()) {
        notice("QVMessage1", QStringLiteral("The selected creative does not have any variables setup. Please "
                                            "correct this in creative builder."));
        return;
    }

    session.CurrentCreativeID = session.CurrentCreative->ID;
    TfrmSendMsg2 *page = m_page2;
    if (page)
        page->setCreativeName(ui->lblCreativeName->text());
    // Showing the page runs its FormShow, so the page has its own rows by the time the lines below
    // replace them.
    if (m_flipper && page)
        m_flipper->ShowPage(page);

    ArrayOfQVSAMList lists;
    WsSAMGetAllLists(lists);
    WaitCursor cursor;
    if (lists.isEmpty() || !page)
        return;
    const QString text = addDefaultLists(session.SelectedLists, lists);
    // The names go into the box first, because SaveMessageSetup reads the box; the rebuild then
    // loads the stored setup and writes the box again. Saving must also come before the rows are
    // cleared, or their values would be gone.
    page->setListsText(text);
    page->SaveMessageSetup(QString());
    page->ClearVariablePanels();
    page->BuildVariablePanels();
}

// ---- Help ----

void TfrmSendMsg::btnHelpClick()
{
    showHelp("QVMessage2", QStringLiteral("Send a Message"));
}

void TfrmSendMsg::img1Click()
{
    showHelp("QVMessage4", QStringLiteral("Select a Creative"));
}

void TfrmSendMsg::img2Click()
{
    showHelp("QVMessage3", QStringLiteral("Message Setup"));
}
