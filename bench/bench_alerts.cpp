// The delivery alerts list of 20,000 rows (2,000 domains, two creatives and five deployments
// each): filled from the report and sorted by "Sent" as numbers, against the same rows added and
// sorted as plain text by the tree itself.

#include "reports/delivery/frmDelivPerf.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>

using namespace QVWebServices;

namespace {

bool quick()
{
    return std::getenv("QV_BENCH_QUICK") != nullptr;
}

std::shared_ptr<QVReportSubGroup> row(const QString &name, const QStringList &values)
{
    auto sub = std::make_shared<QVReportSubGroup>();
    sub->Name = name;
    sub->HasValues = true;
    sub->ColumnValues = values;
    return sub;
}

// domains x 2 creatives x 5 deployments, sent counts spread so that the order is far from the input's.
std::shared_ptr<QVReportGroup> alertsReport(int domains)
{
    auto report = std::make_shared<QVReportGroup>();
    unsigned seed = 12345;
    for (int d = 0; d < domains; ++d) {
        auto domain = row(QStringLiteral("domain%1.example").arg(d), {});
        domain->SubGroup = std::make_shared<QVReportGroup>();
        for (int c = 0; c < 2; ++c) {
            auto creative = row(QStringLiteral("Creative %1").arg(c), {});
            creative->SubGroup = std::make_shared<QVReportGroup>();
            for (int p = 0; p < 5; ++p) {
                seed = seed * 1103515245u + 12345u;
                const int sent = 51 + int((seed >> 8) % 200000);
                creative->SubGroup->SubGroups.append(row(QStringLiteral("Deployment %1").arg(p),
                                                         {QLocale(QLocale::English).toString(sent),
                                                          QStringLiteral("0.00%"), QStringLiteral("0.00%")}));
            }
            domain->SubGroup->SubGroups.append(creative);
        }
        report->SubGroups.append(domain);
    }
    return report;
}

int domainCount()
{
    return quick() ? 50 : 2000;
}

void BM_FillAlerts(benchmark::State &state)
{
    const auto report = alertsReport(domainCount());
    TfrmDelivPerf form;
    for (auto _ : state) {
        form.FillAlerts(*report);
        benchmark::DoNotOptimize(form.lvAlerts()->topLevelItem(0));
    }
    state.counters["rows"] = form.lvAlerts()->topLevelItemCount();
}

// The peer: the same rows into a tree of plain items, sorted by the tree's own text order.
void BM_FillAlerts_TextSortPeer(benchmark::State &state)
{
    const auto report = alertsReport(domainCount());
    QTreeWidget tree;
    tree.setColumnCount(6);
    for (auto _ : state) {
        tree.clear();
        QList<QTreeWidgetItem *> rows;
        for (const auto &domain : report->SubGroups)
            for (const auto &creative : domain->SubGroup->SubGroups)
                for (const auto &deployment : creative->SubGroup->SubGroups)
                    rows.append(
                        new QTreeWidgetItem(QStringList{domain->Name, creative->Name, deployment->Name} +
                                            deployment->ColumnValues));
        tree.addTopLevelItems(rows);
        tree.sortItems(3, Qt::DescendingOrder);
        benchmark::DoNotOptimize(tree.topLevelItem(0));
    }
    state.counters["rows"] = tree.topLevelItemCount();
}

} // namespace

BENCHMARK(BM_FillAlerts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillAlerts_TextSortPeer)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
