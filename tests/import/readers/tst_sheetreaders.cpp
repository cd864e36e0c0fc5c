/*
 * Checks TQVFileReader on .xlsx and .xls workbooks that are generated here and written to a
 * temporary directory. The .xlsx side zips a map of XML parts, which a test can alter first; the
 * .xls side builds BIFF records, wraps them in a compound file and saves the bytes. A test then
 * calls OpenExcel, looks at the sheet list, calls SelectSheet and reads the rows between BeginRead
 * and EndRead. The expected values depend closely on the fixture constants, so a change to a cell,
 * style or shared string must be carried into the tests that read it.
 */
#include "import/readers/ImportFileReader.h"
#include "import/readers/SheetReaders.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <zip.h>

#include <cstring>
#include <map>

using Records = QList<QStringList>;

namespace {

const char *const contentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
const char *const packageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/>\n"
    "</Relationships>";
// Sheets are found through their r:id, not by name or position: "Plain" is rId2, which
// workbookRels maps to other.xml, so a reader that guessed sheet2.xml would find no such part.
const char *const workbook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n"
    "<sheets><sheet name=\"People\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Plain\" sheetId=\"2\" "
    "r:id=\"rId2\"/><sheet name=\"Empty\" sheetId=\"3\" r:id=\"rId3\"/></sheets></workbook>";
// Two forms of target are covered: "worksheets/sheet1.xml" is relative to xl/, while
// "/xl/worksheets/other.xml" starts at the package root. Both must lead into xl/worksheets.
const char *const workbookRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>\n"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"/xl/worksheets/other.xml\"/>\n"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet3.xml\"/>\n"
    "<Relationship Id=\"rId4\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/>\n"
    "<Relationship Id=\"rId5\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>\n"
    "</Relationships>";
// Cells refer to these entries by zero-based index. Entry 3 joins its two runs and turns _x000D_
// into a carriage return, giving "two parts\r"; the phonetic text in rPh is left out.
const char *const sharedStrings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                  "count=\"4\" uniqueCount=\"4\">\n"
                                  "<si><t>email</t></si><si><t>city</t></si><si><t>Łódź</t></si>\n"
                                  "<si><r><t>two</t></r><r><t xml:space=\"preserve\"> "
                                  "parts_x000D_</t></r><rPh><t>ignored</t></rPh></si></sst>";
// A cell's s attribute counts within cellXfs only: s="1" means format 164 and s="2" means format
// 22. The xf in cellStyleXfs is there to catch a reader that counts both lists, for then s="1"
// would land on format 0 and 45292 would stay a plain number.
const char *const styles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/></numFmts>\n"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>\n"
    "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf "
    "numFmtId=\"22\"/></cellXfs></styleSheet>";
// Used range B2:D4; a gap at C3; a date, a date-time, a Boolean and an inline string.
const char *const sheet1 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension "
    "ref=\"A1:Z99\"/><sheetData>\n"
    "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c><c r=\"C2\" t=\"s\"><v>1</v></c><c r=\"D2\" "
    "t=\"inlineStr\"><is><t>when</t></is></c></row>\n"
    "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>a@b.example</t></is></c><c r=\"D3\" "
    "s=\"1\"><v>45292</v></c></row>\n"
    "<row r=\"4\"><c r=\"B4\"><v>3.5</v></c><c r=\"C4\" t=\"s\"><v>2</v></c><c r=\"D4\" "
    "s=\"2\"><v>45292.5</v></c><c r=\"E4\"/></row>\n"
    "<row r=\"5\"><c r=\"B5\" t=\"b\"><v>1</v></c><c r=\"C5\" t=\"s\"><v>3</v></c><c "
    "r=\"D5\"><v>1E+21</v></c></row>\n"
    "</sheetData></worksheet>";
// Neither rows nor cells carry an r attribute, so their positions follow from their order. The
// text fits Windows-1252 although it is not ASCII, which makes this the sheet for the 8-bit path.
const char *const sheet2 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>\n"
    "<row><c t=\"inlineStr\"><is><t>€uro</t></is></c><c t=\"inlineStr\"><is><t>café</t></is></c></row>\n"
    "<row><c><v>1</v></c><c><v>2</v></c></row></sheetData></worksheet>";
const char *const sheet3 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/></worksheet>";

using Parts = std::map<std::string, QByteArray>;

// Returns a new map on each call, so a test may erase or replace parts without touching the
// others.
Parts workbookParts()
{
    return {{"[Content_Types].xml", contentTypes},   {"_rels/.rels", packageRels},
            {"xl/workbook.xml", workbook},           {"xl/_rels/workbook.xml.rels", workbookRels},
            {"xl/sharedStrings.xml", sharedStrings}, {"xl/styles.xml", styles},
            {"xl/worksheets/sheet1.xml", sheet1},    {"xl/worksheets/other.xml", sheet2},
            {"xl/worksheets/sheet3.xml", sheet3}};
}

void writeZip(const QString &path, const Parts &parts)
{
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed check in this helper returns from the helper only; the calling test is marked as
    // failed but goes on.
    QVERIFY(zip);
    for (const auto &[name, data] : parts) {
        // The last argument 0 leaves the bytes with the caller, and libzip does not copy them.
        // They are read when the archive is closed, so parts must stay alive and unchanged until
        // zip_close returns.
        zip_source_t *source = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        QVERIFY(zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) >= 0);
    }
    // The archive is written to disk here, so a failure to write shows up at this call and not at
    // zip_file_add.
    QCOMPARE(zip_close(zip), 0);
}

