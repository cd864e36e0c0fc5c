/*
 * Runs the row editor window of a list against a scripted SOAP server and compares what the window
 * shows with the requests the server recorded. A test opens an EditorFixture on a list of a given
 * type and size, clicks the editor's buttons, then reads the counter, the button flags, the cells
 * and the last page request. Rows live in the fixture's server state, while the total that the
 * editor pages by is the RecordCount of the shown list, so tests that put rows in by hand set
 * both. Modal dialogs take their answers from ModalSeam, which has to be filled before the click
 * that opens them.
 */
#include "EditorFixture.h"

#include "lists/manager/ListsModels.h"
#include "lists/manager/frmEditList.h"
#include "lists/manager/frmNewRow.h"

#include "foundation/XPButton.h"

#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

using namespace QVWebServices;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;

class TestEditList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pagesThroughWithOneRequestEach();
    void emptyList();
    void exactlyOnePage();
    void failedMoveLeavesPageAsItWas();
    void suppressionListRemovesByAddress();
    void removeNeedsARow();
    void addedRowShowsOnLastPage();
    void cellHeightsMeasuredOncePerWidth();
    void rowsFitTheirTextWhenItOpens();
    void rowNumbersAreNeverCut();
};

void TestEditList::pagesThroughWithOneRequestEach()
{
    EditorFixture f;
    f.open(QVListType::QVLT_RECIPIENT, 250);
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QCOMPARE(f.server.requestCount(QStringLiteral("GetListFields")), 1);
    // A page holds 100 rows, so 250 rows make three pages: 1 to 100, 101 to 200 and 201 to 250.
    QCOMPARE(f.lastPageRequest().RecordCount, 100);
    QCOMPARE(f.lastPageRequest().Direction, QVPreviewDirection::QVPD_FIRST);
    QCOMPARE(f.editor->windowTitle(), QStringLiteral("View/Edit List"));
    QCOMPARE(f.editor->gridModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Email");
    QCOMPARE(f.editor->gridModel()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");
    QCOMPARE(f.counter(), QStringLiteral("1 to 100 of 250 "));
    // One digit per paging button, 1 for enabled. On the first page the two backward buttons are
    // off, and on the last page ("1100") the two forward ones.
    QCOMPARE(f.buttons(), QStringLiteral("0011"));
    QCOMPARE(f.cell(0, 0), QStringLiteral("r1@example.com"));

    struct Step
    {
        TXPButton *button;
        QVPreviewDirection direction;
        int count;
        QString counter;
        QString buttons;
        QString firstNumber;
        QString firstCell;
    };
    // The steps depend on each other: each one starts from the page the step before it left. Last
    // asks for only 50 records because 250 - 2 * 100 = 50, and Previous from there has to ask for
    // a full 100 again.
    const QList<Step> steps = {
        {f.editor->btnnext(), QVPreviewDirection::QVPD_NEXT, 100, "101 to 200 of 250 ", "1111", "101",
         "r101@example.com"},
        {f.editor->btnlast(), QVPreviewDirection::QVPD_LAST, 50, "201 to 250 of 250 ", "1100", "201",
         "r201@example.com"},
        {f.editor->btnprev(), QVPreviewDirection::QVPD_PREVIOUS, 100, "101 to 200 of 250 ", "1111", "101",
         "r101@example.com"},
        {f.editor->btnfirst(), QVPreviewDirection::QVPD_FIRST, 100, "1 to 100 of 250 ", "0011", "1",
         "r1@example.com"},
    };
    for (const Step &step : steps) {
        const int before = f.server.requestCount();
        step.button->click();
        QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
        QCOMPARE(f.server.requestCount(), before + 1); // one round trip per page
        QCOMPARE(f.lastPageRequest().Direction, step.direction);
        QCOMPARE(f.lastPageRequest().RecordCount, step.count);
        QCOMPARE(f.counter(), step.counter);
        QCOMPARE(f.buttons(), step.buttons);
        QCOMPARE(f.firstRowNumber(), step.firstNumber);
        QCOMPARE(f.cell(0, 0), step.firstCell);
    }
}

void TestEditList::emptyList()
{
    EditorFixture f;
    f.open(QVListType::QVLT_RECIPIENT, 0);
    // With no rows the counter still starts at 1, and all four buttons are off because there is no
    // page to go to.
    QCOMPARE(f.counter(), QStringLiteral("1 to 0 of 0 "));
    QCOMPARE(f.buttons(), QStringLiteral("0000"));
    QCOMPARE(f.editor->gridModel()->rowCount(), 0);
    QCOMPARE(f.editor->gridModel()->columnCount(), 2);
    // The column names stay in view without rows, so the header must not depend on records having
    // been loaded.
    QVERIFY(f.editor->StringGrid()->horizontalHeader()->isVisible());
}

void TestEditList::exactlyOnePage()
{
    EditorFixture f;
    f.open(QVListType::QVLT_RECIPIENT, 100);
    QCOMPARE(f.counter(), QStringLiteral("1 to 100 of 100 "));
    // 100 rows fill one page exactly. A page count that rounds up one too far would leave Next and
    // Last enabled here.
    QCOMPARE(f.buttons(), QStringLiteral("0000"));
}

void TestEditList::failedMoveLeavesPageAsItWas()
{
    EditorFixture f;
    f.open(QVListType::QVLT_RECIPIENT, 250);
    f.editor->btnnext()->click();
    QCOMPARE(f.counter(), QStringLiteral("101 to 200 of 250 "));

    f.server.on(QStringLiteral("GetListRecords")).fault(QStringLiteral("timeout"), 3);
    f.editor->btnnext()->click();
    QCOMPARE(f.failures.size(), 1);
    // PageNumber counts from 1, so page 2 is rows 101 to 200. The failed move must not leave it at
    // 3, because the counter, the row numbers and the next move would then disagree with the rows
    // in the grid.
    QCOMPARE(f.editor->Page.PageNumber, 2);
    QCOMPARE(f.counter(), QStringLiteral("101 to 200 of 250 "));
    QCOMPARE(f.buttons(), QStringLiteral("1111"));
    QCOMPARE(f.firstRowNumber(), QStringLiteral("101"));
    QCOMPARE(f.cell(0, 0), QStringLiteral("r101@example.com"));
    QCOMPARE(Session().ListRecords.size(), 100); // what the grid shows, for the row actions

    // The server answers again: the next move pages on from the page shown.
    f.serve();
    // Landing on 201 to 250 shows that the failed click was not counted as a move: page 2 plus one
    // is page 3.
    f.editor->btnnext()->click();
    QCOMPARE(f.counter(), QStringLiteral("201 to 250 of 250 "));
    QCOMPARE(f.firstRowNumber(), QStringLiteral("201"));
    QCOMPARE(f.cell(0, 0), QStringLiteral("r201@example.com"));
    QCOMPARE(f.buttons(), QStringLiteral("1100"));
}

void TestEditList::suppressionListRemovesByAddress()
{
    EditorFixture f;
    // The handler really deletes the row from the server's state, so the reload after the removal
    // has something different to show. It holds the state's mutex while it does so, as do the
    // other direct changes to rowsOfList in these tests.
    f.server.on(QStringLiteral("RemoveSuppressionRecord")).handle([&f](const RecordedRequest &request) {
        const auto sent = request.requestAs<LM::RemoveSuppressionRecordRequest>();
        QMutexLocker lock(&f.state.mutex);
        f.state.rowsOfList[sent.ListID].removeIf(
            [&sent](const QStringList &row) { return row.value(0) == sent.EmailAddress; });
        return TestSoapServer::xmlReply(TestSoapServer::envelope(
            TestSoapServer::responseElement(QStringLiteral("RemoveSuppressionRecord"), {})));
    });
    f.open(QVListType::QVLT_SUPPRESS, 3);
    // A suppression list has one fixed column, so the editor does not ask the server for field
    // definitions.
    QCOMPARE(f.server.requestCount(QStringLiteral("GetListFields")), 0);
    QCOMPARE(f.editor->gridModel()->columnCount(), 1);
    QCOMPARE(f.editor->gridModel()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(),
             QStringLiteral("Email Address"));

    f.selectRow(1);
    ModalSeam::queueResult(ModalResult::Ok);
    f.server.clearRequests();
    f.editor->btnRemoveRow()->click();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QCOMPARE(ModalSeam::lastShown().text,
             QStringLiteral("Are you sure you want to remove this recipient record?"));
    const auto sent = f.server.requests(QStringLiteral("RemoveSuppressionRecord"))
                          .first()
                          .requestAs<LM::RemoveSuppressionRecordRequest>();
    QCOMPARE(sent.ListID, 21);
    QCOMPARE(sent.EmailAddress, QStringLiteral("s2@example.com"));
    // The editor lowers the count itself, from 3 to 2, and the page it reads again is counted with
    // that total.
    QCOMPARE(f.shown->RecordCount, 2);
    // The page is read again from where it was.
    QCOMPARE(f.server.lastRequest().operation, QStringLiteral("GetListRecords"));
    QCOMPARE(f.counter(), QStringLiteral("1 to 2 of 2 "));
    QCOMPARE(f.cell(1, 0), QStringLiteral("s3@example.com"));
}

void TestEditList::removeNeedsARow()
{
    EditorFixture f;
    f.open(QVListType::QVLT_RECIPIENT, 3);
    // The selection is cleared explicitly, so the test does not depend on whether opening the
    // editor selects a row. The queued Ok closes the message that appears instead of the
    // confirmation.
    f.editor->StringGrid()->clearSelection();
    ModalSeam::queueResult(ModalResult::Ok);
    f.server.clearRequests();
    f.editor->btnRemoveRow()->click();
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Please select a row to remove."));
    QCOMPARE(f.server.requestCount(), 0);
}

void TestEditList::addedRowShowsOnLastPage()
{
    EditorFixture f;
    f.server.on(QStringLiteral("AddRecipientRecord")).handle([&f](const RecordedRequest &request) {
        const auto sent = request.requestAs<LM::AddRecipientRecordRequest>();
        // The values are stored in the order sent, which must be the column order (Email, Name)
        // for the new row to read correctly in the grid.
        QStringList values;
        for (const auto &value : sent.Values)
            values.append(value->Value);
        QMutexLocker lock(&f.state.mutex);
        f.state.rowsOfList[sent.ListID].append(values);
        return TestSoapServer::responseReply(LM::AddRecipientRecordResponse{999});
    });
    f.open(QVListType::QVLT_RECIPIENT, 250);
    // The queue is used up in order: this action fills in the new row window, and the Ok queued
    // after it closes the success message. If some other dialog turns up first, the cast gives
    // null and the dialog is closed, so the modal loop cannot hang.
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *row = qobject_cast<TfrmNewRow *>(dialog);
        if (!row)
            return dialog->done(ModalResult::None);
        row->vedit()->item(0, 1)->setText(QStringLiteral("new@example.com"));
        row->vedit()->item(1, 1)->setText(QStringLiteral("Newcomer"));
        row->btnNext1()->click();
    });
    ModalSeam::queueResult(ModalResult::Ok); // "Row Successfully Added"
    f.editor->btnAddRow()->click();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QVERIFY(ListsFixture::allAnswered());
    QCOMPARE(f.shown->RecordCount, 251);
    // The editor jumps from page 1 to the last page, where the new row is. 251 rows still make
    // three pages, and the last one asks for 251 - 200 = 51 records, which puts the new row at
    // index 50.
    QCOMPARE(f.editor->Page.PageNumber, 3);
    QCOMPARE(f.lastPageRequest().Direction, QVPreviewDirection::QVPD_LAST);
    QCOMPARE(f.lastPageRequest().RecordCount, 51);
    QCOMPARE(f.counter(), QStringLiteral("201 to 251 of 251 "));
    QCOMPARE(f.cell(50, 0), QStringLiteral("new@example.com"));
    QCOMPARE(f.cell(50, 1), QStringLiteral("Newcomer"));
}

