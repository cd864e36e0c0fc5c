/*
 * Paints a pie or doughnut from a scene, finds the slice under a point and outlines it. Slices are
 * held as percentages running clockwise from 12 o'clock; they become whole-pixel directions from
 * the centre, which are turned into Qt's counter-clockwise angles when an ellipse part is painted.
 * Painting goes from back to front: walls, then faces, or rings from the outside in and then the
 * hole. The hit test and the focus mark reuse the same geometry, so a change to it moves them
 * together. The renderer refers to the scene without copying it, so the scene must outlive it.
 */
#include "reports/charts/PieDraw.h"

#include "reports/charts/BarLineDraw.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace charts {

namespace {

// The angle Qt's arcs take (degrees counter-clockwise from 3 o'clock) for a direction from the centre of
// an ellipse of radii rx and ry.
double qtAngle(QPoint dir, int rx, int ry)
{
    // No direction can be read from a zero offset, so it counts as 12 o'clock.
    if (dir.isNull())
        return 90;
    // Dividing by the radii gives the angle on the circle the ellipse is squeezed from, which is
    // what Qt's arcs expect: with radii 100 and 50, the direction (50, -25) is 45 degrees. y is
    // negated because it grows downward on the screen.
    return std::atan2(-double(dir.y()) / std::max(ry, 1), double(dir.x()) / std::max(rx, 1)) * 180 /
           std::numbers::pi;
}

// The counter-clockwise span from one angle to another; coinciding directions make the full turn.
double ccwSpan(double from, double to)
{
    // fmod keeps the sign, so from 350 to 10 gives -340 first and 20 after the full turn is added.
    double d = std::fmod(to - from, 360.0);
    if (d <= 1e-9)
        d += 360;
    return d;
}

enum class Part
{
    Pie,
    Arc
};

// The part of the ellipse from one radial direction counter-clockwise to another.
void ellipsePart(QPainter &p, const QRect &ellipse, QPoint from, QPoint to, Part part)
{
    const int rx = ellipse.width() / 2;
    const int ry = ellipse.height() / 2;
    const double a = qtAngle(from, rx, ry);
    const double span = ccwSpan(a, qtAngle(to, rx, ry));
    // Qt takes arc angles in sixteenths of a degree.
    const int a16 = int(std::lround(a * 16));
    const int s16 = int(std::lround(span * 16));
    if (part == Part::Pie)
        p.drawPie(ellipse, a16, s16);
    else
        p.drawArc(ellipse, a16, s16);
}

QRect ellipseOf(const TRect &b, int dy = 0)
{
    return QRect(b.Left, b.Top + dy, std::max(b.width(), 0), std::max(b.height(), 0));
}

void setPen(QPainter &p, const QColor &c)
{
    QPen pen(c);
    pen.setWidth(1);
    p.setPen(pen);
}

} // namespace

// Returns the percentages alone, series s at index s - 1; callers add them up to get where each
// slice starts.
QList<float> PieRenderer::percentsOf(int point) const
{
    QList<float> out;
    for (int s = 1; s <= m_s.seriesCount; ++s)
        out << m_s.percent(s, point);
    return out;
}

