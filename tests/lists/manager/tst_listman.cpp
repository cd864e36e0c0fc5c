/*
 * Drives the list manager window as a user would and checks both what it shows and which requests
 * it sends. ListsFixture supplies a SOAP test server whose account data sits in f.state, guarded
 * by a mutex because the server's handlers use it too, and gathers reported errors in f.failures.
 * A typical test fills the state, opens the window, which loads the category tree, selects a
 * category, which loads its lists, and then clicks a button. Clicks that open a modal dialog block
 * until it closes, so the answer is queued with ModalSeam beforehand.
 */
#include "ListsFixture.h"

#include "lists/ListsHooks.h"
#include "lists/ListsModule.h"
#include "lists/manager/ListsModels.h"
#include "lists/manager/frmEditList.h"
#include "lists/manager/frmListProp.h"
#include "lists/manager/frmNewRow.h"

#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"
#include "shell/ModuleRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>

#include <memory>

using namespace QVWebServices;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;

namespace {

// Categories 1 (top) > 2 > 3, 4 (top, empty), with lists in 1 and 2.
void standardAccount(ListsFixture &f)
{
    QMutexLocker lock(&f.state.mutex);
    // The order is part of the test data: Grandchild comes before its parent Child, and Child
    // after Top, so building the tree cannot rely on parents arriving first.
    f.state.categories = {category(3, QStringLiteral("Grandchild"), 2), category(1, QStringLiteral("Top"), 0),
                          category(2, QStringLiteral("Child"), 1), category(4, QStringLiteral("Empty"), 0)};
    // Setting ListCriteria, even to an object with nothing filled in, is what sets this list apart
    // from Plain: it gets its own image and the tooltip for editing smart list criteria.
    auto smart = list(11, QStringLiteral("Smart one"), QVListType::QVLT_RECIPIENT, 1, 42);
    smart->ListCriteria = std::make_shared<QVListCriteria>();
    smart->Description = QStringLiteral("line one\nline two");
    // Tests address these lists by row, so their order matters: 0 is Smart one, 1 Plain, 2
    // Bounces, 3 Domains and 4 Hashes. Inserting a list in the middle would shift the items used
    // in refusals_data and the selectItem calls.
    f.state.listsOfCategory[1] = {smart, list(12, QStringLiteral("Plain"), QVListType::QVLT_RECIPIENT, 1, 7),
                                  list(13, QStringLiteral("Bounces"), QVListType::QVLT_SUPPRESS, 1, 3),
                                  list(14, QStringLiteral("Domains"), QVListType::QVLT_DOMAINSUPPRESSION, 1),
                                  list(15, QStringLiteral("Hashes"), QVListType::QVLT_MD5SUPPRESSION, 1)};
    f.state.listsOfCategory[2] = {list(21, QStringLiteral("Child list"), QVListType::QVLT_RECIPIENT, 2, 5)};
}

// Showing the window already reads the categories and the stored expansion, so the state has to be
// filled in before the call. Tests that look at later requests clear the recorded ones afterwards.
std::unique_ptr<TfrmListMan> openWindow()
{
    auto window = std::make_unique<TfrmListMan>();
    window->resize(700, 560);
    window->show();
    return window;
}

QStringList captions(const TfrmListMan &window)
{
    QStringList result;
    for (const QModelIndex &node : window.treeNodes())
        result.append(node.data().toString());
    return result;
}

// Changing the current index acts like a click on the node: the lists of the category are
// requested before the call returns, so callers can check the result at once. The id -1 stands for
// the root node "Categories".
void selectNode(TfrmListMan &window, int categoryId)
{
    window.tvCategories()->setCurrentIndex(window.findNode(categoryId));
}

QStringList operations(const TestSoapServer &server)
{
    QStringList result;
    for (const RecordedRequest &request : server.requests())
        result.append(request.operation);
    return result;
}

} // namespace

// Tests that open a window declare the fixture first, so the window is destroyed before the server
// it talks to. Keep that order, because closing the window can still send SetUserData.
class TestListMan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void registeredAsModuleTwo();
    void showBuildsTreeAndRestoresExpansion();
    void closingStoresExpandedCategories();
    void closingWithNothingExpandedStoresNothing();
    void collapseNodeOnRootKeepsRootOpen();
    void categoryChangeLoadsListsAndDetails();
    void listNamesShowAsWritten();
    void rightPressOnlyMarksTheNode();
    void rowsFollowTheEditorsCount();
    void rootSelectionEmptiesLists();
    void emptyCategoryClearsDetailsAndAllowsDelete();
    void brokenHierarchyStillShows();
    void failedLoadKeepsWhatWasShown();
    void addCategoryReplacesBackslash();
    void renameCategoryReplacesBackslash();
    void deleteListAsksFirst();
    void refusals_data();
    void refusals();
    void editListRights();
    void propertiesFallsBackToFirstCategory();
    void dropFolderManagerOpensOnce();
};

