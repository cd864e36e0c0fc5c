#pragma once

#include "foundation/ControlHelpers.h"
#include "platform/ConsoleWindow.h"
#include "shell/ShellWindows.h"

#include <QImage>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <exception>
#include <memory>

class QFrame;
class QStatusBar;
class QTimer;

namespace qv::soap {
class ERemotableException;
}

namespace Ui {
class TfrmMain;
}

// A picture of the navigation panel: a module entry's image or the transparent label over it. It
// reports the mouse to the main window.
class TNavPicture : public QLabel
{
    Q_OBJECT
public:
    explicit TNavPicture(QWidget *parent = nullptr);

    // "over" while the mouse is over the entry.
    QString HelpKeyword;

Q_SIGNALS:
    void mouseEntered();
    void mouseLeft();
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint position);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

// The console's one main window, alive for the whole run: it starts the console (FormCreate), hosts
// the login window and every module window in pnlMain, the web module in pnlWebBrowser, the
// navigation in pnlLeft and the status bar. Other windows reach it through frmMain.
class TfrmMain : public QMainWindow, public StatusPanels, public TCommandLineOptions
{
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // ---- Start-up ----

    // The start-up sequence, from the command line to the login window. It may end the process.
    void FormCreate();
    // The arguments FormCreate reads (program path first); by default the application's.
    void setArguments(const QStringList &arguments)
    {
        m_arguments = arguments;
        m_argumentsSet = true;
    }
    void ParseCommandLine();
    // Installs HandleAppException as the application's exception handler.
    void InstallAppExceptionHandler();

    // ---- Fields ----
    bool ForceReopen = false;
    bool OtherInstancesRunning = false;
    bool DumpConsoleMessages = false;
    // The folder of the program file, ending with "/".
    QString ProgramFolder;
    QList<TNavPicture *> ModuleImages;
    QList<TNavPicture *> ModuleLabels;
    // The login window while it exists.
    QPointer<QWidget> frmLogin;

    // A file of the skin folder beside the program; the name is matched without letter case when no
    // file has exactly that name (the skin's names come from a case-blind platform).
    QString SkinFilePath(const QString &fileName) const;

    // ---- Status bar ----
    void setPanelText(int panel, const QString &text) override;
    QString panelText(int panel) const;

    // ---- Display ----
    void SetSkin();
    void lblVersionDblClick();
    // The save-file dialog of downloads: proposes fileName and returns the chosen one in it.
    bool SaveDialog1Execute(QString &fileName);

    // ---- Navigation and module windows ----
    void BuildModuleMenu();
    void AddCategoryHeader(int categoryId, int top);
    void AddModuleEntry(int moduleId, int top);
    void PaintModuleEntry(TNavPicture *image, int moduleId);
    void ModuleMouseDown(TNavPicture *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                         int y);
    void ModuleLabelMouseEnter(TNavPicture *sender);
    void ModuleLabelMouseLeave(TNavPicture *sender);
    void ModuleLabelMouseDown(TNavPicture *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                              int y);
    // Closes the previous module's window and opens CurrentModuleType.
    void OpenModule(int previous, bool resetDeploymentCriteria);
    // The form variable of a module type (null when the type has no window); className receives
    // the window class.
    QPointer<QWidget> *GetModuleForm(int moduleId, QString *className = nullptr) const;
    // The picture-name stem of a module ("menu-btnlm" for 2); empty when it has none.
    static QString ModuleImageStem(int moduleId);
    // The header picture of a category ("skin/menu-system.gif" for -1); empty when it has none.
    static QString CategoryHeaderPicture(int categoryId);
    void ClearWebDirtyState();
    // The web module's view; null in host-application mode or when the shell has none. Its browser
    // is made once the login window has first been painted, or here when it is wanted before.
    WebModuleView *WebModule();

    // ---- Failures and helpers for other windows ----
    void HandleAppException(QObject *sender, std::exception_ptr error);
    void ParseFaultDetail(const qv::soap::ERemotableException &error, int &code, int &second);
    void ShowMessageForm(const QString &text);
    void StartProgress(QWidget *parent);
    void StopProgress();
    void LoadGifResource(QLabel *image, const QString &resourceName);
    static QImage GifResource(const QString &resourceName);
    void LoadThumbnail(const QString &address, QLabel *image);
    void ShowHelp(const QString &topic);
    void InitUserManForm();
    void LoadClientLogo();
    // Host-application mode after login: the creative of the command line in the web browser window.
    void OpenCreativeFromCommandLine();
    // Redraws the status bar (the user panel draws from the session).
    void RepaintStatusBar();
    // The options a restarted console gets: the base path and, when keepHost, the host window; never
    // a password or a token.
    QStringList RestartArguments(bool keepHost) const;

    // ---- Host, other consoles, closing ----
    WindowHandle Handle() const;
    bool NotifyOtherInstances(int flag);
    void OtherInstance(qint64 flag, qint64 sender);
    void SAMPage1();
    void SAMSetCreative(qint32 categoryId, qint32 creativeId);
    void SAMPage2();
    void SAMSetList(qint32 listId);
    bool FormCloseQuery();
    void FormClose();

    // ---- Controls ----
    QFrame *pnlApp() const;
    QFrame *pnlLeft() const;
    QFrame *pnlMain() const;
    QFrame *pnlWebBrowser() const;
    QFrame *pnlBanner() const;
    QFrame *pnlWebPanel() const;
    QFrame *pnlCopyright() const;
    QLabel *lblMessage() const;
    QLabel *lblVersion() const;
    QLabel *lblCopyright() const;
    QLabel *lbltopcolor() const;
    QLabel *imgClient() const;
    QLabel *imgLogo() const;
    QLabel *bannerBG() const;
    QLabel *imgLeftBack() const;
    QLabel *bannerBGwb() const;
    QLabel *imgLogowb() const;
    QStatusBar *sbStatus() const;
    QTimer *tmrAX() const { return m_tmrAX; }

public Q_SLOTS:
    void tmrAXTimer();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QLabel> m_notAvailable;
    void FormShow();
    void sbStatusDrawPanel(QPainter &painter, const QRect &rect);
    void embedIntoHost();
    QString fixWebServiceBasePath() const;
    void logout(bool ctrlHeld);
    void dispatchMessage(quint32 message, qint64 wParam, qint64 lParam);
    void fitIntoMainPanel(QWidget *window) const;
    // The page shown in the module panel for a module this console has no window for.
    void showModuleNotAvailable(const QString &text);
    void endConsole();
    void installHooks();
    void removeHooks();
    // Makes the web module the start-up has left for later; nothing when there is none to make.
    void createWebModule();
    // Ends the web module and its engine, and any that was still to be made.
    void endWebModule();

    std::unique_ptr<Ui::TfrmMain> ui;
    std::unique_ptr<WebModuleView> m_webModule;
    std::function<std::unique_ptr<WebModuleView>(TfrmMain &, QWidget *)> m_pendingWebModule;
    std::unique_ptr<ConsoleWindowEndpoint> m_endpoint;
    QWidget *m_statusPanel0 = nullptr;
    QLabel *m_statusPanel1 = nullptr;
    QLabel *m_statusPanel2 = nullptr;
    std::array<QString, 3> m_panelTexts;
    QTimer *m_tmrAX = nullptr;
    QStringList m_arguments;
    bool m_argumentsSet = false;
    bool m_handlerInstalled = false;
};

// The session's main window while it exists.
extern TfrmMain *frmMain;

// The host window given with "axwnd:"; 0 when the console is not embedded (or has no main window).
quint64 HostWindowHandle();
