/*
 * Paints the series of line, area, high-low and bar charts, marks the focused item, and finds the
 * item under a position by painting the same shapes in black on a mask. drawSeriesShapes, hitTest
 * and drawFocus pass a mode to drawGroup, which picks a series routine by the kind of the group's
 * first series. That routine calls computeX for its group before it reads the shared x positions,
 * and subtracts the returned shift from the pixel rows. In a hit test the routines call tested()
 * after painting a shape, so the order in which shapes are tried decides which one wins.
 */
#include "reports/charts/BarLineDraw.h"

#include "reports/charts/ChartMath.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace charts {

namespace {

// Small opaque axis-aligned rectangles go straight into the image when the painter draws on a 32-bit
// image without transform or opacity, unclipped or clipped to the band of a supersampled image it draws:
// a chart fills thousands of them per frame (outlines, markers, thin side faces), where the painter's
// work per call outweighs the pixels. The pixels are those fillRect gives. area is what may be written.
bool fillsDirectly(QPainter &p, QRect &area)
{
    QPaintDevice *device = p.device();
    // The cast to QImage below is valid only for an image device; a widget, printer or pixmap
    // leaves here.
    if (!device || device->devType() != QInternal::Image)
        return false;
    const auto *image = static_cast<QImage *>(device);
    const QImage::Format f = image->format();
    // These three formats store an opaque pixel as the same 32-bit value, alpha byte 0xff and then
    // red, green and blue, so fillRect can write one value for them without converting.
    if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
         f != QImage::Format_ARGB32_Premultiplied) ||
        p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver ||
        !p.deviceTransform().isIdentity())
        return false;
    if (!p.hasClipping()) {
        area = image->rect();
        return true;
    }
    // Raw writes know nothing of the painter's clip. A clip that BandClip reports as a rectangle
    // can be honoured by cutting the area to it; with any other clip the answer is false and the
    // painter does the fill.
    if (const QRect *band = BandClip::of(p)) {
        area = band->intersected(image->rect());
        return true;
    }
    return false;
}

void fillRect(QPainter &p, const QRect &r, const QColor &color)
{
    QRect allowed;
    if (color.isValid() && color.alpha() == 255 && r.width() > 0 && r.height() > 0 &&
        fillsDirectly(p, allowed)) {
        auto *image = static_cast<QImage *>(p.device());
        // The cut keeps the raw writes below inside the image, also for a rectangle that starts at
        // a negative coordinate. A rectangle wholly outside needs no work at all.
        const QRect area = r.intersected(allowed);
        if (area.isEmpty())
            return;
        // The limit counts the pixels left after the cut: 64 by 64 is 4096 and is still written
        // here, 65 by 64 is 4160 and goes to the painter. The product is taken in 64 bits so that
        // a huge rectangle cannot overflow it.
        if (qint64(area.width()) * area.height() > 4096) {
            // Large areas are the painter's own fast fill's work.
            p.fillRect(r, color);
            return;
        }
        const quint32 value = color.rgb() | 0xff000000u;
        uchar *bits = image->bits();
        const qsizetype stride = image->bytesPerLine();
        for (int y = area.top(); y <= area.bottom(); ++y) {
            quint32 *line = reinterpret_cast<quint32 *>(bits + y * stride) + area.left();
            int x = 0;
#if defined(__SSE2__)
            // Four pixels per store, unaligned because the run may start at any column. The plain
            // loop after it writes what is left, or the whole row without SSE2: for a width of 10
            // this loop writes columns 0 to 7 and the next one 8 and 9.
            const __m128i four = _mm_set1_epi32(int(value));
            for (; x + 4 <= area.width(); x += 4)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(line + x), four);
#endif
            for (; x < area.width(); ++x)
                line[x] = value;
        }
        return;
    }
    p.fillRect(r, color);
}

// Outline with a one-pixel pen of the colour (black on the hit mask).
void setPen(QPainter &p, const QColor &color, int width = 1, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(color);
    pen.setWidth(width);
    pen.setStyle(style);
    // A default QPen has square caps and bevel joins. Flat caps end a wide line at its end points,
    // and miter joins keep the corners of outlines sharp.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
}

void drawLine(QPainter &p, int x1, int y1, int x2, int y2)
{
    p.drawLine(x1, y1, x2, y2);
}

void outlineRect(QPainter &p, int l, int t, int r, int b)
{
    // A polyline neither fills nor closes itself, so the first corner comes again as the fifth
    // point and the brush set on the painter has no effect.
    const QPoint pts[] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
    p.drawPolyline(pts, 5);
}

// A bar's box: the front face and its outline, then the side face receding up and to the right. Charts
// draw thousands of bars per frame, so the axis-aligned parts are filled as rectangles, which the raster
// engine does far faster than general polygons; the pixels are those of the polygon and its one-pixel
// outline.
void barBox(QPainter &p, int l, int t, int r, int b, int depth, const QColor &color, const QColor &side)
{
    // The corners may come in either order, while the rectangles below need a width and height
    // that are not negative.
    const int x1 = std::min(l, r);
    const int x2 = std::max(l, r);
    const int y1 = std::min(t, b);
    const int y2 = std::max(t, b);
    // The quick way imitates a solid pen of at most one pixel without antialiasing. Any other pen
    // takes the polyline further down, and NoPen leaves the face without an outline.
    const QPen pen = p.pen();
    const bool outline =
        pen.style() == Qt::SolidLine && pen.widthF() <= 1 && !p.testRenderHint(QPainter::Antialiasing);
    if (outline) {
        const QColor c = pen.color();
        // The outline lies on columns x1 to x2 and rows y1 to y2 inclusive, so its strips are one
        // pixel longer than the fill: with x1 = 10 and x2 = 20 the fill covers columns 10 to 19
        // and the top edge 10 to 20. The strips must follow the fill, which would otherwise cover
        // the top and left ones. A box without height leaves just one line.
        fillRect(p, QRect(x1, y1, x2 - x1, y2 - y1), color);
        fillRect(p, QRect(x1, y1, x2 - x1 + 1, 1), c);
        fillRect(p, QRect(x1, y2, x2 - x1 + 1, 1), c);
        fillRect(p, QRect(x1, y1, 1, y2 - y1 + 1), c);
        fillRect(p, QRect(x2, y1, 1, y2 - y1 + 1), c);
    } else {
        fillRect(p, QRect(x1, y1, x2 - x1, y2 - y1), color);
        if (pen.style() != Qt::NoPen) {
            const QPoint pts[] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
            p.drawPolyline(pts, 5);
        }
    }
    if (depth <= 0)
        return;
    // A depth of 3 gives columns in the side colour at x2 + 1 and x2 + 2, raised by 1 and 2
    // pixels, and the outline's far edge at x2 + 3, raised by 3. The two slanted lines then close
    // the face at its top and bottom.
    if (outline && depth <= 4) {
        // Each column of the thin face is a vertical run moved one pixel up per pixel to the right.
        for (int k = 1; k < depth; ++k)
            fillRect(p, QRect(x2 + k, y1 - k, 1, y2 - y1), side);
        const QColor c = pen.color();
        fillRect(p, QRect(x2 + depth, y1 - depth, 1, y2 - y1 + 1), c);
        p.drawLine(x2, y1, x2 + depth, y1 - depth);
        p.drawLine(x2, y2, x2 + depth, y2 - depth);
        return;
    }
    // Deeper faces, and those with another pen, are painted as one polygon. The brush is put back
    // because callers keep their own brush set across several boxes.
    const QBrush saved = p.brush();
    p.setBrush(side);
    const QPoint face[] = {{r, b}, {r, t}, {r + depth, t - depth}, {r + depth, b - depth}};
    p.drawPolygon(face, 4);
    p.setBrush(saved);
}

} // namespace

