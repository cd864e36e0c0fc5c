/*
 * Lets the user choose creatives, users, actions, dates and conditions, runs the detail report and
 * writes its page for the viewer. The choices live in the session's ID lists, not in the widgets:
 * a mouse press or a "select all" box changes a list and then brings the rows in line with it. The
 * creatives come first, since the actions list stays empty until one is chosen. btndoneClick
 * checks the lists, runReport sends the criteria and reads the first page, and WriteReportPage
 * turns the session's records into HTML. The global frmMsgTracking names the form whose report the
 * viewer's links page through.
 */
#include "reports/tracking/frmMsgTracking.h"

#include "reports/tracking/TrackingCriteria.h"
#include "reports/tracking/TrackingPages.h"
#include "reports/viewer/frmReport.h"

#include "shell/ModuleRegistry.h"
#include "shell/frmMain.h"

#include "server/QVUtils.h"
#include "server/WsReporting.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/Pacifier.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmMsgTracking.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSet>
#include <QTreeWidget>

using namespace QVWebServices;

// A QPointer, so it turns null by itself when the form it names is destroyed; users of it test it
// first.
QPointer<TfrmMsgTracking> frmMsgTracking;
ArrayOfQVField TrackingFields;

namespace {

// Both roles are stored in column 0 of a row. KindRole is set only in the creatives tree, where
// category and creative rows are mixed.
constexpr int IdRole = Qt::UserRole;
constexpr int KindRole = Qt::UserRole + 1;
enum NodeKind
{
    CategoryNode = 1,
    CreativeNode = 2
};

// Takes the key first and then the English text. The result is not escaped: it goes to windows and
// messages, or into page texts that are escaped when the page is written.
QString T(const char *key, const char *text)
{
    return TranslatePhrase("frmMsgTracking", key, QString::fromLatin1(text));
}

void setChecked(QTreeWidgetItem *item, int column, bool checked)
{
    item->setData(column, Qt::CheckStateRole, checked ? Qt::Checked : Qt::Unchecked);
}

bool isChecked(const QTreeWidgetItem *item, int column)
{
    return item->data(column, Qt::CheckStateRole).toInt() == Qt::Checked;
}

// A list row: the check box in the first column, the name in the second, the ID with the row.
QTreeWidgetItem *listRow(QTreeWidget *list, qint32 id, const QString &name, bool checked)
{
    // The flags leave out ItemIsUserCheckable, so Qt draws the check box but does not toggle it.
    // The mouse handlers do that, together with the session's list; with the flag set, one press
    // could toggle the box twice.
    auto *item = new QTreeWidgetItem(list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    setChecked(item, 0, checked);
    item->setText(1, name);
    item->setData(0, IdRole, id);
    return item;
}

// Moves the row of action moved to just before the row of action before, when both are there.
void moveActionBefore(QTreeWidget *list, qint32 moved, qint32 before)
{
    int from = -1, to = -1;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const qint32 id = list->topLevelItem(i)->data(0, IdRole).toInt();
        if (id == moved && from < 0)
            from = i;
        if (id == before && to < 0)
            to = i;
    }
    if (from < 0 || to < 0)
        return;
    // Taking the row out moves the rows below it up by one. From 1 to before 4 the target is then
    // at 3, so the row goes in at 3; from 4 to before 1 nothing above has moved and it goes in at
    // 1.
    QTreeWidgetItem *item = list->takeTopLevelItem(from);
    list->insertTopLevelItem(from < to ? to - 1 : to, item);
}

// The order has to match the table in trackingOperator, because only the index is passed on:
// "begins with" is 3 here and index 3 is QVSQ_BEGINSWITH there.
void fillOperators(QComboBox *box)
{
    box->clear();
    for (const char *name :
         {"contains", "equal to", "not equal to", "begins with", "ends with", "less than", "greater than"})
        box->addItem(QString::fromLatin1(name));
    box->setCurrentIndex(0);
}

} // namespace

