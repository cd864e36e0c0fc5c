// The template wizard offscreen against the sandbox: the name checks, the syntax check, the image
// upload and the saving of the content item.

#include "content/ContentHooks.h"
#include "content/editors/CodeEdit.h"
#include "content/editors/frmHTMLEdit.h"
#include "content/frmNewCreative.h"
#include "content/template/ClickOverlay.h"
#include "content/template/frmTemplateStep1.h"
#include "content/template/frmTemplateStep3.h"
#include "content/template/frmTemplateStep4.h"
#include "content/template/frmTemplateWizard.h"

#include "SandboxServer.h"
#include "support/AppFailures.h"
#include "support/FileDialogSeam.h"
#include "support/SandboxLogin.h"
#include "support/WebEngineTestMain.h"

#include "server/QVUtils.h"
#include "server/SessionHooks.h"
#include "server/WsCreativeBuilder.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;
using qv::sandbox::SandboxState;

namespace {

// Shared by the sandbox start and the login in init(), so the two must stay equal.
const QString password = QStringLiteral("Demo-pass1");
// The key under which the tests seed and read the sandbox's items, files, variables and events.
constexpr qint32 creativeId = 5;

// The content editor as the wizard sees it: a code view, and the view and source the test sets.
struct FakeEditor
{
    // Widgets need a running application, so a FakeEditor can only be built inside a test.
    QPlainTextEdit code;
    bool design = false;
    bool preview = false;
    ImagePathContext source;

    // The closures capture this, so the object must stay at its address for as long as the wizard
    // may call them. That is why the fixture keeps it behind a unique_ptr and destroys the wizard
    // first.
    TemplateEditorAccess access()
    {
        TemplateEditorAccess a;
        a.storeViewContent = [this] { return code.toPlainText(); };
        a.designShowing = [this] { return design; };
        a.previewShowing = [this] { return preview; };
        a.setCodeText = [this](const QString &text) { code.setPlainText(text); };
        // Text passes through unchanged, so what the tests find on the server was changed by the
        // wizard and not by the editor.
        a.decodeTokenURLs = [](const QString &text) { return text; };
        // Moves the anchor and the cursor to the position, then only the cursor one further, which
        // selects exactly one character. textCursor() returns a copy, so nothing shows until
        // setTextCursor() puts it back.
        a.selectCodeCharacter = [this](int position) {
            QTextCursor cursor = code.textCursor();
            cursor.setPosition(position);
            cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
            code.setTextCursor(cursor);
        };
        a.source = [this] { return source; };
        return a;
    }
};

// Creates the missing parent folders first, because QFile does not. A short write counts as
// failure, and the file is closed by its destructor before the caller goes on, so the wizard can
// read it at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Each test runs the real wizard against its own sandbox server. Tests fill the first page, queue
// the answers for the dialogs they expect, call NextStep() and then read the outcome from the
// wizard and from state(), the server's own data. Because the server side is inspected directly, a
// test notices when something was saved that should not have been.
class TestTemplateWizard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void creativeListsKeepPositionsAndShowNone();
    void nameChecks_data();
    void nameChecks();
    void syntaxErrorSelectsInTheCodeView_data();
    void syntaxErrorSelectsInTheCodeView();
    void uploadAndSave();
    void unsubscribeTextSkippedWithVariable11();
    void cancelAtMissingImageStaysAtStepOne();
    void locatedByHandIsUploaded();
    void modifyingUpdatesTheItem();
    void variableAndActionStepsAreShownThenFinish();
    void theEmbeddedEditorsCodeIsSaved();
    void clickReportOverTheWire();
    void sandboxRefusesUnsafeFileNames();
    void hooksWhileOpen();
    void cancelIsTheDialogsResult();

private:
    SandboxState &state() { return m_server->state(); }
    // Returns the stored text of the item with this name, or a marker when there is no such item.
    QString templateContent(const QString &name);
    void startWizard();

