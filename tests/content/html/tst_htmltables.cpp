/*
 * Pins down the HTML lookup tables for entities, tag ids, element names and attribute names, along
 * with small text helpers and the position of table cells. The tests share no state: nearly all
 * pass literals to free functions, and the last one parses a small document and questions its
 * cells. RemoveComments and MovePrologueIntoBody change their first argument in place, whereas
 * helpers such as WideReplaceText return the new text. Search functions count positions from 1 and
 * return 0 for no match.
 */
#include "content/html/HtmlDom.h"
#include "content/html/HtmlTables.h"

#include <QtTest>

class TestHtmlTables : public QObject
{
    Q_OBJECT

private slots:
    void entityTable();
    void tagIds();
    void nameTables_data();
    void nameTables();
    void positions();
    void replaceText_data();
    void replaceText();
    void removeComments_data();
    void removeComments();
    void movePrologueIntoBody_data();
    void movePrologueIntoBody();
    void styleText();
    void colorToHtml();
    void percentEscapesDecodeInOnePass_data();
    void percentEscapesDecodeInOnePass();
    void ansi();
    void cells();
};

// The count of 252 is the size of the HTML 4 entity set. The samples include pairs that differ
// only in case, such as Agrave at 192 and agrave at 224, so names must keep their case.
void TestHtmlTables::entityTable()
{
    QCOMPARE(EntityCount(), 252);
    QCOMPARE(EntityName(169), u"copy");
    QCOMPARE(EntityName(8364), u"euro");
    QCOMPARE(EntityName(160), u"nbsp");
    QCOMPARE(EntityName(255), u"yuml");
    QCOMPARE(EntityName(192), u"Agrave");
    QCOMPARE(EntityName(224), u"agrave");
    QCOMPARE(EntityName(402), u"fnof");
    QCOMPARE(EntityName(9830), u"diams");
    QCOMPARE(EntityName(34), u"quot");
    QCOMPARE(EntityName(38), u"amp");
    QCOMPARE(EntityName(60), u"lt");
    QCOMPARE(EntityName(62), u"gt");
    // HTML 4 has no name for the apostrophe, so code 39 gives an empty name just as an ordinary
    // letter does.
    QVERIFY(EntityName(39).isEmpty());
    QVERIFY(EntityName(65).isEmpty());
    QVERIFY(EntityName(930).isEmpty()); // no capital final sigma
}

// Names are matched in any case. Names outside the table, including ones with a prefix such as
// o:p, map to TAGID_UNKNOWN instead of failing.
void TestHtmlTables::tagIds()
{
    QCOMPARE(tagIdForName(u"a"), TAGID_A);
    QCOMPARE(tagIdForName(u"TD"), TAGID_TD);
    QCOMPARE(tagIdForName(u"Style"), TAGID_STYLE);
    QCOMPARE(tagIdForName(u"optgroup"), TAGID_OPTGROUP);
    QCOMPARE(tagIdForName(u"section"), TAGID_UNKNOWN);
    QCOMPARE(tagIdForName(u"o:p"), TAGID_UNKNOWN);
    QCOMPARE(GetNameForTagID(TAGID_TABLE), QStringLiteral("TABLE"));
    // Some ids exist without a name, and the reverse lookup then returns an empty string.
    QVERIFY(GetNameForTagID(TAGID_GENERIC).isEmpty());
    QVERIFY(GetNameForTagID(TAGID_TC).isEmpty());
    // Every predefined name maps back to its own id.
    for (int id = TAGID_A; id <= TAGID_OPTGROUP; ++id) {
        const QString name = GetNameForTagID(id);
        // Ids without a name are skipped, since an empty string could not lead back to one
        // particular id.
        if (!name.isEmpty())
            QCOMPARE(int(tagIdForName(name)), id);
    }
    QVERIFY(IsInlineTagId(TAGID_SPAN) && !IsInlineTagId(TAGID_DIV));
    // WBR counts as an element with content in this table, unlike BR.
    QVERIFY(IsEmptyTagId(TAGID_BR) && !IsEmptyTagId(TAGID_WBR));
    QVERIFY(!AcceptsNbspTagId(TAGID_TEXTAREA) && !AcceptsNbspTagId(TAGID_TBODY) &&
            AcceptsNbspTagId(TAGID_TD));
    // The rule works by exclusion: a tag that is not known accepts a non-breaking space, while
    // TEXTAREA and TBODY are refused.
    QVERIFY(AcceptsNbspTagId(TAGID_UNKNOWN));
}

