/*
 * Turns a table of series and points into a drawn category chart and answers hit tests, hints and
 * focus marks over it. Layout derives the series groups, axis scales, plot rectangle and X
 * positions, and UpdatePositions then combines them with the series data to place the points.
 * Drawing, hit testing and focus work from these stored results, handed to the bar and line
 * renderer as a scene, so Layout has to run before them. The X positions are a cache holding one
 * draw group at a time, so code that needs a given group calls computeX first.
 */
#include "reports/charts/SCChart.h"

#include "reports/charts/SCDraw.h"
#include "reports/charts/SCFormat.h"
#include "reports/charts/SCHint.h"

#include <QPainter>

#include <cmath>

using namespace charts;

// The chart's series as the geometry reads and writes them.
class TSCChart::Data : public BarLineData
{
public:
    explicit Data(TSCChart &chart) : m_chart(chart) {}

    int seriesCount() const override { return m_chart.NSeries(); }
    int pointCount() const override { return m_chart.NPoint(); }
    // The mask drops the kind's top bit, so a stored 0x83 is seen by the geometry as kind 3.
    int kind(int s) const override { return m_chart.seriesData(s)->Kind & 0x7f; }
    int attr(int s, int i) const override
    {
        const TSeriesData *d = m_chart.seriesData(s);
        // Attributes are numbered from 1 while the list starts at 0; a number outside the list
        // reads as 0 instead of failing.
        return i >= 1 && i <= d->Attrs.size() ? d->Attrs[i - 1] : 0;
    }
    float value(int s, int p, int row) const override
    {
        const TSeriesData *d = m_chart.seriesData(s);
        // Rows and points both count from 1. The row is checked here, and QList::value covers the
        // point, giving 0 for one outside the row.
        return row >= 1 && row <= d->Values.size() ? d->Values[row - 1].value(p - 1) : 0.0f;
    }
    float percent(int s, int p) const override { return m_chart.seriesData(s)->Percents.value(p - 1); }
    void setPercent(int s, int p, float v) override
    {
        TSeriesData *d = m_chart.seriesData(s);
        // Unlike the reads, which fall back to 0, a write outside the list is dropped, so a series
        // created without percentages is left as it is.
        if (p >= 1 && p <= d->Percents.size())
            d->Percents[p - 1] = v;
    }
    int pixel(int s, int p, int row) const override
    {
        const TSeriesData *d = m_chart.seriesData(s);
        return row >= 1 && row <= d->Pixels.size() ? d->Pixels[row - 1].value(p - 1) : 0;
    }
    void setPixel(int s, int p, int row, int y) override
    {
        TSeriesData *d = m_chart.seriesData(s);
        // Both the row and the point are checked because operator[] needs a valid index, where
        // value() in the getter does not.
        if (row >= 1 && row <= d->Pixels.size() && p >= 1 && p <= d->Pixels[row - 1].size())
            d->Pixels[row - 1][p - 1] = y;
    }

private:
    TSCChart &m_chart;
};

// The adapter only stores the reference to the chart, so it can be made here before the rest of
// the chart's members are initialised.
TSCChart::TSCChart(QWidget *parent) : TSCMain(parent), m_data(std::make_unique<Data>(*this))
{
    m_wallColor = palette().color(QPalette::Button);
    m_xGridColor = palette().color(QPalette::Dark);
    m_yGridColor[0] = m_xGridColor;
    m_yGridColor[1] = m_xGridColor;
    for (auto &init : m_init) {
        // Each axis owns one record of fixed limits; an edit to it arrives as a signal and is
        // treated like any other change that affects the layout.
        init = new TYInitValue(this);
        connect(init, &TYInitValue::changed, this, [this] { Changed(3); });
    }
    // Six points match the initial value of m_nVisiblePoint, so a new chart shows its whole range.
    SetNPoint(6);
}

// Defined here, where Data is a complete type, because the unique_ptr has to be able to delete it.
TSCChart::~TSCChart() = default;

// ---- series

