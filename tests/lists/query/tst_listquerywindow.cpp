/*
 * Drives the list query window through its widgets and handlers, then checks what it shows, what
 * its controller holds and what it sent to a test SOAP server. The usual path is to build a
 * QueryFixture, open the window on a list ID (-1 for none chosen), act on the widgets and compare.
 * Server replies and message box answers must be in place before the action that needs them,
 * because the request or the question comes up inside that click. ModalSeam, Session() and
 * listsHooks() are shared state reached from outside the fixture, so a test that changes them
 * affects what runs after it.
 */
#include "BusyWindowCloser.h"
#include "lists/ItemClicks.h"
#include "lists/ListsHooks.h"
#include "lists/QueryFixture.h"
#include "lists/query/frmListQuery.h"
#include "lists/results/ListQueryResults.h"

#include "foundation/ModalSeam.h"
#include "server/WsFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <thread>

using namespace QVWebServices;
using namespace std::chrono_literals;

using namespace queryfixture;

// Qt Test runs the private slots as tests in the order declared here, and a slot ending in _data
// supplies the rows for the slot of the same name. The class has no data members: each test, and
// each data row, builds its own fixture with its own window and server.
class TestListQueryWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openingIncludesTheChosenList();
    void listClicksFollowThePrimaryKey();
    void selectCategoryKeepsThePrimaryKeyRule();
    void doneRebuildsFieldRowsForNewLists();
    void fieldRowPartResetsWithItsField();
    void storedFieldRowsComeBack_data();
    void storedFieldRowsComeBack();
    void parenthesesAreCheckedInOrder();
    void controllerFollowsTheRows();
    void blankLinesAreNotValues_data();
    void blankLinesAreNotValues();
    void wheelOverRowsLeavesThemAlone();
    void executeShowsTheFirstPageAndPages();
    void resultRowsOfOneLineAreOfOneHeight();
    void joiningWordsShowWhole();
    void mistypedDecimalIsRefusedBeforeTheServer();
    void cancelledRunSaysSo();
    void smartListRefreshStoresItsCriteria();
    void suppressionQuery();
    void changingListsAsksFirst();
    void closingAsksWhenWorkWouldBeLost_data();
    void closingAsksWhenWorkWouldBeLost();
    void eventPagesBuildTheEventPart();
    void hookOpensTheWizardForTheSessionList();
};

// Opening with list 1 already chosen skips the choice of lists: the list is included, its key is
// taken over and the summary page is in front. The marks are tree icon indexes, cast to int so
// that QCOMPARE gets two values of one type.
void TestListQueryWindow::openingIncludesTheChosenList()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    QCOMPARE(f.mark(1), int(TfrmListQuery::ImgIncluded));
    QCOMPARE(f.mark(2), int(TfrmListQuery::ImgList));
    QCOMPARE(f.mark(3), int(TfrmListQuery::ImgNotCombinable));
    QCOMPARE(w.controller().PrimaryKeyFieldID, 100);
    QCOMPARE(w.IncludedListIndexes.size(), 1);
    // IncludedListIndexes holds positions in the controller's QueryLists, not list IDs, so the ID
    // has to be read through that container.
    QCOMPARE(w.controller().QueryLists.at(w.IncludedListIndexes.first())->ID, 1);
    QCOMPARE(w.controller().ResultFieldIndexes.size(), 3);
    // The four leading spaces are part of the expected text, so a list name printed at the margin
    // fails here.
    QVERIFY(f.child<QTextEdit>("reLists")->toPlainText().contains(QStringLiteral("    Members")));
    QCOMPARE(w.currentPage(), w.page("shtsummary"));
    const auto request = f.server.requests(QStringLiteral("GetListsAndFields")).first();
    QVERIFY(WsFixture::parameterTexts(request).contains(QStringLiteral("ListCategoryID=10")));
}

// Walks the rule that included lists share one primary key. The second argument of listTreeClick
// stands for Shift, which excludes a list, while a plain click includes it or takes it out again.
void TestListQueryWindow::listClicksFollowThePrimaryKey()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(-1);
    QTreeWidget *tree = f.tree();
    QCOMPARE(f.mark(1), int(TfrmListQuery::ImgList));
    // Shift on a list while nothing is included: the exclusion is dropped at once.
    tree->setCurrentItem(f.listNode(2));
    // The handler is called directly, so no mouse event moves the selection; that is why the node
    // is made current first, as a real click would do.
    w.listTreeClick(f.listNode(2), true);
    QCOMPARE(f.mark(2), int(TfrmListQuery::ImgList));
    // Including Accounts leaves the lists of the other key uncombinable; un-including it restores them.
    tree->setCurrentItem(f.listNode(3));
    w.listTreeClick(f.listNode(3), false);
    QCOMPARE(f.mark(3), int(TfrmListQuery::ImgIncluded));
    QCOMPARE(f.mark(1), int(TfrmListQuery::ImgNotCombinable));
    w.listTreeClick(f.listNode(3), false);
    QCOMPARE(f.mark(3), int(TfrmListQuery::ImgList));
    QCOMPARE(f.mark(1), int(TfrmListQuery::ImgList));
    // -1 means no key. It has to come back with the last included list, or the next inclusion
    // would still be bound to the key of a list that is no longer in the query.
    QCOMPARE(w.controller().PrimaryKeyFieldID, -1);
    // A click where the tree has no node changes nothing.
    w.listTreeClick(nullptr, false);
    QCOMPARE(f.mark(3), int(TfrmListQuery::ImgList));
}

// Presses the category button from two starting points. With nothing included, list 1 sets key
// 100, list 2 joins it and list 3 drops out; with list 3 included beforehand, the same button
// leaves lists 1 and 2 out instead.
void TestListQueryWindow::selectCategoryKeepsThePrimaryKeyRule()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(-1);
    QTreeWidget *tree = f.tree();
    tree->setCurrentItem(tree->topLevelItem(0));
    f.click("btnSelectCat");
    // The first list decides the key: Accounts, of another key, is not included with them.
    QCOMPARE(f.mark(1), int(TfrmListQuery::ImgIncluded));
    QCOMPARE(f.mark(2), int(TfrmListQuery::ImgIncluded));
    QCOMPARE(f.mark(3), int(TfrmListQuery::ImgNotCombinable));
    QCOMPARE(w.controller().PrimaryKeyFieldID, 100);

    // "Clear Selection", then Accounts first: only the lists of its key join it.
    f.click("btnClearSelection");
    // Clearing has to release the key as well as the lists. If the key stayed at 100, list 3 would
    // still be marked as not combinable and could not be included next.
    QCOMPARE(f.mark(1), int(TfrmListQuery::ImgList));
    QCOMPARE(f.mark(3), int(TfrmListQuery::ImgList));
    tree->setCurrentItem(f.listNode(3));
    w.listTreeClick(f.listNode(3), false);
    f.click("btnSelectCat");
    QCOMPARE(f.mark(3), int(TfrmListQuery::ImgIncluded));
    QCOMPARE(f.mark(1), int(TfrmListQuery::ImgNotCombinable));
    QCOMPARE(f.mark(2), int(TfrmListQuery::ImgNotCombinable));
}

