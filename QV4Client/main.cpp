#include "content/ContentModule.h"
#include "sending/SendingModule.h"
#include "sending/deployments/DeploymentsModule.h"
#include "reports/ReportsModule.h"
#include "admin/AdminModule.h"
#include "content/design/HtmlEditScheme.h"
#include "import/ImportModule.h"
#include "lists/ListsModule.h"
#include "shell/ConsoleApplication.h"
#include "shell/ShellWindows.h"
#include "shell/frmMain.h"

#include "foundation/MessageDialogs.h"

#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <exception>

#include <unistd.h>

namespace {

// What the platform does with a failure before the console's own handler is in place: it says so.
void reportStartupFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &failure) {
        MessageDlg(QString::fromUtf8(failure.what()), MsgDlgType::Error, MsgDlgBtn::OK);
    } catch (...) {
        MessageDlg(QStringLiteral("Unknown failure"), MsgDlgType::Error, MsgDlgBtn::OK);
    }
}

// For measuring start-up from outside: with QV_EXIT_WHEN_SHOWN=login the console says "SHOWN login" on
// its standard output and ends as soon as the login window has first been painted.
class ExitWhenShown : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // After this paint has reached the screen.
            QTimer::singleShot(0, qApp, [] {
                std::fputs("SHOWN login\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

void exitWhenLoginShown(const TfrmMain &window)
{
    if (qgetenv("QV_EXIT_WHEN_SHOWN") != "login" || !window.frmLogin)
        return;
    window.frmLogin->installEventFilter(new ExitWhenShown(window.frmLogin));
}

} // namespace

int main(int argc, char *argv[])
{
    // The browser engine refuses its sandbox to the root user (CI); nobody else runs without it.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The design view's scheme must be known before the application object exists.
    registerHtmlEditScheme();

    ConsoleApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvanta_mhclient"));
    QGuiApplication::setApplicationDisplayName(QString());
    // The console ends through its main window's closing, never because a dialog was the last window.
    QApplication::setQuitOnLastWindowClosed(false);

    registerShellWindows();
    registerListsModule();
    registerImportModule();
    registerContentModule();
    registerSendingModule();
    registerDeploymentsModule();
    registerReportsModules();
    registerAdminModules();

    TfrmMain window;
    try {
        window.FormCreate();
    } catch (...) {
        reportStartupFailure(std::current_exception());
    }
    exitWhenLoginShown(window);
    if (!window.HostAppMode)
        window.show();
    if (const auto &create = shellWindowHooks().createStartupWindows)
        create();
    window.InstallAppExceptionHandler();

    app.exec();
    return 0;
}
