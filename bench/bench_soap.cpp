// The SOAP runtime against bare peers measured in the same run, with the
// peak of heap memory each one holds.
//
// In memory: a response of 10,000 QVList objects, a 10 M-character string
// result, a 1 MB base64Binary result (read from a whole body), and a request
// with a 1 MB base64Binary parameter, each beside a bare QXmlStreamReader /
// QXmlStreamWriter pass over the same bytes.
//
// Over 127.0.0.1 (a local HTTP server in this process): a small call made on
// the GUI thread and on a worker beside a bare libcurl exchange, and the
// three result kinds through a service proxy beside a bare libcurl download
// of the same body plus the bare reader pass.
//
// QV_BENCH_QUICK uses a fiftieth of each size.
//
// Counters: body_bytes is the size of the XML; peak_x_body is the most heap
// the operation held at once (above what was allocated before it), divided by
// the body size; x_bare is the time of the calls over that of bare libcurl
// exchanges; x_transfer_reader the time of a call over that of a bare
// download of the same body (transfer_ms) plus a bare reader pass over it
// (reader_ms), the median over the iterations; in_memory_ms is the runtime's
// own read of the body from memory. The 10,000 lists are read with the
// segments of their array on several threads; the _OneCore read and the
// x_transfer_reader_one_core of their call read them on the calling thread
// alone (setArraySegmentWorkers(0)).
// A call counts until its answer is back, not until the answer is freed.
// The peers are timed within the same iterations as the calls,
// so that a machine shared with other work skews both alike. The ratio is
// the median of each iteration's own ratio rather than one of the sums: on a
// shared machine a burst of other work lands on one pass of one iteration,
// and a sum over a handful of iterations lets that one pass move the figure
// by a third. At full size each large call runs for some seconds so that the
// median rests on a dozen iterations or more.

#include "server/QVWebServices.h"
#include "server/QVWebServicesMessages.h"
#include "server/soap/CurlTransport.h"
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapDateTime.h"
#include "support/HttpServerCore.h"