// Sets up the widgets and their handlers without calling the server; the lists are filled when the
// form is first shown.
TfrmMsgTracking::TfrmMsgTracking(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmMsgTracking>())
{
    ui->setupUi(this);
    ui->lvUsers->setColumnWidth(0, 25);
    ui->lvUsers->setColumnWidth(1, 135);
    ui->lvActions->setColumnWidth(0, 25);
    ui->lvActions->setColumnWidth(1, 135);
    fillOperators(ui->cbContains);
    fillOperators(ui->cbFieldsContains);
    for (QWidget *box : std::initializer_list<QWidget *>{ui->cbWhere, ui->cbContains, ui->cbFieldsWhere,
                                                         ui->cbFieldsContains, ui->dFrom, ui->dTo})
        ignoreUnfocusedWheel(box);
    const QDateTime now = QDateTime::currentDateTime();
    ui->dFrom->SetDateTime(now.addDays(-7));
    ui->dTo->SetDateTime(now);
    // Called by hand because the buttons' signals are connected further down; it brings the date
    // pickers in line with the button that the form starts with.
    rbUserDefinedClick();
    // Qt's item views get their mouse events on the viewport, so a filter on the view itself would
    // miss the presses.
    for (QWidget *view : {ui->tvCreatives->viewport(), ui->lvUsers->viewport(), ui->lvActions->viewport()})
        view->installEventFilter(this);
    connect(ui->btndone, &QPushButton::clicked, this, [this] { guarded([this] { btndoneClick(); }); });
    connect(ui->cbSelAllCreatives, &QCheckBox::clicked, this,
            [this] { guarded([this] { cbSelAllCreativesClick(); }); });
    connect(ui->cbSelAllUsers, &QCheckBox::clicked, this,
            [this] { guarded([this] { cbSelAllUsersClick(); }); });
    connect(ui->cbSelAllActions, &QCheckBox::clicked, this,
            [this] { guarded([this] { cbSelAllActionsClick(); }); });
    // toggled, unlike clicked, also fires when code checks a button, so the pickers follow the
    // changes made by takeQuickTotalsDates.
    for (QRadioButton *button : {ui->rbWeekToDate, ui->rbMonthToDate, ui->rbYearToDate, ui->rbUserDefined})
        connect(button, &QRadioButton::toggled, this, &TfrmMsgTracking::rbUserDefinedClick);
    // The first form takes the global pointer. A further one leaves it alone and takes it over
    // only while its own viewer is open, in WriteReportPage.
    if (!frmMsgTracking)
        frmMsgTracking = this;
}

// Defined here because the unique_ptr needs the complete Ui::TfrmMsgTracking type to delete it.
TfrmMsgTracking::~TfrmMsgTracking() = default;

QTreeWidget *TfrmMsgTracking::tvCreatives() const
{
    return ui->tvCreatives;
}
QTreeWidget *TfrmMsgTracking::lvUsers() const
{
    return ui->lvUsers;
}
QTreeWidget *TfrmMsgTracking::lvActions() const
{
    return ui->lvActions;
}
QCheckBox *TfrmMsgTracking::cbSelAllCreatives() const
{
    return ui->cbSelAllCreatives;
}
QCheckBox *TfrmMsgTracking::cbSelAllUsers() const
{
    return ui->cbSelAllUsers;
}
QCheckBox *TfrmMsgTracking::cbSelAllActions() const
{
    return ui->cbSelAllActions;
}
QRadioButton *TfrmMsgTracking::rbUserDefined() const
{
    return ui->rbUserDefined;
}
TProfDateTimePicker *TfrmMsgTracking::dFrom() const
{
    return ui->dFrom;
}
TProfDateTimePicker *TfrmMsgTracking::dTo() const
{
    return ui->dTo;
}
QComboBox *TfrmMsgTracking::cbWhere() const
{
    return ui->cbWhere;
}
QComboBox *TfrmMsgTracking::cbContains() const
{
    return ui->cbContains;
}
QLineEdit *TfrmMsgTracking::edInput() const
{
    return ui->edInput;
}
QComboBox *TfrmMsgTracking::cbFieldsWhere() const
{
    return ui->cbFieldsWhere;
}
QComboBox *TfrmMsgTracking::cbFieldsContains() const
{
    return ui->cbFieldsContains;
}
QLineEdit *TfrmMsgTracking::edFieldsInput() const
{
    return ui->edFieldsInput;
}
TXPButton *TfrmMsgTracking::btndone() const
{
    return ui->btndone;
}

