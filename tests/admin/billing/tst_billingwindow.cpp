// The billing windows: the client tree and its selection rules under real clicks, the default date
// range, the report request and its page, and the report window.

#include "admin/AdminModule.h"
#include "admin/billing/frmBilling.h"
#include "admin/billing/frmBillingReport.h"

#include "reports/viewer/ReportPage.h"
#include "reports/viewer/frmReport.h"

#include "shell/ModuleRegistry.h"

#include "platform/SystemFolders.h"
#include "server/QVUtils.h"
#include "server/QVWebServicesMessages.h"
#include "server/SessionHooks.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/SkinFolder.h"
#include "support/AppFailures.h"
#include "support/NamedControl.h"
#include "support/SandboxLogin.h"
#include "support/TestSoapServer.h"
#include "support/WebEngineTestMain.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPrintDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtTest>

using namespace QVWebServices;
using CM = QVClientManagerSoap;

namespace {

std::shared_ptr<QVClient> client(qint32 id, qint32 setId, const char *name, qint32 seats)
{
    auto c = std::make_shared<QVClient>();
    c->ID = id;
    c->SetID = setId;
    c->Name = QString::fromUtf8(name);
    c->Seats = seats;
    return c;
}

// Unlike a bare set record, this one carries its clients, since the window builds its tree from
// the sets' client lists.
std::shared_ptr<QVClientSet> clientSet(qint32 id, const char *name, qint32 saSeats, ArrayOfQVClient clients)
{
    auto s = std::make_shared<QVClientSet>();
    s->ID = id;
    s->Name = QString::fromUtf8(name);
    s->SASeats = saSeats;
    s->Clients = std::move(clients);
    return s;
}

std::shared_ptr<QVDeployment> deployment(const char *creative, qint32 pages, qint32 sent)
{
    auto d = std::make_shared<QVDeployment>();
    d->CreativeName = QString::fromUtf8(creative);
    d->Started = QDateTime(QDate(2026, 2, 3), QTime(9, 0));
    d->PagesServed = pages;
    d->Sent = sent;
    return d;
}

std::shared_ptr<QVClientDeployments> entry(qint32 clientId, ArrayOfQVDeployment deployments)
{
    auto e = std::make_shared<QVClientDeployments>();
    e->ClientID = clientId;
    e->Deployments = std::move(deployments);
    return e;
}

// In tree order once sorted: Alpha One, beta, Empty, Media [Radio], Retail [Shop A, Shop B], zeta.
// Set 1's clients stand at the top level; "beta" sorts among them whatever its letter case.
ArrayOfQVClientSet fixtureSets()
{
    // Given out of order on purpose, sets and clients alike: the tree order can then come from
    // nothing but the window's own sorting.
    return {clientSet(5, "Retail", 2, {client(51, 5, "Shop B", 3), client(52, 5, "Shop A", 4)}),
            clientSet(1, "System", 9,
                      {client(101, 1, "zeta", 1), client(102, 1, "Alpha One", 2), client(103, 1, "beta", 5)}),
            clientSet(6, "Media", 3, {client(61, 6, "Radio", 6)}), clientSet(7, "Empty", 4, {})};
}

// Parents stand before their clients. The set "System" is missing because set 1 gets no node of
// its own.
const QStringList allNodes = {"Alpha One", "beta",   "Empty",  "Media", "Radio",
                              "Retail",    "Shop A", "Shop B", "zeta"};

// The cells after the row's label cell, as figures: "<td align=right><b>7</b>..." gives "7".
QList<QStringList> rowsLabelled(const QString &html, const QString &label)
{
    const QStringList lines = html.split(QStringLiteral("\r\n"));
    QList<QStringList> rows;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i] != QStringLiteral("\t\t<td><b>") + label + QStringLiteral("</b></td>"))
            continue;
        QStringList cells;
        // A row's cells are the lines indented by two tabs, so the first line with less
        // indentation ends the row, however many cells it has. Blank cells are kept as empty
        // strings, which lets a test check the column of a figure as well.
        for (qsizetype j = i + 1; j < lines.size() && lines[j].startsWith(QStringLiteral("\t\t")); ++j) {
            QString cell = lines[j].mid(2);
            static const QRegularExpression tags(QStringLiteral("<[^>]*>|&nbsp;"));
            cells.append(cell.remove(tags));
        }
        rows.append(cells);
    }
    return rows;
}

} // namespace

