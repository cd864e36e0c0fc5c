#include "content/html/HtmlSourceText.h"

#include <QtTest>

namespace {

// A design view with a scripted state: its read-back, the engine's own save, the selection.
class FakeView : public HtmlSourceProvider
{
public:
    // Tests write these fields between reads, so one view can pass through several states without
    // being rebuilt. Clearing this one makes GetSource report Busy and CanEdit refuse.
    bool ready = true;
    // Hides the tree without destroying it: TryGetDocument returns null while set, and clearing
    // the flag brings the same document back.
    bool busy = false;
    // When set, reads keep the engine's spelling and layout instead of writing the markup afresh.
    bool preserve = false;
    bool browse = false;
    std::unique_ptr<HtmlDocument> document;
    // No value means that the engine's save failed, which is different from an empty page text.
    std::optional<QString> engineSource;
    QString title;
    // Starts as a present but empty selection. Resetting the optional stands for a selection that
    // could not be read, and GetSelectionHTML answers that with Failed.
    std::optional<HtmlSelection> selection = HtmlSelection();
    HtmlSerializer writer;

    // Fills text and tree from one string so that they agree. Flags, title and selection keep
    // their values, and pointers into the previous tree become invalid.
    void load(const QString &source)
    {
        engineSource = source;
        document = parseHtmlDocument(source);
    }

