#pragma once

#include <QString>

#include <functional>

namespace charts {

class BarLineData;
struct SeriesGroups;

// The texts the pie and the bar/line chart build for labels and hints, as markup with "<br>" between
// lines. Numbers are formatted by the caller's formatters.
struct HintFormatters
{
    std::function<QString(float)> value;          // the chart's own value format
    std::function<QString(int axis, float)> axis; // the axis' value format (0 left, 1 right)
    std::function<QString(float, bool paren)> percent;
};

enum PieLabelOption : unsigned
{
    PieShowLabel = 1,
    PieShowValue = 2,
    PieShowPercent = 4
};
QString sliceLabelText(unsigned options, const QString &caption, float value, float percent,
                       const HintFormatters &fmt);

enum HintOption : unsigned
{
    HintSeries = 1,
    HintPoint = 2,
    HintValue = 4,
    HintOpenClose = 8,
    HintPercent = 16,
    HintStackedValue = 32,
    HintStackedPercent = 64,
    HintFocus = 128,
};

QString pieHintText(unsigned options, bool doughnut, int point, const QString &pointCaption,
                    const QString &seriesCaption, float value, float percent, const HintFormatters &fmt);

QString chartHintText(unsigned options, const BarLineData &data, const SeriesGroups &groups, int series,
                      int point, const QString &seriesCaption, const QString &pointCaption,
                      const HintFormatters &fmt);

// The shortest general form of a number with up to 15 significant digits.
QString generalNumber(double value);

} // namespace charts
