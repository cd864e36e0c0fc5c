/*
 * Drives real console windows with posted messages and checks how they deal with other consoles
 * and with a host program. A message takes effect only when the event loop runs, so the tests post
 * first and then poll with the QTRY macros, or wait a moment before they check that nothing
 * happened. Fake wizard pages are put into the module registry and record the calls they receive.
 * Each test creates its MainWindowFixture before its windows, so that the windows go first and the
 * fixture's reset comes last.
 */
#include "MainWindowFixture.h"

#include "shell/ConsoleApplication.h"

#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace QVWebServices;

namespace {

// Page 1 of the send wizard as the host messages drive it.
class FakeSendMsg : public QWidget
{
    Q_OBJECT
public:
    explicit FakeSendMsg(QWidget *parent) : QWidget(parent) {}
    QStringList calls;

public Q_SLOTS:
    // The fakes share only QWidget with the console, so their slots are reached by name: a changed
    // spelling or parameter type, here or in btnNext1Cick, would break the link.
    void SelectCreative(int categoryId, int creativeId)
    {
        calls << QStringLiteral("SelectCreative %1 %2").arg(categoryId).arg(creativeId);
    }
    void btnNext1Cick() { calls << QStringLiteral("btnNext1Cick"); }
};

// Page 2 of the send wizard.
class FakeSendMsg2 : public QWidget
{
    Q_OBJECT
public:
    explicit FakeSendMsg2(QWidget *parent = nullptr) : QWidget(parent)
    {
        creativeName = new QLabel(this);
        // The object names are what the console can find these children by, as it does not know
        // the type FakeSendMsg2.
        creativeName->setObjectName(QStringLiteral("lblCreativeName"));
        listMode = new QRadioButton(this);
        listMode->setObjectName(QStringLiteral("rblist"));
    }
    QLabel *creativeName;
    QRadioButton *listMode;
    QStringList calls;

public Q_SLOTS:
    void LoadMappableFields() { calls << QStringLiteral("LoadMappableFields"); }
    void SaveMessageSetup(int which) { calls << QStringLiteral("SaveMessageSetup %1").arg(which); }
    void ClearVariablePanels() { calls << QStringLiteral("ClearVariablePanels"); }
    void BuildVariablePanels() { calls << QStringLiteral("BuildVariablePanels"); }
};

bool post(WindowHandle target, quint32 message, qint64 wParam = 0, qint64 lParam = 0)
{
    return ConsoleWindowEndpoint::postMessage(target, message, wParam, lParam);
}

} // namespace

class TestConsoleMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void otherConsolesNameTheClient();
    void hostDrivesSendWizard();
    void hostListUnknownToServer();
    void embeddedConsoleTellsHost();
    void hostWindowGone();
};

void TestConsoleMessages::initTestCase()
{
    // Has to run before a test opens an endpoint, or the test's sockets would land among those of
    // the user's real consoles.
    isolateRuntimeFolder();
}

void TestConsoleMessages::cleanup()
{
    MainWindowFixture::reset();
}

void TestConsoleMessages::otherConsolesNameTheClient()
{
    MainWindowFixture f;
    Session().SkinInfo = MainWindowFixture::skin();
    Session().CurrentClient.Name = QStringLiteral("Acme");
    TfrmMain first;
    QVERIFY(first.Handle() != 0);
    // 0 announces a start and 1 a close. The result tells whether another console was there: false
    // for the first window, true for the second.
    QVERIFY(!first.NotifyOtherInstances(0));

    {
        TfrmMain second;
        QVERIFY(second.NotifyOtherInstances(0));
        QTRY_VERIFY(first.OtherInstancesRunning);
        QCOMPARE(shownTitle(&first), QStringLiteral("Acme - Mailhouse Test"));
        first.SetSkin(); // as when the window is shown again
        QCOMPARE(shownTitle(&first), QStringLiteral("Acme - Mailhouse Test"));

        auto third = std::make_unique<TfrmMain>();
        // One of two others closes: the title stays.
        third->NotifyOtherInstances(1);
        third.reset();
        // A flag that should not change cannot be polled for, so the event loop runs for a moment
        // to let a wrong change show.
        QTest::qWait(50);
        QVERIFY(first.OtherInstancesRunning);

        // The second window still exists here: its announcement alone has to leave the first as
        // the only console and take the client's name out of the title.
        second.NotifyOtherInstances(1);
        QTRY_VERIFY(!first.OtherInstancesRunning);
        QCOMPARE(shownTitle(&first), QStringLiteral("Mailhouse Test"));
    }
}

