#include "content/design/HtmlLoaders.h"

// The loaders need Qt WebEngine; a build without it leaves them out.
#if __has_include(<QWebEngineView>)

#include "server/TextHelpers.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <functional>

namespace {

// The engine turns set content into a data: address, and refuses an address longer than this.
constexpr qsizetype maxContentAddress = 2 * 1024 * 1024;

// Set content without a base becomes a document whose own address is the whole data: address, which
// the engine copies at every step of the load (a 1 MB page loads 0.4 s slower). An empty data: address
// as the base keeps what such a document is: a data: page of no origin, whose relative addresses lead
// nowhere.
QUrl contentBase()
{
    return QUrl(QStringLiteral("data:text/html,"));
}

// Waits, with events running, until done() is called or the view goes away.
class Wait
{
public:
    explicit Wait(QWebEngineView *view)
    {
        // Events run while the page loads; one of them may close the window.
        QObject::connect(view, &QObject::destroyed, &m_loop, [this] { done(); });
    }
    void done()
    {
        m_done = true;
        m_loop.quit();
    }
    void exec()
    {
        if (!m_done)
            m_loop.exec();
    }
    QEventLoop &loop() { return m_loop; }

private:
    QEventLoop m_loop;
    bool m_done = false;
};

void setContentAndWait(QWebEngineView *browser, const QByteArray &bytes, const QString &mimeType)
{
    Wait wait(browser);
    QObject::connect(browser, &QWebEngineView::loadFinished, &wait.loop(), [&wait] { wait.done(); });
    browser->setContent(bytes, mimeType, contentBase());
    wait.exec();
}

void load(QWebEngineView *browser, const QByteArray &bytes, const QString &mimeType,
          const std::function<QString()> &text)
{
    if (!browser)
        return;
    const qsizetype addressSize = 6 + mimeType.size() + bytes.toPercentEncoding().size();
    if (addressSize < maxContentAddress) {
        setContentAndWait(browser, bytes, mimeType);
        return;
    }
    // Too large for a data: address: the page is written into an empty document instead, from the
    // console's own script world, so that it is written even where the page's own scripts are off.
    QPointer<QWebEngineView> view(browser);
    setContentAndWait(browser, QByteArray(), QStringLiteral("text/html;charset=utf-8"));
    if (!view)
        return;
    const QByteArray literal = QJsonDocument(QJsonArray{text()}).toJson(QJsonDocument::Compact);
    const QString script = QStringLiteral("document.open();document.write(%1[0]);document.close();")
                               .arg(QString::fromUtf8(literal));
    Wait wait(browser);
    browser->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                   [&wait, view](const QVariant &) {
                                       if (view)
                                           wait.done();
                                   });
    wait.exec();
}

} // namespace

void LoadHtmlWide(QWebEngineView *browser, const QString &html)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + 2 * html.size());
    for (const QChar c : html) {
        const char16_t unit = c.unicode();
        bytes.append(char(unit & 0xFF));
        bytes.append(char(unit >> 8));
    }
    load(browser, bytes, QStringLiteral("text/html;charset=utf-16le"), [&] { return html; });
}

void LoadHtmlUtf8(QWebEngineView *browser, const QString &html)
{
    load(browser, QByteArray("\xEF\xBB\xBF") + html.toUtf8(), QStringLiteral("text/html;charset=utf-8"),
         [&] { return html; });
}

void LoadHtmlAnsi(QWebEngineView *browser, const QByteArray &html)
{
    load(browser, html, QStringLiteral("text/html;charset=windows-1252"),
         [&] { return Win1252ToWide(html); });
}

#endif
