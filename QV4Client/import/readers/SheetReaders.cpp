/*
 * Turns Excel workbooks, xls and xlsx, into text cells with 0-based positions and into a summary
 * of each sheet. The functions at the end pick XlsBook or XlsxBook, by the file's first bytes when
 * a file name is given, and hand it to infoOf or cellsOf. These call the book's readSheet, which
 * pushes non-empty cells one at a time into a CellSink, so both formats share the code behind it.
 * XlsxBook loads styles and shared strings when it is made, because cells refer to them by index.
 * XlsBook takes cells from freexl, but lets XlsCellRecords overrule it for formulas and errors.
 * Unreadable workbooks end in an EImportFileError thrown by fail.
 */
#include "import/readers/SheetReaders.h"

#include "import/readers/ImportChunk.h"
#include "platform/Windows1252.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <freexl.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace {

// The largest sheet the xlsx format allows: the last column, XFD, is 24*26*26 + 6*26 + 4 = 16384.
// Indexes are 0-based here, so a valid one lies below these limits.
constexpr qint32 maxRows = 1048576;
constexpr qint32 maxCols = 16384;
// Limit on the estimated memory of one sheet's cells, 1 GiB, counted by cellsOf as the cells
// arrive.
constexpr qint64 maxSheetBytes = qint64(1) << 30;

using CellSink = std::function<void(qint32 row, qint32 col, QString &&text)>;

// Marked noreturn, so kindOf can end in a call of it without returning a value, and code after a
// failed check may rely on the check having held.
[[noreturn]] void fail(const QString &message)
{
    throw EImportFileError(message);
}

// Formats with 15 significant digits, which hides the rounding noise of binary fractions: 0.1 +
// 0.2 gives "0.3". A number with more than 15 digits before the point comes out rounded and with
// an exponent.
QString numberText(double value)
{
    // Negative zero compares equal to 0 too, and would otherwise be written as "-0".
    if (value == 0)
        return QStringLiteral("0");
    return QString::number(value, 'g', 15);
}

// Dates of both formats read as freexl writes them, so that a column looks the same from either.
QString serialDateText(double serial, bool date1904, bool timeOnly)
{
    // Runs before any conversion to an integer, since NaN, infinity or a huge value has no
    // meaningful one. A value outside the range of dates is shown as the plain number it is.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return numberText(serial);
    // The whole part counts days and the fraction is the time of day: 45292.5 splits into day
    // 45292 and 43200 seconds, which gives "2024-01-01 12:00:00".
    double days = std::floor(serial);
    qint64 seconds = qint64(std::llround((serial - days) * 86400.0));
    // Rounding to whole seconds can reach a full day, as with a fraction of 0.999999; the excess
    // is carried into the days, because addSecs would wrap to 00:00:00 of the same day.
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    const QTime time = QTime(0, 0).addSecs(int(seconds));
    // Only a value below one day is a bare time: 0.75 becomes "18:00:00". With a time format and
    // whole days in the value, the date is written as well, so that nothing is lost.
    if (timeOnly && days == 0)
        return time.toString(QStringLiteral("hh:mm:ss"));
    // The 1900 system counts a 29 February 1900 that never existed, so the base moves by a day at
    // serial 60: 59 is 1900-02-28 from the first base and 61 is 1900-03-01 from the second. The
    // 1904 system starts at day 0 and needs no such step.
    QDate base = date1904 ? QDate(1904, 1, 1) : (serial < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30));
    const QDate date = base.addDays(qint64(days));
    if (seconds == 0)
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time.toString(QStringLiteral("hh:mm:ss"));
}

// How a number format shows a value. Date also covers formats with both a date and a time; Time
// differs from it only for values below one day, see serialDateText.
enum class DateKind
{
    None,
    Date,
    Time
};

// For format ids that the workbook gives no code of its own; both callers look among the custom
// formats first. Id 22 shows date and time together and so counts as Date.
DateKind builtinDateKind(int id)
{
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) ||
        (id >= 50 && id <= 58))
        return DateKind::Date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47) || id == 32 || id == 33)
        return DateKind::Time;
    return DateKind::None;
}

// Scans a number format for date and time letters, leaving out literal text. An "m" means minutes
// once an hour or second has been seen and a month otherwise, so "hh:mm" is a Time and "mm/yy" a
// Date.
DateKind formatCodeDateKind(QStringView code)
{
    bool date = false, time = false, inQuote = false, inBracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        // Quoted text is literal: the "d" and "y" in 0 "days" must not turn a number into a date.
        if (inQuote) {
            inQuote = c != u'"';
            continue;
        }
        // Brackets hold colours and conditions, but also elapsed time. The "d" of [Red] is
        // therefore ignored, while the "h" of [h]:mm counts.
        if (inBracket) {
            if (c == u']')
                inBracket = false;
            else if (c == u'h' || c == u'H' || c == u's' || c == u'S')
                time = true;
            continue;
        }
        // The character after a backslash, an underscore or an asterisk is a literal, a width or a
        // fill character, so it is skipped along with its mark.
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
    // A date letter anywhere outweighs the time letters, so "yyyy-mm-dd hh:mm" is a Date.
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
        // An escape takes seven characters: underscore, x, four hex digits, underscore. The index
        // moves by 6 and the loop adds the seventh. Output is not scanned again, so
        // "_x005F_x000D_" yields the literal text "_x000D_": the first escape gives the underscore
        // and the rest is copied. Anything that does not parse as hex stays as it is.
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
    // Letters are digits of base 26 without a zero: "BC" is 2*26 + 3 = 55, so "BC12" gives column
    // 54 and row 11. Both limits are tested inside the loops, which also keeps a very long
    // reference from overflowing the sums.
    qsizetype i = 0;
    qint64 c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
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
    // Rejects leftover characters such as "$", a missing column or row part, and row 0. The
    // outputs are written only after this test, so a failed call leaves the caller's row and
    // column untouched.
    if (i != ref.size() || c == 0 || digits == i || r == 0)
        return false;
    row = qint32(r - 1);
    col = qint32(c - 1);
    return true;
}

