#include "server/soap/CurlTransport.h"

#include "foundation/ThreadRunner.h"
#include "server/soap/CallWorkers.h"
#include "server/soap/CurlSetup.h"
#include "server/soap/SoapErrors.h"

#include <QIODevice>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qv::soap {

namespace {

using Clock = std::chrono::steady_clock;

// Body bytes received and not yet read that make curl hold back the next ones, so that a reader slower
// than the line keeps a bounded buffer and the server waits instead.
constexpr qsizetype PauseAt = 64 * 1024;
// Bytes curl takes from the socket at once. Its default of 16 KB costs a system call, and on a fast
// line a wake-up of the sender, for every 16 KB of a large answer. Kept below 128 KB, from where the
// C library maps each buffer afresh, which small calls would pay for every time.
constexpr long ReceiveBufferBytes = 120 * 1024;
// Longest wait for the socket between two looks at the stall watch.
constexpr int PollSliceMs = 100;
// A call on the GUI thread begins there and moves to a call worker only when it takes longer than
// this: most calls end sooner than a sleeping worker would wake and take one over, and no frame is
// missed meanwhile.
constexpr std::chrono::microseconds QuickCall{1000};

// Collects what curl hands back about one exchange.
struct Exchange : CurlStallWatch
{
    bool collect = true; // the whole body into response.body; else into pending, for a reader
    HttpResponse response;

    // Streaming: bytes received and not yet read, from pendingRead on.
    QByteArray pending;
    qsizetype pendingRead = 0;
    bool paused = false;  // curl holds back a chunk until we ask for more
    bool discard = false; // the reader is done: the rest of the body is dropped

    // A request goes out once (see requestStarting()).
    bool requestStarted = false;
    bool resendRefused = false;

    std::function<void()> onRequestSent;
    bool sentReported = false;
    // The transport's abort flag and its handler for the start of a response (both the transport's).
    const std::atomic<bool> *aborted = nullptr;
    const std::function<void()> *onReceiving = nullptr;
    bool abortedByTransport = false;
    bool abandoned = false;

    qsizetype available() const { return pending.size() - pendingRead; }

protected:
    // Called as the request is about to go out on a connection. curl sends it again on a new
    // connection when a kept-alive one closes before any answer; the server may have read and acted on
    // it (queued an upload, inserted records), so nothing is sent twice: the call fails instead.
    // Whether a call only reads is not known here.
    bool requestStarting() override
    {
        if (requestStarted) {
            resendRefused = true;
            return false;
        }
        requestStarted = true;
        return true;
    }
    bool keepGoing() override
    {
        if (callAbandoned()) {
            abandoned = true;
            return false;
        }
        if (aborted && aborted->load()) {
            abortedByTransport = true;
            return false;
        }
        return true;
    }
    void progressed(curl_off_t upNow) override
    {
        if (!sentReported && upNow >= requestSize && onRequestSent) {
            sentReported = true;
            onRequestSent();
        }
    }
    // Held back by our own reader is not a stall of the line.
    bool heldBack() const override { return paused; }
};

size_t onBody(char *data, size_t size, size_t count, void *userData)
{
    auto *exchange = static_cast<Exchange *>(userData);
    const size_t bytes = size * count;
    if (exchange->collect) {
        exchange->response.body.append(data, qsizetype(bytes));
    } else if (!exchange->discard) {
        if (exchange->available() >= PauseAt) {
            exchange->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        exchange->pending.append(data, qsizetype(bytes));
    }
    return bytes;
}

size_t onHeader(char *data, size_t size, size_t count, void *userData)
{
    auto *exchange = static_cast<Exchange *>(userData);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    HttpResponse &response = exchange->response;
    if (line.startsWith("HTTP/")) {
        if (exchange->onReceiving && *exchange->onReceiving)
            (*exchange->onReceiving)();
        // A new status line (after a 100 Continue, say) starts the header set afresh.
        response.headers.clear();
        response.statusText.clear();
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2)
            response.status = parts.at(1).toInt();
        const qsizetype reasonAt = line.indexOf(' ', line.indexOf(' ') + 1);
        if (reasonAt > 0)
            response.statusText = line.mid(reasonAt + 1).trimmed();
        return bytes;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return bytes;
    QByteArray name = line.left(colon).trimmed();
    QByteArray value = line.mid(colon + 1).trimmed();
    if (exchange->collect && name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        // Grow the body once instead of step by step; a claimed length is
        // only a hint, so the reservation is bounded.
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        constexpr qint64 maxReserve = qint64(512) * 1024 * 1024;
        if (ok && length > response.body.capacity())
            response.body.reserve(qsizetype(std::min(length, maxReserve)));
    }
    response.headers.append({std::move(name), std::move(value)});
    return bytes;
}

struct SlistDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

} // namespace

// The share handle and its locks, one lock per kind of shared data, and the
// easy and multi handles of finished calls, kept for the next ones (a
// handle's set-up costs about as much as an exchange on a fast line).
struct CurlTransport::Shared
{
    struct Handles
    {
        CURL *easy = nullptr;
        CURLM *multi = nullptr;
    };
    static constexpr size_t MaxIdleHandles = 4;

