// The client login window against the test server: the three choices, the messages of Login, and the
// second console's start, whose token travels on its standard input and never on a command line.
#include "admin/clientlogin/ClientConsole.h"
#include "admin/clientlogin/frmClientLogin.h"

#include "shell/CommandLine.h"

#include "server/QVUtils.h"
#include "server/QVWebServicesMessages.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "support/AppFailures.h"
#include "support/NamedControl.h"
#include "support/TestSoapServer.h"

#include <QBuffer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace QVWebServices;
using qv::test::TestSoapServer;
using CM = QVClientManagerSoap;
using UM = QVUserManagerSoap;
using Auth = QVAuthenticateSoap;

namespace {

// Serves sets, clients and groups alike: T only needs an ID and a Name. The other fields keep
// their defaults.
template <class T> std::shared_ptr<T> named(qint32 id, const QString &name)
{
    auto record = std::make_shared<T>();
    record->ID = id;
    record->Name = name;
    return record;
}

// An entry carries an ID and no name; the window takes the name from the returned group with the
// same ID. nested(1, {nested(2)}) puts group 2 below group 1.
std::shared_ptr<QVNestedGroup> nested(qint32 id, ArrayOfQVNestedGroup children = {})
{
    auto entry = std::make_shared<QVNestedGroup>();
    entry->ID = id;
    entry->Children = std::move(children);
    return entry;
}

// The window lists a user as first and last name with a blank between, so user(6, "Ann", "Ames")
// is found as "Ann Ames".
std::shared_ptr<QVUser> user(qint32 id, const QString &first, const QString &last)
{
    auto record = std::make_shared<QVUser>();
    record->ID = id;
    record->FirstName = first;
    record->LastName = last;
    return record;
}

// Reads the first column of the top level in shown order, so comparing the list also checks the
// sorting.
QStringList texts(const QTreeWidget *tree)
{
    QStringList list;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        list << tree->topLevelItem(i)->text(0);
    return list;
}

// The tree as "Name[Child Child[...]]", children in their shown order.
QString shape(const QTreeWidgetItem *item)
{
    QStringList children;
    for (int i = 0; i < item->childCount(); ++i)
        children << shape(item->child(i));
    // A leaf gives its bare text. "Set B" with two clients gives "Set B[Alpha Inc Zeta Corp]";
    // blanks inside names are not marked off from those between names.
    return children.isEmpty() ? item->text(0) : item->text(0) + u'[' + children.join(u' ') + u']';
}

// Joins the shapes of the top items with blanks; an empty tree gives an empty string.
QString shape(const QTreeWidget *tree)
{
    QStringList tops;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tops << shape(tree->topLevelItem(i));
    return tops.join(u' ');
}

// Searches all levels for the exact text. An occurrence past the last match gives null instead of
// reading outside the list, and click then fails on it.
QTreeWidgetItem *find(const QTreeWidget *tree, const QString &text, int occurrence = 0)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.value(occurrence);
}

} // namespace

// Drives the real window with mouse clicks while a local SOAP server gives the answers and a
// recording starter takes the place of the second console. init sets up default answers; a test
// overrides what it needs, calls openWindow, makes its choices and then looks at the trees, the
// requests the server got, the dialogs shown and m_started. The later tests leave the window out
// and check the console's arguments, its real start and the reading of the token directly.
class TestClientLogin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void loginWithoutAUserShowsTheMessageAndCallsNothing();
    void refusedLoginShowsTheResultCode();
    void choosingASetEmptiesGroupsAndUsers();
    void groupTreeFollowsTheNesting();
    void sameNamedUsersAreTwoSortedItems();
    void loadFaultReachesTheHandlerAndLeavesTheGroupsEmpty();
    void successStartsTheConsoleWithTheTokenOffTheCommandLine();
    void startFailureShowsTheErrorCode();

    void argumentsCarryTheHostWindowOnlyWhenEmbedded_data();
    void argumentsCarryTheHostWindowOnlyWhenEmbedded();
    void childGetsTheTokenOnItsStandardInputAlone();
    void tokenIsReadFromTheInput_data();
    void tokenIsReadFromTheInput();
    void tokenFlagIsNotPassedOnByARestart();

