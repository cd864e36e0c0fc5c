/*
 * Times SHA-1 over one large shared buffer, once per engine of Sha1::digest and once with
 * QCryptographicHash as the peer, and then HashText on short interface strings. The buffer is
 * filled once, before the timed loop that first needs it, so the large runs all hash identical
 * bytes.
 */
#include "foundation/Sha1.h"

#include <QCryptographicHash>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

qsizetype inputSize()
{
    // Only the variable's presence counts: even an empty or "0" value selects 256 KiB instead of
    // 64 MiB.
    return std::getenv("QV_BENCH_QUICK") ? qsizetype(256) * 1024 : qsizetype(64) * 1024 * 1024;
}

const QByteArray &input()
{
    static const QByteArray data = [] {
        QByteArray d(inputSize(), Qt::Uninitialized);
        // The fixed seed gives the same bytes in every run.
        quint32 x = 0x12345678u;
        for (char &c : d) {
            x = x * 1664525u + 1013904223u;
            // The top byte is taken because the low byte of this generator repeats every 256
            // steps.
            c = char(x >> 24);
        }
        return d;
    }();
    return data;
}

void runDigest(benchmark::State &state, Sha1::Engine engine)
{
    const QByteArray &data = input();
    for (auto _ : state)
        benchmark::DoNotOptimize(Sha1::digest(data, engine));
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_Sha1_Auto(benchmark::State &state)
{
    runDigest(state, Sha1::Engine::Auto);
}

void BM_Sha1_Scalar(benchmark::State &state)
{
    runDigest(state, Sha1::Engine::Scalar);
}

void BM_Sha1_ShaNi(benchmark::State &state)
{
    // Returning before the loop leaves this row an error, not a time.
    if (!Sha1::shaNiAvailable()) {
        state.SkipWithError("no SHA instructions on this CPU");
        return;
    }
    runDigest(state, Sha1::Engine::ShaNi);
}

void BM_Sha1_QCryptographicHash(benchmark::State &state)
{
    const QByteArray &data = input();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCryptographicHash::hash(data, QCryptographicHash::Sha1));
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_HashText_Short(benchmark::State &state)
{
    const QString texts[] = {u"OK"_qs, u"Cancel"_qs, u"Requesting Lists"_qs, u"Please Wait"_qs,
                             u"Are you sure you want to delete this list?"_qs};
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(HashText(texts[i]));
        // Cycles through the five texts, index 4 going back to 0, so the time is an average over
        // their lengths.
        i = (i + 1) % std::size(texts);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_Sha1_Auto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_Scalar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_ShaNi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha1_QCryptographicHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashText_Short);

BENCHMARK_MAIN();