    CURLSH *share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    std::mutex idleMutex;
    std::vector<Handles> idle;
    // The multi handles of the exchanges in flight, so that an abort can wake their waits at once.
    std::mutex activeLock;
    std::set<CURLM *> active;
    std::atomic<bool> aborted{false};
    std::function<void()> onReceiving;

    Shared()
    {
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Shared()
    {
        for (const Handles &handles : idle)
            free(handles);
        curl_share_cleanup(share);
    }

    static void free(const Handles &handles)
    {
        curl_multi_cleanup(handles.multi);
        curl_easy_cleanup(handles.easy);
    }

    Handles take()
    {
        {
            std::lock_guard guard(idleMutex);
            if (!idle.empty()) {
                const Handles handles = idle.back();
                idle.pop_back();
                return handles;
            }
        }
        Handles handles{curl_easy_init(), curl_multi_init()};
        if (!handles.easy || !handles.multi) {
            if (handles.multi)
                curl_multi_cleanup(handles.multi);
            if (handles.easy)
                curl_easy_cleanup(handles.easy);
            throw ENetworkError(QStringLiteral("Could not start an HTTP exchange"));
        }
        return handles;
    }

    void give(const Handles &handles)
    {
        // Options go back to their defaults; connections, caches and the share stay.
        curl_easy_reset(handles.easy);
        {
            std::lock_guard guard(idleMutex);
            if (idle.size() < MaxIdleHandles) {
                idle.push_back(handles);
                return;
            }
        }
        free(handles);
    }

    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *userData)
    {
        static_cast<Shared *>(userData)->locks.at(size_t(data)).lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *userData)
    {
        static_cast<Shared *>(userData)->locks.at(size_t(data)).unlock();
    }
};

// One exchange on handles of the pool, driven step by step through the
// multi interface, so that a reader can take the body while it arrives.
class CurlTransport::Call
{
public:
    Call(Shared &shared, const HttpRequest &request, const TransportSettings &settings, bool collect)
        : m_shared(shared), m_handles(shared.take())
    {
        m_exchange.collect = collect;
        m_exchange.requestSize = request.body.size();
        m_exchange.sendTimeoutMs = settings.sendTimeoutMs;
        m_exchange.receiveTimeoutMs = settings.receiveTimeoutMs;
        m_exchange.onRequestSent = settings.onRequestSent;
        m_exchange.aborted = &shared.aborted;
        m_exchange.onReceiving = &shared.onReceiving;
        CurlHandleSettings handleSettings;
        handleSettings.userAgent = settings.userAgent;
        handleSettings.connectTimeoutMs = settings.connectTimeoutMs;
        handleSettings.stallWatch = &m_exchange;

        m_url = QUrl(request.url).toEncoded();
        m_body = request.body;
        const QByteArray contentType = settings.useUtf8InHeader
                                           ? QByteArrayLiteral("Content-Type: text/xml; charset=\"utf-8\"")
                                           : QByteArrayLiteral("Content-Type: text/xml");
        const QByteArray soapAction = "SOAPAction: \"" + request.soapAction + '"';
        curl_slist *headerList = nullptr;
        headerList = curl_slist_append(headerList, contentType.constData());
        headerList = curl_slist_append(headerList, soapAction.constData());
        // No "Expect: 100-continue" round trip before large bodies.
        headerList = curl_slist_append(headerList, "Expect:");
        m_headers.reset(headerList);

        static const char emptyBody[] = "";
        CURL *curl = m_handles.easy;
        curl_easy_setopt(curl, CURLOPT_URL, m_url.constData());
        // A SOAP answer that redirects is an HTTP status for the caller, never followed.
        applyCurlSettings(curl, handleSettings);
        curl_easy_setopt(curl, CURLOPT_SHARE, m_shared.share);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_errorText);
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, m_headers.get());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, m_body.isEmpty() ? emptyBody : m_body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_body.size()));
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, ReceiveBufferBytes);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &m_exchange);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &m_exchange);

        const CURLMcode added = curl_multi_add_handle(m_handles.multi, curl);
        if (added != CURLM_OK) {
            m_shared.give(m_handles);
            throw ENetworkError(QString::fromUtf8(curl_multi_strerror(added)));
        }
        std::lock_guard guard(m_shared.activeLock);
        m_shared.active.insert(m_handles.multi);
    }

    ~Call()
    {
        {
            std::lock_guard guard(m_shared.activeLock);
            m_shared.active.erase(m_handles.multi);
        }
        // Removing a transfer that has not ended closes its connection.
        curl_multi_remove_handle(m_handles.multi, m_handles.easy);
        m_shared.give(m_handles);
    }

    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

    Exchange &exchange() { return m_exchange; }
    bool ended() const { return m_ended; }
    bool failed() const
    {
        return m_ended && (m_result != CURLE_OK || m_multiError != CURLM_OK || m_exchange.abortedByTransport);
    }

    // Moves the exchange on until body bytes wait to be read or it has ended.
    void pump()
    {
        // The stall watch counts from here: time the reader spent on what came before is not the line's.
        m_exchange.restartClock();
        if (m_exchange.paused) {
            // Delivers the chunk held back, which may hold back the next one again.
            m_exchange.paused = false;
            curl_easy_pause(m_handles.easy, CURLPAUSE_CONT);
            if (m_exchange.available() > 0)
                return;
        }
        while (!m_ended) {
            if (!perform() || m_exchange.available() > 0)
                return;
            if (!waitForSocket(PollSliceMs))
                return;
        }
    }

    // Moves the exchange on, no reader taking the body, until it ends, holds the body back for want of
    // room, or the deadline passes.
    void pumpUntil(Clock::time_point deadline)
    {
        while (!m_ended && !m_exchange.paused) {
            if (!perform() || m_exchange.paused)
                return;
            const qint64 leftUs =
                std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
            if (leftUs <= 0 || !waitForSocket(int((leftUs + 999) / 1000)))
                return;
        }
    }

    // One round of curl's work; false once the exchange has ended.
    bool perform()
    {
        if (m_shared.aborted) {
            m_exchange.abortedByTransport = true;
            m_ended = true;
            return false;
        }
        int running = 0;
        const CURLMcode performed = curl_multi_perform(m_handles.multi, &running);
        if (performed != CURLM_OK) {
            m_multiError = performed;
            m_ended = true;
            return false;
        }
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(m_handles.multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == m_handles.easy) {
                m_result = message->data.result;
                m_ended = true;
            }
        }
        return !m_ended;
    }

    // Waits until the exchange's sockets have something or the time is up; false when that failed.
    bool waitForSocket(int timeoutMs)
    {
        const CURLMcode polled = curl_multi_poll(m_handles.multi, nullptr, 0, timeoutMs, nullptr);
        if (polled != CURLM_OK) {
            m_multiError = polled;
            m_ended = true;
            return false;
        }
        return true;
    }

    // Drops the rest of the body and waits for the end of the exchange.
    void drain()
    {
        m_exchange.discard = true;
        m_exchange.pending.clear();
        m_exchange.pendingRead = 0;
        while (!m_ended)
            pump();
    }

    // The status line and the headers, once known.
    HttpResponse head()
    {
        long status = 0;
        curl_easy_getinfo(m_handles.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status > 0)
            m_exchange.response.status = int(status);
        return HttpResponse{
            m_exchange.response.status, m_exchange.response.statusText, m_exchange.response.headers, {}};
    }

    // Raises the exchange's failure, if it failed.
    void throwIfFailed() const
    {
        if (m_exchange.stalled) {
            throw ENetworkError(
                QStringLiteral("The operation timed out: nothing was %1 for %2 ms")
                    .arg(m_exchange.stalledSending ? QStringLiteral("sent") : QStringLiteral("received"))
                    .arg(m_exchange.stalledForMs),
                true);
        }
        if (m_exchange.abandoned)
            throw ENetworkError(QStringLiteral("The call was given up: the program is closing"));
        if (m_exchange.abortedByTransport)
            throw ENetworkError(QStringLiteral("The transfer was aborted"));
        if (m_multiError != CURLM_OK)
            throw ENetworkError(QString::fromUtf8(curl_multi_strerror(m_multiError)));
        if (m_result != CURLE_OK && m_exchange.resendRefused)
            throw ENetworkError(QStringLiteral("The connection closed before the server answered; the "
                                               "request may have reached the server and was not sent again"));
        if (m_result != CURLE_OK) {
            const QString text = m_errorText[0] ? QString::fromUtf8(m_errorText).trimmed()
                                                : QString::fromUtf8(curl_easy_strerror(m_result));
            throw ENetworkError(text, m_result == CURLE_OPERATION_TIMEDOUT);
        }
    }

