#pragma once

#include <QFontMetrics>

// The arithmetic every chart shares: series and points are numbered from 1, integer division truncates
// toward zero, rounding is half to even, and every pixel size derives from the text height of "Wg".
namespace charts {

// Round half to even; NaN gives 0 and values beyond the int range are clamped, so no NaN or infinity is
// ever converted to an integer.
int roundHalfEven(double value);

// Integer division truncating toward zero; a zero divisor gives 0 instead of a crash.
int truncDiv(int dividend, int divisor);

// The text height of "Wg" on the font, the unit of every pixel size.
int textHeightWg(const QFontMetrics &metrics);

} // namespace charts