private:
    // Opening already loads the client sets, so a test that wants other sets must set that answer
    // before this call.
    void openWindow();
    void click(QTreeWidget *tree, QTreeWidgetItem *item);
    void chooseDemoUser(const QString &userText = QStringLiteral("Ann Ames"), int occurrence = 0);
    // Looks the tree up by name at each call, so no pointer is kept from one window to the next.
    // It dereferences m_window and therefore needs openWindow first.
    QTreeWidget *tree(const char *name) const { return namedControl<QTreeWidget>(*m_window, name); }

    std::unique_ptr<TestSoapServer> m_server;
    std::unique_ptr<TfrmClientLogin> m_window;
    // Texts of the exceptions that reached the application's handler. Most tests expect none; the
    // load fault test expects exactly one.
    QStringList m_failures;
    // One call of the starter. The token is kept apart from the start data, as it is passed, so a
    // test can show that the arguments do not contain it.
    struct Started
    {
        ClientConsoleStart start;
        QString token;
    };
    // Filled only by the starter that init installs; a test that removes that starter records
    // nothing here.
    QList<Started> m_started;
};

void TestClientLogin::init()
{
    m_server = std::make_unique<TestSoapServer>();
    // Resetting before the probe dialog makes the probe the first one counted, and the success
    // test relies on a total of 1.
    ModalSeam::reset();
    // From here on a dialog without an answer is closed at once and marked, instead of waiting.
    QDialog probe;
    // The answer has to be queued before the dialog runs, as the probe has nobody to close it.
    ModalSeam::queueResult(QDialog::Accepted);
    execModal(&probe);
    Session().reset();
    collectAppFailures(m_failures);
    m_started.clear();
    // The closing slash is part of the path: the success test expects this very text after
    // "wspath:".
    Session().WebServiceBasePath = m_server->url() + u'/';
    // Differs from the client's token in the login answers, so a test can tell which of the two
    // was sent or kept.
    Session().CurrentUser.Token = QStringLiteral("ADMINTOKEN");
    Session().SkinInfo = std::make_shared<QVSkinInfo>();
    // The start failure message contains this name.
    Session().SkinInfo->ProductName = QStringLiteral("Acme Mail");
    setClientConsoleProgram(QStringLiteral("/opt/acme/console"));
    // Takes the place of the process start and reports 0, which means started; a failed start
    // gives an error number instead. It captures this object, so cleanup has to take it out again.
    setClientConsoleStarter([this](const ClientConsoleStart &start, const QString &token) {
        m_started.append({start, token});
        return 0;
    });

    // Two sets, the first with two clients; the first client with groups and users.
    auto first = named<QVClientSet>(1, QStringLiteral("Set B"));
    // Sets, clients and users are all given out of alphabetical order, so a tree that kept the
    // server's order would fail the comparisons.
    first->Clients = {named<QVClient>(10, QStringLiteral("Zeta Corp")),
                      named<QVClient>(11, QStringLiteral("Alpha Inc"))};
    // This set has no clients. It is the one chosen when a test wants groups and users emptied.
    auto second = named<QVClientSet>(2, QStringLiteral("Set A"));
    m_server->on(QStringLiteral("GetClientSets")).respondWith(CM::GetClientSetsResponse{{first, second}});
    UM::GetClientGroupsResponse groups;
    groups.result = {named<QVGroup>(1, QStringLiteral("Head office")),
                     named<QVGroup>(2, QStringLiteral("Sales"))};
    // Sales lies below Head office, so choosing it also takes the tests through a nested item.
    groups.Nested = {nested(1, {nested(2)})};
    m_server->on(QStringLiteral("GetClientGroups")).respondWith(groups);
    // The answer does not depend on the group asked for: either group lists Bob Bell and Ann Ames.
    m_server->on(QStringLiteral("GetClientGroupUsers"))
        .respondWith(
            UM::GetClientGroupUsersResponse{{user(5, QStringLiteral("Bob"), QStringLiteral("Bell")),
                                             user(6, QStringLiteral("Ann"), QStringLiteral("Ames"))}});
}

