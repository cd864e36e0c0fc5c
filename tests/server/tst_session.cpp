/*
 * Drives the global session's functions against a test SOAP server and checks both what they send
 * and what they leave in the session. A typical test makes a SessionFixture, logs in with a token
 * of its own, sets the server's replies, calls one function, and then looks at Session(), the
 * recorded requests and the status panels. Replies, hooks and dialog answers have to be in place
 * before the call, because the function under test uses them while it runs. Small builders make
 * the objects that the replies carry. Tests that involve stored user data also call
 * InstallSessionServices first.
 */
#include "server/SessionFixture.h"

#include "server/QVWebServicesMessages.h"

#include "foundation/ApplicationTitle.h"
#include "foundation/ModalSeam.h"
#include "foundation/Sha1.h"
#include "foundation/Translate.h"
#include "foundation/UserData.h"
#include "foundation/frmPopupQVMessage.h"

#include <QBuffer>
#include <QMap>
#include <QTest>

#include <mutex>

using namespace QVWebServices;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;

namespace {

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
    m->URL = QStringLiteral("http://m/%1").arg(id);
    m->SecureURL = QStringLiteral("https://m/%1").arg(id);
    return m;
}

// The hash is passed in and not worked out from the text, which lets a test send a phrase under a
// hash that does not fit.
std::shared_ptr<QVTranslationPhrase> phrase(const QString &hash, const QString &text)
{
    auto p = std::make_shared<QVTranslationPhrase>();
    p->PhraseHash = hash;
    p->Phrase = text;
    return p;
}

// Wraps a single permission in a resource, which is the smallest entry that HasDrillDownPermission
// can match or pass over.
std::shared_ptr<QVResourcePermission> resource(qint32 id, qint32 type, QVPermissionFlag flag)
{
    auto permission = std::make_shared<QVPermission>();
    permission->PermissionTypeID = type;
    permission->Flag = flag;
    auto r = std::make_shared<QVResourcePermission>();
    r->ResourceID = id;
    r->Permissions = {permission};
    return r;
}

// The fields hold distinct values so that timeZoneCheck can recognise them in the UpdateUser
// request. An empty zone name leaves TimeZoneInfo unset, which stands for a user without a time
// zone.
std::shared_ptr<QVUser> user(const QString &zoneName)
{
    auto u = std::make_shared<QVUser>();
    u->ID = 77;
    u->FirstName = QStringLiteral("Alice");
    u->LastName = QStringLiteral("Smith");
    u->Title = QStringLiteral("Ms");
    u->Email = QStringLiteral("alice@example.com");
    u->Phone = QStringLiteral("555");
    u->Zip = QStringLiteral("12345");
    u->TimeOffset = 5;
    u->StartupModuleID = 3;
    u->ShowPeers = true;
    u->MemberOf = {4, 9};
    u->UserCulture = QStringLiteral("en-GB");
    u->TranslationID = 2;
    u->ZQLogin = QStringLiteral("zq");
    if (!zoneName.isEmpty()) {
        u->TimeZoneInfo = std::make_shared<QVTimeZoneInfo>();
        u->TimeZoneInfo->TimeZoneID = 1;
        u->TimeZoneInfo->Name = zoneName;
    }
    return u;
}

std::shared_ptr<QVTimeZoneInfo> zone(qint32 id, const QString &name)
{
    auto z = std::make_shared<QVTimeZoneInfo>();
    z->TimeZoneID = id;
    z->Name = name;
    return z;
}

// Gives the category names in the order the session keeps them, so a whole arrangement can be
// compared at once.
QStringList categoryOrder()
{
    QStringList order;
    for (const TModCat &entry : Session().ModuleCategories)
        order << entry.Category->Name;
    return order;
}

} // namespace

// The tests share one global session. Each starts with TeardownSession or a SessionFixture, except
// resetRestoresDefaults, which sets the values it needs and then calls reset itself. A new test
// should do the same, or it will depend on what ran before it.
class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void freshSession();
    void resetRestoresDefaults();
    void proxyCreatorsReplaceTheProxy_data();
    void proxyCreatorsReplaceTheProxy();

    void moduleCategories_data();
    void moduleCategories();
    void webModuleURL();
    void clientInfo();
    void clientSettingsAndUserInfo();
    void clientLogo();

    void phraseTableDrivesTranslation();

    void timeZoneCheck_data();
    void timeZoneCheck();

    void drillDownPermission_data();
    void drillDownPermission();

    void userDataRoundTrip();
};

// Keeps requests to the local test server away from a proxy configured in the environment. It is
// set here because it must be in place before the first request.
void TestSession::initTestCase()
{
    qputenv("no_proxy", "127.0.0.1,localhost");
}