void TestListMan::registeredAsModuleTwo()
{
    // The registry is global, so it is emptied first to make sure the factory found under 2 comes
    // from registerListsModule, and emptied again at the end.
    ModuleRegistry::reset();
    registerListsModule();
    QVERIFY(ModuleRegistry::hasFactory(2));
    QWidget parent;
    // The window has both a parent and a unique_ptr. That works because the pointer is declared
    // after the parent and so deletes the window first, which takes it out of the parent's
    // children.
    std::unique_ptr<QWidget> window(ModuleRegistry::factory(2)(&parent));
    QVERIFY(qobject_cast<TfrmListMan *>(window.get()));
    QCOMPARE(frmListMan.data(), window.get());
    ModuleRegistry::reset();
}

void TestListMan::showBuildsTreeAndRestoresExpansion()
{
    ListsFixture f;
    standardAccount(f);
    // The stored value is a comma-separated list of node ids. Here -1 is the root, 1 is Top, and
    // 999 matches no category and has to be skipped, so the expanded nodes come out as -1 and 1.
    f.state.expanded = "-1,1,999";
    auto window = openWindow();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));

    // No GetLists appears, because opening the window selects no category.
    QCOMPARE(operations(f.server), (QStringList{"GetListCategoriesEx", "GetUserData"}));
    const auto sent = f.server.requests(QStringLiteral("GetListCategoriesEx"))
                          .first()
                          .requestAs<LM::GetListCategoriesExRequest>();
    QCOMPARE(sent.PermissionIDs, ArrayOfQVListPermission{QVListPermission::QVLP_EDITPROPERTIES});
    QVERIFY(sent.CategoryIDs.isEmpty());
    QVERIFY(!sent.GetCreatives);
    const auto userData = f.server.requests(QStringLiteral("GetUserData"))
                              .first()
                              .requestAs<QVCreativeBuilderSoap::GetUserDataRequest>();
    QCOMPARE(userData.Category, QStringLiteral("ExpandedListCats"));
    QCOMPARE(userData.Name, QString());

    // The parent listed after its child still holds it, in the place its first child was reached.
    QCOMPARE(captions(*window), (QStringList{"Categories", "Top", "Child", "Grandchild", "Empty"}));
    QCOMPARE(window->expandedNodeData(), (QList<qint32>{-1, 1}));
    // The state image follows the expansion: Top was restored as expanded and carries 2, while
    // Child has a child of its own but is still collapsed and carries 1.
    QCOMPARE(window->nodeItem(window->findNode(1))->data(StateImageRole).toInt(), 2);
    QCOMPARE(window->nodeItem(window->findNode(2))->data(StateImageRole).toInt(), 1);
    QCOMPARE(window->lblFilename()->text(), QStringLiteral("None Selected"));
    QCOMPARE(window->GetSelectedCategoryID(), 0);
    QVERIFY(!window->btnDeleteCategory()->isEnabled());
    QStringList hints;
    for (QToolButton *button :
         {window->btnAddList(), window->btnEditList(), window->btnDeleteList(), window->btnAddCategory(),
          window->btnEditCategory(), window->btnDeleteCategory(), window->btnQuerylist()})
        hints.append(button->toolTip());
    QCOMPARE(hints, (QStringList{"Add List", "Edit List", "Delete List", "Add Category", "Rename Category",
                                 "Delete Category", "Query List"}));
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("Label9"))->text(),
             QStringLiteral("  Description: "));
}

