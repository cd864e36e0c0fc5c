#pragma once

#include "server/QVWebServices.h"

#include <QJsonValue>
#include <QMap>

namespace qv::sandbox {

class SandboxState;

// One client's reply-to (inbound) mailboxes: in the order they were made, and the default's ID (-1
// when the client has none).
struct SandboxInboundClient
{
    QVWebServices::ArrayOfQVInboundAddress addresses;
    qint32 defaultId = -1;
};

// The reply-to mailboxes of every client by client ID; sessions of the system administrator keep
// theirs under 0. IDs count from 1 across all clients.
struct SandboxReplyToData
{
    QMap<qint32, SandboxInboundClient> clients;
    qint32 nextId = 1;
};

// The demo data's member "replyTo"; SandboxDataError when it cannot be used.
void loadReplyToData(SandboxState &state, const QJsonValue &replyTo);

} // namespace qv::sandbox
