// User administration as an administrator walks it, against the sandbox: a group and a user in it
// with two logins (the first password refused by the policy), the user edited, copied into another
// group by dragging and moved back, permissions on a list and a creative granted to the group and
// denied to the user, saved and seen again; then the new user logs in and sees only the modules the
// group passes down; finally the user and the group are deleted.

#include "JourneyFixture.h"

#include "admin/AdminModule.h"
#include "admin/users/PermissionGrid.h"
#include "admin/users/frmGroupProp.h"
#include "admin/users/frmLoginProp.h"
#include "admin/users/frmPermissionsEditor.h"
#include "admin/users/frmUserMan.h"
#include "admin/users/frmUserProp.h"
#include "lists/manager/frmListMan.h"

#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

// The password that gets past the policy when the first login is made, and the one the new user
// later logs in with, so both places have to use the same constant.
const QString userPassword = QStringLiteral("Journey-pass1");

// Walks the whole tree depth first and returns the first item whose first or second column equals
// the text exactly, or null when there is none. It serves the group tree and the user list alike,
// and the null result is what the test relies on to show that a moved or deleted row is gone.
QTreeWidgetItem *itemNamed(QTreeWidget *tree, const QString &text)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == text || (*it)->text(1) == text)
            return *it;
    }
    return nullptr;
}