Qt::PenStyle penStyleOf(int lineStyle)
{
    switch (lineStyle) {
    case 1:
        return Qt::DashLine;
    case 2:
        return Qt::DotLine;
    case 3:
        return Qt::DashDotLine;
    case 4:
        return Qt::DashDotDotLine;
    case 5:
        return Qt::NoPen;
    // 0 and values outside the list draw solid, so an unset or unknown style still shows a line.
    default:
        return Qt::SolidLine;
    }
}

// Paints the strip that the segment from (x1, y1) to (x2, y2) sweeps when it is moved depth pixels
// right and up. The current pen outlines it; with frameOnly nothing is filled.
void drawRibbon(QPainter &p, int x1, int y1, int x2, int y2, int depth, const QColor &colorA,
                const QColor &colorB, bool frameOnly)
{
    // The fifth point closes the polyline of the frame. drawPolygon closes itself and takes the
    // first four.
    const QPoint pts[] = {{x1, y1}, {x1 + depth, y1 - depth}, {x2 + depth, y2 - depth}, {x2, y2}, {x1, y1}};
    if (frameOnly) {
        p.drawPolyline(pts, 5);
        return;
    }
    // From (0, 50) to (10, 30) the segment rises 20 over 10 pixels and takes colorB; ending at
    // (30, 30) it rises 20 over 30 and takes colorA, as a falling or level one does. A vertical
    // rise therefore takes colorB.
    const QBrush saved = p.brush();
    // A segment rising more steeply than 45 degrees shows its underside colour.
    p.setBrush(x2 - x1 >= y1 - y2 || y1 <= y2 ? colorA : colorB);
    p.drawPolygon(pts, 4);
    p.setBrush(saved);
}

// Paints a marker that reaches size pixels from its centre to each side: 1 is a square, 2 a
// diamond, 3 a triangle pointing up, 4 one pointing down, 5 a circle. Other kinds paint nothing.
// The pen and brush are those the caller set; an unfilled marker uses the pen alone.
void drawMarker(QPainter &p, QPoint at, int kind, bool filled, int size)
{
    const int x = at.x();
    const int y = at.y();
    const int s = size;
    QPolygon poly;
    switch (kind) {
    case 1:
        if (filled && p.pen().style() == Qt::SolidLine && p.pen().widthF() <= 1 &&
            p.brush().style() == Qt::SolidPattern && !p.testRenderHint(QPainter::Antialiasing)) {
            // A line of a thousand points has a thousand markers: squares are filled as rectangles.
            const QColor c = p.pen().color();
            const QColor fill = p.brush().color();
            // For size 3 at (10, 10) the fill covers 7 to 12 both ways and the four strips run
            // from 7 to 13, the pixels a one-pixel outline of the square touches.
            fillRect(p, QRect(x - s, y - s, 2 * s, 2 * s), fill);
            fillRect(p, QRect(x - s, y - s, 2 * s + 1, 1), c);
            fillRect(p, QRect(x - s, y + s, 2 * s + 1, 1), c);
            fillRect(p, QRect(x - s, y - s, 1, 2 * s + 1), c);
            fillRect(p, QRect(x + s, y - s, 1, 2 * s + 1), c);
            return;
        }
        poly << QPoint(x - s, y - s) << QPoint(x + s, y - s) << QPoint(x + s, y + s) << QPoint(x - s, y + s);
        break;
    case 2:
        poly << QPoint(x, y - s) << QPoint(x + s, y) << QPoint(x, y + s) << QPoint(x - s, y);
        break;
    case 3:
        poly << QPoint(x, y - s) << QPoint(x + s, y + s) << QPoint(x - s, y + s);
        break;
    case 4:
        poly << QPoint(x - s, y - s) << QPoint(x + s, y - s) << QPoint(x, y + s);
        break;
    case 5: {
        // drawEllipse fills with whatever brush is set, so a hollow circle has to take the brush
        // away for the call and put it back.
        const QBrush saved = p.brush();
        if (!filled)
            p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRect(QPoint(x - s, y - s), QPoint(x + s, y + s)));
        p.setBrush(saved);
        return;
    }
    default:
        return;
    }
    if (filled) {
        p.drawPolygon(poly);
    } else {
        // Repeating the first corner closes the hollow shape, which a polyline leaves open.
        poly << poly.first();
        p.drawPolyline(poly);
    }
}

void drawCylinder(QPainter &p, int l, int t, int r, int b, int depth, const QColor &color, bool topCap,
                  bool frameOnly, bool shade, bool is3D)
{
    const QBrush savedBrush = p.brush();
    const QPen savedPen = p.pen();
    p.setBrush(color);
    // Half the depth, by which the cylinder is moved right and its straight sides are moved up, so
    // that it stands in the middle of the space a box of the same depth would take. Flat charts
    // get 0, and the same lines below then draw a plain rectangle.
    const int e = is3D ? depth / 2 : 0;
    const int x1 = l + e;
    const int x2 = r + e;
    // A cylinder without height has no body. drawBarStack relies on this: it passes the same row
    // for top and bottom to get just the cap.
    if (!frameOnly && b != t) {
        // The rectangle runs from the middle of the top ellipse to the middle of the bottom one.
        // Adding the bottom ellipse rounds the lower edge, and taking off the top one leaves its
        // place free for the slice above or the cap.
        QPainterPath body;
        body.addRect(QRectF(x1, t - e, x2 - x1, b - t));
        if (is3D) {
            QPainterPath bottom;
            bottom.addEllipse(QRectF(x1, b - depth, x2 - x1, depth));
            QPainterPath top;
            top.addEllipse(QRectF(x1, t - depth, x2 - x1, depth));
            body = body.united(bottom).subtracted(top);
        }
        {
            // The clip sits in a block of its own because the arcs and edges drawn afterwards lie
            // on the body's border, where it would cut them.
            const NarrowedClip narrowed(p);
            p.setClipPath(body, Qt::IntersectClip);
            if (!shade) {
                setPen(p, color);
                p.fillRect(QRect(QPoint(x1, t - e), QPoint(x2, b)), color);
            } else {
                // Lit from the left: the light side is the colour raised by 48, darkening by up to 96.
                const QColor base = AdjustColor(color, 48);
                // One vertical line per column. With w = 40 column 0 keeps the base, column 20 is
                // adjusted by -48 and column 40 by -96. A width of 0 is a single column and must
                // skip the division.
                const int w = x2 - x1;
                for (int i = 0; i <= w; ++i) {
                    setPen(p, AdjustColor(base, -roundHalfEven(w > 0 ? double(i) / w * 96 : 0)));
                    drawLine(p, x1 + i, t - e, x1 + i, b);
                }
            }
        }
        // Both ways of filling may have changed the pen to a fill colour, and the outline below
        // needs the caller's.
        p.setPen(savedPen);
    }
    if (is3D && topCap && !frameOnly)
        p.drawEllipse(QRect(QPoint(x1, t - depth), QPoint(x2, t)));
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock, so a start
    // of 180 and a span of 180 sweep the lower half, the one facing the viewer.
    if (is3D) {
        // The front halves of the top and bottom ellipses.
        p.drawArc(QRect(QPoint(x1, t - depth - 1), QPoint(x2, t - 1)), 180 * 16, 180 * 16);
        p.drawArc(QRect(QPoint(x1, b - depth - 1), QPoint(x2, b - 1)), 180 * 16, 180 * 16);
    } else {
        drawLine(p, x1, t, x2, t);
        drawLine(p, x1, b, x2, b);
    }
    // The sides join the widest points of the two ellipses, which lie e above the rows t and b.
    drawLine(p, x1, t - e, x1, b - e);
    drawLine(p, x2, t - e, x2, b - e);
    p.setBrush(savedBrush);
}