// The window goes first, while the session, the handler and the server it works with still exist.
// The hooks are then emptied, so nothing set up for one test reaches the next.
void TestClientLogin::cleanup()
{
    m_window.reset();
    setClientConsoleStarter({});
    setClientConsoleProgram({});
    setAppExceptionHandler({});
    ModalSeam::reset();
    Session().reset();
    m_server.reset();
}

// A failed check in this helper returns from the helper alone, not from the test that called it.
void TestClientLogin::openWindow()
{
    m_window = std::make_unique<TfrmClientLogin>();
    // Clicks are aimed at pixel positions, so the window gets a size and must be exposed before
    // any test clicks.
    m_window->resize(900, 600);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(u'\n')));
}

// Clicks where the item is drawn, as a user would, so the window's own selection handling runs
// instead of being called directly.
void TestClientLogin::click(QTreeWidget *view, QTreeWidgetItem *item)
{
    QVERIFY(item);
    // An item below a collapsed parent has no rectangle to click on.
    if (item->parent())
        item->parent()->setExpanded(true);
    // Scrolling must come before the rectangle is read, since it moves the item within the
    // viewport.
    view->scrollToItem(item);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(item).center());
    // With nothing selected value(0) is null, so a click that missed fails here and not in some
    // later check.
    QCOMPARE(view->selectedItems().value(0), item);
}

// The order is fixed: the client's choice fills the groups and the group's choice fills the users,
// so each click needs the one before it. The choice is always client 10 and, with the default
// answers, group 2; only the user varies.
void TestClientLogin::chooseDemoUser(const QString &userText, int occurrence)
{
    click(tree("tvClients"), find(tree("tvClients"), QStringLiteral("Zeta Corp")));
    click(tree("tvGroups"), find(tree("tvGroups"), QStringLiteral("Sales")));
    click(tree("lvUsers"), find(tree("lvUsers"), userText, occurrence));
}

void TestClientLogin::loginWithoutAUserShowsTheMessageAndCallsNothing()
{
    openWindow();
    // Before any choice, and with a client and a group but no user.
    for (int round = 0; round < 2; ++round) {
        // Round 0 clicks Login on the untouched window, round 1 after a client and a group were
        // chosen.
        if (round == 1) {
            click(tree("tvClients"), find(tree("tvClients"), QStringLiteral("Zeta Corp")));
            click(tree("tvGroups"), find(tree("tvGroups"), QStringLiteral("Sales")));
            // Users are on offer by now, so the message comes from the missing choice and not from
            // an empty list.
            QCOMPARE(tree("lvUsers")->topLevelItemCount(), 2);
        }
        // One answer for each round, as each click on Login opens one message box.
        ModalSeam::queueResult(ModalResult::Ok);
        QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnLogin"), Qt::LeftButton);
        QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Please select a user and try again."));
    }
    // Checked after the loop, so it covers both rounds.
    QCOMPARE(m_server->requestCount(QStringLiteral("SAClientAuthenticate")), 0);
    QVERIFY(m_started.isEmpty());
    QVERIFY(m_failures.isEmpty());
}

void TestClientLogin::refusedLoginShowsTheResultCode()
{
    Auth::SAClientAuthenticateResponse refused;
    // The window shows the result's number, not its name; this one is 6.
    refused.result = QVLoginResult::QVLR_LOGININUSE;
    m_server->on(QStringLiteral("SAClientAuthenticate")).respondWith(refused);
    openWindow();
    chooseDemoUser();
    ModalSeam::queueResult(ModalResult::Ok);
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnLogin"), Qt::LeftButton);
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Login Error: 6"));
    QVERIFY(m_started.isEmpty());
    QVERIFY(m_failures.isEmpty());
}

