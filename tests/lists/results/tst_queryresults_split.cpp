/*
 * Tests dividing query results among new lists, at two levels. The first four tests drive a
 * SegmentTable alone, edit by edit, and check how counts, offsets and the remaining number follow.
 * The others run TfrmSaveList through execModal against the server answers of SplitFixture. There
 * the work happens in a queued ModalSeam action while the dialog is open, and further queue
 * entries answer the message or input boxes it opens. Segment rows count from 0 in the table, but
 * from 1 in the dialog's setSegmentText.
 */
#include "lists/results/SplitSegments.h"
#include "lists/results/frmSaveList.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "server/WsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

using namespace QVWebServices;
using LM = QVListManagerSoap;

namespace {

std::shared_ptr<QVQField> column(qint32 id, const QString &name)
{
    auto field = std::make_shared<QVQField>();
    field->ID = id;
    field->Name = name;
    return field;
}

// The test server with two categories and one list named "Spring" in the first.
struct SplitFixture : WsFixture
{
    // Handed out by CreateRecipientList and raised each time, so the first list made gets 50 and
    // the second 51. That lets a test match each segment to its list.
    qint32 nextListId = 50;

    SplitFixture()
    {
        // The ModalSeam state is shared between tests, so it is cleared here and again in the
        // destructor; otherwise a leftover answer would go to the next test's first dialog.
        ModalSeam::reset();
        CreateListManagerService();
        LM::GetListCategoriesResponse categories;
        for (auto [id, name] : {std::pair{1, "Customers"}, std::pair{2, "Events"}}) {
            auto category = std::make_shared<QVCategory>();
            category->ID = id;
            category->Name = QString::fromLatin1(name);
            categories.result.append(category);
        }
        server.on(QStringLiteral("GetListCategories")).respondWith(categories);
        LM::GetListsResponse lists;
        auto spring = std::make_shared<QVList>();
        spring->ID = 7;
        spring->Name = QStringLiteral("Spring");
        // Spring lies in category 2, the one setUp selects, so a name check in that category finds
        // it.
        spring->CategoryID = 2;
        lists.result = {spring};
        server.on(QStringLiteral("GetLists")).respondWith(lists);
        // The handler keeps a pointer to this fixture in order to count up nextListId, so the
        // fixture must not be copied or moved while the server can still call it.
        server.on(QStringLiteral("CreateRecipientList")).handle([this](const qv::test::RecordedRequest &) {
            LM::CreateRecipientListResponse response;
            response.result = nextListId++;
            return qv::test::TestSoapServer::responseReply(response);
        });
        server.on(QStringLiteral("SplitQueryResults")).respond({});
    }
    ~SplitFixture() { ModalSeam::reset(); }

    // Fills in what the dialog needs before execModal. KeyColumn is an index into Columns, so 0
    // makes Email, field 100, the primary key. Category 2 is "Events".
    void setUp(TfrmSaveList &dialog, int records = 1000)
    {
        dialog.Columns = {column(100, QStringLiteral("Email")), column(101, QStringLiteral("City")),
                          column(102, QStringLiteral("Score"))};
        dialog.KeyColumn = 0;
        dialog.RecordCount = records;
        dialog.CategoryID = 2;
        dialog.Token = token();
        dialog.ListManager = Session().ListManagerService;
    }
};

// The counts as displayed, top to bottom, including the row marked "*" that is not yet a segment.
QStringList counts(const SegmentTable &table)
{
    QStringList result;
    for (const SegmentRow &row : table.rows())
        result.append(row.count);
    return result;
}

} // namespace

class TestQueryResultsSplit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exclusiveSegmentsFollowTheCount();
    void overAllocationTurnsRed();
    void offsetsInNonExclusiveMode();
    void blankRowGoesWithTheDeleteKey();
    void takenNameIsFoundWithoutCreatingAList();
    void repeatedNamesAreRefused();
    void createsListsAndSplitsOnce();
    void cancelledNewCategoryKeepsThePreviousOne();
    void newCategoryComesFirst();
    void everyColumnShowsWhole();
};

