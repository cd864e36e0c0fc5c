#pragma once

// The block scans behind the fast string routines, written once for any vector width: SSE2 blocks of
// 16 bytes (every x86-64 processor) and, in the one source compiled for AVX2, blocks of 32 bytes.
// Everything here has internal linkage, so that the AVX2 source's copies never stand in for the
// baseline ones at link time.

#include <QtGlobal>

#include <immintrin.h>

namespace { // NOLINT: deliberately one copy per source file

struct Sse2
{
    using V = __m128i;
    static constexpr qsizetype Bytes = 16;
    // Blocks a round of the forward scan tests at once (see scanForwardWith).
    static constexpr int RoundBlocks = 4;
    static V load(const char *p) { return _mm_loadu_si128(reinterpret_cast<const V *>(p)); }
    static quint64 mask(V x) { return quint64(unsigned(_mm_movemask_epi8(x))); }
    static V bytes(char c) { return _mm_set1_epi8(c); }
    static V units(char16_t c) { return _mm_set1_epi16(short(c)); }
    static V equalBytes(V x, V y) { return _mm_cmpeq_epi8(x, y); }
    static V equalUnits(V x, V y) { return _mm_cmpeq_epi16(x, y); }
    static V either(V x, V y) { return _mm_or_si128(x, y); }
    static V invert(V x) { return _mm_xor_si128(x, _mm_set1_epi8(-1)); }
};

#ifdef __AVX2__
struct Avx2
{
    using V = __m256i;
    static constexpr qsizetype Bytes = 32;
    // Eight blocks a round: with one test and one loop step per 256 bytes, the vector work per block,
    // not the loop, bounds the scan in cache.
    static constexpr int RoundBlocks = 8;
    static V load(const char *p) { return _mm256_loadu_si256(reinterpret_cast<const V *>(p)); }
    static quint64 mask(V x) { return quint64(unsigned(_mm256_movemask_epi8(x))); }
    static V bytes(char c) { return _mm256_set1_epi8(c); }
    static V units(char16_t c) { return _mm256_set1_epi16(short(c)); }
    static V equalBytes(V x, V y) { return _mm256_cmpeq_epi8(x, y); }
    static V equalUnits(V x, V y) { return _mm256_cmpeq_epi16(x, y); }
    static V either(V x, V y) { return _mm256_or_si256(x, y); }
    static V invert(V x) { return _mm256_xor_si256(x, _mm256_set1_epi8(-1)); }
    // Each byte of x picks the byte of the 16-byte table its low four bits name; 0 where its top bit is set.
    static V lookup(V table, V x) { return _mm256_shuffle_epi8(table, x); }
    static V table(const char (&t)[16])
    {
        return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)));
    }
};
#endif

// A predicate gives, for a block, all-ones in every element that is a hit, and the same test for one
// element.
template <class W> struct OtherByteOf
{
    explicit OtherByteOf(char c) : c(c), v(W::bytes(c)) {}
    typename W::V hits(typename W::V x) const { return W::invert(W::equalBytes(x, v)); }
    bool test(char x) const { return x != c; }
    char c;
    typename W::V v;
};

template <class W> struct EitherByteOf
{
    EitherByteOf(char a, char b) : a(a), b(b), va(W::bytes(a)), vb(W::bytes(b)) {}
    typename W::V hits(typename W::V x) const
    {
        return W::either(W::equalBytes(x, va), W::equalBytes(x, vb));
    }
    bool test(char x) const { return x == a || x == b; }
    char a, b;
    typename W::V va, vb;
};

// Two bytes that differ in one bit only (the two cases of a letter, among others): a byte is either of
// them when it equals them with that bit set. One operation fewer than two comparisons.
template <class W> struct OneBitApartOf
{
    OneBitApartOf(char a, char b)
        : bit(char(a ^ b)), both(char(a | b)), vbit(W::bytes(bit)), vboth(W::bytes(both))
    {
    }
    static bool applies(char a, char b) { return __builtin_popcount(uchar(a ^ b)) == 1; }
    typename W::V hits(typename W::V x) const { return W::equalBytes(W::either(x, vbit), vboth); }
    bool test(char x) const { return char(x | bit) == both; }
    char bit, both;
    typename W::V vbit, vboth;
};

