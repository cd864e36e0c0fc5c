// The sandbox's deployments as the deployment manager reads them: the demo data, the status filter,
// one-offs, the date ranges by creation or scheduled date, the fields asked for, the clock that moves
// deployments through the queue (a recurring one through its series), and the failure knobs.
#include "SandboxDeployments.h"
#include "support/SandboxLogin.h"

#include "server/soap/SoapErrors.h"

#include <QSet>
#include <QtTest>

using namespace QVWebServices;
using namespace qv::sandbox;
using Status = QVDeploymentStatus;
using F = QVDeploymentField;

namespace {

const QString Password = QStringLiteral("Deploy-2026");

// Dates left out stay invalid, which suits types such as week to date that take their bounds from
// the clock.
std::shared_ptr<QVRDateRange> range(QVRDateRangeType type, const QDateTime &from = {},
                                    const QDateTime &to = {})
{
    auto r = std::make_shared<QVRDateRange>();
    r->RangeType = type;
    r->Date1 = from;
    r->Date2 = to;
    return r;
}

// The test's own list of active statuses, kept apart from the server's so that statusFilter can
// compare the two. Set-up and scheduled belong neither here nor in isCompleted.
bool isActive(Status s)
{
    return s == Status::QVDS_QUEUED || s == Status::QVDS_PREFETCHING || s == Status::QVDS_PREFETCHED ||
           s == Status::QVDS_SENDING || s == Status::QVDS_PAUSED || s == Status::QVDS_PREFECTHING_IN_PROGRESS;
}

bool isCompleted(Status s)
{
    return s == Status::QVDS_COMPLETED || s == Status::QVDS_ABORTED || s == Status::QVDS_FAILED;
}

} // namespace

// The tests compare two views of one sandbox: what comes back over SOAP through get, all and one,
// and what withState reads or changes inside the server. The sandbox is started once, so added
// deployments and clock moves carry over to the tests that follow, and the order of the slots
// matters.
class TestSandboxDeployments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void demoDataCoversEveryStatusAndKind();
    void statusFilter_data();
    void statusFilter();
    void dateRanges();
    void onlyTheFieldsAskedFor();
    void clockMovesADeploymentThroughTheQueue();
    void recurringDeploymentKeepsItsSeries();
    void pausedDeploymentWaitsAndResumes();
    void failureKnobs();

private:
    // The default fields are those dateRanges reads. A field that is not asked for comes back
    // empty, so a test that checks another one must name it.
    ArrayOfQVDeployment get(const std::shared_ptr<QVRDateRange> &dateRange, bool scheduled, bool active,
                            bool completed, bool excludeOneOffs = false, bool byScheduledDate = false,
                            const ArrayOfQVDeploymentField &fields = {F::QVDF_STATUS, F::QVDF_CREATED,
                                                                      F::QVDF_SCHEDULE});
    // Everything, by creation date over the whole demo span.
    ArrayOfQVDeployment all(const ArrayOfQVDeploymentField &fields = {
                                F::QVDF_STATUS, F::QVDF_CREATED, F::QVDF_SCHEDULE, F::QVDF_STARTED,
                                F::QVDF_FINISHED, F::QVDF_TOTAL, F::QVDF_PERCENTDONE});
    std::shared_ptr<QVDeployment> one(qint32 id);
    qint32 addWizardDeployment(Status status, const QDateTime &schedule = {});

    std::unique_ptr<SandboxServer> m_sandbox;
    std::shared_ptr<QVSendMessageSoap> m_send;
    QString m_token;
};

void TestSandboxDeployments::initTestCase()
{
    m_sandbox = startSandbox(QString(), Password);
    QVERIFY(m_sandbox);
    m_token = sandboxToken(*m_sandbox, Password);
    m_send = GetQVSendMessageSoap(m_sandbox->basePath());
}

void TestSandboxDeployments::init()
{
    // Qt Test runs this before each test function and data row, so a failure left armed by one
    // test cannot hit the next.
    m_sandbox->withState([](SandboxState &state) { deploymentStore(state).failCount = 0; });
}

ArrayOfQVDeployment TestSandboxDeployments::get(const std::shared_ptr<QVRDateRange> &dateRange,
                                                bool scheduled, bool active, bool completed,
                                                bool excludeOneOffs, bool byScheduledDate,
                                                const ArrayOfQVDeploymentField &fields)
{
    // The service takes the fields before byScheduledDate, the other way round from get.
    return m_send->GetDeployments(m_token, dateRange, scheduled, active, completed, excludeOneOffs, fields,
                                  byScheduledDate);
}

