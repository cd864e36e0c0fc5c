// Changes to deployments after the send wizard has finalized them: the delivery contexts the client may
// send through, pause, resume and abort of one deployment or a recurring series, and the whole-series
// update. The settings calls the wizard uses as well (UpdateDeployment, SetDeploymentSchedule, ...) are
// in SandboxSending.cpp and check their deployment through deploymentToChange.

#include "SandboxDeploymentChanges.h"
#include "SandboxDeployments.h"
#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

#include <QDateTime>

#include <algorithm>

namespace qv::sandbox {

using namespace QVWebServices;
using Send = QVSendMessageSoap;
using Clients = QVClientManagerSoap;
using Status = QVDeploymentStatus;

namespace {

// Being noreturn, it lets the checks below run straight on: whatever follows a call can rely on
// the condition having held.
[[noreturn]] void invalid(const QString &message)
{
    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, message);
}

// A failed deployment counts as ended for every change that goes through deploymentToChange; abort
// makes its own check and still accepts one.
bool hasEnded(Status status)
{
    return status == Status::QVDS_ABORTED || status == Status::QVDS_COMPLETED ||
           status == Status::QVDS_FAILED;
}

bool allows(Status status, DeploymentChange change)
{
    // The schedule and delivery context rules compare the enum's numeric values, 0 to 2 and 0 to
    // 4, so renumbering or reordering the statuses would change what is permitted.
    const int s = int(status);
    switch (change) {
    case DeploymentChange::Settings:
        return !hasEnded(status);
    case DeploymentChange::Schedule:
        return s >= 0 && s <= 2;
    case DeploymentChange::DeliveryContext:
        return (s >= 0 && s <= 4) || status == Status::QVDS_PAUSED;
    }
    return false;
}

// The client's delivery contexts: a shared pool, which is the default, and a dedicated address.
ArrayOfQVDeliveryContext deliveryContexts()
{
    // The list is built anew on each call, and its IDs 1 and 2 are the ones that the handlers
    // accept as a new delivery context. Each context names its own ID as its single VMTA.
    const auto context = [](qint32 id, const char *name, const char *mta, const char *ip, bool isDefault) {
        auto c = std::make_shared<QVDeliveryContext>();
        c->ID = id;
        c->Name = QString::fromLatin1(name);
        c->VirtualMTA = QString::fromLatin1(mta);
        c->IP = QString::fromLatin1(ip);
        c->DefaultDC = isDefault;
        c->VMTAIDs = {id};
        return c;
    };
    return {context(1, "Shared pool", "vmta-shared", "192.0.2.10", true),
            context(2, "Dedicated", "vmta-dedicated", "192.0.2.20", false)};
}

SandboxDeployment &recurringDeployment(SandboxState &state, qint32 id)
{
    // The Settings check comes first, so an unknown or ended deployment is reported as such before
    // the question whether it recurs.
    SandboxDeployment &deployment = deploymentToChange(state, id, DeploymentChange::Settings);
    if (!deployment.recurring)
        invalid(QStringLiteral("The deployment %1 is not a recurring deployment.").arg(id));
    return deployment;
}

QDateTime now(SandboxState &state)
{
    // Time comes from the deployment store's clock, the same store that holds the run records, and
    // not directly from the system.
    return deploymentStore(state).clock.now();
}

// The run record follows the deployment from the status just given: a scheduled or queued one moves
// on with the clock again from its (new) start.
void followFrom(SandboxState &state, SandboxDeployment &d, Status status)
{
    // The seen status is set to differ from the new one in every case: queued for a set-up, set-up
    // for anything else. Both must be in place before the refresh, which may already move the
    // deployment on, so callers should read its status again afterwards.
    SandboxDeploymentRun &run = deploymentStore(state).runs[d.id];
    d.status = status;
    run.seenStatus = status == Status::QVDS_SETUP ? Status::QVDS_QUEUED : Status::QVDS_SETUP;
    refreshDeployments(state);
}

Status pause(SandboxState &state, qint32 id, bool series)
{
    SandboxDeployment &d =
        series ? recurringDeployment(state, id) : deploymentToChange(state, id, DeploymentChange::Settings);
    // Pausing twice is refused, as it would overwrite pausedFrom with the paused status and lose
    // where resume has to go back to.
    if (d.status == Status::QVDS_PAUSED)
        invalid(QStringLiteral("The deployment %1 is already paused.").arg(id));
    // Must be saved before stopDeployment replaces the status; resume chooses its path by it.
    d.pausedFrom = d.status;
    stopDeployment(state, id, Status::QVDS_PAUSED);
    return d.status;
}

// The path depends on the status at the pause and on the time now. Scheduled for 10:00 and paused
// at 9:00, a deployment resumed at 9:30 is scheduled again, while one resumed at 11:00 has missed
// its start and goes through resumeDeployment.
Status resume(SandboxState &state, qint32 id, bool series)
{
    SandboxDeployment &d =
        series ? recurringDeployment(state, id) : deploymentToChange(state, id, DeploymentChange::Settings);
    // Only a paused deployment has a pausedFrom that belongs to its present state, so any other
    // status is refused before it is read.
    if (d.status != Status::QVDS_PAUSED)
        invalid(QStringLiteral("The deployment %1 is not paused.").arg(id));
    // Paused before it went out: it waits for its start again, or for its set-up to end. Paused while
    // on its way: it goes on from where it stopped.
    if (d.pausedFrom == Status::QVDS_SETUP)
        followFrom(state, d, Status::QVDS_SETUP);
    else if (d.pausedFrom == Status::QVDS_SCHEDULED && d.schedule.isValid() && d.schedule > now(state))
        followFrom(state, d, Status::QVDS_SCHEDULED);
    else
        resumeDeployment(state, id);
    d.modified = now(state);
    return d.status;
}

Status abort(SandboxState &state, qint32 id, bool series)
{
    // The clock is applied first, so a deployment that has completed in the meantime is refused
    // and not aborted after the fact. The lookup is done here because deploymentToChange would
    // turn down a failed deployment.
    refreshDeployments(state);
    const auto it = state.sending.deployments.find(id);
    if (it == state.sending.deployments.end())
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                   QStringLiteral("There is no deployment %1.").arg(id));
    // A failed deployment may still be aborted; an aborted or completed one is over.
    if (it->status == Status::QVDS_ABORTED || it->status == Status::QVDS_COMPLETED)
        invalid(QStringLiteral("The deployment %1 has ended and can no longer be changed.").arg(id));
    // Only the series call insists on a recurring deployment; the single call takes either kind.
    if (series && !it->recurring)
        invalid(QStringLiteral("The deployment %1 is not a recurring deployment.").arg(id));
    stopDeployment(state, id, Status::QVDS_ABORTED);
    // Read after the stop, so the caller gets the status the deployment really ended up with.
    return it->status;
}

} // namespace

