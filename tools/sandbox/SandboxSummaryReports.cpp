// The reporting service's quick totals: the summary report computed from the event store by any of
// its groupings and columns, saved setups and their schedules, formula columns, the variables and
// field names the groupings show.

#include "SandboxDelivery.h"
#include "SandboxDispatch.h"
#include "SandboxEvents.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace qv::sandbox {

using namespace QVWebServices;
using Reporting = QVReportingSoap;

namespace {

// Computes summary reports from logged message events and keeps the saved setups, schedules and
// columns in the sandbox state that the handlers share. A report request goes to the delivery
// report first, then to the content click counts, and only then to the general path. There
// SummaryBuilder selects the messages, splits them into rows one grouping at a time, and has
// Evaluation work out the columns for a row's messages. The builder and the evaluation hold
// references to the request and the state, so they live for one call only. The remaining handlers
// edit or read the stored lists, and report a bad ID or empty name through raiseFault.
std::shared_ptr<QVSummaryReport> setupById(SandboxSummaryData &data, qint32 id)
{
    // The list must hold no null entries, since each one is dereferenced unchecked.
    for (const auto &setup : data.setups) {
        if (setup->ID == id)
            return setup;
    }
    // Nothing is returned after this call, so the function relies on raiseFault not coming back.
    // Callers can therefore use the result without a null test.
    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("There is no report %1.").arg(id));
}

// Same contract as setupById: either a column that exists or a fault, never null.
std::shared_ptr<QVSummaryColumn> columnById(SandboxSummaryData &data, qint32 id)
{
    for (const auto &column : data.columns) {
        if (column->ID == id)
            return column;
    }
    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("There is no column %1.").arg(id));
}

// Trimming is for the test only: a name of blanks is refused, while " Opens " passes and is stored
// by the callers with its blanks.
void requireName(const QString &name)
{
    if (name.trimmed().isEmpty())
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("The name is empty."));
}

// ---- The summary report ----

// The event store cannot tell content items apart: a report filtered by one (the click overlay's)
// counts the unique messages the creative builder logged for each action instead, one sub-group per
// creative, each with the totals' values.
bool filtersByContent(const QVSummaryReportCriteria &criteria)
{
    // Only the left operand of each condition is examined, and one match is enough to send the
    // whole report to contentClickReport. Null conditions and null operands are passed over.
    for (const auto &condition : criteria.GroupCriteria) {
        if (condition && condition->Operand1 && condition->Operand1->GroupType == QVRGroupType::QVGT_TEMPLATE)
            return true;
    }
    return false;
}

// Builds a single level whatever groupings the criteria carry, so it also works when there are
// none. An empty creative list gives totals without sub-groups.
std::shared_ptr<QVReportGroup> contentClickReport(const SandboxState &state,
                                                  const QVSummaryReportCriteria &criteria)
{
    auto group = std::make_shared<QVReportGroup>();
    group->Title = QStringLiteral("Summary");
    for (const auto &column : criteria.Columns) {
        double count = 0;
        // A null column runs over an empty expression and still appends a 0, which keeps value j
        // in step with column j.
        for (const auto &part : column ? column->Expression : ArrayOfQVRExpressionPart{}) {
            if (!part || !part->Operand)
                continue;
            // The counts of all the actions in all the parts are added up: parts with actions
            // counted 3 and 4 give 7. An action without a recorded count adds 0.
            for (const qint32 eventId : part->Operand->EventIDs)
                count += state.uniqueMessagesByEvent.value(eventId);
        }
        group->Totals.append(QString::number(count));
        group->TotalsNumeric.append(count);
    }
    for (const qint32 creativeId : criteria.CreativeIDs) {
        auto sub = std::make_shared<QVReportSubGroup>();
        sub->ID = creativeId;
        sub->Name = QStringLiteral("Creative %1").arg(creativeId);
        sub->HasValues = true;
        sub->ColumnValues = group->Totals;
        sub->ColumnValuesNumeric = group->TotalsNumeric;
        group->SubGroups.append(sub);
    }
    return group;
}

using Messages = std::vector<const SandboxMessage *>;

