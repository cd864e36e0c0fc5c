/*
 * Turns the tracking form's choices into the request objects of the detail report and keeps its ID
 * selections. trackingDateRange builds the range that a caller hands to trackingCriteria, which
 * maps each condition's list index through trackingOperator. The two toggles change the passed
 * list in place, and nothing here holds state between calls.
 */
#include "reports/tracking/TrackingCriteria.h"

using namespace QVWebServices;

QVSQLOperator trackingOperator(int index)
{
    static const QVSQLOperator operators[] = {QVSQLOperator::QVSQ_CONTAINS,   QVSQLOperator::QVSQ_EQUAL,
                                              QVSQLOperator::QVSQ_NOTEQUAL,   QVSQLOperator::QVSQ_BEGINSWITH,
                                              QVSQLOperator::QVSQ_ENDSWITH,   QVSQLOperator::QVSQ_LESSTHAN,
                                              QVSQLOperator::QVSQ_GREATERTHAN};
    // An index outside 0 to 6, such as the -1 of a combo box with no choice, falls back to
    // "contains".
    return index >= 0 && index < int(std::size(operators)) ? operators[index] : QVSQLOperator::QVSQ_CONTAINS;
}

std::shared_ptr<QVRDateRange> trackingDateRange(TrackingRange range, const QDate &from, const QDate &to)
{
    auto out = std::make_shared<QVRDateRange>();
    switch (range) {
    case TrackingRange::WeekToDate:
        out->RangeType = QVRDateRangeType::QVDT_WEEKTODATE;
        break;
    case TrackingRange::MonthToDate:
        out->RangeType = QVRDateRangeType::QVDT_MONTHTODATE;
        break;
    case TrackingRange::YearToDate:
        out->RangeType = QVRDateRangeType::QVDT_YEARTODATE;
        break;
    case TrackingRange::UserDefined:
        out->RangeType = QVRDateRangeType::QVDT_BETWEEN;
        // Only this range sets dates of its own; the others leave Date1 and Date2 as constructed.
        // The last day ends at 23:59, so a range whose two dates are equal still spans that day.
        out->Date1 = QDateTime(from, QTime(0, 0));
        out->Date2 = QDateTime(to, QTime(23, 59));
        break;
    }
    return out;
}

std::shared_ptr<QVSummaryReportCriteria> trackingCriteria(const ArrayOfInt &creativeIds,
                                                          const ArrayOfInt &userIds,
                                                          const std::shared_ptr<QVRDateRange> &range,
                                                          const TrackingCondition *variable,
                                                          const TrackingCondition *field)
{
    auto criteria = std::make_shared<QVSummaryReportCriteria>();
    criteria->CreativeIDs = creativeIds;
    criteria->UserIDs = userIds;
    if (range)
        criteria->DateRanges.append(range);
    // The array fixes the order, variable then field, and pairs each with the group type that
    // tells which kind of ID Parameter holds.
    const std::pair<const TrackingCondition *, QVRGroupType> conditions[] = {
        {variable, QVRGroupType::QVGT_VARIABLE}, {field, QVRGroupType::QVGT_FIELD}};
    for (const auto &[condition, type] : conditions) {
        if (!condition)
            continue;
        auto entry = std::make_shared<QVRGroupCriteria>();
        entry->Operand1 = std::make_shared<QVRGroup>();
        entry->Operand1->GroupType = type;
        entry->Operand1->Parameter = condition->id;
        entry->Operator = trackingOperator(condition->operatorIndex);
        entry->Operand2.append(condition->value);
        criteria->GroupCriteria.append(entry);
    }
    return criteria;
}

void toggleInOrder(ArrayOfInt &ids, qint32 id)
{
    const qsizetype at = ids.indexOf(id);
    if (at >= 0)
        ids.removeAt(at);
    else
        ids.append(id);
}

void toggleUser(ArrayOfInt &ids, qint32 id)
{
    const qsizetype at = ids.indexOf(id);
    if (at < 0) {
        ids.append(id);
        return;
    }
    // The last ID fills the gap and no other moves: toggling 2 in {1, 2, 3, 4} gives {1, 4, 3}. An
    // ID that is itself the last is assigned to itself, then removed.
    ids[at] = ids.last();
    ids.removeLast();
}
