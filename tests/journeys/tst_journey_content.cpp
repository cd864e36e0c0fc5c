// The content editor against the sandbox: a page with images loaded from a folder, edited in the
// design view, a token and a conditional value put in, the views switched, saved in its encoding and
// opened again; a page loaded by address and one imported from a KPL location; text formatted with the
// formatting bar and typed into the code view. The user's path goes through the window's own controls:
// the view labels and the bars' buttons are clicked, code is typed.

#include "JourneyFixture.h"
#include "support/FileDialogSeam.h"
#include "support/NamedControl.h"
#include "support/WebEngineTestMain.h"

#include "content/ContentHooks.h"
#include "content/ContentModule.h"
#include "content/design/ProfDHTMLEdit.h"
#include "content/editors/CodeEdit.h"
#include "content/editors/EditorContent.h"
#include "content/editors/frmEditor.h"
#include "content/editors/frmHTMLEdit.h"
#include "content/editors/frmImportFromKPLList.h"
#include "content/editors/frmInsertIDs.h"
#include "content/editors/frmOpenURL.h"
#include "content/variables/frmEditVariable.h"

#include "foundation/frmPopupQVMessage.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

using namespace QVWebServices;

namespace {

QString dataFile(const QString &name)
{
    return qEnvironmentVariable("QV_TEST_DATA") + QStringLiteral("/editor/") + name;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void answerWarning()
{
    ModalSeam::queueAction([](QDialog *dialog) {
        if (auto *warning = qobject_cast<TfrmPopupQVMessage *>(dialog))
            warning->btnYes()->click();
    });
}

// The result of a script in the console's own world of a browser view, waited for (the page's own
// world runs no script in the preview).
QVariant evaluate(QWebEngineView *view, const QString &script)
{
    // Shared with the callback, which may still come after a time-out.
    struct Answer
    {
        QVariant value;
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [answer](const QVariant &value) {
        answer->value = value;
        answer->done = true;
    });
    if (!QTest::qWaitFor([&] { return answer->done; }, 10000))
        qWarning("the script did not answer: %s", qPrintable(script));
    return answer->value;
}

bool waitReady(TProfDHTMLEdit2 *design)
{
    return QTest::qWaitFor([design] { return design->IsReady(); }, 20000);
}

// A click of the mouse on a control the user sees; false when it is missing or hidden.
[[nodiscard]] bool click(QWidget *control)
{
    if (!control || !control->isVisible())
        return false;
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    return true;
}

[[nodiscard]] bool clickButton(TfrmHTMLEdit *edit, const char *name)
{
    return click(edit->button(QString::fromLatin1(name)));
}

// The design view's document as the console reads it back.
QString designSource(TfrmHTMLEdit *edit)
{
    QString text;
    if (waitReady(edit->edDesign))
        edit->edDesign->GetSource(text);
    return text;
}

// Typed into the design view at a text position, key by key, once the engine has the focus (keys
// before that are lost).
[[nodiscard]] bool typeDesign(TfrmHTMLEdit *edit, int at, const QString &text)
{
    TProfDHTMLEdit2 *design = edit->edDesign;
    QWidget *window = design->window();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    QWidget *input = design->view()->focusProxy();
    if (!input)
        return false;
    input->setFocus();
    const bool focused = QTest::qWaitFor([design] {
        const auto v = design->callPage(QStringLiteral("document.hasFocus()"));
        return v && v->toBool();
    });
    if (!focused)
        return false;
    design->SetSelStart(at);
    design->SetSelLength(0);
    QTest::keyClicks(input, text);
    return true;
}

// Typed into the code view at its caret, key by key.
void typeCode(TfrmHTMLEdit *edit, const QString &text)
{
    edit->memoCode->setFocus();
    QTest::keyClicks(edit->memoCode, text);
}

} // namespace

class TestJourneyContent : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void editSaveAndReopen();
    void loadByAddressAndFromKpl();
    void formatAndTypeThroughTheControls();
};

