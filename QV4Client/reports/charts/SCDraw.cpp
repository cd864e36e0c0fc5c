/*
 * Shrinks images to a smaller size with one of two filters, draws the flat and 3D boxes, lines and
 * text of a chart, and lays out its legend. A Reduction works out the filter weights once and is
 * then read-only, so reduce() can hand bands of target rows to several threads. In run() the aaLo
 * filter averages 2x2 blocks directly, while the other filter goes from source rows through a
 * narrowed intermediate buffer to target rows, using float or fixed-point code depending on the
 * processor. BandClip and NarrowedClip share a per-thread record of the band being painted, so
 * they must be nested and used on the painter's own thread.
 */
#include "reports/charts/SCDraw.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif
#endif

namespace {

// An image already in RGB32 comes back as a shallow copy sharing its pixels, so the call costs
// nothing in the usual case. The filters read pixels as 32-bit words and depend on this format.
QImage asRgb32(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

void ensureRgb32(QImage &image)
{
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
}

// One tap of the filter: a source column or row, already mirrored into range, and the share of its
// value that goes into the target pixel.
struct Contributor
{
    int index;
    float weight;
};

// For each target index the same number of taps (source index and weight of the triangle filter),
// padded with zero weights so the inner loops have a fixed length; indices outside the source are
// mirrored back into it. A zero weight adds exactly nothing, so the padding does not change a sum.
struct Contributions
{
    int taps = 0;
    std::vector<Contributor> items; // taps entries per target index
};

// Builds the taps of one axis, so the caller needs one table for the columns and one for the rows.
// Both counts must be above zero because they are used as divisors. Each target index first gets a
// list of its own, since the longest list sets the common length and is known only at the end.
Contributions contributions(int targetCount, int sourceCount)
{
    // With more than one pixel on both sides the end pixels are aligned: the first target index
    // falls on source 0 and the last on sourceCount - 1. For 101 source and 51 target pixels the
    // scale is 50 / 100 = 0.5, so target 10 is centred on source 20. The plain ratio avoids a
    // division by zero for a single pixel.
    const double scale = (targetCount > 1 && sourceCount > 1) ? double(targetCount - 1) / (sourceCount - 1)
                                                              : double(targetCount) / sourceCount;
    const double halfWidth = 1.0 / scale;
    std::vector<std::vector<Contributor>> lists(static_cast<size_t>(targetCount));
    size_t taps = 1;
    for (int i = 0; i < targetCount; ++i) {
        const double centre = i / scale;
        const int from = int(std::floor(centre - halfWidth));
        const int to = int(std::ceil(centre + halfWidth));
        for (int j = from; j <= to; ++j) {
            // The distance is measured in filter half-widths, so the triangle reaches zero at 1.
            // With scale 0.5 and centre 20, source 19 gives 0.5 and source 18 gives 1, which is
            // skipped.
            const double d = std::fabs(centre - j) * scale;
            if (d >= 1)
                continue;
            // Multiplying by the scale brings the sum of the weights close to 1: at scale 0.5,
            // sources 19, 20 and 21 get 0.25, 0.5 and 0.25. The weights are not normalised, so for
            // other scales the sum can be slightly off. Going from 200 to 100 pixels, target 0 has
            // a sum of about 1.0025, which is why the filters clamp their results.
            const float weight = float((1 - d) * scale);
            if (weight == 0)
                continue;
            // Mirroring keeps the weight of taps beyond the edge instead of losing it, which would
            // darken the border. In a source of 100, index -1 becomes 1, 100 becomes 99 and 101
            // becomes 98.
            int k = j;
            if (k < 0)
                k = -k;
            if (k >= sourceCount)
                k = 2 * sourceCount - k - 1;
            // In a very small source the mirrored index can still be outside, so it is finally
            // held to the nearest edge.
            k = std::clamp(k, 0, sourceCount - 1);
            lists[size_t(i)].push_back({k, weight});
        }
        taps = std::max(taps, lists[size_t(i)].size());
    }
    Contributions c;
    c.taps = int(taps);
    c.items.reserve(taps * size_t(targetCount));
    for (const auto &list : lists) {
        c.items.insert(c.items.end(), list.begin(), list.end());
        // Padding repeats an index the target already uses, so the filters can read it like a real
        // tap and it does not widen the range found by sourceRows(). An empty list falls back to
        // index 0.
        const int pad = list.empty() ? 0 : list.front().index;
        for (size_t k = list.size(); k < taps; ++k)
            c.items.push_back({pad, 0.0f});
    }
    return c;
}

// The weighted sum of the taps' pixels (in[index * stride]) per channel, rounded to nearest and clamped
// to 0..255.
template <int Taps>
inline quint32 filterPixel(const quint32 *in, qsizetype stride, const Contributor *taps, int count)
{
    // A positive Taps makes the loop length a compile-time constant the compiler can unroll; 0
    // selects the length given at run time.
    const int n = Taps > 0 ? Taps : count;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128 acc = _mm_setzero_ps();
    for (int k = 0; k < n; ++k) {
        __m128i px = _mm_cvtsi32_si128(int(in[taps[k].index * stride]));
        // Unpacking with zero twice widens the four 8-bit channels to four 32-bit integers, ready
        // for conversion to float. The alpha channel is summed along with the others and then
        // overwritten by the final OR.
        px = _mm_unpacklo_epi16(_mm_unpacklo_epi8(px, zero), zero);
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_cvtepi32_ps(px), _mm_set1_ps(taps[k].weight)));
    }
    acc = _mm_min_ps(_mm_max_ps(acc, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    __m128i v = _mm_cvtps_epi32(acc); // to nearest, ties to even
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    return quint32(_mm_cvtsi128_si32(v)) | 0xff000000u;
#else
    float b = 0, g = 0, r = 0;
    for (int k = 0; k < n; ++k) {
        const quint32 p = in[taps[k].index * stride];
        b += float(p & 0xff) * taps[k].weight;
        g += float((p >> 8) & 0xff) * taps[k].weight;
        r += float((p >> 16) & 0xff) * taps[k].weight;
    }
    // nearbyint follows the current rounding mode, by default to nearest with ties to even, just
    // as the SSE2 conversion does, so 100.5 becomes 100 in both branches.
    auto channel = [](float v) { return quint32(std::nearbyint(std::clamp(v, 0.0f, 255.0f))); };
    return 0xff000000u | (channel(r) << 16) | (channel(g) << 8) | channel(b);
#endif
}

// One row of output: out[i] from in + offset(i) with the taps of i.
template <int Taps>
void filterRow(const quint32 *in, qsizetype stride, const Contributions &c, quint32 *out, int count,
               bool perColumn)
{
    for (int i = 0; i < count; ++i) {
        // With perColumn each output pixel has taps of its own and they all index the same input
        // row. Without it one set of taps serves the whole row, and the input start moves along
        // with the pixel instead.
        const Contributor *taps = c.items.data() + (perColumn ? size_t(i) * size_t(c.taps) : 0);
        out[i] = filterPixel<Taps>(perColumn ? in : in + i, stride, taps, c.taps);
    }
}

#if defined(__SSE2__)
// The horizontal pass in fixed point: weights in units of 1/16384 (at most 0.04 of a level off the exact
// sum over five taps), two taps per multiply-add of 16-bit channels.
struct FixedTaps
{
    int pairs = 0;
    std::vector<int> index;      // 2 * pairs per target column
    std::vector<quint32> weight; // per pair: two 16-bit weights, low the first
};

FixedTaps fixedTaps(const Contributions &c, int count)
{
    FixedTaps f;
    // Rounded up, so five taps take three pairs and the last pair has a free second half.
    f.pairs = (c.taps + 1) / 2;
    for (int i = 0; i < count; ++i) {
        const Contributor *taps = c.items.data() + size_t(i) * size_t(c.taps);
        for (int p = 0; p < f.pairs; ++p) {
            quint32 w[2] = {0, 0};
            for (int h = 0; h < 2; ++h) {
                const int k = 2 * p + h;
                // The free half of an odd last pair points to the first tap with weight 0. The
                // pixel is still loaded, so the index has to be valid, and repeating a tap keeps
                // it within the rows sourceRows() reports for the vertical pass.
                f.index.push_back(k < c.taps ? taps[k].index : taps[0].index);
                if (k < c.taps)
                    w[h] = quint32(std::lrint(taps[k].weight * 16384.0f)) & 0xffff;
            }
            f.weight.push_back(w[0] | (w[1] << 16));
        }
    }
    return f;
}

// The horizontal pass of a near 2:1 reduction: away from the mirrored edges a column's taps are five
// consecutive source pixels, read with one unaligned load and one single load instead of a gather. Elsewhere
// the taps are gathered. The products and their sum are the same integers either way.
struct RunTaps
{
    // A column marked -1 takes its taps from the FixedTaps passed alongside, so both tables must
    // be built from the same Contributions.
    std::vector<int> first; // per target column: the first tap's source column, -1 for the gather
    struct Pair
    {
        // The alignment is required by the aligned load below.
        alignas(16) quint32 lanes[4]; // two 16-bit weights, repeated for each channel
        __m128i load() const { return _mm_load_si128(reinterpret_cast<const __m128i *>(lanes)); }
    };
    std::vector<Pair> weight; // per target column: three pairs
};

RunTaps runTaps(const Contributions &c, int count, int sourceCount)
{
    RunTaps r;
    // Each column starts out as a gather and is switched to the fast path only once its taps have
    // been checked. With more than five taps none qualify, because the fast path reads exactly
    // five pixels.
    r.first.assign(size_t(count), -1);
    r.weight.resize(size_t(count) * 3, RunTaps::Pair{{0, 0, 0, 0}});
    if (c.taps > 5)
        return r;
    for (int i = 0; i < count; ++i) {
        const Contributor *taps = c.items.data() + size_t(i) * size_t(c.taps);
        const int base = taps[0].index;
        // The fast path loads source pixels base to base + 4 whatever the real number of taps, so
        // all five must lie within the row.
        bool consecutive = base >= 0 && base + 4 < sourceCount;
        quint32 w[6] = {0, 0, 0, 0, 0, 0};
        for (int k = 0; k < c.taps && consecutive; ++k) {
            // Padding has weight 0 and repeats an earlier index, which would wrongly fail the test
            // for consecutive pixels. Its slot in w simply stays 0.
            if (taps[k].weight == 0)
                continue;
            // This is where mirrored columns drop out: taps such as 2, 1, 0, 1, 2 at the left edge
            // fail at the second one, because 1 is not 2 + 1.
            consecutive = taps[k].index == base + k;
            w[k] = quint32(std::lrint(taps[k].weight * 16384.0f)) & 0xffff;
        }
        if (!consecutive)
            continue;
        r.first[size_t(i)] = base;
        for (int p = 0; p < 3; ++p) {
            const quint32 pair = w[2 * p] | (w[2 * p + 1] << 16);
            r.weight[size_t(i) * 3 + size_t(p)] = RunTaps::Pair{{pair, pair, pair, pair}};
        }
    }
    return r;
}

// Target columns [from, to) of one row.
void filterRowRuns(const quint32 *in, const RunTaps &r, const FixedTaps &f, quint32 *out, int from, int to)
{
    const __m128i zero = _mm_setzero_si128();
    // 8192 is one half in units of 1/16384, so the shift by 14 rounds to nearest. Weights 4096,
    // 8192, 4096 on values 10, 20, 30 give 327680; adding 8192 and shifting gives 20. Exact halves
    // go up here, whereas the float code takes them to the even number.
    const __m128i half = _mm_set1_epi32(8192);
    // Both pointers advance for every column, including those on the fast path, so they always
    // match column i when a gather is needed.
    const int *index = f.index.data() + size_t(from) * size_t(2 * f.pairs);
    const quint32 *weight = f.weight.data() + size_t(from) * size_t(f.pairs);
    for (int i = from; i < to; ++i, index += 2 * f.pairs, weight += f.pairs) {
        const int first = r.first[size_t(i)];
        __m128i acc = half;
        if (first >= 0) {
            const RunTaps::Pair *w = r.weight.data() + size_t(i) * 3;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + first)); // q0..q3
            const __m128i u = _mm_srli_si128(v, 4);                                           // q1..q3, 0
            const __m128i lo = _mm_unpacklo_epi8(v, u); // (q0, q1) and (q1, q2) interleaved
            const __m128i hi = _mm_unpackhi_epi8(v, u); // (q2, q3) and (q3, 0)
            const __m128i q4 = _mm_cvtsi32_si128(int(in[first + 4]));
            // Each multiply-add yields one 32-bit sum per channel for two source pixels. Only the
            // lower halves of lo and hi are used, as they hold the pairs (q0, q1) and (q2, q3); q4
            // is paired with zeros.
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w[0].load()));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w[1].load()));
            acc = _mm_add_epi32(
                acc, _mm_madd_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(q4, zero), zero), w[2].load()));
        } else {
            for (int p = 0; p < f.pairs; ++p) {
                const __m128i a = _mm_cvtsi32_si128(int(in[index[2 * p]]));
                const __m128i b = _mm_cvtsi32_si128(int(in[index[2 * p + 1]]));
                const __m128i channels = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), zero);
                acc = _mm_add_epi32(acc, _mm_madd_epi16(channels, _mm_set1_epi32(int(weight[p]))));
            }
        }
        __m128i v = _mm_srai_epi32(acc, 14);
        v = _mm_packs_epi32(v, v);
        v = _mm_packus_epi16(v, v); // clamps to 0..255
        out[i] = quint32(_mm_cvtsi128_si32(v)) | 0xff000000u;
    }
}

