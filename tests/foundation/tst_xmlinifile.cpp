/*
 * Checks a store of named sections and entries that is kept as an XML document in memory and saved
 * to a file or to bytes. A typical test writes values, saves, and reads them back from the same
 * store or from a second one made from the saved bytes. The first argument of the save calls
 * decides whether the store stays open; once closed, it drops writes and answers reads with the
 * default. Asking for an entry that is missing creates it empty, so reads can change what is saved
 * next. Input that cannot be parsed and files that cannot be written are reported by exceptions.
 */
#include "foundation/XmlIniFile.h"

#include <QDate>
#include <QDateTime>
#include <QDomDocument>
#include <QFile>
#include <QLocale>
#include <QStringConverter>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>

namespace {

// Passes true so that the store stays open and the test can go on using it after looking at the
// bytes.
QByteArray bytesOf(TXmlIniFile &store)
{
    QByteArray bytes;
    store.SaveToBytes(true, bytes);
    return bytes;
}

// Parses the bytes with Qt's own DOM, independently of the store's reader. Malformed bytes only
// give a warning and leave the document without usable content, so the caller's comparisons are
// what fail.
QDomDocument domOf(const QByteArray &bytes)
{
    QDomDocument document;
    if (!document.setContent(bytes))
        qWarning("saved bytes are not well-formed XML: %s", bytes.constData());
    return document;
}

// Returns the stored text, or the default in its own type: a default of 7 comes back as the
// integer 7, not as "7". The marker "<default>" tells a missing entry from a stored one in tests
// that pass no default. Like any read, this creates the entry if it is missing.
QVariant read(TXmlIniFile &store, const QString &section, const QString &name,
              const QVariant &defaultValue = u"<default>"_qs)
{
    QVariant result;
    store.ReadValue(section, name, result, defaultValue);
    return result;
}

// Returns void because QVERIFY leaves the function with a plain return when it fails. The file is
// closed when the function ends, so its contents are on disk before the caller loads the path.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Qt Test runs each private slot as a test. Those ending in _data supply the rows for the slot of
// the same name.
class TestXmlIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyStore();
    void valueKinds_data();
    void valueKinds();
    void numbersIgnoreLocale();
    void documentShape();
    void rewriteKeepsOneEntry();
    void missingEntryReadsDefaultAndIsCreated();
    void emptyValueReadsAsNull();
    void readSection();
    void closedStore_data();
    void closedStore();
    void fileRoundTrip();
    void createWithoutLoadOrFile();
    void bytesRoundTrip();
    void otherEncodingSavedAsUtf8();
    void foreignLayoutIsRead();
    void unstorableCharactersAreDropped();
    void whiteSpaceSurvives_data();
    void whiteSpaceSurvives();
    void savedFileLoadsAgain_data();
    void savedFileLoadsAgain();
    void notXml_data();
    void notXml();
    void dtdRefused_data();
    void dtdRefused();
    void unwritableFile();
};

void TestXmlIniFile::emptyStore()
{
    TXmlIniFile store(u"setup.qv"_qs, false);
    QVERIFY(store.IsOpen());
    QCOMPARE(store.fileName(), u"setup.qv"_qs);
    const QByteArray bytes = bytesOf(store);
    QVERIFY2(bytes.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)"), bytes.constData());
    // simplified() folds the white space between declaration and root into one blank, so the test
    // does not depend on the kind of line break written there.
    QCOMPARE(bytes.simplified(), QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?> <XmlMemFile/>)"));
}