void TestConsoleMessages::hostDrivesSendWizard()
{
    MainWindowFixture f;
    TfrmMain window;
    f.logIn(window);
    f.setModules({{1, {2, 1}}, {-1, {-1, -2}}});
    // The pointer turns null when the page is deleted, which is how the test sees an old page go;
    // the factory below sets it again for each new page.
    QPointer<FakeSendMsg> sendMsg;
    ModuleRegistry::registerModule(1, [&](QWidget *parent) {
        sendMsg = new FakeSendMsg(parent);
        return sendMsg.data();
    });
    window.BuildModuleMenu();
    FakeSendMsg2 page2;
    ModuleRegistry::setNamedForm(QStringLiteral("frmSendMsg2"), &page2);
    const WindowHandle console = window.Handle();

    // 1924: the send-message module opens, even when it is open already.
    QVERIFY(post(console, HostLink::MsgSAMPage1));
    QTRY_VERIFY(sendMsg);
    QCOMPARE(Session().CurrentModuleType, 1);
    // Opening the module again replaces the page. This copy keeps watching the old one, while
    // sendMsg moves on to a new page with an empty call list, on which the counts below rely.
    QPointer<FakeSendMsg> firstPage = sendMsg;
    QVERIFY(post(console, HostLink::MsgSAMPage1));
    QTRY_VERIFY(!firstPage);
    QTRY_VERIFY(sendMsg);

    // wParam carries the category 3 and lParam the creative 77.
    QVERIFY(post(console, HostLink::MsgSAMSetCreative, 3, 77));
    QTRY_COMPARE(sendMsg->calls, QStringList{QStringLiteral("SelectCreative 3 77")});

    auto creative = std::make_shared<QVCreative>();
    creative->Name = QStringLiteral("Spring sale");
    Session().CurrentCreative = creative;
    // A list left from before, which the step to page 2 has to clear.
    Session().SelectedLists = {TSelList{5, QStringLiteral("Old")}};
    QVERIFY(post(console, HostLink::MsgSAMPage2));
    QTRY_COMPARE(sendMsg->calls.size(), 2);
    QCOMPARE(sendMsg->calls.last(), QStringLiteral("btnNext1Cick"));
    QCOMPARE(page2.creativeName->text(), QStringLiteral("Spring sale"));
    // Plain text makes a name that contains markup appear as it was typed.
    QCOMPARE(page2.creativeName->textFormat(), Qt::PlainText);
    QVERIFY(page2.listMode->isChecked());
    QVERIFY(Session().SelectedLists.isEmpty());

    auto list = std::make_shared<QVQList>();
    list->ID = 55;
    list->Name = QStringLiteral("Customers");
    auto other = std::make_shared<QVQList>();
    other->ID = 56;
    other->Name = QStringLiteral("Staff");
    // The wanted list, 55, comes second in the answer, so taking the first entry would fail the
    // test.
    f.server.on(QStringLiteral("GetListsAndFields"))
        .respondWith(QVListManagerSoap::GetListsAndFieldsResponse{{other, list}, {}, {}});
    Session().WebSelectedListID = 9;
    QVERIFY(post(console, HostLink::MsgSAMSetList, 0, 55));
    // The page is called once the list has arrived, so after the fourth call the session can be
    // read without more polling.
    QTRY_COMPARE(page2.calls.size(), 4);
    QCOMPARE(page2.calls,
             (QStringList{QStringLiteral("LoadMappableFields"), QStringLiteral("SaveMessageSetup 0"),
                          QStringLiteral("ClearVariablePanels"), QStringLiteral("BuildVariablePanels")}));
    QCOMPARE(Session().SelectedLists.size(), 1);
    QCOMPARE(Session().SelectedLists.constFirst().ID, 55);
    QCOMPARE(Session().SelectedLists.constFirst().Name, QStringLiteral("Customers"));
    QCOMPARE(Session().WebSelectedListID, 0);
    const auto request = f.server.lastRequest().requestAs<QVListManagerSoap::GetListsAndFieldsRequest>();
    QCOMPARE(request.Token, QStringLiteral("tok-1"));
    QCOMPARE(request.ListCategoryID, 0);
}