ArrayOfQVDeployment TestSandboxDeployments::all(const ArrayOfQVDeploymentField &fields)
{
    // The range ends a year after now and starts three years before it, which leaves room for the
    // oldest demo data, some two years back. Set-up deployments are still missing, as no status
    // flag covers them.
    const QDateTime now = m_sandbox->clockNow();
    return get(range(QVRDateRangeType::QVDT_BETWEEN, now.addYears(-3), now.addYears(1)), true, true, true,
               false, false, fields);
}

std::shared_ptr<QVDeployment> TestSandboxDeployments::one(qint32 id)
{
    // The test's own deployments were made at the clock's start, which is never moved back.
    const QDateTime start = m_sandbox->clockNow().addYears(-1);
    // Each call makes a new request, so the result is a snapshot: after a clock move it has to be
    // fetched again. An ID that is not listed, for example one in set-up, gives null.
    for (const auto &d : get(range(QVRDateRangeType::QVDT_AFTER, start), true, true, true, false, false,
                             {F::QVDF_STATUS, F::QVDF_SCHEDULE, F::QVDF_STARTED, F::QVDF_FINISHED,
                              F::QVDF_TOTAL, F::QVDF_PERCENTDONE}))
        if (d->ID == id)
            return d;
    return nullptr;
}

qint32 TestSandboxDeployments::addWizardDeployment(Status status, const QDateTime &schedule)
{
    return m_sandbox->withState([&](SandboxState &state) {
        SandboxDeployment d;
        d.id = state.sending.nextDeploymentId++;
        // Takes whichever creative has the lowest key, so the state must hold at least one.
        d.creativeId = state.sending.creatives.firstKey();
        d.recipientLists = {1};
        d.status = status;
        d.schedule = schedule;
        // The creation time comes from the sandbox's clock, not the machine's, because one() looks
        // for deployments by creation date relative to that clock.
        d.created = d.modified = deploymentStore(state).clock.now();
        state.sending.deployments.insert(d.id, d);
        return d.id;
    });
}

void TestSandboxDeployments::demoDataCoversEveryStatusAndKind()
{
    // Demo deployments are told from the others by their IDs, which start at 100001. This count
    // needs no refresh, since it does not look at the status.
    const int demo = m_sandbox->withState([](SandboxState &state) {
        int count = 0;
        for (const SandboxDeployment &d : std::as_const(state.sending.deployments))
            count += d.id >= 100001;
        return count;
    });
    QCOMPARE(demo, 10000);
    // The send wizard's IDs keep counting from where they were.
    QVERIFY(m_sandbox->withState([](SandboxState &state) { return state.sending.nextDeploymentId; }) <
            100001);

    QSet<Status> statuses;
    int oneOffs = 0, recurring = 0, setup = 0;
    QDateTime oldest = m_sandbox->clockNow();
    m_sandbox->withState([&](SandboxState &state) {
        // Brings the statuses in line with the clock before they are counted; the same step is
        // needed wherever the state is compared with a reply.
        refreshDeployments(state);
        for (const SandboxDeployment &d : std::as_const(state.sending.deployments)) {
            statuses.insert(d.status);
            oneOffs += deploymentStore(state).runs[d.id].oneOff;
            recurring += d.recurring;
            setup += d.status == Status::QVDS_SETUP;
            oldest = std::min(oldest, d.created);
        }
    });
    // Goes through the status numbers from 0 to the failed one, and a missing status is named by
    // its number in the failure message.
    for (int s = 0; s <= int(Status::QVDS_FAILED); ++s)
        QVERIFY2(statuses.contains(Status(s)), qPrintable(QString::number(s)));
    QVERIFY(oneOffs > 500 && recurring > 300);
    QVERIFY(oldest.daysTo(m_sandbox->clockNow()) >= 720);

    // Set-up deployments are none of active, scheduled or completed.
    const ArrayOfQVDeployment listed = all();
    // The total takes in the deployments with lower IDs as well, so it is read from the state and
    // not taken as 10000.
    QCOMPARE(int(listed.size()),
             m_sandbox->withState([](SandboxState &s) { return int(s.sending.deployments.size()); }) - setup);
    // The same seed makes the same data.
    auto second = startSandbox(QString(), Password);
    QVERIFY(second);
    // Rows are compared in the container's order by ID, status, recurrence and creative. Dates are
    // not part of the fingerprint.
    const auto fingerprint = [](SandboxServer &server) {
        return server.withState([](SandboxState &state) {
            QStringList rows;
            for (const SandboxDeployment &d : std::as_const(state.sending.deployments))
                rows.append(QStringLiteral("%1 %2 %3 %4")
                                .arg(d.id)
                                .arg(int(d.status))
                                .arg(d.recurring)
                                .arg(d.creativeId));
            return rows;
        });
    };
    QCOMPARE(fingerprint(*second), fingerprint(*m_sandbox));
}