void TestClientLogin::choosingASetEmptiesGroupsAndUsers()
{
    openWindow();
    // Sets and their clients, each sorted by its text.
    QCOMPARE(shape(tree("tvClients")), QStringLiteral("Set A Set B[Alpha Inc Zeta Corp]"));
    chooseDemoUser();
    // Three clicks were made, but only the client's choice asks for groups.
    QCOMPARE(m_server->requestCount(QStringLiteral("GetClientGroups")), 1);
    const auto asked =
        m_server->requests(QStringLiteral("GetClientGroups")).last().requestAs<UM::GetClientGroupsRequest>();
    // The request carries the client as an object, so it is checked for null before its ID is
    // read.
    QVERIFY(asked.Client);
    QCOMPARE(asked.Client->ID, 10);
    QCOMPARE(asked.Token, QStringLiteral("ADMINTOKEN"));

    // A set is no client: choosing it clears both lists without a request, and the count below
    // stays at 1.
    click(tree("tvClients"), find(tree("tvClients"), QStringLiteral("Set A")));
    QCOMPARE(tree("tvGroups")->topLevelItemCount(), 0);
    QCOMPARE(tree("lvUsers")->topLevelItemCount(), 0);
    QCOMPARE(m_server->requestCount(QStringLiteral("GetClientGroups")), 1);
    // The user chosen before went with the list: Login asks for one again.
    ModalSeam::queueResult(ModalResult::Ok);
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnLogin"), Qt::LeftButton);
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Please select a user and try again."));
    QCOMPARE(m_server->requestCount(QStringLiteral("SAClientAuthenticate")), 0);
}

void TestClientLogin::groupTreeFollowsTheNesting()
{
    // Group 9 is nested but not returned: neither it nor what lies below it is shown. Two groups
    // share ID 3: the last one names the node.
    UM::GetClientGroupsResponse groups;
    // Names are looked up here by ID and the nesting places them. ID 3 comes twice, first as "Old
    // name" and then as "Support", and the tree shows "Support".
    groups.result = {
        named<QVGroup>(1, QStringLiteral("Head office")), named<QVGroup>(3, QStringLiteral("Old name")),
        named<QVGroup>(2, QStringLiteral("Sales")),       named<QVGroup>(3, QStringLiteral("Support")),
        named<QVGroup>(4, QStringLiteral("East")),        named<QVGroup>(5, QStringLiteral("Lost"))};
    // Group 3 comes before group 2 here, yet Sales is expected before Support: siblings are sorted
    // by name. Group 5 was returned as "Lost", but hangs below the unknown 9 and drops out with
    // it.
    groups.Nested = {nested(1, {nested(3), nested(2, {nested(4)})}), nested(9, {nested(5)})};
    m_server->on(QStringLiteral("GetClientGroups")).respondWith(groups);
    openWindow();
    click(tree("tvClients"), find(tree("tvClients"), QStringLiteral("Zeta Corp")));
    QCOMPARE(shape(tree("tvGroups")), QStringLiteral("Head office[Sales[East] Support]"));

    // Choosing a nested group asks for its users by its ID.
    click(tree("tvGroups"), find(tree("tvGroups"), QStringLiteral("East")));
    // East sits two levels down and has ID 4; the IDs of its parents, 2 and 1, must not be sent.
    QCOMPARE(m_server->lastRequest().parameter(QStringLiteral("GroupID")).text, QStringLiteral("4"));
}

void TestClientLogin::sameNamedUsersAreTwoSortedItems()
{
    // Users 5 and 8 have the same name and are told apart by ID alone.
    m_server->on(QStringLiteral("GetClientGroupUsers"))
        .respondWith(
            UM::GetClientGroupUsersResponse{{user(7, QStringLiteral("Zed"), QStringLiteral("Zulu")),
                                             user(5, QStringLiteral("Bob"), QStringLiteral("Bell")),
                                             user(6, QStringLiteral("Ann"), QStringLiteral("Ames")),
                                             user(8, QStringLiteral("Bob"), QStringLiteral("Bell"))}});
    // The result is left at its default, which the window takes as success: both logins below end
    // in a start.
    Auth::SAClientAuthenticateResponse granted;
    granted.Token = QStringLiteral("CLIENTTOKEN42");
    m_server->on(QStringLiteral("SAClientAuthenticate")).respondWith(granted);
    openWindow();
    // Occurrence 1 is the second match; the first is clicked further down.
    chooseDemoUser(QStringLiteral("Bob Bell"), 1);
    QCOMPARE(texts(tree("lvUsers")), QStringList({"Ann Ames", "Bob Bell", "Bob Bell", "Zed Zulu"}));

    // Each item is its own user: the second "Bob Bell" logs in as that user, not the first.
    const QString firstBob = [&] {
        // Login leaves the window open and usable, which is why a second user can be chosen and
        // logged in afterwards.
        QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnLogin"), Qt::LeftButton);
        return m_server->lastRequest().parameter(QStringLiteral("UserID")).text;
    }();
    click(tree("lvUsers"), find(tree("lvUsers"), QStringLiteral("Bob Bell"), 0));
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnLogin"), Qt::LeftButton);
    const QString secondBob = m_server->lastRequest().parameter(QStringLiteral("UserID")).text;
    // Compared as sets, because the order of two items with equal text is not laid down. If both
    // clicks sent the same ID, the set would hold one element and the check would fail.
    QCOMPARE(QSet<QString>({firstBob, secondBob}), QSet<QString>({"5", "8"}));
    QCOMPARE(m_started.size(), 2);
}

