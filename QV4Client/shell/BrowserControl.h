#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

class QMenu;
class TDnD;

// The process-wide switch of the embedded browsers' context menus: while it is on (from the start)
// a page's context menu keeps only the clipboard commands of an editable field and is not shown at
// all elsewhere. The send wizard's last page switches it off while it exists; the main window
// switches it on again when it shows the web module.
void setBrowserContextMenuTrimming(bool on);
bool browserContextMenuTrimming();

// Whether a trimmed context menu keeps the command; editable: the menu is for an editable field.
bool keptInTrimmedContextMenu(QWebEnginePage::WebAction action, bool editable);

// The page of an embedded browser: its console messages are passed on as a signal and then to the
// engine's own console handling.
class BrowserPage : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit BrowserPage(QObject *parent = nullptr);

Q_SIGNALS:
    void consoleMessage(QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString &message,
                        int lineNumber, const QString &sourceId);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceId) override;
};

// The console's embedded browser: a web view with a BrowserPage, plug-ins and accelerated canvas off,
// drops refused, the context menu trimmed by the process-wide switch, and the failure of a page's load
// reported as one signal.
class BrowserControl : public QWebEngineView
{
    Q_OBJECT
public:
    explicit BrowserControl(QWidget *parent = nullptr);

    BrowserPage *browserPage() const { return m_page; }

    // The context menu for the engine's last request, trimmed while the switch is on; null when
    // nothing is left to show. The caller owns it.
    QMenu *createContextMenu();

Q_SIGNALS:
    void consoleMessage(QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString &message,
                        int lineNumber, const QString &sourceId);
    // The page could not be loaded (network, certificate or address failures; an HTTP error status
    // shows the server's page instead).
    void loadError(const QUrl &failedUrl, int errorCode, const QString &errorText);
    // The context menu that was just shown (for diagnosis and tests); null when none was.
    void contextMenuShown(QMenu *menu);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    BrowserPage *m_page = nullptr;
    TDnD *m_dnd = nullptr;
};
