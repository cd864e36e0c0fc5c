// User administration's data and the permission operations: resources of every kind, the flags of
// groups and users, what the logged-in user holds, and saving the changes with the server's rules.

#include "SandboxDispatch.h"
#include "SandboxFault.h"
#include "SandboxJson.h"

#include "server/QVWebServicesMessages.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <functional>

namespace qv::sandbox {

using namespace QVWebServices;
using Users = QVUserManagerSoap;
using Send = QVSendMessageSoap;

namespace {

// The numbers matter: they index the four-by-four tables below, and std::max picks the stronger of
// two flags by them, so Allow beats Deny. A flag stored anywhere has to stay within 0 to 3.
constexpr quint8 NoAccess = 0, Deny = 1, Allow = 2, AllowAll = 3;

// The same transfer rules the console shows: own flag (rows) by inherited flag (columns).
constexpr quint8 ToSubGroups[4][4] = {{NoAccess, Deny, NoAccess, AllowAll},
                                      {Deny, Deny, Deny, Deny},
                                      {NoAccess, NoAccess, NoAccess, AllowAll},
                                      {AllowAll, AllowAll, AllowAll, AllowAll}};
// What a group hands to its own members. A Deny on the group gives way only to an inherited Allow,
// the value a subgroup sends up: ToUsers[Deny][Allow] is Allow, while ToUsers[Deny][AllowAll] is
// Deny.
constexpr quint8 ToUsers[4][4] = {{NoAccess, Deny, Allow, Allow},
                                  {Deny, Deny, Allow, Deny},
                                  {Allow, Allow, Allow, Allow},
                                  {Allow, Allow, Allow, Allow}};
// What a group hands up to its parent. No cell holds Deny, so a denial in a subgroup never reaches
// the groups above it. A group without a flag passes on an inherited Allow but not an AllowAll.
constexpr quint8 ToParent[4][4] = {{NoAccess, NoAccess, Allow, NoAccess},
                                   {NoAccess, NoAccess, Allow, AllowAll},
                                   {Allow, Allow, Allow, Allow},
                                   {Allow, Allow, Allow, Allow}};

// Settles the user's own flag against what the groups give. An own Deny wins over everything
// inherited, and an own Allow is only raised: Allow with an inherited AllowAll shows AllowAll,
// Allow with an inherited Deny stays Allow.
quint8 userShows(quint8 own, quint8 inherited)
{
    switch (own) {
    case NoAccess:
        return inherited;
    case Deny:
        return Deny;
    case Allow:
        return inherited == AllowAll ? AllowAll : Allow;
    default:
        return AllowAll;
    }
}

// A row of the fixed table in makePermissionTypes; the name points at a string literal, so nothing
// has to own it.
struct NamedType
{
    qint32 id;
    const char *name;
};

// The permission types the platform knows, per kind; module types follow the modules.
void makePermissionTypes(SandboxState &state)
{
    // Reads state.modules, so the modules have to be in place before this runs. The list is
    // cleared first, so a second call rebuilds it instead of doubling it.
    auto &types = state.userAdmin.permissionTypes;
    types.clear();
    const auto add = [&](qint32 id, const QString &name, QVResourceType kind, qint32 parameter) {
        auto type = std::make_shared<QVPermissionType>();
        type->ID = id;
        type->Name = name;
        type->ResourceType = kind;
        type->Parameter = parameter;
        types.append(type);
    };
    // The IDs must not repeat between kinds: SetResourcePermissions finds the kind of a change
    // from the permission type ID alone.
    const std::pair<QVResourceType, std::vector<NamedType>> fixed[] = {
        {QVResourceType::QVRT_LIST, {{1, "View"}, {2, "Modify"}, {3, "Delete"}, {4, "Send To"}}},
        {QVResourceType::QVRT_CREATIVE, {{11, "View"}, {12, "Modify"}, {13, "Deploy"}}},
        {QVResourceType::QVRT_LISTCAT, {{21, "View"}, {22, "Create Lists"}}},
        {QVResourceType::QVRT_CREATIVECAT, {{31, "View"}, {32, "Create Creatives"}}},
        {QVResourceType::QVRT_MAILBOX, {{41, "Modify"}, {42, "Deploy"}}},
    };
    for (const auto &[kind, named] : fixed) {
        for (const NamedType &type : named)
            add(type.id, QString::fromLatin1(type.name), kind, 0);
    }
    // Module types get their ID from the module: module 2 yields 1002 for Use and 2002 for Export,
    // while module 5 yields only 1005. Parameter keeps the module ID, which is how a type is
    // matched to its module later.
    for (const auto &module : std::as_const(state.modules)) {
        add(1000 + module->ID, QStringLiteral("Use"), QVResourceType::QVRT_MODULE, module->ID);
        if (module->ID == 2)
            add(2000 + module->ID, QStringLiteral("Export"), QVResourceType::QVRT_MODULE, module->ID);
    }
}

// Every resource of the kind by ID, in the order the server lists them.
QList<qint32> resourcesOf(const SandboxState &state, QVResourceType kind)
{
    // The order of the result counts, because the generator in loadUserAdminData draws its random
    // flags resource by resource in this order. A kind without a case gives an empty list.
    QList<qint32> ids;
    switch (kind) {
    case QVResourceType::QVRT_LIST:
        for (auto it = state.lists.cbegin(); it != state.lists.cend(); ++it)
            ids.append(it.key());
        break;
    case QVResourceType::QVRT_CREATIVE:
        for (auto it = state.sending.creatives.cbegin(); it != state.sending.creatives.cend(); ++it)
            ids.append(it.key());
        break;
    case QVResourceType::QVRT_MODULE:
        for (const auto &module : state.modules)
            ids.append(module->ID);
        break;
    case QVResourceType::QVRT_LISTCAT:
        for (const auto &category : state.listCategories)
            ids.append(category->ID);
        break;
    case QVResourceType::QVRT_CREATIVECAT:
        for (const auto &category : state.sending.categories)
            ids.append(category->ID);
        break;
    case QVResourceType::QVRT_MAILBOX:
        // Mailboxes have no list of their own; they are the reply-to addresses of all clients, put
        // one after another.
        for (const auto &client : state.replyTo.clients) {
            for (const auto &address : client.addresses)
                ids.append(address->ID);
        }
        break;
    default:
        break;
    }
    return ids;
}

// Has to name the same kinds as the cases in resourcesOf. The loader uses it to refuse grants, and
// checkedKind uses it to refuse requests.
bool isListedKind(QVResourceType kind)
{
    switch (kind) {
    case QVResourceType::QVRT_LIST:
    case QVResourceType::QVRT_CREATIVE:
    case QVResourceType::QVRT_MODULE:
    case QVResourceType::QVRT_LISTCAT:
    case QVResourceType::QVRT_CREATIVECAT:
    case QVResourceType::QVRT_MAILBOX:
        return true;
    default:
        return false;
    }
}

// Hands the kind back unchanged so that a handler can check and store it in one expression, before
// it reads any flag table.
QVResourceType checkedKind(QVResourceType kind)
{
    if (!isListedKind(kind))
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                   QStringLiteral("No permissions are kept for that kind of resource."));
    return kind;
}

// Scans all groups on each call and keeps the order of groupOrder. Each ID in groupOrder must also
// be in groups, since the looked-up record is dereferenced without a test.
QList<qint32> childrenOf(const SandboxState &state, qint32 groupId)
{
    QList<qint32> children;
    for (qint32 id : state.userAdmin.groupOrder) {
        if (state.userAdmin.groups.value(id)->ParentID == groupId)
            children.append(id);
    }
    return children;
}

// Turns the flags of the given entities into reply records. One template serves groups and users;
// idMember says which field of the record takes the entity's ID. The records come out in the order
// of the entities passed in.
template <class Record>
QList<std::shared_ptr<Record>> recordsOf(const SandboxFlagTable &table, const QList<qint32> &entities,
                                         qint32 Record::*idMember)
{
    QList<std::shared_ptr<Record>> out;
    for (qint32 id : entities) {
        // An entity may be absent, or present with no resources left after setFlag has removed its
        // last flag. Both cases mean no flags, and neither produces a record.
        const auto entity = table.constFind(id);
        if (entity == table.cend() || entity->isEmpty())
            continue;
        auto record = std::make_shared<Record>();
        (*record).*idMember = id;
        // Sorted so that the same flags give the same reply each time, whatever order the table
        // keeps its keys in.
        QList<qint32> resources = entity->keys();
        std::sort(resources.begin(), resources.end());
        for (qint32 resource : resources) {
            auto entry = std::make_shared<QVResourcePermission>();
            entry->ResourceID = resource;
            // value() returns a copy, and binding it to a const reference keeps that copy alive
            // for the loop below.
            const QMap<qint32, quint8> &flags = entity->value(resource);
            for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
                auto permission = std::make_shared<QVPermission>();
                permission->PermissionTypeID = it.key();
                permission->Flag = QVPermissionFlag(it.value());
                entry->Permissions.append(permission);
            }
            record->ResourcePermissions.append(entry);
        }
        out.append(record);
    }
    return out;
}

