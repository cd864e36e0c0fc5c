/*
 * Computes SHA-1 incrementally by folding 64-byte blocks into five state words, with a portable
 * block function and one built on the x86 SHA instructions that give the same result. A context is
 * initialised, updated any number of times and then finished; finishing pads the message, writes
 * the digest and wipes the context, so it must be initialised again before reuse. The streaming
 * calls and the text hash use the block function picked from the CPU's features, while the
 * one-shot digest lets its caller name one.
 */
#include "foundation/Sha1.h"

#include <QtEndian>

#include <cstring>
#include <utility>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
// The SHA code is built through per-function target attributes, so the rest of the file needs no
// special compiler flags. Whether it may run is decided separately, at run time.
#define QV_SHA1_HAVE_SHANI 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

using CompressFn = void (*)(quint32 *state, const quint8 *blocks, qsizetype count);

// Keeps the compiler from dropping a wipe of memory that is not read again.
void wipe(void *p, size_t n)
{
    volatile auto *v = static_cast<volatile quint8 *>(p);
    while (n--)
        *v++ = 0;
}

// n must be 1 to 31, because a shift by 0 would make the other shift 32 bits, which is undefined
// for a 32-bit value.
inline quint32 rol(quint32 x, int n)
{
    return (x << n) | (x >> (32 - n));
}

void compressScalar(quint32 *state, const quint8 *blocks, qsizetype count)
{
    // A ring of 16 words replaces the full 80-word schedule: word i overwrites word i - 16, the
    // oldest one still needed. For i = 16 the slots 13, 8, 2 and 0 hold words 13, 8, 2 and 0.
    quint32 w[16];
    quint32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

    for (; count > 0; --count, blocks += 64) {
        const quint32 sa = a, sb = b, sc = c, sd = d, se = e;
        for (int i = 0; i < 16; ++i)
            w[i] = qFromBigEndian<quint32>(blocks + 4 * i);

            // Each step renames the working variables instead of moving them, so the five-step macros
            // below keep everything in registers.
#define QV_W(i) (w[(i)&15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// The bit expression selects x where w_ has a one and y where it has a zero. The sum lands in z,
// which the next step takes as its first variable.
#define QV_R0(v, w_, x, y, z, i)                                                                             \
    z += ((w_ & (x ^ y)) ^ y) + w[i] + 0x5A827999u + rol(v, 5);                                              \
    w_ = rol(w_, 30);
#define QV_R1(v, w_, x, y, z, i)                                                                             \
    z += ((w_ & (x ^ y)) ^ y) + QV_W(i) + 0x5A827999u + rol(v, 5);                                           \
    w_ = rol(w_, 30);
#define QV_R2(v, w_, x, y, z, i)                                                                             \
    z += (w_ ^ x ^ y) + QV_W(i) + 0x6ED9EBA1u + rol(v, 5);                                                   \
    w_ = rol(w_, 30);
// The bit expression is the majority of w_, x and y.
#define QV_R3(v, w_, x, y, z, i)                                                                             \
    z += (((w_ | x) & y) | (w_ & x)) + QV_W(i) + 0x8F1BBCDCu + rol(v, 5);                                    \
    w_ = rol(w_, 30);
#define QV_R4(v, w_, x, y, z, i)                                                                             \
    z += (w_ ^ x ^ y) + QV_W(i) + 0xCA62C1D6u + rol(v, 5);                                                   \
    w_ = rol(w_, 30);
// After five steps each variable is back in its original role, so groups can follow one another
// with the same argument order.
#define QV_FIVE(R, i)                                                                                        \
    R(a, b, c, d, e, (i) + 0)                                                                                \
    R(e, a, b, c, d, (i) + 1)                                                                                \
    R(d, e, a, b, c, (i) + 2)                                                                                \
    R(c, d, e, a, b, (i) + 3)                                                                                \
    R(b, c, d, e, a, (i) + 4)

        // The schedule starts expanding at step 16, in the middle of a group of five, so steps 15
        // to 19 are written out singly with the names still rotating.
        QV_FIVE(QV_R0, 0)
        QV_FIVE(QV_R0, 5)
        QV_FIVE(QV_R0, 10)
        QV_R0(a, b, c, d, e, 15)
        QV_R1(e, a, b, c, d, 16)
        QV_R1(d, e, a, b, c, 17)
        QV_R1(c, d, e, a, b, 18)
        QV_R1(b, c, d, e, a, 19)
        QV_FIVE(QV_R2, 20)
        QV_FIVE(QV_R2, 25)
        QV_FIVE(QV_R2, 30)
        QV_FIVE(QV_R2, 35)
        QV_FIVE(QV_R3, 40)
        QV_FIVE(QV_R3, 45)
        QV_FIVE(QV_R3, 50)
        QV_FIVE(QV_R3, 55)
        QV_FIVE(QV_R4, 60)
        QV_FIVE(QV_R4, 65)
        QV_FIVE(QV_R4, 70)
        QV_FIVE(QV_R4, 75)

#undef QV_FIVE
#undef QV_R4
#undef QV_R3
#undef QV_R2
#undef QV_R1
#undef QV_R0
#undef QV_W

        a += sa;
        b += sb;
        c += sc;
        d += sd;
        e += se;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
    wipe(w, sizeof w);
}

#ifdef QV_SHA1_HAVE_SHANI

// Four rounds on message vector I; msg[I % 4] holds the vector of four rounds back until it is
// replaced by the new one.
template <int I>
__attribute__((target("sha,sse4.1"), always_inline)) inline void shaNiGroup(__m128i &abcd, __m128i &prev,
                                                                            __m128i *msg)
{
    // Groups 1 to 3 use the loaded words as they are. From group 4 on, the oldest vector is
    // combined with the three after it; for I = 4 these are msg[0], then msg[1], msg[2] and
    // msg[3].
    if constexpr (I >= 4) {
        msg[I % 4] = _mm_sha1msg2_epu32(
            _mm_xor_si128(_mm_sha1msg1_epu32(msg[I % 4], msg[(I + 1) % 4]), msg[(I + 2) % 4]),
            msg[(I + 3) % 4]);
    }
    // E is the A of four rounds earlier rotated by 30, so it comes from the state before the
    // previous group. That is why prev is replaced only after this line.
    const __m128i e = _mm_sha1nexte_epu32(prev, msg[I % 4]);
    prev = abcd;
    // The round function changes every 20 rounds, that is every five groups: groups 0 to 4 give 0
    // and groups 15 to 19 give 3.
    abcd = _mm_sha1rnds4_epu32(abcd, e, I / 5);
}

// Group 0 is done by the caller, hence I + 1. The comma fold runs strictly left to right, which
// matters because each group builds on the state and message vectors left by the one before.
template <int... I>
__attribute__((target("sha,sse4.1"), always_inline)) inline void
shaNiGroups(__m128i &abcd, __m128i &prev, __m128i *msg, std::integer_sequence<int, I...>)
{
    (shaNiGroup<I + 1>(abcd, prev, msg), ...);
}

__attribute__((target("sha,sse4.1"))) void compressShaNi(quint32 *state, const quint8 *blocks,
                                                         qsizetype count)
{
    // The SHA instructions keep A in the top lane and the message words big-endian.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
    // E sits in the top lane with zeros below, so adding it to a message vector changes only the
    // first word.
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (; count > 0; --count, blocks += 64) {
        const __m128i abcdSave = abcd;
        const __m128i eSave = e;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i) {
            msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks + 16 * i)),
                                      byteSwap);
        }
        __m128i prev = abcd;
        // The first group adds E directly, since it is already in final form and has no earlier
        // state to be derived from.
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, msg[0]), 0);
        shaNiGroups(abcd, prev, msg, std::make_integer_sequence<int, 19>{});
        // This derives the last E from the state before group 19 and adds the block's starting E
        // in one instruction.
        e = _mm_sha1nexte_epu32(prev, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }

    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<quint32>(_mm_extract_epi32(e, 3));
}

