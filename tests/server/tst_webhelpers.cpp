/*
 * Tests web transfers into memory or a file, and the finding and messaging of windows through Unix
 * sockets, over real local connections. WebServer picks a reply by path, so a test chooses normal,
 * failing, stalled or slow behaviour by its URL. The window tests share one private runtime
 * folder, prepared by initTestCase, and compare the full list of windows found there, so an
 * endpoint must not outlive its test. Time-outs are process-wide settings, which the tests that
 * change them reset at the end.
 */
#include "platform/ConsoleWindow.h"
#include "server/WebHelpers.h"

#include "shell/TlsFileServer.h"
#include "support/HttpServerCore.h"

#include "server/soap/SoapTransport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <mutex>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv::test;

namespace {

constexpr quint32 consoleMessage = 2024;

// Answers by path; records the user agents it saw.
class WebServer
{
public:
    // The handler captures this, so the object has to stay at one address while the core can still
    // call it.
    WebServer() : m_core([this](const HttpServerRequest &request) { return answer(request); }) {}
    bool start() { return m_core.start(); }
    QString url(const QByteArray &path) const { return QString::fromLatin1(m_core.origin() + path); }
    QByteArray lastUserAgent() const
    {
        // Pairs with the lock in answer(), so that a test can read the agent while a request is
        // handled on another thread.
        std::lock_guard lock(m_mutex);
        return m_userAgent;
    }

    // The content depends on nothing but the loop, so the data tables can call this again to get
    // the expected body. Counting numbers differ along the whole length, which makes a lost,
    // repeated or swapped block visible.
    static QByteArray bigBody()
    {
        QByteArray body;
        // The size is tested before each append, so the body ends just past the limit of 614400
        // bytes: the last number added is 103644 and the total is 614405.
        for (int i = 0; body.size() < 600 * 1024; ++i)
            body += QByteArray::number(i) + ',';
        return body;
    }

private:
    HttpServerReply answer(const HttpServerRequest &request)
    {
        {
            // The lock covers just the assignment and is released before a reply is built.
            std::lock_guard lock(m_mutex);
            m_userAgent = request.header("User-Agent");
        }
        const QByteArray &path = request.path;
        if (path == "/page")
            return HttpServerReply::text(200, "hello page");
        if (path == "/empty")
            return HttpServerReply::text(200, {});
        if (path == "/big")
            return HttpServerReply::text(200, bigBody(), "application/octet-stream");
        if (path == "/missing")
            return HttpServerReply::text(404, "<html>not found</html>", "text/html");
        if (path == "/error")
            return HttpServerReply::text(500, "server error");
        if (path == "/redirect") {
            HttpServerReply reply = HttpServerReply::text(302, {});
            reply.headers.append(qMakePair(QByteArray("Location"), QByteArray("/page")));
            return reply;
        }
        // A client that followed this would return the content of a local file as if the server
        // had sent it.
        if (path == "/redirect-file") {
            HttpServerReply reply = HttpServerReply::text(302, {});
            reply.headers.append(qMakePair(QByteArray("Location"), QByteArray("file:///etc/hostname")));
            return reply;
        }
        if (path == "/cut") {
            // Of the 4000 bytes, 2500 never arrive. The status is still 200, so the client can't
            // tell the failure from the status alone.
            HttpServerReply reply = HttpServerReply::text(200, QByteArray(4000, 'x'));
            reply.dropAfterBodyBytes = 1500;
            return reply;
        }
        if (path == "/hang") {
            // Accepts the request and keeps the answer back far longer than any test waits.
            HttpServerReply reply = HttpServerReply::text(200, "too late");
            reply.delayMs = 60000;
            return reply;
        }
        if (path == "/trickle") {
            // Slower as a whole than the stall time-out of the tests, but never silent that long.
            HttpServerReply reply = HttpServerReply::text(200, QByteArray(1200, 't'));
            // 1200 bytes in pieces of 200 make six pieces. The five gaps of 150 ms add up to 750
            // ms, while no single silence is much longer than 150 ms.
            reply.trickleBytes = 200;
            reply.trickleIntervalMs = 150;
            return reply;
        }
        if (path == "/slow") {
            HttpServerReply reply = HttpServerReply::text(200, QByteArray(2000, 's'));
            // Four pieces with 60 ms between them keep a transfer open for roughly 180 ms, long
            // enough for a 10 ms timer to fire several times.
            reply.trickleBytes = 500;
            reply.trickleIntervalMs = 60;
            return reply;
        }
        return HttpServerReply::text(404, "no such path");
    }

