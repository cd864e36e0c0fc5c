// The reporting service: the creative categories offered to the list query's event conditions, and
// the summary report over the unique messages that logged each action.

#include "SandboxDelivery.h"
#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

namespace qv::sandbox {

using namespace QVWebServices;
using Reporting = QVReportingSoap;

namespace {

// A column's count: the unique messages of the actions its expression names, added up.
double columnCount(const SandboxState &state, const QVRColumn &column)
{
    double count = 0;
    for (const auto &part : column.Expression) {
        if (!part || !part->Operand)
            continue;
        for (const qint32 eventId : part->Operand->EventIDs)
            count += state.uniqueMessagesByEvent.value(eventId);
    }
    return count;
}

} // namespace

void addReportingHandlers(SandboxDispatcher &d)
{
    // The creative categories with their creatives, both in the data's order.
    d.add<Reporting::GetCreativeCategoriesRequest, Reporting::GetCreativeCategoriesResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            for (const auto &category : call.state.creativeCategories) {
                auto entry = std::make_shared<QVRCreativeCategory>();
                entry->ID = category->ID;
                entry->Name = category->Name;
                for (const auto &creative : call.state.queryCreatives) {
                    if (creative->CategoryID != category->ID)
                        continue;
                    auto item = std::make_shared<QVRCreative>();
                    item->ID = creative->ID;
                    item->Name = creative->Name;
                    entry->Creatives.append(item);
                }
                out.result.append(entry);
            }
        });

    // One sub-group per creative asked for, and the totals over them; entry i is column i.
    d.add<Reporting::SummaryReportRequest, Reporting::SummaryReportResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            if (in.Criteria &&
                (out.result = deliveryReport(call.state, *in.Criteria, QDateTime::currentDateTime())))
                return;
            if (!in.Criteria || in.Criteria->Columns.isEmpty())
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("The report has no columns."));
            auto group = std::make_shared<QVReportGroup>();
            group->Title = QStringLiteral("Summary");
            for (const auto &column : in.Criteria->Columns) {
                const double count = column ? columnCount(call.state, *column) : 0;
                group->Totals.append(QString::number(count));
                group->TotalsNumeric.append(count);
            }
            for (const qint32 creativeId : in.Criteria->CreativeIDs) {
                auto sub = std::make_shared<QVReportSubGroup>();
                sub->ID = creativeId;
                sub->Name = QStringLiteral("Creative %1").arg(creativeId);
                sub->HasValues = true;
                sub->ColumnValues = group->Totals;
                sub->ColumnValuesNumeric = group->TotalsNumeric;
                group->SubGroups.append(sub);
            }
            out.result = group;
        });
}

} // namespace qv::sandbox