// ---- A minimal BIFF8 workbook in a compound file, written here so that no binary fixture is needed.

void put16(QByteArray &b, quint16 v)
{
    // Low byte first, whatever the host's byte order: 0x0600 becomes 00 06. put32 builds on this,
    // low half first, so 0xFFFFFFFE becomes FE FF FF FF.
    b.append(char(v & 0xFF)).append(char(v >> 8));
}
void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v & 0xFFFF));
    put16(b, quint16(v >> 16));
}

// The length counts the body without the four bytes of type and length. It has 16 bits, so a body
// must stay below 65536 bytes.
QByteArray record(quint16 type, const QByteArray &body)
{
    QByteArray r;
    put16(r, type);
    put16(r, quint16(body.size()));
    return r + body;
}

// Opens a substream: biffWorkbook passes 0x0005 for the workbook globals and 0x0010 for the sheet.
QByteArray bof(quint16 kind)
{
    QByteArray b;
    put16(b, 0x0600);
    put16(b, kind);
    put16(b, 0x0DBB);
    put16(b, 0x07CC);
    put32(b, 0);
    put32(b, 6);
    return record(0x0809, b);
}

// The length counts UTF-16 units, not bytes: "Łódź" with a 16-bit length is 04 00, the flag byte
// 01 and eight bytes of text. The short form has one byte for the length and so holds at most 255
// units.
QByteArray xlString(const QString &s, bool shortLength)
{
    QByteArray b;
    if (shortLength)
        b.append(char(s.size()));
    else
        put16(b, quint16(s.size()));
    b.append(char(1)); // UTF-16
    for (const QChar c : s)
        put16(b, c.unicode());
    return b;
}

