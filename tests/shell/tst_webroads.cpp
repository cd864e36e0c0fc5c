// Every road of the console to the web (SOAP calls, page fetches, file downloads, the program's own
// downloads) refuses what none of them may accept: a server with a self-signed certificate, and a
// redirect onto a scheme other than http or https. The program's own downloads give up on a server
// that stalls, as the other roads do.

#include "TlsFileServer.h"

#include "server/WebHelpers.h"
#include "server/soap/CurlTransport.h"
#include "server/soap/SoapErrors.h"
#include "shell/HttpsDownload.h"
#include "support/HttpServerCore.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace qv::soap;
using namespace qv::test;

namespace {

enum class Road
{
    SoapCall,
    PageFetch,
    FileDownload,
    ProgramDownload,
};

struct Outcome
{
    bool received = false; // status 200 and the body, as the road counts it
    QByteArray body;
};

Outcome travel(Road road, const QString &url, const QString &folder)
{
    Outcome outcome;
    const QString target = folder + QStringLiteral("/fetched.bin");
    switch (road) {
    case Road::SoapCall: {
        HttpRequest request;
        request.url = url;
        request.soapAction = "QVWebServices/Authenticate";
        request.body = "<x/>";
        try {
            const HttpResponse response = CurlTransport().postBlocking(request, {});
            outcome.received = response.status == 200;
            outcome.body = response.body;
        } catch (const ENetworkError &) {
        }
        return outcome;
    }
    case Road::PageFetch: {
        std::unique_ptr<QBuffer> stream;
        outcome.received = HttpGet(url, stream);
        if (stream)
            outcome.body = stream->data();
        return outcome;
    }
    case Road::FileDownload:
        outcome.received = DownloadFileInet(url, target);
        break;
    case Road::ProgramDownload:
        outcome.received = DownloadFileHttps(url, target);
        break;
    }
    QFile file(target);
    if (file.open(QIODevice::ReadOnly))
        outcome.body = file.readAll();
    return outcome;
}

void addRoadRows()
{
    QTest::addColumn<Road>("road");
    QTest::newRow("soap call") << Road::SoapCall;
    QTest::newRow("page fetch") << Road::PageFetch;
    QTest::newRow("file download") << Road::FileDownload;
    QTest::newRow("program download") << Road::ProgramDownload;
}

// A redirect's target on this machine, with a text that must never come back through a road.
constexpr char secret[] = "local file behind a redirect";

HttpServerReply redirectTo(const QByteArray &location)
{
    HttpServerReply reply = HttpServerReply::text(302, "moved");
    reply.headers.append(qMakePair(QByteArray("Location"), location));
    return reply;
}

// A listener on 127.0.0.1 that counts the connections it is offered and closes each at once, so that a
// road that followed a redirect to it shows it without waiting for any protocol's time-out; or, told
// to hold them, keeps each open and never says a word.
class CountingListener
{
public:
    enum Mode
    {
        CloseAtOnce,
        HoldSilent,
    };

    explicit CountingListener(Mode mode = CloseAtOnce)
    {
        m_thread = std::unique_ptr<QThread>(QThread::create([mode, this] {
            QTcpServer server;
            QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server,
                             [&server, mode, this] {
                                 while (QTcpSocket *socket = server.nextPendingConnection()) {
                                     ++m_accepted;
                                     if (mode == HoldSilent)
                                         continue; // the server owns it until the listener ends
                                     socket->abort();
                                     socket->deleteLater();
                                 }
                             });
            if (server.listen(QHostAddress::LocalHost, 0))
                m_port = server.serverPort();
            QEventLoop loop;
            m_loop = &loop;
            m_ready.release();
            loop.exec();
        }));
        m_thread->start();
        m_ready.acquire();
    }
    ~CountingListener()
    {
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit);
        m_thread->wait();
    }
    quint16 port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_ready;
    QEventLoop *m_loop = nullptr;
    std::atomic<quint16> m_port{0};
    std::atomic<int> m_accepted{0};
};

} // namespace

Q_DECLARE_METATYPE(Road)

class TestWebRoads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void selfSignedCertificateRefused_data() { addRoadRows(); }
    void selfSignedCertificateRefused();
    void redirectToAnotherSchemeRefused_data();
    void redirectToAnotherSchemeRefused();
    void programDownloadGivesUpOnStalledServer_data();
    void programDownloadGivesUpOnStalledServer();

private:
    QTemporaryDir m_folder;
    QString m_secretFile;
};

