#include "JourneyFixture.h"
#include "support/FileDialogSeam.h"

#include "SandboxWebModule.h"

#include "shell/frmNewpass.h"

#include "foundation/Sha1.h"

#include <QFile>
#include <QFrame>

namespace {

// A module window that asks the server for something as it opens, as most module windows do.
class ServerCallingModule : public QWidget
{
    Q_OBJECT
public:
    explicit ServerCallingModule(QWidget *parent) : QWidget(parent)
    {
        Session().AuthenticateService->IsSysAdmin(Session().SessionToken());
    }
};

const QString loginRefused = QStringLiteral("Error:The login or password is not valid.");

QStringList classesOf(const QList<ModalSeam::ShownDialog> &dialogs)
{
    QStringList classes;
    for (const auto &dialog : dialogs)
        classes << dialog.className;
    return classes;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills the new-password window and clicks Done.
ModalSeam::Action typeNewPassword(const QString &password, const QString &confirmation)
{
    return [password, confirmation](QDialog *dialog) {
        auto *window = qobject_cast<TfrmNewpass *>(dialog);
        QVERIFY(window);
        window->edpw()->setText(password);
        window->edpw2()->setText(confirmation);
        window->btnLogin()->click();
    };
}

} // namespace

class TestJourneyShell : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void mistypedPasswordThenLogin();
    void newPasswordRequiredByPolicy();
    void otherSessionActive_data();
    void otherSessionActive();
    void everyNavigationEntry();
    void webModuleConsoleMessages();
    void sessionEndedByServer();
    void logoutRestartsConsole();
    void closingLogsOut();
};

void TestJourneyShell::cleanup()
{
    // Each journey has its fixture; what one leaves behind must not reach the next.
    MainWindowFixture::reset();
}

void TestJourneyShell::mistypedPasswordThenLogin()
{
    JourneyFixture f;
    TfrmMain &window = f.startConsole();
    QVERIFY(f.loginWindow());
    // The skin came from the sandbox, before anyone logged in.
    QCOMPARE(Session().SkinInfo->ProductName, QStringLiteral("Korvanta Mailhouse"));

    // A wrong password and an unknown login read alike, and neither asks for a new password.
    for (const auto &[login, password] :
         {std::pair{JourneyFixture::demoLogin, QStringLiteral("demo-pass1")},
          std::pair{QStringLiteral("nobody"), JourneyFixture::demoPassword}}) {
        ModalSeam::queueResult(ModalResult::Ok);
        f.typeLogin(login, password);
        QVERIFY(!Session().LoggedIn);
        QCOMPARE(f.shownDialogs().constLast().text, loginRefused);
        QVERIFY(f.loginWindow());
        QVERIFY(f.loginWindow()->btnLogin()->isEnabled());
        QVERIFY(window.panelText(2).contains(QLatin1String("Authentication Failed")));
    }
    QCOMPARE(classesOf(f.shownDialogs()), QStringList(2, QStringLiteral("TfrmShowQVMessage")));

    QVERIFY(f.logInAsDemo());
    QCOMPARE(Session().CurrentUser.Login, JourneyFixture::demoLogin);
    QVERIFY(window.panelText(0).endsWith(QLatin1String(": demo")));
    // The user's start module is open, and the sandbox knows the session.
    QCOMPARE(Session().CurrentModuleType, 2);
    QVERIFY(f.sandbox->hasSession(f.sessionToken()));
    QCOMPARE(Session().CurrentClient.Name, QStringLiteral("Demo Company"));
    QVERIFY(!window.imgClient()->isHidden());
    QCOMPARE(f.unansweredDialogs(), 0);
    QCOMPARE(f.shownDialogs().size(), 2);
}

