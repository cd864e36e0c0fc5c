#include "foundation/XmlIniFile.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>
#include <QXmlStreamReader>

namespace {

const QString RootName = QStringLiteral("XmlMemFile");
const QString SectionTag = QStringLiteral("section");
const QString ValueTag = QStringLiteral("value");
const QString NameAttribute = QStringLiteral("name");

QString tr(const char *text)
{
    return QCoreApplication::translate("TXmlIniFile", text);
}

void setDeclaration(QDomDocument &document)
{
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isProcessingInstruction() && node.nodeName() == QLatin1String("xml")) {
            document.removeChild(node);
            break;
        }
    }
    // Saved bytes are always UTF-8, so the declaration must say so whatever the source said.
    document.insertBefore(document.createProcessingInstruction(
                              QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")),
                          document.firstChild());
}

QDomDocument emptyDocument()
{
    QDomDocument document;
    setDeclaration(document);
    document.appendChild(document.createElement(RootName));
    return document;
}

// Refuses any document type declaration before the DOM sees the text, so that no entity is ever
// declared, expanded or fetched.
QDomDocument parseDocument(const QByteArray &bytes)
{
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::EntityReference)
            throw EDOMParseError(tr("Document type declarations are not allowed"), reader.lineNumber(),
                                 reader.columnNumber());
    }
    if (reader.hasError())
        throw EDOMParseError(reader.errorString(), reader.lineNumber(), reader.columnNumber());

    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(bytes, false, &message, &line, &column))
        throw EDOMParseError(message, line, column);
    setDeclaration(document);
    return document;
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
    const QString text = xmlSafe(valueText(value));
    QDomElement node = FindEntryNode(section, name, true);
    while (!node.firstChild().isNull())
        node.removeChild(node.firstChild());
    if (!text.isEmpty())
        node.appendChild(m_document->createTextNode(text));
}

void TXmlIniFile::ReadValue(const QString &section, const QString &name, QVariant &result,
                            const QVariant &defaultValue)
{
    const QVariant value = m_document ? ReadRawValue(section, name) : QVariant();
    result = value.isNull() ? defaultValue : value;
}

bool TXmlIniFile::ValueExists(const QString &section, const QString &name)
{
    return m_document && !ReadRawValue(section, name).isNull();
}

void TXmlIniFile::ReadSection(const QString &section, QStringList &list)
{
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
    if (!file.open(QIODevice::WriteOnly) || file.write(m_document->toByteArray(-1)) < 0 || !file.commit())
        throw EXmlIniFileError(tr("Cannot write file \"%1\". %2").arg(m_fileName, file.errorString()));
    if (!keepOpen)
        m_document.reset();
}

void TXmlIniFile::SaveToBytes(bool keepOpen, QByteArray &bytes)
{
    if (!m_document) {
        bytes.clear();
        return;
    }
    bytes = m_document->toByteArray(-1);
    if (!keepOpen)
        m_document.reset();
}