int TSCChart::CreateSeries(int kind, int yAxis, const QColor &color, const QString &caption)
{
    // Masked first, so that the row count, the percentages and the stored kind are all chosen from
    // the same value.
    kind &= 0x7f;
    const int s = AddSeriesData(valueRowsOfKind(kind), SeriesAttrCount, true, kindHasPercents(kind));
    SetSeriesKind(s, kind);
    // Starting values for attributes 1 to 6 in order; only the axis comes from the caller.
    // AddSeries and AddLineSeries overwrite some of them afterwards.
    const int attrs[SeriesAttrCount] = {yAxis, 0, 1, 3, 1, 0};
    for (int i = 0; i < SeriesAttrCount; ++i)
        SetSeriesAttr(s, i + 1, attrs[i]);
    SetSeriesColor(s, color);
    seriesData(s)->Caption = caption; // no redraw yet
    return s;
}

int TSCChart::AddSeries(int kind, int yAxis, const QColor &color, const QString &caption, int barStyle)
{
    const int s = CreateSeries(kind, yAxis, color, caption);
    SetSeriesAttr(s, AttrBarStyle, barStyle);
    // Announced once, after the last attribute is in place; CreateSeries itself does not call
    // Changed.
    Changed(3);
    return s;
}

int TSCChart::AddLineSeries(int yAxis, const QColor &color, const QString &caption, int markerKind,
                            int markerSize, int lineWidth, int lineStyle)
{
    // The series starts with CreateSeries' standard attributes, and the four line attributes then
    // replace them before the single Changed.
    const int s = CreateSeries(KindLine, yAxis, color, caption);
    SetSeriesAttr(s, AttrMarkerKind, markerKind);
    SetSeriesAttr(s, AttrMarkerSize, markerSize);
    SetSeriesAttr(s, AttrLineWidth, lineWidth);
    SetSeriesAttr(s, AttrLineStyle, lineStyle);
    Changed(3);
    return s;
}

// ---- properties

void TSCChart::SetXCaption(const QString &text)
{
    m_xCaption.Text = text;
    Changed(3);
}

void TSCChart::SetYLeftCaption(const QString &text)
{
    m_yLeftCaption.Text = text;
    Changed(3);
}

void TSCChart::SetYRightCaption(const QString &text)
{
    m_yRightCaption.Text = text;
    Changed(3);
}

void TSCChart::SetValueFormatLeft(const QString &format)
{
    m_valueFormat[0] = format;
    Changed(3);
}

void TSCChart::SetValueFormatRight(const QString &format)
{
    m_valueFormat[1] = format;
    Changed(3);
}

void TSCChart::SetXAxis(TAxisOptions value)
{
    m_xAxis = value;
    Changed(3);
}

void TSCChart::SetYLeftAxis(TAxisOptions value)
{
    m_yAxis[0] = value;
    Changed(3);
}

void TSCChart::SetYRightAxis(TAxisOptions value)
{
    m_yAxis[1] = value;
    Changed(3);
}

void TSCChart::SetOptions(TCOptions value)
{
    // Setting the same options again does not trigger a new layout.
    if (value == m_options)
        return;
    // Rotated and staggered labels exclude each other: the one newly added wins.
    const TCOptions both = coRotateXLabel | coStaggerXLabel;
    // Applies only when exactly one of the two was set before. With rotation on (1) and a new
    // value of 3, bit 1 is cleared and 2, staggering, remains. If neither was set before, both
    // stay set, and drawAxes then checks rotation first.
    if ((value & both) == both && (m_options & both) != 0 && (m_options & both) != both)
        value &= ~(m_options & both);
    m_options = value;
    Changed(3);
}

void TSCChart::SetWallColor(const QColor &color)
{
    m_wallColor = color;
    // Colours do not move anything, so they pass 1, where changes that can alter the layout pass
    // 3.
    Changed(1);
}

void TSCChart::SetXGridColor(const QColor &color)
{
    m_xGridColor = color;
    Changed(1);
}

void TSCChart::SetYLeftGridColor(const QColor &color)
{
    m_yGridColor[0] = color;
    Changed(1);
}

void TSCChart::SetYRightGridColor(const QColor &color)
{
    m_yGridColor[1] = color;
    Changed(1);
}

void TSCChart::SetPercent3D(int value)
{
    // Values outside 1 to 100 are ignored, not clamped, and the old depth stays.
    if (value < 1 || value > 100)
        return;
    m_percent3D = value;
    Changed(3);
}

