/*
 * Drives the HTML content editor through its own widgets and a live web engine, checking that text
 * survives loading, saving, view switches and replacing, and that the preview runs none of the
 * message's scripts. Many cases share one editor window: resetTo puts it back in the code view,
 * the case calls the click handlers, then it reads memoCode, previewHtml or designSource. Modal
 * and file dialogs block, so a case queues its answers first, in the order the dialogs will
 * appear, and then makes the click. Engine work is asynchronous and is waited for with timeouts.
 * The session, the wizard hooks and the address opener are global, so whatever a case puts there
 * has to be taken out again.
 */
#include "content/ContentHooks.h"
#include "content/design/ProfDHTMLEdit.h"
#include "content/editors/CodeEdit.h"
#include "content/editors/EditorContent.h"
#include "content/editors/frmEditor.h"
#include "content/editors/frmHTMLEdit.h"
#include "content/editors/frmImportFromKPLList.h"
#include "content/editors/frmOpenURL.h"
#include "content/template/ClickOverlay.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "foundation/frmPopupQVMessage.h"
#include "server/QVUtils.h"
#include "shell/AppEnd.h"

#include "support/FileDialogSeam.h"
#include "support/HttpServerCore.h"

#include "support/WebEngineTestMain.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

using namespace QVWebServices;

namespace {

const QString contentUrl = QStringLiteral("http://content.example/demo/");
// The last part is the creative ID, so it must stay equal to the CurrentCreativeID of 5 that
// prepareSession sets; otherwise the comparisons with the expanded {imagepath} token fail.
const QString imageBase = contentUrl + QStringLiteral("images/5/");

std::shared_ptr<QVEncodingInfo> encoding(int codePage, const QString &webName)
{
    auto e = std::make_shared<QVEncodingInfo>();
    e->CodePage = codePage;
    e->WebName = webName;
    e->Name = webName;
    return e;
}

// Runs before the shared window is built and again before each case, which undoes changes to these
// three session fields only. A case that fills others, such as ClientSettings or the builder
// lists, must clear them itself.
void prepareSession()
{
    Session().CurrentClient.ContentURL = contentUrl;
    Session().CurrentCreativeID = 5;
    Session().AvailableEncodings = {encoding(65001, "utf-8"), encoding(1252, "windows-1252"),
                                    encoding(1200, "utf-16")};
}

// Answers the design-mode warning.
void answerWarning(bool yes)
{
    // Has to be called before the click that opens the warning, because that click does not return
    // until the dialog is closed. A dialog of another type is left unclicked.
    ModalSeam::queueAction([yes](QDialog *dialog) {
        if (auto *warning = qobject_cast<TfrmPopupQVMessage *>(dialog))
            (yes ? warning->btnYes() : warning->btnNo())->click();
    });
}

// A file that cannot be opened reads as empty bytes, so a missing output file shows up as a failed
// comparison in the caller.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure. The file is closed when the function returns, so the bytes are
// on disk before the caller lets the editor open it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The result of a script in the console's own world of a view, waited for; in the page's world when
// asked, where nothing answers while the page runs no script.
std::optional<QVariant> evaluate(QWebEngineView *view, const QString &script,
                                 quint32 world = QWebEngineScript::ApplicationWorld)
{
    // The holder is shared with the callback because the answer may arrive after the wait has
    // given up and this function has returned; a reference to a local would then dangle.
    auto answer = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, world, [answer](const QVariant &value) { *answer = value; });
    QTest::qWaitFor([&] { return answer->has_value(); }, 10000);
    // Two kinds of nothing come back: an empty optional means no answer within 10 seconds, an
    // optional holding an invalid QVariant means the engine answered without a value.
    return *answer;
}

// A click of the mouse at the middle of the element with the id, as the user clicks.
bool clickElement(QWebEngineView *view, const QString &id)
{
    // Scrolling comes before measuring, since the rectangle is relative to the visible part of the
    // page. An element 40 wide and 20 high at left 10, top 30 gives the point 30, 40.
    const auto rect = evaluate(view, QStringLiteral("(function (e) { e.scrollIntoView(); "
                                                    "var r = e.getBoundingClientRect(); "
                                                    "return [r.left + r.width / 2, r.top + r.height / 2]; })"
                                                    "(document.getElementById('%1'))")
                                         .arg(id));
    // The engine takes its input through the view's focus proxy, a widget inside the view; a click
    // sent to the view itself would not reach the page.
    QWidget *input = view->focusProxy();
    // An unknown id makes the script throw, which gives no list of two numbers, so the caller gets
    // false and no click is sent.
    if (!rect || rect->toList().size() != 2 || !input)
        return false;
    const QVariantList at = rect->toList();
    QTest::mouseClick(input, Qt::LeftButton, {},
                      QPoint(qRound(at.at(0).toDouble()), qRound(at.at(1).toDouble())));
    return true;
}

// A server whose every answer is a page that changes its title; it counts what reaches it.
qv::test::HttpServerReply scriptedPage(const qv::test::HttpServerRequest &)
{
    // The title stays quiet unless a script runs, and the word served stands in no other test
    // page, so title and text tell whether this page ran or was shown. The KPL case also compares
    // the preview with this very body.
    return qv::test::HttpServerReply::text(
        200,
        "<html><head><title>quiet</title></head><body><p>served</p>"
        "<script>document.title='ran';top.document.title='ran'</script></body></html>",
        "text/html; charset=utf-8");
}

} // namespace

// One editor window serves the cases: each start of the engine costs about a second.
class TestFrmHTMLEdit : public QObject
{
    Q_OBJECT

    std::unique_ptr<TfrmEditor> m_window;
    // Points into m_window, which owns the editor, and is valid from initTestCase on. Cases that
    // need a fresh state, or that close the editor, make their own instead.
    TfrmHTMLEdit *m_edit = nullptr;
    // Holds the files of the load and save cases and is deleted with the fixture. Rows reuse the
    // same file names in it.
    QTemporaryDir m_dir;
    QStringList m_opened; // addresses handed to the system's browser

    QString designSource()
    {
        // QTRY_VERIFY leaves the function it stands in with a plain return, which does not compile
        // where a QString is returned. Inside the lambda a timeout records the failure and only
        // leaves the lambda; the source is still asked for.
        QString text;
        [&] { QTRY_VERIFY_WITH_TIMEOUT(m_edit->edDesign->IsReady(), 20000); }();
        m_edit->edDesign->GetSource(text);
        return text;
    }

    // Back to the code view with the text, whatever the view was.
    void resetTo(const QString &code)
    {
        // Text mode goes off first, because it changes how the views build their content and would
        // carry over from a case that stopped early.
        m_edit->TextOnly = false;
        m_edit->FileEncoding = 0;
        // The view is set to preview by hand so that lblCodeClick below makes a full switch; from
        // the code view it would only record the view it leaves.
        m_edit->PreviousView = m_edit->CurrentView = TfrmHTMLEdit::ViewPreview;
        // With no content lines the switch leaves the code view's old text alone, so the new text
        // has to be set after it, as the last step.
        m_edit->ContentLines.clear();
        m_edit->lblCodeClick();
        m_edit->memoCode->setPlainText(code);
    }

private Q_SLOTS:
    // Qt Test calls the slots in the order declared here, with init and cleanup around each case
    // and each data row. A slot ending in _data supplies the rows for the one of the same name
    // without the ending.
    void initTestCase();
    void init();
    void cleanup();
    void opensInPreview();
    void viewSwitchesKeepContent();
    void emptyContentKeepsCode();
    void declinedWarningKeepsView();
    void textOnly();
    void loadSaveRoundTrip_data();
    void loadSaveRoundTrip();
    void saveFallsBackToUtf8();
    void cancelledDialogsChangeNothing();
    void failedDownloadKeepsContent();
    void findAndReplace();
    void pasteReplacesSelection();
    void toolbarPerView();
    void formattingBarNeverOverlaps_data();
    void formattingBarNeverOverlaps();
    void fontBoxOffersFamilies_data();
    void fontBoxOffersFamilies();
    void fontReachesThePageWithoutFoundry();
    void doneAndCancel();
    void withTemplateWizard();
    void textContentProtocol();
    void timerOpensDesign();
    void kplButtonFollowsSettings();
    void previewShowsTheMessageOnly_data();
    void previewShowsTheMessageOnly();
    void clickOverlayRunsItsOwnScript();
    void clickOverlayRunsNoTemplateScript();
    void kplImportIsShownAsContent();
    void cleanupTestCase();
};

