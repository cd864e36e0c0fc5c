/*
 * Checks the record readers, which turn delimited text, fixed-width text and workbooks into lists
 * of fields, against small inputs built in memory. Bytes go through MemoryText into a stream, text
 * inputs also through a TTextReader, and then into a record reader that readAll drains until Eof.
 * Expected results are written out as lists of string lists, so a wrong field count fails just as
 * a wrong text does.
 */
#include "import/SheetFixtures.h"
#include "import/readers/ImportChunk.h"
#include "import/readers/RecordReaders.h"

#include <QBuffer>
#include <QTest>

using Records = QList<QStringList>;

namespace {

// Members are built in the order of declaration: the buffer points at data and the stream refers
// to the buffer, so data must stay first and stream last.
struct MemoryText
{
    explicit MemoryText(const QByteArray &bytes) : data(bytes), buffer(&data)
    {
        buffer.open(QIODevice::ReadOnly);
    }
    QByteArray data;
    QBuffer buffer;
    DeviceReadStream stream{buffer};
};

// The cap of 1000 records makes a reader that never reports Eof fail the comparison instead of
// hanging the run.
Records readAll(TRecordReader &reader)
{
    Records out;
    while (!reader.Eof() && out.size() < 1000) {
        QStringList fields;
        reader.ReadWideRecord(fields);
        out << fields;
    }
    return out;
}

Records csv(const QByteArray &bytes, char16_t delimiter = u',', char16_t qualifier = u'"')
{
    MemoryText text(bytes);
    TTextReader reader(text.stream, teDetect);
    TCSVReader records(reader, delimiter, qualifier);
    return readAll(records);
}

// Two sheets: "S" with the given rows, and "T".
QByteArray minimalXlsx(const QByteArray &sheetData)
{
    // The text "other" on the second sheet would turn up in the result if a reader went past the
    // first one.
    return fixtures::xlsxWorkbook({{"S", sheetData}, {"T", fixtures::inlineRows({{"other"}})}});
}

using fixtures::inlineCell;

} // namespace

