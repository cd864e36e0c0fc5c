#include "import/readers/ImportFileReader.h"

#include "import/readers/FileReadAhead.h"

#include "import/readers/TextReaders.h"

#include "foundation/FastStrings.h"
#include "foundation/Translate.h"
#include "import/readers/SheetReaders.h"
#include "platform/Windows1252.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <nmmintrin.h>
#include <tmmintrin.h>
#endif

namespace {

constexpr qsizetype readBlockChars = 1 << 19;

// ------------------------------------------------------------------------------ scans of the buffer

// The first position in [i, n) holding a, b or c; n when there is none.
inline qsizetype findAny(const char *p, qsizetype i, qsizetype n, char a, char b, char c)
{
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i m =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc));
        if (const int mask = _mm_movemask_epi8(m))
            return i + __builtin_ctz(unsigned(mask));
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == a || p[i] == b || p[i] == c)
            return i;
    }
    return n;
}

inline qsizetype findAny(const char16_t *p, qsizetype i, qsizetype n, char16_t a, char16_t b, char16_t c)
{
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi16(short(a)), vb = _mm_set1_epi16(short(b)), vc = _mm_set1_epi16(short(c));
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const __m128i m = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, va), _mm_cmpeq_epi16(x, vb)),
                                       _mm_cmpeq_epi16(x, vc));
        if (const int mask = _mm_movemask_epi8(m))
            return i + __builtin_ctz(unsigned(mask)) / 2;
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == a || p[i] == b || p[i] == c)
            return i;
    }
    return n;
}

// The set bits of a 16-bit mask, without the library call that a plain x86-64 build makes of
// __builtin_popcount.
inline int bitCount16(quint32 x)
{
    x = x - ((x >> 1) & 0x5555);
    x = (x & 0x3333) + ((x >> 2) & 0x3333);
    x = (x + (x >> 4)) & 0x0F0F;
    return int((x + (x >> 8)) & 0x1F);
}

template <class Char> constexpr Char badChar()
{
    if constexpr (sizeof(Char) == 1)
        return Char(0);
    else
        return Char(0x0D0A);
}

// Copies `bytes` bytes in 16-byte steps; both sides must allow up to 15 bytes beyond the end.
inline void copy16(char *out, const char *in, qsizetype bytes)
{
#if defined(__SSE2__)
    for (qsizetype o = 0; o < bytes; o += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + o)));
#else
    std::memcpy(out, in, size_t(bytes));
#endif
}

#if defined(__SSE2__)
// Bit masks of a 64-character block: ends has the delimiter, line-end and NUL (or U+0D0A) positions,
// quals the qualifier and NUL positions.
template <class Char>
inline void blockMasks(const Char *b, __m128i vDelim, __m128i vLe, __m128i vBad, __m128i vQual, quint64 &ends,
                       quint64 &quals)
{
    quint64 e = 0, q = 0;
    for (int i = 0; i < 4; ++i) {
        __m128i hitEnd, hitQual;
        if constexpr (sizeof(Char) == 1) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16 * i));
            const __m128i z = _mm_cmpeq_epi8(x, vBad);
            hitEnd = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, vDelim), _mm_cmpeq_epi8(x, vLe)), z);
            hitQual = _mm_or_si128(_mm_cmpeq_epi8(x, vQual), z);
        } else {
            const auto *p = reinterpret_cast<const __m128i *>(b + 16 * i);
            const __m128i x0 = _mm_loadu_si128(p), x1 = _mm_loadu_si128(p + 1);
            auto endsOf = [&](__m128i x) {
                return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, vDelim), _mm_cmpeq_epi16(x, vLe)),
                                    _mm_cmpeq_epi16(x, vBad));
            };
            auto qualsOf = [&](__m128i x) {
                return _mm_or_si128(_mm_cmpeq_epi16(x, vQual), _mm_cmpeq_epi16(x, vBad));
            };
            hitEnd = _mm_packs_epi16(endsOf(x0), endsOf(x1));
            hitQual = _mm_packs_epi16(qualsOf(x0), qualsOf(x1));
        }
        e |= quint64(unsigned(_mm_movemask_epi8(hitEnd))) << (16 * i);
        q |= quint64(unsigned(_mm_movemask_epi8(hitQual))) << (16 * i);
    }
    ends = e;
    quals = q;
}

// A record whose fields are all qualified, with no NUL and nothing between a closing qualifier and the
// next delimiter or the line end, read 16 bytes at a time: the qualifiers are packed out with a byte
// shuffle (the first of a doubled pair kept) and the delimiters between fields become terminators. The
// parity of the qualifiers seen says which bytes lie inside a field. Returns the position after the line end,
// or -1 (nothing counted) for any other record, which the field-by-field road then reads; out must allow
// `room` bytes.
struct QuotedRecordSet
{
    char Qual, Delim, Le0, Le1, Le2;
    qsizetype LeLength;
};

alignas(16) constexpr auto packTable = [] {
    std::array<std::array<char, 8>, 256> t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int i = 0; i < 8; ++i) {
            if (m & (1 << i))
                t[size_t(m)][size_t(k++)] = char(i);
        }
        for (; k < 8; ++k)
            t[size_t(m)][size_t(k)] = char(0x80);
    }
    return t;
}();

bool haveShuffle()
{
    static const bool have = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
    return have;
}

__attribute__((target("ssse3,popcnt"))) qsizetype quotedRecord(const char *in, qsizetype start,
                                                               qsizetype limit, char *out, qsizetype room,
                                                               const QuotedRecordSet &set, qsizetype &written,
                                                               qint64 &fields)
{
    const __m128i vq = _mm_set1_epi8(set.Qual), vd = _mm_set1_epi8(set.Delim), vl = _mm_set1_epi8(set.Le0);
    const __m128i vz = _mm_setzero_si128();
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i eight = _mm_set1_epi8(8);
    quint32 inside = 0;   // all ones while the last byte seen lies inside a field
    quint32 lastQual = 0; // the last byte seen was a qualifier
    quint32 needQual = 0; // the last byte seen was a delimiter: a qualifier must follow
    quint32 closed = 0;   // the last byte seen was a closing qualifier: no qualifier may follow
    qsizetype o = 0;
    qint64 delims = 0;
    for (qsizetype p = start; p + 16 <= limit; p += 16) {
        if (o + 24 > room) // a step writes at most 17 bytes, a doubled qualifier included
            return -1;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + p));
        const quint32 q = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vq)));
        const quint32 d = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vd)));
        const quint32 l = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vl)));
        const quint32 z = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vz)));
        quint32 par = q;
        par ^= par << 1;
        par ^= par << 2;
        par ^= par << 4;
        par ^= par << 8;
        par = (par ^ inside) & 0xFFFF;
        const quint32 lineEnd = l & ~par;
        const int e = lineEnd ? __builtin_ctz(lineEnd) : 16;
        const quint32 valid = (1u << e) - 1;
        const quint32 outside = ~par & ~q & valid;
        const quint32 close = q & ~par & valid;
        if ((z & valid) | (outside & ~d) | (outside & ~(((q << 1) | lastQual) & 0xFFFF)) |
            (((outside << 1) & 0xFFFF) & ~q) | (needQual & ~q))
            return -1;
        // A closing qualifier followed by another is a doubled one: the first of the two is kept.
        out[o] = set.Qual;
        o += closed & q & 1;
        // The delimiters between fields become terminators, then the qualifiers are packed out.
        __m128i sd = _mm_shuffle_epi8(_mm_cvtsi32_si128(int(outside)), spread);
        sd = _mm_cmpeq_epi8(_mm_and_si128(sd, bits), bits);
        const __m128i data = _mm_andnot_si128(sd, x);
        const quint32 keep = (~q | (close & (q >> 1))) & 0xFFFF;
        const __m128i shuffle = _mm_unpacklo_epi64(
            _mm_loadl_epi64(reinterpret_cast<const __m128i *>(packTable[keep & 0xFF].data())),
            _mm_add_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(packTable[keep >> 8].data())),
                         eight));
        const __m128i packed = _mm_shuffle_epi8(data, shuffle);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + o), packed);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + o + _mm_popcnt_u32(keep & 0xFF)),
                         _mm_unpackhi_epi64(packed, packed));
        delims += _mm_popcnt_u32(outside);
        if (e < 16) {
            const qsizetype k = p + e;
            if (set.LeLength > 1 && (in[k + 1] != set.Le1 || (set.LeLength > 2 && in[k + 2] != set.Le2)))
                return -1;
            o += _mm_popcnt_u32(keep & valid);
            out[o++] = 0;
            written = o;
            fields = delims + 1;
            return k + set.LeLength;
        }
        o += _mm_popcnt_u32(keep);
        inside = (par >> 15) ? 0xFFFF : 0;
        lastQual = q >> 15;
        needQual = outside >> 15;
        closed = close >> 15;
    }
    return -1;
}

constexpr int quotedRunRecords = 256;

bool haveAvx2();

bool haveAvx512()
{
    static const bool have = haveAvx2() && __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
    return have;
}

bool haveAvx2()
{
    // Every processor with AVX2 has PCLMUL and BMI too; the 32-byte quoted road uses them.
    static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                             __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("bmi");
    return have;
}

// What quotedRecords hands back for each record it ends: the position after its line end, the chunk
// bytes written since the call began (its terminator included) and its field count.
using QuotedRecordEnd = AheadRecordEnd;

// The bounds of a run of records: fields at most MaxFields; a record of fewer than PadTo fields ends
// the run (the chunk pads it); the run also ends at MaxRecords records or once StopAt bytes are written.
struct QuotedRunLimits
{
    qint64 MaxFields;
    qint64 PadTo;
    qsizetype StopAt;
    int MaxRecords;
};

// The state a run of records carries from one 64-byte block to the next: inside a field, a field due to
// start (after a delimiter or a line end, and at the start), its last byte a closing qualifier, the
// line-end characters still due at the start of the block; the bytes written, the delimiters seen, both
// at the end of the last record, and the records ended.
struct QuotedRunState
{
    quint64 Inside = 0, FieldStart = 1, Closed = 0, Due1 = 0, Due2 = 0;
    qsizetype Out = 0, RecordOut = 0;
    qint64 Delims = 0, RecordDelims = 0;
    int Count = 0;
};

// The structure of one block, from its byte masks: the qualifiers, the running parity, the line ends
// and delimiters outside the fields, where each record ends, what breaks a rule, and the bytes kept.
struct QuotedBlock
{
    quint64 Qual, Par, Le, Delim, Last, Sep, Broken, Close, Keep;
};

// q, d, l, z: the block's qualifiers, delimiters, first line-end characters and NULs; l1, l2 its second
// and third line-end characters (unused for shorter line ends).
template <int LeLength>
__attribute__((target("pclmul,bmi"), always_inline)) inline QuotedBlock
quotedBlock(quint64 q, quint64 d, quint64 l, quint64 z, quint64 l1, quint64 l2, const QuotedRunState &s)
{
    // The running qualifier parity: a carry-less product with all ones is a prefix XOR.
    const quint64 par =
        quint64(_mm_cvtsi128_si64(_mm_clmulepi64_si128(_mm_cvtsi64_si128(qint64(q)), _mm_set1_epi8(-1), 0))) ^
        s.Inside;
    const quint64 outside = ~par & ~q;
    const quint64 le = l & outside; // line ends
    const quint64 delim = d & outside;
    // The later characters of each line end, and where each line end finishes.
    quint64 more = 0, wrong = 0, last = le;
    if constexpr (LeLength > 1) {
        const quint64 at1 = (le << 1) | s.Due1;
        more |= at1;
        wrong |= at1 & ~l1;
        last = at1;
        if constexpr (LeLength > 2) {
            const quint64 at2 = (le << 2) | s.Due2;
            more |= at2;
            wrong |= at2 & ~l2;
            last = at2;
        }
    }
    const quint64 sep = delim | le;
    const quint64 close = q & ~par;
    const quint64 open = q & par;
    // Fields quoted or not, as exports write them: a qualifier opens a field only at the field's start
    // (after a delimiter, a line end or at the run's start) or as the second of a doubled pair, and no
    // NUL but a line end's own. A qualifier in the middle of an unquoted field is data, which the parity
    // cannot tell: it stops the run. Text after a closing qualifier is kept without it, as the field
    // road keeps it.
    const quint64 fieldStart = ((delim | last) << 1) | s.FieldStart;
    const quint64 afterClose = (close << 1) | s.Closed;
    const quint64 broken = (z & ~(le | more)) | wrong | (open & ~fieldStart & ~afterClose);
    const quint64 keep = (~q | (close & (q >> 1))) & ~more;
    return {q, par, le, delim, last, sep, broken, close, keep};
}

