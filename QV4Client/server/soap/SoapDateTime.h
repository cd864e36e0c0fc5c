#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <functional>

// Date-times on the wire: the workstation's local time with milliseconds,
// then "Z" when the workstation's current offset from UTC is zero, else
// "+hh:mm" or "-hh:mm" (east is "+"), daylight-saving bias included. The
// server relies on that form (the console applies FixDST where it must).
//
// In memory a date-time is a QDateTime:
// - written: a local-time value gives its wall-clock time and the current
//   offset of the workstation (not the offset at its own date); a value with
//   an offset of its own (UTC, an offset, a time zone: for example one read
//   from the wire) gives its own wall-clock time and offset, so it goes back
//   exactly as it came; an invalid value stands for the zero date-time of the
//   contract and is written as 1899-12-30T00:00:00.000 with the current offset;
// - read: "Z" gives a UTC value, "+hh:mm"/"-hh:mm" a value with that offset,
//   no zone a local-time value; a missing element leaves an invalid value.
namespace qv::soap {

// Seconds east of UTC in effect now, daylight-saving bias included.
using UtcOffsetProvider = std::function<int()>;

// Replaces the source of the current offset (tests); an empty provider
// restores the workstation's own zone. Thread-safe.
void setUtcOffsetProvider(UtcOffsetProvider provider);
int currentUtcOffset();

// The wire form of value, with currentOffsetSeconds for local-time values.
QString formatDateTime(const QDateTime &value, int currentOffsetSeconds);

// Reads an XML Schema dateTime (fraction of any length, zone optional);
// false when text is not one.
bool parseDateTime(QStringView text, QDateTime &value);

} // namespace qv::soap
