/*
 * Checks that gzip, bzip2 and ZIP decompression gives back the exact bytes, stops at a size limit,
 * and reports damage, wrong passwords and read errors with fixed messages. Most tests are table
 * driven: a data function packs or damages a file in memory, and its test function sends each row
 * through openStream and a read loop. A read that fills less than the block marks the end of the
 * data, while a failure must arrive as an EDecompressError, either from the constructor or from a
 * read. Much here guards that distinction, because a failure taken for the end would pass off
 * partial data as complete.
 */
#include "import/CompressFixtures.h"

#include "import/readers/DecompressStreams.h"

#include <QBuffer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace fixtures;

namespace {

// Picks the stream class under test, so that one table can mix formats and one test body can serve
// them.
enum class Kind
{
    Gzip,
    Bzip2,
    Zip
};

// The password reaches the ZIP stream only; for the other kinds it is dropped. Constructor
// exceptions pass through to the caller, which is how the tests tell a failure at creation from
// one while reading.
std::unique_ptr<ReadStream> openStream(Kind kind, QIODevice &source, const QString &password, qint64 limit)
{
    switch (kind) {
    case Kind::Gzip:
        return std::make_unique<TGZIPDecompressStream>(source, limit);
    case Kind::Bzip2:
        return std::make_unique<BZip2DecompressStream>(source, limit);
    case Kind::Zip:
        return std::make_unique<TZIPDecompressStream>(source, password, limit);
    }
    // Reached only for a value outside the enumerators, since each case returns.
    return nullptr;
}

// What one pass over a stream gave. An empty error means that it ended normally; after a failure,
// data still holds the blocks delivered before it, and atCreation tells whether a stream existed
// at all.
struct Outcome
{
    QByteArray data;
    QString error;
    bool atCreation = false;
    bool errorRepeats = false; // a read after the failure fails again
};

// Reads the whole stream in blocks of blockSize, as the text reader does, until a short read.
Outcome readThrough(Kind kind, const QByteArray &file, const QString &password = QString(),
                    qint64 limit = DefaultSampleSizeLimit, qint64 blockSize = 32768)
{
    // source is declared before stream so that it is destroyed after it, as the stream is built on
    // a reference to it.
    Outcome o;
    QBuffer source;
    source.setData(file);
    source.open(QIODevice::ReadOnly);
    std::unique_ptr<ReadStream> stream;
    try {
        stream = openStream(kind, source, password, limit);
    } catch (const EDecompressError &e) {
        o.error = e.message();
        o.atCreation = true;
        return o;
    }
    // Need not be initialised, because only the n bytes that a read reports are copied out of it.
    QByteArray block(blockSize, Qt::Uninitialized);
    try {
        for (;;) {
            const qint64 n = stream->read(block.data(), blockSize);
            // A read that throws never gets here, so whatever it had already put into the block is
            // not counted as delivered.
            o.data.append(block.constData(), n);
            if (n < blockSize)
                break;
        }
    } catch (const EDecompressError &e) {
        o.error = e.message();
        // Reads once more after the failure. A stream that now returned 0 would look finished to a
        // caller that had lost the first error; in that case nothing is thrown and errorRepeats
        // stays false. The message must also be the same as the first.
        try {
            stream->read(block.data(), blockSize);
        } catch (const EDecompressError &again) {
            o.errorRepeats = again.message() == o.error;
        }
        return o;
    }
    // After the end every read gives nothing.
    if (stream->read(block.data(), blockSize) != 0)
        o.error = QStringLiteral("data after the end");
    // Data found after the end has been turned into an error by now, so a test that expects an
    // empty error notices it. That extra read stands outside the try block: an exception from it
    // leaves this function and fails the test.
    return o;
}

// Overwrites bytes in place on a copy, so the length and all other offsets stay valid and the
// caller's array can be reused for further rows. The patch has to fit between offset and the end.
QByteArray patched(QByteArray bytes, qsizetype offset, QByteArrayView with)
{
    bytes.replace(offset, with.size(), with.toByteArray());
    return bytes;
}

// Gives the low byte first, the order in which gzip and ZIP store numbers: 0x12345678 becomes 78
// 56 34 12.
QByteArray le32(quint32 v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}

// The offsets of the first entry's local header (0) and of its central directory record.
qsizetype centralRecord(const QByteArray &zip)
{
    // Takes the first match from the start, so the archive must hold an entry and its data must
    // not contain these four bytes by chance. Without a match the result is -1, which the callers
    // below do not test.
    return zip.indexOf(QByteArrayView("PK\x01\x02", 4));
}

// ZIP stores the CRC twice, at offset 14 of the local header and at offset 16 of the central
// record. Both copies get the same value, so the headers agree with each other and only the data
// contradicts them.
QByteArray withZipCrc(const QByteArray &zip, quint32 crc)
{
    return patched(patched(zip, 14, le32(crc)), centralRecord(zip) + 16, le32(crc));
}

// Changes the uncompressed size, at offset 22 of the local header and 24 of the central record,
// and leaves the compressed size alone. The entry can thus still be located and unpacked, but
// yields a different number of bytes than it declares.
QByteArray withZipSize(const QByteArray &zip, quint32 size)
{
    return patched(patched(zip, 22, le32(size)), centralRecord(zip) + 24, le32(size));
}

// A file whose bytes in [m_from, m_to) cannot be read, as a disk or network share that fails midway.
class FailingDevice : public QBuffer
{
public:
    FailingDevice(const QByteArray &bytes, qint64 from, qint64 to) : m_from(from), m_to(to)
    {
        setData(bytes);
        open(QIODevice::ReadOnly);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Refuses a request that overlaps the range, judged by the size asked for and not by the
        // bytes available. With the range 100 to 200, a read of 100 bytes at 0 succeeds, one of 50
        // bytes at 60 fails since 110 is above 100, and one at 200 succeeds again.
        if (pos() + maxSize > m_from && pos() < m_to) {
            // This text must come out again in the message of the exception, which
            // unreadableSource compares in full.
            setErrorString(QStringLiteral("disk gone"));
            return -1;
        }
        return QBuffer::readData(data, maxSize);
    }

private:
    qint64 m_from;
    qint64 m_to;
};

// The two lengths serve different cases: 300000 bytes need ten reads of 32768, the last one short,
// while 5000 bytes fit into a single read.
const QByteArray Text = sampleText(300 * 1000, 7);
const QByteArray Other = sampleText(5000, 8);

} // namespace

