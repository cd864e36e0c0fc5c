/*
 * Checks the free functions that work on content text and combo positions, with no window or
 * server: building tokens and links, inserting text at a selection, turning positions into IDs and
 * back, and wording the messages for clashing names. Tables filled in the _data slots feed the
 * tests of the same name, and the other tests call the functions directly. The tests share no
 * state, so each can run on its own.
 */
#include "content/variables/ContentTokens.h"

#include <QtTest>

using namespace QVWebServices;

class TestContentTokens : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tokens_data();
    void tokens();
    void namesBecomeTextNotMarkup();
    void splice_data();
    void splice();
    void contentPair_data();
    void contentPair();
    void contentIndexes();
    void comboPosition();
    void eventUrls();
    void variableClash();
    void actionClash();
    void defaultField();
};

// The functions are called while the table is built and tokens() just compares. The spaces and the
// comma inside the link texts are part of the expected output.
void TestContentTokens::tokens_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected");
    QTest::newRow("logevent") << ContentTokens::logEvent(42) << "{logevent:42}";
    QTest::newRow("viewlink") << ContentTokens::viewLink(7, "Spring")
                              << "<a href=\"{viewlink:7}\">Spring</a>";
    QTest::newRow("viewlink self") << ContentTokens::viewLinkSelf()
                                   << "<a href=\"{viewlink}\"> Click here to view this email</a>";
    QTest::newRow("tellafriend") << ContentTokens::tellAFriend(7, "Spring")
                                 << "<a href=\"{tellafriend:7}\"> Tell a friend about, Spring</a>";
    QTest::newRow("tellafriend self")
        << ContentTokens::tellAFriendSelf() << "<a href=\"{tellafriend}\"> Tell a Friend</a>";
    QTest::newRow("embed") << ContentTokens::embed(9) << "{embed:9}";
    // An ID above 999 shows that digits aren't grouped, as a locale-aware conversion might do.
    QTest::newRow("addlist") << ContentTokens::addList(1203) << "{addlist:1203}";
    QTest::newRow("setfield") << ContentTokens::setField(5) << "{setfield:5}";
    QTest::newRow("negative id unpadded") << ContentTokens::logEvent(-3) << "{logevent:-3}";
}

void TestContentTokens::tokens()
{
    QFETCH(QString, token);
    QFETCH(QString, expected);
    QCOMPARE(token, expected);
}

// A name goes into the link's HTML, so angle brackets, ampersands and double quotes must come out
// as entities. parseNameHtml does the same for a parse name but keeps the braces, so {first}
// passes unchanged.
void TestContentTokens::namesBecomeTextNotMarkup()
{
    const QString name = QStringLiteral("<script>alert(1)</script> & \"x\"");
    const QString link = ContentTokens::viewLink(3, name);
    QVERIFY(!link.contains(QStringLiteral("<script>")));
    QCOMPARE(link, QStringLiteral("<a href=\"{viewlink:3}\">&lt;script&gt;alert(1)&lt;/script&gt; &amp; "
                                  "&quot;x&quot;</a>"));
    QVERIFY(!ContentTokens::tellAFriend(3, name).contains(QStringLiteral("<script>")));
    QCOMPARE(ContentTokens::parseNameHtml(QStringLiteral("{a<b>}")), QStringLiteral("{a&lt;b&gt;}"));
    QCOMPARE(ContentTokens::parseNameHtml(QStringLiteral("{first}")), QStringLiteral("{first}"));
}

// start and length describe the selection, with length 0 for a bare caret; T is the inserted text.
void TestContentTokens::splice_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");
    QTest::newRow("caret at start") << "abc" << 0 << 0 << "Tabc";
    QTest::newRow("caret at end") << "abc" << 3 << 0 << "abcT";
    QTest::newRow("selection replaced") << "abcdef" << 1 << 3 << "aTef";
    // The line break counts as one character: three characters from position 1 are b, the break
    // and c, which leaves a and d.
    QTest::newRow("across a line break") << "ab\ncd" << 1 << 3 << "aTd";
    QTest::newRow("empty text") << "" << 0 << 0 << "T";
    // A start of 10 is pulled back to 3, the end of the text. Nothing is left there to remove, so
    // T is appended.
    QTest::newRow("out of range clamps") << "abc" << 10 << 5 << "abcT";
}

void TestContentTokens::splice()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, expected);
    QCOMPARE(ContentTokens::splice(text, start, length, QStringLiteral("T")), expected);
}

// Position 0 is None and the counts include it, so a count of 1 means there are no real items.
// When both sides are None, the side the user didn't change moves to 1 if it has an item;
// otherwise the changed side goes back to 1.
void TestContentTokens::contentPair_data()
{
    QTest::addColumn<int>("html");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("htmlCount");
    QTest::addColumn<int>("textCount");
    QTest::addColumn<bool>("htmlChanged");
    QTest::addColumn<int>("newHtml");
    QTest::addColumn<int>("newText");
    QTest::newRow("not both none") << 0 << 2 << 3 << 3 << true << 0 << 2;
    QTest::newRow("html none, text offers") << 0 << 0 << 3 << 3 << true << 0 << 1;
    QTest::newRow("html none, no text items") << 0 << 0 << 3 << 1 << true << 1 << 0;
    QTest::newRow("text none, html offers") << 0 << 0 << 3 << 3 << false << 1 << 0;
    QTest::newRow("text none, no html items") << 0 << 0 << 1 << 2 << false << 0 << 1;
}

