/*
 * Tests how delivery contexts are shown, bound, created, edited and deleted in the client
 * administration window, and the sandbox server's own rules for them. One server is started for
 * the run, and init() renews its client data, the session and the modal seam before each test. A
 * window test selects a node, sends mouse and key events, and then compares the grid, the window's
 * copy of the sets or the server's data. Answers to dialogs have to be queued in ModalSeam before
 * the click that opens them.
 */
#include "ClientManDriver.h"
#include "admin/clients/ClientValues.h"
#include "admin/clients/frmClientMan.h"
#include "admin/clients/frmDeliveryContext.h"

#include "SandboxClientAdmin.h"

#include "server/QVUtils.h"
#include "server/SessionHooks.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "support/AppFailures.h"
#include "support/NamedControl.h"
#include "support/SandboxLogin.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;
using qv::sandbox::SandboxState;
namespace R = ClientRows;

namespace {

// The first account is the administrator that the window works as; the second is there to show
// that another user is refused.
const QString AdminPassword = QStringLiteral("Admin-pass1");
const QString DemoPassword = QStringLiteral("Demo-pass1");

// serverId ties the VMTA to its MTA server. The dialog sorts VMTAs into its rows by this field.
std::shared_ptr<QVVMTA> vmta(qint32 id, const char *name, qint32 serverId)
{
    auto v = std::make_shared<QVVMTA>();
    v->ID = id;
    v->Name = QString::fromLatin1(name);
    v->MTAServerID = serverId;
    return v;
}

// The dialog tests leave vmtas out, as the dialog takes its pick lists from the set's VMTAs and
// not from the servers.
std::shared_ptr<QVMTAServer> mtaServer(qint32 id, const char *name, const ArrayOfQVVMTA &vmtas = {})
{
    auto server = std::make_shared<QVMTAServer>();
    server->ID = id;
    server->Name = QString::fromLatin1(name);
    server->VMTAs = vmtas;
    return server;
}

// The texts of a value list's pick list in the dialog's row.
QStringList picks(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items.append(combo->itemText(i));
    return items;
}

// Picks the entry at that place as a user does with the keyboard.
void pickWithKeys(QComboBox *combo, int index)
{
    // Home comes first so that index counts from the top, whatever entry was current. In the
    // dialog's lists entry 0 is the empty one, so index 1 means the first VMTA.
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(combo, Qt::Key_Down);
}

QComboBox *vmtaPicker(QDialog *dialog, int row)
{
    // Column 0 holds the server's name, column 1 the pick list. The cast gives null for a cell
    // without a combo box, so row has to be one of the rows that dialogKeys() lists.
    return qobject_cast<QComboBox *>(namedControl<QTableWidget>(dialog, "veVMTAs")->cellWidget(row, 1));
}

QStringList dialogKeys(QDialog *dialog)
{
    QStringList keys;
    auto *values = namedControl<QTableWidget>(dialog, "veVMTAs");
    for (int row = 0; row < values->rowCount(); ++row)
        keys.append(values->item(row, 0)->text());
    return keys;
}

} // namespace

class TestDeliveryContexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // initTestCase() runs once, while init() and cleanup() run around each test and also around
    // each data row, so the rows of one table do not see each other's changes.
    void initTestCase();
    void init();
    void cleanup();

    void gridShowsTheSetsContextsAndTheirClients();
    void boxTogglesOnlyOnAReleaseOverItself_data();
    void boxTogglesOnlyOnAReleaseOverItself();
    void boxLooksCheckedUncheckedAndPressed();
    void releaseAndResizeRefitTheLastColumn();
    void firstCheckedBecomesTheDefault();
    void savingSendsTheCheckedContextsAndTheDefault();

    void dialogHasOneRowPerServerWithVmtasOfTheSet();
    void dialogShowsTheEditedContext();
    void dialogDoneChecks_data();
    void dialogDoneChecks();
    void dialogEscapeAsksAfterTyping();

    void newContextNeedsVmtas();
    void newContextIsCreatedAndAppended();
    void editRenamesAndKeepsTheDefaultFindable();
    void deleteAsksNamingItsClients();
    void deleteDropsTheContextFromTheWindowsCopy();
    void deletingTheLastContextLeavesOneEmptyRow();
    void refusedCallsLeaveTheWindowsCopy_data();
    void refusedCallsLeaveTheWindowsCopy();

    void sandboxRefusesBadContexts();
    void sandboxDeleteUnbindsTheClients();
    void sandboxVmtaGoneLeavesTheContexts();

private:
    void openWindow();
    QTreeWidgetItem *node(const QString &set, const QString &client = {}) const;
    void select(QTreeWidgetItem *item);
    QTableWidget *grid() const;
    QRect cellRect(int row, int column) const;
    void press(int row, int column, Qt::MouseButton button = Qt::LeftButton);
    void release(int row, int column, Qt::MouseButton button = Qt::LeftButton);
    void clickCell(int row, int column);
    QStringList column(int column) const;
    QList<int> boxes() const;
    QStringList titles() const;
    void click(const char *button);
    void typeValue(int row, const QString &text);
    void pick(int row, const QString &text);
    std::shared_ptr<QVClientSet> storedSet(qint32 id);
    std::unique_ptr<TfrmDeliveryContext> dialogFor(const ArrayOfQVMTAServer &servers,
                                                   const ArrayOfQVVMTA &vmtas,
                                                   std::shared_ptr<QVDeliveryContext> edited = nullptr);

    // Declared before the window and so destroyed after it. The same server is kept for the whole
    // run.
    std::unique_ptr<SandboxServer> m_sandbox;
    // Made by openWindow() and gone after cleanup(). Tests that use the dialog or the server alone
    // leave it null.
    std::unique_ptr<TfrmClientMan> m_window;
    // The failures that reached the application's handler. Tests check that it is empty after an
    // action that should succeed, and that it holds one entry after a refused call.
    QStringList m_failures;
    QString m_token;
};

void TestDeliveryContexts::initTestCase()
{
    m_sandbox =
        startSandbox(QString(), {{QStringLiteral("admin"), AdminPassword}, {sandboxDemoLogin, DemoPassword}});
    QVERIFY(m_sandbox);
    // One login is enough for the run: init() renews the client data but goes on using this token.
    m_token = sandboxToken(*m_sandbox, AdminPassword, QStringLiteral("admin"));
}

