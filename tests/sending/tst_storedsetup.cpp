/*
 * Checks how stored sending setups and their side files are written, read back and named. Setups
 * go through SetupWriter into XML bytes or are given as older INI text, then StoredSetup's readers
 * turn them into one object queried by section and entry. The file name functions are fed names
 * that must be accepted, altered or refused, and side files are written to temporary folders and
 * read again. The tests share no mutable state, so they can run in any order; the table-driven
 * ones take their rows from the slot of the same name ending in _data.
 */
#include "foundation/XmlIniFile.h"
#include "sending/setup/ConditionalValueText.h"
#include "sending/setup/SetupFiles.h"
#include "sending/setup/StoredSetup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace sendsetup;

namespace {

// Default handed to readDate. No row expects this date as a parsed result, so getting it back
// means that the text was refused or the entry was absent.
const QDateTime Missing(QDate(2001, 2, 3), QTime(4, 5, 6));

// A failed open yields a marker text instead of empty bytes, so a comparison fails visibly and
// isn't mistaken for an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The file is closed when the local QFile goes out of scope, so the bytes are on disk before the
// caller reads the path. A failed check here marks the running test as failed but returns only
// from this helper.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Picks the older-form reader by name so that one loop can run the same expectations on both;
// anything other than "server" goes to the file reader.
std::unique_ptr<StoredSetup> readOld(const QString &source, const QByteArray &bytes)
{
    return source == u"server" ? StoredSetup::fromOldServerCopy(bytes) : StoredSetup::fromOldFile(bytes);
}

} // namespace

// Qt Test runs the private slots in the order of declaration and treats a slot ending in _data as
// the row source of its namesake, so the two names must be changed together.
class TestStoredSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writtenSetupReadsBack();
    void xmlMissingAndEmptyEntries();
    void notXmlIsAParseError_data();
    void notXmlIsAParseError();
    void oldServerCopyLines_data();
    void oldServerCopyLines();
    void oldFileLines_data();
    void oldFileLines();
    void oldFormEntries();
    void dates_data();
    void dates();
    void defaultSetupFileNames_data();
    void defaultSetupFileNames();
    void sideFileNames_data();
    void sideFileNames();
    void sideFilesKeepEveryCharacter();
    void sideFilesOfOlderConsoles_data();
    void sideFilesOfOlderConsoles();
    void emptyContentRemovesTheSideFile();
};

