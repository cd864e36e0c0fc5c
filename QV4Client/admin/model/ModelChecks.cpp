#include "admin/model/ModelChecks.h"

#include <QHash>
#include <QSet>

#include <algorithm>

QStringList treeInvariantFaults(const TUserManager &manager)
{
    QStringList faults;
    QHash<const TGroup *, int> seen;
    QList<TGroup *> inTree;
    QSet<TUser *> users;
    manager.ForEachEntity([&](TEntity *entity, TGroup *parent) {
        if (entity->isGroup()) {
            auto *group = static_cast<TGroup *>(entity);
            if (seen[group]++ == 0)
                inTree.append(group);
            if (parent && group->ParentID != parent->ID)
                faults << QStringLiteral("group %1 sits under %2 but names %3 as parent")
                              .arg(group->ID)
                              .arg(parent->ID)
                              .arg(group->ParentID);
        } else {
            users.insert(static_cast<TUser *>(entity));
        }
    });
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        if (it.value() > 1)
            faults
                << QStringLiteral("group %1 stands in the tree %2 times").arg(it.key()->ID).arg(it.value());
    }
    for (const TGroup *group : std::as_const(inTree)) {
        for (TUser *user : users) {
            const qsizetype listed = group->Users.count(user);
            const qsizetype member = user->MemberOf.count(group->ID);
            if ((listed > 0) != (member > 0))
                faults << QStringLiteral(
                              "user %1 listed %2 times in group %3, which its MemberOf names %4 times")
                              .arg(user->ID)
                              .arg(listed)
                              .arg(group->ID)
                              .arg(member);
        }
    }
    return faults;
}

QStringList inheritedFlagFaults(TUserManager &manager, qsizetype r, qsizetype p)
{
    // Each entity's inherited flag is the largest of what its neighbours pass it: a group's parent passes
    // ToSubGroups, its sub-groups ToParent, its groups pass a user ToUsers. The walk order of the model
    // fixes which value a group reads of itself when it passes it on, so the fixed point follows the same
    // order: parents before children for the downward pass, children report after their own subtree.
    QHash<TEntity *, quint8> expected;
    const std::function<quint8(TGroup *, quint8)> walk = [&](TGroup *group, quint8 incoming) -> quint8 {
        quint8 &mine = expected[group];
        mine = std::max(mine, incoming);
        const quint8 own = group->GetPermission(r, p).Flag();
        const quint8 down = permissionToSubGroups(own, mine);
        for (TGroup *sub : std::as_const(group->SubGroups)) {
            const quint8 up = walk(sub, down);
            quint8 &again = expected[group];
            again = std::max(again, up);
        }
        const quint8 toUsers = permissionToUsers(own, expected[group]);
        for (TUser *user : std::as_const(group->Users)) {
            quint8 &theirs = expected[user];
            theirs = std::max(theirs, toUsers);
        }
        return permissionToParent(own, expected[group]);
    };
    for (TGroup *root : std::as_const(manager.RootGroups))
        walk(root, PfNoAccess);
    QStringList faults;
    manager.ForEachEntity([&](TEntity *entity, TGroup *) {
        const quint8 held = entity->GetPermission(r, p).InheritedFlag();
        const quint8 want = expected.value(entity, PfNoAccess);
        if (held != want)
            faults << QStringLiteral("%1 %2 inherits %3, expected %4")
                          .arg(entity->isGroup() ? QStringLiteral("group") : QStringLiteral("user"))
                          .arg(entity->ID)
                          .arg(held)
                          .arg(want);
    });
    return faults;
}