// The records that end in a block before anything broken, then the state for the next block; false
// when the run ends here. p: the block's position; at: the bytes written once the block is packed.
__attribute__((target("popcnt,bmi"), always_inline)) inline bool
endQuotedRecords(const QuotedBlock &k, qsizetype p, qsizetype at, const QuotedRunLimits &run,
                 QuotedRunState &s, QuotedRecordEnd *ends)
{
    const quint64 valid = k.Broken ? (quint64(1) << __builtin_ctzll(k.Broken)) - 1 : ~quint64(0);
    for (quint64 r = k.Last & valid; r; r &= r - 1) {
        const int e = __builtin_ctzll(r);
        const quint64 upTo = _blsmsk_u64(r); // the bits up to e
        const qsizetype written = s.Out + qsizetype(_mm_popcnt_u64(k.Keep & upTo));
        const qint64 seen = s.Delims + qint64(_mm_popcnt_u64(k.Delim & upTo));
        const qint64 fields = seen - s.RecordDelims + 1;
        if (fields > run.MaxFields || written - s.RecordOut - fields > TQVFileReader::MaxRecordChars)
            return false;
        ends[s.Count++] = {p + e + 1, written, fields};
        s.RecordOut = written;
        s.RecordDelims = seen;
        if (s.Count == run.MaxRecords || written >= run.StopAt || fields < run.PadTo)
            return false;
    }
    if (k.Broken)
        return false;
    s.Out = at;
    s.Delims += qint64(_mm_popcnt_u64(k.Delim));
    s.Inside = (k.Par >> 63) ? ~quint64(0) : 0;
    s.FieldStart = (k.Delim | k.Last) >> 63;
    s.Closed = k.Close >> 63;
    s.Due1 = k.Le >> 63;
    s.Due2 = k.Le >> 62;
    return true;
}

// A run of records, quoted fields or not, in 64-byte steps of two 32-byte halves: the qualifier count runs
// on across line ends (a record ends outside every field), so a block that holds the end of one record and
// the start of the next is read once. A line end outside the fields becomes the last field's terminator and
// its other characters are packed out, as are the qualifiers but the first of each doubled pair. Each record
// is checked as a whole; the run stops before the first one that breaks a rule, with the records before it
// kept. Returns how many records ended. The bit mask of the 64 bytes in lo and hi that equal v.
__attribute__((target("avx2"), always_inline)) inline quint64 mask(__m256i lo, __m256i hi, __m256i v)
{
    return quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, v)))) |
           (quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, v)))) << 32);
}

template <int LeLength>
__attribute__((target("avx2,popcnt,pclmul,bmi"))) int
quotedRecordsAvx2(const char *in, qsizetype start, qsizetype limit, char *out, qsizetype room,
                  const QuotedRecordSet &set, const QuotedRunLimits &run, QuotedRecordEnd *ends)
{
    const __m256i vq = _mm256_set1_epi8(set.Qual), vd = _mm256_set1_epi8(set.Delim);
    const __m256i vl = _mm256_set1_epi8(set.Le0), vz = _mm256_setzero_si256();
    const __m256i vl1 = _mm256_set1_epi8(set.Le1), vl2 = _mm256_set1_epi8(set.Le2);
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2,
                                            2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bits = _mm256_set1_epi64x(qint64(0x8040201008040201ull));
    const __m128i eight = _mm_set1_epi8(8);
    // A block of 64 bytes writes at most 65 past the bytes it read: the room bounds the blocks.
    limit = std::min(limit, start + room - 72);
    QuotedRunState s;
    for (qsizetype p = start; p + 64 <= limit; p += 64) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + p));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + p + 32));
        const QuotedBlock k = quotedBlock<LeLength>(mask(x0, x1, vq), mask(x0, x1, vd), mask(x0, x1, vl),
                                                    mask(x0, x1, vz), LeLength > 1 ? mask(x0, x1, vl1) : 0,
                                                    LeLength > 2 ? mask(x0, x1, vl2) : 0, s);
        // A closing qualifier followed by another is a doubled one: the first of the two is kept.
        out[s.Out] = set.Qual;
        s.Out += s.Closed & k.Qual & 1;
        qsizetype at = s.Out;
        for (int h = 0; h < 2; ++h) {
            const __m256i x = h ? x1 : x0;
            const quint32 sepHalf = quint32(k.Sep >> (32 * h)), keepHalf = quint32(k.Keep >> (32 * h));
            __m256i sd = _mm256_shuffle_epi8(_mm256_set1_epi32(int(sepHalf)), spread);
            sd = _mm256_cmpeq_epi8(_mm256_and_si256(sd, bits), bits);
            const __m256i data = _mm256_andnot_si256(sd, x);
            auto entry = [&](int n) {
                return _mm_loadl_epi64(
                    reinterpret_cast<const __m128i *>(packTable[(keepHalf >> (8 * n)) & 0xFF].data()));
            };
            const __m256i shuffle =
                _mm256_set_m128i(_mm_unpacklo_epi64(entry(2), _mm_add_epi8(entry(3), eight)),
                                 _mm_unpacklo_epi64(entry(0), _mm_add_epi8(entry(1), eight)));
            const __m256i packed = _mm256_shuffle_epi8(data, shuffle);
            const __m128i lo = _mm256_castsi256_si128(packed), hi = _mm256_extracti128_si256(packed, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at), lo);
            at += _mm_popcnt_u32(keepHalf & 0xFF);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at), _mm_unpackhi_epi64(lo, lo));
            at += _mm_popcnt_u32((keepHalf >> 8) & 0xFF);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at), hi);
            at += _mm_popcnt_u32((keepHalf >> 16) & 0xFF);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at), _mm_unpackhi_epi64(hi, hi));
            at += _mm_popcnt_u32(keepHalf >> 24);
        }
        if (!endQuotedRecords(k, p, at, run, s, ends))
            break;
    }
    return s.Count;
}

// quotedRecordsAvx2 with AVX-512: 64-byte compares straight to bit masks, and one compress packs a block.
template <int LeLength>
__attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,pclmul,bmi"))) int
quotedRecordsAvx512(const char *in, qsizetype start, qsizetype limit, char *out, qsizetype room,
                    const QuotedRecordSet &set, const QuotedRunLimits &run, QuotedRecordEnd *ends)
{
    const __m512i vq = _mm512_set1_epi8(set.Qual), vd = _mm512_set1_epi8(set.Delim);
    const __m512i vl = _mm512_set1_epi8(set.Le0), vz = _mm512_setzero_si512();
    const __m512i vl1 = _mm512_set1_epi8(set.Le1), vl2 = _mm512_set1_epi8(set.Le2);
    // A block of 64 bytes writes at most 65 past the bytes it read: the room bounds the blocks.
    limit = std::min(limit, start + room - 72);
    QuotedRunState s;
    for (qsizetype p = start; p + 64 <= limit; p += 64) {
        const __m512i x = _mm512_loadu_si512(in + p);
        const QuotedBlock k = quotedBlock<LeLength>(
            _mm512_cmpeq_epi8_mask(x, vq), _mm512_cmpeq_epi8_mask(x, vd), _mm512_cmpeq_epi8_mask(x, vl),
            _mm512_cmpeq_epi8_mask(x, vz), LeLength > 1 ? quint64(_mm512_cmpeq_epi8_mask(x, vl1)) : 0,
            LeLength > 2 ? quint64(_mm512_cmpeq_epi8_mask(x, vl2)) : 0, s);
        out[s.Out] = set.Qual;
        s.Out += s.Closed & k.Qual & 1;
        // Terminators for the delimiters and line ends, then the kept bytes packed to the front.
        _mm512_storeu_si512(out + s.Out,
                            _mm512_maskz_compress_epi8(k.Keep, _mm512_mask_mov_epi8(x, k.Sep, vz)));
        if (!endQuotedRecords(k, p, s.Out + qsizetype(_mm_popcnt_u64(k.Keep)), run, s, ends))
            break;
    }
    return s.Count;
}

using QuotedRun = int (*)(const char *, qsizetype, qsizetype, char *, qsizetype, const QuotedRecordSet &,
                          const QuotedRunLimits &, QuotedRecordEnd *);

// The road for runs of quoted records on this processor, or null where it has none.
// QV_IMPORT_NO_AVX2 keeps a processor with AVX2 on the 16-byte roads, so tests and benchmarks reach
// both; QV_IMPORT_NO_AVX512 likewise keeps the quoted runs on the AVX2 road.
QuotedRun quotedRunFor(qsizetype leLength)
{
    const bool avx2 = haveAvx2() && !std::getenv("QV_IMPORT_NO_AVX2");
    const bool avx512 = avx2 && haveAvx512() && !std::getenv("QV_IMPORT_NO_AVX512");
    if (!avx2)
        return nullptr;
    if (avx512)
        return leLength == 1   ? quotedRecordsAvx512<1>
               : leLength == 2 ? quotedRecordsAvx512<2>
                               : quotedRecordsAvx512<3>;
    return leLength == 1 ? quotedRecordsAvx2<1> : leLength == 2 ? quotedRecordsAvx2<2> : quotedRecordsAvx2<3>;
}

// Reads the records of a block of 8-bit text ahead of the tokenizer with the run road, from the
// first line end after which the road reads a record to the first record it refuses. The tokenizer takes
// a prepared record only where it stands at that record's start itself, and a record read from its start
// comes out the same whatever lies before it: a line end inside a field taken for a record's end costs
// time, never data.
void prepareQuotedRecords(ReadAheadBlock &block, const QuotedRecordSet &set, QuotedRun run)
{
    const char *in = block.Bytes.data();
    const qsizetype end = FileReadAhead::Headroom + block.Chars;
    if (block.PreparedOut.size() < size_t(block.Chars) + 4096)
        block.PreparedOut.resize(size_t(block.Chars) + 4096);
    constexpr int batch = 1024;
    const QuotedRunLimits limits{std::numeric_limits<qint64>::max(), 0, std::numeric_limits<qsizetype>::max(),
                                 batch};
    qsizetype pos = -1;
    qsizetype k = FileReadAhead::Headroom;
    for (int tries = 0; tries < 16 && pos < 0; ++tries) {
        const void *at = std::memchr(in + k, set.Le0, size_t(std::max<qsizetype>(0, end - k)));
        if (!at)
            return;
        k = static_cast<const char *>(at) - in;
        if (k + set.LeLength <= end && (set.LeLength < 2 || in[k + 1] == set.Le1) &&
            (set.LeLength < 3 || in[k + 2] == set.Le2)) {
            block.PreparedEnds.resize(batch);
            const int got = run(in, k + set.LeLength, end, block.PreparedOut.data(),
                                qsizetype(block.PreparedOut.size()), set, limits, block.PreparedEnds.data());
            block.PreparedEnds.resize(size_t(got));
            if (got > 0)
                pos = k + set.LeLength;
        }
        ++k;
    }
    if (pos < 0)
        return;
    block.PreparedStart = pos;
    for (;;) {
        const qsizetype o = block.PreparedEnds.back().Written;
        const qsizetype from = block.PreparedEnds.back().Next;
        const size_t at = block.PreparedEnds.size();
        block.PreparedEnds.resize(at + batch);
        const int got =
            run(in, from, end, block.PreparedOut.data() + o, qsizetype(block.PreparedOut.size()) - o, set,
                limits, block.PreparedEnds.data() + at);
        block.PreparedEnds.resize(at + size_t(got));
        if (got == 0)
            return;
        for (size_t i = at; i < block.PreparedEnds.size(); ++i)
            block.PreparedEnds[i].Written += o;
    }
}

