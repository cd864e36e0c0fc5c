#pragma once

#include <QString>
#include <QStringView>

// The value texts of the charts. A value format is read by our own reader: it accepts literal text, "%%"
// and exactly one number directive "%[flags][width][.precision]conversion" (flags from "-+ #0", width and
// precision of at most two digits, conversion one of f F e E g G n); anything else gives an empty text.
// The format is never handed to the C library as it stands: only the directive rebuilt from what was read.
namespace charts {

// The shortest general decimal form of a value: up to 15 significant digits, no trailing zeros,
// scientific notation only for magnitudes below 0.00001 or with more than 15 integer digits.
QString formatGeneral(double value);

// A 32-bit value through a format (empty: formatGeneral of the value widened exactly).
QString formatValue(QStringView format, float value);
QString formatValue(QStringView format, double value);

// At least one integer digit, at most two decimals, no trailing zeros, then "%"; optionally in "(" ")".
QString formatPercent(double value, bool parenthesised);

// Whether the format is one the formatter accepts (exactly one number directive).
bool isValueFormatAccepted(QStringView format);

} // namespace charts
