#pragma once

#include <QDateTime>
#include <QTimeZone>

#include <optional>

// Date-times here are the console's wire form: days since 1899-12-30 as a double, the fraction being
// the local time of day.

// One transition of a zone's yearly rule: the occurrence-th weekday of a month at a local time, the
// way the zone's daylight and standard dates are described (the year is never part of the rule).
struct DstRule
{
    int month = 0;      // 1..12; 0 means the zone has no such transition
    int dayOfWeek = 0;  // 0 = Sunday .. 6 = Saturday
    int occurrence = 1; // 1..4, or 5 for the last one in the month
    int hour = 0;       // local time at which the rule takes effect: standard time for the
    int minute = 0;     // daylight date, daylight time for the standard date
    int second = 0;
    int millisecond = 0;
};

// A zone as the workstation describes it. Biases are minutes, UTC = local time + bias (+ the bias of
// the season).
struct TimeZoneRules
{
    int bias = 0;
    int standardBias = 0;
    int daylightBias = 0;
    DstRule standardDate;
    DstRule daylightDate;

    bool hasDaylightSaving() const { return standardDate.month != 0 && daylightDate.month != 0; }
};

enum class DstState
{
    None, // the zone keeps no daylight saving, or its two dates fall on one day
    Standard,
    Daylight
};

// When the rule takes effect in the given year.
double DSTTransitionDate(const DstRule &rule, int year);

// Daylight or standard time at a local date-time, by the rules of that date-time's own year.
DstState dstStateAt(const TimeZoneRules &zone, double value);

// The zone's rules for one year, read from the time-zone database; empty for an invalid zone.
std::optional<TimeZoneRules> timeZoneRules(const QTimeZone &zone, int year);

// Moves the value one hour when its daylight-saving state differs from that of now: one hour earlier
// when now is standard time and the value falls in daylight time, one hour later the other way round.
// Without zone information, or in a zone without daylight saving, the value comes back unchanged.
double FixDST(double value, const std::optional<TimeZoneRules> &zone, double now);

// The same in a given zone at a given moment; the rules are those of the moment's year.
double FixDST(double value, const QTimeZone &zone, const QDateTime &now);

// The same in the workstation's zone, now.
double FixDST(double value);
