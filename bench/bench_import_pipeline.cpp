// The whole import run against the sandbox in this process: chunks of about 1,000,000 bytes read,
// uploaded and imported by the coordinator and its two workers, with a delay added to every
// chunk's upload and import answer, as a distant server would take.
//
// The pipeline overlaps the import of chunk n with the upload of chunk n+1, so a run should take
// about max(sum of uploads, sum of imports) plus one chunk (the part that cannot overlap: the first
// upload or the last import). The call times of that bound come from the peer, measured in the same
// run before each pipeline run: the same chunks into a list of their own, every call made alone,
// one after the other, on one connection ("serial_ms" is its whole time). The counters give the
// run's time, that bound ("ideal_ms"), their ratio, the same bound from the added delays alone
// ("delay_bound_ms"), and the call times the pipeline itself saw while overlapping, for comparison.
// QV_BENCH_QUICK uses 4 chunks of 100,000 bytes and shorter delays.

#include "import/wizard/ImportThreads.h"

#include "SandboxServer.h"

#include "server/QVWebServices.h"

#include "foundation/Sha1.h"
#include "platform/Windows1252.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;

namespace {

bool quick()
{
    return qEnvironmentVariableIsSet("QV_BENCH_QUICK");
}

int chunkCount()
{
    return quick() ? 4 : 10;
}

qint32 chunkBytes()
{
    return quick() ? 100000 : 1000000;
}

// A file of recipients cut into chunks as the reader cuts them: whole records, each chunk ending at
// the first record end at which it holds the byte limit or more.
class PreparedFile : public ImportChunkSource
{
public:
    PreparedFile(int chunks, qint32 limit)
    {
        int n = 0;
        for (int c = 0; c < chunks; ++c) {
            QByteArray bytes;
            qint32 records = 0;
            while (bytes.size() < limit) {
                ++n;
                const QStringList record{QStringLiteral("member%1@example.com").arg(n),
                                         QStringLiteral("First%1").arg(n % 977)};
                for (const QString &field : record) {
                    bytes.append(Windows1252::fromUnicode(field));
                    bytes.append('\0');
                }
                ++records;
            }
            m_chunks.append({bytes, records});
        }
    }

    void rewind() { m_next = 0; }

    Chunk readChunk(qint32, QByteArray &data) override
    {
        if (m_next >= m_chunks.size())
            return {Chunk::Kind::End, 0, {}};
        const auto &[bytes, records] = m_chunks.at(m_next++);
        data.append(bytes);
        return {Chunk::Kind::Records, records, {}};
    }
    void endRead() override {}
    qint32 estimatedTotal() const override { return qint32(m_chunks.size()); }
    qint32 readProgress() const override { return m_next; }

private:
    QList<std::pair<QByteArray, qint32>> m_chunks;
    int m_next = 0;
};

struct BenchServer
{
    QTemporaryDir dir;
    std::unique_ptr<SandboxServer> server;
    std::shared_ptr<QVListManagerSoap> lists;
    QString token;

    BenchServer()
    {
        QFile demo(SandboxServer::defaultDataFile());
        if (!demo.open(QIODevice::ReadOnly))
            qFatal("cannot read the demo data");
        QJsonObject root = QJsonDocument::fromJson(demo.readAll()).object();
        root.remove(QStringLiteral("generated"));
        QJsonArray lists;
        for (const QJsonValue &entry : root.value(QStringLiteral("lists")).toArray()) {
            if (entry.toObject()
                    .value(QStringLiteral("list"))
                    .toObject()
                    .value(QStringLiteral("ID"))
                    .toInt() != 7)
                lists.append(entry);
        }
        root.insert(QStringLiteral("lists"), lists);
        QFile file(dir.filePath(QStringLiteral("data.json")));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the bench data");
        file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
        file.close();
        qv::sandbox::SandboxOptions options;
        options.dataFile = file.fileName();
        options.passwords.insert(QStringLiteral("demo"), QStringLiteral("Bench-pass1"));
        server = std::make_unique<SandboxServer>(options);
        if (!server->start())
            qFatal("the sandbox did not start");
        this->lists = GetQVListManagerSoap(server->basePath());
        token = GetQVAuthenticateSoap(server->basePath())
                    ->AuthenticateEx(QStringLiteral("demo"), HashText(QStringLiteral("Bench-pass1")), {},
                                     false, QDateTime::currentDateTime(), QVPasswordFormat::QVPF_SHA1);
    }

