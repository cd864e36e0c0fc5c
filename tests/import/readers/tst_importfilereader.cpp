/*
 * Drives the text file reader end to end: a test writes bytes to a fresh temporary file, opens it
 * with OpenText, sets delimiters or fixed widths, and reads runs with ReadChunk between BeginRead
 * and EndRead while HasMore holds. The fields go into a TQVFieldList, either indexed, from which
 * recordsOf takes them back as strings, or flat, whose raw bytes are compared as an upload would
 * send them. Several tests read one file in two ways and demand equal results, since flat chunks
 * are filled by a faster road. Failures arrive as EImportFileError with a message, a record and a
 * column.
 */
#include "import/readers/ImportFileReader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Records = QList<QStringList>;
Q_DECLARE_METATYPE(Records)

namespace {

struct Opened
{
    TQVFileReader reader;
    std::unique_ptr<TQVFieldList> preview;
};

// Needs a list made with the index: a flat one reports 0 fields for a record and would give back
// empty rows. GetField takes the field first and the record second.
Records recordsOf(const TQVFieldList &list)
{
    Records out;
    for (qint64 r = 0; r < list.RecordCount(); ++r) {
        QStringList fields;
        for (qsizetype f = 0; f < list.FieldCount(r); ++f)
            fields << list.GetField(f, r);
        out << fields;
    }
    return out;
}

// Every record of the file, read in runs of `step` records.
Records readAll(TQVFileReader &reader, qint64 step = 1000)
{
    // One indexed list takes the runs one after another without a Clear, so at the end it holds
    // the whole file. It has to match the file's character width, which is known once the file is
    // open.
    TQVFieldList list(true, reader.IsUnicode());
    reader.BeginRead();
    // The guard ends the loop if a reader stops advancing yet still reports more, so that such a
    // reader fails a comparison instead of hanging the run.
    for (int guard = 0; reader.HasMore() && guard < 100000; ++guard)
        reader.ReadChunk(step, false, list);
    reader.EndRead();
    return recordsOf(list);
}

// Writes the mark and the two bytes of each character by hand, so that the file has the wanted
// byte order on any host: U+0141 becomes 01 41 in big-endian and 41 01 in little-endian.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray out(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (bigEndian)
            out.append(char(u >> 8)).append(char(u & 0xFF));
        else
            out.append(char(u & 0xFF)).append(char(u >> 8));
    }
    return out;
}

} // namespace