void TestFrmHTMLEdit::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Installed before any page is shown, so that a clicked link is noted in m_opened and no
    // browser starts. Returning true reports the address as opened. The function holds this
    // object, so cleanupTestCase takes it out again.
    setAddressOpener([this](const QUrl &url) {
        m_opened.append(url.toString());
        return true;
    });
    // The session comes before the window, so the editor already finds the content URL and the
    // encodings while it is being built.
    prepareSession();
    m_window = std::make_unique<TfrmEditor>();
    m_edit = m_window->htmlEdit();
    QCOMPARE(frmHTMLEdit.data(), m_edit);
    QCOMPARE(frmEditor.data(), m_window.get());
    m_window->resize(900, 700);
    m_window->show();
    // The design page loads in the background; waiting here once keeps the engine's start-up time
    // out of the cases that follow.
    QTRY_VERIFY_WITH_TIMEOUT(m_edit->edDesign->IsReady(), 20000);
    // The checks use plain numbers for the views: 0 is the preview, 1 the code view, 2 the design
    // view. Encoding 0 is UTF-8 with a byte order mark.
    QCOMPARE(int(m_edit->CurrentView), 0);
    QCOMPARE(int(m_edit->FileEncoding), 0);
}

void TestFrmHTMLEdit::init()
{
    // Clears what an earlier case left, above all queued dialog answers, which would otherwise be
    // given to the first dialogs of this case.
    m_opened.clear();
    ModalSeam::reset();
    prepareSession();
}

void TestFrmHTMLEdit::cleanup()
{
    // A dialog that came up without a queued answer fails the case here, named by class and text,
    // even if the case's own checks passed. A failure returns before the reset below; the reset in
    // init makes up for that.
    for (const auto &shown : ModalSeam::shownDialogs())
        QVERIFY2(!shown.unanswered, qPrintable(shown.className + QStringLiteral(": ") + shown.text));
    ModalSeam::reset();
}

void TestFrmHTMLEdit::opensInPreview()
{
    // Uses its own editor because it checks the state right after opening, which the shared window
    // has long left.
    TfrmEditor editor;
    openHtmlContent(editor, QStringLiteral("<p><img src=\"{imagepath}a.png\"></p>"),
                    QStringLiteral("HTML Editor"));
    TfrmHTMLEdit *edit = editor.htmlEdit();
    QCOMPARE(int(edit->CurrentView), 0);
    QCOMPARE(editor.Label4->text(), QStringLiteral("HTML Editor"));
    QVERIFY(edit->pnlPreview->isVisibleTo(edit));
    QVERIFY(!edit->pnlCode->isVisibleTo(edit));
    // The preview shows the image base where the token was.
    QCOMPARE(edit->previewHtml(),
             QStringLiteral("<p><img src=\"") + imageBase + QStringLiteral("a.png\"></p>"));
    // While the preview shows, the result carries the full image addresses and not the {imagepath}
    // token.
    QCOMPARE(editorResult(editor), edit->previewHtml());
}

void TestFrmHTMLEdit::viewSwitchesKeepContent()
{
    const QString html =
        QStringLiteral("<html><head></head><body><p>Hello <img src=\"{imagepath}logo.png\"></p>"
                       "</body></html>");
    resetTo(QString());
    // Stores the text as content only; the code view is still empty from resetTo.
    m_edit->setContentText(html);
    // Marks the preview as already showing, so the click below rebuilds it from the stored
    // content. Coming from the code view, the click would first store the empty code over that
    // content.
    m_edit->CurrentView = TfrmHTMLEdit::ViewPreview;
    m_edit->lblPreviewClick();
    QVERIFY(m_edit->memoCode->toPlainText().contains(imageBase + QStringLiteral("logo.png")));
    // Entering the code view turns the image base back into the token.
    m_edit->lblCodeClick();
    QCOMPARE(m_edit->memoCode->toPlainText(), html);
    QCOMPARE(m_edit->contentText(), html);

    // Code edits reach the design view.
    m_edit->memoCode->setPlainText(
        QString(html).replace(QStringLiteral("Hello"), QStringLiteral("Hello again")));
    // Entering the design view from another view asks first, so the answer is queued ahead of the
    // click.
    answerWarning(true);
    m_edit->lblDesignClick();
    QCOMPARE(int(m_edit->CurrentView), 2);
    QCOMPARE(int(m_edit->PreviousView), 1);
    const QString design = designSource();
    // The design view hands back source of its own making, so the checks look for pieces of it and
    // not for equal text.
    QVERIFY2(design.contains(QStringLiteral("Hello again")), qPrintable(design));
    QVERIFY(design.contains(imageBase + QStringLiteral("logo.png")));

    // And back: the design's source as code, with the token.
    m_edit->lblCodeClick();
    QVERIFY(m_edit->memoCode->toPlainText().contains(QStringLiteral("Hello again")));
    QVERIFY(m_edit->memoCode->toPlainText().contains(QStringLiteral("{imagepath}logo.png")));
    QVERIFY(!m_edit->memoCode->toPlainText().contains(imageBase));

    // A click on the preview while it shows rebuilds it from ContentLines.
    m_edit->lblPreviewClick();
    m_edit->setContentText(QStringLiteral("<p>rebuilt</p>"));
    m_edit->lblPreviewClick();
    QCOMPARE(m_edit->previewHtml(), QStringLiteral("<p>rebuilt</p>"));
    QCOMPARE(m_edit->memoCode->toPlainText(), QStringLiteral("<p>rebuilt</p>"));
}

void TestFrmHTMLEdit::emptyContentKeepsCode()
{
    resetTo(QStringLiteral("kept"));
    m_edit->lblPreviewClick(); // stores the code, then shows it
    // Emptied by hand after the preview stored the code. The switch back then has nothing to show
    // and must leave the old text standing, not blank it.
    m_edit->ContentLines.clear();
    m_edit->lblCodeClick();
    QCOMPARE(m_edit->memoCode->toPlainText(), QStringLiteral("kept"));
    // The code view again only records the view it leaves.
    m_edit->lblCodeClick();
    // The first click left the preview and recorded 0; the second leaves the code view itself and
    // records 1.
    QCOMPARE(int(m_edit->PreviousView), 1);
}

void TestFrmHTMLEdit::declinedWarningKeepsView()
{
    resetTo(QStringLiteral("<p>x</p>"));
    // Answers No, after which the view number and the visible panel must both still be those of
    // the code view.
    answerWarning(false);
    m_edit->lblDesignClick();
    QCOMPARE(int(m_edit->CurrentView), 1);
    QCOMPARE(ModalSeam::lastShown().className, QStringLiteral("TfrmPopupQVMessage"));
    QVERIFY(m_edit->pnlCode->isVisible());
}

