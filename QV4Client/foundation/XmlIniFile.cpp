/*
 * Stores named values in named sections of an XML document held in memory. Loading builds the DOM
 * from stream tokens and saving walks it back into bytes, with both sides written to keep white
 * space and carriage returns intact. Names and values are stripped of characters XML cannot hold
 * before they are stored or looked up. Saving without keepOpen drops the document: from then on
 * reads give defaults and writes do nothing.
 */
#include "foundation/XmlIniFile.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

const QString RootName = QStringLiteral("XmlMemFile");
const QString SectionTag = QStringLiteral("section");
const QString ValueTag = QStringLiteral("value");
const QString NameAttribute = QStringLiteral("name");

// Gives the free functions here the same translation context as the class.
QString tr(const char *text)
{
    return QCoreApplication::translate("TXmlIniFile", text);
}

// The root counts as level 1, so the 1001st nested element is refused, before it is created.
constexpr int MaxDepth = 1000;

QDomDocument emptyDocument()
{
    QDomDocument document;
    document.appendChild(document.createElement(RootName));
    return document;
}

// The ranges are those the XML standard allows for the first character of a name. isNameChar adds
// what may only follow: "a-1" is a name, "1a" is not.
bool isNameStartChar(char32_t c)
{
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c)
{
    return isNameStartChar(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The XML reader lets some names through that it refuses once data follows them; the store only keeps
// what it can write and read again.
bool isXmlName(QStringView name)
{
    // Converted to full code points first, since the ranges reach beyond 0xFFFF and a surrogate
    // half would match none of them.
    const QList<uint> chars = name.toUcs4();
    if (chars.isEmpty() || !isNameStartChar(chars.first()))
        return false;
    return std::all_of(chars.begin() + 1, chars.end(), [](uint c) { return isNameChar(c); });
}

// Builds the document from the stream reader's tokens, which keeps text made only of white space (the
// DOM's own parser drops it) and refuses any document type declaration before anything is read, so
// that no entity is ever declared, expanded or fetched.
QDomDocument parseDocument(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    // Prefixed names are then taken as written, and a prefix needs no declaration.
    reader.setNamespaceProcessing(false);
    // Builds the exception without throwing it, so that it carries the reader's position at the
    // moment of failure.
    const auto fail = [&](const QString &reason) {
        return EDOMParseError(reason, reader.lineNumber(), reader.columnNumber());
    };
    QDomDocument document;
    // A document gets its data with the first node it makes; only then can a node handle share it.
    document.createElement(RootName);
    // The element still open, or the document itself outside the root. A start tag moves it down
    // and an end tag moves it back up, in step with depth.
    QDomNode current = document;
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            throw fail(tr("Document type declarations are not allowed"));
        case QXmlStreamReader::StartElement: {
            if (++depth > MaxDepth)
                throw fail(tr("Elements are nested deeper than %1 levels").arg(MaxDepth));
            QDomElement element = document.createElement(reader.qualifiedName().toString());
            const QXmlStreamAttributes attributes = reader.attributes();
            for (const QXmlStreamAttribute &a : attributes)
                element.setAttribute(a.qualifiedName().toString(), a.value().toString());
            current = current.appendChild(element);
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            current = current.parentNode();
            break;
        case QXmlStreamReader::Characters:
            // Outside the root there is only the white space between lines.
            if (depth == 0)
                break;
            // Kept as its own node type, so that saving writes a CDATA section again.
            if (reader.isCDATA())
                current.appendChild(document.createCDATASection(reader.text().toString()));
            else
                current.appendChild(document.createTextNode(reader.text().toString()));
            break;
        case QXmlStreamReader::Comment:
            current.appendChild(document.createComment(reader.text().toString()));
            break;
        case QXmlStreamReader::ProcessingInstruction:
            if (!isXmlName(reader.processingInstructionTarget()))
                throw fail(tr("%1 is an invalid processing instruction name")
                               .arg(reader.processingInstructionTarget().toString()));
            current.appendChild(
                document.createProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                     reader.processingInstructionData().toString()));
            break;
        // The XML declaration ends up here and is dropped; documentBytes writes its own.
        default:
            break;
        }
    }
    // The loop also ends on malformed or empty input, so the error has to be checked before the
    // document is returned.
    if (reader.hasError())
        throw fail(reader.errorString());
    return document;
}

// Text as it stands: a carriage return as a reference, since a reader turns a raw one into a line feed.
void writeText(QXmlStreamWriter &writer, const QString &text)
{
    qsizetype from = 0;
    for (;;) {
        const qsizetype cr = text.indexOf(u'\r', from);
        if (cr < 0) {
            if (from < text.size())
                writer.writeCharacters(text.mid(from));
            return;
        }
        if (cr > from)
            writer.writeCharacters(text.mid(from, cr - from));
        writer.writeEntityReference(QStringLiteral("#13"));
        from = cr + 1;
    }
}

