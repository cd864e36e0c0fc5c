// The sandbox's calls of the client login: a client's groups and the users of a group, and the
// session it issues for one of them, for a system administrator only.

#include "SandboxServer.h"
#include "server/FaultDetail.h"
#include "server/QVWebServices.h"
#include "server/soap/SoapErrors.h"
#include "support/FaultCode.h"
#include "support/SandboxLogin.h"

#include <QTest>

#include <functional>

using namespace QVWebServices;

namespace {

const QString AdminPassword = QStringLiteral("Admin-pass1");
const QString DemoPassword = QStringLiteral("Demo-pass1");
constexpr qint32 DemoUserId = 1; // "Dana Demo", login "demo", in group 1

} // namespace

// Qt Test runs init before and cleanup after each test function and each data row, so every case
// gets its own server. Sessions, clients and users created by one case cannot reach the next,
// which the session counts and the in-use checks rely on.
class TestSandboxClientLogin : public QObject
{
    Q_OBJECT

private slots:
    // A failed check here makes Qt Test skip the test function, so the tests can use m_server and
    // m_client without checking them again.
    void init()
    {
        // Both accounts get a password, but only the administrator is logged in here. A test that
        // needs a demo session opens its own, so each case starts with exactly one session.
        m_server =
            startSandbox({}, {{QStringLiteral("admin"), AdminPassword}, {sandboxDemoLogin, DemoPassword}});
        QVERIFY(m_server);
        m_admin = sandboxToken(*m_server, AdminPassword, QStringLiteral("admin"));
        m_users = GetQVUserManagerSoap(m_server->basePath());
        m_auth = GetQVAuthenticateSoap(m_server->basePath());
        // The tests take the first client of the first set as the demo client, the one that holds
        // group 1 and the demo user. The check below comes first because first() must not be
        // called on an empty list.
        const ArrayOfQVClientSet sets = GetQVClientManagerSoap(m_server->basePath())->GetClientSets(m_admin);
        QVERIFY(!sets.isEmpty() && !sets.first()->Clients.isEmpty());
        m_client = sets.first()->Clients.first();
    }
    // The service objects and the token outlive the server until the next init replaces them; they
    // must not be used in between.
    void cleanup() { m_server.reset(); }

    // Compares the two results of one call: the flat list gives each group's parent, and the
    // nesting must agree with it. With parents {1: 0, 5: 1}, a root 1 with child 5 is walked as
    // (1, 0) and (5, 1), and two groups are seen.
    void groupsOfTheClientNestAsTheirParentsSay()
    {
        ArrayOfQVNestedGroup nested;
        const ArrayOfQVGroup groups = m_users->GetClientGroups(m_admin, m_client, nested);
        QVERIFY(groups.size() > 1);
        QHash<qint32, qint32> parentOf;
        for (const auto &group : groups)
            parentOf.insert(group->ID, group->ParentID);
        // Every group once in the nesting, under its own parent.
        int seen = 0;
        // It is a std::function because the lambda calls itself and needs a name to capture. A
        // failing QCOMPARE inside returns from this call of the lambda only; the failure is still
        // recorded for the test.
        const std::function<void(const QVNestedGroup &, qint32)> walk = [&](const QVNestedGroup &entry,
                                                                            qint32 parent) {
            ++seen;
            // A nested group that the flat list lacks yields -1. That differs from the 0 expected
            // of a root, so such a group does not pass for one.
            QCOMPARE(parentOf.value(entry.ID, -1), parent);
            for (const auto &child : entry.Children)
                walk(*child, entry.ID);
        };
        for (const auto &root : nested)
            walk(*root, 0);
        // The walk cannot notice a group that the nesting leaves out; the count does.
        QCOMPARE(seen, groups.size());

        const ArrayOfQVUser members = m_users->GetClientGroupUsers(m_admin, m_client, 1);
        QVERIFY(
            std::any_of(members.cbegin(), members.cend(), [](const auto &u) { return u->ID == DemoUserId; }));
        // The users come back with their memberships filled in, so each must name the group that
        // was asked for.
        for (const auto &member : members)
            QVERIFY(member->MemberOf.contains(1));
    }

