// The field picker: its caption, which clicks close it with which row, and the row it scrolls to; the
// grid the import source editor fills, draws and sorts, and the picker as the editor reaches it.

#include "import/ImportModule.h"
#include "import/sources/FieldPickerGrid.h"
#include "import/sources/ImportSourceSettings.h"
#include "import/sources/frmFieldPicker.h"
#include "import/sources/frmImportSources.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"

#include <QApplication>
#include <QBrush>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScrollBar>
#include <QSet>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

// The first tests drive the dialog over a plain item model, the grid tests drive TFieldPickerModel
// without a dialog, and the last two join both through the editor's hook. A modal dialog is
// operated by an action queued beforehand, which receives the shown dialog and has to close it.
class TestFieldPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The seam's state is static and shared by the tests. Resetting it before and after each one
    // keeps a leftover action or a recorded title from reaching the next.
    void init() { ModalSeam::reset(); }
    void cleanup() { ModalSeam::reset(); }

    void captionNamesTheColumn();
    void doubleClickOnAFieldRowChoosesIt();
    void doubleClickOnTheTitleRowClosesNothing();
    void selectAndCancel();
    void selectRowScrollsItIntoView();

    void gridCells();
    void gridSorting_data();
    void gridSorting();
    void gridWithoutFieldsDoesNotSort();
    void editorsPickerChoosesAField();
    void editorsPickerCancelled();

private:
    static void fill(TfrmFieldPicker &picker, QStandardItemModel &model, int rows);
};

// Fills the model with the grid's four columns and rows named "Field 0" upwards, then attaches it.
// The view does not take ownership, so the model stays with the caller. With rows at 0 the grid
// has titles only.
void TestFieldPicker::fill(TfrmFieldPicker &picker, QStandardItemModel &model, int rows)
{
    model.setColumnCount(4);
    model.setHorizontalHeaderLabels(
        {QString(), QStringLiteral("Field"), QStringLiteral("Type"), QStringLiteral("Key")});
    for (int i = 0; i < rows; ++i)
        model.appendRow({new QStandardItem, new QStandardItem(QStringLiteral("Field %1").arg(i)),
                         new QStandardItem(QStringLiteral("string")), new QStandardItem});
    picker.grdFields()->setModel(&model);
}

void TestFieldPicker::captionNamesTheColumn()
{
    TfrmFieldPicker picker;
    QStandardItemModel model;
    fill(picker, model, 3);
    // Set before the dialog runs, because the title recorded when it is shown already contains
    // this name.
    picker.ColumnHeader = QStringLiteral("E-mail");
    ModalSeam::queueAction(
        [](QDialog *shown) { static_cast<TfrmFieldPicker *>(shown)->btnCancel()->click(); });
    QCOMPARE(execModal(&picker), int(ModalResult::Cancel));
    QCOMPARE(ModalSeam::lastShown().title, QStringLiteral("Select Field for \"E-mail\""));
}

