/*
 * Turns xls and xlsx workbooks into text cells for the import, either as a summary of the sheets
 * or as the sorted cells of one sheet. The functions that take a file name choose a book class by
 * the file's leading bytes, and two shared templates drive its readSheet, which pushes the
 * non-empty cells into a callback. An xlsx book loads its relationships, sheet list, styles and
 * shared strings in its constructor, because readSheet needs them to turn cells into text. The zip
 * archive must outlive the book that reads from it. Problems found here are thrown as
 * EImportFileError through fail.
 */
#include "import/SheetReaders.h"

#include "import/ImportChunk.h"
#include "server/TextHelpers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <freexl.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// The largest sheet Excel allows, counted from 1: its last cell is XFD1048576. parseCellRef also
// uses these limits to stop before its running numbers can overflow.
constexpr qint32 maxRows = 1048576;
constexpr qint32 maxCols = 16384;
// Bounds the estimated memory of one sheet in cellsOf; its error message shows the value as 1024
// MB.
constexpr qint64 maxSheetBytes = qint64(1) << 30;

using CellSink = std::function<void(qint32 row, qint32 col, QString &&text)>;

// Marked noreturn so that a function can end on it without returning a value, as kindOf does.
[[noreturn]] void fail(const QString &message)
{
    throw EImportFileError(message);
}

QString numberText(double value)
{
    // Minus zero compares equal to 0 as well and would otherwise be written as "-0".
    if (value == 0)
        return QStringLiteral("0");
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 is written 0.3, not
    // 0.30000000000000004. Numbers from 1e15 up come out with an exponent.
    return QString::number(value, 'g', 15);
}

// Dates of both formats read as freexl writes them, so that a column looks the same from either.
QString serialDateText(double serial, bool date1904, bool timeOnly)
{
    // A number outside the date range is written as a plain number instead of failing the import.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return numberText(serial);
    double days = std::floor(serial);
    // Rounding to whole seconds can reach a full day: 45000.999999 gives 86399.91, which rounds to
    // 86400 and becomes midnight of day 45001. Without the carry, addSecs would wrap to 00:00:00
    // on the earlier day.
    qint64 seconds = qint64(std::llround((serial - days) * 86400.0));
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    // A time format drops the date only below one day: 0.75 reads 18:00:00, while 1.75 keeps its
    // date so that the whole day is not lost.
    if (timeOnly && days == 0)
        return time.toString(QStringLiteral("hh:mm:ss"));
    // The 1900 system counts a 29 February 1900 that never existed, so the base moves by one day
    // at 60. Serial 59 is 1899-12-31 plus 59 days, 1900-02-28; serial 61 is 1899-12-30 plus 61
    // days, 1900-03-01.
    QDate base = date1904 ? QDate(1904, 1, 1) : (serial < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30));
    const QDate date = base.addDays(qint64(days));
    // Midnight is written without a time: 45000 reads 2023-03-15 and 45000.5 reads 2023-03-15
    // 12:00:00, even in the same column.
    if (seconds == 0)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time.toString(QStringLiteral("hh:mm:ss"));
}

// What a number format makes of a cell's number. Date also covers formats that show a date and a
// time together.
enum class DateKind
{
    None,
    Date,
    Time
};

// Built-in formats are known by id alone, since the styles part need not spell out their codes. Id
// 22 shows a date with a time and counts as Date, because serialDateText adds the time itself.
DateKind builtinDateKind(int id)
{
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) ||
        (id >= 50 && id <= 58))
        return DateKind::Date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47) || id == 32 || id == 33)
        return DateKind::Time;
    return DateKind::None;
}

// Looks for date and time letters in a format code, passing over quoted text. A date letter wins
// over a time letter, so "yyyy-mm-dd hh:mm" is Date.
DateKind formatCodeDateKind(QStringView code)
{
    // The letter m can mean months or minutes. Once an hour or second letter has been seen it no
    // longer sets date, so "h:mm" stays Time.
    bool date = false, time = false, inQuote = false, inBracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (inQuote) {
            inQuote = c != u'"';
            continue;
        }
        // Inside brackets h and s are the letters that count, as in the elapsed time "[h]:mm"; the
        // d of "[Red]" must not turn a number into a date.
        if (inBracket) {
            if (c == u']')
                inBracket = false;
            else if (c == u'h' || c == u'H' || c == u's' || c == u'S')
                time = true;
            continue;
        }
        // A backslash, underscore or asterisk applies to the character after it, so that character
        // is skipped and not taken for a date letter.
        if (c == u'"')
            inQuote = true;
        else if (c == u'[')
            inBracket = true;
        else if (c == u'\\' || c == u'_' || c == u'*')
            ++i;
        else if (c == u'd' || c == u'D' || c == u'y' || c == u'Y')
            date = true;
        else if (c == u'h' || c == u'H' || c == u's' || c == u'S')
            time = true;
        else if (c == u'm' || c == u'M')
            date = date || !time;
    }
    return date ? DateKind::Date : time ? DateKind::Time : DateKind::None;
}

