/*
 * Drives the list picker dialog against a scripted SOAP server and checks what it requests, how
 * its tree looks and what it leaves in the session after OK or Cancel. A test sets up the session
 * arrays and mode flags, queues an action, then calls execModal. The action must be queued first,
 * because execModal returns only after the action has pressed one of the dialog's buttons. Checks
 * on open nodes therefore sit inside the action, while checks on the session and the final request
 * counts follow execModal.
 */
#include "lists/ListDialogsFixture.h"

#include "lists/ListPickerViews.h"
#include "lists/frmListSelect.h"

#include "shell/ModuleHooks.h"
#include "shell/ModuleRegistry.h"

#include "foundation/XPButton.h"

#include <QLineEdit>
#include <QTreeView>

using namespace QVWebServices;
using namespace lists_test;
using namespace listdialogs;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;
using S = QVListManagerSoap;

namespace {

// Three categories; lists 11, 12 in category 1, 21 in 2, 31 in 3.
void scriptServer(TestSoapServer &server)
{
    // The order of this answer fixes the top-level rows the tests index: One is row 0, Two is row
    // 1 and Three is row 2.
    server.on(QStringLiteral("GetListCategories"))
        .respondWith(S::GetListCategoriesResponse{{category(1, QStringLiteral("One")),
                                                   category(2, QStringLiteral("Two")),
                                                   category(3, QStringLiteral("Three"))}});
    // The category is worked out from the list's ID by integer division, so 11 and 12 give 1, 21
    // gives 2 and 31 gives 3. A new test list must keep to this numbering or it will be reported
    // under the wrong category.
    server.on(QStringLiteral("GetListInfo")).handle([](const RecordedRequest &request) {
        const int id = request.parameter(QStringLiteral("ListID")).text.toInt();
        return TestSoapServer::responseReply(S::GetListInfoResponse{list(id, QString(), id / 10)});
    });
    // The answer depends on the requested category; an unknown ID gets an empty list rather than a
    // fault.
    server.on(QStringLiteral("GetListsAndFields")).handle([](const RecordedRequest &request) {
        const int categoryID = request.parameter(QStringLiteral("ListCategoryID")).text.toInt();
        S::GetListsAndFieldsResponse response;
        if (categoryID == 1)
            response.Lists = {qlist(11, QStringLiteral("A")), qlist(12, QStringLiteral("B"))};
        else if (categoryID == 2)
            response.Lists = {qlist(21, QStringLiteral("X")),
                              qlist(11, QStringLiteral("A"))}; // 11 seen before
        else if (categoryID == 3)
            response.Lists = {qlist(31, QStringLiteral("Z"))};
        return TestSoapServer::responseReply(response);
    });
}

// The cast is unchecked. It holds because the tests here pass only a TfrmListSelect to execModal.
TfrmListSelect *picker(QDialog *dialog)
{
    return static_cast<TfrmListSelect *>(dialog);
}

// Captions must be given as the tree shows them: a list the server calls "A" is found as "A ",
// with a trailing space, while categories such as "One" have none.
QStandardItem *node(TfrmListSelect *dlg, const QString &caption)
{
    return nodeWithText(dlg->treeModel(), caption);
}

void click(TfrmListSelect *dlg, const QString &caption)
{
    QStandardItem *item = node(dlg, caption);
    // On a missing node this returns from the helper before item is dereferenced. Only the helper
    // is left; the calling action carries on with its next statement.
    QVERIFY2(item, qPrintable(caption));
    clickItem(dlg->tvLists(), item->index());
}

// Keeps the order of the entries, so comparisons with the result check the order of the picked
// lists as well as their IDs.
QList<qint32> ids(const QList<TSelList> &lists)
{
    QList<qint32> result;
    for (const TSelList &entry : lists)
        result.append(entry.ID);
    return result;
}

} // namespace

class TestListSelect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The registry is global to the process, so it is reset on both sides of a test to keep one
    // test's modules from reaching the next.
    void init() { ModuleRegistry::reset(); }
    void cleanup() { ModuleRegistry::reset(); }

    void preselectedListsOpenTheirCategories();
    void pickedListsReplaceTheWorkingArray();
    void nothingPickedEmptiesArrayAndEdit_data();
    void nothingPickedEmptiesArrayAndEdit();
    void categoryLoadsOnce();
    void templateModeWithoutTemplateOpensNothing();
    void cancelKeepsTheArray();
    void failedLoadKeepsWhatWasBuilt();
    void singleListKeepsOneMark();
};