void TestListMan::closingStoresExpandedCategories()
{
    ListsFixture f;
    standardAccount(f);
    f.state.expanded = "-1";
    auto window = openWindow();
    // The node actions work on the node under LastTreeMousePos rather than on the selected one, so
    // the test puts the position on the root, as a right press there would.
    window->LastTreeMousePos = window->tvCategories()->visualRect(window->findNode(-1)).center();
    window->ExpandNode1Click();
    // Expanding the root opens its whole branch. Grandchild and Empty have no children, so their
    // ids 3 and 4 do not count as expanded, and closing stores "-1,1,2".
    QCOMPARE(window->expandedNodeData(), (QList<qint32>{-1, 1, 2}));
    window->close();
    QVERIFY(f.state.expandedStored);
    QCOMPARE(f.state.expanded, QByteArray("-1,1,2"));
    const auto sent = f.server.requests(QStringLiteral("SetUserData"))
                          .first()
                          .requestAs<QVCreativeBuilderSoap::SetUserDataRequest>();
    QCOMPARE(sent.Category, QStringLiteral("ExpandedListCats"));
    QCOMPARE(sent.Name, QString());
    QCOMPARE(sent.Token, WsFixture::token());
    // Closing once stores once, however the window goes afterwards.
    window.reset();
    QCOMPARE(f.server.requestCount(QStringLiteral("SetUserData")), 1);
}

void TestListMan::closingWithNothingExpandedStoresNothing()
{
    ListsFixture f;
    standardAccount(f);
    auto window = openWindow();
    // With the root collapsed no node is left expanded. Closing then sends no request at all,
    // rather than one with an empty value.
    window->tvCategories()->collapse(window->findNode(-1));
    window->close();
    QCOMPARE(f.server.requestCount(QStringLiteral("SetUserData")), 0);
}

void TestListMan::collapseNodeOnRootKeepsRootOpen()
{
    ListsFixture f;
    standardAccount(f);
    f.state.expanded = "-1,1,2";
    auto window = openWindow();
    QCOMPARE(window->expandedNodeData(), (QList<qint32>{-1, 1, 2}));
    window->LastTreeMousePos = window->tvCategories()->visualRect(window->findNode(-1)).center();
    // Collapsing the root closes the nodes below it but leaves the root itself open, so -1, 1, 2
    // shrinks to -1 instead of to nothing. CollapseAllNodes1Click further down ends in the same
    // state.
    window->CollapseNode1Click();
    QCOMPARE(window->expandedNodeData(), (QList<qint32>{-1}));
    window->ExpandAllNodes1Click();
    QCOMPARE(window->expandedNodeData(), (QList<qint32>{-1, 1, 2}));
    window->CollapseAllNodes1Click();
    QCOMPARE(window->expandedNodeData(), (QList<qint32>{-1}));
    // The popup menu carries the four actions by name.
    QStringList names;
    for (QAction *action : window->pmListCollapseExpand()->actions())
        names.append(action->objectName());
    QCOMPARE(names, (QStringList{"CollapseNode1", "CollapseAllNodes1", "ExpandNode1", "ExpandAllNodes1"}));
}

void TestListMan::categoryChangeLoadsListsAndDetails()
{
    ListsFixture f;
    standardAccount(f);
    auto window = openWindow();
    // Dropping the requests made while opening leaves GetLists as the one operation the selection
    // has caused.
    f.server.clearRequests();
    selectNode(*window, 1);
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QCOMPARE(operations(f.server), QStringList{"GetLists"});
    const auto sent = f.server.lastRequest().requestAs<LM::GetListsRequest>();
    QCOMPARE(sent.CategoryID, 1);
    QCOMPARE(Session().SelectedListCategoryID, 1);
    QCOMPARE(window->GetSelectedCategoryID(), 1);
    QCOMPARE(window->GetSelectedCategoryName(), QStringLiteral("Top"));

    ListsViewModel *model = window->listsModel();
    QCOMPARE(model->rowCount(), 5);
    QList<int> images;
    for (int row = 0; row < model->rowCount(); ++row)
        images.append(model->index(row, 0).data(Qt::UserRole).toInt());
    // The image tells the kinds of list apart: 3 for the recipient list with criteria, 2 for the
    // plain recipient list, and 4 for the three suppression lists alike.
    QCOMPARE(images, (QList<int>{3, 2, 4, 4, 4}));
    QCOMPARE(model->index(1, 1).data().toString(), QStringLiteral("Plain"));

    // The first list is selected and shown.
    QCOMPARE(window->selectedItemIndex(), 0);
    QCOMPARE(Session().SelectedListID, 11);
    QCOMPARE(window->lblFilename()->text(), QStringLiteral("Smart one"));
    QCOMPARE(window->lblfiletype()->text(), QStringLiteral("Recipient List"));
    QCOMPARE(window->lblRows()->text(), QStringLiteral("42"));
    // The description "line one\nline two" must arrive as two blocks, which shows that its line
    // break survives.
    QCOMPARE(window->memoDesc()->document()->blockCount(), 2);
    QCOMPARE(window->btnQuerylist()->toolTip(), QStringLiteral("Edit smart list criteria"));
    QVERIFY(!window->btnDeleteCategory()->isEnabled());

    // Row 3 is the domain suppression list with id 14. It has no criteria, so the tooltip of the
    // query button must change back from the smart list wording.
    window->selectItem(3);
    QCOMPARE(window->lblfiletype()->text(), QStringLiteral("Domain Suppression List"));
    QCOMPARE(window->btnQuerylist()->toolTip(), QStringLiteral("Query List"));
    QCOMPARE(Session().SelectedListID, 14);
}

