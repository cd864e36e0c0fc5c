/*
 * Checks the string scans, searches, replacements, comparisons and conversions against tables of
 * expected results and against slow, plain reference functions. The scans are wrapped in tables of
 * cases that one shared checker sweeps over start offsets, lengths and hit places. The searches
 * and replacements run on hand-written rows first and then on random input, where only the naive
 * functions say what is right. Memory fenced by unreadable pages turns a stray read into a crash.
 * The random generators have fixed seeds, so a failing round comes back on the next run.
 */
#include "foundation/FastStrings.h"

#include <QRandomGenerator>
#include <QTest>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <vector>

using Positions = QList<qsizetype>;

namespace {

// A readable region with unreadable pages on both sides: a buffer placed flush against either edge
// makes any read past its end or before its start fault at once.
class GuardedMemory
{
public:
    // Maps three pages in one piece and then locks the first and the last, which leaves the middle
    // page as the only usable one. A buffer larger than one page would therefore run into a guard
    // page while it is being copied in.
    GuardedMemory()
    {
        m_page = qsizetype(sysconf(_SC_PAGESIZE));
        void *p =
            mmap(nullptr, size_t(3 * m_page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            qFatal("mmap failed");
        m_base = static_cast<char *>(p);
        mprotect(m_base, size_t(m_page), PROT_NONE);
        mprotect(m_base + 2 * m_page, size_t(m_page), PROT_NONE);
    }
    // Unmaps by the size of the whole mapping, guard pages included, so pointers handed out by
    // atEnd and atStart are dead once the object is gone.
    ~GuardedMemory() { munmap(m_base, size_t(3 * m_page)); }
    // A copy would hold the same mapping, and the two destructors would unmap it twice.
    GuardedMemory(const GuardedMemory &) = delete;
    GuardedMemory &operator=(const GuardedMemory &) = delete;

    // Copies the elements so that the last one ends at the guard page, or the first one starts right
    // after the leading guard page.
    template <typename T> T *atEnd(const T *data, qsizetype count)
    {
        // The subtraction counts elements, not bytes: three char16_t values start 6 bytes before
        // the trailing guard page. With a count of zero the result is the address of the guard
        // page itself, so reading even one element of an empty buffer faults.
        T *p = reinterpret_cast<T *>(m_base + 2 * m_page) - count;
        // memcpy must not be given a null pointer even for zero bytes, so empty input skips the
        // call.
        if (count)
            std::memcpy(p, data, size_t(count) * sizeof(T));
        return p;
    }
    template <typename T> T *atStart(const T *data, qsizetype count)
    {
        // This is the same page that atEnd fills from the other side. Buffers from both calls can
        // be in use together only while their sizes add up to no more than one page.
        T *p = reinterpret_cast<T *>(m_base + m_page);
        if (count)
            std::memcpy(p, data, size_t(count) * sizeof(T));
        return p;
    }

private:
    // Start of the whole mapping, which is the unreadable leading page; usable memory begins
    // m_page bytes later.
    char *m_base = nullptr;
    // Page size in bytes, asked from the system because the guards must cover whole pages.
    qsizetype m_page = 0;
};

// Turns a result list into plain positions and checks the list itself on the way, reading it once
// through the node links and once through the cursor. Nothing here resets the cursor, so the list
// must come in fresh, with its cursor not yet moved.
Positions positions(TLinkedList &list)
{
    Positions out;
    for (const TLinkedList::Node *n = list.Head(); n; n = n->Next)
        out.append(n->Value);
    // Reading through the cursor gives the same sequence.
    Positions read;
    // Starts at -1 so that the check for 0 below proves that the last, failing call of Next wrote
    // a 0. For an empty list this is the only call made.
    qsizetype value = -1;
    while (list.Next(value))
        read.append(value);
    // The result -999 can't be a match position, so a list that contradicts itself fails the
    // caller's comparison and shows up there as an odd value.
    if (read != out || value != 0 || list.Count() != out.size())
        return Positions{-999}; // cursor and nodes disagree
    return read;
}

// Folds ASCII letters only, to upper case: 'a' (97) becomes 'A' (65), while '{' (123) lies just
// past 'z' (122) and stays. Bytes above 127 and wide units such as U+0161 fall outside the range
// and stay too.
template <typename T> T fold(T c)
{
    return (c >= T('a') && c <= T('z')) ? T(c - 32) : c;
}

// Leftmost matches, the search resuming after each one.
template <typename T>
Positions naiveFindAll(const T *text, qsizetype n, const T *pattern, qsizetype m, bool ignoreCase)
{
    Positions out;
    // An empty pattern would match at once with m equal to 0, and the loop would then never
    // advance.
    if (m == 0)
        return out;
    // Stops as soon as the pattern no longer fits, which also covers a pattern longer than the
    // text. For "ababa" and "aba" the match at 0 moves i to 3, where 3 + 3 exceeds 5, so the
    // overlapping occurrence at 2 is not reported.
    for (qsizetype i = 0; i + m <= n;) {
        qsizetype j = 0;
        // Both sides are folded, so the pattern may be given in either case. The test of j against
        // m comes first and keeps the reads inside the pattern and the text.
        while (j < m && (ignoreCase ? fold(text[i + j]) == fold(pattern[j]) : text[i + j] == pattern[j]))
            ++j;
        if (j == m) {
            out.append(i);
            i += m;
        } else {
            ++i;
        }
    }
    return out;
}

Positions naiveFindAll(const QByteArray &text, const QByteArray &pattern, bool ignoreCase)
{
    return naiveFindAll(text.constData(), text.size(), pattern.constData(), pattern.size(), ignoreCase);
}

// Compares 16-bit code units rather than characters, so positions count units and a surrogate pair
// takes up two of them.
Positions naiveFindAll(const QString &text, const QString &pattern, bool ignoreCase)
{
    return naiveFindAll(reinterpret_cast<const char16_t *>(text.constData()), text.size(),
                        reinterpret_cast<const char16_t *>(pattern.constData()), pattern.size(), ignoreCase);
}

// Builds the expected text from the positions found in the untouched input, so inserted text is
// never searched again. For "aXbXc" with "X" replaced by "--", the matches at 1 and 3 add "a--"
// and "b--", and the rest "c" follows.
template <typename String>
String naiveReplace(const String &text, const String &oldText, const String &newText, bool ignoreCase)
{
    String out;
    qsizetype from = 0;
    for (const qsizetype p : naiveFindAll(text, oldText, ignoreCase)) {
        out += text.mid(from, p - from);
        out += newText;
        from = p + oldText.size();
    }
    // Adds what follows the last match. With no match, or an empty oldText, from is still 0 and
    // this is the whole text.
    out += text.mid(from);
    return out;
}

// ---- Scan cases ----

// A scan under test over a buffer that holds only values from hit[] and miss[].
template <typename T> struct ScanCase
{
    // Becomes the name of the test row, so it should be unique within its table.
    const char *name;
    // A lambda without captures converts to this plain pointer. It fixes the value searched for,
    // so scans with different parameters can all be called in the same way.
    qsizetype (*run)(const T *buffer, qsizetype length);
    // Says which of several hits must be reported: the one with the highest index if true, else
    // the one with the lowest.
    bool backward;
    // Both entries must make the scan stop. A scan that looks for a single value lists it twice,
    // and a "not" scan lists values other than the one it skips.
    T hit[2];
    // Values the scan must pass over, mostly chosen to be close to a hit so that a comparison of
    // only some of the bits would be caught.
    T miss[2];
};

// The misses differ from hits in few bits: 'k' is 0x6B, 'K' is 0x4B and the other miss is 0xEB.
// The either-scans take both bytes in one quint16, the first in the low half. '\xE9' goes through
// uchar because a negative char would be sign-extended and overwrite the upper half with ones. Of
// the pairs, ',' and '<' (0x2C, 0x3C) are one bit apart, while '"' and 'r' (0x22, 0x72) share
// their low four bits and differ in two others.
const ScanCase<char> byteScanCases[] = {
    {"CharPos",
     [](const char *b, qsizetype n) { return CharPos('k', b, n); },
     false,
     {'k', 'k'},
     {'K', '\xEB'}},
    {"CharPos high byte",
     [](const char *b, qsizetype n) { return CharPos('\xE9', b, n); },
     false,
     {'\xE9', '\xE9'},
     {'\xC9', 'i'}},
    {"CharPosNot",
     [](const char *b, qsizetype n) { return CharPosNot(' ', b, n); },
     false,
     {'x', '\0'},
     {' ', ' '}},
    {"CharPosEither",
     [](const char *b, qsizetype n) { return CharPosEither(quint16('k' | ',' << 8), b, n); },
     false,
     {'k', ','},
     {'K', 'x'}},
    // The pairs below take each of the either-scan's roads: low four bits apart (with the misses sharing
    // a hit's low bits, above 127 too), one bit apart, and neither.
    {"CharPosEither delimiters",
     [](const char *b, qsizetype n) { return CharPosEither(quint16('|' | '#' << 8), b, n); },
     false,
     {'|', '#'},
     {'l', '\xA3'}},
    {"CharPosEither zero byte",
     [](const char *b, qsizetype n) { return CharPosEither(quint16('\0' | '\n' << 8), b, n); },
     false,
     {'\0', '\n'},
     {'\x10', '\x80'}},
    {"CharPosEither one bit apart",
     [](const char *b, qsizetype n) { return CharPosEither(quint16(',' | '<' << 8), b, n); },
     false,
     {',', '<'},
     {'l', '\xBC'}},
    {"CharPosEither same low bits",
     [](const char *b, qsizetype n) { return CharPosEither(quint16('"' | 'r' << 8), b, n); },
     false,
     {'"', 'r'},
     {'b', '\xA2'}},
    {"CharPosEither high byte",
     [](const char *b, qsizetype n) { return CharPosEither(quint16(uchar('\xE9') | 'e' << 8), b, n); },
     false,
     {'\xE9', 'e'},
     {'\xC9', 'i'}},
    {"CharPosBack",
     [](const char *b, qsizetype n) { return CharPosBack('k', b, n); },
     true,
     {'k', 'k'},
     {'K', '\xEB'}},
    {"CharPosBackNot",
     [](const char *b, qsizetype n) { return CharPosBackNot(' ', b, n); },
     true,
     {'x', '\xA0'},
     {' ', ' '}},
    {"CharPosDispatch letter",
     [](const char *b, qsizetype n) { return CharPosDispatch('k', b, n); },
     false,
     {'k', 'K'},
     {'j', '\xEB'}},
    {"CharPosDispatch other",
     [](const char *b, qsizetype n) { return CharPosDispatch('[', b, n); },
     false,
     {'[', '['},
     {'{', ';'}},
};

// The misses here aim at scans that look at half a unit. U+016B has the same low byte as 'k',
// U+2D4E is U+4E2D with its bytes swapped, and U+0141 differs from U+0161 only in the 0x20 bit
// that separates the cases of ASCII letters.
const ScanCase<char16_t> wideScanCases[] = {
    {"WideCharPos",
     [](const char16_t *b, qsizetype n) { return WideCharPos(u'k', b, n); },
     false,
     {u'k', u'k'},
     {u'K', u'\u016B'}},
    {"WideCharPos CJK",
     [](const char16_t *b, qsizetype n) { return WideCharPos(u'\u4E2D', b, n); },
     false,
     {u'\u4E2D', u'\u4E2D'},
     {u'\u2D4E', u'\u4E2C'}},
    {"WideCharPosNot",
     [](const char16_t *b, qsizetype n) { return WideCharPosNot(u' ', b, n); },
     false,
     {u'x', u'\u0120'},
     {u' ', u' '}},
    {"WideCharPosEither",
     [](const char16_t *b, qsizetype n) {
         // The two units travel in one quint32, 'k' in the low half and U+00E9 in the high half.
         // The miss U+01E9 shares its low byte with the second.
         return WideCharPosEither(quint32(u'k') | quint32(u'\u00E9') << 16, b, n);
     },
     false,
     {u'k', u'\u00E9'},
     {u'K', u'\u01E9'}},
    {"WideCharPosBackNot",
     [](const char16_t *b, qsizetype n) { return WideCharPosBackNot(u' ', b, n); },
     true,
     {u'x', u'\u2000'},
     {u' ', u' '}},
    {"WideCharPosDispatch letter",
     [](const char16_t *b, qsizetype n) { return WideCharPosDispatch(u'k', b, n); },
     false,
     {u'k', u'K'},
     {u'\u014B', u'\u016B'}},
    {"WideCharPosDispatch non-ASCII",
     [](const char16_t *b, qsizetype n) { return WideCharPosDispatch(u'\u0161', b, n); },
     false,
     {u'\u0161', u'\u0161'},
     {u'\u0141', u'\u0160'}},
};

// Gives the right answer for a buffer made of the case's own values. It knows nothing of the
// scan's rule beyond hit[], so a buffer with other values would make it disagree with a correct
// scan.
template <typename T> qsizetype naiveScan(const ScanCase<T> &sc, const T *b, qsizetype n)
{
    auto isHit = [&](T v) { return v == sc.hit[0] || v == sc.hit[1]; };
    if (sc.backward) {
        // With n equal to 0 the index starts at -1 and the loop is skipped. This, and the end of
        // the loop, need a signed index.
        for (qsizetype i = n - 1; i >= 0; --i)
            if (isHit(b[i]))
                return i;
    } else {
        for (qsizetype i = 0; i < n; ++i)
            if (isHit(b[i]))
                return i;
    }
    return -1;
}

// Lengths count elements, so a length of 128 is 128 bytes in one table and 256 in the other. Up to
// 33 there is no gap; above that the values sit on and next to block borders. For bytes, 256 is
// eight blocks of 32, 287 leaves a rest of 31 and 289 leaves one block and a single byte.
const qsizetype sweepLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                  21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 47, 48, 63, 64, 65, 79,
                                  95, 96, 97, 127, 128, 129, 130, 191, 255, 256, 257,
                                  // Whole rounds of eight 32-byte blocks, with and without a rest.
                                  287, 288, 289, 319, 320, 383, 511, 512, 513};

// Runs one case through three stages: a full sweep, random content and guarded memory. QFAIL and
// QCOMPARE only return from this function, which is enough because the calling slots do nothing
// after it.
template <typename T> void checkScan(const ScanCase<T> &sc)
{
    // Every start from a 32-byte boundary on and every length, no hit, one hit anywhere, one hit anywhere
    // plus one at the end. The elements around the buffer are hits, so a scan that strays outside gives
    // a wrong answer.
    std::vector<T> storage(700);
    // Leaves 32 elements in front as a margin and then moves up to a 32-byte boundary. If the
    // storage starts 16 bytes past one, 16 more bytes are needed, which is 16 elements of char or
    // 8 of char16_t. The base is thus at most 63 elements in. The largest use, 63 + 31 + 599 = 693
    // elements in the random rounds, fits the 700; longer buffers or larger offsets need more
    // storage.
    T *const base = storage.data() + 32 + (32 - quintptr(storage.data()) % 32) % 32 / sizeof(T);
    for (qsizetype align = 0; align < 32; ++align) {
        for (const qsizetype len : sweepLengths) {
            T *b = base + align;
            // Refills everything for each new length, since the buffers before it left misses in
            // places that now lie outside.
            std::fill(storage.begin(), storage.end(), sc.hit[0]);
            // Here -1 stands for no planted hit, which also gives length 0 its one pass through
            // the loop.
            for (qsizetype first = -1; first < len; ++first) {
                for (const bool withLast : {false, true}) {
                    // Rewrites the whole buffer each time, which also wipes out the hits planted
                    // in the pass before.
                    for (qsizetype i = 0; i < len; ++i)
                        b[i] = sc.miss[i % 2];
                    // Alternates between the two hit values, so an either-scan has to find both at
                    // even and odd places.
                    if (first >= 0)
                        b[first] = sc.hit[first % 2];
                    // The second hit checks which one wins. With length 10 and hits at 3 and 9, a
                    // forward scan must say 3 and a backward scan 9.
                    if (withLast && len > 0)
                        b[len - 1] = sc.hit[1];
                    const qsizetype got = sc.run(b, len);
                    const qsizetype want = naiveScan(sc, b, len);
                    // Compared by hand so that the message can name the offset, the length and the
                    // place of the hit, which the two results alone would not show.
                    if (got != want)
                        QFAIL(qPrintable(QStringLiteral("align %1, length %2, hit %3%4: got %5, want %6")
                                             .arg(align)
                                             .arg(len)
                                             .arg(first)
                                             .arg(withLast ? QStringLiteral(" and last") : QString())
                                             .arg(got)
                                             .arg(want)));
                }
            }
        }
    }

    // Mixed content from the whole alphabet.
    QRandomGenerator rng(1234);
    // Hits are at index 0 and 1, misses at 2 and 3; the filling loop below relies on this order.
    const T alphabet[] = {sc.hit[0], sc.hit[1], sc.miss[0], sc.miss[1]};
    for (int round = 0; round < 3000; ++round) {
        const qsizetype len = rng.bounded(600);
        // About one element in density is a hit. A density of 1 makes the whole buffer hits, while
        // 200 leaves about three in a buffer of 600 and often none in a short one.
        const int density = 1 + rng.bounded(200);
        T *b = base + rng.bounded(32);
        for (qsizetype i = 0; i < len; ++i)
            b[i] = rng.bounded(density) == 0 ? alphabet[rng.bounded(2)] : alphabet[2 + rng.bounded(2)];
        const qsizetype got = sc.run(b, len);
        const qsizetype want = naiveScan(sc, b, len);
        if (got != want)
            QFAIL(qPrintable(QStringLiteral("round %1, length %2: got %3, want %4")
                                 .arg(round)
                                 .arg(len)
                                 .arg(got)
                                 .arg(want)));
    }

    // Flush against an unreadable page on either side.
    GuardedMemory guard;
    std::vector<T> data(600);
    // Length 0 belongs here: one of its two pointers is then the address of the trailing guard
    // page, so the scan has to return -1 without reading.
    for (qsizetype len = 0; len <= 600; ++len) {
        for (qsizetype i = 0; i < len; ++i)
            data[size_t(i)] = sc.miss[i % 2];
        // Both copies are made before the first scan runs, so they lie in the page together. At
        // 600 two-byte elements they take 1200 bytes each, which leaves them apart even in a page
        // of 4096 bytes.
        for (T *b : {guard.atEnd(data.data(), len), guard.atStart(data.data(), len)})
            QCOMPARE(sc.run(b, len), qsizetype(-1));
        if (len > 0) {
            // Puts a hit on the outermost elements, which the scan has to read although the next
            // one may be unreadable. At length 1 both writes go to the same element, and the
            // expected index is 0 in either direction. The next length overwrites these hits with
            // misses again.
            data[0] = sc.hit[0];
            data[size_t(len - 1)] = sc.hit[1];
            const qsizetype want = sc.backward ? len - 1 : 0;
            for (T *b : {guard.atEnd(data.data(), len), guard.atStart(data.data(), len)})
                QCOMPARE(sc.run(b, len), want);
        }
    }
}

} // namespace

// Qt Test runs the private slots in the order declared here. Before a slot it calls the one of the
// same name with _data added, if there is one, and then runs the test once for each row. The two
// names must therefore be changed together.
class TestFastStrings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void byteScans_data();
    void byteScans();
    void wideScans_data();
    void wideScans();
    void findAllWith();

