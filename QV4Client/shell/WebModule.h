#pragma once

#include "shell/ConsoleProtocol.h"
#include "shell/ShellWindows.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>

class BrowserControl;
class TfrmMain;

// The main window's web module: the content builder page in a browser of its own inside pnlWebPanel,
// loaded once in the background and kept across module switches, and the page's console messages read
// as requests to the console (status texts, addresses to open, downloads, diagnosis dumps, unsaved
// documents). Only messages of the module's own origin are obeyed.
class WebModule : public QObject, public WebModuleView, private ConsoleProtocolHost
{
    Q_OBJECT
public:
    WebModule(TfrmMain &main, QWidget *pnlWebPanel);
    ~WebModule() override;

    // ---- What the main window calls ----
    QWidget *WebBrowser() const override;
    void LoadWebModule() override;
    void SetWebMediaPlaying(bool play) override;
    void SetContextMenuTrimming(bool on) override;
    void lblVersionMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) override;

    // A message over the web-module area (and its status text); an empty message shows the browser.
    void ShowWebMessage(const QString &message, const QString &status);

    // ---- The browser's events ----
    void ChromiumBrowserConsoleMessage(const QString &message, const QString &source, int line);
    void ChromiumBrowserLoadError(const QUrl &failedUrl, int errorCode, const QString &errorText);

    BrowserControl *browser() const { return m_browser; }
    // The address last loaded. Messages are obeyed only from its origin or from that of the module's
    // own address (WebModuleURL when it was loaded), which differ when the client's address was put in
    // front.
    QUrl moduleAddress() const { return m_moduleAddress; }
    // Runs a script in the page's main frame.
    void runScript(const QString &script);

    // The page scripts of the diagnosis gestures and of the media switch.
    static QString mediaScript(bool play);
    static const QString startDumpScript;
    static const QString stopDumpScript;
    static const QString domDumpScript;

Q_SIGNALS:
    // A console message was read; trusted tells whether it was acted on.
    void consoleMessageRead(const QString &message, bool trusted);

private:
    // ConsoleProtocolHost
    bool webAreaVisible() const override;
    void setStatusText(const QString &text) override;
    void openExternalUrl(const QUrl &url) override;
    void downloadFile(const ConsoleDownload &download) override;
    QString dumpFolder() const override;
    QString webServiceBasePath() const override;

    TfrmMain &m_main;
    QPointer<BrowserControl> m_browser;
    ConsoleProtocol m_protocol;
    QUrl m_moduleAddress;
    QUrl m_moduleUrl;
};

// The per-user folder where diagnosis dumps go: the installation's per-user data folder, else the
// application's data folder.
QString webModuleDumpFolder();

// Registers the web module and the creative window with the main window's start-up hooks. The shell's
// own start-up registers them already; tests that reset the hooks call it again.
void installWebModuleHooks();
