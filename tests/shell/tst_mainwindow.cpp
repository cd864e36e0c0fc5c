/*
 * Drives a real TfrmMain through startup, error reports, session loss, closing and picture
 * loading, against a test server whose answers each test scripts beforehand. Hooks take the place
 * of the windows and steps that startup would otherwise run, ModalSeam answers the message boxes
 * from a queue, and the fixture records end codes and program starts so that tests can check them.
 * The hooks, the session and the message queue are reached through free or static functions, so
 * they are shared with the window and have to be set before the action that uses them. Each test
 * makes its fixture before its window, which means the window is destroyed first.
 */
#include "MainWindowFixture.h"

#include "shell/ConsoleApplication.h"
#include "shell/FaultDetail.h"

#include "server/soap/SoapErrors.h"
#include "support/NamedControl.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

using namespace QVWebServices;
using qv::test::RecordedRequest;

namespace {

// A module window that asks the server for something when it is made, as most do.
class ServerCallingModule : public QWidget
{
    Q_OBJECT
public:
    // The call is made inside the constructor, so a fault in the answer surfaces while the module
    // is still being built and its factory has not yet returned a widget.
    explicit ServerCallingModule(QWidget *parent) : QWidget(parent)
    {
        Session().AuthenticateService->GetModuleCategories(Session().SessionToken());
    }
};

// Sends nothing itself, so opening it adds no request to those the server counts.
class PlainModule : public QWidget
{
    Q_OBJECT
public:
    explicit PlainModule(QWidget *parent) : QWidget(parent) {}
};

} // namespace

// Qt Test runs the private slots as tests in the order declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The Q_OBJECT classes here live in a source
// file, so their meta-object code comes from the .moc included at the end.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, and cleanup after each test function and each
    // data row, even when a check has failed.
    void initTestCase();
    void cleanup();

    void startupReachesLoginWindow();
    void startupHostApplicationMode();
    void webEngineStartsAfterLoginPainted();
    void failedFirstCallEndsProgram();
    void reportText_data();
    void reportText();
    void everyReportMarksStatus();
    void abortIsSilent();
    void failureEscapingEventHandlerIsReported();
    void malformedFaultDetailIsOrdinaryFault();
    void passwordPolicyReachesLogin();
    void sessionEndedRestartsConsole();
    void closingLogsOut();
    void closingWithUnsavedWebChanges();
    void versionLabelToggles();
    void thumbnail_data();
    void thumbnail();
    void clientLogo_data();
    void clientLogo();
    void copyrightFollowsSkin();
};

void TestMainWindow::initTestCase()
{
    isolateRuntimeFolder();
}

void TestMainWindow::cleanup()
{
    // A static call, because the fixture and window of the test have already been destroyed when
    // this runs.
    MainWindowFixture::reset();
}