    HttpServerCore m_core;
    mutable std::mutex m_mutex;
    QByteArray m_userAgent;
};

// Finds the socket file of a window by the handle in its name. The dash after the handle keeps 12
// from matching a file of handle 123. The result is empty unless exactly one file matches, so
// callers check it before use.
QString socketPathOf(WindowHandle handle)
{
    const QDir folder(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    // Sockets are listed under QDir::System; a filter for plain files would leave them out.
    const QStringList names = folder.entryList({QStringLiteral("qvwnd-%1-*").arg(handle)}, QDir::System);
    return names.size() == 1 ? folder.filePath(names.first()) : QString();
}

} // namespace

class TestWebHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void httpGet_data();
    void httpGet();
    void httpGetFailures_data();
    void httpGetFailures();
    void httpGetUnreachable();

    void download_data();
    void download();
    void downloadFailures_data();
    void downloadFailures();
    void downloadKeepsEventsRunning();
    void downloadIntoMissingFolder();

    void transfersKeepEventsRunning();
    void stalledServerTimesOut();
    void tricklingBodyIsNotCutOff();
    void httpsStaysHttps();

    void findWindowsByClass();
    void findWindowsSkipsDeadAndForeignSockets();
    void postMessage();
    void messagesFromAnotherUserAreRefused();

private:
    // Holds the window sockets, apart from m_files, so downloads and sockets can't disturb each
    // other's folder listings. Both folders are removed with the test object.
    QTemporaryDir m_runtime;
    QTemporaryDir m_files;
    WebServer m_server;
};

void TestWebHelpers::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_files.isValid());
    // Owner-only access, mode 0700, is what a runtime folder is expected to have.
    // messagesFromAnotherUserAreRefused loosens it for a moment and puts it back.
    QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Has to be set before the first endpoint is created, so that the sockets land here and not in
    // the runtime folder of the real session. socketPathOf reads the same variable.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    // The test server is local; a proxy configured for the machine must not stand in between.
    qputenv("no_proxy", "127.0.0.1,localhost");
    QVERIFY(m_server.start());
}

void TestWebHelpers::httpGet_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("page") << QByteArray("/page") << QByteArray("hello page");
    QTest::newRow("empty body") << QByteArray("/empty") << QByteArray();
    QTest::newRow("redirect followed") << QByteArray("/redirect") << QByteArray("hello page");
    QTest::newRow("large body") << QByteArray("/big") << WebServer::bigBody();
}

void TestWebHelpers::httpGet()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    // Starts out null: on success the call itself has to supply the buffer.
    std::unique_ptr<QBuffer> stream;
    QVERIFY(HttpGet(m_server.url(path), stream));
    QVERIFY(stream);
    QVERIFY(stream->isOpen());
    // The buffer is handed over rewound, so a caller can read at once without seeking.
    QCOMPARE(stream->pos(), 0);
    QCOMPARE(stream->readAll(), body);
    // In the redirect row this is the agent of the second request, the one for /page, so the name
    // has to survive the redirect.
    QCOMPARE(m_server.lastUserAgent(), QByteArray("QVClient"));
}

void TestWebHelpers::httpGetFailures_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("404") << QByteArray("/missing");
    QTest::newRow("500") << QByteArray("/error");
    QTest::newRow("body cut short") << QByteArray("/cut");
    QTest::newRow("redirect to a file") << QByteArray("/redirect-file");
}

void TestWebHelpers::httpGetFailures()
{
    QFETCH(QByteArray, path);
    // Starts with a buffer in place, because a failed call has to clear what the caller passed in
    // and not just leave a null pointer null.
    auto stream = std::make_unique<QBuffer>();
    QVERIFY(!HttpGet(m_server.url(path), stream));
    QVERIFY(!stream);
}

