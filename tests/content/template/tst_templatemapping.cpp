// The token and link rules of the template wizard's variable and action steps, without windows.

#include "content/template/TemplateMapping.h"

#include <QtTest>

using namespace QVWebServices;

namespace {

// Makes a variable as the server would list it. The parse name includes its braces, because it is
// compared with whole tokens such as {City}.
std::shared_ptr<QVVariable> variable(qint32 id, const QString &name, const QString &parseName,
                                     bool shared = false)
{
    auto v = std::make_shared<QVVariable>();
    v->ID = id;
    v->Name = name;
    v->ParseName = parseName;
    v->Shared = shared;
    return v;
}

// Makes an action for the link tests. The three flags are easy to swap in a call: user-defined,
// system, shared. The defaults describe an ordinary action of the user's own.
std::shared_ptr<QVEvent> makeEvent(qint32 id, const QString &name, bool userDefined = true,
                                   bool system = false, bool shared = false)
{
    auto e = std::make_shared<QVEvent>();
    e->ID = id;
    e->Name = name;
    e->UserDefined = userDefined;
    e->System = system;
    e->Shared = shared;
    return e;
}

// Reduces the found variables to their tokens, in the order found, so that one QCOMPARE checks
// content, order and count together.
QStringList tokensOf(const QList<TImpVar> &vars)
{
    QStringList out;
    for (const auto &v : vars)
        out.append(v.Token);
    return out;
}

// Does the same for links; each target includes its tracking token if it has one.
QStringList targetsOf(const QList<TImpEvent> &events)
{
    QStringList out;
    for (const auto &e : events)
        out.append(e.Target);
    return out;
}

} // namespace

// Some slots share their name with the function they test. Inside the class the slot hides that
// function, so those calls are written with a leading :: to reach the global one.
class TestTemplateMapping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void tokens_data();
    void tokens();
    void braceBeforeQuoteIsTurned();
    void reservedTokens_data();
    void reservedTokens();
    void variableChoicesAndDefaults();
    void autoVariableName();
    void replacements_data();
    void replacements();
    void links_data();
    void links();
    void linkRewriteRoundTrip_data();
    void linkRewriteRoundTrip();
    void systemLinks_data();
    void systemLinks();
    void actionTokenHelpers_data();
    void actionTokenHelpers();
    void autoActionName_data();
    void autoActionName();
    void actionChoicesOrder();
    void toolTipsStayText();
};

// Rows for finding tokens. Open and close are columns of their own because the user may choose the
// delimiters; the expected tokens include them.
void TestTemplateMapping::tokens_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QStringList>("tokens");
    QTest::newRow("two tokens") << "<p>Hi {fname}, from {city}</p>"
                                << "{"
                                << "}" << QStringList{"{fname}", "{city}"};
    // One entry stands for all spellings, so the user maps City once. Replacing later ignores case
    // too, which is why the other spellings are still caught.
    QTest::newRow("duplicates ignore case, first spelling kept") << "{City} and {CITY} and {city}"
                                                                 << "{"
                                                                 << "}" << QStringList{"{City}"};
    QTest::newRow("own delimiters") << "[[name]] and {notme}"
                                    << "[["
                                    << "]]" << QStringList{"[[name]]"};
    // Parentheses, stars and the dot would change the meaning of a pattern if they went into it
    // unescaped.
    QTest::newRow("delimiters that are regex characters") << "(*a*) and (*b.c*)"
                                                          << "(*"
                                                          << "*)" << QStringList{"(*a*)", "(*b.c*)"};
    // The match starts at the first open and stops at the first close, so the last brace of the
    // text stays outside the token.
    QTest::newRow("nested: the shortest from the first open") << "{outer{inner}}"
                                                              << "{"
                                                              << "}" << QStringList{"{outer{inner}"};
    // By the same rule a forgotten close swallows the next token: {name} is not found on its own
    // here.
    QTest::newRow("unterminated open runs to the next close on the line")
        << "{broken and {name}"
        << "{"
        << "}" << QStringList{"{broken and {name}"};
    QTest::newRow("a line break ends a token") << "{bro\nken} {ok}"
                                               << "{"
                                               << "}" << QStringList{"{ok}"};
    // The limit counts the characters between the delimiters, not the delimiters themselves.
    QTest::newRow("100 characters fit, 101 do not")
        << "{" + QString(100, 'a') + "} {" + QString(101, 'b') + "}"
        << "{"
        << "}" << QStringList{"{" + QString(100, 'a') + "}"};
    QTest::newRow("empty token is no token") << "{}"
                                             << "{"
                                             << "}" << QStringList{};
    // Tokens with a meaning of their own are not offered for mapping, in any case and with or
    // without a number. {#hash} stays because the hash rule looks at the very first character,
    // which is a brace here.
    QTest::newRow("reserved and action tokens only")
        << "{viewlink} {logevent:12} {LogEvent:3}x {imagepath} {#hash} {pref:1} {now}"
        << "{"
        << "}" << QStringList{"{#hash}"};
    QTest::newRow("not ASCII") << "{größe} {名前}"
                               << "{"
                               << "}" << QStringList{"{größe}", "{名前}"};
}