std::array<char, 6> preparedKeyOf(const QuotedRecordSet &set)
{
    return {set.Qual, set.Delim, set.Le0, set.Le1, set.Le2, char(set.LeLength)};
}

// A record of plain fields in 32-byte steps: its characters go to out with each delimiter turned into a
// terminator. Returns the position of its line end (delims set), or -1 for a record that needs another
// road: a qualifier opening a field, a NUL (or U+0D0A), a first line-end character that does not end the
// line, the safe range or the room ending first.
template <class Char> struct PlainRecordSet
{
    Char Delim, Le0, Le1, Le2, Qual;
    bool Qualified;
    qsizetype LeLength;
};

template <class Char>
__attribute__((target("avx2,popcnt"))) qsizetype
plainRecordAvx2(const Char *in, qsizetype start, qsizetype limit, char *out, qsizetype room,
                const PlainRecordSet<Char> &set, qint64 &delims)
{
    // W mask bits per character; 32 / W characters a step.
    constexpr int W = int(sizeof(Char));
    constexpr qsizetype step = 32 / W;
    // (Lambdas would not inherit the function's target, so each compare is spelt out.)
    const Char q = set.Qualified ? set.Qual : badChar<Char>();
    __m256i vd, vl, vq, vz;
    if constexpr (W == 1) {
        vd = _mm256_set1_epi8(char(set.Delim));
        vl = _mm256_set1_epi8(char(set.Le0));
        vq = _mm256_set1_epi8(char(q));
        vz = _mm256_setzero_si256();
    } else {
        vd = _mm256_set1_epi16(short(set.Delim));
        vl = _mm256_set1_epi16(short(set.Le0));
        vq = _mm256_set1_epi16(short(q));
        vz = _mm256_set1_epi16(short(badChar<Char>()));
    }
    const __m256i vTerm = vz;
    quint32 carry = (1u << W) - 1; // a field starts at the record's first character
    qint64 bitsSeen = 0;
    for (qsizetype p = start; p + step <= limit; p += step) {
        const qsizetype off = (p - start) * W;
        if (off + 32 > room)
            return -1;
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + p));
        __m256i isDelim, isLe, isBad, isQual;
        if constexpr (W == 1) {
            isDelim = _mm256_cmpeq_epi8(x, vd);
            isLe = _mm256_cmpeq_epi8(x, vl);
            isBad = _mm256_cmpeq_epi8(x, vz);
            isQual = _mm256_cmpeq_epi8(x, vq);
        } else {
            isDelim = _mm256_cmpeq_epi16(x, vd);
            isLe = _mm256_cmpeq_epi16(x, vl);
            isBad = _mm256_cmpeq_epi16(x, vz);
            isQual = _mm256_cmpeq_epi16(x, vq);
        }
        _mm256_storeu_si256(
            reinterpret_cast<__m256i *>(out + off),
            _mm256_or_si256(_mm256_andnot_si256(isDelim, x), _mm256_and_si256(isDelim, vTerm)));
        const quint32 dm = quint32(_mm256_movemask_epi8(isDelim));
        const quint32 lm = quint32(_mm256_movemask_epi8(isLe));
        const quint32 zm = quint32(_mm256_movemask_epi8(isBad));
        const quint32 qm = quint32(_mm256_movemask_epi8(isQual));
        const quint32 bad = zm | (qm & ((dm << W) | carry));
        if (!lm) {
            if (bad)
                return -1;
            bitsSeen += _mm_popcnt_u32(dm);
            carry = dm >> (32 - W);
            continue;
        }
        const int e = __builtin_ctz(lm);
        const quint32 below = (1u << e) - 1;
        if (bad & below)
            return -1;
        const qsizetype k = p + e / W;
        if (set.LeLength > 1 && (in[k + 1] != set.Le1 || (set.LeLength > 2 && in[k + 2] != set.Le2)))
            return -1;
        delims = (bitsSeen + _mm_popcnt_u32(dm & below)) / W;
        return k;
    }
    return -1;
}
#endif

// ------------------------------------------------------------------------------ UTF-8 classification

// Validates whole sequences in p[0, n); consumed is where an unfinished sequence at the end begins.
// Returns the offset of the first invalid byte, or -1.
// The first position in [i, n) holding a byte above 127: 64 bytes a step, since most files opened are
// ASCII all through and the whole of each is scanned before its first record.
inline qsizetype skipAscii(const unsigned char *p, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    for (; i + 64 <= n; i += 64) {
        const auto *v = reinterpret_cast<const __m128i *>(p + i);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(any))
            break;
    }
#endif
    return i;
}

qsizetype validateUtf8(const unsigned char *p, qsizetype n, qsizetype &consumed, bool &multibyte)
{
    qsizetype i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            i = skipAscii(p, i, n);
            if (i >= n)
                break;
        }
        if (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return i;
        }
        for (int k = 1; k < length; ++k) {
            if (i + k >= n) {
                consumed = i;
                return -1;
            }
            const unsigned char d = p[i + k];
            if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF))
                return i;
        }
        multibyte = true;
        i += length;
    }
    consumed = n;
    return -1;
}

std::atomic<bool> helperThreads{true};

QString fileError(const QString &fileName, const QString &reason)
{
    return QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, reason);
}

} // namespace

// ====================================================================================================

TQVFileReader::TQVFileReader() = default;

void TQVFileReader::SetHelperThreads(bool on)
{
    helperThreads = on;
}

bool TQVFileReader::HelperThreads()
{
    return helperThreads;
}

TQVFileReader::~TQVFileReader()
{
    if (m_isOpen)
        EndRead();
}

char16_t TQVFileReader::LineEnd() const
{
    const char16_t c = m_lineEnd.empty() ? char16_t(0) : m_lineEnd.front();
    return m_bigEndian ? char16_t((c >> 8) | (c << 8)) : c;
}

bool TQVFileReader::IsUnicode() const
{
    if (m_format == 2)
        return m_sheetIndex >= 0 && m_sheetIndex < m_sheets.size() && m_sheets[m_sheetIndex].NeedsUnicode;
    return m_utf8 || m_utf16;
}

void TQVFileReader::OpenText(const QString &fileName, std::unique_ptr<TQVFieldList> &preview, quint8 format)
{
    if (m_isOpen)
        EndRead();
    m_fileName = fileName;
    m_format = format == 1 ? 1 : 0;
    m_sheets.clear();
    m_sheetIndex = -1;
    m_utf8 = m_utf8Bom = m_utf16 = m_bigEndian = false;
    m_lineEnd.clear();
    m_plainLineEnd.clear();
    m_lineLength = m_plainLineLength = m_lineUnits = m_plainLineUnits = 0;
    m_widths.clear();

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EImportFileError(fileError(fileName, file.errorString()));
    m_fileSize = file.size();
    m_modified = QFileInfo(file).lastModified();
    // A byte-order mark needs text after it: a file of the mark alone is 8-bit text.
    bool markOnly = false;
    if (m_fileSize > 3) {
        switch (byteOrderMarkOf(file.read(3)).encoding) {
        case teUtf8:
            m_utf8 = m_utf8Bom = true;
            break;
        case teUtf16BE:
            m_utf16 = m_bigEndian = true;
            break;
        case teUtf16LE:
            m_utf16 = true;
            break;
        default:
            break;
        }
    }
    const qint64 textStart = m_utf8 ? 3 : m_utf16 ? 2 : 0;
    if (m_utf16 && (m_fileSize - textStart) % 2 != 0)
        throw EImportFileError(QStringLiteral("The file \"%1\" ends in the middle of a UTF-16 character; it "
                                              "may be truncated.")
                                   .arg(fileName));

    // An 8-bit file is UTF-8 when it is valid UTF-8 and holds a character beyond ASCII (plain ASCII reads
    // the same either way and stays 8-bit). Both kinds in one file cannot be read as either.
    if (m_fileSize == 3) {
        file.seek(0);
        markOnly = file.read(3) == "\xEF\xBB\xBF";
    }
    if (!m_utf16 && !markOnly) {
        file.seek(textStart);
        std::vector<unsigned char> block(size_t(readBlockChars) + 4);
        qsizetype carried = 0;
        qint64 offset = textStart; // file offset of block[0]
        bool multibyte = false;
        qint64 invalidAt = -1;
        bool truncated = false;
        for (;;) {
            const qint64 n = file.read(reinterpret_cast<char *>(block.data()) + carried, readBlockChars);
            if (n < 0)
                throw EImportFileError(fileError(fileName, file.errorString()));
            const qsizetype have = carried + qsizetype(n);
            qsizetype consumed = have;
            const qsizetype bad = validateUtf8(block.data(), have, consumed, multibyte);
            if (bad >= 0) {
                invalidAt = offset + bad;
                break;
            }
            if (n == 0) {
                truncated = consumed < have;
                if (truncated)
                    invalidAt = offset + consumed;
                break;
            }
            carried = have - consumed;
            std::memmove(block.data(), block.data() + consumed, size_t(carried));
            offset += consumed;
        }
        if (multibyte && invalidAt < 0) {
            m_utf8 = true;
        } else if (multibyte || (m_utf8 && invalidAt >= 0)) {
            // Where the reader stopped, as a line number the user can look up.
            file.seek(textStart);
            qint64 line = 1, seen = textStart;
            while (seen < invalidAt) {
                const QByteArray b = file.read(std::min<qint64>(readBlockChars, invalidAt - seen));
                if (b.isEmpty())
                    break;
                line += b.count('\n');
                seen += b.size();
            }
            if (truncated)
                throw EImportFileError(
                    QStringLiteral("The file \"%1\" ends in the middle of a UTF-8 character; "
                                   "it may be truncated.")
                        .arg(fileName));
            throw EImportFileError(
                QStringLiteral("The file \"%1\" mixes UTF-8 text with other 8-bit text (first "
                               "at line %2); save it in one encoding and try again.")
                    .arg(fileName)
                    .arg(line));
        }
    }

    detectLineEnd(file, textStart, 0, 0);
    m_plainLineEnd = m_lineEnd;
    m_plainLineLength = m_lineLength;
    m_plainLineUnits = m_lineUnits;
    m_estimatedTotal = estimateTotal(m_format, m_fileSize, m_lineLength, m_utf16);
    file.close();

    // The first 20 lines, each cut to what a preview can show.
    preview = std::make_unique<TQVFieldList>(true, IsUnicode());
    openFile();
    try {
        for (int line = 0; line < 20; ++line) {
            bool got;
            if (m_utf8 || m_utf16) {
                std::basic_string<char16_t> text;
                got = nextLine<char16_t>(text, PreviewLineChars, false);
                if (!got)
                    break;
                if (text.find(char16_t(0x0D0A)) != text.npos)
                    std::replace(text.begin(), text.end(), char16_t(0x0D0A), char16_t(0xFFFD));
                preview->addWideChecked(text.data(), qsizetype(text.size()));
            } else {
                std::string text;
                got = nextLine<char>(text, PreviewLineChars, false);
                if (!got)
                    break;
                if (text.find('\0') != text.npos)
                    throw EImportFileError(
                        QStringLiteral("Line %1 of the file \"%2\" holds a NUL byte: it does not "
                                       "look like a text file.")
                            .arg(line + 1)
                            .arg(fileName),
                        line + 1, 0);
                preview->addAnsiChecked(text.data(), qsizetype(text.size()));
            }
            preview->EndRecord();
        }
    } catch (...) {
        closeFile();
        preview.reset();
        throw;
    }
    closeFile();
}