// Turns a set of messages into column values under one request's criteria. It keeps only a
// reference to the criteria, so the request must outlive it.
struct Evaluation
{
    const QVSummaryReportCriteria &criteria;
    // Taken once per report, so that every event is tested against the same moment even if the
    // clock moves on during the calculation.
    QDateTime now;

    // The ranges are combined with "and": a time must lie in every one of them. Without ranges, or
    // with null ones only, any time passes.
    bool inRanges(const QDateTime &t) const
    {
        for (const auto &range : criteria.DateRanges) {
            if (range && !inReportRange(*range, t, now))
                return false;
        }
        return true;
    }

    // What one operand counts over the messages: logged actions, messages, or the actions' values.
    double operand(const QVROperand &op, const Messages &messages) const
    {
        // As a set, an action listed twice in the operand is still counted once per logged event.
        const QSet<qint32> ids(op.EventIDs.cbegin(), op.EventIDs.cend());
        double total = 0;
        double unique = 0;
        double sum = 0;
        double squares = 0;
        double low = 0;
        double high = 0;
        bool any = false;
        for (const SandboxMessage *message : messages) {
            bool logged = false;
            for (const SandboxLoggedEvent &event : message->events) {
                // Range and action are tested on each event, because a message chosen for one
                // event in range can also hold events outside it.
                if (!ids.contains(event.actionId) || !inRanges(event.time))
                    continue;
                logged = true;
                total += 1;
                sum += event.value;
                squares += event.value * event.value;
                // The first match sets both bounds. Starting from the initial 0 instead would make
                // the minimum of 5 and 7 come out as 0; with no match both stay 0.
                low = any ? std::min(low, event.value) : event.value;
                high = any ? std::max(high, event.value) : event.value;
                any = true;
            }
            // Adds at most 1 per message: a message with three matching clicks raises the total by
            // 3 but the unique count by 1.
            unique += logged ? 1 : 0;
        }
        switch (op.CountType) {
        case QVRCountType::QVCT_TOTAL:
            return total;
        case QVRCountType::QVCT_UNIQUEMESSAGES:
        case QVRCountType::QVCT_BOOLEAN:
            return unique;
        case QVRCountType::QVCT_VALUE:
            return sum;
        case QVRCountType::QVCT_AVERAGE:
            return total > 0 ? sum / total : 0;
        case QVRCountType::QVCT_STDEV:
            // Population deviation from the running sums: values 2 and 4 give 20 / 2 - 3 * 3 = 1,
            // so 1. The max with 0 stops a rounding error just below zero from turning the square
            // root into NaN.
            return total > 0 ? std::sqrt(std::max(0.0, squares / total - (sum / total) * (sum / total))) : 0;
        case QVRCountType::QVCT_MIN:
            return low;
        case QVRCountType::QVCT_MAX:
            return high;
        }
        return 0;
    }

