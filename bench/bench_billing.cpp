// The billing page at size: 100 clients in 10 sets, each client with 500 deployments, beside its
// peer, the same number of lines (the deployments' names and figures) joined without escaping or
// totals. QV_BENCH_QUICK runs a tenth of the deployments.

#include "admin/billing/BillingPage.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace QVWebServices;

namespace {

// Each set's record is followed by the records of its ten clients, and in each record one of the
// two pointers is null. The result holds one entry per client, in the same order.
struct Fixture
{
    QList<BillingRecord> selection;
    ArrayOfQVClientDeployments result;
};

const Fixture &fixture()
{
    // Built on the first call and then shared. Both benchmarks call this before their loops, so
    // building the data is never timed.
    static const Fixture f = [] {
        const int perClient = std::getenv("QV_BENCH_QUICK") ? 50 : 500;
        Fixture f;
        for (int s = 0; s < 10; ++s) {
            auto set = std::make_shared<QVClientSet>();
            set->ID = 100 + s;
            set->Name = QStringLiteral("Set %1").arg(s);
            set->SASeats = 2;
            f.selection.append({set, nullptr});
            for (int c = 0; c < 10; ++c) {
                auto client = std::make_shared<QVClient>();
                // Runs from 1 to 100 across the sets: s = 3 and c = 4 give client 35.
                client->ID = s * 10 + c + 1;
                client->SetID = set->ID;
                // The markup characters in this name and in the creative's name below give the
                // page's escaping something to do.
                client->Name = QStringLiteral("Client <%1> & Co").arg(client->ID);
                client->Seats = 5;
                f.selection.append({nullptr, client});
                auto entry = std::make_shared<QVClientDeployments>();
                entry->ClientID = client->ID;
                for (int d = 0; d < perClient; ++d) {
                    auto dep = std::make_shared<QVDeployment>();
                    dep->CreativeName = QStringLiteral("Spring offer \"%1\" <b>").arg(d);
                    // The remainder keeps the day between 1 and 28, valid in February 2026: d = 30
                    // falls on the 3rd.
                    dep->Started = QDateTime(QDate(2026, 2, 1 + d % 28), QTime(9, 0));
                    // The figures grow with d from zero: the last of 500 deployments, d = 499, has
                    // 1497 pages served and 34930 sent.
                    dep->PagesServed = d * 3;
                    dep->Sent = d * 70;
                    entry->Deployments.append(dep);
                }
                f.result.append(entry);
            }
        }
        return f;
    }();
    return f;
}

const QDateTime kFrom(QDate(2026, 2, 1), QTime(0, 0));
const QDateTime kTo(QDate(2026, 2, 28), QTime(0, 0));

void BM_BillingPage(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        // The conversion to UTF-8 is timed here and in the peer, so both are measured up to
        // finished bytes.
        const QByteArray bytes = BillingPageHtml(f.selection, f.result, kFrom, kTo).toUtf8();
        benchmark::DoNotOptimize(bytes.constData());
        state.counters["bytes"] = double(bytes.size());
    }
}
BENCHMARK(BM_BillingPage)->Unit(benchmark::kMillisecond);

void BM_PlainLinesPeer(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        QString text;
        // Walks the result alone; the selection, with the names of sets and clients, has no part
        // in the peer's time.
        for (const auto &entry : f.result)
            for (const auto &dep : entry->Deployments) {
                text += dep->CreativeName;
                text += QLatin1Char('\t');
                text += QString::number(dep->PagesServed);
                text += QLatin1Char('\t');
                text += QString::number(dep->Sent);
                text += QLatin1String("\r\n");
            }
        const QByteArray bytes = text.toUtf8();
        benchmark::DoNotOptimize(bytes.constData());
    }
}
BENCHMARK(BM_PlainLinesPeer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Exists before the fixture, which is built when the first benchmark asks for it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