    void groupCallsAreRefused()
    {
        // The demo token belongs to a live session, so the refusals below are about missing rights
        // and not about a bad token.
        const QString demo = sandboxToken(*m_server, DemoPassword);
        ArrayOfQVNestedGroup nested;
        QCOMPARE(faultCode([&] { m_users->GetClientGroups(demo, m_client, nested); }),
                 int(QVExceptionType::QVET_ACCESSDENIED));
        QCOMPARE(faultCode([&] { m_users->GetClientGroupUsers(demo, m_client, 1); }),
                 int(QVExceptionType::QVET_ACCESSDENIED));
        // Only the ID is set. It belongs to no client, and the administrator gets "not found"
        // where the demo user got "access denied".
        auto unknown = std::make_shared<QVClient>();
        unknown->ID = 987654;
        QCOMPARE(faultCode([&] { m_users->GetClientGroups(m_admin, unknown, nested); }),
                 int(QVExceptionType::QVET_RESOURCENOTFOUND));
        QCOMPARE(faultCode([&] { m_users->GetClientGroupUsers(m_admin, m_client, 987654); }),
                 int(QVExceptionType::QVET_RESOURCENOTFOUND));
    }

    void issuesASessionOfTheClientsUser()
    {
        QString token;
        // The outcome is the return value and the new token comes back through the last argument.
        QCOMPARE(m_auth->SAClientAuthenticate(m_admin, m_client->ID, DemoUserId, QDateTime::currentDateTime(),
                                              token),
                 QVLoginResult::QVLR_SUCCESS);
        QVERIFY(!token.isEmpty());
        QVERIFY(token != m_admin);
        // The session is the user's own, as a console logging in with it sees.
        QVERIFY(!m_auth->IsSysAdmin(token));
        QCOMPARE(m_users->GetCurrentUserInfo(token)->ID, DemoUserId);
        QVERIFY(!m_auth->GetModuleCategories(token).isEmpty());
        // The administrator's session goes on.
        QVERIFY(m_auth->IsSysAdmin(m_admin));

        // While that session lasts the user is in use; after its logout it is free again.
        QString again;
        // A user in use is reported as a login result, not as a fault, and no token is handed out.
        // The separate variable keeps the first token for the logout.
        QCOMPARE(m_auth->SAClientAuthenticate(m_admin, m_client->ID, DemoUserId, QDateTime::currentDateTime(),
                                              again),
                 QVLoginResult::QVLR_LOGININUSE);
        QVERIFY(again.isEmpty());
        m_auth->Logout(token);
        // The same call as before the logout, so the ended session is all that changed between the
        // two results.
        QCOMPARE(m_auth->SAClientAuthenticate(m_admin, m_client->ID, DemoUserId, QDateTime::currentDateTime(),
                                              again),
                 QVLoginResult::QVLR_SUCCESS);
    }

    void userWithoutALoginCannotBeLoggedInAs()
    {
        // The generated users of the demo data have no login.
        ArrayOfQVNestedGroup nested;
        const ArrayOfQVGroup groups = m_users->GetClientGroups(m_admin, m_client, nested);
        // Zero means none found yet. The inner loop runs to the end of its group, so the last
        // match wins: members 1, 1000 and 1001 give 1001. The outer loop stops after the first
        // group with a match.
        qint32 withoutLogin = 0;
        for (const auto &group : groups) {
            for (const auto &member : m_users->GetClientGroupUsers(m_admin, m_client, group->ID)) {
                if (member->ID >= 1000)
                    withoutLogin = member->ID;
            }
            if (withoutLogin)
                break;
        }
        QVERIFY(withoutLogin);
        // Confirms the premise before the login is tried, since the ID range alone does not prove
        // that the user has no login.
        QVERIFY(m_users->GetLogins(m_admin, withoutLogin).isEmpty());
        QString token;
        // A known user without a login gives a result value, whereas an unknown user ID raises a
        // fault, as the rows of refusesWhatTheServerRefuses show.
        QCOMPARE(m_auth->SAClientAuthenticate(m_admin, m_client->ID, withoutLogin,
                                              QDateTime::currentDateTime(), token),
                 QVLoginResult::QVLR_LOGININVALID);
        QVERIFY(token.isEmpty());
    }