class TestImportFileReader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    // Returns the path of a new file holding exactly these bytes. The number in the name goes up
    // with each call, so a file that a reader still has open isn't rewritten by the next fixture.
    // A failed write aborts the program rather than let a test judge a short file.
    QString write(const QByteArray &content)
    {
        const QString name = m_dir.filePath(QStringLiteral("f%1.txt").arg(++m_files));
        QFile f(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write the fixture");
        return name;
    }

    // Opens the content and lets go of the preview. The delimiters are given after OpenText, which
    // finds a line end without them and lets SetDelimiters look again. For a format other than 0
    // the caller has to set the widths itself.
    void open(TQVFileReader &reader, const QByteArray &content, quint8 format = 0, QChar qualifier = u'"',
              QChar delimiter = u',')
    {
        std::unique_ptr<TQVFieldList> preview;
        reader.OpenText(write(content), preview, format);
        if (format == 0)
            reader.SetDelimiters(qualifier, delimiter);
    }

private slots:
    void delimited_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Records>("expected");
        QTest::newRow("two lines, no final line end")
            << QByteArray("a,b\r\nc,d") << Records{{"a", "b"}, {"c", "d"}};
        QTest::newRow("one line with line end") << QByteArray("a,b\r\n") << Records{{"a", "b"}};
        QTest::newRow("qualified delimiter") << QByteArray("\"x,y\",z\r\n") << Records{{"x,y", "z"}};
        QTest::newRow("doubled qualifier") << QByteArray("\"a\"\"b\"\n") << Records{{"a\"b"}};
        QTest::newRow("qualified line end")
            << QByteArray("\"a\r\nb\",c\r\nd,e\r\n") << Records{{"a\r\nb", "c"}, {"d", "e"}};
        // A qualifier counts as one at the start of a field; here ab has come before it, so it is
        // kept as text and the comma after c splits the fields.
        QTest::newRow("qualifier mid field is data") << QByteArray("ab\"c,d\n") << Records{{"ab\"c", "d"}};
        QTest::newRow("CR in an LF file is data") << QByteArray("a,b\n") + QByteArray(300, 'x') + "\nc\rd,e\n"
                                                  << Records{{"a", "b"}, {QString(300, u'x')}, {"c\rd", "e"}};
        // The first line end found decides, in the first block too; a later CR, or one inside a qualified
        // field before the first line end, is data.
        QTest::newRow("CR early in an LF file is data")
            << QByteArray("a,b\nc\rd,e\nf,g\n") << Records{{"a", "b"}, {"c\rd", "e"}, {"f", "g"}};
        QTest::newRow("qualified CR before the first LF")
            << QByteArray("\"x\ry\",z\nw,\"v\r\"\n") << Records{{"x\ry", "z"}, {"w", "v\r"}};
        QTest::newRow("qualified LF before the first CR LF")
            << QByteArray("\"x\"\"\ny\",z\r\nw,v\r\n") << Records{{"x\"\ny", "z"}, {"w", "v"}};
        // Within the qualifiers the CR LF is data; the first line end outside them is the CR, so
        // the file has two records.
        QTest::newRow("qualified CR LF in a CR file")
            << QByteArray("a,\"\r\n\"\rb,c\r") << Records{{"a", "\r\n"}, {"b", "c"}};
        // A lone CR in a CR LF file is data too; nothing after it is lost.
        QTest::newRow("lone CR in a CR LF file")
            << QByteArray("ab,c\r\nd\re,f\r\n") << Records{{"ab", "c"}, {"d\re", "f"}};
        QTest::newRow("text after the closing qualifier")
            << QByteArray("\"ab\"cd,e\n") << Records{{"abcd", "e"}};
        QTest::newRow("trailing delimiter at the end")
            << QByteArray("a,b\na,") << Records{{"a", "b"}, {"a", ""}};
        // A blank line is a record with one empty field, while an empty file, further down, has no
        // record.
        QTest::newRow("blank line") << QByteArray("a\r\n\r\nb\r\n") << Records{{"a"}, {""}, {"b"}};
        // At the end of the file a CR alone is taken as the start of a cut-off CR LF and dropped,
        // unlike the lone CR in the middle of a file above, which is data.
        QTest::newRow("half a line end at the end") << QByteArray("a\r\nb\r") << Records{{"a"}, {"b"}};
        QTest::newRow("empty qualified field") << QByteArray("\"\",x\n") << Records{{"", "x"}};
        QTest::newRow("one record, no heading")
            << QByteArray("me@example.com,Jo") << Records{{"me@example.com", "Jo"}};
        QTest::newRow("empty file") << QByteArray() << Records{};
        QTest::newRow("NUL line ends") << QByteArray("a,b\0c,d\0", 8) << Records{{"a", "b"}, {"c", "d"}};
        // E9 followed by a comma is not valid UTF-8, so the file is read as 8-bit text, where 80
        // is the euro sign.
        QTest::newRow("Windows-1252") << QByteArray("\xE9,\x80\n") << Records{{"é", "€"}};
    }

    void delimited()
    {
        QFETCH(QByteArray, content);
        QFETCH(Records, expected);
        TQVFileReader reader;
        open(reader, content);
        QCOMPARE(readAll(reader), expected);
        // The same records whatever the run length.
        QCOMPARE(readAll(reader, 1), expected);
    }

    void fieldsAcrossReadBlocks()
    {
        // Quoted fields, doubled qualifiers and line ends lying across the reader's blocks.
        QByteArray content;
        Records expected;
        // Line lengths change with i, through its digits and the 0 to 96 letters, so block ends
        // fall on different characters of the pattern. For i = 1 the fields are 1x, then q"1 with
        // a CR LF at its end, then z; the pair of qualifiers and the CR LF both lie inside the
        // second field.
        for (int i = 0; i < 40000; ++i) {
            const QByteArray a = QByteArray::number(i) + QByteArray(i % 97, 'x');
            content += a + ",\"q\"\"" + QByteArray::number(i) + "\r\n\",z\r\n";
            expected << QStringList{QString::fromLatin1(a), "q\"" + QString::number(i) + "\r\n", "z"};
        }
        TQVFileReader reader;
        open(reader, content);
        QCOMPARE(readAll(reader, 777), expected);
    }

    // Chunks without an index take a faster road than the preview; both must give the same fields.
    void flatChunksMatchThePreviewRoad_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::newRow("8-bit") << 0;
        QTest::newRow("UTF-8") << 1;
        QTest::newRow("UTF-16LE") << 2;
        QTest::newRow("UTF-16BE") << 3;
    }

    void flatChunksMatchThePreviewRoad()
    {
        QFETCH(int, encoding);
        QString text;
        // A fixed seed gives the same text in each run, so a failure can be repeated. Unsigned
        // arithmetic wraps at 32 bits, and the shift drops the low bits, which repeat with short
        // periods in such a generator.
        quint32 x = 7;
        auto next = [&] { return (x = x * 1664525u + 1013904223u) >> 8; };
        const QStringList fragments{
            "abc",        "\"q\"", "\"a\"\"b\"", "",
            "\"x\r\ny\"", "d\re",  "\"\"",       "0123456789012345678901234567890123456789",
            "\"ab\"cd",   "été"};
        // A record has 3 to 5 fields, so after the mask, which drops the second, 2 to 4 are left.
        // The chunk's limit of 3 then pads the short records and cuts the long ones.
        for (int r = 0; r < 20000; ++r) {
            const int fields = 3 + int(next() % 3);
            for (int f = 0; f < fields; ++f) {
                if (f)
                    text += u',';
                text += fragments[next() % 10];
                if (next() % 50 == 0)
                    text += QString(int(next() % 200), u'L');
            }
            text += QStringLiteral("\r\n");
        }
        const QByteArray content = encoding == 0   ? text.toLatin1()
                                   : encoding == 1 ? QByteArray("\xEF\xBB\xBF") + text.toUtf8()
                                                   : utf16(text, encoding == 3);
        TQVFileReader reader;
        open(reader, content);
        reader.SetColumnMask({1, 0, 1, 1, 1});
        const Records expected = readAll(reader);
        TQVFieldList chunk(false, reader.IsUnicode());
        chunk.SetColumnLimit(3);
        reader.BeginRead();
        QStringList fields;
        qint64 records = 0;
        while (reader.HasMore()) {
            chunk.Clear();
            reader.ReadChunk(5000, true, chunk);
            records += chunk.RecordCount();
            if (chunk.Unicode()) {
                // Skips the two bytes of the mark, which the chunk still has after a Clear, and
                // counts the rest in two-byte characters.
                const QString all(reinterpret_cast<const QChar *>(chunk.Buffer() + 2),
                                  (chunk.Used() - 2) / 2);
                // A terminator follows the last field too, so the split ends in an empty piece
                // that is no field. Data can't hold U+0D0A, because the list refuses it.
                QStringList split = all.split(QChar(0x0D0A));
                split.removeLast();
                fields += split;
            } else {
                QList<QByteArray> split = QByteArray(chunk.Buffer(), chunk.Used()).split('\0');
                split.removeLast();
                // Latin-1 is enough here, as the text has no characters from 80 to 9F, where
                // Windows-1252 differs.
                for (const QByteArray &f : split)
                    fields << QString::fromLatin1(f);
            }
        }
        reader.EndRead();
        QCOMPARE(records, expected.size());
        QCOMPARE(fields.size(), expected.size() * 3);
        // Field f of record r stands at r x 3 + f, because the limit gives each record exactly
        // three fields; a field the record lacks must come out empty.
        for (qsizetype r = 0; r < expected.size(); ++r) {
            for (qsizetype f = 0; f < 3; ++f)
                QCOMPARE(fields[r * 3 + f], f < expected[r].size() ? expected[r][f] : QString());
        }
    }

    // The chunk reader's vector roads against the field-by-field road of an indexed buffer: the same
    // bytes (or the same error) for layouts that put every structural character at every offset of the
    // 16- and 64-character blocks, and records across the ends of the read buffer.
    void vectorRoadsMatchTheFieldRoad_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::addColumn<qint64>("columnLimit");
        QTest::addColumn<QList<quint8>>("mask");
        // The filler before the record qualified too, so that runs of all-qualified records of every
        // length follow one another.
        QTest::addColumn<bool>("quotedFiller");
        const QList<quint8> none;
        QTest::newRow("plain") << QByteArray("ab,c,,defghijklmnopq") << QByteArray("\r\n") << qint64(0)
                               << none << false;
        QTest::newRow("plain, LF") << QByteArray("ab,c,,defghijklmnopq") << QByteArray("\n") << qint64(0)
                                   << none << false;
        QTest::newRow("plain, LF CR")
            << QByteArray("ab,c,d") << QByteArray("\n\r") << qint64(0) << none << false;
        QTest::newRow("plain, NUL line end")
            << QByteArray("ab,c,d") << QByteArray("\0", 1) << qint64(0) << none << false;
        QTest::newRow("plain, CR LF NUL")
            << QByteArray("ab,c,d") << QByteArray("\r\n\0", 3) << qint64(0) << none << false;
        QTest::newRow("quoted") << QByteArray("\"ab\",\"c,d\",\"\",\"e\r\nf\"") << QByteArray("\r\n")
                                << qint64(0) << none << false;
        // The four fields are a"b, a single qualifier, "x and y", so doubled qualifiers stand in
        // the middle, alone, at the start and at the end of a field.
        QTest::newRow("doubled qualifiers") << QByteArray("\"a\"\"b\",\"\"\"\",\"\"\"x\",\"y\"\"\"")
                                            << QByteArray("\r\n") << qint64(0) << none << false;
        QTest::newRow("mixed") << QByteArray("1,\"a,b\",c\"d,\"ab\"cd,x") << QByteArray("\r\n") << qint64(0)
                               << none << false;
        QTest::newRow("lone CR in a CR LF file")
            << QByteArray("a\rb,\"c\"\rd,e\r") << QByteArray("\r\n") << qint64(0) << none << false;
        QTest::newRow("qualified field ends the line")
            << QByteArray("a,\"b\"") << QByteArray("\r\n") << qint64(0) << none << false;
        QTest::newRow("empty trailing field")
            << QByteArray("a,b,") << QByteArray("\r\n") << qint64(0) << none << false;
        // The filler counts as a field as well: behind it just a and b fit into the limit of 3,
        // and in the lines without filler a, b and c.
        QTest::newRow("more fields than the chunk takes")
            << QByteArray("a,\"b\",c,d,e") << QByteArray("\r\n") << qint64(3) << none << false;
        QTest::newRow("fewer fields than the chunk takes")
            << QByteArray("a,\"b\"") << QByteArray("\r\n") << qint64(6) << none << false;
        // Without filler the four fields fit the four mask entries. With it dd becomes a fifth
        // field and isn't empty, so the reading ends in an error, which must be the same on both
        // roads.
        QTest::newRow("column mask") << QByteArray("a,\"b\",c,dd") << QByteArray("\r\n") << qint64(0)
                                     << QList<quint8>{1, 0, 1, 1} << false;
        QTest::newRow("mask of ones")
            << QByteArray("a,b,\"c\"") << QByteArray("\r\n") << qint64(0) << QList<quint8>{1, 1, 1} << false;
        QTest::newRow("ragged against the mask")
            << QByteArray("a,b,c") << QByteArray("\r\n") << qint64(0) << QList<quint8>{1, 1} << false;
        QTest::newRow("long fields") << QByteArray(70000, 'x') + ",\"" + QByteArray(100, 'y') + "\"\"z\""
                                     << QByteArray("\r\n") << qint64(0) << none << false;
        QTest::newRow("field longer than the read buffer")
            << QByteArray("a,\"") + QByteArray(1500000, 'q') + "\"" << QByteArray("\r\n") << qint64(0) << none
            << false;
        QTest::newRow("NUL in a field")
            << QByteArray("a,b\0c", 5) << QByteArray("\r\n") << qint64(0) << none << false;
        QTest::newRow("NUL in a quoted field")
            << QByteArray("a,\"b\0c\"", 7) << QByteArray("\r\n") << qint64(0) << none << false;
        // Runs of qualified records: record ends at every offset of a block, line ends across blocks.
        QTest::newRow("quoted run") << QByteArray("\"ab\",\"c\"") << QByteArray("\r\n") << qint64(0) << none
                                    << true;
        QTest::newRow("quoted run, LF")
            << QByteArray("\"ab\",\"c\"") << QByteArray("\n") << qint64(0) << none << true;
        QTest::newRow("quoted run, CR LF NUL")
            << QByteArray("\"ab\",\"c\"") << QByteArray("\r\n\0", 3) << qint64(0) << none << true;
        // The second CR LF stands outside the qualifiers and ends a record, so one round gives
        // two: the filler with a field that holds a CR LF, then an empty field with c,d.
        QTest::newRow("quoted run, two records a line")
            << QByteArray("\"a\r\nb\"\r\n\"\",\"c,d\"") << QByteArray("\r\n") << qint64(0) << none << true;
        // The field b" closes with the last of three qualifiers, directly before the CR LF: the
        // first two have to be paired off before it is clear that the third one ends the field.
        QTest::newRow("record ends right after a doubled qualifier")
            << QByteArray("\"a\",\"b\"\"\"\r\n\"\"\"\"\"\"\"") << QByteArray("\r\n") << qint64(0) << none
            << true;
        QTest::newRow("doubled qualifiers in a run")
            << QByteArray("\"\"\"\",\"x\"\"y\"") << QByteArray("\n") << qint64(0) << none << true;
        // A block that holds the end of one record and the start of one the run must refuse.
        QTest::newRow("run meets a plain record")
            << QByteArray("\"a\",\"b\"\r\n1,\"c\"") << QByteArray("\r\n") << qint64(0) << none << true;
        QTest::newRow("run meets text after a closing qualifier")
            << QByteArray("\"a\"\r\n\"b\" ,\"c\"") << QByteArray("\r\n") << qint64(0) << none << true;
        QTest::newRow("run meets a lone CR")
            << QByteArray("\"a\"\r\n\"b\"\r\"c\"") << QByteArray("\r\n") << qint64(0) << none << true;
        QTest::newRow("run meets a NUL")
            << QByteArray("\"a\"\r\n\"b\0\"", 9) << QByteArray("\r\n") << qint64(0) << none << true;
        QTest::newRow("run meets a CR LF without its NUL")
            << QByteArray("\"a\"\r\n\"b\"") << QByteArray("\r\n\0", 3) << qint64(0) << none << true;
        QTest::newRow("run meets more fields than the chunk takes")
            << QByteArray("\"a\",\"b\"\r\n\"c\",\"d\",\"e\",\"f\"") << QByteArray("\r\n") << qint64(3) << none
            << true;
        QTest::newRow("run meets fewer fields than the chunk takes")
            << QByteArray("\"a\",\"b\"\r\n\"c\"") << QByteArray("\r\n") << qint64(3) << none << true;
        QTest::newRow("run with a column mask")
            << QByteArray("\"a\",\"b\"\r\n\"c\",\"d\",\"e\"") << QByteArray("\r\n") << qint64(0)
            << QList<quint8>{1, 1, 1} << true;
        // Runs of records whose fields are quoted only where they need it, beside unquoted ones.
        QTest::newRow("mixed run") << QByteArray("1,\"a,b\",c,\"x\r\ny\",\"say \"\"hi\"\"\",")
                                   << QByteArray("\r\n") << qint64(0) << none << true;
        QTest::newRow("mixed run, LF")
            << QByteArray("a,\"b\nc\",\"\",d") << QByteArray("\n") << qint64(0) << none << true;
        QTest::newRow("mixed run, CR LF NUL")
            << QByteArray("a,\"b\r\n\",c") << QByteArray("\r\n\0", 3) << qint64(0) << none << true;
        QTest::newRow("mixed run, LF CR")
            << QByteArray("\"a\n\r\",b,\"\"\"\"") << QByteArray("\n\r") << qint64(0) << none << true;
        QTest::newRow("mixed run, second line-end character alone")
            << QByteArray("a\nb,\"c\"") << QByteArray("\r\n") << qint64(0) << none << true;
        QTest::newRow("mixed run meets a qualifier inside an unquoted field")
            << QByteArray("ab\"c,\"d\"") << QByteArray("\r\n") << qint64(0) << none << true;
        // The field begins with a letter, so both qualifiers in it are data, even the one before
        // the delimiter, where a qualified field would close.
        QTest::newRow("mixed run meets a field that only looks quoted")
            << QByteArray("ab\"c\",d") << QByteArray("\r\n") << qint64(0) << none << true;
        // The pair of qualifiers right after the line end stands for one qualifier in the data;
        // taken as the start of a new record, it would cut the field in two.
        QTest::newRow("mixed run meets a qualifier after a line end inside a field")
            << QByteArray("a,\"b\r\n\"\"c,\"") << QByteArray("\r\n") << qint64(0) << none << true;
        QTest::newRow("mixed run meets text after a closing qualifier")
            << QByteArray("a,\"b\"c,d") << QByteArray("\r\n") << qint64(0) << none << true;
        QTest::newRow("mixed run meets a lone CR")
            << QByteArray("a\rb,\"c\"") << QByteArray("\r\n") << qint64(0) << none << true;
        QTest::newRow("mixed run meets a NUL")
            << QByteArray("a\0,\"b\"", 6) << QByteArray("\r\n") << qint64(0) << none << true;
        QTest::newRow("mixed run meets more fields than the chunk takes")
            << QByteArray("a,\"b\",c,d") << QByteArray("\r\n") << qint64(3) << none << true;
        QTest::newRow("mixed run with a column mask")
            << QByteArray("a,\"b,\",c") << QByteArray("\r\n") << qint64(0) << QList<quint8>{1, 0, 1} << true;
        QTest::newRow("run of long records")
            << QByteArray("\"") + QByteArray(300, 'x') + "\",\"" + QByteArray(45, 'y') + "\"\"\""
            << QByteArray("\r\n") << qint64(0) << none << true;
    }

    void vectorRoadsMatchTheFieldRoad()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, lineEnd);
        QFETCH(qint64, columnLimit);
        QFETCH(QList<quint8>, mask);
        QFETCH(bool, quotedFiller);
        // The record after a filler of every length from 0 to 80, so that each of its characters meets
        // each block offset, and enough of them to pass the end of the first read buffer.
        QByteArray latin;
        // The preview takes the first twenty lines, and OpenText refuses a NUL there. These 25
        // lines keep the rows with a NUL from failing in open, outside the try below, and they
        // settle the line end of the file before the tested record comes.
        for (int line = 0; line < 25; ++line)
            latin += "h,\"i\"" + lineEnd; // the preview's lines
        for (int round = 0; latin.size() < (9 << 20) / 8 || round < 81; ++round) {
            // Round 5, say, puts fffff and a comma before the record and so moves it by six
            // characters, or by eight when the filler is qualified. In rounds 0, 81 and so on the
            // record starts the line.
            if (round % 81)
                latin += quotedFiller ? '"' + QByteArray(round % 81, 'f') + "\","
                                      : QByteArray(round % 81, 'f') + ',';
            latin += record + lineEnd;
        }
        // A CR LF loses its LF and a CR LF NUL its NUL, while a line end of one character stays
        // whole, since 1 / 2 is 0.
        latin.chop(lineEnd.size() / 2); // half a line end at the very end
        for (int encoding = 0; encoding < 4; ++encoding) {
            QString text = QString::fromLatin1(latin);
            // Puts two-byte characters into the UTF-8 file, which would otherwise be plain ASCII
            // behind its mark, so that byte and character offsets differ.
            if (encoding == 1)
                text.replace(u'f', u'\u00e9');
            const QByteArray content = encoding == 0   ? latin
                                       : encoding == 1 ? QByteArray("\xEF\xBB\xBF") + text.toUtf8()
                                                       : utf16(text, encoding == 3);
            TQVFileReader reader;
            open(reader, content);
            if (!mask.isEmpty())
                reader.SetColumnMask(mask);
            // Reads the whole file and returns the chunk bytes. The indexed list takes the runs
            // one after another and keeps one mark at its front; the flat chunk is cleared for
            // each run, so its own mark is left out from the second run on, which makes the two
            // results comparable. A failure is handed back through error, and the caller then
            // compares messages instead of bytes.
            auto readWith = [&](bool indexed, QString &error) {
                TQVFieldList chunk(indexed, reader.IsUnicode());
                chunk.SetColumnLimit(columnLimit);
                QByteArray all;
                try {
                    reader.BeginRead();
                    while (reader.HasMore()) {
                        if (!indexed)
                            chunk.Clear();
                        reader.ReadChunk(indexed ? 1000 : 100000, !indexed, chunk);
                        if (!indexed)
                            all += QByteArray(chunk.Buffer(), chunk.Used())
                                       .mid(all.isEmpty() ? 0 : 2 * chunk.Unicode());
                    }
                    reader.EndRead();
                } catch (const EImportFileError &e) {
                    error = e.message();
                    // Ends the failed reading too, since the same reader is started again for the
                    // next road.
                    reader.EndRead();
                }
                return indexed ? QByteArray(chunk.Buffer(), chunk.Used()) : all;
            };
            QString slowError;
            const QByteArray slow = readWith(true, slowError);
            // With and without the 32-byte steps of a processor with AVX2, and with AVX2 but without the
            // AVX-512 road of a processor that has it.
            for (const int wide : {2, 1, 0}) {
                // A pass sets at most one of the two variables: neither for 2, the AVX-512 switch
                // for 1 and the AVX2 switch for 0. They are in place before readWith starts the
                // reading.
                if (wide == 1)
                    qputenv("QV_IMPORT_NO_AVX512", "1");
                if (wide == 0)
                    qputenv("QV_IMPORT_NO_AVX2", "1");
                QString fastError;
                const QByteArray fast = readWith(false, fastError);
                // Both are unset before the comparisons, because a failed QCOMPARE returns from
                // the test and would leave them set for the tests after it.
                qunsetenv("QV_IMPORT_NO_AVX2");
                qunsetenv("QV_IMPORT_NO_AVX512");
                QCOMPARE(fastError, slowError);
                if (slowError.isEmpty()) {
                    QVERIFY2(
                        fast == slow,
                        qPrintable(
                            QStringLiteral(
                                "encoding %1, road %2 (AVX-512, AVX2, SSE: 2, 1, 0): %3 bytes against %4")
                                .arg(encoding)
                                .arg(wide)
                                .arg(fast.size())
                                .arg(slow.size())));
                }
            }
        }
    }

    void encodings_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("unicode");
        QTest::addColumn<Records>("expected");
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF\xC3\xA9,\xC3\xBC\r\n") << true
                                    << Records{{"é", "ü"}};
        // The d is written as \x64 because a plain d after \xB3 would be read as one more digit of
        // that escape.
        QTest::newRow("UTF-8 without a mark")
            << QByteArray("Zo\xC3\xAB,\xC5\x81\xC3\xB3\x64\xC5\xBA\n") << true << Records{{"Zoë", "Łódź"}};
        QTest::newRow("ASCII stays 8-bit") << QByteArray("a,b\n") << false << Records{{"a", "b"}};
        // The first byte above 7F comes after 191 ASCII bytes, so the decision can't rest on the
        // first few characters.
        QTest::newRow("UTF-8 after a long ASCII stretch") << QByteArray(190, 'x') + ",\xC3\xA9\n"
                                                          << true << Records{{QString(190, u'x'), "é"}};
        // With nothing after it the mark isn't taken as one: its three bytes come back as
        // Windows-1252 text.
        QTest::newRow("mark alone is 8-bit") << QByteArray("\xEF\xBB\xBF") << false << Records{{"ï»¿"}};
        QTest::newRow("UTF-16LE") << utf16("Łódź,b\r\nc,d\r\n", false) << true
                                  << Records{{"Łódź", "b"}, {"c", "d"}};
        QTest::newRow("UTF-16BE") << utf16("Łódź,\"b,\"\"\"\r\nc,d", true) << true
                                  << Records{{"Łódź", "b,\""}, {"c", "d"}};
    }

    // A field longer than the read block makes the reader's buffer grow, in every encoding.
    void longFieldsInEveryEncoding()
    {
        const QString longField = QString(3 << 20, u'\u00e9') + u'x';
        const QString text = "a,\"" + longField + "\"\r\nb,c\r\n";
        const QList<QByteArray> files{QByteArray("\xEF\xBB\xBF") + text.toUtf8(), utf16(text, false),
                                      utf16(text, true), text.toLatin1()};
        for (const QByteArray &content : files) {
            TQVFileReader reader;
            open(reader, content);
            QCOMPARE(readAll(reader), (Records{{"a", longField}, {"b", "c"}}));
        }
    }

    void encodings()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, unicode);
        QFETCH(Records, expected);
        TQVFileReader reader;
        open(reader, content);
        QCOMPARE(reader.IsUnicode(), unicode);
        QCOMPARE(readAll(reader), expected);
    }

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("first");
        QTest::addColumn<qint64>("lineLength");
        // The columns after the content are the line end's length in characters, the code of its
        // first character, and the first line's length in bytes with its line end. Here that is 2,
        // then 13 for CR, then 4 for ab and CR LF.
        QTest::newRow("CR LF") << QByteArray("ab\r\ncd") << 2 << 13 << qint64(4);
        QTest::newRow("LF") << QByteArray("ab\ncd") << 1 << 10 << qint64(3);
        QTest::newRow("LF CR") << QByteArray("ab\n\rcd") << 2 << 10 << qint64(4);
        QTest::newRow("none") << QByteArray("abcd") << 0 << 0 << qint64(4);
        QTest::newRow("the first found when apart") << QByteArray("ab\ncd\r") << 1 << 10 << qint64(3);
        QTest::newRow("LF before a CR LF") << QByteArray("ab\ncd\r\n") << 1 << 10 << qint64(3);
        QTest::newRow("CR before a later LF") << QByteArray("ab\rc\nd") << 1 << 13 << qint64(3);
        QTest::newRow("NUL then data then CR LF") << QByteArray("a\0b\r\n", 5) << 1 << 0 << qint64(2);
        // LF and NUL make up the line end and the CR after them doesn't join, so the line is 4
        // bytes long; CR LF NUL, further down, does count as three characters.
        QTest::newRow("LF NUL CR") << QByteArray("ab\n\0\rc", 6) << 2 << 10 << qint64(4);
        QTest::newRow("CR NUL LF") << QByteArray("ab\r\0\nc", 6) << 2 << 13 << qint64(4);
        QTest::newRow("CR LF across the block") << QByteArray(255, 'x') + "\r\nz" << 2 << 13 << qint64(257);
        QTest::newRow("UTF-16 CR LF") << utf16("ab\r\n", false) << 2 << 13 << qint64(8);
        QTest::newRow("long first line") << QByteArray(511, 'x') + "\r\nz" << 2 << 13 << qint64(513);
        QTest::newRow("three characters") << QByteArray("ab\r\n\0cd", 7) << 3 << 13 << qint64(5);
        // The first character is given as its two file bytes read in little-endian order, so a
        // big-endian LF, 00 0A, is 0x0A00. The line has 301 characters, or 602 bytes.
        QTest::newRow("UTF-16BE, long line")
            << utf16(QString(300, u'y') + "\n", true) << 1 << 0x0A00 << qint64(602);
    }

    void lineEnds()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, length);
        QFETCH(int, first);
        QFETCH(qint64, lineLength);
        TQVFileReader reader;
        open(reader, content);
        QCOMPARE(int(reader.LineEndLength()), length);
        QCOMPARE(int(reader.LineEnd()), first);
        QCOMPARE(reader.LineLength(), lineLength);
    }

    // The line end is found as the file is opened, before the qualifier is known; a qualifier given then
    // makes the line-end characters inside its fields data, and taking it away again restores the first.
    void qualifierMovesTheLineEnd()
    {
        TQVFileReader reader;
        std::unique_ptr<TQVFieldList> preview;
        // Before a qualifier is set the CR at offset 2 ends the first line, which is then 3 bytes
        // long. With the qualifier the line runs on to the LF and has 8 bytes.
        reader.OpenText(write("\"x\ry\",z\nw,v\n"), preview, 0);
        QCOMPARE(int(reader.LineEnd()), 13);
        QCOMPARE(reader.LineLength(), 3);
        reader.SetDelimiters(u'"', u',');
        QCOMPARE(int(reader.LineEnd()), 10);
        QCOMPARE(int(reader.LineEndLength()), 1);
        QCOMPARE(reader.LineLength(), 8);
        QCOMPARE(readAll(reader), (Records{{"x\ry", "z"}, {"w", "v"}}));
        // Without a qualifier the CR splits the text after "x, the qualifiers are data, and the
        // LFs stay in the fields because the line end is CR.
        reader.SetDelimiters(QChar(), u',');
        QCOMPARE(int(reader.LineEnd()), 13);
        QCOMPARE(readAll(reader), (Records{{"\"x"}, {"y\"", "z\nw", "v\n"}}));
        reader.SetDelimiters(u'\'', u',');
        QCOMPARE(int(reader.LineEnd()), 13);
        reader.SetDelimiters(u'"', u',');
        // Fixed widths know no qualifier, so the CR is the line end again although one has just
        // been set. The last width is what is left of the first line, its line end included: 3 - 2
        // = 1.
        reader.SetFixedWidths({2});
        QCOMPARE(int(reader.LineEnd()), 13);
        QCOMPARE(reader.Widths(), (QList<qint32>{2, 1}));

        // UTF-16, big-endian.
        reader.OpenText(write(utf16("\"a\nb\",c\r\nd\r\n", true)), preview, 0);
        QCOMPARE(int(reader.LineEnd()), 0x0A00);
        reader.SetDelimiters(u'"', u',');
        QCOMPARE(int(reader.LineEnd()), 0x0D00);
        QCOMPARE(int(reader.LineEndLength()), 2);
        QCOMPARE(readAll(reader), (Records{{"a\nb", "c"}, {"d"}}));

        // A qualifier never closed before any line end: the file reads as without one.
        reader.OpenText(write("\"ab,c\nd\n"), preview, 0);
        reader.SetDelimiters(u'"', u',');
        QCOMPARE(int(reader.LineEnd()), 10);
    }

    void previewHoldsTwentyLines()
    {
        QByteArray content;
        for (int i = 0; i < 25; ++i)
            content += "line" + QByteArray::number(i) + "\r\n";
        TQVFileReader reader;
        std::unique_ptr<TQVFieldList> preview;
        reader.OpenText(write(content), preview, 0);
        QCOMPARE(preview->RecordCount(), 20);
        QCOMPARE(preview->GetField(0, 19), QStringLiteral("line19"));

        // A last line without a line end is part of the preview too. The estimate for this
        // delimited file is its size: a, CR LF and last make 7 bytes.
        reader.OpenText(write("a\r\nlast"), preview, 0);
        QCOMPARE(recordsOf(*preview), (Records{{"a"}, {"last"}}));
        QCOMPARE(reader.EstimatedTotal(), 7);
    }

    // Only the first mark is the byte-order mark: a U+FEFF after it is text, in the preview, the
    // records, the upload chunk and the fixed widths.
    void zeroWidthSpaceAfterTheMark()
    {
        const QByteArray mark("\xEF\xBB\xBF");
        const QString feff(QChar(0xFEFF));
        TQVFileReader reader;
        std::unique_ptr<TQVFieldList> preview;
        // The first mark is taken off as the byte-order mark, the second is the first character of
        // the first line, and the third starts the second line. No delimiters are set yet, so the
        // preview has a line as one field.
        reader.OpenText(write(mark + mark + "a,b\r\n" + mark + "c,d\r\n"), preview, 0);
        QVERIFY(reader.IsUnicode());
        QCOMPARE(recordsOf(*preview), (Records{{feff + "a,b"}, {feff + "c,d"}}));
        reader.SetDelimiters(u'"', u',');
        QCOMPARE(readAll(reader), (Records{{feff + "a", "b"}, {feff + "c", "d"}}));

        TQVFieldList chunk(false, true);
        chunk.SetColumnLimit(2);
        reader.BeginRead();
        reader.ReadChunk(1000000, true, chunk);
        reader.EndRead();
        const QString all(reinterpret_cast<const QChar *>(chunk.Buffer()), chunk.Used() / 2);
        QVERIFY2(all.startsWith(feff + feff + u'a'), qPrintable(all)); // the chunk's own mark, then the text

        reader.OpenText(write(mark + mark + "ab cd\n" + "ef gh\n"), preview, 1);
        reader.SetFixedWidths({3});
        // U+FEFF, ab, a blank, cd and the LF are 7 characters, so 4 are left for the last column;
        // U+FEFF takes up a place in the first one.
        QCOMPARE(reader.Widths(), (QList<qint32>{3, 4}));
        QCOMPARE(readAll(reader), (Records{{feff + "ab", "cd"}, {"ef", "gh"}}));
    }

    // Without its helper threads (as a fuzz run reads) the reader gives the same records, the same chunk
    // bytes and the same failure; the threads are on unless turned off.
    void callingThreadReadsTheSame()
    {
        QVERIFY(TQVFileReader::HelperThreads());
        QByteArray quoted;
        for (int i = 0; quoted.size() < (3 << 20); ++i)
            quoted +=
                "\"" + QByteArray::number(i) + "\"," + (i % 7 ? "\"x\"\"y\"" : "plain") + ",\"a\r\nb\"\r\n";
        // Quoted only where a field needs it, as exports write: runs of records that start unquoted.
        QByteArray mixed;
        for (int i = 0; mixed.size() < (3 << 20); ++i)
            mixed +=
                QByteArray::number(i) + (i % 3 ? ",\"a,b\"" : ",c") + (i % 5 ? ",\"x\r\ny\"\r\n" : ",z\r\n");
        const QList<QByteArray> files{quoted,
                                      quoted + QByteArray("\"late\0nul\"\r\n", 13),
                                      mixed,
                                      mixed + "9,ab\"c\",d\r\n" + mixed,
                                      "\xEF\xBB\xBF" + quoted,
                                      QByteArray("a,b\r\n").repeated(200000)};
        for (const QByteArray &content : files) {
            // Indexed by the bool, so 0 is the run without threads. On success an entry holds a
            // hash of the chunk bytes; on failure it holds the message and the number of bytes
            // from the chunks read before, so that a failure one chunk early or late shows.
            QString outcome[2];
            for (const bool threads : {true, false}) {
                TQVFileReader::SetHelperThreads(threads);
                TQVFileReader reader;
                open(reader, content);
                TQVFieldList chunk(false, reader.IsUnicode());
                chunk.SetColumnLimit(3);
                QByteArray bytes;
                try {
                    reader.BeginRead();
                    while (reader.HasMore()) {
                        chunk.Clear();
                        reader.ReadChunk(1000000, true, chunk);
                        bytes += QByteArray(chunk.Buffer(), chunk.Used());
                    }
                    reader.EndRead();
                    outcome[threads] = QString::fromLatin1(
                        QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
                } catch (const EImportFileError &e) {
                    outcome[threads] = e.message() + QString::number(bytes.size());
                }
            }
            // Turned on again before the comparison, which leaves the function if it fails.
            TQVFileReader::SetHelperThreads(true);
            QCOMPARE(outcome[0], outcome[1]);
        }
    }

    void columnMask()
    {
        TQVFileReader reader;
        open(reader, "a,b,c\r\nd,e,f\r\n");
        reader.SetColumnMask({1, 0, 1});
        QCOMPARE(readAll(reader), (Records{{"a", "c"}, {"d", "f"}}));
    }

    void chunkBytesForUpload()
    {
        TQVFileReader reader;
        open(reader, "h1,h2\r\na,b\r\nc,\r\n");
        reader.SetColumnMask({1, 1});
        TQVFieldList chunk(false, false);
        chunk.SetColumnLimit(2);
        reader.BeginRead();
        reader.ReadChunk(1, false, chunk); // the heading row, dropped
        // Without the Clear the heading's bytes would stand in front of the first data record and
        // be compared with it.
        chunk.Clear();
        QVERIFY(reader.HasMore());
        reader.ReadChunk(1000000, true, chunk);
        QVERIFY(!reader.HasMore());
        QCOMPARE(QByteArray(chunk.Buffer(), chunk.Used()), QByteArray("a\0b\0c\0\0", 7));
        reader.EndRead();
    }

    void runsBySize()
    {
        QByteArray content;
        for (int i = 0; i < 1000; ++i)
            content += "abcdefghi\r\n";
        TQVFileReader reader;
        open(reader, content);
        TQVFieldList chunk(false, false);
        reader.BeginRead();
        // A record is nine letters and a NUL, 10 bytes. The run goes on to the end of the record
        // that passes 95, so it takes ten records and 100 bytes.
        reader.ReadChunk(95, true, chunk);
        QCOMPARE(chunk.RecordCount(), 10);
        QCOMPARE(chunk.Used(), 100);
        qint64 records = chunk.RecordCount();
        while (reader.HasMore()) {
            chunk.Clear();
            reader.ReadChunk(95, true, chunk);
            records += chunk.RecordCount();
        }
        QCOMPARE(records, 1000);
        QCOMPARE(reader.ReadProgress(), reader.EstimatedTotal());
        reader.EndRead();
    }

    void headingOnlyFileHasNoMoreData()
    {
        TQVFileReader reader;
        open(reader, "h1,h2\r\n");
        TQVFieldList chunk(false, false);
        reader.BeginRead();
        reader.ReadChunk(1, false, chunk);
        QCOMPARE(chunk.RecordCount(), 1);
        QVERIFY(!reader.HasMore());
        reader.EndRead();
    }

    void oneDataRecordWithoutHeadingIsData()
    {
        // The first argument is a number of preview records, the second tells whether one of them
        // is a heading; a single record is data if there is no heading.
        QVERIFY(previewHasData(1, false));
        QVERIFY(!previewHasData(1, true));
        QVERIFY(!previewHasData(0, false));
        QVERIFY(previewHasData(2, true));
    }

    void fixedWidth()
    {
        TQVFileReader reader;
        std::unique_ptr<TQVFieldList> preview;
        // Format 1 opens the file as fixed-width text. The first line has 9 bytes with its CR LF,
        // so the width of 3 leaves 6 for the last column.
        reader.OpenText(write("ab  xyz\r\n       \r\nc   d\r\n"), preview, 1);
        QCOMPARE(reader.LineLength(), 9);
        reader.SetFixedWidths({3});
        QCOMPARE(reader.Widths(), (QList<qint32>{3, 6}));
        // Blanks around a cell are cut off, so ab and a blank give ab. The line of blanks still
        // gives two fields, as it reaches into the second column.
        QCOMPARE(readAll(reader), (Records{{"ab", "xyz"}, {"", ""}, {"c", "d"}}));

        // Widths count characters in a UTF-8 file.
        reader.OpenText(write("\xC3\xA9\xC3\xA9 xyz\n\xC3\xBC  abc\n"), preview, 1);
        // éé and a blank are three characters but five bytes; counted in bytes, the first column
        // would end inside the second é.
        reader.SetFixedWidths({3});
        QCOMPARE(readAll(reader), (Records{{"éé", "xyz"}, {"ü", "abc"}}));
    }

    void fixedWidthEstimate()
    {
        QByteArray content;
        for (int i = 0; i < 100; ++i)
            content += "abcdefgh\r\n";
        TQVFileReader reader;
        std::unique_ptr<TQVFieldList> preview;
        reader.OpenText(write(content), preview, 1);
        // 1000 bytes divided by a first line of 10 make 100: for fixed widths the total counts
        // lines, not bytes.
        QCOMPARE(reader.EstimatedTotal(), 100);
    }

    void estimatesOfHugeFiles()
    {
        const qint64 size = qint64(5) << 30; // 5 GiB
        QCOMPARE(TQVFileReader::estimateTotal(0, size, 100, false), size);
        QCOMPARE(TQVFileReader::estimateTotal(0, size, 100, true), size / 2);
        QCOMPARE(TQVFileReader::estimateTotal(1, size, 100, false), size / 100);
        // A line length of 0 can't be the divisor, so the total is 1 in that case.
        QCOMPARE(TQVFileReader::estimateTotal(1, size, 0, false), 1);
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("atOpen");
        QTest::addColumn<QString>("message");
        QTest::addColumn<qint64>("record");
        QTest::addColumn<qint64>("column");
        QByteArray lines;
        for (int i = 0; i < 25; ++i)
            lines += "a,b\r\n";
        // The 25 lines before it put the NUL past the twenty lines of the preview: the file opens,
        // and the error comes while reading, at record 26.
        QTest::newRow("NUL in a field")
            << lines + QByteArray("c,d\0x\r\n", 8) << false << "Record 26, column 2" << 26ll << 2ll;
        // In the second line the NUL is found by OpenText, which reports the line and a column of
        // 0, as no delimiters are set yet.
        QTest::newRow("NUL in the first lines")
            << QByteArray("a,b\r\nc,d\0x\r\n", 12) << true << "Line 2" << 2ll << 0ll;
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << true << "NUL" << 2ll
                                << 0ll;
        // U+0D0A is the terminator of a UTF-16 chunk, so it is refused as data. It is one
        // character, not the CR LF that follows it.
        QTest::newRow("U+0D0A in UTF-16")
            << utf16(QStringLiteral("a,b\r\nc,x") + QChar(0x0D0A) + "\r\n", false) << false
            << "Record 2, column 2" << 2ll << 2ll;
        // C3 A9 is valid UTF-8 and E9 before a comma is not, so the file can't be read as UTF-8
        // throughout. The error names no record or column, hence the zeros.
        QTest::newRow("mixed encodings")
            << QByteArray("\xC3\xA9,a\n\xE9,b\n") << true << "mixes" << 0ll << 0ll;
        QTest::newRow("mixed encodings far apart")
            << QByteArray(1000, 'a') + "\xC3\xA9\n" + QByteArray(129, 'b') + "\xE9\n"
            << true << "line 2" << 0ll << 0ll;
        QTest::newRow("truncated UTF-8")
            << QByteArray("\xC3\xA9,a\nb\xC3") << true << "truncated" << 0ll << 0ll;
        QTest::newRow("truncated UTF-16") << utf16("ab", false) + "x" << true << "truncated" << 0ll << 0ll;
        QTest::newRow("unclosed qualifier")
            << QByteArray("a,b\r\n\"c,d\r\n") << false << "not closed" << 2ll << 1ll;
        // A qualified field of 17 MiB with no end in sight has to give an error rather than a
        // buffer that goes on growing.
        QTest::newRow("huge line") << QByteArray("a,b\r\n\"") + QByteArray(17 << 20, 'x') << false
                                   << "longer than" << 2ll << 1ll;
    }

    void badInput()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, atOpen);
        QFETCH(QString, message);
        QFETCH(qint64, record);
        QFETCH(qint64, column);
        TQVFileReader reader;
        std::unique_ptr<TQVFieldList> preview;
        const QString name = write(content);
        try {
            reader.OpenText(name, preview, 0);
            QVERIFY2(!atOpen, "OpenText took the file");
            reader.SetDelimiters(u'"', u',');
            TQVFieldList chunk(false, reader.IsUnicode());
            chunk.SetColumnLimit(2);
            reader.BeginRead();
            while (reader.HasMore()) {
                chunk.Clear();
                reader.ReadChunk(1000000, true, chunk);
            }
            QFAIL("no error");
        } catch (const EImportFileError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QCOMPARE(e.record(), record);
            QCOMPARE(e.column(), column);
        }
        // After an error nothing more is on offer, so a loop on HasMore ends, whether the file was
        // refused at opening or failed while being read.
        QVERIFY(!reader.HasMore());
    }

    void raggedRecordBeyondTheLayout()
    {
        TQVFileReader reader;
        open(reader, "a,b\r\nc,d,\r\ne,f,g\r\n");
        reader.SetColumnMask({1, 1});
        try {
            readAll(reader);
            QFAIL("no error");
        } catch (const EImportFileError &e) {
            // The empty extra field of record 2 is harmless; record 3's is not.
            QCOMPARE(e.record(), 3);
            QCOMPARE(e.column(), 3);
        }
    }

    // The last column runs to each line's end, whatever the first line's length: a short heading or
    // stripped trailing blanks leave the later lines whole.
    void fixedWidthLinesLongerThanTheFirst()
    {
        TQVFileReader reader;
        std::unique_ptr<TQVFieldList> preview;
        reader.OpenText(write("ab cd\r\nab cdXY\r\nxy  long last column \r\nz\r\n"), preview, 1);
        reader.SetFixedWidths({3});
        // The first line leaves two characters for the last column, yet cdXY and the long text
        // come through whole. z ends within the first column, so its record has one field, not
        // two.
        QCOMPARE(readAll(reader), (Records{{"ab", "cd"}, {"ab", "cdXY"}, {"xy", "long last column"}, {"z"}}));

        reader.OpenText(write("id name\n1  Ann\n22 Bartholomew Smith\n"), preview, 1);
        reader.SetFixedWidths({3});
        reader.SetColumnMask({0, 1});
        QCOMPARE(readAll(reader), (Records{{"name"}, {"Ann"}, {"Bartholomew Smith"}}));
        reader.SetColumnMask({1, 1});

        // In UTF-16 as well.
        reader.OpenText(write(utf16("a b\r\nc defgh\r\n", false)), preview, 1);
        reader.SetFixedWidths({2});
        QCOMPARE(readAll(reader), (Records{{"a", "b"}, {"c", "defgh"}}));
    }

    void readErrorDuringARun()
    {
        QByteArray content;
        for (int i = 0; i < 200000; ++i)
            content += "abcdefghijklmnopqrstuvwxyz,0123456789\r\n";
        const QString name = write(content);
        TQVFileReader reader;
        std::unique_ptr<TQVFieldList> preview;
        reader.OpenText(name, preview, 0);
        reader.SetDelimiters(u'"', u',');
        TQVFieldList chunk(false, false);
        reader.BeginRead();
        reader.ReadChunk(1000, false, chunk);
        // Halves the file under the open reader, in the middle of a reading. Text read ahead by
        // then can still be used, so the error may come after some more chunks.
        QFile::resize(name, content.size() / 2);
        try {
            while (reader.HasMore()) {
                chunk.Clear();
                reader.ReadChunk(1000000, true, chunk);
            }
            QFAIL("no error");
        } catch (const EImportFileError &e) {
            QVERIFY2(e.message().contains(u"shorter"), qPrintable(e.message()));
        }
        QVERIFY(!reader.HasMore());
        reader.EndRead();

        // A file changed after it was opened is refused before anything is read.
        QVERIFY_THROWS_EXCEPTION(EImportFileError, reader.BeginRead());
        // The refusal also closes the file, so it has to be opened anew.
        QVERIFY(!reader.IsOpen());
    }

    // The file is read ahead of the tokenizer on a thread: a change found there still ends the run at the
    // point the tokenizer reaches, with the records before it read.
    void fileChangedFarAheadOfTheTokenizer()
    {
        QByteArray content("\xEF\xBB\xBF");
        for (int i = 0; content.size() < (12 << 20); ++i)
            content += "caf\xC3\xA9 " + QByteArray::number(i) + ",0123456789\r\n";
        const QString name = write(content);
        TQVFileReader reader;
        std::unique_ptr<TQVFieldList> preview;
        reader.OpenText(name, preview, 0);
        QVERIFY(reader.Utf8());
        reader.SetDelimiters(u'"', u',');
        TQVFieldList chunk(false, true);
        reader.BeginRead();
        reader.ReadChunk(1000, false, chunk);
        {
            // The braces close the file, which flushes the two bytes before the reading goes on.
            // FF and FE occur in no UTF-8 text, and writing over existing bytes leaves the file's
            // length as it was.
            QFile file(name);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(10 << 20));
            QCOMPARE(file.write("\xFF\xFE"), 2);
        }
        qint64 records = 1000;
        try {
            while (reader.HasMore()) {
                chunk.Clear();
                reader.ReadChunk(100000, true, chunk);
                // Counts a chunk once it has been read in full. The lines take 20 to 25 bytes, so
                // some 420000 records lie before the change at 10 MiB; the bound of 300000 below
                // leaves room for what is lost with the error.
                records += chunk.RecordCount();
            }
            QFAIL("no error");
        } catch (const EImportFileError &e) {
            QVERIFY2(e.message().contains(u"no longer valid UTF-8"), qPrintable(e.message()));
        }
        // Everything up to the block that changed was read first.
        QVERIFY2(records > 300000, qPrintable(QString::number(records)));
        reader.EndRead();
    }

    void missingFile()
    {
        TQVFileReader reader;
        std::unique_ptr<TQVFieldList> preview;
        QVERIFY_THROWS_EXCEPTION(EImportFileError, reader.OpenText(m_dir.filePath("none.csv"), preview, 0));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The include below brings in
// moc's output, which a Q_OBJECT class declared in a .cpp needs.
QTEST_GUILESS_MAIN(TestImportFileReader)
#include "tst_importfilereader.moc"
