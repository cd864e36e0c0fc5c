/*
 * Runs a sandbox server inside the test process and checks it from three sides: through the SOAP
 * proxies of QVWebServices, through raw requests given straight to handle(), and through the
 * console's own session functions. Qt Test calls init() and cleanup() around a test function and
 * around a single data row, so changes to lists, passwords or sessions do not reach the next one.
 * A login yields the token that later calls pass along, and a refusal arrives as an exception that
 * faultOf() turns into a number to compare. The session, its hooks, the modal seam, the status
 * panels and the folder roots belong to the whole process, which is why cleanup() resets them.
 */
#include "SandboxJson.h"
#include "SandboxServer.h"
#include "support/AppFailures.h"
#include "support/SandboxLogin.h"

#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/QVWebServices.h"
#include "server/QVWebServicesMessages.h"
#include "server/SessionHooks.h"
#include "server/WebHelpers.h"
#include "server/WsListManager.h"
#include "server/soap/HTTPRIO.h"
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapErrors.h"
#include "server/soap/SoapValue.h"

#include "foundation/ControlHelpers.h"
#include "foundation/ModalSeam.h"
#include "foundation/Sha1.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;

namespace {

// The capital letter matters: login_data() uses "demo-pass1" as a wrong password, so this one has
// to differ from it in case alone.
const QString demoPassword = QStringLiteral("Demo-pass1");
const QString adminPassword = QStringLiteral("Admin-pass1");

// It cannot be 0, because 0 is a real fault code here: it is what a call to an operation without a
// handler brings back.
constexpr int noFault = -1;

// The fault code the console reads from a call's fault, noFault when the call did not fault; the
// fault string goes to message.
int faultOf(const std::function<void()> &call, QString *message = nullptr)
{
    // Only a fault sent by the server is turned into a code. Another exception passes through to
    // the test, so a broken connection is not mistaken for a refusal.
    try {
        call();
    } catch (const qv::soap::ERemotableException &e) {
        // The text is written only when the call faults. A caller that uses one string for several
        // calls keeps the previous text after a call that succeeds.
        if (message)
            *message = e.message();
        // Callers expect Session().PasswordPolicy to be filled after a fault that carries a
        // policy. A test that looks at it therefore resets it before the call, or it could be
        // reading an older one.
        return parseFaultDetail(e);
    }
    return noFault;
}

// The bytes of a skin file as it lies on disk, to compare with what the server sends. The text for
// a missing file differs from the "<failed>" of httpGet(), so a file that is missing on both sides
// does not compare as equal.
QByteArray skinFile(const QString &name)
{
    QFile file(SandboxServer::defaultSkinFolder() + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The body of a GET with status 200; "<failed>" otherwise.
QByteArray httpGet(const QString &url)
{
    // HttpGet() fills the stream, and data() returns the whole buffer wherever its read position
    // stands. A refused address and an unreachable server both end as "<failed>"; a test that
    // needs the status itself calls handle() instead.
    std::unique_ptr<QBuffer> stream;
    if (!HttpGet(url, stream))
        return QByteArrayLiteral("<failed>");
    return stream->data();
}

// The order of the records is kept, so comparing two of these lists checks the sequence of a page
// as well as its members.
QList<qint32> idsOf(const ArrayOfQVRecipientRecord &records)
{
    QList<qint32> ids;
    for (const auto &record : records)
        ids.append(record->RecipientID);
    return ids;
}

// A request as the HTTP layer hands it to the sandbox.
qv::test::HttpServerRequest postRequest(const QString &serviceFile, const QByteArray &body,
                                        const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // Nothing is added to the headers given, so a test can send a request that has no SOAPAction
    // at all. Path and target are equal because a service call has no query.
    qv::test::HttpServerRequest request;
    request.method = "POST";
    request.path = "/qvws/" + serviceFile.toUtf8();
    request.target = request.path;
    request.version = "HTTP/1.1";
    request.headers = headers;
    request.body = body;
    return request;
}

// The target keeps the query and the path loses it, as the two fields of a parsed request do.
qv::test::HttpServerRequest getRequest(const QByteArray &target)
{
    qv::test::HttpServerRequest request;
    request.method = "GET";
    request.target = target;
    // For "/qvws/creativebuilder/download?token=made-up" the question mark is at index 30, so the
    // path is the first 30 characters, "/qvws/creativebuilder/download". Without a question mark
    // indexOf() gives -1 and the full size is taken instead.
    request.path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    request.version = "HTTP/1.1";
    return request;
}

// The faultcode of a fault envelope; empty when the body is none.
QString faultCodeOf(const QByteArray &body)
{
    // Text that is not XML and XML without a faultcode both give an empty string, since item(0) of
    // an empty node list is a null node whose text is empty. The prefix in a result such as
    // "soap:Client" is part of the element's text, so it is compared literally.
    QDomDocument document;
    if (!document.setContent(body, true))
        return {};
    return document.elementsByTagName(QStringLiteral("faultcode")).item(0).toElement().text();
}

// Takes the status texts that the login steps write and drops them. The fixture owns the one
// instance, and cleanup() unregisters it before the fixture goes away.
class NullStatusPanels : public StatusPanels
{
public:
    void setPanelText(int, const QString &) override {}
};

} // namespace

// The fixture and its tests. Qt Test finds the private slots through the meta-object: a slot
// ending in _data supplies the rows for the slot of the same name without that ending, which then
// runs once per row. A failed QCOMPARE or QVERIFY returns from the function at once, so later
// checks may rely on earlier ones, for example on a size before at() is used.
class TestSandbox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void login_data();
    void login();
    void newPasswordRequired();
    void otherSessionActive();
    void tokenEndsWithLogout();
    void skinInfoAndFiles();
    void clientInfoSettingsAndLogo();
    void modules();
    void versionCheck_data();
    void versionCheck();
    void phraseTable();
    void listCreatedReadUpdatedDeleted();
    void listCategories();
    void recordsPagedWithCursor();
    void recipientRecords();
    void suppressionRecords();
    void userDataRoundTrip();
    void faultDetailOnTheWire();
    void refusedRequestsChangeNothing_data();
    void refusedRequestsChangeNothing();
    void textWhereElementsBelong_data();
    void textWhereElementsBelong();
    void webModulePage();
    void testControls();
    void everyServiceFileAnswers();
    void notImplementedIsNamed();
    void consoleLoginJourney();
    void unusableDataIsRefused_data();
    void unusableDataIsRefused();

private:
    // The address ends with a slash: tests append "creativebuilder" or "skins/..." to it directly.
    // It needs a running m_server.
    QString base() const { return m_server->basePath(); }
    QString logIn(const QString &login, const QString &password, bool bump = false,
                  const QString &newPassword = {});

    // Made anew by init() and destroyed by cleanup(), so its state lasts for one test function or
    // one data row.
    std::unique_ptr<SandboxServer> m_server;
    NullStatusPanels m_panels;
    // The two proxies are bound to the address of the current server, so they have to be made
    // again whenever init() starts another one.
    std::shared_ptr<QVAuthenticateSoap> m_auth;
    std::shared_ptr<QVListManagerSoap> m_lists;
};

// Builds what a test relies on: the running server first, then the proxies that need its address.
void TestSandbox::init()
{
    // Two logins are needed because several tests compare them: IsSysAdmin() is true for "admin"
    // only, the administrator sees more modules, and user data is kept apart by user.
    m_server = startSandbox(
        QString(), {{QStringLiteral("demo"), demoPassword}, {QStringLiteral("admin"), adminPassword}});
    // When init() fails, Qt Test skips the test function, so the tests can use m_server without
    // checking it.
    QVERIFY(m_server);
    m_auth = GetQVAuthenticateSoap(base());
    m_lists = GetQVListManagerSoap(base());
}

// Qt Test calls this after a failed test too. Resets written at the end of a test would be skipped
// then, because a failed check returns early.
void TestSandbox::cleanup()
{
    m_server.reset();
    TeardownSession();
    // The hooks set by consoleLoginJourney() refer to local lists of that function. Left in place,
    // they would write to lists that no longer exist.
    resetSessionHooks();
    ModalSeam::reset();
    setStatusPanels(nullptr);
    // The journey points a root at a temporary directory that is deleted when the function
    // returns, so that path must not stay in use.
    SetFolderRoots({});
}

// Logs in over the wire and returns the token without storing it in Session(). With bump, an
// active session of the same login is ended; without it such a session makes the call fault with
// 21. A newPassword replaces the password as part of the same call, and a faulting login throws,
// so callers that expect a refusal wrap it in faultOf().
QString TestSandbox::logIn(const QString &login, const QString &password, bool bump,
                           const QString &newPassword)
{
    return m_auth->AuthenticateEx(login, HashText(password), HashText(newPassword), bump,
                                  QDateTime::currentDateTime(), QVPasswordFormat::QVPF_SHA1);
}

// The fault column decides which half of login() runs. Its 0 stands for success in this table
// only; login() expects noFault from the call in those rows.
void TestSandbox::login_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("hashed");
    QTest::addColumn<int>("fault"); // 0: logged in