// Asked of the processor itself: clang 14's __builtin_cpu_supports does not know "sha".
bool cpuHasShaNi()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // SSE4.1 is tested as well because the block function also uses byte shuffle and lane extract
    // instructions, not just the SHA ones.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_SSE4_1))
        return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return (ebx & bit_SHA) != 0;
}

#else

// Keeps the same name available on other targets, so the selection code below needs no
// conditionals.
void compressShaNi(quint32 *state, const quint8 *blocks, qsizetype count)
{
    compressScalar(state, blocks, count);
}

bool cpuHasShaNi()
{
    return false;
}

#endif

CompressFn autoCompress()
{
    // The processor is queried once, on first use; initialisation of a local static is
    // thread-safe.
    static const CompressFn fn = cpuHasShaNi() ? compressShaNi : compressScalar;
    return fn;
}

CompressFn compressFor(Sha1::Engine engine)
{
    switch (engine) {
    case Sha1::Engine::Scalar:
        return compressScalar;
    case Sha1::Engine::ShaNi:
        return cpuHasShaNi() ? compressShaNi : compressScalar;
    case Sha1::Engine::Auto:
        break;
    }
    return autoCompress();
}

void update(SHA1Context &ctx, const quint8 *data, qsizetype length, CompressFn compress)
{
    if (length <= 0)
        return;

    // The length is kept in bits, modulo 2^64, across two words: 2^29 bytes give high word 1 and
    // low word 0.
    quint64 bits = (quint64(ctx.lengthHigh) << 32) | ctx.lengthLow;
    bits += quint64(length) * 8;
    ctx.lengthHigh = quint32(bits >> 32);
    ctx.lengthLow = quint32(bits);

    quint32 state[5] = {ctx.H0, ctx.H1, ctx.H2, ctx.H3, ctx.H4};

    // A partly filled buffer is topped up first to keep the bytes in order. With 60 waiting and
    // 100 new bytes, 4 complete the block, 64 are compressed directly and 32 stay buffered.
    if (ctx.waiting > 0) {
        const qsizetype take = qMin<qsizetype>(64 - ctx.waiting, length);
        std::memcpy(ctx.buffer + ctx.waiting, data, size_t(take));
        ctx.waiting += quint32(take);
        data += take;
        length -= take;
        if (ctx.waiting == 64) {
            compress(state, ctx.buffer, 1);
            wipe(ctx.buffer, sizeof ctx.buffer);
            ctx.waiting = 0;
        }
    }

    // Whole blocks are compressed straight from the caller's memory.
    if (length >= 64) {
        const qsizetype blocks = length / 64;
        compress(state, data, blocks);
        data += blocks * 64;
        length -= blocks * 64;
    }

    // Bytes left at this point mean the buffer is empty, because a buffer that was not filled
    // above has used up the whole input.
    if (length > 0) {
        std::memcpy(ctx.buffer + ctx.waiting, data, size_t(length));
        ctx.waiting += quint32(length);
    }

    ctx.H0 = state[0];
    ctx.H1 = state[1];
    ctx.H2 = state[2];
    ctx.H3 = state[3];
    ctx.H4 = state[4];
    wipe(state, sizeof state);
}

