/*
 * Tests what the wizard's results page does with rows: editing one, deleting one, and saving the
 * whole result to a list. Each test builds its own QueryFixture, sets the server answers it needs,
 * runs a query where it needs rows, and then calls the button's handler directly. Dialogs opened
 * on the way are answered from the ModalSeam queue, so the answers have to be queued before the
 * handler is called. The outcome is then read from the recorded requests, the wizard's records and
 * the dialogs shown.
 */
#include "lists/QueryFixture.h"

#include "lists/manager/frmNewList.h"
#include "lists/manager/frmNewRow.h"

#include "foundation/XPButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>

using namespace QVWebServices;
using LM = QVListManagerSoap;

namespace {

// The wizard after a suppression query over the list Bounces: two addresses.
TfrmListQuery &suppressionResults(QueryFixture &f)
{
    // Both answers are in place before the buttons are clicked, because btnExecuteQuery runs the
    // query against them. The count of 2 matches the two records below.
    LM::ExecuteSuppressionListQueryResponse count;
    count.result = 2;
    f.server.on(QStringLiteral("ExecuteSuppressionListQuery")).respondWith(count);
    LM::GetSuppressionQueryResultsResponse records;
    auto first = std::make_shared<QVRecipientRecord>();
    first->Fields = {QStringLiteral("old@example.com")};
    auto second = std::make_shared<QVRecipientRecord>();
    second->Fields = {QStringLiteral("other@example.com")};
    records.result = {first, second};
    f.server.on(QStringLiteral("GetSuppressionQueryResults")).respondWith(records);
    TfrmListQuery &w = f.open(-1);
    // The list is made the tree's current item and also passed to listTreeClick, since no real
    // mouse click happens here. Its 4 comes back as the ListID of UpdateSuppressionRecord.
    f.tree()->setCurrentItem(f.listNode(4));
    w.listTreeClick(f.listNode(4), false);
    w.showPage(QueryPage::Lists);
    f.click("btnNext1");
    f.click("btnExecuteQuery");
    return w;
}

void selectRow(QueryFixture &f, int row)
{
    auto *grid = f.child<QTableView>("StringGrid");
    grid->setCurrentIndex(grid->model()->index(row, 1));
    grid->selectRow(row);
}

// The row dialog's answer: the first value typed over, then Done.
ModalSeam::Action typeFirstValue(const QString &value)
{
    // The value is captured by copy because the lambda runs later, when the dialog is shown and
    // this function has returned. The cast holds only if that dialog is a TfrmNewRow, so the
    // action's place in the queue matters.
    return [value](QDialog *shown) {
        auto *dialog = static_cast<TfrmNewRow *>(shown);
        dialog->vedit()->item(0, 1)->setText(value);
        dialog->btnNext1()->click();
    };
}

} // namespace

class TestQueryResultsRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editingASuppressedAddressUpdatesItInPlace();
    void refusedUpdateShowsTheDialogAgain();
    void editingARecipientRow();
    void rowActionsNeedARow();
    void deletingARecipientRow();
    void saveToListCopiesTheResults();
    void saveToListKeepsASmartListSmart();
};

void TestQueryResultsRows::editingASuppressedAddressUpdatesItInPlace()
{
    QueryFixture f;
    f.server.on(QStringLiteral("UpdateSuppressionRecord")).respond({});
    TfrmListQuery &w = suppressionResults(f);
    selectRow(f, 0);
    // The ä sends non-ASCII text through the dialog, the request and the record, so a lossy
    // conversion on the way would fail the comparisons below.
    ModalSeam::queueAction(typeFirstValue(QStringLiteral("new@exämple.com")));
    w.btnEditRowClick();
    QVERIFY2(f.failures().isEmpty(), qPrintable(f.failures().join(u'\n')));
    // One update: the address is never off the list between a removal and an add.
    QCOMPARE(f.server.requestCount(QStringLiteral("RemoveSuppressionRecord")), 0);
    QCOMPARE(f.server.requestCount(QStringLiteral("AddSuppressionRecord")), 0);
    const auto sent = f.server.requests(QStringLiteral("UpdateSuppressionRecord"))
                          .first()
                          .requestAs<LM::UpdateSuppressionRecordRequest>();
    QCOMPARE(sent.ListID, 4);
    // The request carries the old address beside the new one, which tells the server which entry
    // to change.
    QCOMPARE(sent.OldEmailAddress, QStringLiteral("old@example.com"));
    QCOMPARE(sent.NewEmailAddress, QStringLiteral("new@exämple.com"));
    // The change must reach the record the wizard holds and also the text the model shows for it.
    QCOMPARE(w.Records().first()->Fields.first(), QStringLiteral("new@exämple.com"));
    QCOMPARE(w.resultsModel()->data(w.resultsModel()->index(0, 1)).toString(),
             QStringLiteral("new@exämple.com"));
}