// ----------------------------------------------------------------------------------------------- xlsx

struct ZipCloser
{
    // Discards instead of closing, as the archives are only read and there is nothing to write
    // back.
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
    // A missing part is no error here, because some parts are optional. The caller must ask
    // exists() before calling next(), which reads from the opened entry.
    XmlPart(zip_t *zip, const QString &path)
    {
        const QByteArray name = path.toUtf8();
        // Looked up without regard to case, since the names in the relationships may differ in
        // case from those of the archive's entries.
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
        // Pulls tokens and feeds the parser only when it runs dry. The parser reports that as a
        // premature end of the document, an error it recovers from once more data is added.
        for (;;) {
            const QXmlStreamReader::TokenType t = m_xml.readNext();
            if (t == QXmlStreamReader::EndDocument)
                return false;
            if (t == QXmlStreamReader::Invalid) {
                // After the last block, m_done makes the same error final, so a part that is cut
                // off or empty fails instead of looping here for ever.
                if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError && !m_done) {
                    feed();
                    continue;
                }
                fail(badXlsx.arg(m_xml.errorString()));
            }
            // A document type declaration could define entities that expand to far more text than
            // the part holds; workbook parts have no use for one.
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
        // A read of 0 bytes marks the end of the entry. The block is copied into the parser's
        // data, as the local array is gone when this function returns.
        if (n == 0)
            m_done = true;
        else
            m_xml.addData(QByteArray(block, qsizetype(n)));
    }

    std::unique_ptr<zip_file_t, ZipFileCloser> m_file;
    QXmlStreamReader m_xml;
    bool m_done = false;
};

// Compares the local name without its namespace prefix, so "id" finds the attribute written as
// "r:id". An absent attribute and an empty one both give an empty string.
QString attr(QXmlStreamReader &xml, QStringView name)
{
    for (const QXmlStreamAttribute &a : xml.attributes()) {
        if (a.name() == name)
            return a.value().toString();
    }
    return {};
}

// Reads an xlsx package. The archive is borrowed, not owned: it must stay open for as long as the
// book is used, so callers create it before the book.
class XlsxBook
{
public:
    explicit XlsxBook(zip_t *zip) : m_zip(zip) { readPackage(); }

    int sheetCount() const { return int(m_sheets.size()); }
    const QString &sheetName(int i) const { return m_sheets[i].first; }

    // Streams the sheet's part once and reports cells in the order they are stored, which need not
    // be sorted and may repeat a position; cellsOf puts that right. Empty cells are not reported.
    void readSheet(int index, const CellSink &sink)
    {
        XmlPart part(m_zip, m_sheets[index].second);
        if (!part.exists())
            fail(badXlsx.arg(QStringLiteral("the sheet %1 is missing").arg(m_sheets[index].first)));
        QXmlStreamReader &xml = part.xml();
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
                    // The row number is optional: without one, the row follows the previous one.
                    // Starting from -1, the first unnumbered row becomes 0.
                    row = ok ? r - 1 : row + 1;
                    col = -1;
                } else if (name == u"c") {
                    const QString ref = attr(xml, u"r");
                    // A cell without a reference takes the place right of the previous cell, hence
                    // the preset values; parseCellRef overwrites them when there is a reference.
                    qint32 r = row, c = col + 1;
                    if (!ref.isEmpty() && !parseCellRef(ref, r, c))
                        fail(badXlsx.arg(QStringLiteral("the cell reference \"%1\" is not valid").arg(ref)));
                    if (r < 0)
                        r = 0;
                    // References have been checked against the limit already; this catches
                    // unnumbered cells counted past the last column.
                    if (c >= maxCols)
                        fail(badXlsx.arg(QStringLiteral("a row has more than %1 cells").arg(maxCols)));
                    // The position is kept, so that a following cell without a reference continues
                    // from here, even if this reference named another row than its row element.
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
                // The parser may hand over one text in several pieces, for example where a block
                // of input ended, so the pieces are appended. Phonetic runs are reading aids to
                // the text and not part of it.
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
                    // The text is worked out only at the cell's end, when its value and inline
                    // text are complete.
                    inCell = false;
                    QString text = cellText(type, value, inlineText, style);
                    if (!text.isEmpty())
                        sink(row, col, std::move(text));
                }
            }
        }
    }