void TestJourneyShell::newPasswordRequiredByPolicy()
{
    JourneyFixture f;
    f.sandbox->requireNewPassword(JourneyFixture::demoLogin);
    const QString newPassword = QStringLiteral("Better-pass9");

    // A password that the client's policy refuses is told at once; then one that it accepts.
    ModalSeam::queueAction(typeNewPassword(QStringLiteral("short"), QStringLiteral("short")));
    ModalSeam::queueResult(ModalResult::Ok);
    ModalSeam::queueAction(typeNewPassword(newPassword, newPassword));
    QVERIFY(f.logInAsDemo());

    const QList<ModalSeam::ShownDialog> shown = f.shownDialogs();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).className, QStringLiteral("TfrmNewpass"));
    QVERIFY2(shown.at(1).text.contains(QLatin1String("Password cannot have fewer than 8 characters.")),
             qPrintable(shown.at(1).text));
    QCOMPARE(f.unansweredDialogs(), 0);
    // The policy came in the fault's detail, as the server gives it.
    QVERIFY(Session().PasswordPolicy);
    QCOMPARE(Session().PasswordPolicy->MinimumLength, 8);

    // The sandbox took the new password: the old one no longer logs in.
    QVERIFY(f.sandboxState([&](qv::sandbox::SandboxState &state) {
        const qv::sandbox::SandboxUser *user = state.userByLogin(JourneyFixture::demoLogin);
        return !user->changePassword && user->passwordHash == HashText(newPassword);
    }));
}

void TestJourneyShell::otherSessionActive_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("end the other session") << int(ModalResult::Yes);
    QTest::newRow("keep the other session") << int(ModalResult::No);
}

void TestJourneyShell::otherSessionActive()
{
    QFETCH(int, answer);
    JourneyFixture f;
    const QString other = f.sandbox->openOtherSession(JourneyFixture::demoLogin);

    ModalSeam::queueResult(answer);
    const bool loggedIn = f.logInAsDemo();

    QCOMPARE(f.shownDialogs().size(), 1);
    QVERIFY(f.shownDialogs().constFirst().text.contains(
        QLatin1String("The account you specified is currently in use.")));
    if (answer == ModalResult::Yes) {
        QVERIFY(loggedIn);
        QVERIFY(!f.sandbox->hasSession(other));
        QVERIFY(f.sandbox->hasSession(f.sessionToken()));
    } else {
        // No: back on the login window, nothing more said, the other console goes on.
        QVERIFY(!loggedIn);
        QVERIFY(f.loginWindow());
        QVERIFY(f.loginWindow()->btnLogin()->isEnabled());
        QVERIFY(f.sandbox->hasSession(other));
    }
    QCOMPARE(f.unansweredDialogs(), 0);
}

void TestJourneyShell::everyNavigationEntry()
{
    JourneyFixture f;
    QVERIFY(f.logInAsDemo());
    TfrmMain &window = *f.window;

    // The entries are the sandbox's modules of the user, then the two of "System".
    QList<int> expected = f.sandboxState([](qv::sandbox::SandboxState &state) {
        QList<int> ids;
        const qv::sandbox::SandboxUser *user = state.userByLogin(JourneyFixture::demoLogin);
        for (const auto &category : std::as_const(state.moduleCategories)) {
            for (const auto &module : std::as_const(state.modules)) {
                if (module->CategoryID == category->ID && user->moduleIds.contains(module->ID))
                    ids << module->ID;
            }
        }
        return ids;
    });
    expected << -1 << -2;
    QList<int> shown;
    for (const TNavPicture *label : std::as_const(window.ModuleLabels))
        shown << controlTag(label);
    QCOMPARE(shown, expected);

    for (int type : std::as_const(expected)) {
        if (type == -2)
            continue; // logging out has a journey of its own
        if (type == -1) {
            // The tutorial opens the skin's support address and leaves the module as it is.
            const int current = Session().CurrentModuleType;
            QVERIFY(!f.openModule(-1));
            QCOMPARE(f.opened.constLast(), QUrl(Session().SkinInfo->SupportURL));
            QCOMPARE(Session().CurrentModuleType, current);
            continue;
        }
        if (type == Session().CurrentModuleType)
            continue; // the start module is open already; clicking it again does nothing
        QVERIFY2(f.openModule(type), qPrintable(QString::number(type)));
        if (type == 3) {
            QVERIFY(window.pnlWebBrowser()->isVisible());
            QVERIFY(!window.pnlMain()->isVisible());
            QVERIFY(f.waitForWebPage());
        } else {
            QVERIFY(window.pnlMain()->isVisible());
            QVERIFY(!window.pnlWebBrowser()->isVisible());
            if (ModuleRegistry::hasFactory(type))
                QVERIFY2(f.moduleWindow(type) && f.moduleWindow(type)->isVisible(),
                         qPrintable(QString::number(type)));
            else
                QVERIFY2(window.panelText(2).contains(QLatin1String("Module not available")),
                         qPrintable(window.panelText(2)));
        }
        QVERIFY(window.isEnabled());
    }
    // The web module was loaded once, in the background, and stayed loaded across the switches.
    QVERIFY(WebModuleLoaded);
    QCOMPARE(f.unansweredDialogs(), 0);
    QVERIFY(f.shownDialogs().isEmpty());
}