// Leaving the lists page rebuilds the field rows when the included lists have changed and leaves
// them alone otherwise, because other lists can offer other fields.
void TestListQueryWindow::doneRebuildsFieldRowsForNewLists()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    f.child<QCheckBox>("chkFieldCriteria")->click();
    QCOMPARE(w.FieldRows.size(), size_t(1));
    // FieldRows owns the panel. The raw pointer serves to recognise the same object later and must
    // not be followed once the rows have been rebuilt.
    TFieldPanel *row = w.FieldRows.front().get();
    chooseText(row->FieldCombo, QStringLiteral("Joined"));
    // Done with the same lists keeps the row as it is.
    w.showPage(QueryPage::Lists);
    f.click("btnNext1");
    // Comparing addresses shows that the panel itself survived, and with it whatever the user had
    // entered, which an equal field name alone would not prove.
    QCOMPARE(w.FieldRows.front().get(), row);
    // Another list of the same key included: the row is rebuilt, its second date set to the moment.
    f.tree()->setCurrentItem(f.listNode(2));
    w.listTreeClick(f.listNode(2), false);
    w.showPage(QueryPage::Lists);
    f.click("btnNext1");
    QCOMPARE(w.IncludedListIndexes.size(), 2);
    QCOMPARE(w.FieldRows.size(), size_t(1));
    // The row is fetched again from FieldRows, since the old pointer may dangle by now. The
    // rebuilt panel has to come back with the field that was chosen before.
    QCOMPARE(w.FieldRows.front()->FieldCombo->currentText(), QStringLiteral("Joined"));
    QCOMPARE(w.currentPage(), w.page("shtsummary"));
    QVERIFY(f.child<QTextEdit>("reField")->toPlainText().contains(QStringLiteral("Joined")));
}

// A part narrows a field, such as the domain of an e-mail address or the month of a date, and
// belongs to the field it was chosen for. Each change of field below has to bring it back to none,
// which PartCodeValue reports as 0.
void TestListQueryWindow::fieldRowPartResetsWithItsField()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    f.child<QCheckBox>("chkFieldCriteria")->click();
    TFieldPanel *row = w.FieldRows.front().get();
    chooseText(row->FieldCombo, QStringLiteral("Email"));
    QVERIFY(row->EmailPartCombo->isVisibleTo(row));
    chooseEntry(row->EmailPartCombo, 3); // "Domain"
    QCOMPARE(row->PartCodeValue(), int(QVFieldSubType::QVFST_EMAIL_DOMAIN));
    // Another field: the e-mail part means nothing for it and is not sent.
    chooseText(row->FieldCombo, QStringLiteral("Score"));
    row->ValueEdit1->setText(QStringLiteral("2.5"));
    QCOMPARE(row->PartCodeValue(), 0);
    const auto criteria = row->GetCriteria();
    // The criteria sent are checked as well as the box: a part left over from Email would
    // otherwise go out with a decimal field. The typed "2.5" arrives as a double in DValue.
    QCOMPARE(criteria->FieldSubType, QVFieldSubType::QVFST_NA);
    QCOMPARE(criteria->QueryType, QVFieldQueryType::QVQT_DECIMALFIELD);
    QCOMPARE(criteria->DValue, (QList<double>{2.5}));

    // A date part does not survive a change to another date either.
    chooseText(row->FieldCombo, QStringLiteral("Joined"));
    chooseEntry(row->DatePartCombo, 4); // "Time"
    // The comparisons offered depend on the part: "Time" leaves four, a whole date has six. The
    // count thus shows whether the comparison box was refilled along with the part.
    QCOMPARE(row->OperatorCombo->count(), 4);
    // Both fields are dates, so the reset cannot rest on a change of field type; choosing another
    // field of the same type must clear the part too.
    chooseText(row->FieldCombo, QStringLiteral("[Date Added]"));
    QCOMPARE(row->PartCodeValue(), 0);
    QCOMPARE(row->OperatorCombo->count(), 6);
}

// Each row describes a field row by the entries a user would pick. "part" counts in the e-mail or
// the date part box, whichever the field shows. Most date rows leave the values empty because the
// test fills the pickers and month boxes for every row; the year row types its 2020 as text.
void TestListQueryWindow::storedFieldRowsComeBack_data()
{
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<int>("part");       // entry of the part box shown, -1 none
    QTest::addColumn<int>("operatorAt"); // entry of the comparison box
    QTest::addColumn<QString>("value1");
    QTest::addColumn<QString>("value2");
    QTest::addColumn<QString>("memo");
    QTest::newRow("text contains") << "Email" << -1 << 6 << "example"
                                   << ""
                                   << "";
    // The memo holds one value per line, so this row stands for two domains.
    QTest::newRow("e-mail domain in list") << "Email" << 3 << 8 << ""
                                           << ""
                                           << "a.com\nb.com";
    QTest::newRow("e-mail health between") << "Email" << 1 << 4 << "1"
                                           << "3"
                                           << "";
    QTest::newRow("decimal between") << "Score" << -1 << 4 << "1.5"
                                     << "2.25"
                                     << "";
    QTest::newRow("date whole between") << "Joined" << -1 << 4 << ""
                                        << ""
                                        << "";
    QTest::newRow("date month not between") << "Joined" << 1 << 5 << ""
                                            << ""
                                            << "";
    QTest::newRow("date year after") << "Joined" << 3 << 3 << "2020"
                                     << ""
                                     << "";
    QTest::newRow("date time before") << "Joined" << 4 << 0 << ""
                                      << ""
                                      << "";
    // The truth value is itself an entry of the comparison box, so there is no value to fill in.
    QTest::newRow("unsubscribed false") << "[Unsubscribed]" << -1 << 1 << ""
                                        << ""
                                        << "";
    QTest::newRow("last engaged before") << "[Last Engaged]" << -1 << 2 << ""
                                         << ""
                                         << "";
}

