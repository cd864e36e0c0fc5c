#include "foundation/FastStrings.h"

#include "foundation/BlockScans.h"

#include <immintrin.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// ---- Block scans -------------------------------------------------------------------------------
// CharPos and CharPosBack leave it to the C library; the other scans are the block scans of
// BlockScans.h. The helpers below serve the searches and comparisons on 16-byte blocks.

inline __m128i load16(const char *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline quint64 hitMask(__m128i hits)
{
    return quint64(unsigned(_mm_movemask_epi8(hits)));
}

// The predicates and scans on SSE2 blocks; processors with AVX2 get the wider ones (see haveAvx2).
using OtherByte = OtherByteOf<Sse2>;
using EitherByte = EitherByteOf<Sse2>;
using EqualUnit = EqualUnitOf<Sse2>;
using OtherUnit = OtherUnitOf<Sse2>;
using EitherUnit = EitherUnitOf<Sse2>;

template <typename T, typename Pred> qsizetype scanForward(const T *buffer, qsizetype length, const Pred &pred)
{
    return scanForwardWith<Sse2>(buffer, length, pred);
}

template <typename T, typename Pred> qsizetype scanBackward(const T *buffer, qsizetype length, const Pred &pred)
{
    return scanBackwardWith<Sse2>(buffer, length, pred);
}

// In cache the SSE2 blocks reach only about half of the C library's memchr, which uses the widest
// vectors the processor has; QV_FASTSTRINGS_SSE2 in the environment keeps the SSE2 blocks, so that
// the tests cover them too.
const bool haveAvx2 = [] {
    if (std::getenv("QV_FASTSTRINGS_SSE2"))
        return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// ---- Case folding and comparison ----------------------------------------------------------------

template <typename T> constexpr T foldAscii(T c)
{
    return (c >= T('a') && c <= T('z')) ? T(c - 32) : c;
}

template <typename T> constexpr bool isAsciiLetter(T c)
{
    return char16_t(char16_t(c | 32) - u'a') < 26;
}

inline __m128i foldBytes(__m128i x)
{
    const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8('a'));
    const __m128i lower = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(25)), t);
    return _mm_sub_epi8(x, _mm_and_si128(lower, _mm_set1_epi8(32)));
}

inline __m128i foldUnits(__m128i x)
{
    // Unsigned "x - 'a' < 26" through a signed compare with the sign bit flipped.
    const __m128i t = _mm_xor_si128(_mm_sub_epi16(x, _mm_set1_epi16(0x61)), _mm_set1_epi16(short(0x8000)));
    const __m128i lower = _mm_cmplt_epi16(t, _mm_set1_epi16(short(0x8000 + 26)));
    return _mm_sub_epi16(x, _mm_and_si128(lower, _mm_set1_epi16(32)));
}

// Number of leading elements of a and b that are equal (ASCII letters folded when ignoring case).
template <typename T> qsizetype commonPrefix(const T *a, const T *b, qsizetype length, bool ignoreCase)
{
    constexpr qsizetype unitsPerBlock = 16 / sizeof(T);
    if (length < unitsPerBlock) {
        qsizetype i = 0;
        if (ignoreCase) {
            while (i < length && foldAscii(a[i]) == foldAscii(b[i]))
                ++i;
        } else {
            while (i < length && a[i] == b[i])
                ++i;
        }
        return i;
    }
    const char *pa = reinterpret_cast<const char *>(a);
    const char *pb = reinterpret_cast<const char *>(b);
    const qsizetype bytes = length * qsizetype(sizeof(T));
    auto differing = [ignoreCase](__m128i x, __m128i y) -> unsigned {
        if (ignoreCase) {
            if constexpr (sizeof(T) == 1) {
                x = foldBytes(x);
                y = foldBytes(y);
            } else {
                x = foldUnits(x);
                y = foldUnits(y);
            }
        }
        return ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & 0xFFFFu;
    };
    qsizetype i = 0;
    for (; i + 16 <= bytes; i += 16) {
        if (const unsigned m = differing(load16(pa + i), load16(pb + i)))
            return (i + __builtin_ctz(m)) / qsizetype(sizeof(T));
    }
    if (i < bytes) {
        const qsizetype last = bytes - 16;
        if (const unsigned m = differing(load16(pa + last), load16(pb + last)))
            return (last + __builtin_ctz(m)) / qsizetype(sizeof(T));
    }
    return length;
}

