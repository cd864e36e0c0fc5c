#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>

#include <memory>

namespace qv::sandbox {

class SandboxDispatcher;
class SandboxEventStore;
class SandboxState;

// The reporting service's creatives (GetCreatives): every creative the reports know.
void addDeliveryHandlers(SandboxDispatcher &dispatcher);

// The delivery performance reports, computed from the event store: messages of deployments started in
// the deployment date ranges, grouped by recipient domain (the top Parameter by the sorted column) and
// optionally further by creative and deployment, the deepest rows filtered by the column conditions.
// Null for criteria of any other shape, which the general summary report answers.
std::shared_ptr<QVWebServices::QVReportGroup>
deliveryReport(SandboxState &state, const QVWebServices::QVSummaryReportCriteria &criteria,
               const QDateTime &now);
std::shared_ptr<QVWebServices::QVReportGroup>
deliveryReport(const SandboxEventStore &store, const SandboxState &state,
               const QVWebServices::QVSummaryReportCriteria &criteria, const QDateTime &now);

} // namespace qv::sandbox