private:
    Shared &m_shared;
    Shared::Handles m_handles;
    Exchange m_exchange;
    QByteArray m_url;
    QByteArray m_body;
    std::unique_ptr<curl_slist, SlistDeleter> m_headers;
    char m_errorText[CURL_ERROR_SIZE] = {};
    bool m_ended = false;
    CURLcode m_result = CURLE_OK;
    CURLMcode m_multiError = CURLM_OK;
};

namespace {

// The body of a streamed exchange as a device: read() moves the exchange on
// until bytes arrive, and ends (0, or -1 when the exchange failed) with it.
template <class Call> class BodyDevice : public QIODevice
{
public:
    explicit BodyDevice(Call &call) : m_call(call) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        Exchange &exchange = m_call.exchange();
        if (exchange.available() == 0) {
            exchange.pending.resize(0); // keeps its room for the next chunks
            exchange.pendingRead = 0;
            m_call.pump();
            if (exchange.available() == 0)
                return m_call.failed() ? -1 : 0;
        }
        const qint64 n = qMin<qint64>(maxSize, exchange.available());
        memcpy(data, exchange.pending.constData() + exchange.pendingRead, size_t(n));
        exchange.pendingRead += qsizetype(n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    Call &m_call;
};

} // namespace

CurlTransport::CurlTransport()
{
    curlGlobalInitOnce();
    m_shared = std::make_shared<Shared>();
}

CurlTransport::~CurlTransport() = default;

void CurlTransport::abort()
{
    m_shared->aborted = true;
    std::lock_guard guard(m_shared->activeLock);
    for (CURLM *multi : m_shared->active)
        curl_multi_wakeup(multi);
}

bool CurlTransport::aborted() const
{
    return m_shared->aborted;
}

void CurlTransport::setReceivingDataHandler(std::function<void()> handler)
{
    m_shared->onReceiving = std::move(handler);
}

HttpResponse CurlTransport::collected(Call &call)
{
    call.throwIfFailed();
    HttpResponse response = call.head();
    response.body = std::move(call.exchange().response.body);
    return response;
}

void CurlTransport::readStreamed(Call &call, const ResponseReader &reader)
{
    call.pump(); // to the first bytes of the body, or the end: the head is known
    std::exception_ptr readerError;
    if (!call.failed()) {
        BodyDevice<Call> body(call);
        try {
            reader(call.head(), body);
        } catch (...) {
            readerError = std::current_exception();
        }
    }
    // A reader that gave up early still learns whether the exchange itself went through: a connection
    // that drops is a network error, whatever the bytes before it looked like.
    call.drain();
    call.throwIfFailed();
    if (readerError)
        std::rethrow_exception(readerError);
}

HttpResponse CurlTransport::post(const HttpRequest &request, const TransportSettings &settings)
{
    if (!isGuiThread())
        return postBlocking(request, settings);
    // On the GUI thread a call that takes longer moves to a call worker while the GUI thread goes on
    // painting.
    Call call(*m_shared, request, settings, true);
    call.pumpUntil(Clock::now() + QuickCall);
    if (!call.ended()) {
        runOnCallWorker([&] {
            while (!call.ended())
                call.pump();
        });
    }
    return collected(call);
}

void CurlTransport::postStreaming(const HttpRequest &request, const TransportSettings &settings,
                                  const ResponseReader &reader)
{
    if (!isGuiThread()) {
        postStreamingBlocking(request, settings, reader);
        return;
    }
    // A whole answer that came quickly is read right here; else the call moves to a call worker, where
    // the reader takes the body as it arrives.
    Call call(*m_shared, request, settings, false);
    call.pumpUntil(Clock::now() + QuickCall);
    if (call.ended())
        readStreamed(call, reader);
    else
        runOnCallWorker([&] { readStreamed(call, reader); });
}

HttpResponse CurlTransport::postBlocking(const HttpRequest &request, const TransportSettings &settings)
{
    Call call(*m_shared, request, settings, true);
    while (!call.ended())
        call.pump();
    return collected(call);
}

void CurlTransport::postStreamingBlocking(const HttpRequest &request, const TransportSettings &settings,
                                          const ResponseReader &reader)
{
    Call call(*m_shared, request, settings, false);
    readStreamed(call, reader);
}

namespace {

std::mutex &defaultTransportMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SoapTransport> &defaultTransportSlot()
{
    static std::shared_ptr<SoapTransport> transport;
    return transport;
}

} // namespace

std::shared_ptr<SoapTransport> defaultTransport()
{
    std::lock_guard guard(defaultTransportMutex());
    std::shared_ptr<SoapTransport> &slot = defaultTransportSlot();
    if (!slot)
        slot = std::make_shared<CurlTransport>();
    return slot;
}

void setDefaultTransport(std::shared_ptr<SoapTransport> transport)
{
    std::lock_guard guard(defaultTransportMutex());
    defaultTransportSlot() = std::move(transport);
}

} // namespace qv::soap