// The line end: the first CR, LF or NUL of the text, outside qualified fields when a qualifier is given
// (0: none; host order), with the line-end characters that directly follow it. Of CR, LF and NUL each
// counts once, and the pair or triple they form counts as one line end as long as it is adjacent to the
// first; any later one is data. Sets m_lineEnd, m_lineLength and m_lineUnits.
void TQVFileReader::detectLineEnd(QFile &file, qint64 textStart, char16_t qualifier, char16_t delimiter)
{
    const bool wide = m_utf16;
    const int unitBytes = wide ? 2 : 1;
    auto unitsOf = [&](const char *raw, qint64 bytes, std::vector<char16_t> &out) {
        out.resize(size_t(bytes / unitBytes));
        for (size_t i = 0; i < out.size(); ++i) {
            if (wide) {
                const auto b0 = static_cast<unsigned char>(raw[2 * i]);
                const auto b1 = static_cast<unsigned char>(raw[2 * i + 1]);
                out[i] = m_bigEndian ? char16_t((b0 << 8) | b1) : char16_t(b0 | (b1 << 8));
            } else {
                out[i] = static_cast<unsigned char>(raw[i]);
            }
        }
    };
    auto readChars = [&](qint64 at, qint64 count) {
        file.seek(textStart + at * unitBytes);
        const QByteArray raw = file.read(count * unitBytes);
        std::vector<char16_t> out;
        unitsOf(raw.constData(), raw.size(), out);
        return out;
    };
    auto isLineEnd = [](char16_t c) { return c == 13 || c == 10 || c == 0; };

    qint64 first = -1; // in characters from the start of the text
    file.seek(textStart);
    std::vector<char> big(static_cast<size_t>(readBlockChars));
    std::vector<char16_t> units;
    bool inQualifier = false, fieldStart = true, afterQualifier = false;
    for (qint64 seen = 0; first < 0;) {
        const qint64 n = file.read(big.data(), readBlockChars);
        if (n < 0)
            throw EImportFileError(fileError(m_fileName, file.errorString()));
        if (n <= 0)
            break;
        const qsizetype count = qsizetype(n / unitBytes);
        qsizetype at = count;
        if (!qualifier) {
            if (wide) {
                unitsOf(big.data(), n, units);
                at = findAny(units.data(), 0, count, 13, 10, 0);
            } else {
                at = findAny(big.data(), 0, count, 13, 10, 0);
            }
        } else {
            // As the tokenizer reads: a qualifier opens a field only as its first character, and a
            // doubled one inside stands for one.
            unitsOf(big.data(), n, units);
            for (qsizetype i = 0; i < count; ++i) {
                const char16_t c = units[size_t(i)];
                if (afterQualifier) {
                    afterQualifier = false;
                    if (c == qualifier) {
                        inQualifier = true;
                        continue;
                    }
                    inQualifier = false;
                }
                if (inQualifier) {
                    if (c == qualifier) {
                        inQualifier = false;
                        afterQualifier = true;
                    }
                    continue;
                }
                if (isLineEnd(c)) {
                    at = i;
                    break;
                }
                if (fieldStart && c == qualifier)
                    inQualifier = true;
                fieldStart = c == delimiter;
            }
        }
        if (at < count)
            first = seen + at;
        seen += count;
        if (qualifier && seen > MaxRecordChars)
            break; // no record is that long: the caller reads the file as it would without a qualifier
    }

    m_lineEnd.clear();
    qint64 start = -1, length = 0;
    if (first >= 0) {
        // The first and the two characters after it, across a block end too.
        const std::vector<char16_t> near = readChars(first, 3);
        qint64 found[3] = {-1, -1, -1}; // CR, LF, NUL
        const char16_t kinds[3] = {13, 10, 0};
        qint64 run = 0; // distinct line-end characters in a row from the first
        for (size_t i = 0; i < near.size(); ++i) {
            const auto k = std::find(kinds, kinds + 3, near[i]);
            if (k == kinds + 3 || found[k - kinds] >= 0)
                break;
            found[k - kinds] = first + qint64(i);
            ++run;
        }
        // All three make one line end when CR and LF are neighbours (CR NUL LF is CR NUL and then data).
        const bool crLf =
            found[0] >= 0 && found[1] >= 0 && (found[0] - found[1] == 1 || found[1] - found[0] == 1);
        length = run == 3 && !crLf ? 2 : run;
        start = first;
        m_lineEnd.assign(near.begin(), near.begin() + length);
    }
    if (start < 0) {
        m_lineLength = m_fileSize;
    } else {
        m_lineLength = (start + length) * unitBytes;
    }
    // The first line in the characters that fixed widths count: UTF-16 units of the decoded text.
    m_lineUnits = start < 0 ? (m_fileSize - textStart) / unitBytes : start + length;
    if (m_utf8 && start >= 0 && start <= MaxRecordChars) {
        file.seek(textStart);
        // A U+FEFF at the start of the text is a character here, as it is for the reading.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        m_lineUnits = QString(decoder(file.read(start))).size() + length;
    }
}

void TQVFileReader::OpenExcel(const QString &fileName, QString &version)
{
    if (m_isOpen)
        EndRead();
    const WorkbookInfo info = readWorkbookInfo(fileName);
    m_fileName = fileName;
    const QFileInfo fi(fileName);
    m_fileSize = fi.size();
    m_modified = fi.lastModified();
    m_sheets.clear();
    for (const WorkbookSheet &s : info.Sheets)
        m_sheets.append({s.Name, s.FirstCol, s.FirstRow, s.LastCol, s.LastRow, s.NeedsUnicode});
    m_format = 2;
    m_lineEnd.clear();
    m_plainLineEnd.clear();
    m_lineLength = m_plainLineLength = m_lineUnits = m_plainLineUnits = 0;
    m_utf8 = m_utf8Bom = m_utf16 = m_bigEndian = false;
    m_sheetIndex = -1;
    m_estimatedTotal = 0;
    switch (info.VersionCode) {
    case 0:
    case 1:
        version = TranslatePhrase("General", "frmstring5", QStringLiteral("Unknown Version"));
        break;
    case 2:
        version = QStringLiteral("Excel 2.1");
        break;
    case 3:
        version = QStringLiteral("Excel 3.0");
        break;
    case 4:
        version = QStringLiteral("Excel 4.0");
        break;
    case 5:
        version = QStringLiteral("Excel 5.0");
        break;
    case 6:
        version = QStringLiteral("Excel 97/2000");
        break;
    default:
        version.clear();
        break;
    }
}

void TQVFileReader::SelectSheet(qint32 index)
{
    m_sheetIndex = index;
    if (index >= 0 && index < m_sheets.size())
        m_estimatedTotal =
            std::max<qint64>(0, qint64(m_sheets[index].LastRow) - m_sheets[index].FirstRow + 1);
    else
        m_estimatedTotal = 0;
}

void TQVFileReader::SetDelimiters(QChar qualifier, QChar delimiter)
{
    m_format = 0;
    m_qualifier = qualifier;
    m_delimiter = delimiter;
    restorePlainLineEnd();
    if (qualifier.isNull() || m_fileName.isEmpty() || !m_sheets.isEmpty())
        return;
    // Line-end characters inside a qualified field are data: the first line end is the first outside
    // one. The characters compare with the raw text: Windows-1252 bytes, or ASCII in UTF-8.
    auto raw = [&](QChar c) -> int {
        if (m_utf16 || c.isNull())
            return c.unicode();
        if (m_utf8)
            return c.unicode() < 0x80 ? int(c.unicode()) : -1;
        const QByteArray b = WideToWin1252(QStringView(&c, 1));
        return b.size() == 1 && (b[0] != '?' || c == u'?') ? int(static_cast<unsigned char>(b[0])) : -1;
    };
    const int q = raw(qualifier), d = raw(delimiter);
    if (q <= 0 || d < 0 || q == 13 || q == 10)
        return;
    if (std::find(m_plainLineEnd.begin(), m_plainLineEnd.end(), char16_t(q)) != m_plainLineEnd.end())
        return;
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return; // the read says why
    const qint64 textStart = m_utf8Bom ? 3 : m_utf16 ? 2 : 0;
    try {
        detectLineEnd(file, textStart, char16_t(q), char16_t(d));
    } catch (const EImportFileError &) {
        restorePlainLineEnd();
        return;
    }
    // With no line end outside the qualifiers before any record could end, the file reads as it would
    // without them.
    if (m_lineEnd.empty() && !m_plainLineEnd.empty())
        restorePlainLineEnd();
}

void TQVFileReader::restorePlainLineEnd()
{
    m_lineEnd = m_plainLineEnd;
    m_lineLength = m_plainLineLength;
    m_lineUnits = m_plainLineUnits;
}

void TQVFileReader::SetFixedWidths(const QList<qint32> &boundaries)
{
    m_format = 1;
    restorePlainLineEnd();
    QList<qint64> all;
    for (const qint32 b : boundaries) {
        if (b > 0)
            all.append(b);
    }
    all.append(m_lineUnits);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    m_widths.clear();
    qint64 previous = 0;
    for (const qint64 b : all) {
        m_widths.append(qint32(std::min<qint64>(b - previous, MaxRecordChars)));
        previous = b;
    }
}

void TQVFileReader::SetColumnMask(const QList<quint8> &flags)
{
    m_useMask = true;
    m_mask.assign(flags.begin(), flags.end());
}

void TQVFileReader::checkFileUnchanged() const
{
    const QFileInfo fi(m_fileName);
    if (!fi.exists())
        throw EImportFileError(fileError(m_fileName, QStringLiteral("The file no longer exists.")));
    if (fi.size() != m_fileSize || fi.lastModified() != m_modified)
        throw EImportFileError(
            QStringLiteral("The file \"%1\" has changed since it was opened; open it again.")
                .arg(m_fileName));
}

void TQVFileReader::BeginRead()
{
    if (m_isOpen)
        EndRead();
    m_isOpen = true;
    m_readProgress = 0;
    m_hasMore = true;
    m_record = 0;
    m_column = 0;
    m_recordStarted = false;
    try {
        checkFileUnchanged();
        if (m_format == 2) {
            if (m_sheetIndex < 0 || m_sheetIndex >= m_sheets.size())
                throw EImportFileError(QStringLiteral("No sheet of the workbook is selected."));
            m_cells = readSheetCells(m_fileName, m_sheetIndex);
            m_cellCursor = 0;
            m_sheetRow = 0;
            m_hasMore = m_estimatedTotal > 0;
        } else {
            openFile();
        }
    } catch (...) {
        EndRead();
        throw;
    }
}

void TQVFileReader::openFile()
{
    closeFile();
    m_file.setFileName(m_fileName);
    if (!m_file.open(QIODevice::ReadOnly))
        throw EImportFileError(fileError(m_fileName, m_file.errorString()));
    const qint64 textStart = m_utf8Bom ? 3 : m_utf16 ? 2 : 0;
    m_bytesRead = textStart;
    m_fileDone = m_fileSize <= textStart;
    m_pos = m_count = m_base = 0;
    m_charsFilled = 0;
    if (!m_fileDone) {
        using Text = FileReadAhead::Text;
        const Text text = m_utf8        ? Text::Utf8
                          : !m_utf16    ? Text::Bytes
                          : m_bigEndian ? Text::Utf16BE
                                        : Text::Utf16LE;
        m_ahead = std::make_unique<FileReadAhead>(m_file.handle(), textStart, m_fileSize - textStart, text,
                                                  readBlockChars, quotedPreparation(), !helperThreads);
    }
}

