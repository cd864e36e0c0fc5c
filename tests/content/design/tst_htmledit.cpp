/*
 * Drives one TProfDHTMLEdit2, an HTML editor on the web engine, through its methods, through
 * scripts run in its page with callPage and through real mouse and key events, then checks the
 * markup that results. The view is shared: initTestCase shows it, init puts its modes and some of
 * its handlers back, cleanupTestCase destroys it. A typical case calls load(), places a caret or
 * selection, runs an operation and compares body() for the live DOM or GetSource() for the text a
 * caller would store. Modal dialogs are answered by actions queued in ModalSeam beforehand.
 * Effects that arrive on the engine's own time are polled for.
 */
#include "content/design/HtmlEditScheme.h"
#include "content/design/ProfDHTMLEdit.h"
#include "foundation/ModalSeam.h"
#include "shell/AppEnd.h"

#include "support/HttpServerCore.h"

#include "support/WebEngineTestMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

namespace {

// Nothing is put between the tags, so a body that the parser has no need to correct comes back
// from body() exactly as given. No doctype is added; a case that needs one puts it in front, as
// loadsAndReadsBack does.
QString page(const QString &body, const QString &head = {})
{
    return QStringLiteral("<html><head>") + head + QStringLiteral("</head><body>") + body +
           QStringLiteral("</body></html>");
}

} // namespace

// One design view serves every case: each start of the engine costs about a second.
class TestHtmlEdit : public QObject
{
    Q_OBJECT

private:
    // Owned here, made in initTestCase and released in cleanupTestCase. A document, mode or
    // handler set by one case is still there for the next unless init or the case itself puts it
    // back.
    std::unique_ptr<TProfDHTMLEdit2> m_edit;
    // Filled by the opener that initTestCase installs and emptied by init, so a case sees only its
    // own clicks.
    QStringList m_opened; // addresses handed to the system's browser

    // Reads the DOM as it stands now, not the text that GetSource would give. A call that yields
    // no value returns "<no body>", so a failed call cannot pass for an empty body, which
    // lifecycleRules expects after NewDocument.
    QString body()
    {
        const auto value = m_edit->callPage(QStringLiteral("document.body.innerHTML"));
        return value ? value->toString() : QStringLiteral("<no body>");
    }

    // The checks follow SetSource without a wait, so SetSource has to finish the load before it
    // returns. A QVERIFY that fails here leaves this helper only: the failure is recorded, but the
    // calling case goes on with whatever document is there.
    void load(const QString &html)
    {
        m_edit->SetSource(html);
        QVERIFY(m_edit->IsReady());
        QVERIFY(!m_edit->Stale());
    }

    // Keys go to the document only while its window is active and its input has the focus.
    QWidget *focusedInput()
    {
        m_edit->activateWindow();
        if (!QTest::qWaitForWindowActive(m_edit.get()))
            return nullptr;
        // The web view takes its input through an inner widget, its focus proxy, so events must be
        // sent to that widget and not to the view. enterModes asks for it again after each load
        // instead of keeping the pointer.
        QWidget *input = m_edit->view()->focusProxy();
        if (input)
            input->setFocus();
        if (!input || !QTest::qWaitFor([input] { return input->hasFocus(); }))
            return nullptr;
        // The engine learns of the focus on its own time; keys before that are lost.
        const bool focused = QTest::qWaitFor([this] {
            // A call without a value counts as "not focused yet" and is simply tried again until
            // qWaitFor gives up.
            const auto v = m_edit->callPage(QStringLiteral("document.hasFocus()"));
            return v && v->toBool();
        });
        return focused ? input : nullptr;
    }

    // A click of the mouse at the middle of the element with the id, as the user clicks.
    bool click(const QString &id)
    {
        // The element is scrolled into view first, because getBoundingClientRect counts from the
        // visible area's corner and the click must land inside the widget. With left 8 and width
        // 30 the x sent is 8 + 15 = 23. The id goes through jsLiteral so that it becomes a quoted
        // script string.
        const auto rect = m_edit->callPage(
            QStringLiteral(
                "(function (e) { e.scrollIntoView(); var r = e.getBoundingClientRect(); "
                "return [r.left + r.width / 2, r.top + r.height / 2]; })(document.getElementById(%1))")
                .arg(TProfDHTMLEdit2::jsLiteral(id)));
        QWidget *input = m_edit->view()->focusProxy();
        if (!rect || !input)
            return false;
        const QVariantList at = rect->toList();
        QTest::mouseClick(input, Qt::LeftButton, {},
                          QPoint(qRound(at.value(0).toDouble()), qRound(at.value(1).toDouble())));
        // True says only that the click was sent. The page handles it later, so callers wait for
        // its effect.
        return true;
    }

    // Caret at the start of the text of the n-th element, or a selection from one element's text to
    // another's end.
    bool caret(const QString &selector, int index)
    {
        // Start and end name the same element and offset 0, which makes the selection empty, that
        // is, a caret. Each marker appears twice in the text and arg() fills both places at once.
        const auto v = m_edit->callPage(QStringLiteral("qvEdit.selectNodeText(%1, %2, 0, %1, %2, 0)")
                                            .arg(TProfDHTMLEdit2::jsLiteral(selector))
                                            .arg(index));
        return v && v->toBool();
    }
    bool select(const QString &from, int fromIndex, const QString &to, int toIndex)
    {
        // The end offset -1 stands for the end of the text, where caret() passes 0. With ("p", 0,
        // "p", 1) the selection covers both paragraphs. The arguments are filled in one after the
        // other, so a selector must not contain a marker such as %2 itself.
        const auto v = m_edit->callPage(QStringLiteral("qvEdit.selectNodeText(%1, %2, 0, %3, %4, -1)")
                                            .arg(TProfDHTMLEdit2::jsLiteral(from))
                                            .arg(fromIndex)
                                            .arg(TProfDHTMLEdit2::jsLiteral(to))
                                            .arg(toIndex));
        return v && v->toBool();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Stands in for the system's browser: the address is recorded and true reports it as
        // opened, so a clicked link starts no real program. The lambda holds this, which is why
        // cleanupTestCase takes it out again.
        setAddressOpener([this](const QUrl &url) {
            m_opened.append(url.toString());
            return true;
        });
        m_edit = std::make_unique<TProfDHTMLEdit2>();
        bool created = false;
        // Set between construction and show(), so the event is caught whenever the engine raises
        // it during start-up. The handler refers to a local variable and is therefore removed
        // before this function returns.
        m_edit->OnCreate = [&](QObject *) { created = true; };
        m_edit->resize(800, 600);
        m_edit->show();
        // The engine starts asynchronously, so readiness is polled for up to 20 seconds. Once it
        // is ready, OnCreate must already have been raised and the view must be in design mode,
        // which the next two checks hold it to.
        QTRY_VERIFY_WITH_TIMEOUT(m_edit->IsReady(), 20000);
        QVERIFY(created);
        QVERIFY(!m_edit->BrowseMode());
        m_edit->OnCreate = nullptr;
    }