// ---- dispatch

void BarLineRenderer::drawSeriesShapes(QPainter &p)
{
    if (!m_s.data || m_s.data->seriesCount() < 1)
        return;
    // The series routines need a hit to refer to, but in Draw mode they do not write to it.
    PlotHit none;
    // From the last group to the first, so that group 1 ends on top; hitTest asks in the opposite
    // order to match. The pen and brush are set again for each group because the routines leave
    // them changed.
    for (int g = int(m_s.groups.draw.size()); g >= 1; --g) {
        p.setBrush(Qt::SolidPattern);
        setPen(p, m_s.foreColor);
        drawGroup(p, g, SeriesMode::Draw, {}, none);
    }
    // The zero line comes after the shapes so that they do not cover it. In 3D it goes on along
    // the floor, moved by the same amount right and up.
    if (!m_s.hideWall) {
        setPen(p, m_s.foreColor);
        const PlotLayout &l = m_s.layout;
        drawLine(p, l.plot.Left, l.zeroY, l.plot.Right, l.zeroY);
        if (m_s.is3D)
            drawLine(p, l.plot.Right, l.zeroY, l.plot.Right + l.totalOffset, l.zeroY - l.totalOffset);
    }
}

// Finds the item at a position: true with hit filled, or false when no group reports one. The
// painter must belong to the mask that isHit examines.
bool BarLineRenderer::hitTest(QPainter &mask, QPoint at, const std::function<bool(QPoint)> &isHit,
                              PlotHit &hit)
{
    if (!m_s.data || m_s.data->seriesCount() < 1)
        return false;
    // Just the address of the caller's predicate is stored, so it is valid for the length of this
    // call and is dropped before the return.
    m_isHit = &isHit;
    m_at = at;
    bool found = false;
    // Ends at the first group that reports a hit, which is the one drawSeriesShapes paints on top
    // of the groups after it.
    for (int g = 1; g <= m_s.groups.draw.size() && !found; ++g) {
        setPen(mask, Qt::black);
        mask.setBrush(Qt::black);
        found = drawGroup(mask, g, SeriesMode::HitTest, at, hit);
    }
    m_isHit = nullptr;
    return found;
}

void BarLineRenderer::drawFocus(QPainter &p, const PlotHit &hit)
{
    // A hit on the body of a line or an area has point 0 and so gets no focus mark. The series is
    // compared with the data because a stored hit may be older than the data now shown.
    if (!m_s.data || hit.series < 1 || hit.point < 1 || hit.series > m_s.data->seriesCount())
        return;
    const int g = findGroup(m_s.groups.draw, hit.series);
    if (g < 1)
        return;
    p.setBrush(Qt::NoBrush);
    setPen(p, m_s.foreColor);
    // drawGroup takes the hit by a reference it may write to, while the caller's is const.
    PlotHit copy = hit;
    drawGroup(p, g, SeriesMode::Focus, {}, copy);
}

// Hands a group to the routine for its kind. The result is true only for a hit test that found
// something; drawing and focus return false, as does an unknown kind.
bool BarLineRenderer::drawGroup(QPainter &p, int group, SeriesMode mode, QPoint at, PlotHit &hit)
{
    // Groups are numbered from 1 but stored from 0. The entry is the number of the group's first
    // series, whose kind stands for the whole group.
    const int first = m_s.groups.draw.value(group - 1);
    switch (m_s.data->kind(first)) {
    case KindLine:
    case KindStepLine:
        return drawLineSeries(p, group, mode, at, hit);
    case KindArea:
    case KindStackedArea:
    case KindPercentArea:
        return drawAreaSeries(p, group, mode, at, hit);
    case KindBar:
    case KindStackedBar:
    case KindPercentBar:
        return drawBarSeries(p, group, mode, at, hit);
    case KindHighLow:
    case KindHighLowClose:
    case KindOpenHighLowClose:
    case KindCandlestick:
        return drawHighLowSeries(p, group, mode, at, hit);
    case KindClusteredBar:
    case KindStackedClusteredBar:
    case KindPercentClusteredBar:
        return drawClusteredBars(p, group, mode, at, hit);
    default:
        return false;
    }
}

QPolygon BarLineRenderer::lineBox(int x, int y) const
{
    return QPolygon(QRect(QPoint(x - 4, y - 4), QPoint(x + 4, y + 4)));
}

// The number whose sign tells drawBarStack whether a bar rises or hangs: the percentage for
// percent kinds, the value in row 1 for the others.
float BarLineRenderer::stackValue(int series, int point) const
{
    return kindHasPercents(m_s.data->kind(series)) ? m_s.data->percent(series, point)
                                                   : m_s.data->value(series, point, 1);
}

// ---- lines

