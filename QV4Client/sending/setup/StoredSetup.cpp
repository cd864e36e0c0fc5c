/*
 * Reads a message setup from XML or from older INI text through one set of typed lookups, and
 * writes setups as XML. The factory functions choose the form: XML stays in a TXmlIniFile, while
 * INI bytes are decoded from Windows-1252 and split into sections. The typed reads fetch raw text
 * through Data::value and fall back to the caller's default when it is missing or, for types other
 * than text, cannot be parsed. SetupWriter is independent of this: it gathers entries in a
 * TXmlIniFile of its own and turns them into bytes on request.
 */
#include "sending/setup/StoredSetup.h"

#include "foundation/XmlIniFile.h"
#include "platform/Windows1252.h"

#include <QDate>
#include <QDomElement>
#include <QRegularExpression>
#include <QTime>

namespace sendsetup {

namespace {

// Blanks and control characters at both ends go, as the older consoles trimmed their INI lines.
QString trimLine(QStringView line)
{
    // Everything up to the blank (U+0020) is cut, including tabs and carriage returns, but a
    // no-break space (U+00A0) stays, which QString::trimmed would remove. A line of blanks alone
    // ends with start equal to end and gives an empty text.
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && line.at(start).unicode() <= u' ')
        ++start;
    while (end > start && line.at(end - 1).unicode() <= u' ')
        --end;
    return line.mid(start, end - start).toString();
}

bool parseBool(const QString &raw, bool defaultValue)
{
    const QString text = raw.trimmed();
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    // The older form writes Booleans as 1 and 0.
    bool ok = false;
    // Any number other than 0 is true, so "2" and "-1" are as well; text such as "yes" gives the
    // default.
    const qint64 number = text.toLongLong(&ok);
    return ok ? number != 0 : defaultValue;
}

// Text that is not a whole 32-bit number, such as "12.5" or "3000000000", gives the default
// instead of a partial value.
qint32 parseInt(const QString &raw, qint32 defaultValue)
{
    bool ok = false;
    const qint32 number = raw.trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

// Dates in the XML store's form (ISO 8601) or as consoles with a month-first locale wrote them:
// month/day/four-digit year, optionally followed by the time with or without AM and PM.
QDateTime parseDate(const QString &raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return {};
    static const QRegularExpression monthFirst(QStringLiteral(
        R"(^(\d{1,2})/(\d{1,2})/(\d{4})(?:\s+(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?(?:\s*([AaPp])[Mm])?)?$)"));
    const QRegularExpressionMatch match = monthFirst.match(text);
    if (match.hasMatch()) {
        // The captures are month, day and year, while QDate takes year, month and day: "3/4/2021
        // 1:05 PM" is 4 March 2021, 13:05. Captures of a missing time are empty and convert to 0,
        // so a date alone means midnight.
        const QDate date(match.captured(3).toInt(), match.captured(1).toInt(), match.captured(2).toInt());
        int hour = match.captured(4).toInt();
        const QString half = match.captured(7);
        if (!half.isEmpty()) {
            // With AM or PM the hour must lie in 1 to 12. The remainder turns 12 into 0 before the
            // half day is added: 12 AM is 0, 12 PM is 12 and 1 PM is 13. Without the mark the hour
            // is taken on the 24-hour clock.
            if (hour < 1 || hour > 12)
                return {};
            hour = hour % 12 + (half.compare(u"p", Qt::CaseInsensitive) == 0 ? 12 : 0);
        }
        const QTime time(hour, match.captured(5).toInt(), match.captured(6).toInt());
        if (!date.isValid() || !time.isValid())
            return {};
        return QDateTime(date, time);
    }
    QDateTime dateTime = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dateTime.isValid())
        return {};
    // A time with "Z" or an offset is converted so that callers get local time in either form; on
    // a machine one hour ahead of UTC, 12:00Z becomes 13:00.
    if (dateTime.timeSpec() != Qt::LocalTime)
        dateTime = dateTime.toLocalTime();
    return dateTime;
}

// One INI section with its lines in file order, either as "name=value" without blanks around the
// "=" or as a line that has no "=".
struct IniSection
{
    QString name;
    QStringList lines;
};

// Sections and their lines as the older consoles' INI reader kept them: lines trimmed, empty lines and
// ";" comments dropped, blanks around the first "=" removed, lines before the first section ignored.
QList<IniSection> parseIni(const QStringList &lines)
{
    QList<IniSection> sections;
    for (const QString &rawLine : lines) {
        const QString line = trimLine(rawLine);
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            // A repeated header starts another entry in the list; lookups by name stop at the
            // first one.
            sections.append({trimLine(QStringView(line).mid(1, line.size() - 2)), {}});
            continue;
        }
        if (sections.isEmpty())
            continue;
        // Later equals signs belong to the value: "Text = a = b" is kept as "Text=a = b".
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0)
            sections.last().lines.append(trimLine(QStringView(line).left(equals)) + u'=' +
                                         trimLine(QStringView(line).mid(equals + 1)));
        else
            sections.last().lines.append(line);
    }
    return sections;
}

} // namespace