// Pins the defaults of an untouched session. The reference is taken after TeardownSession, so it
// cannot point at a session from before.
void TestSession::freshSession()
{
    TeardownSession();
    const QVSession &s = Session();
    QVERIFY(s.SessionToken().isEmpty());
    QVERIFY(!s.LoggedIn);
    QVERIFY(s.ModuleCategories.isEmpty());
    QVERIFY(s.CategoryLists.isEmpty());
    QVERIFY(s.SelectedLists.isEmpty());
    QVERIFY(s.RecipientListIDs.isEmpty());
    QVERIFY(!s.AuthenticateService && !s.ListManagerService && !s.ClientManager2Service);
    // Here -1 means no selection, since 0 would be the first category. The two numbers below start
    // at 0 instead.
    QCOMPARE(s.SelectedCreativeCategoryIndex, -1);
    QCOMPARE(s.DeploymentID, 0);
    QCOMPARE(s.CurrentModuleType, 0);

    QCOMPARE(s.RequiredFilesPath, QStringLiteral("/client_required_files"));
    QCOMPARE(s.PasswordSpecialChars, QStringLiteral("~!@#$%^&*()-+ "));
    // The blank at the end counts as one of the 14 characters, so trimming the string would lose
    // an accepted character.
    QCOMPARE(s.PasswordSpecialChars.size(), 14);
    QCOMPARE(s.SkinFileNames.size(), 80);
    QCOMPARE(s.SkinFileNames.first(), QStringLiteral("Applogo.png"));
    QCOMPARE(s.SkinFileNames.at(65), QStringLiteral("translation.ini"));
    QCOMPARE(s.SkinFileNames.last(), QStringLiteral("productLogo.png"));
    // removeDuplicates works on a copy and returns how many entries it dropped, so 0 means that no
    // name occurs twice.
    QCOMPARE(QStringList(s.SkinFileNames).removeDuplicates(), 0);
    QCOMPARE(s.CultureNames.size(), 166);
    // The two culture lists run in parallel: a code and its display name share an index. An entry
    // added to or moved in one list needs the same change in the other.
    QCOMPARE(s.CultureDisplayNames.size(), 166);
    QCOMPARE(s.CultureNames.first(), QStringLiteral("af-ZA"));
    QCOMPARE(s.CultureDisplayNames.first(), QStringLiteral("Afrikaans (South Africa)"));
    QCOMPARE(s.CultureNames.last(), QStringLiteral("zu-ZA"));
    QCOMPARE(s.CultureDisplayNames.last(), QStringLiteral("Zulu (South Africa)"));
    // Looks up the position by code and reads the name at that position. The first and last
    // entries alone would not show a shift in the middle of the lists.
    const qsizetype welsh = s.CultureNames.indexOf(QStringLiteral("cy-GB"));
    QCOMPARE(s.CultureDisplayNames.at(welsh), QStringLiteral("Welsh (United Kingdom)"));
    QCOMPARE(s.CultureDisplayNames.at(s.CultureNames.indexOf(QStringLiteral("en-US"))),
             QStringLiteral("English (United States)"));
    QCOMPARE(QStringList(s.CultureNames).removeDuplicates(), 0);
    QCOMPARE(QStringList(s.CultureDisplayNames).removeDuplicates(), 0);
}

// Changes fields of several kinds, then expects reset to bring back the starting values in the
// same session object, as the reference s stays in use afterwards.
void TestSession::resetRestoresDefaults()
{
    QVSession &s = Session();
    // Set before the proxy is made, because a proxy's address begins with the base path.
    s.WebServiceBasePath = QStringLiteral("http://x/");
    CreateListManagerService();
    s.CurrentUser.Token = QStringLiteral("t");
    s.SelectedLists.append(TSelList{5, QStringLiteral("five")});
    s.DeploymentID = 9;
    s.SelectedListID = 4;
    // Emptied so that the check for 80 names shows that reset fills the default list again and
    // does not merely clear fields.
    s.SkinFileNames.clear();

    s.reset();

    QVERIFY(s.WebServiceBasePath.isEmpty());
    QVERIFY(!s.ListManagerService);
    QVERIFY(s.SessionToken().isEmpty());
    QVERIFY(s.SelectedLists.isEmpty());
    QCOMPARE(s.DeploymentID, 0);
    // This id returns to -1, unlike DeploymentID, which returns to 0.
    QCOMPARE(s.SelectedListID, -1);
    QCOMPARE(s.SkinFileNames.size(), 80);
}

// Each value serves twice: as the key into the table of creators and as the file name in the
// address, so "listimport" must lead to an address ending in /listimport.asmx.
void TestSession::proxyCreatorsReplaceTheProxy_data()
{
    QTest::addColumn<QString>("service");
    QTest::newRow("creative builder") << "creativebuilder";
    QTest::newRow("list manager") << "listmanager";
    QTest::newRow("list import") << "listimport";
    QTest::newRow("drop folders") << "ftpdropfolder";
    QTest::newRow("send message") << "sendmessage";
    QTest::newRow("reporting") << "reporting";
    QTest::newRow("client manager") << "clientmanager";
    QTest::newRow("client manager 2") << "clientmanager2";
}

