/*
 * Checks a scripted SOAP test server from the client side, over real connections on the loopback
 * interface. A test builds its own TestSoapServer, scripts answers per operation with on(), sends
 * requests, then looks both at the reply and at what the server recorded. Requests travel either
 * as SOAP calls through post() and CurlTransport, or as hand-written bytes through rawExchange()
 * where the exact HTTP framing matters. Answers must be scripted before the request goes out. The
 * last two tests add a second thread, so there the order of waiting, releasing, stopping and
 * joining matters.
 */
#include "server/soap/CurlTransport.h"
#include "support/TestSoapServer.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace qv::soap;
using namespace qv::test;

namespace {

// Sends the bytes on a fresh connection and reads until the server closes it.
QByteArray rawExchange(quint16 port, const QByteArray &bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A failed connect yields an empty answer, which then fails the caller's checks on the status
    // line.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    QByteArray answer;
    char chunk[4096];
    // The loop ends when the server closes or on an error, so the request must carry "Connection:
    // close"; on a kept-alive connection recv would go on waiting.
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;)
        answer.append(chunk, n);
    ::close(fd);
    return answer;
}

// The xsi prefix is declared here so that an operation can mark a parameter with xsi:nil without
// declaring it again.
QByteArray envelopeFor(const QByteArray &operationXml)
{
    return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>" +
           operationXml + "</soap:Body></soap:Envelope>";
}

// Blocks until the reply is in. A fault comes back as an ordinary response with status 500, so
// callers check the status. The transport is a temporary, so calls from two threads share none.
HttpResponse post(const TestSoapServer &server, const QByteArray &operation, const QByteArray &children = {})
{
    HttpRequest request;
    request.url = server.serviceUrl(QStringLiteral("listmanager.asmx"));
    request.soapAction = "QVWebServices/" + operation;
    // The default namespace sits on the operation element and so covers the children too. For
    // "GetLists" without children this gives <GetLists xmlns="QVWebServices"></GetLists> inside
    // the envelope.
    request.body =
        envelopeFor('<' + operation + " xmlns=\"QVWebServices\">" + children + "</" + operation + '>');
    return CurlTransport().postBlocking(request, {});
}

} // namespace

// Qt Test calls initTestCase once before the tests and uses requestBodyFraming_data to feed rows
// to requestBodyFraming.
class TestTestSoapServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void requestBodyFraming_data();
    void requestBodyFraming();
    void recordsOperationAndParameters();
    void unscriptedOperationFaultNamesIt();
    void faultCarriesCodeAndDetailText();
    void stepsAnswerInOrderAndLastRepeats();
    void servesScriptedFilesOnly();
    void customHandlerMayBlockWithoutStallingOthers();
    void stopsPromptlyWithDelaysAndIdleConnections();
};

// The rows send one and the same body in different framings. None has a SOAPAction header, so the
// operation name the test expects has to come from the body.
void TestTestSoapServer::requestBodyFraming_data()
{
    QTest::addColumn<QByteArray>("wire");
    const QByteArray body = envelopeFor("<GetLists xmlns=\"QVWebServices\"><token>t1</token></GetLists>");
    const QByteArray head = "POST /qvws/listmanager.asmx HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    QTest::newRow("content-length") << head + "Content-Length: " + QByteArray::number(body.size()) +
                                           "\r\n\r\n" + body;
    // Chunk sizes are hexadecimal: the first 10 bytes go out under "a" with an extension behind
    // it, the rest under its own size. The zero chunk ends the body, and the trailer and a blank
    // line must still be consumed.
    QTest::newRow("chunked with extension and trailer")
        << head + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(10, 16) + ";x=y\r\n" +
               body.left(10) + "\r\n" + QByteArray::number(body.size() - 10, 16) + "\r\n" + body.mid(10) +
               "\r\n0\r\nX-Trailer: 1\r\n\r\n";
    // The body follows at once, without waiting for the interim answer, so the server finds it
    // already on the wire when it reads the header.
    QTest::newRow("expect 100-continue")
        << head + "Expect: 100-continue\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
               body;
}

void TestTestSoapServer::requestBodyFraming()
{
    QFETCH(QByteArray, wire);
    TestSoapServer server;
    server.on(QStringLiteral("GetLists")).respond("<GetListsResult>ok</GetListsResult>");

    const QByteArray answer = rawExchange(server.core().port(), wire);

    // The status line is searched for rather than expected at the start, because in the Expect row
    // an interim answer precedes it.
    QVERIFY2(answer.contains("HTTP/1.1 200 OK\r\n"), answer.constData());
    QVERIFY(answer.contains("<GetListsResult>ok</GetListsResult>"));
    // Compares two truth values: the interim answer must appear when it was asked for and must be
    // absent otherwise.
    QCOMPARE(answer.contains("100 Continue"), wire.contains("Expect:"));
    const RecordedRequest seen = server.lastRequest();
    QCOMPARE(seen.operation, QStringLiteral("GetLists"));
    QCOMPARE(seen.parameter(QStringLiteral("token")).text, QStringLiteral("t1"));
}

