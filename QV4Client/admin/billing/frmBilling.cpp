/*
 * Lets the user choose client sets and clients in a tree and produces their billing page for a
 * date range. The first show fills in the previous month and loads the tree; every node is paired
 * with its record in m_records, which the report step reads back. BillingClientTree first applies
 * a click to the selection and then signals, and TfrmBilling answers by pulling a set's clients in
 * or letting them go. Those corrections run with the tree's own signal muted, so they do not set
 * off the rules again. The report step asks the server for deployments, writes the file and shows
 * it modally.
 */
#include "admin/billing/frmBilling.h"

#include "admin/billing/frmBillingReport.h"

#include "reports/viewer/frmReport.h"

#include "server/QVUtils.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "ui_frmBilling.h"

#include <QCollator>
#include <QMouseEvent>
#include <QTreeWidgetItemIterator>

#include <algorithm>

using namespace QVWebServices;

namespace {

TfrmBilling::TodaySource &todaySource()
{
    // Being local to the function, the source is constructed on first use, so it can be set before
    // any window exists.
    static TfrmBilling::TodaySource source;
    return source;
}

QDate today()
{
    return todaySource() ? todaySource()() : QDate::currentDate();
}

QString T(const char *text, const char *key)
{
    return TranslatePhrase("frmBilling", key, QString::fromUtf8(text));
}

// The tree keeps its nodes in the order of their texts, as the old sorted tree did (letter case aside);
// nodes of equal text keep the order the server gave.
template <class Item> void sortByName(QList<Item> &items)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(items.begin(), items.end(),
                     [&](const Item &a, const Item &b) { return collator.compare(a.first, b.first) < 0; });
}

} // namespace

// ---- BillingClientTree ----

BillingClientTree::BillingClientTree(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Nodes stay in the order they are added; LoadClients sorts them beforehand. Sorting by the
    // widget would move them afterwards.
    setSortingEnabled(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setDragEnabled(false);
    setUniformRowHeights(true);
    // The selection keeps its colours when the focus goes elsewhere (to the date pickers, say).
    QPalette colours = palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
    setPalette(colours);

    // The keyboard moves the focused node after selecting; a node the focus merely passes over
    // (Ctrl with the arrows) is not chosen.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *current) {
        // m_quiet is set while code moves the focus. Without it a mouse click would be reported
        // twice, here and at the end of clickNode, and setSelectedNodes would start the rules that
        // called it.
        if (!m_quiet && current && current->isSelected())
            Q_EMIT nodeChanged(current);
    });
}

QList<QTreeWidgetItem *> BillingClientTree::nodesInTreeOrder() const
{
    QList<QTreeWidgetItem *> nodes;
    // The iterator accepts only a non-const tree, hence the cast; the nodes are just read. It
    // visits a parent before its children, which the billing page relies on.
    for (QTreeWidgetItemIterator it(const_cast<BillingClientTree *>(this)); *it; ++it)
        nodes.append(*it);
    return nodes;
}

void BillingClientTree::setSelectedNodes(const QList<QTreeWidgetItem *> &nodes)
{
    // The nodes are gathered first so that the selection changes in one step instead of node by
    // node.
    QItemSelection selection;
    for (QTreeWidgetItem *node : nodes) {
        const QModelIndex index = indexFromItem(node);
        selection.select(index, index);
    }
    m_quiet = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the focus without touching the selection just made. An empty list clears the
    // selection and leaves the focus where it is.
    if (!nodes.isEmpty())
        selectionModel()->setCurrentIndex(indexFromItem(nodes.first()), QItemSelectionModel::NoUpdate);
    m_quiet = false;
}

