// The sandbox's lists at size: loading a generated list of 1,000,000 recipients, and serving the
// records editor's pages of it over the wire.
//
// Load: the demo data with one list whose rows are generated from its rule, against the peer of a
// bare QHash taking the same key texts (the least any keyed load must do). Pages: GetListRecords
// of 100 rows through the console's proxy, in each direction the records editor uses, against the
// same request on the demo's list of 250 rows, so the figures show what the list's size adds.
// Query: a list query over all of that list, and a page of its results as the query wizard's grid
// asks for it. QV_BENCH_QUICK uses 10,000 rows.

#include "BigListDemo.h"
#include "SandboxServer.h"
#include "SandboxState.h"

#include "server/QVWebServices.h"

#include "foundation/Sha1.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;

namespace {

qint32 rowCount()
{
    return qEnvironmentVariableIsSet("QV_BENCH_QUICK") ? 10000 : 1000000;
}

void BM_LoadGeneratedList(benchmark::State &state)
{
    const QByteArray json = demoWithRows(rowCount());
    for (auto _ : state) {
        auto data = std::make_unique<qv::sandbox::SandboxState>();
        data->loadDemoData(json, QStringLiteral("http://127.0.0.1:1"));
        benchmark::DoNotOptimize(data->recipients.size());
        state.PauseTiming();
        data.reset(); // freeing is not part of the load
        state.ResumeTiming();
    }
    state.counters["rows"] = rowCount();
    state.counters["ns_per_row"] = benchmark::Counter(
        double(rowCount()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadGeneratedList)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: the same key texts made and put into a bare hash, nothing else.
void BM_LoadPeerBareHash(benchmark::State &state)
{
    for (auto _ : state) {
        QHash<QString, qint32> keys;
        keys.reserve(rowCount());
        for (qint32 n = 1000; n < 1000 + rowCount(); ++n)
            keys.insert(QStringLiteral("member") + QString::number(n) + QStringLiteral("@example.com"), n);
        benchmark::DoNotOptimize(keys.size());
        state.PauseTiming();
        keys = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadPeerBareHash)->Unit(benchmark::kMillisecond)->Iterations(3);

// One sandbox for the page benchmarks, loaded once.
struct PageServer : BigListSandbox
{
    std::shared_ptr<QVListManagerSoap> lists;

    PageServer() : BigListSandbox(rowCount()) { lists = GetQVListManagerSoap(server->basePath()); }
};

PageServer &pageServer()
{
    static PageServer server;
    return server;
}

// state.range(0): the list; state.range(1): the direction. NEXT and PREVIOUS start from the
// middle of the list, as a user deep in it would.
void BM_RecordsPage(benchmark::State &state)
{
    PageServer &s = pageServer();
    const qint32 list = qint32(state.range(0));
    const auto direction = QVPreviewDirection(state.range(1));
    const qint32 total = s.lists->GetListInfo(s.token, list)->RecordCount;
    // The cursor the records editor holds on the page in the middle of the list.
    auto middle = std::make_shared<QVCursor>();
    {
        std::lock_guard lock(s.server->state().mutex);
        const auto &rows = s.server->state().lists[list].rows;
        const size_t first = rows.size() / 2;
        middle->Low = rows.at(first).seq;
        middle->High = rows.at(std::min(rows.size() - 1, first + 99)).seq;
        middle->Low2 = qint32(first + 1);
        middle->High2 = qint32(std::min(rows.size(), first + 100));
    }
    qint64 rows = 0;
    for (auto _ : state) {
        auto cursor = std::make_shared<QVCursor>(*middle);
        rows += s.lists->GetListRecords(s.token, list, 100, cursor, direction).size();
    }
    state.counters["rows_per_page"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
    state.counters["list_rows"] = total;
}
BENCHMARK(BM_RecordsPage)
    ->ArgNames({"list", "direction"})
    ->Args({bigList, int(QVPreviewDirection::QVPD_FIRST)})
    ->Args({bigList, int(QVPreviewDirection::QVPD_NEXT)})
    ->Args({bigList, int(QVPreviewDirection::QVPD_PREVIOUS)})
    ->Args({bigList, int(QVPreviewDirection::QVPD_LAST)})
    ->Args({bigList, int(QVPreviewDirection::QVPD_REFRESH)})
    ->Args({1, int(QVPreviewDirection::QVPD_REFRESH)}) // the peer: the demo's list of 250 rows
    ->Unit(benchmark::kMicrosecond);

// The row dialog's add followed by the records editor's refresh of the last page.
void BM_AddRowAndRefresh(benchmark::State &state)
{
    PageServer &s = pageServer();
    qint32 n = 0;
    for (auto _ : state) {
        auto email = std::make_shared<QVFieldValue>();
        email->FieldID = 1;
        email->Value = QStringLiteral("bench%1@example.net").arg(++n);
        s.lists->AddRecipientRecord(s.token, bigList, false, false, {email});
        std::shared_ptr<QVCursor> cursor;
        benchmark::DoNotOptimize(
            s.lists->GetListRecords(s.token, bigList, 100, cursor, QVPreviewDirection::QVPD_LAST).size());
    }
}
BENCHMARK(BM_AddRowAndRefresh)->Unit(benchmark::kMicrosecond);

// A list query matching every record of the big list, and then a page of its results as the query
// wizard's grid asks for them (100 records from the middle, with two fields).
std::shared_ptr<QVListCriteria> allOfBigList()
{
    auto criteria = std::make_shared<QVListCriteria>();
    criteria->IncludeLists = {bigList};
    return criteria;
}

void BM_QueryAllRecords(benchmark::State &state)
{
    PageServer &s = pageServer();
    qint32 found = 0;
    for (auto _ : state)
        found = s.lists->ExecuteListQuery(s.token, allOfBigList());
    state.counters["matches"] = found;
}
BENCHMARK(BM_QueryAllRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_QueryResultsPage(benchmark::State &state)
{
    PageServer &s = pageServer();
    const qint32 found = s.lists->ExecuteListQuery(s.token, allOfBigList());
    const qint32 start = found / 2;
    const qint32 size = qint32(state.range(0));
    qint64 rows = 0;
    for (auto _ : state)
        rows += s.lists->GetQueryResults(s.token, {1, 2}, start, start + size - 1).size();
    state.counters["rows_per_page"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
    state.counters["matches"] = found;
}
BENCHMARK(BM_QueryResultsPage)->ArgName("page")->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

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
