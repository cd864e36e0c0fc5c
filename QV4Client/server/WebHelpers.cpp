#include "server/WebHelpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

namespace {

constexpr char userAgent[] = "QVClient";
constexpr long httpOk = 200;

void globalInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
    globalInitOnce();
    static ProcessSession session;
    return session;
}

struct Transfer
{
    QByteArray *buffer = nullptr;
    QSaveFile *file = nullptr;
    bool keepWindowsLive = false;
    bool writeFailed = false;
    curl_off_t received = 0;
};

void processPendingEvents(const Transfer &transfer)
{
    if (transfer.keepWindowsLive)
        QCoreApplication::processEvents();
}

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
    processPendingEvents(*transfer);
    return bytes;
}

int onProgress(void *userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    processPendingEvents(*static_cast<Transfer *>(userData));
    return 0;
}

// Runs one GET into the transfer's target; true for status 200 with the whole body.
bool fetch(const QString &url, Transfer &transfer, CURLSH *share)
{
    const QUrl address(url, QUrl::TolerantMode);
    if (!address.isValid() || address.isRelative())
        return false;
    const QByteArray encoded = address.toEncoded();

    globalInitOnce();
    CURL *curl = curl_easy_init();
    if (!curl)
        return false;
    curl_easy_setopt(curl, CURLOPT_URL, encoded.constData());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    if (transfer.keepWindowsLive) {
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
    if (share)
        curl_easy_setopt(curl, CURLOPT_SHARE, share);

    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    curl_easy_cleanup(curl);

    // curl reports a body cut short as an error; the length check also covers a server that
    // announces more than it sends and then keeps the connection open until curl gives up.
    return result == CURLE_OK && status == httpOk && !transfer.writeFailed &&
           (announced < 0 || announced == transfer.received);
}

} // namespace

bool HttpGet(const QString &url, std::unique_ptr<QBuffer> &stream)
{
    stream.reset();
    QByteArray body;
    Transfer transfer;
    transfer.buffer = &body;
    if (!fetch(url, transfer, processSession().handle()))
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

    QSaveFile file(fileName);
    // Writing straight into the target would fail to leave it out on a failure.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    Transfer transfer;
    transfer.file = &file;
    transfer.keepWindowsLive =
        QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    // A session of its own: a download never waits for the shared connections of the page fetches.
    if (!fetch(url, transfer, nullptr)) {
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