void TestWebHelpers::httpGetUnreachable()
{
    // Starting and stopping a server yields a port that was free a moment ago and now has nobody
    // listening, without a fixed port number in the test.
    HttpServerCore closed([](const HttpServerRequest &) { return HttpServerReply::text(200, "x"); });
    QVERIFY(closed.start());
    const QString url = QString::fromLatin1(closed.origin() + "/page");
    closed.stop();
    std::unique_ptr<QBuffer> stream;
    QVERIFY(!HttpGet(url, stream));
    QVERIFY(!stream);
    // These two fail on the URL itself: one has no usable scheme, the other names a local file
    // directly instead of through a redirect.
    QVERIFY(!HttpGet(QStringLiteral("not a url at all"), stream));
    QVERIFY(!HttpGet(QStringLiteral("file:///etc/hostname"), stream));
}

void TestWebHelpers::download_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("page") << QByteArray("/page") << QByteArray("hello page");
    QTest::newRow("empty") << QByteArray("/empty") << QByteArray();
    QTest::newRow("large") << QByteArray("/big") << WebServer::bigBody();
}

void TestWebHelpers::download()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    // Each data row gets a fresh folder, so the listing at the end shows only what this one
    // download left.
    QTemporaryDir folder(m_files.filePath(QStringLiteral("dl-XXXXXX")));
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    {
        // The old content is longer than the 10 bytes of the page row, so writing over it without
        // truncating would leave its tail behind. The braces close the file before the download
        // replaces it.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older, longer file that must not show through");
    }
    QVERIFY(DownloadFileInet(m_server.url(path), target));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), body);
    // Hidden entries are included so that a temporary file with a leading dot would be noticed
    // too.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"file.bin"});
}

void TestWebHelpers::downloadFailures_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("404 with an error page") << QByteArray("/missing");
    QTest::newRow("500") << QByteArray("/error");
    QTest::newRow("body cut short") << QByteArray("/cut");
    QTest::newRow("redirect to a file") << QByteArray("/redirect-file");
}

void TestWebHelpers::downloadFailures()
{
    QFETCH(QByteArray, path);
    QTemporaryDir folder(m_files.filePath(QStringLiteral("dl-XXXXXX")));
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old file does not survive a failed download either: the folder has to be empty
        // afterwards, so a caller can't mistake stale content for a new file.
        old.write("old");
    }
    QVERIFY(!DownloadFileInet(m_server.url(path), target));
    // Neither the error page, nor a part of the body, nor a temporary file stays behind.
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestWebHelpers::downloadKeepsEventsRunning()
{
    // The test starts no event loop of its own, so the timer can fire only if the download call
    // processes events while it waits.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(10);
    const QString target = m_files.filePath(QStringLiteral("slow.bin"));
    QVERIFY(DownloadFileInet(m_server.url("/slow"), target));
    QCOMPARE(QFileInfo(target).size(), 2000);
    // The bound is far below the 18 or so ticks that 180 ms would allow, which leaves room for a
    // loaded machine.
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
}

void TestWebHelpers::downloadIntoMissingFolder()
{
    // The download fails rather than creating the missing parent folders.
    QVERIFY(!DownloadFileInet(m_server.url("/page"), m_files.filePath(QStringLiteral("no/such/folder/x"))));
}

void TestWebHelpers::transfersKeepEventsRunning()
{
    // A transfer on the GUI thread runs on a worker: timers and painting go on meanwhile.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(10);
    std::unique_ptr<QBuffer> stream;
    QVERIFY(HttpGet(m_server.url("/slow"), stream));
    QCOMPARE(stream->size(), 2000);
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
}