    void init()
    {
        // Qt runs this before each case and before each data row. A failing QVERIFY leaves its
        // case at once and skips any tidying at the end, so state that would spoil the next case,
        // such as a stalled scheme or a one-second time-out, is put back here.
        m_opened.clear();
        ModalSeam::reset();
        HtmlEditScheme::setStalled(false);
        m_edit->setTimeout(30);
        m_edit->setBrowseMode(false);
        // Handlers in the cases capture locals by reference. One left behind by a case that ended
        // early would write to variables that no longer exist, so it is dropped before the next
        // document is loaded.
        m_edit->OnChange = nullptr;
        m_edit->OnKeyDown = nullptr;
        m_edit->OnKeyPress = nullptr;
        m_edit->setSerialize(nullptr);
        m_edit->setUseDivOnCarriageReturn(false);
        m_edit->setUseBrOnCarriageReturn(false);
    }

    void cleanupTestCase()
    {
        // The view goes first, while the opener it may call is still in place, and it goes here
        // rather than with the test object.
        m_edit.reset();
        setAddressOpener(nullptr);
    }

    void printsThroughThePrintDialog()
    {
        load(page(QStringLiteral("<p>printed</p>")));
        // PrintDocument blocks in its modal dialog, so the answer has to be queued before the
        // call. A rejected dialog makes it return false.
        ModalSeam::queueAction([](QDialog *dialog) { dialog->reject(); });
        QVERIFY(!m_edit->PrintDocument());

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
        // Accepting applies the dialog's own settings to the printer; the file is chosen after that.
        ModalSeam::queueAction([pdf](QDialog *dialog) {
            dialog->accept();
            if (auto *print = qobject_cast<QPrintDialog *>(dialog)) {
                print->printer()->setOutputFormat(QPrinter::PdfFormat);
                print->printer()->setOutputFileName(pdf);
            }
        });
        // The spy is connected before printing starts so that the signal cannot slip by.
        // PrintDocument's true tells that the job was started; the file is complete only when
        // printFinished arrives, and that signal's argument tells whether it succeeded.
        QSignalSpy finished(m_edit->view(), &QWebEngineView::printFinished);
        QVERIFY(m_edit->PrintDocument());
        QVERIFY(finished.wait(20000));
        QVERIFY(finished.at(0).at(0).toBool());
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A PDF file opens with "%PDF-" and a version number, so its first bytes are enough to
        // show that the page was written in that format and not as an empty file.
        QVERIFY(file.read(5).startsWith("%PDF"));
    }

    void loadsAndReadsBack()
    {
        // Counts the events to show that one SetSource raises exactly one. The handler refers to
        // this local and init does not clear it, so it is removed right after the load.
        int setSource = 0;
        m_edit->OnSetSource = [&](QObject *) { ++setSource; };
        const QString html =
            QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<!-- kept -->\n") +
            page(QStringLiteral("<p>Caf\u00e9 &amp; <b>bold</b></p>"), QStringLiteral("<title>T</title>"));
        load(html);
        m_edit->OnSetSource = nullptr;
        QCOMPARE(setSource, 1);
        // Loading a document is not an edit: the view must not ask to be saved because of it.
        QVERIFY(!m_edit->IsDirty());
        QCOMPARE(m_edit->GetDocumentTitle(), QStringLiteral("T"));

        QString text;
        QVERIFY(m_edit->GetSource(text));
        // A doctype and a comment in front of <html> are no part of the root element's markup, yet
        // they must survive the round trip. The text went in with "\n" after each of them and is
        // read back with "\r\n".
        QVERIFY2(text.startsWith(QStringLiteral("<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\r\n"
                                                "<!-- kept -->\r\n<html>")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("<p>Caf\u00e9 &amp; <b>bold</b></p>")));
        QVERIFY2(!text.contains(QStringLiteral("qv-edit-csp")), qPrintable(text)); // our policy is no content
        QVERIFY(!text.contains(QStringLiteral("contenteditable"), Qt::CaseInsensitive));

        // The serializer's seam gets the page's markup and its answer is what callers read.
        QString seen;
        m_edit->setSerialize([&](const QString &markup) {
            seen = markup;
            return QStringLiteral("<html>serialized</html>");
        });
        QVERIFY(m_edit->GetSource(text));
        // The serializer is given the markup from <html> on, without the doctype and comment. Its
        // answer is looked for at the end of the text, since that lead may stand before it.
        QVERIFY(seen.startsWith(QStringLiteral("<html>")));
        QVERIFY(text.endsWith(QStringLiteral("<html>serialized</html>")));
    }

    void loadsContentBeyondTwoMegabytes()
    {
        // QWebEnginePage's setHtml cannot take content above about 2 MB, so the load has to work
        // for pages that could not go that way. 3 << 20 is 3,145,728 characters, and the euro sign
        // takes three bytes in UTF-8, so the page is larger still in bytes. The element with id
        // "last" shows that the tail was not cut off.
        QString big;
        big.reserve(3 << 20);
        for (int i = 0; big.size() < (3 << 20); ++i)
            big += QStringLiteral("<p>Paragraph %1 with some text \u20ac</p>").arg(i);
        load(page(big + QStringLiteral("<p id=\"last\">end</p>")));
        QString text;
        QVERIFY(m_edit->GetSource(text));
        QVERIFY(text.size() > (3 << 20));
        QVERIFY(text.contains(QStringLiteral("<p id=\"last\">end</p>")));
    }

    // Content runs no script of its own, and neither it nor a link takes the view away.
    void contentRunsNoScriptAndStays()
    {
        const QUrl before = m_edit->view()->url();
        // Four ways for content to act by itself: an inline handler, an image that fails and calls
        // onerror, a script element and a refresh with no delay. Any title they set would replace
        // "quiet", and the refresh would change the view's address. The check after the load shows
        // that loading itself gives the view a new address.
        load(page(QStringLiteral("<p onclick=\"x()\">p</p><img src=\"qvedit:/none\" "
                                 "onerror=\"document.title='handler'\">"
                                 "<script>document.title='script';</script>"
                                 "<a id=\"a\" href=\"https://example.invalid/\">link</a>"),
                  QStringLiteral("<title>quiet</title><meta http-equiv=\"refresh\" "
                                 "content=\"0;url=https://example.invalid/\">")));
        const QUrl loaded = m_edit->view()->url();
        QVERIFY(loaded != before);
        // Something that must not happen cannot be polled for, so the page gets a fixed time in
        // which to misbehave.
        QTest::qWait(300);
        QCOMPARE(m_edit->GetDocumentTitle(), QStringLiteral("quiet"));
        QCOMPARE(m_edit->view()->url(), loaded);
        // The page's world cannot see our script: it runs nothing at all.
        auto seen = std::make_shared<std::optional<QVariant>>();
        // The answer comes back later through the event loop, possibly after a failed check has
        // ended this case, so the lambda shares ownership of the result. The optional tells "no
        // answer yet" from an answer that is an invalid QVariant.
        m_edit->view()->page()->runJavaScript(QStringLiteral("typeof window.qvEdit"),
                                              QWebEngineScript::MainWorld,
                                              [seen](const QVariant &v) { *seen = v; });
        QTRY_VERIFY(seen->has_value());
        // Both outcomes are accepted: an invalid value when the main world runs no script, or
        // "undefined" when it runs but does not know the editor's object.
        QVERIFY(!(*seen)->isValid() || (*seen)->toString() == QStringLiteral("undefined"));
        // A click on the link in browse mode opens nothing inside the view.
        m_edit->setBrowseMode(true);
        QVERIFY(m_edit->BrowseMode());
        m_edit->callPage(QStringLiteral("document.getElementById('a').click()"));
        QTest::qWait(200);
        QCOMPARE(m_edit->view()->url(), loaded);
        m_edit->setBrowseMode(false);
        QVERIFY(!m_edit->BrowseMode());
        // Going back from browse mode has to reach the page's script too, not just the flag that
        // BrowseMode() reports.
        QVERIFY(m_edit->callPage(QStringLiteral("qvEdit.design()"))->toBool());
        // The page's script stays in the content as it was.
        QString text;
        QVERIFY(m_edit->GetSource(text));
        QVERIFY(text.contains(QStringLiteral("<script>document.title='script';</script>")));
    }

