/*
 * Lets the user put together a totals report from creatives, up to four groupings, columns and a
 * date range, then runs it, exports it or saves it as a setup with a schedule. The controls,
 * m_columns and the m_group arrays hold the choices, while the session carries the selected
 * creative IDs, the criteria and the result between the steps. CollectSelectedCreatives has to
 * copy the tree's check marks to the session before anything reads ReportCreativeIDs.
 * BuildSummaryCriteria then turns the choices into criteria for running or saving, and LoadSetup
 * goes the other way, from saved criteria back to the controls.
 */
#include "reports/quicktotals/frmQuickTotals.h"

#include "reports/quicktotals/DialogParts.h"
#include "reports/quicktotals/QuickTotalsPage.h"
#include "reports/quicktotals/frmLoadQTReport.h"
#include "reports/quicktotals/frmQTDatePicker.h"
#include "reports/quicktotals/frmQTScheduler.h"
#include "reports/quicktotals/frmQTSelectColumns.h"
#include "reports/quicktotals/frmSelField.h"
#include "reports/quicktotals/frmSelVar.h"
#include "reports/quicktotals/frmTopDomains.h"

#include "server/QVUtils.h"
#include "server/TextHelpers.h"
#include "server/WsCall.h"
#include "server/WsReporting.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ControlHelpers.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/frmNewCreativeCat.h"
#include "foundation/frmShowQVMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>
#include <QShowEvent>
#include <QStyle>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace QVWebServices;

namespace {

// A creative node carries its creative's ID, a "Select All" node 0; categories have state 1, the
// others 2 (unchecked) or 3 (checked).
constexpr int IdRole = Qt::UserRole;
constexpr int StateRole = Qt::UserRole + 1;

// The hook is a local static, so it is constructed on first use and can be set before a form
// exists. It stays empty until setQuickTotalsViewer is called.
QuickTotalsViewer &viewerHook()
{
    static QuickTotalsViewer viewer;
    return viewer;
}

QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmQuickTotals", key, QString::fromLatin1(text));
}

bool isChecked(const QTreeWidgetItem *item)
{
    return item->data(0, StateRole).toInt() == 3;
}

void setNodeChecked(QTreeWidgetItem *item, bool checked)
{
    item->setData(0, StateRole, checked ? 3 : 2);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

bool isCategory(const QTreeWidgetItem *item)
{
    return item->data(0, StateRole).toInt() == 1;
}

// The column list: a drop on another row moves the entry there; the form keeps the order.
class ColumnListBox : public QListWidget
{
public:
    using QListWidget::QListWidget;
    // Gets the dragged row and the row it was dropped on; an empty function turns drops into
    // no-ops.
    std::function<void(int, int)> onMove;

protected:
    // The base class is not called and the action is set to IgnoreAction, because Qt would
    // otherwise move or delete the row itself and the list would no longer match m_columns. The
    // form moves its own entry and refills the list instead. A drop below the last row has no
    // valid target and changes nothing.
    void dropEvent(QDropEvent *event) override
    {
        const int from = currentRow();
        const QModelIndex target = indexAt(event->position().toPoint());
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        if (onMove && target.isValid())
            onMove(from, target.row());
    }
};

} // namespace

void setQuickTotalsViewer(QuickTotalsViewer viewer)
{
    viewerHook() = std::move(viewer);
}

// The controls have to exist before the dates are set at the end. The session's lists are shared
// with the column dialog, so leftovers of an earlier form are emptied here.
TfrmQuickTotals::TfrmQuickTotals(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmQuickTotals"));
    buildControls();
    // FormCreate: the form starts with no selection of its own.
    QVSession &s = Session();
    s.ReportCreatives.clear();
    s.ReportCreativeIDs.clear();
    s.ReportCreativeEvents.clear();
    s.QTSelectedActions.clear();
    s.SummaryColumns.clear();
    s.QTSelectedColumnIDs.clear();
    m_dFrom->setDate(QDate::currentDate());
    m_dTo->setDate(QDate::currentDate());
}

TfrmQuickTotals::~TfrmQuickTotals() = default;