// Each test runs the real window against a scripted server. init() prepares the server, session
// and date; the test adds its own answers, calls openWindow() and works the controls by mouse;
// dialogs are met by actions queued in ModalSeam beforehand. cleanup() takes it all down and fails
// the test on a leftover answer or an unexpected application failure.
class TestBillingWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void treeHoldsSetOneClientsAtTheTopSortedAndExpanded();
    void firstSetNodeComesWithItsClients();
    // Qt Test calls a slot ending in _data first and then runs the slot of the same name once for
    // each row, with init() and cleanup() around every run.
    void clicksChooseSetsWithTheirClients_data();
    void clicksChooseSetsWithTheirClients();
    void defaultRangeIsThePreviousMonth_data();
    void defaultRangeIsThePreviousMonth();
    void withoutAChosenClientNothingIsAsked_data();
    void withoutAChosenClientNothingIsAsked();
    void reportAsksForTheChosenLeavesAndShowsThePage();
    void failureOpensNoWindow_data();
    void failureOpensNoWindow();
    void reportWindowShowsThePageAndPrintsThroughTheDialog();
    void pageTotalsMatchTheSandboxDeployments();
    void skinPicturesAndTopBar();

private:
    void openWindow();
    // Looks into m_window, so openWindow() must have run; the same holds for the helpers below
    // that click, select or read.
    BillingClientTree *tree() const { return namedControl<BillingClientTree>(*m_window, "tvClients"); }
    QTreeWidgetItem *node(const QString &text) const;
    void click(const QString &text, Qt::KeyboardModifiers modifiers = {});
    void clickEmptySpace(Qt::KeyboardModifiers modifiers);
    QStringList selectedNames() const;
    void setRange(const QDate &from, const QDate &to);
    void clickCreateReport();
    QString readReport() const;

    QTemporaryDir m_data;
    // Declared before the window so that the window is destroyed first, the order cleanup() also
    // keeps.
    std::unique_ptr<qv::test::TestSoapServer> m_server;
    std::unique_ptr<TfrmBilling> m_window;
    // Filled by the handler that init() installs. A test that expects a failure installs a handler
    // with a list of its own, so that this one stays empty.
    QStringList m_failures;
};

void TestBillingWindow::initTestCase()
{
    // Set once for the whole run: the application's folders lie in a temporary directory that is
    // removed along with the test object.
    SetFolderRoots({m_data.path(), {}, m_data.path()});
}

void TestBillingWindow::init()
{
    m_server = std::make_unique<qv::test::TestSoapServer>();
    ModalSeam::reset();
    Session().reset();
    collectAppFailures(m_failures);
    Session().WebServiceBasePath = m_server->url() + QLatin1Char('/');
    // Any value will do, as long as the tests find the same one in the requests the server
    // records.
    Session().CurrentUser.Token = QStringLiteral("tok-17");
    // A fixed date makes the window's default range, the month before, the same on any day the
    // tests run.
    TfrmBilling::setTodaySource([] { return QDate(2026, 3, 15); });
    CM::GetClientSetsResponse sets;
    sets.result = fixtureSets();
    // Must be in place before openWindow(), because opening the window asks for the sets. A test
    // that needs other sets registers its answer again.
    m_server->on(QStringLiteral("GetClientSets")).respondWith(sets);
    // A page left by an earlier test would spoil the checks that no report was written.
    QFile::remove(TfrmReport::tempFolder() + QStringLiteral("BillingReport.htm"));
}

void TestBillingWindow::cleanup()
{
    // The window goes while the server and the session it uses are still there.
    m_window.reset();
    // An answer still queued means that a dialog the test counted on never came up.
    QCOMPARE(ModalSeam::pendingAnswers(), 0);
    ModalSeam::reset();
    // The date source, the exception handler, the session and its hooks belong to the process, not
    // to the window, so they are put back for the next test.
    TfrmBilling::setTodaySource({});
    setAppExceptionHandler({});
    Session().reset();
    resetSessionHooks();
    m_server.reset();
    // Checked last, so a failure raised while the window was closing counts as well.
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
}