// Formula cells with their cached results (number, text in a STRING record, error, Boolean, empty text),
// error and Boolean cells, a date result and a text result continued in a CONTINUE record, for rows 2 to 6.
QByteArray formulaCells()
{
    // The expression is =1 in all these cells while the stored results differ, so a reader that
    // calculated instead of taking the cached result would fail. The 3 is the byte length of the
    // expression that follows: one token byte and a 16-bit value.
    auto formula = [](quint16 row, quint16 col, quint16 xf, const QByteArray &result) {
        QByteArray b;
        put16(b, row);
        put16(b, col);
        put16(b, xf);
        b += result;
        put16(b, 0); // flags
        put32(b, 0);
        put16(b, 3); // =1
        b.append(char(0x1E));
        put16(b, 1);
        return record(0x0006, b);
    };
    // A result that is not a number uses the same eight bytes: kind in byte 0, value in byte 2,
    // and 0xFF in the last two, which would read as a NaN. The kinds used below are 0 for text, 1
    // for Boolean, 2 for error and 3 for empty text.
    auto special = [](quint8 kind, quint8 value) {
        QByteArray r(8, '\0');
        r[0] = char(kind);
        r[2] = char(value);
        r[6] = r[7] = char(0xFF);
        return r;
    };
    auto number = [](double v) {
        QByteArray r(8, '\0');
        std::memcpy(r.data(), &v, 8);
        return r;
    };
    // The last byte tells how to read the value: 0x2A with 1 is the error #N/A, while 0 with 0 is
    // FALSE.
    auto boolErr = [](quint16 row, quint16 col, quint8 value, bool error) {
        QByteArray b;
        put16(b, row);
        put16(b, col);
        put16(b, 0);
        b.append(char(value)).append(char(error ? 1 : 0));
        return record(0x0205, b);
    };
    auto text = [](const QString &s) {
        QByteArray b;
        put16(b, quint16(s.size()));
        b.append(char(1));
        for (const QChar c : s)
            put16(b, c.unicode());
        return record(0x0207, b);
    };
    QByteArray cells;
    // Row numbers are zero-based and go on after the two rows that biffWorkbook writes itself, so
    // row 2 is the third record read.
    cells += formula(2, 0, 0, number(3.5));
    // A text result is not in the formula record: kind 0 only announces it, and the STRING record
    // must come straight after.
    cells += formula(2, 1, 0, special(0, 0)) + text(QStringLiteral("hi"));
    cells += formula(3, 0, 0, special(2, 0x07));
    cells += boolErr(3, 1, 0x2A, true);
    cells += formula(4, 0, 0, special(1, 1));
    cells += boolErr(4, 1, 0, false);
    // Kind 3 has no STRING record after it; the cell reads as an empty string, and the next record
    // is already another cell.
    cells += formula(5, 0, 0, special(3, 0));
    // XF 1 has the date format, so this cached number must come out as 2024-01-01 and not as
    // 45292.
    cells += formula(5, 1, 1, number(45292));
    // Six characters: two in 16 bits in the STRING record, four in 8 bits in its CONTINUE record.
    QByteArray split;
    put16(split, 6);
    split.append(char(1));
    put16(split, u'Ł');
    put16(split, u'ó');
    // The count of 6 covers both records. The CONTINUE body begins with a flag byte of its own,
    // here 0 for 8-bit characters, so the width changes in the middle of the string. The explicit
    // length 5 is needed because the literal starts with a NUL.
    cells +=
        formula(6, 0, 0, special(0, 0)) + record(0x0207, split) + record(0x003C, QByteArray("\0abcd", 5));
    // A cell after the continued string shows that the reader finds the next record again.
    cells += formula(6, 1, 0, number(7));
    return cells;
}