// The html is a plain local because findTemplateVariables may rewrite it, as
// braceBeforeQuoteIsTurned shows.
void TestTemplateMapping::tokens()
{
    QFETCH(QString, html);
    QFETCH(QString, open);
    QFETCH(QString, close);
    QFETCH(QStringList, tokens);
    QCOMPARE(tokensOf(findTemplateVariables(html, open, close)), tokens);
}

// A brace directly before the opening quote of an attribute swaps places with it, so that the
// token lies inside the quotes. The change is made in the caller's string, which must therefore be
// used from then on in place of the original.
void TestTemplateMapping::braceBeforeQuoteIsTurned()
{
    QString html = QStringLiteral("<a title={\"x\"}>{name}</a>");
    const auto found = findTemplateVariables(html, QStringLiteral("{"), QStringLiteral("}"));
    QCOMPARE(html, QStringLiteral("<a title=\"{x\"}>{name}</a>"));
    // Only the opening pair is swapped. The quote after x stays where it was and so becomes part
    // of the first token.
    QCOMPARE(tokensOf(found), (QStringList{"{x\"}", "{name}"}));
}

// Three kinds of rule meet here: a leading hash, whole tokens compared in any case, and fragments
// that may stand anywhere in the token.
void TestTemplateMapping::reservedTokens_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("reserved");
    QTest::newRow("hash") << "#x}" << true;
    QTest::newRow("exact any case") << "{MessageOpen}" << true;
    // {viewlink} is reserved only as a whole, so one more letter makes it a token the user can
    // map.
    QTest::newRow("exact only") << "{viewlinks}" << false;
    // The fragment is found behind other text, so a token cannot escape the rule by starting with
    // something harmless.
    QTest::newRow("contained") << "{x javascript:void}" << true;
    QTest::newRow("mailto") << "{mailto:a@b}" << true;
    QTest::newRow("setpref") << "{setpref:2}" << true;
    QTest::newRow("plain") << "{firstname}" << false;
}

void TestTemplateMapping::reservedTokens()
{
    QFETCH(QString, token);
    QFETCH(bool, reserved);
    QCOMPARE(IsReservedToken(token), reserved);
}

