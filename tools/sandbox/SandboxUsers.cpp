// The user manager service: the group tree, users and their logins, the current user and the
// translations. What a user who is not an administrator may change is checked here as well as in the
// console: only what lies below the groups it belongs to.

#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "foundation/Sha1.h"
#include "server/QVWebServicesMessages.h"

#include <algorithm>
#include <functional>

namespace qv::sandbox {

using namespace QVWebServices;
using Users = QVUserManagerSoap;

namespace {

// Used where the caller can see the target but may not change it; a target the caller cannot see
// is reported as not existing instead. It never returns, so the checks that call it need no return
// or else after them.
[[noreturn]] void denied(const QString &message)
{
    raiseFault(QVExceptionType::QVET_ACCESSDENIED, message);
}

// A missing ID yields a null pointer from value(), which becomes a fault here, so callers may
// dereference the result unchecked. The pointer shares the stored record: writing through it
// changes the state directly.
std::shared_ptr<QVGroup> groupOf(SandboxState &state, qint32 id)
{
    const auto group = state.userAdmin.groups.value(id);
    if (!group)
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("The group does not exist."));
    return group;
}

// The counterpart of groupOf for users. It checks only that the user exists, not what the caller
// may see, so a handler that calls it directly must either add userVisible or be dealing with the
// caller's own ID.
std::shared_ptr<QVUser> userOf(SandboxState &state, qint32 id)
{
    const auto user = state.userAdmin.users.value(id);
    if (!user)
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("The user does not exist."));
    return user;
}

// A group the caller may work in: one it sees; a root of its view only when writing to it is allowed.
std::shared_ptr<QVGroup> workGroup(SandboxCall &call, qint32 id, bool rootsToo)
{
    const qint32 caller = call.currentUser().id();
    const auto group = groupOf(call.state, id);
    // An unseen group gets the same fault and text as a missing one, so the caller cannot tell the
    // two apart. This has to come before the root check below, whose message admits that the group
    // exists.
    if (!sandboxVisibleGroups(call.state, caller).contains(id))
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("The group does not exist."));
    // Reading a group or putting something below it passes rootsToo as true; changing or deleting
    // the group, or changing who is in it, passes false.
    if (!rootsToo && sandboxIsTopLevelGroup(call.state, caller, id))
        denied(QStringLiteral("You may not change a group of which you are a member."));
    return group;
}

// One visible group is enough: a user in groups 4 and 9 is seen by a caller who sees only 9. A
// user in no group at all matches nothing and is seen by administrators only.
bool userVisible(const SandboxState &state, qint32 caller, const QVUser &user)
{
    if (sandboxIsAdmin(state, caller))
        return true;
    const QSet<qint32> visible = sandboxVisibleGroups(state, caller);
    return std::any_of(user.MemberOf.cbegin(), user.MemberOf.cend(),
                       [&](qint32 g) { return visible.contains(g); });
}

// A user the caller may change: one it sees, not directly in a root group of its view.
std::shared_ptr<QVUser> workUser(SandboxCall &call, qint32 id)
{
    const qint32 caller = call.currentUser().id();
    const auto user = userOf(call.state, id);
    // Same order as in workGroup: visibility first, with the text of a missing user, and only then
    // the refusal that admits the user exists.
    if (!userVisible(call.state, caller, *user))
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("The user does not exist."));
    if (sandboxIsTopLevelUser(call.state, caller, id))
        denied(QStringLiteral("You may not change a user in a group of which you are a member."));
    return user;
}

// Checks the whole list before handing anything back, so a fault on the last ID leaves the earlier
// users unchanged as long as callers edit only the returned list. Repeated IDs stay in the result,
// so the callers' edits must bear being applied twice.
QList<std::shared_ptr<QVUser>> workUsers(SandboxCall &call, const ArrayOfInt &ids)
{
    QList<std::shared_ptr<QVUser>> users;
    for (qint32 id : ids) {
        // Tested before workUser, so it holds for administrators too: nobody changes their own
        // memberships through these requests.
        if (id == call.currentUser().id())
            denied(QStringLiteral("You may not change your own groups."));
        users.append(workUser(call, id));
    }
    return users;
}

