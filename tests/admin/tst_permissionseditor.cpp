// The permissions editor against the sandbox: which cells there are, press-track-release on a cell,
// the kind switch that saves, the close question, and a category without resources.

#include "AdminFixture.h"
#include "SandboxServer.h"
#include "admin/users/PermissionGrid.h"
#include "admin/users/frmPermissionsEditor.h"
#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "support/AppFailures.h"
#include "support/SandboxLogin.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

using namespace adminfixture;
using qv::sandbox::SandboxServer;

namespace {

// The sandbox is started with this password for admin and init then logs in with it, so both uses
// have to share one value.
const QString adminPassword = QStringLiteral("Admin-pass1");

// Searches depth first by the text of column 0: a row is tested, then everything below it, then
// its next sibling. The first match wins, so of two rows with one name the upper is returned.
// Passing a parent limits the search to the rows below it; an invalid index means not found.
QModelIndex rowNamed(QAbstractItemModel *model, const QString &name, const QModelIndex &parent = {})
{
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        if (index.data().toString() == name)
            return index;
        if (const QModelIndex found = rowNamed(model, name, index); found.isValid())
            return found;
    }
    return {};
}

// The iterator walks the categories and the resources under them alike, so one lookup serves both.
// Null means that no item has the name in column 0.
QTreeWidgetItem *resourceNamed(QTreeWidget *tree, const QString &name)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->text(0) == name)
            return *it;
    }
    return nullptr;
}

} // namespace