// Calls each creator twice and expects a new proxy with the right address, with nothing in the
// session still holding the earlier one.
void TestSession::proxyCreatorsReplaceTheProxy()
{
    QFETCH(QString, service);
    SessionFixture f;
    QVSession &s = Session();
    // Gives the differently typed services one shape. The two functions read the session field
    // each time they are called, so they see the new proxy after a second create. A
    // shared_ptr<void> shares the reference count of the typed pointer, which is what the counts
    // at the end rely on.
    struct Creator
    {
        void (*create)();
        std::function<std::shared_ptr<qv::soap::THTTPRIO>()> rio;
        std::function<std::shared_ptr<void>()> proxy;
    };
    const QMap<QString, Creator> creators = {
        {"creativebuilder",
         {CreateCreativeBuilderService, [&] { return s.CreativeBuilderService->rio(); },
          [&] { return std::shared_ptr<void>(s.CreativeBuilderService); }}},
        {"listmanager",
         {CreateListManagerService, [&] { return s.ListManagerService->rio(); },
          [&] { return std::shared_ptr<void>(s.ListManagerService); }}},
        {"listimport",
         {CreateListImportService, [&] { return s.ListImportService->rio(); },
          [&] { return std::shared_ptr<void>(s.ListImportService); }}},
        {"ftpdropfolder",
         {CreateFTPDropFolderService, [&] { return s.FTPDropFolderService->rio(); },
          [&] { return std::shared_ptr<void>(s.FTPDropFolderService); }}},
        {"sendmessage",
         {CreateSendMessageService, [&] { return s.SendMessageService->rio(); },
          [&] { return std::shared_ptr<void>(s.SendMessageService); }}},
        {"reporting",
         {CreateReportingService, [&] { return s.ReportingService->rio(); },
          [&] { return std::shared_ptr<void>(s.ReportingService); }}},
        {"clientmanager",
         {CreateClientManagerService, [&] { return s.ClientManagerService->rio(); },
          [&] { return std::shared_ptr<void>(s.ClientManagerService); }}},
        {"clientmanager2",
         {CreateClientManager2Service, [&] { return s.ClientManager2Service->rio(); },
          [&] { return std::shared_ptr<void>(s.ClientManager2Service); }}},
    };
    // value() returns a copy, which the const reference keeps alive to the end of the test. A row
    // without an entry in the map would get empty functions here, so the rows and the map must be
    // extended together.
    const Creator &creator = creators.value(service);

    creator.create();
    const std::shared_ptr<void> first = creator.proxy();
    QVERIFY(first);
    QVERIFY2(creator.rio()->url().startsWith(s.WebServiceBasePath), qPrintable(creator.rio()->url()));
    // The slash in front makes the whole file name count, so an address that merely ends with the
    // same letters does not pass.
    QVERIFY2(creator.rio()->url().endsWith(QLatin1Char('/') + service + QStringLiteral(".asmx")),
             qPrintable(creator.rio()->url()));

    // The first proxy is still held at this point. Were it freed, the second could be given the
    // same address and the comparison of the two pointers would mean nothing.
    creator.create();
    const std::shared_ptr<void> second = creator.proxy();
    QVERIFY(second && second != first);
    QCOMPARE(second.use_count(), 2); // the session's and ours: the first one is gone from the session
    QCOMPARE(first.use_count(), 1);  // only our reference keeps it alive
}

// The first two columns run in parallel: the category ids in the order the server sends them, and
// how many modules each has. The order column includes the System category, which the client adds
// itself.
void TestSession::moduleCategories_data()
{
    QTest::addColumn<QList<int>>("categories");
    QTest::addColumn<QList<int>>("moduleCounts");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<bool>("granted");
    // System is present even when the server sends nothing, but its own two entries do not count
    // as granted modules.
    QTest::newRow("none") << QList<int>{} << QList<int>{} << QStringList{"System"} << false;
    // System normally goes to the end, but category 4 in last place stays behind it: 1, 4 becomes
    // Cat1, System, Cat4. In the next row 4 comes first and System is simply last.
    QTest::newRow("1, 4: 4 goes after System")
        << QList<int>{1, 4} << QList<int>{1, 2} << QStringList{"Cat1", "System", "Cat4"} << true;
    QTest::newRow("4, 1: unchanged") << QList<int>{4, 1} << QList<int>{1, 1}
                                     << QStringList{"Cat4", "Cat1", "System"} << true;
    QTest::newRow("only 4") << QList<int>{4} << QList<int>{1} << QStringList{"System", "Cat4"} << true;
    // Categories without modules stay in the list, yet the result is false because none of them
    // grants a module.
    QTest::newRow("categories without modules")
        << QList<int>{2, 3} << QList<int>{0, 0} << QStringList{"Cat2", "Cat3", "System"} << false;
}