void TestBillingWindow::openWindow()
{
    m_window = std::make_unique<TfrmBilling>();
    // Tall enough to show all nodes and still leave blank space under them, which
    // clickEmptySpace() needs.
    m_window->resize(800, 700);
    m_window->show();
    // The clicks go to positions on the screen, so the window must be laid out and shown before
    // any item's rectangle means anything.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

QTreeWidgetItem *TestBillingWindow::node(const QString &text) const
{
    // The recursive flag is needed to reach clients under their sets. value(0) gives null when
    // nothing matches, which the check for a missing "System" node uses; the fixture's names are
    // unique, so the first match is the right one.
    const QList<QTreeWidgetItem *> found = tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(0);
}

void TestBillingWindow::click(const QString &text, Qt::KeyboardModifiers modifiers)
{
    QTreeWidgetItem *item = node(text);
    QVERIFY2(item, qPrintable(text));
    // Item rectangles are in the viewport's coordinates, so the click goes to the viewport and not
    // to the tree widget around it.
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, modifiers, tree()->visualItemRect(item).center());
}

void TestBillingWindow::clickEmptySpace(Qt::KeyboardModifiers modifiers)
{
    const QPoint below(20, tree()->viewport()->height() - 4);
    // Makes sure the point near the lower edge really misses every node; otherwise the test would
    // click an item unnoticed.
    QVERIFY(!tree()->itemAt(below));
    QTest::mouseClick(tree()->viewport(), Qt::LeftButton, modifiers, below);
}

QStringList TestBillingWindow::selectedNames() const
{
    QStringList names;
    // Walks the nodes rather than asking for the selected items, so the names come in tree order
    // whatever the order of the clicks.
    for (QTreeWidgetItem *item : tree()->nodesInTreeOrder()) {
        if (item->isSelected())
            names.append(item->text(0));
    }
    return names;
}

void TestBillingWindow::setRange(const QDate &from, const QDate &to)
{
    namedControl<TProfDateTimePicker>(*m_window, "dFrom")->SetDate(from);
    namedControl<TProfDateTimePicker>(*m_window, "dTo")->SetDate(to);
}

void TestBillingWindow::clickCreateReport()
{
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnCreateReport"), Qt::LeftButton);
}

QString TestBillingWindow::readReport() const
{
    QFile file(m_window->reportFileName());
    // A report that cannot be opened reads as empty text, so the caller's check of its content
    // fails.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void TestBillingWindow::treeHoldsSetOneClientsAtTheTopSortedAndExpanded()
{
    openWindow();
    QStringList order;
    for (QTreeWidgetItem *item : tree()->nodesInTreeOrder())
        order.append(item->text(0));
    QCOMPARE(order, allNodes);
    QStringList top;
    // The full walk above does not show nesting; this tells the top level apart from the clients
    // inside sets.
    for (int i = 0; i < tree()->topLevelItemCount(); ++i)
        top.append(tree()->topLevelItem(i)->text(0));
    QCOMPARE(top, (QStringList{"Alpha One", "beta", "Empty", "Media", "Retail", "zeta"}));
    QVERIFY(!node(QStringLiteral("System")));
    // Opening the window chooses the first node and makes it current, before any click.
    QCOMPARE(selectedNames(), QStringList{QStringLiteral("Alpha One")});
    QCOMPARE(tree()->currentItem(), node(QStringLiteral("Alpha One")));

    // Each node carries its own record.
    QCOMPARE(m_window->recordOf(node(QStringLiteral("beta"))).client->ID, 103);
    QCOMPARE(m_window->recordOf(node(QStringLiteral("Retail"))).set->ID, 5);
    // Shop A has the higher ID of the two shops but sorts first, so a record that did not move
    // with its node would show here.
    QCOMPARE(m_window->recordOf(node(QStringLiteral("Shop A"))).client->ID, 52);

    // Always expanded, without buttons: a collapse does not hold, by double click or by call.
    QVERIFY(!tree()->rootIsDecorated());
    QTreeWidgetItem *retail = node(QStringLiteral("Retail"));
    QVERIFY(retail->isExpanded());
    // A double click normally toggles a node in Qt, which makes it the user's way to collapse one
    // where there are no buttons.
    QTest::mouseDClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualItemRect(retail).center());
    QVERIFY(retail->isExpanded());
    tree()->collapseItem(retail);
    QVERIFY(retail->isExpanded());
    QCOMPARE(
        m_server->requests(QStringLiteral("GetClientSets")).first().parameter(QStringLiteral("Token")).text,
        QStringLiteral("tok-17"));
}