// Each row pairs a typed value with the text it must read back as. The store keeps text only, so
// the type is lost: true comes back as the string "True".
void TestXmlIniFile::valueKinds_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("true") << QVariant(true) << u"True"_qs;
    QTest::newRow("false") << QVariant(false) << u"False"_qs;
    QTest::newRow("integer") << QVariant(1) << u"1"_qs;
    QTest::newRow("negative") << QVariant(-42) << u"-42"_qs;
    QTest::newRow("int64") << QVariant(qint64(-9000000000000)) << u"-9000000000000"_qs;
    // This value is above 2147483647, the largest signed 32-bit number, so a conversion through
    // int would turn it negative.
    QTest::newRow("unsigned") << QVariant(4000000000u) << u"4000000000"_qs;
    QTest::newRow("mapping id") << QVariant(1000 + 17) << u"1017"_qs;
    QTest::newRow("double") << QVariant(1.5) << u"1.5"_qs;
    // 0.1 has no exact binary form. The text has to be the shortest one that names the same
    // number, not a long row of digits.
    QTest::newRow("tenth") << QVariant(0.1) << u"0.1"_qs;
    QTest::newRow("wide text") << QVariant(u"h\u00e9llo \u20ac <&> \"x\" 'y'"_qs)
                               << u"h\u00e9llo \u20ac <&> \"x\" 'y'"_qs;
    // XML parsers turn a bare "\r\n" or "\r" into "\n" while reading. The three kinds of line end
    // survive only if carriage returns are written as character references.
    QTest::newRow("lines") << QVariant(u"one\r\ntwo\nthree\r"_qs) << u"one\r\ntwo\nthree\r"_qs;
    QTest::newRow("outer blanks") << QVariant(u"  padded\t "_qs) << u"  padded\t "_qs;
    // The single byte E9 is not valid UTF-8 here, yet it must read as U+00E9, so 8-bit text is
    // taken one byte per character and not decoded as UTF-8.
    QTest::newRow("8-bit text") << QVariant(QByteArray("caf\xe9")) << u"caf\u00e9"_qs;
    QTest::newRow("date") << QVariant(QDate(2024, 1, 31)) << u"2024-01-31"_qs;
    QTest::newRow("time") << QVariant(QTime(23, 59, 0)) << u"23:59:00"_qs;
    // Date and time are joined by "T", and the seconds are written although only hour and minute
    // were given.
    QTest::newRow("date-time") << QVariant(QDateTime(QDate(2024, 1, 31), QTime(14, 30)))
                               << u"2024-01-31T14:30:00"_qs;
    // One character made of two UTF-16 units. The filter that drops lone halves must keep a proper
    // pair together.
    QTest::newRow("astral") << QVariant(u"\U0001F600"_qs) << u"\U0001F600"_qs;
}

void TestXmlIniFile::valueKinds()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    TXmlIniFile store(QString(), false);
    store.WriteValue(u"data"_qs, u"entry"_qs, value);
    // This read comes before any saving, so it shows the conversion to text by itself; the second
    // store below then shows that saving and parsing add no change.
    QCOMPARE(read(store, u"data"_qs, u"entry"_qs), QVariant(text));
    QVERIFY(store.ValueExists(u"data"_qs, u"entry"_qs));

    // The text survives the bytes, byte order marks and line-end handling of the parser included.
    auto reread = TXmlIniFile::CreateFromBytes(u"copy"_qs, bytesOf(store));
    QCOMPARE(read(*reread, u"data"_qs, u"entry"_qs), QVariant(text));
}

void TestXmlIniFile::numbersIgnoreLocale()
{
    // A QLocale made without arguments is a copy of the current default, kept here so that it can
    // be put back.
    const QLocale old;
    // German formatting writes a decimal comma and may group digits, so 1234.5 would no longer
    // read as a number elsewhere.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TXmlIniFile store(QString(), false);
    store.WriteValue(u"data"_qs, u"f"_qs, 1234.5);
    store.WriteValue(u"data"_qs, u"i"_qs, 1234567);
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the German default to the tests that follow.
    QLocale::setDefault(old);
    QCOMPARE(read(store, u"data"_qs, u"f"_qs), QVariant(u"1234.5"_qs));
    QCOMPARE(read(store, u"data"_qs, u"i"_qs), QVariant(u"1234567"_qs));
}

void TestXmlIniFile::documentShape()
{
    TXmlIniFile store(QString(), false);
    store.WriteValue(u"data"_qs, u"proof"_qs, 1);
    const QDomDocument document = domOf(bytesOf(store));
    const QDomElement root = document.documentElement();
    QCOMPARE(root.tagName(), u"XmlMemFile"_qs);
    // There is exactly one section, holding one value: writing an entry makes only the nodes it
    // needs.
    QCOMPARE(root.childNodes().count(), 1);
    const QDomElement section = root.firstChildElement();
    QCOMPARE(section.tagName(), u"section"_qs);
    QCOMPARE(section.attribute(u"name"_qs), u"data"_qs);
    QCOMPARE(section.childNodes().count(), 1);
    const QDomElement value = section.firstChildElement();
    QCOMPARE(value.tagName(), u"value"_qs);
    QCOMPARE(value.attribute(u"name"_qs), u"proof"_qs);
    QCOMPARE(value.text(), u"1"_qs);

    // Sections and entries keep the order they were made in.
    store.WriteValue(u"sellists"_qs, u"id0"_qs, 5);
    // This goes to the older section after "sellists" was begun. It has to join the existing
    // "data" and not open a second section of that name, so the order read below is grouped by
    // section and not by time of writing.
    store.WriteValue(u"data"_qs, u"sendto"_qs, true);
    store.WriteValue(u"sellists"_qs, u"name0"_qs, u"List"_qs);
    const QDomElement root2 = domOf(bytesOf(store)).documentElement();
    QStringList order;
    // Flattens the tree to "section/entry" names in document order, so a single comparison covers
    // the grouping and both levels of order.
    for (QDomElement s = root2.firstChildElement(); !s.isNull(); s = s.nextSiblingElement())
        for (QDomElement v = s.firstChildElement(); !v.isNull(); v = v.nextSiblingElement())
            order << s.attribute(u"name"_qs) + u'/' + v.attribute(u"name"_qs);
    QCOMPARE(order,
             (QStringList{u"data/proof"_qs, u"data/sendto"_qs, u"sellists/id0"_qs, u"sellists/name0"_qs}));
}