    QTemporaryDir m_dir;
    QString m_dataFile;
    std::unique_ptr<SandboxServer> m_server;
    // The wizard holds a raw pointer to this window, so it has to outlive m_wizard.
    std::unique_ptr<TfrmNewCreative> m_creative;
    std::unique_ptr<TfrmTemplateWizard> m_wizard;
    std::unique_ptr<FakeEditor> m_editor;
    // Handed to collectAppFailures() in init(); the tests check it after NextStep() because a
    // failure handled by the application would not reach them as an exception.
    QStringList m_failures;
};

// Runs once and writes a private copy of the demo data into the temporary folder. Each sandbox is
// started from that copy. Test mode redirects the standard paths, so the user's own settings and
// data are not touched.
void TestTemplateWizard::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QFile demo(SandboxServer::defaultDataFile());
    QVERIFY(demo.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(demo.readAll()).object();
    root.remove(QStringLiteral("generated"));
    m_dataFile = m_dir.filePath(QStringLiteral("data.json"));
    QFile file(m_dataFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(root).toJson());
}

// Runs before each test and each data row. The order matters: the login needs the running server,
// and the session fields are filled in once the login is done.
void TestTemplateWizard::init()
{
    m_server = startSandbox(m_dataFile, password);
    QVERIFY(m_server);
    logInToSandbox(*m_server, password);
    QVSession &session = Session();
    session.CurrentClient.ContentURL = QStringLiteral("http://content.ex/");
    session.CurrentCreative = std::make_shared<QVCreative>();
    session.CurrentCreative->ID = creativeId;
    session.CurrentCreativeID = creativeId;
    CreateCreativeBuilderService();
    collectAppFailures(m_failures);
    ModalSeam::reset();

    // The server keeps an item and its content apart, joined by the ID. Both are seeded, so every
    // test starts with exactly one item, named Welcome, with ID 900; several size checks rely on
    // that count of one.
    auto existing = std::make_shared<QVTemplate>();
    existing->ID = 900;
    existing->Name = QStringLiteral("Welcome");
    state().creativeTemplates[creativeId].append(existing);
    state().templateContents.insert(900, QStringLiteral("<p>old</p>"));
}

// Qt also runs this after a failed test, so no queued answer or session hook reaches the next one.
// The wizard goes first because it uses the creative window and the editor; the server stays up
// until the windows are gone.
void TestTemplateWizard::cleanup()
{
    m_wizard.reset();
    m_creative.reset();
    m_editor.reset();
    frmProgress.reset();
    ModalSeam::reset();
    setAppExceptionHandler({});
    m_server.reset();
    TeardownSession();
    resetSessionHooks();
}

// The lists are read from the sandbox here, so a test that needs extra variables or items must
// seed them before this call. setEditor() then puts the fake in place of the wizard's own editor.
void TestTemplateWizard::startWizard()
{
    m_creative = std::make_unique<TfrmNewCreative>();
    m_creative->RefreshCreativeLists();
    m_wizard = std::make_unique<TfrmTemplateWizard>(nullptr, m_creative.get());
    m_editor = std::make_unique<FakeEditor>();
    m_wizard->setEditor(m_editor->access());
}

// The name is compared exactly, including case. The marker keeps an item that was never saved
// apart from one saved with empty content.
QString TestTemplateWizard::templateContent(const QString &name)
{
    for (const auto &item : state().creativeTemplates.value(creativeId)) {
        if (item->Name == name)
            return state().templateContents.value(item->ID);
    }
    return QStringLiteral("<missing>");
}