void TestEditList::cellHeightsMeasuredOncePerWidth()
{
    EditorFixture f;
    // Opening the list empty keeps the measurement count free of cells from an earlier page.
    f.open(QVListType::QVLT_RECIPIENT, 0);
    {
        QMutexLocker lock(&f.state.mutex);
        f.state.rowsOfList[21] = {{QStringLiteral("a@example.com"),
                                   QStringLiteral("a long text that wraps over several lines at this width")},
                                  {QStringLiteral("b@example.com"), QStringLiteral("short")}};
    }
    f.shown->RecordCount = 2;
    f.editor->btnfirstClick();
    QTableView *grid = f.editor->StringGrid();
    QVERIFY(grid->rowHeight(0) > grid->rowHeight(1));
    QVERIFY(grid->rowHeight(0) <= grid->viewport()->height());
    const int measured = f.editor->cellDelegate()->measurements();
    // Two rows of two columns make four measurements. Sizing the rows again at the same widths
    // must be answered from the stored heights and add none.
    QCOMPARE(measured, 4);
    grid->resizeRowsToContents();
    QCOMPARE(f.editor->cellDelegate()->measurements(), measured);
    // A narrower column measures its own cells again, once.
    const int before = grid->rowHeight(0);
    grid->setColumnWidth(1, 60);
    // Only the two cells of column 1 are measured again, giving six in all. The heights stored for
    // column 0 stay valid because its width did not change.
    QCOMPARE(f.editor->cellDelegate()->measurements(), measured + 2);
    QVERIFY(grid->rowHeight(0) > before);
}