// A round trip: a row is set up by hand and turned into criteria, these are loaded into a second
// row, and that row's criteria must equal the first ones. A kind of value that LoadCriteria does
// not restore shows up as a difference.
void TestListQueryWindow::storedFieldRowsComeBack()
{
    QFETCH(QString, fieldName);
    QFETCH(int, part);
    QFETCH(int, operatorAt);
    QFETCH(QString, value1);
    QFETCH(QString, value2);
    QFETCH(QString, memo);
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    TFieldPanel *row = w.addFieldRow();
    chooseText(row->FieldCombo, fieldName);
    // The index is -1 when no entry is chosen. Stopping here keeps a misspelt field name from
    // passing as two equal, empty rows.
    QVERIFY(row->FieldCombo->currentIndex() >= 0);
    // The part has to be set before the comparison, because choosing a part refills the comparison
    // box. isVisibleTo(row) tells which part box the field shows without depending on whether the
    // row itself is on screen.
    if (part >= 0)
        chooseEntry(row->EmailPartCombo->isVisibleTo(row) ? row->EmailPartCombo : row->DatePartCombo, part);
    chooseEntry(row->OperatorCombo, operatorAt);
    row->ValueEdit1->setText(value1);
    row->ValueEdit2->setText(value2);
    row->ValueListMemo->setPlainText(memo);
    // Every value widget is filled whatever the row needs, so a value taken from the wrong one
    // shows. First and second differ throughout, as in month entries 4 and 7 or times 05:06:07 and
    // 07:08:09, which exposes a swap of the two.
    row->MonthCombo1->setCurrentIndex(4);
    row->MonthCombo2->setCurrentIndex(7);
    row->DatePicker1->setDate(QDate(2026, 3, 4));
    row->TimePicker1->setTime(QTime(5, 6, 7));
    row->DatePicker2->setDate(QDate(2026, 5, 6));
    row->TimePicker2->setTime(QTime(7, 8, 9));
    QTest::mouseClick(row->OpenParen, Qt::LeftButton);
    QTest::mouseClick(row->CloseParen, Qt::LeftButton);
    const auto first = row->GetCriteria();

    TFieldPanel *again = w.addFieldRow();
    // LoadCriteria reports whether it accepted the criteria. A refused load has to fail here,
    // before the comparisons below look at a row that was not filled.
    QVERIFY(again->LoadCriteria(*first));
    const auto second = again->GetCriteria();
    QCOMPARE(second->QueryType, first->QueryType);
    QCOMPARE(second->Parameter, first->Parameter);
    QCOMPARE(second->Operator, first->Operator);
    QCOMPARE(second->FieldSubType, first->FieldSubType);
    QCOMPARE(second->IValue, first->IValue);
    QCOMPARE(second->DValue, first->DValue);
    QCOMPARE(second->SValue, first->SValue);
    QCOMPARE(second->Date1, first->Date1);
    QCOMPARE(second->Date2, first->Date2);
    // Compared with 1, the one click given to each button, rather than with the first row: two
    // rows that had both lost their parentheses would otherwise agree.
    QCOMPARE(second->OpenParenthesis, 1);
    QCOMPARE(second->CloseParenthesis, 1);
}

// Equal totals are not enough for parentheses. Read from the top, ")" then "(" takes the depth to
// -1 and back to 0, which must be refused; "(" then ")" goes to 1 and back to 0 and passes.
void TestListQueryWindow::parenthesesAreCheckedInOrder()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    f.child<QCheckBox>("chkFieldCriteria")->click();
    chooseEntry(w.FieldRows.front()->CombineCombo, 1); // "AND" adds a row
    QCOMPARE(w.FieldRows.size(), size_t(2));
    w.showPage(QueryPage::Fields);
    // ")" on the first row, "(" on the second: the totals agree, the order does not.
    QTest::mouseClick(w.FieldRows.at(0)->CloseParen, Qt::LeftButton);
    QTest::mouseClick(w.FieldRows.at(1)->OpenParen, Qt::LeftButton);
    QCOMPARE(w.FieldRows.at(0)->CloseParen->text(), QStringLiteral(")"));
    // The message box opens inside the click that follows, so its answer has to be waiting
    // already.
    ModalSeam::queueResult(ModalResult::Ok);
    f.click("btnNext2");
    QCOMPARE(ModalSeam::shownCount(), 1);
    QVERIFY(ModalSeam::lastShown().text.contains(
        QStringLiteral("There are mismatched parenthesis. Please correct it to continue.")));
    QCOMPARE(w.currentPage(), w.page("shtFields"));

    // Moved to enclose both rows, the page is left.
    QTest::mouseClick(w.FieldRows.at(0)->CloseParen, Qt::RightButton);
    QTest::mouseClick(w.FieldRows.at(1)->OpenParen, Qt::RightButton);
    QTest::mouseClick(w.FieldRows.at(0)->OpenParen, Qt::LeftButton);
    QTest::mouseClick(w.FieldRows.at(1)->CloseParen, Qt::LeftButton);
    f.click("btnNext2");
    // The count is still 1, so this second attempt left the page without another message.
    QCOMPARE(ModalSeam::shownCount(), 1);
    QCOMPARE(w.currentPage(), w.page("shtsummary"));
    // "DONE" on the first row leaves one row.
    chooseEntry(w.FieldRows.front()->CombineCombo, 0);
    QCOMPARE(w.FieldRows.size(), size_t(1));
}

// What the user does to the rows reaches the controller's rows, and the panels follow what it decides.
void TestListQueryWindow::controllerFollowsTheRows()
{
    // The window's panels and the controller's rows are two lists that have to stay in step. Each
    // action below is therefore checked on both sides, through w.FieldRows and through the
    // controller.
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    // Held by reference, so each later check reads the controller's current state and not a copy
    // taken here.
    const ListQueryController &c = w.controller();
    f.child<QCheckBox>("chkFieldCriteria")->click();
    QVERIFY(c.FieldCriteriaOn);
    QCOMPARE(c.rowCount(RowKind::Field), 1);
    w.showPage(QueryPage::Fields);
    QCOMPARE(c.page(), QueryPage::Fields);
    TFieldPanel *row = w.FieldRows.front().get();
    chooseText(row->FieldCombo, QStringLiteral("Email"));
    chooseText(row->OperatorCombo, QStringLiteral("contains"));
    QCOMPARE(row->OperatorCombo->currentText(), QStringLiteral("contains"));
    row->ValueEdit1->setFocus();
    QTest::keyClicks(row->ValueEdit1, QStringLiteral("@example"));
    QTest::mouseClick(row->OpenParen, Qt::LeftButton);
    // This reference is used only until the next row is added. After that the row is fetched
    // again, because a container may move its elements as it grows.
    const FieldQueryRow &stored = c.fieldRows().at(0);
    QCOMPARE(stored.values.fieldId, 100);
    QCOMPARE(stored.values.op, int(QVSQLOperator::QVSQ_CONTAINS));
    QCOMPARE(stored.values.value1, QStringLiteral("@example"));
    QCOMPARE(stored.values.openCount, 1);
    QCOMPARE(stored.openCaption, QStringLiteral("("));
    // One "(" and no ")" yet: the mismatch has to be known as soon as the button is clicked,
    // before the user tries to leave the page.
    QVERIFY(c.HasMismatchedParentheses(RowKind::Field));

    // "AND" on the last row: a row in the controller and a panel for it; "DONE" takes both away.
    chooseEntry(row->CombineCombo, 1);
    QCOMPARE(c.rowCount(RowKind::Field), 2);
    QCOMPARE(w.FieldRows.size(), size_t(2));
    QCOMPARE(c.fieldRows().at(0).values.combine, int(QVCombine::QVCM_AND));
    QTest::mouseClick(w.FieldRows.at(1)->CloseParen, Qt::LeftButton);
    // The ")" stands on the second row and closes the "(" of the first, so the check runs over the
    // rows together and not row by row.
    QVERIFY(!c.HasMismatchedParentheses(RowKind::Field));
    f.click("btnNext2");
    QCOMPARE(c.page(), QueryPage::Summary);
    QCOMPARE(w.currentPage(), w.page("shtsummary"));
    // The first panel outlives the coming and going of the row below it, so the pointer taken at
    // the start is still good. The choice also takes effect while the summary page is in front.
    chooseEntry(row->CombineCombo, 0);
    QCOMPARE(c.rowCount(RowKind::Field), 1);
    QCOMPARE(w.FieldRows.size(), size_t(1));

    // Unticking the box removes the rows on both sides instead of only hiding them, so no stale
    // criteria stay behind for the next run.
    f.child<QCheckBox>("chkFieldCriteria")->click();
    QVERIFY(!c.FieldCriteriaOn);
    QCOMPARE(c.rowCount(RowKind::Field), 0);
    QVERIFY(w.FieldRows.empty());
}