// Serves the categories and modules of the row and checks the return value, the order, the
// requests made and the module fields copied into the session.
void TestSession::moduleCategories()
{
    QFETCH(QList<int>, categories);
    QFETCH(QList<int>, moduleCounts);
    QFETCH(QStringList, order);
    QFETCH(bool, granted);
    SessionFixture f;
    f.logIn(QStringLiteral("tok-m"));
    ArrayOfQVCategory sent;
    QMap<int, int> counts;
    for (qsizetype i = 0; i < categories.size(); ++i) {
        sent << category(categories.at(i), QStringLiteral("Cat%1").arg(categories.at(i)));
        counts.insert(categories.at(i), moduleCounts.at(i));
    }
    f.server.on(QStringLiteral("GetModuleCategories"))
        .respondWith(QVAuthenticateSoap::GetModuleCategoriesResponse{sent});
    // Answers by the category asked for, not by the order of the requests. Category 4 with two
    // modules gets the ids 400 and 401, named M4.0 and M4.1. The handler holds its own copy of the
    // counts.
    f.server.on(QStringLiteral("GetModules")).handle([counts](const RecordedRequest &request) {
        const auto in = request.requestAs<QVAuthenticateSoap::GetModulesRequest>();
        ArrayOfQVModule modules;
        for (int i = 0; i < counts.value(in.CategoryID); ++i)
            modules << module(in.CategoryID * 100 + i, QStringLiteral("M%1.%2").arg(in.CategoryID).arg(i));
        return TestSoapServer::responseReply(QVAuthenticateSoap::GetModulesResponse{modules});
    });
    // Left over on purpose: if loading added to the list instead of replacing it, "stale" would
    // show up in the order below.
    Session().ModuleCategories.append(TModCat{category(99, QStringLiteral("stale")), {}});

    QCOMPARE(LoadModuleCategories(), granted);

    QCOMPARE(categoryOrder(), order);
    // One module request goes out for each category received, and none for System.
    QCOMPARE(f.server.requestCount(QStringLiteral("GetModules")), int(categories.size()));
    // Covers both kinds of request, since the list holds the category request as well as those for
    // modules.
    for (const RecordedRequest &request : f.server.requests())
        QCOMPARE(request.parameter(QStringLiteral("Token")).text, QStringLiteral("tok-m"));
    for (const TModCat &entry : Session().ModuleCategories) {
        if (entry.Category->Name == QLatin1String("System")) {
            // The built-in category and its modules carry negative ids, which sets them apart from
            // the positive ones that the server sends in this test.
            QCOMPARE(entry.Category->ID, -1);
            QCOMPARE(entry.Modules.size(), 2);
            QCOMPARE(entry.Modules.at(0).ID, -1);
            QCOMPARE(entry.Modules.at(0).Name, QStringLiteral("Tutorial"));
            QCOMPARE(entry.Modules.at(1).ID, -2);
            QCOMPARE(entry.Modules.at(1).Name, QStringLiteral("Logout"));
        } else {
            QCOMPARE(entry.Modules.size(), counts.value(entry.Category->ID));
            if (!entry.Modules.isEmpty()) {
                const TMod &m = entry.Modules.first();
                // The first module of category 4 is 400, so this also shows that modules landed
                // under their own category and in the order sent.
                QCOMPARE(m.ID, entry.Category->ID * 100);
                QCOMPARE(m.URL, QStringLiteral("http://m/%1").arg(m.ID));
                QCOMPARE(m.SecureURL, QStringLiteral("https://m/%1").arg(m.ID));
            }
        }
    }
    QVERIFY(f.panels.saw(2, QStringLiteral("Module Request Successful")));
}

// Needs no server: the module list and the base path are written straight into the session.
void TestSession::webModuleURL()
{
    TeardownSession();
    QVSession &s = Session();
    s.ModuleCategories = {TModCat{category(1, QStringLiteral("A")), {TMod{3, QStringLiteral("Web"), {}, {}}}},
                          TModCat{category(-1, QStringLiteral("System")), {TMod{-1, {}, {}, {}}}}};
    s.WebServiceBasePath = QStringLiteral("https://host/qvws/");
    QCOMPARE(GetWebModuleURL(3), QStringLiteral("https://host/qvws/creativebuilder"));
    QCOMPARE(GetWebModuleURL(-1), QStringLiteral("https://host/qvws/creativebuilder"));
    // The same base without its final slash must give the same address, so exactly one slash is
    // placed before the last part.
    s.WebServiceBasePath = QStringLiteral("https://host/qvws");
    QCOMPARE(GetWebModuleURL(3), QStringLiteral("https://host/qvws/creativebuilder"));
    QString url = QStringLiteral("stale");
    // No module has the id 12. The caller's string must then be emptied, or an earlier address
    // could be taken for the result.
    GetWebModuleURL(12, url);
    QVERIFY(url.isEmpty());
    // Clears the values set by hand, as there is no fixture in this test.
    TeardownSession();
}

// Checks that one GetClientInfo reply fills the current client, the status panels and the
// application title, and that the logo address follows from the stored fields.
void TestSession::clientInfo()
{
    SessionFixture f;
    f.logIn(QStringLiteral("tok-c"));
    auto skin = std::make_shared<QVSkinInfo>();
    skin->ProductName = QStringLiteral("Mailhouse");
    // The title joins the product name from here with the client name from the reply, giving
    // "Mailhouse - Acme", so the skin has to be set before the load.
    Session().SkinInfo = skin;
    // Old values in each field make one that was not overwritten visible.
    Session().CurrentClient = TClient{1, QStringLiteral("old"), QStringLiteral("old"), QStringLiteral("old")};
    f.server.on(QStringLiteral("GetClientInfo"))
        .respondWith(QVAuthenticateSoap::GetClientInfoResponse{
            5, QStringLiteral("Acme"), QStringLiteral("http://content/acme/"), QStringLiteral("logo.png")});
    // Fixes the answer, so that the test does not depend on which other instances happen to run on
    // the machine.
    sessionHooks().otherInstancesRunning = [] { return true; };

    LoadClientInfo();

    const TClient &client = Session().CurrentClient;
    QCOMPARE(client.ID, 5);
    QCOMPARE(client.Name, QStringLiteral("Acme"));
    QCOMPARE(client.ContentURL, QStringLiteral("http://content/acme/"));
    QCOMPARE(client.Icon, QStringLiteral("logo.png"));
    QCOMPARE(f.server.lastRequest().parameter(QStringLiteral("Token")).text, QStringLiteral("tok-c"));
    QVERIFY(f.panels.last.value(1).contains(QLatin1String("Client: Acme")));
    QVERIFY(f.panels.last.value(2).contains(QLatin1String("Idle")));
    QCOMPARE(applicationTitle(), QStringLiteral("Mailhouse - Acme"));
    // The address is the content address, then images/, then the icon name. The content address
    // brings its own slash.
    QCOMPARE(ClientLogoURL(), QStringLiteral("http://content/acme/images/logo.png"));
}