void TestTemplateWizard::creativeListsKeepPositionsAndShowNone()
{
    TfrmNewCreative creative;
    creative.RefreshCreativeLists();
    // Only the seeded Welcome item is there. The variable and event lists are empty on the server,
    // and each shows a placeholder row instead.
    QCOMPARE(creative.lvtemps()->count(), 1);
    QCOMPARE(creative.lvvars()->item(0)->text(), QStringLiteral("(None)"));
    QCOMPARE(creative.lvevents()->item(0)->text(), QStringLiteral("(None)"));
    QVERIFY(TfrmNewCreative::isNoneEntry(creative.lvvars(), 0));
    QVERIFY(!creative.SkipUnsubText);

    auto second = std::make_shared<QVTemplate>();
    second->ID = 901;
    second->Name = QStringLiteral("Zebra");
    state().creativeTemplates[creativeId].append(second);
    // The selection is kept by row: row 0 stays current although the list grows from one entry to
    // two.
    creative.lvtemps()->setCurrentRow(0);
    creative.RefreshCreativeLists();
    QCOMPARE(creative.lvtemps()->count(), 2);
    QCOMPARE(creative.lvtemps()->currentRow(), 0);
    // Row 1 is selected and then disappears from the server. The refreshed list has one row, so
    // the selection becomes -1 and does not slide to the remaining entry.
    creative.lvtemps()->setCurrentRow(1);
    state().creativeTemplates[creativeId].removeLast();
    creative.RefreshCreativeLists();
    QCOMPARE(creative.lvtemps()->count(), 1);
    QCOMPARE(creative.lvtemps()->currentRow(), -1);
    // The global pointer refers to this local window while it is alive.
    QCOMPARE(frmNewCreative.data(), &creative);
}

void TestTemplateWizard::nameChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << "" << false << "Please enter a name for this template.";
    // Differs from the seeded Welcome only in case, so the check for duplicates has to ignore
    // case.
    QTest::newRow("taken in other letters")
        << "WELCOME" << false
        << "A template with the same name already exists. Please choose a "
           "different name.";
    QTest::newRow("too short") << "W" << false
                               << "Please enter a name for this template. (Note: minimum of 2 characters)";
    // The minimum length also holds while an existing item is being modified.
    QTest::newRow("too short while modifying")
        << "W" << true
        << "Please enter a name for this template. (Note: minimum of 2 "
           "characters)";
}

void TestTemplateWizard::nameChecks()
{
    QFETCH(QString, name);
    QFETCH(bool, editing);
    QFETCH(QString, message);
    startWizard();
    m_wizard->EditingTemplate = editing;
    m_wizard->step1()->edName()->setText(name);
    m_editor->code.setPlainText(QStringLiteral("<p>hi</p>"));
    // The answer must be queued before NextStep(), since the message is shown and answered inside
    // that call.
    ModalSeam::queueResult(ModalResult::Ok);
    m_wizard->NextStep();
    QCOMPARE(ModalSeam::shownCount(), 1);
    QVERIFY2(ModalSeam::lastShown().text.contains(message), qPrintable(ModalSeam::lastShown().text));
    // The wizard is still on the first step and the server still has only the seeded item, so the
    // refused name stopped everything that follows.
    QCOMPARE(m_wizard->Step, 1);
    QCOMPARE(state().creativeTemplates.value(creativeId).size(), 1);
    QVERIFY(m_failures.isEmpty());
}

void TestTemplateWizard::syntaxErrorSelectsInTheCodeView_data()
{
    QTest::addColumn<bool>("design");
    QTest::newRow("code view") << false;
    QTest::newRow("design view") << true;
}

// Runs the same broken text in both views. The message appears in each, but only the code view
// gets a selection.
void TestTemplateWizard::syntaxErrorSelectsInTheCodeView()
{
    QFETCH(bool, design);
    startWizard();
    m_editor->design = design;
    m_wizard->step1()->edName()->setText(QStringLiteral("Spring"));
    // The brace is never closed. It is on the third line so that line breaks play a part in the
    // position, and the text after it keeps the expected selection inside the document, because
    // QTextCursor ignores positions beyond the end.
    const QString html = QStringLiteral("<p>one</p>\n<p>two</p>\n<p>Dear {name, and more text here</p>");
    m_editor->code.setPlainText(html);
    ModalSeam::queueResult(ModalResult::Ok);
    m_wizard->NextStep();
    QCOMPARE(ModalSeam::shownCount(), 1);
    QVERIFY2(
        ModalSeam::lastShown().text.startsWith(QLatin1String("Template Syntax Error:Variable not closed")),
        qPrintable(ModalSeam::lastShown().text));
    QCOMPARE(m_wizard->Step, 1);
    // Two lines of 10 characters with their line breaks make 22, and 8 more come before the brace,
    // so the offset is 30.
    const int offset = int(html.indexOf(QLatin1Char('{')));
    const QTextCursor cursor = m_editor->code.textCursor();
    if (design) {
        QVERIFY(!cursor.hasSelection());
    } else {
        // The expected start is 30 + 3 * 2 = 36 for this text, with one character selected. The
        // fake selects exactly where it is told, so this checks the position the wizard passes on.
        QCOMPARE(cursor.selectionStart(), offset + 3 * 2);
        QCOMPARE(cursor.selectionEnd() - cursor.selectionStart(), 1);
    }
    QCOMPARE(state().creativeTemplates.value(creativeId).size(), 1);
}