// Two ASCII bytes whose low four bits differ: a table indexed by a byte's low four bits holds each of
// them at its place and, elsewhere, a byte whose low bits do not name that place, so a byte is either
// of them exactly when it finds itself in the table (a byte above 127 finds 0, and is neither).
template <class W> struct NibbleTableOf
{
    NibbleTableOf(char a, char b) : a(a), b(b), v(makeTable(a, b)) {}
    static bool applies(char a, char b) { return uchar(a) < 128 && uchar(b) < 128 && ((a ^ b) & 15) != 0; }
    typename W::V hits(typename W::V x) const
    {
        // Kept in a register: otherwise the compiler reads the block from memory twice, once for the
        // lookup and once for the comparison, and the scan is bound by the loads.
        asm("" : "+x"(x));
        return W::equalBytes(W::lookup(v, x), x);
    }
    typename W::V hitsRereading(typename W::V x) const { return W::equalBytes(W::lookup(v, x), x); }
    bool test(char x) const { return x == a || x == b; }
    static typename W::V makeTable(char a, char b)
    {
        char t[16];
        for (int i = 0; i < 16; ++i)
            t[i] = char(i ^ 1);
        t[a & 15] = a;
        t[b & 15] = b;
        return W::table(t);
    }
    char a, b;
    typename W::V v;
};

template <class W> struct EqualUnitOf
{
    explicit EqualUnitOf(char16_t c) : c(c), v(W::units(c)) {}
    typename W::V hits(typename W::V x) const { return W::equalUnits(x, v); }
    bool test(char16_t x) const { return x == c; }
    char16_t c;
    typename W::V v;
};

template <class W> struct OtherUnitOf
{
    explicit OtherUnitOf(char16_t c) : c(c), v(W::units(c)) {}
    typename W::V hits(typename W::V x) const { return W::invert(W::equalUnits(x, v)); }
    bool test(char16_t x) const { return x != c; }
    char16_t c;
    typename W::V v;
};

template <class W> struct EitherUnitOf
{
    EitherUnitOf(char16_t a, char16_t b) : a(a), b(b), va(W::units(a)), vb(W::units(b)) {}
    typename W::V hits(typename W::V x) const
    {
        return W::either(W::equalUnits(x, va), W::equalUnits(x, vb));
    }
    bool test(char16_t x) const { return x == a || x == b; }
    char16_t a, b;
    typename W::V va, vb;
};

// Hits of two consecutive blocks as one mask (a 16-byte pair fits 32 bits, a 32-byte pair 64).
template <class W> quint64 pairMask(typename W::V a, typename W::V b)
{
    return W::mask(a) | W::mask(b) << W::Bytes;
}

// The predicate's hits in four consecutive blocks.
template <class W, typename Pred> struct FourBlocks
{
    FourBlocks(const Pred &pred, const char *p)
        : a(reread(pred, p)), b(pred.hits(W::load(p + W::Bytes))), c(reread(pred, p + 2 * W::Bytes)),
          d(pred.hits(W::load(p + 3 * W::Bytes)))
    {
    }
    // A predicate that reads its block twice may read every other block from memory twice: the loads
    // have room for it where the vector units have none.
    static typename W::V reread(const Pred &pred, const char *p)
    {
        if constexpr (requires { pred.hitsRereading(W::load(p)); })
            return pred.hitsRereading(W::load(p));
        else
            return pred.hits(W::load(p));
    }
    typename W::V any() const { return W::either(W::either(a, b), W::either(c, d)); }
    // Byte offset of the first hit; only where any() has one.
    qsizetype first() const
    {
        if (const quint64 ab = pairMask<W>(a, b))
            return __builtin_ctzll(ab);
        return 2 * W::Bytes + __builtin_ctzll(pairMask<W>(c, d));
    }
    typename W::V a, b, c, d;
};

// Byte offset of the first hit in the W::RoundBlocks blocks from p, -1 when none; one test of their
// union on the way through. Always inlined: called twice, it is otherwise called out of line, and the
// main loop then passes the predicate through memory and clears the vector state on every round.
template <class W, typename Pred> Q_ALWAYS_INLINE qsizetype firstInRound(const Pred &pred, const char *p)
{
    const FourBlocks<W, Pred> x(pred, p);
    if constexpr (W::RoundBlocks == 4) {
        if (__builtin_expect(W::mask(x.any()) == 0, 1))
            return -1;
        return x.first();
    } else {
        static_assert(W::RoundBlocks == 8);
        const FourBlocks<W, Pred> y(pred, p + 4 * W::Bytes);
        if (__builtin_expect(W::mask(W::either(x.any(), y.any())) == 0, 1))
            return -1;
        return W::mask(x.any()) ? x.first() : 4 * W::Bytes + y.first();
    }
}

