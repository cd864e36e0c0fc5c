// Client administration: client sets and their clients, the servers they live on, and the calls that
// create, change and delete them (for the system administrator only).

#include "SandboxClientAdmin.h"
#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

#include <QUrl>

namespace qv::sandbox {

using namespace QVWebServices;
using Clients = QVClientManagerSoap;
using Clients2 = QVClientManager2Soap;

namespace {

// Builds a record of any type that has ID and Name fields, which spares the seeding code below
// from repeating the three steps for servers, sets and contexts. The name is read as Latin-1, so
// it suits plain literals only.
template <class T> std::shared_ptr<T> named(qint32 id, const char *name)
{
    auto item = std::make_shared<T>();
    item->ID = id;
    item->Name = QString::fromLatin1(name);
    return item;
}

// The default flag is stored on the context itself. A client does not look at it here: it names
// its own default in DefaultDC, so the two are set separately when seeding.
std::shared_ptr<QVDeliveryContext> deliveryContext(qint32 id, const char *name, bool isDefault)
{
    auto context = named<QVDeliveryContext>(id, name);
    context->DefaultDC = isDefault;
    return context;
}

// The demo's other clients: Demo Set takes eleven more beside the session's own client, and eight
// more sets of eleven follow the spare one, each with two VMTAs of its own and a delivery context
// that its clients use; 100 clients in 10 sets in all. Named and numbered in a fixed order.
void addGeneratedClients(SandboxClientAdmin &admin, const QVClient &own)
{
    // The count comes out as 1 own client + 11 in Demo Set + 8 * 11 in the new sets = 100 clients,
    // and 2 seeded sets + 8 = 10 sets.
    constexpr int setsMade = 8, clientsPerSet = 11;
    const auto &server = admin.mtaServers.first();
    qint32 nextVmta = 3; // VMTAs 1 and 2 are Demo Set's
    // Contexts 1 and 2 belong to Demo Set as well, so the eight new sets take 3 to 10 and the next
    // free ID afterwards is 11.
    qint32 nextContext = 3;
    // Fills one set. The ID counter lives in admin and is not reset between calls, so client IDs
    // run on from set to set and stay unique over all of them.
    const auto addClients = [&](QVClientSet &set, qint32 contextId) {
        for (int i = 0; i < clientsPerSet; ++i) {
            const qint32 id = admin.nextClientId++;
            // Starts from a full copy, so server IDs, content address and logo name carry over.
            // The copy still points at the same nested records as the original until they are
            // replaced below.
            auto client = std::make_shared<QVClient>(own);
            client->ID = id;
            // Padded with zeros to three digits, so client 7 is "Client 007" and client 100 is
            // "Client 100". The directory is not padded: client 7 gets "client7" and, from that,
            // the database name "qv4client7".
            client->Name = QStringLiteral("Client %1").arg(id, 3, 10, QLatin1Char('0'));
            client->Directory = QStringLiteral("client%1").arg(id);
            client->DBName = QStringLiteral("qv4") + client->Directory;
            // The same content address and logo as the session's own client, which the sandbox serves.
            // Records of their own, so that saving one client changes no other.
            if (own.Settings)
                client->Settings = std::make_shared<QVClientSettings>(*own.Settings);
            if (own.PasswordPolicy)
                client->PasswordPolicy = std::make_shared<QVPasswordPolicy>(*own.PasswordPolicy);
            client->SetID = set.ID;
            // Gives a spread of 1 to 20 seats that is the same on each run: ID 7 gets 8, ID 19
            // gets 20 and ID 20 starts again at 1.
            client->Seats = 1 + id % 20;
            // The list and the default must agree, because checkDeliveryContexts() refuses a later
            // save of a client whose default is not in its own list.
            client->DeliveryContexts = {contextId};
            client->DefaultDC = contextId;
            set.Clients.append(client);
        }
    };
    // Needs set 1 to be in admin.sets already. Appending to it while reading the source client is
    // fine even though that client is in the same list: the list holds pointers, so growing it
    // does not move the record.
    addClients(*admin.sets.value(1), 1);
    for (int n = 0; n < setsMade; ++n) {
        const qint32 id = admin.nextSetId++;
        auto set = named<QVClientSet>(id, "");
        set->Name = QStringLiteral("Client Set %1").arg(id);
        set->DefaultSettings = std::make_shared<QVClientSettings>();
        set->ClientSetPasswordPolicy = std::make_shared<QVClientSetPasswordPolicy>();
        set->ClientSetPasswordPolicy->ClientSetID = id;
        set->ClientSetPasswordPolicy->MinimumLength = 5;
        set->ClientSetPasswordPolicy->MaximumLength = 128;
        // Runs 1, 2, 3, 1, 2, 3, 1, 2 over the eight sets.
        set->SASeats = 1 + n % 3;
        // VMTA numbers count from 1 and list positions from 0, hence the minus one: the first new
        // set takes numbers 3 and 4 at positions 2 and 3. If the server's list runs out, later
        // sets get fewer VMTAs or none instead of reading past its end.
        for (int k = 0; k < 2 && nextVmta <= server->VMTAs.size(); ++k)
            set->VMTAs.append(std::make_shared<QVVMTA>(*server->VMTAs[nextVmta++ - 1]));
        auto context = deliveryContext(nextContext++, "Default", true);
        // A set that got no VMTA keeps a context without VMTA IDs, since first() must not be
        // called on an empty list.
        if (!set->VMTAs.isEmpty())
            context->VMTAIDs = {set->VMTAs.first()->ID};
        set->DeliveryContexts = {context};
        addClients(*set, context->ID);
        admin.sets.insert(id, set);
    }
    // Moves the shared counter past the contexts made here, so that one created later cannot take
    // the same ID.
    admin.nextDeliveryContextId = nextContext;
}

} // namespace

// Gives the one client administration record of this state, building the demo data on the first
// call and handing back the same object afterwards. Changes made through the reference therefore
// last as long as the state keeps the record.
SandboxClientAdmin &clientAdmin(SandboxState &state)
{
    if (state.clientAdmin)
        return *state.clientAdmin;
    // Built in a local pointer and stored in the state only at the end, so the state never holds a
    // half-filled record.
    auto admin = std::make_shared<SandboxClientAdmin>();
    admin->contentServers = {named<QVContentServer>(1, "content-main"),
                             named<QVContentServer>(2, "content-eu")};
    admin->databaseServers = {named<QVDatabaseServer>(1, "db-main"),
                              named<QVDatabaseServer>(2, "db-archive")};
    admin->mtaServers = {named<QVMTAServer>(1, "mta-1")};

    auto first = named<QVClientSet>(1, "Demo Set");
    first->DeliveryContexts = {deliveryContext(1, "Default", true), deliveryContext(2, "Bulk", false)};
    // Copied rather than shared, so the set's defaults and the session client's settings are
    // separate records. Without a client or settings the set starts with plain defaults.
    first->DefaultSettings = state.client && state.client->Settings
                                 ? std::make_shared<QVClientSettings>(*state.client->Settings)
                                 : std::make_shared<QVClientSettings>();
    first->ClientSetPasswordPolicy = state.clientSetPolicy
                                         ? std::make_shared<QVClientSetPasswordPolicy>(*state.clientSetPolicy)
                                         : std::make_shared<QVClientSetPasswordPolicy>();
    // Set after the copy, so that the policy names this set whatever ID the source policy carried.
    first->ClientSetPasswordPolicy->ClientSetID = 1;
    // The set holds its own copy of the session's client, so edits made to it by the handlers
    // below do not by themselves change state.client. Without a session client the set stays
    // empty.
    if (state.client) {
        auto client = std::make_shared<QVClient>(*state.client);
        client->SetID = 1;
        client->DBServerID = 1;
        client->DBName = QStringLiteral("qv4") + client->Directory;
        client->ContentServerID = 1;
        client->DeliveryContexts = {1};
        client->DefaultDC = 1;
        first->Clients.append(client);
        // New clients are numbered after the session's client: if that one has ID 1, the next one
        // made gets 2.
        admin->nextClientId = client->ID + 1;
    }
    auto second = named<QVClientSet>(2, "Spare Set");
    second->DefaultSettings = std::make_shared<QVClientSettings>();
    second->ClientSetPasswordPolicy = std::make_shared<QVClientSetPasswordPolicy>();
    second->ClientSetPasswordPolicy->ClientSetID = 2;
    second->ClientSetPasswordPolicy->MinimumLength = 5;
    second->ClientSetPasswordPolicy->MaximumLength = 128;
    admin->sets.insert(1, first);
    admin->sets.insert(2, second);
    // Must be set before the generated sets are added, because they draw their IDs from this
    // counter, starting at 3.
    admin->nextSetId = 3;
    // Comes before the generated clients, which copy VMTAs out of the first MTA server's list.
    addDemoVmtas(*admin);
    // The generated clients are copies of the first client in Demo Set, so there has to be one.
    // The copy in the set is used, not state.client, because it already has its server and
    // database fields filled in.
    if (state.manyDemoClients && state.client && !first->Clients.isEmpty())
        addGeneratedClients(*admin, *first->Clients.first());
    state.clientAdmin = admin;
    return *admin;
}

// Finds an uploaded logo by the path it would be fetched from. It works backwards: it builds the
// logo address of each client and compares paths, since the path alone does not name the client.
// The first match wins, and fileName, which may be null, is written only then.
std::optional<QByteArray> clientLogoAt(const SandboxState &state, const QString &path, QString *fileName)
{
    // The state is const here, so the demo data is not built on demand. Until something calls
    // clientAdmin() there are no logos to find.
    if (!state.clientAdmin)
        return std::nullopt;
    for (const auto &set : std::as_const(state.clientAdmin->sets)) {
        for (const auto &client : std::as_const(set->Clients)) {
            // Logos are kept apart from the client records, by client ID. Both the file name and
            // the stored bytes are needed; the seeding above stores no bytes, so a client it made
            // is passed over until a save brings some.
            const auto logo = state.clientAdmin->logos.constFind(client->ID);
            if (client->Icon.isEmpty() || logo == state.clientAdmin->logos.constEnd())
                continue;
            // A content address with path "/demo" or "/demo/" and the icon "logo.png" both give
            // "/demo/images/logo.png"; adding the slash only when it is absent keeps the two
            // equal.
            QString address = client->ContentURL;
            if (!address.endsWith(QLatin1Char('/')))
                address += QLatin1Char('/');
            const QUrl url(address + QStringLiteral("images/") + client->Icon);
            // Compared in decoded form, so the caller must pass a decoded path: an icon named "my
            // logo.png" matches with a real space, not with "%20".
            if (url.isValid() && url.path(QUrl::FullyDecoded) == path) {
                if (fileName)
                    *fileName = client->Icon;
                return *logo;
            }
        }
    }
    return std::nullopt;
}

// The entry point for the handlers below. The rights check comes first, so a refused caller
// neither sees the data nor causes it to be built.
SandboxClientAdmin &clientAdminFor(SandboxCall &call)
{
    if (!call.currentUser().sysAdmin)
        raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                   QStringLiteral("Client administration is for system administrators."));
    return clientAdmin(call.state);
}