// Demo Set: VMTAs "main-a" and "main-b" of mta-1 and "edge-1" of mta-2 (mta-3 has a VMTA of no set);
// delivery contexts Default (main-a) and Bulk (main-b); Demo Company bound to Default, its default,
// and Second Co bound to both with Bulk as its default.
void TestDeliveryContexts::init()
{
    m_sandbox->withState([](SandboxState &state) {
        // Once this is dropped, the next clientAdmin() call hands out fresh data, so nothing that
        // an earlier test created or deleted is left.
        state.clientAdmin.reset();
        auto &admin = qv::sandbox::clientAdmin(state);
        const auto main = admin.mtaServers.first();
        // Renamed before the set gets its copies below, so the copies carry the new names as well.
        main->VMTAs[0]->Name = QStringLiteral("main-a");
        main->VMTAs[1]->Name = QStringLiteral("main-b");
        admin.mtaServers.append(mtaServer(2, "mta-2", {vmta(9001, "edge-1", 2)}));
        admin.mtaServers.append(mtaServer(3, "mta-3", {vmta(9002, "idle-1", 3)}));
        const auto set = admin.sets.value(1);
        // Copies and not the same objects, so the set's records stay separate from the server's.
        // What ties them together is the ID, and the contexts name their VMTAs by ID too.
        set->VMTAs = {std::make_shared<QVVMTA>(*main->VMTAs[0]), std::make_shared<QVVMTA>(*main->VMTAs[1]),
                      vmta(9001, "edge-1", 2)};
        set->DeliveryContexts[0]->VMTAIDs = {main->VMTAs[0]->ID};
        set->DeliveryContexts[1]->VMTAIDs = {main->VMTAs[1]->ID};
        // Starts as a copy of Demo Company, so only what has to differ is set. Being bound to two
        // contexts, it lets the tests tell a context that is merely bound from the default one.
        auto second = std::make_shared<QVClient>(*set->Clients.first());
        second->ID = 500;
        second->Name = QStringLiteral("Second Co");
        second->Icon.clear();
        second->DeliveryContexts = {1, 2};
        second->DefaultDC = 2;
        set->Clients.append(second);
    });
    // Counts start from here, so callCount() in a test tells the calls made since its own setup.
    m_sandbox->resetCallCounts();
    ModalSeam::reset();
    Session().reset();
    collectAppFailures(m_failures);
    // Set after Session().reset(), which would otherwise undo them. The window is handed neither
    // the address nor the token and has to find both in the session.
    Session().WebServiceBasePath = m_sandbox->basePath();
    Session().CurrentUser.Token = m_token;
}

void TestDeliveryContexts::cleanup()
{
    // The window goes first, while the failure handler and the session it was opened with are
    // still in place.
    m_window.reset();
    setAppExceptionHandler({});
    ModalSeam::reset();
    Session().reset();
    resetSessionHooks();
}

void TestDeliveryContexts::openWindow()
{
    m_window = std::make_unique<TfrmClientMan>();
    // A fixed size gives the cells room to be clicked and gives
    // releaseAndResizeRefitTheLastColumn() a width to shrink from.
    m_window->resize(1200, 800);
    clientman::showActive(*m_window);
    // A failure while the window loads goes to the application's handler and not to the test, so
    // it has to be looked for here.
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
}

QTreeWidgetItem *TestDeliveryContexts::node(const QString &set, const QString &client) const
{
    return clientman::node(*m_window, set, client);
}

void TestDeliveryContexts::select(QTreeWidgetItem *item)
{
    clientman::select(*m_window, item);
}

QTableWidget *TestDeliveryContexts::grid() const
{
    return namedControl<QTableWidget>(*m_window, "grdDeliveryContexts");
}

QRect TestDeliveryContexts::cellRect(int row, int column) const
{
    // visualRect() answers in viewport coordinates, which is why press() and release() send their
    // events to the viewport and not to the table itself.
    return grid()->visualRect(grid()->model()->index(row, column));
}

void TestDeliveryContexts::press(int row, int column, Qt::MouseButton button)
{
    // Half a click. Tests use it to release somewhere else, or to look at the window while a box
    // is held down.
    QTest::mousePress(grid()->viewport(), button, {}, cellRect(row, column).center());
}

void TestDeliveryContexts::release(int row, int column, Qt::MouseButton button)
{
    QTest::mouseRelease(grid()->viewport(), button, {}, cellRect(row, column).center());
}

void TestDeliveryContexts::clickCell(int row, int column)
{
    press(row, column);
    release(row, column);
}

QStringList TestDeliveryContexts::column(int column) const
{
    QStringList texts;
    // A cell without an item counts as empty text. boxes() has no such check and needs an item in
    // column 0 of each row.
    for (int row = 0; row < grid()->rowCount(); ++row)
        texts.append(grid()->item(row, column) ? grid()->item(row, column)->text() : QString());
    return texts;
}

// The check box of every row: Qt::Checked, Qt::Unchecked, or -1 where none is drawn.
QList<int> TestDeliveryContexts::boxes() const
{
    QList<int> states;
    for (int row = 0; row < grid()->rowCount(); ++row) {
        // Data that is not valid means that the row has no box. -1 cannot be mistaken for a state,
        // as Qt::Unchecked is 0 and Qt::Checked is 2.
        const QVariant box = grid()->item(row, 0)->data(TfrmClientMan::CheckBoxRole);
        states.append(box.isValid() ? box.toInt() : -1);
    }
    return states;
}

QStringList TestDeliveryContexts::titles() const
{
    QStringList texts;
    for (int c = 0; c < grid()->columnCount(); ++c)
        texts.append(grid()->horizontalHeaderItem(c)->text());
    return texts;
}

void TestDeliveryContexts::click(const char *button)
{
    clientman::click(*m_window, button);
}

void TestDeliveryContexts::typeValue(int row, const QString &text)
{
    clientman::typeValue(*m_window, row, text);
}

void TestDeliveryContexts::pick(int row, const QString &text)
{
    clientman::pick(*m_window, row, text);
}

std::shared_ptr<QVClientSet> TestDeliveryContexts::storedSet(qint32 id)
{
    return clientman::storedSet(*m_sandbox, id);
}

std::unique_ptr<TfrmDeliveryContext>
TestDeliveryContexts::dialogFor(const ArrayOfQVMTAServer &servers, const ArrayOfQVVMTA &vmtas,
                                std::shared_ptr<QVDeliveryContext> edited)
{
    // The dialog gets its input through public members, which are set before execModal() runs it;
    // a null EditedContext means a new context. The choice is read from ChosenVMTAIDs afterwards,
    // so the caller has to keep the dialog alive until then.
    auto dialog = std::make_unique<TfrmDeliveryContext>();
    dialog->MTAServers = servers;
    dialog->SetVMTAs = vmtas;
    dialog->EditedContext = std::move(edited);
    return dialog;
}

