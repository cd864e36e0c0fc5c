// The sandbox's changes to deployments that have left the send wizard: pause, resume and abort of one
// deployment or a series, the settings calls by status, and the whole-series update.
#include "SandboxDeployments.h"
#include "SandboxServer.h"
#include "SmallDemoData.h"
#include "support/SandboxLogin.h"

#include "server/QVUtils.h"
#include "server/QVWebServices.h"
#include "server/SessionHooks.h"
#include "server/soap/SoapErrors.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace QVWebServices;
using qv::sandbox::SandboxDeployment;
using qv::sandbox::SandboxServer;
using qv::sandbox::SandboxState;
using Status = QVDeploymentStatus;

namespace {

// Changes deployments through the client's send service and checks both the answer and what the
// sandbox server holds afterwards. One server and one logged-in session last for the whole run, so
// a case begins with seed, which writes deployment 500 straight into the server's state in the
// status it needs. The calls then go out through send() with the token kept from the login.
// faultOf turns a refusal into a number that a table row can hold, and stored() fetches the
// deployment back for comparison.
const QString password = QStringLiteral("Demo-pass1");
constexpr qint32 deploymentId = 500;
// Stands for a call that returned normally, so that one table column can hold it beside the codes
// of QVExceptionType.
constexpr int noFault = -1;
constexpr int refused = int(QVExceptionType::QVET_INVALIDCLIENTREQUEST);

// Runs the call and translates only a fault answered by the server. Another exception, such as a
// network failure, leaves this function, so it can't be mistaken for a refusal.
int faultOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const qv::soap::ERemotableException &e) {
        return parseFaultDetail(e);
    }
    return noFault;
}

} // namespace

class TestSandboxDeployChanges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
    // row made there.
    void statusOperations_data();
    void statusOperations();
    void settingsByStatus_data();
    void settingsByStatus();
    void scheduleAndThrottleOfAFinalizedDeployment();
    void seriesUpdate();

private:
    // A finalized deployment of the first creative the user may send, in the status.
    void seed(Status status, bool recurring);
    // Returns a copy, so a value taken earlier doesn't follow later calls. The lookup is
    // dereferenced unchecked: seed must have run first.
    SandboxDeployment stored() { return *m_server->deployment(deploymentId); }
    QVSendMessageSoap &send() { return *Session().SendMessageService; }

    // Declared before m_server and so destroyed after it: the directory with the data file
    // outlasts the server.
    QTemporaryDir m_dir;
    QString m_dataFile;
    std::unique_ptr<SandboxServer> m_server;
    QString m_token;
    // Set by seed. UpdateDeployment takes a creative along with the name, so the rename in
    // settingsByStatus passes this one.
    qint32 m_creativeId = 0;
};

// One sandbox for every case (its demo deployments take a while to make); each case seeds its own
// deployment afresh.
void TestSandboxDeployChanges::initTestCase()
{
    m_dataFile = m_dir.filePath(QStringLiteral("data.json"));
    QVERIFY(writeSmallDemoData(m_dataFile));
    m_server = startSandbox(m_dataFile, password);
    // A check that fails in initTestCase makes Qt Test skip the cases, so none of them runs
    // against a null server.
    QVERIFY(m_server);
    logInToSandbox(*m_server, password);
    // The token exists only after the login; the service calls in the cases take it as their first
    // argument.
    m_token = Session().CurrentUser.Token;
    CreateSendMessageService();
    CreateClientManagerService();
}

void TestSandboxDeployChanges::cleanupTestCase()
{
    // The session and its hooks live outside this object, so its destructor would not clear them;
    // they are reset here once the server is gone.
    m_server.reset();
    TeardownSession();
    resetSessionHooks();
}

// Goes past the service and edits the state inside withState, which lets a case start in a status
// such as failed without playing through a send.
void TestSandboxDeployChanges::seed(Status status, bool recurring)
{
    m_creativeId = m_server->withState([&](SandboxState &state) {
        // Stays 0 when no creative allows deployment, and the QVERIFY at the end then fails.
        qint32 creative = 0;
        for (const auto &c : std::as_const(state.sending.creatives)) {
            if (c->DeployAccess) {
                creative = c->ID;
                break;
            }
        }
        SandboxDeployment d;
        d.id = deploymentId;
        d.creativeId = creative;
        d.name = QStringLiteral("Seeded");
        d.status = status;
        d.finalized = true;
        d.variablesSet = true;
        d.schedule = QDateTime(QDate(2031, 5, 20), QTime(14, 30));
        d.recurring = recurring;
        d.frequency = QVRecurringScheduleType::QVRST_DAILY;
        d.recurrenceEnd = QDateTime(QDate(2031, 9, 1), QTime(14, 30));
        // Starting from 500 makes a later choke of 0 a visible change instead of a default.
        d.choke = 500;
        d.chokeInterval = 60;
        // The id is the same for every case, so this insert replaces the deployment the previous
        // case left.
        state.sending.deployments.insert(d.id, d);
        // Runs are kept apart from the deployment under the same id; those of an earlier case
        // would otherwise carry over to the new one.
        qv::sandbox::deploymentStore(state).runs.remove(d.id);
        return creative;
    });
    QVERIFY(m_creativeId > 0);
}