    QTest::newRow("right hash") << "demo" << demoPassword << true << 0;
    QTest::newRow("login in other case") << "DEMO" << demoPassword << true << 0;
    QTest::newRow("administrator") << "admin" << adminPassword << true << 0;
    // A wrong password and an unknown login get the same answer, and not the code that asks for a new
    // password.
    QTest::newRow("wrong password") << "demo"
                                    << "demo-pass1" << true << 18;
    QTest::newRow("empty password") << "demo"
                                    << "" << true << 18;
    // The password goes out as it is while the call still says QVPF_SHA1, so the server has to
    // treat it as a hash and find that it does not match.
    QTest::newRow("clear text said to be a hash") << "demo" << demoPassword << false << 18;
    QTest::newRow("unknown login") << "nobody" << demoPassword << true << 18;
}

// Calls AuthenticateEx() directly instead of logIn(), because logIn() hashes the password in any
// case and the clear text row must not be hashed.
void TestSandbox::login()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(bool, hashed);
    QFETCH(int, fault);

    QString token;
    QString message;
    const int code = faultOf(
        [&] {
            token = m_auth->AuthenticateEx(login, hashed ? HashText(password) : password, {}, false,
                                           QDateTime::currentDateTime(), QVPasswordFormat::QVPF_SHA1);
        },
        &message);
    // The table's 0 cannot be compared with the code directly, since a call that does not fault
    // gives -1.
    if (fault == 0) {
        QCOMPARE(code, noFault);
        QCOMPARE(token.size(), 32);
        // Checks both directions: true for the administrator's row, false for "demo" and "DEMO".
        QCOMPARE(m_auth->IsSysAdmin(token), login == QLatin1String("admin"));
    } else {
        QCOMPARE(code, fault);
        // Only the end is compared because the fault string carries a prefix before the server's
        // sentence.
        QVERIFY2(message.endsWith(QStringLiteral("The login or password is not valid.")),
                 qPrintable(message));
        // A policy in the session would mean that the fault brought one along, as code 20 does.
        // The console could then take a wrong password for a request to choose a new one.
        QVERIFY(!Session().PasswordPolicy);
    }
}

// Walks through a forced password change. Code 20 asks for a new password, 16 refuses the new one,
// and 18 says that the current one is wrong; only the login that passes all of these changes the
// password.
void TestSandbox::newPasswordRequired()
{
    m_server->requireNewPassword(QStringLiteral("demo"));
    // Emptied first, so that a policy found after the call can only have come with this fault.
    Session().PasswordPolicy.reset();
    QString message;
    QCOMPARE(faultOf([&] { logIn(QStringLiteral("demo"), demoPassword); }, &message), 20);
    // The detail carries the client's policy as the console reads it.
    QVERIFY(Session().PasswordPolicy);
    QCOMPARE(Session().PasswordPolicy->MinimumLength, 8);
    QCOMPARE(Session().PasswordPolicy->MaximumLength, 32);
    QVERIFY(Session().PasswordPolicy->IsUpperCaseRequired);
    QVERIFY(!Session().PasswordPolicy->IsSpecialCharRequired);

    // The same password again is a refused new password: the console shows why and asks again.
    Session().PasswordPolicy.reset();
    QCOMPARE(faultOf([&] { logIn(QStringLiteral("demo"), demoPassword, false, demoPassword); }, &message),
             16);
    QVERIFY(message.endsWith(QStringLiteral("The new password must differ from the current one.")));
    QVERIFY(Session().PasswordPolicy);
    // A wrong current password gives 18 even when an acceptable new one comes with it. The next
    // login still uses the old password, which shows that the refused attempts changed nothing.
    QCOMPARE(faultOf([&] {
                 logIn(QStringLiteral("demo"), QStringLiteral("wrong"), false, QStringLiteral("New-pass2"));
             }),
             18);

    const QString token = logIn(QStringLiteral("demo"), demoPassword, false, QStringLiteral("New-pass2"));
    // Without this logout the last login of the test would be refused with 21, as it does not ask
    // for a bump.
    m_auth->Logout(token);
    // The old password has to stop working, or the change would only have added a second one.
    QCOMPARE(faultOf([&] { logIn(QStringLiteral("demo"), demoPassword); }), 18);
    QVERIFY(!logIn(QStringLiteral("demo"), QStringLiteral("New-pass2")).isEmpty());
}

// A login may have one session at a time. A second login is refused with 21 until it asks for the
// bump, which ends the first session and makes its token fault with 17.
void TestSandbox::otherSessionActive()
{
    const QString first = logIn(QStringLiteral("demo"), demoPassword);
    QCOMPARE(faultOf([&] { logIn(QStringLiteral("demo"), demoPassword); }), 21);
    // The other session is still there after the refusal.
    QVERIFY(!m_auth->GetModuleCategories(first).isEmpty());

    const QString second = logIn(QStringLiteral("demo"), demoPassword, true);
    QVERIFY(second != first);
    // The old token has to fail at once, with the code for an unknown session and not with 21,
    // which only a login gets.
    QCOMPARE(faultOf([&] { m_auth->GetModuleCategories(first); }), 17);
    QVERIFY(!m_auth->GetModuleCategories(second).isEmpty());
    // Another login is not bumped.
    QVERIFY(!logIn(QStringLiteral("admin"), adminPassword).isEmpty());
    // Sessions are counted by login: the administrator's login neither needed a bump nor ended
    // this one.
    QVERIFY(!m_auth->GetModuleCategories(second).isEmpty());
}

// Code 17 is the answer to a token without a session, whether it was ended, made up or left empty.
void TestSandbox::tokenEndsWithLogout()
{
    const QString token = logIn(QStringLiteral("demo"), demoPassword);
    // Shows that the token works before the logout, so the 17 that follows can only come from the
    // logout.
    QVERIFY(!m_auth->IsSysAdmin(token));
    m_auth->Logout(token);

    QCOMPARE(faultOf([&] { m_auth->IsSysAdmin(token); }), 17);
    // The same token is tried on two other services, because a logout at one service has to hold
    // for all three asked here.
    QCOMPARE(faultOf([&] { m_lists->GetLists(token, 0, {}); }), 17);
    QCOMPARE(faultOf([&] { GetQVCreativeBuilderSoap(base())->GetUserData(token, QStringLiteral("a"), {}); }),
             17);
    QCOMPARE(faultOf([&] { m_auth->IsSysAdmin(QStringLiteral("made-up")); }), 17);
    QCOMPARE(faultOf([&] { m_auth->IsSysAdmin({}); }), 17);
    // After a logout the login needs no bump.
    QVERIFY(!logIn(QStringLiteral("demo"), demoPassword).isEmpty());
}

// Follows the console's way to its skin: the skin information names the folder, and the files are
// then fetched from there by name.
void TestSandbox::skinInfoAndFiles()
{
    const auto skin = m_auth->GetSkinInfoEx();
    QVERIFY(skin);
    QCOMPARE(skin->ProductName, QStringLiteral("Korvanta Mailhouse"));
    QCOMPARE(skin->Version, QStringLiteral("1.0"));
    QCOMPARE(skin->TranslationID, 1);
    QVERIFY(!skin->InstallDirectory.isEmpty());
    QCOMPARE(skin->BgColor, QStringLiteral("#F0F2F4"));

    // Every file the console asks for is there, byte for byte, at base path + SkinDir + "/" + name.
    const QString folder = base() + skin->SkinDir + QLatin1Char('/');
    // The count is checked before the loop, which would pass without testing anything if the table
    // were empty.
    QCOMPARE(skinFileNameTable().size(), 80);
    for (const QString &name : skinFileNameTable()) {
        // The name is given as the message, so a failure tells which of the 80 files differs.
        QVERIFY2(httpGet(folder + name) == skinFile(name), qPrintable(name));
    }
    // Nothing outside the folder, however the name is spelled.
    QCOMPARE(httpGet(folder + QStringLiteral("..%2Fdemo.json")), QByteArrayLiteral("<failed>"));
    // %2F is an encoded slash, so this name decodes to "../../CMakeLists.txt", two levels above
    // the skin folder. The refusal has to hold for the decoded form, not only for a plain "../".
    QCOMPARE(httpGet(folder + QStringLiteral("..%2F..%2FCMakeLists.txt")), QByteArrayLiteral("<failed>"));
    QCOMPARE(httpGet(folder + QStringLiteral("no-such-file.gif")), QByteArrayLiteral("<failed>"));
    QCOMPARE(httpGet(base() + QStringLiteral("skins/other/button.gif")), QByteArrayLiteral("<failed>"));

    // GetFile serves the same files by address, and nothing from elsewhere.
    QCOMPARE(m_auth->GetFile(folder + QStringLiteral("button.gif")), skinFile(QStringLiteral("button.gif")));
    // GetFile() faults with 11, the code also used for a list or category that does not exist, and
    // does not fetch the address.
    QCOMPARE(faultOf([&] { m_auth->GetFile(QStringLiteral("http://example.com/button.gif")); }), 11);
}