// "_x000D_" and the like: how Office Open XML writes characters that XML cannot carry.
QString decodeOoxmlEscapes(QString text)
{
    if (!text.contains(u"_x"))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An escape is seven characters long, so its closing underscore sits at i + 6. "_x000D_"
        // becomes one carriage return, and i moves to that underscore for the loop to step past
        // it. If the four characters are not a hex number, the text is kept as it stands.
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const uint code = QStringView(text).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                out.append(QChar(char16_t(code)));
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// Column letters and row digits of a cell reference ("BC12"), 0-based; false when it is not one.
bool parseCellRef(QStringView ref, qint32 &row, qint32 &col)
{
    qsizetype i = 0;
    qint64 c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        // The letters form a base 26 number without a zero: B is 2 and C is 3, so BC is 2 * 26 + 3
        // = 55, which is column 54 counted from 0.
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (c > maxCols)
            return false;
        ++i;
    }
    qint64 r = 0;
    const qsizetype digits = i;
    while (i < ref.size() && ref[i].isDigit()) {
        r = r * 10 + (ref[i].unicode() - '0');
        if (r > maxRows)
            return false;
        ++i;
    }
    // Refuses trailing characters, a missing half such as "BC" or "12", and row 0. The caller's
    // row and col are left untouched in that case.
    if (i != ref.size() || c == 0 || digits == i || r == 0)
        return false;
    row = qint32(r - 1);
    col = qint32(c - 1);
    return true;
}

// ----------------------------------------------------------------------------------------------- xlsx

struct ZipCloser
{
    // Discarding closes the archive without writing anything back, which suits one that is only
    // read.
    void operator()(zip_t *z) const { zip_discard(z); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

const QString badXlsx = QStringLiteral("The workbook cannot be read: %1");

// One XML part of the package, parsed as it is inflated so that a large sheet never lies in memory.
class XmlPart
{
public:
    // A missing part is not an error here, because a workbook may lack styles or shared strings.
    // Callers must ask exists() before next(), since feed reads from the file without checking it.
    XmlPart(zip_t *zip, const QString &path)
    {
        const QByteArray name = path.toUtf8();
        zip_int64_t index = zip_name_locate(zip, name.constData(), ZIP_FL_NOCASE);
        if (index < 0)
            return;
        m_file.reset(zip_fopen_index(zip, zip_uint64_t(index), 0));
        if (!m_file)
            fail(badXlsx.arg(QString::fromUtf8(zip_strerror(zip))));
    }
    bool exists() const { return bool(m_file); }

    // The next token, false at the end of the part.
    bool next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = m_xml.readNext();
            if (t == QXmlStreamReader::EndDocument)
                return false;
            if (t == QXmlStreamReader::Invalid) {
                // Running out of input is no fault of the XML while the part still has bytes: the
                // parser is fed a block and resumes where it stopped. Once m_done is set, the same
                // error means that the part is cut short.
                if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !m_done) {
                    feed();
                    continue;
                }
                fail(badXlsx.arg(m_xml.errorString()));
            }
            // Entities are declared in a document type, and their expansion could make a small
            // part grow without measure.
            if (t == QXmlStreamReader::DTD)
                fail(badXlsx.arg(QStringLiteral("a document type declaration is not allowed")));
            return true;
        }
    }
    QXmlStreamReader &xml() { return m_xml; }

private:
    void feed()
    {
        char block[64 * 1024];
        const zip_int64_t n = zip_fread(m_file.get(), block, sizeof block);
        if (n < 0)
            fail(badXlsx.arg(QString::fromUtf8(zip_file_strerror(m_file.get()))));
        if (n == 0)
            m_done = true;
        else
            m_xml.addData(QByteArray(block, qsizetype(n)));
    }

    std::unique_ptr<zip_file_t, ZipFileCloser> m_file;
    QXmlStreamReader m_xml;
    bool m_done = false;
};