// A list name is the server's text: markup in it shows as written and loads nothing.
void TestListMan::listNamesShowAsWritten()
{
    ListsFixture f;
    const QString name = QStringLiteral("<img src=\"file:///etc/x.png\"><b>x</b>");
    {
        QMutexLocker lock(&f.state.mutex);
        f.state.categories = {category(1, QStringLiteral("<i>Top</i>"), 0)};
        f.state.listsOfCategory[1] = {list(11, name, QVListType::QVLT_RECIPIENT, 1, 2)};
        f.state.fieldsOfList[11] = {field(1, QStringLiteral("Email"), true)};
    }
    f.setRows(11, 2);
    auto window = openWindow();
    selectNode(*window, 1);
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    for (QLabel *label : {window->lblFilename(), window->lblfiletype(), window->lblCreated(),
                          window->lblModified(), window->lblRows()})
        QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(window->lblFilename()->text(), name);

    // The starting values differ from the expected ones, so the comparisons below fail if the
    // dialog that opens is not the list editor.
    Qt::TextFormat titleFormat = Qt::AutoText;
    QString title;
    ModalSeam::queueAction([&](QDialog *dialog) {
        if (auto *editor = qobject_cast<TfrmEditList *>(dialog)) {
            titleFormat = editor->lblTitle()->textFormat();
            title = editor->lblTitle()->text();
        }
        dialog->done(ModalResult::Ok);
    });
    window->btnEditList()->click();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QCOMPARE(titleFormat, Qt::PlainText);
    QCOMPARE(title, QStringLiteral("List: ") + name);
}

// A right press on the tree records where it was for the popup menu and opens the menu; the selected
// category and its lists stay as they were.
void TestListMan::rightPressOnlyMarksTheNode()
{
    ListsFixture f;
    standardAccount(f);
    auto window = openWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Empty is selected while the press lands on Top. If a right press changed the selection, both
    // the category id and the request count would show it.
    selectNode(*window, 4);
    f.server.clearRequests();
    QTreeView *tree = window->tvCategories();
    const QPoint at = tree->visualRect(window->findNode(1)).center();
    // Through the window, as a pointer's press arrives.
    QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, tree->viewport()->mapTo(window.get(), at));
    QCOMPARE(window->LastTreeMousePos, at);
    QCOMPARE(window->GetSelectedCategoryID(), 4);
    QCOMPARE(f.server.requestCount(), 0);
    QVERIFY(window->pmListCollapseExpand()->isVisible());
    window->pmListCollapseExpand()->close();
    // The menu's node actions work on the node pressed.
    window->ExpandNode1Click();
    QVERIFY(tree->isExpanded(window->findNode(1)));
    QCOMPARE(window->GetSelectedCategoryID(), 4);
}

// Rows added in the records editor show in the details once it closes.
void TestListMan::rowsFollowTheEditorsCount()
{
    ListsFixture f;
    standardAccount(f);
    // The seven stored rows match the count of 7 that standardAccount gives Plain, so the editor
    // and the list start out in agreement.
    f.setRows(12, 7);
    {
        QMutexLocker lock(&f.state.mutex);
        f.state.fieldsOfList[12] = {field(1, QStringLiteral("Email"), true)};
    }
    // The handler appends a row to the state the server answers from, so a count taken after the
    // editor's request is 8 and not 7. A request without values adds a row with an empty string
    // instead of dereferencing a null entry.
    f.server.on(QStringLiteral("AddRecipientRecord")).handle([&f](const RecordedRequest &request) {
        const auto sent = request.requestAs<LM::AddRecipientRecordRequest>();
        QMutexLocker lock(&f.state.mutex);
        f.state.rowsOfList[sent.ListID].append(
            {sent.Values.value(0) ? sent.Values.value(0)->Value : QString()});
        return TestSoapServer::responseReply(LM::AddRecipientRecordResponse{999});
    });
    auto window = openWindow();
    selectNode(*window, 1);
    window->selectItem(1); // "Plain", 7 rows
    QCOMPARE(window->lblRows()->text(), QStringLiteral("7"));
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *editor = qobject_cast<TfrmEditList *>(dialog);
        if (!editor)
            return dialog->done(ModalResult::None);
        // The second action is queued from inside the first because the row dialog opens while the
        // editor is still running. The click on btnAddRow returns once that dialog has closed, and
        // only then is the editor closed.
        ModalSeam::queueAction([](QDialog *row) {
            auto *newRow = qobject_cast<TfrmNewRow *>(row);
            if (!newRow)
                return row->done(ModalResult::None);
            newRow->vedit()->item(0, 1)->setText(QStringLiteral("new@example.com"));
            newRow->btnNext1()->click();
        });
        editor->btnAddRow()->click();
        editor->btnClose()->click();
    });
    window->btnEditList()->click();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QCOMPARE(f.server.requests(QStringLiteral("AddRecipientRecord")).size(), 1);
    QCOMPARE(window->lblRows()->text(), QStringLiteral("8"));
}

