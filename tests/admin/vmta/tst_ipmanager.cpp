/*
 * Tests the window that grants VMTAs to client sets, mostly against a scripted SOAP server and
 * once against the sandbox. The fixture builders make the replies, open loads them into a window
 * and forgets the loading calls, and the tests then click on the grid and buttons. Results are
 * read from the request sent, the window's tables and the grid cells, so that a mismatch between
 * them shows up. Session, skin settings and the modal queue are shared by the process, and for
 * that reason init and cleanup reset them around each test.
 */
#include "admin/vmta/VmtaRows.h"
#include "admin/vmta/frmIPManager.h"
#include "admin/vmta/frmVMTA.h"

#include "SandboxClientAdmin.h"

#include "server/QVUtils.h"
#include "server/QVWebServicesMessages.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "foundation/SkinFolder.h"
#include "foundation/WindowSkin.h"
#include "support/AppFailures.h"
#include "support/NamedControl.h"
#include "support/SandboxLogin.h"
#include "support/TestSoapServer.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace QVWebServices;
using CM2 = QVClientManager2Soap;

namespace {

// The server ID is stored as given and is not checked against the server that will hold the
// record, so fixtures have to pass the same number in both places.
std::shared_ptr<QVVMTA> vmta(qint32 id, const char *name, const char *ip, qint32 server)
{
    auto item = std::make_shared<QVVMTA>();
    item->ID = id;
    item->Name = QString::fromLatin1(name);
    item->IP = QString::fromLatin1(ip);
    item->MTAServerID = server;
    return item;
}

std::shared_ptr<QVMTAServer> server(qint32 id, const char *name, ArrayOfQVVMTA vmtas)
{
    auto item = std::make_shared<QVMTAServer>();
    item->ID = id;
    item->Name = QString::fromLatin1(name);
    item->VMTAs = std::move(vmtas);
    return item;
}

// The set's VMTAs are placeholders with an ID and nothing else: empty name and IP, server 0. The
// window has to find the rest in the server lists, and an ID that no server has cannot be filled
// in.
std::shared_ptr<QVClientSet> clientSet(qint32 id, const char *name, const QList<qint32> &vmtaIds)
{
    auto item = std::make_shared<QVClientSet>();
    item->ID = id;
    item->Name = QString::fromLatin1(name);
    for (qint32 vmtaId : vmtaIds)
        item->VMTAs.append(vmta(vmtaId, "", "", 0));
    return item;
}

// Two servers with VMTAs 3 and 1 on "mta-b" and 2 on "MTA-a"; "Red" uses 3 then 1, "blue" uses 1 and
// 99, which no server lists.
ArrayOfQVMTAServer fixtureServers()
{
    // The IDs arrive as 3, 1, 2, so a window that shows 1, 2, 3 must have ordered them itself. The
    // mixed case and the underscore serve the sorting tests.
    return {server(1, "mta-b", {vmta(3, "beta", "172.16.0.1", 1), vmta(1, "Alpha", "192.0.2.9", 1)}),
            server(2, "MTA-a", {vmta(2, "_x", "10.0.0.2", 2)})};
}

ArrayOfQVClientSet fixtureSets()
{
    // Red's 3 before 1 is deliberately not ascending: a grant or withdrawal that sorted the list
    // would be noticed.
    return {clientSet(1, "Red", {3, 1}), clientSet(2, "blue", {1, 99})};
}

// Gives the row order of the tables behind the grid. Tests use it along with cell, which reads
// what the grid's model shows.
QList<qint32> rowIds(const VmtaTables &tables)
{
    QList<qint32> ids;
    for (const auto &row : tables.VMTARows)
        ids.append(row->ID);
    return ids;
}

QList<qint32> vmtaIds(const QVClientSet &set)
{
    QList<qint32> ids;
    for (const auto &item : set.VMTAs)
        ids.append(item->ID);
    return ids;
}

} // namespace

