#pragma once

#include "SandboxState.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv::sandbox {

// The sandbox's own page at the web module's address (service path + "creativebuilder/"): it logs the
// console messages the console acts on (a status text, a document changed and saved, an address to
// open, a file to download), so that the web module can be tried end to end. The caller holds the
// state's mutex.
QByteArray webModulePage(SandboxState &state, const QString &token);

// What the page's download request fetches ("creativebuilder/download?token=...&file=..."): the
// account's lists as CSV text. Nothing without a session.
std::optional<QByteArray> webModuleDownload(SandboxState &state, const QString &token);

// The page's document and its markers, for tests that drive it.
inline constexpr QStringView webModuleDocumentId = u"sandbox-document-1";
inline constexpr QStringView webModuleDownloadName = u"Sandbox lists.csv";

} // namespace qv::sandbox