// The entries of a page's setup, in the order the page writes them, read back from the bytes.
void TestStoredSetup::writtenSetupReadsBack()
{
    // Mixes Latin-1 letters, the euro sign, Japanese and a character beyond U+FFFF, which a
    // QString holds as a surrogate pair. A store that narrowed text to 8 bits or split pairs would
    // not return it unchanged.
    const QString wide = u"Gr\u00fc\u00dfe \u20ac \u65e5\u672c \U0001F600"_qs;
    QVWebServices::QVVariableValue conds;
    conds.Value = wide;
    auto conditional = std::make_shared<QVWebServices::QVConditionalValue>();
    conditional->Value = u"\u0416"_qs;
    conds.ConditionalValues.append(conditional);
    // The whole conditional structure is packed into one string, so the setup stores it as an
    // ordinary text entry.
    const QString encoded = EncodeConditionalValue(conds);
    const QDateTime date(QDate(2026, 12, 27), QTime(13, 14, 15));

    SetupWriter writer;
    writer.write(u"data"_qs, u"sendto"_qs, true);
    writer.write(u"data"_qs, u"proof"_qs, false);
    writer.write(u"sellists"_qs, u"id0"_qs, 41);
    writer.write(u"sellists"_qs, u"name0"_qs, u"Kunden \u00d6sterreich"_qs);
    writer.write(u"sellists"_qs, u"id1"_qs, -7);
    writer.write(u"sellists"_qs, u"name1"_qs, u"second"_qs);
    // Goes back to the "data" section after "sellists" was written. Reading both "sendto" and
    // "lists" from "data" later shows that returning to an earlier section loses neither entry.
    writer.write(u"data"_qs, u"lists"_qs, wide);
    writer.write(u"FirstName"_qs, u"FirstName0"_qs, u"Anna"_qs);
    writer.write(u"FirstName"_qs, u"FirstName1"_qs, wide);
    // XML parsers turn a literal CR LF into a single LF and may meet code that trims blanks, so
    // this value comes back equal only if the carriage return and the outer spaces are preserved.
    writer.write(u"FirstName"_qs, u"FirstName2"_qs, u"  spaced  \r\nline"_qs);
    writer.write(u"SendDate"_qs, u"SendDate"_qs, date);
    writer.write(u"mappings"_qs, u"FirstName"_qs, 1003);
    writer.write(u"conds"_qs, u"FirstName"_qs, encoded);
    // 8-bit text handed in is the consoles' code page and is stored wide.
    writer.write(u"data"_qs, u"attachments"_qs, QByteArray("caf\xe9 \x80"));
    const QByteArray bytes = writer.bytes();
    QVERIFY(bytes.startsWith("<?xml"));

    const auto setup = StoredSetup::fromXml(bytes);
    QCOMPARE(setup->form(), StoredSetup::Form::Xml);
    // The booleans are read with the opposite of the stored value as default, so an entry that was
    // not found would fail the comparison.
    QCOMPARE(setup->readBool(u"data"_qs, u"sendto"_qs, false), true);
    QCOMPARE(setup->readBool(u"data"_qs, u"proof"_qs, true), false);
    // Counts entries, not list items: id0, name0, id1 and name1 make 4 for two lists.
    QCOMPARE(setup->entryCount(u"sellists"_qs), 4);
    QCOMPARE(setup->readInt(u"sellists"_qs, u"id0"_qs, 0), 41);
    QCOMPARE(setup->readInt(u"sellists"_qs, u"id1"_qs, 0), -7);
    QCOMPARE(setup->readString(u"sellists"_qs, u"name0"_qs), u"Kunden \u00d6sterreich"_qs);
    QCOMPARE(setup->readString(u"data"_qs, u"lists"_qs), wide);
    QCOMPARE(setup->sectionValues(u"FirstName"_qs),
             QStringList({u"Anna"_qs, wide, u"  spaced  \r\nline"_qs}));
    QCOMPARE(setup->readDate(u"SendDate"_qs, u"SendDate"_qs, Missing), date);
    QCOMPARE(setup->readInt(u"mappings"_qs, u"FirstName"_qs, 0), 1003);
    QVERIFY(setup->exists(u"conds"_qs, u"FirstName"_qs));
    // Comparing the encoded text covers the conditional part too; the decoding below looks only at
    // the base value.
    QCOMPARE(setup->readString(u"conds"_qs, u"FirstName"_qs), encoded);
    QCOMPARE(DecodeConditionalValue(setup->readString(u"conds"_qs, u"FirstName"_qs))->Value, wide);
    QCOMPARE(setup->readString(u"data"_qs, u"attachments"_qs), u"caf\u00e9 \u20ac"_qs);

    // Values keep the XML store's text forms of their kinds.
    QVERIFY(bytes.contains("<value name=\"sendto\">True</value>"));
    QVERIFY(bytes.contains("<value name=\"SendDate\">2026-12-27T13:14:15</value>"));
}

// Covers absent sections, absent entries in a present section, empty values and malformed numbers.
// A setup with entries and the empty one must answer alike wherever nothing is stored.
void TestStoredSetup::xmlMissingAndEmptyEntries()
{
    SetupWriter writer;
    writer.write(u"sellists"_qs, u"id0"_qs, 5);
    writer.write(u"sellists"_qs, u"name0"_qs, QString());
    writer.write(u"data"_qs, u"count"_qs, u"not a number"_qs);
    const auto setup = StoredSetup::fromXml(writer.bytes());

    const auto nothing = StoredSetup::empty();
    // The loop borrows raw pointers; setup and nothing own the objects and outlive it. In the
    // written setup "data" exists without "sendto", while "selhtmltemp" is absent as a section, so
    // both kinds of gap are read.
    for (const StoredSetup *source : {setup.get(), nothing.get()}) {
        QCOMPARE(source->readBool(u"data"_qs, u"sendto"_qs, true), true);
        QCOMPARE(source->readInt(u"selhtmltemp"_qs, u"selhtmltemp"_qs, -1), -1);
        QCOMPARE(source->readString(u"data"_qs, u"none"_qs, u"dflt"_qs), u"dflt"_qs);
        QCOMPARE(source->readDate(u"d"_qs, u"d"_qs, Missing), Missing);
        QVERIFY(!source->exists(u"tempconds"_qs, u"tempconds"_qs));
        QCOMPARE(source->entryCount(u"selattachs"_qs), 0);
        QCOMPARE(source->sectionValues(u"selattachs"_qs), QStringList());
    }
    QCOMPARE(StoredSetup::empty()->form(), StoredSetup::Form::Xml);
    // An empty value reads as missing; a malformed number as the default.
    QVERIFY(!setup->exists(u"sellists"_qs, u"name0"_qs));
    QCOMPARE(setup->readString(u"sellists"_qs, u"name0"_qs, u"dflt"_qs), u"dflt"_qs);
    // The entry is present, yet its text doesn't convert, so the caller's 9 comes back and no
    // error is raised.
    QCOMPARE(setup->readInt(u"data"_qs, u"count"_qs, 9), 9);
    // Reading entries that are not there adds none: the page counts entries after reading them.
    QCOMPARE(setup->readInt(u"sellists"_qs, u"id1"_qs, 0), 0);
    QVERIFY(!setup->exists(u"sellists"_qs, u"name1"_qs));
    // The two are id0 and the empty name0: an empty value counts as an entry although exists()
    // denies it. Had the reads above created id1 or name1, the count would be higher.
    QCOMPARE(setup->entryCount(u"sellists"_qs), 2);
}