void TestJourneyContent::editSaveAndReopen()
{
    JourneyFixture f;
    registerContentModule();
    QVERIFY(f.logInAsDemo());
    const QByteArray logo = readFile(dataFile(QStringLiteral("images/logo.png")));
    QVERIFY(!logo.isEmpty());
    f.sandboxState([&](auto &state) {
        auto variable = std::make_shared<QVVariable>();
        variable->ID = 1;
        variable->Name = QStringLiteral("First name");
        variable->ParseName = QStringLiteral("{firstname}");
        state.creativeVariables[1] = {variable};
        state.contentFiles.insert(QStringLiteral("images/1/logo.png"), logo);
        return 0;
    });
    Session().CurrentCreativeID = 1;
    const QString imageBase = TfrmHTMLEdit::imageBase();
    QVERIFY(imageBase.startsWith(f.sandbox->origin()));

    TfrmEditor editor;
    openHtmlContent(editor, QString(), QStringLiteral("HTML Editor"));
    editor.resize(900, 700);
    editor.show();
    TfrmHTMLEdit *edit = editor.htmlEdit();

    // The page from its folder, UTF-8 without a mark.
    answerFileDialog(dataFile(QStringLiteral("offer.html")));
    QVERIFY(clickButton(edit, "btnLoad"));
    QCOMPARE(int(edit->FileEncoding), 0);
    QCOMPARE(edit->SourceFolder, QFileInfo(dataFile(QStringLiteral("offer.html"))).absolutePath() + '/');
    QVERIFY(edit->memoCode->toPlainText().contains(QStringLiteral("{imagepath}logo.png")));

    // The preview shows the image from the client's content address.
    QVERIFY(click(edit->lblPreview));
    QVERIFY(edit->previewHtml().contains(imageBase + QStringLiteral("logo.png")));
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(edit->wbPreview, QStringLiteral("document.images[0].naturalWidth")).toInt(), 4, 10000);

    // The design view: a word typed at the start of the text and a token put in by the picker.
    answerWarning();
    QVERIFY(click(edit->lblDesign));
    QCOMPARE(int(edit->CurrentView), 2);
    QVERIFY(waitReady(edit->edDesign));
    QTRY_VERIFY(edit->edDesign->GetPlainText().contains(QStringLiteral("prices")));
    const int at = int(edit->edDesign->GetPlainText().indexOf(QStringLiteral("Caf")));
    QVERIFY(typeDesign(edit, at, QStringLiteral("Hello ")));
    QTRY_VERIFY_WITH_TIMEOUT(edit->edDesign->GetPlainText().contains(QStringLiteral("Hello Caf")), 10000);
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *picker = qobject_cast<TfrmInsertIDs *>(dialog);
        QVERIFY(picker);
        auto *variables = namedControl<QListWidget>(picker, "lbVars");
        QCOMPARE(variables->count(), 1);
        variables->setCurrentRow(0);
        QVERIFY(click(picker->findChild<QPushButton *>(QStringLiteral("XPButton1"))));
        picker->close();
    });
    QVERIFY(clickButton(edit, "btnInsert"));
    QTRY_VERIFY(edit->edDesign->GetPlainText().contains(QStringLiteral("{firstname}")));

    // Code, preview and back: the edits stay, the image token comes back.
    QVERIFY(click(edit->lblCode));
    QString code = edit->memoCode->toPlainText();
    QVERIFY2(code.contains(QStringLiteral("Hello {firstname}")) ||
                 code.contains(QStringLiteral("{firstname}Hello")),
             qPrintable(code));
    QVERIFY(code.contains(QStringLiteral("{imagepath}logo.png")));
    QVERIFY(!code.contains(imageBase));
    QVERIFY(click(edit->lblPreview));
    QVERIFY(edit->previewHtml().contains(QStringLiteral("{firstname}")));
    QVERIFY(click(edit->lblCode));
    QCOMPARE(edit->memoCode->toPlainText(), code);

    // A conditional value for the greeting, written in the editor through the value editor.
    ArrayOfQVSAMVariable variables;
    auto body = std::make_shared<QVSAMVariable>();
    body->ID = 2;
    body->Name = QStringLiteral("Greeting");
    body->ParseName = QStringLiteral("{greeting}");
    body->EditorType = QVEditorType::QVET_HTML;
    variables.append(body);
    TfrmEditVariable values(&editor);
    values.Variables = &variables;
    values.VariableValue = std::make_shared<QVVariableValue>();
    values.VariableValue->Value = QStringLiteral("<p>Hi</p>");
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *valueEditor = qobject_cast<TfrmEditVariable *>(dialog);
        QVERIFY(click(valueEditor->findChild<QPushButton *>(QStringLiteral("btnAddConditional"))));
        valueEditor->panels().at(0)->SetValue(QStringLiteral("<p>Dear customer</p>"));
        // The content editor on the conditional value: edited in its code view, then Done.
        ModalSeam::queueAction([](QDialog *shown) {
            auto *window = qobject_cast<TfrmEditor *>(shown);
            QVERIFY(window);
            TfrmHTMLEdit *inner = window->htmlEdit();
            QVERIFY(inner->previewHtml().contains(QStringLiteral("Dear customer")));
            QVERIFY(click(inner->lblCode));
            inner->memoCode->selectAll();
            typeCode(inner, QStringLiteral("<p>Dear {firstname}</p>"));
            QCOMPARE(inner->memoCode->toPlainText(), QStringLiteral("<p>Dear {firstname}</p>"));
            QVERIFY(click(window->btnNext1));
        });
        QVERIFY(click(valueEditor->panels().at(0)->htmlEditorButton));
        QCOMPARE(valueEditor->panels().at(0)->GetValue(), QStringLiteral("<p>Dear {firstname}</p>"));
        QVERIFY(click(valueEditor->findChild<QPushButton *>(QStringLiteral("btnDone"))));
    });
    QCOMPARE(execModal(&values), int(ModalResult::Ok));
    // The editor under the value editor is the open one again.
    QCOMPARE(frmHTMLEdit.data(), edit);
    QCOMPARE(frmEditor.data(), &editor);
    QCOMPARE(values.VariableValue->ConditionalValues.size(), 1);
    QCOMPARE(values.VariableValue->ConditionalValues.at(0)->Value, QStringLiteral("<p>Dear {firstname}</p>"));
    // The greeting's token into the content, at the start of the code.
    QTextCursor cursor = edit->memoCode->textCursor();
    cursor.setPosition(int(code.indexOf(QStringLiteral("<p><img"))));
    edit->memoCode->setTextCursor(cursor);
    typeCode(edit, QStringLiteral("<p>{greeting}</p>"));
    QTest::keyClick(edit->memoCode, Qt::Key_Return);

    // Saved in its encoding, opened again: the text is the expected page.
    const QString saved = m_dir.filePath(QStringLiteral("offer-edited.html"));
    answerFileDialog(saved);
    QVERIFY(clickButton(edit, "ToolButton2"));
    const QByteArray bytes = readFile(saved);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QString expected = QString::fromUtf8(readFile(dataFile(QStringLiteral("offer-expected.html"))));
    QCOMPARE(EditorContent::decodeContent(bytes).text, expected);

    ModalSeam::queueAction(
        [](QDialog *dialog) { QVERIFY(click(static_cast<TfrmEditor *>(dialog)->btnNext1)); });
    QCOMPARE(execModal(&editor), int(ModalResult::Ok));
    QCOMPARE(editorResult(editor), expected);

    TfrmEditor again;
    openHtmlContent(again, QString(), QStringLiteral("HTML Editor"));
    again.resize(1024, 700);
    again.show();
    QVERIFY(click(again.htmlEdit()->lblCode));
    answerFileDialog(saved);
    QVERIFY(clickButton(again.htmlEdit(), "btnLoad"));
    QCOMPARE(int(again.htmlEdit()->FileEncoding), 0);
    QCOMPARE(again.htmlEdit()->memoCode->toPlainText(), expected);
    QCOMPARE(f.unansweredDialogs(), 0);
}

