// The deployment manager's list at size: 10,000 deployments in all 33 columns filled into the model
// behind a shown table, a sort by a date column, and a search over every cell that finds nothing;
// each against a table of one item per cell filled with the same texts, sorted by a proxy and searched
// item by item. QV_BENCH_QUICK uses 1,000 deployments.

#include "sending/deployments/DeploymentColumns.h"
#include "sending/deployments/DeploymentCriteria.h"
#include "sending/deployments/DeploymentListModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

using namespace QVWebServices;

namespace {

// The variable's presence decides, not its value, so QV_BENCH_QUICK=0 also gives 1,000.
int deploymentCount()
{
    return std::getenv("QV_BENCH_QUICK") ? 1000 : 10000;
}

// The entries in rising order. With the icon in front, entry k stands at view column k + 1, and
// the column 13 used by both sorts depends on that.
QList<int> allColumns()
{
    QList<int> entries;
    for (int entry = 0; entry < DeployColumnCount; ++entry)
        entries.append(entry);
    return entries;
}

const ArrayOfQVDeployment &deployments()
{
    // Made by the first call and kept, so the model, the peers and cellTexts() all work from the
    // same deployments.
    static const ArrayOfQVDeployment result = [] {
        ArrayOfQVDeployment list;
        // The fixed seed gives the same data in each run. Values are drawn in sequence, so adding
        // or moving a call of random() changes the fields and deployments that come after it.
        std::mt19937 random(19);
        const QDateTime start(QDate(2025, 1, 1), QTime(8, 0));
        const QStringList creatives{QStringLiteral("Spring Sale"), QStringLiteral("Weekly Digest"),
                                    QStringLiteral("Welcome Series"), QStringLiteral("Product Update")};
        for (int i = 0; i < deploymentCount(); ++i) {
            auto d = std::make_shared<QVDeployment>();
            d->ID = 100001 + i;
            d->CreativeCategoryName = QStringLiteral("Newsletters");
            d->CreativeName = creatives.at(int(random() % creatives.size()));
            d->Name = QStringLiteral("Deployment %1").arg(d->ID);
            d->ListNames = QStringLiteral("Customers, Prospects");
            d->UserName = QStringLiteral("demo");
            d->FromEmail = QStringLiteral("news@demo-company.example");
            d->FromAlias = QStringLiteral("Demo News");
            d->ToEmail = QStringLiteral("%%Email%%");
            d->ToAlias = QStringLiteral("%%FirstName%% %%LastName%%");
            d->ReplyTo = QStringLiteral("reply@in.demo-company.example");
            d->Subject = QStringLiteral("Your weekly digest number %1").arg(i);
            // 730 x 86,400 is 63,072,000 seconds, so Created falls anywhere in the two years after
            // the start, in no order, which gives the date sort real work.
            d->Created = start.addSecs(qint64(random() % (730 * 86400)));
            d->Modified = d->Created.addSecs(600);
            // Deployments 0, 7, 14 and so on share this early date in Started, and 0, 5, 10 and so
            // on in Finished; number 35 has it in both.
            d->Started = i % 7 == 0 ? QDateTime(QDate(1899, 12, 30), QTime(0, 0)) : d->Created.addSecs(900);
            d->Finished = i % 5 == 0 ? QDateTime(QDate(1899, 12, 30), QTime(0, 0)) : d->Created.addSecs(7200);
            d->Schedule = d->Created.addSecs(600);
            d->Total = int(random() % 50000);
            d->ListTotal = d->Total + 500;
            d->Sent = d->Total - 3;
            d->PercentDone = int(random() % 101);
            // Filled when i is a multiple of 3, so the column mixes empty and filled cells.
            d->Throttle = i % 3 ? QString() : QStringLiteral("36000/hr");
            d->Status = QVDeploymentStatus(random() % 11);
            d->DCInfo = QStringLiteral("Default (vmta-1)");
            d->OneOff = i % 6 == 0;
            // One deployment in ten gets a schedule object. It copies Schedule, so it has to come
            // after that field is set.
            if (i % 10 == 0) {
                d->RecurrenceSchedule = std::make_shared<QVDeploymentSchedule>();
                d->RecurrenceSchedule->StartDate = d->Schedule;
                d->RecurrenceSchedule->EndDate = d->Schedule.addDays(90);
            }
            list.append(d);
        }
        return list;
    }();
    return result;
}

// What the table of one item per cell holds: the same texts, made once.
const QList<QStringList> &cellTexts()
{
    // The first call comes from the setup of a peer that uses fillItems, outside its timed loop.
    // At full size this is 10,000 x 33 = 330,000 strings.
    static const QList<QStringList> texts = [] {
        QList<QStringList> rows;
        for (const auto &d : deployments()) {
            QStringList cells;
            for (int entry : allColumns())
                cells.append(deploymentCellText(*d, entry));
            rows.append(cells);
        }
        return rows;
    }();
    return texts;
}

void fillItems(QStandardItemModel &items)
{
    // clear() drops the columns along with the items, so their number is set again; the one beyond
    // DeployColumnCount is the icon's.
    items.clear();
    items.setColumnCount(DeployColumnCount + 1);
    for (const QStringList &cells : cellTexts()) {
        // The blank first item holds the icon's place, so a text has the same column number here
        // as in the deployment model.
        QList<QStandardItem *> row{new QStandardItem()};
        for (const QString &text : cells)
            row.append(new QStandardItem(text));
        // The model takes ownership of the items and deletes them at the next clear() or when it
        // is destroyed.
        items.appendRow(row);
    }
}

// The peer's fill makes its texts as the model does, one item per cell.
void fillItemsFromDeployments(QStandardItemModel &items)
{
    items.clear();
    items.setColumnCount(DeployColumnCount + 1);
    for (const auto &d : deployments()) {
        QList<QStandardItem *> row{new QStandardItem()};
        // The texts are made here, inside FillItemsPeer's timed loop, where fillItems would take
        // them ready from cellTexts().
        for (int entry = 0; entry < DeployColumnCount; ++entry)
            row.append(new QStandardItem(deploymentCellText(*d, entry)));
        items.appendRow(row);
    }
}

void Fill(benchmark::State &state)
{
    // The model is declared before the view, so the view goes first at the end and does not
    // outlive its model.
    DeploymentListModel model;
    model.setColumns(allColumns());
    QTableView view;
    view.resize(1200, 600);
    view.setModel(&model);
    view.show();
    for (auto _ : state) {
        model.setDeployments(deployments(), QStringLiteral("no results"));
        // A view puts off layout and painting to the event loop; running the events here brings
        // that work into the measured time.
        QCoreApplication::processEvents();
    }
    // An item is a whole deployment here and in the sorts, while the searches count cells.
    state.SetItemsProcessed(state.iterations() * deployments().size());
}

void FillItemsPeer(benchmark::State &state)
{
    QStandardItemModel items;
    QTableView view;
    view.resize(1200, 600);
    view.setModel(&items);
    view.show();
    for (auto _ : state) {
        fillItemsFromDeployments(items);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * deployments().size());
}

void SortByDate(benchmark::State &state)
{
    DeploymentListModel model;
    model.setColumns(allColumns());
    model.setDeployments(deployments(), QString());
    // Created is the view column after the icon and entries 0 to 11.
    const int column = 13;
    // The order is turned round after each sort, so an iteration does not get the rows already
    // arranged as it asks.
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        model.sort(column, order);
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    state.SetItemsProcessed(state.iterations() * deployments().size());
}

// The items hold strings, so the proxy compares the cells' texts and not dates. Filling the items
// is setup and is not timed.
void SortByDateTextPeer(benchmark::State &state)
{
    QStandardItemModel items;
    fillItems(items);
    // Declared after its source model, so it is destroyed before it.
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&items);
    const int column = 13;
    Qt::SortOrder order = Qt::AscendingOrder;
    for (auto _ : state) {
        proxy.sort(column, order);
        order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    }
    state.SetItemsProcessed(state.iterations() * deployments().size());
}