    // The expression read left to right with its parentheses, "*", "/" and "%" before "+" and "-";
    // "%" is the percentage a of b, and a division by zero gives 0.
    double column(const ArrayOfQVRExpressionPart &expression, const Messages &messages) const
    {
        // Two stacks, one of operands and results, one of waiting operators. For 2 + 3 * 4 the "*"
        // does not release the waiting "+", so the end applies "*" first (12) and then "+" (14).
        std::vector<double> values;
        // The marker 100 must stay different from every QVROperator value, as the loops below
        // recognise an open parenthesis by it alone.
        std::vector<int> ops; // QVROperator values, 100 for "("
        auto precedence = [](int op) {
            return op == int(QVROperator::QVRO_ADD) || op == int(QVROperator::QVRO_SUBTRACT) ? 1 : 2;
        };
        auto apply = [&values](int op) {
            // An operator with fewer than two values is dropped without effect, so an expression
            // that ends in an operator, such as 5 +, yields 5.
            if (values.size() < 2)
                return;
            const double b = values.back();
            values.pop_back();
            // The left operand is overwritten in place with the result, so each operator shortens
            // the stack by one value.
            double &a = values.back();
            switch (QVROperator(op)) {
            case QVROperator::QVRO_ADD:
                a += b;
                break;
            case QVROperator::QVRO_SUBTRACT:
                a -= b;
                break;
            case QVROperator::QVRO_MULTIPLY:
                a *= b;
                break;
            case QVROperator::QVRO_DIVIDE:
                a = b != 0 ? a / b : 0;
                break;
            case QVROperator::QVRO_RATIO:
                // For example 1 and 4 give 25, meaning 25 percent.
                a = b != 0 ? a / b * 100 : 0;
                break;
            default:
                break;
            }
        };
        // Applies everything back to the nearest open parenthesis and then removes the marker.
        // With no marker left it just empties the operators, so a surplus closing parenthesis does
        // no harm.
        auto close = [&] {
            while (!ops.empty() && ops.back() != 100) {
                apply(ops.back());
                ops.pop_back();
            }
            if (!ops.empty())
                ops.pop_back();
        };
        for (const auto &part : expression) {
            if (!part)
                continue;
            // The order within a part matters: its opening parentheses, its operand, its closing
            // parentheses, and last the operator that joins it to the next part.
            for (int i = 0; i < part->OpenPars; ++i)
                ops.push_back(100);
            // A missing operand counts as 0 rather than being skipped, so that the operators
            // around it still find two values.
            values.push_back(part->Operand ? operand(*part->Operand, messages) : 0);
            for (int i = 0; i < part->ClosePars; ++i)
                close();
            const int op = int(part->Operator);
            if (part->Operator == QVROperator::QVRO_NONE)
                continue;
            // Equal precedence is applied at once, which makes the reading left to right: 8 - 4 -
            // 2 gives 2, where a strict comparison would give 8 - (4 - 2) = 6. The test for 100
            // has to come before precedence, which would rank the marker with "*".
            while (!ops.empty() && ops.back() != 100 && precedence(ops.back()) >= precedence(op)) {
                apply(ops.back());
                ops.pop_back();
            }
            ops.push_back(op);
        }
        // Parentheses left open are closed here by discarding their markers.
        while (!ops.empty()) {
            if (ops.back() != 100)
                apply(ops.back());
            ops.pop_back();
        }
        return values.empty() ? 0 : values.front();
    }

    // Appends one text and one number per column, with 0 for a null column, so both lists keep the
    // order of the criteria's columns. The lists are not cleared first.
    void fill(QStringList &texts, QList<double> &numbers, const Messages &messages) const
    {
        for (const auto &c : criteria.Columns) {
            const double v = c ? column(c->Expression, messages) : 0;
            numbers.append(v);
            // Twelve significant digits keep a count such as 1234567 whole; the default of six
            // would print 1.23457e+06.
            texts.append(QString::number(v, 'g', 12));
        }
    }
};

// A grouping type without an entry gets an empty title, not a fault.
QString groupTitle(QVRGroupType type)
{
    static const QHash<QVRGroupType, QString> titles{
        {QVRGroupType::QVGT_VARIABLE, QStringLiteral("Variable")},
        {QVRGroupType::QVGT_FIELD, QStringLiteral("Field")},
        {QVRGroupType::QVGT_PLATFORM, QStringLiteral("Platform")},
        {QVRGroupType::QVGT_BROWSER, QStringLiteral("Browser")},
        {QVRGroupType::QVGT_SENDER, QStringLiteral("Sender")},
        {QVRGroupType::QVGT_DOMAIN, QStringLiteral("Domain")},
        {QVRGroupType::QVGT_DEPLOYMENT, QStringLiteral("Deployment")},
        {QVRGroupType::QVGT_CREATIVE, QStringLiteral("Creative")},
        {QVRGroupType::QVGT_CATEGORY, QStringLiteral("Category")},
        {QVRGroupType::QVGT_TEMPLATE, QStringLiteral("Content")},
        {QVRGroupType::QVGT_HOUROFDAY, QStringLiteral("Hour of Day")},
        {QVRGroupType::QVGT_DAYOFWEEK, QStringLiteral("Day of Week")},
        {QVRGroupType::QVGT_DAYOFMONTH, QStringLiteral("Day of Month")},
        {QVRGroupType::QVGT_DAYOFYEAR, QStringLiteral("Day of Year")},
        {QVRGroupType::QVGT_WEEK, QStringLiteral("Week of Year")},
        {QVRGroupType::QVGT_MONTH, QStringLiteral("Month of Year")},
        {QVRGroupType::QVGT_YEAR, QStringLiteral("Year")},
        {QVRGroupType::QVGT_RECIPIENT, QStringLiteral("Recipient")},
        {QVRGroupType::QVGT_LIST, QStringLiteral("List")},
    };
    return titles.value(type);
}