// NoAccess is never stored; a missing entry stands for it. Setting it therefore removes the entry,
// and a resource left without types is dropped as well, so that it does not turn up as an empty
// entry in recordsOf.
void setFlag(SandboxFlagTable &table, qint32 entity, qint32 resource, qint32 type, quint8 flag)
{
    if (flag == NoAccess) {
        // The lookups use find and not operator[], which would insert empty entries for an entity
        // or resource that had no flags.
        auto e = table.find(entity);
        if (e == table.end())
            return;
        auto r = e->find(resource);
        if (r == e->end())
            return;
        r->remove(type);
        if (r->isEmpty())
            e->erase(r);
        return;
    }
    table[entity][resource][type] = flag;
}

} // namespace

// ---- Who sees what ----

bool sandboxIsAdmin(const SandboxState &state, qint32 userId)
{
    // An ID that is not in the user table counts as no administrator.
    const auto user = state.userAdmin.users.value(userId);
    return user && user->Admin;
}

// Where the user's view of the group tree starts. An administrator starts at the groups without a
// parent, others at the groups they belong to. One root can lie below another when a user belongs
// to both a group and its subgroup.
QList<qint32> sandboxRootGroups(const SandboxState &state, qint32 userId)
{
    QList<qint32> roots;
    if (sandboxIsAdmin(state, userId)) {
        for (qint32 id : state.userAdmin.groupOrder) {
            if (state.userAdmin.groups.value(id)->ParentID == 0)
                roots.append(id);
        }
        return roots;
    }
    const auto user = state.userAdmin.users.value(userId);
    if (!user)
        return roots;
    // IDs of groups that no longer exist and repeated IDs are left out, so callers may look up
    // each root without a test.
    for (qint32 id : std::as_const(user->MemberOf)) {
        if (state.userAdmin.groups.contains(id) && !roots.contains(id))
            roots.append(id);
    }
    return roots;
}

