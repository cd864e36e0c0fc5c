/*
 * Checks SHA-1 hashing through three entry points: the one-shot digest with a chosen engine, the
 * init/update/final context, and the text hash built on UTF-16 code units. Expected values come
 * either from fixed hex and Base64 strings or from Qt's own QCryptographicHash, which serves as
 * the independent reference. The data functions fill rows that Qt Test feeds one at a time to the
 * test function of the same name. Generated input is deterministic, so a failing row can be
 * repeated exactly.
 */
#include "foundation/Sha1.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTest>

// Registers the engine enum as a metatype, so that it can be a test data column and be fetched
// again by type.
Q_DECLARE_METATYPE(Sha1::Engine)

namespace {

QByteArray qtSha1(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

// Hashes the data through the streaming calls, at most chunk bytes per update. The chunk must be
// positive, because pos would not advance with zero. Empty data makes no update at all and goes
// straight from init to final.
QByteArray viaContext(QByteArrayView data, qsizetype chunk)
{
    SHA1Context ctx;
    SHA1Init(ctx);
    // The last update takes only what is left: 5000 bytes in chunks of 63 give 79 full updates and
    // a final one of 23 bytes.
    for (qsizetype pos = 0; pos < data.size(); pos += chunk)
        SHA1Update(ctx, data.data() + pos, qMin(chunk, data.size() - pos));
    QByteArray out(20, '\0');
    SHA1Final(ctx, reinterpret_cast<quint8 *>(out.data()));
    return out;
}

// Fills a buffer with a repeatable pattern: 7, 138, 13 and so on. Since 131 is odd, the bytes
// repeat only after 256 positions, so neighbouring 64-byte blocks differ and a swapped or repeated
// block changes the digest.
QByteArray patterned(qsizetype length)
{
    // The buffer can start uninitialised because the loop writes each byte of it.
    QByteArray data(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i)
        data[i] = char((i * 131 + 7) & 0xFF);
    return data;
}

} // namespace

class TestSha1 : public QObject
{
    Q_OBJECT

private:
    void skipMissingShaNi(Sha1::Engine engine)
    {
        if (engine == Sha1::Engine::ShaNi && !Sha1::shaNiAvailable())
            QSKIP("this CPU has no SHA instructions");
    }

private Q_SLOTS:
    void standardVectors_data();
    void standardVectors();
    void lengthsMatchQt_data();
    void lengthsMatchQt();
    void feedingInChunksMatches_data();
    void feedingInChunksMatches();
    void finalWipesContext();
    void hashText_data();
    void hashText();
};

void TestSha1::standardVectors_data()
{
    QTest::addColumn<Sha1::Engine>("engine");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("expected");

    struct Vector
    {
        const char *name;
        QByteArray message;
        const char *hex;
    };
    const Vector vectors[] = {
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"448-bit", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"896-bit",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmno"
         "pq"
         "rstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {"million-a", QByteArray(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Vector &v : vectors) {
        // Each message gets one row per engine, named like "abc/scalar", so a failure shows which
        // implementation is wrong.
        for (auto engine : {Sha1::Engine::Scalar, Sha1::Engine::ShaNi, Sha1::Engine::Auto}) {
            const char *engineName = engine == Sha1::Engine::Scalar  ? "scalar"
                                     : engine == Sha1::Engine::ShaNi ? "shani"
                                                                     : "auto";
            QTest::addRow("%s/%s", v.name, engineName) << engine << v.message << QByteArray::fromHex(v.hex);
        }
    }
}

void TestSha1::standardVectors()
{
    QFETCH(Sha1::Engine, engine);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, expected);
    skipMissingShaNi(engine);

    // Hex on both sides keeps a failure message readable.
    QCOMPARE(Sha1::digest(message, engine).toHex(), expected.toHex());
}

void TestSha1::lengthsMatchQt_data()
{
    QTest::addColumn<Sha1::Engine>("engine");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("scalar") << Sha1::Engine::Scalar << QByteArray();
    QTest::newRow("shani") << Sha1::Engine::ShaNi << QByteArray();
}

// Every length around the padding boundaries (55/56/64, two blocks, ...) against an independent digest.
void TestSha1::lengthsMatchQt()
{
    QFETCH(Sha1::Engine, engine);
    skipMissingShaNi(engine);

    const QByteArray data = patterned(130);
    // Padding adds one marker byte and an 8-byte length. At 55 bytes that makes 55 + 9 = 64,
    // exactly one block, while 56 bytes need a second one. The same step comes again between 119
    // and 120, and 130 ends two bytes into the third block.
    for (qsizetype n = 0; n <= 130; ++n) {
        // The view shares the pattern's bytes, so each length is a prefix of the same data.
        const QByteArrayView part(data.constData(), n);
        if (Sha1::digest(part, engine) != qtSha1(part))
            QFAIL(qPrintable(QStringLiteral("digest differs at length %1").arg(n)));
    }

    // Bulk path over many blocks with a tail.
    const QByteArray big = patterned(1 << 20 | 37);
    // The shift binds before the OR, so the size is 1048576 + 37 bytes: 16384 full blocks and a
    // tail of 37.
    QCOMPARE(Sha1::digest(big, engine).toHex(), qtSha1(big).toHex());
}