// Paints slice k between two cumulative percentages. Walls and face are separate switches, so that
// drawWalls can paint the sides of the whole pie before drawShapes lays the faces over them; the
// hit test asks for both at once.
void PieRenderer::drawSlice(QPainter &p, int k, double start, double end, const QColor &pen,
                            const QColor &fill, bool walls, bool top)
{
    // Equal ends would give the same direction twice, which ccwSpan takes for a full turn.
    if (start == end)
        return;
    TRect r = m_s.pie;
    const PieMetrics m = pieMetrics(r, m_s.is3D, m_s.percentExplode);
    // An exploded slice moves along its middle direction: one from 0 to 50 percent moves straight
    // right by m.explode. The radii were taken before the move and stay the same.
    if (!m_s.doughnut && m_s.explodeFlags.value(k - 1)) {
        const QPoint o = percentToPoint(m.explode, m_s.is3D, (start + end) / 2);
        r = {r.Left + o.x(), r.Top + o.y(), r.Right + o.x(), r.Bottom + o.y()};
    }
    const int rx = m.rx;
    const int ry = m.ry;
    const int depth = m.depth;
    const QPoint c(r.Left + rx, r.Top + ry);
    QPoint so;
    QPoint sp;
    QPoint eo;
    QPoint ep;
    // so is the offset of the starting radial from the centre and sp its point on the rim; eo and
    // ep are the same for the end. sp + so - c is thus the radial at twice its length, of which
    // only the direction counts.
    if (k == 1) {
        so = QPoint(0, -ry);
        sp = QPoint(c.x(), r.Top);
    } else {
        so = percentToPoint(rx, m_s.is3D, start);
        sp = c + so;
    }
    // The last slice is pinned to 12 o'clock, because the summed float percentages may miss 100 by
    // a little.
    if (k == m_s.seriesCount || end == 100) {
        eo = QPoint(0, -ry);
        ep = QPoint(c.x(), r.Top + 1);
    } else {
        eo = percentToPoint(rx, m_s.is3D, end);
        ep = c + eo;
    }
    // A narrow slice whose rounded radials coincide would otherwise become the whole ellipse.
    const bool coincide = std::abs(qtAngle(sp + so - c, rx, ry) - qtAngle(ep + eo - c, rx, ry)) < 1e-9;
    // A slice from 0 to 100 has coinciding radials too but has to fill the ellipse, so only slices
    // below half are dropped.
    if (coincide && end - start < 50)
        return;
    const QRect ellipse = ellipseOf(r);
    if (walls && m_s.is3D) {
        // Black stays black, so that on the hit test's mask the walls count as part of the slice.
        const QColor wall = fill == QColor(Qt::black) ? fill : DarkenColor(fill);
        const QPoint down(0, depth);
        p.setBrush(wall);
        setPen(p, wall);
        // Percentages run clockwise and ellipsePart counter-clockwise, so the end is passed first
        // and the start second.
        ellipsePart(p, ellipseOf(r, depth), ep + eo - c, sp + so - c, Part::Pie);
        // The cut from the centre to a rim point, going down by the depth. Its lower edge is drawn
        // where the cut faces the viewer: for the start radial in the left half and for the end
        // radial in the right half.
        auto quad = [&](QPoint at, bool bottomEdge) {
            setPen(p, wall);
            const QPoint pts[] = {c, at, at + down, c + down};
            p.drawPolygon(pts, 4);
            setPen(p, pen);
            p.drawLine(c + down, c);
            if (bottomEdge)
                p.drawLine(c + down, at + down);
        };
        quad(sp, start > 50);
        quad(ep, end < 50);
        setPen(p, pen);
        // 25 and 75 percent are the rightmost and leftmost points of the ellipse. A slice passing
        // one of them, such as 10 to 40, needs a vertical outline there that neither of its
        // radials gives.
        if (start <= 25 && 25 <= end) {
            const QPoint at(r.Right - 1, r.Top + ry);
            quad(at, false);
            p.drawLine(at, at + down);
        }
        if (start <= 75 && 75 <= end) {
            const QPoint at(r.Left, r.Top + ry);
            quad(at, false);
            p.drawLine(at, at + down);
        }
        if (start >= 25)
            p.drawLine(sp, sp + down);
        if (end <= 75)
            p.drawLine(ep, ep + down);
        // The lower rim shows only between 25 and 75 percent, so its arc is cut to that range: a
        // slice from 10 to 60 gets it from 25 to 60. This overwrites the end points, which the
        // face below still needs, and is therefore done only when no face follows.
        if (!top) {
            if (end >= 75) {
                ep = QPoint(r.Left, r.Top + ry);
                eo = QPoint(-rx, 0);
            }
            if (start <= 25) {
                sp = QPoint(r.Right, r.Top + ry);
                so = QPoint(rx, 0);
            }
            if (start < 75 && end > 25)
                ellipsePart(p, ellipseOf(r, depth), ep + eo - c, sp + so - c, Part::Arc);
        }
    }
    if (top) {
        setPen(p, pen);
        p.setBrush(fill);
        ellipsePart(p, ellipse, ep + eo - c, sp + so - c, Part::Pie);
    }
}

