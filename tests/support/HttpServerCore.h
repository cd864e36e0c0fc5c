#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <functional>
#include <memory>

namespace qv::test {

using HttpHeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as it arrived, body already de-chunked.
struct HttpServerRequest
{
    QByteArray method;
    QByteArray target; // as on the request line: path and query
    QByteArray path;   // target without the query
    QByteArray version;
    HttpHeaderList headers;
    QByteArray body;
    bool chunked = false;
    int connectionId = 0;      // same id: same TCP connection (keep-alive)
    int indexOnConnection = 0; // 0 for the first request of a connection

    // First header of that name, compared without regard to case; empty when absent.
    QByteArray header(QByteArrayView name) const;
};

// How the server answers one request.
struct HttpServerReply
{
    int status = 200;
    QByteArray reason; // empty: the usual phrase for the status
    HttpHeaderList headers;
    QByteArray body;

    int delayMs = 0;                // wait before the status line
    int trickleBytes = 0;           // > 0: send the body in slices of this size...
    int trickleIntervalMs = 0;      // ...with this pause between them
    bool drop = false;              // close the connection without answering
    qint64 dropAfterBodyBytes = -1; // >= 0: send headers and this much body, then close
    bool close = false;             // "Connection: close" and close after the answer

    static HttpServerReply dropped();
    static HttpServerReply text(int status, const QByteArray &body,
                                const QByteArray &contentType = "text/plain; charset=utf-8");
};

QByteArray standardReasonPhrase(int status);

// An HTTP/1.1 server on 127.0.0.1 with a thread per connection. It knows
// nothing about SOAP: every complete request goes to the handler, which may
// run on several connection threads at once and so must be thread-safe.
// Keep-alive, Content-Length and chunked request bodies and "Expect:
// 100-continue" are handled here.
class HttpServerCore
{
public:
    using Handler = std::function<HttpServerReply(const HttpServerRequest &)>;

    explicit HttpServerCore(Handler handler);
    ~HttpServerCore(); // stops

    HttpServerCore(const HttpServerCore &) = delete;
    HttpServerCore &operator=(const HttpServerCore &) = delete;

    // Listens on 127.0.0.1 (port 0: an ephemeral one). False when the port is taken.
    bool start(quint16 port = 0);
    // Closes the listener and every connection, cuts short delays and trickles,
    // and joins all threads.
    void stop();

    bool isListening() const;
    quint16 port() const;
    QByteArray origin() const; // "http://127.0.0.1:<port>"
    int connectionsAccepted() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qv::test
