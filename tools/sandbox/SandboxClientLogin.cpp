// Logging in as a client user: the groups of a client and the users of one of its groups, as the
// system administrator picks them. The session's own client has the demo data's groups and users; a
// client created here has the one group and user its account was opened with.

#include "SandboxClientAdmin.h"
#include "SandboxDispatch.h"
#include "SandboxFault.h"
#include "SandboxUserAdmin.h"

#include "server/QVWebServicesMessages.h"

namespace qv::sandbox {

using namespace QVWebServices;
using Users = QVUserManagerSoap;

namespace {

// The asked client's ID, for a system administrator only; a client no set holds is refused.
qint32 clientOf(SandboxCall &call, const std::shared_ptr<QVClient> &client)
{
    if (!call.currentUser().sysAdmin)
        raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                   QStringLiteral("Only a system administrator may see another client's users."));
    if (!client)
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("A client is required."));
    for (const auto &set : std::as_const(clientAdmin(call.state).sets)) {
        for (const auto &known : set->Clients) {
            if (known && known->ID == client->ID)
                return client->ID;
        }
    }
    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
               QStringLiteral("No client has ID %1.").arg(client->ID));
}

bool isOwnClient(const SandboxState &state, qint32 clientId)
{
    return state.client && state.client->ID == clientId;
}

const SandboxClientAdmin::Account *accountOf(const SandboxState &state, qint32 clientId)
{
    if (!state.clientAdmin)
        return nullptr;
    const auto found = state.clientAdmin->accounts.constFind(clientId);
    return found == state.clientAdmin->accounts.cend() ? nullptr : &*found;
}

} // namespace

void openClientAccount(SandboxState &state, const QVClient &client)
{
    SandboxUserAdminData &data = state.userAdmin;
    SandboxClientAdmin::Account account;
    account.group = std::make_shared<QVGroup>();
    account.group->ID = data.nextGroupId++;
    account.group->Name = QStringLiteral("Administrators");
    account.user = std::make_shared<QVUser>();
    account.user->ID = data.nextUserId++;
    account.user->FirstName = QStringLiteral("Client");
    account.user->LastName = QStringLiteral("Administrator");
    account.user->MemberOf = {account.group->ID};
    account.user->Created = account.user->Modified = QDateTime::currentDateTime();
    // No password is made up for it: only a system administrator's login as the client opens it. No
    // module is granted either, as the sandbox holds no account data but the demo client's.
    SandboxUser login;
    login.login = QStringLiteral("administrator.%1").arg(client.ID);
    while (state.userByLogin(login.login)) // logins are unique over every client
        login.login += QLatin1Char('_');
    login.info = account.user;
    state.users.append(login);
    clientAdmin(state).accounts.insert(client.ID, account);
}

void closeClientAccount(SandboxState &state, qint32 clientId)
{
    const SandboxClientAdmin::Account account = clientAdmin(state).accounts.take(clientId);
    if (!account.user)
        return;
    state.closeSessions(account.user->ID);
    state.users.removeIf([&](const SandboxUser &user) { return user.info == account.user; });
}

std::shared_ptr<QVClient> clientOfUser(SandboxState &state, qint32 userId)
{
    if (state.clientAdmin) {
        for (auto it = state.clientAdmin->accounts.cbegin(); it != state.clientAdmin->accounts.cend(); ++it) {
            if (it->user->ID != userId)
                continue;
            for (const auto &set : std::as_const(state.clientAdmin->sets)) {
                for (const auto &client : set->Clients) {
                    if (client->ID == it.key())
                        return client;
                }
            }
        }
    }
    return state.client;
}

void addClientLoginHandlers(SandboxDispatcher &d)
{
    // The whole group tree of the client: every group with its members, and the nesting from the
    // root groups down, children in the order they were made.
    d.add<Users::GetClientGroupsRequest, Users::GetClientGroupsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const qint32 clientId = clientOf(call, in.Client);
            const SandboxUserAdminData &data = call.state.userAdmin;
            if (const auto *account = accountOf(call.state, clientId)) {
                auto group = std::make_shared<QVGroup>(*account->group);
                group->Users = {account->user->ID};
                out.result.append(group);
                out.Nested.append(std::make_shared<QVNestedGroup>());
                out.Nested.first()->ID = group->ID;
                return;
            }
            if (!isOwnClient(call.state, clientId))
                return;
            for (qint32 id : data.groupOrder)
                out.result.append(sandboxGroupWithMembers(call.state, id));
            for (qint32 id : data.groupOrder) {
                if (data.groups.value(id)->ParentID == 0)
                    out.Nested.append(sandboxNestedGroup(call.state, id));
            }
        });

    // The members of one group of the client, by user ID.
    d.add<Users::GetClientGroupUsersRequest, Users::GetClientGroupUsersResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const qint32 clientId = clientOf(call, in.Client);
            const SandboxUserAdminData &data = call.state.userAdmin;
            if (const auto *account = accountOf(call.state, clientId);
                account && account->group->ID == in.GroupID) {
                out.result.append(std::make_shared<QVUser>(*account->user));
                return;
            }
            if (!isOwnClient(call.state, clientId) || !data.groups.contains(in.GroupID))
                raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                           QStringLiteral("The client has no group %1.").arg(in.GroupID));
            for (const auto &user : data.users) {
                if (user->MemberOf.contains(in.GroupID))
                    out.result.append(std::make_shared<QVUser>(*user));
            }
        });
}

} // namespace qv::sandbox