void TestContentTokens::contentPair()
{
    QFETCH(int, html);
    QFETCH(int, text);
    QFETCH(int, htmlCount);
    QFETCH(int, textCount);
    QFETCH(bool, htmlChanged);
    QFETCH(int, newHtml);
    QFETCH(int, newText);
    const ContentPair fixed = fixContentPair({html, text}, htmlCount, textCount, htmlChanged);
    QCOMPARE(fixed.html, newHtml);
    QCOMPARE(fixed.text, newText);
}

// None takes position 0, so the list item at index n has position n + 1: ID 12 at index 1 gives 2.
// An unknown ID gives 0, and contentIdAt returns 0 both for None and past the end, here from
// position 4.
void TestContentTokens::contentIndexes()
{
    const QList<qint32> ids{11, 12, 13};
    QCOMPARE(contentIndexOf(ids, 12), 2);
    QCOMPARE(contentIndexOf(ids, 99), 0);
    QCOMPARE(contentIdAt(ids, 0), 0);
    QCOMPARE(contentIdAt(ids, 3), 13);
    QCOMPARE(contentIdAt(ids, 4), 0);
}

// Plain indexes, with no None entry in front. An unknown value falls back to the first entry,
// while an empty list gives -1, which Qt uses for no selection.
void TestContentTokens::comboPosition()
{
    QCOMPARE(comboPositionOf({"a", "b"}, "b"), 1);
    QCOMPARE(comboPositionOf({"a", "b"}, "zz"), 0);
    QCOMPARE(comboPositionOf({}, "zz"), -1);
}

// The two automatic URLs come out with an empty line between them, and the address with AutoMap
// false doesn't appear.
void TestContentTokens::eventUrls()
{
    ArrayOfQVURL urls;
    for (const auto &[address, automatic] :
         {std::pair{"http://a/", true}, {"http://b/", false}, {"http://c/", true}}) {
        auto url = std::make_shared<QVURL>();
        url->URL = QString::fromLatin1(address);
        url->AutoMap = automatic;
        urls.append(url);
    }
    // A null entry must be skipped without being dereferenced.
    urls.append(nullptr);
    QCOMPARE(eventUrlsText(urls), QStringLiteral("http://a/\n\nhttp://c/\n"));
    QCOMPARE(eventUrlsText({}), QString());
}

static std::shared_ptr<QVVariable> variable(const QString &name, const QString &parse)
{
    auto v = std::make_shared<QVVariable>();
    v->Name = name;
    v->ParseName = parse;
    return v;
}

// A row holds its variable in one of two slots and the other is null. A match on the name or on
// the parse name is enough, both without regard to case; no clash gives an empty optional.
void TestContentTokens::variableClash()
{
    QList<WizardVariableRow> rows{{variable("First", "{first}"), nullptr},
                                  {nullptr, variable("Last", "{last}")}};
    QVERIFY(!variableClashMessage(rows, "Other", "{other}"));
    // The name alone clashes here, as {x} is free, and the message quotes First as stored.
    QCOMPARE(*variableClashMessage(rows, "FIRST", "{x}"),
             QStringLiteral("A variable with the name/parse of:First/{first} already exists."));
    // The second slot's message has no full stop; the last clash wins.
    QCOMPARE(*variableClashMessage(rows, "first", "{LAST}"),
             QStringLiteral("A variable with the name/parse of:Last/{last} already exists"));
}

// A choice gets its name from its event or, when that is null, from plain text. The wording
// depends on which of the two matched, so the full message is compared.
void TestContentTokens::actionClash()
{
    auto existing = std::make_shared<QVEvent>();
    existing->Name = QStringLiteral("Clicked Buy");
    QList<WizardActionChoice> choices{{existing, {}}, {nullptr, QStringLiteral("Opened")}};
    QVERIFY(!actionClashMessage(choices, "Fresh"));
    QCOMPARE(*actionClashMessage(choices, "clicked BUY"),
             QStringLiteral("An action with the name of: Clicked Buy already exists."));
    QCOMPARE(*actionClashMessage(choices, "OPENED"),
             QStringLiteral("A variable with the name of: Opened already exists."));
}

// Positions start at 1, with 0 for no match. A field matches by name, ignoring case, or by ID:
// CITY with ID 10 hits position 1 and then 2, so 2 is returned.
void TestContentTokens::defaultField()
{
    ArrayOfQVCompatibleField fields;
    for (const auto &[id, name] : {std::pair{10, "Email"}, {20, "city"}, {30, "Zip"}}) {
        auto f = std::make_shared<QVCompatibleField>();
        f->ID = id;
        f->Name = QString::fromLatin1(name);
        fields.append(f);
    }
    QCOMPARE(defaultFieldPosition(fields, "CITY", -1), 2);
    QCOMPARE(defaultFieldPosition(fields, "CITY", 30), 3); // a later match wins
    QCOMPARE(defaultFieldPosition(fields, "CITY", 10), 2);
    QCOMPARE(defaultFieldPosition(fields, "none", -1), 0);
}

// No widgets are created, so a main without a GUI is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestContentTokens)
#include "tst_contenttokens.moc"