// Lets QtTest keep these types in data table columns and hand them back through QFETCH. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(SampleFormat)

class TestDecompress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest pairs the slots by name: it runs the one ending in _data first to fill the table,
    // then the other once for each row.
    void readsBack_data();
    void readsBack();
    void failures_data();
    void failures();
    void bombsBeyondTheDefaultLimit_data();
    void bombsBeyondTheDefaultLimit();
    void unreadableSource_data();
    void unreadableSource();
    void exactBlocksEndCleanly_data();
    void exactBlocksEndCleanly();
    void storedNamesAndEncryption();
    void passwordSetBeforeTheFirstRead();
    void everyWrongTraditionalPasswordRefused();
    void plainDeviceAndSniffing_data();
    void plainDeviceAndSniffing();
};

void TestDecompress::readsBack_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<qint64>("blockSize");
    QTest::addColumn<QByteArray>("expected");

    // An empty password for the rows that need none.
    const QString none;
    QTest::newRow("gzip") << Kind::Gzip << gzipMember(Text) << none << qint64(32768) << Text;
    QTest::newRow("gzip in odd blocks") << Kind::Gzip << gzipMember(Text) << none << qint64(7) << Text;
    // The empty member in the middle yields no bytes, yet it must not be taken for the end: the
    // data of the third member has to follow directly on that of the first.
    QTest::newRow("gzip members") << Kind::Gzip << gzipMember(Text) + gzipMember({}) + gzipMember(Other)
                                  << none << qint64(32768) << Text + Other;
    GzipHeader full{"list.csv", "exported", "XY\x04\0abcd", true};
    QTest::newRow("gzip header with every field")
        << Kind::Gzip << gzipMember(Other, full) << none << qint64(1000) << Other;
    QTest::newRow("gzip empty") << Kind::Gzip << gzipMember({}) << none << qint64(32768) << QByteArray();

    QTest::newRow("bzip2") << Kind::Bzip2 << bzip2(Text, 1) << none << qint64(32768) << Text;
    QTest::newRow("bzip2 in odd blocks") << Kind::Bzip2 << bzip2(Other) << none << qint64(3) << Other;
    QTest::newRow("bzip2 streams") << Kind::Bzip2 << bzip2(Text) + bzip2(Other) << none << qint64(32768)
                                   << Text + Other;
    QTest::newRow("bzip2 empty") << Kind::Bzip2 << bzip2({}) << none << qint64(32768) << QByteArray();

    // Only the first entry is expected; the second must neither be appended nor reported as data
    // after the end.
    QTest::newRow("zip first entry only")
        << Kind::Zip << zipArchive({{"a.csv", Text}, {"b.csv", Other}}) << none << qint64(32768) << Text;
    QTest::newRow("zip stored") << Kind::Zip << zipArchive({{"a.csv", Other, false, true}}) << none
                                << qint64(100) << Other;
    QTest::newRow("zip empty entry") << Kind::Zip << zipArchive({{"a.csv", {}}}) << none << qint64(32768)
                                     << QByteArray();
    QTest::newRow("zip AES password")
        << Kind::Zip << zipArchive({{"a.csv", Text, false, false, ZIP_EM_AES_256, "s3cret"}})
        << QStringLiteral("s3cret") << qint64(32768) << Text;
    QTest::newRow("zip PKWARE password")
        << Kind::Zip << zipArchive({{"a.csv", Other, false, false, ZIP_EM_TRAD_PKWARE, "s3cret"}})
        << QStringLiteral("s3cret") << qint64(32768) << Other;
    // A password given for an archive without encryption is to be ignored, not refused.
    QTest::newRow("zip password not needed")
        << Kind::Zip << zipArchive({{"a.csv", Other}}) << QStringLiteral("unused") << qint64(32768) << Other;
}

