/*
 * Turns the chart's series, values and axis scales into the pixel geometry that drawing and hit
 * tests rely on. buildGroups first splits the series into draw groups and stacks, and
 * axisDataRanges then stores percent shares in the data and gathers the value range of both axes.
 * Once scales exist, describeDrawGroups fills the input of layoutPlot, whose result computeX and
 * updatePositions use for horizontal and vertical positions. updatePositions reads the stored
 * shares, so the percents must be computed before it runs. Series, points and groups count from 1,
 * while the lists of group starts are indexed from 0.
 */
#include "reports/charts/BarLineLayout.h"

#include "reports/charts/ChartMath.h"
#include "reports/charts/SCMisc.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace charts {

namespace {

// Any attribute other than 1 means the first axis, so the result is a valid index into the
// two-element axis arrays.
int axisOf(const BarLineData &data, int series)
{
    return data.attr(series, AttrYAxis) == 1 ? 1 : 0;
}

bool isClusterKind(int kind)
{
    return kind == KindClusteredBar || kind == KindStackedClusteredBar || kind == KindPercentClusteredBar;
}

// For these kinds a change of bar style starts a new stack, even between neighbours of the same
// kind and axis.
bool stacksByStyle(int kind)
{
    return kind == KindStackedBar || kind == KindStackedClusteredBar || kind == KindPercentBar ||
           kind == KindPercentClusteredBar;
}

// Holds a pixel offset where a painter can still take it: far beyond the screen, but never near the
// ends of int, so that adding shifts and depths cannot overflow.
constexpr double PixelLimit = 1 << 24;

int boundedRound(double value)
{
    // std::clamp passes NaN through, and converting NaN to int is undefined, so it has to be
    // caught before the clamp.
    if (std::isnan(value))
        return 0;
    return roundHalfEven(std::clamp(value, -PixelLimit, PixelLimit));
}

} // namespace

// Number of value rows a series of this kind fills. Range gathering and pixel positions both loop
// over this count, so the two must agree on it.
int valueRowsOfKind(int kind)
{
    switch (kind) {
    case KindHighLow:
        return 2;
    case KindHighLowClose:
        return 3;
    case KindOpenHighLowClose:
    case KindCandlestick:
        return 4;
    default:
        return 1;
    }
}

// A range test on the enum: the percent kinds have to stay contiguous, with KindPercentArea first
// and KindPercentClusteredBar last.
bool kindHasPercents(int kind)
{
    return kind >= KindPercentArea && kind <= KindPercentClusteredBar;
}

// Styles outside 0 to 3 count as 0, so a series with style 7 can share a stack with one of style
// 0.
int barStyleOf(int attr)
{
    return attr >= 0 && attr <= 3 ? attr : 0;
}

// The second test compares bits: pattern 1 is the smallest positive denormal float, which an
// ordinary zero does not match.
bool isLineGap(float value)
{
    return value == GapValue || std::bit_cast<std::uint32_t>(value) == 1u;
}

// Both lists hold the first series of each group, and a group runs up to the next start. Only
// consecutive series can join. Draw groups share one depth position, while stacks are what sums
// and percents run over. Three stacked clustered series with bar styles 0, 0, 1 give one draw
// group, {1}, but two stacks, {1, 3}.
SeriesGroups buildGroups(const BarLineData &data)
{
    SeriesGroups g;
    const int n = data.seriesCount();
    if (n < 1)
        return g;
    // With a single point, plain bar series would each form a group of their own; here they become
    // one group in both lists.
    bool allBars = data.pointCount() == 1;
    for (int s = 1; allBars && s <= n; ++s)
        allBars = data.kind(s) == KindBar;
    if (allBars) {
        g.draw << 1;
        g.stack << 1;
        return g;
    }
    for (int s = 1; s <= n;) {
        const int first = s;
        const int kind = data.kind(first);
        g.draw << first;
        ++s;
        if (kind < KindClusteredBar)
            continue;
        while (s <= n) {
            const int next = data.kind(s);
            // Cluster kinds share a draw group even when their exact kinds, axes or styles differ.
            // Other kinds must match the first series in kind and axis, and stacked and percent
            // bars in style too.
            const bool clusters = isClusterKind(kind) && isClusterKind(next);
            const bool same =
                axisOf(data, s) == axisOf(data, first) && next == kind &&
                (!(kind == KindStackedBar || kind == KindPercentBar) ||
                 barStyleOf(data.attr(s, AttrBarStyle)) == barStyleOf(data.attr(first, AttrBarStyle)));
            if (!clusters && !same)
                break;
            ++s;
        }
    }
    for (int s = 1; s <= n;) {
        const int first = s;
        const int kind = data.kind(first);
        g.stack << first;
        ++s;
        // Kinds ordered before KindStackedArea do not accumulate, so each such series is a stack
        // of one. This and the similar test for draw groups depend on the enum's order.
        if (kind < KindStackedArea)
            continue;
        while (s <= n && data.kind(s) == kind && axisOf(data, s) == axisOf(data, first) &&
               (!stacksByStyle(kind) ||
                barStyleOf(data.attr(s, AttrBarStyle)) == barStyleOf(data.attr(first, AttrBarStyle))))
            ++s;
    }
    return g;
}

