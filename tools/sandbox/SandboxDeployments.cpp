// The deployments the deployment manager lists: GetDeployments over the send wizard's store, the
// demo deployments of two years, and the clock that moves them through the queue.

#include "SandboxDeployments.h"

#include "SandboxDispatch.h"
#include "SandboxFault.h"
#include "SandboxServer.h"

#include "server/QVWebServicesMessages.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <random>

namespace qv::sandbox {

using namespace QVWebServices;
using Send = QVSendMessageSoap;
using Status = QVDeploymentStatus;

namespace {

// How long a run waits in the queue and prefetches its recipients before it sends.
constexpr qint64 QueuedMs = 30 * 1000;
constexpr qint64 PrefetchMs = 60 * 1000;
constexpr qint32 DemoFirstId = 100001;

// Where a run stands at a moment.
struct RunPhase
{
    // A fresh phase describes a run still waiting in the queue, so phaseAt can return it untouched
    // for that case.
    Status status = Status::QVDS_QUEUED;
    // Stays invalid while the run is queued; the queue wait has to pass before a run counts as
    // started.
    QDateTime started;
    QDateTime finished;
    qint32 sent = 0;
};

// Works the phase out from the time since queuing alone and stores nothing, so the clock may jump
// any distance and still land in the right phase. A moment before queuedAt gives a negative
// elapsed time and reads as queued.
RunPhase phaseAt(const SandboxDeploymentRun &run, const QDateTime &queuedAt, const QDateTime &now)
{
    RunPhase phase;
    const qint64 elapsed = queuedAt.msecsTo(now);
    if (elapsed < QueuedMs)
        return phase;
    phase.started = queuedAt.addMSecs(QueuedMs);
    if (elapsed < QueuedMs + PrefetchMs) {
        phase.status = Status::QVDS_PREFETCHING;
        return phase;
    }
    // A rate of zero or less would break the divisions below, so one message a second is the
    // floor.
    const qint64 rate = std::max(run.ratePerSecond, 1);
    // Rounds up, so that the last message has its time: 100 messages at 30 a second take 3334 ms,
    // not 3333. A total of zero gives 0 ms, and the run completes as soon as prefetching is over.
    const qint64 sendMs = (qint64(run.total) * 1000 + rate - 1) / rate;
    const qint64 sending = elapsed - QueuedMs - PrefetchMs;
    if (sending < sendMs) {
        phase.status = Status::QVDS_SENDING;
        // Stays below the total because sending is shorter than the rounded-up sendMs: with 100
        // messages at 30 a second, 3333 ms gives 99, and the next millisecond completes the run.
        phase.sent = qint32(sending * rate / 1000);
        return phase;
    }
    phase.status = Status::QVDS_COMPLETED;
    phase.sent = run.total;
    // Taken from the timetable rather than from now, so a run looked at long after its end still
    // reports when it really finished.
    phase.finished = queuedAt.addMSecs(QueuedMs + PrefetchMs + sendMs);
    return phase;
}

// Steps a series by calendar units, which keeps the time of day. Monthly is also the way out for a
// value outside the cases.
QDateTime nextOccurrence(const QDateTime &at, QVRecurringScheduleType frequency)
{
    switch (frequency) {
    case QVRecurringScheduleType::QVRST_DAILY:
        return at.addDays(1);
    case QVRecurringScheduleType::QVRST_WEEKLY:
        return at.addDays(7);
    case QVRecurringScheduleType::QVRST_MONTHLY:
        break;
    }
    // Where the next month lacks the day, addMonths takes that month's last day.
    return at.addMonths(1);
}

// The last run of the series that started at or before the moment (and at or before its end);
// invalid when none has.
QDateTime lastOccurrence(const QDateTime &start, const QDateTime &end, QVRecurringScheduleType frequency,
                         const QDateTime &moment)
{
    // The earlier of the series' end and the moment; without an end the moment alone is the limit.
    const QDateTime limit = end.isValid() && end < moment ? end : moment;
    if (!start.isValid() || start > limit)
        return {};
    QDateTime at = start;
    if (frequency != QVRecurringScheduleType::QVRST_MONTHLY) {
        const qint64 period = frequency == QVRecurringScheduleType::QVRST_DAILY ? 1 : 7;
        // Jumps straight to the right period instead of stepping through the whole series. daysTo
        // compares dates only and ignores the time of day, so the jump can overshoot by a period:
        // a weekly run at 10:00, looked at seven days later at 09:00, lands on 10:00 that day, and
        // the loop below takes it back a week.
        at = start.addDays((start.daysTo(limit) / period) * period);
        while (at > limit)
            at = at.addDays(-period);
        return at;
    }
    // Months differ in length, so there is no period to divide by, and the series is walked one
    // occurrence at a time.
    for (QDateTime next = nextOccurrence(at, frequency); next <= limit; next = nextOccurrence(at, frequency))
        at = next;
    return at;
}

// Where the deployment stands now; updates the status in its set-up and the run's derived values.
void evaluate(SandboxDeployment &deployment, SandboxDeploymentRun &run, const QDateTime &now)
{
    // An untracked run is not moved by the clock: its status, counts and times stay as they were
    // last set.
    if (!run.tracked)
        return;
    // Holds unless a run has come due below, which covers both a single run before its time and a
    // series before its first occurrence.
    Status status = Status::QVDS_SCHEDULED;
    if (deployment.recurring) {
        // For a series run.queuedAt is the start of the whole series and is not changed here; each
        // occurrence is derived from it anew.
        const QDateTime occurrence =
            lastOccurrence(run.queuedAt, deployment.recurrenceEnd, deployment.frequency, now);
        if (occurrence.isValid()) {
            const RunPhase phase = phaseAt(run, occurrence, now);
            const QDateTime next = nextOccurrence(occurrence, deployment.frequency);
            run.started = phase.started;
            run.finished = phase.finished;
            run.sent = phase.sent;
            status = phase.status;
            // The set-up shows the current occurrence as its schedule, which is why the start of
            // the series has to be kept in the run.
            deployment.schedule = occurrence;
            // A finished run hands over to the next one of the series, until the series ends.
            if (status == Status::QVDS_COMPLETED && deployment.recurrenceEnd.isValid() &&
                next <= deployment.recurrenceEnd) {
                // Only the status and the schedule move on to the next occurrence. The counts and
                // the started and finished times are still those of the run just completed, until
                // the next one comes due.
                status = Status::QVDS_SCHEDULED;
                deployment.schedule = next;
            }
        } else {
            deployment.schedule = run.queuedAt;
        }
    } else if (now >= run.queuedAt) {
        // A single run has its one timetable, counted from the moment it was queued or scheduled
        // for.
        const RunPhase phase = phaseAt(run, run.queuedAt, now);
        run.started = phase.started;
        run.finished = phase.finished;
        run.sent = phase.sent;
        status = phase.status;
    }
    deployment.status = status;
    // Remembers the status as the clock's own doing. Without this, follow would take the change
    // for one made from outside and stop or restart the run.
    run.seenStatus = status;
}

// Adds up the record counts of the lists without comparing their contents, so a recipient on two
// lists counts twice. IDs with no list behind them add nothing.
qint32 recipientsOf(SandboxState &state, const QList<qint32> &lists)
{
    qint32 total = 0;
    for (qint32 id : lists) {
        const auto it = state.lists.constFind(id);
        if (it != state.lists.cend())
            total += it->recordCount();
    }
    return total;
}

// A deployment the send wizard made (or changed since this store last saw it) gets a run that follows
// its status: finalized ones are tracked from the moment they were seen queued, or from their schedule.
void follow(SandboxState &state, SandboxDeployment &deployment, SandboxDeploymentRun &run,
            const QDateTime &now)
{
    // The same status as last seen means that nobody but the clock has touched it, so the run goes
    // on undisturbed.
    if (deployment.status == run.seenStatus)
        return;
    run.seenStatus = deployment.status;
    // Any status set from outside ends the old timetable; only queued and scheduled begin a new
    // one below, and the others stay where they are.
    run.tracked = false;
    if (deployment.status == Status::QVDS_QUEUED) {
        run.tracked = true;
        // The timetable starts when the change is noticed, not when it was made, so a late refresh
        // gives a late start.
        run.queuedAt = now;
    } else if (deployment.status == Status::QVDS_SCHEDULED) {
        run.tracked = true;
        // A scheduled deployment without a valid date is treated as due now.
        run.queuedAt = deployment.schedule.isValid() ? deployment.schedule : now;
    }
    if (run.tracked) {
        // The audience is counted once, when tracking begins; later changes to the lists do not
        // alter a run under way.
        run.total = run.listTotal = recipientsOf(state, deployment.recipientLists);
        run.sent = 0;
        // The choke is a number of messages per chokeInterval seconds. Whole division rounds down,
        // hence the floor of one: 1000 per 3600 seconds becomes 1 a second, 8000 becomes 2.
        // Without a complete throttle the run keeps the rate it has.
        if (deployment.choke > 0 && deployment.chokeInterval > 0)
            run.ratePerSecond = std::max(1, deployment.choke / deployment.chokeInterval);
    }
}

// Scheduled falls under the default on purpose, since the request has a filter of its own for it,
// and so does a deployment in setup.
bool isActive(Status status)
{
    switch (status) {
    case Status::QVDS_QUEUED:
    case Status::QVDS_PREFETCHING:
    case Status::QVDS_PREFETCHED:
    case Status::QVDS_SENDING:
    case Status::QVDS_PAUSED:
    case Status::QVDS_PREFECTHING_IN_PROGRESS:
        return true;
    default:
        return false;
    }
}

// Completed here means ended in whatever way, so aborted and failed deployments count as well.
bool isCompleted(Status status)
{
    return status == Status::QVDS_COMPLETED || status == Status::QVDS_ABORTED ||
           status == Status::QVDS_FAILED;
}

QString throttleText(const SandboxDeployment &deployment)
{
    // A throttle needs both numbers; the check also keeps the division below from dividing by
    // zero.
    if (deployment.choke <= 0 || deployment.chokeInterval <= 0)
        return {};
    // Scaled to an hour whatever the interval: 500 every 60 seconds reads 30000/hr. The product is
    // formed in 64 bits because a choke above 596523 times 3600 no longer fits in 32.
    return QStringLiteral("%1/hr").arg(qint64(deployment.choke) * 3600 / deployment.chokeInterval);
}

// Joins the names in the order of the IDs and passes over lists that no longer exist, so the text
// can name fewer lists than the deployment holds.
QString listNames(const SandboxState &state, const QList<qint32> &lists)
{
    QStringList names;
    for (qint32 id : lists) {
        const auto it = state.lists.constFind(id);
        if (it != state.lists.cend() && it->list)
            names.append(it->list->Name);
    }
    return names.join(QStringLiteral(", "));
}

// Merges the set-up, the run's progress and names looked up in the state into one record. It
// computes no progress itself, so callers refresh the deployments first or they get old figures.
std::shared_ptr<QVDeployment> buildInfo(SandboxState &state, const SandboxDeployment &deployment,
                                        const SandboxDeploymentRun &run)
{
    auto info = std::make_shared<QVDeployment>();
    info->ID = deployment.id;
    info->CreativeID = deployment.creativeId;
    info->Status = deployment.status;
    info->OneOff = run.oneOff;
    info->ProofMode = deployment.proof;
    info->Name = deployment.name;
    // An unknown creative gives an empty pointer, and the record then goes out without creative
    // and category names.
    const auto creative = state.sending.creatives.value(deployment.creativeId);
    if (creative) {
        info->CreativeName = creative->Name;
        for (const auto &category : std::as_const(state.sending.categories)) {
            if (category && category->ID == creative->CategoryID)
                info->CreativeCategoryName = category->Name;
        }
    }
    info->ListNames = listNames(state, deployment.recipientLists);
    if (const SandboxUser *user = state.userById(deployment.userId))
        info->UserName = user->login;
    info->FromEmail = run.fromEmail;
    info->FromAlias = run.fromAlias;
    info->ToEmail = run.toEmail;
    info->ToAlias = run.toAlias;
    info->ReplyTo = run.replyTo;
    // Deployments without a subject of their own in the run show their name instead.
    info->Subject = run.subject.isEmpty() ? deployment.name : run.subject;
    info->Created = deployment.created;
    info->Modified = deployment.modified;
    info->Started = run.started;
    info->Finished = run.finished;
    info->Schedule = deployment.schedule;
    // Total is what the run has handled so far and Queued what is left. With 300 of 1000 handled
    // and 2 mailer errors: Total 300, Sent 298, Queued 700, PercentDone 30.
    info->Total = run.sent;
    // The errors are fixed for the run as a whole, so early on they can exceed what has been sent;
    // they are taken off only once the count is larger, which keeps Sent from going negative.
    info->Sent = run.sent > run.mailerErrors ? run.sent - run.mailerErrors : run.sent;
    info->Queued = std::max(0, run.total - run.sent);
    // The product is formed in 64 bits so that large runs do not overflow, and an empty run
    // reports 0 instead of dividing by zero.
    info->PercentDone = run.total > 0 ? qint32(qint64(run.sent) * 100 / run.total) : 0;
    info->Choke = deployment.choke;
    info->ChokeInterval = deployment.chokeInterval;
    info->Throttle = throttleText(deployment);
    info->HealthThreshold = deployment.healthThreshold;
    info->ListTotal = run.listTotal;
    info->ListSuppressed = run.listSuppressed;
    info->EventSuppressed = run.eventSuppressed;
    info->HealthSuppressed = run.healthSuppressed;
    info->RecipientSuppressed = run.recipientSuppressed;
    info->FieldSuppressed = run.fieldSuppressed;
    info->DuplicatesSuppressed = run.duplicatesSuppressed;
    info->MailerSubmissionError = run.mailerErrors;
    info->DCInfo = run.dcInfo;
    info->SuppressionLists = deployment.suppressionLists;
    info->SuppressEvents = deployment.suppressEvents;
    info->NotifyEvents = deployment.notifyEvents;
    info->NotifyEmail = deployment.notifyEmail;
    info->Notify = deployment.notifyComplete;
    if (deployment.smartlistRefresh)
        info->RefreshSmartLists = *deployment.smartlistRefresh;
    // The schedule object is made only for a series, so its presence is what tells a client that
    // the deployment recurs.
    if (deployment.recurring) {
        info->RecurrenceSchedule = std::make_shared<QVDeploymentSchedule>();
        info->RecurrenceSchedule->Frequency = deployment.frequency;
        // Taken from the run, because deployment.schedule moves along with the occurrences.
        info->RecurrenceSchedule->StartDate = run.queuedAt;
        info->RecurrenceSchedule->EndDate = deployment.recurrenceEnd;
    }
    return info;
}

// The answer carries the fields asked for; the ID and the deployment's kind (one-off, recurring)
// always come, because a row is nothing without them.
std::shared_ptr<QVDeployment> onlyFields(const QVDeployment &full, const QSet<QVDeploymentField> &fields)
{
    using F = QVDeploymentField;
    // Starts from an empty record, so fields that were not asked for keep their default values.
    auto out = std::make_shared<QVDeployment>();
    out->ID = full.ID;
    out->OneOff = full.OneOff;
    out->RecurrenceSchedule = full.RecurrenceSchedule;
    // Takes a pointer to the member, so that one helper serves fields of every type. A field
    // without a line below is left out of the answer even when it is asked for.
    const auto copy = [&](F field, auto member) {
        if (fields.contains(field))
            (*out).*member = full.*member;
    };
    copy(F::QVDF_CREATIVECATEGORYNAME, &QVDeployment::CreativeCategoryName);
    copy(F::QVDF_CREATIVENAME, &QVDeployment::CreativeName);
    copy(F::QVDF_NAME, &QVDeployment::Name);
    copy(F::QVDF_LISTNAMES, &QVDeployment::ListNames);
    copy(F::QVDF_USERNAME, &QVDeployment::UserName);
    copy(F::QVDF_FROMEMAIL, &QVDeployment::FromEmail);
    copy(F::QVDF_FROMALIAS, &QVDeployment::FromAlias);
    copy(F::QVDF_TOEMAIL, &QVDeployment::ToEmail);
    copy(F::QVDF_TOALIAS, &QVDeployment::ToAlias);
    copy(F::QVDF_REPLYTO, &QVDeployment::ReplyTo);
    copy(F::QVDF_SUBJECT, &QVDeployment::Subject);
    copy(F::QVDF_CREATED, &QVDeployment::Created);
    copy(F::QVDF_MODIFIED, &QVDeployment::Modified);
    copy(F::QVDF_STARTED, &QVDeployment::Started);
    copy(F::QVDF_FINISHED, &QVDeployment::Finished);
    copy(F::QVDF_SCHEDULE, &QVDeployment::Schedule);
    copy(F::QVDF_TOTAL, &QVDeployment::Total);
    copy(F::QVDF_SENT, &QVDeployment::Sent);
    copy(F::QVDF_QUEUED, &QVDeployment::Queued);
    copy(F::QVDF_PERCENTDONE, &QVDeployment::PercentDone);
    copy(F::QVDF_THROTTLE, &QVDeployment::Throttle);
    copy(F::QVDF_STATUS, &QVDeployment::Status);
    copy(F::QVDF_LISTTOTAL, &QVDeployment::ListTotal);
    copy(F::QVDF_RECIPIENTSUPPRESSED, &QVDeployment::RecipientSuppressed);
    copy(F::QVDF_LISTSUPPRESSED, &QVDeployment::ListSuppressed);
    copy(F::QVDF_HEALTHSUPPRESSED, &QVDeployment::HealthSuppressed);
    copy(F::QVDF_EVENTSUPPRESSED, &QVDeployment::EventSuppressed);
    copy(F::QVDF_FIELDSUPPRESSED, &QVDeployment::FieldSuppressed);
    copy(F::QVDF_MAILERSUBMISSIONERROR, &QVDeployment::MailerSubmissionError);
    copy(F::QVDF_DCINFO, &QVDeployment::DCInfo);
    copy(F::QVDF_DUPESUPPRESSED, &QVDeployment::DuplicatesSuppressed);
    return out;
}

// The moments a range covers, as the server reads it against the clock's now: the "to date" ranges
// run from the start of the week (Monday), month or year to the end of today.
struct Window
{
    QDateTime from; // invalid: no lower bound
    QDateTime to;   // invalid: no upper bound
    // Matches nothing at all, which two invalid bounds cannot express, since those mean
    // everything.
    bool none = false;
};

// Both bounds are inclusive, as inWindow compares them. A range type without a case leaves the
// window open on both sides.
Window windowOf(const QVRDateRange &range, const QDateTime &now)
{
    const QDate today = now.date();
    // The last millisecond of the day, since the upper bound itself belongs to the window.
    const QDateTime endOfToday(today, QTime(23, 59, 59, 999));
    Window window;
    switch (range.RangeType) {
    case QVRDateRangeType::QVDT_WEEKTODATE:
        // dayOfWeek runs from 1 for Monday to 7 for Sunday: on a Thursday (4) this goes back 3
        // days, on a Monday none.
        window.from = QDateTime(today.addDays(1 - today.dayOfWeek()), QTime(0, 0));
        window.to = endOfToday;
        break;
    case QVRDateRangeType::QVDT_MONTHTODATE:
        window.from = QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0));
        window.to = endOfToday;
        break;
    case QVRDateRangeType::QVDT_YEARTODATE:
        window.from = QDateTime(QDate(today.year(), 1, 1), QTime(0, 0));
        window.to = endOfToday;
        break;
    case QVRDateRangeType::QVDT_TODAY:
        window.from = QDateTime(today, QTime(0, 0));
        window.to = endOfToday;
        break;
    case QVRDateRangeType::QVDT_BETWEEN:
        // Two equal dates pass and cover that single moment.
        if (!range.Date1.isValid() || !range.Date2.isValid() || range.Date1 > range.Date2)
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("The date range must start before it ends."));
        window.from = range.Date1;
        window.to = range.Date2;
        break;
    case QVRDateRangeType::QVDT_BEFORE:
        // Before no date at all (the date 0) is before everything.
        if (!range.Date1.isValid())
            window.none = true;
        // The date itself is not before itself; one millisecond less makes the bound exclusive.
        window.to = range.Date1.addMSecs(-1);
        break;
    case QVRDateRangeType::QVDT_AFTER:
        if (!range.Date1.isValid())
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("The range needs a date."));
        // One millisecond more, so that the date itself is left out.
        window.from = range.Date1.addMSecs(1);
        break;
    }
    return window;
}