void PieRenderer::drawWalls(QPainter &p)
{
    // The outermost ring, whose rectangle is the whole pie, is the one that borders the outer
    // wall.
    const int ring = m_s.doughnut ? m_s.pointCount : 1;
    const QList<float> pcts = percentsOf(ring);
    const int n = int(pcts.size());
    QList<double> starts;
    double acc = 0;
    for (float v : pcts) {
        starts << acc;
        acc += v;
    }
    int k = 1;
    // Right half top to bottom, then the left half top to bottom: the slice at 6 o'clock comes last.
    for (; k <= n && starts[k - 1] + pcts[k - 1] <= 50; ++k)
        drawSlice(p, k, starts[k - 1], starts[k - 1] + pcts[k - 1], m_s.foreColor, m_s.color(k), true, false);
    // With 30, 30 and 40 percent the loop above paints slice 1 and stops at slice 2, which ends at
    // 60; this one paints 3 and then 2, so the front wall covers its neighbours.
    for (int j = n; j >= k; --j)
        drawSlice(p, j, starts[j - 1], starts[j - 1] + pcts[j - 1], m_s.foreColor, m_s.color(j), true, false);
}

// Paints whole sectors down to the centre; the smaller rings and the hole painted afterwards leave
// only the band visible.
void PieRenderer::drawRing(QPainter &p, const TRect &rect, int point)
{
    const QList<float> pcts = percentsOf(point);
    const int rx = rect.width() / 2;
    const int ry = rect.height() / 2;
    const QPoint c(rect.Left + rx, rect.Top + ry);
    const QRect ellipse = ellipseOf(rect);
    QPoint prev = QPoint(c.x(), rect.Top) - c;
    double acc = 0;
    for (int k = 1; k <= int(pcts.size()); ++k) {
        acc += pcts[k - 1];
        // The last boundary lies one pixel below the top, so a single slice of 100 percent differs
        // from prev and isn't skipped. The others use twice the radius, which makes the direction
        // finer after rounding to whole pixels.
        const QPoint boundary =
            k == int(pcts.size()) ? QPoint(c.x(), rect.Top + 1) - c : percentToPoint(2 * rx, m_s.is3D, acc);
        // prev stays where it is when a slice is skipped, so the next one starts there and no gap
        // is left.
        if (boundary == prev || pcts[k - 1] == 0)
            continue;
        setPen(p, m_s.foreColor);
        p.setBrush(m_s.color(k));
        ellipsePart(p, ellipse, boundary, prev, Part::Pie);
        prev = boundary;
    }
}