private:
    // Chooses by the cell's type attribute. Formula texts and errors stand in the value itself,
    // and a cell with no type, or one not listed here, is tried as a number and then perhaps a
    // date.
    QString cellText(const QString &type, const QString &value, const QString &inlineText, int style) const
    {
        if (type == u"s") {
            bool ok = false;
            // The value is an index into the shared strings. An empty, negative or too large one
            // stops the import, as the cell's text is not to be found anywhere else.
            const qsizetype i = value.trimmed().toLongLong(&ok);
            if (!ok || i < 0 || i >= m_strings.size())
                fail(badXlsx.arg(QStringLiteral("a cell refers to a text that is missing")));
            return m_strings[i];
        }
        if (type == u"inlineStr")
            return decodeOoxmlEscapes(inlineText);
        if (type == u"str" || type == u"e")
            return decodeOoxmlEscapes(value);
        if (type == u"b")
            return value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        if (value.isEmpty())
            return {};
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        // A value that is not a number, such as a date stored as ISO text, is passed on as it
        // stands.
        if (!ok)
            return value;
        // The style is a position among the cell formats. A cell without a style attribute uses 0,
        // and one out of range is shown as a plain number.
        const DateKind kind =
            style >= 0 && style < m_styleKinds.size() ? m_styleKinds[style] : DateKind::None;
        if (kind != DateKind::None)
            return serialDateText(number, m_date1904, kind == DateKind::Time);
        return numberText(number);
    }

    // Makes a target into an entry name, which has no leading slash: base "xl" with
    // "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", and "/xl/styles.xml" gives
    // "xl/styles.xml". cleanPath also resolves "..".
    static QString resolve(const QString &baseDir, const QString &target)
    {
        if (target.startsWith(u'/'))
            return QDir::cleanPath(target.mid(1));
        return QDir::cleanPath(baseDir.isEmpty() ? target : baseDir + u'/' + target);
    }

    // Id -> (type, resolved target) of a relationships part.
    QHash<QString, QPair<QString, QString>> readRels(const QString &relsPath, const QString &baseDir)
    {
        // A missing relationships part gives an empty table, and the callers fall back on the
        // usual paths.
        QHash<QString, QPair<QString, QString>> rels;
        XmlPart part(m_zip, relsPath);
        if (!part.exists())
            return rels;
        while (part.next()) {
            if (part.xml().isStartElement() && part.xml().name() == u"Relationship")
                rels.insert(attr(part.xml(), u"Id"),
                            {attr(part.xml(), u"Type"), resolve(baseDir, attr(part.xml(), u"Target"))});
        }
        return rels;
    }

    // Follows the package from its root relationships to the workbook part, and from the
    // workbook's own relationships to the styles, strings and sheets. It has to finish before any
    // sheet is read, because the date system, the formats and the strings decide what a cell's
    // text is.
    void readPackage()
    {
        QString workbook = QStringLiteral("xl/workbook.xml");
        // Only the end of the type is compared, as the strict and the transitional variant of the
        // format use different prefixes before it.
        for (const auto &rel : readRels(QStringLiteral("_rels/.rels"), QString())) {
            if (rel.first.endsWith(u"/officeDocument"))
                workbook = rel.second;
        }
        const qsizetype slash = workbook.lastIndexOf(u'/');
        const QString dir = slash < 0 ? QString() : workbook.left(slash);
        // The relationships of a part lie in a "_rels" folder beside it: "xl/workbook.xml" has
        // "xl/_rels/workbook.xml.rels".
        const QString relsPath = (dir.isEmpty() ? QString() : dir + u'/') + QStringLiteral("_rels/") +
                                 workbook.mid(slash + 1) + QStringLiteral(".rels");
        const auto rels = readRels(relsPath, dir);
        // Usual names, used when the relationships do not name these parts. Both parts may also be
        // absent altogether.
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
                // Counts from 1 because the usual sheet names do, so the first sheet falls back on
                // sheet1.xml when its relationship is missing. Sheets keep the order of the
                // workbook, and that order is what a sheet index means to the callers.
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

    // Builds the table from a cell's style number to its DateKind. Without a styles part the table
    // stays empty and numbers are never shown as dates.
    void readStyles(const QString &path)
    {
        XmlPart part(m_zip, path);
        if (!part.exists())
            return;
        QHash<int, DateKind> custom;
        // Cells refer only to the formats inside cellXfs. The xf elements of cellStyleXfs look the
        // same, and counting them would shift the style numbers.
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
                    // Relies on the custom formats standing before cellXfs, which is their order
                    // in the styles part. One entry is added for each xf, dates or not, so that
                    // positions match the cells' style numbers.
                    m_styleKinds.append(custom.contains(id) ? custom.value(id) : builtinDateKind(id));
                }
            } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
                inCellXfs = false;
            }
        }
    }

    // Collects one string for each si element, an empty one included, since cells refer to them by
    // position. The runs of a rich text are joined, and escapes are decoded once the whole text is
    // there.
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
                // Only characters inside a t element count, which leaves out the white space
                // between elements.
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

    // Not owned; see the class comment on how long it has to live.
    zip_t *m_zip;
    QList<QPair<QString, QString>> m_sheets; // name, part path
    QStringList m_strings;
    // Indexed by the style number of a cell.
    QList<DateKind> m_styleKinds;
    bool m_date1904 = false;
};

