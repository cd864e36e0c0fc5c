#pragma once

#include "SandboxState.h"

#include <QHash>
#include <QMap>

#include <optional>

namespace qv::sandbox {

// Client sets with their clients, and the servers a client can live on.
struct SandboxClientAdmin
{
    QMap<qint32, std::shared_ptr<qvws::QVClientSet>> sets; // clients inside, in their order
    qvws::ArrayOfQVContentServer contentServers;
    qvws::ArrayOfQVDatabaseServer databaseServers;
    qvws::ArrayOfQVMTAServer mtaServers;
    qint32 nextSetId = 1;
    qint32 nextClientId = 1;
    qint32 nextDeliveryContextId = 1; // SandboxDeliveryContexts.cpp
    QHash<qint32, QByteArray> logos;  // the logo bytes a client was saved with, by client ID
    // What a created client's account starts with, by client ID (SandboxClientLogin.cpp).
    struct Account
    {
        std::shared_ptr<qvws::QVGroup> group;
        std::shared_ptr<qvws::QVUser> user;
    };
    QHash<qint32, Account> accounts;
};

// Made on first use from the session's own client, which sits in the first set ("Demo Set", with
// the delivery contexts "Default" and "Bulk") beside a second, empty one ("Spare Set"); reset
// state.clientAdmin to start again.
SandboxClientAdmin &clientAdmin(SandboxState &state);
void addDemoVmtas(SandboxClientAdmin &admin); // SandboxVmta.cpp: 5,000 VMTAs on the first server

struct SandboxCall;
// The client administration of a system administrator's call; any other caller is refused.
SandboxClientAdmin &clientAdminFor(SandboxCall &call);
// The set of that ID; an unknown one is refused.
qvws::QVClientSet &clientSetById(SandboxClientAdmin &admin, qint32 id);
// A created client's account: one group "Administrators" with one user who has a login but no password
// yet, so that a system administrator can log in as it; closed with its sessions when the client is
// deleted (SandboxClientLogin.cpp).
void openClientAccount(SandboxState &state, const qvws::QVClient &client);
void closeClientAccount(SandboxState &state, qint32 clientId);
// The client whose account the user is in: a created client's, else the session's own client.
std::shared_ptr<qvws::QVClient> clientOfUser(SandboxState &state, qint32 userId);

// A saved client's logo at the path of its content address + "/images/" + its icon name, as the server
// publishes it; nothing for any other path.
std::optional<QByteArray> clientLogoAt(const SandboxState &state, const QString &path, QString *fileName);

} // namespace qv::sandbox