void TestSandboxDeployChanges::statusOperations_data()
{
    // Statuses are given by number, and the row names tell them apart: 2 scheduled, 5 sending, 6
    // paused, 7 aborted, 8 completed, 10 failed. In the refused rows "to" equals "from", because a
    // refusal must leave the status alone.
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("recurring");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("to");
    QTest::newRow("pause scheduled") << 2 << false << "pause" << noFault << 6;
    QTest::newRow("pause sending") << 5 << false << "pause" << noFault << 6;
    QTest::newRow("pause paused") << 6 << false << "pause" << refused << 6;
    QTest::newRow("pause completed") << 8 << false << "pause" << refused << 8;
    QTest::newRow("resume scheduled") << 2 << false << "resume" << refused << 2;
    // Failed is not final for an abort: 10 becomes 7, while completed (8) is refused below.
    QTest::newRow("abort failed") << 10 << false << "abort" << noFault << 7;
    QTest::newRow("abort aborted") << 7 << false << "abort" << refused << 7;
    QTest::newRow("abort completed") << 8 << false << "abort" << refused << 8;
    // The series calls need the recurring flag. From the same status 2, the pause gives 6 with the
    // flag and a refusal without it.
    QTest::newRow("pause series") << 2 << true << "pause series" << noFault << 6;
    QTest::newRow("pause series of one") << 2 << false << "pause series" << refused << 2;
    QTest::newRow("abort series") << 6 << true << "abort series" << noFault << 7;
    QTest::newRow("abort series of one") << 6 << false << "abort series" << refused << 6;
}

void TestSandboxDeployChanges::statusOperations()
{
    QFETCH(int, from);
    QFETCH(bool, recurring);
    QFETCH(QString, operation);
    QFETCH(int, fault);
    QFETCH(int, to);
    seed(static_cast<Status>(from), recurring);
    // Assigned only by the three calls on a single deployment; the series calls leave it as it is.
    Status answered = Status::QVDS_SETUP;
    // Building the table calls nothing; only the entry looked up below runs. An operation name
    // missing here would give an empty function, which throws an exception that faultOf doesn't
    // catch.
    const QHash<QString, std::function<void()>> calls{
        {QStringLiteral("pause"), [&] { answered = send().PauseDeployment(m_token, deploymentId); }},
        {QStringLiteral("resume"), [&] { answered = send().ResumeDeployment(m_token, deploymentId); }},
        {QStringLiteral("abort"), [&] { answered = send().AbortDeployment(m_token, deploymentId); }},
        {QStringLiteral("pause series"), [&] { send().PauseRecurringDeployment(m_token, deploymentId); }},
        {QStringLiteral("abort series"), [&] { send().AbortRecurringDeployment(m_token, deploymentId); }},
    };
    QCOMPARE(faultOf(calls.value(operation)), fault);
    // Checked after refusals as well, so a call that faults but still changes the status is
    // caught.
    QCOMPARE(int(stored().status), to);
    if (fault == noFault && !operation.contains(QLatin1String("series")))
        QCOMPARE(int(answered), to);
}

void TestSandboxDeployChanges::settingsByStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("accepted"); // name, context, suppression, schedule, notify
    QTest::newRow("scheduled") << 2 << "NCUSM";
    QTest::newRow("prefetched") << 4 << "NC--M";
    QTest::newRow("sending") << 5 << "N---M";
    QTest::newRow("paused") << 6 << "NC--M";
    QTest::newRow("completed") << 8 << "-----";
    QTest::newRow("failed") << 10 << "-----";
}

// Makes all five calls in turn on one deployment and spells the outcome as a string, a letter for
// a call that was taken and a dash for a refusal. A sending deployment takes only the name and the
// notification, which gives "N---M".
void TestSandboxDeployChanges::settingsByStatus()
{
    QFETCH(int, status);
    QFETCH(QString, accepted);
    seed(static_cast<Status>(status), false);
    const QList<std::function<void()>> calls{
        [&] { send().UpdateDeployment(m_token, deploymentId, m_creativeId, QStringLiteral("Renamed")); },
        [&] { send().SetDeploymentDeliveryContext(m_token, deploymentId, 2); },
        [&] { send().SetDeploymentSuppression(m_token, deploymentId, {}, {}, 3); },
        [&] {
            send().SetDeploymentSchedule(m_token, deploymentId, QDateTime(QDate(2031, 6, 1), QTime(9, 0)));
        },
        [&] {
            send().SetDeploymentNotify(m_token, deploymentId, true, {}, QStringLiteral("ops@example.com"));
        },
    };
    // The letters must stand in the order of the calls above, since both are read by the same
    // index.
    const QString letters = QStringLiteral("NCUSM");
    QString got;
    for (int i = 0; i < calls.size(); ++i)
        got += faultOf(calls.at(i)) == noFault ? letters.at(i) : u'-';
    QCOMPARE(got, accepted);
    const SandboxDeployment d = stored();
    // The string shows only who was refused; this shows that a refused call changed nothing. seed
    // leaves the delivery context unset, hence the 0.
    QCOMPARE(d.name, accepted.contains(u'N') ? QStringLiteral("Renamed") : QStringLiteral("Seeded"));
    QCOMPARE(d.deliveryContextId, accepted.contains(u'C') ? 2 : 0);
    QCOMPARE(int(d.status), status);
}