// Empty input is an error here, not an empty setup; StoredSetup::empty() serves that case. INI
// text is refused as well, so fromXml doesn't fall back to the older form and the caller has to
// pick the reader.
void TestStoredSetup::notXmlIsAParseError_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("older form") << QByteArray("[data]\r\nsendto=1\r\n");
    QTest::newRow("truncated") << QByteArray("<?xml version=\"1.0\"?><XmlMemFile><section name=\"data\">");
    // This text is well formed, with its entity declared and its root closed, so it is refused for
    // carrying a document type at all.
    QTest::newRow("document type") << QByteArray(
        "<!DOCTYPE x [<!ENTITY e \"v\">]><XmlMemFile>&e;</XmlMemFile>");
}

void TestStoredSetup::notXmlIsAParseError()
{
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(EDOMParseError, StoredSetup::fromXml(bytes));
}

// Rows for the server copy's line rules, which differ from the file's in how an unterminated last
// line is treated.
void TestStoredSetup::oldServerCopyLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("lists");
    QTest::addColumn<QString>("last");

    // Each line is cut at a line feed and trimmed, so carriage returns and blanks go.
    QTest::newRow("CR LF lines") << QByteArray("[data]\r\nlists=a, b\r\nlast=z\r\n") << u"a, b"_qs << u"z"_qs;
    QTest::newRow("LF lines and blanks")
        << QByteArray("  [data]  \n\t lists = a, b \n last =z\n") << u"a, b"_qs << u"z"_qs;
    // A last line without its line feed is not read.
    QTest::newRow("unterminated last line") << QByteArray("[data]\nlists=a\nlast=z") << u"a"_qs << QString();
    // The section header itself is the unterminated line, so not even the section exists and both
    // reads give empty text.
    QTest::newRow("only one unterminated line") << QByteArray("[data]") << QString() << QString();
    // The older consoles' code page.
    QTest::newRow("8-bit text") << QByteArray("[data]\nlists=caf\xe9 \x80 \x9f\nlast=\x81\n")
                                << u"caf\u00e9 \u20ac \u0178"_qs << u"\u0081"_qs;
}

// Both values are read without a default, so an entry that was dropped shows up as an empty string
// in the comparison.
void TestStoredSetup::oldServerCopyLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, lists);
    QFETCH(QString, last);
    const auto setup = StoredSetup::fromOldServerCopy(bytes);
    QCOMPARE(setup->form(), StoredSetup::Form::OldIni);
    QCOMPARE(setup->readString(u"data"_qs, u"lists"_qs), lists);
    QCOMPARE(setup->readString(u"data"_qs, u"last"_qs), last);
}

// The rows differ only in their line breaks and must all give the same two entries. A lone
// carriage return separates lines here too.
void TestStoredSetup::oldFileLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("CR LF") << QByteArray("[data]\r\nlists=a, b\r\nlast=z\r\n");
    QTest::newRow("LF") << QByteArray("[data]\nlists=a, b\nlast=z\n");
    QTest::newRow("CR") << QByteArray("[data]\rlists=a, b\rlast=z\r");
    // A file's last line counts without its line break.
    QTest::newRow("unterminated last line") << QByteArray("[data]\r\nlists=a, b\r\nlast=z");
}

