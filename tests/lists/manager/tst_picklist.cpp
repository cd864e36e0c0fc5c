/*
 * Tests two pickers, one for lists by category and one for lookup tables, by running them with
 * queued actions against scripted server replies. The scripts answer by the ID in the request, so
 * a test steers the outcome through the category or creative it opens: rows, no rows or a fault.
 * The actions click in the shown dialog and check its views, and the test then reads the choice
 * from the dialog's public fields after the modal call. Entries in the modal queue are used in
 * order, so a message box that a click brings up needs its answer queued between two actions for
 * the picker.
 */
#include "lists/ListDialogsFixture.h"

#include "lists/manager/frmPickList.h"
#include "lists/manager/frmPickLookup.h"

#include "foundation/XPButton.h"

#include <QCheckBox>
#include <QListView>

using namespace QVWebServices;
using namespace lists_test;
using namespace listdialogs;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;
using S = QVListManagerSoap;

namespace {

// The position in the view is the ID less one. Category 3, at row 2, has no lists in scriptLists,
// and category 4, at row 3, is answered with a fault.
ArrayOfQVListCategory categories()
{
    return {listCategory(1, QStringLiteral("One")), listCategory(2, QStringLiteral("Two")),
            listCategory(3, QStringLiteral("Empty")), listCategory(4, QStringLiteral("Broken"))};
}

// Answers GetLists by category: two lists for 1, one for 2, a fault for 4 and an empty result for
// anything else.
void scriptLists(TestSoapServer &server)
{
    server.on(QStringLiteral("GetLists")).handle([](const RecordedRequest &request) {
        const int categoryID = request.parameter(QStringLiteral("CategoryID")).text.toInt();
        // The fault goes out with HTTP status 500 and leaves the handler before a normal response
        // is built.
        if (categoryID == 4)
            return TestSoapServer::xmlReply(TestSoapServer::faultEnvelope(QStringLiteral("Category locked"),
                                                                          TestSoapServer::faultDetail(15)),
                                            500);
        S::GetListsResponse response;
        if (categoryID == 1) {
            response.result = {list(11, QStringLiteral("Alpha"), 1, QVListType::QVLT_RECIPIENT, 120),
                               list(12, QStringLiteral("Beta"), 1, QVListType::QVLT_SUPPRESS, 5)};
            // Alpha is given a description so that the tool tip can be checked after a click on
            // it.
            response.result.first()->Description = QStringLiteral("Customers of the spring fair");
        } else if (categoryID == 2) {
            response.result = {list(21, QStringLiteral("Gamma"), 2, QVListType::QVLT_MD5SUPPRESSION, 9)};
        }
        return TestSoapServer::responseReply(response);
    });
}

// The cast is unchecked, so use this just in actions that are queued for the list picker itself,
// not for a message box it opens.
TfrmPickList *pickList(QDialog *dialog)
{
    return static_cast<TfrmPickList *>(dialog);
}

// A row counts when it is both current and selected. A view can have a current index with nothing
// selected, and that gives -1 here, as does having no current index.
int currentRow(QListView *view)
{
    const QModelIndex index = view->currentIndex();
    return index.isValid() && view->selectionModel()->isSelected(index) ? index.row() : -1;
}

// Takes the row in the view and not the category ID: row 3 opens category 4.
void openCategory(TfrmPickList *dlg, int row)
{
    clickItem(dlg->lstCategories(), dlg->lstCategories()->model()->index(row, 0));
}

// Name and record count follow from the ID, so table 4 becomes "Table 4" with 40 records and can
// be recognised by either.
ArrayOfQVLookupTable tables(const QList<qint32> &ids)
{
    ArrayOfQVLookupTable result;
    for (qint32 id : ids) {
        auto table = std::make_shared<QVLookupTable>();
        table->ID = id;
        table->Name = QStringLiteral("Table %1").arg(id);
        table->RecordCount = id * 10;
        result.append(table);
    }
    return result;
}

// CreativeID 0 asks for the tables of all creatives and gets four; any other ID gets tables 3 and
// 4. Table 4 therefore sits at row 1 in the short list and at row 3 in the full one.
void scriptLookups(TestSoapServer &server)
{
    server.on(QStringLiteral("GetLookupTables")).handle([](const RecordedRequest &request) {
        const int creativeID = request.parameter(QStringLiteral("CreativeID")).text.toInt();
        return TestSoapServer::responseReply(
            S::GetLookupTablesResponse{creativeID == 0 ? tables({1, 2, 3, 4}) : tables({3, 4})});
    });
}

// Unchecked like pickList, and meant for actions that meet the lookup picker.
TfrmPickLookup *pickLookup(QDialog *dialog)
{
    return static_cast<TfrmPickLookup *>(dialog);
}

} // namespace