// Lists the subgroups depth first, each before its own children, and leaves out the group itself.
// With 2 and 4 under 1 and 3 under 2, group 1 gives 2, 3, 4. The recursion ends only because the
// parent links form no cycle.
QList<qint32> sandboxGroupsBelow(const SandboxState &state, qint32 groupId)
{
    QList<qint32> below;
    for (qint32 child : childrenOf(state, groupId)) {
        below.append(child);
        below.append(sandboxGroupsBelow(state, child));
    }
    return below;
}

// Membership is kept on the users, in MemberOf, so the member list is gathered here on each call.
// It goes into a copy, because appending to the stored group would add the members again each
// time. The group has to exist.
std::shared_ptr<QVGroup> sandboxGroupWithMembers(const SandboxState &state, qint32 groupId)
{
    auto group = std::make_shared<QVGroup>(*state.userAdmin.groups.value(groupId));
    for (const auto &user : std::as_const(state.userAdmin.users)) {
        if (user->MemberOf.contains(groupId))
            group->Users.append(user->ID);
    }
    return group;
}

// Builds the subtree by recursion, with IDs only; names and other details have to come from the
// group records. Children follow groupOrder. Like sandboxGroupsBelow, it relies on a tree without
// cycles.
std::shared_ptr<QVNestedGroup> sandboxNestedGroup(const SandboxState &state, qint32 groupId)
{
    auto node = std::make_shared<QVNestedGroup>();
    node->ID = groupId;
    for (qint32 child : std::as_const(state.userAdmin.groupOrder)) {
        if (state.userAdmin.groups.value(child)->ParentID == groupId)
            node->Children.append(sandboxNestedGroup(state, child));
    }
    return node;
}

// The roots together with everything below them. As a set it takes overlapping roots without
// repeats, and it is empty for an unknown user.
QSet<qint32> sandboxVisibleGroups(const SandboxState &state, qint32 userId)
{
    QSet<qint32> visible;
    for (qint32 root : sandboxRootGroups(state, userId)) {
        visible.insert(root);
        for (qint32 id : sandboxGroupsBelow(state, root))
            visible.insert(id);
    }
    return visible;
}

// True for a group the caller belongs to directly. Such a group is visible to the caller, but
// SetResourcePermissions does not let the caller change it. For an administrator it is always
// false.
bool sandboxIsTopLevelGroup(const SandboxState &state, qint32 callerId, qint32 groupId)
{
    return !sandboxIsAdmin(state, callerId) && sandboxRootGroups(state, callerId).contains(groupId);
}

// True when the user shares at least one of the caller's own groups, which includes the caller
// itself if it belongs to a group. One shared group is enough, even if the user also belongs to
// groups further down.
bool sandboxIsTopLevelUser(const SandboxState &state, qint32 callerId, qint32 userId)
{
    if (sandboxIsAdmin(state, callerId))
        return false;
    const auto user = state.userAdmin.users.value(userId);
    if (!user)
        return false;
    const QList<qint32> roots = sandboxRootGroups(state, callerId);
    return std::any_of(user->MemberOf.cbegin(), user->MemberOf.cend(),
                       [&](qint32 id) { return roots.contains(id); });
}

