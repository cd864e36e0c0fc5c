/*
 * Holds the tree of groups, users and logins in memory and keeps it in step with the user service.
 * The create, update, move and delete methods call the service first and touch the model once the
 * call has returned, so a call that throws leaves the model as it was. Groups must be loaded
 * before users, and both before permissions, because each step links to objects the earlier one
 * made. Permissions live as one packed byte per resource and permission type inside every entity;
 * loading fills the own flags, RecalculateInherited derives the inherited ones for one pair at a
 * time, and saving sends just the differences from what was loaded.
 */
#include "admin/model/UserManager.h"

#include "foundation/Translate.h"
#include "server/QVUtils.h"
#include "server/WsCall.h"
#include "server/WsListManager.h"

#include <QSet>

#include <algorithm>

using namespace QVWebServices;

namespace {

// Lies outside the two-bit flag range 0 to 3, so it can't be mistaken for a flag. It must be
// tested before the value reaches setFlag, which would mask it down to 3.
constexpr quint8 Unchanged = 0xFF;

// Rows: own flag; columns: inherited flag (none, Deny, Allow, Allow all).
constexpr quint8 ToSubGroupsTable[4][4] = {{PfNoAccess, PfDeny, PfNoAccess, PfAllowAll},
                                           {PfDeny, PfDeny, PfDeny, PfDeny},
                                           {PfNoAccess, PfNoAccess, PfNoAccess, PfAllowAll},
                                           {PfAllowAll, PfAllowAll, PfAllowAll, PfAllowAll}};
// No cell yields Allow all, so a user gets at most Allow from a group. An Allow inherited by the
// group wins even over the group's own Deny: row Deny, column Allow gives Allow.
constexpr quint8 ToUsersTable[4][4] = {{PfNoAccess, PfDeny, PfAllow, PfAllow},
                                       {PfDeny, PfDeny, PfAllow, PfDeny},
                                       {PfAllow, PfAllow, PfAllow, PfAllow},
                                       {PfAllow, PfAllow, PfAllow, PfAllow}};
// No cell yields Deny, so a sub-group's Deny stays out of its parent. Own Deny with nothing
// inherited reports no access, while own Allow reports Allow whatever is inherited.
constexpr quint8 ToParentTable[4][4] = {{PfNoAccess, PfNoAccess, PfAllow, PfNoAccess},
                                        {PfNoAccess, PfNoAccess, PfAllow, PfAllowAll},
                                        {PfAllow, PfAllow, PfAllow, PfAllow},
                                        {PfAllow, PfAllow, PfAllow, PfAllow}};
// The next own flag when a group's permission is cycled, with the same rows and columns. With
// nothing inherited the steps are none, Allow, Allow all and back to none; under an inherited
// Allow all they alternate between none and Deny.
constexpr quint8 GroupCycleTable[4][4] = {{PfAllow, PfAllow, PfAllowAll, PfDeny},
                                          {PfAllow, PfAllow, PfNoAccess, PfNoAccess},
                                          {PfAllowAll, PfAllowAll, PfAllowAll, PfDeny},
                                          {PfNoAccess, PfNoAccess, PfNoAccess, PfDeny}};
// The same for users, who are never given an own Allow all here. With nothing inherited the own
// flag alternates between none and Allow; with an inherited Allow it alternates between none and
// Deny.
constexpr quint8 UserCycleTable[4][4] = {{PfAllow, PfAllow, PfDeny, Unchanged},
                                         {PfAllow, PfAllow, PfNoAccess, Unchanged},
                                         {PfNoAccess, PfNoAccess, PfDeny, Unchanged},
                                         {Unchanged, Unchanged, Unchanged, Unchanged}};

// Layout of a cell: bits 0 and 1 own flag, 2 and 3 inherited flag, 4 editable, 5 and 6 the flag
// the server sent, 7 whether it sent one. Own Allow (2), inherited Deny (1 shifted to 4) and a
// server flag of Allow (2 shifted to 0x40, plus 0x80) make 0xC6.
constexpr quint8 OwnMask = 0x03;
constexpr int InheritedShift = 2;
constexpr quint8 EditableBit = 0x10;
constexpr int ServerShift = 5;
// Needed because a server flag of no access is stored as zero bits. Without this bit
// markServerFlags could not tell such a recorded flag from none at all, and a later duplicate
// would replace it.
constexpr quint8 HasServerBit = 0x80;

void status(const char *text)
{
    wsStatus("frmstring142", QString::fromLatin1(text));
}

// Duplicates of the ID all go, so membership cannot survive through a second copy; an ID that is
// not in the list changes nothing.
void removeAllIds(QList<qint32> &ids, qint32 id)
{
    ids.removeAll(id);
}

// Keeps the order and any duplicates of the input. No pointer in the list may be null.
ArrayOfInt idsOf(const QList<TUser *> &users)
{
    ArrayOfInt ids;
    ids.reserve(users.size());
    for (const TUser *user : users)
        ids.append(user->ID);
    return ids;
}

// The mask keeps the value within two bits; a larger one shifted by ServerShift would spill into
// HasServerBit.
quint8 flagOf(QVPermissionFlag flag)
{
    return quint8(int(flag)) & OwnMask;
}

} // namespace

// Masking both arguments keeps the table index within 0 to 3. A group's own Deny or Allow all goes
// down whatever it inherits, but its own Allow does not: sub-groups then get no access, unless the
// group inherits Allow all.
quint8 permissionToSubGroups(quint8 own, quint8 inherited)
{
    return ToSubGroupsTable[own & OwnMask][inherited & OwnMask];
}

quint8 permissionToUsers(quint8 own, quint8 inherited)
{
    return ToUsersTable[own & OwnMask][inherited & OwnMask];
}