// Compares local names, so "id" finds r:id whatever the prefix is. A missing attribute gives an
// empty string, which toInt turns into 0.
QString attr(QXmlStreamReader &xml, QStringView name)
{
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        if (a.name() == name)
            return a.value().toString();
    }
    return {};
}

// Sheet indexes follow the order of the workbook part, which need not match the numbers in the
// part names. Each readSheet call opens and parses its sheet part afresh.
class XlsxBook
{
public:
    explicit XlsxBook(zip_t *zip) : m_zip(zip) { readPackage(); }

    int sheetCount() const { return int(m_sheets.size()); }
    const QString &sheetName(int i) const { return m_sheets[i].first; }

    // Gathers a cell's state from its start tag on and turns it into text at its end tag. The
    // index is not checked here: infoOf and cellsOf keep it below sheetCount.
    void readSheet(int index, const CellSink &sink)
    {
        XmlPart part(m_zip, m_sheets[index].second);
        if (!part.exists())
            fail(badXlsx.arg(QStringLiteral("the sheet %1 is missing").arg(m_sheets[index].first)));
        QXmlStreamReader &xml = part.xml();
        // Both counters start one before the first position, so that rows and cells without an r
        // attribute can count on by one.
        qint32 row = -1, col = -1;
        QString type, value, inlineText;
        int style = 0;
        int inValue = 0, inInline = 0, inPhonetic = 0;
        bool inCell = false;
        while (part.next()) {
            if (xml.isStartElement()) {
                const QStringView name = xml.name();
                if (name == u"row") {
                    bool ok = false;
                    const int r = attr(xml, u"r").toInt(&ok);
                    if (ok && (r < 1 || r > maxRows))
                        fail(badXlsx.arg(QStringLiteral("a row number is out of range")));
                    // Row numbers are optional. After a row with r="5", stored as 4, an unnumbered
                    // row becomes 5.
                    row = ok ? r - 1 : row + 1;
                    col = -1;
                } else if (name == u"c") {
                    const QString ref = attr(xml, u"r");
                    // A cell without a reference sits right of the previous one; a reference
                    // overrides both the row and the column counted so far.
                    qint32 r = row, c = col + 1;
                    if (!ref.isEmpty() && !parseCellRef(ref, r, c))
                        fail(badXlsx.arg(QStringLiteral("the cell reference \"%1\" is not valid").arg(ref)));
                    // The row is still -1 when a cell comes before any row element.
                    if (r < 0)
                        r = 0;
                    if (c >= maxCols)
                        fail(badXlsx.arg(QStringLiteral("a row has more than %1 cells").arg(maxCols)));
                    row = r;
                    col = c;
                    type = attr(xml, u"t");
                    style = attr(xml, u"s").toInt();
                    value.clear();
                    inlineText.clear();
                    inCell = true;
                } else if (inCell && name == u"v") {
                    ++inValue;
                } else if (inCell && name == u"is") {
                    ++inInline;
                } else if (name == u"rPh") {
                    ++inPhonetic;
                }
            } else if (xml.isCharacters()) {
                // The parser can deliver one text in several pieces as blocks arrive, so the
                // pieces are added up. Phonetic guides of an inline string are left out.
                if (inValue)
                    value += xml.text();
                else if (inInline && !inPhonetic)
                    inlineText += xml.text();
            } else if (xml.isEndElement()) {
                const QStringView name = xml.name();
                if (name == u"v")
                    inValue = std::max(0, inValue - 1);
                else if (name == u"is")
                    inInline = std::max(0, inInline - 1);
                else if (name == u"rPh")
                    inPhonetic = std::max(0, inPhonetic - 1);
                else if (name == u"c" && inCell) {
                    inCell = false;
                    QString text = cellText(type, value, inlineText, style);
                    // Empty cells do not reach the sink, so they neither widen the extents in
                    // infoOf nor appear in the result of cellsOf.
                    if (!text.isEmpty())
                        sink(row, col, std::move(text));
                }
            }
        }
    }

private:
    QString cellText(const QString &type, const QString &value, const QString &inlineText, int style) const
    {
        // The value is an index into m_strings, whose entries readSharedStrings has already
        // decoded. A bad index fails the import rather than losing the text silently.
        if (type == u"s") {
            bool ok = false;
            const qsizetype i = value.trimmed().toLongLong(&ok);
            if (!ok || i < 0 || i >= m_strings.size())
                fail(badXlsx.arg(QStringLiteral("a cell refers to a text that is missing")));
            return m_strings[i];
        }
        if (type == u"inlineStr")
            return decodeOoxmlEscapes(inlineText);
        // Formula texts and error values such as #N/A stand in the value itself.
        if (type == u"str" || type == u"e")
            return decodeOoxmlEscapes(value);
        if (type == u"b")
            return value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (value.isEmpty())
            return {};
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        // A value that is no number, such as the ISO date of a cell typed "d", passes through as
        // written.
        if (!ok)
            return value;
        // A cell without an s attribute has style 0. A style outside the table reads as a plain
        // number.
        const DateKind kind =
            style >= 0 && style < m_styleKinds.size() ? m_styleKinds[style] : DateKind::None;
        if (kind != DateKind::None)
            return serialDateText(number, m_date1904, kind == DateKind::Time);
        return numberText(number);
    }