void TestXmlIniFile::rewriteKeepsOneEntry()
{
    TXmlIniFile store(QString(), false);
    store.WriteValue(u"data"_qs, u"proof"_qs, 1);
    // The second write has another type and must replace the text of the same element. An appended
    // element would make the count below 2 and leave it open which one a read finds.
    store.WriteValue(u"data"_qs, u"proof"_qs, u"second"_qs);
    const QDomElement section = domOf(bytesOf(store)).documentElement().firstChildElement();
    QCOMPARE(section.childNodes().count(), 1);
    QCOMPARE(section.firstChildElement().text(), u"second"_qs);
    QCOMPARE(read(store, u"data"_qs, u"proof"_qs), QVariant(u"second"_qs));
}

void TestXmlIniFile::missingEntryReadsDefaultAndIsCreated()
{
    TXmlIniFile store(QString(), false);
    QCOMPARE(read(store, u"conds"_qs, u"Name"_qs, 7), QVariant(7));
    // Only a question, and the answer is no, but it still creates the section "mappings", as the
    // last check on the tree shows.
    QVERIFY(!store.ValueExists(u"mappings"_qs, u"Name"_qs));
    const QDomElement root = domOf(bytesOf(store)).documentElement();
    const QDomElement conds = root.firstChildElement();
    QCOMPARE(conds.attribute(u"name"_qs), u"conds"_qs);
    QCOMPARE(conds.firstChildElement().tagName(), u"value"_qs);
    QCOMPARE(conds.firstChildElement().attribute(u"name"_qs), u"Name"_qs);
    QVERIFY(conds.firstChildElement().text().isEmpty());
    QCOMPARE(conds.nextSiblingElement().attribute(u"name"_qs), u"mappings"_qs);
    // Names are compared exactly.
    store.WriteValue(u"data"_qs, u"x"_qs, 1);
    // "Data" and "data" are two sections. Since a failed read creates what it looked for, a wrong
    // case also leaves an empty entry behind.
    QCOMPARE(read(store, u"Data"_qs, u"x"_qs), QVariant(u"<default>"_qs));
    QCOMPARE(read(store, u"data"_qs, u"X"_qs), QVariant(u"<default>"_qs));
}

void TestXmlIniFile::emptyValueReadsAsNull()
{
    TXmlIniFile store(QString(), false);
    store.WriteValue(u"data"_qs, u"lists"_qs, u"some"_qs);
    store.WriteValue(u"data"_qs, u"lists"_qs, QString());
    // The element is still there, but an entry without text counts as not existing, and reading it
    // gives the default. Writing an empty string is therefore the way to reset an entry.
    QVERIFY(!store.ValueExists(u"data"_qs, u"lists"_qs));
    QCOMPARE(read(store, u"data"_qs, u"lists"_qs, false), QVariant(false));
    // A null variant clears the entry just as an empty string does, and the raw read then returns
    // null and not an empty text.
    store.WriteValue(u"data"_qs, u"lists"_qs, QVariant());
    QVERIFY(store.ReadRawValue(u"data"_qs, u"lists"_qs).isNull());
}