// Reads the account data that the console loads after a login and checks the links between its
// parts, such as an icon name that must lead to a real picture.
void TestSandbox::clientInfoSettingsAndLogo()
{
    const QString token = logIn(QStringLiteral("demo"), demoPassword);
    qint32 id = 0;
    QString name, contentUrl, icon;
    // The four last arguments are filled by the call.
    m_auth->GetClientInfo(token, id, name, contentUrl, icon);
    QCOMPARE(id, 1);
    QCOMPARE(name, QStringLiteral("Demo Company"));
    // The content address must lie on this server's origin and end with a slash, because the
    // console appends "images/" and the icon name without adding one.
    QVERIFY2(contentUrl.startsWith(m_server->origin() + QLatin1Char('/')), qPrintable(contentUrl));
    QVERIFY(contentUrl.endsWith(QLatin1Char('/')));
    // The console fetches the logo at content address + "images/" + icon.
    QCOMPARE(httpGet(contentUrl + QStringLiteral("images/") + icon),
             skinFile(QStringLiteral("productLogo.png")));

    const auto settings = GetQVClientManagerSoap(base())->GetClientSettings(token);
    QVERIFY(settings);
    QCOMPARE(settings->UserCulture, QStringLiteral("en-US"));
    QCOMPARE(settings->QVKPLList.size(), 1);
    QVERIFY(settings->OmnitureSettings);

    const auto policy = m_auth->GetClientPasswordPolicy(token);
    QVERIFY(policy);
    QCOMPARE(policy->MinimumLength, 8);
    QCOMPARE(m_auth->GetClientSetPasswordPolicy(1)->ClientSetID, 1);
    // An unknown client set is a fault, while an unknown login below is answered with the number
    // 0. Callers have to tell the two conventions apart.
    QCOMPARE(faultOf([&] { m_auth->GetClientSetPasswordPolicy(9); }), 11);
    QCOMPARE(m_auth->GetClientIdFromLogin(QStringLiteral("demo")), 1);
    QCOMPARE(m_auth->GetClientIdFromLogin(QStringLiteral("nobody")), 0);

    const auto user = GetQVUserManagerSoap(base())->GetCurrentUserInfo(token);
    QVERIFY(user);
    QCOMPARE(user->FirstName, QStringLiteral("Dana"));
    QCOMPARE(user->StartupModuleID, 2);
    // The user's zone is the workstation's, and the server knows it.
    QVERIFY(user->TimeZoneInfo);
    QCOMPARE(user->TimeZoneInfo->Name, workstationTimeZoneName());
    // Zone ID 0 asks for all zones; another ID brings back just that zone, as the second call
    // shows.
    const auto zones = m_auth->GetQVTimeZoneInfo(token, 0);
    QVERIFY(std::any_of(zones.cbegin(), zones.cend(),
                        [&](const auto &zone) { return zone->Name == user->TimeZoneInfo->Name; }));
    const auto one = m_auth->GetQVTimeZoneInfo(token, user->TimeZoneInfo->TimeZoneID);
    QCOMPARE(one.size(), 1);
    QCOMPARE(one.first()->Name, user->TimeZoneInfo->Name);
}

// Compares complete ID lists in the server's order. The categories come as 1, 3, 2, so sorting
// them by ID would break the expected answer.
void TestSandbox::modules()
{
    const auto moduleIds = [&](const QString &token, qint32 category) {
        QList<qint32> ids;
        for (const auto &module : m_auth->GetModules(token, category))
            ids.append(module->ID);
        return ids;
    };
    const auto categoryIds = [&](const QString &token) {
        QList<qint32> ids;
        for (const auto &category : m_auth->GetModuleCategories(token))
            ids.append(category->ID);
        return ids;
    };

    const QString demo = logIn(QStringLiteral("demo"), demoPassword);
    QCOMPARE(categoryIds(demo), QList<qint32>({1, 3, 2}));
    QCOMPARE(moduleIds(demo, 1), QList<qint32>({1, 2, 3, 19, 20}));
    QCOMPARE(moduleIds(demo, 3), QList<qint32>({9, 10, 12}));
    QCOMPARE(moduleIds(demo, 2), QList<qint32>({8}));
    // A category that does not exist gives an empty list and no fault.
    QCOMPARE(moduleIds(demo, 7), QList<qint32>());

    const QString admin = logIn(QStringLiteral("admin"), adminPassword);
    // In the same category "demo" gets module 8 alone. The administrator gets 16, 17, 18 and 21 as
    // well, so the answer depends on the user behind the token.
    QCOMPARE(moduleIds(admin, 2), QList<qint32>({8, 16, 17, 18, 21}));

    // Every module type the console has a window for (and the web module) exists.
    QList<qint32> all;
    // Asked with the token of "demo", yet the types that only the administrator's GetModules()
    // showed must be here too: this call does not filter by user.
    for (const auto &module : m_auth->GetAllModules(demo)) {
        QVERIFY(!module->Name.isEmpty());
        all.append(module->ID);
    }
    for (qint32 type : {1, 2, 3, 8, 9, 10, 12, 16, 17, 18, 19, 20, 21})
        QVERIFY2(all.contains(type), qPrintable(QString::number(type)));
}

// A version newer than the server's needs no update either, so the rule is "older than", not
// "different from".
void TestSandbox::versionCheck_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("required");
    QTest::newRow("own") << GetFileVersion() << false;
    QTest::newRow("older") << QStringLiteral("1.9.9.9") << true;
    QTest::newRow("newer") << QStringLiteral("99.0") << false;
}

void TestSandbox::versionCheck()
{
    QFETCH(QString, version);
    QFETCH(bool, required);
    // Starts with a text of its own, so that the check for an empty address proves that the call
    // overwrote it. That holds for the row with a required update too.
    QString url = QStringLiteral("unchanged");
    QCOMPARE(m_auth->ClientUpdate(version, url), required);
    QVERIFY(url.isEmpty());
}

// The phrases are read before any login, because the console needs them for its login window.
// GetTranslatedPhrases() therefore takes no token, while GetAvailableTranslations() does.
void TestSandbox::phraseTable()
{
    auto users = GetQVUserManagerSoap(base());
    const auto phrases = users->GetTranslatedPhrases(2);
    QVERIFY(!phrases.isEmpty());
    const auto login = std::find_if(phrases.cbegin(), phrases.cend(), [](const auto &phrase) {
        // A phrase is found by the hash of its English text, so the lookup breaks as soon as that
        // text changes by one character.
        return phrase->PhraseHash == HashText(QStringLiteral("Please Login"));
    });
    QVERIFY(login != phrases.cend());
    QCOMPARE((*login)->Phrase, QStringLiteral("Bitte anmelden"));
    // An unknown translation gives no phrases instead of a fault.
    QVERIFY(users->GetTranslatedPhrases(99).isEmpty());

    const auto translations = users->GetAvailableTranslations(logIn(QStringLiteral("demo"), demoPassword));
    QCOMPARE(translations.size(), 2);
    QCOMPARE(translations.at(1)->Name, QStringLiteral("Deutsch"));
}