void TestListSelect::preselectedListsOpenTheirCategories()
{
    ListsFixture f;
    scriptServer(f.server);
    // Lists 11 and 21 lie in categories 1 and 2, so opening the dialog must expand One and Two and
    // leave Three closed.
    Session().SelectedLists = {{11, QStringLiteral("A ")}, {21, QStringLiteral("X ")}};
    TfrmListSelect dialog;
    dialog.NoSendWizardEdit = true;
    ModalSeam::queueAction([&](QDialog *d) {
        TfrmListSelect *dlg = picker(d);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("List Select"));
        QCOMPARE(dlg->treeModel()->rowCount(), 3);
        QStandardItem *one = dlg->treeModel()->item(0);
        QStandardItem *three = dlg->treeModel()->item(2);
        QVERIFY(dlg->tvLists()->isExpanded(one->index()));
        // The images checked here tell the node states apart: 1 is an opened category, 0 a closed
        // one, 3 a marked list and 2 an unmarked list.
        QCOMPARE(nodeImage(one), 1);
        QCOMPARE(one->rowCount(), 2);
        QCOMPARE(nodeImage(node(dlg, QStringLiteral("A "))), 3);
        QCOMPARE(nodeImage(node(dlg, QStringLiteral("B "))), 2);
        QCOMPARE(nodeImage(node(dlg, QStringLiteral("X "))), 3);
        // The second category's answer repeats list 11: it is shown once only.
        QCOMPARE(dlg->treeModel()->item(1)->rowCount(), 1);
        QCOMPARE(three->rowCount(), 1);
        // A category not yet loaded holds one placeholder child, "c", which gives it something to
        // expand. Loading replaces it with the real lists.
        QCOMPARE(three->child(0)->text(), QStringLiteral("c"));
        QCOMPARE(nodeImage(three), 0);
        // The names are joined by a bare comma and keep their trailing spaces, hence "A ,X ".
        QCOMPARE(dlg->edSelLists()->text(), QStringLiteral("A ,X "));
        dlg->XPButton1()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Cancel));
    // One lookup per preselected list, then one load per category opened for them. A third load
    // would mean that Three was fetched without need.
    QCOMPARE(f.server.requestCount(QStringLiteral("GetListInfo")), 2);
    QCOMPARE(f.server.requestCount(QStringLiteral("GetListsAndFields")), 2);
    const RecordedRequest request = f.server.requests(QStringLiteral("GetListsAndFields")).first();
    QCOMPARE(request.parameter(QStringLiteral("Token")).text, WsFixture::token());
    QCOMPARE(request.parameter(QStringLiteral("ListTypes")).text, QString()); // every type
    QVERIFY(f.failures.isEmpty());
}