// Covers two calls that store an object in the session, with the first also creating its service
// on demand.
void TestSession::clientSettingsAndUserInfo()
{
    SessionFixture f;
    f.logIn(QStringLiteral("tok-s"));
    auto settings = std::make_shared<QVClientSettings>();
    settings->InboundDomain = QStringLiteral("in.example.com");
    f.server.on(QStringLiteral("GetClientSettings"))
        .respondWith(QVClientManagerSoap::GetClientSettingsResponse{settings});
    f.server.on(QStringLiteral("GetCurrentUserInfo"))
        .respondWith(QVUserManagerSoap::GetCurrentUserInfoResponse{user(QStringLiteral("Zone"))});
    // Establishes that there is no proxy yet, without which the check after the call would not
    // show who made it.
    QVERIFY(!Session().ClientManagerService);

    WsGetClientSettings();
    QVERIFY(Session().ClientManagerService); // made when missing
    QVERIFY(Session().ClientSettings);
    QCOMPARE(Session().ClientSettings->InboundDomain, QStringLiteral("in.example.com"));
    QCOMPARE(f.server.lastRequest().path, QByteArray("/qvws/clientmanager.asmx"));
    QCOMPARE(f.server.lastRequest().parameter(QStringLiteral("Token")).text, QStringLiteral("tok-s"));
    QVERIFY(f.panels.saw(2, QStringLiteral("Requesting UI Information")));
    QVERIFY(f.panels.last.value(2).contains(QLatin1String("Received UI Information")));

    // Keeping the earlier user alive in a local pointer means its address cannot be reused, so a
    // different pointer proves that a new object was stored.
    const auto earlier = std::make_shared<QVUser>();
    Session().CurrentUser.UserInfo = earlier;
    WsGetCurrentUserInfo();
    QVERIFY(Session().CurrentUser.UserInfo && Session().CurrentUser.UserInfo != earlier);
    QCOMPARE(Session().CurrentUser.UserInfo->ID, 77);
    QVERIFY(f.panels.last.value(2).contains(QLatin1String("Received User Information")));
}

