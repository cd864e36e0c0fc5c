#pragma once

#include "SandboxState.h"

namespace qv::sandbox {

// What a change to a deployment touches: the server lets each through for fewer statuses.
enum class DeploymentChange
{
    Settings,        // name, notifications, smart-list refresh, throttle: until it has ended
    Schedule,        // the start and the suppression: only before it is handed to the mailer
    DeliveryContext, // until it is sending, or while it is paused
};

// A deployment the change may still be made to: one in setup, or a finalized one whose status allows
// the change. Faults for an unknown deployment and for one that has ended (aborted, completed, failed)
// or moved on too far.
SandboxDeployment &deploymentToChange(SandboxState &state, qint32 id, DeploymentChange change);

// A new start for a finalized deployment: the zero date takes the schedule away, so that it goes out
// at once (queued); any other date schedules it for then.
void rescheduleDeployment(SandboxState &state, SandboxDeployment &deployment, const QDateTime &schedule);

} // namespace qv::sandbox