// The first element the predicate hits, -1 when none. Long buffers are tested a round of blocks at a
// time; loads never reach past the buffer: the rest after the last whole round is tested as the round
// that ends at the buffer's end, and the last partial block of a shorter buffer as the block that ends
// there; the already-tested part of either is known to hold no hit. Buffers shorter than a block are
// scanned one by one.
template <class W, typename T, typename Pred>
qsizetype scanForwardWith(const T *buffer, qsizetype length, const Pred &pred)
{
    constexpr qsizetype unitsPerBlock = W::Bytes / qsizetype(sizeof(T));
    constexpr qsizetype block = W::Bytes;
    constexpr qsizetype round = W::RoundBlocks * block;
    if (length < unitsPerBlock) {
        for (qsizetype i = 0; i < length; ++i) {
            if (pred.test(buffer[i]))
                return i;
        }
        return -1;
    }
    const char *p = reinterpret_cast<const char *>(buffer);
    const qsizetype bytes = length * qsizetype(sizeof(T));
    qsizetype i = 0;
    // The first block as it lies; then blocks from the next vector boundary on, so that no load of the
    // main loop straddles two cache lines (units only when the buffer itself is aligned to a unit).
    if (bytes >= 2 * block && quintptr(p) % sizeof(T) == 0) {
        if (const quint64 m = W::mask(pred.hits(W::load(p))))
            return qsizetype(__builtin_ctzll(m)) / qsizetype(sizeof(T));
        i = block - qsizetype(quintptr(p) % quintptr(block));
    }
    for (const qsizetype stop = bytes - round; i <= stop; i += round) {
        if (const qsizetype at = firstInRound<W>(pred, p + i); at >= 0)
            return (i + at) / qsizetype(sizeof(T));
    }
    if (bytes >= round) {
        if (i == bytes)
            return -1;
        const qsizetype last = bytes - round;
        const qsizetype at = firstInRound<W>(pred, p + last);
        return at >= 0 ? (last + at) / qsizetype(sizeof(T)) : -1;
    }
    for (; i + 4 * block <= bytes; i += 4 * block) {
        const FourBlocks<W, Pred> x(pred, p + i);
        if (W::mask(x.any()))
            return (i + x.first()) / qsizetype(sizeof(T));
    }
    for (; i + block <= bytes; i += block) {
        if (const quint64 m = W::mask(pred.hits(W::load(p + i))))
            return (i + __builtin_ctzll(m)) / qsizetype(sizeof(T));
    }
    if (i < bytes) {
        const qsizetype last = bytes - block;
        if (const quint64 m = W::mask(pred.hits(W::load(p + last))))
            return (last + __builtin_ctzll(m)) / qsizetype(sizeof(T));
    }
    return -1;
}

// The last element the predicate hits, -1 when none; two blocks a round from the end.
template <class W, typename T, typename Pred>
qsizetype scanBackwardWith(const T *buffer, qsizetype length, const Pred &pred)
{
    constexpr qsizetype unitsPerBlock = W::Bytes / qsizetype(sizeof(T));
    constexpr qsizetype block = W::Bytes;
    if (length < unitsPerBlock) {
        for (qsizetype i = length - 1; i >= 0; --i) {
            if (pred.test(buffer[i]))
                return i;
        }
        return -1;
    }
    const char *p = reinterpret_cast<const char *>(buffer);
    qsizetype i = length * qsizetype(sizeof(T));
    while (i >= 2 * block) {
        i -= 2 * block;
        if (const quint64 m = pairMask<W>(pred.hits(W::load(p + i)), pred.hits(W::load(p + i + block))))
            return (i + 63 - __builtin_clzll(m)) / qsizetype(sizeof(T));
    }
    while (i >= block) {
        i -= block;
        if (const quint64 m = W::mask(pred.hits(W::load(p + i))))
            return (i + 63 - __builtin_clzll(m)) / qsizetype(sizeof(T));
    }
    if (i > 0) {
        if (const quint64 m = W::mask(pred.hits(W::load(p))))
            return (63 - __builtin_clzll(m)) / qsizetype(sizeof(T));
    }
    return -1;
}

} // namespace

// The AVX2 forms of the public scans (FastStringsAvx2.cpp, compiled for AVX2); called only where the
// processor has it.
namespace qv::avx2 {
qsizetype charPosNot(char c, const char *buffer, qsizetype length);
qsizetype charPosEither(char a, char b, const char *buffer, qsizetype length);
qsizetype charPosBackNot(char c, const char *buffer, qsizetype length);
qsizetype wideCharPos(char16_t c, const char16_t *buffer, qsizetype length);
qsizetype wideCharPosNot(char16_t c, const char16_t *buffer, qsizetype length);
qsizetype wideCharPosEither(char16_t a, char16_t b, const char16_t *buffer, qsizetype length);
qsizetype wideCharPosBackNot(char16_t c, const char16_t *buffer, qsizetype length);
} // namespace qv::avx2