// ---- The grid ----

void TestDeliveryContexts::gridShowsTheSetsContextsAndTheirClients()
{
    openWindow();
    select(node("Demo Set", "Demo Company"));
    QCOMPARE(titles(), QStringList({"Demo Company", "Name", "Clients (*default)"}));
    QCOMPARE(column(1), QStringList({"Default", "Bulk"}));
    // The star stands where the context is the client's default: Second Co is bound to both
    // contexts but has its star at Bulk.
    QCOMPARE(column(2), QStringList({"Demo Company*, Second Co", "Second Co*"}));
    // The boxes show the bindings of the selected client alone, while the column of clients covers
    // the whole set.
    QCOMPARE(boxes(), QList<int>({Qt::Checked, Qt::Unchecked}));

    // A set: no box, no name in the title.
    select(node("Demo Set"));
    QCOMPARE(titles(), QStringList({"", "Name", "Clients (*default)"}));
    QCOMPARE(column(1), QStringList({"Default", "Bulk"}));
    QCOMPARE(boxes(), QList<int>({-1, -1}));
    // Compared with its own earlier value, so the test does not depend on what the window holds
    // while a set is shown.
    const QList<qint32> before = m_window->selectedDeliveryContexts();
    clickCell(1, 0); // a click on a set binds nothing
    QCOMPARE(m_window->selectedDeliveryContexts(), before);
    QCOMPARE(boxes(), QList<int>({-1, -1}));

    // A new client: boxes, all unchecked, and the title follows the name being typed.
    select(node("Demo Set", "[new client]"));
    QCOMPARE(boxes(), QList<int>({Qt::Unchecked, Qt::Unchecked}));
    QCOMPARE(titles().first(), QString());
    typeValue(R::Name, QStringLiteral("Fresh Co"));
    QCOMPARE(titles().first(), QStringLiteral("Fresh Co"));

    // Nothing is drawn for "[new set]".
    select(node("[new set]"));
    QCOMPARE(titles(), QStringList({"", "", ""}));
    // One blank row stands for an empty grid, so the count is 1 and not 0.
    QCOMPARE(grid()->rowCount(), 1);
    QCOMPARE(column(1), QStringList({""}));
    QCOMPARE(boxes(), QList<int>({-1}));
}

void TestDeliveryContexts::boxTogglesOnlyOnAReleaseOverItself_data()
{
    // Demo Company starts with row 0 checked and row 1 unchecked. A toggle takes a press and a
    // release of the left button over the same box; the cases that break this expect the starting
    // states again.
    QTest::addColumn<int>("pressRow");
    QTest::addColumn<int>("pressColumn");
    QTest::addColumn<int>("releaseRow");
    QTest::addColumn<int>("releaseColumn");
    QTest::addColumn<int>("button");
    QTest::addColumn<QList<int>>("boxes");
    const int left = Qt::LeftButton, right = Qt::RightButton;
    QTest::newRow("click on a box") << 1 << 0 << 1 << 0 << left << QList<int>({Qt::Checked, Qt::Checked});
    QTest::newRow("click on the checked box")
        << 0 << 0 << 0 << 0 << left << QList<int>({Qt::Unchecked, Qt::Unchecked});
    QTest::newRow("release over another box")
        << 1 << 0 << 0 << 0 << left << QList<int>({Qt::Checked, Qt::Unchecked});
    QTest::newRow("release over the name")
        << 1 << 0 << 1 << 1 << left << QList<int>({Qt::Checked, Qt::Unchecked});
    QTest::newRow("press on the name, release on the box")
        << 1 << 1 << 1 << 0 << left << QList<int>({Qt::Checked, Qt::Unchecked});
    QTest::newRow("click on the name")
        << 1 << 1 << 1 << 1 << left << QList<int>({Qt::Checked, Qt::Unchecked});
    QTest::newRow("right click on a box")
        << 1 << 0 << 1 << 0 << right << QList<int>({Qt::Checked, Qt::Unchecked});
}

void TestDeliveryContexts::boxTogglesOnlyOnAReleaseOverItself()
{
    QFETCH(int, pressRow);
    QFETCH(int, pressColumn);
    QFETCH(int, releaseRow);
    QFETCH(int, releaseColumn);
    QFETCH(int, button);
    QFETCH(QList<int>, boxes);
    openWindow();
    select(node("Demo Set", "Demo Company"));
    press(pressRow, pressColumn, Qt::MouseButton(button));
    release(releaseRow, releaseColumn, Qt::MouseButton(button));
    // The fetched variable hides the method of the same name, hence the this->.
    QCOMPARE(this->boxes(), boxes);
    QList<qint32> checked;
    for (int row = 0; row < boxes.size(); ++row) {
        // Context IDs 1 and 2 stand in rows 0 and 1, so the ID expected for a checked row is the
        // row plus one.
        if (boxes[row] == Qt::Checked)
            checked.append(row + 1);
    }
    // Compared as sets: the window keeps the IDs in the order they were checked, which is not the
    // point here.
    QCOMPARE(QSet<qint32>(m_window->selectedDeliveryContexts().cbegin(),
                          m_window->selectedDeliveryContexts().cend()),
             QSet<qint32>(checked.cbegin(), checked.cend()));
    // The pressed cell is forgotten after the release in every case, whether a box toggled or not
    // and also for the right button.
    QCOMPARE(m_window->downCol(), -1);
    QCOMPARE(m_window->downRow(), -1);
}

void TestDeliveryContexts::boxLooksCheckedUncheckedAndPressed()
{
    openWindow();
    select(node("Demo Set", "Demo Company"));
    // The middle of the cell, where the box is: the current cell's focus frame lies along its edges.
    const auto look = [this](int row) {
        const QRect cell = cellRect(row, 0);
        // Centred in the cell and 8 pixels lower than it, this leaves 4 pixels free at the top and
        // at the bottom.
        QRect middle(0, 0, 12, cell.height() - 8);
        middle.moveCenter(cell.center());
        return grid()->viewport()->grab(middle).toImage();
    };
    // Each row selected first, so that only the box tells the looks apart.
    clickCell(1, 1);
    const QImage unchecked = look(1);
    press(1, 0);
    // The press alone is recorded, as column 0 and row 1; the toggle waits for the release.
    QCOMPARE(m_window->downCol(), 0);
    QCOMPARE(m_window->downRow(), 1);
    const QImage pressed = look(1);
    release(1, 1); // elsewhere: nothing toggles, and the box is no longer pressed
    QCOMPARE(look(1), unchecked);
    clickCell(0, 1);
    const QImage checked = look(0);
    QVERIFY(unchecked != pressed);
    QVERIFY(unchecked != checked);
    QVERIFY(pressed != checked);
    // The clicks on the names and the release away from the box have toggled nothing, so Demo
    // Company is still bound to Default alone.
    QCOMPARE(m_window->selectedDeliveryContexts(), QList<qint32>({1}));
}

