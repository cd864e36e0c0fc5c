#pragma once

#include "reports/charts/BarLineLayout.h"
#include "reports/charts/SCDraw.h"

#include <QColor>
#include <QPoint>
#include <QPolygon>

#include <functional>

class QPainter;

// Drawing, focus marks and hit tests of the bar and line chart's series. One routine per kind serves
// all three: it paints the series, inverts the outline of one item, or paints candidate shapes in black
// on a hit mask and asks after each whether the mouse's pixel has turned black.
namespace charts {

enum class SeriesMode
{
    Draw = 0,
    Focus = 1,
    HitTest = 2
};

// What a hit test found. Bars and slices store their rectangle; line and area points the 8-pixel box
// around them; high-low items and areas hit away from their points the draw group in left.
struct PlotHit
{
    int series = 0;
    int point = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Qt pen styles for the line style attribute (solid, dash, dot, dash-dot, dash-dot-dot, none).
Qt::PenStyle penStyleOf(int lineStyle);

// The shared primitives. The current pen draws outlines.
void drawRibbon(QPainter &p, int x1, int y1, int x2, int y2, int depth, const QColor &colorA,
                const QColor &colorB, bool frameOnly);
void drawMarker(QPainter &p, QPoint at, int kind, bool filled, int size);
void drawCylinder(QPainter &p, int l, int t, int r, int b, int depth, const QColor &color, bool topCap,
                  bool frameOnly, bool shade, bool is3D);

// The chart state the series routines read.
struct BarLineScene
{
    BarLineData *data = nullptr;
    SeriesGroups groups;
    PlotLayout layout;
    XPositions *xs = nullptr;
    std::function<QColor(int series)> seriesColor;
    bool is3D = true;
    int percent3D = 25;
    int nVisiblePoint = 1;
    int leftVisiblePoint = 1;
    QColor foreColor = Qt::black;
    QColor wallColor = QColor(240, 240, 240);
    bool hideWall = false;
    bool barShade = false;
    int scale = 1;
    int rightVisiblePoint() const { return leftVisiblePoint + nVisiblePoint - 1; }
};

class BarLineRenderer
{
public:
    explicit BarLineRenderer(BarLineScene &scene) : m_s(scene) {}

    // The shape pass of the series, back to front, then the zero line.
    void drawSeriesShapes(QPainter &p);
    // Paints candidates on the mask painter front to back; isHit reads the mouse's pixel of the mask.
    bool hitTest(QPainter &mask, QPoint at, const std::function<bool(QPoint)> &isHit, PlotHit &hit);
    // The item's outline with the painter's current (inverting) composition.
    void drawFocus(QPainter &p, const PlotHit &hit);

private:
    bool drawGroup(QPainter &p, int group, SeriesMode mode, QPoint at, PlotHit &hit);
    bool drawLineSeries(QPainter &p, int group, SeriesMode mode, QPoint at, PlotHit &hit);
    bool drawAreaSeries(QPainter &p, int group, SeriesMode mode, QPoint at, PlotHit &hit);
    bool drawBarSeries(QPainter &p, int group, SeriesMode mode, QPoint at, PlotHit &hit);
    bool drawHighLowSeries(QPainter &p, int group, SeriesMode mode, QPoint at, PlotHit &hit);
    bool drawClusteredBars(QPainter &p, int group, SeriesMode mode, QPoint at, PlotHit &hit);
    bool drawBarStack(QPainter &p, int first, int last, int point, int x, int width, int depth, int shift,
                      SeriesMode mode, PlotHit &hit);
    bool drawTaperedStack(QPainter &p, int first, int last, int point, int x, int width, int depth, int shift,
                          SeriesMode mode, PlotHit &hit);
    void drawHighLowItem(QPainter &p, int series, int point, int shift, SeriesMode mode, const QColor &color);
    QPolygon lineBox(int x, int y) const;

    float stackValue(int series, int point) const;
    bool tested() const { return m_isHit && (*m_isHit)(m_at); }

    BarLineScene &m_s;
    const std::function<bool(QPoint)> *m_isHit = nullptr;
    QPoint m_at;
};

} // namespace charts
