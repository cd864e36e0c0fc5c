#pragma once

#include "server/QVWebServices.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class TfrmProgress;

namespace qv::soap {
class ERemotableException;
}

// What the session's start-up and login steps need of the main window, which lives in a higher
// library: the shell fills these at start-up. An empty hook falls back to the behaviour noted beside
// it, so the session also runs (and is tested) without a main window.
struct SessionHooks
{
    // Owner of the busy and message windows. Empty: none.
    std::function<QWidget *()> mainWindow;

    // Replaces the session-wide progress window with a new one and returns it (null when there is
    // none). Empty: nothing is shown.
    std::function<TfrmProgress *()> startProgress;
    // Ends the session-wide progress window. Empty: nothing.
    std::function<void()> stopProgress;

    // Reads the fault code of a server fault (and the password policy it may carry, into the
    // session). Empty: parseFaultDetail below.
    std::function<int(const qv::soap::ERemotableException &)> parseFaultDetail;

    // Reports a failure the standard way. Empty: the foundation's handleAppException.
    std::function<void(std::exception_ptr)> handleAppException;

    // Shows the new-password window for the login under the policy (may be null) and returns the
    // new password, or nothing when the user closed the window without one: that ends the login
    // attempt. Empty: no window, the login is not retried.
    std::function<std::optional<QString>(const QString &login,
                                         std::shared_ptr<QVWebServices::QVPasswordPolicy> policy)>
        askNewPassword;

    // Whether other consoles of this user are running (their titles then name the client).
    // Empty: false.
    std::function<bool()> otherInstancesRunning;

    // The workstation's time-zone standard name. Empty: workstationTimeZoneName below.
    std::function<QString()> timeZoneName;

    // Ends the program at once with the exit code. Empty: std::exit.
    std::function<void(int exitCode)> endProgram;
};

SessionHooks &sessionHooks();
// Back to empty hooks; for tests.
void resetSessionHooks();

// The fault code a server fault carries: the decimal attribute "type" of the detail's first element
// (0 when missing). When that element has children, the text of its first child is a password policy
// document and replaces the session's PasswordPolicy.
int parseFaultDetail(const qv::soap::ERemotableException &error);

// The standard name of the workstation's time zone, as the server names zones ("W. Europe Standard
// Time"), at most 32 characters.
QString workstationTimeZoneName();
