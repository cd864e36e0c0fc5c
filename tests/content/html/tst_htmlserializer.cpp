/*
 * Pins down, mostly by exact string comparison, what HtmlSerializer writes for parsed pages and
 * for nodes built by hand. The usual path is a short page through parseHtmlDocument, then through
 * bodyContent or write under a chosen set of options. Many tests add a second round: the written
 * text is parsed and written again and must not change, because a saved page is loaded and saved
 * again. The golden pages take the longer way through GetSource, with PageView as the source, and
 * compare with files on disk. The test class has no members, so each test builds its own documents
 * and serializers.
 */
#include "content/html/HtmlDom.h"
#include "content/html/HtmlSerializer.h"
#include "content/html/HtmlSourceText.h"

#include <QtTest>

using Opt = TProfDHTMLEditSourceCodeOption;
using Options = TProfDHTMLEditSourceCodeOptions;
// Lets the option flags travel in a test data column, as addColumn and QFETCH store values in a
// QVariant.
Q_DECLARE_METATYPE(TProfDHTMLEditSourceCodeOptions)

namespace {

// The console's options without indentation, so a body's content comes out on one line.
Options flat()
{
    Options o = consoleSourceCodeOptions();
    o.setFlag(Opt::IndentSource, false);
    return o;
}

// The body's content of a page, written under the options.
QString bodyContent(const QString &html, Options options = flat())
{
    auto doc = parseHtmlDocument(html);
    HtmlSerializer serializer(options);
    QString out;
    // Children are written one call at a time and joined, so whatever the body itself would put
    // around them is absent. front() relies on the parser supplying a body even for a bare
    // fragment such as "a<BR>b".
    for (const auto &child : doc->getElementsByTagName(u"body").front()->childNodes())
        out += serializer.SerializeNode(*child).text;
    return out;
}

// Drops the count of failed nodes, so here a failure shows up just as wrong text.
// failedNodeIsCounted looks at the count itself.
QString write(const HtmlNode &node, Options options = flat())
{
    return HtmlSerializer(options).SerializeNode(node).text;
}

// An unreadable file and an empty one both give an empty string. The file is opened without text
// mode, so the CR LF pairs in expected pages are compared as stored.
QString readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

} // namespace

// A slot ending in _data fills the rows for the slot of the same name without that ending, which
// then runs once for each row.
class TestHtmlSerializer : public QObject
{
    Q_OBJECT

private slots:
    void consoleOptions();
    void elements_data();
    void elements();
    void indentation();
    void whitespaceDoesNotGrowOnRoundTrips();
    void emptyElementTerminators_data();
    void emptyElementTerminators();
    void addNbsp();
    void addNbspOnlyWhereTextStands();
    void preformattedLeadingLineBreak_data();
    void preformattedLeadingLineBreak();
    void carriageReturnsInText();
    void textAtTheEndOfAForm();
    void pageWrittenOnceIsAFixedPoint_data();
    void pageWrittenOnceIsAFixedPoint();
    void booleanAttributes_data();
    void booleanAttributes();
    void quotedValuesEscapeQuotesOnly_data();
    void quotedValuesEscapeQuotesOnly();
    void scriptAndStyleTextIsRaw();
    void encodeText_data();
    void encodeText();
    void comments_data();
    void comments();
    void parsedCommentsAreWholeComments();
    void unknownElementNamesReadBackTheSame();
    void malformedAttributesReadBackTheSame_data();
    void malformedAttributesReadBackTheSame();
    void strayEndTagsAndGenericElements();
    void elementReachedTwiceIsWrittenOnce();
    void tagsSubstitution();
    void addresses_data();
    void addresses();
    void failedNodeIsCounted();
    void goldenPages_data();
    void goldenPages();
};

void TestHtmlSerializer::consoleOptions()
{
    const Options o = consoleSourceCodeOptions();
    QVERIFY(o.testFlag(Opt::LowercaseElementNames) && o.testFlag(Opt::TerminateComments) &&
            o.testFlag(Opt::LowercaseAttributeNames) && o.testFlag(Opt::QuoteAttributeValues) &&
            o.testFlag(Opt::LowercaseStylePropertyNames) && o.testFlag(Opt::UseEntityReferences) &&
            o.testFlag(Opt::Preserve8BitCharacters) && o.testFlag(Opt::IndentSource));
    QVERIFY(!o.testFlag(Opt::TerminateEmptyElements) && !o.testFlag(Opt::AddNbsp) &&
            !o.testFlag(Opt::ExcludeBaseURL) && !o.testFlag(Opt::ExcludeFileProtocol) &&
            !o.testFlag(Opt::UnminimizeBooleanAttributes) &&
            !o.testFlag(Opt::AddSpaceInTerminatedEmptyElements));
    // The two lists above name eight set and six clear flags, fourteen in all, which fills bits 0
    // to 13. A new flag breaks this line and has to be placed in one of the lists.
    QCOMPARE(allSourceCodeOptions().toInt(), (1 << 14) - 1);
}