// A refused update reports the server's message and shows the dialog again with what was typed.
// The queue holds one action for each showing: the first types and presses Done, the second notes
// the text and cancels, which ends the edit.
void TestQueryResultsRows::refusedUpdateShowsTheDialogAgain()
{
    QueryFixture f;
    f.server.on(QStringLiteral("UpdateSuppressionRecord"))
        .fault(QStringLiteral("The address is not valid."), 4);
    TfrmListQuery &w = suppressionResults(f);
    selectRow(f, 1);
    QString shownAgainWith;
    ModalSeam::queueAction(typeFirstValue(QStringLiteral("not an address")));
    ModalSeam::queueAction([&](QDialog *shown) {
        // If the dialog is not shown a second time, shownAgainWith stays empty and the comparison
        // below fails.
        shownAgainWith = static_cast<TfrmNewRow *>(shown)->vedit()->item(0, 1)->text();
        shown->reject();
    });
    w.btnEditRowClick();
    QCOMPARE(f.failures(), (QStringList{"The address is not valid."}));
    QCOMPARE(shownAgainWith, QStringLiteral("not an address"));
    QCOMPARE(f.server.requestCount(QStringLiteral("RemoveSuppressionRecord")), 0);
    // After the refusal the record must still hold the old address, so that the results don't show
    // a value the server turned down.
    QCOMPARE(w.Records().at(1)->Fields.first(), QStringLiteral("other@example.com"));
}

void TestQueryResultsRows::editingARecipientRow()
{
    QueryFixture f;
    LM::UpdateRecipientResponse updated;
    updated.result = 2;
    f.server.on(QStringLiteral("UpdateRecipient")).respondWith(updated);
    TfrmListQuery &w = f.open(1);
    f.answerCount(230);
    f.click("btnExecuteQuery");
    selectRow(f, 1);
    // typeFirstValue presses Done at once, which would leave no chance to set the unsubscribed
    // flag, so this action does all the steps itself.
    ModalSeam::queueAction([](QDialog *shown) {
        auto *dialog = static_cast<TfrmNewRow *>(shown);
        dialog->vedit()->item(0, 1)->setText(QStringLiteral("b@example.com"));
        dialog->SetUnsubscribed(true);
        dialog->btnNext1()->click();
    });
    w.btnEditRowClick();
    QVERIFY2(f.failures().isEmpty(), qPrintable(f.failures().join(u'\n')));
    const auto sent =
        f.server.requests(QStringLiteral("UpdateRecipient")).first().requestAs<LM::UpdateRecipientRequest>();
    // ListID is 0 here, while the removal in deletingARecipientRow names list 1. Row 1, counted
    // from 0, is the recipient with ID 2.
    QCOMPARE(sent.ListID, 0);
    QCOMPARE(sent.RecipientID, 2);
    QVERIFY(sent.Unsubscribed);
    // All three result columns are sent, though only the first was typed over.
    QCOMPARE(sent.FieldValues.size(), 3);
    QCOMPARE(sent.FieldValues.first()->FieldID, 100);
    QCOMPARE(sent.FieldValues.first()->Value, QStringLiteral("b@example.com"));
    QVERIFY(w.Records().at(1)->Unsubscribed);
    QCOMPARE(w.Records().at(1)->Fields.first(), QStringLiteral("b@example.com"));
    // The row dialog was given the result columns, the key marked.
    QCOMPARE(Session().ListFields.size(), 3);
    QVERIFY(Session().ListFields.first()->PrimaryKey);
    // For the row dialog the key refuses duplicates; the fields that saveToListCopiesTheResults
    // sends allow them on the key.
    QVERIFY(!Session().ListFields.first()->AllowDupes);
}

void TestQueryResultsRows::rowActionsNeedARow()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    // No query has run, so there is no row to act on and each handler shows a message instead.
    // Each message takes one Ok from the queue, in the order of the calls.
    ModalSeam::queueResult(ModalResult::Ok);
    ModalSeam::queueResult(ModalResult::Ok);
    w.btnEditRowClick();
    w.btnDeleteRowClick();
    const auto shown = ModalSeam::shownDialogs();
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown.at(0).text.contains(QStringLiteral("Please select a row to edit")));
    QVERIFY(shown.at(1).text.contains(QStringLiteral("Please select a row to delete.")));
}

void TestQueryResultsRows::deletingARecipientRow()
{
    QueryFixture f;
    f.server.on(QStringLiteral("RemoveRecipient")).respond({});
    TfrmListQuery &w = f.open(1);
    f.answerCount(230);
    f.click("btnExecuteQuery");
    selectRow(f, 4);
    // Counted after the query has fetched its own pages, so that the last check sees only what the
    // deletion adds.
    const int pagesBefore = f.server.requestCount(QStringLiteral("GetQueryResults"));
    ModalSeam::queueResult(ModalResult::No);
    w.btnDeleteRowClick();
    // Answering No must stop the removal before the server is asked. The second call then works on
    // the same row.
    QCOMPARE(f.server.requestCount(QStringLiteral("RemoveRecipient")), 0);
    ModalSeam::queueResult(ModalResult::Yes);
    w.btnDeleteRowClick();
    const auto sent =
        f.server.requests(QStringLiteral("RemoveRecipient")).first().requestAs<LM::RemoveRecipientRequest>();
    QCOMPARE(sent.ListIDs, (ArrayOfInt{1}));
    QCOMPARE(sent.RecipientID, 5);
    // One recipient less: 230 - 1 = 229, in the paging and in the label alike. The single extra
    // GetQueryResults refreshes the rows after the removal.
    QCOMPARE(w.Paging.ResultCount, 229);
    QCOMPARE(f.child<QLabel>("lbStatus")->text(), QStringLiteral("Total Results: 229"));
    QCOMPARE(f.server.requestCount(QStringLiteral("GetQueryResults")), pagesBefore + 1);
}

