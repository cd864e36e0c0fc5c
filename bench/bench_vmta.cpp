// Sorting the VMTA grid: 5,000 VMTAs on 8 servers, granted to 20 client sets, sorted by each column
// with the keys worked out once per row, beside the same sort working the keys out inside every
// comparison. QV_BENCH_QUICK runs a tenth of the size.

#include "admin/vmta/VmtaRows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>

using namespace QVWebServices;

namespace {

int vmtaCount()
{
    // Being set is enough, even to an empty value, to pick the small size.
    return std::getenv("QV_BENCH_QUICK") ? 500 : 5000;
}

VmtaTables makeTables()
{
    VmtaTables tables;
    // The fixed seed gives both benchmarks the same tables, so their times compare like with like.
    std::mt19937 random(2126);
    for (int s = 1; s <= 8; ++s) {
        auto server = std::make_shared<QVMTAServer>();
        server->ID = s;
        server->Name = QStringLiteral("mta-%1").arg(random() % 1000);
        tables.ServersByID.insert(s, server);
    }
    for (int s = 1; s <= 20; ++s) {
        auto set = std::make_shared<QVClientSet>();
        set->ID = s;
        set->Name = QStringLiteral("Client Set %1").arg(random() % 1000);
        tables.SetsByID.insert(s, set);
    }
    for (int i = 1; i <= vmtaCount(); ++i) {
        auto vmta = std::make_shared<QVVMTA>();
        vmta->ID = i;
        vmta->Name = QStringLiteral("Vmta-%1").arg(random() % 100000);
        vmta->IP =
            QStringLiteral("198.51.%1.[%2-%3]").arg(random() % 256).arg(random() % 100).arg(random() % 250);
        // Gives 1 to 8, the IDs inserted above, so each row has a server to look up.
        vmta->MTAServerID = 1 + int(random() % 8);
        QList<qint32> sets;
        // The count, 0 to 3, is drawn once before the loop. The same set may be drawn twice for
        // one VMTA and is then kept twice.
        for (int n = int(random() % 4); n > 0; --n)
            sets.append(1 + int(random() % 20));
        tables.VMTAsByID.insert(i, vmta);
        tables.SetsByVMTA.insert(i, sets);
        tables.VMTARows.append(vmta);
    }
    return tables;
}

// Columns 1 to 3 are plain texts; any other number joins the client set names, each followed by a
// separator, so two sets give "Client Set 12, Client Set 845, " and none gives an empty key. Every
// set ID must be in SetsByID, since the pointer found is used unchecked.
QString keyOf(const VmtaTables &tables, const QVVMTA &vmta, int column)
{
    switch (column) {
    case 1:
        return tables.serverName(vmta);
    case 2:
        return vmta.Name;
    case 3:
        return vmta.IP;
    default: {
        QString joined;
        for (qint32 id : tables.SetsByVMTA.value(vmta.ID))
            joined += tables.SetsByID.value(id)->Name + QStringLiteral(", ");
        return joined;
    }
    }
}

void BM_SortKeysOnce(benchmark::State &state)
{
    const int column = int(state.range(0));
    VmtaTables tables = makeTables();
    std::mt19937 random(7);
    for (auto _ : state) {
        // Without a fresh shuffle, each iteration after the first would sort rows already in
        // order. It stays outside the measured time.
        state.PauseTiming();
        std::shuffle(tables.VMTARows.begin(), tables.VMTARows.end(), random);
        state.ResumeTiming();
        sortVmtaRows(tables, column, 1);
        benchmark::DoNotOptimize(tables.VMTARows.data());
    }
}

// The peer: the same order, with each key worked out inside every comparison.
void BM_SortKeysPerComparison(benchmark::State &state)
{
    const int column = int(state.range(0));
    VmtaTables tables = makeTables();
    // Same seed as in BM_SortKeysOnce, so the n-th iteration of both starts from the same row
    // order.
    std::mt19937 random(7);
    for (auto _ : state) {
        state.PauseTiming();
        std::shuffle(tables.VMTARows.begin(), tables.VMTARows.end(), random);
        state.ResumeTiming();
        // Sorting 5,000 rows takes roughly 5,000 x 12 = 60,000 comparisons, so about 120,000 keys
        // are built here against 5,000 when each row's key is made once.
        std::sort(tables.VMTARows.begin(), tables.VMTARows.end(), [&](const auto &a, const auto &b) {
            return compareVmtaText(keyOf(tables, *a, column), keyOf(tables, *b, column)) < 0;
        });
        benchmark::DoNotOptimize(tables.VMTARows.data());
    }
}

} // namespace

BENCHMARK(BM_SortKeysOnce)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
// Starts at 1 because keyOf has no case for column 0 and would sort it by client sets.
BENCHMARK(BM_SortKeysPerComparison)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
