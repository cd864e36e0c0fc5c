#pragma once

#include "reports/charts/ChartMath.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

class QPainter;
class TSCHintWindow;
namespace charts {
class Reduction;
}

enum TLegendAlignment
{
    laLeft,
    laRight,
    laTop,
    laBottom
};
enum TAntiAlias
{
    aaNone,
    aaLo,
    aaHi
};

// The legend settings of a chart; every setter tells the owning chart through changed().
class TLegend : public QObject
{
    Q_OBJECT
public:
    explicit TLegend(QObject *parent = nullptr);

    TLegendAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TLegendAlignment value);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &value);
    bool Frame() const { return m_frame; }
    void SetFrame(bool value);
    bool Visible() const { return m_visible; }
    void SetVisible(bool value);
    // The largest share of the plot width a left or right legend may take, in percent (0..50).
    int MaxWidth() const { return m_maxWidth; }
    void SetMaxWidth(int value);

signals:
    void changed();

private:
    TLegendAlignment m_alignment = laRight;
    QColor m_color;
    bool m_frame = true;
    bool m_visible = true;
    int m_maxWidth = 50;
};

// One series: NValues rows of NPoint values, with the caches the plots fill.
struct TSeriesData
{
    int NValues = 1;
    QList<QList<float>> Values;
    QList<QList<int>> Pixels; // empty when the series keeps no screen positions
    QList<float> Percents;    // empty when the series keeps no percentages
    bool HasPercents = false;
    int Kind = 0;
    QString Caption;
    QColor Color = QColor(0, 0, 0);
    QList<int> Attrs;
};

struct TCaption
{
    int X = 0;
    int Y = 0;
    QString Text;
};

// What the mouse is over: a legend item, or a plot item (series and point); 0 means none. Some plots keep
// a draw-group number in Left instead of a rectangle.
struct THintInfo
{
    int ASeries = 0;
    int APoint = 0;
    int ALegend = 0;
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    bool sameItem(const THintInfo &other) const
    {
        return ASeries == other.ASeries && APoint == other.APoint && ALegend == other.ALegend;
    }
    bool isHit() const { return ASeries != 0 || APoint != 0 || ALegend != 0; }
};