class TestPickList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unknownCategoryOpensTheFirst();
    void chosenListCarriesItsCategory();
    void emptyCategoryRefusesDone();
    void doubleClickChooses();
    void failedCategoryKeepsShownLists();
    void splitterLimits_data();
    void splitterLimits();
    void splitterDragResizesCategories();

    void lookupShowAllRoundTrip();
    void lookupDoneWithoutSelection();
    void lookupFailureKeepsRows();
};

// Neither the category nor the list asked for exists. The picker must fall back to the first of
// each and write the category it really opened back to CategoryID.
void TestPickList::unknownCategoryOpensTheFirst()
{
    ListsFixture f;
    scriptLists(f.server);
    TfrmPickList dialog;
    dialog.Categories = categories();
    dialog.CategoryID = 77;
    dialog.ListID = 99;
    ModalSeam::queueAction([&](QDialog *d) {
        TfrmPickList *dlg = pickList(d);
        // A failing QCOMPARE returns from this action and not from the test function, so the steps
        // after it, including the click that closes the dialog, are skipped.
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Korvanta Mailhouse"));
        QCOMPARE(currentRow(dlg->lstCategories()), 0);
        QCOMPARE(dlg->CategoryID, 1);
        QCOMPARE(dlg->lstLists()->model()->rowCount(), 2);
        QCOMPARE(currentRow(dlg->lstLists()), 0); // ListID 99 is not in the category
        clickItem(dlg->lstLists(), dlg->lstLists()->model()->index(0, 0));
        QCOMPARE(dlg->lstLists()->toolTip(), QStringLiteral("Customers of the spring fair"));
        dlg->btnCancel()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Cancel));
    const RecordedRequest request = f.server.lastRequest();
    QCOMPARE(request.parameter(QStringLiteral("Token")).text, WsFixture::token());
    QCOMPARE(request.parameter(QStringLiteral("CategoryID")).text, QStringLiteral("1"));
    // The list types are looked for in the parameter's raw XML, to show that MD5 suppression lists
    // are among the kinds asked for.
    QVERIFY(
        request.parameter(QStringLiteral("ListTypes")).xml.contains(QLatin1String("QVLT_MD5SUPPRESSION")));
}