void TestMainWindow::startupReachesLoginWindow()
{
    MainWindowFixture f;
    f.serveStartup();
    f.readBasePathFromCommandLine();
    // One picture the server must supply: the skin is brought up to date before the login shows.
    QVERIFY(QFile::remove(f.skinFolder() + QStringLiteral("menu-btnlm3.gif")));
    f.server.serveFile(
        "/qvws/skins/test/menu-btnlm3.gif",
        QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=="));

    // The hooks below write to this list by reference, so it is declared before the window and
    // outlives it.
    QStringList steps;
    ShellWindowHooks &hooks = shellWindowHooks();
    // False lets startup carry on: the expected steps below continue with the installation check.
    hooks.finishSelfUpdate = [&](TfrmMain &) {
        steps << QStringLiteral("update");
        return false;
    };
    hooks.checkInstallation = [&](TfrmMain &) { steps << QStringLiteral("install"); };
    // Notes the base path as it stands at this moment, which proves that it was already set when
    // the loading window ran.
    hooks.runLoadingWindow = [&](TfrmMain &) {
        steps << QStringLiteral("loading:") + Session().WebServiceBasePath;
    };
    // The login belongs to the panel it is made in, and a QPointer turns null if the window
    // deletes it.
    QPointer<QWidget> login;
    hooks.createLoginWindow = [&](TfrmMain &, QWidget *pnlMain) -> QWidget * {
        steps << QStringLiteral("login");
        login = new QWidget(pnlMain);
        login->setObjectName(QStringLiteral("frmLogin"));
        login->show();
        return login;
    };

    TfrmMain window;
    // The arguments must be in place before FormCreate, which takes the server address from them
    // and makes the first calls.
    window.setArguments({QStringLiteral("korvanta_mhclient"), QStringLiteral("wspath:") + f.server.url()});
    window.FormCreate();

    QVERIFY(f.endCodes.isEmpty());
    QCOMPARE(Session().WebServiceBasePath, f.basePath());
    // A screen smaller than the window starts it maximized.
    const QRect screen = window.screen()->availableGeometry();
    QCOMPARE(window.windowState().testFlag(Qt::WindowMaximized),
             screen.width() < window.frameGeometry().width() ||
                 screen.height() < window.frameGeometry().height());
    QCOMPARE(steps, (QStringList{QStringLiteral("update"), QStringLiteral("install"),
                                 QStringLiteral("loading:") + f.basePath(), QStringLiteral("login")}));

    // The skin first, then the phrases of its language, then the missing picture.
    QStringList calls;
    // Pictures are fetched by GET and known by their path, service calls by their operation, so
    // both kinds go into one list that keeps their order.
    for (const RecordedRequest &request : f.server.requests())
        calls << (request.method == "GET" ? QString::fromUtf8(request.path) : request.operation);
    QCOMPARE(calls, (QStringList{QStringLiteral("GetSkinInfoEx"), QStringLiteral("GetTranslatedPhrases"),
                                 QStringLiteral("/qvws/skins/test/menu-btnlm3.gif")}));
    QCOMPARE(f.server.requests(QStringLiteral("GetTranslatedPhrases"))
                 .constFirst()
                 .requestAs<QVUserManagerSoap::GetTranslatedPhrasesRequest>()
                 .TranslationID,
             7);
    QVERIFY(QFile::exists(f.skinFolder() + QStringLiteral("menu-btnlm3.gif")));

    QCOMPARE(applicationTitle(), QStringLiteral("Mailhouse Test"));
    {
        // The busy window shows its own caption alone, and its bar takes the skin's top bar colour.
        TPacifier busy(&window, true, QStringLiteral("Please Wait..."), true);
        // The busy window lives in this block alone and is gone before the checks on the main
        // window go on.
        QCOMPARE(shownTitle(busy.Window()), QStringLiteral("Please Wait:"));
        QCOMPARE(busy.ProgressBar()->palette().color(QPalette::Highlight), QColor(0x12, 0x34, 0x56));
    }
    QVERIFY(login);
    QCOMPARE(window.frmLogin.data(), login.data());
    QCOMPARE(login->parentWidget(), window.pnlMain());
    QCOMPARE(login->pos(), QPoint(0, 0));
    QCOMPARE(window.lblVersion()->text(), QStringLiteral("version:") + GetShortVersion() + QLatin1Char(' '));
    QVERIFY(!window.OtherInstancesRunning);

    // Shown: the status bar starts over and the skin paints the window.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.panelText(2), QStringLiteral("Idle"));
    QCOMPARE(window.panelText(1), QStringLiteral("Client: Not Logged In"));
    // With its default format QLabel would render a text that looks like markup; plain text shows
    // it letter for letter.
    for (const char *panel : {"sbStatusPanel1", "sbStatusPanel2"})
        QCOMPARE(namedControl<QLabel>(&window, panel)->textFormat(), Qt::PlainText);
    QCOMPARE(shownTitle(&window), QStringLiteral("Mailhouse Test"));
    QVERIFY(window.pnlCopyright()->isVisible());
    QVERIFY(!window.lblCopyright()->text().isEmpty());
    QCOMPARE(window.lbltopcolor()->palette().color(QPalette::Window), QColor(0x12, 0x34, 0x56));
    QVERIFY(login->isVisible());
    // The login was made without a size, so an equal size here means the window stretched it over
    // the panel.
    QCOMPARE(login->size(), window.pnlMain()->size());
}

void TestMainWindow::startupHostApplicationMode()
{
    MainWindowFixture f;
    f.serveStartup();
    ShellWindowHooks &hooks = shellWindowHooks();
    // Replaces the parsing altogether: host mode is switched on here although the argument list
    // below holds just the program name.
    hooks.parseCommandLine = [&](const QStringList &arguments) {
        TCommandLineOptions options;
        options.CommandLineArgs = arguments;
        options.CmdServicePath = f.server.url();
        options.HostAppMode = true;
        return options;
    };
    bool webModuleMade = false;
    hooks.createWebModule = [&](TfrmMain &, QWidget *) -> std::unique_ptr<WebModuleView> {
        webModuleMade = true;
        return nullptr;
    };
    bool loginMade = false;
    hooks.createLoginWindow = [&](TfrmMain &main, QWidget *pnlMain) -> QWidget * {
        // Takes the window's own flag instead of plain true, so the check below passes only if the
        // login was made and host mode had reached the window by then.
        loginMade = main.HostAppMode;
        return new QWidget(pnlMain);
    };

    TfrmMain window;
    window.setArguments({QStringLiteral("korvanta_mhclient")});
    window.FormCreate();

    // Checked before WebModule() is called, because asking for the web module can itself start the
    // engine. The next check then shows that in host mode even asking yields nothing.
    QVERIFY(!webModuleMade);
    QVERIFY(!window.WebModule());
    QVERIFY(loginMade);
    QVERIFY(pacifierHostAppMode());
    QVERIFY(!window.isVisible());
    // This flag is kept outside the window and outlives it, so it is put back for the tests that
    // follow.
    setPacifierHostAppMode(false);
}

namespace {

// Records the first paint of a widget.
class PaintWatch : public QObject
{
public:
    // Becomes a child of the watched widget and is deleted with it. The list is held by reference
    // and must outlive that widget.
    PaintWatch(QWidget *widget, QStringList &steps) : QObject(widget), m_steps(steps)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the first paint counts. A widget may be painted many times, and further entries
        // would break the exact comparison of the steps. The event is always passed on, so
        // painting is not disturbed.
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            m_steps << QStringLiteral("login painted");
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QStringList &m_steps;
    bool m_seen = false;
};

} // namespace

void TestMainWindow::webEngineStartsAfterLoginPainted()
{
    // The browser engine is not needed before the login: the login window comes first and the engine
    // starts right after it has been painted, once; asked for earlier, it starts then.
    for (const bool askedEarly : {false, true}) {
        // Both passes run within one test function, with no cleanup between them, so each makes
        // its own fixture, step list and hooks.
        MainWindowFixture f;
        f.serveStartup();
        f.readBasePathFromCommandLine();
        QStringList steps;
        ShellWindowHooks &hooks = shellWindowHooks();
        hooks.createLoginWindow = [&](TfrmMain &, QWidget *pnlMain) -> QWidget * {
            auto *login = new QWidget(pnlMain);
            new PaintWatch(login, steps);
            login->show();
            return login;
        };
        // Although null is returned, the hook must not be called a second time; the exact lists at
        // the end would show a repeated entry.
        hooks.createWebModule = [&](TfrmMain &, QWidget *) -> std::unique_ptr<WebModuleView> {
            steps << QStringLiteral("web module");
            return nullptr;
        };

        TfrmMain window;
        window.setArguments(
            {QStringLiteral("korvanta_mhclient"), QStringLiteral("wspath:") + f.server.url()});
        window.FormCreate();
        QVERIFY(f.endCodes.isEmpty());
        // FormCreate alone neither paints the login nor starts the engine; both wait for the
        // window to be shown.
        QVERIFY(steps.isEmpty());
        if (askedEarly) {
            // The call is the early request itself. It returns the null that the hook gave, and
            // the step list shows that the hook ran at once.
            QVERIFY(!window.WebModule());
            QCOMPARE(steps, QStringList{QStringLiteral("web module")});
        }

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(steps.contains(QStringLiteral("login painted")));
        QTRY_VERIFY(steps.contains(QStringLiteral("web module")));
        // Gives a second start that may still be queued the chance to run before the list is
        // compared.
        QCoreApplication::processEvents();
        if (askedEarly)
            QCOMPARE(steps, (QStringList{QStringLiteral("web module"), QStringLiteral("login painted")}));
        else
            QCOMPARE(steps, (QStringList{QStringLiteral("login painted"), QStringLiteral("web module")}));
    }
}

void TestMainWindow::failedFirstCallEndsProgram()
{
    MainWindowFixture f;
    f.readBasePathFromCommandLine();
    // This is the first call startup makes, so its failure comes before the phrases, the pictures
    // and the login.
    f.server.on(QStringLiteral("GetSkinInfoEx")).httpError(503, "Service Unavailable");
    bool loginMade = false;
    shellWindowHooks().createLoginWindow = [&](TfrmMain &, QWidget *) -> QWidget * {
        loginMade = true;
        return nullptr;
    };
    ModalSeam::queueResult(ModalResult::Ok);

    TfrmMain window;
    window.setArguments({QStringLiteral("korvanta_mhclient"), QStringLiteral("wspath:") + f.server.url()});
    window.FormCreate();

    // The end code is 0 even though startup failed, and it is recorded once.
    QCOMPARE(f.endCodes, QList<int>{0});
    QCOMPARE(ModalSeam::shownCount(), 1);
    QVERIFY(ModalSeam::lastShown().text.contains(
        QLatin1String("Could not establish a connection to the Korvanta Mailhouse server.")));
    // Nothing after the first call runs.
    QCOMPARE(f.server.requestCount(QStringLiteral("GetTranslatedPhrases")), 0);
    QVERIFY(!loginMade);
}

void TestMainWindow::reportText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("executionFolder");
    QTest::addColumn<bool>("serverFault");
    QTest::addColumn<QString>("shown");

    // The type name up to the first colon is cut off, and so is everything from the arrow on,
    // which leaves "The list is locked." A program folder used for testing keeps the part after
    // the arrow, but still loses the type name.
    const QString fault = QStringLiteral("System.Web.Services.Protocols.SoapException: The list is locked. "
                                         "--->System.Exception: deadlock");
    QTest::newRow("server fault") << fault << false << true << "Error:The list is locked.";
    QTest::newRow("server fault in a test folder")
        << fault << true << true << "Error:The list is locked. --->System.Exception: deadlock";
    QTest::newRow("plain message") << "Disk full" << false << true << "Error:Disk full";
    QTest::newRow("other failure") << "Cannot open file \"x\"" << false << false
                                   << "Error:Cannot open file \"x\"";
    // The folder would allow the detail, but this is no server fault, so the arrow part goes all
    // the same: "Access denied: folder --->x" first loses "Access denied:" and then "--->x",
    // leaving "folder".
    QTest::newRow("other failure in a test folder: no detail")
        << "Access denied: folder --->x" << true << false << "Error:folder";
}