void TestDeliveryContexts::releaseAndResizeRefitTheLastColumn()
{
    openWindow();
    select(node("Demo Set", "Demo Company"));
    // Worked out afresh at each call, since the viewport changes with the window. With a viewport
    // of 600 and columns of 100 and 200, the last column gets 297.
    const auto fitted = [this] {
        return grid()->viewport()->width() - grid()->columnWidth(0) - grid()->columnWidth(1) - 3;
    };
    // Put out of shape on purpose, so that a column which already fitted cannot pass without being
    // refitted.
    grid()->horizontalHeader()->resizeSection(2, 40);
    clickCell(0, 2);
    QCOMPARE(grid()->columnWidth(2), fitted());

    grid()->horizontalHeader()->resizeSection(2, 40);
    press(1, 0);
    m_window->resize(1100, 800); // as a release of another button: refit, and the press is forgotten
    // The window's new size may reach the grid through later events, so the comparison is repeated
    // until it holds or time runs out.
    QTRY_COMPARE(grid()->columnWidth(2), fitted());
    QCOMPARE(m_window->downRow(), -1);
    // This release is over the box that was pressed, yet nothing toggles, because the resize has
    // cleared the press.
    release(1, 0);
    QCOMPARE(boxes(), QList<int>({Qt::Checked, Qt::Unchecked}));
}

void TestDeliveryContexts::firstCheckedBecomesTheDefault()
{
    openWindow();
    // A new client: the first box checked becomes the default, the next ones do not.
    select(node("Demo Set", "[new client]"));
    // Bulk is checked first and becomes the default although Default stands above it in the grid.
    clickCell(1, 0);
    QCOMPARE(m_window->settingValue(R::DefaultDeliveryContext), QStringLiteral("Bulk"));
    clickCell(0, 0);
    QCOMPARE(m_window->settingValue(R::DefaultDeliveryContext), QStringLiteral("Bulk"));
    QCOMPARE(m_window->selectedDeliveryContexts(), QList<qint32>({2, 1})); // as they were checked
    QCOMPARE(m_window->pickList(R::DefaultDeliveryContext), QStringList({"Default", "Bulk"})); // set's order

    // Unchecking another than the default keeps it; unchecking the default empties the row although
    // another stays checked.
    clickCell(0, 0);
    QCOMPARE(m_window->settingValue(R::DefaultDeliveryContext), QStringLiteral("Bulk"));
    // Default is checked again and then Bulk is unchecked, so the selection goes from {2} to {2,
    // 1} to {1}.
    clickCell(0, 0);
    clickCell(1, 0);
    QCOMPARE(m_window->selectedDeliveryContexts(), QList<qint32>({1}));
    // The default is not handed on to the context that stays checked. The user has to pick it, and
    // the pick list now offers Default alone.
    QCOMPARE(m_window->settingValue(R::DefaultDeliveryContext), QString());
    QCOMPARE(m_window->pickList(R::DefaultDeliveryContext), QStringList({"Default"}));

    // The checks are lost when another node is shown.
    select(node("Demo Set", "Second Co"));
    QCOMPARE(boxes(), QList<int>({Qt::Checked, Qt::Checked}));
    QCOMPARE(m_window->settingValue(R::DefaultDeliveryContext), QStringLiteral("Bulk"));
    select(node("Demo Set", "[new client]"));
    QCOMPARE(boxes(), QList<int>({Qt::Unchecked, Qt::Unchecked}));
}

void TestDeliveryContexts::savingSendsTheCheckedContextsAndTheDefault()
{
    openWindow();
    select(node("Demo Set", "Demo Company"));
    // The box has to be checked before the default is picked, as the pick list offers only
    // contexts that are checked.
    clickCell(1, 0);
    pick(R::DefaultDeliveryContext, QStringLiteral("Bulk"));
    click("btnSave");
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    const auto stored = storedSet(1)->Clients.first();
    QCOMPARE(stored->DeliveryContexts, QList<qint32>({1, 2}));
    QCOMPARE(stored->DefaultDC, 2);
    // The grid follows the save without a new selection: Demo Company's star has moved from
    // Default to Bulk, and it is now listed at both.
    QCOMPARE(column(2), QStringList({"Demo Company, Second Co", "Demo Company*, Second Co*"}));
}

// ---- The dialog ----

void TestDeliveryContexts::dialogHasOneRowPerServerWithVmtasOfTheSet()
{
    // These servers carry no VMTAs of their own, so the pick lists can come only from the set's
    // VMTAs, sorted by MTAServerID: a-one and a-two go to server 1, b-one to server 2.
    const ArrayOfQVMTAServer servers = {mtaServer(1, "mta-1"), mtaServer(3, "mta-3"), mtaServer(2, "mta-2")};
    const ArrayOfQVVMTA vmtas = {vmta(11, "a-one", 1), vmta(21, "b-one", 2), vmta(12, "a-two", 1)};
    auto dialog = dialogFor(servers, vmtas);
    QStringList keys;
    QList<QStringList> lists;
    // The action runs inside execModal() while the dialog is open. What it reads is kept in
    // variables of the test and compared afterwards, and it has to close the dialog itself.
    ModalSeam::queueAction([&](QDialog *shown) {
        keys = dialogKeys(shown);
        for (int row = 0; row < keys.size(); ++row)
            lists.append(picks(vmtaPicker(shown, row)));
        QTest::mouseClick(namedControl<QPushButton>(shown, "btnCancel"), Qt::LeftButton);
    });
    QCOMPARE(execModal(dialog.get()), int(ModalResult::Cancel));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Delivery Context"));
    // In the servers' order, none for mta-3, which has no VMTA of the set.
    QCOMPARE(keys, QStringList({"mta-1", "mta-2"}));
    // An empty entry heads each list, so a server can be left without a VMTA.
    QCOMPARE(lists, QList<QStringList>({{"", "a-one", "a-two"}, {"", "b-one"}}));
}