void TestXmlIniFile::readSection()
{
    TXmlIniFile store(QString(), false);
    store.WriteValue(u"v"_qs, u"a"_qs, u"x"_qs);
    store.WriteValue(u"v"_qs, u"b"_qs, u"y"_qs);
    // An empty entry still takes its place in the list, so positions in the result match positions
    // in the section.
    store.WriteValue(u"v"_qs, u"c"_qs, QString());
    store.WriteValue(u"other"_qs, u"a"_qs, u"z"_qs);
    QStringList list{u"kept"_qs};
    store.ReadSection(u"v"_qs, list);
    // ReadSection returns the texts of the entries, not their names, and appends them: "kept" was
    // in the list before and stays first. Callers who want a fresh list have to clear it
    // themselves.
    QCOMPARE(list, (QStringList{u"kept"_qs, u"x"_qs, u"y"_qs, QString()}));

    // A missing section adds nothing and is not created.
    const QByteArray before = bytesOf(store);
    store.ReadSection(u"missing"_qs, list);
    QCOMPARE(list.size(), 4);
    QCOMPARE(bytesOf(store), before);
}

// Both ways of saving must close the store in the same manner, so the same checks run once for
// each.
void TestXmlIniFile::closedStore_data()
{
    QTest::addColumn<bool>("toFile");
    QTest::newRow("saved to file") << true;
    QTest::newRow("saved to bytes") << false;
}

void TestXmlIniFile::closedStore()
{
    QFETCH(bool, toFile);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TXmlIniFile store(dir.filePath(u"s.qv"_qs), false);
    store.WriteValue(u"data"_qs, u"a"_qs, u"x"_qs);
    QByteArray saved;
    if (toFile)
        store.SaveToFile(false);
    else
        store.SaveToBytes(false, saved);
    QVERIFY(!store.IsOpen());
    // The bytes are filled before the store lets go of its document, so a closing save loses
    // nothing.
    if (!toFile)
        QVERIFY(saved.contains("<value name=\"a\">x</value>"));

    QCOMPARE(read(store, u"data"_qs, u"a"_qs, 3), QVariant(3));
    QVERIFY(!store.ValueExists(u"data"_qs, u"a"_qs));
    // This write is dropped without an error, as the read after it shows by returning its default
    // 4.
    store.WriteValue(u"data"_qs, u"b"_qs, 1);
    QCOMPARE(read(store, u"data"_qs, u"b"_qs, 4), QVariant(4));
    QStringList list;
    store.ReadSection(u"data"_qs, list);
    QVERIFY(list.isEmpty());
    // With the same second argument an open store could hand out a node; a closed one has no
    // document and has to return a null node.
    QVERIFY(store.FindSectionNode(u"data"_qs, true).isNull());
    // Filled beforehand so that the check can tell cleared bytes from untouched ones: a closed
    // store must not leave old data that looks like a result.
    QByteArray bytes("old");
    store.SaveToBytes(true, bytes);
    QVERIFY(bytes.isEmpty());
    // Has no result to compare. It passes by not throwing.
    store.SaveToFile(true);
}

void TestXmlIniFile::fileRoundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"_client_creative.QVDAT2"_qs);
    {
        // Loading is asked for although the file does not exist yet, which gives an empty open
        // store. The block ends the store's life before the file is opened for checking.
        TXmlIniFile store(path, true);
        QVERIFY(store.IsOpen());
        store.WriteValue(u"data"_qs, u"sendto"_qs, true);
        store.WriteValue(u"sellists"_qs, u"id0"_qs, 12);
        store.WriteValue(u"First Name"_qs, u"First Name0"_qs, u"J\u00fcrgen"_qs);
        // Saves and stays open, so the entry written afterwards can go out with the second save.
        // That one replaces the file with the whole document, not just with what is new.
        store.SaveToFile(true);
        QVERIFY(store.IsOpen());
        store.WriteValue(u"data"_qs, u"proof"_qs, false);
        store.SaveToFile(false);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)"));

    TXmlIniFile loaded(path, true);
    QCOMPARE(read(loaded, u"data"_qs, u"sendto"_qs), QVariant(u"True"_qs));
    // Written after the first save, so finding it proves that the second save reached the file.
    QCOMPARE(read(loaded, u"data"_qs, u"proof"_qs), QVariant(u"False"_qs));
    QCOMPARE(read(loaded, u"sellists"_qs, u"id0"_qs), QVariant(u"12"_qs));
    QCOMPARE(read(loaded, u"First Name"_qs, u"First Name0"_qs), QVariant(u"J\u00fcrgen"_qs));
}