// An "in list" box holds one value per line; a trailing line break or an empty line adds none.
void TestListQueryWindow::blankLinesAreNotValues_data()
{
    // The list ID is a column because the whole-number field Account is on list 3, while Email and
    // Score come with list 1. The last three columns are the value lists expected in the criteria,
    // one for each type.
    QTest::addColumn<int>("listId");
    QTest::addColumn<QString>("fieldName");
    QTest::addColumn<int>("operatorAt");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<double>>("decimals");
    QTest::addColumn<QList<qint32>>("numbers");
    // "In list" is entry 8 for a text field and entry 6 for the number types below: the comparison
    // box has different entries for each kind of field, so the index cannot be shared.
    QTest::newRow("text") << 1 << "Email" << 8 << QStringLiteral("Dan2\nChloé\n")
                          << QStringList{"Dan2", "Chloé"} << QList<double>{} << QList<qint32>{};
    // Split at its line breaks the text gives "1.5", an empty line, "2" and an empty end; two
    // values may remain. An empty line read as a number could otherwise slip in as 0.
    QTest::newRow("decimal") << 1 << "Score" << 6 << QStringLiteral("1.5\n\n2\n") << QStringList{}
                             << QList<double>{1.5, 2} << QList<qint32>{};
    // The third line holds a single space. A line of nothing but white space counts as blank too,
    // leaving 7 and 8.
    QTest::newRow("number") << 3 << "Account" << 6 << QStringLiteral("7\n8\n \n") << QStringList{}
                            << QList<double>{} << QList<qint32>{7, 8};
}

void TestListQueryWindow::blankLinesAreNotValues()
{
    QFETCH(int, listId);
    QFETCH(QString, fieldName);
    QFETCH(int, operatorAt);
    QFETCH(QString, memo);
    QFETCH(QStringList, texts);
    QFETCH(QList<double>, decimals);
    QFETCH(QList<qint32>, numbers);
    QueryFixture f;
    TfrmListQuery &w = f.open(listId);
    TFieldPanel *row = w.addFieldRow();
    chooseText(row->FieldCombo, fieldName);
    chooseEntry(row->OperatorCombo, operatorAt);
    // The memo is shown for the list comparison, so this confirms that operatorAt picked the
    // intended entry before its content is judged.
    QVERIFY(row->ValueListMemo->isVisibleTo(row));
    row->ValueListMemo->setPlainText(memo);
    const auto criteria = row->GetCriteria();
    // All three lists are compared in every case: the values must be in the list of their own type
    // and the other two must stay empty.
    QCOMPARE(criteria->SValue, texts);
    QCOMPARE(criteria->DValue, decimals);
    QCOMPARE(criteria->IValue, numbers);
}

// The rows sit in a scrolling pane: the wheel over a box without the focus changes nothing (the pane
// gets it); with the focus it is the user's choice and acts as one.
void TestListQueryWindow::wheelOverRowsLeavesThemAlone()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    f.child<QCheckBox>("chkFieldCriteria")->click();
    TFieldPanel *row = w.FieldRows.front().get();
    chooseText(row->FieldCombo, QStringLiteral("Joined"));
    chooseEntry(row->CombineCombo, 1); // "AND" adds a row, whose field box takes the focus
    QCOMPARE(w.FieldRows.size(), size_t(2));
    w.showPage(QueryPage::Fields);
    // A widget has the keyboard focus only in an active window, so without this wait the focus
    // checks below would say nothing.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(!row->CombineCombo->hasFocus());

    // Two notches up, as a pointer passing over the box gives them.
    auto wheel = [](QWidget *box) {
        // Returns whether the box accepted at least one of the notches. An ignored wheel event is
        // what lets the surrounding pane scroll.
        bool accepted = false;
        for (int notch = 0; notch < 2; ++notch) {
            const QPointF at(box->width() / 2.0, box->height() / 2.0);
            // An angle of 120 is one notch of an ordinary wheel in Qt. Positive means away from
            // the user, which moves a combo box towards its first entry and a date upwards.
            QWheelEvent event(at, box->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &event);
            accepted = accepted || event.isAccepted();
        }
        return accepted;
    };
    const int field = row->FieldCombo->currentIndex();
    const QDate date = row->DatePicker1->date();
    // The joining box stands at entry 1. A single notch acted upon would move it to 0, "DONE", and
    // delete the second row, so a user scrolling past would lose criteria unnoticed.
    QVERIFY(!wheel(row->CombineCombo));
    QVERIFY(!wheel(row->FieldCombo));
    QVERIFY(!wheel(row->OperatorCombo));
    QVERIFY(!wheel(row->DatePicker1));
    QCOMPARE(row->CombineCombo->currentIndex(), 1);
    QCOMPARE(w.FieldRows.size(), size_t(2));
    QCOMPARE(row->FieldCombo->currentIndex(), field);
    QCOMPARE(row->DatePicker1->date(), date);

    // The same two notches now count. The first goes from "AND" to "DONE", and the second finds
    // the box at its first entry and changes nothing.
    row->CombineCombo->setFocus();
    QVERIFY(row->CombineCombo->hasFocus());
    QVERIFY(wheel(row->CombineCombo));
    QCOMPARE(row->CombineCombo->currentIndex(), 0); // "DONE": the rows below go
    QCOMPARE(w.FieldRows.size(), size_t(1));
}