void TestDeliveryContexts::dialogShowsTheEditedContext()
{
    const ArrayOfQVMTAServer servers = {mtaServer(1, "mta-1"), mtaServer(2, "mta-2")};
    const ArrayOfQVVMTA vmtas = {vmta(11, "a-one", 1), vmta(12, "a-two", 1), vmta(21, "b-one", 2)};
    auto edited = std::make_shared<QVDeliveryContext>();
    edited->Name = QStringLiteral("Transactional");
    edited->VMTAIDs = {12, 99}; // 99 is not of the set
    auto dialog = dialogFor(servers, vmtas, edited);
    QString name;
    QStringList shown;
    ModalSeam::queueAction([&](QDialog *d) {
        name = namedControl<QLineEdit>(d, "txtName")->text();
        shown = {vmtaPicker(d, 0)->currentText(), vmtaPicker(d, 1)->currentText()};
        QTest::mouseClick(namedControl<QPushButton>(d, "btnDone"), Qt::LeftButton);
    });
    QCOMPARE(execModal(dialog.get()), int(ModalResult::Ok));
    QCOMPARE(name, QStringLiteral("Transactional"));
    QCOMPARE(shown, QStringList({"a-two", ""}));
    // Done without any change keeps 12 and drops 99, since no row of the dialog offers 99.
    QCOMPARE(dialog->ChosenVMTAIDs, QList<qint32>({12}));
}

void TestDeliveryContexts::dialogDoneChecks_data()
{
    QTest::addColumn<QString>("name");
    // Row 0 offers the empty entry, a-one (11), a-two (12) and a second a-one (13); row 1 offers
    // the empty entry and b-one (21). So {2, 1} picks 12 and 21, and the IDs come out in row
    // order.
    QTest::addColumn<QList<int>>("picked"); // the entry picked in each row
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<qint32>>("chosen");
    QTest::newRow("no name") << "" << QList<int>({1, 1}) << "Please provide a name." << QList<qint32>();
    QTest::newRow("no VMTA") << "Bulk" << QList<int>({0, 0}) << "Please select at least one VMTA."
                             << QList<qint32>();
    QTest::newRow("one row") << "Bulk" << QList<int>({0, 1}) << "" << QList<qint32>({21});
    QTest::newRow("both rows") << "Bulk" << QList<int>({2, 1}) << "" << QList<qint32>({12, 21});
    // Two VMTAs of one name: the one picked, not the first of that name.
    QTest::newRow("same names") << "Bulk" << QList<int>({3, 0}) << "" << QList<qint32>({13});
}

void TestDeliveryContexts::dialogDoneChecks()
{
    QFETCH(QString, name);
    QFETCH(QList<int>, picked);
    QFETCH(QString, message);
    QFETCH(QList<qint32>, chosen);
    const ArrayOfQVMTAServer servers = {mtaServer(1, "mta-1"), mtaServer(2, "mta-2")};
    const ArrayOfQVVMTA vmtas = {vmta(11, "a-one", 1), vmta(12, "a-two", 1), vmta(13, "a-one", 1),
                                 vmta(21, "b-one", 2)};
    auto dialog = dialogFor(servers, vmtas);
    ModalSeam::queueAction([&](QDialog *d) {
        QTest::keyClicks(namedControl<QLineEdit>(d, "txtName"), name);
        for (int row = 0; row < picked.size(); ++row)
            pickWithKeys(vmtaPicker(d, row), picked[row]);
        QTest::mouseClick(namedControl<QPushButton>(d, "btnDone"), Qt::LeftButton);
    });
    // When Done is refused, a message opens on top of the dialog. The queue is then used up in
    // turn: the action above for the dialog, Ok for the message, and Cancel for the dialog that
    // stayed open.
    if (!message.isEmpty()) {
        ModalSeam::queueResult(ModalResult::Ok);     // the message
        ModalSeam::queueResult(ModalResult::Cancel); // then the dialog, still open
    }
    const int result = execModal(dialog.get());
    if (message.isEmpty()) {
        QCOMPARE(result, int(ModalResult::Ok));
        // A count of one means that the dialog closed on Done without showing a message.
        QCOMPARE(ModalSeam::shownCount(), 1);
    } else {
        QCOMPARE(result, int(ModalResult::Cancel));
        // Entry 0 is the dialog itself, entry 1 the message it opened.
        QCOMPARE(ModalSeam::shownDialogs().at(1).text.trimmed(), message);
    }
    // A refused Done leaves no choice behind: chosen is empty in the cases with a message.
    QCOMPARE(dialog->ChosenVMTAIDs, chosen);
}

void TestDeliveryContexts::dialogEscapeAsksAfterTyping()
{
    auto dialog = dialogFor({mtaServer(1, "mta-1")}, {vmta(11, "a-one", 1)});
    ModalSeam::queueAction([](QDialog *d) {
        // Typing comes before Escape because it is the typed name that gives the dialog something
        // to ask about.
        QTest::keyClicks(namedControl<QLineEdit>(d, "txtName"), QStringLiteral("Half"));
        QTest::keyClick(d, Qt::Key_Escape);
    });
    ModalSeam::queueResult(ModalResult::No);     // keep the typed work
    ModalSeam::queueResult(ModalResult::Cancel); // then leave
    QCOMPARE(execModal(dialog.get()), int(ModalResult::Cancel));
    // The dialog and its question make two. After No the same dialog goes on and is not counted
    // again.
    QCOMPARE(ModalSeam::shownCount(), 2);
    QVERIFY(ModalSeam::shownDialogs().at(1).text.contains(QStringLiteral("discard")));
}

// ---- The three buttons ----

void TestDeliveryContexts::newContextNeedsVmtas()
{
    openWindow();
    // Spare Set has no VMTAs, so the button ends with a message: the context dialog does not open
    // and nothing is sent.
    select(node("Spare Set"));
    ModalSeam::queueResult(ModalResult::Ok);
    click("btnNewDC");
    QCOMPARE(ModalSeam::shownCount(), 1);
    QCOMPARE(ModalSeam::lastShown().text.trimmed(),
             QStringLiteral("There are no VMTAs associated with this client set."));
    QCOMPARE(m_sandbox->callCount(QStringLiteral("CreateDeliveryContext")), 0);
}