// With 8-bit delimited text and a qualifier, threads beside the read-ahead read runs of records, quoted
// fields or not, before the tokenizer gets there; it takes them where it finds itself at their start.
FileReadAhead::Preparation TQVFileReader::quotedPreparation()
{
    m_preparedKey = {};
    if (m_format != 0 || m_utf8 || m_utf16 || m_qualifier.isNull() || m_delimiter.isNull())
        return {};
    const qsizetype leLength = qsizetype(m_lineEnd.size());
    const QuotedRun run = quotedRunFor(leLength);
    const QByteArray qual = WideToWin1252(QStringView(&m_qualifier, 1));
    const QByteArray delim = WideToWin1252(QStringView(&m_delimiter, 1));
    if (!run || leLength < 1 || leLength > 3 || qual.size() != 1 || delim.size() != 1 ||
        (qual[0] == '?' && m_qualifier != u'?') || (delim[0] == '?' && m_delimiter != u'?'))
        return {};
    char le[3] = {};
    for (qsizetype i = 0; i < leLength; ++i) {
        if (m_lineEnd[size_t(i)] > 0xFF)
            return {};
        le[i] = char(m_lineEnd[size_t(i)]);
    }
    const QuotedRecordSet set{qual[0], delim[0], le[0], le[1], le[2], leLength};
    const char chars[5] = {set.Qual, set.Delim, le[0], le[1], le[2]};
    for (qsizetype i = 0; i < 2 + leLength; ++i) {
        for (qsizetype j = i + 1; j < 2 + leLength; ++j) {
            if (chars[i] == chars[j])
                return {};
        }
    }
    m_preparedKey = preparedKeyOf(set);
    FileReadAhead::Preparation preparation;
    preparation.Prepare = [set, run](ReadAheadBlock &block) { prepareQuotedRecords(block, set, run); };
    // Preparing is most of the work on such files: three threads keep the reader fed where there are
    // cores for them, two otherwise.
    preparation.Threads = std::thread::hardware_concurrency() >= 6 ? 3 : 2;
    return preparation;
}

void TQVFileReader::closeFile()
{
    // The read-ahead thread reads from the file's descriptor: it ends first.
    m_ahead.reset();
    m_preparedStart = -1;
    m_preparedEnds.clear();
    m_preparedNext = 0;
    if (m_file.isOpen())
        m_file.close();
    std::vector<char>().swap(m_bytes);
    std::vector<char16_t>().swap(m_units);
    std::basic_string<char>().swap(m_scratch8);
    std::basic_string<char16_t>().swap(m_scratch16);
    m_pos = m_count = m_base = 0;
}

void TQVFileReader::EndRead()
{
    m_isOpen = false;
    closeFile();
    std::vector<SheetCell>().swap(m_cells);
}

namespace {

// The text still wanted, [from, from + keep) of the current buffer, followed by a new block: put in the
// block's headroom when it fits (the block's buffer becomes the current one, the old one goes back in
// `incoming`), otherwise the block is appended behind it in the current buffer.
template <class Char>
bool spliceBlock(std::vector<Char> &current, qsizetype &base, qsizetype from, qsizetype keep,
                 std::vector<Char> &incoming, qsizetype chars)
{
    constexpr qsizetype headroom = FileReadAhead::Headroom;
    if (keep <= headroom) {
        if (keep > 0)
            std::memcpy(incoming.data() + headroom - keep, current.data() + from,
                        size_t(keep) * sizeof(Char));
        current.swap(incoming);
        base = headroom - keep;
        return true;
    }
    // A record longer than the headroom.
    if (from > 0)
        std::memmove(current.data(), current.data() + from, size_t(keep) * sizeof(Char));
    if (qsizetype(current.size()) < keep + chars)
        current.resize(std::max(size_t(keep + chars), current.size() * 2));
    std::memcpy(current.data() + keep, incoming.data() + headroom, size_t(chars) * sizeof(Char));
    base = 0;
    return false;
}

} // namespace

qsizetype TQVFileReader::fill(qsizetype keepFrom)
{
    const qsizetype keep = m_count - keepFrom;
    m_pos -= keepFrom;
    m_count = keep;
    if (m_fileDone) {
        m_base += keepFrom;
        return 0;
    }
    ReadAheadBlock block = m_ahead->Take();
    if (block.Failure)
        std::rethrow_exception(block.Failure);
    if (!block.Error.isEmpty())
        throw EImportFileError(fileError(m_fileName, block.Error));
    if (m_utf8 || m_utf16) {
        spliceBlock(m_units, m_base, m_base + keepFrom, keep, block.Units, block.Chars);
    } else if (spliceBlock(m_bytes, m_base, m_base + keepFrom, keep, block.Bytes, block.Chars)) {
        // The records prepared in the block keep their places in its buffer, now the current one.
        m_preparedStart = block.PreparedStart;
        m_preparedOut.swap(block.PreparedOut);
        m_preparedEnds.swap(block.PreparedEnds);
        m_preparedNext = 0;
    } else {
        m_preparedStart = -1;
    }
    m_count += block.Chars;
    m_bytesRead += block.FileBytes;
    m_charsFilled += m_utf16 ? block.Chars : qsizetype(block.FileBytes);
    if (block.Last)
        m_fileDone = true;
    const qsizetype added = block.Chars;
    m_ahead->GiveBack(std::move(block));
    return added;
}

template <class Char> Char *TQVFileReader::chars()
{
    if constexpr (sizeof(Char) == 1)
        return m_bytes.data() + m_base;
    else
        return m_units.data() + m_base;
}

template <class Char>
bool TQVFileReader::nextLine(std::basic_string<Char> &line, qsizetype keepChars, bool failWhenLonger)
{
    line.clear();
    const Char le0 = m_lineEnd.empty() ? Char(0) : Char(m_lineEnd[0]);
    const qsizetype leLength = qsizetype(m_lineEnd.size());
    qint64 lineChars = 0;
    bool any = false;
    for (;;) {
        if (m_pos >= m_count) {
            if (m_fileDone)
                return any;
            fill(m_pos);
            continue;
        }
        Char *b = chars<Char>();
        qsizetype k = leLength ? findAny(b, m_pos, m_count, le0, le0, le0) : m_count;
        bool ended = false;
        qsizetype next = k;
        while (k < m_count) {
            qsizetype j = 1;
            while (j < leLength && k + j < m_count && b[k + j] == Char(m_lineEnd[size_t(j)]))
                ++j;
            if (j == leLength || (k + j == m_count && m_fileDone)) {
                ended = true;
                next = k + j;
                break;
            }
            if (k + j == m_count)
                break; // the rest of the line end is still to come
            k = findAny(b, k + 1, m_count, le0, le0, le0);
        }
        const qsizetype take = (ended || k < m_count) ? k - m_pos : m_count - m_pos;
        any = true;
        lineChars += take;
        if (failWhenLonger && lineChars > MaxRecordChars)
            failTooLong(0);
        const qsizetype room = std::max<qsizetype>(0, keepChars - qsizetype(line.size()));
        line.append(b + m_pos, size_t(std::min(take, room)));
        if (ended) {
            m_pos = next;
            return true;
        }
        m_pos += take;
        fill(m_pos);
    }
}

// ---------------------------------------------------------------------------------- record assembly

QString TQVFileReader::where(qint64 column) const
{
    if (m_format == 2 && m_sheetIndex >= 0 && m_sheetIndex < m_sheets.size())
        return QStringLiteral("Row %1, column %2 of the sheet")
            .arg(m_sheets[m_sheetIndex].FirstRow + m_sheetRow + 1)
            .arg(m_sheets[m_sheetIndex].FirstCol + column + 1);
    if (column <= 0)
        return QStringLiteral("Record %1").arg(m_record + 1);
    return QStringLiteral("Record %1, column %2").arg(m_record + 1).arg(column);
}

void TQVFileReader::failTerminator(qint64 column) const
{
    const bool wide = m_format == 2 ? IsUnicode() : (m_utf8 || m_utf16);
    throw EImportFileError(
        wide ? where(column + 1) + QStringLiteral(" holds the character U+0D0A, which ends a field in the "
                                                  "upload format; the file cannot be imported as it stands.")
             : where(column + 1) +
                   QStringLiteral(" holds a NUL byte, which ends a field in the upload format; "
                                  "the file may be binary or UTF-16 without a byte-order mark."),
        m_record + 1, column + 1);
}

void TQVFileReader::failTooLong(qint64 column) const
{
    throw EImportFileError(where(column + 1) +
                               QStringLiteral(" is longer than %1 MB; check the text qualifier "
                                              "and the line end, or whether this is a text file.")
                                   .arg(MaxRecordChars >> 20),
                           m_record + 1, column + 1);
}

void TQVFileReader::checkRagged(qint64 column, qsizetype length) const
{
    if (m_useMask && column >= qint64(m_mask.size()) && length > 0)
        throw EImportFileError(
            QStringLiteral(
                "Record %1 has more columns than the file's layout (%2): column %3 holds data that "
                "would be lost. Check the delimiter and the text qualifier.")
                .arg(m_record + 1)
                .arg(m_mask.size())
                .arg(column + 1),
            m_record + 1, column + 1);
}

template <class Char>
inline void TQVFileReader::emitField(TQVFieldList &buffer, const Char *text, qsizetype length)
{
    if (wanted(m_column)) {
        if constexpr (sizeof(Char) == 1)
            buffer.addAnsiChecked(text, length);
        else
            buffer.addWideChecked(text, length);
    } else {
        checkRagged(m_column, length);
    }
    m_recordChars += length;
    if (m_recordChars > MaxRecordChars)
        failTooLong(m_column);
    ++m_column;
    m_recordStarted = true;
}

void TQVFileReader::endRecord(TQVFieldList &buffer)
{
    buffer.EndRecord();
    ++m_record;
    m_column = 0;
    m_recordChars = 0;
    m_recordStarted = false;
}

// ---------------------------------------------------------------------------------------- delimited

// The structural characters of a delimited read, as they lie in the text.
template <class Char> struct TQVFileReader::DelimitedChars
{
    Char Delim, Qual, Le0, Le1, Le2, Bad;
    Char FieldEnd; // what the scans look for besides line ends: the delimiter, or the line end again
    bool HasDelim, HasQual;
    qsizetype LeLength;
};

template <class Char> TQVFileReader::DelimitedChars<Char> TQVFileReader::delimitedChars() const
{
    auto toChar = [](QChar c, bool &present) -> Char {
        present = !c.isNull();
        if (!present)
            return Char(0);
        if constexpr (sizeof(Char) == 1) {
            const QByteArray b = WideToWin1252(QStringView(&c, 1));
            if (b.size() != 1 || (b[0] == '?' && c != u'?'))
                present = false;
            return present ? Char(b[0]) : Char(0);
        } else {
            return Char(c.unicode());
        }
    };
    DelimitedChars<Char> set{};
    set.Bad = badChar<Char>();
    set.Delim = toChar(m_delimiter, set.HasDelim);
    set.Qual = toChar(m_qualifier, set.HasQual);
    set.LeLength = qsizetype(m_lineEnd.size());
    set.Le0 = set.LeLength ? Char(m_lineEnd[0]) : set.Bad;
    set.Le1 = set.LeLength > 1 ? Char(m_lineEnd[1]) : set.Bad;
    set.Le2 = set.LeLength > 2 ? Char(m_lineEnd[2]) : set.Bad;
    set.FieldEnd = set.HasDelim ? set.Delim : set.Le0;
    return set;
}