void TestMainWindow::reportText()
{
    QFETCH(QString, message);
    QFETCH(bool, executionFolder);
    QFETCH(bool, serverFault);
    QFETCH(QString, shown);

    MainWindowFixture f;
    TfrmMain window;
    // Has to be set before the report, since the folder decides whether a server fault is shown
    // with its inner detail.
    window.ProgramFolder = executionFolder ? QStringLiteral("/srv/execution/console/") : f.programFolder();
    window.InstallAppExceptionHandler();
    // Queued ahead because the message is modal: it is shown and answered within the call that
    // reports the failure.
    ModalSeam::queueResult(ModalResult::Ok);

    // The fault carries error type 5, unlike the 17 of an ended session or the 20 of a demanded
    // password in other tests, so it takes the ordinary path.
    if (serverFault)
        handleAppException(std::make_exception_ptr(qv::soap::ERemotableException(
            message, QStringLiteral("soap:Server"), QStringLiteral("<detail><error type=\"5\"/></detail>"))));
    else
        handleAppException(std::make_exception_ptr(std::runtime_error(message.toStdString())));

    QCOMPARE(ModalSeam::shownCount(), 1);
    QCOMPARE(ModalSeam::lastShown().className, QStringLiteral("TfrmShowQVMessage"));
    QCOMPARE(ModalSeam::lastShown().text, shown);
    QVERIFY(f.endCodes.isEmpty());
}