void TestDecompress::readsBack()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, file);
    QFETCH(QString, password);
    QFETCH(qint64, blockSize);
    QFETCH(QByteArray, expected);
    const Outcome o = readThrough(kind, file, password, DefaultSampleSizeLimit, blockSize);
    QCOMPARE(o.error, QString());
    // The sizes are compared first because a mismatch then prints two numbers; the contents go
    // through QVERIFY, which does not print the long arrays.
    QCOMPARE(o.data.size(), expected.size());
    QVERIFY(o.data == expected);
}

void TestDecompress::failures_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("password");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("atCreation");

    const QString none;
    // The limit for the bomb rows. Their files unpack to twice as much, and limit1 spells the same
    // value out in its message.
    const qint64 mb = 1024 * 1024;
    const qint64 dflt = DefaultSampleSizeLimit;
    const QString limit1 = QStringLiteral("The decompressed data is larger than the limit of 1 MB");

    const QByteArray gz = gzipMember(Text);
    const QString gzCut = QStringLiteral("Corrupt GZIP file: the file is cut short");
    QTest::newRow("gzip: not gzip") << Kind::Gzip << QByteArray("PK\x03\x04 not gzip") << none << dflt
                                    << QStringLiteral("Invalid GZIP File") << true;
    QTest::newRow("gzip: empty file")
        << Kind::Gzip << QByteArray() << none << dflt << QStringLiteral("Invalid GZIP File") << true;
    // The fixed part of a gzip header takes 10 bytes, so 6 are too few. In the first member the
    // header is read by the constructor, hence the failure at creation.
    QTest::newRow("gzip: header cut short")
        << Kind::Gzip << gz.left(6) << none << dflt << QStringLiteral("Invalid GZIP File") << true;
    // A gzip member ends in 8 bytes, the CRC and then the length, 4 bytes each. Size minus 8
    // therefore hits the CRC, and size minus 4 in the next row hits the length.
    QTest::newRow("gzip: bad CRC") << Kind::Gzip << patched(gz, gz.size() - 8, le32(0x12345678)) << none
                                   << dflt << QStringLiteral("Corrupt GZIP file: checksum error") << false;
    QTest::newRow("gzip: bad length")
        << Kind::Gzip << patched(gz, gz.size() - 4, le32(Text.size() + 1)) << none << dflt
        << QStringLiteral("Corrupt GZIP file: length error") << false;
    QTest::newRow("gzip: bad CRC in the second member")
        << Kind::Gzip << gz + patched(gzipMember(Other), gzipMember(Other).size() - 8, le32(1)) << none
        << dflt << QStringLiteral("Corrupt GZIP file: checksum error") << false;
    QTest::newRow("gzip: trailing garbage")
        << Kind::Gzip << gz + "junk" << none << dflt
        << QStringLiteral("Corrupt GZIP file: unexpected data after the end") << false;
    // Even a single zero byte counts as unexpected data; padding after the last member is not
    // accepted.
    QTest::newRow("gzip: one trailing byte")
        << Kind::Gzip << gz + QByteArray(1, '\0') << none << dflt
        << QStringLiteral("Corrupt GZIP file: unexpected data after the end") << false;
    QTest::newRow("gzip: cut in the data")
        << Kind::Gzip << gz.left(gz.size() / 2) << none << dflt << gzCut << false;
    QTest::newRow("gzip: cut in the trailer")
        << Kind::Gzip << gz.left(gz.size() - 3) << none << dflt << gzCut << false;
    // The same kind of cut as in the first header, but it is met while reading, when data has
    // already been delivered. So it is reported as a file cut short and not as an invalid one.
    QTest::newRow("gzip: cut in the second header")
        << Kind::Gzip << gz + gzipMember(Other).left(5) << none << dflt << gzCut << false;
    // Bytes 20 and 21 lie behind the 10 byte header and thus in the compressed data, so the header
    // still passes and the fault shows only while unpacking.
    QByteArray damaged = gz;
    damaged[20] = char(damaged[20] ^ 0xff);
    damaged[21] = char(damaged[21] ^ 0xff);
    QTest::newRow("gzip: damaged data")
        << Kind::Gzip << damaged << none << dflt
        << QStringLiteral("Corrupt GZIP file: the compressed data is damaged") << false;
    QTest::newRow("gzip: bomb") << Kind::Gzip << gzipZeros(2 * mb) << none << mb << limit1 << false;
    // The header is checked as zlib checks it: the method, the reserved flags and the header CRC.
    const QString method = QStringLiteral("Corrupt GZIP file: unknown compression method");
    const QString flags = QStringLiteral("Corrupt GZIP file: unknown header flags set");
    const QString headerCrc = QStringLiteral("Corrupt GZIP file: header checksum error");
    // Offset 2 of the header holds the compression method, where 8 stands for deflate; 7 here and
    // 9 in the next row are both unknown.
    QTest::newRow("gzip: unknown method")
        << Kind::Gzip << patched(gz, 2, QByteArray(1, 7)) << none << dflt << method << true;
    QTest::newRow("gzip: unknown method in the second member")
        << Kind::Gzip << gz + patched(gzipMember(Other), 2, QByteArray(1, 9)) << none << dflt << method
        << false;
    // Offset 3 holds the flags, of which the top three bits are reserved. Each of them is tried by
    // itself, so a check that misses one bit fails its own row.
    for (const int flag : {0x20, 0x40, 0x80})
        QTest::addRow("gzip: reserved flag %x", flag)
            << Kind::Gzip << patched(gz, 3, QByteArray(1, char(flag))) << none << dflt << flags << true;
    // With no name, comment or extra field, the header CRC follows the fixed part directly, at
    // offsets 10 and 11. One row flips a bit in its low byte and a later row one in its high byte,
    // so both bytes have to be compared.
    const QByteArray withCrc = gzipMember(Other, {{}, {}, {}, true});
    QTest::newRow("gzip: wrong header CRC")
        << Kind::Gzip << patched(withCrc, 10, QByteArray(1, char(withCrc[10] ^ 1))) << none << dflt
        << headerCrc << true;
    // The name starts at offset 10, so the patch turns list.csv into mist.csv. The length is
    // unchanged and the header still parses, which leaves the CRC as the only sign of the change.
    const QByteArray named = gzipMember(Other, {"list.csv", "c", {}, true});
    QTest::newRow("gzip: header CRC of another name")
        << Kind::Gzip << patched(named, 10, QByteArray("mist")) << none << dflt << headerCrc << true;
    QTest::newRow("gzip: wrong header CRC in the second member")
        << Kind::Gzip << gz + patched(withCrc, 11, QByteArray(1, char(withCrc[11] ^ 0x80))) << none << dflt
        << headerCrc << false;

    // All bzip2 rows expect the failure while reading, even for a file that is empty or not bzip2
    // at all: this stream does not report a bad header from its constructor, unlike the gzip and
    // ZIP streams.
    const QByteArray bz = bzip2(Text);
    QTest::newRow("bzip2: not bzip2") << Kind::Bzip2 << QByteArray("plain,text\r\n") << none << dflt
                                      << QStringLiteral("Invalid BZip2 File") << false;
    QTest::newRow("bzip2: empty file")
        << Kind::Bzip2 << QByteArray() << none << dflt << QStringLiteral("Invalid BZip2 File") << false;
    QTest::newRow("bzip2: truncated") << Kind::Bzip2 << bz.left(bz.size() / 2) << none << dflt
                                      << QStringLiteral("Corrupt BZip2 file: the file is cut short") << false;
    QTest::newRow("bzip2: last byte missing")
        << Kind::Bzip2 << bz.left(bz.size() - 1) << none << dflt
        << QStringLiteral("Corrupt BZip2 file: the file is cut short") << false;
    QByteArray bzDamaged = bz;
    bzDamaged[bz.size() / 2] = char(bzDamaged[bz.size() / 2] ^ 0x10);
    QTest::newRow("bzip2: damaged") << Kind::Bzip2 << bzDamaged << none << dflt
                                    << QStringLiteral("Corrupt BZip2 file: the compressed data is damaged")
                                    << false;
    QTest::newRow("bzip2: trailing garbage")
        << Kind::Bzip2 << bz + "junk" << none << dflt
        << QStringLiteral("Corrupt BZip2 file: unexpected data after the end") << false;
    QTest::newRow("bzip2: bomb") << Kind::Bzip2 << bzip2Zeros(2 * mb) << none << mb << limit1 << false;

    const QByteArray zip = zipArchive({{"a.csv", Text}, {"b.csv", Other}});
    const QByteArray aes = zipArchive({{"a.csv", Text, false, false, ZIP_EM_AES_256, "s3cret"}});
    const QByteArray pkware = zipArchive({{"a.csv", Text, false, false, ZIP_EM_TRAD_PKWARE, "s3cret"}});
    const QString badPassword = QStringLiteral("Invalid Password");
    QTest::newRow("zip: not zip") << Kind::Zip << QByteArray("plain,text\r\n") << none << dflt
                                  << QStringLiteral("Invalid ZIP File") << true;
    // The end record of a ZIP without a comment takes 22 bytes, so cutting off 30 removes it whole
    // together with the tail of the central directory.
    QTest::newRow("zip: truncated") << Kind::Zip << zip.left(zip.size() - 30) << none << dflt
                                    << QStringLiteral("Invalid ZIP File") << true;
    // 4 signature bytes and 18 zeros make a complete 22 byte end record with an entry count of 0.
    // The archive is valid but empty, and has its own message.
    QTest::newRow("zip: no entries") << Kind::Zip << QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')
                                     << none << dflt << QStringLiteral("The ZIP archive holds no file")
                                     << true;
    QTest::newRow("zip: first entry a folder")
        << Kind::Zip << zipArchive({{"data/", {}, true}, {"data/a.csv", Text}}) << none << dflt
        << QStringLiteral("The first entry of the ZIP archive is a folder, not a file") << true;
    QTest::newRow("zip: bad CRC") << Kind::Zip << withZipCrc(zip, 0x12345678) << none << dflt
                                  << QStringLiteral("Corrupt ZIP file") << false;
    QTest::newRow("zip: bad CRC stored")
        << Kind::Zip << withZipCrc(zipArchive({{"a.csv", Other, false, true}}), 1) << none << dflt
        << QStringLiteral("Corrupt ZIP file") << false;
    // A wrong or absent password shows only at the first read. Opening has to succeed, or a caller
    // could not look at the archive first and supply the password afterwards.
    QTest::newRow("zip: AES wrong password")
        << Kind::Zip << aes << QStringLiteral("guess") << dflt << badPassword << false;
    QTest::newRow("zip: AES no password") << Kind::Zip << aes << none << dflt << badPassword << false;
    QTest::newRow("zip: PKWARE wrong password")
        << Kind::Zip << pkware << QStringLiteral("guess") << dflt << badPassword << false;
    QTest::newRow("zip: PKWARE no password") << Kind::Zip << pkware << none << dflt << badPassword << false;
    QTest::newRow("zip: bomb") << Kind::Zip << zipArchive({{"z", QByteArray(2 * mb, '\0')}}) << none << mb
                               << limit1 << false;
    // Declares 1000 bytes but unpacks to 2 MB. Expecting the limit message shows that the limit
    // must count the bytes really produced and not trust the declared size.
    QTest::newRow("zip: bomb with a false size")
        << Kind::Zip << withZipSize(zipArchive({{"z", QByteArray(2 * mb, '\0')}}), 1000) << none << mb
        << limit1 << false;
    // The declared size is one byte less than the data here and one byte more in the next row, the
    // smallest deviations in either direction.
    QTest::newRow("zip: longer than its size") << Kind::Zip << withZipSize(zip, quint32(Text.size() - 1))
                                               << none << dflt << QStringLiteral("Corrupt ZIP file") << false;
    QTest::newRow("zip: shorter than its size")
        << Kind::Zip << withZipSize(zip, quint32(Text.size() + 1)) << none << dflt
        << QStringLiteral("Corrupt ZIP file") << false;
    // The local header takes 30 bytes and the name a.csv another 5, so with no extra field the
    // data starts at 35 and bytes 40 to 47 lie inside it.
    QByteArray zipDamaged = zip;
    for (int i = 40; i < 48; ++i)
        zipDamaged[i] = char(zipDamaged[i] ^ 0x5a);
    QTest::newRow("zip: damaged data")
        << Kind::Zip << zipDamaged << none << dflt << QStringLiteral("Corrupt ZIP file") << false;
}