void PieRenderer::drawHole(QPainter &p)
{
    const TRect hole = ringRect(m_s.pie, 0, m_s.pointCount, m_s.is3D);
    const QRect ellipse = ellipseOf(hole);
    p.setBrush(m_s.backColor);
    setPen(p, m_s.foreColor);
    if (!m_s.is3D) {
        p.drawEllipse(ellipse);
        return;
    }
    // Only the depth is used here, so the explosion is 0.
    const PieMetrics m = pieMetrics(m_s.pie, true, 0);
    const int hrx = hole.width() / 2;
    const int cx = hole.Left + hrx;
    QPainterPath clip;
    clip.addEllipse(QRectF(ellipse));
    {
        const NarrowedClip narrowed(p);
        p.setClipPath(clip, Qt::IntersectClip);
        p.fillRect(ellipse, m_s.backColor);
        // The innermost ring borders the hole, so its slices colour the inner wall.
        const QList<float> pcts = percentsOf(1);
        const int n = int(pcts.size());
        // The far inner wall, right of the centre: each slice up to where its boundary meets the hole.
        double acc = 0;
        int x0 = cx;
        for (int k = 1; k <= n; ++k) {
            acc += pcts[k - 1];
            const QColor wall = DarkenColor(m_s.color(k));
            // Beyond 25 percent the wall turns to the near side and can't be seen, so the slice
            // that reaches it fills the rest and ends the loop. With 10, 30 and 60 percent, slice
            // 1 gets a strip and slice 2 everything right of it.
            if (acc >= 25 || k == n) {
                p.fillRect(QRect(QPoint(x0, hole.Top), QPoint(hole.Right, hole.Bottom)), wall);
                break;
            }
            const int x1 = cx + percentToPoint(hrx, true, acc).x();
            p.fillRect(QRect(QPoint(x0, hole.Top), QPoint(x1, hole.Bottom)), wall);
            x0 = x1;
        }
        // And left of it, walking back from the full turn.
        acc = 100;
        x0 = cx;
        for (int k = n; k >= 1; --k) {
            acc -= pcts[k - 1];
            const QColor wall = DarkenColor(m_s.color(k));
            if (acc <= 75 || k == 1) {
                p.fillRect(QRect(QPoint(hole.Left, hole.Top), QPoint(x0, hole.Bottom)), wall);
                break;
            }
            const int x1 = cx + percentToPoint(hrx, true, acc).x();
            p.fillRect(QRect(QPoint(x1, hole.Top), QPoint(x0, hole.Bottom)), wall);
            x0 = x1;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(m_s.backColor);
        // The background ellipse, moved down, covers the strips except for a crescent at the top,
        // which is left as the visible wall.
        p.drawEllipse(ellipseOf(hole, m.depth - 1));
    }
    // Drawn last, as the strips and the background would paint over the outline.
    setPen(p, m_s.foreColor);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ellipse);
}

void PieRenderer::drawShapes(QPainter &p)
{
    if (m_s.seriesCount < 1 || m_s.pie.width() <= 0)
        return;
    p.setBrush(Qt::SolidPattern);
    setPen(p, m_s.foreColor);
    // The walls of the whole pie come before the first face; otherwise the wall of one slice could
    // cover the face of another.
    if (m_s.is3D)
        drawWalls(p);
    if (!m_s.doughnut) {
        double acc = 0;
        const QList<float> pcts = percentsOf(1);
        for (int k = 1; k <= int(pcts.size()); ++k) {
            drawSlice(p, k, acc, acc + pcts[k - 1], m_s.foreColor, m_s.color(k), false, true);
            acc += pcts[k - 1];
        }
        return;
    }
    // From the outermost ring inward, since each ring is painted as a full disc over the larger
    // one.
    for (int pt = m_s.pointCount; pt >= 1; --pt)
        drawRing(p, ringRect(m_s.pie, pt, m_s.pointCount, m_s.is3D), pt);
    drawHole(p);
}

