/*
 * Runs the login window and the new-password window against a scripted SOAP server and checks what
 * the user, the main window and the server get to see. Apart from the test of the new-password
 * window on its own, the tests build a LoginFixture, script the server's answers and any
 * command-line options, and then call makeWindow. A login is started by a click, the Return key or
 * the automatic-login timer. Its results are read from the requests the server recorded, the calls
 * the host recorded, the failures sent to the exception handler and the global Session(). That
 * session and the hooks around it are shared by the whole process, so the fixture clears them
 * before and after its test.
 */
#include "shell/AppEnd.h"
#include "shell/CommandLine.h"
#include "shell/StartupWindows.h"
#include "shell/frmLogin.h"
#include "shell/frmNewpass.h"

#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/QVWebServicesMessages.h"
#include "server/SessionHooks.h"
#include "server/soap/SoapErrors.h"
#include "support/AppFailures.h"
#include "support/NamedControl.h"
#include "support/TestSoapServer.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ControlHelpers.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Sha1.h"
#include "foundation/XPButton.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

using namespace QVWebServices;

namespace {

using AuthRequest = QVAuthenticateSoap::AuthenticateExRequest;
using AuthResponse = QVAuthenticateSoap::AuthenticateExResponse;

// The main window as the login window sees it: every call recorded.
struct RecordingHost : LoginHost
{
    // Fill this in before makeWindow: the login window already holds its StartToken from these
    // options right after construction.
    TCommandLineOptions options;
    // Call names in the order they arrive, with arguments where they matter, so a whole login can
    // be compared with one list.
    QStringList events;
    // The texts behind the ShowMessageForm events, in the same order as those events.
    QStringList messages;

    const TCommandLineOptions &Options() const override { return options; }
    void StartProgress() override
    {
        // Besides logging the call, this creates the global frmProgress, so that a test can prove
        // with !frmProgress that a failed login took the progress window down again.
        events << QStringLiteral("StartProgress");
        frmProgress = std::make_unique<TfrmProgress>(nullptr);
    }
    void StopProgress() override
    {
        events << QStringLiteral("StopProgress");
        frmProgress.reset();
    }
    void ShowMessageForm(const QString &text) override
    {
        events << QStringLiteral("ShowMessageForm");
        messages << text;
    }
    void BuildModuleMenu() override { events << QStringLiteral("BuildModuleMenu"); }
    void OpenModule(int previous, bool reset) override
    {
        // The bool is formatted as a number, so a previous module of -1 without a reset is
        // recorded as "OpenModule(-1,0)".
        events << QStringLiteral("OpenModule(%1,%2)").arg(previous).arg(reset);
    }
    void LoadClientLogo() override { events << QStringLiteral("LoadClientLogo"); }
    void ShowHelp(const QString &topic) override { events << QStringLiteral("ShowHelp:") + topic; }
    void OpenCreativeFromCommandLine() override { events << QStringLiteral("OpenCreativeFromCommandLine"); }
    void RepaintStatusBar() override { events << QStringLiteral("RepaintStatusBar"); }
};

// Builds the policy document that accompanies fault 20. The flags mix the spellings true/false and
// 0, both of which are valid XML booleans, so reading the policy has to cope with either. With a
// minimum of 8, "short" fails twice (5 characters, no capital), while "GoodPass1" passes with 9
// characters and capitals.
QString policyText(int minimumLength)
{
    return QStringLiteral(
               "<?xml version=\"1.0\"?><QVPasswordPolicy>"
               "<ClientID>3</ClientID><IsUpperCaseRequired>true</IsUpperCaseRequired>"
               "<IsLowerCaseRequired>false</IsLowerCaseRequired><IsDigitRequired>0</IsDigitRequired>"
               "<IsSpecialCharRequired>0</IsSpecialCharRequired><PasswordAge>30</PasswordAge>"
               "<MinimumLength>%1</MinimumLength><MaximumLength>20</MaximumLength>"
               "<PasswordHistoryMax>4</PasswordHistoryMax>"
               "<IsPreviousPasswordsAllowed>true</IsPreviousPasswordsAllowed></QVPasswordPolicy>")
        .arg(minimumLength);
}

std::shared_ptr<QVCategory> category(qint32 id, const QString &name)
{
    auto c = std::make_shared<QVCategory>();
    c->ID = id;
    c->Name = name;
    return c;
}

std::shared_ptr<QVModule> module(qint32 id, const QString &name)
{
    auto m = std::make_shared<QVModule>();
    m->ID = id;
    m->Name = name;
    return m;
}

// A session against the test server, a recording host and the reports of the exception handler.
struct LoginFixture
{
    qv::test::TestSoapServer server;
    QTemporaryDir programDir;
    // Declared before pnlMain, so the login window that was given this host is destroyed ahead of
    // it.
    RecordingHost host;
    // Texts of the failures that reached the application's exception handler; an empty list means
    // that nothing was reported.
    QStringList reports;
    // Addresses the login window asked to open, recorded here instead of starting a browser or
    // mail program.
    QList<QUrl> opened;
    // The login window sits in a panel, as in the main window; a completed login releases it.
    std::unique_ptr<QWidget> pnlMain;
    // Becomes null when the window is deleted, which lets a test tell a released window from a
    // hidden one without touching freed memory.
    QPointer<TfrmLogin> window;