// First and last series of group g. With starts {1, 3, 4} and five series, group 2 is 3..3 and
// group 3 is 4..5. A g out of range yields {0, -1}, over which a first-to-last loop runs zero
// times.
std::pair<int, int> groupRange(const QList<int> &groups, int g, int seriesCount)
{
    if (g < 1 || g > groups.size())
        return {0, -1};
    const int first = groups[g - 1];
    const int last = g < groups.size() ? groups[g] - 1 : seriesCount;
    return {first, last};
}

// Returns 0 for a series below 1 or an empty list. With starts {1, 3, 4}, series 3 is in group 2;
// a number past the last series still maps to the last group.
int findGroup(const QList<int> &groups, int series)
{
    // Groups are in series order, so the last group starting at or before the series holds it.
    const auto it = std::upper_bound(groups.begin(), groups.end(), series);
    return series >= 1 ? int(it - groups.begin()) : 0;
}

// Shares are taken of the summed magnitudes, so -30 and 10 become 75 and 25. Both axisDataRanges
// and updatePositions read these stored values.
void computeStackPercents(BarLineData &data, const QList<int> &stackGroups)
{
    const int n = data.seriesCount();
    const int np = data.pointCount();
    for (int g = 1; g <= stackGroups.size(); ++g) {
        const auto [first, last] = groupRange(stackGroups, g, n);
        if (!kindHasPercents(data.kind(first)))
            continue;
        for (int p = 1; p <= np; ++p) {
            double total = 0;
            for (int s = first; s <= last; ++s)
                total += std::abs(double(data.value(s, p, 1)));
            // A point whose values are all zero gets shares of 0 instead of a division by zero.
            if (total == 0)
                total = 1;
            for (int s = first; s <= last; ++s) {
                const double pct = std::abs(double(data.value(s, p, 1))) * 100 / total;
                // Infinite or NaN input can make the quotient non-finite; a share of 0 keeps it
                // out of the later sums.
                data.setPercent(s, p, std::isfinite(pct) ? float(pct) : 0.0f);
            }
        }
    }
}

