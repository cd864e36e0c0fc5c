/*
 * Connects the start-up hooks to the functions and windows that do the work. Each hook takes what
 * it needs from the main window it is given, so nothing is captured at registration. The login
 * window does not get the main window itself but a LoginHost adapter that forwards its calls
 * there.
 */
#include "shell/StartupWindows.h"

#include "shell/CommandLine.h"
#include "shell/ShellWindows.h"
#include "shell/frmInstall.h"
#include "shell/frmLoading.h"
#include "shell/frmLogin.h"
#include "shell/frmMain.h"
#include "shell/frmNewpass.h"

#include "server/QVUtils.h"
#include "server/SessionHooks.h"

#include "foundation/ModalSeam.h"

#include <QCoreApplication>
#include <QStatusBar>
#include <QTimer>

namespace {

// The login window's view of the main window.
class MainWindowLoginHost : public LoginHost
{
public:
    // Keeps a reference, so the main window must outlive the login window that owns this host.
    explicit MainWindowLoginHost(TfrmMain &main) : m_main(main) {}

    const TCommandLineOptions &Options() const override { return m_main; }
    void StartProgress() override { m_main.StartProgress(&m_main); }
    void StopProgress() override { m_main.StopProgress(); }
    void ShowMessageForm(const QString &text) override { m_main.ShowMessageForm(text); }
    void BuildModuleMenu() override { m_main.BuildModuleMenu(); }
    void OpenModule(int previous, bool resetDeploymentCriteria) override
    {
        m_main.OpenModule(previous, resetDeploymentCriteria);
    }
    void LoadClientLogo() override { m_main.LoadClientLogo(); }
    void ShowHelp(const QString &topic) override { m_main.ShowHelp(topic); }
    void OpenCreativeFromCommandLine() override
    {
        // The hook is looked up at the time of the call, so it may be filled after the login
        // window was made.
        if (const auto &open = shellWindowHooks().openCreativeFromCommandLine)
            open(m_main);
    }
    void RepaintStatusBar() override
    {
        if (QStatusBar *bar = m_main.sbStatus())
            bar->repaint();
    }

private:
    TfrmMain &m_main;
};

QString installDirectory()
{
    const auto &skin = Session().SkinInfo;
    return skin ? skin->InstallDirectory : QString();
}

} // namespace

void RegisterStartupWindows()
{
    ShellWindowHooks &hooks = shellWindowHooks();
    hooks.parseCommandLine = [](const QStringList &arguments) { return ParseCommandLine(arguments); };
    hooks.webServiceBasePath = [](const TCommandLineOptions &options, const QString &programFolder) {
        return ChooseWebServiceBasePath(options.CmdServicePath, programFolder);
    };
    hooks.finishSelfUpdate = [](TfrmMain &main) {
        return FinishSelfUpdate(QCoreApplication::applicationFilePath(), main.ProgramFolder,
                                main.CommandLineArgs, main.Handle());
    };
    hooks.checkInstallation = [](TfrmMain &main) {
        CheckInstallation(main.ProgramFolder, QCoreApplication::applicationFilePath(), installDirectory(),
                          main.CommandLineArgs, main.HostWindow, &main);
    };
    hooks.runLoadingWindow = [](TfrmMain &main) {
        // The loading window lives on the stack and is destroyed as soon as its modal run returns.
        TfrmLoading loading(main.ProgramFolder, &main);
        execModal(&loading);
    };
    hooks.createLoginWindow = [](TfrmMain &main, QWidget *pnlMain) -> QWidget * {
        // The login window takes ownership of the host, and pnlMain is passed as its parent.
        auto *login = new TfrmLogin(std::make_unique<MainWindowLoginHost>(main), pnlMain);
        login->move(0, 0);
        // In host-application mode the window stays hidden here and its timer starts the login
        // instead.
        if (main.HostAppMode)
            login->tmrautologin()->start();
        else
            login->show();
        return login;
    };
    // This entry belongs to the session's hooks, so resetShellWindowHooks does not clear it. The
    // lambda reads the global frmMain when a new password is asked for, not when it is registered.
    sessionHooks().askNewPassword = [](const QString &login,
                                       std::shared_ptr<QVWebServices::QVPasswordPolicy> policy) {
        return AskNewPassword(login, std::move(policy), frmMain);
    };
}
