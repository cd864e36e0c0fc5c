/*
 * Logs a user in and out and checks new passwords against the policy. AuthenticateUser stores the
 * token on success; on a server fault it turns the fault into a code that selects a password
 * change, a takeover of an account in use, or a report. ChangePasswordAndLogin obtains a new
 * password through a hook and calls AuthenticateUser again, so the two call each other until the
 * login succeeds, the user declines or another fault ends the attempt. Windows are reached through
 * sessionHooks, whose empty entries have fall-backs here.
 */
#include "server/QVUtils.h"
#include "server/SessionHooks.h"
#include "server/soap/SoapErrors.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Sha1.h"
#include "foundation/Translate.h"

#include <QDateTime>

#include <stdexcept>

namespace {

void stopProgress()
{
    if (const auto &hook = sessionHooks().stopProgress)
        hook();
}

TfrmProgress *startProgress()
{
    const auto &hook = sessionHooks().startProgress;
    return hook ? hook() : nullptr;
}

int faultCode(const qv::soap::ERemotableException &error)
{
    if (const auto &hook = sessionHooks().parseFaultDetail)
        return hook(error);
    return parseFaultDetail(error);
}

void reportFailure(std::exception_ptr error)
{
    if (const auto &hook = sessionHooks().handleAppException)
        hook(error);
    else
        handleAppException(error);
}

// Returns a copy of the pointer, so the proxy lives through the login even if the session's
// pointer is replaced meanwhile.
std::shared_ptr<qvws::QVAuthenticateSoap> authenticateService()
{
    const auto &service = Session().AuthenticateService;
    if (!service)
        throw std::logic_error("The authenticate service is not made");
    return service;
}

} // namespace

// A server fault is dealt with here and does not reach the caller, who has to look at the
// session's LoggedIn. Other exceptions, such as a missing service, pass through.
void AuthenticateUser(const QString &Login, const QString &Password, bool BumpExisting,
                      const QString &NewPassword)
{
    QVSession &session = Session();
    SetStatus(2, TranslatePhrase("General", "frmstring12", QStringLiteral("Requesting Authentication")));
    const auto service = authenticateService();
    try {
        session.CurrentUser.Token =
            service->AuthenticateEx(Login, HashText(Password), HashText(NewPassword), BumpExisting,
                                    QDateTime::currentDateTime(), qvws::QVPasswordFormat::QVPF_SHA1);
    } catch (const qv::soap::ERemotableException &error) {
        // Kept now, so that reportFailure can hand on the original fault after the hooks and
        // windows below have run.
        const std::exception_ptr failure = std::current_exception();
        stopProgress();
        SetStatus(2, TranslatePhrase("General", "frmstring13", QStringLiteral("Authentication Failed")));
        session.LoggedIn = false;
        // Must come before the password change: reading the fault may also store the password
        // policy in the session, and ChangePasswordAndLogin passes that policy to the window.
        const int code = faultCode(error);
        if (code == FaultLoginChangePassword) {
            ChangePasswordAndLogin(Login, Password);
        } else if (code == FaultLoginBumpExisting) {
            const int answer = MessageDlg(
                TranslatePhrase("General", "frmstring14",
                                QStringLiteral("The account you specified is currently in use. Would you "
                                               "like to logout the active session so that you can login?")),
                MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No});
            if (answer == ModalResult::Yes) {
                // startProgress returns null when there is no progress window; the retry runs all
                // the same.
                if (TfrmProgress *progress = startProgress())
                    progress->pbar.SetMax(4);
                // NewPassword goes along, so a password chosen just before the "in use" fault is
                // not lost. Answering No leaves LoggedIn false.
                AuthenticateUser(Login, Password, true, NewPassword);
            }
        } else {
            reportFailure(failure);
            // The user sees the report first and is then asked for another password.
            if (code == FaultInvalidPassword)
                ChangePasswordAndLogin(Login, Password);
        }
        // A nested attempt above has already set LoggedIn and the user. Falling through would mark
        // the session as logged in even when that attempt failed.
        return;
    }
    session.LoggedIn = true;
    session.CurrentUser.Login = Login;
    SetStatus(0, TranslatePhrase("General", "frmstring15", QStringLiteral("User")) + QStringLiteral(": ") +
                     Login);
}