bool BarLineRenderer::drawLineSeries(QPainter &p, int group, SeriesMode mode, QPoint at, PlotHit &hit)
{
    BarLineData &d = *m_s.data;
    const int s = m_s.groups.draw.value(group - 1);
    const int kind = d.kind(s);
    const int markerKind = d.attr(s, AttrMarkerKind);
    const int markerSize = d.attr(s, AttrMarkerSize) * m_s.scale;
    const int shift = computeX(*m_s.xs, m_s.layout, group, m_s.is3D, m_s.nVisiblePoint, m_s.leftVisiblePoint,
                               d.pointCount());
    const QVector<int> &xs = m_s.xs->x;
    const int lo = m_s.leftVisiblePoint;
    // The window of visible points may reach past the end of the data, so the end is cut to the
    // point count; with no visible point hi lies below lo and the loops do nothing.
    const int hi = std::min(m_s.rightVisiblePoint(), d.pointCount());
    const bool flat = !m_s.is3D;
    // Step lines and 3D ribbons have no markers. Their points are hit and focused through a box of
    // 4 pixels to each side instead.
    const bool markers = flat && kind == KindLine && markerKind >= 1 && markerKind <= 5;
    const int depth = m_s.layout.drawnDepth;
    auto y = [&](int pt) { return d.pixel(s, pt, 1) - shift; };
    auto gap = [&](int pt) { return isLineGap(d.value(s, pt, 1)); };
    const bool black = mode == SeriesMode::HitTest;
    const QColor color = black ? QColor(Qt::black) : m_s.seriesColor(s);
    const QColor dark = black ? color : DarkenColor(color);

    // The whole line: runs between gaps as polylines when flat, ribbons in 3D.
    auto stroke = [&]() {
        QPolygon run;
        // A single point between two gaps makes no line, so it shows by its marker alone.
        auto flush = [&]() {
            if (run.size() > 1)
                p.drawPolyline(run);
            run.clear();
        };
        int px = 0;
        int py = 0;
        bool have = false;
        for (int pt = lo; pt <= hi; ++pt) {
            // A gap ends the run, and the next point with a value starts a new one without a link
            // back: 5, gap, 7, 8 gives a lone point and then a line from 7 to 8.
            if (gap(pt)) {
                have = false;
                if (flat)
                    flush();
                continue;
            }
            const int nx = xs[pt];
            const int ny = y(pt);
            if (!have) {
                have = true;
                if (flat)
                    run << QPoint(nx, ny);
            } else if (flat) {
                // A step goes level to the new x first and then up or down: from (10, 50) to (30,
                // 20) the corner (30, 50) is put in between. The ribbons below split the step the
                // same way.
                if (kind == KindStepLine)
                    run << QPoint(nx, py);
                run << QPoint(nx, ny);
            } else if (kind == KindStepLine) {
                drawRibbon(p, px, py, nx, py, depth, color, dark, false);
                drawRibbon(p, nx, py, nx, ny, depth, color, dark, false);
            } else {
                drawRibbon(p, px, py, nx, ny, depth, color, dark, false);
            }
            px = nx;
            py = ny;
        }
        if (flat)
            flush();
    };

    switch (mode) {
    case SeriesMode::Draw:
        if (flat) {
            setPen(p, color, d.attr(s, AttrLineWidth), penStyleOf(d.attr(s, AttrLineStyle)));
            // In opaque mode the spaces of a dashed or dotted pen are painted too, here in the
            // wall colour. The mode has to be switched back before the markers are drawn.
            p.setBackgroundMode(Qt::OpaqueMode);
            p.setBackground(m_s.wallColor);
            stroke();
            p.setBackgroundMode(Qt::TransparentMode);
            // Markers are filled with the series colour and outlined in the foreground colour, so
            // the wide or dashed line pen must be replaced first. They follow the line in order to
            // lie on it.
            setPen(p, m_s.foreColor);
            p.setBrush(color);
            if (markers) {
                // A band of a supersampled image skips the markers that lie wholly outside it.
                const QRect *band = BandClip::of(p);
                // Two pixels beyond the marker's size leave room for its outline, so a marker that
                // merely touches the band is still drawn.
                const int reach = markerSize + 2;
                for (int pt = lo; pt <= hi; ++pt) {
                    if (gap(pt))
                        continue;
                    const QPoint at(xs[pt], y(pt));
                    if (band && (at.y() + reach < band->top() || at.y() - reach > band->bottom()))
                        continue;
                    drawMarker(p, at, markerKind, true, markerSize);
                }
            }
        } else {
            // The ribbons get their colours as arguments and are outlined with the foreground pen
            // drawSeriesShapes has set.
            stroke();
        }
        return false;
    case SeriesMode::HitTest: {
        // Just the point found for this x is tried. Without one the line itself is not tried
        // either, so positions that findPointAtX rejects miss the series.
        const int q = findPointAtX(*m_s.xs, at.x(), lo, hi);
        if (q < 1)
            return false;
        if (!gap(q)) {
            const int qx = xs[q];
            const int qy = y(q);
            // The point goes before the line: painted the other way round, the line running
            // through a marker would answer first and the point would be lost.
            if (markers) {
                drawMarker(p, QPoint(qx, qy), markerKind, true, markerSize);
                if (tested()) {
                    hit = {s, q, qx - markerSize, qy - markerSize, qx + markerSize, qy + markerSize};
                    return true;
                }
            } else if (at.x() >= qx - 4 && at.x() < qx + 4 && at.y() >= qy - 4 && at.y() < qy + 4) {
                // The box is half open: a point at x = 100 takes positions 96 to 103. It is kept
                // in the hit, and the focus mark outlines it later.
                hit = {s, q, qx - 4, qy - 4, qx + 4, qy + 4};
                return true;
            }
        }
        // The pen is solid and at least one pixel wide whatever the line's style, so the spaces of
        // a dashed line and a line drawn with style 5, which shows no pen, can be hit as well.
        setPen(p, color, std::max(d.attr(s, AttrLineWidth), 1));
        stroke();
        if (tested()) {
            // Point 0 says that the line was hit between its points; there is no box to keep.
            hit = {s, 0, 0, 0, 0, 0};
            return true;
        }
        return false;
    }
    case SeriesMode::Focus:
        if (hit.point < 1)
            return false;
        // With markers the focus is a hollow marker computed from the present positions; without
        // them it is the box kept in the hit.
        if (markers && hit.point <= d.pointCount())
            drawMarker(p, QPoint(xs[hit.point], y(hit.point)), markerKind, false, markerSize);
        else
            outlineRect(p, hit.left, hit.top, hit.right, hit.bottom);
        return false;
    }
    return false;
}

// ---- areas

