// The SOAP runtime against a bare QXmlStreamReader / QXmlStreamWriter pass
// over the same bytes, with the peak of heap memory each one holds.
//
// Full size: a response of 10,000 QVList objects, a 10 MB string result, a
// 1 MB base64Binary result, and a request with a 1 MB base64Binary parameter.
// QV_BENCH_QUICK uses a fiftieth of each.
//
// Counters: body_bytes is the size of the XML; peak_x_body is the most heap
// the operation held at once (above what was allocated before it), divided by
// the body size.

#include "server/QVWebServices.h"
#include "server/QVWebServicesMessages.h"
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapDateTime.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

// ---- heap accounting: every allocation of the process goes through here ----

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
void __libc_free(void *);
}

namespace {

// Accounting runs only while a peak is measured, so that the timed loops
// pay nothing for it. Memory freed then that was allocated before counts
// as negative, which only lowers the peak.
std::atomic<bool> g_tracking{false};
std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};

void track(long long delta)
{
    if (!g_tracking.load(std::memory_order_relaxed))
        return;
    const long long now = g_current.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

} // namespace

extern "C" {

void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    if (p)
        track(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void *calloc(size_t count, size_t size)
{
    void *p = __libc_calloc(count, size);
    if (p)
        track(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void *realloc(void *old, size_t n)
{
    const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void *p = __libc_realloc(old, n);
    if (p)
        track(static_cast<long long>(malloc_usable_size(p)) - before);
    else if (n == 0)
        track(-before);
    return p;
}

void *memalign(size_t alignment, size_t n)
{
    void *p = __libc_memalign(alignment, n);
    if (p)
        track(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void *aligned_alloc(size_t alignment, size_t n)
{
    return memalign(alignment, n);
}

int posix_memalign(void **out, size_t alignment, size_t n)
{
    void *p = memalign(alignment, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

void free(void *p)
{
    if (!p)
        return;
    track(-static_cast<long long>(malloc_usable_size(p)));
    __libc_free(p);
}

} // extern "C"

namespace {

using namespace QVWebServices;
using namespace qv::soap;

// Sizes.
bool quick()
{
    return qEnvironmentVariableIsSet("QV_BENCH_QUICK");
}

qsizetype scaled(qsizetype full)
{
    return quick() ? full / 50 : full;
}

QByteArray makeListsResponse()
{
    QVListManagerSoap::GetListsResponse response;
    const qsizetype n = scaled(10000);
    for (qsizetype i = 0; i < n; ++i) {
        auto list = std::make_shared<QVList>();
        list->ID = int(i);
        list->OptinEventID = int(i * 3);
        list->OptoutEventID = int(i * 5);
        list->ListType = QVListType(i % 4);
        list->Name = QStringLiteral("Recipient list %1").arg(i);
        list->Description = QStringLiteral("Imported from the spring campaign, batch %1").arg(i % 97);
        list->CategoryID = int(i % 40);
        list->PrimaryKey = 1;
        list->AllowOptin = i % 2;
        list->AllowOptout = true;
        list->RecordCount = int(i * 17);
        list->Created = QDateTime(QDate(2008, 3, 1), QTime(14, 5, 9, 250), Qt::OffsetFromUTC, 3600);
        list->Modified = QDateTime(QDate(2009, 7, 2), QTime(8, 0, 0), Qt::OffsetFromUTC, 7200);
        list->EditPropertiesAccess = true;
        list->DeployAccess = true;
        if (i % 10 == 0) {
            list->ListCriteria = std::make_shared<QVListCriteria>();
            list->ListCriteria->IncludeLists = {1, 2, 3};
        }
        response.result.append(list);
    }
    return writeResponse(response);
}

QByteArray makeStringResponse()
{
    QVCreativeBuilderSoap::GetTemplateContentResponse response;
    const qsizetype n = scaled(10 * 1000 * 1000);
    const QString line = QStringLiteral("<p>Dear %%FirstName%%, our spring offer & more: 20% off</p>\n");
    response.result.reserve(n + line.size());
    while (response.result.size() < n)
        response.result += line;
    response.result.truncate(n);
    return writeResponse(response);
}

QByteArray makeBytes(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    quint32 x = 12345;
    for (qsizetype i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

QByteArray makeBase64Response()
{
    QVCreativeBuilderSoap::GetUserDataResponse response;
    response.result = makeBytes(scaled(1000 * 1000));
    return writeResponse(response);
}

HttpResponse ok(const QByteArray &body)
{
    return HttpResponse{200, "OK", {}, body};
}

// The most heap that fn held at once, above what was held before it.
template <class F> long long peakOf(F &&fn)
{
    g_current.store(0);
    g_peak.store(0);
    g_tracking.store(true);
    fn();
    g_tracking.store(false);
    return g_peak.load();
}

void setCounters(benchmark::State &state, qsizetype bodyBytes, long long peak)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bodyBytes);
    state.counters["body_bytes"] = double(bodyBytes);
    state.counters["peak_x_body"] = double(peak) / double(bodyBytes);
}

// A bare pull pass: every token read, names and text touched.
qsizetype barePass(const QByteArray &body)
{
    QBuffer buffer(const_cast<QByteArray *>(&body));
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    qsizetype seen = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            seen += reader.name().size();
            break;
        case QXmlStreamReader::Characters:
            seen += reader.text().size();
            break;
        default:
            break;
        }
    }
    return seen;
}

template <class Message> void readInto(const QByteArray &body, Message &message)
{
    readResponse(*Message::soapType().operation, ok(body), QStringLiteral("http://bench/"), &message);
}

// ---- responses -------------------------------------------------------------

const QByteArray &listsBody()
{
    static const QByteArray body = makeListsResponse();
    return body;
}

const QByteArray &stringBody()
{
    static const QByteArray body = makeStringResponse();
    return body;
}

const QByteArray &base64Body()
{
    static const QByteArray body = makeBase64Response();
    return body;
}

void BM_ReadLists_Runtime(benchmark::State &state)
{
    const QByteArray &body = listsBody();
    const long long peak = peakOf([&] {
        QVListManagerSoap::GetListsResponse response;
        readInto(body, response);
        benchmark::DoNotOptimize(response.result.size());
    });
    for (auto _ : state) {
        QVListManagerSoap::GetListsResponse response;
        readInto(body, response);
        benchmark::DoNotOptimize(response.result.size());
    }
    setCounters(state, body.size(), peak);
}

void BM_ReadLists_BareReader(benchmark::State &state)
{
    const QByteArray &body = listsBody();
    const long long peak = peakOf([&] { benchmark::DoNotOptimize(barePass(body)); });
    for (auto _ : state)
        benchmark::DoNotOptimize(barePass(body));
    setCounters(state, body.size(), peak);
}

void BM_ReadString_Runtime(benchmark::State &state)
{
    const QByteArray &body = stringBody();
    const long long peak = peakOf([&] {
        QVCreativeBuilderSoap::GetTemplateContentResponse response;
        readInto(body, response);
        benchmark::DoNotOptimize(response.result.size());
    });
    for (auto _ : state) {
        QVCreativeBuilderSoap::GetTemplateContentResponse response;
        readInto(body, response);
        benchmark::DoNotOptimize(response.result.size());
    }
    setCounters(state, body.size(), peak);
}

void BM_ReadString_BareReader(benchmark::State &state)
{
    const QByteArray &body = stringBody();
    const long long peak = peakOf([&] { benchmark::DoNotOptimize(barePass(body)); });
    for (auto _ : state)
        benchmark::DoNotOptimize(barePass(body));
    setCounters(state, body.size(), peak);
}

void BM_ReadBase64_Runtime(benchmark::State &state)
{
    const QByteArray &body = base64Body();
    const long long peak = peakOf([&] {
        QVCreativeBuilderSoap::GetUserDataResponse response;
        readInto(body, response);
        benchmark::DoNotOptimize(response.result.size());
    });
    for (auto _ : state) {
        QVCreativeBuilderSoap::GetUserDataResponse response;
        readInto(body, response);
        benchmark::DoNotOptimize(response.result.size());
    }
    setCounters(state, body.size(), peak);
}

void BM_ReadBase64_BareReader(benchmark::State &state)
{
    const QByteArray &body = base64Body();
    const long long peak = peakOf([&] { benchmark::DoNotOptimize(barePass(body)); });
    for (auto _ : state)
        benchmark::DoNotOptimize(barePass(body));
    setCounters(state, body.size(), peak);
}

// ---- a request -------------------------------------------------------------

const QByteArray &requestBytes()
{
    static const QByteArray bytes = makeBytes(scaled(1000 * 1000));
    return bytes;
}

void BM_WriteBase64Request_Runtime(benchmark::State &state)
{
    QVCreativeBuilderSoap::SetUserDataRequest request{QStringLiteral("token-0123456789"),
                                                      QStringLiteral("QL"), QStringLiteral("Saved query"),
                                                      requestBytes()};
    qsizetype size = 0;
    const long long peak = peakOf([&] { size = writeRequest(request).size(); });
    for (auto _ : state)
        benchmark::DoNotOptimize(writeRequest(request).size());
    setCounters(state, size, peak);
}

// The same envelope written by hand with QXmlStreamWriter, Base64 included.
QByteArray bareRequest(const QByteArray &bytes)
{
    const QString soap = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(soap, QStringLiteral("soap"));
    w.writeStartElement(soap, QStringLiteral("Envelope"));
    w.writeStartElement(soap, QStringLiteral("Body"));
    w.writeStartElement(QStringLiteral("SetUserData"));
    w.writeDefaultNamespace(QStringLiteral("QVWebServices"));
    w.writeTextElement(QStringLiteral("Token"), QStringLiteral("token-0123456789"));
    w.writeTextElement(QStringLiteral("Category"), QStringLiteral("QL"));
    w.writeTextElement(QStringLiteral("Name"), QStringLiteral("Saved query"));
    w.writeTextElement(QStringLiteral("Stuff"), QString::fromLatin1(bytes.toBase64()));
    w.writeEndDocument();
    return out;
}

void BM_WriteBase64Request_BareWriter(benchmark::State &state)
{
    const QByteArray &bytes = requestBytes();
    qsizetype size = 0;
    const long long peak = peakOf([&] { size = bareRequest(bytes).size(); });
    for (auto _ : state)
        benchmark::DoNotOptimize(bareRequest(bytes).size());
    setCounters(state, size, peak);
}

int init = [] {
    // Fixed offset: the figures must not depend on the machine's zone.
    setUtcOffsetProvider([] { return 3600; });
    return 0;
}();

} // namespace

BENCHMARK(BM_ReadLists_Runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLists_BareReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadString_Runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadString_BareReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBase64_Runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBase64_BareReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBase64Request_Runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBase64Request_BareWriter)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