void ChangePasswordAndLogin(const QString &Login, const QString &OldPassword)
{
    startProgress();
    const auto &ask = sessionHooks().askNewPassword;
    // Without a new-password window nobody can answer, and asking the server again would only bring
    // back the same fault.
    if (!ask)
        return;
    const std::optional<QString> newPassword = ask(Login, Session().PasswordPolicy);
    // A closed window ends this attempt: asking the server again would bring the window back.
    if (!newPassword) {
        stopProgress();
        return;
    }
    // The old password still proves who the user is, while the new one travels beside it.
    // BumpExisting is false again, so an account in use brings up its question anew.
    AuthenticateUser(Login, OldPassword, false, *newPassword);
}

// Collects a line for every broken rule, so that the user sees them all at once; an empty result
// means the password is accepted.
QString ValidateNewPassword(const QString &Login, const QString &Password,
                            const qvws::QVPasswordPolicy &Policy)
{
    const QString &specials = Session().PasswordSpecialChars;
    bool upper = false;
    bool lower = false;
    bool digit = false;
    bool special = false;
    for (const QChar c : Password) {
        const char16_t u = c.unicode();
        // Only ASCII letters and digits count for the first three classes, so "É" is not an upper
        // case letter here. Special characters are tested last: a letter or digit listed among
        // them still counts only as a letter or digit.
        if (u >= 'A' && u <= 'Z')
            upper = true;
        else if (u >= 'a' && u <= 'z')
            lower = true;
        else if (u >= '0' && u <= '9')
            digit = true;
        else if (specials.contains(c))
            special = true;
    }

    QString messages;
    const auto line = [&](const QString &text) { messages += text + QStringLiteral("\r\n"); };
    if (Password == Login)
        line(QStringLiteral("Password must be different from username."));
    if (Policy.IsUpperCaseRequired && !upper)
        line(QStringLiteral("Password must contain at least one upper case character."));
    if (Policy.IsLowerCaseRequired && !lower)
        line(QStringLiteral("Password must contain at least one lower case character."));
    if (Policy.IsDigitRequired && !digit)
        line(QStringLiteral("Password must contain at least one digit (0-9)."));
    if (Policy.IsSpecialCharRequired && !special)
        line(QStringLiteral("Password must contain at least one special character (~!@#$%^&*()-+ )."));
    // A limit of 0 or less is switched off. With MinimumLength 8, seven characters give a message
    // and eight pass.
    if (Policy.MaximumLength > 0 && Password.size() > Policy.MaximumLength)
        line(QStringLiteral("Password cannot have more than %1 characters.").arg(Policy.MaximumLength));
    if (Policy.MinimumLength > 0 && Password.size() < Policy.MinimumLength)
        line(QStringLiteral("Password cannot have fewer than %1 characters.").arg(Policy.MinimumLength));
    return messages;
}

void ValidateNewPassword(const QString &Login, const QString &Password, const qvws::QVPasswordPolicy &Policy,
                         QString &Messages)
{
    // Messages is replaced, not added to, so it ends up empty for an accepted password.
    Messages = ValidateNewPassword(Login, Password, Policy);
}

// Does not throw for a failed request, and leaves the token and LoggedIn in the session as they
// are; clearing the session is TeardownSession's part.
void LogoutSession()
{
    SetStatus(2, TranslatePhrase("General", "frmstring16", QStringLiteral("Logging Out")));
    try {
        if (const auto &service = Session().AuthenticateService)
            service->Logout(Session().SessionToken());
    } catch (...) {
        // The console ends or restarts after the logout; a failure here changes nothing for the user.
    }
    SetStatus(1, TranslatePhrase("General", "frmstring17", QStringLiteral("Logout Completed")));
}
