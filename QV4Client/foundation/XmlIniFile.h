#pragma once

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

// XML text that is not well-formed, or that carries a document type declaration, which is never read.
class EDOMParseError : public std::runtime_error
{
public:
    EDOMParseError(const QString &reason, qint64 line, qint64 linePos);

    // The reason followed by the line and column.
    const QString &message() const { return m_message; }
    const QString &reason() const { return m_reason; }
    qint64 line() const { return m_line; }
    qint64 linePos() const { return m_linePos; }

private:
    QString m_reason;
    QString m_message;
    qint64 m_line;
    qint64 m_linePos;
};

// A store file that cannot be read or written, or a value of a kind that has no text form.
class EXmlIniFileError : public std::runtime_error
{
public:
    explicit EXmlIniFileError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Sections of named values held as an XML document: root XmlMemFile, one "section" element per section
// and one "value" element per entry, each with a "name" attribute; an entry's value is its element's
// text. Once closed (after a save without keepOpen) the store ignores writes and reads every default.
class TXmlIniFile
{
public:
    // With load and an existing file, reads that file (EDOMParseError when it is not XML); otherwise starts
    // the empty store.
    TXmlIniFile(const QString &fileName, bool load);
    // The document from XML bytes in any encoding the parser detects; EDOMParseError when it is not XML.
    static std::unique_ptr<TXmlIniFile> CreateFromBytes(const QString &name, const QByteArray &bytes);
    ~TXmlIniFile();
    Q_DISABLE_COPY_MOVE(TXmlIniFile)

    bool IsOpen() const;
    const QString &fileName() const { return m_fileName; }

    // Booleans are written as True or False, numbers in decimal with ".", dates and times in ISO 8601, 8-bit
    // text as Latin-1; a null value leaves the entry empty.
    void WriteValue(const QString &section, const QString &name, const QVariant &value);
    // The entry's text, or the default when the store is closed or the entry is missing or empty.
    void ReadValue(const QString &section, const QString &name, QVariant &result,
                   const QVariant &defaultValue);
    bool ValueExists(const QString &section, const QString &name);
    // Appends the text of every entry of the section, in document order.
    void ReadSection(const QString &section, QStringList &list);

    void SaveToFile(bool keepOpen);
    // UTF-8 with the XML declaration; empty when the store is closed.
    void SaveToBytes(bool keepOpen, QByteArray &bytes);

    // The first child of the root whose name attribute matches, created when asked.
    QDomElement FindSectionNode(const QString &section, bool create);
    // The entry of the section, created when asked; the section is always created.
    QDomElement FindEntryNode(const QString &section, const QString &name, bool create);
    // The entry's text, or null when it is empty; a missing entry is created empty.
    QVariant ReadRawValue(const QString &section, const QString &name);

private:
    TXmlIniFile(const QString &name, const QByteArray &bytes);

    QString m_fileName;
    std::optional<QDomDocument> m_document;
};
