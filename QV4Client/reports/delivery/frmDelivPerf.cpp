/*
 * Shows delivery results per domain as a pie, a rate chart and a list of alerts, all for one set
 * of creatives and date ranges. The first show loads default criteria, then a one-shot timer runs
 * the report: a worker fetches it into PerformanceReport, and the pie and chart are drawn from
 * that. A report with rows also starts an alerts thread, whose result arrives later through queued
 * signals and counts only while its run is the newest. An empty result opens the criteria dialog,
 * which feeds new criteria back into RunReport until rows come back or the user gives up.
 */
#include "reports/delivery/frmDelivPerf.h"

#include "ui_frmDelivPerf.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "reports/charts/SCChart.h"
#include "reports/charts/SCMisc.h"
#include "reports/charts/SCPie.h"
#include "reports/delivery/AlertsThread.h"
#include "reports/delivery/frmReportCriteria.h"
#include "server/QVUtils.h"

#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>

namespace qvws = QVWebServices;

namespace {

// The text is decoded as Latin-1, so literals passed here must stay within that character set.
QString T(const char *text, const char *key)
{
    return TranslatePhrase("frmDelivPerf", key, QString::fromLatin1(text));
}

// Colours are written as the platform writes them, 0xBBGGRR.
QColor bgr(quint32 value)
{
    // The lowest byte is red: 0xD49051 gives red 0x51 (81), green 0x90 (144) and blue 0xD4 (212).
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// Series count from 1 and this table from 0, so slice n takes entry n - 1. Its twelve entries are
// the limit of the loop in SetSkin.
constexpr quint32 SliceColours[] = {0xD49051, 0xBB2B34, 0xFEED9D, 0x68BF98, 0xEDC981, 0x2DB426,
                                    0xD565C0, 0x7C8BFB, 0xB67E41, 0x2BBF98, 0xD2CF34, 0xB17DFF};

// An alert row; rows order by the list's sort column as numbers where both read as numbers. Each cell is
// read once, when its text is set, rather than at every comparison of a sort.
class AlertItem : public QTreeWidgetItem
{
public:
    // Used for the waiting row. Its cells are never read as numbers, so it compares as text
    // through compareAlertTexts.
    explicit AlertItem(QTreeWidget *view) : QTreeWidgetItem(view) {}
    explicit AlertItem(const QStringList &texts) : QTreeWidgetItem(texts)
    {
        // Stops at six cells, the size of the caches. Text changed later through setText does not
        // refresh them, so rows that are to sort as numbers must get their texts here.
        for (int c = 0; c < texts.size() && c < int(m_numbers.size()); ++c)
            m_numbers[c] = delivperf::readAlertNumber(texts.at(c), &m_isNumber[c]);
    }

    // QTreeWidget calls this for every pair while sorting. A row outside a tree has no sort column
    // and compares by column 0.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const auto *alert = dynamic_cast<const AlertItem *>(&other);
        // The cached numbers count only when both cells read as numbers: "1,200" then sorts above
        // "900". The range check keeps a column of -1 or beyond the sixth out of the arrays.
        if (alert && column >= 0 && column < int(m_numbers.size()) && m_isNumber[column] &&
            alert->m_isNumber[column])
            return m_numbers[column] < alert->m_numbers[column];
        return delivperf::compareAlertTexts(text(column), other.text(column)) < 0;
    }

private:
    std::array<double, 6> m_numbers{};
    std::array<bool, 6> m_isNumber{};
};

} // namespace