void TestClientLogin::loadFaultReachesTheHandlerAndLeavesTheGroupsEmpty()
{
    openWindow();
    // Fills groups and users first, so that finding them empty later proves they were cleared.
    chooseDemoUser();
    // Set only after the first load, which still needs the answer from init.
    m_server->on(QStringLiteral("GetClientGroups")).fault(QStringLiteral("No such client"), 20);
    // A different client from the one already chosen, so the selection changes and the groups are
    // loaded anew.
    click(tree("tvClients"), find(tree("tvClients"), QStringLiteral("Alpha Inc")));
    // One fault gives one report; the emptied lists cause no further failure.
    QCOMPARE(m_failures.size(), 1);
    QVERIFY2(m_failures.first().contains(QStringLiteral("No such client")), qPrintable(m_failures.first()));
    QCOMPARE(tree("tvGroups")->topLevelItemCount(), 0);
    QCOMPARE(tree("lvUsers")->topLevelItemCount(), 0);
    // The client tree keeps its content.
    QCOMPARE(shape(tree("tvClients")), QStringLiteral("Set A Set B[Alpha Inc Zeta Corp]"));
}

void TestClientLogin::successStartsTheConsoleWithTheTokenOffTheCommandLine()
{
    Auth::SAClientAuthenticateResponse granted;
    granted.result = QVLoginResult::QVLR_SUCCESS;
    granted.Token = QStringLiteral("CLIENTTOKEN42");
    m_server->on(QStringLiteral("SAClientAuthenticate")).respondWith(granted);
    openWindow();
    chooseDemoUser(QStringLiteral("Ann Ames"));
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnLogin"), Qt::LeftButton);

    // The login must be the last call: a successful login sends nothing more to the server from
    // this window.
    const auto request = m_server->lastRequest();
    QCOMPARE(request.operation, QStringLiteral("SAClientAuthenticate"));
    // The administrator's own token authorises the login, while the client and the user come from
    // the clicks: Zeta Corp is 10 and Ann Ames is 6.
    QCOMPARE(request.parameter(QStringLiteral("SAToken")).text, QStringLiteral("ADMINTOKEN"));
    QCOMPARE(request.parameter(QStringLiteral("ClientID")).text, QStringLiteral("10"));
    QCOMPARE(request.parameter(QStringLiteral("UserID")).text, QStringLiteral("6"));

    QCOMPARE(m_started.size(), 1);
    const Started &started = m_started.first();
    QCOMPARE(started.start.program, QStringLiteral("/opt/acme/console"));
    // The working folder is the one the program lies in, taken from the path set in init.
    QCOMPARE(started.start.workingFolder, QStringLiteral("/opt/acme"));
    // Not embedded (no main window here): no host window option.
    QCOMPARE(
        started.start.arguments,
        QStringList({QString(TokenOnInputOption), QStringLiteral("wspath:") + Session().WebServiceBasePath}));
    QCOMPARE(started.token, QStringLiteral("CLIENTTOKEN42"));
    // Searches inside each argument, so a token tucked into a longer one, such as the path, would
    // be found too.
    for (const QString &argument : started.start.arguments)
        QVERIFY(!argument.contains(QStringLiteral("CLIENTTOKEN42")));
    QCOMPARE(ModalSeam::shownCount(), 1); // the probe of init alone
    QVERIFY(m_failures.isEmpty());
    // This console is still the administrator's.
    QCOMPARE(Session().SessionToken(), QStringLiteral("ADMINTOKEN"));
}