    // Targets are relative to the folder of the part that owns them: "worksheets/sheet1.xml" with
    // base "xl" gives "xl/worksheets/sheet1.xml". A leading slash means the package root and is
    // cut off, as zip entry names carry none.
    static QString resolve(const QString &baseDir, const QString &target)
    {
        if (target.startsWith(u'/'))
            return QDir::cleanPath(target.mid(1));
        return QDir::cleanPath(baseDir.isEmpty() ? target : baseDir + u'/' + target);
    }

    // Id -> (type, resolved target) of a relationships part.
    QHash<QString, QPair<QString, QString>> readRels(const QString &relsPath, const QString &baseDir)
    {
        QHash<QString, QPair<QString, QString>> rels;
        XmlPart part(m_zip, relsPath);
        // Without relationships the result is empty, and readPackage falls back on the customary
        // part names.
        if (!part.exists())
            return rels;
        while (part.next()) {
            if (part.xml().isStartElement() && part.xml().name() == u"Relationship")
                rels.insert(attr(part.xml(), u"Id"),
                            {attr(part.xml(), u"Type"), resolve(baseDir, attr(part.xml(), u"Target"))});
        }
        return rels;
    }

    void readPackage()
    {
        QString workbook = QStringLiteral("xl/workbook.xml");
        for (const auto &rel : readRels(QStringLiteral("_rels/.rels"), QString())) {
            // Comparing just the end of the type accepts both the transitional and the strict form
            // of the format, whose prefixes differ.
            if (rel.first.endsWith(u"/officeDocument"))
                workbook = rel.second;
        }
        const qsizetype slash = workbook.lastIndexOf(u'/');
        const QString dir = slash < 0 ? QString() : workbook.left(slash);
        // For "xl/workbook.xml" the slash is at 2, dir is "xl" and this path is
        // "xl/_rels/workbook.xml.rels".
        const QString relsPath = (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("_rels/") +
                                 workbook.mid(slash + 1) + QStringLiteral(".rels");
        const auto rels = readRels(relsPath, dir);
        QString sharedStrings = dir + QStringLiteral("/sharedStrings.xml");
        QString styles = dir + QStringLiteral("/styles.xml");
        for (const auto &rel : rels) {
            if (rel.first.endsWith(u"/sharedStrings"))
                sharedStrings = rel.second;
            else if (rel.first.endsWith(u"/styles"))
                styles = rel.second;
        }

        XmlPart book(m_zip, workbook);
        if (!book.exists())
            fail(QStringLiteral("The file is not an Excel workbook: it holds no workbook part."));
        int n = 0;
        while (book.next()) {
            QXmlStreamReader &xml = book.xml();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == u"workbookPr") {
                const QString v = attr(xml, u"date1904");
                m_date1904 = v == u"1" || v == u"true";
            } else if (xml.name() == u"sheet") {
                // Counts the sheets even when their relationship resolves, so that the fallback
                // for the second sheet is sheet2.xml.
                ++n;
                const auto rel = rels.value(attr(xml, u"id"));
                const QString path = rel.second.isEmpty()
                                         ? dir + QStringLiteral("/worksheets/sheet%1.xml").arg(n)
                                         : rel.second;
                m_sheets.append({attr(xml, u"name"), path});
            }
        }
        readStyles(styles);
        readSharedStrings(sharedStrings);
    }