// One set of rows serves three lookups, with the first column naming the list to ask. The mixed
// case of the names shows that the lookups ignore it.
void TestHtmlTables::nameTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("member");
    QTest::newRow("BR empty") << "empty"
                              << "BR" << true;
    QTest::newRow("isindex empty") << "empty"
                                   << "isindex" << true;
    QTest::newRow("div not empty") << "empty"
                                   << "div" << false;
    QTest::newRow("checked boolean") << "boolean"
                                     << "Checked" << true;
    QTest::newRow("nowrap boolean") << "boolean"
                                    << "NOWRAP" << true;
    QTest::newRow("value not boolean") << "boolean"
                                       << "value" << false;
    QTest::newRow("abbr inline") << "inline"
                                 << "abbr" << true;
    QTest::newRow("var inline") << "inline"
                                << "VAR" << true;
    QTest::newRow("p not inline") << "inline"
                                  << "p" << false;
}

void TestHtmlTables::nameTables()
{
    QFETCH(QString, table);
    QFETCH(QString, name);
    QFETCH(bool, member);
    // Any table name other than "empty" or "boolean" ends up at the inline list, so a new list
    // needs its own branch here as well as its rows.
    const bool found = table == u"empty"     ? IsEmptyElementName(name)
                       : table == u"boolean" ? IsBooleanAttributeName(name)
                                             : IsInlineElementName(name);
    QCOMPARE(found, member);
    // The sizes catch an entry that was added or lost by accident; a deliberate change to a list
    // has to update its number here.
    QCOMPARE(EmptyElementNames().size(), 13);
    QCOMPARE(BooleanAttributeNames().size(), 12);
    QCOMPARE(InlineElementNames().size(), 32);
    // The enum value is the index, so the texts must stay in the order of the enum. The leading
    // space lets a text be appended directly to an open tag.
    QCOMPARE(AlignAttributeTexts().at(haCenter), QStringLiteral(" Align=\"center\""));
    QCOMPARE(VAlignAttributeTexts().at(haBaseline), QStringLiteral(" VAlign=\"baseline\""));
    QCOMPARE(JustifyCommandNames().at(2), QStringLiteral("JustifyCenter"));
}

void TestHtmlTables::positions()
{
    // In "abcb" the letter b stands at 2 and 4. A start of 0 searches from the beginning, and a
    // start of 3 passes over the first b but still reports 4, counted from the start of the text.
    QCOMPARE(WidePosEx(u"b", u"abcb", 0), 2);
    QCOMPARE(WidePosEx(u"b", u"abcb", 3), 4);
    QCOMPARE(WidePosEx(u"b", u"abcb", 5), 0); // beyond length(text) - length(sub) + 1
    // An empty search text finds nothing rather than matching at the start position.
    QCOMPARE(WidePosEx(u"", u"abcb", 1), 0);
    QCOMPARE(WidePosExText(u"B", u"abcb", 3), 4);
    QCOMPARE(WidePosText(u"HTML", u"<html>"), 2);
    QVERIFY(WideSameText(u"Body", u"BODY"));
    // Case is ignored in the ordering too: by character code B (66) would come before a (97) and
    // the result would be positive.
    QCOMPARE(WideCompareText(u"a", u"B"), -1);
}

