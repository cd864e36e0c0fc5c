/*
 * Reads and writes stored list queries and checks their names. isOlderForm tells the two stored
 * shapes apart by the first byte: XML belongs to readCurrentForm, bracketed text to
 * OlderQueryText::parse, whose result is then asked for values by section and key. Name checks and
 * line parsing share trimControls, so both treat the ends of a text alike.
 */
#include "lists/query/SavedQueries.h"

#include "server/TextHelpers.h"
#include "server/soap/SoapCodec.h"

#include <QLocale>
#include <QXmlStreamWriter>

using namespace QVWebServices;

namespace savedquery {

QByteArray writeCurrentForm(const QVListCriteria &criteria)
{
    QByteArray out;
    QXmlStreamWriter writer(&out);
    writer.writeStartDocument(QStringLiteral("1.0"));
    writer.writeStartElement(QStringLiteral("QVListCriteria"));
    qv::soap::writeObject(writer, QVListCriteria::soapType(), &criteria);
    writer.writeEndElement();
    writer.writeEndDocument();
    return out;
}

std::shared_ptr<QVListCriteria> readCurrentForm(const QByteArray &bytes)
{
    return qv::soap::readObjectElement<QVListCriteria>(bytes, qv::soap::ObjectPosition::FirstChildOfRoot);
}

// XML starts with "<", so one byte is enough. Empty data counts as not older.
bool isOlderForm(const QByteArray &bytes)
{
    return !bytes.isEmpty() && bytes.at(0) == '[';
}

QString autosaveName(const QDateTime &moment, const QLocale &locale)
{
    // The long time form without its time zone, as "2:05:09 PM".
    QString timeForm = locale.timeFormat(QLocale::LongFormat);
    // A QTime has no zone to print, so each "t" is removed and trimmed() takes the blank left
    // over: "h:mm:ss AP t" becomes "h:mm:ss AP".
    timeForm.remove(QLatin1Char('t'));
    return QStringLiteral("Autosave ") + locale.toString(moment.date(), QLocale::ShortFormat) +
           QLatin1Char(' ') + locale.toString(moment.time(), timeForm.trimmed());
}

// The limit of 33 takes in the blank, tab, carriage return and line feed. Text made only of these
// gives an empty string.
QString trimControls(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from).unicode() < 33)
        ++from;
    while (to > from && text.at(to - 1).unicode() < 33)
        --to;
    return text.mid(from, to - from);
}

namespace {
QString lowerAsciiLetters(QString text)
{
    for (QChar &c : text)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return text;
}
} // namespace

bool nameTaken(const QString &typed, const QStringList &storedNames)
{
    const QString wanted = lowerAsciiLetters(trimControls(typed));
    for (const QString &stored : storedNames)
        if (lowerAsciiLetters(trimControls(stored)) == wanted)
            return true;
    return false;
}

// The first pass decodes and cleans the lines, the second fills the sections. Repeated headings
// merge, a repeated key keeps its last value, and keys before the first heading go into a section
// with an empty name.
OlderQueryText OlderQueryText::parse(const QByteArray &bytes)
{
    OlderQueryText text;
    QStringList lines;
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', from);
        if (end < 0)
            end = bytes.size(); // the last line counts without its line feed
        QString line = trimControls(Win1252ToWide(QByteArrayView(bytes).sliced(from, end - from)));
        if (line.contains(QLatin1String("[Header]")))
            line = QStringLiteral("[Header]");
        lines.append(line);
        from = end + 1;
    }
    QString section;
    for (const QString &raw : std::as_const(lines)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            // Indexing creates the section, so hasSection also finds a heading without keys.
            text.m_sections[section];
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The split is at the first "=", so "Name = a=b" gives key "name" and value "a=b". A line
        // without "=" or without a key is dropped.
        if (equals <= 0)
            continue;
        text.m_sections[section].insert(line.left(equals).trimmed().toLower(),
                                        line.mid(equals + 1).trimmed());
    }
    return text;
}

QString OlderQueryText::readString(const QString &section, const QString &key, const QString &fallback) const
{
    const auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.cend())
        return fallback;
    const auto v = s->constFind(key.toLower());
    return v == s->cend() ? fallback : *v;
}

// "$1F" and "0x1F" both give 31. A number too large for an int fails in toInt and gives the
// fallback.
int OlderQueryText::readInteger(const QString &section, const QString &key, int fallback) const
{
    const QString value = readString(section, key);
    bool ok = false;
    int number = 0;
    if (value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        number = value.mid(2).toInt(&ok, 16);
    else if (value.startsWith(QLatin1Char('$')))
        number = value.mid(1).toInt(&ok, 16);
    else
        number = value.toInt(&ok, 10);
    return ok ? number : fallback;
}

bool OlderQueryText::hasSection(const QString &section) const
{
    return m_sections.contains(section.toLower());
}

// "((" with "(" gives 2; an empty caption gives 0.
int parenCountOfCaption(const QString &caption, QChar paren)
{
    return int(caption.count(paren));
}

} // namespace savedquery