    void findAllBM_data();
    void findAllBM();
    void wideFindAllBM_data();
    void wideFindAllBM();
    void findAllMatchesReference_data();
    void findAllMatchesReference();
    void findAllNearGuardPage();

    void replaceAllFast_data();
    void replaceAllFast();
    void wideReplaceAllFast_data();
    void wideReplaceAllFast();
    void replaceMatchesReference();

    void sameTextAscii_data();
    void sameTextAscii();
    void swapUtf16Bytes();

    void intToShortStr_data();
    void intToShortStr();
    void shortStrToInt_data();
    void shortStrToInt();
    void hexToInt_data();
    void hexToInt();

    void countSubstr_data();
    void countSubstr();
    void textBetween_data();
    void textBetween();
    void wideExtractName_data();
    void wideExtractName();
    void wideCopy_data();
    void wideCopy();
};

void TestFastStrings::byteScans_data()
{
    // The column holds just an index into the table, so Qt's meta-type system need not know
    // ScanCase, and a new table entry becomes a row by itself.
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(byteScanCases)); ++i)
        QTest::newRow(byteScanCases[i].name) << i;
}

void TestFastStrings::byteScans()
{
    QFETCH(int, index);
    checkScan(byteScanCases[index]);
}

void TestFastStrings::wideScans_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(wideScanCases)); ++i)
        QTest::newRow(wideScanCases[i].name) << i;
}