void TestFrmHTMLEdit::textOnly()
{
    resetTo(QString());
    // Set after resetTo, which turns it off.
    m_edit->TextOnly = true;
    m_edit->memoCode->setPlainText(QStringLiteral("Dear <b>reader</b> & <script>alert(1)</script>"));
    m_edit->lblPreviewClick();
    // The text shows as text: its markup neither renders nor runs. ASCII text is Windows-1252.
    QCOMPARE(m_edit->previewHtml(),
             QStringLiteral(
                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"/>"
                 "</head><pre>Dear &lt;b&gt;reader&lt;/b&gt; &amp; &lt;script&gt;alert(1)&lt;/script&gt;"
                 "</pre></html>"));
    // The escaping and the page around it belong to the preview only; the code view keeps the text
    // as typed, so switching back and forth does not escape it again.
    QCOMPARE(m_edit->memoCode->toPlainText(),
             QStringLiteral("Dear <b>reader</b> & <script>alert(1)</script>"));
    // No design view for text.
    ModalSeam::queueResult(ModalResult::Ok);
    // Text mode gives a plain message in place of the warning, so a result is queued and not
    // answerWarning. The view stays 0, the preview it was on.
    m_edit->lblDesignClick();
    QCOMPARE(int(m_edit->CurrentView), 0);
    QVERIFY(ModalSeam::lastShown().text.contains(
        QStringLiteral("HTML Preview is not available for text only Content Items")));
    m_edit->TextOnly = false;
}

void TestFrmHTMLEdit::loadSaveRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    // Both the accented letter and the euro sign exist in Windows-1252, as the bytes E9 and 80, so
    // one text fits all four encodings. The token must be saved as it stands, not expanded.
    const QString text = QStringLiteral("<p>Caf\u00e9 \u20ac</p>\n<p>{imagepath}x.png</p>\n");
    // The numbers are the editor's own: 0 is UTF-8 with a mark, 1 UTF-16 little-endian, 2 UTF-16
    // big-endian, 3 ANSI. Bytes without a mark that are plain ASCII count as 3, as the last row
    // shows.
    QTest::newRow("utf-8 mark") << EditorContent::encodeContent(text, 0).bytes << 0;
    QTest::newRow("utf-16le") << EditorContent::encodeContent(text, 1).bytes << 1;
    QTest::newRow("utf-16be") << EditorContent::encodeContent(text, 2).bytes << 2;
    QTest::newRow("ansi") << EditorContent::encodeContent(text, 3).bytes << 3;
    QTest::newRow("ascii ansi") << QByteArray("<p>plain</p>\n") << 3;
}

void TestFrmHTMLEdit::loadSaveRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    resetTo(QString());
    const QString in = m_dir.filePath(QStringLiteral("in.html"));
    const QString out = m_dir.filePath(QStringLiteral("out.html"));
    // The rows share one output name; without the removal a save that wrote nothing could pass on
    // the bytes of an earlier row.
    QFile::remove(out);
    QVERIFY(writeFile(in, bytes));
    // The file dialog blocks, so its answer is set before the click, both here and for the save
    // below.
    answerFileDialog(in);
    m_edit->btnLoadClick();
    QCOMPARE(int(m_edit->FileEncoding), encoding);
    QVERIFY(m_edit->LoadedFromFile);
    QVERIFY(!m_edit->LoadedFromURL);
    QCOMPARE(m_edit->SourceFileName, in);
    // The folder is kept with its closing slash, which the temporary directory's own path lacks.
    QCOMPARE(m_edit->SourceFolder, m_dir.path() + QLatin1Char('/'));
    const QString loaded = EditorContent::decodeContent(bytes).text;
    QCOMPARE(m_edit->memoCode->toPlainText(), loaded);
    answerFileDialog(out);
    m_edit->ToolButton2Click();
    // Comparing bytes and not text also covers the byte order mark, the byte order and the closing
    // line break, which must all come back unchanged.
    QCOMPARE(readFile(out), bytes);
}

void TestFrmHTMLEdit::saveFallsBackToUtf8()
{
    resetTo(QString());
    const QString in = m_dir.filePath(QStringLiteral("ansi.html"));
    const QString out = m_dir.filePath(QStringLiteral("omega.html"));
    // The byte E9 followed by a less-than sign is not valid UTF-8, and there is no mark, so the
    // file is read as ANSI, encoding 3.
    QVERIFY(writeFile(in, QByteArray("<p>caf\xE9</p>")));
    answerFileDialog(in);
    m_edit->btnLoadClick();
    QCOMPARE(int(m_edit->FileEncoding), 3);
    // The omega has no place in Windows-1252, so the text no longer fits the encoding it was
    // loaded with. In UTF-8 it becomes the bytes CE A9.
    m_edit->memoCode->setPlainText(QStringLiteral("<p>caf\u00e9 \u03a9</p>"));
    answerFileDialog(out);
    // Queued for the notice about the changed encoding, which is modal and comes up during the
    // save.
    ModalSeam::queueResult(ModalResult::Ok);
    m_edit->ToolButton2Click();
    // Nothing is lost: the file is UTF-8, and the user is told.
    QCOMPARE(readFile(out), QByteArray("\xEF\xBB\xBF<p>caf\xC3\xA9 \xCE\xA9</p>"));
    // The editor's own record moves to 0 as well, so it agrees with the file just written.
    QCOMPARE(int(m_edit->FileEncoding), 0);
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("saved as UTF-8")));
}

void TestFrmHTMLEdit::cancelledDialogsChangeNothing()
{
    resetTo(QStringLiteral("<p>stay</p>"));
    // Refuses the file dialog, which here passes through the same queue as the other modal
    // dialogs.
    ModalSeam::queueResult(QDialog::Rejected);
    m_edit->btnLoadClick();
    QCOMPARE(m_edit->memoCode->toPlainText(), QStringLiteral("<p>stay</p>"));
    // The address prompt's Cancel is its result, whatever the address holds.
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *prompt = qobject_cast<TfrmOpenURL *>(dialog);
        prompt->edURL->setText(QStringLiteral("cancel"));
        prompt->XPButton1->click();
    });
    m_edit->btnURLloadClick();
    QCOMPARE(m_edit->memoCode->toPlainText(), QStringLiteral("<p>stay</p>"));
    // The file dialog and the address prompt, one each: neither cancel brought up a message or
    // asked again.
    QCOMPARE(ModalSeam::shownCount(), 2);
    // An empty address is refused in the prompt.
    ModalSeam::queueAction([](QDialog *dialog) { qobject_cast<TfrmOpenURL *>(dialog)->btnOpen->click(); });
    ModalSeam::queueResult(ModalResult::Ok); // "Please enter a URL to open."
    // After the message is closed the prompt is up again, still without an address, so it needs a
    // third answer to end the round.
    ModalSeam::queueAction([](QDialog *dialog) { qobject_cast<TfrmOpenURL *>(dialog)->XPButton1->click(); });
    m_edit->btnURLloadClick();
    // Counted from zero over the whole case: the file dialog is 0, the cancelled prompt 1, the
    // prompt opened without an address 2, and the message 3.
    QVERIFY(ModalSeam::shownDialogs().at(3).text.contains(QStringLiteral("Please enter a URL to open.")));
    QCOMPARE(m_edit->memoCode->toPlainText(), QStringLiteral("<p>stay</p>"));
}

