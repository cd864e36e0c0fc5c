// The user manager service: the current user and the translations.

#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVWebServicesMessages.h"

namespace qv::sandbox {

using namespace QVWebServices;
using Users = QVUserManagerSoap;

void addUserManagerHandlers(SandboxDispatcher &d)
{
    d.add<Users::GetCurrentUserInfoRequest, Users::GetCurrentUserInfoResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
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
}

} // namespace qv::sandbox