// The rows are written under flat(), and the second column is the whole content of the body, so
// text that should vanish has to be gone without a trace.
void TestHtmlSerializer::elements_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("written");
    QTest::newRow("p align") << "<P ALIGN=center>Hi</P>"
                             << "<p align=\"center\">Hi</p>";
    // TBODY and TR come from the parser. The attributes keep the page's order, neither sorted nor
    // grouped.
    QTest::newRow("attribute order kept") << "<table><td width=10 class=x bgcolor=#fff>a</td></table>"
                                          << "<table><tbody><tr><td width=\"10\" class=\"x\" "
                                             "bgcolor=\"#fff\">a</td></tr></tbody></table>";
    // An empty class or align is dropped, but emptiness alone is no reason: the empty alt further
    // down is kept, since it means something on an image.
    QTest::newRow("empty class and align skipped") << "<div class=\"\" align=\"\" id=a>x</div>"
                                                   << "<div id=\"a\">x</div>";
    // Just the tags go; the children move up into the parent's content.
    QTest::newRow("font without attributes vanishes") << "<font>x<b>y</b></font>"
                                                      << "x<b>y</b>";
    QTest::newRow("font with one attribute stays") << "<font color=red>x</font>"
                                                   << "<font color=\"red\">x</font>";
    // Attributes are counted after the skipping: the empty class is left out, none remain, and the
    // tags vanish as for a bare FONT.
    QTest::newRow("font whose only attribute is skipped") << "<font class=\"\">x</font>"
                                                          << "x";
    QTest::newRow("generator meta vanishes")
        << "x<meta name=\"GENERATOR\" content=\"MSHTML 11.00.9600.19003\">"
        << "x";
    QTest::newRow("other meta stays") << "x<meta name=\"viewport\" content=\"width=device-width\">"
                                      << "x<meta name=\"viewport\" content=\"width=device-width\">";
    QTest::newRow("unicode charset")
        << "x<meta http-equiv=Content-Type content=\"text/html; charset=unicode\">"
        << "x<meta http-equiv=\"Content-Type\" "
           "content=\"text/html; charset=windows-1252\">";
    // Here the children go too, even the ordinary B, unlike the content of a bare FONT.
    QTest::newRow("namespaced element dropped with content") << "a<o:p>b<b>c</b></o:p>d"
                                                             << "ad";
    // The values keep their case: "Red" and "12PX" are unchanged while COLOR and FONT-SIZE are
    // lowered.
    QTest::newRow("style property names lowered") << "<span style=\"COLOR: Red; FONT-SIZE: 12PX\">x</span>"
                                                  << "<span style=\"color: Red; font-size: 12PX\">x</span>";
    // Neither attribute gains an empty value, so the two forms, bare and ="", stay distinct.
    QTest::newRow("attribute without value") << "<div itemscope data-x>x</div>"
                                             << "<div itemscope data-x>x</div>";
    QTest::newRow("empty value kept") << "<img alt=\"\" src=a.gif>"
                                      << "<img alt=\"\" src=\"a.gif\">";
    QTest::newRow("design-time attributes dropped") << "<a href=x designtimeurl=y DESIGNTIMESP=1>x</a>"
                                                    << "<a href=\"x\">x</a>";
    QTest::newRow("about:blank in src and href")
        << "<img src=\"about:blankimg/a.gif\"><a href=\"about:blank#top\">t</a>"
        << "<img src=\"file://img/a.gif\"><a href=\"#top\">t</a>";
    QTest::newRow("unknown element kept") << "<section>x</section>"
                                          << "<section>x</section>";
    // The nameless end tag leaves nothing behind. The start and end tags differ in case and still
    // belong together.
    QTest::newRow("unknown element after a nameless end tag") << "a</><Wide-Box>x</wide-box>"
                                                              << "a<wide-box>x</wide-box>";
}

void TestHtmlSerializer::elements()
{
    QFETCH(QString, html);
    QFETCH(QString, written);
    QCOMPARE(bodyContent(html), written);
}

void TestHtmlSerializer::indentation()
{
    // With the body at level 0, the div gets two spaces and the paragraphs four. The B is inline
    // and gets no line break, since whitespace beside it would show as a space in the text.
    auto doc = parseHtmlDocument(QStringLiteral("<div><p align=center>Hi <b>there</b></p><p>x</p></div>"));
    const HtmlElement *body = doc->getElementsByTagName(u"body").front();
    QCOMPARE(
        write(*body, consoleSourceCodeOptions()),
        QStringLiteral("<body>\r\n  <div>\r\n    <p align=\"center\">Hi <b>there</b></p>\r\n    <p>x</p>\r\n"
                       "  </div>\r\n</body>"));
    // Without a line break in its content an element ends on its own line.
    auto one = parseHtmlDocument(QStringLiteral("<div>text</div>"));
    QCOMPARE(write(*one->getElementsByTagName(u"body").front(), consoleSourceCodeOptions()),
             QStringLiteral("<body>\r\n  <div>text</div>\r\n</body>"));
    // Inside PRE the page's own line breaks are all there is.
    auto pre = parseHtmlDocument(QStringLiteral("<pre>a\n<div>b</div></pre>"));
    QCOMPARE(write(*pre->getElementsByTagName(u"pre").front(), consoleSourceCodeOptions()),
             QStringLiteral("<pre>a\n<div>b</div></pre>"));
}

void TestHtmlSerializer::whitespaceDoesNotGrowOnRoundTrips()
{
    // The web engine keeps the whitespace our indentation wrote; reading it back must not add more.
    const QString page =
        QStringLiteral("<html><head><title>t</title></head><body>\n<table>\n<tr>\n<td>a</td>\n"
                       "<td>\n  b\n</td></tr>\n</table>\n<div>x <div>y</div> </div>"
                       "<font><div>in a bare font</div></font></body>\n</html>\n");
    QString text = write(*parseHtmlDocument(page)->documentElement(), consoleSourceCodeOptions());
    // Each pass is compared with the first output, not with the page, whose own layout may change
    // once. One extra space or line break per save would fail at the first pass.
    for (int pass = 0; pass < 3; ++pass) {
        const QString again = write(*parseHtmlDocument(text)->documentElement(), consoleSourceCodeOptions());
        QCOMPARE(again, text);
    }
    // Eight spaces before TR are four levels below HTML: body 2, table 4, the TBODY the parser
    // adds 6, row 8. The second cell keeps the page's own line feeds around "b", with no
    // indentation added inside.
    QVERIFY2(text.contains(
                 u"\r\n        <tr>\r\n          <td>a</td>\r\n          <td>\n  b\n</td>\r\n        </tr>"),
             qPrintable(text));
    // A bare FONT element's content is indented at the level where the next read puts it.
    QVERIFY2(text.contains(u"</div>\r\n    <div>in a bare font</div>\r\n  </body>\r\n</html>"),
             qPrintable(text));
}

