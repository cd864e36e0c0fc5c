#pragma once

#include "reports/charts/ChartMath.h"
#include "reports/charts/SCMisc.h"

#include <QList>
#include <QVector>

#include <array>
#include <utility>

// The bar and line chart's model arithmetic without a canvas: the grouping of series, the stacked
// percentages, the data range of each Y axis, the plot rectangle, the X of every point and the Y pixel
// of every value. Series and points are numbered from 1.
namespace charts {

enum SeriesKind : int
{
    KindLine = 0,
    KindStepLine = 1,
    KindArea = 2,
    KindBar = 3,
    KindHighLow = 4,
    KindHighLowClose = 5,
    KindOpenHighLowClose = 6,
    KindCandlestick = 7,
    KindClusteredBar = 8,
    KindStackedArea = 9,
    KindStackedBar = 10,
    KindStackedClusteredBar = 11,
    KindPercentArea = 12,
    KindPercentBar = 13,
    KindPercentClusteredBar = 14,
};

// Attributes of a series, 1-based as the series data holds them.
enum SeriesAttr : int
{
    AttrYAxis = 1,
    AttrBarStyle = 2,
    AttrMarkerKind = 3,
    AttrMarkerSize = 4,
    AttrLineWidth = 5,
    AttrLineStyle = 6,
};
constexpr int SeriesAttrCount = 6;

int valueRowsOfKind(int kind);
bool kindHasPercents(int kind);
// The bar style, read as a box outside 0..3.
int barStyleOf(int attr);

// The two values a flat line treats as gaps: the largest float and the smallest positive one.
bool isLineGap(float value);
constexpr float GapValue = 3.4e38f;

// What the arithmetic reads and writes of the chart's series.
class BarLineData
{
public:
    virtual ~BarLineData() = default;
    virtual int seriesCount() const = 0;
    virtual int pointCount() const = 0;
    virtual int kind(int series) const = 0; // top bit already dropped
    virtual int attr(int series, int index) const = 0;
    virtual float value(int series, int point, int row) const = 0;
    virtual float percent(int series, int point) const = 0;
    virtual void setPercent(int series, int point, float value) = 0;
    virtual int pixel(int series, int point, int row) const = 0;
    virtual void setPixel(int series, int point, int row, int y) = 0;
};

// Groups are held as the list of their first series.
struct SeriesGroups
{
    QList<int> draw;
    QList<int> stack;
};
SeriesGroups buildGroups(const BarLineData &data);
// The first and last series of group g (1-based) of the list; {0, -1} for a group that does not exist.
std::pair<int, int> groupRange(const QList<int> &groups, int g, int seriesCount);
// The group (1-based) holding the series, 0 when none.
int findGroup(const QList<int> &groups, int series);

void computeStackPercents(BarLineData &data, const QList<int> &stackGroups);

struct AxisData
{
    float min = EmptyRangeMin;
    float max = EmptyRangeMax;
    bool used = false;
};
struct YInit
{
    float min = 0;
    float max = 0;
    bool enabled = false;
};
// The data range of each axis (0 left, 1 right), widened from the initial ranges; computes the stacked
// percentages first.
std::array<AxisData, 2> axisDataRanges(BarLineData &data, const SeriesGroups &groups, bool is3D,
                                       const std::array<float, 2> &logBase, const std::array<YInit, 2> &init);

struct AxisScale
{
    float min = 0;
    float max = 0;
    float step = 0;
    float range = 0;
    bool used = false;
};

// The tick values of an axis: count + 1 values walking down from max for a positive step, up from min
// for a negative one; none for a step that is 0 or not finite.
QList<float> axisTicks(const AxisScale &axis);

struct PlotLayoutInput
{
    TRect rect;
    int h = 0; // text height of "Wg", scaled
    int m = 0; // half of it, scaled
    bool xCaption = false;
    bool leftCaption = false;  // only counted when the axis is used
    bool rightCaption = false; // likewise
    bool xLabels = false;      // the X axis is visible with labels
    int xLabelWidth = 0;       // widest point caption, scaled
    bool rotateXLabels = false;
    bool staggerXLabels = false;
    int leftLabelWidth = -1;  // widest left axis label, scaled; negative when none are shown
    int rightLabelWidth = -1; // likewise for the right axis
    std::array<AxisScale, 2> axes;
    bool is3D = true;
    int percent3D = 25;
    int nVisiblePoint = 1;
    QList<int> groupSizes;     // number of series in each draw group
    QList<bool> groupClusters; // whether each draw group's first series is a clustered kind
};

struct PlotLayout
{
    TRect plot;
    int plotHeight = 0;
    int xCaptionY = 0;
    int leftCaptionX = 0;
    int rightCaptionX = 0;
    int totalOffset = 0;
    int depthPerGroup = 0;
    int drawnDepth = 0;
    int zeroY = 0;
    int drawGroups = 0;
};
PlotLayout layoutPlot(const PlotLayoutInput &in);
// Fills the input's group sizes and cluster flags from the draw groups.
void describeDrawGroups(const BarLineData &data, const QList<int> &drawGroups, PlotLayoutInput &in);

// The X of every point (indexed 1..pointCount) for a draw group.
struct XPositions
{
    QVector<int> x; // pointCount + 1 entries, x[0] unused
    int group = 0;  // the group whose positions are current, 0 for none
    int slotWidth = 0;
};
// The group's 3D shift; recomputes the visible X unless the group's are current.
int computeX(XPositions &xs, const PlotLayout &layout, int group, bool is3D, int nVisiblePoint,
             int leftVisiblePoint, int pointCount);
// The visible point whose slot holds x, 0 when none.
int findPointAtX(const XPositions &xs, int x, int leftVisiblePoint, int rightVisiblePoint);

// The screen Y of every value.
void updatePositions(BarLineData &data, const QList<int> &stackGroups, const PlotLayout &layout,
                     const std::array<AxisScale, 2> &axes, const std::array<float, 2> &logBase, bool is3D);

// The Y of a value on an axis; values beyond the screen are held within a range a painter can take.
int valueToPixel(double value, const AxisScale &axis, const PlotLayout &layout);

} // namespace charts
