#pragma once

#include "SandboxState.h"

#include "server/soap/SoapTypes.h"
#include "server/soap/SoapValue.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace qv::sandbox {

// What a handler works with. The state's mutex is held for the whole call.
struct SandboxCall
{
    SandboxState &state;
    QString origin; // "http://127.0.0.1:<port>"
    // The session named by the request's token; set for every operation that takes one (an
    // unknown token never reaches the handler).
    SandboxSession *session = nullptr;
    SandboxUser *user = nullptr;
    // How the answer travels, for the test controls: held back this long after the state's lock is
    // released, or not given at all (the connection is closed).
    int replyDelayMs = 0;
    bool dropConnection = false;

    // The session's user; a fault when the operation was called without a session.
    SandboxUser &currentUser() const;
};

// The operations the sandbox answers, one handler each, found by the operation's descriptor (an
// operation name alone is not unique: two services have GetClientSets).
class SandboxDispatcher
{
public:
    using Handler = std::function<void(SandboxCall &, const qv::soap::SoapMessage &request,
                                       qv::soap::SoapMessage &response)>;

    // Registers the handler of the operation whose generated messages are Request and Response,
    // for example QVListManagerSoap::GetListsRequest and ...Response. The handler is called as
    // handler(call, const Request &, Response &); the response starts at its initial values.
    template <class Request, class Response, class F> void add(F handler)
    {
        const qv::soap::OperationDesc *operation = Request::soapType().operation;
        Q_ASSERT(operation && operation == Response::soapType().operation);
        m_handlers.insert(operation, [handler](SandboxCall &call, const qv::soap::SoapMessage &request,
                                               qv::soap::SoapMessage &response) {
            handler(call, request.as<Request>(), response.as<Response>());
        });
    }

    // The same for an operation whose answer holds only data of its own (texts, numbers, records made
    // for it), never the state's records: it is written out after the state's lock is released, so
    // that large answers of several connections are written side by side.
    template <class Request, class Response, class F> void addWrittenUnlocked(F handler)
    {
        add<Request, Response>(std::move(handler));
        m_writtenUnlocked.insert(Request::soapType().operation);
    }

    const Handler *find(const qv::soap::OperationDesc *operation) const;
    bool writtenUnlocked(const qv::soap::OperationDesc *operation) const
    {
        return m_writtenUnlocked.contains(operation);
    }
    bool implements(const qv::soap::OperationDesc *operation) const { return m_handlers.contains(operation); }
    // "Service.Operation" of every operation with a handler, sorted.
    QStringList implemented() const;

private:
    QHash<const qv::soap::OperationDesc *, Handler> m_handlers;
    QSet<const qv::soap::OperationDesc *> m_writtenUnlocked;
};

// The handlers of each service family (one source file each).
void addAuthenticateHandlers(SandboxDispatcher &dispatcher);
void addUserManagerHandlers(SandboxDispatcher &dispatcher);
void addListManagerHandlers(SandboxDispatcher &dispatcher);
void addListQueryHandlers(SandboxDispatcher &dispatcher);
void addCreativeBuilderHandlers(SandboxDispatcher &dispatcher);
void addClientManagerHandlers(SandboxDispatcher &dispatcher);
void addClientAdminHandlers(SandboxDispatcher &dispatcher);
void addVmtaHandlers(SandboxDispatcher &dispatcher);
void addDeliveryContextHandlers(SandboxDispatcher &dispatcher);
void addBillingHandlers(SandboxDispatcher &dispatcher);
void addClientLoginHandlers(SandboxDispatcher &dispatcher);
void addListImportHandlers(SandboxDispatcher &dispatcher);
void addDropFolderHandlers(SandboxDispatcher &dispatcher);
void addReportingHandlers(SandboxDispatcher &dispatcher);
void addSummaryReportHandlers(SandboxDispatcher &dispatcher);
void addDetailReportHandlers(SandboxDispatcher &dispatcher);
void addSendMessageHandlers(SandboxDispatcher &dispatcher);
void addSuppressionHandlers(SandboxDispatcher &dispatcher);
void addReplyToHandlers(SandboxDispatcher &dispatcher);
void addDeploymentHandlers(SandboxDispatcher &dispatcher);
void addDeploymentChangeHandlers(SandboxDispatcher &dispatcher);
void addPreviewHandlers(SandboxDispatcher &dispatcher);
void addPermissionHandlers(SandboxDispatcher &dispatcher);

} // namespace qv::sandbox