bool inWindow(const Window &window, const QDateTime &moment)
{
    // A moment that is not a date matches no window, not even an open one.
    if (window.none || !moment.isValid())
        return false;
    return (!window.from.isValid() || moment >= window.from) && (!window.to.isValid() || moment <= window.to);
}

// The demo's texts.
const char *const subjects[] = {"Spring Sale starts now", "Your weekly digest",    "New arrivals this week",
                                "Last chance: 20% off",   "Thank you for joining", "Event invitation",
                                "Your account summary",   "Holiday opening hours", "Members-only preview",
                                "Tips to get started",    "We miss you",           "Product update"};
const char *const aliases[] = {"Demo Company", "Demo News", "Demo Offers", "Customer Care"};
const char *const senders[] = {"news@demo-company.example", "offers@demo-company.example",
                               "care@demo-company.example"};
const char *const contexts[] = {"Default (vmta-1)", "Bulk (vmta-2)", "Transactional (vmta-3)"};

} // namespace

// The sandbox's time begins at the real time of creation and from then on moves only by what is
// added to it.
SandboxClock::SandboxClock() : m_start(QDateTime::currentDateTime()) {}

// The start, plus the time gathered so far, plus the stretch running at the moment. A negative
// m_runningSinceMs means that the clock stands still.
QDateTime SandboxClock::now() const
{
    qint64 ms = m_offsetMs;
    if (m_runningSinceMs >= 0)
        ms += QDateTime::currentMSecsSinceEpoch() - m_runningSinceMs;
    return m_start.addMSecs(ms);
}

