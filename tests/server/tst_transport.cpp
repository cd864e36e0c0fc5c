/*
 * Drives the curl-based SOAP transport over real sockets against a server object living in the
 * test process. A typical test scripts the server's answers with on(), sends a request, then
 * checks both what came back and what the server recorded. The earlier tests call the transport
 * directly with envelopes built by requestFor() and call(); the later ones mostly go through
 * service proxies, which adds encoding, decoding and the mapping of failures to exception types.
 * The script has to be in place before the request goes out, since the server answers from it.
 * Timing tests compare elapsed time with scripted delays, so delays, time-outs and limits must be
 * changed together.
 */
#include "server/QVWebServicesMessages.h"
#include "server/soap/CurlTransport.h"
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapErrors.h"
#include "support/TestSoapServer.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <future>
#include <thread>

using namespace qv::soap;
using namespace qv::test;
using namespace QVWebServices;

namespace {

// Wraps the operation element in a SOAP 1.1 envelope by plain concatenation. The children go in as
// they are, so callers must pass well-formed XML that is already escaped; left empty, they give an
// operation element without content.
QByteArray requestFor(const QString &operation, const QByteArray &children = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
           "<" +
           operation.toUtf8() + " xmlns=\"QVWebServices\">" + children + "</" + operation.toUtf8() +
           "></soap:Body></soap:Envelope>";
}

// Builds the request for an operation of the list manager service. The action is stored without
// quotes, for instance QVWebServices/GetLists; headersOnTheWire() checks that the transport adds
// the quotes on the wire.
HttpRequest call(const TestSoapServer &server, const QString &operation, const QByteArray &children = {})
{
    HttpRequest request;
    request.url = server.serviceUrl(QStringLiteral("listmanager.asmx"));
    request.soapAction = "QVWebServices/" + operation.toUtf8();
    request.body = requestFor(operation, children);
    return request;
}

// A port on which nothing listens: taken from the system, then released.
quint16 closedPort()
{
    // The handler is there to satisfy the constructor, as no request is sent to the probe.
    HttpServerCore probe([](const HttpServerRequest &) { return HttpServerReply(); });
    probe.start();
    // Read while the probe is still running, so the result does not depend on what a stopped
    // server reports.
    const quint16 port = probe.port();
    probe.stop();
    return port;
}

} // namespace

// Qt Test runs the private slots as tests, initTestCase() ahead of the others, and calls a slot
// ending in _data to fill the table for the test of the same name. The tests build their servers
// and transports as locals, so connections and scripts do not leak from one to the next.
class TestTransport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void headersOnTheWire_data();
    void headersOnTheWire();
    void statusAndBodyReturned_data();
    void statusAndBodyReturned();
    void connectionFailuresRaiseNetworkError_data();
    void connectionFailuresRaiseNetworkError();
    void stalledResponseTimesOut();
    void slowButMovingBodyIsNotCutOff();
    void keepAliveAcrossCallsAndThreads();
    void droppedKeptAliveConnectionIsNoResend_data();
    void droppedKeptAliveConnectionIsNoResend();
    void concurrentCallsThroughOneTransport();
    void guiThreadKeepsTimersFiring();
    void largeBodiesIntact();
    void defaultTransportIsSharedAndReplaceable();
    void untrustedCertificateRefused();
    void proxyCallEndToEnd();
    void proxyCallFailures_data();
    void proxyCallFailures();
    void answerReadWhileItArrives();
    void slowReaderIsNoStall();
    void connectionDroppedAfterAWholeDocument();
    void readerFailureKeepsTheConnection();
    void longAnswerEndings_data();
    void longAnswerEndings();
    void largeResultsThroughAProxy();
};

// The expected content type includes the quotes around the charset value, because the header is
// compared byte for byte.
void TestTransport::headersOnTheWire_data()
{
    QTest::addColumn<bool>("utf8InHeader");
    QTest::addColumn<QByteArray>("contentType");
    QTest::newRow("utf-8 named") << true << QByteArray("text/xml; charset=\"utf-8\"");
    QTest::newRow("plain") << false << QByteArray("text/xml");
}

void TestTransport::headersOnTheWire()
{
    QFETCH(bool, utf8InHeader);
    QFETCH(QByteArray, contentType);

    TestSoapServer server;
    server.on(QStringLiteral("GetLists")).respond("<GetListsResult/>");
    TransportSettings settings;
    settings.useUtf8InHeader = utf8InHeader;
    const HttpRequest request = call(server, QStringLiteral("GetLists"), "<token>abc</token>");

    // The temporary transport lasts until the end of this statement, so the call starts without a
    // kept connection from elsewhere.
    const HttpResponse response = CurlTransport().post(request, settings);

    QCOMPARE(response.status, 200);
    const RecordedRequest seen = server.lastRequest();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.path, QByteArray("/qvws/listmanager.asmx"));
    QCOMPARE(seen.contentType, contentType);
    // The request holds the action bare; the surrounding quotes seen here come from the transport.
    QCOMPARE(seen.soapAction, QByteArray("\"QVWebServices/GetLists\""));
    QCOMPARE(seen.userAgent, QByteArray("QVClient"));
    // libcurl can add an Expect: 100-continue header to larger posts by itself, which costs a
    // round trip or a wait. A missing header and an empty one compare equal here.
    QCOMPARE(seen.header("Expect"), QByteArray());
    QCOMPARE(seen.body, request.body);
    // Operation and parameter are what the server parsed out of the body, so these two checks show
    // that the envelope is readable as well as unchanged.
    QCOMPARE(seen.operation, QStringLiteral("GetLists"));
    QCOMPARE(seen.parameter(QStringLiteral("token")).text, QStringLiteral("abc"));
}