void TestListMan::rootSelectionEmptiesLists()
{
    ListsFixture f;
    standardAccount(f);
    auto window = openWindow();
    selectNode(*window, 1);
    f.server.clearRequests();
    // The root is no category of the server, so selecting it empties the list view without a
    // request. The details are left alone, unlike when a category without lists is selected, as
    // emptyCategoryClearsDetailsAndAllowsDelete shows.
    selectNode(*window, -1);
    QCOMPARE(f.server.requestCount(), 0);
    QCOMPARE(window->listsModel()->rowCount(), 0);
    // The details keep the last list shown.
    QCOMPARE(window->lblFilename()->text(), QStringLiteral("Smart one"));
    QVERIFY(!window->btnDeleteCategory()->isEnabled()); // the root has children
}

void TestListMan::emptyCategoryClearsDetailsAndAllowsDelete()
{
    ListsFixture f;
    standardAccount(f);
    auto window = openWindow();
    // Top is selected first to fill the details; otherwise the empty labels below would prove
    // nothing.
    selectNode(*window, 1);
    selectNode(*window, 4);
    QCOMPARE(window->listsModel()->rowCount(), 0);
    for (QLabel *label : {window->lblFilename(), window->lblfiletype(), window->lblCreated(),
                          window->lblModified(), window->lblRows()})
        QCOMPARE(label->text(), QString());
    QCOMPARE(window->memoDesc()->toPlainText(), QString());
    QVERIFY(window->btnDeleteCategory()->isEnabled());
    // A category with children cannot be deleted even without lists.
    {
        QMutexLocker lock(&f.state.mutex);
        // Selecting Top again reads its lists anew and finds none, so its child category is the
        // one thing left that can keep the delete button disabled.
        f.state.listsOfCategory.erase(1);
    }
    selectNode(*window, 1);
    QVERIFY(!window->btnDeleteCategory()->isEnabled());
}

void TestListMan::brokenHierarchyStillShows()
{
    ListsFixture f;
    {
        QMutexLocker lock(&f.state.mutex);
        // Categories 1 and 2 name each other as parent, and 3 names a parent 77 that does not
        // exist. None of the three can be reached from the root by following parents, yet they
        // must all show, directly below it. Category 4 has a usable parent and stays under A.
        f.state.categories = {category(1, QStringLiteral("A"), 2), category(2, QStringLiteral("B"), 1),
                              category(3, QStringLiteral("Orphan"), 77),
                              category(4, QStringLiteral("Under A"), 1)};
    }
    auto window = openWindow();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QCOMPARE(captions(*window), (QStringList{"Categories", "A", "Under A", "B", "Orphan"}));
    const QModelIndex root = window->findNode(-1);
    for (int id : {1, 2, 3})
        QCOMPARE(window->findNode(id).parent(), root);
    QCOMPARE(window->findNode(4).parent(), window->findNode(1));
}