void TestDecompress::failures()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, file);
    QFETCH(QString, password);
    QFETCH(qint64, limit);
    QFETCH(QString, message);
    QFETCH(bool, atCreation);
    const Outcome o = readThrough(kind, file, password, limit);
    QCOMPARE(o.error, message);
    QCOMPARE(o.atCreation, atCreation);
    if (!atCreation)
        QVERIFY2(o.errorRepeats, "a read after a failure must not look like the end");
    // Bounds what came out before the failure. For a bomb with the 1 MB limit this is 1048576
    // bytes, as Text is smaller. The type is given explicitly because size() need not return a
    // qint64 on every platform.
    QVERIFY(o.data.size() <= qMax<qint64>(limit, Text.size()));
    // The message must not reveal the password. An empty one is skipped because every string
    // contains the empty string.
    if (!password.isEmpty())
        QVERIFY(!o.error.contains(password));
}

void TestDecompress::bombsBeyondTheDefaultLimit_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("file");
    // 1 MB above the limit of 64 MB, which gives 65 MB of zeros.
    const qint64 beyond = DefaultSampleSizeLimit + 1024 * 1024;
    QTest::newRow("gzip") << Kind::Gzip << gzipZeros(beyond);
    QTest::newRow("bzip2") << Kind::Bzip2 << bzip2Zeros(beyond);
}