void finish(SHA1Context &ctx, quint8 digest[20], CompressFn compress)
{
    quint32 state[5] = {ctx.H0, ctx.H1, ctx.H2, ctx.H3, ctx.H4};
    quint32 n = ctx.waiting;

    // At most 63 bytes are waiting between calls, so the padding byte has room.
    ctx.buffer[n++] = 0x80;
    // The last 8 bytes of the final block hold the length. With 55 bytes waiting n becomes 56 and
    // one block is enough; with 56 it becomes 57 and an extra block is needed.
    if (n > 56) {
        std::memset(ctx.buffer + n, 0, 64 - n);
        compress(state, ctx.buffer, 1);
        n = 0;
    }
    std::memset(ctx.buffer + n, 0, 56 - n);
    qToBigEndian<quint32>(ctx.lengthHigh, ctx.buffer + 56);
    qToBigEndian<quint32>(ctx.lengthLow, ctx.buffer + 60);
    compress(state, ctx.buffer, 1);

    for (int i = 0; i < 5; ++i)
        qToBigEndian<quint32>(state[i], digest + 4 * i);

    wipe(state, sizeof state);
    wipe(&ctx, sizeof ctx);
}

} // namespace

void SHA1Init(SHA1Context &context)
{
    context.H0 = 0x67452301u;
    context.H1 = 0xEFCDAB89u;
    context.H2 = 0x98BADCFEu;
    context.H3 = 0x10325476u;
    context.H4 = 0xC3D2E1F0u;
    context.lengthHigh = 0;
    context.lengthLow = 0;
    std::memset(context.buffer, 0, sizeof context.buffer);
    context.waiting = 0;
}

void SHA1Update(SHA1Context &context, const void *data, qsizetype length)
{
    update(context, static_cast<const quint8 *>(data), length, autoCompress());
}

void SHA1Final(SHA1Context &context, quint8 digest[20])
{
    finish(context, digest, autoCompress());
}

QString HashText(const QString &text)
{
    if (text.isEmpty())
        return QString();

    SHA1Context ctx;
    SHA1Init(ctx);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // The length is in bytes, two for each UTF-16 unit, and memory already has the little-endian
    // order the hash is defined on.
    SHA1Update(ctx, text.utf16(), text.size() * 2);
#else
    // Units are fed one by one in little-endian order, so the text hashes the same on both kinds
    // of machine.
    for (const QChar ch : text) {
        quint8 le[2];
        qToLittleEndian<quint16>(ch.unicode(), le);
        SHA1Update(ctx, le, 2);
    }
#endif
    quint8 digest[20];
    SHA1Final(ctx, digest);
    const QByteArray base64 = QByteArray(reinterpret_cast<const char *>(digest), 20).toBase64();
    wipe(digest, sizeof digest);
    return QString::fromLatin1(base64.left(27));
}

namespace Sha1 {

bool shaNiAvailable()
{
    return cpuHasShaNi();
}

QByteArray digest(QByteArrayView data, Engine engine)
{
    const CompressFn compress = compressFor(engine);
    SHA1Context ctx;
    SHA1Init(ctx);
    update(ctx, reinterpret_cast<const quint8 *>(data.data()), data.size(), compress);
    // The bytes can start uninitialised because finish writes all 20.
    QByteArray out(20, Qt::Uninitialized);
    finish(ctx, reinterpret_cast<quint8 *>(out.data()), compress);
    return out;
}

} // namespace Sha1
