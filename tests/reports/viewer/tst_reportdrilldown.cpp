/*
 * Hands the links of a quick-totals page to a report viewer, with a sandbox server behind it, and
 * checks the session fields and dialogs that follow. Links go straight to the page's
 * navigationRequested, which answers false for them, and the dialog may come up only once events
 * run. So each test queues its answer in ModalSeam first, sends the link, then polls for what the
 * answer recorded. Expected ids and counts are read from the sandbox's own state.
 */
#include "reports/viewer/ReportPage.h"
#include "reports/viewer/frmReport.h"

#include "SandboxEvents.h"
#include "SandboxState.h"

#include "content/variables/frmEventURLs.h"

#include "platform/SystemFolders.h"
#include "server/QVUtils.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "support/AppFailures.h"
#include "support/SandboxLogin.h"
#include "support/WebEngineTestMain.h"

#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

using namespace QVWebServices;
using namespace qv::sandbox;

namespace {

const QString Password = QStringLiteral("Demo-pass1");
const auto Link = QWebEnginePage::NavigationTypeLinkClicked;

// A file that cannot be opened reads as an empty string, so a missing page fails the content check
// later on.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// A quick-totals page's links in the viewer, against the sandbox: a cell's drill-down runs the detail
// report of its row and opens the messages behind it; "qvclick:" shows an action's mapped addresses.
class TestReportDrillDown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void cellDrillsIntoItsMessages();
    void trackedAddressesOfAnAction();

private:
    std::unique_ptr<SandboxServer> m_server;
    QTemporaryDir m_data;
    QStringList m_failures;
};

void TestReportDrillDown::initTestCase()
{
    // Set before the server starts, so that what later steps put under these roots lands in the
    // temporary directory.
    SetFolderRoots({m_data.path(), {}, m_data.path()});
    m_server = startSandbox(QString(), Password);
    // QVERIFY leaves the function on failure, so the login below never dereferences a null server.
    QVERIFY(m_server);
    logInToSandbox(*m_server, Password);
    CreateReportingService();
}

void TestReportDrillDown::init()
{
    ModalSeam::reset();
    collectAppFailures(m_failures);
}

void TestReportDrillDown::cleanup()
{
    // An answer still queued means that a dialog the test expected never came up.
    QCOMPARE(ModalSeam::pendingAnswers(), 0);
    ModalSeam::reset();
    // The hooks of the drill-down test capture its local variables by reference, so they must not
    // outlive that test.
    quickTotalsViewerHooks() = {};
    setAppExceptionHandler({});
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
}