quint8 permissionToParent(quint8 own, quint8 inherited)
{
    return ToParentTable[own & OwnMask][inherited & OwnMask];
}

// ---- TPermission ----

quint8 TPermission::Flag() const
{
    return m_entity->m_cells[m_cell] & OwnMask;
}

// Shifted down before masking, so the result is a plain flag from 0 to 3 that can be compared with
// own flags and used as a table column.
quint8 TPermission::InheritedFlag() const
{
    return (m_entity->m_cells[m_cell] >> InheritedShift) & OwnMask;
}

bool TPermission::Editable() const
{
    return m_entity->m_cells[m_cell] & EditableBit;
}

// Writes straight into the entity's cell and leaves the other six bits alone. The server flag in
// bits 5 and 6 therefore still shows the loaded state, which is how changesOf later notices the
// edit.
void TPermission::setFlag(quint8 flag)
{
    quint8 &cell = m_entity->m_cells[m_cell];
    cell = quint8((cell & ~OwnMask) | (flag & OwnMask));
}

// Overwrites the old inherited flag. Callers that combine several sources take the maximum
// themselves, as propagate does.
void TPermission::setInheritedFlag(quint8 flag)
{
    quint8 &cell = m_entity->m_cells[m_cell];
    cell = quint8((cell & ~(OwnMask << InheritedShift)) | ((flag & OwnMask) << InheritedShift));
}

void TPermission::setEditable(bool editable)
{
    quint8 &cell = m_entity->m_cells[m_cell];
    cell = editable ? quint8(cell | EditableBit) : quint8(cell & ~EditableBit);
}

// ---- Entities ----

void TGroup::CyclePermission(qsizetype resourceIndex, qsizetype permissionIndex)
{
    // Changes only this group's own flag. Inherited flags of the group's neighbours are stale
    // until RecalculateInherited runs for the same resource and permission index. Editable is not
    // consulted here, so that check belongs to the caller.
    TPermission permission = GetPermission(resourceIndex, permissionIndex);
    permission.setFlag(GroupCycleTable[permission.Flag()][permission.InheritedFlag()]);
}

// Combines own and inherited flag into what applies to the group itself. Own Deny gives way to an
// inherited Allow, which can only have come up from a sub-group because the downward table never
// yields Allow. It does hold against an inherited Allow all coming from above.
quint8 TGroup::EffectiveFlag(const TPermission &permission) const
{
    const quint8 inherited = permission.InheritedFlag();
    switch (permission.Flag()) {
    case PfNoAccess:
        return inherited;
    case PfDeny:
        return inherited == PfAllow ? PfAllow : PfDeny;
    case PfAllow:
        return inherited == PfAllowAll ? PfAllowAll : PfAllow;
    default:
        return PfAllowAll;
    }
}

void TUser::CyclePermission(qsizetype resourceIndex, qsizetype permissionIndex)
{
    TPermission permission = GetPermission(resourceIndex, permissionIndex);
    // The table is read with the flags as they are before the write, so one call makes exactly one
    // step.
    const quint8 next = UserCycleTable[permission.Flag()][permission.InheritedFlag()];
    if (next != Unchanged)
        permission.setFlag(next);
}

// Differs from the group rule in one case: a user's own Deny always wins, even over an inherited
// Allow.
quint8 TUser::EffectiveFlag(const TPermission &permission) const
{
    const quint8 inherited = permission.InheritedFlag();
    switch (permission.Flag()) {
    case PfNoAccess:
        return inherited;
    case PfDeny:
        return PfDeny;
    case PfAllow:
        return inherited == PfAllowAll ? PfAllowAll : PfAllow;
    default:
        return PfAllowAll;
    }
}

// ---- The manager ----

TUserManager::TUserManager(const QString &token)
    : Token(token), m_userService(GetQVUserManagerSoap(Session().WebServiceBasePath)),
      m_authService(GetQVAuthenticateSoap(Session().WebServiceBasePath)),
      m_sendService(GetQVSendMessageSoap(Session().WebServiceBasePath))
{
}

TUserManager::~TUserManager() = default;

// Visits a group, then its users, then each sub-group with everything below it. A user who belongs
// to two groups is visited twice, each time with a different parent, so visitors must tolerate
// repeats. Entities that stand outside the tree are not reached.
void TUserManager::ForEachEntity(const EntityVisitor &visit, TGroup *parent, TEntity *start) const
{
    // Held in a std::function so that the lambda can call itself. The group is visited before the
    // loop over its Users starts, so a visitor may change that list while it handles the group,
    // but not while it handles one of the users.
    const std::function<void(TGroup *, TGroup *)> walk = [&](TGroup *group, TGroup *groupParent) {
        visit(group, groupParent);
        for (TUser *user : std::as_const(group->Users))
            visit(user, group);
        for (TGroup *sub : std::as_const(group->SubGroups))
            walk(sub, group);
    };
    // Without a start the whole forest is walked and the parent argument is ignored. With one, the
    // parent is only passed on to the visitor for that first entity.
    if (!start) {
        for (TGroup *root : RootGroups)
            walk(root, nullptr);
    } else if (start->isGroup()) {
        walk(static_cast<TGroup *>(start), parent);
    } else {
        visit(start, parent);
    }
}