void TestDeliveryContexts::newContextIsCreatedAndAppended()
{
    openWindow();
    select(node("Demo Set", "Second Co"));
    // Cancel sends nothing.
    ModalSeam::queueResult(ModalResult::Cancel);
    click("btnNewDC");
    QCOMPARE(m_sandbox->callCount(QStringLiteral("CreateDeliveryContext")), 0);

    QStringList keys;
    ModalSeam::queueAction([&](QDialog *d) {
        keys = dialogKeys(d);
        QTest::keyClicks(namedControl<QLineEdit>(d, "txtName"), QStringLiteral("Priority"));
        // Entry 2 for mta-1 is main-b with ID 2, and entry 1 for mta-2 is edge-1 with ID 9001,
        // which gives the IDs compared below. mta-3 has no row, as its VMTA is not in the set.
        pickWithKeys(vmtaPicker(d, 0), 2);
        pickWithKeys(vmtaPicker(d, 1), 1);
        QTest::mouseClick(namedControl<QPushButton>(d, "btnDone"), Qt::LeftButton);
    });
    click("btnNewDC");
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    QCOMPARE(keys, QStringList({"mta-1", "mta-2"}));
    QCOMPARE(m_sandbox->callCount(QStringLiteral("CreateDeliveryContext")), 1);
    const auto stored = storedSet(1)->DeliveryContexts;
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.last()->Name, QStringLiteral("Priority"));
    QCOMPARE(stored.last()->VMTAIDs, QList<qint32>({2, 9001}));
    // The window's copy has to take over the ID given by the server, or a later edit, delete or
    // save would name the wrong context.
    const auto &local = m_window->clientSets().first()->DeliveryContexts;
    QCOMPARE(local.size(), 3);
    QCOMPARE(local.last()->ID, stored.last()->ID);
    QCOMPARE(local.last()->VMTAIDs, QList<qint32>({2, 9001}));
    QCOMPARE(column(1), QStringList({"Default", "Bulk", "Priority"}));
    // Second Co is bound to both older contexts and keeps those checks. The new context is not
    // bound to the shown client by itself.
    QCOMPARE(boxes(), QList<int>({Qt::Checked, Qt::Checked, Qt::Unchecked}));
    // The new one can be checked at once.
    clickCell(2, 0);
    QCOMPARE(m_window->selectedDeliveryContexts(), QList<qint32>({1, 2, stored.last()->ID}));
}

void TestDeliveryContexts::editRenamesAndKeepsTheDefaultFindable()
{
    openWindow();
    select(node("Demo Set", "Demo Company"));
    click("btnEditDC"); // nothing selected in the grid: no dialog
    QCOMPARE(ModalSeam::shownCount(), 0);

    // A click on the name selects the row without touching its box, so the bindings stay as they
    // are.
    clickCell(0, 1);
    QString shownName, shownVmta;
    ModalSeam::queueAction([&](QDialog *d) {
        auto *name = namedControl<QLineEdit>(d, "txtName");
        shownName = name->text();
        shownVmta = vmtaPicker(d, 0)->currentText();
        // The old name is selected first, so that the typing replaces it and does not add to it.
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Main"));
        pickWithKeys(vmtaPicker(d, 1), 1);
        QTest::mouseClick(namedControl<QPushButton>(d, "btnDone"), Qt::LeftButton);
    });
    click("btnEditDC");
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    QCOMPARE(shownName, QStringLiteral("Default"));
    QCOMPARE(shownVmta, QStringLiteral("main-a"));
    QCOMPARE(m_sandbox->callCount(QStringLiteral("UpdateDeliveryContext")), 1);
    const auto stored = storedSet(1)->DeliveryContexts.first();
    QCOMPARE(stored->Name, QStringLiteral("Main"));
    // main-a stays picked in the first row and edge-1 is added in the second, hence 1 and 9001.
    QCOMPARE(stored->VMTAIDs, QList<qint32>({1, 9001}));
    QCOMPARE(column(1), QStringList({"Main", "Bulk"}));

    // The shown client's default was the renamed one: it still names it, so Save finds it.
    QCOMPARE(m_window->settingValue(R::DefaultDeliveryContext), QStringLiteral("Main"));
    QCOMPARE(m_window->pickList(R::DefaultDeliveryContext), QStringList({"Main"}));
    click("btnSave");
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    QCOMPARE(ModalSeam::shownCount(), 1); // the dialog only, no refusal
    QCOMPARE(m_sandbox->callCount(QStringLiteral("UpdateClient")), 1);
    // The client is bound by ID, so its default is still 1 under the new name.
    QCOMPARE(storedSet(1)->Clients.first()->DefaultDC, 1);
}

void TestDeliveryContexts::deleteAsksNamingItsClients()
{
    openWindow();
    select(node("Demo Set", "Demo Company"));
    clickCell(0, 1);
    ModalSeam::queueResult(ModalResult::No);
    click("btnDeleteDC");
    QCOMPARE(ModalSeam::shownCount(), 1);
    // The question names each client bound to the context, not just those that have it as default:
    // for Second Co the default is Bulk.
    QCOMPARE(ModalSeam::lastShown().text.trimmed(),
             QStringLiteral(
                 "Are you sure you want to delete the delivery context \"Default\"? These clients use it: "
                 "\"Demo Company\", \"Second Co\"."));
    QCOMPARE(m_sandbox->callCount(QStringLiteral("DeleteDeliveryContext")), 0);
    QCOMPARE(storedSet(1)->DeliveryContexts.size(), 2);
    QCOMPARE(column(1), QStringList({"Default", "Bulk"}));
    QCOMPARE(m_window->selectedDeliveryContexts(), QList<qint32>({1}));

    // The row is still selected after No, so the next click needs no new selection.
    ModalSeam::queueResult(ModalResult::Yes);
    click("btnDeleteDC");
    QCOMPARE(m_sandbox->callCount(QStringLiteral("DeleteDeliveryContext")), 1);
    QCOMPARE(storedSet(1)->DeliveryContexts.size(), 1);
    QCOMPARE(column(1), QStringList({"Bulk"}));
}

