// The creative builder service: the per-user data store the console keeps its preferences in.

#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

namespace qv::sandbox {

using namespace QVWebServices;
using Builder = QVCreativeBuilderSoap;

void addCreativeBuilderHandlers(SandboxDispatcher &d)
{
    // Nothing stored under the name reads as no bytes, as the console expects of a first run.
    d.add<Builder::GetUserDataRequest, Builder::GetUserDataResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.result = call.currentUser().userData.value({in.Category, in.Name});
        });

    d.add<Builder::SetUserDataRequest, Builder::SetUserDataResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            call.currentUser().userData.insert({in.Category, in.Name}, in.Stuff);
        });

    d.add<Builder::GetUserDataCategoryRequest, Builder::GetUserDataCategoryResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const auto &data = call.currentUser().userData;
            for (auto it = data.cbegin(); it != data.cend(); ++it) {
                if (it.key().first == in.Category)
                    out.result.append(it.key().second);
            }
        });

    d.add<Builder::DeleteUserDataRequest, Builder::DeleteUserDataResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            call.currentUser().userData.remove({in.Category, in.Name});
        });
}

} // namespace qv::sandbox
