// Imports through the list manager's add-list action against the sandbox: a UTF-8 file with a
// byte-order mark, a UTF-16 file, a fixed-width file, a tab-separated file and a workbook into new
// lists, and one more file into a list the first import made; every record reads back as the file
// holds it.

#include "JourneyFixture.h"
#include "support/FileDialogSeam.h"

#include "lists/ItemClicks.h"

#include "import/wizard/frmImporter.h"
#include "import/wizard/frmImporterUi.h"
#include "lists/manager/ListsModels.h"
#include "lists/manager/frmListMan.h"
#include "lists/manager/frmPickList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>

#include <zip.h>

using namespace QVWebServices;
using qv::sandbox::SandboxList;
using qv::sandbox::SandboxState;

namespace {

using Records = QList<QStringList>;

// The cast gives null when module 2 shows no window of this type, so the test checks the result
// once, before importFile() uses it unchecked.
TfrmListMan *listManager()
{
    return qobject_cast<TfrmListMan *>(JourneyFixture::moduleWindow(2));
}

// The names cover an accented Latin letter, Chinese characters and plain ASCII, so a wrong guess
// at the encoding shows up in the comparison. The order counts too: the last import changes the
// third guest and expects it to stay third.
const Records guests{{"anna@example.org", QStringLiteral("Anna \u00c5str\u00f6m")},
                     {"bo@example.org", QStringLiteral("Bo \u4e2d\u6587")},
                     {"cy@example.org", "Cy"}};

QByteArray delimited(const Records &records)
{
    QString text = QStringLiteral("Email,Name\r\n");
    for (const QStringList &record : records)
        text += record.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    return text.toUtf8();
}

QByteArray utf16(const QString &text)
{
    // FF FE is the little-endian mark. The text's units follow in the host's byte order, two bytes
    // each; size() counts units and not characters, so surrogate pairs come out whole.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return bytes;
}

// The text sits in the cell itself, so the workbook needs no shared strings part. Escaping keeps
// the XML well formed for values with & or <. Both placeholders are filled by one arg() call, so a
// "%1" inside the text would stay as it is.
QString cell(const QString &ref, const QString &text)
{
    return QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>")
        .arg(ref, text.toHtmlEscaped());
}

bool writeWorkbook(const QString &path, const Records &records)
{
    QString rows = QStringLiteral("<row r=\"1\">") + cell("A1", "Email") + cell("B1", "Name") + "</row>";
    for (int i = 0; i < records.size(); ++i) {
        // Row 1 holds the headings and sheet rows count from 1, so record 0 goes into cells A2 and
        // B2.
        const QString r = QString::number(i + 2);
        rows += QStringLiteral("<row r=\"%1\">").arg(r) + cell("A" + r, records[i][0]) +
                cell("B" + r, records[i][1]) + "</row>";
    }
    // The parts link up by path and id: the package relationships lead to the workbook, whose
    // sheet refers to rId1, which the workbook's relationships resolve to sheet1.xml. A path
    // changed in one place must change in the others. The sheet name "Guests" comes back in the
    // name of the imported list.
    const std::map<std::string, QByteArray> parts{
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
         "Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/"
         "><Override "
         "PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></"
         "Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
         "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
         "name=\"Guests\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
          rows + "</sheetData></worksheet>")
             .toUtf8()}};
    int error = 0;
    // Truncating drops what an archive of the same name held, so the result has just the parts
    // above.
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    for (const auto &[name, data] : parts) {
        // The final 0 tells libzip not to free the buffer. It reads the bytes when the archive is
        // closed, so the map must stay alive and unchanged until then.
        zip_source_t *source = zip_source_buffer(zip, data.constData(), zip_uint64_t(data.size()), 0);
        if (zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) < 0)
            return false;
    }
    // The archive is written here, so a disk error shows up in this result and not in the calls
    // before.
    return zip_close(zip) == 0;
}

} // namespace

class TestJourneyImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void importsThroughTheListManager();