// The 503 row uses a phrase other than the standard "Service Unavailable", so it passes only if
// the text is taken from the status line and not looked up by number.
void TestTransport::statusAndBodyReturned_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<bool>("isFault");
    QTest::newRow("ok") << 200 << QByteArray("OK") << false;
    QTest::newRow("fault") << 500 << QByteArray("Internal Server Error") << true;
    QTest::newRow("not found") << 404 << QByteArray("Not Found") << false;
    QTest::newRow("own reason phrase") << 503 << QByteArray("Server Too Busy") << false;
}

// At this level an HTTP error is an ordinary result: post() returns 404, 500 and 503 with their
// bodies and does not throw. Turning them into exceptions is checked on the proxy, in
// proxyCallFailures().
void TestTransport::statusAndBodyReturned()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(bool, isFault);

    TestSoapServer server;
    SoapScript &script = server.on(QStringLiteral("GetLists"));
    if (status == 200)
        script.respond("<GetListsResult>x</GetListsResult>");
    else if (isFault)
        script.fault(QStringLiteral("Token & session invalid"), 17);
    else
        script.httpError(status, reason, "<html>gone</html>");

    const HttpResponse response = CurlTransport().post(call(server, QStringLiteral("GetLists")), {});

    QCOMPARE(response.status, status);
    QCOMPARE(response.statusText, reason);
    if (status == 200)
        QVERIFY(response.body.contains("<GetListsResult>x</GetListsResult>"));
    else if (isFault)
        QVERIFY(response.body.contains("<faultstring>Token &amp; session invalid</faultstring>") &&
                response.body.contains("<detail type=\"17\"/>"));
    else
        QCOMPARE(response.body, QByteArray("<html>gone</html>"));
    // Header names are matched without regard to case, and one header with the right value is
    // enough. For the 404 row the body has 17 bytes, so a Content-Length of 17 must be among the
    // headers.
    bool sawLength = false;
    for (const auto &[name, value] : response.headers)
        sawLength |= name.compare("Content-Length", Qt::CaseInsensitive) == 0 &&
                     value.toLongLong() == response.body.size();
    QVERIFY(sawLength);
}

// Four different causes that must end in the same exception type, none of them reported as a
// time-out.
void TestTransport::connectionFailuresRaiseNetworkError_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("refused") << QStringLiteral("refused");
    QTest::newRow("dropped before answering") << QStringLiteral("drop");
    QTest::newRow("body cut short") << QStringLiteral("truncate");
    QTest::newRow("not http") << QStringLiteral("scheme");
}

// The refused row uses a port that was just released; the truncate row stops after 100 bytes of a
// body longer than 5000. The last row asks for a local file, a scheme libcurl can serve itself, so
// the transport has to refuse anything of that kind.
void TestTransport::connectionFailuresRaiseNetworkError()
{
    QFETCH(QString, how);

    TestSoapServer server;
    HttpRequest request = call(server, QStringLiteral("GetLists"));
    if (how == QLatin1String("refused"))
        request.url = QStringLiteral("http://127.0.0.1:%1/qvws/listmanager.asmx").arg(closedPort());
    else if (how == QLatin1String("drop"))
        server.on(QStringLiteral("GetLists")).respond("<GetListsResult/>").dropConnection();
    else if (how == QLatin1String("truncate"))
        server.on(QStringLiteral("GetLists")).respond(QByteArray(5000, 'x')).truncateBody(100);
    else
        request.url = QStringLiteral("file:///etc/passwd");

    try {
        CurlTransport().post(request, {});
        QFAIL("no exception");
    } catch (const ENetworkError &e) {
        // Callers can tell a time-out from other network errors by this flag, so it must stay
        // false for failures that were noticed at once.
        QVERIFY(!e.timedOut());
        QVERIFY2(!e.message().isEmpty(), qPrintable(how));
    }
}