bool BarLineRenderer::drawAreaSeries(QPainter &p, int group, SeriesMode mode, QPoint at, PlotHit &hit)
{
    BarLineData &d = *m_s.data;
    const std::pair<int, int> firstLast = groupRange(m_s.groups.draw, group, d.seriesCount());
    const int first = firstLast.first, last = firstLast.second;
    const int kind = d.kind(first);
    const int shift = computeX(*m_s.xs, m_s.layout, group, m_s.is3D, m_s.nVisiblePoint, m_s.leftVisiblePoint,
                               d.pointCount());
    const QVector<int> &xs = m_s.xs->x;
    const int lo = m_s.leftVisiblePoint;
    const int hi = std::min(m_s.rightVisiblePoint(), d.pointCount());
    const int n = hi - lo + 1;
    // Without a visible point the edges below would read xs at lo and hi for nothing, so the
    // routine ends before any of them is built.
    if (n < 1)
        return false;
    const int z = m_s.layout.zeroY - shift;
    const int depth = m_s.layout.drawnDepth;
    const bool black = mode == SeriesMode::HitTest;
    auto colorOf = [&](int s) { return black ? QColor(Qt::black) : m_s.seriesColor(s); };
    auto y = [&](int s, int pt) { return d.pixel(s, pt, 1) - shift; };

    // The box kept in the hit is enough for the focus, so nothing of the area is painted.
    if (mode == SeriesMode::Focus) {
        if (hit.point >= 1)
            outlineRect(p, hit.left, hit.top, hit.right, hit.bottom);
        return false;
    }
    // Points go before areas, which would cover them. Where the points of two series coincide the
    // earlier series wins. With no point near enough the test goes on to the painted shapes below.
    if (mode == SeriesMode::HitTest) {
        const int q = findPointAtX(*m_s.xs, at.x(), lo, hi);
        if (q >= 1)
            for (int s = first; s <= last; ++s) {
                const int qy = y(s, q);
                if (at.x() >= xs[q] - 4 && at.x() < xs[q] + 4 && at.y() >= qy - 4 && at.y() < qy + 4) {
                    hit = {s, q, xs[q] - 4, qy - 4, xs[q] + 4, qy + 4};
                    return true;
                }
            }
    }

    // The front face follows the series' pixels from left to right and returns along the zero
    // line, so it takes in the space of the series stacked below it too.
    auto front = [&](int s) {
        QPolygon poly;
        for (int pt = lo; pt <= hi; ++pt)
            poly << QPoint(xs[pt], y(s, pt));
        poly << QPoint(xs[hi], z) << QPoint(xs[lo], z);
        return poly;
    };
    auto topRibbons = [&](const QColor &c, const QColor &dark) {
        for (int pt = lo; pt < hi; ++pt)
            drawRibbon(p, xs[pt], y(last, pt), xs[pt + 1], y(last, pt + 1), depth, c, dark, false);
    };
    auto floorRibbon = [&](const QColor &c, const QColor &dark) {
        drawRibbon(p, xs[lo], z, xs[hi], z, depth, c, dark, false);
    };
    // The right end of the area: a vertical ribbon from the series' last visible point down to the
    // zero line.
    auto endFace = [&](int s, const QColor &dark) {
        drawRibbon(p, xs[hi], y(s, hi), xs[hi], z, depth, dark, dark, false);
    };
    // A hit on an area instead of a point: the point is 0 and the field that otherwise holds the
    // left edge carries the group number.
    auto hitAway = [&](int s) {
        hit = {s, 0, group, 0, 0, 0};
        return true;
    };

    if (!m_s.is3D) {
        // Each polygon is the band between the previous series (or the zero line) and this one: the
        // series' pixels go alternately into the upper and the lower edge.
        QVector<QPoint> upper(n), lower(n);
        for (int i = 0; i < n; ++i)
            upper[i] = lower[i] = QPoint(xs[lo + i], z);
        QList<QPolygon> bands;
        // With three series the first moves the upper edge off the zero line, the second moves the
        // lower edge to its own pixels, and the third moves the upper edge again. The polygons
        // thus lie between zero and one, one and two, two and three, although just one edge
        // changes per step.
        for (int s = first; s <= last; ++s) {
            QVector<QPoint> &edge = (s - first) % 2 == 0 ? upper : lower;
            for (int i = 0; i < n; ++i)
                edge[i].setY(y(s, lo + i));
            QPolygon poly;
            for (int i = 0; i < n; ++i)
                poly << upper[i];
            // The lower edge is added from right to left, so that the polygon runs round the band
            // instead of crossing itself.
            for (int i = n - 1; i >= 0; --i)
                poly << lower[i];
            bands << poly;
        }
        if (mode == SeriesMode::Draw) {
            for (int s = first; s <= last; ++s) {
                p.setBrush(colorOf(s));
                setPen(p, m_s.foreColor);
                p.drawPolygon(bands[s - first]);
            }
            return false;
        }
        // Backwards, because a later band's outline is painted over the one before it and should
        // win where the two share an edge.
        for (int s = last; s >= first; --s) {
            p.drawPolygon(bands[s - first]);
            if (tested())
                return hitAway(s);
        }
        return false;
    }

    const QColor top = colorOf(last);
    const QColor topDark = black ? top : DarkenColor(top);
    if (mode == SeriesMode::HitTest) {
        // Forwards, the reverse of the painting order at the end of this method: the fronts
        // overlap down to the zero line, and the earliest series covers the rest there. The floor
        // is counted to the first series and the top ribbons to the last.
        for (int s = first; s <= last; ++s) {
            p.drawPolygon(front(s));
            endFace(s, Qt::black);
            if (s == first)
                floorRibbon(Qt::black, Qt::black);
            if (s == last)
                topRibbons(Qt::black, Qt::black);
            if (tested())
                return hitAway(s);
        }
        return false;
    }
    // Stacked kinds need just the ribbons along the top series. A plain area may cross the zero
    // line, so its floor has to be painted and partly repeated among the ribbons.
    if (kind == KindStackedArea || kind == KindPercentArea) {
        topRibbons(top, topDark);
    } else {
        floorRibbon(top, topDark);
        for (int pt = lo; pt < hi; ++pt) {
            const int x0 = xs[pt];
            const int x1 = xs[pt + 1];
            const int y0 = y(last, pt);
            const int y1 = y(last, pt + 1);
            // The x at which the edge meets the zero line, by linear interpolation: from (100, 40)
            // to (120, 80) with z = 50 it is 100 + 10 * 20 / 40 = 105. It is called only when the
            // two ends lie on opposite sides of z, so the divisor is not 0.
            auto crossing = [&]() {
                return x0 + roundHalfEven(double(z - y0) * (x1 - x0) / double(y1 - y0));
            };
            // Rows grow downwards, so this edge falls through the zero line. Its ribbon ends at
            // the crossing, because what follows lies beneath the floor.
            if (y0 < z && y1 > z) {
                drawRibbon(p, x0, y0, crossing(), z, depth, top, topDark, false);
            } else {
                drawRibbon(p, x0, y0, x1, y1, depth, top, topDark, false);
                // An edge rising through the zero line at 45 degrees or less gets its full ribbon,
                // and the floor is then laid over the part before the crossing, which is below
                // zero.
                if (y0 > z && y1 < z && x1 - x0 >= y0 - y1)
                    drawRibbon(p, x0, z, crossing(), z, depth, top, topDark, false);
            }
            // Both ends are at or below the zero line, so the floor covers the ribbon just
            // painted.
            if (y0 >= z && y1 >= z)
                drawRibbon(p, x0, z, x1, z, depth, top, topDark, false);
        }
    }
    // Each front reaches down to the zero line, so the last series is painted first and the
    // earlier ones then cover its lower part.
    for (int s = last; s >= first; --s) {
        const QColor c = colorOf(s);
        p.setBrush(c);
        p.drawPolygon(front(s));
        endFace(s, DarkenColor(c));
    }
    return false;
}

// ---- high-low

void BarLineRenderer::drawHighLowItem(QPainter &p, int s, int q, int shift, SeriesMode mode,
                                      const QColor &color)
{
    BarLineData &d = *m_s.data;
    const int kind = d.kind(s);
    const int x = m_s.xs->x[q];
    // Half the item's width, six tenths of the slot: a slot of 20 gives 12 and so 6 pixels to each
    // side of x.
    const int half = roundHalfEven(m_s.xs->slotWidth * 0.6) / 2;
    auto y = [&](int row) { return d.pixel(s, q, row) - shift; };
    // Rows 1 and 2 are the ends of the stem. The tick on the right is the close, in row 3 for
    // KindHighLowClose and in row 4 for KindOpenHighLowClose, whose row 3 is the open on the left.
    if (kind != KindCandlestick) {
        setPen(p, color, 3);
        drawLine(p, x, y(1) + 1, x, y(2) - 1);
        setPen(p, color, 1);
        if (kind == KindHighLowClose)
            drawLine(p, x + 2, y(3), x + half, y(3));
        if (kind == KindOpenHighLowClose) {
            drawLine(p, x - 2, y(3), x - half, y(3));
            drawLine(p, x + 2, y(4), x + half, y(4));
        }
        return;
    }
    const int open = y(3);
    const int close = y(4);
    const int bodyTop = std::min(open, close);
    const int bodyBottom = std::max(open, close);
    // In a hit test the thin stem is three pixels wide, which makes it easier to hit. It is drawn
    // in two parts that stop at the body, so that it does not show through a hollow one.
    setPen(p, color, mode == SeriesMode::HitTest ? 3 : 1);
    drawLine(p, x, y(1), x, bodyTop);
    drawLine(p, x, y(2), x, bodyBottom);
    setPen(p, color, 1);
    // With equal open and close the body has no height and is drawn as a level line instead.
    if (open == close) {
        drawLine(p, x - half, open, x + half, open);
    } else if (mode == SeriesMode::Focus) {
        outlineRect(p, x - half, bodyTop, x + half, bodyBottom);
    } else {
        // A rising day (close at or above the open) is filled; a falling one shows the wall.
        const QColor fill = close <= open || mode == SeriesMode::HitTest ? color : m_s.wallColor;
        // In a hit test the fill is black for a falling day too, so the inside of a hollow body
        // belongs to the item.
        DrawBox(p, x - half, bodyTop, x + half, bodyBottom, fill, false);
    }
}

bool BarLineRenderer::drawHighLowSeries(QPainter &p, int group, SeriesMode mode, QPoint at, PlotHit &hit)
{
    BarLineData &d = *m_s.data;
    const int s = m_s.groups.draw.value(group - 1);
    const int shift = computeX(*m_s.xs, m_s.layout, group, m_s.is3D, m_s.nVisiblePoint, m_s.leftVisiblePoint,
                               d.pointCount());
    const int lo = m_s.leftVisiblePoint;
    const int hi = std::min(m_s.rightVisiblePoint(), d.pointCount());
    switch (mode) {
    case SeriesMode::Draw: {
        const QColor c = m_s.seriesColor(s);
        p.setBrush(c);
        for (int q = lo; q <= hi; ++q)
            drawHighLowItem(p, s, q, shift, mode, c);
        return false;
    }
    case SeriesMode::HitTest: {
        const int q = findPointAtX(*m_s.xs, at.x(), lo, hi);
        if (q < 1)
            return false;
        drawHighLowItem(p, s, q, shift, mode, Qt::black);
        if (tested()) {
            // No box is stored; the left field carries the group number. The focus therefore
            // paints the item again from its point.
            hit = {s, q, group, 0, 0, 0};
            return true;
        }
        return false;
    }
    // The item is painted over in the foreground colour, and not at all when its point has been
    // scrolled out of view.
    case SeriesMode::Focus:
        if (hit.point >= lo && hit.point <= hi)
            drawHighLowItem(p, s, hit.point, shift, mode, m_s.foreColor);
        return false;
    }
    return false;
}