void TestMainWindow::everyReportMarksStatus()
{
    MainWindowFixture f;
    TfrmMain window;
    window.InstallAppExceptionHandler();
    // Gives panel 2 a known text, to which the reports then add their marks.
    SetStatus(2, QStringLiteral("Requesting Lists"));
    window.StartProgress(&window);
    QVERIFY(frmProgress);
    for (int i = 0; i < 3; ++i) {
        ModalSeam::queueResult(ModalResult::Ok);
        handleAppException(std::make_exception_ptr(std::runtime_error("failed")));
    }
    // The progress window is stopped before the report.
    QVERIFY(!frmProgress);
    // Each report appends " (Error)" to what the panel already shows instead of replacing it, so
    // three reports leave three marks.
    QCOMPARE(window.panelText(2), QStringLiteral("  Status: Requesting Lists (Error) (Error) (Error)"));
}

void TestMainWindow::abortIsSilent()
{
    MainWindowFixture f;
    TfrmMain window;
    window.InstallAppExceptionHandler();
    ModalSeam::queueResult(ModalResult::Ok); // would be taken by a message that must not come
    // An EAbort goes through the same handler as other failures, but leaves neither a message nor
    // a mark in the status bar.
    handleAppException(std::make_exception_ptr(EAbort()));
    QCOMPARE(ModalSeam::shownCount(), 0);
    QVERIFY(!window.panelText(2).contains(QLatin1String("(Error)")));
}