TfrmDelivPerf::TfrmDelivPerf(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TfrmDelivPerf>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmDelivPerf"));
    setWindowFlag(Qt::FramelessWindowHint);

    auto *pie = ui->pieSBD;
    pie->SetOptions(coShowPercent);
    pie->SetExploded(false);
    pie->SetPercentExplode(30);
    pie->SetHintOptions(hoSeries | hoPercent | hoFocus);
    // A slice is a series with a single point, so the number of series is the number of slices.
    pie->SetNSeries(6);
    pie->SetNPoint(1);
    pie->SetBorderWidth(10);
    pie->SetBackColor(bgr(16052976));
    pie->Legend()->SetAlignment(laRight);
    pie->Legend()->SetFrame(true);
    pie->Legend()->SetColor(palette().color(QPalette::Base));
    pie->Legend()->SetVisible(true);
    pie->Legend()->SetMaxWidth(50);
    pie->SetAntiAlias(aaHi);

    auto *bars = ui->barRates;
    bars->SetNPoint(6);
    bars->SetBorderWidth(7);
    bars->SetBackColor(bgr(16052976));
    bars->Legend()->SetAlignment(laRight);
    bars->Legend()->SetFrame(true);
    bars->Legend()->SetColor(palette().color(QPalette::Base));
    bars->Legend()->SetMaxWidth(50);
    bars->SetAntiAlias(aaLo);
    // A printf pattern: the value, then a literal percent sign, so 45 is labelled "45%".
    bars->SetValueFormatLeft(QStringLiteral("%g%%"));
    bars->SetXAxis(aoVisible | aoLabel | aoLine | aoTick);
    bars->SetYLeftAxis(aoVisible | aoLabel | aoLine | aoTick | aoGrid);
    bars->SetYRightAxis(aoVisible | aoLabel | aoLine | aoTick | aoGrid);
    bars->SetOptions(coStaggerXLabel);
    bars->SetWallColor(palette().color(QPalette::Button));
    bars->SetXGridColor(palette().color(QPalette::Mid));
    bars->SetYLeftGridColor(palette().color(QPalette::Mid));
    bars->SetYRightGridColor(palette().color(QPalette::Mid));
    bars->SetPercent3D(25);
    bars->YLeftInitValue()->SetMax(99);
    bars->YLeftInitValue()->SetEnabled(true);
    bars->SetNVisiblePoint(6);
    bars->SetLeftVisiblePoint(1);
    bars->SetHintOptions(hoSeries | hoValue | hoFocus);
    bars->OnGetHint = [this](TSCMain *, int aSeries, int aPoint, int aLegend, QString &text) {
        barRatesGetHint(aSeries, aPoint, aLegend, text);
    };

    // A header emits sectionClicked only while its sections are clickable, and sorting by column
    // hangs on that signal.
    ui->lvAlerts->header()->setSectionsClickable(true);
    const int widths[] = {112, 115, 119, 51, 57, 57};
    for (int c = 0; c < 6; ++c)
        ui->lvAlerts->setColumnWidth(c, widths[c]);
    connect(ui->lvAlerts->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { guarded([&] { lvAlertsColumnClick(column); }); });
    // activated fires for a choice by the user, not for setCurrentIndex, so LoadReport can preset
    // the box without starting a redraw or a report.
    connect(ui->cbShowNum, &QComboBox::activated, this,
            [this](int index) { guarded([&] { cbShowNumSelect(index); }); });
    connect(ui->btnEditCriteria, &QToolButton::clicked, this,
            [this] { guarded([&] { btnEditCriteriaClick(); }); });
    // Wheel events over the report area arrive at the scroll area's viewport, so the filter goes
    // there and not on the scroll area itself.
    ui->cbShowNum->installEventFilter(this);
    ui->ScrollBox1->viewport()->installEventFilter(this);

    // Single shot with the shortest delay: the report starts from the event loop after the show
    // event has returned, so the long fetch does not run inside it.
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(1);
    m_updateTimer->setSingleShot(true);
    connect(m_updateTimer, &QTimer::timeout, this, [this] { guarded([&] { UpdateTimerTimer(); }); });
    m_spinTimer = new QTimer(this);
    m_spinTimer->setInterval(500);
    connect(m_spinTimer, &QTimer::timeout, this, [this] { SpinTimerTimer(); });

    // The report area stays hidden until RunReport has filled the pie and the chart.
    setReportControlsVisible(false);
}

