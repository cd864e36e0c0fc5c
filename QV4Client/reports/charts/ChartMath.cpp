/*
 * Number helpers that keep floating point and integer edge cases from reaching undefined
 * conversions or divisions.
 */
#include "reports/charts/ChartMath.h"

#include <climits>
#include <cmath>

namespace charts {

int roundHalfEven(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(std::nearbyint(value)); // the default rounding mode is to nearest, ties to even
}

int truncDiv(int dividend, int divisor)
{
    if (divisor == 0)
        return 0;
    // The quotient would be INT_MAX + 1, which overflows an int.
    if (dividend == INT_MIN && divisor == -1)
        return INT_MAX;
    return dividend / divisor;
}

int textHeightWg(const QFontMetrics &metrics)
{
    return metrics.boundingRect(QStringLiteral("Wg")).height();
}

} // namespace charts

namespace charts {

bool roundsToOdd(double value)
{
    if (!std::isfinite(value))
        return false;
    // fmod keeps the sign, so -3 gives -1; comparing with 0 covers both signs.
    return std::fmod(std::nearbyint(value), 2.0) != 0.0;
}

} // namespace charts