void TestStoredSetup::oldFileLines()
{
    QFETCH(QByteArray, bytes);
    const auto setup = StoredSetup::fromOldFile(bytes);
    QCOMPARE(setup->form(), StoredSetup::Form::OldIni);
    QCOMPARE(setup->readString(u"data"_qs, u"lists"_qs), u"a, b"_qs);
    QCOMPARE(setup->readString(u"data"_qs, u"last"_qs), u"z"_qs);
    // Two entries follow the header in each row; the last row reaches 2 only because "last=z" is
    // kept without a break, where the server copy reader would drop it.
    QCOMPARE(setup->entryCount(u"data"_qs), 2);
}

// Entry rules common to both older readers, checked on one text: comments, stray lines, repeated
// sections, name case and lines without a separator.
void TestStoredSetup::oldFormEntries()
{
    // The text ends with a line break on purpose of the server reader: without it "id1=junk" would
    // be dropped there and the count for "selattachs" would be 1 instead of 2.
    const QByteArray ini = "stray=before any section\r\n"
                           "; a comment\r\n"
                           "[data]\r\n"
                           "sendto=1\r\n"
                           "proof=0\r\n"
                           "flag=True\r\n"
                           "empty=\r\n"
                           "attachments=a.pdf, b.pdf\r\n"
                           "\r\n"
                           "[FirstName]\r\n"
                           "FirstName0=x=y\r\n"
                           "FirstName1=Anna\r\n"
                           "no separator\r\n"
                           "FirstName3==\r\n"
                           "[mappings]\r\n"
                           "FIRSTNAME=2\r\n"
                           "[MAPPINGS]\r\n"
                           "other=5\r\n"
                           "[selattachs]\r\n"
                           "id0=12\r\n"
                           "id1=junk\r\n";
    for (const QString &source : {u"server"_qs, u"file"_qs}) {
        const auto setup = readOld(source, ini);
        QCOMPARE(setup->readBool(u"data"_qs, u"sendto"_qs, false), true);
        QCOMPARE(setup->readBool(u"data"_qs, u"proof"_qs, true), false);
        // The older form accepts both "1" and "True" as true.
        QCOMPARE(setup->readBool(u"data"_qs, u"flag"_qs, false), true);
        QCOMPARE(setup->readBool(u"data"_qs, u"missing"_qs, true), true);
        // The older form knows an entry that is there but empty.
        QVERIFY(setup->exists(u"data"_qs, u"empty"_qs));
        // The default is not used, unlike in the XML form, where an empty value counts as missing
        // and the same call returns "dflt".
        QCOMPARE(setup->readString(u"data"_qs, u"empty"_qs, u"dflt"_qs), QString());
        QCOMPARE(setup->readString(u"data"_qs, u"stray"_qs, u"dflt"_qs), u"dflt"_qs);
        QCOMPARE(setup->readString(u"data"_qs, u"attachments"_qs), u"a.pdf, b.pdf"_qs);
        // Values keep every "=" after the first; the history is each line's part after its first "=".
        QCOMPARE(setup->readString(u"FirstName"_qs, u"FirstName0"_qs), u"x=y"_qs);
        QCOMPARE(setup->sectionValues(u"FirstName"_qs),
                 QStringList({u"x=y"_qs, u"Anna"_qs, u"no separator"_qs, u"="_qs}));
        // The line without "=" is counted and appears among the section's values, but it can't be
        // looked up by name, as the next check shows. Code that pairs the count with numbered
        // names has to allow for that.
        QCOMPARE(setup->entryCount(u"FirstName"_qs), 4);
        QVERIFY(!setup->exists(u"FirstName"_qs, u"no separator"_qs));
        // Names in any case; of two sections of one name the first is read.
        QCOMPARE(setup->readInt(u"Mappings"_qs, u"FirstName"_qs, -1), 2);
        // "other" stands only in the second section, spelled [MAPPINGS]. Its absence shows that
        // repeated sections are not merged.
        QCOMPARE(setup->readInt(u"mappings"_qs, u"other"_qs, -1), -1);
        QCOMPARE(setup->entryCount(u"selattachs"_qs), 2);
        QCOMPARE(setup->readInt(u"selattachs"_qs, u"id0"_qs, 0), 12);
        QCOMPARE(setup->readInt(u"selattachs"_qs, u"id1"_qs, 0), 0);
        QCOMPARE(setup->entryCount(u"nothing"_qs), 0);
    }
}

