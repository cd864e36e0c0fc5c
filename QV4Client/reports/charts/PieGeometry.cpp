/*
 * Computes where a pie or doughnut and its labels go, and which slice lies at an offset from the
 * centre. Percentages run clockwise from 12 o'clock; percentToPoint turns them into offsets, while
 * percentAtOffset and sliceAtPercent lead back to a slice. In 3D the ellipse is half as high as
 * wide, so vertical distances are halved one way and doubled the other. The pie rectangle from
 * layoutPie holds the top face only, and the other functions expect it in that form.
 */
#include "reports/charts/PieGeometry.h"

#include "reports/charts/ChartMath.h"

#include <cmath>
#include <numbers>

namespace charts {

namespace {
constexpr double Pi = std::numbers::pi;

TRect shrunk(TRect r, int dx, int dy)
{
    r.Left += dx;
    r.Right -= dx;
    r.Top += dy;
    r.Bottom -= dy;
    return r;
}
} // namespace

// With r = 100, 25 percent gives (100, 0) and 50 percent gives (0, 100), or (0, 50) in 3D.
QPoint percentToPoint(int r, bool is3D, double percent)
{
    // The angle is held in single precision, as the rounding of the points depends on it.
    const float a = float(0.01 * percent * 2 * Pi - Pi / 2);
    return QPoint(roundHalfEven(std::cos(double(a)) * r),
                  roundHalfEven(std::sin(double(a)) * (is3D ? truncDiv(r, 2) : r)));
}

double pointAngle(int dx, int dy)
{
    if (dx == 0)
        return dy < 0 ? -Pi / 2 : Pi / 2;
    if (dy == 0)
        return dx < 0 ? Pi : 0;
    const double a = std::atan(std::abs(double(dy) / dx));
    if (dx < 0)
        return dy < 0 ? Pi + a : Pi - a;
    return dy < 0 ? -a : a;
}

double angleToPercent(double angle)
{
    return (Pi / 2 + angle) / (2 * Pi) * 100;
}

int percentQuadrant(double percent)
{
    if (percent < 25)
        return 1;
    if (percent < 50)
        return 2;
    if (percent < 75)
        return 3;
    return 4;
}

QSize pieSize(int width, int height, bool is3D)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (!is3D) {
        const int side = std::min(width, height);
        return QSize(side, side);
    }
    // In 3D the height is half the width for the face plus a tenth for the depth: a width of 200
    // needs 120. If only 100 is available, the width becomes 160 and the height 96.
    int h = width / 10 + width / 2;
    if (height < h) {
        const int w2 = (height - (2 * height) / 10) * 2;
        return QSize(w2, w2 / 10 + w2 / 2);
    }
    return QSize(width, h);
}

// Ring nPoint fills the pie and ring 0 is the hole. The rings share 65 percent of the radius, a
// single one takes half. For a height of 100 and two rings, ring 1 is inset by 0.325 * 50, rounded
// to 16, and by twice that sideways in 3D.
TRect ringRect(const TRect &pie, int p, int nPoint, bool is3D)
{
    if (nPoint < 1)
        return pie;
    const int h2 = pie.height() / 2;
    const double f = double(nPoint - p) / nPoint * (nPoint == 1 ? 0.5 : 0.65);
    const int d = roundHalfEven(f * h2);
    return shrunk(pie, is3D ? 2 * d : d, d);
}

QList<float> piePercents(const QList<float> &values)
{
    double total = 0;
    for (float v : values)
        total += std::abs(double(v));
    // A total of 0 becomes 1, so the percentages come out as 0 instead of NaN.
    if (total == 0 || !std::isfinite(total))
        total = total == 0 ? 1 : total;
    QList<float> out;
    out.reserve(values.size());
    for (float v : values) {
        const double pct = std::abs(double(v)) * 100 / total;
        out << (std::isfinite(pct) ? float(pct) : 0.0f);
    }
    return out;
}

