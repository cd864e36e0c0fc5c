/*
 * Declares the category chart widget, its option flags and the state it keeps between layout and
 * drawing. Properties are plain members whose setters mostly end in Changed; the base class then
 * drives the protected overrides for layout, positions, drawing and hints. Layout fills the
 * groups, axes, plot layout and X positions at the end of the class, and the read-only accessors
 * return them as of the last run. Paired arrays hold the left axis at index 0 and the right one at
 * index 1.
 */
#pragma once

#include "reports/charts/BarLineDraw.h"
#include "reports/charts/BarLineLayout.h"
#include "reports/charts/ChartHints.h"
#include "reports/charts/SCMain.h"
#include "reports/charts/SCMisc.h"

// Bits to be combined. For both the X and Y axes aoVisible is the master switch: without it the
// other bits have no effect.
enum TAxisOption : unsigned
{
    aoVisible = 1,
    aoLabel = 2,
    aoLine = 4,
    aoTick = 8,
    aoGrid = 16
};
using TAxisOptions = unsigned;
enum TCOption : unsigned
{
    // Excludes coStaggerXLabel; SetOptions drops the older of the two when the other one is added.
    coRotateXLabel = 1,
    coStaggerXLabel = 2,
    coHideWall = 4,
    coBarShade = 8
};
using TCOptions = unsigned;

// The category chart: points along the X axis, series drawn as lines, step lines, areas, bars, clustered
// bars, high-low bars or candlesticks, stacked or 100% stacked, against a left and a right Y axis, flat
// or in 3D, with a window of visible points.
class TSCChart : public TSCMain
{
    Q_OBJECT
public:
    explicit TSCChart(QWidget *parent = nullptr);
    ~TSCChart() override;

    // Series. The kind's top bit is ignored.
    int CreateSeries(int kind, int yAxis, const QColor &color, const QString &caption);
    int AddSeries(int kind, int yAxis, const QColor &color, const QString &caption, int barStyle = 0);
    int AddLineSeries(int yAxis, const QColor &color, const QString &caption, int markerKind = 1,
                      int markerSize = 3, int lineWidth = 1, int lineStyle = 0);

    QString XCaption() const { return m_xCaption.Text; }
    void SetXCaption(const QString &text);
    QString YLeftCaption() const { return m_yLeftCaption.Text; }
    void SetYLeftCaption(const QString &text);
    QString YRightCaption() const { return m_yRightCaption.Text; }
    void SetYRightCaption(const QString &text);
    QString ValueFormatLeft() const { return m_valueFormat[0]; }
    void SetValueFormatLeft(const QString &format);
    QString ValueFormatRight() const { return m_valueFormat[1]; }
    void SetValueFormatRight(const QString &format);
    TAxisOptions XAxis() const { return m_xAxis; }
    void SetXAxis(TAxisOptions value);
    TAxisOptions YLeftAxis() const { return m_yAxis[0]; }
    void SetYLeftAxis(TAxisOptions value);
    TAxisOptions YRightAxis() const { return m_yAxis[1]; }
    void SetYRightAxis(TAxisOptions value);
    TCOptions Options() const { return m_options; }
    void SetOptions(TCOptions value);
    QColor WallColor() const { return m_wallColor; }
    void SetWallColor(const QColor &color);
    QColor XGridColor() const { return m_xGridColor; }
    void SetXGridColor(const QColor &color);
    QColor YLeftGridColor() const { return m_yGridColor[0]; }
    void SetYLeftGridColor(const QColor &color);
    QColor YRightGridColor() const { return m_yGridColor[1]; }
    void SetYRightGridColor(const QColor &color);
    int Percent3D() const { return m_percent3D; }
    void SetPercent3D(int value);
    // The record belongs to the chart and is edited in place; its changed signal triggers the new
    // layout.
    TYInitValue *YLeftInitValue() const { return m_init[0]; }
    TYInitValue *YRightInitValue() const { return m_init[1]; }
    int NVisiblePoint() const { return m_nVisiblePoint; }
    void SetNVisiblePoint(int value);
    int LeftVisiblePoint() const { return m_leftVisiblePoint; }
    void SetLeftVisiblePoint(int value);
    // The last point of the window, inclusive: starting at 3 with 4 visible it is 6.
    int RightVisiblePoint() const { return m_leftVisiblePoint + m_nVisiblePoint - 1; }
    float YLeftLogBase() const { return m_logBase[0]; }
    void SetYLeftLogBase(float value);
    float YRightLogBase() const { return m_logBase[1]; }
    void SetYRightLogBase(float value);
    THintOptions HintOptions() const { return m_hintOptions; }
    // Needs no redraw, since the options are read only when a hint or a focus is produced.
    void SetHintOptions(THintOptions value) { m_hintOptions = value; }