// Builds the list for a variable picker and checks the choice made for a token. The expected
// positions are 0 and 1 for own variables, 2 a separator, 3 the shared one, 4 a separator, 5 and 6
// the two ways to create a new one.
void TestTemplateMapping::variableChoicesAndDefaults()
{
    const ArrayOfQVVariable own{variable(1, "First name", "{firstname}"), variable(2, "City", "{City}")};
    const ArrayOfQVVariable shared{variable(9, "Region", "{region}", true)};
    const auto choices = buildVariableChoices(own, shared);
    QStringList names;
    for (const auto &c : choices)
        names.append(c->displayName());
    // A separator shows as a single blank, so it appears in the list of names like any other
    // entry.
    QCOMPARE(names, (QStringList{"First name", "City", " ", "Region", " ", "Auto-Create New Variable",
                                 "Manually Create New Variable"}));
    QVERIFY(choices.at(3)->IsShared && choices.at(2)->IsSeparator && choices.at(5)->AutoCreate &&
            choices.at(6)->ManualCreate);

    // Starts as true so that the next check proves the call clears the flag, not merely that it
    // leaves it alone.
    bool autoSelected = true;
    // The token matches the parse name {City} in any case, which selects position 1.
    QCOMPARE(defaultVariableChoice(choices, "{CITY}", &autoSelected), 1);
    QVERIFY(!autoSelected);
    QCOMPARE(defaultVariableChoice(choices, "{region}", &autoSelected), 3);
    // No variable has this parse name, so the choice falls on auto-create at position 5 and the
    // flag reports it.
    QCOMPARE(defaultVariableChoice(choices, "{zip}", &autoSelected), 5);
    QVERIFY(autoSelected);

    // Without shared variables there is one separator only.
    QCOMPARE(buildVariableChoices(own, {}).size(), 5);
}

// The name is what remains after the delimiters are cut from both ends. They may be longer than
// one character, and blanks inside the name are kept.
void TestTemplateMapping::autoVariableName()
{
    QCOMPARE(::autoVariableName("{city}", "{", "}"), QStringLiteral("city"));
    QCOMPARE(::autoVariableName("[[first name]]", "[[", "]]"), QStringLiteral("first name"));
}

// The pairs column lists token and parse name in turn, which replacements() folds into a list.
void TestTemplateMapping::replacements_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("pairs"); // token, parse name, ...
    QTest::addColumn<QString>("expected");
    QTest::newRow("every occurrence in any case")
        << "{fname} {FName} <b>{fname}</b>" << QStringList{"{fname}", "{firstname}"}
        << "{firstname} {firstname} <b>{firstname}</b>";
    // All tokens are replaced in one pass over the original text. Replacing pair after pair would
    // turn the {firstname} just written for {fname} into {first} as well, giving {first} {first}.
    QTest::newRow("a written parse name is not taken for another token")
        << "{fname} {firstname}" << QStringList{"{fname}", "{firstname}", "{firstname}", "{first}"}
        << "{firstname} {first}";
    // The braces belong to the token, so {a} does not match inside {ab} and each gets its own
    // value, whatever the order of the pairs.
    QTest::newRow("longer token first") << "{a}{ab}" << QStringList{"{a}", "{x}", "{ab}", "{y}"} << "{x}{y}";
    // The value is written into HTML, here inside an attribute as well as in text. Unescaped, its
    // quote would end the title and its script tag would become live.
    QTest::newRow("parse name from the server is escaped")
        << "<p title=\"{t}\">{t}</p>" << QStringList{"{t}", "{\"><script>}"}
        << "<p title=\"{&quot;&gt;&lt;script&gt;}\">{&quot;&gt;&lt;script&gt;}</p>";
    // An empty list must return the text as it is; a pattern built from no tokens could otherwise
    // match everywhere.
    QTest::newRow("nothing to replace") << "{a}" << QStringList{} << "{a}";
}

// Steps through the pairs by two. The condition i + 1 < size keeps the second index in range and
// ends at once for an empty list.
void TestTemplateMapping::replacements()
{
    QFETCH(QString, html);
    QFETCH(QStringList, pairs);
    QFETCH(QString, expected);
    QList<TokenReplacement> list;
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        list.append({pairs.at(i), pairs.at(i + 1)});
    QCOMPARE(applyTokenReplacements(html, list), expected);
}