    // No script of the page runs, wherever the markup puts it: comments that end the parser's way
    // before a script, handlers, frames and a javascript: link clicked in browse mode. What is read
    // back is the page as it was given.
    void noPageScriptWhateverTheMarkup_data()
    {
        // The lead goes in front of <html> and the body inside it. A row can write {origin} in its
        // body for the address of the local server, which does not exist yet when the rows are
        // built.
        QTest::addColumn<QString>("lead");
        QTest::addColumn<QString>("body");
        const QString script = QStringLiteral("<script>document.title='ran'</script>");
        QTest::newRow("script") << QString() << script;
        QTest::newRow("onerror") << QString()
                                 << QStringLiteral(
                                        "<img src=\"qvedit:/none\" onerror=\"document.title='ran'\">");
        // An HTML parser ends a comment at "--!>" as well as at "-->", so the script after it is
        // live markup. A search for "-->" alone would run on to the comment in the body and take
        // the script for commented text. The next two rows do the same with "<!-->" and "<!--->",
        // which the parser treats as complete, empty comments.
        QTest::newRow("comment --!>")
            << QStringLiteral("<!-- a --!>") + script << QStringLiteral("<!-- b -->");
        QTest::newRow("comment <!-->") << QStringLiteral("<!-->") + script << QStringLiteral("<!-- b -->");
        QTest::newRow("comment <!--->") << QStringLiteral("<!--->") + script << QStringLiteral("<!-- b -->");
        QTest::newRow("iframe") << QString() << QStringLiteral("<iframe src=\"{origin}/frame\"></iframe>");
        QTest::newRow("javascript link")
            << QString() << QStringLiteral("<a id=\"js\" href=\"javascript:document.title='ran'\">run</a>");
    }

    void noPageScriptWhateverTheMarkup()
    {
        QFETCH(QString, lead);
        QFETCH(QString, body);
        // Answers any request with a page whose script writes to its parent's title. The reply
        // matters less than the request: a correct view asks this server for nothing, which the
        // connection count checks at the end.
        qv::test::HttpServerCore server([](const qv::test::HttpServerRequest &) {
            return qv::test::HttpServerReply::text(
                200, "<html><body><script>parent.document.title='ran'</script>framed</body></html>",
                "text/html");
        });
        QVERIFY(server.start());
        const QString origin = QString::fromLatin1(server.origin());
        // The web link is appended to every row, since the later click on it marks the point where
        // earlier clicks are done. replace() changes its string in place, so it works on a copy of
        // the fetched body.
        const QString html =
            lead + page(QString(body).replace(QStringLiteral("{origin}"), origin) +
                            QStringLiteral("<a id=\"web\" href=\"%1/link\">web</a>").arg(origin),
                        QStringLiteral("<title>quiet</title>"));
        load(html);
        const QUrl loaded = m_edit->view()->url();
        QCOMPARE(m_edit->GetDocumentTitle(), QStringLiteral("quiet"));
        QString text;
        QVERIFY(m_edit->GetSource(text));
        QVERIFY2(text.contains(QStringLiteral("<title>quiet</title>")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("framed")), qPrintable(text));
        // The page's world runs nothing at all.
        auto answered = std::make_shared<std::optional<QVariant>>();
        m_edit->view()->page()->runJavaScript(QStringLiteral("document.title"), QWebEngineScript::MainWorld,
                                              [answered](const QVariant &v) { *answered = v; });
        QTRY_VERIFY(answered->has_value());
        // Stricter than in contentRunsNoScriptAndStays: had the main world run the script, the
        // answer would be the string "quiet", so only an invalid value passes.
        QVERIFY2(!(*answered)->isValid(), qPrintable((*answered)->toString()));

        // In browse mode a click on a javascript: link runs nothing; the web link clicked after it
        // goes to the system's browser, so by then the first click has been dealt with.
        m_edit->setBrowseMode(true);
        // Only the "javascript link" row has this element. Its click is sent before the one on the
        // web link, and that order is what makes waiting for the second enough.
        if (html.contains(QStringLiteral("id=\"js\"")))
            QVERIFY(click(QStringLiteral("js")));
        QVERIFY(click(QStringLiteral("web")));
        // The whole list is compared, so a second entry, such as the javascript: address handed to
        // the browser, would fail as well.
        QTRY_COMPARE_WITH_TIMEOUT(m_opened, QStringList{origin + QStringLiteral("/link")}, 20000);
        m_edit->setBrowseMode(false);
        QCOMPARE(m_edit->GetDocumentTitle(), QStringLiteral("quiet"));
        QCOMPARE(m_edit->view()->url(), loaded);
        // The main document waits for its frames: a frame that loaded would have reached the server.
        QCOMPARE(server.connectionsAccepted(), 0);
        QString again;
        QVERIFY(m_edit->GetSource(again));
        // Clicking and switching modes must leave no trace in the markup: the second read equals
        // the first character for character.
        QCOMPARE(again, text);
    }

    // A read while a document operation runs is refused, and the caller keeps its text.
    void busyReadIsAnErrorNotContent()
    {
        load(page(QStringLiteral("<p>old</p>")));
        // The stalled scheme keeps the load below from finishing, which gives the timer a chance
        // to fire while SetSource is still waiting. The variables start with the opposite of the
        // expected values, so a check cannot pass because nothing was written to them.
        HtmlEditScheme::setStalled(true);
        QString text = QStringLiteral("kept");
        HtmlReadStatus status = HtmlReadStatus::Ok;
        bool read = true;
        QString base = QStringLiteral("kept");
        HtmlReadStatus baseStatus = HtmlReadStatus::Ok;
        // Runs inside SetSource, whose wait lets the event loop go on. It must lift the stall
        // itself; otherwise SetSource would stay there until the 30-second time-out.
        QTimer::singleShot(200, this, [&] {
            read = m_edit->GetSource(text, &status);
            m_edit->GetBaseURL(base, &baseStatus);
            HtmlEditScheme::setStalled(false);
        });
        m_edit->SetSource(page(QStringLiteral("<p>new</p>")));
        QVERIFY(!read);
        QCOMPARE(status, HtmlReadStatus::Busy);
        QCOMPARE(text, QStringLiteral("kept"));
        QCOMPARE(baseStatus, HtmlReadStatus::Busy);
        QCOMPARE(base, QStringLiteral("kept"));
        QVERIFY(!htmlReadStatusText(status).isEmpty());
        QVERIFY(m_edit->GetSource(text));
        QVERIFY(text.contains(QStringLiteral("<p>new</p>")));
    }

