#pragma once

#include "SandboxState.h"

#include <QString>

#include <optional>

namespace qv::sandbox {

// The message preview: record n of a deployment is the n-th recipient of its lists (each once, not
// unsubscribed, with an address), or the one single recipient of a deployment without lists, and its
// message is the deployment's HTML content with every variable's value put in: the mapped field of
// that recipient, else the value the deployment sets, else the variable's default. The caller holds
// the state's mutex.
int previewRecordCount(const SandboxState &state, const SandboxDeployment &deployment);
std::optional<QString> renderPreview(const SandboxState &state, qint32 deploymentId, int record);
// The rendered message's text as a reader sees it: the markup dropped, blocks on lines of their own.
QString previewText(const QString &html);
// The identifier SAMPreviewEx gives for a record; the page is served at the client's content address
// with it as the query.
QString previewMessageId(qint32 deploymentId, int record);

// The preview page for a GET of the content address with a preview identifier as its query.
std::optional<QByteArray> previewPage(const SandboxState &state, const QString &path, const QString &query);

} // namespace qv::sandbox
