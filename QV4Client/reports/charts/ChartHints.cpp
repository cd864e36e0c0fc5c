/*
 * Builds the text of pie labels, pie hints and bar/line chart hints from option bits. Each builder
 * appends pieces that end in a break and hands the result to one trimming helper, so a piece
 * needn't know whether another follows. Values and percentages go through the caller's formatters.
 * The chart hint also reads the series data and the stack groups, and it takes percentages as
 * stored, so the stacked percentages have to be computed before it is called.
 */
#include "reports/charts/ChartHints.h"

#include "reports/charts/BarLineLayout.h"
#include "reports/charts/SCFormat.h"

namespace charts {

namespace {

const QString Br = QStringLiteral("<br>");

// Takes off one break at most; a text without a break at its end, such as an empty one, comes back
// unchanged.
QString withoutTrailingBreak(QString text)
{
    if (text.endsWith(Br))
        text.chop(Br.size());
    return text;
}

} // namespace

QString sliceLabelText(unsigned options, const QString &caption, float value, float percent,
                       const HintFormatters &fmt)
{
    QString text;
    if (options & coShowLabel)
        text += caption + Br;
    if (options & coShowValue)
        text += fmt.value(value) + Br;
    if (options & coShowPercent) {
        // With caption and value both shown, the percentage joins the value's line: the break just
        // added is cut off and put back after it. If the formatters give "12" and "(30%)", the
        // caption "North" becomes "North<br>12 (30%)".
        if ((options & coShowLabel) && (options & coShowValue)) {
            text.chop(Br.size());
            text += QLatin1Char(' ') + fmt.percent(percent, true) + Br;
        } else {
            text += fmt.percent(percent, false) + Br;
        }
    }
    return withoutTrailingBreak(text);
}

QString pieHintText(unsigned options, bool doughnut, int point, const QString &pointCaption,
                    const QString &seriesCaption, float value, float percent, const HintFormatters &fmt)
{
    QString text;
    if (doughnut && (options & hoPoint))
        text += (pointCaption.isEmpty() ? QStringLiteral("Point %1").arg(point) : pointCaption) + Br;
    if ((options & hoSeries) && !seriesCaption.isEmpty())
        text += seriesCaption + Br;
    if (options & hoValue)
        text += fmt.value(value) + Br;
    if (options & hoPercent)
        text += fmt.percent(percent, false) + Br;
    return withoutTrailingBreak(text);
}

QString chartHintText(unsigned options, const BarLineData &data, const SeriesGroups &groups, int series,
                      int point, const QString &seriesCaption, const QString &pointCaption,
                      const HintFormatters &fmt)
{
    // Guards the data calls below, which take a series number from 1. A point out of range is no
    // error: the hint then holds the series caption alone.
    if (series < 1 || series > data.seriesCount())
        return {};
    QString text;
    if ((options & hoSeries) && !seriesCaption.isEmpty())
        text += seriesCaption + Br;
    if (point > 0 && point <= data.pointCount()) {
        const int kind = data.kind(series);
        const int axis = data.attr(series, AttrYAxis) == 1 ? 1 : 0;
        if ((options & hoPoint) && !pointCaption.isEmpty())
            text += pointCaption + Br;
        if (options & hoValue) {
            if (kind >= KindHighLow && kind <= KindCandlestick) {
                QStringList parts;
                // Row 3 changes its meaning with the kind: it is the open value where there is
                // one, and the close value for KindHighLowClose. Kinds with an open value keep
                // their close in row 4.
                if (kind >= KindOpenHighLowClose)
                    parts << QStringLiteral("Open: ") + formatGeneral(data.value(series, point, 3));
                parts << QStringLiteral("Hi: ") + formatGeneral(data.value(series, point, 1));
                parts << QStringLiteral("Lo: ") + formatGeneral(data.value(series, point, 2));
                if (kind == KindHighLowClose)
                    parts << QStringLiteral("Close: ") + formatGeneral(data.value(series, point, 3));
                if (kind >= KindOpenHighLowClose)
                    parts << QStringLiteral("Close: ") + formatGeneral(data.value(series, point, 4));
                text += parts.join(Br);
            } else {
                text += fmt.axis(axis, data.value(series, point, 1));
            }
        }
        // Sums of the stack from its first series up to this one, of the values of this one's sign.
        const std::pair<int, int> firstLast =
            groupRange(groups.stack, findGroup(groups.stack, series), data.seriesCount());
        const int first = firstLast.first, last = firstLast.second;
        const float own = data.value(series, point, 1);
        // For values 5, -2 and 3 stacked in that order, the third series gets 8, as -2 has the
        // other sign. A series in no group has the range 0 to -1, so the loop doesn't run and the
        // sum is 0.
        auto sameSignSum = [&](bool percents) {
            double sum = 0;
            for (int s = first; s <= series && s <= last; ++s) {
                const float v = data.value(s, point, 1);
                if (v != 0 && (v > 0) == (own > 0))
                    sum += percents ? data.percent(s, point) : v;
            }
            return float(sum);
        };
        if (kind >= KindStackedArea && (options & hoStackedValue)) {
            if (options & hoValue)
                text += QLatin1Char(' ');
            // A value of 0 is shown as 0 without summing: the sign test would count it with the
            // negative values and return their sum.
            text += QLatin1Char('(') + fmt.axis(axis, own == 0 ? 0.0f : sameSignSum(false)) +
                    QLatin1Char(')') + Br;
        } else {
            text += Br;
        }
        if (kindHasPercents(kind) && (options & (hoPercent | hoStackedPercent))) {
            if (options & hoPercent)
                text += fmt.percent(data.percent(series, point), false);
            if (options & hoStackedPercent) {
                if (options & hoPercent)
                    text += QLatin1Char(' ');
                text += fmt.percent(own == 0 ? 0.0f : sameSignSum(true), true);
            }
            text += Br;
        }
    }
    return withoutTrailingBreak(text);
}

} // namespace charts