// Compares the kind as well as the ID, since a category may carry the same number as a creative.
// Gives the first match in tree order, or null.
QTreeWidgetItem *TfrmMsgTracking::creativeNode(qint32 id) const
{
    for (QTreeWidgetItemIterator it(ui->tvCreatives); *it; ++it) {
        if ((*it)->data(0, KindRole).toInt() == CreativeNode && (*it)->data(0, IdRole).toInt() == id)
            return *it;
    }
    return nullptr;
}

void TfrmMsgTracking::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt sends a show event each time the window appears again; the flag keeps the server calls
    // and the filling of the lists to the first one.
    if (m_shown)
        return;
    m_shown = true;
    guarded([this] { FormShow(); });
}

// The reporting service is created before the loads that follow. The users come before the
// creatives; the actions list is filled in both steps, and the second time it has the events
// fetched for the chosen creatives.
void TfrmMsgTracking::FormShow()
{
    TranslateControl(this);
    SetSkin();
    if (!Session().ReportingService)
        CreateReportingService();
    LoadUsers();
    LoadCreatives();
    LoadFields();
}

void TfrmMsgTracking::SetSkin()
{
    applyDialogSkin(this, nullptr, nullptr);
    for (QLabel *label : {ui->lblCreatives, ui->lblUsers, ui->lblActions, ui->lblDateRange, ui->lblAdvanced})
        setBold(label);
    loadSkinBanner(ui->imgLogo, ui->imgBanner);
}