// Gathers the extremes of the data, not the final scale. Each stack is measured by the same rule
// updatePositions uses to place it, so a change to one needs the matching change in the other.
std::array<AxisData, 2> axisDataRanges(BarLineData &data, const SeriesGroups &groups, bool is3D,
                                       const std::array<float, 2> &logBase, const std::array<YInit, 2> &init)
{
    std::array<AxisData, 2> axes;
    // An enabled preset seeds the range, and the data can only widen it. Seeding does not mark the
    // axis as used; a stack on that axis does.
    for (int a = 0; a < 2; ++a)
        if (init[a].enabled) {
            axes[a].min = init[a].min;
            axes[a].max = init[a].max;
        }
    computeStackPercents(data, groups.stack);
    const int n = data.seriesCount();
    const int np = data.pointCount();
    for (int g = 1; g <= groups.stack.size(); ++g) {
        const auto [first, last] = groupRange(groups.stack, g, n);
        const int axis = axisOf(data, first);
        const bool log = logBase[axis] > 0;
        const int kind = data.kind(first);
        float hi = EmptyRangeMax;
        float lo = EmptyRangeMin;
        auto take = [&](float v) {
            // Log axes plot magnitudes, as in updatePositions, so the range is measured on them
            // too.
            if (log)
                v = std::abs(v);
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        };
        // Positive and negative values pile up separately from zero: 5, -3, 4 gives a high of 9
        // and a low of -3. Both sums start at 0, so the range takes in zero.
        auto stackedSums = [&](bool percents) {
            for (int p = 1; p <= np; ++p) {
                float pos = 0;
                float neg = 0;
                for (int s = first; s <= last; ++s) {
                    const float v = percents ? data.percent(s, p) : data.value(s, p, 1);
                    if (v >= 0)
                        pos += v;
                    else
                        neg += v;
                }
                hi = std::max(hi, pos);
                lo = std::min(lo, neg);
            }
        };
        switch (kind) {
        case KindHighLow:
        case KindHighLowClose:
        case KindOpenHighLowClose:
        case KindCandlestick:
            for (int s = first; s <= last; ++s)
                for (int row = 1; row <= valueRowsOfKind(kind); ++row)
                    for (int p = 1; p <= np; ++p)
                        take(data.value(s, p, row));
            break;
        case KindStackedArea:
            // Signed running sums can peak in the middle of a stack, so each partial sum counts:
            // 5, -8, 2 runs through 5, -3, -1, giving a high of 5 and a low of -3.
            if (!is3D && !log) {
                for (int p = 1; p <= np; ++p) {
                    float sum = 0;
                    for (int s = first; s <= last; ++s) {
                        sum += data.value(s, p, 1);
                        hi = std::max(hi, sum);
                        lo = std::min(lo, sum);
                    }
                }
            } else {
                // In 3D or on a log axis the areas stack magnitudes, so the sum never falls and
                // the final one is the highest; 5, -8, 2 reaches 15.
                lo = 0;
                for (int p = 1; p <= np; ++p) {
                    float sum = 0;
                    for (int s = first; s <= last; ++s)
                        sum += std::abs(data.value(s, p, 1));
                    hi = std::max(hi, sum);
                }
            }
            break;
        case KindStackedBar:
        case KindStackedClusteredBar:
            stackedSums(false);
            break;
        case KindPercentArea:
            hi = log ? 100 : 99;
            lo = 0;
            break;
        case KindPercentBar:
        case KindPercentClusteredBar:
            stackedSums(true);
            if (!log) {
                if (hi >= 100)
                    hi = 99;
                if (lo <= -100)
                    lo = -99;
            }
            break;
        default:
            for (int s = first; s <= last; ++s)
                for (int p = 1; p <= np; ++p) {
                    const float v = data.value(s, p, 1);
                    // Gaps are left out for flat lines only; in 3D the same values count as data.
                    if (kind == KindLine && !is3D && isLineGap(v))
                        continue;
                    take(v);
                }
            break;
        }
        axes[axis].used = true;
        axes[axis].max = std::max(axes[axis].max, hi);
        axes[axis].min = std::min(axes[axis].min, lo);
    }
    return axes;
}

// Lists ticks from the maximum down for a positive step, from the minimum up for a negative one.
// Maximum 10, range 10 and step 2.5 give 10, 7.5, 5, 2.5, 0. A zero or non-finite scale yields an
// empty list.
QList<float> axisTicks(const AxisScale &axis)
{
    QList<float> ticks;
    if (axis.step == 0 || !std::isfinite(axis.step) || !std::isfinite(axis.range))
        return ticks;
    const double q = std::abs(double(axis.range) / axis.step);
    // A scale never has more than a handful of ticks; a broken one is not allowed to spin.
    if (!std::isfinite(q) || q > 10000)
        return ticks;
    const int count = int(q);
    // Starts one step before the first tick because the loop subtracts before it stores.
    float v = (axis.step > 0 ? axis.max : axis.min) + axis.step;
    for (int i = 0; i <= count; ++i) {
        v = v - axis.step;
        ticks << v;
    }
    return ticks;
}