// ---- bars

bool BarLineRenderer::drawBarSeries(QPainter &p, int group, SeriesMode mode, QPoint at, PlotHit &hit)
{
    BarLineData &d = *m_s.data;
    const std::pair<int, int> firstLast = groupRange(m_s.groups.draw, group, d.seriesCount());
    const int first = firstLast.first, last = firstLast.second;
    const int shift = computeX(*m_s.xs, m_s.layout, group, m_s.is3D, m_s.nVisiblePoint, m_s.leftVisiblePoint,
                               d.pointCount());
    const QVector<int> &xs = m_s.xs->x;
    const int slot = m_s.xs->slotWidth;
    // A column takes six tenths of its slot and is centred on the point's x; the rest is the space
    // between columns.
    const int w = roundHalfEven(slot * 0.6);
    const int half = w / 2;
    const int depth = m_s.is3D ? m_s.layout.drawnDepth : 0;
    const int lo = m_s.leftVisiblePoint;
    const int hi = std::min(m_s.rightVisiblePoint(), d.pointCount());
    // The bar style of the group's first series decides for the whole stack: 2 and above are the
    // tapered shapes, below that boxes and cylinders.
    const bool tapered = barStyleOf(d.attr(first, AttrBarStyle)) >= 2;
    auto stack = [&](int q, SeriesMode m) {
        return tapered ? drawTaperedStack(p, first, last, q, xs[q] - half, w, depth, shift, m, hit)
                       : drawBarStack(p, first, last, q, xs[q] - half, w, depth, shift, m, hit);
    };
    switch (mode) {
    case SeriesMode::Draw:
        for (int q = lo; q <= hi; ++q)
            stack(q, mode);
        return false;
    case SeriesMode::HitTest:
        // From right to left, because in 3D a column's side face reaches into the next slot and
        // the next column is painted over it. The first slot that holds the position decides
        // alone: with a slot of 30 and a depth of 10 a column at x = 100 takes 85 to 125.
        for (int q = hi; q >= lo; --q)
            if (xs[q] - slot / 2 <= at.x() && at.x() <= xs[q] + slot / 2 + depth)
                return stack(q, mode);
        return false;
    case SeriesMode::Focus:
        if (hit.point >= lo && hit.point <= hi)
            stack(hit.point, mode);
        return false;
    }
    return false;
}

bool BarLineRenderer::drawClusteredBars(QPainter &p, int group, SeriesMode mode, QPoint at, PlotHit &hit)
{
    BarLineData &d = *m_s.data;
    const std::pair<int, int> firstLast = groupRange(m_s.groups.draw, group, d.seriesCount());
    const int first = firstLast.first, last = firstLast.second;
    const int shift = computeX(*m_s.xs, m_s.layout, group, m_s.is3D, m_s.nVisiblePoint, m_s.leftVisiblePoint,
                               d.pointCount());
    // One bar per stack of the group, in order.
    QList<std::pair<int, int>> stacks;
    // Starts at the stack that holds the group's first series and goes on until a stack begins
    // after the last. The end is cut to the group's last series, so that no bar takes in series of
    // the next group.
    for (int g = findGroup(m_s.groups.stack, first); g >= 1 && g <= m_s.groups.stack.size(); ++g) {
        const auto range = groupRange(m_s.groups.stack, g, d.seriesCount());
        if (range.first > last)
            break;
        stacks << std::make_pair(range.first, std::min(range.second, last));
    }
    if (stacks.isEmpty())
        return false;
    const QVector<int> &xs = m_s.xs->x;
    const int slot = m_s.xs->slotWidth;
    const int cluster = roundHalfEven(slot * 0.8);
    const int half = cluster / 2;
    const int n = int(stacks.size());
    // The cluster takes eight tenths of the slot, shared equally by its stacks: a slot of 50 gives
    // 40, and four stacks get 10 each, starting at x - 20, x - 10, x and x + 10.
    const int w = roundHalfEven(double(cluster) / n);
    // The depth follows the width of the single bar, not the layout's depth: a bar of 10 at 50
    // percent is 5 deep.
    const int depth = m_s.is3D ? roundHalfEven(w * m_s.percent3D / 100.0) : 0;
    const int lo = m_s.leftVisiblePoint;
    const int hi = std::min(m_s.rightVisiblePoint(), d.pointCount());
    auto bar = [&](int q, int j, SeriesMode m) {
        const auto [a, b] = stacks[j];
        const int x = xs[q] - half + j * w;
        return barStyleOf(d.attr(a, AttrBarStyle)) >= 2
                   ? drawTaperedStack(p, a, b, q, x, w, depth, shift, m, hit)
                   : drawBarStack(p, a, b, q, x, w, depth, shift, m, hit);
    };
    switch (mode) {
    case SeriesMode::Draw:
        for (int q = lo; q <= hi; ++q)
            for (int j = 0; j < n; ++j)
                bar(q, j, mode);
        return false;
    case SeriesMode::HitTest:
        // The slot that holds the position decides alone. Its bars are tried from right to left,
        // the reverse of painting, so that a bar wins over the side face of its left neighbour
        // that it covers.
        for (int q = hi; q >= lo; --q)
            if (xs[q] - slot / 2 <= at.x() && at.x() <= xs[q] + slot / 2) {
                for (int j = n - 1; j >= 0; --j)
                    if (bar(q, j, mode))
                        return true;
                return false;
            }
        return false;
    case SeriesMode::Focus:
        if (hit.point < lo || hit.point > hi)
            return false;
        // Just the stack that contains the hit series is marked.
        for (int j = 0; j < n; ++j)
            if (stacks[j].first <= hit.series && hit.series <= stacks[j].second)
                bar(hit.point, j, mode);
        return false;
    }
    return false;
}