// Takes one list through its whole life. The codes on the way are 22 for a name already in use, 6
// for an unusable value and 11 for something that does not exist.
void TestSandbox::listCreatedReadUpdatedDeleted()
{
    const QString token = logIn(QStringLiteral("demo"), demoPassword);
    // Parent 0 puts the category under no other one.
    const qint32 category = m_lists->CreateListCategory(token, QStringLiteral("Trials"), 0);

    ArrayOfQVListField fields;
    // An existing field is named by its ID alone, a new one by its name and type without an ID.
    // CreateRecipientList() writes the completed fields back into the same array, so it has to be
    // a variable that can be read afterwards.
    auto email = std::make_shared<QVListField>();
    email->ID = 1;
    email->PrimaryKey = true;
    auto colour = std::make_shared<QVListField>();
    colour->Name = QStringLiteral("Favourite Colour");
    colour->FieldType = QVFieldType::QVFT_STRING;
    fields << email << colour;
    const qint32 id =
        m_lists->CreateRecipientList(token, QStringLiteral("Trial list"), QStringLiteral("First"), category,
                                     true, false, fields, nullptr, false);
    QVERIFY(id > 0);
    // The fields come back completed: the new one has an ID, the key is marked.
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields.at(0)->Name, QStringLiteral("Email"));
    QVERIFY(fields.at(0)->PrimaryKey);
    QVERIFY(fields.at(1)->ID > 6);
    QVERIFY(!fields.at(1)->PrimaryKey);

    auto info = m_lists->GetListInfo(token, id);
    QCOMPARE(info->Name, QStringLiteral("Trial list"));
    QVERIFY(info->ListType == QVListType::QVLT_RECIPIENT);
    QCOMPARE(info->CategoryID, category);
    QCOMPARE(info->PrimaryKey, 1);
    QCOMPARE(info->RecordCount, 0);
    QVERIFY(info->EditRecordsAccess);
    // Filled by GetListFields() with the ID of the key field, which is 1 here, the same value as
    // PrimaryKey in the list information.
    qint32 key = 0;
    QCOMPARE(m_lists->GetListFields(token, id, key).size(), 2);
    QCOMPARE(key, 1);
    const auto inCategory = m_lists->GetLists(token, category, {QVListType::QVLT_RECIPIENT});
    QCOMPARE(inCategory.size(), 1);
    QCOMPARE(inCategory.first()->ID, id);
    // The same category asked for another list type must be empty, which shows that the type
    // filter works and not just the category filter.
    QVERIFY(m_lists->GetLists(token, category, {QVListType::QVLT_SUPPRESS}).isEmpty());

    // "trial LIST" collides with "Trial list" although the case differs and one is a suppression
    // list and the other a recipient list: names are compared without case and across list types.
    QCOMPARE(faultOf([&] {
                 m_lists->CreateSuppressionList(token, QStringLiteral("trial LIST"), {}, category, false);
             }),
             22);
    // A name made of blanks only counts as no name.
    QCOMPARE(
        faultOf([&] { m_lists->CreateSuppressionList(token, QStringLiteral("  "), {}, category, false); }),
        6);
    QCOMPARE(faultOf([&] { m_lists->CreateSuppressionList(token, QStringLiteral("x"), {}, 999, false); }),
             11);

    // Of the three flags only the first is false. Reading the list back expects it as AllowOptout,
    // with AllowOptin and IsDefault true.
    m_lists->UpdateList(token, id, QStringLiteral("Renamed list"), QStringLiteral("Second"), 1, false, true,
                        nullptr, true);
    info = m_lists->GetListInfo(token, id);
    QCOMPARE(info->Name, QStringLiteral("Renamed list"));
    QCOMPARE(info->Description, QStringLiteral("Second"));
    QCOMPARE(info->CategoryID, 1);
    QVERIFY(info->AllowOptin);
    QVERIFY(!info->AllowOptout);
    QVERIFY(info->IsDefault);

    m_lists->DeleteList(token, id);
    QCOMPARE(faultOf([&] { m_lists->GetListInfo(token, id); }), 11);
    // Deleting the list a second time is a fault, not a silent success.
    QCOMPARE(faultOf([&] { m_lists->DeleteList(token, id); }), 11);
}

// Checks the two forms in which categories are read, then the rules for changing them. Both forms
// must hold the same number of categories, and the count at the end must equal the one at the
// start.
void TestSandbox::listCategories()
{
    const QString token = logIn(QStringLiteral("demo"), demoPassword);
    // The flat list names a nested category by its path; the tree form by its own name and parent.
    const auto flat = m_lists->GetListCategories(token);
    const auto events = std::find_if(flat.cbegin(), flat.cend(), [](const auto &c) { return c->ID == 3; });
    QVERIFY(events != flat.cend());
    // The path uses a single backslash between the names; it is doubled here only for the string
    // literal.
    QCOMPARE((*events)->Name, QStringLiteral("Newsletters\\Events"));
    // The message service has an operation of the same name, and both must show the same
    // categories.
    QCOMPARE(GetQVSendMessageSoap(base())->GetListCategories(token).size(), flat.size());

    const auto tree = m_lists->GetListCategoriesEx(token, {}, {QVListPermission::QVLP_EDITPROPERTIES}, false);
    QCOMPARE(tree.size(), flat.size());
    const auto newsletters = tree.first();
    QCOMPARE(newsletters->Name, QStringLiteral("Newsletters"));
    QCOMPARE(newsletters->Lists.size(), 1);
    QCOMPARE(newsletters->Lists.first()->RecordCount, 250);

    const qint32 child = m_lists->CreateListCategory(token, QStringLiteral("Child"), 2);
    // Under one parent, names must differ by more than case: "child" collides with "Child" and
    // gives 22. An unknown parent gives 11.
    QCOMPARE(faultOf([&] { m_lists->CreateListCategory(token, QStringLiteral("child"), 2); }), 22);
    QCOMPARE(faultOf([&] { m_lists->CreateListCategory(token, QStringLiteral("x"), 999); }), 11);
    m_lists->RenameListCategory(token, child, QStringLiteral("Renamed"));
    // A category holding lists or categories stays.
    QCOMPARE(faultOf([&] { m_lists->DeleteListCategory(token, 2); }), 6);
    m_lists->DeleteListCategory(token, child);
    // Back to the first count: the new category is gone, and the refused deletion of category 2
    // removed nothing.
    QCOMPARE(m_lists->GetListCategories(token).size(), flat.size());
}

// Pages through list 1, whose 250 records make pages of 100, 100 and 50. The server learns the
// position from the cursor the caller sends, so the order of the calls below matters: each page
// depends on where the last one left the cursor.
void TestSandbox::recordsPagedWithCursor()
{
    const QString token = logIn(QStringLiteral("demo"), demoPassword);
    // The cursor goes in by reference and comes back marking the page just read. An empty cursor
    // pointer is accepted for the first page.
    const auto page = [&](std::shared_ptr<QVCursor> &cursor, QVPreviewDirection direction, int count = 100) {
        return idsOf(m_lists->GetListRecords(token, 1, count, cursor, direction));
    };

    std::shared_ptr<QVCursor> cursor;
    const QList<qint32> first = page(cursor, QVPreviewDirection::QVPD_FIRST);
    QCOMPARE(first.size(), 100);
    QVERIFY(cursor);
    // Low and High are the IDs of the first and last recipient on the page; NEXT goes on after
    // High and PREVIOUS goes back before Low.
    QCOMPARE(cursor->Low, first.first());
    QCOMPARE(cursor->High, first.last());
    // The object is copied, not the pointer, so that later calls that move the cursor leave this
    // position as it was.
    const auto afterFirst = std::make_shared<QVCursor>(*cursor);

    const QList<qint32> second = page(cursor, QVPreviewDirection::QVPD_NEXT);
    QCOMPARE(second.size(), 100);
    QVERIFY(second.first() > first.last());
    const auto afterSecond = std::make_shared<QVCursor>(*cursor);
    const QList<qint32> third = page(cursor, QVPreviewDirection::QVPD_NEXT);
    QCOMPARE(third.size(), 50);
    // Reading past the end gives an empty page and keeps the marks on the third one. That is why
    // PREVIOUS then leads to the second page and not to the third.
    QVERIFY(page(cursor, QVPreviewDirection::QVPD_NEXT).isEmpty());
    QCOMPARE(cursor->Low, third.first()); // an empty page leaves the cursor

    QCOMPARE(page(cursor, QVPreviewDirection::QVPD_PREVIOUS), second);
    QCOMPARE(page(cursor, QVPreviewDirection::QVPD_PREVIOUS), first);
    QVERIFY(page(cursor, QVPreviewDirection::QVPD_PREVIOUS).isEmpty());
    // The last page as the records editor asks for it: the remainder of 250 by 100.
    QCOMPARE(page(cursor, QVPreviewDirection::QVPD_LAST, 50), third);

    // The console's refresh sends the cursor from before the last request with its direction.
    auto again = std::make_shared<QVCursor>(*afterFirst);
    // Starting from the position after the first page, NEXT yields the second page again, although
    // other pages have been read since.
    QCOMPARE(page(again, QVPreviewDirection::QVPD_NEXT), second);
    // REFRESH reads the page the cursor marks again.
    again = std::make_shared<QVCursor>(*afterSecond);
    // This copy marks the second page itself, so REFRESH returns that page where NEXT would go on
    // to the third.
    QCOMPARE(page(again, QVPreviewDirection::QVPD_REFRESH), second);
    // A cursor that is present but was never set has to behave like no cursor for the first page.
    std::shared_ptr<QVCursor> zeros = std::make_shared<QVCursor>();
    QCOMPARE(page(zeros, QVPreviewDirection::QVPD_FIRST), first);

    // The rows hold the list's fields in order.
    std::shared_ptr<QVCursor> none;
    const auto rows = m_lists->GetListRecords(token, 1, 2, none, QVPreviewDirection::QVPD_FIRST);
    QCOMPARE(rows.first()->Fields,
             QStringList({QStringLiteral("anna.berg@example.com"), QStringLiteral("Anna"),
                          QStringLiteral("Berg"), QStringLiteral("Oslo")}));

    // A row added shows at the end of the last page.
    auto value = [](qint32 field, const QString &text) {
        auto v = std::make_shared<QVFieldValue>();
        v->FieldID = field;
        v->Value = text;
        return v;
    };
    // Only the key field is given; the other fields of the list may be left out.
    const qint32 added = m_lists->AddRecipientRecord(token, 1, false, false,
                                                     {value(1, QStringLiteral("new.one@example.com"))});
    // With a count of 1, LAST returns just the final row, so a single ID shows where the new
    // record went.
    QCOMPARE(page(cursor, QVPreviewDirection::QVPD_LAST, 1), QList<qint32>({added}));
    QCOMPARE(m_lists->GetListInfo(token, 1)->RecordCount, 251);
}