void TestHtmlSerializer::emptyElementTerminators_data()
{
    // Neither BR nor HR gets an end tag. The first option puts the slash in, and the other puts a
    // space before that slash.
    QTest::addColumn<Options>("options");
    QTest::addColumn<QString>("written");
    QTest::newRow("options 1 and 2") << (flat() | Opt::TerminateEmptyElements |
                                         Opt::AddSpaceInTerminatedEmptyElements)
                                     << "a<br />b<hr />";
    QTest::newRow("option 1") << (flat() | Opt::TerminateEmptyElements) << "a<br/>b<hr/>";
    QTest::newRow("console") << flat() << "a<br>b<hr>";
}

void TestHtmlSerializer::emptyElementTerminators()
{
    QFETCH(Options, options);
    QFETCH(QString, written);
    QCOMPARE(bodyContent(QStringLiteral("a<BR>b<hr>"), options), written);
}

void TestHtmlSerializer::addNbsp()
{
    const Options o = flat() | Opt::AddNbsp;
    // The row after the closed TBODY gets a second TBODY from the parser. The first one stays
    // empty, as text cannot stand directly in it, and just the cell is filled.
    QCOMPARE(bodyContent(QStringLiteral("<table><tbody></tbody><tr><td></td></tr></table>"), o),
             QStringLiteral("<table><tbody></tbody><tbody><tr><td>&nbsp;</td></tr></tbody></table>"));
    // In a textarea the space would become part of the field's value, and in the title below part
    // of the page's title, so both stay empty.
    QCOMPARE(bodyContent(QStringLiteral("<textarea></textarea><p></p><span></span>"), o),
             QStringLiteral("<textarea></textarea><p>&nbsp;</p><span>&nbsp;</span>"));
    auto doc = parseHtmlDocument(QStringLiteral("<title></title>"));
    QCOMPARE(write(*doc->getElementsByTagName(u"title").front(), o), QStringLiteral("<title></title>"));
    QCOMPARE(bodyContent(QStringLiteral("<p></p>")), QStringLiteral("<p></p>"));
}

void TestHtmlSerializer::addNbspOnlyWhereTextStands()
{
    // Text written into a head, a table or a row is moved elsewhere by the next read: one more
    // non-breaking space in the body for every save.
    const Options o = allSourceCodeOptions();
    auto doc = parseHtmlDocument(QStringLiteral("<html><head></head><body><table><tr><td></td></tr></table>"
                                                "<table></table><p></p></body></html>"));
    const QString text = write(*doc->documentElement(), o);
    QVERIFY2(text.contains(u"<head></head>"), qPrintable(text));
    QVERIFY2(text.contains(u"<td>&nbsp;</td>"), qPrintable(text));
    QVERIFY2(text.contains(u"<table></table>"), qPrintable(text));
    QVERIFY2(text.contains(u"<p>&nbsp;</p>"), qPrintable(text));
    // One in the cell and one in the paragraph. A third would mean that the head, the empty table
    // or another container that cannot hold text was given one.
    QCOMPARE(text.count(u"&nbsp;"), 2);
    // On the second round the cell and the paragraph already hold their space, so they no longer
    // count as empty.
    QCOMPARE(write(*parseHtmlDocument(text)->documentElement(), o), text);
}

void TestHtmlSerializer::preformattedLeadingLineBreak_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("written");
    // The parser drops one line feed right after these start tags, so one is written for it.
    QTest::newRow("pre") << "<pre>\n\nx</pre>"
                         << "<pre>\n\nx</pre>";
    QTest::newRow("textarea") << "<textarea>\n\nx</textarea>"
                              << "<textarea>\n\nx</textarea>";
    QTest::newRow("listing") << "<listing>\n\nx</listing>"
                             << "<listing>\n\nx</listing>";
    // The parser drops the line feed, which leaves "x" as the content. It does not begin with a
    // line feed, so none is added, and the shorter text is stable.
    QTest::newRow("dropped one only") << "<pre>\nx</pre>"
                                      << "<pre>x</pre>";
    // The line feed follows the start tag of B, not of PRE, so the parser keeps it. Adding one
    // after "<pre>" would be needless.
    QTest::newRow("line feed inside a child") << "<pre><b>\nx</b></pre>"
                                              << "<pre><b>\nx</b></pre>";
}

void TestHtmlSerializer::preformattedLeadingLineBreak()
{
    QFETCH(QString, html);
    QFETCH(QString, written);
    QCOMPARE(bodyContent(html), written);
    // The written text must be its own fixed point: one line feed too few would lose the blank
    // first line on the next read, and one too many would add a line.
    QCOMPARE(bodyContent(written), written);
    // Under the console's options line breaks may stand around the element; trimmed() takes them
    // off, so that just the element's own text is compared.
    QCOMPARE(bodyContent(written, consoleSourceCodeOptions()).trimmed(), written);
}