// The groupings told by a text (the drill-down matches their rows by name); the others by an ID.
bool groupedByName(QVRGroupType type)
{
    return type == QVRGroupType::QVGT_VARIABLE || type == QVRGroupType::QVGT_FIELD ||
           type == QVRGroupType::QVGT_DOMAIN;
}

// Turns an ID grouping's value into the text shown. When the ID is not found, or the type has no
// lookup here, the value itself is the name, so hour 14 shows as "14".
QString rowName(SandboxState &state, const SandboxEventStore &store, QVRGroupType type, const QString &value)
{
    const qint32 id = value.toInt();
    switch (type) {
    case QVRGroupType::QVGT_DEPLOYMENT:
        if (const SandboxEventDeployment *deployment = store.deployment(id))
            return deployment->name;
        break;
    case QVRGroupType::QVGT_CREATIVE:
        for (const auto &creative : state.queryCreatives) {
            if (creative && creative->ID == id)
                return creative->Name;
        }
        break;
    case QVRGroupType::QVGT_SENDER:
        // A user without details falls through to the bare ID. Trimming removes the joining blank
        // when one of the two names is empty.
        if (const SandboxUser *user = state.userById(id); user && user->info)
            return (user->info->FirstName + u' ' + user->info->LastName).trimmed();
        break;
    default:
        break;
    }
    return value;
}

// Builds the nested report for one request. It holds references to state, store and evaluation,
// and the message lists point into the store, so the store must not change while it works.
class SummaryBuilder
{
public:
    SummaryBuilder(SandboxState &state, const Evaluation &evaluation)
        : m_state(state), m_store(reportEvents(state)), m_eval(evaluation)
    {
    }

    // Calls itself once per row for the next grouping, with only that row's messages. The
    // groupings must be non-empty and without nulls, which the request handler checks beforehand.
    // No messages gives a level without rows and with totals over nothing.
    std::shared_ptr<QVReportGroup> level(const Messages &messages, int depth)
    {
        const auto &groups = m_eval.criteria.Groups;
        const auto &grouping = groups.at(depth);
        auto group = std::make_shared<QVReportGroup>();
        group->Title = groupTitle(grouping->GroupType);
        // Rows by their value, in the value's order (numbers as numbers).
        std::map<std::pair<qint64, QString>, Messages> rows;
        for (const SandboxMessage *message : messages) {
            QString value;
            // A message with no value for this grouping is left out of the rows, and so out of
            // this level's totals too.
            if (!sandboxGroupValue(m_store, *message, grouping->GroupType, grouping->Parameter,
                                   firstInRange(*message), &value))
                continue;
            const bool named = groupedByName(grouping->GroupType);
            // The key uses one half only: text groupings sort by the string with number 0, the
            // others by the number with an empty string. That puts hour 9 before hour 10, which a
            // text order would reverse.
            rows[{named ? 0 : value.toLongLong(), named ? value : QString()}].push_back(message);
        }
        // Copied into a vector because a map cannot be reordered by row size or cut short.
        std::vector<std::pair<std::pair<qint64, QString>, Messages>> ordered(rows.begin(), rows.end());
        if (grouping->GroupType == QVRGroupType::QVGT_DOMAIN) {
            // The top domains by their messages.
            std::stable_sort(ordered.begin(), ordered.end(),
                             [](const auto &a, const auto &b) { return a.second.size() > b.second.size(); });
            // With a parameter of 3 and five domains, the two with the fewest messages go. Zero or
            // less keeps them all. The stable sort leaves domains of equal size in alphabetical
            // order.
            if (grouping->Parameter > 0 && qsizetype(ordered.size()) > grouping->Parameter)
                ordered.resize(grouping->Parameter);
        }
        // Only the deepest level carries values in its rows; rows above it carry a nested group
        // with its own totals instead.
        const bool last = depth + 1 >= groups.size();
        for (const auto &[key, rowMessages] : ordered) {
            auto row = std::make_shared<QVReportSubGroup>();
            const bool named = groupedByName(grouping->GroupType);
            // Text rows all have ID 0, so they can be told apart only by their name.
            row->ID = named ? 0 : qint32(key.first);
            row->Name = named ? key.second
                              : rowName(m_state, m_store, grouping->GroupType, QString::number(key.first));
            if (last) {
                row->HasValues = true;
                m_eval.fill(row->ColumnValues, row->ColumnValuesNumeric, rowMessages);
            } else {
                row->SubGroup = level(rowMessages, depth + 1);
            }
            group->SubGroups.append(row);
        }
        // Totals are calculated afresh from the messages of the rows kept, so domains cut above do
        // not count. Adding up the rows would be wrong for ratios: 1 of 2 and 1 of 8 are 50 and
        // 12.5 percent, but together 2 of 10, which is 20. A message sits in one row at most, so
        // none is counted twice.
        Messages shown;
        for (const auto &entry : ordered)
            shown.insert(shown.end(), entry.second.begin(), entry.second.end());
        m_eval.fill(group->Totals, group->TotalsNumeric, shown);
        return group;
    }

