/*
 * Checks the text the design view hands back, first through serializeDesignHtml as a plain string
 * function and then through a live TProfDHTMLEdit2. One editor is made in initTestCase, shared by
 * the read-back rows and released in cleanupTestCase. Each read-back row loads its own page with
 * SetSource before it reads, so no row depends on what the one before left in the view. The string
 * tests do not touch the editor, but they too run after it has become ready.
 */
#include "content/design/ProfDHTMLEdit.h"
#include "content/html/DesignSerializer.h"

#include "support/WebEngineTestMain.h"

#include <QFile>
#include <QTest>

#include <memory>

namespace {

// Joins by concatenation rather than arg(), so a percent sign in the body passes through
// unchanged.
QString page(const QString &body)
{
    return QStringLiteral("<html><head><title>T</title></head><body>") + body +
           QStringLiteral("</body></html>");
}

} // namespace

class TestDesignSerializer : public QObject
{
    Q_OBJECT

    std::unique_ptr<TProfDHTMLEdit2> m_edit;

    // A failed read comes back as a text carrying the status number, such as "(read-back failed:
    // 2)". None of the kept strings occurs in it, so a failed first read cannot pass as a stable
    // page.
    QString readBack()
    {
        QString text;
        HtmlReadStatus status = HtmlReadStatus::Ok;
        if (!m_edit->GetSource(text, &status))
            return QStringLiteral("(read-back failed: %1)").arg(int(status));
        return text;
    }

private Q_SLOTS:
    void pageAndFragment_data();
    void pageAndFragment();
    void engineTextIsTheDocument_data();
    void engineTextIsTheDocument();
    // Qt Test calls this before the first test function and cleanupTestCase after the last,
    // wherever they are declared.
    void initTestCase();
    void readBackIsAFixedPoint_data();
    void readBackIsAFixedPoint();
    void cleanupTestCase();
};

void TestDesignSerializer::pageAndFragment_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("contains");
    // An empty list checks nothing, as in the page row.
    QTest::addColumn<QStringList>("lacks");

    // What the engine gives back for a page: our serializer writes it, quotes escaped, "&" kept.
    QTest::newRow("page")
        << QStringLiteral("<html><head><title>T</title></head><body><p title='say \"hi\"'>a &amp; b</p>"
                          "<script>if (a < b) go();</script></body></html>")
        << QStringList{QStringLiteral("title=\"say &quot;hi&quot;\""), QStringLiteral("if (a < b) go();"),
                       QStringLiteral("<body")}
        << QStringList{};
    // A selection is body content: no page around it.
    QTest::newRow("fragment") << QStringLiteral("<b>bold</b> and <i>it</i>")
                              << QStringList{QStringLiteral("<b>bold</b>"), QStringLiteral("<i>it</i>")}
                              << QStringList{QStringLiteral("<html"), QStringLiteral("<body")};
}

void TestDesignSerializer::pageAndFragment()
{
    QFETCH(QString, html);
    QFETCH(QStringList, contains);
    QFETCH(QStringList, lacks);
    const QString text = serializeDesignHtml(html);
    // Case is ignored here; the exact spelling of tags is pinned by engineTextIsTheDocument.
    for (const QString &part : contains)
        QVERIFY2(text.contains(part, Qt::CaseInsensitive), qPrintable(text));
    for (const QString &part : lacks)
        QVERIFY2(!text.contains(part, Qt::CaseInsensitive), qPrintable(text));
}