void TestWebHelpers::stalledServerTimesOut()
{
    // By default the transfers take the stall time-outs of the SOAP calls.
    const qv::soap::TransportSettings soap;
    QCOMPARE(webTimeouts().connectTimeoutMs, soap.connectTimeoutMs);
    QCOMPARE(webTimeouts().receiveTimeoutMs, soap.receiveTimeoutMs);

    // The last value, 300 ms, is the limit that /hang runs into. The other two stay at 5000 ms, so
    // returning in less than that shows that the short limit ended the wait.
    setWebTimeouts({5000, 5000, 300});
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(10);
    QElapsedTimer clock;
    clock.start();
    // Not null at first, so the check after the call shows that a time-out clears the buffer like
    // other failures.
    auto stream = std::make_unique<QBuffer>();
    QVERIFY(!HttpGet(m_server.url("/hang"), stream));
    QVERIFY(!stream);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // 300 ms of waiting has room for about 30 ticks of 10 ms; ten are enough to show that events
    // were processed during the stall.
    QVERIFY(ticks >= 10);

    QTemporaryDir folder(m_files.filePath(QStringLiteral("dl-XXXXXX")));
    // Restarted so that the download is measured alone, without the time the first transfer took.
    clock.restart();
    QVERIFY(!DownloadFileInet(m_server.url("/hang"), folder.filePath(QStringLiteral("file.bin"))));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    resetWebTimeouts();
}

void TestWebHelpers::tricklingBodyIsNotCutOff()
{
    // The limit of 400 ms lies between the 150 ms gaps of /trickle and its total of about 750 ms.
    // Both transfers pass only if the limit counts silence and starts again with each piece.
    setWebTimeouts({5000, 5000, 400});
    std::unique_ptr<QBuffer> stream;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(HttpGet(m_server.url("/trickle"), stream));
    // Shows that the transfer really outlasted the limit; without this a fast reply would prove
    // nothing.
    QVERIFY(clock.elapsed() > 400);
    QCOMPARE(stream->data(), QByteArray(1200, 't'));
    const QString target = m_files.filePath(QStringLiteral("trickle.bin"));
    QVERIFY(DownloadFileInet(m_server.url("/trickle"), target));
    QCOMPARE(QFileInfo(target).size(), 1200);
    resetWebTimeouts();
}

void TestWebHelpers::httpsStaysHttps()
{
    // The test authority is in the shell tests' data.
    const QString ownData = QString::fromLocal8Bit(qgetenv("QV_TEST_DATA"));
    qputenv("QV_TEST_DATA",
            QFile::encodeName(QDir::cleanPath(ownData + QStringLiteral("/../../shell/data"))));
    TlsFileServer tls;
    QVERIFY(tls.isListening());
    // Without this the transfers would have no reason to accept the certificate of the test
    // server.
    setWebHelpersExtraCa(TlsFileServer::authorityFile());
    tls.serve("/file", {200, "over https", -1, {}});
    // This target is https as well, so the redirect is followed; the one of /downgrade leads to
    // the plain http server.
    tls.serve("/moved", {302, {}, -1, tls.url(QStringLiteral("/file")).toLatin1()});
    tls.serve("/downgrade", {302, {}, -1, m_server.url("/page").toLatin1()});

    std::unique_ptr<QBuffer> stream;
    QVERIFY(HttpGet(tls.url(QStringLiteral("/moved")), stream));
    QCOMPARE(stream->data(), QByteArray("over https"));
    QTemporaryDir folder(m_files.filePath(QStringLiteral("dl-XXXXXX")));
    const QString target = folder.filePath(QStringLiteral("file.bin"));
    QVERIFY(DownloadFileInet(tls.url(QStringLiteral("/moved")), target));
    // 10 is the length of "over https", so the file holds the final body and not that of the
    // redirect.
    QCOMPARE(QFileInfo(target).size(), 10);

    // A redirect from https to plain http is not followed.
    QVERIFY(!HttpGet(tls.url(QStringLiteral("/downgrade")), stream));
    QVERIFY(!stream);
    // The target still holds the file from the successful download above, so the next check also
    // shows that a refused redirect removes it.
    QVERIFY(!DownloadFileInet(tls.url(QStringLiteral("/downgrade")), target));
    QVERIFY(!QFileInfo::exists(target));
    setWebHelpersExtraCa(QString());
}