void TestQueryResultsSplit::exclusiveSegmentsFollowTheCount()
{
    SegmentTable table;
    table.reset(1000);
    table.setEditText(0, SegmentTable::NameColumn, QStringLiteral("First"), false);
    QCOMPARE(table.rows().size(), 1); // its count already takes every record
    QCOMPARE(table.rows().first().mark, QString());
    // Taking 300 of 1000 leaves 700, which a new row marked "*" offers. That row is only a
    // placeholder until it is named, so the 700 still counts as remaining.
    table.setEditText(0, SegmentTable::CountColumn, QStringLiteral("300"), false);
    QCOMPARE(counts(table), (QStringList{"300", "700"}));
    QCOMPARE(table.rows().at(1).mark, QStringLiteral("*"));
    QCOMPARE(table.remainingText(), QStringLiteral("700"));
    // The name turns the placeholder into a segment: 300 + 700 = 1000, nothing remains, and so no
    // further row is added.
    table.setEditText(1, SegmentTable::NameColumn, QStringLiteral("Second"), false);
    QCOMPARE(table.rows().size(), 2);
    QCOMPARE(table.remainingText(), QStringLiteral("0"));
    QCOMPARE(table.segmentRows(), (QList<int>{0, 1}));
    // A count that is not a number reads as 0, except in the cell being typed.
    table.setEditText(0, SegmentTable::CountColumn, QStringLiteral("x"), false);
    // The typed cell keeps its "x" so that typing is not disturbed, while the last row is worked
    // out as 1000 - 0 = 1000.
    QCOMPARE(table.rows().first().count, QStringLiteral("x"));
    QCOMPARE(table.rows().at(1).count, QStringLiteral("1000"));
}

void TestQueryResultsSplit::overAllocationTurnsRed()
{
    SegmentTable table;
    table.reset(1000);
    table.setEditText(0, SegmentTable::NameColumn, QStringLiteral("A"), false);
    table.setEditText(0, SegmentTable::CountColumn, QStringLiteral("600"), false);
    QCOMPARE(counts(table), (QStringList{"600", "400"}));
    // Nothing is left for the placeholder, which goes; the segments take more than there is.
    table.setEditText(0, SegmentTable::CountColumn, QStringLiteral("1200"), false);
    QCOMPARE(counts(table), (QStringList{"1200"}));
    QVERIFY(table.remainingNegative());
    // The number is not cut off at zero: 1000 - 1200 = -200.
    QCOMPARE(table.remainingText(), QStringLiteral("-200"));
    // A named last row gets 0 instead of going.
    table.setEditText(0, SegmentTable::CountColumn, QStringLiteral("600"), false);
    // Going back to 600 brings the placeholder back with 400, so there is a row 1 to name.
    table.setEditText(1, SegmentTable::NameColumn, QStringLiteral("B"), false);
    table.setEditText(0, SegmentTable::CountColumn, QStringLiteral("1000"), false);
    QCOMPARE(counts(table), (QStringList{"1000", "0"}));
    QCOMPARE(table.remainingText(), QStringLiteral("0"));
    QVERIFY(!table.remainingNegative());
}

// Leaving exclusive mode gives each row an offset at the end of the row before: A takes 300
// records from 0, so B starts at 300. No remaining number is shown in this mode, as segments may
// overlap; with offset 100 B shares records with A.
void TestQueryResultsSplit::offsetsInNonExclusiveMode()
{
    SegmentTable table;
    table.reset(1000);
    table.setEditText(0, SegmentTable::NameColumn, QStringLiteral("A"), false);
    table.setEditText(0, SegmentTable::CountColumn, QStringLiteral("300"), false);
    table.setEditText(1, SegmentTable::NameColumn, QStringLiteral("B"), false);
    table.setEditText(1, SegmentTable::CountColumn, QStringLiteral("200"), false);
    table.setExclusive(false);
    QCOMPARE(table.rows().at(0).offset, QStringLiteral("0"));
    QCOMPARE(table.rows().at(1).offset, QStringLiteral("300"));
    QCOMPARE(table.remainingText(), QStringLiteral("N/A"));
    table.setEditText(1, SegmentTable::OffsetColumn, QStringLiteral("100"), false);
    QCOMPARE(table.remainingText(), QStringLiteral("N/A"));
}

void TestQueryResultsSplit::blankRowGoesWithTheDeleteKey()
{
    SegmentTable table;
    table.reset(1000);
    table.setExclusive(false);
    for (int row = 0; row < 3; ++row)
        table.setEditText(row, SegmentTable::NameColumn, QStringLiteral("L%1").arg(row), false);
    // Outside exclusive mode naming a row adds a fresh one below it, so three names make four
    // rows.
    QCOMPARE(table.rows().size(), 4);
    table.setEditText(1, SegmentTable::NameColumn, QString(), false);
    table.setEditText(1, SegmentTable::OffsetColumn, QString(), false);
    // Only this call passes true, for the Delete key. With the name and the offset already empty,
    // it removes the row, and L2 moves up from row 2 to row 1.
    table.setEditText(1, SegmentTable::CountColumn, QString(), true);
    QCOMPARE(table.rows().size(), 3);
    QCOMPARE(table.rows().at(1).name, QStringLiteral("L2"));
}