// Returns copies, so that a change to a reply does not reach the permission types kept in the
// state.
ArrayOfQVPermissionType sandboxPermissionTypes(const SandboxState &state, QVResourceType kind)
{
    ArrayOfQVPermissionType types;
    for (const auto &type : state.userAdmin.permissionTypes) {
        if (type->ResourceType == kind)
            types.append(std::make_shared<QVPermissionType>(*type));
    }
    return types;
}

// Uses the groups stored for the user. sandboxMemberFlags takes the membership as an argument, so
// the same calculation also works for a membership that is not the stored one.
QHash<qint32, QMap<qint32, quint8>> sandboxEffectiveFlags(const SandboxState &state, qint32 userId,
                                                          QVResourceType kind)
{
    const auto user = state.userAdmin.users.value(userId);
    if (!user)
        return {};
    return sandboxMemberFlags(state, user->MemberOf, userId, kind);
}

// Works out what a user ends up with, by resource and permission type. Each pair of resource and
// type is settled on its own: flags move down and up the whole group tree, the user's groups hand
// over their share, and the user's own flag is applied last.
QHash<qint32, QMap<qint32, quint8>> sandboxMemberFlags(const SandboxState &state,
                                                       const QList<qint32> &memberOf, qint32 userId,
                                                       QVResourceType kind)
{
    QHash<qint32, QMap<qint32, quint8>> result;
    const SandboxUserAdminData &data = state.userAdmin;
    const SandboxFlagTable groupFlags = data.groupFlags.value(int(kind));
    const SandboxFlagTable userFlags = data.userFlags.value(int(kind));
    // Only cells that somebody holds a flag on can give the user anything.
    QSet<QPair<qint32, qint32>> cells;
    for (const SandboxFlagTable *table : {&groupFlags, &userFlags}) {
        for (const auto &entity : *table) {
            for (auto r = entity.cbegin(); r != entity.cend(); ++r) {
                for (auto t = r->cbegin(); t != r->cend(); ++t)
                    cells.insert({r.key(), t.key()});
            }
        }
    }
    // The walk covers the whole tree and not just the user's groups, because a group can receive
    // flags both from above and from its subgroups.
    QList<qint32> roots;
    for (qint32 id : data.groupOrder) {
        if (data.groups.value(id)->ParentID == 0)
            roots.append(id);
    }
    for (const auto &[resource, type] : cells) {
        const auto own = [&](const SandboxFlagTable &table, qint32 id) -> quint8 {
            return table.value(id).value(resource).value(type, NoAccess);
        };
        // Starts afresh for each cell, since what a group inherits for one permission says nothing
        // about another.
        QHash<qint32, quint8> groupInherited;
        quint8 userInherited = NoAccess;
        const std::function<quint8(qint32, quint8)> walk = [&](qint32 groupId, quint8 incoming) -> quint8 {
            // This reference is not used once the children are walked: their inserts can make the
            // hash grow and move its entries. The later lines look the group up by its ID again
            // for that reason.
            quint8 &mine = groupInherited[groupId];
            mine = std::max(mine, incoming);
            const quint8 flag = own(groupFlags, groupId);
            // Fixed before the children are visited, so what one child sends up does not reach its
            // siblings. The table never gives Allow: an own Allow stays with the group, and only
            // AllowAll is passed down as access. An AllowAll above a Deny group arrives there, but
            // that group passes Deny further down.
            const quint8 down = ToSubGroups[flag][groupInherited[groupId]];
            for (qint32 child : childrenOf(state, groupId)) {
                const quint8 up = walk(child, down);
                // With no flag on group 1 and Allow on its subgroup 2, the walk of 2 returns
                // ToParent[Allow][NoAccess], which is Allow. Group 1 then inherits Allow, and its
                // members get ToUsers[NoAccess][Allow], again Allow.
                groupInherited[groupId] = std::max(groupInherited[groupId], up);
            }
            // Has to come after the children, so that what they sent up is counted. Across several
            // groups the higher number wins: a user in one group that gives Deny and another that
            // gives Allow inherits Allow.
            if (memberOf.contains(groupId))
                userInherited = std::max(userInherited, ToUsers[flag][groupInherited[groupId]]);
            return ToParent[flag][groupInherited[groupId]];
        };
        for (qint32 root : std::as_const(roots))
            walk(root, NoAccess);
        // With AllowAll on a parent and Deny on its subgroup, a member of only the subgroup
        // inherits ToUsers[Deny][AllowAll], which is Deny. Without an own flag the user shows
        // Deny; an own Allow makes it Allow.
        const quint8 shown = userShows(own(userFlags, userId), userInherited);
        if (shown != NoAccess)
            result[resource][type] = shown;
    }
    return result;
}