void TestMainWindow::failureEscapingEventHandlerIsReported()
{
    MainWindowFixture f;
    TfrmMain window;
    window.InstallAppExceptionHandler();
    ModalSeam::queueResult(ModalResult::Ok);
    // Thrown from inside the event loop, so the failure passes through the application object and
    // not through a direct call of the handler. The text before the colon is cut here too, leaving
    // "badly".
    QTimer::singleShot(0, &window, [] { throw std::runtime_error("Slot failed: badly"); });
    QTRY_COMPARE(ModalSeam::shownCount(), 1);
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Error:badly"));
}

void TestMainWindow::malformedFaultDetailIsOrdinaryFault()
{
    MainWindowFixture f;
    TfrmMain window;
    window.InstallAppExceptionHandler();
    auto policy = std::make_shared<QVPasswordPolicy>();
    policy->MinimumLength = 6;
    Session().PasswordPolicy = policy;
    ModalSeam::queueResult(ModalResult::Ok);

    // Type 17 would mean an ended session, but the detail breaks off before its elements are
    // closed. It is not well-formed XML, so the type does not count and the fault is reported like
    // any other.
    handleAppException(std::make_exception_ptr(
        qv::soap::ERemotableException(QStringLiteral("Server: Broken detail"), QStringLiteral("soap:Server"),
                                      QStringLiteral("<detail><error type=\"17\">&lt;unclosed"))));

    // Not taken for an ended session, and the policy the session holds stays.
    QVERIFY(f.endCodes.isEmpty());
    QVERIFY(f.starts.isEmpty());
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Error:Broken detail"));
    // Compares the shared pointers, so the session must still hold the very same object, not
    // merely an equal policy.
    QCOMPARE(Session().PasswordPolicy, policy);
}