    // Fills m_styleKinds so that an entry's position equals the s attribute of the cells using it.
    // An xf of cellXfs therefore has to append exactly one entry, whatever its format.
    void readStyles(const QString &path)
    {
        XmlPart part(m_zip, path);
        if (!part.exists())
            return;
        QHash<int, DateKind> custom;
        // The styles part also has xf elements in cellStyleXfs; cells do not index those, and
        // counting them would shift the table.
        bool inCellXfs = false;
        while (part.next()) {
            QXmlStreamReader &xml = part.xml();
            if (xml.isStartElement()) {
                if (xml.name() == u"numFmt")
                    custom.insert(attr(xml, u"numFmtId").toInt(),
                                  formatCodeDateKind(attr(xml, u"formatCode")));
                else if (xml.name() == u"cellXfs")
                    inCellXfs = true;
                else if (inCellXfs && xml.name() == u"xf") {
                    const int id = attr(xml, u"numFmtId").toInt();
                    // A format code given in the file wins over the built-in meaning of its id.
                    // The lookup relies on numFmts standing before cellXfs, the order the schema
                    // sets.
                    m_styleKinds.append(custom.contains(id) ? custom.value(id) : builtinDateKind(id));
                }
            } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
                inCellXfs = false;
            }
        }
    }

    // Cells refer to these texts by position, so even an empty si adds an entry; skipping it would
    // shift the texts after it. Rich text spreads one entry over several runs, whose t pieces are
    // joined.
    void readSharedStrings(const QString &path)
    {
        XmlPart part(m_zip, path);
        if (!part.exists())
            return;
        QString current;
        int inText = 0, inPhonetic = 0;
        while (part.next()) {
            QXmlStreamReader &xml = part.xml();
            if (xml.isStartElement()) {
                if (xml.name() == u"si")
                    current.clear();
                else if (xml.name() == u"t")
                    ++inText;
                else if (xml.name() == u"rPh")
                    ++inPhonetic;
            } else if (xml.isCharacters()) {
                if (inText && !inPhonetic)
                    current += xml.text();
            } else if (xml.isEndElement()) {
                if (xml.name() == u"t")
                    inText = std::max(0, inText - 1);
                else if (xml.name() == u"rPh")
                    inPhonetic = std::max(0, inPhonetic - 1);
                else if (xml.name() == u"si")
                    m_strings.append(decodeOoxmlEscapes(current));
            }
        }
    }

    // Not owned: the callers hold the archive in a variable declared before the book, so that it
    // is destroyed after it.
    zip_t *m_zip;
    QList<QPair<QString, QString>> m_sheets; // name, part path
    QStringList m_strings;
    QList<DateKind> m_styleKinds;
    bool m_date1904 = false;
};

std::unique_ptr<zip_t, ZipCloser> openZipFile(const QString &fileName)
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!zip) {
        // zip_open reports just a number, so an error object is built from it to get a readable
        // text. The text is copied first because zip_error_fini may free it.
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        fail(badXlsx.arg(text));
    }
    return std::unique_ptr<zip_t, ZipCloser>(zip);
}

std::unique_ptr<zip_t, ZipCloser> openZipBytes(const QByteArray &bytes)
{
    zip_error_t e;
    zip_error_init(&e);
    // The 0 leaves the buffer with the caller. libzip reads from it in place, so the bytes must
    // live as long as the archive.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &e);
    if (!source) {
        zip_error_fini(&e);
        fail(badXlsx.arg(QStringLiteral("out of memory")));
    }
    zip_t *zip = zip_open_from_source(source, ZIP_RDONLY, &e);
    if (!zip) {
        const QString text = QString::fromUtf8(zip_error_strerror(&e));
        // A failed open does not take over the source, so it is freed here; after a successful
        // open it belongs to the archive.
        zip_source_free(source);
        zip_error_fini(&e);
        fail(badXlsx.arg(text));
    }
    zip_error_fini(&e);
    return std::unique_ptr<zip_t, ZipCloser>(zip);
}

// ------------------------------------------------------------------------------------------------ xls

struct XlsCloser
{
    void operator()(const void *h) const { freexl_close(h); }
};