void TestWebHelpers::findWindowsByClass()
{
    ConsoleWindowEndpoint first(QStringLiteral("TfrmMain"));
    auto second = std::make_unique<ConsoleWindowEndpoint>(QStringLiteral("TfrmMain"));
    // Shares the whole name of the other class as a prefix, so a search that matched only the
    // beginning would wrongly return it.
    ConsoleWindowEndpoint other(QStringLiteral("TfrmMainX"));
    QVERIFY(first.handle() != 0);
    QVERIFY(second->handle() != 0);
    QVERIFY(other.handle() != 0);
    QVERIFY(first.handle() != second->handle());

    // The arguments are windows to leave out, in either position, and 0 leaves out none. The class
    // searched for is fixed inside the function.
    QCOMPARE(FindWindowsByClass(first.handle(), 0), QList<WindowHandle>{second->handle()});
    QCOMPARE(FindWindowsByClass(0, second->handle()), QList<WindowHandle>{first.handle()});
    QCOMPARE(FindWindowsByClass(second->handle(), first.handle()), QList<WindowHandle>());
    QList<WindowHandle> both = FindWindowsByClass(0, 0);
    // Both lists are sorted so that the comparison does not depend on the order in which windows
    // are found.
    std::sort(both.begin(), both.end());
    QList<WindowHandle> expected{first.handle(), second->handle()};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(both, expected);
    QCOMPARE(ConsoleWindowEndpoint::findWindows(QStringLiteral("TfrmMainX")),
             QList<WindowHandle>{other.handle()});

    // Destroying an endpoint has to take its window out of later searches.
    second.reset();
    QCOMPARE(FindWindowsByClass(first.handle(), 0), QList<WindowHandle>());

    // A class name that could reach outside the folder opens nothing.
    ConsoleWindowEndpoint bad(QStringLiteral("../TfrmMain"));
    QCOMPARE(bad.handle(), WindowHandle(0));
}

void TestWebHelpers::findWindowsSkipsDeadAndForeignSockets()
{
    const QDir runtime(m_runtime.path());
    // A socket left behind by a console that died: bound, never listening.
    const QString dead = runtime.filePath(QStringLiteral("qvwnd-%1-TfrmMain").arg(quint64(999) << 20 | 1));
    // bind() creates the socket file and closing the descriptor leaves it there. As listen() is
    // never called, a connection to it is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(dead).constData(), sizeof address.sun_path);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    // A plain file dressed up as a window.
    QFile fake(runtime.filePath(QStringLiteral("qvwnd-%1-TfrmMain").arg(quint64(998) << 20 | 1)));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.close();

    ConsoleWindowEndpoint live(QStringLiteral("TfrmMain"));
    QCOMPARE(FindWindowsByClass(0, 0), QList<WindowHandle>{live.handle()});
    // No endpoint owns these two files, so the test removes them itself before it can be skipped
    // below.
    QFile::remove(dead);
    fake.remove();

    if (::geteuid() != 0)
        QSKIP("handing a socket to another user needs root");
    const QString path = socketPathOf(live.handle());
    QVERIFY(!path.isEmpty());
    // Only root may give a file away. The test runs as user 0 here, so the socket now belongs to
    // someone else although its endpoint is still listening.
    QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
    // Ownership is checked on both ways in: the window is no longer found, and posting to its
    // known handle fails too.
    QCOMPARE(FindWindowsByClass(0, 0), QList<WindowHandle>());
    QVERIFY(!ConsoleWindowEndpoint::postMessage(live.handle(), consoleMessage, 0, 0));
}