void TestHtmlSerializer::carriageReturnsInText()
{
    // A CR the page wrote as a reference stays a CR however often the page is saved.
    const QString once = bodyContent(QStringLiteral("<p>a&#13;b&#13;</p><textarea>c&#13;</textarea>"));
    QCOMPARE(once, QStringLiteral("<p>a&#13;b&#13;</p><textarea>c&#13;</textarea>"));
    auto doc = parseHtmlDocument(once);
    // The tree holds real CR characters, not references. The "&#13;" in the output is therefore
    // made by the writer; a raw CR would be read back as a line feed.
    QCOMPARE(doc->getElementsByTagName(u"p").front()->textContent(), QStringLiteral("a\rb\r"));
    QCOMPARE(bodyContent(once), once);
}

// The last case traces as follows: the form's end tag comes while B is still open, so "y" goes on
// inside B, and after B's end tag "z" lands in the body. B stays a child of the form, which gives
// "<form><b>xy</b></form>z".
void TestHtmlSerializer::textAtTheEndOfAForm()
{
    // The text before a form's end tag is the form's own, however the form ends.
    auto doc = parseHtmlDocument(QStringLiteral("<div><form>a &amp; b</form>c</div><form><b>d</form>e</b>"));
    const auto forms = doc->getElementsByTagName(u"form");
    // A form start tag is ignored while another form is open, so two forms also prove that the
    // first one was closed at its end tag.
    QCOMPARE(forms.size(), size_t(2));
    QCOMPARE(forms[0]->textContent(), QStringLiteral("a & b"));
    // "c" belongs to the div: the form's "a & b" followed by "c" makes "a & bc".
    QCOMPARE(forms[0]->parentElement()->textContent(), QStringLiteral("a & bc"));
    QCOMPARE(bodyContent(QStringLiteral("<form>x</form>y")), QStringLiteral("<form>x</form>y"));
    // A form that ends inside an element it holds leaves that element open.
    QCOMPARE(bodyContent(QStringLiteral("<form><b>x</form>y</b>z")),
             QStringLiteral("<form><b>xy</b></form>z"));
}

void TestHtmlSerializer::pageWrittenOnceIsAFixedPoint_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<Options>("options");
    const QString wrap = QStringLiteral("<html><head>%1</head><body>%2</body></html>");
    struct Case
    {
        const char *name;
        QString head;
        QString body;
    };
    // Spaces, carriage returns, forms, PRE and conditional comments are put next to places where
    // the options add line breaks or non-breaking spaces, which the next read would take for
    // content.
    const Case cases[] = {
        {"empty head", {}, QStringLiteral("<p>x</p>")},
        {"trailing space in body", QStringLiteral("<title>t</title>"), QStringLiteral("text ")},
        {"trailing space after inline", {}, QStringLiteral("<b>x</b> ")},
        {"text ending in CR", {}, QStringLiteral("a&#13;")},
        {"text ending in CR LF", {}, QStringLiteral("<div>a&#13;\n</div>")},
        {"form with a block", {}, QStringLiteral("<div><form><p>x</p></form>y</div>")},
        {"form in a cell", {}, QStringLiteral("<table><tr><td><form><p>x</p></form></td></tr></table>")},
        {"pre", {}, QStringLiteral("<pre>\n\n x</pre>")},
        {"instruction-like text before a block", {}, QStringLiteral("a ?><div>b</div>")},
        {"downlevel-revealed",
         {},
         QStringLiteral("<!--[if !mso]><!--><p>web</p><!--<![endif]--><!--[if mso]><p>mso</p><![endif]-->")},
    };
    for (const Case &c : cases) {
        // Both places are filled in one call, so a "%" in the head text cannot be taken for the
        // body's place.
        const QString page = wrap.arg(c.head, c.body);
        // Ten cases under two sets of options make twenty rows. The full set adds non-breaking
        // spaces and terminated empty elements to the console's behaviour.
        QTest::addRow("%s, console", c.name) << page << consoleSourceCodeOptions();
        QTest::addRow("%s, all options", c.name) << page << allSourceCodeOptions();
    }
}

void TestHtmlSerializer::pageWrittenOnceIsAFixedPoint()
{
    QFETCH(QString, page);
    QFETCH(Options, options);
    // The first write may tidy the page, so it is not compared with the input. From then on the
    // text has to stay the same.
    const QString once = write(*parseHtmlDocument(page)->documentElement(), options);
    QCOMPARE(write(*parseHtmlDocument(once)->documentElement(), options), once);
}

void TestHtmlSerializer::booleanAttributes_data()
{
    QTest::addColumn<Options>("options");
    QTest::addColumn<QString>("written");
    // Without QuoteAttributeValues, values that need no quotes go out bare, as "type=checkbox"
    // shows.
    const Options none = Opt::LowercaseElementNames | Opt::LowercaseAttributeNames;
    QTest::newRow("bare") << none << "<input checked type=checkbox>";
    // The value written out is the attribute's own name. TYPE is not a boolean attribute and keeps
    // its value under each set of options.
    QTest::newRow("option 6") << (none | Opt::UnminimizeBooleanAttributes)
                              << "<input checked=checked type=checkbox>";
    QTest::newRow("options 5 and 6") << (none | Opt::UnminimizeBooleanAttributes | Opt::QuoteAttributeValues)
                                     << "<input checked=\"checked\" type=\"checkbox\">";
    QTest::newRow("console") << flat() << "<input checked type=\"checkbox\">";
}

void TestHtmlSerializer::booleanAttributes()
{
    QFETCH(Options, options);
    QFETCH(QString, written);
    QCOMPARE(bodyContent(QStringLiteral("<INPUT CHECKED=\"checked\" TYPE=checkbox>"), options), written);
}