    bool IsReady() const override { return ready; }
    const HtmlDocument *TryGetDocument() override { return busy ? nullptr : document.get(); }
    std::optional<QString> GetEngineSource() override { return engineSource; }
    QString GetDocumentTitle() override { return title; }
    std::optional<HtmlSelection> GetSelection() override { return selection; }
    bool SourceCodePreservation() const override { return preserve; }
    bool BrowseMode() const override { return browse; }
    const HtmlSerializer &serializer() const override { return writer; }
};

const QString simplePage = QStringLiteral("<html><head><title>T</title></head><body><p>a</p></body></html>");
// The written form of simplePage: CRLF between lines, two spaces per level below html, short text
// kept on its element's line, and no line break at the end.
const QString simpleWritten = QStringLiteral("<html>\r\n  <head>\r\n    <title>T</title>\r\n  </head>\r\n"
                                             "  <body>\r\n    <p>a</p>\r\n  </body>\r\n</html>");

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot of the same name, which then runs once per row.
class TestHtmlSourceText : public QObject
{
    Q_OBJECT

private slots:
    void busyAndFailedReadsAreErrors();
    void restorePrologue_data();
    void restorePrologue();
    void headScripts_data();
    void headScripts();
    void preservedSource();
    void escapeAmpersandsInHrefs_data();
    void escapeAmpersandsInHrefs();
    void stripDesignTimeAttributes_data();
    void stripDesignTimeAttributes();
    void selectionHtml_data();
    void selectionHtml();
    void selectedElement();
    void editing();
};

// Breaks one condition at a time and puts the flags and the engine text back before the next
// check, so that an error can be traced to a single cause.
void TestHtmlSourceText::busyAndFailedReadsAreErrors()
{
    FakeView view;
    view.load(simplePage);
    // The good read comes first, to show that the later errors stem from the changed state and not
    // from the page.
    QCOMPARE(GetSource(view).textOr(QString()), simpleWritten);

    view.ready = false;
    HtmlReadResult r = GetSource(view);
    QVERIFY(!r.ok());
    QCOMPARE(r.error(), HtmlReadError::Busy);
    // A caller keeps what it had rather than taking a stand-in text.
    QCOMPARE(r.textOr(QStringLiteral("kept")), QStringLiteral("kept"));
    view.ready = true;

    view.busy = true;
    QCOMPARE(GetDocumentHTML(view).error(), HtmlReadError::Busy);
    QCOMPARE(GetSelectionHTML(view).error(), HtmlReadError::Busy);
    QCOMPARE(GetSelectedElementHTML(view).error(), HtmlReadError::Busy);
    view.busy = false;

    // The tree is still available here, so this shows that GetSource does not fall back on it when
    // the engine's text is missing.
    view.engineSource.reset();
    QCOMPARE(GetSource(view).error(), HtmlReadError::Failed);
    view.engineSource = simplePage;

    view.selection.reset();
    QCOMPARE(GetSelectionHTML(view).error(), HtmlReadError::Failed);

    // A page with two html elements.
    view.document->appendChild(view.document->createElement(QStringLiteral("html")));
    QCOMPARE(GetDocumentHTML(view).error(), HtmlReadError::Failed);

    // A node that cannot be written fails the read rather than leaving a marker in the page.
    view.load(simplePage);
    // The name is an ordinary one; it is the id set on the next line that makes the node
    // unwritable.
    auto bad = std::make_unique<HtmlElement>(QStringLiteral("p"));
    bad->setTagId(500);
    // Ownership moves into the tree, so bad is null afterwards. front() relies on the loaded page
    // having a body.
    view.document->getElementsByTagName(u"body").front()->appendChild(std::move(bad));
    QCOMPARE(GetSource(view).error(), HtmlReadError::Failed);
}

// The second column is what must stand before the html tag after the read: the prologue as it was,
// nothing, or the prologue with a line break added.
void TestHtmlSourceText::restorePrologue_data()
{
    QTest::addColumn<QString>("prologue");
    QTest::addColumn<QString>("kept");
    QTest::newRow("other doctype, comment, line break") << "<!DOCTYPE html>\r\n<!-- built by hand -->\r\n"
                                                        << "<!DOCTYPE html>\r\n<!-- built by hand -->\r\n";
    QTest::newRow("no doctype") << ""
                                << "";
    // The default doctype counts as no prologue, with or without a line break after it, so the
    // result starts at the html tag.
    QTest::newRow("default doctype with break") << HtmlTexts::DefaultDocType.toString() + "\r\n"
                                                << "";
    QTest::newRow("default doctype without break") << HtmlTexts::DefaultDocType.toString() << "";
    QTest::newRow("text without break") << "<!-- x -->"
                                        << "<!-- x -->\r\n";
}

// Each row runs twice: through a full GetSource, then through RestorePrologue alone on a text that
// has no prologue yet.
void TestHtmlSourceText::restorePrologue()
{
    QFETCH(QString, prologue);
    QFETCH(QString, kept);
    FakeView view;
    view.load(prologue + simplePage);
    QCOMPARE(GetSource(view).textOr(QStringLiteral("(failed)")), kept + simpleWritten);

    QString text = QStringLiteral("<html></html>");
    // The engine's tag is upper case and has an attribute, so the end of the prologue must be
    // found without matching a literal lower-case tag.
    RestorePrologue(text, prologue + QStringLiteral("<HTML lang=en><body></body></HTML>"));
    QCOMPARE(text, kept + QStringLiteral("<html></html>"));
}

void TestHtmlSourceText::headScripts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("result");
    // Two scripts sit in the head and one in the body; b() must never turn up in a result.
    const QString engine =
        QStringLiteral("<html><HEAD><script>a()</script><title>t</title>"
                       "<SCRIPT src=x.js></SCRIPT></head><body><script>b()</script></body>");
    // The scripts go in just before the closing head tag, in the engine's order and spelling, each
    // followed by CRLF. So a() ends up after the title although it stood before it.
    QTest::newRow("head lost its scripts")
        << "<html><head><title>t</title></head><body></body></html>" << engine
        << "<html><head><title>t</title><script>a()</script>\r\n<SCRIPT src=x.js></SCRIPT>\r\n</head>"
           "<body></body></html>";
    // One script in the head is enough to leave the text alone, even though c() is not among the
    // engine's scripts.
    QTest::newRow("head still holds a script") << "<html><head><script>c()</script></head></html>" << engine
                                               << "<html><head><script>c()</script></head></html>";
    QTest::newRow("engine head with attributes") << "<html><head></head></html>"
                                                 << "<head id=h><script>a()</script></head>"
                                                 << "<html><head></head></html>";
}

void TestHtmlSourceText::headScripts()
{
    QFETCH(QString, text);
    QFETCH(QString, engine);
    QFETCH(QString, result);
    RestoreHeadScripts(text, engine);
    QCOMPARE(text, result);
}

