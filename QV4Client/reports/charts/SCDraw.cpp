#include "reports/charts/SCDraw.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

QImage asRgb32(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

void ensureRgb32(QImage &image)
{
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
}

struct Contributor
{
    int index;
    float weight;
};

// For each target index, the source indices and weights of the triangle filter; indices outside the
// source are mirrored back into it.
struct Contributions
{
    std::vector<int> start; // per target: first entry in items, size targetCount + 1
    std::vector<Contributor> items;
};

Contributions contributions(int targetCount, int sourceCount)
{
    Contributions c;
    c.start.reserve(size_t(targetCount) + 1);
    const double scale = (targetCount > 1 && sourceCount > 1) ? double(targetCount - 1) / (sourceCount - 1)
                                                              : double(targetCount) / sourceCount;
    const double halfWidth = 1.0 / scale;
    for (int i = 0; i < targetCount; ++i) {
        c.start.push_back(int(c.items.size()));
        const double centre = i / scale;
        const int from = int(std::floor(centre - halfWidth));
        const int to = int(std::ceil(centre + halfWidth));
        for (int j = from; j <= to; ++j) {
            const double d = std::fabs(centre - j) * scale;
            if (d >= 1)
                continue;
            const float weight = float((1 - d) * scale);
            if (weight == 0)
                continue;
            int k = j;
            if (k < 0)
                k = -k;
            if (k >= sourceCount)
                k = 2 * sourceCount - k - 1;
            k = std::clamp(k, 0, sourceCount - 1);
            c.items.push_back({k, weight});
        }
    }
    c.start.push_back(int(c.items.size()));
    return c;
}

// out[i] = sum of weight * in[index * stride] for the contributors of i, per channel, rounded to nearest
// and clamped to 0..255.
inline quint32 filterPixel(const quint32 *in, qsizetype stride, const Contributor *from,
                           const Contributor *to)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128 acc = _mm_setzero_ps();
    for (const Contributor *c = from; c != to; ++c) {
        __m128i px = _mm_cvtsi32_si128(int(in[c->index * stride]));
        px = _mm_unpacklo_epi16(_mm_unpacklo_epi8(px, zero), zero);
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_cvtepi32_ps(px), _mm_set1_ps(c->weight)));
    }
    acc = _mm_min_ps(_mm_max_ps(acc, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    __m128i v = _mm_cvtps_epi32(acc); // to nearest, ties to even
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    return quint32(_mm_cvtsi128_si32(v)) | 0xff000000u;
#else
    float b = 0, g = 0, r = 0;
    for (const Contributor *c = from; c != to; ++c) {
        const quint32 p = in[c->index * stride];
        b += float(p & 0xff) * c->weight;
        g += float((p >> 8) & 0xff) * c->weight;
        r += float((p >> 16) & 0xff) * c->weight;
    }
    auto channel = [](float v) { return quint32(std::nearbyint(std::clamp(v, 0.0f, 255.0f))); };
    return 0xff000000u | (channel(r) << 16) | (channel(g) << 8) | channel(b);
#endif
}

} // namespace

void HalveBitmap(const QImage &sourceImage, QImage &target)
{
    const QImage source = asRgb32(sourceImage);
    ensureRgb32(target);
    const int w = std::min(target.width(), source.width() / 2);
    const int h = std::min(target.height(), source.height() / 2);
    for (int y = 0; y < h; ++y) {
        const quint32 *s0 = reinterpret_cast<const quint32 *>(source.constScanLine(2 * y));
        const quint32 *s1 = reinterpret_cast<const quint32 *>(source.constScanLine(2 * y + 1));
        quint32 *t = reinterpret_cast<quint32 *>(target.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const quint32 a = s0[2 * x], b = s0[2 * x + 1], c = s1[2 * x], d = s1[2 * x + 1];
            // Each channel's four values summed in its own 10-bit field, then shifted down by 2.
            const quint32 lowSum = (a & 0x00ff00ff) + (b & 0x00ff00ff) + (c & 0x00ff00ff) + (d & 0x00ff00ff);
            const quint32 midSum =
                ((a >> 8) & 0xff) + ((b >> 8) & 0xff) + ((c >> 8) & 0xff) + ((d >> 8) & 0xff);
            t[x] = 0xff000000u | ((lowSum >> 2) & 0x00ff00ff) | ((midSum >> 2) << 8);
        }
    }
}

