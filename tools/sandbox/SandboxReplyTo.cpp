// The send-message service's reply-to (inbound) mailboxes: each client's addresses with their
// forwarding rules and the client's default, listed, created, updated and deleted.

#include "SandboxReplyTo.h"

#include "SandboxDispatch.h"
#include "SandboxFault.h"
#include "SandboxJson.h"
#include "SandboxState.h"

#include "server/QVWebServicesMessages.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace qv::sandbox {

using namespace QVWebServices;
using Send = QVSendMessageSoap;

namespace {

// The kinds of incoming mail that can be forwarded, by action code: replies, unsubscribes,
// auto-replies, hard, soft and spam bounces, full mailboxes.
const QSet<qint32> &forwardCodes()
{
    static const QSet<qint32> codes{37, 6, 5, 26, 27, 28, 29};
    return codes;
}

QString inboundDomain(const SandboxState &state)
{
    // Both the client and its Settings may be null; either case yields an empty domain, which
    // isManagedAddress takes as no restriction.
    return state.client && state.client->Settings ? state.client->Settings->InboundDomain : QString();
}

// A mailbox the platform can manage: one "@" between a mailbox and a domain, no blanks, and the domain
// the client's inbound domain or a subdomain of it (any domain while the client has none).
bool isManagedAddress(const QString &email, const QString &domain)
{
    const qsizetype at = email.indexOf(u'@');
    // With a first "@" at index 0 or below, the mailbox part is empty or there is no "@" at all;
    // differing first and last positions mean a second "@", and one at the end means an empty
    // domain.
    if (at <= 0 || at != email.lastIndexOf(u'@') || at == email.size() - 1)
        return false;
    for (const QChar c : email) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    const QString host = email.mid(at + 1);
    // A dot at either end or two in a row would leave an empty label in the domain, so "a..b" is
    // refused even when no inbound domain is set.
    if (host.startsWith(u'.') || host.endsWith(u'.') || host.contains(QStringLiteral("..")))
        return false;
    if (domain.isEmpty())
        return true;
    // The dot put before the domain keeps the match on a label boundary: for the domain "x.test",
    // the host "in.x.test" passes but "ax.test" does not.
    return host.compare(domain, Qt::CaseInsensitive) == 0 ||
           host.endsWith(u'.' + domain, Qt::CaseInsensitive);
}

// Looser than isManagedAddress, since mail may be forwarded to any domain: it asks only for text
// on both sides of the first "@" and no blanks or control characters.
bool isForwardAddress(const QString &email)
{
    const qsizetype at = email.indexOf(u'@');
    if (at <= 0 || at == email.size() - 1)
        return false;
    for (const QChar c : email) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

// Copies of the rules after checking them: known kinds, each at most once, each with an address.
ArrayOfQVInboundEventForward checkedForwards(const ArrayOfQVInboundEventForward &events)
{
    // Rules are collected in a separate list, so a fault on a later one leaves the caller's data
    // as it was. Two rules with EventId 37 fault at the second, even when their addresses differ.
    ArrayOfQVInboundEventForward result;
    QSet<qint32> seen;
    for (const auto &event : events) {
        if (!event)
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("A forward event is nil."));
        if (!forwardCodes().contains(event->EventId))
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("Messages of kind %1 cannot be forwarded.").arg(event->EventId));
        if (seen.contains(event->EventId))
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("Messages of kind %1 are forwarded twice.").arg(event->EventId));
        if (!isForwardAddress(event->Email))
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("\"%1\" is not an address to forward to.").arg(event->Email));
        seen.insert(event->EventId);
        result.append(std::make_shared<QVInboundEventForward>(*event));
    }
    return result;
}

// Deep copy for replies. Copying the struct alone would copy just the pointers in ForwardEvents,
// and the reply would then share its rules with the stored mailbox. Each event is dereferenced
// unchecked, which holds because checkedForwards and loadReplyToData refuse null events.
std::shared_ptr<QVInboundAddress> copyOf(const QVInboundAddress &address)
{
    auto copy = std::make_shared<QVInboundAddress>(address);
    copy->ForwardEvents.clear();
    for (const auto &event : address.ForwardEvents)
        copy->ForwardEvents.append(std::make_shared<QVInboundEventForward>(*event));
    return copy;
}

// The mailboxes of the session's client.
SandboxInboundClient &clientOf(SandboxCall &call)
{
    // System administrators, and sessions without a client, share the entry under key 0. The
    // result is a reference into the state, so handlers change the stored mailboxes directly.
    const qint32 clientId = call.currentUser().sysAdmin || !call.state.client ? 0 : call.state.client->ID;
    return call.state.replyTo.clients[clientId];
}

// Position of the mailbox with this ID in the client's own list; an ID that belongs to another
// client faults as not found. The function relies on raiseFault not returning, as no value follows
// it.
qsizetype indexOf(const SandboxInboundClient &client, qint32 id)
{
    for (qsizetype i = 0; i < client.addresses.size(); ++i) {
        if (client.addresses.at(i)->ID == id)
            return i;
    }
    raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
               QStringLiteral("There is no reply-to address %1.").arg(id));
}

void refuseDuplicate(const SandboxInboundClient &client, const QString &email, qint32 exceptId)
{
    for (const auto &address : client.addresses) {
        if (address->ID != exceptId && address->Email.compare(email, Qt::CaseInsensitive) == 0)
            raiseFault(QVExceptionType::QVET_ALREADYEXISTS,
                       QStringLiteral("The reply-to address %1 exists already.").arg(email));
    }
}