// Builds the workbook stream: globals with the shared strings first, then one sheet of two
// columns. The rows argument must cover moreCells as well; formulaCells reaches row index 6, hence
// the 7 passed with it.
QByteArray biffWorkbook(const QByteArray &moreCells = {}, quint32 rows = 2)
{
    const QStringList strings{"email", "Łódź", "x@y.example"};
    QByteArray sst;
    put32(sst, quint32(strings.size()));
    put32(sst, quint32(strings.size()));
    for (const QString &s : strings)
        sst += xlString(s, false);

    auto boundSheet = [](quint32 offset) {
        QByteArray b;
        put32(b, offset);
        b.append(char(0)).append(char(0));
        return record(0x0085, b + xlString(QStringLiteral("Sheet1"), true));
    };
    QByteArray globals = bof(0x0005);
    put16(globals, 0); // placeholder removed below
    globals.chop(2);
    QByteArray codepage;
    put16(codepage, 0x04B0);
    globals += record(0x0042, codepage);
    // Without extra cells no XF record is written, so xlsWorkbook also covers cells that name XF 0
    // when none is defined.
    if (!moreCells.isEmpty()) {
        // XF 0 in the General format, XF 1 in the built-in date format 14.
        for (const quint16 format : {0, 14}) {
            QByteArray xf(20, '\0');
            xf[2] = char(format);
            globals += record(0x00E0, xf);
        }
    }
    // Taken before the record is appended: the offset field is the first thing in its body, four
    // bytes on, past type and length.
    const qsizetype sheetOffsetAt = globals.size() + 4;
    globals += boundSheet(0);
    globals += record(0x00FC, sst);
    globals += record(0x000A, {});
    const quint32 sheetOffset = quint32(globals.size());
    // The sheet starts where the globals end, which is known only once the last globals record is
    // in. Overwriting the four zero bytes in place keeps all lengths as they are.
    qToLittleEndian<quint32>(sheetOffset, globals.data() + sheetOffsetAt);

    QByteArray sheet = bof(0x0010);
    QByteArray dim;
    put32(dim, 0);
    // The end of the range is exclusive: 7 rows means indexes 0 to 6, and the test accordingly
    // expects LastRow to be 6.
    put32(dim, rows);
    put16(dim, 0);
    put16(dim, 2); // columns 0..1
    put16(dim, 0);
    sheet += record(0x0200, dim);
    auto labelSst = [](quint16 row, quint16 col, quint32 index) {
        QByteArray b;
        put16(b, row);
        put16(b, col);
        put16(b, 0);
        put32(b, index);
        return record(0x00FD, b);
    };
    auto number = [](quint16 row, quint16 col, double value) {
        QByteArray b;
        put16(b, row);
        put16(b, col);
        put16(b, 0);
        quint64 bits;
        std::memcpy(&bits, &value, 8);
        put32(b, quint32(bits & 0xFFFFFFFF));
        put32(b, quint32(bits >> 32));
        return record(0x0203, b);
    };
    sheet += labelSst(0, 0, 0);
    sheet += labelSst(0, 1, 1);
    sheet += labelSst(1, 0, 2);
    sheet += number(1, 1, 42.25);
    sheet += moreCells;
    sheet += record(0x000A, {});
    QByteArray stream = globals + sheet;
    // Pads to whole 512-byte sectors and beyond 4096 bytes. A stream of 700 bytes has 188 in its
    // last sector, so 4420 are added to make 5120, or ten sectors. A shorter stream would belong
    // in the mini stream, which compoundFile does not create.
    stream.append(QByteArray(4096 + 512 - stream.size() % 512, '\0')); // past the mini-stream cut-off
    return stream;
}