void ResampleBitmap(const QImage &sourceImage, QImage &target)
{
    const QImage source = asRgb32(sourceImage);
    ensureRgb32(target);
    const int sw = source.width(), sh = source.height();
    const int tw = target.width(), th = target.height();
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0)
        return;
    const Contributions cx = contributions(tw, sw);
    const Contributions cy = contributions(th, sh);

    // Horizontal pass into an image of the target's width and the source's height.
    QImage between(tw, sh, QImage::Format_RGB32);
    for (int y = 0; y < sh; ++y) {
        const quint32 *in = reinterpret_cast<const quint32 *>(source.constScanLine(y));
        quint32 *out = reinterpret_cast<quint32 *>(between.scanLine(y));
        for (int i = 0; i < tw; ++i)
            out[i] = filterPixel(in, 1, cx.items.data() + cx.start[i], cx.items.data() + cx.start[i + 1]);
    }
    // Vertical pass into the target.
    const qsizetype stride = between.bytesPerLine() / 4;
    const quint32 *base = reinterpret_cast<const quint32 *>(between.constBits());
    for (int i = 0; i < th; ++i) {
        quint32 *out = reinterpret_cast<quint32 *>(target.scanLine(i));
        const Contributor *from = cy.items.data() + cy.start[i];
        const Contributor *to = cy.items.data() + cy.start[i + 1];
        for (int x = 0; x < tw; ++x)
            out[x] = filterPixel(base + x, stride, from, to);
    }
}

void DrawBox(QPainter &canvas, int x1, int y1, int x2, int y2, const QColor &color, bool frameOnly)
{
    const QBrush saved = canvas.brush();
    canvas.setBrush(color);
    if (frameOnly) {
        const QPoint outline[] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
        canvas.drawPolyline(outline, 5);
    } else {
        const QPoint corners[] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
        canvas.drawPolygon(corners, 4);
    }
    canvas.setBrush(saved);
}

void DrawBox3D(QPainter &canvas, int x1, int y1, int x2, int y2, int depth, const QColor &color,
               const QColor &sideColor, bool top, bool side)
{
    const QBrush saved = canvas.brush();
    canvas.setBrush(color);
    const QPoint front[] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    canvas.drawPolygon(front, 4);
    if (top) {
        const QPoint face[] = {{x1, y1}, {x2, y1}, {x2 + depth, y1 - depth}, {x1 + depth, y1 - depth}};
        canvas.drawPolygon(face, 4);
    }
    if (side) {
        canvas.setBrush(sideColor);
        const QPoint face[] = {{x2, y2}, {x2, y1}, {x2 + depth, y1 - depth}, {x2 + depth, y2 - depth}};
        canvas.drawPolygon(face, 4);
    }
    canvas.setBrush(saved);
}

void DrawLine(QPainter &canvas, int x1, int y1, int x2, int y2)
{
    canvas.drawLine(x1, y1, x2, y2);
}

void TextOutPlain(QPainter &canvas, int x, int y, const QString &text)
{
    canvas.drawText(QPoint(x, y + canvas.fontMetrics().ascent()), text);
}

void TextOutAngle(QPainter &canvas, int x, int y, const QString &text, int angle)
{
    canvas.save();
    canvas.translate(x, y);
    canvas.rotate(-angle / 10.0);
    canvas.drawText(QPoint(0, canvas.fontMetrics().ascent()), text);
    canvas.restore();
}