void TestWebHelpers::postMessage()
{
    ConsoleWindowEndpoint sender(QStringLiteral("TfrmMain"));
    ConsoleWindowEndpoint receiver(QStringLiteral("TfrmMain"));
    QSignalSpy received(&receiver, &ConsoleWindowEndpoint::messageReceived);
    QSignalSpy notForSender(&sender, &ConsoleWindowEndpoint::messageReceived);

    // The sender is left out of the search, so the loop reaches just the receiver and sends one
    // message.
    for (WindowHandle window : FindWindowsByClass(sender.handle(), 0))
        QVERIFY(ConsoleWindowEndpoint::postMessage(window, consoleMessage, 1, qint64(sender.handle())));
    // A negative value and one beyond 32 bits, 1099511627776, show that both parameters keep their
    // sign and full width on the way.
    QVERIFY(ConsoleWindowEndpoint::postMessage(receiver.handle(), 1024, -5, Q_INT64_C(1) << 40));
    // Messages arrive through the receiver's event loop, which this macro runs while it waits. An
    // immediate comparison could come too early.
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received.at(0), (QVariantList{consoleMessage, qint64(1), qint64(sender.handle())}));
    QCOMPARE(received.at(1), (QVariantList{quint32(1024), qint64(-5), Q_INT64_C(1) << 40}));
    QCOMPARE(notForSender.size(), 0);

    QVERIFY(!ConsoleWindowEndpoint::postMessage(0, consoleMessage, 0, 0));
    // 12345 << 20 is 12944670720, a well-formed handle that no endpoint in the folder has. Posting
    // to it reports failure instead of waiting.
    QVERIFY(!ConsoleWindowEndpoint::postMessage(WindowHandle(12345) << 20, consoleMessage, 0, 0));
}

void TestWebHelpers::messagesFromAnotherUserAreRefused()
{
    if (::geteuid() != 0)
        QSKIP("a peer of another user needs root");
    ConsoleWindowEndpoint receiver(QStringLiteral("TfrmMain"));
    QSignalSpy received(&receiver, &ConsoleWindowEndpoint::messageReceived);
    // Looked up and encoded before the fork, so the child has only to copy finished bytes.
    const QByteArray path = QFile::encodeName(socketPathOf(receiver.handle()));
    QVERIFY(!path.isEmpty());

    // Open the way for the other user for a moment, so that only the endpoint's own check stands.
    const QByteArray folder = QFile::encodeName(m_runtime.path());
    // The other user needs the execute bit to pass through the folder, and write permission on the
    // socket file to connect. Without both, the child would fail before reaching the check under
    // test.
    QCOMPARE(::chmod(folder.constData(), 0711), 0);
    QCOMPARE(::chmod(path.constData(), 0777), 0);

    // A well-formed frame: magic, message, wParam, lParam, big-endian.
    QByteArray frame;
    // QDataStream writes big-endian by default, so the frame is 4 + 4 + 8 + 8 = 24 bytes.
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << quint32(0x51565755) << consoleMessage << qint64(1) << qint64(2);

    const pid_t child = ::fork();
    if (child == 0) {
        // Starts as failure and becomes 0 only after the whole frame is written, so a failed
        // change of user or connection can't pass for a refusal by the endpoint.
        int status = 1;
        ::alarm(5); // a child left waiting must not outlive the test
        // The group has to change first: once the process has given up root, it may no longer
        // change its group.
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            ::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                ::write(fd, frame.constData(), size_t(frame.size())) == frame.size()) {
                status = 0;
                // The read only keeps the connection open until the other side closes it; its
                // result does not affect the exit status.
                char byte;
                (void)::read(fd, &byte, 1); // until the endpoint hangs up
            }
        }
        ::_exit(status);
    }
    QVERIFY(child > 0);
    // The endpoint answers the connection by closing it, which lets the child end.
    int status = -1;
    // Remembers the child once it has been collected. The macro evaluates its condition
    // repeatedly, and a second waitpid for the same child would return -1. WNOHANG keeps the call
    // from blocking, so the event loop can run and the endpoint can deal with the connection.
    pid_t ended = 0;
    QTRY_VERIFY((ended = ended ? ended : ::waitpid(child, &status, WNOHANG)) == child);
    QCOMPARE(::chmod(folder.constData(), 0700), 0);
    QCOMPARE(::chmod(path.constData(), 0700), 0);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0); // the frame did arrive at the socket
    // Gives a message that was wrongly accepted time to show up before the count is checked.
    QTest::qWait(100);
    QCOMPARE(received.size(), 0);

    // The endpoint still serves its own user.
    QVERIFY(ConsoleWindowEndpoint::postMessage(receiver.handle(), consoleMessage, 3, 4));
    QTRY_COMPARE(received.size(), 1);
}

QTEST_GUILESS_MAIN(TestWebHelpers)
#include "tst_webhelpers.moc"
