#pragma once

#include <QString>

#include <array>

// What the reply-to address manager and editor share without widgets: the forwarding kinds, how an
// address splits into mailbox and subdomain of the client's inbound domain, and the help text.

// A kind of incoming mail that can be forwarded: the editor's check box and edit, and the server's
// action code.
struct InboundForwardKind
{
    const char *checkBox;
    const char *caption;
    const char *edit;
    int code;
};

// In the order the editor checks and sends them: replies, unsubscribes, auto-replies, hard, soft and
// spam bounces, full mailboxes.
const std::array<InboundForwardKind, 7> &inboundForwardKinds();

// The domain used when the client's settings carry no inbound domain, fixed when the console is built.
QString defaultMailDomain();

// The client's inbound domain from the session, or the default mail domain when it has none.
QString currentInboundDomain();

struct InboundAddressParts
{
    QString mailbox;   // before the first "@"
    QString domain;    // after it
    QString subdomain; // the labels before the inbound domain; empty directly in it
    // The domain is the inbound domain or lies below it. An address outside it (kept from before the
    // client's domain changed) cannot be put back together from mailbox and subdomain.
    bool inInboundDomain = false;
};
InboundAddressParts splitInboundAddress(const QString &email, const QString &inboundDomain);

// mailbox + "@" + (subdomain + "." when used) + the inbound domain.
QString composeInboundAddress(const QString &mailbox, bool useSubdomain, const QString &subdomain,
                              const QString &inboundDomain);

// The translated help of both windows; the examples name the client's domain.
QString inboundHelpText(const QString &inboundDomain);
