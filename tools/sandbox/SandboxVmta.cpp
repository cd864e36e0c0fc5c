// VMTAs on the MTA servers, and which of them each client set may send through (for the system
// administrator only, like the rest of client administration).

#include "SandboxClientAdmin.h"
#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

#include <random>

namespace qv::sandbox {

using namespace QVWebServices;
using Clients2 = QVClientManager2Soap;

namespace {

// Demo IDs run from 1 to this count, which must be at least 2, since addDemoVmtas() hands the
// first two to a client set.
constexpr int DemoVmtaCount = 5000;

// Gives a reference to the stored server, so changes made through it reach the administration
// state. An unknown ID ends in raiseFault(), which must not return, since nothing follows it.
QVMTAServer &serverById(SandboxClientAdmin &admin, qint32 id)
{
    for (const auto &server : admin.mtaServers) {
        if (server && server->ID == id)
            return *server;
    }
    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("No MTA server has ID %1.").arg(id));
}

// The server holding the VMTA, and its place there.
std::pair<QVMTAServer *, qsizetype> findVmta(SandboxClientAdmin &admin, qint32 id)
{
    // The ID alone identifies a VMTA, whichever server holds it. The returned index holds only
    // until that server's list changes.
    for (const auto &server : admin.mtaServers) {
        for (qsizetype i = 0; server && i < server->VMTAs.size(); ++i) {
            if (server->VMTAs[i] && server->VMTAs[i]->ID == id)
                return {server.get(), i};
        }
    }
    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND, QStringLiteral("No VMTA has ID %1.").arg(id));
}

// Trims only for the test: a name of blanks is refused, while one with blanks around it is stored
// with them.
void requireText(const QString &text, const QString &what)
{
    if (text.trimmed().isEmpty())
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("%1 is required.").arg(what));
}

// Looks across all servers, because findVmta() goes by ID alone. After the demo's 5000 the next is
// 5001; with no VMTAs it is 1. Deleting the highest frees its number for reuse.
qint32 nextVmtaId(const SandboxClientAdmin &admin)
{
    qint32 top = 0;
    for (const auto &server : admin.mtaServers) {
        for (const auto &vmta : server->VMTAs)
            top = std::max(top, vmta->ID);
    }
    return top + 1;
}

// A VMTA the set may no longer send through leaves its delivery contexts too. A context left with
// none stays, with its clients bound to it, for the administrator to give it another VMTA: removing
// it would unbind clients and their defaults unasked.
void dropFromContexts(QVClientSet &set, qint32 vmtaId)
{
    for (auto &context : set.DeliveryContexts) {
        if (!context || !context->VMTAIDs.contains(vmtaId))
            continue;
        // Changed on a copy, so that an answer being written keeps what it had.
        auto copy = std::make_shared<QVDeliveryContext>(*context);
        copy->VMTAIDs.removeAll(vmtaId);
        context = copy;
    }
}

} // namespace

// Fills the first server only, and does nothing without one. IDs start at 1 with no look at
// existing ones, so it must run once, before other VMTAs are added.
void addDemoVmtas(SandboxClientAdmin &admin)
{
    if (admin.mtaServers.isEmpty())
        return;
    // The fixed seed gives the same names and IP strings at each start; an added random() call
    // shifts the values drawn after it.
    std::mt19937 random(2126);
    const auto &server = admin.mtaServers.first();
    for (int i = 1; i <= DemoVmtaCount; ++i) {
        auto vmta = std::make_shared<QVVMTA>();
        vmta->ID = i;
        vmta->Name = QStringLiteral("vmta-%1").arg(random() % 100000, 5, 10, QLatin1Char('0'));
        // The start is 2 to 201, so the range ends at 201 + 2 + 39 = 242 at most and fits an
        // octet. A start of 10 and a last draw of 5 give [10,12-17].
        const unsigned block = random() % 256, first = 2 + random() % 200;
        vmta->IP = QStringLiteral("198.51.%1.[%2,%3-%4]")
                       .arg(block)
                       .arg(first)
                       .arg(first + 2)
                       .arg(first + 2 + random() % 40);
        vmta->MTAServerID = server->ID;
        server->VMTAs.append(vmta);
    }
    // Without a set 1 nothing is granted. A set holds copies, so a change to the server's VMTA
    // does not reach it by itself.
    if (const auto set = admin.sets.value(1))
        set->VMTAs = {std::make_shared<QVVMTA>(*server->VMTAs[0]),
                      std::make_shared<QVVMTA>(*server->VMTAs[1])};
}