void TSCChart::clampWindow()
{
    // Keeps the window inside the points: with 10 points and 4 visible, the leftmost start is 10 -
    // 4 + 1 = 7. The outer max keeps the start at 1 even when there are no points.
    m_leftVisiblePoint = std::max(1, std::min(m_leftVisiblePoint, NPoint() - m_nVisiblePoint + 1));
}

void TSCChart::SetNVisiblePoint(int value)
{
    if (value < 1 || value > NPoint() || value == m_nVisiblePoint)
        return;
    m_nVisiblePoint = value;
    // A wider window may now run past the last point, so its start is moved back before the change
    // is announced.
    clampWindow();
    Changed(3);
}

void TSCChart::SetLeftVisiblePoint(int value)
{
    // Only values below 1 are refused here; one that is too large is pulled back by clampWindow.
    if (value < 1 || value == m_leftVisiblePoint)
        return;
    m_leftVisiblePoint = value;
    clampWindow();
    // Scrolling the window moves the points but keeps the axes.
    m_xs.group = 0;
    // Recomputed at once, since this change passes 1 and not the 3 used for a new layout.
    // Resetting the group first marks the cached positions as stale.
    computeX(m_xs, m_layout, 1, Chart3D(), m_nVisiblePoint, m_leftVisiblePoint, NPoint());
    Changed(1);
}

void TSCChart::SetYLeftLogBase(float value)
{
    // The sign is dropped, so -10 means base 10. A base above 0 and up to 1 is refused, as it
    // gives no rising log scale, while 0 selects the linear scale.
    value = std::abs(value);
    if (value > 0 && value <= 1)
        return;
    m_logBase[0] = value;
    Changed(3);
}

void TSCChart::SetYRightLogBase(float value)
{
    value = std::abs(value);
    if (value > 0 && value <= 1)
        return;
    m_logBase[1] = value;
    Changed(3);
}

void TSCChart::PointCountChanged(int)
{
    // One entry more than the points, because x is indexed by the point number, which starts at 1.
    // Group 0 is no draw group, so the next computeX cannot take the zeros for a finished result.
    m_xs.x.fill(0, NPoint() + 1);
    m_xs.group = 0;
    // The window shrinks with the points but does not grow back: going from 6 points to 4 and back
    // to 6 leaves 4 visible.
    m_nVisiblePoint = std::min(m_nVisiblePoint, NPoint());
    clampWindow();
    Changed(3);
}

void TSCChart::GetLegendText(int aSeries, QString &text)
{
    text = GetSeriesCaption(aSeries);
}

QString TSCChart::FormatAxisValue(bool rightAxis, float value) const
{
    // The qualifier is needed because the member of the same name hides the free function.
    return charts::FormatAxisValue(m_valueFormat[rightAxis ? 1 : 0], value);
}

int TSCChart::PointX(int aPoint, int group)
{
    // Replaces the cached group with the requested one, which is why this is not const and why
    // other users call computeX again for their own group.
    computeX(m_xs, m_layout, group, Chart3D(), m_nVisiblePoint, m_leftVisiblePoint, NPoint());
    // A point outside the cache gives 0.
    return m_xs.x.value(aPoint);
}

int TSCChart::SlotWidth()
{
    computeX(m_xs, m_layout, 1, Chart3D(), m_nVisiblePoint, m_leftVisiblePoint, NPoint());
    return m_xs.slotWidth;
}

int TSCChart::FindPointAtX(int x)
{
    // The search uses the positions of group 1 and considers only the points in the visible
    // window.
    computeX(m_xs, m_layout, 1, Chart3D(), m_nVisiblePoint, m_leftVisiblePoint, NPoint());
    return findPointAtX(m_xs, x, m_leftVisiblePoint, RightVisiblePoint());
}

// ---- layout

