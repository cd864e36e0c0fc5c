// The sandbox's user administration through the console's own model: the demo tree, what a user who
// is not an administrator sees and may change, logins under the password policy, and permissions that
// decide what a new user's login is granted.

#include "AdminFixture.h"
#include "SandboxServer.h"
#include "server/FaultDetail.h"
#include "support/FaultCode.h"
#include "support/SandboxLogin.h"

#include <QTest>

using namespace adminfixture;
using qv::sandbox::SandboxServer;

namespace {

const QString demoPassword = QStringLiteral("Demo-pass1");
// Used to start the sandbox and again for each login as admin, so the two cannot drift apart.
const QString adminPassword = QStringLiteral("Admin-pass1");

} // namespace

// The tests prepare groups, users and logins through a manager with the admin's token, then log in
// as the new user and load a second manager. Each manager holds its own objects, so pointers from
// one are not passed to the other; the two meet only in the server's state.
class TestSandboxUsers : public QObject
{
    Q_OBJECT

private slots:
    // Run by the test framework before each test, and called once more by the demo tree test to
    // get a second, fresh sandbox.
    void init()
    {
        m_server = startSandbox(
            {}, {{QStringLiteral("demo"), demoPassword}, {QStringLiteral("admin"), adminPassword}});
        QVERIFY(m_server);
        Session().WebServiceBasePath = m_server->basePath();
        Session().ListManagerService.reset();
    }
    void cleanup() { m_server.reset(); }

    // Loads the tree from two sandboxes started one after the other and compares samples: the name
    // of the last group and the number of users in the second. A generator that depended on time
    // or chance would be likely to differ in one of them.
    void theDemoTreeIsGeneratedTheSameEveryTime()
    {
        TUserManager manager(sandboxToken(*m_server, adminPassword, QStringLiteral("admin")));
        manager.LoadGroups();
        manager.LoadUsers();
        QCOMPARE(manager.Groups().size(), size_t(50));
        QCOMPARE(manager.RootGroups.size(), 1);
        QCOMPARE(manager.RootGroups.first()->Name, QStringLiteral("Demo Company"));
        QVERIFY(manager.Users().size() >= 1000);
        QVERIFY(manager.CurrentUserIsAdmin());
        QVERIFY(treeInvariantFaults(manager).isEmpty());
        const QString names = manager.Groups().back()->Name;
        const qint32 firstMembers = qint32(manager.Groups().at(1)->Users.size());

        // Without this reset, init would start the new server while the old one still runs,
        // because the assignment releases the old one last.
        m_server.reset();
        init();
        TUserManager again(sandboxToken(*m_server, adminPassword, QStringLiteral("admin")));
        again.LoadGroups();
        again.LoadUsers();
        QCOMPARE(again.Groups().back()->Name, names);
        QCOMPARE(qint32(again.Groups().at(1)->Users.size()), firstMembers);
    }

    void aUserWhoIsNotAnAdministratorWorksBelowItsGroups()
    {
        TUserManager admin(sandboxToken(*m_server, adminPassword, QStringLiteral("admin")));
        admin.LoadGroups();
        admin.LoadUsers();
        // Builds Demo Company > Team A > Team A1, with Nora in Team A and the other user in Team
        // A1. Nora thus has a group above her, one she belongs to and one below her.
        TGroup *top = admin.RootGroups.first();
        TGroup *team = admin.CreateGroup(QStringLiteral("Team A"), {}, false, top);
        TGroup *below = admin.CreateGroup(QStringLiteral("Team A1"), {}, false, team);
        TUserDetails details;
        details.FirstName = QStringLiteral("Nora");
        details.LastName = QStringLiteral("Newman");
        TUser *nora = admin.CreateUser(details, team);
        TUser *other = admin.CreateUser(details, below);

        // The policy wants upper and lower case, a digit and 8 characters: all broken rules in one fault.
        try {
            // The password has 5 characters and no upper case letter, so at least two rules are
            // broken, and the text of the one fault must name both. It is caught here and not
            // through faultCode because the text is needed as well as the code.
            admin.CreateLogin(nora, QStringLiteral("nora"), QStringLiteral("short"), false, {}, false);
            QFAIL("the weak password was taken");
        } catch (const qv::soap::ERemotableException &fault) {
            QCOMPARE(ReadFaultDetail(fault.detail()).Code, 16);
            QVERIFY(QString::fromUtf8(fault.what()).contains(QStringLiteral("upper case")));
            QVERIFY(QString::fromUtf8(fault.what()).contains(QStringLiteral("fewer than 8")));
            QVERIFY(!QString::fromUtf8(fault.what()).contains(QStringLiteral("short"))); // never the password
        }
        // The refused attempt left no login behind, so the name nora is still free.
        admin.CreateLogin(nora, QStringLiteral("nora"), QStringLiteral("Nora-pass1"), false, {}, false);
        // The name differs from Nora's only in case and is asked for by another user: login names
        // are unique across users, without regard to case. The password meets the policy, so the
        // name is the reason for the refusal.
        QCOMPARE(faultCode([&] {
                     admin.CreateLogin(other, QStringLiteral("NORA"), QStringLiteral("Nora-pass2"), false, {},
                                       false);
                 }),
                 22);

        // Logs in as Nora, so the server decides what this manager gets to see.
        TUserManager mine(sandboxToken(*m_server, QStringLiteral("Nora-pass1"), QStringLiteral("nora")));
        mine.LoadGroups();
        mine.LoadUsers();
        QVERIFY(!mine.CurrentUserIsAdmin());
        QCOMPARE(mine.RootGroups.size(), 1);
        // Demo Company is above her group and is not sent, so Team A becomes the root of her tree.
        QCOMPARE(mine.RootGroups.first()->ID, team->ID);
        // Reads as Team A holding Nora and Team A1, which in turn holds the other user.
        QCOMPARE(treeText(mine),
                 QStringLiteral("%1[%2 %3[%4 ] ]").arg(team->ID).arg(nora->ID).arg(below->ID).arg(other->ID));

        // Taken from Nora's own manager, as the objects in admin belong to a different model.
        TGroup *myTeam = mine.RootGroups.first();
        TGroup *myBelow = myTeam->SubGroups.first();
        // Not its own groups nor itself; below them, yes.
        QCOMPARE(faultCode([&] { mine.UpdateGroup(myTeam, QStringLiteral("Mine"), {}, false); }), 1);
        QCOMPARE(faultCode([&] { mine.CreateUser(details, myTeam); }), 1);
        mine.UpdateGroup(myBelow, QStringLiteral("Renamed"), {}, false);
        TUser *made = mine.CreateUser(details, myBelow);
        QVERIFY(made->ID > 0);
        // A group that holds users cannot go; an empty one goes with its empty sub-groups.
        QCOMPARE(faultCode([&] { mine.DeleteGroup(myBelow, myTeam); }), 6);
        TGroup *empty = mine.CreateGroup(QStringLiteral("Empty"), {}, false, myBelow);
        mine.CreateGroup(QStringLiteral("Empty too"), {}, false, empty);
        // Not wrapped in faultCode: the call has to succeed, and a fault would fail the test.
        mine.DeleteGroup(empty, myBelow);
    }