    void refusesWhatTheServerRefuses_data()
    {
        QTest::addColumn<bool>("asDemo");
        // Qt Test calls this function before init, when m_client is not yet set for the case. The
        // row therefore holds a distance, and the test adds it to the real ID.
        QTest::addColumn<qint32>("clientOffset"); // added to the client's ID
        QTest::addColumn<qint32>("userId");
        QTest::addColumn<int>("code");
        QTest::newRow("caller is no system administrator")
            << true << 0 << DemoUserId << int(QVExceptionType::QVET_ACCESSDENIED);
        QTest::newRow("unknown user") << false << 0 << 987654 << int(QVExceptionType::QVET_ACCOUNTNOTFOUND);
        QTest::newRow("user of another client")
            << false << 1000 << DemoUserId << int(QVExceptionType::QVET_ACCOUNTNOTFOUND);
        QTest::newRow("the system administrator")
            << false << 0 << 2 << int(QVExceptionType::QVET_ACCOUNTNOTFOUND);
    }

    void refusesWhatTheServerRefuses()
    {
        QFETCH(bool, asDemo);
        QFETCH(qint32, clientOffset);
        QFETCH(qint32, userId);
        QFETCH(int, code);
        // Logging in as the demo user opens a second session, which the count at the end allows
        // for.
        const QString caller = asDemo ? sandboxToken(*m_server, DemoPassword) : m_admin;
        QString token;
        QCOMPARE(faultCode([&] {
                     m_auth->SAClientAuthenticate(caller, m_client->ID + clientOffset, userId,
                                                  QDateTime::currentDateTime(), token);
                 }),
                 code);
        QVERIFY(token.isEmpty());
        // A refused call must leave no session behind: one for the administrator, plus the demo
        // user's own in the row that logs in as it, which makes two.
        QCOMPARE(m_server->withState([](auto &state) { return int(state.sessions.size()); }), asDemo ? 2 : 1);
    }

    // A client made by the administrator comes with a group "Administrators" holding one user with a
    // login: its console's session is of that client, and ends with it.
    void createdClientHasAnAccountToLogInTo()
    {
        auto clients2 = GetQVClientManager2Soap(m_server->basePath());
        auto settings = std::make_shared<QVClientSettings>();
        settings->InboundDomain = QStringLiteral("in.fresh.example");
        // The returned ID is the only handle on the new client. The name, the icon file and the
        // inbound domain given here are read back further down through the client's own session.
        const qint32 fresh = clients2->CreateClient(
            m_admin, 1, QStringLiteral("Fresh Co"), 1, QStringLiteral("http://content.example/fresh"),
            QStringLiteral("fresh"), 1, QStringLiteral("qv4fresh"), QByteArray("logo"),
            QStringLiteral("l.gif"), {1}, 1, settings, false);
        auto client = std::make_shared<QVClient>();
        client->ID = fresh;
        ArrayOfQVNestedGroup nested;
        const ArrayOfQVGroup groups = m_users->GetClientGroups(m_admin, client, nested);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.first()->Name, QStringLiteral("Administrators"));
        QCOMPARE(nested.size(), 1);
        QCOMPARE(nested.first()->ID, groups.first()->ID);
        QVERIFY(nested.first()->Children.isEmpty());
        const ArrayOfQVUser members = m_users->GetClientGroupUsers(m_admin, client, groups.first()->ID);
        QCOMPARE(members.size(), 1);
        const qint32 userId = members.first()->ID;
        QCOMPARE(members.first()->FirstName + QLatin1Char(' ') + members.first()->LastName,
                 QStringLiteral("Client Administrator"));
        QVERIFY(members.first()->MemberOf.contains(groups.first()->ID));
        // Neither client's groups hold the other's users.
        QCOMPARE(faultCode([&] { m_users->GetClientGroupUsers(m_admin, client, 1); }),
                 int(QVExceptionType::QVET_RESOURCENOTFOUND));
        QCOMPARE(faultCode([&] { m_users->GetClientGroupUsers(m_admin, m_client, groups.first()->ID); }),
                 int(QVExceptionType::QVET_RESOURCENOTFOUND));
        QString token;
        // Both users and both clients exist; only the pairing is wrong. Each user is tried under
        // the other's client, and both attempts fail as if the account were unknown.
        QCOMPARE(faultCode([&] {
                     m_auth->SAClientAuthenticate(m_admin, m_client->ID, userId, QDateTime::currentDateTime(),
                                                  token);
                 }),
                 int(QVExceptionType::QVET_ACCOUNTNOTFOUND));
        QCOMPARE(faultCode([&] {
                     m_auth->SAClientAuthenticate(m_admin, fresh, DemoUserId, QDateTime::currentDateTime(),
                                                  token);
                 }),
                 int(QVExceptionType::QVET_ACCOUNTNOTFOUND));