// The first shape that turns the pixel black wins, so the order of painting decides the result,
// and the mask must not be black at the point beforehand.
bool PieRenderer::hitTest(QPainter &mask, QPoint at, const std::function<bool(QPoint)> &isHit, PieHit &hit)
{
    if (m_s.seriesCount < 1 || m_s.pie.width() <= 0)
        return false;
    const PieMetrics m = pieMetrics(m_s.pie, m_s.is3D, m_s.percentExplode);
    mask.setBrush(Qt::black);
    setPen(mask, Qt::black);
    if (!m_s.doughnut) {
        const QList<float> pcts = percentsOf(1);
        const int n = int(pcts.size());
        QList<double> starts;
        double acc = 0;
        for (float v : pcts) {
            starts << acc;
            acc += v;
        }
        int k = 1;
        while (k < n && starts[k - 1] + pcts[k - 1] <= 50)
            ++k;
        // From the slice at 6 o'clock outward on the mouse's side, so that walls in front win.
        const int dir = at.x() < m.centre.x() ? 1 : -1;
        // With 30, 30 and 40 percent k is 2: left of the centre slices 2 and 3 are tried,
        // otherwise 2 and 1.
        for (int j = k; j >= 1 && j <= n; j += dir) {
            const double start = starts[j - 1];
            const double end = start + pcts[j - 1];
            drawSlice(mask, j, start, end, Qt::black, Qt::black, m_s.is3D, true);
            if (isHit(at)) {
                hit = {j, 1};
                return true;
            }
        }
        return false;
    }
    // A black disc with a white hole leaves the band of the rings as the only black area.
    mask.drawEllipse(ellipseOf(m_s.pie));
    mask.setBrush(Qt::white);
    setPen(mask, Qt::white);
    mask.drawEllipse(ellipseOf(ringRect(m_s.pie, 0, m_s.pointCount, m_s.is3D)));
    QPoint pt = at;
    if (!isHit(pt)) {
        if (!m_s.is3D)
            return false;
        // On the wall below a ring: the face above it is the ring that was meant.
        if (!isHit(pt - QPoint(0, m.depth)) && !isHit(pt - QPoint(0, m.depth / 2)))
            return false;
        // Moves the point up to the first black pixel; the lookup below then treats it as lying on
        // the face.
        for (int i = 0; i <= m.depth && !isHit(pt); ++i)
            pt.ry() -= 1;
        if (!isHit(pt))
            return false;
    }
    // Clear the mask, then find the innermost ring holding the point.
    mask.fillRect(QRect(0, 0, mask.device()->width(), mask.device()->height()), Qt::white);
    mask.setBrush(Qt::black);
    setPen(mask, Qt::black);
    int ring = 0;
    // Discs grow from ring 1 outward, so the first one to reach the point is its ring.
    for (int p = 1; p <= m_s.pointCount; ++p) {
        mask.drawEllipse(ellipseOf(ringRect(m_s.pie, p, m_s.pointCount, m_s.is3D)));
        if (isHit(pt)) {
            ring = p;
            break;
        }
    }
    hit.point = ring;
    if (ring >= 1)
        hit.series = sliceAtPercent(percentsOf(ring),
                                    percentAtOffset(pt.x() - m.centre.x(), pt.y() - m.centre.y(), m_s.is3D));
    return true;
}

void PieRenderer::drawFocus(QPainter &p, const PieHit &hit)
{
    // A hit with a zero number means there is nothing to outline; the test also keeps the
    // percentage index in range.
    if (hit.series < 1 || hit.point < 1 || hit.series > m_s.seriesCount)
        return;
    p.setBrush(Qt::NoBrush);
    setPen(p, m_s.foreColor);
    const QList<float> pcts = percentsOf(m_s.doughnut ? hit.point : 1);
    double start = 0;
    for (int k = 1; k < hit.series; ++k)
        start += pcts[k - 1];
    const double end = start + pcts[hit.series - 1];
    if (!m_s.doughnut) {
        drawSlice(p, hit.series, start, end, m_s.foreColor, Qt::transparent, false, true);
        return;
    }
    const TRect outer = ringRect(m_s.pie, hit.point, m_s.pointCount, m_s.is3D);
    const TRect inner = ringRect(m_s.pie, hit.point - 1, m_s.pointCount, m_s.is3D);
    const int rx = outer.width() / 2;
    // Only the direction matters, so 12 o'clock can have any length.
    auto dir = [&](double pct, bool first) {
        return first ? QPoint(0, -1000) : percentToPoint(2 * rx, m_s.is3D, pct);
    };
    const QPoint from = dir(start, hit.series == 1);
    const QPoint to = hit.series == m_s.seriesCount ? QPoint(0, -1000) : dir(end, false);
    ellipsePart(p, ellipseOf(inner), to, from, Part::Arc);
    QPainterPath outside;
    outside.addRect(QRectF(ellipseOf(m_s.pie).adjusted(-2, -2, 2, 2 + m_s.pie.width())));
    QPainterPath hole;
    hole.addEllipse(QRectF(ellipseOf(inner)));
    {
        const NarrowedClip narrowed(p);
        // The clip leaves out the inner ellipse, so the sector's two radials stop at the ring's
        // inner edge. The arc along that edge is drawn before the clip is set.
        p.setClipPath(outside.subtracted(hole), Qt::IntersectClip);
        ellipsePart(p, ellipseOf(outer), to, from, Part::Pie);
    }
}

} // namespace charts
