/*
 * Drives the list manager and its dialogs the way a user does, and after each step compares what
 * the widgets show with what the sandbox server holds. One journey takes a category and a list
 * from creation through fields, records and renaming to deletion; the other pages through a list
 * of 250 rows while editing, removing and adding some. Small helpers read the same facts from both
 * sides, as plain strings in the same order, so that they can be compared directly. Dialogs are
 * modal, so the action or result that answers one is queued before the click that opens it. Each
 * journey logs in afresh, and a cleanup step clears the hooks and the main window between them.
 */
#include "JourneyFixture.h"

#include "lists/ItemClicks.h"

#include "lists/ListsHooks.h"
#include "lists/manager/ListsModels.h"
#include "lists/manager/frmEditList.h"
#include "lists/manager/frmEditListFields.h"
#include "lists/manager/frmListMan.h"
#include "lists/manager/frmListProp.h"
#include "lists/manager/frmNewRow.h"

#include "server/WsListManager.h"

#include "foundation/frmNewCreativeCat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeView>

using namespace QVWebServices;
using qv::sandbox::SandboxList;
using qv::sandbox::SandboxState;

namespace {

// Typed with one backslash (doubled here for C++), the name must reach the server with a slash
// instead. The two spellings are kept apart so that the test types one and expects the other.
const QString categoryTyped = QStringLiteral("Journey\\Spring");
const QString categoryName = QStringLiteral("Journey/Spring");
const QString categoryRenamed = QStringLiteral("Journey/Spring fair");
const QString listName = QStringLiteral("Spring fair guests");
const QString listRenamed = QStringLiteral("Spring fair visitors");
// A list the sandbox already has, in the category Newsletters. The first journey borrows its
// fields; the second pages through its 250 rows.
const QString newsletter = QStringLiteral("Monthly newsletter");

TfrmListMan *listManager()
{
    return qobject_cast<TfrmListMan *>(JourneyFixture::moduleWindow(2));
}

// The names come in the model's order, which the tests expect to be the sandbox's order as well.
QStringList shownListNames(const TfrmListMan &window)
{
    QStringList names;
    for (const auto &list : window.listsModel()->lists())
        names << list->Name;
    return names;
}

// The names of the category's lists as the sandbox holds them, in the order it answers them.
QStringList sandboxListNames(SandboxState &state, qint32 categoryId)
{
    QStringList names;
    for (const SandboxList &list : std::as_const(state.lists)) {
        if (list.list->CategoryID == categoryId)
            names << list.list->Name;
    }
    return names;
}

// The parent is part of the search because a name alone need not be unique in a tree. Parent 0
// stands for the top level here, although the window's root node carries -1.
std::optional<qint32> sandboxCategoryId(SandboxState &state, const QString &name, qint32 parentId)
{
    for (const auto &category : std::as_const(state.listCategories)) {
        if (category->Name == name && category->ParentID == parentId)
            return category->ID;
    }
    return std::nullopt;
}

// The first list with the name wins, in whatever category it is. An empty result lets the caller
// tell a missing list from an ID.
std::optional<qint32> sandboxListId(SandboxState &state, const QString &name)
{
    for (const SandboxList &list : std::as_const(state.lists)) {
        if (list.list->Name == name)
            return list.list->ID;
    }
    return std::nullopt;
}

// Every row of a recipient list with its values in the list's field order, in the list's order.
QList<QStringList> sandboxRows(SandboxState &state, qint32 listId)
{
    const SandboxList &list = state.listById(listId);
    QList<QStringList> rows;
    for (const auto &row : list.rows) {
        // A list row holds just the recipient's ID; the values belong to the recipient, keyed by
        // field. A value that is not set reads as an empty string, and an unknown recipient gives
        // a row of empty strings, so each row keeps one value per field and the row count stays
        // right.
        const auto *recipient = state.findRecipient(row.id);
        QStringList values;
        for (qint32 fieldId : list.fieldIds)
            values << (recipient ? recipient->values.value(fieldId) : QString());
        rows << values;
    }
    return rows;
}

// The order of the IDs on the list is kept, since it decides the order of the grid's columns and
// of the values in a row.
QStringList sandboxFieldNames(SandboxState &state, qint32 listId)
{
    QStringList names;
    for (qint32 id : std::as_const(state.listById(listId).fieldIds))
        names << state.fieldById(id)->Name;
    return names;
}

// These are the records loaded in the grid, so one page at most and not the whole list.
QList<QStringList> gridRows(const TfrmEditList &editor)
{
    QList<QStringList> rows;
    for (const auto &record : editor.gridModel()->records())
        rows << record->Fields;
    return rows;
}

QStringList gridColumns(const TfrmEditList &editor)
{
    QStringList names;
    for (int c = 0; c < editor.gridModel()->columnCount(); ++c)
        names << editor.gridModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return names;
}

// The vertical header counts through the whole list, so the first row of page 2 reads "101" and
// not "1".
QString firstRowNumber(const TfrmEditList &editor)
{
    return editor.gridModel()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString();
}

// First, previous, next and last as 0/1.
QString pageButtons(const TfrmEditList &editor)
{
    // On the first of several pages this gives "0011", on a middle page "1111", on the last
    // "1100", and "0000" when there is nowhere to go.
    return QStringLiteral("%1%2%3%4")
        .arg(int(editor.btnfirst()->isEnabled()))
        .arg(int(editor.btnprev()->isEnabled()))
        .arg(int(editor.btnnext()->isEnabled()))
        .arg(int(editor.btnlast()->isEnabled()));
}

// Types the values into the row dialog's editor, row by row from the first, and clicks Done.
ModalSeam::Action typeRow(const QStringList &values)
{
    // The values are captured by copy because the action runs later, when the dialog opens. A
    // failed check in here leaves just this function, with the failure recorded; the test around
    // it goes on.
    return [values](QDialog *dialog) {
        auto *row = qobject_cast<TfrmNewRow *>(dialog);
        QVERIFY(row);
        // The editor has one row per field of the list. Checking the count first ensures that
        // item(r, 1) exists for each value; column 1 holds the values.
        QCOMPARE(row->vedit()->rowCount(), values.size());
        for (int r = 0; r < values.size(); ++r)
            row->vedit()->item(r, 1)->setText(values.at(r));
        row->btnNext1()->click();
    };
}

} // namespace

class TestJourneyLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function, also after a failed one.
    void cleanup();

    void listLifeCycle();
    void pagingTheNewsletter();

private:
    // The grid shows the page of the list that starts at row number first, as the sandbox holds it.
    static void checkPage(JourneyFixture &f, const TfrmEditList &editor, qint32 listId, int first, int total);
};

void TestJourneyLists::cleanup()
{
    listsHooks() = {};
    MainWindowFixture::reset();
}

// Reads the sandbox anew on each call, so it also proves that a change just made in the editor
// reached the server. A mismatch ends this helper and marks the test as failed, but the caller
// carries on.
void TestJourneyLists::checkPage(JourneyFixture &f, const TfrmEditList &editor, qint32 listId, int first,
                                 int total)
{
    const QList<QStringList> rows = f.sandboxState([&](SandboxState &s) { return sandboxRows(s, listId); });
    QCOMPARE(rows.size(), total);
    // A page has 100 rows, and first counts from 1 while mid() counts from 0. For first = 201 of
    // 250, mid(200, 100) returns the 50 rows that are left.
    const QList<QStringList> page = rows.mid(first - 1, 100);
    QCOMPARE(gridRows(editor), page);
    QCOMPARE(firstRowNumber(editor), QString::number(first));
    // The upper number follows from the rows really on the page: 201 - 1 + 50 gives "201 to 250 of
    // 250 ". The space at the end is part of the label.
    QCOMPARE(editor.lblCount()->text(),
             QStringLiteral("%1 to %2 of %3 ").arg(first).arg(first - 1 + page.size()).arg(total));
}