// Recipients belong to the account and lists only refer to them. The test adds, merges, changes
// and removes them and watches the record counts to tell the two apart.
void TestSandbox::recipientRecords()
{
    const QString token = logIn(QStringLiteral("demo"), demoPassword);
    auto value = [](qint32 field, const QString &text) {
        auto v = std::make_shared<QVFieldValue>();
        v->FieldID = field;
        v->Value = text;
        return v;
    };
    // The key finds the recipient that is on another list already.
    std::shared_ptr<QVCursor> cursor;
    // The first recipient of list 2 is also on list 1, as the next call proves by returning the
    // same ID.
    const qint32 anna =
        m_lists->GetListRecords(token, 2, 1, cursor, QVPreviewDirection::QVPD_FIRST).first()->RecipientID;
    // The address differs only in case, so the key matches the existing recipient. The call
    // returns its ID, overwrites field 4 and adds no row, which leaves list 1 at 250 records.
    const qint32 again = m_lists->AddRecipientRecord(
        token, 1, true, false,
        {value(1, QStringLiteral("ANNA.BERG@example.com")), value(4, QStringLiteral("Bergen"))});
    QCOMPARE(again, anna);
    QCOMPARE(m_lists->GetListInfo(token, 1)->RecordCount, 250);
    const auto record = m_lists->GetRecipientByID(token, anna, {4}, 1);
    QCOMPARE(record->Fields, QStringList({QStringLiteral("Bergen")}));
    QVERIFY(record->PrefersText);

    // A value may come as UTF-16LE bytes only, as the row dialog sends it.
    auto bytesOnly = std::make_shared<QVFieldValue>();
    bytesOnly->FieldID = 1;
    const QString address = QStringLiteral("zoë@example.com");
    // The 15 characters of the address take 30 bytes. The length must be given, because every
    // second byte of the plain letters is zero and would end a C string. Value stays empty, so the
    // server has to decode these bytes.
    bytesOnly->BValue = QByteArray(reinterpret_cast<const char *>(address.utf16()), address.size() * 2);
    const qint32 zoe = m_lists->AddRecipientRecord(token, 2, false, false, {bytesOnly});
    QCOMPARE(m_lists->GetRecipientByID(token, zoe, {1}, 2)->Fields, QStringList({address}));

    // Field 1 is the key. A record without it is refused with 6, since there would be nothing to
    // find the recipient by.
    QCOMPARE(faultOf([&] {
                 m_lists->AddRecipientRecord(token, 2, false, false, {value(2, QStringLiteral("x"))});
             }),
             6);
    // List 4 holds suppressed addresses, as suppressionRecords() shows, so it takes no recipient
    // records.
    QCOMPARE(faultOf([&] { m_lists->AddRecipientRecord(token, 4, false, false, {}); }), 6);
    QCOMPARE(faultOf([&] {
                 m_lists->AddRecipientRecord(token, 2, false, false, {value(99, QStringLiteral("x"))});
             }),
             11);

    // The update returns the ID of the recipient it wrote, here the one it was given.
    QCOMPARE(m_lists->UpdateRecipient(token, 2, zoe, false, true, true, {value(2, QStringLiteral("Zoë"))}),
             zoe);
    const auto updated = m_lists->GetRecipientByID(token, zoe, {1, 2}, 2);
    // Only field 2 was sent; the address in field 1 must have kept its value.
    QCOMPARE(updated->Fields, QStringList({address, QStringLiteral("Zoë")}));
    QVERIFY(updated->RSSOnly);
    QVERIFY(updated->Unsubscribed);
    // Changing the key to an address that another recipient holds is refused with 22 and does not
    // merge the two.
    QCOMPARE(faultOf([&] {
                 m_lists->UpdateRecipient(token, 2, zoe, false, false, false,
                                          {value(1, QStringLiteral("anna.berg@example.com"))});
             }),
             22);

    // Recipient 0 writes a new recipient, which then goes on the list.
    const qint32 fresh = m_lists->UpdateRecipient(token, 2, 0, false, true, false,
                                                  {value(1, QStringLiteral("rss@example.com"))});
    // Still 4, so UpdateRecipient() did not put the new recipient on list 2 although it was called
    // with that list. The explicit AddRecipientToList() makes it 5, and removing the other
    // recipient further down brings it back to 4.
    QCOMPARE(m_lists->GetListInfo(token, 2)->RecordCount, 4);
    m_lists->AddRecipientToList(token, fresh, 2);
    QCOMPARE(m_lists->GetListInfo(token, 2)->RecordCount, 5);

    m_lists->RemoveRecipient(token, {2}, zoe);
    QCOMPARE(m_lists->GetListInfo(token, 2)->RecordCount, 4);
    // With list 0 the recipient is looked up in the account and not on a list.
    QCOMPARE(m_lists->GetRecipientByID(token, zoe, {1}, 0)->RecipientID, zoe); // still in the account
}

// Suppression lists hold one value per entry, and the kind of list decides which values fit:
// addresses in list 4, domains in list 5 and MD5 hashes in list 6. A value of the wrong form gives
// 6, a repeated one 22 and a missing one 11.
void TestSandbox::suppressionRecords()
{
    const QString token = logIn(QStringLiteral("demo"), demoPassword);
    // Starts with a new cursor on each use, so it always reads from the beginning. A count of 100
    // is enough for these short lists.
    const auto entries = [&](qint32 list) {
        std::shared_ptr<QVCursor> cursor;
        QStringList values;
        for (const auto &record :
             m_lists->GetListRecords(token, list, 100, cursor, QVPreviewDirection::QVPD_FIRST))
            values.append(record->Fields.value(0));
        return values;
    };
    m_lists->AddSuppressionRecord(token, 4, QStringLiteral("new@example.com"));
    QCOMPARE(entries(4).last(), QStringLiteral("new@example.com"));
    QCOMPARE(faultOf([&] { m_lists->AddSuppressionRecord(token, 4, QStringLiteral("NEW@example.com")); }),
             22);
    QCOMPARE(faultOf([&] { m_lists->AddSuppressionRecord(token, 4, QStringLiteral("no address")); }), 6);
    // A whole address does not fit a list of domains, although it contains one.
    QCOMPARE(faultOf([&] { m_lists->AddSuppressionRecord(token, 5, QStringLiteral("a@b.example")); }), 6);
    m_lists->UpdateSuppressionRecord(token, 4, QStringLiteral("new@example.com"),
                                     QStringLiteral("newer@example.com"));
    // The new value is found at the end, where the old one stood, and removing the old value
    // afterwards gives 11, so the entry was replaced and not copied.
    QCOMPARE(entries(4).last(), QStringLiteral("newer@example.com"));
    QCOMPARE(faultOf([&] { m_lists->RemoveSuppressionRecord(token, 4, QStringLiteral("new@example.com")); }),
             11);
    m_lists->RemoveSuppressionRecord(token, 4, QStringLiteral("newer@example.com"));
    QCOMPARE(entries(4).size(), 2);

    m_lists->AddDomainSuppressionRecord(token, 5, QStringLiteral("another.example"));
    QCOMPARE(entries(5).size(), 3);
    QCOMPARE(faultOf([&] { m_lists->AddMD5SuppressionRecord(token, 6, QStringLiteral("not-a-hash")); }), 6);
    // 32 hexadecimal digits are accepted with small and capital letters mixed.
    m_lists->AddMD5SuppressionRecord(token, 6, QStringLiteral("0123456789abcdef0123456789ABCDEF"));
    QCOMPARE(entries(6).size(), 3);
}