void SearchEveryCell(benchmark::State &state)
{
    DeploymentListModel model;
    model.setColumns(allColumns());
    model.setDeployments(deployments(), QString());
    const QString text = QStringLiteral("no such text");
    for (auto _ : state) {
        const int row = model.findRow(text, 0);
        // Keeps the compiler from dropping the search, whose result is not used otherwise.
        benchmark::DoNotOptimize(row);
    }
    // Counts cells: 10,000 x 33 = 330,000 for an iteration at full size.
    state.SetItemsProcessed(state.iterations() * deployments().size() * DeployColumnCount);
}

void SearchItemsPeer(benchmark::State &state)
{
    QStandardItemModel items;
    fillItems(items);
    const QString text = QStringLiteral("no such text");
    for (auto _ : state) {
        int found = -1;
        // A hit leaves the inner loop by break and the outer one by found, so the first matching
        // row would end the search.
        for (int row = 0; row < items.rowCount() && found < 0; ++row) {
            for (int column = 0; column < items.columnCount(); ++column) {
                // item() returns null for a cell without an item; fillItems puts one in every
                // cell, the icon's included, so the pointer can be used directly.
                if (items.item(row, column)->text().contains(text, Qt::CaseInsensitive)) {
                    found = row;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
    // The loop visits 34 columns with the blank one, but 33 are counted, which keeps the rate
    // comparable with SearchEveryCell.
    state.SetItemsProcessed(state.iterations() * deployments().size() * DeployColumnCount);
}

} // namespace

BENCHMARK(Fill)->Unit(benchmark::kMillisecond);
BENCHMARK(FillItemsPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(SortByDate)->Unit(benchmark::kMillisecond);
BENCHMARK(SortByDateTextPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchEveryCell)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchItemsPeer)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Widgets need the application object first. It also takes Qt's own options, such as
    // -platform, out of argv before the benchmark library reads the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