// The server holds its answer for 5000 ms while the receive time-out is 300 ms, so the call has to
// give up long before the answer exists.
void TestTransport::stalledResponseTimesOut()
{
    TestSoapServer server;
    server.on(QStringLiteral("GetLists")).respond("<GetListsResult/>").delay(5000);
    TransportSettings settings;
    settings.receiveTimeoutMs = 300;

    QElapsedTimer clock;
    clock.start();
    try {
        CurlTransport().postBlocking(call(server, QStringLiteral("GetLists")), settings);
        QFAIL("no exception");
    } catch (const ENetworkError &e) {
        QVERIFY(e.timedOut());
        QVERIFY(e.message().contains(QLatin1String("timed out")));
    }
    // The limit lies between the 300 ms time-out and the 5000 ms delay: wide enough for a busy
    // machine, yet low enough to prove that the call did not wait for the answer.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

void TestTransport::slowButMovingBodyIsNotCutOff()
{
    // The whole answer takes longer than the receive time-out, but bytes keep
    // arriving, as over a slow line.
    TestSoapServer server;
    const QByteArray children = "<GetListsResult>" + QByteArray(1200, 'a') + "</GetListsResult>";
    // Sends 100 bytes every 100 ms. The children alone are 1233 bytes, so at least 13 slices and
    // about 1200 ms are needed, well over the 700 ms time-out, while each gap of 100 ms stays far
    // below it. A limit on the total time would fail here; a limit on silence does not.
    server.on(QStringLiteral("GetLists")).respond(children).trickle(100, 100);
    TransportSettings settings;
    settings.receiveTimeoutMs = 700;

    const HttpResponse response =
        CurlTransport().postBlocking(call(server, QStringLiteral("GetLists")), settings);

    QCOMPARE(response.status, 200);
    QVERIFY(response.body.contains(children));
}

// The kept connection belongs to the transport and not to the thread that opened it, so a call
// from another thread must pick it up too.
void TestTransport::keepAliveAcrossCallsAndThreads()
{
    TestSoapServer server;
    server.on(QStringLiteral("GetLists")).respond("<GetListsResult/>");
    CurlTransport transport;
    const HttpRequest request = call(server, QStringLiteral("GetLists"));

    transport.postBlocking(request, {});
    transport.postBlocking(request, {});
    // Joined at once, so the three calls run one after another. Overlapping calls would need a
    // second connection and break the count below.
    std::thread([&] { transport.postBlocking(request, {}); }).join();

    const QList<RecordedRequest> seen = server.requests();
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen.at(1).connectionId, seen.at(0).connectionId);
    QCOMPARE(seen.at(2).connectionId, seen.at(0).connectionId);
    QCOMPARE(server.core().connectionsAccepted(), 1);
}

// The rows cover both ways of receiving an answer, and a reading operation next to the writing
// ones, since the rule makes no exception for calls that would be harmless to repeat.
void TestTransport::droppedKeptAliveConnectionIsNoResend_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("streaming");
    QTest::newRow("a write, whole answer") << QStringLiteral("UploadData") << false;
    QTest::newRow("a write, streamed answer") << QStringLiteral("InsertListData") << true;
    QTest::newRow("an operation that only reads, too") << QStringLiteral("GetLists") << false;
}

// The server takes the request on the connection kept from the call before, then closes it without a
// word. It may well have acted on the request, so the call fails and the request is not sent again, on
// this connection or another.
void TestTransport::droppedKeptAliveConnectionIsNoResend()
{
    QFETCH(QString, operation);
    QFETCH(bool, streaming);
    TestSoapServer server;
    // The first answer must succeed, because it leaves behind the kept connection on which the
    // second request is then dropped.
    server.on(operation).respond("").then().dropConnection();
    CurlTransport transport;
    const HttpRequest request = call(server, operation);
    // Makes the same call through either path and returns the status. In the streaming case the
    // status starts at 0, so a reader that was not called fails the comparison with 200.
    auto post = [&] {
        if (!streaming)
            return transport.postBlocking(request, {}).status;
        int status = 0;
        transport.postStreamingBlocking(request, {}, [&](const HttpResponse &head, QIODevice &body) {
            status = head.status;
            body.readAll();
        });
        return status;
    };

    QCOMPARE(post(), 200);
    QVERIFY_THROWS_EXCEPTION(ENetworkError, post());

    const QList<RecordedRequest> seen = server.requests();
    // libcurl by itself repeats a request when a reused connection closes before any byte of the
    // answer. Such a repeat would show up here as a third request.
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(1).connectionId, seen.at(0).connectionId);

    // The next call goes out on a new connection, once.
    server.on(operation).respond("");
    QCOMPARE(post(), 200);
    QCOMPARE(server.requests().size(), 3);
}