void TestListSelect::pickedListsReplaceTheWorkingArray()
{
    ListsFixture f;
    scriptServer(f.server);
    QLineEdit edLists;
    // NoSendWizardEdit keeps its default in this test, so OK passes the names to this hook. The
    // lambda holds edLists by reference, so the edit has to outlive the dialog's run.
    moduleHooks().sendWizard.showSelectedLists = [&](const QString &names) { edLists.setText(names); };
    Session().SelectedLists = {{11, QStringLiteral("A ")}, {21, QStringLiteral("X ")}};
    TfrmListSelect dialog;
    ModalSeam::queueAction([&](QDialog *d) {
        TfrmListSelect *dlg = picker(d);
        click(dlg, QStringLiteral("A ")); // unchecked
        // "Z " has no node until its category is loaded, so Three must be clicked before it.
        click(dlg, QStringLiteral("Three"));
        click(dlg, QStringLiteral("Z "));
        dlg->btnNext1()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    // Starting from {11, 21}, unmarking 11 and marking 31 leaves {21, 31}. The array is replaced
    // by the marks, not added to.
    QCOMPARE(ids(Session().SelectedLists), (QList<qint32>{21, 31}));
    QCOMPARE(Session().SelectedLists.at(1).Name, QStringLiteral("Z "));
    QCOMPARE(dialog.SelectedNames, QStringLiteral("X ,Z "));
    QCOMPARE(edLists.text(), QStringLiteral("X ,Z "));
    QVERIFY(Session().SelectedTemplateLists.isEmpty());
}

void TestListSelect::nothingPickedEmptiesArrayAndEdit_data()
{
    QTest::addColumn<bool>("noSendWizardEdit");
    // With false, the hook clears the edit when nothing is picked; with true, the edit must keep
    // its text while the session array is still emptied.
    QTest::newRow("send wizard") << false;
    QTest::newRow("drop folder") << true;
}

void TestListSelect::nothingPickedEmptiesArrayAndEdit()
{
    QFETCH(bool, noSendWizardEdit);
    ListsFixture f;
    scriptServer(f.server);
    // The edit starts with text so that an edit that was cleared can be told from one that was
    // never touched.
    QLineEdit edLists(QStringLiteral("old"));
    moduleHooks().sendWizard.showSelectedLists = [&](const QString &names) { edLists.setText(names); };
    Session().SelectedLists = {{12, QStringLiteral("B ")}};
    TfrmListSelect dialog;
    dialog.NoSendWizardEdit = noSendWizardEdit;
    ModalSeam::queueAction([&](QDialog *d) {
        // List 12 is the only preselected list, so this click removes the last mark before OK.
        click(picker(d), QStringLiteral("B "));
        picker(d)->btnNext1()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    QVERIFY(Session().SelectedLists.isEmpty());
    QCOMPARE(dialog.SelectedNames, QString());
    QCOMPARE(edLists.text(), noSendWizardEdit ? QStringLiteral("old") : QString());
}

void TestListSelect::categoryLoadsOnce()
{
    ListsFixture f;
    scriptServer(f.server);
    TfrmListSelect dialog;
    dialog.NoSendWizardEdit = true;
    ModalSeam::queueAction([&](QDialog *d) {
        TfrmListSelect *dlg = picker(d);
        // Without preselected lists, opening the dialog fetches the categories alone and no lists.
        QCOMPARE(f.server.requestCount(QStringLiteral("GetListsAndFields")), 0);
        click(dlg, QStringLiteral("Two"));
        QCOMPARE(f.server.requestCount(QStringLiteral("GetListsAndFields")), 1);
        const QModelIndex two = node(dlg, QStringLiteral("Two"))->index();
        QVERIFY(dlg->tvLists()->isExpanded(two));
        // Collapsing, expanding and clicking again are the ways back into a loaded category; none
        // of them may send another request.
        dlg->tvLists()->collapse(two);
        dlg->tvLists()->expand(two);
        click(dlg, QStringLiteral("Two"));
        QCOMPARE(f.server.requestCount(QStringLiteral("GetListsAndFields")), 1);
        // Expanding another category by its button loads it too, once.
        dlg->tvLists()->expand(node(dlg, QStringLiteral("One"))->index());
        dlg->tvLists()->collapse(node(dlg, QStringLiteral("One"))->index());
        QCOMPARE(f.server.requestCount(QStringLiteral("GetListsAndFields")), 2);
        // The IDs stand in the order of loading, Two before One. Two brings lists 21 and 11, then
        // One adds only 12 because 11 is already known, which makes three lists in all.
        QCOMPARE(dlg->LoadedCategoryIDs, (QList<qint32>{2, 1}));
        QCOMPARE(dlg->Lists.size(), 3);
        dlg->XPButton1()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Cancel));
}

void TestListSelect::templateModeWithoutTemplateOpensNothing()
{
    ListsFixture f;
    scriptServer(f.server);
    // An entry with ID 0 stands for no chosen template list. It must cause no lookup, and list 11
    // in the other array must not open a category in this mode.
    Session().SelectedTemplateLists = {{0, QString()}};
    Session().SelectedLists = {{11, QStringLiteral("A ")}};
    TfrmListSelect dialog;
    dialog.NoSendWizardEdit = true;
    dialog.SingleList = true;
    dialog.TemplateMode = true;
    ModalSeam::queueAction([&](QDialog *d) {
        TfrmListSelect *dlg = picker(d);
        // All three categories still hold their placeholder, so none was loaded on opening.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(dlg->treeModel()->item(i)->child(0)->text(), QStringLiteral("c"));
        click(dlg, QStringLiteral("One"));
        click(dlg, QStringLiteral("B "));
        dlg->btnNext1()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    QCOMPARE(f.server.requestCount(QStringLiteral("GetListInfo")), 0);
    // The picked list 12 takes the place of the entry with ID 0 instead of being appended after
    // it.
    QCOMPARE(ids(Session().SelectedTemplateLists), (QList<qint32>{12}));
    QCOMPARE(ids(Session().SelectedLists), (QList<qint32>{11})); // the other array is not touched
}

void TestListSelect::cancelKeepsTheArray()
{
    ListsFixture f;
    scriptServer(f.server);
    Session().SelectedLists = {{11, QStringLiteral("A ")}};
    TfrmListSelect dialog;
    dialog.NoSendWizardEdit = true;
    ModalSeam::queueAction([&](QDialog *d) {
        // Both lists can be clicked at once because the preselected list 11 has already opened
        // One. The clicks mark 12 and unmark 11, so the array would change if Cancel stored the
        // marks.
        click(picker(d), QStringLiteral("B "));
        click(picker(d), QStringLiteral("A "));
        picker(d)->XPButton1()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Cancel));
    QCOMPARE(ids(Session().SelectedLists), (QList<qint32>{11}));
}

void TestListSelect::failedLoadKeepsWhatWasBuilt()
{
    ListsFixture f;
    scriptServer(f.server);
    // Set after scriptServer so that the fault takes the place of the scripted answer; the other
    // operations keep theirs.
    f.server.on(QStringLiteral("GetListsAndFields")).fault(QStringLiteral("List store unavailable"), 15);
    // List 21 makes the dialog load Two while it is building the tree. One is already there, the
    // load fails at Two, and Three is never added.
    Session().SelectedLists = {{21, QStringLiteral("X ")}};
    TfrmListSelect dialog;
    dialog.NoSendWizardEdit = true;
    ModalSeam::queueAction([&](QDialog *d) {
        TfrmListSelect *dlg = picker(d);
        QCOMPARE(dlg->treeModel()->rowCount(), 2); // built up to the category whose load failed
        QCOMPARE(dlg->treeModel()->item(1)->rowCount(), 0);
        click(dlg, QStringLiteral("Two")); // its placeholder went with the failed load: no second request
        dlg->XPButton1()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Cancel));
    // The failure is reported once, although Two is clicked again after it.
    QCOMPARE(f.failures.size(), 1);
    QVERIFY(f.failures.first().contains(QLatin1String("List store unavailable")));
    QCOMPARE(f.server.requestCount(QStringLiteral("GetListsAndFields")), 1);
    QVERIFY(dialog.edSelLists()->text().isEmpty());
}

void TestListSelect::singleListKeepsOneMark()
{
    ListsFixture f;
    scriptServer(f.server);
    TfrmListSelect dialog;
    dialog.NoSendWizardEdit = true;
    dialog.SingleList = true;
    ModalSeam::queueAction([&](QDialog *d) {
        TfrmListSelect *dlg = picker(d);
        click(dlg, QStringLiteral("One"));
        click(dlg, QStringLiteral("Two"));
        // Both categories must be loaded first. "A " then sits under One and "X " under Two, so
        // the test shows that a new mark clears the old one across categories, not just among
        // siblings.
        click(dlg, QStringLiteral("A "));
        click(dlg, QStringLiteral("X "));
        QCOMPARE(nodeImage(node(dlg, QStringLiteral("A "))), 2);
        dlg->btnNext1()->click();
    });
    QCOMPARE(execModal(&dialog), int(ModalResult::Ok));
    QCOMPARE(ids(Session().SelectedLists), (QList<qint32>{21}));
}

// The test class is declared in a .cpp file, so its moc output has to be included after it for the
// Q_OBJECT code to be built.
QTEST_MAIN(TestListSelect)
#include "tst_listselect.moc"