// ---- Find-all ----------------------------------------------------------------------------------

// Both cases of an ASCII letter, or the element alone.
template <typename T> auto anyCaseOf(T c, bool ignoreCase)
{
    using Pred = std::conditional_t<sizeof(T) == 1, EitherByte, EitherUnit>;
    return Pred(c, ignoreCase && isAsciiLetter(c) ? T(c ^ 32) : c);
}

// One bit per element of a block: every bit of a byte block, the low bit of each unit's pair.
template <typename T> unsigned elementBits(__m128i hits)
{
    const unsigned bits = unsigned(_mm_movemask_epi8(hits));
    return sizeof(T) == 1 ? bits : bits & 0x5555u;
}

// Linear fallback for texts where the skipping search keeps meeting long partial matches: the
// same leftmost, non-overlapping matches, found in one pass over the rest of the text.
template <typename T, typename OnMatch>
void findAllLinear(const T *text, qsizetype n, qsizetype from, const T *pat, qsizetype m, bool ignoreCase,
                   OnMatch &onMatch)
{
    std::vector<T> p(pat, pat + m);
    if (ignoreCase) {
        for (T &c : p)
            c = foldAscii(c);
    }
    std::vector<qsizetype> border(size_t(m), 0);
    for (qsizetype q = 1, k = 0; q < m; ++q) {
        while (k > 0 && p[size_t(k)] != p[size_t(q)])
            k = border[size_t(k - 1)];
        if (p[size_t(k)] == p[size_t(q)])
            ++k;
        border[size_t(q)] = k;
    }
    qsizetype q = 0;
    for (qsizetype i = from; i < n; ++i) {
        const T c = ignoreCase ? foldAscii(text[i]) : text[i];
        while (q > 0 && p[size_t(q)] != c)
            q = border[size_t(q - 1)];
        if (p[size_t(q)] == c)
            ++q;
        if (q == m) {
            onMatch(i - m + 1);
            q = 0;
        }
    }
}