// Saving takes two requests: CreateRecipientList returns the ID of the new list, 77 here, and
// SplitQueryResults then names that ID as the target of the results.
void TestQueryResultsRows::saveToListCopiesTheResults()
{
    QueryFixture f;
    LM::CreateRecipientListResponse created;
    created.result = 77;
    f.server.on(QStringLiteral("CreateRecipientList")).respondWith(created);
    f.server.on(QStringLiteral("SplitQueryResults")).respond({});
    TfrmListQuery &w = f.open(1);
    f.answerCount(230);
    f.click("btnExecuteQuery");
    ModalSeam::queueAction([](QDialog *shown) {
        auto *dialog = static_cast<TfrmNewList *>(shown);
        // A failing check in here returns from the lambda only, so the Done click after it would
        // not happen.
        QVERIFY(!dialog->cbListType()->isEnabled());
        QCOMPARE(dialog->cbCategory()->currentText(), QStringLiteral("Customers"));
        dialog->txtName()->setText(QStringLiteral("Kept ✓"));
        dialog->btnDone()->click();
    });
    w.XPButton3Click();
    QVERIFY2(f.failures().isEmpty(), qPrintable(f.failures().join(u'\n')));
    const auto create = f.server.requests(QStringLiteral("CreateRecipientList"))
                            .first()
                            .requestAs<LM::CreateRecipientListRequest>();
    QCOMPARE(create.ListName, QStringLiteral("Kept ✓"));
    QCOMPARE(create.CategoryID, 10);
    QVERIFY(!create.ListCriteria);
    QCOMPARE(create.ListFields.size(), 3);
    QVERIFY(create.ListFields.first()->PrimaryKey);
    QVERIFY(create.ListFields.first()->AllowDupes);
    const auto split = f.server.requests(QStringLiteral("SplitQueryResults"))
                           .first()
                           .requestAs<LM::SplitQueryResultsRequest>();
    QCOMPARE(split.Segments.size(), 1);
    QCOMPARE(split.Segments.first()->ListID, 77);
    // One segment from offset 0 with count 230 covers the whole result.
    QCOMPARE(split.Segments.first()->Offset, 0);
    QCOMPARE(split.Segments.first()->Count, 230);
    QVERIFY(!split.Randomize);
}

void TestQueryResultsRows::saveToListKeepsASmartListSmart()
{
    QueryFixture f;
    f.server.on(QStringLiteral("UpdateList")).respond({});
    f.server.on(QStringLiteral("RefreshSmartLists")).respond({});
    TfrmListQuery &w = f.open(1);
    f.answerCount(12);
    f.click("btnExecuteQuery");
    // The list becomes a smart one by having ListCriteria at all; the object is empty. The dialog
    // must then open with the list's name and the smart list box ticked.
    w.ChosenList->Name = QStringLiteral("Smart");
    w.ChosenList->ListCriteria = std::make_shared<QVListCriteria>();
    ModalSeam::queueAction([](QDialog *shown) {
        auto *dialog = static_cast<TfrmNewList *>(shown);
        QCOMPARE(dialog->txtName()->text(), QStringLiteral("Smart"));
        QVERIFY(dialog->ckCreateSmartlist()->isChecked());
        dialog->btnDone()->click();
    });
    w.XPButton3Click();
    const auto update =
        f.server.requests(QStringLiteral("UpdateList")).first().requestAs<LM::UpdateListRequest>();
    QCOMPARE(update.ListID, w.ChosenList->ID);
    QVERIFY(update.ListCriteria);
    // The criteria assigned above were empty, so the list 1 sent here stems from the query itself.
    QCOMPARE(update.ListCriteria->IncludeLists, (ArrayOfInt{1}));
    QCOMPARE(f.server.requests(QStringLiteral("RefreshSmartLists"))
                 .first()
                 .requestAs<LM::RefreshSmartListsRequest>()
                 .ListIDs,
             (ArrayOfInt{w.ChosenList->ID}));
    // The existing list is updated and refreshed under its own ID, and no second list may appear.
    QCOMPARE(f.server.requestCount(QStringLiteral("CreateRecipientList")), 0);
}

// Supplies main() with the application object that widgets need. The .moc is included because the
// Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestQueryResultsRows)
#include "tst_queryresults_rows.moc"