QSet<qint32> sandboxAllowedResources(SandboxState &state, qint32 userId, QVResourceType kind)
{
    QSet<qint32> allowed;
    const auto flags = sandboxEffectiveFlags(state, userId, kind);
    for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
        // The effective flags also contain Deny, so being in the map does not mean access. One
        // type at Allow or AllowAll is enough for the resource to count.
        if (std::any_of(it->cbegin(), it->cend(), [](quint8 flag) { return flag >= Allow; }))
            allowed.insert(it.key());
    }
    return allowed;
}

// No value and an empty set are different answers. Administrators and users outside managedUsers
// get no value, as no flags are worked out for them; a managed user without any list permission
// gets an empty set.
std::optional<QSet<qint32>> sandboxVisibleLists(SandboxState &state, qint32 userId)
{
    if (!state.userAdmin.managedUsers.contains(userId) || sandboxIsAdmin(state, userId))
        return std::nullopt;
    return sandboxAllowedResources(state, userId, QVResourceType::QVRT_LIST);
}

// The moduleIds of a login are a stored result of the flags, so this has to run again after flags
// or memberships change. Logins of users outside managedUsers keep the modules they have.
void refreshModuleGrants(SandboxState &state)
{
    QHash<qint32, QList<qint32>> grants;
    for (qint32 userId : std::as_const(state.userAdmin.managedUsers)) {
        QList<qint32> modules;
        const QSet<qint32> allowed = sandboxAllowedResources(state, userId, QVResourceType::QVRT_MODULE);
        for (const auto &module : std::as_const(state.modules)) {
            if (allowed.contains(module->ID))
                modules.append(module->ID);
        }
        grants.insert(userId, modules);
    }
    // Several logins can belong to one user, so the modules are worked out once per user and then
    // given to each of its logins.
    for (SandboxUser &login : state.users) {
        const auto it = grants.constFind(login.id());
        if (it != grants.cend())
            login.moduleIds = *it;
    }
}

// ---- The data ----

