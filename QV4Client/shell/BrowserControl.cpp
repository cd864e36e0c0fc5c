/*
 * Embeds a web page in the console and passes its events on. The constructor prepares the engine's
 * environment, sets up the page, and forwards its console messages and load failures as signals of
 * the view. A context menu request runs from contextMenuEvent to createContextMenu, which filters
 * the engine's standard menu through keptInTrimmedContextMenu while the process-wide switch is on.
 */
#include "shell/BrowserControl.h"

#include "foundation/DnD.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineSettings>

#include <atomic>

#include <unistd.h>

namespace {

std::atomic<bool> g_trimContextMenus{true};

// The engine's sandbox cannot run as root (as in CI); only then is it switched off, before the engine
// starts with the first page.
void prepareWebEngine()
{
    // A variable that is already set, to whatever value, takes precedence over this default.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// Runs prepareWebEngine during static initialisation; the repeated call in the BrowserControl
// constructor then changes nothing.
[[maybe_unused]] const bool g_enginePrepared = [] {
    prepareWebEngine();
    return true;
}();

} // namespace

void setBrowserContextMenuTrimming(bool on)
{
    g_trimContextMenus = on;
}

bool browserContextMenuTrimming()
{
    return g_trimContextMenus;
}

bool keptInTrimmedContextMenu(QWebEnginePage::WebAction action, bool editable)
{
    // Navigation, reload, saving, source and inspection go; an editable field keeps cut, copy and paste.
    if (!editable)
        return false;
    return action == QWebEnginePage::Cut || action == QWebEnginePage::Copy || action == QWebEnginePage::Paste;
}

BrowserPage::BrowserPage(QObject *parent) : QWebEnginePage(parent) {}

void BrowserPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                           int lineNumber, const QString &sourceId)
{
    Q_EMIT consoleMessage(level, message, lineNumber, sourceId);
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceId);
}

BrowserControl::BrowserControl(QWidget *parent) : QWebEngineView(parent)
{
    prepareWebEngine();
    m_page = new BrowserPage(this);
    // The page is installed before its settings are touched because they belong to the page, not
    // to the view. As a child of the view it is destroyed with it.
    setPage(m_page);
    QWebEngineSettings *settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    m_dnd = new TDnD(this);

    connect(m_page, &BrowserPage::consoleMessage, this, &BrowserControl::consoleMessage);
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        // Started, stopped and succeeded loads also arrive through this signal and are passed over
        // here.
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus ||
            info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
            return;
        Q_EMIT loadError(info.url(), info.errorCode(), info.errorString());
    });
}

QMenu *BrowserControl::createContextMenu()
{
    QMenu *menu = createStandardContextMenu();
    if (!menu || !browserContextMenuTrimming())
        return menu;
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    // Without a request the place counts as not editable, so a trimmed menu ends up empty.
    const bool editable = request && request->isContentEditable();
    static const QWebEnginePage::WebAction candidates[] = {QWebEnginePage::Cut, QWebEnginePage::Copy,
                                                           QWebEnginePage::Paste};
    QList<QAction *> kept;
    for (QWebEnginePage::WebAction action : candidates) {
        // The standard menu holds the page's own action objects, so entries can be recognised by
        // pointer, whatever the language of their texts.
        if (keptInTrimmedContextMenu(action, editable))
            kept.append(m_page->action(action));
    }
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        // Separators are not in kept either and go with the rest. The loop walks a copy of the
        // list, so removing entries does not disturb it.
        if (!kept.contains(action))
            menu->removeAction(action);
    }
    if (menu->actions().isEmpty()) {
        menu->deleteLater();
        return nullptr;
    }
    return menu;
}

void BrowserControl::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu();
    // Emitted before popup, so receivers get the menu while it is not yet on screen.
    Q_EMIT contextMenuShown(menu);
    if (!menu)
        return;
    // popup returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(event->globalPos());
}
