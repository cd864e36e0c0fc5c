// The import source editor against the sandbox in the test's process: a source made from a sample file,
// mapped automatically, saved, edited, picked and deleted.

#include "SandboxServer.h"
#include "foundation/ModalSeam.h"
#include "foundation/Sha1.h"
#include "import/CompressFixtures.h"
#include "import/sources/frmImportSources.h"
#include "server/QVWebServices.h"
#include "support/FileDialogSeam.h"
#include "support/NamedControl.h"
#include "support/SandboxLogin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;

namespace {

// Used both to start the sandbox and to log in to it, so the two must agree.
const QString password = QStringLiteral("Demo-pass1");

} // namespace

// Each case runs the form against a fresh sandbox server, then checks the form's public fields,
// its named controls and what the server has stored. File dialogs and modal dialogs are answered
// from queues, so the answers must be set up before the call that opens them, in the order the
// dialogs appear.
class TestImportSourceEditor : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Replaced before each case. The token and the two service objects below belong to this server
    // and are renewed with it.
    std::unique_ptr<SandboxServer> m_server;
    QString m_token;
    std::shared_ptr<QVListManagerSoap> m_lists;
    std::shared_ptr<QVListImportSoap> m_imports;

    // The token and the services must be set before show(): when this returns, the callers already
    // find the form's sources and fields loaded.
    std::unique_ptr<TfrmImportSources> newForm(qint32 selected = 0)
    {
        auto form = std::make_unique<TfrmImportSources>();
        form->Token = m_token;
        form->ListManager = m_lists;
        form->ListImport = m_imports;
        form->SelectedSourceID = selected;
        form->show();
        return form;
    }

    // Writes a fixture into the temporary directory and returns its full path. A failure to open
    // ends the whole run, as a helper with a return value cannot use QVERIFY. The file is flushed
    // and closed on return, so the form reads it complete.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("fixture");
        f.write(bytes);
        return path;
    }

