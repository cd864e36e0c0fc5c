// The billing report's calls of the client manager service: the client sets with their clients, and
// the deployments of chosen clients that started in a date range.

#include "SandboxClientAdmin.h"
#include "SandboxDeployments.h"
#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

namespace qv::sandbox {

using namespace QVWebServices;
using Clients = QVClientManagerSoap;

namespace {

// Every client's sets, seats and deployments: for the system administrator only.
void requireSystemAdministrator(SandboxCall &call)
{
    if (!call.currentUser().sysAdmin)
        raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                   QStringLiteral("Billing is for system administrators."));
}

} // namespace

void addBillingHandlers(SandboxDispatcher &d)
{
    d.add<Clients::GetClientSetsRequest, Clients::GetClientSetsResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            requireSystemAdministrator(call);
            for (const auto &set : std::as_const(clientAdmin(call.state).sets)) {
                auto copy = std::make_shared<QVClientSet>();
                copy->ID = set->ID;
                copy->Name = set->Name;
                copy->SASeats = set->SASeats;
                for (const auto &client : set->Clients)
                    copy->Clients.append(std::make_shared<QVClient>(*client));
                out.result.append(copy);
            }
        });

    // One entry per asked client the sandbox knows, in the order asked; only the session's own client
    // sends, so only its entry holds deployments: those started on a day of the range, both ends
    // included. A range whose start follows its end matches nothing.
    d.add<Clients::GetClientDeploymentsRequest, Clients::GetClientDeploymentsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            requireSystemAdministrator(call);
            const QDate from(in.startYear, in.startMonth, in.startDay);
            const QDate to(in.endYear, in.endMonth, in.endDay);
            if (!from.isValid() || !to.isValid())
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("The date range is not valid."));
            SandboxState &state = call.state;
            QSet<qint32> known;
            for (const auto &set : std::as_const(clientAdmin(state).sets))
                for (const auto &client : set->Clients)
                    known.insert(client->ID);
            const qint32 own = state.client ? state.client->ID : 0;
            known.insert(own);
            refreshDeployments(state);
            for (const qint32 id : in.ClientIDs) {
                if (!known.contains(id))
                    continue;
                auto entry = std::make_shared<QVClientDeployments>();
                entry->ClientID = id;
                if (id == own) {
                    const SandboxDeploymentStore &store = deploymentStore(state);
                    for (const SandboxDeployment &deployment : std::as_const(state.sending.deployments)) {
                        const auto run = store.runs.constFind(deployment.id);
                        if (run == store.runs.cend() || !run->started.isValid())
                            continue;
                        const QDate day = run->started.date();
                        if (day < from || day > to)
                            continue;
                        auto info = std::make_shared<QVDeployment>();
                        info->ID = deployment.id;
                        info->CreativeID = deployment.creativeId;
                        if (const auto creative = state.sending.creatives.value(deployment.creativeId))
                            info->CreativeName = creative->Name;
                        info->Started = run->started;
                        info->Sent =
                            run->sent > run->mailerErrors ? run->sent - run->mailerErrors : run->sent;
                        entry->Deployments.append(info);
                    }
                }
                out.result.append(entry);
            }
        });
}

} // namespace qv::sandbox