TfrmDelivPerf::~TfrmDelivPerf()
{
    // Threads still running are let go rather than waited for: each has been told to report nothing
    // more, the window's connections go with it, and a thread deletes itself once it ends.
    for (const QPointer<TAlertsThread> &thread : std::as_const(AlertThreads)) {
        // The QPointer has turned null because the thread already ended and deleted itself.
        if (!thread)
            continue;
        thread->cancel();
        disconnect(thread, nullptr, this, nullptr);
    }
}

TSCPie *TfrmDelivPerf::pieSBD() const
{
    return ui->pieSBD;
}

TSCChart *TfrmDelivPerf::barRates() const
{
    return ui->barRates;
}

QTreeWidget *TfrmDelivPerf::lvAlerts() const
{
    return ui->lvAlerts;
}

void TfrmDelivPerf::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window, and
    // must not load again.
    if (m_shown || event->spontaneous())
        return;
    // Set before FormShow, so that a show event arriving meanwhile cannot enter it twice. A second
    // pass would add the three rate series again.
    m_shown = true;
    guarded([this] { FormShow(); });
}

// The criteria line is shortened to fit the label, so a new width needs a new cut of the full
// text.
void TfrmDelivPerf::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    DrawCriteria();
}

bool TfrmDelivPerf::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        const bool overCombo = watched == ui->cbShowNum;
        // A focused combo box handles the wheel itself and changes its choice as usual.
        if (overCombo && ui->cbShowNum->hasFocus())
            return false;
        // The wheel moves the report area by a fixed step; over an unfocused combo box it does the same
        // instead of changing the choice.
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (!overCombo && !ui->ScrollBox1->hasFocus())
            ui->ScrollBox1->setFocus();
        QScrollBar *bar = ui->ScrollBox1->verticalScrollBar();
        const int delta = wheel->angleDelta().y();
        // Only the sign of the turn counts: a delta of -120 or -15 moves the bar from 100 to 130.
        // The scroll bar limits the value to its range, and a purely sideways turn moves nothing.
        if (delta != 0)
            bar->setValue(bar->value() + (delta < 0 ? 30 : -30));
        event->accept();
        // Returning true ends the event here, otherwise the scroll area or the combo box would act
        // on it as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmDelivPerf::setReportControlsVisible(bool visible)
{
    ui->scrollContents->setVisible(visible);
}

// Runs once per window. The criteria and the token must be in place before the timer starts, since
// RunReport reads both.
void TfrmDelivPerf::FormShow()
{
    TranslateControl(this);
    ui->lblAlerts->setText(T("Delivery Alerts", "frmstring27"));
    ui->lblCriteria->setText(TranslatePhrase("frmDelivPerf", "Criteria", QStringLiteral("Criteria")));
    ui->pieSBD->SetTopCaption(QStringLiteral("<center><b>") + T("Sent by Domain", "frmstring28") +
                              QStringLiteral("</b></center>"));
    ui->barRates->SetTopCaption(QStringLiteral("<center><b>") + T("Event Rates", "frmstring29") +
                                QStringLiteral("</b></center>"));
    ui->lblShow->setText(T("Top Domains", "frmstring30"));
    // Each pair is the English text and its translation key. They differ for the Delivery column,
    // whose key is "Delivery2".
    const char *columns[][2] = {{"Domain", "Domain"}, {"Creative", "Creative"},  {"Deployment", "Deployment"},
                                {"Sent", "Sent"},     {"Delivery", "Delivery2"}, {"Open", "Open"}};
    for (int c = 0; c < 6; ++c)
        ui->lvAlerts->headerItem()->setText(c, T(columns[c][0], columns[c][1]));
    SetSkin();
    LoadReport(Session().SessionToken());
    m_updateTimer->start();
    ui->pnlCriteria->setFrameShape(QFrame::Box);
    ui->pnlReport->setFrameShape(QFrame::Box);
}