void TestFieldPicker::doubleClickOnAFieldRowChoosesIt()
{
    TfrmFieldPicker picker;
    QStandardItemModel model;
    fill(picker, model, 5);
    ModalSeam::queueAction([](QDialog *shown) {
        auto *p = static_cast<TfrmFieldPicker *>(shown);
        QTableView *grid = p->grdFields();
        // The cell's rectangle is in viewport coordinates and is taken while the dialog is shown,
        // when the grid has its layout. Row 2 is the third row.
        const QRect cell = grid->visualRect(grid->model()->index(2, 1));
        // As with a real mouse, a single click comes first and makes the row current before the
        // double click chooses it.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    });
    QCOMPARE(execModal(&picker), int(ModalResult::Ok));
    // The chosen row can still be read after the dialog has closed.
    QCOMPARE(picker.SelectedIndex(), 2);
}

void TestFieldPicker::doubleClickOnTheTitleRowClosesNothing()
{
    TfrmFieldPicker picker;
    QStandardItemModel model;
    fill(picker, model, 5);
    bool open = false;
    ModalSeam::queueAction([&](QDialog *shown) {
        auto *p = static_cast<TfrmFieldPicker *>(shown);
        QHeaderView *header = p->grdFields()->horizontalHeader();
        // Ten pixels into the section keeps the click off its edge, where a header takes the mouse
        // for resizing. The header is a widget of its own, so the event goes to its viewport, not
        // the grid's.
        const QPoint title(header->sectionViewportPosition(1) + 10, header->height() / 2);
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, title);
        // Noted before Cancel is clicked. The Cancel result alone would prove little, since the
        // click that follows produces it anyway.
        open = p->isVisible();
        p->btnCancel()->click();
    });
    QCOMPARE(execModal(&picker), int(ModalResult::Cancel));
    QVERIFY(open);
}

void TestFieldPicker::selectAndCancel()
{
    TfrmFieldPicker picker;
    QStandardItemModel model;
    fill(picker, model, 4);
    ModalSeam::queueAction([](QDialog *shown) {
        auto *p = static_cast<TfrmFieldPicker *>(shown);
        // The row is selected from code, without the mouse, and the button alone must then return
        // it.
        p->SelectRow(3);
        p->btnSelect()->click();
    });
    QCOMPARE(execModal(&picker), int(ModalResult::Ok));
    QCOMPARE(picker.SelectedIndex(), 3);

    // A picker that is never shown and has no rows reports -1, not row 0.
    TfrmFieldPicker empty;
    QStandardItemModel none;
    fill(empty, none, 0);
    QCOMPARE(empty.SelectedIndex(), -1);
}

void TestFieldPicker::selectRowScrollsItIntoView()
{
    TfrmFieldPicker picker;
    QStandardItemModel model;
    // Far more rows than a window 300 pixels high can show, so selecting a distant row has to
    // scroll.
    fill(picker, model, 200);
    picker.resize(240, 300);
    picker.show();
    // Row rectangles and scroll ranges are only meaningful once the window is laid out on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QTableView *grid = picker.grdFields();
    // Goes down to row 150, on to the last row, then back up to row 3, so both scroll directions
    // are covered.
    for (int row : {150, 199, 3}) {
        picker.SelectRow(row);
        QCOMPARE(picker.SelectedIndex(), row);
        // A row that is partly visible is enough.
        QVERIFY(grid->viewport()->rect().intersects(grid->visualRect(model.index(row, 1))));
    }
    QCOMPARE(grid->verticalScrollBar()->value(), 0); // near the start: scrolled to the top
    picker.hide();
}

namespace {

using namespace QVWebServices;

std::shared_ptr<QVField> field(qint32 id, const char *name, QVFieldType type, bool key = false)
{
    auto f = std::make_shared<QVField>();
    f->ID = id;
    f->Name = QString::fromLatin1(name);
    f->FieldType = type;
    f->PrimaryKey = key;
    return f;
}

// Five fields: two keys, three scored by the server for the column being mapped.
ArrayOfQVField someFields()
{
    // The names mix upper and lower case on purpose of the sort tests: a comparison by character
    // code would put "City" and "Member no" ahead of "age".
    return {field(1, "email", QVFieldType::QVFT_EMAIL, true), field(2, "City", QVFieldType::QVFT_STRING),
            field(3, "age", QVFieldType::QVFT_NUMERIC), field(4, "Member no", QVFieldType::QVFT_STRING, true),
            field(5, "birthday", QVFieldType::QVFT_DATE)};
}

TColumnAnalysis someAnalysis()
{
    TColumnAnalysis analysis;
    analysis.Header = QStringLiteral("E-mail");
    // Best first this gives fields 1, 5, 3. Fields 2 and 4 have no entry, which is different from
    // a score of 0.
    analysis.Scores = {{1, 0.93}, {3, 0.25}, {5, 0.5}};
    return analysis;
}

// The identifiers in the model's current row order, so a test can compare a whole sort at once.
QList<qint32> idsOf(const TFieldPickerModel &model)
{
    QList<qint32> ids;
    for (const auto &f : model.fields())
        ids.append(f->ID);
    return ids;
}

} // namespace

void TestFieldPicker::gridCells()
{
    const TImportSourceVocabulary vocabulary;
    // The third argument is the usage count by field: field 2 is mapped once, while field 3 has an
    // entry that says 0.
    TFieldPickerModel model(someFields(), someAnalysis(), {{2, 1}, {3, 0}}, vocabulary.fieldTypes);
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.rowCount(), 5);
    // Opened by match, best first; fields without a score after the scored ones.
    QCOMPARE(model.sortColumn(), int(TFieldPickerModel::fcMatch));
    QVERIFY(model.descending());
    // Only the scored fields are compared, as the order of fields 2 and 4 behind them is not
    // fixed.
    QCOMPARE(idsOf(model).mid(0, 3), (QList<qint32>{1, 5, 3}));
    // Rows are looked up by identifier because the opening sort has already moved the fields.
    const int email = model.rowOf(1), city = model.rowOf(2), age = model.rowOf(3);
    QCOMPARE(model.index(email, 0).data().toString(), QStringLiteral("\u26B7"));
    // The key mark is a character the grid's font can draw, not a missing-glyph box.
    QVERIFY(QFontMetrics(QApplication::font()).inFontUcs4(0x26B7));
    QVERIFY(model.index(city, 0).data().toString().isEmpty());
    QCOMPARE(model.index(email, 2).data().toString(), QStringLiteral("Email"));
    QCOMPARE(model.index(age, 2).data().toString(), QStringLiteral("Numeric"));
    // The score with one decimal, centred; blank without one.
    QCOMPARE(model.index(email, 3).data().toString(), QStringLiteral("0.9"));
    // 0.25 lies exactly between two decimals and is shown as 0.3, so the display rounds a half up.
    // The ranking of candidates rounds a half to even instead.
    QCOMPARE(model.index(age, 3).data().toString(), QStringLiteral("0.3"));
    QVERIFY(model.index(city, 3).data().toString().isEmpty());
    QCOMPARE(model.index(email, 3).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    // A field some column is mapped to is named in blue; a count of 0 is not a mapping.
    QCOMPARE(model.index(city, 1).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
    // Without a colour of its own the cell gives an invalid value, and the view draws it in its
    // default colour.
    QVERIFY(!model.index(age, 1).data(Qt::ForegroundRole).isValid());
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), QStringLiteral("Match"));
    // An unknown identifier gives -1, and row 5, one past the last, gives a null field.
    QCOMPARE(model.rowOf(99), -1);
    QVERIFY(!model.fieldAt(5));
}

