// The fault detail, as the SOAP runtime keeps it (UTF-8 text of the <detail> element). Reading never
// fails; a detail written back from what was read (the code, and the policy as the server sends it)
// reads the same; and a copy of the detail, as the runtime makes one when it sends or relays a fault,
// copies to itself and, for a detail that is well-formed as it stands, reads the same.

#include "FuzzCheck.h"

#include "server/FaultDetail.h"
#include "server/soap/SoapErrors.h"
#include "server/soap/SoapXml.h"

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <cstdint>

using QVWebServices::QVPasswordPolicy;

namespace {

QString policyText(const QVPasswordPolicy &p)
{
    QString xml;
    QXmlStreamWriter w(&xml);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("QVPasswordPolicy"));
    auto field = [&](const char *name, const QString &value) {
        w.writeTextElement(QLatin1String(name), value);
    };
    auto boolean = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
    field("ClientID", QString::number(p.ClientID));
    field("IsUpperCaseRequired", boolean(p.IsUpperCaseRequired));
    field("IsLowerCaseRequired", boolean(p.IsLowerCaseRequired));
    field("IsDigitRequired", boolean(p.IsDigitRequired));
    field("IsSpecialCharRequired", boolean(p.IsSpecialCharRequired));
    field("PasswordAge", QString::number(p.PasswordAge));
    field("MinimumLength", QString::number(p.MinimumLength));
    field("MaximumLength", QString::number(p.MaximumLength));
    field("PasswordHistoryMax", QString::number(p.PasswordHistoryMax));
    field("IsPreviousPasswordsAllowed", boolean(p.IsPreviousPasswordsAllowed));
    w.writeEndDocument();
    return xml;
}

QString describe(const TFaultDetail &d)
{
    QString text = QStringLiteral("code %1").arg(d.Code);
    if (d.Policy)
        text += QLatin1Char(' ') + policyText(*d.Policy);
    return text;
}

bool same(const TFaultDetail &a, const TFaultDetail &b)
{
    if (a.Code != b.Code || bool(a.Policy) != bool(b.Policy))
        return false;
    return !a.Policy || policyText(*a.Policy) == policyText(*b.Policy);
}

// The detail as the runtime copies it into a fault it writes; empty when it is no single element.
QString copied(const QString &xml)
{
    QString out;
    QXmlStreamWriter w(&out);
    try {
        qv::soap::detail::copyXmlFragment(xml, w);
    } catch (const qv::soap::EMalformedResponse &) {
        return QString();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QString detail = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const TFaultDetail read = ReadFaultDetail(detail);

    // What the server would send for what was read.
    const QString policy = read.Policy ? policyText(*read.Policy).toHtmlEscaped() : QString();
    const QString rewritten =
        QStringLiteral("<detail><error type=\"%1\">%2</error></detail>").arg(read.Code).arg(policy);
    const TFaultDetail reread = ReadFaultDetail(rewritten);
    FUZZ_CHECK(same(read, reread), detail, describe(read), rewritten, describe(reread));

    const QString copy = copied(detail);
    if (copy.isEmpty())
        return 0;
    // The copy mends what the stream reader forgives (a prefix declared twice); only a detail the DOM
    // reads as it stands must mean the same after copying.
    if (QDomDocument().setContent(detail)) {
        const TFaultDetail fromCopy = ReadFaultDetail(copy);
        FUZZ_CHECK(same(read, fromCopy), detail, describe(read), copy, describe(fromCopy));
    }
    const QString copyOfCopy = copied(copy);
    FUZZ_CHECK(copyOfCopy == copy, detail, copy, copyOfCopy);
    return 0;
}