// Row numbers in these tests follow from the fixture: after opening, rows 0, 1 and 2 are VMTAs 1,
// 2 and 3. Columns are 0 for the check mark of the current set, 1 server, 2 name, 3 IP and 4 the
// names of all sets that use the VMTA.
class TestIPManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void opensWithEveryVmtaAndItsSets();
    void emptyPlatformShowsOneEmptyRow();
    void grantAppendsAndWithdrawKeepsOrder();
    void refusedGrantIsNotShown();
    void titlePressSorts_data();
    void titlePressSorts();
    void oneVmtaDoesNotSort();
    void dialogNeedsServerNameAndIp_data();
    void dialogNeedsServerNameAndIp();
    void createdVmtaIsTheLastRow();
    void editChangesTheRowAfterTheServer();
    void deleteAsksOnlyWhenASetUsesIt();
    void sandboxGrantsAndRefuses();
    void skinColoursAndPictures();

private:
    // The default arguments are built anew for each call, so records changed by one window do not
    // leak into the next.
    TfrmIPManager *open(const ArrayOfQVMTAServer &servers = fixtureServers(),
                        const ArrayOfQVClientSet &sets = fixtureSets());
    void clickCheck(int row);
    void pressTitle(int column);
    void selectRow(int row);
    QTableView *grid() const { return namedControl<QTableView>(*m_window, "grdVMTAs"); }
    QString cell(int row, int column, int role = Qt::DisplayRole) const
    {
        return grid()->model()->index(row, column).data(role).toString();
    }
    // An absent check state converts to 0, which is Qt::Unchecked, so a cell without a box also
    // reads as unchecked.
    Qt::CheckState check(int row) const
    {
        return Qt::CheckState(grid()->model()->index(row, 0).data(Qt::CheckStateRole).toInt());
    }

    // Destroyed after the window, as members go in reverse order of declaration.
    std::unique_ptr<qv::test::TestSoapServer> m_server;
    std::unique_ptr<TfrmIPManager> m_window;
    QStringList m_failures;
};

void TestIPManager::init()
{
    m_server = std::make_unique<qv::test::TestSoapServer>();
    ModalSeam::reset();
    // Has to come before the base path and token are set, or it would wipe them. The token is a
    // made-up text that the grant test expects to find unchanged in the request.
    Session().reset();
    collectAppFailures(m_failures);
    Session().WebServiceBasePath = m_server->url() + QLatin1Char('/');
    Session().CurrentUser.Token = QStringLiteral("tok-21");
}

void TestIPManager::cleanup()
{
    // The window goes before the session and the server it uses. Skin folder and colours are set
    // back because they are global and would otherwise colour the windows of later tests.
    m_window.reset();
    setSkinFolder({});
    setWindowSkinColors(std::nullopt);
    setAppExceptionHandler({});
    ModalSeam::reset();
    Session().reset();
    m_server.reset();
}

TfrmIPManager *TestIPManager::open(const ArrayOfQVMTAServer &servers, const ArrayOfQVClientSet &sets)
{
    // The replies must be in place before the window exists, because it loads its data while
    // opening.
    m_server->on(QStringLiteral("GetMTAServers")).respondWith(CM2::GetMTAServersResponse{servers});
    m_server->on(QStringLiteral("GetClientSets")).respondWith(CM2::GetClientSetsResponse{sets});
    m_window = std::make_unique<TfrmIPManager>();
    m_window->resize(900, 600);
    m_window->show();
    // Clicks are aimed at cell positions, which need a window that is really on screen. Callers
    // check the null result with QVERIFY.
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return nullptr;
    // Forgets the two loading calls, so tests count requests from zero.
    m_server->clearRequests();
    return m_window.get();
}

void TestIPManager::clickCheck(int row)
{
    // Clicks the middle of the cell in the viewport's coordinates, the way a user would. The row
    // must be in view, since nothing scrolls to it.
    const QRect rect = grid()->visualRect(grid()->model()->index(row, 0));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, rect.center());
}