#include "HeapPeak.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// The same with the segments of the long array read on the calling thread alone.
void BM_ReadLists_Runtime_OneCore(benchmark::State &state)
{
    setArraySegmentWorkers(0);
    BM_ReadLists_Runtime(state);
    setArraySegmentWorkers(-1);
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

// ---- over 127.0.0.1 ---------------------------------------------------------

using BenchClock = std::chrono::steady_clock;

// Seconds that fn takes.
template <class F> double timed(F &&fn)
{
    const auto start = BenchClock::now();
    fn();
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

QByteArray makeSmallResponse()
{
    QVListManagerSoap::GetListsResponse response;
    auto list = std::make_shared<QVList>();
    list->ID = 7;
    list->Name = QStringLiteral("Newsletter");
    list->Created = QDateTime(QDate(2008, 3, 1), QTime(14, 5, 9), Qt::OffsetFromUTC, 3600);
    response.result.append(list);
    return writeResponse(response);
}

const QByteArray &smallBody()
{
    static const QByteArray body = makeSmallResponse();
    return body;
}

// The answers by SOAP action, served as they are with Content-Length.
class LocalServer
{
public:
    LocalServer()
        : m_core([this](const qv::test::HttpServerRequest &request) {
              qv::test::HttpServerReply reply;
              reply.headers.append(
                  qMakePair(QByteArray("Content-Type"), QByteArray("text/xml; charset=utf-8")));
              std::lock_guard guard(m_mutex);
              reply.body = m_bodies.value(request.header("SOAPAction"));
              if (reply.body.isEmpty())
                  reply.status = 404;
              return reply;
          })
    {
        m_core.start();
    }

    void serve(const QByteArray &operation, const QByteArray &body)
    {
        std::lock_guard guard(m_mutex);
        m_bodies.insert("\"QVWebServices/" + operation + '"', body);
    }

    QString basePath() const { return QString::fromLatin1(m_core.origin()) + QStringLiteral("/qvws"); }

private:
    std::mutex m_mutex;
    QHash<QByteArray, QByteArray> m_bodies;
    qv::test::HttpServerCore m_core;
};

LocalServer &localServer()
{
    static LocalServer *server = [] {
        auto *s = new LocalServer; // lives to the end of the process, beside the connection threads
        s->serve("Ping", smallBody());
        s->serve("GetLists", listsBody());
        s->serve("GetTemplateContent", stringBody());
        s->serve("GetUserData", base64Body());
        return s;
    }();
    return *server;
}

HttpRequest soapCall(const QByteArray &operation, const QString &serviceFile)
{
    HttpRequest request;
    request.url = localServer().basePath() + QLatin1Char('/') + serviceFile;
    request.soapAction = "QVWebServices/" + operation;
    request.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                   "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><" +
                   operation + " xmlns=\"QVWebServices\"><Token>token-0123456789</Token></" + operation +
                   "></soap:Body></soap:Envelope>";
    return request;
}

// The floor: one easy handle kept for every exchange, the body gathered in a
// std::string, no thread hand-off and no parsing.
class BareCurl
{
public:
    explicit BareCurl(const HttpRequest &request)
        : m_handle(curl_easy_init()), m_url(request.url.toUtf8()), m_body(request.body),
          m_action("SOAPAction: \"" + request.soapAction + '"')
    {
        m_headers = curl_slist_append(m_headers, "Content-Type: text/xml; charset=\"utf-8\"");
        m_headers = curl_slist_append(m_headers, m_action.constData());
        m_headers = curl_slist_append(m_headers, "Expect:");
        curl_easy_setopt(m_handle, CURLOPT_URL, m_url.constData());
        curl_easy_setopt(m_handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(m_handle, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_handle, CURLOPT_POST, 1L);
        curl_easy_setopt(m_handle, CURLOPT_POSTFIELDS, m_body.constData());
        curl_easy_setopt(m_handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
        curl_easy_setopt(m_handle, CURLOPT_WRITEFUNCTION, &BareCurl::onBody);
        curl_easy_setopt(m_handle, CURLOPT_WRITEDATA, &m_received);
    }
    ~BareCurl()
    {
        curl_easy_cleanup(m_handle);
        curl_slist_free_all(m_headers);
    }

    size_t perform()
    {
        m_received.clear();
        if (curl_easy_perform(m_handle) != CURLE_OK)
            std::abort();
        return m_received.size();
    }

private:
    static size_t onBody(char *data, size_t size, size_t count, void *userData)
    {
        static_cast<std::string *>(userData)->append(data, size * count);
        return size * count;
    }

    CURL *m_handle;
    curl_slist *m_headers = nullptr;
    QByteArray m_url;
    QByteArray m_body;
    QByteArray m_action;
    std::string m_received;
};

void BM_SmallCall_BareCurl(benchmark::State &state)
{
    BareCurl bare(soapCall("Ping", QStringLiteral("listmanager.asmx")));
    bare.perform(); // the connection, set up outside the loop
    for (auto _ : state)
        benchmark::DoNotOptimize(bare.perform());
    state.counters["body_bytes"] = double(smallBody().size());
}

// The machine may be shared, so each iteration times the bare exchange right
// beside the call, on the same thread, and the ratio is taken of the sums.
// streamed: through postStreaming(), as the service proxies call, the body
// taken whole by the reader.
void smallCallBesideBare(benchmark::State &state, bool streamed = false)
{
    CurlTransport transport;
    const HttpRequest request = soapCall("Ping", QStringLiteral("listmanager.asmx"));
    BareCurl bare(request);
    bare.perform();
    auto post = [&] {
        if (!streamed)
            return transport.post(request, defaultProxySettings()).body.size();
        qsizetype size = 0;
        transport.postStreaming(request, defaultProxySettings(),
                                [&](const HttpResponse &, QIODevice &body) { size = body.readAll().size(); });
        return size;
    };
    post();
    double bareSeconds = 0;
    double callSeconds = 0;
    for (auto _ : state) {
        bareSeconds += timed([&] { benchmark::DoNotOptimize(bare.perform()); });
        const double seconds = timed([&] { benchmark::DoNotOptimize(post()); });
        callSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["x_bare"] = bareSeconds > 0 ? callSeconds / bareSeconds : 0.0;
}

// CurlTransport::post called on a worker thread: the exchange runs right there.
void BM_SmallCall_Worker(benchmark::State &state)
{
    std::thread worker([&] { smallCallBesideBare(state); });
    worker.join();
}

// CurlTransport::post called on the GUI thread: begun there, and handed to a
// worker while the GUI thread waits in its local event loop if it takes longer.
void BM_SmallCall_GuiThread(benchmark::State &state)
{
    smallCallBesideBare(state);
}

// The same through postStreaming(), the road of every service proxy call.
void BM_SmallCall_GuiThreadStreamed(benchmark::State &state)
{
    smallCallBesideBare(state, true);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// At full size, the large calls run long enough for a median over many iterations.
void longRun(benchmark::internal::Benchmark *b)
{
    if (!quick())
        b->MinTime(3.0);
}

// A whole call through a service proxy, made on the GUI thread. Each
// iteration also times a bare download of the same body (the transfer the
// call cannot beat) and a bare reader pass over it.
// oneCoreToo: each iteration times the call a second time with the segments of
// long arrays read on the calling thread alone (x_transfer_reader_one_core).
template <class Message, class Call>
void proxyCall(benchmark::State &state, const QByteArray &operation, const QString &serviceFile,
               const QByteArray &body, Call &&call, bool oneCoreToo = false)
{
    BareCurl bare(soapCall(operation, serviceFile));
    if (bare.perform() != size_t(body.size()))
        std::abort();
    call(); // the connection, set up outside the measurement
    const long long peak = peakOf([&] { call(); });
    double transferSeconds = 0;
    double readerSeconds = 0;
    double inMemorySeconds = 0;
    std::vector<double> ratios;
    std::vector<double> oneCoreRatios;
    double oneCoreSeconds = 0;
    for (auto _ : state) {
        const double transfer = timed([&] { benchmark::DoNotOptimize(bare.perform()); });
        const double reader = timed([&] { benchmark::DoNotOptimize(barePass(body)); });
        transferSeconds += transfer;
        readerSeconds += reader;
        // A call is done when its answer is back; freeing the answer later is the caller's time.
        std::optional<Message> message;
        inMemorySeconds += timed([&] { readInto(body, message.emplace()); });
        message.reset();
        std::optional<std::invoke_result_t<Call &>> answer;
        const double seconds = timed([&] { answer.emplace(call()); });
        answer.reset();
        state.SetIterationTime(seconds);
        ratios.push_back(seconds / std::max(transfer + reader, 1e-9));
        if (oneCoreToo) {
            setArraySegmentWorkers(0);
            const double oneCore = timed([&] { answer.emplace(call()); });
            setArraySegmentWorkers(-1);
            answer.reset();
            oneCoreSeconds += oneCore;
            oneCoreRatios.push_back(oneCore / std::max(transfer + reader, 1e-9));
        }
    }
    setCounters(state, body.size(), peak);
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["transfer_ms"] = transferSeconds / n * 1000;
    state.counters["reader_ms"] = readerSeconds / n * 1000;
    state.counters["in_memory_ms"] = inMemorySeconds / n * 1000;
    state.counters["x_transfer_reader"] = median(ratios);
    if (oneCoreToo) {
        state.counters["one_core_ms"] = oneCoreSeconds / n * 1000;
        state.counters["x_transfer_reader_one_core"] = median(oneCoreRatios);
    }
}

void BM_Lists_ProxyCall(benchmark::State &state)
{
    const auto proxy = GetQVListManagerSoap(localServer().basePath());
    proxyCall<QVListManagerSoap::GetListsResponse>(
        state, "GetLists", QStringLiteral("listmanager.asmx"), listsBody(),
        [&] {
            const ArrayOfQVList lists = proxy->GetLists(QStringLiteral("token-0123456789"), 0, {});
            if (lists.size() != scaled(10000))
                std::abort();
            return lists;
        },
        true);
}

void BM_String_ProxyCall(benchmark::State &state)
{
    const auto proxy = GetQVCreativeBuilderSoap(localServer().basePath());
    proxyCall<QVCreativeBuilderSoap::GetTemplateContentResponse>(
        state, "GetTemplateContent", QStringLiteral("creativebuilder.asmx"), stringBody(), [&] {
            const QString text = proxy->GetTemplateContent(QStringLiteral("token-0123456789"), 1, 2);
            if (text.size() != scaled(10 * 1000 * 1000))
                std::abort();
            return text;
        });
}

void BM_Base64_ProxyCall(benchmark::State &state)
{
    const auto proxy = GetQVCreativeBuilderSoap(localServer().basePath());
    proxyCall<QVCreativeBuilderSoap::GetUserDataResponse>(
        state, "GetUserData", QStringLiteral("creativebuilder.asmx"), base64Body(), [&] {
            const QByteArray bytes = proxy->GetUserData(QStringLiteral("token-0123456789"),
                                                        QStringLiteral("QL"), QStringLiteral("q"));
            if (bytes.size() != scaled(1000 * 1000))
                std::abort();
            return bytes;
        });
}

int init = [] {
    // Fixed offset: the figures must not depend on the machine's zone.
    setUtcOffsetProvider([] { return 3600; });
    return 0;
}();

} // namespace

// In memory.
BENCHMARK(BM_ReadLists_Runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLists_Runtime_OneCore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLists_BareReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadString_Runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadString_BareReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBase64_Runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBase64_BareReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBase64Request_Runtime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBase64Request_BareWriter)->Unit(benchmark::kMillisecond);

// Over 127.0.0.1.
BENCHMARK(BM_SmallCall_BareCurl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallCall_Worker)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallCall_GuiThread)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallCall_GuiThreadStreamed)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lists_ProxyCall)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(longRun);
BENCHMARK(BM_String_ProxyCall)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(longRun);
BENCHMARK(BM_Base64_ProxyCall)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(longRun);

int main(int argc, char **argv)
{
    // The main thread is the GUI thread of the calls above.
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    qputenv("no_proxy", "127.0.0.1,localhost");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
