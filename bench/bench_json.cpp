#include "foundation/Json.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

qsizetype targetSize()
{
    return std::getenv("QV_BENCH_QUICK") ? qsizetype(100) * 1024 : qsizetype(4) * 1024 * 1024;
}

// A list of records as the console stores and reads them: strings (some with escapes), integers, floats,
// Booleans, and nested arrays of numbers and of small objects.
const QByteArray &document()
{
    static const QByteArray text = [] {
        QByteArray out = "[";
        quint32 x = 0x2545F491u;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        for (int i = 0; out.size() < targetSize(); ++i) {
            if (i > 0)
                out += ',';
            const QByteArray n = QByteArray::number(i);
            out += R"({"ID":)" + n + R"(,"Name":"Customer list )" + n + R"(","Email":"user)" + n +
                   R"(@example.com","URL":"https:\/\/mail.example.com\/lists\/)" + n + R"(",)";
            out += R"("Score":)" + QByteArray::number(double(next() % 100000) / 7.0, 'g', 15);
            out +=
                R"(,"Created":)" + QByteArray::number(45000.0 + double(next() % 1000000) / 1000.0, 'g', 15);
            out += R"(,"Active":)" + QByteArray(next() % 2 ? "true" : "false");
            out += R"(,"Suppressed":false,"Owner":null,"City":"M\u00FCnchen","Records":)" +
                   QByteArray::number(next() % 1000000);
            out += R"(,"Fields":[)";
            for (int f = 0; f < 4; ++f) {
                if (f > 0)
                    out += ',';
                out += QByteArray::number(next() % 5000);
            }
            out += R"(],"Sends":[)";
            for (int s = 0; s < 3; ++s) {
                if (s > 0)
                    out += ',';
                out += R"({"Date":)" +
                       QByteArray::number(45292.0 + s + double(next() % 86400) / 86400.0, 'g', 15) +
                       R"(,"Opens":)" + QByteArray::number(next() % 500) + R"(,"Clicks":)" +
                       QByteArray::number(next() % 50) + R"(,"Subject":"Offer no. )" + QByteArray::number(s) +
                       R"( \"Spring\"","Tags":["news","promo"]})";
            }
            out += "]}";
        }
        out += "]";
        return out;
    }();
    return text;
}

void BM_ParseJSON(benchmark::State &state)
{
    const QByteArray &text = document();
    if (!ParseJSON(text)) {
        state.SkipWithError("document did not parse");
        return;
    }
    for (auto _ : state) {
        auto root = ParseJSON(text);
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_QJsonDocument_fromJson(benchmark::State &state)
{
    const QByteArray &text = document();
    QJsonParseError error;
    if (QJsonDocument::fromJson(text, &error).isNull()) {
        state.SkipWithError("document did not parse");
        return;
    }
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_TJSONlist_GetText(benchmark::State &state)
{
    const auto root = ParseJSON(document());
    for (auto _ : state) {
        QByteArray out = root->GetText();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * document().size());
}

void BM_QJsonDocument_toJson(benchmark::State &state)
{
    const QJsonDocument doc = QJsonDocument::fromJson(document());
    for (auto _ : state) {
        QByteArray out = doc.toJson(QJsonDocument::Compact);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * document().size());
}

} // namespace

BENCHMARK(BM_ParseJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJsonDocument_fromJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TJSONlist_GetText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJsonDocument_toJson)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
