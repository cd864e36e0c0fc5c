#pragma once

// The console against the sandbox server, both in the test's own process: the sandbox listens on a
// free port of 127.0.0.1, the real main window starts offscreen as the program starts it, and a test
// walks the paths a user takes through the windows. Modal dialogs are answered through the modal seam.
//
//     JourneyFixture f;
//     QVERIFY(f.logInAsDemo());
//     QVERIFY(f.openModule(2));
//     const int lists = f.sandboxState([](auto &state) { return int(state.lists.size()); });

#include "SandboxServer.h"
#include "support/SandboxLogin.h"
#include "support/WebEngineTestMain.h"

#include "shell/MainWindowFixture.h"

#include "import/ImportModule.h"
#include "lists/ListsModule.h"
#include "shell/BrowserControl.h"
#include "shell/StartupWindows.h"
#include "shell/WebModule.h"
#include "shell/frmLogin.h"

#include "foundation/XPButton.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWebEnginePage>

#include <memory>

struct JourneyFixture
{
    struct Start
    {
        QString program;
        QStringList arguments;
    };

    static inline const QString demoLogin = QStringLiteral("demo");
    static inline const QString demoPassword = QStringLiteral("Demo-pass1");
    static inline const QString adminLogin = QStringLiteral("admin");
    static inline const QString adminPassword = QStringLiteral("Admin-pass1");

    std::unique_ptr<qv::sandbox::SandboxServer> sandbox;
    QTemporaryDir programDir;
    QTemporaryDir dataDir;
    std::unique_ptr<TfrmMain> window;
    // What the console asked of the system instead of doing it: ends of the process (exit codes),
    // consoles started, addresses opened.
    QList<int> endCodes;
    QList<Start> starts;
    QList<QUrl> opened;

    JourneyFixture()
    {
        MainWindowFixture::reset();
        sandbox = startSandbox(QString(), {{demoLogin, demoPassword}, {adminLogin, adminPassword}});
        if (!sandbox)
            qFatal("The sandbox server does not listen");
        SetFolderRoots({dataDir.path(), {}, programDir.path()});
        setEndProcessHandler([this](int code) { endCodes.append(code); });
        setConsoleStarter([this](const QString &program, const QStringList &arguments, const QString &) {
            starts.append({program, arguments});
            return true;
        });
        setAddressOpener([this](const QUrl &url) {
            opened.append(url);
            return true;
        });
        registerWindows();
        armModalSeam();
    }

    ~JourneyFixture()
    {
        window.reset();
        MainWindowFixture::reset();
        SetFolderRoots({});
        sandbox.reset();
    }

    JourneyFixture(const JourneyFixture &) = delete;
    JourneyFixture &operator=(const JourneyFixture &) = delete;

    // The windows the program links: the shell's start-up windows and web module, and every
    // subsystem's module windows. The self-update and installation steps are left out (they concern
    // the program file, not the journey), and so is the loading window: its required files come
    // over https only, which the sandbox does not speak.
    static void registerWindows()
    {
        RegisterStartupWindows();
        installWebModuleHooks();
        ShellWindowHooks &hooks = shellWindowHooks();
        hooks.finishSelfUpdate = [](TfrmMain &) { return false; };
        hooks.checkInstallation = {};
        hooks.runLoadingWindow = {};
        registerListsModule();
        registerImportModule();
    }

    // From here on a dialog that finds no answer is closed at once and marked unanswered, so that a
    // journey that forgot one fails instead of hanging. A journey queues its answers and leaves the
    // seam's reset to the fixture.
    static void armModalSeam()
    {
        QDialog probe;
        ModalSeam::queueResult(QDialog::Accepted);
        execModal(&probe);
    }
    // The dialogs shown by the journey (the seam's own probe left out).
    static QList<ModalSeam::ShownDialog> shownDialogs() { return ModalSeam::shownDialogs().mid(1); }
    static qsizetype unansweredDialogs()
    {
        const QList<ModalSeam::ShownDialog> shown = shownDialogs();
        return std::count_if(shown.cbegin(), shown.cend(),
                             [](const auto &dialog) { return dialog.unanswered; });
    }

    QString programFolder() const { return programDir.path() + QLatin1Char('/'); }

    // ---- Start and login ----