// With no clients of set 1 the first node is a set, Media after sorting, and the selection made on
// opening must follow the same rule as a click: Radio comes along.
void TestBillingWindow::firstSetNodeComesWithItsClients()
{
    CM::GetClientSetsResponse sets;
    sets.result = {clientSet(5, "Retail", 0, {client(51, 5, "Shop B", 3), client(52, 5, "Shop A", 4)}),
                   clientSet(6, "Media", 0, {client(61, 6, "Radio", 6)})};
    m_server->on(QStringLiteral("GetClientSets")).respondWith(sets);
    openWindow();
    QCOMPARE(selectedNames(), (QStringList{"Media", "Radio"}));
}

// A click sequence: "^" before a name holds Ctrl, "+" holds Shift, "~" is empty space.
void TestBillingWindow::clicksChooseSetsWithTheirClients_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("selected");
    QTest::newRow("set brings its clients")
        << QStringList{"Retail"} << QStringList{"Retail", "Shop A", "Shop B"};
    QTest::newRow("ctrl adds a second set")
        << QStringList{"Retail", "^Media"} << QStringList{"Media", "Radio", "Retail", "Shop A", "Shop B"};
    // A click that hits no node must leave the selection alone, though Qt's own extended selection
    // clears it on a plain click there.
    QTest::newRow("ctrl on empty space changes nothing")
        << QStringList{"Retail", "^Media", "^~"}
        << QStringList{"Media", "Radio", "Retail", "Shop A", "Shop B"};
    QTest::newRow("empty space changes nothing")
        << QStringList{"Retail", "~"} << QStringList{"Retail", "Shop A", "Shop B"};
    // Retail takes its two shops with it; Media with Radio, and beta, were chosen by other clicks
    // and stay.
    QTest::newRow("ctrl on a chosen set lets it go with its clients only")
        << QStringList{"Retail", "^Media", "^beta", "^Retail"} << QStringList{"beta", "Media", "Radio"};
    QTest::newRow("ctrl on a chosen client lets only it go")
        << QStringList{"Retail", "^Shop A"} << QStringList{"Retail", "Shop B"};
    // The rule works downwards only: Radio is chosen while its set, Media, is not.
    QTest::newRow("ctrl on a client adds only it")
        << QStringList{"Retail", "^Radio"} << QStringList{"Radio", "Retail", "Shop A", "Shop B"};
    QTest::newRow("plain click on a chosen set keeps only it and its clients")
        << QStringList{"Retail", "^Media", "Media"} << QStringList{"Media", "Radio"};
    // The Ctrl click on Shop A already made it the current node, so the plain click does not move
    // the focus and must still drop Media. Radio was let go by the click before.
    QTest::newRow("plain click on the focused node again")
        << QStringList{"Media", "^Radio", "^Shop A", "Shop A"} << QStringList{"Shop A"};
    // The range itself ends at Retail; the two shops lie below it and come in as the clients of
    // its last node.
    QTest::newRow("shift takes the range and the last node's clients")
        << QStringList{"beta", "+Retail"}
        << QStringList{"beta", "Empty", "Media", "Radio", "Retail", "Shop A", "Shop B"};
    // The Ctrl click moves the start of the range to Alpha One, so the last step adds Alpha One to
    // beta, and zeta stays because Ctrl is held.
    QTest::newRow("ctrl shift adds a range")
        << QStringList{"zeta", "^Alpha One", "^+beta"} << QStringList{"Alpha One", "beta", "zeta"};
}

void TestBillingWindow::clicksChooseSetsWithTheirClients()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, selected);
    openWindow();
    // Taken by value because the prefixes are cut off the step as they are read.
    for (QString step : clicks) {
        Qt::KeyboardModifiers modifiers;
        // Prefixes may be combined: "^+beta" gives Ctrl and Shift and leaves "beta" as the name.
        while (step.startsWith(QLatin1Char('^')) || step.startsWith(QLatin1Char('+'))) {
            modifiers |= step.startsWith(QLatin1Char('^')) ? Qt::ControlModifier : Qt::ShiftModifier;
            step.remove(0, 1);
        }
        if (step == QLatin1String("~"))
            clickEmptySpace(modifiers);
        else
            click(step, modifiers);
    }
    QCOMPARE(selectedNames(), selected);
}

void TestBillingWindow::defaultRangeIsThePreviousMonth_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::newRow("mid March") << QDate(2026, 3, 15) << QDate(2026, 2, 1) << QDate(2026, 2, 28);
    // The month before January lies in the year before.
    QTest::newRow("January") << QDate(2026, 1, 10) << QDate(2025, 12, 1) << QDate(2025, 12, 31);
    // The previous month has no 31st day, so the range must be worked out from the month and not
    // by moving the day; 2024 is a leap year, hence the 29th.
    QTest::newRow("end of a long month") << QDate(2024, 3, 31) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    QTest::newRow("first day") << QDate(2026, 5, 1) << QDate(2026, 4, 1) << QDate(2026, 4, 30);
}