// Accepted are the XML store's form and month-first dates with a four-digit year, with an optional
// time, optional seconds and an optional AM or PM. Other text must give the default, not a guessed
// date.
void TestStoredSetup::dates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("date");

    QTest::newRow("XML store form") << u"2026-12-27T13:14:15"_qs
                                    << QDateTime(QDate(2026, 12, 27), QTime(13, 14, 15));
    QTest::newRow("XML store form with milliseconds")
        << u"2026-12-27T13:14:15.250"_qs << QDateTime(QDate(2026, 12, 27), QTime(13, 14, 15, 250));
    QTest::newRow("month first, date only")
        << u"12/27/2026"_qs << QDateTime(QDate(2026, 12, 27), QTime(0, 0));
    QTest::newRow("month first, 24 hours")
        << u"1/2/2026 15:04:05"_qs << QDateTime(QDate(2026, 1, 2), QTime(15, 4, 5));
    // With PM the hours 1 to 11 gain 12, so 3:04:05 becomes 15:04:05. Hour 12 is the exception in
    // the next rows: 12:30 AM is 0:30 and 12:00 PM stays 12:00.
    QTest::newRow("month first, PM") << u"1/2/2026 3:04:05 PM"_qs
                                     << QDateTime(QDate(2026, 1, 2), QTime(15, 4, 5));
    QTest::newRow("month first, midnight AM")
        << u"01/02/2026 12:30 AM"_qs << QDateTime(QDate(2026, 1, 2), QTime(0, 30));
    QTest::newRow("month first, noon PM")
        << u"1/2/2026 12:00:00 pm"_qs << QDateTime(QDate(2026, 1, 2), QTime(12, 0));
    // 27 can't be a month, and the reader doesn't try the parts swapped. Swapping would make the
    // meaning of a date depend on whether its day exceeds 12.
    QTest::newRow("day first is not a month") << u"27/12/2026"_qs << Missing;
    QTest::newRow("two-digit year") << u"12/27/26"_qs << Missing;
    QTest::newRow("hour 13 PM") << u"1/2/2026 13:00 PM"_qs << Missing;
    QTest::newRow("no such day") << u"2/30/2026"_qs << Missing;
    QTest::newRow("not a date") << u"soon"_qs << Missing;
}

// Sends the same text through all three readers, so a date has one meaning whatever form holds it.
// It is written as a string, not as a QDateTime, so the writer's own date format doesn't replace
// the text under test.
void TestStoredSetup::dates()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, date);
    SetupWriter writer;
    writer.write(u"SendDate"_qs, u"SendDate"_qs, text);
    QCOMPARE(StoredSetup::fromXml(writer.bytes())->readDate(u"SendDate"_qs, u"SendDate"_qs, Missing), date);
    // The rows hold only ASCII, so the conversion to Latin-1 loses nothing.
    const QByteArray ini = "[SendDate]\r\nSendDate=" + text.toLatin1() + "\r\n";
    QCOMPARE(StoredSetup::fromOldFile(ini)->readDate(u"SendDate"_qs, u"SendDate"_qs, Missing), date);
    QCOMPARE(StoredSetup::fromOldServerCopy(ini)->readDate(u"SendDate"_qs, u"SendDate"_qs, Missing), date);
}