// The steps build on each other: the list goes into the category made first, the records need the
// fields added before them, and the category can be deleted only after its list. The IDs found on
// the way identify both across the renames.
void TestJourneyLists::listLifeCycle()
{
    JourneyFixture f;
    QVERIFY(f.logInAsDemo());
    // The lists module is the demo user's start module; clicking its entry keeps it.
    QVERIFY(f.openModule(2));
    TfrmListMan *window = listManager();
    QVERIFY(window && window->isVisible());

    // The tree holds the sandbox's top-level categories under the root, in the sandbox's order.
    const QModelIndex root = window->treeModel()->index(0, 0);
    // The root is no category of the server, so it carries -1.
    QCOMPARE(TfrmListMan::nodeData(root), -1);
    QStringList topLevel;
    for (int r = 0; r < window->treeModel()->rowCount(root); ++r)
        topLevel << window->treeModel()->index(r, 0, root).data().toString();
    QCOMPARE(topLevel, f.sandboxState([](SandboxState &s) {
        QStringList names;
        for (const auto &category : std::as_const(s.listCategories)) {
            if (category->ParentID == 0)
                names << category->Name;
        }
        return names;
    }));

    // ---- A category, through the add-category action and its name prompt, with the root selected ----
    clickItem(window->tvCategories(), root);
    QCOMPARE(window->tvCategories()->currentIndex(), root);
    // Queued before the button is clicked, since the click does not return until the prompt is
    // closed.
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *prompt = qobject_cast<TfrmNewCreativeCat *>(dialog);
        QVERIFY(prompt);
        QCOMPARE(prompt->windowTitle(), QStringLiteral("New List Category"));
        prompt->edname()->setText(categoryTyped);
        prompt->btnCreate()->click();
    });
    window->btnAddCategory()->click();
    // Searching for the name with the slash at the top level checks two things at once: the
    // backslash was replaced, and selecting the root meant no parent.
    const std::optional<qint32> categoryId =
        f.sandboxState([](SandboxState &s) { return sandboxCategoryId(s, categoryName, 0); });
    // Stops the test here, because the ID is dereferenced in the steps below.
    QVERIFY2(categoryId, "the sandbox has no top-level category with the name sent");
    // The new category is selected, with its empty lists loaded; it may be deleted.
    QModelIndex node = window->tvCategories()->currentIndex();
    QCOMPARE(TfrmListMan::nodeData(node), *categoryId);
    QCOMPARE(node.data().toString(), categoryName);
    QCOMPARE(node.parent(), window->treeModel()->index(0, 0));
    QCOMPARE(window->GetSelectedCategoryID(), *categoryId);
    QCOMPARE(window->listsModel()->rowCount(), 0);
    // Deleting is offered while the category is empty. The same button is checked again once it
    // holds a list, when it must be disabled, and after that list is gone.
    QVERIFY(window->btnDeleteCategory()->isEnabled());

    // ---- Renamed through the rename action, typed with a backslash again ----
    ModalSeam::queueAction([](QDialog *dialog) {
        // The same dialog class serves to create and to rename; the filled-in name and the
        // button's text tell which of the two is open.
        auto *prompt = qobject_cast<TfrmNewCreativeCat *>(dialog);
        QVERIFY(prompt);
        QCOMPARE(prompt->edname()->text(), categoryName);
        QCOMPARE(prompt->btnCreate()->text(), QStringLiteral("Rename"));
        prompt->edname()->setText(QStringLiteral("Journey\\Spring fair"));
        prompt->btnCreate()->click();
    });
    window->btnEditCategory()->click();
    QCOMPARE(f.sandboxState([&](SandboxState &s) { return s.listCategoryById(*categoryId)->Name; }),
             categoryRenamed);
    // The index is fetched again, because a QModelIndex is not valid for keeping once the model
    // changes.
    node = window->tvCategories()->currentIndex();
    QCOMPARE(TfrmListMan::nodeData(node), *categoryId);
    QCOMPARE(node.data().toString(), categoryRenamed);

    // ---- A list in it ----
    // The list manager makes lists only through the import wizard; until the import journey takes this
    // step through the wizard, the wizard's hook makes the list with the call the wizard makes, and the
    // window's add-list action then reloads the category as after the wizard.
    listsHooks().openImporter = [](QWidget *, int category) {
        // The new list starts with Email as its one field and key, so the fields step later has
        // something to add to.
        ArrayOfQVListField fields;
        auto email = std::make_shared<QVListField>();
        email->ID = 1; // the account's Email field
        email->PrimaryKey = true;
        fields << email;
        Session().ListManagerService->CreateRecipientList(Session().SessionToken(), listName,
                                                          QStringLiteral("Guests of the spring fair."),
                                                          category, true, false, fields, nullptr, false);
    };
    window->btnAddList()->click();
    // The hook returns nothing, so the new list's ID has to be found by its name.
    const std::optional<qint32> listId =
        f.sandboxState([](SandboxState &s) { return sandboxListId(s, listName); });
    QVERIFY(listId);
    QCOMPARE(shownListNames(*window),
             f.sandboxState([&](SandboxState &s) { return sandboxListNames(s, *categoryId); }));
    // The comparison before this one would also pass with two empty lists; this one pins the
    // actual content.
    QCOMPARE(shownListNames(*window), QStringList{listName});
    // The list is shown as selected after the reload without a click, and the details below must
    // belong to it.
    QCOMPARE(window->selectedItemIndex(), 0);
    QCOMPARE(window->lblFilename()->text(), listName);
    QCOMPARE(window->lblFilename()->textFormat(), Qt::PlainText);
    QCOMPARE(window->lblfiletype()->text(), QStringLiteral("Recipient List"));
    QCOMPARE(window->lblRows()->text(), QStringLiteral("0"));
    QCOMPARE(window->memoDesc()->toPlainText(), QStringLiteral("Guests of the spring fair."));
    QVERIFY(!window->btnDeleteCategory()->isEnabled());

    // ---- Fields from the newsletter, through the list fields editor ----
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *editor = qobject_cast<TfrmEditListFields *>(dialog);
        QVERIFY(editor);
        // The left tree has the edited list as its single checked top item, with the list's
        // present fields as its children.
        QStandardItemModel *left = editor->selectedListModel();
        QCOMPARE(left->item(0)->text(), listName);
        QCOMPARE(left->item(0)->rowCount(), 1);
        QCOMPARE(left->item(0)->child(0)->text(), QStringLiteral("Email"));
        // The category, then its list, then two of the list's fields; Email is on the list already.
        for (const QString &caption :
             {QStringLiteral("Newsletters"), newsletter, QStringLiteral("First Name"), QStringLiteral("City"),
              QStringLiteral("Email")}) {
            // Each node is looked up right before its click and not all of them beforehand, so
            // that nodes which an earlier click brings in can be found.
            const QStandardItem *node = nodeWithText(editor->fieldsModel(), caption);
            QVERIFY2(node, qPrintable(caption));
            clickItem(editor->lvFields(), node->index());
        }
        QVERIFY(editor->btnAddFields()->isEnabled());
        editor->btnAddFields()->click();
        QStringList onLeft;
        for (int r = 0; r < left->item(0)->rowCount(); ++r)
            onLeft << left->item(0)->child(r)->text();
        // Three fields were clicked but two are added: Email was on the list already and must not
        // appear twice. The new ones follow in the order of the clicks.
        QCOMPARE(onLeft, (QStringList{QStringLiteral("Email"), QStringLiteral("First Name"),
                                      QStringLiteral("City")}));
        editor->XPButton1()->click();
    });
    window->btnEditListFields()->click();
    // Read after the dialog has closed, this shows the fields were saved and not just shown in the
    // left tree. The records below give their values in this order.
    QCOMPARE(f.sandboxState([&](SandboxState &s) { return sandboxFieldNames(s, *listId); }),
             (QStringList{QStringLiteral("Email"), QStringLiteral("First Name"), QStringLiteral("City")}));

    // ---- Records, through the records editor and its row dialog ----
    const QList<QStringList> guests{
        {QStringLiteral("iris.hall@example.net"), QStringLiteral("Iris"), QStringLiteral("Leeds")},
        {QStringLiteral("omar.said@example.net"), QStringLiteral("Omar"), QStringLiteral("Cairo")},
        {QStringLiteral("mia.kern@example.net"), QStringLiteral("Mia"), QStringLiteral("Graz")}};
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *editor = qobject_cast<TfrmEditList *>(dialog);
        QVERIFY(editor);
        QCOMPARE(editor->lblTitle()->text(), QStringLiteral("List: ") + listName);
        QCOMPARE(editor->lblTitle()->textFormat(), Qt::PlainText);
        QCOMPARE(gridColumns(*editor), (QStringList{QStringLiteral("Email"), QStringLiteral("First Name"),
                                                    QStringLiteral("City")}));
        // An empty list still starts at 1, so the end is 1 - 1 + 0 = 0.
        QCOMPARE(editor->lblCount()->text(), QStringLiteral("1 to 0 of 0 "));
        QCOMPARE(pageButtons(*editor), QStringLiteral("0000"));

        for (int i = 0; i < guests.size(); ++i) {
            // Two dialogs follow one click, first the row dialog and then the notice, and the
            // answers are queued in that order.
            ModalSeam::queueAction(typeRow(guests.at(i)));
            ModalSeam::queueResult(ModalResult::Ok); // "Row Successfully Added"
            editor->btnAddRow()->click();
            QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Row Successfully Added"));
            // The total grows with each guest, from 1 to 3, and each time the whole grid is
            // compared with the sandbox.
            checkPage(f, *editor, *listId, 1, i + 1);
            // A new record goes to the end of the list.
            QCOMPARE(gridRows(*editor).constLast(), guests.at(i));
        }
        // The list manager behind the open editor must already have the new count, not only after
        // the editor closes.
        QCOMPARE(window->listAtItem(0)->RecordCount, 3);

        // Omar is edited: he moved.
        editor->StringGrid()->setCurrentIndex(editor->gridModel()->index(1, 0));
        ModalSeam::queueAction([](QDialog *dialog) {
            auto *row = qobject_cast<TfrmNewRow *>(dialog);
            QVERIFY(row);
            // The row dialog is used for adding and for editing; this flag tells them apart, and
            // an edit starts from the record's present values.
            QVERIFY(row->EditMode);
            QCOMPARE(row->editorValues(), (QStringList{QStringLiteral("omar.said@example.net"),
                                                       QStringLiteral("Omar"), QStringLiteral("Cairo")}));
            // Row 2 of the editor is City, the third field.
            row->vedit()->item(2, 1)->setText(QStringLiteral("Alexandria"));
            row->btnNext1()->click();
        });
        editor->btnEditRow()->click();
        // Still three rows: an edit must not add a second Omar.
        checkPage(f, *editor, *listId, 1, 3);
        QCOMPARE(gridRows(*editor).at(1).at(2), QStringLiteral("Alexandria"));

        // Iris is removed.
        editor->StringGrid()->setCurrentIndex(editor->gridModel()->index(0, 0));
        ModalSeam::queueResult(ModalResult::Ok);
        editor->btnRemoveRow()->click();
        QVERIFY(ModalSeam::lastShown().text.contains(
            QLatin1String("Are you sure you want to remove this recipient record?")));
        checkPage(f, *editor, *listId, 1, 2);
        // With Iris gone, Omar moves up from the second row to the first.
        QCOMPARE(gridRows(*editor).constFirst().constFirst(), QStringLiteral("omar.said@example.net"));
        QCOMPARE(window->listAtItem(0)->RecordCount, 2);
        editor->btnClose()->click();
    });
    window->btnEditList()->click();
    // The global pointer to the editor must be empty again once the dialog is closed.
    QVERIFY(!frmEditList);

    // ---- Renamed through the properties dialog ----
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *properties = qobject_cast<TfrmListProp *>(dialog);
        QVERIFY(properties);
        QCOMPARE(properties->edName()->text(), listName);
        // The category's new name shows that the dialog does not work with the name from before
        // the rename.
        QCOMPARE(properties->cbCat()->currentText(), categoryRenamed);
        QVERIFY(properties->cbOptout()->isChecked());
        QVERIFY(!properties->cbOptin()->isChecked());
        QVERIFY(!properties->ckConvertToList()->isEnabled());
        properties->edName()->setText(listRenamed);
        // Queued from inside the action because the notice comes up while the properties dialog's
        // own button is being handled.
        ModalSeam::queueResult(ModalResult::Ok); // "List Properties Update Completed."
        properties->btndone()->click();
    });
    window->XPButton1()->click();
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("List Properties Update Completed."));
    QCOMPARE(f.sandboxState([&](SandboxState &s) {
        const SandboxList &list = s.listById(*listId);
        // One tuple checks that the name changed and that the category, the opt-out setting and
        // the two records did not. QCOMPARE needs the same type on both sides, hence the qint32
        // around the 2.
        return std::tuple(list.list->Name, list.list->CategoryID, list.list->AllowOptout, list.recordCount());
    }),
             std::tuple(listRenamed, *categoryId, true, qint32(2)));
    QCOMPARE(shownListNames(*window), QStringList{listRenamed});
    QCOMPARE(window->lblFilename()->text(), listRenamed);
    QCOMPARE(window->lblRows()->text(), QStringLiteral("2"));

    // ---- The list deleted, then its category ----
    ModalSeam::queueResult(ModalResult::Yes);
    window->btnDeleteList()->click();
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Are you sure you would like to remove: ") +
                                                 listRenamed));
    // Looked up by ID, so a list that merely got another name would not pass as deleted.
    QVERIFY(!f.sandboxState([&](SandboxState &s) { return s.lists.contains(*listId); }));
    QCOMPARE(window->listsModel()->rowCount(), 0);
    // With no list left to select, the details of the deleted one must not stay on display.
    QVERIFY(window->lblFilename()->text().isEmpty());
    QVERIFY(window->lblRows()->text().isEmpty());
    QVERIFY(window->btnDeleteCategory()->isEnabled());

    ModalSeam::queueResult(ModalResult::Yes);
    window->btnDeleteCategory()->click();
    QVERIFY(!f.sandboxState([&](SandboxState &s) { return s.hasListCategory(*categoryId); }));
    QVERIFY(!window->findNode(*categoryId).isValid());

    // ---- Another module: the expanded categories are kept as the user's data ----
    const QStandardItem *newsletters = nodeWithText(window->treeModel(), QStringLiteral("Newsletters"));
    QVERIFY(newsletters);
    // Expanded last, so that it is the state the window has when the module is left.
    window->tvCategories()->expand(newsletters->index());
    // Leaving the module is what stores the expanded nodes, so the user data is read only after
    // this.
    QVERIFY(f.openModule(9));
    QVERIFY(!listManager());
    QCOMPARE(f.sandboxState([](SandboxState &s) {
        return s.userByLogin(JourneyFixture::demoLogin)
            ->userData.value({QStringLiteral("ExpandedListCats"), {}});
    }),
             QByteArray("-1,1"));
    // Back in the lists module, the tree opens as it was left.
    QVERIFY(f.openModule(2));
    // The window was gone while module 9 was open, so the old pointer must not be used. The same
    // holds for the tree nodes, which are looked up again in the new model.
    window = listManager();
    QVERIFY(window);
    const QStandardItem *reopened = nodeWithText(window->treeModel(), QStringLiteral("Newsletters"));
    QVERIFY(reopened && window->tvCategories()->isExpanded(reopened->index()));

    QCOMPARE(f.unansweredDialogs(), 0);
}