void TestSandboxDeployments::statusFilter_data()
{
    QTest::addColumn<bool>("scheduled");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<bool>("excludeOneOffs");
    QTest::newRow("active") << false << true << false << false;
    QTest::newRow("scheduled") << true << false << false << false;
    QTest::newRow("completed, no one-offs") << false << false << true << true;
    // With no group asked for, the reply must be empty; no flag at all does not mean everything.
    QTest::newRow("none") << false << false << false << false;
}

void TestSandboxDeployments::statusFilter()
{
    QFETCH(bool, scheduled);
    QFETCH(bool, active);
    QFETCH(bool, completed);
    QFETCH(bool, excludeOneOffs);
    const QDateTime now = m_sandbox->clockNow();
    const ArrayOfQVDeployment result =
        get(range(QVRDateRangeType::QVDT_BETWEEN, now.addYears(-3), now.addYears(1)), scheduled, active,
            completed, excludeOneOffs);
    // The expected IDs are worked out from the state with the test's own status groups, so the
    // server's filter is not checked against itself.
    QSet<qint32> expected;
    m_sandbox->withState([&](SandboxState &state) {
        refreshDeployments(state);
        for (const SandboxDeployment &d : std::as_const(state.sending.deployments)) {
            const bool wanted = (active && isActive(d.status)) ||
                                (scheduled && d.status == Status::QVDS_SCHEDULED) ||
                                (completed && isCompleted(d.status));
            if (wanted && !(excludeOneOffs && deploymentStore(state).runs[d.id].oneOff))
                expected.insert(d.id);
        }
    });
    QSet<qint32> ids;
    for (const auto &d : result) {
        ids.insert(d->ID);
        if (excludeOneOffs)
            QVERIFY(!d->OneOff);
    }
    QCOMPARE(ids, expected);
    // The set merges duplicates, so equal sizes show that no deployment was listed twice.
    QCOMPARE(int(result.size()), int(ids.size()));
    // Without this, an empty reply would match an empty expectation and the row would prove
    // nothing.
    if (active || scheduled || completed)
        QVERIFY(!ids.isEmpty());
}

void TestSandboxDeployments::dateRanges()
{
    const QDateTime now = m_sandbox->clockNow();
    // The window covers 31 days, from 00:00 on the first to 23:59 on the last, and lies far enough
    // back that deployments made by these tests stay out of it.
    const QDate from = now.date().addDays(-100);
    const QDate to = now.date().addDays(-70);
    const auto between =
        range(QVRDateRangeType::QVDT_BETWEEN, QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(23, 59)));
    const ArrayOfQVDeployment created = get(between, true, true, true, false, false);
    QVERIFY(created.size() > 100);
    // Starts out invalid, so the first deployment passes the order check with nothing before it.
    QDateTime previous;
    for (const auto &d : created) {
        QVERIFY(d->Created >= QDateTime(from, QTime(0, 0)) && d->Created <= QDateTime(to, QTime(23, 59)));
        // Oldest first.
        QVERIFY(!previous.isValid() || previous <= d->Created);
        previous = d->Created;
    }
    // By scheduled date: the schedule when there is one, else the creation.
    for (const auto &d : get(between, true, true, true, false, true)) {
        // A missing schedule may arrive as an invalid date or as one in 1899, so both tests are
        // needed before the schedule is used.
        const bool scheduled = d->Schedule.isValid() && d->Schedule.date().year() > 1900;
        const QDateTime moment = scheduled ? d->Schedule : d->Created;
        QVERIFY(moment >= QDateTime(from, QTime(0, 0)) && moment <= QDateTime(to, QTime(23, 59)));
    }

    // Week to date: from Monday 00:00 of the clock's week.
    const QDate monday = now.date().addDays(1 - now.date().dayOfWeek());
    for (const auto &d : get(range(QVRDateRangeType::QVDT_WEEKTODATE), true, true, true))
        QVERIFY(d->Created >= QDateTime(monday, QTime(0, 0)));
    const int month = int(get(range(QVRDateRangeType::QVDT_MONTHTODATE), true, true, true).size());
    const int year = int(get(range(QVRDateRangeType::QVDT_YEARTODATE), true, true, true).size());
    // Month to date lies within year to date, so it can hold at most as many; in January the two
    // are equal.
    QVERIFY(month <= year);

    // A range the server refuses, and one that holds nothing.
    bool refused = false;
    // The ends are swapped, so the range finishes before it starts. The refusal must arrive as a
    // SOAP fault; another kind of exception would escape and fail the test.
    try {
        get(range(QVRDateRangeType::QVDT_BETWEEN, QDateTime(to, QTime(0, 0)), QDateTime(from, QTime(0, 0))),
            true, true, true);
    } catch (const qv::soap::ERemotableException &) {
        refused = true;
    }
    QVERIFY(refused);
    // No date is given for the range to end before, and the answer is an empty list, not a fault.
    QVERIFY(get(range(QVRDateRangeType::QVDT_BEFORE), true, true, true).isEmpty());
}