void SandboxClock::setRunning(bool running)
{
    // Starting a running clock again would reset the mark and lose the time since it was set;
    // stopping a stopped one would add a bogus stretch.
    if (running == (m_runningSinceMs >= 0))
        return;
    if (running) {
        m_runningSinceMs = QDateTime::currentMSecsSinceEpoch();
    } else {
        // The stretch has to be added before the mark is cleared. After running for 5 seconds and
        // stopping, the clock stays 5 seconds further on, however long the pause.
        m_offsetMs += QDateTime::currentMSecsSinceEpoch() - m_runningSinceMs;
        m_runningSinceMs = -1;
    }
}

// Makes the store on first use, which is also when its clock takes its starting time.
SandboxDeploymentStore &deploymentStore(SandboxState &state)
{
    if (!state.deploymentStore)
        state.deploymentStore = std::make_shared<SandboxDeploymentStore>();
    return *state.deploymentStore;
}

// Brings every deployment up to the clock's present. It takes no lock itself. Readers call it
// first, because statuses do not change between calls; afterwards each deployment has an entry in
// store.runs.
void refreshDeployments(SandboxState &state)
{
    SandboxDeploymentStore &store = deploymentStore(state);
    const QDateTime now = store.clock.now();
    for (auto it = state.sending.deployments.begin(); it != state.sending.deployments.end(); ++it) {
        auto run = store.runs.find(it.key());
        if (run == store.runs.end())
            run = store.runs.insert(it.key(), SandboxDeploymentRun{});
        // follow has to come before evaluate: for a tracked run evaluate would overwrite a status
        // set from outside before it had been noticed.
        follow(state, it.value(), run.value(), now);
        evaluate(it.value(), run.value(), now);
    }
}