    // An empty creative or user list means no restriction, and when both are given a message must
    // satisfy both. Any action in range is enough, even one no column counts, so a row can appear
    // with zeros.
    Messages selected() const
    {
        const QSet<qint32> creatives(m_eval.criteria.CreativeIDs.cbegin(),
                                     m_eval.criteria.CreativeIDs.cend());
        const QSet<qint32> users(m_eval.criteria.UserIDs.cbegin(), m_eval.criteria.UserIDs.cend());
        Messages messages;
        for (const SandboxMessage &message : m_store.messages()) {
            if ((!creatives.isEmpty() && !creatives.contains(message.creativeId)) ||
                (!users.isEmpty() && !users.contains(message.senderId)) || !firstInRange(message).isValid())
                continue;
            messages.push_back(&message);
        }
        return messages;
    }

private:
    // A message counts in the report when it logged something in range; the time groupings take the
    // first such time.
    QDateTime firstInRange(const SandboxMessage &message) const
    {
        // Takes the first match in the stored order of the events. The invalid time returned when
        // nothing matches is what selected uses to drop the message.
        for (const SandboxLoggedEvent &event : message.events) {
            if (m_eval.inRanges(event.time))
                return event.time;
        }
        return {};
    }

    SandboxState &m_state;
    const SandboxEventStore &m_store;
    const Evaluation &m_eval;
};

} // namespace

