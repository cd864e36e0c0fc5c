/*
 * Runs the window that changes which fields a list has, against a scripted SOAP server, and checks
 * the field changes that Save sends. The left tree shows the edited list with its fields, and the
 * right tree shows categories, their recipient lists and the fields of those lists. Tests move
 * fields between the two by clicking nodes and buttons, and saveCalls turns the recorded requests
 * into short strings to compare. Since execModal blocks until the window closes, the clicks are
 * queued in ModalSeam beforehand and end by closing the window, while checks on the requests
 * follow after it returns.
 */
#include "lists/ListDialogsFixture.h"

#include "lists/ListPickerViews.h"
#include "lists/manager/frmEditListFields.h"
#include "lists/manager/frmNewField.h"

#include "foundation/XPButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTreeView>

using namespace QVWebServices;
using namespace lists_test;
using namespace listdialogs;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;
using S = QVListManagerSoap;

namespace {

constexpr int EditedList = 100;

// The edited list holds Email (1, its key) and Name (2). Category 7 holds the recipient lists Source
// (Name 2, City 3) and Other (Email 1, Zip 4); category 8 has no recipient list.
void scriptServer(TestSoapServer &server)
{
    // One operation serves both trees, so the reply depends on the list ID asked for. An ID not
    // handled here gets a reply without fields.
    server.on(QStringLiteral("GetListFields")).handle([](const RecordedRequest &request) {
        const int id = request.parameter(QStringLiteral("ListID")).text.toInt();
        S::GetListFieldsResponse response;
        if (id == EditedList) {
            response.result = {field(1, QStringLiteral("Email"), QVFieldType::QVFT_EMAIL),
                               field(2, QStringLiteral("Name"))};
            response.result.first()->PrimaryKey = true;
            response.PrimaryKey = 1;
        } else if (id == 501) {
            response.result = {field(2, QStringLiteral("Name")), field(3, QStringLiteral("City"))};
        } else if (id == 502) {
            response.result = {field(1, QStringLiteral("Email"), QVFieldType::QVFT_EMAIL),
                               field(4, QStringLiteral("Zip"))};
        }
        return TestSoapServer::responseReply(response);
    });
    server.on(QStringLiteral("GetListCategories"))
        .respondWith(S::GetListCategoriesResponse{
            {category(7, QStringLiteral("Main")), category(8, QStringLiteral("Suppressions only"))}});
    server.on(QStringLiteral("GetLists")).handle([](const RecordedRequest &request) {
        S::GetListsResponse response;
        // Any category other than 7 gets an empty reply, which is how category 8 comes to have no
        // recipient list.
        if (request.parameter(QStringLiteral("CategoryID")).text.toInt() == 7)
            response.result = {list(501, QStringLiteral("Source"), 7), list(502, QStringLiteral("Other"), 7)};
        return TestSoapServer::responseReply(response);
    });
    // Plain empty replies let Save and the field settings succeed. A test that needs a failure
    // scripts the same operation again after calling scriptServer.
    server.on(QStringLiteral("RemoveFieldsFromList")).respond({});
    server.on(QStringLiteral("AddFieldsToList")).respond({});
    server.on(QStringLiteral("UpdateFieldSettings")).respond({});
}

// The cast is not checked, so this may only be used in an action that runs for the field window
// itself. Actions are taken in the order queued, which decides the dialog each one receives.
TfrmEditListFields *editor(QDialog *dialog)
{
    return static_cast<TfrmEditListFields *>(dialog);
}

// Finds a node at any depth by its exact caption, with occurrence choosing among equal captions.
// Lists and fields are loaded when their parent is clicked, so callers go down level by level:
// category, then list, then field. A failed check leaves only this helper and not the calling
// action.
void clickRight(TfrmEditListFields *dlg, const QString &caption, int occurrence = 0)
{
    const QModelIndexList found = dlg->fieldsModel()->match(
        dlg->fieldsModel()->index(0, 0), Qt::DisplayRole, caption, -1, Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY2(found.size() > occurrence, qPrintable(caption));
    clickItem(dlg->lvFields(), found.at(occurrence));
}

void clickLeft(TfrmEditListFields *dlg, const QString &caption)
{
    QStandardItem *node = nodeWithText(dlg->selectedListModel(), caption);
    QVERIFY2(node, qPrintable(caption));
    clickItem(dlg->tvSelectedList(), node->index());
}

// The fields are the children of the single root node, which stands for the list. Without a root
// the result is empty.
QStringList leftFields(TfrmEditListFields *dlg)
{
    QStringList names;
    QStandardItem *root = dlg->selectedListModel()->item(0);
    for (int r = 0; root && r < root->rowCount(); ++r)
        names.append(root->child(r)->text());
    return names;
}

// The two calls of Save as "operation@list: field IDs", in the order sent.
QStringList saveCalls(const TestSoapServer &server)
{
    // Requests that only load data are skipped. An empty field list still gives an entry, such as
    // "AddFieldsToList@100: " with its trailing blank, so a call sent with nothing in it can be
    // told from a call not sent.
    QStringList calls;
    for (const RecordedRequest &request : server.requests()) {
        if (request.operation != QLatin1String("RemoveFieldsFromList") &&
            request.operation != QLatin1String("AddFieldsToList"))
            continue;
        QStringList ids;
        for (qint32 id : intsOf(request.parameter(QStringLiteral("Fields"))))
            ids.append(QString::number(id));
        calls.append(request.operation + QLatin1Char('@') + request.parameter(QStringLiteral("ListID")).text +
                     QStringLiteral(": ") + ids.join(QLatin1Char(',')));
    }
    return calls;
}

// Sets the list's ID and name before the window is shown, because the fields are loaded and the
// root node is named from them at that point.
struct Editor
{
    TfrmEditListFields dialog;
    Editor()
    {
        dialog.ListID = EditedList;
        dialog.ListName = QStringLiteral("Customers");
    }
};

} // namespace

class TestEditListFields : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showLoadsListAndCategories();
    void addSkipsFieldsAlreadyOnTheList();
    void removedAndAddedAgainIsSentInBoth();
    void addedAndRemovedAgainIsNotSent();
    void saveWithNothingChanged();
    void failedRemovalKeepsWindowOpen();
    void categoryWithoutRecipientLists();
    void editFieldProperties();
    void editFieldPropertiesOnlyForLoadedFields();
    void contextMenuSelectsNodeUnderMouse();
};