void TfrmDelivPerf::UpdateTimerTimer()
{
    m_updateTimer->stop();
    if (!RunReport())
        btnEditCriteriaClick();
}

void TfrmDelivPerf::SetSkin()
{
    applyWindowSkin(this);
    // Without skin information the three areas keep the colours they have.
    if (const auto &skin = Session().SkinInfo) {
        paintBackground(ui->lbltopcolor, colorFromSkinText(skin->TopBarColor));
        paintBackground(ui->pnlCriteria, colorFromSkinText(skin->UIColor1));
        paintBackground(ui->imgCriteria, colorFromSkinText(skin->UIColor1));
    }
    setBold(ui->lblv);
    // Covers the series the pie has at this moment, at most twelve. This has to come before the
    // first FillPie, which may change the number of series.
    for (int s = 1; s <= 12 && s <= ui->pieSBD->NSeries(); ++s)
        ui->pieSBD->SetSeriesColor(s, bgr(SliceColours[s - 1]));
    loadSkinBanner(ui->imgLogo, ui->bannerBG);
    loadSkinPicture(ui->img1, QStringLiteral("title1.gif"));
}

void TfrmDelivPerf::LoadReport(const QString &token)
{
    SetStatus(2, T("Receiving Delivery Performance Report", "frmstring1"));
    ReportToken = token;
    // Presets the second choice, and the next line reads its number, so the entries of the box
    // must be plain numbers; toInt gives 0 for other text.
    ui->cbShowNum->setCurrentIndex(1);
    ShownDomains = ui->cbShowNum->currentText().toInt();
    // The last entry serves as the largest. The report is requested for that many domains, so a
    // smaller choice later needs only a redraw and no new request.
    MaxDomains = ui->cbShowNum->itemText(ui->cbShowNum->count() - 1).toInt();

    auto monthToDate = std::make_shared<qvws::QVRDateRange>();
    monthToDate->RangeType = qvws::QVRDateRangeType::QVDT_MONTHTODATE;
    const auto reporting = qvws::GetQVReportingSoap(Session().WebServiceBasePath);
    // The list of creatives is fetched on the calling thread, so the window waits for it. The
    // report starts with all of them and the month to date.
    SetCriteria(reporting->GetCreatives(token), {monthToDate});

    // The order is fixed by delivperf::RateColumns: FillRates writes values[0] to series 1, which
    // must be Click, then Open, then Delivery. barRatesGetHint counts on the same order.
    const struct
    {
        const char *caption;
        quint32 colour;
    } series[] = {{"Click", 0xD49051}, {"Open", 0xBB2B34}, {"Delivery", 0xFEED9D}};
    for (const auto &s : series) {
        ui->barRates->AddSeries(3, 0, bgr(s.colour),
                                TranslatePhrase("frmDelivPerf", s.caption, QString::fromLatin1(s.caption)),
                                0);
        SetStatus(2, T("Delivery Performance Report Received", "frmstring1"));
    }
}

// The one way new criteria enter the window. It keeps the full criteria text in CriteriaText, so
// that DrawCriteria can cut it afresh for any width.
void TfrmDelivPerf::SetCriteria(const qvws::ArrayOfQVRCreative &creatives,
                                const qvws::ArrayOfQVRDateRange &dateRanges)
{
    ReportCreatives = creatives;
    ReportDateRanges = dateRanges;
    CriteriaText = delivperf::criteriaText(int(creatives.size()), dateRanges);
    DrawCriteria();
}

void TfrmDelivPerf::DrawCriteria()
{
    QLabel *target = ui->imgCriteria;
    // The margin lies on both sides: a label 400 wide with a margin of 5 leaves 390. A label
    // narrower than its margins would give a negative width, hence the 0.
    const int width = std::max(0, target->width() - 2 * target->margin());
    target->setText(target->fontMetrics().elidedText(CriteriaText, Qt::ElideRight, width));
    target->setToolTip(QString());
}