void TestIPManager::pressTitle(int column)
{
    QHeaderView *header = grid()->horizontalHeader();
    // The middle of the title, for example x = 140 for a section that starts at 100 and is 80
    // wide. Near an edge the press could start resizing the column instead.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Clicks the name column, because a click in column 0 would grant or withdraw the VMTA.
void TestIPManager::selectRow(int row)
{
    const QRect rect = grid()->visualRect(grid()->model()->index(row, 2));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, rect.center());
}

void TestIPManager::opensWithEveryVmtaAndItsSets()
{
    QVERIFY(open());
    const VmtaTables &tables = m_window->tables();
    QCOMPARE(rowIds(tables), (QList<qint32>{1, 2, 3}));
    // 99 belongs to no server and is skipped.
    QCOMPARE(tables.SetsByVMTA.value(1), (QList<qint32>{1, 2}));
    // value gives an empty list for a missing key too, so this alone would not tell whether an
    // unknown ID had been entered. For 99 the key itself is checked.
    QCOMPARE(tables.SetsByVMTA.value(2), QList<qint32>{});
    QVERIFY(!tables.SetsByVMTA.contains(99));
    QCOMPARE(namedControl<QListWidget>(*m_window, "lstClientSets")->count(), 2);
    // The title of column 0 is the name of the current set. Red, the first one, is current after
    // opening.
    QCOMPARE(grid()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Red"));
    QCOMPARE(grid()->model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("ClientSets"));
    QCOMPARE(cell(0, 1), QStringLiteral("mta-b"));
    QCOMPARE(cell(0, 2), QStringLiteral("Alpha"));
    QCOMPARE(cell(0, 3), QStringLiteral("192.0.2.9"));
    QCOMPARE(cell(0, 4), QStringLiteral("Red, blue"));
    QCOMPARE(check(0), Qt::Checked);
    QCOMPARE(check(1), Qt::Unchecked);
    QVERIFY(m_failures.isEmpty());
}

void TestIPManager::emptyPlatformShowsOneEmptyRow()
{
    // With nothing to list the grid still has one row, with blank cells and no set name in the
    // title.
    QVERIFY(open({}, {}));
    QCOMPARE(grid()->model()->rowCount(), 1);
    QCOMPARE(grid()->model()->headerData(0, Qt::Horizontal).toString(), QString());
    QCOMPARE(cell(0, 2), QString());

    // VMTAs but no set: unchecked, and a click sends nothing.
    m_window.reset();
    QVERIFY(open(fixtureServers(), {}));
    QCOMPARE(grid()->model()->headerData(0, Qt::Horizontal).toString(), QString());
    QCOMPARE(check(0), Qt::Unchecked);
    clickCheck(0);
    // A count of zero works as a check because open has cleared the loading calls.
    QCOMPARE(m_server->requestCount(), 0);
    QCOMPARE(check(0), Qt::Unchecked);
}

void TestIPManager::grantAppendsAndWithdrawKeepsOrder()
{
    QVERIFY(open());
    m_server->on(QStringLiteral("SetClientSetVMTAs")).respondWith(CM2::SetClientSetVMTAsResponse{});
    // Row 1 is VMTA 2. The request carries the set's whole new list, not the change: 3, 1 becomes
    // 3, 1, 2 with the new ID at the end.
    clickCheck(1); // grant VMTA 2 to Red
    auto sent = m_server->lastRequest().requestAs<CM2::SetClientSetVMTAsRequest>();
    QCOMPARE(sent.Token, QStringLiteral("tok-21"));
    QCOMPARE(sent.SetID, 1);
    QCOMPARE(sent.VMTAs, (QList<qint32>{3, 1, 2}));
    QCOMPARE(check(1), Qt::Checked);
    QCOMPARE(vmtaIds(*m_window->clientSets()[0]), (QList<qint32>{3, 1, 2}));
    // The set's records are full copies, not the placeholders the server sent.
    QCOMPARE(m_window->clientSets()[0]->VMTAs[2]->Name, QStringLiteral("_x"));

    // Taking 1 out of 3, 1, 2 leaves 3, 2 in the old order. The VMTA is still used by "blue", so
    // the sets column and SetsByVMTA keep that one entry.
    clickCheck(0); // withdraw VMTA 1
    sent = m_server->lastRequest().requestAs<CM2::SetClientSetVMTAsRequest>();
    QCOMPARE(sent.VMTAs, (QList<qint32>{3, 2}));
    QCOMPARE(check(0), Qt::Unchecked);
    QCOMPARE(cell(0, 4), QStringLiteral("blue"));
    QCOMPARE(m_window->tables().SetsByVMTA.value(1), QList<qint32>{2});

    // The other set's grid.
    namedControl<QListWidget>(*m_window, "lstClientSets")->setCurrentRow(1);
    QCOMPARE(grid()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("blue"));
    QCOMPARE(check(0), Qt::Checked);
    QCOMPARE(check(1), Qt::Unchecked);
    // Still the two requests from the clicks: changing the current set sends no grant of its own.
    QCOMPARE(m_server->requestCount(QStringLiteral("SetClientSetVMTAs")), 2);
    QVERIFY(m_failures.isEmpty());
}

void TestIPManager::refusedGrantIsNotShown()
{
    QVERIFY(open());
    m_server->on(QStringLiteral("SetClientSetVMTAs")).fault(QStringLiteral("Not allowed"), 1);
    // After the fault a grant must be missing from all four places that would show it: the check
    // mark, SetsByVMTA, the sets column and the set's own list. Together they show that the change
    // is applied after the server accepts it and not before.
    clickCheck(1);
    QCOMPARE(m_failures.size(), 1);
    QCOMPARE(m_server->requestCount(QStringLiteral("SetClientSetVMTAs")), 1);
    QCOMPARE(check(1), Qt::Unchecked);
    QCOMPARE(m_window->tables().SetsByVMTA.value(2), QList<qint32>{});
    QCOMPARE(cell(1, 4), QString());
    QCOMPARE(vmtaIds(*m_window->clientSets()[0]), (QList<qint32>{3, 1}));

    clickCheck(0); // a refused withdrawal keeps the grant
    QCOMPARE(m_failures.size(), 2);
    QCOMPARE(check(0), Qt::Checked);
    QCOMPARE(cell(0, 4), QStringLiteral("Red, blue"));
}

void TestIPManager::titlePressSorts_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<qint32>>("order");
    // Column 1: "MTA-a" before "mta-b", whatever the case. Column 2: a to z fold onto A to Z, so "_x"
    // (code 95) comes after the letters. Column 4: "" < "Red, " < "Red, blue, ".
    QTest::newRow("server") << 1 << QList<qint32>{2};
    // Names fold to ALPHA, BETA and _X, hence 1, 3, 2.
    QTest::newRow("name") << 2 << QList<qint32>{1, 3, 2};
    QTest::newRow("ip") << 3 << QList<qint32>{2, 3, 1};
    QTest::newRow("sets") << 4 << QList<qint32>{2, 3, 1};
}