void TestJourneyContent::loadByAddressAndFromKpl()
{
    JourneyFixture f;
    QVERIFY(f.logInAsDemo());
    const QByteArray offer = readFile(dataFile(QStringLiteral("offer.html")));
    const QByteArray ansi = QByteArray("<html><body><p>Sch\xF6n</p></body></html>");
    f.sandboxState([&](auto &state) {
        state.contentFiles.insert(QStringLiteral("pages/offer.html"), offer);
        state.contentFiles.insert(QStringLiteral("kpl/index.html"),
                                  "<html><body><a id=\"next\" href=\"ansi.html\">Autumn</a></body></html>");
        state.contentFiles.insert(QStringLiteral("kpl/ansi.html"), ansi);
        return 0;
    });
    const QString content = Session().CurrentClient.ContentURL;
    QVERIFY(content.startsWith(QStringLiteral("http://127.0.0.1:")));

    // A KPL location of the client, known when the editor opens: its button shows.
    auto entry = std::make_shared<QVKPLEntry>();
    entry->Name = QStringLiteral("Seasonal pages");
    entry->Value = content + QStringLiteral("kpl/index.html");
    Session().ClientSettings->QVKPLList = {entry};

    TfrmEditor editor;
    openHtmlContent(editor, QStringLiteral("<p>before</p>"), QStringLiteral("HTML Editor"));
    editor.resize(900, 700);
    editor.show();
    TfrmHTMLEdit *edit = editor.htmlEdit();
    QVERIFY(click(edit->lblCode));

    // By address, typed with its scheme: the prompt drops it and the download puts it back.
    ModalSeam::queueAction([content](QDialog *dialog) {
        auto *prompt = qobject_cast<TfrmOpenURL *>(dialog);
        QTest::keyClicks(prompt->edURL, content + QStringLiteral("pages/offer.html"));
        QVERIFY(click(prompt->btnOpen));
    });
    QVERIFY(clickButton(edit, "btnURLload"));
    QCOMPARE(edit->memoCode->toPlainText(), QString::fromUtf8(offer));
    QCOMPARE(int(edit->FileEncoding), 0);

    // A page that is not there: the content stays.
    ModalSeam::queueAction([content](QDialog *dialog) {
        auto *prompt = qobject_cast<TfrmOpenURL *>(dialog);
        QTest::keyClicks(prompt->edURL, content.mid(7) + QStringLiteral("pages/missing.html"));
        QVERIFY(click(prompt->btnOpen));
    });
    ModalSeam::queueResult(ModalResult::Ok);
    QVERIFY(clickButton(edit, "btnURLload"));
    QCOMPARE(edit->memoCode->toPlainText(), QString::fromUtf8(offer));

    // The KPL location: its first page, one link followed, the page shown imported.
    int importResult = ModalResult::None;
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *found = qobject_cast<TfrmImportFromKPLList *>(dialog);
        QVERIFY(found);
        TfrmImportFromKPLList &import = *found;
        QCOMPARE(import.cbLocation->count(), 1);
        QCOMPARE(import.cbLocation->currentText(), QStringLiteral("Seasonal pages"));
        QTRY_COMPARE_WITH_TIMEOUT(import.navigationCount(), 0, 10000);
        QVERIFY(!import.btnBack->isEnabled());
        QVERIFY(!import.btnFwd->isEnabled());
        import.Web->page()->runJavaScript(QStringLiteral("document.getElementById('next').click();"));
        QTRY_COMPARE_WITH_TIMEOUT(import.navigationCount(), 1, 10000);
        QVERIFY(import.btnBack->isEnabled());
        QVERIFY(!import.btnFwd->isEnabled());
        QCOMPARE(import.pageURL(), content + QStringLiteral("kpl/ansi.html"));
        QObject::connect(&import, &QDialog::finished, [&importResult](int result) { importResult = result; });
        QVERIFY(click(import.XPButton2));
    });
    QVERIFY(clickButton(edit, "btnImportKPL"));
    QCOMPARE(importResult, int(ModalResult::Ok));
    // The page last shown, not the location; Windows-1252 read as such.
    QCOMPARE(edit->memoCode->toPlainText(), QStringLiteral("<html><body><p>Sch\u00f6n</p></body></html>"));
    QCOMPARE(int(edit->FileEncoding), 3);
    QCOMPARE(readFile(TfrmImportFromKPLList::previewFileName()), ansi);
    QCOMPARE(f.unansweredDialogs(), 0);
}