void TestTemplateWizard::uploadAndSave()
{
    QTemporaryDir site;
    QVERIFY(writeFile(site.filePath(QStringLiteral("img/a.gif")), "GIF89a-local"));
    startWizard();
    // Marks the page as loaded from disk, so relative image references are looked up below
    // sourceFolder. QTemporaryDir::path() has no trailing slash, hence the one added here.
    m_editor->source.loadedFromFile = true;
    m_editor->source.sourceFileName = site.filePath(QStringLiteral("index.html"));
    m_editor->source.sourceFolder = site.path() + QLatin1Char('/');
    m_wizard->step1()->edName()->setText(QStringLiteral("Spring"));
    // The same picture is referenced twice with different quotes, and a third reference already
    // carries the placeholder. The first two must share one upload and keep their own quotes; the
    // third must stay as it is.
    m_editor->code.setPlainText(QStringLiteral("<html><body><img src=\"img/a.gif\"><img src='img/a.gif'>"
                                               "<img src=\"{imagepath}kept.png\"></body></html>"));
    m_wizard->NextStep();
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
    QCOMPARE(ModalSeam::shownCount(), 0);
    // Nothing to map: steps 3 and 4 pass by themselves and the wizard ends with OK.
    QCOMPARE(m_wizard->result(), int(QDialog::Accepted));
    QCOMPARE(m_wizard->Step, 4);

    // value() returns a copy, which the const reference keeps alive, so this is the state after
    // the save.
    const auto &files = state().creativeFiles.value(creativeId);
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0).name, QStringLiteral("a.gif"));
    QCOMPARE(files.at(0).data, QByteArray("GIF89a-local"));
    const QString content = templateContent(QStringLiteral("Spring"));
    // Only the beginning is compared, because the unsubscribe text is added to the content as
    // well.
    QVERIFY(content.startsWith(QLatin1String("<html><body><img src=\"{imagepath}a.gif\"><img "
                                             "src='{imagepath}a.gif'><img src=\"{imagepath}kept.png\">")));
    QVERIFY2(content.contains(QLatin1String("{unsubscribe}")), qPrintable(content));
    // The creative window shows the new item.
    QVERIFY(!m_creative->lvtemps()->findItems(QStringLiteral("Spring"), Qt::MatchExactly).isEmpty());
    QVERIFY(Session().NewTemplateID > 0);
    // The loop cannot pass by finding nothing: the content check above has already failed if no
    // item is named Spring.
    for (const auto &item : state().creativeTemplates.value(creativeId)) {
        if (item->Name == QLatin1String("Spring")) {
            QCOMPARE(item->FileName, QStringLiteral("Spring.template"));
            QCOMPARE(item->Encoding, QStringLiteral("utf-8"));
            QVERIFY(!item->Text);
        }
    }
}

// A variable with ID 11 makes the creative window set SkipUnsubText, and the wizard then adds no
// unsubscribe text. The saved content can therefore be compared as a whole, unlike in
// uploadAndSave().
void TestTemplateWizard::unsubscribeTextSkippedWithVariable11()
{
    auto unsubscribe = std::make_shared<QVVariable>();
    unsubscribe->ID = 11;
    unsubscribe->Name = QStringLiteral("Unsubscribe");
    unsubscribe->ParseName = QStringLiteral("{unsub}");
    // Has to happen before startWizard(), which reads the variables and sets the flag.
    state().creativeVariables[creativeId].append(unsubscribe);
    startWizard();
    QVERIFY(m_creative->SkipUnsubText);
    m_wizard->step1()->cbUploadImages()->setChecked(false);
    m_wizard->step1()->edName()->setText(QStringLiteral("Autumn"));
    m_editor->code.setPlainText(QStringLiteral("<p>Autumn</p>"));
    m_wizard->NextStep();
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
    QCOMPARE(templateContent(QStringLiteral("Autumn")), QStringLiteral("<p>Autumn</p>"));
}