// Builds the tree from two answers: the nested nodes give the shape, the flat records give the
// fields. Nothing is cleared first, so it expects a manager that holds no groups yet.
void TUserManager::LoadGroups()
{
    status("Receiving Groups");
    ArrayOfQVNestedGroup nested;
    // The flat records are the return value, while the service fills the nested nodes through the
    // second argument.
    const ArrayOfQVGroup records = m_userService->GetGroups(Token, nested);
    // The last record of an ID is the one that counts.
    QHash<qint32, std::shared_ptr<QVGroup>> byId;
    for (const auto &record : records) {
        if (record)
            byId.insert(record->ID, record);
    }
    const std::function<void(const std::shared_ptr<QVNestedGroup> &, TGroup *)> build =
        [&](const std::shared_ptr<QVNestedGroup> &node, TGroup *parent) {
            if (!node)
                return;
            const auto record = byId.value(node->ID);
            // A node without a record has no name or parent to show, so loading stops. Groups
            // built before the throw stay in the model.
            if (!record)
                throw EUserManagerAssertion("A nested group has no group record.");
            auto group = std::make_unique<TGroup>();
            group->ID = record->ID;
            group->ParentID = record->ParentID;
            group->Name = record->Name;
            group->Description = record->Description;
            group->IsolateRecipients = record->IsolateRecipients;
            group->ForceIsolateRecipients = record->ForceIsolateRecipients;
            TGroup *made = group.get();
            // Ownership goes to m_groups; the tree keeps raw pointers only. The plain pointer has
            // to be taken before the move, which empties the unique_ptr.
            m_groups.push_back(std::move(group));
            if (parent)
                parent->AddSubGroup(made);
            else
                RootGroups.append(made);
            // Recursion comes after the group has been linked, so children are added in the order
            // of the nested nodes.
            for (const auto &child : std::as_const(node->Children))
                build(child, made);
        };
    for (const auto &node : std::as_const(nested))
        build(node, nullptr);
    status("Groups Received");
}

// Depth-first search over linked groups; the first match ends it through every level of the
// recursion. Returns null when no group in the tree has the ID.
TGroup *TUserManager::findGroupInTree(qint32 id) const
{
    TGroup *found = nullptr;
    const std::function<bool(TGroup *)> search = [&](TGroup *group) {
        if (group->ID == id) {
            found = group;
            return true;
        }
        for (TGroup *sub : std::as_const(group->SubGroups)) {
            if (search(sub))
                return true;
        }
        return false;
    };
    for (TGroup *root : RootGroups) {
        if (search(root))
            break;
    }
    return found;
}

// Searches the owning list instead of the tree, so it also finds a group that has been unlinked
// from its parent.
TGroup *TUserManager::groupById(qint32 id) const
{
    for (const auto &group : m_groups) {
        if (group->ID == id)
            return group.get();
    }
    return nullptr;
}

void TUserManager::LoadUsers()
{
    status("Receiving Users");
    const ArrayOfQVUser records = m_userService->GetUsers(Token);
    const std::shared_ptr<QVUser> current = m_userService->GetCurrentUserInfo(Token);
    // Each group of the tree by ID, the first one the walk meets.
    QHash<qint32, TGroup *> tree;
    // Built once, so that each membership below is a hash lookup and not a walk through the tree.
    ForEachEntity([&](TEntity *entity, TGroup *) {
        if (entity->isGroup() && !tree.contains(entity->ID))
            tree.insert(entity->ID, static_cast<TGroup *>(entity));
    });
    for (const auto &record : records) {
        if (!record)
            continue;
        auto user = std::make_unique<TUser>();
        user->ID = record->ID;
        user->FirstName = record->FirstName;
        user->LastName = record->LastName;
        user->Title = record->Title;
        user->Email = record->Email;
        user->Phone = record->Phone;
        user->Zip = record->Zip;
        // A record without time zone information is stored as 0.
        user->TimeZoneID = record->TimeZoneInfo ? record->TimeZoneInfo->TimeZoneID : 0;
        user->StartupModuleID = record->StartupModuleID;
        user->MemberOf = record->MemberOf;
        user->Admin = record->Admin;
        user->ShowPeers = record->ShowPeers;
        user->UserCulture = record->UserCulture;
        user->TranslationID = record->TranslationID;
        user->ZQLogin = record->ZQLogin;
        TUser *made = user.get();
        m_users.push_back(std::move(user));
        // MemberOf keeps every ID the server sent, but only groups in the tree get the user
        // linked. With MemberOf holding 3 and 9 and only group 3 in the tree, the user appears
        // under 3 and still carries 9, which UpdateUser sends back unchanged.
        for (qint32 groupId : std::as_const(made->MemberOf)) {
            if (TGroup *group = tree.value(groupId))
                group->AddUser(made);
        }
        // If no record matches, CurrentUser is not assigned here, and CurrentUserIsAdmin throws as
        // long as it is null.
        if (current && made->ID == current->ID)
            CurrentUser = made;
    }
    status("Users Received");
}

void TUserManager::LoadLogins(TUser *user)
{
    // Emptied before the call, so the user shows no logins if the call throws. The earlier TLogin
    // objects stay owned by m_logins, which keeps pointers to them valid although the user no
    // longer lists them.
    user->Logins.clear();
    const ArrayOfQVLogin records = m_userService->GetLogins(Token, user->ID);
    for (const auto &record : records) {
        if (!record)
            continue;
        auto login = std::make_unique<TLogin>();
        login->ID = record->ID;
        login->Name = record->Name;
        login->Expires = record->Expires;
        login->Expiration = record->Expiration;
        login->ChangePW = record->ChangePW;
        user->Logins.append(login.get());
        m_logins.push_back(std::move(login));
    }
}

// Drops null records and keeps the order of the rest. The resources are new objects on each call
// and are not stored in the model.
static QList<std::shared_ptr<TUMResource>> modulesOf(const ArrayOfQVModuleInfo &records)
{
    QList<std::shared_ptr<TUMResource>> modules;
    for (const auto &record : records) {
        if (record)
            modules.append(std::make_shared<TUMResource>(TUMResource{record->ID, record->Name}));
    }
    return modules;
}

