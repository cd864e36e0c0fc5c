#include "server/SessionHooks.h"

#include "server/QVUtils.h"
#include "server/soap/SoapErrors.h"

#include <QDomDocument>
#include <QTimeZone>
#include <QXmlStreamReader>

SessionHooks &sessionHooks()
{
    static SessionHooks hooks;
    return hooks;
}

void resetSessionHooks()
{
    sessionHooks() = SessionHooks();
}

namespace {

// "true"/"false" in any case, or a decimal number (0 false, anything else true).
bool policyBoolean(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return trimmed.left(255).toLongLong() != 0;
}

qint32 policyInteger(const QString &text)
{
    return text.trimmed().left(255).toInt();
}

// A document for the small XML texts of a fault; a text with a DTD is not read.
bool loadXml(const QString &xml, QDomDocument &document)
{
    QXmlStreamReader scan(xml);
    while (!scan.atEnd()) {
        if (scan.readNext() == QXmlStreamReader::DTD)
            return false;
    }
    return !scan.hasError() && bool(document.setContent(xml));
}

std::shared_ptr<QVWebServices::QVPasswordPolicy> policyFromText(const QString &xml)
{
    auto policy = std::make_shared<QVWebServices::QVPasswordPolicy>();
    QDomDocument document;
    if (!loadXml(xml, document))
        return policy;
    const QDomNode holder = document.lastChild();
    auto value = [&](const char *name) { return holder.firstChildElement(QLatin1String(name)).text(); };
    policy->ClientID = policyInteger(value("ClientID"));
    policy->IsUpperCaseRequired = policyBoolean(value("IsUpperCaseRequired"));
    policy->IsLowerCaseRequired = policyBoolean(value("IsLowerCaseRequired"));
    policy->IsDigitRequired = policyBoolean(value("IsDigitRequired"));
    policy->IsSpecialCharRequired = policyBoolean(value("IsSpecialCharRequired"));
    policy->PasswordAge = policyInteger(value("PasswordAge"));
    policy->MinimumLength = policyInteger(value("MinimumLength"));
    policy->MaximumLength = policyInteger(value("MaximumLength"));
    policy->PasswordHistoryMax = policyInteger(value("PasswordHistoryMax"));
    policy->IsPreviousPasswordsAllowed = policyBoolean(value("IsPreviousPasswordsAllowed"));
    return policy;
}

} // namespace

int parseFaultDetail(const qv::soap::ERemotableException &error)
{
    QDomDocument document;
    if (error.detail().isEmpty() || !loadXml(error.detail(), document))
        return 0;
    // The runtime keeps the <detail> element itself; the element carrying "type" is the first one
    // inside it (or the root, when the root carries it).
    QDomElement node = document.documentElement();
    if (!node.hasAttribute(QStringLiteral("type")) && !node.firstChildElement().isNull())
        node = node.firstChildElement();
    const int code = node.attribute(QStringLiteral("type")).trimmed().toInt();
    const QDomNode child = node.firstChild();
    if (!child.isNull())
        Session().PasswordPolicy =
            policyFromText(child.isElement() ? child.toElement().text() : child.nodeValue());
    return code;
}

QString workstationTimeZoneName()
{
    // The server names zones by their Windows standard names, which are the Windows zone ids.
    const QByteArray iana = QTimeZone::systemTimeZoneId();
    QString name = QString::fromUtf8(QTimeZone::ianaIdToWindowsId(iana));
    if (name.isEmpty())
        name = QTimeZone::systemTimeZone().displayName(QTimeZone::StandardTime, QTimeZone::LongName,
                                                       QLocale(QLocale::English));
    return name.left(32);
}