void TestFastStrings::wideScans()
{
    QFETCH(int, index);
    checkScan(wideScanCases[index]);
}

void TestFastStrings::findAllWith()
{
    const char *aaaa = "aaaa";
    // The scan is passed in as an argument, and the same letter gives different lists depending on
    // it: CharPos finds exact matches, CharPosDispatch both cases, CharPosNot whatever differs
    // from the letter.
    QCOMPARE(positions(*FindAllWith('a', aaaa, 4, CharPos)), (Positions{0, 1, 2, 3}));
    QCOMPARE(positions(*FindAllWith('a', "aAbA", 4, CharPosDispatch)), (Positions{0, 1, 3}));
    QCOMPARE(positions(*FindAllWith(' ', "  x y ", 6, CharPosNot)), (Positions{2, 4}));
    // The length is passed separately, and 0 must give an empty list rather than a position.
    QCOMPARE(positions(*FindAllWith('a', "", 0, CharPos)), Positions{});
    QCOMPARE(positions(*FindAllWith('z', aaaa, 4, CharPos)), Positions{});

    // U+016B ends in the byte 0x6B, the code of 'k', and stands at index 1. The two scans for 'k'
    // must leave it out, and the "not" scan must report it.
    const char16_t *wide = u"k\u016BKk";
    QCOMPARE(positions(*WideFindAllWith(u'k', wide, 4, WideCharPos)), (Positions{0, 3}));
    QCOMPARE(positions(*WideFindAllWith(u'k', wide, 4, WideCharPosDispatch)), (Positions{0, 2, 3}));
    QCOMPARE(positions(*WideFindAllWith(u'k', wide, 4, WideCharPosNot)), (Positions{1, 2}));
}

