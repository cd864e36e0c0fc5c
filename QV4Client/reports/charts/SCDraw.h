#pragma once

#include "reports/charts/ChartMath.h"
#include "reports/charts/SCMain.h"

#include <QColor>
#include <QImage>
#include <QString>

class QPainter;

// The drawing primitives the charts share and the two 2:1 reductions of a supersampled image.

// Box filter: each target pixel is the truncated mean of its 2x2 source block, per channel. The target
// keeps its size (at most half the source's).
void HalveBitmap(const QImage &source, QImage &target);

// Separable triangle filter from source to the target's size (made for 2:1).
void ResampleBitmap(const QImage &source, QImage &target);

// The current pen draws outlines; the brush is restored afterwards.
void DrawBox(QPainter &canvas, int x1, int y1, int x2, int y2, const QColor &color, bool frameOnly);
void DrawBox3D(QPainter &canvas, int x1, int y1, int x2, int y2, int depth, const QColor &color,
               const QColor &sideColor, bool top, bool side);
void DrawLine(QPainter &canvas, int x1, int y1, int x2, int y2);
// Text with its top-left corner at (x, y).
void TextOutPlain(QPainter &canvas, int x, int y, const QString &text);
// Text turned by angle tenths of a degree counter-clockwise (900 is upward), its origin at (x, y).
void TextOutAngle(QPainter &canvas, int x, int y, const QString &text, int angle);
QColor AdjustColor(const QColor &color, int delta);
QColor DarkenColor(const QColor &color);

namespace charts {

// The legend's place, as the frame layout computes it.
struct LegendGeometry
{
    TRect rect;
    int columns = 1;
    int textWidth = 0;
};

// Places a legend of nSeries items whose widest text is widestText in rect, taking its room from rect
// when visible; h is the scaled text height. With the legend hidden only the centring is done (from the
// columns and text width of previous).
void layoutLegend(TRect &rect, LegendGeometry &legend, TLegendAlignment alignment, int maxWidth, bool visible,
                  int nSeries, int h, int widestText);

// The rectangle of legend item i (1-based): symbol and text, itemWidth wide (in a left or right legend at
// most the legend's width) and h high.
TRect legendItemRect(const LegendGeometry &legend, TLegendAlignment alignment, int nSeries, int i, int h,
                     int itemWidth);

} // namespace charts