void TestConsoleMessages::hostListUnknownToServer()
{
    MainWindowFixture f;
    TfrmMain window;
    f.logIn(window);
    FakeSendMsg2 page2;
    ModuleRegistry::setNamedForm(QStringLiteral("frmSendMsg2"), &page2);
    f.server.on(QStringLiteral("GetListsAndFields"))
        .respondWith(QVListManagerSoap::GetListsAndFieldsResponse{});

    QVERIFY(post(window.Handle(), HostLink::MsgSAMSetList, 0, 99));
    QTRY_COMPARE(Session().SelectedLists.size(), 1);
    QTRY_COMPARE(f.server.requestCount(QStringLiteral("GetListsAndFields")), 1);
    // The count rises when the request reaches the server; the wait gives the reply time to come
    // back, or the empty call list would prove nothing.
    QTest::qWait(50);
    QCOMPARE(Session().SelectedLists.constFirst().ID, 99);
    QVERIFY(Session().SelectedLists.constFirst().Name.isEmpty());
    QVERIFY(page2.calls.isEmpty());
}

void TestConsoleMessages::embeddedConsoleTellsHost()
{
    MainWindowFixture f;
    f.serveStartup();
    // A host of this user listening under its window id.
    ConsoleWindowEndpoint host(QStringLiteral("HostApp"));
    QSignalSpy received(&host, &ConsoleWindowEndpoint::messageReceived);
    shellWindowHooks().parseCommandLine = [&](const QStringList &arguments) {
        TCommandLineOptions options;
        options.CommandLineArgs = arguments;
        options.CmdServicePath = f.server.url();
        options.HostWindow = host.handle();
        return options;
    };
    // The host here is only an endpoint without a real window, so the probe has to say that its id
    // exists.
    HostLink::setWindowProbe([](quint64) { return std::optional<bool>(true); });

    TfrmMain window;
    window.setArguments({QStringLiteral("korvanta_mhclient")});
    window.FormCreate();

    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).value<quint32>(), HostLink::MsgEmbedded);
    QCOMPARE(received.at(0).at(1).value<qint64>(), qint64(window.Handle()));
    QVERIFY(f.endCodes.isEmpty());
    // Without an X11 display the console stays a window of its own.
    if (!HostLink::x11Available())
        QVERIFY(window.isWindow());
    // The address is passed on as it was given, without an added slash, and the host's handle lets
    // the next console find the same host.
    QCOMPARE(window.RestartArguments(true),
             (QStringList{QStringLiteral("wspath:") + f.server.url(),
                          QStringLiteral("axwnd:") + QString::number(host.handle())}));
}

void TestConsoleMessages::hostWindowGone()
{
    MainWindowFixture f;
    TfrmMain window;
    std::optional<bool> exists = true;
    // The probe captures exists by reference, so each assignment below changes its next answer;
    // the timer's slot is called by hand to avoid waiting for ticks.
    HostLink::setWindowProbe([&](quint64) { return exists; });

    window.HostWindow = 0;
    window.tmrAXTimer();
    QVERIFY(!window.tmrAX()->isActive());

    window.HostWindow = 4711;
    window.tmrAXTimer();
    exists = std::nullopt; // cannot be told: the console goes on
    window.tmrAXTimer();
    QVERIFY(f.endCodes.isEmpty());
    exists = false;
    window.tmrAXTimer();
    QCOMPARE(f.endCodes, QList<int>{0});
}

int main(int argc, char *argv[])
{
    // QTEST_MAIN would create a plain QApplication; these tests run under the console's own
    // application class, so main is written out.
    ConsoleApplication app(argc, argv);
    TestConsoleMessages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_consolemessages.moc"