void TestDecompress::bombsBeyondTheDefaultLimit()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, file);
    // Makes sure that the fixture is a real bomb: less than 1 MB of input for 65 MB of output.
    QVERIFY(file.size() < 1024 * 1024);
    const Outcome o = readThrough(kind, file, QString(), DefaultSampleSizeLimit, 1024 * 1024);
    QCOMPARE(o.error, QStringLiteral("The decompressed data is larger than the limit of 64 MB"));
    QVERIFY(o.errorRepeats);
    QVERIFY(o.data.size() <= DefaultSampleSizeLimit);
}

void TestDecompress::unreadableSource_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<bool>("atCreation");
    // Large enough that the data lies beyond the first blocks read when opening.
    const QByteArray big = sampleText(3 * 1000 * 1000, 9);
    const QByteArray gz = gzipMember(big);
    const QByteArray bz = bzip2(big);
    const QByteArray zip = zipArchive({{"a.csv", big}});
    // The range covers just the first byte, so the constructor's read of the header already fails.
    QTest::newRow("gzip header") << Kind::Gzip << gz << qint64(0) << qint64(1) << true;
    QTest::newRow("gzip data") << Kind::Gzip << gz << gz.size() / 2 << gz.size() << false;
    QTest::newRow("bzip2 data") << Kind::Bzip2 << bz << bz.size() / 2 << bz.size() << false;
    // The last 10 bytes belong to the end record, which is needed to open the archive. The range
    // in the next row lies in the entry's data, which is not touched before the first read.
    QTest::newRow("zip directory") << Kind::Zip << zip << zip.size() - 10 << zip.size() << true;
    QTest::newRow("zip data") << Kind::Zip << zip << qint64(100) << qint64(200) << false;
}