void TestFrmHTMLEdit::failedDownloadKeepsContent()
{
    resetTo(QStringLiteral("<p>stay</p>"));
    // A value resetTo does not leave behind, so the check at the end shows that a failed download
    // did not touch the encoding.
    m_edit->FileEncoding = 2;
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *prompt = qobject_cast<TfrmOpenURL *>(dialog);
        // Port 1 of the machine itself, where nothing is expected to listen, makes the connection
        // fail quickly without any outside network.
        prompt->edURL->setText(QStringLiteral("http://127.0.0.1:1/missing.html"));
        prompt->btnOpen->click();
    });
    // The message comes after the prompt has closed, so its answer stands second in the queue.
    ModalSeam::queueResult(ModalResult::Ok);
    m_edit->btnURLloadClick();
    QCOMPARE(m_edit->memoCode->toPlainText(), QStringLiteral("<p>stay</p>"));
    QCOMPARE(int(m_edit->FileEncoding), 2);
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("could not be downloaded")));
}

void TestFrmHTMLEdit::findAndReplace()
{
    // The words start at 0, 4, 8 and 12, which are the positions the selection checks below rely
    // on.
    resetTo(QStringLiteral("one two One one"));
    TFindReplaceDialog *find = m_edit->FindDialog1();
    find->setFindText(QStringLiteral("one"));
    // The three options are match case, whole words only and search forwards, in that order.
    find->setOptions(true, false, true);
    QTextCursor start = m_edit->memoCode->textCursor();
    // The search starts from the caret, so it is put at the beginning; left elsewhere, the first
    // match found could be a later one.
    start.setPosition(0);
    m_edit->memoCode->setTextCursor(start);
    // Stands for a press of the dialog's find button. Each further signal goes on from the
    // selection the last one made.
    Q_EMIT find->find();
    QCOMPARE(m_edit->memoCode->textCursor().selectionStart(), 0);
    Q_EMIT find->find();
    QCOMPARE(m_edit->memoCode->textCursor().selectionStart(), 12); // match case skips "One"
    // Nothing further: beep and the message, the text unchanged.
    ModalSeam::queueResult(ModalResult::Ok);
    Q_EMIT find->find();
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Search text not found.")));
    // Backwards finds the earlier one.
    find->setOptions(true, false, false);
    Q_EMIT find->find();
    // From the match at 12 the backward search passes One at 8, since case still counts, and stops
    // at 0.
    QCOMPARE(m_edit->memoCode->textCursor().selectionStart(), 0);
    find->setFindText(QString());
    ModalSeam::queueResult(ModalResult::Ok);
    Q_EMIT find->find();
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Please enter text to search for.")));

    TFindReplaceDialog *replace = m_edit->ReplaceDialog1();
    replace->setFindText(QStringLiteral("one"));
    replace->setReplaceText(QStringLiteral("1"));
    // Case no longer counts, but the match must be a whole word.
    replace->setOptions(false, true, true);
    start.setPosition(0);
    m_edit->memoCode->setTextCursor(start);
    // One press both finds and replaces: the first word goes and the rest of the text stays.
    replace->btnReplace->click();
    QCOMPARE(m_edit->memoCode->toPlainText(), QStringLiteral("1 two One one"));
    // Takes the two left over, the capitalised one included, because case is ignored now.
    replace->btnReplaceAll->click();
    QCOMPARE(m_edit->memoCode->toPlainText(), QStringLiteral("1 two 1 1"));
    ModalSeam::queueResult(ModalResult::Ok);
    // With no match left the same button only reports it, and the text must stay exactly as it
    // was.
    replace->btnReplaceAll->click();
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Search text not found.")));
    QCOMPARE(m_edit->memoCode->toPlainText(), QStringLiteral("1 two 1 1"));
    // Whole words only.
    m_edit->memoCode->setPlainText(QStringLiteral("cat concat cat"));
    replace->setFindText(QStringLiteral("cat"));
    replace->setReplaceText(QStringLiteral("dog"));
    replace->btnReplaceAll->click();
    QCOMPARE(m_edit->memoCode->toPlainText(), QStringLiteral("dog concat dog"));
    // Ctrl+F and Ctrl+R open the dialogs from the code view.
    find->hide();
    replace->hide();
    // Both dialogs are hidden first, so finding one visible afterwards is the doing of its key and
    // not of the steps above.
    QTest::keyClick(m_edit->memoCode, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(find->isVisible());
    QTest::keyClick(m_edit->memoCode, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(replace->isVisible());
    find->hide();
    replace->hide();
}

void TestFrmHTMLEdit::pasteReplacesSelection()
{
    resetTo(QStringLiteral("abcdef"));
    QApplication::clipboard()->setText(QStringLiteral("XY"));
    QTextCursor cursor = m_edit->memoCode->textCursor();
    // Anchor at 1 and caret at 4 select bcd, so the paste leaves a, XY and ef.
    cursor.setPosition(1);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    m_edit->memoCode->setTextCursor(cursor);
    m_edit->btnPasteClick();
    QCOMPARE(m_edit->memoCode->toPlainText(), QStringLiteral("aXYef"));
    // The caret ends in front of the pasted text, at 1, and not behind it at 3.
    QCOMPARE(m_edit->memoCode->textCursor().position(), 1);
    QCOMPARE(m_edit->ClipboardText, QStringLiteral("XY"));
}

void TestFrmHTMLEdit::toolbarPerView()
{
    resetTo(QStringLiteral("<p>x</p>"));
    // Asks whether the button would show if the editor did, so a hidden window does not distort
    // the answer.
    auto shown = [this](const char *name) {
        return m_edit->button(QString::fromLatin1(name))->isVisibleTo(m_edit);
    };
    // The formatting bar belongs to the design view alone; it is hidden here in the code view and
    // checked as shown further down.
    QVERIFY(!m_edit->ToolBar3()->isVisibleTo(m_edit));
    QVERIFY(shown("btnSearch") && shown("btnUndo") && !shown("btnprint"));
    m_edit->lblPreviewClick();
    QVERIFY(!shown("btnSearch") && !shown("btnInsert") && !shown("btnRedo") && shown("btnprint"));
    answerWarning(true);
    m_edit->lblDesignClick();
    // Called only for its wait: the toolbar is looked at once the design view is ready.
    designSource();
    QVERIFY(m_edit->ToolBar3()->isVisibleTo(m_edit));
    QVERIFY(shown("btnSearch") && shown("btnprint") && shown("btnURLload"));
    QVERIFY(shown("btnLoad") && shown("ToolButton2"));
}

void TestFrmHTMLEdit::formattingBarNeverOverlaps_data()
{
    QTest::addColumn<int>("width");
    // Below the window's smallest width, at it, across the range where the bar once overlapped, and
    // wide.
    for (int width : {600, 765, 800, 900, 1024, 1100, 1250, 1600})
        QTest::addRow("%d px", width) << width;
}

void TestFrmHTMLEdit::formattingBarNeverOverlaps()
{
    QFETCH(int, width);
    resetTo(QStringLiteral("<p>x</p>"));
    answerWarning(true);
    m_edit->lblDesignClick();
    designSource();
    QVERIFY(m_edit->ToolBar3()->isVisible());
    m_window->resize(width, 700);
    // The first round lets the resize set off the layout; the second delivers events which that
    // layout work posted in turn.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // A row below the window's minimum gets the minimum, so the rest of the case is measured at
    // the width the window can really have.
    QCOMPARE(m_window->width(), qMax(width, m_window->minimumWidth()));

    QWidget *window = m_window.get();
    // The controls sit in different parents, so their positions only compare once mapped to the
    // window.
    const auto rectIn = [window](const QWidget *w) {
        return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
    };
    QList<QWidget *> controls;
    for (QWidget *w : m_edit->ToolBar1()->findChildren<QWidget *>()) {
        if (w->isVisible() && (qobject_cast<QToolButton *>(w) || qobject_cast<QComboBox *>(w)))
            controls.append(w);
    }
    // Guards the loops below, which would pass without checking anything if the search had found
    // no controls.
    QVERIFY(controls.size() > 20);
    const QRect bar = rectIn(m_edit->ToolBar1());
    for (int i = 0; i < controls.size(); ++i) {
        const QWidget *a = controls.at(i);
        const QRect ra = rectIn(a);
        // Whole, inside the bar and the window, and never squeezed below what its text needs.
        QVERIFY2(bar.contains(ra) && window->rect().contains(ra), qPrintable(a->objectName()));
        QVERIFY2(a->width() >= a->minimumSizeHint().width(), qPrintable(a->objectName()));
        // Starting at i + 1 takes each pair once: three controls give 0 with 1, 0 with 2 and 1
        // with 2.
        for (int j = i + 1; j < controls.size(); ++j) {
            const QWidget *b = controls.at(j);
            QVERIFY2(!ra.intersects(rectIn(b)),
                     qPrintable(a->objectName() + QStringLiteral(" over ") + b->objectName()));
        }
    }
    // The views start below the bars.
    QVERIFY(!rectIn(m_edit->pnlDesign).intersects(bar));
    // The window is shared, so it goes back to the size initTestCase gave it.
    m_window->resize(900, 700);
}

void TestFrmHTMLEdit::fontBoxOffersFamilies_data()
{
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<QStringList>("faces");
    QTest::addRow("plain") << QStringList{"Serif B", "Serif A"} << QStringList{"Serif A", "Serif B"};
    QTest::addRow("foundries folded into one family")
        << QStringList{"C059 [UKWN]", "C059 [URW]", "DejaVu Sans", "Nimbus Roman [UKWN]"}
        << QStringList{"C059", "DejaVu Sans", "Nimbus Roman"};
    QTest::addRow("family and qualified family")
        << QStringList{"Liberation Serif", "Liberation Serif [1ASC]"} << QStringList{"Liberation Serif"};
    QTest::addRow("brackets inside a name stay")
        << QStringList{"Odd [Name] Sans"} << QStringList{"Odd [Name] Sans"};
    // The limit is on the family: a long foundry does not push a short family out.
    QTest::addRow("limit on the family")
        << QStringList{"Short Family [A Very Long Foundry Name Here]", QString(33, QLatin1Char('x')),
                       QString(32, QLatin1Char('y'))}
        << QStringList{"Short Family", QString(32, QLatin1Char('y'))};
}

void TestFrmHTMLEdit::fontBoxOffersFamilies()
{
    QFETCH(QStringList, families);
    QFETCH(QStringList, faces);
    // Faces come back sorted and without a closing bracketed foundry, so two entries for C059
    // become one. Names over 32 characters are dropped, counted without the foundry: 33 letters
    // are out, 32 are in, and the 44 characters of the last row's first entry count as the 12 of
    // Short Family.
    QCOMPARE(TfrmHTMLEdit::fontFaceNames(families), faces);

    // The window's own box: family names only, each once.
    auto *fonts = m_edit->findChild<QComboBox *>(QStringLiteral("cbFonts"));
    QVERIFY(fonts && fonts->count() > 0);
    QStringList shown;
    for (int i = 0; i < fonts->count(); ++i) {
        QVERIFY2(!fonts->itemText(i).contains(QLatin1Char('[')), qPrintable(fonts->itemText(i)));
        // Compared without regard to case, so two spellings of one family would count as a repeat.
        QVERIFY2(!shown.contains(fonts->itemText(i), Qt::CaseInsensitive), qPrintable(fonts->itemText(i)));
        shown.append(fonts->itemText(i));
    }
}

void TestFrmHTMLEdit::fontReachesThePageWithoutFoundry()
{
    resetTo(QStringLiteral("<html><body><p id=\"x\">Serif words</p></body></html>"));
    answerWarning(true);
    m_edit->lblDesignClick();
    designSource();
    auto *fonts = m_edit->findChild<QComboBox *>(QStringLiteral("cbFonts"));
    QVERIFY(fonts);
    // An entry as the font database may name it: the page gets the family.
    fonts->addItem(QStringLiteral("Test Serif [UKWN]"));
    // The font is applied to the selection, so without this step there would be no text for it to
    // act on.
    QVERIFY(m_edit->edDesign->SelectAll());
    fonts->setCurrentIndex(fonts->count() - 1);
    // Setting the index in code does not raise activated, which Qt emits for a user's choice only,
    // so the signal is sent by hand.
    emit fonts->activated(fonts->currentIndex());
    const QString source = designSource();
    QVERIFY2(source.contains(QStringLiteral("Test Serif")), qPrintable(source));
    QVERIFY2(!source.contains(QStringLiteral("UKWN")), qPrintable(source));
    // Takes the added entry out of the shared window's box again; the case above allows no
    // bracketed entries there.
    fonts->removeItem(fonts->count() - 1);
}

void TestFrmHTMLEdit::doneAndCancel()
{
    {
        // A separate editor, since Done closes it.
        TfrmEditor editor;
        TfrmHTMLEdit *edit = editor.htmlEdit();
        edit->lblCodeClick();
        edit->memoCode->clear();
        // The cast needs no check because the dialog run next is the editor itself.
        ModalSeam::queueAction([](QDialog *dialog) { static_cast<TfrmEditor *>(dialog)->btnNext1->click(); });
        QCOMPARE(execModal(&editor), int(ModalResult::Ok));
        // Done on an empty code view leaves an empty page in it and in the design control.
        QCOMPARE(edit->memoCode->toPlainText(), QStringLiteral("<html></html>"));
        QCOMPARE(editorResult(editor), QStringLiteral("<html></html>"));
        // Lets the design control finish loading before the editor is destroyed at the end of the
        // block.
        QTRY_VERIFY_WITH_TIMEOUT(edit->edDesign->IsReady(), 20000);
    }
    // The hook's round: Done gives the edited text, a cancel nothing.
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *editor = static_cast<TfrmEditor *>(dialog);
        editor->htmlEdit()->lblCodeClick();
        editor->htmlEdit()->memoCode->setPlainText(QStringLiteral("<p>edited</p>"));
        editor->btnNext1->click();
    });
    QCOMPARE(editHtmlModal(nullptr, QStringLiteral("<p>given</p>")),
             std::optional<QString>(QStringLiteral("<p>edited</p>")));
    ModalSeam::queueAction([](QDialog *dialog) { dialog->reject(); });
    // A cancel gives an empty optional and not the text passed in, so the caller can tell it from
    // Done without changes.
    QCOMPARE(editHtmlModal(nullptr, QStringLiteral("<p>given</p>")), std::optional<QString>());
}

