#pragma once

#include <QString>

// Downloads for the program's own files (the update and the required files): https only, redirects
// included, with the server's certificate and host name verified. The file counts only with status
// 200 and the whole body; it is written beside the target under a temporary name and renamed on
// success, so a failure leaves no file and no part of one. The connection set-up and a stalled answer
// are bounded by the web time-outs (webTimeouts()), as on the other roads. On the GUI thread the
// transfer runs on a worker while windows keep painting.
bool DownloadFileHttps(const QString &url, const QString &fileName);

// Whether the address may be used for such a download: an absolute https address with a host.
bool IsHttpsAddress(const QString &url);

// An additional certificate authority (PEM file) to trust besides the system's, for test servers;
// empty: the system's alone. Verification stays on either way.
void setHttpsDownloadExtraCa(const QString &pemFile);