// Follows one run from the click to paging. With 230 results and 100 per page there are three
// pages, the last holding 30 rows.
void TestListQueryWindow::executeShowsTheFirstPageAndPages()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    // The replies have to be registered before the click, since the run and the fetch of its first
    // page both happen within it.
    f.answerCount(230);
    f.click("btnExecuteQuery");
    QCOMPARE(w.currentPage(), w.page("shtFinal"));
    QCOMPARE(f.child<QLabel>("lbStatus")->text(), QStringLiteral("Total Results: 230"));
    QCOMPARE(f.child<QLabel>("lbPage")->text(), QStringLiteral("page 1 of 3"));
    QCOMPARE(w.resultsModel()->rowCount(), 100);
    // Three result fields and a leading column with the record number, which is why Email, the
    // first field, is in column 1.
    QCOMPARE(w.resultsModel()->columnCount(), 4);
    QCOMPARE(w.resultsModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Email"));

    const auto execute = f.server.requests(QStringLiteral("ExecuteListQuery")).first();
    const auto sent = execute.requestAs<QVListManagerSoap::ExecuteListQueryRequest>();
    QCOMPARE(sent.Token, WsFixture::token());
    QCOMPARE(sent.Criteria->IncludeLists, (QList<qint32>{1}));
    // The event part is a pointer that stays null unless event criteria are switched on, so the
    // server is not sent an empty one.
    QVERIFY(!sent.Criteria->EventCriteria);
    const auto page = f.server.requests(QStringLiteral("GetQueryResults"))
                          .last()
                          .requestAs<QVListManagerSoap::GetQueryResultsRequest>();
    QCOMPARE(page.Fields, (QList<qint32>{100, 101, 102}));
    // Record numbers start at 1 and both ends are included, so the first page is 1 to 100.
    QCOMPARE(page.StartIndex, 1);
    QCOMPARE(page.EndIndex, 100);

    f.click("btnNext");
    f.click("btnNext");
    const auto last = f.server.requests(QStringLiteral("GetQueryResults"))
                          .last()
                          .requestAs<QVListManagerSoap::GetQueryResultsRequest>();
    QCOMPARE(last.StartIndex, 201);
    // The range asked for is a full page and is not cut to the total: 201 to 300 is requested
    // although the records end at 230. The row count then comes from what the server returned.
    QCOMPARE(last.EndIndex, 300);
    QCOMPARE(w.resultsModel()->rowCount(), 30);
    QCOMPARE(w.resultsModel()->data(w.resultsModel()->index(0, 0)).toInt(), 201);
    QCOMPARE(f.child<QLabel>("lbPage")->text(), QStringLiteral("page 3 of 3"));
    QVERIFY(!f.child<QPushButton>("btnNext")->isEnabled());

    // 50 per page from records 201..: page 5 of 5.
    f.child<QComboBox>("cbRowsPerPage")->setCurrentText(QStringLiteral("50"));
    QCOMPARE(f.child<QLabel>("lbPage")->text(), QStringLiteral("page 5 of 5"));
    // "Goto Page" beyond the end goes to the last page and says so.
    f.child<QLineEdit>("txtGoPage")->setText(QStringLiteral("9"));
    f.click("btnGoPage");
    QCOMPARE(f.child<QLineEdit>("txtGoPage")->text(), QStringLiteral("5"));
    // Page 5 at 50 per page starts at (5 - 1) * 50 + 1 = 201, so the correction from 9 to 5
    // reached the paging and not just the text box.
    QCOMPARE(w.Paging.StartIndex, 201);
}

// Rows fitted to their text and rows not yet fitted are of one height when they hold one line, before
// and after scrolling; a row whose text wraps grows.
void TestListQueryWindow::resultRowsOfOneLineAreOfOneHeight()
{
    QueryFixture f;
    f.open(1);
    f.answerCount(230);
    f.click("btnExecuteQuery");
    auto *grid = f.child<QTableView>("StringGrid");
    QCOMPARE(grid->model()->rowCount(), 100);
    // Collects the distinct row heights over the whole grid; a set of one means that all rows are
    // equally high, in view or not.
    const auto heights = [grid] {
        QSet<int> seen;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            seen.insert(grid->rowHeight(r));
        return seen;
    };
    QCOMPARE(heights().size(), 1);
    // Scrolling to the middle brings up rows that were out of view before, which is where a fitted
    // height differing from the default one would show.
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
    QCOMPARE(heights().size(), 1);
    const int oneLine = grid->rowHeight(0);
    auto *model = qobject_cast<QueryResultsModel *>(grid->model());
    // The text is written straight into the record, behind the model's back, so recordChanged has
    // to follow or the views would not learn of it.
    model->records().at(0)->Fields[0] = QStringLiteral("a text long enough to wrap over several lines");
    model->recordChanged(0);
    // The fitting covers the visible rows, so row 0 has to be scrolled back into view first or it
    // would keep its old height.
    grid->scrollToTop();
    fitVisibleRowHeights(grid);
    QVERIFY(grid->rowHeight(0) > oneLine);
    QCOMPARE(grid->rowHeight(1), oneLine);
}

// The joining box is wide enough for each of its words.
void TestListQueryWindow::joiningWordsShowWhole()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    f.child<QCheckBox>("chkFieldCriteria")->click();
    w.showPage(QueryPage::Fields);
    QComboBox *combine = w.FieldRows.front()->CombineCombo;
    // The style is asked for the text area alone, because the width of the whole box includes its
    // frame and arrow and would let a clipped word pass.
    QStyleOptionComboBox option;
    option.initFrom(combine);
    option.editable = false;
    const QRect text =
        combine->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combine);
    // Measured in the box's own font. The failure message names the word that does not fit.
    for (int i = 0; i < combine->count(); ++i)
        QVERIFY2(combine->fontMetrics().horizontalAdvance(combine->itemText(i)) <= text.width(),
                 qPrintable(combine->itemText(i)));
}

// A decimal that cannot be read has to be stopped in the window, both when the page is left and
// when the query is run from it.
void TestListQueryWindow::mistypedDecimalIsRefusedBeforeTheServer()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    // The server is ready to answer, so a run that got through would complete and be counted below
    // instead of failing for lack of a reply.
    f.answerCount(5);
    f.child<QCheckBox>("chkFieldCriteria")->click();
    TFieldPanel *row = w.FieldRows.front().get();
    chooseText(row->FieldCombo, QStringLiteral("Score"));
    row->ValueEdit1->setText(QStringLiteral("twelve"));
    // The field page is not left with it ...
    w.showPage(QueryPage::Fields);
    ModalSeam::queueResult(ModalResult::Ok);
    f.click("btnNext2");
    QCOMPARE(w.currentPage(), w.page("shtFields"));
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("twelve")));
    // ... and a run with it asks nothing of the server.
    ModalSeam::queueResult(ModalResult::Ok);
    f.click("btnExecuteQuery");
    // One message for each click: the run asks again by itself and does not rely on the page
    // having been checked before.
    QCOMPARE(ModalSeam::shownCount(), 2);
    QCOMPARE(f.server.requestCount(QStringLiteral("ExecuteListQuery")), 0);
}

// A normal run comes first so that there are 230 old results on show; the cancelled run then has
// to clear them and not leave them looking like its own.
void TestListQueryWindow::cancelledRunSaysSo()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    f.answerCount(230);
    f.click("btnExecuteQuery");
    QCOMPARE(f.child<QLabel>("lbStatus")->text(), QStringLiteral("Total Results: 230"));
    const int pagesBefore = f.server.requestCount(QStringLiteral("GetQueryResults"));

    // The next run lasts until the server is asked to cancel it.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    f.server.on(QStringLiteral("CancelListQuery")).handle([cancelled](const qv::test::RecordedRequest &) {
        *cancelled = true;
        return qv::test::TestSoapServer::responseReply(QVListManagerSoap::CancelListQueryResponse{});
    });
    f.server.on(QStringLiteral("ExecuteListQuery")).handle([cancelled](const qv::test::RecordedRequest &) {
        // The wait ends after 500 steps of 10 ms, about five seconds. A cancel request that does
        // not come thus fails the check below instead of hanging the test.
        for (int i = 0; i < 500 && !*cancelled; ++i)
            std::this_thread::sleep_for(10ms);
        QVListManagerSoap::ExecuteListQueryResponse response;
        response.result = 0;
        return qv::test::TestSoapServer::responseReply(response);
    });
    // Has to be armed before the click: the click does not return until the run is over, so
    // nothing after it could close the busy window in time.
    qv::test::closeBusyWindowWhenShown();
    w.showPage(QueryPage::Summary);
    f.click("btnExecuteQuery");

    QVERIFY(*cancelled);
    const auto cancel = f.server.requests(QStringLiteral("CancelListQuery"));
    QCOMPARE(cancel.size(), 1);
    QVERIFY(WsFixture::parameterTexts(cancel.first()).contains(token()));
    // No page is fetched for a cancelled run. The count is compared with the one taken after the
    // first run, which did fetch a page.
    QCOMPARE(f.server.requestCount(QStringLiteral("GetQueryResults")), pagesBefore);
    QCOMPARE(f.child<QLabel>("lbStatus")->text(), QStringLiteral("Query Cancelled"));
    // An empty result still reads as one page, not as page 1 of 0.
    QCOMPARE(f.child<QLabel>("lbPage")->text(), QStringLiteral("page 1 of 1"));
    QCOMPARE(w.resultsModel()->rowCount(), 0);
    QCOMPARE(w.currentPage(), w.page("shtFinal"));
}