// A target row of the vertical pass in fixed point: the same taps (rows, two at a time) for every pixel,
// four pixels at a time.
void filterColumnFixed(const quint32 *in, qsizetype stride, const FixedTaps &f, int row, int firstRow,
                       quint32 *out, int count)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(8192);
    // The tap indices are source rows, but the buffer starts at source row firstRow, so firstRow
    // is subtracted at each access. Every row this target row refers to must already be in the
    // buffer.
    const int *index = f.index.data() + size_t(row) * size_t(2 * f.pairs);
    const quint32 *weight = f.weight.data() + size_t(row) * size_t(f.pairs);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128i acc[4] = {half, half, half, half};
        for (int p = 0; p < f.pairs; ++p) {
            const __m128i w = _mm_set1_epi32(int(weight[p]));
            const __m128i a = _mm_loadu_si128(
                reinterpret_cast<const __m128i *>(in + (index[2 * p] - firstRow) * stride + i));
            const __m128i b = _mm_loadu_si128(
                reinterpret_cast<const __m128i *>(in + (index[2 * p + 1] - firstRow) * stride + i));
            const __m128i lo = _mm_unpacklo_epi8(a, b); // pixels 0 and 1, a and b interleaved
            const __m128i hi = _mm_unpackhi_epi8(a, b); // pixels 2 and 3
            acc[0] = _mm_add_epi32(acc[0], _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
            acc[1] = _mm_add_epi32(acc[1], _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
            acc[2] = _mm_add_epi32(acc[2], _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
            acc[3] = _mm_add_epi32(acc[3], _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
        }
        // The shifted sums are packed to 16 and then to 8 bits with saturation, which does the
        // clamping to 0..255. The OR then sets alpha to opaque, whatever was computed for it.
        const __m128i p01 = _mm_packs_epi32(_mm_srai_epi32(acc[0], 14), _mm_srai_epi32(acc[1], 14));
        const __m128i p23 = _mm_packs_epi32(_mm_srai_epi32(acc[2], 14), _mm_srai_epi32(acc[3], 14));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_or_si128(_mm_packus_epi16(p01, p23), _mm_set1_epi32(int(0xff000000u))));
    }
    // The last one to three pixels are done singly with the same integer arithmetic, so a pixel's
    // value does not depend on where the groups of four end. Loading four here could run past the
    // end of the row.
    for (; i < count; ++i) {
        __m128i acc = half;
        for (int p = 0; p < f.pairs; ++p) {
            const __m128i a = _mm_cvtsi32_si128(int(in[(index[2 * p] - firstRow) * stride + i]));
            const __m128i b = _mm_cvtsi32_si128(int(in[(index[2 * p + 1] - firstRow) * stride + i]));
            const __m128i channels = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(channels, _mm_set1_epi32(int(weight[p]))));
        }
        __m128i v = _mm_packs_epi32(_mm_srai_epi32(acc, 14), zero);
        out[i] = quint32(_mm_cvtsi128_si32(_mm_packus_epi16(v, v))) | 0xff000000u;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QV_CHARTS_AVX2 1
// The same two passes with twice as many pixels per instruction where the processor has AVX2. Every
// 128-bit half does exactly what the SSE2 code does for one pixel (or four), so the results are equal.
__attribute__((target("avx2"))) void filterRowRunsAvx2(const quint32 *in, const RunTaps &r,
                                                       const FixedTaps &f, quint32 *out, int count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(8192);
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    int i = 0;
    while (i < count) {
        const int a = r.first[size_t(i)];
        // Two neighbouring columns are done together only if both have consecutive taps. Otherwise
        // one column goes to the SSE2 code and the loop moves on by one, so a pair may start at an
        // odd column. The last column of an odd width gets -1 here and is done alone as well.
        const int b = i + 1 < count ? r.first[size_t(i) + 1] : -1;
        if (a < 0 || b < 0) {
            filterRowRuns(in, r, f, out, i, i + 1);
            ++i;
            continue;
        }
        const RunTaps::Pair *wa = r.weight.data() + size_t(i) * 3;
        const RunTaps::Pair *wb = wa + 3;
        // The lower half holds the pixels of column i and the upper half those of column i + 1.
        // The byte shift and the unpacking below stay within each half, so the two columns do not
        // mix.
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + a))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + b)), 1);
        const __m256i u = _mm256_srli_si256(v, 4);
        const __m256i lo = _mm256_unpacklo_epi8(v, u);
        const __m256i hi = _mm256_unpackhi_epi8(v, u);
        const __m256i q4 = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_cvtsi32_si128(int(in[a + 4]))),
                                                   _mm_cvtsi32_si128(int(in[b + 4])), 1);
        __m256i acc = half;
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero),
                                                      _mm256_set_m128i(wb[0].load(), wa[0].load())));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero),
                                                      _mm256_set_m128i(wb[1].load(), wa[1].load())));
        acc = _mm256_add_epi32(acc,
                               _mm256_madd_epi16(_mm256_unpacklo_epi8(_mm256_unpacklo_epi8(q4, zero), zero),
                                                 _mm256_set_m128i(wb[2].load(), wa[2].load())));
        __m256i p = _mm256_srai_epi32(acc, 14);
        p = _mm256_packs_epi32(p, p);
        p = _mm256_packus_epi16(p, p); // each half's first pixel in its lowest 32 bits
        const __m128i two = _mm_unpacklo_epi32(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
        // Stores exactly two pixels, so nothing after the current pair is overwritten.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_or_si128(two, opaque));
        i += 2;
    }
}

