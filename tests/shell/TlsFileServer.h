/*
 * Serves canned https replies on the loopback address, so that download code meets real TLS,
 * redirects, short bodies and silence. The constructor starts the thread and waits until run() has
 * tried to listen, so url() works as soon as the object exists. The test thread fills the reply
 * table with serve() and reads the request log with requested(), while answer() uses both on the
 * server thread; one mutex guards them. A path has to be served before the client asks for it, or
 * it gets a 404.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <QThread>

// An https file server on 127.0.0.1 for the program's own downloads, on a thread of its own. Its
// certificate (for 127.0.0.1) is signed by the test authority in the test data; a client trusts it
// only when told to trust that authority. Given "test-selfsigned", it shows a self-signed certificate
// instead, which no client may trust.
class TlsFileServer
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        qint64 sendOnly = -1; // >= 0: announce the whole body, send this much, then close
        QByteArray location;  // a redirect's target
        bool silent = false;  // take the request and never answer it
    };

    static QString dataFile(const QString &name)
    {
        return QString::fromLocal8Bit(qgetenv("QV_TEST_DATA")) + u'/' + name;
    }
    static QString authorityFile() { return dataFile(QStringLiteral("test-authority.pem")); }

    // m_thread receives this before the members declared after it exist, so the thread is started
    // in the body, when all of them are ready.
    explicit TlsFileServer(const QString &certificate = QStringLiteral("test-server"))
        : m_certificate(certificate), m_thread(this)
    {
        m_thread.start();
        m_ready.acquire();
    }
    // The event loop has to end before the members go, as the server thread reaches the mutex and
    // the reply table through m_owner.
    ~TlsFileServer()
    {
        m_thread.quit();
        m_thread.wait();
    }

    TlsFileServer(const TlsFileServer &) = delete;
    TlsFileServer &operator=(const TlsFileServer &) = delete;

    bool isListening() const { return m_port != 0; }
    QString url(const QString &path) const
    {
        // The port goes in first: a path such as "/a%20b" put in before it would have its %20
        // taken for a place marker.
        return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    void serve(const QByteArray &path, const Reply &reply)
    {
        QMutexLocker lock(&m_mutex);
        m_replies.insert(path, reply);
    }
    QStringList requested() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requested;
    }

private:
    class Thread : public QThread
    {
    public:
        explicit Thread(TlsFileServer *owner) : m_owner(owner) {}

    protected:
        void run() override
        {
            QSslServer server;
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            QFile cert(dataFile(m_owner->m_certificate + QStringLiteral(".pem")));
            QFile key(dataFile(m_owner->m_certificate + QStringLiteral(".key")));
            if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
                config.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
                config.setPrivateKey(QSslKey(&key, QSsl::Rsa, QSsl::Pem));
            }
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            server.setSslConfiguration(config);
            QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&server, this] {
                while (QTcpSocket *next = server.nextPendingConnection())
                    m_owner->answer(static_cast<QSslSocket *>(next));
            });
            if (server.listen(QHostAddress::LocalHost, 0))
                m_owner->m_port = server.serverPort();
            // Released even when listen() failed, or the constructor would wait for ever; the port
            // then stays 0 and isListening() is false. The port is written before the release, so
            // the other thread can read it without the mutex.
            m_owner->m_ready.release();
            exec();
        }

    private:
        TlsFileServer *m_owner;
    };

    void answer(QSslSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // A request can arrive in pieces, so the bytes collect in the shared buffer until the
            // blank line that ends the headers.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            const QByteArray path = requestLine.value(1);
            Reply reply;
            bool known = false;
            {
                QMutexLocker lock(&m_mutex);
                m_requested << QString::fromLatin1(path);
                known = m_replies.contains(path);
                if (known)
                    reply = m_replies.value(path);
            }
            if (!known) {
                reply.status = 404;
                reply.body = "not here";
            }
            if (reply.silent)
                return;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            if (!reply.location.isEmpty())
                head += "Location: " + reply.location + "\r\n";
            head += "Connection: close\r\n\r\n";
            socket->write(head);
            // With a body of 1000 bytes and sendOnly 100, the header announces 1000 and 100 follow
            // before the close: a broken download for the client.
            socket->write(reply.sendOnly >= 0 ? reply.body.left(reply.sendOnly) : reply.body);
            socket->disconnectFromHost();
        });
    }

    QString m_certificate;
    Thread m_thread;
    QSemaphore m_ready;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QHash<QByteArray, Reply> m_replies;
    QStringList m_requested;
};