void TestIPManager::titlePressSorts()
{
    QFETCH(int, column);
    QFETCH(QList<qint32>, order);
    QVERIFY(open());
    pressTitle(column);
    const QList<qint32> ids = rowIds(m_window->tables());
    // Compares just as many rows as the expected list has. For the server column that is one,
    // because VMTAs 1 and 3 share "mta-b" and their order is not fixed.
    QCOMPARE(ids.mid(0, order.size()), order);
    // The grid has to follow the sorted tables, not keep its old first row.
    QCOMPARE(cell(0, 2), m_window->tables().VMTARows[0]->Name);
    // Pressing again sorts ascending again.
    pressTitle(column);
    QCOMPARE(rowIds(m_window->tables()).mid(0, order.size()), order);
}

void TestIPManager::oneVmtaDoesNotSort()
{
    // Column 0 puts the set's VMTAs first, in no kept order among themselves.
    QVERIFY(open());
    pressTitle(0);
    QList<qint32> ids = rowIds(m_window->tables());
    // VMTA 2 is the one that Red does not have, so it ends up last. The other two places are not
    // checked.
    QCOMPARE(ids[2], 2);
    QVERIFY(m_failures.isEmpty());

    VmtaTables tables;
    tables.VMTARows = {vmta(5, "b", "", 1), vmta(4, "a", "", 1)};
    // The sorting function also works on tables built by hand, without a window.
    sortVmtaRows(tables, 2, 0);
    QCOMPARE(rowIds(tables), (QList<qint32>{4, 5}));
    QVERIFY(compareVmtaText(QStringLiteral("abc"), QStringLiteral("ABD")) < 0);
    // Z is code 90 and the underscore 95. Folding to small letters would turn Z into 122 and
    // reverse the result, so this fixes the direction of the fold.
    QVERIFY(compareVmtaText(QStringLiteral("Z"), QStringLiteral("_")) < 0);
    QCOMPARE(compareVmtaText(QStringLiteral("MiXeD"), QStringLiteral("mixed")), 0);
    // Beyond A to Z, by code: é is not é's capital.
    QVERIFY(compareVmtaText(QStringLiteral("\u00e9"), QStringLiteral("\u00c9")) != 0);

    m_window.reset();
    // None of the sets' VMTAs, 3, 1 and 99, is on this server, so the single row belongs to no
    // set. Pressing its title keeps the row and sends nothing.
    QVERIFY(open({server(1, "mta", {vmta(8, "only", "1.2.3.4", 1)})}, fixtureSets()));
    pressTitle(2);
    QCOMPARE(rowIds(m_window->tables()), QList<qint32>{8});
    QCOMPARE(m_server->requestCount(), 0);
}