void TestEditListFields::showLoadsListAndCategories()
{
    ListsFixture f;
    scriptServer(f.server);
    Editor e;
    ModalSeam::queueAction([](QDialog *d) {
        TfrmEditListFields *dlg = editor(d);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Select Field"));
        QStandardItem *root = dlg->selectedListModel()->item(0);
        QCOMPARE(root->text(), QStringLiteral("Customers"));
        QCOMPARE(nodeImage(root), 1);
        // The state index of a node carries the server's ID: 100 for the list, 2 for the field
        // Name and 8 for the second category.
        QCOMPARE(nodeStateIndex(root), EditedList);
        QCOMPARE(leftFields(dlg), (QStringList{"Email", "Name"}));
        QCOMPARE(nodeStateIndex(root->child(1)), 2);
        QVERIFY(dlg->tvSelectedList()->isExpanded(root->index()));
        QCOMPARE(dlg->fieldsModel()->rowCount(), 2);
        QCOMPARE(nodeStateIndex(dlg->fieldsModel()->item(1)), 8);
        // Nothing is chosen in either tree yet, so both buttons start disabled.
        QVERIFY(!dlg->btnAddFields()->isEnabled());
        QVERIFY(!dlg->btnRemoveFields()->isEnabled());
        dlg->btnCancel()->click();
    });
    QCOMPARE(execModal(&e.dialog), int(ModalResult::Cancel));
    QCOMPARE(
        f.server.requests(QStringLiteral("GetListFields")).first().parameter(QStringLiteral("Token")).text,
        WsFixture::token());
    QVERIFY(EditListFieldsService);
    // The window works with a service object of its own and not with the one the session holds.
    QVERIFY(EditListFieldsService != Session().ListManagerService);
    QCOMPARE(saveCalls(f.server), QStringList()); // nothing sent on Cancel
}