void clickItem(QTreeWidget *tree, QTreeWidgetItem *item)
{
    // Scrolling comes first because visualItemRect answers in viewport coordinates for the current
    // scroll position. The click then goes to the viewport, the widget that takes an item view's
    // mouse events. The item must not be null.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    // Selecting everything and pressing Delete empties the field, so the typed text replaces a
    // preset value instead of being added to it.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

void clickButton(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// The selected rows of the user list dropped on the group's node, as a drag would bring them.
void dropUsersOn(TfrmUserMan &w, QTreeWidgetItem *target)
{
    // One index per selected row is enough to describe the drag. The user has to be selected by a
    // click beforehand, since the selection is all that says who is dragged.
    QModelIndexList rows;
    for (QTreeWidgetItem *row : w.lvUsers->selectedItems())
        rows << w.lvUsers->indexFromItem(row);
    // The view's own model makes the data, so the target gets the format a real drag from this
    // list carries. The events below hold only the raw pointer, so this owner has to live until
    // the drop has been handled.
    std::unique_ptr<QMimeData> mime(w.lvUsers->model()->mimeData(rows));
    w.tvGroups->scrollToItem(target);
    const QPoint at = w.tvGroups->visualItemRect(target).center();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // A drop is the last of three events: enter, move, drop. The move has to be accepted by the
    // group tree for this node before the drop is sent. Copy and move are both offered and no
    // modifier key is held, which leaves the choice to the menu that follows.
    QDragEnterEvent enter(at, actions, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w.tvGroups->viewport(), &enter);
    QDragMoveEvent move(at, actions, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w.tvGroups->viewport(), &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(QPointF(at), actions, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w.tvGroups->viewport(), &drop);
}

// The menu comes up after the drop event has returned, so the helper waits for it to show before
// it asks for the action's geometry. The click lands on the action's own rectangle.
void chooseFromMenu(QMenu *menu, QAction *action)
{
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Steps through the box with the arrow keys, so the entries in between are chosen on the way: from
// 3 to 1 the first loop is skipped and Up is pressed twice, passing 2. The index must be that of
// an existing entry, because the loops end only when it is reached.
void chooseKind(TfrmPermissionsEditor *e, int index)
{
    e->cbResourceTypes->setFocus();
    while (e->cbResourceTypes->currentIndex() < index)
        QTest::keyClick(e->cbResourceTypes, Qt::Key_Down);
    while (e->cbResourceTypes->currentIndex() > index)
        QTest::keyClick(e->cbResourceTypes, Qt::Key_Up);
}

// The grid's cell of the named row in the first permission column.
QModelIndex cellOf(TfrmPermissionsEditor *e, const QString &name, int column = 1)
{
    auto *model = e->tvEntities->model();
    // A lambda can't call itself through auto, so the search is held in a std::function. It
    // compares names in column 0 and answers with the cell of the same row in the asked column.
    std::function<QModelIndex(const QModelIndex &)> find = [&](const QModelIndex &parent) -> QModelIndex {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex index = model->index(r, 0, parent);
            if (index.data().toString() == name)
                return model->index(r, column, parent);
            // A row is compared before its children are searched, and the children before the next
            // sibling. With equal names the first in that order wins, and a name found nowhere
            // gives an invalid index.
            if (const QModelIndex found = find(index); found.isValid())
                return found;
        }
        return {};
    };
    return find({});
}

void clickCell(TfrmPermissionsEditor *e, const QModelIndex &cell)
{
    e->tvEntities->scrollTo(cell);
    // The click aims at the rectangle the delegate works out inside the cell, not at the middle of
    // the whole cell. As with the trees, visualRect is right only once the cell has been scrolled
    // into view.
    const QPoint centre = PermissionCellDelegate::CellRect(e->tvEntities->visualRect(cell)).center();
    QTest::mouseClick(e->tvEntities->viewport(), Qt::LeftButton, {}, centre);
}

// Reads the flag the grid shows for the cell, which can come from a parent: the user's cell is
// expected to read Allow after a click on the group alone. An invalid cell reads as 0.
int shown(const QModelIndex &cell)
{
    return cell.data(EntityTreeModel::ShownFlagRole).toInt();
}

} // namespace

// The journey is one long slot because each stage needs what the one before left in the sandbox:
// the user needs the group, the permissions need both, and the second login needs the permissions.
class TestJourneyUsers : public QObject
{
    Q_OBJECT

private slots:
    void anAdministratorSetsUpATeam();

private:
    // The console closed (which logs out) and started again on the same sandbox, as a second run of
    // the program would.
    static void relaunch(JourneyFixture &f)
    {
        // The window has to close first, while the session it logs out of is still there, and only
        // then is it destroyed and the shared state reset. The handlers and modules are put in
        // place after the reset, ready for the next logIn().
        QVERIFY(f.window->close());
        f.window.reset();
        MainWindowFixture::reset();
        // The handlers write to the lists of the same fixture, so what the runs record adds up
        // over a relaunch. They hold it by reference, so it has to outlive them.
        setEndProcessHandler([&f](int code) { f.endCodes.append(code); });
        // Notes the program and its arguments and reports success, so the caller goes on as if a
        // console had been started.
        setConsoleStarter([&f](const QString &program, const QStringList &arguments, const QString &) {
            f.starts.append({program, arguments});
            return true;
        });
        setAddressOpener([&f](const QUrl &url) {
            f.opened.append(url);
            return true;
        });
        JourneyFixture::registerWindows();
        registerAdminModules();
        JourneyFixture::armModalSeam();
    }
    // Gives null both when module 8 doesn't open and when its window is of another class, so the
    // caller needs a single check.
    TfrmUserMan *openUserManager(JourneyFixture &f)
    {
        if (!f.openModule(8))
            return nullptr;
        return qobject_cast<TfrmUserMan *>(JourneyFixture::moduleWindow(8));
    }
};

// A dialog's script is queued before the click that opens it, because that click returns only when
// the dialog is done. Results can therefore be looked up straight after the click. Window and item
// pointers are good for one run of the console; only ids and names are carried over a relaunch.
void TestJourneyUsers::anAdministratorSetsUpATeam()
{
    JourneyFixture f;
    registerAdminModules(); // the fixture starts from an empty registry
    QVERIFY(f.logIn(JourneyFixture::adminLogin, JourneyFixture::adminPassword));
    TfrmUserMan *w = openUserManager(f);
    QVERIFY(w);
    // The window can be there before its UserManager is, so the test lets events run until it is
    // set.
    QTRY_VERIFY(w->UserManager);

    // A group under the company.
    clickItem(w->tvGroups, itemNamed(w->tvGroups, QStringLiteral("Demo Company")));
    ModalSeam::queueAction([](QDialog *d) {
        auto *group = qobject_cast<TfrmGroupProp *>(d);
        QVERIFY(group);
        typeInto(group->NameEdit, QStringLiteral("Journey Team"));
        typeInto(group->DescEdit, QStringLiteral("Made on the way"));
        clickButton(group->OKBtn);
    });
    clickButton(w->btnAddGroup);
    QTreeWidgetItem *team = itemNamed(w->tvGroups, QStringLiteral("Journey Team"));
    QVERIFY(team);

    // A user in it with two logins; the policy refuses the first password.
    clickItem(w->tvGroups, team);
    // Captures by reference because it runs inside the click on btnAddUser below, while the locals
    // are still alive.
    ModalSeam::queueAction([&](QDialog *d) {
        auto *user = qobject_cast<TfrmUserProp *>(d);
        QVERIFY(user);
        typeInto(user->FirstNameEdit, QStringLiteral("Jo"));
        typeInto(user->LastNameEdit, QStringLiteral("Journey"));
        // Picks the first offset only if none is chosen, and leaves a preset one as it is.
        if (user->TimeOffsetCB->currentIndex() < 0)
            user->TimeOffsetCB->setCurrentIndex(0);
        clickButton(user->OKBtn); // Next >
        // The same button is Next and later Finish. Being on the logins page shows that the first
        // page's entries were accepted.
        QCOMPARE(user->PC->currentWidget(), user->LoginsSheet);
        // Queues the answers for all attempts and then clicks once. For the first login the queue
        // holds three entries: the dialog filled with the refused password, Ok for the message,
        // and the dialog filled again with the good one. The second login needs a single entry.
        const auto addLogin = [&](const QString &name, const QStringList &passwords) {
            for (const QString &password : passwords) {
                // Captures by value, since the loop has moved on to other passwords, or ended, by
                // the time the dialog runs.
                ModalSeam::queueAction([=](QDialog *ld) {
                    auto *login = qobject_cast<TfrmLoginProp *>(ld);
                    QVERIFY(login);
                    typeInto(login->UsernameEdit, name);
                    typeInto(login->PasswordEdit, password);
                    typeInto(login->ConfirmPasswordEdit, password);
                    clickButton(login->OKBtn);
                });
                // Every password but the last is expected to be refused. The comparison is by
                // value, so a refused password must differ from the final one.
                if (password != passwords.last())
                    ModalSeam::queueResult(ModalResult::Ok); // the policy's verdict
            }
            clickButton(user->AddLoginBtn);
        };
        addLogin(QStringLiteral("jo.journey"), {QStringLiteral("alllowercase"), userPassword});
        addLogin(QStringLiteral("jo.second"), {QStringLiteral("Second-pass2")});
        // Three passwords were tried for two names, so a count of two shows that the refused
        // attempt left no login behind.
        QCOMPARE(user->LoginLV->topLevelItemCount(), 2);
        clickButton(user->OKBtn); // Finish
    });
    clickButton(w->btnAddUser);
    QTreeWidgetItem *row = itemNamed(w->lvUsers, QStringLiteral("Jo Journey"));
    QVERIFY(row);
    // Gathers the texts of all the dialogs recorded so far, so the policy's message is found
    // wherever it stands among them.
    const QStringList verdicts = [&] {
        QStringList texts;
        for (const auto &dialog : JourneyFixture::shownDialogs())
            texts << dialog.text;
        return texts;
    }();
    QVERIFY(verdicts.join('\n').contains(
        QStringLiteral("Password must contain at least one upper case character.")));

    // Edited.
    clickItem(w->lvUsers, row);
    ModalSeam::queueAction([](QDialog *d) {
        auto *user = qobject_cast<TfrmUserProp *>(d);
        QVERIFY(user);
        typeInto(user->TitleEdit, QStringLiteral("Explorer"));
        clickButton(user->OKBtn);
    });
    clickButton(w->btnEditUser);
    // The row is looked up afresh after the edit. The ids are kept because the checks on the
    // sandbox, including those after the relaunches, go by them.
    const qint32 userId = w->userOf(itemNamed(w->lvUsers, QStringLiteral("Jo Journey")))->ID;
    const qint32 teamId = w->groupOf(team)->ID;
    // Read from the sandbox and not from the window, so it proves that the new title was stored.
    QCOMPARE(f.sandboxState([&](auto &s) { return s.userAdmin.users.value(userId)->Title; }),
             QStringLiteral("Explorer"));

    // Copied into another group by dragging, then moved back from there.
    QTreeWidgetItem *other =
        team->parent()->child(0) == team ? team->parent()->child(1) : team->parent()->child(0);
    // The neighbour is the company's first group, or its second if the new team itself sorts
    // first. Its name is kept so that the node can be looked up again after the drop.
    const QString otherName = other->text(0);
    const qint32 otherId = w->groupOf(other)->ID;
    clickItem(w->lvUsers, itemNamed(w->lvUsers, QStringLiteral("Jo Journey")));
    dropUsersOn(*w, other);
    chooseFromMenu(w->UserDragMenu, w->UserDragMenuCopy1);
    // A copy adds a membership and keeps the old one, with the new group at the end.
    QCOMPARE(f.sandboxState([&](auto &s) { return s.userAdmin.users.value(userId)->MemberOf; }),
             (QList<qint32>{teamId, otherId}));
    clickItem(w->tvGroups, itemNamed(w->tvGroups, otherName));
    QTreeWidgetItem *copy = itemNamed(w->lvUsers, QStringLiteral("Jo Journey"));
    QVERIFY(copy);
    clickItem(w->lvUsers, copy);
    // The team already holds the user. The move has to take the other group away without entering
    // the team a second time, which is why exactly one membership is expected below.
    dropUsersOn(*w, itemNamed(w->tvGroups, QStringLiteral("Journey Team")));
    chooseFromMenu(w->UserDragMenu, w->UserDragMenuMove1);
    // The list still shows the other group, so the missing row means that the user has left it.
    QVERIFY(!itemNamed(w->lvUsers, QStringLiteral("Jo Journey")));
    QCOMPARE(f.sandboxState([&](auto &s) { return s.userAdmin.users.value(userId)->MemberOf; }),
             QList<qint32>{teamId});

    // Permissions: the group gets a list and a creative; the user is denied the creative.
    QString listName, creativeName;
    // The flags are read inside the dialog's script, while the editor exists, and compared after
    // it has closed. The start value of -1 marks a flag that was not read.
    int listGroup = -1, listUser = -1, creativeGroup = -1, creativeUser = -1;
    ModalSeam::queueAction([&](QDialog *d) {
        auto *e = qobject_cast<TfrmPermissionsEditor *>(d);
        QVERIFY(e);
        chooseKind(e, 3); // Lists
        QTreeWidgetItem *list = itemNamed(e->tvResources, QStringLiteral("Monthly newsletter"));
        QVERIFY(list);
        // itemNamed also matches the second column, so the name is taken from the first. It finds
        // the list again when the editor is reopened and, later, in the list manager.
        listName = list->text(0);
        clickItem(e->tvResources, list);
        clickCell(e, cellOf(e, QStringLiteral("Journey Team")));
        listGroup = shown(cellOf(e, QStringLiteral("Journey Team")));
        // The user's own cell has not been clicked, so what it shows is passed down from the
        // group.
        listUser = shown(cellOf(e, QStringLiteral("Jo Journey")));
        chooseKind(e, 1); // Creatives: the list's change goes out now
        // Any creative will do, so the first one under the first node is taken and its name kept.
        QTreeWidgetItem *creative = e->tvResources->topLevelItem(0)->child(0);
        creativeName = creative->text(0);
        clickItem(e->tvResources, creative);
        // The group has to be clicked before the user. A click on a cell with nothing set gives
        // Allow, as for the group, while the same click on the user gives Deny only because Allow
        // is already passed down to it.
        clickCell(e, cellOf(e, QStringLiteral("Journey Team")));
        clickCell(e, cellOf(e, QStringLiteral("Jo Journey"))); // under an inherited Allow: Deny
        creativeGroup = shown(cellOf(e, QStringLiteral("Journey Team")));
        creativeUser = shown(cellOf(e, QStringLiteral("Jo Journey")));
        clickButton(e->btnDone);
    });
    clickButton(w->btnEditPermissions);
    QCOMPARE(listGroup, int(PfAllow));
    QCOMPARE(listUser, int(PfAllow)); // inherited from the group
    QCOMPARE(creativeGroup, int(PfAllow));
    QCOMPARE(creativeUser, int(PfDeny));

    // Opened again, the grid shows what was saved.
    ModalSeam::queueAction([&](QDialog *d) {
        auto *e = qobject_cast<TfrmPermissionsEditor *>(d);
        chooseKind(e, 3);
        clickItem(e->tvResources, itemNamed(e->tvResources, listName));
        listGroup = shown(cellOf(e, QStringLiteral("Journey Team")));
        listUser = shown(cellOf(e, QStringLiteral("Jo Journey")));
        chooseKind(e, 1);
        clickItem(e->tvResources, itemNamed(e->tvResources, creativeName));
        creativeGroup = shown(cellOf(e, QStringLiteral("Journey Team")));
        creativeUser = shown(cellOf(e, QStringLiteral("Jo Journey")));
        // Leaves through Cancel, so the second visit only reads.
        clickButton(e->btnCancel);
    });
    clickButton(w->btnEditPermissions);
    QCOMPARE(listGroup, int(PfAllow));
    QCOMPARE(listUser, int(PfAllow));
    QCOMPARE(creativeGroup, int(PfAllow));
    QCOMPARE(creativeUser, int(PfDeny));

    // The new user logs in and sees the modules the company passes down, and not the user manager.
    relaunch(f);
    QVERIFY(f.logIn(QStringLiteral("jo.journey"), userPassword));
    QCOMPARE(Session().CurrentUser.Login, QStringLiteral("jo.journey"));
    // Collects the ids from all categories into one set, since the category a module is offered
    // under doesn't matter here.
    QSet<qint32> offered;
    for (const TModCat &category : std::as_const(Session().ModuleCategories)) {
        for (const TMod &module : category.Modules)
            offered.insert(module.ID);
    }
    // The module's number is passed as the message, so a failure tells which one of the loop was
    // missing.
    for (qint32 module : {1, 2, 3, 9, 10, 12, 19, 20})
        QVERIFY2(offered.contains(module), qPrintable(QString::number(module)));
    for (qint32 module : {8, 16, 17, 18, 21})
        QVERIFY2(!offered.contains(module), qPrintable(QString::number(module)));
    // Of the lists, the user sees the one the group was granted.
    QVERIFY(f.openModule(2));
    auto *lists = qobject_cast<TfrmListMan *>(JourneyFixture::moduleWindow(2));
    QVERIFY(lists);
    QAbstractItemModel *categories = lists->tvCategories()->model();
    QModelIndex newsletters;
    // Searches depth first and stops at the first hit, because every level of the recursion checks
    // whether newsletters has been set.
    const std::function<void(const QModelIndex &)> look = [&](const QModelIndex &parent) {
        for (int r = 0; r < categories->rowCount(parent) && !newsletters.isValid(); ++r) {
            const QModelIndex node = categories->index(r, 0, parent);
            // Compares only the start of the text, so the node is found even if more follows the
            // name.
            if (node.data().toString().startsWith(QLatin1String("Newsletters")))
                newsletters = node;
            else
                look(node);
        }
    };
    look({});
    QVERIFY2(newsletters.isValid(), qPrintable(categories->index(0, 0).data().toString()));
    lists->tvCategories()->scrollTo(newsletters);
    QTest::mouseClick(lists->tvCategories()->viewport(), Qt::LeftButton, {},
                      lists->tvCategories()->visualRect(newsletters).center());
    QAbstractItemModel *shownLists = lists->lvLists()->model();
    // Exactly one row: the granted list is there and no other list of the category is.
    QCOMPARE(shownLists->rowCount(), 1);
    QStringList shownRow;
    // Joins the whole row, so the check doesn't depend on which column holds the name, and a
    // failure prints all of it.
    for (int c = 0; c < shownLists->columnCount(); ++c)
        shownRow << shownLists->index(0, c).data().toString();
    QVERIFY2(shownRow.contains(listName), qPrintable(shownRow.join(QLatin1Char('|'))));

    // The administrator deletes the user, then the group.
    relaunch(f);
    QVERIFY(f.logIn(JourneyFixture::adminLogin, JourneyFixture::adminPassword));
    // The first user manager went with the window that was closed, so the pointer is taken anew
    // before it is used.
    w = openUserManager(f);
    QVERIFY(w);
    QTRY_VERIFY(w->UserManager);
    clickItem(w->tvGroups, itemNamed(w->tvGroups, QStringLiteral("Journey Team")));
    clickItem(w->lvUsers, itemNamed(w->lvUsers, QStringLiteral("Jo Journey")));
    // The answer to the confirmation has to be waiting before the click that asks for it.
    ModalSeam::queueResult(ModalResult::Yes);
    clickButton(w->btnDeleteUser);
    // The last dialog is the confirmation, and it must name the user about to be deleted.
    QVERIFY(JourneyFixture::shownDialogs().constLast().text.contains(QStringLiteral("Jo Journey")));
    QVERIFY(!itemNamed(w->lvUsers, QStringLiteral("Jo Journey")));
    ModalSeam::queueResult(ModalResult::Yes);
    clickButton(w->btnDeleteGroup);
    QVERIFY(JourneyFixture::shownDialogs().constLast().text.contains(QStringLiteral("Journey Team")));
    QVERIFY(!itemNamed(w->tvGroups, QStringLiteral("Journey Team")));
    // Both ids were taken in the first run, so this shows that the very user and group made there
    // are gone, not just their rows.
    QVERIFY(f.sandboxState([&](auto &s) {
        return !s.userAdmin.users.contains(userId) && !s.userAdmin.groups.contains(teamId);
    }));
    // The deleted user's logins are gone with it.
    QVERIFY(f.sandboxState([](auto &s) { return !s.userByLogin(QStringLiteral("jo.journey")); }));
    // Each dialog of the last run must have met a queued answer, so an unexpected message fails
    // the test here.
    QCOMPARE(f.unansweredDialogs(), 0);
}

QV_JOURNEY_MAIN(TestJourneyUsers)

#include "tst_journey_users.moc"
