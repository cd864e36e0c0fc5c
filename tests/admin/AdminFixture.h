/*
 * Builds a small fixed hierarchy of groups and users as the web service's own records, has a
 * scripted test server answer with it, and loads a TUserManager from those answers. Tree holds the
 * records, and its script() registers the three answers; loadedManager() points the session at the
 * server, scripts it, then loads the groups and after them the users. The text helpers turn the
 * loaded objects into short strings, so a test can compare a hierarchy or a membership list in one
 * check. The session is shared by the whole process, so its base path stays on the last server
 * given.
 */
#pragma once

#include "admin/model/ModelChecks.h"
#include "admin/model/UserManager.h"
#include "server/QVUtils.h"
#include "server/QVWebServicesMessages.h"
#include "server/soap/SoapErrors.h"
#include "support/TestSoapServer.h"

#include <QStringList>
#include <QTest>

#include <memory>

namespace adminfixture {

namespace ws = QVWebServices;
using UM = ws::QVUserManagerSoap;

// The description is derived from the name, so "Sales" gets "Sales description" and a mix-up of
// the two fields shows in a comparison.
inline std::shared_ptr<ws::QVGroup> groupRecord(qint32 id, qint32 parent, const QString &name,
                                                bool isolate = false, bool forced = false)
{
    auto group = std::make_shared<ws::QVGroup>();
    group->ID = id;
    group->ParentID = parent;
    group->Name = name;
    group->Description = name + QStringLiteral(" description");
    group->IsolateRecipients = isolate;
    group->ForceIsolateRecipients = forced;
    return group;
}

// The children come by value and are moved in, so a whole hierarchy can be written as one nested
// expression; a leaf leaves them out.
inline std::shared_ptr<ws::QVNestedGroup> node(qint32 id, ws::ArrayOfQVNestedGroup children = {})
{
    auto nested = std::make_shared<ws::QVNestedGroup>();
    nested->ID = id;
    nested->Children = std::move(children);
    return nested;
}

// The membership list is stored as given, with repeats and unknown group IDs kept.
inline std::shared_ptr<ws::QVUser> userRecord(qint32 id, const QString &first, const QString &last,
                                              const QList<qint32> &memberOf, bool admin = false)
{
    auto user = std::make_shared<ws::QVUser>();
    user->ID = id;
    user->FirstName = first;
    user->LastName = last;
    user->MemberOf = memberOf;
    user->Admin = admin;
    // Each record gets its own zone object, so changing one user's zone leaves the others alone.
    user->TimeZoneInfo = std::make_shared<ws::QVTimeZoneInfo>();
    user->TimeZoneInfo->TimeZoneID = 7;
    return user;
}

// The tree most tests use:
//   1 Head office
//     2 Sales          users 11 (also in 3), 12 (MemberOf lists 2 twice)
//       4 East
//     3 Support        user 11
//   users: 10 in 1 (the logged-in user), 13 in an unknown group 99
struct Tree
{
    ws::ArrayOfQVGroup groups{
        groupRecord(1, 0, QStringLiteral("Head office")), groupRecord(2, 1, QStringLiteral("Sales")),
        groupRecord(3, 1, QStringLiteral("Support")), groupRecord(4, 2, QStringLiteral("East"))};
    // Tells the hierarchy of the ParentID values in groups a second time, as nested nodes; a
    // change to one must be made in the other.
    ws::ArrayOfQVNestedGroup nested{node(1, {node(2, {node(4)}), node(3)})};
    ws::ArrayOfQVUser users{userRecord(10, QStringLiteral("Ann"), QStringLiteral("Ames"), {1}, true),
                            userRecord(11, QStringLiteral("Bob"), QStringLiteral("Bell"), {2, 3}),
                            userRecord(12, QStringLiteral("Cy"), QStringLiteral("Cole"), {2, 2}),
                            userRecord(13, QStringLiteral("Dee"), QStringLiteral("Dunn"), {99})};
    // Read by script(), so a test that wants another logged-in user sets it before that call.
    qint32 currentUserId = 10;

    void script(qv::test::TestSoapServer &server) const
    {
        UM::GetGroupsResponse groupsAnswer;
        groupsAnswer.result = groups;
        groupsAnswer.Nested = nested;
        server.on(QStringLiteral("GetGroups")).respondWith(groupsAnswer);
        UM::GetUsersResponse usersAnswer;
        usersAnswer.result = users;
        server.on(QStringLiteral("GetUsers")).respondWith(usersAnswer);
        UM::GetCurrentUserInfoResponse current;
        for (const auto &user : users) {
            if (user->ID == currentUserId)
                current.result = user;
        }
        // An ID that no user of the tree has still gets an answer: a user with that ID, in no
        // group and not an admin.
        if (!current.result)
            current.result = userRecord(currentUserId, QStringLiteral("Some"), QStringLiteral("One"), {});
        server.on(QStringLiteral("GetCurrentUserInfo")).respondWith(current);
    }
};

// A manager loaded from the tree through the server.
inline std::unique_ptr<TUserManager> loadedManager(qv::test::TestSoapServer &server, const Tree &tree = {})
{
    Session().WebServiceBasePath = server.url();
    tree.script(server);
    auto manager = std::make_unique<TUserManager>(QStringLiteral("TOKEN"));
    manager->LoadGroups();
    manager->LoadUsers();
    // Forgets the requests of the two loads, so a test that counts requests sees just those it
    // causes itself.
    server.clearRequests();
    return manager;
}

// The tree as text, parent first: "1[10 2[11 12 12 4[] ] 3[11 ] ]".
inline QString treeText(const TUserManager &manager)
{
    QString text;
    // Held as a std::function and captured by reference so that it can call itself for the
    // sub-groups; group 3 with user 11 adds "3[11 ] ".
    const std::function<void(const TGroup *)> walk = [&](const TGroup *group) {
        text += QString::number(group->ID) + QLatin1Char('[');
        for (const TUser *user : group->Users)
            text += QString::number(user->ID) + QLatin1Char(' ');
        for (const TGroup *sub : group->SubGroups)
            walk(sub);
        text += QStringLiteral("] ");
    };
    for (const TGroup *root : manager.RootGroups)
        walk(root);
    return text.trimmed();
}

// Keeps the held order and any repeats: a list of 2 and 3 gives "2,3", an empty one an empty
// string.
inline QString memberOfText(const TUser *user)
{
    QStringList ids;
    for (qint32 id : user->MemberOf)
        ids << QString::number(id);
    return ids.join(QLatin1Char(','));
}

// The pointer is borrowed from the manager's list and must not be deleted or outlive it; an
// unknown ID gives null.
inline TUser *userById(const TUserManager &manager, qint32 id)
{
    for (const auto &user : manager.Users()) {
        if (user->ID == id)
            return user.get();
    }
    return nullptr;
}

} // namespace adminfixture