void TestJourneyShell::webModuleConsoleMessages()
{
    JourneyFixture f;
    QVERIFY(f.logInAsDemo());
    TfrmMain &window = *f.window;
    QVERIFY(f.openModule(3));
    QVERIFY(f.waitForWebPage());
    // The page was loaded with the session's token, and the sandbox knew it.
    QVERIFY(f.webModule()->moduleAddress().toString().endsWith(QStringLiteral("creativebuilder/?token=") +
                                                               f.sessionToken()));

    // A status text from the page, in the status bar.
    f.clickInWebPage(QStringLiteral("btnStatus"));
    QTRY_COMPARE(window.panelText(2), QStringLiteral(" Status: Saving..."));

    // The diagnosis gesture on the version label: the page answers through its log, and every
    // message goes to the dump file until the gesture is made again.
    const Qt::KeyboardModifiers gesture = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    QTest::mouseClick(window.lblVersion(), Qt::LeftButton, gesture);
    QTRY_VERIFY(window.DumpConsoleMessages);
    f.clickInWebPage(QStringLiteral("btnStatus"));
    const QString dump = QDir(webModuleDumpFolder()).filePath(QStringLiteral("consoledump.txt"));
    QTRY_VERIFY(readAll(dump).contains("%CBDUMPMESSAGESTATUS:SAVING...%"));
    QTest::mouseClick(window.lblVersion(), Qt::LeftButton, gesture);
    QTRY_VERIFY(!window.DumpConsoleMessages);

    // A document changed and saved.
    const QString document = qv::sandbox::webModuleDocumentId.toString().toUpper();
    f.clickInWebPage(QStringLiteral("btnChange"));
    QTRY_COMPARE(DirtyDocuments, QStringList{document});
    QVERIFY(WebModuleDirty);
    f.clickInWebPage(QStringLiteral("btnSave"));
    QTRY_VERIFY(!WebModuleDirty);
    QVERIFY(DirtyDocuments.isEmpty());

    // An address to open, in the system's browser.
    f.clickInWebPage(QStringLiteral("btnOpen"));
    QTRY_COMPARE(f.opened.size(), 1);
    QCOMPARE(f.opened.constFirst(), QUrl(Session().SkinInfo->SupportURL));

    // A download: the save dialog proposes the page's name; the file is the sandbox's lists.
    const QString target = f.dataDir.filePath(QStringLiteral("lists.csv"));
    answerFileDialog(target);
    f.clickInWebPage(QStringLiteral("btnDownload"));
    QTRY_COMPARE(window.panelText(2), QStringLiteral(" Status: File Download Done"));
    const QByteArray csv = readAll(target);
    QVERIFY2(csv.startsWith("ID,Name,Records\r\n1,Monthly newsletter,"), csv.constData());

    // Unsaved work: logging out asks first, and No keeps the session and the page.
    f.clickInWebPage(QStringLiteral("btnChange"));
    QTRY_VERIFY(WebModuleDirty);
    ModalSeam::queueResult(ModalResult::No);
    QVERIFY(!f.openModule(-2));
    QVERIFY(f.shownDialogs().constLast().text.contains(QLatin1String("Are you sure you want to Logout?")));
    QVERIFY(Session().LoggedIn);
    QCOMPARE(Session().CurrentModuleType, 3);
    QVERIFY(f.sandbox->hasSession(f.sessionToken()));

    // Another module keeps the page and its changes.
    QVERIFY(f.openModule(9));
    QVERIFY(WebModuleDirty);
    QVERIFY(f.openModule(3));
    QVERIFY(WebModuleDirty);

    // Closing asks as well; Yes ends the console and its session.
    const QString token = f.sessionToken();
    ModalSeam::queueResult(ModalResult::Yes);
    QVERIFY(window.close());
    QVERIFY(f.shownDialogs().constLast().text.contains(QLatin1String("Are you sure you want to exit?")));
    QCOMPARE(f.endCodes, QList<int>{0});
    QVERIFY(!f.sandbox->hasSession(token));
    QCOMPARE(f.shownDialogs().size(), 3);
    QCOMPARE(f.unansweredDialogs(), 0);
}