// Gives null for an unknown ID. The refresh before the lookup makes sure that the run exists and
// is current.
std::shared_ptr<QVDeployment> deploymentInfo(SandboxState &state, qint32 id)
{
    refreshDeployments(state);
    const auto it = state.sending.deployments.constFind(id);
    if (it == state.sending.deployments.cend())
        return nullptr;
    return buildInfo(state, it.value(), deploymentStore(state).runs[id]);
}

void stopDeployment(SandboxState &state, qint32 id, QVDeploymentStatus status)
{
    // Settles the progress up to this moment, so the run is frozen with the count it has really
    // reached.
    refreshDeployments(state);
    const auto it = state.sending.deployments.find(id);
    if (it == state.sending.deployments.end())
        return;
    SandboxDeploymentRun &run = deploymentStore(state).runs[id];
    run.tracked = false;
    it->status = status;
    // Recorded together with the status, or the next refresh would take the stop for a change from
    // outside.
    run.seenStatus = status;
    it->modified = deploymentStore(state).clock.now();
}

void resumeDeployment(SandboxState &state, qint32 id)
{
    refreshDeployments(state);
    const auto it = state.sending.deployments.find(id);
    if (it == state.sending.deployments.end())
        return;
    SandboxDeploymentStore &store = deploymentStore(state);
    SandboxDeploymentRun &run = store.runs[id];
    const QDateTime now = store.clock.now();
    // Picks up where it stopped: as if queued so long ago that exactly the sent part is behind it.
    const qint64 rate = std::max(run.ratePerSecond, 1);
    // 600 sent at 20 a second is 30 seconds of sending, so queuedAt goes 120 seconds back and
    // phaseAt finds 600 sent again. A series is left alone, since its queuedAt is the start of all
    // its occurrences; it resumes wherever the clock says it should be.
    if (!it->recurring)
        run.queuedAt = now.addMSecs(-(QueuedMs + PrefetchMs + qint64(run.sent) * 1000 / rate));
    run.tracked = true;
    it->modified = now;
    // Replaces the stopped status at once, so the caller need not wait for the next refresh.
    evaluate(it.value(), run, now);
}