void TfrmQuickTotals::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    auto *banner = new QHBoxLayout;
    m_imgLogo = plainLabel(this, "imgLogo", QString());
    m_bannerBG = plainLabel(this, "bannerBG", QString());
    banner->addWidget(m_imgLogo);
    banner->addWidget(m_bannerBG, 1);
    layout->addLayout(banner);

    auto *body = new QHBoxLayout;
    layout->addLayout(body, 1);

    auto *left = new QVBoxLayout;
    left->addWidget(plainLabel(this, "lblCreatives", QStringLiteral("Select Creative(s)")));
    m_tvCreatives = namedChild<QTreeWidget>(this, "tvCreatives");
    m_tvCreatives->setHeaderHidden(true);
    m_tvCreatives->setEditTriggers(QAbstractItemView::NoEditTriggers);
    setControlTag(m_tvCreatives, NoTranslateTag);
    left->addWidget(m_tvCreatives, 1);
    auto *panel2 = namedChild<QGroupBox>(this, "Panel2");
    auto *panel2Layout = new QHBoxLayout(panel2);
    m_cbSelAllCreatives = namedChild<QCheckBox>(panel2, "cbSelAllCreatives");
    m_cbSelAllCreatives->setText(QStringLiteral("Select All"));
    panel2Layout->addWidget(m_cbSelAllCreatives);
    left->addWidget(panel2);
    body->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    right->addWidget(plainLabel(this, "lblGroupBy", QStringLiteral("Set Group By")));
    auto *groups = new QGridLayout;
    const char *const boxNames[] = {"cbGroupBy1", "cbGroupBy2", "cbGroupby3", "cbGroupBy4"};
    const char *const labels[] = {"1st Group By:", "2nd Group By:", "3rd Group By:", "4th Group By:"};
    for (int k = 0; k < 4; ++k) {
        groups->addWidget(plainLabel(this, "lblGroup", QString::fromLatin1(labels[k])), k, 0);
        m_groupBoxes[k] = namedChild<QComboBox>(this, boxNames[k]);
        m_groupBoxes[k]->setEditable(false);
        ignoreUnfocusedWheel(m_groupBoxes[k]);
        setControlTag(m_groupBoxes[k], NoTranslateTag);
        groups->addWidget(m_groupBoxes[k], k, 1);
        // activated is sent for a choice by the user and not for setCurrentIndex, so FormShow and
        // LoadSetup can set the boxes without opening a picker. It is also sent when the same item
        // is chosen again, which lets the user pick another field or variable.
        connect(m_groupBoxes[k], &QComboBox::activated, this,
                [this, k] { guarded([this, k] { cbGroupBy1Change(k); }); });
    }
    right->addLayout(groups);

    right->addWidget(plainLabel(this, "lblColumns", QStringLiteral("Add Column(s)")));
    auto *columns = new QHBoxLayout;
    auto *list = new ColumnListBox(this);
    list->setObjectName(QStringLiteral("lbColumns"));
    // InternalMove lets Qt handle the dragging, while ColumnListBox::dropEvent replaces what Qt
    // would do at the drop.
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setTextElideMode(Qt::ElideRight);
    list->onMove = [this](int from, int to) { lbColumnsDragDrop(from, to); };
    setControlTag(list, NoTranslateTag);
    m_lbColumns = list;
    columns->addWidget(m_lbColumns, 1);
    auto *columnButtons = new QVBoxLayout;
    TXPButton *add = namedButton(this, "btnAddCreative", QStringLiteral("+"), QStringLiteral("Add Column"));
    TXPButton *remove =
        namedButton(this, "SpeedButton1", QStringLiteral("-"), QStringLiteral("Remove Selected Column"));
    TXPButton *clear =
        namedButton(this, "SpeedButton2", QStringLiteral("Clear"), QStringLiteral("Clear Columns"));
    columnButtons->addWidget(add);
    columnButtons->addWidget(remove);
    columnButtons->addWidget(clear);
    columnButtons->addStretch();
    columns->addLayout(columnButtons);
    right->addLayout(columns, 1);

    right->addWidget(plainLabel(this, "lblDates", QStringLiteral("Set Date Criteria")));
    auto *dates = new QHBoxLayout;
    m_lbDateCriteria = plainLabel(this, "lbDateCriteria", QString());
    dates->addWidget(m_lbDateCriteria, 1);
    TXPButton *changeDates = namedButton(this, "XPButton4", QStringLiteral("Change"));
    dates->addWidget(changeDates);
    right->addLayout(dates);
    // The range itself lives in hidden controls, as the drill-down reads them.
    auto *panel3 = namedChild<QWidget>(this, "Panel3");
    auto *panel3Layout = new QHBoxLayout(panel3);
    m_rbWeekToDate = namedChild<QRadioButton>(panel3, "rbWeekToDate");
    m_rbMonthToDate = namedChild<QRadioButton>(panel3, "rbMonthToDate");
    m_rbYearToDate = namedChild<QRadioButton>(panel3, "rbYearToDate");
    m_rbUserDefined = namedChild<QRadioButton>(panel3, "rbUserDefined");
    m_dFrom = namedChild<QDateEdit>(panel3, "dFrom");
    m_dTo = namedChild<QDateEdit>(panel3, "dTo");
    // Sharing one parent makes the four radio buttons exclusive, so checking one from code
    // unchecks the others; the date handlers rely on this.
    for (QWidget *w : std::initializer_list<QWidget *>{m_rbWeekToDate, m_rbMonthToDate, m_rbYearToDate,
                                                       m_rbUserDefined, m_dFrom, m_dTo})
        panel3Layout->addWidget(w);
    // Agrees with the "Month to Date" text that FormShow puts in the label.
    m_rbMonthToDate->setChecked(true);
    panel3->hide();
    right->addWidget(panel3);

    right->addWidget(plainLabel(this, "lblSchedule", QStringLiteral("Schedule Report")));
    auto *schedule = new QHBoxLayout;
    m_lbScheduleFrequency = plainLabel(this, "lbScheduleFrequency", QString());
    schedule->addWidget(m_lbScheduleFrequency, 1);
    TXPButton *changeSchedule = namedButton(this, "XPButton3", QStringLiteral("Change"));
    schedule->addWidget(changeSchedule);
    right->addLayout(schedule);

    auto *actions = new QHBoxLayout;
    TXPButton *save = namedButton(this, "btnSaveSetup", QStringLiteral("Save Setup"));
    TXPButton *load = namedButton(this, "btnLoadSetup", QStringLiteral("Load Setup"));
    TXPButton *run = namedButton(this, "btndone", QStringLiteral("Execute"), QStringLiteral("Create Report"));
    actions->addWidget(save);
    actions->addWidget(load);
    actions->addStretch();
    actions->addWidget(run);
    right->addLayout(actions);
    body->addLayout(right, 1);

    // Binds a button to a member function and runs it inside guarded, so a handler wired this way
    // needs no connection code of its own.
    auto wire = [this](TXPButton *b, void (TfrmQuickTotals::*handler)()) {
        connect(b, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    wire(run, &TfrmQuickTotals::btndoneClick);
    wire(add, &TfrmQuickTotals::btnAddCreativeClick);
    wire(remove, &TfrmQuickTotals::SpeedButton1Clck);
    wire(clear, &TfrmQuickTotals::SpeedButton2Click);
    wire(changeDates, &TfrmQuickTotals::XPButton4Click);
    wire(changeSchedule, &TfrmQuickTotals::XPButton3Click);
    wire(save, &TfrmQuickTotals::btnSaveSetupClick);
    wire(load, &TfrmQuickTotals::btnLoadSetupClick);
    // toggled is sent for changes made by code as well. FillCreativeTree and LoadSetup use that to
    // check the whole tree, and tvCreativesMouseDown has to suppress it with m_selectAllBusy.
    connect(m_cbSelAllCreatives, &QCheckBox::toggled, this,
            [this] { guarded([this] { cbSelAllCreativesClick(); }); });
    connect(m_tvCreatives, &QTreeWidget::itemPressed, this,
            [this](QTreeWidgetItem *item) { guarded([this, item] { tvCreativesMouseDown(item); }); });
}

// Finds a button by the object name given in buildControls; an unknown name gives null.
TXPButton *TfrmQuickTotals::button(const char *name) const
{
    return findChild<TXPButton *>(QString::fromLatin1(name));
}

// Runs FormShow once, on the first show that comes from the application. Spontaneous events come
// from the window system, for example when a minimised window is restored. m_shown is set before
// the call because FormShow processes events and could otherwise be entered a second time.
void TfrmQuickTotals::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

void TfrmQuickTotals::FormShow()
{
    DrillDownAllowed = HasDrillDownPermission(Session().SessionToken());
    TranslateControl(this);
    const QStringList items = groupByItemTexts();
    for (int k = 0; k < 4; ++k) {
        m_groupBoxes[k]->clear();
        m_groupBoxes[k]->addItems(items);
        // The first box starts with a real grouping and the other three unused, so a new form
        // already passes the group-by check in btndoneClick.
        m_groupBoxes[k]->setCurrentIndex(k == 0 ? DeploymentItem : NotUsedItem);
    }
    applyWindowSkin(this);
    loadSkinBanner(m_imgLogo, m_bannerBG);
    for (const char *name : {"lblCreatives", "lblGroupBy", "lblColumns", "lblDates", "lblSchedule"})
        if (auto *label = findChild<QLabel *>(QString::fromLatin1(name)))
            setBold(label);
    // The session may hold a reporting service already, and that one is kept. It has to be there
    // before LoadCreatives asks the server for the categories.
    if (!Session().ReportingService)
        CreateReportingService();
    LoadCreatives();
    AddDefaultColumns();
    // 0 stands for "no setup loaded", so btnSaveSetupClick will create a setup and not update one.
    m_loadedSetupId = 0;
    m_lbDateCriteria->setText(TranslateText(QStringLiteral("Month to Date")));
    m_lbScheduleFrequency->setText(TranslateText(QStringLiteral("Not Scheduled")));
}

// ---- Creatives ----

void TfrmQuickTotals::LoadCreatives()
{
    TPacifier busy(this, true, TranslateText(QStringLiteral("Loading Creatives, Please Wait...")), true);
    // Gives the busy window a chance to paint before the server call starts.
    QCoreApplication::processEvents();
    WsGetReportCreativeCategories();
    FillCreativeTree();
}

// Rebuilds the tree from the session's categories and checks the creatives whose IDs are in
// ReportCreativeIDs, so that list has to be set before the call. A category with at least one
// checked creative is expanded.
void TfrmQuickTotals::FillCreativeTree()
{
    WaitCursor wait;
    QVSession &s = Session();
    const QSet<qint32> selected(s.ReportCreativeIDs.begin(), s.ReportCreativeIDs.end());
    // Hidden while it is filled, so the user does not see the tree being built; it is shown again
    // at the end.
    m_tvCreatives->hide();
    m_tvCreatives->clear();
    int creativeNodes = 0;
    for (const auto &category : s.ReportCreativeCategories) {
        if (!category)
            continue;
        QTreeWidgetItem *node = nullptr;
        const qsizetype slash = category->Name.lastIndexOf(u'\\');
        if (slash < 0) {
            node = new QTreeWidgetItem(m_tvCreatives);
        } else {
            // A nested category goes in as the first child, above the "Select All" node its parent
            // may have. Code that needs that node therefore has to look for ID 0 and cannot take
            // child 0. If the lookup finds no parent, the category is put at the top level instead
            // of being dropped.
            if (QTreeWidgetItem *parent = FindTreeNodeByPath(m_tvCreatives, category->Name)) {
                node = new QTreeWidgetItem;
                parent->insertChild(0, node);
            } else {
                node = new QTreeWidgetItem(m_tvCreatives);
            }
            category->Name = category->Name.mid(slash + 1);
        }
        node->setText(0, category->Name);
        node->setData(0, StateRole, 1);
        QTreeWidgetItem *selectAll = nullptr;
        // A category with a single creative gets no "Select All" node, as it would do the same as
        // the creative's own check box.
        if (category->Creatives.size() >= 2) {
            selectAll = new QTreeWidgetItem(node);
            selectAll->setText(0, phrase("selectall", "Select All"));
            selectAll->setData(0, IdRole, 0);
            setNodeChecked(selectAll, false);
        }
        int checked = 0;
        for (const auto &creative : category->Creatives) {
            if (!creative)
                continue;
            auto *item = new QTreeWidgetItem(node);
            item->setText(0, creative->Name);
            item->setData(0, IdRole, creative->ID);
            const bool on = selected.contains(creative->ID);
            setNodeChecked(item, on);
            checked += on ? 1 : 0;
            ++creativeNodes;
        }
        if (checked > 0)
            node->setExpanded(true);
        // With three creatives in a category, "Select All" is checked for checked == 3 and stays
        // unchecked for 2.
        if (selectAll && checked == category->Creatives.size())
            setNodeChecked(selectAll, true);
        // Keeps the window painting during a long fill, but holds back clicks and keys so that no
        // handler works on a half-built tree.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The test for more than zero matters: in an empty tree without a selection 0 == 0 would check
    // the box. If setChecked changes the box, cbSelAllCreativesClick runs and expands the
    // categories as well.
    if (creativeNodes == s.ReportCreativeIDs.size() && creativeNodes > 0)
        m_cbSelAllCreatives->setChecked(true);
    m_tvCreatives->setCurrentItem(m_tvCreatives->topLevelItem(0));
    m_tvCreatives->show();
}

// Flips a creative or a "Select All" node. The change stays in the tree, and
// CollectSelectedCreatives brings it to the session when it is needed.
void TfrmQuickTotals::tvCreativesMouseDown(QTreeWidgetItem *item)
{
    if (!item || !item->parent() || isCategory(item))
        return;
    QTreeWidgetItem *parent = item->parent();
    const bool nowChecked = !isChecked(item);
    setNodeChecked(item, nowChecked);
    if (!nowChecked) {
        // Unchecking the box sends toggled, and without the flag cbSelAllCreativesClick would then
        // uncheck the whole tree because of one creative.
        m_selectAllBusy = true;
        m_cbSelAllCreatives->setChecked(false);
        m_selectAllBusy = false;
        // Once one creative is off, the category's "Select All" node no longer holds. It is found
        // by its ID 0, since nested categories may stand before it.
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem *sibling = parent->child(i);
            if (!isCategory(sibling) && sibling->data(0, IdRole).toInt() == 0) {
                setNodeChecked(sibling, false);
                break;
            }
        }
    }
    // A press on "Select All" gives the creatives beside it the same state. Nested categories are
    // skipped, so their creatives keep theirs.
    if (item->data(0, IdRole).toInt() == 0) {
        WaitCursor wait;
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem *sibling = parent->child(i);
            if (!isCategory(sibling))
                setNodeChecked(sibling, nowChecked);
        }
    }
}

