/*
 * Runs the web module's page in a browser control inside the main window. LoadWebModule builds the
 * address and starts the load; console messages come back from the page and, once their origin is
 * accepted, go to the protocol object, which is given this module to call back. The global flags
 * WebModuleLoaded and WebModuleDirty decide whether a call loads the page, asks first or just
 * reports it as loaded. Messages and the page share one area, and ShowWebMessage switches between
 * them.
 */
#include "shell/WebModule.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/WebHelpers.h"
#include "shell/AppEnd.h"
#include "shell/BrowserControl.h"
#include "shell/frmMain.h"
#include "shell/frmWebBrowser.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QStandardPaths>

namespace {

// Lets labels and status texts repaint in the middle of a long step, while clicks and keys stay
// queued so that they cannot start another action.
void processPendingEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

QString unsavedChangesQuestion()
{
    return UnsavedWebModuleChanges() + QStringLiteral("Are you sure you want to exit?");
}

// Tells whether a GET of the address succeeds; the response is discarded and an exception counts
// as unreachable.
bool probe(const QString &url)
{
    try {
        return runBlockingKeepingUiAlive([&url] {
            std::unique_ptr<QBuffer> stream;
            return HttpGet(url, stream);
        });
    } catch (const std::exception &) {
        return false;
    }
}

void setFontColour(QLabel *label, const QColor &colour)
{
    if (!label)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

const QString WebModule::startDumpScript =
    QStringLiteral("App.log(\"DOM Dump\",\"%startdumpallconsolemessages%\", \"Start Debug Log\");");
const QString WebModule::stopDumpScript =
    QStringLiteral("App.log(\"DOM Dump\",\"%stopdumpallconsolemessages%\", \"Stop Debug Log\");");
const QString WebModule::domDumpScript =
    QStringLiteral("App.log(\"DOM Dump\",\"%consoledump%\", document.documentElement.innerHTML);");

QString WebModule::mediaScript(bool play)
{
    return QStringLiteral(
               "$(App.current.documents.activeDocument().documentContainer).trigger(\"startStopMedia\", ") +
           (play ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(");");
}

// The protocol gets a pointer to the main window's DumpConsoleMessages, the same flag that
// lblVersionMouseDown reads, so the main window must outlive this object.
WebModule::WebModule(TfrmMain &main, QWidget *pnlWebPanel)
    : m_main(main), m_protocol(*this, &main.DumpConsoleMessages)
{
    m_browser = new BrowserControl(pnlWebPanel);
    m_browser->setObjectName(QStringLiteral("WebBrowser"));
    m_browser->hide();
    // Handled from the event loop, not inside the engine's callback: a message may open a dialog.
    connect(
        m_browser, &BrowserControl::consoleMessage, this,
        [this](QWebEnginePage::JavaScriptConsoleMessageLevel, const QString &message, int line,
               const QString &source) { ChromiumBrowserConsoleMessage(message, source, line); },
        Qt::QueuedConnection);
    connect(m_browser, &BrowserControl::loadError, this, &WebModule::ChromiumBrowserLoadError);
}

WebModule::~WebModule()
{
    // The browser is the module's: with it go its page and the engine's processes that serve it.
    std::unique_ptr<BrowserControl> browser(m_browser.data());
}

QWidget *WebModule::WebBrowser() const
{
    return m_browser;
}

void WebModule::LoadWebModule()
{
    QVSession &session = Session();
    // This case arises when a reload was requested while the page has unsaved work. On any answer
    // but Yes the flag is set back to true, so the present page stays and later calls do not ask
    // again.
    if (WebModuleDirty && !session.WebModuleURL.isEmpty() && !WebModuleLoaded) {
        if (MessageDlg(unsavedChangesQuestion(), MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) !=
            ModalResult::Yes) {
            WebModuleLoaded = true;
            return;
        }
    }
    if (session.WebModuleURL.isEmpty())
        return;

    setStatusText(QStringLiteral(" Status: Campaign Builder Loading"));
    // An empty message brings the web panel back in place of an earlier error text.
    ShowWebMessage(QString(), QString());
    // The dirty state is dropped only when the page is really going to be loaded again; a mere
    // switch back to the module keeps it.
    if (!WebModuleLoaded)
        m_main.ClearWebDirtyState();
    if (WebModuleLoaded) {
        setStatusText(QStringLiteral(" Status: Campaign Builder Loaded"));
        return;
    }

    // A token from the command line takes precedence over the session's own.
    const QString token = !m_main.CmdToken.isEmpty() ? m_main.CmdToken : session.SessionToken();
    // The plain address is tried first. Only if it cannot be reached, and client settings exist,
    // is MHWebUrl handed on as the prefix for the address.
    const bool reachable = probe(session.WebModuleURL);
    const QString prefix =
        (!reachable && session.ClientSettings) ? session.ClientSettings->MHWebUrl : QString();
    const QString address = webModuleAddress(session.WebModuleURL, token, session.WebModuleParams, prefix);
    // Both addresses are stored before the load starts, because console messages are checked
    // against them.
    m_moduleAddress = QUrl(address);
    m_moduleUrl = QUrl(session.WebModuleURL);
    if (m_browser)
        m_browser->load(m_moduleAddress);
    // Set when the load is started, not when it has finished, so a later call reports the status
    // instead of loading again.
    WebModuleLoaded = true;
}

void WebModule::SetWebMediaPlaying(bool play)
{
    runScript(mediaScript(play));
}

void WebModule::SetContextMenuTrimming(bool on)
{
    setBrowserContextMenuTrimming(on);
}

void WebModule::lblVersionMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    const bool shiftAndCtrl =
        modifiers.testFlag(Qt::ShiftModifier) && modifiers.testFlag(Qt::ControlModifier);
    // Shift+Ctrl+left click logs the page's DOM. With Alt held as well it switches the console
    // dump: the version label turns red when the start script is sent and goes back to its
    // brown-grey with the stop script. The flag itself is only read here.
    if (shiftAndCtrl && button == Qt::LeftButton) {
        if (!modifiers.testFlag(Qt::AltModifier)) {
            runScript(domDumpScript);
        } else if (m_main.DumpConsoleMessages) {
            setFontColour(m_main.lblVersion(), QColor(0x4C, 0x46, 0x41));
            runScript(stopDumpScript);
        } else {
            setFontColour(m_main.lblVersion(), QColor(0xFF, 0x00, 0x00));
            runScript(startDumpScript);
        }
        return;
    }
    // Ctrl+right click without Shift reloads. Clearing the loaded flag is what makes LoadWebModule
    // load again, and also what lets it ask about unsaved changes.
    if (!shiftAndCtrl && button == Qt::RightButton && modifiers.testFlag(Qt::ControlModifier)) {
        if (!Session().WebModuleURL.isEmpty())
            WebModuleLoaded = false;
        LoadWebModule();
    }
}

// With a text, the web panel is hidden, the label is shown and events are processed so that it is
// painted before the caller goes on. With an empty text the page returns and status is ignored.
void WebModule::ShowWebMessage(const QString &message, const QString &status)
{
    QLabel *label = m_main.lblMessage();
    if (!message.isEmpty()) {
        label->setText(TranslateText(message));
        label->show();
        setStatusText(QStringLiteral(" Status: ") + status);
        if (m_browser)
            m_browser->lower();
        m_main.pnlWebPanel()->hide();
        m_main.pnlWebBrowser()->raise();
        processPendingEvents();
        return;
    }
    m_main.pnlWebPanel()->show();
    m_main.pnlWebBrowser()->lower();
    label->hide();
}

void WebModule::ChromiumBrowserConsoleMessage(const QString &message, const QString &source, int line)
{
    Q_UNUSED(line);
    const QUrl page = m_browser ? m_browser->url() : QUrl();
    const bool trusted = isConsoleMessageTrusted(QList<QUrl>{m_moduleAddress, m_moduleUrl}, page, source);
    // A rejected message does not reach the protocol, but the signal is still emitted for it with
    // the verdict.
    if (trusted)
        m_protocol.handleMessage(message);
    Q_EMIT consoleMessageRead(message, trusted);
}

void WebModule::ChromiumBrowserLoadError(const QUrl &failedUrl, int errorCode, const QString &errorText)
{
    Q_UNUSED(errorCode);
    Q_UNUSED(errorText);
    // Some failures are left for the page to deal with; the others replace the page with a
    // message.
    if (isLoadErrorLeftToPage(failedUrl.toString(), true))
        return;
    ShowWebMessage(loadErrorMessage(), loadErrorStatus(Session().WebModuleURL));
}

void WebModule::runScript(const QString &script)
{
    if (m_browser)
        m_browser->page()->runJavaScript(script);
}

bool WebModule::webAreaVisible() const
{
    // isVisibleTo ignores whether the main window itself is shown, so the answer holds while that
    // window is hidden.
    return m_main.pnlWebBrowser()->isVisibleTo(&m_main);
}

void WebModule::setStatusText(const QString &text)
{
    m_main.setPanelText(2, text);
}

// An address that isOpenableAddress refuses is dropped silently. If opening fails, the user is
// shown the address so that it can be copied out by hand.
void WebModule::openExternalUrl(const QUrl &url)
{
    if (!isOpenableAddress(url))
        return;
    const QString address = url.toString(QUrl::FullyEncoded);
    if (!openExternalAddress(address))
        m_main.ShowMessageForm(
            TranslateText(QStringLiteral("The page could not be opened: no program on this "
                                         "computer opens its address.")) +
            QStringLiteral("\n") + address);
}

void WebModule::downloadFile(const ConsoleDownload &download)
{
    // Starts as the suggested name, and the save dialog may replace it with the chosen path.
    // Cancelling ends here, before any status text changes.
    QString target = download.fileName;
    if (!m_main.SaveDialog1Execute(target))
        return;
    bool received = false;
    {
        TPacifier busy(&m_main, true, TranslateText(QStringLiteral("Downloading...")), true);
        setStatusText(QStringLiteral(" Status: Downloading File ... ") + download.fileName);
        processPendingEvents();
        received = DownloadFileInet(download.address.toString(QUrl::FullyEncoded), target);
    }
    if (received) {
        setStatusText(QStringLiteral(" Status: File Download Done"));
        processPendingEvents();
        return;
    }
    // A download that did not arrive whole is not reported as done.
    setStatusText(QStringLiteral(" Status: File Download Failed"));
    processPendingEvents();
    MessageDlg(TranslateText(QStringLiteral("The file could not be downloaded.")), MsgDlgType::Error,
               MsgDlgBtn::OK);
}

QString WebModule::dumpFolder() const
{
    return webModuleDumpFolder();
}

QString WebModule::webServiceBasePath() const
{
    return Session().WebServiceBasePath;
}

// An install directory name rejected with EUnsafeFolderName is treated like an absent one: both
// fall through to the platform's local data folder.
QString webModuleDumpFolder()
{
    const auto &skin = Session().SkinInfo;
    if (skin && !skin->InstallDirectory.isEmpty()) {
        try {
            return GetUserDataFolder(skin->InstallDirectory);
        } catch (const EUnsafeFolderName &) {
        }
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

void installWebModuleHooks()
{
    ShellWindowHooks &hooks = shellWindowHooks();
    hooks.createWebModule = [](TfrmMain &main, QWidget *pnlWebPanel) -> std::unique_ptr<WebModuleView> {
        return std::make_unique<WebModule>(main, pnlWebPanel);
    };
    hooks.openCreativeFromCommandLine = [](TfrmMain &main) { OpenCreativeFromCommandLine(main); };
}
