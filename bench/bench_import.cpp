#include "import/readers/ImportFileReader.h"

#include "HeapPeak.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

// Reading, tokenizing and chunking a delimited file against a raw read of the same file, `wc -l` and
// Python's csv module. The file is made in a temporary folder: 4 MB in the quick mode that ctest runs,
// 256 MB otherwise, or QV_BENCH_IMPORT_MB megabytes; QV_BENCH_IMPORT_DIR puts it elsewhere (/tmp).

namespace {

bool quick()
{
    static const bool q = std::getenv("QV_BENCH_QUICK") != nullptr;
    return q;
}

qint64 fileBytes()
{
    if (const char *mb = std::getenv("QV_BENCH_IMPORT_MB"))
        return qint64(std::atoll(mb)) << 20;
    return quick() ? qint64(4) << 20 : qint64(256) << 20;
}

QTemporaryDir &folder()
{
    static QTemporaryDir dir(QDir(qEnvironmentVariable("QV_BENCH_IMPORT_DIR", QDir::tempPath()))
                                 .filePath(QStringLiteral("bench_import-XXXXXX")));
    return dir;
}

// Recipient-like records of 8 columns. Kind 0: plain fields; kind 2: plain fields with UTF-8 city
// names, read into Unicode chunks; kind 1: quoted as exports write them, only the fields that need it
// (a comma, a doubled qualifier, a line break inside), beside unquoted ones.
const QString &fixture(int kind)
{
    static std::map<int, QString> made;
    QString &path = made[kind];
    if (!path.isEmpty())
        return path;
    const bool quoted = kind == 1;
    path = folder().filePath(QStringLiteral("fixture%1.csv").arg(kind));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    static const char *const first[] = {"Anna", "Bert", "Chloe", "Dmitri", "Eve", "Farid", "Grace", "Hiro"};
    static const char *const city[] = {"Leeds", "Berlin", "Lyon", "Porto", "Oslo", "Graz", "Cork", "Riga"};
    static const char *const cityUtf8[] = {"Łódź",   "Köln", "Besançon", "Porto",
                                           "Tromsø", "Graz", "Cork",     "Rīga"};
    static const char *const last[] = {"Smith", "O'Neil", "\"Smith, Jr.\"", "Berg",
                                       "Lee",   "Novak",  "\"Ruiz, Ana\"",  "Kim"};
    static const char *const street[] = {"\"12 High St\r\nFlat 3\"", "4 Elm Road", "\"Unit 5, Dock Lane\"",
                                         "77 Bay Ave"};
    QByteArray block;
    quint32 x = 1;
    qint64 written = 0;
    const qint64 target = fileBytes();
    for (qint64 i = 0; written < target; ++i) {
        x = x * 1664525u + 1013904223u;
        const char *f = first[x >> 29];
        const char *c = (kind == 2 ? cityUtf8 : city)[(x >> 26) & 7];
        const QByteArray id = QByteArray::number(i);
        const QByteArray fields[8] = {id,
                                      QByteArray(f).toLower() + "." + id + "@example.com",
                                      f,
                                      quoted ? last[(x >> 23) & 7] : "Smith",
                                      quoted ? street[(x >> 21) & 3] : c,
                                      QByteArray::number((x >> 8) % 90000 + 10000),
                                      quoted && (x & 3) == 0 ? "\"Gold, since 2019\"" : "2024-05-17",
                                      quoted && (x & 15) == 1 ? "\"says \"\"hi\"\"\"" : "1234.50"};
        for (int k = 0; k < 8; ++k) {
            if (k)
                block += ',';
            block += fields[k];
        }
        block += "\r\n";
        if (block.size() > (1 << 20)) {
            file.write(block);
            written += block.size();
            block.clear();
        }
    }
    file.write(block);
    return path;
}

// The whole file read into chunks of about 1 MB, as an import does; the records read.
qint64 readWhole(TQVFileReader &reader, TQVFieldList &chunk)
{
    qint64 records = 0;
    reader.BeginRead();
    while (reader.HasMore()) {
        chunk.Clear();
        reader.ReadChunk(1000000, true, chunk);
        records += chunk.RecordCount();
        benchmark::DoNotOptimize(chunk.Buffer());
    }
    reader.EndRead();
    return records;
}

void openFixture(TQVFileReader &reader, int kind)
{
    std::unique_ptr<TQVFieldList> preview;
    reader.OpenText(fixture(kind), preview, 0);
    reader.SetDelimiters(u'"', u',');
}

void importFile(benchmark::State &state, int kind)
{
    TQVFileReader reader;
    openFixture(reader, kind);
    TQVFieldList chunk(false, reader.IsUnicode());
    chunk.SetColumnLimit(8);
    qint64 records = 0;
    for (auto _ : state)
        records += readWhole(reader, chunk);
    state.SetBytesProcessed(state.iterations() * reader.FileSize());
    state.counters["records"] = double(records / std::max<qint64>(1, state.iterations()));
    TQVFieldList fresh(false, reader.IsUnicode());
    fresh.SetColumnLimit(8);
    const long long peak = peakOf([&] { readWhole(reader, fresh); });
    state.counters["heap_peak_MB"] = double(peak) / (1 << 20);
}

void BM_ImportPlain(benchmark::State &state)
{
    importFile(state, 0);
}
BENCHMARK(BM_ImportPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportQuoted(benchmark::State &state)
{
    importFile(state, 1);
}
BENCHMARK(BM_ImportQuoted)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportUtf8(benchmark::State &state)
{
    importFile(state, 2);
}
BENCHMARK(BM_ImportUtf8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same bytes read in the reader's block size, touching nothing.
void rawRead(benchmark::State &state, int kind)
{
    const QString &path = fixture(kind);
    std::vector<char> block(1 << 20);
    qint64 size = 0;
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        size = 0;
        for (qint64 n; (n = file.read(block.data(), qint64(block.size()))) > 0;)
            size += n;
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_RawReadPlain(benchmark::State &state)
{
    rawRead(state, 0);
}
BENCHMARK(BM_RawReadPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawReadQuoted(benchmark::State &state)
{
    rawRead(state, 1);
}
BENCHMARK(BM_RawReadQuoted)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening: the encoding scan of the whole file, the line end and the preview.
void BM_OpenText(benchmark::State &state)
{
    const QString &path = fixture(0);
    TQVFileReader reader;
    for (auto _ : state) {
        std::unique_ptr<TQVFieldList> preview;
        reader.OpenText(path, preview, 0);
        benchmark::DoNotOptimize(preview.get());
    }
    state.SetBytesProcessed(state.iterations() * reader.FileSize());
}
BENCHMARK(BM_OpenText)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening and importing together, as a run after the wizard's preview meets them: the encoding scan, the
// line end, the preview and every chunk.
void BM_OpenAndImportPlain(benchmark::State &state)
{
    const QString &path = fixture(0);
    TQVFileReader reader;
    for (auto _ : state) {
        std::unique_ptr<TQVFieldList> preview;
        reader.OpenText(path, preview, 0);
        reader.SetDelimiters(u'"', u',');
        TQVFieldList chunk(false, reader.IsUnicode());
        chunk.SetColumnLimit(8);
        benchmark::DoNotOptimize(readWhole(reader, chunk));
    }
    state.SetBytesProcessed(state.iterations() * reader.FileSize());
}
BENCHMARK(BM_OpenAndImportPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

void runPeer(benchmark::State &state, const QString &program, const QStringList &arguments, int kind)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError("not installed");
        return;
    }
    const QString &path = fixture(kind);
    for (auto _ : state) {
        QProcess process;
        process.start(program, arguments + QStringList{path});
        if (!process.waitForFinished(600000) || process.exitCode() != 0) {
            state.SkipWithError("the peer failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
}

void BM_WcLines(benchmark::State &state)
{
    runPeer(state, QStringLiteral("wc"), {QStringLiteral("-l")}, 0);
}
BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

const QString pythonCsv = QStringLiteral("import csv,sys\nn=0\nfor r in csv.reader(open(sys.argv[1], "
                                         "newline='', encoding='latin-1')): n+=len(r)\n");

void BM_PythonCsvPlain(benchmark::State &state)
{
    runPeer(state, QStringLiteral("python3"), {QStringLiteral("-c"), pythonCsv}, 0);
}
BENCHMARK(BM_PythonCsvPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PythonCsvQuoted(benchmark::State &state)
{
    runPeer(state, QStringLiteral("python3"), {QStringLiteral("-c"), pythonCsv}, 1);
}
BENCHMARK(BM_PythonCsvQuoted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Reading a file into chunks against a peer program over the same file, taken in turns: x_of_<peer> is
// the median of each turn's own ratio of the two speeds, so a burst of other work on the machine moves
// one turn and not the figure. The time shown is the reader's.
void againstPeer(benchmark::State &state, int kind, const QString &program, const QStringList &arguments,
                 const std::string &counter, bool helperThreads = true)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        state.SkipWithError("not installed");
        return;
    }
    TQVFileReader reader;
    openFixture(reader, kind);
    TQVFieldList chunk(false, reader.IsUnicode());
    chunk.SetColumnLimit(8);
    std::vector<double> ratios;
    TQVFileReader::SetHelperThreads(helperThreads);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess peer;
        peer.start(program, arguments + QStringList{fixture(kind)});
        if (!peer.waitForFinished(600000) || peer.exitCode() != 0) {
            state.SkipWithError("the peer failed");
            break;
        }
        const double peerSeconds = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        readWhole(reader, chunk);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        ratios.push_back(peerSeconds / seconds);
    }
    TQVFileReader::SetHelperThreads(true);
    if (ratios.empty())
        return;
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    state.counters[counter] = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    state.counters[counter + "_min"] = ratios.front();
    state.SetBytesProcessed(state.iterations() * reader.FileSize());
}

void BM_QuotedAgainstWc(benchmark::State &state)
{
    againstPeer(state, 1, QStringLiteral("wc"), {QStringLiteral("-l")}, "x_of_wc");
}
BENCHMARK(BM_QuotedAgainstWc)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(quick() ? 0.01 : 3);

void BM_PlainAgainstWc(benchmark::State &state)
{
    againstPeer(state, 0, QStringLiteral("wc"), {QStringLiteral("-l")}, "x_of_wc");
}
BENCHMARK(BM_PlainAgainstWc)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(quick() ? 0.01 : 3);

// The same on one core, the reading thread doing all the work: what the reader costs on a machine whose
// other cores are busy.
void BM_QuotedAgainstWcOneCore(benchmark::State &state)
{
    againstPeer(state, 1, QStringLiteral("wc"), {QStringLiteral("-l")}, "x_of_wc", false);
}
BENCHMARK(BM_QuotedAgainstWcOneCore)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(quick() ? 0.01 : 3);

// Python's csv module takes seconds a gigabyte: a few turns are enough.
void BM_QuotedAgainstPythonCsv(benchmark::State &state)
{
    againstPeer(state, 1, QStringLiteral("python3"), {QStringLiteral("-c"), pythonCsv}, "x_of_python_csv");
}
BENCHMARK(BM_QuotedAgainstPythonCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