void TestEditListFields::addSkipsFieldsAlreadyOnTheList()
{
    ListsFixture f;
    scriptServer(f.server);
    Editor e;
    ModalSeam::queueAction([](QDialog *d) {
        TfrmEditListFields *dlg = editor(d);
        clickRight(dlg, QStringLiteral("Main"));
        clickRight(dlg, QStringLiteral("Source"));
        clickRight(dlg, QStringLiteral("Name"));
        clickRight(dlg, QStringLiteral("City"));
        QVERIFY(dlg->btnAddFields()->isEnabled());
        // A click on a field toggles it. City was chosen, this click drops it and the next one
        // chooses it again, so both Name and City are chosen when Add is pressed.
        clickRight(dlg, QStringLiteral("City"));
        QVERIFY(dlg->btnAddFields()->isEnabled()); // Name is still chosen
        clickRight(dlg, QStringLiteral("City"));
        dlg->btnAddFields()->click();
        QCOMPARE(leftFields(dlg), (QStringList{"Email", "Name", "City"}));
        // Name (2) is already on the list and is passed over without a message, so only City (3)
        // is noted for adding.
        QCOMPARE(dlg->FieldsToAdd, (QList<qint32>{3}));
        QVERIFY(!dlg->IsAnyFieldSelected());
        QVERIFY(!dlg->btnAddFields()->isEnabled());
        // After adding, the choice is cleared and the selection moves up to the list the fields
        // came from.
        QCOMPARE(dlg->lvFields()->currentIndex().data().toString(), QStringLiteral("Source"));
        QCOMPARE(nodeImage(nodeWithText(dlg->fieldsModel(), QStringLiteral("Source"))), 0);
        // Adding with a category selected leaves the category's picture alone.
        QStandardItem *main = nodeWithText(dlg->fieldsModel(), QStringLiteral("Main"));
        dlg->lvFields()->setCurrentIndex(main->index());
        // The handler is called directly because the button is disabled at this point, and click()
        // on a disabled button does nothing.
        dlg->btnAddFieldsClick();
        QCOMPARE(nodeImage(main), 1);
        dlg->XPButton1()->click();
    });
    QCOMPARE(execModal(&e.dialog), int(ModalResult::Ok));
    // Save sends both calls even when one has no fields, and the removal goes first.
    QCOMPARE(saveCalls(f.server), (QStringList{"RemoveFieldsFromList@100: ", "AddFieldsToList@100: 3"}));
    const RecordedRequest lists = f.server.requests(QStringLiteral("GetLists")).first();
    // Only recipient lists are asked for, so other list types do not appear under a category.
    QCOMPARE(lists.parameter(QStringLiteral("ListTypes")).text, QStringLiteral("QVLT_RECIPIENT"));
}