// A call that is waiting for its answer must not hold up another call on the same transport. The
// slow answer takes 1000 ms, and the fast one has to be back within 800 ms.
void TestTransport::concurrentCallsThroughOneTransport()
{
    TestSoapServer server;
    server.on(QStringLiteral("GetReport")).respond("<GetReportResult>slow</GetReportResult>").delay(1000);
    server.on(QStringLiteral("GetLists")).respond("<GetListsResult>fast</GetListsResult>");
    CurlTransport transport;

    // The future from std::async waits for its thread when destroyed. It is declared after the
    // server and the transport, so it goes first, and both outlive the running call even when a
    // check below returns early.
    std::future<HttpResponse> slow = std::async(
        std::launch::async, [&] { return transport.post(call(server, QStringLiteral("GetReport")), {}); });
    // Without this wait the fast call could reach the server first, and the test would prove
    // nothing about overlap.
    QVERIFY(server.waitForRequests(1, 5000, QStringLiteral("GetReport")));

    QElapsedTimer clock;
    clock.start();
    // This one from the GUI thread, through the worker hand-off.
    const HttpResponse fast = transport.post(call(server, QStringLiteral("GetLists")), {});
    QVERIFY(fast.body.contains("fast"));
    QVERIFY2(clock.elapsed() < 800, qPrintable(QString::number(clock.elapsed())));
    // A zero wait only asks for the state: the slow call must still be pending, which shows that
    // the two really overlapped.
    QCOMPARE(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // get() also rethrows an exception from the other thread, so a failed slow call does not pass
    // unnoticed.
    QVERIFY(slow.get().body.contains("slow"));
}

// The answer is delayed by 600 ms and the timer fires every 20 ms, so about 30 ticks are possible.
// Asking for 10 leaves room for a loaded machine, while a call that blocked the event loop would
// give hardly any.
void TestTransport::guiThreadKeepsTimersFiring()
{
    TestSoapServer server;
    server.on(QStringLiteral("GetLists")).respond("<GetListsResult/>").delay(600);
    int ticks = 0;
    QTimer timer;
    timer.setInterval(20);
    connect(&timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
    timer.start();

    // post() on the GUI thread waits in an event loop; a failure travels back here too.
    const HttpResponse response = CurlTransport().post(call(server, QStringLiteral("GetLists")), {});
    QCOMPARE(response.status, 200);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));

    // So does postStreaming(), whose reader then runs on the worker that moves the answer.
    ticks = 0;
    // Stays null when the reader is not called, which the check after the call rules out before
    // comparing threads.
    QThread *readerThread = nullptr;
    CurlTransport().postStreaming(call(server, QStringLiteral("GetLists")), {},
                                  [&](const HttpResponse &, QIODevice &body) {
                                      readerThread = QThread::currentThread();
                                      body.readAll();
                                  });
    // The counter was set back to 0 first, since the ticks left over from post() would satisfy
    // this check on their own.
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    // The reader runs outside the calling thread, so it must not touch objects bound to that
    // thread without care. Here the caller is still waiting, which makes writing to its locals
    // through the captured references possible.
    QVERIFY(readerThread && readerThread != thread());

    server.on(QStringLiteral("GetLists")).dropConnection();
    // The exception arises on the worker and has to be carried over and rethrown in the calling
    // thread, or it could not be caught here.
    QVERIFY_THROWS_EXCEPTION(ENetworkError,
                             CurlTransport().post(call(server, QStringLiteral("GetLists")), {}));
}

