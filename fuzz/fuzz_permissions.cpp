// The permission model under random sequences of loads, clicks, group moves and saves against an
// in-process server. The first bytes shape the tree, the resources, the permission types and the
// server's flags; each further pair of bytes is one step. After every step:
// - the tree keeps its invariants (membership both ways, each group once, under the parent it names);
// - the inherited flags of what was recomputed equal a recomputation from nothing;
// - at a save, the differences sent, applied to the flags as loaded, give every entity's own flags.

#include "FuzzCheck.h"

#include "admin/model/ModelChecks.h"
#include "admin/model/UserManager.h"
#include "server/QVUtils.h"
#include "server/QVWebServicesMessages.h"
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapTransport.h"

#include <QMap>

#include <cstdint>
#include <memory>

using namespace QVWebServices;
using UM = QVUserManagerSoap;

namespace {

// Keeps a pointer to the fuzzer's bytes without copying them, so it must not outlive the call that
// got them. Reading past the end gives zeros.
class Source
{
public:
    Source(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_at >= m_size; }
    quint8 byte() { return atEnd() ? 0 : m_data[m_at++]; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// Flags by entity ID, then by (resource ID, type ID).
using FlagTable = QMap<qint32, QMap<QPair<qint32, qint32>, quint8>>;

// What the pretended server holds. WorldTransport answers from it and records saves in it, and the
// save step compares it with the model. A cell that is not in the flag tables means no access.
struct World
{
    ArrayOfQVGroup groups;
    ArrayOfQVNestedGroup nested;
    ArrayOfQVUser users;
    // The order counts: the save check takes the manager's resource index r as the position in
    // this list, and its type index p as the position in the next one.
    QList<qint32> resourceIds;
    QList<qint32> typeIds;
    FlagTable groupFlags, userFlags;
    bool admin = true;
    // What the last SetResourcePermissions carried.
    ArrayOfQVGroupResourcePermissions savedGroups;
    ArrayOfQVUserResourcePermissions savedUsers;
    // Tells whether a save really sent a request. The two lists above keep the content of an
    // earlier save, so they alone cannot show it.
    int saves = 0;
};

// Turns a flag table into the records of the protocol; the member pointer lets one body serve
// groups and users. An entity without cells in the table gets no record.
template <class Record>
QList<std::shared_ptr<Record>> records(const FlagTable &table, qint32 Record::*idMember)
{
    QList<std::shared_ptr<Record>> out;
    for (auto entity = table.cbegin(); entity != table.cend(); ++entity) {
        auto record = std::make_shared<Record>();
        (*record).*idMember = entity.key();
        QMap<qint32, std::shared_ptr<QVResourcePermission>> byResource;
        for (auto cell = entity->cbegin(); cell != entity->cend(); ++cell) {
            // Cells are gathered by resource: (10, 100), (10, 101) and (20, 100) give two entries,
            // the first with two permissions. An entry joins the record when first seen and is
            // filled afterwards, which works because map and record share the same object.
            auto &entry = byResource[cell.key().first];
            if (!entry) {
                entry = std::make_shared<QVResourcePermission>();
                entry->ResourceID = cell.key().first;
                record->ResourcePermissions.append(entry);
            }
            auto permission = std::make_shared<QVPermission>();
            permission->PermissionTypeID = cell.key().second;
            permission->Flag = QVPermissionFlag(cell.value());
            entry->Permissions.append(permission);
        }
        out.append(record);
    }
    return out;
}

// Lays the changes over the table and touches only the cells they name. Nothing is erased, so a
// flag set back to no access counts only if the save sent that cell.
template <class Record>
void apply(FlagTable &table, const QList<std::shared_ptr<Record>> &changes, qint32 Record::*idMember)
{
    for (const auto &record : changes) {
        for (const auto &entry : std::as_const(record->ResourcePermissions)) {
            for (const auto &permission : std::as_const(entry->Permissions))
                table[(*record).*idMember][{entry->ResourceID, permission->PermissionTypeID}] =
                    quint8(int(permission->Flag));
        }
    }
}

class WorldTransport : public qv::soap::SoapTransport
{
public:
    explicit WorldTransport(World &world) : m_world(world) {}

    qv::soap::HttpResponse post(const qv::soap::HttpRequest &request,
                                const qv::soap::TransportSettings &) override
    {
        // The operation is what follows the last slash. Without a slash the search gives -1, and
        // the whole text is taken.
        const QByteArray op = request.soapAction.mid(request.soapAction.lastIndexOf('/') + 1);
        return {200, "OK", {}, answer(op, request.body)};
    }

private:
    QByteArray answer(const QByteArray &op, const QByteArray &body)
    {
        using qv::soap::writeResponse;
        if (op == "GetGroups") {
            UM::GetGroupsResponse out;
            out.result = m_world.groups;
            out.Nested = m_world.nested;
            return writeResponse(out);
        }
        if (op == "GetUsers") {
            UM::GetUsersResponse out;
            out.result = m_world.users;
            return writeResponse(out);
        }
        if (op == "GetCurrentUserInfo") {
            UM::GetCurrentUserInfoResponse out;
            // A copy, so that setting the administrator flag leaves the user that GetUsers returns
            // unchanged. first() needs a user to be there, and buildWorld makes at least one.
            out.result = std::make_shared<QVUser>(*m_world.users.first());
            out.result->Admin = m_world.admin;
            return writeResponse(out);
        }
        if (op == "GetListCategories") {
            QVSendMessageSoap::GetListCategoriesResponse out;
            for (qint32 id : std::as_const(m_world.resourceIds)) {
                auto category = std::make_shared<QVCategory>();
                category->ID = id;
                category->Name = QStringLiteral("Category %1").arg(id);
                out.result.append(category);
            }
            return writeResponse(out);
        }
        if (op == "GetResourcePermissions") {
            UM::GetResourcePermissionsResponse out;
            out.GroupPermissions = records(m_world.groupFlags, &QVGroupResourcePermissions::GroupID);
            out.UserPermissions = records(m_world.userFlags, &QVUserResourcePermissions::UserID);
            for (qint32 id : std::as_const(m_world.typeIds)) {
                auto type = std::make_shared<QVPermissionType>();
                type->ID = id;
                type->Name = QStringLiteral("Type %1").arg(id);
                type->ResourceType = QVResourceType::QVRT_LISTCAT;
                out.PermissionTypes.append(type);
            }
            return writeResponse(out);
        }
        if (op == "GetEffectiveResourcePermissions")
            return writeResponse(UM::GetEffectiveResourcePermissionsResponse{});
        // The move is acknowledged but not recorded in the world. The groups are loaded once,
        // before the first step, so the manager's own tree is the one that counts afterwards.
        if (op == "UpdateGroup")
            return writeResponse(UM::UpdateGroupResponse{});
        if (op == "SetResourcePermissions") {
            // The request is decoded from its bytes rather than taken from the model, so the save
            // check also covers how the differences are encoded.
            const auto in = qv::soap::readRequestAs<UM::SetResourcePermissionsRequest>(body);
            m_world.savedGroups = in.GroupPermissions;
            m_world.savedUsers = in.UserPermissions;
            ++m_world.saves;
            return writeResponse(UM::SetResourcePermissionsResponse{});
        }
        // A call without an answer above counts as a failure, so a new request made by the manager
        // needs its own branch here.
        FUZZ_CHECK(false, QStringLiteral("unexpected call ") + QString::fromLatin1(op));
        return {};
    }

    // Not owned: the world must live for as long as this transport can be called.
    World &m_world;
};

// The world the first bytes describe: up to 10 groups (the first one or two are roots), up to 10 users
// in one to three groups each (a group may be named twice), 1-4 resources, 1-3 types, some flags.
void buildWorld(Source &in, World &world)
{
    const int groupCount = 1 + in.byte() % 10;
    const int rootCount = groupCount > 1 ? 1 + in.byte() % 2 : 1;
    QList<qint32> parents;
    for (int i = 0; i < groupCount; ++i) {
        const qint32 id = i + 1;
        // A parent comes from the groups made earlier: for i = 3 it is 1, 2 or 3. That rules out
        // cycles, so the recursion in nest ends. Since there is at least one root, i is never 0
        // here and the modulo is valid.
        const qint32 parent = i < rootCount ? 0 : qint32(1 + in.byte() % i);
        parents.append(parent);
        auto group = std::make_shared<QVGroup>();
        group->ID = id;
        group->ParentID = parent;
        group->Name = QStringLiteral("G%1").arg(id);
        world.groups.append(group);
    }
    // A std::function, because the lambda has to call itself by name. It builds the nested view
    // from the same parents list that filled ParentID, so both descriptions of the tree agree.
    // Roots have parent 0, which matches no ID.
    const std::function<std::shared_ptr<QVNestedGroup>(qint32)> nest = [&](qint32 id) {
        auto node = std::make_shared<QVNestedGroup>();
        node->ID = id;
        for (int i = 0; i < groupCount; ++i) {
            if (parents.at(i) == id)
                node->Children.append(nest(i + 1));
        }
        return node;
    };
    for (int i = 0; i < rootCount; ++i)
        world.nested.append(nest(i + 1));

    const int userCount = 1 + in.byte() % 10;
    for (int i = 0; i < userCount; ++i) {
        auto user = std::make_shared<QVUser>();
        // User IDs start at 1001 and group IDs end at 10, so the two kinds cannot be confused by
        // their number.
        user->ID = 1001 + i;
        const int memberships = 1 + in.byte() % 3;
        for (int m = 0; m < memberships; ++m)
            user->MemberOf.append(1 + in.byte() % groupCount);
        world.users.append(user);
    }
    world.admin = in.byte() & 1;
    const int resources = 1 + in.byte() % 4;
    for (int i = 0; i < resources; ++i)
        world.resourceIds.append(10 * (i + 1));
    const int types = 1 + in.byte() % 3;
    for (int i = 0; i < types; ++i)
        world.typeIds.append(100 + i);
    const int flags = in.byte() % 12;
    for (int i = 0; i < flags; ++i) {
        // The lowest bit chooses between group and user, the rest chooses which one: with six
        // groups, 7 is odd and 7 >> 1 is 3, so group 4 gets the flag. If a cell is drawn twice,
        // the later flag stays.
        const quint8 pick = in.byte();
        const QPair<qint32, qint32> cell{world.resourceIds.at(in.byte() % resources),
                                         world.typeIds.at(in.byte() % types)};
        if (pick & 1)
            world.groupFlags[1 + (pick >> 1) % groupCount][cell] = in.byte() % 4;
        else
            world.userFlags[1001 + (pick >> 1) % userCount][cell] = in.byte() % 4;
    }
}

// Every entity of the tree, in walk order, each once.
QList<TEntity *> entities(const TUserManager &manager)
{
    // A user in several groups can be met more than once in the walk, hence the test before
    // adding. With at most 20 entities the linear search costs little.
    QList<TEntity *> out;
    manager.ForEachEntity([&](TEntity *entity, TGroup *) {
        if (!out.contains(entity))
            out.append(entity);
    });
    return out;
}

TGroup *parentOf(const TUserManager &manager, const TGroup *group)
{
    TGroup *found = nullptr;
    manager.ForEachEntity([&](TEntity *entity, TGroup *parent) {
        if (entity == group)
            found = parent;
    });
    return found;
}

// A group counts as below itself, so that the move step also rules out the group being moved as
// its own target. The recursion relies on the tree having no cycle.
bool isBelow(const TGroup *candidate, const TGroup *group)
{
    if (candidate == group)
        return true;
    for (const TGroup *sub : group->SubGroups) {
        if (isBelow(candidate, sub))
            return true;
    }
    return false;
}

void checkInherited(TUserManager &manager, qsizetype r, qsizetype p)
{
    const QStringList faults = inheritedFlagFaults(manager, r, p);
    FUZZ_CHECK(faults.isEmpty(), faults.join(QLatin1Char('\n')));
}

void recalculateAll(TUserManager &manager)
{
    for (qsizetype r = 0; r < manager.resourceCount(); ++r) {
        for (qsizetype p = 0; p < manager.permissionTypeCount(); ++p) {
            // Each pair of resource and type is recomputed and then checked at once, so a fault is
            // reported for the pair that caused it.
            manager.RecalculateInherited(r, p);
            checkInherited(manager, r, p);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Source in(data, size);
    World world;
    buildWorld(in, world);
    auto transport = std::make_shared<WorldTransport>(world);
    // Has to be in place before the manager loads anything, since its requests are answered from
    // the world through this transport.
    qv::soap::setDefaultTransport(transport);
    Session().WebServiceBasePath = QStringLiteral("http://127.0.0.1:1/qvws");

    TUserManager manager(QStringLiteral("TOKEN"));
    manager.LoadGroups();
    manager.LoadUsers();
    TUMCategories categories;
    TPermissionTypes types;
    FlagTable loadedGroups, loadedUsers;
    const auto load = [&] {
        categories = manager.GetResources(QVResourceType::QVRT_LISTCAT);
        types = manager.LoadPermissions(categories, QVResourceType::QVRT_LISTCAT);
        // Copied at the moment of loading, because a save sends differences: they only make sense
        // on top of the flags the manager started from.
        loadedGroups = world.groupFlags;
        loadedUsers = world.userFlags;
        recalculateAll(manager);
    };
    load();

    // Each step reads at least one byte, and 64 steps are the limit. If the input ends within a
    // step, the remaining choices are 0.
    for (int step = 0; step < 64 && !in.atEnd(); ++step) {
        const quint8 what = in.byte();
        const quint8 arg = in.byte();
        // Taken anew in each step, since a move changes the order of the walk and with it what an
        // index means.
        const QList<TEntity *> all = entities(manager);
        // Reload, move and save have one value in eight each; the other five are clicks, so that
        // changes pile up between saves.
        switch (what % 8) {
        case 0: // reload from the server
            load();
            break;
        case 1: { // move a group that is no root under a group not below it
            QList<TGroup *> movable, targets;
            for (TEntity *entity : all) {
                if (entity->isGroup() && !manager.IsRootGroup(static_cast<TGroup *>(entity)))
                    movable.append(static_cast<TGroup *>(entity));
            }
            if (movable.isEmpty())
                break;
            TGroup *group = movable.at(arg % movable.size());
            for (TEntity *entity : all) {
                // Moving a group under itself or one of its own subgroups would cut it off in a
                // cycle. Its present parent stays a valid target.
                if (entity->isGroup() && !isBelow(static_cast<TGroup *>(entity), group))
                    targets.append(static_cast<TGroup *>(entity));
            }
            if (targets.isEmpty())
                break;
            // The upper half of the byte picks the target: for 0x25 with four movable groups and
            // three targets, 37 % 4 gives group 1 and 2 % 3 gives target 2, counted from 0.
            TGroup *target = targets.at((arg >> 4) % targets.size());
            manager.MoveGroup(group, parentOf(manager, group), target);
            // The tree is checked before the flags, because inheritance follows the tree and a
            // broken one would show up as misleading flag faults.
            const QStringList faults = treeInvariantFaults(manager);
            FUZZ_CHECK(faults.isEmpty(), faults.join(QLatin1Char('\n')));
            recalculateAll(manager);
            break;
        }
        case 2: { // save: what was sent, on top of what was loaded, is what the entities hold
            const int before = world.saves;
            manager.SavePermissions();
            FlagTable groups = loadedGroups, users = loadedUsers;
            // If nothing was sent, the flags as loaded must already match what the entities hold;
            // otherwise the manager has dropped a change.
            if (world.saves != before) {
                apply(groups, world.savedGroups, &QVGroupResourcePermissions::GroupID);
                apply(users, world.savedUsers, &QVUserResourcePermissions::UserID);
            }
            const auto check = [&](TEntity *entity, const FlagTable &table) {
                for (qsizetype r = 0; r < manager.resourceCount(); ++r) {
                    for (qsizetype p = 0; p < manager.permissionTypeCount(); ++p) {
                        // An entity or a cell missing from the table reads as no access, so the
                        // comparison also covers entities that never had a flag.
                        const quint8 want =
                            table.value(entity->ID)
                                .value({world.resourceIds.at(r), world.typeIds.at(p)}, PfNoAccess);
                        FUZZ_CHECK(entity->GetPermission(r, p).Flag() == want,
                                   QStringLiteral("entity %1 cell %2/%3 holds %4, saved state gives %5")
                                       .arg(entity->ID)
                                       .arg(r)
                                       .arg(p)
                                       .arg(entity->GetPermission(r, p).Flag())
                                       .arg(want));
                    }
                }
            };
            for (const auto &group : manager.Groups())
                check(group.get(), groups);
            for (const auto &user : manager.Users())
                check(user.get(), users);
            // The server now holds what was saved, for the next load.
            world.groupFlags = groups;
            // The copies made at loading stay as they are. A second save without a reload is
            // therefore measured from the last load again and has to carry the changes of the
            // first one too.
            world.userFlags = users;
            break;
        }
        default: { // a click on one cell
            if (all.isEmpty())
                break;
            TEntity *entity = all.at(arg % all.size());
            // Neither modulo can be by zero as long as the manager took over what the world
            // offers, which is at least one resource and one type.
            const qsizetype r = in.byte() % manager.resourceCount();
            const qsizetype p = in.byte() % manager.permissionTypeCount();
            entity->CyclePermission(r, p);
            // A click changes one pair of resource and type, so only that pair is recomputed.
            // Without this, the check below would compare inherited flags from before the click.
            manager.RecalculateInherited(r, p);
            checkInherited(manager, r, p);
            break;
        }
        }
    }
    // The transport refers to the local world, so it must not remain the default once this
    // function returns; the next input sets its own.
    qv::soap::setDefaultTransport(nullptr);
    return 0;
}