QColor AdjustColor(const QColor &color, int delta)
{
    const QColor rgb = color.toRgb();
    auto adjust = [delta](int channel) { return std::clamp(channel + delta, 0, 255); };
    return QColor(adjust(rgb.red()), adjust(rgb.green()), adjust(rgb.blue()));
}

QColor DarkenColor(const QColor &color)
{
    return AdjustColor(color, -32);
}

namespace charts {

void layoutLegend(TRect &rect, LegendGeometry &legend, TLegendAlignment alignment, int maxWidth, bool visible,
                  int nSeries, int h, int widestText)
{
    if (nSeries <= 0)
        return;
    const int m = truncDiv(h, 2);
    const int s = m + truncDiv(m, 2);
    const bool sideways = alignment == laLeft || alignment == laRight;
    if (visible) {
        int tw = widestText;
        if (sideways) {
            int w = tw + h + m;
            const int limit = roundHalfEven(double(rect.width()) * maxWidth * 0.01);
            if (limit < w) {
                w = limit;
                tw = limit - h - m;
            }
            if (alignment == laRight) {
                legend.rect.Right = rect.Right - m;
                legend.rect.Left = legend.rect.Right - w;
                rect.Right = legend.rect.Left - h - m;
            } else {
                legend.rect.Left = rect.Left + m;
                legend.rect.Right = legend.rect.Left + w;
                rect.Left = legend.rect.Right + h + m;
            }
        } else {
            int columns = truncDiv(rect.width(), 2 * h + tw + m);
            columns = std::clamp(columns, 1, nSeries);
            const int r = (nSeries - 1) / columns;
            // The fewest columns that keep the same number of rows.
            while (columns > 1 && (nSeries - 1) / (columns - 1) + 1 == r + 1)
                --columns;
            legend.columns = columns;
            const int height = (r + 1) * h + r * s;
            if (alignment == laTop) {
                legend.rect.Top = rect.Top + m;
                legend.rect.Bottom = legend.rect.Top + height;
                rect.Top = legend.rect.Bottom + m + h;
            } else {
                legend.rect.Bottom = rect.Bottom - m;
                legend.rect.Top = legend.rect.Bottom - height;
                rect.Bottom = legend.rect.Top - m - h;
            }
        }
        legend.textWidth = tw;
    }
    if (sideways) {
        const int total = nSeries * h + (nSeries - 1) * s;
        legend.rect.Top = rect.Top + truncDiv(rect.height(), 2) - truncDiv(total, 2);
        legend.rect.Bottom = legend.rect.Top + total;
    } else {
        const int total = legend.columns * (2 * h + legend.textWidth);
        legend.rect.Left = rect.Left + truncDiv(rect.width() - total, 2);
        legend.rect.Right = legend.rect.Left + total;
    }
}

TRect legendItemRect(const LegendGeometry &legend, TLegendAlignment alignment, int nSeries, int i, int h,
                     int itemWidth)
{
    const TRect &r = legend.rect;
    int x;
    int y;
    if (alignment == laTop || alignment == laBottom) {
        const int columns = std::max(1, legend.columns);
        const int rows = (nSeries - 1) / columns + 1;
        const int offset = truncDiv(truncDiv(r.height(), rows) - h, 2);
        const int c = (i - 1) % columns;
        const int row = (i - 1) / columns;
        x = roundHalfEven(double(c) / columns * r.width()) + r.Left;
        y = roundHalfEven(double(row) / rows * r.height()) + r.Top + offset;
    } else {
        x = r.Left + truncDiv(r.width() - itemWidth, 2);
        const int offset = truncDiv(truncDiv(r.height(), std::max(1, nSeries)) - h, 2);
        y = roundHalfEven(double(i - 1) / std::max(1, nSeries) * r.height()) + r.Top + offset;
    }
    return TRect{x, y, x + itemWidth, y + h};
}

} // namespace charts