// Sends 20 MiB up and gets the same bytes back, so both directions are tested with bodies far
// larger than a single read or write on the socket.
void TestTransport::largeBodiesIntact()
{
    TestSoapServer server;
    // Echoes the request body as the answer.
    server.on(QStringLiteral("UploadList")).handle([](const RecordedRequest &request) {
        return TestSoapServer::xmlReply(request.body);
    });
    // The pattern uses 38 characters that need no escaping in XML. It moves on by one extra place
    // every 4096 bytes, so lost, repeated or swapped blocks change the contents: index 0 gives A,
    // index 1 gives H, and index 4096 gives V where it would be U without the shift.
    QByteArray payload(20 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/"[(i * 7 + i / 4096) % 38];
    const HttpRequest request = call(server, QStringLiteral("UploadList"), "<data>" + payload + "</data>");

    const HttpResponse response = CurlTransport().postBlocking(request, {});

    QCOMPARE(response.status, 200);
    // Compared separately from the echo, so a failure tells whether bytes were lost on the way up
    // or on the way back.
    QCOMPARE(server.lastRequest().body.size(), request.body.size());
    QVERIFY(response.body == request.body);
}

void TestTransport::defaultTransportIsSharedAndReplaceable()
{
    // Holding the pointer keeps the first transport alive, so the comparison with the second call
    // is between live objects.
    const std::shared_ptr<SoapTransport> first = defaultTransport();
    QVERIFY(dynamic_cast<CurlTransport *>(first.get()));
    QCOMPARE(defaultTransport(), first);

    auto other = std::make_shared<CurlTransport>();
    setDefaultTransport(other);
    QCOMPARE(defaultTransport(), std::shared_ptr<SoapTransport>(other));
    // Null removes the replacement and brings back a default of the library's own, which also
    // keeps this test from leaving its transport behind for the later ones. The local pointer
    // still holds the replaced object, so its address cannot be reused and the inequality below
    // means something.
    setDefaultTransport(nullptr);
    QVERIFY(defaultTransport() && defaultTransport() != std::shared_ptr<SoapTransport>(other));
}

// Runs the openssl tool twice, first to make a self-signed certificate and then to serve it, and
// expects the transport to refuse the connection. Where the tool is missing the test is skipped,
// not failed.
void TestTransport::untrustedCertificateRefused()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("no openssl tool to stand up a TLS server");
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QProcess make;
    make.setProcessChannelMode(QProcess::MergedChannels);
    // The key is written without a passphrase (-nodes), since the server started below could not
    // ask for one.
    make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                         QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"),
                         QStringLiteral("2"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
    QVERIFY(make.waitForFinished(20000));
    QVERIFY2(make.exitCode() == 0, make.readAll().constData());
    QProcess tls;
    tls.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system pick a free port, which the tool then prints; fixed ports could
    // collide with other programs or parallel runs.
    tls.start(openssl, {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:0"),
                        QStringLiteral("-cert"), cert, QStringLiteral("-key"), key, QStringLiteral("-www")});
    QVERIFY(tls.waitForStarted());
    QByteArray banner;
    QElapsedTimer clock;
    clock.start();
    // Waits for the ACCEPT line and for a line end after it. The output arrives in pieces, and
    // stopping at the word alone could cut the port number in the middle.
    while (!banner.contains("ACCEPT") || !banner.endsWith('\n')) {
        // Ends the wait after 10 seconds or as soon as the process has quit, and shows its output
        // as the reason.
        QVERIFY2(clock.elapsed() < 10000 && tls.state() == QProcess::Running, banner.constData());
        tls.waitForReadyRead(100);
        banner += tls.readAll();
    }
    const QByteArray port = banner.mid(banner.indexOf("ACCEPT")).split(':').value(1).trimmed();

    HttpRequest request;
    request.url =
        QStringLiteral("https://127.0.0.1:%1/qvws/authenticate.asmx").arg(QString::fromLatin1(port));
    request.body = requestFor(QStringLiteral("Authenticate"));
    try {
        CurlTransport().postBlocking(request, {});
        QFAIL("a self-signed certificate was accepted");
    } catch (const ENetworkError &e) {
        // The text must name the certificate; otherwise a refused connection or another network
        // error would pass for a refused certificate.
        QVERIFY2(e.message().contains(QLatin1String("certificate")), qPrintable(e.message()));
    }
    // The TLS server runs until it is stopped. When a check above returns early, the QProcess
    // destructor kills it instead.
    tls.kill();
    tls.waitForFinished();
}

// One successful call through all layers: the proxy encodes the arguments, the transport carries
// them, and the result is decoded into objects. Both the decoded result and the request seen by
// the server are checked.
void TestTransport::proxyCallEndToEnd()
{
    TestSoapServer server;
    auto list = std::make_shared<QVList>();
    list->ID = 42;
    // A letter outside ASCII, an ampersand and angle brackets: the name comes back equal only if
    // encoding and escaping match in both directions.
    list->Name = QStringLiteral("B\u00fccher & <more>");
    list->ListType = QVListType::QVLT_SUPPRESS;
    // The inner braces build the list holding one entry, the outer ones the response around it.
    server.on(QStringLiteral("GetLists")).respondWith(QVListManagerSoap::GetListsResponse{{list}});

    const std::shared_ptr<QVListManagerSoap> proxy = GetQVListManagerSoap(server.url());
    const ArrayOfQVList lists = proxy->GetLists(
        QStringLiteral("tok"), 7, {QVListType::QVLT_RECIPIENT, QVListType::QVLT_MD5SUPPRESSION});

    QCOMPARE(lists.size(), 1);
    QCOMPARE(lists.at(0)->ID, 42);
    QCOMPARE(lists.at(0)->Name, list->Name);
    QCOMPARE(lists.at(0)->ListType, QVListType::QVLT_SUPPRESS);
    const RecordedRequest seen = server.lastRequest();
    QCOMPARE(seen.path, QByteArray("/qvws/listmanager.asmx"));
    QCOMPARE(seen.soapAction, QByteArray("\"QVWebServices/GetLists\""));
    QCOMPARE(seen.contentType, QByteArray("text/xml; charset=\"utf-8\""));
    // Decodes the recorded body back into the typed request, so the arguments are compared as
    // values and not as XML text. The last check reads the token from the same request by property
    // name.
    const auto request = seen.requestAs<QVListManagerSoap::GetListsRequest>();
    QCOMPARE(request.Token, QStringLiteral("tok"));
    QCOMPARE(request.CategoryID, 7);
    QCOMPARE(request.ListTypes,
             (ArrayOfQVListType{QVListType::QVLT_RECIPIENT, QVListType::QVLT_MD5SUPPRESSION}));
    QCOMPARE(seen.decoded().request.property(u"Token").toString(), QStringLiteral("tok"));
}

// Expected outcome by row: a fault gives ERemotableException, the 404 status EHttpStatusError, a
// dropped or cut connection ENetworkError, and the remaining four EMalformedResponse.
void TestTransport::proxyCallFailures_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("fault") << QStringLiteral("fault");
    QTest::newRow("http status") << QStringLiteral("status");
    QTest::newRow("connection dropped") << QStringLiteral("drop");
    QTest::newRow("cut mid-body") << QStringLiteral("cut");
    QTest::newRow("status 500 without a fault") << QStringLiteral("500");
    QTest::newRow("not XML") << QStringLiteral("malformed");
    QTest::newRow("document type declaration") << QStringLiteral("dtd");
    QTest::newRow("nested too deep") << QStringLiteral("deep");
}