void TSCChart::Layout(QPainter &canvas, const TRect &rect)
{
    const QFontMetrics fm = canvas.fontMetrics();
    const int th = textHeightWg(fm);
    const int h = th * Scale();
    // The halving happens in whole pixels before scaling: a text height of 15 at scale 2 gives h =
    // 30 but m = 14. drawAxes computes its own margin the same way, so the reserved space and the
    // drawn labels agree.
    const int m = (th / 2) * Scale();
    // Grouping comes first because the axis ranges, the draw groups and later UpdatePositions all
    // depend on it.
    m_groups = buildGroups(*m_data);
    std::array<YInit, 2> init;
    for (int a = 0; a < 2; ++a)
        init[a] = YInit{m_init[a]->Min(), m_init[a]->Max(), m_init[a]->Enabled()};
    const std::array<float, 2> logBase{m_logBase[0], m_logBase[1]};
    const auto data = axisDataRanges(*m_data, m_groups, Chart3D(), logBase, init);
    for (int a = 0; a < 2; ++a) {
        AxisScale &axis = m_axes[a];
        // Cleared before the used test, so that an axis which has lost its last series keeps no
        // old limits.
        axis = AxisScale{};
        axis.used = data[a].used;
        if (!axis.used)
            continue;
        // The scale functions fill in the rounded limits and return the step. On a log axis these
        // are exponents, not values.
        if (m_logBase[a] > 0)
            axis.step = LogScale(axis.min, axis.max, data[a].min, data[a].max, m_logBase[a]);
        else
            axis.step = NiceScale(axis.min, axis.max, data[a].min, data[a].max);
    }
    // Two axes in use are aligned on their zero lines, unless both are logarithmic.
    if (m_axes[0].used && m_axes[1].used && !(m_logBase[0] > 0 && m_logBase[1] > 0))
        AlignZero(m_axes[0].min, m_axes[0].max, m_axes[0].step, m_axes[1].min, m_axes[1].max, m_axes[1].step);
    // Taken last, because scaling and aligning may both still move the limits.
    for (AxisScale &axis : m_axes)
        axis.range = axis.max - axis.min;

    PlotLayoutInput in;
    in.rect = TRect{rect.Left, rect.Top, rect.Right, rect.Bottom};
    in.h = h;
    in.m = m;
    in.xCaption = !m_xCaption.Text.isEmpty();
    in.leftCaption = !m_yLeftCaption.Text.isEmpty();
    in.rightCaption = !m_yRightCaption.Text.isEmpty();
    in.xLabels = (m_xAxis & aoVisible) && (m_xAxis & aoLabel);
    // Labels are measured for all points, not just the visible ones, so the reserved space does
    // not change while the window scrolls.
    if (in.xLabels)
        for (int p = 1; p <= NPoint(); ++p)
            if (const QString caption = GetPointCaption(p); !caption.isEmpty()) // an empty one is 0 wide
                in.xLabelWidth = std::max(in.xLabelWidth, fm.horizontalAdvance(caption) * Scale());
    in.rotateXLabels = m_options & coRotateXLabel;
    in.staggerXLabels = m_options & coStaggerXLabel;
    int *labelWidth[2] = {&in.leftLabelWidth, &in.rightLabelWidth};
    for (int a = 0; a < 2; ++a) {
        if (!m_axes[a].used || !(m_yAxis[a] & aoVisible) || !(m_yAxis[a] & aoLabel))
            continue;
        int widest = 0;
        for (float v : axisTicks(m_axes[a])) {
            // Ticks on a log axis are exponents, so with base 10 a tick of 2 is measured as the
            // text for 100.
            const float shown = m_logBase[a] > 0 ? std::pow(m_logBase[a], v) : v;
            widest = std::max(widest, fm.horizontalAdvance(FormatAxisValue(a == 1, shown)));
        }
        *labelWidth[a] = widest * Scale();
    }
    in.axes = m_axes;
    in.is3D = Chart3D();
    in.percent3D = m_percent3D;
    in.nVisiblePoint = m_nVisiblePoint;
    // Adds what the layout needs to know about the draw groups, so it has to come before
    // layoutPlot.
    describeDrawGroups(*m_data, m_groups.draw, in);
    m_layout = layoutPlot(in);
    // Each caption gets only the coordinate that the layout decides; drawAxes centres it along the
    // other direction.
    m_xCaption.Y = m_layout.xCaptionY;
    m_yLeftCaption.X = m_layout.leftCaptionX;
    m_yRightCaption.X = m_layout.rightCaptionX;
    // The plot rectangle may have moved, so the cached X positions are dropped and computed again
    // for group 1.
    m_xs.group = 0;
    computeX(m_xs, m_layout, 1, Chart3D(), m_nVisiblePoint, m_leftVisiblePoint, NPoint());
}