// The steps build on one another: the start set here has to survive the throttle calls, the pause
// and the resume, so their order matters.
void TestSandboxDeployChanges::scheduleAndThrottleOfAFinalizedDeployment()
{
    seed(Status::QVDS_SCHEDULED, false);
    // The zero date takes the schedule away: the deployment goes out at once.
    send().SetDeploymentSchedule(m_token, deploymentId, QDateTime());
    QCOMPARE(stored().status, Status::QVDS_QUEUED);
    QVERIFY(!stored().schedule.isValid());
    const QDateTime later(QDate(2031, 7, 1), QTime(10, 0));
    send().SetDeploymentSchedule(m_token, deploymentId, later);
    QCOMPARE(stored().status, Status::QVDS_SCHEDULED);
    QCOMPARE(stored().schedule, later);

    // A choke of 0 is taken together with an interval of 0 but refused with an interval of 60, as
    // is a negative choke.
    send().SetDeploymentThrottle(m_token, deploymentId, 0, 0);
    QCOMPARE(stored().choke, 0);
    QCOMPARE(faultOf([&] { send().SetDeploymentThrottle(m_token, deploymentId, 0, 60); }), refused);
    QCOMPARE(faultOf([&] { send().SetDeploymentThrottle(m_token, deploymentId, -5, 60); }), refused);
    send().SetDeploymentThrottle(m_token, deploymentId, 900, 60);
    QCOMPARE(stored().choke, 900);

    // Paused before its start and resumed: it waits for that start again.
    QCOMPARE(send().PauseDeployment(m_token, deploymentId), Status::QVDS_PAUSED);
    QCOMPARE(send().ResumeDeployment(m_token, deploymentId), Status::QVDS_SCHEDULED);
    QCOMPARE(stored().schedule, later);

    const auto contexts = Session().ClientManagerService->GetDeliveryContexts(m_token);
    QCOMPARE(contexts.size(), 2);
    QVERIFY(contexts.at(0)->DefaultDC);
    // An id the account doesn't hold answers "not found", a different code from the refusals
    // above.
    QCOMPARE(faultOf([&] { send().SetDeploymentDeliveryContext(m_token, deploymentId, 77); }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));
}

// Sends the same request object three times: with a wrong end date, with a right one, and against
// a deployment that isn't recurring.
void TestSandboxDeployChanges::seriesUpdate()
{
    seed(Status::QVDS_SCHEDULED, true);
    auto d = std::make_shared<QVDeployment>();
    d->ID = deploymentId;
    d->Name = QStringLiteral("Weekly news");
    d->DeliveryContextID = 1;
    d->HealthThreshold = -4;
    d->NotifyEvents = {2};
    d->Notify = true;
    d->NotifyEmail = QStringLiteral("ops@example.com");
    d->Choke = 0;
    d->ChokeInterval = 0;
    d->RecurrenceSchedule = std::make_shared<QVDeploymentSchedule>();
    d->RecurrenceSchedule->Frequency = QVRecurringScheduleType::QVRST_WEEKLY;
    d->RecurrenceSchedule->StartDate = QDateTime(QDate(2031, 5, 21), QTime(8, 0));
    // The end, 20 May, lies one day before the start on 21 May.
    d->RecurrenceSchedule->EndDate = QDateTime(QDate(2031, 5, 20), QTime(8, 0));
    // An end before the start is refused and nothing changes.
    QCOMPARE(faultOf([&] { send().UpdateRecurringDeployment(m_token, d); }), refused);
    QCOMPARE(stored().name, QStringLiteral("Seeded"));

    d->RecurrenceSchedule->EndDate = QDateTime(QDate(2031, 12, 20), QTime(8, 0));
    send().UpdateRecurringDeployment(m_token, d);
    const SandboxDeployment s = stored();
    QCOMPARE(s.name, QStringLiteral("Weekly news"));
    QCOMPARE(s.frequency, QVRecurringScheduleType::QVRST_WEEKLY);
    QCOMPARE(s.schedule, d->RecurrenceSchedule->StartDate);
    QCOMPARE(s.recurrenceEnd, d->RecurrenceSchedule->EndDate);
    QCOMPARE(s.choke, 0);
    QCOMPARE(s.healthThreshold, -4);
    QCOMPARE(s.notifyEvents, QList<qint32>{2});
    QCOMPARE(s.deliveryContextId, 1);

    // One deployment is no series.
    seed(Status::QVDS_SCHEDULED, false);
    // This very request has just succeeded on a recurring deployment, so the refusal comes from
    // the missing flag.
    QCOMPARE(faultOf([&] { send().UpdateRecurringDeployment(m_token, d); }), refused);
}

// Supplies main with a QCoreApplication. The .moc include has to follow because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSandboxDeployChanges)
#include "tst_sandbox_deploychanges.moc"