void TestClientLogin::startFailureShowsTheErrorCode()
{
    Auth::SAClientAuthenticateResponse granted;
    granted.Token = QStringLiteral("CLIENTTOKEN42");
    m_server->on(QStringLiteral("SAClientAuthenticate")).respondWith(granted);
    QTemporaryDir folder;
    // Without the recording starter the real process start runs, and the path below names a file
    // that the new, empty folder does not have.
    setClientConsoleStarter({});
    setClientConsoleProgram(folder.filePath(QStringLiteral("missing-console")));
    openWindow();
    chooseDemoUser();
    ModalSeam::queueResult(ModalResult::Ok);
    QTest::mouseClick(namedControl<QPushButton>(*m_window, "btnLogin"), Qt::LeftButton);
    // The system's error number has to come all the way from the failed start into the message,
    // where ENOENT fills the %1. The product name is the one init put into the session.
    QCOMPARE(ModalSeam::lastShown().text,
             QStringLiteral(
                 "An error occurred while trying to load a new instance of Acme Mail. The error code is: %1")
                 .arg(ENOENT));
}

void TestClientLogin::argumentsCarryTheHostWindowOnlyWhenEmbedded_data()
{
    QTest::addColumn<quint64>("host");
    QTest::addColumn<QStringList>("expected");
    const QString path = QStringLiteral("https://mail.example/qvws/");
    // A host of 0 means that there is no host window, so no axwnd argument may appear.
    QTest::newRow("not embedded") << quint64(0)
                                  << QStringList(
                                         {QString(TokenOnInputOption), QStringLiteral("wspath:") + path});
    // The window handle goes last and in decimal, as 4194307 shows.
    QTest::newRow("embedded") << quint64(4194307)
                              << QStringList({QString(TokenOnInputOption), QStringLiteral("wspath:") + path,
                                              QStringLiteral("axwnd:4194307")});
}

void TestClientLogin::argumentsCarryTheHostWindowOnlyWhenEmbedded()
{
    QFETCH(quint64, host);
    QFETCH(QStringList, expected);
    const QStringList arguments = ClientConsoleArguments(QStringLiteral("https://mail.example/qvws/"), host);
    QCOMPARE(arguments, expected);
    // The new console reads them back as it reads any start.
    const TCommandLineOptions options = ParseCommandLine(QStringList{QStringLiteral("console")} + arguments);
    QCOMPARE(options.CmdServicePath, QStringLiteral("https://mail.example/qvws/"));
    QCOMPARE(options.HostWindow, host);
    // The command line only announces that a token will come on the input; it holds none itself.
    QVERIFY(options.CmdToken.isEmpty());
    QVERIFY(TokenOnInputRequested(options.CommandLineArgs));
    QVERIFY(!AutoLoginBlocked(options.CommandLineArgs));
}