void TSCChart::UpdatePositions()
{
    // Uses the groups, plot and axes from the last Layout, so it must follow it; run on older
    // ones, it would place the points for a plot that no longer applies.
    updatePositions(*m_data, m_groups.stack, m_layout, m_axes, {m_logBase[0], m_logBase[1]}, Chart3D());
}

BarLineScene TSCChart::scene()
{
    BarLineScene s;
    // The scene borrows the data adapter and the X cache and calls back into the chart for
    // colours, so it must not outlive the chart.
    s.data = m_data.get();
    s.groups = m_groups;
    s.layout = m_layout;
    s.xs = &m_xs;
    s.seriesColor = [this](int series) { return GetSeriesColor(series); };
    s.is3D = Chart3D();
    s.percent3D = m_percent3D;
    s.nVisiblePoint = m_nVisiblePoint;
    s.leftVisiblePoint = m_leftVisiblePoint;
    s.foreColor = ForeColor();
    s.wallColor = m_wallColor;
    s.hideWall = m_options & coHideWall;
    s.barShade = m_options & coBarShade;
    s.scale = Scale();
    return s;
}

// ---- drawing

void TSCChart::DrawChart(QPainter &canvas, bool textPass)
{
    // Without series the axes and the wall are left out too, which CoveredByChart has to mirror.
    if (NSeries() < 1)
        return;
    // The shape pass may run in several bands at once: each call keeps the X cache it walks through the
    // draw groups to itself.
    XPositions xs = m_xs;
    drawAxes(canvas, textPass, xs);
    if (!textPass) {
        BarLineScene s = scene();
        // Redirects the scene from the shared m_xs to this call's copy; with the shared one, bands
        // running at once would overwrite each other's group.
        s.xs = &xs;
        BarLineRenderer(s).drawSeriesShapes(canvas);
    }
}

QRect TSCChart::CoveredByChart() const
{
    // The inside of the (back) wall, which DrawAxes fills first with a solid brush; its outline is left
    // to the background fill.
    if (NSeries() < 1 || (m_options & coHideWall) || !m_wallColor.isValid() || m_wallColor.alpha() != 255)
        return {};
    const TRect &b = m_layout.plot;
    const int d = Chart3D() ? m_layout.totalOffset : 0;
    if (b.Right - b.Left < 2 || b.Bottom - b.Top < 2)
        return {};
    // Has to match the wall drawn in drawAxes. With a plot from 40 to 240 across and 20 to 120
    // down and an offset of 10, the 3D wall's outline runs from 50 to 250 and 10 to 110, so the
    // area starts at 51, 11 and is 199 by 99.
    return QRect(b.Left + d + 1, b.Top - d + 1, b.Right - b.Left - 1, b.Bottom - b.Top - 1);
}

void TSCChart::DrawAxes(QPainter &canvas, bool textPass)
{
    // Works on the shared cache, whereas DrawChart passes its own copy.
    drawAxes(canvas, textPass, m_xs);
}