// The base of the chart controls: the data (series x points of 32-bit values with captions and colours),
// legend and captions, redraw bookkeeping, the off-screen frame with its antialiasing, the hit mask, and
// the hover-hint and click protocol. A derived chart lays out, draws and hit-tests its plot through the
// protected hooks.
class TSCMain : public QWidget
{
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TSCMain *sender)>;
    using TClickOnChartEvent = std::function<void(TSCMain *sender, Qt::KeyboardModifiers shift, int aSeries,
                                                  int aPoint, int aLegend)>;
    using TGetHintEvent =
        std::function<void(TSCMain *sender, int aSeries, int aPoint, int aLegend, QString &hintText)>;

    static constexpr int MaxSeries = 1024;
    static constexpr int MaxPoints = 1024;

    explicit TSCMain(QWidget *parent = nullptr);
    ~TSCMain() override;

    // Counts. NSeries outside 1..1024 is ignored; in range it asks the derived chart to adjust its
    // series (SeriesCountChanged). NPoint outside 1..1024 is ignored.
    int NSeries() const { return int(m_series.size()); }
    void SetNSeries(int value);
    int NPoint() const { return m_nPoint; }
    void SetNPoint(int value);

    // Data; series and points count from 1, out-of-range calls do nothing and getters give 0 or "".
    void SetValue(int aSeries, int aPoint, float value);
    void SetValueAt(int aSeries, int aPoint, float value, int aIndex);
    float GetValue(int aSeries, int aPoint) const;
    float GetValueAt(int aSeries, int aPoint, int aIndex) const;
    void SetSeriesCaption(int aSeries, const QString &text);
    QString GetSeriesCaption(int aSeries) const;
    void SetPointCaption(int aPoint, const QString &text);
    QString GetPointCaption(int aPoint) const;
    void SetSeriesColor(int aSeries, const QColor &color);
    QColor GetSeriesColor(int aSeries) const;
    void SetSeriesKind(int aSeries, int kind);
    int GetSeriesKind(int aSeries) const;
    void SetSeriesAttr(int aSeries, int aIndex, int value);
    int GetSeriesAttr(int aSeries, int aIndex) const;
    void SetPixelY(int aSeries, int aPoint, int aIndex, int y);
    int GetPixelY(int aSeries, int aPoint, int aIndex) const;
    void SetPercent(int aSeries, int aPoint, float value);
    float GetPercent(int aSeries, int aPoint) const;

    // Appends a series and returns its number.
    int AddSeriesData(int nValues, int nAttrs, bool withPixels, bool withPercents);
    void DeleteSeries(int aSeries);
    virtual void ExchangeSeries(int a, int b);
    virtual void ScrollLeft(int n);
    virtual void ScrollRight(int n);
    // 0 everything, 1 values, 2 series captions, 3 point captions; nothing is redrawn.
    virtual void Clear(int what);
    void BeginUpdate();
    void EndUpdate();
    bool UpdatesEnabled() const { return m_updatesEnabled; }

    QString FormatValue(float value) const;
    static QString FormatPercent(float value, bool parenthesised = false);

    // Shared properties.
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int value);
    QString TopCaption() const { return m_topCaption.Text; }
    void SetTopCaption(const QString &text);
    QString BottomCaption() const { return m_bottomCaption.Text; }
    void SetBottomCaption(const QString &text);
    QColor ForeColor() const { return m_foreColor; }
    void SetForeColor(const QColor &color);
    QColor BackColor() const { return m_backColor; }
    void SetBackColor(const QColor &color);
    TLegend *Legend() const { return m_legend; }
    TAntiAlias AntiAlias() const { return m_antiAlias; }
    void SetAntiAlias(TAntiAlias value);
    bool Chart3D() const { return m_chart3D; }
    void SetChart3D(bool value);
    QString ValueFormat() const { return m_valueFormat; }
    void SetValueFormat(const QString &format);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool value);
    // The colour of texts (the canvas font's colour).
    QColor FontColor() const { return m_fontColor; }
    void SetFontColor(const QColor &color);
    // The control's font; a change recalculates.
    void SetChartFont(const QFont &font);

    TNotifyEvent OnChange;
    TNotifyEvent OnAfterDraw;
    TClickOnChartEvent OnClickOnChart;
    TGetHintEvent OnGetHint;

    // Renders the chart into any image: width or height 0 means the client size, a negative border
    // means BorderWidth.
    void DrawToBitmap(QImage &bitmap, TAntiAlias antiAlias, int width = 0, int height = 0, int border = -1);
    // The number of horizontal bands the shapes of a supersampled image are drawn in, each on a thread
    // of its own, when the chart allows it (DrawsShapesInBands); 0 chooses by the processor count. The
    // pixels are the same for any number.
    int DrawBands() const { return m_drawBands; }
    void SetDrawBands(int bands) { m_drawBands = std::max(0, bands); }
    // Finds the item at a client point (legend first, then the plot).
    bool HitTest(int x, int y, THintInfo &info);
    virtual void CancelHint();

    // Read-only views for tests and the derived charts.
    int RedrawLevel() const { return m_redrawLevel; }
    TRect LegendRect() const { return m_legendRect; }
    int LegendColumns() const { return m_legendColumns; }
    int LegendTextWidth() const { return m_legendTextWidth; }
    const TCaption &TopCaptionRecord() const { return m_topCaption; }
    const TCaption &BottomCaptionRecord() const { return m_bottomCaption; }
    const THintInfo &StoredHintInfo() const { return m_hintInfo; }
    // The hint window while it is shown, else null.
    TSCHintWindow *HintWindow() const;
    const QImage &OffscreenBitmap() const { return m_bitmap; }
    const QImage &HitMask() const { return m_hitMask; }