void TestDeliveryContexts::deleteDropsTheContextFromTheWindowsCopy()
{
    openWindow();
    select(node("Demo Set", "Demo Company"));
    clickCell(1, 0); // Bulk checked too; Default stays the default
    clickCell(0, 1);
    ModalSeam::queueResult(ModalResult::Yes);
    click("btnDeleteDC");
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));

    // The unsaved check on Bulk outlives the deletion, and the selection goes from {1, 2} to {2}.
    // The default row is emptied, and Bulk does not take its place.
    QCOMPARE(m_window->selectedDeliveryContexts(), QList<qint32>({2}));
    QCOMPARE(m_window->settingValue(R::DefaultDeliveryContext), QString());
    QCOMPARE(m_window->pickList(R::DefaultDeliveryContext), QStringList({"Bulk"}));
    const auto &clients = m_window->clientSets().first()->Clients;
    // The window's record of Demo Company ends up with no context, because the check on Bulk was
    // never saved. A client whose default is deleted gets 0, while Second Co keeps its default 2.
    QCOMPARE(clients.at(0)->DeliveryContexts, QList<qint32>());
    QCOMPARE(clients.at(0)->DefaultDC, 0);
    QCOMPARE(clients.at(1)->DeliveryContexts, QList<qint32>({2}));
    QCOMPARE(clients.at(1)->DefaultDC, 2);
    QCOMPARE(column(2), QStringList({"Second Co*"}));

    // Shown again, the client is as the server now has it.
    select(node("Demo Set", "Second Co"));
    select(node("Demo Set", "Demo Company"));
    // Showing another node in between has dropped the unsaved check on Bulk.
    QCOMPARE(boxes(), QList<int>({Qt::Unchecked}));
    QVERIFY(m_window->selectedDeliveryContexts().isEmpty());
    const auto stored = storedSet(1)->Clients.first();
    QCOMPARE(stored->DeliveryContexts, QList<qint32>());
    QCOMPARE(stored->DefaultDC, 0);
}

void TestDeliveryContexts::deletingTheLastContextLeavesOneEmptyRow()
{
    openWindow();
    select(node("Demo Set"));
    for (int i = 0; i < 2; ++i) {
        // Row 0 both times: once Default is gone, Bulk moves up into it.
        clickCell(0, 1);
        ModalSeam::queueResult(ModalResult::Yes);
        click("btnDeleteDC");
    }
    QCOMPARE(m_sandbox->callCount(QStringLiteral("DeleteDeliveryContext")), 2);
    QCOMPARE(grid()->rowCount(), 1);
    QCOMPARE(column(1), QStringList({""}));
    QCOMPARE(column(2), QStringList({""}));
    QCOMPARE(titles(), QStringList({"", "Name", "Clients (*default)"}));
    // The empty row is no delivery context: nothing to delete.
    clickCell(0, 1);
    click("btnDeleteDC");
    // Still the two questions of the loop; the click with the blank row selected has opened none.
    QCOMPARE(ModalSeam::shownCount(), 2);
    QVERIFY(m_window->clientSets().first()->DeliveryContexts.isEmpty());
}

void TestDeliveryContexts::refusedCallsLeaveTheWindowsCopy_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("new") << "btnNewDC";
    QTest::newRow("edit") << "btnEditDC";
    QTest::newRow("delete") << "btnDeleteDC";
}

void TestDeliveryContexts::refusedCallsLeaveTheWindowsCopy()
{
    QFETCH(QString, button);
    openWindow();
    select(node("Demo Set", "Demo Company"));
    clickCell(0, 1);
    // Meanwhile the server lost the set's VMTAs and its context "Default".
    m_sandbox->withState([](SandboxState &state) {
        const auto set = qv::sandbox::clientAdmin(state).sets.value(1);
        // The window is not told of this. It still offers the old VMTAs and the old context, so
        // the refusal has to come from the server.
        set->VMTAs.clear();
        set->DeliveryContexts.removeFirst();
    });
    ModalSeam::queueAction([](QDialog *d) {
        // One action serves all three buttons. New and edit open the context dialog, which is
        // filled in so that its own checks pass and the call is sent; delete asks a question,
        // which is answered with Yes.
        if (qobject_cast<TfrmDeliveryContext *>(d)) {
            auto *name = namedControl<QLineEdit>(d, "txtName");
            name->selectAll();
            QTest::keyClicks(name, QStringLiteral("Other"));
            pickWithKeys(vmtaPicker(d, 1), 1);
            QTest::mouseClick(namedControl<QPushButton>(d, "btnDone"), Qt::LeftButton);
        } else {
            d->done(ModalResult::Yes);
        }
    });
    // The temporary byte array lives until the end of this statement, so the pointer holds while
    // click() runs.
    click(button.toLatin1().constData());
    // The refusal has reached the application's handler once. From here on everything has to be as
    // before the click, which holds only if the window changes its copy after the server has
    // accepted the call.
    QCOMPARE(m_failures.size(), 1);
    const auto &set = *m_window->clientSets().first();
    QCOMPARE(set.DeliveryContexts.size(), 2);
    QCOMPARE(set.DeliveryContexts.first()->Name, QStringLiteral("Default"));
    QCOMPARE(set.DeliveryContexts.first()->VMTAIDs, QList<qint32>({1}));
    QCOMPARE(set.Clients.first()->DeliveryContexts, QList<qint32>({1}));
    QCOMPARE(m_window->selectedDeliveryContexts(), QList<qint32>({1}));
    QCOMPARE(m_window->settingValue(R::DefaultDeliveryContext), QStringLiteral("Default"));
    QCOMPARE(column(1), QStringList({"Default", "Bulk"}));
}

// ---- The sandbox ----