// Paints, tests or marks the stacked bars of point q in the column from x to x + width. A hit test
// stops at the first bar found and stores its box, which the focus outlines later without looking
// at the data.
bool BarLineRenderer::drawBarStack(QPainter &p, int first, int last, int q, int x, int width, int depth,
                                   int shift, SeriesMode mode, PlotHit &hit)
{
    BarLineData &d = *m_s.data;
    const int l = x;
    const int r = x + width;
    const bool cylinder = barStyleOf(d.attr(first, AttrBarStyle)) == 1;
    if (mode == SeriesMode::Focus) {
        if (cylinder)
            drawCylinder(p, hit.left, hit.top, hit.right, hit.bottom, depth, m_s.foreColor, false, true,
                         false, m_s.is3D);
        else
            outlineRect(p, hit.left, hit.top, hit.right, hit.bottom);
        return false;
    }
    const bool black = mode == SeriesMode::HitTest;
    const int z = m_s.layout.zeroY - shift;
    // The outer ends of the two piles, both starting on the zero line. A bar's pixel row is
    // already its outer end, so it is taken as the new end and not added: with z = 200, rows 150,
    // 120 and 230 and a negative third value the bars cover 150 to 200, 120 to 150 and 200 to 230.
    int posTop = z;
    int negBottom = z;
    int topSeries = 0;
    PlotHit topBar;
    for (int s = first; s <= last; ++s) {
        const int y = d.pixel(s, q, 1) - shift;
        int top;
        int bottom;
        if (stackValue(s, q) >= 0) {
            top = y;
            bottom = posTop;
            posTop = y;
            // The highest rising bar owns the top face, so its number and box are kept until the
            // bars are painted. A value of 0 counts as rising.
            topSeries = s;
            topBar = {s, q, l, top, r, bottom};
        } else {
            top = negBottom;
            bottom = y;
            negBottom = y;
        }
        const QColor c = black ? QColor(Qt::black) : m_s.seriesColor(s);
        if (cylinder)
            drawCylinder(p, l, top, r, bottom, depth, c, false, false, m_s.barShade && !black, m_s.is3D);
        else
            barBox(p, l, top, r, bottom, m_s.is3D ? depth : 0, c, black ? c : DarkenColor(c));
        // Tested right after it is painted, so that a bar painted later cannot be mistaken for
        // this one.
        if (black && tested()) {
            hit = {s, q, l, top, r, bottom};
            return true;
        }
    }
    // The top face comes last and once, in the colour of the highest rising bar. A stack of
    // negative values alone leaves topSeries at 0 and has none.
    if (topSeries >= 1) {
        const QColor c = black ? QColor(Qt::black) : m_s.seriesColor(topSeries);
        if (m_s.is3D) {
            // Equal top and bottom rows make drawCylinder leave out the body and paint just the
            // cap.
            if (cylinder)
                drawCylinder(p, l, posTop, r, posTop, depth, c, true, false, false, true);
            else
                DrawBox3D(p, l, posTop, r, posTop, depth, c, c, true, false);
            if (black && tested()) {
                // The top face belongs to the bar beneath it, so the box of that bar is reported
                // and not the face.
                hit = topBar;
                return true;
            }
        } else if (cylinder && !black) {
            drawLine(p, l, posTop, r, posTop);
        }
    }
    return false;
}

namespace {

// One slice of a pyramid or cone standing on base (upward) or hanging from it (downward), painted from
// the boundary to the apex; frame draws only its outline between boundary and upper.
struct Taper
{
    int l;
    int r;
    int base;
    // The row of the tip: smaller than base for a solid that stands on the zero line, larger for
    // one that hangs from it.
    int apex;
    int depth;
    bool is3D;
    bool shade;
};

// How far a row is from the base (0) towards the tip (1). The signs cancel, so it serves both
// directions: base 200, tip 100 and row 150 give -50 / -100 = 0.5. A solid without height gives 0
// instead of dividing by it.
double fractionAt(const Taper &t, int y)
{
    const int h = t.apex - t.base;
    return h != 0 ? double(y - t.base) / h : 0;
}

// Paints the pyramid from boundary to the tip, not just to upper, which is used for the focus
// alone. The next slice then covers the part beyond its own boundary, so the slices must be
// painted from the base outwards. The brush is left changed.
void drawPyramidPart(QPainter &p, const Taper &t, int boundary, int upper, const QColor &color,
                     const QColor &dark, SeriesMode mode)
{
    const int hw = (t.r - t.l) / 2;
    const int e = t.is3D ? t.depth / 2 : 0;
    const double f = std::clamp(fractionAt(t, boundary), 0.0, 1.0);
    const QPoint apex(t.l + hw + e, t.apex - e);
    // The cut rises with its distance from the base, until at the tip it has gone up by the full
    // e, as the tip itself has.
    const int by = boundary - roundHalfEven(f * e);
    const int left = t.l + roundHalfEven(hw * f);
    // The right side moves in by what hw leaves of the width, so that both sides meet when the
    // width is odd: between 0 and 11 the left side moves 5 and the right one 6.
    const int right = t.r - roundHalfEven((t.r - t.l - hw) * f);
    const QPoint tri[] = {apex, {t.l, t.base}, {t.r, t.base}};
    if (mode == SeriesMode::Focus) {
        const double fu = std::clamp(fractionAt(t, upper), 0.0, 1.0);
        const int uy = upper - roundHalfEven(fu * e);
        {
            // The slanted edges are drawn in full length and cut to the rows between the two
            // boundaries, which keeps their slope exactly that of the painted solid.
            const NarrowedClip narrowed(p);
            p.setClipRect(
                QRect(QPoint(t.l - 1, std::min(by, uy)), QPoint(t.r + t.depth + 1, std::max(by, uy))),
                Qt::IntersectClip);
            p.drawLine(apex, tri[1]);
            p.drawLine(apex, tri[2]);
        }
        p.drawLine(left, by, right, by);
        p.drawLine(t.l + roundHalfEven(hw * fu), uy, t.r - roundHalfEven((t.r - t.l - hw) * fu), uy);
        return;
    }
    const bool upward = t.apex < t.base;
    // A low, wide solid shows faces behind its front: at a width of 100 this holds for heights
    // below 50. They are painted first so that the front covers what it hides.
    if (t.is3D && upward && (t.r - t.l) > 2 * (t.base - t.apex)) {
        p.setBrush(color);
        const QPoint back[] = {apex, {t.l + t.depth, t.base - t.depth}, {t.r + t.depth, t.base - t.depth}};
        p.drawPolygon(back, 3);
        const QPoint side[] = {apex, {left, by}, {t.l + t.depth, t.base - t.depth}};
        p.drawPolygon(side, 3);
    }
    {
        // The whole triangle is painted and the rows on the base side of the cut are clipped away.
        // The clip leaves the cut without an edge, so a line is drawn there afterwards.
        const NarrowedClip narrowed(p);
        p.setClipRect(QRect(QPoint(t.l - 1, std::min(apex.y(), by)), QPoint(t.r + 1, std::max(apex.y(), by))),
                      Qt::IntersectClip);
        p.setBrush(color);
        p.drawPolygon(tri, 3);
    }
    p.drawLine(left, by, right, by);
    if (t.is3D) {
        // The depth that is left at the cut: a depth of 20 and a fraction of 0.25 leave 15.
        const int d = t.depth - roundHalfEven(t.depth * f);
        const QPoint face[] = {apex, {right + d, by - d}, {right, by}};
        const QPen pen = p.pen();
        // Filled without a pen; then just the two outer edges are drawn, because the third one
        // borders the front face.
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        p.drawPolygon(face, 3);
        p.setPen(pen);
        p.drawLine(face[0], face[1]);
        p.drawLine(face[1], face[2]);
    }
}

// The cone's counterpart of drawPyramidPart, with the same rule: it paints from boundary to the
// tip and needs its slices in order from the base outwards. In 3D it is moved e to the right, like
// drawCylinder.
void drawConePart(QPainter &p, const Taper &t, int boundary, int upper, const QColor &color, SeriesMode mode)
{
    const int e = t.is3D ? t.depth / 2 : 0;
    const int l = t.l + e;
    const int r = t.r + e;
    const int hw = (r - l) / 2;
    const QPoint apex(l + hw, t.apex);
    const bool upward = t.apex < t.base;
    // The sides of the cone at a row and half the height of its elliptical cut there. Both shrink
    // evenly towards the tip: with e = 10 the half height is 5 midway.
    auto edgesAt = [&](int y, int &left, int &right, int &eh) {
        const double f = std::clamp(fractionAt(t, y), 0.0, 1.0);
        left = l + roundHalfEven(hw * f);
        right = r - roundHalfEven(hw * f);
        eh = e - roundHalfEven(e * f);
    };
    int left;
    int right;
    int eh;
    edgesAt(boundary, left, right, eh);
    // The front half of the elliptical cut, or a plain line when the chart is flat or the cut has
    // shrunk to nothing near the tip.
    auto crossSection = [&](int y, int cl, int cr, int ch) {
        if (t.is3D && ch > 0)
            p.drawArc(QRect(QPoint(cl, y - ch), QPoint(cr, y + ch)), 180 * 16, 180 * 16);
        else
            p.drawLine(cl, y, cr, y);
    };
    if (mode == SeriesMode::Focus) {
        int ul;
        int ur;
        int uh;
        edgesAt(upper, ul, ur, uh);
        {
            const NarrowedClip narrowed(p);
            p.setClipRect(
                QRect(QPoint(l - 1, std::min(boundary, upper)), QPoint(r + 1, std::max(boundary, upper))),
                Qt::IntersectClip);
            p.drawLine(apex, QPoint(l, t.base));
            p.drawLine(apex, QPoint(r, t.base));
        }
        crossSection(boundary, left, right, eh);
        crossSection(upper, ul, ur, uh);
        return;
    }
    QPainterPath region;
    QPolygonF tri;
    tri << apex << QPointF(l, t.base) << QPointF(r, t.base) << apex;
    QPainterPath triangle;
    triangle.addPolygon(tri);
    QPainterPath band;
    // One pixel wider than the cone on both sides, so that it cuts the triangle by rows and does
    // not trim its slanted sides.
    band.addRect(QRectF(l - 1, std::min(apex.y(), boundary), r - l + 2, std::abs(boundary - apex.y())));
    region = triangle.intersected(band);
    if (t.is3D && eh > 0) {
        QPainterPath ellipse;
        ellipse.addEllipse(QRectF(left, boundary - eh, right - left, 2 * eh));
        QPainterPath half;
        half.addRect(QRectF(left - 1, upward ? boundary : boundary - eh - 1, right - left + 2, eh + 1));
        const QPainterPath front = ellipse.intersected(half);
        // A standing cone bulges downwards at its cut, so the front half of the ellipse is added.
        // A hanging one begins beneath its cut, so the ellipse is taken off.
        region = upward ? region.united(front) : region.subtracted(ellipse);
    }
    const QPen pen = p.pen();
    if (t.shade && mode == SeriesMode::Draw) {
        {
            const NarrowedClip narrowed(p);
            p.setClipPath(region, Qt::IntersectClip);
            const QColor base = AdjustColor(color, -48);
            // Lines fan out from the tip to each column of the base, from darkest at the left to
            // lightest at the right: with w = 40 the first is the colour adjusted by -48, and the
            // base is raised by 48 in the middle and by 96 at the end. They run e past the base so
            // that the rounded edge is filled too, and the clip cuts them to the region.
            const int w = r - l;
            for (int i = 0; i <= w; ++i) {
                setPen(p, AdjustColor(base, roundHalfEven(w > 0 ? double(i) / w * 96 : 0)));
                p.drawLine(apex, QPoint(l + i, t.base + (upward ? e : -e)));
            }
        }
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(region);
    }
    // Both branches changed the pen, and the edges and the cut need the caller's.
    p.setPen(pen);
    {
        const NarrowedClip narrowed(p);
        p.setClipRect(
            QRect(QPoint(l - 1, std::min(apex.y(), boundary)), QPoint(r + 1, std::max(apex.y(), boundary))),
            Qt::IntersectClip);
        p.drawLine(apex, QPoint(l, t.base));
        p.drawLine(apex, QPoint(r, t.base));
    }
    crossSection(boundary, left, right, eh);
}

} // namespace