protected:
    // The derived chart's hooks.
    virtual void SeriesCountChanged(int newCount) = 0;
    virtual void PointCountChanged(int oldCount) = 0;
    virtual void GetLegendText(int aSeries, QString &text) = 0;
    // Places the plot in the rectangle left by captions and legend.
    virtual void Layout(QPainter &canvas, const TRect &rect) = 0;
    virtual void UpdatePositions() = 0;
    virtual void DrawChart(QPainter &canvas, bool textPass) = 0;
    // A rectangle that DrawChart's shape pass paints over with opaque colour before anything else is
    // seen there (a plot's wall): the background fill leaves it out, since it would not show.
    virtual QRect CoveredByChart() const { return {}; }
    // True when DrawChart's shape pass only reads the chart's state and can therefore run several times
    // at once on worker threads, each painter clipped to a band of the supersampled image.
    virtual bool DrawsShapesInBands() const { return false; }
    // Draws candidate shapes on the hit mask (canvas: black pen and brush) and asks IsMaskHit. The canvas
    // is clipped to the pixel column of p: a point moved up or down from p can be tested, others read
    // white.
    virtual bool HitTestChart(QPainter &canvas, QPoint p, THintInfo &info) = 0;
    virtual void GetHintText(const THintInfo &info, QString &text) = 0;
    // Marks the hovered item; the base calls it while painting the control (show is then true) and
    // erases a mark by repainting from the off-screen bitmap.
    virtual void DrawFocus(QPainter &canvas, const THintInfo &info, bool show) = 0;

    // Redraw request: 1 repaint, 2 reposition, 3 recalculate.
    void Changed(int level);
    // The drawing scale: 1, or 2 while the shapes of a supersampled image are drawn.
    int Scale() const { return m_scale; }
    // The text height of "Wg" on the canvas font, times the scale.
    int ScaledTextHeight(QPainter &canvas) const;

    void Recalculate(QPainter &canvas, const TRect &rect, int border);
    void LayoutFrame(QPainter &canvas, TRect &rect);
    void DrawFrame(QPainter &canvas, const TRect &rect, bool textPass, int border);
    // mode 0 draw, 1 focus outline, 2 hit test at p.
    bool DrawLegend(QPainter &canvas, int mode, bool textPass, THintInfo &info, QPoint p);
    void DrawLegendFocus(QPainter &canvas, const THintInfo &info);

    // The hit mask: white where nothing is drawn. PrepareHitMask clears it; the painter it opens (black
    // pen and brush, the control's font) stays valid until FreeHitMask or the next PrepareHitMask.
    QPainter &PrepareHitMask();
    bool IsMaskHit(int x, int y) const;
    void FreeHitMask();

    TSeriesData *seriesData(int aSeries);
    const TSeriesData *seriesData(int aSeries) const;
    TCaption &TopCaptionRef() { return m_topCaption; }
    TCaption &BottomCaptionRef() { return m_bottomCaption; }

    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

    void UpdateHint(QPoint p);
    void HideHintWindow();
    void ShowHintWindow(const QString &markup, QPoint globalPos);

private:
    void paintFrame(QPainter &widgetPainter);
    // The rows of each band the shapes of a supersampled image of that many rows are drawn in, and the
    // threads that draw them; 0 when the image is drawn by one painter.
    int shapeBandRows(int rows, int &threads) const;
    // The shape pass of the supersampled image in bands and its reduction into target, each band's rows
    // reduced as soon as the rows they read are drawn.
    void drawShapesInBands(QImage &large, const TRect &full, int border, TAntiAlias antiAlias, QImage &target,
                           int perBand, int threads);
    void setFocusMark(const THintInfo &info, bool show);
    int widestLegendText(QPainter &canvas);
    QImage &measureImage();

    QList<std::shared_ptr<TSeriesData>> m_series;
    QStringList m_pointCaptions;
    int m_nPoint = 0;
    TLegend *m_legend = nullptr;
    TRect m_legendRect;
    int m_legendColumns = 1;
    int m_legendTextWidth = 0;
    TCaption m_topCaption;
    TCaption m_bottomCaption;
    int m_redrawLevel = 3;
    bool m_updatesEnabled = true;
    TSCHintWindow *m_hintWindow = nullptr; // a child window, made on first use
    bool m_skipNextMouseMove = true;
    bool m_mouseDown = false;
    QSize m_lastClientSize;
    QImage m_bitmap;
    QImage m_measure;
    QImage m_supersampled;
    std::unique_ptr<charts::Reduction> m_reduction; // kept for the next frame of the same size
    int m_drawBands = 0;
    int m_bandLegendWidest = -1; // the widest legend text while bands are drawn, else -1
    THintInfo m_hintInfo;
    THintInfo m_focusInfo;
    bool m_focusShown = false;
    int m_scale = 1;
    QImage m_hitMask;
    std::unique_ptr<QPainter> m_hitPainter;

    int m_borderWidth = 15;
    QColor m_foreColor;
    QColor m_backColor;
    QColor m_fontColor;
    TAntiAlias m_antiAlias = aaHi;
    bool m_chart3D = true;
    QString m_valueFormat;
    bool m_showHint = false;
};