void TestStoredSetup::defaultSetupFileNames_data()
{
    QTest::addColumn<QString>("client");
    QTest::addColumn<QString>("creative");
    QTest::addColumn<QString>("expected"); // empty: refused

    QTest::newRow("plain") << u"Acme"_qs << u"Spring Sale"_qs << u"_Acme_Spring Sale.QVDAT2"_qs;
    // The stored files' names: without "/" and ".", angle brackets written as "&lt" and "&gt".
    QTest::newRow("slash, dot, brackets")
        << u"Acme Inc."_qs << u"News/Letter v1.2 <b>"_qs << u"_Acme Inc._NewsLetter v12 &ltb&gt.QVDAT2"_qs;
    // Dots and slashes are dropped from the creative, so "../../x" shrinks to "x" and the result
    // stays in the given folder.
    QTest::newRow("a parent folder in the creative") << u"Acme"_qs << u"../../x"_qs << u"_Acme_x.QVDAT2"_qs;
    QTest::newRow("wide characters") << u"\u00c4pfel"_qs << u"\u65e5\u672c"_qs
                                     << u"_\u00c4pfel_\u65e5\u672c.QVDAT2"_qs;
    // An empty client is allowed and leaves its two underscores side by side; an empty creative is
    // refused.
    QTest::newRow("no client name") << QString() << u"c"_qs << u"__c.QVDAT2"_qs;
    // Removing the dots leaves nothing, so the result is the same refusal as for an empty
    // creative.
    QTest::newRow("creative of dots only") << u"Acme"_qs << u"..."_qs << QString();
    QTest::newRow("empty creative") << u"Acme"_qs << QString() << QString();
    // The client is treated differently from the creative: a slash in it causes refusal instead of
    // being removed, and a dot stays, as in "Acme Inc." above.
    QTest::newRow("slash in the client") << u"a/../../etc"_qs << u"c"_qs << QString();
    QTest::newRow("backslash") << u"Acme"_qs << u"a\\b"_qs << QString();
    // The literal operator keeps the full length, so the NUL really sits inside the
    // three-character string and doesn't end it.
    QTest::newRow("NUL") << u"Acme"_qs << u"a\0b"_qs << QString();
    QTest::newRow("control character") << u"Ac\tme"_qs << u"c"_qs << QString();
    // A lone surrogate has no valid UTF-8 form, so it could not be turned into a faithful file
    // name.
    QTest::newRow("half a surrogate pair") << u"Acme"_qs << QString(QChar(0xD800)) << QString();
    // "_C_" takes 3 bytes, the creative 245 and ".QVDAT2" 7, which makes 255, the usual limit of a
    // file name on Linux.
    QTest::newRow("longest name") << u"C"_qs << QString(245, u'x')
                                  << u"_C_"_qs + QString(245, u'x') + u".QVDAT2"_qs;
    // One byte more than a file name may hold: refused, never shortened.
    QTest::newRow("too long") << u"C"_qs << QString(246, u'x') << QString();
    // The limit is in bytes, not characters: 123 letters of two bytes each are 246, and with the
    // 10 fixed bytes the name reaches 256 although it has only 133 characters.
    QTest::newRow("too long in UTF-8") << u"C"_qs << QString(123, u'\u00e9') << QString();
}

void TestStoredSetup::defaultSetupFileNames()
{
    QFETCH(QString, client);
    QFETCH(QString, creative);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder given with or without its final slash must lead to the same path, with exactly one
    // slash before the name.
    for (const QString &folder : {dir.path(), dir.path() + u'/'}) {
        const std::optional<QString> name = defaultSetupFileName(folder, client, creative, u"QVDAT2"_qs);
        if (expected.isEmpty()) {
            // A name that was wrongly accepted is printed in the failure message.
            QVERIFY2(!name, qPrintable(name.value_or(QString())));
            continue;
        }
        QVERIFY(name);
        QCOMPARE(*name, dir.path() + u'/' + expected);
        // The name is a file of the folder itself, and one the file system takes.
        writeBytes(*name, "x");
        // Listing the folder proves that the file lies directly in it under the expected name,
        // which comparing path strings alone would not.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).contains(expected));
        // Removed so that the second pass can only find a file it has written itself.
        QVERIFY(QFile::remove(*name));
    }
}

// Unlike the default setup name, a side file name is not altered to fit: unsuitable characters in
// either part cause refusal, while dots and angle brackets inside a name stay.
void TestStoredSetup::sideFileNames_data()
{
    QTest::addColumn<QString>("creative");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("expected"); // empty: refused

    // The creative's name is used as it stands.
    QTest::newRow("plain") << u"Promo v1.2 <b>"_qs << u"Body"_qs << u"Promo v1.2 <b>.Body.html"_qs;
    // The three dots of the creative are followed by the separator's own, hence four in a row.
    // Dots are refused only when they make up a whole part, as ".." and "." do in the next rows.
    QTest::newRow("dots inside") << u"Coming soon..."_qs << u"Body"_qs << u"Coming soon....Body.html"_qs;
    QTest::newRow("parent folder creative") << u".."_qs << u"Body"_qs << QString();
    QTest::newRow("dot variable") << u"Promo"_qs << u"."_qs << QString();
    QTest::newRow("slash in the creative") << u"../../etc/passwd"_qs << u"Body"_qs << QString();
    QTest::newRow("slash in the variable") << u"Promo"_qs << u"a/b"_qs << QString();
    QTest::newRow("backslash") << u"Promo"_qs << u"..\\b"_qs << QString();
    QTest::newRow("line feed") << u"Promo\n"_qs << u"Body"_qs << QString();
    QTest::newRow("empty variable") << u"Promo"_qs << QString() << QString();
    // 200 and 60 characters with two dots and "html" come to 266 bytes. Both parts would fit
    // alone, so the length has to be checked on the joined name.
    QTest::newRow("too long") << QString(200, u'c') << QString(60, u'v') << QString();
}