// Turns presses on the three lists into toggles. Events other than a button press go straight to
// the base class.
bool TfrmMsgTracking::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return QWidget::eventFilter(watched, event);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint pos = mouse->position().toPoint();
    if (watched == ui->tvCreatives->viewport()) {
        QTreeWidgetItem *item = ui->tvCreatives->itemAt(pos);
        // A press on a node's expand sign opens or closes it and toggles nothing.
        if (item && pos.x() >= ui->tvCreatives->visualItemRect(item).left())
            guarded([&] { tvCreativesMouseDown(item); });
    } else if (watched == ui->lvUsers->viewport()) {
        // A press below the last row finds no item and toggles nothing, but is still swallowed.
        if (QTreeWidgetItem *item = ui->lvUsers->itemAt(pos))
            guarded([&] { lvUsersMouseDown(item); });
        return true; // the list is rebuilt under the press
    } else if (watched == ui->lvActions->viewport()) {
        // The press goes on to the view afterwards, which is possible because this handler changes
        // the row and does not rebuild the list.
        if (QTreeWidgetItem *item = ui->lvActions->itemAt(pos))
            guarded([&] { lvActionsMouseDown(item); });
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMsgTracking::LoadUsers()
{
    WsGetVisibleUsers();
    FillUsers();
}

// Rebuilds the rows from the session, so the check marks show SelectedReportUserIDs. This deletes
// the old rows: a caller must not use an item of lvUsers after it.
void TfrmMsgTracking::FillUsers()
{
    const QVSession &s = Session();
    // A set makes the test for each row quick, however many users are selected.
    const QSet<qint32> selected(s.SelectedReportUserIDs.cbegin(), s.SelectedReportUserIDs.cend());
    ui->lvUsers->setUpdatesEnabled(false);
    ui->lvUsers->clear();
    for (const auto &user : s.VisibleUsers) {
        if (user)
            listRow(ui->lvUsers, user->ID, user->Name, selected.contains(user->ID));
    }
    ui->lvUsers->setUpdatesEnabled(true);
    FillActions();
}

void TfrmMsgTracking::LoadCreatives()
{
    TPacifier busy(this, true, QStringLiteral("Loading Creatives, Please Wait..."), false);
    // Lets the wait message paint before the server call blocks the thread. User input is held
    // back, so no click can start another action halfway through loading.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    WsGetReportCreativeCategories();
    FillCreatives();
}

// Builds the tree from category names that are paths with backslashes, and collects AllCreativeIDs
// on the way for the "select all" box. The check marks come from the session's ReportCreativeIDs.
void TfrmMsgTracking::FillCreatives()
{
    QVSession &s = Session();
    ui->tvCreatives->clear();
    AllCreativeIDs.clear();
    const QSet<qint32> selected(s.ReportCreativeIDs.cbegin(), s.ReportCreativeIDs.cend());
    QHash<QString, QTreeWidgetItem *> byPath;
    for (const auto &category : s.ReportCreativeCategories) {
        if (!category)
            continue;
        const QString name = category->Name;
        const qsizetype slash = name.lastIndexOf(QLatin1Char('\\'));
        // For "A\B\C" the parent is looked up as "A\B" and the node shows "C". The parent must
        // already have been read from the list; if it has not, the category becomes a top-level
        // node under its full name.
        QTreeWidgetItem *parent = slash >= 0 ? byPath.value(name.left(slash)) : nullptr;
        QTreeWidgetItem *node = nullptr;
        if (parent) {
            node = new QTreeWidgetItem();
            // Inserted at the front, so subcategories stand above the creatives already added to
            // the parent, and a later subcategory stands above an earlier one.
            parent->insertChild(0, node);
            node->setText(0, name.mid(slash + 1));
        } else {
            node = new QTreeWidgetItem(ui->tvCreatives);
            node->setText(0, name);
        }
        // Categories can be opened but not selected, and have no check box as no check state is
        // set on them.
        node->setFlags(Qt::ItemIsEnabled);
        node->setData(0, KindRole, CategoryNode);
        node->setData(0, IdRole, category->ID);
        byPath.insert(name, node);
        for (const auto &creative : category->Creatives) {
            if (!creative)
                continue;
            auto *item = new QTreeWidgetItem(node);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setText(0, creative->Name);
            item->setData(0, KindRole, CreativeNode);
            item->setData(0, IdRole, creative->ID);
            setChecked(item, 0, selected.contains(creative->ID));
            AllCreativeIDs.append(creative->ID);
        }
    }
    WsGetReportCreativeEvents();
    FillActions();
    FillVariables();
}

void TfrmMsgTracking::FillActions()
{
    const QVSession &s = Session();
    ui->lvActions->clear();
    // With no creative chosen there is nothing to offer, so the list stays empty whatever events
    // the session still holds.
    if (s.ReportCreativeIDs.isEmpty())
        return;
    const QSet<qint32> selected(s.DetailEventIDs.cbegin(), s.DetailEventIDs.cend());
    ui->lvActions->setUpdatesEnabled(false);
    for (const auto &event : s.ReportCreativeEvents) {
        if (event)
            listRow(ui->lvActions, event->ID, TranslateText(event->Name), selected.contains(event->ID));
    }
    // Puts action 56 right above 7 and 6 right above 12, where both of a pair are listed. Only the
    // rows move: the order of DetailEventIDs, which the records' flags follow, is not touched.
    moveActionBefore(ui->lvActions, 56, 7);
    moveActionBefore(ui->lvActions, 6, 12);
    ui->lvActions->setUpdatesEnabled(true);
}

// Fetches the variables anew and stores each ID as its entry's data, where runReport reads it.
// Refilling drops the earlier choice and selects the first variable.
void TfrmMsgTracking::FillVariables()
{
    WsGetReportCreativeVariables();
    ui->cbWhere->clear();
    for (const auto &variable : Session().ReportCreativeVariables) {
        if (variable)
            ui->cbWhere->addItem(variable->Name, variable->ID);
    }
    if (ui->cbWhere->count() > 0)
        ui->cbWhere->setCurrentIndex(0);
}

void TfrmMsgTracking::LoadFields()
{
    QVSession &s = Session();
    if (!s.ListManagerService)
        CreateListManagerService();
    TrackingFields = s.ListManagerService->GetFields(s.SessionToken(), true);
    ui->cbFieldsWhere->clear();
    for (const auto &field : TrackingFields) {
        if (field)
            ui->cbFieldsWhere->addItem(field->Name, field->ID);
    }
    // No field is chosen at first, and runReport ignores the field's value until one is. The
    // variables differ: their first entry is preselected.
    ui->cbFieldsWhere->setCurrentIndex(-1);
}

void TfrmMsgTracking::tvCreativesMouseDown(QTreeWidgetItem *item)
{
    if (!item || item->data(0, KindRole).toInt() != CreativeNode)
        return;
    TPacifier busy(this, true, QStringLiteral("Please Wait..."), false);
    QVSession &s = Session();
    const qint32 id = item->data(0, IdRole).toInt();
    setChecked(item, 0, !isChecked(item, 0));
    // The session's list changes before the refills below, because FillActions tests it: removing
    // the last creative has to empty the actions list at once.
    toggleInOrder(s.ReportCreativeIDs, id);
    WsGetReportCreativeEvents();
    FillActions();
    FillVariables();
}

void TfrmMsgTracking::lvUsersMouseDown(QTreeWidgetItem *item)
{
    TPacifier busy(this, true, QStringLiteral("Please Wait..."), false);
    // The ID is read before FillUsers, which deletes the row that item points to.
    toggleUser(Session().SelectedReportUserIDs, item->data(0, IdRole).toInt());
    FillUsers();
}

void TfrmMsgTracking::lvActionsMouseDown(QTreeWidgetItem *item)
{
    TPacifier busy(this, true, QStringLiteral("Please Wait..."), false);
    // The row and the session's list are flipped together and nothing is refilled, so item stays
    // valid for the view, which handles the same press next.
    setChecked(item, 0, !isChecked(item, 0));
    toggleInOrder(Session().DetailEventIDs, item->data(0, IdRole).toInt());
}

void TfrmMsgTracking::cbSelAllCreativesClick()
{
    if (Busy)
        return;
    QVSession &s = Session();
    TPacifier busy(this, false, T("frmstring1", "Please Wait"), true);
    Busy = true;
    const bool all = ui->cbSelAllCreatives->isChecked();
    if (all) {
        // A copy, so later toggles of single creatives leave AllCreativeIDs complete for the next
        // use of the box.
        s.ReportCreativeIDs = AllCreativeIDs;
    } else {
        s.ReportCreativeIDs.clear();
        // Without creatives no action can be shown or unticked, so the chosen actions go too;
        // btndoneClick would otherwise count choices that the user cannot see.
        s.DetailEventIDs.clear();
    }
    Busy = false;
    // The marks are set on the existing rows instead of calling FillCreatives, which would rebuild
    // the tree and close the branches the user has opened.
    for (QTreeWidgetItemIterator it(ui->tvCreatives); *it; ++it) {
        if ((*it)->data(0, KindRole).toInt() == CreativeNode)
            setChecked(*it, 0, all);
    }
    WsGetReportCreativeEvents();
    FillActions();
    FillVariables();
}

void TfrmMsgTracking::cbSelAllUsersClick()
{
    if (Busy)
        return;
    QVSession &s = Session();
    TPacifier busy(this, false, T("frmstring1", "Please Wait"), true);
    // Cleared in both cases, so ticking the box starts from an empty list and gives each user of
    // VisibleUsers in that order, without doubling earlier choices.
    s.SelectedReportUserIDs.clear();
    if (ui->cbSelAllUsers->isChecked()) {
        for (const auto &user : s.VisibleUsers) {
            if (user)
                s.SelectedReportUserIDs.append(user->ID);
        }
    }
    FillUsers();
}

void TfrmMsgTracking::cbSelAllActionsClick()
{
    if (Busy)
        return;
    QVSession &s = Session();
    TPacifier busy(this, true, QStringLiteral("Please Wait..."), false);
    // As with the users, the list is built afresh. It takes the order of ReportCreativeEvents, not
    // the order of the rows that FillActions has moved.
    s.DetailEventIDs.clear();
    if (ui->cbSelAllActions->isChecked()) {
        for (const auto &event : s.ReportCreativeEvents) {
            if (event)
                s.DetailEventIDs.append(event->ID);
        }
    }
    FillActions();
}

void TfrmMsgTracking::rbUserDefinedClick()
{
    const bool own = ui->rbUserDefined->isChecked();
    // The labels are hidden along with the pickers; toggled fires for the button going off and the
    // one going on, and the last call leaves the right state.
    for (QWidget *w : std::initializer_list<QWidget *>{ui->dFrom, ui->dTo, ui->lblFrom, ui->lblTo})
        w->setVisible(own);
}

void TfrmMsgTracking::runReport()
{
    QVSession &s = Session();
    const TrackingRange range = ui->rbWeekToDate->isChecked()    ? TrackingRange::WeekToDate
                                : ui->rbMonthToDate->isChecked() ? TrackingRange::MonthToDate
                                : ui->rbYearToDate->isChecked()  ? TrackingRange::YearToDate
                                                                 : TrackingRange::UserDefined;
    if (range == TrackingRange::UserDefined) {
        // Sets the pickers themselves, not just the request, so dateRangeText later prints the
        // same bounds that were sent.
        ui->dFrom->SetTime(QTime(0, 0));
        ui->dTo->SetTime(QTime(23, 59));
    }
    // A value typed without a variable or a field to compare it with is no condition.
    std::optional<TrackingCondition> variable, field;
    if (!ui->edInput->text().isEmpty() && ui->cbWhere->currentIndex() >= 0)
        variable = TrackingCondition{ui->cbWhere->currentData().toInt(), ui->cbContains->currentIndex(),
                                     ui->edInput->text()};
    if (!ui->edFieldsInput->text().isEmpty() && ui->cbFieldsWhere->currentIndex() >= 0)
        field = TrackingCondition{ui->cbFieldsWhere->currentData().toInt(),
                                  ui->cbFieldsContains->currentIndex(), ui->edFieldsInput->text()};
    // The pointers only have to last for this call, as trackingCriteria copies the ID, operator
    // and value. A null one leaves its condition out.
    s.DetailCriteria = trackingCriteria(s.ReportCreativeIDs, s.SelectedReportUserIDs,
                                        trackingDateRange(range, ui->dFrom->Date(), ui->dTo->Date()),
                                        variable ? &*variable : nullptr, field ? &*field : nullptr);
    // Set before the read below, which takes it as the size of the page; WriteReportPage uses the
    // same value for the paging rows.
    s.DetailPageSize = 50;
    RunDetailReport();
    // Reads the first page only after the report has run.
    WsReadDetailReport(0, s.DetailPageSize);
}

void TfrmMsgTracking::btndoneClick()
{
    QVSession &s = Session();
    // The checks stop at the first empty selection, so the user gets one message at a time and no
    // progress is started.
    if (s.ReportCreativeIDs.isEmpty()) {
        showMessageForm(T("QVMessage1", "You must select at least one creative to run a report."));
        return;
    }
    if (s.SelectedReportUserIDs.isEmpty()) {
        showMessageForm(T("QVMessage2", "You must select at least one user to run a report."));
        return;
    }
    if (s.DetailEventIDs.isEmpty()) {
        showMessageForm(T("QVMessage3", "You must select at least one event to run a report."));
        return;
    }
    {
        if (frmMain)
            frmMain->StartProgress(frmMain);
        // The destructor ends the progress display when the block is left, also when runReport
        // throws. The block closes before WriteReportPage, so the display is gone by the time the
        // viewer opens.
        struct Stop
        {
            ~Stop()
            {
                if (frmMain)
                    frmMain->StopProgress();
            }
        } stop;
        runReport();
    }
    WriteReportPage(true);
}

// Takes the date choice of the quick totals over into this form's buttons and pickers. It leaves
// them alone when that window is missing or hidden, offers no dateRange hook, or the hook returns
// no range.
void TfrmMsgTracking::takeQuickTotalsDates()
{
    QWidget *quickTotals = ModuleRegistry::moduleWindow<QWidget>(9);
    const auto &dateRange = quickTotalsViewerHooks().dateRange;
    if (!quickTotals || !quickTotals->isVisible() || !dateRange)
        return;
    const auto range = dateRange();
    if (!range)
        return;
    switch (range->RangeType) {
    case QVRDateRangeType::QVDT_WEEKTODATE:
        ui->rbWeekToDate->setChecked(true);
        break;
    case QVRDateRangeType::QVDT_YEARTODATE:
        ui->rbYearToDate->setChecked(true);
        break;
    case QVRDateRangeType::QVDT_BETWEEN:
        // The drill-down's page shows the quick totals' own dates, not this hidden form's defaults.
        ui->rbUserDefined->setChecked(true);
        ui->dFrom->SetDateTime(range->Date1);
        ui->dTo->SetDateTime(range->Date2);
        break;
    // Month to date, and any range type without a button of its own, ends up here.
    default:
        ui->rbMonthToDate->setChecked(true);
        break;
    }
}

// Tests the three fixed ranges in turn and treats whatever is left as the user-defined one, as
// runReport does. The text is plain; criteriaTable escapes it.
QString TfrmMsgTracking::dateRangeText() const
{
    if (ui->rbWeekToDate->isChecked())
        return T("frmstring18", "Week to Date");
    if (ui->rbMonthToDate->isChecked())
        return T("frmstring19", "Month to Date");
    if (ui->rbYearToDate->isChecked())
        return T("frmstring20", "Year to Date");
    return T("frmstring21", "From") + trackingDateTime(ui->dFrom->DateTime()) + T("frmstring22", "To") +
           trackingDateTime(ui->dTo->DateTime());
}

// Writes the current page of the session's records to mtreport.htm and, with openViewer set, shows
// it. With openViewer false it only rewrites the file and keeps the lines in PageLines.
// viewerOwner may be null, and this form then owns the viewer.
void TfrmMsgTracking::WriteReportPage(bool openViewer, QWidget *viewerOwner)
{
    const QVSession &s = Session();
    const TrackingLookups lookups = TrackingLookups::fromSession();
    TrackingPage page;
    page.criteria.generated = QDateTime::currentDateTime();
    for (const qint32 id : s.SelectedReportUserIDs) {
        // IDs that have no name in the lookups are left out, so the joined list has no empty
        // entries.
        if (lookups.userNames.contains(id))
            page.criteria.userNames.append(lookups.userNames.value(id));
    }
    page.criteria.allCreatives = ui->cbSelAllCreatives->isChecked();
    for (const qint32 id : s.ReportCreativeIDs) {
        if (lookups.creativeNames.contains(id))
            page.criteria.creativeNames.append(lookups.creativeNames.value(id));
    }
    for (const qint32 id : s.DetailEventIDs) {
        if (lookups.eventNames.contains(id))
            page.criteria.eventNames.append(lookups.eventNames.value(id));
    }
    // Must run before dateRangeText, which reads the buttons and pickers that this may change.
    takeQuickTotalsDates();
    page.criteria.dateRange = dateRangeText();
    if (!ui->edInput->text().isEmpty())
        page.criteria.advancedQuery = T("frmstring24", "Where") + QLatin1Char(' ') +
                                      ui->cbWhere->currentText() + QLatin1Char(' ') +
                                      ui->cbContains->currentText() + QLatin1Char(' ') + ui->edInput->text();
    page.pageIndex = PageIndex;
    // A size that is zero or negative, as when no report has set it, is replaced by 50 to keep the
    // paging arithmetic meaningful.
    page.pageSize = s.DetailPageSize > 0 ? s.DetailPageSize : 50;
    page.recordCount = s.DetailRecordCount;
    // Only a pointer to the session's records, not a copy; it is used by trackingPageLines just
    // below, before anything can replace them.
    page.records = &s.DetailRecords;
    page.detailEventIds = s.DetailEventIDs;
    page.contentUrl = s.CurrentClient.ContentURL;
    PageLines = trackingPageLines(page, lookups);
    const QString path = TfrmReport::tempFolder() + QStringLiteral("mtreport.htm");
    // Throwing here keeps the viewer from opening on a page left over from an earlier run.
    if (!writeReportLines(path, PageLines))
        throw std::runtime_error("The report page could not be written.");
    if (!openViewer)
        return;
    // The viewer's paging links page through this form's report while it is open.
    QPointer<TfrmMsgTracking> previous = frmMsgTracking;
    // Restore puts the earlier form back on leaving, also when the viewer throws. It holds a
    // QPointer, so a form destroyed in the meantime comes back as null and not as a dangling
    // pointer.
    frmMsgTracking = this;
    struct Restore
    {
        QPointer<TfrmMsgTracking> previous;
        ~Restore() { frmMsgTracking = previous; }
    } restore{previous};
    showReportViewer(viewerOwner ? viewerOwner : this, path, T("frmstring7", "Message Tracking Report"),
                     true);
    // Back to the first page once showReportViewer has returned, since the next run reads page 0
    // again.
    PageIndex = 0;
}

// Writes the session's current message to details.htm. With no details loaded it uses an empty
// object, which gives a page with its headings and blank values.
void writeTrackingDetailsPage()
{
    const auto &details = Session().MessageDetails;
    const QStringList lines = details ? detailsPageLines(*details) : detailsPageLines(QVRMessageDetails());
    // The form's PageLines are replaced as well, so they hold the page written last, be it the
    // report or the details.
    if (frmMsgTracking)
        frmMsgTracking->PageLines = lines;
    if (!writeReportLines(TfrmReport::tempFolder() + QStringLiteral("details.htm"), lines))
        throw std::runtime_error("The details page could not be written.");
}