void TestDecompress::unreadableSource()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, file);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(bool, atCreation);
    FailingDevice source(file, from, to);
    QByteArray block(32768, Qt::Uninitialized);
    std::unique_ptr<ReadStream> stream;
    try {
        stream = openStream(kind, source, QString(), DefaultSampleSizeLimit);
    } catch (const EDecompressError &e) {
        // Each check returns from the test when it fails, and the plain return ends a row that was
        // meant to fail here, as there is no stream to read from.
        QVERIFY(atCreation);
        QCOMPARE(e.message(), QStringLiteral("Cannot read the file: disk gone"));
        return;
    }
    QVERIFY(!atCreation);
    try {
        // The loop goes on only while blocks come back full. A short read would end it and reach
        // QFAIL, so the sole way to pass is the exception.
        while (stream->read(block.data(), block.size()) == block.size()) {
        }
        QFAIL("a failed read must not end the data");
    } catch (const EDecompressError &e) {
        QCOMPARE(e.message(), QStringLiteral("Cannot read the file: disk gone"));
    }
}

void TestDecompress::exactBlocksEndCleanly_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QByteArray>("file");
    // Exactly two blocks of 32768 bytes. The second read fills its block without coming up short,
    // so the end can only show as a third read of 0 bytes.
    const QByteArray data = sampleText(65536, 3);
    QTest::newRow("gzip") << Kind::Gzip << gzipMember(data);
    QTest::newRow("bzip2") << Kind::Bzip2 << bzip2(data);
    QTest::newRow("zip") << Kind::Zip << zipArchive({{"a.csv", data}});
}