void TestFastStrings::findAllBM_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<Positions>("expected");

    QTest::newRow("matches do not overlap")
        << QByteArray("aaaa") << QByteArray("aa") << false << Positions{0, 2};
    QTest::newRow("overlap resumes after match")
        << QByteArray("ababa") << QByteArray("aba") << false << Positions{0};
    QTest::newRow("single char, adjacent")
        << QByteArray("aaaa") << QByteArray("a") << false << Positions{0, 1, 2, 3};
    QTest::newRow("single char, either case")
        << QByteArray("aAba") << QByteArray("A") << true << Positions{0, 1, 3};
    QTest::newRow("single char, case observed")
        << QByteArray("aAba") << QByteArray("A") << false << Positions{1};
    QTest::newRow("ignore case") << QByteArray("xabcx") << QByteArray("ABC") << true << Positions{1};
    QTest::newRow("case observed") << QByteArray("xabcxABC") << QByteArray("ABC") << false << Positions{5};
    // '[' is 0x5B and '{' is 0x7B, apart by 0x20 just like the two cases of a letter. A search
    // that ignored this bit for all characters would also report position 4.
    QTest::newRow("brackets stay apart")
        << QByteArray("a[b a{b") << QByteArray("a[B") << true << Positions{0};
    QTest::newRow("brace not bracket") << QByteArray("x{") << QByteArray("x[") << true << Positions{};
    // The same trap one step below the letters: '@' is 0x40 and '`' is 0x60.
    QTest::newRow("at sign not backtick") << QByteArray("@a`a") << QByteArray("`A") << true << Positions{2};
    // 0xE4 and 0xC4 also differ by 0x20 but are not ASCII letters. Only the x may change case, so
    // the match is at 2 and not at 0.
    QTest::newRow("latin-1 letters exact")
        << QByteArray("\xE4x\xC4x") << QByteArray("\xC4X") << true << Positions{2};
    QTest::newRow("first and last") << QByteArray("needle in a needle") << QByteArray("needle") << false
                                    << Positions{0, 12};
    QTest::newRow("whole text") << QByteArray("needle") << QByteArray("needle") << false << Positions{0};
    QTest::newRow("pattern longer") << QByteArray("need") << QByteArray("needle") << false << Positions{};
    QTest::newRow("empty pattern") << QByteArray("abc") << QByteArray() << false << Positions{};
    QTest::newRow("empty text") << QByteArray() << QByteArray("abc") << false << Positions{};
    QTest::newRow("empty text, one char") << QByteArray() << QByteArray("a") << true << Positions{};
    // The first window of five ends on 'z', which does not occur in the pattern. A search that
    // skips by this character can move on by the full five to the match, and a skip of one more
    // would miss it.
    QTest::newRow("last char absent skips")
        << QByteArray("abcdzabcde") << QByteArray("abcde") << false << Positions{5};
    QTest::newRow("worst case, none") << QByteArray(1000, 'a') << QByteArray("aaab") << false << Positions{};
    // The 'b' is at index 1000 and the pattern has three characters before it, so the match starts
    // at 997. Up to there, every window agrees with the pattern in its first three characters.
    QTest::newRow("worst case, at end")
        << QByteArray(1000, 'a') + "b" << QByteArray("aaab") << false << Positions{997};
    QTest::newRow("worst case, ignoring case")
        << QByteArray(1000, 'A') + "b" << QByteArray("aaaB") << true << Positions{997};
    // The lengths are spelled out because building a QByteArray from a bare literal would stop at
    // the first zero byte.
    QTest::newRow("zero bytes") << QByteArray("a\0b\0a\0b", 7) << QByteArray("\0b", 2) << false
                                << Positions{1, 5};
}

void TestFastStrings::findAllBM()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, pattern);
    QFETCH(bool, ignoreCase);
    QFETCH(Positions, expected);

    // Checks the function and then, on the same row, the naive search. The random tests trust the
    // naive search alone, so these rows are what vouches for it.
    QCOMPARE(positions(*FindAllBM(text, pattern, ignoreCase)), expected);
    QCOMPARE(naiveFindAll(text, pattern, ignoreCase), expected);
}

void TestFastStrings::wideFindAllBM_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<Positions>("expected");

    QTest::newRow("matches do not overlap") << u"aaaa"_qs << u"aa"_qs << false << Positions{0, 2};
    QTest::newRow("ignore case") << u"xabcx"_qs << u"ABC"_qs << true << Positions{1};
    QTest::newRow("case observed") << u"xabcxABC"_qs << u"ABC"_qs << false << Positions{5};
    QTest::newRow("single char, either case") << u"kKk"_qs << u"K"_qs << true << Positions{0, 1, 2};
    // Only ASCII letters are folded: units whose low byte is a letter are not letters.
    QTest::newRow("s caron is not L stroke") << u"a\u0161"_qs << u"a\u0141"_qs << true << Positions{};
    // U+0141 and U+0161 end in the bytes 0x41 and 0x61, the codes of 'A' and 'a'. Folding byte by
    // byte would take them for the same letter. The next row does the same with the high byte.
    QTest::newRow("L stroke is not s caron") << u"x\u0141y"_qs << u"X\u0161Y"_qs << true << Positions{};
    QTest::newRow("high byte is not folded") << u"x\u6100"_qs << u"x\u4100"_qs << true << Positions{};
    QTest::newRow("latin-1 umlaut is exact") << u"\u00e4x\u00c4x"_qs << u"\u00c4X"_qs << true << Positions{2};
    QTest::newRow("one non-ASCII unit") << u"\u0161\u0141\u0160"_qs << u"\u0141"_qs << true << Positions{1};
    QTest::newRow("non-ASCII matches itself")
        << u"\u00dc\u00f6 \u00dc\u00f6"_qs << u"\u00dc\u00f6"_qs << true << Positions{0, 3};
    QTest::newRow("mixed") << u"Stra\u00dfe STRA\u00dfE"_qs << u"stra\u00dfe"_qs << true << Positions{0, 7};
    // The pattern is the second half of one pair followed by the first half of the next. It is
    // found at 2, in the middle of a character, since the search works on units and pays no heed
    // to pairs.
    QTest::newRow("surrogates") << QString::fromUtf16(u"a\xd83d\xde00\xd83d\xde00")
                                << QString::fromUtf16(u"\xde00\xd83d") << false << Positions{2};
    QTest::newRow("empty pattern") << u"abc"_qs << QString() << true << Positions{};
    QTest::newRow("empty text") << QString() << u"abc"_qs << true << Positions{};
    // Long patterns are compared in blocks; the folding rule must hold there too.
    const QString longText = u"Subject: Newsletter fuer \u0161tefan \u00c4rger"_qs;
    // Only ASCII letters change case. If U+0161 and U+00C4 were changed as well, the pattern would
    // rightly not match, because they are compared exactly.
    QString caseSwapped = longText;
    for (QChar &c : caseSwapped) {
        if (c.unicode() < 0x80 && c.isLetter())
            c = c.isUpper() ? c.toLower() : c.toUpper();
    }
    QTest::newRow("long, ASCII case differs") << u"x"_qs + longText << caseSwapped << true << Positions{1};
    // The places lie at the start, around units 8 and 16, and on the two non-ASCII letters at 25
    // and 32. A difference is thus tested on both sides of a block border as well as inside a
    // block.
    for (const qsizetype at : {0, 7, 8, 9, 15, 16, 25, 32}) {
        QString text = longText;
        QString other = longText;
        if (at == 25) {
            other[at] = QChar(0x0141); // s caron in the text, L stroke in the pattern
        } else if (at == 32) {
            other[at] = QChar(0x00e4); // A umlaut against a umlaut
        } else {
            // Gives both strings the same low byte at this place and high bytes of 0x41 and 0x61.
            // For the 'S' at 0 that is U+4153 against U+6153, which must not count as a difference
            // in case.
            text[at] = QChar(0x4100 + text[at].unicode());
            other[at] = QChar(0x6100 + other[at].unicode());
        }
        QTest::addRow("long, non-ASCII differs at %d", int(at)) << text << other << true << Positions{};
        // Uses the changed text as its own pattern, which proves that the row before fails because
        // of the difference and not because such units can't be matched.
        QTest::addRow("long, non-ASCII same at %d", int(at)) << text << text << true << Positions{0};
    }
    QTest::newRow("worst case, at end")
        << QString(1000, u'a') + u"b"_qs << u"aaab"_qs << false << Positions{997};
}