// Returns false only when a report was requested and came back missing or without rows, which
// tells the callers to ask for other criteria. Without creatives nothing is requested and the
// result is true.
bool TfrmDelivPerf::RunReport()
{
    bool ran = false;
    {
        TPacifier busy(window(), true, T("Getting Delivery Performance Report", "frmstring1"), true);
        // The old report goes first, so that a run without creatives, or one that brings nothing,
        // draws the "None" slice and not the previous figures.
        PerformanceReport.reset();
        if (!ReportCreatives.isEmpty()) {
            ran = true;
            // The fills below read PerformanceReport, so this call must not return before the
            // worker has stored it.
            RunProcInThread([this] { RunPerformanceReport(); });
        }
        FillPie();
        FillRates();
        setReportControlsVisible(true);
    }
    // The block above has ended, so the busy display is gone before focus moves and before a
    // caller opens a dialog.
    ui->ScrollBox1->setFocus();
    if (!ran)
        return true;
    if (!PerformanceReport || PerformanceReport->SubGroups.isEmpty())
        return false;
    startAlerts();
    return true;
}

// Runs on the worker given to RunProcInThread, so it works on data members alone and must not
// touch widgets.
void TfrmDelivPerf::RunPerformanceReport()
{
    const auto criteria =
        delivperf::performanceCriteria(MaxDomains, delivperf::creativeIds(ReportCreatives), ReportDateRanges);
    const auto reporting = qvws::GetQVReportingSoap(Session().WebServiceBasePath);
    PerformanceReport = reporting->SummaryReport(ReportToken, criteria);
}

// Taking a number from m_alertRuns makes this run the newest. Threads started earlier go on, but
// their results no longer reach the list.
void TfrmDelivPerf::startAlerts()
{
    auto *thread = new TAlertsThread;
    thread->Init(ReportToken, ReportCreatives, ReportDateRanges, m_alertRuns.start(),
                 Session().WebServiceBasePath);
    // Queued, because both slots change widgets and so must run in the window's thread, not in the
    // one that emits. They are connected before start so that no early signal is lost.
    connect(thread, &TAlertsThread::alertsStarted, this, &TfrmDelivPerf::alertsStarted, Qt::QueuedConnection);
    connect(thread, &TAlertsThread::alertsFinished, this, &TfrmDelivPerf::alertsFinished,
            Qt::QueuedConnection);
    // The thread owns itself: nobody ever has to wait for it.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Entries of threads that have deleted themselves are null by now; dropping them keeps the
    // list from growing with each run.
    AlertThreads.removeAll(nullptr);
    AlertThreads.append(thread);
    thread->start();
}

void TfrmDelivPerf::alertsStarted(quint64 run)
{
    if (!m_alertRuns.isCurrent(run))
        return;
    ui->lvAlerts->clear();
    // A single waiting row replaces the old alerts. Its text appears with the first tick of the
    // spin timer, half a second later.
    ui->lvAlerts->addTopLevelItem(new AlertItem(ui->lvAlerts));
    SpinIndex = 0;
    m_spinTimer->start();
}

void TfrmDelivPerf::alertsFinished(quint64 run, const std::shared_ptr<qvws::QVReportGroup> &report)
{
    if (m_alertRuns.isCurrent(run)) {
        m_spinTimer->stop();
        if (report)
            FillAlerts(*report);
    }
    // Sent for superseded runs too, so a listener must compare the run number if it cares only for
    // the newest.
    emit alertsDone(run);
}