void TestHtmlSerializer::quotedValuesEscapeQuotesOnly_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<Options>("options");
    QTest::addColumn<QString>("written");
    // Values are written in double quotes whatever the page used, so the inner ones become
    // "&quot;". The "&" before "b=2" stays as the page wrote it.
    QTest::newRow("quote in single-quoted value")
        << "<a title='say \"hi\"' href=\"x?a=1&b=2\">t</a>" << flat()
        << "<a title=\"say &quot;hi&quot;\" href=\"x?a=1&b=2\">t</a>";
    // The references are neither decoded nor escaped again: "&amp;" does not grow into "&amp;amp;"
    // on a save.
    QTest::newRow("references kept as written")
        << "<a href=\"x?a=1&amp;b=&quot;\">t</a>" << flat() << "<a href=\"x?a=1&amp;b=&quot;\">t</a>";
    // A space would end an unquoted value after "a" and turn "b" into an attribute of its own, so
    // this value is quoted although the option is off. The plain "3" stays bare.
    QTest::newRow("unquoted option, value with a space")
        << "<img alt='a b' width=3>" << Options(Opt::LowercaseElementNames) << "<img alt=\"a b\" width=3>";
    QTest::newRow("unquoted option, value with a quote")
        << "<img alt='a\"b'>" << Options(Opt::LowercaseElementNames) << "<img alt=\"a&quot;b\">";
}

// The last comparison writes both texts under flat(), so it holds even for rows whose own options
// left quotes out.
void TestHtmlSerializer::quotedValuesEscapeQuotesOnly()
{
    QFETCH(QString, html);
    QFETCH(Options, options);
    QFETCH(QString, written);
    const QString text = bodyContent(html, options);
    QCOMPARE(text, written);
    // What is written reads back as the same attributes.
    QCOMPARE(bodyContent(text), bodyContent(html));
}

void TestHtmlSerializer::scriptAndStyleTextIsRaw()
{
    const QString page = QStringLiteral(
        "<html><head><style>td > p { font-family: \"Arial\"; } a[href^='x&y'] {}</style></head>"
        "<body><script>if (a < b && c > d) document.write(\"<b>&amp;</b>\");</script>"
        "<p>a < b & c</p></body></html>");
    auto doc = parseHtmlDocument(page);
    const QString text = write(*doc->documentElement());
    // References are not decoded in script and style text. Escaping there would change the code
    // itself, and "&amp;" in the script would gain characters on every save.
    QVERIFY2(text.contains(u"<style>td > p { font-family: \"Arial\"; } a[href^='x&y'] {}</style>"),
             qPrintable(text));
    QVERIFY2(text.contains(u"<script>if (a < b && c > d) document.write(\"<b>&amp;</b>\");</script>"),
             qPrintable(text));
    // The same characters in a paragraph are ordinary text: "< " begins no tag and the lone "&" no
    // reference, so the parser takes them as characters and the writer escapes them.
    QVERIFY(text.contains(u"<p>a &lt; b &amp; c</p>"));
}

void TestHtmlSerializer::encodeText_data()
{
    QTest::addColumn<Options>("options");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("encoded");
    const Options named = Opt::UseEntityReferences | Opt::Preserve8BitCharacters;
    QTest::newRow("markup characters") << named << "a<b & c>d"
                                       << "a&lt;b &amp; c&gt;d";
    QTest::newRow("quote named") << named << "\"q\""
                                 << "&quot;q&quot;";
    QTest::newRow("quote plain without names") << Options() << "\"q\""
                                               << "\"q\"";
    QTest::newRow("named e acute") << named << "caf\u00E9"
                                   << "caf&eacute;";
    // The number is the code point in decimal: E9 is 14 * 16 + 9 = 233.
    QTest::newRow("numeric e acute") << Options() << "caf\u00E9"
                                     << "caf&#233;";
    // Named even without UseEntityReferences, since a raw non-breaking space looks like a plain
    // one in the source.
    QTest::newRow("nbsp always named") << Options() << "a\u00A0b"
                                       << "a&nbsp;b";
    QTest::newRow("euro named") << named << "\u20AC5"
                                << "&euro;5";
    // Preserve8BitCharacters keeps this character raw; the row below drops that option and gets
    // the number, 17D being 381.
    QTest::newRow("8-bit without name kept") << named << "\u017D"
                                             << "\u017D";
    QTest::newRow("8-bit without preservation") << Options(Opt::UseEntityReferences) << "\u017D"
                                                << "&#381;";
    // Preservation does not reach characters outside the code page, so this one is written by
    // number although the option is on.
    QTest::newRow("beyond the code page") << named << "\u4E2D"
                                          << "&#20013;";
    // The string holds two UTF-16 units, D83D and DE00. They are joined to 1F600, which is 128512;
    // one reference for each half would not give the character back.
    QTest::newRow("surrogate pair is one character") << named << "a\U0001F600b"
                                                     << "a&#128512;b";
    // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part
    // of the \x escape.
    QTest::newRow("control character as reference") << named
                                                    << QString("a\x02"
                                                               "b")
                                                    << "a&#2;b";
    // Built from a QChar, as a C string would end at the NUL. A reference to 0 would not read back
    // as NUL, so FFFD, 65533, is written.
    QTest::newRow("NUL as replacement character") << named << QString(QChar(0)) << "&#65533;";
    // The parser reads a raw CR as a line feed.
    QTest::newRow("CR as reference") << named << "a\rb\r\nc"
                                     << "a&#13;b&#13;\nc";
    // The last character has nothing after it, and still must not slip through raw.
    QTest::newRow("trailing CR as reference") << named << "line\r"
                                              << "line&#13;";
}