void TestTestSoapServer::recordsOperationAndParameters()
{
    TestSoapServer server;
    server.on(QStringLiteral("SaveList")).respond({});

    post(server, "SaveList",
         "<token>abc</token><list><Name>A &amp; B</Name><Fields><QVListField><Id>3</Id></QVListField>"
         "</Fields></list><criteria xsi:nil=\"true\"/><parentID></parentID>");

    const RecordedRequest seen = server.lastRequest();
    QCOMPARE(seen.operation, QStringLiteral("SaveList"));
    QCOMPARE(seen.operationNamespace, QStringLiteral("QVWebServices"));
    QCOMPARE(seen.parameters().size(), 4);
    QCOMPARE(seen.parameters().at(0).name, QStringLiteral("token"));
    // The text of a parameter joins the text of all its descendants: "A & B" from Name and "3"
    // from Id give "A & B3".
    QCOMPARE(seen.parameter(QStringLiteral("list")).text, QStringLiteral("A & B3"));
    // The XML form keeps the escaped ampersand and shows no xmlns, although the element inherits
    // one from the operation.
    QCOMPARE(seen.parameter(QStringLiteral("list")).xml,
             QStringLiteral("<list><Name>A &amp; B</Name><Fields><QVListField><Id>3</Id></QVListField>"
                            "</Fields></list>"));
    QVERIFY(seen.parameter(QStringLiteral("criteria")).nil);
    QVERIFY(!seen.parameter(QStringLiteral("list")).nil);
    // An empty element counts as present with empty text, which differs from a missing one. Name
    // exists only inside list, and the lookup covers just the operation's direct children.
    QVERIFY(seen.hasParameter(QStringLiteral("parentID")));
    QVERIFY(seen.parameter(QStringLiteral("parentID")).text.isEmpty());
    QVERIFY(!seen.hasParameter(QStringLiteral("Name")));
}

// An operation without a script is answered with a fault and is still counted, so a test can see
// the unexpected call both ways.
void TestTestSoapServer::unscriptedOperationFaultNamesIt()
{
    TestSoapServer server;
    const HttpResponse response = post(server, "DeleteCreateiveFile");
    QCOMPARE(response.status, 500);
    QVERIFY(response.body.contains("<faultstring>No answer scripted for operation 'DeleteCreateiveFile'"));
    QCOMPARE(server.requestCount(QStringLiteral("DeleteCreateiveFile")), 1);
}

void TestTestSoapServer::faultCarriesCodeAndDetailText()
{
    // The detail's first child holds a nested XML document as text, as the
    // password policy travels.
    TestSoapServer server;
    const QString policy =
        QStringLiteral("<QVPasswordPolicy><MinimumLength>8</MinimumLength></QVPasswordPolicy>");
    server.on(QStringLiteral("Authenticate")).fault(QStringLiteral("Password expired"), 20, policy);

    const HttpResponse response = post(server, "Authenticate");

    QCOMPARE(response.status, 500);
    QDomDocument document;
    // The second argument turns on namespace processing; without it localName() would be empty.
    QVERIFY(document.setContent(response.body, true));
    // Steps from the Envelope to the Body and on to the Fault.
    const QDomElement fault = document.documentElement().firstChildElement().firstChildElement();
    QCOMPARE(fault.localName(), QStringLiteral("Fault"));
    QCOMPARE(fault.firstChildElement(QStringLiteral("faultcode")).text(), QStringLiteral("soap:Server"));
    QCOMPARE(fault.firstChildElement(QStringLiteral("faultstring")).text(),
             QStringLiteral("Password expired"));
    // The detail element itself carries the code; its first child is the policy's text.
    const QDomElement detail = fault.firstChildElement(QStringLiteral("detail"));
    QCOMPARE(detail.attribute(QStringLiteral("type")), QStringLiteral("20"));
    // No child element may exist here: the policy's markup has to arrive escaped, as one text
    // node.
    QVERIFY(detail.firstChildElement().isNull());
    QCOMPARE(detail.firstChild().toText().data(), policy);
}

