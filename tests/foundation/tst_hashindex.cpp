/*
 * Tests a case-sensitive string-to-integer table that sorts its entries into buckets by a 32-bit
 * checksum of the key's UTF-16 bytes. The checksum is compared with literal values and with a slow
 * byte-by-byte version, and is run on keys that end right before unreadable memory. The table
 * tests store and look up keys, then use the returned bucket and position to inspect the records:
 * where they lie, how they are numbered and how many there are.
 */
#include "foundation/HashIndex.h"

#include <QTest>

#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// The hash as its definition reads, byte by byte, with the tail word masked to the bytes that exist.
quint32 referenceHash(const QString &key)
{
    // Each UTF-16 unit is split with its low byte first, so the result is the same on machines of
    // either byte order.
    QByteArray bytes;
    for (QChar ch : key) {
        bytes.append(char(ch.unicode() & 0xFF));
        bytes.append(char(ch.unicode() >> 8));
    }
    const qsizetype n = bytes.size();
    if (n == 0)
        return 0;
    auto byteAt = [&](qsizetype i) { return i < n ? quint32(uchar(bytes.at(i))) : 0u; };
    auto wordAt = [&](qsizetype i) {
        return byteAt(i) | byteAt(i + 1) << 8 | byteAt(i + 2) << 16 | byteAt(i + 3) << 24;
    };
    // s1 sums the words and s2 sums the running values of s1. For "abc" the first word 0x00620061
    // goes into both; the tail 0x63 makes s1 0x006200C4 and s2 0x00C40125, and (s2 << 16) ^ s1
    // gives 0x014700C4.
    quint32 s1 = 0, s2 = 0;
    for (qsizetype i = 0; i < n / 4; ++i) {
        s1 += wordAt(4 * i);
        s2 += s1;
    }
    const quint32 masks[] = {0, 0xFF, 0xFFFF, 0xFFFFFF};
    // This step runs even without a tail. For "ab" the mask is 0 and s1 keeps its value, but s2
    // still adds it once more, which gives 0x00A00061.
    s1 += wordAt(4 * (n / 4)) & masks[n % 4];
    s2 += s1;
    return (s2 << 16) ^ s1;
}

// Two pages, the second one inaccessible: a key copied so that it ends right at the boundary makes
// any read past its end fault at once, without a sanitizer.
class GuardedBuffer
{
public:
    GuardedBuffer()
    {
#ifdef Q_OS_UNIX
        m_page = size_t(sysconf(_SC_PAGESIZE));
        void *p = mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        m_base = static_cast<char *>(p);
        // Without the guard page the test would prove nothing, so a failed mprotect gives the
        // memory back and leaves the buffer invalid.
        if (mprotect(m_base + m_page, m_page, PROT_NONE) != 0) {
            munmap(m_base, 2 * m_page);
            m_base = nullptr;
        }
#endif
    }
    ~GuardedBuffer()
    {
#ifdef Q_OS_UNIX
        if (m_base)
            munmap(m_base, 2 * m_page);
#endif
    }
    // A copy would unmap the same pages a second time.
    GuardedBuffer(const GuardedBuffer &) = delete;
    GuardedBuffer &operator=(const GuardedBuffer &) = delete;

    bool isValid() const
    {
        return m_base != nullptr;
    }

    // Needs a valid buffer and a key no larger than one page. Each copy may overwrite the previous
    // one, so an earlier view must not be used afterwards. The key's byte count and the page size
    // are both even, which keeps the start aligned for char16_t.
    QStringView place(const QString &key)
    {
        const size_t bytes = size_t(key.size()) * 2;
        char *start = m_base + m_page - bytes;
        std::memcpy(start, key.utf16(), bytes);
        return QStringView(reinterpret_cast<const char16_t *>(start), key.size());
    }

private:
    char *m_base = nullptr;
    size_t m_page = 0;
};

} // namespace

class TestHashIndex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hashOf_data();
    void hashOf();
    void hashOfStaysInsideTheKey();
    void lookups();
    void settingAgainKeepsOneEntry();
    void itemIndexesFollowInsertion();
    void keysSharingABucket();
    void manyKeys();
};

void TestHashIndex::hashOf_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("empty") << QString() << 0u;
    QTest::newRow("one unit") << u"a"_qs << 0x00610061u;
    QTest::newRow("one word") << u"ab"_qs << 0x00A00061u;
    QTest::newRow("word and tail") << u"abc"_qs << 0x014700C4u;
    QTest::newRow("case matters") << u"Name"_qs << 0x010200BBu;
    QTest::newRow("lower case") << u"name"_qs << 0x02E200DBu;
    QTest::newRow("non-ASCII") << u"\u00e9t\u00e9"_qs << 0x02CF01D2u;
    QTest::newRow("surrogate pair") << QString::fromUtf16(u"\xd83d\xde00") << 0x6E7AD83Du;
    QTest::newRow("member name") << u"Filtering Type"_qs << 0x0FBC02ABu;
}

void TestHashIndex::hashOf()
{
    QFETCH(QString, key);
    QFETCH(quint32, expected);
    QCOMPARE(HashOf(key), expected);
    QCOMPARE(referenceHash(key), expected);
}