void TestMainWindow::passwordPolicyReachesLogin()
{
    MainWindowFixture f;
    TfrmMain window;
    f.logIn(window);
    // Undoes the login flag, so the last check can be met only by the AuthenticateUser call below.
    Session().LoggedIn = false;
    const QString policy = QStringLiteral("<QVPasswordPolicy><MinimumLength>8</MinimumLength>"
                                          "<IsDigitRequired>true</IsDigitRequired></QVPasswordPolicy>");
    // The first attempt is refused with type 20 and the policy as its detail; the second, made
    // with the new password, gets a token.
    f.server.on(QStringLiteral("AuthenticateEx"))
        .fault(QStringLiteral("New password required"), 20, policy)
        .then()
        .respond("<AuthenticateExResult>tok-new</AuthenticateExResult>");
    std::shared_ptr<QVPasswordPolicy> asked;
    // Stands where the user would be asked. It keeps the policy that was read from the fault, and
    // the password it returns leads to the second attempt.
    sessionHooks().askNewPassword = [&](const QString &, std::shared_ptr<QVPasswordPolicy> given) {
        asked = given;
        return QStringLiteral("Secret123");
    };

    AuthenticateUser(QStringLiteral("alice"), QStringLiteral("old"), false);

    QVERIFY(asked);
    QCOMPARE(asked->MinimumLength, 8);
    QVERIFY(asked->IsDigitRequired);
    // "abc1" has the required digit but only 4 of the 8 characters, so a message must come back;
    // an empty text means the password is accepted.
    QVERIFY(!ValidateNewPassword(QStringLiteral("alice"), QStringLiteral("abc1"), *asked).isEmpty());
    QVERIFY(Session().LoggedIn);
}

void TestMainWindow::sessionEndedRestartsConsole()
{
    MainWindowFixture f;
    TfrmMain window;
    f.logIn(window);
    window.InstallAppExceptionHandler();
    // Of the five values set here only the service path may reach the new console. The password,
    // token, user and host window are there to show that they are left out.
    window.CmdServicePath = f.server.url();
    window.CmdPassword = QStringLiteral("hunter2");
    window.CmdToken = QStringLiteral("tok-secret");
    window.CmdUser = QStringLiteral("alice");
    window.HostWindow = 4711;
    f.setModules({{1, {2}}, {-1, {-1, -2}}});
    // Fills ModuleLabels from the modules just set; without it there would be no first label to
    // click.
    window.BuildModuleMenu();
    f.server.on(QStringLiteral("GetModuleCategories")).fault(QStringLiteral("Token is not valid"), 17);
    ModuleRegistry::registerModule(2, [](QWidget *parent) { return new ServerCallingModule(parent); });
    ModalSeam::queueResult(ModalResult::Ok);

    // The user opens a module; its first call finds the session gone.
    QTest::mouseClick(window.ModuleLabels.constFirst(), Qt::LeftButton);

    // Exactly one message: the fault is not reported a second time as an ordinary error.
    QCOMPARE(ModalSeam::shownCount(), 1);
    QVERIFY(ModalSeam::lastShown().text.startsWith(
        QLatin1String("Your session has been bumped due to inactivity or your account has logged in")));
    QCOMPARE(f.starts.size(), 1);
    QCOMPARE(f.starts.constFirst().program, consoleProgramPath(window.ProgramFolder));
    // A new console on the same server, not embedded, and nothing secret on its command line.
    QCOMPARE(f.starts.constFirst().arguments, QStringList{QStringLiteral("wspath:") + f.server.url()});
    QCOMPARE(f.endCodes, QList<int>{0});
    // An ended session is not counted as an error, so the status gets no mark.
    QVERIFY(!window.panelText(2).contains(QLatin1String("(Error)")));
    // The window is usable again, whatever became of the module.
    QVERIFY(window.isEnabled());
}

