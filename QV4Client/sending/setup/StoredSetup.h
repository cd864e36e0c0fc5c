#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class TXmlIniFile;

// A message setup as stored, in either of its two forms: the XML-held INI document written today, and
// the older plain INI text that is still read (its 8-bit text read as Windows-1252). Reading is by
// section and entry name; a missing entry reads as the default given.
namespace sendsetup {

class StoredSetup
{
public:
    enum class Form
    {
        Xml,
        OldIni
    };

    // The XML form from bytes (the server copy, a file's contents). Throws EDOMParseError when the
    // bytes are not an XML document, so that the caller can fall back to the older form.
    static std::unique_ptr<StoredSetup> fromXml(const QByteArray &bytes);
    // The older form as the server keeps it: the bytes cut into lines at each line feed, each line
    // trimmed, a last line without a line feed dropped.
    static std::unique_ptr<StoredSetup> fromOldServerCopy(const QByteArray &bytes);
    // The older form from a file's bytes (lines end in CR LF, LF or CR).
    static std::unique_ptr<StoredSetup> fromOldFile(const QByteArray &bytes);
    // No source at all: every entry at its default (in the XML form's rules).
    static std::unique_ptr<StoredSetup> empty();

    ~StoredSetup();
    Form form() const;

    // The XML form counts an empty entry as missing, as its store does; the older form knows an entry
    // that is there with an empty value (exists, and reads as empty text rather than the default).
    bool exists(const QString &section, const QString &name) const;
    bool readBool(const QString &section, const QString &name, bool defaultValue) const;
    qint32 readInt(const QString &section, const QString &name, qint32 defaultValue) const;
    QString readString(const QString &section, const QString &name, const QString &defaultValue = {}) const;
    // In the XML store's form or month/day/four-digit year with an optional time, as older consoles
    // wrote it; anything else reads as the default.
    QDateTime readDate(const QString &section, const QString &name, const QDateTime &defaultValue) const;
    // The number of entries of the section (0 when there is none).
    int entryCount(const QString &section) const;
    // The values of the section's entries in stored order. The older form gives each line's part after
    // its first "=", as its value history was read.
    QStringList sectionValues(const QString &section) const;

private:
    StoredSetup();
    struct Data;
    std::unique_ptr<Data> d;
};

// Writes the current form, entry by entry in the order the caller gives; values keep their kind
// (Boolean, integer, date, text) as the XML store writes them. Every text is stored wide.
class SetupWriter
{
public:
    SetupWriter();
    ~SetupWriter();
    void write(const QString &section, const QString &name, const QVariant &value);
    QByteArray bytes() const;

private:
    std::unique_ptr<TXmlIniFile> m_file;
};

} // namespace sendsetup