class XlsBook
{
public:
    explicit XlsBook(const QString &fileName)
    {
        const void *handle = nullptr;
        const int rc = freexl_open(QFile::encodeName(fileName).constData(), &handle);
        // The handle gets its owner before the result is checked, so that a handle returned along
        // with an error is closed when fail throws.
        m_handle.reset(handle);
        if (rc != FREEXL_OK)
            fail(QStringLiteral("The workbook cannot be read (it is damaged, or not an xls file: error %1).")
                     .arg(rc));
        unsigned int value = 0;
        if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK &&
            value == FREEXL_BIFF_OBFUSCATED)
            fail(QStringLiteral(
                "The workbook is protected by a password; save it without one and try again."));
        // If one of these queries fails, the default stays: version 0, or no sheets.
        if (freexl_get_info(handle, FREEXL_BIFF_VERSION, &value) == FREEXL_OK)
            m_version = value;
        if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &value) == FREEXL_OK)
            m_sheets = int(value);
    }
    // BIFF versions 2 to 5 keep their number and version 8 becomes 6, just below the 7 that the
    // callers pass for xlsx. An unknown version gives 0.
    int versionCode() const
    {
        switch (m_version) {
        case FREEXL_BIFF_VER_2:
            return 2;
        case FREEXL_BIFF_VER_3:
            return 3;
        case FREEXL_BIFF_VER_4:
            return 4;
        case FREEXL_BIFF_VER_5:
            return 5;
        case FREEXL_BIFF_VER_8:
            return 6;
        default:
            return 0;
        }
    }
    int sheetCount() const { return m_sheets; }
    // An unreadable name gives an empty string instead of an error, so the sheet itself can still
    // be read.
    QString sheetName(int i) const
    {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(m_handle.get(), (unsigned short)i, &name) != FREEXL_OK || !name)
            return {};
        return QString::fromUtf8(name);
    }
    void readSheet(int index, const CellSink &sink) const
    {
        const void *h = m_handle.get();
        // freexl answers for one active sheet per handle, so the sheet must be selected before its
        // size and cells are asked for.
        if (freexl_select_active_worksheet(h, (unsigned short)index) != FREEXL_OK)
            fail(QStringLiteral("The workbook cannot be read: the sheet %1 is missing.").arg(index + 1));
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK)
            fail(QStringLiteral("The workbook cannot be read: the size of a sheet is missing."));
        if (rows > unsigned(maxRows) || cols > maxCols)
            fail(QStringLiteral("The workbook cannot be read: a sheet is larger than Excel allows."));
        // Visits the whole rectangle row by row, blanks included, and drops empty texts before the
        // sink.
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue cell;
                const int rc = freexl_get_cell_value(h, r, c, &cell);
                if (rc != FREEXL_OK)
                    fail(QStringLiteral(
                             "The workbook cannot be read: cell %1 of row %2 is damaged (error %3).")
                             .arg(c + 1)
                             .arg(r + 1)
                             .arg(rc));
                QString text;
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    text = QString::number(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    text = numberText(cell.value.double_value);
                    break;
                // freexl hands dates and times over as text already, in the form that
                // serialDateText follows for xlsx.
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (cell.value.text_value)
                        text = QString::fromUtf8(cell.value.text_value);
                    break;
                default:
                    break;
                }
                if (!text.isEmpty())
                    sink(qint32(r), qint32(c), std::move(text));
            }
        }
    }

private:
    std::unique_ptr<const void, XlsCloser> m_handle;
    unsigned int m_version = 0;
    int m_sheets = 0;
};

enum class BookKind
{
    Xls,
    Xlsx
};