// With a smart list chosen, the window edits the criteria stored in that list. Running it stores
// them with UpdateList and calls for a refresh; saving stores them without a run.
void TestListQueryWindow::smartListRefreshStoresItsCriteria()
{
    QueryFixture f;
    QVSendMessageSoap::GetSelectedListsResponse selected;
    auto members = std::make_shared<QVSAMList>();
    members->ID = 1;
    members->CategoryID = 10;
    selected.result = {members};
    f.server.on(QStringLiteral("GetSelectedLists")).respondWith(selected);
    f.server.on(QStringLiteral("UpdateList")).respond({});
    f.server.on(QStringLiteral("RefreshSmartLists")).respond({});
    f.answerCount(3);
    // The category also holds the smart list itself, which is never offered for its own criteria.
    QVListManagerSoap::GetListsAndFieldsResponse lists;
    lists.Lists = {qlist(1, QStringLiteral("Members"), 100, {100, 101, 102}),
                   qlist(9, QStringLiteral("Smart"), 100, {100})};
    lists.Fields = {qfield(100, QStringLiteral("Email"), QVFieldType::QVFT_EMAIL)};
    f.server.on(QStringLiteral("GetListsAndFields")).respondWith(lists);

    auto stored = std::make_shared<QVListCriteria>();
    stored->IncludeLists = {1};
    // Parameter carries the field ID, here 100, which the reply above names Email. The second
    // criterion is of a kind that the field rows do not take.
    auto city = std::make_shared<QVFieldCriteria>();
    city->QueryType = QVFieldQueryType::QVQT_STRINGFIELD;
    city->Parameter = 100;
    city->Operator = QVSQLOperator::QVSQ_CONTAINS;
    city->SValue = {QStringLiteral("example.com")};
    auto lastEvent = std::make_shared<QVFieldCriteria>();
    lastEvent->QueryType = QVFieldQueryType::QVQT_LASTEVENT;
    stored->FieldCriteria = {city, lastEvent};

    Session().SelectedListCategoryID = 10;
    // The window is set up by hand because the chosen list has to carry its stored criteria before
    // opening. The fixture keeps ownership, so its lookups of widgets and tree nodes work as after
    // f.open.
    f.window = std::make_unique<TfrmListQuery>(nullptr);
    TfrmListQuery &w = *f.window;
    w.Token = Session().SessionToken();
    w.ListManager = Session().ListManagerService;
    w.ChosenList = std::make_shared<QVList>();
    w.ChosenList->ID = 9;
    w.ChosenList->Name = QStringLiteral("Smart");
    w.ChosenList->CategoryID = 10;
    w.ChosenList->ListCriteria = stored;
    // Comes after the token, the service and the chosen list are set, as it loads the lists and
    // turns the stored criteria into rows from them.
    w.OpenForLists();
    w.show();

    QCOMPARE(f.child<QPushButton>("btnExecuteQuery")->text(), QStringLiteral("Refresh Smartlist"));
    QVERIFY(f.child<QPushButton>("cmdSaveSmartList")->isVisibleTo(&w));
    QCOMPARE(f.mark(1), int(TfrmListQuery::ImgIncluded));
    QVERIFY(!f.listNode(9));
    // The stored last-event row is refused; the other comes back.
    QCOMPARE(w.FieldRows.size(), size_t(1));
    QCOMPARE(w.FieldRows.front()->ValueEdit1->text(), QStringLiteral("example.com"));

    f.click("btnExecuteQuery");
    const auto update = f.server.requests(QStringLiteral("UpdateList"));
    QCOMPARE(update.size(), 1);
    const auto sent = update.first().requestAs<QVListManagerSoap::UpdateListRequest>();
    QCOMPARE(sent.ListID, 9);
    QCOMPARE(sent.ListName, QStringLiteral("Smart"));
    QCOMPARE(sent.ListCriteria->IncludeLists, (QList<qint32>{1}));
    // Two criteria were stored and one goes back: what was refused on loading is absent from the
    // update too.
    QCOMPARE(sent.ListCriteria->FieldCriteria.size(), 1);
    QCOMPARE(f.server.requestCount(QStringLiteral("RefreshSmartLists")), 1);

    // "Save Smartlist" stores the criteria without running them.
    const int runs = f.server.requestCount(QStringLiteral("ExecuteListQuery"));
    ModalSeam::queueResult(ModalResult::Ok);
    f.click("cmdSaveSmartList");
    QCOMPARE(f.server.requestCount(QStringLiteral("ExecuteListQuery")), runs);
    // One update from the refresh above and one from this save.
    QCOMPARE(f.server.requestCount(QStringLiteral("UpdateList")), 2);
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Smartlist criteria saved.")));
}