__attribute__((target("avx2"))) void filterColumnFixedAvx2(const quint32 *in, qsizetype stride,
                                                           const FixedTaps &f, int row, int firstRow,
                                                           quint32 *out, int count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i half = _mm256_set1_epi32(8192);
    const int *index = f.index.data() + size_t(row) * size_t(2 * f.pairs);
    const quint32 *weight = f.weight.data() + size_t(row) * size_t(f.pairs);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i acc[4] = {half, half, half, half};
        for (int p = 0; p < f.pairs; ++p) {
            const __m256i w = _mm256_set1_epi32(int(weight[p]));
            const __m256i a = _mm256_loadu_si256(
                reinterpret_cast<const __m256i *>(in + (index[2 * p] - firstRow) * stride + i));
            const __m256i b = _mm256_loadu_si256(
                reinterpret_cast<const __m256i *>(in + (index[2 * p + 1] - firstRow) * stride + i));
            const __m256i lo = _mm256_unpacklo_epi8(a, b);
            const __m256i hi = _mm256_unpackhi_epi8(a, b);
            acc[0] = _mm256_add_epi32(acc[0], _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
            acc[1] = _mm256_add_epi32(acc[1], _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
            acc[2] = _mm256_add_epi32(acc[2], _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
            acc[3] = _mm256_add_epi32(acc[3], _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
        }
        // Unpacking and packing both work within halves, so the pixels come back in their order.
        const __m256i p01 = _mm256_packs_epi32(_mm256_srai_epi32(acc[0], 14), _mm256_srai_epi32(acc[1], 14));
        const __m256i p23 = _mm256_packs_epi32(_mm256_srai_epi32(acc[2], 14), _mm256_srai_epi32(acc[3], 14));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(out + i),
            _mm256_or_si256(_mm256_packus_epi16(p01, p23), _mm256_set1_epi32(int(0xff000000u))));
    }
    if (i < count)
        filterColumnFixed(in + i, stride, f, row, firstRow, out + i, count - i);
}

bool hasAvx2()
{
    // The processor is asked once; initialising a local static is thread-safe, so bands running at
    // the same time may call this. The AVX2 functions must not be entered unless this returns
    // true, since their instructions would fault on other processors.
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif
#endif

// A target row of the vertical pass: every pixel has the same taps (rows of the intermediate image),
// four pixels at a time.
[[maybe_unused]] void filterColumnTaps(const quint32 *in, qsizetype stride, const Contributions &c,
                                       quint32 *out, int count)
{
    // Here c holds the taps of a single target row, with indices counted from the first row of the
    // buffer; run() prepares it that way. Without SSE2 the loop at the end handles the whole row.
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128 top = _mm_set1_ps(255.0f);
    for (; i + 4 <= count; i += 4) {
        __m128 acc[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (int k = 0; k < c.taps; ++k) {
            const __m128 w = _mm_set1_ps(c.items[size_t(k)].weight);
            const __m128i px = _mm_loadu_si128(
                reinterpret_cast<const __m128i *>(in + c.items[size_t(k)].index * stride + i));
            const __m128i lo = _mm_unpacklo_epi8(px, zero);
            const __m128i hi = _mm_unpackhi_epi8(px, zero);
            acc[0] = _mm_add_ps(acc[0], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)), w));
            acc[1] = _mm_add_ps(acc[1], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)), w));
            acc[2] = _mm_add_ps(acc[2], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)), w));
            acc[3] = _mm_add_ps(acc[3], _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)), w));
        }
        __m128i v[4];
        for (int p = 0; p < 4; ++p)
            v[p] = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(acc[p], _mm_setzero_ps()), top));
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_or_si128(packed, _mm_set1_epi32(int(0xff000000u))));
    }