void TestHtmlTables::replaceText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QString>("result");
    // The four letters hold two pairs, each replaced by one a. Searching the result again would
    // shrink it further to a single a.
    QTest::newRow("inserted text not searched again") << "aaaa"
                                                      << "aa"
                                                      << "a" << false << true << "aa";
    QTest::newRow("first only") << "xAyA"
                                << "A"
                                << "b" << false << false << "xbyA";
    // The new text contains the old one, so a search that resumed inside the inserted text would
    // never finish.
    QTest::newRow("ignore case") << "xAya"
                                 << "a"
                                 << "[a]" << true << true << "x[a]y[a]";
    QTest::newRow("case kept") << "xAya"
                               << "a"
                               << "b" << false << true << "xAyb";
    QTest::newRow("absent") << "xyz"
                            << "q"
                            << "b" << false << true << "xyz";
}

void TestHtmlTables::replaceText()
{
    QFETCH(QString, text);
    QFETCH(QString, oldText);
    QFETCH(QString, newText);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, all);
    QFETCH(QString, result);
    QCOMPARE(WideReplaceText(text, oldText, newText, ignoreCase, all), result);
}

void TestHtmlTables::removeComments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    // The closed comment is removed, while an opener without an end stays together with the text
    // behind it.
    QTest::newRow("closed then unterminated") << "a<!-- x -->b<!-- y"
                                              << "ab<!-- y";
    QTest::newRow("two") << "<!--1-->a<!--2-->b"
                         << "ab";
    // An end marker ahead of the first opener stops the work, and the complete comment after it
    // stays too.
    QTest::newRow("end before start stops") << "--> a <!-- b -->"
                                            << "--> a <!-- b -->";
}

void TestHtmlTables::removeComments()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    RemoveComments(text);
    QCOMPARE(text, result);
}

void TestHtmlTables::movePrologueIntoBody_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("result");
    // Only the loose text "hello" moves; the doctype and the comment keep their place in front of
    // the html tag.
    QTest::newRow("same text") << "<!DOCTYPE x><!-- c -->hello<html><body>b</body></html>"
                               << "<!DOCTYPE x><!-- c -->hello<html><body>b</body></html>"
                               << "<!DOCTYPE x><!-- c --><html><body>hellob</body></html>";
    // The text is taken from the source and inserted into the target, behind the complete body tag
    // with its attributes. The source's own body tag does not matter for the place.
    QTest::newRow("body with attributes") << "<html><body class=\"x\">b</body></html>"
                                          << "pre<html><body>"
                                          << "<html><body class=\"x\">preb</body></html>";
    QTest::newRow("no prologue") << "<html><body>b</body></html>"
                                 << "<html><body>b</body></html>"
                                 << "<html><body>b</body></html>";
    // Without a body tag in the target there is nowhere to put the text, so the target stays as it
    // was.
    QTest::newRow("no body") << "<html>x</html>"
                             << "pre<html>"
                             << "<html>x</html>";
}

void TestHtmlTables::movePrologueIntoBody()
{
    QFETCH(QString, target);
    QFETCH(QString, source);
    QFETCH(QString, result);
    MovePrologueIntoBody(target, source);
    QCOMPARE(target, result);
}

// With the flag set, only property names become lower case. Values keep their spelling, which
// matters for a URL such as A.GIF, where the server may distinguish case.
void TestHtmlTables::styleText()
{
    QCOMPARE(GetStyleText(QStringLiteral("FONT-SIZE: 12PX; COLOR: Red"), true),
             QStringLiteral("font-size: 12PX; color: Red"));
    QCOMPARE(GetStyleText(QStringLiteral("FONT-SIZE: 12PX"), false), QStringLiteral("FONT-SIZE: 12PX"));
    QCOMPARE(GetStyleText(QStringLiteral("BACKGROUND: URL(A.GIF); WIDTH: 1px"), true),
             QStringLiteral("background: URL(A.GIF); width: 1px"));
}