QList<std::shared_ptr<TUMResource>> TUserManager::GetGroupModules(const TGroup *group)
{
    return modulesOf(m_userService->GetGroupModules(Token, group->ID));
}

QList<std::shared_ptr<TUMResource>> TUserManager::GetUserModules(const TUser *user)
{
    return modulesOf(m_userService->GetUserModules(Token, user->ID));
}

// Throws instead of answering false, since a missing current user means the users were not loaded
// properly and not that rights are lacking.
bool TUserManager::CurrentUserIsAdmin() const
{
    if (!CurrentUser)
        throw EUserManagerAssertion("Current user not in UserManager's list of users.");
    return CurrentUser->Admin;
}

// Only direct membership of a root group counts; a user who is solely in a sub-group is not top
// level. The const_cast is there because the list holds non-const pointers, and nothing is
// modified through it.
bool TUserManager::IsUserInRootGroup(const TUser *user) const
{
    return std::any_of(RootGroups.cbegin(), RootGroups.cend(), [user](const TGroup *root) {
        return root->Users.contains(const_cast<TUser *>(user));
    });
}

bool TUserManager::IsTopLevel(const TEntity *entity) const
{
    return entity->isGroup() ? IsRootGroup(static_cast<const TGroup *>(entity))
                             : IsUserInRootGroup(static_cast<const TUser *>(entity));
}

// ---- Changes: one call, then the model ----

TGroup *TUserManager::CreateGroup(const QString &name, const QString &description, bool isolateRecipients,
                                  TGroup *parent)
{
    // Checked before the service call, so that a missing parent cannot leave a group on the server
    // that the model doesn't know.
    if (!parent)
        throw EUserManagerAssertion("CreateGroup needs a parent group.");
    const qint32 id = m_userService->CreateGroup(Token, name, description, isolateRecipients, parent->ID);
    auto group = std::make_unique<TGroup>();
    group->ID = id;
    group->Name = name;
    group->Description = description;
    group->IsolateRecipients = isolateRecipients;
    // A group is forced to isolate recipients when its parent does. UpdateGroup keeps the same
    // rule when the parent's setting changes later.
    group->ForceIsolateRecipients = parent->IsolateRecipients;
    group->ParentID = parent->ID;
    TGroup *made = group.get();
    m_groups.push_back(std::move(group));
    parent->AddSubGroup(made);
    return made;
}

// Sends the current ParentID along, so the group stays where it is; MoveGroup uses the same
// service call with another parent and the old fields.
void TUserManager::UpdateGroup(TGroup *group, const QString &name, const QString &description,
                               bool isolateRecipients)
{
    m_userService->UpdateGroup(Token, group->ID, name, description, isolateRecipients, group->ParentID);
    group->Name = name;
    group->Description = description;
    // An edit of name or description alone must stop here, or it would overwrite the isolation
    // settings of every group below.
    if (group->IsolateRecipients == isolateRecipients)
        return;
    group->IsolateRecipients = isolateRecipients;
    // A changed setting is pushed through the whole subtree in both directions: switching it off
    // also clears both flags on groups below that had them set.
    ForEachEntity(
        [&](TEntity *entity, TGroup *) {
            // The walk starts with the group itself. Its own ForceIsolateRecipients depends on its
            // parent, so it is left alone.
            if (entity == group || !entity->isGroup())
                return;
            auto *below = static_cast<TGroup *>(entity);
            below->IsolateRecipients = isolateRecipients;
            below->ForceIsolateRecipients = isolateRecipients;
        },
        nullptr, group);
}

// A null oldParent means the group is a root now; newParent must not be null. The new parent must
// not lie inside the moved group's own subtree, because the recursive walks have no check for
// cycles and would not end.
void TUserManager::MoveGroup(TGroup *group, TGroup *oldParent, TGroup *newParent)
{
    m_userService->UpdateGroup(Token, group->ID, group->Name, group->Description, group->IsolateRecipients,
                               newParent->ID);
    if (oldParent)
        oldParent->RemoveSubGroup(group);
    else
        RootGroups.removeOne(group); // a group stands in the tree once
    group->ParentID = newParent->ID;
    newParent->AddSubGroup(group);
}

// Only the link from the parent is taken away. The object stays owned by m_groups, so pointers to
// it remain valid.
void TUserManager::DeleteGroup(TGroup *group, TGroup *parent)
{
    m_userService->DeleteGroup(Token, group->ID);
    if (parent)
        parent->RemoveSubGroup(group);
}

TUser *TUserManager::CreateUser(const TUserDetails &d, TGroup *group)
{
    if (!group)
        throw EUserManagerAssertion("CreateUser needs a group.");
    const qint32 id = m_userService->CreateUser(
        Token, d.FirstName, d.LastName, d.Title, d.Email, d.Phone, d.Zip, 0, d.StartupModuleID, d.ShowPeers,
        ArrayOfInt{group->ID}, d.UserCulture, d.TimeZoneID, d.TranslationID, d.ZQLogin);
    auto user = std::make_unique<TUser>();
    user->ID = id;
    TUser *made = user.get();
    m_users.push_back(std::move(user));
    // Membership is stored twice, as the group's Users and the user's MemberOf. Both sides have to
    // change together, and treeInvariantFaults reports any mismatch.
    made->MemberOf = {group->ID};
    made->Admin = false;
    group->AddUser(made);
    // The fields are copied as UpdateUser copies them.
    made->FirstName = d.FirstName;
    made->LastName = d.LastName;
    made->Title = d.Title;
    made->Email = d.Email;
    made->Phone = d.Phone;
    made->Zip = d.Zip;
    made->UserCulture = d.UserCulture;
    made->TimeZoneID = d.TimeZoneID;
    made->StartupModuleID = d.StartupModuleID;
    made->ShowPeers = d.ShowPeers;
    made->TranslationID = d.TranslationID;
    made->ZQLogin = d.ZQLogin;
    return made;
}