// Goes from the event pages to the request: creatives and users are picked first, then an event
// row is filled, and the criteria sent are compared with those choices.
void TestListQueryWindow::eventPagesBuildTheEventPart()
{
    QueryFixture f;
    // The creative categories are asked of the reporting service, so that service has to exist
    // before the event pages load them.
    CreateReportingService();
    QVListManagerSoap::GetVisibleUsersResponse users;
    auto alice = std::make_shared<QVQUser>();
    alice->ID = 77;
    alice->Name = QStringLiteral("alice");
    auto bob = std::make_shared<QVQUser>();
    bob->ID = 78;
    bob->Name = QStringLiteral("bob");
    users.result = {alice, bob};
    f.server.on(QStringLiteral("GetVisibleUsers")).respondWith(users);
    QVReportingSoap::GetCreativeCategoriesResponse categories;
    auto spring = std::make_shared<QVRCreativeCategory>();
    spring->ID = 30;
    spring->Name = QStringLiteral("Spring");
    for (int id : {301, 302}) {
        auto creative = std::make_shared<QVRCreative>();
        creative->ID = id;
        creative->Name = QStringLiteral("Creative %1").arg(id);
        spring->Creatives.append(creative);
    }
    auto single = std::make_shared<QVRCreativeCategory>();
    single->ID = 31;
    // The backslash, escaped here, separates levels: the category is named Single and belongs
    // under Spring.
    single->Name = QStringLiteral("Spring\\Single");
    auto lone = std::make_shared<QVRCreative>();
    lone->ID = 311;
    lone->Name = QStringLiteral("Lone");
    single->Creatives = {lone};
    categories.result = {spring, single};
    f.server.on(QStringLiteral("GetCreativeCategories")).respondWith(categories);
    QVListManagerSoap::GetEventsListResponse events;
    // The two IDs that must be left out stand first and third, so leaving them out cannot depend
    // on their place in the reply.
    for (int id : {42, 7, 43, 8}) {
        auto event = std::make_shared<QVQEvent>();
        event->ID = id;
        event->Name = QStringLiteral("Action %1").arg(id);
        events.result.append(event);
    }
    f.server.on(QStringLiteral("GetEventsList")).respondWith(events);
    f.answerCount(0);

    TfrmListQuery &w = f.open(1);
    f.click("btnModifyEvents");
    f.child<QCheckBox>("chkEventCriteria")->click();
    auto *creatives = f.child<QTreeWidget>("tvCreativesList");
    QTreeWidgetItem *springNode = creatives->topLevelItem(1);
    QCOMPARE(springNode->text(0), QStringLiteral("Spring"));
    // "Spring\Single" sits under Spring, first, without a "Select All" of its own.
    QCOMPARE(springNode->child(0)->text(0), QStringLiteral("Single"));
    QCOMPARE(springNode->child(0)->childCount(), 1);
    QCOMPARE(springNode->child(1)->text(0), QStringLiteral("Select All"));
    // "Select All" of Spring marks both of its creatives.
    creatives->setCurrentItem(springNode->child(1));
    // Making an item current does not count as a click, so the handler is called to act on it.
    w.tvCreativesListClick();
    auto *usersList = f.child<QListWidget>("chkUsers");
    QCOMPARE(usersList->count(), 2);
    // The second user is bob with ID 78, the one user expected in the request below.
    usersList->item(1)->setCheckState(Qt::Checked);

    f.click("btnNext3");
    // The controller holds the creative IDs alone. The extra 0 for the "Select All" entry appears
    // in the request, as checked further down.
    QCOMPARE(w.controller().SelectedCreatives, (QList<qint32>{301, 302}));
    QCOMPARE(w.currentPage(), w.page("shtEvents"));
    QCOMPARE(w.EventRows.size(), size_t(1));
    TEventPanel *row = w.EventRows.front().get();
    // Actions 42 and 43 are never offered.
    QCOMPARE(row->EventCombo->count(), 2);
    QCOMPARE(row->EventCombo->itemData(0).toInt(), 7);
    // Repeated clicks stack up parentheses. Five are used so that caption and count are tested
    // beyond the first few, and the same number closes them, since a mismatch would block the
    // page.
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(row->OpenParen, Qt::LeftButton);
    QCOMPARE(row->OpenParen->text(), QStringLiteral("((((("));
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(row->CloseParen, Qt::LeftButton);
    QTest::keyClicks(row->ValueEdit, QStringLiteral("3x"));
    // The box takes digits only, so the "x" is dropped while it is typed and "3" goes out as the
    // operand 3.
    QCOMPARE(row->ValueEdit->text(), QStringLiteral("3"));
    f.click("btnNext4");
    QCOMPARE(w.currentPage(), w.page("shtsummary"));
    QVERIFY(f.child<QTextEdit>("reEvent")->toPlainText().contains(QStringLiteral("Action 7  equal to 3")));

    f.click("btnExecuteQuery");
    const auto sent = f.server.requests(QStringLiteral("ExecuteListQuery"))
                          .last()
                          .requestAs<QVListManagerSoap::ExecuteListQueryRequest>();
    QVERIFY(sent.Criteria->EventCriteria);
    const auto &part = *sent.Criteria->EventCriteria;
    // The selected "Select All" entry counts as 0, as the server has always been sent it.
    QCOMPARE(part.Creatives, (QList<qint32>{0, 301, 302}));
    QCOMPARE(part.Users, (QList<qint32>{78}));
    QCOMPARE(part.DateRanges.size(), 1);
    QCOMPARE(part.DateRanges.first()->RangeType, QVRDateRangeType::QVDT_BETWEEN);
    QCOMPARE(part.Events.size(), 1);
    QCOMPARE(part.Events.first()->EventID, 7);
    QCOMPARE(part.Events.first()->Operand, 3);
    QCOMPARE(part.Events.first()->OpenParenthesis, 5);
}

// A suppression list is queried through server operations of its own and with fewer kinds of
// criteria. Including list 4 has to switch the window over, and the ordinary run must not be
// called.
void TestListQueryWindow::suppressionQuery()
{
    QueryFixture f;
    QVListManagerSoap::ExecuteSuppressionListQueryResponse count;
    count.result = 2;
    f.server.on(QStringLiteral("ExecuteSuppressionListQuery")).respondWith(count);
    QVListManagerSoap::GetSuppressionQueryResultsResponse records;
    records.result = {record(1, 1), record(2, 1)};
    f.server.on(QStringLiteral("GetSuppressionQueryResults")).respondWith(records);
    TfrmListQuery &w = f.open(-1);
    f.tree()->setCurrentItem(f.listNode(4));
    w.listTreeClick(f.listNode(4), false);
    w.showPage(QueryPage::Lists);
    f.click("btnNext1");
    // The kind follows from the included list, so it is checked after the lists page has been
    // left.
    QCOMPARE(w.controller().QueryKind(), 1);
    QVERIFY(!f.child<QPushButton>("btnModifyEvents")->isEnabled());
    QVERIFY(!f.child<QPushButton>("btnModifyPreferences")->isEnabled());
    // One included list: row edit and delete stay enabled even for a suppression list.
    QVERIFY(f.child<QPushButton>("btnEditRow")->isEnabled());
    f.child<QCheckBox>("chkFieldCriteria")->click();
    // No recipient flags or dates for a suppression query, only the list's own fields.
    QCOMPARE(w.FieldRows.front()->FieldCombo->count(), 1);
    f.child<QCheckBox>("chkPreferenceCriteria")->click();
    // Ticking the box does create a row, yet it must not be shown for this kind of query.
    QVERIFY(!w.PreferenceRows.front()->isVisibleTo(&w));
    // The field row was given no value, so it is taken away again before the run.
    f.child<QCheckBox>("chkFieldCriteria")->click();
    QVERIFY(w.FieldRows.empty());

    f.click("btnExecuteQuery");
    QCOMPARE(f.server.requestCount(QStringLiteral("ExecuteListQuery")), 0);
    const auto sent = f.server.requests(QStringLiteral("ExecuteSuppressionListQuery"))
                          .first()
                          .requestAs<QVListManagerSoap::ExecuteSuppressionListQueryRequest>();
    QCOMPARE(sent.Criteria->IncludeLists, (QList<qint32>{4}));
    const auto page = f.server.requests(QStringLiteral("GetSuppressionQueryResults"))
                          .first()
                          .requestAs<QVListManagerSoap::GetSuppressionQueryResultsRequest>();
    QCOMPARE(page.StartIndex, 1);
    QCOMPARE(page.EndIndex, 100);
    QCOMPARE(w.resultsModel()->rowCount(), 2);
    QCOMPARE(f.child<QLabel>("lbStatus")->text(), QStringLiteral("Total Results: 2"));
}