    qint32 newList()
    {
        static int n = 0;
        ++n;
        ArrayOfQVListField fields;
        for (qint32 id : {1, 2}) {
            auto field = std::make_shared<QVListField>();
            field->ID = id;
            field->PrimaryKey = id == 1;
            fields.append(field);
        }
        return lists->CreateRecipientList(token, QStringLiteral("Bench %1").arg(n), {}, 1, true, true, fields,
                                          nullptr, false);
    }
};

BenchServer &benchServer()
{
    static BenchServer server;
    return server;
}

struct AloneTimes
{
    double uploadsMs = 0;
    double importsMs = 0;
    double totalMs = 0;
};

// The peer: the same import with every call made alone, one after the other, each timed.
AloneTimes importCallsAlone(BenchServer &s, PreparedFile &file)
{
    const qint32 list = s.newList();
    const std::shared_ptr<QVListManagerSoap> proxy = GetQVListManagerSoap(s.server->basePath());
    AloneTimes times;
    QElapsedTimer whole;
    whole.start();
    proxy->InitializeListImport(s.token, list, {1, 2}, false);
    file.rewind();
    for (;;) {
        // As the pipeline sends a chunk: its records after a leading 0xFF.
        QByteArray data(1, char(0xFF));
        if (file.readChunk(chunkBytes(), data).kind != ImportChunkSource::Chunk::Kind::Records)
            break;
        QElapsedTimer call;
        call.start();
        proxy->UploadData(s.token, data);
        times.uploadsMs += double(call.nsecsElapsed()) / 1e6;
        call.start();
        proxy->InsertListData(s.token);
        times.importsMs += double(call.nsecsElapsed()) / 1e6;
    }
    proxy->FinalizeListImport(s.token);
    times.totalMs = double(whole.nsecsElapsed()) / 1e6;
    return times;
}

// state.range(0), state.range(1): the delay added to each upload and each import answer, in ms.
void BM_ImportPipeline(benchmark::State &state)
{
    BenchServer &s = benchServer();
    const int uploadDelay = int(state.range(0));
    const int importDelay = int(state.range(1));
    s.server->withState([&](auto &data) {
        data.importControl.uploadDelayMs = uploadDelay;
        data.importControl.importDelayMs = importDelay;
    });
    PreparedFile file(chunkCount(), chunkBytes());
    double totalMs = 0, idealMs = 0, serialMs = 0, delayBoundMs = 0, worstRatio = 0;
    double aloneUploadsMs = 0, aloneImportsMs = 0, overlappedUploadsMs = 0, overlappedImportsMs = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const AloneTimes alone = importCallsAlone(s, file);
        file.rewind();
        const qint32 list = s.newList();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        TUploadImport run(s.server->basePath(), {1, list, false, &file, {1, 2}}, s.token);
        quint64 uploads = 0, imports = 0;
        run.OnStatus = [&](const TUploadImportStatus &status) {
            uploads += status.UploadTicks;
            imports += status.ImportTicks;
        };
        run.Start();
        run.WaitFor();
        const double elapsed = double(timer.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        if (run.Failed() || run.Status().Chunks != chunkCount())
            state.SkipWithError(qPrintable(QStringLiteral("the run failed: ") + run.ErrorMessage()));
        const double chunks = chunkCount();
        const double ideal =
            std::max(alone.uploadsMs, alone.importsMs) + std::min(alone.uploadsMs, alone.importsMs) / chunks;
        totalMs += elapsed;
        idealMs += ideal;
        serialMs += alone.totalMs;
        aloneUploadsMs += alone.uploadsMs;
        aloneImportsMs += alone.importsMs;
        overlappedUploadsMs += double(uploads);
        overlappedImportsMs += double(imports);
        delayBoundMs += chunks * std::max(uploadDelay, importDelay) + std::min(uploadDelay, importDelay);
        worstRatio = std::max(worstRatio, elapsed / ideal);
        ++runs;
        state.ResumeTiming();
    }
    state.counters["total_ms"] = totalMs / runs;
    state.counters["ideal_ms"] = idealMs / runs;
    state.counters["serial_ms"] = serialMs / runs;
    state.counters["delay_bound_ms"] = delayBoundMs / runs;
    state.counters["alone_uploads_ms"] = aloneUploadsMs / runs;
    state.counters["alone_imports_ms"] = aloneImportsMs / runs;
    state.counters["overlapped_uploads_ms"] = overlappedUploadsMs / runs;
    state.counters["overlapped_imports_ms"] = overlappedImportsMs / runs;
    state.counters["ratio"] = totalMs / idealMs;
    state.counters["worst_ratio"] = worstRatio;
    state.counters["chunks"] = chunkCount();
}

void delays(benchmark::internal::Benchmark *b)
{
    if (quick()) {
        b->Args({20, 20})->Args({10, 30})->Args({30, 10});
    } else {
        b->Args({0, 0})->Args({200, 200})->Args({100, 300})->Args({300, 100});
    }
}
BENCHMARK(BM_ImportPipeline)
    ->ArgNames({"upload_ms", "import_ms"})
    ->Apply(delays)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
