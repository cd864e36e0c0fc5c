// The user-administration model against a scripted server: loading, traversal and every change as one
// call followed by the model's change.

#include "AdminFixture.h"

#include <QTest>

using namespace adminfixture;
using qv::test::TestSoapServer;

// Each test starts a scripted server, loads the default tree through loadedManager, scripts the
// answer to one operation and calls the manager. It then checks two sides: the request that went
// out, and the model afterwards. The request count starts at zero after loading, so it shows how
// many calls a change needed.
class TestUserManager : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_server = std::make_unique<TestSoapServer>(); }
    void cleanup() { m_server.reset(); }

    // In the text form a group is its ID followed by brackets holding its users and then its
    // sub-groups. Group 1 thus holds user 10 and groups 2 and 3. User 12 stands twice in group 2,
    // and the model keeps both entries.
    void loadBuildsTheTreeFromTheNestedNodes()
    {
        auto manager = loadedManager(*m_server);
        QCOMPARE(treeText(*manager), QStringLiteral("1[10 2[11 12 12 4[] ] 3[11 ] ]"));
        // The one user object stands in every group it belongs to.
        QCOMPARE(manager->groupById(2)->Users.first(), manager->groupById(3)->Users.first());
        // A user none of whose groups loaded is owned but reached through no group.
        QCOMPARE(manager->Users().size(), size_t(4));
        QVERIFY(!treeText(*manager).contains(QStringLiteral("13")));
        QCOMPARE(manager->CurrentUser, userById(*manager, 10));
        QVERIFY(manager->CurrentUserIsAdmin());
        QCOMPARE(userById(*manager, 11)->TimeZoneID, 7);
        QVERIFY(treeInvariantFaults(*manager).isEmpty());
    }

    // The order matters to whatever builds rows from the walk: a parent is reported before
    // anything in it. Users are reported once for each entry, so 11 comes up under groups 2 and 3,
    // and 12 twice under group 2.
    void traversalVisitsParentThenUsersThenSubGroups()
    {
        auto manager = loadedManager(*m_server);
        QStringList visits;
        // A root group is reported with a null parent, which the text shows as 0.
        manager->ForEachEntity([&](TEntity *entity, TGroup *parent) {
            visits << QStringLiteral("%1%2<%3")
                          .arg(entity->isGroup() ? QLatin1Char('g') : QLatin1Char('u'))
                          .arg(entity->ID)
                          .arg(parent ? parent->ID : 0);
        });
        QCOMPARE(visits.join(QLatin1Char(' ')),
                 QStringLiteral("g1<0 u10<1 g2<1 u11<2 u12<2 u12<2 g4<2 g3<1 u11<3"));
        // The list is emptied because the second walk adds to it too.
        visits.clear();
        // Starts at group 2 and names group 1 as its parent. The walk covers group 2 and what is
        // below it, so group 3 does not appear, and the given parent is passed on in the first
        // visit as 2<1.
        manager->ForEachEntity(
            [&](TEntity *entity, TGroup *parent) {
                visits << QStringLiteral("%1<%2").arg(entity->ID).arg(parent ? parent->ID : 0);
            },
            manager->groupById(1), manager->groupById(2));
        QCOMPARE(visits.join(QLatin1Char(' ')), QStringLiteral("2<1 11<2 12<2 12<2 4<2"));
    }

    // Records and nested nodes arrive separately and are joined by ID. With two records for group
    // 3 the later one gives the name; record 77 has no node and makes no group; node 55 has no
    // record and stops the load.
    void loadTakesTheLastRecordAndRefusesANodeWithoutOne()
    {
        Tree tree;
        tree.groups.append(groupRecord(3, 1, QStringLiteral("Support again")));
        tree.groups.append(groupRecord(77, 0, QStringLiteral("Named by no node")));
        auto manager = loadedManager(*m_server, tree);
        QCOMPARE(manager->groupById(3)->Name, QStringLiteral("Support again"));
        QVERIFY(!manager->groupById(77));

        Tree broken;
        broken.nested.append(node(55));
        broken.script(*m_server);
        // Made directly and not through loadedManager, because the test needs the manager after
        // its load has thrown.
        TUserManager second(QStringLiteral("TOKEN"));
        QVERIFY_THROWS_EXCEPTION(EUserManagerAssertion, second.LoadGroups());
        // The part built before the bad node stays.
        QCOMPARE(second.RootGroups.size(), 1);
    }

    // A current user ID that matches no loaded user does not stop the load. CurrentUser stays
    // null, and the failure comes when CurrentUserIsAdmin needs it.
    void currentUserMissingIsAnAssertion()
    {
        Tree tree;
        tree.currentUserId = 500;
        auto manager = loadedManager(*m_server, tree);
        QVERIFY(!manager->CurrentUser);
        QVERIFY_THROWS_EXCEPTION(EUserManagerAssertion, manager->CurrentUserIsAdmin());
    }

    // Follows one group through create, move and delete. Each step sends a single request, and the
    // tree text shows the model changed to match.
    void groupChangesSendOneCallEach()
    {
        auto manager = loadedManager(*m_server);
        TGroup *sales = manager->groupById(2);
        // Set straight on the model without a call, to see that a group made below an isolating
        // parent is forced to isolate although false is passed for it.
        sales->IsolateRecipients = true;
        m_server->on(QStringLiteral("CreateGroup")).respond("<CreateGroupResult>40</CreateGroupResult>");
        // The ID 40 is the one the server answers with; the manager does not make up its own.
        TGroup *made = manager->CreateGroup(QStringLiteral("West"), QStringLiteral("d"), false, sales);
        QCOMPARE(m_server->requestCount(), 1);
        const auto create = m_server->lastRequest().requestAs<UM::CreateGroupRequest>();
        QCOMPARE(create.Token, QStringLiteral("TOKEN"));
        QCOMPARE(create.Parent, 2);
        QCOMPARE(create.Name, QStringLiteral("West"));
        QCOMPARE(made->ID, 40);
        QCOMPARE(made->ParentID, 2);
        QVERIFY(made->ForceIsolateRecipients);
        QCOMPARE(sales->SubGroups.last(), made);
        // A null parent is refused before anything is sent, which is why the count below is still
        // 1.
        QVERIFY_THROWS_EXCEPTION(EUserManagerAssertion,
                                 manager->CreateGroup(QStringLiteral("x"), {}, false, nullptr));
        QCOMPARE(m_server->requestCount(), 1);

        // Starts the count again, so the 2 at the end stands for the move and the delete.
        m_server->clearRequests();
        m_server->on(QStringLiteral("UpdateGroup")).respond({});
        TGroup *root = manager->groupById(1);
        // There is no separate move operation: the group is sent as an update with the new parent.
        // The update carries the name as well, so it has to be filled from the group as it is.
        manager->MoveGroup(made, sales, manager->groupById(3));
        auto move = m_server->lastRequest().requestAs<UM::UpdateGroupRequest>();
        QCOMPARE(move.GroupID, 40);
        QCOMPARE(move.Parent, 3);
        QCOMPARE(move.Name, QStringLiteral("West"));
        // Group 40 has left group 2 and stands in group 3 after user 11, since sub-groups follow
        // users.
        QCOMPARE(treeText(*manager), QStringLiteral("1[10 2[11 12 12 4[] ] 3[11 40[] ] ]"));

        m_server->on(QStringLiteral("DeleteGroup")).respond({});
        manager->DeleteGroup(made, manager->groupById(3));
        QCOMPARE(m_server->lastRequest().requestAs<UM::DeleteGroupRequest>().GroupID, 40);
        QCOMPARE(treeText(*manager), QStringLiteral("1[10 2[11 12 12 4[] ] 3[11 ] ]"));
        QVERIFY(manager->groupById(40)); // still owned
        QCOMPARE(m_server->requestCount(), 2);
        QVERIFY(treeInvariantFaults(*manager).isEmpty());
        Q_UNUSED(root);
    }

    void isolationReachesEveryDescendantOnlyWhenItChanges()
    {
        auto manager = loadedManager(*m_server);
        m_server->on(QStringLiteral("UpdateGroup")).respond({});
        TGroup *root = manager->groupById(1);
        TGroup *east = manager->groupById(4);
        // Serves as a marker: if the next update passed the root's value down, this would be set
        // back to false.
        east->IsolateRecipients = true; // differs from the root's

        manager->UpdateGroup(root, QStringLiteral("HQ"), QStringLiteral("new"), false);
        QCOMPARE(root->Name, QStringLiteral("HQ"));
        QVERIFY(east->IsolateRecipients); // the same value touches nothing below
        const auto sent = m_server->lastRequest().requestAs<UM::UpdateGroupRequest>();
        // A root group has no parent, and this goes out as 0.
        QCOMPARE(sent.Parent, 0);
        QCOMPARE(sent.Description, QStringLiteral("new"));

        // Now the root's value changes from false to true, so it is carried down through groups 2
        // and 3 and on to 4, which is two levels below. The root itself is isolated but not
        // forced, as nothing above it demands it.
        manager->UpdateGroup(root, QStringLiteral("HQ"), QStringLiteral("new"), true);
        for (qint32 id : {2, 3, 4}) {
            QVERIFY(manager->groupById(id)->IsolateRecipients);
            QVERIFY(manager->groupById(id)->ForceIsolateRecipients);
        }
        QVERIFY(!root->ForceIsolateRecipients);
        // Going back to false clears both flags below, including the value set on East by hand: it
        // was overwritten, not remembered.
        manager->UpdateGroup(root, QStringLiteral("HQ"), QStringLiteral("new"), false);
        QVERIFY(!east->IsolateRecipients && !east->ForceIsolateRecipients);
        // Three updates of the root, three requests: the changes below it are made in the model
        // without calls of their own.
        QCOMPARE(m_server->requestCount(QStringLiteral("UpdateGroup")), 3);
    }

    // At the start user 11 belongs to groups 2 and 3, and user 12 to group 2 twice. Each row gives
    // the tree and both membership lists expected after the operation, whose name is also the
    // request the server must receive.
    void membershipChangesKeepBothSidesInStep_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("memberOf11");
        QTest::addColumn<QString>("memberOf12");
        QTest::newRow("add to East") << "AddUsersToGroup"
                                     << "1[10 2[11 12 12 4[11 12 ] ] 3[11 ] ]"
                                     << "2,3,4"
                                     << "2,2,4";
        // Removing takes out both entries of user 12, so its list ends empty, while 11 keeps group
        // 3.
        QTest::newRow("remove from Sales") << "RemoveUsersFromGroup"
                                           << "1[10 2[4[] ] 3[11 ] ]"
                                           << "3"
                                           << "";
        // From Support, which 12's MemberOf lacks: it gains East and keeps its others.
        QTest::newRow("move Support to East") << "MoveUsers"
                                              << "1[10 2[11 12 12 4[11 12 ] ] 3[] ]"
                                              << "2,4"
                                              << "2,2,4";
    }
    // A membership is held twice, in the group's Users and in the user's MemberOf. The expected
    // tree checks the first, the expected lists the second, and the invariant check looks over the
    // whole model.
    void membershipChangesKeepBothSidesInStep()
    {
        QFETCH(QString, operation);
        auto manager = loadedManager(*m_server);
        m_server->on(operation).respond({});
        const QList<TUser *> users{userById(*manager, 11), userById(*manager, 12)};
        // The operation picks the call; the last branch stands for MoveUsers, the one row left.
        if (operation == QLatin1String("AddUsersToGroup"))
            manager->AddUsersToGroup(manager->groupById(4), users);
        else if (operation == QLatin1String("RemoveUsersFromGroup"))
            manager->RemoveUsersFromGroup(manager->groupById(2), users);
        else
            manager->MoveUsers(manager->groupById(3), manager->groupById(4), users);
        // Both users go out in one request, not one request each.
        QCOMPARE(m_server->requestCount(), 1);
        QCOMPARE(m_server->lastRequest().operation, operation);
        // The text of the Users element is that of its children run together: 11 and 12 give 1112.
        QCOMPARE(m_server->lastRequest().parameter(QStringLiteral("Users")).text, QStringLiteral("1112"));
        QTEST(treeText(*manager), "tree");
        QTEST(memberOfText(userById(*manager, 11)), "memberOf11");
        QTEST(memberOfText(userById(*manager, 12)), "memberOf12");
        QVERIFY2(treeInvariantFaults(*manager).isEmpty(),
                 qPrintable(treeInvariantFaults(*manager).join('\n')));
    }

    // Takes users through create, update and delete in one model, so the later tree texts still
    // contain user 50 from the first step.
    void usersAreCreatedUpdatedAndDeleted()
    {
        auto manager = loadedManager(*m_server);
        m_server->on(QStringLiteral("CreateUser")).respond("<CreateUserResult>50</CreateUserResult>");
        TUserDetails details;
        details.FirstName = QStringLiteral("Eve");
        details.LastName = QStringLiteral("Eng");
        details.TimeZoneID = 35; // a zone far from UTC: still no offset goes out
        details.UserCulture = QStringLiteral("de-DE");
        details.StartupModuleID = 2;
        TUser *eve = manager->CreateUser(details, manager->groupById(4));
        const auto created = m_server->lastRequest().requestAs<UM::CreateUserRequest>();
        QCOMPARE(created.TimeOffset, 0);
        // The membership comes from the group passed to the call, as the details hold none.
        QCOMPARE(created.MemberOf, QList<qint32>{4});
        QCOMPARE(created.TimeZoneID, 35);
        QCOMPARE(eve->ID, 50);
        QVERIFY(!eve->Admin);
        QCOMPARE(memberOfText(eve), QStringLiteral("4"));
        QCOMPARE(manager->groupById(4)->Users, QList<TUser *>{eve});
        // Without a group the new user would be reached by no walk, so null is refused.
        QVERIFY_THROWS_EXCEPTION(EUserManagerAssertion, manager->CreateUser(details, nullptr));

        m_server->on(QStringLiteral("UpdateUser")).respond({});
        TUser *bob = userById(*manager, 11);
        details.FirstName = QStringLiteral("Robert");
        // The details say nothing about groups, so the request has to take them from the model: 2
        // and 3 go out, and the same list must still stand afterwards.
        manager->UpdateUser(bob, details);
        const auto updated = m_server->lastRequest().requestAs<UM::UpdateUserRequest>();
        QCOMPARE(updated.MemberOf, (QList<qint32>{2, 3}));
        QCOMPARE(updated.TimeOffset, 0);
        QCOMPARE(bob->FirstName, QStringLiteral("Robert"));
        QCOMPARE(memberOfText(bob), QStringLiteral("2,3"));

        m_server->on(QStringLiteral("DeleteUser")).respond({});
        manager->DeleteUser(bob);
        QCOMPARE(m_server->lastRequest().requestAs<UM::DeleteUserRequest>().UserID, 11);
        // User 11 is gone from groups 2 and 3 with the one call, and group 3 is left empty.
        QCOMPARE(treeText(*manager), QStringLiteral("1[10 2[12 12 4[50 ] ] 3[] ]"));
        QCOMPARE(userById(*manager, 11), bob); // still owned, reached by no walk
    }

    void loginsPassThePasswordThroughAndKeepItNowhere()
    {
        auto manager = loadedManager(*m_server);
        TUser *bob = userById(*manager, 11);
        // Answers with one login that has an expiry date, to be loaded into user 11 by LoadLogins.
        UM::GetLoginsResponse logins;
        auto existing = std::make_shared<ws::QVLogin>();
        existing->ID = 5;
        existing->Name = QStringLiteral("bob");
        existing->Expires = true;
        existing->Expiration = QDateTime(QDate(2027, 3, 1), QTime(0, 0));
        logins.result = {existing};
        m_server->on(QStringLiteral("GetLogins")).respondWith(logins);
        manager->LoadLogins(bob);
        manager->LoadLogins(bob); // a second load replaces, it does not append
        QCOMPARE(bob->Logins.size(), 1);
        QVERIFY(bob->Logins.first()->Expires);

        m_server->on(QStringLiteral("CreateLogin")).respond("<CreateLoginResult>6</CreateLoginResult>");
        // The last argument comes out as IsFTPUser. ChangePWNextLogin is true in the request
        // without being an argument here: it is set by CreateLogin itself.
        TLogin *made =
            manager->CreateLogin(bob, QStringLiteral("bob2"), QStringLiteral("S3cret!pw"), false, {}, true);
        auto create = m_server->lastRequest().requestAs<UM::CreateLoginRequest>();
        QCOMPARE(create.Password, QStringLiteral("S3cret!pw"));
        QVERIFY(create.IsFTPUser);
        QVERIFY(create.ChangePWNextLogin);
        QCOMPARE(made->ID, 6);
        // The loaded login and the new one; the new one is added without loading the list again.
        QCOMPARE(bob->Logins.size(), 2);

        m_server->on(QStringLiteral("UpdateLogin")).respond({});
        // The first false is sent as ResetPassword, and the typed password goes out with it all
        // the same, so it is that flag which tells the server whether a reset is wanted.
        manager->UpdateLogin(bob, made, QStringLiteral("bobby"), false, QStringLiteral("typed"), true,
                             QDateTime(QDate(2027, 1, 2), QTime(0, 0)), false);
        auto update = m_server->lastRequest().requestAs<UM::UpdateLoginRequest>();
        QVERIFY(!update.ResetPassword);
        QCOMPARE(update.Password, QStringLiteral("typed"));
        QVERIFY(update.IsFTPUser);
        QCOMPARE(made->Name, QStringLiteral("bobby"));
        QVERIFY(made->Expires);

        m_server->on(QStringLiteral("DeleteLogin")).respond({});
        manager->DeleteLogin(bob, made);
        const auto deleted = m_server->lastRequest().requestAs<UM::DeleteLoginRequest>();
        // The request names the user as well as the login, and only the loaded login, 5, is left
        // afterwards.
        QCOMPARE(deleted.LoginID, 6);
        QCOMPARE(deleted.UserID, 11);
        QCOMPARE(bob->Logins.size(), 1);
    }

    // One row for each operation that changes something. The row's name is also the key into the
    // table of calls in the test, so a new operation needs an entry in both places.
    void aFaultLeavesTheModelAsItWas_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char *op : {"CreateGroup", "UpdateGroup", "DeleteGroup", "CreateUser", "UpdateUser",
                               "DeleteUser", "AddUsersToGroup", "RemoveUsersFromGroup", "MoveUsers",
                               "CreateLogin", "UpdateLogin", "DeleteLogin"})
            QTest::newRow(op) << QString::fromLatin1(op);
    }
    // Every change must send its request first and touch the model after the answer. A fault then
    // leaves nothing to undo, which is checked by comparing the model before and after.
    void aFaultLeavesTheModelAsItWas()
    {
        QFETCH(QString, operation);
        auto manager = loadedManager(*m_server);
        TUser *bob = userById(*manager, 11);
        // The login is created while CreateLogin still succeeds, because UpdateLogin and
        // DeleteLogin need one. The fault is scripted after it, and in the CreateLogin row it
        // takes the place of this answer.
        m_server->on(QStringLiteral("CreateLogin")).respond("<CreateLoginResult>6</CreateLoginResult>");
        TLogin *login =
            manager->CreateLogin(bob, QStringLiteral("bob"), QStringLiteral("x"), false, {}, false);
        m_server->on(operation).fault(QStringLiteral("Access denied"), 1);
        // Drops the request that made the login; otherwise the CreateLogin row would count 2 at
        // the end.
        m_server->clearRequests();
        // One text holds all that the calls could change: tree, memberships, names and the number
        // of logins. A difference therefore shows up in a single comparison.
        const QString before = treeText(*manager) + memberOfText(bob) + bob->FirstName + login->Name +
                               manager->groupById(2)->Name + QString::number(bob->Logins.size());
        // The owned objects are counted apart from the tree, since a group or user added to the
        // owner but to no parent would not appear in the text.
        const qsizetype groups = qsizetype(manager->Groups().size());
        const qsizetype users = qsizetype(manager->Users().size());
        TGroup *east = manager->groupById(4);
        TUserDetails details;
        details.FirstName = QStringLiteral("Changed");
        // The lambdas are only stored here, and the one for the row is run below. They capture
        // locals by reference, so the table must not outlive this test. A name without an entry
        // gives an empty function, which throws a different exception and fails the row.
        const QHash<QString, std::function<void()>> calls{
            {"CreateGroup", [&] { manager->CreateGroup("n", "d", true, east); }},
            {"UpdateGroup", [&] { manager->UpdateGroup(manager->groupById(2), "n", "d", true); }},
            {"DeleteGroup", [&] { manager->DeleteGroup(east, manager->groupById(2)); }},
            {"CreateUser", [&] { manager->CreateUser(details, east); }},
            {"UpdateUser", [&] { manager->UpdateUser(bob, details); }},
            {"DeleteUser", [&] { manager->DeleteUser(bob); }},
            {"AddUsersToGroup", [&] { manager->AddUsersToGroup(east, {bob}); }},
            {"RemoveUsersFromGroup", [&] { manager->RemoveUsersFromGroup(manager->groupById(2), {bob}); }},
            {"MoveUsers", [&] { manager->MoveUsers(manager->groupById(2), east, {bob}); }},
            {"CreateLogin", [&] { manager->CreateLogin(bob, "n", "p", false, {}, false); }},
            {"UpdateLogin", [&] { manager->UpdateLogin(bob, login, "n", true, "p", false, {}, false); }},
            {"DeleteLogin", [&] { manager->DeleteLogin(bob, login); }},
        };
        QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, calls.value(operation)());
        const QString after = treeText(*manager) + memberOfText(bob) + bob->FirstName + login->Name +
                              manager->groupById(2)->Name + QString::number(bob->Logins.size());
        QCOMPARE(after, before);
        QCOMPARE(qsizetype(manager->Groups().size()), groups);
        QCOMPARE(qsizetype(manager->Users().size()), users);
        QCOMPARE(m_server->requestCount(operation), 1); // no retry
    }

    // Group 1 is the root and user 10 its direct member. Group 2 has a parent, and user 11 belongs
    // to groups 2 and 3 only, so neither counts as top level.
    void topLevelMeansARootGroupOrADirectMemberOfOne()
    {
        auto manager = loadedManager(*m_server);
        QVERIFY(manager->IsTopLevel(manager->groupById(1)));
        QVERIFY(!manager->IsTopLevel(manager->groupById(2)));
        QVERIFY(manager->IsTopLevel(userById(*manager, 10)));
        QVERIFY(!manager->IsTopLevel(userById(*manager, 11)));
    }

private:
    std::unique_ptr<TestSoapServer> m_server;
};

QTEST_MAIN(TestUserManager)
#include "tst_usermanager.moc"