void TestHtmlSerializer::encodeText()
{
    QFETCH(Options, options);
    QFETCH(QString, text);
    QFETCH(QString, encoded);
    // Called without a node, so neither the raw text of scripts nor the "?>" case of text nodes
    // plays a part.
    QCOMPARE(HtmlSerializer(options).EncodeText(text), encoded);
}

void TestHtmlSerializer::comments_data()
{
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QString>("written");
    // A space is put before the end mark of a plain comment, unless one is there already, as in
    // the next row.
    QTest::newRow("space added") << "<!--x-->"
                                 << "<!--x -->";
    QTest::newRow("already terminated") << "<!-- x -->"
                                        << "<!-- x -->";
    QTest::newRow("unterminated") << "<!-- x"
                                  << "<!-- x -->";
    // The two hyphens count as the start of the end mark, so just ">" is added and not a second
    // "-->".
    QTest::newRow("half end") << "<!-- x --"
                              << "<!-- x -->";
    // The hyphens of the opening are not reused as an end mark; a space and a full "-->" are
    // written.
    QTest::newRow("opening kept whole") << "<!-->"
                                        << "<!-- -->";
    QTest::newRow("not a comment start") << "<?xml version=\"1.0\"?>"
                                         << "<?xml version=\"1.0\"?>";
    // Conditional comments get no space before the end mark, unlike the plain ones above, because
    // their markers have to stay as written.
    QTest::newRow("conditional comment as written") << "<!--[if mso]><table><tr><td><![endif]-->"
                                                    << "<!--[if mso]><table><tr><td><![endif]-->";
    QTest::newRow("downlevel-revealed as written") << "<![if !mso]>"
                                                   << "<![if !mso]>";
    // The two halves of a downlevel-revealed conditional comment that standard parsers see as comments.
    QTest::newRow("downlevel-revealed opening as written") << "<!--[if !mso]><!-->"
                                                           << "<!--[if !mso]><!-->";
    QTest::newRow("downlevel-revealed closing as written") << "<!--<![endif]-->"
                                                           << "<!--<![endif]-->";
    // A page ending inside "<!..." must not swallow the end tags written after it.
    QTest::newRow("bogus comment cut off by the page's end") << "<!DO"
                                                             << "<!DO>";
}

void TestHtmlSerializer::comments()
{
    QFETCH(QString, comment);
    QFETCH(QString, written);
    // The node takes the comment with its markers, not just the inner text. The written form is
    // then parsed after a paragraph, so "<![if !mso]>" and the xml line must also come through the
    // parser in their own form.
    HtmlComment node(comment);
    QCOMPARE(write(node), written);
    // The parser keeps a comment's markers for the writer.
    QCOMPARE(bodyContent(QStringLiteral("<p>a</p>") + written), QStringLiteral("<p>a</p>") + written);
}

void TestHtmlSerializer::parsedCommentsAreWholeComments()
{
    // An ignored end tag before a comment is not part of it, and a comment the page's end cut off
    // is closed, so nothing written after it can vanish into it on the next read.
    QCOMPARE(bodyContent(QStringLiteral("<p>a</p></><!-- x -->")), QStringLiteral("<p>a</p><!-- x -->"));
    // Without an end mark the comment takes in everything up to the page's end, even "<b>". It is
    // closed there with a space and "-->", like a plain one.
    QCOMPARE(bodyContent(QStringLiteral("<p>a</p><!--[if x]><b>")),
             QStringLiteral("<p>a</p><!--[if x]><b> -->"));
    // The parser turns the cut-off "<!DO" into an ordinary comment. A node built directly from
    // that text is written as "<!DO>" instead, as in the rows for comments().
    QCOMPARE(bodyContent(QStringLiteral("<p>a</p><!DO")), QStringLiteral("<p>a</p><!--DO -->"));
}

void TestHtmlSerializer::unknownElementNamesReadBackTheSame()
{
    // A NUL in a name is U+FFFD, as the parser makes it, and a vertical tab is part of the name.
    const QString page = QStringLiteral("<x") + QChar(0) + QStringLiteral("y\u000Bz a=1>t</x>");
    // Just the start is compared with the expected text, because "</x>" names a different element
    // and does not close this one.
    const QString once = bodyContent(page);
    QVERIFY(!once.contains(QChar(0)));
    QVERIFY(once.startsWith(QStringLiteral("<x\uFFFDy\u000Bz a=\"1\">t")));
    QCOMPARE(bodyContent(once), once);
}

void TestHtmlSerializer::malformedAttributesReadBackTheSame_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("written");
    // Names the parser took only after an error are left out; the page's other attributes stay.
    QTest::newRow("quote in a name") << "<p a=1 b\"c=2>t</p>"
                                     << "<p a=\"1\">t</p>";
    // The slash ends the attribute "a", and what follows begins a name with "=". That name is
    // dropped with its value, and "a" stays bare.
    QTest::newRow("name begun by =") << "<p a/=\"x\">t</p>"
                                     << "<p a>t</p>";
    // In an attribute name the vertical tab is written as U+FFFD, while an element name keeps it
    // as it is.
    QTest::newRow("a control character in a name") << "<p a b\u000Bc=1>t</p>"
                                                   << "<p a b\uFFFDc=\"1\">t</p>";
    // A quoted value cut off by the page's end keeps the parser's value, its "&" as a reference.
    QTest::newRow("value cut off") << "<p>t</p><b title=\"x & y"
                                   << "<p>t</p>";
}

