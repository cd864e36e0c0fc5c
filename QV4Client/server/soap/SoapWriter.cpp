/*
 * Turns generated structs into SOAP XML, guided by their type descriptions. A request or response
 * goes through writeMessage, which opens the envelope and hands the struct to ValueWriter; there
 * writeProperties and writeElement call each other down through nested classes and arrays. Faults
 * use the same envelope but write their few elements directly, and writeObject writes a single
 * object into a writer the caller supplies. Strings pass through writeXmlText, which deals with
 * characters XML cannot carry as they are.
 */
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapDateTime.h"
#include "server/soap/SoapErrors.h"
#include "server/soap/SoapXml.h"

#include <QXmlStreamWriter>

#include <cmath>

namespace qv::soap {

using detail::rawString;

namespace detail {

namespace {

// True for the characters XML 1.0 may carry, surrogates judged in pairs by the caller.
inline bool isPlainXmlChar(char16_t c)
{
    // Leaves out the surrogates D800 to DFFF and the two code units FFFE and FFFF.
    if (c >= 0x20)
        return c < 0xD800 || (c > 0xDFFF && c < 0xFFFE);
    // Carriage return is missing on purpose: an XML parser turns a literal one into a line feed,
    // so writeXmlText must write it as a character reference.
    return c == u'\t' || c == u'\n';
}

} // namespace

// Text without special characters, the usual case, is written in one call without a copy.
// Otherwise a valid surrogate pair is kept, a carriage return becomes a reference, and any other
// unfit character, such as a lone surrogate, becomes U+FFFD.
void writeXmlText(QXmlStreamWriter &writer, const QString &text)
{
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && isPlainXmlChar(p[i]))
        ++i;
    if (i == n) {
        writer.writeCharacters(text);
        return;
    }

    // Runs of plain characters are copied whole.
    QString run;
    // Starts at 0 although i has already moved on, so the plain characters passed by the first
    // loop belong to the first run. For "a", carriage return, "b", the loop below begins at i = 1,
    // writes "a", then the reference, and leaves start at 2 for the final "b".
    qsizetype start = 0;
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (isPlainXmlChar(c))
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            // Steps over the low half. start does not move, so the pair is copied with the run
            // around it.
            ++i;
            continue;
        }
        run.append(text.constData() + start, i - start);
        start = i + 1;
        // The run must be written before the reference to keep the order of the text. A
        // replacement character needs no such flush and simply joins the run.
        if (c == u'\r') {
            if (!run.isEmpty())
                writer.writeCharacters(run);
            run.clear();
            writer.writeEntityReference(QStringLiteral("#13"));
        } else {
            run.append(QChar(QChar::ReplacementCharacter));
        }
    }
    // Copies what follows the last special character; the length is 0 when the text ends with one.
    run.append(text.constData() + start, n - start);
    if (!run.isEmpty())
        writer.writeCharacters(run);
}

void writeBase64(QXmlStreamWriter &writer, const QByteArray &data)
{
    // A multiple of 3 bytes, so that only the last chunk carries padding.
    constexpr qsizetype step = 3 * 16384;
    // 49152 bytes give 65536 characters without padding, so the joined chunks equal one encoding
    // of the whole. 100000 bytes go out as 49152, 49152 and 1696, and only the last piece ends in
    // padding.
    for (qsizetype pos = 0; pos < data.size(); pos += step) {
        // Refers to the bytes of data without copying them, so the chunk must not outlive data.
        const QByteArray chunk =
            QByteArray::fromRawData(data.constData() + pos, qMin(step, data.size() - pos));
        writer.writeCharacters(QString::fromLatin1(chunk.toBase64()));
    }
}