// Rows for finding links, with the expected targets and action ids; -1 stands for a link without a
// usable action.
void TestTemplateMapping::links_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("text");
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<QList<qint32>>("eventIds");
    // Covers the three ways to write an attribute value, and blanks around the equals sign. The
    // &amp; stays encoded, because the target must be a literal piece of the content for rewriting
    // to work; the bare address ends at the blank.
    QTest::newRow("quoted, single quoted, bare")
        << "<a href=\"http://a.example/\">a</a><a HREF = 'https://b.example/x?y=1&amp;z=2'>b</a>"
           "<a href=http://c.example/ class=x>c</a>"
        << false << QStringList{"http://a.example/", "https://b.example/x?y=1&amp;z=2", "http://c.example/"}
        << QList<qint32>{-1, -1, -1};
    QTest::newRow("with and without tracking")
        << "<a href=\"{logevent:12}http://a.example/\">a</a><a href=\"http://b.example/\">b</a>" << false
        << QStringList{"{logevent:12}http://a.example/", "http://b.example/"} << QList<qint32>{12, -1};
    // A token that names no known action gives no id, but the link is still listed with its token
    // intact.
    QTest::newRow("token not numeric") << "<a href=\"{logevent:abc}http://a.example/\">a</a>" << false
                                       << QStringList{"{logevent:abc}http://a.example/"} << QList<qint32>{-1};
    // Anchors, empty addresses and links the server fills in itself cannot be tracked. They match
    // in any case and also with a number, as in {ViewLink:3}.
    QTest::newRow("server links and anchors left out")
        << "<a href=\"#top\">t</a><a href=\"{viewlink}\">v</a><a href=\"{ViewLink:3}\">v</a>"
           "<a href=\"{tellafriend}\">f</a><a href=\"{preferences}\">p</a><a href=\"{rsslink}\">r</a>"
           "<a href=\"\">empty</a><a href=\"http://ok.example/\">ok</a>"
        << false << QStringList{"http://ok.example/"} << QList<qint32>{-1};
    // The first link names a system action by its id and the second by its name; only the user's
    // own action 2 is left.
    QTest::newRow("system action left out")
        << "<a href=\"{logevent:1}http://a.example/\">a</a><a "
           "href=\"{logevent:Opened}http://b.example/\">b</a>"
           "<a href=\"{logevent:2}http://c.example/\">c</a>"
        << false << QStringList{"{logevent:2}http://c.example/"} << QList<qint32>{2};
    // In plain text an address runs to the next white space, so the full stop after the last one
    // counts as part of it.
    QTest::newRow("text content")
        << "Go to http://a.example/x now, or {logevent:7}https://b.example/ and HTTPS://C.example/." << true
        << QStringList{"http://a.example/x", "{logevent:7}https://b.example/", "HTTPS://C.example/."}
        << QList<qint32>{-1, 7, -1};
    QTest::newRow("no links") << "<p>nothing</p>" << false << QStringList{} << QList<qint32>{};
}

// Checks a scan in three ways: the targets, the ids and that no text got lost.
void TestTemplateMapping::links()
{
    QFETCH(QString, content);
    QFETCH(bool, text);
    QFETCH(QStringList, targets);
    QFETCH(QList<qint32>, eventIds);
    // Two system actions and one of the user's own. They let the scan tell {logevent:1} and
    // {logevent:Opened} from {logevent:2}.
    const ArrayOfQVEvent events{makeEvent(1, "Open", false, true), makeEvent(5, "Opened", false, true),
                                makeEvent(2, "Click", true, false)};
    const LinkScan scan = findTemplateLinks(content, text, "{", "}", events);
    QCOMPARE(targetsOf(scan.events), targets);
    QList<qint32> ids;
    for (const auto &e : scan.events)
        ids.append(e.EventID);
    QCOMPARE(ids, eventIds);
    // The text before each link and the links, joined, give the content back.
    QString joined;
    for (const auto &e : scan.events)
        joined += e.TextBefore + e.Target;
    // Links left out of the list must turn up in the text before the next link or in the tail.
    // rewriteLinks builds its result from the same pieces, so any gap here would drop content from
    // the template.
    QCOMPARE(joined + scan.linkTail, content);
}