void TestEditListFields::removedAndAddedAgainIsSentInBoth()
{
    ListsFixture f;
    scriptServer(f.server);
    Editor e;
    ModalSeam::queueAction([](QDialog *d) {
        TfrmEditListFields *dlg = editor(d);
        clickLeft(dlg, QStringLiteral("Customers")); // the list's node does not react
        QVERIFY(!dlg->btnRemoveFields()->isEnabled());
        clickLeft(dlg, QStringLiteral("Email")); // the primary key, like any other field
        QVERIFY(dlg->btnRemoveFields()->isEnabled());
        dlg->btnRemoveFields()->click();
        QCOMPARE(leftFields(dlg), (QStringList{"Name"}));
        QVERIFY(!dlg->btnRemoveFields()->isEnabled());
        clickRight(dlg, QStringLiteral("Main"));
        clickRight(dlg, QStringLiteral("Other"));
        clickRight(dlg, QStringLiteral("Email"));
        dlg->btnAddFields()->click();
        // The field comes back at the end and not in its old place, since added fields are
        // appended.
        QCOMPARE(leftFields(dlg), (QStringList{"Name", "Email"}));
        dlg->XPButton1()->click();
    });
    QCOMPARE(execModal(&e.dialog), int(ModalResult::Ok));
    // Email (1) has to be in both calls. The removal is sent first, so the field ends up on the
    // list; in the opposite order it would be lost.
    QCOMPARE(saveCalls(f.server), (QStringList{"RemoveFieldsFromList@100: 1", "AddFieldsToList@100: 1"}));
}

// Taking a field off again that was added in this visit must not put it on the list.
void TestEditListFields::addedAndRemovedAgainIsNotSent()
{
    ListsFixture f;
    scriptServer(f.server);
    Editor e;
    ModalSeam::queueAction([](QDialog *d) {
        TfrmEditListFields *dlg = editor(d);
        clickRight(dlg, QStringLiteral("Main"));
        clickRight(dlg, QStringLiteral("Source"));
        clickRight(dlg, QStringLiteral("City"));
        dlg->btnAddFields()->click();
        // City was added in this visit and Name was loaded with the list, and both are removed
        // with one click. Removing City just cancels its pending add, while Name (2) becomes a
        // removal to send.
        clickLeft(dlg, QStringLiteral("City"));
        clickLeft(dlg, QStringLiteral("Name"));
        dlg->btnRemoveFields()->click();
        QCOMPARE(leftFields(dlg), (QStringList{"Email"}));
        dlg->XPButton1()->click();
    });
    QCOMPARE(execModal(&e.dialog), int(ModalResult::Ok));
    QCOMPARE(saveCalls(f.server), (QStringList{"RemoveFieldsFromList@100: 2", "AddFieldsToList@100: "}));
}

void TestEditListFields::saveWithNothingChanged()
{
    ListsFixture f;
    scriptServer(f.server);
    Editor e;
    ModalSeam::queueAction([](QDialog *d) { editor(d)->XPButton1()->click(); });
    QCOMPARE(execModal(&e.dialog), int(ModalResult::Ok));
    // Save does not take a shortcut when nothing changed: both calls go out with empty field lists
    // and the window closes with Ok.
    QCOMPARE(saveCalls(f.server), (QStringList{"RemoveFieldsFromList@100: ", "AddFieldsToList@100: "}));
}

void TestEditListFields::failedRemovalKeepsWindowOpen()
{
    ListsFixture f;
    scriptServer(f.server);
    // This replaces the empty reply that scriptServer set up, so it has to come after that call.
    f.server.on(QStringLiteral("RemoveFieldsFromList")).fault(QStringLiteral("Field in use"), 15);
    Editor e;
    // Starts as false, so the check after the window closes also fails if the action did not get
    // as far as reading the visibility.
    bool stayed = false;
    ModalSeam::queueAction([&](QDialog *d) {
        editor(d)->XPButton1()->click();
        stayed = d->isVisible();
        // The window is still open after the failed Save, and execModal would not return without
        // this Cancel.
        editor(d)->btnCancel()->click();
    });
    QCOMPARE(execModal(&e.dialog), int(ModalResult::Cancel));
    QVERIFY(stayed);
    QCOMPARE(f.failures.size(), 1);
    QVERIFY(f.failures.first().contains(QLatin1String("Field in use")));
    // The add depends on the removal having succeeded. Sending it anyway would leave the list half
    // changed.
    QCOMPARE(f.server.requestCount(QStringLiteral("AddFieldsToList")), 0);
}