void TestSandboxDeployments::onlyTheFieldsAskedFor()
{
    const QDateTime now = m_sandbox->clockNow();
    const auto year = range(QVRDateRangeType::QVDT_BETWEEN, now.addYears(-1), now);
    const ArrayOfQVDeployment bare = get(year, false, false, true, false, false, {F::QVDF_SUBJECT});
    QVERIFY(!bare.isEmpty());
    for (const auto &d : bare) {
        // The ID comes back although it was not asked for. The lower bound relies on the order of
        // the tests: those further down add deployments with IDs below 100001 that reach
        // completion.
        QVERIFY(d->ID >= 100001);
        QVERIFY(!d->Subject.isEmpty());
        QVERIFY(d->CreativeName.isEmpty());
        QCOMPARE(d->Total, 0);
    }
    const ArrayOfQVDeployment full =
        get(year, false, false, true, false, false,
            {F::QVDF_CREATIVENAME, F::QVDF_TOTAL, F::QVDF_LISTNAMES, F::QVDF_PERCENTDONE});
    // The fields decide what is filled in, not which deployments are found, so both replies have
    // the same length.
    QCOMPARE(full.size(), bare.size());
    QVERIFY(!full.first()->CreativeName.isEmpty());
    QVERIFY(!full.first()->ListNames.isEmpty());
    QVERIFY(full.first()->Subject.isEmpty());
}

void TestSandboxDeployments::clockMovesADeploymentThroughTheQueue()
{
    const qint32 id = addWizardDeployment(Status::QVDS_QUEUED);
    auto d = one(id);
    QVERIFY(d);
    QCOMPARE(d->Status, Status::QVDS_QUEUED);
    // Not started yet can show as an invalid date or as the 1899 one; a year above 1900 is how
    // these tests recognise a real date.
    QVERIFY(!d->Started.isValid() || d->Started.date().year() <= 1900);
    QVERIFY(d->Total == 0);

    m_sandbox->advanceClock(31);
    d = one(id);
    QCOMPARE(d->Status, Status::QVDS_PREFETCHING);
    QVERIFY(d->Started.date().year() > 1900);

    // The moves add up: prefetching was seen 31 seconds after creation, and sending is expected at
    // 31 + 61 = 92 seconds.
    m_sandbox->advanceClock(61);
    d = one(id);
    QCOMPARE(d->Status, Status::QVDS_SENDING);
    QVERIFY(d->PercentDone < 100);

    m_sandbox->advanceClock(24 * 3600);
    d = one(id);
    QCOMPARE(d->Status, Status::QVDS_COMPLETED);
    QCOMPARE(d->PercentDone, 100);
    QVERIFY(d->Finished > d->Started);
    QVERIFY(d->Total > 0);
}