// Every leftmost, non-overlapping match of pat in text, in ascending order. A start is a candidate
// only when both its first and its last element fit the pattern; both are tested for 16 bytes of
// starts at once, so the text is skipped at block speed until both fit (a long run of "a" searched for
// "aaab" never yields a candidate). Candidates are then compared in full. Should the full comparisons
// keep meeting long partial matches, the rest goes to the linear pass, so the cost stays linear.
template <typename T, typename OnMatch>
void findAll(const T *text, qsizetype n, const T *pat, qsizetype m, bool ignoreCase, OnMatch &&onMatch)
{
    if (m <= 0 || m > n)
        return;
    const auto firstFits = anyCaseOf(pat[0], ignoreCase);
    if (m == 1) {
        for (qsizetype offset = 0; offset < n;) {
            qsizetype hit;
            if constexpr (sizeof(T) == 1)
                hit = firstFits.a == firstFits.b ? CharPos(firstFits.a, text + offset, n - offset)
                                                 : scanForward(text + offset, n - offset, firstFits);
            else
                hit = scanForward(text + offset, n - offset, firstFits);
            if (hit < 0)
                return;
            onMatch(offset + hit);
            offset += hit + 1;
            // Where hits lie close together, the blocks that follow are taken a mask at a time
            // rather than with one scan per hit; the first block without a hit goes back to scanning.
            constexpr qsizetype unitsPerBlock = 16 / sizeof(T);
            while (offset + unitsPerBlock <= n) {
                unsigned bits = elementBits<T>(firstFits.hits(load16(reinterpret_cast<const char *>(text + offset))));
                if (!bits) {
                    offset += unitsPerBlock;
                    break;
                }
                for (; bits; bits &= bits - 1)
                    onMatch(offset + __builtin_ctz(bits) / qsizetype(sizeof(T)));
                offset += unitsPerBlock;
            }
        }
        return;
    }

    const auto lastFits = anyCaseOf(pat[m - 1], ignoreCase);
    constexpr qsizetype unitsPerBlock = 16 / sizeof(T);
    const qsizetype lastStart = n - m;
    qsizetype next = 0; // no match may start before the end of the previous one
    qsizetype partialWork = 0;
    // False when the search hands over to the linear pass.
    auto tryStart = [&](qsizetype start) -> bool {
        const qsizetype same = commonPrefix(text + start, pat, m, ignoreCase);
        if (same == m) {
            onMatch(start);
            next = start + m;
            return true;
        }
        partialWork += same;
        if (partialWork <= 2 * start + 256)
            return true;
        findAllLinear(text, n, start + 1, pat, m, ignoreCase, onMatch);
        return false;
    };

    // Element bits of the starts at..at+unitsPerBlock-1 whose first and last element fit.
    const __m128i first0 = firstFits.va, first1 = firstFits.vb, last0 = lastFits.va, last1 = lastFits.vb;
    auto fitting = [=](qsizetype at) -> unsigned {
        const __m128i firsts = load16(reinterpret_cast<const char *>(text + at));
        const __m128i lasts = load16(reinterpret_cast<const char *>(text + at + m - 1));
        __m128i f, l;
        if constexpr (sizeof(T) == 1) {
            f = _mm_or_si128(_mm_cmpeq_epi8(firsts, first0), _mm_cmpeq_epi8(firsts, first1));
            l = _mm_or_si128(_mm_cmpeq_epi8(lasts, last0), _mm_cmpeq_epi8(lasts, last1));
        } else {
            f = _mm_or_si128(_mm_cmpeq_epi16(firsts, first0), _mm_cmpeq_epi16(firsts, first1));
            l = _mm_or_si128(_mm_cmpeq_epi16(lasts, last0), _mm_cmpeq_epi16(lasts, last1));
        }
        return elementBits<T>(_mm_and_si128(f, l));
    };

    // Two blocks per round; at the top of each round no start of it lies before next.
    qsizetype i = 0;
    while (i + 2 * unitsPerBlock - 1 <= lastStart) {
        quint64 bits = fitting(i) | quint64(fitting(i + unitsPerBlock)) << 16;
        if (Q_UNLIKELY(bits)) {
            for (; bits; bits &= bits - 1) {
                const qsizetype start = i + __builtin_ctzll(bits) / qsizetype(sizeof(T));
                if (start >= next && !tryStart(start))
                    return;
            }
            i = qMax(i + 2 * unitsPerBlock, next);
        } else {
            i += 2 * unitsPerBlock;
        }
    }
    for (qsizetype start = qMax(i, next); start <= lastStart; start = qMax(start + 1, next)) {
        if (firstFits.test(text[start]) && lastFits.test(text[start + m - 1]) && !tryStart(start))
            return;
    }
}

template <typename T>
std::unique_ptr<TLinkedList> findAllList(const T *text, qsizetype n, const T *pat, qsizetype m,
                                         bool ignoreCase)
{
    auto list = std::make_unique<TLinkedList>();
    findAll(text, n, pat, m, ignoreCase, [&list](qsizetype position) { list->Append(position); });
    return list;
}

// One unit for one unit, case observed or both cases of a letter: a select over whole blocks.
template <typename T> void substituteUnits(const T *text, qsizetype n, T out0, T out1, T with, T *out)
{
    using Pred = std::conditional_t<sizeof(T) == 1, EitherByte, EitherUnit>;
    const Pred pred(out0, out1);
    const __m128i w = sizeof(T) == 1 ? _mm_set1_epi8(char(with)) : _mm_set1_epi16(short(with));
    const char *p = reinterpret_cast<const char *>(text);
    char *o = reinterpret_cast<char *>(out);
    const qsizetype bytes = n * qsizetype(sizeof(T));
    qsizetype i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = load16(p + i);
        const __m128i hit = pred.hits(x);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i),
                         _mm_or_si128(_mm_and_si128(hit, w), _mm_andnot_si128(hit, x)));
    }
    for (qsizetype u = i / qsizetype(sizeof(T)); u < n; ++u)
        out[u] = pred.test(text[u]) ? with : text[u];
}