// One picture exists and one does not. Cancel at the question about the missing one ends the whole
// step: no item is saved and the progress window is gone.
void TestTemplateWizard::cancelAtMissingImageStaysAtStepOne()
{
    QTemporaryDir site;
    QVERIFY(writeFile(site.filePath(QStringLiteral("there.gif")), "there"));
    startWizard();
    m_editor->source.loadedFromFile = true;
    m_editor->source.sourceFolder = site.path() + QLatin1Char('/');
    m_wizard->step1()->edName()->setText(QStringLiteral("Spring"));
    m_editor->code.setPlainText(QStringLiteral("<img src=\"there.gif\"><img src=\"missing.gif\">"));
    ModalSeam::queueResult(ModalResult::Cancel);
    m_wizard->NextStep();
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
    QCOMPARE(ModalSeam::shownCount(), 1);
    QVERIFY(ModalSeam::lastShown().text.contains(QLatin1String("The Image File: missing.gif was not found")));
    QVERIFY(m_wizard->UploadAborted);
    QCOMPARE(m_wizard->Step, 1);
    QVERIFY(!frmProgress);
    // 0 is the value a QDialog starts with and also QDialog::Rejected; the wizard has in any case
    // not ended with OK.
    QCOMPARE(m_wizard->result(), 0);
    QCOMPARE(templateContent(QStringLiteral("Spring")), QStringLiteral("<missing>"));
    // The panels still show the upload step.
    QCOMPARE(m_wizard->findChild<QFrame *>(QStringLiteral("pnlStep2"))->palette().color(QPalette::Window),
             QColor(0xC4, 0xCB, 0xD7));
}

void TestTemplateWizard::locatedByHandIsUploaded()
{
    QTemporaryDir site;
    // The page's folder must be created by itself, since writeFile() only makes the folder of the
    // picture.
    QVERIFY(QDir().mkpath(site.filePath(QStringLiteral("page"))));
    const QString elsewhere = site.filePath(QStringLiteral("elsewhere/logo.png"));
    QVERIFY(writeFile(elsewhere, "picked by hand"));
    startWizard();
    m_editor->source.loadedFromFile = true;
    m_editor->source.sourceFolder = site.filePath(QStringLiteral("page")) + QLatin1Char('/');
    // The reference leaves the page's folder: it is not read, the user is asked instead.
    m_wizard->step1()->edName()->setText(QStringLiteral("Spring"));
    m_editor->code.setPlainText(QStringLiteral("<img src=\"../elsewhere/logo.png\">"));
    // Answers the message about the picture; the file dialog that follows gets its answer from the
    // next line.
    ModalSeam::queueResult(ModalResult::Ok);
    answerFileDialog(elsewhere);
    m_wizard->NextStep();
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
    // The message and the file dialog are both counted.
    QCOMPARE(ModalSeam::shownCount(), 2);
    const auto &files = state().creativeFiles.value(creativeId);
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.at(0).name, QStringLiteral("logo.png"));
    // The bytes come from the picked file, and the name on the server is the file's own name
    // without its folder.
    QCOMPARE(files.at(0).data, QByteArray("picked by hand"));
    QCOMPARE(m_wizard->result(), int(QDialog::Accepted));
}