#endif
    for (; i < count; ++i)
        out[i] = filterPixel<0>(in + i, stride, c.items.data(), c.taps);
}

[[maybe_unused]] void filterRowAnyTaps(const quint32 *in, qsizetype stride, const Contributions &c,
                                       quint32 *out, int count, bool perColumn)
{
    // Common tap counts get a copy of the loop with a fixed length; any other count uses the
    // run-time length and gives the same result.
    switch (c.taps) {
    case 3:
        filterRow<3>(in, stride, c, out, count, perColumn);
        break;
    case 4:
        filterRow<4>(in, stride, c, out, count, perColumn);
        break;
    case 5:
        filterRow<5>(in, stride, c, out, count, perColumn);
        break;
    case 6:
        filterRow<6>(in, stride, c, out, count, perColumn);
        break;
    default:
        filterRow<0>(in, stride, c, out, count, perColumn);
        break;
    }
}

// Runs work(from, to) over [0, count) in up to four bands on threads of their own; the bands are
// independent, so the result is the same however they are shared.
void inBands(int count, int minimumPerBand, const std::function<void(int, int)> &work)
{
    // hardware_concurrency() may return 0 when the number is unknown; the clamp turns that into 1,
    // and the work then runs on the calling thread.
    const int workers = std::clamp(int(std::thread::hardware_concurrency()), 1, 4);
    if (workers == 1 || count < 2 * minimumPerBand) {
        work(0, count);
        return;
    }
    // Rounding up makes the bands cover all of count, and the minimum can reduce their number.
    // With 150 rows, a minimum of 64 and four workers, the bands are 0-64, 64-128 and 128-150; the
    // last one may be shorter than the minimum.
    const int per = std::max(minimumPerBand, (count + workers - 1) / workers);
    std::vector<std::thread> threads;
    for (int first = per; first < count; first += per)
        threads.emplace_back(work, first, std::min(count, first + per));
    // The calling thread takes the first band itself. All threads are joined before returning, so
    // work may refer to local variables of the caller.
    work(0, std::min(count, per));
    for (std::thread &t : threads)
        t.join();
}

} // namespace

