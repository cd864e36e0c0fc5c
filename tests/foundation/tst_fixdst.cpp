/*
 * Tests how a daylight-saving rule is turned into a moment of a given year, how such rules are
 * read from Qt's time-zone database, and how a date-time stored as a day count is shifted by an
 * hour when its season differs from the current one. QtTest feeds each table-driven slot from the
 * slot of the same name ending in _data. Helpers build the rules and day counts, so expected
 * values do not depend on the functions under test. The last test changes the process's TZ
 * variable and puts it back before it ends.
 */
#include "foundation/FixDst.h"

#include <QTest>

#include <cmath>
#include <ctime>

namespace {

// Counts days from 30 December 1899 and adds the time of day as a fraction of 86400000
// milliseconds. Noon on 15 January 2024 gives 45306.5. No zone is involved: the number is plain
// wall-clock time.
double tdt(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) +
           double(QTime(h, mi, s, ms).msecsSinceStartOfDay()) / 86400000.0;
}

constexpr double oneHour = 1.0 / 24.0;
constexpr double oneMs = 1.0 / 86400000.0;

// Weekdays run from 0 for Sunday to 6 for Saturday, and occurrence 5 means the last such weekday,
// even in a month that has just four. Seconds and milliseconds keep their defaults unless the
// caller sets them on the result.
DstRule rule(int month, int dayOfWeek, int occurrence, int hour, int minute = 0)
{
    DstRule r;
    r.month = month;
    r.dayOfWeek = dayOfWeek;
    r.occurrence = occurrence;
    r.hour = hour;
    r.minute = minute;
    return r;
}

// Central Europe: daylight from the last Sunday of March 02:00 to the last Sunday of October 03:00.
TimeZoneRules northern()
{
    TimeZoneRules z;
    // Biases are the minutes to add to local time to reach UTC, so zones east of Greenwich are
    // negative: -60 is UTC+1, and the further -60 of daylightBias makes summer UTC+2.
    z.bias = -60;
    z.daylightBias = -60;
    z.daylightDate = rule(3, 0, 5, 2);
    z.standardDate = rule(10, 0, 5, 3);
    return z;
}

// Eastern Australia: daylight from the first Sunday of October to the first Sunday of April.
TimeZoneRules southern()
{
    TimeZoneRules z;
    z.bias = -600;
    z.daylightBias = -60;
    // The daylight date falls later in the year than the standard date, so daylight time runs
    // across New Year and a plain start-to-end range test would fail.
    z.daylightDate = rule(10, 0, 1, 2);
    z.standardDate = rule(4, 0, 1, 3);
    return z;
}

TimeZoneRules withoutDaylightSaving()
{
    TimeZoneRules z;
    z.bias = -540;
    return z;
}

} // namespace

// QtTest keeps row values in QVariant, so these types must be registered. The macro specialises a
// Qt template and has to stand at global scope.
Q_DECLARE_METATYPE(DstRule)
Q_DECLARE_METATYPE(std::optional<TimeZoneRules>)

class TestFixDst : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void transitionDate_data();
    void transitionDate();
    void fixDst_data();
    void fixDst();
    void rulesFromDatabase_data();
    void rulesFromDatabase();
    void fixDstInRealZones_data();
    void fixDstInRealZones();
    void systemZone();
};

void TestFixDst::transitionDate_data()
{
    QTest::addColumn<DstRule>("rule");
    QTest::addColumn<int>("year");
    QTest::addColumn<double>("expected");

    QTest::newRow("last Sunday of March") << rule(3, 0, 5, 2) << 2024 << tdt(2024, 3, 31, 2);
    QTest::newRow("last Sunday of October") << rule(10, 0, 5, 3) << 2023 << tdt(2023, 10, 29, 3);
    // 30 June 2024 is itself a Sunday, so the search must accept the month's last day and not step
    // back to the 23rd.
    QTest::newRow("last day is the weekday") << rule(6, 0, 5, 1) << 2024 << tdt(2024, 6, 30, 1);
    QTest::newRow("second Sunday of March") << rule(3, 0, 2, 2) << 2024 << tdt(2024, 3, 10, 2);
    QTest::newRow("first day is the weekday") << rule(9, 0, 1, 0) << 2024 << tdt(2024, 9, 1);
    QTest::newRow("first Sunday of November") << rule(11, 0, 1, 2) << 2024 << tdt(2024, 11, 3, 2);
    QTest::newRow("fourth Saturday") << rule(2, 6, 4, 23, 59) << 2025 << tdt(2025, 2, 22, 23, 59);
    // February 2024 has four Fridays (2, 9, 16 and 23) despite its 29 days, so occurrence 5 has to
    // fall back to the fourth.
    QTest::newRow("last Friday of leap February") << rule(2, 5, 5, 0) << 2024 << tdt(2024, 2, 23);
    DstRule precise = rule(4, 3, 1, 23, 59);
    precise.second = 59;
    precise.millisecond = 999;
    QTest::newRow("time to the millisecond") << precise << 2024 << tdt(2024, 4, 3, 23, 59, 59, 999);
}

