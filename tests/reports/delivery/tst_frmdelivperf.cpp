/*
 * Runs the delivery report window against a local SOAP server and checks what it draws, what it
 * requests and how it handles its background alerts run. Opening the window loads the creatives,
 * then a performance report for the charts, then an alerts report fetched on a thread of its own.
 * Both reports use the SummaryReport call, so the server scripts look at the criteria to choose
 * the answer. The server, the global session and the queue of dialog answers outlive a test, which
 * is why init() resets them. Tests wait for the alertsDone signal before they read a finished
 * alerts list.
 */
#include "reports/delivery/AlertsThread.h"
#include "reports/delivery/frmDelivPerf.h"

#include "foundation/ModalSeam.h"
#include "reports/charts/SCChart.h"
#include "reports/charts/SCPie.h"
#include "server/QVUtils.h"
#include "server/QVWebServicesMessages.h"
#include "support/AppFailures.h"
#include "support/TestSoapServer.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace QVWebServices;
using qv::test::HttpServerReply;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;

namespace {

std::shared_ptr<QVReportSubGroup> row(const QString &name, const QStringList &texts)
{
    auto sub = std::make_shared<QVReportSubGroup>();
    sub->Name = name;
    sub->HasValues = true;
    sub->ColumnValues = texts;
    for (const QString &t : texts)
        sub->ColumnValuesNumeric.append(
            QString(t).remove(QLatin1Char('%')).remove(QLatin1Char(',')).toDouble());
    return sub;
}

// 3 domains; totals of 1,000 sent leave 100 to "Other".
std::shared_ptr<QVReportGroup> performanceReport()
{
    auto group = std::make_shared<QVReportGroup>();
    // The columns are sent, delivery, open and click. The 150% of b.com is there to show how a
    // rate above 100 is treated.
    group->SubGroups = {row("a.com", {"500", "90%", "50%", "10%"}),
                        row("b.com", {"300", "150%", "40%", "20%"}),
                        row("c.com", {"100", "80%", "30%", "5%"})};
    group->Totals = {"1000", "100%", "45%", "12%"};
    group->TotalsNumeric = {1000, 100, 45, 12};
    return group;
}

// Alerts: domain > creative > deployment, each deployment row sent, delivery and open.
std::shared_ptr<QVReportGroup> alertsReport(const QString &tag)
{
    // The tag is added to the deployment names, so a test can see from the list which run its rows
    // came from.
    auto deployments = [&](QList<std::pair<QString, QString>> rows) {
        auto group = std::make_shared<QVReportGroup>();
        for (const auto &[name, sent] : rows)
            group->SubGroups.append(row(name + tag, {sent, "0.00%", "0.00%"}));
        return group;
    };
    auto creative = [](const QString &name, std::shared_ptr<QVReportGroup> sub) {
        auto r = row(name, {});
        r->SubGroup = sub;
        auto group = std::make_shared<QVReportGroup>();
        group->SubGroups = {r};
        return group;
    };
    auto domainA = row("a.com", {});
    // The values 90, 300 and 1,200 are spread over two domains and sort differently as text and as
    // numbers, so the list order proves a numeric sort across domains.
    domainA->SubGroup = creative("Spring", deployments({{"D1", "90"}, {"D2", "1,200"}}));
    auto domainB = row("b.com", {});
    domainB->SubGroup = creative("Summer", deployments({{"D3", "300"}}));
    auto group = std::make_shared<QVReportGroup>();
    group->SubGroups = {domainA, domainB};
    return group;
}

HttpServerReply reportReply(const std::shared_ptr<QVReportGroup> &report)
{
    QVReportingSoap::SummaryReportResponse response;
    response.result = report;
    return TestSoapServer::responseReply(response);
}

// The alerts criteria group by domain, creative and deployment, the performance criteria by domain
// alone. A request without criteria counts as not alerts.
bool isAlerts(const RecordedRequest &request)
{
    const auto in = request.requestAs<QVReportingSoap::SummaryReportRequest>();
    return in.Criteria && in.Criteria->Groups.size() == 3;
}

// Reads top-level items only, which is enough because the window shows the nested alerts report as
// a flat list.
QStringList column(QTreeWidget *list, int c)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts.append(list->topLevelItem(i)->text(c));
    return texts;
}

} // namespace

class TestDelivPerf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void noCreativesRunsNothing();
    void chartsAlertsAndSorting();
    void olderAlertsRunNeverOverwritesNewer();
    void closingDoesNotWaitForAlerts();
    void failedAlertsKeepThePlaceholder();
    void noRowsOffersTheCriteriaAgain();