QString formatDouble(double value)
{
    // XML Schema spells these values NaN, INF and -INF, while QString::number would give nan and
    // inf.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // The shortest digits that read back as the same double: 0.1 is written as 0.1, not with a
    // long tail.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace detail

namespace {

class ValueWriter
{
public:
    ValueWriter(QXmlStreamWriter &writer, int currentOffset) : m_w(writer), m_offset(currentOffset) {}

    void writeElement(QStringView name, const TypeDesc &type, const void *storage);
    void writeProperties(const TypeDesc &type, const void *object);

private:
    // For text produced by the formatters here or taken from type descriptions. String properties
    // go through writeXmlText instead, because they may hold characters XML does not allow.
    void writeTextElement(QStringView name, const QString &text)
    {
        m_w.writeStartElement(rawString(name));
        m_w.writeCharacters(text);
        m_w.writeEndElement();
    }

    QXmlStreamWriter &m_w;
    // Fixed when the writer is made, so date-times in one message share an offset even if the
    // local one changes meanwhile.
    int m_offset;
};

// Takes the object itself, while writeElement takes the storage of a value, which for a class is a
// slot. The order of propertyList is the order of the elements in the XML.
void ValueWriter::writeProperties(const TypeDesc &type, const void *object)
{
    for (const PropertyDesc &p : type.propertyList())
        writeElement(p.name, *p.type, p.field(object));
}

void ValueWriter::writeElement(QStringView name, const TypeDesc &type, const void *storage)
{
    switch (type.kind) {
    case TypeKind::String:
    case TypeKind::AnsiString: {
        const QString &s = *static_cast<const QString *>(storage);
        if (s.isEmpty()) {
            m_w.writeEmptyElement(rawString(name));
        } else {
            m_w.writeStartElement(rawString(name));
            detail::writeXmlText(m_w, s);
            m_w.writeEndElement();
        }
        break;
    }
    case TypeKind::Int:
        writeTextElement(name, QString::number(*static_cast<const qint32 *>(storage)));
        break;
    case TypeKind::Long:
        writeTextElement(name, QString::number(*static_cast<const qint64 *>(storage)));
        break;
    case TypeKind::Short:
        writeTextElement(name, QString::number(*static_cast<const qint16 *>(storage)));
        break;
    case TypeKind::Double:
        writeTextElement(name, detail::formatDouble(*static_cast<const double *>(storage)));
        break;
    case TypeKind::Boolean:
        writeTextElement(name, *static_cast<const bool *>(storage) ? QStringLiteral("true")
                                                                   : QStringLiteral("false"));
        break;
    case TypeKind::DateTime:
        writeTextElement(name, formatDateTime(*static_cast<const QDateTime *>(storage), m_offset));
        break;
    case TypeKind::Base64Binary: {
        const QByteArray &bytes = *static_cast<const QByteArray *>(storage);
        if (bytes.isEmpty()) {
            m_w.writeEmptyElement(rawString(name));
        } else {
            m_w.writeStartElement(rawString(name));
            detail::writeBase64(m_w, bytes);
            m_w.writeEndElement();
        }
        break;
    }
    case TypeKind::Enumeration: {
        const int value = enumStorageGet(storage);
        const QStringView valueName = enumValueName(type, value);
        if (valueName.isEmpty()) {
            // An unnamed number has no wire form, so writing stops. writeMessage loses its buffer
            // with the exception, but a writer passed to writeObject keeps the elements already
            // started.
            throw ESoapError(QStringLiteral("Cannot write %1: %2 is not a value of %3")
                                 .arg(name.toString())
                                 .arg(value)
                                 .arg(type.name.toString()));
        }
        writeTextElement(name, rawString(valueName));
        break;
    }
    case TypeKind::Class: {
        const void *object = type.classOps.get(storage);
        if (!object) {
            m_w.writeEmptyElement(rawString(name));
            // The attribute must follow directly, while the empty element still accepts
            // attributes. It sets nil apart from an object that has no properties to write.
            m_w.writeAttribute(rawString(XsiNamespace), QStringLiteral("nil"), QStringLiteral("true"));
        } else {
            m_w.writeStartElement(rawString(name));
            writeProperties(type, object);
            m_w.writeEndElement();
        }
        break;
    }
    case TypeKind::Array: {
        // The outer element is written even for an empty array. Items take the name of their type,
        // not of the property: a property Ids with items of a type named int gives Ids around a
        // series of int elements.
        m_w.writeStartElement(rawString(name));
        const TypeDesc &item = *type.item;
        const qsizetype n = type.arrayOps.size(storage);
        for (qsizetype i = 0; i < n; ++i)
            writeElement(item.name, item, arrayItem(type, storage, i));
        m_w.writeEndElement();
        break;
    }
    }
}

// Envelope and Body open; the caller writes the body's content.
void startEnvelope(QXmlStreamWriter &w)
{
    w.writeStartDocument();
    // Declared before an element is open, so both namespaces attach to Envelope, the next one
    // started. Nil values further down use the xsi prefix.
    w.writeNamespace(rawString(SoapEnvelopeNamespace), QStringLiteral("soap"));
    w.writeNamespace(rawString(XsiNamespace), QStringLiteral("xsi"));
    w.writeStartElement(rawString(SoapEnvelopeNamespace), QStringLiteral("Envelope"));
    w.writeStartElement(rawString(SoapEnvelopeNamespace), QStringLiteral("Body"));
}

QByteArray writeMessage(QStringView elementName, const TypeDesc &message, const void *object)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    startEnvelope(w);
    w.writeStartElement(rawString(elementName));
    // Must come after the start element and before any content to land on the message element. The
    // unprefixed elements inside then belong to the contract namespace too, while the envelope
    // keeps its prefix.
    w.writeDefaultNamespace(rawString(ContractNamespace));
    ValueWriter(w, currentUtcOffset()).writeProperties(message, object);
    w.writeEndElement();
    // Also closes Body and Envelope, which startEnvelope left open. The error test comes after it
    // so that the closing tags are covered.
    w.writeEndDocument();
    if (w.hasError())
        throw ESoapError(QStringLiteral("The message %1 could not be written").arg(elementName.toString()));
    return out;
}

} // namespace

