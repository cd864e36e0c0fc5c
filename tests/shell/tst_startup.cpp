#include "MainWindowFixture.h"

#include "shell/StartupWindows.h"
#include "shell/frmLogin.h"

#include "foundation/XPButton.h"

#include <QLineEdit>
#include <QTest>

using namespace QVWebServices;

// The start-up windows as the main window drives them: the command line, the base path, the loading
// window and the login window inside pnlMain, down to a completed login.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { isolateRuntimeFolder(); }
    void startsToLoginAndLogsIn();
};

void TestStartup::startsToLoginAndLogsIn()
{
    MainWindowFixture f;
    RegisterStartupWindows();
    f.serveStartup();
    // No version check and no installation offer in this folder.
    QFile marker(f.programFolder() + QStringLiteral("execution.txt"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();

    auto category = std::make_shared<QVCategory>();
    category->ID = 10;
    auto lists = std::make_shared<QVModule>();
    lists->ID = 2;
    auto user = std::make_shared<QVUser>();
    user->StartupModuleID = 2;
    user->TranslationID = 7;
    f.server.on(QStringLiteral("AuthenticateEx"))
        .respondWith(QVAuthenticateSoap::AuthenticateExResponse{QStringLiteral("tok-5")});
    f.server.on(QStringLiteral("GetModuleCategories"))
        .respondWith(QVAuthenticateSoap::GetModuleCategoriesResponse{{category}});
    f.server.on(QStringLiteral("GetModules")).respondWith(QVAuthenticateSoap::GetModulesResponse{{lists}});
    f.server.on(QStringLiteral("IsSysAdmin")).respondWith(QVAuthenticateSoap::IsSysAdminResponse{false});
    f.server.on(QStringLiteral("GetCurrentUserInfo"))
        .respondWith(QVUserManagerSoap::GetCurrentUserInfoResponse{user});
    f.server.on(QStringLiteral("GetClientInfo")).respondWith(QVAuthenticateSoap::GetClientInfoResponse{});
    f.server.on(QStringLiteral("GetClientSettings"))
        .respondWith(QVClientManagerSoap::GetClientSettingsResponse{std::make_shared<QVClientSettings>()});

    TfrmMain window;
    // The option on the command line wins over the compiled-in address and gets its "/".
    window.setArguments({f.programFolder() + QStringLiteral("korvanta_mhclient"),
                         QStringLiteral("wspath:") + f.server.url()});
    window.FormCreate();
    window.show();

    QVERIFY(f.endCodes.isEmpty());
    QCOMPARE(Session().WebServiceBasePath, f.basePath());
    QCOMPARE(window.CmdServicePath, f.server.url());
    auto *login = qobject_cast<TfrmLogin *>(window.frmLogin.data());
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

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