void TestHtmlSerializer::malformedAttributesReadBackTheSame()
{
    QFETCH(QString, page);
    QFETCH(QString, written);
    const QString once = bodyContent(page);
    QCOMPARE(once, written);
    QCOMPARE(bodyContent(once), once);
}

void TestHtmlSerializer::strayEndTagsAndGenericElements()
{
    // A name beginning with a slash stands for an end tag with no element to close. "/BR" goes out
    // as "</br>" unless empty elements are terminated, and "/P" gives nothing.
    HtmlElement stray(QStringLiteral("/BR"));
    QCOMPARE(write(stray, flat() | Opt::TerminateEmptyElements), QString());
    QCOMPARE(write(stray, flat()), QStringLiteral("</br>"));
    QCOMPARE(write(HtmlElement(QStringLiteral("/P"))), QString());

    HtmlElement generic(QStringLiteral("x"));
    // This tag id suppresses the element's own tags; its content is still written, with text
    // encoded as usual.
    generic.setTagId(TAGID_GENERIC);
    generic.appendChild(std::make_unique<HtmlText>(QStringLiteral("a<b")));
    QCOMPARE(write(generic), QStringLiteral("a&lt;b"));

    // Text that ends like a processing instruction goes out as it stands unless that would make markup.
    QCOMPARE(write(HtmlText(QStringLiteral("caf\u00E9 ?>"))), QStringLiteral("caf\u00E9 ?>"));
    // The "<" takes away the exception for text ending in "?>", so the whole text is escaped, its
    // last ">" included.
    QCOMPARE(write(HtmlText(QStringLiteral("a<b ?>"))), QStringLiteral("a&lt;b ?&gt;"));
    // An ampersand counts as well: written raw, the characters "&lt;" would read back as "<".
    QCOMPARE(write(HtmlText(QStringLiteral("&lt; ?>"))), QStringLiteral("&amp;lt; ?&gt;"));
}

void TestHtmlSerializer::elementReachedTwiceIsWrittenOnce()
{
    HtmlDocument doc;
    auto div = doc.createElement(QStringLiteral("div"));
    // The number 7 given to both makes them count as one element, although they are separate
    // nodes. The second is skipped with its text, and the "-" between them stays.
    auto first = std::make_unique<HtmlElement>(QStringLiteral("b"), 7);
    first->appendChild(std::make_unique<HtmlText>(QStringLiteral("x")));
    auto again = std::make_unique<HtmlElement>(QStringLiteral("b"), 7);
    again->appendChild(std::make_unique<HtmlText>(QStringLiteral("x")));
    div->appendChild(std::move(first));
    div->appendChild(std::make_unique<HtmlText>(QStringLiteral("-")));
    div->appendChild(std::move(again));
    // PARAM elements are never counted as written.
    auto p1 = std::make_unique<HtmlElement>(QStringLiteral("param"), 9);
    // Both carry 9, yet both are written, and the equal names show that the attributes make no
    // difference either.
    auto p2 = std::make_unique<HtmlElement>(QStringLiteral("param"), 9);
    p1->setAttribute(QStringLiteral("name"), QStringLiteral("a"));
    p2->setAttribute(QStringLiteral("name"), QStringLiteral("a"));
    div->appendChild(std::move(p1));
    div->appendChild(std::move(p2));
    QCOMPARE(write(*div), QStringLiteral("<div><b>x</b>-<param name=\"a\"><param name=\"a\"></div>"));
}

void TestHtmlSerializer::tagsSubstitution()
{
    auto doc = parseHtmlDocument(QStringLiteral("<b>x</b><i><b>y</b></i>"));
    HtmlSerializer serializer(flat());
    // The two entries name the same element in different case, and the second one decides the
    // output. The replacement keeps its own capitals although flat() lowers element names.
    serializer.setTagsSubstitution(
        {{QStringLiteral("B"), QStringLiteral("Em")}, {QStringLiteral("b"), QStringLiteral("Strong")}});
    QCOMPARE(serializer.SerializeNode(*doc->getElementsByTagName(u"body").front()).text,
             QStringLiteral("<body><Strong>x</Strong><i><Strong>y</Strong></i></body>"));
}

void TestHtmlSerializer::addresses_data()
{
    QTest::addColumn<Options>("options");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("written");
    const Options f = Opt::LowercaseElementNames | Opt::QuoteAttributeValues;
    // Escapes are decoded once: "%20" becomes a space and "%25" a percent sign, so "%2541" ends as
    // "%41" and not as "A". Slashes become backslashes once the protocol is gone.
    QTest::newRow("local path") << (f | Opt::ExcludeFileProtocol) << ""
                                << "<img src=\"file:///C:/My%20Pictures/a%2541.gif\">"
                                << "<img src=\"C:\\My Pictures\\a%41.gif\">";
    // What is left after the base is a relative address, so it keeps its forward slash, unlike the
    // full local path above.
    QTest::newRow("base stripped, nothing kept")
        << (f | Opt::ExcludeFileProtocol | Opt::ExcludeBaseURL) << "file:///C:/site/"
        << "<img src=\"file:///C:/site/img/a.gif\">"
        << "<img src=\"img/a.gif\">";
    QTest::newRow("base stripped, protocol kept") << (f | Opt::ExcludeBaseURL) << "file:///C:/site/"
                                                  << "<img src=\"file:///C:/Site/img/a%20b.gif\">"
                                                  << "<img src=\"file://img/a%20b.gif\">";
    // The base has "%20" where the address has a real space, so the two are matched in spite of
    // the escaping.
    QTest::newRow("escaped base") << (f | Opt::ExcludeBaseURL) << "file:///C:/my%20site/"
                                  << "<img src=\"file:///C:/my site/a.gif\">"
                                  << "<img src=\"file://a.gif\">";
    // The base is not cut back to its folder. The address does not begin with the full
    // "index.html" path, so nothing is removed.
    QTest::newRow("page base strips nothing") << (f | Opt::ExcludeBaseURL) << "file:///C:/site/index.html"
                                              << "<img src=\"file:///C:/site/a.gif\">"
                                              << "<img src=\"file:///C:/site/a.gif\">";
    // An http base goes away whole, and no protocol is put before the remainder.
    QTest::newRow("link href") << (f | Opt::ExcludeBaseURL) << "http://example.com/"
                               << "<link href=\"http://example.com/css/a.css\" rel=stylesheet>"
                               << "<link href=\"css/a.css\" rel=\"stylesheet\">";
    QTest::newRow("no options") << f << "file:///C:/site/"
                                << "<img src=\"file:///C:/site/a.gif\">"
                                << "<img src=\"file:///C:/site/a.gif\">";
}

