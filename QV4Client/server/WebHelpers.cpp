#include "server/WebHelpers.h"

#include "server/soap/CurlSetup.h"
#include "server/soap/SoapTransport.h"

#include "foundation/ThreadRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

namespace {

constexpr char userAgent[] = "QVClient";
constexpr long httpOk = 200;

// The process's web session: connections, DNS answers and TLS sessions that HttpGet calls share.
class ProcessSession
{
public:
    ProcessSession()
    {
        m_share = curl_share_init();
        curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &ProcessSession::lock);
        curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &ProcessSession::unlock);
        curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~ProcessSession() { curl_share_cleanup(m_share); }
    CURLSH *handle() const { return m_share; }

private:
    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *self)
    {
        static_cast<ProcessSession *>(self)->m_locks[index(data)].lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *self)
    {
        static_cast<ProcessSession *>(self)->m_locks[index(data)].unlock();
    }
    static size_t index(curl_lock_data data) { return size_t(data) % lockCount; }

    static constexpr size_t lockCount = CURL_LOCK_DATA_LAST;
    CURLSH *m_share = nullptr;
    std::mutex m_locks[lockCount];
};

ProcessSession &processSession()
{
    qv::soap::curlGlobalInitOnce();
    static ProcessSession session;
    return session;
}

QMutex settingsMutex;
std::optional<WebTimeouts> timeoutOverride;
QString extraCaFile;

WebTimeouts soapTimeouts()
{
    const qv::soap::TransportSettings soap;
    return {soap.connectTimeoutMs, soap.sendTimeoutMs, soap.receiveTimeoutMs};
}

QString currentExtraCa()
{
    QMutexLocker lock(&settingsMutex);
    return extraCaFile;
}

// The stall watch as the SOAP transport keeps it. A GET sends no body: once connected, every wait
// is one for the answer.
struct Transfer : qv::soap::CurlStallWatch
{
    QByteArray *buffer = nullptr;
    QSaveFile *file = nullptr;
    bool writeFailed = false;
    curl_off_t received = 0;
};

size_t onBody(char *data, size_t size, size_t count, void *userData)
{
    auto *transfer = static_cast<Transfer *>(userData);
    const size_t bytes = size * count;
    if (transfer->buffer) {
        transfer->buffer->append(data, qsizetype(bytes));
    } else if (transfer->file->write(data, qint64(bytes)) != qint64(bytes)) {
        transfer->writeFailed = true;
        return 0; // stops the transfer
    }
    transfer->received += curl_off_t(bytes);
    return bytes;
}

struct EasyDeleter
{
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};

// Runs one GET into the transfer's target; true for status 200 with the whole body. Blocking.
bool fetch(const QByteArray &encoded, bool secure, Transfer &transfer, CURLSH *share)
{
    qv::soap::curlGlobalInitOnce();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        return false;
    CURL *curl = handle.get();
    const WebTimeouts timeouts = webTimeouts();
    transfer.receiveTimeoutMs = timeouts.receiveTimeoutMs;
    qv::soap::CurlHandleSettings settings;
    // What an https address asks for stays on https, redirects included.
    settings.protocols = secure ? "https" : "http,https";
    settings.followRedirects = true;
    settings.extraCaFile = QFile::encodeName(currentExtraCa());
    settings.userAgent = userAgent;
    settings.connectTimeoutMs = timeouts.connectTimeoutMs;
    settings.stallWatch = &transfer;

    curl_easy_setopt(curl, CURLOPT_URL, encoded.constData());
    qv::soap::applyCurlSettings(curl, settings);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (share)
        curl_easy_setopt(curl, CURLOPT_SHARE, share);

    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);

    // curl reports a body cut short as an error; the length check also covers a server that
    // announces more than it sends and then keeps the connection open until curl gives up.
    return result == CURLE_OK && !transfer.stalled && status == httpOk && !transfer.writeFailed &&
           (announced < 0 || announced == transfer.received);
}

// The address as curl takes it, and whether it is an https one; empty when it is no absolute address.
QByteArray encodedAddress(const QString &url, bool &secure)
{
    const QUrl address(url, QUrl::TolerantMode);
    if (!address.isValid() || address.isRelative())
        return {};
    secure = address.scheme().compare(QLatin1StringView("https"), Qt::CaseInsensitive) == 0;
    return address.toEncoded();
}

} // namespace

WebTimeouts webTimeouts()
{
    QMutexLocker lock(&settingsMutex);
    return timeoutOverride.value_or(soapTimeouts());
}

void setWebTimeouts(const WebTimeouts &timeouts)
{
    QMutexLocker lock(&settingsMutex);
    timeoutOverride = timeouts;
}

void resetWebTimeouts()
{
    QMutexLocker lock(&settingsMutex);
    timeoutOverride.reset();
}

void setWebHelpersExtraCa(const QString &pemFile)
{
    QMutexLocker lock(&settingsMutex);
    extraCaFile = pemFile;
}

bool HttpGet(const QString &url, std::unique_ptr<QBuffer> &stream)
{
    stream.reset();
    bool secure = false;
    const QByteArray encoded = encodedAddress(url, secure);
    if (encoded.isEmpty())
        return false;
    QByteArray body;
    Transfer transfer;
    transfer.buffer = &body;
    CURLSH *share = processSession().handle();
    if (!runBlockingKeepingUiAlive([&] { return fetch(encoded, secure, transfer, share); }))
        return false;
    stream = std::make_unique<QBuffer>();
    stream->setData(body);
    stream->open(QIODevice::ReadOnly);
    return true;
}

bool DownloadFileInet(const QString &url, const QString &fileName)
{
    if (QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink())
        QFile::remove(fileName);
    bool secure = false;
    const QByteArray encoded = encodedAddress(url, secure);
    if (encoded.isEmpty())
        return false;

    QSaveFile file(fileName);
    // Writing straight into the target would fail to leave it out on a failure.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    Transfer transfer;
    transfer.file = &file;
    // A session of its own: a download never waits for the shared connections of the page fetches.
    // The save file stays on this thread; the worker only writes into it while this thread waits.
    if (!runBlockingKeepingUiAlive([&] { return fetch(encoded, secure, transfer, nullptr); })) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QList<WindowHandle> FindWindowsByClass(WindowHandle exclude1, WindowHandle exclude2)
{
    QList<WindowHandle> windows = ConsoleWindowEndpoint::findWindows(QStringLiteral("TfrmMain"));
    windows.removeIf([=](WindowHandle h) { return h == exclude1 || h == exclude2; });
    return windows;
}