void TestListMan::failedLoadKeepsWhatWasShown()
{
    ListsFixture f;
    standardAccount(f);
    auto window = openWindow();
    selectNode(*window, 1);
    // The fault is set up after Top has loaded its five lists. Child has a single list, so a count
    // of five afterwards proves that the old rows were kept and not replaced or cleared.
    f.server.on(QStringLiteral("GetLists")).fault(QStringLiteral("database busy"), 15);
    selectNode(*window, 2);
    QCOMPARE(f.failures.size(), 1);
    QVERIFY(f.failures.first().contains(QStringLiteral("database busy")));
    QCOMPARE(window->listsModel()->rowCount(), 5);
    QCOMPARE(window->lblFilename()->text(), QStringLiteral("Smart one"));
    // An override cursor left behind by the failed load would stay on for the whole application,
    // so the error path has to restore it too.
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TestListMan::addCategoryReplacesBackslash()
{
    ListsFixture f;
    standardAccount(f);
    f.server.on(QStringLiteral("CreateListCategory")).handle([&f](const RecordedRequest &request) {
        const auto sent = request.requestAs<LM::CreateListCategoryRequest>();
        QMutexLocker lock(&f.state.mutex);
        // The new category joins the state under the same id the reply returns. The window can
        // select 77 after reading the tree again only because that reading already contains it.
        f.state.categories.append(category(77, sent.CategoryName, sent.parentID));
        return TestSoapServer::responseReply(LM::CreateListCategoryResponse{77});
    });
    auto window = openWindow();
    // The root is -1 in the tree but has to go to the server as parent 0, the value the top-level
    // categories in the state carry.
    selectNode(*window, -1);
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *prompt = qobject_cast<TfrmNewCreativeCat *>(dialog);
        QVERIFY(prompt);
        QCOMPARE(prompt->windowTitle(), QStringLiteral("New List Category"));
        // The text typed is three characters, a, backslash and b. It must be sent as "a/b".
        prompt->edname()->setText(QStringLiteral("a\\b"));
        prompt->btnCreate()->click();
    });
    f.server.clearRequests();
    window->btnAddCategory()->click();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    const auto sent = f.server.requests(QStringLiteral("CreateListCategory"))
                          .first()
                          .requestAs<LM::CreateListCategoryRequest>();
    QCOMPARE(sent.CategoryName, QStringLiteral("a/b"));
    QCOMPARE(sent.parentID, 0);
    // The tree is rebuilt and the new top-level category selected, its (empty) lists loaded.
    QCOMPARE(window->GetSelectedCategoryID(), 77);
    QCOMPARE(window->findNode(77).parent(), window->findNode(-1));
    QCOMPARE(f.server.requests(QStringLiteral("GetLists")).last().requestAs<LM::GetListsRequest>().CategoryID,
             77);
    QCOMPARE(window->listsModel()->rowCount(), 0);
}

void TestListMan::renameCategoryReplacesBackslash()
{
    ListsFixture f;
    standardAccount(f);
    f.answerEmpty(QStringLiteral("RenameListCategory"));
    auto window = openWindow();
    selectNode(*window, 2);
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *prompt = qobject_cast<TfrmNewCreativeCat *>(dialog);
        QVERIFY(prompt);
        QCOMPARE(prompt->edname()->text(), QStringLiteral("Child"));
        QCOMPARE(prompt->btnCreate()->text(), QStringLiteral("Rename"));
        prompt->edname()->setText(QStringLiteral("x\\y"));
        prompt->btnCreate()->click();
    });
    window->btnEditCategory()->click();
    const auto sent = f.server.requests(QStringLiteral("RenameListCategory"))
                          .first()
                          .requestAs<LM::RenameListCategoryRequest>();
    QCOMPARE(sent.CategoryID, 2);
    QCOMPARE(sent.CategoryName, QStringLiteral("x/y"));
    // The tree was read again and the same category stays selected.
    QCOMPARE(f.server.requestCount(QStringLiteral("GetListCategoriesEx")), 2);
    QCOMPARE(window->GetSelectedCategoryID(), 2);

    // The root cannot be renamed.
    selectNode(*window, -1);
    // The refusal is a message box and needs a queued answer like other modal dialogs.
    ModalSeam::queueResult(ModalResult::Ok);
    window->btnEditCategory()->click();
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("You cannot rename the root item"));
}

void TestListMan::deleteListAsksFirst()
{
    ListsFixture f;
    standardAccount(f);
    f.answerEmpty(QStringLiteral("DeleteList"));
    auto window = openWindow();
    selectNode(*window, 1);
    window->selectItem(1);
    ModalSeam::queueResult(ModalResult::No);
    window->btnDeleteList()->click();
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Are you sure you would like to remove: Plain"));
    QCOMPARE(f.server.requestCount(QStringLiteral("DeleteList")), 0);

    // With the recorded requests cleared, the last one being GetLists shows that the lists are
    // read again after the deletion and not before it. The id 12 belongs to Plain, the list in row
    // 1.
    f.server.clearRequests();
    ModalSeam::queueResult(ModalResult::Yes);
    window->btnDeleteList()->click();
    QCOMPARE(f.server.lastRequest().operation, QStringLiteral("GetLists"));
    QCOMPARE(
        f.server.requests(QStringLiteral("DeleteList")).first().requestAs<LM::DeleteListRequest>().ListID,
        12);
}