std::unique_ptr<zip_t, ZipCloser> openZipFile(const QString &fileName)
{
    // libzip reports a failed open as a bare code, which has to be put into an error object to get
    // its text. That object is released before fail throws.
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!zip) {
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
    // The 0 tells libzip not to take over the buffer. It reads from the caller's bytes without
    // copying them, so they must stay unchanged until the archive is closed.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &e);
    if (!source) {
        zip_error_fini(&e);
        fail(badXlsx.arg(QStringLiteral("out of memory")));
    }
    zip_t *zip = zip_open_from_source(source, ZIP_RDONLY, &e);
    if (!zip) {
        const QString text = QString::fromUtf8(zip_error_strerror(&e));
        // A successful open takes over the source, while a failed one leaves it to the caller; it
        // is therefore freed only on this path.
        zip_source_free(source);
        zip_error_fini(&e);
        fail(badXlsx.arg(text));
    }
    zip_error_fini(&e);
    return std::unique_ptr<zip_t, ZipCloser>(zip);
}

// ------------------------------------------------------------------------------------------------ xls

// libfreexl reports neither a formula's cached result nor the error of an error cell (that comes as the
// number 1): both are read here from the workbook's own records. The compound file is read only as far
// as the workbook stream; a file this reader does not follow adds nothing, and libfreexl's view stands.
class XlsCellRecords
{
public:
    // Failures end quietly with no sheets known, so that cellsOf returns nothing and XlsBook keeps
    // what freexl says.
    explicit XlsCellRecords(const QString &fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const qint64 size = file.size();
        const uchar *data = file.map(0, size);
        if (!data)
            return;
        // The stream is copied out of the mapping, which allows the file to be unmapped before the
        // records are read.
        const QByteArray stream = workbookStream(data, size);
        file.unmap(const_cast<uchar *>(data));
        if (!stream.isEmpty())
            readGlobals(stream);
    }

    // The texts of the formula and error cells of the sheet of that name, by row and column.
    QHash<quint64, QString> cellsOf(const QString &sheetName) const
    {
        QHash<quint64, QString> cells;
        // Matches by name, as that is what XlsBook knows of a sheet; a name not found gives an
        // empty table.
        for (const auto &[name, offset] : m_sheets) {
            if (name == sheetName) {
                readSheet(offset, cells);
                break;
            }
        }
        return cells;
    }

    // Columns come from 16-bit fields or from XlsBook's bounded loop, so they fit the low 16 bits
    // and two cells cannot share a key. Row 2, column 3 gives 2*65536 + 3 = 131075.
    static quint64 key(quint32 row, quint32 col) { return quint64(row) << 16 | col; }

private:
    static quint16 le16(const uchar *p) { return quint16(p[0] | p[1] << 8); }
    static quint32 le32(const uchar *p)
    {
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    }

