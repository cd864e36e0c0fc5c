// Import sources along a user's path: from the list manager to its drop folder manager, a new folder
// whose import source is made in the import source editor, once from a gzip-compressed CSV sample
// and once from a zipped workbook; both are previewed and mapped (automatically, and one column by hand
// in the field picker), saved and opened again; the folder keeps the workbook's source and shows it
// when it is read back.

#include "JourneyFixture.h"
#include "support/FileDialogSeam.h"
#include "support/NamedControl.h"

#include "import/SheetFixtures.h"

#include "import/dropfolders/frmDropFolder.h"
#include "import/dropfolders/frmdropfolderman.h"
#include "import/sources/FieldPickerGrid.h"
#include "import/sources/frmFieldPicker.h"
#include "import/sources/frmImportSources.h"
#include "import/sources/frmRecordFile.h"
#include "lists/manager/frmListMan.h"

#include "foundation/frmNewCreativeCat.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace QVWebServices;
using fixtures::ZipEntry;
using qv::sandbox::SandboxState;

namespace {

// The smallest workbook the spreadsheet reader takes: one sheet of inline texts.
QByteArray workbook(const QList<QStringList> &rows)
{
    return fixtures::xlsxWorkbook({{"Members", fixtures::inlineRows(rows)}});
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("The sample file cannot be written");
    return path;
}

int rowOfHeader(const TfrmImportSources &editor, const QString &header)
{
    for (int r = 0; r < editor.Columns.size(); ++r) {
        if (editor.Columns.at(r)->Header == header)
            return r;
    }
    return -1;
}

// Maps the column by hand, as the user does: a double click on its field-mapping cell, or a click on
// the cell's "..." button; the picker that opens chooses the named field with a double click on its row.
void mapByHand(TfrmImportSources &editor, int row, const QString &fieldName, QStringList &pickerSeen,
               bool viaButton)
{
    ModalSeam::queueAction([fieldName, &pickerSeen](QDialog *shown) {
        auto *picker = qobject_cast<TfrmFieldPicker *>(shown);
        QVERIFY(picker);
        QTableView *grid = picker->grdFields();
        auto *model = qobject_cast<TFieldPickerModel *>(grid->model());
        QVERIFY(model);
        pickerSeen << picker->windowTitle();
        for (int r = 0; r < model->rowCount(); ++r)
            pickerSeen << model->index(r, TFieldPickerModel::fcName).data().toString();
        int target = -1;
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->fieldAt(r)->Name == fieldName)
                target = r;
        }
        QVERIFY(target >= 0);
        grid->scrollTo(model->index(target, 1));
        const QRect cell = grid->visualRect(model->index(target, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    });
    auto *columns = namedControl<QTableWidget>(&editor, "grdColumns");
    columns->scrollToItem(columns->item(row, ccField));
    QCoreApplication::processEvents();
    const QRect cell = columns->visualItemRect(columns->item(row, ccField));
    if (viaButton) {
        QTest::mouseClick(columns->viewport(), Qt::LeftButton, {},
                          QPoint(cell.right() - 6, cell.center().y()));
        QTRY_VERIFY(!pickerSeen.isEmpty());
    } else {
        // Left of the button, which a click would press.
        const QPoint inCell(cell.left() + 6, cell.center().y());
        QTest::mouseClick(columns->viewport(), Qt::LeftButton, {}, inCell);
        QTest::mouseDClick(columns->viewport(), Qt::LeftButton, {}, inCell);
    }
}

// A new source from the sample: the file chosen, its settings taken as found, mapped automatically, the
// key column ticked and the source saved under the name.
void createSource(TfrmImportSources &editor, const QString &sample, const QString &name)
{
    answerFileDialog(sample);
    ModalSeam::queueAction([](QDialog *shown) {
        QVERIFY(qobject_cast<TfrmRecordFile *>(shown));
        shown->done(ModalResult::Ok);
    });
    editor.btnCreateNewClick();
    namedControl<QPushButton>(&editor, "btnAutoMap")->click();
    namedControl<QLineEdit>(&editor, "txtName")->setText(name);
}

} // namespace

class TestJourneyImportSources : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void sourcesForADropFolder();
};

void TestJourneyImportSources::cleanup()
{
    MainWindowFixture::reset();
}

