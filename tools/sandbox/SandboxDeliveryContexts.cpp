// The delivery contexts of a client set: named choices of at most one of the set's VMTAs per MTA
// server (for the system administrator only, like the rest of client administration).

#include "SandboxClientAdmin.h"
#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

namespace qv::sandbox {

using namespace QVWebServices;
using Clients2 = QVClientManager2Soap;

namespace {

qsizetype contextIndex(const QVClientSet &set, qint32 id)
{
    for (qsizetype i = 0; i < set.DeliveryContexts.size(); ++i) {
        if (set.DeliveryContexts[i] && set.DeliveryContexts[i]->ID == id)
            return i;
    }
    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
               QStringLiteral("The client set has no delivery context %1.").arg(id));
}

// A name, and at least one VMTA, each of the set and no two on one MTA server.
void checkContext(const QVClientSet &set, const QString &name, const ArrayOfInt &vmtaIds)
{
    if (name.trimmed().isEmpty())
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("A name is required."));
    if (vmtaIds.isEmpty())
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                   QStringLiteral("At least one VMTA is required."));
    QList<qint32> servers;
    for (qint32 id : vmtaIds) {
        const auto vmta = std::find_if(set.VMTAs.cbegin(), set.VMTAs.cend(),
                                       [id](const auto &v) { return v && v->ID == id; });
        if (vmta == set.VMTAs.cend())
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("VMTA %1 is not one of the client set's.").arg(id));
        if (servers.contains((*vmta)->MTAServerID))
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("Only one VMTA of an MTA server can be chosen."));
        servers.append((*vmta)->MTAServerID);
    }
}

qint32 nextContextId(SandboxClientAdmin &admin)
{
    qint32 top = 0;
    for (const auto &set : std::as_const(admin.sets)) {
        for (const auto &context : set->DeliveryContexts)
            top = std::max(top, context ? context->ID : 0);
    }
    // IDs are never given twice, also after the highest was deleted.
    admin.nextDeliveryContextId = std::max(admin.nextDeliveryContextId, top + 1);
    return admin.nextDeliveryContextId++;
}

} // namespace

void addDeliveryContextHandlers(SandboxDispatcher &d)
{
    d.add<Clients2::CreateDeliveryContextRequest, Clients2::CreateDeliveryContextResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxClientAdmin &admin = clientAdminFor(call);
            QVClientSet &set = clientSetById(admin, in.SetID);
            checkContext(set, in.Name, in.VMTAs);
            auto context = std::make_shared<QVDeliveryContext>();
            context->ID = nextContextId(admin);
            context->Name = in.Name;
            context->VMTAIDs = in.VMTAs;
            set.DeliveryContexts.append(context);
            out.result = context->ID;
        });
    d.add<Clients2::UpdateDeliveryContextRequest, Clients2::UpdateDeliveryContextResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            QVClientSet &set = clientSetById(clientAdminFor(call), in.ClientSetID);
            const qsizetype index = contextIndex(set, in.DeliveryContextID);
            checkContext(set, in.Name, in.VMTAs);
            // Changed on a copy, so that an answer being written keeps what it had.
            auto context = std::make_shared<QVDeliveryContext>(*set.DeliveryContexts[index]);
            context->Name = in.Name;
            context->VMTAIDs = in.VMTAs;
            set.DeliveryContexts[index] = context;
        });
    d.add<Clients2::DeleteDeliveryContextRequest, Clients2::DeleteDeliveryContextResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            QVClientSet &set = clientSetById(clientAdminFor(call), in.ClientSetID);
            const qint32 id = in.DeliveryContextID;
            set.DeliveryContexts.removeAt(contextIndex(set, id));
            // The set's clients lose it, and their default with it.
            for (auto &client : set.Clients) {
                if (!client || (!client->DeliveryContexts.contains(id) && client->DefaultDC != id))
                    continue;
                auto copy = std::make_shared<QVClient>(*client);
                copy->DeliveryContexts.removeAll(id);
                if (copy->DefaultDC == id)
                    copy->DefaultDC = 0;
                client = copy;
            }
        });
}

} // namespace qv::sandbox