// MemberOf is sent as it stands, so this call does not alter membership; the methods that add,
// remove and move users do that. Admin is left untouched in the model.
void TUserManager::UpdateUser(TUser *user, const TUserDetails &d)
{
    m_userService->UpdateUser(Token, user->ID, d.FirstName, d.LastName, d.Title, d.Email, d.Phone, d.Zip, 0,
                              d.StartupModuleID, d.ShowPeers, user->MemberOf, d.UserCulture, d.TimeZoneID,
                              d.TranslationID, d.ZQLogin);
    user->FirstName = d.FirstName;
    user->LastName = d.LastName;
    user->Title = d.Title;
    user->Email = d.Email;
    user->Phone = d.Phone;
    user->Zip = d.Zip;
    user->UserCulture = d.UserCulture;
    user->TimeZoneID = d.TimeZoneID;
    user->StartupModuleID = d.StartupModuleID;
    user->ShowPeers = d.ShowPeers;
    user->TranslationID = d.TranslationID;
    user->ZQLogin = d.ZQLogin;
}

void TUserManager::DeleteUser(TUser *user)
{
    m_userService->DeleteUser(Token, user->ID);
    // The walk removes the user while each group itself is being visited, before that group's
    // Users are iterated. The TUser stays in m_users, so pointers to it remain valid.
    ForEachEntity([&](TEntity *entity, TGroup *) {
        if (entity->isGroup() && user->MemberOf.contains(entity->ID))
            static_cast<TGroup *>(entity)->Users.removeAll(user);
    });
}

void TUserManager::AddUsersToGroup(TGroup *group, const QList<TUser *> &users)
{
    // One call carries all users, so the model changes for the whole list or, when it throws, for
    // none.
    m_userService->AddUsersToGroup(Token, group->ID, idsOf(users));
    for (TUser *user : users) {
        // The two sides are tested separately, so a user who is already a member, or is listed
        // twice in the argument, still gets one entry on each side.
        if (!group->Users.contains(user))
            group->AddUser(user);
        if (!user->MemberOf.contains(group->ID))
            user->MemberOf.append(group->ID);
    }
}

void TUserManager::RemoveUsersFromGroup(TGroup *group, const QList<TUser *> &users)
{
    m_userService->RemoveUsersFromGroup(Token, group->ID, idsOf(users));
    // A user who was not in the group passes through unchanged, as removing an absent entry does
    // nothing.
    for (TUser *user : users) {
        group->Users.removeAll(user);
        removeAllIds(user->MemberOf, group->ID);
    }
}

void TUserManager::MoveUsers(TGroup *source, TGroup *target, const QList<TUser *> &users)
{
    m_userService->MoveUsers(Token, source->ID, target->ID, idsOf(users));
    for (TUser *user : users) {
        // Leaving first: a move onto the same group then keeps the user where it was.
        source->Users.removeAll(user);
        removeAllIds(user->MemberOf, source->ID);
        // The target may already hold the user. Moving a user with MemberOf 4 and 7 from 4 to 7
        // leaves just 7, with no second entry on either side.
        if (!target->Users.contains(user))
            target->AddUser(user);
        if (!user->MemberOf.contains(target->ID))
            user->MemberOf.append(target->ID);
    }
}

// The password goes to the service and is not kept in the TLogin.
TLogin *TUserManager::CreateLogin(TUser *user, const QString &name, const QString &password, bool expires,
                                  const QDateTime &expiration, bool changePassword)
{
    const qint32 id = m_userService->CreateLogin(Token, user->ID, name, password, expires, expiration,
                                                 changePassword, true);
    auto login = std::make_unique<TLogin>();
    login->ID = id;
    login->Name = name;
    login->Expires = expires;
    login->Expiration = expiration;
    login->ChangePW = changePassword;
    TLogin *made = login.get();
    m_logins.push_back(std::move(login));
    user->Logins.append(made);
    return made;
}

// The reset choice and the password are only passed to the service; the model shows no trace of
// them.
void TUserManager::UpdateLogin(TUser *user, TLogin *login, const QString &name, bool resetPassword,
                               const QString &password, bool expires, const QDateTime &expiration,
                               bool changePassword)
{
    m_userService->UpdateLogin(Token, user->ID, login->ID, name, resetPassword, password, expires, expiration,
                               changePassword, true);
    login->Name = name;
    login->Expires = expires;
    login->Expiration = expiration;
    login->ChangePW = changePassword;
}

void TUserManager::DeleteLogin(TUser *user, TLogin *login)
{
    m_userService->DeleteLogin(Token, user->ID, login->ID);
    // Only the user's list loses the login. m_logins still owns the object, so a pointer held by
    // the caller does not dangle.
    user->Logins.removeAll(login);
}

// ---- Permissions ----