    // Starts from a clean slate, since a test that failed halfway may have left the session, hooks
    // or cursors changed. The services are created after the base path is stored because they are
    // built from it. The handlers are installed after reset(), which would otherwise clear them
    // again.
    LoginFixture()
    {
        reset();
        // Two of the roots point into the temporary directory. The destructor clears them before
        // programDir, as a member, is removed from disk.
        SetFolderRoots({programDir.path(), {}, programDir.path()});
        QVSession &session = Session();
        session.WebServiceBasePath = server.url() + u'/';
        session.AuthenticateService = GetQVAuthenticateSoap(session.WebServiceBasePath);
        session.UserManagerService = GetQVUserManagerSoap(session.WebServiceBasePath);
        // Requests to end the process are swallowed here; failedHostAutoLoginEnds replaces this
        // handler with one that collects the exit codes.
        setEndProcessHandler([](int) {});
        // The lambda holds the fixture's address, so the opener must be cleared before the fixture
        // is gone; reset() in the destructor does that.
        setAddressOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
        setAppExceptionHandler(appFailureCollector(reports));
        RegisterStartupWindows();
    }

    ~LoginFixture()
    {
        // The panel owns a login window that has not been released and deletes it here, while the
        // host, the session and the hooks it may use still exist. Clearing the globals first would
        // leave a live window without them.
        pnlMain.reset();
        reset();
        SetFolderRoots({});
    }

    // Puts the process-wide state back to its defaults. It is static and uses no member, and it
    // runs at both ends of a fixture's life, so it has to work when there is nothing to clear.
    static void reset()
    {
        // A window released by a completed login is still waiting for its deferred deletion.
        // Delivering that event first destroys the window before the session is torn down and
        // keeps it from surviving into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frmProgress.reset();
        TeardownSession();
        resetSessionHooks();
        resetShellWindowHooks();
        ModalSeam::reset();
        setEndProcessHandler({});
        setAddressOpener({});
        resetEndProcessRequest();
        setAppExceptionHandler({});
        // Override cursors form a stack, so a single restore would uncover an earlier one; the
        // loop pops until none is left.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }

    // Creates the panel with the login window inside it. The caller shows the login window, or
    // starts its timer, when the test is ready. The returned reference is good until a completed
    // login has released the window and the event loop has run; after that, use the window member.
    // A second call would destroy the first panel and whatever it still owns.
    TfrmLogin &makeWindow()
    {
        pnlMain = std::make_unique<QWidget>();
        pnlMain->resize(580, 473);
        window = new TfrmLogin(host, pnlMain.get());
        window->resize(580, 473);
        pnlMain->show();
        return *window;
    }

    // A user of module 2 whose translation is the skin's.
    void scriptSession(qint32 startModule = 2, bool sysAdmin = false, qint32 translation = 0)
    {
        // Scripts the calls that follow authentication. AuthenticateEx is left to the individual
        // test, because that answer is what decides which path the login takes.
        server.on(QStringLiteral("GetModuleCategories"))
            .respondWith(QVAuthenticateSoap::GetModuleCategoriesResponse{
                {category(10, QStringLiteral("Lists")), category(11, QStringLiteral("Reports"))}});
        // The answer depends on the category asked for: 10 yields modules 2 and 20, any other
        // category yields module 9. Module 2 is therefore the first module of the first category,
        // 9 is found only by looking beyond that category, and 99 is never granted.
        server.on(QStringLiteral("GetModules")).handle([](const qv::test::RecordedRequest &request) {
            const auto in = request.requestAs<QVAuthenticateSoap::GetModulesRequest>();
            ArrayOfQVModule modules;
            if (in.CategoryID == 10)
                modules = {module(2, QStringLiteral("Lists")), module(20, QStringLiteral("Drop folders"))};
            else
                modules = {module(9, QStringLiteral("Quick totals"))};
            return qv::test::TestSoapServer::responseReply(QVAuthenticateSoap::GetModulesResponse{modules});
        });
        server.on(QStringLiteral("IsSysAdmin")).respondWith(QVAuthenticateSoap::IsSysAdminResponse{sysAdmin});
        auto user = std::make_shared<QVUser>();
        user->ID = 5;
        user->FirstName = QStringLiteral("Alice");
        user->StartupModuleID = startModule;
        user->TranslationID = translation;
        server.on(QStringLiteral("GetCurrentUserInfo"))
            .respondWith(QVUserManagerSoap::GetCurrentUserInfoResponse{user});
        server.on(QStringLiteral("GetTranslatedPhrases"))
            .respondWith(QVUserManagerSoap::GetTranslatedPhrasesResponse{});
        QVAuthenticateSoap::GetClientInfoResponse client;
        client.ID = 3;
        client.Name = QStringLiteral("Acme");
        server.on(QStringLiteral("GetClientInfo")).respondWith(client);
        // An empty settings object is sent rather than a null one, because loginSuccess checks
        // that the session ends up holding settings.
        server.on(QStringLiteral("GetClientSettings"))
            .respondWith(
                QVClientManagerSoap::GetClientSettingsResponse{std::make_shared<QVClientSettings>()});
        // Needed when a login is refused after a token was granted, since the window then ends
        // that session on the server.
        server.on(QStringLiteral("Logout")).respondWith(QVAuthenticateSoap::LogoutResponse{});
    }

    // click() runs the connected slots before it returns, so the whole login, including any dialog
    // it opens, is over when this method ends. Answers for dialogs must therefore be queued
    // beforehand, and results can be checked right afterwards.
    void typeAndLogin(const QString &user, const QString &password)
    {
        window->edusername()->setText(user);
        window->edpassword()->setText(password);
        window->btnLogin()->click();
    }
};

// The exact host calls of a normal login, in order. Progress encloses everything else, and -1
// stands in the place of the previous module because none was open yet.
const QStringList completeLogin = {QStringLiteral("StartProgress"),    QStringLiteral("BuildModuleMenu"),
                                   QStringLiteral("LoadClientLogo"),   QStringLiteral("OpenModule(-1,0)"),
                                   QStringLiteral("RepaintStatusBar"), QStringLiteral("StopProgress")};

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per row, so
// the two names must be changed together. A failed check returns from the test function at once,
// which is why cleaning up is left to the fixture's destructor.
class TestLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void loginSuccess();
    void emptyFields_data();
    void emptyFields();
    void enterLogsIn();
    void wrongPassword();
    void transportFailureLeavesWindowUsable();
    void newPasswordRequired();
    void closingNewPasswordEndsAttempt_data();
    void closingNewPasswordEndsAttempt();
    void anotherSessionActive_data();
    void anotherSessionActive();
    void refusedLoginLogsOut_data();
    void refusedLoginLogsOut();
    void startModuleFromCommandLine();
    void systemAdministrator();