// While the template wizard is open the editor asks it for the image rewrite, its delimiters and its
// encoding, tells it the character count, and offers the Insert menu.
void TestFrmHTMLEdit::withTemplateWizard()
{
    // A reference to the global hooks, into which the lambdas below put references to this
    // function's locals. They have to be reset before the function ends, and the editor using them
    // lives in an inner block so that it goes first.
    TemplateWizardHooks &wizard = templateWizardHooks();
    QStringList rewritten;
    QList<int> codePages;
    QList<std::pair<qsizetype, quint32>> counts;
    wizard.showImages = [&](const QString &html) {
        rewritten.append(html);
        // The pattern begins with the quotation mark, so a source that already carries the token
        // does not match and is not given a second one.
        return QString(html).replace(QStringLiteral("\"local.png"), QStringLiteral("\"{imagepath}local.png"));
    };
    wizard.variableDelimiters = [] { return std::pair(QStringLiteral("[["), QStringLiteral("]]")); };
    wizard.selectEncodingByCodePage = [&](int codePage) { codePages.append(codePage); };
    wizard.setCharacterCounter = [&](qsizetype n, quint32 colour) { counts.append({n, colour}); };
    bool overlayShown = false;
    wizard.showOverlayControls = [&](bool preview) { overlayShown = preview; };
    auto variable = std::make_shared<QVVariable>();
    variable->Name = QStringLiteral("A & B");
    variable->ParseName = QStringLiteral("[[a<b]]");
    auto item = std::make_shared<QVTemplate>();
    item->ID = 7;
    item->Name = QStringLiteral("Sale <b>now</b>");
    auto event = std::make_shared<QVEvent>();
    event->ID = 40;
    event->Name = QStringLiteral("Bought");
    // Filled before the editor is built, because its Insert menu lists these entries.
    Session().BuilderVariables = {variable};
    Session().CreativeTemplates = {item};
    Session().CreativeEvents = {event};
    {
        TfrmHTMLEdit edit;
        edit.resize(800, 600);
        edit.show();
        QVERIFY(edit.puInsert);
        const QList<QAction *> parents = edit.puInsert->actions();
        // By position the parents are variables, events and links to the message, followed by a
        // fourth that this case does not open.
        QCOMPARE(parents.size(), 4);
        QCOMPARE(parents.at(0)->text(), QStringLiteral("Insert Variable"));
        // The ampersand is doubled because Qt reads a single one in a menu text as the mark of a
        // shortcut letter.
        QCOMPARE(parents.at(0)->menu()->actions().at(0)->text(), QStringLiteral("A && B"));
        QCOMPARE(parents.at(1)->menu()->actions().at(0)->text(), QStringLiteral("(40) Bought"));
        // One link without an ID and one for the single template in the session.
        QCOMPARE(parents.at(2)->menu()->actions().size(), 2);

        edit.lblCodeClick();
        edit.memoCode->clear();
        // As the caret stays in front of each insertion, the text ends up in reverse: the variable
        // triggered first stands last, and the link without an ID, triggered fourth, stands first.
        parents.at(0)->menu()->actions().at(0)->trigger();
        parents.at(1)->menu()->actions().at(0)->trigger();
        parents.at(2)->menu()->actions().at(0)->trigger();
        parents.at(2)->menu()->actions().at(1)->trigger();
        // Each goes in at the caret, the caret staying before it; the content's name is text.
        QCOMPARE(
            edit.memoCode->toPlainText(),
            QStringLiteral("<a href=\"{viewlink}\"> Click here to view this email</a>"
                           "<a href=\"{viewlink:7}\">Sale &lt;b&gt;now&lt;/b&gt;</a>{logevent:40}[[a<b]]"));

        // The rewrite runs on the way into the views; tokens the design view percent-encoded come back.
        rewritten.clear();
        // Holds both things to be changed: a space percent-encoded between the wizard's own
        // delimiters, and an image without the token.
        edit.memoCode->setPlainText(
            QStringLiteral("<a href=\"[[first%20name]]\"><img src=\"local.png\"></a>"));
        edit.lblPreviewClick();
        QVERIFY(overlayShown);
        // One click on the preview asks the wizard for the rewrite exactly once.
        QCOMPARE(rewritten.size(), 1);
        QVERIFY(edit.previewHtml().contains(imageBase + QStringLiteral("local.png")));
        edit.lblCodeClick();
        QVERIFY(!overlayShown);
        QCOMPARE(edit.memoCode->toPlainText(),
                 QStringLiteral("<a href=\"[[first name]]\"><img src=\"{imagepath}local.png\"></a>"));

        // The encoding chosen in the wizard decides how the text preview is declared.
        edit.TextOnly = true;
        // The code page and the name travel together; the name is what appears as the charset in
        // the page.
        wizard.selectedEncoding = [] { return std::pair(1200, QStringLiteral("utf-16")); };
        edit.lblPreviewClick();
        QVERIFY(edit.previewHtml().contains(QStringLiteral("charset=utf-16\"")));
        // With nothing chosen in the wizard the text itself decides, and this one is plain ASCII,
        // which is declared as windows-1252.
        wizard.selectedEncoding = [] { return std::optional<std::pair<int, QString>>(); };
        edit.lblPreviewClick();
        QVERIFY(edit.previewHtml().contains(QStringLiteral("charset=windows-1252\"")));
        edit.TextOnly = false;
        edit.lblCodeClick();

        // Loading tells the wizard the code page; the ANSI one from the page's charset.
        const QString in = m_dir.filePath(QStringLiteral("wizard.html"));
        // The length is given because the literal contains zero bytes, at the first of which a
        // plain conversion would stop. FF FE and three characters of two bytes each make 8.
        QVERIFY(writeFile(in, QByteArray("\xFF\xFE<\0p\0>\0", 8)));
        answerFileDialog(in);
        edit.btnLoadClick();
        QVERIFY(writeFile(in, QByteArray("<p>ascii</p>")));
        answerFileDialog(in);
        edit.btnLoadClick();
        // The first file's mark FF FE means UTF-16 little-endian, code page 1200; the second has
        // no mark and is reported as 1252. Each load reports once.
        QCOMPARE(codePages, QList<int>({1200, 1252}));

        // The open dialog starts on the filter of the wizard's content type.
        wizard.contentType = [] { return 1; };
        FileDialogSeen open;
        // Cancelled, since only the filter the dialog opens with matters here; what was offered is
        // kept in open.
        cancelFileDialog(&open);
        edit.btnLoadClick();
        QCOMPARE(open.selectedNameFilter, QStringLiteral("Text (*.txt)"));

        // Key releases in the code view count its characters: green below 161, red from there.
        edit.memoCode->setPlainText(QString(160, u'x'));
        // Setting the text does not count it; the release of this key does. End is used because it
        // leaves the text as it is.
        QTest::keyClick(edit.memoCode, Qt::Key_End);
        edit.memoCode->setPlainText(QString(161, u'x'));
        QTest::keyClick(edit.memoCode, Qt::Key_End);
        QCOMPARE(counts.size(), 2);
        // The lowest byte of the colour is the red part, so 0x008000 is green and 0x0000FF is red,
        // not blue.
        QCOMPARE(counts.at(0), (std::pair<qsizetype, quint32>(160, 0x008000u)));
        QCOMPARE(counts.at(1), (std::pair<qsizetype, quint32>(161, 0x0000FFu)));
    }
    // Drops the lambdas together with their references to the locals above, and ends the state in
    // which editors take the wizard to be open.
    wizard = TemplateWizardHooks{};
    // prepareSession does not touch these three lists, so they would otherwise reach the editors
    // of later cases.
    Session().BuilderVariables.clear();
    Session().CreativeTemplates.clear();
    Session().CreativeEvents.clear();
}