void TestHtmlTables::colorToHtml()
{
    QCOMPARE(ColorToHTML(QColor(255, 0, 0)), QStringLiteral("#FF0000"));
    // Each channel takes two digits, in the order red, green, blue: 10 gives 0A, 171 gives AB and
    // 255 gives FF. Without the padding the colour would have five digits.
    QCOMPARE(ColorToHTML(QColor(10, 171, 255)), QStringLiteral("#0AABFF"));
}

void TestHtmlTables::percentEscapesDecodeInOnePass_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::newRow("space") << "C:\\My%20Files\\a.gif"
                           << "C:\\My Files\\a.gif";
    // %25 becomes a percent sign and the 41 behind it stays plain text. A second pass would read
    // %41 and produce "100A".
    QTest::newRow("decoded percent stays") << "100%2541"
                                           << "100%41";
    // A percent sign that is not followed by two hex digits is copied as it stands, also at the
    // very end of the text.
    QTest::newRow("lone percent") << "50% off%"
                                  << "50% off%";
    QTest::newRow("bad hex") << "%zz%4"
                             << "%zz%4";
    // One escape yields one character with that code, here U+00C3; it is not treated as a byte of
    // a UTF-8 sequence.
    QTest::newRow("lower hex") << "%c3" << QString(QChar(0xC3));
}

void TestHtmlTables::percentEscapesDecodeInOnePass()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(DecodePercentEscapes(text), result);
}

void TestHtmlTables::ansi()
{
    // The checks below rest on this code page. The euro sign shows why comparing the code point
    // with 255 would not do: 0x20AC lies far above it, yet has a byte in 1252.
    QCOMPARE(ThreadAnsiCodePage(), 1252);
    QVERIFY(IsAnsiRepresentable(0xE9));
    QVERIFY(IsAnsiRepresentable(0x20AC)); // the euro sign has a byte in 1252
    QVERIFY(!IsAnsiRepresentable(0x4E2D));
    QByteArray ansi;
    // The second argument receives the encoded bytes, one per character here, and may be left out
    // as in the last check.
    QVERIFY(IsAnsiText(u"Caf\u00E9", &ansi));
    QCOMPARE(ansi, QByteArray("Caf\xE9"));
    QVERIFY(!IsAnsiText(u"\u4E2D"));
}

void TestHtmlTables::cells()
{
    auto doc = parseHtmlDocument(QStringLiteral(
        "<table><tr><td colspan=2>a</td><td>b</td></tr><tr><td>only</td></tr></table>"
        "<table><tbody><tr><td>x</td></tr></tbody><tbody><tr><td>y</td></tr></tbody></table>"));
    // The cells come in document order, so indexes 0 to 2 belong to the first table and 3 and 4 to
    // the second.
    const auto cells = doc->getElementsByTagName(u"td");
    QCOMPARE(cells.size(), size_t(5));
    // Columns count from 1 and a span is included: the first cell covers columns 1 and 2, so its
    // neighbour ends at 3.
    QCOMPARE(CellColumnEnd(*cells[0]), 2);
    QCOMPARE(CellColumnEnd(*cells[1]), 3);
    QVERIFY(IsFirstCellInRow(*cells[0]) && !IsLastCellInRow(*cells[0]));
    QVERIFY(IsLastCellInRow(*cells[1]));
    // A cell alone in its row is both first and last.
    QVERIFY(IsFirstCellInRow(*cells[2]) && IsLastCellInRow(*cells[2]));
    QCOMPARE(CellRowNumber(*cells[0]), 1);
    QCOMPARE(CellRowNumber(*cells[2]), 2);
    QCOMPARE(CellRowNumber(*cells[4]), 2); // rows count across the sections of the table
}

QTEST_GUILESS_MAIN(TestHtmlTables)
#include "tst_htmltables.moc"
