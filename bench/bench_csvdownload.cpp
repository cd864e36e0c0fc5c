// The CSV download of a query's results: 1,000,000 records (334 pages of 3,000) from the sandbox in
// this process, each page answered after a delay of its own, fetched by the download coordinator on
// two connections and appended to a file in order.
//
// The peer, measured in the same run beside each download and at the same delay: the same pages
// fetched one after the other on one connection and appended to a file. Its time per page is the
// delay plus the client's and server's own time, as one connection meets them just then; the ideal
// overlap of two connections is ceil(pages / 2) times that: each connection waits out its page's
// delay while the other one does the same. The counters show the total against that ideal, the most
// pages held in memory at once, and that the file holds the pages in order.
// Beside them, the server's own time per page (handled in this process; the sandbox makes a page
// under its state's lock, one page at a time, and writes the answer out after the lock is released,
// so that two connections' answers are written side by side).
// The counters are medians of three such pairs. QV_BENCH_QUICK uses 30,000 records (10 pages) and
// one pair.

#include "HeapPeak.h"

#include "BigListDemo.h"
#include "SandboxServer.h"
#include "SandboxState.h"

#include "lists/results/DownloadOptimizer.h"

#include "foundation/Sha1.h"
#include "server/QVWebServices.h"
#include "server/QVWebServicesMessages.h"
#include "server/soap/CurlTransport.h"
#include "server/soap/HTTPRIO.h"
#include "server/soap/SoapCodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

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
struct DownloadServer : BigListSandbox
{
    qint32 results = 0;

    DownloadServer() : BigListSandbox(recordCount())
    {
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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// The server's own time per page, handled in this process without a connection or a delay: making
// the page under the state's lock and writing its answer out. The median page, so that a page the
// machine's load held up does not count for all.
double serverMsPerPage(DownloadServer &s)
{
    s.setDelay(0);
    std::vector<double> times;
    for (qint32 start = 1; start <= s.results; start += TDownloadOptimizer::PageSize) {
        QVListManagerSoap::GetQueryResultsCSVRequest in;
        in.Token = s.token;
        in.Fields = columns;
        in.StartIndex = start;
        in.EndIndex = start + TDownloadOptimizer::PageSize - 1;
        qv::test::HttpServerRequest request;
        request.method = "POST";
        request.path = "/qvws/listmanager.asmx";
        request.target = request.path;
        request.version = "HTTP/1.1";
        request.headers = {{"Content-Type", "text/xml; charset=utf-8"},
                           {"SOAPAction", "\"QVWebServices/GetQueryResultsCSV\""}};
        request.body = qv::soap::writeRequest(in);
        QElapsedTimer timer;
        timer.start();
        const qv::test::HttpServerReply reply = s.server->handle(request);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (reply.status != 200)
            qFatal("the sandbox refused a page: %d", reply.status);
    }
    return median(times);
}

// Brings both ends up to speed once, before anything is timed.
void warmUp(DownloadServer &s)
{
    static const bool warmed = [&] {
        s.setDelay(0);
        sequentialMs(s);
        return true;
    }();
    (void)warmed;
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
    warmUp(s);
    const int delay = int(state.range(0));
    s.setDelay(delay);
    const int pages = pageCount(s.results);
    // Peer, server alone and download in turn, each download against the ideal of the peer just
    // before it.
    Download last;
    std::vector<double> peers;
    std::vector<double> totals;
    std::vector<double> ratios;
    std::vector<double> servers;
    for (auto _ : state) {
        const double peer = sequentialMs(s);
        servers.push_back(serverMsPerPage(s));
        s.setDelay(delay);
        last = downloadOnce(s);
        state.SetIterationTime(last.ms / 1000.0);
        peers.push_back(peer);
        totals.push_back(last.ms);
        ratios.push_back(last.ms / (std::ceil(pages / 2.0) * peer / pages));
    }
    const double peer = median(peers);
    const double perPage = peer / pages;
    const double ideal = std::ceil(pages / 2.0) * perPage;
    const double server = median(servers);
    // The most heap the download held at once, pages and transfers together (one more run, untimed).
    s.setDelay(0);
    const long long heap = peakOf([&] { downloadOnce(s); });
    s.setDelay(delay);
    state.counters["records"] = last.downloaded;
    state.counters["pages"] = pages;
    state.counters["peer_ms"] = peer;
    state.counters["peer_ms_per_page"] = perPage;
    state.counters["t1_ms_per_page"] = perPage - delay;
    state.counters["ideal_ms"] = ideal;
    state.counters["total_ms"] = median(totals);
    state.counters["ratio_to_ideal"] = median(ratios);
    state.counters["server_ms_per_page"] = server;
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
    ->Iterations(quick() ? 1 : 3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