void TestJourneyImportSources::sourcesForADropFolder()
{
    JourneyFixture f;
    QTemporaryDir samples;
    fixtures::GzipHeader gzipHeader;
    gzipHeader.name = "signups.csv";
    const QString csvGz =
        writeFile(samples, QStringLiteral("signups.csv.gz"),
                  fixtures::gzipMember(
                      "email,first name,town\r\nanna@b.example,Anna,Bonn\r\ncarl@d.example,Carl,Kiel\r\n"
                      "eva@f.example,Eva,Ulm\r\n",
                      gzipHeader));
    const QString zippedBook = writeFile(
        samples, QStringLiteral("members.zip"),
        fixtures::zipArchive({ZipEntry("members.xlsx", workbook({{"email", "customer_no", "place"},
                                                                 {"anna@b.example", "1001", "Bonn"},
                                                                 {"carl@d.example", "1002", "Kiel"}}))}));

    QVERIFY(f.logInAsDemo());
    QVERIFY(f.openModule(2));
    auto *lists = qobject_cast<TfrmListMan *>(JourneyFixture::moduleWindow(2));
    QVERIFY(lists);

    // ---- The list manager's drop folder manager: a window of its own ----
    lists->btnDropFolders()->click();
    auto *manager = qobject_cast<Tfrmdropfolderman *>(lists->dropFolderManager());
    QVERIFY(manager);
    QVERIFY(manager->isWindow() && manager->isVisible());
    QCOMPARE(manager->parentWidget(), lists);
    QCOMPARE(manager->categoryModel()->rowCount(), 0);
    ModalSeam::queueAction([](QDialog *shown) {
        auto *prompt = static_cast<TfrmNewCreativeCat *>(shown);
        prompt->edname()->setText(QStringLiteral("Members"));
        prompt->btnCreate()->click();
    });
    manager->btnAddCategory()->click();
    QCOMPARE(manager->categoryModel()->rowCount(), 1);
    const int seededSources =
        f.sandboxState([](SandboxState &s) { return int(s.dropFolders.importSources.size()); });

    // ---- A new folder; its source is made in the import source editor ----
    QStringList csvPicker, bookPicker;
    qint32 csvId = 0, bookId = 0;
    ModalSeam::queueAction([&](QDialog *shown) {
        auto *folder = qobject_cast<TfrmDropFolder *>(shown);
        QVERIFY(folder);
        folder->txname()->setText(QStringLiteral("Member updates"));
        ModalSeam::queueAction([&](QDialog *picker) {
            auto *editor = qobject_cast<TfrmImportSources *>(picker);
            QVERIFY(editor);
            QCOMPARE(editor->windowTitle(), QStringLiteral("Sources for Import"));
            QCOMPARE(editor->Sources.size(), seededSources);

            // The compressed CSV: previewed, mapped by the server's suggestions, the town by hand.
            createSource(*editor, csvGz, QStringLiteral("Sign-ups (gzip)"));
            QCOMPARE(editor->PreviewRows.size(), 4);
            QCOMPARE(editor->FileExt, QStringLiteral("gz"));
            QCOMPARE(editor->Settings.value(TImportSourceVocabulary::kCompression), QStringLiteral("GZip"));
            QCOMPARE(editor->Settings.value(TImportSourceVocabulary::kFormat),
                     QStringLiteral("Delimited (CSV)"));
            QCOMPARE(editor->Columns.size(), 3);
            QCOMPARE(editor->Columns.at(0)->FieldID, 1); // Email
            const int town = rowOfHeader(*editor, QStringLiteral("town"));
            QCOMPARE(editor->Columns.at(town)->FieldID, 0); // the server knows no "town"
            mapByHand(*editor, town, QStringLiteral("City"), csvPicker, false);
            QCOMPARE(editor->Columns.at(town)->FieldID, 4);
            auto *grid = namedControl<QTableWidget>(editor, "grdColumns");
            QVERIFY(grid->item(town, ccField)->text().contains(QLatin1String("City (String)")));
            grid->item(town, ccEnabled)->setCheckState(Qt::Checked);
            grid->item(0, ccPK)->setCheckState(Qt::Checked);
            namedControl<QPushButton>(editor, "btnSave")->click();
            QVERIFY(editor->SelectedSource);
            csvId = editor->SelectedSourceID;
            QCOMPARE(editor->SelectedSource->Name, QStringLiteral("Sign-ups (gzip)"));

            // The zipped workbook: its first sheet previewed, mapped automatically, the place by hand.
            createSource(*editor, zippedBook, QStringLiteral("Members (zipped xlsx)"));
            QCOMPARE(editor->Settings.value(TImportSourceVocabulary::kFormat),
                     QStringLiteral("Excel Spreadsheet"));
            QCOMPARE(editor->Settings.value(TImportSourceVocabulary::kCompression), QStringLiteral("Zip"));
            QCOMPARE(editor->FileExt, QStringLiteral("zip"));
            QCOMPARE(editor->PreviewRows.size(), 3);
            QCOMPARE(editor->PreviewRows.at(1), (QStringList{"anna@b.example", "1001", "Bonn"}));
            QCOMPARE(editor->Columns.at(0)->FieldID, 1);
            QCOMPARE(editor->Columns.at(1)->FieldID, 6); // Customer Number, by its source column
            mapByHand(*editor, 2, QStringLiteral("City"), bookPicker, true);
            grid->item(2, ccEnabled)->setCheckState(Qt::Checked);
            grid->item(0, ccPK)->setCheckState(Qt::Checked);
            namedControl<QPushButton>(editor, "btnSave")->click();
            bookId = editor->SelectedSourceID;
            QVERIFY(bookId != csvId);
            QCOMPARE(editor->Sources.size(), seededSources + 2);

            // Opened again, the CSV source holds what was saved.
            for (int r = 0; r < editor->Sources.size(); ++r) {
                if (editor->Sources.at(r)->ID == csvId)
                    namedControl<QTableWidget>(editor, "grdSources")->selectRow(r);
            }
            editor->btnEditClick();
            QCOMPARE(namedControl<QLineEdit>(editor, "txtName")->text(), QStringLiteral("Sign-ups (gzip)"));
            QCOMPARE(editor->Settings.value(TImportSourceVocabulary::kCompression), QStringLiteral("GZip"));
            QCOMPARE(editor->Settings.value(TImportSourceVocabulary::kDelimiter), QStringLiteral(","));
            QCOMPARE(editor->Columns.size(), 3);
            QVERIFY(editor->Columns.at(0)->PrimaryKey);
            QCOMPARE(editor->Columns.at(rowOfHeader(*editor, QStringLiteral("town")))->FieldID, 4);
            editor->btnCancelClick();

            // The workbook's source is the folder's.
            for (int r = 0; r < editor->Sources.size(); ++r) {
                if (editor->Sources.at(r)->ID == bookId)
                    namedControl<QTableWidget>(editor, "grdSources")->selectRow(r);
            }
            namedControl<QPushButton>(editor, "btnSelect")->click();
        });
        folder->XPButton1()->click();
        QCOMPARE(folder->txsource()->text(), QStringLiteral("Members (zipped xlsx)"));
        QCOMPARE(folder->txsource()->textFormat(), Qt::PlainText);
        QCOMPARE(folder->SourceID, bookId);
        ModalSeam::queueAction([](QDialog *picker) {
            Session().SelectedLists = {TSelList{1, QStringLiteral("Monthly newsletter")}};
            picker->done(ModalResult::Ok);
        });
        folder->ckExistingList()->click();
        folder->XPButton2()->click();
    });
    manager->btnAddList()->click();
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);

    // The picker showed the fields best match first, the column's header in its caption.
    QCOMPARE(csvPicker.value(0), QStringLiteral("Select Field for \"town\""));
    QCOMPARE(bookPicker.value(0), QStringLiteral("Select Field for \"place\""));

    // ---- What the server keeps ----
    const auto stored = f.sandboxState([&](SandboxState &s) {
        QStringList facts;
        const auto csv = s.dropFolders.importSources.value(csvId);
        const auto book = s.dropFolders.importSources.value(bookId);
        if (!csv || !book)
            return facts;
        facts << QString::number(int(csv->SourceCompressionFormat)) << QString::number(int(csv->Format))
              << csv->FileExt << QString::number(csv->Columns.size())
              << QString::number(int(book->SourceCompressionFormat)) << QString::number(int(book->Format))
              << book->FileExt;
        for (const auto &c : book->Columns)
            facts << c->Header + u'=' + QString::number(c->FieldID) + (c->PrimaryKey ? u'*' : u' ');
        for (const auto &folder : std::as_const(s.dropFolders.folders))
            facts << folder->Name + u'>' + QString::number(folder->SourceID);
        return facts;
    });
    QCOMPARE(stored,
             (QStringList{QString::number(int(QVSourceCompressionFormat::QVSCF_GZIP)),
                          QString::number(int(QVSourceFormat::QVSF_CSV)), "gz", "3",
                          QString::number(int(QVSourceCompressionFormat::QVSCF_ZIP)),
                          QString::number(int(QVSourceFormat::QVSF_EXCEL)), "zip", "email=1*",
                          "customer_no=6 ", "place=4 ", QStringLiteral("Member updates>%1").arg(bookId)}));

    // ---- The folder read back: listed with its source, and opened again with it ----
    QCOMPARE(manager->folderModel()->rowCount(), 1);
    manager->selectFolderRow(0);
    QCOMPARE(manager->lblFilename()->text(), QStringLiteral("Member updates"));
    QCOMPARE(manager->lblfiletype()->text(), QStringLiteral("Members (zipped xlsx)"));
    QCOMPARE(manager->lblFilename()->textFormat(), Qt::PlainText);
    QCOMPARE(manager->lblfiletype()->textFormat(), Qt::PlainText);
    QVERIFY(manager->memoDesc()->toPlainText().contains(QLatin1String("Existing List: Monthly newsletter")));
    QString shownSource;
    ModalSeam::queueAction([&shownSource](QDialog *shown) {
        auto *folder = static_cast<TfrmDropFolder *>(shown);
        shownSource = folder->txsource()->text();
        folder->XPButton3()->click();
    });
    manager->btnEditList()->click();
    QCOMPARE(shownSource, QStringLiteral("Members (zipped xlsx)"));
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
}

QV_JOURNEY_MAIN(TestJourneyImportSources)
#include "tst_journey_importsources.moc"
