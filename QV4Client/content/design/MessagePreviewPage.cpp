#include "content/design/MessagePreviewPage.h"

#include "shell/AppEnd.h"

#include <QWebEngineSettings>

namespace {

// A window a link asks for never opens: its first navigation is the link's address, which goes to
// the system's browser, and the page goes away.
class LinkCatcherPage : public QWebEnginePage
{
public:
    LinkCatcherPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
    {
        settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (isMainFrame && type == NavigationTypeLinkClicked && MessagePreviewPage::isWebAddress(url))
            openExternalAddress(url.toString(QUrl::FullyEncoded));
        deleteLater();
        return false;
    }

    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
};

} // namespace

MessagePreviewPage::MessagePreviewPage(QObject *parent) : QWebEnginePage(parent)
{
    auto *s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
}

void MessagePreviewPage::setOwnScripts(bool on)
{
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, on);
}

bool MessagePreviewPage::isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool MessagePreviewPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // The console sets the content it shows; a page asks for a navigation only by a link, a form, a
    // refresh or a frame, and none of those is followed here.
    const QString scheme = url.scheme().toLower();
    if (isMainFrame && type == NavigationTypeTyped &&
        (scheme == QLatin1String("data") || url.toString() == QLatin1String("about:blank")))
        return true;
    if (isMainFrame && type == NavigationTypeLinkClicked && isWebAddress(url))
        openExternalAddress(url.toString(QUrl::FullyEncoded));
    return false;
}

QWebEnginePage *MessagePreviewPage::createWindow(WebWindowType)
{
    return new LinkCatcherPage(profile(), this);
}
