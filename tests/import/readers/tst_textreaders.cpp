/*
 * Checks TTextReader: how it settles the encoding and the line end, and how it cuts text into
 * lines when its buffer is small. Most tests give bytes to wideLines, which builds a reader over a
 * memory stream and collects lines until Eof. Encoding and line end are already known once the
 * reader is constructed, and the tests ask for them before reading a line. The last test opens a
 * file through TQVFileReader to show that it recognises byte order marks in the same way.
 */
#include "import/readers/ImportFileReader.h"
#include "import/readers/TextReaders.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A stream over bytes in memory, kept alive with the reader.
struct MemoryText
{
    explicit MemoryText(const QByteArray &bytes) : buffer(&data), data(bytes)
    {
        buffer.open(QIODevice::ReadOnly);
    }
    QBuffer buffer;
    QByteArray data;
    DeviceReadStream stream{buffer};
};

// The cap of 1000 lines turns a reader that never reaches Eof into a failed comparison instead of
// an endless loop. The detected encoding is stored before the first line is read.
QStringList wideLines(const QByteArray &bytes, TTextEncoding encoding, qint32 bufferSize = 32768,
                      TTextEncoding *detected = nullptr)
{
    MemoryText text(bytes);
    TTextReader reader(text.stream, encoding, bufferSize);
    if (detected)
        *detected = reader.Encoding();
    QStringList lines;
    while (!reader.Eof() && lines.size() < 1000)
        lines << reader.ReadWideLine();
    return lines;
}

// Writes the code units without a mark, so callers put FF FE or FE FF in front when they want one.
// "a" becomes 61 00, or 00 61 with bigEndian.
QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray out;
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        if (bigEndian)
            out.append(hi).append(lo);
        else
            out.append(lo).append(hi);
    }
    return out;
}

} // namespace

class TestTextReaders : public QObject
{
    Q_OBJECT

private slots:
    void emptyFile()
    {
        // Empty input gives no line when the encoding is detected but one empty line when it is
        // named; callers that count lines see the difference.
        QCOMPARE(wideLines({}, teDetect), QStringList());
        QCOMPARE(wideLines({}, teAnsi), QStringList{QString()});
    }