    // Finds the workbook stream in the compound file: first the allocation table (FAT), then the
    // directory, then the stream's chain of sectors. An empty result means that the structure was
    // not followed.
    static QByteArray workbookStream(const uchar *d, qint64 size)
    {
        constexpr quint32 lastSector = 0xFFFFFFFA; // the special values start here
        if (size < 512 || std::memcmp(d, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) != 0)
            return {};
        const int shift = le16(d + 0x1E);
        if ((shift != 9 && shift != 12) || le16(d + 0x20) != 6)
            return {};
        const qint64 sectorSize = qint64(1) << shift;
        // The header takes the place of one sector, hence the minus 1 here and the plus 1 in
        // sectorAt. Only whole sectors count, so a pointer from sectorAt has a full sector of
        // readable bytes behind it.
        const qint64 sectors = size / sectorSize - 1;
        auto sectorAt = [&](quint32 n) -> const uchar * {
            return n < sectors ? d + (qint64(n) + 1) * sectorSize : nullptr;
        };
        // The FAT's own sectors: 109 in the header, the rest in a chain of DIFAT sectors.
        std::vector<quint32> fatSectors;
        for (int i = 0; i < 109; ++i) {
            const quint32 v = le32(d + 0x4C + 4 * i);
            if (v < lastSector)
                fatSectors.push_back(v);
        }
        quint32 difat = le32(d + 0x44);
        // The guard ends a chain that runs in a circle, as it cannot have more links than the file
        // has sectors.
        for (qint64 guard = 0; difat < lastSector && guard <= sectors; ++guard) {
            const uchar *p = sectorAt(difat);
            if (!p)
                return {};
            // The last four bytes of the sector are not an entry but the number of the next one:
            // 512 bytes give 127 entries and the link.
            for (qint64 j = 0; j < sectorSize / 4 - 1; ++j) {
                const quint32 v = le32(p + 4 * j);
                if (v < lastSector)
                    fatSectors.push_back(v);
            }
            difat = le32(p + sectorSize - 4);
        }
        std::vector<quint32> fat;
        for (const quint32 f : fatSectors) {
            const uchar *p = sectorAt(f);
            // Stops when the table already has more entries than the file has sectors, which keeps
            // repeated entries in the list from growing it without end.
            if (!p || qint64(fat.size()) > sectors)
                return {};
            for (qint64 j = 0; j < sectorSize / 4; ++j)
                fat.push_back(le32(p + 4 * j));
        }
        // A chain of sectors, at most `limit` bytes of it; empty when it leaves the file or loops.
        auto chain = [&](quint32 start, qint64 limit, const std::vector<quint32> &table, qint64 unit,
                         const std::function<const uchar *(quint32)> &at, bool &ok) {
            QByteArray out;
            ok = true;
            // Each table entry names the sector that follows. The last piece is cut to the limit:
            // 5000 bytes in 512-byte sectors take ten, the tenth giving 392 bytes. A chain that
            // ends earlier returns what it has, with ok still true.
            for (quint32 s = start; s < lastSector && out.size() < limit;) {
                const uchar *p = at(s);
                if (!p || s >= table.size() || out.size() > size) {
                    ok = false;
                    return QByteArray();
                }
                out.append(reinterpret_cast<const char *>(p), qsizetype(std::min(unit, limit - out.size())));
                s = table[s];
            }
            return out;
        };
        bool ok = false;
        const QByteArray dir = chain(le32(d + 0x30), size, fat, sectorSize, sectorAt, ok);
        if (!ok || dir.size() < 128)
            return {};
        const auto *entries = reinterpret_cast<const uchar *>(dir.constData());
        const qint64 cutoff = le32(d + 0x38);
        qint64 found = -1;
        // Directory entries are 128 bytes each; an incomplete one at the end is left out.
        for (qint64 e = 0; e + 128 <= dir.size(); e += 128) {
            const uchar *entry = entries + e;
            // The length counts bytes and includes the closing zero: "Workbook" has 18, so 18/2 -
            // 1 = 8 characters. It is capped at 64, the size of the name field, and a length of 0
            // gives an empty name.
            const int nameBytes = std::min<int>(le16(entry + 64), 64);
            const QString name =
                QString::fromUtf16(reinterpret_cast<const char16_t *>(entry), std::max(0, nameBytes / 2 - 1));
            // Only streams qualify; storages and the root entry have other type codes.
            if (entry[66] != 2)
                continue;
            if (name.compare(u"Workbook", Qt::CaseInsensitive) == 0) {
                found = e;
                break;
            }
            // "Book" is the name used by the older format. It is only remembered and the search
            // goes on, because a file can hold both streams and "Workbook" takes precedence.
            if (found < 0 && name.compare(u"Book", Qt::CaseInsensitive) == 0)
                found = e;
        }
        if (found < 0)
            return {};
        const uchar *entry = entries + found;
        const qint64 streamSize = le32(entry + 0x78);
        if (streamSize > size)
            return {};
        // Streams from the cutoff on lie in ordinary sectors; smaller ones need the mini stream
        // and a table of their own.
        if (streamSize >= cutoff)
            return chain(le32(entry + 0x74), streamSize, fat, sectorSize, sectorAt, ok);
        // A small stream lies in 64-byte sectors of the root entry's stream.
        const QByteArray mini =
            chain(le32(entries + 0x74), le32(entries + 0x78), fat, sectorSize, sectorAt, ok);
        if (!ok)
            return {};
        const QByteArray miniFatBytes = chain(le32(d + 0x3C), size, fat, sectorSize, sectorAt, ok);
        if (!ok)
            return {};
        std::vector<quint32> miniFat;
        for (qsizetype i = 0; i + 4 <= miniFatBytes.size(); i += 4)
            miniFat.push_back(le32(reinterpret_cast<const uchar *>(miniFatBytes.constData()) + i));
        // Mini sectors are counted from the start of the mini stream, with no header to skip, and
        // must lie in it completely.
        auto miniAt = [&](quint32 n) -> const uchar * {
            return qint64(n) * 64 + 64 <= mini.size()
                       ? reinterpret_cast<const uchar *>(mini.constData()) + qint64(n) * 64
                       : nullptr;
        };
        return chain(le32(entry + 0x74), streamSize, miniFat, 64, miniAt, ok);
    }

    // The records of the stream from `offset`: type, body; false once they run out.
    struct Record
    {
        quint16 Type = 0;
        // Points into m_stream, so it is valid only while that is unchanged.
        const uchar *Body = nullptr;
        qint64 Length = 0;
        qint64 Next = 0;
    };
    // A header of four bytes, type and length, comes before the body. A record running past the
    // end of the stream counts as the end. Next lies at least 4 beyond the offset, so a walk along
    // the records always comes to an end.
    bool recordAt(qint64 offset, Record &r) const
    {
        const auto *d = reinterpret_cast<const uchar *>(m_stream.constData());
        if (offset < 0 || offset + 4 > m_stream.size())
            return false;
        r.Type = le16(d + offset);
        r.Length = le16(d + offset + 2);
        if (offset + 4 + r.Length > m_stream.size())
            return false;
        r.Body = d + offset + 4;
        r.Next = offset + 4 + r.Length;
        return true;
    }