void TestJourneyContent::formatAndTypeThroughTheControls()
{
    JourneyFixture f;
    QVERIFY(f.logInAsDemo());
    TfrmEditor editor;
    openHtmlContent(editor, QStringLiteral("<html><body><p>plain words here</p></body></html>"),
                    QStringLiteral("HTML Editor"));
    editor.resize(1024, 700);
    editor.show();
    TfrmHTMLEdit *edit = editor.htmlEdit();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(!edit->ToolBar3()->isVisible());

    // The design view by its label: the formatting bar shows.
    answerWarning();
    QVERIFY(click(edit->lblDesign));
    QCOMPARE(int(edit->CurrentView), 2);
    QVERIFY(edit->ToolBar3()->isVisible());
    QVERIFY(waitReady(edit->edDesign));
    QTRY_VERIFY(edit->edDesign->GetPlainText().contains(QStringLiteral("words")));

    // "words" bold and italic by the bar's buttons, which then show the state of the selection.
    const auto selectWord = [edit] {
        edit->edDesign->SetSelStart(int(edit->edDesign->GetPlainText().indexOf(QStringLiteral("words"))));
        edit->edDesign->SetSelLength(5);
    };
    selectWord();
    QVERIFY(clickButton(edit, "ToolButton12"));
    QVERIFY(edit->button(QStringLiteral("ToolButton12"))->isChecked());
    QVERIFY(clickButton(edit, "ToolButton13"));
    QVERIFY(edit->button(QStringLiteral("ToolButton13"))->isChecked());
    QString source = designSource(edit);
    QVERIFY2(source.contains(
                 QRegularExpression(QStringLiteral("<(b|strong)><(i|em)>words</(i|em)></(b|strong)>|"
                                                   "<(i|em)><(b|strong)>words</(b|strong)></(i|em)>"))),
             qPrintable(source));
    // Bold again takes it off.
    selectWord();
    QVERIFY(clickButton(edit, "ToolButton12"));
    QVERIFY(!edit->button(QStringLiteral("ToolButton12"))->isChecked());
    source = designSource(edit);
    QVERIFY2(!source.contains(QStringLiteral("<b>")) && !source.contains(QStringLiteral("<strong>")),
             qPrintable(source));

    // The paragraph centred, then made a bulleted list.
    selectWord();
    QVERIFY(clickButton(edit, "ToolButton15"));
    source = designSource(edit);
    QVERIFY2(source.contains(
                 QRegularExpression(QStringLiteral("center"), QRegularExpression::CaseInsensitiveOption)),
             qPrintable(source));
    selectWord();
    QVERIFY(clickButton(edit, "ToolButton18"));
    source = designSource(edit);
    QVERIFY2(source.contains(QStringLiteral("<ul>")) && source.contains(QStringLiteral("<li")),
             qPrintable(source));

    // The code view by its label shows the formatting; a paragraph typed at its end.
    QVERIFY(click(edit->lblCode));
    QCOMPARE(int(edit->CurrentView), 1);
    QVERIFY(!edit->ToolBar3()->isVisible());
    QVERIFY(edit->memoCode->toPlainText().contains(QStringLiteral("<ul>")));
    edit->memoCode->moveCursor(QTextCursor::End);
    typeCode(edit, QStringLiteral("<p>typed & kept</p>"));
    QVERIFY(edit->memoCode->toPlainText().endsWith(QStringLiteral("<p>typed & kept</p>")));
    // Undo by its button takes the typing back, Redo brings it again.
    QVERIFY(clickButton(edit, "btnUndo"));
    QVERIFY(!edit->memoCode->toPlainText().contains(QStringLiteral("typed")));
    QVERIFY(clickButton(edit, "btnRedo"));
    QVERIFY(edit->memoCode->toPlainText().endsWith(QStringLiteral("<p>typed & kept</p>")));

    // The preview by its label shows what was typed; the design view has it too.
    QVERIFY(click(edit->lblPreview));
    QCOMPARE(int(edit->CurrentView), 0);
    QVERIFY(edit->previewHtml().contains(QStringLiteral("<p>typed & kept</p>")));
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(edit->wbPreview, QStringLiteral("document.body.innerText"))
                                 .toString()
                                 .contains(QStringLiteral("typed & kept")),
                             10000);
    answerWarning();
    QVERIFY(click(edit->lblDesign));
    QVERIFY(waitReady(edit->edDesign));
    QTRY_VERIFY(edit->edDesign->GetPlainText().contains(QStringLiteral("typed & kept")));

    // Done: the content the caller reads back has the formatting and the typed text.
    ModalSeam::queueAction(
        [](QDialog *dialog) { QVERIFY(click(static_cast<TfrmEditor *>(dialog)->btnNext1)); });
    QCOMPARE(execModal(&editor), int(ModalResult::Ok));
    const QString result = editorResult(editor);
    QVERIFY2(result.contains(QStringLiteral("<ul>")) && result.contains(QStringLiteral("words</")),
             qPrintable(result));
    QVERIFY2(result.contains(QStringLiteral("typed &amp; kept")) ||
                 result.contains(QStringLiteral("typed & kept")),
             qPrintable(result));
    QCOMPARE(f.unansweredDialogs(), 0);
}

QV_WEBENGINE_TEST_MAIN(TestJourneyContent)

#include "tst_journey_content.moc"