// User data is addressed by category and name within one user. The test covers binary values,
// several names in one category, overwriting, deleting and the separation of two users.
void TestSandbox::userDataRoundTrip()
{
    auto builder = GetQVCreativeBuilderSoap(base());
    const QString demo = logIn(QStringLiteral("demo"), demoPassword);
    const QString admin = logIn(QStringLiteral("admin"), adminPassword);
    // The length is given because the value has a zero byte after "-1", where a C string would
    // end. The 14 bytes are the 13 written ones and the literal's closing zero. 0xff and 0x80 are
    // not valid UTF-8, so a value passed on as text would come back changed.
    const QByteArray stuff("3,7,-1\0\xff\x80 end", 14);

    // A value that was never stored reads as empty and does not fault.
    QVERIFY(builder->GetUserData(demo, QStringLiteral("ExpandedListCats"), {}).isEmpty());
    builder->SetUserData(demo, QStringLiteral("ExpandedListCats"), {}, stuff);
    builder->SetUserData(demo, QStringLiteral("QL"), QStringLiteral("first"), "1");
    builder->SetUserData(demo, QStringLiteral("QL"), QStringLiteral("second"), "2");
    QCOMPARE(builder->GetUserData(demo, QStringLiteral("ExpandedListCats"), {}), stuff);
    QCOMPARE(builder->GetUserDataCategory(demo, QStringLiteral("QL")),
             QStringList({QStringLiteral("first"), QStringLiteral("second")}));
    // Each user has a store of their own.
    QVERIFY(builder->GetUserData(admin, QStringLiteral("ExpandedListCats"), {}).isEmpty());

    // Storing under an existing name replaces the value.
    builder->SetUserData(demo, QStringLiteral("QL"), QStringLiteral("first"), "replaced");
    QCOMPARE(builder->GetUserData(demo, QStringLiteral("QL"), QStringLiteral("first")),
             QByteArray("replaced"));
    builder->DeleteUserData(demo, QStringLiteral("QL"), QStringLiteral("first"));
    QCOMPARE(builder->GetUserDataCategory(demo, QStringLiteral("QL")),
             QStringList({QStringLiteral("second")}));
}

// Looks at the fault's XML itself, which the proxies would hide behind an exception. The request
// goes straight to handle().
void TestSandbox::faultDetailOnTheWire()
{
    // The detail element itself carries the code; with a policy, its first child is the policy's
    // document as text.
    m_server->requireNewPassword(QStringLiteral("demo"));
    // Returns a null element when the reply is not a fault or not XML, and the attribute checks
    // then fail. It cannot use QVERIFY itself, because that macro returns without a value.
    const auto authenticate = [&](const QString &login) {
        QVAuthenticateSoap::AuthenticateExRequest in;
        in.Login = login;
        in.Password = HashText(demoPassword);
        in.LocalTime = QDateTime::currentDateTime();
        in.PasswordFormat = QVPasswordFormat::QVPF_SHA1;
        const QByteArray body = qv::soap::writeRequest(in);
        const qv::test::HttpServerReply reply = m_server->handle(postRequest(
            QStringLiteral("authenticate.asmx"), body, {{"SOAPAction", "\"QVWebServices/AuthenticateEx\""}}));
        QDomDocument document;
        if (reply.status != 500 || !document.setContent(reply.body, true))
            return QDomElement();
        return document.elementsByTagName(QStringLiteral("detail")).item(0).toElement();
    };

    const QDomElement changePassword = authenticate(QStringLiteral("demo"));
    QCOMPARE(changePassword.attribute(QStringLiteral("type")), QStringLiteral("20"));
    QVERIFY(changePassword.firstChildElement().isNull());
    QDomDocument policy;
    // The text has to be parsed a second time: the XML parser has already undone the escaping,
    // which leaves a complete document in a string.
    QVERIFY(policy.setContent(changePassword.firstChild().toText().data()));
    QCOMPARE(policy.documentElement().firstChildElement(QStringLiteral("MinimumLength")).text(),
             QStringLiteral("8"));

    // A refusal without a policy must have an empty detail element, with not even blank text in
    // it.
    const QDomElement unknown = authenticate(QStringLiteral("nobody"));
    QCOMPARE(unknown.attribute(QStringLiteral("type")), QStringLiteral("18"));
    QVERIFY(!unknown.hasChildNodes());
}

// The rows vary the parts of one request that deletes list 1. Two rows are accepted; they show
// that the request works when it is well formed, so a refusal in the others comes from the part
// they change.
void TestSandbox::refusedRequestsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("envelopeNamespace");
    QTest::addColumn<QByteArray>("operationElement"); // the opening tag of the operation
    QTest::addColumn<QByteArray>("listId");
    QTest::addColumn<QByteArray>("soapAction"); // "-": no header
    QTest::addColumn<QByteArray>("faultCode");  // empty: answered, the list is deleted

    const QByteArray soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
    const QByteArray operation = "<DeleteList xmlns=\"QVWebServices\">";
    const QByteArray action = "\"QVWebServices/DeleteList\"";
    QTest::newRow("well-formed") << soap11 << operation << QByteArray("1") << action << QByteArray();
    // The quotes around the action may be left out.
    QTest::newRow("action without quotes")
        << soap11 << operation << QByteArray("1") << QByteArray("QVWebServices/DeleteList") << QByteArray();
    // The only row that expects VersionMismatch: the envelope's namespace tells the SOAP version
    // and is judged apart from the mistakes in the content, which give soap:Client.
    QTest::newRow("SOAP 1.2 envelope") << QByteArray("http://www.w3.org/2003/05/soap-envelope") << operation
                                       << QByteArray("1") << action << QByteArray("soap:VersionMismatch");
    // The action is a real operation, but the body holds another one. Neither may run when the two
    // disagree.
    QTest::newRow("action names another operation")
        << soap11 << operation << QByteArray("1") << QByteArray("\"QVWebServices/ClearList\"")
        << QByteArray("soap:Client");
    QTest::newRow("no SOAPAction") << soap11 << operation << QByteArray("1") << QByteArray("-")
                                   << QByteArray("soap:Client");
    QTest::newRow("empty SOAPAction")
        << soap11 << operation << QByteArray("1") << QByteArray("\"\"") << QByteArray("soap:Client");
    QTest::newRow("SOAPAction naming no operation")
        << soap11 << operation << QByteArray("1") << QByteArray("\"QVWebServices/NoSuchThing\"")
        << QByteArray("soap:Client");
    QTest::newRow("operation in another namespace")
        << soap11 << QByteArray("<DeleteList xmlns=\"http://other.example/\">") << QByteArray("1") << action
        << QByteArray("soap:Client");
    QTest::newRow("operation in no namespace")
        << soap11 << QByteArray("<DeleteList>") << QByteArray("1") << action << QByteArray("soap:Client");
    QTest::newRow("number holding abc")
        << soap11 << operation << QByteArray("abc") << action << QByteArray("soap:Client");
}

// Sends the row's request and then looks at the server's state, since a fault alone would not show
// whether the list was deleted before the refusal.
void TestSandbox::refusedRequestsChangeNothing()
{
    QFETCH(QByteArray, envelopeNamespace);
    QFETCH(QByteArray, operationElement);
    QFETCH(QByteArray, listId);
    QFETCH(QByteArray, soapAction);
    QFETCH(QByteArray, faultCode);

    const QString token = logIn(QStringLiteral("demo"), demoPassword);
    // Written by hand, because the proxies would only produce correct requests. The closing tag is
    // fixed, so a row may change the namespace of the operation element but not its name.
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"" +
                            envelopeNamespace + "\"><s:Body>" + operationElement + "<Token>" +
                            token.toUtf8() + "</Token><ListID>" + listId +
                            "</ListID></DeleteList></s:Body></s:Envelope>";
    QList<QPair<QByteArray, QByteArray>> headers{{"Content-Type", "text/xml; charset=utf-8"}};
    // The dash leaves the header out altogether. That differs from the row with an empty
    // SOAPAction, where the header is sent with a pair of quotes and nothing between them.
    if (soapAction != "-")
        headers.append({"SOAPAction", soapAction});

    const qv::test::HttpServerReply reply =
        m_server->handle(postRequest(QStringLiteral("listmanager.asmx"), body, headers));

    // Reads the state directly and not through GetLists(), so the result does not depend on
    // another request being handled well.
    const bool listLeft =
        m_server->withState([](qv::sandbox::SandboxState &state) { return state.lists.contains(1); });
    if (faultCode.isEmpty()) {
        QCOMPARE(reply.status, 200);
        QVERIFY(!listLeft);
    } else {
        QCOMPARE(reply.status, 500);
        QCOMPARE(faultCodeOf(reply.body), QString::fromLatin1(faultCode));
        QVERIFY(listLeft);
    }
    // Neither an accepted nor a refused request may end the session.
    QVERIFY(m_server->hasSession(token));
}