void TSCChart::drawAxes(QPainter &canvas, bool textPass, XPositions &xPositions)
{
    const TRect &b = m_layout.plot;
    const int d = m_layout.totalOffset;
    const int th = textHeightWg(canvas.fontMetrics());
    const int tick = (th / 4) * Scale();
    const int m = (th / 2) * Scale();
    const QFontMetrics fm = canvas.fontMetrics();
    const bool is3D = Chart3D();
    // The cache may still hold another draw group's positions, and the grid, ticks and labels
    // belong to group 1.
    computeX(xPositions, m_layout, 1, is3D, m_nVisiblePoint, m_leftVisiblePoint, NPoint());
    const QVector<int> &xs = xPositions.x;
    auto pen = [&](const QColor &c) { canvas.setPen(QPen(c, 1)); };

    if (textPass) {
        canvas.setBrush(Qt::NoBrush);
        pen(FontColor());
        const int middle = b.Top + m_layout.plotHeight / 2;
        // The text runs upwards, so it starts half its width below the middle: with the middle at
        // 100, a caption 60 wide goes from 130 to 70.
        if (m_axes[0].used && !m_yLeftCaption.Text.isEmpty())
            TextOutAngle(canvas, m_yLeftCaption.X, middle + fm.horizontalAdvance(m_yLeftCaption.Text) / 2,
                         m_yLeftCaption.Text, 900);
        // The right axis stands at the back of the 3D box, so its caption is raised by the depth
        // offset as well.
        if (m_axes[1].used && !m_yRightCaption.Text.isEmpty())
            TextOutAngle(canvas, m_yRightCaption.X,
                         middle + fm.horizontalAdvance(m_yRightCaption.Text) / 2 - d, m_yRightCaption.Text,
                         900);
        if (!m_xCaption.Text.isEmpty())
            TextOutPlain(canvas, b.Left + (b.Right - b.Left) / 2 - fm.horizontalAdvance(m_xCaption.Text) / 2,
                         m_xCaption.Y, m_xCaption.Text);
    } else if (!(m_options & coHideWall)) {
        canvas.setBrush(m_wallColor);
        pen(ForeColor());
        if (is3D) {
            // The back wall is shifted right and up by d. The ribbons then join it to the front
            // along the left side, the floor and the zero line. All of this is painted before the
            // grid and the series, which would otherwise be covered.
            DrawBox(canvas, b.Left + d, b.Top - d, b.Right + d, b.Bottom - d, m_wallColor, false);
            drawRibbon(canvas, b.Left, b.Top, b.Left, b.Bottom, d, m_wallColor, m_wallColor, false);
            drawRibbon(canvas, b.Left, b.Bottom, b.Right, b.Bottom, d, m_wallColor, m_wallColor, false);
            drawRibbon(canvas, b.Left, m_layout.zeroY, b.Right, m_layout.zeroY, d, m_wallColor, m_wallColor,
                       true);
        } else {
            DrawBox(canvas, b.Left, b.Top, b.Right, b.Bottom, m_wallColor, false);
        }
    }
    canvas.setBrush(Qt::NoBrush);

    if (m_xAxis & aoVisible) {
        if (!textPass && (m_xAxis & aoLine)) {
            pen(ForeColor());
            DrawLine(canvas, b.Left, b.Bottom, b.Right, b.Bottom);
        }
        // The window is also capped at the last point, so no position or caption is asked for
        // beyond it.
        for (int p = m_leftVisiblePoint; p <= std::min(RightVisiblePoint(), NPoint()); ++p) {
            const int x = xs.value(p);
            if (!textPass) {
                if (m_xAxis & aoGrid) {
                    pen(m_xGridColor);
                    // The grid line lies on the back wall; in 3D a second, slanted piece carries
                    // it over the floor to the front edge.
                    DrawLine(canvas, x + d, b.Top - d, x + d, b.Bottom - d);
                    if (is3D)
                        DrawLine(canvas, x + d, b.Bottom - d, x, b.Bottom);
                }
                if (m_xAxis & aoTick) {
                    pen(ForeColor());
                    DrawLine(canvas, x, b.Bottom - tick, x, b.Bottom + tick);
                }
            } else if (m_xAxis & aoLabel) {
                const QString caption = GetPointCaption(p);
                if (caption.isEmpty())
                    continue; // nothing to draw, and a thousand points cost a millisecond to measure
                pen(FontColor());
                if (m_options & coRotateXLabel) {
                    // Upward text has to start its full width lower to end at the margin: with the
                    // bottom at 200 and m = 7, a caption 40 wide starts at 247 and ends at 207.
                    TextOutAngle(canvas, x - m, b.Bottom + m + fm.horizontalAdvance(caption), caption, 900);
                } else {
                    const QString markup = QStringLiteral("<center>") + caption;
                    TRect box{0, 0, 0, 0};
                    // A first call with false only measures the markup into box; the second, with
                    // true, draws it centred under the point.
                    DrawMarkup(canvas, markup, box, false);
                    const int w = box.width();
                    // Staggering goes by the point's own number, not its place in the window, so a
                    // label keeps its row while scrolling.
                    const int top = b.Bottom + m + ((m_options & coStaggerXLabel) && p % 2 == 0 ? th : 0);
                    // The right edge is built from the left one so that an odd width is not lost
                    // to rounding: x = 100 and w = 31 give 85 to 116.
                    TRect at{x - w / 2, top, x - w / 2 + w, top + box.height()};
                    DrawMarkup(canvas, markup, at, true);
                }
            }
        }
    }

    for (int a = 0; a < 2; ++a) {
        const AxisScale &axis = m_axes[a];
        if (!axis.used || !(m_yAxis[a] & aoVisible))
            continue;
        const bool right = a == 1;
        if (!textPass && (m_yAxis[a] & aoLine)) {
            pen(ForeColor());
            if (right)
                DrawLine(canvas, b.Right + d, b.Top - d, b.Right + d, b.Bottom - d);
            else
                DrawLine(canvas, b.Left, b.Top, b.Left, b.Bottom);
        }
        const QList<float> ticks = axisTicks(axis);
        for (int i = 0; i < ticks.size(); ++i) {
            const float v = ticks[i];
            // This is the height on the front plane; the back wall's grid and the right axis
            // subtract d from it.
            const int y = valueToPixel(v, axis, m_layout);
            if (!textPass) {
                // The first and last ticks get no grid line: of the ticks 0, 25, 50, 75 and 100,
                // only the middle three do.
                if ((m_yAxis[a] & aoGrid) && !(m_options & coHideWall) && i != 0 && i != ticks.size() - 1) {
                    pen(m_yGridColor[a]);
                    DrawLine(canvas, b.Right + d, y - d, b.Left + d, y - d);
                    if (is3D)
                        DrawLine(canvas, b.Left + d, y - d, b.Left, y);
                }
                if (m_yAxis[a] & aoTick) {
                    pen(ForeColor());
                    if (right)
                        DrawLine(canvas, b.Right - tick + d, y - d, b.Right + tick + d, y - d);
                    else
                        DrawLine(canvas, b.Left - tick, y, b.Left + tick, y);
                }
            } else if (m_yAxis[a] & aoLabel) {
                // The same conversion as in Layout, so that the text fits the width measured
                // there; with base 2, a tick of 3 is labelled 8.
                const QString text = FormatAxisValue(right, m_logBase[a] > 0 ? std::pow(m_logBase[a], v) : v);
                pen(FontColor());
                if (right)
                    TextOutPlain(canvas, b.Right + m + d, y - m - d, text);
                else
                    TextOutPlain(canvas, b.Left - m - fm.horizontalAdvance(text), y - m, text);
            }
        }
    }
}