void TestTransport::proxyCallFailures()
{
    QFETCH(QString, how);
    TestSoapServer server;
    SoapScript &script = server.on(QStringLiteral("GetLists"));
    // In the malformed and dtd rows these spaces follow the part that decides the outcome, so the
    // refusal has to come with a long rest of the answer still behind it. In the status row they
    // are the whole body.
    const QByteArray filler(200000, ' ');
    if (how == QLatin1String("fault"))
        script.fault(QStringLiteral("Server was unable to process request. ---> Token invalid"), 17);
    else if (how == QLatin1String("status"))
        script.httpError(404, "Not Found", filler);
    else if (how == QLatin1String("drop"))
        script.dropConnection();
    else if (how == QLatin1String("cut"))
        script
            .respond("<GetListsResult><QVList><Name>" + QByteArray(300000, 'n') +
                     "</Name></QVList>"
                     "</GetListsResult>")
            .truncateBody(150000);
    else if (how == QLatin1String("500"))
        script.replyRaw("<html><body>Internal error</body></html>", 500);
    else if (how == QLatin1String("malformed"))
        script.replyRaw("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                        "<GetListsResponse xmlns=\"QVWebServices\"><GetListsResult></GetListsResponse>" +
                        filler);
    else if (how == QLatin1String("dtd"))
        script.replyRaw("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"x\">]>" + filler);
    else
        script.reply("<GetListsResponse xmlns=\"QVWebServices\"><GetListsResult>" +
                     QByteArray("<a>").repeated(1000) + QByteArray("</a>").repeated(1000) +
                     "</GetListsResult></GetListsResponse>");
    // The added slash must not be doubled when the proxy appends the service name: the status row
    // compares the address in the message with serviceUrl().
    const std::shared_ptr<QVListManagerSoap> proxy = GetQVListManagerSoap(server.url() + QLatin1Char('/'));

    // Each handler first checks that the current row belongs to it, so an error reported as the
    // wrong type fails there. An exception of some other type leaves the function and fails the
    // test too.
    try {
        proxy->GetLists(QStringLiteral("tok"), 0, {});
        QFAIL("no exception");
    } catch (const ERemotableException &e) {
        QCOMPARE(how, QStringLiteral("fault"));
        // The fault text must come through unchanged, including the arrow, whose angle bracket has
        // to be escaped or accepted as text on the way.
        QCOMPARE(e.message(), QStringLiteral("Server was unable to process request. ---> Token invalid"));
        QCOMPARE(e.faultCode(), QStringLiteral("soap:Server"));
        QVERIFY2(e.detail().startsWith(QLatin1String("<detail")) &&
                     e.detail().contains(QLatin1String("type=\"17\"")),
                 qPrintable(e.detail()));
    } catch (const EHttpStatusError &e) {
        QCOMPARE(how, QStringLiteral("status"));
        QCOMPARE(e.message(), QStringLiteral("Not Found (404) - '%1'")
                                  .arg(server.serviceUrl(QStringLiteral("listmanager.asmx"))));
    } catch (const ENetworkError &e) {
        QVERIFY2(how == QLatin1String("drop") || how == QLatin1String("cut"), qPrintable(how));
        QVERIFY(!e.message().isEmpty());
    } catch (const EMalformedResponse &e) {
        // Four rows share this type, so the message has to show that each was refused for its own
        // reason. The last alternative serves the row in which GetListsResult is not closed.
        const QString expected = how == QLatin1String("500")
                                     ? QStringLiteral("HTTP status 500 without a SOAP fault")
                                 : how == QLatin1String("dtd")  ? QStringLiteral("document type declaration")
                                 : how == QLatin1String("deep") ? QStringLiteral("nested deeper")
                                                                : QStringLiteral("malformed");
        // The selection above falls back to "malformed" for a row that does not belong here, so
        // the row itself is checked before the text.
        QVERIFY2(how == QLatin1String("500") || how == QLatin1String("malformed") ||
                     how == QLatin1String("dtd") || how == QLatin1String("deep"),
                 qPrintable(how));
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
    }
}