// Peels captions and labels off the rectangle, then the 3D depth, and what is left is the plot.
// The order matters: the depth is a share of the width that remains after the labels.
PlotLayout layoutPlot(const PlotLayoutInput &in)
{
    PlotLayout out;
    TRect r = in.rect;
    const int h = in.h;
    const int m = in.m;
    if (in.xCaption) {
        out.xCaptionY = r.Bottom - h;
        r.Bottom -= h;
    }
    if (in.axes[0].used && in.leftCaption) {
        out.leftCaptionX = r.Left;
        r.Left += h + m;
    }
    if (in.axes[1].used && in.rightCaption) {
        out.rightCaptionX = r.Right - h;
        r.Right -= h + m;
    }
    if (in.xLabels && in.xLabelWidth > 0) {
        int labelHeight = in.rotateXLabels ? in.xLabelWidth : h;
        if (in.staggerXLabels)
            labelHeight += h;
        r.Bottom -= labelHeight + m;
    }
    // A negative label width means no labels and reserves nothing, while a width of 0 still takes
    // the margin m.
    if (in.axes[0].used && in.leftLabelWidth >= 0)
        r.Left += in.leftLabelWidth + m;
    if (in.axes[1].used && in.rightLabelWidth >= 0)
        r.Right -= in.rightLabelWidth + m;

    out.drawGroups = int(in.groupSizes.size());
    if (in.is3D && out.drawGroups > 0) {
        const double p = in.percent3D * 0.01;
        const int visible = std::max(in.nVisiblePoint, 1);
        int w = r.Right - r.Left;
        // Each group takes its percentage of a slot from the width the earlier groups left. Width
        // 400, 4 visible points, 25 percent and 2 groups take 25 and then 23, so the total depth
        // is 48 and each group gets 24.
        for (int g = 0; g < out.drawGroups; ++g) {
            const int t = roundHalfEven(double(w) / visible * p);
            w -= t;
        }
        const int totalDepth = (r.Right - r.Left) - w;
        out.depthPerGroup = totalDepth / out.drawGroups;
        // A clustered group moves the offset on by its depth divided by its series count. With a
        // depth of 24, two plain groups add up to 48; if one is a cluster of two series, the sum
        // is 36.
        int offset = 0;
        for (int g = 0; g < out.drawGroups; ++g)
            offset +=
                in.groupClusters.value(g) ? truncDiv(out.depthPerGroup, in.groupSizes[g]) : out.depthPerGroup;
        out.totalOffset = offset;
        // Shrinks the front plane so that groups shifted back by up to the total offset still have
        // room above and to the right.
        r.Top += offset;
        r.Right -= offset;
        out.drawnDepth = out.depthPerGroup - out.depthPerGroup / 3;
    }
    out.plot = r;
    out.plotHeight = r.Bottom - r.Top;

    const AxisScale &left = in.axes[0];
    const AxisScale &right = in.axes[1];
    // The left axis decides the zero line when both are used. With minimum -50, range 200 and
    // height 400 it lies 100 pixels above the bottom. A scale that does not straddle zero puts it
    // on an edge of the plot.
    const AxisScale *zeroAxis = left.used ? &left : (right.used ? &right : nullptr);
    if (zeroAxis && zeroAxis->max > 0 && zeroAxis->min < 0 && zeroAxis->range != 0)
        out.zeroY = r.Bottom - boundedRound(-double(zeroAxis->min) / zeroAxis->range * out.plotHeight);
    else
        out.zeroY = (!zeroAxis || zeroAxis->step <= 0) ? r.Top : r.Bottom;
    return out;
}

// Must run before layoutPlot, which takes the number of draw groups from groupSizes. Clearing
// first lets the same input be reused.
void describeDrawGroups(const BarLineData &data, const QList<int> &drawGroups, PlotLayoutInput &in)
{
    in.groupSizes.clear();
    in.groupClusters.clear();
    for (int g = 1; g <= drawGroups.size(); ++g) {
        const auto [first, last] = groupRange(drawGroups, g, data.seriesCount());
        in.groupSizes << last - first + 1;
        in.groupClusters << isClusterKind(data.kind(first));
    }
}

// Fills xs with the centres of the visible points, indexed from 1, and returns the group's 3D
// shift. Group 2 of 2 with a total offset of 48 shifts by 24.
int computeX(XPositions &xs, const PlotLayout &layout, int group, bool is3D, int nVisiblePoint,
             int leftVisiblePoint, int pointCount)
{
    const int shift = is3D && layout.drawGroups > 0
                          ? roundHalfEven(double(group - 1) / layout.drawGroups * layout.totalOffset)
                          : 0;
    if (xs.x.size() != pointCount + 1) {
        xs.x.fill(0, pointCount + 1);
        xs.group = 0;
    }
    // The positions are cached by group number alone. After a change of layout, visible window or
    // 3D mode, xs.group must be reset to 0 or the old centres stay in use; a changed point count
    // resets it here.
    if (group == xs.group)
        return shift;
    const int w = layout.plot.Right - layout.plot.Left;
    // Clamping keeps the window inside the array: with 10 points and 4 visible, the first is at
    // most 7.
    const int n = std::clamp(nVisiblePoint, 1, std::max(pointCount, 1));
    const int first = std::clamp(leftVisiblePoint, 1, std::max(pointCount - n + 1, 1));
    if (pointCount < 1) {
        xs.group = group;
        xs.slotWidth = 0;
        return shift;
    }
    if (n == 1) {
        // A window of one point puts it in the middle of one slot as wide as the plot.
        xs.x[first] = layout.plot.Left + w / 2 + (is3D ? shift : 0);
        xs.slotWidth = w;
    } else {
        // The outer centres sit half a slot inside the plot edges. A width of 400 with 4 points
        // gives half 50 and centres 50, 150, 250, 350 from the left.
        const int half = truncDiv(w, 2 * n);
        for (int i = 0; i < n; ++i) {
            int x = roundHalfEven(double(i) / (n - 1) * (w - 2 * half)) + layout.plot.Left + half;
            if (is3D)
                x += shift;
            xs.x[first + i] = x;
        }
        // Measured between rounded centres, so other gaps may differ from it by a pixel. At least
        // two points are visible here, so first + 1 exists.
        xs.slotWidth = xs.x[first + 1] - xs.x[first];
    }
    xs.group = group;
    return shift;
}