void TestBillingWindow::defaultRangeIsThePreviousMonth()
{
    QFETCH(QDate, today);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    // Replaces the date set in init(), and has to come before openWindow(), which fills the two
    // pickers.
    TfrmBilling::setTodaySource([today] { return today; });
    openWindow();
    QCOMPARE(namedControl<TProfDateTimePicker>(*m_window, "dFrom")->DateTime(), QDateTime(from, QTime(0, 0)));
    QCOMPARE(namedControl<TProfDateTimePicker>(*m_window, "dTo")->DateTime(), QDateTime(to, QTime(0, 0)));
}

void TestBillingWindow::withoutAChosenClientNothingIsAsked_data()
{
    QTest::addColumn<QStringList>("ctrlClicks");
    // Alpha One is chosen on opening, so one Ctrl click on it leaves nothing.
    QTest::newRow("nothing chosen") << QStringList{"Alpha One"};
    // Ctrl on Media brings Radio in and Ctrl on Radio lets it go, which leaves the set chosen
    // alone. It has a client, so it does not stand for itself as an empty set does.
    QTest::newRow("a set without its clients") << QStringList{"Alpha One", "Media", "Radio"};
}

void TestBillingWindow::withoutAChosenClientNothingIsAsked()
{
    QFETCH(QStringList, ctrlClicks);
    openWindow();
    for (const QString &name : ctrlClicks)
        click(name, Qt::ControlModifier);
    QCOMPARE(selectedNames().isEmpty(), ctrlClicks.size() == 1);
    // Puts the focus elsewhere first, so that finding it on the tree afterwards shows the window
    // moved it there.
    namedControl<QPushButton>(*m_window, "btnCreateReport")->setFocus();
    // The message box is modal; the queued result answers it without a user.
    ModalSeam::queueResult(ModalResult::Ok);
    clickCreateReport();
    QCOMPARE(ModalSeam::shownCount(), 1);
    QCOMPARE(ModalSeam::lastShown().text.trimmed(), QStringLiteral("Please select at least one client."));
    QCOMPARE(m_server->requestCount(QStringLiteral("GetClientDeployments")), 0);
    // The window may be inactive once the message has gone; the tree is its focus all the same.
    QCOMPARE(m_window->focusWidget(), tree());
    QVERIFY(!QFile::exists(m_window->reportFileName()));
}

