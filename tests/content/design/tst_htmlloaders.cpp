#include "content/design/HtmlLoaders.h"
#include "server/TextHelpers.h"
#include "support/PngBytes.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#if __has_include(<QWebEngineView>)
#include "content/design/MessagePreviewPage.h"

#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#define QV_HAVE_WEBENGINE 1
#endif

namespace {

#ifdef QV_HAVE_WEBENGINE
// What the page shows, read back from the engine.
QString bodyText(QWebEngineView &view)
{
    QString text;
    bool done = false;
    view.page()->runJavaScript(QStringLiteral("document.body.textContent"), [&](const QVariant &result) {
        text = result.toString();
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QStringLiteral("<no answer>");
    return text;
}

// The width the engine decoded the page's image at, read from the console's own script world, so it
// is answered also where the page's own scripts are off.
int imageWidth(QWebEngineView &view)
{
    int width = -1;
    bool done = false;
    view.page()->runJavaScript(
        QStringLiteral("document.images.length ? document.images[0].naturalWidth : -1"),
        QWebEngineScript::ApplicationWorld, [&](const QVariant &result) {
            width = result.toInt();
            done = true;
        });
    QTest::qWaitFor([&] { return done; }, 10000);
    return width;
}

// A web server on this machine answering every request with one small picture.
class PictureServer : public QTcpServer
{
public:
    PictureServer()
    {
        m_png = pngBytes(7, 5, Qt::red);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_request += socket->readAll();
                    if (!m_request.contains("\r\n\r\n"))
                        return;
                    ++requests;
                    m_request.clear();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(m_png.size()) + "\r\n\r\n" + m_png);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
    int requests = 0;

private:
    QByteArray m_png;
    QByteArray m_request;
};
#endif

#ifdef QV_HAVE_WEBENGINE
// Loads the page through loader 0 (wide), 1 (UTF-8) or 2 (8-bit: Windows-1252 bytes, as the console
// hands them over).
void loadWith(int loader, QWebEngineView &view, const QString &html)
{
    switch (loader) {
    case 0:
        LoadHtmlWide(&view, html);
        break;
    case 1:
        LoadHtmlUtf8(&view, html);
        break;
    default:
        LoadHtmlAnsi(&view, WideToWin1252(html));
        break;
    }
}
#endif

} // namespace

class TestHtmlLoaders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void loaders_data();
    void loaders();
    void remotePictures_data();
    void remotePictures();
    void destroyedWhileLoading();
};

void TestHtmlLoaders::initTestCase()
{
#ifndef QV_HAVE_WEBENGINE
    QSKIP("built without Qt WebEngine");
#endif
}

void TestHtmlLoaders::loaders_data()
{
    QTest::addColumn<int>("loader");
    QTest::addColumn<QString>("text");
    const QString mixed = QString::fromUtf8("Grüße – Привет – 日本語 – 😀");
    QTest::newRow("wide") << 0 << mixed;
    QTest::newRow("utf-8") << 1 << mixed;
    QTest::newRow("ansi") << 2 << QString::fromUtf8("Grüße – 5 € – “quoted”");
    // Beyond what the engine takes as set content.
    const QString large(700 * 1024, QChar(0xE4));
    QTest::newRow("large wide") << 0 << large + mixed;
    QTest::newRow("large utf-8") << 1 << large + mixed;
    QTest::newRow("large ansi") << 2 << large + QString::fromUtf8("€ end");
}

void TestHtmlLoaders::loaders()
{
#ifdef QV_HAVE_WEBENGINE
    QFETCH(int, loader);
    QFETCH(QString, text);
    QWebEngineView view;
    view.resize(400, 300);
    view.show();
    // A declaration that disagrees with the bytes must not win over what the loader says they are.
    const QString html = QStringLiteral("<html><head><meta charset=\"iso-8859-5\"></head><body>") + text +
                         QStringLiteral("</body></html>");
    loadWith(loader, view, html);
    // The loaders return once the page is there.
    const QString shown = bodyText(view);
    QVERIFY2(shown == text, qPrintable(QStringLiteral("%1 characters shown, %2 expected, ending in %3")
                                           .arg(shown.size())
                                           .arg(text.size())
                                           .arg(shown.right(20))));
#endif
}

void TestHtmlLoaders::remotePictures_data()
{
    QTest::addColumn<int>("loader");
    QTest::addColumn<int>("padding");
    QTest::newRow("wide") << 0 << 0;
    QTest::newRow("utf-8") << 1 << 0;
    QTest::newRow("ansi") << 2 << 0;
    QTest::newRow("large utf-8") << 1 << 800 * 1024;
}

void TestHtmlLoaders::remotePictures()
{
#ifdef QV_HAVE_WEBENGINE
    // A message's pictures sit on the content host: the preview shows them, whichever loader wrote it,
    // with the page's own scripts off as the preview has them.
    QFETCH(int, loader);
    QFETCH(int, padding);
    PictureServer server;
    QVERIFY(server.isListening());
    QWebEngineView view;
    view.setPage(new MessagePreviewPage(&view));
    view.resize(400, 300);
    view.show();
    const QString html =
        QStringLiteral("<html><body><img src=\"http://127.0.0.1:%1/p.png\"><p>%2</p></body></html>")
            .arg(server.serverPort())
            .arg(QString(padding, u' '));
    loadWith(loader, view, html);
    QTRY_COMPARE_WITH_TIMEOUT(imageWidth(view), 7, 10000);
    QCOMPARE(server.requests, 1);
#endif
}

void TestHtmlLoaders::destroyedWhileLoading()
{
#ifdef QV_HAVE_WEBENGINE
    // Events run while the page loads; one of them closes the window.
    auto *view = new QWebEngineView;
    QPointer<QWebEngineView> alive(view);
    QTimer::singleShot(0, view, [view] { delete view; });
    LoadHtmlUtf8(view, QStringLiteral("<p>x</p>"));
    QVERIFY(!alive);
#endif
}

int main(int argc, char **argv)
{
    // The engine's sandbox refuses to start as root (CI).
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestHtmlLoaders test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_htmlloaders.moc"
