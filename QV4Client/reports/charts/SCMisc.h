#pragma once

#include <QObject>

#include <optional>

// The Y axes' arithmetic: nice linear scales, logarithmic scales, aligning zero on two axes.
class TYInitValue : public QObject
{
    Q_OBJECT
public:
    explicit TYInitValue(QObject *parent = nullptr) : QObject(parent) {}

    float Min() const { return m_min; }
    void SetMin(float value);
    float Max() const { return m_max; }
    void SetMax(float value);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value);

signals:
    void changed();

private:
    float m_min = 0;
    float m_max = 0;
    bool m_enabled = false;
};

namespace charts {

// The bounds of an empty range (an axis starts from it unless it has an initial range).
constexpr float EmptyRangeMin = 3.4e38f;
constexpr float EmptyRangeMax = -3.4e38f;

// A value clamped to the 32-bit float range (NaN becomes 0), as every scale takes its data.
float clampToFloat(double value);

// A round minimum, maximum and step covering the data, with zero on a tick. The step is negative when
// the negative side dominates (ticks then walk up from aMin). Data beyond the float range are clamped
// first, and the results are always finite.
float NiceScale(float &aMin, float &aMax, float dataMin, float dataMax);

// ln x / ln base.
float LogN(float base, float x);

// A value's exponent on a logarithmic axis (absolute value); none for 0, NaN, or a base that is no base.
std::optional<float> logAxisValue(float base, float value);

// Exponents covering the data on a logarithmic axis, one power of the base per tick (step 1). The data
// are taken by absolute value; a bound that has no logarithm counts as 1, and data within a single power
// of the base are widened by one power, so aMin < aMax always.
float LogScale(float &aMin, float &aMax, float dataMin, float dataMax, float base);

// Moves one end of one axis so that zero lies at the same height on both; an end the float range cannot
// hold is clamped to it.
void AlignZero(float &minL, float &maxL, float stepL, float &minR, float &maxR, float stepR);

// The text of an axis value: the same rules as the chart's value format.
QString FormatAxisValue(QStringView format, float value);

} // namespace charts
