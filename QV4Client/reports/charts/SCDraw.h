#pragma once

#include "reports/charts/ChartMath.h"
#include "reports/charts/SCMain.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <memory>
#include <utility>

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

// One of the two reductions prepared for a source and target size, run over any range of target rows:
// every row depends on the source alone, so the ranges of any split of the rows, run in any order on
// any threads, give the image HalveBitmap or ResampleBitmap gives. Both images are 32-bit RGB of the
// prepared sizes, and the target is already detached (run writes its rows in place).
class Reduction
{
public:
    Reduction(TAntiAlias filter, QSize source, QSize target);
    ~Reduction();
    Reduction(const Reduction &) = delete;
    Reduction &operator=(const Reduction &) = delete;

    TAntiAlias filter() const { return m_filter; }
    QSize sourceSize() const { return m_source; }
    QSize targetSize() const { return m_target; }
    // The number of target rows the reduction writes.
    int rows() const { return m_rows; }
    // The source rows [first, last) that target rows [from, to) read.
    std::pair<int, int> sourceRows(int from, int to) const;
    void run(const QImage &source, QImage &target, int from, int to) const;

private:
    struct Taps;
    TAntiAlias m_filter;
    QSize m_source;
    QSize m_target;
    int m_rows = 0;
    std::unique_ptr<Taps> m_taps;
};

// The clip of a painter that draws one band of a supersampled image on a worker: the band's rows and
// nothing else, unless drawing code narrows it within a NarrowedClip. Direct writes into the image keep
// to this rectangle; the painter's own drawing keeps to its clip anyway.
class BandClip
{
public:
    BandClip(const QPainter &painter, const QRect &band);
    ~BandClip();
    BandClip(const BandClip &) = delete;
    BandClip &operator=(const BandClip &) = delete;

    // The band when p is this thread's band painter and its clip is the band alone, else null.
    static const QRect *of(const QPainter &p);
};

// Saves the painter for a clip of the caller's own (set with Qt::IntersectClip, so that a band's clip
// stays in force) and restores it at the end of the scope.
class NarrowedClip
{
public:
    explicit NarrowedClip(QPainter &p);
    ~NarrowedClip();
    NarrowedClip(const NarrowedClip &) = delete;
    NarrowedClip &operator=(const NarrowedClip &) = delete;

private:
    QPainter &m_painter;
};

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
