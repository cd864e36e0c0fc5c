/*
 * Turns the XML text of a server fault into a code and an optional password policy. The text is
 * parsed twice over: the outer document yields the code, and the content of its code-carrying
 * element is itself an XML text that goes through the same loader. Text that fails to load leaves
 * the defaults, so callers get a result rather than an error.
 */
#include "server/FaultDetail.h"

#include <QDomDocument>
#include <QXmlStreamReader>

namespace {

// Small XML texts from the server; one that declares a DTD is not read at all.
bool loadXml(const QString &xml, QDomDocument &document)
{
    if (xml.trimmed().isEmpty())
        return false;
    // This pass runs to the end of the text first, so a DTD is refused before QDomDocument could
    // act on its entity declarations.
    QXmlStreamReader scan(xml);
    while (!scan.atEnd()) {
        if (scan.readNext() == QXmlStreamReader::DTD)
            return false;
    }
    if (scan.hasError())
        return false;
    return bool(document.setContent(xml));
}

std::shared_ptr<QVWebServices::QVPasswordPolicy> readPolicy(const QString &xml)
{
    QDomDocument document;
    if (!loadXml(xml, document))
        return nullptr;
    const QDomNode holder = document.lastChild();
    if (holder.isNull())
        return nullptr;
    // A missing element gives empty text, which converts to 0 or false.
    auto value = [&](const char *name) { return holder.firstChildElement(QLatin1String(name)).text(); };
    auto policy = std::make_shared<QVWebServices::QVPasswordPolicy>();
    policy->ClientID = FaultIntegerText(value("ClientID"));
    policy->IsUpperCaseRequired = FaultBooleanText(value("IsUpperCaseRequired"));
    policy->IsLowerCaseRequired = FaultBooleanText(value("IsLowerCaseRequired"));
    policy->IsDigitRequired = FaultBooleanText(value("IsDigitRequired"));
    policy->IsSpecialCharRequired = FaultBooleanText(value("IsSpecialCharRequired"));
    policy->PasswordAge = FaultIntegerText(value("PasswordAge"));
    policy->MinimumLength = FaultIntegerText(value("MinimumLength"));
    policy->MaximumLength = FaultIntegerText(value("MaximumLength"));
    policy->PasswordHistoryMax = FaultIntegerText(value("PasswordHistoryMax"));
    policy->IsPreviousPasswordsAllowed = FaultBooleanText(value("IsPreviousPasswordsAllowed"));
    return policy;
}

} // namespace

bool FaultBooleanText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    // So "2" is true, while "yes" and empty text convert to 0 and are false.
    return FaultIntegerText(trimmed) != 0;
}

qint32 FaultIntegerText(const QString &text)
{
    bool ok = false;
    // The cut comes before the trim, so leading blanks count towards the 255. Overflow also gives
    // 0: "2147483648" does not fit.
    const qint32 value = text.left(255).trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

TFaultDetail ReadFaultDetail(const QString &detailXml)
{
    TFaultDetail result;
    QDomDocument document;
    if (!loadXml(detailXml, document))
        return result;
    // The runtime keeps the <detail> element around the one that carries the code.
    QDomElement node = document.documentElement();
    // An element that has "type" itself is kept even when it has children.
    if (!node.hasAttribute(QStringLiteral("type")) && !node.firstChildElement().isNull())
        node = node.firstChildElement();
    result.Code = FaultIntegerText(node.attribute(QStringLiteral("type")));
    const QDomNode child = node.firstChild();
    // Escaped markup arrives here already unescaped by the outer parse, ready to be parsed again.
    if (!child.isNull())
        result.Policy = readPolicy(child.isElement() ? child.toElement().text() : child.nodeValue());
    return result;
}