void TestStoredSetup::sideFileNames()
{
    QFETCH(QString, creative);
    QFETCH(QString, variable);
    QFETCH(QString, expected);
    // Only the name is computed; the folder "/cfg/" need not exist.
    const std::optional<QString> name = defaultSideFileName(u"/cfg/"_qs, creative, variable, u"html"_qs);
    if (expected.isEmpty())
        QVERIFY2(!name, qPrintable(name.value_or(QString())));
    else
        QCOMPARE(name.value_or(u"<refused>"_qs), u"/cfg/"_qs + expected);
    // A user's own setup keeps its complete file name, ".QV" included, and the new suffix is
    // appended, not exchanged. This check doesn't depend on the row.
    QCOMPARE(userSideFileName(u"/home/u/My setup.QV"_qs, u"txt"_qs), u"/home/u/My setup.QV.txt"_qs);
}

// Side files are stored as UTF-8 with a byte-order mark, and the text must return without changed
// line breaks or an added final one.
void TestStoredSetup::sideFilesKeepEveryCharacter()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"c.v.html"_qs);
    // CR LF, a bare LF and an ending without a break stand together, so any line-break conversion
    // on writing or reading would show.
    const QString text = u"<p>Gr\u00fc\u00dfe \u20ac \u65e5\u672c \U0001F600</p>\r\n\nno final break"_qs;
    QVERIFY(writeSideFile(path, text));
    QVERIFY(fileBytes(path).startsWith("\xEF\xBB\xBF<p>Gr\xC3\xBC"));
    QCOMPARE(readSideFile(path), text);
    // Replacing keeps nothing of the longer old text.
    QVERIFY(writeSideFile(path, u"short"_qs));
    QCOMPARE(readSideFile(path), u"short"_qs);
    // A missing file reads as empty text, so callers can't tell it from an empty one by the
    // result.
    QCOMPARE(readSideFile(dir.filePath(u"missing.html"_qs)), QString());
}

// The byte-order mark alone decides the decoding. Bytes C3 A9 are one character with it and two
// without it, which is why writeSideFile has to put the mark first.
void TestStoredSetup::sideFilesOfOlderConsoles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("8-bit") << QByteArray("caf\xe9 \x80\r\n") << u"caf\u00e9 \u20ac\r\n"_qs;
    // Without a byte-order mark, UTF-8 bytes are the code page's characters.
    QTest::newRow("UTF-8 without a mark") << QByteArray("\xC3\xA9") << u"\u00c3\u00a9"_qs;
    QTest::newRow("UTF-8 with a mark") << QByteArray("\xEF\xBB\xBF\xC3\xA9") << u"\u00e9"_qs;
    // The mark is not part of the content, so a file holding nothing else reads as empty.
    QTest::newRow("only the mark") << QByteArray("\xEF\xBB\xBF") << QString();
}

void TestStoredSetup::sideFilesOfOlderConsoles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"old.txt"_qs);
    writeBytes(path, bytes);
    QCOMPARE(readSideFile(path), text);
}

// Empty content is represented by having no file. Writing it deletes what was there, and reading
// the absent path returns the same empty text, so the round trip still holds.
void TestStoredSetup::emptyContentRemovesTheSideFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"c.v.txt"_qs);
    QVERIFY(writeSideFile(path, u"old content"_qs));
    // Success is reported for the removal as well, so callers can treat clearing a side file like
    // any other write.
    QVERIFY(writeSideFile(path, QString()));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(readSideFile(path), QString());
    // Nothing to remove is no failure.
    QVERIFY(writeSideFile(path, QString()));
}

// Runs the tests on a core application, so no display is needed. The moc file has to be included
// after the class because a Q_OBJECT class defined in a source file needs its meta-object code in
// the same unit.
QTEST_GUILESS_MAIN(TestStoredSetup)
#include "tst_storedsetup.moc"