void TestDeliveryContexts::sandboxRefusesBadContexts()
{
    // Calls the server directly, so its rules are tested apart from the checks that the window and
    // the dialog make before they send anything.
    auto admin = GetQVClientManager2Soap(m_sandbox->basePath());
    // Tells whether the call threw, but not which rule refused it. A case added below should
    // therefore be wrong in one respect alone.
    const auto refused = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const std::exception &) {
            return true;
        }
        return false;
    };
    const QString name = QStringLiteral("Ctx");
    const QString demoToken = sandboxToken(*m_sandbox, DemoPassword);
    QVERIFY(refused([&] { admin->CreateDeliveryContext(demoToken, 1, name, {1}); })); // no administrator
    QVERIFY(refused([&] { admin->CreateDeliveryContext(m_token, 77, name, {1}); }));  // unknown set
    QVERIFY(refused([&] { admin->CreateDeliveryContext(m_token, 1, QStringLiteral(" "), {1}); }));
    QVERIFY(refused([&] { admin->CreateDeliveryContext(m_token, 1, name, {}); }));
    QVERIFY(refused([&] { admin->CreateDeliveryContext(m_token, 1, name, {9002}); }));  // not of the set
    QVERIFY(refused([&] { admin->CreateDeliveryContext(m_token, 1, name, {1, 2}); }));  // one server twice
    QVERIFY(refused([&] { admin->CreateDeliveryContext(m_token, 2, name, {1}); }));     // of another set
    QVERIFY(refused([&] { admin->UpdateDeliveryContext(m_token, 77, 1, name, {1}); })); // unknown context
    QVERIFY(refused([&] { admin->UpdateDeliveryContext(m_token, 1, 2, name, {1}); }));  // of another set
    // VMTAs 1 and 2 both belong to mta-1, and a context takes at most one VMTA of a server. The
    // rule holds for an update as it does for a creation.
    QVERIFY(refused([&] { admin->UpdateDeliveryContext(m_token, 1, 1, name, {1, 2}); }));
    QVERIFY(refused([&] { admin->UpdateDeliveryContext(m_token, 1, 1, QString(), {1}); }));
    QVERIFY(refused([&] { admin->DeleteDeliveryContext(m_token, 1, 2); }));
    QVERIFY(refused([&] { admin->DeleteDeliveryContext(m_token, 77, 1); }));
    // Refused calls must leave nothing behind, neither a new context nor a half-made change to the
    // first one.
    const auto untouched = storedSet(1)->DeliveryContexts;
    QCOMPARE(untouched.size(), 2);
    QCOMPARE(untouched.first()->Name, QStringLiteral("Default"));
    QCOMPARE(untouched.first()->VMTAIDs, QList<qint32>({1}));

    // What is accepted is returned by GetClientSets; IDs are not given twice.
    const qint32 first = admin->CreateDeliveryContext(m_token, 1, name, {2, 9001});
    // Deleted before the next one is created. An ID worked out from the highest one in use would
    // come back here, and second > first rules that out.
    admin->DeleteDeliveryContext(m_token, first, 1);
    const qint32 second = admin->CreateDeliveryContext(m_token, 1, name, {9001});
    QVERIFY(first > 2);
    QVERIFY(second > first);
    admin->UpdateDeliveryContext(m_token, second, 1, QStringLiteral("Renamed"), {1, 9001});
    const auto sets = admin->GetClientSets(m_token, false, false);
    const auto &contexts = sets.first()->DeliveryContexts;
    // The two contexts set up by init() and the second one created here; the first one created is
    // deleted.
    QCOMPARE(contexts.size(), 3);
    QCOMPARE(contexts.last()->ID, second);
    QCOMPARE(contexts.last()->Name, QStringLiteral("Renamed"));
    QCOMPARE(contexts.last()->VMTAIDs, QList<qint32>({1, 9001}));
}

void TestDeliveryContexts::sandboxDeleteUnbindsTheClients()
{
    auto admin = GetQVClientManager2Soap(m_sandbox->basePath());
    // Context 2 is the default of Second Co, which is bound to context 1 as well. Demo Company
    // does not use it.
    admin->DeleteDeliveryContext(m_token, 2, 1);
    const auto clients = admin->GetClientSets(m_token, false, true).first()->Clients;
    QCOMPARE(clients.at(1)->Name, QStringLiteral("Second Co"));
    QCOMPARE(clients.at(1)->DeliveryContexts, QList<qint32>({1}));
    // 0 means that there is no default. It does not move on to context 1, although the client is
    // still bound to that one.
    QCOMPARE(clients.at(1)->DefaultDC, 0);
    QCOMPARE(clients.at(0)->DeliveryContexts, QList<qint32>({1}));
    QCOMPARE(clients.at(0)->DefaultDC, 1);
    // A client cannot be saved with the deleted one.
    bool refused = false;
    try {
        // Context 1 still exists and is given as the default, so it is the 2 in the list that
        // names a deleted context.
        admin->UpdateClient(m_token, 500, 1, QStringLiteral("Second Co"), QByteArray("x"),
                            QStringLiteral("l.gif"), {1, 2}, 1, std::make_shared<QVClientSettings>(), nullptr,
                            false);
    } catch (const std::exception &) {
        refused = true;
    }
    QVERIFY(refused);
}

// A VMTA withdrawn from the set or deleted leaves the set's contexts; a context left without any stays,
// with its clients, and a set's other contexts are untouched.
void TestDeliveryContexts::sandboxVmtaGoneLeavesTheContexts()
{
    auto admin = GetQVClientManager2Soap(m_sandbox->basePath());
    // Spans two servers, so it can lose one VMTA and still keep the other.
    const qint32 mixed = admin->CreateDeliveryContext(m_token, 1, QStringLiteral("Mixed"), {1, 9001});
    const auto contextsOf = [&] {
        // Asks the server anew at each call. The map is keyed by name, so the contexts of the set
        // need distinct names here.
        QMap<QString, QList<qint32>> ids;
        const ArrayOfQVClientSet sets = admin->GetClientSets(m_token, true, false);
        for (const auto &context : sets.first()->DeliveryContexts)
            ids.insert(context->Name, context->VMTAIDs);
        return ids;
    };
    // The parentheses around the map keep the macro from taking the commas inside it as its own.
    QCOMPARE(contextsOf(),
             (QMap<QString, QList<qint32>>{{"Default", {1}}, {"Bulk", {2}}, {"Mixed", {1, 9001}}}));

    // The list replaces the set's VMTAs, so leaving out 2 withdraws it. Bulk had no other VMTA and
    // stays with an empty list.
    admin->SetClientSetVMTAs(m_token, 1, {1, 9001}); // main-b withdrawn
    QCOMPARE(contextsOf(),
             (QMap<QString, QList<qint32>>{{"Default", {1}}, {"Bulk", {}}, {"Mixed", {1, 9001}}}));
    // Here the VMTA itself goes, and Default and Mixed lose it without a separate call for the
    // set.
    admin->DeleteVMTA(m_token, 1); // main-a gone
    QCOMPARE(contextsOf(), (QMap<QString, QList<qint32>>{{"Default", {}}, {"Bulk", {}}, {"Mixed", {9001}}}));
    // The clients keep their contexts and defaults.
    const auto clients = admin->GetClientSets(m_token, false, true).first()->Clients;
    // Second Co keeps Bulk as its default although Bulk has no VMTA left: bindings do not depend
    // on a context's VMTAs.
    QCOMPARE(clients.at(1)->DeliveryContexts, QList<qint32>({1, 2}));
    QCOMPARE(clients.at(1)->DefaultDC, 2);
    // A VMTA granted again is not put back by itself.
    admin->SetClientSetVMTAs(m_token, 1, {2, 9001});
    // VMTA 2 is in the set again, but Bulk stays empty, so the context itself would have to be
    // updated to use it.
    QCOMPARE(contextsOf().value(QStringLiteral("Bulk")), QList<qint32>{});
    QVERIFY(mixed > 0);
}

QTEST_MAIN(TestDeliveryContexts)
#include "tst_deliverycontexts.moc"