// The leaves chosen go out in tree order (a set without clients by its own ID), the dates as they
// stand even when reversed; the page shows what came back and the window opens on it.
void TestBillingWindow::reportAsksForTheChosenLeavesAndShowsThePage()
{
    CM::GetClientDeploymentsResponse answer;
    // The answer lists the clients in another order than the tree, so the order of the page's
    // blocks can be checked below.
    answer.result = {entry(52, {deployment("Spring", 10, 100), deployment("<Sale>", 5, 50)}),
                     entry(51, {deployment("Autumn", 1, 7)}), entry(103, {deployment("Solo", 2, 20)})};
    m_server->on(QStringLiteral("GetClientDeployments")).respondWith(answer);
    openWindow();
    // The plain click replaces the node chosen on opening, and the last Ctrl click lets zeta go
    // again. Beta is added last although it stands first in the tree, so the IDs sent cannot
    // simply follow the clicks.
    click(QStringLiteral("zeta"));
    click(QStringLiteral("Retail"), Qt::ControlModifier);
    click(QStringLiteral("Empty"), Qt::ControlModifier);
    click(QStringLiteral("beta"), Qt::ControlModifier);
    click(QStringLiteral("zeta"), Qt::ControlModifier);
    setRange(QDate(2026, 5, 10), QDate(2026, 4, 1));

    QUrl shown;
    bool sawPage = false;
    // Queued before the click, because clickCreateReport() does not return until the report window
    // is closed; everything to be seen of the open window is checked in here.
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *report = qobject_cast<TfrmBillingReport *>(dialog);
        QVERIFY(report);
        QCOMPARE(frmBillingReport.data(), report);
        // The page loads asynchronously, so its address is read once loading has ended.
        QVERIFY(QTest::qWaitFor([&] { return report->documentLoaded(); }, 20000));
        shown = report->WB()->url();
        // A failed check in the action leaves just the action, so this flag, set after the checks,
        // tells the test that they were all reached.
        sawPage = true;
        QTest::mouseClick(namedControl<QPushButton>(*report, "btnDone"), Qt::LeftButton);
    });
    clickCreateReport();
    QVERIFY(sawPage);
    QCOMPARE(ModalSeam::lastShown().className, QStringLiteral("TfrmBillingReport"));
    // The global pointer is set while the window is open and must be empty once it has closed.
    QVERIFY(!frmBillingReport);
    QVERIFY(m_window->findChildren<TfrmBillingReport *>().isEmpty());
    QCOMPARE(shown, QUrl::fromLocalFile(m_window->reportFileName()));
    QVERIFY(m_window->reportFileName().endsWith(QStringLiteral("/temp/BillingReport.htm")));

    const QList<qv::test::RecordedRequest> calls = m_server->requests(QStringLiteral("GetClientDeployments"));
    QCOMPARE(calls.size(), 1);
    const auto request = calls.first().requestAs<CM::GetClientDeploymentsRequest>();
    QCOMPARE(request.Token, QStringLiteral("tok-17"));
    // Beta is 103, Empty goes by its set ID 7, Shop A is 52 and Shop B 51. Retail's own ID 5 is
    // not sent, as its clients stand for it.
    QCOMPARE(request.ClientIDs, (ArrayOfInt{103, 7, 52, 51}));
    QCOMPARE((QList<qint32>{request.startYear, request.startMonth, request.startDay, request.endYear,
                            request.endMonth, request.endDay}),
             (QList<qint32>{2026, 5, 10, 2026, 4, 1}));

    // beta counts towards no set; Retail's totals are its two clients' and its seats with SASeats.
    const QString html = readReport();
    QVERIFY(html.contains(QStringLiteral("<td>&lt;Sale&gt;</td>")));
    const auto subTotals = rowsLabelled(html, QStringLiteral("SubTotal"));
    // Blocks follow the tree and not the answer: beta with 2 and 20, Shop A with 10 + 5 = 15 and
    // 100 + 50 = 150, Shop B with 1 and 7.
    QCOMPARE(subTotals, (QList<QStringList>{{"", "2", "20"}, {"", "15", "150"}, {"", "1", "7"}}));
    // Empty is a chosen set too and has totals of its own earlier on the page, so last() picks
    // Retail's: 150 + 7 = 157 sent, 15 + 1 = 16 pages, and 4 + 3 + 2 = 9 seats.
    QCOMPARE(rowsLabelled(html, QStringLiteral("Sent")).last(), (QStringList{"", "", "157"}));
    QCOMPARE(rowsLabelled(html, QStringLiteral("Web Pages Served")).last(), (QStringList{"", "", "16"}));
    QCOMPARE(rowsLabelled(html, QStringLiteral("Seats")).last(), (QStringList{"", "", "9"}));
    // The window and its selection stay as they were.
    QCOMPARE(selectedNames(), (QStringList{"beta", "Empty", "Retail", "Shop A", "Shop B"}));
}

// A fault of the call, or a page that cannot be saved, reaches the application's handler and no
// report window opens.
void TestBillingWindow::failureOpensNoWindow_data()
{
    QTest::addColumn<bool>("serverFault");
    QTest::addColumn<QString>("failure");
    QTest::newRow("server fault") << true << QStringLiteral("Not allowed");
    // The message is expected to name the file, so that the user can tell what could not be saved.
    QTest::newRow("page cannot be saved") << false << QStringLiteral("BillingReport.htm");
}

void TestBillingWindow::failureOpensNoWindow()
{
    QFETCH(bool, serverFault);
    QFETCH(QString, failure);
    const QString page = TfrmReport::tempFolder() + QStringLiteral("BillingReport.htm");
    if (serverFault) {
        m_server->on(QStringLiteral("GetClientDeployments")).fault(QStringLiteral("Not allowed"), 20);
    } else {
        CM::GetClientDeploymentsResponse answer;
        answer.result = {entry(52, {deployment("Spring", 10, 100)})};
        m_server->on(QStringLiteral("GetClientDeployments")).respondWith(answer);
        // A file cannot be opened for writing where a folder of that name stands, so the save
        // fails whatever rights the user has.
        QVERIFY(QDir().mkpath(page)); // a folder where the page should go
    }
    openWindow();
    click(QStringLiteral("Retail"));
    QStringList failures;
    // Takes the place of the handler from init(): the failure expected here must not land in
    // m_failures, where cleanup() would report it.
    setAppExceptionHandler(appFailureCollector(failures));
    clickCreateReport();
    // Removed before the checks, since a failing one returns at once and the folder would then
    // block the page in later tests.
    QDir(page).removeRecursively();
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains(failure), qPrintable(failures.first()));
    // Neither the report window nor a message box was shown; the failure went to the handler
    // alone.
    QCOMPARE(ModalSeam::shownCount(), 0);
    QVERIFY(!QFile::exists(page));
    QVERIFY(!frmBillingReport);
}