void refuseUnmanaged(const SandboxState &state, const QString &email)
{
    if (!isManagedAddress(email, inboundDomain(state)))
        raiseFault(
            QVExceptionType::QVET_INVALIDCLIENTREQUEST,
            QStringLiteral("\"%1\" is not a mailbox of the domain %2.").arg(email, inboundDomain(state)));
}

} // namespace

void loadReplyToData(SandboxState &state, const QJsonValue &value)
{
    // Data without this section leaves the state untouched.
    if (value.isUndefined())
        return;
    const QJsonArray clients = value.toObject().value(QLatin1String("clients")).toArray();
    for (const QJsonValue &entry : clients) {
        const QJsonObject object = entry.toObject();
        // A missing or non-numeric ClientID becomes -1 and is rejected below, while 0 is accepted
        // because clientOf uses that key.
        const qint32 clientId = object.value(QLatin1String("ClientID")).toInt(-1);
        if (clientId < 0)
            throw SandboxDataError(QStringLiteral("replyTo: a client without ClientID"));
        SandboxInboundClient &client = state.replyTo.clients[clientId];
        const QString defaultEmail = object.value(QLatin1String("Default")).toString();
        for (const QJsonValue &item : object.value(QLatin1String("Addresses")).toArray()) {
            auto address = objectFromJson<QVInboundAddress>(item, QStringLiteral("replyTo"));
            // The counter is shared by all clients, so IDs do not repeat between them; an ID given
            // in the data is overwritten.
            address->ID = state.replyTo.nextId++;
            address->ModifyAccess = true;
            address->DeployAccess = true;
            for (const auto &event : address->ForwardEvents) {
                if (!event || !forwardCodes().contains(event->EventId))
                    throw SandboxDataError(
                        QStringLiteral("replyTo: %1 forwards an unknown kind").arg(address->Email));
            }
            // The default is named by address in the data but kept as an ID, so it can only be
            // resolved once the mailbox has its number. The match is exact, including case.
            if (address->Email == defaultEmail)
                client.defaultId = address->ID;
            client.addresses.append(address);
        }
        // A negative defaultId means no default, so a named default that matched none of the
        // addresses is caught here.
        if (!defaultEmail.isEmpty() && client.defaultId < 0)
            throw SandboxDataError(
                QStringLiteral("replyTo: the default %1 is not an address").arg(defaultEmail));
    }
}

// Registers the four reply-to operations. Each one first picks the mailbox list through clientOf,
// so a request reaches only the mailboxes of its own session's client.
void addReplyToHandlers(SandboxDispatcher &d)
{
    d.add<Send::GetInboundAddressesRequest, Send::GetInboundAddressesResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            const SandboxInboundClient &client = clientOf(call);
            for (const auto &address : client.addresses)
                out.result.append(copyOf(*address));
            out.Default = client.defaultId;
        });

    d.add<Send::CreateInboundAddressRequest, Send::CreateInboundAddressResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            SandboxInboundClient &client = clientOf(call);
            refuseUnmanaged(call.state, in.Email);
            refuseDuplicate(client, in.Email, 0);
            auto address = std::make_shared<QVInboundAddress>();
            address->Email = in.Email;
            // May fault, so it runs before an ID is taken and before the list changes; a refused
            // request leaves neither a gap in the numbering nor a partial mailbox.
            address->ForwardEvents = checkedForwards(in.ForwardEvents);
            address->ModifyAccess = true;
            address->DeployAccess = true;
            address->ID = call.state.replyTo.nextId++;
            client.addresses.append(address);
            // Without the flag, the client's existing default stays. With it, the new ID replaces
            // the former default, as there is one per client.
            if (in.Default)
                client.defaultId = address->ID;
            out.result = address->ID;
        });

    // The address itself may stay as it is even outside the inbound domain (kept from before the
    // domain changed); a new address must be one the platform manages.
    d.add<Send::UpdateInboundAddressRequest, Send::UpdateInboundAddressResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxInboundClient &client = clientOf(call);
            const std::shared_ptr<QVInboundAddress> &address = client.addresses.at(indexOf(client, in.ID));
            // This test is case-sensitive, so a change of case alone also goes through both
            // checks.
            if (in.Email != address->Email) {
                refuseUnmanaged(call.state, in.Email);
                refuseDuplicate(client, in.Email, in.ID);
            }
            // Checked before the first assignment, so bad rules leave both the address and its old
            // rules unchanged.
            ArrayOfQVInboundEventForward forwards = checkedForwards(in.ForwardEvents);
            address->Email = in.Email;
            address->ForwardEvents = std::move(forwards);
            // Clearing the flag on the current default leaves the client with none; on any other
            // mailbox it has no effect. If 7 is the default, updating 8 without the flag keeps 7.
            if (in.Default)
                client.defaultId = in.ID;
            else if (client.defaultId == in.ID)
                client.defaultId = -1;
        });

    d.add<Send::DeleteInboundAddressRequest, Send::DeleteInboundAddressResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxInboundClient &client = clientOf(call);
            // An unknown ID faults inside indexOf before anything is removed. The default is reset
            // afterwards so that it never names a deleted mailbox.
            client.addresses.removeAt(indexOf(client, in.ID));
            if (client.defaultId == in.ID)
                client.defaultId = -1;
        });
}

} // namespace qv::sandbox