// Lays out the header, the FAT as sector 0, the directory as sector 1 and the stream from sector 2
// on. The stream must be a multiple of 512 bytes, and with a single FAT sector of 128 entries it
// can have at most 126 sectors.
QByteArray compoundFile(const QByteArray &stream)
{
    const quint32 end = 0xFFFFFFFE, freeSect = 0xFFFFFFFF, fatSect = 0xFFFFFFFD;
    const quint32 streamSectors = quint32(stream.size() / 512);
    QByteArray header;
    // The header must come to exactly 512 bytes, since sector 0 is counted from its end: 76 bytes
    // of fields and 109 FAT sector numbers of four bytes, 436 in all. A field added or dropped
    // would shift all sectors.
    header += QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header += QByteArray(16, '\0');
    put16(header, 0x003E);
    put16(header, 0x0003);
    put16(header, 0xFFFE);
    put16(header, 9);
    put16(header, 6);
    header += QByteArray(6, '\0');
    put32(header, 0);    // directory sectors (version 3)
    put32(header, 1);    // FAT sectors
    put32(header, 1);    // first directory sector
    put32(header, 0);    // transaction
    put32(header, 4096); // mini stream cut-off
    put32(header, end);  // mini FAT
    put32(header, 0);
    put32(header, end); // DIFAT
    put32(header, 0);
    put32(header, 0); // the FAT is sector 0
    // The first of the 109 slots was filled just above, so the loop starts at 1.
    for (int i = 1; i < 109; ++i)
        put32(header, freeSect);

    QByteArray fat;
    put32(fat, fatSect);
    put32(fat, end);
    // Entry n names the sector that follows sector n. Stream sector i lies at 2 + i and points to
    // 3 + i; with ten stream sectors, entry 2 holds 3 and entry 11 holds the end mark.
    for (quint32 i = 0; i < streamSectors; ++i)
        put32(fat, i + 1 == streamSectors ? end : 2 + i + 1);
    while (fat.size() < 512)
        put32(fat, freeSect);

    // One directory entry is 128 bytes, so four of them fill the sector. The name is padded to 64
    // bytes and its length is in bytes with the closing NUL: "Workbook" gives (8 + 1) * 2 = 18. An
    // unused entry has length 0.
    auto entry = [](const QString &name, quint8 type, quint32 child, quint32 start, quint32 size) {
        QByteArray e;
        for (const QChar c : name)
            put16(e, c.unicode());
        e.append(QByteArray(64 - e.size(), '\0'));
        put16(e, name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
        e.append(char(type)).append(char(1));
        put32(e, 0xFFFFFFFF);
        put32(e, 0xFFFFFFFF);
        put32(e, child);
        e.append(QByteArray(16 + 4 + 16, '\0'));
        put32(e, start);
        put32(e, size);
        put32(e, 0);
        return e;
    };
    // The root's child is entry 1, the Workbook stream, which starts at sector 2 to match the FAT.
    // The two empty entries only complete the sector.
    QByteArray dir = entry(QStringLiteral("Root Entry"), 5, 1, end, 0) +
                     entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 2, quint32(stream.size())) +
                     entry(QString(), 0, 0xFFFFFFFF, 0, 0) + entry(QString(), 0, 0xFFFFFFFF, 0, 0);
    return header + fat + dir + stream;
}

// Reads the selected sheet into lists of strings; SelectSheet must have been called before.
// GetField takes the field first and the record second.
Records readSheet(TQVFileReader &reader, bool unicode)
{
    TQVFieldList list(true, unicode);
    reader.BeginRead();
    while (reader.HasMore())
        reader.ReadChunk(1000, false, list);
    reader.EndRead();
    Records out;
    for (qint64 r = 0; r < list.RecordCount(); ++r) {
        QStringList fields;
        for (qsizetype f = 0; f < list.FieldCount(r); ++f)
            fields << list.GetField(f, r);
        out << fields;
    }
    return out;
}

} // namespace

class TestSheetReaders : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The counter gives each workbook its own name, so a second one made within a test does not
    // overwrite a file that an earlier reader may still hold.
    QString xlsx(const Parts &parts = workbookParts())
    {
        static int n = 0;
        const QString path = m_dir.filePath(QStringLiteral("book%1.xlsx").arg(++n));
        writeZip(path, parts);
        return path;
    }