// One read shows several changes together: the title comes from the view, the stray "note" moves
// into the body, and the ampersand in the link is escaped. The doctype stays and no indentation is
// added.
void TestHtmlSourceText::preservedSource()
{
    FakeView view;
    view.preserve = true;
    view.load(QStringLiteral("<!DOCTYPE html>note<html><head><title>old</title></head>"
                             "<body><a href=\"x?a=1&b=2\">t</a></body></html>"));
    view.title = QStringLiteral("New title");
    QCOMPARE(GetSource(view).textOr(QString()),
             QStringLiteral("<!DOCTYPE html><html><head><title>New title</title></head>"
                            "<body>note<a href=\"x?a=1&amp;b=2\">t</a></body></html>"));
    // The tags are matched in any case and keep their spelling, and the new text goes in exactly
    // as passed.
    QString t = QStringLiteral("<TITLE>a</TITLE>");
    ReplaceTitleText(t, QStringLiteral("b & c"));
    QCOMPARE(t, QStringLiteral("<TITLE>b & c</TITLE>"));
}

void TestHtmlSourceText::escapeAmpersandsInHrefs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    // An ampersand is escaped even when no equals sign follows the name, as in &c, while the one
    // in the link's text is left alone.
    QTest::newRow("bare ampersands") << "<a href=\"?a=1&b=2&c\">x & y</a>"
                                     << "<a href=\"?a=1&amp;b=2&amp;c\">x & y</a>";
    // Named, decimal and hexadecimal references are all recognised and left as they are.
    QTest::newRow("references stay") << "<a HREF=\"?a=1&amp;b=&#38;&#x26;\">"
                                     << "<a HREF=\"?a=1&amp;b=&#38;&#x26;\">";
    QTest::newRow("two links") << "<a href=\"a&b\"></a><a href=\"c&d\"></a>"
                               << "<a href=\"a&amp;b\"></a><a href=\"c&amp;d\"></a>";
    QTest::newRow("unclosed value ends the scan") << "<a href=\"a&b"
                                                  << "<a href=\"a&b";
}

void TestHtmlSourceText::escapeAmpersandsInHrefs()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    EscapeAmpersandsInHrefs(text);
    QCOMPARE(text, result);
    // The second pass must change nothing. If it escaped its own output, &amp; would grow to
    // &amp;amp; with repeated calls.
    EscapeAmpersandsInHrefs(text);
    QCOMPARE(text, result);
}

void TestHtmlSourceText::stripDesignTimeAttributes_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("result");
    // Both attributes go in either case, along with their values, and so do the blanks and the
    // line break around the element.
    QTest::newRow("both") << "  <img designtimeurl=\"a.gif\" src=\"a.gif\" DESIGNTIMESP=\"123\">\r\n"
                          << "<img src=\"a.gif\">";
    // With no closing quote the end of the value is unknown, so the text is kept whole rather than
    // cut at a guess.
    QTest::newRow("unclosed value ends the scan") << "<img DESIGNTIMEURL=\"a.gif>"
                                                  << "<img DESIGNTIMEURL=\"a.gif>";
}

void TestHtmlSourceText::stripDesignTimeAttributes()
{
    QFETCH(QString, html);
    QFETCH(QString, result);
    QCOMPARE(StripDesignTimeAttributes(html), result);
}

void TestHtmlSourceText::selectionHtml_data()
{
    // The type travels as an int and is cast back in the test, so the enum needs no metatype
    // declaration.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("htmlText");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("outer");
    QTest::addColumn<QString>("result");
    QTest::newRow("none") << int(HtmlSelection::None) << ""
                          << ""
                          << ""
                          << "";
    // Fragment and plain text are the same string, and the result is that text encoded, without
    // the parent's P.
    QTest::newRow("plain text encoded") << int(HtmlSelection::Text) << "Fish & Chips"
                                        << "Fish & Chips"
                                        << "<P>Fish &amp; Chips</P>"
                                        << "Fish &amp; Chips";
    QTest::newRow("whole parent") << int(HtmlSelection::Text) << "<P ALIGN=center>Hi <B>x</B></P>"
                                  << "Hi x"
                                  << "<P ALIGN=center>Hi <B>x</B></P>"
                                  << "<p align=\"center\">Hi <b>x</b></p>";
    // The fragment covers part of BODY, so "three" is left out. The first line loses its indent
    // while the second keeps the two spaces of its level.
    QTest::newRow("across two paragraphs") << int(HtmlSelection::Text) << "<P>one</P><P>two</P>"
                                           << ""
                                           << "<BODY><P>one</P><P>two</P><P>three</P></BODY>"
                                           << "<p>one</p>\r\n  <p>two</p>";
    QTest::newRow("inline part") << int(HtmlSelection::Text) << "a <B>b</B>"
                                 << "a b"
                                 << "<P>xa <B>b</B></P>"
                                 << "a <b>b</b>";
    // A control has no fragment or text, so the result comes from the outer HTML alone. The
    // design-time attribute is dropped even though its value is unquoted.
    QTest::newRow("control") << int(HtmlSelection::Control) << ""
                             << ""
                             << "<IMG src=\"a.gif\" DESIGNTIMESP=1 width=10>"
                             << "<img src=\"a.gif\" width=\"10\">";
    // No table surrounds the cell here, yet it must come out as a cell and not as bare text.
    QTest::newRow("cell parent") << int(HtmlSelection::Text) << "<TD>x</TD>"
                                 << "x"
                                 << "<TD>x</TD>"
                                 << "<td>x</td>";
}