// QCOMPARE on doubles allows a relative error of one in 10^12, which at day 45000 is about 4 ms.
// Rounding both sides to whole milliseconds makes a single millisecond count.
void TestFixDst::transitionDate()
{
    QFETCH(DstRule, rule);
    QFETCH(int, year);
    QFETCH(double, expected);
    // In whole milliseconds: a double compare would be fuzzier than the rule's precision.
    QCOMPARE(std::llround(DSTTransitionDate(rule, year) * 86400000.0), std::llround(expected * 86400000.0));
}

// Expected values follow one rule: subtract an hour if the value lies in daylight time, add an
// hour if now does; equal states cancel out. North in winter, 10 July 10:00 becomes 09:00, since
// the value is in daylight time and now is not.
void TestFixDst::fixDst_data()
{
    QTest::addColumn<std::optional<TimeZoneRules>>("zone");
    QTest::addColumn<double>("now");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");

    const std::optional<TimeZoneRules> north = northern();
    const std::optional<TimeZoneRules> south = southern();
    // The names go by the northern calendar. For the southern zone the same January moment is in
    // daylight time and the July one in standard time.
    const double winter = tdt(2024, 1, 15, 12);
    const double summer = tdt(2024, 7, 15, 12);
    const double daylightStart = tdt(2024, 3, 31, 2);
    const double standardStart = tdt(2024, 10, 27, 3);

    auto add = [](const char *name, const std::optional<TimeZoneRules> &z, double now, double value,
                  double expected) { QTest::newRow(name) << z << now << value << expected; };

    const double july = tdt(2024, 7, 10, 10);
    const double january = tdt(2024, 1, 20, 9, 30);
    add("north, winter: July value one hour earlier", north, winter, july, july - oneHour);
    add("north, winter: January value unchanged", north, winter, january, january);
    add("north, summer: January value one hour later", north, summer, january, january + oneHour);
    add("north, summer: August value unchanged", north, summer, tdt(2024, 8, 1, 8), tdt(2024, 8, 1, 8));
    add("north, winter: value of another year uses its own year", north, winter, tdt(2030, 7, 1, 6),
        tdt(2030, 7, 1, 6) - oneHour);

    add("north, winter: exactly at daylight start is daylight", north, winter, daylightStart,
        daylightStart - oneHour);
    // With the next row this sets the precision of the boundary: 0.4 ms short of the change still
    // counts as the change, 2 ms short does not.
    add("north, winter: under a millisecond before daylight start is daylight", north, winter,
        daylightStart - 0.4 * oneMs, daylightStart - 0.4 * oneMs - oneHour);
    add("north, winter: two milliseconds before daylight start is standard", north, winter,
        daylightStart - 2 * oneMs, daylightStart - 2 * oneMs);
    add("north, summer: exactly at standard start is standard", north, summer, standardStart,
        standardStart + oneHour);
    add("north, summer: just before standard start is daylight", north, summer, standardStart - 2 * oneMs,
        standardStart - 2 * oneMs);
    add("north, now at daylight start counts as daylight", north, daylightStart, january, january + oneHour);

    add("south, July: January value one hour earlier", south, summer, january, january - oneHour);
    add("south, January: July value one hour later", south, winter, july, july + oneHour);
    add("south, July: August value unchanged", south, summer, tdt(2024, 8, 20), tdt(2024, 8, 20));
    // Both moments are in southern daylight time, January before the April change and December
    // after the October one.
    add("south, January: December value unchanged", south, winter, tdt(2024, 12, 24, 18),
        tdt(2024, 12, 24, 18));
    add("south, July: exactly at daylight start is daylight", south, summer, tdt(2024, 10, 6, 2),
        tdt(2024, 10, 6, 2) - oneHour);
    add("south, January: exactly at standard start is standard", south, winter, tdt(2024, 4, 7, 3),
        tdt(2024, 4, 7, 3) + oneHour);

    const std::optional<TimeZoneRules> none = withoutDaylightSaving();
    add("zone without daylight saving, July", none, winter, july, july);
    add("zone without daylight saving, January", none, summer, january, january);
    add("no zone information", std::nullopt, winter, july, july);

    // Daylight time would run from 02:00 to 20:00 on 31 March, and the value 10:00 lies inside it.
    // No shift is expected all the same, because the two dates share a day.
    TimeZoneRules sameDay = northern();
    sameDay.standardDate = rule(3, 0, 5, 20);
    add("both dates on one day: no state", sameDay, winter, tdt(2024, 3, 31, 10), tdt(2024, 3, 31, 10));
}

void TestFixDst::fixDst()
{
    QFETCH(std::optional<TimeZoneRules>, zone);
    QFETCH(double, now);
    QFETCH(double, value);
    QFETCH(double, expected);
    QCOMPARE(FixDST(value, zone, now), expected);
}

