/*
 * Runs a small HTTP server on the loopback address whose answers come from a caller's handler,
 * including deliberately bad ones: dropped, delayed, trickled or cut short. start() binds the
 * socket and launches an accept thread, which gives each accepted connection a thread of its own
 * running serve(). That loop reads a request with blocking calls, passes it to the handler and
 * writes the reply, until the connection ends. The threads share the list of connections, the set
 * of open sockets and the stopping flag, all under one mutex. stop() sets the flag, shuts the
 * sockets down to wake blocked threads, then joins them.
 */
#include "HttpServerCore.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace qv::test {

// The first match wins when a header is repeated. An absent header and one with an empty value
// both give an empty result, so isEmpty() cannot tell them apart.
QByteArray HttpServerRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpServerReply HttpServerReply::dropped()
{
    HttpServerReply reply;
    reply.drop = true;
    return reply;
}

HttpServerReply HttpServerReply::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    HttpServerReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

// Used only when the reply brings no reason of its own. A status outside the table still gets a
// word, so the status line keeps its three parts.
QByteArray standardReasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Unknown";
    }
}

namespace {

// Bound on what takeLine lets pile up without finding a CRLF. It is tested before a read, so the
// buffer can pass it by up to one readSome chunk.
constexpr qsizetype maxHeaderBytes = 64 * 1024;

struct ConnectionThread
{
    std::thread thread;
    // Set as the thread's last step, so that joining a thread marked done hardly waits.
    std::atomic<bool> done{false};
};

} // namespace

struct HttpServerCore::Private
{
    Handler handler;
    int listenFd = -1;
    quint16 port = 0;
    std::thread acceptThread;
    // Atomic because the accept thread raises it while connectionsAccepted() reads it without the
    // mutex.
    std::atomic<int> accepted{0};

    std::mutex mutex; // guards the members below
    std::condition_variable stopSignal;
    bool stopping = false;
    std::set<int> liveFds;
    // A list, since the connection thread keeps a pointer to its element's done flag: elements
    // must not move when others are added, spliced out or swapped away.
    std::list<ConnectionThread> connections;

    void acceptLoop();
    void serve(int fd, int connectionId);
    void reapFinished();

    // Waits up to ms; false when the server is stopping.
    bool pause(int ms)
    {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value: a full wait ends with stopping false and gives
        // true, while stop() ends the wait early and gives false.
        return !stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }
};