// The reference points into a record owned by admin.sets, so it must not be used after that set
// has been removed.
QVClientSet &clientSetById(SandboxClientAdmin &admin, qint32 id)
{
    const auto found = admin.sets.constFind(id);
    if (found == admin.sets.constEnd() || !*found)
        raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                   QStringLiteral("No client set has ID %1.").arg(id));
    return **found;
}

namespace {

// The client and the set that holds it.
std::pair<QVClientSet *, qsizetype> clientById(SandboxClientAdmin &admin, qint32 id)
{
    // Returns the set and a position rather than the client, so that callers can replace or remove
    // the entry in place. The position holds only until the set's client list changes.
    for (const auto &set : std::as_const(admin.sets)) {
        for (qsizetype i = 0; i < set->Clients.size(); ++i) {
            if (set->Clients[i] && set->Clients[i]->ID == id)
                return {set.get(), i};
        }
    }
    // No return follows, so this function counts on raiseFault() not returning.
    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("No client has ID %1.").arg(id));
}

// A name made of blanks only is refused too. The name is checked trimmed, but the callers store it
// as it was sent.
void requireName(const QString &name)
{
    if (name.trimmed().isEmpty())
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("A name is required."));
}

// A template because client policies and client set policies are separate types with the same
// field names. Lengths 5 to 5 pass, 4 to 128 fail on the minimum and 8 to 6 fail because the
// minimum exceeds the maximum.
template <class Policy> void checkPolicy(const Policy &policy)
{
    if (policy.MinimumLength < 5 || policy.MinimumLength > policy.MaximumLength ||
        policy.PasswordHistoryMax < 0 || policy.PasswordAge < 0)
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                   QStringLiteral("The password lengths are not valid."));
}