// Going back to the lists asks first: after No everything stays, and after Yes the lists page
// opens and the chosen list is let go.
void TestListQueryWindow::changingListsAsksFirst()
{
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    // Keeps the pointer to compare with later, so the check after No is that the window holds the
    // same object and not just a list that looks alike.
    const auto chosen = w.ChosenList;
    ModalSeam::queueResult(ModalResult::No);
    f.click("btnModifyLists");
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Changing list selection")));
    QCOMPARE(w.currentPage(), w.page("shtsummary"));
    QCOMPARE(w.ChosenList, chosen);
    ModalSeam::queueResult(ModalResult::Yes);
    f.click("btnModifyLists");
    QCOMPARE(w.currentPage(), w.page("shtLists"));
    QVERIFY(!w.ChosenList);
    // "Select All" keeps the key of the included list: Accounts stays out.
    f.click("btnSelectAll");
    QCOMPARE(f.tree()->topLevelItemCount(), 1);
    QCOMPARE(f.mark(2), int(TfrmListQuery::ImgIncluded));
    // The key alone decides who joins: list 4, which suppressionQuery runs as a suppression list,
    // is included next to the others because it shares their key.
    QCOMPARE(f.mark(4), int(TfrmListQuery::ImgIncluded));
    QCOMPARE(f.mark(3), int(TfrmListQuery::ImgNotCombinable));
    // With nothing included it refuses.
    f.click("btnClearSelection");
    ModalSeam::queueResult(ModalResult::Ok);
    f.click("btnSelectAll");
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("At least one list must be selected.")));
}

void TestListQueryWindow::closingAsksWhenWorkWouldBeLost_data()
{
    QTest::addColumn<QString>("work");  // "none", "rows" (a field row) or "results" (a run)
    QTest::addColumn<bool>("closeBox"); // else Escape
    QTest::addColumn<int>("answer");    // to the question, when one is due
    QTest::addColumn<bool>("closes");

    // The answer No is given here although the window is expected to close. A question asked
    // needlessly would take it and keep the window open, failing the row.
    QTest::newRow("nothing entered, Escape") << "none" << false << int(ModalResult::No) << true;
    QTest::newRow("nothing entered, close box") << "none" << true << int(ModalResult::No) << true;
    QTest::newRow("a field row, Escape, No") << "rows" << false << int(ModalResult::No) << false;
    QTest::newRow("a field row, Escape, Yes") << "rows" << false << int(ModalResult::Yes) << true;
    QTest::newRow("a field row, close box, No") << "rows" << true << int(ModalResult::No) << false;
    QTest::newRow("results, Escape, No") << "results" << false << int(ModalResult::No) << false;
    QTest::newRow("results, close box, No") << "results" << true << int(ModalResult::No) << false;
    QTest::newRow("results, close box, Yes") << "results" << true << int(ModalResult::Yes) << true;
}

// Sets up the kind of work named by the row, closes the window in one of two ways and checks
// whether a question came and what remains afterwards.
void TestListQueryWindow::closingAsksWhenWorkWouldBeLost()
{
    QFETCH(QString, work);
    QFETCH(bool, closeBox);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    QueryFixture f;
    TfrmListQuery &w = f.open(1);
    // The close box is imitated through the platform window, which has to be on screen before it
    // can be closed.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (work == u"rows") {
        f.click("btnModifyFields");
        clickCheck(f.child<QCheckBox>("chkFieldCriteria"));
        QCOMPARE(w.FieldRows.size(), size_t(1));
    } else if (work == u"results") {
        f.answerCount(30);
        f.click("btnExecuteQuery");
        QCOMPARE(w.resultsModel()->rowCount(), 30);
    }
    const bool asks = work != u"none";
    // Messages are counted from here, so that any shown during the setup do not count as the
    // question.
    const qsizetype shownBefore = ModalSeam::shownCount();
    // Queued even when no question is due: a question asked wrongly takes it and shows below.
    ModalSeam::queueResult(answer);

    // The two ways enter a Qt dialog at different points: the close box arrives as a close event,
    // Escape as a rejection. Each has to lead to the same question, and to one question only.
    if (closeBox)
        w.windowHandle()->close();
    else
        QTest::keyClick(&w, Qt::Key_Escape);

    QCOMPARE(ModalSeam::shownCount() - shownBefore, asks ? 1 : 0);
    if (asks)
        QVERIFY2(ModalSeam::lastShown().text.contains(QStringLiteral("criteria and results will be lost")),
                 qPrintable(ModalSeam::lastShown().text));
    QCOMPARE(w.isVisible(), !closes);
    if (!closes) {
        // Kept as it was: the rows and the results are still there.
        QCOMPARE(w.FieldRows.size(), size_t(work == u"rows" ? 1 : 0));
        QCOMPARE(w.resultsModel()->rowCount(), work == u"results" ? 30 : 0);
        // The page's own Close does not ask: the user said what to do.
        ModalSeam::queueResult(ModalResult::No);
        f.click("XPButton10");
        // The queued No is still there, so this button asked nothing. The first answer was used up
        // by the question above, so the one pending is the new one.
        QCOMPARE(ModalSeam::pendingAnswers(), 1);
        QVERIFY(!w.isVisible());
    }
    QVERIFY(f.failures().isEmpty());
}

// Callers reach the window through a hook, not through its class. The list is taken from the
// session here, by category and list ID, instead of being handed over by the fixture.
void TestListQueryWindow::hookOpensTheWizardForTheSessionList()
{
    QueryFixture f;
    registerListQueryWindow();
    QVERIFY(listsHooks().openListQuery);
    auto chosen = std::make_shared<QVList>();
    chosen->ID = 1;
    chosen->CategoryID = 10;
    Session().CategoryLists = {chosen};
    Session().SelectedListCategoryID = 10;
    Session().SelectedListID = 1;
    bool sawIncluded = false;
    // The hook blocks while the dialog is open, so the checks are queued to run inside it. The
    // captured locals stay valid for the same reason, and the reject at the end is what lets the
    // hook return.
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *wizard = qobject_cast<TfrmListQuery *>(dialog);
        // A failed QVERIFY leaves just the lambda. The flag then stays false, so the outer check
        // fails as well.
        QVERIFY(wizard);
        sawIncluded = wizard->ChosenList == chosen && wizard->IncludedListIndexes.size() == 1;
        dialog->reject();
    });
    listsHooks().openListQuery(nullptr);
    QVERIFY(sawIncluded);
    // The global pointer has to be null again once the dialog is gone, or later code could use a
    // window that no longer exists.
    QVERIFY(!frmListQuery);
    // The hook is global and outlives this test, so it is emptied to keep the window from staying
    // registered.
    listsHooks().openListQuery = {};
}

// Supplies main with an application object for the widgets. The class is declared in a .cpp file,
// so its moc code has to be included at the end, after the declaration.
QTEST_MAIN(TestListQueryWindow)
#include "tst_listquerywindow.moc"