// Goes by content rather than by extension, so a renamed workbook still gets the right reader. An
// empty file matches neither signature and fails.
BookKind kindOf(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    const QByteArray head = file.read(8);
    if (head.startsWith("PK\x03\x04"))
        return BookKind::Xlsx;
    if (head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return BookKind::Xls;
    fail(QStringLiteral("The file \"%1\" is not an Excel workbook (xls or xlsx).").arg(fileName));
}

// Reads all sheets in full, because the extents come from the filled cells and not from a size
// stated in the file. A sheet without any text keeps the initial values of WorkbookSheet.
template <class Book> WorkbookInfo infoOf(Book &book, int versionCode)
{
    WorkbookInfo info;
    info.VersionCode = versionCode;
    for (int i = 0; i < book.sheetCount(); ++i) {
        WorkbookSheet sheet;
        sheet.Name = book.sheetName(i);
        bool any = false;
        book.readSheet(i, [&](qint32 row, qint32 col, QString &&text) {
            // The first cell sets both ends and later ones widen them. Cells of an xlsx may come
            // in any order: B3 followed by A5 gives rows 2 to 4 and columns 0 to 1.
            if (!any) {
                sheet.FirstRow = sheet.LastRow = row;
                sheet.FirstCol = sheet.LastCol = col;
                any = true;
            }
            sheet.FirstRow = std::min(sheet.FirstRow, row);
            sheet.LastRow = std::max(sheet.LastRow, row);
            sheet.FirstCol = std::min(sheet.FirstCol, col);
            sheet.LastCol = std::max(sheet.LastCol, col);
            // One text that does not fit settles the sheet, so later texts skip the conversion.
            if (!sheet.NeedsUnicode && !fitsWin1252(text))
                sheet.NeedsUnicode = true;
        });
        info.Sheets.append(sheet);
    }
    return info;
}

template <class Book> std::vector<SheetCell> cellsOf(Book &book, int sheetIndex)
{
    if (sheetIndex < 0 || sheetIndex >= book.sheetCount())
        fail(QStringLiteral("The workbook has no sheet %1.").arg(sheetIndex + 1));
    std::vector<SheetCell> cells;
    // The sheet is held whole while it is read: a bound keeps a small file that inflates to gigabytes
    // from taking the machine's memory.
    qint64 held = 0;
    book.readSheet(sheetIndex, [&](qint32 row, qint32 col, QString &&text) {
        // An estimate per cell: two bytes for each UTF-16 unit, the struct and a flat 16 more. A
        // text of 10 characters counts as 36 bytes plus the struct.
        held += text.size() * 2 + qint64(sizeof(SheetCell)) + 16;
        if (held > maxSheetBytes)
            fail(
                QStringLiteral("The sheet is too large to import from a workbook (more than %1 MB of cells); "
                               "save it as delimited text and import that.")
                    .arg(maxSheetBytes >> 20));
        cells.push_back({row, col, std::move(text)});
    });
    // The sort must be stable: cells at the same position keep the order in which they were read,
    // which tells the loop below which text came last.
    std::stable_sort(cells.begin(), cells.end(), [](const SheetCell &a, const SheetCell &b) {
        return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
    });
    // A cell written twice keeps its last text.
    std::vector<SheetCell> unique;
    unique.reserve(cells.size());
    for (SheetCell &cell : cells) {
        // Sorting has put repeats side by side, so comparing with the last kept cell is enough. If
        // A1 holds "x" and then "y", "y" replaces "x".
        if (!unique.empty() && unique.back().Row == cell.Row && unique.back().Col == cell.Col)
            unique.back() = std::move(cell);
        else
            unique.push_back(std::move(cell));
    }
    return unique;
}

} // namespace

// Converts the text to the code page and back and compares. The first character beyond ASCII
// decides for the whole text, as the comparison covers all of it; plain ASCII and empty texts fit
// without a conversion.
bool fitsWin1252(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) // only then can the code page lack it
            return Win1252ToWide(WideToWin1252(text)) == text;
    }
    return true;
}

WorkbookInfo readWorkbookInfo(const QString &fileName)
{
    if (kindOf(fileName) == BookKind::Xls) {
        XlsBook book(fileName);
        return infoOf(book, book.versionCode());
    }
    auto zip = openZipFile(fileName);
    XlsxBook book(zip.get());
    return infoOf(book, 7);
}

// sheetIndex counts from 0 in the order of the sheets in readWorkbookInfo. The file is opened and
// parsed anew, so nothing is carried over from an earlier call.
std::vector<SheetCell> readSheetCells(const QString &fileName, int sheetIndex)
{
    if (kindOf(fileName) == BookKind::Xls) {
        XlsBook book(fileName);
        return cellsOf(book, sheetIndex);
    }
    auto zip = openZipFile(fileName);
    XlsxBook book(zip.get());
    return cellsOf(book, sheetIndex);
}

// Takes a workbook held in memory and expects xlsx without checking the kind; bytes that are no
// zip archive fail in openZipBytes.
WorkbookInfo readXlsxInfo(const QByteArray &bytes)
{
    auto zip = openZipBytes(bytes);
    XlsxBook book(zip.get());
    return infoOf(book, 7);
}

// The bytes must stay unchanged until the call returns, since the sheet is inflated straight from
// them.
std::vector<SheetCell> readXlsxCells(const QByteArray &bytes, int sheetIndex)
{
    auto zip = openZipBytes(bytes);
    XlsxBook book(zip.get());
    return cellsOf(book, sheetIndex);
}