    // A time-out leaves the previous document, marks the view stale, and no read stores a blank page.
    void timeoutKeepsPreviousContentAndMarksStale()
    {
        load(page(QStringLiteral("<p>previous</p>")));
        // Shortens the 30 seconds set by init to one second, so that the stalled load fails
        // quickly. The elapsed time checked below shows that SetSource waited for the full second
        // before giving up.
        m_edit->setTimeout(1);
        HtmlEditScheme::setStalled(true);
        // The time-out is reported in a message box, which would block the case without an answer
        // queued beforehand.
        ModalSeam::queueResult(ModalResult::Ok);
        QElapsedTimer clock;
        clock.start();
        m_edit->SetSource(page(QStringLiteral("<p>never</p>")));
        QVERIFY(clock.elapsed() >= 1000);
        // Ready and stale are separate: the view can be used again, but what it holds is not what
        // the caller asked for last. Reads are refused with Stale, while callPage still works and
        // shows the earlier document.
        QVERIFY(m_edit->IsReady());
        QVERIFY(m_edit->Stale());
        QVERIFY2(ModalSeam::lastShown().text.contains(QStringLiteral("The operation timed out.")),
                 qPrintable(ModalSeam::lastShown().text));

        QString text = QStringLiteral("caller's");
        HtmlReadStatus status = HtmlReadStatus::Ok;
        QVERIFY(!m_edit->GetSource(text, &status));
        QCOMPARE(status, HtmlReadStatus::Stale);
        QCOMPARE(text, QStringLiteral("caller's"));
        // The view still shows the previous document, not a blank page.
        const auto shown = m_edit->callPage(QStringLiteral("document.body.innerHTML"));
        QVERIFY(shown);
        QCOMPARE(shown->toString(), QStringLiteral("<p>previous</p>"));

        // Now the held-up load may go on. Its late arrival must not clear the mark; after 200 ms
        // the view is still stale, and a new load() is what makes it readable again.
        HtmlEditScheme::setStalled(false);
        QTest::qWait(200);
        QVERIFY(m_edit->Stale());
        load(page(QStringLiteral("<p>again</p>")));
        QVERIFY(m_edit->GetSource(text));
        QVERIFY(text.contains(QStringLiteral("<p>again</p>")));
    }

    void failedReadIsAnErrorNotContent()
    {
        load(page(QStringLiteral("<p>x</p>")));
        // Without a root element there is no markup to read. The result has to be Failed and not
        // an empty text that a caller might store.
        m_edit->callPage(QStringLiteral("document.removeChild(document.documentElement)"));
        QString text = QStringLiteral("kept");
        HtmlReadStatus status = HtmlReadStatus::Ok;
        QVERIFY(!m_edit->GetSource(text, &status));
        QCOMPARE(status, HtmlReadStatus::Failed);
        QCOMPARE(text, QStringLiteral("kept"));
        // A serializer that fails is a failed read too.
        load(page(QStringLiteral("<p>x</p>")));
        // An exception from the serializer must end inside GetSource and come out as Failed. The
        // page was loaded afresh before this, so the document itself is sound. The return type is
        // spelled out because a lambda that only throws would be deduced to return void.
        m_edit->setSerialize([](const QString &) -> QString { throw std::runtime_error("broken"); });
        QVERIFY(!m_edit->GetSource(text, &status));
        QCOMPARE(status, HtmlReadStatus::Failed);
        QCOMPARE(text, QStringLiteral("kept"));
    }

    void baseElement()
    {
        load(page(QStringLiteral("<p>b</p>")));
        int events = 0;
        m_edit->OnSetBaseURL = [&](QObject *) { ++events; };
        QString base = QStringLiteral("x");
        // A page without a base element is a successful read with an empty result, not a failure.
        QVERIFY(m_edit->GetBaseURL(base));
        QCOMPARE(base, QString());
        m_edit->SetBaseURL(QStringLiteral("https://a.example/x/"));
        // The second address replaces the first: two events are raised, but the element count
        // below is one.
        m_edit->SetBaseURL(QStringLiteral("https://b.example/y/"));
        QVERIFY(m_edit->GetBaseURL(base));
        QCOMPARE(base, QStringLiteral("https://b.example/y/"));
        QCOMPARE(events, 2);
        m_edit->SetBaseURL(QStringLiteral("https://b.example/y/")); // the same: nothing
        QCOMPARE(events, 2);
        QCOMPARE(m_edit->callPage(QStringLiteral("document.getElementsByTagName('base').length"))->toInt(),
                 1);
        // An empty address removes the element instead of leaving one with an empty href, and it
        // counts as a change, so the event is raised a third time.
        m_edit->SetBaseURL(QString());
        QCOMPARE(m_edit->callPage(QStringLiteral("document.getElementsByTagName('base').length"))->toInt(),
                 0);
        QCOMPARE(events, 3);
        m_edit->OnSetBaseURL = nullptr;

        // With two base elements there is no single answer, so the read fails instead of choosing
        // one.
        load(page(QStringLiteral("<p>b</p>"),
                  QStringLiteral("<base href=\"https://1/\"><base href=\"https://2/\">")));
        HtmlReadStatus status = HtmlReadStatus::Ok;
        QVERIFY(!m_edit->GetBaseURL(base, &status));
        QCOMPARE(status, HtmlReadStatus::Failed);
    }

    void insertHtmlAndChanges()
    {
        load(page(QStringLiteral("<p id=\"p\">one</p>")));
        int changes = 0;
        // The count goes up before the throw, so it shows that the handler ran, while the
        // exception must not reach the engine's callback or stop the insertion.
        m_edit->OnChange = [&](QObject *) {
            ++changes;
            throw std::runtime_error("a failing handler is swallowed");
        };
        m_edit->setBrowseMode(true);
        // Browse mode refuses the insertion and leaves the page unchanged and not dirty. This is
        // checked before any edit is made, while a dirty mark could only come from the refused
        // call.
        QVERIFY(!m_edit->InsertHTML(QStringLiteral("<b>no</b>")));
        QVERIFY(!m_edit->CanInsertTable());
        m_edit->setBrowseMode(false);
        QCOMPARE(body(), QStringLiteral("<p id=\"p\">one</p>"));
        QVERIFY(!m_edit->IsDirty());

        QVERIFY(caret(QStringLiteral("#p"), 0));
        QVERIFY(m_edit->InsertHTML(QStringLiteral("<b>new</b>")));
        QVERIFY2(body().contains(QStringLiteral("<b>new</b>one")), qPrintable(body()));
        // The page reports its change after InsertHTML has returned, so the mark is polled for.
        // One insertion may be reported in more than one step, hence at least one change and not
        // exactly one.
        QTRY_VERIFY(m_edit->IsDirty());
        QVERIFY(changes >= 1);

        // The default table through InsertHTML.
        QVERIFY(m_edit->InsertTable(2, 2, QString()));
        // This is how the DOM writes the default table of tableText_data: tag and attribute names
        // in lower case, and values in quotes.
        QVERIFY2(body().contains(
                     QStringLiteral("<table border=\"1\" cellspacing=\"1\" cellpadding=\"1\" width=\"75%\">"
                                    "<tbody><tr><td></td><td></td></tr><tr><td></td><td></td></tr>"
                                    "</tbody></table>")),
                 qPrintable(body()));
        m_edit->OnChange = nullptr;
    }