void addVmtaHandlers(SandboxDispatcher &d)
{
    // Replaces the whole list, so an empty request takes every VMTA away. The new list is complete
    // before the set is touched: a repeated or unknown ID faults with nothing changed.
    d.add<Clients2::SetClientSetVMTAsRequest, Clients2::SetClientSetVMTAsResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxClientAdmin &admin = clientAdminFor(call);
            const auto set = admin.sets.value(in.SetID);
            if (!set)
                raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                           QStringLiteral("No client set has ID %1.").arg(in.SetID));
            ArrayOfQVVMTA vmtas;
            QList<qint32> seen;
            for (qint32 id : in.VMTAs) {
                if (seen.contains(id))
                    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                               QStringLiteral("VMTA %1 is listed twice.").arg(id));
                seen.append(id);
                const auto [server, index] = findVmta(admin, id);
                vmtas.append(std::make_shared<QVVMTA>(*server->VMTAs[index]));
            }
            // Has to run while the set still holds its old list. With 1 and 2 granted and 2 and 3
            // requested, 1 leaves the contexts, while 3 joins none.
            for (const auto &vmta : std::as_const(set->VMTAs)) {
                if (!seen.contains(vmta->ID))
                    dropFromContexts(*set, vmta->ID);
            }
            set->VMTAs = std::move(vmtas);
        });
    d.add<Clients2::CreateVMTARequest, Clients2::CreateVMTAResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxClientAdmin &admin = clientAdminFor(call);
            requireText(in.Name, QStringLiteral("A VMTA name"));
            requireText(in.IP, QStringLiteral("An IP string"));
            QVMTAServer &server = serverById(admin, in.MTAServerID);
            auto vmta = std::make_shared<QVVMTA>();
            vmta->ID = nextVmtaId(admin);
            vmta->Name = in.Name;
            vmta->IP = in.IP;
            vmta->MTAServerID = server.ID;
            // Only the server gets the new VMTA; a client set holds it once SetClientSetVMTAs
            // lists it.
            server.VMTAs.append(vmta);
            out.result = vmta->ID;
        });
    d.add<Clients2::UpdateVMTARequest, Clients2::UpdateVMTAResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxClientAdmin &admin = clientAdminFor(call);
            requireText(in.Name, QStringLiteral("A VMTA name"));
            requireText(in.IP, QStringLiteral("An IP string"));
            // Both lookups come before the first change, so an unknown server or VMTA ID leaves
            // everything as it was.
            QVMTAServer &target = serverById(admin, in.MTAServerID);
            const auto [server, index] = findVmta(admin, in.VMTAID);
            const auto vmta = server->VMTAs[index];
            vmta->Name = in.Name;
            vmta->IP = in.IP;
            vmta->MTAServerID = target.ID;
            // The local pointer keeps the VMTA alive between the two lists. A moved one goes to
            // the end of the target's list.
            if (server != &target) {
                server->VMTAs.removeAt(index);
                target.VMTAs.append(vmta);
            }
            // Renews the sets' copies. Delivery contexts refer to VMTAs by ID, which stays the
            // same, so they need no change.
            for (const auto &set : std::as_const(admin.sets)) {
                for (auto &granted : set->VMTAs) {
                    if (granted->ID == vmta->ID)
                        granted = std::make_shared<QVVMTA>(*vmta);
                }
            }
        });
    d.add<Clients2::DeleteVMTARequest, Clients2::DeleteVMTAResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxClientAdmin &admin = clientAdminFor(call);
            const auto [server, index] = findVmta(admin, in.VMTAID);
            server->VMTAs.removeAt(index);
            // Several sets may hold the VMTA. Its ID must leave the contexts too, or a later VMTA
            // given the same number by nextVmtaId() would turn up in them.
            for (const auto &set : std::as_const(admin.sets)) {
                set->VMTAs.removeIf([&](const auto &vmta) { return vmta->ID == in.VMTAID; });
                dropFromContexts(*set, in.VMTAID);
            }
        });
}

} // namespace qv::sandbox