// Gives all creatives the state of the box and expands or collapses the categories to match.
// ReportCreativeIDs is refilled on the way, so after checking it holds all creatives and after
// unchecking it is empty.
void TfrmQuickTotals::cbSelAllCreativesClick()
{
    if (m_selectAllBusy)
        return;
    const bool on = m_cbSelAllCreatives->isChecked();
    QVSession &s = Session();
    s.ReportCreativeIDs.clear();
    for (QTreeWidgetItemIterator it(m_tvCreatives); *it; ++it) {
        QTreeWidgetItem *item = *it;
        if (!item->parent() || isCategory(item)) {
            item->setExpanded(on);
            continue;
        }
        setNodeChecked(item, on);
        // IDs start at 1 here; the "Select All" nodes with ID 0 are checked but not collected.
        if (on && item->data(0, IdRole).toInt() >= 1)
            s.ReportCreativeIDs.append(item->data(0, IdRole).toInt());
    }
}

// Replaces the session's list with the creatives checked now. If "Select All" (0), 14 and 15 are
// checked, the result is 14, 15, because the 0 is dropped.
void TfrmQuickTotals::CollectSelectedCreatives()
{
    QVSession &s = Session();
    s.ReportCreativeIDs.clear();
    for (QTreeWidgetItemIterator it(m_tvCreatives); *it; ++it) {
        const QTreeWidgetItem *item = *it;
        if (item->parent() && isChecked(item) && item->data(0, IdRole).toInt() >= 1)
            s.ReportCreativeIDs.append(item->data(0, IdRole).toInt());
    }
}