// Returns a reference into the state's own deployments, so what the caller writes takes effect
// directly. Every refusal raises a fault, and the caller never has to test for a missing
// deployment.
SandboxDeployment &deploymentToChange(SandboxState &state, qint32 id, DeploymentChange change)
{
    // The status as the clock has moved it on.
    refreshDeployments(state);
    const auto it = state.sending.deployments.find(id);
    if (it == state.sending.deployments.end())
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                   QStringLiteral("There is no deployment %1.").arg(id));
    // Ended deployments are caught before the finer rules to get their own message. For a Settings
    // change this is the whole test, since allows asks the same question again.
    if (hasEnded(it->status))
        invalid(QStringLiteral("The deployment %1 has ended and can no longer be changed.").arg(id));
    if (!allows(it->status, change))
        invalid(QStringLiteral("The deployment %1 is %2 and this can no longer be changed.")
                    .arg(id)
                    .arg(enumName(it->status).toString()));
    return *it;
}

void rescheduleDeployment(SandboxState &state, SandboxDeployment &deployment, const QDateTime &schedule)
{
    // An invalid time, or any date up to and including 30 December 1899, means no start at all and
    // is stored as an empty QDateTime.
    const bool none = !schedule.isValid() || schedule.date() <= QDate(1899, 12, 30);
    deployment.schedule = none ? QDateTime() : schedule;
    deployment.modified = now(state);
    // Paused (or otherwise held): only the start is kept for later.
    if (deployment.status != Status::QVDS_SCHEDULED && deployment.status != Status::QVDS_QUEUED)
        return;
    // Without a start the deployment is queued, otherwise it is scheduled. The new start has to be
    // stored by now, because followFrom refreshes the deployments at once.
    followFrom(state, deployment, none ? Status::QVDS_QUEUED : Status::QVDS_SCHEDULED);
}