private slots:
    void xlsxSheetsAndRanges()
    {
        TQVFileReader reader;
        // Starts as "x" to show that OpenExcel clears it for an .xlsx file.
        QString version = QStringLiteral("x");
        reader.OpenExcel(xlsx(), version);
        QCOMPARE(version, QString());
        QCOMPARE(reader.Format(), quint8(2));
        QCOMPARE(reader.Sheets().size(), 3);
        const auto &people = reader.Sheets()[0];
        QCOMPARE(people.Name, QStringLiteral("People"));
        // Bounds are zero-based and inclusive: rows 2 to 5 become 1 to 4, columns B to D become 1
        // to 3. They come from the cells that have content, not from the dimension element, which
        // says A1:Z99; the blank cell E4 does not widen them either.
        QCOMPARE(people.FirstRow, 1);
        QCOMPARE(people.LastRow, 4);
        QCOMPARE(people.FirstCol, 1);
        QCOMPARE(people.LastCol, 3);
        reader.SelectSheet(0);
        QCOMPARE(reader.EstimatedTotal(), 4);
        reader.SelectSheet(2);
        QCOMPARE(reader.EstimatedTotal(), 0);
    }

    // Cells that Windows-1252 cannot hold travel in a Unicode chunk, never as "?".
    void xlsxCellsAndUnicode()
    {
        TQVFileReader reader;
        QString version;
        reader.OpenExcel(xlsx(), version);
        reader.SelectSheet(0);
        QVERIFY(reader.IsUnicode());
        const Records people = readSheet(reader, true);
        // The number format only decides that a cell is a date; the text is written as
        // year-month-day and not as dd/mm/yyyy. The half in 45292.5 is half a day, hence 12:00:00.
        QCOMPARE(people, (Records{{"email", "city", "when"},
                                  {"a@b.example", "", "2024-01-01"},
                                  {"3.5", "Łódź", "2024-01-01 12:00:00"},
                                  {"TRUE", "two parts\r", "1e+21"}}));

        TQVFieldList chunk(false, true);
        // Only the middle column, city, is kept. It holds "Łódź", whose first two letters are
        // looked for below as low-byte-first UTF-16.
        reader.SetColumnMask({0, 1, 0});
        chunk.SetColumnLimit(1);
        reader.BeginRead();
        reader.ReadChunk(1000000, true, chunk);
        reader.EndRead();
        QVERIFY(QByteArray(chunk.Buffer(), chunk.Used()).contains(QByteArray("A\x01\xF3\x00", 4))); // Ł ó
        QVERIFY(!QByteArray(chunk.Buffer(), chunk.Used()).contains("?"));

        TQVFileReader plain;
        plain.OpenExcel(xlsx(), version);
        plain.SelectSheet(1);
        QVERIFY(!plain.IsUnicode());
        TQVFieldList bytes(false, false);
        plain.BeginRead();
        plain.ReadChunk(1000000, true, bytes);
        plain.EndRead();
        // Fields are closed by a NUL and rows have no mark of their own: 5 + 5 + 2 + 2 = 14 bytes.
        // The literal is split before the digits because "\01" would be read as a single octal
        // escape.
        QCOMPARE(QByteArray(bytes.Buffer(), bytes.Used()), QByteArray("\x80uro\0caf\xE9\0"
                                                                      "1\0"
                                                                      "2\0",
                                                                      14));
    }

    void xlsxDamaged_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("not a workbook") << 0;
        QTest::newRow("zip without a workbook") << 1;
        QTest::newRow("broken sheet XML") << 2;
        QTest::newRow("cut-off zip") << 3;
        QTest::newRow("shared text missing") << 4;
        QTest::newRow("cell beyond Excel's range") << 5;
    }

    void xlsxDamaged()
    {
        QFETCH(int, kind);
        QString path;
        Parts parts = workbookParts();
        if (kind == 0) {
            path = m_dir.filePath("text.xlsx");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("name,email\n");
        } else if (kind == 3) {
            path = xlsx();
            // A zip keeps its directory at the end, so half a file has lost it.
            QFile::resize(path, QFileInfo(path).size() / 2);
        } else {
            if (kind == 1)
                parts.erase("xl/workbook.xml");
            if (kind == 2)
                parts["xl/worksheets/sheet1.xml"] = "<worksheet><sheetData><row><c>";
            // Index 99 is far past the four shared strings.
            if (kind == 4)
                parts["xl/worksheets/other.xml"] = "<worksheet><sheetData><row><c t=\"s\"><v>99</v></c></row>"
                                                   "</sheetData></worksheet>";
            // XFD is the last column of a sheet, number 16384; XFE is one beyond it.
            if (kind == 5)
                parts["xl/worksheets/other.xml"] =
                    "<worksheet><sheetData><row><c r=\"XFE1\"><v>1</v></c></row>"
                    "</sheetData></worksheet>";
            path = xlsx(parts);
        }
        TQVFileReader reader;
        QString version;
        try {
            // All six kinds must fail here, at opening. That includes faults inside a sheet, so
            // sheets have to be read through before one is selected.
            reader.OpenExcel(path, version);
            QFAIL("no error");
        } catch (const EImportFileError &e) {
            QVERIFY(!e.message().isEmpty());
        }
    }

    void xlsWorkbook()
    {
        const QString path = m_dir.filePath("book.xls");
        {
            // The inner block closes the file, so its bytes are on disk before the reader opens
            // it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(compoundFile(biffWorkbook()));
        }
        TQVFileReader reader;
        QString version;
        reader.OpenExcel(path, version);
        QCOMPARE(version, QStringLiteral("Excel 97/2000"));
        QCOMPARE(reader.Sheets().size(), 1);
        QCOMPARE(reader.Sheets()[0].Name, QStringLiteral("Sheet1"));
        reader.SelectSheet(0);
        QVERIFY(reader.IsUnicode());
        QCOMPARE(readSheet(reader, true), (Records{{"email", "Łódź"}, {"x@y.example", "42.25"}}));
    }

    // Every cell arrives as its text: a formula as its cached result, an error cell as its error text.
    void xlsFormulasAndErrors()
    {
        const QString path = m_dir.filePath("formulas.xls");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(compoundFile(biffWorkbook(formulaCells(), 7)));
        }
        TQVFileReader reader;
        QString version;
        reader.OpenExcel(path, version);
        QCOMPARE(reader.Sheets()[0].LastRow, 6);
        reader.SelectSheet(0);
        QCOMPARE(readSheet(reader, true), (Records{{"email", "Łódź"},
                                                   {"x@y.example", "42.25"},
                                                   {"3.5", "hi"},
                                                   {"#DIV/0!", "#N/A"},
                                                   {"TRUE", "FALSE"},
                                                   {"", "2024-01-01"},
                                                   {"Łóabcd", "7"}}));
    }

    void xlsxFormulasAndErrors()
    {
        Parts parts = workbookParts();
        // Sheet 3, otherwise empty, gets one row of formulas with cached values. G1 has a formula
        // but no value; it adds no field, so six are expected and not seven.
        parts["xl/worksheets/sheet3.xml"] =
            "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
            "main\"><sheetData><row r=\"1\"><c r=\"A1\"><f>1+2.5</f><v>3.5</v></c><c r=\"B1\" t=\"str\">"
            "<f>\"h\"&amp;\"i\"</f><v>hi</v></c><c r=\"C1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
            "<c r=\"D1\" t=\"e\"><v>#N/A</v></c><c r=\"E1\" t=\"b\"><f>TRUE()</f><v>1</v></c>"
            "<c r=\"F1\" s=\"1\"><f>DATE(2024,1,1)</f><v>45292</v></c><c r=\"G1\"><f>A1</f></c></row>"
            "</sheetData></worksheet>";
        TQVFileReader reader;
        QString version;
        reader.OpenExcel(xlsx(parts), version);
        reader.SelectSheet(2);
        QCOMPARE(readSheet(reader, false), (Records{{"3.5", "hi", "#DIV/0!", "#N/A", "TRUE", "2024-01-01"}}));
    }

    void win1252Fit()
    {
        QVERIFY(fitsWin1252(u"café €"));
        QVERIFY(!fitsWin1252(u"Łódź"));
        QVERIFY(!fitsWin1252(u"日本"));
        // A real question mark fits, so the check cannot rest on finding "?" in converted text.
        QVERIFY(fitsWin1252(u"?"));
    }
};

QTEST_GUILESS_MAIN(TestSheetReaders)
#include "tst_sheetreaders.moc"