// ---- Groupings ----

void TfrmQuickTotals::setGroupItemText(int k, int item, const QString &text)
{
    // The chosen name or number becomes part of the item's own text, which BuildSummaryCriteria
    // and groupTextsInUse read back through currentText().
    m_groupBoxes[k]->setItemText(item, text);
    m_groupBoxes[k]->setCurrentIndex(item);
}

// Three of the items need a parameter and open a picker for it; the others need nothing further. A
// field's ID goes to m_groupFieldIds[k], while a variable's ID or a domain count goes to
// m_groupParams[k].
void TfrmQuickTotals::cbGroupBy1Change(int k)
{
    if (m_groupChangeBusy)
        return;
    m_groupChangeBusy = true;
    // Clears the flag on each way out, the early returns and exceptions included. If it stayed
    // set, the group boxes would stop reacting to the user.
    struct Reset
    {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{m_groupChangeBusy};
    QComboBox *box = m_groupBoxes[k];
    const int item = box->currentIndex();
    if (item == FieldItem) {
        CollectSelectedCreatives();
        TfrmSelField picker(this);
        execModal(&picker);
        // -1 means that no field was picked, so the grouping falls back to unused instead of
        // staying on an item without a parameter.
        if (picker.SelectedFieldID == -1) {
            box->setCurrentIndex(NotUsedItem);
            return;
        }
        m_groupFieldIds[k] = picker.SelectedFieldID;
        setGroupItemText(k, FieldItem, parameterItemText(FieldItem, picker.SelectedFieldName));
    } else if (item == VariableItem) {
        // The check below reads the session, which does not follow single clicks in the tree by
        // itself.
        CollectSelectedCreatives();
        if (Session().ReportCreativeIDs.isEmpty()) {
            showMessageForm(
                phrase("QVMessage5", "Please select a Creative before selecting Groupby Variable."));
            box->setCurrentIndex(NotUsedItem);
            return;
        }
        TfrmSelVar picker(this);
        execModal(&picker);
        if (picker.SelectedVariableID == -1) {
            box->setCurrentIndex(NotUsedItem);
            return;
        }
        m_groupParams[k] = picker.SelectedVariableID;
        setGroupItemText(k, VariableItem, parameterItemText(VariableItem, picker.SelectedVariableName));
    } else if (item == DomainsItem) {
        TfrmTopDomains picker(this);
        execModal(&picker);
        const QString number = picker.cbTop()->currentText().trimmed();
        // The count is taken from text: " 10 " is trimmed and gives 10, while empty text or "ten"
        // does not convert and gives 5.
        bool ok = false;
        const int n = number.toInt(&ok);
        m_groupParams[k] = ok ? n : 5;
        setGroupItemText(k, DomainsItem, parameterItemText(DomainsItem, number));
    }
}

// Lists the texts of the used boxes from first to fourth, without gaps for unused ones. It decides
// whether a report can run and supplies the grouping names for the page and the workbook.
QStringList TfrmQuickTotals::groupTextsInUse() const
{
    QStringList texts;
    for (QComboBox *box : m_groupBoxes) {
        if (box->currentIndex() != NotUsedItem && !box->currentText().isEmpty())
            texts.append(box->currentText());
    }
    return texts;
}

// ---- Columns ----

void TfrmQuickTotals::AddDefaultColumns()
{
    for (const auto &column : defaultColumns())
        m_columns.append(column);
    refreshColumnList();
}

// Refills the list box so that its row n shows entry n of m_columns.rows(). Removing and dragging
// pass list rows straight to m_columns, so this has to run after each change there.
void TfrmQuickTotals::refreshColumnList()
{
    // Has to be read before clear(), which drops the current row.
    const int current = m_lbColumns->currentRow();
    m_lbColumns->clear();
    const QIcon actionIcon = style()->standardIcon(QStyle::SP_FileIcon);
    const QIcon formulaIcon = style()->standardIcon(QStyle::SP_FileDialogContentsView);
    // An item built with the list as its parent is added to it and owned by it. An entry without a
    // column still gets a row, with empty text, or the rows below it would shift against
    // m_columns.
    for (const TColumnItem *item : m_columns.rows())
        new QListWidgetItem(item->ActionID == -1 ? formulaIcon : actionIcon,
                            TranslateText(item->Column ? item->Column->Name : QString()), m_lbColumns);
    // If the last of three rows was removed, current is 2 and the count is 2, so the old row is
    // not selected again.
    if (current >= 0 && current < m_lbColumns->count())
        m_lbColumns->setCurrentRow(current);
}

void TfrmQuickTotals::lbColumnsDragDrop(int fromRow, int toRow)
{
    if (m_columns.move(fromRow, toRow)) {
        refreshColumnList();
        // The refill selects the old row number again, so the selection has to be moved to the
        // dragged entry afterwards.
        m_lbColumns->setCurrentRow(toRow);
    }
}

void TfrmQuickTotals::btnAddCreativeClick()
{
    CollectSelectedCreatives();
    QVSession &s = Session();
    if (s.ReportCreativeIDs.isEmpty()) {
        showMessageForm(phrase("QVMessage6", "Please select one or more creatives before adding a column"));
        return;
    }
    // Empties the picks of the last visit, so that Done in the dialog does not add them again.
    s.QTSelectedActions.clear();
    s.QTSelectedColumnIDs.clear();
    TfrmQTSelectColumns dialog(this, m_columns);
    execModal(&dialog);
    // Runs whatever the dialog's result was, because removing a formula column there changes
    // m_columns at once, even without Done.
    refreshColumnList();
}

void TfrmQuickTotals::SpeedButton1Clck()
{
    // currentRow() is -1 with nothing selected; the list is refilled only if removeRow reports a
    // removal.
    if (m_columns.removeRow(m_lbColumns->currentRow()))
        refreshColumnList();
}

void TfrmQuickTotals::SpeedButton2Click()
{
    m_columns.clear();
    refreshColumnList();
}

// ---- Dates ----

DateChoice TfrmQuickTotals::dateChoice() const
{
    DateChoice choice;
    // Month to date is also the answer when none of the four buttons is checked. The two dates are
    // copied for each kind, but belong to the range only for UserDefined.
    choice.kind = m_rbWeekToDate->isChecked()    ? DateRangeKind::WeekToDate
                  : m_rbYearToDate->isChecked()  ? DateRangeKind::YearToDate
                  : m_rbUserDefined->isChecked() ? DateRangeKind::UserDefined
                                                 : DateRangeKind::MonthToDate;
    choice.from = m_dFrom->date();
    choice.to = m_dTo->date();
    return choice;
}

// Works out the present kind from the label's text, opens the picker with it and writes the answer
// back to the hidden controls and the label.
void TfrmQuickTotals::XPButton4Click()
{
    TfrmQTDatePicker picker(this);
    const QString label = m_lbDateCriteria->text();
    const std::pair<DateRangeKind, QRadioButton *> fixed[] = {{DateRangeKind::WeekToDate, m_rbWeekToDate},
                                                              {DateRangeKind::MonthToDate, m_rbMonthToDate},
                                                              {DateRangeKind::YearToDate, m_rbYearToDate}};
    // A label that fits none of the three fixed texts is taken as a user-defined range, and just
    // then are the two dates handed to the picker.
    picker.Mode = QStringLiteral("udef");
    for (const auto &[kind, radio] : fixed) {
        if (label == dateLabelText({kind, {}, {}}))
            picker.Mode = dateModeWord(kind);
    }
    if (picker.Mode == u"udef") {
        picker.FromText = shortDateText(m_dFrom->date());
        picker.ToText = shortDateText(m_dTo->date());
    }
    if (execModal(&picker) != QDialog::Accepted)
        return;
    // On return Mode is compared with the label texts, not with the mode words it was given before
    // the dialog. The same text then becomes the new label.
    bool matched = false;
    for (const auto &[kind, radio] : fixed) {
        if (picker.Mode == dateLabelText({kind, {}, {}})) {
            radio->setChecked(true);
            matched = true;
        }
    }
    // Dates are taken over only if no fixed range fitted and the picker's own button confirms a
    // user-defined one.
    if (!matched && picker.rbUserDefined()->isChecked()) {
        m_rbUserDefined->setChecked(true);
        m_dFrom->setDate(picker.dFrom()->date());
        m_dTo->setDate(picker.dTo()->date());
    }
    m_lbDateCriteria->setText(TranslateText(picker.Mode));
}

// ---- Running ----

BuiltCriteria TfrmQuickTotals::BuildSummaryCriteria()
{
    // Collects the state of the controls and stores the outcome in the session, where running,
    // page writing and saving pick it up. The creative IDs come from the session, so
    // CollectSelectedCreatives has to run first.
    CriteriaInput in;
    for (int k = 0; k < 4; ++k)
        in.boxes.append(GroupBoxState{m_groupBoxes[k]->currentText(), m_groupBoxes[k]->currentIndex(),
                                      m_groupParams[k], m_groupFieldIds[k]});
    in.columns = &m_columns;
    in.selectAll = m_cbSelAllCreatives->isChecked();
    in.creativeIds = Session().ReportCreativeIDs;
    in.date = dateChoice();
    // The leading :: is needed, since the plain name would mean this method.
    BuiltCriteria built = ::BuildSummaryCriteria(in);
    QVSession &s = Session();
    s.ReportGroups = built.groups;
    s.ReportColumns = built.columns;
    s.SummaryCriteria = built.criteria;
    return built;
}

// Checks groupings, creatives and columns in that order and stops with a message at the first one
// missing, before anything is sent to the server.
void TfrmQuickTotals::btndoneClick()
{
    if (groupTextsInUse().isEmpty()) {
        showMessageForm(phrase("QVMessage1", "You must set at least one group-by before creating a report."));
        return;
    }
    CollectSelectedCreatives();
    if (Session().ReportCreativeIDs.isEmpty()) {
        showMessageForm(
            phrase("QVMessage2", "You must select at least one creative before creating a report."));
        return;
    }
    if (m_columns.rowCount() == 0) {
        showMessageForm(
            phrase("QVMessage3", "You must select at least one column before creating a report."));
        return;
    }
    // Declared outside the block so that it outlives the busy window, which closes at the end of
    // the block and does not stay up over the viewer.
    QString page;
    {
        TPacifier busy(window(), true, phrase("frmstring8", "Preparing Report"), true);
        // The steps build on each other through the session: the criteria have to be stored before
        // the report runs, and the page is written from the result that it leaves there.
        BuildSummaryCriteria();
        busy.SetText(phrase("frmstring9", "Requesting Report"));
        RunSummaryReport();
        busy.SetText(phrase("frmstring10", "Formatting Report"));
        page = WriteReportPage();
    }
    // With no viewer set the page is still written, but not opened.
    if (viewerHook())
        viewerHook()(this, page);
}

QString TfrmQuickTotals::WriteReportPage()
{
    const QVSession &s = Session();
    QuickTotalsPageInput in;
    in.drillDownAllowed = DrillDownAllowed;
    in.columns = s.ReportColumns;
    in.columnRowCount = m_columns.rowCount();
    in.written = QDateTime::currentDateTime();
    in.allCreatives = m_cbSelAllCreatives->isChecked();
    // Names are gathered in the order of the selected IDs. An ID that is in none of the loaded
    // categories adds no name.
    for (const qint32 id : s.ReportCreativeIDs) {
        for (const auto &category : s.ReportCreativeCategories) {
            for (const auto &creative : category ? category->Creatives : ArrayOfQVRCreative{}) {
                if (creative && creative->ID == id)
                    in.creativeNames.append(creative->Name);
            }
        }
    }
    in.groupTexts = groupTextsInUse();
    const DateChoice date = dateChoice();
    // The times widen the dates to whole days: 1 to 3 March is passed as 1 March 00:00 to 3 March
    // 23:59.
    in.dateRangeText =
        criteriaDateText(date.kind == DateRangeKind::UserDefined,
                         date.kind == DateRangeKind::WeekToDate   ? phrase("frmstring15", "Week to Date")
                         : date.kind == DateRangeKind::YearToDate ? phrase("frmstring17", "Year to Date")
                                                                  : phrase("frmstring16", "Month to Date"),
                         QDateTime(date.from, QTime(0, 0)), QDateTime(date.to, QTime(23, 59)), in.locale);
    return writeQuickTotalsPageFile(writeQuickTotalsPage(s.SummaryReportResult.get(), in));
}

// Flattens the result already in the session and asks the server for nothing, so a report has to
// be run first. The columns come from the criteria of that report, with ReportColumns as a
// fallback.
void TfrmQuickTotals::ExportToWorkbook(const QString &fileName)
{
    const QVSession &s = Session();
    FlatReport = flattenQuickTotals(s.SummaryReportResult.get(), groupTextsInUse(),
                                    s.SummaryCriteria ? s.SummaryCriteria->Columns : s.ReportColumns);
    writeQuickTotalsWorkbook(FlatReport, fileName);
}

// ---- Setups and schedules ----

void TfrmQuickTotals::btnSaveSetupClick()
{
    CollectSelectedCreatives();
    QVSession &s = Session();
    if (s.ReportCreativeIDs.isEmpty()) {
        showMessageForm(
            TranslateText(QStringLiteral("You must select at least one creative before saving a report.")));
        return;
    }
    // Stays null if no setup is loaded or if the loaded one is no longer in the session's list;
    // saving then creates a new setup.
    std::shared_ptr<QVSummaryReport> remembered;
    for (const auto &report : s.SummaryReports) {
        if (report && m_loadedSetupId != 0 && report->ID == m_loadedSetupId)
            remembered = report;
    }
    TfrmNewCreativeCat prompt(this);
    prompt.setWindowTitle(phrase("frmstring21", "Save QuickTotals Report Setup"));
    prompt.lbltitle()->setText(phrase("frmstring22", "Report Name:"));
    prompt.btnCreate()->setText(phrase("frmstring23", "Save"));
    if (remembered)
        prompt.edname()->setText(remembered->Description);
    if (prompt.ShowModal() != ModalResult::Ok)
        return;
    const QString name = prompt.edname()->text();
    WaitCursor wait;
    // Stores the present choices as s.SummaryCriteria, which both ways of saving send.
    BuildSummaryCriteria();
    auto &reporting = wsProxy(s.ReportingService, "ReportingService");
    const QString token = s.SessionToken();
    qint32 savedId = 0;
    // The name decides. With setup 7 "Sales" loaded, saving as "Sales" updates number 7, while
    // "Sales 2" or "sales" creates another setup and leaves number 7 alone.
    if (remembered && name == remembered->Description) {
        savedId = remembered->ID;
        reporting.UpdateSummaryReport(token, savedId, name, s.SummaryCriteria);
        // The server's schedule is made to match the form's, so having none here also removes the
        // one stored with the setup.
        if (m_loadedSchedule)
            reporting.SaveReportSchedule(token, savedId, name, m_loadedSchedule->Schedule,
                                         m_loadedSchedule->Frequency, m_loadedSchedule->EmailList);
        else
            reporting.RemoveReportSchedule(token, savedId);
    } else {
        // A failure here is shown, and the list is still refreshed.
        try {
            // The ID is stored before the schedule is sent. If that second call fails, the new
            // setup exists all the same and can still become the loaded one below.
            savedId = reporting.CreateSummaryReport(token, name, s.SummaryCriteria);
            if (m_loadedSchedule)
                reporting.SaveReportSchedule(token, savedId, name, m_loadedSchedule->Schedule,
                                             m_loadedSchedule->Frequency, m_loadedSchedule->EmailList);
        } catch (...) {
            // Puts the normal cursor back before the error is shown.
            wait.restore();
            handleAppException(std::current_exception());
        }
    }
    s.SummaryReports = reporting.GetSummaryReports(token);
    // The saved setup counts as loaded only if the server's new list contains it. From then on,
    // saving under the same name updates it.
    for (const auto &report : s.SummaryReports) {
        if (report && savedId != 0 && report->ID == savedId)
            m_loadedSetupId = savedId;
    }
}

void TfrmQuickTotals::btnLoadSetupClick()
{
    TfrmLoadQTReport dialog(this);
    {
        // This block ends before the dialog opens, so the wait cursor does not stay on while the
        // user chooses.
        WaitCursor wait;
        dialog.FillReports();
        dialog.InUseID = m_loadedSetupId;
    }
    if (execModal(&dialog) != QDialog::Accepted)
        return;
    WaitCursor wait;
    const int index = dialog.selectedIndex();
    // value() gives a null pointer for an index outside the list, such as -1, and the check below
    // then leaves the form as it is.
    const auto report = Session().SummaryReports.value(index);
    if (!report)
        return;
    // toggled is sent only for a real change. The box has to be off here so that LoadSetup can
    // check it for a "Select All" setup and thereby select the whole tree.
    m_cbSelAllCreatives->setChecked(false);
    m_loadedSetupId = report->ID;
    LoadSetup(*report);
    // LoadSetup does not touch the schedule and ends by showing the one held before, so the text
    // has to be set again after this fetch.
    m_loadedSchedule = wsProxy(Session().ReportingService, "ReportingService")
                           .GetReportSchedule(Session().SessionToken(), report->ID);
    ShowScheduleText();
}

void TfrmQuickTotals::LoadSetup(const QVSummaryReport &report)
{
    QVSession &s = Session();
    // A report without criteria is treated like one with empty criteria, which spares the code
    // below any null checks on it.
    const auto criteria = report.Criteria ? report.Criteria : std::make_shared<QVSummaryReportCriteria>();
    for (QComboBox *box : m_groupBoxes)
        box->setCurrentIndex(NotUsedItem);
    // Has to be set before the fill, which takes the check marks from this list.
    s.ReportCreativeIDs = criteria->CreativeIDs;
    FillCreativeTree();
    // A setup saved with "Select All" holds no creatives; it loads the way it was saved.
    if (criteria->CreativeIDs.isEmpty())
        m_cbSelAllCreatives->setChecked(true);

    m_columns.clear();
    for (const auto &c : criteria->Columns) {
        if (!c)
            continue;
        auto column = std::make_shared<QVSummaryColumn>();
        column->ID = c->ColumnID;
        column->Name = c->Title;
        column->Expression = c->Expression;
        column->Format = c->Format;
        // The action ID is worked out from the saved expression. The formula column ID is 0, so
        // Done in the column dialog does not replace the saved definition with the server's
        // present one.
        m_columns.append(column, columnActionId(c->Expression), 0);
    }
    refreshColumnList();

    // Earlier choices have written names or numbers into these three items. They get their plain
    // texts back, so that boxes this setup does not use show nothing of the last one.
    const QStringList items = groupByItemTexts();
    for (QComboBox *box : m_groupBoxes) {
        for (const int item : {DomainsItem, FieldItem, VariableItem})
            box->setItemText(item, items.at(item));
    }
    auto &reporting = wsProxy(s.ReportingService, "ReportingService");
    // Reads four groups at the most. A missing or null group leaves its box unused, as set at the
    // top.
    for (int k = 0; k < 4 && k < criteria->Groups.size(); ++k) {
        const auto &group = criteria->Groups.at(k);
        if (!group)
            continue;
        const int item = GroupTypeToItemIndex(group->GroupType);
        m_groupBoxes[k]->setCurrentIndex(item);
        if (item != VariableItem && item != FieldItem && item != DomainsItem)
            continue;
        // Stored in both arrays because BuildSummaryCriteria hands over both. The item selected in
        // the box tells which one applies.
        m_groupParams[k] = group->Parameter;
        m_groupFieldIds[k] = group->Parameter;
        // The setup holds only a number. Names of variables and fields are asked from the server,
        // while a domain count such as 10 is its own text.
        const QString parameter =
            item == VariableItem ? reporting.GetVariableName(s.SessionToken(), group->Parameter)
            : item == FieldItem  ? reporting.GetFieldName(s.SessionToken(), group->Parameter)
                                 : QString::number(group->Parameter);
        setGroupItemText(k, item, parameterItemText(item, parameter));
    }

    // Only the first date range is used. Without one, or with a type not listed below, the
    // controls and the label keep what they show.
    if (!criteria->DateRanges.isEmpty() && criteria->DateRanges.first()) {
        const auto &range = criteria->DateRanges.first();
        switch (range->RangeType) {
        case QVRDateRangeType::QVDT_WEEKTODATE:
            m_rbWeekToDate->setChecked(true);
            break;
        case QVRDateRangeType::QVDT_MONTHTODATE:
            m_rbMonthToDate->setChecked(true);
            break;
        case QVRDateRangeType::QVDT_YEARTODATE:
            m_rbYearToDate->setChecked(true);
            break;
        case QVRDateRangeType::QVDT_BETWEEN:
            m_rbUserDefined->setChecked(true);
            m_dFrom->setDate(range->Date1.date());
            m_dTo->setDate(range->Date2.date());
            break;
        default:
            break;
        }
        switch (range->RangeType) {
        case QVRDateRangeType::QVDT_WEEKTODATE:
        case QVRDateRangeType::QVDT_MONTHTODATE:
        case QVRDateRangeType::QVDT_YEARTODATE:
        case QVRDateRangeType::QVDT_BETWEEN:
            // The label is built from the controls, so these have to be set first. XPButton4Click
            // later recognises the kind by this very text.
            m_lbDateCriteria->setText(dateLabelText(dateChoice()));
            break;
        default:
            break;
        }
    }
    ShowScheduleText();
}

// Edits the schedule held by the form and sends nothing; it reaches the server with the next
// btnSaveSetupClick.
void TfrmQuickTotals::XPButton3Click()
{
    TfrmQTScheduler dialog(this);
    if (m_loadedSchedule) {
        dialog.pDate()->setDate(m_loadedSchedule->Schedule.date());
        dialog.pTime()->setTime(m_loadedSchedule->Schedule.time());
        dialog.txtEmailList()->setPlainText(m_loadedSchedule->EmailList);
        switch (m_loadedSchedule->Frequency) {
        case QVRecurringScheduleType::QVRST_DAILY:
            dialog.chkDaily()->setChecked(true);
            break;
        case QVRecurringScheduleType::QVRST_WEEKLY:
            dialog.chkWeekly()->setChecked(true);
            break;
        // Any frequency other than daily or weekly is shown as monthly, and reading the buttons
        // back below falls to monthly in the same way.
        default:
            dialog.chkMonthly()->setChecked(true);
            break;
        }
    } else {
        // A first schedule is offered with the present date and time and the current user's
        // address, or an empty list if there is no user information.
        const QDateTime now = QDateTime::currentDateTime();
        dialog.pDate()->setDate(now.date());
        dialog.pTime()->setTime(now.time());
        const auto &user = Session().CurrentUser.UserInfo;
        dialog.txtEmailList()->setPlainText(user ? user->Email : QString());
    }
    if (execModal(&dialog) == QDialog::Accepted) {
        // "Remove Schedule" closes with OK too, so it has to be told apart before the controls are
        // read. Without a schedule here, the next update of the setup removes the server's one.
        if (dialog.RemoveSchedule) {
            m_loadedSchedule.reset();
        } else {
            if (!m_loadedSchedule)
                m_loadedSchedule = std::make_shared<QVReportSchedule>();
            m_loadedSchedule->Schedule = QDateTime(dialog.pDate()->date(), dialog.pTime()->time());
            m_loadedSchedule->EmailList = dialog.txtEmailList()->toPlainText();
            m_loadedSchedule->Frequency =
                dialog.chkDaily()->isChecked()    ? QVRecurringScheduleType::QVRST_DAILY
                : dialog.chkWeekly()->isChecked() ? QVRecurringScheduleType::QVRST_WEEKLY
                                                  : QVRecurringScheduleType::QVRST_MONTHLY;
        }
    }
    ShowScheduleText();
}

void TfrmQuickTotals::ShowScheduleText()
{
    // Passes null when there is no schedule. The leading :: picks the free function that makes the
    // text; the plain name would mean this method.
    m_lbScheduleFrequency->setText(::ShowScheduleText(m_loadedSchedule.get()));
}