// Draws on the creatives, lists and users already in the state, so those have to be filled in
// first; where there are none, the deployments get ID 0 or no lists. A second call reuses the same
// IDs and replaces those deployments.
void generateDemoDeployments(SandboxState &state, int count)
{
    SandboxDeploymentStore &store = deploymentStore(state);
    const QDateTime now = store.clock.now();
    // The fixed seed repeats the same choices in each run with the same library. Each draw takes
    // from one sequence, so adding, removing or reordering a draw changes the data drawn after it.
    std::mt19937 random(20261227u);
    // Gives 0 to n - 1 and needs n to be at least 1, which is why the limits worked out by
    // division below have 1 added.
    const auto pick = [&random](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    const auto chance = [&random](double p) {
        return std::uniform_real_distribution<double>(0, 1)(random) < p;
    };

    QList<qint32> creatives = state.sending.creatives.keys();
    QList<qint32> recipientLists;
    for (auto it = state.lists.cbegin(); it != state.lists.cend(); ++it) {
        if (it->isRecipientList())
            recipientLists.append(it.key());
    }
    QList<qint32> users;
    for (const SandboxUser &user : std::as_const(state.users)) {
        if (user.info)
            users.append(user.id());
    }

    // A range of their own, far above the send wizard's, whose IDs keep counting from 1.
    qint32 id = DemoFirstId;
    // Two years in milliseconds; the LL keeps the product, some 63 billion, out of 32-bit
    // arithmetic.
    constexpr qint64 spanMs = 730LL * 24 * 3600 * 1000;
    // Every status turns up among the last deployments, so the newest page shows them all.
    const Status fixedRecent[] = {Status::QVDS_SETUP,  Status::QVDS_PREFETCHED,
                                  Status::QVDS_PAUSED, Status::QVDS_ABORTED,
                                  Status::QVDS_FAILED, Status::QVDS_PREFECTHING_IN_PROGRESS};
    for (int i = 0; i < count; ++i, ++id) {
        SandboxDeployment deployment;
        SandboxDeploymentRun run;
        deployment.id = id;
        // Spread evenly over the span with a little jitter, oldest first.
        const qint64 back = spanMs - (spanMs * i) / count - qint64(pick(3600)) * 1000;
        // With 730 deployments they lie a day apart. The jitter could push the newest of a dense
        // set past now, so each is kept at least ten minutes old.
        deployment.created = now.addMSecs(-std::max<qint64>(back, 10 * 60 * 1000));
        deployment.modified = deployment.created.addSecs(pick(3600));
        deployment.creativeId = creatives.isEmpty() ? 0 : creatives.at(pick(int(creatives.size())));
        deployment.userId = users.isEmpty() ? 0 : users.at(pick(int(users.size())));
        deployment.name = QStringLiteral("Deployment %1").arg(id);
        if (!recipientLists.isEmpty()) {
            deployment.recipientLists.append(recipientLists.at(pick(int(recipientLists.size()))));
            if (chance(0.3)) {
                const qint32 second = recipientLists.at(pick(int(recipientLists.size())));
                // The second draw can hit the first list again; the deployment then keeps just the
                // one.
                if (!deployment.recipientLists.contains(second))
                    deployment.recipientLists.append(second);
            }
        }
        deployment.variablesSet = true;
        deployment.finalized = true;
        if (chance(0.2)) {
            deployment.choke = 1000 * (1 + pick(10));
            deployment.chokeInterval = 3600;
        }
        deployment.healthThreshold = pick(10) - 5;

        run.oneOff = chance(0.15);
        // A one-off does not recur, so the two are never set together.
        deployment.recurring = !run.oneOff && chance(0.1);
        run.listTotal = 200 + pick(50000);
        // The suppressions are small shares of the list, here up to 2 percent. Together they stay
        // below 8 percent, so most of the list is left to send to.
        run.listSuppressed = pick(run.listTotal / 50 + 1);
        run.eventSuppressed = pick(run.listTotal / 100 + 1);
        run.healthSuppressed = pick(run.listTotal / 40 + 1);
        run.recipientSuppressed = pick(run.listTotal / 200 + 1);
        run.fieldSuppressed = pick(run.listTotal / 300 + 1);
        run.duplicatesSuppressed = pick(run.listTotal / 100 + 1);
        run.total =
            std::max(0, run.listTotal - run.listSuppressed - run.eventSuppressed - run.healthSuppressed -
                            run.recipientSuppressed - run.fieldSuppressed - run.duplicatesSuppressed);
        run.mailerErrors = pick(run.total / 500 + 1);
        // Follows the same rule as follow does, so that the rate agrees with the throttle shown;
        // without a choke it is 20 to 219 a second.
        run.ratePerSecond =
            deployment.choke > 0 ? std::max(1, deployment.choke / deployment.chokeInterval) : 20 + pick(200);
        run.subject = QString::fromLatin1(subjects[pick(std::size(subjects))]);
        run.fromAlias = QString::fromLatin1(aliases[pick(std::size(aliases))]);
        run.fromEmail = QString::fromLatin1(senders[pick(std::size(senders))]);
        run.toEmail = QStringLiteral("%%Email%%");
        run.toAlias = QStringLiteral("%%FirstName%% %%LastName%%");
        run.replyTo = QStringLiteral("reply@in.demo-company.example");
        run.dcInfo = QString::fromLatin1(contexts[pick(std::size(contexts))]);

        const int fromEnd = count - 1 - i;
        // The newest few: one of each status that does not move, then runs at every stage.
        if (fromEnd < int(std::size(fixedRecent))) {
            const Status status = fixedRecent[fromEnd];
            deployment.status = status;
            run.tracked = false;
            // Matches the status, so that the next refresh does not take it for a fresh change.
            run.seenStatus = status;
            deployment.finalized = status != Status::QVDS_SETUP;
            if (status != Status::QVDS_SETUP && status != Status::QVDS_PREFETCHED &&
                status != Status::QVDS_PREFECTHING_IN_PROGRESS) {
                // Only paused, aborted and failed deployments got as far as sending, so only they
                // have a start and a third of their messages out. A paused one has no end yet.
                run.started = deployment.created.addSecs(90);
                run.sent = run.total / 3;
                if (status != Status::QVDS_PAUSED)
                    run.finished = deployment.created.addSecs(600);
            }
            // Undoes the earlier draw: these have no frequency or end of series.
            deployment.recurring = false;
        } else if (fromEnd < 40) {
            // Scheduled ahead, queued just now, prefetching and sending, by how far back they were queued.
            run.tracked = true;
            const qint64 stage = fromEnd % 4;
            if (stage == 0) {
                // Further back in the list means later: position 8 from the end is due in 9 hours.
                deployment.schedule = now.addSecs(3600 * (1 + fromEnd));
                run.queuedAt = deployment.schedule;
            } else {
                // Chosen to fall inside the phases of phaseAt: 10 seconds is within the 30 of the
                // queue, 60 is within prefetching, and 120 to 179 is past the 90 at which sending
                // starts.
                const qint64 ago = stage == 1 ? 10 : stage == 2 ? 60 : 120 + pick(60);
                run.queuedAt = now.addSecs(-ago);
                // Enough for ten minutes of sending, so that a small list is not already finished
                // when the demo begins.
                run.total = std::max(run.total, qint32(run.ratePerSecond) * 600);
            }
            deployment.sendNow = stage != 0;
            deployment.recurring = false;
        } else {
            run.tracked = true;
            if (deployment.recurring) {
                // The cast needs the three frequencies to have the values 0 to 2.
                deployment.frequency = QVRecurringScheduleType(pick(3));
                // No schedule is set here, because evaluate derives it from the start of the
                // series.
                run.queuedAt = deployment.created.addSecs(3600 * (1 + pick(48)));
                // Some series are over, others run on past today.
                deployment.recurrenceEnd = run.queuedAt.addDays(30 + pick(500));
            } else if (chance(0.5)) {
                deployment.schedule = deployment.created.addSecs(3600 * (1 + pick(72)));
                run.queuedAt = deployment.schedule;
            } else {
                deployment.sendNow = true;
                run.queuedAt = deployment.created.addSecs(60);
            }
        }
        // Sets the status for the present moment and records it as seen before the pair is stored,
        // so that the first refresh carries on with the run instead of starting it anew.
        evaluate(deployment, run, now);
        state.sending.deployments.insert(deployment.id, deployment);
        store.runs.insert(deployment.id, run);
    }
}

void addDeploymentHandlers(SandboxDispatcher &d)
{
    // The deployments of the status filter and date range, oldest first (by creation). Active are those on
    // their way (queued, prefetching, sending, paused), scheduled those waiting for their time, completed
    // those that ended (completed, aborted, failed); one still being set up is none of these. The date is the
    // scheduled one when asked for and the deployment has one, else the creation date.
    d.add<Send::GetDeploymentsRequest, Send::GetDeploymentsResponse>([](SandboxCall &call, const auto &in,
                                                                        auto &out) {
        SandboxState &state = call.state;
        SandboxDeploymentStore &store = deploymentStore(state);
        // Failures asked for in advance come before any work. Each call uses up one, counted down
        // first because both ways out leave the handler.
        if (store.failCount > 0) {
            --store.failCount;
            if (store.failHow == SandboxDeploymentStore::Failure::Drop) {
                call.dropConnection = true;
                return;
            }
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("The criteria are not valid."));
        }
        refreshDeployments(state);
        // A request without a range is read as a default range.
        const QVRDateRange range = in.DateRange ? *in.DateRange : QVRDateRange{};
        const Window window = windowOf(range, store.clock.now());
        const QSet<QVDeploymentField> fields(in.Fields.cbegin(), in.Fields.cend());
        // Holds pointers into the state's deployments, so nothing may be added to or removed from
        // them until the answer is built.
        QList<const SandboxDeployment *> found;
        for (auto it = state.sending.deployments.cbegin(); it != state.sending.deployments.cend(); ++it) {
            const SandboxDeployment &deployment = it.value();
            // The filters add up: a deployment passes when one of the chosen groups has it, and
            // with none chosen the answer is empty.
            const bool wanted = (in.Active && isActive(deployment.status)) ||
                                (in.Scheduled && deployment.status == Status::QVDS_SCHEDULED) ||
                                (in.Completed && isCompleted(deployment.status));
            if (!wanted)
                continue;
            const SandboxDeploymentRun &run = store.runs[it.key()];
            if (in.ExcludeOneOffs && run.oneOff)
                continue;
            const QDateTime moment = in.SearchByScheduledDate && deployment.schedule.isValid()
                                         ? deployment.schedule
                                         : deployment.created;
            if (!inWindow(window, moment))
                continue;
            found.append(&deployment);
        }
        // Deployments created at the same moment keep the order of the store, so repeated requests
        // list them alike.
        std::stable_sort(found.begin(), found.end(),
                         [](const auto *a, const auto *b) { return a->created < b->created; });
        for (const SandboxDeployment *deployment : std::as_const(found))
            out.result.append(onlyFields(*buildInfo(state, *deployment, store.runs[deployment->id]), fields));
    });
}

void SandboxServer::advanceClock(qint64 seconds)
{
    // The functions called below do not lock for themselves, so the mutex is held across both
    // refreshes and the jump.
    std::lock_guard lock(m_state.mutex);
    // What was due before the jump is seen first, so a deployment queued now starts from now.
    refreshDeployments(m_state);
    deploymentStore(m_state).clock.advance(seconds);
    // Moves each tracked run straight to its place at the new time; the phases it passed on the
    // way are not visited.
    refreshDeployments(m_state);
}

QDateTime SandboxServer::clockNow()
{
    std::lock_guard lock(m_state.mutex);
    // Reads the clock without refreshing, so asking for the time does not move a deployment on.
    return deploymentStore(m_state).clock.now();
}

} // namespace qv::sandbox
