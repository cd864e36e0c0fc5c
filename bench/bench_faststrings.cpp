/*
 * Measures the block scans, find-all and replace-all of FastStrings on byte and UTF-16 text,
 * beside peers from the C and C++ libraries, Qt and plain loops. Builder functions make a text
 * once per size, keep it in a static map and hand out a reference, so benchmarks share texts and
 * must leave them unchanged. The argument functions choose the sizes and flags that a benchmark
 * reads back through state.range(). Throughput is counted in bytes of input, two for each UTF-16
 * unit. Find-all runs also report their matches, and dense replace runs their peak heap.
 */
#include "foundation/FastStrings.h"

#include "HeapPeak.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

// Sizes are given in MB; the quick mode that ctest runs divides them by 256 (64 MB -> 256 KB).

namespace {

// The environment is read once; the variable's presence counts, whatever its value.
bool quick()
{
    static const bool q = std::getenv("QV_BENCH_QUICK") != nullptr;
    return q;
}

qsizetype sizeFor(qsizetype mb)
{
    // 4,096 is 1,048,576 / 256, so 16 gives 65,536 bytes in quick mode and 16,777,216 otherwise.
    return quick() ? mb * 4096 : mb * 1024 * 1024;
}

// Letters and spaces, with the byte searched for only at the very end.
const QByteArray &scanBuffer(qsizetype bytes)
{
    // References into a std::map stay valid when other sizes are added, so a caller can hold one
    // while further buffers are made. An empty entry means that this size has not been built yet.
    static std::map<qsizetype, QByteArray> cache;
    QByteArray &b = cache[bytes];
    if (b.isEmpty()) {
        b.resize(bytes);
        quint32 x = 1;
        for (char &c : b) {
            // A linear congruential generator with a fixed start, so the buffer is the same in
            // each run. The top byte is used because the low bits of such a generator repeat after
            // short periods. The first step gives 1,015,568,748, whose top byte is 60; 60 % 31 =
            // 29 picks a space, as 26 to 30 all do.
            x = x * 1664525u + 1013904223u;
            c = "abcdefghijklmnopqrstuvwxyz     "[(x >> 24) % 31];
        }
        // The letters and spaces above include no '|', so a scan for it has to cross the whole
        // buffer. The size must be at least 1.
        b[bytes - 1] = '|';
    }
    return b;
}

const QString &wideScanBuffer(qsizetype bytes)
{
    static std::map<qsizetype, QString> cache;
    QString &s = cache[bytes];
    if (s.isEmpty()) {
        // Half as many units as bytes, so that the UTF-16 data takes up the size asked for.
        s = QString::fromLatin1(scanBuffer(bytes / 2));
        // Non-Latin units too, so that the high byte varies.
        for (qsizetype i = 0; i < s.size(); i += 7)
            s[i] = QChar(char16_t(0x0400 + (i & 0xFF)));
    }
    return s;
}

// Marketing-like text: words of a small vocabulary, with the searched word among them.
const QByteArray &wordText(qsizetype bytes)
{
    static std::map<qsizetype, QByteArray> cache;
    QByteArray &t = cache[bytes];
    if (t.isEmpty()) {
        // The order matters to the choice below: entries 16 and 23 are the two spellings of the
        // searched word, and the ordinary choice, r % 23, must not land on either.
        static const char *const words[] = {
            "the",      "subscriber", "list",   "of",      "message", "newsletter", "offer", "and",
            "customer", "click",      "open",   "report",  "email",   "to",         "your",  "mailing",
            "Campaign", "deliver",    "bounce", "content", "a",       "in",         "for",   "campaign"};
        // The loop overshoots by 11 bytes at most, a ten-letter word and two more for the
        // separator from one byte short, so 16 spare bytes avoid a reallocation.
        t.reserve(bytes + 16);
        quint32 x = 7;
        while (t.size() < bytes) {
            x = x * 1664525u + 1013904223u;
            // r has 16 bits. For 200, a multiple of 200 with bit 8 clear, entry 16 "Campaign" is
            // taken; for 400, with bit 8 set, entry 23 "campaign". For 39, 39 % 23 = 16 is turned
            // into entry 0, "the".
            const quint32 r = x >> 16;
            // "campaign" (either case) is about one word in 200.
            const char *w = words[r % 200 == 0 ? 16 + ((r >> 8) & 1) * 7 : (r % 23 == 16 ? 0 : r % 23)];
            t.append(w);
            t.append(r % 11 == 0 ? ". " : " ");
        }
        // Cuts to the exact size, which may split the last word.
        t.truncate(bytes);
    }
    return t;
}

const QString &wideWordText(qsizetype bytes)
{
    // Built from a byte text of half the size, so it holds about half as many words and matches as
    // wordText of the same size.
    static std::map<qsizetype, QString> cache;
    QString &s = cache[bytes];
    if (s.isEmpty())
        s = QString::fromLatin1(wordText(bytes / 2));
    return s;
}

// Holds no "b", so worstPattern and partialPattern find nothing in it and the time is all
// searching.
const QByteArray &runOfA(qsizetype bytes)
{
    static std::map<qsizetype, QByteArray> cache;
    QByteArray &t = cache[bytes];
    if (t.isEmpty())
        t = QByteArray(bytes, 'a');
    return t;
}

const QString &wideRunOfA(qsizetype bytes)
{
    static std::map<qsizetype, QString> cache;
    QString &s = cache[bytes];
    if (s.isEmpty())
        s = QString(bytes / 2, u'a');
    return s;
}

// BM_memmem_Typical writes out this pattern's length as 8, so the two have to change together.
const QByteArray typicalPattern = "campaign";
// In a run of "a" three bytes fit at nearly every position and the fourth fails.
const QByteArray worstPattern = "aaab";
// Long partial matches at every position: the skipping search hands over to its linear pass.
const QByteArray partialPattern = QByteArray(20, 'a') + "b" + QByteArray(20, 'a');

// ---- Single-byte and single-unit scans ----
// Sizes in KB, from in-cache buffers to ones far larger than the cache. CharPos is the C library's
// memchr itself, so memchr is the reference the other scans are held to: our block scans (either of
// two bytes, anything but one byte, one UTF-16 unit) against memchr over the same bytes, a plain loop
// and, for UTF-16, Qt's own indexOf.

qsizetype sizeForKb(qsizetype kb)
{
    // Scan sizes are capped in quick mode, not divided: 16 KB stays as it is, while 256 KB and the
    // larger sizes all become 64 KB and share one buffer.
    return quick() ? qMin<qsizetype>(kb, 64) * 1024 : kb * 1024;
}

// The byte sought is the last one, so a full pass is timed. DoNotOptimize keeps the compiler from
// dropping a call whose result is not used.
void BM_memchr(benchmark::State &state)
{
    const QByteArray &b = scanBuffer(sizeForKb(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(b.constData(), '|', size_t(b.size())));
    state.SetBytesProcessed(state.iterations() * b.size());
}

void BM_CharPosEither(benchmark::State &state)
{
    const QByteArray &b = scanBuffer(sizeForKb(state.range(0)));
    // The two bytes travel in one quint16, '|' in the low half and '#' in the high half: 0x237C.
    // The buffer holds no '#', so the scan ends at the final '|'.
    for (auto _ : state)
        benchmark::DoNotOptimize(CharPosEither(quint16('|' | '#' << 8), b.constData(), b.size()));
    state.SetBytesProcessed(state.iterations() * b.size());
}

// Two bytes one bit apart, as the console's own searches pass them (a letter in either case, from the
// case-blind find-all); these two occur nowhere but at the end of the buffer.
void BM_CharPosEither_Case(benchmark::State &state)
{
    const QByteArray &b = scanBuffer(sizeForKb(state.range(0)));
    // 0x7C and 0x5C differ in bit 0x20 alone, as the two cases of an ASCII letter do.
    for (auto _ : state)
        benchmark::DoNotOptimize(CharPosEither(quint16('|' | '\\' << 8), b.constData(), b.size()));
    state.SetBytesProcessed(state.iterations() * b.size());
}

// Peer: the obvious loop, kept from being turned into a library call or vectorised away.
qsizetype plainEither(char x, char y, const char *p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == x || c == y)
            return i;
        // Tells the compiler that memory may have changed, so the next p[i] has to be loaded anew
        // and the loop goes on byte by byte.
        benchmark::ClobberMemory();
    }
    return -1;
}