void TestListMan::refusals_data()
{
    // The item is a row of category 1 as filled by standardAccount, and -1 means that no list is
    // selected. The button is the object name by which refusals looks the control up.
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("notice");
    QTest::newRow("no list to edit") << -1 << "btnEditList"
                                     << "Please select a list to edit.";
    QTest::newRow("MD5 not editable") << 4 << "btnEditList"
                                      << "Cannot view/edit an MD5 suppression list.";
    QTest::newRow("fields of a suppression list") << 2 << "btnEditListFields"
                                                  << "You can only edit fields of a recipient list.";
    QTest::newRow("no list to query") << -1 << "btnQuerylist"
                                      << "Please select a list to query.";
    QTest::newRow("domain not queryable") << 3 << "btnQuerylist"
                                          << "Cannot query a domain suppression list";
    QTest::newRow("MD5 not queryable") << 4 << "btnQuerylist"
                                       << "Cannot query an MD5 suppression list";
    // Plain is a recipient list and so passes the checks on the type of list; what remains is the
    // notice about the missing wizard.
    QTest::newRow("query wizard not built") << 1 << "btnQuerylist"
                                            << "The list query wizard is not available in this build.";
    // The notice depends on the global openDropFolderManager hook being empty, so a test that sets
    // the hook must clear it again.
    QTest::newRow("drop folders not built") << 1 << "btnDropFolders"
                                            << "The drop folder manager is not available in this build.";
    QTest::newRow("no list to remove") << -1 << "btnDeleteList"
                                       << "Please select a list to remove.";
    QTest::newRow("no list for properties") << -1 << "XPButton1"
                                            << "Please select a list to edit.";
}

void TestListMan::refusals()
{
    QFETCH(int, item);
    QFETCH(QString, button);
    QFETCH(QString, notice);
    ListsFixture f;
    standardAccount(f);
    auto window = openWindow();
    selectNode(*window, 1);
    // Selecting a category also selects its first list, so having no list selected takes an
    // explicit clearing.
    if (item < 0)
        window->lvLists()->selectionModel()->clearSelection();
    else
        window->selectItem(item);
    f.server.clearRequests();
    ModalSeam::queueResult(ModalResult::Ok);
    auto *control = window->findChild<QAbstractButton *>(button);
    QVERIFY(control);
    control->click();
    QCOMPARE(ModalSeam::shownCount(), 1);
    QCOMPARE(ModalSeam::lastShown().text, notice);
    // The refusal has to come before the server is asked for anything.
    QCOMPARE(f.server.requestCount(), 0);
}

void TestListMan::editListRights()
{
    ListsFixture f;
    standardAccount(f);
    f.setRows(11, 3);
    {
        QMutexLocker lock(&f.state.mutex);
        f.state.fieldsOfList[11] = {field(1, QStringLiteral("Email"), true),
                                    field(2, QStringLiteral("Name"))};
    }
    auto window = openWindow();
    selectNode(*window, 1);
    window->selectItem(0); // a smart list with the right to edit records
    // What the dialog shows is noted here and compared after the click, since a failed check
    // inside the action would leave just the lambda and not the test. The defaults are the
    // opposite of what is expected, so an action that meets no editor makes the test fail.
    struct Seen
    {
        bool editor = false;
        bool sameAsFormVariable = false;
        int listId = 0;
        int listIndex = -1;
        QString title;
        bool add = true, remove = true, edit = false;
    } seen;
    ModalSeam::queueAction([&seen](QDialog *dialog) {
        if (auto *editor = qobject_cast<TfrmEditList *>(dialog)) {
            seen.editor = true;
            seen.sameAsFormVariable = frmEditList.data() == editor;
            seen.listId = editor->ListID;
            seen.listIndex = editor->ListIndex;
            seen.title = editor->lblTitle()->text();
            seen.add = editor->btnAddRow()->isEnabled();
            seen.remove = editor->btnRemoveRow()->isEnabled();
            seen.edit = editor->btnEditRow()->isEnabled();
        }
        dialog->done(ModalResult::Ok);
    });
    window->btnEditList()->click();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QVERIFY(seen.editor);
    QVERIFY(seen.sameAsFormVariable);
    QCOMPARE(seen.listId, 11);
    QCOMPARE(seen.listIndex, 0);
    QCOMPARE(seen.title, QStringLiteral("List: Smart one"));
    // For a smart list, rows can be neither added nor removed, but existing ones can be edited.
    QVERIFY(!seen.add);
    QVERIFY(!seen.remove);
    QVERIFY(seen.edit);
    // The form variable points to the editor while it is open and must be null again once the
    // click has returned.
    QVERIFY(frmEditList.isNull());
}