// Each row scans content, assigns one action per link and gives the exact text expected after
// writing it back.
void TestTemplateMapping::linkRewriteRoundTrip_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("text");
    QTest::addColumn<QList<qint32>>("actions"); // -1: not tracked
    QTest::addColumn<QString>("expected");
    QTest::newRow("tracked gets the token in front")
        << "<a href=\"http://a.example/\">a</a> tail" << false << QList<qint32>{40}
        << "<a href=\"{logevent:40}http://a.example/\">a</a> tail";
    // The old token is replaced whatever its case, and the new one is written in lower case. The
    // 12 in the path is not touched, so the replacement covers the token and not its number.
    QTest::newRow("old token replaced")
        << "<a href='{LOGEVENT:12}http://a.example/12/'>a</a>" << false << QList<qint32>{41}
        << "<a href='{logevent:41}http://a.example/12/'>a</a>";
    // The token ends at the first closing brace. The second 12} belongs to the address and must
    // survive.
    QTest::newRow("untracked loses its token, keeps the rest of the address")
        << "<a href=\"{logevent:12}http://a.example/12}x\">a</a>" << false << QList<qint32>{-1}
        << "<a href=\"http://a.example/12}x\">a</a>";
    // Choices go by position: -1 leaves the first link alone and 7 goes to the second.
    QTest::newRow("two links, one tracked")
        << "<p><a href=\"http://a.example/\">a</a> and <a href=\"http://b.example/\">b</a></p>" << false
        << QList<qint32>{-1, 7}
        << "<p><a href=\"http://a.example/\">a</a> and <a href=\"{logevent:7}http://b.example/\">b</a></p>";
    QTest::newRow("text content") << "See {logevent:3}http://a.example/ today" << true << QList<qint32>{9}
                                  << "See {logevent:9}http://a.example/ today";
}

// Scans and rewrites with nothing in between, so any difference from the original text comes from
// the chosen actions alone.
void TestTemplateMapping::linkRewriteRoundTrip()
{
    QFETCH(QString, content);
    QFETCH(bool, text);
    QFETCH(QList<qint32>, actions);
    QFETCH(QString, expected);
    // The list of actions is empty, so no link here can be left out as a system action and each
    // one needs its choice.
    const LinkScan scan = findTemplateLinks(content, text, "{", "}", {});
    QList<std::optional<qint32>> chosen;
    // Turns the table's -1 into nullopt, which rewriteLinks reads as not tracked. The list must
    // line up with scan.events.
    for (qint32 a : actions)
        chosen.append(a < 0 ? std::nullopt : std::optional<qint32>(a));
    QCOMPARE(rewriteLinks(scan.events, chosen, scan.linkTail), expected);
}

// The decision behind the links left out by findTemplateLinks, tested on single targets.
void TestTemplateMapping::systemLinks_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("system");
    QTest::newRow("anchor") << "#x" << true;
    QTest::newRow("tellafriend upper case") << "{TellAFriend:2}" << true;
    QTest::newRow("system by id") << "{logevent:1}http://x" << true;
    // The text after the colon may be a name instead of a number; OPENED finds the action called
    // Opened.
    QTest::newRow("system by name any case") << "{logevent:OPENED}http://x" << true;
    QTest::newRow("user action") << "{logevent:2}http://x" << false;
    // An id missing from the list does not count as a system action, so the link stays open to the
    // user for mapping.
    QTest::newRow("unknown action") << "{logevent:99}http://x" << false;
    QTest::newRow("plain") << "http://x" << false;
}

void TestTemplateMapping::systemLinks()
{
    QFETCH(QString, target);
    QFETCH(bool, system);
    const ArrayOfQVEvent events{makeEvent(1, "Open", false, true), makeEvent(5, "Opened", false, true),
                                makeEvent(2, "Click", true, false)};
    QCOMPARE(IsSystemLink(target, events), system);
}