void BM_PlainLoopEither(benchmark::State &state)
{
    const QByteArray &b = scanBuffer(sizeForKb(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(plainEither('|', '#', b.constData(), b.size()));
    state.SetBytesProcessed(state.iterations() * b.size());
}

const QByteArray &blanks(qsizetype bytes)
{
    static std::map<qsizetype, QByteArray> cache;
    QByteArray &b = cache[bytes];
    if (b.isEmpty()) {
        b = QByteArray(bytes, ' ');
        // The one byte that is not a blank stands at the end, so a search for anything but a blank
        // runs the full length.
        b[bytes - 1] = '|';
    }
    return b;
}

void BM_CharPosNot(benchmark::State &state)
{
    const QByteArray &b = blanks(sizeForKb(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CharPosNot(' ', b.constData(), b.size()));
    state.SetBytesProcessed(state.iterations() * b.size());
}

qsizetype plainNot(char x, const char *p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] != x)
            return i;
        // Keeps this loop to single steps as well, as in plainEither.
        benchmark::ClobberMemory();
    }
    return -1;
}

void BM_PlainLoopNot(benchmark::State &state)
{
    const QByteArray &b = blanks(sizeForKb(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(plainNot(' ', b.constData(), b.size()));
    state.SetBytesProcessed(state.iterations() * b.size());
}

void BM_WideCharPos(benchmark::State &state)
{
    const QString &s = wideScanBuffer(sizeForKb(state.range(0)));
    // The pointer is taken before the loop, so the timed part is the scan alone. s.size() counts
    // units, hence the factor 2 in the bytes processed.
    const auto *p = reinterpret_cast<const char16_t *>(s.utf16());
    for (auto _ : state)
        benchmark::DoNotOptimize(WideCharPos(u'|', p, s.size()));
    state.SetBytesProcessed(state.iterations() * s.size() * 2);
}

void BM_QStringView_indexOf_char(benchmark::State &state)
{
    const QString &s = wideScanBuffer(sizeForKb(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QStringView(s).indexOf(u'|'));
    state.SetBytesProcessed(state.iterations() * s.size() * 2);
}

// memchr over as many bytes: the speed a UTF-16 scan is held to (every byte value occurs in the
// UTF-16 buffer itself, so memchr runs over the byte buffer of the same size).
void BM_memchr_wide(benchmark::State &state)
{
    // The same argument gives as many bytes here as in BM_WideCharPos, so their bytes per second
    // can be set side by side.
    const QByteArray &b = scanBuffer(sizeForKb(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(b.constData(), '|', size_t(b.size())));
    state.SetBytesProcessed(state.iterations() * b.size());
}

void BM_u16string_view_find(benchmark::State &state)
{
    const QString &s = wideScanBuffer(sizeForKb(state.range(0)));
    // A view over the same units without a copy, so find() runs on the data that BM_WideCharPos
    // reads.
    const std::u16string_view v(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(v.find(u'|'));
    state.SetBytesProcessed(state.iterations() * s.size() * 2);
}

void scanArgs(benchmark::internal::Benchmark *b)
{
    // The arguments are in KB, so the last two are 16 MB and 100 MB.
    b->ArgNames({"KB"})->Arg(16)->Arg(256)->Arg(16 * 1024)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond);
}

// ---- Find-all ----

void runFindAll(benchmark::State &state, const QByteArray &text, const QByteArray &pattern, bool ignoreCase)
{
    // Set in each iteration and reported after the loop as "matches", which shows whether two
    // searches of one text found equally much. Building and freeing the result list is part of the
    // time.
    qsizetype found = 0;
    for (auto _ : state) {
        auto list = FindAllBM(text, pattern, ignoreCase);
        found = list->Count();
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
    state.SetBytesProcessed(state.iterations() * text.size());
}

void runWideFindAll(benchmark::State &state, const QString &text, const QByteArray &pattern, bool ignoreCase)
{
    // Converted before the loop, so the widening of the pattern is not timed.
    const QString p = QString::fromLatin1(pattern);
    qsizetype found = 0;
    for (auto _ : state) {
        auto list = WideFindAllBM(text, p, ignoreCase);
        found = list->Count();
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_FindAllBM_Typical(benchmark::State &state)
{
    // The second argument, 0 or 1, becomes the ignoreCase flag.
    runFindAll(state, wordText(sizeFor(state.range(0))), typicalPattern, state.range(1));
}

// Peer: glibc's memmem, resuming after each match as the find-all does.
void BM_memmem_Typical(benchmark::State &state)
{
    const QByteArray &text = wordText(sizeFor(state.range(0)));
    qsizetype found = 0;
    for (auto _ : state) {
        // Starts from zero in each iteration, so the counter shows the matches of one pass and not
        // their sum.
        found = 0;
        const char *p = text.constData();
        const char *end = p + text.size();
        // Stepping 8 bytes past a hit skips the pattern, so matches do not overlap. memmem tells
        // the cases apart and passes over "Campaign", so this compares with the find-all run that
        // has ignoreCase 0.
        while (const void *hit = memmem(p, size_t(end - p), typicalPattern.constData(), 8)) {
            ++found;
            p = static_cast<const char *>(hit) + 8;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_FindAllBM_Worst(benchmark::State &state)
{
    runFindAll(state, runOfA(sizeFor(state.range(0))), worstPattern, state.range(1));
}

void BM_FindAllBM_PartialMatches(benchmark::State &state)
{
    // The pattern is 41 bytes long with its "b" in the middle, so as many as 20 bytes on either
    // side of it fit before the mismatch.
    runFindAll(state, runOfA(sizeFor(state.range(0))), partialPattern, state.range(1));
}

void BM_WideFindAllBM_Typical(benchmark::State &state)
{
    runWideFindAll(state, wideWordText(sizeFor(state.range(0))), typicalPattern, state.range(1));
}

// Peer: Qt's own search, resuming after each match.
void BM_QStringView_indexOf_Typical(benchmark::State &state)
{
    const QString &text = wideWordText(sizeFor(state.range(0)));
    const QString p = QString::fromLatin1(typicalPattern);
    // Follows the same flag as WideFindAllBM, so both case modes have a peer.
    const Qt::CaseSensitivity cs = state.range(1) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    qsizetype found = 0;
    for (auto _ : state) {
        found = 0;
        for (qsizetype at = QStringView(text).indexOf(p, 0, cs); at >= 0;
             at = QStringView(text).indexOf(p, at + p.size(), cs))
            ++found;
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = double(found);
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_WideFindAllBM_Worst(benchmark::State &state)
{
    runWideFindAll(state, wideRunOfA(sizeFor(state.range(0))), worstPattern, state.range(1));
}

void BM_WideFindAllBM_PartialMatches(benchmark::State &state)
{
    runWideFindAll(state, wideRunOfA(sizeFor(state.range(0))), partialPattern, state.range(1));
}

// ---- Replace-all ----

void BM_ReplaceAllFast_Typical(benchmark::State &state)
{
    const QByteArray &text = wordText(sizeFor(state.range(0)));
    // The new text has 12 bytes for the old 8, so the result grows by 4 with each match.
    for (auto _ : state)
        benchmark::DoNotOptimize(ReplaceAllFast(text, typicalPattern, "mailing list", state.range(1)));
    state.SetBytesProcessed(state.iterations() * text.size());
}

// Peer: Qt's in-place replace on a copy (case observed only).
void BM_QByteArray_replace_Typical(benchmark::State &state)
{
    const QByteArray &text = wordText(sizeFor(state.range(0)));
    for (auto _ : state) {
        // The copy shares the cached text until replace() changes it and detaches, so the cached
        // text stays intact for other benchmarks and the cost of copying falls within the time.
        QByteArray copy = text;
        benchmark::DoNotOptimize(copy.replace(typicalPattern, "mailing list"));
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

// The search's worst case that really replaces: runs of "a" with a "b" every 64 bytes, "aaab" -> "x".
const QByteArray &runOfAWithB(qsizetype bytes)
{
    static std::map<qsizetype, QByteArray> cache;
    QByteArray &t = cache[bytes];
    if (t.isEmpty()) {
        t = QByteArray(bytes, 'a');
        // Positions 63, 127, 191 and so on, so each block of 64 bytes is 63 times "a" and then one
        // "b".
        for (qsizetype i = 63; i < bytes; i += 64)
            t[i] = 'b';
    }
    return t;
}

void BM_ReplaceAllFast_Worst(benchmark::State &state)
{
    const QByteArray &text = runOfAWithB(sizeFor(state.range(0)));
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray result = ReplaceAllFast(text, worstPattern, "x", state.range(1));
        size = result.size();
        benchmark::DoNotOptimize(result.constData());
    }
    // Worked out, not counted: each 64-byte block holds one "aaab", and the sizes are multiples of
    // 64. A block shrinks from 64 to 61 bytes, so 16 MB should give an out_MB of 15.25.
    state.counters["replaced"] = double(text.size() / 64);
    state.counters["out_MB"] = double(size) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * text.size());
}

// Dense matches: nearly every position matches. Peak heap is reported against the output's size.
struct DenseCase
{
    // Repeated to fill the text.
    const char *unit;
    const char *oldText;
    const char *newText;
};
// In turn: same length, longer, shorter and removed. The index is the benchmark's "case" argument,
// so changing the order renumbers the reported cases.
const DenseCase denseCases[] = {{"a", "a", "x"}, {"ab", "ab", "xyz"}, {"ab", "ab", "x"}, {"a", "a", ""}};

const QByteArray &denseText(int which, qsizetype bytes)
{
    static std::map<std::pair<int, qsizetype>, QByteArray> cache;
    // The case is part of the key, since texts of one size differ between cases.
    QByteArray &t = cache[{which, bytes}];
    if (t.isEmpty()) {
        const QByteArray unit = denseCases[which].unit;
        // A whole number of units, so an odd size with a two-byte unit would come out one byte
        // short.
        t = unit.repeated(bytes / unit.size());
    }
    return t;
}

// replace takes the text and two C strings and returns the new QByteArray, which lets the same
// steps serve ReplaceAllFast and Qt's replace.
template <class Replace> void runDense(benchmark::State &state, Replace &&replace)
{
    const DenseCase &c = denseCases[state.range(1)];
    const QByteArray &text = denseText(int(state.range(1)), sizeFor(state.range(0)));
    qsizetype outSize = 0;
    for (auto _ : state) {
        const QByteArray result = replace(text, c.oldText, c.newText);
        outSize = result.size();
        benchmark::DoNotOptimize(result.constData());
    }
    // Measured in one more call after the loop, so that watching the heap does not affect the
    // timed iterations.
    const long long peak =
        peakOf([&] { benchmark::DoNotOptimize(replace(text, c.oldText, c.newText).size()); });
    // The case that removes all of the text has an output of 0 bytes, and the test avoids dividing
    // by it. In the case "ab" to "xyz", 16 MB become 24 MB, so a peak of 48 MB would be reported
    // as 2.
    state.counters["peak_x_output"] = outSize ? double(peak) / double(outSize) : 0.0;
    state.counters["peak_MB"] = double(peak) / (1 << 20);
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_ReplaceAllFast_Dense(benchmark::State &state)
{
    runDense(state, [](const QByteArray &t, const char *o, const char *n) {
        return ReplaceAllFast(t, o, n, false);
    });
}

// Peer: Qt's replace on a copy (the copy is shared until Qt detaches it for the result).
void BM_QByteArray_replace_Dense(benchmark::State &state)
{
    runDense(state, [](const QByteArray &t, const char *o, const char *n) {
        QByteArray copy = t;
        copy.replace(QByteArrayView(o), QByteArrayView(n));
        return copy;
    });
}

void denseArgs(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"MB", "case"});
    // Takes its count from the table, so a new row in denseCases is run without a change here.
    for (int c = 0; c < int(std::size(denseCases)); ++c)
        b->Args({16, c}); // Qt's replace is quadratic on the longer replacement: 64 MB takes minutes
    b->Unit(benchmark::kMillisecond);
}

void BM_WideReplaceAllFast_Typical(benchmark::State &state)
{
    const QString &text = wideWordText(sizeFor(state.range(0)));
    // Both strings are made before the loop, so the conversion from Latin-1 is not timed.
    const QString oldText = QString::fromLatin1(typicalPattern);
    const QString newText = u"mailing list"_qs;
    for (auto _ : state)
        benchmark::DoNotOptimize(WideReplaceAllFast(text, oldText, newText, state.range(1)));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

void BM_WideReplaceAllFast_Worst(benchmark::State &state)
{
    // A local string, converted anew whenever the benchmark function is called but outside the
    // timed loop. Halving the size keeps the UTF-16 data at the size asked for.
    const QString text = QString::fromLatin1(runOfAWithB(sizeFor(state.range(0)) / 2));
    const QString oldText = QString::fromLatin1(worstPattern);
    for (auto _ : state)
        benchmark::DoNotOptimize(WideReplaceAllFast(text, oldText, u"x"_qs, state.range(1)));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}

// Arguments: size in MB, ignore case.
void typicalArgs(benchmark::internal::Benchmark *b)
{
    // The order of the values is fixed by their readers: range(0) is the size and range(1) the
    // flag.
    b->ArgNames({"MB", "ignoreCase"})->Args({64, 0})->Args({64, 1})->Unit(benchmark::kMillisecond);
}

void caseObservedArgs(benchmark::internal::Benchmark *b)
{
    // For the peers without a case-blind mode, memmem and QByteArray::replace, which would have
    // nothing to do with a flag of 1.
    b->ArgNames({"MB", "ignoreCase"})->Args({64, 0})->Unit(benchmark::kMillisecond);
}

void linearityArgs(benchmark::internal::Benchmark *b)
{
    // Sizes that double show how the time grows: a linear search takes about twice as long at each
    // step and keeps its bytes per second, while a quadratic one takes four times as long. With
    // case ignored, one step from 16 to 64 MB does the same.
    b->ArgNames({"MB", "ignoreCase"})
        ->Args({16, 0})
        ->Args({32, 0})
        ->Args({64, 0})
        ->Args({128, 0})
        ->Args({16, 1})
        ->Args({64, 1})
        ->Unit(benchmark::kMillisecond);
}

} // namespace

// All the scans get the same sizes, so that they can be compared line by line.
BENCHMARK(BM_memchr)->Apply(scanArgs);
BENCHMARK(BM_CharPosEither)->Apply(scanArgs);
BENCHMARK(BM_CharPosEither_Case)->Apply(scanArgs);
BENCHMARK(BM_PlainLoopEither)->Apply(scanArgs);
BENCHMARK(BM_CharPosNot)->Apply(scanArgs);
BENCHMARK(BM_PlainLoopNot)->Apply(scanArgs);
BENCHMARK(BM_WideCharPos)->Apply(scanArgs);
BENCHMARK(BM_QStringView_indexOf_char)->Apply(scanArgs);
BENCHMARK(BM_memchr_wide)->Apply(scanArgs);
BENCHMARK(BM_u16string_view_find)->Apply(scanArgs);

BENCHMARK(BM_FindAllBM_Typical)->Apply(typicalArgs);
BENCHMARK(BM_memmem_Typical)->Apply(caseObservedArgs);
// The hard patterns get the rising sizes, since it is there that a search could stop being linear.
BENCHMARK(BM_FindAllBM_Worst)->Apply(linearityArgs);
BENCHMARK(BM_FindAllBM_PartialMatches)->Apply(linearityArgs);
BENCHMARK(BM_WideFindAllBM_Typical)->Apply(typicalArgs);
BENCHMARK(BM_QStringView_indexOf_Typical)->Apply(typicalArgs);
BENCHMARK(BM_WideFindAllBM_Worst)->Apply(linearityArgs);
BENCHMARK(BM_WideFindAllBM_PartialMatches)->Apply(linearityArgs);

BENCHMARK(BM_ReplaceAllFast_Typical)->Apply(typicalArgs);
BENCHMARK(BM_QByteArray_replace_Typical)->Apply(caseObservedArgs);
BENCHMARK(BM_ReplaceAllFast_Worst)->Apply(linearityArgs);
// Both dense runs take the same cases, so the time and peak_x_output can be compared case by case.
BENCHMARK(BM_ReplaceAllFast_Dense)->Apply(denseArgs);
BENCHMARK(BM_QByteArray_replace_Dense)->Apply(denseArgs);
BENCHMARK(BM_WideReplaceAllFast_Typical)->Apply(typicalArgs);
BENCHMARK(BM_WideReplaceAllFast_Worst)->Apply(linearityArgs);

// Supplies main(). The code here uses Qt's string classes alone, which need no application object.
BENCHMARK_MAIN();