// The form decides which member holds the content: xml for Form::Xml, sections for Form::OldIni.
// In the older form xml stays null, so check the form before using it.
struct StoredSetup::Data
{
    Form form = Form::Xml;
    std::unique_ptr<TXmlIniFile> xml;
    QList<IniSection> sections;

    // The first section of that name, in any case, as the older reader found it.
    const IniSection *iniSection(const QString &section) const
    {
        for (const IniSection &s : sections) {
            if (s.name.compare(section, Qt::CaseInsensitive) == 0)
                return &s;
        }
        return nullptr;
    }

    // The entry's value; nothing when the entry is missing (the older form) or empty (the XML form).
    std::optional<QString> value(const QString &section, const QString &name) const
    {
        if (form == Form::Xml) {
            // Looked up without creating anything, so that reading never changes what is counted.
            if (xml->FindSectionNode(section, false).isNull())
                return std::nullopt;
            const QDomElement entry = xml->FindEntryNode(section, name, false);
            if (entry.isNull())
                return std::nullopt;
            const QString text = entry.text();
            return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        }
        const IniSection *s = iniSection(section);
        if (!s)
            return std::nullopt;
        // The first line with the name wins, and lines without "=" are passed over. An entry
        // "Name=" yields an empty text that counts as present, whereas an empty XML entry counts
        // as missing.
        for (const QString &line : s->lines) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals >= 0 && QStringView(line).left(equals).compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(equals + 1);
        }
        return std::nullopt;
    }
};

// The new object says Form::Xml but has no xml yet; a factory must set it, or switch to the older
// form, before any read.
StoredSetup::StoredSetup() : d(std::make_unique<Data>()) {}

StoredSetup::~StoredSetup() = default;

std::unique_ptr<StoredSetup> StoredSetup::fromXml(const QByteArray &bytes)
{
    std::unique_ptr<StoredSetup> setup(new StoredSetup);
    setup->d->xml = TXmlIniFile::CreateFromBytes(QString(), bytes);
    return setup;
}

// Lines end at a line feed, and trimLine takes off a carriage return before it. From
// "[A]\nX=1\nY=2" only X is kept.
std::unique_ptr<StoredSetup> StoredSetup::fromOldServerCopy(const QByteArray &bytes)
{
    const QString text = Windows1252::toUnicode(bytes);
    QStringList lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype feed = text.indexOf(u'\n', start);
        // What follows the last line feed is not a whole line.
        if (feed < 0)
            break;
        lines.append(trimLine(QStringView(text).mid(start, feed - start)));
        start = feed + 1;
    }
    std::unique_ptr<StoredSetup> setup(new StoredSetup);
    setup->d->form = Form::OldIni;
    setup->d->sections = parseIni(lines);
    return setup;
}