void TestFrmHTMLEdit::textContentProtocol()
{
    TfrmEditor editor;
    // Opened with no text at all, to see what the code view makes of it.
    openTextContent(editor, QString(), QStringLiteral("Text Editor"));
    TfrmHTMLEdit *edit = editor.htmlEdit();
    QVERIFY(edit->TextOnly);
    QVERIFY(edit->FocusCodeOnShow);
    QVERIFY(!edit->btnImportKPL->isVisibleTo(edit));
    QCOMPARE(int(edit->CurrentView), 1);
    // An empty text is one space, so the code view keeps what is typed.
    QCOMPARE(edit->memoCode->toPlainText(), QStringLiteral(" "));
    edit->memoCode->setPlainText(QStringLiteral("Hello <friend>"));
    // In text mode the result is the text as typed, without the escaping the preview applies.
    QCOMPARE(editorResult(editor), QStringLiteral("Hello <friend>"));
}

void TestFrmHTMLEdit::timerOpensDesign()
{
    TfrmEditor editor;
    TfrmHTMLEdit *edit = editor.htmlEdit();
    // Set before the window is shown, so the opening goes straight to the design view as if it had
    // been the view all along.
    edit->CurrentView = TfrmHTMLEdit::ViewDesign;
    editor.InitialHTML = QStringLiteral("<p>initial</p>");
    editor.show();
    // Both conditions are needed: the timer may have stopped while the switch it started is still
    // under way.
    QTRY_VERIFY_WITH_TIMEOUT(!editor.Timer1.isActive() && !edit->ViewSwitchBusy, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(edit->edDesign->IsReady(), 20000);
    // The page's text arrives after the control is ready, so it is polled as well.
    QTRY_VERIFY_WITH_TIMEOUT(edit->edDesign->GetPlainText().contains(QStringLiteral("initial")), 20000);
    QCOMPARE(int(edit->CurrentView), 2);
    // No warning: the design view was the view already.
    QCOMPARE(ModalSeam::shownCount(), 0);
}

void TestFrmHTMLEdit::kplButtonFollowsSettings()
{
    auto settings = std::make_shared<QVClientSettings>();
    // Settings without any list entry: the button must stay hidden although settings exist.
    Session().ClientSettings = settings;
    {
        TfrmHTMLEdit edit;
        QVERIFY(!edit.btnImportKPL->isVisibleTo(&edit));
    }
    auto entry = std::make_shared<QVKPLEntry>();
    entry->Name = QStringLiteral("Brand");
    entry->Value = QStringLiteral("http://127.0.0.1:1/");
    // The session shares this object, so the new entry reaches it without setting the session
    // again. The button is then checked on a newly built editor.
    settings->QVKPLList = {entry};
    {
        TfrmHTMLEdit edit;
        QVERIFY(edit.btnImportKPL->isVisibleTo(&edit));
    }
    // Not covered by prepareSession, so it is cleared here.
    Session().ClientSettings.reset();
}

// The preview shows the message as a mail client would: none of its scripts runs, whether inline, a
// handler, after a comment that ends the parser's way or in a page too large for a data address; it
// neither refreshes nor loads frames; a clicked web link goes to the system's browser, a javascript:
// link does nothing.
void TestFrmHTMLEdit::previewShowsTheMessageOnly_data()
{
    // The columns are what goes before the html tag, into the head and into the body, the id of an
    // element to click, and the path that click should hand to the browser. The {origin} mark is
    // filled in by the case, as the server's address is known only once it runs.
    QTest::addColumn<QString>("lead");
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("click");
    QTest::addColumn<QString>("opens");
    // The probe in these rows is the title: it starts as quiet and reads ran as soon as a script
    // gets through.
    const QString script = QStringLiteral("<script>document.title='ran'</script>");
    QTest::newRow("script") << QString() << QString() << script << QString() << QString();
    QTest::newRow("onerror") << QString() << QString()
                             << QStringLiteral("<img src=\"x\" onerror=\"document.title='ran'\">")
                             << QString() << QString();
    QTest::newRow("onload") << QString() << QString()
                            << QStringLiteral("<svg onload=\"document.title='ran'\"></svg>") << QString()
                            << QString();
    // An HTML parser also ends a comment at --!>, so the script behind it is live. Code that waits
    // for the usual ending would read on to the end of the second comment and take the script for
    // part of the first.
    QTest::newRow("comment --!>") << QStringLiteral("<!-- a --!>") + script << QString()
                                  << QStringLiteral("<!-- b -->") << QString() << QString();
    QTest::newRow("refresh") << QString()
                             << QStringLiteral(
                                    "<meta http-equiv=\"refresh\" content=\"0;url=http://127.0.0.1:1/\">")
                             << QString() << QString() << QString();
    QTest::newRow("iframe") << QString() << QString()
                            << QStringLiteral("<iframe src=\"{origin}/frame\"></iframe>") << QString()
                            << QString();
    QTest::newRow("javascript link") << QString() << QString()
                                     << QStringLiteral(
                                            "<a id=\"js\" href=\"javascript:document.title='ran'\">run</a>")
                                     << QStringLiteral("js") << QString();
    QTest::newRow("new window link") << QString() << QString()
                                     << QStringLiteral(
                                            "<a id=\"blank\" target=\"_blank\" href=\"{origin}/blank\">b</a>")
                                     << QStringLiteral("blank") << QStringLiteral("/blank");
    QString big;
    // That is 3,145,728 characters, beyond the two megabytes the web engine accepts as set
    // content, so the page has to reach the view in another way.
    while (big.size() < (3 << 20))
        big += QStringLiteral("<p>A paragraph of the long message.</p>");
    QTest::newRow("beyond a data address")
        << QString() << QString() << big + script << QString() << QString();
}

void TestFrmHTMLEdit::previewShowsTheMessageOnly()
{
    QFETCH(QString, lead);
    QFETCH(QString, head);
    QFETCH(QString, body);
    QFETCH(QString, click);
    QFETCH(QString, opens);
    // Each row gets its own server, so the count of connections at the end belongs to this row
    // alone.
    qv::test::HttpServerCore server(&scriptedPage);
    QVERIFY(server.start());
    const QString origin = QString::fromLatin1(server.origin());
    // Each row's page has the title quiet and a web link at its end; the link is clicked last.
    const QString html = lead + QStringLiteral("<html><head><title>quiet</title>") + head +
                         QStringLiteral("</head><body>") +
                         QString(body).replace(QStringLiteral("{origin}"), origin) +
                         QStringLiteral("<a id=\"web\" href=\"%1/link\">web</a></body></html>").arg(origin);
    resetTo(html);
    QWebEngineView *preview = m_edit->wbPreview;
    // Created before the click, so that a load which finishes early is not missed.
    QSignalSpy finished(preview, &QWebEngineView::loadFinished);
    m_edit->lblPreviewClick();
    QCOMPARE(m_edit->previewHtml(), html);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 20000);
    // Set content: a data address, or the empty page that a long page is written into.
    const QUrl shown = preview->url();
    QVERIFY2(shown.scheme() == QStringLiteral("data") || shown == QUrl(QStringLiteral("about:blank")),
             qPrintable(shown.toString().left(100)));
    QCOMPARE(preview->title(), QStringLiteral("quiet"));
    // The page's own world runs nothing.
    const auto pageWorld = evaluate(preview, QStringLiteral("document.title"), QWebEngineScript::MainWorld);
    QVERIFY(pageWorld.has_value());
    // An answer has to arrive but carry no value, which is how the engine replies for a world in
    // which scripts are switched off.
    QVERIFY2(!pageWorld->isValid(), qPrintable(pageWorld->toString()));
    // Only the refresh row fills the head, so only there is a failed load expected among the
    // signals.
    if (!head.isEmpty()) {
        // A refresh asks for its navigation once the page has loaded; it ends without leaving the page.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(finished.cbegin(), finished.cend(),
                        [](const QList<QVariant> &args) { return !args.at(0).toBool(); }),
            10000);
    }
    if (!click.isEmpty())
        QVERIFY(clickElement(preview, click));
    // A web link clicked after the others goes to the system's browser: by then they have been dealt with.
    QVERIFY(clickElement(preview, QStringLiteral("web")));
    QTRY_VERIFY_WITH_TIMEOUT(m_opened.contains(origin + QStringLiteral("/link")), 10000);
    if (!opens.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(m_opened.contains(origin + opens), 10000);
    // One address for the web link and a second only in the row whose own link opens; a
    // javascript: address passed on to the browser would make the count too high.
    QCOMPARE(m_opened.size(), opens.isEmpty() ? 1 : 2);
    QCOMPARE(preview->url(), shown);
    QCOMPARE(preview->title(), QStringLiteral("quiet"));
    const auto text = evaluate(preview, QStringLiteral("document.body.textContent"));
    // Read in the console's own world, which still works while the page's is closed, since both
    // see the same document.
    QVERIFY(text && !text->toString().contains(QStringLiteral("served")));
    // The page waits for its frames before it counts as loaded: a frame that loaded would have reached
    // the server.
    QCOMPARE(server.connectionsAccepted(), 0);
    QCOMPARE(m_edit->previewHtml(), html);
}