    void autoLoginWithUserAndPassword();
    void autoLoginBlocked();
    void autoLoginWithToken_data();
    void autoLoginWithToken();
    void failedHostAutoLoginEnds_data();
    void failedHostAutoLoginEnds();

    void newPasswordWindow_data();
    void newPasswordWindow();

    void supportLink_data();
    void supportLink();
    void connectionNotSecure_data();
    void connectionNotSecure();
};

void TestLogin::initTestCase()
{
    // Keeps requests to the local test server from being sent to a proxy configured in the
    // environment. Qt Test calls this slot once before the first test, so the setting is there
    // before any request.
    qputenv("no_proxy", "127.0.0.1,localhost");
}

void TestLogin::loginSuccess()
{
    LoginFixture f;
    // Translation 7 differs from the skin's, which makes the login fetch the translated phrases.
    f.scriptSession(2, false, 7);
    f.server.on(QStringLiteral("AuthenticateEx")).respondWith(AuthResponse{QStringLiteral("tok-1")});
    // Held through a QPointer instead of a reference because the last check is that the window no
    // longer exists.
    QPointer<TfrmLogin> login = &f.makeWindow();
    login->show();

    f.typeAndLogin(QStringLiteral("alice"), QStringLiteral("s3cret"));

    // The password travels as its hash only.
    const auto auth = f.server.requests(QStringLiteral("AuthenticateEx"));
    QCOMPARE(auth.size(), 1);
    const auto request = auth.first().requestAs<AuthRequest>();
    QCOMPARE(request.Login, QStringLiteral("alice"));
    QCOMPARE(request.Password, HashText(QStringLiteral("s3cret")));
    // Looks through the raw request as well as the decoded field, so the plain password would be
    // noticed wherever in the message it turned up.
    QVERIFY(!auth.first().body.contains("s3cret"));
    // A first attempt must not end another session; the flag is set only after the user has
    // agreed, as anotherSessionActive shows.
    QCOMPARE(request.BumpExisting, false);

    QVSession &session = Session();
    QVERIFY(session.LoggedIn);
    QCOMPARE(session.SessionToken(), QStringLiteral("tok-1"));
    QCOMPARE(session.CurrentModuleType, 2);
    QCOMPARE(session.CurrentClient.Name, QStringLiteral("Acme"));
    QVERIFY(session.ClientSettings);
    // Later calls carry the stored token.
    QCOMPARE(f.server.requests(QStringLiteral("GetModuleCategories"))
                 .first()
                 .requestAs<QVAuthenticateSoap::GetModuleCategoriesRequest>()
                 .Token,
             QStringLiteral("tok-1"));
    // The user's translation differs from the skin's (none), so it is loaded.
    QCOMPARE(f.server.requests(QStringLiteral("GetTranslatedPhrases")).size(), 1);

    // Compares the full list, so an extra, missing or reordered host call fails the test.
    QCOMPARE(f.host.events, completeLogin);
    QVERIFY(f.host.messages.isEmpty());
    QVERIFY(f.reports.isEmpty());
    QCOMPARE(f.server.requestCount(QStringLiteral("Logout")), 0);
    QVERIFY(login->isHidden());
    QVERIFY(!QApplication::overrideCursor());
    // The window is released once control is back in the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(login.isNull());
}

void TestLogin::emptyFields_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focused");
    QTest::newRow("no user") << ""
                             << "pw"
                             << "Please enter your username."
                             << "edusername";
    QTest::newRow("no password") << "alice"
                                 << ""
                                 << "Please enter your password."
                                 << "edpassword";
}

// No answer is scripted for the server: the empty field has to be noticed before any request is
// sent. The user sees one message and the focus moves to the field that needs filling in.
void TestLogin::emptyFields()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(QString, focused);

    LoginFixture f;
    TfrmLogin &login = f.makeWindow();
    login.show();
    // Keyboard focus belongs to the active window, so the panel is activated before the login
    // moves the focus.
    QApplication::setActiveWindow(f.pnlMain.get());
    f.typeAndLogin(user, password);

    QCOMPARE(f.host.messages, QStringList{message});
    QCOMPARE(f.host.events, QStringList{QStringLiteral("ShowMessageForm")});
    QCOMPARE(f.server.requestCount(), 0);
    QVERIFY(login.btnLogin()->isEnabled());
    QVERIFY(login.isVisible());
    // With no focused widget the comparison gets an empty name and fails with a readable message
    // instead of dereferencing null.
    QCOMPARE(login.focusWidget() ? login.focusWidget()->objectName() : QString(), focused);
}