void TestFastStrings::wideFindAllBM()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, ignoreCase);
    QFETCH(Positions, expected);

    QCOMPARE(positions(*WideFindAllBM(text, pattern, ignoreCase)), expected);
    QCOMPARE(naiveFindAll(text, pattern, ignoreCase), expected);
}

void TestFastStrings::findAllMatchesReference_data()
{
    QTest::addColumn<bool>("ignoreCase");
    QTest::newRow("case observed") << false;
    QTest::newRow("ignoring case") << true;
}

void TestFastStrings::findAllMatchesReference()
{
    QFETCH(bool, ignoreCase);
    QRandomGenerator rng(77);

    // Small alphabets make partial matches frequent; the wide one holds units whose low byte is an
    // ASCII letter or whose 0x20 bit is a case-like difference.
    const char bytes[] = {'a', 'b', 'A', 'B', '[', '{', '\xE1', '\xC1'};
    const char16_t wideUnits[] = {u'a',      u'b',      u'A',      u'B',      u'\u0161',
                                  u'\u0141', u'\u6100', u'\u4100', u'\u00e4', u'\u00c4'};
    for (int round = 0; round < 4000; ++round) {
        // Sets how many entries from the front of each alphabet are used. With 2, the byte text is
        // made of 'a' and 'b' only, while the wide text, which gets two more, also has 'A' and
        // 'B'.
        const int letters = 2 + rng.bounded(6);
        const qsizetype n = rng.bounded(400);
        QByteArray text;
        QString wide;
        for (qsizetype i = 0; i < n; ++i) {
            text.append(bytes[rng.bounded(letters)]);
            wide.append(QChar(wideUnits[rng.bounded(letters + 2)]));
        }
        // Three rounds in four use a pattern of 1 to 12 characters, the others one of 1 to 40. It
        // is never empty, but it can be longer than the text.
        const qsizetype m = 1 + (rng.bounded(4) ? rng.bounded(12) : rng.bounded(40));
        QByteArray pattern;
        QString widePattern;
        // About half the rounds cut the pattern out of the text, so that long patterns, which
        // would hardly occur by chance, have a match too. The condition n > m also keeps the bound
        // of the random offset at 1 or more.
        if (n > m && rng.bounded(2)) {
            const qsizetype at = rng.bounded(n - m);
            pattern = text.mid(at, m);
            widePattern = wide.mid(at, m);
        } else {
            for (qsizetype i = 0; i < m; ++i) {
                pattern.append(bytes[rng.bounded(letters)]);
                widePattern.append(QChar(wideUnits[rng.bounded(letters + 2)]));
            }
        }
        QCOMPARE(positions(*FindAllBM(text, pattern, ignoreCase)), naiveFindAll(text, pattern, ignoreCase));
        QCOMPARE(positions(*WideFindAllBM(wide, widePattern, ignoreCase)),
                 naiveFindAll(wide, widePattern, ignoreCase));
    }

    // Long partial matches everywhere (a run of a with patterns of the form a..aba..a), with real
    // matches before and after the point where the search changes its method.
    for (const qsizetype k : {2, 5, 17, 40, 300}) {
        for (const qsizetype j : {0, 1, 3, 30}) {
            // For k = 2 and j = 1 this is "aaba". In a run of a, nearly the whole pattern fits at
            // each place and just the 'b' is wrong, which makes the most work for a search that
            // compares character by character.
            const QByteArray pattern = QByteArray(k, 'a') + 'b' + QByteArray(j, 'a');
            QByteArray text = QByteArray(int(50 + k), 'a') + pattern;
            // The two copies side by side must both be found, as they touch without overlapping.
            // The copy in upper case counts only when case is ignored.
            text += QByteArray(6000, 'a') + pattern + pattern + QByteArray(3, 'a') + pattern.toUpper();
            text += QByteArray(5000, 'a') + "b";
            // A second occurrence overlapping the first is not a match.
            const QByteArray ak(k, 'a');
            // With k = 2 and j = 1 the text now reads "...aabaabaaba...". The occurrence at the
            // first 'b' takes one of the two a that the second needs, so the second is dropped,
            // and the third is free again.
            text += ak + 'b' + ak + 'b' + QByteArray(j + 5, 'a') + QByteArray(3000, 'a');
            QCOMPARE(positions(*FindAllBM(text, pattern, ignoreCase)),
                     naiveFindAll(text, pattern, ignoreCase));
            // Latin-1 gives one unit for each byte, so the positions in the wide text are the
            // same.
            const QString wide = QString::fromLatin1(text);
            const QString widePattern = QString::fromLatin1(pattern);
            QCOMPARE(positions(*WideFindAllBM(wide, widePattern, ignoreCase)),
                     naiveFindAll(wide, widePattern, ignoreCase));
        }
    }
}