// Works for content and database servers alike; the text in what only names the kind of server in
// the fault.
template <class Servers> void requireServer(const Servers &servers, qint32 id, const QString &what)
{
    for (const auto &server : servers) {
        if (server && server->ID == id)
            return;
    }
    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("No %1 has ID %2.").arg(what).arg(id));
}

// Two rules: each listed context belongs to the set, and the default is in the list. With contexts
// 1 and 2 in the set, the list {1} with default 2 passes the first and fails the second. An empty
// list is refused, so a client has at least one context.
void checkDeliveryContexts(const QVClientSet &set, const ArrayOfInt &ids, qint32 defaultId)
{
    for (qint32 id : ids) {
        const bool known = std::any_of(set.DeliveryContexts.cbegin(), set.DeliveryContexts.cend(),
                                       [id](const auto &c) { return c && c->ID == id; });
        if (!known)
            raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                       QStringLiteral("The set has no delivery context %1.").arg(id));
    }
    if (ids.isEmpty() || !ids.contains(defaultId))
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                   QStringLiteral("The default delivery context must be one of the client's."));
}

// A copy for the answer, so that later changes do not reach an answer still being written.
std::shared_ptr<QVClientSet> answerCopy(const QVClientSet &set, bool withVmtas, bool withClients)
{
    // This copies the lists but not the records they point to. Clearing the copy's list leaves the
    // stored set untouched, and the clients are then added as new records; the other nested
    // records stay shared with the store.
    auto copy = std::make_shared<QVClientSet>(set);
    copy->Clients.clear();
    if (withClients) {
        for (const auto &client : set.Clients)
            copy->Clients.append(std::make_shared<QVClient>(*client));
    }
    if (!withVmtas)
        copy->VMTAs.clear();
    return copy;
}

} // namespace