// Unlike the server copy, this accepts all three kinds of line break and keeps a last line that
// has none after it.
std::unique_ptr<StoredSetup> StoredSetup::fromOldFile(const QByteArray &bytes)
{
    const QString text = Windows1252::toUnicode(bytes);
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    std::unique_ptr<StoredSetup> setup(new StoredSetup);
    setup->d->form = Form::OldIni;
    setup->d->sections = parseIni(text.split(lineBreak));
    return setup;
}

// Gives the XML form a real TXmlIniFile, so that the lookups have an object to search.
std::unique_ptr<StoredSetup> StoredSetup::empty()
{
    std::unique_ptr<StoredSetup> setup(new StoredSetup);
    setup->d->xml = std::make_unique<TXmlIniFile>(QString(), false);
    return setup;
}

StoredSetup::Form StoredSetup::form() const
{
    return d->form;
}

// Follows the rule of Data::value, so an XML entry without text does not exist here although
// entryCount counts it.
bool StoredSetup::exists(const QString &section, const QString &name) const
{
    return d->value(section, name).has_value();
}

bool StoredSetup::readBool(const QString &section, const QString &name, bool defaultValue) const
{
    const std::optional<QString> value = d->value(section, name);
    return value ? parseBool(*value, defaultValue) : defaultValue;
}

qint32 StoredSetup::readInt(const QString &section, const QString &name, qint32 defaultValue) const
{
    const std::optional<QString> value = d->value(section, name);
    return value ? parseInt(*value, defaultValue) : defaultValue;
}

QString StoredSetup::readString(const QString &section, const QString &name,
                                const QString &defaultValue) const
{
    return d->value(section, name).value_or(defaultValue);
}

// The default serves both a missing entry and an unreadable date; "2/30/2021" therefore gives the
// default.
QDateTime StoredSetup::readDate(const QString &section, const QString &name,
                                const QDateTime &defaultValue) const
{
    const std::optional<QString> value = d->value(section, name);
    if (!value)
        return defaultValue;
    const QDateTime date = parseDate(*value);
    return date.isValid() ? date : defaultValue;
}

int StoredSetup::entryCount(const QString &section) const
{
    if (d->form == Form::Xml) {
        int count = 0;
        const QDomElement node = d->xml->FindSectionNode(section, false);
        // A section that is not found is a null element without children, so the loop does not run
        // and the count is 0.
        for (QDomElement entry = node.firstChildElement(); !entry.isNull();
             entry = entry.nextSiblingElement())
            ++count;
        return count;
    }
    const IniSection *s = d->iniSection(section);
    return s ? int(s->lines.size()) : 0;
}

QStringList StoredSetup::sectionValues(const QString &section) const
{
    QStringList values;
    if (d->form == Form::Xml) {
        d->xml->ReadSection(section, values);
        return values;
    }
    if (const IniSection *s = d->iniSection(section)) {
        for (const QString &line : s->lines)
            values.append(line.mid(line.indexOf(u'=') + 1));
    }
    return values;
}

SetupWriter::SetupWriter() : m_file(std::make_unique<TXmlIniFile>(QString(), false)) {}

SetupWriter::~SetupWriter() = default;

void SetupWriter::write(const QString &section, const QString &name, const QVariant &value)
{
    // 8-bit text handed in is the consoles' code page; the store keeps it wide like every other text.
    if (value.typeId() == QMetaType::QByteArray)
        m_file->WriteValue(section, name, Windows1252::toUnicode(value.toByteArray()));
    else
        m_file->WriteValue(section, name, value);
}

// Call this after the last write, since the bytes are a copy that later writes do not change.
QByteArray SetupWriter::bytes() const
{
    QByteArray bytes;
    m_file->SaveToBytes(true, bytes);
    return bytes;
}

} // namespace sendsetup