void TestLogin::enterLogsIn()
{
    LoginFixture f;
    f.scriptSession();
    f.server.on(QStringLiteral("AuthenticateEx")).respondWith(AuthResponse{QStringLiteral("tok-1")});
    TfrmLogin &login = f.makeWindow();
    login.show();
    login.edusername()->setText(QStringLiteral("alice"));
    login.edpassword()->setText(QStringLiteral("pw"));
    // The key goes to the password field, not to the button. The count of one request below also
    // rules out that Return submits the form twice.
    QTest::keyClick(login.edpassword(), Qt::Key_Return);
    QVERIFY(Session().LoggedIn);
    QCOMPARE(f.server.requestCount(QStringLiteral("AuthenticateEx")), 1);
}

void TestLogin::wrongPassword()
{
    LoginFixture f;
    // Fault 18 ends the attempt with a report. Compare faults 16 and 20, which bring up the
    // new-password window, and 21, which asks about the other session.
    f.server.on(QStringLiteral("AuthenticateEx")).fault(QStringLiteral("Login failed"), 18);
    TfrmLogin &login = f.makeWindow();
    login.show();

    f.typeAndLogin(QStringLiteral("alice"), QStringLiteral("wrong"));

    QVERIFY(!Session().LoggedIn);
    QCOMPARE(f.reports, QStringList{QStringLiteral("Login failed")});
    // Only the two ends of the list are fixed here: whatever happens in between, progress that was
    // started must also be stopped.
    QCOMPARE(f.host.events.first(), QStringLiteral("StartProgress"));
    QCOMPARE(f.host.events.last(), QStringLiteral("StopProgress"));
    QVERIFY(!f.host.events.contains(QStringLiteral("BuildModuleMenu")));
    QCOMPARE(f.server.requestCount(QStringLiteral("GetModuleCategories")), 0);
    QVERIFY(login.isVisible());
    QVERIFY(login.btnLogin()->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!frmProgress);
}

// The failure comes after the token was granted, in the middle of loading the session. The window
// must recover just as it does from a wrong password: visible, button enabled, no busy cursor and
// no progress window.
void TestLogin::transportFailureLeavesWindowUsable()
{
    LoginFixture f;
    f.server.on(QStringLiteral("AuthenticateEx")).respondWith(AuthResponse{QStringLiteral("tok-1")});
    f.server.on(QStringLiteral("GetModuleCategories")).httpError(503, "Service Unavailable");
    TfrmLogin &login = f.makeWindow();
    login.show();

    f.typeAndLogin(QStringLiteral("alice"), QStringLiteral("pw"));

    // One report is expected, but its text is left open because it describes a transport error and
    // not an answer of the service.
    QCOMPARE(f.reports.size(), 1);
    QVERIFY(login.isVisible());
    QVERIFY(login.btnLogin()->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!frmProgress);
}

// Goes through a forced password change: the first AuthenticateEx answer is fault 20 with a
// policy, the second a token. Three dialog actions are queued in the order they are needed: a
// refused entry, the message about it, and an accepted entry.
void TestLogin::newPasswordRequired()
{
    LoginFixture f;
    f.scriptSession();
    f.server.on(QStringLiteral("AuthenticateEx"))
        .fault(QStringLiteral("Change your password"), 20, policyText(8))
        .then()
        .respondWith(AuthResponse{QStringLiteral("tok-new")});
    TfrmLogin &login = f.makeWindow();
    login.show();

    QString refused;
    // First a password the policy refuses (short, no capital), then one it takes.
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *window = qobject_cast<TfrmNewpass *>(dialog);
        // Inside a lambda a failed check leaves just the lambda, not the test; it is still
        // recorded as a failure.
        QVERIFY(window);
        QCOMPARE(window->LoginName, QStringLiteral("alice"));
        QVERIFY(window->Policy);
        QCOMPARE(window->edpw()->echoMode(), QLineEdit::Password);
        window->edpw()->setText(QStringLiteral("short"));
        window->edpw2()->setText(QStringLiteral("short"));
        window->btnLogin()->click();
    });
    ModalSeam::queueAction([&refused](QDialog *dialog) {
        // The text is copied out for checking after the login, when the dialog itself is gone.
        refused = ModalSeam::shownDialogs().last().text;
        dialog->done(ModalResult::Ok);
    });
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *window = qobject_cast<TfrmNewpass *>(dialog);
        QVERIFY(window);
        window->edpw()->setText(QStringLiteral("GoodPass1"));
        window->edpw2()->setText(QStringLiteral("GoodPass1"));
        // The second entry is confirmed with Button1 where the first used btnLogin, so both
        // buttons are exercised.
        window->Button1()->click();
    });

    f.typeAndLogin(QStringLiteral("alice"), QStringLiteral("old"));

    // "short" breaks two rules of the policy, 5 characters against a minimum of 8 and no capital,
    // and both complaints must appear in the one message.
    QVERIFY2(refused.contains(QLatin1String("Password cannot have fewer than 8 characters.")),
             qPrintable(refused));
    QVERIFY(refused.contains(QLatin1String("at least one upper case character")));
    // The message must not repeat the password that was typed.
    QVERIFY(!refused.contains(QLatin1String("short")));
    // Zero pending answers proves that all three queued steps were reached.
    QCOMPARE(ModalSeam::pendingAnswers(), 0);

    const auto auth = f.server.requests(QStringLiteral("AuthenticateEx"));
    QCOMPARE(auth.size(), 2);
    // The retry proves the user's identity with the hash of the old password and carries the hash
    // of the new one beside it.
    const auto retry = auth.at(1).requestAs<AuthRequest>();
    QCOMPARE(retry.Password, HashText(QStringLiteral("old")));
    QCOMPARE(retry.NewPassword, HashText(QStringLiteral("GoodPass1")));
    QVERIFY(!auth.at(1).body.contains("GoodPass1"));
    QVERIFY(Session().LoggedIn);
    QCOMPARE(Session().SessionToken(), QStringLiteral("tok-new"));
    QVERIFY(login.isHidden());
}