void TestXmlIniFile::createWithoutLoadOrFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"existing.qv"_qs);
    writeFile(path, R"(<?xml version="1.0" encoding="UTF-8"?><XmlMemFile><section name="data">)"
                    R"(<value name="a">1</value></section></XmlMemFile>)");

    // Without load the file is ignored, even when it exists.
    TXmlIniFile fresh(path, false);
    QVERIFY(!fresh.ValueExists(u"data"_qs, u"a"_qs));
    // A missing file starts the empty store.
    TXmlIniFile missing(dir.filePath(u"missing.qv"_qs), true);
    QVERIFY(missing.IsOpen());
    QCOMPARE(bytesOf(missing).simplified(),
             QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?> <XmlMemFile/>)"));
    TXmlIniFile loaded(path, true);
    QCOMPARE(read(loaded, u"data"_qs, u"a"_qs), QVariant(u"1"_qs));
}

void TestXmlIniFile::bytesRoundTrip()
{
    TXmlIniFile store(QString(), false);
    store.WriteValue(u"data"_qs, u"lists"_qs, u"A, B"_qs);
    store.WriteValue(u"selattachs"_qs, u"id0"_qs, 3);
    store.WriteValue(u"selattachs"_qs, u"id1"_qs, 4);
    const QByteArray bytes = bytesOf(store);

    // The first argument only names the store here; nothing is read from a file called that.
    auto copy = TXmlIniFile::CreateFromBytes(u"Creative 1"_qs, bytes);
    QCOMPARE(copy->fileName(), u"Creative 1"_qs);
    QVERIFY(copy->IsOpen());
    QStringList ids;
    copy->ReadSection(u"selattachs"_qs, ids);
    QCOMPARE(ids, (QStringList{u"3"_qs, u"4"_qs}));
    QCOMPARE(read(*copy, u"data"_qs, u"lists"_qs), QVariant(u"A, B"_qs));
    // The copy saves to identical bytes. The reads above touch only entries that exist; a read of
    // a missing one would have added a node and broken this comparison.
    QCOMPARE(bytesOf(*copy), bytes);
}

void TestXmlIniFile::otherEncodingSavedAsUtf8()
{
    // A UTF-16 document is read, and saved back as UTF-8 with a declaration that says so.
    const QString text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><XmlMemFile><section name=\"d\"><value "
                         u"name=\"v\">\u00e9\u20ac"
                         u"</value></section></XmlMemFile>"_qs;
    // Little-endian with a byte order mark, by which the parser can tell the byte order, since the
    // declaration says only "UTF-16".
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    // encode() gives back a proxy object that converts only when it is assigned, so the type is
    // spelled out and not left to auto.
    const QByteArray utf16 = encoder.encode(text);
    auto store = TXmlIniFile::CreateFromBytes(u"x"_qs, utf16);
    QCOMPARE(read(*store, u"d"_qs, u"v"_qs), QVariant(u"\u00e9\u20ac"_qs));
    const QByteArray saved = bytesOf(*store);
    QVERIFY2(saved.startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)"), saved.constData());
    // These are the UTF-8 bytes of the two characters: C3 A9 for U+00E9 and E2 82 AC for U+20AC.
    QVERIFY(saved.contains("\xc3\xa9\xe2\x82\xac"));
    // If the old "UTF-16" declaration were kept on UTF-8 bytes, this second load would fail or
    // read other characters.
    auto again = TXmlIniFile::CreateFromBytes(u"x"_qs, saved);
    QCOMPARE(read(*again, u"d"_qs, u"v"_qs), QVariant(u"\u00e9\u20ac"_qs));

    // Without any declaration the saved bytes still carry one.
    auto bare = TXmlIniFile::CreateFromBytes(u"x"_qs, "<XmlMemFile/>");
    QVERIFY(bytesOf(*bare).startsWith(R"(<?xml version="1.0" encoding="UTF-8"?>)"));
}

void TestXmlIniFile::foreignLayoutIsRead()
{
    // Indentation, comments and other root names do not matter; elements are found by their name attribute.
    const QByteArray bytes = "<?xml version=\"1.0\"?>\n<!-- saved elsewhere -->\n<XmlMemFile>\n"
                             "  <section name=\"data\">\n    <!-- note -->\n"
                             "    <value name=\"sendto\">True</value>\n    <value name=\"empty\"/>\n"
                             "  </section>\n</XmlMemFile>\n";
    auto store = TXmlIniFile::CreateFromBytes(u"x"_qs, bytes);
    QCOMPARE(read(*store, u"data"_qs, u"sendto"_qs), QVariant(u"True"_qs));
    // The element is present but has no text, so it does not count as existing, while the list
    // below still has an empty string for it.
    QVERIFY(!store->ValueExists(u"data"_qs, u"empty"_qs));
    QStringList list;
    store->ReadSection(u"data"_qs, list);
    // Two strings and no more: the comment and the indentation inside the section are not taken
    // for entries.
    QCOMPARE(list, (QStringList{u"True"_qs, QString()}));
}

