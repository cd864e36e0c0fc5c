/*
 * Times parsing, member lookup and writing of JSON with ParseJSON and its tree, with QJsonDocument
 * as the peer for parsing and writing the same texts. The six texts are generated from fixed seeds
 * and kept in document() from its first call, so both parsers read the same bytes and no
 * generation falls into a timed loop. A shape number from shapeArgs picks the text and its label
 * by position. The parse benchmarks first check that the text parses, then time the loop, then
 * parse once more to measure the heap.
 */
#include "foundation/Json.h"

#include "HeapPeak.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <utility>

namespace {

// The variable counts as set even when its value is empty. The result is a floor: the generators
// test the size before they add a record, so a text ends past it by up to one record and the
// closing bracket.
qsizetype targetSize()
{
    return std::getenv("QV_BENCH_QUICK") ? qsizetype(100) * 1024 : qsizetype(4) * 1024 * 1024;
}

// A list of records as the console stores and reads them: strings (some with escapes), integers, floats,
// Booleans, and nested arrays of numbers and of small objects.
QByteArray recordsDocument()
{
    {
        QByteArray out = "[";
        // Xorshift state: it must not start at zero, as zero would give zero for ever.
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
            // In the raw strings the backslashes reach the JSON text, so the escaped slashes here
            // and the escaped letter in the city below are left for the parser to decode.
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
                // The random part is below one day, so entry s holds a value from 45292 + s up to
                // but not including 45293 + s: s = 2 with a draw of 43200 gives 45294.5.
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
    }
}

// Takes the same steps as the lambda in recordsDocument, but the caller keeps the state, which has
// to start above zero.
quint32 nextRandom(quint32 &x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

enum class WideNames
{
    Repeated, // one name list, in one order, as a wide record or a settings object holds them
    Varying,  // names that differ from one object to the next, as records keyed by identifiers do
    Shuffled, // one set of names, each object giving them in an order of its own
};

// Objects of 100 members each: numbers, texts and literals by the member's place in the name list.
QByteArray wideObjects(quint32 x, WideNames names)
{
    QByteArray out = "[";
    // Holds a permutation of 0 to 99. It stays in rising order for Repeated and Varying.
    int order[100];
    for (int m = 0; m < 100; ++m)
        order[m] = m;
    for (int i = 0; out.size() < targetSize(); ++i) {
        // Fisher-Yates shuffle: place m is swapped with one of the places 0 to m, so no name is
        // lost or doubled. The order is not reset, so each object shuffles that of the object
        // before.
        if (names == WideNames::Shuffled) {
            for (int m = 99; m > 0; --m)
                std::swap(order[m], order[nextRandom(x) % quint32(m + 1)]);
        }
        out += i ? ",{" : "{";
        for (int m = 0; m < 100; ++m) {
            if (m)
                out += ',';
            out += "\"Field" + QByteArray::number(order[m]);
            // The suffix may repeat, but the field number before the underscore does not, so names
            // stay unique within an object.
            if (names == WideNames::Varying)
                out += "_" + QByteArray::number(nextRandom(x) % 100000);
            out += "\":";
            // The kind of value goes by the field number and not by the place, so a field keeps
            // its kind when shuffled: Field4 is a text wherever it stands, as 4 % 3 = 1.
            switch (order[m] % 3) {
            case 0:
                out += QByteArray::number(nextRandom(x) % 100000);
                break;
            case 1:
                out += "\"value " + QByteArray::number(nextRandom(x) % 1000) + "\"";
                break;
            default:
                out += nextRandom(x) % 2 ? "true" : "null";
            }
        }
        out += '}';
    }
    return out + "]";
}

// BM_TJSONobject_GetField_Wide looks up Field0 to Field99 in this text, so the names have to stay
// without a suffix.
QByteArray wideDocument()
{
    return wideObjects(12345, WideNames::Repeated);
}

QByteArray wideVaryingDocument()
{
    return wideObjects(777, WideNames::Varying);
}

QByteArray wideShuffledDocument()
{
    return wideObjects(31337, WideNames::Shuffled);
}

// Long texts (message bodies) with escapes, quotes and non-ASCII characters among them.
QByteArray textDocument()
{
    QByteArray out = "[";
    quint32 x = 999;
    for (int i = 0; out.size() < targetSize(); ++i) {
        out += i ? ",{\"Body\":\"" : "{\"Body\":\"";
        for (int w = 0; w < 200; ++w) {
            const quint32 r = nextRandom(x);
            // The first test that holds wins: 221, a multiple of 17 and 13, gives the quoted word,
            // and 143, a multiple of 13 and 11, the line break.
            out += r % 17 == 0   ? "\\\"quoted\\\" "
                   : r % 13 == 0 ? "line\\n"
                   : r % 11 == 0 ? "Gr\\u00FC\\u00DFe "
                                 : "word ";
        }
        out += "\"}";
    }
    return out + "]";
}

// Arrays of integers and floats, as report series carry them.
QByteArray numbersDocument()
{
    QByteArray out = "[";
    quint32 x = 4242;
    for (int i = 0; out.size() < targetSize(); ++i) {
        out += i ? ",[" : "[";
        for (int n = 0; n < 50; ++n) {
            if (n)
                out += ',';
            const quint32 r = nextRandom(x);
            // The cast comes before the subtraction because unsigned arithmetic would wrap: a
            // remainder of 3 gives -4999997 here and would give 4289967299 without it.
            out += n % 2 ? QByteArray::number(qint64(r % 10000000) - 5000000)
                         : QByteArray::number(double(r % 100000000) / 997.0, 'g', 15);
        }
        out += ']';
    }
    return out + "]";
}

// In the order of docs in document(): a new shape needs an entry in both arrays and a higher end
// of the range in shapeArgs.
const char *const shapeNames[] = {
    "records", "wide", "text", "numbers", "wide varying names", "wide shuffled names"};

// The first call builds all six texts, whichever shape is asked for. The index is not checked and
// has to be 0 to 5.
const QByteArray &document(int shape = 0)
{
    static const QByteArray docs[] = {recordsDocument(), wideDocument(),        textDocument(),
                                      numbersDocument(), wideVaryingDocument(), wideShuffledDocument()};
    return docs[shape];
}

void shapeArgs(benchmark::internal::Benchmark *b)
{
    b->ArgName("shape")->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
}

// The tree's heap is reported as a multiple of the text (tree_x_text).
void BM_ParseJSON(benchmark::State &state)
{
    const QByteArray &text = document(int(state.range(0)));
    if (!ParseJSON(text)) {
        state.SkipWithError("document did not parse");
        return;
    }
    for (auto _ : state) {
        // The tree is freed at the end of each pass, so the time covers building and releasing it.
        auto root = ParseJSON(text);
        benchmark::DoNotOptimize(root.get());
    }
    // Declared outside the measured call so that the tree outlives it.
    std::unique_ptr<TJSONbase> kept;
    const long long peak = peakOf([&] { kept = ParseJSON(text); });
    state.counters["tree_x_text"] = double(peak) / double(text.size());
    state.SetLabel(shapeNames[state.range(0)]);
    state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_QJsonDocument_fromJson(benchmark::State &state)
{
    const QByteArray &text = document(int(state.range(0)));
    QJsonParseError error;
    // A null document marks a failed parse; without this check the loop would time the failure.
    if (QJsonDocument::fromJson(text, &error).isNull()) {
        state.SkipWithError("document did not parse");
        return;
    }
    for (auto _ : state) {
        QJsonDocument doc = QJsonDocument::fromJson(text);
        benchmark::DoNotOptimize(doc);
    }
    QJsonDocument kept;
    const long long peak = peakOf([&] { kept = QJsonDocument::fromJson(text); });
    state.counters["tree_x_text"] = double(peak) / double(text.size());
    state.SetLabel(shapeNames[state.range(0)]);
    state.SetBytesProcessed(state.iterations() * text.size());
}

// Looking up every member of every wide object by name, once parsed.
void BM_TJSONobject_GetField_Wide(benchmark::State &state)
{
    const auto root = ParseJSON(document(1));
    const int count = root->GetCount();
    // Made before the loop so that building the strings is not timed. They are asked for in the
    // order in which the objects hold them.
    QStringList names;
    for (int m = 0; m < 100; ++m)
        names << QStringLiteral("Field%1").arg(m);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            TJSONbase *object = root->GetItem(i);
            for (const QString &name : names)
                benchmark::DoNotOptimize(object->GetField(name));
        }
    }
}

void BM_TJSONlist_GetText(benchmark::State &state)
{
    const auto root = ParseJSON(document());
    for (auto _ : state) {
        QByteArray out = root->GetText();
        benchmark::DoNotOptimize(out.data());
    }
    // The rate counts bytes of the source text, here and in the peer, so the two compare even if
    // the written texts differ in length.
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

BENCHMARK(BM_ParseJSON)->Apply(shapeArgs);
BENCHMARK(BM_QJsonDocument_fromJson)->Apply(shapeArgs);
BENCHMARK(BM_TJSONobject_GetField_Wide)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TJSONlist_GetText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QJsonDocument_toJson)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