// In editing mode NewTemplateID names the item to overwrite. The item may keep its own name, the
// count stays at one, and the content is stored exactly as typed, with no unsubscribe text added.
void TestTemplateWizard::modifyingUpdatesTheItem()
{
    startWizard();
    m_wizard->EditingTemplate = true;
    Session().NewTemplateID = 900;
    m_wizard->step1()->edName()->setText(QStringLiteral("Welcome"));
    m_wizard->step1()->cbShareTemp()->setChecked(true);
    m_editor->code.setPlainText(QStringLiteral("<p>new</p>"));
    m_wizard->NextStep();
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
    QCOMPARE(state().creativeTemplates.value(creativeId).size(), 1);
    QCOMPARE(templateContent(QStringLiteral("Welcome")), QStringLiteral("<p>new</p>"));
    QVERIFY(state().creativeTemplates.value(creativeId).at(0)->Shared);
}

// The variable in the text makes step 3 stop and the link makes step 4 stop, so three calls of
// NextStep() are needed where uploadAndSave() needs one.
void TestTemplateWizard::variableAndActionStepsAreShownThenFinish()
{
    startWizard();
    // isVisible() is false for every child of a hidden window, so the page checks below need the
    // wizard on screen.
    m_wizard->show();
    m_wizard->step1()->cbUploadImages()->setChecked(false);
    m_wizard->step1()->edName()->setText(QStringLiteral("Summer"));
    m_editor->code.setPlainText(
        QStringLiteral("<p>Dear {FirstName}</p><a href=\"http://ex.com/offer\">Offer</a>"));
    m_wizard->NextStep();
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
    QCOMPARE(m_wizard->Step, 3);
    QVERIFY(m_wizard->variablePage() && m_wizard->variablePage()->isVisible());
    QVERIFY(!m_wizard->step1()->isVisible());
    QCOMPARE(m_creative->TemplateVariables.size(), 1);

    m_wizard->NextStep();
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
    QCOMPARE(m_wizard->Step, 4);
    QVERIFY(m_wizard->actionPage() && m_wizard->actionPage()->isVisible());
    QVERIFY(!m_wizard->variablePage()->isVisible());
    QCOMPARE(m_wizard->findChild<QPushButton *>(QStringLiteral("btnNext1"))->text(),
             QStringLiteral("Finish"));

    m_wizard->NextStep();
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
    QCOMPARE(m_wizard->result(), int(QDialog::Accepted));
    QVERIFY(!m_wizard->isVisible());
    // The item is saved by the end of the run; only the link's end is checked, not the whole text.
    QVERIFY(templateContent(QStringLiteral("Summer")).contains(QLatin1String("Offer</a>")));
    // The pages do not have to be gone at once. QTRY_VERIFY keeps the event loop running until
    // they are, which also lets deferred deletions take place.
    QTRY_VERIFY(!m_wizard->variablePage() && !m_wizard->actionPage());
}

// Leaves out setEditor(), so the wizard works with the editor it creates itself. This covers the
// real connection that the other tests replace with FakeEditor.
void TestTemplateWizard::theEmbeddedEditorsCodeIsSaved()
{
    m_creative = std::make_unique<TfrmNewCreative>();
    m_creative->RefreshCreativeLists();
    m_wizard = std::make_unique<TfrmTemplateWizard>(nullptr, m_creative.get());
    TfrmHTMLEdit *edit = m_wizard->htmlEdit();
    QVERIFY(edit);
    QCOMPARE(frmHTMLEdit.data(), edit);
    QCOMPARE(edit->CurrentView, TfrmHTMLEdit::ViewCode);
    m_wizard->step1()->cbUploadImages()->setChecked(false);
    m_wizard->step1()->edName()->setText(QStringLiteral("Coded"));
    edit->memoCode->setPlainText(QStringLiteral("<p>Written in the code view</p>"));
    m_wizard->NextStep();
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
    QCOMPARE(m_wizard->result(), int(QDialog::Accepted));
    QVERIFY(templateContent(QStringLiteral("Coded"))
                .startsWith(QLatin1String("<p>Written in the code view</p>")));

    // A syntax error selects its character in the editor's code view.
    m_wizard = std::make_unique<TfrmTemplateWizard>(nullptr, m_creative.get());
    // The assignment has destroyed the first wizard together with its editor, so the old pointer
    // must not be used again.
    edit = m_wizard->htmlEdit();
    m_wizard->step1()->edName()->setText(QStringLiteral("Broken"));
    edit->memoCode->setPlainText(QStringLiteral("<p>{name</p>"));
    ModalSeam::queueResult(ModalResult::Ok);
    m_wizard->NextStep();
    // The brace follows the three characters of the opening tag, so it is at position 3.
    QCOMPARE(edit->memoCode->textCursor().selectionStart(), 3);
    QCOMPARE(edit->memoCode->textCursor().selectedText(), QStringLiteral("{"));
    // The editor belongs to the wizard, and the global pointer becomes null with it.
    m_wizard.reset();
    QVERIFY(!frmHTMLEdit);
}