// ---- hover

bool TSCChart::HitTestChart(QPainter &canvas, QPoint p, THintInfo &info)
{
    // Only the mouse's pixel of the mask is ever read, so nothing else needs painting.
    canvas.setClipRect(QRect(p, QSize(1, 1)));
    BarLineScene s = scene();
    PlotHit hit;
    // The renderer paints on the mask and asks through the callback whether the mouse's pixel was
    // hit.
    const bool found = BarLineRenderer(s).hitTest(
        canvas, p, [this](QPoint at) { return IsMaskHit(at.x(), at.y()); }, hit);
    // On a miss info is left untouched, so callers must go by the result and not by its fields.
    if (found) {
        info.ASeries = hit.series;
        info.APoint = hit.point;
        info.Left = hit.left;
        info.Top = hit.top;
        info.Right = hit.right;
        info.Bottom = hit.bottom;
    }
    return found;
}

void TSCChart::GetHintText(const THintInfo &info, QString &text)
{
    HintFormatters fmt;
    // The hint's values use the same format as the axis labels, with axis 1 being the right one.
    fmt.axis = [this](int axis, float v) { return FormatAxisValue(axis == 1, v); };
    fmt.percent = [](float v, bool paren) { return FormatPercent(v, paren); };
    text = chartHintText(m_hintOptions, *m_data, m_groups, info.ASeries, info.APoint,
                         GetSeriesCaption(info.ASeries), GetPointCaption(info.APoint), fmt);
}

void TSCChart::DrawFocus(QPainter &canvas, const THintInfo &info, bool)
{
    if (!(m_hintOptions & hoFocus))
        return;
    // Drawn before the point test, because a hit on the legend may have a series but no point.
    DrawLegendFocus(canvas, info);
    if (info.ASeries < 1 || info.APoint < 1)
        return;
    canvas.save();
    // Inverts what is already there, so drawing the same focus a second time removes it. That is
    // why the show flag is not needed.
    canvas.setCompositionMode(QPainter::RasterOp_NotDestination);
    BarLineScene s = scene();
    BarLineRenderer(s).drawFocus(
        canvas, PlotHit{info.ASeries, info.APoint, info.Left, info.Top, info.Right, info.Bottom});
    canvas.restore();
}