void TestQueryResultsSplit::takenNameIsFoundWithoutCreatingAList()
{
    SplitFixture f;
    TfrmSaveList dialog;
    f.setUp(dialog);
    ModalSeam::queueAction([&](QDialog *) {
        // "spring" differs from the existing "Spring" in case only and must still count as taken.
        dialog.setSegmentText(1, SegmentTable::NameColumn, QStringLiteral("spring"));
        dialog.btnCreate()->click();
        // The refused creation leaves the dialog open, so the action has to close it for execModal
        // to return.
        dialog.reject();
    });
    ModalSeam::queueResult(ModalResult::Ok);
    execModal(&dialog);
    const auto shown = ModalSeam::shownDialogs();
    // The save dialog itself is entry 0 and the message it opened is entry 1.
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.at(1).text.contains(QStringLiteral("A list named \"spring\" already exists.")),
             qPrintable(shown.at(1).text));
    QCOMPARE(f.server.requestCount(QStringLiteral("CreateRecipientList")), 0);
    const auto asked = f.server.requests(QStringLiteral("GetLists"));
    // One GetLists request, for the chosen category, is enough for the check.
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().requestAs<LM::GetListsRequest>().CategoryID, 2);
}

void TestQueryResultsSplit::repeatedNamesAreRefused()
{
    SplitFixture f;
    TfrmSaveList dialog;
    f.setUp(dialog);
    ModalSeam::queueAction([&](QDialog *) {
        // Taking 400 of 1000 leaves 600 for a second row, which the test needs for its second
        // name.
        dialog.setSegmentText(1, SegmentTable::CountColumn, QStringLiteral("400"));
        dialog.setSegmentText(1, SegmentTable::NameColumn, QStringLiteral("North"));
        // Spaces at the ends and case are ignored when names are compared, so this repeats
        // "North". The message still quotes the name as it was typed.
        dialog.setSegmentText(2, SegmentTable::NameColumn, QStringLiteral(" NORTH "));
        dialog.btnCreate()->click();
        dialog.reject();
    });
    ModalSeam::queueResult(ModalResult::Ok);
    execModal(&dialog);
    QVERIFY(ModalSeam::shownDialogs().at(1).text.contains(
        QStringLiteral("The list name \" NORTH \" is specified more than once.")));
    // Repeated names are caught before the server is asked for anything.
    QCOMPARE(f.server.requestCount(QStringLiteral("GetLists")), 0);
    QCOMPARE(f.server.requestCount(QStringLiteral("CreateRecipientList")), 0);
}

// Follows a full save: one CreateRecipientList for each segment, then a single SplitQueryResults
// that refers to the new lists by their returned IDs.
void TestQueryResultsSplit::createsListsAndSplitsOnce()
{
    SplitFixture f;
    TfrmSaveList dialog;
    f.setUp(dialog);
    ModalSeam::queueAction([&](QDialog *) {
        // City refuses duplicates, Score is left out.
        dialog.lstColumns()->item(1, 1)->setCheckState(Qt::Checked);
        // Rows of lstColumns follow Columns. Column 0 decides whether a field is taken over and
        // column 1 whether it refuses duplicates.
        dialog.lstColumns()->item(2, 0)->setCheckState(Qt::Unchecked);
        dialog.chkRandom()->setChecked(false);
        dialog.setSegmentText(1, SegmentTable::CountColumn, QStringLiteral("300"));
        dialog.setSegmentText(1, SegmentTable::NameColumn, QStringLiteral("North ✓"));
        dialog.setSegmentText(2, SegmentTable::NameColumn, QStringLiteral("South"));
        dialog.btnCreate()->click();
    });
    ModalSeam::queueResult(ModalResult::Ok); // "Results saved successfully."
    // The action does not close the dialog, so Accepted shows that a successful save closes it by
    // itself.
    QCOMPARE(execModal(&dialog), int(QDialog::Accepted));
    const auto created = f.server.requests(QStringLiteral("CreateRecipientList"));
    QCOMPARE(created.size(), 2);
    const auto first = created.at(0).requestAs<LM::CreateRecipientListRequest>();
    QCOMPARE(first.ListName, QStringLiteral("North ✓"));
    QCOMPARE(first.CategoryID, 2);
    QCOMPARE(first.ListFields.size(), 2);
    QCOMPARE(first.ListFields.at(0)->ID, 100);
    QVERIFY(first.ListFields.at(0)->PrimaryKey);
    // The key refuses duplicates without its box being ticked by the test.
    QVERIFY(!first.ListFields.at(0)->AllowDupes);
    QCOMPARE(first.ListFields.at(1)->ID, 101);
    QVERIFY(!first.ListFields.at(1)->AllowDupes);
    const auto split = f.server.requests(QStringLiteral("SplitQueryResults"));
    QCOMPARE(split.size(), 1);
    const auto sent = split.first().requestAs<LM::SplitQueryResultsRequest>();
    QVERIFY(!sent.Randomize);
    QCOMPARE(sent.Segments.size(), 2);
    QCOMPARE(sent.Segments.at(0)->ListID, 50);
    QCOMPARE(sent.Segments.at(0)->Offset, 0);
    QCOMPARE(sent.Segments.at(0)->Count, 300);
    // The second segment starts where the first ends, at 300, and its 700 is the rest of the 1000
    // records.
    QCOMPARE(sent.Segments.at(1)->ListID, 51);
    QCOMPARE(sent.Segments.at(1)->Offset, 300);
    QCOMPARE(sent.Segments.at(1)->Count, 700);
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Results saved successfully.")));
}