// The refused rows put text where only elements may stand: in place of an object or array, beside
// its elements, or between the parameters. The accepted rows mark the limits of that rule: blanks,
// a nil object and an unknown element.
void TestSandbox::textWhereElementsBelong_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<QByteArray>("parameters"); // after the token
    QTest::addColumn<bool>("refused");

    const QByteArray records = "GetListRecords";
    const QByteArray page = "<ListID>2</ListID><RecordCount>10</RecordCount>";
    const QByteArray direction = "<Direction>QVPD_FIRST</Direction>";
    QTest::newRow("object as text") << records << page + "<Cursor>abc</Cursor>" + direction << true;
    QTest::newRow("text beside an object's elements")
        << records << page + "<Cursor>abc<Low>1</Low></Cursor>" + direction << true;
    QTest::newRow("array as text") << QByteArray("GetEventsList") << QByteArray("<Creatives>abc</Creatives>")
                                   << true;
    QTest::newRow("text beside an array's items")
        << QByteArray("GetEventsList") << QByteArray("<Creatives><int>1</int>abc</Creatives>") << true;
    QTest::newRow("text beside the parameters") << records << "abc" + page + direction << true;
    // Line breaks and indentation between elements are text nodes too, so the check has to let
    // text made of blanks pass.
    QTest::newRow("object with blanks only")
        << records << page + "<Cursor>\n  <Low>1</Low>\n</Cursor>" + direction << false;
    QTest::newRow("nil object")
        << records
        << page + "<Cursor xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"/>" +
               direction
        << false;
    // An element that the operation does not have is skipped together with its text, and the call
    // is still answered.
    QTest::newRow("text in an element the operation does not know")
        << records << page + "<Remark>abc</Remark>" + direction << false;
}

// A server of the contract reads an object or an array from elements only.
void TestSandbox::textWhereElementsBelong()
{
    QFETCH(QByteArray, operation);
    QFETCH(QByteArray, parameters);
    QFETCH(bool, refused);

    const QString token = logIn(QStringLiteral("demo"), demoPassword);
    // The token comes first and the row's parameters follow. In the row with text beside the
    // parameters, "abc" therefore stands between the token and the list ID.
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
                            "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><" +
                            operation + " xmlns=\"QVWebServices\"><Token>" + token.toUtf8() + "</Token>" +
                            parameters + "</" + operation + "></s:Body></s:Envelope>";
    const qv::test::HttpServerReply reply =
        m_server->handle(postRequest(QStringLiteral("listmanager.asmx"), body,
                                     {{"Content-Type", "text/xml; charset=utf-8"},
                                      {"SOAPAction", "\"QVWebServices/" + operation + "\""}}));
    if (refused) {
        QCOMPARE(reply.status, 500);
        QCOMPARE(faultCodeOf(reply.body), QStringLiteral("soap:Client"));
    } else {
        // Shows the reply's body on failure, since the fault in it tells why a valid request was
        // refused.
        QVERIFY2(reply.status == 200, reply.body.constData());
    }
}

// Plays the console's part towards the web module: a first request without a token, then the page
// with one, then the download.
void TestSandbox::webModulePage()
{
    const QString token = logIn(QStringLiteral("demo"), demoPassword);
    // The console probes the module's address (the base path + "creativebuilder"), then loads it with
    // "/" and the token after it.
    const QString address = base() + QStringLiteral("creativebuilder");
    QVERIFY(httpGet(address).contains("Content builder (sandbox)"));
    const QByteArray page = httpGet(address + QStringLiteral("/?token=") + token);
    QVERIFY(page.contains("Signed in as Dana Demo."));
    // The page must hold each of these texts literally; the text that is missing becomes the
    // failure message.
    for (const char *marker : {"%CBDUMPMESSAGESTATUS:", "%CBDUMPMESSAGESTATUS:OPENURL:",
                               "%DOWNLOADFILEREQUEST:", "DOCUMENTID:", ":ISDIRTY", ":ISNOTDIRTY"})
        QVERIFY2(page.contains(marker), marker);
    QVERIFY(page.contains("data-support=\"https://"));
    // A bad token still gets a page with status 200, as httpGet() would return "<failed>"
    // otherwise; the page itself says that there is no session.
    QVERIFY(httpGet(address + QStringLiteral("/?token=made-up")).contains("No session"));

    // The download the page asks for, as the console resolves it against the base path.
    const QByteArray csv = httpGet(
        base() + QStringLiteral("creativebuilder/download?token=%1&file=Sandbox%20lists.csv").arg(token));
    // In the address above, arg() replaces only the lowest-numbered marker, %1, so the %20 stays
    // as an encoded blank. The content is a header line ended by CR LF, followed by the first
    // list.
    QVERIFY2(csv.startsWith("ID,Name,Records\r\n1,Monthly newsletter,"), csv.constData());
    // Unlike the page, the download answers a bad token with an error status. handle() is used
    // because httpGet() does not reveal the status.
    QCOMPARE(m_server->handle(getRequest("/qvws/creativebuilder/download?token=made-up")).status, 403);
    m_auth->Logout(token);
    QCOMPARE(m_server->handle(getRequest("/qvws/creativebuilder/download?token=" + token.toUtf8())).status,
             403);
}

// Covers the functions with which a test steers the server from outside: opening and ending
// sessions, asking for a new password and reading the stored one.
void TestSandbox::testControls()
{
    // Gives "demo" a session without a login call, so that the next login meets the same refusal
    // as in otherSessionActive().
    const QString other = m_server->openOtherSession(QStringLiteral("demo"));
    QVERIFY(m_server->hasSession(other));
    QCOMPARE(faultOf([&] { logIn(QStringLiteral("demo"), demoPassword); }), 21);
    const QString mine = logIn(QStringLiteral("demo"), demoPassword, true);
    QVERIFY(!m_server->hasSession(other));

    // Returns the number of sessions ended. It is 1 and not 2, because the bump has already
    // removed the other session.
    QCOMPARE(m_server->endSessions(QStringLiteral("demo")), 1);
    QCOMPARE(faultOf([&] { m_auth->IsSysAdmin(mine); }), 17);

    m_server->requireNewPassword(QStringLiteral("demo"));
    QCOMPARE(faultOf([&] { logIn(QStringLiteral("demo"), demoPassword); }), 20);
    // Passing false takes the request back, and the unchanged password works again.
    m_server->requireNewPassword(QStringLiteral("demo"), false);
    QVERIFY(!logIn(QStringLiteral("demo"), demoPassword).isEmpty());
    QCOMPARE(m_server->passwordOf(QStringLiteral("DEMO")), demoPassword);
}

// Goes through the contract's own tables, so a service added there is covered without a change
// here.
void TestSandbox::everyServiceFileAnswers()
{
    // Each service file is served: an operation of it without a handler is named in the fault, one
    // with a handler is answered.
    for (const qv::soap::ServiceDesc *service : qv::soap::contractServices()) {
        // A service without a file has no address to call.
        if (service->file.isEmpty())
            continue;
        qsizetype missing = 0;
        for (const qv::soap::OperationDesc *operation : service->operationList()) {
            if (m_server->dispatcher().implements(operation))
                continue;
            ++missing;
            // Calls from the operation's descriptors and not through a typed proxy, so one loop
            // can serve all services. The messages keep their default values, as no handler is
            // going to read them.
            qv::soap::THTTPRIO rio;
            rio.setUrl(qv::soap::serviceAddress(base(), service->file.toString()));
            const qv::soap::SoapMessage request = qv::soap::SoapMessage::create(*operation->request);
            const qv::soap::SoapMessage response = qv::soap::SoapMessage::create(*operation->response);
            QString message;
            QCOMPARE(
                faultOf([&] { rio.invoke(*operation, request.data.get(), response.data.get()); }, &message),
                0);
            QVERIFY2(message.endsWith(QStringLiteral("Not implemented in the sandbox: ") +
                                      operation->name.toString()),
                     qPrintable(message));
            break; // one per service is enough to show the file is served
        }
        QVERIFY2(missing > 0 || service->operationCount > 0, qPrintable(service->name.toString()));
    }
    // Handlers are listed as service name, dot, operation name.
    QVERIFY(
        m_server->dispatcher().implemented().contains(QStringLiteral("QVListManagerSoap.GetListRecords")));
}