void TestSandboxDeployments::recurringDeploymentKeepsItsSeries()
{
    const QDateTime now = m_sandbox->clockNow();
    const QDateTime start = now.addSecs(3600);
    const qint32 id = m_sandbox->withState([&](SandboxState &state) {
        SandboxDeployment d;
        d.id = state.sending.nextDeploymentId++;
        d.creativeId = state.sending.creatives.firstKey();
        d.recipientLists = {1};
        d.status = Status::QVDS_SCHEDULED;
        d.schedule = start;
        d.recurring = true;
        d.frequency = QVRecurringScheduleType::QVRST_DAILY;
        // The daily runs fall on start, start plus one day and start plus two days. The extra 60
        // seconds keep the third run inside the end of the series.
        d.recurrenceEnd = start.addDays(2).addSecs(60);
        d.created = d.modified = now;
        state.sending.deployments.insert(d.id, d);
        return d.id;
    });
    auto d = one(id);
    QCOMPARE(d->Status, Status::QVDS_SCHEDULED);
    QVERIFY(d->RecurrenceSchedule);
    QCOMPARE(d->Schedule, start);

    // The first run comes and finishes; the next is the following day, in the same deployment.
    m_sandbox->advanceClock(3600 + 40);
    QCOMPARE(one(id)->Status, Status::QVDS_PREFETCHING);
    // The clock is now 12 hours and 40 seconds past the first start: that run is over and the next
    // is still almost 12 hours away.
    m_sandbox->advanceClock(12 * 3600);
    d = one(id);
    QCOMPARE(d->Status, Status::QVDS_SCHEDULED);
    QCOMPARE(d->Schedule, start.addDays(1));
    QVERIFY(d->RecurrenceSchedule);
    // Schedule moves on to the next run while StartDate keeps the beginning of the series.
    // Finished is set by the run that is over, although the status is back to scheduled.
    QCOMPARE(d->RecurrenceSchedule->StartDate, start);
    QVERIFY(d->Finished.date().year() > 1900);

    // After the last run of the series it is completed.
    m_sandbox->advanceClock(3 * 24 * 3600);
    // Three more days put the clock about three and a half days past the first start, beyond the
    // third and last run. Schedule stays on that run and does not move to a fourth.
    d = one(id);
    QCOMPARE(d->Status, Status::QVDS_COMPLETED);
    QCOMPARE(d->Schedule, start.addDays(2));
}

void TestSandboxDeployments::pausedDeploymentWaitsAndResumes()
{
    const qint32 id = addWizardDeployment(Status::QVDS_QUEUED);
    m_sandbox->withState([&](SandboxState &state) { deploymentStore(state).runs[id].ratePerSecond = 1; });
    // A list large enough to send for a while at one message a second.
    m_sandbox->advanceClock(1);
    m_sandbox->withState([&](SandboxState &state) {
        refreshDeployments(state);
        deploymentStore(state).runs[id].total = 1000;
    });
    // This makes 191 seconds since creation. At one message a second that is far too short for
    // 1000 messages, so the deployment must still be sending.
    m_sandbox->advanceClock(90 + 100);
    auto d = one(id);
    QCOMPARE(d->Status, Status::QVDS_SENDING);
    // While sending, Total in the reply is the number reached so far, not the 1000 set in the run.
    const qint32 sent = d->Total;
    QVERIFY(sent > 0 && sent < 1000);

    m_sandbox->withState([&](SandboxState &state) { stopDeployment(state, id, Status::QVDS_PAUSED); });
    // An hour would be more than enough to send the rest at this rate, so an unchanged total shows
    // that the pause held.
    m_sandbox->advanceClock(3600);
    d = one(id);
    QCOMPARE(d->Status, Status::QVDS_PAUSED);
    QCOMPARE(d->Total, sent);

    // Resumed, it goes on from where it stopped and finishes.
    m_sandbox->withState([&](SandboxState &state) { resumeDeployment(state, id); });
    // Read without moving the clock, so the hour spent paused must not be counted as sending time.
    d = one(id);
    QCOMPARE(d->Status, Status::QVDS_SENDING);
    QCOMPARE(d->Total, sent);
    // Some messages have gone already, so fewer than 1000 are left and 1000 seconds are enough.
    m_sandbox->advanceClock(1000);
    QCOMPARE(one(id)->Status, Status::QVDS_COMPLETED);
}

void TestSandboxDeployments::failureKnobs()
{
    const auto week = range(QVRDateRangeType::QVDT_WEEKTODATE);
    // failCount is the number of requests that will fail, and failHow the way they do. With a
    // count of 1 the next request uses the failure up.
    m_sandbox->withState([](SandboxState &state) {
        deploymentStore(state).failHow = SandboxDeploymentStore::Failure::Fault;
        deploymentStore(state).failCount = 1;
    });
    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, get(week, true, true, true));
    m_sandbox->withState([](SandboxState &state) {
        deploymentStore(state).failHow = SandboxDeploymentStore::Failure::Drop;
        deploymentStore(state).failCount = 1;
    });
    // A dropped connection brings no SOAP answer, so the client reports a network error where the
    // fault above gave a remote exception.
    QVERIFY_THROWS_EXCEPTION(qv::soap::ENetworkError, get(week, true, true, true));
    // Then it answers again.
    get(week, true, true, true);
}

QTEST_MAIN(TestSandboxDeployments)
#include "tst_sandbox_deployments.moc"