void TestXmlIniFile::unstorableCharactersAreDropped()
{
    TXmlIniFile store(QString(), false);
    // U+0001, U+FFFF and a lone surrogate half have no place in an XML 1.0 document, not even as
    // references. A tab has, so the text becomes "abcd", a tab and "e".
    const QString value = u"a"_qs + QChar(1) + u"b"_qs + QChar(0xFFFF) + u"c"_qs + QChar(0xD800) + u"d\te"_qs;
    // Names are filtered in the same way, so "s" plus U+0002 is stored as "s".
    store.WriteValue(u"s"_qs + QChar(2), u"n"_qs + QChar(0x1B), value);
    // The document stays readable, and the same names still find the entry.
    auto copy = TXmlIniFile::CreateFromBytes(u"x"_qs, bytesOf(store));
    // The lookup filters the names it is given before comparing. Without that, a caller using the
    // same odd name again would not find its own entry.
    QCOMPARE(read(*copy, u"s"_qs + QChar(2), u"n"_qs + QChar(0x1B)), QVariant(u"abcd\te"_qs));
    QCOMPARE(read(store, u"s"_qs, u"n"_qs), QVariant(u"abcd\te"_qs));
}

// Texts of nothing but white space are where XML readers lose data most easily: they may drop such
// text altogether, and they fold line ends.
void TestXmlIniFile::whiteSpaceSurvives_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("tab") << u"\t"_qs;
    QTest::newRow("blank") << u" "_qs;
    QTest::newRow("no-break space") << u"\u00a0"_qs;
    QTest::newRow("line feed") << u"\n"_qs;
    QTest::newRow("carriage return") << u"\r"_qs;
    QTest::newRow("line end") << u"\r\n"_qs;
    QTest::newRow("mixed") << u" \t\u00a0\u2003\r\n "_qs;
}

void TestXmlIniFile::whiteSpaceSurvives()
{
    // A tab is a delimiter setting; the names of sections and entries may be blank as well.
    QFETCH(QString, text);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"blank.qv"_qs);
    {
        TXmlIniFile store(path, false);
        store.WriteValue(u"data"_qs, u"delimiter"_qs, text);
        // The same text serves as section name, entry name and value. Names are stored in
        // attributes, where a parser turns a bare tab or line break into a blank, so they need
        // escaping of their own.
        store.WriteValue(text, text, text);
        QCOMPARE(read(store, u"data"_qs, u"delimiter"_qs), QVariant(text));
        store.SaveToFile(false);
    }
    // Each round loads the file, checks it and writes it again. The second round thus reads what a
    // loaded store saved, which shows a loss that happens only on rewriting.
    for (int round = 0; round < 2; ++round) {
        TXmlIniFile loaded(path, true);
        QCOMPARE(read(loaded, u"data"_qs, u"delimiter"_qs), QVariant(text));
        QCOMPARE(read(loaded, text, text), QVariant(text));
        QStringList list;
        loaded.ReadSection(text, list);
        // Exactly one entry: a blank name must not match other sections or produce a second one.
        QCOMPARE(list, QStringList{text});
        auto copy = TXmlIniFile::CreateFromBytes(u"x"_qs, bytesOf(loaded));
        QCOMPARE(read(*copy, u"data"_qs, u"delimiter"_qs), QVariant(text));
        loaded.SaveToFile(false);
    }
}

// The value column holds the expected text. A null string marks input that may be refused; if it
// loads after all, it still has to pass the rounds of saving.
void TestXmlIniFile::savedFileLoadsAgain_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("value");

    const QByteArray entry = R"(<XmlMemFile><section name="s"><value name="v">)";
    const QByteArray end = "</value></section></XmlMemFile>";
    // The instruction splits the text into two nodes, and a read joins them: "a" and "b" give
    // "ab".
    QTest::newRow("instruction inside an entry") << entry + "a<?keep this?>b" + end << u"ab"_qs;
    QTest::newRow("instruction without data inside an entry") << entry + "a<?keep?>b" + end << u"ab"_qs;
    QTest::newRow("instructions around the root")
        << "<?xml version=\"1.0\"?><?first one?>" + entry + "x" + end + "<?last?>" << u"x"_qs;
    // The comment adds nothing, and the CDATA part counts as plain text with its markup and its
    // final blank, giving "a<b> ".
    QTest::newRow("comment and CDATA") << entry + "<!-- c -->a<![CDATA[<b> ]]>" + end << u"a<b> "_qs;
    // The XML reader takes these names while nothing follows them, and refuses them once data does.
    QTest::newRow("instruction name starting with a middle dot")
        << entry + "a<?\xc2\xb7pi?>b" + end << QString();
    QTest::newRow("instruction name of a combining mark") << "<?\xcc\x80?>" + entry + "a" + end << QString();
}