// Replaces every match. The result is sized once: by the text when the replacement is not longer,
// else by a counting pass, so that nothing but the result itself is held (a table of match
// positions would take several times the text when nearly every position matches).
template <typename T, typename String>
String replaceAll(const String &textString, const T *oldText, qsizetype m, const T *newText, qsizetype k,
                  bool ignoreCase)
{
    const T *text = reinterpret_cast<const T *>(textString.constData());
    const qsizetype n = textString.size();
    if (m <= 0 || m > n)
        return textString;

    if (m == 1 && k == 1) {
        const auto fits = anyCaseOf(oldText[0], ignoreCase);
        const qsizetype first = scanForward(text, n, fits);
        if (first < 0)
            return textString;
        String result(n, Qt::Uninitialized);
        T *out = reinterpret_cast<T *>(result.data());
        std::memcpy(out, text, size_t(first) * sizeof(T));
        substituteUnits(text + first, n - first, T(fits.a), T(fits.b), newText[0], out + first);
        return result;
    }

    qsizetype resultSize = n;
    if (k > m) {
        qsizetype count = 0;
        findAll(text, n, oldText, m, ignoreCase, [&count](qsizetype) { ++count; });
        if (count == 0)
            return textString;
        resultSize = n + count * (k - m);
    }

    String result;
    T *out = nullptr;
    T *start = nullptr;
    qsizetype source = 0;
    findAll(text, n, oldText, m, ignoreCase, [&](qsizetype position) {
        if (!out) {
            result = String(resultSize, Qt::Uninitialized);
            out = start = reinterpret_cast<T *>(result.data());
        }
        const qsizetype gap = position - source;
        if (gap == 1)
            *out = text[source];
        else if (gap > 0)
            std::memcpy(out, text + source, size_t(gap) * sizeof(T));
        out += gap;
        if (k == 1)
            *out = *newText;
        else if (k > 0)
            std::memcpy(out, newText, size_t(k) * sizeof(T));
        out += k;
        source = position + m;
    });
    if (!out)
        return textString;
    std::memcpy(out, text + source, size_t(n - source) * sizeof(T));
    out += n - source;
    // A shorter replacement leaves the end of the buffer unused; truncating keeps the allocation.
    result.truncate(out - start);
    return result;
}

const char16_t *units(QStringView s)
{
    return reinterpret_cast<const char16_t *>(s.utf16());
}

// Digit table of HexToInt, indexed by (102 - (code | 32)) & 63: f..a on entries 0..5, 9..1 on 45..53.
constexpr std::array<quint8, 64> hexDigits = [] {
    std::array<quint8, 64> t{};
    for (int i = 0; i < 6; ++i)
        t[size_t(i)] = quint8(15 - i);
    for (int i = 45; i <= 53; ++i)
        t[size_t(i)] = quint8(54 - i);
    return t;
}();

} // namespace

// ---- Public scans -------------------------------------------------------------------------------

// The C library's own byte search is vectorised for the running CPU (AVX2 and beyond), which the
// baseline SSE2 blocks cannot match while the data sits in cache.
qsizetype CharPos(char c, const char *buffer, qsizetype length)
{
    if (length <= 0)
        return -1;
    const void *hit = std::memchr(buffer, c, size_t(length));
    return hit ? static_cast<const char *>(hit) - buffer : -1;
}

qsizetype CharPosNot(char c, const char *buffer, qsizetype length)
{
    if (length <= 0)
        return -1;
    return haveAvx2 ? qv::avx2::charPosNot(c, buffer, length) : scanForward(buffer, length, OtherByte(c));
}

qsizetype CharPosEither(quint16 pair, const char *buffer, qsizetype length)
{
    if (length <= 0)
        return -1;
    const char a = char(pair & 0xFF), b = char(pair >> 8);
    return haveAvx2 ? qv::avx2::charPosEither(a, b, buffer, length) : scanForward(buffer, length, EitherByte(a, b));
}