    // The computed state, read-only.
    const charts::PlotLayout &PlotLayout() const { return m_layout; }
    // Only 1 selects the right axis; any other number gives the left one.
    const charts::AxisScale &YAxisScale(int axis) const { return m_axes[axis == 1 ? 1 : 0]; }
    const charts::SeriesGroups &Groups() const { return m_groups; }
    const TCaption &XCaptionRecord() const { return m_xCaption; }
    const TCaption &YLeftCaptionRecord() const { return m_yLeftCaption; }
    const TCaption &YRightCaptionRecord() const { return m_yRightCaption; }
    // The X of a point for draw group g (1-based), and the slot width.
    int PointX(int aPoint, int group = 1);
    // Not const, like its neighbours, because it refreshes the X cache for group 1.
    int SlotWidth();
    int FindPointAtX(int x);
    QString FormatAxisValue(bool rightAxis, float value) const;

protected:
    // Nothing to adjust here: the series groups are rebuilt from scratch in every Layout.
    void SeriesCountChanged(int) override {}
    void PointCountChanged(int oldCount) override;
    void GetLegendText(int aSeries, QString &text) override;
    void Layout(QPainter &canvas, const TRect &rect) override;
    void UpdatePositions() override;
    void DrawChart(QPainter &canvas, bool textPass) override;
    QRect CoveredByChart() const override;
    // Possible because DrawChart works on its own copy of the X positions; further state changed
    // while drawing shapes would need the same care.
    bool DrawsShapesInBands() const override { return true; }
    bool HitTestChart(QPainter &canvas, QPoint p, THintInfo &info) override;
    void GetHintText(const THintInfo &info, QString &text) override;
    void DrawFocus(QPainter &canvas, const THintInfo &info, bool show) override;

    void DrawAxes(QPainter &canvas, bool textPass);

private:
    // Defined in the source file, so the constructor and destructor have to be there as well.
    class Data;
    charts::BarLineScene scene();
    void drawAxes(QPainter &canvas, bool textPass, charts::XPositions &xPositions);
    void clampWindow();

    std::unique_ptr<Data> m_data;
    TCaption m_xCaption;
    TCaption m_yLeftCaption;
    TCaption m_yRightCaption;
    // An empty caption takes no part in the layout; these formats shape the Y labels and so their
    // reserved width.
    QString m_valueFormat[2];
    TAxisOptions m_xAxis = aoVisible | aoLabel | aoLine | aoTick;
    TAxisOptions m_yAxis[2] = {aoVisible | aoLabel | aoLine | aoTick | aoGrid,
                               aoVisible | aoLabel | aoLine | aoTick | aoGrid};
    TCOptions m_options = 0;
    // The wall and grid colours start from the widget's palette, set in the constructor.
    QColor m_wallColor;
    QColor m_xGridColor;
    QColor m_yGridColor[2];
    int m_percent3D = 25;
    TYInitValue *m_init[2] = {nullptr, nullptr};
    // The window stays within 1 to NPoint(); clampWindow must follow each change to its size, its
    // start or the number of points.
    int m_nVisiblePoint = 6;
    int m_leftVisiblePoint = 1;
    // 0 is a linear axis; otherwise the base is above 1 and the axis limits and ticks are
    // exponents.
    float m_logBase[2] = {0, 0};
    THintOptions m_hintOptions = 0;

    // Derived state from here on: Layout overwrites it, so changes made elsewhere do not last.
    charts::SeriesGroups m_groups;
    std::array<charts::AxisScale, 2> m_axes;
    charts::PlotLayout m_layout;
    // Holds one draw group at a time; setting its group to 0 forces the next computeX to work it
    // out again.
    charts::XPositions m_xs;
};