void TestBillingWindow::reportWindowShowsThePageAndPrintsThroughTheDialog()
{
    const QString path = TfrmReport::tempFolder() + QStringLiteral("BillingReport.htm");
    {
        // The inner scope closes the file, so its content is on disk before the report window
        // loads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<meta charset=\"utf-8\"><b>Billed</b>");
    }
    TfrmBillingReport report;
    report.Navigate(path);
    // The page is a local file with text from the server in it, so scripts and access to other
    // local files must stay off.
    QVERIFY(!report.page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    QVERIFY(!report.page()->settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));

    bool done = false;
    ModalSeam::queueAction([&](QDialog *dialog) {
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Client Billing Report"));
        QCOMPARE(dialog->size(), QSize(754, 583));
        QVERIFY(QTest::qWaitFor([&] { return report.documentLoaded(); }, 20000));
        QString text;
        // The text arrives later through the callback, so the wait below also keeps the variable
        // alive until it has been filled.
        report.page()->toPlainText([&](const QString &t) { text = t; });
        QVERIFY(QTest::qWaitFor([&] { return !text.isEmpty(); }, 20000));
        QCOMPARE(text.trimmed(), QStringLiteral("Billed"));

        // The print dialog comes up over the report; cancelled, it prints nothing.
        ModalSeam::queueAction([](QDialog *print) {
            QVERIFY(qobject_cast<QPrintDialog *>(print));
            print->reject();
        });
        QTest::mouseClick(namedControl<QPushButton>(*dialog, "btnPrint"), Qt::LeftButton);
        // Cancelling the print dialog must not close the report as well.
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(namedControl<QPushButton>(*dialog, "btnDone"), Qt::LeftButton);
        done = true;
    });
    report.ShowModal();
    QVERIFY(done);
    QVERIFY(!report.isVisible());
    // The report comes first and the print dialog second, which is the one at index 1 below.
    QCOMPARE(ModalSeam::shownCount(), 2);
    QCOMPARE(ModalSeam::shownDialogs().at(1).className, QStringLiteral("QPrintDialog"));
}