// The document's own writer puts a line break after every processing instruction, which an entry then
// reads as part of its value; this one writes every node as it is, and the declaration always says
// UTF-8, whatever the source said.
QByteArray documentBytes(const QDomDocument &document)
{
    QByteArray body;
    QXmlStreamWriter writer(&body);
    // Walks the tree without recursion: down to a first child where there is one, otherwise on to
    // the next sibling, climbing when there is none.
    QDomNode node = document.firstChild();
    while (!node.isNull()) {
        switch (node.nodeType()) {
        case QDomNode::ElementNode: {
            const QDomElement element = node.toElement();
            writer.writeStartElement(element.tagName());
            const QDomNamedNodeMap attributes = element.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                const QDomAttr a = attributes.item(i).toAttr();
                writer.writeAttribute(a.name(), a.value());
            }
            // The end tag of an element with children is written later, by the climbing loop; one
            // without children is closed right here.
            if (node.hasChildNodes()) {
                node = node.firstChild();
                continue;
            }
            writer.writeEndElement();
            break;
        }
        case QDomNode::TextNode:
            writeText(writer, node.nodeValue());
            break;
        case QDomNode::CDATASectionNode:
            writer.writeCDATA(node.nodeValue());
            break;
        case QDomNode::CommentNode:
            writer.writeComment(node.nodeValue());
            break;
        case QDomNode::ProcessingInstructionNode: {
            const QDomProcessingInstruction pi = node.toProcessingInstruction();
            // The declaration is written separately at the end, so a node of that name would
            // repeat it. A null string for empty data keeps the writer from adding a blank after
            // the target.
            if (pi.target() != QLatin1String("xml"))
                writer.writeProcessingInstruction(pi.target(), pi.data().isEmpty() ? QString() : pi.data());
            break;
        }
        default:
            break;
        }
        // On to the next sibling, closing every element that ends here.
        while (!node.isNull() && node.nextSibling().isNull()) {
            // Climbing to a parent means that its last child is done, so its end tag is due.
            // Reaching the document ends the walk; it has no tag to close.
            node = node.parentNode();
            if (node.isNull() || node.isDocument()) {
                node = QDomNode();
                break;
            }
            writer.writeEndElement();
        }
        if (!node.isNull())
            node = node.nextSibling();
    }
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + body;
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Characters that XML 1.0 cannot hold would make the saved document unreadable; they are left out.
QString xmlSafe(const QString &text)
{
    const qsizetype size = text.size();
    qsizetype i = 0;
    // Looks for the first unit that needs a closer check; ordinary text has none and is returned
    // as it is. Units from 0xD800 up also stop the scan, though many of them are kept below.
    for (; i < size; ++i) {
        const char16_t u = text.at(i).unicode();
        if ((u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) || u >= 0xD800)
            break;
    }
    if (i == size)
        return text;
    QString out = text.left(i);
    while (i < size) {
        const QChar ch = text.at(i);
        // A proper surrogate pair is one valid character and is copied whole. A lone half is
        // dropped, as are control characters: "a", 0x01, "b" becomes "ab".
        if (ch.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            out.append(ch);
            out.append(text.at(i + 1));
            i += 2;
            continue;
        }
        if (!ch.isSurrogate() && isXmlChar(ch.unicode()))
            out.append(ch);
        ++i;
    }
    return out;
}

// The text form of each storable type. Invalid and null-pointer variants give an empty text, which
// reads back as no value. The type itself is not stored, so everything reads back as a string.
QString valueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        // Locale-independent, and the shortest text that reads back as the same number.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray());
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime:
        return value.toTime().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(Qt::ISODate);
    default:
        throw EXmlIniFileError(
            tr("Values of type %1 cannot be stored").arg(QString::fromLatin1(value.typeName())));
    }
}

// Compares only the name attribute, with case, and ignores the tag. The first match wins when
// names repeat, and an element without the attribute matches an empty name.
QDomElement findChildByName(const QDomElement &parent, const QString &name)
{
    for (QDomElement child = parent.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (child.attribute(NameAttribute) == name)
            return child;
    }
    return QDomElement();
}

} // namespace

// The text is built twice because the base class is initialised before the members.
EDOMParseError::EDOMParseError(const QString &reason, qint64 line, qint64 linePos)
    : std::runtime_error(
          QStringLiteral("%1 (line %2, column %3)").arg(reason).arg(line).arg(linePos).toStdString()),
      m_reason(reason),
      m_message(QStringLiteral("%1 (line %2, column %3)").arg(reason).arg(line).arg(linePos)), m_line(line),
      m_linePos(linePos)
{
}