void TestLogin::closingNewPasswordEndsAttempt_data()
{
    // Faults 16 and 20 both lead to the new-password window, and it can be left by key or by
    // closing it; the rows cover the four combinations.
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("escape"); // else the window manager closes it
    QTest::newRow("wrong password, Escape") << 16 << true;
    QTest::newRow("wrong password, closed") << 16 << false;
    QTest::newRow("new password required, Escape") << 20 << true;
    QTest::newRow("new password required, closed") << 20 << false;
}

// Leaving the new-password window without confirming must end the attempt: no second request, no
// second prompt, and the login window ready again.
void TestLogin::closingNewPasswordEndsAttempt()
{
    QFETCH(int, fault);
    QFETCH(bool, escape);
    LoginFixture f;
    f.scriptSession();
    // Were the login tried again, the second answer would let it through.
    f.server.on(QStringLiteral("AuthenticateEx"))
        .fault(QStringLiteral("Login failed"), fault, fault == 20 ? policyText(8) : QString())
        .then()
        .respondWith(AuthResponse{QStringLiteral("tok-1")});
    TfrmLogin &login = f.makeWindow();
    login.show();
    ModalSeam::queueAction([escape](QDialog *dialog) {
        QVERIFY(qobject_cast<TfrmNewpass *>(dialog));
        // A password is typed before leaving, so the test also shows that an unconfirmed entry is
        // not sent.
        namedControl<QLineEdit>(dialog, "edpw")->setText(QStringLiteral("Typed1234"));
        if (escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->close();
    });

    f.typeAndLogin(QStringLiteral("alice"), QStringLiteral("wrong"));

    QCOMPARE(f.server.requestCount(QStringLiteral("AuthenticateEx")), 1);
    QVERIFY(!Session().LoggedIn);
    int asked = 0;
    // Counts how often the new-password window was shown, since a loop that asked again after
    // being cancelled would otherwise go unnoticed.
    for (const auto &shown : ModalSeam::shownDialogs())
        asked += shown.className == QLatin1String("TfrmNewpass");
    QCOMPARE(asked, 1);
    // Fault 16 is still reported as a failed login once the window is closed, whereas with fault
    // 20 giving up is the user's own choice and nothing is reported.
    QCOMPARE(f.reports, fault == 16 ? QStringList{QStringLiteral("Login failed")} : QStringList());
    // Back at the login window, ready for another try.
    QVERIFY(login.isVisible());
    QVERIFY(login.btnLogin()->isEnabled());
    QVERIFY(!frmProgress);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(f.server.requestCount(QStringLiteral("GetModuleCategories")), 0);
}

void TestLogin::anotherSessionActive_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("end the other session") << int(ModalResult::Yes);
    QTest::newRow("keep it") << int(ModalResult::No);
}

// Fault 21 means the account is in use elsewhere. Yes repeats the request with BumpExisting set
// and completes the login with the second token. No stops after the first request and stays
// silent, because declining is not an error.
void TestLogin::anotherSessionActive()
{
    QFETCH(int, answer);
    LoginFixture f;
    f.scriptSession();
    f.server.on(QStringLiteral("AuthenticateEx"))
        .fault(QStringLiteral("In use"), 21)
        .then()
        .respondWith(AuthResponse{QStringLiteral("tok-bumped")});
    TfrmLogin &login = f.makeWindow();
    login.show();
    // The question appears while the login is running, so its answer has to be waiting before the
    // click.
    ModalSeam::queueResult(answer);

    f.typeAndLogin(QStringLiteral("alice"), QStringLiteral("pw"));

    QVERIFY(ModalSeam::lastShown().text.contains(QLatin1String("currently in use")));
    const auto auth = f.server.requests(QStringLiteral("AuthenticateEx"));
    if (answer == ModalResult::Yes) {
        QCOMPARE(auth.size(), 2);
        QCOMPARE(auth.at(1).requestAs<AuthRequest>().BumpExisting, true);
        QVERIFY(Session().LoggedIn);
        QCOMPARE(Session().SessionToken(), QStringLiteral("tok-bumped"));
        QVERIFY(login.isHidden());
    } else {
        QCOMPARE(auth.size(), 1);
        QVERIFY(!Session().LoggedIn);
        QVERIFY(login.isVisible());
        QVERIFY(login.btnLogin()->isEnabled());
        QVERIFY(f.reports.isEmpty());
        QVERIFY(f.host.messages.isEmpty());
    }
}

void TestLogin::refusedLoginLogsOut_data()
{
    QTest::addColumn<bool>("noModules");
    QTest::addColumn<QString>("message");
    QTest::newRow("start module not granted")
        << false << "does not have access to its configured startup module";
    QTest::newRow("no modules at all") << true << "does not have access to any Korvanta Mailhouse modules";
}