        // Its login has no password: only the administrator's login as the client opens it.
        const QString login = m_server->withState([&](qv::sandbox::SandboxState &state) {
            // The login is copied out as a string while the state is held. A missing user gives an
            // empty string, which the next check turns into a failure.
            return state.userById(userId) ? state.userById(userId)->login : QString();
        });
        QVERIFY(!login.isEmpty());
        QCOMPARE(faultCode([&] {
                     m_auth->AuthenticateEx(login, QString(), QString(), false, QDateTime::currentDateTime(),
                                            QVPasswordFormat::QVPF_PLAINTEXT);
                 }),
                 int(QVExceptionType::QVET_LOGINFAILED));
        // The account that has just refused a password login is opened through the administrator's
        // call, and the token is used for all checks up to the deletion.
        QCOMPARE(m_auth->SAClientAuthenticate(m_admin, fresh, userId, QDateTime::currentDateTime(), token),
                 QVLoginResult::QVLR_SUCCESS);
        QVERIFY(!m_auth->IsSysAdmin(token));
        qint32 id = 0;
        QString name, contentUrl, icon;
        m_auth->GetClientInfo(token, id, name, contentUrl, icon);
        QCOMPARE(id, fresh);
        QCOMPARE(name, QStringLiteral("Fresh Co"));
        QCOMPARE(icon, QStringLiteral("l.gif"));
        QCOMPARE(GetQVClientManagerSoap(m_server->basePath())->GetClientSettings(token)->InboundDomain,
                 QStringLiteral("in.fresh.example"));
        QCOMPARE(m_auth->GetClientPasswordPolicy(token)->ClientID, fresh);
        // The demo client's data is no part of its account.
        QVERIFY(m_auth->GetModuleCategories(token).isEmpty());

        // Deleted with the client: its session ends and its groups are gone.
        clients2->DeleteClient(m_admin, fresh);
        // A token whose session is gone raises a fault here instead of answering false.
        QCOMPARE(faultCode([&] { m_auth->IsSysAdmin(token); }), int(QVExceptionType::QVET_TOKENINVALID));
        QCOMPARE(faultCode([&] { m_users->GetClientGroups(m_admin, client, nested); }),
                 int(QVExceptionType::QVET_RESOURCENOTFOUND));
        // The user itself is gone from the stored state too, not just cut off from its group.
        QVERIFY(
            m_server->withState([&](qv::sandbox::SandboxState &state) { return !state.userById(userId); }));
    }

private:
    std::unique_ptr<qv::sandbox::SandboxServer> m_server;
    // The administrator's session token, valid only for the server that the current init started.
    QString m_admin;
    std::shared_ptr<QVUserManagerSoap> m_users;
    std::shared_ptr<QVAuthenticateSoap> m_auth;
    std::shared_ptr<QVClient> m_client;
};

// Runs the tests with a QCoreApplication, so they need no display; nothing here creates a widget.
QTEST_GUILESS_MAIN(TestSandboxClientLogin)
#include "tst_sandbox_clientlogin.moc"