// The client's password rules, each broken one a line.
QStringList policyViolations(const SandboxState &state, const QString &login, const QString &password)
{
    QStringList broken;
    // A client without a policy gets a default-constructed one, so the code below never has to
    // test for null.
    const QVPasswordPolicy policy =
        state.client->PasswordPolicy ? *state.client->PasswordPolicy : QVPasswordPolicy();
    // For an empty password any_of is false, so each required kind of character counts as missing.
    const auto has = [&](const std::function<bool(QChar)> &test) {
        return std::any_of(password.cbegin(), password.cend(), test);
    };
    if (password == login)
        broken << QStringLiteral("Password must be different from username.");
    // Only the plain ranges A-Z, a-z and 0-9 count in these three tests; an accented capital such
    // as É does not satisfy the upper case rule.
    if (policy.IsUpperCaseRequired && !has([](QChar c) { return c >= u'A' && c <= u'Z'; }))
        broken << QStringLiteral("Password must contain at least one upper case character.");
    if (policy.IsLowerCaseRequired && !has([](QChar c) { return c >= u'a' && c <= u'z'; }))
        broken << QStringLiteral("Password must contain at least one lower case character.");
    if (policy.IsDigitRequired && !has([](QChar c) { return c >= u'0' && c <= u'9'; }))
        broken << QStringLiteral("Password must contain at least one digit (0-9).");
    // The set ends with a space, so a space counts as a special character, while an underscore
    // does not.
    if (policy.IsSpecialCharRequired &&
        !has([](QChar c) { return QStringLiteral("~!@#$%^&*()-+ ").contains(c); }))
        broken << QStringLiteral("Password must contain at least one special character.");
    // A limit below 1 means no limit. With a maximum of 12, 12 characters pass and 13 are refused;
    // with a minimum of 8, 8 pass and 7 are refused.
    if (policy.MaximumLength >= 1 && password.size() > policy.MaximumLength)
        broken << QStringLiteral("Password cannot have more than %1 characters.").arg(policy.MaximumLength);
    if (policy.MinimumLength >= 1 && password.size() < policy.MinimumLength)
        broken << QStringLiteral("Password cannot have fewer than %1 characters.").arg(policy.MinimumLength);
    return broken;
}

// Reports every broken rule in one fault, joined by spaces, rather than stopping at the first.
// Callers run it before they store anything, so a refused password leaves the login as it was.
void checkPassword(const SandboxState &state, const QString &login, const QString &password)
{
    const QStringList broken = policyViolations(state, login, password);
    if (!broken.isEmpty())
        raiseFault(QVExceptionType::QVET_INVALIDPASSWORD,
                   QStringLiteral("The password does not meet the password policy. ") +
                       broken.join(QLatin1Char(' ')));
}

// loginId is the login being renamed, which may keep its own name or change only its case. A new
// login passes 0, which exempts no record because login IDs are dealt from 1 upwards.
void checkLoginName(const SandboxState &state, const QString &name, qint32 loginId)
{
    if (name.trimmed().isEmpty())
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("A login needs a name."));
    for (const SandboxLoginRecord &record : state.userAdmin.logins) {
        // Case is ignored because credentialsOf and removeCredentials also find entries that way.
        // If "Anna" and "anna" could both exist, a change to one might land on the other's
        // credentials.
        if (record.id != loginId && record.name.compare(name, Qt::CaseInsensitive) == 0)
            raiseFault(QVExceptionType::QVET_ALREADYEXISTS, QStringLiteral("That login name is taken."));
    }
}

// The login must belong to userId, because the callers have checked their rights on that user
// only; without the test a caller could pass its own user ID with somebody else's login ID. The
// reference points into the stored map and is valid only while the record stays there.
SandboxLoginRecord &loginOf(SandboxState &state, qint32 userId, qint32 loginId)
{
    auto it = state.userAdmin.logins.find(loginId);
    if (it == state.userAdmin.logins.end() || it->userId != userId)
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("The login does not exist."));
    return *it;
}