qsizetype CharPosBack(char c, const char *buffer, qsizetype length)
{
    if (length <= 0)
        return -1;
    const void *hit = memrchr(buffer, c, size_t(length));
    return hit ? static_cast<const char *>(hit) - buffer : -1;
}

qsizetype CharPosBackNot(char c, const char *buffer, qsizetype length)
{
    if (length <= 0)
        return -1;
    return haveAvx2 ? qv::avx2::charPosBackNot(c, buffer, length) : scanBackward(buffer, length, OtherByte(c));
}

qsizetype CharPosDispatch(char c, const char *buffer, qsizetype length)
{
    if (isAsciiLetter(c))
        return CharPosEither(quint16(uchar(c) | uchar(c ^ 32) << 8), buffer, length);
    return CharPos(c, buffer, length);
}

qsizetype WideCharPos(char16_t c, const char16_t *buffer, qsizetype length)
{
    if (length <= 0)
        return -1;
    return haveAvx2 ? qv::avx2::wideCharPos(c, buffer, length) : scanForward(buffer, length, EqualUnit(c));
}

qsizetype WideCharPosNot(char16_t c, const char16_t *buffer, qsizetype length)
{
    if (length <= 0)
        return -1;
    return haveAvx2 ? qv::avx2::wideCharPosNot(c, buffer, length) : scanForward(buffer, length, OtherUnit(c));
}

qsizetype WideCharPosEither(quint32 pair, const char16_t *buffer, qsizetype length)
{
    if (length <= 0)
        return -1;
    const char16_t a = char16_t(pair & 0xFFFF), b = char16_t(pair >> 16);
    return haveAvx2 ? qv::avx2::wideCharPosEither(a, b, buffer, length) : scanForward(buffer, length, EitherUnit(a, b));
}

qsizetype WideCharPosBackNot(char16_t c, const char16_t *buffer, qsizetype length)
{
    if (length <= 0)
        return -1;
    return haveAvx2 ? qv::avx2::wideCharPosBackNot(c, buffer, length) : scanBackward(buffer, length, OtherUnit(c));
}

qsizetype WideCharPosDispatch(char16_t c, const char16_t *buffer, qsizetype length)
{
    if (isAsciiLetter(c))
        return WideCharPosEither(quint32(c) | quint32(c ^ 32) << 16, buffer, length);
    return WideCharPos(c, buffer, length);
}

// ---- Find-all with a scanner --------------------------------------------------------------------

std::unique_ptr<TLinkedList> FindAllWith(char c, const char *buffer, qsizetype length, ByteScanner scanner)
{
    auto list = std::make_unique<TLinkedList>();
    qsizetype offset = 0;
    qsizetype position = length > 0 ? scanner(c, buffer, length) : -1;
    while (position != -1 && offset < length) {
        list->Append(offset + position);
        offset += position + 1;
        if (offset >= length)
            break;
        position = scanner(c, buffer + offset, length - offset);
    }
    return list;
}

std::unique_ptr<TLinkedList> WideFindAllWith(char16_t c, const char16_t *buffer, qsizetype length,
                                             WideScanner scanner)
{
    auto list = std::make_unique<TLinkedList>();
    qsizetype offset = 0;
    qsizetype position = length > 0 ? scanner(c, buffer, length) : -1;
    while (position != -1 && offset < length) {
        list->Append(offset + position);
        offset += position + 1;
        if (offset >= length)
            break;
        position = scanner(c, buffer + offset, length - offset);
    }
    return list;
}

// ---- Comparison and byte order ------------------------------------------------------------------

bool SameBytes(const void *a, const void *b, qsizetype length)
{
    return length <= 0 || std::memcmp(a, b, size_t(length)) == 0;
}

bool SameTextAscii(const void *a, const void *b, qsizetype length)
{
    return length <= 0 ||
           commonPrefix(static_cast<const char *>(a), static_cast<const char *>(b), length, true) == length;
}