// One address goes through three helpers: reading the id, removing the token and making a caption
// to show.
void TestTemplateMapping::actionTokenHelpers_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<qint32>("id");
    QTest::addColumn<QString>("stripped");
    QTest::addColumn<QString>("caption");
    // The caption drops the token and the scheme. The ampersand is doubled because Qt widgets take
    // a single one as the mark of a keyboard shortcut and would not show it.
    QTest::newRow("token") << "{logevent:12}http://a.example/12/?a=1&b=2" << 12
                           << "http://a.example/12/?a=1&b=2"
                           << "a.example/12/?a=1&&b=2";
    QTest::newRow("none") << "https://a.example/" << -1 << "https://a.example/"
                          << "a.example/";
    QTest::newRow("unclosed") << "{logevent:12http://a" << -1 << "{logevent:12http://a"
                              << "{logevent:12a";
}

void TestTemplateMapping::actionTokenHelpers()
{
    QFETCH(QString, href);
    QFETCH(qint32, id);
    QFETCH(QString, stripped);
    QFETCH(QString, caption);
    QCOMPARE(actionIdInLink(href), id);
    QCOMPARE(withoutActionToken(href), stripped);
    QCOMPARE(linkCaption(href), caption);
}

// Up to 60 characters the address itself is the name. Beyond that the name has a fixed length: 30
// from the start, 3 dots and 31 from the end make 64.
void TestTemplateMapping::autoActionName_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("nameLength");
    QTest::newRow("60 kept") << 60 << 60;
    QTest::newRow("61 shortened") << 61 << 64;
    QTest::newRow("200 shortened") << 200 << 64;
}

// Builds an address of the exact length, so that the limit can be tested on both sides, at 60 and
// at 61.
void TestTemplateMapping::autoActionName()
{
    QFETCH(int, length);
    QFETCH(int, nameLength);
    QString href = QStringLiteral("http://");
    for (int i = 0; href.size() < length; ++i)
        href += QChar('a' + i % 26);
    const QString name = ::autoActionName(href);
    QCOMPARE(name.size(), nameLength);
    if (length > 60) {
        QCOMPARE(name.left(30), href.left(30));
        QCOMPARE(name.mid(30, 3), QStringLiteral("..."));
        QCOMPARE(name.right(31), href.right(31));
    }
}

// Lists own actions first, then shared ones, then the two create entries, with a separator closing
// each group that has entries. The system action Open is not offered.
void TestTemplateMapping::actionChoicesOrder()
{
    const ArrayOfQVEvent own{makeEvent(1, "Open", false, true), makeEvent(2, "Click", true),
                             makeEvent(3, "Buy", true)};
    const ArrayOfQVEvent shared{makeEvent(8, "Partner", true, false, true)};
    auto names = [](const ActionChoices &choices) {
        QStringList out;
        for (const auto &c : choices)
            out.append(c->displayName());
        return out;
    };
    QCOMPARE(names(buildActionChoices(own, shared)),
             (QStringList{"Click", "Buy", " ", "Partner", " ", "Auto-Create New Action",
                          "Manually Create New Action", " "}));
    // An empty group brings no separator either, so the list does not begin with a blank line.
    QCOMPARE(names(buildActionChoices({}, shared)),
             (QStringList{"Partner", " ", "Auto-Create New Action", "Manually Create New Action", " "}));
    // Even with no actions at all the two create entries and their separator remain, so the list
    // is not empty.
    QCOMPARE(names(buildActionChoices({}, {})),
             (QStringList{"Auto-Create New Action", "Manually Create New Action", " "}));
}

// Qt shows a tool tip as rich text if it looks like markup. A token can hold anything found in a
// template, so text with tags is escaped, while ordinary text comes back unchanged.
void TestTemplateMapping::toolTipsStayText()
{
    QCOMPARE(plainToolTip("{city}"), QStringLiteral("{city}"));
    const QString markup = plainToolTip("<b>{x}</b>");
    // Looks for the escaped tag rather than comparing the whole string, so the helper may put
    // something of its own around the text.
    QVERIFY(markup.contains("&lt;b&gt;"));
    QVERIFY(!markup.contains("<b>"));
}

// No window is opened by these rules, so the application runs without a GUI. The moc file is
// included because the test class is declared in this source file.
QTEST_GUILESS_MAIN(TestTemplateMapping)
#include "tst_templatemapping.moc"