// Against the sandbox: the page's figures for the session's own client are those of its deployments
// in the range, and module 17 opens this window.
void TestBillingWindow::pageTotalsMatchTheSandboxDeployments()
{
    auto sandbox = startSandbox({}, {{QStringLiteral("admin"), QStringLiteral("Admin-pass1")}});
    QVERIFY(sandbox);
    Session().WebServiceBasePath = sandbox->basePath();
    Session().CurrentUser.Token =
        sandboxToken(*sandbox, QStringLiteral("Admin-pass1"), QStringLiteral("admin"));
    const QString token = Session().SessionToken();
    const auto proxy = GetQVClientManagerSoap(sandbox->basePath(), nullptr);
    // Gathers the IDs for the service call and the names by which the client's node is found
    // later.
    ArrayOfInt ids;
    QHash<qint32, QString> names;
    for (const auto &set : proxy->GetClientSets(token)) {
        for (const auto &c : set->Clients) {
            ids.append(c->ID);
            names.insert(c->ID, c->Name);
        }
    }
    const QDate from(2000, 1, 1), to(2100, 12, 31);
    std::shared_ptr<QVClientDeployments> own;
    // The figures are fetched apart from the window, with the same range that is set in its
    // pickers below, and the page is then held against them.
    for (const auto &e : proxy->GetClientDeployments(token, ids, 2000, 1, 1, 2100, 12, 31)) {
        if (!e->Deployments.isEmpty())
            own = e;
    }
    QVERIFY(own);
    qint64 sent = 0, pages = 0;
    for (const auto &d : own->Deployments) {
        sent += d->Sent;
        pages += d->PagesServed;
    }
    // With nothing sent, a page of zeros could pass for a right one.
    QVERIFY(sent > 0);

    registerAdminModules();
    // The factory makes the window without a parent, so the test owns it; m_window takes it over
    // once its type has been checked, and the usual helpers then work on it.
    QWidget *made = ModuleRegistry::factory(17)(nullptr);
    QVERIFY(qobject_cast<TfrmBilling *>(made));
    m_window.reset(static_cast<TfrmBilling *>(made));
    m_window->resize(800, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // A plain click replaces the selection made on opening, so the report covers this one client
    // and has a single SubTotal row.
    click(names.value(own->ClientID));
    setRange(from, to);
    // The report window is closed as soon as it opens; the page is on disk by then and is read
    // from there.
    ModalSeam::queueAction([](QDialog *dialog) { dialog->reject(); });
    clickCreateReport();
    QCOMPARE(ModalSeam::shownCount(), 1);

    const QString html = readReport();
    QCOMPARE(rowsLabelled(html, QStringLiteral("SubTotal")),
             (QList<QStringList>{{"", QString::number(pages), QString::number(sent)}}));
    QCOMPARE(rowsLabelled(html, QStringLiteral("Total")).first(),
             (QStringList{"", "", QString::number(sent + pages)}));
    // Every deployment has one row in either colour. A client chosen without its set brings no
    // rows of set totals, which would have the same colours.
    QCOMPARE(html.count(QStringLiteral("<tr bgcolor='#EEEEEE' style=")) +
                 html.count(QStringLiteral("<tr bgcolor='#E2E2E2' style=")),
             own->Deployments.size());
    // The sandbox is local to this test and ends with it, before cleanup() runs, so the window has
    // to go first.
    m_window.reset();
}

// The banner, logo (the GIF when there is no PNG) and title pictures come from the skin folder; the
// top bar takes the skin's colour.
void TestBillingWindow::skinPicturesAndTopBar()
{
    QTemporaryDir skin;
    for (const char *name : {"applogo.gif", "topbanner.gif", "title1.gif", "title2.gif"}) {
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // Qt does not write GIF files, so these hold PNG data under GIF names; its image readers
        // can tell the format from the content.
        QVERIFY(image.save(skin.filePath(QString::fromLatin1(name)), "PNG"));
    }
    setSkinFolder(skin.path());
    // Its destructor puts the skin folder back on every way out, a failed check included. Being
    // declared after the temporary directory, it runs before that is deleted.
    struct Restore
    {
        ~Restore() { setSkinFolder(QString()); }
    } restore;
    // Set before openWindow(), so that the colour is there when the window is built.
    Session().SkinInfo = std::make_shared<QVSkinInfo>();
    Session().SkinInfo->TopBarColor = QStringLiteral("0000FF"); // stored blue-green-red: red

    openWindow();
    for (const char *name : {"imgLogo", "bannerBG", "img1", "img2"})
        QVERIFY2(!namedControl<QLabel>(*m_window, name)->pixmap().isNull(), name);
    // The title pictures are loaded and yet stay hidden, and the labels stand in bold.
    QVERIFY(!namedControl<QLabel>(*m_window, "img1")->isVisible());
    QVERIFY(!namedControl<QLabel>(*m_window, "img2")->isVisible());
    QVERIFY(namedControl<QLabel>(*m_window, "lblc")->font().bold());
    QVERIFY(namedControl<QLabel>(*m_window, "lbld")->font().bold());
    // Read as red-green-blue the same text would give blue, so this check pins the byte order.
    QCOMPARE(namedControl<QLabel>(*m_window, "lbltopcolor")->palette().color(QPalette::Window),
             QColor(Qt::red));

    // Has the main window as parent but lives on the stack: it is destroyed when the test returns,
    // before cleanup() deletes the parent.
    TfrmBillingReport report(m_window.get());
    ModalSeam::queueAction([](QDialog *dialog) {
        QVERIFY(!namedControl<QLabel>(*dialog, "imgLogo")->pixmap().isNull());
        QVERIFY(!namedControl<QLabel>(*dialog, "bannerBG")->pixmap().isNull());
        dialog->reject();
    });
    report.ShowModal();
}

// The report window shows its page in a web engine view, so these tests run under the main made
// for that and not the plain one of Qt Test.
QV_WEBENGINE_TEST_MAIN(TestBillingWindow)
#include "tst_billingwindow.moc"
