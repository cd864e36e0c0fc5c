// The import wizard's mapping page for files of many columns: one row of controls per source column,
// built afresh each time the destination changes (here between a new and an existing lookup table, so
// that no server is asked). Building the rows must cost the same per column at any width; the peer is
// the same page at the smallest width, measured first in the same run, and "x_of_smallest" is the
// time per column against it: work that grows with the width for every column shows as a figure
// that climbs with the width.
// QV_BENCH_QUICK uses fewer columns. Run by hand with QT_QPA_PLATFORM=offscreen.

#include "import/wizard/frmImporter.h"
#include "import/wizard/frmImporterUi.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

bool quick()
{
    return qEnvironmentVariableIsSet("QV_BENCH_QUICK");
}

double smallestPerColumnNs = 0;

void BM_MappingRows(benchmark::State &state)
{
    const int columns = int(state.range(0));
    // Set up as the wizard is once a file of that many columns was previewed.
    TfrmImporter wizard;
    wizard.AddDestinations(true);
    wizard.NewLookupName = QStringLiteral("new table");
    wizard.LookupName = QStringLiteral("existing table");
    for (int c = 0; c < columns; ++c) {
        TSourceColumn column;
        column.Name = QStringLiteral("column%1").arg(c);
        wizard.SourceColumns.append(column);
    }
    QComboBox *destination = wizard.form()->cbDestination;
    int item = 0;
    double totalNs = 0;
    qint64 builds = 0;
    for (auto _ : state) {
        item = 1 - item;
        destination->setCurrentIndex(item);
        const auto start = std::chrono::steady_clock::now();
        wizard.cbDestinationChange();
        const double ns = double(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count());
        state.SetIterationTime(ns / 1e9);
        totalNs += ns;
        ++builds;
        // What the event loop does next, outside the time: the page's posted events, and the rows of
        // the page before, which the page let go.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (wizard.ColumnPanels.size() != size_t(columns))
        state.SkipWithError("the rows were not built");
    const double perColumn = builds ? totalNs / double(builds) / columns : 0;
    if (smallestPerColumnNs == 0)
        smallestPerColumnNs = perColumn;
    state.counters["ns_per_column"] = perColumn;
    state.counters["x_of_smallest"] = smallestPerColumnNs > 0 ? perColumn / smallestPerColumnNs : 0;
    state.SetItemsProcessed(builds * columns);
}

} // namespace

BENCHMARK(BM_MappingRows)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Arg(quick() ? 100 : 1000)
    ->Arg(quick() ? 400 : 4000)
    ->Arg(quick() ? 1600 : 16000);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