void TestDesignSerializer::engineTextIsTheDocument_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("written");
    // The engine writes no line feed of its own after these start tags: the one it wrote is content.
    QTest::newRow("pre") << "<pre>\nx</pre>"
                         << "<pre>\n\nx</pre>";
    // The content begins with a line feed. A parser drops one right after the start tag, so two
    // are written for one to survive.
    QTest::newRow("textarea") << "<textarea>\nx &lt; y</textarea>"
                              << "<textarea>\n\nx &lt; y</textarea>";
    // A CR in the document is written raw by the engine.
    QTest::newRow("CR") << "<p>a\rb\r</p>"
                        << "<p>a&#13;b&#13;</p>";
    // The form breaks the line inside the div, while "b" stays right against the form's end tag.
    QTest::newRow("text before a form's end") << "<div><form>a</form>b</div>"
                                              << "<div>\r\n  <form>a</form>b\r\n</div>";
    // Tags stand for themselves, as the engine's document has them.
    QTest::newRow("cell of a selection") << "<td>a</td>"
                                         << "<td>a</td>";
    // The form stays empty and a direct child of the table, each level indented by two spaces.
    QTest::newRow("form in a table")
        << "<table><form></form><tbody><tr><td>a</td></tr></tbody></table>"
        << "<table>\r\n  <form></form>\r\n  <tbody>\r\n    <tr>\r\n      <td>a</td>\r\n"
           "    </tr>\r\n  </tbody>\r\n</table>";
    QTest::newRow("raw text") << "<style>a > b { x: \"&amp;\" }</style><script>if (a<b) x();</script>"
                              << "<style>a > b { x: \"&amp;\" }</style><script>if (a<b) x();</script>";
    // "&amp;eacute;" is the literal text "&eacute;"; with its ampersand unescaped it would read
    // back as an accented letter.
    QTest::newRow("references") << "<p title=\"a &amp; &quot;b&quot;\">&lt;&amp;&gt;&nbsp;&amp;eacute;</p>"
                                << "<p title=\"a &amp; &quot;b&quot;\">&lt;&amp;&gt;&nbsp;&amp;eacute;</p>";
    QTest::newRow("comments") << "<!--[if !mso]><!--><b>x</b><!--<![endif]--><!--x-->"
                              << "<!--[if !mso]><!--><b>x</b><!--<![endif]--><!--x -->";
}

void TestDesignSerializer::engineTextIsTheDocument()
{
    QFETCH(QString, html);
    QFETCH(QString, written);
    QCOMPARE(serializeDesignHtml(html), written);
}

// If the view is not ready within 30 seconds this fails, and Qt Test then runs none of the test
// functions.
void TestDesignSerializer::initTestCase()
{
    m_edit = std::make_unique<TProfDHTMLEdit2>();
    m_edit->resize(800, 600);
    m_edit->show();
    QTRY_VERIFY_WITH_TIMEOUT(m_edit->IsReady(), 30000);
}

void TestDesignSerializer::readBackIsAFixedPoint_data()
{
    QTest::addColumn<QString>("html");
    // A piece the first read-back must still hold, so a page that lost its content cannot pass
    // just for being stable.
    QTest::addColumn<QString>("kept");
    QTest::newRow("form") << page("<div><form action=\"x\"><p>a</p><input name=\"n\"></form>after</div>"
                                  "<table><tr><td><form><p>in a cell</p></form></td></tr></table>")
                          << "<p>a</p>";
    QTest::newRow("pre") << page("<pre>\n\nfirst line blank</pre><textarea>\n\nnote</textarea>")
                         << "<pre>\n\nfirst line blank</pre>";
    // A raw CR would be read as a line feed, so the reference has to survive.
    QTest::newRow("CR") << page("<p>a&#13;b&#13;</p>") << "a&#13;b&#13;";
    QTest::newRow("trailing space") << page("text ") << "text ";
    QTest::newRow("downlevel-revealed")
        << page("<!--[if !mso]><!--><p>web</p><!--<![endif]--><!--[if mso]><p>mso</p><![endif]-->")
        << "<!--[if !mso]><!-->";
    // A file that cannot be opened gives a null string, and the missing "</form>" then shows the
    // failure.
    QTest::newRow("form page") << [] {
        QFile file(qEnvironmentVariable("QV_TEST_DATA") + QStringLiteral("/form.html"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }() << "</form>";
}

void TestDesignSerializer::readBackIsAFixedPoint()
{
    // Each switch to the design view loads the stored text, and each save reads it back: a page read
    // back once loads and reads back to the same text.
    QFETCH(QString, html);
    QFETCH(QString, kept);
    // Nothing waits between the two calls, so the view must be ready again when SetSource returns.
    m_edit->SetSource(html);
    QVERIFY(m_edit->IsReady());
    const QString once = readBack();
    QVERIFY2(once.contains(kept), qPrintable(once));
    // Both passes load the same text, the second over a view that already holds it.
    for (int pass = 0; pass < 2; ++pass) {
        m_edit->SetSource(once);
        QVERIFY(m_edit->IsReady());
        QCOMPARE(readBack(), once);
    }
}

void TestDesignSerializer::cleanupTestCase()
{
    // Destroyed during the test run, while the application object that widgets need still exists.
    m_edit.reset();
}

QV_WEBENGINE_TEST_MAIN(TestDesignSerializer)
#include "tst_designserializer.moc"