private slots:
    void init()
    {
        m_server = startSandbox(QString(), password);
        QVERIFY(m_server);
        {
            // These cases start from an account without import sources (the demo data seeds two).
            std::lock_guard lock(m_server->state().mutex);
            // The running server uses the same state, hence the lock. The inner scope releases it
            // before the first request below.
            m_server->state().dropFolders.importSources.clear();
        }
        m_lists = GetQVListManagerSoap(m_server->basePath());
        m_imports = GetQVListImportSoap(m_server->basePath());
        m_token = sandboxToken(*m_server, password);
    }
    void cleanup()
    {
        m_server.reset();
        // An answer left in the queue means that an expected dialog never appeared, and that fails
        // the case.
        QCOMPARE(ModalSeam::pendingAnswers(), 0);
    }

    void createFromCompressedSample()
    {
        fixtures::GzipHeader header;
        // The name stored inside the archive differs from the file's own name, which ends in .gz.
        header.name = "people.csv";
        const QString path =
            write("people.csv.gz",
                  fixtures::gzipMember("email,first name\r\nanna@b.example,Anna\r\ncarl@d.example,Carl\r\n",
                                       header));
        auto form = newForm();
        QVERIFY(form->Sources.isEmpty());
        QVERIFY(!form->Fields.isEmpty());
        // Creating a source opens two dialogs, first for the file and then for its settings. Both
        // answers are in place before the click.
        answerFileDialog(path);
        ModalSeam::queueResult(ModalResult::Ok); // the file settings as found
        form->btnCreateNewClick();
        QCOMPARE(namedControl<QStackedWidget>(form.get(), "PageControl1")->currentWidget(),
                 namedControl<QWidget>(form.get(), "tabEditSource"));
        QCOMPARE(form->Columns.size(), 2);
        QCOMPARE(form->Columns[1]->Header, QStringLiteral("first name"));
        // The header row is part of the preview: one header and two records make 3.
        QCOMPARE(form->PreviewRows.size(), 3);
        // The extension is that of the file on disk, not that of the CSV inside it.
        QCOMPARE(form->FileExt, QStringLiteral("gz"));
        QCOMPARE(form->Settings.value(TImportSourceVocabulary::kCompression), QStringLiteral("GZip"));
        // Visibility is asked relative to the form, so the result does not depend on the window
        // being on screen.
        QVERIFY(namedControl<QWidget>(form.get(), "pnlPreview")->isVisibleTo(form.get()));

        // Saving without a name fails with the first message.
        ModalSeam::queueResult(ModalResult::Ok);
        form->btnSaveClick();
        QVERIFY(ModalSeam::lastShown().text.contains("Please specify a name."));

        form->btnAutoMapClick();
        // Which field the server suggests is left open; it only has to be one, since 0 means
        // unmapped.
        QVERIFY(form->Columns[0]->FieldID != 0);
        QVERIFY(form->Columns[0]->Enabled);
        // The key column is chosen in the grid.
        namedControl<QTableWidget>(form.get(), "grdColumns")->item(0, 4)->setCheckState(Qt::Checked);
        // Ticking the cell is enough: the grid writes its edits straight to Columns, before any
        // save.
        QVERIFY(form->Columns[0]->PrimaryKey);
        namedControl<QLineEdit>(form.get(), "txtName")->setText(QStringLiteral("People"));
        form->btnSaveClick();
        // The list is up to date right after saving, and the new source is the selected one.
        QCOMPARE(form->Sources.size(), 1);
        QVERIFY(form->SelectedSource);
        QCOMPARE(form->SelectedSource->Name, QStringLiteral("People"));
        // Read back from the server, so the checks cover what was sent and not just what the form
        // holds. Compression, format and delimiter were taken from the sample, not typed in.
        const auto saved = m_imports->GetImportSource(m_token, form->SelectedSourceID);
        QCOMPARE(saved->SourceCompressionFormat, QVSourceCompressionFormat::QVSCF_GZIP);
        QCOMPARE(saved->Format, QVSourceFormat::QVSF_CSV);
        QCOMPARE(saved->Delimiter, QStringLiteral(","));
        QCOMPARE(saved->Columns.size(), 2);
        QCOMPARE(saved->FileExt, QStringLiteral("gz"));

        // Edit: the same source, renamed.
        form->btnEditClick();
        QCOMPARE(namedControl<QLineEdit>(form.get(), "txtName")->text(), QStringLiteral("People"));
        QCOMPARE(form->Columns.size(), 2);
        namedControl<QLineEdit>(form.get(), "txtName")->setText(QStringLiteral("People 2"));
        form->btnSaveClick();
        // Still one source and, below, the same identifier: saving after Edit updates the source
        // instead of adding a second.
        QCOMPARE(form->Sources.size(), 1);
        QCOMPARE(form->SelectedSource->Name, QStringLiteral("People 2"));
        QCOMPARE(form->SelectedSourceID, saved->ID);

        // Select accepts the form, whose result tells the caller that a source was picked.
        form->btnSelectClick();
        QCOMPARE(form->result(), int(ModalResult::Ok));
    }

    // Covers the list page: preselection by identifier, sorting with the selection kept,
    // cancelling an edit, and deleting with confirmation.
    void pickerPreselectsAndDeletes()
    {
        auto column = std::make_shared<QVListImportSourceColumn>();
        column->Header = QStringLiteral("email");
        column->Enabled = true;
        // Ends up as the identifier of "S29", the last source created and the one the form is
        // asked to preselect.
        qint32 last = 0;
        for (int i = 0; i < 30; ++i)
            last = m_imports->CreateImportSource(
                m_token, QStringLiteral("S%1").arg(i), QVSourceFormat::QVSF_CSV, "\t", "\"", true, false, {},
                28591, {column}, QVSourceCompressionFormat::QVSCF_NA, {}, {}, {}, QVEncryptionType::QVET_NA,
                {}, {}, {}, QVEncryptionSetup::QVES_NA);
        auto form = newForm(last);
        const auto rows =
            namedControl<QTableWidget>(form.get(), "grdSources")->selectionModel()->selectedRows();
        QCOMPARE(rows.size(), 1);
        // Grid rows and Sources share one order, so a row number is also an index into the list.
        // This has to hold after each sort as well.
        QCOMPARE(form->Sources.at(rows.first().row())->ID, last);
        // Plain text keeps a name that contains markup from being rendered as such.
        QCOMPARE(namedControl<QLabel>(form.get(), "lbSourceName")->textFormat(), Qt::PlainText);
        // A title click sorts by name, a second one reverses; the selection stays on its source.
        form->grdSourcesTitleClick(1);
        QCOMPARE(form->Sources.first()->Name, QStringLiteral("S0"));
        QCOMPARE(form->Sources.at(1)->Name, QStringLiteral("S1"));
        form->grdSourcesTitleClick(1);
        // Names are compared as text, so "S9" is the last of the 30 and comes first when reversed,
        // ahead of "S29".
        QCOMPARE(form->Sources.first()->Name, QStringLiteral("S9"));
        const auto sel =
            namedControl<QTableWidget>(form.get(), "grdSources")->selectionModel()->selectedRows();
        QCOMPARE(form->Sources.at(sel.first().row())->ID, last);
        // Editing shows the tab delimiter as {tab}.
        form->btnEditClick();
        // The source was stored with a real tab character; the readable form is for display in the
        // settings.
        QCOMPARE(form->Settings.value(TImportSourceVocabulary::kDelimiter), QStringLiteral("{tab}"));
        form->btnCancelClick();
        QCOMPARE(namedControl<QStackedWidget>(form.get(), "PageControl1")->currentWidget(),
                 namedControl<QWidget>(form.get(), "tabSources"));

        // Answering No must leave all 30 sources on the server. Yes then removes exactly one.
        ModalSeam::queueResult(ModalResult::No);
        form->btnDeleteClick();
        QCOMPARE(m_imports->GetImportSources(m_token).size(), 30);
        ModalSeam::queueResult(ModalResult::Yes);
        form->btnDeleteClick();
        // The name in the question shows that the sorting and the cancelled edit left the
        // selection on the preselected source.
        QVERIFY(ModalSeam::lastShown().text.contains("Are you sure you want to delete \"S29\"?"));
        QCOMPARE(m_imports->GetImportSources(m_token).size(), 29);
        // The form's own list shrinks along with the server's.
        QCOMPARE(form->Sources.size(), 29);

        // An identifier that matches no source selects nothing; the form does not fall back to the
        // first row.
        auto unknown = newForm(12345);
        QVERIFY(namedControl<QTableWidget>(unknown.get(), "grdSources")
                    ->selectionModel()
                    ->selectedRows()
                    .isEmpty());
    }

    // The ZIP password of a source is shown masked in the file settings list.
    void zipPasswordMasked()
    {
        // The archive's only entry is encrypted with AES under "pw", so its contents cannot be
        // read without asking for the password.
        const QString path =
            write("p.zip", fixtures::zipArchive({fixtures::ZipEntry("p.csv", "email\r\na@b.example\r\n",
                                                                    false, false, ZIP_EM_AES_128, "pw")}));
        auto form = newForm();
        answerFileDialog(path);
        // Three dialogs follow one another: the file, the password and the settings. This action
        // types the password into the second, and the result queued after it answers the third.
        ModalSeam::queueAction([](QDialog *d) {
            namedControl<QLineEdit>(d, "txtPassword")->setText("pw");
            d->accept();
        });
        ModalSeam::queueResult(ModalResult::Ok);
        form->btnCreateNewClick();
        // The position of a setting in Settings is also its row in the FileInfo grid. A missing
        // setting gives -1 and fails the next check.
        const qsizetype row = form->Settings.indexOf(TImportSourceVocabulary::kZipPassword);
        QVERIFY(row > 0);
        // The password sits in a line edit placed in the cell, since a plain table item has no
        // masked display.
        auto *edit = qobject_cast<QLineEdit *>(
            namedControl<QTableWidget>(form.get(), "FileInfo")->cellWidget(int(row), 1));
        QVERIFY(edit);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
        // Only the display is masked; the control still holds the real text.
        QCOMPARE(edit->text(), QStringLiteral("pw"));
        // The header and one record: the sample was decrypted and read with the password entered.
        QCOMPARE(form->PreviewRows.size(), 2);
    }

    // Import-wizard mode: "Next >>" on a source asks for a file of its type, reads it with the source's
    // layout into the editor, and its "Next >>" saves the source.
    void importWizardMode()
    {
        // Separated by semicolons, as the source below is, so the rows split correctly only with
        // the right delimiter.
        const QString path =
            write("people.csv.gz",
                  fixtures::gzipMember("email;city\r\nanna@b.example;Bonn\r\ncarl@d.example;Kiel\r\n"));
        auto email = std::make_shared<QVListImportSourceColumn>();
        email->Header = QStringLiteral("email");
        email->Enabled = true;
        email->PrimaryKey = true;
        email->FieldID = 1;
        auto city = std::make_shared<QVListImportSourceColumn>();
        city->Header = QStringLiteral("city");
        city->Order = 1;
        // The stored source carries the semicolon, the GZip format and the extension "gz". The
        // extension later supplies the file dialog's filter.
        const qint32 id = m_imports->CreateImportSource(
            m_token, QStringLiteral("Sign-ups"), QVSourceFormat::QVSF_CSV, ";", "\"", true, false, {}, 65001,
            {email, city}, QVSourceCompressionFormat::QVSCF_GZIP, {}, {}, QStringLiteral("gz"),
            QVEncryptionType::QVET_NA, {}, {}, {}, QVEncryptionSetup::QVES_NA);
        // Built by hand instead of with newForm(), which shows the form at once: ImportMode has to
        // be set before show() to change the title and swap the Select button for the import one.
        auto form = std::make_unique<TfrmImportSources>();
        form->Token = m_token;
        form->ListManager = m_lists;
        form->ListImport = m_imports;
        form->ImportMode = true;
        form->SelectedSourceID = id;
        form->show();
        QCOMPARE(form->windowTitle(), QStringLiteral("Import Wizard"));
        QVERIFY(namedControl<QWidget>(form.get(), "btnImport")->isVisibleTo(form.get()));
        QVERIFY(!namedControl<QWidget>(form.get(), "btnSelect")->isVisibleTo(form.get()));

        // A cancelled file dialog changes nothing.
        FileDialogSeen open;
        cancelFileDialog(&open);
        form->btnImportClick();
        // The first filter is made from the source's extension, and the second still allows other
        // files.
        QCOMPARE(open.nameFilters, (QStringList{"Source Type (*.gz)", "All Files (*)"}));
        QCOMPARE(namedControl<QStackedWidget>(form.get(), "PageControl1")->currentWidget(),
                 namedControl<QWidget>(form.get(), "tabSources"));

        // A double click on the source acts as "Next >>".
        answerFileDialog(path);
        auto *grid = namedControl<QTableWidget>(form.get(), "grdSources");
        // The signal is emitted directly, without mouse events. Row 0 is the source, as there is
        // only one.
        emit grid->cellDoubleClicked(0, 1);
        QCOMPARE(namedControl<QStackedWidget>(form.get(), "PageControl1")->currentWidget(),
                 namedControl<QWidget>(form.get(), "tabEditSource"));
        // In this mode the Next button takes the place of Save on the edit page.
        QVERIFY(namedControl<QWidget>(form.get(), "btnNext")->isVisibleTo(form.get()));
        QVERIFY(!namedControl<QWidget>(form.get(), "btnSave")->isVisibleTo(form.get()));
        QCOMPARE(namedControl<QLineEdit>(form.get(), "txtName")->text(), QStringLiteral("Sign-ups"));
        QCOMPARE(form->Columns.size(), 2);
        QCOMPARE(form->PreviewRows.size(), 3);
        // The last row is split into two cells, so the layout stored with the source was applied
        // to the new file.
        QCOMPARE(form->PreviewRows.at(2), (QStringList{"carl@d.example", "Kiel"}));
        QVERIFY(namedControl<QWidget>(form.get(), "pnlPreview")->isVisibleTo(form.get()));
        // The editor still refers to the existing source, so saving from here updates it.
        QCOMPARE(form->SelectedSource->ID, id);

        // A title click on the columns grid sorts them: by header, then reversed.
        form->grdColumnsTitleClick(5);
        // Ascending by header puts "city" before "email", although the file and the source have
        // them the other way round.
        QCOMPARE(form->Columns.first()->Header, QStringLiteral("city"));
        form->grdColumnsTitleClick(5);
        QCOMPARE(form->Columns.first()->Header, QStringLiteral("email"));
        // The grid is redrawn with the list, so row 0 of both is the same column.
        QCOMPARE(namedControl<QTableWidget>(form.get(), "grdColumns")->item(0, 5)->text(),
                 QStringLiteral("email"));

        namedControl<QLineEdit>(form.get(), "txtName")->setText(QStringLiteral("Sign-ups 2"));
        ModalSeam::queueResult(ModalResult::Ok);
        // Saving opens a message box, which is why an answer was queued just before. The click
        // goes through the real button, so its connection is tested as well.
        namedControl<QPushButton>(form.get(), "btnNext")->click();
        QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("goto dest"));
        // The new name has reached the server under the old identifier.
        QCOMPARE(m_imports->GetImportSource(m_token, id)->Name, QStringLiteral("Sign-ups 2"));
        QCOMPARE(form->SelectedSource->ID, id);
        QCOMPARE(namedControl<QStackedWidget>(form.get(), "PageControl1")->currentWidget(),
                 namedControl<QWidget>(form.get(), "tabSources"));
    }

    // Mapping one column by hand: the picker gets the editor's grid, sorted by match, with the usage
    // of the fields; the pick moves the counts.
    void pickFieldByHand()
    {
        // Two columns: the first is mapped automatically, the second is then given the same field
        // by hand.
        const QString path = write("p.csv", "email,town\r\nanna@b.example,Bonn\r\n");
        auto form = newForm();
        answerFileDialog(path);
        ModalSeam::queueResult(ModalResult::Ok);
        form->btnCreateNewClick();
        QCOMPARE(form->Columns.size(), 2);
        form->btnAutoMapClick();
        const qint32 emailField = form->Columns[0]->FieldID;
        QVERIFY(emailField != 0);
        // Automatic mapping leaves the field with exactly one use, the base for the count of 2
        // below.
        QCOMPARE(form->FieldUsage.value(emailField), 1);

        int pickerCalls = 0;
        qint32 offered = -1;
        QString header;
        bool bestFirst = false, usageShown = false;
        TfrmImportSources::fieldPicker() =
            [&](QWidget *, const TfrmImportSources::FieldPick &pick) -> std::optional<qint32> {
            ++pickerCalls;
            header = pick.columnHeader;
            offered = pick.currentFieldId;
            bestFirst = pick.model.sortColumn() == TFieldPickerModel::fcMatch && pick.model.descending();
            const int row = pick.model.rowOf(emailField);
            // The name has a colour only when some column uses the field, so a valid brush shows
            // that the usage counts were passed on.
            usageShown = pick.model.index(row, TFieldPickerModel::fcName).data(Qt::ForegroundRole).isValid();
            // The field already held by the first column, which makes it mapped twice.
            return emailField;
        };
        // A failing check returns early from the test, and the guard clears the hook even then.
        // The lambda refers to local variables, so it must not stay installed after they are gone.
        auto restore = qScopeGuard([] { TfrmImportSources::fieldPicker() = {}; });
        // Whatever automatic mapping chose for "town", possibly nothing. The picker must be
        // offered exactly this value.
        const qint32 before = form->Columns[1]->FieldID;
        form->PickField(1);
        QCOMPARE(pickerCalls, 1);
        QCOMPARE(header, QStringLiteral("town"));
        QCOMPARE(offered, before);
        QVERIFY(bestFirst);
        QVERIFY(usageShown);
        QCOMPARE(form->Columns[1]->FieldID, emailField);
        QCOMPARE(form->FieldUsage.value(emailField), 2);
        // Mapped twice: both columns show the warning mark.
        auto *grid = namedControl<QTableWidget>(form.get(), "grdColumns");
        QVERIFY(grid->item(0, 6)->text().startsWith(QStringLiteral("\u26A0")));
        QVERIFY(grid->item(1, 6)->text().startsWith(QStringLiteral("\u26A0")));

        // The cell's "..." button: a press and a release within its last pixels open the picker; a click
        // elsewhere in the cell, or a press on the button released outside it, does not.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCoreApplication::processEvents(); // the last column takes its width
        QRect cell = grid->visualItemRect(grid->item(0, 6));
        // Eight pixels in from the right edge lies on the button; ten pixels in from the left
        // edge, used below, does not.
        QPoint onButton(cell.right() - 8, cell.center().y());
        // Starts again from 0, since the direct call above has already been counted.
        pickerCalls = 0;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
        QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, onButton);
        // Between press and release the button counts as pressed. Releasing elsewhere clears that
        // state without opening the picker.
        QVERIFY(form->fieldButtonPressed(0));
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {},
                            QPoint(cell.left() + 10, cell.center().y()));
        QVERIFY(!form->fieldButtonPressed(0));
        QCoreApplication::processEvents();
        // Pending events were processed first, so a picker opened with a delay would have been
        // counted by now.
        QCOMPARE(pickerCalls, 0);
        QVERIFY(form->showsFieldButton(0)); // the focused row shows it
        QVERIFY(!form->showsFieldButton(1));
        // Measured again, so that a scroll or a resize in the meantime cannot put the click beside
        // the button.
        cell = grid->visualItemRect(grid->item(0, 6));
        onButton = QPoint(cell.right() - 8, cell.center().y());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, onButton);
        // The picker may open only after the mouse click has returned, so the check waits for the
        // count to reach 1.
        QTRY_COMPARE(pickerCalls, 1);
        QCOMPARE(header, QStringLiteral("email"));
    }

    // A sample whose data fails after the first records leaves the editor as it was.
    void failingSampleKeepsEditor()
    {
        auto form = newForm();
        // The first sample sets the state to be kept: two columns and the extension "csv". The
        // failing file has one column and ends in "gz", so a partial takeover would show in
        // either.
        const QString good = write("g.csv", "email,name\r\na@b.example,Anna\r\n");
        answerFileDialog(good);
        ModalSeam::queueResult(ModalResult::Ok);
        form->btnCreateNewClick();
        QCOMPARE(form->Columns.size(), 2);
        // The first block decodes, the rest runs past the limit: the dialog's preview is read, the
        // editor's longer one fails.
        QByteArray text = "email\r\n";
        while (text.size() < 300000)
            text += QByteArray(400, 'x') + "\r\n";
        // Repeated characters compress very well, so a small file unpacks to just over 300,000
        // bytes.
        const QString big = write("big.csv.gz", fixtures::gzipMember(text));
        // A third of the unpacked size. The limit is set after the good sample is loaded and
        // applies to the next one.
        form->sampleSizeLimit = 100000;
        answerFileDialog(big);
        ModalSeam::queueResult(ModalResult::Ok);
        // The handler is called directly, so the exception reaches the test instead of passing
        // through the event loop.
        QVERIFY_THROWS_EXCEPTION(EDecompressError, form->btnLoadFileClick());
        QCOMPARE(form->Columns.size(), 2);
        QCOMPARE(form->FileExt, QStringLiteral("csv"));
    }
};

// The form and its dialogs are widgets and need the QApplication that this macro creates.
QTEST_MAIN(TestImportSourceEditor)
#include "tst_importsource_editor.moc"