void addClientAdminHandlers(SandboxDispatcher &d)
{
    // Hands out the stored server records themselves; no handler in this group changes them, so no
    // copies are made.
    d.add<Clients::GetContentServersRequest, Clients::GetContentServersResponse>(
        [](SandboxCall &call, const auto &, auto &out) { out.result = clientAdminFor(call).contentServers; });
    d.add<Clients::GetDatabaseServersRequest, Clients::GetDatabaseServersResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            out.result = clientAdminFor(call).databaseServers;
        });
    d.add<Clients2::GetMTAServersRequest, Clients2::GetMTAServersResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            for (const auto &server : clientAdminFor(call).mtaServers) {
                // Copied first because the VMTA list may be emptied for the answer, which must not
                // empty the stored server's list.
                auto copy = std::make_shared<QVMTAServer>(*server);
                if (!in.GetVMTAs)
                    copy->VMTAs.clear();
                out.result.append(copy);
            }
        });
    d.add<Clients2::GetClientSetsRequest, Clients2::GetClientSetsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            for (const auto &set : std::as_const(clientAdminFor(call).sets))
                out.result.append(answerCopy(*set, in.GetVMTAs, in.GetClients));
        });

    d.add<Clients2::CreateClientSetRequest, Clients2::CreateClientSetResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxClientAdmin &admin = clientAdminFor(call);
            requireName(in.Name);
            auto set = std::make_shared<QVClientSet>();
            // Taken after the name check, so a refused request uses up no ID.
            set->ID = admin.nextSetId++;
            set->Name = in.Name;
            set->DefaultSettings =
                in.DefaultClientSettings ? in.DefaultClientSettings : std::make_shared<QVClientSettings>();
            // The request carries no policy, so the set starts with lengths of 5 to 128, which
            // checkPolicy() accepts. It gets no delivery context here either, and CreateClient
            // refuses a client for the set until it has one.
            set->ClientSetPasswordPolicy = std::make_shared<QVClientSetPasswordPolicy>();
            set->ClientSetPasswordPolicy->ClientSetID = set->ID;
            set->ClientSetPasswordPolicy->MinimumLength = 5;
            set->ClientSetPasswordPolicy->MaximumLength = 128;
            set->StaticTokenEnabled = in.StaticTokenEnabled;
            admin.sets.insert(set->ID, set);
            out.result = set->ID;
        });
    d.add<Clients2::UpdateClientSetPasswordPolicyRequest, Clients2::UpdateClientSetPasswordPolicyResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxClientAdmin &admin = clientAdminFor(call);
            if (!in.PasswordSettings)
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("No policy was given."));
            // The policy itself says which set it belongs to, so its ID already matches and the
            // request's record can be stored as it is.
            QVClientSet &set = clientSetById(admin, in.PasswordSettings->ClientSetID);
            checkPolicy(*in.PasswordSettings);
            set.ClientSetPasswordPolicy = in.PasswordSettings;
        });
    d.add<Clients2::UpdateClientSetRequest, Clients2::UpdateClientSetResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            QVClientSet &set = clientSetById(clientAdminFor(call), in.ClientSetID);
            requireName(in.Name);
            // All checks come before the first change, so a refused request leaves the set exactly
            // as it was.
            if (in.PasswordSettings)
                checkPolicy(*in.PasswordSettings);
            set.Name = in.Name;
            if (in.DefaultClientSettings)
                set.DefaultSettings = in.DefaultClientSettings;
            if (in.PasswordSettings) {
                // Here the set is chosen by the request's own ClientSetID, and the ID inside the
                // policy might differ. The copy is given the right one before it is stored.
                auto policy = std::make_shared<QVClientSetPasswordPolicy>(*in.PasswordSettings);
                policy->ClientSetID = set.ID;
                set.ClientSetPasswordPolicy = policy;
            }
            set.StaticTokenEnabled = in.StaticTokenEnabled;
        });
    d.add<Clients2::DeleteClientSetRequest, Clients2::DeleteClientSetResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxClientAdmin &admin = clientAdminFor(call);
            // An unknown ID is refused by the lookup. Clients must be deleted or absent first,
            // because removing the set would drop their records without closing their accounts.
            if (!clientSetById(admin, in.ClientSetID).Clients.isEmpty())
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("Set is not empty."));
            admin.sets.remove(in.ClientSetID);
        });

    d.add<Clients2::CreateClientRequest, Clients2::CreateClientResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxClientAdmin &admin = clientAdminFor(call);
            // Everything the request refers to is checked before an ID is taken or anything is
            // stored: the set, the name, both servers, the contexts and the logo name.
            QVClientSet &set = clientSetById(admin, in.SetID);
            requireName(in.Name);
            requireServer(admin.contentServers, in.ContentServerID, QStringLiteral("content server"));
            requireServer(admin.databaseServers, in.DBServerID, QStringLiteral("database server"));
            checkDeliveryContexts(set, in.DeliveryContexts, in.DefaultDeliveryContextID);
            if (in.LogoFilename.isEmpty())
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("A logo is required."));
            auto client = std::make_shared<QVClient>();
            client->ID = admin.nextClientId++;
            client->Name = in.Name;
            client->SetID = set.ID;
            client->ContentServerID = in.ContentServerID;
            client->ContentURL = in.ContentURL;
            client->Directory = in.ContentDirectoryName;
            client->DBServerID = in.DBServerID;
            client->DBName = in.DBName;
            client->Icon = in.LogoFilename;
            client->DeliveryContexts = in.DeliveryContexts;
            client->DefaultDC = in.DefaultDeliveryContextID;
            client->Settings = in.ClientSettings;
            // The notification address is held both in the settings and on the client itself, so
            // it is copied over whenever settings are given.
            if (in.ClientSettings)
                client->NotifyEmail = in.ClientSettings->NotifyEmail;
            client->StaticTokenEnabled = in.StaticTokenEnabled;
            client->PasswordPolicy = std::make_shared<QVPasswordPolicy>();
            client->PasswordPolicy->ClientID = client->ID;
            client->PasswordPolicy->MinimumLength = 5;
            client->PasswordPolicy->MaximumLength = 128;
            set.Clients.append(client);
            // Stored under the new ID, which is where clientLogoAt() looks for the bytes; the file
            // name it also needs is in Icon.
            admin.logos.insert(client->ID, in.Logo);
            // Called last, when the client is complete and already in its set.
            openClientAccount(call.state, *client);
            out.result = client->ID;
        });
    d.add<Clients2::UpdateClientPasswordPolicyRequest, Clients2::UpdateClientPasswordPolicyResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxClientAdmin &admin = clientAdminFor(call);
            if (!in.PasswordSettings)
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("No policy was given."));
            // The client is found through the ID inside the policy, over all sets, so the request
            // need not name the set.
            const auto [set, index] = clientById(admin, in.PasswordSettings->ClientID);
            checkPolicy(*in.PasswordSettings);
            set->Clients[index]->PasswordPolicy = in.PasswordSettings;
        });
    d.add<Clients2::UpdateClientRequest, Clients2::UpdateClientResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxClientAdmin &admin = clientAdminFor(call);
            const auto [set, index] = clientById(admin, in.ClientID);
            // The set ID only confirms where the client is; this call cannot move a client to
            // another set.
            if (set->ID != in.ClientSetID)
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("The client is in another set."));
            requireName(in.Name);
            checkDeliveryContexts(*set, in.DeliveryContexts, in.DefaultDeliveryContextID);
            if (in.PasswordSettings)
                checkPolicy(*in.PasswordSettings);
            // Changed on a copy, so that an answer being written keeps what it had.
            auto client = std::make_shared<QVClient>(*set->Clients[index]);
            client->Name = in.Name;
            client->Icon = in.LogoFilename;
            client->DeliveryContexts = in.DeliveryContexts;
            client->DefaultDC = in.DefaultDeliveryContextID;
            client->Settings = in.ClientSettings;
            if (in.ClientSettings)
                client->NotifyEmail = in.ClientSettings->NotifyEmail;
            if (in.PasswordSettings) {
                auto policy = std::make_shared<QVPasswordPolicy>(*in.PasswordSettings);
                policy->ClientID = client->ID;
                client->PasswordPolicy = policy;
            }
            client->StaticTokenEnabled = in.StaticTokenEnabled;
            // Swapping the pointer puts all changes in place at once; whoever still holds the old
            // record sees no part of them.
            set->Clients[index] = client;
            admin.logos.insert(client->ID, in.Logo);
        });
    d.add<Clients2::DeleteClientRequest, Clients2::DeleteClientResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxClientAdmin &admin = clientAdminFor(call);
            const auto [set, index] = clientById(admin, in.ClientID);
            // The position from clientById() is used up by this removal, so what follows goes by
            // the client's ID. That ID is not given out again by CreateClient, whose counter only
            // moves up.
            set->Clients.removeAt(index);
            admin.logos.remove(in.ClientID);
            closeClientAccount(call.state, in.ClientID);
        });
}

} // namespace qv::sandbox