// Row numbers in a drill link count from 0: "drill:1,3" means the second row, deployments[1], at
// column position 3.
void TestReportDrillDown::cellDrillsIntoItsMessages()
{
    // A report of creative 1 grouped by deployment, as quick totals leaves it.
    const QList<qint32> deployments = m_server->withState([](SandboxState &state) {
        QList<qint32> ids;
        for (const SandboxEventDeployment &d : reportEvents(state).deployments()) {
            if (d.creativeId == 1)
                ids.append(d.id);
        }
        return ids;
    });
    // The test drills into the second row, so that a viewer stuck on the first one would be
    // noticed.
    QVERIFY(deployments.size() >= 2);
    QVSession &s = Session();
    s.ReportCreativeIDs = {1};
    s.SelectedReportUserIDs = {1, 2};
    s.SummaryCriteria = std::make_shared<QVSummaryReportCriteria>();
    auto byDeployment = std::make_shared<QVRGroup>();
    byDeployment->GroupType = QVRGroupType::QVGT_DEPLOYMENT;
    s.SummaryCriteria->Groups = {byDeployment};
    s.ReportGroups = {byDeployment};
    s.SummaryReportResult = std::make_shared<QVReportGroup>();
    // Rows follow the order of the ids, so row n of the report stands for deployments[n].
    for (const qint32 id : deployments) {
        auto row = std::make_shared<QVReportSubGroup>();
        row->ID = id;
        row->Name = QStringLiteral("Deployment %1").arg(id);
        s.SummaryReportResult->SubGroups.append(row);
    }
    // The expected count below ignores dates, so this range has to cover all the opened messages
    // of the deployment.
    quickTotalsViewerHooks().dateRange = [] {
        auto range = std::make_shared<QVRDateRange>();
        range->RangeType = QVRDateRangeType::QVDT_BETWEEN;
        range->Date1 = QDateTime::currentDateTime().addDays(-90);
        range->Date2 = QDateTime::currentDateTime().addDays(1);
        return range;
    };
    QList<qint32> askedPositions;
    quickTotalsViewerHooks().columnEvents = [&](qint32 position) {
        askedPositions.append(position);
        return ArrayOfInt{ReportAction::Opened};
    };

    // Adds 1 for each message that belongs to the second deployment and has been opened.
    const qint32 expected = m_server->withState([&](SandboxState &state) {
        qint32 n = 0;
        for (const SandboxMessage &m : reportEvents(state).messages())
            n += m.deploymentId == deployments[1] && m.logged(ReportAction::Opened);
        return n;
    });
    QVERIFY(expected > 0);

    const QString path = TfrmReport::tempFolder() + QStringLiteral("qtreport.htm");
    QFile page(path);
    QVERIFY(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
    page.write("<html><body>totals</body></html>");
    page.close();

    TfrmReport viewer;
    viewer.IsQuickTotals = true;
    viewer.Navigate(path);
    QString nestedTitle, nestedPage;
    bool nestedIsTracking = false;
    // Everything is read while the nested dialog is up: once it closes, isVisible() would be false
    // for its button in any case.
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *nested = qobject_cast<TfrmReport *>(dialog);
        nestedIsTracking = nested && nested->IsMessageTracking && !nested->btnexport()->isVisible();
        nestedTitle = nested ? nested->lblTitle()->text() : QString();
        nestedPage = readFile(TfrmReport::tempFolder() + QStringLiteral("mtreport.htm"));
        dialog->accept();
    });
    QVERIFY(!viewer.page()->navigationRequested(QUrl(QStringLiteral("drill:1,3")), Link, true));
    // A dialog of another type leaves the title empty, so this wait then runs out.
    QTRY_VERIFY_WITH_TIMEOUT(!nestedTitle.isEmpty(), 20000);

    QVERIFY(nestedIsTracking);
    QCOMPARE(nestedTitle, QStringLiteral("Message Tracking Report"));
    QCOMPARE(askedPositions, QList<qint32>{3});
    QCOMPARE(s.DetailEventIDs, ArrayOfInt{ReportAction::Opened});
    QCOMPARE(s.DetailPageSize, 50);
    QVERIFY(s.DetailCriteria);
    QCOMPARE(s.DetailCriteria->GroupCriteria.size(), 1);
    QCOMPARE(s.DetailCriteria->GroupCriteria[0]->Operand2, QStringList{QString::number(deployments[1])});
    QCOMPARE(s.DetailRecordCount, expected);
    // The space before and the &nbsp; after the number keep 5 from matching 15 or 51.
    QVERIFY2(nestedPage.contains(QStringLiteral(" of %1&nbsp;").arg(expected)), qPrintable(nestedPage));
    QVERIFY(viewer.FetchedCreativeIDs.contains(1));
    for (const auto &record : s.DetailRecords)
        QCOMPARE(record->DeploymentID, deployments[1]);

    // A row the report does not have drills into nothing.
    const qsizetype shown = ModalSeam::shownCount();
    QVERIFY(!viewer.page()->navigationRequested(QUrl(QStringLiteral("drill:99,3")), Link, true));
    // There is no event to wait for when nothing opens, so a fixed pause gives a wrongly opened
    // dialog time to appear.
    QTest::qWait(100);
    QCOMPARE(ModalSeam::shownCount(), shown);
}

void TestReportDrillDown::trackedAddressesOfAnAction()
{
    const qint32 link = m_server->withState([](SandboxState &state) {
        for (const SandboxReportAction &a : reportEvents(state).actions()) {
            if (a.creativeId == 1)
                return a.id;
        }
        // Zero means that creative 1 has no action; the check below refuses it.
        return 0;
    });
    QVERIFY(link);
    TfrmReport viewer;
    viewer.IsQuickTotals = true;
    QString memo;
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *urls = qobject_cast<TfrmEventURLs *>(dialog);
        // Another dialog still fills the memo, so the wait ends at once and the address check
        // fails showing this text.
        memo = urls ? urls->memoURLS()->toPlainText() : QStringLiteral("not the tracked addresses");
        dialog->accept();
    });
    QVERIFY(!viewer.page()->navigationRequested(QUrl(QStringLiteral("qvclick:%1").arg(link)), Link, true));
    QTRY_VERIFY_WITH_TIMEOUT(!memo.isEmpty(), 20000);
    QVERIFY2(memo.contains(QLatin1String("https://www.demo-company.example/c1/")), qPrintable(memo));
    QVERIFY(!memo.contains(QLatin1String("manual")));

    // Without a number: cancelled, nothing opens.
    const qsizetype shown = ModalSeam::shownCount();
    QVERIFY(!viewer.page()->navigationRequested(QUrl(QStringLiteral("qvclick:")), Link, true));
    QTest::qWait(100);
    QCOMPARE(ModalSeam::shownCount(), shown);
}

QV_WEBENGINE_TEST_MAIN(TestReportDrillDown)
#include "tst_reportdrilldown.moc"