void SwapUtf16Bytes(void *buffer, qsizetype count)
{
    char *p = static_cast<char *>(buffer);
    const qsizetype bytes = count * 2;
    qsizetype i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i x = load16(p + i);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + i),
                         _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8)));
    }
    for (; i < bytes; i += 2)
        std::swap(p[i], p[i + 1]);
}

// ---- Numbers ------------------------------------------------------------------------------------

QByteArray IntToShortStr(qint32 value)
{
    char digits[11];
    qsizetype at = sizeof(digits);
    // Unsigned, so that the most negative value keeps all its digits.
    quint32 rest = value < 0 ? 0u - quint32(value) : quint32(value);
    do {
        digits[--at] = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0)
        digits[--at] = '-';
    return QByteArray(digits + at, qsizetype(sizeof(digits)) - at);
}

qint32 ShortStrToInt(QByteArrayView text)
{
    if (text.isEmpty())
        return 0;
    const bool negative = text[0] == '-';
    quint32 result = 0;
    for (qsizetype i = negative ? 1 : 0; i < text.size(); ++i)
        result = result * 10 + (quint32(uchar(text[i])) - 48u);
    return qint32(negative ? 0u - result : result);
}

qint32 ShortStrToInt(QStringView text)
{
    return ShortStrToInt(QByteArrayView(text.toLatin1()));
}

quint32 HexToInt(QByteArrayView text)
{
    quint32 result = 0;
    for (const char c : text)
        result = result * 16 + hexDigits[size_t((102 - (uchar(c) | 32)) & 63)];
    return result;
}

quint32 HexToInt(QStringView text)
{
    return HexToInt(QByteArrayView(text.toLatin1()));
}

// ---- Find-all and replace-all -------------------------------------------------------------------

std::unique_ptr<TLinkedList> FindAllBM(QByteArrayView text, QByteArrayView pattern, bool ignoreCase)
{
    return findAllList(text.data(), text.size(), pattern.data(), pattern.size(), ignoreCase);
}

std::unique_ptr<TLinkedList> WideFindAllBM(QStringView text, QStringView pattern, bool ignoreCase)
{
    return findAllList(units(text), text.size(), units(pattern), pattern.size(), ignoreCase);
}

QByteArray ReplaceAllFast(const QByteArray &text, QByteArrayView oldText, QByteArrayView newText,
                          bool ignoreCase)
{
    return replaceAll(text, oldText.data(), oldText.size(), newText.data(), newText.size(), ignoreCase);
}

QString WideReplaceAllFast(const QString &text, QStringView oldText, QStringView newText, bool ignoreCase)
{
    return replaceAll(text, units(oldText), oldText.size(), units(newText), newText.size(), ignoreCase);
}

// ---- UTF-16 text helpers ------------------------------------------------------------------------

qsizetype CountSubstr(QStringView text, QStringView substring)
{
    qsizetype count = 0;
    findAll(units(text), text.size(), units(substring), substring.size(), false,
            [&count](qsizetype) { ++count; });
    return count;
}

QString TextBetween(QStringView text, QStringView startMarker, QStringView endMarker)
{
    if (startMarker.isEmpty() || endMarker.isEmpty())
        return {};
    const qsizetype start = text.indexOf(startMarker);
    if (start < 0)
        return {};
    const qsizetype from = start + startMarker.size();
    const qsizetype end = text.indexOf(endMarker, from);
    if (end < 0)
        return {};
    return text.mid(from, end - from).toString();
}

QString WideExtractName(QStringView path)
{
    qsizetype i = path.size();
    while (i > 0 && path[i - 1] != u'/' && path[i - 1] != u'\\')
        --i;
    return path.mid(i).toString();
}

QString WideCopy(QStringView text, qsizetype index, qsizetype count)
{
    // An index below 1 counts from the first character, as the classic Copy does.
    const qsizetype from = qMax<qsizetype>(index, 1) - 1;
    if (count <= 0 || from >= text.size())
        return {};
    return text.mid(from, qMin(count, text.size() - from)).toString();
}
