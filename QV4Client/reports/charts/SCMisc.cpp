/*
 * Turns the range of a chart's data into axis bounds and a tick step, linear or logarithmic, and
 * shifts the bounds of two axes so that their zeros line up. The scale functions write the bounds
 * through their reference arguments and return the step, and AlignZero takes such bounds and steps
 * for a left and a right axis. Much of the arithmetic runs in double and is narrowed by
 * clampToFloat, so that extreme data still give finite bounds. TYInitValue stands apart and
 * signals when its stored limits or switch are set.
 */
#include "reports/charts/SCMisc.h"

#include "reports/charts/ChartMath.h"
#include "reports/charts/SCFormat.h"

#include <cfloat>
#include <cmath>

// The setters emit changed even when the value is the one already held, so a directly connected
// slot that calls the setter again recurses.
void TYInitValue::SetMin(float value)
{
    m_min = value;
    emit changed();
}

void TYInitValue::SetMax(float value)
{
    m_max = value;
    emit changed();
}

void TYInitValue::SetEnabled(bool value)
{
    m_enabled = value;
    emit changed();
}

namespace charts {

namespace {

// The ticks of one axis never number more than this; it only stops degenerate inputs from walking on.
constexpr int MaxTickWalk = 64;

void plainScale(float &aMin, float &aMax, float &step)
{
    aMin = 0;
    aMax = 1;
    step = 0.25f;
}

} // namespace

// NaN is tested first because it fails both range comparisons. The limits come before the cast
// because converting a double beyond the float range is undefined behaviour.
float clampToFloat(double value)
{
    if (std::isnan(value))
        return 0;
    if (value > double(FLT_MAX))
        return FLT_MAX;
    if (value < -double(FLT_MAX))
        return -FLT_MAX;
    return float(value);
}

// The end further from zero is rounded up to a round top, the top is cut into n steps, and the
// other bound is walked from there. For data 0..37 the mantissa 37 becomes 40, n is 8 and the step
// 5, giving 0..40 and returning 5; data -37..0 give -40..0 and return -5.
float NiceScale(float &aMin, float &aMax, float dataMin, float dataMax)
{
    float step = 0;
    dataMin = clampToFloat(dataMin);
    dataMax = clampToFloat(dataMax);
    // An empty range (no data reached the axis) reads as no data at all.
    if (dataMin > dataMax)
        dataMin = dataMax = 0;
    if (dataMin == 0 && dataMax == 0) {
        plainScale(aMin, aMax, step);
        return step;
    }

    const bool positive = std::fabs(dataMin) <= dataMax;
    const float ref = positive ? dataMax : std::fabs(dataMin);

    // Two significant digits: ref ~ mantissa x 10^exponent with mantissa in 10..99.
    int exponent = int(std::floor(std::log10(double(ref)))) - 1;
    auto scaled = [&](int e) {
        return e >= 0 ? double(ref) / std::pow(10.0, e) : double(ref) * std::pow(10.0, -e);
    };
    // log10 may land just beside a whole number, so the exponent is corrected until the mantissa
    // has two digits.
    while (scaled(exponent) >= 100)
        ++exponent;
    while (scaled(exponent) < 10)
        --exponent;
    int mantissa = int(std::nearbyint(scaled(exponent)));
    if (mantissa >= 100) {
        mantissa = 10;
        ++exponent;
    }
    const int d1 = mantissa / 10;
    if (mantissa % 10 != 0)
        mantissa = d1 == 6 ? 80 : d1 == 9 ? 100 : (d1 + 1) * 10;

    const double topExact =
        exponent >= 0 ? mantissa * std::pow(10.0, exponent) : mantissa / std::pow(10.0, -exponent);
    float top = clampToFloat(topExact);
    int n = 0;
    switch (mantissa == 100 ? 1 : mantissa / 10) {
    case 1:
    case 2:
    case 5:
        n = 5;
        break;
    case 3:
    case 6:
        n = 6;
        break;
    case 4:
    case 8:
        n = 8;
        break;
    case 9:
        n = 9;
        break;
    default:
        n = 7;
        break;
    }
    step = top / float(n);
    // The smallest denormal values divide down to a step of 0, with which the walks below would
    // not move.
    if (!(step > 0) || !std::isfinite(step)) {
        plainScale(aMin, aMax, step);
        return step;
    }
    // Drops whole steps that lie above the data, then takes one back if that went too far: 63
    // starts from a top of 80 with step 10, falls to 60 and returns to 70.
    while (top > ref && n > 0) {
        top -= step;
        --n;
    }
    if (top < ref)
        ++n;

    int count = 0;
    if (positive) {
        aMax = clampToFloat(double(n) * step);
        aMin = aMax;
        while (aMin > dataMin && count < MaxTickWalk) {
            aMin = clampToFloat(double(aMin) - step);
            ++count;
        }
        // A smallest value exactly on the lowest tick gets one more step below it: 20..40 has step
        // 5 and starts at 15.
        if (dataMin > 0 && aMin == dataMin) {
            aMin = clampToFloat(double(aMin) - step);
            ++count;
        }
    } else {
        aMin = clampToFloat(-(double(n) * step));
        aMax = aMin;
        while (aMax < dataMax && count < MaxTickWalk) {
            aMax = clampToFloat(double(aMax) + step);
            ++count;
        }
        if (dataMax < 0 && aMax == dataMax) {
            aMax = clampToFloat(double(aMax) + step);
            ++count;
        }
    }
    // Too many ticks are thinned by halving the count: -80..80 walks 16 steps of 10 and ends with
    // 8 steps of 20.
    if (count > 9) {
        if (roundsToOdd(aMax) && aMax > 0) {
            aMax = clampToFloat(double(aMax) + step);
            ++count;
        }
        if (roundsToOdd(aMin) && aMin < 0) {
            aMin = clampToFloat(double(aMin) - step);
            ++count;
        }
        if (count > 10)
            count /= 2;
    }
    if (count <= 0 || !(aMax > aMin)) {
        plainScale(aMin, aMax, step);
        return step;
    }
    step = clampToFloat((double(aMax) - double(aMin)) / count);
    return positive ? step : -step;
}

float LogN(float base, float x)
{
    return float(std::log(double(x)) / std::log(double(base)));
}

std::optional<float> logAxisValue(float base, float value)
{
    const double v = std::fabs(double(value));
    const double b = std::fabs(double(base));
    if (!(v > 0) || !(b > 1) || !std::isfinite(b))
        return std::nullopt;
    // In double, ln 1000 / ln 10 typically comes out a hair below 3. Narrowing to float gives 3,
    // so LogScale's floor does not drop to 2.
    return clampToFloat(std::log(std::min(v, double(FLT_MAX))) / std::log(b));
}

float LogScale(float &aMin, float &aMax, float dataMin, float dataMax, float base)
{
    const float low = logAxisValue(base, dataMin).value_or(0);
    const float high = logAxisValue(base, dataMax).value_or(0);
    // Absolute values can reverse the ends, hence min and max: -1000..10 with base 10 has
    // exponents 3 and 1, and the axis runs 1..3.
    aMin = std::floor(std::min(low, high));
    aMax = std::ceil(std::max(low, high));
    // A single power of the base would give no interval to divide into ticks.
    if (!(aMax > aMin))
        aMax = aMin + 1;
    return 1;
}

void AlignZero(float &minL, float &maxL, float stepL, float &minR, float &maxR, float stepR)
{
    if (!(stepL != 0) || !(stepR != 0) || !std::isfinite(stepL) || !std::isfinite(stepR))
        return;
    // Extents in steps, signed as their end values are.
    auto inSteps = [](float end, float step) {
        // The sign follows the end value and not the step, so a negative step from NiceScale does
        // not swap the sides.
        return clampToFloat(std::copysign(std::fabs(double(end) / step), end));
    };
    const float a1 = inSteps(minL, stepL);
    const float b1 = inSteps(maxL, stepL);
    const float a2 = inSteps(minR, stepR);
    const float b2 = inSteps(maxR, stepR);
    if ((a1 <= 0 && b1 <= 0 && a2 <= 0 && b2 <= 0) || (a1 >= 0 && b1 >= 0 && a2 >= 0 && b2 >= 0))
        return;
    const float sl = std::fabs(stepL);
    const float sr = std::fabs(stepR);
    // Left reaches further down and right further up, so both take the wider extents: -20..10 by
    // 10 and -5..15 by 5 become -20..30 and -10..15, which is -2..3 steps on both.
    if (a1 <= a2 && b1 <= b2) {
        maxL = clampToFloat(std::fabs(double(b2) * stepL));
        minR = clampToFloat(-std::fabs(double(a1) * stepR));
        return;
    }
    if (a2 <= a1 && b2 <= b1) {
        minL = clampToFloat(-std::fabs(double(a2) * stepL));
        maxR = clampToFloat(std::fabs(double(b1) * stepR));
        return;
    }
    // One axis now reaches further on both sides. The axis with the longest arm keeps its ends and
    // the other takes over its ratio around zero: -40..20 by 10 against -15..5 by 5 moves the
    // right maximum to 7.5.
    const float r1 = std::fabs(a1) <= b1 ? b1 : a1;
    const float r2 = std::fabs(a2) <= b2 ? b2 : a2;
    // The step sizes, not their signs, scale the adjusted end: a negative step only tells where the
    // ticks start.
    if (std::fabs(r1) > std::fabs(r2)) {
        if (r1 < 0)
            maxR = clampToFloat(double(b1) * a2 / a1 * sr);
        else
            minR = clampToFloat(double(b2) * a1 / b1 * sr);
    } else {
        if (r2 < 0)
            maxL = clampToFloat(double(b2) * a1 / a2 * sl);
        else if (b2 != 0)
            minL = clampToFloat(double(b1) * a2 / b2 * sl);
    }
}

QString FormatAxisValue(QStringView format, float value)
{
    return formatValue(format, value);
}

} // namespace charts