void TestJourneyShell::sessionEndedByServer()
{
    JourneyFixture f;
    ModuleRegistry::registerModule(9, [](QWidget *parent) { return new ServerCallingModule(parent); });
    QVERIFY(f.logInAsDemo());

    // The server ends the session (inactivity, or a login elsewhere); the next call finds it gone.
    QCOMPARE(f.sandbox->endSessions(JourneyFixture::demoLogin), 1);
    ModalSeam::queueResult(ModalResult::Ok);
    f.openModule(9);

    QCOMPARE(f.shownDialogs().size(), 1);
    QVERIFY(f.shownDialogs().constFirst().text.startsWith(
        QLatin1String("Your session has been bumped due to inactivity or your account has logged in")));
    // A new console on the same server, and this one ends without logging out.
    QCOMPARE(f.starts.size(), 1);
    QCOMPARE(f.starts.constFirst().program, consoleProgramPath(f.window->ProgramFolder));
    QCOMPARE(f.starts.constFirst().arguments, QStringList{QStringLiteral("wspath:") + f.sandbox->basePath()});
    QCOMPARE(f.endCodes, QList<int>{0});
    QCOMPARE(f.unansweredDialogs(), 0);
}

void TestJourneyShell::logoutRestartsConsole()
{
    JourneyFixture f;
    QVERIFY(f.logInAsDemo());
    const QString token = f.sessionToken();

    QVERIFY(!f.openModule(-2));

    QVERIFY(!Session().LoggedIn);
    QVERIFY(!f.sandbox->hasSession(token));
    QCOMPARE(Session().CurrentModuleType, 999);
    // The console starts anew on the same server, with no secret on its command line, and ends.
    QCOMPARE(f.starts.size(), 1);
    QCOMPARE(f.starts.constFirst().arguments, QStringList{QStringLiteral("wspath:") + f.sandbox->basePath()});
    QCOMPARE(f.endCodes, QList<int>{0});
    QVERIFY(f.shownDialogs().isEmpty());
    QCOMPARE(f.unansweredDialogs(), 0);
}

void TestJourneyShell::closingLogsOut()
{
    JourneyFixture f;
    QVERIFY(f.logInAsDemo());
    const QString token = f.sessionToken();

    QVERIFY(f.window->close());

    QCOMPARE(Session().CurrentModuleType, 999);
    QVERIFY(!f.sandbox->hasSession(token));
    QVERIFY(f.starts.isEmpty());
    QCOMPARE(f.endCodes, QList<int>{0});
    QVERIFY(f.shownDialogs().isEmpty());
    QCOMPARE(f.unansweredDialogs(), 0);
}

QV_JOURNEY_MAIN(TestJourneyShell)

#include "tst_journey_shell.moc"