void TestEditList::rowsFitTheirTextWhenItOpens()
{
    EditorFixture f;
    f.open(QVListType::QVLT_RECIPIENT, 2,
           {{QStringLiteral("a@example.com"),
             QStringLiteral("a long text that wraps over several lines at this width")},
            {QStringLiteral("b@example.com"), QStringLiteral("short")}});
    QTableView *grid = f.editor->StringGrid();
    QVERIFY(grid->rowHeight(0) > grid->rowHeight(1));
    const int shown = grid->rowHeight(0);
    grid->resizeRowsToContents();
    // Fitting the rows once more changes nothing, which shows that they already had their final
    // height when the window opened.
    QCOMPARE(grid->rowHeight(0), shown);
}

// The row number column is as wide as the page's highest number needs (the page number times the page
// size, plus 10 pixels): 99,901 shows whole.
void TestEditList::rowNumbersAreNeverCut()
{
    EditorFixture f;
    f.open(QVListType::QVLT_RECIPIENT, 0);
    f.setRows(21, 99950);
    f.shown->RecordCount = 99950;
    f.editor->btnfirstClick();
    f.editor->btnlastClick();
    QVERIFY(ListsFixture::allAnswered());
    QCOMPARE(f.firstRowNumber(), QStringLiteral("99901"));
    const QHeaderView *rowNumbers = f.editor->StringGrid()->verticalHeader();
    const QFontMetrics metrics = rowNumbers->fontMetrics();
    // 99,950 rows make 1000 pages of 100, so the width is taken from 1000 * 100 = 100000, a digit
    // more than the last real row number needs.
    QCOMPARE(rowNumbers->width(), metrics.horizontalAdvance(QStringLiteral("100000")) + 10);
    const int margins = 2 * rowNumbers->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, rowNumbers);
    // The 10 extra pixels also have to cover the style's header margin on both sides, or the
    // digits would be cut although the text width itself fits.
    QVERIFY(rowNumbers->width() >= metrics.horizontalAdvance(QStringLiteral("99950")) + margins);
    // Back on the first page the column narrows to its numbers again.
    f.editor->btnfirstClick();
    QCOMPARE(rowNumbers->width(), metrics.horizontalAdvance(QStringLiteral("100")) + 10);
}

QTEST_MAIN(TestEditList)
#include "tst_editlist.moc"