    void detection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("ansi") << QByteArray("a\xE9\r\nb") << int(teAnsi) << QStringList{"a\u00E9", "b"};
        // A mark that was used for detection is not part of the first line.
        QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBF\xC3\xA9t\xC3\xA9\nx") << int(teUtf8)
                                  << QStringList{"\u00E9t\u00E9", "x"};
        QTest::newRow("utf16le bom") << QByteArray("\xFF\xFE") + utf16("ab\r\ncd", false) << int(teUtf16LE)
                                     << QStringList{"ab", "cd"};
        QTest::newRow("utf16be bom") << QByteArray("\xFE\xFF") + utf16("ab\r\ncd", true) << int(teUtf16BE)
                                     << QStringList{"ab", "cd"};
        // Without a mark the zero byte in the first unit decides: 61 00 is taken as little-endian.
        QTest::newRow("utf16le no bom")
            << utf16("ab\ncd", false) << int(teUtf16LE) << QStringList{"ab", "cd"};
        // A first unit with a zero low byte and a non-zero high byte.
        QTest::newRow("utf16be no bom") << utf16("ab\ncd", true) << int(teUtf16BE) << QStringList{"ab", "cd"};
        QTest::newRow("bom only") << QByteArray("\xEF\xBB\xBF") << int(teUtf8) << QStringList();
        // Under three bytes nothing is detected: 8-bit text, here with NUL as its line end.
        QTest::newRow("two bytes") << QByteArray("a\0", 2) << int(teAnsi) << QStringList{"a"};
        // A lone byte after the last whole UTF-16 unit is dropped and does not make a line or a
        // character.
        QTest::newRow("odd last byte")
            << QByteArray("\xFF\xFE") + utf16("ab", false) + 'x' << int(teUtf16LE) << QStringList{"ab"};
    }
    void detection()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        QFETCH(QStringList, lines);
        // No row expects teDetect, so a value that was never set would fail the last check.
        TTextEncoding detected = teDetect;
        QCOMPARE(wideLines(bytes, teDetect, 32768, &detected), lines);
        QCOMPARE(int(detected), encoding);
    }

    void explicitEncodingKeepsMark()
    {
        // When the encoding is named, nothing is skipped: the mark stays in the first line as
        // U+FEFF.
        const QStringList lines = wideLines("\xEF\xBB\xBFx\ny", teUtf8);
        QCOMPARE(lines, (QStringList{u"\uFEFFx"_qs, "y"}));
    }

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("lineEnd");
        QTest::addColumn<int>("length");
        QTest::addColumn<QStringList>("lines");
        // The lineEnd column is the code of the first character of the line end, and length counts
        // all its bytes. LF CR is therefore 10 with length 2, which tells it apart from a lone LF.
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << 13 << 2 << QStringList{"a", "b"};
        QTest::newRow("lf") << QByteArray("a\nb") << 10 << 1 << QStringList{"a", "b"};
        QTest::newRow("lfcr") << QByteArray("a\n\rb\n\r") << 10 << 2 << QStringList{"a", "b"};
        // Text without a line end reports the values for CR LF.
        QTest::newRow("none") << QByteArray("abc") << 13 << 2 << QStringList{"abc"};
        QTest::newRow("nul") << QByteArray("ab\0c", 4) << 0 << 1 << QStringList{"ab", "c"};
        // The first line end decides; a later lone LF stays in the line.
        QTest::newRow("first wins") << QByteArray("a\r\nb\nc\r\n") << 13 << 2 << QStringList{"a", "b\nc"};
    }
    void lineEnds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, lineEnd);
        QFETCH(int, length);
        QFETCH(QStringList, lines);
        MemoryText text(bytes);
        TTextReader reader(text.stream, teDetect);
        QCOMPARE(int(reader.LineEnd()), lineEnd);
        QCOMPARE(reader.LineEndLength(), length);
        QStringList got;
        while (!reader.Eof())
            got << reader.ReadWideLine();
        QCOMPARE(got, lines);
    }

    void wideLineEnds()
    {
        MemoryText le(QByteArray("\xFF\xFE") + utf16("a\r\nb", false));
        TTextReader l(le.stream, teDetect);
        // In UTF-16 the length is still in bytes, so CR LF counts 4. The line end is the unit as
        // read low byte first: a big-endian LF, 00 0A, shows as 0x0A00, not as 0x000A.
        QCOMPARE(l.LineEnd(), 0x000Du);
        QCOMPARE(l.LineEndLength(), 4);
        MemoryText be(QByteArray("\xFE\xFF") + utf16("a\nb", true));
        TTextReader b(be.stream, teDetect);
        QCOMPARE(b.LineEnd(), 0x0A00u);
        QCOMPARE(b.LineEndLength(), 2);
        QCOMPARE(b.ReadWideLine(), QStringLiteral("a"));
        QCOMPARE(b.ReadWideLine(), QStringLiteral("b"));
        QVERIFY(b.Eof());
    }

    // Lines and line ends that straddle the blocks of a small buffer, every split position.
    void blockBoundaries()
    {
        QByteArray bytes;
        QStringList expected;
        for (int i = 0; i < 40; ++i) {
            // Lengths run from 0 to 6 and repeat, so line ends fall at shifting places against the
            // blocks and empty lines are covered too. The text is 195 bytes long, several times
            // the largest buffer used.
            const QByteArray line = QByteArray(i % 7, char('a' + i % 26));
            bytes += line + "\r\n";
            expected << QString::fromLatin1(line);
        }
        for (int size : {16, 18, 20, 22, 30}) {
            const QStringList got = wideLines(bytes, teAnsi, size);
            // The comparison covers the first 40 lines. The loop below looks at all of them for a
            // leading LF, which is what a CR LF cut in two would leave behind.
            QCOMPARE(got.mid(0, expected.size()), expected);
            for (const QString &l : got)
                QVERIFY2(!l.startsWith('\n'), qPrintable(QString::number(size)));
        }
        // The same in UTF-16, where a split may fall inside the four bytes of CR LF.
        QByteArray wide = "\xFF\xFE" + utf16(QString::fromLatin1(bytes), false);
        for (int size : {16, 18, 22})
            QCOMPARE(wideLines(wide, teDetect, size).mid(0, expected.size()), expected);
    }

    // A UTF-8 character split across two blocks is decoded whole.
    void utf8AcrossBlocks()
    {
        // The literal is split after \xBF because a following "a" would be read as another hex
        // digit. The mark, "a", LF and twelve x take 17 bytes, so the accented letters lie beyond
        // the first 16-byte block.
        const QByteArray bytes = "\xEF\xBB\xBF"
                                 "a\n" +
                                 QByteArray(12, 'x') + "\xC3\xA9\xC3\xA9\nz";
        QCOMPARE(wideLines(bytes, teDetect, 16),
                 (QStringList{"a", QString(12, 'x') + u"\u00E9\u00E9"_qs, "z"}));
    }

    void ansiForms()
    {
        MemoryText text("\xEF\xBB\xBF\xE2\x82\xAC \xC5\x81\n");
        TTextReader reader(text.stream, teDetect);
        // The euro sign has a Windows-1252 byte; the Polish L with stroke has none.
        QCOMPARE(reader.ReadAnsiLine(), QByteArray("\x80 ?"));
    }

    // A stream failure mid-way reaches the caller; a later read fails again.
    void limitedStream()
    {
        MemoryText text(QByteArray(100, 'a'));
        LimitedReadStream limited(text.stream, 40);
        TTextReader *reader = nullptr;
        // The buffer asks for up to 64 bytes while the stream allows 40 of the 100, so the first
        // fill inside the constructor throws. The pointer is then never assigned, and there is
        // nothing to delete.
        QVERIFY_THROWS_EXCEPTION(EDecompressError, reader = new TTextReader(limited, teDetect, 64));
        Q_UNUSED(reader);
        char c;
        // Once the limit has been passed the stream stays failed, even for a single byte.
        QVERIFY_THROWS_EXCEPTION(EDecompressError, limited.read(&c, 1));
    }

    // The import wizard's reader shares the mark detection: its files read as before.
    void sharedMarkDetection()
    {
        QCOMPARE(int(byteOrderMarkOf("\xEF\xBB\xBFx").encoding), int(teUtf8));
        QCOMPARE(byteOrderMarkOf("\xFE\xFFx").length, 2);
        // Length 0 means that there is no mark; otherwise it is the number of bytes to skip.
        QCOMPARE(byteOrderMarkOf("ab").length, 0);
        QTemporaryDir dir;
        QFile f(dir.filePath("be.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\xFE\xFF" + utf16("a,b\r\n", true));
        // Closing writes the bytes out before OpenText reads the file by name.
        f.close();
        TQVFileReader reader;
        std::unique_ptr<TQVFieldList> preview;
        reader.OpenText(f.fileName(), preview, 1);
        QVERIFY(reader.Utf16());
        QVERIFY(reader.BigEndian());
    }
};

QTEST_GUILESS_MAIN(TestTextReaders)
#include "tst_textreaders.moc"