    // A string of BIFF8 (16-bit length, a flags byte, 8-bit or 16-bit characters, continued in CONTINUE
    // records with a flags byte of their own) or BIFF5 (8-bit characters); `at` is past the lengths.
    QString stringAt(Record r, qint64 at, qint64 chars, bool biff8) const
    {
        QString out;
        bool wide = false;
        // Bit 0 of the flags byte tells 16-bit from 8-bit characters. BIFF5 strings have no such
        // byte.
        if (biff8) {
            if (at >= r.Length)
                return out;
            wide = r.Body[at++] & 1;
        }
        while (out.size() < chars) {
            // The record is a copy, so it can be replaced by its continuation without disturbing
            // the caller's walk. If no continuation follows, the part read so far is returned.
            if (at >= r.Length) {
                Record next;
                if (!recordAt(r.Next, next) || next.Type != 0x003C || next.Length < 1)
                    break;
                r = next;
                at = 0;
                // A continuation states its character width anew, so one string can change from
                // 8-bit to 16-bit characters half way.
                if (biff8)
                    wide = r.Body[at++] & 1;
                continue;
            }
            if (wide) {
                if (at + 2 > r.Length)
                    break;
                out.append(QChar(le16(r.Body + at)));
                at += 2;
            } else {
                // In BIFF8 the 8-bit form is the low byte of a UTF-16 character and is widened
                // directly; in BIFF5 it is a byte of the code page, read as Windows-1252.
                const char c = char(r.Body[at++]);
                out.append(biff8 ? QChar(uchar(c)) : Win1252ToWide(QByteArrayView(&c, 1)).at(0));
            }
        }
        return out;
    }

    // Reads the records before the first sheet: the date system, the formats and where each sheet
    // starts. The stream must begin with the BOF record that BIFF5 and BIFF8 use; otherwise no
    // sheets become known.
    void readGlobals(const QByteArray &stream)
    {
        m_stream = stream;
        Record r;
        if (!recordAt(0, r) || r.Type != 0x0809 || r.Length < 2)
            return;
        m_biff8 = le16(r.Body) == 0x0600;
        for (qint64 at = r.Next; recordAt(at, r); at = r.Next) {
            switch (r.Type) {
            case 0x000A: // EOF
                return;
            case 0x002F: // FILEPASS: encrypted records, read by no one here
                m_sheets.clear();
                return;
            case 0x0022: // DATEMODE
                if (r.Length >= 2)
                    m_date1904 = le16(r.Body) == 1;
                break;
            case 0x041E: // FORMAT
                // BIFF8 has a 16-bit length, so its text starts at byte 4; BIFF5 has an 8-bit
                // length and text from byte 3.
                if (m_biff8 && r.Length >= 5)
                    m_formats.insert(le16(r.Body), stringAt(r, 4, le16(r.Body + 2), true));
                else if (!m_biff8 && r.Length >= 3)
                    m_formats.insert(le16(r.Body), stringAt(r, 3, r.Body[2], false));
                break;
            case 0x00E0: // XF
                // Cells refer to these records by their position in the stream, so they are kept
                // in that order; only the number of the format is needed.
                if (r.Length >= 4)
                    m_xfFormats.push_back(le16(r.Body + 2));
                break;
            case 0x0085: // BOUNDSHEET
                // The body holds the offset of the sheet from the start of the stream, two bytes
                // not needed here, the length of the name at byte 6 and the name from byte 7.
                if (r.Length >= 7)
                    m_sheets.push_back(
                        {m_biff8 ? stringAt(r, 7, r.Body[6], true) : stringAt(r, 7, r.Body[6], false),
                         qint64(le32(r.Body))});
                break;
            default:
                break;
            }
        }
    }

    // Applies the same rules as XlsxBook::cellText, custom formats before built-in ones, so that a
    // formula's date looks alike in both formats. An unknown xf gives a plain number.
    QString resultText(quint16 xf, double value) const
    {
        DateKind kind = DateKind::None;
        if (xf < m_xfFormats.size()) {
            const quint16 format = m_xfFormats[xf];
            const auto custom = m_formats.constFind(format);
            kind = custom != m_formats.constEnd() ? formatCodeDateKind(*custom) : builtinDateKind(format);
        }
        if (kind != DateKind::None)
            return serialDateText(value, m_date1904, kind == DateKind::Time);
        return numberText(value);
    }

    static QString errorText(quint8 code)
    {
        switch (code) {
        case 0x00:
            return QStringLiteral("#NULL!");
        case 0x07:
            return QStringLiteral("#DIV/0!");
        case 0x0F:
            return QStringLiteral("#VALUE!");
        case 0x17:
            return QStringLiteral("#REF!");
        case 0x1D:
            return QStringLiteral("#NAME?");
        case 0x24:
            return QStringLiteral("#NUM!");
        case 0x2A:
            return QStringLiteral("#N/A");
        case 0x2B:
            return QStringLiteral("#GETTING_DATA");
        default:
            return QStringLiteral("#ERROR!");
        }
    }