// The end of an unquoted run from k: a delimiter, a whole line end, the end of the data, or more data
// needed. The text is [k, end); next is where the next field starts.
template <class Char>
TQVFileReader::FieldEnd TQVFileReader::scanPlain(const DelimitedChars<Char> &set, const Char *b, qsizetype k,
                                                 qsizetype n, qsizetype &end, qsizetype &next) const
{
    for (;;) {
        k = findAny(b, k, n, set.FieldEnd, set.Le0, set.Bad);
        if (k >= n) {
            if (!m_fileDone)
                return FieldEnd::NeedMore;
            end = next = n;
            return FieldEnd::Data;
        }
        const Char c = b[k];
        if (set.HasDelim && c == set.Delim) {
            end = k;
            next = k + 1;
            return FieldEnd::Field;
        }
        if (set.LeLength && c == set.Le0) {
            qsizetype j = 1;
            while (j < set.LeLength && k + j < n && b[k + j] == Char(m_lineEnd[size_t(j)]))
                ++j;
            if (j == set.LeLength || (k + j == n && m_fileDone)) {
                end = k;
                next = k + j;
                return FieldEnd::Record;
            }
            if (k + j == n)
                return FieldEnd::NeedMore;
        }
        if (c == set.Bad)
            failTerminator(m_column);
        ++k;
    }
}

// The general step, which every faster road must match byte for byte: one field from m_pos, quoted or
// not, into the buffer; at its record's end the record is closed. NeedMore when the field runs past the
// text read so far (nothing consumed); Data when the data ended with it.
template <class Char>
TQVFileReader::FieldEnd TQVFileReader::readField(const DelimitedChars<Char> &set, TQVFieldList &buffer)
{
    Char *b = chars<Char>();
    const qsizetype n = m_count;
    std::basic_string<Char> &scratch = [this]() -> std::basic_string<Char> & {
        if constexpr (sizeof(Char) == 1)
            return m_scratch8;
        else
            return m_scratch16;
    }();
    const qsizetype start = m_pos;
    qsizetype end = 0, next = 0;
    FieldEnd kind;
    const Char *text;
    qsizetype length;
    const bool quoted = set.HasQual && b[start] == set.Qual;
    if (quoted) {
        scratch.clear();
        qsizetype k = start + 1;
        kind = FieldEnd::NeedMore;
        for (;;) {
            const qsizetype q = findAny(b, k, n, set.Qual, set.Bad, set.Qual);
            if (q >= n) {
                if (n - start > MaxRecordChars)
                    failTooLong(m_column);
                if (m_fileDone)
                    throw EImportFileError(
                        where(m_column + 1) +
                            QStringLiteral(" opens a quoted field that is not closed before "
                                           "the end of the file; the file may be truncated, or "
                                           "the text qualifier is wrong."),
                        m_record + 1, m_column + 1);
                break;
            }
            if (b[q] != set.Qual)
                failTerminator(m_column);
            scratch.append(b + k, size_t(q - k));
            if (q + 1 >= n) {
                if (!m_fileDone)
                    break;
                kind = FieldEnd::Data;
                next = n;
                break;
            }
            if (b[q + 1] == set.Qual) {
                scratch.push_back(set.Qual);
                k = q + 2;
                continue;
            }
            // Closed. Text up to the delimiter is malformed; it is kept, without the closing qualifier.
            kind = scanPlain(set, b, q + 1, n, end, next);
            if (kind != FieldEnd::NeedMore)
                scratch.append(b + q + 1, size_t(end - q - 1));
            break;
        }
        text = scratch.data();
        length = qsizetype(scratch.size());
    } else {
        kind = scanPlain(set, b, start, n, end, next);
        text = b + start;
        length = end - start;
    }
    if (kind == FieldEnd::NeedMore) {
        if (n - start > MaxRecordChars)
            failTooLong(m_column);
        return kind;
    }
    m_pos = next;
    if (kind == FieldEnd::Data && !quoted) {
        // The text after the last line end: a last record without its line end, or line-end residue.
        bool residue = true;
        for (qsizetype i = 0; i < length && residue; ++i)
            residue = text[i] == Char(13) || text[i] == Char(10);
        if (length == 0 || (residue && !m_recordStarted)) {
            if (!m_recordStarted)
                return FieldEnd::Ended;
            emitField<Char>(buffer, text, 0);
            endRecord(buffer);
            return FieldEnd::Data;
        }
    }
    emitField<Char>(buffer, text, length);
    if (kind != FieldEnd::Field)
        endRecord(buffer);
    return kind;
}

#if defined(__SSE2__)
// The chunk reader's roads into a chunk without an index, over the text read so far. At a record's start
// they are tried from the fastest: a record of plain fields in one pass (plainRecord), a run of records
// 64 bytes a step (runOfRecords: with AVX2, quoted fields or not; without, one all-quoted record packed by
// byte shuffles), a record field by field in locals (fieldRecord); each refuses a record it does not
// handle, with nothing of it committed. Then one field at a time (oneField) from a bit mask of the
// characters that can end a field. Anything unusual is left to readField. The fill state lives here, in
// one object whose address never escapes, so that it stays in registers: stores through the chunk's char
// pointer would otherwise make the compiler reload every member after each field.
template <class Char> class TQVFileReader::FlatRoads
{
public:
    FlatRoads(TQVFileReader &reader, const DelimitedChars<Char> &set, qint64 count, bool bySize,
              qint64 &records, TQVFieldList &buffer)
        : r(reader), c(set), count(count), bySize(bySize), records(records), buffer(buffer),
          b(reader.chars<Char>()), limit(reader.m_count - 128), vDelim(splat(set.FieldEnd)),
          vLe(splat(set.Le0)), vBad(splat(set.Bad)), vQual(splat(set.HasQual ? set.Qual : set.Bad)),
          keep(columnMask(reader)), columnLimit(buffer.m_columnLimit), runFields(fieldsPerRun(reader, set)),
          quotedRun(quotedRunFor(set.LeLength)), avx2(haveAvx2() && !std::getenv("QV_IMPORT_NO_AVX2")),
          shuffle(haveShuffle()), plainSet{set.Delim, set.Le0,     set.Le1,     set.Le2,
                                           set.Qual,  set.HasQual, set.LeLength}
    {
        if constexpr (sizeof(Char) == 1)
            quotedSet = {char(set.Qual), char(set.Delim), char(set.Le0),
                         char(set.Le1),  char(set.Le2),   set.LeLength};
        prepared = r.m_preparedStart >= 0 && quotedRun && r.m_preparedKey == preparedKeyOf(quotedSet);
        pos = r.m_pos;
        reload();
    }

    // Reads records until the safe range ends or the run is complete; true when complete.
    bool run();

private:
    static __m128i splat(Char x)
    {
        if constexpr (sizeof(Char) == 1)
            return _mm_set1_epi8(char(x));
        else
            return _mm_set1_epi16(short(x));
    }
    static quint64 columnMask(const TQVFileReader &reader)
    {
        if (!reader.m_useMask)
            return ~quint64(0);
        quint64 m = 0;
        for (size_t i = 0; i < std::min<size_t>(64, reader.m_mask.size()); ++i)
            m |= quint64(reader.m_mask[i] != 0) << i;
        return m;
    }
    // Whole records go in one pass only while every column they can hold is wanted, and only when the
    // structural characters are all distinct.
    static qint64 fieldsPerRun(const TQVFileReader &reader, const DelimitedChars<Char> &set)
    {
        if (!set.HasDelim || !set.LeLength)
            return 0;
        Char chars[5] = {set.Delim, set.Le0};
        int n = 2;
        for (qsizetype i = 1; i < set.LeLength; ++i)
            chars[n++] = Char(reader.m_lineEnd[size_t(i)]);
        if (set.HasQual)
            chars[n++] = set.Qual;
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                if (chars[i] == chars[j])
                    return 0;
            }
        }
        if (!reader.m_useMask)
            return std::numeric_limits<qint64>::max();
        qint64 ones = 0;
        while (ones < qint64(reader.m_mask.size()) && reader.m_mask[size_t(ones)] != 0)
            ++ones;
        return ones;
    }

    void sync()
    {
        buffer.m_used = used;
        buffer.m_fieldsInRecord = fieldsOut;
        buffer.m_recordChars = charsOut;
        r.m_column = column;
        r.m_recordChars = recordChars;
        r.m_pos = pos;
        r.m_recordStarted = column > 0;
    }
    void reload()
    {
        outBase = buffer.m_buffer.get();
        used = buffer.m_used;
        capacity = buffer.m_capacity;
        fieldsOut = buffer.m_fieldsInRecord;
        charsOut = buffer.m_recordChars;
        column = r.m_column;
        recordChars = r.m_recordChars;
    }
    void reserve(qsizetype needed)
    {
        if (needed > capacity) {
            sync();
            buffer.growData(needed);
            reload();
        }
    }
    // A record of `fields` fields and `chars` characters, its bytes written, counted in.
    void addRecord(qsizetype bytes, qint64 fields, qint64 chars, qsizetype after)
    {
        used += bytes;
        fieldsOut += fields;
        charsOut += chars;
        recordChars += chars;
        column += fields;
        pos = after;
    }
    bool fits(qint64 fields, qint64 chars) const
    {
        return fields <= runFields && (columnLimit == 0 || fieldsOut + fields <= columnLimit) &&
               recordChars + chars <= MaxRecordChars;
    }
    // The record at pos ended by one of the roads; true when the run is complete.
    bool endRecord()
    {
        sync();
        r.endRecord(buffer);
        reload();
        ++records;
        return complete();
    }
    bool complete() const { return bySize ? buffer.Used() >= count : records >= count; }

    qsizetype nextHit(qsizetype at, bool qualSet);
    bool preparedAt(qsizetype at) const
    {
        return prepared && r.m_preparedNext < r.m_preparedEnds.size() &&
               startOf(r.m_preparedNext) == at + r.m_base;
    }
    qsizetype startOf(size_t i) const { return i == 0 ? r.m_preparedStart : r.m_preparedEnds[i - 1].Next; }
    int takePrepared(char *out, qsizetype room, const QuotedRunLimits &run, QuotedRecordEnd *ends);
    bool plainRecord();
    bool fieldRecord();
    enum class Run
    {
        None,
        Read,
        Complete
    };
    Run runOfRecords();
    enum class Step
    {
        Read,
        Leave,
        Complete
    };
    Step oneField();

    TQVFileReader &r;
    const DelimitedChars<Char> &c;
    const qint64 count;
    const bool bySize;
    qint64 &records;
    TQVFieldList &buffer;
    Char *const b;
    const qsizetype limit;
    const __m128i vDelim, vLe, vBad, vQual;
    const quint64 keep;
    const qint64 columnLimit;
    const qint64 runFields;
    QuotedRecordSet quotedSet{};
    const QuotedRun quotedRun;
    const bool avx2;
    const bool shuffle;
    const PlainRecordSet<Char> plainSet;
    bool prepared = false;
    // The block of 64 characters whose masks nextHit holds.
    qsizetype blk = -1;
    quint64 mEnd = 0, mQual = 0;
    char *outBase = nullptr;
    qsizetype used = 0, capacity = 0;
    qint64 fieldsOut = 0, charsOut = 0;
    qint64 column = 0, recordChars = 0;
    qsizetype pos = 0;
    // After a record that needed another road, the next few take that road straight away.
    int plainCooldown = 0, fieldCooldown = 0, quotedCooldown = 0, quotedMisses = 0;
};