void TestIPManager::dialogNeedsServerNameAndIp_data()
{
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("problem");
    // An index of -1 is a combo box with nothing chosen. Each failing row has one thing wrong, so
    // the expected message is not a matter of which check runs first.
    QTest::newRow("no server") << -1 << "n"
                               << "1.2.3.4"
                               << "You must select an MTA Server.";
    QTest::newRow("blank name") << 0 << " \t "
                                << "1.2.3.4"
                                << "You must specify a VMTA name.";
    QTest::newRow("blank ip") << 0 << "n"
                              << "\n "
                              << "You must provide an IP string.";
    // Spaces around a name are accepted, and the IP may be a list with ranges: the only demand on
    // the text is that it is not blank.
    QTest::newRow("all there") << 0 << " n "
                               << "192.0.2.[2,5,8-11],192.0.2.20"
                               << "";
}

void TestIPManager::dialogNeedsServerNameAndIp()
{
    QFETCH(int, server);
    QFETCH(QString, name);
    QFETCH(QString, ip);
    QFETCH(QString, problem);
    // The rule is tested once as a plain function and then through the dialog, with the same row
    // of data.
    QCOMPARE(vmtaDialogProblem(server, name, ip), problem);

    // The dialog itself stays open with the message, or closes with OK.
    TfrmVMTA dialog;
    auto *combo = namedControl<QComboBox>(dialog, "cbMTAServer");
    combo->addItem(QStringLiteral("mta-1"));
    // The box has one entry, so 0 selects it and -1 leaves nothing selected.
    combo->setCurrentIndex(server);
    namedControl<QLineEdit>(dialog, "txtName")->setText(name);
    namedControl<QLineEdit>(dialog, "txtIP")->setText(ip);
    int result = -1;
    // Runs inside execModal below. When a problem is expected, the answer to its message is queued
    // before the button is clicked, because the message opens during that click.
    ModalSeam::queueAction([&](QDialog *shown) {
        if (!problem.isEmpty())
            ModalSeam::queueResult(ModalResult::Ok);
        QTest::mouseClick(namedControl<QPushButton>(*shown, "btnDone"), Qt::LeftButton);
        if (!problem.isEmpty()) {
            QVERIFY(shown->isVisible());
            QVERIFY(ModalSeam::lastShown().text.contains(problem));
            // The refused dialog is still open, and execModal would not return until it is closed.
            // Rejecting it gives the result expected for the failing rows.
            shown->reject();
        }
    });
    result = execModal(&dialog);
    QCOMPARE(result, problem.isEmpty() ? int(ModalResult::Ok) : int(QDialog::Rejected));
}