void TestWebRoads::initTestCase()
{
    // The servers are local: a proxy from the environment must not get in between.
    qputenv("no_proxy", "127.0.0.1,localhost");
    QVERIFY(m_folder.isValid());
    m_secretFile = m_folder.filePath(QStringLiteral("secret.txt"));
    QFile file(m_secretFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(secret);
}

void TestWebRoads::cleanup()
{
    setWebHelpersExtraCa({});
    setHttpsDownloadExtraCa({});
    resetWebTimeouts();
    QFile::remove(m_folder.filePath(QStringLiteral("fetched.bin")));
}

void TestWebRoads::selfSignedCertificateRefused()
{
    QFETCH(Road, road);
    // The roads that can be told to trust the test authority trust it here: that must not make them
    // trust a certificate that signs itself.
    setWebHelpersExtraCa(TlsFileServer::authorityFile());
    setHttpsDownloadExtraCa(TlsFileServer::authorityFile());

    TlsFileServer selfSigned(QStringLiteral("test-selfsigned"));
    QVERIFY(selfSigned.isListening());
    selfSigned.serve("/file", {200, "self-signed body", -1, {}});
    const Outcome outcome = travel(road, selfSigned.url(QStringLiteral("/file")), m_folder.path());
    QVERIFY(!outcome.received);
    QVERIFY(!outcome.body.contains("self-signed body"));
    QVERIFY(selfSigned.requested().isEmpty()); // the request never went out
    QVERIFY(!QFileInfo::exists(m_folder.filePath(QStringLiteral("fetched.bin"))));

    if (road == Road::SoapCall)
        return; // SOAP calls trust the system's authorities alone
    // The same road reaches a server whose certificate the trusted authority signed.
    TlsFileServer signedByAuthority;
    QVERIFY(signedByAuthority.isListening());
    signedByAuthority.serve("/file", {200, "signed body", -1, {}});
    const Outcome trusted = travel(road, signedByAuthority.url(QStringLiteral("/file")), m_folder.path());
    QVERIFY(trusted.received);
    QCOMPARE(trusted.body, QByteArray("signed body"));
}

void TestWebRoads::redirectToAnotherSchemeRefused_data()
{
    QTest::addColumn<Road>("road");
    QTest::addColumn<QString>("scheme");
    const QList<QPair<const char *, Road>> roads = {{"soap call", Road::SoapCall},
                                                    {"page fetch", Road::PageFetch},
                                                    {"file download", Road::FileDownload},
                                                    {"program download", Road::ProgramDownload}};
    for (const auto &[name, road] : roads) {
        for (const char *scheme : {"file", "ftp"})
            QTest::addRow("%s to %s", name, scheme) << road << QString::fromLatin1(scheme);
    }
}

void TestWebRoads::redirectToAnotherSchemeRefused()
{
    QFETCH(Road, road);
    QFETCH(QString, scheme);
    CountingListener listener;
    QVERIFY(listener.port() != 0);
    const QByteArray location = scheme == QLatin1String("file")
                                    ? QUrl::fromLocalFile(m_secretFile).toEncoded()
                                    : "ftp://127.0.0.1:" + QByteArray::number(listener.port()) + "/file.bin";
    QString url;
    // The program's own downloads go over https only; the other roads are asked over plain http.
    HttpServerCore plain([&](const HttpServerRequest &request) {
        return request.path == "/moved" ? redirectTo(location) : HttpServerReply::text(404, "no");
    });
    TlsFileServer secure;
    if (road == Road::ProgramDownload) {
        QVERIFY(secure.isListening());
        setHttpsDownloadExtraCa(TlsFileServer::authorityFile());
        secure.serve("/moved", {302, "moved", -1, location});
        url = secure.url(QStringLiteral("/moved"));
    } else {
        QVERIFY(plain.start());
        url = QString::fromLatin1(plain.origin() + "/moved");
    }

    const Outcome outcome = travel(road, url, m_folder.path());
    QVERIFY(!outcome.received);
    QVERIFY2(!outcome.body.contains(secret), outcome.body.constData());
    QVERIFY(!QFileInfo::exists(m_folder.filePath(QStringLiteral("fetched.bin"))));
    QCOMPARE(listener.accepted(), 0); // the redirect was not followed
}

void TestWebRoads::programDownloadGivesUpOnStalledServer_data()
{
    QTest::addColumn<bool>("handshakeAnswered");
    QTest::newRow("accepts and never starts the handshake") << false;
    QTest::newRow("takes the request and never answers") << true;
}

void TestWebRoads::programDownloadGivesUpOnStalledServer()
{
    QFETCH(bool, handshakeAnswered);
    // Small bounds, so that the download ends soon: the set-up is bound by the connect time-out, a
    // silent answer by the stall watch.
    setWebTimeouts({300, 300, 300});
    setHttpsDownloadExtraCa(TlsFileServer::authorityFile());
    CountingListener silentListener(CountingListener::HoldSilent);
    TlsFileServer silentServer;
    QString url;
    if (handshakeAnswered) {
        QVERIFY(silentServer.isListening());
        silentServer.serve("/update", {200, "never sent", -1, {}, true});
        url = silentServer.url(QStringLiteral("/update"));
    } else {
        QVERIFY(silentListener.port() != 0);
        url = QStringLiteral("https://127.0.0.1:%1/update").arg(silentListener.port());
    }

    const Outcome outcome = travel(Road::ProgramDownload, url, m_folder.path());
    QVERIFY(!outcome.received);
    // Nor a part of a file under a temporary name.
    QCOMPARE(QDir(m_folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("secret.txt")});
    if (handshakeAnswered)
        QCOMPARE(silentServer.requested(), QStringList{QStringLiteral("/update")});
    else
        QCOMPARE(silentListener.accepted(), 1);
}

QTEST_MAIN(TestWebRoads)
#include "tst_webroads.moc"