PieLayout layoutPie(const PieLayoutInput &in)
{
    PieLayout out;
    TRect r = in.rect;
    const int half = in.half;
    if (!in.labelSize.isEmpty())
        out.labelSize = QSize(in.labelSize.width() + half, in.labelSize.height() + half);
    if (in.doughnut) {
        // Doughnut labels sit on the rings and need little margin, whereas pie labels stand
        // outside and need their full size on each side.
        r = shrunk(r, out.labelSize.width() / 4, out.labelSize.height() / 4);
    } else {
        r = shrunk(r, out.labelSize.width(), out.labelSize.height());
        if (in.exploded) {
            const int d = pieSize(r.width(), r.height(), in.is3D).width();
            const double r0 = d * 0.5;
            // The explosion depends on the radius, which shrinks to make room for it, so the
            // margin is the mean of two estimates. A radius of 100 at 30 percent gives 30 and 21,
            // so 25 is taken off; the remaining 75 explodes by about 22 and fits.
            const int e1 = roundHalfEven(r0 * in.percentExplode * 0.01);
            const int e2 = roundHalfEven((r0 - e1) * in.percentExplode * 0.01);
            const int s = (e1 + e2) / 2;
            r = shrunk(r, s, in.is3D ? s / 2 : s);
        }
    }
    // A rectangle shrunk past nothing is an empty pie, not one of negative size.
    const QSize size = pieSize(r.width(), r.height(), in.is3D);
    const int w = size.width();
    const int h = size.height();
    TRect pie;
    pie.Left = r.Left + truncDiv(r.width() - w, 2);
    pie.Top = r.Top + truncDiv(r.height() - h, 2);
    pie.Right = pie.Left + w;
    pie.Bottom = pie.Top + h;
    // The size included the depth, which is taken off again here and which pieMetrics derives anew
    // from the width.
    if (in.is3D)
        pie.Bottom -= w / 10;
    out.pie = pie;
    return out;
}

PieMetrics pieMetrics(const TRect &pie, bool is3D, int percentExplode)
{
    PieMetrics m;
    const int w = pie.width();
    m.rx = w / 2;
    m.ry = is3D ? m.rx / 2 : m.rx;
    m.depth = w / 10;
    m.explode = roundHalfEven(m.rx * percentExplode * 0.01);
    m.centre = QPoint(pie.Left + m.rx, pie.Top + m.ry);
    return m;
}

QList<QPoint> pieLabelOrigins(const TRect &pie, const QList<float> &percents, QSize labelSize, int textHeight,
                              bool is3D, bool exploded, int percentExplode)
{
    const PieMetrics m = pieMetrics(pie, is3D, percentExplode);
    const int w = pie.width();
    // Labels in the lower half have to clear the wall as well as the face.
    const int extra = is3D ? textHeight / 2 + w / 10 : 0;
    const int hw = labelSize.width() / 2;
    const int hh = labelSize.height() / 2;
    // Half the label's diagonal keeps it off the rim in whatever direction it lies: a label of 40
    // by 30 adds 25.
    int radius = textHeight / 2 + w / 2 + roundHalfEven(std::sqrt(double(hw) * hw + double(hh) * hh));
    if (exploded)
        radius += m.explode;
    QList<QPoint> out;
    double start = 0;
    for (float pct : percents) {
        const double mid = start + pct * 0.5;
        start += pct;
        QPoint p = percentToPoint(radius, is3D, mid) + m.centre;
        const int q = percentQuadrant(mid);
        if (q == 2 || q == 3)
            p.ry() += extra;
        out << QPoint(p.x() - labelSize.width() / 2, p.y() - labelSize.height() / 2);
    }
    return out;
}

QList<QPoint> doughnutLabelOrigins(const TRect &pie, int p, int nPoint, const QList<float> &percents,
                                   QSize labelSize, bool is3D)
{
    const PieMetrics m = pieMetrics(pie, is3D, 0);
    // Half the thickness of a ring, so the box runs along the middle of the band. The factors must
    // match those in ringRect.
    const int d = nPoint == 1 ? roundHalfEven(m.ry * 0.25) : roundHalfEven(1.0 / nPoint * m.ry * 0.65 * 0.5);
    const TRect box = shrunk(ringRect(pie, p, nPoint, is3D), is3D ? 2 * d : d, d);
    const int hw2 = box.width() / 2;
    const QPoint base(box.Left + hw2 - labelSize.width() / 2,
                      box.Top - labelSize.height() / 2 + (is3D ? hw2 / 2 : hw2));
    QList<QPoint> out;
    double start = 0;
    for (float pct : percents) {
        const double mid = start + pct * 0.5;
        start += pct;
        out << base + percentToPoint(hw2, is3D, mid);
    }
    return out;
}

int sliceAtPercent(const QList<float> &percents, double percent)
{
    double end = 0;
    for (int i = 0; i < percents.size(); ++i) {
        end += percents[i];
        // A percentage on a boundary belongs to the next slice: with 30, 30 and 40, 30 gives slice
        // 2. Empty slices are never returned, and a percentage at or past the sum gives 0.
        if (end > percent)
            return i + 1;
    }
    return 0;
}

double percentAtOffset(int dx, int dy, bool is3D)
{
    // Undoes the halved height: (50, -25) is read as (50, -50), which is 12.5 percent.
    if (is3D)
        dy *= 2;
    return angleToPercent(pointAngle(dx, dy));
}

} // namespace charts