    // Shows that a flag saved on a group changes what a member's login may use, and then that the
    // member cannot give itself a permission.
    void permissionsDecideWhatANewLoginIsGranted()
    {
        TUserManager admin(sandboxToken(*m_server, adminPassword, QStringLiteral("admin")));
        admin.LoadGroups();
        admin.LoadUsers();
        TGroup *team = admin.CreateGroup(QStringLiteral("Team B"), {}, false, admin.RootGroups.first());
        TUserDetails details;
        details.FirstName = QStringLiteral("Otto");
        TUser *otto = admin.CreateUser(details, team);
        admin.CreateLogin(otto, QStringLiteral("otto"), QStringLiteral("Otto-pass1"), false, {}, false);
        // The company's group passes its modules down.
        const auto modules = admin.GetUserModules(otto);
        QVERIFY(!modules.isEmpty());
        QVERIFY(std::none_of(modules.cbegin(), modules.cend(), [](const auto &m) { return m->ID == 8; }));

        // Deny the list manager to the team: the login loses it at once.
        const TUMCategories categories = admin.GetResources(QVWebServices::QVResourceType::QVRT_MODULE);
        const TPermissionTypes types =
            admin.LoadPermissions(categories, QVWebServices::QVResourceType::QVRT_MODULE);
        // The resource index runs on across categories and does not restart: after a first
        // category of 3 modules, the first module of the second has index 3. The -1 marks not
        // found and is checked before use.
        qsizetype resource = -1, use = -1, index = 0;
        for (const auto &category : categories) {
            for (const auto &module : category->Resources) {
                if (module->ID == 2)
                    resource = index;
                ++index;
            }
        }
        for (qsizetype p = 0; p < types.size(); ++p) {
            // More than one module has a type called Use, so the type must also carry the module's
            // ID, 2, as its Parameter.
            if (types[p]->Parameter == 2 && types[p]->Name == QLatin1String("Use"))
                use = p;
        }
        QVERIFY(resource >= 0 && use >= 0);
        TGroup *myTeam = admin.groupById(team->ID);
        // The team is new and has no flag of its own, so the Allow all expected below has to come
        // down from the company's group.
        admin.RecalculateInherited(resource, use);
        QCOMPARE(myTeam->EffectiveFlag(myTeam->GetPermission(resource, use)), quint8(PfAllowAll));
        myTeam->CyclePermission(resource, use); // under Allow all: Deny
        admin.SavePermissions();
        // Asks the server again for the same login. Besides module 2 being gone, the count must
        // fall by exactly one, so no other module is lost with it.
        const auto after = admin.GetUserModules(otto);
        QVERIFY(std::none_of(after.cbegin(), after.cend(), [](const auto &m) { return m->ID == 2; }));
        QCOMPARE(after.size(), modules.size() - 1);

        // Otto may not hand out what it does not hold, nor change its own group.
        TUserManager mine(sandboxToken(*m_server, QStringLiteral("Otto-pass1"), QStringLiteral("otto")));
        mine.LoadGroups();
        mine.LoadUsers();
        const TUMCategories lists = mine.GetResources(QVWebServices::QVResourceType::QVRT_LISTCAT);
        // The returned types are not needed, but the permissions must be loaded before
        // GetPermission can be asked for one.
        mine.LoadPermissions(lists, QVWebServices::QVResourceType::QVRT_LISTCAT);
        TEntity *self = mine.CurrentUser;
        QVERIFY(!self->GetPermission(0, 0).Editable());
        // Sets the flag although the permission is not editable. This gets past the model's own
        // restriction, so that SavePermissions has a change to send and the refusal is the
        // server's.
        self->GetPermission(0, 0).setFlag(PfAllow);
        QCOMPARE(faultCode([&] { mine.SavePermissions(); }), 1);
    }

private:
    std::unique_ptr<SandboxServer> m_server;
};

QTEST_MAIN(TestSandboxUsers)
#include "tst_sandbox_users.moc"