TUMCategories TUserManager::GetResources(QVResourceType resourceType)
{
    TUMCategories categories;
    // For resource types without categories of their own: one made-up category with ID 0 that
    // holds everything.
    const auto single = [&](const QString &name) {
        auto category = std::make_shared<TUMCategory>();
        category->ID = 0;
        category->Name = name;
        categories.append(category);
        return category;
    };
    const auto add = [](const std::shared_ptr<TUMCategory> &category, qint32 id, const QString &name) {
        category->Resources.append(std::make_shared<TUMResource>(TUMResource{id, name}));
    };
    switch (resourceType) {
    case QVResourceType::QVRT_LIST: {
        const ArrayOfQVCategory records = m_sendService->GetListCategories(Token);
        for (const auto &record : records) {
            auto category = std::make_shared<TUMCategory>();
            category->ID = record->ID;
            category->Name = record->Name;
            ArrayOfQVList lists;
            // One service call per category. A category without lists is still added, with no
            // resources.
            WsGetLists(record->ID, {}, Token, lists);
            for (const auto &list : std::as_const(lists))
                add(category, list->ID, list->Name);
            categories.append(category);
        }
        break;
    }
    case QVResourceType::QVRT_CREATIVE:
    case QVResourceType::QVRT_MODULE: {
        // Creatives and modules share this branch because both arrive as a flat list that is
        // sorted into categories by CategoryID.
        const bool creatives = resourceType == QVResourceType::QVRT_CREATIVE;
        const ArrayOfQVCategory records = creatives ? m_sendService->GetCreativeCategories(Token)
                                                    : m_authService->GetModuleCategories(Token);
        QHash<qint32, std::shared_ptr<TUMCategory>> byId;
        for (const auto &record : records) {
            auto category = std::make_shared<TUMCategory>();
            category->ID = record->ID;
            category->Name = record->Name;
            categories.append(category);
            // If two categories share an ID, the first receives the items and the second stays in
            // the result without any.
            if (!byId.contains(record->ID))
                byId.insert(record->ID, category);
        }
        if (creatives) {
            for (const auto &creative : m_sendService->GetAllCreatives(Token)) {
                // An item whose category was not returned is left out, so it gets no row in
                // LoadPermissions either.
                if (const auto category = byId.value(creative->CategoryID))
                    add(category, creative->ID, creative->Name);
            }
        } else {
            for (const auto &module : m_authService->GetAllModules(Token)) {
                if (const auto category = byId.value(module->CategoryID))
                    add(category, module->ID, TranslateText(module->Name));
            }
        }
        break;
    }
    // Here the categories are themselves the resources on which permissions are held, so they
    // become entries and not headings.
    case QVResourceType::QVRT_LISTCAT:
    case QVResourceType::QVRT_CREATIVECAT: {
        const ArrayOfQVCategory records = resourceType == QVResourceType::QVRT_LISTCAT
                                              ? m_sendService->GetListCategories(Token)
                                              : m_sendService->GetCreativeCategories(Token);
        const auto category = single(QStringLiteral("Categories"));
        for (const auto &record : records)
            add(category, record->ID, record->Name);
        break;
    }
    case QVResourceType::QVRT_MAILBOX: {
        // Only receives the second result of the call and is not used afterwards.
        qint32 defaultId = 0;
        const ArrayOfQVInboundAddress records = m_sendService->GetInboundAddresses(Token, defaultId);
        const auto category = single(QStringLiteral("Mailboxes"));
        for (const auto &record : records)
            add(category, record->ID, record->Email);
        break;
    }
    default:
        throw EUserManagerAssertion(
            QStringLiteral("Unrecognized ResourceType(%1) passed to TUserManager.GetResources.")
                .arg(int(resourceType))
                .toStdString());
    }
    return categories;
}

void TUserManager::applyServerFlags(TEntity *entity, const ArrayOfQVResourcePermission &entries)
{
    // Entries are applied in order and a later one overwrites an earlier one, whereas
    // markServerFlags keeps the first. If a resource comes twice, first with Deny and then with
    // Allow, the own flag is Allow and the server flag Deny, so saving treats the cell as changed.
    for (const auto &entry : entries) {
        // Equal keys stand next to each other, so the loop runs until the key changes and reaches
        // every row stored for the resource.
        for (auto it = m_resourceIndex.constFind(entry->ResourceID);
             it != m_resourceIndex.cend() && it.key() == entry->ResourceID; ++it) {
            for (const auto &permission : std::as_const(entry->Permissions)) {
                // Permission types that this load did not return have no column and are passed
                // over.
                const auto type = m_typeIndex.constFind(permission->PermissionTypeID);
                if (type != m_typeIndex.cend())
                    entity->GetPermission(it.value(), type.value()).setFlag(flagOf(permission->Flag));
            }
        }
    }
}

// What saving compares against: the first entry of a resource in the entity's first record, and in it
// the first flag of a permission type.
void TUserManager::markServerFlags(TEntity *entity, const ArrayOfQVResourcePermission &entries)
{
    QSet<qint32> seenResources;
    for (const auto &entry : entries) {
        if (seenResources.contains(entry->ResourceID))
            continue;
        seenResources.insert(entry->ResourceID);
        for (auto it = m_resourceIndex.constFind(entry->ResourceID);
             it != m_resourceIndex.cend() && it.key() == entry->ResourceID; ++it) {
            for (const auto &permission : std::as_const(entry->Permissions)) {
                const auto type = m_typeIndex.constFind(permission->PermissionTypeID);
                if (type == m_typeIndex.cend())
                    continue;
                // Cells are laid out row by row, one row per resource. With 3 types, row 2 and
                // type 1 give cell 2 * 3 + 1 = 7. RecalculateInherited and changesOf rely on the
                // same formula.
                quint8 &cell = entity->m_cells[it.value() * entity->m_typeCount + type.value()];
                if (cell & HasServerBit)
                    continue;
                // OR is enough because LoadPermissions has just zeroed the cells and the test
                // above lets each cell through only once.
                cell = quint8(cell | HasServerBit | (flagOf(permission->Flag) << ServerShift));
            }
        }
    }
}