void TestXmlIniFile::savedFileLoadsAgain()
{
    // Whatever the store reads, what it saves reads back the same and saves to the same bytes: no
    // line break gathers after an instruction, no name is written that cannot be read.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, value);
    std::unique_ptr<TXmlIniFile> store;
    try {
        store = TXmlIniFile::CreateFromBytes(u"x"_qs, bytes);
    } catch (const EDOMParseError &error) {
        QVERIFY2(value.isNull(), qPrintable(error.message()));
        return;
    }
    const QVariant before = read(*store, u"s"_qs, u"v"_qs);
    QByteArray saved = bytesOf(*store);
    // Each round compares with the round before. Something that grows by one line break per save
    // would differ in the first round already; later rounds catch changes that start only with
    // saved input.
    for (int round = 0; round < 3; ++round) {
        std::unique_ptr<TXmlIniFile> again;
        try {
            again = TXmlIniFile::CreateFromBytes(u"x"_qs, saved);
        } catch (const EDOMParseError &error) {
            QFAIL(qPrintable(u"the saved bytes do not load: "_qs + error.message() + u"\n"_qs +
                             QString::fromUtf8(saved)));
        }
        QCOMPARE(read(*again, u"s"_qs, u"v"_qs), before);
        const QByteArray next = bytesOf(*again);
        QCOMPARE(next, saved);
        saved = next;
    }
    // Checked last, so the rows without an expected text still go through all the rounds.
    if (!value.isNull())
        QCOMPARE(before, QVariant(value));
}

void TestXmlIniFile::notXml_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("plain text") << QByteArray("not xml at all");
    // Text in sections and key=value lines is not converted but refused like any other text that
    // is not XML.
    QTest::newRow("older ini form") << QByteArray("[data]\r\nsendto=1\r\n[sellists]\r\nid0=12\r\n");
    QTest::newRow("unclosed root") << QByteArray("<?xml version=\"1.0\"?><XmlMemFile><section name=\"a\">");
    QTest::newRow("mismatched tags") << QByteArray("<XmlMemFile></section>");
    QTest::newRow("declaration only") << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    QTest::newRow("two roots") << QByteArray("<XmlMemFile/><XmlMemFile/>");
    // Without a document type only the five predefined entities exist, and "nbsp" is not one of
    // them.
    QTest::newRow("undeclared entity") << QByteArray("<XmlMemFile>&nbsp;</XmlMemFile>");
    // Far deeper than any store file; the document tree is freed and written by recursion.
    QTest::newRow("nested too deep") << "<XmlMemFile>" + QByteArray("<a>").repeated(5000) +
                                            QByteArray("</a>").repeated(5000) + "</XmlMemFile>";
    // The byte FF cannot occur in UTF-8. It has to be refused and not replaced, since replacing it
    // would change data without notice.
    QTest::newRow("bad utf-8") << QByteArray(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><XmlMemFile>\xff</XmlMemFile>");
}

void TestXmlIniFile::notXml()
{
    QFETCH(QByteArray, bytes);
    // The same input goes in as bytes here and as a file below, because both ways of loading must
    // refuse it with the same exception type.
    QVERIFY_THROWS_EXCEPTION(EDOMParseError, TXmlIniFile::CreateFromBytes(u"x"_qs, bytes));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"bad.qv"_qs);
    writeFile(path, bytes);
    // Written out with try and catch, unlike the check above, because the contents of the error
    // are examined as well: it must give a reason, and the full message must include it.
    try {
        TXmlIniFile store(path, true);
        QFAIL("no parse error");
    } catch (const EDOMParseError &error) {
        QVERIFY(!error.reason().isEmpty());
        QVERIFY(error.message().contains(error.reason()));
    }
}