void TestListMan::propertiesFallsBackToFirstCategory()
{
    ListsFixture f;
    standardAccount(f);
    QVSendMessageSoap::GetListCategoriesResponse categories;
    // The list's own category is 1, but the server offers just 8 and 9. The combo box therefore
    // has no matching entry and must fall back to index 0 instead of staying at -1.
    for (auto [id, name] : {std::pair{8, "Eight"}, std::pair{9, "Nine"}}) {
        auto c = std::make_shared<QVCategory>();
        c->ID = id;
        c->Name = QString::fromLatin1(name);
        categories.result.append(c);
    }
    f.server.on(QStringLiteral("GetListCategories")).respondWith(categories);
    auto window = openWindow();
    selectNode(*window, 1);
    window->selectItem(1);
    struct Seen
    {
        bool properties = false;
        int listId = 0;
        QString name;
        int categories = 0, selected = -1;
        bool optin = true, convert = true;
    } seen;
    ModalSeam::queueAction([&seen](QDialog *dialog) {
        if (auto *properties = qobject_cast<TfrmListProp *>(dialog)) {
            seen.properties = true;
            seen.listId = properties->ListID;
            seen.name = properties->edName()->text();
            seen.categories = properties->cbCat()->count();
            seen.selected = properties->cbCat()->currentIndex();
            seen.optin = properties->cbOptin()->isEnabled();
            seen.convert = properties->ckConvertToList()->isEnabled();
        }
        // The dialog is cancelled on purpose: the lists are expected to be read again even then.
        dialog->done(ModalResult::Cancel);
    });
    f.server.clearRequests();
    window->XPButton1()->click();
    QVERIFY(seen.properties);
    QCOMPARE(seen.listId, 12);
    QCOMPARE(seen.name, QStringLiteral("Plain"));
    QCOMPARE(seen.categories, 2);
    QCOMPARE(seen.selected, 0);
    QVERIFY(!seen.optin);
    QVERIFY(!seen.convert);
    QVERIFY(frmListProp.isNull());
    // The lists of the list's category are read again afterwards.
    QCOMPARE(operations(f.server), (QStringList{"GetListCategories", "GetLists"}));
}

// The list manager's drop folder manager is a window of its own that it owns; a second click brings the
// open one forward instead of making another.
void TestListMan::dropFolderManagerOpensOnce()
{
    ListsFixture f;
    standardAccount(f);
    auto window = openWindow();
    int opened = 0;
    listsHooks().openDropFolderManager = [&opened](QWidget *owner) -> QWidget * {
        ++opened;
        auto *manager = new QWidget(owner, Qt::Window);
        // Closing deletes the window, which is how the list manager's reference to it becomes
        // empty.
        manager->setAttribute(Qt::WA_DeleteOnClose);
        manager->show();
        return manager;
    };
    // The hook is global and its lambda refers to the local counter, so it must not outlive the
    // test. The guard clears it even when a failed check returns early, and, being declared last,
    // runs before the counter goes out of scope.
    auto restore = qScopeGuard([] { listsHooks().openDropFolderManager = {}; });
    window->btnDropFolders()->click();
    window->btnDropFolders()->click();
    QCOMPARE(opened, 1);
    QVERIFY(window->dropFolderManager());
    QCOMPARE(window->dropFolderManager()->parentWidget(), window.get());
    QVERIFY(window->dropFolderManager()->isVisible());
    // Closed, it goes; the next click opens a new one.
    QPointer<QWidget> first = window->dropFolderManager();
    first->close();
    // Deletion on close is deferred to the event loop, so the pointer is polled instead of checked
    // once.
    QTRY_VERIFY(!first);
    window->btnDropFolders()->click();
    QCOMPARE(opened, 2);
    QCOMPARE(ModalSeam::shownCount(), 0);
}

// Widgets need a QApplication, which QTEST_MAIN creates before the tests run.
QTEST_MAIN(TestListMan)
#include "tst_listman.moc"
