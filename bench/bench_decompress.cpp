// Decompressing a sample file through the import streams, against the command-line tools decompressing
// the same file to /dev/null in the same run.

#include "../tests/import/CompressFixtures.h"

#include "import/readers/DecompressStreams.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

namespace {

// Testing for the variable's presence alone means that any value of QV_BENCH_QUICK, even 0, picks
// 2 MB instead of 100 MB.
qint64 sampleSize()
{
    return std::getenv("QV_BENCH_QUICK") ? qint64(2) * 1024 * 1024 : qint64(100) * 1024 * 1024;
}

// One text compressed in three ways, kept in a temporary directory that QTemporaryDir removes when
// the static in samples() is destroyed at exit.
struct Samples
{
    QTemporaryDir dir;
    qint64 size = 0;
    QString gz, bz2, zip;

    Samples()
    {
        const QByteArray text = fixtures::sampleText(sampleSize(), 42);
        // The length really made is kept, not the one asked for: runStream checks its total
        // against it, and the throughput of streams and tools is worked out from it.
        size = text.size();
        gz = dir.filePath(QStringLiteral("sample.csv.gz"));
        bz2 = dir.filePath(QStringLiteral("sample.csv.bz2"));
        zip = dir.filePath(QStringLiteral("sample.zip"));
        write(gz, fixtures::gzipMember(text));
        write(bz2, fixtures::bzip2(text));
        fixtures::writeZip(zip, {{"sample.csv", text}});
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        // A file that cannot be opened or takes fewer bytes than given ends the program here,
        // rather than showing up later as a wrong size.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            std::abort();
    }
};

const Samples &samples()
{
    // Built by the first call, which main makes before running the benchmarks, so that compressing
    // the samples is not timed.
    static const Samples s;
    return s;
}

using Opener = std::function<std::unique_ptr<ReadStream>(QIODevice &)>;

// Reads as the text reader does: blocks of 32,768 bytes until a short one.
void runStream(benchmark::State &state, const QString &path, const Opener &open)
{
    const Samples &s = samples();
    std::unique_ptr<char[]> block(new char[32768]);
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open the sample");
            return;
        }
        // File and stream are made anew for each iteration, so opening them is part of the time.
        // The stream is declared after the file it reads and so is destroyed first.
        const auto stream = open(file);
        qint64 total = 0;
        // n starts at the block size just to enter the loop. A text of 65,536 bytes takes two full
        // reads and then an empty one to end it; a negative result ends it too and spoils the
        // total checked below.
        for (qint64 n = 32768; n == 32768;) {
            n = stream->read(block.get(), 32768);
            total += n;
        }
        if (total != s.size) {
            state.SkipWithError("wrong size decompressed");
            return;
        }
        benchmark::DoNotOptimize(block.get());
    }
    state.SetBytesProcessed(state.iterations() * s.size);
}

void runTool(benchmark::State &state, const QString &tool, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(tool);
    // A missing tool skips its own benchmark with a message and leaves the others to run.
    if (program.isEmpty()) {
        state.SkipWithError(qPrintable(tool + QStringLiteral(" is not installed")));
        return;
    }
    const Samples &s = samples();
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(program, arguments);
        // -1 waits without a time limit. The call also returns false when the process could not
        // start, so a failed start, a crash and a non-zero exit code all end here.
        if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            state.SkipWithError(qPrintable(tool + QStringLiteral(" failed")));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * s.size);
}

constexpr qint64 NoLimit = std::numeric_limits<qint64>::max();

void BM_Gzip_Stream(benchmark::State &state)
{
    runStream(state, samples().gz,
              [](QIODevice &d) { return std::make_unique<TGZIPDecompressStream>(d, NoLimit); });
}

void BM_Gzip_Tool(benchmark::State &state)
{
    // With -c the sample stays on disk; plain -d would replace it, and the next iteration would
    // have no file to read.
    runTool(state, QStringLiteral("gzip"), {QStringLiteral("-dc"), samples().gz});
}

void BM_Bzip2_Stream(benchmark::State &state)
{
    runStream(state, samples().bz2,
              [](QIODevice &d) { return std::make_unique<BZip2DecompressStream>(d, NoLimit); });
}

void BM_Bzip2_Tool(benchmark::State &state)
{
    runTool(state, QStringLiteral("bzip2"), {QStringLiteral("-dc"), samples().bz2});
}

void BM_Zip_Stream(benchmark::State &state)
{
    runStream(state, samples().zip,
              [](QIODevice &d) { return std::make_unique<TZIPDecompressStream>(d, QString(), NoLimit); });
}

void BM_Zip_Tool(benchmark::State &state)
{
    runTool(state, QStringLiteral("unzip"), {QStringLiteral("-p"), samples().zip});
}

// The machine is shared: noise only ever adds time, so the least of the repetitions is the figure to compare.
double least(const std::vector<double> &v)
{
    // The vector must not be empty. The library works out statistics for repeated runs, so "min"
    // needs at least two repetitions.
    return *std::min_element(v.begin(), v.end());
}

} // namespace

// Real time is needed because a tool works in a child process, whose CPU time is not counted in
// this one's; the streams use it too so that the figures compare.
BENCHMARK(BM_Gzip_Stream)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", least);
BENCHMARK(BM_Gzip_Tool)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", least);
BENCHMARK(BM_Bzip2_Stream)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", least);
BENCHMARK(BM_Bzip2_Tool)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", least);
BENCHMARK(BM_Zip_Stream)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", least);
BENCHMARK(BM_Zip_Tool)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", least);

int main(int argc, char **argv)
{
    // QProcess wants an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Comes after the argument check, so a mistyped option returns 1 without compressing the
    // samples first.
    samples();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
