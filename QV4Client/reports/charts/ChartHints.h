#pragma once

#include <QString>

#include <functional>

// What a pie label shows, and what a hint shows (hoFocus: whether the hovered item is outlined).
enum TPieOption : unsigned
{
    coShowLabel = 1,
    coShowValue = 2,
    coShowPercent = 4
};
using TPieOptions = unsigned;
enum THintOption : unsigned
{
    hoSeries = 1,
    hoPoint = 2,
    hoValue = 4,
    hoOpenClose = 8,
    hoPercent = 16,
    hoStackedValue = 32,
    hoStackedPercent = 64,
    hoFocus = 128,
};
using THintOptions = unsigned;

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

QString sliceLabelText(unsigned options, const QString &caption, float value, float percent,
                       const HintFormatters &fmt);

QString pieHintText(unsigned options, bool doughnut, int point, const QString &pointCaption,
                    const QString &seriesCaption, float value, float percent, const HintFormatters &fmt);

QString chartHintText(unsigned options, const BarLineData &data, const SeriesGroups &groups, int series,
                      int point, const QString &seriesCaption, const QString &pointCaption,
                      const HintFormatters &fmt);

} // namespace charts