// Goes through a good picture, a file that is no picture and a file that does not exist, with the
// same image variable each time so that a leftover picture would be noticed.
void TestSession::clientLogo()
{
    SessionFixture f;
    QImage picture(4, 3, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before it is encoded. The 4 by 3 size is
    // what the test recognises later.
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    f.server.serveFile("/images/logo.png", png);
    f.server.serveFile("/images/broken.png", "not a picture");
    // The slash is added because the logo address is formed by appending images/ and the icon name
    // directly.
    Session().CurrentClient.ContentURL = QString::fromUtf8(f.server.origin()) + QStringLiteral("/");

    QImage image;
    Session().CurrentClient.Icon = QStringLiteral("logo.png");
    QVERIFY(FetchClientLogo(image));
    QCOMPARE(image.size(), QSize(4, 3));

    Session().CurrentClient.Icon = QStringLiteral("broken.png");
    // The return value tells whether the file was fetched, not whether it could be decoded. A
    // caller must check for a null image as well, which here also shows that the picture from the
    // call before is gone.
    QVERIFY(FetchClientLogo(image));
    QVERIFY(image.isNull());

    Session().CurrentClient.Icon = QStringLiteral("missing.png");
    // Nothing is served under this name, so the fetch itself fails and the result is false.
    QVERIFY(!FetchClientLogo(image));
    QVERIFY(image.isNull());
}

// Loads two phrase tables in turn and checks that translation follows the one currently in the
// session, and falls back to the source text where it has no match.
void TestSession::phraseTableDrivesTranslation()
{
    SessionFixture f;
    const QString world = HashText(QStringLiteral("World"));
    // Makes sure the hash contains a capital letter. Without one, the lower-case form sent below
    // would be the correct hash and the case check would prove nothing.
    QVERIFY(world != world.toLower());
    // The first load gets these three phrases and the second load gets the one after then(), so
    // the two calls can be told apart.
    f.server.on(QStringLiteral("GetTranslatedPhrases"))
        .respondWith(QVUserManagerSoap::GetTranslatedPhrasesResponse{
            {phrase(HashText(QStringLiteral("Hello")), QStringLiteral("Hallo")),
             phrase(world.toLower(), QStringLiteral("Welt")),
             phrase(HashText(QStringLiteral("Empty")), QString())}})
        .then()
        .respondWith(QVUserManagerSoap::GetTranslatedPhrasesResponse{
            {phrase(HashText(QStringLiteral("Bye")), QStringLiteral("Tsch\u00fcss"))}});

    LoadTranslatedPhrases(3);

    QCOMPARE(f.server.lastRequest().requestAs<QVUserManagerSoap::GetTranslatedPhrasesRequest>().TranslationID,
             3);
    // This request is made without a session token, even though it goes to the user manager.
    QVERIFY(!f.server.lastRequest().hasParameter(QStringLiteral("Token")));
    QVERIFY(Session().PhraseTable);
    // The phrase under the altered hash and the one with an empty text are counted too: entries
    // are stored as received and not filtered.
    QCOMPARE(Session().PhraseTable->count(), 3);
    QCOMPARE(TranslateText(QStringLiteral("Hello")), QStringLiteral("Hallo"));
    QCOMPARE(TranslatePhrase("General", "frmstring1", QStringLiteral("Hello")), QStringLiteral("Hallo"));
    // Hashes are Base64: one that differs only in letter case belongs to another text.
    QCOMPARE(TranslateText(QStringLiteral("World")), QStringLiteral("World"));
    QVERIFY(Session().PhraseTable->contains(HashText(QStringLiteral("Empty"))));
    // A text without an entry comes back unchanged.
    QCOMPARE(TranslateText(QStringLiteral("Unknown")), QStringLiteral("Unknown"));

    // The second load replaces the table and does not merge into it, so "Hello" is no longer
    // translated afterwards.
    LoadTranslatedPhrases(4);
    QCOMPARE(TranslateText(QStringLiteral("Bye")), QStringLiteral("Tsch\u00fcss"));
    QCOMPARE(TranslateText(QStringLiteral("Hello")), QStringLiteral("Hello"));

    // The phrases go with the session, and from then on texts come back as they were given.
    TeardownSession();
    QCOMPARE(TranslateText(QStringLiteral("Bye")), QStringLiteral("Bye"));
}

// Each row sets up the user's zone and the dialog answer, then states how many dialogs appear and
// whether the account is changed. The workstation's zone is the same in all rows.
void TestSession::timeZoneCheck_data()
{
    QTest::addColumn<QString>("userZone"); // empty: the user has no time zone
    QTest::addColumn<bool>("silenced");
    QTest::addColumn<int>("answer");       // -1: no dialog expected
    QTest::addColumn<qint32>("zoneFound"); // 0: the server does not know the workstation's zone
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<bool>("updated");

    // In the first three rows no question is asked: the zones agree, the user has none to compare,
    // or the warning was silenced earlier.
    QTest::newRow("same zone") << "W. Europe Standard Time" << false << -1 << 0 << 0 << false;
    QTest::newRow("no zone of the user") << "" << false << -1 << 0 << 0 << false;
    QTest::newRow("silenced") << "Pacific Standard Time" << true << -1 << 0 << 0 << false;
    QTest::newRow("no") << "Pacific Standard Time" << false << int(ModalResult::No) << 0 << 1 << false;
    QTest::newRow("yes, zone found") << "Pacific Standard Time" << false << int(ModalResult::Yes) << 42 << 1
                                     << true;
    // Two dialogs: the question answered with Yes, then a message that the zone was not found. The
    // account stays as it was.
    QTest::newRow("yes, zone unknown")
        << "Pacific Standard Time" << false << int(ModalResult::Yes) << 0 << 2 << false;
}

// Runs CheckTimeZone with a scripted server and queued dialog answers, then checks the dialogs
// shown, their texts and the update that was sent or not sent.
void TestSession::timeZoneCheck()
{
    QFETCH(QString, userZone);
    QFETCH(bool, silenced);
    QFETCH(int, answer);
    QFETCH(qint32, zoneFound);
    QFETCH(int, dialogs);
    QFETCH(bool, updated);
    SessionFixture f;
    f.logIn(QStringLiteral("tok-z"));
    const QString workstation = QStringLiteral("W. Europe Standard Time");
    // Replaces the lookup of the system's zone, so the outcome is the same on a machine in any
    // zone.
    sessionHooks().timeZoneName = [workstation] { return workstation; };
    Session().CurrentUser.UserInfo = user(userZone);
    // Installs the user data store, through which the silenced state of the warning is read from
    // the server's GetUserData reply.
    InstallSessionServices();
    // Empty data means that the warning was not silenced. Otherwise the reply has the form that
    // the message window itself reads.
    f.server.on(QStringLiteral("GetUserData"))
        .respondWith(QVCreativeBuilderSoap::GetUserDataResponse{
            silenced ? TfrmPopupQVMessage::silencedValue(QStringLiteral("TimezoneWarning")) : QByteArray()});
    // The user's own zone is in the list in each row. The right id must therefore be found by
    // name: with 42 added, taking the first entry would send 7 and fail.
    ArrayOfQVTimeZoneInfo zones{zone(7, QStringLiteral("Pacific Standard Time"))};
    if (zoneFound)
        zones << zone(zoneFound, workstation);
    f.server.on(QStringLiteral("GetQVTimeZoneInfo"))
        .respondWith(QVAuthenticateSoap::GetQVTimeZoneInfoResponse{zones});
    f.server.on(QStringLiteral("UpdateUser")).respond({});
    f.server.on(QStringLiteral("GetCurrentUserInfo"))
        .respondWith(QVUserManagerSoap::GetCurrentUserInfoResponse{user(workstation)});
    // Answers are queued before the call because the dialogs open inside it. They are used in
    // order, so the reply to the question goes in before the Ok for the second message.
    if (answer >= 0)
        ModalSeam::queueResult(answer);
    if (dialogs == 2)
        ModalSeam::queueResult(ModalResult::Ok);

    CheckTimeZone();

    QCOMPARE(ModalSeam::shownCount(), dialogs);
    if (dialogs >= 1) {
        const QString text = ModalSeam::shownDialogs().at(0).text;
        QVERIFY2(
            text.contains(QStringLiteral("Your system's timezone is %1 but your user account is %2. Clicking "
                                         "Yes will set your account to match your system. ")
                              .arg(workstation, userZone)),
            qPrintable(text));
    }
    if (dialogs == 2) {
        const QString text = ModalSeam::shownDialogs().at(1).text;
        QVERIFY2(text.contains(QLatin1String("I had a problem finding your timezone")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("You will continue to use %1 until such time").arg(userZone)));
    }
    // The server would accept the update in each row, so the count shows the client's own
    // decision.
    QCOMPARE(f.server.requestCount(QStringLiteral("UpdateUser")), updated ? 1 : 0);
    if (updated) {
        const auto request = f.server.requests(QStringLiteral("UpdateUser"))
                                 .at(0)
                                 .requestAs<QVUserManagerSoap::UpdateUserRequest>();
        QCOMPARE(request.Token, QStringLiteral("tok-z"));
        QCOMPARE(request.UserID, 77);
        QCOMPARE(request.TimeZoneID, zoneFound);
        // The user was built with an offset of 5, but the request carries 0. The other fields
        // checked here come from the user unchanged, because the update sends the user's details
        // along with the new zone.
        QCOMPARE(request.TimeOffset, 0);
        QCOMPARE(request.FirstName, QStringLiteral("Alice"));
        QCOMPARE(request.Email, QStringLiteral("alice@example.com"));
        QCOMPARE(request.MemberOf, (ArrayOfInt{4, 9}));
        QCOMPARE(request.ShowPeers, true);
        QCOMPARE(request.TranslationID, 2);
        QCOMPARE(request.ZQLogin, QStringLiteral("zq"));
        // The user is read again afterwards.
        QCOMPARE(f.server.requestCount(QStringLiteral("GetCurrentUserInfo")), 1);
        // The name comes from the second user, sent by GetCurrentUserInfo, so the session holds
        // what the server returned and not a local edit.
        QCOMPARE(Session().CurrentUser.UserInfo->TimeZoneInfo->Name, workstation);
    }
}

// Permission needs the resource 10, the type 23 and an allowing flag together. The last two rows
// change one number each and keep the allowing flag, so they fail on that number alone.
void TestSession::drillDownPermission_data()
{
    QTest::addColumn<int>("resourceID");
    QTest::addColumn<int>("permissionType");
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("allow") << 10 << 23 << int(QVPermissionFlag::QVPF_ALLOW) << true;
    QTest::newRow("allow all") << 10 << 23 << int(QVPermissionFlag::QVPF_ALLOWALL) << true;
    QTest::newRow("deny") << 10 << 23 << int(QVPermissionFlag::QVPF_DENY) << false;
    QTest::newRow("no access") << 10 << 23 << int(QVPermissionFlag::QVPF_NOACCESS) << false;
    QTest::newRow("other resource") << 11 << 23 << int(QVPermissionFlag::QVPF_ALLOW) << false;
    QTest::newRow("other permission") << 10 << 22 << int(QVPermissionFlag::QVPF_ALLOW) << false;
}

// Feeds the permissions to HasDrillDownPermission and checks its answer, the list kept in the
// session and the request.
void TestSession::drillDownPermission()
{
    QFETCH(int, resourceID);
    QFETCH(int, permissionType);
    QFETCH(int, flag);
    QFETCH(bool, allowed);
    SessionFixture f;
    f.logIn(QStringLiteral("tok-p"));
    // The first entry has the right type and an allowing flag but another resource. It must not
    // grant access, and the search has to go on to the second entry, which the row describes.
    f.server.on(QStringLiteral("GetEffectiveResourcePermissions"))
        .respondWith(QVUserManagerSoap::GetEffectiveResourcePermissionsResponse{
            {resource(1, 23, QVPermissionFlag::QVPF_ALLOW),
             resource(resourceID, permissionType, QVPermissionFlag(flag))}});

    QCOMPARE(HasDrillDownPermission(), allowed);
    // The whole list is kept in the session, including the entry that did not match.
    QCOMPARE(Session().EffectivePermissions.size(), 2);
    const auto request =
        f.server.lastRequest().requestAs<QVUserManagerSoap::GetEffectiveResourcePermissionsRequest>();
    QCOMPARE(request.Token, QStringLiteral("tok-p"));
    QCOMPARE(request.ResourceType, QVResourceType::QVRT_MODULE);

    // A token given is used instead of the session's.
    HasDrillDownPermission(QStringLiteral("other"));
    QCOMPARE(f.server.lastRequest().parameter(QStringLiteral("Token")).text, QStringLiteral("other"));
}

// Plays a small storage server and takes the store installed for the session through writing,
// reading, listing and deleting, then lets the message window read a value written that way.
void TestSession::userDataRoundTrip()
{
    SessionFixture f;
    f.logIn(QStringLiteral("tok-u"));
    // A server that keeps what it is given, per token, category and name.
    auto stored = std::make_shared<QMap<QString, QByteArray>>();
    // The handlers capture copies of the shared pointers, so all four work on one map and keep it
    // alive. The lock protects the map where a handler runs on another thread.
    auto mutex = std::make_shared<std::mutex>();
    // Joins the parts with bars, for example tok-u|WDIAG|Other, so the same name under another
    // token is another entry.
    auto key = [](const QString &token, const QString &category, const QString &name) {
        return token + QLatin1Char('|') + category + QLatin1Char('|') + name;
    };
    f.server.on(QStringLiteral("SetUserData")).handle([=](const RecordedRequest &request) {
        const auto in = request.requestAs<QVCreativeBuilderSoap::SetUserDataRequest>();
        std::lock_guard lock(*mutex);
        stored->insert(key(in.Token, in.Category, in.Name), in.Stuff);
        return TestSoapServer::responseReply(QVCreativeBuilderSoap::SetUserDataResponse{});
    });
    f.server.on(QStringLiteral("GetUserData")).handle([=](const RecordedRequest &request) {
        const auto in = request.requestAs<QVCreativeBuilderSoap::GetUserDataRequest>();
        std::lock_guard lock(*mutex);
        // value() gives an empty array for a key that is not stored, so a missing entry is
        // answered with empty data and not with an error.
        return TestSoapServer::responseReply(
            QVCreativeBuilderSoap::GetUserDataResponse{stored->value(key(in.Token, in.Category, in.Name))});
    });
    f.server.on(QStringLiteral("GetUserDataCategory")).handle([=](const RecordedRequest &request) {
        const auto in = request.requestAs<QVCreativeBuilderSoap::GetUserDataCategoryRequest>();
        std::lock_guard lock(*mutex);
        ArrayOfString names;
        // The bar at the end keeps a category from matching a longer one that starts alike.
        // Cutting off the 12 characters of tok-u|WDIAG| leaves the name.
        const QString prefix = in.Token + QLatin1Char('|') + in.Category + QLatin1Char('|');
        // QMap is walked in key order, which is why the test can expect Other before
        // TimezoneWarning although they were stored the other way round.
        for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
            if (it.key().startsWith(prefix))
                names << it.key().mid(prefix.size());
        }
        return TestSoapServer::responseReply(QVCreativeBuilderSoap::GetUserDataCategoryResponse{names});
    });
    f.server.on(QStringLiteral("DeleteUserData")).handle([=](const RecordedRequest &request) {
        const auto in = request.requestAs<QVCreativeBuilderSoap::DeleteUserDataRequest>();
        std::lock_guard lock(*mutex);
        stored->remove(key(in.Token, in.Category, in.Name));
        return TestSoapServer::responseReply(QVCreativeBuilderSoap::DeleteUserDataResponse{});
    });

    InstallSessionServices();
    const std::shared_ptr<UserDataStore> store = userDataStore();
    QVERIFY(store);
    // Installing the store makes no proxy yet. The first write does.
    QVERIFY(!Session().CreativeBuilderService);

    // The length is given because the data begins with a zero byte, at which a plain string would
    // end. The 12 covers the 11 bytes written out and the literal's closing zero. Zeros and a byte
    // that is not valid UTF-8 must survive the trip.
    const QByteArray bytes("\x00\x01 binary \xff", 12);
    store->setUserData(QStringLiteral("WDIAG"), QStringLiteral("TimezoneWarning"), bytes);
    store->setUserData(QStringLiteral("WDIAG"), QStringLiteral("Other"), "x");
    QVERIFY(Session().CreativeBuilderService); // made on first use
    QCOMPARE(f.server.lastRequest().path, QByteArray("/qvws/creativebuilder.asmx"));
    QCOMPARE(store->getUserData(QStringLiteral("WDIAG"), QStringLiteral("TimezoneWarning")), bytes);
    QCOMPARE(store->getUserDataCategory(QStringLiteral("WDIAG")),
             (QStringList{QStringLiteral("Other"), QStringLiteral("TimezoneWarning")}));
    // Removes one name and lists again, to show that the other entry of the category is untouched.
    store->deleteUserData(QStringLiteral("WDIAG"), QStringLiteral("Other"));
    QCOMPARE(store->getUserDataCategory(QStringLiteral("WDIAG")),
             QStringList{QStringLiteral("TimezoneWarning")});

    // The token is the session's at the time of each call.
    Session().CurrentUser.Token = QStringLiteral("tok-other");
    // Nothing was stored under tok-other, so the result is empty although the same store object
    // had returned data for tok-u.
    QCOMPARE(store->getUserData(QStringLiteral("WDIAG"), QStringLiteral("TimezoneWarning")), QByteArray());

    // A silenced warning, as the message window stores it, reads back as silenced.
    Session().CurrentUser.Token = QStringLiteral("tok-u");
    TfrmPopupQVMessage popup;
    popup.MessageKey = QStringLiteral("TimezoneWarning");
    store->setUserData(QStringLiteral("WDIAG"), popup.MessageKey,
                       TfrmPopupQVMessage::silencedValue(popup.MessageKey));
    // With the warning silenced, the answer of a yes-no question comes from SuppressedYes: false
    // gives No. The count of 0 shows that no window was opened to get it.
    popup.YesNo = true;
    popup.SuppressedYes = false;
    QCOMPARE(popup.ShowModal(), int(ModalResult::No));
    QCOMPARE(ModalSeam::shownCount(), 0);

    TeardownSession();
    // The session gives up its store at teardown. The local pointer still holds the object, so
    // this checks the registration and not the object's life.
    QVERIFY(!userDataStore());
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