// The click-statistics page of the template wizard is the console's own and draws with its scripts;
// the message shown after it runs none again.
void TestFrmHTMLEdit::clickOverlayRunsItsOwnScript()
{
    TemplateWizardHooks &wizard = templateWizardHooks();
    wizard.showImages = [](const QString &html) { return html; };
    bool overlay = true;
    // Returning no page means there is no overlay. The flag is held by reference, so changing it
    // below switches the overlay off for the same open editor.
    wizard.overlayPage = [&overlay](const QString &html) -> std::optional<QString> {
        if (!overlay)
            return std::nullopt;
        // The script stands ahead of the title element. Setting the title there creates a title
        // element of its own, and as the first one in the document counts, the later quiet does
        // not replace it.
        return QString(html).replace(QStringLiteral("<head>"),
                                     QStringLiteral("<head><script>document.title='overlay'</script>"));
    };
    const QString html = QStringLiteral("<html><head><title>quiet</title></head><body>"
                                        "<script>document.body.id='ran'</script></body></html>");
    {
        TfrmHTMLEdit edit;
        edit.resize(800, 600);
        edit.show();
        edit.lblCodeClick();
        edit.memoCode->setPlainText(html);
        edit.lblPreviewClick();
        QTRY_COMPARE_WITH_TIMEOUT(edit.wbPreview->title(), QStringLiteral("overlay"), 10000);
        overlay = false;
        // The preview is already showing, so this click rebuilds it, now without an overlay and
        // with scripts off again.
        edit.lblPreviewClick();
        QCOMPARE(edit.previewHtml(), html);
        QTRY_COMPARE_WITH_TIMEOUT(edit.wbPreview->title(), QStringLiteral("quiet"), 10000);
        // The message's script would have given the body the id ran, so an empty id shows that it
        // did not run.
        const auto id = evaluate(edit.wbPreview, QStringLiteral("document.body.id"));
        QVERIFY(id.has_value());
        QCOMPARE(id->toString(), QString());
    }
    wizard = TemplateWizardHooks{};
}