// The reader has to be started while the answer is still coming in, not after it has been
// collected.
void TestTransport::answerReadWhileItArrives()
{
    TestSoapServer server;
    const QByteArray children = "<GetListsResult>" + QByteArray(16000, 'a') + "</GetListsResult>";
    // Slices of 2000 bytes, 80 ms apart. The children are 16033 bytes, so there are at least 9
    // slices and the sending takes about 640 ms or longer; the 300 ms asked for below fits into
    // that with room to spare.
    server.on(QStringLiteral("GetLists")).respond(children).trickle(2000, 80);
    QElapsedTimer clock;
    clock.start();
    // Minus one means that nothing has been read yet; the final check refuses it, so an empty body
    // cannot pass.
    qint64 firstBytesAt = -1;
    int status = 0;
    QByteArray body;

    CurlTransport().postStreamingBlocking(call(server, QStringLiteral("GetLists")), {},
                                          [&](const HttpResponse &head, QIODevice &device) {
                                              status = head.status;
                                              char chunk[4096];
                                              qint64 n = 0;
                                              // The loop ends at the first result of 0 or less, so
                                              // read() has to wait while the line is quiet and may
                                              // return 0 only at the end. Otherwise the pauses
                                              // between slices would cut the body short.
                                              while ((n = device.read(chunk, sizeof chunk)) > 0) {
                                                  if (firstBytesAt < 0)
                                                      firstBytesAt = clock.elapsed();
                                                  body.append(chunk, n);
                                              }
                                          });

    QCOMPARE(status, 200);
    QVERIFY(body.contains(children));
    // The slices come 80 ms apart: the first ones were read long before the last was sent.
    QVERIFY2(firstBytesAt >= 0 && firstBytesAt < clock.elapsed() - 300,
             qPrintable(QStringLiteral("%1 of %2 ms").arg(firstBytesAt).arg(clock.elapsed())));
}

void TestTransport::slowReaderIsNoStall()
{
    // The reader holds the thread longer than the receive time-out while the server could send at
    // once: that is no stall of the line, and curl must neither time out nor buffer without bound.
    TestSoapServer server;
    // With buffers of 64 KiB this takes at least 49 reads, so the pause at the second one is
    // certain to happen and comes with most of the body still to be read.
    const QByteArray children = "<GetListsResult>" + QByteArray(3 * 1024 * 1024, 'b') + "</GetListsResult>";
    server.on(QStringLiteral("GetLists")).respond(children);
    TransportSettings settings;
    settings.receiveTimeoutMs = 200;
    QByteArray body;
    int reads = 0;

    CurlTransport().postStreamingBlocking(
        call(server, QStringLiteral("GetLists")), settings, [&](const HttpResponse &, QIODevice &device) {
            char chunk[65536];
            qint64 n = 0;
            while ((n = device.read(chunk, sizeof chunk)) > 0) {
                // Sleeps 500 ms, more than twice the 200 ms time-out, with the transfer already
                // under way. The chunk just read is appended afterwards, so the pause loses
                // nothing.
                if (++reads == 2)
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                body.append(chunk, n);
            }
        });

    QVERIFY(body.contains(children));
}

void TestTransport::connectionDroppedAfterAWholeDocument()
{
    // The envelope is complete, but the connection drops before the length the server announced: a
    // response cut short is a network error even when the bytes before the cut read well.
    TestSoapServer server;
    // A default-built response is encoded in full here, because the cut below needs its exact
    // length.
    const QByteArray envelope = writeResponse(QVListManagerSoap::GetListInfoResponse{});
    server.on(QStringLiteral("GetListInfo"))
        .replyRaw(envelope + QByteArray(5000, ' '))
        .truncateBody(envelope.size() + 10);
    const std::shared_ptr<QVListManagerSoap> proxy = GetQVListManagerSoap(server.url());

    QVERIFY_THROWS_EXCEPTION(ENetworkError, proxy->GetListInfo(QStringLiteral("tok"), 1));
}

void TestTransport::readerFailureKeepsTheConnection()
{
    // A refused answer is read no further, but its body is still taken off the line, so the
    // kept-alive connection serves the next call.
    TestSoapServer server;
    // The document type declaration at the very start causes the refusal, so about 2 MiB are still
    // to come at that moment. The second answer is for the call that follows.
    server.on(QStringLiteral("GetLists"))
        .replyRaw("<!DOCTYPE x><soap:Envelope>" + QByteArray(2 * 1024 * 1024, ' ') + "</soap:Envelope>")
        .then()
        .respondWith(QVListManagerSoap::GetListsResponse{});
    const std::shared_ptr<QVListManagerSoap> proxy = GetQVListManagerSoap(server.url());

    QVERIFY_THROWS_EXCEPTION(EMalformedResponse, proxy->GetLists(QStringLiteral("tok"), 0, {}));
    QVERIFY(proxy->GetLists(QStringLiteral("tok"), 0, {}).isEmpty());

    const QList<RecordedRequest> seen = server.requests();
    QCOMPARE(seen.size(), 2);
    // The same connection serves both calls. Unread bytes of the first answer would stand in front
    // of the second one, so the rest must be taken off the line or the connection given up.
    QCOMPARE(seen.at(1).connectionId, seen.at(0).connectionId);
}

void TestTransport::longAnswerEndings_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("whole") << QStringLiteral("whole");
    QTest::newRow("cut far in") << QStringLiteral("cut");
    QTest::newRow("refused far in") << QStringLiteral("refused");
}

