/*
 * Finds the handler registered for an operation's descriptor, lists the operations that have one,
 * and gives handlers the session's user or a fault.
 */
#include "SandboxDispatch.h"

#include "SandboxFault.h"

namespace qv::sandbox {

SandboxUser &SandboxCall::currentUser() const
{
    if (!user)
        raiseFault(qvws::QVExceptionType::QVET_TOKENINVALID, QStringLiteral("No session."));
    return *user;
}

const SandboxDispatcher::Handler *SandboxDispatcher::find(const qv::soap::OperationDesc *operation) const
{
    const auto it = m_handlers.constFind(operation);
    // Points into the hash, so it must not be kept across a later registration.
    return it == m_handlers.cend() ? nullptr : &*it;
}

QStringList SandboxDispatcher::implemented() const
{
    QStringList names;
    for (auto it = m_handlers.cbegin(); it != m_handlers.cend(); ++it)
        names.append(it.key()->service->name.toString() + QLatin1Char('.') + it.key()->name.toString());
    names.sort();
    return names;
}

} // namespace qv::sandbox