    // A handler that changes the document is not raised again by its own change.
    void changeHandlerDoesNotReenter()
    {
        load(page(QStringLiteral("<p id=\"p\">one</p>")));
        int changes = 0;
        m_edit->OnChange = [&](QObject *) {
            ++changes;
            m_edit->callPage(QStringLiteral("document.body.appendChild(document.createElement('hr'))"));
        };
        // One edit from outside. The handler then appends an hr, which is a change too; if that
        // raised OnChange again, the count would climb and further hr elements would follow.
        m_edit->callPage(QStringLiteral("document.getElementById('p').textContent = 'two'"));
        QTRY_COMPARE(changes, 1);
        QTest::qWait(300);
        QCOMPARE(changes, 1);
        QCOMPARE(body(), QStringLiteral("<p id=\"p\">two</p><hr>"));
        // The handler is held back only for its own change: a later edit raises it again and
        // brings the count to 2.
        m_edit->callPage(QStringLiteral("document.getElementById('p').textContent = 'three'"));
        QTRY_COMPARE(changes, 2);
        m_edit->OnChange = nullptr;
    }

    void selectionHtml()
    {
        load(page(QStringLiteral("<p>a &amp; b</p><p>second</p>")));
        // A selection inside one paragraph gives its content without the <p>, with the ampersand
        // still escaped. One that crosses into the next paragraph gives both with their tags.
        QVERIFY(select(QStringLiteral("p"), 0, QStringLiteral("p"), 0));
        QString text;
        QVERIFY(m_edit->GetSelectionHTML(text));
        QCOMPARE(text, QStringLiteral("a &amp; b"));
        QVERIFY(select(QStringLiteral("p"), 0, QStringLiteral("p"), 1));
        QVERIFY(m_edit->GetSelectionHTML(text));
        QCOMPARE(text, QStringLiteral("<p>a &amp; b</p><p>second</p>"));
        // With a caret the selection's markup is empty though the call succeeds, while the
        // selected element is the one around the caret, with its own tags. Setting its markup
        // replaces the whole element, so the <p> can become an <h2>.
        QVERIFY(caret(QStringLiteral("p"), 1));
        QVERIFY(m_edit->GetSelectionHTML(text));
        QCOMPARE(text, QString());
        QVERIFY(m_edit->GetSelectedElementHTML(text));
        QCOMPARE(text, QStringLiteral("<p>second</p>"));
        m_edit->SetSelectedElementHTML(QStringLiteral("<h2>second</h2>"));
        QCOMPARE(body(), QStringLiteral("<p>a &amp; b</p><h2>second</h2>"));

        // Selection in character positions.
        QVERIFY(caret(QStringLiteral("h2"), 0));
        // Positions count characters of text: "a & b" has five, &amp; counting as one and the
        // paragraph's end as none, so the heading starts at 5. Start 1 with length 3 covers " & ",
        // and replacing that with "X" leaves "aXb".
        QCOMPARE(m_edit->GetSelStart(), 5);
        m_edit->SetSelStart(1);
        m_edit->SetSelLength(3);
        QCOMPARE(m_edit->GetSelStart(), 1);
        QCOMPARE(m_edit->GetSelLength(), 3);
        m_edit->ReplaceSelectionText(QStringLiteral("X"));
        QCOMPARE(body(), QStringLiteral("<p>aXb</p><h2>second</h2>"));
    }

    void tableOperations_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("from"); // selector and index of the selection's start
        QTest::addColumn<int>("fromIndex");
        QTest::addColumn<int>("toIndex"); // -1: a caret; else the end of the same selector's element
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("expected");

