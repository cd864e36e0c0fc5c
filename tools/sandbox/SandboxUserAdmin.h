#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace qv::sandbox {

class SandboxState;
struct SandboxCall;

// One login of a user. The credentials themselves live in SandboxState::users (one entry per login,
// sharing the user's record), where the login service finds them.
struct SandboxLoginRecord
{
    qint32 id = 0;
    qint32 userId = 0;
    QString name;
    bool expires = false;
    QDateTime expiration;
    bool changePassword = false;
    bool ftpUser = false;
    QDateTime created;
    QDateTime modified;
};

// Flags that groups or users hold themselves: by entity ID, resource ID, permission type ID.
using SandboxFlagTable = QHash<qint32, QHash<qint32, QMap<qint32, quint8>>>;

// User administration: the group tree, every user (with or without a login), their logins, and the
// permissions of groups and users by kind of resource.
struct SandboxUserAdminData
{
    QMap<qint32, std::shared_ptr<QVWebServices::QVGroup>> groups; // Users of a record is not kept
    QList<qint32> groupOrder;                                     // the order groups were made
    QMap<qint32, std::shared_ptr<QVWebServices::QVUser>> users;
    QMap<qint32, SandboxLoginRecord> logins;
    // Users whose module grants follow their permissions (not those the demo data grants by hand).
    QSet<qint32> managedUsers;
    QHash<int, SandboxFlagTable> groupFlags; // by QVResourceType
    QHash<int, SandboxFlagTable> userFlags;
    QVWebServices::ArrayOfQVPermissionType permissionTypes; // every kind
    qint32 nextGroupId = 1;
    qint32 nextUserId = 1;
    qint32 nextLoginId = 1;
};

// The demo data's member "userAdmin": its groups, and what is generated from a fixed seed. Called after
// the users, modules, lists, creatives and mailboxes are loaded.
void loadUserAdminData(SandboxState &state, const QJsonValue &userAdmin);

// The resource IDs of the kind on which the user's effective flag of some permission type is Allow or
// Allow all; an administrator's grants are not widened.
QSet<qint32> sandboxAllowedResources(SandboxState &state, qint32 userId, QVWebServices::QVResourceType kind);
// Who sees what: an administrator sees the whole tree with its real roots; any other user sees the
// groups it belongs to as roots, with everything below them.
bool sandboxIsAdmin(const SandboxState &state, qint32 userId);
QList<qint32> sandboxRootGroups(const SandboxState &state, qint32 userId);
QSet<qint32> sandboxVisibleGroups(const SandboxState &state, qint32 userId);
// The group as the server sends it, with its members' IDs; and its nesting down from it, children in the
// order they were made.
std::shared_ptr<QVWebServices::QVGroup> sandboxGroupWithMembers(const SandboxState &state, qint32 groupId);
std::shared_ptr<QVWebServices::QVNestedGroup> sandboxNestedGroup(const SandboxState &state, qint32 groupId);
// The groups below the group (all depths), in the order they were made.
QList<qint32> sandboxGroupsBelow(const SandboxState &state, qint32 groupId);
// A root group of the user's view, or a user directly in one: what a user who is not an administrator
// may not change.
bool sandboxIsTopLevelGroup(const SandboxState &state, qint32 callerId, qint32 groupId);
bool sandboxIsTopLevelUser(const SandboxState &state, qint32 callerId, qint32 userId);
// The permission types of the kind, in the server's order.
QVWebServices::ArrayOfQVPermissionType sandboxPermissionTypes(const SandboxState &state,
                                                              QVWebServices::QVResourceType kind);
// The user's effective flag on every (resource, type) of the kind that is not none.
QHash<qint32, QMap<qint32, quint8>> sandboxEffectiveFlags(const SandboxState &state, qint32 userId,
                                                          QVWebServices::QVResourceType kind);
// The same for a member of the groups who holds the flags of userId itself (0: none of its own).
QHash<qint32, QMap<qint32, quint8>> sandboxMemberFlags(const SandboxState &state,
                                                       const QList<qint32> &memberOf, qint32 userId,
                                                       QVWebServices::QVResourceType kind);
// The lists the user may see: nullopt for every list (the demo data's own users); a user whose grants
// follow its permissions sees the lists it is allowed.
std::optional<QSet<qint32>> sandboxVisibleLists(SandboxState &state, qint32 userId);
// Brings the module grants of every managed user's logins up to their module permissions.
void refreshModuleGrants(SandboxState &state);

} // namespace qv::sandbox