// The request must be a struct of the type operation.request describes; it arrives as an untyped
// pointer, and nothing here can check the match.
QByteArray writeRequest(const OperationDesc &operation, const void *request)
{
    return writeMessage(operation.name, *operation.request, request);
}

QByteArray writeResponse(const OperationDesc &operation, const void *responseMessage)
{
    return writeMessage(operation.responseName, *operation.response, responseMessage);
}

QByteArray writeFault(const QString &faultCode, const QString &faultString, const QString &detailXml)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    startEnvelope(w);
    w.writeStartElement(rawString(SoapEnvelopeNamespace), QStringLiteral("Fault"));
    // Written without a prefix and with no default namespace declared, so the children of Fault
    // are in no namespace, as SOAP 1.1 has them.
    w.writeStartElement(QStringLiteral("faultcode"));
    detail::writeXmlText(w, faultCode);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("faultstring"));
    detail::writeXmlText(w, faultString);
    w.writeEndElement();
    // The detail is already XML. writeXmlText would escape its tags, so it is copied as markup,
    // after faultstring.
    if (!detailXml.isEmpty())
        detail::copyXmlFragment(detailXml, w);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

void writeObject(QXmlStreamWriter &writer, const TypeDesc &type, const void *object,
                 const QString &elementName)
{
    // writeProperties reads the pointer as a class object, so a scalar or array type is refused
    // before anything is written.
    if (type.kind != TypeKind::Class)
        throw ESoapError(QStringLiteral("%1 is not a data class").arg(type.name.toString()));
    writer.writeStartElement(elementName.isEmpty() ? rawString(type.name) : elementName);
    // Both namespaces are declared on the element itself, since there may be no envelope around it
    // to supply them.
    writer.writeDefaultNamespace(rawString(ContractNamespace));
    writer.writeNamespace(rawString(XsiNamespace), QStringLiteral("xsi"));
    ValueWriter(writer, currentUtcOffset()).writeProperties(type, object);
    writer.writeEndElement();
}

// Gives the bare element without an XML declaration, because no document is started.
QByteArray writeObjectElement(const TypeDesc &type, const void *object, const QString &elementName)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    writeObject(w, type, object, elementName);
    return out;
}

} // namespace qv::soap