void TestFixDst::rulesFromDatabase_data()
{
    QTest::addColumn<QByteArray>("zoneId");
    QTest::addColumn<bool>("daylightSaving");
    QTest::addColumn<int>("bias");
    QTest::addColumn<DstRule>("daylightDate");
    QTest::addColumn<DstRule>("standardDate");

    QTest::newRow("Berlin") << QByteArray("Europe/Berlin") << true << -60 << rule(3, 0, 5, 2)
                            << rule(10, 0, 5, 3);
    QTest::newRow("New York") << QByteArray("America/New_York") << true << 300 << rule(3, 0, 2, 2)
                              << rule(11, 0, 1, 2);
    QTest::newRow("Sydney") << QByteArray("Australia/Sydney") << true << -600 << rule(10, 0, 1, 2)
                            << rule(4, 0, 1, 3);
    QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << false << -540 << DstRule() << DstRule();
    QTest::newRow("UTC") << QByteArray("UTC") << false << 0 << DstRule() << DstRule();
}

void TestFixDst::rulesFromDatabase()
{
    QFETCH(QByteArray, zoneId);
    QFETCH(bool, daylightSaving);
    QFETCH(int, bias);
    QFETCH(DstRule, daylightDate);
    QFETCH(DstRule, standardDate);

    const QTimeZone zone(zoneId);
    if (!zone.isValid())
        QSKIP("time-zone database lacks this zone");
    const std::optional<TimeZoneRules> rules = timeZoneRules(zone, 2024);
    QVERIFY(rules);
    QCOMPARE(rules->hasDaylightSaving(), daylightSaving);
    QCOMPARE(rules->bias, bias);
    QCOMPARE(rules->standardBias, 0);
    QCOMPARE(rules->daylightBias, daylightSaving ? -60 : 0);
    for (const auto &[got, want] :
         {std::pair{rules->daylightDate, daylightDate}, {rules->standardDate, standardDate}}) {
        QCOMPARE(got.month, want.month);
        // Month 0 marks a rule that is not set, so its other fields carry no meaning.
        if (want.month == 0)
            continue;
        QCOMPARE(got.dayOfWeek, want.dayOfWeek);
        QCOMPARE(got.occurrence, want.occurrence);
        QCOMPARE(QTime(got.hour, got.minute, got.second, got.millisecond), QTime(want.hour, want.minute));
    }

    QVERIFY(!timeZoneRules(QTimeZone("No/Such_Zone"), 2024));
}

void TestFixDst::fixDstInRealZones_data()
{
    QTest::addColumn<QByteArray>("zoneId");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");

    const QDateTime januaryNow(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC);
    const QDateTime julyNow(QDate(2024, 7, 15), QTime(12, 0), Qt::UTC);
    const double july = tdt(2024, 7, 2, 9);
    const double january = tdt(2024, 1, 2, 9);
    QTest::newRow("Berlin, winter") << QByteArray("Europe/Berlin") << januaryNow << july << july - oneHour;
    QTest::newRow("Berlin, summer") << QByteArray("Europe/Berlin") << julyNow << january << january + oneHour;
    QTest::newRow("Sydney, July") << QByteArray("Australia/Sydney") << julyNow << january
                                  << january - oneHour;
    QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << januaryNow << july << july;
    QTest::newRow("invalid zone") << QByteArray("No/Such_Zone") << januaryNow << july << july;
}

void TestFixDst::fixDstInRealZones()
{
    QFETCH(QByteArray, zoneId);
    QFETCH(QDateTime, now);
    QFETCH(double, value);
    QFETCH(double, expected);
    const QTimeZone zone(zoneId);
    // The unknown zone must get past the skip, because its row checks that such a zone leaves the
    // value unchanged.
    if (!zone.isValid() && zoneId != "No/Such_Zone")
        QSKIP("time-zone database lacks this zone");
    QCOMPARE(FixDST(value, zone, now), expected);
}

// The default reads the workstation's zone and clock.
void TestFixDst::systemZone()
{
    // An unset variable and an empty one both read as an empty array, so whether TZ was set is
    // remembered separately.
    const QByteArray savedTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    auto setTz = [](const QByteArray &tz) {
        qputenv("TZ", tz);
        tzset();
    };

    setTz("Asia/Tokyo");
    const double july = tdt(2030, 7, 2, 9);
    const double january = tdt(2030, 1, 2, 9);
    QCOMPARE(FixDST(july), july);

    setTz("Europe/Berlin");
    const QTimeZone berlin("Europe/Berlin");
    // Qt may take the system zone from elsewhere than TZ, so the Berlin checks depend on it having
    // followed the change.
    const bool followed = QTimeZone::systemTimeZoneId() == "Europe/Berlin" && berlin.isValid();
    if (followed) {
        if (berlin.isDaylightTime(QDateTime::currentDateTimeUtc())) {
            QCOMPARE(FixDST(january), january + oneHour);
            QCOMPARE(FixDST(july), july);
        } else {
            QCOMPARE(FixDST(july), july - oneHour);
            QCOMPARE(FixDST(january), january);
        }
    }

    // QSKIP below returns from the function, so the environment has to be restored before it.
    if (hadTz)
        qputenv("TZ", savedTz);
    else
        qunsetenv("TZ");
    tzset();
    if (!followed)
        QSKIP("the system zone does not follow TZ here");
}

QTEST_GUILESS_MAIN(TestFixDst)
#include "tst_fixdst.moc"
