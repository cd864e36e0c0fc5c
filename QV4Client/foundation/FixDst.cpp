/*
 * Moves a day-count date-time by one hour when it and the present moment lie in different
 * daylight-saving states. The present is first turned into local wall-clock form, then the zone's
 * transitions in that year are reduced to month-and-weekday rules, and these are laid out again in
 * the year of each value being classified. The values compared are all local times, never UTC.
 */
#include "foundation/FixDst.h"

#include <cmath>

namespace {

constexpr double msPerDay = 86400000.0;

const QDate &epoch()
{
    static const QDate date(1899, 12, 30);
    return date;
}

// Negative values count days backwards but keep the time of day as a positive fraction.
double encode(const QDate &date, qint64 msOfDay)
{
    const qint64 days = epoch().daysTo(date);
    const double fraction = double(msOfDay) / msPerDay;
    // Before the epoch the time of day is subtracted, so it grows away from zero: 06:00 on
    // 1899-12-29 has days = -1 and fraction 0.25, which gives -1.25.
    return days >= 0 ? double(days) + fraction : double(days) - fraction;
}

QDate dateOf(double value)
{
    // Truncating toward zero undoes encode on both sides of the epoch: -1.25 gives day -1,
    // 1899-12-29, where rounding down would give the day before.
    return epoch().addDays(qint64(std::trunc(value)));
}

// Compares with a tolerance of one millisecond, as two values that close are one instant.
int compare(double a, double b)
{
    const double diffMs = (a - b) * msPerDay;
    if (std::fabs(diffMs) < 1.0)
        return 0;
    return diffMs < 0 ? -1 : 1;
}

int weekday(const QDate &date)
{
    return date.dayOfWeek() % 7; // Qt counts Monday = 1 .. Sunday = 7
}

DstRule ruleAt(const QDateTime &localWallClock)
{
    const QDate date = localWallClock.date();
    const QTime time = localWallClock.time();
    DstRule rule;
    rule.month = date.month();
    rule.dayOfWeek = weekday(date);
    // A weekday with no later one in its month is stored as 5, even when it is the fourth: day 24
    // gives 5 in a 30-day month, but (24 - 1) / 7 + 1 = 4 in a 31-day month.
    rule.occurrence = date.day() + 7 > date.daysInMonth() ? 5 : (date.day() - 1) / 7 + 1;
    rule.hour = time.hour();
    rule.minute = time.minute();
    rule.second = time.second();
    rule.millisecond = time.msec();
    return rule;
}

} // namespace

double DSTTransitionDate(const DstRule &rule, int year)
{
    const QDate first(year, rule.month, 1);
    if (!first.isValid())
        return 0.0;

    QDate day;
    if (rule.occurrence >= 5) {
        day = QDate(year, rule.month, first.daysInMonth());
        while (weekday(day) != rule.dayOfWeek && day > first)
            day = day.addDays(-1);
    } else {
        // Adding 7 keeps the remainder from being negative. For the second Sunday of a month that
        // starts on a Saturday, (0 - 6) % 7 + 7 = 1, and 1 + 7 days after the 1st is the 9th.
        const int offset = ((rule.dayOfWeek - weekday(first)) % 7 + 7) % 7;
        day = first.addDays(offset + 7 * (qMax(rule.occurrence, 1) - 1));
    }

    const qint64 ms = qint64(rule.hour) * 3600000 + qint64(rule.minute) * 60000 + qint64(rule.second) * 1000 +
                      rule.millisecond;
    return encode(day, ms);
}