void TfrmDelivPerf::SpinTimerTimer()
{
    static const QString frames[] = {QStringLiteral("/"), QStringLiteral("\u2013"), QStringLiteral("\\")};
    // The row can be absent, as the list may be empty; the animation then just moves on.
    if (QTreeWidgetItem *row = ui->lvAlerts->topLevelItem(0))
        row->setText(0, T("Getting Alerts", "frmstring25") + QStringLiteral(".. ") + frames[SpinIndex]);
    // Goes 0, 1, 2 and back to 0, which keeps the index inside the three frames.
    SpinIndex = (SpinIndex + 1) % 3;
}

// Flattens the tree of domain, creative and deployment into one row per deployment: a domain with
// two creatives of three deployments each gives six rows. Branches with a null entry or no
// subgroup are skipped.
void TfrmDelivPerf::FillAlerts(const qvws::QVReportGroup &report)
{
    ui->lvAlerts->clear();
    QList<QTreeWidgetItem *> rows;
    for (const auto &domain : report.SubGroups) {
        if (!domain || !domain->SubGroup)
            continue;
        for (const auto &creative : domain->SubGroup->SubGroups) {
            if (!creative || !creative->SubGroup)
                continue;
            for (const auto &deployment : creative->SubGroup->SubGroups) {
                if (!deployment)
                    continue;
                QStringList texts = {domain->Name, creative->Name, deployment->Name};
                // The first three values fill Sent, Delivery and Open. With fewer values the list
                // of texts is shorter and the remaining cells stay empty.
                texts += deployment->ColumnValues.mid(0, 3);
                rows.append(new AlertItem(texts));
            }
        }
    }
    // The tree takes ownership of the rows. They go in together and are sorted once afterwards.
    ui->lvAlerts->addTopLevelItems(rows);
    SortColumn = 3;
    sortAlerts(3, true);
    // The list now shows the highest sent count first, so the next click on that column must turn
    // it to ascending.
    SortDescending[3] = false;
}