void TestEditListFields::categoryWithoutRecipientLists()
{
    ListsFixture f;
    scriptServer(f.server);
    Editor e;
    ModalSeam::queueAction([](QDialog *d) {
        TfrmEditListFields *dlg = editor(d);
        clickRight(dlg, QStringLiteral("Suppressions only"));
        QStandardItem *category = dlg->fieldsModel()->item(1);
        // The click loads the category's lists, gets none and must leave the node without
        // children.
        QCOMPARE(category->rowCount(), 0);
        QCOMPARE(nodeImage(category), 1);
        dlg->btnCancel()->click();
    });
    QCOMPARE(execModal(&e.dialog), int(ModalResult::Cancel));
}

void TestEditListFields::editFieldProperties()
{
    ListsFixture f;
    scriptServer(f.server);
    // The first change is accepted and the second is refused, matching the two times the action is
    // triggered below.
    f.server.on(QStringLiteral("UpdateFieldSettings"))
        .respond({})
        .then()
        .fault(QStringLiteral("Not allowed"), 15);
    Editor e;
    // Three actions are queued for nested dialogs. This one runs in the field window, and each
    // trigger() in it opens a field properties dialog that takes the next action from the queue
    // and returns only when that dialog closes.
    ModalSeam::queueAction([](QDialog *d) {
        TfrmEditListFields *dlg = editor(d);
        dlg->tvSelectedList()->setCurrentIndex(
            nodeWithText(dlg->selectedListModel(), QStringLiteral("Email"))->index());
        dlg->EditFieldProperties1()->trigger();
        QCOMPARE(dlg->ListFields.first()->UserAccess, true);
        // The second change fails on the server: the field keeps the setting it had.
        dlg->EditFieldProperties1()->trigger();
        QCOMPARE(dlg->ListFields.first()->UserAccess, true);
        dlg->btnCancel()->click();
    });
    bool locked = false;
    ModalSeam::queueAction([&](QDialog *d) {
        auto *field = static_cast<TfrmNewField *>(d);
        QCOMPARE(field->windowTitle(), QStringLiteral("Edit Field"));
        QCOMPARE(field->txtName()->text(), QStringLiteral("Email"));
        QCOMPARE(field->GetFieldType(), QVFieldType::QVFT_EMAIL);
        QVERIFY(field->chkNormalProp()->isChecked());
        // For an existing field only the publish box can be changed; name, type and list field box
        // are locked. The result is kept in a variable and checked after the modal calls have
        // returned.
        locked = !field->txtName()->isEnabled() && !field->cbFieldType()->isEnabled() &&
                 !field->chkListField()->isEnabled() && field->chkPublish()->isEnabled();
        QVERIFY(!field->chkPublish()->isChecked());
        field->chkPublish()->click();
        field->btnDone()->click();
    });
    ModalSeam::queueAction([](QDialog *d) {
        auto *field = static_cast<TfrmNewField *>(d);
        // The box opens ticked because the first change was stored in the loaded field. Unticking
        // it here is the change the server refuses, so UserAccess must stay true.
        QVERIFY(field->chkPublish()->isChecked());
        field->chkPublish()->click();
        field->btnDone()->click();
    });
    QCOMPARE(execModal(&e.dialog), int(ModalResult::Cancel));
    QVERIFY(locked);
    const auto updates = f.server.requests(QStringLiteral("UpdateFieldSettings"));
    // Both changes reached the server, so the second was turned down there and not held back by
    // the window.
    QCOMPARE(updates.size(), 2);
    const auto sent = updates.first().requestAs<S::UpdateFieldSettingsRequest>();
    QCOMPARE(sent.Token, WsFixture::token());
    QVERIFY(sent.Field);
    // The request carries the field with its ID and name as well as the changed setting.
    QCOMPARE(sent.Field->ID, 1);
    QCOMPARE(sent.Field->UserAccess, true);
    QCOMPARE(sent.Field->Name, QStringLiteral("Email"));
    QCOMPARE(f.failures.size(), 1);
}

