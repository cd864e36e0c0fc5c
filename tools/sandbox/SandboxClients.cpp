// The client manager service: the session's client settings.

#include "SandboxClientAdmin.h"
#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

namespace qv::sandbox {

using namespace QVWebServices;
using Clients = QVClientManagerSoap;

void addClientManagerHandlers(SandboxDispatcher &d)
{
    // The client is looked up through the caller's user ID, so a login to a created client's
    // account reads that client's settings. The result is a copy, and stays unset when there are
    // none.
    d.add<Clients::GetClientSettingsRequest, Clients::GetClientSettingsResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            const auto client = clientOfUser(call.state, call.currentUser().id());
            if (client->Settings)
                out.result = std::make_shared<QVClientSettings>(*client->Settings);
        });
}

} // namespace qv::sandbox