void TestTransport::longAnswerEndings()
{
    // An answer long enough to be received beside its reading: every object arrives in order, a cut
    // deep into it is a network error, and a refusal deep into it still leaves the connection for the
    // next call.
    QFETCH(QString, how);
    TestSoapServer server;
    // Sets the size of the answer; the check on the length of the children below depends on it.
    constexpr int Lists = 20000;
    QByteArray children = "<GetListsResult>";
    for (int i = 0; i < Lists; ++i)
        children += "<QVList><ID>" + QByteArray::number(i) + "</ID><Name>list " + QByteArray::number(i) +
                    "</Name></QVList>";
    // The bad number comes after 20000 good entries, so the refusal happens when nearly the whole
    // answer has been read.
    if (how == QLatin1String("refused"))
        children += "<QVList><ID>not a number</ID></QVList>";
    children += "</GetListsResult>";
    // The 20000 entries come to 1,057,813 bytes, just above the 1,048,576 required. Fewer entries
    // or a shorter text in them would fail here before the call is made.
    QVERIFY(children.size() > 1024 * 1024);
    SoapScript &script = server.on(QStringLiteral("GetLists")).respond(children);
    // Cuts after three quarters of the length of the children, about 793,000 bytes. The envelope
    // is not counted, so the cut falls well inside the entries.
    if (how == QLatin1String("cut"))
        script.truncateBody(children.size() * 3 / 4);
    // Queued in all rows, but used only by the second call of the refused row.
    script.then().respondWith(QVListManagerSoap::GetListsResponse{});
    const std::shared_ptr<QVListManagerSoap> proxy = GetQVListManagerSoap(server.url());

    if (how == QLatin1String("whole")) {
        const ArrayOfQVList lists = proxy->GetLists(QStringLiteral("tok"), 0, {});
        QCOMPARE(lists.size(), Lists);
        // Numbers and names were written in counting order, so a lost, repeated or swapped entry
        // shows at its index.
        for (int i = 0; i < Lists; ++i) {
            QCOMPARE(lists.at(i)->ID, i);
            QCOMPARE(lists.at(i)->Name, QStringLiteral("list %1").arg(i));
        }
    } else if (how == QLatin1String("cut")) {
        QVERIFY_THROWS_EXCEPTION(ENetworkError, proxy->GetLists(QStringLiteral("tok"), 0, {}));
    } else {
        QVERIFY_THROWS_EXCEPTION(EMalformedResponse, proxy->GetLists(QStringLiteral("tok"), 0, {}));
        QVERIFY(proxy->GetLists(QStringLiteral("tok"), 0, {}).isEmpty());
        const QList<RecordedRequest> seen = server.requests();
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.at(1).connectionId, seen.at(0).connectionId);
    }
}

void TestTransport::largeResultsThroughAProxy()
{
    // Long texts reach the reader in chunks; whatever falls at the cuts (line ends, references,
    // multi-byte characters, "]]") must read back unchanged.
    TestSoapServer server;
    QString text;
    // Holds characters of two, three and four bytes in UTF-8, a line end, a tab, markup characters
    // and the end mark of a CDATA section. An XML parser turns a raw carriage return and line feed
    // into a line feed alone, so the text survives only if the carriage return is written as a
    // reference.
    const QString chunk = QStringLiteral("Gr\u00fc\u00dfe \U0001F600 & <b>\r\n]]>\t") + QChar(0x20AC);
    while (text.size() < 3 * 1000 * 1000)
        text += chunk + QString::number(text.size());
    server.on(QStringLiteral("GetTemplateContent"))
        .respondWith(QVCreativeBuilderSoap::GetTemplateContentResponse{text});
    QByteArray bytes(1024 * 1024, Qt::Uninitialized);
    // The factor 131 is odd, so the low byte runs through all 256 values, zero included, and the
    // second term shifts the sequence after every 977 bytes. Index 2 gives 262, which is 6 after
    // masking.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xff);
    server.on(QStringLiteral("GetUserData")).respondWith(QVCreativeBuilderSoap::GetUserDataResponse{bytes});
    const std::shared_ptr<QVCreativeBuilderSoap> proxy = GetQVCreativeBuilderSoap(server.url());

    const QString received = proxy->GetTemplateContent(QStringLiteral("tok"), 1, 2);
    // The sizes are compared first, since two numbers say more about a loss than a failed
    // comparison of 3 million characters.
    QCOMPARE(received.size(), text.size());
    QVERIFY(received == text);
    QVERIFY(proxy->GetUserData(QStringLiteral("tok"), QStringLiteral("QL"), QStringLiteral("q")) == bytes);
}

// Qt Test runs this once before the first test, so the variable is set before libcurl looks at the
// environment for a request.
void TestTransport::initTestCase()
{
    // The test server is local: a proxy from the environment must not get in between.
    qputenv("no_proxy", "127.0.0.1,localhost");
}

// Creates a QCoreApplication without a GUI, so the main thread plays the part of the GUI thread in
// these tests. The moc output is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
