// The authentication service: skin, version check, login and logout, and what the console asks
// right after login.

#include "SandboxClientAdmin.h"
#include "SandboxDispatch.h"
#include "SandboxFault.h"

#include "server/QVVersion.h"
#include "server/QVWebServicesMessages.h"
#include "server/soap/SoapCodec.h"

#include "foundation/Sha1.h"

#include <QUrl>

namespace qv::sandbox {

using namespace QVWebServices;
using Auth = QVAuthenticateSoap;

namespace {

// The client's policy as the console reads it from a fault's detail: an XML document whose root
// holds one element per property.
QString policyDocument(const SandboxState &state)
{
    const QVPasswordPolicy policy =
        state.client->PasswordPolicy ? *state.client->PasswordPolicy : QVPasswordPolicy();
    return QStringLiteral("<?xml version=\"1.0\"?>") +
           QString::fromUtf8(qv::soap::writeObjectElement(policy, QStringLiteral("QVPasswordPolicy")));
}

// "4.0.0.0" against "4.0.1": part by part as numbers; a part that is not a number counts as 0.
int compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const int l = i < left.size() ? left.at(i).trimmed().toInt() : 0;
        const int r = i < right.size() ? right.at(i).trimmed().toInt() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

// The stored form of a password as it came: the console sends HashText already.
QString hashOf(const QString &password, QVPasswordFormat format)
{
    if (password.isEmpty())
        return {};
    return format == QVPasswordFormat::QVPF_SHA1 ? password : HashText(password);
}

// The login rules of both login operations; the token of the new session.
QString logIn(SandboxState &state, const QString &login, const QString &password, const QString &newPassword,
              bool bumpExisting, QVPasswordFormat format)
{
    SandboxUser *user = state.userByLogin(login);
    const QString hash = hashOf(password, format);
    // A wrong password and an unknown login get one answer, so that it does not tell which logins
    // exist; neither is the code that makes the console offer a new password.
    if (!user || hash.isEmpty() || hash != user->passwordHash)
        raiseFault(QVExceptionType::QVET_LOGINFAILED, QStringLiteral("The login or password is not valid."));

    const QString newHash = hashOf(newPassword, format);
    if (user->changePassword && newHash.isEmpty()) {
        raiseFault(QVExceptionType::QVET_LOGINCHANGEPW, QStringLiteral("A new password is required."),
                   policyDocument(state));
    }
    // A new password that is refused: the console shows why and asks for another.
    if (!newHash.isEmpty() && newHash == user->passwordHash) {
        raiseFault(QVExceptionType::QVET_INVALIDPASSWORD,
                   QStringLiteral("The new password must differ from the current one."),
                   policyDocument(state));
    }
    // Checked before the new password is taken, so that the console's retry with BumpExisting
    // still logs in with the old one.
    if (state.hasSession(user->id())) {
        if (!bumpExisting) {
            raiseFault(QVExceptionType::QVET_LOGINBUMPEXISTING,
                       QStringLiteral("The account is in use by another session."));
        }
        state.closeSessions(user->id());
    }
    if (!newHash.isEmpty()) {
        user->passwordHash = newHash;
        user->changePassword = false;
    }
    return state.openSession(user->id());
}

} // namespace

void addAuthenticateHandlers(SandboxDispatcher &d)
{
    d.add<Auth::GetSkinInfoExRequest, Auth::GetSkinInfoExResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            out.result = std::make_shared<QVSkinInfo>(*call.state.skin);
        });

    d.add<Auth::ClientUpdateRequest, Auth::ClientUpdateResponse>(
        [](SandboxCall &, const auto &in, auto &out) {
            // The console built with this sandbox is the newest there is; nothing is offered for download.
            out.result = compareVersions(in.CurrentVersion, GetFileVersion()) < 0;
            out.ClientURL.clear();
        });

    d.add<Auth::AuthenticateExRequest, Auth::AuthenticateExResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.result =
                logIn(call.state, in.Login, in.Password, in.NewPassword, in.BumpExisting, in.PasswordFormat);
        });

    d.add<Auth::AuthenticateRequest, Auth::AuthenticateResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // The older operation names no format: its passwords are plain text.
            out.Token = logIn(call.state, in.Login, in.Password, in.NewPassword, in.BumpExisting,
                              QVPasswordFormat::QVPF_PLAINTEXT);
            out.result = QVLoginResult::QVLR_SUCCESS;
        });

    d.add<Auth::SAClientAuthenticateRequest, Auth::SAClientAuthenticateResponse>([](SandboxCall &call,
                                                                                    const auto &in,
                                                                                    auto &out) {
        if (!call.currentUser().sysAdmin) {
            raiseFault(QVExceptionType::QVET_ACCESSDENIED,
                       QStringLiteral("Only a system administrator may log in as a client."));
        }
        SandboxUser *user = call.state.userById(in.UserID);
        const auto record = call.state.userAdmin.users.value(in.UserID);
        const bool ownUser = in.ClientID == call.state.client->ID && record;
        const bool accountUser = user && in.ClientID != call.state.client->ID &&
                                 clientOfUser(call.state, user->id())->ID == in.ClientID;
        if ((!ownUser && !accountUser) || (user && user->sysAdmin)) {
            raiseFault(QVExceptionType::QVET_ACCOUNTNOTFOUND,
                       QStringLiteral("There is no user %1 in client %2.").arg(in.UserID).arg(in.ClientID));
        }
        // A user without a login cannot be logged in as; one already logged in keeps its one session,
        // as a password login without BumpExisting does.
        if (!user) {
            out.result = QVLoginResult::QVLR_LOGININVALID;
            return;
        }
        if (call.state.hasSession(user->id())) {
            out.result = QVLoginResult::QVLR_LOGININUSE;
            return;
        }
        out.Token = call.state.openSession(user->id());
        out.result = QVLoginResult::QVLR_SUCCESS;
    });

    d.add<Auth::LogoutRequest, Auth::LogoutResponse>(
        [](SandboxCall &call, const auto &in, auto &) { call.state.sessions.remove(in.Token); });

    d.add<Auth::IsSysAdminRequest, Auth::IsSysAdminResponse>(
        [](SandboxCall &call, const auto &, auto &out) { out.result = call.currentUser().sysAdmin; });

    d.add<Auth::GetModuleCategoriesRequest, Auth::GetModuleCategoriesResponse>([](SandboxCall &call,
                                                                                  const auto &, auto &out) {
        const SandboxUser &user = call.currentUser();
        for (const auto &category : std::as_const(call.state.moduleCategories)) {
            const bool granted =
                std::any_of(call.state.modules.cbegin(), call.state.modules.cend(), [&](const auto &module) {
                    return module->CategoryID == category->ID && user.moduleIds.contains(module->ID);
                });
            if (granted)
                out.result.append(std::make_shared<QVCategory>(*category));
        }
    });

    d.add<Auth::GetModulesRequest, Auth::GetModulesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxUser &user = call.currentUser();
            for (const auto &module : std::as_const(call.state.modules)) {
                if (module->CategoryID == in.CategoryID && user.moduleIds.contains(module->ID))
                    out.result.append(std::make_shared<QVModule>(*module));
            }
        });

    d.add<Auth::GetAllModulesRequest, Auth::GetAllModulesResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            for (const auto &module : std::as_const(call.state.modules))
                out.result.append(std::make_shared<QVModule>(*module));
        });

    d.add<Auth::GetClientInfoRequest, Auth::GetClientInfoResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            const QVClient &client = *clientOfUser(call.state, call.currentUser().id());
            out.ID = client.ID;
            out.Name = client.Name;
            out.ContentURL = client.ContentURL;
            out.Icon = client.Icon;
        });

    d.add<Auth::GetClientIdFromLoginRequest, Auth::GetClientIdFromLoginResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxUser *user = call.state.userByLogin(in.Login);
            out.result = user && !user->sysAdmin ? call.state.client->ID : 0;
        });

    d.add<Auth::GetClientPasswordPolicyRequest, Auth::GetClientPasswordPolicyResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            const auto client = clientOfUser(call.state, call.currentUser().id());
            if (client->PasswordPolicy)
                out.result = std::make_shared<QVPasswordPolicy>(*client->PasswordPolicy);
        });

    d.add<Auth::GetClientSetPasswordPolicyRequest, Auth::GetClientSetPasswordPolicyResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            if (!call.state.clientSetPolicy || in.clientsetid != call.state.clientSetPolicy->ClientSetID) {
                raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                           QStringLiteral("There is no client set %1.").arg(in.clientsetid));
            }
            out.result = std::make_shared<QVClientSetPasswordPolicy>(*call.state.clientSetPolicy);
        });

    d.add<Auth::GetQVTimeZoneInfoRequest, Auth::GetQVTimeZoneInfoResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            for (const auto &zone : std::as_const(call.state.timeZones)) {
                if (in.TimeZoneID == 0 || zone->TimeZoneID == in.TimeZoneID)
                    out.result.append(std::make_shared<QVTimeZoneInfo>(*zone));
            }
        });

    d.add<Auth::GetFileRequest, Auth::GetFileResponse>([](SandboxCall &call, const auto &in, auto &out) {
        // Only what this server serves by GET; it fetches nothing from elsewhere.
        const QUrl url(in.URL);
        const QUrl origin(call.origin);
        std::optional<QByteArray> bytes;
        if (url.scheme() == origin.scheme() && url.host() == origin.host() && url.port() == origin.port())
            bytes = call.state.fileAt(url.path());
        if (!bytes)
            raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                       QStringLiteral("There is no file at %1.").arg(in.URL));
        out.result = *bytes;
    });

    d.add<Auth::ExposeTypesRequest, Auth::ExposeTypesResponse>([](SandboxCall &, const auto &, auto &) {});
}

} // namespace qv::sandbox