void TestHashIndex::hashOfStaysInsideTheKey()
{
    GuardedBuffer guard;
    if (!guard.isValid())
        QSKIP("no guard page available");

    QString key;
    // Even lengths end on a whole 32-bit word, odd ones leave a two-byte tail and start at an
    // address that is not a multiple of 4. The hash must not depend on where the key lies.
    for (int length = 0; length <= 40; ++length) {
        const QStringView placed = guard.place(key);
        const quint32 hash = HashOf(placed);
        QCOMPARE(hash, referenceHash(key));
        QCOMPARE(hash, HashOf(key));
        // Adding 0x100 when the length is a multiple of 3 brings in high bytes other than zero.
        key.append(QChar(u'A' + length % 26 + (length % 3 == 0 ? 0x100 : 0)));
    }
}

void TestHashIndex::lookups()
{
    TIntegerHash hash;
    QCOMPARE(hash.GetItem(u"anything"), -1);
    QCOMPARE(hash.GetItem(u""), -1);

    hash.SetItem(u"Name"_qs, 10);
    hash.SetItem(u"name"_qs, 20);
    hash.SetItem(u"NAME"_qs, 30);
    // A null QString and an empty literal are the same key; its hash is 0, which puts it in bucket
    // 0.
    hash.SetItem(QString(), 40);
    QCOMPARE(hash.GetItem(u"Name"), 10);
    QCOMPARE(hash.GetItem(u"name"), 20);
    QCOMPARE(hash.GetItem(u"NAME"), 30);
    QCOMPARE(hash.GetItem(u""), 40);
    QCOMPARE(hash.GetItem(u"nAme"), -1);
    QCOMPARE(hash.GetItem(u"Name "), -1);
    QCOMPARE(hash.GetItem(u"Nam"), -1);

    int bucket = -1;
    int position = -1;
    QVERIFY(hash.FindItem(u"", bucket, position));
    QCOMPARE(bucket, 0);
    // A failed search still reports the bucket where the key would belong.
    QVERIFY(!hash.FindItem(u"missing", bucket, position));
    QCOMPARE(bucket, int(HashOf(u"missing") & THash::BucketMask));
}

void TestHashIndex::settingAgainKeepsOneEntry()
{
    TIntegerHash hash;
    hash.SetItem(u"Date Range"_qs, 1);
    hash.SetItem(u"Date Range"_qs, 7);
    QCOMPARE(hash.GetItem(u"Date Range"), 7);

    int bucket = 0;
    int position = 0;
    QVERIFY(hash.FindItem(u"Date Range", bucket, position));
    QCOMPARE(hash.bucket(bucket).size(), 1);
    QCOMPARE(hash.bucket(bucket).at(position).ItemIndex, 0);

    // The next new key still gets the next free item, so no item was added by the second set.
    hash.SetItem(u"Date Start"_qs, 3);
    QVERIFY(hash.FindItem(u"Date Start", bucket, position));
    QCOMPARE(hash.bucket(bucket).at(position).ItemIndex, 1);
}

void TestHashIndex::itemIndexesFollowInsertion()
{
    TIntegerHash hash;
    const QStringList keys = {u"first"_qs, u"second"_qs, u"third"_qs, u"fourth"_qs};
    for (const QString &key : keys)
        hash.SetItem(key, -5); // a stored -1 or negative value is a value like any other
    for (int i = 0; i < keys.size(); ++i) {
        int bucket = 0;
        int position = 0;
        QVERIFY(hash.FindItem(keys.at(i), bucket, position));
        const THashRecord &record = hash.bucket(bucket).at(position);
        // ItemIndex is the key's rank by insertion over the whole table, whereas position counts
        // within one bucket.
        QCOMPARE(record.ItemIndex, i);
        QCOMPARE(record.Key, keys.at(i));
        QCOMPARE(record.Hash, HashOf(keys.at(i)));
        QCOMPARE(hash.GetItem(keys.at(i)), -5);
    }
}

void TestHashIndex::keysSharingABucket()
{
    // "a" and "ab" land in bucket 97.
    TIntegerHash hash;
    // The hashes 0x00A00061 and 0x00610061 differ but share the low byte 0x61, which is 97. The
    // key stored first takes position 0, so a lookup has to compare more than the bucket number.
    hash.SetItem(u"ab"_qs, 2);
    hash.SetItem(u"a"_qs, 1);
    int bucket = 0;
    int position = 0;
    QVERIFY(hash.FindItem(u"ab", bucket, position));
    QCOMPARE(bucket, 97);
    QCOMPARE(position, 0);
    QVERIFY(hash.FindItem(u"a", bucket, position));
    QCOMPARE(bucket, 97);
    QCOMPARE(position, 1);
    QCOMPARE(hash.GetItem(u"a"), 1);
    QCOMPARE(hash.GetItem(u"ab"), 2);
}

void TestHashIndex::manyKeys()
{
    TIntegerHash hash;
    for (int i = 0; i < 2000; ++i)
        hash.SetItem(QStringLiteral("member %1").arg(i), i * 3);
    for (int i = 0; i < 2000; ++i)
        QCOMPARE(hash.GetItem(QStringLiteral("member %1").arg(i)), i * 3);

    // Walking the buckets shows what successful lookups alone would not, such as a key stored
    // twice.
    qsizetype entries = 0;
    for (int b = 0; b < THash::BucketCount; ++b) {
        for (const THashRecord &record : hash.bucket(b)) {
            QCOMPARE(int(record.Hash & THash::BucketMask), b);
            ++entries;
        }
    }
    QCOMPARE(entries, 2000);
}

QTEST_GUILESS_MAIN(TestHashIndex)
#include "tst_hashindex.moc"