void TestDecompress::exactBlocksEndCleanly()
{
    QFETCH(Kind, kind);
    QFETCH(QByteArray, file);
    QBuffer source;
    source.setData(file);
    source.open(QIODevice::ReadOnly);
    const auto stream = openStream(kind, source, QString(), DefaultSampleSizeLimit);
    char block[32768];
    QCOMPARE(stream->read(block, sizeof block), qint64(32768));
    QCOMPARE(stream->read(block, sizeof block), qint64(32768));
    QCOMPARE(stream->read(block, sizeof block), qint64(0));
    // Asked again, the stream must repeat the 0 and neither throw nor start over.
    QCOMPARE(stream->read(block, sizeof block), qint64(0));
}

void TestDecompress::storedNamesAndEncryption()
{
    QBuffer gz;
    // The bytes c3 a4 are the UTF-8 form of U+00E4, so the stored name has to be decoded as UTF-8
    // to match the expected string.
    gz.setData(gzipMember(Other, {"Liste M\xc3\xa4rz.csv", {}, {}, false}));
    gz.open(QIODevice::ReadOnly);
    QCOMPARE(TGZIPDecompressStream(gz).FileName(), QStringLiteral("Liste M\u00e4rz.csv"));

    QBuffer plainGz;
    plainGz.setData(gzipMember(Other));
    plainGz.open(QIODevice::ReadOnly);
    QCOMPARE(TGZIPDecompressStream(plainGz).FileName(), QString());

    QBuffer zip;
    zip.setData(zipArchive({{"first.csv", Other}, {"second.csv", Text}}));
    zip.open(QIODevice::ReadOnly);
    TZIPDecompressStream plain(zip);
    QCOMPARE(plain.FileName(), QStringLiteral("first.csv"));
    QVERIFY(!plain.Encrypted());

    QBuffer aes;
    aes.setData(zipArchive({{"secret.csv", Other, false, false, ZIP_EM_AES_256, "pw"}}));
    aes.open(QIODevice::ReadOnly);
    // Opened without a password on purpose: the name and the encryption flag must be available
    // before one is known.
    TZIPDecompressStream locked(aes);
    QCOMPARE(locked.FileName(), QStringLiteral("secret.csv"));
    QVERIFY(locked.Encrypted());
}