void TestQueryResultsSplit::cancelledNewCategoryKeepsThePreviousOne()
{
    SplitFixture f;
    TfrmSaveList dialog;
    f.setUp(dialog);
    // Starts at -1, which is no category here, so that an action that never ran can't pass for a
    // kept category.
    int selectedAfter = -1;
    ModalSeam::queueAction([&](QDialog *) {
        QCOMPARE(dialog.cbCategory()->currentText(), QStringLiteral("Events"));
        // The last entry of the box is the one that asks for a new category. The handler is called
        // directly, and the input box it opens takes the Rejected queued below.
        dialog.cbCategory()->setCurrentIndex(dialog.cbCategory()->count() - 1);
        dialog.cbCategoryChange();
        selectedAfter = dialog.cbCategory()->currentData().toInt();
        dialog.reject();
    });
    ModalSeam::queueResult(QDialog::Rejected); // the input box
    execModal(&dialog);
    // The choice falls back to category 2, so the dialog is not left on the entry that only opens
    // the input box.
    QCOMPARE(selectedAfter, 2);
    QCOMPARE(f.server.requestCount(QStringLiteral("CreateListCategory")), 0);
}

void TestQueryResultsSplit::newCategoryComesFirst()
{
    SplitFixture f;
    LM::CreateListCategoryResponse made;
    made.result = 9;
    f.server.on(QStringLiteral("CreateListCategory")).respondWith(made);
    TfrmSaveList dialog;
    f.setUp(dialog);
    QString selected;
    ModalSeam::queueAction([&](QDialog *) {
        dialog.cbCategory()->setCurrentIndex(dialog.cbCategory()->count() - 1);
        dialog.cbCategoryChange();
        // Text and ID are joined into one string, so a single comparison checks that the new entry
        // carries the 9 the server returned.
        selected = dialog.cbCategory()->currentText() + QLatin1Char('=') +
                   QString::number(dialog.cbCategory()->currentData().toInt());
        dialog.reject();
    });
    // Taken from the queue while the first action is still running, because cbCategoryChange opens
    // the input box from inside it.
    ModalSeam::queueAction([](QDialog *input) {
        static_cast<QInputDialog *>(input)->setTextValue(QStringLiteral("Neu ✓"));
        input->accept();
    });
    execModal(&dialog);
    QCOMPARE(selected, QStringLiteral("Neu ✓=9"));
    QCOMPARE(dialog.cbCategory()->itemText(0), QStringLiteral("Neu ✓"));
    const auto sent = f.server.requests(QStringLiteral("CreateListCategory"))
                          .first()
                          .requestAs<LM::CreateListCategoryRequest>();
    QCOMPARE(sent.CategoryName, QStringLiteral("Neu ✓"));
    QCOMPARE(sent.parentID, 0);
}

// The segments grid shows all its columns in either mode, inside the dialog.
void TestQueryResultsSplit::everyColumnShowsWhole()
{
    SplitFixture f;
    TfrmSaveList dialog;
    f.setUp(dialog);
    // Collected here and compared after the dialog has closed, one entry for each mode.
    QList<bool> whole;
    ModalSeam::queueAction([&](QDialog *shown) {
        const QTableWidget *grid = dialog.sgSegments();
        for (bool exclusive : {true, false}) {
            // click() is used only when the box differs from the wanted mode, so the loop works
            // whatever state the dialog opens in.
            if (dialog.chkExclusive()->isChecked() != exclusive)
                dialog.chkExclusive()->click();
            // The columns are whole when the header's total length fits the viewport, which means
            // no sideways scrolling, and the grid's right edge lies within the dialog's width.
            whole.append(grid->viewport()->width() >= grid->horizontalHeader()->length() &&
                         grid->geometry().right() < shown->width());
        }
        QVERIFY(shown->width() >= 600);
        shown->done(0);
    });
    execModal(&dialog);
    QCOMPARE(whole, (QList<bool>{true, true}));
}

QTEST_MAIN(TestQueryResultsSplit)
#include "tst_queryresults_split.moc"
