/*
 * Gives chart tests fixed fonts, a probe that opens a control's hit test and drawing, and a small
 * chart that records the calls its base class makes. In TestChart, Layout stores the plot
 * rectangle, and drawing and hit testing both derive their shapes from it, so a layout must come
 * before either.
 */
#pragma once

#include "reports/charts/SCDraw.h"
#include "reports/charts/SCMain.h"

#include <QFontDatabase>
#include <QLocale>
#include <QPainter>
#include <QTest>

#include <stdexcept>

// Fonts that every machine has (fonts-dejavu-core), loaded by file so measurements and images agree.
inline QFont chartTestFont(int pointSize = 10)
{
    // A static initializer loads the fonts once per process, on the first call. The font database
    // needs the application object, so that call must come after it is created.
    static const bool loaded = [] {
        const char *files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                               "DejaVuSans-BoldOblique.ttf", "DejaVuSerif.ttf"};
        bool ok = true;
        // The load stands to the left of && so that each file is tried even after one has failed;
        // the other way round, the first failure would skip the rest.
        for (const char *file : files)
            ok = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/") +
                                                   QLatin1String(file)) >= 0 &&
                 ok;
        return ok;
    }();
    if (!loaded)
        qFatal("the DejaVu fonts are missing (fonts-dejavu-core)");
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(pointSize);
    // Without smoothing, glyph edges are plain pixels, which keeps images steadier between
    // machines.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// A chart control with its hit test, hint text and off-screen drawing reachable from a test.
template <class Control> class ChartProbe : public Control
{
public:
    using Control::Control;
    // Goes the way of a real hint: the text is asked for only when the hit test succeeds, and
    // "(none)" marks a miss.
    QString hintAt(QPoint at)
    {
        THintInfo info;
        if (!this->HitTest(at.x(), at.y(), info))
            return QStringLiteral("(none)");
        QString text;
        this->GetHintText(info, text);
        return text;
    }
    THintInfo hit(QPoint at)
    {
        THintInfo info;
        this->HitTest(at.x(), at.y(), info);
        return info;
    }
    // Lays the chart out as the screen would.
    void layout()
    {
        QImage image;
        // Drawing performs the layout as a side effect; the image itself is thrown away.
        this->DrawToBitmap(image, aaNone);
    }
    QImage render(TAntiAlias aa = aaHi)
    {
        QImage image;
        this->DrawToBitmap(image, aa);
        return image;
    }
};

// A chart whose plot is one box per series side by side, hit-tested on the mask, with every hook
// recorded.
class TestChart : public TSCMain
{
public:
    explicit TestChart(QWidget *parent = nullptr) : TSCMain(parent)
    {
        setFont(chartTestFont());
        SetForeColor(Qt::black);
        SetBackColor(Qt::white);
        SetFontColor(Qt::black);
        Legend()->SetColor(Qt::white);
        // A single point is enough, as each series is one shape and HitTestChart reports point 1.
        SetNPoint(1);
    }

    int layouts = 0;
    int positionUpdates = 0;
    int focusDraws = 0;
    TRect plotRect;
    bool throwInDraw = false;
    bool diagonal = false; // draw a triangle per series instead of a box
    QColor textLineColor;  // when valid, a one-pixel line drawn in the text pass

    void SeriesCountChanged(int newCount) override
    {
        // Series are numbered from 1, so this deletes the last one until the count fits. Changed
        // is called once, after the whole adjustment.
        while (NSeries() > newCount)
            DeleteSeries(NSeries());
        while (NSeries() < newCount)
            AddSeriesData(1, 0, false, true);
        Changed(3);
    }
    void PointCountChanged(int) override { Changed(3); }
    void GetLegendText(int aSeries, QString &text) override { text = GetSeriesCaption(aSeries); }
    void Layout(QPainter &, const TRect &rect) override
    {
        ++layouts;
        plotRect = rect;
    }
    void UpdatePositions() override { ++positionUpdates; }
    TRect boxOf(int i) const
    {
        // The division rounds down: a width of 100 with three series gives boxes 33 wide, so box 2
        // runs from Left + 33 to Left + 66 and one pixel stays unused at the right. The max guards
        // against dividing by zero when there are no series.
        const int w = plotRect.width() / std::max(1, NSeries());
        return TRect{plotRect.Left + (i - 1) * w, plotRect.Top, plotRect.Left + i * w, plotRect.Bottom};
    }
    void drawShape(QPainter &canvas, int i, const QColor &color)
    {
        const TRect b = boxOf(i);
        if (diagonal) {
            const QBrush saved = canvas.brush();
            canvas.setBrush(color);
            // Covers only the lower right half of the box, so a point in the upper left lies
            // inside the box but misses the shape. This tells a mask hit from a mere rectangle
            // test.
            const QPoint tri[] = {{b.Left, b.Bottom}, {b.Right, b.Bottom}, {b.Right, b.Top}};
            canvas.drawPolygon(tri, 3);
            canvas.setBrush(saved);
        } else {
            DrawBox(canvas, b.Left, b.Top, b.Right, b.Bottom, color, false);
        }
    }
    void DrawChart(QPainter &canvas, bool textPass) override
    {
        // Thrown before anything is painted, in either pass, so a test can see how the caller
        // copes with a failed drawing.
        if (throwInDraw)
            throw std::runtime_error("drawing failed");
        if (textPass) {
            if (textLineColor.isValid()) {
                canvas.setPen(textLineColor);
                // Two pixels below the top and ending at Right - 1, the line stays inside the plot
                // rectangle.
                canvas.drawLine(plotRect.Left, plotRect.Top + 2, plotRect.Right - 1, plotRect.Top + 2);
            }
            return;
        }
        canvas.setPen(GetSeriesColorPen());
        for (int i = 1; i <= NSeries(); ++i)
            drawShape(canvas, i, GetSeriesColor(i));
    }
    QColor GetSeriesColorPen() const { return ForeColor(); }
    bool HitTestChart(QPainter &canvas, QPoint p, THintInfo &info) override
    {
        // Each shape is drawn in black and the mask is checked right after it, so the shape that
        // first covers the point names the series. On a miss, info is left as it was.
        for (int i = 1; i <= NSeries(); ++i) {
            drawShape(canvas, i, Qt::black);
            if (IsMaskHit(p.x(), p.y())) {
                info.ASeries = i;
                info.APoint = 1;
                return true;
            }
        }
        return false;
    }
    void GetHintText(const THintInfo &info, QString &text) override
    {
        text = QStringLiteral("<b>%1</b>").arg(GetSeriesCaption(info.ASeries));
    }
    void DrawFocus(QPainter &canvas, const THintInfo &info, bool) override
    {
        ++focusDraws;
        // Only the legend's focus is drawn; the counter is what shows that the hook was called for
        // a plot shape too.
        DrawLegendFocus(canvas, info);
    }

    using TSCMain::IsMaskHit;
    using TSCMain::PrepareHitMask;
    using TSCMain::Scale;
};

// Sets the test's locale so decimal points are ".".
inline void useCLocale()
{
    // Affects QLocale objects made by default construction from here on, so call it before
    // creating the chart under test.
    QLocale::setDefault(QLocale::c());
}

// Lets QCOMPARE print both rectangles on a mismatch. Qt Test frees the text with delete[], so it
// must come from qstrdup.
inline char *toString(const TRect &r)
{
    return qstrdup(
        QStringLiteral("TRect{%1, %2, %3, %4}").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom).toLatin1());
}