void BillingClientTree::deselectNodes(const QList<QTreeWidgetItem *> &nodes)
{
    // The focus does not move here, so currentItemChanged stays silent without m_quiet.
    QItemSelection selection;
    for (QTreeWidgetItem *node : nodes) {
        const QModelIndex index = indexFromItem(node);
        selection.select(index, index);
    }
    selectionModel()->select(selection, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void BillingClientTree::makeCurrent(QTreeWidgetItem *node)
{
    m_quiet = true;
    selectionModel()->setCurrentIndex(indexFromItem(node), QItemSelectionModel::NoUpdate);
    m_quiet = false;
}

void BillingClientTree::clickNode(QTreeWidgetItem *node, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const QModelIndex index = indexFromItem(node);
    QItemSelectionModel *model = selectionModel();
    // Shift without a valid anchor acts as a click without Shift; that is the case before the
    // first click and after the tree is cleared, which invalidates the persistent index.
    if (shift && m_anchor.isValid()) {
        const QList<QTreeWidgetItem *> nodes = nodesInTreeOrder();
        qsizetype first = nodes.indexOf(itemFromIndex(m_anchor));
        qsizetype last = nodes.indexOf(node);
        // The anchor may lie below the clicked node: with the anchor at position 4 and a click at
        // 1, the swap makes the range 1 to 4.
        if (first > last)
            std::swap(first, last);
        QItemSelection range;
        for (qsizetype i = first; i <= last; ++i) {
            const QModelIndex at = indexFromItem(nodes[i]);
            range.select(at, at);
        }
        // Ctrl with Shift adds the range to the selection; Shift alone replaces it. The anchor
        // stays put, so further Shift clicks measure from the same node.
        model->select(range, (ctrl ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
                                 QItemSelectionModel::Rows);
    } else {
        model->select(index, (ctrl ? QItemSelectionModel::Toggle : QItemSelectionModel::ClearAndSelect) |
                                 QItemSelectionModel::Rows);
        m_anchor = index;
    }
    makeCurrent(node);
    // A Ctrl click that has just deselected the node sends no nodeChanged; the window learns of it
    // through mouseDown alone.
    if (node->isSelected())
        Q_EMIT nodeChanged(node);
}

void BillingClientTree::mousePressEvent(QMouseEvent *event)
{
    if (focusPolicy() & Qt::ClickFocus)
        setFocus(Qt::MouseFocusReason);
    QTreeWidgetItem *node = itemAt(event->position().toPoint());
    // Only the left button chooses; every button reaches the window's own rule.
    if (node && event->button() == Qt::LeftButton)
        clickNode(node, event->modifiers());
    event->accept();
    // Sent last, because tvClientsMouseDown reads isSelected to tell whether the click chose the
    // node or let it go.
    Q_EMIT mouseDown(event->button(), event->modifiers(), node);
}

void BillingClientTree::mouseMoveEvent(QMouseEvent *event)
{
    // No selecting by dragging; hovering still works.
    if (event->buttons() == Qt::NoButton)
        QTreeWidget::mouseMoveEvent(event);
    else
        event->accept();
}

void BillingClientTree::mouseReleaseEvent(QMouseEvent *event)
{
    // The press has done the choosing; Qt's view would choose again on release.
    event->accept();
}

void BillingClientTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt delivers the second press of a quick pair here and not to mousePressEvent, so a Ctrl
    // double click toggles the node once instead of twice.
    event->accept();
}

// ---- TfrmBilling ----

TfrmBilling::TfrmBilling(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmBilling>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Widget);

    BillingClientTree *tree = ui->tvClients;
    connect(tree, &BillingClientTree::nodeChanged, this,
            [this](QTreeWidgetItem *node) { guarded([&] { tvClientsChange(node); }); });
    connect(tree, &BillingClientTree::mouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QTreeWidgetItem *node) {
                guarded([&] { tvClientsMouseDown(button, modifiers, node); });
            });
    // itemCollapsed arrives when the node is already closed, so refusing the collapse means
    // opening it again.
    connect(tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *node) {
        bool allow = true;
        tvClientsCollapsing(node, allow);
        if (!allow)
            ui->tvClients->expandItem(node);
    });
    connect(ui->btnCreateReport, &QPushButton::clicked, this,
            [this] { guarded([this] { btnCreateReportClick(); }); });

    guarded([this] { FormCreate(); });
}

// Defined here because unique_ptr needs the complete Ui::TfrmBilling to delete it, and the header
// only declares that class.
TfrmBilling::~TfrmBilling() = default;

void TfrmBilling::setTodaySource(TodaySource source)
{
    todaySource() = std::move(source);
}

