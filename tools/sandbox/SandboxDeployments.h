#pragma once

#include "SandboxState.h"

#include <QDateTime>
#include <QHash>
#include <QString>

namespace qv::sandbox {

// What a deployment carries beyond its set-up (SandboxDeployment): the counts and texts the
// deployment manager lists, and where it stands on its way through the queue. A tracked deployment
// moves on with the sandbox clock: scheduled until its time comes, then queued, prefetching, sending
// and completed; a recurring one then waits for its next run until the series ends. An untracked one
// (set up, paused, aborted, failed) keeps its status.
struct SandboxDeploymentRun
{
    bool tracked = false;
    bool oneOff = false;
    QDateTime queuedAt; // tracked: when its (current) run entered the queue
    QDateTime started;  // invalid: not started
    QDateTime finished; // invalid: not finished
    qint32 total = 0;   // recipients of a run
    qint32 sent = 0;    // untracked: what was sent before it stopped
    qint32 ratePerSecond = 50;
    qint32 listTotal = 0;
    qint32 listSuppressed = 0;
    qint32 eventSuppressed = 0;
    qint32 healthSuppressed = 0;
    qint32 recipientSuppressed = 0;
    qint32 fieldSuppressed = 0;
    qint32 duplicatesSuppressed = 0;
    qint32 mailerErrors = 0;
    QString fromEmail, fromAlias, toEmail, toAlias, replyTo, subject, dcInfo;
    // The status this record last gave the deployment; a different one was set by another call
    // (finalize, pause), which the record then follows.
    qvws::QVDeploymentStatus seenStatus = qvws::QVDeploymentStatus::QVDS_SETUP;
};

// The sandbox clock: frozen at the moment the data was made unless set running, and moved on by
// tests, so that nothing a test sees depends on how long it ran.
class SandboxClock
{
public:
    SandboxClock();
    QDateTime now() const;
    void advance(qint64 seconds) { m_offsetMs += seconds * 1000; }
    void setRunning(bool running);

private:
    QDateTime m_start;
    qint64 m_offsetMs = 0;
    qint64 m_runningSinceMs = -1; // ms since the epoch when set running; -1 frozen
};

struct SandboxDeploymentStore
{
    SandboxClock clock;
    QHash<qint32, SandboxDeploymentRun> runs;
    // Test knobs of GetDeployments: the next failCount calls fail as failHow says.
    enum class Failure
    {
        Fault, // a SOAP fault: the server refuses the criteria
        Drop   // the connection closes without an answer
    };
    Failure failHow = Failure::Fault;
    int failCount = 0;
};

// The state's store, made on first use.
SandboxDeploymentStore &deploymentStore(SandboxState &state);

// Adds count deployments over the two years before the clock's now, from a fixed seed: every status
// and kind (one-off, regular, recurring), on the demo's creatives, lists and users. Their IDs start at
// 100001, clear of those the send wizard makes.
void generateDemoDeployments(SandboxState &state, int count = 10000);

// Brings every deployment's status and counts up to the clock's now.
void refreshDeployments(SandboxState &state);

// The deployment as GetDeployment and GetDeployments give it, every field filled (the clock's now);
// null when there is no such deployment.
std::shared_ptr<qvws::QVDeployment> deploymentInfo(SandboxState &state, qint32 id);

// Stops a tracked deployment where it is now (with the status given: paused or aborted), or sets a
// stopped one going again from where it stopped (queued).
void stopDeployment(SandboxState &state, qint32 id, qvws::QVDeploymentStatus status);
void resumeDeployment(SandboxState &state, qint32 id);

} // namespace qv::sandbox