// Authentication succeeds here, but the granted modules rule the user out. By then the server
// holds a session, so the login must end it as well as explain the refusal.
void TestLogin::refusedLoginLogsOut()
{
    QFETCH(bool, noModules);
    QFETCH(QString, message);
    LoginFixture f;
    f.scriptSession(99); // module 99 is not granted
    // Scripted after scriptSession so that this empty list takes the place of the modules set
    // there.
    if (noModules)
        f.server.on(QStringLiteral("GetModules")).respondWith(QVAuthenticateSoap::GetModulesResponse{});
    f.server.on(QStringLiteral("AuthenticateEx")).respondWith(AuthResponse{QStringLiteral("tok-9")});
    TfrmLogin &login = f.makeWindow();
    login.show();

    f.typeAndLogin(QStringLiteral("alice"), QStringLiteral("pw"));

    QCOMPARE(f.host.messages.size(), 1);
    QVERIFY2(f.host.messages.first().contains(message), qPrintable(f.host.messages.first()));
    // The refused session is ended on the server before the window is handed back.
    const auto logout = f.server.requests(QStringLiteral("Logout"));
    QCOMPARE(logout.size(), 1);
    // The token sent with Logout must be the one just granted, so it has to be read before the
    // session forgets it.
    QCOMPARE(logout.first().requestAs<QVAuthenticateSoap::LogoutRequest>().Token, QStringLiteral("tok-9"));
    QVERIFY(!Session().LoggedIn);
    QVERIFY(!f.host.events.contains(QStringLiteral("BuildModuleMenu")));
    QCOMPARE(f.host.events.last(), QStringLiteral("StopProgress"));
    QVERIFY(login.isVisible());
    QVERIFY(login.btnLogin()->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
}

void TestLogin::startModuleFromCommandLine()
{
    LoginFixture f;
    f.scriptSession(99);
    // The user's own start module, 99, would be refused; the command line's 9 takes precedence and
    // is granted. Since 9 belongs to category 11, the search must cover more than the first
    // category.
    f.host.options.CmdModule = QStringLiteral("9");
    f.server.on(QStringLiteral("AuthenticateEx")).respondWith(AuthResponse{QStringLiteral("tok-1")});
    f.makeWindow().show();

    f.typeAndLogin(QStringLiteral("alice"), QStringLiteral("pw"));

    QCOMPARE(Session().CurrentModuleType, 9);
    QCOMPARE(f.server.requestCount(QStringLiteral("Logout")), 0);
    QCOMPARE(f.host.events, completeLogin);
}

// An administrator's login differs from a user's: no user record and no client are requested, and
// so no client logo is loaded. The user information held in the session is filled in locally, with
// module 2 as the start module.
void TestLogin::systemAdministrator()
{
    LoginFixture f;
    f.scriptSession(0, true);
    f.server.on(QStringLiteral("AuthenticateEx")).respondWith(AuthResponse{QStringLiteral("tok-sa")});
    f.makeWindow().show();

    f.typeAndLogin(QStringLiteral("root"), QStringLiteral("pw"));

    QVERIFY(Session().LoggedIn);
    // The first module of the first category, and no client of its own.
    QCOMPARE(Session().CurrentModuleType, 2);
    QVERIFY(Session().CurrentUser.UserInfo);
    QCOMPARE(Session().CurrentUser.UserInfo->StartupModuleID, 2);
    QCOMPARE(f.server.requestCount(QStringLiteral("GetCurrentUserInfo")), 0);
    QCOMPARE(f.server.requestCount(QStringLiteral("GetClientInfo")), 0);
    QVERIFY(!f.host.events.contains(QStringLiteral("LoadClientLogo")));
    QVERIFY(f.host.events.contains(QStringLiteral("OpenModule(-1,0)")));
}

void TestLogin::autoLoginWithUserAndPassword()
{
    LoginFixture f;
    f.scriptSession();
    f.server.on(QStringLiteral("AuthenticateEx")).respondWith(AuthResponse{QStringLiteral("tok-1")});
    // The first entry is the program name, as in a real argument list; the others are prefix and
    // value joined by a colon.
    f.host.options = ParseCommandLine(
        {QStringLiteral("prog"), QStringLiteral("kvuser:bob"), QStringLiteral("kvpass:pw!")});
    TfrmLogin &login = f.makeWindow();
    login.show(); // the timer starts when the window is shown

    // Keeps the event loop turning until the timer has fired and the login is through. The same
    // loop may delete the window, hence the check through f.window at the end.
    QTRY_VERIFY(Session().LoggedIn);
    const auto request = f.server.requests(QStringLiteral("AuthenticateEx")).first().requestAs<AuthRequest>();
    QCOMPARE(request.Login, QStringLiteral("bob"));
    QCOMPARE(request.Password, HashText(QStringLiteral("pw!")));
    QCOMPARE(f.host.events, completeLogin);
    QVERIFY(!f.window || f.window->isHidden()); // released once the event loop had its turn
}

void TestLogin::autoLoginBlocked()
{
    LoginFixture f;
    // The credentials are complete, yet with x:1 and host mode set, no request may go out.
    f.host.options = ParseCommandLine({QStringLiteral("prog"), QStringLiteral("kvuser:bob"),
                                       QStringLiteral("kvpass:pw"), QStringLiteral("x:1")});
    f.host.options.HostAppMode = true;
    TfrmLogin &login = f.makeWindow();
    login.tmrautologin()->start();
    // The timer being inactive again is the sign that its turn has come and gone.
    QTRY_VERIFY(!login.tmrautologin()->isActive());

    QCOMPARE(f.server.requestCount(), 0);
    QVERIFY(!Session().LoggedIn);
    // The time-zone check still runs (nothing to do without a user), and the creative is opened.
    QCOMPARE(f.host.events, QStringList{QStringLiteral("OpenCreativeFromCommandLine")});
}

void TestLogin::autoLoginWithToken_data()
{
    QTest::addColumn<bool>("hostApp");
    QTest::newRow("window") << false;
    QTest::newRow("host application") << true;
}

void TestLogin::autoLoginWithToken()
{
    QFETCH(bool, hostApp);
    LoginFixture f;
    f.scriptSession(9);
    QStringList arguments = {QStringLiteral("prog"), QStringLiteral("kvtoken:tok-77")};
    // This argument is the sole difference between the two rows' command lines.
    if (hostApp)
        arguments << QStringLiteral("isquorlin:");
    f.host.options = ParseCommandLine(arguments);
    TfrmLogin &login = f.makeWindow();
    // Checked before anything is shown: the token is already taken over when the window is
    // constructed.
    QCOMPARE(login.StartToken, QStringLiteral("tok-77"));
    // The host application case never shows the window, so the test starts the timer itself.
    if (hostApp)
        login.tmrautologin()->start();
    else
        login.show();

    // Waits for two things: the window hidden or already deleted, and progress stopped. The null
    // test must come first because the event loop may have deleted the window.
    QTRY_VERIFY((!f.window || f.window->isHidden()) &&
                f.host.events.contains(QStringLiteral("StopProgress")));
    // A token replaces authentication altogether; it is used directly for the calls that load the
    // session.
    QCOMPARE(f.server.requestCount(QStringLiteral("AuthenticateEx")), 0);
    QVERIFY(Session().LoggedIn);
    QCOMPARE(Session().SessionToken(), QStringLiteral("tok-77"));
    QCOMPARE(f.server.requests(QStringLiteral("GetModuleCategories"))
                 .first()
                 .requestAs<QVAuthenticateSoap::GetModuleCategoriesRequest>()
                 .Token,
             QStringLiteral("tok-77"));
    QCOMPARE(Session().CurrentUser.Login, QStringLiteral("Alice")); // the user's first name
    QCOMPARE(Session().CurrentModuleType, 9);
    // In a host application the module menu is not built and no module is opened; the creative
    // from the command line is opened instead, after progress has stopped.
    const QStringList expected =
        hostApp ? QStringList{QStringLiteral("StartProgress"), QStringLiteral("LoadClientLogo"),
                              QStringLiteral("RepaintStatusBar"), QStringLiteral("StopProgress"),
                              QStringLiteral("OpenCreativeFromCommandLine")}
                : QStringList{QStringLiteral("StartProgress"),    QStringLiteral("BuildModuleMenu"),
                              QStringLiteral("LoadClientLogo"),   QStringLiteral("OpenModule(-1,0)"),
                              QStringLiteral("RepaintStatusBar"), QStringLiteral("StopProgress")};
    QCOMPARE(f.host.events, expected);
}

void TestLogin::failedHostAutoLoginEnds_data()
{
    QTest::addColumn<bool>("token");
    QTest::addColumn<bool>("hostApp");
    QTest::newRow("password refused, host application") << false << true;
    QTest::newRow("token refused, host application") << true << true;
    QTest::newRow("password refused, own window") << false << false;
    QTest::newRow("token refused, own window") << true << false;
}

// The outcome depends on who started the login: a host application is ended, while with its own
// window the program stays alive for another try.
void TestLogin::failedHostAutoLoginEnds()
{
    // A host application shows no console window until a login succeeds.
    QFETCH(bool, token);
    QFETCH(bool, hostApp);
    LoginFixture f;
    f.scriptSession();
    // Both routes are refused at their first request: a password at AuthenticateEx, a token at
    // GetModuleCategories because it skips authentication.
    f.server.on(QStringLiteral("AuthenticateEx")).fault(QStringLiteral("Login failed"), 18);
    f.server.on(QStringLiteral("GetModuleCategories")).fault(QStringLiteral("Token not valid"), 15);
    QList<int> endCodes;
    // Takes the place of the fixture's do-nothing handler, so it has to be set after the fixture
    // is built.
    setEndProcessHandler([&](int code) { endCodes << code; });
    QStringList arguments = {QStringLiteral("prog"),
                             token ? QStringLiteral("kvtoken:tok-77") : QStringLiteral("kvuser:alice")};
    if (!token)
        arguments << QStringLiteral("kvpass:wrong");
    if (hostApp)
        arguments << QStringLiteral("isquorlin:");
    f.host.options = ParseCommandLine(arguments);
    TfrmLogin &login = f.makeWindow();

    // Calls the timer's handler directly, which makes the result available without waiting for the
    // event loop.
    login.tmrautologinTimer();

    QVERIFY(!Session().LoggedIn);
    QCOMPARE(f.reports.size(), 1);
    // The request to end comes exactly once and with code 0, even though the login failed.
    QCOMPARE(endCodes, hostApp ? QList<int>{0} : QList<int>());
    QVERIFY(!f.host.events.contains(QStringLiteral("OpenCreativeFromCommandLine")));
}

void TestLogin::newPasswordWindow_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message"); // empty: the window closes
    QTest::newRow("empty") << ""
                           << ""
                           << "Please enter a new password";
    QTest::newRow("mismatch") << "Abcdefgh1"
                              << "Abcdefgh2"
                              << "Password entered does not match. Please reenter.";
    // "alice" also breaks the policy, with 5 characters and no capital, but the message expected
    // is the one about the username.
    QTest::newRow("same as login") << "alice"
                                   << "alice"
                                   << "Password must be different from username.";
    // 21 letters, one more than the maximum of 20, with a capital so that length is the one rule
    // broken.
    QTest::newRow("too long") << "Abcdefghijklmnopqrstu"
                              << "Abcdefghijklmnopqrstu"
                              << "Password cannot have more than 20 characters.";
    // Exactly 8 characters, the minimum, so the limit itself must be accepted. It has no digit,
    // and the policy below does not ask for one.
    QTest::newRow("accepted") << "Abcdefgh"
                              << "Abcdefgh"
                              << "";
}

