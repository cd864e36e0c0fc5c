#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace qv::soap {

// What the console sets on each proxy before a call.
struct TransportSettings
{
    int connectTimeoutMs = 7200000;
    int sendTimeoutMs = 7200000;
    int receiveTimeoutMs = 7200000;
    bool useUtf8InHeader = true; // Content-Type: text/xml; charset="utf-8"
    QByteArray userAgent = "QVClient";
    // Called once per exchange, on the transport's thread, when the whole request has gone out and
    // only the answer is awaited (the import starts its next upload only then). A transport that
    // cannot tell never calls it.
    std::function<void()> onRequestSent;
};

struct HttpRequest
{
    QString url;
    QByteArray soapAction; // without the double quotes; the transport adds them
    QByteArray body;
};

struct HttpResponse
{
    int status = 0;
    QByteArray statusText;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// Moves one request to the server and brings back the whole response.
// Blocking; safe to call from several threads at once (each call is its own
// exchange). Throws ENetworkError when no response arrives; status codes are
// the caller's to judge.
class SoapTransport
{
public:
    virtual ~SoapTransport() = default;
    virtual HttpResponse post(const HttpRequest &request, const TransportSettings &settings) = 0;
};

// The process-wide transport (libcurl); tests may install another.
std::shared_ptr<SoapTransport> defaultTransport();
void setDefaultTransport(std::shared_ptr<SoapTransport> transport);

} // namespace qv::soap