// Null if no entry has the name. The pointer leads into the state.users list, so it must not be
// kept across an append or a removal there.
SandboxUser *credentialsOf(SandboxState &state, const QString &loginName)
{
    for (SandboxUser &entry : state.users) {
        if (entry.login.compare(loginName, Qt::CaseInsensitive) == 0)
            return &entry;
    }
    return nullptr;
}

// Stops after the first match, as there is one entry per login; the index would also be off by one
// after removeAt if the loop went on. A name without an entry is no error.
void removeCredentials(SandboxState &state, const QString &loginName)
{
    for (qsizetype i = 0; i < state.users.size(); ++i) {
        if (state.users.at(i).login.compare(loginName, Qt::CaseInsensitive) == 0) {
            state.users.removeAt(i);
            return;
        }
    }
}

// Builds the form that is sent to the client. The stored record holds no password or hash, so none
// can go out with it.
std::shared_ptr<QVLogin> loginRecord(const SandboxLoginRecord &record)
{
    auto login = std::make_shared<QVLogin>();
    login->ID = record.id;
    login->Name = record.name;
    login->Expires = record.expires;
    login->Expiration = record.expiration;
    login->ChangePW = record.changePassword;
    login->IsFTPUser = record.ftpUser;
    login->Created = record.created;
    login->Modified = record.modified;
    return login;
}

// Hands out a copy, so the user's record does not share the entry in the state's list. An unknown
// ID gives null, which copyDetails stores as it is.
std::shared_ptr<QVTimeZoneInfo> zoneOf(const SandboxState &state, qint32 id)
{
    for (const auto &zone : state.timeZones) {
        if (zone->TimeZoneID == id)
            return std::make_shared<QVTimeZoneInfo>(*zone);
    }
    return nullptr;
}

// A template because the create and update requests are separate types with the same fields. Each
// field is overwritten, so a value left empty in the request clears the stored one; ID, MemberOf
// and Created are left to the caller.
template <class In> void copyDetails(const SandboxState &state, QVUser &user, const In &in)
{
    user.FirstName = in.FirstName;
    user.LastName = in.LastName;
    user.Title = in.Title;
    user.Email = in.Email;
    user.Phone = in.Phone;
    user.Zip = in.Zip;
    user.TimeOffset = in.TimeOffset;
    user.StartupModuleID = in.StartupModuleID;
    user.ShowPeers = in.ShowPeers;
    user.UserCulture = in.UserCulture;
    user.TimeZoneInfo = zoneOf(state, in.TimeZoneID);
    user.TranslationID = in.TranslationID;
    user.ZQLogin = in.ZQLogin;
    user.Modified = QDateTime::currentDateTime();
}

// Walks the state's modules rather than the IDs, so the result keeps the module order and an ID
// that no module has drops out.
ArrayOfQVModuleInfo modulesFrom(const SandboxState &state, const QSet<qint32> &ids)
{
    ArrayOfQVModuleInfo modules;
    for (const auto &module : state.modules) {
        if (ids.contains(module->ID)) {
            auto info = std::make_shared<QVModuleInfo>();
            info->ID = module->ID;
            info->Name = module->Name;
            modules.append(info);
        }
    }
    return modules;
}

// A resource counts as soon as one of its permission types has a flag of 2 or more: flags 0, 1, 2
// admit it, flags 0, 1, 1 do not, and neither does an empty map.
QSet<qint32> allowedOf(const QHash<qint32, QMap<qint32, quint8>> &flags)
{
    QSet<qint32> allowed;
    for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
        if (std::any_of(it->cbegin(), it->cend(), [](quint8 flag) { return flag >= 2; }))
            allowed.insert(it.key());
    }
    return allowed;
}

} // namespace

