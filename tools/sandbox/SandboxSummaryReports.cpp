// The reporting service's quick totals: saved setups and their schedules, formula columns, the
// variables and field names the groupings show.

#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

namespace qv::sandbox {

using namespace QVWebServices;
using Reporting = QVReportingSoap;

namespace {

std::shared_ptr<QVSummaryReport> setupById(SandboxSummaryData &data, qint32 id)
{
    for (const auto &setup : data.setups) {
        if (setup->ID == id)
            return setup;
    }
    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("There is no report %1.").arg(id));
}

std::shared_ptr<QVSummaryColumn> columnById(SandboxSummaryData &data, qint32 id)
{
    for (const auto &column : data.columns) {
        if (column->ID == id)
            return column;
    }
    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("There is no column %1.").arg(id));
}

void requireName(const QString &name)
{
    if (name.trimmed().isEmpty())
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("The name is empty."));
}

} // namespace

void addSummaryReportHandlers(SandboxDispatcher &d)
{
    d.add<Reporting::CreateSummaryReportRequest, Reporting::CreateSummaryReportResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            requireName(in.Description);
            SandboxSummaryData &data = call.state.summaryReports;
            auto setup = std::make_shared<QVSummaryReport>();
            setup->ID = data.nextSetupId++;
            setup->Description = in.Description;
            setup->Criteria = in.Criteria;
            setup->Created = setup->Modified = QDateTime::currentDateTime();
            data.setups.append(setup);
            out.result = setup->ID;
        });
    d.add<Reporting::UpdateSummaryReportRequest, Reporting::UpdateSummaryReportResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            requireName(in.Description);
            const auto setup = setupById(call.state.summaryReports, in.ReportID);
            setup->Description = in.Description;
            setup->Criteria = in.Criteria;
            setup->Modified = QDateTime::currentDateTime();
        });
    // SendReport marks the setups that carry a schedule.
    d.add<Reporting::GetSummaryReportsRequest, Reporting::GetSummaryReportsResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            const SandboxSummaryData &data = call.state.summaryReports;
            for (const auto &setup : data.setups) {
                auto copy = std::make_shared<QVSummaryReport>(*setup);
                copy->SendReport = data.schedules.contains(setup->ID) ? 1 : 0;
                out.result.append(copy);
            }
        });
    d.add<Reporting::DeleteSummaryReportRequest, Reporting::DeleteSummaryReportResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxSummaryData &data = call.state.summaryReports;
            data.setups.removeOne(setupById(data, in.ReportID));
            data.schedules.remove(in.ReportID);
        });
    d.add<Reporting::SaveReportScheduleRequest, Reporting::SaveReportScheduleResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxSummaryData &data = call.state.summaryReports;
            setupById(data, in.ID);
            if (!in.EmailList.contains(u'@'))
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("The schedule has no address."));
            auto schedule = std::make_shared<QVReportSchedule>();
            schedule->Schedule = in.Schedule;
            schedule->Frequency = in.Frequency;
            schedule->EmailList = in.EmailList;
            data.schedules.insert(in.ID, schedule);
        });
    d.add<Reporting::RemoveReportScheduleRequest, Reporting::RemoveReportScheduleResponse>(
        [](SandboxCall &call, const auto &in, auto &) { call.state.summaryReports.schedules.remove(in.id); });
    // A setup without a schedule answers nil.
    d.add<Reporting::GetReportScheduleRequest, Reporting::GetReportScheduleResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.result = call.state.summaryReports.schedules.value(in.id);
        });

    d.add<Reporting::GetCreativeSummaryColumnsRequest, Reporting::GetCreativeSummaryColumnsResponse>(
        [](SandboxCall &call, const auto &, auto &out) { out.result = call.state.summaryReports.columns; });
    d.add<Reporting::CreateSummaryColumnRequest, Reporting::CreateSummaryColumnResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            requireName(in.Name);
            SandboxSummaryData &data = call.state.summaryReports;
            auto column = std::make_shared<QVSummaryColumn>();
            column->ID = data.nextColumnId++;
            column->Name = in.Name;
            column->Expression = in.Expression;
            column->Format = in.Format;
            column->Created = column->Modified = QDateTime::currentDateTime();
            data.columns.append(column);
            out.result = column->ID;
        });
    d.add<Reporting::UpdateSummaryColumnRequest, Reporting::UpdateSummaryColumnResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            const auto column = columnById(call.state.summaryReports, in.ColumnID);
            if (column->System)
                raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                           QStringLiteral("A system column cannot change."));
            column->Name = in.Name;
            column->Expression = in.Expression;
            column->Format = in.Format;
            column->Modified = QDateTime::currentDateTime();
        });
    d.add<Reporting::DeleteSummaryColumnRequest, Reporting::DeleteSummaryColumnResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxSummaryData &data = call.state.summaryReports;
            data.columns.removeOne(columnById(data, in.ColumnID));
        });

    // The actions of the creatives, each once, in the creatives' order.
    d.add<Reporting::GetCreativeEventsRequest, Reporting::GetCreativeEventsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            QSet<qint32> seen;
            for (const qint32 creativeId : in.Creatives) {
                for (const auto &creative : call.state.queryCreatives) {
                    if (creative->ID != creativeId)
                        continue;
                    for (const qint32 eventId : creative->Events) {
                        if (seen.contains(eventId))
                            continue;
                        seen.insert(eventId);
                        for (const auto &event : call.state.queryEvents) {
                            if (event->ID != eventId)
                                continue;
                            auto action = std::make_shared<QVEvent>();
                            action->ID = event->ID;
                            action->Name = event->Name;
                            out.result.append(action);
                        }
                    }
                }
            }
        });

    // The creative builder's variables of the creatives, each once.
    d.add<Reporting::GetCreativeVariablesRequest, Reporting::GetCreativeVariablesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            QSet<qint32> seen;
            for (const qint32 creativeId : in.Creatives) {
                for (const auto &variable : call.state.creativeVariables.value(creativeId)) {
                    if (!variable || seen.contains(variable->ID))
                        continue;
                    seen.insert(variable->ID);
                    auto item = std::make_shared<QVRVariable>();
                    item->ID = variable->ID;
                    item->Name = variable->Name;
                    item->VariableType = variable->VariableType;
                    out.result.append(item);
                }
            }
        });
    d.add<Reporting::GetVariableNameRequest, Reporting::GetVariableNameResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            for (const auto &variables : std::as_const(call.state.creativeVariables)) {
                for (const auto &variable : variables) {
                    if (variable && variable->ID == in.VariableID)
                        out.result = variable->Name;
                }
            }
        });
    // The module permissions a user holds: the sandbox's users may drill into the quick totals
    // report (module 10, permission 23).
    d.add<QVUserManagerSoap::GetEffectiveResourcePermissionsRequest,
          QVUserManagerSoap::GetEffectiveResourcePermissionsResponse>(
        [](SandboxCall &, const auto &in, auto &out) {
            if (in.ResourceType != QVResourceType::QVRT_MODULE)
                return;
            auto drill = std::make_shared<QVPermission>();
            drill->PermissionTypeID = 23;
            drill->Flag = QVPermissionFlag::QVPF_ALLOW;
            auto module = std::make_shared<QVResourcePermission>();
            module->ResourceID = 10;
            module->Permissions = {drill};
            out.result = {module};
        });
    d.add<Reporting::GetFieldNameRequest, Reporting::GetFieldNameResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            if (const auto field = call.state.findField(in.FieldID))
                out.result = field->Name;
        });
}

} // namespace qv::sandbox