void TfrmDelivPerf::sortAlerts(int column, bool descending)
{
    ui->lvAlerts->sortItems(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TfrmDelivPerf::lvAlertsColumnClick(int column)
{
    if (column < 0 || column >= 6)
        return;
    SortColumn = column;
    // Uses the direction stored for this column, then flips it for the next click. Each column has
    // its own flag, so sorting by another one in between does not disturb it.
    sortAlerts(column, SortDescending[column]);
    SortDescending[column] = !SortDescending[column];
}

void TfrmDelivPerf::FillPie()
{
    TSCPie *pie = ui->pieSBD;
    pie->BeginUpdate();
    pie->Clear(0);
    // A null report is allowed and gives the single "None" slice.
    const delivperf::PieFill fill = delivperf::pieFill(PerformanceReport.get(), ShownDomains);
    if (fill.none) {
        pie->SetNSeries(1);
        pie->SetSeriesCaption(1, fill.slices.at(0).caption);
        pie->SetValue(1, 1, float(fill.slices.at(0).value));
        pie->SetSeriesColor(1, QColor(Qt::white));
    } else {
        // An earlier "None" fill painted series 1 white, so its own colour has to be restored.
        pie->SetSeriesColor(1, bgr(SliceColours[0]));
        pie->SetNSeries(int(fill.slices.size()));
        for (int i = 0; i < fill.slices.size(); ++i) {
            pie->SetSeriesCaption(i + 1, fill.slices.at(i).caption);
            pie->SetValue(i + 1, 1, float(fill.slices.at(i).value));
        }
    }
    pie->SetOptions(fill.showPercentAndLegend ? coShowPercent : 0);
    pie->Legend()->SetVisible(fill.showPercentAndLegend);
    pie->EndUpdate();
}

void TfrmDelivPerf::FillRates()
{
    TSCChart *bars = ui->barRates;
    bars->BeginUpdate();
    bars->Clear(1);
    bars->Clear(3);
    bars->SetPointCaption(1, QString());
    const delivperf::RatesFill fill = delivperf::ratesFill(PerformanceReport.get(), ShownDomains);
    // With an empty fill the number of points stays as the last fill or the constructor left it.
    if (!fill.empty) {
        const int points = int(fill.pointCaptions.size());
        bars->SetNPoint(points);
        bars->SetNVisiblePoint(points);
        for (int p = 0; p < points; ++p) {
            bars->SetPointCaption(p + 1, fill.pointCaptions.at(p));
            // The second limit guards against a chart that does not have its three series yet.
            // Chart series and points count from 1, the fill from 0.
            for (int s = 0; s < 3 && s < bars->NSeries(); ++s)
                bars->SetValue(s + 1, p + 1, float(fill.values[s].at(p)));
        }
    }
    // Captions get too dense from twelve points on: 11 points keep the X axis, 12 hide it. The
    // axis is set only when its state has to change.
    const bool visible = bars->NPoint() < 12;
    const bool shown = (bars->XAxis() & aoVisible) != 0;
    if (visible && !shown)
        bars->SetXAxis(aoVisible | aoLabel | aoLine | aoTick);
    else if (!visible && shown)
        bars->SetXAxis(0);
    bars->EndUpdate();
}

void TfrmDelivPerf::barRatesGetHint(int aSeries, int aPoint, int aLegend, QString &text)
{
    // A legend entry comes first and explains the rate as such; its numbers follow the order in
    // which LoadReport added the series.
    switch (aLegend) {
    case 1:
        text = T("Click Rate", "frmstring22") + QStringLiteral("<br>") +
               T("The percentage of messages opened that have clicks.", "frmstring23");
        return;
    case 2:
        text = T("Open Rate", "frmstring20") + QStringLiteral("<br>") +
               T("The percentage of messages delivered that have been opened.", "frmstring21");
        return;
    case 3:
        text = T("Delivery Rate", "frmstring18") + QStringLiteral("<br>") +
               T("The percentage of messages successfully delivered.", "frmstring19");
        return;
    default:
        break;
    }
    // The mouse is on neither a bar nor a legend entry, so the text passed in stays unchanged.
    if (aSeries < 1 || aPoint < 1)
        return;
    TSCChart *bars = ui->barRates;
    // For a point captioned "A" with an open rate of 12.5 this reads "A Open Rate: 12.50%".
    text = bars->GetPointCaption(aPoint) + QLatin1Char(' ') + bars->GetSeriesCaption(aSeries) +
           QLatin1Char(' ') + T("Rate", "frmstring26") + QStringLiteral(": ") +
           QString::number(double(bars->GetValue(aSeries, aPoint)), 'f', 2) + QLatin1Char('%');
}

void TfrmDelivPerf::cbShowNumSelect(int index)
{
    ShownDomains = ui->cbShowNum->itemText(index).toInt();
    // The report in hand was requested for MaxDomains domains. A larger choice raises that limit
    // first, because RunPerformanceReport passes it to the server criteria.
    if (ShownDomains > MaxDomains) {
        MaxDomains = ShownDomains;
        RunReport();
    }
    FillPie();
    FillRates();
}

void TfrmDelivPerf::btnEditCriteriaClick()
{
    // One dialog serves all rounds, so after an empty result the user continues from the choices
    // just made.
    TfrmReportCriteria dialog(this);
    dialog.Init(ReportToken, ReportCreatives, ReportDateRanges);
    for (;;) {
        // Leaving the dialog any other way ends the loop and keeps the criteria of the last
        // accepted round, even if that round found nothing.
        if (execModal(&dialog) != ModalResult::Ok)
            break;
        SetCriteria(dialog.GetCreatives(), dialog.GetDateRanges());
        // Also true when no creatives were chosen, so an empty selection closes the loop without
        // the message.
        if (RunReport())
            break;
        MessageDlg(T("The criteria returned no results.", "frmstring17"), MsgDlgType::Information,
                   MsgDlgBtn::OK);
    }
}
