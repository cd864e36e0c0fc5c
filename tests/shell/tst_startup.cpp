#include "MainWindowFixture.h"

#include "shell/CommandLine.h"
#include "shell/StartupWindows.h"
#include "shell/frmLogin.h"
#include "shell/frmNewpass.h"

#include "foundation/Sha1.h"
#include "foundation/XPButton.h"

#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

using namespace QVWebServices;

// The start-up windows as the main window drives them: the command line, the base path, the loading
// window and the login window inside pnlMain, down to a completed login.
namespace {

// The calls of a login of a user of module 2, after the authentication.
void serveSession(qv::test::TestSoapServer &server)
{
    auto category = std::make_shared<QVCategory>();
    category->ID = 10;
    auto lists = std::make_shared<QVModule>();
    lists->ID = 2;
    auto user = std::make_shared<QVUser>();
    user->StartupModuleID = 2;
    user->TranslationID = 7;
    server.on(QStringLiteral("GetModuleCategories"))
        .respondWith(QVAuthenticateSoap::GetModuleCategoriesResponse{{category}});
    server.on(QStringLiteral("GetModules")).respondWith(QVAuthenticateSoap::GetModulesResponse{{lists}});
    server.on(QStringLiteral("IsSysAdmin")).respondWith(QVAuthenticateSoap::IsSysAdminResponse{false});
    server.on(QStringLiteral("GetCurrentUserInfo"))
        .respondWith(QVUserManagerSoap::GetCurrentUserInfoResponse{user});
    server.on(QStringLiteral("GetClientInfo")).respondWith(QVAuthenticateSoap::GetClientInfoResponse{});
    server.on(QStringLiteral("GetClientSettings"))
        .respondWith(QVClientManagerSoap::GetClientSettingsResponse{std::make_shared<QVClientSettings>()});
}

// Runs the main window's start in a program folder without version check and installation offer,
// with the base path on the command line; returns the login window it made.
TfrmLogin *startToLogin(MainWindowFixture &f, TfrmMain &window)
{
    RegisterStartupWindows();
    f.serveStartup();
    QFile marker(f.programFolder() + QStringLiteral("execution.txt"));
    if (!marker.open(QIODevice::WriteOnly))
        return nullptr;
    marker.close();
    window.setArguments({f.programFolder() + QStringLiteral("korvanta_mhclient"),
                         QStringLiteral("wspath:") + f.server.url()});
    window.FormCreate();
    window.show();
    return qobject_cast<TfrmLogin *>(window.frmLogin.data());
}

} // namespace

// The start-up windows as the main window drives them: the command line, the base path, the loading
// window and the login window inside pnlMain, down to a completed login.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { isolateRuntimeFolder(); }
    void startsToLoginAndLogsIn();
    void newPasswordThroughMainWindow();
    void builtConsoleIsDevelopmentRun();
};

void TestStartup::startsToLoginAndLogsIn()
{
    MainWindowFixture f;
    serveSession(f.server);
    f.server.on(QStringLiteral("AuthenticateEx"))
        .respondWith(QVAuthenticateSoap::AuthenticateExResponse{QStringLiteral("tok-5")});
    TfrmMain window;
    TfrmLogin *login = startToLogin(f, window);

    QVERIFY(f.endCodes.isEmpty());
    // The option on the command line wins over the compiled-in address and gets its "/".
    QCOMPARE(window.CmdServicePath, f.server.url());
    QCOMPARE(Session().WebServiceBasePath, f.basePath());
    QVERIFY(login);
    QCOMPARE(login->parentWidget(), window.pnlMain());
    QVERIFY(login->isVisible());

    login->edusername()->setText(QStringLiteral("alice"));
    login->edpassword()->setText(QStringLiteral("pw"));
    login->btnLogin()->click();

    QVERIFY(Session().LoggedIn);
    QCOMPARE(Session().SessionToken(), QStringLiteral("tok-5"));
    QCOMPARE(Session().CurrentModuleType, 2);
    QVERIFY(!window.ModuleImages.isEmpty()); // the navigation was built
    QVERIFY(!frmProgress);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(window.frmLogin.isNull());
}

void TestStartup::newPasswordThroughMainWindow()
{
    MainWindowFixture f;
    serveSession(f.server);
    const QString policy = QStringLiteral(
        "<?xml version=\"1.0\"?><QVPasswordPolicy><ClientID>1</ClientID>"
        "<IsUpperCaseRequired>false</IsUpperCaseRequired><IsLowerCaseRequired>false</IsLowerCaseRequired>"
        "<IsDigitRequired>true</IsDigitRequired><IsSpecialCharRequired>false</IsSpecialCharRequired>"
        "<PasswordAge>0</PasswordAge><MinimumLength>8</MinimumLength><MaximumLength>0</MaximumLength>"
        "<PasswordHistoryMax>0</PasswordHistoryMax><IsPreviousPasswordsAllowed>1</IsPreviousPasswordsAllowed>"
        "</QVPasswordPolicy>");
    f.server.on(QStringLiteral("AuthenticateEx"))
        .fault(QStringLiteral("Password expired"), 20, policy)
        .then()
        .respondWith(QVAuthenticateSoap::AuthenticateExResponse{QStringLiteral("tok-6")});
    TfrmMain window;
    TfrmLogin *login = startToLogin(f, window);
    QVERIFY(login);

    // The main window's reading of the fault detail hands its policy to the new-password window.
    int minimumLength = -1;
    bool digitRequired = false;
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *newpass = qobject_cast<TfrmNewpass *>(dialog);
        QVERIFY(newpass);
        QCOMPARE(newpass->parentWidget(), &window);
        if (newpass->Policy) {
            minimumLength = newpass->Policy->MinimumLength;
            digitRequired = newpass->Policy->IsDigitRequired;
        }
        newpass->edpw()->setText(QStringLiteral("longer1pw"));
        newpass->edpw2()->setText(QStringLiteral("longer1pw"));
        newpass->btnLogin()->click();
    });
    login->edusername()->setText(QStringLiteral("alice"));
    login->edpassword()->setText(QStringLiteral("old"));
    login->btnLogin()->click();

    QCOMPARE(minimumLength, 8);
    QVERIFY(digitRequired);
    const auto auth = f.server.requests(QStringLiteral("AuthenticateEx"));
    QCOMPARE(auth.size(), 2);
    QCOMPARE(auth.at(1).requestAs<QVAuthenticateSoap::AuthenticateExRequest>().NewPassword,
             HashText(QStringLiteral("longer1pw")));
    QVERIFY(Session().LoggedIn);
    QCOMPARE(Session().SessionToken(), QStringLiteral("tok-6"));
}

void TestStartup::builtConsoleIsDevelopmentRun()
{
    // The program in the build folder runs without an installation offer; a copy elsewhere offers.
    const QString built = QStringLiteral(QV_CONSOLE_BUILD_DIR "/");
    QVERIFY2(QFileInfo::exists(built + QStringLiteral("korvanta_mhclient")), qPrintable(built));
    QVERIFY(ExecutionMarkerPresent(built));
    QTemporaryDir elsewhere;
    QVERIFY(!ExecutionMarkerPresent(elsewhere.path() + u'/'));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