    // The program's start: the main window made, started with the sandbox as its service path,
    // shown, with the application's exception handler in place. It stops at the login window.
    TfrmMain &startConsole()
    {
        if (window)
            return *window;
        window = std::make_unique<TfrmMain>();
        window->setArguments({programFolder() + QStringLiteral("korvanta_mhclient"),
                              QStringLiteral("wspath:") + sandbox->basePath()});
        window->FormCreate();
        if (!window->HostAppMode)
            window->show();
        window->InstallAppExceptionHandler();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("The main window was not exposed");
        return *window;
    }

    TfrmLogin *loginWindow() const
    {
        return window ? qobject_cast<TfrmLogin *>(window->frmLogin.data()) : nullptr;
    }

    // Types the login and password into the login window and clicks Login; returns once the login
    // sequence is over (the nested steps included).
    void typeLogin(const QString &login, const QString &password)
    {
        startConsole();
        TfrmLogin *form = loginWindow();
        if (!form) {
            qWarning("There is no login window");
            return;
        }
        form->edusername()->setText(login);
        form->edpassword()->setText(password);
        form->btnLogin()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool logIn(const QString &login, const QString &password)
    {
        typeLogin(login, password);
        return Session().LoggedIn && !loginWindow();
    }
    bool logInAsDemo() { return logIn(demoLogin, demoPassword); }

    QString sessionToken() const { return Session().SessionToken(); }

    // ---- Navigation ----

    // The overlay label of the module's entry in the navigation panel (the last one, as the console
    // finds it); null when the user has no such entry.
    TNavPicture *entry(int moduleType) const
    {
        if (!window)
            return nullptr;
        TNavPicture *found = nullptr;
        for (TNavPicture *label : std::as_const(window->ModuleLabels)) {
            if (controlTag(label) == moduleType)
                found = label;
        }
        return found;
    }

    // Clicks the module's entry; true when the module is the current one afterwards.
    bool openModule(int moduleType)
    {
        TNavPicture *label = entry(moduleType);
        if (!label)
            return false;
        QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        return Session().CurrentModuleType == moduleType;
    }

    // The open module window of the type, null when none is open.
    static QWidget *moduleWindow(int moduleType)
    {
        QPointer<QWidget> *variable = ModuleRegistry::formVariable(moduleType);
        return variable ? variable->data() : nullptr;
    }

    // ---- The web module ----

    WebModule *webModule() const { return window ? dynamic_cast<WebModule *>(window->WebModule()) : nullptr; }

    // Waits until the web module's page is loaded and holds the element.
    bool waitForWebPage(const QString &elementId = QStringLiteral("btnStatus"), int timeoutMs = 30000) const
    {
        WebModule *module = webModule();
        if (!module || !module->browser())
            return false;
        bool found = false;
        return QTest::qWaitFor(
            [&] {
                if (found)
                    return true;
                module->browser()->page()->runJavaScript(
                    QStringLiteral("document.getElementById('%1') !== null").arg(elementId),
                    [&found](const QVariant &result) { found = found || result.toBool(); });
                QTest::qWait(50);
                return found;
            },
            timeoutMs);
    }

    // Clicks a button of the page, as the user would; the page's own script then logs its message.
    void clickInWebPage(const QString &elementId) const
    {
        if (WebModule *module = webModule())
            module->runScript(QStringLiteral("document.getElementById('%1').click();").arg(elementId));
    }

    // ---- The sandbox ----

    // Runs f(state) on the sandbox's state under its lock.
    template <class F> auto sandboxState(F f) { return sandbox->withState(f); }
};

// The test program's body: the browser engine as the program sets it up, offscreen.
#define QV_JOURNEY_MAIN(TestClass)                                                                           \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        setUpWebEngineForTests();                                                                            \
        isolateRuntimeFolder();                                                                              \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                                          \
        QApplication app(argc, argv);                                                                        \
        QApplication::setApplicationName(QStringLiteral("korvanta_mhclient"));                               \
        QApplication::setQuitOnLastWindowClosed(false);                                                      \
        QStandardPaths::setTestModeEnabled(true);                                                            \
        TestClass test;                                                                                      \
        return QTest::qExec(&test, argc, argv);                                                              \
    }