void TestFastStrings::findAllNearGuardPage()
{
    // Text and pattern need a region each, because both have to end at a guard page at the same
    // time.
    GuardedMemory text;
    GuardedMemory pattern;
    QRandomGenerator rng(5);
    for (qsizetype n = 0; n <= 70; ++n) {
        QByteArray t;
        for (qsizetype i = 0; i < n; ++i)
            t.append("aAb"[rng.bounded(3)]);
        // Goes from the empty pattern to one that is a character longer than the text, with 40 as
        // the limit.
        for (qsizetype m = 0; m <= qMin<qsizetype>(n + 1, 40); ++m) {
            // Takes the pattern from the end of the text, so there is an occurrence whose last
            // character is the last readable byte. The text is shorter than the pattern in the
            // other case, and no match is possible.
            const QByteArray p = m <= n ? t.right(m) : QByteArray(m, 'a');
            const QByteArrayView tv(text.atEnd(t.constData(), n), n);
            const QByteArrayView pv(pattern.atEnd(p.constData(), m), m);
            QCOMPARE(positions(*FindAllBM(tv, pv, true)), naiveFindAll(t, p, true));
            // fromRawData wraps the guarded bytes without copying them. An ordinary QByteArray
            // would move the text to the heap, and a read past its end would go unnoticed.
            QCOMPARE(ReplaceAllFast(QByteArray::fromRawData(tv.data(), n), pv, "-", false),
                     naiveReplace(t, p, QByteArray("-"), false));

            const QString wt = QString::fromLatin1(t);
            const QString wp = QString::fromLatin1(p);
            const auto *wtp = reinterpret_cast<const char16_t *>(wt.constData());
            const auto *wpp = reinterpret_cast<const char16_t *>(wp.constData());
            // Overwrites the region that tv still points into, so the byte checks have to be
            // finished before this line. The same goes for the pattern below.
            const QStringView wtv(text.atEnd(wtp, n), n);
            const QStringView wpv(pattern.atEnd(wpp, m), m);
            QCOMPARE(positions(*WideFindAllBM(wtv, wpv, true)), naiveFindAll(wt, wp, true));
        }
        const QByteArray lower = t.toLower();
        // Lowering the case changes nothing that SameTextAscii may look at, so it must agree for
        // every n, including 0. SameBytes agrees only if the random text happens to hold no 'A'.
        QVERIFY(SameTextAscii(text.atEnd(t.constData(), n), pattern.atEnd(lower.constData(), n), n));
        QCOMPARE(SameBytes(text.atEnd(t.constData(), n), pattern.atEnd(lower.constData(), n), n), t == lower);
    }
}

void TestFastStrings::replaceAllFast_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("oldText");
    QTest::addColumn<QByteArray>("newText");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("longer new text") << QByteArray("aXbXc") << QByteArray("X") << QByteArray("--") << false
                                     << QByteArray("a--b--c");
    QTest::newRow("shorter new text") << QByteArray("a<br/>b<br/>") << QByteArray("<br/>") << QByteArray("\n")
                                      << false << QByteArray("a\nb\n");
    // Both texts are six characters long, so the result has the size of the input.
    QTest::newRow("same length") << QByteArray("%NAME% and %NAME%") << QByteArray("%NAME%")
                                 << QByteArray("[Jo]..") << false << QByteArray("[Jo].. and [Jo]..");
    QTest::newRow("empty new text") << QByteArray("a, b, c") << QByteArray(", ") << QByteArray() << false
                                    << QByteArray("abc");
    QTest::newRow("no match") << QByteArray("abc") << QByteArray("x") << QByteArray("y") << false
                              << QByteArray("abc");
    QTest::newRow("empty old text") << QByteArray("abc") << QByteArray() << QByteArray("y") << false
                                    << QByteArray("abc");
    QTest::newRow("empty text") << QByteArray() << QByteArray("a") << QByteArray("b") << false
                                << QByteArray();
    QTest::newRow("whole text") << QByteArray("abc") << QByteArray("abc") << QByteArray() << false
                                << QByteArray();
    QTest::newRow("start and end") << QByteArray("ab-ab") << QByteArray("ab") << QByteArray("xyz") << false
                                   << QByteArray("xyz-xyz");
    // Two matches use up four characters and the fifth stays. Searching on from inside a match
    // would give a different result.
    QTest::newRow("no overlap") << QByteArray("aaaaa") << QByteArray("aa") << QByteArray("b") << false
                                << QByteArray("bba");
    QTest::newRow("ignore case") << QByteArray("Dear [name], [NAME]") << QByteArray("[Name]")
                                 << QByteArray("Jo") << true << QByteArray("Dear Jo, Jo");
    QTest::newRow("case observed") << QByteArray("Dear [name], [NAME]") << QByteArray("[NAME]")
                                   << QByteArray("Jo") << false << QByteArray("Dear [name], Jo");
    // Each 'a' becomes "aa" once. Searching the inserted text again would never come to an end.
    QTest::newRow("new text contains old")
        << QByteArray("aXa") << QByteArray("a") << QByteArray("aa") << false << QByteArray("aaXaa");
}

void TestFastStrings::replaceAllFast()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, oldText);
    QFETCH(QByteArray, newText);
    QFETCH(bool, ignoreCase);
    QFETCH(QByteArray, expected);

    const QByteArray result = ReplaceAllFast(text, oldText, newText, ignoreCase);
    QCOMPARE(result, expected);
    // Without a match the text is shared, not copied.
    if (naiveFindAll(text, oldText, ignoreCase).isEmpty())
        QCOMPARE(result.constData(), text.constData());
    // The text given may be the variable that takes the result.
    QByteArray inPlace = text;
    // The variable is both the argument and the target, so the function must be done with the
    // input before the result replaces it.
    inPlace = ReplaceAllFast(inPlace, oldText, newText, ignoreCase);
    QCOMPARE(inPlace, expected);
}

void TestFastStrings::wideReplaceAllFast_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<QString>("expected");

    QTest::newRow("longer new text") << u"aXbXc"_qs << u"X"_qs << u"--"_qs << false << u"a--b--c"_qs;
    QTest::newRow("shorter new text")
        << u"\u00e9t\u00e9 \u00e9t\u00e9"_qs << u"\u00e9t\u00e9"_qs << u"E"_qs << false << u"E E"_qs;
    QTest::newRow("empty new text") << u"a\u2028b\u2028"_qs << u"\u2028"_qs << QString() << false << u"ab"_qs;
    QTest::newRow("no match") << u"abc"_qs << u"x"_qs << u"y"_qs << false << u"abc"_qs;
    QTest::newRow("empty old text") << u"abc"_qs << QString() << u"y"_qs << true << u"abc"_qs;
    QTest::newRow("ignore case") << u"Dear [name], [NAME]"_qs << u"[Name]"_qs << u"\u00c5sa"_qs << true
                                 << u"Dear \u00c5sa, \u00c5sa"_qs;
    // U+0161 has to match exactly while the 'a' after it may be in either case, so the first and
    // the third word are replaced and the one with U+0141 stays.
    QTest::newRow("non-ASCII not folded")
        << u"\u0161a \u0141a \u0161A"_qs << u"\u0161a"_qs << u"#"_qs << true << u"# \u0141a #"_qs;
    QTest::newRow("high byte not folded")
        << u"\u6100x\u4100x"_qs << u"\u4100X"_qs << u"!"_qs << true << u"\u6100x!"_qs;
}

void TestFastStrings::wideReplaceAllFast()
{
    QFETCH(QString, text);
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(bool, ignoreCase);
    QFETCH(QString, expected);

    const QString result = WideReplaceAllFast(text, oldText, newText, ignoreCase);
    QCOMPARE(result, expected);
    // Comparing the addresses of the character data shows that the result shares the input's
    // buffer when there was nothing to replace.
    if (naiveFindAll(text, oldText, ignoreCase).isEmpty())
        QCOMPARE(result.constData(), text.constData());
    QString inPlace = text;
    inPlace = WideReplaceAllFast(inPlace, oldText, newText, ignoreCase);
    QCOMPARE(inPlace, expected);
}