    // Gathers only formula and error cells; other cells are left to freexl. It ends with the
    // sheet's own EOF record or when the stream runs out.
    void readSheet(qint64 offset, QHash<quint64, QString> &cells) const
    {
        Record r;
        if (!recordAt(offset, r) || r.Type != 0x0809)
            return;
        int depth = 1;       // a chart inside the sheet has a substream of its own
        qint64 pending = -1; // the cell whose string result the next STRING record holds
        for (qint64 at = r.Next; depth > 0 && recordAt(at, r); at = r.Next) {
            if (r.Type == 0x0809) {
                ++depth;
                continue;
            }
            if (r.Type == 0x000A) {
                --depth;
                continue;
            }
            if (depth != 1)
                continue;
            if (r.Type == 0x0006 && r.Length >= 20) { // FORMULA
                const quint32 row = le16(r.Body), col = le16(r.Body + 2);
                const quint16 xf = le16(r.Body + 4);
                const uchar *result = r.Body + 6;
                pending = -1;
                // The eight bytes of the result are a number unless the last two are 0xFFFF. With
                // those bytes a double would be a NaN, so no real result is mistaken for a mark;
                // the first byte then tells the kind of result.
                if (le16(result + 6) != 0xFFFF) {
                    double value;
                    std::memcpy(&value, result, 8);
                    cells.insert(key(row, col), resultText(xf, value));
                } else if (result[0] == 0) {
                    // The text comes in a later STRING record that does not say which cell it
                    // belongs to, so the cell is remembered until then.
                    pending = qint64(key(row, col));
                } else if (result[0] == 1) {
                    cells.insert(key(row, col), result[2] ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                } else if (result[0] == 2) {
                    cells.insert(key(row, col), errorText(result[2]));
                } else {
                    // The empty entry matters: it makes XlsBook::readSheet leave the cell out
                    // instead of falling back on freexl's value.
                    cells.insert(key(row, col), QString());
                }
            } else if (r.Type == 0x0207 && pending >= 0) { // STRING, a formula's text result
                if (m_biff8 && r.Length >= 3)
                    cells.insert(quint64(pending), stringAt(r, 2, le16(r.Body), true));
                else if (!m_biff8 && r.Length >= 2)
                    cells.insert(quint64(pending), stringAt(r, 2, le16(r.Body), false));
                pending = -1;
            } else if (r.Type == 0x0205 && r.Length >= 8) { // BOOLERR
                // Byte 7 tells whether byte 6 is an error code or a truth value.
                const quint32 row = le16(r.Body), col = le16(r.Body + 2);
                const quint8 value = r.Body[6];
                cells.insert(key(row, col), r.Body[7] ? errorText(value)
                                            : value   ? QStringLiteral("TRUE")
                                                      : QStringLiteral("FALSE"));
            } else if (r.Type != 0x003C && r.Type != 0x04BC && r.Type != 0x0221) {
                // Anything but its continuation, a shared formula or an array formula ends the wait for
                // a STRING record.
                pending = -1;
            }
        }
    }

    // Kept for the life of the object, as cellsOf reads the sheets from it on demand.
    QByteArray m_stream;
    bool m_biff8 = true;
    bool m_date1904 = false;
    QHash<quint16, QString> m_formats;
    std::vector<quint16> m_xfFormats;
    std::vector<std::pair<QString, qint64>> m_sheets;
};

struct XlsCloser
{
    void operator()(const void *h) const { freexl_close(h); }
};

// Reads an xls workbook through freexl. The file name is kept because XlsCellRecords opens the
// file a second time by itself.
class XlsBook
{
public:
    explicit XlsBook(const QString &fileName) : m_fileName(fileName)
    {
        const void *handle = nullptr;
        const int rc = freexl_open(QFile::encodeName(fileName).constData(), &handle);
        // Stored before the result is checked, so that the handle is closed even when the
        // constructor throws.
        m_handle.reset(handle);
        if (rc != FREEXL_OK)
            fail(QStringLiteral("The workbook cannot be read (it is damaged, or not an xls file: error %1).")
                     .arg(rc));
        unsigned int value = 0;
        if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK &&
            value == FREEXL_BIFF_OBFUSCATED)
            fail(QStringLiteral(
                "The workbook is protected by a password; save it without one and try again."));
        if (freexl_get_info(handle, FREEXL_BIFF_VERSION, &value) == FREEXL_OK)
            m_version = value;
        if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &value) == FREEXL_OK)
            m_sheets = int(value);
    }
    // BIFF8 becomes 6, and xlsx uses 7 in the functions at the end. 0 stands for a version that
    // freexl did not report or that is not listed.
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
    QString sheetName(int i) const
    {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(m_handle.get(), (unsigned short)i, &name) != FREEXL_OK || !name)
            return {};
        return QString::fromUtf8(name);
    }
    // Walks the full grid of the sheet row by row, so cells come sorted. The sheet has to be
    // selected first, because freexl's size and cell calls refer to the active one.
    void readSheet(int index, const CellSink &sink) const
    {
        const void *h = m_handle.get();
        if (freexl_select_active_worksheet(h, (unsigned short)index) != FREEXL_OK)
            fail(QStringLiteral("The workbook cannot be read: the sheet %1 is missing.").arg(index + 1));
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK)
            fail(QStringLiteral("The workbook cannot be read: the size of a sheet is missing."));
        // Tested before the loops: the limits keep the column counter within its 16 bits and the
        // rows within qint32.
        if (rows > unsigned(maxRows) || cols > maxCols)
            fail(QStringLiteral("The workbook cannot be read: a sheet is larger than Excel allows."));
        // Made on the first sheet read and kept, so that going through several sheets opens and
        // copies the workbook stream once.
        if (!m_records)
            m_records.emplace(m_fileName);
        const QHash<quint64, QString> formulas = m_records->cellsOf(sheetName(index));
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
                // The workbook's own record wins wherever there is one, as freexl gives no cached
                // result for a formula and shows an error as the number 1.
                if (const auto f = formulas.constFind(XlsCellRecords::key(r, c)); f != formulas.constEnd()) {
                    if (!f->isEmpty())
                        sink(qint32(r), qint32(c), QString(*f));
                    continue;
                }
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    text = QString::number(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    text = numberText(cell.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                // Dates arrive from freexl as finished text; serialDateText writes the same form
                // for the others.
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
    QString m_fileName;
    // Mutable because the const readSheet fills it at first use.
    mutable std::optional<XlsCellRecords> m_records;
    unsigned int m_version = 0;
    int m_sheets = 0;
};

enum class BookKind
{
    Xls,
    Xlsx
};

// Goes by the first bytes and not by the extension, so an xlsx file named ".xls" is still read
// correctly. A file shorter than the signature falls through to the error.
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

// Reads each sheet completely, since the used area comes from the cells that have text and not
// from a size the file declares. Cells B2 and D5 alone give rows 1 to 4 and columns 1 to 3. A
// sheet without text keeps the default values of WorkbookSheet.
template <class Book> WorkbookInfo infoOf(Book &book, int versionCode)
{
    WorkbookInfo info;
    info.VersionCode = versionCode;
    for (int i = 0; i < book.sheetCount(); ++i) {
        WorkbookSheet sheet;
        sheet.Name = book.sheetName(i);
        bool any = false;
        book.readSheet(i, [&](qint32 row, qint32 col, QString &&text) {
            if (!any) {
                sheet.FirstRow = sheet.LastRow = row;
                sheet.FirstCol = sheet.LastCol = col;
                any = true;
            }
            sheet.FirstRow = std::min(sheet.FirstRow, row);
            sheet.LastRow = std::max(sheet.LastRow, row);
            sheet.FirstCol = std::min(sheet.FirstCol, col);
            sheet.LastCol = std::max(sheet.LastCol, col);
            // Once one text does not fit, the costlier test is skipped for the rest of the sheet.
            if (!sheet.NeedsUnicode && !fitsWin1252(text))
                sheet.NeedsUnicode = true;
        });
        info.Sheets.append(sheet);
    }
    return info;
}

// Returns the cells sorted by row and then column, with each position at most once, whatever order
// the book delivered them in.
template <class Book> std::vector<SheetCell> cellsOf(Book &book, int sheetIndex)
{
    // The index is 0-based, while the message counts from 1 as a user would.
    if (sheetIndex < 0 || sheetIndex >= book.sheetCount())
        fail(QStringLiteral("The workbook has no sheet %1.").arg(sheetIndex + 1));
    std::vector<SheetCell> cells;
    // The sheet is held whole while it is read: a bound keeps a small file that inflates to gigabytes
    // from taking the machine's memory.
    qint64 held = 0;
    book.readSheet(sheetIndex, [&](qint32 row, qint32 col, QString &&text) {
        // An estimate: two bytes for each UTF-16 unit, the cell itself and 16 bytes for the
        // allocation. Checking before the cell is stored stops the reading as soon as the limit is
        // passed.
        held += text.size() * 2 + qint64(sizeof(SheetCell)) + 16;
        if (held > maxSheetBytes)
            fail(
                QStringLiteral("The sheet is too large to import from a workbook (more than %1 MB of cells); "
                               "save it as delimited text and import that.")
                    .arg(maxSheetBytes >> 20));
        cells.push_back({row, col, std::move(text)});
    });
    // The sort must be stable: cells at the same position keep their order of arrival, and the
    // loop below relies on that to let the last one win.
    std::stable_sort(cells.begin(), cells.end(), [](const SheetCell &a, const SheetCell &b) {
        return a.Row != b.Row ? a.Row < b.Row : a.Col < b.Col;
    });
    // A cell written twice keeps its last text.
    std::vector<SheetCell> unique;
    unique.reserve(cells.size());
    for (SheetCell &cell : cells) {
        if (!unique.empty() && unique.back().Row == cell.Row && unique.back().Col == cell.Col)
            unique.back() = std::move(cell);
        else
            unique.push_back(std::move(cell));
    }
    return unique;
}

} // namespace

// A text fits when it comes back unchanged from the code page. The conversion is made at the first
// character outside ASCII and covers the whole text, so plain ASCII costs only the scan and an
// empty text fits.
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
    // Declared before the book, so that it is destroyed after it; the book uses the archive
    // without owning it.
    auto zip = openZipFile(fileName);
    XlsxBook book(zip.get());
    return infoOf(book, 7);
}

// The sheet index is the position in the list that readWorkbookInfo returns for the same file.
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

WorkbookInfo readXlsxInfo(const QByteArray &bytes)
{
    // Opened as xlsx without looking at the first bytes; data of another kind fails in libzip or
    // for want of a workbook part. The archive reads from the caller's bytes, which outlive this
    // call.
    auto zip = openZipBytes(bytes);
    XlsxBook book(zip.get());
    return infoOf(book, 7);
}

std::vector<SheetCell> readXlsxCells(const QByteArray &bytes, int sheetIndex)
{
    auto zip = openZipBytes(bytes);
    XlsxBook book(zip.get());
    return cellsOf(book, sheetIndex);
}