void TestSha1::feedingInChunksMatches_data()
{
    // The sizes lie below, at and above the 64-byte block, so updates end both inside a block and
    // on its edge.
    QTest::addColumn<qsizetype>("chunk");
    QTest::newRow("byte by byte") << qsizetype(1);
    QTest::newRow("3 bytes") << qsizetype(3);
    QTest::newRow("63 bytes") << qsizetype(63);
    QTest::newRow("64 bytes") << qsizetype(64);
    QTest::newRow("65 bytes") << qsizetype(65);
    QTest::newRow("1000 bytes") << qsizetype(1000);
}

void TestSha1::feedingInChunksMatches()
{
    QFETCH(qsizetype, chunk);
    const QByteArray data = patterned(5000);
    // A single update is compared with Qt first; after that, equality with this digest also means
    // equality with Qt.
    const QByteArray whole = viaContext(data, data.size());
    QCOMPARE(whole.toHex(), qtSha1(data).toHex());
    QCOMPARE(viaContext(data, chunk).toHex(), whole.toHex());

    // Irregular chunks, including empty updates, cross the buffer in every way.
    SHA1Context ctx;
    SHA1Init(ctx);
    qsizetype pos = 0;
    // The seed is the row's chunk size, so each row has its own sequence and gets the same one in
    // each run.
    QRandomGenerator rng{quint32(chunk)};
    while (pos < data.size()) {
        // The draw is 0 to 199. A zero leaves pos where it is and makes an empty update, and later
        // draws carry the loop on.
        const qsizetype n = qMin<qsizetype>(rng.bounded(200), data.size() - pos);
        SHA1Update(ctx, data.constData() + pos, n);
        pos += n;
    }
    quint8 digest[20];
    SHA1Final(ctx, digest);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(digest), 20).toHex(), whole.toHex());
}

void TestSha1::finalWipesContext()
{
    SHA1Context ctx;
    SHA1Init(ctx);
    // Fifteen bytes do not fill a block, so the context has to hold them until SHA1Final.
    SHA1Update(ctx, "secret password", 15);
    quint8 digest[20];
    SHA1Final(ctx, digest);

    // The context is read as raw bytes, which covers its buffer, counters and state together. This
    // must happen before the next SHA1Init, which fills it again.
    const auto *bytes = reinterpret_cast<const quint8 *>(&ctx);
    for (size_t i = 0; i < sizeof ctx; ++i)
        QCOMPARE(bytes[i], quint8(0));

    // Initialised again, the context is as good as new.
    SHA1Init(ctx);
    SHA1Update(ctx, "abc", 3);
    SHA1Final(ctx, digest);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(digest), 20).toHex(),
             QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

void TestSha1::hashText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("abc") << u"abc"_qs << u"nwT0GoSFFBYgUOPWjBp6u0QdwrU"_qs;
    // QCOMPARE treats a null and an empty string as equal, so these two rows ask only for an empty
    // result.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("empty, not null") << u""_qs << QString();
    QTest::newRow("one letter") << u"a"_qs << u"CgS5cbA9pgfObEVRhAN7Zgyon3g"_qs;
    QTest::newRow("colon changes the key") << u"Name:"_qs << u"Li3qmb6RsqycYwusvDICJJlYmO0"_qs;
    QTest::newRow("Name") << u"Name"_qs << u"W7N4ihl8JrgxAVnsmoFjWBSrsFs"_qs;
    QTest::newRow("latin-1 letter") << u"\u00e9"_qs << u"KctEtvumlo5YpwiKEm/txEX3ZkU"_qs;
    QTest::newRow("mixed scripts") << u"\u00dcn\u00efc\u00f6d\u00e9 \u65e5\u672c\u8a9e"_qs
                                   << u"MtePVC1gGVea+P6jcYjGZvuCd4Y"_qs;
    QTest::newRow("surrogate pair") << QString::fromUtf16(u"\xd83d\xde00")
                                    << u"vUtlSaeOFCpE65oKUS+Dp4fpaWc"_qs;
    // Code units are hashed as they stand, so a lone surrogate still gives a stable key.
    QTest::newRow("lone high surrogate") << QString(QChar(0xd83d)) << u"0atmDWZU+ZSzLmdSetqQB1CzsdE"_qs;
    QTest::newRow("lone low surrogate inside")
        << (u"a"_qs + QChar(0xdc00) + u"b"_qs) << u"oipiayFgd7UI2Aa0VwrYiFXsY/4"_qs;
}

void TestSha1::hashText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const QString hash = HashText(text);
    QCOMPARE(hash, expected);
    // A null result is allowed only for empty text.
    QVERIFY(!hash.isNull() || text.isEmpty());
    if (!text.isEmpty()) {
        // Twenty bytes are six groups of three plus two bytes, which Base64 turns into 24 + 3
        // characters and one "=". Without the "=" 27 remain.
        QCOMPARE(hash.size(), 27);
        // Same as Base64 of the standard digest of the UTF-16LE bytes, without the final "=".
        QByteArray le;
        // Writes the low byte first whatever the host's byte order: "a" becomes 61 00, and the
        // lone surrogate D83D becomes 3D D8.
        for (QChar ch : text) {
            le.append(char(ch.unicode() & 0xFF));
            le.append(char(ch.unicode() >> 8));
        }
        const QByteArray b64 = qtSha1(le).toBase64();
        QVERIFY(b64.endsWith('='));
        QCOMPARE(hash, QString::fromLatin1(b64.left(27)));
    }
}

QTEST_GUILESS_MAIN(TestSha1)
#include "tst_sha1.moc"
