#include "server/soap/CurlTransport.h"

#include "foundation/ThreadRunner.h"
#include "server/soap/SoapErrors.h"

#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <set>
#include <chrono>
#include <mutex>
#include <string>

namespace qv::soap {

namespace {

using Clock = std::chrono::steady_clock;

void globalInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Collects what curl hands back about one exchange.
struct Exchange
{
    HttpResponse response;
    qint64 requestSize = 0;
    int sendTimeoutMs = 0;
    int receiveTimeoutMs = 0;

    // Stall watch: starts once the connection is up, so that the connect
    // time-out alone governs the set-up.
    bool connected = false;
    curl_off_t lastUp = -1;
    curl_off_t lastDown = -1;
    Clock::time_point lastActivity;
    bool stalled = false;
    bool stalledSending = false;
    qint64 stalledForMs = 0;

    const std::atomic<bool> *aborted = nullptr;
    const std::function<void()> *onReceiving = nullptr;
};

size_t onBody(char *data, size_t size, size_t count, void *userData)
{
    auto *exchange = static_cast<Exchange *>(userData);
    const size_t bytes = size * count;
    exchange->response.body.append(data, qsizetype(bytes));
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
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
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

int onConnected(void *userData, char *, char *, int, int)
{
    auto *exchange = static_cast<Exchange *>(userData);
    exchange->connected = true;
    exchange->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

int onProgress(void *userData, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow)
{
    auto *exchange = static_cast<Exchange *>(userData);
    if (exchange->aborted && exchange->aborted->load())
        return 1;
    if (!exchange->connected)
        return 0;
    const Clock::time_point now = Clock::now();
    if (upNow != exchange->lastUp || downNow != exchange->lastDown) {
        exchange->lastUp = upNow;
        exchange->lastDown = downNow;
        exchange->lastActivity = now;
        return 0;
    }
    const bool sending = downNow == 0 && upNow < exchange->requestSize;
    const int limitMs = sending ? exchange->sendTimeoutMs : exchange->receiveTimeoutMs;
    const qint64 idleMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - exchange->lastActivity).count();
    if (limitMs > 0 && idleMs >= limitMs) {
        exchange->stalled = true;
        exchange->stalledSending = sending;
        exchange->stalledForMs = idleMs;
        return 1;
    }
    return 0;
}

struct EasyDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter
{
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

} // namespace

// The share handle and its locks, one lock per kind of shared data.
struct CurlTransport::Shared
{
    CURLSH *share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    // The multi handles of the exchanges in flight, so that an abort can wake their waits.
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
    ~Shared() { curl_share_cleanup(share); }

    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *userData)
    {
        static_cast<Shared *>(userData)->locks.at(size_t(data)).lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *userData)
    {
        static_cast<Shared *>(userData)->locks.at(size_t(data)).unlock();
    }
};

CurlTransport::CurlTransport()
{
    globalInitOnce();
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

HttpResponse CurlTransport::post(const HttpRequest &request, const TransportSettings &settings)
{
    // Off the GUI thread this calls straight through; on it the exchange moves
    // to a worker while the GUI thread goes on painting.
    return runBlockingKeepingUiAlive([&] { return postBlocking(request, settings); });
}

HttpResponse CurlTransport::postBlocking(const HttpRequest &request, const TransportSettings &settings)
{
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        throw ENetworkError(QStringLiteral("Could not start an HTTP exchange"));
    CURL *curl = handle.get();

    Exchange exchange;
    exchange.requestSize = request.body.size();
    exchange.sendTimeoutMs = settings.sendTimeoutMs;
    exchange.receiveTimeoutMs = settings.receiveTimeoutMs;
    exchange.aborted = &m_shared->aborted;
    exchange.onReceiving = &m_shared->onReceiving;

    const QByteArray url = QUrl(request.url).toEncoded();
    const QByteArray contentType = settings.useUtf8InHeader
                                       ? QByteArrayLiteral("Content-Type: text/xml; charset=\"utf-8\"")
                                       : QByteArrayLiteral("Content-Type: text/xml");
    const QByteArray soapAction = "SOAPAction: \"" + request.soapAction + '"';

    curl_slist *headerList = nullptr;
    headerList = curl_slist_append(headerList, contentType.constData());
    headerList = curl_slist_append(headerList, soapAction.constData());
    // No "Expect: 100-continue" round trip before large bodies.
    headerList = curl_slist_append(headerList, "Expect:");
    std::unique_ptr<curl_slist, SlistDeleter> headers(headerList);

    char errorText[CURL_ERROR_SIZE] = {};
    static const char emptyBody[] = "";

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SHARE, m_shared->share);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.userAgent.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.isEmpty() ? emptyBody : request.body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    if (settings.connectTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connectTimeoutMs));

    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &onConnected);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    // The exchange runs on a multi handle of its own so that abort() can wake its wait at once.
    struct MultiDeleter
    {
        void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
    };
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi)
        throw ENetworkError(QStringLiteral("Could not start an HTTP exchange"));
    curl_multi_add_handle(multi.get(), curl);
    {
        std::lock_guard guard(m_shared->activeLock);
        m_shared->active.insert(multi.get());
    }
    CURLcode code = CURLE_OK;
    bool finished = false;
    while (!finished) {
        if (m_shared->aborted) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        const CURLMcode multiCode = curl_multi_perform(multi.get(), &running);
        if (multiCode != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg == CURLMSG_DONE) {
                code = message->data.result;
                finished = true;
            }
        }
        if (!finished && running == 0)
            finished = true;
        if (!finished)
            curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
    {
        std::lock_guard guard(m_shared->activeLock);
        m_shared->active.erase(multi.get());
    }
    curl_multi_remove_handle(multi.get(), curl);
    if (m_shared->aborted)
        throw ENetworkError(QStringLiteral("The transfer was aborted"));
    if (exchange.stalled) {
        throw ENetworkError(
            QStringLiteral("The operation timed out: nothing was %1 for %2 ms")
                .arg(exchange.stalledSending ? QStringLiteral("sent") : QStringLiteral("received"))
                .arg(exchange.stalledForMs),
            true);
    }
    if (code != CURLE_OK) {
        const QString text = errorText[0] ? QString::fromUtf8(errorText).trimmed()
                                          : QString::fromUtf8(curl_easy_strerror(code));
        throw ENetworkError(text, code == CURLE_OPERATION_TIMEDOUT);
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    exchange.response.status = int(status);
    return std::move(exchange.response);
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