void TestIPManager::createdVmtaIsTheLastRow()
{
    QVERIFY(open());
    // Sorted by name first, so that the place of the new row means something: " aaa " begins with
    // a space and would sort to the top, yet it is expected at the end.
    pressTitle(2); // rows now 1, 3, 2
    m_server->on(QStringLiteral("CreateVMTA")).respondWith(CM2::CreateVMTAResponse{40});
    ModalSeam::queueAction([](QDialog *shown) {
        auto *combo = namedControl<QComboBox>(*shown, "cbMTAServer");
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentIndex(), -1);
        // The second entry is the server with ID 2, as the request checked below shows. The box
        // starts at -1, so the dialog makes no choice for the user.
        combo->setCurrentIndex(1);
        namedControl<QLineEdit>(*shown, "txtName")->setText(QStringLiteral(" aaa "));
        namedControl<QLineEdit>(*shown, "txtIP")->setText(QStringLiteral("192.0.2.[2,5]"));
        QTest::mouseClick(namedControl<QPushButton>(*shown, "btnDone"), Qt::LeftButton);
    });
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnCreateNew"), Qt::LeftButton);
    const auto sent = m_server->lastRequest().requestAs<CM2::CreateVMTARequest>();
    QCOMPARE(sent.Name, QStringLiteral(" aaa ")); // sent as typed
    QCOMPARE(sent.IP, QStringLiteral("192.0.2.[2,5]"));
    QCOMPARE(sent.MTAServerID, 2);
    // The 40 comes from the server's reply. The row is appended as it is and the rows are not
    // sorted again.
    QCOMPARE(rowIds(m_window->tables()), (QList<qint32>{1, 3, 2, 40}));
    QCOMPARE(cell(3, 1), QStringLiteral("MTA-a"));
    QCOMPARE(check(3), Qt::Unchecked);

    // A refused creation adds nothing.
    m_server->on(QStringLiteral("CreateVMTA")).fault(QStringLiteral("Bad IP"), 1);
    ModalSeam::queueAction([](QDialog *shown) {
        namedControl<QComboBox>(*shown, "cbMTAServer")->setCurrentIndex(0);
        namedControl<QLineEdit>(*shown, "txtName")->setText(QStringLiteral("b"));
        namedControl<QLineEdit>(*shown, "txtIP")->setText(QStringLiteral("x"));
        QTest::mouseClick(namedControl<QPushButton>(*shown, "btnDone"), Qt::LeftButton);
    });
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnCreateNew"), Qt::LeftButton);
    QCOMPARE(m_failures.size(), 1);
    // Still the three from the fixture and the one created above.
    QCOMPARE(m_window->tables().VMTARows.size(), 4);
}