void addDeploymentChangeHandlers(SandboxDispatcher &d)
{
    // One deployment whole, as the modification dialog and the deployment picker read it; the
    // deployments the drop folders' sample data names by creative only are known too.
    d.add<Send::GetDeploymentRequest, Send::GetDeploymentResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // A null answer is not yet an error here: the drop folders' creatives are tried next,
            // and only an ID missing there too raises the fault.
            out.result = deploymentInfo(call.state, in.DeploymentID);
            if (out.result)
                return;
            const auto &creatives = call.state.dropFolders.deploymentCreatives;
            if (!creatives.contains(in.DeploymentID))
                raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                           QStringLiteral("There is no deployment %1.").arg(in.DeploymentID));
            // Such a deployment has only its ID and its creative's name to show, and that name
            // serves as the deployment's name as well.
            out.result = std::make_shared<QVDeployment>();
            out.result->ID = in.DeploymentID;
            out.result->CreativeName = creatives.value(in.DeploymentID);
            out.result->Name = out.result->CreativeName;
        });

    d.add<Clients::GetDeliveryContextsRequest, Clients::GetDeliveryContextsResponse>(
        [](SandboxCall &, const auto &, auto &out) { out.result = deliveryContexts(); });

    d.add<Send::SetDeploymentDeliveryContextRequest, Send::SetDeploymentDeliveryContextResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            // Both the deployment and the context are checked before the first assignment, so a
            // refused call changes nothing.
            SandboxDeployment &deployment =
                deploymentToChange(call.state, in.DeploymentID, DeploymentChange::DeliveryContext);
            const ArrayOfQVDeliveryContext contexts = deliveryContexts();
            if (std::none_of(contexts.cbegin(), contexts.cend(),
                             [&](const auto &c) { return c->ID == in.DeliveryContextID; }))
                raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                           QStringLiteral("There is no delivery context %1.").arg(in.DeliveryContextID));
            deployment.deliveryContextId = in.DeliveryContextID;
            deployment.modified = now(call.state);
        });

    d.add<Send::PauseDeploymentRequest, Send::PauseDeploymentResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // With false for the series, recurring deployments are accepted too, and the new
            // status is returned to the client.
            out.result = pause(call.state, in.DeploymentID, false);
        });
    d.add<Send::ResumeDeploymentRequest, Send::ResumeDeploymentResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.result = resume(call.state, in.DeploymentID, false);
        });
    d.add<Send::AbortDeploymentRequest, Send::AbortDeploymentResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.result = abort(call.state, in.DeploymentID, false);
        });
    // The series calls share the code of the single ones but demand a recurring deployment. Their
    // answers carry no status, so the returned one is dropped.
    d.add<Send::PauseRecurringDeploymentRequest, Send::PauseRecurringDeploymentResponse>(
        [](SandboxCall &call, const auto &in, auto &) { pause(call.state, in.DeploymentID, true); });
    d.add<Send::ResumeRecurringDeploymentRequest, Send::ResumeRecurringDeploymentResponse>(
        [](SandboxCall &call, const auto &in, auto &) { resume(call.state, in.DeploymentID, true); });
    d.add<Send::AbortRecurringDeploymentRequest, Send::AbortRecurringDeploymentResponse>(
        [](SandboxCall &call, const auto &in, auto &) { abort(call.state, in.DeploymentID, true); });

    // The series' settings from the deployment sent whole; checked before anything is stored.
    d.add<Send::UpdateRecurringDeploymentRequest, Send::UpdateRecurringDeploymentResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            if (!in.Deployment)
                invalid(QStringLiteral("No deployment was given."));
            const QVDeployment &given = *in.Deployment;
            SandboxState &state = call.state;
            // This also brings the status up to date with the clock, which the test for a
            // scheduled series at the end depends on.
            SandboxDeployment &deployment = recurringDeployment(state, given.ID);
            const auto &schedule = given.RecurrenceSchedule;
            if (!schedule)
                invalid(QStringLiteral("A recurring deployment needs its recurrence schedule."));
            // The end must be strictly later, so a series that starts and ends at the same moment
            // is refused.
            if (!(schedule->EndDate > schedule->StartDate))
                invalid(QStringLiteral("The recurrence must end after it starts."));
            // Both bounds are allowed values: -20 and 30 pass, -21 and 31 do not.
            if (given.HealthThreshold < -20 || given.HealthThreshold > 30)
                invalid(
                    QStringLiteral("The health threshold %1 is out of range.").arg(given.HealthThreshold));
            // The two values go together. 0 and 0 means no throttle and 500 messages with 60
            // seconds passes, but 500 with 0 is refused because only one of them is zero, and
            // negative values are refused in any case.
            if ((given.Choke == 0) != (given.ChokeInterval == 0) || given.Choke < 0 ||
                given.ChokeInterval < 0)
                invalid(QStringLiteral("A throttle needs a positive number of messages and seconds."));
            for (qint32 id : given.SuppressionLists) {
                if (state.listById(id).isRecipientList())
                    invalid(QStringLiteral("The list %1 is not a suppression list.").arg(id));
            }
            const ArrayOfQVDeliveryContext contexts = deliveryContexts();
            // A context is looked up only if it changes, so a series can be saved with the one it
            // already has even if the list does not offer it.
            if (given.DeliveryContextID != deployment.deliveryContextId &&
                std::none_of(contexts.cbegin(), contexts.cend(),
                             [&](const auto &c) { return c->ID == given.DeliveryContextID; }))
                raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                           QStringLiteral("There is no delivery context %1.").arg(given.DeliveryContextID));
            // From here on nothing is refused any more, so the settings are either all taken over
            // or all left as they were.
            deployment.name = given.Name;
            deployment.deliveryContextId = given.DeliveryContextID;
            deployment.smartlistRefresh = given.RefreshSmartLists;
            deployment.suppressionLists = given.SuppressionLists;
            deployment.healthThreshold = given.HealthThreshold;
            // Set even when the given list is empty, which records that the suppression settings
            // were given; notifySet does the same for the notifications.
            deployment.suppressionSet = true;
            deployment.notifyEvents = given.NotifyEvents;
            deployment.notifyComplete = given.Notify;
            deployment.notifyEmail = given.NotifyEmail;
            deployment.notifySet = true;
            deployment.choke = given.Choke;
            deployment.chokeInterval = given.ChokeInterval;
            // The start of the recurrence doubles as the deployment's schedule and must be stored
            // before followFrom runs below.
            deployment.schedule = schedule->StartDate;
            deployment.recurrenceEnd = schedule->EndDate;
            deployment.frequency = schedule->Frequency;
            deployment.modified = now(state);
            // A series waiting for its runs starts them from its new start.
            if (deployment.status == Status::QVDS_SCHEDULED)
                followFrom(state, deployment, Status::QVDS_SCHEDULED);
        });
}

} // namespace qv::sandbox