// The next position at or after `at` whose character ends an unquoted field (or, with qualSet, is a
// qualifier or a NUL), -1 beyond the safe range.
template <class Char> qsizetype TQVFileReader::FlatRoads<Char>::nextHit(qsizetype at, bool qualSet)
{
    for (;;) {
        if (at >= limit)
            return -1;
        if (blk < 0 || at < blk || at >= blk + 64) {
            blk = at & ~qsizetype(63);
            blockMasks(b + blk, vDelim, vLe, vBad, vQual, mEnd, mQual);
        }
        const quint64 m = (qualSet ? mQual : mEnd) >> (at - blk);
        if (m)
            return at + __builtin_ctzll(m);
        at = blk + 64;
    }
}

// Records the read-ahead prepared, when the next one starts at pos: the same records the run road would
// read there, within the same limits.
template <class Char>
int TQVFileReader::FlatRoads<Char>::takePrepared(char *out, qsizetype room, const QuotedRunLimits &run,
                                                 QuotedRecordEnd *ends)
{
    if (!prepared)
        return 0;
    const qsizetype index = pos + r.m_base;
    const size_t size = r.m_preparedEnds.size();
    size_t i = r.m_preparedNext;
    while (i < size && startOf(i) < index)
        ++i;
    r.m_preparedNext = i;
    if (i >= size || startOf(i) != index)
        return 0;
    const qsizetype from = i == 0 ? 0 : r.m_preparedEnds[i - 1].Written;
    qsizetype written = 0;
    int got = 0;
    while (i < size && got < run.MaxRecords) {
        // Written on another processor: fetched ahead of use.
        __builtin_prefetch(r.m_preparedEnds.data() + std::min(i + 24, size - 1));
        const AheadRecordEnd &e = r.m_preparedEnds[i];
        const qsizetype bytes = e.Written - from - written;
        if (e.Fields > run.MaxFields || bytes - e.Fields > MaxRecordChars || written + bytes + 72 > room)
            break;
        written += bytes;
        ends[got++] = {e.Next - r.m_base, written, e.Fields};
        ++i;
        if (written >= run.StopAt || e.Fields < run.PadTo)
            break;
    }
    std::memcpy(out, r.m_preparedOut.data() + from, size_t(written));
    r.m_preparedNext = i;
    return got;
}

// A whole record of plain fields in one pass: the characters go to the chunk with every delimiter turned
// into a terminator, so no field costs a step of its own. False, with nothing committed, when the record
// needs another road: a qualifier that opens a field, a NUL, a line-end character that does not end the
// line, more fields than the chunk or the mask take, or the safe range ends first.
template <class Char> bool TQVFileReader::FlatRoads<Char>::plainRecord()
{
    // W mask bits per character (movemask gives one per byte); 16 / W characters a step.
    constexpr int W = int(sizeof(Char));
    constexpr qsizetype step = 16 / W;
    auto equal = [](__m128i x, __m128i y) {
        if constexpr (W == 1)
            return _mm_cmpeq_epi8(x, y);
        else
            return _mm_cmpeq_epi16(x, y);
    };
    auto terminate = [&](qsizetype length) {
        if constexpr (W == 1) {
            outBase[used + length] = 0;
        } else {
            outBase[used + 2 * length] = 0x0A;
            outBase[used + 2 * length + 1] = 0x0D;
        }
    };
    const qsizetype leLength = c.LeLength;
    if (avx2) {
        reserve(used + 64);
        qint64 delims = 0;
        const qsizetype k =
            plainRecordAvx2<Char>(b, pos, limit, outBase + used, capacity - used, plainSet, delims);
        const qint64 fields = delims + 1;
        const qsizetype length = k - pos;
        if (k < 0 || !fits(fields, length))
            return false;
        terminate(length);
        addRecord((length + 1) * W, fields, length - delims, k + leLength);
        return true;
    }
    const __m128i vTerm = W == 1 ? _mm_setzero_si128() : _mm_set1_epi16(short(0x0D0A));
    const qsizetype start = pos;
    quint32 carry = (1u << W) - 1; // a field starts at the record's first character
    qint64 delimBits = 0;
    for (qsizetype p = start; p + step <= limit; p += step) {
        const qsizetype off = (p - start) * W;
        reserve(used + off + 16);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + p));
        const __m128i isDelim = equal(x, vDelim);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(outBase + used + off),
                         _mm_or_si128(_mm_andnot_si128(isDelim, x), _mm_and_si128(isDelim, vTerm)));
        const quint32 dm = quint32(_mm_movemask_epi8(isDelim));
        const quint32 lm = quint32(_mm_movemask_epi8(equal(x, vLe)));
        const quint32 zm = quint32(_mm_movemask_epi8(equal(x, vBad)));
        const quint32 qm = quint32(_mm_movemask_epi8(equal(x, vQual)));
        const quint32 bad = zm | (qm & ((dm << W) | carry));
        if (!lm) {
            if (bad)
                return false;
            delimBits += bitCount16(dm);
            carry = dm >> (16 - W);
            continue;
        }
        const int e = __builtin_ctz(lm);
        const quint32 below = (1u << e) - 1;
        if (bad & below)
            return false;
        const qsizetype k = p + e / W;
        if (leLength > 1 && (b[k + 1] != c.Le1 || (leLength > 2 && b[k + 2] != c.Le2)))
            return false;
        delimBits += bitCount16(dm & below);
        const qint64 delims = delimBits / W;
        const qint64 fields = delims + 1;
        const qsizetype length = k - start;
        if (!fits(fields, length))
            return false;
        terminate(length);
        addRecord((length + 1) * W, fields, length - delims, k + leLength);
        return true;
    }
    return false;
}

// A whole record field by field, quoted fields too, with every value it needs in locals. The same
// refusals as plainRecord, and the chunk must have room for the record; oneField then grows it.
template <class Char> bool TQVFileReader::FlatRoads<Char>::fieldRecord()
{
    const Char *const in = b;
    const qsizetype end = limit;
    char *const out = outBase + used;
    const qsizetype room = capacity - used - 64;
    const Char cq = c.Qual, cd = c.Delim, c0 = c.Le0, c1 = c.Le1, c2 = c.Le2;
    const bool qualified = c.HasQual;
    const qsizetype leLen = c.LeLength;
    const __m128i vd = vDelim, vl = vLe, vz = vBad, vq = vQual;
    constexpr qsizetype unit = qsizetype(sizeof(Char));
    qsizetype base = -128; // no block loaded yet
    quint64 ends = 0, quals = 0;
    // The next position at or after `at` holding a field end (or a qualifier), -1 at the end of the safe
    // range.
    auto find = [&](qsizetype at, bool qualSet) __attribute__((always_inline))
    {
        for (;;) {
            if (at >= end)
                return qsizetype(-1);
            if (at < base || at >= base + 64) {
                base = at & ~qsizetype(63);
                blockMasks(in + base, vd, vl, vz, vq, ends, quals);
            }
            const quint64 m = (qualSet ? quals : ends) >> (at - base);
            if (m)
                return qsizetype(at + __builtin_ctzll(m));
            at = base + 64;
        }
    };
    auto put = [&](qsizetype o, qsizetype from, qsizetype chars) __attribute__((always_inline))
    {
        const char *src = reinterpret_cast<const char *>(in + from);
        const qsizetype bytes = chars * unit;
        // Two stores cover most fields whatever their length, so the branch is predictable.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(src)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o + 16),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16)));
        if (bytes > 32)
            copy16(out + o + 32, src + 32, bytes - 32);
        return o + bytes;
    };
    auto terminate = [&](qsizetype o) {
        if constexpr (sizeof(Char) == 1) {
            out[o] = 0;
            return o + 1;
        } else {
            out[o] = 0x0A;
            out[o + 1] = 0x0D;
            return o + 2;
        }
    };
    qsizetype p = pos, o = 0;
    qint64 fields = 0;
    for (;;) {
        qsizetype at;
        if (qualified && p < end && in[p] == cq) {
            qsizetype from = p + 1;
            for (;;) {
                const qsizetype q = find(from, true);
                if (q < 0 || in[q] != cq || o + (q + 1 - from) * unit > room)
                    return false;
                if (in[q + 1] == cq) {
                    o = put(o, from, q + 1 - from);
                    from = q + 2;
                    continue;
                }
                o = put(o, from, q - from);
                at = q + 1;
                break;
            }
        } else {
            at = find(p, false);
            if (at < 0 || o + (at - p) * unit > room)
                return false;
            o = put(o, p, at - p);
        }
        const Char x = in[at];
        o = terminate(o);
        ++fields;
        if (x == cd) {
            p = at + 1;
            continue;
        }
        if (x == c0 && (leLen == 1 || (in[at + 1] == c1 && (leLen == 2 || in[at + 2] == c2)))) {
            p = at + leLen;
            break;
        }
        return false;
    }
    const qint64 chars = o / unit - fields;
    if (fields > runFields || (columnLimit != 0 && fields > columnLimit) || chars > MaxRecordChars)
        return false;
    addRecord(o, fields, chars, p);
    return true;
}

// Records of 8-bit text from pos: one from the 16-byte road, a run of them (prepared ahead where the
// read-ahead did) from the wider ones. Every record of a run but the last is ended here; Read leaves the
// last to the caller.
template <class Char>
typename TQVFileReader::FlatRoads<Char>::Run TQVFileReader::FlatRoads<Char>::runOfRecords()
{
    if (quotedCooldown > 0) {
        --quotedCooldown;
        return Run::None;
    }
    reserve(used + 64);
    QuotedRecordEnd ends[quotedRunRecords];
    int got = 0;
    if (!avx2) {
        qsizetype written = 0;
        qint64 fields = 0;
        const qsizetype after = quotedRecord(reinterpret_cast<const char *>(b), pos, limit, outBase + used,
                                             capacity - used, quotedSet, written, fields);
        const qint64 chars = written - fields;
        if (after >= 0 && fields <= runFields && (columnLimit == 0 || fields <= columnLimit) &&
            chars <= MaxRecordChars) {
            addRecord(written, fields, chars, after);
            quotedMisses = 0;
            return Run::Read;
        }
    } else {
        const QuotedRunLimits run{
            std::min(runFields, columnLimit == 0 ? std::numeric_limits<qint64>::max() : columnLimit),
            columnLimit,
            bySize ? qsizetype(std::max<qint64>(1, count - used)) : std::numeric_limits<qsizetype>::max(),
            bySize ? quotedRunRecords : int(std::min<qint64>(quotedRunRecords, count - records))};
        got = takePrepared(outBase + used, capacity - used, run, ends);
        if (got == 0)
            got = quotedRun(reinterpret_cast<const char *>(b), pos, limit, outBase + used, capacity - used,
                            quotedSet, run, ends);
    }
    if (got == 0) {
        // Each miss in a row waits twice as long before the next try.
        quotedMisses = std::min(quotedMisses + 1, 7);
        quotedCooldown = (1 << quotedMisses) >> 1;
        return Run::None;
    }
    quotedMisses = 0;
    qsizetype before = 0;
    for (int i = 0; i < got; ++i) {
        const qint64 fields = ends[i].Fields;
        addRecord(ends[i].Written - before, fields, ends[i].Written - before - fields, ends[i].Next);
        before = ends[i].Written;
        if (i + 1 == got)
            break; // the caller ends the last one
        // Ended in place: a record inside a run is neither short (no padding) nor indexed.
        buffer.m_used = used;
        buffer.m_fieldsInRecord = fieldsOut;
        buffer.m_recordChars = charsOut;
        ++buffer.m_recordCount;
        buffer.closeRecord();
        ++r.m_record;
        fieldsOut = charsOut = 0;
        column = recordChars = 0;
        ++records;
        if (complete())
            return Run::Complete;
    }
    return Run::Read;
}