// Replaces the permission state of all entities, so edits that were not saved are lost. Inherited
// flags are zero afterwards; RecalculateInherited has to run for each pair whose inherited flag is
// needed.
TPermissionTypes TUserManager::LoadPermissions(const TUMCategories &categories, QVResourceType resourceType)
{
    ArrayOfQVGroupResourcePermissions groupRecords;
    ArrayOfQVUserResourcePermissions userRecords;
    ArrayOfQVPermissionType typeRecords;
    m_userService->GetResourcePermissions(Token, {}, resourceType, groupRecords, userRecords, typeRecords);

    m_resourceIds.clear();
    m_resourceIndex.clear();
    for (const auto &category : categories) {
        for (const auto &resource : std::as_const(category->Resources)) {
            // The position in this running order becomes the resource's row number, so callers
            // must index resources in the order of the categories they passed in.
            m_resourceIndex.insert(resource->ID, m_resourceIds.size());
            m_resourceIds.append(resource->ID);
        }
    }
    // Drops null entries and those for resources that were not passed in. The later loops depend
    // on this, as they use each entry without a null check.
    const auto keepLoaded = [this](ArrayOfQVResourcePermission &entries) {
        entries.removeIf([this](const std::shared_ptr<QVResourcePermission> &entry) {
            return !entry || !m_resourceIndex.contains(entry->ResourceID);
        });
    };
    for (const auto &record : std::as_const(groupRecords))
        keepLoaded(record->ResourcePermissions);
    for (const auto &record : std::as_const(userRecords))
        keepLoaded(record->ResourcePermissions);
    ServerGroupPermissions = groupRecords;
    ServerUserPermissions = userRecords;

    TPermissionTypes types;
    m_typeIds.clear();
    m_typeIndex.clear();
    for (const auto &record : std::as_const(typeRecords)) {
        auto type = std::make_shared<TPermissionType>();
        type->ID = record->ID;
        type->Name = record->Name;
        type->ResourceType = record->ResourceType;
        type->Parameter = record->Parameter;
        // A repeated type ID still gets its own column, which keeps columns in line with the
        // returned list, but lookups by ID lead to the first one.
        if (!m_typeIndex.contains(type->ID))
            m_typeIndex.insert(type->ID, m_typeIds.size());
        m_typeIds.append(type->ID);
        types.append(type);
    }

    const qsizetype typeCount = m_typeIds.size();
    // One byte per resource and type: 200 resources with 4 types cost 800 bytes for each group and
    // each user.
    const size_t cellCount = size_t(m_resourceIds.size()) * size_t(typeCount);
    const auto reset = [&](TEntity *entity) {
        entity->m_typeCount = typeCount;
        entity->m_cells.assign(cellCount, 0);
        // assign keeps the old capacity, so a small load after a large one would otherwise hold on
        // to the larger buffers of every entity.
        entity->m_cells.shrink_to_fit();
    };
    QHash<qint32, TEntity *> groupsById, usersById;
    // Goes through the owning list and not the tree, so cells are also laid out for groups that
    // are not linked anywhere.
    for (const auto &group : m_groups) {
        reset(group.get());
        if (!groupsById.contains(group->ID))
            groupsById.insert(group->ID, group.get());
    }
    for (const auto &user : m_users) {
        reset(user.get());
        if (!usersById.contains(user->ID))
            usersById.insert(user->ID, user.get());
    }
    QSet<qint32> firstRecord;
    for (const auto &record : std::as_const(ServerGroupPermissions)) {
        if (TEntity *group = groupsById.value(record->GroupID)) {
            applyServerFlags(group, record->ResourcePermissions);
            // All records of a group set own flags, but only its first one counts as the state to
            // compare with when saving.
            if (!firstRecord.contains(record->GroupID)) {
                firstRecord.insert(record->GroupID);
                markServerFlags(group, record->ResourcePermissions);
            }
        }
    }
    // Groups and users are numbered separately. Without the reset, a user with the same ID as a
    // group seen above would get no server flags.
    firstRecord.clear();
    for (const auto &record : std::as_const(ServerUserPermissions)) {
        if (TEntity *user = usersById.value(record->UserID)) {
            applyServerFlags(user, record->ResourcePermissions);
            if (!firstRecord.contains(record->UserID)) {
                firstRecord.insert(record->UserID);
                markServerFlags(user, record->ResourcePermissions);
            }
        }
    }
    // Has to come last: it needs the row and column lists as well as the cells that were just laid
    // out.
    markEditable(resourceType);
    return types;
}

// Only sets the editable bit and never clears it, so it depends on cells that have just been
// zeroed. Entities outside the tree stay read-only.
void TUserManager::markEditable(QVResourceType resourceType)
{
    const ArrayOfQVResourcePermission effective =
        m_userService->GetEffectiveResourcePermissions(Token, resourceType);
    // Asked once, before any cell is marked, and throws if the current user is not among the
    // loaded users.
    const bool admin = CurrentUserIsAdmin();
    // The first effective record of each resource, and the permission types it lists.
    QHash<qint32, QSet<qint32>> listed;
    for (const auto &record : effective) {
        if (!record || listed.contains(record->ResourceID))
            continue;
        QSet<qint32> &types = listed[record->ResourceID];
        for (const auto &permission : std::as_const(record->Permissions))
            types.insert(permission->PermissionTypeID);
    }
    const qsizetype typeCount = m_typeIds.size();
    ForEachEntity([&](TEntity *entity, TGroup *) {
        if (!entity->hasPermissions())
            return;
        // Top-level entities are editable for administrators only. If the service lists types 1
        // and 2 for a resource, another user can edit these two on entities further down, but not
        // type 3, and nothing on a root group.
        const bool topLevel = IsTopLevel(entity);
        for (qsizetype r = 0; r < m_resourceIds.size(); ++r) {
            const auto found = listed.constFind(m_resourceIds.at(r));
            for (qsizetype p = 0; p < typeCount; ++p) {
                // A user who is not an administrator and holds nothing on a resource may not hand
                // out rights on it.
                const bool editable =
                    found == listed.cend() ? admin : admin || (!topLevel && found->contains(m_typeIds.at(p)));
                if (editable)
                    entity->GetPermission(r, p).setEditable(true);
            }
        }
    });
}

