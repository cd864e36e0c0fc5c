#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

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

// Reads a response while it arrives. head holds the status line and the
// headers (its body is empty); body yields the bytes of the body as they come:
// read() blocks until some arrive and returns 0 (or -1) at the end.
using ResponseReader = std::function<void(const HttpResponse &head, QIODevice &body)>;

// Moves one request to the server and brings back the response.
// Blocking; safe to call from several threads at once (each call is its own
// exchange). Throws ENetworkError when no response arrives; status codes are
// the caller's to judge.
class SoapTransport
{
public:
    virtual ~SoapTransport() = default;

    // The whole response at once.
    virtual HttpResponse post(const HttpRequest &request, const TransportSettings &settings) = 0;

    // Hands the response to reader as it arrives, on the thread that moves
    // the bytes. When the exchange fails (the connection drops mid-body, a
    // time-out) this throws ENetworkError whatever the reader did, so that a
    // response cut short is never taken for a whole one; otherwise what the
    // reader throws comes through. By default: post(), then the reader over
    // the whole body.
    virtual void postStreaming(const HttpRequest &request, const TransportSettings &settings,
                               const ResponseReader &reader);
};

// The process-wide transport (libcurl); tests may install another.
std::shared_ptr<SoapTransport> defaultTransport();
void setDefaultTransport(std::shared_ptr<SoapTransport> transport);

} // namespace qv::soap