void TestHtmlSerializer::addresses()
{
    QFETCH(Options, options);
    QFETCH(QString, base);
    QFETCH(QString, html);
    QFETCH(QString, written);
    auto doc = parseHtmlDocument(html);
    HtmlSerializer serializer(options);
    serializer.setBaseUrl(base);
    // The parser puts LINK into the head and the other elements into the body, so the element
    // under test is the first child of one or the other. The reference points into doc, which has
    // to outlive it.
    const auto &children =
        doc->getElementsByTagName(html.contains(u"<link") ? u"head" : u"body").front()->childNodes();
    QCOMPARE(serializer.SerializeNode(*children.front()).text, written);
}

void TestHtmlSerializer::failedNodeIsCounted()
{
    HtmlDocument doc;
    auto div = doc.createElement(QStringLiteral("div"));
    div->appendChild(std::make_unique<HtmlText>(QStringLiteral("a")));
    auto bad = std::make_unique<HtmlElement>(QStringLiteral("span"));
    // The span is given an id under which it cannot be written, and the document type below has no
    // place inside an element. Each leaves "ERROR" at its spot, and writing goes on with the next
    // sibling.
    bad->setTagId(200);
    div->appendChild(std::move(bad));
    div->appendChild(std::make_unique<HtmlDocumentType>(QStringLiteral("<!DOCTYPE html>")));
    const HtmlSerializer::Result r = HtmlSerializer(flat()).SerializeNode(*div);
    QCOMPARE(r.text, QStringLiteral("<div>aERRORERROR</div>"));
    QCOMPARE(r.failedNodes, 2);
}

// Stands in for an editor with a page held in memory: ready from the start, neither preserving
// source nor browsing. The document is parsed once and owned here, so the pointer from
// TryGetDocument is valid as long as the view.
class PageView : public HtmlSourceProvider
{
public:
    explicit PageView(const QString &source) : m_source(source), m_doc(parseHtmlDocument(source)) {}
    bool IsReady() const override { return true; }
    const HtmlDocument *TryGetDocument() override { return m_doc.get(); }
    std::optional<QString> GetEngineSource() override { return m_source; }
    QString GetDocumentTitle() override { return {}; }
    std::optional<HtmlSelection> GetSelection() override { return HtmlSelection(); }
    bool SourceCodePreservation() const override { return false; }
    bool BrowseMode() const override { return false; }
    const HtmlSerializer &serializer() const override { return m_serializer; }

private:
    QString m_source;
    std::unique_ptr<HtmlDocument> m_doc;
    // Built without options, so the golden files record what a default serializer writes.
    HtmlSerializer m_serializer;
};

void TestHtmlSerializer::goldenPages_data()
{
    QTest::addColumn<QString>("page");
    const QDir data(qEnvironmentVariable("QV_TEST_DATA"));
    // The negative lookahead leaves out the results beside the pages: "form.html" stays and
    // "form.expected.html" goes.
    const QStringList pages = data.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)
                                  .filter(QRegularExpression(QStringLiteral("^(?!.*\\.expected\\.html$)")));
    // A wrong or empty directory fails here instead of leaving the test with no pages to check.
    QVERIFY(pages.size() >= 4);
    for (const QString &p : pages)
        QTest::newRow(qPrintable(p)) << data.filePath(p);
}

void TestHtmlSerializer::goldenPages()
{
    QFETCH(QString, page);
    QString expectedPath = page;
    // "form.html" becomes "form.expected.html". Each ".html" in the path is replaced, so this
    // relies on the directory names holding none.
    expectedPath.replace(QStringLiteral(".html"), QStringLiteral(".expected.html"));
    const QString source = readFile(page);
    QVERIFY(!source.isEmpty());
    PageView view(source);
    const HtmlReadResult text = GetSource(view);
    QVERIFY(text.ok());
    // When the variable is set, the expected file is overwritten before it is read, so the
    // comparison below passes by itself. The check that the stored text reads back unchanged still
    // has its full meaning.
    if (qEnvironmentVariableIsSet("QV_WRITE_GOLDEN")) {
        QFile out(expectedPath);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text.text().toUtf8());
    }
    const QString expected = readFile(expectedPath);
    QCOMPARE(text.text(), expected);
    // What is stored reads back to itself: a save of the design view changes nothing more.
    PageView again(expected);
    // A failed read turns into "(failed)" and so shows up as a difference in text.
    QCOMPARE(GetSource(again).textOr(QStringLiteral("(failed)")), expected);
}

// Runs with a QCoreApplication alone, so nothing in these tests may create a widget.
QTEST_GUILESS_MAIN(TestHtmlSerializer)
#include "tst_htmlserializer.moc"