void TestXmlIniFile::dtdRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Text that must not turn up in the error message. An empty one switches that check off.
    QTest::addColumn<QByteArray>("secret");

    // Each entity from b to i refers ten times to the one before, so the single reference to i
    // would expand to 100 million copies of a. The document has to be refused before any
    // expansion.
    QTest::newRow("entity bomb") << QByteArray(R"(<?xml version="1.0"?>
<!DOCTYPE XmlMemFile [
 <!ENTITY a "lollollollollollollollollollol">
 <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
 <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
 <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
 <!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
 <!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
 <!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
 <!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">
 <!ENTITY i "&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;">
]>
<XmlMemFile><section name="data"><value name="v">&i;</value></section></XmlMemFile>)")
                                 << QByteArray("lol");
    // SECRETFILE is a placeholder that dtdRefused replaces with the path of a real file, so a
    // parser that did follow the reference would find something to read.
    QTest::newRow("external entity") << QByteArray(R"(<?xml version="1.0"?>
<!DOCTYPE XmlMemFile [<!ENTITY x SYSTEM "file://SECRETFILE">]>
<XmlMemFile><section name="data"><value name="v">&x;</value></section></XmlMemFile>)")
                                     << QByteArray("top secret");
    // The reference stands inside the document type itself, so the file would be fetched even
    // though the content never mentions it.
    QTest::newRow("external parameter entity") << QByteArray(R"(<?xml version="1.0"?>
<!DOCTYPE XmlMemFile [<!ENTITY % p SYSTEM "file://SECRETFILE"> %p;]>
<XmlMemFile><section name="data"><value name="v">x</value></section></XmlMemFile>)")
                                               << QByteArray("top secret");
    QTest::newRow("external subset") << QByteArray(R"(<?xml version="1.0"?>
<!DOCTYPE XmlMemFile SYSTEM "file://SECRETFILE">
<XmlMemFile><section name="data"><value name="v">x</value></section></XmlMemFile>)")
                                     << QByteArray("top secret");
    // Nothing is declared and nothing could expand, but the input is refused all the same: the
    // presence of a document type is enough.
    QTest::newRow("plain doctype") << QByteArray(R"(<?xml version="1.0"?><!DOCTYPE XmlMemFile><XmlMemFile/>)")
                                   << QByteArray();
}

void TestXmlIniFile::dtdRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, secret);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString secretPath = dir.filePath(u"secret.txt"_qs);
    writeFile(secretPath, "top secret");
    // Rows without the placeholder are left as they are. encodeName gives the path in the encoding
    // of the file system.
    bytes.replace("SECRETFILE", QFile::encodeName(secretPath));

    try {
        auto store = TXmlIniFile::CreateFromBytes(u"x"_qs, bytes);
        QByteArray saved;
        store->SaveToBytes(true, saved);
        // Shows the first 200 bytes of what was saved, enough to see whether an entity was
        // expanded, without flooding the log.
        QFAIL(qPrintable(u"accepted, saved as: "_qs + QString::fromUtf8(saved.left(200))));
    } catch (const EDOMParseError &error) {
        QVERIFY(!error.reason().isEmpty());
        if (!secret.isEmpty())
            QVERIFY(!error.message().contains(QString::fromLatin1(secret)));
    }

    const QString path = dir.filePath(u"dtd.qv"_qs);
    writeFile(path, bytes);
    // Loading from a file has to refuse the same input. The constructor throws, so no half-loaded
    // store exists afterwards.
    QVERIFY_THROWS_EXCEPTION(EDOMParseError, TXmlIniFile(path, true));
}

void TestXmlIniFile::unwritableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folders on this path do not exist. With loading off the constructor does not mind, and
    // the trouble comes only on saving.
    TXmlIniFile store(dir.filePath(u"no/such/folder/s.qv"_qs), false);
    store.WriteValue(u"data"_qs, u"a"_qs, 1);
    // The argument false asks to close after saving. Since the save fails, the closing must not
    // happen either, or the user's data would be gone with no file to show for it.
    QVERIFY_THROWS_EXCEPTION(EXmlIniFileError, store.SaveToFile(false));
    // The failed save keeps the document.
    QVERIFY(store.IsOpen());
    QCOMPARE(read(store, u"data"_qs, u"a"_qs), QVariant(u"1"_qs));
}

// This macro makes do with a core application, since the store needs no widgets, so the tests run
// without a display.
QTEST_GUILESS_MAIN(TestXmlIniFile)
#include "tst_xmlinifile.moc"