// Tests the window without a login around it. As no fixture is used, the test itself resets the
// dialog seam at its start and end.
void TestLogin::newPasswordWindow()
{
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);

    ModalSeam::reset();
    auto policy = std::make_shared<QVPasswordPolicy>();
    policy->IsUpperCaseRequired = true;
    policy->MinimumLength = 8;
    policy->MaximumLength = 20;
    TfrmNewpass window;
    window.LoginName = QStringLiteral("alice");
    window.Policy = policy;
    window.show();
    window.edpw()->setText(password);
    window.edpw2()->setText(confirmation);
    // An answer is queued only when a message is expected, so the accepted row opens no dialog and
    // leaves no unused answer.
    if (!message.isEmpty())
        ModalSeam::queueResult(ModalResult::Ok);
    window.btnLogin()->click();

    if (message.isEmpty()) {
        QVERIFY(window.isHidden());
        QCOMPARE(window.result(), int(ModalResult::Ok));
        QCOMPARE(ModalSeam::shownCount(), 0);
    } else {
        QVERIFY(window.isVisible());
        // The window was opened with show(), so the single dialog counted here is the message.
        QCOMPARE(ModalSeam::shownCount(), 1);
        QVERIFY2(ModalSeam::lastShown().text.contains(message), qPrintable(ModalSeam::lastShown().text));
    }
    ModalSeam::reset();
}