void TestDecompress::passwordSetBeforeTheFirstRead()
{
    QBuffer source;
    source.setData(zipArchive({{"a.csv", Other, false, false, ZIP_EM_AES_256, "right"}}));
    source.open(QIODevice::ReadOnly);
    TZIPDecompressStream stream(source, QStringLiteral("wrong"));
    stream.SetPassword(QStringLiteral("right"));
    // 10 bytes more than the entry holds, so a single read comes up short and thereby takes in the
    // end of the data as well.
    QByteArray out(Other.size() + 10, Qt::Uninitialized);
    QCOMPARE(stream.read(out.data(), out.size()), qint64(Other.size()));
    out.truncate(Other.size());
    QVERIFY(out == Other);

    // A second stream on the same archive and a wrong password set late.
    source.seek(0);
    TZIPDecompressStream late(source, QStringLiteral("right"));
    // Replaces the right password by a wrong one. Were the later call ignored, the read would
    // succeed, so the exception proves that the last password set counts.
    late.SetPassword(QStringLiteral("wrong"));
    QVERIFY_THROWS_EXCEPTION(EDecompressError, late.read(out.data(), out.size()));
}

void TestDecompress::everyWrongTraditionalPasswordRefused()
{
    // About one wrong password in 256 passes the traditional scheme's check byte and decrypts to garbage;
    // among a thousand, several do, and each must still be refused as a password.
    const QByteArray zip = zipArchive({{"a.csv", Other, false, false, ZIP_EM_TRAD_PKWARE, "right"}});
    for (int i = 0; i < 1000; ++i) {
        // Each password gets a fresh stream that is read to its end or failure, because a password
        // that passes the check byte is exposed only by the data it decrypts. The message must
        // still be the one for a password, not the one for a corrupt file.
        const Outcome o = readThrough(Kind::Zip, zip, QStringLiteral("wrong%1").arg(i));
        QCOMPARE(o.error, QStringLiteral("Invalid Password"));
    }
    // The right password must still work, or a stream that refuses every password would pass the
    // loop above.
    QCOMPARE(readThrough(Kind::Zip, zip, QStringLiteral("right")).data, Other);
}

void TestDecompress::plainDeviceAndSniffing_data()
{
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<SampleFormat>("format");
    QTest::newRow("xls") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest of the workbook")
                         << SampleFormat::Xls;
    // The length is given because the bytes include zeros, at which a plain string literal would
    // end.
    QTest::newRow("xlsx") << QByteArray("PK\x03\x04\x14\0\x06\0", 8) + Other << SampleFormat::Xlsx;
    QTest::newRow("text") << Other << SampleFormat::Text;
    // Two bytes are too few for the four byte ZIP signature, so this counts as text. An empty
    // sample does too, and neither may fail for being short.
    QTest::newRow("short") << QByteArray("PK") << SampleFormat::Text;
    QTest::newRow("empty") << QByteArray() << SampleFormat::Text;
}

void TestDecompress::plainDeviceAndSniffing()
{
    QFETCH(QByteArray, sample);
    QFETCH(SampleFormat, format);
    // A compressed sample is sniffed after decompression, and the sniffed bytes are read again.
    QBuffer source;
    source.setData(gzipMember(sample));
    source.open(QIODevice::ReadOnly);
    TGZIPDecompressStream gz(source);
    // This moves gz past the head, so reading on from gz alone would lose the first bytes.
    QByteArray head = readHead(gz);
    QCOMPARE(sniffSampleFormat(head), format);
    // Gives out the head first and then continues with gz. The combined read has to match the
    // sample from its first byte, with nothing lost or doubled where the two meet.
    PrefixedReadStream whole(head, gz);
    QByteArray out(sample.size() + 5, Qt::Uninitialized);
    QCOMPARE(whole.read(out.data(), out.size()), qint64(sample.size()));
    QVERIFY(out.left(sample.size()) == sample);

    // The same sample without compression must be recognised as the same format, so the result
    // does not depend on the kind of stream.
    QBuffer plain;
    plain.setData(sample);
    plain.open(QIODevice::ReadOnly);
    DeviceReadStream device(plain);
    QCOMPARE(sniffSampleFormat(readHead(device)), format);
}

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDecompress)
#include "tst_decompress.moc"
