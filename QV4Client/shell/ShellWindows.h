#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <memory>

class QWidget;
class TfrmMain;

// The start-up options of the command line, held by the main window (TfrmMain derives from this, so
// other windows read frmMain->CmdToken and the like). Defaults are those before any argument is read.
struct TCommandLineOptions
{
    // Every argument, the program path first; restarts pass arguments on from here.
    QStringList CommandLineArgs;
    // The host window to embed into (an X11 window id); 0 when not embedded.
    quint64 HostWindow = 0;
    // Its top-level ancestor, found when the console embeds itself.
    quint64 HostTopWindow = 0;
    QString CmdToken;
    QString CmdUser;
    QString CmdPassword;
    QString CmdServicePath;
    QString CmdModule;
    qint32 CmdCreativeID = -777;
    qint32 CmdCreativeCategoryID = -777;
    bool HostAppMode = false;
};

// The web module as the main window drives it: its browser control lives in the main window's
// pnlWebPanel, hidden until module 3 is shown, and keeps its page across module switches.
class WebModuleView
{
public:
    virtual ~WebModuleView() = default;

    // The browser control (made with pnlWebPanel as parent; the main window lays it out).
    virtual QWidget *WebBrowser() const = 0;
    // Loads WebModuleURL when needed (shows "Loaded" when the page is there already).
    virtual void LoadWebModule() = 0;
    virtual void SetWebMediaPlaying(bool play) = 0;
    // The page's context menu is trimmed while the switch is on.
    virtual void SetContextMenuTrimming(bool on) = 0;
    // The diagnosis and reload gestures on the version label.
    virtual void lblVersionMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) = 0;
};

// State of the web module page, shared by the main window's browser and the web browser window.
extern bool WebModuleDirty;        // some document of the page has unsaved changes
extern bool WebModuleLoaded;       // the browser holds the web module page
extern QStringList DirtyDocuments; // identifiers of the page's documents with unsaved changes

// The windows of the start-up sequence that live beside the main window in the shell. Their units
// fill these when the program starts (a static registrar in their .cpp files, or a call before the
// main window is made); an empty entry falls back to what is noted beside it, so that the main
// window runs (and is tested) without them.
struct ShellWindowHooks
{
    // Reads the arguments (program path first) into the options. Empty: only CommandLineArgs is set.
    std::function<TCommandLineOptions(const QStringList &arguments)> parseCommandLine;
    // The web-service base path for these options, ending with "/" (or empty). Empty hook: the
    // "wspath:" option, else the program description cut at its first "&".
    std::function<QString(const TCommandLineOptions &options, const QString &programFolder)>
        webServiceBasePath;
    // Finishes a self-update when the running file is the downloaded copy (which ends the process),
    // else removes leftover update files; returns whether any was found. Empty: false.
    std::function<bool(TfrmMain &main)> finishSelfUpdate;
    // Offers installation when the console does not run from its install folder; may end the
    // process. Empty: nothing.
    std::function<void(TfrmMain &main)> checkInstallation;
    // Shows the loading window modally (version check, update, required files); may end the
    // process. Empty: nothing.
    std::function<void(TfrmMain &main)> runLoadingWindow;
    // Makes the login window inside pnlMain (filling it) and shows it, or in host-application mode
    // starts its automatic login instead. Returns the window. Empty: no login window.
    std::function<QWidget *(TfrmMain &main, QWidget *pnlMain)> createLoginWindow;
    // Makes the web module's browser in pnlWebPanel, hidden. Empty: no web module.
    std::function<std::unique_ptr<WebModuleView>(TfrmMain &main, QWidget *pnlWebPanel)> createWebModule;
    // Opens the creative of the command line in the web browser window (host-application mode, after
    // login). Empty: nothing.
    std::function<void(TfrmMain &main)> openCreativeFromCommandLine;
    // Makes the windows that the program body creates right after the main window and keeps for the
    // whole run (the content wizard's last page). Empty: nothing.
    std::function<void()> createStartupWindows;
};

ShellWindowHooks &shellWindowHooks();
// Fills the hooks with the shell's own windows (start-up, login, web module); the program body calls it
// once, before the main window is made, as each module registers its own windows.
void registerShellWindows();
// Back to empty hooks; for tests.
void resetShellWindowHooks();

// The start of the questions before the web module's unsaved work is thrown away: "You have unsaved
// changes in " and the module's name as the navigation shows it, then a full stop and two spaces.
QString UnsavedWebModuleChanges();

// The rights notice of the build, shown when the skin asks for it (main, loading and install windows).
QString CopyrightNotice();