// An operation without a handler must say so by name, with code 0, so that a gap in the sandbox is
// not confused with a refusal by the service.
void TestSandbox::notImplementedIsNamed()
{
    const QString token = logIn(QStringLiteral("demo"), demoPassword);
    QString message;
    // The token is valid here. The second call below uses a bad one and still gets 0 and not 17,
    // so the missing handler is noticed before the token is checked.
    QCOMPARE(faultOf([&] { GetQVReportingSoap(base())->GetSummaryColumns(token); }, &message), 0);
    // The console shows a fault from after its first ": ", which leaves the sentence whole.
    QCOMPARE(message.mid(message.indexOf(QStringLiteral(": ")) + 2),
             QStringLiteral("Not implemented in the sandbox: GetSummaryColumns"));
    // Even with a token that is no good, the gap is what is reported.
    QCOMPARE(faultOf([&] { GetQVSendMessageSoap(base())->GetTemplates(QStringLiteral("bad"), 1); }, &message),
             0);
    QVERIFY(message.endsWith(QStringLiteral("Not implemented in the sandbox: GetTemplates")));
}

// Runs the console's real session functions in the order of the login window. Many of them report
// through hooks or the session instead of a return value, so the results are read from Session()
// and from the lists that the hooks fill.
void TestSandbox::consoleLoginJourney()
{
    // The console's own session steps, against the sandbox, as the login window runs them.
    QTemporaryDir programDir;
    // The skin files are written below a temporary directory, so the test neither finds files from
    // an earlier run nor leaves any behind.
    SetFolderRoots({{}, {}, programDir.path()});
    setStatusPanels(&m_panels);
    QStringList reported;
    sessionHooks().handleAppException = appFailureCollector(reported);
    QList<int> ended;
    // Records the exit code in place of ending the program, which would take the test run down
    // with it.
    sessionHooks().endProgram = [&](int code) { ended << code; };
    ModalSeam::queueResult(ModalResult::No); // arms the seam: a dialog that comes up fails the test

    QVSession &session = Session();
    session.WebServiceBasePath = base();
    // The functions below work through the services stored in the session, not through m_auth, so
    // these have to be set first.
    session.AuthenticateService = GetQVAuthenticateSoap(session.WebServiceBasePath);
    session.UserManagerService = GetQVUserManagerSoap(session.WebServiceBasePath);

    // The skin comes first because it supplies the translation ID for the phrases. All three steps
    // work without a token and so can run before the login.
    ConnectAndLoadSkin();
    QVERIFY(ended.isEmpty());
    QCOMPARE(session.SkinInfo->ProductName, QStringLiteral("Korvanta Mailhouse"));
    LoadTranslatedPhrases(session.SkinInfo->TranslationID);
    CheckUIFiles();
    for (const QString &name : skinFileNameTable())
        QVERIFY2(QFile::exists(ProgramSkinFolder() + name), qPrintable(name));

    AuthenticateUser(QStringLiteral("demo"), demoPassword, false);
    // AuthenticateUser() gives no result here; a refusal shows in LoggedIn, and the collected
    // failures explain it.
    QVERIFY2(session.LoggedIn, qPrintable(reported.join(QLatin1Char('\n'))));
    QVERIFY(LoadModuleCategories());
    QVERIFY(!session.ModuleCategories.isEmpty());
    WsGetCurrentUserInfo();
    QCOMPARE(session.CurrentUser.UserInfo->StartupModuleID, 2);
    LoadClientInfo();
    QCOMPARE(session.CurrentClient.Name, QStringLiteral("Demo Company"));
    WsGetClientSettings();
    QVERIFY(session.ClientSettings);
    QImage logo;
    QVERIFY(FetchClientLogo(logo));
    QVERIFY(!logo.isNull());
    CheckTimeZone();
    // No dialog came up in any of the steps, so the queued answer was not used.
    QCOMPARE(ModalSeam::shownCount(), 0);

    // The records editor's paging through the wrappers: a refresh fetches the same page again.
    CreateListManagerService();
    // WsGetCategoryLists() takes no category as an argument and reads this one from the session.
    session.SelectedListCategoryID = 1;
    WsGetCategoryLists();
    QCOMPARE(session.CategoryLists.size(), 1);
    WsGetListFields(1);
    QCOMPARE(session.ListFields.size(), 4);
    WsGetListRecords(1, 100, QVPreviewDirection::QVPD_FIRST);
    WsGetListRecords(1, 100, QVPreviewDirection::QVPD_NEXT);
    // Kept as a copy, because the refresh overwrites session.ListRecords.
    const QList<qint32> secondPage = idsOf(session.ListRecords);
    QCOMPARE(secondPage.size(), 100);
    // By now the session's cursor marks the second page, so repeating NEXT from there would give
    // the third. The refresh has to start from the position before the last request.
    WsRefreshListRecords(1, 100);
    QCOMPARE(idsOf(session.ListRecords), secondPage);

    // Copied before the logout, so the old token is still at hand to be tried afterwards. The
    // check uses the fixture's own proxy and does not depend on what the logout leaves in the
    // session.
    const QString token = session.CurrentUser.Token;
    LogoutSession();
    QCOMPARE(faultOf([&] { m_auth->IsSysAdmin(token); }), 17);
    QVERIFY2(reported.isEmpty(), qPrintable(reported.join(QLatin1Char('\n'))));
}

// The error column holds a part of the message that names the offending place. A file refused for
// another reason than the row's therefore still fails the test.
void TestSandbox::unusableDataIsRefused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("login"); // given a password by the options
    QTest::addColumn<QString>("error");

    // A fragment without the outer braces, so that a row can append its own faulty section and
    // close the object. Within this function the name hides the member function base().
    const QByteArray base = R"("skin": {"SkinDir": "s"}, "client": {"ID": 1, "Directory": "demo"})";
    QTest::newRow("not JSON") << QByteArray("{") << QString() << "Not JSON";
    QTest::newRow("unknown property") << "{" + base + R"(, "modules": [{"ID": 1, "Colour": "red"}]})"
                                      << QString() << "modules.Colour: QVModule has no such property";
    QTest::newRow("text for a number")
        << QByteArray(R"({"skin": {}, "client": {"ID": "one"}})") << QString() << "client.ID";
    QTest::newRow("unknown enumeration value")
        << "{" + base + R"(, "fields": [{"ID": 1, "FieldType": "QVFT_COLOUR"}]})" << QString()
        << "fields.FieldType";
    QTest::newRow("content folder not one name")
        << QByteArray(R"({"skin": {}, "client": {"Directory": "../up"}})") << QString() << "client.Directory";
    QTest::newRow("category without its parent")
        << "{" + base + R"(, "listCategories": [{"ID": 1, "Name": "a", "ParentID": 9}]})" << QString()
        << "no parent 9";
    QTest::newRow("list field unknown") << "{" + base +
                                               R"(, "listCategories": [{"ID": 1, "Name": "a"}],
                    "lists": [{"list": {"ID": 1, "Name": "l", "CategoryID": 1}, "fields": [99]}]})"
                                        << QString() << "There is no field 99";
    // "a" and "A" count as the same login, in line with the login itself, which ignores case.
    QTest::newRow("same login twice")
        << "{" + base +
               R"(, "users": [{"login": "a", "user": {"ID": 1}}, {"login": "A", "user": {"ID": 2}}]})"
        << QString() << "a login of its own";
    // The data are usable here; the fault lies in the options, which set a password for a login
    // that the data do not have.
    QTest::newRow("password for no login") << "{" + base + "}"
                                           << "ghost"
                                           << "The demo data has no login ghost";
}

// Builds a server of its own beside the fixture's, as start() is expected to throw. The
// exception's text is the result being tested.
void TestSandbox::unusableDataIsRefused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, login);
    QFETCH(QString, error);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("data.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    // Closing writes out what is still buffered. The server opens the file by name and might
    // otherwise find it empty.
    file.close();
    qv::sandbox::SandboxOptions options;
    options.dataFile = file.fileName();
    if (!login.isEmpty())
        options.passwords.insert(login, QStringLiteral("x"));
    SandboxServer server(options);
    try {
        server.start();
        // Reached only when start() returns, whatever it returns: bad data must be reported by the
        // exception, not by a false result.
        QFAIL("the data was taken");
    } catch (const qv::sandbox::SandboxDataError &e) {
        QVERIFY2(e.message().contains(error), qPrintable(e.message()));
    }
    // The data must be refused before a port is opened, so a failed start leaves no half-working
    // server.
    QCOMPARE(server.port(), quint16(0)); // nothing listens
}

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included below
// it; without that its meta-object would be missing at link time.
QTEST_MAIN(TestSandbox)
#include "tst_sandbox.moc"