void addSummaryReportHandlers(SandboxDispatcher &d)
{
    // The report of the criteria's creatives (all when none) in its date ranges, one level per
    // grouping, each level with its totals; value j is column j.
    d.add<Reporting::SummaryReportRequest, Reporting::SummaryReportResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // The delivery performance reports (deployment date ranges, column conditions) first.
            if (in.Criteria &&
                (out.result = deliveryReport(call.state, *in.Criteria, QDateTime::currentDateTime())))
                return;
            // Checked after the delivery report has had its turn, so that report can answer
            // criteria without columns. A null criteria skips the delivery report and ends here.
            if (!in.Criteria || in.Criteria->Columns.isEmpty())
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("The report has no columns."));
            // Must come before the grouping checks, since the content report needs no grouping.
            if (filtersByContent(*in.Criteria)) {
                out.result = contentClickReport(call.state, *in.Criteria);
                return;
            }
            if (in.Criteria->Groups.isEmpty())
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("The report has no grouping."));
            // All groupings are checked before any work starts, because level dereferences each
            // without a test.
            for (const auto &group : in.Criteria->Groups) {
                if (!group)
                    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                               QStringLiteral("A grouping is empty."));
            }
            // Declared before the builder, which keeps a reference to it.
            const Evaluation evaluation{*in.Criteria, QDateTime::currentDateTime()};
            SummaryBuilder builder(call.state, evaluation);
            out.result = builder.level(builder.selected(), 0);
        });

    d.add<Reporting::CreateSummaryReportRequest, Reporting::CreateSummaryReportResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            requireName(in.Description);
            SandboxSummaryData &data = call.state.summaryReports;
            auto setup = std::make_shared<QVSummaryReport>();
            // IDs only count up, so a deleted setup's ID is not handed out again here.
            setup->ID = data.nextSetupId++;
            setup->Description = in.Description;
            // The criteria are stored as they come; columns and groupings are demanded only when a
            // report is run.
            setup->Criteria = in.Criteria;
            setup->Created = setup->Modified = QDateTime::currentDateTime();
            data.setups.append(setup);
            out.result = setup->ID;
        });
    d.add<Reporting::UpdateSummaryReportRequest, Reporting::UpdateSummaryReportResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            requireName(in.Description);
            // The pointer leads to the stored setup, so the assignments below change it in place.
            // ID and creation time stay as they were, and both checks come before the first
            // change.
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
                // The schedule mark is worked out for each answer and set on a copy, so the stored
                // setup never holds a mark that a later schedule change makes stale.
                auto copy = std::make_shared<QVSummaryReport>(*setup);
                copy->SendReport = data.schedules.contains(setup->ID) ? 1 : 0;
                out.result.append(copy);
            }
        });
    d.add<Reporting::DeleteSummaryReportRequest, Reporting::DeleteSummaryReportResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxSummaryData &data = call.state.summaryReports;
            // An unknown ID faults here, before anything is removed. The schedule goes together
            // with its setup, so none is left behind for a missing report.
            data.setups.removeOne(setupById(data, in.ReportID));
            data.schedules.remove(in.ReportID);
        });
    d.add<Reporting::SaveReportScheduleRequest, Reporting::SaveReportScheduleResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxSummaryData &data = call.state.summaryReports;
            // Called only for its fault: a schedule may not be saved for a setup that does not
            // exist.
            setupById(data, in.ID);
            if (!in.EmailList.contains(u'@'))
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("The schedule has no address."));
            auto schedule = std::make_shared<QVReportSchedule>();
            schedule->Schedule = in.Schedule;
            schedule->Frequency = in.Frequency;
            schedule->EmailList = in.EmailList;
            // Each setup has one schedule at most; saving again replaces the earlier one.
            data.schedules.insert(in.ID, schedule);
        });
    // Removing a schedule that is not there does nothing and raises no fault, so the call can be
    // repeated.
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
            // The formula is stored without being evaluated or checked.
            column->Expression = in.Expression;
            column->Format = in.Format;
            column->Created = column->Modified = QDateTime::currentDateTime();
            data.columns.append(column);
            out.result = column->ID;
        });
    d.add<Reporting::UpdateSummaryColumnRequest, Reporting::UpdateSummaryColumnResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            const auto column = columnById(call.state.summaryReports, in.ColumnID);
            // Refused before the first assignment, so a system column is left exactly as it was.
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
            // The lookup supplies the very pointer held in the list, and faults when the ID is
            // unknown.
            data.columns.removeOne(columnById(data, in.ColumnID));
        });

    d.add<Reporting::GetVariableNameRequest, Reporting::GetVariableNameResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // Variables are kept per creative while the request names only the variable, so all
            // creatives are searched. An unknown ID leaves the result unset without a fault, and
            // as_const keeps the Qt container from detaching during the loop.
            for (const auto &variables : std::as_const(call.state.creativeVariables)) {
                for (const auto &variable : variables) {
                    if (variable && variable->ID == in.VariableID)
                        out.result = variable->Name;
                }
            }
        });
    // The module permissions a user holds, until the user manager's own permissions are served: the
    // sandbox's users may drill into the quick totals report (module 10, permission 23).
    d.add<QVUserManagerSoap::GetEffectiveResourcePermissionsRequest,
          QVUserManagerSoap::GetEffectiveResourcePermissionsResponse>(
        [](SandboxCall &, const auto &in, auto &out) {
            // Other resource types get a result that is left unset. The answer does not depend on
            // the user named in the request.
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
            // An unknown field leaves the name unset rather than raising a fault, as with variable
            // names.
            if (const auto field = call.state.findField(in.FieldID))
                out.result = field->Name;
        });
}

} // namespace qv::sandbox