void TestIPManager::editChangesTheRowAfterTheServer()
{
    QVERIFY(open());
    selectRow(2); // VMTA 3 on mta-b
    m_server->on(QStringLiteral("UpdateVMTA")).fault(QStringLiteral("No"), 1);
    // Used for both attempts. Its checks for "beta" and the first server also run on the second,
    // which proves that the refused edit left the record behind the dialog unchanged, not just the
    // visible cell.
    const auto fill = [](QDialog *shown) {
        auto *combo = namedControl<QComboBox>(*shown, "cbMTAServer");
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(namedControl<QLineEdit>(*shown, "txtName")->text(), QStringLiteral("beta"));
        combo->setCurrentIndex(1);
        namedControl<QLineEdit>(*shown, "txtName")->setText(QStringLiteral("gamma"));
        QTest::mouseClick(namedControl<QPushButton>(*shown, "btnDone"), Qt::LeftButton);
    };
    ModalSeam::queueAction(fill);
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnEdit"), Qt::LeftButton);
    QCOMPARE(m_failures.size(), 1);
    QCOMPARE(cell(2, 2), QStringLiteral("beta"));

    m_server->on(QStringLiteral("UpdateVMTA")).respondWith(CM2::UpdateVMTAResponse{});
    ModalSeam::queueAction(fill);
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnEdit"), Qt::LeftButton);
    const auto sent = m_server->lastRequest().requestAs<CM2::UpdateVMTARequest>();
    // The ID of the VMTA stays 3 while its server changes from 1 to 2. The cells take the new name
    // and server once the update is accepted.
    QCOMPARE(sent.VMTAID, 3);
    QCOMPARE(sent.MTAServerID, 2);
    QCOMPARE(cell(2, 2), QStringLiteral("gamma"));
    QCOMPARE(cell(2, 1), QStringLiteral("MTA-a"));
}

void TestIPManager::deleteAsksOnlyWhenASetUsesIt()
{
    QVERIFY(open());
    m_server->on(QStringLiteral("DeleteVMTA")).respondWith(CM2::DeleteVMTAResponse{});

    selectRow(0); // VMTA 1, used by both sets: No keeps it
    // The selection made above survives the No, so the same VMTA is deleted by the next press. No
    // request may leave before the answer.
    ModalSeam::queueResult(ModalResult::No);
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnDelete"), Qt::LeftButton);
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("currently associated with ClientSets")));
    QCOMPARE(m_server->requestCount(QStringLiteral("DeleteVMTA")), 0);

    ModalSeam::queueResult(ModalResult::Yes);
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnDelete"), Qt::LeftButton);
    QCOMPARE(m_server->lastRequest().requestAs<CM2::DeleteVMTARequest>().VMTAID, 1);
    QCOMPARE(rowIds(m_window->tables()), (QList<qint32>{2, 3}));
    // The deleted VMTA also disappears from the lists of both sets, 3, 1 to 3 and 1, 99 to 99. The
    // unknown 99 is left alone.
    QCOMPARE(vmtaIds(*m_window->clientSets()[0]), QList<qint32>{3});
    QCOMPARE(vmtaIds(*m_window->clientSets()[1]), QList<qint32>{99});
    QVERIFY(!m_window->tables().VMTAsByID.contains(1));

    // VMTA 2 is used by no set: nothing is asked.
    const qsizetype asked = ModalSeam::shownCount();
    // With VMTA 1 gone the first row is VMTA 2. The number of dialogs noted before the click must
    // not grow.
    selectRow(0);
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnDelete"), Qt::LeftButton);
    QCOMPARE(ModalSeam::shownCount(), asked);
    QCOMPARE(rowIds(m_window->tables()), QList<qint32>{3});
    QVERIFY(m_failures.isEmpty());
}

