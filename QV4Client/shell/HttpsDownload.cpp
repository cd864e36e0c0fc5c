#include "shell/HttpsDownload.h"

#include "foundation/ThreadRunner.h"
#include "server/WebHelpers.h"
#include "server/soap/CurlSetup.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QUrl>

#include <curl/curl.h>

#include <memory>

namespace {

constexpr char userAgent[] = "QVClient";
constexpr long httpOk = 200;

QMutex caMutex;
QString extraCaFile;

QString currentExtraCa()
{
    QMutexLocker lock(&caMutex);
    return extraCaFile;
}

struct EasyDeleter
{
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};

// Watched for stalls like every other road: a GET sends no body, so once connected every wait is one
// for the answer.
struct Transfer : qv::soap::CurlStallWatch
{
    QSaveFile *file = nullptr;
    bool writeFailed = false;
    curl_off_t received = 0;
};

size_t onBody(char *data, size_t size, size_t count, void *userData)
{
    auto *transfer = static_cast<Transfer *>(userData);
    const size_t bytes = size * count;
    if (transfer->file->write(data, qint64(bytes)) != qint64(bytes)) {
        transfer->writeFailed = true;
        return 0; // stops the transfer
    }
    transfer->received += curl_off_t(bytes);
    return bytes;
}

// One GET into the file; true for status 200 with the whole body.
bool fetch(const QByteArray &url, QSaveFile &file)
{
    qv::soap::curlGlobalInitOnce();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        return false;
    CURL *curl = handle.get();

    const WebTimeouts timeouts = webTimeouts();
    Transfer transfer;
    transfer.file = &file;
    transfer.receiveTimeoutMs = timeouts.receiveTimeoutMs;
    qv::soap::CurlHandleSettings settings;
    // A redirect must not lead the program's own files onto a plain connection.
    settings.protocols = "https";
    settings.followRedirects = true;
    settings.extraCaFile = QFile::encodeName(currentExtraCa());
    settings.userAgent = userAgent;
    settings.connectTimeoutMs = timeouts.connectTimeoutMs;
    settings.stallWatch = &transfer;

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    qv::soap::applyCurlSettings(curl, settings);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t announced = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);

    // curl reports a body cut short as an error; the length check also covers a server that
    // announces more than it sends.
    return result == CURLE_OK && !transfer.stalled && status == httpOk && !transfer.writeFailed &&
           (announced < 0 || announced == transfer.received);
}

} // namespace

bool IsHttpsAddress(const QString &url)
{
    const QUrl address(url, QUrl::StrictMode);
    return address.isValid() && address.scheme() == QLatin1StringView("https") && !address.host().isEmpty();
}

void setHttpsDownloadExtraCa(const QString &pemFile)
{
    QMutexLocker lock(&caMutex);
    extraCaFile = pemFile;
}

bool DownloadFileHttps(const QString &url, const QString &fileName)
{
    if (!IsHttpsAddress(url))
        return false;
    const QByteArray encoded = QUrl(url, QUrl::StrictMode).toEncoded();

    if (QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink())
        QFile::remove(fileName);
    QSaveFile file(fileName);
    // Writing straight into the target would leave part of a file behind on a failure.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return false;

    // The save file stays on this thread; the worker only writes into it while this thread waits.
    const bool received = runBlockingKeepingUiAlive([&] { return fetch(encoded, file); });
    if (!received) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