namespace charts {

namespace {

// The painter serves only as an identity to compare with, and narrowed counts the NarrowedClip
// objects currently alive for it.
struct BandState
{
    const QPainter *painter = nullptr;
    QRect band;
    int narrowed = 0;
};
thread_local BandState bandState;

} // namespace

BandClip::BandClip(const QPainter &painter, const QRect &band)
{
    // This replaces whatever the thread had recorded, and the destructor clears the record rather
    // than bringing back an earlier one, so one BandClip at a time is meant to be alive on a
    // thread.
    bandState = BandState{&painter, band, 0};
}

BandClip::~BandClip()
{
    bandState = BandState{};
}

const QRect *BandClip::of(const QPainter &p)
{
    // The band is reported only for the painter it was set for and only while its clip has not
    // been narrowed further; otherwise the caller gets null. The pointer leads into the thread's
    // own record, so it must not be kept beyond the BandClip or passed to another thread.
    return bandState.painter == &p && bandState.narrowed == 0 ? &bandState.band : nullptr;
}

NarrowedClip::NarrowedClip(QPainter &p) : m_painter(p)
{
    m_painter.save();
    // Counting instead of setting a flag lets these objects nest: the band becomes available again
    // when the last one ends. They must begin and end within the life of the BandClip, or the
    // count no longer matches. Painters without a band are just saved and restored.
    if (bandState.painter == &p)
        ++bandState.narrowed;
}

NarrowedClip::~NarrowedClip()
{
    if (bandState.painter == &m_painter)
        --bandState.narrowed;
    m_painter.restore();
}

// All tables a Reduction needs, filled in the constructor and only read afterwards, so threads can
// share them without locking.
struct Reduction::Taps
{
    Contributions cx;
    Contributions cy;
#if defined(__SSE2__)
    FixedTaps horizontal;
    RunTaps runs;
    FixedTaps vertical;
#endif
};

Reduction::Reduction(TAntiAlias filter, QSize source, QSize target)
    : m_filter(filter == aaLo ? aaLo : aaHi), m_source(source), m_target(target)
{
    if (m_filter == aaLo) {
        // An odd last source row has no partner and is dropped: 101 source rows give at most 50.
        // Target rows beyond that are not written.
        m_rows = std::max(0, std::min(target.height(), source.height() / 2));
        return;
    }
    // Returning here keeps zero sizes out of contributions(), which divides by them.
    if (source.isEmpty() || target.isEmpty())
        return;
    m_rows = target.height();
    m_taps = std::make_unique<Taps>();
    m_taps->cx = contributions(target.width(), source.width());
    m_taps->cy = contributions(target.height(), source.height());
#if defined(__SSE2__)
    m_taps->horizontal = fixedTaps(m_taps->cx, target.width());
    m_taps->runs = runTaps(m_taps->cx, target.width(), source.width());
    m_taps->vertical = fixedTaps(m_taps->cy, target.height());
#endif
}

// Defined here because the unique_ptr needs the complete type Taps to delete it.
Reduction::~Reduction() = default;

std::pair<int, int> Reduction::sourceRows(int from, int to) const
{
    from = std::max(from, 0);
    to = std::min(to, m_rows);
    if (from >= to)
        return {0, 0};
    // A 2x2 average reads two source rows per target row, so target rows 3 to 5 (end excluded)
    // need source rows 6 to 10.
    if (m_filter == aaLo)
        return {2 * from, 2 * to};
    const Contributions &cy = m_taps->cy;
    int lo = m_source.height();
    int hi = 0;
    // Scans the taps of all requested rows, because mirrored taps at the edges need not be in
    // ascending order. The result is half open: reducing 200 rows to 100, target rows 16 to 32
    // need source rows 31 to 65.
    for (size_t k = size_t(from) * size_t(cy.taps); k < size_t(to) * size_t(cy.taps); ++k) {
        lo = std::min(lo, cy.items[k].index);
        hi = std::max(hi, cy.items[k].index + 1);
    }
    return {lo, hi};
}

void Reduction::run(const QImage &source, QImage &target, int from, int to) const
{
    Q_ASSERT(source.format() == QImage::Format_RGB32 && target.format() == QImage::Format_RGB32);
    Q_ASSERT(source.size() == m_source && target.size() == m_target);
    // Rows outside the image are cut off, so a caller may ask for too many; an empty range does
    // nothing.
    from = std::max(from, 0);
    to = std::min(to, m_rows);
    if (from >= to)
        return;
    const uchar *sourceBits = source.constBits();
    const qsizetype sourceStride = source.bytesPerLine();
    // The caller has detached the target: several threads may be writing their rows of it.
    uchar *targetBits = const_cast<uchar *>(target.constBits());
    const qsizetype targetStride = target.bytesPerLine();
    if (m_filter == aaLo) {
        // Limited by both images, so an odd last source column is ignored and target columns
        // beyond half the source width stay as they are.
        const int w = std::min(m_target.width(), m_source.width() / 2);
        for (int y = from; y < to; ++y) {
            const quint32 *s0 = reinterpret_cast<const quint32 *>(sourceBits + (2 * y) * sourceStride);
            const quint32 *s1 = reinterpret_cast<const quint32 *>(sourceBits + (2 * y + 1) * sourceStride);
            quint32 *t = reinterpret_cast<quint32 *>(targetBits + y * targetStride);
            for (int x = 0; x < w; ++x) {
                const quint32 a = s0[2 * x], b = s0[2 * x + 1], c = s1[2 * x], d = s1[2 * x + 1];
                // Each channel's four values summed in its own 10-bit field, then shifted down by 2.
                const quint32 lowSum =
                    (a & 0x00ff00ff) + (b & 0x00ff00ff) + (c & 0x00ff00ff) + (d & 0x00ff00ff);
                const quint32 midSum =
                    ((a >> 8) & 0xff) + ((b >> 8) & 0xff) + ((c >> 8) & 0xff) + ((d >> 8) & 0xff);
                // A channel's sum is at most 4 * 255 = 1020, which fits in 10 bits, so red and
                // blue can share one word. The shift pushes the two lowest bits of red down
                // towards blue, and the mask removes them. The average is rounded down: 10, 11,
                // 11, 11 sum to 43 and give 10.
                t[x] = 0xff000000u | ((lowSum >> 2) & 0x00ff00ff) | ((midSum >> 2) << 8);
            }
        }
        return;
    }

    const int tw = m_target.width();
    const quint32 *src = reinterpret_cast<const quint32 *>(sourceBits);
    // Strides are converted from bytes to pixels, as the pointers here step in 32-bit words.
    const qsizetype srcStride = sourceStride / 4;
    quint32 *out = reinterpret_cast<quint32 *>(targetBits);
    const qsizetype outStride = targetStride / 4;

    // Target rows are made in small bands: the horizontal pass fills just the intermediate rows (target
    // width, source rows) a band's taps reach, which stay in the cache for its vertical pass. Each row's
    // pixels depend on the source alone, so any split of the rows gives the same image.
    constexpr int BandRows = 16;
#if defined(QV_CHARTS_AVX2)
    const bool avx2 = hasAvx2();
#endif
    // Local to the call, so each thread has its own buffer; successive bands reuse its memory.
    std::vector<quint32> between;
#if !defined(__SSE2__)
    const Contributions &cy = m_taps->cy;
    Contributions row;
    row.taps = cy.taps;
#endif
    for (int first = from; first < to; first += BandRows) {
        const int last = std::min(to, first + BandRows);
        // Neighbouring bands overlap slightly in the source: going from 200 to 100 rows, one ends
        // before source row 65 and the next starts at 63. Those two rows are filtered again, which
        // keeps bands independent.
        const auto [lo, hi] = sourceRows(first, last);
        between.resize(size_t(hi - lo) * size_t(tw));
        for (int y = lo; y < hi; ++y) {
            quint32 *line = between.data() + size_t(y - lo) * size_t(tw);
#if defined(__SSE2__)
#if defined(QV_CHARTS_AVX2)
            if (avx2)
                filterRowRunsAvx2(src + y * srcStride, m_taps->runs, m_taps->horizontal, line, tw);
            else
#endif
                filterRowRuns(src + y * srcStride, m_taps->runs, m_taps->horizontal, line, 0, tw);
#else
            filterRowAnyTaps(src + y * srcStride, 1, m_taps->cx, line, tw, true);
#endif
        }
        for (int i = first; i < last; ++i) {
#if defined(__SSE2__)
#if defined(QV_CHARTS_AVX2)
            if (avx2)
                filterColumnFixedAvx2(between.data(), tw, m_taps->vertical, i, lo, out + i * outStride, tw);
            else
#endif
                filterColumnFixed(between.data(), tw, m_taps->vertical, i, lo, out + i * outStride, tw);
#else
            // The row's taps are copied before being shifted to the start of the buffer, because
            // the shared table is in use by other threads and its indices must stay source rows.
            row.items.assign(cy.items.begin() + size_t(i) * size_t(cy.taps),
                             cy.items.begin() + size_t(i + 1) * size_t(cy.taps));
            for (Contributor &c : row.items)
                c.index -= lo;
            filterColumnTaps(between.data(), tw, row, out + i * outStride, tw);
#endif
        }
    }
}

} // namespace charts

