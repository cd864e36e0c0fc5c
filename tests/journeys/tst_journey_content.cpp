// The content editor against the sandbox: a page with images loaded from a folder, edited in the
// design view, a token and a conditional value put in, the views switched, saved in its encoding and
// opened again; a page loaded by address and one imported from a KPL location.

#include "JourneyFixture.h"
#include "support/FileDialogSeam.h"
#include "support/NamedControl.h"
#include "support/WebEngineTestMain.h"

#include "content/CodeEdit.h"
#include "content/ContentHooks.h"
#include "content/ContentModule.h"
#include "content/EditorContent.h"
#include "content/ProfDHTMLEdit.h"
#include "content/frmEditVariable.h"
#include "content/frmEditor.h"
#include "content/frmHTMLEdit.h"
#include "content/frmImportFromKPLList.h"
#include "content/frmInsertIDs.h"
#include "content/frmOpenURL.h"

#include "foundation/frmPopupQVMessage.h"

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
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

} // namespace

class TestJourneyContent : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void editSaveAndReopen();
    void loadByAddressAndFromKpl();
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
    edit->btnLoadClick();
    QCOMPARE(int(edit->FileEncoding), 0);
    QCOMPARE(edit->SourceFolder, QFileInfo(dataFile(QStringLiteral("offer.html"))).absolutePath() + '/');
    QVERIFY(edit->memoCode->toPlainText().contains(QStringLiteral("{imagepath}logo.png")));

    // The preview shows the image from the client's content address.
    edit->lblPreviewClick();
    QVERIFY(edit->previewHtml().contains(imageBase + QStringLiteral("logo.png")));
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(edit->wbPreview, QStringLiteral("document.images[0].naturalWidth")).toInt(), 4, 10000);

    // The design view: a word typed at the start of the text and a token put in by the picker.
    answerWarning();
    edit->lblDesignClick();
    QCOMPARE(int(edit->CurrentView), 2);
    QVERIFY(waitReady(edit->edDesign));
    QTRY_VERIFY(edit->edDesign->GetPlainText().contains(QStringLiteral("prices")));
    const int at = int(edit->edDesign->GetPlainText().indexOf(QStringLiteral("Caf")));
    edit->edDesign->SetSelStart(at);
    edit->edDesign->SetSelLength(0);
    edit->edDesign->ReplaceSelectionText(QStringLiteral("Hello "));
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *picker = qobject_cast<TfrmInsertIDs *>(dialog);
        QVERIFY(picker);
        auto *variables = namedControl<QListWidget>(picker, "lbVars");
        QCOMPARE(variables->count(), 1);
        variables->setCurrentRow(0);
        picker->XPButton1Click();
        picker->close();
    });
    edit->btnInsertClick();
    QTRY_VERIFY(edit->edDesign->GetPlainText().contains(QStringLiteral("{firstname}")));

    // Code, preview and back: the edits stay, the image token comes back.
    edit->lblCodeClick();
    QString code = edit->memoCode->toPlainText();
    QVERIFY2(code.contains(QStringLiteral("Hello {firstname}")) ||
                 code.contains(QStringLiteral("{firstname}Hello")),
             qPrintable(code));
    QVERIFY(code.contains(QStringLiteral("{imagepath}logo.png")));
    QVERIFY(!code.contains(imageBase));
    edit->lblPreviewClick();
    QVERIFY(edit->previewHtml().contains(QStringLiteral("{firstname}")));
    edit->lblCodeClick();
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
        valueEditor->btnAddConditionalClick();
        valueEditor->panels().at(0)->SetValue(QStringLiteral("<p>Dear customer</p>"));
        // The content editor on the conditional value: edited in its code view, then Done.
        ModalSeam::queueAction([](QDialog *shown) {
            auto *window = qobject_cast<TfrmEditor *>(shown);
            QVERIFY(window);
            TfrmHTMLEdit *inner = window->htmlEdit();
            QVERIFY(inner->previewHtml().contains(QStringLiteral("Dear customer")));
            inner->lblCodeClick();
            inner->memoCode->setPlainText(QStringLiteral("<p>Dear {firstname}</p>"));
            window->btnNext1->click();
        });
        valueEditor->panels().at(0)->htmlEditorButton->click();
        QCOMPARE(valueEditor->panels().at(0)->GetValue(), QStringLiteral("<p>Dear {firstname}</p>"));
        valueEditor->btnDoneClick();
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
    edit->insertIntoCode(QStringLiteral("<p>{greeting}</p>\n"));

    // Saved in its encoding, opened again: the text is the expected page.
    const QString saved = m_dir.filePath(QStringLiteral("offer-edited.html"));
    answerFileDialog(saved);
    edit->ToolButton2Click();
    const QByteArray bytes = readFile(saved);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QString expected = QString::fromUtf8(readFile(dataFile(QStringLiteral("offer-expected.html"))));
    QCOMPARE(EditorContent::decodeContent(bytes).text, expected);

    ModalSeam::queueAction([](QDialog *dialog) { static_cast<TfrmEditor *>(dialog)->btnNext1->click(); });
    QCOMPARE(execModal(&editor), int(ModalResult::Ok));
    QCOMPARE(editorResult(editor), expected);

    TfrmEditor again;
    openHtmlContent(again, QString(), QStringLiteral("HTML Editor"));
    again.htmlEdit()->lblCodeClick();
    answerFileDialog(saved);
    again.htmlEdit()->btnLoadClick();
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

    TfrmEditor editor;
    openHtmlContent(editor, QStringLiteral("<p>before</p>"), QStringLiteral("HTML Editor"));
    editor.resize(900, 700);
    editor.show();
    TfrmHTMLEdit *edit = editor.htmlEdit();
    edit->lblCodeClick();

    // By address, typed with its scheme: the prompt drops it and the download puts it back.
    ModalSeam::queueAction([content](QDialog *dialog) {
        auto *prompt = qobject_cast<TfrmOpenURL *>(dialog);
        prompt->edURL->setText(content + QStringLiteral("pages/offer.html"));
        prompt->btnOpen->click();
    });
    edit->btnURLloadClick();
    QCOMPARE(edit->memoCode->toPlainText(), QString::fromUtf8(offer));
    QCOMPARE(int(edit->FileEncoding), 0);

    // A page that is not there: the content stays.
    ModalSeam::queueAction([content](QDialog *dialog) {
        auto *prompt = qobject_cast<TfrmOpenURL *>(dialog);
        prompt->edURL->setText(content.mid(7) + QStringLiteral("pages/missing.html"));
        prompt->btnOpen->click();
    });
    ModalSeam::queueResult(ModalResult::Ok);
    edit->btnURLloadClick();
    QCOMPARE(edit->memoCode->toPlainText(), QString::fromUtf8(offer));

    // A KPL location of the client: its first page, one link followed, the page shown imported.
    auto entry = std::make_shared<QVKPLEntry>();
    entry->Name = QStringLiteral("Seasonal pages");
    entry->Value = content + QStringLiteral("kpl/index.html");
    Session().ClientSettings->QVKPLList = {entry};
    TfrmImportFromKPLList import(edit, &editor);
    ModalSeam::queueAction([&](QDialog *) {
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
        import.XPButton2->click();
    });
    QCOMPARE(execModal(&import), int(ModalResult::Ok));
    // The page last shown, not the location; Windows-1252 read as such.
    QCOMPARE(edit->memoCode->toPlainText(), QStringLiteral("<html><body><p>Sch\u00f6n</p></body></html>"));
    QCOMPARE(int(edit->FileEncoding), 3);
    QCOMPARE(readFile(TfrmImportFromKPLList::previewFileName()), ansi);
    QCOMPARE(f.unansweredDialogs(), 0);
}

QV_WEBENGINE_TEST_MAIN(TestJourneyContent)

#include "tst_journey_content.moc"
