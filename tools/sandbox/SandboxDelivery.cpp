// Delivery performance: mail sent per recipient domain with its delivery, open and click rates, and
// the delivery alerts by domain, creative and deployment, all counted from the event store.

#include "SandboxDelivery.h"

#include "SandboxDispatch.h"
#include "SandboxEvents.h"
#include "SandboxState.h"

#include "server/QVWebServicesMessages.h"

#include <QSet>

#include <algorithm>
#include <map>

namespace qv::sandbox {

using namespace QVWebServices;
using Reporting = QVReportingSoap;

namespace {

using Messages = std::vector<const SandboxMessage *>;

// The system's open actions the delivery reports name (2, and 50 for a read) are what the store logs
// as its one "Message Opened" action.
qint32 storeAction(qint32 id)
{
    return id == 2 || id == 50 ? qint32(ReportAction::Opened) : id;
}

// The total counts each matching event, the unique count each message with at least one. For two
// messages, one opened three times and one never, the total is 3 and the unique count 1.
double operandValue(const QVROperand &operand, const Messages &messages)
{
    // Requested and logged actions meet in the store's numbering, so an operand naming both 2 and
    // 50 ends up with a single entry here.
    QSet<qint32> ids;
    for (const qint32 id : operand.EventIDs)
        ids.insert(storeAction(id));
    double total = 0;
    double unique = 0;
    for (const SandboxMessage *message : messages) {
        bool logged = false;
        for (const SandboxLoggedEvent &event : message->events) {
            if (ids.contains(event.actionId)) {
                total += 1;
                logged = true;
            }
        }
        unique += logged ? 1 : 0;
    }
    // Any count type other than the total one gets the unique count.
    return operand.CountType == QVRCountType::QVCT_TOTAL ? total : unique;
}

// Left to right, parentheses first; a ratio is a percentage, 0 over nothing.
double columnValue(const QVRColumn &column, const Messages &messages)
{
    // One frame for each open parenthesis: the value so far, the operator waiting for its right
    // side, and whether a left side has arrived yet.
    struct Frame
    {
        double value = 0;
        QVROperator pending = QVROperator::QVRO_NONE;
        bool any = false;
    };
    auto combine = [](Frame &frame, double value) {
        // The first value of a frame is taken as it is, since there is nothing to its left to
        // combine it with.
        if (!frame.any) {
            frame.value = value;
            frame.any = true;
            return;
        }
        switch (frame.pending) {
        case QVROperator::QVRO_ADD:
            frame.value += value;
            break;
        case QVROperator::QVRO_SUBTRACT:
            frame.value -= value;
            break;
        case QVROperator::QVRO_MULTIPLY:
            frame.value *= value;
            break;
        case QVROperator::QVRO_DIVIDE:
            // A zero divisor gives 0, which keeps infinity and NaN out of sorting, conditions and
            // the formatted texts.
            frame.value = value != 0 ? frame.value / value : 0;
            break;
        case QVROperator::QVRO_RATIO:
            frame.value = value != 0 ? frame.value / value * 100 : 0;
            break;
        default:
            frame.value = value;
            break;
        }
    };
    // The bottom frame holds the result of the whole expression and is never popped, so surplus
    // closing parentheses are ignored.
    std::vector<Frame> stack(1);
    for (const auto &part : column.Expression) {
        if (!part)
            continue;
        for (int i = 0; i < part->OpenPars; ++i)
            stack.emplace_back();
        // A part without an operand still takes its place in the expression, with the value 0.
        combine(stack.back(), part->Operand ? operandValue(*part->Operand, messages) : 0);
        // The part's operator follows its closing parentheses, so it is stored only after the
        // inner frames have been folded into the outer one. For (30 - 10) RATIO 80, the inner
        // frame yields 20, the outer one takes 20 and then the operator, and the 80 makes it 25.
        for (int i = 0; i < part->ClosePars && stack.size() > 1; ++i) {
            const double inner = stack.back().value;
            stack.pop_back();
            combine(stack.back(), inner);
        }
        stack.back().pending = part->Operator;
    }
    // Parentheses still open at the end are closed here, innermost first.
    while (stack.size() > 1) {
        const double inner = stack.back().value;
        stack.pop_back();
        combine(stack.back(), inner);
    }
    return stack.front().value;
}

// A single ratio anywhere in the expression makes the whole column print as a percentage, also
// when further operators follow it.
bool isRatio(const QVRColumn &column)
{
    return std::any_of(column.Expression.cbegin(), column.Expression.cend(),
                       [](const auto &part) { return part && part->Operator == QVROperator::QVRO_RATIO; });
}

bool compare(double value, QVSQLOperator op, const QString &text)
{
    // Text that is empty or not a number converts to 0, so such a condition compares the column
    // with 0.
    const double other = text.toDouble();
    switch (op) {
    case QVSQLOperator::QVSQ_EQUAL:
        return value == other;
    case QVSQLOperator::QVSQ_NOTEQUAL:
        return value != other;
    case QVSQLOperator::QVSQ_LESSTHAN:
        return value < other;
    case QVSQLOperator::QVSQ_GREATERTHAN:
        return value > other;
    default:
        return false;
    }
}

// The column conditions as the SQL they stand for: parentheses, AND before OR.
bool meetsConditions(const ArrayOfQVRColumnCriteria &conditions, const Messages &messages)
{
    // Tokens: 0 "(", 1 ")", 2 true, 3 false, 4 AND, 5 OR.
    std::vector<int> tokens;
    // Each condition is evaluated first and reduced to a true or false token. The parser below
    // then only has to settle parentheses and precedence.
    for (const auto &condition : conditions) {
        if (!condition)
            continue;
        // Negative counts are clamped before the cast, which would otherwise turn them into huge
        // sizes.
        tokens.insert(tokens.end(), size_t(std::max(condition->OpenPars, 0)), 0);
        // The unrounded column value is compared, not the text shown in the report. A condition
        // without a column is false.
        const bool met = condition->Operand1 && compare(columnValue(*condition->Operand1, messages),
                                                        condition->Operator, condition->Operand2.value(0));
        tokens.push_back(met ? 2 : 3);
        tokens.insert(tokens.end(), size_t(std::max(condition->ClosePars, 0)), 1);
        if (condition->Combine == QVCombine::QVCM_AND)
            tokens.push_back(4);
        else if (condition->Combine == QVCombine::QVCM_OR)
            tokens.push_back(5);
    }
    size_t at = 0;
    std::function<bool()> orExpr;
    // A parenthesis leads back into the OR level, which is why orExpr is declared as a
    // std::function before it gets its body. A missing closing parenthesis at the end is
    // tolerated.
    std::function<bool()> primary = [&]() -> bool {
        if (at < tokens.size() && tokens[at] == 0) {
            ++at;
            const bool value = orExpr();
            if (at < tokens.size() && tokens[at] == 1)
                ++at;
            return value;
        }
        return at < tokens.size() && tokens[at++] == 2;
    };
    auto andExpr = [&]() {
        bool value = primary();
        while (at < tokens.size() && tokens[at] == 4) {
            ++at;
            // The right side is parsed before value is looked at. With the operands swapped, a
            // false left side would skip the call and leave its tokens unread, putting the parser
            // out of step.
            value = primary() && value;
        }
        return value;
    };
    orExpr = [&]() {
        bool value = andExpr();
        while (at < tokens.size() && tokens[at] == 5) {
            ++at;
            // As with AND, the right side has to be parsed even when the result is already true.
            // For true OR false AND false, andExpr consumes the last three tokens as one false,
            // and the result stays true.
            value = andExpr() || value;
        }
        return value;
    };
    return tokens.empty() || orExpr();
}

// Holds only references, so it must not outlive the store, state and criteria it was made from.
struct Builder
{
    const SandboxEventStore &store;
    const SandboxState &state;
    const QVSummaryReportCriteria &criteria;