namespace {

// Reads whatever is available into buf; false on end of stream or error.
bool readSome(int fd, QByteArray &buf)
{
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buf.append(chunk, n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed its side, or that stop() shut the socket down.
        return false;
    }
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the whole process. send() may take only part of the data, hence the loop.
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return writeAll(fd, bytes.constData(), bytes.size());
}

// Reads until buf holds a line ending in CRLF at or after from; returns the
// line without its CRLF and removes it from buf.
bool takeLine(int fd, QByteArray &buf, QByteArray &line)
{
    for (;;) {
        // The search covers the whole buffer after each read, so a CRLF split between two reads is
        // still found.
        const qsizetype end = buf.indexOf("\r\n");
        if (end >= 0) {
            line = buf.left(end);
            buf.remove(0, end + 2);
            return true;
        }
        if (buf.size() > maxHeaderBytes || !readSome(fd, buf))
            return false;
    }
}

// Moves exactly count bytes from buf (then the socket) to the end of out.
bool takeBytes(int fd, QByteArray &buf, qint64 count, QByteArray &out)
{
    const qsizetype start = out.size();
    out.resize(start + qsizetype(count));
    char *dest = out.data() + start;
    // Body bytes often arrive along with the headers. With count 10 and 14 bytes buffered, 10 are
    // moved and 4 stay for the next request. The socket is asked only for what is still lacking,
    // so nothing beyond count is consumed.
    const qsizetype fromBuf = std::min<qsizetype>(buf.size(), qsizetype(count));
    memcpy(dest, buf.constData(), size_t(fromBuf));
    buf.remove(0, fromBuf);
    qint64 got = fromBuf;
    while (got < count) {
        const ssize_t n = ::recv(fd, dest + got, size_t(count - got), 0);
        if (n > 0) {
            got += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
    return true;
}

bool readChunkedBody(int fd, QByteArray &buf, QByteArray &body)
{
    for (;;) {
        QByteArray sizeLine;
        if (!takeLine(fd, buf, sizeLine))
            return false;
        // Anything after a semicolon is a chunk extension and is ignored: "1A;x=y" announces 26
        // bytes, the size being hexadecimal.
        const qsizetype semicolon = sizeLine.indexOf(';');
        bool ok = false;
        const qint64 size =
            sizeLine.left(semicolon < 0 ? sizeLine.size() : semicolon).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return false;
        if (size == 0)
            break;
        if (!takeBytes(fd, buf, size, body))
            return false;
        // The CRLF after the chunk's data must follow at once; a non-empty line here means that
        // the announced size did not match the data.
        QByteArray crlf;
        if (!takeLine(fd, buf, crlf) || !crlf.isEmpty())
            return false;
    }
    // Trailers up to the empty line.
    for (;;) {
        QByteArray trailer;
        if (!takeLine(fd, buf, trailer))
            return false;
        if (trailer.isEmpty())
            return true;
    }
}

bool hasToken(const QByteArray &value, QByteArrayView token)
{
    for (const QByteArray &part : value.split(',')) {
        if (QByteArrayView(part.trimmed()).compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// Returning is how a connection ends: the thread that called this closes the socket afterwards.
// buf outlives the single request, because it may already hold the start of the next one.
void HttpServerCore::Private::serve(int fd, int connectionId)
{
    QByteArray buf;
    for (int index = 0;; ++index) {
        HttpServerRequest request;
        request.connectionId = connectionId;
        request.indexOnConnection = index;

        QByteArray line;
        do {
            if (!takeLine(fd, buf, line))
                return;
        } while (line.isEmpty()); // tolerate stray CRLFs between requests
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3) {
            writeAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        request.method = parts.at(0);
        request.target = parts.at(1);
        request.version = parts.at(2);
        const qsizetype query = request.target.indexOf('?');
        request.path = query < 0 ? request.target : request.target.left(query);

        for (;;) {
            if (!takeLine(fd, buf, line))
                return;
            if (line.isEmpty())
                break;
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }

        // A client that sent this header may hold its body back until it sees the interim answer,
        // so it has to go out before the body is read.
        if (request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
            if (!writeAll(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
                return;
        }
        // Chunked coding takes precedence over Content-Length. With neither, the body is empty and
        // the following bytes are read as the next request.
        if (hasToken(request.header("Transfer-Encoding"), "chunked")) {
            request.chunked = true;
            if (!readChunkedBody(fd, buf, request.body))
                return;
        } else if (const QByteArray length = request.header("Content-Length"); !length.isEmpty()) {
            bool ok = false;
            const qint64 size = length.toLongLong(&ok);
            if (!ok || size < 0) {
                writeAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return;
            }
            if (!takeBytes(fd, buf, size, request.body))
                return;
        }

        const QByteArray connectionHeader = request.header("Connection");
        // HTTP/1.1 connections persist unless the client says close; with another version the
        // client has to ask for keep-alive.
        bool keepAlive = request.version == "HTTP/1.1" ? !hasToken(connectionHeader, "close")
                                                       : hasToken(connectionHeader, "keep-alive");

        HttpServerReply reply;
        try {
            // Runs on the connection's thread without the mutex, so handlers of different
            // connections can overlap and must guard what they share. An exception leaving the
            // thread would terminate the process, so it becomes a 500 reply.
            reply = handler(request);
        } catch (const std::exception &e) {
            reply = HttpServerReply::text(500, QByteArray("Handler failed: ") + e.what());
        } catch (...) {
            reply = HttpServerReply::text(500, "Handler failed");
        }

        if (reply.drop)
            return;
        if (reply.delayMs > 0 && !pause(reply.delayMs))
            return;
        if (reply.close)
            keepAlive = false;

        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                          (reply.reason.isEmpty() ? standardReasonPhrase(reply.status) : reply.reason) +
                          "\r\n";
        // A Content-Length set by the handler is sent as given, which lets a test announce a
        // length that differs from the body's.
        bool hasLength = false;
        for (const auto &[name, value] : reply.headers) {
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                hasLength = true;
            head += name + ": " + value + "\r\n";
        }
        if (!hasLength)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        head += "\r\n";
        if (!writeAll(fd, head))
            return;

        if (request.method == "HEAD")
            continue;
        qint64 bodyBytes = reply.body.size();
        // The head has already announced the full length. With a body of 10 bytes and a limit of
        // 4, the client is promised 10, gets 4 and sees the connection close. A negative limit, or
        // one not below the body's size, cuts nothing.
        const bool truncate = reply.dropAfterBodyBytes >= 0 && reply.dropAfterBodyBytes < bodyBytes;
        if (truncate)
            bodyBytes = reply.dropAfterBodyBytes;
        if (reply.trickleBytes > 0) {
            // A body of 10 bytes with slices of 4 goes out as 4, 4 and 2, with two pauses between
            // and none after the last.
            for (qint64 sent = 0; sent < bodyBytes;) {
                const qint64 slice = std::min<qint64>(reply.trickleBytes, bodyBytes - sent);
                if (!writeAll(fd, reply.body.constData() + sent, slice))
                    return;
                sent += slice;
                if (sent < bodyBytes && !pause(reply.trickleIntervalMs))
                    return;
            }
        } else if (!writeAll(fd, reply.body.constData(), bodyBytes)) {
            return;
        }
        if (truncate || !keepAlive)
            return;
    }
}

void HttpServerCore::Private::reapFinished()
{
    // Finished elements are spliced out under the lock and joined after it is released. The next
    // iterator is taken first, because after the splice the current one belongs to the other list.
    std::list<ConnectionThread> finished;
    {
        std::lock_guard lock(mutex);
        for (auto it = connections.begin(); it != connections.end();) {
            auto next = std::next(it);
            if (it->done)
                finished.splice(finished.end(), connections, it);
            it = next;
        }
    }
    for (ConnectionThread &connection : finished)
        connection.thread.join();
}

void HttpServerCore::Private::acceptLoop()
{
    for (;;) {
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // stop() shuts the listening socket down to make accept() fail; the flag tells that
            // failure from others.
            std::lock_guard lock(mutex);
            if (stopping)
                return;
            continue;
        }
        // Head and body go out in separate writes; without this the system may hold a small second
        // one back until the first is acknowledged.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        reapFinished();

        // Held until the thread is registered, so stop() either finds this socket and thread or
        // has already set the flag that is tested here.
        std::lock_guard lock(mutex);
        if (stopping) {
            ::close(fd);
            return;
        }
        liveFds.insert(fd);
        const int id = ++accepted;
        ConnectionThread &connection = connections.emplace_back();
        std::atomic<bool> *done = &connection.done;
        connection.thread = std::thread([this, fd, id, done] {
            serve(fd, id);
            {
                // Erasing and closing form one step under the mutex. Otherwise stop() could shut
                // down a descriptor number that the system had meanwhile given to something else.
                std::lock_guard lock(mutex);
                liveFds.erase(fd);
                ::close(fd);
            }
            *done = true;
        });
    }
}

HttpServerCore::HttpServerCore(Handler handler) : d(std::make_unique<Private>())
{
    d->handler = std::move(handler);
}

HttpServerCore::~HttpServerCore()
{
    stop();
}

// On a server that is already listening this returns true and ignores the port argument. Port 0
// lets the system choose a free one, which is read back from the socket below.
bool HttpServerCore::start(quint16 port)
{
    if (d->listenFd >= 0)
        return true;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    d->port = ntohs(address.sin_port);
    d->listenFd = fd;
    {
        std::lock_guard lock(d->mutex);
        // Cleared so that the server can be started again after stop(). The connection count is
        // not reset, so ids go on rising.
        d->stopping = false;
    }
    d->acceptThread = std::thread([this] { d->acceptLoop(); });
    return true;
}

// Must not be called from the handler, as it joins the thread the handler runs on. It also waits
// for a handler still at work.
void HttpServerCore::stop()
{
    if (d->listenFd < 0)
        return;
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
        // Wakes accept() and every blocked recv()/send().
        ::shutdown(d->listenFd, SHUT_RDWR);
        for (int fd : d->liveFds)
            ::shutdown(fd, SHUT_RDWR);
    }
    d->stopSignal.notify_all();
    // The accept thread goes first, so that no connection can be added once the list is taken.
    d->acceptThread.join();
    std::list<ConnectionThread> connections;
    {
        std::lock_guard lock(d->mutex);
        // The joins happen without the mutex, since each connection thread needs it to remove and
        // close its socket before ending.
        connections.swap(d->connections);
    }
    for (ConnectionThread &connection : connections)
        connection.thread.join();
    ::close(d->listenFd);
    d->listenFd = -1;
}

bool HttpServerCore::isListening() const
{
    return d->listenFd >= 0;
}

// Zero before the first successful start; after stop() it keeps the last port.
quint16 HttpServerCore::port() const
{
    return d->port;
}

QByteArray HttpServerCore::origin() const
{
    return "http://127.0.0.1:" + QByteArray::number(d->port);
}

// Counts connections, not requests: several requests on one kept-alive connection add one.
int HttpServerCore::connectionsAccepted() const
{
    return d->accepted;
}

} // namespace qv::test
