/*
 * Takes reply-to addresses apart into mailbox and subdomain, puts them together again, and
 * supplies the forwarding table and help text that go with them. The inbound domain is passed in
 * by the caller, usually from currentInboundDomain, so splitting and composing do not depend on
 * the session.
 */
#include "sending/dialogs/InboundAddresses.h"

#include "server/QVUtils.h"

#include "foundation/Translate.h"

#ifndef QV_DEFAULT_MAIL_DOMAIN
// Applies only when the build does not define the name itself. A definition must be a quoted
// string, because it goes into QStringLiteral.
#define QV_DEFAULT_MAIL_DOMAIN "mail.korvanta-mailhouse.example"
#endif

const std::array<InboundForwardKind, 7> &inboundForwardKinds()
{
    static const std::array<InboundForwardKind, 7> kinds{{
        {"cbAllReplies", "Replies", "txtReplies", 37},
        {"cbUnsubscribe", "Unsubscribes", "txtUnsubscribes", 6},
        {"cbAutoReply", "Auto Replies", "txtAutoReplies", 5},
        {"cbHardBounce", "Hard Bounces", "txtHardBounces", 26},
        {"cbSoftBounce", "Soft Bounces", "txtSoftBounces", 27},
        {"cbSpamBounce", "Spam Bounces", "txtSpamBounces", 28},
        {"cbMailboxFull", "Mailbox Full", "txtMailboxFull", 29},
    }};
    return kinds;
}

QString defaultMailDomain()
{
    return QStringLiteral(QV_DEFAULT_MAIL_DOMAIN);
}

// The settings pointer can be null, so it is tested before the domain is read.
QString currentInboundDomain()
{
    const auto &settings = Session().ClientSettings;
    return settings && !settings->InboundDomain.isEmpty() ? settings->InboundDomain : defaultMailDomain();
}

InboundAddressParts splitInboundAddress(const QString &email, const QString &inboundDomain)
{
    InboundAddressParts parts;
    const qsizetype at = email.indexOf(u'@');
    if (at < 0) {
        // Text without "@" is all mailbox. Returning here keeps inInboundDomain false, as the
        // empty domain would otherwise equal an empty inbound domain.
        parts.mailbox = email;
        return parts;
    }
    parts.mailbox = email.left(at);
    parts.domain = email.mid(at + 1);
    // Domains compare without regard to case; only a whole label boundary makes a subdomain, so
    // "x@other-in.example" is not below "in.example".
    if (parts.domain.compare(inboundDomain, Qt::CaseInsensitive) == 0) {
        parts.inInboundDomain = true;
    } else if (!inboundDomain.isEmpty() && parts.domain.size() > inboundDomain.size() + 1 &&
               parts.domain.endsWith(u'.' + inboundDomain, Qt::CaseInsensitive)) {
        // At least one character stands before the dot here: ".in.example" has 11 characters, not
        // more than 10 + 1, so it does not get this far.
        parts.inInboundDomain = true;
        parts.subdomain = parts.domain.left(parts.domain.size() - inboundDomain.size() - 1);
    }
    return parts;
}

// Reverses splitInboundAddress for addresses in the inbound domain, apart from the domain's letter
// case. With useSubdomain set the subdomain must not be empty, since the dot is added regardless.
QString composeInboundAddress(const QString &mailbox, bool useSubdomain, const QString &subdomain,
                              const QString &inboundDomain)
{
    QString address = mailbox + u'@';
    if (useSubdomain)
        address += subdomain + u'.';
    return address + inboundDomain;
}

QString inboundHelpText(const QString &inboundDomain)
{
    // Each sentence is translated on its own with "%1" still in it, and arg() fills in the domain
    // afterwards. Changing a sentence, even its leading space, changes the text passed for
    // translation.
    const auto t = [](const char *sentence) { return TranslateText(QString::fromUtf8(sentence)); };
    const QString breaks = QStringLiteral("\n\n");
    return t("Help") + breaks +
           t("The \"Sender Email\" is used as the \"Reply-to\" address in your deployment.") +
           t(" This is the address were emails are sent when a recipient clicks the \"Reply\" button in "
             "their email client.") +
           t(" This is also the address to which bounces are sent.") +
           t(" Korvanta Mailhouse can process and report on messages received at this address provided "
             "that the email box is one that Korvanta Mailhouse manages.") +
           breaks +
           t(" You can create email boxes for your account that Korvanta Mailhouse manages by using "
             "this window.") +
           t(" An address takes the form \"something@anything.%1\".").arg(inboundDomain) +
           t(" Where \"something\" is the name of the mailbox, and \"anything\" is what is called a "
             "Subdomain.") +
           t(" For example \"sales@%1\" and \"sales@offers.%1\" are both addresses you can create. The "
             "subdomain is optional.")
               .arg(inboundDomain) +
           t(" Once you have created a mailbox, it will appear in the drop-down menu next to \"Sender "
             "Email\".") +
           breaks +
           t(" Sometimes, reply emails are not bounces or unsubscribes but an actual question or comment "
             "from a recipient.") +
           t(" Korvanta Mailhouse can identify these types of reply's and forward on to you.") +
           t(" Just enter the email address you would like these emails forwarded to in the box labeled "
             "\"Forward Replies To:\".");
}
