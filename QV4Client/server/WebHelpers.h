#pragma once

#include "server/ConsoleWindow.h"

#include <QBuffer>
#include <QList>
#include <QString>

#include <memory>

// Reaching the web outside the SOAP services, and finding the console's other running instances.
// Both transfers block the calling thread; https certificates are verified, the user agent is
// "QVClient", only http and https are followed (redirects included).

// Fetches url, always from the server. True only for status 200 with the whole body: stream is then
// a new read-only buffer at position 0 that the caller owns; otherwise stream is null.
bool HttpGet(const QString &url, std::unique_ptr<QBuffer> &stream);

// Downloads url into fileName, deleting a file of that name first. The download counts only with
// status 200 and the whole body (the announced length, when there is one); it is written beside
// the target under a temporary name and renamed on success, so a failure leaves no file behind.
// Pending events are processed while the transfer runs, so the caller's windows stay live.
bool DownloadFileInet(const QString &url, const QString &fileName);

// The main windows (class "TfrmMain") of the other consoles of this user, except the two handles.
QList<WindowHandle> FindWindowsByClass(WindowHandle exclude1, WindowHandle exclude2);