void TestPickList::chosenListCarriesItsCategory()
{
    ListsFixture f;
    scriptLists(f.server);
    TfrmPickList dialog;
    dialog.Categories = categories();
    dialog.CategoryID = 1;
    dialog.ListID = 12;
    ModalSeam::queueAction([&](QDialog *d) {
        TfrmPickList *dlg = pickList(d);
        QCOMPARE(currentRow(dlg->lstLists()), 1); // the list asked for
        // Goes through the empty category before opening category 2, so the view has to be emptied
        // and filled again before Gamma is clicked.
        openCategory(dlg, 2);
        openCategory(dlg, 1);
        clickItem(dlg->lstLists(), dlg->lstLists()->model()->index(0, 0));
        dlg->btnDone()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    // The dialog started with category 1 and list 12; all four fields must now describe the
    // clicked list and the category it belongs to.
    QCOMPARE(dialog.CategoryID, 2);
    QCOMPARE(dialog.ListID, 21);
    QCOMPARE(dialog.ListName, QStringLiteral("Gamma"));
    QCOMPARE(dialog.ListType, QVListType::QVLT_MD5SUPPRESSION);
}

// With nothing to choose, Done must show a message and leave the picker open.
void TestPickList::emptyCategoryRefusesDone()
{
    ListsFixture f;
    scriptLists(f.server);
    TfrmPickList dialog;
    dialog.Categories = categories();
    dialog.CategoryID = 3;
    bool stayed = false;
    ModalSeam::queueAction([](QDialog *d) {
        QCOMPARE(pickList(d)->lstLists()->model()->rowCount(), 0);
        pickList(d)->btnDone()->click();
    });
    // Answers the message that Done brings up. The action queued after it then meets the picker
    // again, which proves that the picker did not close.
    ModalSeam::queueResult(ModalResult::Ok);
    ModalSeam::queueAction([&](QDialog *d) {
        stayed = d->isVisible();
        pickList(d)->btnCancel()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Cancel));
    QVERIFY(stayed);
    // Shown dialogs are counted from 0: the picker is the first and the message the second.
    QCOMPARE(ModalSeam::shownDialogs().at(1).text, QStringLiteral("No list is selected."));
}

void TestPickList::doubleClickChooses()
{
    ListsFixture f;
    scriptLists(f.server);
    TfrmPickList dialog;
    dialog.Categories = categories();
    dialog.CategoryID = 1;
    ModalSeam::queueAction([](QDialog *d) {
        // Row 1 is Beta. No Done click follows, so the double click alone must choose the list and
        // close with Ok.
        doubleClickItem(pickList(d)->lstLists(), pickList(d)->lstLists()->model()->index(1, 0));
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    QCOMPARE(dialog.ListID, 12);
    QCOMPARE(dialog.ListName, QStringLiteral("Beta"));
}

// A category whose lists cannot be fetched leaves the lists shown before valid and choosable.
void TestPickList::failedCategoryKeepsShownLists()
{
    ListsFixture f;
    scriptLists(f.server);
    TfrmPickList dialog;
    dialog.Categories = categories();
    dialog.CategoryID = 1;
    dialog.ListID = 12;
    ModalSeam::queueAction([&](QDialog *d) {
        TfrmPickList *dlg = pickList(d);
        // Row 3 is category 4, whose request is answered with the fault.
        openCategory(dlg, 3);
        QCOMPARE(f.failures.size(), 1);
        QCOMPARE(dlg->Lists.size(), 2);
        QCOMPARE(dlg->lstLists()->model()->rowCount(), 2);
        // The highlight goes back to the category whose lists are still on show, so the two views
        // keep agreeing.
        QCOMPARE(currentRow(dlg->lstCategories()), 0);
        dlg->lstLists()->viewport()->repaint(); // the rows still have their lists
        // Done still works on the old selection, which is why list 12 and category 1 come back
        // below.
        dlg->btnDone()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    QVERIFY(f.failures.first().contains(QLatin1String("Category locked")));
    QCOMPARE(dialog.ListID, 12);
    QCOMPARE(dialog.CategoryID, 1);
}

void TestPickList::splitterLimits_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("expected"); // -1: nothing happens
    // Category list from 10, list column ends at 360.
    QTest::newRow("within 10 of the left edge") << 20 << -1;
    // The width is the mouse position less the left edge: 21 - 10 = 11. Position 20, exactly 10
    // from the edge, is still refused.
    QTest::newRow("just past") << 21 << 11;
    QTest::newRow("middle") << 150 << 140;
    // The right-hand limit is 360 - 60 = 300 and is itself refused; 299 is the last position
    // accepted and gives 299 - 10 = 289.
    QTest::newRow("within 60 of the right edge") << 300 << -1;
    QTest::newRow("just before") << 299 << 289;
}

void TestPickList::splitterLimits()
{
    QFETCH(int, x);
    QFETCH(int, expected);
    // An empty optional means that the move is ignored; it becomes -1 to fit the int column.
    const std::optional<int> width = pickListSplitterWidth(x, 10, 360);
    QCOMPARE(width.value_or(-1), expected);
}

void TestPickList::splitterDragResizesCategories()
{
    TfrmPickList dialog;
    dialog.show();
    // Positions and widths are read from the window, so it has to be on screen and laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QListView *categoriesView = dialog.lstCategories();
    // The splitter takes positions in dialog coordinates, so the view's left edge is mapped to the
    // dialog. A move to left + 100 then means a width of 100.
    const int left = categoriesView->mapTo(&dialog, QPoint(0, 0)).x();
    dialog.SplitterMouseMove(left + 100);
    QCOMPARE(categoriesView->width(), 100);
    // Five pixels from the edge lies within the refused strip, so the width of 100 must stay.
    dialog.SplitterMouseMove(left + 5);
    QCOMPARE(categoriesView->width(), 100);
    dialog.hide();
}

void TestPickList::lookupShowAllRoundTrip()
{
    ListsFixture f;
    scriptLookups(f.server);
    // Declared outside the inner block so that it outlives the dialog and shows that the table is
    // shared with the caller, not owned by the dialog alone.
    std::shared_ptr<QVLookupTable> chosen;
    {
        TfrmPickLookup dialog;
        dialog.ListManager = Session().ListManagerService;
        // This token differs from the session's; the requests listed at the end must carry it.
        // Where a test sets none, as in lookupDoneWithoutSelection, the session's token is sent.
        dialog.Token = QStringLiteral("import-token");
        dialog.CreativeID = 8;
        dialog.LookupID = 4;
        ModalSeam::queueAction([&](QDialog *d) {
            TfrmPickLookup *dlg = pickLookup(d);
            QVERIFY(!dlg->chkShowAll()->isChecked());
            QCOMPARE(dlg->lstLookups()->model()->rowCount(), 2);
            QCOMPARE(currentRow(dlg->lstLookups()), 1);
            // Switching to all tables and back must keep table 4 selected although its row moves
            // from 1 to 3 and back to 1, so the selection follows the ID and not the row.
            dlg->chkShowAll()->click();
            QCOMPARE(dlg->lstLookups()->model()->rowCount(), 4);
            QCOMPARE(currentRow(dlg->lstLookups()), 3);
            dlg->chkShowAll()->click();
            QCOMPARE(dlg->lstLookups()->model()->rowCount(), 2);
            QCOMPARE(currentRow(dlg->lstLookups()), 1);
            dlg->btnDone()->click();
        });
        QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
        QCOMPARE(dialog.LookupID, 4);
        QCOMPARE(dialog.LookupTable, dialog.Selected);
        chosen = dialog.Selected;
    }
    QVERIFY(chosen);
    QCOMPARE(chosen->Name, QStringLiteral("Table 4")); // still valid after the dialog went
    QStringList asked;
    for (const RecordedRequest &request : f.server.requests(QStringLiteral("GetLookupTables")))
        asked.append(WsFixture::parameterTexts(request).join(QLatin1Char(' ')));
    // Three requests, the last equal to the first: going back asks the server again instead of
    // using rows kept from before.
    QCOMPARE(asked, (QStringList{"Token=import-token CreativeID=8", "Token=import-token CreativeID=0",
                                 "Token=import-token CreativeID=8"}));
}

void TestPickList::lookupDoneWithoutSelection()
{
    ListsFixture f;
    scriptLookups(f.server);
    TfrmPickLookup dialog;
    dialog.CreativeID = 0;
    dialog.LookupID = 55;
    ModalSeam::queueAction([](QDialog *d) {
        // Creative 0 already means all tables, so the box starts out checked.
        QVERIFY(pickLookup(d)->chkShowAll()->isChecked());
        // An unknown lookup ID selects nothing, whereas the list picker falls back to its first
        // row. That is why Done has something to refuse here.
        QCOMPARE(currentRow(pickLookup(d)->lstLookups()), -1);
        pickLookup(d)->btnDone()->click();
    });
    ModalSeam::queueResult(ModalResult::Ok);
    ModalSeam::queueAction([](QDialog *d) { pickLookup(d)->btnCancel()->click(); });
    QCOMPARE(execModal(&dialog), int(ModalResult::Cancel));
    QCOMPARE(ModalSeam::shownDialogs().at(1).text, QStringLiteral("No list is selected."));
    QVERIFY(!dialog.Selected);
    QCOMPARE(f.server.lastRequest().parameter(QStringLiteral("Token")).text, WsFixture::token());
}

void TestPickList::lookupFailureKeepsRows()
{
    ListsFixture f;
    // The first request gets two tables and the next one a fault, so opening succeeds and the
    // click on the box fails.
    f.server.on(QStringLiteral("GetLookupTables"))
        .respondWith(S::GetLookupTablesResponse{tables({3, 4})})
        .then()
        .fault(QStringLiteral("Lookup store down"), 15);
    TfrmPickLookup dialog;
    dialog.CreativeID = 8;
    dialog.LookupID = 3;
    ModalSeam::queueAction([&](QDialog *d) {
        TfrmPickLookup *dlg = pickLookup(d);
        dlg->chkShowAll()->click();
        QCOMPARE(f.failures.size(), 1);
        // The failed load must not have cleared the tables kept by the dialog, because the rows on
        // show still refer to them.
        QCOMPARE(dlg->Lookups.size(), 2);
        QCOMPARE(dlg->lstLookups()->model()->rowCount(), 2);
        dlg->lstLookups()->viewport()->repaint();
        dlg->btnDone()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    QCOMPARE(dialog.LookupID, 3);
}

QTEST_MAIN(TestPickList)
#include "tst_picklist.moc"