void TestFieldPicker::gridSorting_data()
{
    // Columns whose titles are clicked, in order: 0 is the key, 1 the name, 2 the type, 3 the
    // match.
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QList<qint32>>("expected");
    // Match opens descending: a click on it sorts ascending, the scored fields still first.
    QTest::newRow("match ascending") << QList<int>{3} << QList<qint32>{3, 5, 1};
    QTest::newRow("match again descending") << QList<int>{3, 3} << QList<qint32>{1, 5, 3};
    // The keys "email" and "Member no" come first, then "age", "birthday" and "City". Names are in
    // order within each group, and the reversed case below is the exact mirror image.
    QTest::newRow("key first, by name") << QList<int>{0} << QList<qint32>{1, 4, 3, 5, 2};
    QTest::newRow("key reversed") << QList<int>{0, 0} << QList<qint32>{2, 5, 3, 4, 1};
    QTest::newRow("name, case aside") << QList<int>{1} << QList<qint32>{3, 5, 2, 1, 4};
    QTest::newRow("name reversed") << QList<int>{1, 1} << QList<qint32>{4, 1, 2, 5, 3};
    QTest::newRow("type by its code") << QList<int>{2} << QList<qint32>{1, 2, 4, 3, 5};
    // Name is left descending by its second click, yet type starts ascending: the direction
    // belongs to the clicked column and is not carried over.
    QTest::newRow("another title starts ascending") << QList<int>{1, 1, 2} << QList<qint32>{1, 4, 2, 3, 5};
}

void TestFieldPicker::gridSorting()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QList<qint32>, expected);
    TFieldPickerModel model(someFields(), someAnalysis(), {}, TImportSourceVocabulary().fieldTypes);
    for (int column : clicks)
        model.grdFieldsMouseDown(column);
    const QList<qint32> ids = idsOf(model);
    // The match cases click no other column, so the first click identifies them. For type the last
    // click counts, since an earlier one may be on another title.
    if (clicks.first() == TFieldPickerModel::fcMatch) {
        QCOMPARE(ids.mid(0, 3), expected);
        // The unscored ones last in either direction.
        QCOMPARE(QSet<qint32>(ids.begin() + 3, ids.end()), (QSet<qint32>{2, 4}));
    } else if (clicks.last() == TFieldPickerModel::fcType) {
        // Ties of one type keep no particular order.
        QCOMPARE(model.fieldAt(0)->ID, 1);
        // Fields 2 and 4 are both strings and share rows 1 and 2 in either order, so they are
        // compared as a set.
        QCOMPARE(QSet<qint32>(ids.begin() + 1, ids.begin() + 3), (QSet<qint32>{2, 4}));
        QCOMPARE(ids.mid(3), (QList<qint32>{3, 5}));
    } else {
        QCOMPARE(ids, expected);
    }
}

