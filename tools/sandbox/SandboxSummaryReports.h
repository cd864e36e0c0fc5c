#pragma once

#include "server/QVWebServices.h"

#include <QHash>
#include <QList>

#include <memory>

namespace qv::sandbox {

// The reporting service's saved report setups with their e-mail schedules, and the formula columns
// the user created; identifiers count from 1.
struct SandboxSummaryData
{
    QList<std::shared_ptr<QVWebServices::QVSummaryReport>> setups;
    QHash<qint32, std::shared_ptr<QVWebServices::QVReportSchedule>> schedules; // by setup ID
    QList<std::shared_ptr<QVWebServices::QVSummaryColumn>> columns;
    qint32 nextSetupId = 1;
    qint32 nextColumnId = 1;
};

} // namespace qv::sandbox