private:
    void serveCreatives(int count);
    // Shows the window and waits for its first report (and the alerts run it starts, if any).
    void openWindow(TfrmDelivPerf &form);

    TestSoapServer m_server;
    QStringList m_failures;
};

void TestDelivPerf::init()
{
    // The session is global, so it is replaced first; doing this after the next two lines would
    // wipe the server address and the token again.
    Session() = QVSession();
    Session().WebServiceBasePath = m_server.url();
    Session().CurrentUser.Token = QStringLiteral("tok");
    m_server.clearScripts();
    // Tests count the recorded requests and pick them by position, so none may remain from the
    // test before.
    m_server.clearRequests();
    ModalSeam::reset();
    collectAppFailures(m_failures);
}

void TestDelivPerf::cleanup()
{
    // Has to come before the reset, which would empty the queue. An answer still waiting means
    // that an expected dialog was not shown.
    QCOMPARE(ModalSeam::pendingAnswers(), 0);
    ModalSeam::reset();
    setAppExceptionHandler({});
    // A failure that reached the application handler during the test is reported here, even if the
    // test's own checks passed.
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
}

// The IDs run from 1 to count, so two creatives must appear in the criteria as {1, 2}. A count of
// 0 gives an empty answer.
void TestDelivPerf::serveCreatives(int count)
{
    QVReportingSoap::GetCreativesResponse response;
    for (int i = 1; i <= count; ++i) {
        auto c = std::make_shared<QVRCreative>();
        c->ID = i;
        c->Name = QStringLiteral("Creative %1").arg(i);
        response.result.append(c);
    }
    m_server.on(QStringLiteral("GetCreatives")).respondWith(response);
}

void TestDelivPerf::openWindow(TfrmDelivPerf &form)
{
    form.resize(700, 900);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The contents become visible once the first report is drawn. The alerts run may still be
    // waiting for the server at that point, so a test that needs its rows must wait for it
    // separately.
    QTRY_VERIFY(form.findChild<QWidget *>(QStringLiteral("scrollContents"))->isVisible());
}

void TestDelivPerf::noCreativesRunsNothing()
{
    serveCreatives(0);
    TfrmDelivPerf form;
    openWindow(form);
    TSCPie *pie = form.pieSBD();
    // Series and points of the charts are numbered from 1. With nothing to report the pie is a
    // single white "None" slice of 100.
    QCOMPARE(pie->NSeries(), 1);
    QCOMPARE(pie->GetSeriesCaption(1), QStringLiteral("None"));
    QCOMPARE(pie->GetValue(1, 1), 100.0f);
    QCOMPARE(pie->GetSeriesColor(1), QColor(Qt::white));
    for (int p = 1; p <= form.barRates()->NPoint(); ++p)
        QCOMPARE(form.barRates()->GetValue(1, p), 0.0f);
    // With no creatives there is nothing to ask for: no report request, no alerts thread and no
    // dialog.
    QVERIFY(m_server.requests(QStringLiteral("SummaryReport")).isEmpty());
    QVERIFY(form.AlertThreads.isEmpty());
    QCOMPARE(ModalSeam::shownCount(), 0);
}