DstState dstStateAt(const TimeZoneRules &zone, double value)
{
    if (!zone.hasDaylightSaving())
        return DstState::None;

    const int year = dateOf(value).year();
    const double daylightStart = DSTTransitionDate(zone.daylightDate, year);
    const double standardStart = DSTTransitionDate(zone.standardDate, year);
    // The sign tells which season lies inside the calendar year: positive when daylight time
    // starts first, negative when standard time does.
    const qint64 d = dateOf(daylightStart).daysTo(dateOf(standardStart));

    if (d > 0) {
        const bool daylight = compare(value, daylightStart) >= 0 && compare(value, standardStart) < 0;
        return daylight ? DstState::Daylight : DstState::Standard;
    }
    if (d < 0) {
        // Daylight time spans the turn of the year.
        const bool standard = compare(value, standardStart) >= 0 && compare(value, daylightStart) < 0;
        return standard ? DstState::Standard : DstState::Daylight;
    }
    return DstState::None;
}

std::optional<TimeZoneRules> timeZoneRules(const QTimeZone &zone, int year)
{
    if (!zone.isValid())
        return std::nullopt;

    TimeZoneRules rules;
    const QDateTime midYear(QDate(year, 7, 1), QTime(0, 0), Qt::UTC);
    rules.bias = -zone.standardTimeOffset(midYear) / 60;
    if (!zone.hasDaylightTime())
        return rules;

    const QDateTime from(QDate(year, 1, 1), QTime(0, 0), zone);
    const QDateTime to(QDate(year + 1, 1, 1), QTime(0, 0), zone);
    std::optional<QTimeZone::OffsetData> toDaylight;
    std::optional<QTimeZone::OffsetData> toStandard;
    for (const QTimeZone::OffsetData &t : zone.transitions(from, to.addMSecs(-1))) {
        // A transition that changes the offset but not the daylight state matches neither branch
        // below; of several in one direction, the first of the year is kept.
        const bool daylightBefore = zone.isDaylightTime(t.atUtc.addMSecs(-1));
        const bool daylightAfter = t.daylightTimeOffset != 0;
        if (daylightAfter && !daylightBefore && !toDaylight)
            toDaylight = t;
        else if (!daylightAfter && daylightBefore && !toStandard)
            toStandard = t;
    }
    // A zone that kept daylight saving once but not in this year has none now.
    if (!toDaylight || !toStandard)
        return rules;

    // Each date is given in the local time that holds just before it takes effect.
    const auto localBefore = [&zone](const QTimeZone::OffsetData &t) {
        // One millisecond earlier the old offset still holds: a change at 01:00 UTC from an offset
        // of 3600 seconds gives 02:00. The result is labelled UTC so that this wall-clock time,
        // which the zone itself may skip, is not adjusted.
        const int offset = zone.offsetFromUtc(t.atUtc.addMSecs(-1));
        return QDateTime(t.atUtc.date(), t.atUtc.time(), Qt::UTC).addSecs(offset);
    };
    rules.bias = -toDaylight->standardTimeOffset / 60;
    rules.daylightBias = -toDaylight->daylightTimeOffset / 60;
    rules.daylightDate = ruleAt(localBefore(*toDaylight));
    rules.standardDate = ruleAt(localBefore(*toStandard));
    return rules;
}

double FixDST(double value, const std::optional<TimeZoneRules> &zone, double now)
{
    if (!zone || !zone->hasDaylightSaving())
        return value;

    const DstState current = dstStateAt(*zone, now);
    const DstState own = dstStateAt(*zone, value);
    constexpr double oneHour = 1.0 / 24.0;
    if (current == DstState::Standard && own == DstState::Daylight)
        return value - oneHour;
    if (current == DstState::Daylight && own == DstState::Standard)
        return value + oneHour;
    return value;
}

double FixDST(double value, const QTimeZone &zone, const QDateTime &now)
{
    if (!zone.isValid() || !now.isValid())
        return value;
    const QDateTime local = now.toTimeZone(zone);
    const double nowValue = encode(local.date(), local.time().msecsSinceStartOfDay());
    return FixDST(value, timeZoneRules(zone, local.date().year()), nowValue);
}

double FixDST(double value)
{
    return FixDST(value, QTimeZone::systemTimeZone(), QDateTime::currentDateTime());
}