// Fields added in this visit and the list's own node (whose ID may equal a field's) open nothing.
void TestEditListFields::editFieldPropertiesOnlyForLoadedFields()
{
    ListsFixture f;
    scriptServer(f.server);
    f.server.on(QStringLiteral("GetListFields")).handle([](const RecordedRequest &request) {
        S::GetListFieldsResponse response;
        const int id = request.parameter(QStringLiteral("ListID")).text.toInt();
        // The edited list's only field gets the same ID as the list itself, 100. A lookup by ID
        // alone would take the list's node for the field Code and open its properties.
        if (id == EditedList)
            response.result = {field(EditedList, QStringLiteral("Code"))};
        else
            response.result = {field(3, QStringLiteral("City"))};
        return TestSoapServer::responseReply(response);
    });
    Editor e;
    ModalSeam::queueAction([](QDialog *d) {
        TfrmEditListFields *dlg = editor(d);
        // Three attempts follow: the list's own node, the field City added just before, and no
        // selection at all. The first two do nothing and only the last one shows a message.
        dlg->tvSelectedList()->setCurrentIndex(dlg->selectedListModel()->item(0)->index());
        dlg->EditFieldProperties1()->trigger();
        clickRight(dlg, QStringLiteral("Main"));
        clickRight(dlg, QStringLiteral("Source"));
        clickRight(dlg, QStringLiteral("City"));
        dlg->btnAddFields()->click();
        dlg->tvSelectedList()->setCurrentIndex(
            nodeWithText(dlg->selectedListModel(), QStringLiteral("City"))->index());
        dlg->EditFieldProperties1()->trigger();
        dlg->tvSelectedList()->setCurrentIndex({});
        dlg->EditFieldProperties1()->trigger();
        dlg->btnCancel()->click();
    });
    ModalSeam::queueResult(ModalResult::Ok); // the message for no selection
    QCOMPARE(execModal(&e.dialog), int(ModalResult::Cancel));
    const auto shown = ModalSeam::shownDialogs();
    // The two dialogs are the field window at index 0 and the message at index 1. A properties
    // dialog opened by mistake would raise the count.
    QCOMPARE(shown.size(), 2);
    QVERIFY(shown.at(1).text.contains(QLatin1String("Please select a field from the left to edit.")));
    QCOMPARE(f.server.requestCount(QStringLiteral("UpdateFieldSettings")), 0);
}

void TestEditListFields::contextMenuSelectsNodeUnderMouse()
{
    ListsFixture f;
    scriptServer(f.server);
    Editor e;
    ModalSeam::queueAction([](QDialog *d) {
        TfrmEditListFields *dlg = editor(d);
        QTreeView *tree = dlg->tvSelectedList();
        const QModelIndex name = nodeWithText(dlg->selectedListModel(), QStringLiteral("Name"))->index();
        // A point just above the bottom edge of the view lies below the three nodes of the tree,
        // where no menu may open.
        dlg->tvSelectedListContextPopup(QPoint(5, tree->viewport()->height() - 2));
        QVERIFY(!dlg->PopupActionBar1()->isVisible());
        dlg->tvSelectedListContextPopup(tree->visualRect(name).center());
        // The node under the mouse has to become the current one before the menu shows, because
        // the menu's edit action works on the current node.
        QCOMPARE(tree->currentIndex(), name);
        QVERIFY(dlg->PopupActionBar1()->isVisible());
        // The menu is closed before Cancel, so that it does not stay open over a window that is
        // going away.
        dlg->PopupActionBar1()->hide();
        dlg->btnCancel()->click();
    });
    QCOMPARE(execModal(&e.dialog), int(ModalResult::Cancel));
}

QTEST_MAIN(TestEditListFields)
#include "tst_editlistfields.moc"