// One field from pos, copied in 16-byte stores (the terminator overwrites what was copied past the
// field); Leave for a field the general step must read.
template <class Char> typename TQVFileReader::FlatRoads<Char>::Step TQVFileReader::FlatRoads<Char>::oneField()
{
    const bool quotedStart = c.HasQual && b[pos] == c.Qual;
    qsizetype from = quotedStart ? pos + 1 : pos;
    qsizetype k = nextHit(from, quotedStart);
    if (k < 0)
        return Step::Leave;
    qsizetype at = k;
    // A doubled qualifier inside the field: its text so far, one qualifier included, is copied and the
    // search goes on for the next qualifier.
    qsizetype doubledBytes = 0;
    if (quotedStart) {
        while (b[k] == c.Qual && b[k + 1] == c.Qual) {
            const qsizetype part = (k + 1 - from) * qsizetype(sizeof(Char));
            reserve(used + doubledBytes + part + 16);
            copy16(outBase + used + doubledBytes, reinterpret_cast<const char *>(b + from), part);
            doubledBytes += part;
            from = k + 2;
            k = nextHit(from, true);
            if (k < 0)
                return Step::Leave;
        }
        if (b[k] != c.Qual)
            return Step::Leave;
        at = k + 1;
    }
    const Char x = b[at];
    const qsizetype leLength = c.LeLength;
    bool recordEnd = false;
    if (c.HasDelim && x == c.Delim) {
    } else if (leLength && x == c.Le0 &&
               (leLength == 1 || (b[at + 1] == c.Le1 && (leLength == 2 || b[at + 2] == c.Le2)))) {
        recordEnd = true;
    } else {
        return Step::Leave;
    }
    const qsizetype length = k - from + doubledBytes / qsizetype(sizeof(Char));
    const bool wantedHere = column < 64 ? ((keep >> column) & 1) != 0 : r.wanted(column);
    if (wantedHere) {
        if (columnLimit == 0 || fieldsOut < columnLimit) {
            const qsizetype bytes = length * qsizetype(sizeof(Char));
            reserve(used + bytes + 16);
            char *out = outBase + used;
            copy16(out + doubledBytes, reinterpret_cast<const char *>(b + from), bytes - doubledBytes);
            if constexpr (sizeof(Char) == 1) {
                out[bytes] = 0;
                used += bytes + 1;
            } else {
                out[bytes] = 0x0A;
                out[bytes + 1] = 0x0D;
                used += bytes + 2;
            }
            ++fieldsOut;
            charsOut += length;
        }
    } else if (r.m_useMask && column >= qint64(r.m_mask.size()) && length > 0) {
        sync();
        r.checkRagged(column, length);
    }
    recordChars += length;
    if (recordChars > MaxRecordChars) {
        sync();
        r.failTooLong(column);
    }
    ++column;
    pos = at + (recordEnd ? leLength : 1);
    if (recordEnd && endRecord())
        return Step::Complete;
    return Step::Read;
}

template <class Char> bool TQVFileReader::FlatRoads<Char>::run()
{
    bool finished = false;
    while (pos < limit && !finished) {
        if (column == 0 && runFields > 0) {
            bool done = false;
            // A prepared record may start unquoted as well: it is taken before the plain road is tried.
            const bool prepStart = preparedAt(pos);
            const bool quotedStart = prepStart || (c.HasQual && b[pos] == c.Qual);
            if (!quotedStart) {
                if (plainCooldown > 0)
                    --plainCooldown;
                else if (plainRecord())
                    done = true;
                else
                    plainCooldown = 16;
            }
            if constexpr (sizeof(Char) == 1) {
                // The wider roads read runs of records whose fields are quoted or not.
                if (!done && shuffle && (quotedStart || quotedRun)) {
                    const Run got = runOfRecords();
                    if (got == Run::Complete) {
                        finished = true;
                        break;
                    }
                    done = got == Run::Read;
                }
            }
            if (!done) {
                if (fieldCooldown > 0)
                    --fieldCooldown;
                else if (fieldRecord())
                    done = true;
                else
                    fieldCooldown = 16;
            }
            if (done) {
                finished = endRecord();
                continue;
            }
        }
        const Step step = oneField();
        if (step == Step::Leave)
            break;
        finished = step == Step::Complete;
    }
    sync();
    return finished;
}
#endif

template <class Char> void TQVFileReader::readDelimited(qint64 count, bool bySize, TQVFieldList &buffer)
{
    const DelimitedChars<Char> set = delimitedChars<Char>();
    qint64 records = 0;
    auto progress = [&]() {
        m_readProgress = std::max<qint64>(0, (m_utf16 ? m_charsFilled : m_bytesRead - (m_utf8Bom ? 3 : 0)) -
                                                 (m_count - m_pos));
    };
    if (bySize)
        buffer.Reserve(count);
    else {
        buffer.SetRecordsExpected(count);
        if (count <= 0)
            return;
    }
    for (;;) {
        if (m_pos >= m_count) {
            if (m_fileDone) {
                if (m_recordStarted) {
                    emitField<Char>(buffer, nullptr, 0);
                    endRecord(buffer);
                }
                m_hasMore = false;
                progress();
                return;
            }
            fill(m_pos);
            continue;
        }
#if defined(__SSE2__)
        if (!buffer.Indexed() && m_count - m_pos >= 256 &&
            FlatRoads<Char>(*this, set, count, bySize, records, buffer).run()) {
            progress();
            return;
        }
#endif
        const FieldEnd kind = readField(set, buffer);
        if (kind == FieldEnd::NeedMore) {
            fill(m_pos);
            continue;
        }
        if (kind == FieldEnd::Ended) {
            m_hasMore = false;
            progress();
            return;
        }
        if (kind == FieldEnd::Field)
            continue;
        ++records;
        if (kind == FieldEnd::Data || dataExhausted()) {
            m_hasMore = false;
            progress();
            return;
        }
        if (bySize ? buffer.Used() >= count : records >= count) {
            progress();
            return;
        }
    }
}

// -------------------------------------------------------------------------------------- fixed width

template <class Char> void TQVFileReader::readFixed(qint64 count, bool bySize, TQVFieldList &buffer)
{
    if (bySize)
        buffer.Reserve(count);
    else {
        buffer.SetRecordsExpected(count);
        if (count <= 0)
            return;
    }
    const Char space = Char(' ');
    const Char bad = badChar<Char>();
    std::basic_string<Char> line;
    qint64 records = 0;
    while (!dataExhausted()) {
        bool got;
        const Char *p;
        qsizetype size;
        if constexpr (sizeof(Char) == 2) {
            // UTF-8 arrives decoded, so widths count characters there too.
            got = nextLine<char16_t>(line, MaxRecordChars + 1, true);
        } else {
            got = nextLine<char>(line, MaxRecordChars + 1, true);
        }
        if (!got)
            break;
        p = line.data();
        size = qsizetype(line.size());
        if (std::find(p, p + size, bad) != p + size) {
            const qsizetype at = std::find(p, p + size, bad) - p;
            qint64 column = 0, offset = 0;
            for (const qint32 w : m_widths) {
                if (at < offset + w)
                    break;
                offset += w;
                ++column;
            }
            failTerminator(std::min<qint64>(column, qint64(m_widths.size()) - 1));
        }
        qsizetype offset = 0;
        for (qsizetype k = 0; k < m_widths.size(); ++k) {
            if (offset >= size)
                break;
            // The last column runs to the line's end: a first line shorter than the others (a heading,
            // trailing blanks stripped) must not cut the later ones.
            const qsizetype take =
                k == m_widths.size() - 1 ? size - offset : std::min<qsizetype>(m_widths[k], size - offset);
            const Char *field = p + offset;
            offset += m_widths[k];
            if (!wanted(k)) {
                ++m_column;
                continue;
            }
            qsizetype first = 0, last = take - 1;
            while (first < take && field[first] == space)
                ++first;
            while (last >= first && field[last] == space)
                --last;
            if constexpr (sizeof(Char) == 1)
                buffer.addAnsiChecked(field + first, last - first + 1);
            else
                buffer.addWideChecked(field + first, last - first + 1);
            ++m_column;
        }
        endRecord(buffer);
        ++m_readProgress;
        ++records;
        if (bySize ? buffer.Used() >= count : records >= count)
            break;
    }
    m_hasMore = !dataExhausted();
}

// -------------------------------------------------------------------------------------- spreadsheet

void TQVFileReader::readSheet(qint64 count, bool bySize, TQVFieldList &buffer)
{
    if (bySize)
        buffer.Reserve(count);
    else {
        buffer.SetRecordsExpected(count);
        if (count <= 0)
            return;
    }
    const TSheetEntry &sheet = m_sheets[m_sheetIndex];
    const qint64 rows = std::max<qint64>(0, qint64(sheet.LastRow) - sheet.FirstRow + 1);
    const qint64 cols = std::max<qint64>(0, qint64(sheet.LastCol) - sheet.FirstCol + 1);
    const bool unicode = buffer.Unicode();
    qint64 records = 0;
    while (m_sheetRow < rows) {
        const qint64 row = sheet.FirstRow + m_sheetRow;
        for (qint64 c = 0; c < cols; ++c) {
            const qint64 col = sheet.FirstCol + c;
            while (m_cellCursor < m_cells.size() &&
                   (m_cells[m_cellCursor].Row < row ||
                    (m_cells[m_cellCursor].Row == row && m_cells[m_cellCursor].Col < col)))
                ++m_cellCursor;
            const bool here = m_cellCursor < m_cells.size() && m_cells[m_cellCursor].Row == row &&
                              m_cells[m_cellCursor].Col == col;
            if (!wanted(c))
                continue;
            static const QString empty;
            const QString &text = here ? m_cells[m_cellCursor].Text : empty;
            if (unicode) {
                if (text.contains(QChar(0x0D0A)))
                    failTerminator(c);
                buffer.addWideChecked(reinterpret_cast<const char16_t *>(text.utf16()), text.size());
            } else {
                if (!fitsWin1252(text))
                    throw EImportFileError(where(c + 1) +
                                               QStringLiteral(" holds characters that an 8-bit upload "
                                                              "cannot carry; open the workbook again."),
                                           m_record + 1, c + 1);
                const QByteArray bytes = WideToWin1252(text);
                if (bytes.contains('\0'))
                    failTerminator(c);
                buffer.addAnsiChecked(bytes.constData(), bytes.size());
            }
        }
        endRecord(buffer);
        ++m_sheetRow;
        ++records;
        if (bySize ? buffer.Used() >= count : records >= count)
            break;
    }
    m_readProgress = m_sheetRow;
    m_hasMore = m_sheetRow < rows;
}

void TQVFileReader::ReadChunk(qint64 count, bool bySize, TQVFieldList &buffer)
{
    if (!m_isOpen)
        throw std::logic_error("ReadChunk outside BeginRead and EndRead");
    if (buffer.Unicode() != IsUnicode())
        throw std::logic_error("the chunk buffer's text form does not match the file's");
    try {
        if (m_format == 2)
            readSheet(count, bySize, buffer);
        else if (m_format == 1) {
            if (m_utf8 || m_utf16)
                readFixed<char16_t>(count, bySize, buffer);
            else
                readFixed<char>(count, bySize, buffer);
        } else {
            if (m_utf8 || m_utf16)
                readDelimited<char16_t>(count, bySize, buffer);
            else
                readDelimited<char>(count, bySize, buffer);
        }
    } catch (...) {
        // A failed read ends the data: a caller that loops while HasMore stops here.
        m_hasMore = false;
        throw;
    }
}

qint64 TQVFileReader::estimateTotal(quint8 format, qint64 fileSize, qint64 lineLength, bool utf16)
{
    if (format == 1)
        return lineLength <= 0 ? 1 : fileSize / lineLength;
    return utf16 ? fileSize / 2 : fileSize;
}

bool previewHasData(qint64 records, bool hasHeadings)
{
    return records - (hasHeadings ? 1 : 0) >= 1;
}