QDate TfrmBilling::previousMonthStart(const QDate &today)
{
    // addMonths shortens the day where needed and crosses years: 31 March 2024 gives 29 February
    // and so 1 February 2024; 15 January 2024 gives 1 December 2023.
    const QDate monthBefore = today.addMonths(-1);
    return QDate(monthBefore.year(), monthBefore.month(), 1);
}

QDate TfrmBilling::previousMonthEnd(const QDate &today)
{
    // Taking the length from the start date covers leap years: for 31 March 2024 the result is 29
    // February 2024.
    const QDate start = previousMonthStart(today);
    return QDate(start.year(), start.month(), start.daysInMonth());
}

void TfrmBilling::FormCreate()
{
    // The name is appended directly, so tempFolder has to end in a separator. The report window's
    // page is set up with that same folder, so the file must stay in it.
    ReportFileName = TfrmReport::tempFolder() + QStringLiteral("BillingReport.htm");
    ClientManagerProxy = GetQVClientManagerSoap(Session().WebServiceBasePath, nullptr);
}

void TfrmBilling::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window can be shown many times; only the first show loads, so hiding and showing again
    // keeps the chosen nodes and dates. The flag is set before FormShow, so a failed load is not
    // repeated by the next show.
    if (!m_shown) {
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

void TfrmBilling::FormShow()
{
    TranslateControl(this);
    SetSkin();
    // The date is read once, so both ends of the range come from the same day even if midnight
    // passes in between.
    const QDate now = today();
    ui->dFrom->SetDateTime(QDateTime(previousMonthStart(now), QTime(0, 0)));
    ui->dTo->SetDateTime(QDateTime(previousMonthEnd(now), QTime(0, 0)));
    LoadClients(Session().SessionToken());
}

void TfrmBilling::SetSkin()
{
    applyWindowSkin(this);
    if (const auto &skin = Session().SkinInfo)
        paintBackground(ui->lbltopcolor, colorFromSkinText(skin->TopBarColor));
    setBold(ui->lblc);
    setBold(ui->lbld);
    loadSkinBanner(ui->imgLogo, ui->bannerBG);
    loadSkinPicture(ui->img1, QStringLiteral("title1.gif"));
    loadSkinPicture(ui->img2, QStringLiteral("title2.gif"));
}

QTreeWidgetItem *TfrmBilling::addNode(QTreeWidgetItem *parent, const QString &text, BillingRecord record)
{
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(ui->tvClients);
    node->setText(0, text);
    node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    m_records.insert(node, std::move(record));
    return node;
}

void TfrmBilling::addClientNodes(QTreeWidgetItem *parent, const QVClientSet &set)
{
    QList<std::pair<QString, std::shared_ptr<QVClient>>> clients;
    for (const auto &client : set.Clients) {
        if (client)
            clients.append({client->Name, client});
    }
    sortByName(clients);
    for (const auto &[name, client] : std::as_const(clients))
        addNode(parent, name, {nullptr, client});
}

void TfrmBilling::LoadClients(const QString &token)
{
    SetStatus(2, QString());
    Token = token;
    // The server is asked before the tree is emptied, so if the call throws, the old nodes and
    // their records are still in place. The token is kept for the later report request.
    ClientSets = ClientManagerProxy->GetClientSets(Token);

    BillingClientTree *tree = ui->tvClients;
    {
        // Clearing moves the focus, and the block keeps the selection rules from running on nodes
        // that are being deleted.
        const QSignalBlocker quiet(tree);
        tree->clear();
    }
    // The keys are node pointers, which are dead once the tree is cleared; a new node could even
    // be given an old address.
    m_records.clear();

    // The top level mixes the sets' names and the clients of set 1, which has no node of its own.
    using Entry = std::pair<QString, BillingRecord>;
    QList<Entry> top;
    for (const auto &set : std::as_const(ClientSets)) {
        if (!set)
            continue;
        // With set 1 holding Alpha and gamma and another set named Beta, the top level reads
        // Alpha, Beta, gamma, and only Beta can have children.
        if (set->ID == 1) {
            for (const auto &client : set->Clients) {
                if (client)
                    top.append({client->Name, {nullptr, client}});
            }
        } else {
            top.append({set->Name, {set, nullptr}});
        }
    }
    sortByName(top);
    for (const auto &[name, record] : std::as_const(top)) {
        QTreeWidgetItem *node = addNode(nullptr, name, record);
        if (record.set)
            addClientNodes(node, *record.set);
    }
    tree->expandAll();
    // Choosing the first node is a change like any other: a set brings its clients.
    if (QTreeWidgetItem *first = tree->topLevelItem(0))
        tvClientsChange(first);
}

void TfrmBilling::SelectWithChildren(QTreeWidgetItem *node)
{
    if (!node)
        return;
    // The node goes first because setSelectedNodes gives the focus to the first entry. The loop
    // leaves it out, so it is not listed twice.
    QList<QTreeWidgetItem *> nodes{node};
    for (QTreeWidgetItem *other : ui->tvClients->nodesInTreeOrder()) {
        if ((other->isSelected() && other != node) || other->parent() == node)
            nodes.append(other);
    }
    ui->tvClients->setSelectedNodes(nodes);
}

void TfrmBilling::tvClientsChange(QTreeWidgetItem *node)
{
    SelectWithChildren(node);
}

void TfrmBilling::tvClientsCollapsing(QTreeWidgetItem *, bool &allowCollapse)
{
    allowCollapse = false;
}

void TfrmBilling::tvClientsMouseDown(Qt::MouseButton, Qt::KeyboardModifiers modifiers, QTreeWidgetItem *node)
{
    // Without Ctrl there is nothing left to do: a click that selected a node has already gone
    // through nodeChanged.
    if (!modifiers.testFlag(Qt::ControlModifier) || !node)
        return;
    // The click has already toggled the node: a set chosen brings its clients along, a set let go
    // takes them with it.
    if (node->isSelected()) {
        SelectWithChildren(node);
        return;
    }
    QList<QTreeWidgetItem *> children;
    for (int i = 0; i < node->childCount(); ++i)
        children.append(node->child(i));
    if (!children.isEmpty())
        ui->tvClients->deselectNodes(children);
}

void TfrmBilling::askForClient()
{
    ShowMessage(T("Please select at least one client.", "frmstring1"));
    ui->tvClients->setFocus();
}

void TfrmBilling::btnCreateReportClick()
{
    QList<BillingRecord> selection;
    ArrayOfInt clientIds;
    for (QTreeWidgetItem *node : ui->tvClients->nodesInTreeOrder()) {
        if (!node->isSelected())
            continue;
        // Sets and clients both go into the selection, as the page needs the sets for headings and
        // totals, while the server is sent only the IDs of nodes without children. Set 7 chosen
        // with clients 11 and 12 gives three records but the IDs 11 and 12.
        const BillingRecord record = m_records.value(node);
        selection.append(record);
        // A set without clients is billed by its own ID.
        if (node->childCount() == 0)
            clientIds.append(record.client ? record.client->ID : record.set->ID);
    }
    // This also catches a chosen set whose clients were all deselected: it has child nodes, so it
    // adds no ID.
    if (clientIds.isEmpty()) {
        askForClient();
        return;
    }

    // The range goes out as it stands; the server decides what a reversed one means.
    const QDate from = ui->dFrom->Date();
    const QDate to = ui->dTo->Date();
    const ArrayOfQVClientDeployments result = ClientManagerProxy->GetClientDeployments(
        Token, clientIds, from.year(), from.month(), from.day(), to.year(), to.month(), to.day());
    // The file must be complete before the report window loads it; if writing throws, that window
    // is not opened.
    WriteBillingReport(selection, result, ui->dFrom->DateTime(), ui->dTo->DateTime(), ReportFileName);

    // Released once closed, whatever happens while it is up.
    const std::unique_ptr<TfrmBillingReport> report(frmBillingReport ? frmBillingReport.data()
                                                                     : new TfrmBillingReport(this));
    // The global is a QPointer, so it turns null by itself when the report is deleted at the end
    // of this function.
    frmBillingReport = report.get();
    // Loading has to start first, because ShowModal returns only after the window is closed.
    report->Navigate(ReportFileName);
    report->ShowModal();
}