// With the click-statistics overlay on, the page runs scripts: only the overlay's own, never the
// template's (in its head, before its head, in its body, or as an event handler).
void TestFrmHTMLEdit::clickOverlayRunsNoTemplateScript()
{
    TemplateWizardHooks &wizard = templateWizardHooks();
    wizard.showImages = [](const QString &html) { return html; };
    auto report = std::make_shared<QVWebServices::QVReportGroup>();
    // Holds the report by shared ownership, so the raw pointer given to BuildClickOverlay is good
    // for as long as the hook is installed.
    wizard.overlayPage = [report](const QString &html) {
        // The server's scripts are asked of a port on this machine where nothing listens.
        return BuildClickOverlay(report.get(), {0}, html, {}, QString(),
                                 QStringLiteral("https://127.0.0.1:1/"));
    };
    // Each of the four places for a script leaves its own mark: early as the language, template as
    // the title, handler as the body's id and ran as its class.
    const QString html = QStringLiteral(
        "<html><script>document.documentElement.lang='early'</script><head><title>quiet</title>"
        "<script>document.title='template'</script></head>"
        "<body onload=\"document.body.id='handler'\"><script>document.body.className='ran'</script>"
        "<p>text</p></body></html>");
    {
        TfrmHTMLEdit edit;
        edit.resize(800, 600);
        edit.show();
        edit.lblCodeClick();
        edit.memoCode->setPlainText(html);
        edit.lblPreviewClick();
        // The state is polled, and an evaluation that gets no answer counts as not yet complete.
        // Once complete, the parser has passed every inline script.
        QTRY_VERIFY_WITH_TIMEOUT(
            evaluate(edit.wbPreview, QStringLiteral("document.readyState")).value_or(QVariant()) ==
                QStringLiteral("complete"),
            10000);
        // This variable belongs to the overlay's own script, so it must be read in the page's
        // world; the console's world shares the document but not its variables.
        const auto own =
            evaluate(edit.wbPreview, QStringLiteral("typeof someJson"), QWebEngineScript::MainWorld);
        QVERIFY(own.has_value());
        QCOMPARE(own->toString(), QStringLiteral("object"));
        const auto traces =
            evaluate(edit.wbPreview, QStringLiteral("[document.title, document.documentElement.lang, "
                                                    "document.body.id, document.body.className].join('|')"));
        QVERIFY(traces.has_value());
        // Four values joined by three bars: the title as written, then empty language, id and
        // class, so none of the template's scripts left its mark.
        QCOMPARE(traces->toString(), QStringLiteral("quiet|||"));
    }
    wizard = TemplateWizardHooks{};
}

// A page imported from a KPL location while the preview shows is shown as set content: no file origin
// and none of its scripts run.
void TestFrmHTMLEdit::kplImportIsShownAsContent()
{
    qv::test::HttpServerCore server(&scriptedPage);
    QVERIFY(server.start());
    const QString address = QString::fromLatin1(server.origin()) + QStringLiteral("/kpl/page.html");
    resetTo(QStringLiteral("<p>before</p>"));
    // The import has to arrive while the preview is the current view, which is the path checked
    // here.
    m_edit->lblPreviewClick();
    TfrmImportFromKPLList import(m_edit, m_window.get());
    import.Web->load(QUrl(address));
    // The import takes the page its browser is on, so the address must have arrived before
    // ImportTemplate is called.
    QTRY_COMPARE_WITH_TIMEOUT(import.pageURL(), address, 10000);
    QWebEngineView *preview = m_edit->wbPreview;
    QSignalSpy finished(preview, &QWebEngineView::loadFinished);
    QVERIFY(import.ImportTemplate());
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 20000);
    // A data address shows that the preview was given the text and did not go to the server's
    // address itself.
    QCOMPARE(preview->url().scheme(), QStringLiteral("data"));
    QCOMPARE(preview->title(), QStringLiteral("quiet"));
    // The page function is called directly, so the expected text is the same bytes the server
    // sent.
    QCOMPARE(m_edit->previewHtml(), QString::fromUtf8(scriptedPage({}).body));
    QCOMPARE(m_edit->contentText(), m_edit->previewHtml());
}

void TestFrmHTMLEdit::cleanupTestCase()
{
    // The opener refers to this object, so it is removed before the object goes away.
    setAddressOpener(nullptr);
}

// Supplies the program's main function for this class. The moc output is included after it because
// a class with Q_OBJECT is defined in this source and not in a header.
QV_WEBENGINE_TEST_MAIN(TestFrmHTMLEdit)

#include "tst_frmhtmledit.moc"