void loadUserAdminData(SandboxState &state, const QJsonValue &userAdmin)
{
    SandboxUserAdminData &data = state.userAdmin;
    // Starts from empty data, so a reload keeps nothing of the earlier groups, flags or counters.
    // The logins, modules, lists, creatives and mailboxes are read further down and have to be
    // loaded before this call.
    data = SandboxUserAdminData();
    const QDateTime now = QDateTime::currentDateTime();
    const QJsonObject root = userAdmin.toObject();
    for (const QJsonValue &item : root.value(QLatin1String("groups")).toArray()) {
        auto group = objectFromJson<QVGroup>(item, QStringLiteral("userAdmin.groups"));
        // Because a parent must already be known, the groups cannot form a cycle, which the
        // recursive walks over the tree depend on. Group 1 followed by group 2 with parent 1
        // loads; the reverse order throws.
        if (group->ID <= 0 || data.groups.contains(group->ID) ||
            (group->ParentID != 0 && !data.groups.contains(group->ParentID)))
            throw SandboxDataError(QStringLiteral(
                "userAdmin.groups: every group needs an ID of its own and a parent before it"));
        group->Created = group->Modified = now;
        // Members listed in the data are dropped; sandboxGroupWithMembers fills this field in its
        // copies from the users' MemberOf.
        group->Users.clear();
        data.groups.insert(group->ID, group);
        data.groupOrder.append(group->ID);
    }
    // Every user of the data, each once, with the logins that name it.
    for (SandboxUser &login : state.users) {
        if (!data.users.contains(login.id()))
            data.users.insert(login.id(), login.info);
        else
            login.info = data.users.value(login.id()); // one record, whichever login reads it
        SandboxLoginRecord record;
        record.id = data.nextLoginId++;
        record.userId = login.id();
        record.name = login.login;
        record.changePassword = login.changePassword;
        record.created = record.modified = now;
        data.logins.insert(record.id, record);
    }
    // Has to come before the generated part, which picks its flags from these types.
    makePermissionTypes(state);
    // New IDs start above the highest one in use: with groups 1, 2 and 7 the next is at least 8.
    for (const auto &group : data.groups)
        data.nextGroupId = std::max(data.nextGroupId, group->ID + 1);
    for (const auto &user : data.users)
        data.nextUserId = std::max(data.nextUserId, user->ID + 1);

    // Grants of the data: the group by ID, the kind by name, resource, type and flag.
    for (const QJsonValue &item : root.value(QLatin1String("grants")).toArray()) {
        const QJsonObject grant = item.toObject();
        QVResourceType kind = QVResourceType::QVRT_FTPDROPFOLDER;
        if (!qv::soap::enumFromName(grant.value(QLatin1String("kind")).toString(), kind) ||
            !isListedKind(kind))
            throw SandboxDataError(QStringLiteral("userAdmin.grants: unknown kind"));
        // A missing flag reads as 0 and is raised to 1, so a grant without one becomes a Deny, and
        // NoAccess is never stored. When two grants name the same group, resource and type, the
        // later one stands.
        data.groupFlags[int(kind)][grant.value(QLatin1String("group")).toInt()]
                       [grant.value(QLatin1String("resource")).toInt()]
                       [grant.value(QLatin1String("type")).toInt()] =
            quint8(std::clamp(grant.value(QLatin1String("flag")).toInt(), 1, 3));
    }

    // Generated: groups under the first root, users in one or two of them, flags on resources of
    // every kind, all from one seed so that every run sees the same data.
    const QJsonObject generated = root.value(QLatin1String("generated")).toObject();
    // The first group loaded becomes the parent of the generated ones, so without any group there
    // is nothing to attach them to.
    if (generated.isEmpty() || data.groupOrder.isEmpty())
        return;
    // All random choices below come from this one generator, so adding, removing or moving a draw
    // changes everything generated after it. Without a seed in the data, 1 is used.
    QRandomGenerator random(quint32(generated.value(QLatin1String("seed")).toInt(1)));
    const int groupCount = generated.value(QLatin1String("groups")).toInt();
    const int userCount = generated.value(QLatin1String("users")).toInt();
    const int resourceCount = generated.value(QLatin1String("resources")).toInt();
    static const char *const teams[] = {"Sales",  "Marketing", "Support",   "Finance",
                                        "Design", "Research",  "Operations"};
    static const char *const regions[] = {"North", "South", "East", "West", "Central"};
    const qint32 top = data.groupOrder.first();
    QList<qint32> made;
    for (int i = 0; i < groupCount; ++i) {
        auto group = std::make_shared<QVGroup>();
        group->ID = data.nextGroupId++;
        // The first group goes directly under the top group. After that about one in four does,
        // and the others go under a group made earlier, so parents still come before their
        // children in groupOrder.
        group->ParentID =
            made.isEmpty() || random.bounded(4) == 0 ? top : made.at(random.bounded(int(made.size())));
        group->Name = QStringLiteral("%1 %2 %3")
                          .arg(QString::fromLatin1(teams[random.bounded(7)]),
                               QString::fromLatin1(regions[random.bounded(5)]))
                          .arg(group->ID);
        group->Description = QStringLiteral("Generated group");
        group->Created = group->Modified = now;
        data.groups.insert(group->ID, group);
        data.groupOrder.append(group->ID);
        made.append(group->ID);
    }
    static const char *const firstNames[] = {"Alex",   "Blair", "Casey",  "Drew", "Emery",
                                             "Finley", "Gray",  "Harper", "Indy", "Jordan"};
    static const char *const lastNames[] = {"Adler",   "Brooks", "Chen",   "Diaz", "Evans",
                                            "Fischer", "Garcia", "Hughes", "Ito",  "Jensen"};
    // Generated users are numbered from 1000, or higher if the loaded users reach that far: a next
    // ID of 6 gives 1000, one of 1200 stays 1200.
    const qint32 firstGenerated = std::max(data.nextUserId, 1000);
    for (int i = 0; i < userCount && !made.isEmpty(); ++i) {
        auto user = std::make_shared<QVUser>();
        user->ID = firstGenerated + i;
        user->FirstName = QString::fromLatin1(firstNames[random.bounded(10)]);
        user->LastName =
            QStringLiteral("%1 %2").arg(QString::fromLatin1(lastNames[random.bounded(10)])).arg(user->ID);
        user->Email = QStringLiteral("user%1@demo-company.example").arg(user->ID);
        user->MemberOf.append(made.at(random.bounded(int(made.size()))));
        // About one user in five draws a second group. The draw can hit the first group again, in
        // which case the user stays in just one.
        if (random.bounded(5) == 0) {
            const qint32 second = made.at(random.bounded(int(made.size())));
            if (!user->MemberOf.contains(second))
                user->MemberOf.append(second);
        }
        user->UserCulture = QStringLiteral("en-US");
        user->TranslationID = 1;
        user->ShowPeers = true;
        user->StartupModuleID = 2;
        // Each user gets a copy of its own, so changing the time zone record of one does not
        // change the others.
        if (!state.timeZones.isEmpty())
            user->TimeZoneInfo = std::make_shared<QVTimeZoneInfo>(*state.timeZones.first());
        user->Created = user->Modified = now;
        data.users.insert(user->ID, user);
        // Marks the user as one whose modules and visible lists follow from the flags. Users that
        // come from the logins are not entered here.
        data.managedUsers.insert(user->ID);
    }
    data.nextUserId = firstGenerated + userCount;
    // Resources of the small kinds first, then lists up to the number asked for.
    int budget = resourceCount;
    for (QVResourceType kind :
         {QVResourceType::QVRT_MODULE, QVResourceType::QVRT_LISTCAT, QVResourceType::QVRT_CREATIVECAT,
          QVResourceType::QVRT_MAILBOX, QVResourceType::QVRT_CREATIVE, QVResourceType::QVRT_LIST}) {
        const ArrayOfQVPermissionType types = sandboxPermissionTypes(state, kind);
        const QList<qint32> resources = resourcesOf(state, kind);
        for (qint32 resource : resources) {
            // The budget is shared by all kinds, and each resource visited uses up one, whether or
            // not it ends up with a flag. Once it is spent, the remaining kinds stop at their
            // first resource.
            if (budget <= 0)
                break;
            --budget;
            QList<qint32> typeIds;
            // A module only gets types made for that module, matched through Parameter. For the
            // other kinds, any type of the kind fits any resource.
            for (const auto &type : types) {
                if (kind != QVResourceType::QVRT_MODULE || type->Parameter == resource)
                    typeIds.append(type->ID);
            }
            if (typeIds.isEmpty())
                continue;
            // Up to three group flags per resource. Two draws can meet in the same cell, where the
            // later replaces the earlier, so fewer may remain. The flag is 1 to 3 and never
            // NoAccess, which must not be stored.
            for (int n = random.bounded(4); n > 0; --n)
                data.groupFlags[int(kind)][made.at(random.bounded(int(made.size())))][resource]
                               [typeIds.at(random.bounded(int(typeIds.size())))] =
                    quint8(1 + random.bounded(3));
            for (int n = random.bounded(3); n > 0; --n)
                data.userFlags[int(kind)][firstGenerated + random.bounded(std::max(userCount, 1))][resource]
                              [typeIds.at(random.bounded(int(typeIds.size())))] =
                    quint8(1 + random.bounded(3));
        }
    }
}