private:
    // One run of the wizard from the add-list button: the file of the source kind (1 delimited,
    // 2 workbook, 3 fixed width), into a new list or into existingList. True when the run ended well.
    bool importFile(JourneyFixture &f, int source, const QString &path, qint32 existingList = 0);
    Records records(JourneyFixture &f, qint32 listId);
    qint32 listNamed(JourneyFixture &f, const QString &name);

    // Each sample needs a file name of its own, because the new list is named after the file and
    // looked up by that name.
    QTemporaryDir m_dir;
};

// The action that drives the wizard is queued first, because the click at the end opens the wizard
// and the result is read as soon as that click returns. Each early return leaves the result false,
// which fails the QVERIFY around the call.
bool TestJourneyImport::importFile(JourneyFixture &, int source, const QString &path, qint32 existingList)
{
    bool ended = false;
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *w = qobject_cast<TfrmImporter *>(dialog);
        if (!w)
            return;
        // The path is handed over before the first step of the wizard that could ask for a file.
        answerFileDialog(path);
        w->form()->cbSource->setCurrentIndex(source);
        // Calling the handler directly runs it even if the box already stood at this index, when
        // Qt would signal no change.
        w->cbSourceChange();
        if (source == 3)
            w->form()->chkFixedHeadings->setChecked(true);
        ModalSeam::queueResult(ModalResult::Ok); // the notice of the destination page
        w->form()->btnPreview->click();
        if (w->form()->pgMain->currentWidget() != w->form()->tabPreview)
            return;
        if (existingList) {
            // This answer must be queued before the destination changes, since that change brings
            // up the list picker. It clicks no row: it fills in the picker's result fields and
            // closes it with Ok. The list is identified by its ID; the name given here is not its
            // real one.
            ModalSeam::queueAction([existingList](QDialog *picker) {
                auto *pick = qobject_cast<TfrmPickList *>(picker);
                pick->ListID = existingList;
                pick->ListName = QStringLiteral("existing");
                pick->ListType = QVListType::QVLT_RECIPIENT;
                pick->CategoryID = 1;
                pick->done(ModalResult::Ok);
            });
            w->form()->cbDestination->setCurrentIndex(1);
            w->cbDestinationChange();
        }
        w->form()->btnFinish->click();
        // The import goes on after the click, so events are processed until Done is enabled. After
        // 30 seconds without that, the run counts as failed.
        if (!QTest::qWaitFor([&] { return w->form()->btnDone->isEnabled(); }, 30000))
            return;
        // An enabled Done button is not taken as success: a coordinator must exist and report
        // neither failure nor abort. This is read before Done is clicked.
        ended = w->Coordinator && !w->Coordinator->Failed() && !w->Coordinator->Aborted();
        w->form()->btnDone->click();
    });
    listManager()->btnAddList()->click();
    return ended;
}

// One request from the start of the list, with a limit far above the few records used here, saves
// following the cursor through pages.
Records TestJourneyImport::records(JourneyFixture &, qint32 listId)
{
    std::shared_ptr<QVCursor> cursor;
    Records result;
    for (const auto &record : Session().ListManagerService->GetListRecords(
             Session().SessionToken(), listId, 100000, cursor, QVPreviewDirection::QVPD_FIRST))
        result.append(record->Fields);
    return result;
}

// Returns the first match, or 0 when no list has the name. The test uses both: an ID above 0
// proves a list was made, and 0 proves that none was.
qint32 TestJourneyImport::listNamed(JourneyFixture &f, const QString &name)
{
    return f.sandboxState([&](SandboxState &state) {
        for (const SandboxList &list : std::as_const(state.lists)) {
            if (list.list->Name == name)
                return list.list->ID;
        }
        return 0;
    });
}