// The handlers capture nothing and reach the shared state through the call. Those that change it
// raise their faults before the first write, so a refused request leaves nothing half done; keep
// that order when adding a check.
void addUserManagerHandlers(SandboxDispatcher &d)
{
    d.add<Users::GetCurrentUserInfoRequest, Users::GetCurrentUserInfoResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            // Sends a copy, so the reply does not share the stored record.
            out.result = std::make_shared<QVUser>(*call.currentUser().info);
        });

    d.add<Users::GetAvailableTranslationsRequest, Users::GetAvailableTranslationsResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            for (const SandboxTranslation &translation : std::as_const(call.state.translations))
                out.result.append(std::make_shared<QVTranslation>(*translation.translation));
        });

    // Without a token: the console loads the phrases before anyone logs in. A translation the
    // server does not have has no phrases.
    d.add<Users::GetTranslatedPhrasesRequest, Users::GetTranslatedPhrasesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            for (const SandboxTranslation &translation : std::as_const(call.state.translations)) {
                if (translation.translation->ID != in.TranslationID)
                    continue;
                for (const auto &phrase : translation.phrases)
                    out.result.append(std::make_shared<QVTranslationPhrase>(*phrase));
            }
        });

    // ---- The group tree and its users ----

    d.add<Users::GetGroupsRequest, Users::GetGroupsResponse>([](SandboxCall &call, const auto &, auto &out) {
        SandboxState &state = call.state;
        const qint32 caller = call.currentUser().id();
        const QSet<qint32> visible = sandboxVisibleGroups(state, caller);
        // Goes by groupOrder because the map would give the groups by ID. The reply carries the
        // visible groups twice: flat here, and as one tree per root below.
        for (qint32 id : std::as_const(state.userAdmin.groupOrder)) {
            if (visible.contains(id))
                out.result.append(sandboxGroupWithMembers(state, id));
        }
        for (qint32 root : sandboxRootGroups(state, caller))
            out.Nested.append(sandboxNestedGroup(state, root));
    });

    d.add<Users::GetUsersRequest, Users::GetUsersResponse>([](SandboxCall &call, const auto &, auto &out) {
        const qint32 caller = call.currentUser().id();
        for (const auto &user : std::as_const(call.state.userAdmin.users)) {
            if (userVisible(call.state, caller, *user))
                out.result.append(std::make_shared<QVUser>(*user));
        }
    });

    d.add<Users::CreateGroupRequest, Users::CreateGroupResponse>([](SandboxCall &call, const auto &in,
                                                                    auto &out) {
        // Roots are allowed here, since the new group goes below the parent and leaves the parent
        // itself unchanged. The call also guarantees that the parent exists, which the lookup of
        // its isolation further down relies on.
        workGroup(call, in.Parent, true);
        if (in.Name.isEmpty())
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("A group needs a name."));
        SandboxUserAdminData &data = call.state.userAdmin;
        auto group = std::make_shared<QVGroup>();
        group->ID = data.nextGroupId++;
        group->ParentID = in.Parent;
        group->Name = in.Name;
        group->Description = in.Description;
        // Isolation comes down from the parent. Below an isolating parent both flags are set even
        // if the request says no; below any other parent the group takes the requested value and
        // is not forced.
        const bool forced = data.groups.value(in.Parent)->IsolateRecipients;
        group->IsolateRecipients = in.IsolateRecipients || forced;
        group->ForceIsolateRecipients = forced;
        group->Created = group->Modified = QDateTime::currentDateTime();
        data.groups.insert(group->ID, group);
        // The map and the order list must be kept in step: GetGroups lists from groupOrder, so a
        // group missing there would not appear in its flat list.
        data.groupOrder.append(group->ID);
        out.result = group->ID;
    });

    d.add<Users::UpdateGroupRequest, Users::UpdateGroupResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxState &state = call.state;
            const auto group = workGroup(call, in.GroupID, false);
            // The rules for a move apply only if the parent really changes, so renaming a group
            // whose parent is 0 does not need the right to make top-level groups.
            if (in.Parent != group->ParentID) {
                if (in.Parent == 0 && !sandboxIsAdmin(state, call.currentUser().id()))
                    denied(QStringLiteral("Only an administrator makes top-level groups."));
                if (in.Parent != 0) {
                    workGroup(call, in.Parent, true);
                    // If group 3 holds group 7, moving 3 below 7 would make each the ancestor of
                    // the other and cut both off from the roots.
                    if (in.Parent == in.GroupID || sandboxGroupsBelow(state, in.GroupID).contains(in.Parent))
                        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                                   QStringLiteral("A group cannot move below itself."));
                }
            }
            group->Name = in.Name;
            group->Description = in.Description;
            group->ParentID = in.Parent;
            group->Modified = QDateTime::currentDateTime();
            // A forced group keeps its isolation whatever the request says. Otherwise a change is
            // pushed to all depths: turning it on isolates and forces every group below, and
            // turning it off clears both flags there, even for a group that had chosen isolation
            // itself.
            if (!group->ForceIsolateRecipients && group->IsolateRecipients != in.IsolateRecipients) {
                group->IsolateRecipients = in.IsolateRecipients;
                for (qint32 id : sandboxGroupsBelow(state, group->ID)) {
                    const auto below = state.userAdmin.groups.value(id);
                    below->IsolateRecipients = in.IsolateRecipients;
                    below->ForceIsolateRecipients = in.IsolateRecipients;
                }
            }
        });

    // The group goes with everything below it; none of them may hold a user.
    d.add<Users::DeleteGroupRequest, Users::DeleteGroupResponse>([](SandboxCall &call, const auto &in,
                                                                    auto &) {
        SandboxState &state = call.state;
        const auto group = workGroup(call, in.GroupID, false);
        // Holds for administrators too.
        if (group->ParentID == 0)
            denied(QStringLiteral("A top-level group cannot be deleted."));
        // Collected before anything is removed, because finding the groups below needs the tree
        // intact.
        QList<qint32> doomed = sandboxGroupsBelow(state, in.GroupID);
        doomed.prepend(in.GroupID);
        // Goes through all users and all doomed groups before the first removal, so one remaining
        // member keeps the whole branch.
        for (const auto &user : std::as_const(state.userAdmin.users)) {
            for (qint32 id : std::as_const(doomed)) {
                if (user->MemberOf.contains(id))
                    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                               QStringLiteral("Remove every user from the group and its sub-groups first."));
            }
        }
        // The map, the order list and the flag tables of each resource kind refer to a group by
        // its ID, so all three are cleared together.
        for (qint32 id : std::as_const(doomed)) {
            state.userAdmin.groups.remove(id);
            state.userAdmin.groupOrder.removeAll(id);
            for (auto &table : state.userAdmin.groupFlags)
                table.remove(id);
        }
    });

    d.add<Users::CreateUserRequest, Users::CreateUserResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxState &state = call.state;
            if (in.MemberOf.isEmpty())
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("A user must be in a group."));
            // Roots are refused: a caller who is not an administrator cannot put a new user
            // directly into a group it belongs to, where workUser would then deny it any change to
            // that user.
            for (qint32 id : in.MemberOf)
                workGroup(call, id, false);
            if (in.FirstName.isEmpty())
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("A user needs a first name."));
            SandboxUserAdminData &data = state.userAdmin;
            auto user = std::make_shared<QVUser>();
            user->ID = data.nextUserId++;
            copyDetails(state, *user, in);
            user->MemberOf.clear();
            // Repeated IDs collapse, keeping the first position: 4, 4, 9 becomes 4, 9.
            for (qint32 id : in.MemberOf) {
                if (!user->MemberOf.contains(id))
                    user->MemberOf.append(id);
            }
            // copyDetails has just stamped Modified, so a new user starts with both times equal.
            user->Created = user->Modified;
            data.users.insert(user->ID, user);
            // From here on the user's module grants follow its permissions. No refresh is needed
            // yet, since the grants sit on logins and the user has none; CreateLogin does it.
            data.managedUsers.insert(user->ID);
            out.result = user->ID;
        });

    d.add<Users::UpdateUserRequest, Users::UpdateUserResponse>([](SandboxCall &call, const auto &in, auto &) {
        SandboxState &state = call.state;
        const qint32 caller = call.currentUser().id();
        // Everybody may change their own details; others' only where they may work.
        const auto user = in.UserID == caller ? userOf(state, caller) : workUser(call, in.UserID);
        if (in.FirstName.isEmpty())
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("A user needs a first name."));
        // Saved first, because user is the stored record itself and copyDetails overwrites the
        // value.
        const bool showPeers = user->ShowPeers;
        copyDetails(state, *user, in);
        if (in.UserID == caller && !sandboxIsAdmin(state, caller))
            user->ShowPeers = showPeers; // not for oneself to widen
    });

    d.add<Users::DeleteUserRequest, Users::DeleteUserResponse>([](SandboxCall &call, const auto &in, auto &) {
        SandboxState &state = call.state;
        if (in.UserID == call.currentUser().id())
            denied(QStringLiteral("You may not delete yourself."));
        // Called only for its checks; the returned record is not needed.
        workUser(call, in.UserID);
        SandboxUserAdminData &data = state.userAdmin;
        for (auto it = data.logins.begin(); it != data.logins.end();) {
            if (it->userId == in.UserID) {
                // The credentials are found by the login's name, so they must go before the erase
                // destroys the record that holds it.
                removeCredentials(state, it->name);
                it = data.logins.erase(it);
            } else {
                ++it;
            }
        }
        state.closeSessions(in.UserID);
        // No group needs editing, as membership is kept only in the user's own MemberOf.
        data.users.remove(in.UserID);
        data.managedUsers.remove(in.UserID);
        for (auto &table : data.userFlags)
            table.remove(in.UserID);
    });

    d.add<Users::AddUsersToGroupRequest, Users::AddUsersToGroupResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            workGroup(call, in.GroupID, false);
            // workUsers finishes checking the whole list before the first pass of the loop. A user
            // already in the group is left as is, so repeating a request does no harm.
            for (const auto &user : workUsers(call, in.Users)) {
                if (!user->MemberOf.contains(in.GroupID))
                    user->MemberOf.append(in.GroupID);
            }
            // Module permissions depend on the groups, so the grants stored with the logins have
            // to be brought up to date after each change of membership.
            refreshModuleGrants(call.state);
        });

    d.add<Users::RemoveUsersFromGroupRequest, Users::RemoveUsersFromGroupResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            workGroup(call, in.GroupID, false);
            const auto users = workUsers(call, in.Users);
            for (const auto &user : users) {
                // True if no other group would remain: removing 5 is refused for a user in 5 alone
                // but allowed for one in 5 and 8. A user who is not in 5 but in 8 passes and stays
                // unchanged. This loop is separate from the removal so that one refusal stops the
                // whole request.
                if (user->MemberOf.count(in.GroupID) == user->MemberOf.size())
                    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                               QStringLiteral("A user must be in at least one group."));
            }
            for (const auto &user : users)
                user->MemberOf.removeAll(in.GroupID);
            refreshModuleGrants(call.state);
        });

    d.add<Users::MoveUsersRequest, Users::MoveUsersResponse>([](SandboxCall &call, const auto &in, auto &) {
        workGroup(call, in.Source, false);
        workGroup(call, in.Dest, false);
        // A user who was not in the source still joins the destination. If both are the same
        // group, the user is taken out and put back, so no one ends up without a group.
        for (const auto &user : workUsers(call, in.Users)) {
            user->MemberOf.removeAll(in.Source);
            if (!user->MemberOf.contains(in.Dest))
                user->MemberOf.append(in.Dest);
        }
        refreshModuleGrants(call.state);
    });

    d.add<Users::GetGroupModulesRequest, Users::GetGroupModulesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // Only reads, so the caller's own root groups are allowed.
            workGroup(call, in.GroupID, true);
            // Asks for a member of this one group with no flags of its own (user 0), which leaves
            // what the group gives.
            out.result = modulesFrom(call.state, allowedOf(sandboxMemberFlags(call.state, {in.GroupID}, 0,
                                                                              QVResourceType::QVRT_MODULE)));
        });

    d.add<Users::GetUserModulesRequest, Users::GetUserModulesResponse>([](SandboxCall &call, const auto &in,
                                                                          auto &out) {
        SandboxState &state = call.state;
        const auto user = userOf(state, in.UserID);
        // Seeing the user is enough here; workUser would wrongly refuse the caller itself and
        // others in its root groups.
        if (!userVisible(state, call.currentUser().id(), *user))
            raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("The user does not exist."));
        QSet<qint32> ids;
        // A managed user's modules are worked out from its permissions, even if it has no login.
        // Any other user's come from the list stored with its login, and without a login the
        // result is empty.
        if (state.userAdmin.managedUsers.contains(in.UserID)) {
            ids = sandboxAllowedResources(state, in.UserID, QVResourceType::QVRT_MODULE);
        } else if (const SandboxUser *login = state.userById(in.UserID)) {
            ids = QSet<qint32>(login->moduleIds.cbegin(), login->moduleIds.cend());
        }
        out.result = modulesFrom(state, ids);
    });

    // ---- Logins ----

    d.add<Users::GetLoginsRequest, Users::GetLoginsResponse>([](SandboxCall &call, const auto &in,
                                                                auto &out) {
        const auto user = userOf(call.state, in.UserID);
        if (!userVisible(call.state, call.currentUser().id(), *user))
            raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("The user does not exist."));
        for (const SandboxLoginRecord &record : std::as_const(call.state.userAdmin.logins)) {
            if (record.userId == in.UserID)
                out.result.append(loginRecord(record));
        }
    });

    d.add<Users::CreateLoginRequest, Users::CreateLoginResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxState &state = call.state;
            // The caller's own user skips workUser, which would refuse a caller who is not an
            // administrator, since the groups it belongs to are the roots of its view.
            const auto user =
                in.UserID == call.currentUser().id() ? userOf(state, in.UserID) : workUser(call, in.UserID);
            checkLoginName(state, in.Name, 0);
            checkPassword(state, in.Name, in.Password);
            SandboxLoginRecord record;
            record.id = state.userAdmin.nextLoginId++;
            record.userId = user->ID;
            record.name = in.Name;
            record.expires = in.Expires;
            record.expiration = in.Expiration;
            record.changePassword = in.ChangePWNextLogin;
            record.ftpUser = in.IsFTPUser;
            record.created = record.modified = QDateTime::currentDateTime();
            state.userAdmin.logins.insert(record.id, record);
            // A login is kept in two places, the record above and this entry for logging in, and
            // only the name links them. Each change of name or removal must reach both.
            SandboxUser credentials;
            credentials.login = in.Name;
            credentials.passwordHash = HashText(in.Password); // as the console hashes at login
            credentials.changePassword = in.ChangePWNextLogin;
            // Shares the user's record instead of copying it, so later changes to the user show
            // through every login.
            credentials.info = user;
            state.users.append(credentials);
            // The new entry starts without module grants; for a managed user this fills them in.
            refreshModuleGrants(state);
            out.result = record.id;
        });

    d.add<Users::UpdateLoginRequest, Users::UpdateLoginResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxState &state = call.state;
            if (in.UserID != call.currentUser().id())
                workUser(call, in.UserID);
            SandboxLoginRecord &record = loginOf(state, in.UserID, in.LoginID);
            checkLoginName(state, in.Name, record.id);
            // Without a reset the password in the request is ignored and the stored hash stays.
            if (in.ResetPassword)
                checkPassword(state, in.Name, in.Password);
            // Must run while record.name still holds the old name, as that is the only way to find
            // the entry; after the assignment below it would look for the new name and miss it.
            SandboxUser *credentials = credentialsOf(state, record.name);
            if (credentials) {
                credentials->login = in.Name;
                if (in.ResetPassword)
                    credentials->passwordHash = HashText(in.Password);
                credentials->changePassword = in.ChangePWNextLogin;
            }
            record.name = in.Name;
            record.expires = in.Expires;
            record.expiration = in.Expiration;
            record.changePassword = in.ChangePWNextLogin;
            record.ftpUser = in.IsFTPUser;
            record.modified = QDateTime::currentDateTime();
        });

    d.add<Users::DeleteLoginRequest, Users::DeleteLoginResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxState &state = call.state;
            if (in.UserID != call.currentUser().id())
                workUser(call, in.UserID);
            // Taken as a copy, so the name and ID remain valid while the stored record is removed.
            const SandboxLoginRecord record = loginOf(state, in.UserID, in.LoginID);
            removeCredentials(state, record.name);
            state.userAdmin.logins.remove(record.id);
        });
}

} // namespace qv::sandbox