// Runs the report through the sandbox and builds the overlay from the result. The first total,
// 200, is the sum for events 54 and 58 (150 + 50) and is the base for the percentages: 50 / 200
// gives 25.00% and 10 / 200 gives 5.00%.
void TestTemplateWizard::clickReportOverTheWire()
{
    auto view = std::make_shared<QVEvent>();
    view->ID = 7;
    view->Name = QStringLiteral("Viewed: Spring");
    auto link = std::make_shared<QVEvent>();
    link->ID = 120;
    link->Name = QStringLiteral("Offer");
    state().creativeEvents[creativeId] = {view, link};
    state().uniqueMessagesByEvent = {{54, 150}, {58, 50}, {7, 50}, {120, 10}};
    Session().NewTemplateID = 900;
    // Run once without deployments and once with two; the sandbox counts are set per event, so
    // both runs must give the same totals.
    for (const ArrayOfInt &deployments : {ArrayOfInt{}, ArrayOfInt{3, 4}}) {
        const ClickReport clicks = RunClickReport(deployments, nullptr);
        QVERIFY(clicks.report);
        // The leading 0 stands for the total column, so the IDs line up with the totals below.
        QCOMPARE(clicks.EventIDs, (ArrayOfInt{0, 7, 120}));
        QCOMPARE(clicks.report->TotalsNumeric, (QList<double>{200, 50, 10}));
        const std::optional<QString> page =
            BuildClickOverlay(clicks.report.get(), clicks.EventIDs, "<html><head></head></html>",
                              clicks.EventNames, "Spring", "https://ws.ex/qvws/");
        // The view event is keyed by the name after its prefix, the other event by its ID.
        QVERIFY(page &&
                page->contains(QLatin1String("\"ViewLink:Spring\":\"25.00%\",\"LogEvent:120\":\"5.00%\"")));
    }
}