void TestMainWindow::closingLogsOut()
{
    MainWindowFixture f;
    TfrmMain window;
    f.logIn(window);
    f.server.on(QStringLiteral("Logout")).respond({});
    f.setModules({{1, {2}}, {-1, {-1, -2}}});
    ModuleRegistry::registerModule(2, [](QWidget *parent) { return new PlainModule(parent); });
    window.BuildModuleMenu();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.ModuleLabels.constFirst(), Qt::LeftButton);
    // Copied into a QPointer of its own, which turns null when the widget is destroyed, whatever
    // happens to the registry's variable.
    QPointer<QWidget> module = ModuleRegistry::formVariable(2)->data();
    QVERIFY(module);

    QVERIFY(window.close());

    QVERIFY(!module);
    QCOMPARE(Session().CurrentModuleType, 999);
    QCOMPARE(f.server.requestCount(QStringLiteral("Logout")), 1);
    // Logout must go out while the session still has its token, and it must be the last request,
    // with nothing sent after it.
    QCOMPARE(f.server.lastRequest().requestAs<QVAuthenticateSoap::LogoutRequest>().Token,
             QStringLiteral("tok-1"));
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestMainWindow::closingWithUnsavedWebChanges()
{
    MainWindowFixture f;
    TfrmMain window;
    f.logIn(window);
    f.server.on(QStringLiteral("Logout")).respond({});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    WebModuleDirty = true;

    // With No the close event is refused: the window stays, and as the question comes before the
    // logout, the session is still open on the server.
    ModalSeam::queueResult(ModalResult::No);
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QCOMPARE(ModalSeam::lastShown().text,
             QStringLiteral("You have unsaved changes in Campaign Builder.  Are you sure you want to exit?"));
    QCOMPARE(f.server.requestCount(QStringLiteral("Logout")), 0);
    QVERIFY(f.endCodes.isEmpty());

    // The refused attempt left nothing half done, so closing again with Yes leads to a single
    // logout and a single end code.
    ModalSeam::queueResult(ModalResult::Yes);
    QVERIFY(window.close());
    QCOMPARE(f.server.requestCount(QStringLiteral("Logout")), 1);
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestMainWindow::versionLabelToggles()
{
    MainWindowFixture f;
    TfrmMain window;
    QTest::mouseDClick(window.lblVersion(), Qt::LeftButton);
    QCOMPARE(window.lblVersion()->text(), QStringLiteral("version:") + GetFileVersion());
    QTest::mouseDClick(window.lblVersion(), Qt::LeftButton);
    // Back to the short version, this time without the trailing blank that the label has after
    // startup.
    QCOMPARE(window.lblVersion()->text(), QStringLiteral("version:") + GetShortVersion());
}

void TestMainWindow::thumbnail_data()
{
    QTest::addColumn<QString>("path");
    // An invalid size means that nothing is served at the path. A size of 0 by 0 is valid but
    // empty, and means that bytes are served which are no picture.
    QTest::addColumn<QSize>("served");
    QTest::addColumn<QSize>("shown");
    // Pictures wider than 180 are halved both ways in whole numbers: 400x60 becomes 200x30 and
    // 181x51 becomes 90x25, while 180x40 stays as it is. If no picture can be had, a built-in one
    // of 120x90 is shown.
    QTest::newRow("wide: half size") << "/img/wide.png" << QSize(400, 60) << QSize(200, 30);
    QTest::newRow("odd width: halves rounded down") << "/img/odd.png" << QSize(181, 51) << QSize(90, 25);
    QTest::newRow("180 wide: own size") << "/img/edge.png" << QSize(180, 40) << QSize(180, 40);
    QTest::newRow("missing: the program's own picture") << "/img/none.gif" << QSize() << QSize(120, 90);
    QTest::newRow("not a picture") << "/img/broken.png" << QSize(0, 0) << QSize(120, 90);
}

void TestMainWindow::thumbnail()
{
    QFETCH(QString, path);
    QFETCH(QSize, served);
    QFETCH(QSize, shown);

    MainWindowFixture f;
    if (served.isValid()) {
        QByteArray bytes = "not a picture";
        if (!served.isEmpty()) {
            QImage picture(served, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            // Writing starts at the beginning of the text already in the array, and a PNG is
            // longer than that text, so none of it remains.
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            picture.save(&buffer, "PNG");
        }
        f.server.serveFile(path.toUtf8(), bytes, "image/png");
    }
    TfrmMain window;
    // The send module fits its thumbnail panel to the picture.
    Session().CurrentModuleType = 1;
    auto *sendMessage = new QWidget(window.pnlMain());
    auto *thumbPanel = new QWidget(sendMessage);
    // QCOMPARE returns from this lambda only, not from the test; a wrong wizard is still recorded
    // as a failure, and the panel is then left unresized.
    moduleHooks().sendWizard.fitThumbnailPanel = [&](QWidget *wizard, int height) {
        QCOMPARE(wizard, sendMessage);
        thumbPanel->resize(thumbPanel->width(), height);
    };
    *ModuleRegistry::formVariable(1) = sendMessage;
    QLabel image;
    image.hide();

    window.LoadThumbnail(QString::fromUtf8(f.server.origin()) + path, &image);

    QCOMPARE(image.pixmap().size(), shown);
    QVERIFY(!image.isHidden());
    // The panel is 2 pixels higher than the picture as shown, not as served: 400x60 is shown 30
    // high and gives 32.
    QCOMPARE(thumbPanel->height(), shown.height() + 2);
}

void TestMainWindow::clientLogo_data()
{
    // "png" is a marker that the test replaces with a real picture, other bytes are served as they
    // are, and empty means that nothing is served.
    QTest::addColumn<QByteArray>("served");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("corruptMessage");
    QTest::newRow("a picture") << QByteArray("png") << true << false;
    // Only bytes that cannot be read as a picture bring up the message; a logo that is not there
    // passes quietly.
    QTest::newRow("not a picture") << QByteArray("garbage") << false << true;
    QTest::newRow("not there") << QByteArray() << false << false;
}

void TestMainWindow::clientLogo()
{
    QFETCH(QByteArray, served);
    QFETCH(bool, shown);
    QFETCH(bool, corruptMessage);

    MainWindowFixture f;
    if (served == "png") {
        QImage logo(60, 20, QImage::Format_RGB32);
        logo.fill(Qt::red);
        QBuffer buffer(&served);
        buffer.open(QIODevice::WriteOnly);
        logo.save(&buffer, "PNG");
    }
    if (!served.isEmpty())
        f.server.serveFile("/content/images/logo.png", served, "image/png");
    TfrmMain window;
    // The content address and the icon name do not make up the served path by themselves:
    // LoadClientLogo has to put "images/" between them.
    Session().CurrentClient.ContentURL = QString::fromUtf8(f.server.origin()) + QStringLiteral("/content/");
    Session().CurrentClient.Icon = QStringLiteral("logo.png");
    if (corruptMessage)
        ModalSeam::queueResult(ModalResult::Ok);

    window.LoadClientLogo();

    // Without a logo the pixmap does not measure 60x20, so the comparison gives false, as the
    // other two rows expect.
    QCOMPARE(window.imgClient()->pixmap().size() == QSize(60, 20), shown);
    QCOMPARE(ModalSeam::shownCount(), corruptMessage ? 1 : 0);
    if (corruptMessage)
        QCOMPARE(ModalSeam::lastShown().text,
                 QStringLiteral("Client logo is corrupt. Please upload a new logo in Client Manager."));
}

void TestMainWindow::copyrightFollowsSkin()
{
    MainWindowFixture f;
    TfrmMain window;
    f.logIn(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Confirms that the panel is visible to begin with, so that its absence below can be put down
    // to the skin.
    QVERIFY(window.pnlCopyright()->isVisible());
    Session().SkinInfo->ShowCopyright = false;
    // Applies the changed skin to a window already on screen, so the panel has to be hidden again
    // and not merely left unshown at startup.
    window.SetSkin();
    QVERIFY(!window.pnlCopyright()->isVisible());
}

int main(int argc, char *argv[])
{
    // Made before the tests because widgets need an application object, and of this class so that
    // failures thrown in event handlers reach the handler under test. The result of qExec becomes
    // the exit code and is 0 when all tests pass.
    ConsoleApplication app(argc, argv);
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
