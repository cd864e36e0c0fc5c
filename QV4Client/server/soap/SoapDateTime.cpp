/*
 * Date-times are turned into their XML text and back, with the workstation's current offset taken
 * from a replaceable provider. formatDateTime() settles wall clock and offset first and then
 * appends the fields; it is handed the current offset and does not look it up. parseDateTime()
 * moves one position through the trimmed text by means of digits() and expect(), then checks the
 * ranges and builds the value. The provider is shared by all threads and is reached under its
 * mutex.
 */
#include "server/soap/SoapDateTime.h"
#include "server/soap/SoapXml.h"

#include <cstdlib>
#include <mutex>

namespace qv::soap {

namespace {

std::mutex &providerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Hold providerMutex() while using the returned reference.
UtcOffsetProvider &providerSlot()
{
    static UtcOffsetProvider provider;
    return provider;
}

// Digits come out lowest first, so they are buffered and appended in reverse after the padding. 7
// at width 3 gives "007"; a number wider than width is written in full.
void appendNumber(QString &out, int value, int width)
{
    char buf[16];
    int n = 0;
    unsigned v = unsigned(value);
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i)
        out += QLatin1Char('0');
    while (n > 0)
        out += QLatin1Char(buf[--n]);
}

// Reads exactly count digits at pos.
bool digits(QStringView text, qsizetype &pos, int count, int &value)
{
    // On failure pos stays where it was, but value may already hold part of the number.
    if (pos + count > text.size())
        return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[pos + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    pos += count;
    return true;
}

// The value of a decimal digit, inline for ASCII ones.
int digitAt(QStringView text, qsizetype pos)
{
    const char16_t c = text[pos].unicode();
    // QChar::isDigit(), which the callers test with, also accepts digits of other scripts;
    // digitValue() covers those.
    return c >= u'0' && c <= u'9' ? c - u'0' : text[pos].digitValue();
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, as QDate counts them.
qint64 daysSinceEpoch(int year, int month, int day)
{
    // Years are counted from March here, so that a leap day is the last day of its year; January
    // and February belong to the year before.
    const int y = year - (month <= 2);
    // An era is 400 years, or 146097 days. Subtracting 399 makes the division round down for
    // negative years too.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    // The fraction gives the days before a month counted from March: 0 for March, 31 for April, 61
    // for May. For 1970-01-01, y is 1969, era 4, yearOfEra 369 and dayOfYear 306, which makes
    // dayOfEra 135080 and the result 584388 + 135080 - 719468 = 0.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}

int daysInMonth(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1 to 12, as it indexes the table.
    return month == 2 && leap ? 29 : days[month - 1];
}

bool expect(QStringView text, qsizetype &pos, char16_t c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

} // namespace

void setUtcOffsetProvider(UtcOffsetProvider provider)
{
    std::lock_guard guard(providerMutex());
    providerSlot() = std::move(provider);
}

int currentUtcOffset()
{
    UtcOffsetProvider provider;
    {
        // The provider is copied and then called without the lock, so it may itself call
        // setUtcOffsetProvider() without a deadlock.
        std::lock_guard guard(providerMutex());
        provider = providerSlot();
    }
    if (provider)
        return provider();
    return QDateTime::currentDateTime().offsetFromUtc();
}

QString formatDateTime(const QDateTime &value, int currentOffsetSeconds)
{
    QDate date(1899, 12, 30);
    QTime time(0, 0);
    int offset = currentOffsetSeconds;
    if (value.isValid()) {
        date = value.date();
        time = value.time();
        if (value.timeSpec() != Qt::LocalTime)
            offset = value.offsetFromUtc();
    }
    if (offset % 60 != 0) {
        // Offsets of whole minutes only travel; an odd historical one goes as UTC.
        const QDateTime utc = QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
        // 12:00:00 at 3630 seconds east becomes 10:59:30 UTC. The shift can cross midnight, so the
        // date is taken over as well.
        date = utc.date();
        time = utc.time();
        offset = 0;
    }

    QString out;
    out.reserve(29);
    appendNumber(out, date.year(), 4);
    out += QLatin1Char('-');
    appendNumber(out, date.month(), 2);
    out += QLatin1Char('-');
    appendNumber(out, date.day(), 2);
    out += QLatin1Char('T');
    appendNumber(out, time.hour(), 2);
    out += QLatin1Char(':');
    appendNumber(out, time.minute(), 2);
    out += QLatin1Char(':');
    appendNumber(out, time.second(), 2);
    out += QLatin1Char('.');
    appendNumber(out, time.msec(), 3);
    if (offset == 0) {
        out += QLatin1Char('Z');
    } else {
        out += QLatin1Char(offset > 0 ? '+' : '-');
        // The sign is already written, so the division works on the magnitude: -12600 seconds is
        // 210 minutes and gives "-03:30".
        const int minutes = std::abs(offset) / 60;
        appendNumber(out, minutes / 60, 2);
        out += QLatin1Char(':');
        appendNumber(out, minutes % 60, 2);
    }
    return out;
}

// value is assigned only on success; each failure returns before touching it.
bool parseDateTime(QStringView text, QDateTime &value)
{
    text = detail::trimmedText(text);
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, pos, 4, year))
        return false;
    // Years beyond 9999 have more digits.
    while (pos < text.size() && text[pos].isDigit() && year < 100000000) {
        // The bound in the loop keeps year within an int: at most 99999999 is multiplied, giving
        // 999999999. A digit left over after that fails at the "-" expected next.
        year = year * 10 + digitAt(text, pos);
        ++pos;
    }
    if (!expect(text, pos, u'-') || !digits(text, pos, 2, month) || !expect(text, pos, u'-') ||
        !digits(text, pos, 2, day) || !expect(text, pos, u'T') || !digits(text, pos, 2, hour) ||
        !expect(text, pos, u':') || !digits(text, pos, 2, minute) || !expect(text, pos, u':') ||
        !digits(text, pos, 2, second))
        return false;
    int msec = 0;
    if (pos < text.size() && text[pos] == u'.') {
        ++pos;
        int count = 0;
        while (pos < text.size() && text[pos].isDigit()) {
            // Further digits are consumed but cut off, not rounded: ".1239" gives 123. Shorter
            // fractions are padded below, so ".5" gives 500.
            if (count < 3)
                msec = msec * 10 + digitAt(text, pos);
            ++count;
            ++pos;
        }
        if (count == 0)
            return false;
        for (; count < 3; ++count)
            msec *= 10;
    }
    Qt::TimeSpec zoneKind = Qt::LocalTime;
    int offset = 0;
    if (pos < text.size()) {
        if (text[pos] == u'Z') {
            zoneKind = Qt::UTC;
            ++pos;
        } else if (text[pos] == u'+' || text[pos] == u'-') {
            const int sign = text[pos] == u'+' ? 1 : -1;
            ++pos;
            int oh = 0, om = 0;
            if (!digits(text, pos, 2, oh) || !expect(text, pos, u':') || !digits(text, pos, 2, om) ||
                oh > 14 || om > 59)
                return false;
            zoneKind = Qt::OffsetFromUTC;
            offset = sign * (oh * 3600 + om * 60);
        } else {
            return false;
        }
    }
    if (pos != text.size())
        return false;

    bool endOfDay = false;
    // Only exactly 24:00:00 means midnight at the end of the day. 24:00:01 keeps hour 24 and fails
    // the range checks below. The extra day waits in a flag until the date has been checked.
    if (hour == 24 && minute == 0 && second == 0 && msec == 0) {
        hour = 0;
        endOfDay = true;
    }
    if (zoneKind != Qt::LocalTime && year >= 1 && year <= 9999) {
        // The usual value, with a zone of its own: the same QDateTime from its instant, without the
        // QDate and QTime steps (a list of objects holds thousands of them).
        if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
            minute > 59 || second > 59)
            return false;
        const qint64 days = daysSinceEpoch(year, month, day) + (endOfDay ? 1 : 0);
        // Wall-clock time is UTC plus offset, so the offset is subtracted:
        // 1970-01-01T01:00:00+01:00 gives 3600 - 3600 = 0. The month was checked before
        // daysInMonth() used it as an index.
        const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
        value = QDateTime::fromMSecsSinceEpoch(seconds * 1000 + msec, zoneKind, offset);
        return true;
    }
    // Local times come this way because their offset depends on the zone rules for that date, as
    // do years outside 1 to 9999. Year 0 fails here, since QDate has no such year.
    QDate date(year, month, day);
    QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return false;
    if (endOfDay)
        date = date.addDays(1);
    value = zoneKind == Qt::OffsetFromUTC ? QDateTime(date, time, zoneKind, offset)
                                          : QDateTime(date, time, zoneKind);
    return true;
}

} // namespace qv::soap