// Paints, tests or marks the stack of point q as pyramids, or as cones for style 3. The series on
// one side of the zero line are slices of a single solid there, so they share its slope and tip.
bool BarLineRenderer::drawTaperedStack(QPainter &p, int first, int last, int q, int x, int width, int depth,
                                       int shift, SeriesMode mode, PlotHit &hit)
{
    BarLineData &d = *m_s.data;
    const bool cone = barStyleOf(d.attr(first, AttrBarStyle)) == 3;
    const int z = m_s.layout.zeroY - shift;
    const int l = x;
    const int r = x + width;
    int apex = z;
    int bottom = z;
    for (int s = first; s <= last; ++s) {
        const int y = d.pixel(s, q, 1) - shift;
        // The last series on each side sets the tip, so the rows must move away from the zero line
        // in stack order.
        if (y < z)
            apex = y;
        else if (y > z)
            bottom = y;
    }
    const Taper up{l, r, z, apex, depth, m_s.is3D, m_s.barShade};
    const Taper down{l, r, z, bottom, depth, m_s.is3D, m_s.barShade};
    const bool black = mode == SeriesMode::HitTest;

    // Slices in stack order, each with its lower and upper boundary on its solid.
    struct Slice
    {
        int series;
        bool upward;
        // The edge nearer the zero line; to is the one nearer the tip.
        int from;
        int to;
    };
    QList<Slice> slices;
    int posEdge = z;
    int negEdge = z;
    for (int s = first; s <= last; ++s) {
        const int y = d.pixel(s, q, 1) - shift;
        // The side follows from the pixel row, not from the value, and a series that ends on the
        // zero line gets no slice. With z = 200 and rows 150 and 110 the slices are 200 to 150 and
        // 150 to 110, on a solid with its tip at 110.
        if (y < z) {
            slices.push_back({s, true, posEdge, y});
            posEdge = y;
        } else if (y > z) {
            slices.push_back({s, false, negEdge, y});
            negEdge = y;
        }
    }
    auto paint = [&](const Slice &sl, SeriesMode m) {
        const QColor c =
            m == SeriesMode::Draw ? m_s.seriesColor(sl.series) : (black ? QColor(Qt::black) : m_s.foreColor);
        const QColor dark = m == SeriesMode::Draw ? DarkenColor(c) : c;
        const Taper &t = sl.upward ? up : down;
        if (cone)
            drawConePart(p, t, sl.from, sl.to, c, m);
        else
            drawPyramidPart(p, t, sl.from, sl.to, c, dark, m);
    };
    // The base on the zero line as seen from above: an ellipse for cones, a slanted quadrilateral
    // for pyramids. It shows when nothing stands on it.
    auto flatTop = [&](const QColor &c) {
        const QBrush saved = p.brush();
        p.setBrush(c);
        if (cone) {
            p.drawEllipse(QRect(QPoint(l + depth / 2, z - depth), QPoint(r + depth / 2, z)));
        } else {
            const QPoint pts[] = {{l, z}, {r, z}, {r + depth, z - depth}, {l + depth, z - depth}};
            p.drawPolygon(pts, 4);
        }
        p.setBrush(saved);
    };
    const bool noPositive = apex == z;
    switch (mode) {
    case SeriesMode::Draw:
        for (const Slice &sl : slices)
            paint(sl, mode);
        // After the hanging slices, because it covers their upper edge.
        if (m_s.is3D && noPositive)
            flatTop(m_s.seriesColor(first));
        return false;
    case SeriesMode::HitTest:
        // From the tip back to the base. A slice is painted all the way to the tip, so tried in
        // painting order the first series would claim the places of those after it.
        for (int i = int(slices.size()) - 1; i >= 0; --i) {
            paint(slices[i], mode);
            if (tested()) {
                const Slice &sl = slices[i];
                // The box spans what was painted, from the slice's inner edge to the solid's tip.
                // The focus does not use it; it finds the slice by its series.
                hit = sl.upward ? PlotHit{sl.series, q, l, apex, r, sl.from}
                                : PlotHit{sl.series, q, l, sl.from, r, bottom};
                return true;
            }
        }
        // The base counts as part of the first slice, so at least one slice must exist for it to
        // be reported.
        if (m_s.is3D && noPositive && !slices.isEmpty()) {
            flatTop(Qt::black);
            if (tested()) {
                hit = PlotHit{slices.first().series, q, l, z, r, z};
                return true;
            }
        }
        return false;
    case SeriesMode::Focus:
        for (const Slice &sl : slices)
            if (sl.series == hit.series)
                paint(sl, mode);
        return false;
    }
    return false;
}

} // namespace charts