// Calls the service directly, since the wizard uploads under a bare file name and would not send
// these: a step to the parent folder, a subfolder, and the parent folder alone.
void TestTemplateWizard::sandboxRefusesUnsafeFileNames()
{
    auto &builder = *Session().CreativeBuilderService;
    for (const QString &name :
         {QStringLiteral("../x.gif"), QStringLiteral("a/b.gif"), QStringLiteral("..")}) {
        // Reset for each name, so the failure output tells which one was accepted.
        bool refused = false;
        try {
            builder.AddCreativeFile(Session().SessionToken(), creativeId, name, "x");
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY2(refused, qPrintable(name));
    }
    QVERIFY(state().creativeFiles.value(creativeId).isEmpty());
    // Both variables are closed, so the check reports nothing.
    QVERIFY(!builder.CheckTemplateSyntaxB(Session().SessionToken(), creativeId, "{", "}",
                                          creativeContentBytes("<p>{a} and {b}</p>", {})));
}

// Other parts reach the wizard through these hooks, which are set while a wizard exists and
// cleared when it is destroyed.
void TestTemplateWizard::hooksWhileOpen()
{
    QVERIFY(!templateWizardHooks().open());
    startWizard();
    QVERIFY(templateWizardHooks().open());
    m_editor->source.loadedFromURL = true;
    m_editor->source.sourceURL = QStringLiteral("http://ex.com/dir/page.html");
    m_editor->preview = true;
    // The relative picture is completed with the folder of the page's address. The other one lies
    // below the session's ContentURL in the folder of creative 5, so it turns into the placeholder
    // form.
    const QString shown = templateWizardHooks().showImages(
        QStringLiteral("<img src=\"img/a.gif\"><img src=\"http://content.ex/images/5/b.gif\">"));
    QCOMPARE(shown,
             QStringLiteral("<img src=\"http://ex.com/dir/img/a.gif\"><img src=\"{imagepath}b.gif\">"));
    // Two pictures are in the text, but only one is recorded.
    QCOMPARE(m_creative->TemplateImages.size(), 1);

    templateWizardHooks().selectEncodingByCodePage(1252);
    QCOMPARE(m_wizard->step1()->SelectedEncodingName(), QStringLiteral("Windows-1252"));
    // A code page that is not known leaves the earlier choice in place.
    templateWizardHooks().selectEncodingByCodePage(4711);
    QCOMPARE(m_wizard->step1()->SelectedEncodingName(), QStringLiteral("Windows-1252"));

    // Only the start delimiter is changed; the end delimiter keeps its default.
    m_wizard->step1()->edStart()->setText(QStringLiteral("[["));
    QCOMPARE(templateWizardHooks().variableDelimiters(),
             std::make_pair(QStringLiteral("[["), QStringLiteral("}")));
    // The colour carries red in its lowest byte, so 0x0000FF comes out as #ff0000 in the style
    // sheet.
    templateWizardHooks().setCharacterCounter(170, 0x0000FF);
    QCOMPARE(m_wizard->step1()->lblCharCount()->text(), QStringLiteral("170"));
    QVERIFY(m_wizard->step1()->lblCharCount()->styleSheet().contains(QLatin1String("#ff0000")));

    auto *overlay = m_wizard->findChild<QCheckBox *>(QStringLiteral("cbOverlay"));
    m_wizard->show();
    // Asking for the controls is not enough for a new item; they appear only once EditingTemplate
    // is set, as the second call shows.
    templateWizardHooks().showOverlayControls(true);
    QVERIFY(!overlay->isVisible());
    m_wizard->EditingTemplate = true;
    templateWizardHooks().showOverlayControls(true);
    QVERIFY(overlay->isVisible());
    // The box is shown but not checked, so no overlay page is built.
    QVERIFY(!templateWizardHooks().overlayPage(QStringLiteral("<html></html>")));
    // The sandbox speaks plain http: its overlay scripts are not taken.
    overlay->setChecked(true);
    QVERIFY(!templateWizardHooks().overlayPage(QStringLiteral("<html></html>")));
    templateWizardHooks().showOverlayControls(false);
    QVERIFY(!overlay->isVisible());

    m_wizard.reset();
    QVERIFY(!templateWizardHooks().open());
}

// The same wizard runs twice: first it is cancelled, then completed. The second run shows that a
// cancelled wizard can be opened again and still saves.
void TestTemplateWizard::cancelIsTheDialogsResult()
{
    startWizard();
    // The action runs inside execModal(), once the dialog is up, and so stands in for the user's
    // click.
    ModalSeam::queueAction(
        [](QDialog *dialog) { dialog->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click(); });
    QCOMPARE(execModal(m_wizard.get()), int(QDialog::Rejected));
    ModalSeam::queueAction([](QDialog *dialog) {
        // The cast holds because the wizard is the first dialog to open after the action is
        // queued.
        auto *wizard = static_cast<TfrmTemplateWizard *>(dialog);
        wizard->step1()->edName()->setText(QStringLiteral("Done here"));
        wizard->step1()->cbUploadImages()->setChecked(false);
        dialog->findChild<QPushButton *>(QStringLiteral("btnNext1"))->click();
    });
    // Set after queueing but still in time, because the queued action does not run before
    // execModal().
    m_editor->code.setPlainText(QStringLiteral("<p>x</p>"));
    QCOMPARE(execModal(m_wizard.get()), int(QDialog::Accepted));
    // The typed text is 8 characters long; the unsubscribe text may follow it.
    QCOMPARE(templateContent(QStringLiteral("Done here")).left(8), QStringLiteral("<p>x</p>"));
}

QV_WEBENGINE_TEST_MAIN(TestTemplateWizard)

#include "tst_templatewizard.moc"