// No module is opened here: the lists module is where the demo user starts. The 250 rows make
// three pages, starting at rows 1, 101 and 201, so there is a first, a middle and a short last
// page.
void TestJourneyLists::pagingTheNewsletter()
{
    JourneyFixture f;
    QVERIFY(f.logInAsDemo());
    TfrmListMan *window = listManager();
    QVERIFY(window);
    // The dereference relies on the newsletter being in the sandbox from the start.
    const qint32 listId = f.sandboxState([](SandboxState &s) { return *sandboxListId(s, newsletter); });

    const QStandardItem *category = nodeWithText(window->treeModel(), QStringLiteral("Newsletters"));
    QVERIFY(category);
    clickItem(window->tvCategories(), category->index());
    QCOMPARE(shownListNames(*window), f.sandboxState([](SandboxState &s) { return sandboxListNames(s, 1); }));
    // The row is looked up and not fixed, so the test does not depend on where the newsletter
    // stands among the lists of its category.
    const int row = int(shownListNames(*window).indexOf(newsletter));
    QVERIFY(row >= 0);
    clickItem(window->lvLists(), window->listsModel()->index(row, 1));
    QCOMPARE(window->lblRows()->text(), QStringLiteral("250"));

    // The whole walk happens inside this action, while the editor is open. It captures by
    // reference, which works because the click that opens the editor returns only after it is
    // closed.
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *editor = qobject_cast<TfrmEditList *>(dialog);
        QVERIFY(editor);
        checkPage(f, *editor, listId, 1, 250);
        QCOMPARE(pageButtons(*editor), QStringLiteral("0011"));

        editor->btnnext()->click();
        checkPage(f, *editor, listId, 101, 250);
        QCOMPARE(pageButtons(*editor), QStringLiteral("1111"));
        editor->btnnext()->click();
        checkPage(f, *editor, listId, 201, 250);
        QCOMPARE(pageButtons(*editor), QStringLiteral("1100"));
        editor->btnprev()->click();
        checkPage(f, *editor, listId, 101, 250);
        editor->btnfirst()->click();
        checkPage(f, *editor, listId, 1, 250);
        QCOMPARE(pageButtons(*editor), QStringLiteral("0011"));
        // Jumping to the end must land on the same boundary as stepping there: row 201 with 50
        // rows, and not the last 100 rows from 151.
        editor->btnlast()->click();
        checkPage(f, *editor, listId, 201, 250);
        // Stepping back after a jump is checked as well as after stepping forwards, since the page
        // before must be found either way.
        editor->btnprev()->click();
        checkPage(f, *editor, listId, 101, 250);

        // Page 2 again, reached forwards: a change reads the page again from the cursor it was asked
        // from and in the same direction, so from here rows removed on the page close it up from below.
        editor->btnfirst()->click();
        editor->btnnext()->click();
        checkPage(f, *editor, listId, 101, 250);

        // A row of page 2 edited: the page is read again, in place.
        editor->StringGrid()->setCurrentIndex(editor->gridModel()->index(4, 0));
        // Kept from before the edit, to show that the row stays in its place and keeps its
        // address. Grid row 4 on this page is row 105 of the list.
        const QString address = gridRows(*editor).at(4).at(0);
        ModalSeam::queueAction([](QDialog *dialog) {
            auto *row = qobject_cast<TfrmNewRow *>(dialog);
            QVERIFY(row);
            row->vedit()->item(1, 1)->setText(QStringLiteral("Renamed"));
            row->btnNext1()->click();
        });
        editor->btnEditRow()->click();
        checkPage(f, *editor, listId, 101, 250);
        // The last two values are taken from the grid itself because checkPage() has just matched
        // them with the sandbox; the address and the new name are what is tested here.
        QCOMPARE(gridRows(*editor).at(4),
                 (QStringList{address, QStringLiteral("Renamed"), gridRows(*editor).at(4).at(2),
                              gridRows(*editor).at(4).at(3)}));

        // A row of page 2 removed: the page closes up, the last row of page 3 moves in.
        const QString removed = gridRows(*editor).at(10).at(0);
        // Grid row 10 is row 111 of the list, so the rows from 112 on each move up by one.
        editor->StringGrid()->setCurrentIndex(editor->gridModel()->index(10, 0));
        ModalSeam::queueResult(ModalResult::Ok);
        editor->btnRemoveRow()->click();
        // The page must still be full: 100 rows from 101 to 200, now out of 249.
        checkPage(f, *editor, listId, 101, 249);
        // The whole list is searched for the address, not just the page, so a row that had only
        // moved to another page would be found.
        QVERIFY(!f.sandboxState([&](SandboxState &s) {
            const QList<QStringList> rows = sandboxRows(s, listId);
            return std::any_of(rows.cbegin(), rows.cend(),
                               [&](const QStringList &r) { return r.at(0) == removed; });
        }));

        // The last page now ends one row earlier.
        editor->btnlast()->click();
        // 49 rows are left on the last page, which still starts at 201.
        checkPage(f, *editor, listId, 201, 249);
        QCOMPARE(pageButtons(*editor), QStringLiteral("1100"));

        // A row added from page 1 shows on the last page, last.
        editor->btnfirst()->click();
        const QStringList newcomer{QStringLiteral("nia.okoro@example.net"), QStringLiteral("Nia"),
                                   QStringLiteral("Okoro"), QStringLiteral("Lagos")};
        // The newsletter has four fields, and typeRow() checks that the dialog asks for as many.
        ModalSeam::queueAction(typeRow(newcomer));
        ModalSeam::queueResult(ModalResult::Ok); // "Row Successfully Added"
        editor->btnAddRow()->click();
        // Adding takes the editor from page 1 to the page that holds the new row, so the next
        // check needs no click on a page button. The total is back at 250.
        checkPage(f, *editor, listId, 201, 250);
        QCOMPARE(gridRows(*editor).constLast(), newcomer);
        QCOMPARE(pageButtons(*editor), QStringLiteral("1100"));
        editor->btnClose()->click();
    });
    window->btnEditList()->click();
    // One row removed and one added leave the count where it began, and the list manager must have
    // followed both changes.
    QCOMPARE(window->listAtItem(row)->RecordCount, 250);
    QCOMPARE(f.unansweredDialogs(), 0);
}

QV_JOURNEY_MAIN(TestJourneyLists)

#include "tst_journey_lists.moc"
