// Showing a page of query results: the records handed to the results model and the visible part of
// the table painted, against the same page put into a table of one item per cell.
// QV_BENCH_QUICK uses a tenth of the columns.

#include "lists/results/ListQueryResults.h"

#include <QApplication>
#include <QHeaderView>
#include <QPixmap>
#include <QTableView>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace QVWebServices;

namespace {

int columns()
{
    return std::getenv("QV_BENCH_QUICK") ? 2 : 20;
}

ArrayOfQVRecipientRecord page(int rows, int cols)
{
    ArrayOfQVRecipientRecord records;
    for (int r = 0; r < rows; ++r) {
        auto record = std::make_shared<QVRecipientRecord>();
        record->RecipientID = r + 1;
        for (int c = 0; c < cols; ++c)
            record->Fields.append(QStringLiteral("value %1 of column %2").arg(r + 1).arg(c));
        records.append(record);
    }
    return records;
}

void ModelPage(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const int cols = columns();
    const ArrayOfQVRecipientRecord records = page(rows, cols);
    QStringList titles;
    for (int c = 0; c < cols; ++c)
        titles.append(QStringLiteral("Field %1").arg(c));
    QueryResultsModel model;
    model.setColumns(titles, 0);
    QTableView view;
    view.resize(687, 300);
    view.verticalHeader()->hide();
    view.setModel(&model);
    for (auto _ : state) {
        model.setRecords(records, 1);
        fitVisibleRowHeights(&view);
        QPixmap shot = view.grab();
        benchmark::DoNotOptimize(shot);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

// The peer: one table item per cell, as a grid of cell objects would hold the page.
void ItemPerCellPage(benchmark::State &state)
{
    const int rows = int(state.range(0));
    const int cols = columns();
    const ArrayOfQVRecipientRecord records = page(rows, cols);
    QTableWidget table;
    table.resize(687, 300);
    table.verticalHeader()->hide();
    for (auto _ : state) {
        table.clear();
        table.setRowCount(rows);
        table.setColumnCount(cols + 1);
        for (int r = 0; r < rows; ++r) {
            table.setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
            for (int c = 0; c < cols; ++c)
                table.setItem(r, c + 1, new QTableWidgetItem(records.at(r)->Fields.at(c)));
        }
        QPixmap shot = table.grab();
        benchmark::DoNotOptimize(shot);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}

BENCHMARK(ModelPage)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(ItemPerCellPage)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