void TestFieldPicker::gridWithoutFieldsDoesNotSort()
{
    TFieldPickerModel model({}, someAnalysis(), {}, {});
    model.grdFieldsMouseDown(1);
    // With nothing to sort the click is ignored altogether: the sort column stays on match instead
    // of moving to the name.
    QCOMPARE(model.sortColumn(), int(TFieldPickerModel::fcMatch));
    QCOMPARE(model.rowCount(), 0);
}

// The editor's hook as the console binds it: the picker over the editor's grid, the column's field
// selected, a title click sorting with the selection kept, and a double click choosing.
void TestFieldPicker::editorsPickerChoosesAField()
{
    // Installs the real picker in the editor's static hook, which the test fetches and calls
    // directly, without an editor window.
    registerImportModule();
    const auto &pick = TfrmImportSources::fieldPicker();
    QVERIFY(pick);
    TFieldPickerModel model(someFields(), someAnalysis(), {{4, 1}}, TImportSourceVocabulary().fieldTypes);
    QList<qint32> afterTitleClick;
    qint32 selectedBefore = 0, selectedAfter = 0;
    // A failing check in here leaves only the lambda, not the test. The identifiers are therefore
    // carried out in captured variables and compared after the dialog has closed.
    ModalSeam::queueAction([&](QDialog *shown) {
        auto *p = qobject_cast<TfrmFieldPicker *>(shown);
        QVERIFY(p);
        QTableView *grid = p->grdFields();
        QCOMPARE(grid->model(), &model);
        // Identifiers are compared, not rows, because the title click moves the selected field to
        // another row.
        selectedBefore = model.fieldAt(p->SelectedIndex())->ID;
        QHeaderView *header = grid->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
        afterTitleClick = idsOf(model);
        selectedAfter = model.fieldAt(p->SelectedIndex())->ID;
        QCOMPARE(header->sortIndicatorSection(), 1);
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // The row is looked up after the sort. By name, field 5 is in row 1, behind "age".
        const QRect cell = grid->visualRect(model.index(model.rowOf(5), 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    });
    // The 4 is the column's current field, which the picker selects on opening. The answer below
    // is 5, so it comes from the double click and not from this value.
    const std::optional<qint32> chosen = pick(nullptr, {model, QStringLiteral("Member"), {}, 4, {}});
    QCOMPARE(ModalSeam::lastShown().title, QStringLiteral("Select Field for \"Member\""));
    QCOMPARE(selectedBefore, 4);
    QCOMPARE(afterTitleClick, (QList<qint32>{3, 5, 2, 1, 4}));
    QCOMPARE(selectedAfter, 4);
    QVERIFY(chosen);
    QCOMPARE(*chosen, 5);
    // The hook is static and would otherwise stay installed for later tests.
    TfrmImportSources::fieldPicker() = {};
}

void TestFieldPicker::editorsPickerCancelled()
{
    registerImportModule();
    TFieldPickerModel model(someFields(), someAnalysis(), {}, {});
    // A row is selected before Cancel, so the empty answer shows that a selection alone does not
    // count as a choice.
    ModalSeam::queueAction([](QDialog *shown) {
        auto *p = static_cast<TfrmFieldPicker *>(shown);
        p->SelectRow(2);
        p->btnCancel()->click();
    });
    QVERIFY(!TfrmImportSources::fieldPicker()(nullptr, {model, QStringLiteral("x"), {}, 0, {}}));
    // Select with no row chosen gives no field.
    ModalSeam::queueAction(
        [](QDialog *shown) { static_cast<TfrmFieldPicker *>(shown)->btnSelect()->click(); });
    // The current field is 0, which no field has, so the picker opens with no row selected and
    // Select has nothing to return.
    QVERIFY(!TfrmImportSources::fieldPicker()(nullptr, {model, QStringLiteral("x"), {}, 0, {}}));
    TfrmImportSources::fieldPicker() = {};
}

QTEST_MAIN(TestFieldPicker)
#include "tst_fieldpicker.moc"