void TestJourneyImport::importsThroughTheListManager()
{
    JourneyFixture f;
    QVERIFY(f.logInAsDemo());
    QVERIFY(f.openModule(2));
    TfrmListMan *window = listManager();
    QVERIFY(window);
    const QStandardItem *category = nodeWithText(window->treeModel(), QStringLiteral("Newsletters"));
    QVERIFY(category);
    // Newsletters is selected once and stays the starting point for the imports below.
    clickItem(window->tvCategories(), category->index());

    // UTF-8 with a byte-order mark.
    const QString bom = m_dir.filePath("spring guests.csv");
    {
        // The inner block destroys the QFile before the import starts, which flushes and closes
        // it; otherwise the wizard could read a file still partly in the buffer.
        QFile file(bom);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A reader that kept the mark would take it as part of the first heading, which would then
        // no longer be "Email".
        file.write("\xEF\xBB\xBF" + delimited(guests));
    }
    QVERIFY(importFile(f, 1, bom));
    const qint32 spring = listNamed(f, "spring guests");
    QVERIFY(spring > 0);
    QCOMPARE(records(f, spring), guests);

    // UTF-16, little-endian with its mark.
    const Records wide{{"dee@example.org", QStringLiteral("D\u00e9sir\u00e9e")}, {"ed@example.org", "Ed"}};
    const QString u16 = m_dir.filePath("wide.csv");
    {
        QFile file(u16);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The UTF-8 text is decoded first, so both encodings share the same layout of lines.
        file.write(utf16(QString::fromUtf8(delimited(wide))));
    }
    QVERIFY(importFile(f, 1, u16));
    QCOMPARE(records(f, listNamed(f, "wide")), wide);

    // Fixed width: the columns are found from the spaces.
    const Records fixedRecords{{"fay@example.org", "Fay"}, {"gus@example.org", "Gus Grant"}};
    const QString fixed = m_dir.filePath("columns.txt");
    {
        QFile file(fixed);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The second column starts at offset 19 in each line. The space in "Gus Grant" falls at
        // offset 22, where "Fay" is blank as well; the last letter of the heading "Name" is what
        // keeps that offset from looking like a gap between columns. The padding must not come
        // back in the values.
        file.write("Email              Name      \r\n"
                   "fay@example.org    Fay       \r\n"
                   "gus@example.org    Gus Grant \r\n");
    }
    QVERIFY(importFile(f, 3, fixed));
    QCOMPARE(records(f, listNamed(f, "columns")), fixedRecords);

    // Tab-separated, with commas inside the values: the tab is taken as the delimiter.
    const Records tabbedRecords{{"kim@example.org", "Lee, Kim"}, {"lu@example.org", "Lu"}};
    const QString tabbed = m_dir.filePath("tabbed.txt");
    {
        QFile file(tabbed);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Split at commas, "Lee, Kim" would break apart. The source kind is the same as for the
        // comma files and the test sets no delimiter, so the wizard has to find the tab itself.
        file.write("Email\tName\r\nkim@example.org\tLee, Kim\r\nlu@example.org\tLu\r\n");
    }
    QVERIFY(importFile(f, 1, tabbed));
    QCOMPARE(records(f, listNamed(f, "tabbed")), tabbedRecords);

    // A workbook.
    const Records bookRecords{{"hal@example.org", QStringLiteral("Hal \u20ac")}, {"ivy@example.org", "Ivy"}};
    const QString book = m_dir.filePath("book.xlsx");
    QVERIFY(writeWorkbook(book, bookRecords));
    QVERIFY(importFile(f, 2, book));
    // For a workbook the list's name joins the file's base name and the sheet's name.
    QCOMPARE(records(f, listNamed(f, "book - Guests")), bookRecords);

    // More guests into the first list: one new, one changed.
    const Records more{{"jo@example.org", "Jo"}, {"cy@example.org", QStringLiteral("Cy \u00e7")}};
    const QString second = m_dir.filePath("late guests.csv");
    {
        QFile file(second);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(delimited(more));
    }
    QVERIFY(importFile(f, 1, second, spring));
    // Records are matched by address: Cy keeps the third place with the new name and Jo is
    // appended, giving four records and not five.
    QCOMPARE(records(f, spring), (Records{guests[0], guests[1], more[1], more[0]}));
    // The file's own name must not have become a list.
    QCOMPARE(listNamed(f, "late guests"), 0);
    QCOMPARE(f.unansweredDialogs(), 0);
}

QTEST_MAIN(TestJourneyImport)
#include "tst_journey_import.moc"