class TestRecordReaders : public QObject
{
    Q_OBJECT

private slots:
    void delimited_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Records>("records");
        QTest::newRow("trailing comma") << QByteArray("a,b,\r\nc\r\n") << Records{{"a", "b", ""}, {"c"}};
        // A line of spaces gives one empty field, the same as an empty line, because leading
        // spaces are dropped.
        QTest::newRow("empty and blank lines")
            << QByteArray("a,b\r\n\r\n   \r\nc") << Records{{"a", "b"}, {""}, {""}, {"c"}};
        // Spaces go before the qualifier is looked for, so the quoted comma still counts as text;
        // spaces after an unquoted value stay.
        QTest::newRow("leading spaces dropped")
            << QByteArray("  \"x,y\"  ,z\r\na  ,b") << Records{{"x,y", "z"}, {"a  ", "b"}};
        QTest::newRow("text after closing qualifier") << QByteArray("\"ab\"cd,e") << Records{{"ab", "e"}};
        QTest::newRow("qualifier inside unquoted") << QByteArray("a\"b,c") << Records{{"a\"b", "c"}};
        QTest::newRow("doubled qualifiers")
            << QByteArray("\"x\"\"\",y\r\n\"\"\"q\"\"\"") << Records{{"x\"", "y"}, {"\"q\""}};
        // A line end inside quotes comes back as CR LF even when the file uses LF alone.
        QTest::newRow("quoted over lines, LF file")
            << QByteArray("\"a\nb\",c\nd") << Records{{"a\r\nb", "c"}, {"d"}};
        // With the closing qualifier absent, the field runs to the end of the data, and its last
        // line gets a CR LF too.
        QTest::newRow("ends inside quotes") << QByteArray("x,\"a\nb\nc") << Records{{"x", "a\r\nb\r\nc\r\n"}};
        QTest::newRow("record not padded") << QByteArray("a,b,c\r\nd") << Records{{"a", "b", "c"}, {"d"}};
    }
    void delimited()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Records, records);
        QCOMPARE(csv(bytes), records);
    }

    void noDelimiterOrQualifier()
    {
        // Zero switches the delimiter or the qualifier off, so here the whole line is one field.
        QCOMPARE(csv("a,\"b\r\n", 0, 0), (Records{{"a,\"b"}}));
        QCOMPARE(csv("a\tb\r\n", u'\t', 0), (Records{{"a", "b"}}));
        QCOMPARE(csv({}), Records{});
    }

    void ansiRecords()
    {
        MemoryText text("\xEF\xBB\xBF\xE2\x82\xAC,b");
        TTextReader reader(text.stream, teDetect);
        TCSVReader records(reader, u',', u'"');
        QList<QByteArray> fields;
        records.ReadAnsiRecord(fields);
        QCOMPARE(fields, (QList<QByteArray>{"\x80", "b"}));
        QVERIFY(records.Eof());
    }

    void breaksPrepared()
    {
        QList<qint32> breaks{10, 0, 5, 10};
        TFixedWidthReader::prepareBreaks(breaks);
        QCOMPARE(breaks, (QList<qint32>{5, 10}));
    }

    void fixedWidth()
    {
        // Breaks 5 and 10 cut the first line into "abcd ", "efghi" and "  jkl", which are then
        // trimmed. Shorter lines are padded to three fields.
        MemoryText text("abcd efghi  jkl\r\nxyz\r\n\r\n");
        TTextReader reader(text.stream, teDetect);
        QList<qint32> breaks{10, 0, 5, 10};
        TFixedWidthReader records(reader, breaks);
        // The constructor tidies the caller's own list: sorted, without the zero and the
        // duplicate.
        QCOMPARE(breaks, (QList<qint32>{5, 10}));
        QCOMPARE(readAll(records), (Records{{"abcd", "efghi", "jkl"}, {"xyz", "", ""}, {"", "", ""}}));
        QList<QByteArray> none;
        records.ReadAnsiRecord(none);
        QVERIFY(none.isEmpty());
    }

    void workbookRows()
    {
        // Used range B2:D3, a blank cell at C3; the second sheet is ignored.
        const QByteArray book = minimalXlsx(
            "<row r=\"2\">" + inlineCell("B2", "email") + inlineCell("C2", "city") + inlineCell("D2", "n") +
            "</row><row r=\"3\">" + inlineCell("B3", "a@b.example") + inlineCell("D3", "x") + "</row>");
        MemoryText data(book);
        TExcelReader reader(data.stream, QStringLiteral("whatever.csv"));
        QCOMPARE(readAll(reader), (Records{{"email", "city", "n"}, {"a@b.example", "", "x"}}));
    }

    void emptyFirstSheet()
    {
        // The first sheet alone decides: it has no rows, so the reader is at its end although the
        // second has one.
        MemoryText data(minimalXlsx({}));
        TExcelReader reader(data.stream, QStringLiteral("book.xlsx"));
        QVERIFY(reader.Eof());
    }

    // The format comes from the data's first bytes: text named .xlsx is refused, a workbook inside a
    // gzip file is read although the outer name says nothing of it.
    void formatByMagic()
    {
        MemoryText text("a,b\r\n");
        QVERIFY_THROWS_EXCEPTION(EImportFileError, TExcelReader(text.stream, QStringLiteral("book.xlsx")));
        const QByteArray book = minimalXlsx("<row r=\"1\">" + inlineCell("A1", "x") + "</row>");
        QByteArray gz = fixtures::gzipMember(book);
        QBuffer device(&gz);
        device.open(QIODevice::ReadOnly);
        TGZIPDecompressStream stream(device);
        TExcelReader reader(stream, QStringLiteral("book.gz"));
        QCOMPARE(readAll(reader), (Records{{"x"}}));
    }

    void workbookCapped()
    {
        MemoryText data(minimalXlsx("<row r=\"1\">" + inlineCell("A1", "x") + "</row>"));
        try {
            // The limit of 64 is below the size of the workbook, and the error must come as
            // EDecompressError, not as EImportFileError.
            TExcelReader reader(data.stream, QStringLiteral("book.xlsx"), 64);
            QFAIL("no error");
        } catch (const EDecompressError &e) {
            QVERIFY(e.message().contains(QStringLiteral("larger than the limit")));
        }
    }
};

QTEST_GUILESS_MAIN(TestRecordReaders)
#include "tst_recordreaders.moc"