void TestDelivPerf::chartsAlertsAndSorting()
{
    serveCreatives(2);
    m_server.on(QStringLiteral("SummaryReport")).handle([](const RecordedRequest &request) {
        return reportReply(isAlerts(request) ? alertsReport(QString()) : performanceReport());
    });
    TfrmDelivPerf form;
    // The spy is created before the window opens, so the signal of the first alerts run cannot be
    // missed.
    QSignalSpy done(&form, &TfrmDelivPerf::alertsDone);
    openWindow(form);
    QTRY_COMPARE(done.size(), 1);

    // The alerts run starts only after the performance report has come back, so the first recorded
    // request is the performance one.
    const auto perf = m_server.requests(QStringLiteral("SummaryReport")).at(0);
    const auto in = perf.requestAs<QVReportingSoap::SummaryReportRequest>();
    QCOMPARE(in.Token, QStringLiteral("tok"));
    QCOMPARE(in.Criteria->CreativeIDs, (QList<qint32>{1, 2}));
    QCOMPARE(in.Criteria->Groups.at(0)->Parameter, 25);
    QCOMPARE(in.Criteria->DeploymentDateRanges.at(0)->RangeType, QVRDateRangeType::QVDT_MONTHTODATE);

    TSCPie *pie = form.pieSBD();
    QCOMPARE(pie->NSeries(), 4);
    QCOMPARE(pie->GetSeriesCaption(4), QStringLiteral("Other"));
    // The total of 1000 less 500 + 300 + 100 leaves 100 for "Other".
    QCOMPARE(pie->GetValue(4, 1), 100.0f);
    QCOMPARE(pie->GetValue(1, 1), 500.0f);

    TSCChart *bars = form.barRates();
    QCOMPARE(bars->NPoint(), 4);
    QCOMPARE(bars->GetSeriesCaption(3), QStringLiteral("Delivery"));
    QCOMPARE(bars->GetPointCaption(2), QStringLiteral("b.com"));
    // The limit applies to the drawn bar only. The counts for "Other" still use 150% of 300 = 450;
    // with 300 instead, 170 would be left as delivered out of 100 sent, and the bar would stand at
    // 100 rather than 20.
    QCOMPARE(bars->GetValue(3, 2), 100.0f); // 150% is drawn as 100%
    QCOMPARE(bars->GetValue(1, 1), 10.0f);
    // "Other" from the counts left over: 100 sent, 1000 - 450 - 450 - 80 = 20 delivered.
    QCOMPARE(qRound(bars->GetValue(3, 4)), 20);
    QString hint;
    // Called directly with series 3 and point 1, so no mouse has to hover over a bar. The text
    // comes back through the last argument.
    form.barRatesGetHint(3, 1, 0, hint);
    QCOMPARE(hint, QStringLiteral("a.com Delivery Rate: 90.00%"));

    // The alerts come sorted by "Sent", largest first; the first click sorts upwards.
    QTreeWidget *alerts = form.lvAlerts();
    QCOMPARE(column(alerts, 3), (QStringList{"1,200", "300", "90"}));
    QCOMPARE(column(alerts, 2), (QStringList{"D2", "D3", "D1"}));
    // A creative's name is repeated for each of its deployments, so a row still makes sense after
    // sorting has moved it away from its neighbours.
    QCOMPARE(column(alerts, 1), (QStringList{"Spring", "Summer", "Spring"}));
    QHeaderView *header = alerts->header();
    // Ten pixels into the section keeps the click away from its edge, where the header would start
    // a resize instead of a sort.
    const QPoint sent(header->sectionViewportPosition(3) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sent);
    QCOMPARE(column(alerts, 3), (QStringList{"90", "300", "1,200"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, sent);
    QCOMPARE(column(alerts, 3), (QStringList{"1,200", "300", "90"}));

    // Fewer domains redraw from the report held: no new request.
    const auto calls = m_server.requests(QStringLiteral("SummaryReport")).size();
    auto *show = form.findChild<QComboBox *>(QStringLiteral("cbShowNum"));
    show->setCurrentIndex(0);
    // Setting the index from code does not send activated(), which Qt keeps for choices by the
    // user, so the test sends it itself.
    emit show->activated(0);
    QCOMPARE(m_server.requests(QStringLiteral("SummaryReport")).size(), calls);
    // All three domains still fit into this choice, so the pie keeps its three slices and "Other".
    QCOMPARE(pie->NSeries(), 4);
    show->setCurrentIndex(4);
    emit show->activated(4);
    QCOMPARE(m_server.requests(QStringLiteral("SummaryReport")).size(), calls);
}

void TestDelivPerf::olderAlertsRunNeverOverwritesNewer()
{
    serveCreatives(1);
    // The handler runs outside the test's thread, or it could not wait in a loop while the test
    // goes on. The counter and the flag are therefore atomic.
    std::atomic<int> alertsCalls{0};
    std::atomic<bool> release{false};
    m_server.on(QStringLiteral("SummaryReport")).handle([&](const RecordedRequest &request) {
        if (!isAlerts(request))
            return reportReply(performanceReport());
        // The first alerts run is slow: it answers only after the second has.
        if (++alertsCalls == 1) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return reportReply(alertsReport(QStringLiteral(" (old)")));
        }
        return reportReply(alertsReport(QStringLiteral(" (new)")));
    });
    TfrmDelivPerf form;
    QSignalSpy done(&form, &TfrmDelivPerf::alertsDone);
    openWindow(form);
    // Waits until the first alerts request has reached the server. Otherwise the second run's
    // request could arrive first and be the one that is held back.
    QVERIFY(m_server.waitForRequests(2, 5000, QStringLiteral("SummaryReport")));
    QVERIFY(form.RunReport());
    QTRY_COMPARE(done.size(), 1);
    // The signal carries the number of the run. Run 2 finishes first, while run 1 is still held.
    QCOMPARE(done.at(0).at(0).toULongLong(), 2ull);
    QVERIFY(column(form.lvAlerts(), 2).contains(QStringLiteral("D2 (new)")));
    release = true;
    QTRY_COMPARE(done.size(), 2);
    // The older run still reports its end, but its "(old)" rows must not appear in the list.
    QCOMPARE(done.at(1).at(0).toULongLong(), 1ull);
    QCOMPARE(column(form.lvAlerts(), 2), (QStringList{"D2 (new)", "D3 (new)", "D1 (new)"}));
    QVERIFY(!form.spinTimer()->isActive());
}

void TestDelivPerf::closingDoesNotWaitForAlerts()
{
    serveCreatives(1);
    std::atomic<bool> release{false};
    m_server.on(QStringLiteral("SummaryReport")).handle([&](const RecordedRequest &request) {
        if (!isAlerts(request))
            return reportReply(performanceReport());
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return reportReply(alertsReport(QString()));
    });
    // A QPointer turns null when its object is deleted, so the test can watch the thread without
    // owning it.
    QPointer<TAlertsThread> thread;
    {
        auto form = std::make_unique<TfrmDelivPerf>();
        openWindow(*form);
        QVERIFY(m_server.waitForRequests(2, 5000, QStringLiteral("SummaryReport")));
        QCOMPARE(form->AlertThreads.size(), 1);
        thread = form->AlertThreads.at(0);
        // A turning spinner shows that the alerts run is still going when the block ends and the
        // window is destroyed.
        QTRY_VERIFY(form->spinTimer()->isActive());
        // Closing while the thread still waits for the server: a wait here would never end.
    }
    // The thread must outlive the window: it is still waiting for an answer that comes only after
    // release is set.
    QVERIFY(thread);
    release = true;
    // The thread ends on its own and goes, posting to no window.
    QTRY_VERIFY(!thread);
}

void TestDelivPerf::failedAlertsKeepThePlaceholder()
{
    serveCreatives(1);
    m_server.on(QStringLiteral("SummaryReport")).handle([](const RecordedRequest &request) {
        if (!isAlerts(request))
            return reportReply(performanceReport());
        // The server answers with a SOAP fault under HTTP status 500, so the alerts request fails
        // while the performance report before it succeeds.
        return TestSoapServer::xmlReply(TestSoapServer::faultEnvelope(QStringLiteral("Report timed out"),
                                                                      TestSoapServer::faultDetail(15)),
                                        500);
    });
    TfrmDelivPerf form;
    QSignalSpy done(&form, &TfrmDelivPerf::alertsDone);
    openWindow(form);
    // The signal is sent after a failed run as well, so whoever waits for it does not hang.
    QTRY_COMPARE(done.size(), 1);
    // Silent: no failure reaches the application, the spinner stops, the placeholder row stays.
    QVERIFY(!form.spinTimer()->isActive());
    QCOMPARE(form.lvAlerts()->topLevelItemCount(), 1);
    // The charts come from the other report and keep their three domains and "Other".
    QCOMPARE(form.pieSBD()->NSeries(), 4);
}

void TestDelivPerf::noRowsOffersTheCriteriaAgain()
{
    serveCreatives(1);
    // A default response carries no rows, and both runs of this test get it.
    m_server.on(QStringLiteral("SummaryReport")).respondWith(QVReportingSoap::SummaryReportResponse{});
    QVReportingSoap::GetCreativeCategoriesResponse categories;
    auto category = std::make_shared<QVRCreativeCategory>();
    category->Name = QStringLiteral("Autumn");
    auto c = std::make_shared<QVRCreative>();
    // Same ID and name as the creative from serveCreatives(1), so the two lists agree on what can
    // be chosen.
    c->ID = 1;
    c->Name = QStringLiteral("Creative 1");
    category->Creatives = {c};
    categories.result = {category};
    m_server.on(QStringLiteral("GetCreativeCategories")).respondWith(categories);

    // Done on the dialog, the message about no results, then Cancel on the dialog shown again.
    ModalSeam::queueResult(ModalResult::Ok);
    ModalSeam::queueResult(ModalResult::Ok);
    ModalSeam::queueResult(ModalResult::Cancel);
    TfrmDelivPerf form;
    openWindow(form);
    // The first empty run leads straight to the criteria dialog. Done starts a second run, and
    // only when that is empty too does the message appear, followed by the dialog again; Cancel
    // then ends the chain.
    QTRY_COMPARE(ModalSeam::shownCount(), 3);
    const auto shown = ModalSeam::shownDialogs();
    QCOMPARE(shown.at(0).className, QStringLiteral("TfrmReportCriteria"));
    QVERIFY(shown.at(1).text.contains(QStringLiteral("The criteria returned no results.")));
    QCOMPARE(shown.at(2).className, QStringLiteral("TfrmReportCriteria"));
    // The first run and the one after Done; no alerts for a report without rows.
    QCOMPARE(m_server.requests(QStringLiteral("SummaryReport")).size(), 2);
    QVERIFY(form.AlertThreads.isEmpty());
}

// Real widgets are shown here, so the tests need a full QApplication.
QTEST_MAIN(TestDelivPerf)
#include "tst_frmdelivperf.moc"