void TestFastStrings::replaceMatchesReference()
{
    QRandomGenerator rng(99);
    for (int round = 0; round < 2000; ++round) {
        QByteArray text;
        const qsizetype n = rng.bounded(200);
        for (qsizetype i = 0; i < n; ++i)
            text.append("abAB"[rng.bounded(4)]);
        QByteArray oldText;
        for (qsizetype i = 0, m = 1 + rng.bounded(4); i < m; ++i)
            oldText.append("abAB"[rng.bounded(4)]);
        // Zero to five characters against an old text of one to four, so the result can shrink,
        // keep its size or grow. The 'x' is not among the letters of the text, which keeps
        // replaced parts easy to tell apart.
        const QByteArray newText = QByteArray(rng.bounded(6), 'x');
        const bool ignoreCase = rng.bounded(2);
        QCOMPARE(ReplaceAllFast(text, oldText, newText, ignoreCase),
                 naiveReplace(text, oldText, newText, ignoreCase));
        const QString wide = QString::fromLatin1(text);
        QCOMPARE(
            WideReplaceAllFast(wide, QString::fromLatin1(oldText), QString::fromLatin1(newText), ignoreCase),
            naiveReplace(wide, QString::fromLatin1(oldText), QString::fromLatin1(newText), ignoreCase));
    }
}

void TestFastStrings::sameTextAscii_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");
    QTest::addColumn<bool>("sameBytes");

    QTest::newRow("empty") << QByteArray() << QByteArray() << true << true;
    QTest::newRow("letters") << QByteArray("Hello") << QByteArray("hELLO") << true << false;
    QTest::newRow("equal") << QByteArray("Hello") << QByteArray("Hello") << true << true;
    QTest::newRow("bracket and brace") << QByteArray("[") << QByteArray("{") << false << false;
    QTest::newRow("at and backtick") << QByteArray("@") << QByteArray("`") << false << false;
    QTest::newRow("latin-1 umlauts") << QByteArray("\xE4") << QByteArray("\xC4") << false << false;
    // The explicit length keeps the zero byte and what follows it in the data, so a comparison
    // that stopped at zero would never reach the 'b'.
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("A\0B", 3) << true << false;
    const QByteArray longText = "The Quick Brown Fox Jumps Over The Lazy Dog 0123456789 [x] {y}";
    QTest::newRow("long, case differs") << longText << longText.toLower() << true << false;
    // Places around 16 and 32 are where block-wise comparisons change over, and the last index is
    // where a leftover tail would be forgotten.
    for (int at : {0, 15, 16, 17, 31, 32, 50, int(longText.size() - 1)}) {
        QByteArray other = longText;
        // The new byte must differ from the old one, hence the second choice for a '~' already
        // there. Neither is a letter, so ignoring case can't make the texts equal again.
        other[at] = other[at] == '~' ? '!' : '~';
        QTest::addRow("long, differs at %d", at) << longText << other << false << false;
    }
}

void TestFastStrings::sameTextAscii()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    QFETCH(bool, sameBytes);

    // One length serves both buffers, so the two texts in a row must be equally long.
    QCOMPARE(SameTextAscii(a.constData(), b.constData(), a.size()), same);
    QCOMPARE(SameBytes(a.constData(), b.constData(), a.size()), sameBytes);
}

void TestFastStrings::swapUtf16Bytes()
{
    GuardedMemory guard;
    // The count is in 16-bit units, so the buffers hold twice as many bytes.
    for (qsizetype count = 0; count <= 40; ++count) {
        QByteArray bytes;
        // Neighbouring bytes are 37 apart even after the cast wraps them, so no pair holds two
        // equal bytes and a missed swap shows.
        for (qsizetype i = 0; i < 2 * count; ++i)
            bytes.append(char(i * 37 + 1));
        QByteArray expected = bytes;
        for (qsizetype i = 0; i < count; ++i)
            std::swap(expected[2 * i], expected[2 * i + 1]);

        // Odd addresses and the end of a page are fine.
        QByteArray storage(int(2 * count + 1), '\0');
        std::memcpy(storage.data() + 1, bytes.constData(), size_t(bytes.size()));
        SwapUtf16Bytes(storage.data() + 1, count);
        QCOMPARE(storage.mid(1), expected);

        char *edge = guard.atEnd(bytes.constData(), bytes.size());
        SwapUtf16Bytes(edge, count);
        QCOMPARE(QByteArray(edge, bytes.size()), expected);
        // Swapping twice must bring back the original bytes.
        SwapUtf16Bytes(edge, count);
        QCOMPARE(QByteArray(edge, bytes.size()), bytes);
    }
}

void TestFastStrings::intToShortStr_data()
{
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("zero") << 0 << QByteArray("0");
    QTest::newRow("seven") << 7 << QByteArray("7");
    QTest::newRow("minus seven") << -7 << QByteArray("-7");
    QTest::newRow("million") << 1000000 << QByteArray("1000000");
    QTest::newRow("largest") << INT_MAX << QByteArray("2147483647");
    // The amount 2147483648 does not fit a qint32, so a conversion that first makes the number
    // positive would go wrong here and nowhere else in the table.
    QTest::newRow("smallest") << INT_MIN << QByteArray("-2147483648");
}

void TestFastStrings::intToShortStr()
{
    QFETCH(qint32, value);
    QFETCH(QByteArray, expected);

    QCOMPARE(IntToShortStr(value), expected);
    // Reading the text back must give the same number, for INT_MIN as well.
    QCOMPARE(ShortStrToInt(IntToShortStr(value)), value);
}

void TestFastStrings::shortStrToInt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint32>("expected");

    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("minus alone") << QByteArray("-") << 0;
    QTest::newRow("negative") << QByteArray("-12") << -12;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    QTest::newRow("largest") << QByteArray("2147483647") << INT_MAX;
    QTest::newRow("smallest") << QByteArray("-2147483648") << INT_MIN;
    // 2147483648 is one more than INT_MAX and comes out as INT_MIN, which sets the rule that
    // overflow wraps and is not reported.
    QTest::newRow("wraps around") << QByteArray("2147483648") << INT_MIN;
    // No validation: a letter counts as its code minus 48.
    QTest::newRow("letter") << QByteArray("12a") << 12 * 10 + ('a' - 48);
    // The sign is read as a digit: '+' is 43, which gives -5, and -5 * 10 + 5 is -45.
    QTest::newRow("plus sign") << QByteArray("+5") << ('+' - 48) * 10 + 5;
}

void TestFastStrings::shortStrToInt()
{
    QFETCH(QByteArray, text);
    QFETCH(qint32, expected);

    // The byte and the wide overload must agree, odd input included.
    QCOMPARE(ShortStrToInt(text), expected);
    QCOMPARE(ShortStrToInt(QString::fromLatin1(text)), expected);
}