void TestLogin::supportLink_data()
{
    QTest::addColumn<QString>("support");
    QTest::addColumn<QString>("opened"); // empty: nothing opened
    QTest::newRow("mail") << "help@acme.example"
                          << "mailto:help@acme.example";
    QTest::newRow("web") << "https://help.acme.example/desk"
                         << "https://help.acme.example/desk";
    // A support entry that is neither a mail address nor a web address must not be opened, however
    // it is written in the skin.
    QTest::newRow("not a web address") << "file:///etc/passwd"
                                       << "";
    QTest::newRow("none") << ""
                          << "";
}

void TestLogin::supportLink()
{
    QFETCH(QString, support);
    QFETCH(QString, opened);
    LoginFixture f;
    auto skin = std::make_shared<QVSkinInfo>();
    // The ampersand tests the encoding of the mail subject. Left as it is, it would separate two
    // query items and the subject would end after "A".
    skin->ProductName = QStringLiteral("A&B Mail");
    skin->SupportEmail = support;
    // The skin must be in the session before makeWindow, as the label's text comes from it.
    Session().SkinInfo = skin;
    TfrmLogin &login = f.makeWindow();
    login.show();
    if (support.isEmpty())
        QCOMPARE(login.lblSupport()->text(),
                 QStringLiteral("Please enter your username and password above."));
    else
        QVERIFY(login.lblSupport()->text().endsWith(support));
    // Plain text keeps a support entry containing markup from being rendered as rich text.
    QCOMPARE(login.lblSupport()->textFormat(), Qt::PlainText);

    QTest::mouseClick(login.lblSupport(), Qt::LeftButton);

    if (opened.isEmpty()) {
        QVERIFY(f.opened.isEmpty());
        return;
    }
    QCOMPARE(f.opened.size(), 1);
    const QUrl url = f.opened.first();
    // The query is removed so that both kinds of address compare with the plain value; the subject
    // of a mail is checked separately below.
    QCOMPARE(url.toString(QUrl::RemoveQuery), opened);
    if (url.scheme() == u"mailto")
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("A&B Mail: Support Request"));
}

void TestLogin::connectionNotSecure_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<bool>("warned");
    QTest::newRow("http") << "http://mail.example/qvws/" << true;
    // URL schemes are case-insensitive, so the capital spellings must be treated like the small
    // ones, both for warning and for staying quiet.
    QTest::newRow("HTTP in capitals") << "HTTP://mail.example/qvws/" << true;
    QTest::newRow("https") << "https://mail.example/qvws/" << false;
    QTest::newRow("HTTPS in capitals") << "HTTPS://mail.example/qvws/" << false;
}

void TestLogin::connectionNotSecure()
{
    QFETCH(QString, basePath);
    QFETCH(bool, warned);
    LoginFixture f;
    // Replaces the test server's address after the fixture is built. The services still point at
    // the test server, which does not matter because this test sends no request.
    Session().WebServiceBasePath = basePath;
    TfrmLogin &login = f.makeWindow();
    login.show();
    // isVisible() is true only when all parents are shown too, so the panel and the login window
    // must be on screen before this check.
    QCOMPARE(login.lblConnection()->isVisible(), warned);
    if (warned)
        QVERIFY2(login.lblConnection()->text().contains(QLatin1String("not secure")),
                 qPrintable(login.lblConnection()->text()));
}

// Supplies main() with a QApplication, which the widgets need. The .moc include below it is
// required because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestLogin)
#include "tst_loginwindow.moc"