namespace {

void reduce(TAntiAlias filter, const QImage &sourceImage, QImage &target)
{
    // Holding a copy of the source keeps its pixels alive and unchanged even when source and
    // target share their data: bits() below then gives the target memory of its own.
    const QImage source = asRgb32(sourceImage);
    ensureRgb32(target);
    if (source.isNull() || target.isNull())
        return;
    const charts::Reduction reduction(filter, source.size(), target.size());
    // Detached here, once, before the threads write their rows.
    target.bits();
    // Bands of at least 64 rows make starting a thread worthwhile, so an image under 128 rows is
    // done on the calling thread.
    inBands(reduction.rows(), 64, [&](int from, int to) { reduction.run(source, target, from, to); });
}

} // namespace

void HalveBitmap(const QImage &source, QImage &target)
{
    reduce(aaLo, source, target);
}

void ResampleBitmap(const QImage &source, QImage &target)
{
    reduce(aaHi, source, target);
}

void DrawBox(QPainter &canvas, int x1, int y1, int x2, int y2, const QColor &color, bool frameOnly)
{
    const QBrush saved = canvas.brush();
    canvas.setBrush(color);
    if (frameOnly) {
        // A polyline is neither closed nor filled, so the first corner is repeated at the end and
        // the inside stays as it was. The polygon in the other branch closes itself. Outlines use
        // the canvas's current pen in both cases.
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
        // The depth goes right and up, and y grows downwards, hence x + depth and y - depth. A box
        // from (10, 20) to (30, 60) with depth 5 has its far upper right corner at (35, 15). The
        // top keeps the front's colour.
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
    // Qt places text by its baseline; adding the ascent makes y the top of the text instead.
    canvas.drawText(QPoint(x, y + canvas.fontMetrics().ascent()), text);
}

void TextOutAngle(QPainter &canvas, int x, int y, const QString &text, int angle)
{
    canvas.save();
    canvas.translate(x, y);
    // The angle is in tenths of a degree, counterclockwise, while Qt turns clockwise for positive
    // values: 900 becomes -90 and the text reads upwards. The text turns around its top left
    // corner (x, y), because the origin is moved there first.
    canvas.rotate(-angle / 10.0);
    canvas.drawText(QPoint(0, canvas.fontMetrics().ascent()), text);
    canvas.restore();
}

QColor AdjustColor(const QColor &color, int delta)
{
    // Converting first makes the channels valid for colours given in another model such as HSV.
    // Each channel is clamped, so with -32 a value of 200 becomes 168 and 20 becomes 0. The result
    // is opaque, as alpha is not carried over.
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
    // Without series both rect and legend stay untouched, which also keeps the row and column
    // calculations below from working with zero.
    if (nSeries <= 0)
        return;
    // All spacing derives from the item height h: for h = 16 the margin m is 8 and the gap s
    // between rows is 12.
    const int m = truncDiv(h, 2);
    const int s = m + truncDiv(m, 2);
    const bool sideways = alignment == laLeft || alignment == laRight;
    if (visible) {
        int tw = widestText;
        if (sideways) {
            int w = tw + h + m;
            // A legend at the side may take at most maxWidth percent of the width, and the text
            // width is cut to match. With width 400, maxWidth 20, h 16 and text 100, the wanted
            // 124 becomes 80 and the text gets 80 - 16 - 8 = 56.
            const int limit = roundHalfEven(double(rect.width()) * maxWidth * 0.01);
            if (limit < w) {
                w = limit;
                tw = limit - h - m;
            }
            if (alignment == laRight) {
                legend.rect.Right = rect.Right - m;
                legend.rect.Left = legend.rect.Right - w;
                // The plot area gives up the legend's width plus the margins on either side: with
                // a right edge of 400 and a legend 80 wide, the legend spans 312 to 392 and the
                // plot ends at 288.
                rect.Right = legend.rect.Left - h - m;
            } else {
                legend.rect.Left = rect.Left + m;
                legend.rect.Right = legend.rect.Left + w;
                rect.Left = legend.rect.Right + h + m;
            }
        } else {
            int columns = truncDiv(rect.width(), 2 * h + tw + m);
            columns = std::clamp(columns, 1, nSeries);
            // r is the number of rows minus one. With five series and room for four columns r is
            // 1; three columns still give two rows but two would need three, so three are used.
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
    // The other axis is centred even for a hidden legend, using the columns and text width it came
    // with; rect itself is then not reduced. The changes to rect above concern the opposite axis,
    // so they do not shift this centring.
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
        // Items are numbered from 1 and fill row by row. With five items in three columns, item 5
        // is in column 1 of row 1, counted from 0. In a box 276 wide and 44 high that puts it at x
        // = 92 and y = 22 + 3 from the corner, the 3 centring a 16-high item in its 22-high row.
        const int columns = std::max(1, legend.columns);
        const int rows = (nSeries - 1) / columns + 1;
        const int offset = truncDiv(truncDiv(r.height(), rows) - h, 2);
        const int c = (i - 1) % columns;
        const int row = (i - 1) / columns;
        x = roundHalfEven(double(c) / columns * r.width()) + r.Left;
        y = roundHalfEven(double(row) / rows * r.height()) + r.Top + offset;
    } else {
        // An item wider than the box (its text is cut to fit) starts at the box's left edge; centring it
        // would push the symbol out of the box over the plot.
        itemWidth = std::min(itemWidth, std::max(0, r.width()));
        x = r.Left + truncDiv(r.width() - itemWidth, 2);
        // The box is split evenly into nSeries strips and the item centred in its own: four items
        // in a height of 100 get 25 each, so item 2 with h = 16 starts at 25 + 4 = 29. The lower
        // limit of 1 avoids a division by zero.
        const int offset = truncDiv(truncDiv(r.height(), std::max(1, nSeries)) - h, 2);
        y = roundHalfEven(double(i - 1) / std::max(1, nSeries) * r.height()) + r.Top + offset;
    }
    return TRect{x, y, x + itemWidth, y + h};
}

} // namespace charts