        // The cells are numbered across the rows: "td" 0 is a, 1 is b, 2 is c and 3 is d. The rows
        // below use these numbers for the caret and for the selection's end.
        const QString t22 = QStringLiteral("<table><tbody><tr><td>a</td><td>b</td></tr>"
                                           "<tr><td>c</td><td>d</td></tr></tbody></table>");
        QTest::newRow("row above the first")
            << t22 << "td" << 0 << -1 << "insertRow" << true
            << "<table><tbody><tr><td></td><td></td></tr><tr><td>a</td><td>b</td></tr>"
               "<tr><td>c</td><td>d</td></tr></tbody></table>";
        // The new row takes over the cell's attributes unchanged, rowspan included, but not its
        // text.
        QTest::newRow("row copies the spans")
            << QStringLiteral(
                   "<table><tbody><tr><td rowspan=\"3\" bgcolor=\"#FF0000\">a</td></tr></tbody></table>")
            << "td" << 0 << -1 << "insertRow" << true
            << "<table><tbody><tr><td rowspan=\"3\" bgcolor=\"#FF0000\"></td></tr>"
               "<tr><td rowspan=\"3\" bgcolor=\"#FF0000\">a</td></tr></tbody></table>";
        // Removing the last row must not leave an empty table. The paragraph after it shows that
        // nothing else goes.
        QTest::newRow("only row goes with the table")
            << QStringLiteral("<table><tbody><tr><td>a</td></tr></tbody></table><p>p</p>") << "td" << 0 << -1
            << "deleteRow" << true << "<p>p</p>";
        QTest::newRow("only column goes with the table")
            << QStringLiteral("<table><tbody><tr><td>a</td></tr><tr><td>b</td></tr></tbody></table><p>p</p>")
            << "td" << 1 << -1 << "deleteColumn" << true << "<p>p</p>";
        // The caret is in b, so the new cell comes before the second cell in both rows. insertCell
        // in the next entry touches the caret's row only, which then has three cells against two.
        QTest::newRow("column before the caret") << t22 << "td" << 1 << -1 << "insertColumn" << true
                                                 << "<table><tbody><tr><td>a</td><td></td><td>b</td></tr>"
                                                    "<tr><td>c</td><td></td><td>d</td></tr></tbody></table>";
        QTest::newRow("cell before the caret") << t22 << "td" << 3 << -1 << "insertCell" << true
                                               << "<table><tbody><tr><td>a</td><td>b</td></tr>"
                                                  "<tr><td>c</td><td></td><td>d</td></tr></tbody></table>";
        QTest::newRow("th like td") << QStringLiteral("<table><tbody><tr><th>h</th></tr></tbody></table>")
                                    << "th" << 0 << -1 << "insertCell" << true
                                    << "<table><tbody><tr><th></th><th>h</th></tr></tbody></table>";
        // The caret is inside the table but in no row, so the operation reports false and changes
        // nothing.
        QTest::newRow("caption is in the table only")
            << QStringLiteral("<table><caption>c</caption><tbody><tr><td>a</td></tr></tbody></table>")
            << "caption" << 0 << -1 << "insertRow" << false
            << "<table><caption>c</caption><tbody><tr><td>a</td></tr></tbody></table>";
        // "td td" matches only cells inside another cell, so index 0 is i. The inner table loses
        // that cell and the outer one keeps its shape.
        QTest::newRow("nested acts on the inner table")
            << QStringLiteral(
                   "<table><tbody><tr><td><table><tbody><tr><td>i</td><td>j</td></tr></tbody></table>"
                   "</td></tr></tbody></table>")
            << "td td" << 0 << -1 << "deleteCells" << true
            << "<table><tbody><tr><td><table><tbody><tr><td>j</td></tr></tbody></table></td></tr></tbody></"
               "table>";
        QTest::newRow("only cell of a row goes with the row")
            << QStringLiteral("<table><tbody><tr><td>a</td></tr><tr><td>b</td></tr></tbody></table>") << "td"
            << 0 << -1 << "deleteCells" << true << "<table><tbody><tr><td>b</td></tr></tbody></table>";
        // The selection runs from a to d and covers all four cells. Both rows end up empty and go,
        // then the table without rows goes too, and the body is left empty.
        QTest::newRow("covered cells across rows, then rows, then table")
            << t22 << "td" << 0 << 3 << "deleteCells" << true << "";
        // The texts are joined in order and the spans are added: 1 + 1 + 1 gives colspan 3, the
        // full width of the row below.
        QTest::newRow("merge three") << QStringLiteral("<table><tbody><tr><td>a</td><td>b</td><td>c</td></"
                                                       "tr><tr><td colspan=\"3\">x</td></tr></tbody></table>")
                                     << "td" << 0 << 2 << "mergeCells" << true
                                     << "<table><tbody><tr><td colspan=\"3\">abc</td></tr><tr><td "
                                        "colspan=\"3\">x</td></tr></tbody></table>";
        // A merged cell that spanned two columns gives its two columns to the first.
        QTest::newRow("merge keeps spanned columns")
            << QStringLiteral("<table><tbody><tr><td>a</td><td colspan=\"2\">b</td></tr>"
                              "<tr><td>1</td><td>2</td><td>3</td></tr></tbody></table>")
            << "td" << 0 << 1 << "mergeCells" << true
            << "<table><tbody><tr><td colspan=\"3\">ab</td></tr>"
               "<tr><td>1</td><td>2</td><td>3</td></tr></tbody></table>";
        // One cell alone has nothing to merge with.
        QTest::newRow("merge with a caret") << t22 << "td" << 0 << -1 << "mergeCells" << false << t22;
        // The new cell comes to the right of a, so the first row is three columns wide. To match,
        // the cell under the split one grows by one: c gets colspan 2, and 2 + 1 makes three
        // again.
        QTest::newRow("split the first cell")
            << t22 << "td" << 0 << -1 << "splitCell" << true
            << "<table><tbody><tr><td>a</td><td></td><td>b</td></tr>"
               "<tr><td colspan=\"2\">c</td><td>d</td></tr></tbody></table>";
        // A spanning cell split: the other rows grow by the new cell's two columns.
        QTest::newRow("split a spanning cell")
            << QStringLiteral("<table><tbody><tr><td "
                              "colspan=\"2\">a</td></tr><tr><td>1</td><td>2</td></tr></tbody></table>")
            << "td" << 0 << -1 << "splitCell" << true
            << "<table><tbody><tr><td colspan=\"2\">a</td><td colspan=\"2\"></td></tr>"
               "<tr><td colspan=\"3\">1</td><td>2</td></tr></tbody></table>";
        // A cell that spans across the split column grows with it; a cell spanning rows is widened once.
        QTest::newRow("split under spans")
            << QStringLiteral("<table><tbody><tr><td>a</td><td>b</td><td>c</td></tr>"
                              "<tr><td colspan=\"3\">x</td></tr>"
                              "<tr><td "
                              "rowspan=\"2\">r</td><td>y</td><td>z</td></tr><tr><td>u</td><td>v</td></tr></"
                              "tbody></table>")
            << "td" << 1 << -1 << "splitCell" << true
            << "<table><tbody><tr><td>a</td><td>b</td><td></td><td>c</td></tr>"
               "<tr><td colspan=\"4\">x</td></tr>"
               "<tr><td rowspan=\"2\">r</td><td colspan=\"2\">y</td><td>z</td></tr>"
               "<tr><td colspan=\"2\">u</td><td>v</td></tr></tbody></table>";
        QTest::newRow("outside a table")
            << QStringLiteral("<p>p</p>") << "p" << 0 << -1 << "insertRow" << false << "<p>p</p>";
    }

    void tableOperations()
    {
        QFETCH(QString, table);
        QFETCH(QString, from);
        QFETCH(int, fromIndex);
        QFETCH(int, toIndex);
        QFETCH(QString, operation);
        QFETCH(bool, result);
        QFETCH(QString, expected);
        load(page(table));
        // A negative toIndex asks for a caret; otherwise the selection runs to the end of a later
        // element that matches the same selector.
        QVERIFY(toIndex < 0 ? caret(from, fromIndex) : select(from, fromIndex, from, toIndex));
        // Calls the page's table function by the name in the row. The optional is checked before
        // its value, because false is a proper answer here and must not be confused with a call
        // that failed.
        const auto value = m_edit->callPage(QStringLiteral("qvEdit.table.%1()").arg(operation));
        QVERIFY(value);
        QCOMPARE(value->toBool(), result);
        QCOMPARE(body(), expected);
    }

    void tableQueries()
    {
        load(page(QStringLiteral("<table><caption>c</caption><tbody><tr><td>a</td><td>b</td></tr>"
                                 "<tr><td>c</td><td>d</td></tr></tbody></table><p>out</p>")));
        QVERIFY(caret(QStringLiteral("td"), 0));
        QVERIFY(m_edit->IsInTable());
        QVERIFY(m_edit->CanInsertRow() && m_edit->CanInsertColumn() && m_edit->CanInsertCell());
        QVERIFY(m_edit->CanSplitCell() && m_edit->CanDeleteCells());
        // Merging is the one query that fails with a caret, because it needs at least two cells.
        // Selecting a and b turns it on and leaves row insertion possible, but column insertion is
        // then refused.
        QVERIFY(!m_edit->CanMergeCells());
        QVERIFY(select(QStringLiteral("td"), 0, QStringLiteral("td"), 1));
        QVERIFY(m_edit->CanMergeCells());
        QVERIFY(m_edit->CanInsertRow());
        QVERIFY(!m_edit->CanInsertColumn());
        // The caption counts as inside the table, though there is no row or column to insert
        // beside. This matches the false result of the caption row in tableOperations_data.
        QVERIFY(caret(QStringLiteral("caption"), 0));
        QVERIFY(m_edit->IsInTable());
        QVERIFY(!m_edit->CanInsertRow() && !m_edit->CanInsertColumn());
        QVERIFY(caret(QStringLiteral("p"), 0));
        QVERIFY(!m_edit->IsInTable());
        QVERIFY(!m_edit->CanDeleteCells());
    }

    void tableText_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("expected");
        // The opening tag that the attributes' default values produce. The rows with variant 0
        // share it.
        const QString T = QStringLiteral("<TABLE border=1 cellSpacing=1 cellPadding=1 width=75%>");
        QTest::newRow("defaults")
            << 2 << 2 << QString() << 0
            << T + "<TBODY><TR><TD></TD><TD></TD></TR><TR><TD></TD><TD></TD></TR></TBODY></TABLE>";
        // No rows gives an empty TBODY, even with three columns asked for. The caption goes in as
        // markup, so its tags are not escaped.
        QTest::newRow("no rows, caption with markup")
            << 0 << 3 << "<b>c</b>" << 0 << T + "<CAPTION><b>c</b></CAPTION><TBODY></TBODY></TABLE>";
        // A negative number of columns counts as none: the row is still written, but without
        // cells.
        QTest::newRow("no columns") << 1 << -1 << QString() << 0 << T + "<TBODY><TR></TR></TBODY></TABLE>";
        QTest::newRow("attributes")
            << 1 << 1 << QString() << 1
            << "<TABLE border=0 cellSpacing=2 cellPadding=3 width=0% bgcolor=\"#FF0000\" Align=\"center\" "
               "BACKGROUND=\"b.gif\"><TBODY><TR><TD bordercolor=\"#0000FF\" nowrap VAlign=\"baseline\" "
               "width=10% height=20 CLASS=\"k\"></TD></TR></TBODY></TABLE>";
    }

    void tableText()
    {
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(QString, caption);
        QFETCH(int, variant);
        QFETCH(QString, expected);
        TProfDHTMLEditTableAttrs t;
        TProfDHTMLEditTableCellAttrs c;
        if (variant == 1) {
            t.BorderSize = 0;
            t.CellSpacing = 2;
            t.CellPadding = 3;
            t.Width = 0;
            // Colour values hold red in the lowest byte, the reverse of HTML's order, so 0x0000FF
            // is written as #FF0000 and the cell's 0xFF0000 below as #0000FF.
            t.BgColor = 0x0000FF;
            // clDefault here and clNone on the cell both mean that no colour is written: the
            // expected text has no bordercolor on TABLE and no bgcolor on TD. A size of 0 is
            // different and is written, as in border=0 and width=0%.
            t.BorderColor = clDefault;
            t.Align = THTMLAlign::haCenter;
            t.Background = QStringLiteral("b.gif");
            c.BorderColor = 0xFF0000;
            c.BgColor = clNone;
            c.NoWrap = true;
            c.VAlign = THTMLVAlign::haBaseline;
            c.Width = 10;
            // Makes the 10 come out as width=10%, while the height is written as a plain 20.
            c.WidthInPercent = true;
            c.Height = 20;
            c.ObjectClass = QStringLiteral("k");
        }
        QCOMPARE(buildTableHtml(rows, columns, caption, t, c), expected);
    }

    void commandsAndModes()
    {
        load(page(QStringLiteral("<p>word</p>")));
        QVERIFY(select(QStringLiteral("p"), 0, QStringLiteral("p"), 0));
        QVERIFY(!m_edit->IsBold());
        QVERIFY(m_edit->ToggleBold());
        QVERIFY(m_edit->IsBold());
        // The whole text was selected, so one pair of tags goes around the word inside the
        // paragraph. The block format is not affected and still reads "Normal".
        QCOMPARE(body(), QStringLiteral("<p><b>word</b></p>"));
        QString format;
        QVERIFY(m_edit->GetBlockFormat(format));
        QCOMPARE(format, QStringLiteral("Normal"));
        QVERIFY(m_edit->IsNormalBlockFormat());
        QVERIFY(m_edit->ToggleNumbering());
        QVERIFY(m_edit->IsOrderedList());
        QVERIFY2(body().contains(QStringLiteral("<ol><li><b>word</b></li></ol>")), qPrintable(body()));
        QVERIFY(m_edit->Undo());
        QTRY_VERIFY(!body().startsWith(QStringLiteral("<ol>")));

        // Line-break mode: a list toggled on plain text leaves no paragraph behind.
        m_edit->setUseBrOnCarriageReturn(true);
        // The page has no paragraph from the start, so any <p> found after the toggle was brought
        // in by the list command. The mode is switched on before the load.
        load(page(QStringLiteral("plain text")));
        QVERIFY(m_edit->callPage(QStringLiteral("qvEdit.selectAll()"))->toBool());
        QVERIFY(m_edit->ToggleNumbering());
        QVERIFY2(!body().contains(QStringLiteral("<p"), Qt::CaseInsensitive), qPrintable(body()));
        // The command must also leave the selection in place: everything was selected before it
        // and still is.
        QVERIFY2(m_edit->IsAllSelected(), qPrintable(body()));
    }

    void enterModes()
    {
        // The engine's own behaviour: a new paragraph.
        load(page(QStringLiteral("<p>ab</p>")));
        QWidget *input = focusedInput();
        QVERIFY(input);
        QVERIFY(caret(QStringLiteral("p"), 0));
        // Puts the caret between a and b. The key is handled in the engine's own time, so the body
        // is polled until the split shows.
        m_edit->SetSelStart(1);
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(body(), QStringLiteral("<p>a</p><p>b</p>"));

        // Line-break mode: Enter gives a line break, no new paragraph.
        m_edit->setUseBrOnCarriageReturn(true);
        load(page(QStringLiteral("<p>ab</p>")));
        input = focusedInput();
        QVERIFY(input);
        QVERIFY(caret(QStringLiteral("p"), 0));
        m_edit->SetSelStart(1);
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(body(), QStringLiteral("<p>a<br>b</p>"));
        m_edit->setUseBrOnCarriageReturn(false);

        // DIV mode: the new paragraph of the changed part becomes a DIV; others stay.
        m_edit->setUseDivOnCarriageReturn(true);
        load(page(QStringLiteral("<p>keep</p><p>ab</p>")));
        input = focusedInput();
        QVERIFY(input);
        QVERIFY(caret(QStringLiteral("p"), 1));
        // Positions run on across paragraphs: "keep" takes four characters, so 5 lies between a
        // and b in the second one. Only the paragraph made by Enter becomes a DIV; "keep" and "a"
        // stay as they were.
        m_edit->SetSelStart(5);
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_COMPARE(body(), QStringLiteral("<p>keep</p><p>a</p><div>b</div>"));
        m_edit->setUseDivOnCarriageReturn(false);
    }

    // Line-break mode: typing over the whole page leaves it without paragraph markup.
    void typingOverEverythingInLineBreakMode()
    {
        m_edit->setUseBrOnCarriageReturn(true);
        load(page(QStringLiteral("<p>one</p><p>two</p>")));
        QWidget *input = focusedInput();
        QVERIFY(input);
        QVERIFY(m_edit->SelectAll());
        QVERIFY(m_edit->IsAllSelected());
        // No Shift is held, so a small x is typed. It may be in the page before the paragraph
        // markup is gone, so both conditions are polled together.
        QTest::keyClick(input, Qt::Key_X);
        QTRY_VERIFY2(body().contains(u'x') && !body().contains(QStringLiteral("<p"), Qt::CaseInsensitive),
                     qPrintable(body()));
        m_edit->setUseBrOnCarriageReturn(false);
    }

    // Dragging a column border sets the width of the cells of that column.
    void dragsColumnBorders()
    {
        load(page(QStringLiteral("<table border=\"1\" style=\"width:400px\"><tbody><tr><td id=\"a\">a</td>"
                                 "<td>b</td></tr><tr><td>c</td><td>d</td></tr></tbody></table>")));
        // The events are made inside the page, so the case needs neither focus nor a real pointer.
        // The first move and the press are one pixel inside the right edge of a, on the border to
        // be dragged. Letting go 150 pixels from the cell's left edge makes the width 150. The td
        // with index 2 is c, below a, and shows that the whole column follows.
        const auto dragged = m_edit->callPage(QStringLiteral(
            "(function () {"
            "  var a = document.getElementById('a'), r = a.getBoundingClientRect();"
            "  function send(type, x, y) {"
            "    a.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0 }));"
            "  }"
            "  var y = r.top + r.height / 2;"
            "  send('mousemove', r.right - 1, y);"
            "  send('mousedown', r.right - 1, y);"
            "  send('mousemove', r.left + 150, y);"
            "  send('mouseup', r.left + 150, y);"
            "  return document.querySelectorAll('td')[2].getAttribute('width') + ' ' + "
            "a.getAttribute('width');"
            "})()"));
        QVERIFY(dragged);
        QCOMPARE(dragged->toString(), QStringLiteral("150 150"));
        // The resize cursor is no part of the page's markup.
        QString text;
        QVERIFY(m_edit->GetSource(text));
        QVERIFY(!text.contains(QStringLiteral("cursor")));
        // Borders that are shown for editing must stay out of the text that is read back, so the
        // outline that would draw them is looked for there.
        m_edit->setShowBorders(true);
        QVERIFY(m_edit->ShowBorders());
        QVERIFY(m_edit->GetSource(text));
        QVERIFY(!text.contains(QStringLiteral("outline")));
        m_edit->setShowBorders(false);
    }

    void filesInAndOut()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.html"));
        QFile file(in);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The byte E9 is é in windows-1252 and, standing alone before "<", is not valid UTF-8. The
        // text can come out right only if the declared charset is used for reading.
        file.write("<html><head><meta charset=\"windows-1252\"><title>F</title></head><body><p>caf\xe9</p>"
                   "</body></html>");
        // Closing writes out the buffered bytes, so that LoadFromFile finds the complete file.
        file.close();
        int loaded = 0;
        m_edit->OnLoadFromFile = [&](QObject *) { ++loaded; };
        QVERIFY(m_edit->LoadFromFile(in));
        m_edit->OnLoadFromFile = nullptr;
        QCOMPARE(loaded, 1);
        QCOMPARE(m_edit->GetDocumentFileName(), in);
        QCOMPARE(body(), QStringLiteral("<p>caf\u00e9</p>"));
        const QString out = dir.filePath(QStringLiteral("out.html"));
        m_edit->SaveDocumentToFile(out);
        QFile saved(out);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll();
        // Whatever charset the page was loaded in, saving writes UTF-8 with a byte order mark. The
        // document's file name then becomes that of the saved file.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(QString::fromUtf8(bytes).contains(QStringLiteral("<p>caf\u00e9</p>")));
        QCOMPARE(m_edit->GetDocumentFileName(), out);
    }

    void keysThroughTheControl()
    {
        load(page(QStringLiteral("<p id=\"p\">x</p>")));
        QWidget *input = focusedInput();
        QVERIFY(input);
        QVERIFY(caret(QStringLiteral("#p"), 0));
        // The key comes by reference, and setting it to 0 swallows it. OnKeyPress works on the
        // character in the same way and can replace it.
        m_edit->OnKeyDown = [](QObject *, int &key, Qt::KeyboardModifiers) {
            if (key == Qt::Key_Q)
                key = 0;
        };
        m_edit->OnKeyPress = [](QObject *, QChar &c) {
            if (c == u'a')
                c = u'b';
        };
        int displayChanges = 0;
        m_edit->OnDisplayChanged = [&](QObject *) { ++displayChanges; };
        QTest::keyClick(input, Qt::Key_C);
        QTRY_COMPARE(body(), QStringLiteral("<p id=\"p\">cx</p>"));
        QTRY_VERIFY(displayChanges > 0);
        // This handler refers to a local and init does not clear it, so it is removed here. The
        // two key handlers capture nothing and can wait for init.
        m_edit->OnDisplayChanged = nullptr;
        QTest::keyClick(input, Qt::Key_Q);
        QTest::keyClick(input, Qt::Key_A);
        // After c, the Q is swallowed and the A arrives as b, so "cx" becomes "cbx". LastKey still
        // gives the key that was pressed, not the character that replaced it.
        QTRY_COMPARE(body(), QStringLiteral("<p id=\"p\">cbx</p>"));
        QCOMPARE(m_edit->LastKey(), int(Qt::Key_A));
    }

    void lifecycleRules()
    {
        QVERIFY(!m_edit->IsBusy());
        // Zero, negative values and NaN are no usable time-outs: each is ignored and the 30
        // seconds from init stay.
        m_edit->setTimeout(0);
        QCOMPARE(m_edit->Timeout(), 30.0);
        m_edit->setTimeout(-1);
        m_edit->setTimeout(std::nan(""));
        QCOMPARE(m_edit->Timeout(), 30.0);
        // Both calls return the nesting depth. Painting is off from the first BeginUpdate and
        // comes back only when the depth is 0 again, so the inner EndUpdate leaves it off.
        QCOMPARE(m_edit->BeginUpdate(), 1);
        QCOMPARE(m_edit->BeginUpdate(), 2);
        QVERIFY(!m_edit->view()->updatesEnabled());
        QCOMPARE(m_edit->EndUpdate(), 1);
        QVERIFY(!m_edit->view()->updatesEnabled());
        QCOMPARE(m_edit->EndUpdate(), 0);
        QVERIFY(m_edit->view()->updatesEnabled());
        // An EndUpdate too many stays at 0. A negative depth would make a later BeginUpdate count
        // from the wrong place.
        QCOMPARE(m_edit->EndUpdate(), 0);

        int created = 0;
        m_edit->OnNewDocument = [&](QObject *) { ++created; };
        QVERIFY(m_edit->NewDocument());
        // The new document may still be loading when the call returns, so readiness is polled for
        // before the event count and the empty body are checked.
        QTRY_VERIFY(m_edit->IsReady());
        QCOMPARE(created, 1);
        QCOMPARE(body(), QString());
        m_edit->OnNewDocument = nullptr;
        // A file that cannot be opened is reported by the return value.
        QVERIFY(!m_edit->LoadFromFile(QStringLiteral("/nonexistent/file.html")));
    }
};

// Supplies main() for this test class. The class is declared in a source file and not in a header,
// so the output of moc for it has to be included at the end.
QV_WEBENGINE_TEST_MAIN(TestHtmlEdit)

#include "tst_htmledit.moc"