// Against the sandbox's demo data: a grant reaches the stored set, and one the sandbox refuses (the
// VMTA is gone behind the window's back) stays unshown.
void TestIPManager::sandboxGrantsAndRefuses()
{
    const QString password = QStringLiteral("Admin-pass1");
    auto sandbox = startSandbox(QString(), {{QStringLiteral("admin"), password}});
    QVERIFY(sandbox);
    // Replaces the address and token that init set for the scripted server, which stays unused in
    // this test. The window is built by hand because open would script replies on that server.
    Session().WebServiceBasePath = sandbox->basePath();
    Session().CurrentUser.Token = sandboxToken(*sandbox, password, QStringLiteral("admin"));
    m_window = std::make_unique<TfrmIPManager>();
    m_window->resize(900, 600);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_window->tables().VMTARows.size(), 5000);
    QCOMPARE(check(0), Qt::Checked);
    QCOMPARE(check(2), Qt::Unchecked);

    clickCheck(2);
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(check(2), Qt::Checked);
    QList<qint32> stored;
    sandbox->withState([&](qv::sandbox::SandboxState &state) {
        // The stored list is copied before the next step changes the state, so it shows the result
        // of the grant alone.
        stored = vmtaIds(*qv::sandbox::clientAdmin(state).sets.value(1));
        // Index 3 is the fourth VMTA, which the window still lists in row 3. Clicking that row
        // therefore asks for something the sandbox no longer has.
        qv::sandbox::clientAdmin(state).mtaServers.first()->VMTAs.removeAt(3);
    });
    QCOMPARE(stored, (QList<qint32>{1, 2, 3}));

    clickCheck(3);
    QCOMPARE(m_failures.size(), 1);
    QCOMPARE(check(3), Qt::Unchecked);
    QCOMPARE(vmtaIds(*m_window->clientSets()[0]), (QList<qint32>{1, 2, 3}));
    // Ends the window before the local sandbox goes out of scope. Waiting for cleanup would be too
    // late, since it runs after this function has returned.
    m_window.reset();
}

void TestIPManager::skinColoursAndPictures()
{
    // Only the GIF logo: it stands in for the missing PNG. The loader reads the format from the bytes.
    QTemporaryDir skinDir;
    // Saves PNG data under whatever name is given, so the files called .gif do not contain GIF
    // data. They can be shown only when the loader goes by the content.
    const auto write = [&](const char *name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        return image.save(skinDir.filePath(QString::fromLatin1(name)), "PNG");
    };
    // The two pictures differ in size, which is how the checks at the end tell that each one
    // reached its own label.
    QVERIFY(write("applogo.gif", QSize(20, 10)));
    QVERIFY(write("topbanner.gif", QSize(40, 10)));
    setSkinFolder(skinDir.path());
    auto skin = std::make_shared<QVSkinInfo>();
    // The bytes are read in reverse of the usual web order: 33 is blue, 22 green and 11 red, which
    // becomes QColor(0x11, 0x22, 0x33). In the same way "#400000" is the dark blue QColor(0x00,
    // 0x00, 0x40).
    skin->UIColor1 = QStringLiteral("#332211"); // blue-green-red
    skin->BgColor = QStringLiteral("#F0F0F0");
    skin->FontColor = QStringLiteral("#400000");
    Session().SkinInfo = skin;
    // Colours, session skin and folder are all set before open, so that the window finds them when
    // it is built.
    setWindowSkinColors(WindowSkinColors{QColor(0xF0, 0xF0, 0xF0), QColor(0x00, 0x00, 0x40)});
    QVERIFY(open());

    QCOMPARE(m_window->palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0));
    QCOMPARE(m_window->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x40));
    auto *strip = namedControl<QWidget>(*m_window, "pnlButtons");
    // A child widget does not paint its own palette's background unless this is on, so the colour
    // check alone would not show that the strip is filled.
    QVERIFY(strip->autoFillBackground());
    QCOMPARE(strip->palette().color(QPalette::Window), QColor(0x11, 0x22, 0x33));
    QCOMPARE(namedControl<QLabel>(*m_window, "imgLogo")->pixmap().size(), QSize(20, 10));
    QCOMPARE(namedControl<QLabel>(*m_window, "bannerBG")->pixmap().size(), QSize(40, 10));
}

QTEST_MAIN(TestIPManager)
#include "tst_ipmanager.moc"