// Uses the centres of the group last passed to computeX, including its 3D shift. Both bounds are
// strict: with centres 50 and 150 and a slot of 100, x = 100 matches neither. Returns 0 when no
// point matches.
int findPointAtX(const XPositions &xs, int x, int leftVisiblePoint, int rightVisiblePoint)
{
    const int half = xs.slotWidth / 2;
    for (int p = std::max(leftVisiblePoint, 1); p <= rightVisiblePoint && p < xs.x.size(); ++p)
        if (xs.x[p] - half < x && x < xs.x[p] + half)
            return p;
    return 0;
}

// Pixels grow downwards, so larger values subtract more from the bottom: minimum 0, range 100,
// height 400 and bottom 450 put 25 at 350. Values outside the scale land outside the plot. On a
// log axis both value and scale must already be logarithms.
int valueToPixel(double value, const AxisScale &axis, const PlotLayout &layout)
{
    // A scale of no range puts every value on the axis's minimum rather than dividing by zero.
    const double scale = axis.range != 0 ? double(layout.plotHeight) / axis.range : 0;
    return layout.plot.Bottom - boundedRound((value - axis.min) * scale);
}

// Stores a pixel per value in the data. Stacked kinds store the running total, which is the outer
// end of the item's segment; its inner end follows from the items before it.
void updatePositions(BarLineData &data, const QList<int> &stackGroups, const PlotLayout &layout,
                     const std::array<AxisScale, 2> &axes, const std::array<float, 2> &logBase, bool is3D)
{
    const int n = data.seriesCount();
    const int np = data.pointCount();
    for (int g = 1; g <= stackGroups.size(); ++g) {
        const auto [first, last] = groupRange(stackGroups, g, n);
        const int axisIndex = axisOf(data, first);
        const AxisScale &axis = axes[axisIndex];
        const float base = logBase[axisIndex];
        const bool log = base > 0;
        const int kind = data.kind(first);
        auto pix = [&](double v) {
            // The logarithm is taken of the running total, not of the separate values, whose
            // logarithms would not add up to the stack's height.
            return valueToPixel(log ? double(LogN(base, float(std::abs(v)))) : v, axis, layout);
        };
        switch (kind) {
        case KindStackedArea:
        case KindPercentArea:
            for (int p = 1; p <= np; ++p) {
                float sum = 0;
                for (int s = first; s <= last; ++s) {
                    float v = kind == KindPercentArea ? data.percent(s, p) : data.value(s, p, 1);
                    // Matches the magnitudes that axisDataRanges sums for 3D and log areas, so the
                    // stack's top stays within the measured range.
                    if (is3D || log)
                        v = std::abs(v);
                    sum += v;
                    data.setPixel(s, p, 1, pix(sum));
                }
            }
            break;
        case KindStackedBar:
        case KindStackedClusteredBar:
        case KindPercentBar:
        case KindPercentClusteredBar: {
            const bool percents = kindHasPercents(kind);
            for (int p = 1; p <= np; ++p) {
                float pos = 0;
                float neg = 0;
                for (int s = first; s <= last; ++s) {
                    const float v = percents ? data.percent(s, p) : data.value(s, p, 1);
                    // Zero goes with the positive side, so its item ends at the current positive
                    // top and has no height. Values 5, -3, 4 end at 5, -3 and 9.
                    if (v >= 0) {
                        pos += v;
                        data.setPixel(s, p, 1, pix(pos));
                    } else {
                        neg += v;
                        data.setPixel(s, p, 1, pix(neg));
                    }
                }
            }
            break;
        }
        default: {
            const int rows = valueRowsOfKind(kind);
            for (int s = first; s <= last; ++s)
                for (int row = 1; row <= rows; ++row)
                    for (int p = 1; p <= np; ++p) {
                        const float v = data.value(s, p, row);
                        // A gap in a flat line keeps whatever pixel was stored before, so that
                        // pixel is no position to draw from.
                        if (kind == KindLine && !is3D && isLineGap(v))
                            continue;
                        data.setPixel(s, p, row, pix(v));
                    }
            break;
        }
        }
    }
}

} // namespace charts