// Passes one permission down through the entity's subtree and returns what the entity reports to
// its parent. Taking the maximum works because the flags are numbered in rising order: none, Deny,
// Allow, Allow all.
quint8 TUserManager::propagate(TEntity *entity, quint8 incoming, qsizetype cell)
{
    TPermission permission(entity, cell);
    // The old value is kept in the maximum because a user can be reached through several groups,
    // and the strongest of their flags must win regardless of order.
    permission.setInheritedFlag(std::max(permission.InheritedFlag(), incoming));
    if (!entity->isGroup())
        return PfNoAccess;
    auto *group = static_cast<TGroup *>(entity);
    // Read before any sub-group reports back, so siblings do not influence each other. A group
    // with no own flag that inherits Deny passes Deny to all its sub-groups, even if the first one
    // reports Allow.
    const quint8 down = permission.ToSubGroups();
    for (TGroup *sub : std::as_const(group->SubGroups)) {
        const quint8 up = propagate(sub, down, cell);
        permission.setInheritedFlag(std::max(permission.InheritedFlag(), up));
    }
    // Read after all sub-groups have reported, so that users see what came up. If a sub-group has
    // its own Allow, it reports Allow, the group with no own flag then inherits Allow, and its
    // users receive Allow.
    const quint8 toUsers = permission.ToUsers();
    for (TUser *user : std::as_const(group->Users))
        propagate(user, toUsers, cell);
    return permission.ToParent();
}

void TUserManager::RecalculateInherited(qsizetype resourceIndex, qsizetype permissionIndex)
{
    const qsizetype cell = resourceIndex * m_typeIds.size() + permissionIndex;
    // propagate can only raise an inherited flag, so the old values must go first or a withdrawn
    // permission would linger.
    ForEachEntity([cell](TEntity *entity, TGroup *) {
        if (entity->hasPermissions())
            TPermission(entity, cell).setInheritedFlag(PfNoAccess);
    });
    // Nothing stands above a root, so each walk starts with no access, and what the root would
    // report upwards is discarded.
    for (TGroup *root : std::as_const(RootGroups)) {
        if (root->hasPermissions())
            propagate(root, PfNoAccess, cell);
    }
}

// Returns null when nothing differs, which is how the caller knows to leave the entity out. The
// record comes back without its GroupID or UserID, because the two record types name that field
// differently.
template <class Record> std::shared_ptr<Record> TUserManager::changesOf(TEntity *entity) const
{
    std::shared_ptr<Record> record;
    if (!entity->hasPermissions())
        return record;
    const qsizetype typeCount = m_typeIds.size();
    for (qsizetype r = 0; r < m_resourceIds.size(); ++r) {
        std::shared_ptr<QVResourcePermission> entry;
        for (qsizetype p = 0; p < typeCount; ++p) {
            const quint8 cell = entity->m_cells[size_t(r * typeCount + p)];
            const quint8 own = cell & OwnMask;
            // Where the server sent a flag, any difference counts: a loaded Deny that was cleared
            // is sent as no access. Where it sent none, only an own flag other than no access
            // counts, so untouched cells produce nothing.
            const bool changed =
                (cell & HasServerBit) ? own != ((cell >> ServerShift) & OwnMask) : own != PfNoAccess;
            if (!changed)
                continue;
            // Created at the first changed permission, so resources without changes do not appear
            // in the record.
            if (!entry) {
                entry = std::make_shared<QVResourcePermission>();
                entry->ResourceID = m_resourceIds.at(r);
            }
            auto permission = std::make_shared<QVPermission>();
            permission->PermissionTypeID = m_typeIds.at(p);
            permission->Flag = QVPermissionFlag(own);
            entry->Permissions.append(permission);
        }
        if (entry) {
            if (!record)
                record = std::make_shared<Record>();
            record->ResourcePermissions.append(entry);
        }
    }
    return record;
}

// Walks the owning lists and not the tree, so a user who is in several groups yields a single
// record. Both output lists are emptied first, whatever the caller had in them.
void TUserManager::BuildPermissionChanges(ArrayOfQVGroupResourcePermissions &groups,
                                          ArrayOfQVUserResourcePermissions &users) const
{
    groups.clear();
    users.clear();
    for (const auto &group : m_groups) {
        if (auto record = changesOf<QVGroupResourcePermissions>(group.get())) {
            record->GroupID = group->ID;
            groups.append(record);
        }
    }
    for (const auto &user : m_users) {
        if (auto record = changesOf<QVUserResourcePermissions>(user.get())) {
            record->UserID = user->ID;
            users.append(record);
        }
    }
}

void TUserManager::SavePermissions()
{
    ArrayOfQVGroupResourcePermissions groups;
    ArrayOfQVUserResourcePermissions users;
    BuildPermissionChanges(groups, users);
    // Without changes no call is made.
    if (groups.isEmpty() && users.isEmpty())
        return;
    // The server bits in the cells stay as loaded, so these differences go on counting as changes
    // until LoadPermissions runs again.
    m_userService->SetResourcePermissions(Token, groups, users);
}