void TestFastStrings::hexToInt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("skin colour upper") << QByteArray("F0F2F4") << 0xF0F2F4u;
    QTest::newRow("skin colour lower") << QByteArray("f0f2f4") << 0xF0F2F4u;
    QTest::newRow("empty") << QByteArray() << 0u;
    QTest::newRow("all digits") << QByteArray("01234567") << 0x01234567u;
    QTest::newRow("all digits 2") << QByteArray("89abcdef") << 0x89ABCDEFu;
    QTest::newRow("all digits 3") << QByteArray("89ABCDEF") << 0x89ABCDEFu;
    QTest::newRow("eight f") << QByteArray("FFFFFFFF") << 0xFFFFFFFFu;
    // Nine digits need 36 bits. The leading 1 is shifted out at the top and the last eight digits
    // remain.
    QTest::newRow("wraps around") << QByteArray("123456789") << 0x23456789u;
    // No validation: other characters give what the digit table holds for them.
    QTest::newRow("g is 0") << QByteArray("1g") << 0x10u;
    QTest::newRow("space is 0") << QByteArray("1 ") << 0x10u;
    QTest::newRow("q lands on 1") << QByteArray("q") << 1u;
    QTest::newRow("Y lands on 9") << QByteArray("Y") << 9u;
    // The '#' is not skipped but adds 12 as the leading digit, so "#FF" gives 0xCFF. A caller who
    // wants the colour has to remove the sign first.
    QTest::newRow("hash lands on 12") << QByteArray("#FF") << 0xCFFu;
    QTest::newRow("ampersand lands on 15") << QByteArray("&") << 15u;
}

void TestFastStrings::hexToInt()
{
    QFETCH(QByteArray, text);
    QFETCH(quint32, expected);

    QCOMPARE(HexToInt(text), expected);
    QCOMPARE(HexToInt(QString::fromLatin1(text)), expected);
}

void TestFastStrings::countSubstr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("substring");
    QTest::addColumn<qsizetype>("expected");

    QTest::newRow("adjacent commas") << u"1,,3"_qs << u","_qs << qsizetype(2);
    QTest::newRow("repeated pair") << u"abab"_qs << u"ab"_qs << qsizetype(2);
    // After the match at 0 only one 'a' is left, so the count is 1 although "aa" also occurs at 1.
    QTest::newRow("no overlap") << u"aaa"_qs << u"aa"_qs << qsizetype(1);
    QTest::newRow("case observed") << u"Ab ab"_qs << u"ab"_qs << qsizetype(1);
    QTest::newRow("none") << u"abc"_qs << u"x"_qs << qsizetype(0);
    // An empty substring counts as absent, not as present at every position.
    QTest::newRow("empty substring") << u"abc"_qs << QString() << qsizetype(0);
    QTest::newRow("empty text") << QString() << u"a"_qs << qsizetype(0);
}

void TestFastStrings::countSubstr()
{
    QFETCH(QString, text);
    QFETCH(QString, substring);
    QFETCH(qsizetype, expected);

    QCOMPARE(CountSubstr(text, substring), expected);
}

void TestFastStrings::textBetween_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("startMarker");
    QTest::addColumn<QString>("endMarker");
    QTest::addColumn<QString>("expected");

    QTest::newRow("simple") << u"a<b>c"_qs << u"<"_qs << u">"_qs << u"b"_qs;
    QTest::newRow("end only before start") << u"a>b<c"_qs << u"<"_qs << u">"_qs << QString();
    // The '>' at index 1 comes before the start marker and is passed over, and the first one after
    // it ends the text.
    QTest::newRow("end before and after") << u"x>a<b>c>"_qs << u"<"_qs << u">"_qs << u"b"_qs;
    QTest::newRow("no start") << u"abc>"_qs << u"<"_qs << u">"_qs << QString();
    // The search for the end has to begin behind the start marker. Otherwise the marker at 0 would
    // be found as its own end.
    QTest::newRow("same marker") << u"|a|b|"_qs << u"|"_qs << u"|"_qs << u"a"_qs;
    QTest::newRow("nothing between") << u"<>"_qs << u"<"_qs << u">"_qs << QString();
    QTest::newRow("long markers") << u"<id>42</id><id>7</id>"_qs << u"<id>"_qs << u"</id>"_qs << u"42"_qs;
    QTest::newRow("empty start marker") << u"a<b>c"_qs << QString() << u">"_qs << QString();
    QTest::newRow("empty end marker") << u"a<b>c"_qs << u"<"_qs << QString() << QString();
}

void TestFastStrings::textBetween()
{
    QFETCH(QString, text);
    QFETCH(QString, startMarker);
    QFETCH(QString, endMarker);
    QFETCH(QString, expected);

    // A null and an empty QString compare as equal, so the rows that expect QString() do not say
    // which of the two comes back.
    QCOMPARE(TextBetween(text, startMarker, endMarker), expected);
}

void TestFastStrings::wideExtractName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("backslashes") << u"C:\\dir\\file.txt"_qs << u"file.txt"_qs;
    QTest::newRow("slashes") << u"/home/u/list.csv"_qs << u"list.csv"_qs;
    // The last separator of either kind decides. A search for one kind first and the other only as
    // a fallback would fail on this row or on the next.
    QTest::newRow("both kinds") << u"a/b\\c"_qs << u"c"_qs;
    QTest::newRow("both kinds reversed") << u"a\\b/c"_qs << u"c"_qs;
    QTest::newRow("name only") << u"name"_qs << u"name"_qs;
    QTest::newRow("trailing separator") << u"dir/"_qs << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestFastStrings::wideExtractName()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);

    QCOMPARE(WideExtractName(path), expected);
}

void TestFastStrings::wideCopy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("index");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<QString>("expected");

    // Positions count from 1: index 2 and count 3 give the second to fourth characters, "ell".
    QTest::newRow("middle") << u"hello"_qs << qsizetype(2) << qsizetype(3) << u"ell"_qs;
    QTest::newRow("from the start") << u"hello"_qs << qsizetype(1) << qsizetype(2) << u"he"_qs;
    // A count beyond the end is cut to what is there, here two characters instead of ten.
    QTest::newRow("stops at end") << u"hello"_qs << qsizetype(4) << qsizetype(10) << u"lo"_qs;
    QTest::newRow("last") << u"hello"_qs << qsizetype(5) << qsizetype(1) << u"o"_qs;
    QTest::newRow("past the end") << u"hello"_qs << qsizetype(6) << qsizetype(1) << QString();
    QTest::newRow("zero count") << u"hello"_qs << qsizetype(2) << qsizetype(0) << QString();
    QTest::newRow("negative count") << u"hello"_qs << qsizetype(2) << qsizetype(-1) << QString();
    // Adding this count to the index would overflow, so the limit has to be worked out from the
    // characters left in the text.
    QTest::newRow("huge count") << u"hello"_qs << qsizetype(2) << std::numeric_limits<qsizetype>::max()
                                << u"ello"_qs;
    QTest::newRow("empty text") << QString() << qsizetype(1) << qsizetype(1) << QString();
}

void TestFastStrings::wideCopy()
{
    QFETCH(QString, text);
    QFETCH(qsizetype, index);
    QFETCH(qsizetype, count);
    QFETCH(QString, expected);

    QCOMPARE(WideCopy(text, index, count), expected);
}

// Creates a QCoreApplication rather than a GUI one, so the tests run without a display. The moc
// include after it is needed because the class with Q_OBJECT is defined in a source file, not in a
// header.
QTEST_GUILESS_MAIN(TestFastStrings)
#include "tst_faststrings.moc"