TXmlIniFile::TXmlIniFile(const QString &fileName, bool load) : m_fileName(fileName)
{
    // Without load, or when there is no such file, the store starts empty and the disk is not
    // read. A file that is present but malformed throws out of the constructor.
    if (load && QFileInfo::exists(fileName)) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EXmlIniFileError(tr("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
        m_document = parseDocument(file.readAll());
    } else {
        m_document = emptyDocument();
    }
}

TXmlIniFile::TXmlIniFile(const QString &name, const QByteArray &bytes)
    : m_fileName(name), m_document(parseDocument(bytes))
{
}

// Reads no file; the name only becomes the target of a later SaveToFile. Malformed bytes throw,
// and no object is made.
std::unique_ptr<TXmlIniFile> TXmlIniFile::CreateFromBytes(const QString &name, const QByteArray &bytes)
{
    return std::unique_ptr<TXmlIniFile>(new TXmlIniFile(name, bytes));
}

TXmlIniFile::~TXmlIniFile() = default;

bool TXmlIniFile::IsOpen() const
{
    return m_document.has_value();
}

QDomElement TXmlIniFile::FindSectionNode(const QString &section, bool create)
{
    if (!m_document)
        return QDomElement();
    QDomElement root = m_document->documentElement();
    // Cleaned the same way for lookup and creation, so a name that lost characters when stored is
    // still found. Names that differ only in such characters share one section.
    const QString name = xmlSafe(section);
    QDomElement node = findChildByName(root, name);
    if (node.isNull() && create) {
        node = m_document->createElement(SectionTag);
        node.setAttribute(NameAttribute, name);
        root.appendChild(node);
    }
    return node;
}

QDomElement TXmlIniFile::FindEntryNode(const QString &section, const QString &name, bool create)
{
    // The section is created in any case; create governs only the value element.
    QDomElement sectionNode = FindSectionNode(section, true);
    if (sectionNode.isNull())
        return QDomElement();
    const QString entryName = xmlSafe(name);
    QDomElement node = findChildByName(sectionNode, entryName);
    if (node.isNull() && create) {
        node = m_document->createElement(ValueTag);
        node.setAttribute(NameAttribute, entryName);
        sectionNode.appendChild(node);
    }
    return node;
}

// Returns the entry's text, or a null variant when it is empty, so an empty value and a missing
// one look alike. The lookup creates what it does not find: reading an unknown name leaves an
// empty entry that the next save writes out.
QVariant TXmlIniFile::ReadRawValue(const QString &section, const QString &name)
{
    const QDomElement node = FindEntryNode(section, name, true);
    if (node.isNull())
        return QVariant();
    const QString text = node.text();
    return text.isEmpty() ? QVariant() : QVariant(text);
}

void TXmlIniFile::WriteValue(const QString &section, const QString &name, const QVariant &value)
{
    if (!m_document)
        return;
    // Converted before the entry is touched, so a type that cannot be stored throws with the old
    // value still in place.
    const QString text = xmlSafe(valueText(value));
    QDomElement node = FindEntryNode(section, name, true);
    // Clears every child, comments and CDATA included, since the entry's text is read from all of
    // them together.
    while (!node.firstChild().isNull())
        node.removeChild(node.firstChild());
    if (!text.isEmpty())
        node.appendChild(m_document->createTextNode(text));
}

void TXmlIniFile::ReadValue(const QString &section, const QString &name, QVariant &result,
                            const QVariant &defaultValue)
{
    const QVariant value = m_document ? ReadRawValue(section, name) : QVariant();
    // The default replaces an empty stored value as well as a missing one. A stored number comes
    // back as its text, while the default keeps its own type.
    result = value.isNull() ? defaultValue : value;
}

bool TXmlIniFile::ValueExists(const QString &section, const QString &name)
{
    return m_document && !ReadRawValue(section, name).isNull();
}

void TXmlIniFile::ReadSection(const QString &section, QStringList &list)
{
    // Unlike the single-value reads, this adds nothing to the document; a missing section gives a
    // null element and the loop does not run. What is appended are the entries' texts, not their
    // names, and the list is not cleared first.
    const QDomElement sectionNode = FindSectionNode(section, false);
    for (QDomElement entry = sectionNode.firstChildElement(); !entry.isNull();
         entry = entry.nextSiblingElement())
        list.append(entry.text());
}

void TXmlIniFile::SaveToFile(bool keepOpen)
{
    if (!m_document)
        return;
    // Written beside the target and renamed over it, so a failed save leaves the old file whole.
    QSaveFile file(m_fileName);
    // The steps run in order and stop at the first failure. The exception leaves before the reset
    // below, so the document stays open and the save can be tried again.
    if (!file.open(QIODevice::WriteOnly) || file.write(documentBytes(*m_document)) < 0 || !file.commit())
        throw EXmlIniFileError(tr("Cannot write file \"%1\". %2").arg(m_fileName, file.errorString()));
    if (!keepOpen)
        m_document.reset();
}

void TXmlIniFile::SaveToBytes(bool keepOpen, QByteArray &bytes)
{
    // A closed store gives empty bytes rather than leaving the caller's old content.
    if (!m_document) {
        bytes.clear();
        return;
    }
    bytes = documentBytes(*m_document);
    if (!keepOpen)
        m_document.reset();
}
