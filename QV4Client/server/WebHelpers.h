#pragma once

#include "platform/ConsoleWindow.h"

#include <QBuffer>
#include <QList>
#include <QString>

#include <memory>

// Reaching the web outside the SOAP services, and finding the console's other running instances.
// Both transfers block the calling thread; called on the GUI thread they run on a worker while the
// GUI thread waits in a local event loop that keeps windows painting and drops user input. https
// certificates are verified, the user agent is "QVClient", only http and https are followed
// (redirects included), and an https address never leads onto a plain http one.

// The time-outs of both transfers, by default those of the SOAP calls: connectTimeoutMs bounds the
// connection set-up (DNS, TCP, TLS); receiveTimeoutMs bounds how long the answer may stall with no
// byte moving, so a large body that keeps coming is never cut off. A GET sends no body, so
// sendTimeoutMs has nothing to bound.
struct WebTimeouts
{
    int connectTimeoutMs;
    int sendTimeoutMs;
    int receiveTimeoutMs;
};
WebTimeouts webTimeouts();
void setWebTimeouts(const WebTimeouts &timeouts); // for tests
void resetWebTimeouts();

// A certificate authority (PEM file) that the transfers trust as well, for test servers; empty: the
// system's alone. Verification stays on either way.
void setWebHelpersExtraCa(const QString &pemFile);

// Fetches url, always from the server. True only for status 200 with the whole body: stream is then
// a new read-only buffer at position 0 that the caller owns; otherwise stream is null.
bool HttpGet(const QString &url, std::unique_ptr<QBuffer> &stream);

// Downloads url into fileName, deleting a file of that name first. The download counts only with
// status 200 and the whole body (the announced length, when there is one); it is written beside
// the target under a temporary name and renamed on success, so a failure leaves no file behind.
bool DownloadFileInet(const QString &url, const QString &fileName);

// The main windows (class "TfrmMain") of the other consoles of this user, except the two handles.
QList<WindowHandle> FindWindowsByClass(WindowHandle exclude1, WindowHandle exclude2);