// Each test gets its own sandbox, token and team from init and works on the real widgets of an
// editor. Questions are answered through ModalSeam and errors are gathered in m_failures, so a
// test can check both without anyone at the screen.
class TestPermissionsEditor : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_server = startSandbox({}, {{QStringLiteral("admin"), adminPassword}});
        QVERIFY(m_server);
        Session().WebServiceBasePath = m_server->basePath();
        // The session outlives a single test while the server does not, so a service object left
        // from the test before is dropped.
        Session().ListManagerService.reset();
        m_token = sandboxToken(*m_server, adminPassword, QStringLiteral("admin"));
        Session().CurrentUser.Token = m_token;
        collectAppFailures(m_failures);
        // A team of one with a list category of no lists, and a list to work on.
        TUserManager admin(m_token);
        // Loading fills RootGroups, whose first entry is needed below as the parent of the new
        // team.
        admin.LoadGroups();
        admin.LoadUsers();
        TGroup *team = admin.CreateGroup(QStringLiteral("Team P"), {}, false, admin.RootGroups.first());
        TUserDetails details;
        details.FirstName = QStringLiteral("Pia");
        details.LastName = QStringLiteral("Park");
        admin.CreateUser(details, team);
        m_teamId = team->ID;
        // withState hands back what the lambda returns; here the 0 is not used.
        m_server->withState([](auto &state) {
            auto category = std::make_shared<QVWebServices::QVCategory>();
            category->ID = 900;
            category->Name = QStringLiteral("Aaa empty");
            state.addListCategory(category);
            return 0;
        });
    }
    void cleanup()
    {
        // The editor goes first, while the server it was opened on still runs.
        m_editor.reset();
        ModalSeam::reset();
        setAppExceptionHandler({});
        m_server.reset();
    }

    void cellsFollowTheSelectedResourceAndAClickNeedsARelease()
    {
        TfrmPermissionsEditor &e = open();
        QCOMPARE(e.cbResourceTypes->currentIndex(), 0);
        QCOMPARE(e.CurrentResourceIndex, -1);
        auto *grid = e.tvEntities->entityModel();
        const QModelIndex team = rowNamed(grid, QStringLiteral("Team P"));
        QVERIFY(team.isValid());
        QVERIFY(rowNamed(grid, QStringLiteral("Pia Park"), team).isValid());
        // No resource yet: the group rows have no cells, a click does nothing.
        QVERIFY(!grid->index(team.row(), 1, team.parent()).data(EntityTreeModel::HasCellRole).toBool());

        chooseKind(e, 3); // Lists
        QTreeWidgetItem *list = resourceNamed(e.tvResources, QStringLiteral("Monthly newsletter"));
        QVERIFY(list);
        e.tvResources->setCurrentItem(list);
        QVERIFY(e.CurrentResourceIndex >= 0);
        // The team's index was taken before the kind changed and is used again here, so the test
        // relies on the entity rows staying in place when another kind is chosen.
        const QModelIndex cell = grid->index(team.row(), 1, team.parent());
        QVERIFY(cell.data(EntityTreeModel::HasCellRole).toBool());
        QVERIFY(cell.data(EntityTreeModel::EditableRole).toBool());
        TEntity *entity = grid->entityAt(cell);
        const qsizetype p = grid->permissionIndexOfColumn(1);
        // Reads the permission anew at each call, so the same lambda gives the state before and
        // after the clicks.
        const auto flag = [&] { return entity->GetPermission(e.CurrentResourceIndex, p).Flag(); };
        QCOMPARE(flag(), quint8(PfNoAccess));
        // The mouse events use viewport coordinates, so the row has to be scrolled into view. The
        // check on the rectangle below makes a hidden cell fail there and not later as a click
        // without effect.
        e.tvEntities->scrollTo(cell);
        const QPoint centre = PermissionCellDelegate::CellRect(e.tvEntities->visualRect(cell)).center();
        QVERIFY(e.tvEntities->viewport()->rect().contains(centre));

        // Pressed, left, released outside: nothing.
        QTest::mousePress(e.tvEntities->viewport(), Qt::LeftButton, {}, centre);
        // The point 60 pixels right of the centre must lie outside the cell; in a wider cell this
        // would count as an ordinary click.
        QTest::mouseMove(e.tvEntities->viewport(), centre + QPoint(60, 0));
        QTest::mouseRelease(e.tvEntities->viewport(), Qt::LeftButton, {}, centre + QPoint(60, 0));
        QCOMPARE(flag(), quint8(PfNoAccess));
        // Pressed and released inside: the next state, and the user below inherits it.
        QTest::mouseClick(e.tvEntities->viewport(), Qt::LeftButton, {}, centre);
        QCOMPARE(flag(), quint8(PfAllow));
        const QModelIndex pia = rowNamed(grid, QStringLiteral("Pia Park"), team);
        // The click was on the team, so Pia's row can show Allow only by inheriting it.
        QCOMPARE(grid->index(pia.row(), 1, team).data(EntityTreeModel::ShownFlagRole).toInt(), int(PfAllow));
        QCOMPARE(cell.data(Qt::ToolTipRole).toString(), QStringLiteral("Allow"));

        // Choosing another kind sends the change first, without a question.
        const qint32 listId = list->data(0, Qt::UserRole).toInt();
        const qint32 teamId = m_teamId;
        chooseKind(e, 1);
        // Goes down the nested maps by resource kind, group and list. A missing entry at any level
        // ends in 0, so a change that was not sent is read as 0.
        QCOMPARE(m_server->withState([&](auto &state) {
            return int(state.userAdmin.groupFlags.value(int(QVWebServices::QVResourceType::QVRT_LIST))
                           .value(teamId)
                           .value(listId)
                           .value(qint32(1), 0));
        }),
                 int(PfAllow));
        QVERIFY(m_failures.isEmpty());
    }

    void aCategoryWithoutResourcesSelectsNone()
    {
        TfrmPermissionsEditor &e = open();
        chooseKind(e, 3);
        QTreeWidgetItem *empty = resourceNamed(e.tvResources, QStringLiteral("Aaa empty"));
        QVERIFY(empty);
        QCOMPARE(empty->childCount(), 0);
        e.tvResources->setCurrentItem(empty);
        QCOMPARE(e.CurrentResourceIndex, -1);
        // A resource is counted by the resources before it.
        QTreeWidgetItem *first = nullptr;
        // Stops at the first category that has children. Its first resource has no resource before
        // it and so gets index 0, however many empty categories stand above.
        for (int c = 0; c < e.tvResources->topLevelItemCount() && !first; ++c) {
            if (e.tvResources->topLevelItem(c)->childCount() > 0)
                first = e.tvResources->topLevelItem(c)->child(0);
        }
        e.tvResources->setCurrentItem(first);
        QCOMPARE(e.CurrentResourceIndex, 0);
    }

    // The header holds the name column plus one column for each type of the selected module: 1 + 0
    // with no module, 1 + 2 for List Manager, 1 + 1 for Send a Message.
    void modulesShowOnlyTheSelectedModulesTypes()
    {
        TfrmPermissionsEditor &e = open();
        chooseKind(e, 4);
        QCOMPARE(e.TreeHeaderControl->count(), 1); // no module, no permission column
        e.tvResources->setCurrentItem(resourceNamed(e.tvResources, QStringLiteral("List Manager")));
        QCOMPARE(e.TreeHeaderControl->count(), 3); // Use and Export
        e.tvResources->setCurrentItem(resourceNamed(e.tvResources, QStringLiteral("Send a Message")));
        QCOMPARE(e.TreeHeaderControl->count(), 2);
        QCOMPARE(e.tvEntities->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QStringLiteral("Use"));
    }

    // Nothing is edited here, and still each attempt to close asks. Cancel keeps the window open,
    // whether the attempt came from close or from Escape, and No lets it go: three questions in
    // all.
    void theCloseBoxAlwaysAsks()
    {
        TfrmPermissionsEditor &e = open();
        // The answer has to be queued before close, because the question is asked and answered
        // inside that call.
        ModalSeam::queueResult(ModalResult::Cancel);
        e.close();
        QVERIFY(e.isVisible());
        QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Do you want to save the changes?")));
        ModalSeam::queueResult(ModalResult::Cancel);
        QTest::keyClick(&e, Qt::Key_Escape);
        QVERIFY(e.isVisible());
        ModalSeam::queueResult(ModalResult::No);
        e.close();
        QVERIFY(!e.isVisible());
        QCOMPARE(ModalSeam::shownCount(), 3);
    }

    void aLoadFaultIsShownAndTheWindowClosesWithoutAsking()
    {
        m_server->withState([](auto &state) { return state.closeSessions(2); }); // the token is no good now
        // Built without open, since the failure and the flag are checked between Init and show.
        m_editor = std::make_unique<TfrmPermissionsEditor>();
        m_editor->Init(m_token);
        QCOMPARE(m_failures.size(), 1);
        QVERIFY(m_editor->NoSaveQuestion);
        m_editor->show();
        // The window closes itself through the event loop, so the check is repeated until it holds
        // or times out.
        QTRY_VERIFY(!m_editor->isVisible());
        QCOMPARE(ModalSeam::shownCount(), 0);
    }

private:
    // Init loads the data before the window is shown, and the wait for exposure gives the cells
    // their final place before a test clicks them. The reference stays good until m_editor is
    // reset or replaced.
    TfrmPermissionsEditor &open()
    {
        m_editor = std::make_unique<TfrmPermissionsEditor>();
        m_editor->Init(m_token);
        m_editor->show();
        QTest::qWaitForWindowExposed(m_editor.get());
        return *m_editor;
    }
    // Qt emits activated for a choice made by the user but not for setCurrentIndex, so the signal
    // is sent by hand after the index is set.
    static void chooseKind(TfrmPermissionsEditor &e, int index)
    {
        e.cbResourceTypes->setCurrentIndex(index);
        emit e.cbResourceTypes->activated(index);
    }

    std::unique_ptr<SandboxServer> m_server;
    std::unique_ptr<TfrmPermissionsEditor> m_editor;
    QString m_token;
    qint32 m_teamId = 0;
    QStringList m_failures;
};

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included after
// it.
QTEST_MAIN(TestPermissionsEditor)
#include "tst_permissionseditor.moc"