void TestClientLogin::childGetsTheTokenOnItsStandardInputAlone()
{
    // A shell in place of the console writes what it got on its input and which descriptors it has.
    QTemporaryDir folder;
    const QString got = folder.filePath(QStringLiteral("input"));
    const QString fds = folder.filePath(QStringLiteral("fds"));
    // A descriptor of this process that a new program would inherit unless the start closes it.
    const int inheritable =
        ::open(QFile::encodeName(folder.filePath(QStringLiteral("open-here"))).constData(),
               O_WRONLY | O_CREAT, 0600);
    QVERIFY(inheritable >= 0);
    // A failed check returns early from the test, so the closing is tied to the scope and not to
    // the last line.
    const auto closeIt = qScopeGuard([inheritable] { ::close(inheritable); });
    // Each file is written under a temporary name and then renamed, so a file with its final name
    // is complete. fds is finished before input, so waiting for input covers both. cat ends only
    // at the end of its input, so the start must also close its side after writing the token. The
    // relative names land in the working folder given last.
    const ClientConsoleStart start{
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("ls /proc/self/fd > fds.tmp; mv fds.tmp fds; cat > input.tmp; mv input.tmp input")},
        folder.path()};
    qint64 pid = 0;
    // This calls the real start directly; 0 means that the program runs, and pid then holds its
    // process number.
    QCOMPARE(spawnClientConsole(start, QStringLiteral("SECRET77"), &pid), 0);
    QVERIFY(pid > 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(got), 30000);
    QFile input(got);
    QVERIFY(input.open(QIODevice::ReadOnly));
    // The token is followed by one line break and nothing else.
    QCOMPARE(input.readAll(), QByteArray("SECRET77\n"));
    QFile list(fds);
    QVERIFY(list.open(QIODevice::ReadOnly));
    // Standard descriptors only (the shell's own listing adds the folder it reads): nothing of this
    // process went over.
    QStringList descriptors = QString::fromLatin1(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // 3 is the folder that ls has open while listing. A new descriptor takes the lowest free
    // number, so an inherited one at 3 would push the folder to 4 and the comparison would still
    // fail.
    descriptors.removeAll(QStringLiteral("3"));
    QCOMPARE(descriptors, QStringList({"0", "1", "2"}));

    // And the new console's reading function takes that line as its token.
    QBuffer buffer;
    // The data goes in before the buffer is opened, since QBuffer ignores setData while open.
    buffer.setData("SECRET77\n");
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(ReadSessionToken(buffer), QStringLiteral("SECRET77"));
}

// Input that is not acceptable gives an empty token, the same as no input at all; there is no
// separate error.
void TestClientLogin::tokenIsReadFromTheInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("token");
    QTest::newRow("line") << QByteArray("3F2A9C\n") << QStringLiteral("3F2A9C");
    QTest::newRow("no line break") << QByteArray("3F2A9C") << QStringLiteral("3F2A9C");
    // Blanks and line ends around the token are trimmed off, while a blank inside it, as in a row
    // below, refuses the whole line.
    QTest::newRow("blanks and CR LF") << QByteArray("  3F2A9C \r\n") << QStringLiteral("3F2A9C");
    QTest::newRow("first line only") << QByteArray("3F2A9C\nmore\n") << QStringLiteral("3F2A9C");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("blank inside") << QByteArray("3F2A 9C\n") << QString();
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the 2 and the A would become part of \x01.
    QTest::newRow("control character") << QByteArray("3F\x01"
                                                     "2A\n")
                                       << QString();
    // The two bytes are one letter in UTF-8; neither is ASCII, so the line is refused.
    QTest::newRow("not ASCII") << QByteArray("3F\xC3\xA9\n") << QString();
    // 4095 characters and the line break make 4096 bytes, which are still accepted.
    QTest::newRow("longest") << QByteArray(4095, 'A') + '\n' << QString(4095, u'A');
    // An overlong line is refused as a whole, not cut to the permitted length.
    QTest::newRow("longer than a token can be") << QByteArray(4097, 'A') << QString();
}

void TestClientLogin::tokenIsReadFromTheInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, token);
    // The buffer reads straight from the local array, which has to outlive it.
    QBuffer buffer(&input);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(ReadSessionToken(buffer), token);
}

void TestClientLogin::tokenFlagIsNotPassedOnByARestart()
{
    const QStringList arguments = {QStringLiteral("/opt/acme/console"), QString(TokenOnInputOption),
                                   QStringLiteral("wspath:https://mail.example/qvws/")};
    // The program's path and the flag both go, and the service path stays.
    QCOMPARE(RestartArguments(arguments), QStringList{QStringLiteral("wspath:https://mail.example/qvws/")});
    // Only the flag as an argument of its own asks for the input; the program's path does not count.
    QVERIFY(!TokenOnInputRequested({QString(TokenOnInputOption)}));
    // Here the second entry is a real argument, but it has other text in front and so does not
    // count as the flag.
    QVERIFY(!TokenOnInputRequested({QStringLiteral("console"), QStringLiteral("x-kvtoken-stdin")}));
}

// The window and its trees are widgets, so these tests need a full QApplication.
QTEST_MAIN(TestClientLogin)
#include "tst_clientlogin.moc"
