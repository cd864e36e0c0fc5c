// The CSV download of a query's results: 1,000,000 records (334 pages of 3,000) from the sandbox in
// this process, each page answered after a delay of its own, fetched by the download coordinator on
// two connections and appended to a file in order.
//
// The peer, measured in the same run: the same pages fetched one after the other on one connection
// without delay, which gives t1, the client's and server's own time per page. The ideal overlap of
// two connections is ceil(pages / 2) x (delay + t1): each connection waits out its page's delay
// while the other one does the same. The counters show the total against that ideal, the most pages
// held in memory at once, and that the file holds the pages in order.
// QV_BENCH_QUICK uses 30,000 records (10 pages).

#include "HeapPeak.h"

#include "BigListDemo.h"
#include "SandboxServer.h"
#include "SandboxState.h"

#include "lists/results/DownloadOptimizer.h"

#include "foundation/Sha1.h"
#include "server/QVWebServices.h"
#include "server/soap/CurlTransport.h"
#include "server/soap/HTTPRIO.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;

namespace {

bool quick()
{
    return qEnvironmentVariableIsSet("QV_BENCH_QUICK");
}

qint32 recordCount()
{
    return quick() ? 30000 : 1000000;
}

const ArrayOfInt columns{1, 2, 3, 4};

// One sandbox with the big list queried, loaded once.
struct DownloadServer
{
    QTemporaryDir dir;
    std::unique_ptr<SandboxServer> server;
    QString token;
    qint32 results = 0;

    DownloadServer()
    {
        QFile file(dir.filePath(QStringLiteral("data.json")));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the bench data");
        file.write(demoWithRows(recordCount()));
        file.close();
        qv::sandbox::SandboxOptions options;
        options.dataFile = file.fileName();
        options.passwords.insert(QStringLiteral("demo"), QStringLiteral("Bench-pass1"));
        server = std::make_unique<SandboxServer>(options);
        if (!server->start())
            qFatal("the sandbox did not start");
        token = GetQVAuthenticateSoap(server->basePath())
                    ->AuthenticateEx(QStringLiteral("demo"), HashText(QStringLiteral("Bench-pass1")), {},
                                     false, QDateTime::currentDateTime(), QVPasswordFormat::QVPF_SHA1);
        auto criteria = std::make_shared<QVListCriteria>();
        criteria->IncludeLists = {bigList};
        results = GetQVListManagerSoap(server->basePath())->ExecuteListQuery(token, criteria);
    }

    void setDelay(int ms)
    {
        server->withState([ms](qv::sandbox::SandboxState &state) { return state.csvPageDelayMs = ms; });
    }
    QString file() const { return dir.filePath(QStringLiteral("out.csv")); }
};

DownloadServer &downloadServer()
{
    static DownloadServer server;
    return server;
}

int pageCount(qint32 records)
{
    return (records + TDownloadOptimizer::PageSize - 1) / TDownloadOptimizer::PageSize;
}

// The peer: every page in turn on one connection, appended to the file. Milliseconds.
double sequentialMs(DownloadServer &s)
{
    auto transport = std::make_shared<qv::soap::CurlTransport>();
    const auto proxy =
        GetQVListManagerSoap(s.server->basePath(), std::make_shared<qv::soap::THTTPRIO>(transport));
    QFile out(s.file());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the bench file");
    QElapsedTimer timer;
    timer.start();
    for (qint32 start = 1; start <= s.results; start += TDownloadOptimizer::PageSize) {
        qint32 count = 0;
        out.write(proxy
                      ->GetQueryResultsCSV(s.token, columns, start, start + TDownloadOptimizer::PageSize - 1,
                                           false, count)
                      .toUtf8());
        out.flush();
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// Milliseconds of the page t1, measured once.
double perPageMs(DownloadServer &s)
{
    static const double t1 = [&] {
        s.setDelay(0);
        sequentialMs(s); // warm both ends
        return sequentialMs(s) / pageCount(s.results);
    }();
    return t1;
}

struct Download
{
    double ms = 0;
    int peakHeld = 0;
    bool inOrder = true;
    int downloaded = 0;
};

Download downloadOnce(DownloadServer &s)
{
    Download result;
    TDownloadOptimizer optimizer(s.token, s.server->basePath(), columns, s.file(), "Email,First,Last,City\n",
                                 s.results, false, 0);
    QElapsedTimer timer;
    timer.start();
    optimizer.Start();
    optimizer.WaitFor();
    result.ms = double(timer.nsecsElapsed()) / 1e6;
    if (optimizer.Error)
        qFatal("download failed: %s", qPrintable(optimizer.ErrorMessage()));
    result.peakHeld = optimizer.peakPagesHeld();
    const QList<qint32> starts = optimizer.writtenStarts();
    for (qsizetype i = 0; i < starts.size(); ++i)
        result.inOrder = result.inOrder && starts.at(i) == 1 + qint32(i) * TDownloadOptimizer::PageSize;
    result.downloaded = optimizer.Downloaded;
    return result;
}

// state.range(0): the delay of each page in milliseconds.
void BM_CsvDownloadTwoConnections(benchmark::State &state)
{
    DownloadServer &s = downloadServer();
    const double t1 = perPageMs(s);
    const int delay = int(state.range(0));
    s.setDelay(delay);
    Download last;
    for (auto _ : state) {
        last = downloadOnce(s);
        state.SetIterationTime(last.ms / 1000.0);
    }
    const int pages = pageCount(s.results);
    const double ideal = std::ceil(pages / 2.0) * (delay + t1);
    // The most heap the download held at once, pages and transfers together (one more run, untimed).
    s.setDelay(0);
    const long long heap = peakOf([&] { downloadOnce(s); });
    s.setDelay(delay);
    state.counters["records"] = last.downloaded;
    state.counters["pages"] = pages;
    state.counters["t1_ms_per_page"] = t1;
    state.counters["ideal_ms"] = ideal;
    state.counters["total_ms"] = last.ms;
    state.counters["ratio_to_ideal"] = last.ms / ideal;
    state.counters["peak_pages_held"] = last.peakHeld;
    state.counters["pages_in_order"] = last.inOrder ? 1 : 0;
    state.counters["heap_peak_MB"] = double(heap) / (1024.0 * 1024.0);
    QFile file(s.file());
    state.counters["file_MB"] = double(file.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CsvDownloadTwoConnections)
    ->ArgName("delay_ms")
    ->Arg(0)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// The peer at the same delays: one connection, page after page.
void BM_CsvDownloadOneConnection(benchmark::State &state)
{
    DownloadServer &s = downloadServer();
    const int delay = int(state.range(0));
    s.setDelay(delay);
    double ms = 0;
    for (auto _ : state) {
        ms = sequentialMs(s);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["total_ms"] = ms;
}
BENCHMARK(BM_CsvDownloadOneConnection)
    ->ArgName("delay_ms")
    ->Arg(0)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