    QString creativeName(qint32 id) const
    {
        for (const auto &creative : state.queryCreatives) {
            if (creative && creative->ID == id)
                return creative->Name;
        }
        return QStringLiteral("Creative %1").arg(id);
    }

    // Both lists get one entry for each column, a null column included, so that a column's index
    // fits the criteria and the lists alike. level relies on this when it picks its sort value.
    void fillValues(QStringList &texts, QList<double> &numbers, const Messages &messages) const
    {
        for (const auto &column : criteria.Columns) {
            const double value = column ? columnValue(*column, messages) : 0;
            numbers.append(value);
            texts.append(column && isRatio(*column) ? QString::number(value, 'f', 2) + QLatin1Char('%')
                                                    : QString::number(value, 'f', 0));
        }
    }

    // The first column with a sort direction decides, and later ones are ignored; -1 means the
    // rows stay in name order.
    int sortColumn() const
    {
        for (qsizetype c = 0; c < criteria.Columns.size(); ++c) {
            if (criteria.Columns[c] && criteria.Columns[c]->Sort != QVRSort::QVRS_NONE)
                return int(c);
        }
        return -1;
    }

    // The rows of one grouping level over the messages; null when no row is left.
    std::shared_ptr<QVReportGroup> level(int depth, const Messages &messages) const
    {
        // The group can be dereferenced because isDeliveryShape turns a null group into a type
        // that matches neither accepted list.
        const auto &grouping = *criteria.Groups[depth];
        // Rows are keyed by name, so messages with equal names share a row. The map's name order
        // is also what decides between rows with equal sort values later.
        std::map<QString, std::pair<qint32, Messages>> rows;
        for (const SandboxMessage *message : messages) {
            QString name;
            qint32 id = 0;
            if (grouping.GroupType == QVRGroupType::QVGT_DOMAIN) {
                const SandboxEventRecipient *recipient = store.recipient(message->recipientId);
                // Messages whose recipient the store does not know are gathered in a row with an
                // empty name; domain rows keep the ID 0.
                name = recipient ? recipient->domain() : QString();
            } else if (grouping.GroupType == QVRGroupType::QVGT_CREATIVE) {
                id = message->creativeId;
                name = creativeName(id);
            } else {
                id = message->deploymentId;
                const SandboxEventDeployment *deployment = store.deployment(id);
                name = deployment ? deployment->name : QString::number(id);
            }
            auto &row = rows[name];
            row.first = id;
            row.second.push_back(message);
        }
        // The column conditions are tested on the deepest rows only. A higher row disappears only
        // when nothing is left below it.
        const bool last = depth + 1 == criteria.Groups.size();
        QList<std::pair<double, std::shared_ptr<QVReportSubGroup>>> result;
        const int sortBy = sortColumn();
        for (const auto &[name, row] : rows) {
            if (last && !meetsConditions(criteria.ColumnCriteria, row.second))
                continue;
            auto sub = std::make_shared<QVReportSubGroup>();
            sub->ID = row.first;
            sub->Name = name;
            sub->HasValues = true;
            // The values cover all messages of the row, including those whose deeper rows are then
            // filtered out or cut off, so a row can show more than its sub-rows add up to.
            fillValues(sub->ColumnValues, sub->ColumnValuesNumeric, row.second);
            if (!last) {
                sub->SubGroup = level(depth + 1, row.second);
                if (!sub->SubGroup)
                    continue;
            }
            // Without a sort column every key is 0, and the stable sort leaves the rows by name.
            result.append({sortBy >= 0 ? sub->ColumnValuesNumeric.value(sortBy) : 0, sub});
        }
        if (result.isEmpty())
            return nullptr;
        const bool descending = sortBy >= 0 && criteria.Columns[sortBy]->Sort == QVRSort::QVRS_DESCENDING;
        std::stable_sort(result.begin(), result.end(), [descending](const auto &a, const auto &b) {
            return descending ? a.first > b.first : a.first < b.first;
        });
        // Cut only after sorting, so the best rows remain: a Parameter of 10 keeps the first 10 of
        // 25. Zero or less keeps all, and each level applies its own Parameter.
        if (grouping.Parameter > 0 && result.size() > grouping.Parameter)
            result.resize(grouping.Parameter);
        auto group = std::make_shared<QVReportGroup>();
        for (const auto &entry : result)
            group->SubGroups.append(entry.second);
        return group;
    }
};

bool isDeliveryShape(const QVSummaryReportCriteria &criteria)
{
    // Date ranges on the events themselves, or a request without columns, make it a different
    // report.
    if (criteria.DeploymentDateRanges.isEmpty() || !criteria.DateRanges.isEmpty() ||
        criteria.Columns.isEmpty())
        return false;
    QList<QVRGroupType> types;
    for (const auto &group : criteria.Groups)
        types.append(group ? group->GroupType : QVRGroupType::QVGT_VARIABLE);
    return types == QList<QVRGroupType>{QVRGroupType::QVGT_DOMAIN} ||
           types == QList<QVRGroupType>{QVRGroupType::QVGT_DOMAIN, QVRGroupType::QVGT_CREATIVE,
                                        QVRGroupType::QVGT_DEPLOYMENT};
}

} // namespace

std::shared_ptr<QVReportGroup> deliveryReport(const SandboxEventStore &store, const SandboxState &state,
                                              const QVSummaryReportCriteria &criteria, const QDateTime &now)
{
    if (!isDeliveryShape(criteria))
        return nullptr;
    // An empty set of creatives means no restriction.
    const QSet<qint32> creatives(criteria.CreativeIDs.cbegin(), criteria.CreativeIDs.cend());
    Messages messages;
    for (const SandboxMessage &message : store.messages()) {
        if (!creatives.isEmpty() && !creatives.contains(message.creativeId))
            continue;
        const SandboxEventDeployment *deployment = store.deployment(message.deploymentId);
        if (!deployment)
            continue;
        // A deployment must have started within all the ranges given, not just one of them; a null
        // range restricts nothing.
        const bool inRange = std::all_of(
            criteria.DeploymentDateRanges.cbegin(), criteria.DeploymentDateRanges.cend(),
            [&](const auto &range) { return !range || inReportRange(*range, deployment->started, now); });
        if (inRange)
            messages.push_back(&message);
    }
    const Builder builder{store, state, criteria};
    // The messages are passed on as pointers into the store, which therefore has to stay unchanged
    // until the report is built.
    auto report = messages.empty() ? nullptr : builder.level(0, messages);
    // With no rows the answer is an empty group, because null tells the caller that the criteria
    // are of another shape.
    if (!report)
        report = std::make_shared<QVReportGroup>();
    report->Title = QStringLiteral("Summary");
    // The totals count all selected messages, whatever the conditions and the row limits removed
    // from the groups.
    builder.fillValues(report->Totals, report->TotalsNumeric, messages);
    return report;
}

std::shared_ptr<QVReportGroup> deliveryReport(SandboxState &state, const QVSummaryReportCriteria &criteria,
                                              const QDateTime &now)
{
    // Checked here as well, so the event store is not requested for criteria this report does not
    // answer.
    if (!isDeliveryShape(criteria))
        return nullptr;
    return deliveryReport(reportEvents(state), state, criteria, now);
}

void addDeliveryHandlers(SandboxDispatcher &d)
{
    d.add<Reporting::GetCreativesRequest, Reporting::GetCreativesResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            for (const auto &creative : call.state.queryCreatives) {
                if (!creative)
                    continue;
                auto item = std::make_shared<QVRCreative>();
                item->ID = creative->ID;
                item->Name = creative->Name;
                out.result.append(item);
            }
        });
}

} // namespace qv::sandbox
