// The field picker: its caption, which clicks close it with which row, and the row it scrolls to.

#include "import/frmFieldPicker.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

// Drives a real picker dialog over an in-memory model and checks its result code and selected row.
// The modal tests queue an action in ModalSeam before they call execModal; the action clicks
// inside the shown dialog and so ends the call, and only then is SelectedIndex read. The seam is
// static state, so it is reset before and after each test. The scrolling test shows the picker
// without the modal call, because it needs real geometry.
class TestFieldPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { ModalSeam::reset(); }
    void cleanup() { ModalSeam::reset(); }

    void captionNamesTheColumn();
    void doubleClickOnAFieldRowChoosesIt();
    void doubleClickOnTheTitleRowClosesNothing();
    void selectAndCancel();
    void selectRowScrollsItIntoView();

private:
    static void fill(TfrmFieldPicker &picker, QStandardItemModel &model, int rows);
};

// The model takes ownership of the appended items, but the view does not own the model, so each
// test keeps the model on its stack beside the picker.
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
    // Set before the modal call, since the caption is read from what the seam recorded when the
    // dialog was shown.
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
        const QRect cell = grid->visualRect(grid->model()->index(2, 1));
        // A real double click begins with a plain click, so one is sent first. Both go to the
        // viewport, because visualRect answers in viewport coordinates. Index (2, 1) is the third
        // row, hence the expected 2.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    });
    QCOMPARE(execModal(&picker), int(ModalResult::Ok));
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
        const QPoint title(header->sectionViewportPosition(1) + 10, header->height() / 2);
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, title);
        // Read before Cancel is clicked, since the dialog is closed after that and its visibility
        // would prove nothing.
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
        p->SelectRow(3);
        p->btnSelect()->click();
    });
    QCOMPARE(execModal(&picker), int(ModalResult::Ok));
    QCOMPARE(picker.SelectedIndex(), 3);

    TfrmFieldPicker empty;
    QStandardItemModel none;
    fill(empty, none, 0);
    QCOMPARE(empty.SelectedIndex(), -1);
}

void TestFieldPicker::selectRowScrollsItIntoView()
{
    TfrmFieldPicker picker;
    QStandardItemModel model;
    fill(picker, model, 200);
    picker.resize(240, 300);
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QTableView *grid = picker.grdFields();
    // Goes far down, to the last of the 200 rows and back near the top, so scrolling is tested in
    // both directions.
    for (int row : {150, 199, 3}) {
        picker.SelectRow(row);
        QCOMPARE(picker.SelectedIndex(), row);
        // A partly visible row is enough here.
        QVERIFY(grid->viewport()->rect().intersects(grid->visualRect(model.index(row, 1))));
    }
    QCOMPARE(grid->verticalScrollBar()->value(), 0); // near the start: scrolled to the top
    picker.hide();
}

QTEST_MAIN(TestFieldPicker)
#include "tst_fieldpicker.moc"