void addPermissionHandlers(SandboxDispatcher &d)
{
    // The send-message service's own lists of creatives and their categories.
    d.add<Send::GetCreativeCategoriesRequest, Send::GetCreativeCategoriesResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            // The reply gets new records holding just the ID, name and parent; it does not share
            // the records the state keeps.
            for (const auto &category : std::as_const(call.state.sending.categories)) {
                auto copy = std::make_shared<QVCategory>();
                copy->ID = category->ID;
                copy->Name = category->Name;
                copy->ParentID = category->ParentID;
                out.result.append(copy);
            }
        });
    d.add<Send::GetAllCreativesRequest, Send::GetAllCreativesResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            // Just the ID, name and category are filled in; the other fields of the reply's
            // creatives keep their defaults.
            for (const auto &creative : std::as_const(call.state.sending.creatives)) {
                auto copy = std::make_shared<QVCreative>();
                copy->ID = creative->ID;
                copy->Name = creative->Name;
                copy->CategoryID = creative->CategoryID;
                out.result.append(copy);
            }
        });

    d.add<Users::GetResourcePermissionsRequest, Users::GetResourcePermissionsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const QVResourceType kind = checkedKind(in.ResourceType);
            SandboxState &state = call.state;
            const qint32 caller = call.currentUser().id();
            const QSet<qint32> visible = sandboxVisibleGroups(state, caller);
            QList<qint32> groups, users;
            for (qint32 id : std::as_const(state.userAdmin.groupOrder)) {
                // An empty GroupIDs asks for all visible groups. IDs the caller cannot see are
                // left out without a fault. The filter applies to groups only; the users below are
                // chosen by visibility alone.
                if (visible.contains(id) && (in.GroupIDs.isEmpty() || in.GroupIDs.contains(id)))
                    groups.append(id);
            }
            // One visible group is enough for a user to be included. A user without any group is
            // not included, even for an administrator.
            for (const auto &user : std::as_const(state.userAdmin.users)) {
                if (std::any_of(user->MemberOf.cbegin(), user->MemberOf.cend(),
                                [&](qint32 g) { return visible.contains(g); }))
                    users.append(user->ID);
            }
            out.GroupPermissions = recordsOf(state.userAdmin.groupFlags.value(int(kind)), groups,
                                             &QVGroupResourcePermissions::GroupID);
            out.UserPermissions = recordsOf(state.userAdmin.userFlags.value(int(kind)), users,
                                            &QVUserResourcePermissions::UserID);
            out.PermissionTypes = sandboxPermissionTypes(state, kind);
        });

    d.add<Users::GetEffectiveResourcePermissionsRequest, Users::GetEffectiveResourcePermissionsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const QVResourceType kind = checkedKind(in.ResourceType);
            // Answers for the logged-in user only, with group inheritance already worked in,
            // whereas GetResourcePermissions returns the flags as they are stored.
            const auto flags = sandboxEffectiveFlags(call.state, call.currentUser().id(), kind);
            QList<qint32> resources = flags.keys();
            std::sort(resources.begin(), resources.end());
            for (qint32 resource : std::as_const(resources)) {
                auto entry = std::make_shared<QVResourcePermission>();
                entry->ResourceID = resource;
                const QMap<qint32, quint8> &types = flags.value(resource);
                for (auto it = types.cbegin(); it != types.cend(); ++it) {
                    auto permission = std::make_shared<QVPermission>();
                    permission->PermissionTypeID = it.key();
                    permission->Flag = QVPermissionFlag(it.value());
                    entry->Permissions.append(permission);
                }
                out.result.append(entry);
            }
        });

    // A user who is not an administrator changes only entities below the groups it belongs to, and only
    // permissions it holds itself; one refused change refuses the whole call.
    d.add<Users::SetResourcePermissionsRequest, Users::SetResourcePermissionsResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxState &state = call.state;
            const qint32 caller = call.currentUser().id();
            const bool admin = sandboxIsAdmin(state, caller);
            const QSet<qint32> visible = sandboxVisibleGroups(state, caller);
            // Every type belongs to one kind; the records name no kind of their own.
            QHash<qint32, QVResourceType> kindOfType;
            for (const auto &type : std::as_const(state.userAdmin.permissionTypes))
                kindOfType.insert(type->ID, type->ResourceType);
            // The caller's effective flags, worked out at most once per kind, because each
            // calculation walks the group tree for every cell in use. They are taken before
            // anything is written, so a change in this call cannot serve as grounds for another
            // one in it.
            QHash<int, QHash<qint32, QMap<qint32, quint8>>> held;
            const auto check = [&](const ArrayOfQVResourcePermission &entries) {
                for (const auto &entry : entries) {
                    for (const auto &permission : std::as_const(entry->Permissions)) {
                        // Tested before the administrator shortcut, so an unknown type is refused
                        // for everybody. The apply step relies on this when it looks up the kind
                        // of each type.
                        if (!kindOfType.contains(permission->PermissionTypeID))
                            raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                                       QStringLiteral("Unknown permission type."));
                        if (admin)
                            continue;
                        const int kind = int(kindOfType.value(permission->PermissionTypeID));
                        if (!held.contains(kind))
                            held.insert(kind, sandboxEffectiveFlags(state, caller, QVResourceType(kind)));
                        if (!held.value(kind).value(entry->ResourceID).contains(permission->PermissionTypeID))
                            raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                                       QStringLiteral("You may not change a permission you do not hold."));
                    }
                }
            };
            for (const auto &record : in.GroupPermissions) {
                if (!state.userAdmin.groups.contains(record->GroupID))
                    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("Unknown group."));
                // For a caller in group 2 with subgroup 5, both are visible but only 2 is a root,
                // so the caller may change the flags of 5 and not those of 2.
                if (!admin && (!visible.contains(record->GroupID) ||
                               sandboxIsTopLevelGroup(state, caller, record->GroupID)))
                    raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                               QStringLiteral("You may not change that group's permissions."));
                check(record->ResourcePermissions);
            }
            for (const auto &record : in.UserPermissions) {
                const auto user = state.userAdmin.users.value(record->UserID);
                if (!user)
                    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("Unknown user."));
                const bool seen = std::any_of(user->MemberOf.cbegin(), user->MemberOf.cend(),
                                              [&](qint32 g) { return visible.contains(g); });
                // Being visible is not enough: a user who shares one of the caller's own groups is
                // refused, and so is the caller itself.
                if (!admin && (!seen || sandboxIsTopLevelUser(state, caller, record->UserID)))
                    raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                               QStringLiteral("You may not change that user's permissions."));
                check(record->ResourcePermissions);
            }
            // Writes only after both loops above have accepted all records, so a refused call
            // leaves the flags as they were.
            const auto apply = [&](QHash<int, SandboxFlagTable> &tables, qint32 entity,
                                   const ArrayOfQVResourcePermission &entries) {
                for (const auto &entry : entries) {
                    // The mask keeps the flag within the range of the transfer tables. A flag of 0
                    // removes the stored entry through setFlag. If a call names the same cell
                    // twice, the last one stands.
                    for (const auto &permission : std::as_const(entry->Permissions))
                        setFlag(tables[int(kindOfType.value(permission->PermissionTypeID))], entity,
                                entry->ResourceID, permission->PermissionTypeID,
                                quint8(int(permission->Flag)) & 3);
                }
            };
            for (const auto &record : in.GroupPermissions)
                apply(state.userAdmin.groupFlags, record->GroupID, record->ResourcePermissions);
            for (const auto &record : in.UserPermissions)
                apply(state.userAdmin.userFlags, record->UserID, record->ResourcePermissions);
            // Has to follow the writes: a changed group flag can alter the modules of many users,
            // and the logins hold a stored list of them.
            refreshModuleGrants(state);
        });
}

} // namespace qv::sandbox