void TestHtmlSourceText::selectionHtml()
{
    QFETCH(int, type);
    QFETCH(QString, htmlText);
    QFETCH(QString, text);
    QFETCH(QString, outer);
    QFETCH(QString, result);
    FakeView view;
    view.load(simplePage);
    HtmlSelection s;
    s.type = HtmlSelection::Type(type);
    s.htmlText = htmlText;
    s.text = text;
    s.elementOuterHtml = outer;
    view.selection = s;
    QCOMPARE(GetSelectionHTML(view).textOr(QStringLiteral("(failed)")), result);
}

void TestHtmlSourceText::selectedElement()
{
    FakeView view;
    view.load(simplePage);
    HtmlSelection s;
    s.type = HtmlSelection::Text;
    s.elementTagName = QStringLiteral("TR");
    s.elementOuterHtml = QStringLiteral("<TR><TD>a</TD><TD>b</TD></TR>");
    view.selection = s;
    QCOMPARE(GetSelectedElementHTML(view).textOr(QString()),
             QStringLiteral("<tr>\r\n  <td>a</td>\r\n  <td>b</td>\r\n</tr>"));
    view.preserve = true;
    s.elementOuterHtml = QStringLiteral(" <IMG DESIGNTIMEURL=\"x\" src=x> ");
    // The view holds a copy, so a change to s takes effect only when it is assigned again.
    view.selection = s;
    QCOMPARE(GetSelectedElementHTML(view).textOr(QString()), QStringLiteral("<IMG src=x>"));
}

void TestHtmlSourceText::editing()
{
    HtmlSelection cell;
    cell.type = HtmlSelection::Text;
    cell.elementTagName = QStringLiteral("td");
    cell.elementOuterHtml = QStringLiteral("<TD>a</TD>");
    // A table cell is refused although the new text differs, and although the tag name is given in
    // lower case.
    QVERIFY(!selectedElementReplacement(cell, QStringLiteral("<TD>b</TD>")));
    HtmlSelection p = cell;
    p.elementTagName = QStringLiteral("P");
    p.elementOuterHtml = QStringLiteral("<P>a</P>");
    // Unchanged text gives no replacement, so an edit that alters nothing does not touch the page.
    QVERIFY(!selectedElementReplacement(p, QStringLiteral("<P>a</P>")));
    QCOMPARE(selectedElementReplacement(p, QStringLiteral("<P>b</P>")).value_or(QString()),
             QStringLiteral("<P>b</P>"));

    HtmlSelection range;
    range.type = HtmlSelection::Text;
    range.htmlText = QStringLiteral("old");
    // A text selection is pasted over and a control is replaced as a whole, but text equal to the
    // current content leads to Nothing.
    QCOMPARE(insertionFor(range, QStringLiteral("{viewlink}")).kind, HtmlInsertion::PasteIntoRange);
    QCOMPARE(insertionFor(range, QStringLiteral("old")).kind, HtmlInsertion::Nothing);
    HtmlSelection control;
    control.type = HtmlSelection::Control;
    control.elementOuterHtml = QStringLiteral("<IMG src=a>");
    QCOMPARE(insertionFor(control, QStringLiteral("<IMG src=b>")).kind, HtmlInsertion::ReplaceElement);

    FakeView view;
    view.load(simplePage);
    // Editing needs a ready view outside browse mode. Each condition is broken alone, so neither
    // can hide the other.
    QVERIFY(CanEdit(view));
    view.browse = true;
    QVERIFY(!CanEdit(view));
    view.browse = false;
    view.ready = false;
    QVERIFY(!CanEdit(view));
}

QTEST_GUILESS_MAIN(TestHtmlSourceText)
#include "tst_htmlsourcetext.moc"
