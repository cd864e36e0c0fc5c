#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QString>

#include <memory>

// What the message-tracking form asks the detail report for, built without the window.

// The operators of the condition lists, in their order: "contains", "equal to", "not equal to",
// "begins with", "ends with", "less than", "greater than".
QVWebServices::QVSQLOperator trackingOperator(int index);

// The date choice: week, month or year to date, or a user-defined range from 12:00am of the first day
// to 11:59pm of the last.
enum class TrackingRange
{
    WeekToDate,
    MonthToDate,
    YearToDate,
    UserDefined
};
std::shared_ptr<QVWebServices::QVRDateRange> trackingDateRange(TrackingRange range, const QDate &from,
                                                               const QDate &to);

// One typed condition: on a variable or a field (by ID), its operator's index and the value.
struct TrackingCondition
{
    qint32 id = 0;
    int operatorIndex = 0;
    QString value;
};

// The criteria of a run; a condition that is null is left out. The variable's condition comes first.
std::shared_ptr<QVWebServices::QVSummaryReportCriteria>
trackingCriteria(const QVWebServices::ArrayOfInt &creativeIds, const QVWebServices::ArrayOfInt &userIds,
                 const std::shared_ptr<QVWebServices::QVRDateRange> &range, const TrackingCondition *variable,
                 const TrackingCondition *field);

// The selections' toggles: a creative or action leaves its place (later ones move down); a user's
// place goes to the last one. Each adds at the end when the ID is not there.
void toggleInOrder(QVWebServices::ArrayOfInt &ids, qint32 id);
void toggleUser(QVWebServices::ArrayOfInt &ids, qint32 id);