// Each post uses up one step: fault, HTTP error, then the result. The fourth post finds no further
// step and gets the third answer again.
void TestTestSoapServer::stepsAnswerInOrderAndLastRepeats()
{
    TestSoapServer server;
    server.on(QStringLiteral("GetLists"))
        .fault(QStringLiteral("busy"), 15)
        .then()
        .httpError(503, "Server Too Busy")
        .then()
        .respond("<GetListsResult>3</GetListsResult>");

    QCOMPARE(post(server, "GetLists").status, 500);
    QCOMPARE(post(server, "GetLists").statusText, QByteArray("Server Too Busy"));
    QVERIFY(post(server, "GetLists").body.contains("<GetListsResult>3</GetListsResult>"));
    QVERIFY(post(server, "GetLists").body.contains("<GetListsResult>3</GetListsResult>"));

    // Scripting again starts over.
    server.on(QStringLiteral("GetLists")).fault(QStringLiteral("again"), 1);
    QCOMPARE(post(server, "GetLists").status, 500);
    // Four posts before the new script and one after it make 5, so scripting again resets the
    // steps but not the count.
    QCOMPARE(server.requestCount(QStringLiteral("GetLists")), 5);
}

void TestTestSoapServer::servesScriptedFilesOnly()
{
    TestSoapServer server;
    // The length is given because the data holds two zero bytes, where a plain C string would end:
    // 10 bytes of signature and zeros plus 6 of "binary" make 16.
    const QByteArray image("\x89PNG\r\n\x1a\n\0\0binary", 16);
    server.serveFile("/skins/blue/logo.png", image, "image/png");

    const QByteArray found = rawExchange(
        server.core().port(), "GET /skins/blue/logo.png HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const QByteArray missing = rawExchange(
        server.core().port(), "GET /skins/blue/other.png HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");

    QVERIFY(found.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(found.contains("Content-Type: image/png\r\n"));
    QVERIFY(found.endsWith("\r\n\r\n" + image));
    QVERIFY(missing.startsWith("HTTP/1.1 404 Not Found\r\n"));
    // The request answered with 404 is recorded as well, and the list keeps the order of arrival.
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests().at(0).path, QByteArray("/skins/blue/logo.png"));
}

void TestTestSoapServer::customHandlerMayBlockWithoutStallingOthers()
{
    TestSoapServer server;
    // Written by the test and read by the handler while it runs, hence atomic.
    std::atomic<bool> release{false};
    server.on(QStringLiteral("GetReport")).handle([&release](const RecordedRequest &request) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return TestSoapServer::xmlReply(TestSoapServer::envelope(
            TestSoapServer::responseElement(request.operation, "<GetReportResult/>")));
    });
    server.on(QStringLiteral("GetLists")).respond({});

    HttpResponse blocked;
    std::thread caller([&] { blocked = post(server, "GetReport"); });
    // GetLists may be posted only once GetReport has arrived; otherwise it could be answered
    // before anything blocks and the test would prove nothing.
    QVERIFY(server.waitForRequests(1, 5000, QStringLiteral("GetReport")));
    QCOMPARE(post(server, "GetLists").status, 200);
    // The release must come before the join, since the caller returns only after the handler does.
    // After the join, reading blocked is free of races.
    release = true;
    caller.join();
    QVERIFY(blocked.body.contains("<GetReportResponse xmlns=\"QVWebServices\"><GetReportResult/>"));
}

void TestTestSoapServer::stopsPromptlyWithDelaysAndIdleConnections()
{
    QElapsedTimer clock;
    std::thread caller;
    {
        TestSoapServer server;
        server.on(QStringLiteral("GetLists")).respond({});
        server.on(QStringLiteral("GetReport")).respond({}).delay(30000);
        CurlTransport transport;
        HttpRequest request;
        request.url = server.serviceUrl(QStringLiteral("reporting.asmx"));
        request.body = envelopeFor("<GetLists xmlns=\"QVWebServices\"/>");
        transport.postBlocking(request, {}); // leaves a kept-alive connection open
        request.body = envelopeFor("<GetReport xmlns=\"QVWebServices\"/>");
        // The thread gets its own copy of the request but only a pointer to the transport.
        // Stopping the server may make the call throw, and an exception leaving the thread would
        // end the process.
        caller = std::thread([transport = &transport, request] {
            try {
                transport->postBlocking(request, {});
            } catch (const std::exception &) {
            }
        });
        // Counts both requests, so GetReport has reached the server and its delay can be cut
        // short. The clock starts afterwards and measures the shutdown alone.
        QVERIFY(server.waitForRequests(2));
        clock.start();
        // Stopping must cut the 30 s delay short before the transport goes.
        server.core().stop();
        caller.join();
    }
    // The block has closed by now, so the time also covers the destructors of transport and
    // server. Under 2 s means that neither the 30 s delay nor the idle connection was waited out.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
}

void TestTestSoapServer::initTestCase()
{
    // The test server is local: a proxy from the environment must not get in between.
    qputenv("no_proxy", "127.0.0.1,localhost");
}

QTEST_GUILESS_MAIN(TestTestSoapServer)
#include "tst_testsoapserver.moc"
