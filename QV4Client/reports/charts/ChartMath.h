#pragma once

#include <QFontMetrics>
#include <QPoint>
#include <QRect>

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

// True when the value rounds (half to even) to an odd integer; computed without converting to an
// integer type, so huge values (all of them even) and non-finite ones (neither) are safe.
bool roundsToOdd(double value);

} // namespace charts

// A rectangle as the chart geometry speaks of it: Right and Bottom lie just outside, so the width is
// Right - Left.
struct TRect
{
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int width() const { return Right - Left; }
    int height() const { return Bottom - Top; }
    bool contains(QPoint p) const { return p.x() >= Left && p.x() < Right && p.y() >= Top && p.y() < Bottom; }
    TRect adjusted(int dl, int dt, int dr, int db) const
    {
        return {Left + dl, Top + dt, Right + dr, Bottom + db};
    }
    // Shrunk by d on every side.
    TRect inset(int d) const { return adjusted(d, d, -d, -d); }
    QRect toQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    bool operator==(const TRect &) const = default;
};
