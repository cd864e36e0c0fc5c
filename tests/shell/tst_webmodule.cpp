/*
 * Drives the web module inside the main window, and the separate browser window, against a local
 * HTTP server with a real browser engine. Pages log marker messages to the console; the tests
 * check which of them the program obeys and what then happens to the status bar, the unsaved
 * documents, downloads, dump files and dialogs. Dialogs are modal, so their answers are queued
 * before the step that opens them. Most effects of the page arrive through the event loop, so the
 * tests wait on signals or retry. Session() and the dirty-document variables are global, and each
 * test gets a new fixture.
 */
#include "MainWindowFixture.h"

#include "shell/BrowserControl.h"
#include "shell/WebModule.h"
#include "shell/frmWebBrowser.h"
#include "support/FileDialogSeam.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWebEngineProfile>

#include <algorithm>

#include <unistd.h>

using namespace qv::test;

namespace {

// The module page: App.log and send() log from the page's own script, so their messages carry the
// page's address as their source.
QByteArray modulePage(const QByteArray &body = {}, const QByteArray &onLoad = {})
{
    // App and send() are defined in the head, so onLoad, which runs at the end of the body, can
    // already use them and every element. The textarea is the editable field that
    // contextMenuTrimming clicks.
    return "<!DOCTYPE html><html><head><script>"
           "var App = { log: function (a, b, c) { console.log(a + ': ' + b + ' ' + c); } };"
           "function send(m) { console.log(m); }"
           "</script></head><body><p>Module page</p><textarea id='t'>text</textarea>" +
           body + "<script>" + onLoad + "</script></body></html>";
}

QString jsString(const QString &text)
{
    // Backslashes are doubled before the quotes are escaped; the other way round, the backslash
    // put before a quote would be doubled too and the quote would end the string. So it's becomes
    // 'it\'s'. Line breaks are not escaped, so a message has to be a single line.
    QString quoted = text;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

QByteArray readAll(const QString &path)
{
    // A file that is missing or cannot be opened reads as empty, so a comparison with expected
    // content fails in the test itself.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, so no window, module or server is
// carried over. Tests of the embedded module begin with makeMainWindow() and usually loadModule();
// tests of the browser window make only the main window and log in.
class TestWebModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void loadsOnceWithTokenAndParameters();
    void commandLineTokenWins();
    void obeysOnlyItsOwnOrigin();
    void statusOnlyWhileShown();
    void opensOnlyWebAddresses();
    void downloadsIntoTheChosenFile();
    void failedOrDeclinedDownloads();
    void diagnosisGestures();
    void mediaSwitchReachesThePage();
    void reloadGestureAsksAboutUnsavedChanges();
    void loadErrorShowsTheConnectionMessage();
    void contextMenuTrimming();

    void browserWindowOpensTheCreative();
    void browserWindowWithoutModule();
    void browserWindowTracksDocumentsOnly();
    void browserWindowSavesDownloads();
    void closingBrowserWindowClosesConsole();

private:
    // A main window behind the login with the web module made in its web panel, module 3 shown.
    void makeMainWindow(bool showWebArea = true);
    void loadModule(const QByteArray &page);
    // Logs the message from the page and waits until the console has read it.
    bool send(const QString &message, bool expectTrusted = true);
    QString modulePath() const { return QStringLiteral("/qvws/creativebuilder"); }
    // Loads of the module page (the engine's own requests, such as the site icon, left out).
    int pageLoads() const { return m_fixture->server.requestCount() - otherRequests(); }
    // Counts each path other than the module page with its closing slash. The probe asks for the
    // same path without the slash, so it counts here and not as a page load.
    int otherRequests() const
    {
        int other = 0;
        for (const RecordedRequest &request : m_fixture->server.requests())
            other += request.path != "/qvws/creativebuilder/" ? 1 : 0;
        return other;
    }

    // The module holds on to the main window, and the main window talks to the fixture's server.
    // Declared in this order, they are destroyed in reverse, as in cleanup().
    std::unique_ptr<MainWindowFixture> m_fixture;
    std::unique_ptr<TfrmMain> m_main;
    std::unique_ptr<WebModule> m_module;
};

void TestWebModule::init()
{
    m_fixture = std::make_unique<MainWindowFixture>();
    // The trimming setting is global to the process, so it is put back here in case an earlier
    // test ended while it was off.
    setBrowserContextMenuTrimming(true);
}

void TestWebModule::cleanup()
{
    // Users go before what they use: first the module, then its main window, then the fixture with
    // the server.
    m_module.reset();
    m_main.reset();
    m_fixture.reset();
}

void TestWebModule::makeMainWindow(bool showWebArea)
{
    m_main = std::make_unique<TfrmMain>();
    m_fixture->logIn(*m_main);
    MainWindowFixture::setModules({{1, {2, 3}}, {-1, {-1, -2}}});
    // Answers the probe, which asks for the address without a closing slash. The page itself is
    // served by loadModule() under the path with the slash.
    m_fixture->server.serveFile(modulePath().toLatin1(), "probe", "text/plain");

    m_module = std::make_unique<WebModule>(*m_main, m_main->pnlWebPanel());
    m_main->pnlWebPanel()->layout()->addWidget(m_module->WebBrowser());
    // pnlMain and the web area take turns: one is shown while the other is hidden. Messages for
    // the status bar are only shown while the web area is visible.
    m_main->pnlMain()->setVisible(!showWebArea);
    m_main->pnlWebBrowser()->setVisible(showWebArea);
    m_module->WebBrowser()->show();
    m_main->show();
    Session().WebModuleURL = GetWebModuleURL(3);
}

void TestWebModule::loadModule(const QByteArray &page)
{
    m_fixture->server.serveFile((modulePath() + u'/').toLatin1(), page, "text/html");
    // The spy is connected before the load starts, so the signal cannot be missed. Its only
    // argument tells whether the load succeeded.
    QSignalSpy loaded(m_module->browser(), &QWebEngineView::loadFinished);
    m_module->LoadWebModule();
    QVERIFY(loaded.wait(15000));
    QCOMPARE(loaded.first().first().toBool(), true);
}

bool TestWebModule::send(const QString &message, bool expectTrusted)
{
    // Calling the page's send() makes the page the source of the message, which a console.log in
    // the injected script would not do. The recorded messages are searched before each wait, for
    // at most 100 rounds of 100 ms. The first one with the same text decides: the result is true
    // only if its trust flag is the expected one. Other messages are passed over, and a message
    // that never comes gives false.
    QSignalSpy read(m_module.get(), &WebModule::consoleMessageRead);
    m_module->runScript(QStringLiteral("send(%1);").arg(jsString(message)));
    for (int i = 0; i < 100; ++i) {
        for (const QList<QVariant> &args : read) {
            if (args.at(0).toString() == message)
                return args.at(1).toBool() == expectTrusted;
        }
        read.wait(100);
    }
    return false;
}

void TestWebModule::loadsOnceWithTokenAndParameters()
{
    makeMainWindow();
    Session().WebModuleParams = QStringLiteral("kvcreativeid=5");
    // The page reports its unsaved document while it is still loading, before any test code could
    // send the message.
    loadModule(modulePage({}, "send('DOCUMENTID:D1:ISDIRTY');"));

    // The probe succeeded, so the address gets a closing slash. The token comes first and the
    // session's parameters follow after "&".
    const QString expected =
        m_fixture->basePath() + QStringLiteral("creativebuilder/?token=tok-1&kvcreativeid=5");
    QCOMPARE(m_module->moduleAddress(), QUrl(expected));
    QCOMPARE(m_module->browser()->url(), QUrl(expected));
    QVERIFY(WebModuleLoaded);
    QCOMPARE(m_main->panelText(2), QStringLiteral(" Status: Campaign Builder Loading"));
    QCOMPARE(pageLoads(), 1);
    const QList<RecordedRequest> requests = m_fixture->server.requests();
    // The probe for the address without the slash was really sent; pageLoads() leaves it out.
    QVERIFY(std::any_of(requests.begin(), requests.end(), [](const RecordedRequest &request) {
        return request.path == "/qvws/creativebuilder";
    }));

    // The page's own script reported an unsaved document while loading.
    QTRY_COMPARE(DirtyDocuments, QStringList{"D1"});
    QVERIFY(WebModuleDirty);

    // A second load only reports the page that is there; its unsaved work survives.
    m_module->LoadWebModule();
    QCOMPARE(m_main->panelText(2), QStringLiteral(" Status: Campaign Builder Loaded"));
    QCOMPARE(DirtyDocuments, QStringList{"D1"});
    QCOMPARE(pageLoads(), 1);
}

void TestWebModule::commandLineTokenWins()
{
    makeMainWindow();
    // Set after the login, so the session already has its own token, tok-1, and the address shows
    // which of the two is used.
    m_main->CmdToken = QStringLiteral("host-token");
    loadModule(modulePage());
    QCOMPARE(m_module->moduleAddress(),
             QUrl(m_fixture->basePath() + QStringLiteral("creativebuilder/?token=host-token")));
}

void TestWebModule::obeysOnlyItsOwnOrigin()
{
    // A frame of another site (another port is another origin) logs the same markers.
    TestSoapServer foreign;
    // The frame logs one marker of each kind: an unsaved document, a status text and a console
    // dump with a file name.
    foreign.serveFile("/frame",
                      "<html><body><script>console.log('DOCUMENTID:EVIL:ISDIRTY');"
                      "console.log('%CBDUMPMESSAGESTATUS:pwned%');"
                      "console.log('%CONSOLEDUMP%%DUMPFILE:evil.txt:%');</script></body></html>",
                      "text/html");
    makeMainWindow();
    // Connected before the load, because the frame logs its messages while the page is loading.
    // The module page itself logs nothing here, so exactly three are expected.
    QSignalSpy read(m_module.get(), &WebModule::consoleMessageRead);
    loadModule(modulePage("<iframe src='" + foreign.origin() + "/frame'></iframe>"));
    QTRY_COMPARE(read.size(), 3);
    for (const QList<QVariant> &args : read)
        QVERIFY2(!args.at(1).toBool(), qPrintable(args.at(0).toString()));
    QVERIFY(DirtyDocuments.isEmpty());
    QVERIFY(!m_main->panelText(2).contains(QLatin1String("pwned")));
    // The name is looked for in capitals because the module reads markers in upper case, as d2
    // turning into D2 shows below. On a file system that tells case apart, evil.txt would be the
    // wrong file to look for.
    QVERIFY(!QFile::exists(QDir(webModuleDumpFolder()).filePath(QStringLiteral("EVIL.TXT"))));

    // A script run in the page from outside has no source of the module either.
    read.clear();
    // Logged by the injected script itself and not through the page's send(), so the message is
    // read but comes with a false trust flag.
    m_module->runScript(QStringLiteral("console.log('DOCUMENTID:X:ISDIRTY');"));
    QTRY_COMPARE(read.size(), 1);
    QVERIFY(!read.first().at(1).toBool());

    // The module's own messages are obeyed.
    QVERIFY(send(QStringLiteral("documentid:d2:isdirty")));
    QCOMPARE(DirtyDocuments, QStringList{"D2"});
}

void TestWebModule::statusOnlyWhileShown()
{
    makeMainWindow();
    loadModule(modulePage());
    QVERIFY(send(QStringLiteral("%CBDUMPMESSAGESTATUS:Saving...%")));
    QCOMPARE(m_main->panelText(2), QStringLiteral(" Status: Saving..."));

    // Loaded in the background while another module is open: the status bar is the other module's.
    m_main->pnlWebBrowser()->hide();
    // A text of the other module, so that a status wrongly shown would replace it and be noticed.
    m_main->setPanelText(2, QStringLiteral(" Status: Idle"));
    // Here send() still expects a trusted message: it is read and accepted, and only its display
    // is left out because the web area is hidden.
    QVERIFY(send(QStringLiteral("%CBDUMPMESSAGESTATUS:Saved%")));
    QCOMPARE(m_main->panelText(2), QStringLiteral(" Status: Idle"));
}

void TestWebModule::opensOnlyWebAddresses()
{
    makeMainWindow();
    loadModule(modulePage());
    // send() returning true only says that the message was trusted; it is the scheme of the
    // address that keeps it from being opened.
    QVERIFY(send(QStringLiteral("%CBDUMPMESSAGESTATUS:OPENURL:file:///etc/passwd%")));
    QVERIFY(send(QStringLiteral("%CBDUMPMESSAGESTATUS:OPENURL:javascript:alert(1)%")));
    QVERIFY(m_fixture->opened.isEmpty());
    QVERIFY(send(QStringLiteral("%CBDUMPMESSAGESTATUS:OPENURL:https://help.example.com/a?b=1%")));
    // The list holds this one address, so neither of the two before was passed on. It keeps its
    // lower case, unlike document names.
    QCOMPARE(m_fixture->opened, QList<QUrl>{QUrl(QStringLiteral("https://help.example.com/a?b=1"))});

    // Without a program that opens it, the user hears so.
    setAddressOpener([](const QUrl &) { return false; });
    ModalSeam::queueResult(ModalResult::Ok);
    QVERIFY(send(QStringLiteral("%CBDUMPMESSAGESTATUS:OPENURL:https://help.example.com/support%")));
    // One dialog in the whole test: the refused file: and javascript: addresses were dropped
    // without telling the user.
    QCOMPARE(ModalSeam::shownCount(), 1);
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("The page could not be opened: no program on this "
                                                         "computer opens its address.\n"
                                                         "https://help.example.com/support"));
}

void TestWebModule::downloadsIntoTheChosenFile()
{
    makeMainWindow();
    loadModule(modulePage());
    // The address in the message is relative to the loaded page, whose path ends in a slash, so
    // "download" becomes /qvws/creativebuilder/download. Without that slash it would become
    // /qvws/download.
    m_fixture->server.serveFile("/qvws/creativebuilder/download", "id,name\r\n1,Ann\r\n", "text/csv");
    // Differs from the proposed name, so the test can tell that the file goes where the user
    // chose.
    const QString target = m_fixture->dataDir.filePath(QStringLiteral("saved report.csv"));
    FileDialogSeen saveDialog;
    answerFileDialog(target, &saveDialog);

    // The marker ends at the last percent sign; the one in %20 belongs to the address and is
    // decoded to a space in the proposed name.
    QVERIFY(send(QStringLiteral("%DOWNLOADFILEREQUEST:download?file=My%20Report.csv%")));
    QCOMPARE(saveDialog.proposedName, QStringLiteral("My Report.csv"));
    QCOMPARE(readAll(target), QByteArray("id,name\r\n1,Ann\r\n"));
    QCOMPARE(m_main->panelText(2), QStringLiteral(" Status: File Download Done"));
    // The save dialog is the only one; a successful download shows no message of its own.
    QCOMPARE(ModalSeam::shownCount(), 1);

    // A name with a path is proposed as its last part only.
    answerFileDialog(m_fixture->dataDir.filePath(QStringLiteral("second.csv")), &saveDialog);
    // Only the part after the last slash is proposed, so ../../.bashrc cannot lead the dialog out
    // of its folder.
    QVERIFY(send(QStringLiteral("%DOWNLOADFILEREQUEST:download?file=../../.bashrc%")));
    QCOMPARE(saveDialog.proposedName, QStringLiteral(".bashrc"));
    QVERIFY(QFile::exists(m_fixture->dataDir.filePath(QStringLiteral("second.csv"))));
}

void TestWebModule::failedOrDeclinedDownloads()
{
    makeMainWindow();
    loadModule(modulePage());

    // Declined: nothing is fetched.
    ModalSeam::queueResult(QDialog::Rejected);
    QVERIFY(send(QStringLiteral("%DOWNLOADFILEREQUEST:download?file=a.csv%")));
    // The server's list of requests is the proof: the save dialog comes before the download, so
    // declining it leaves no request for the file.
    const QList<RecordedRequest> requests = m_fixture->server.requests();
    QVERIFY(std::none_of(requests.begin(), requests.end(), [](const RecordedRequest &request) {
        return request.path == "/qvws/creativebuilder/download";
    }));

    // Missing on the server: the user is told and nothing is left behind.
    const QString target = m_fixture->dataDir.filePath(QStringLiteral("missing.csv"));
    // Two dialogs come up in turn, the save dialog and then the error message, and their answers
    // are queued in the same order.
    answerFileDialog(target);
    ModalSeam::queueResult(ModalResult::Ok);
    QVERIFY(send(QStringLiteral("%DOWNLOADFILEREQUEST:nothere?file=missing.csv%")));
    QCOMPARE(m_main->panelText(2), QStringLiteral(" Status: File Download Failed"));
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("The file could not be downloaded."));
    QVERIFY(!QFile::exists(target));
}

void TestWebModule::diagnosisGestures()
{
    makeMainWindow();
    loadModule(modulePage());
    const QString dump = QDir(webModuleDumpFolder()).filePath(QStringLiteral("consoledump.txt"));
    // The dump folder has to lie inside the fixture's temporary folder, or the test would read and
    // write files left by other runs.
    QVERIFY2(dump.startsWith(m_fixture->dataDir.path()), qPrintable(dump));
    QSignalSpy read(m_module.get(), &WebModule::consoleMessageRead);
    const Qt::KeyboardModifiers shiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;

    // Shift+Ctrl+Alt and a left click: the page is asked to start the dump, and its answer starts it.
    m_module->lblVersionMouseDown(Qt::LeftButton, shiftCtrl | Qt::AltModifier);
    // The switch goes through the page and comes back as a console message, so it is only set some
    // time after the click.
    QTRY_VERIFY(m_main->DumpConsoleMessages);
    // The version label is red as long as messages are dumped, and goes back to its usual color
    // when the dump ends.
    QCOMPARE(m_main->lblVersion()->palette().color(QPalette::WindowText), QColor(Qt::red));
    QVERIFY(send(QStringLiteral("while dumping")));
    // Dumped messages are written in upper case, each on a line of its own that ends in CR LF.
    QVERIFY(readAll(dump).contains("\r\nWHILE DUMPING\r\n"));

    // The same gesture switches the dump off again.
    m_module->lblVersionMouseDown(Qt::LeftButton, shiftCtrl | Qt::AltModifier);
    QTRY_VERIFY(!m_main->DumpConsoleMessages);
    QCOMPARE(m_main->lblVersion()->palette().color(QPalette::WindowText), QColor(0x4C, 0x46, 0x41));
    // send() waits until the message has been read, so its absence from the file means that it was
    // not written, not that it is still on its way.
    QVERIFY(send(QStringLiteral("after dumping")));
    QVERIFY(!readAll(dump).contains("AFTER DUMPING"));

    // Shift+Ctrl and a left click: the page's document goes to the dump file.
    read.clear();
    m_module->lblVersionMouseDown(Qt::LeftButton, shiftCtrl);
    QTRY_COMPARE(read.size(), 1);
    const QByteArray text = readAll(dump);
    // The text has the form that App.log in modulePage() gives its three arguments: the first, a
    // colon, then the other two separated by a space. The page's "Module page" shows up below in
    // capitals.
    QVERIFY(text.contains("DOM DUMP: %CONSOLEDUMP% <HEAD>"));
    QVERIFY(text.contains("MODULE PAGE"));

    // Other combinations do nothing.
    read.clear();
    m_module->lblVersionMouseDown(Qt::LeftButton, Qt::ShiftModifier);
    m_module->lblVersionMouseDown(Qt::MiddleButton, shiftCtrl);
    // One wait covers both clicks; a message from either of them would end it early and fail the
    // test.
    QVERIFY(!read.wait(300));
}

void TestWebModule::mediaSwitchReachesThePage()
{
    makeMainWindow();
    // The page's own script library, as far as the switch uses it.
    loadModule(modulePage({},
                          "App.current = { documents: { activeDocument: function () {"
                          "  return { documentContainer: 'doc' }; } } };"
                          "function $(target) { return { trigger: function (name, on) {"
                          "  send('%CBDUMPMESSAGESTATUS:' + target + ' ' + name + ' ' + on + '%'); } }; }"));
    m_module->SetWebMediaPlaying(true);
    QTRY_COMPARE(m_main->panelText(2), QStringLiteral(" Status: doc startStopMedia true"));
    m_module->SetWebMediaPlaying(false);
    QTRY_COMPARE(m_main->panelText(2), QStringLiteral(" Status: doc startStopMedia false"));
}

void TestWebModule::reloadGestureAsksAboutUnsavedChanges()
{
    makeMainWindow();
    loadModule(modulePage());
    QCOMPARE(pageLoads(), 1);

    // Ctrl and a right click reloads.
    QSignalSpy loaded(m_module->browser(), &QWebEngineView::loadFinished);
    m_module->lblVersionMouseDown(Qt::RightButton, Qt::ControlModifier);
    QVERIFY(loaded.wait(15000));
    QCOMPARE(pageLoads(), 2);

    // With unsaved changes it asks first; No keeps the page and its changes.
    QVERIFY(send(QStringLiteral("DOCUMENTID:D9:ISDIRTY")));
    // Without unsaved documents the reload above showed no dialog. D9 now makes the module ask,
    // and the answer has to be ready before the click.
    ModalSeam::queueResult(ModalResult::No);
    m_module->lblVersionMouseDown(Qt::RightButton, Qt::ControlModifier);
    QCOMPARE(ModalSeam::lastShown().text,
             QStringLiteral("You have unsaved changes in Module 3.  Are you sure you want to exit?"));
    QVERIFY(WebModuleLoaded);
    QCOMPARE(DirtyDocuments, QStringList{"D9"});
    // Still two loads, the first one and the reload, so No sent nothing to the server.
    QCOMPARE(pageLoads(), 2);

    // Yes reloads and forgets the changes.
    loaded.clear();
    ModalSeam::queueResult(ModalResult::Yes);
    m_module->lblVersionMouseDown(Qt::RightButton, Qt::ControlModifier);
    QVERIFY(loaded.wait(15000));
    // The reloaded page sends no marker of its own, so an empty list means that the reload itself
    // cleared D9.
    QVERIFY(DirtyDocuments.isEmpty());
    QVERIFY(!WebModuleDirty);
    QCOMPARE(pageLoads(), 3);

    // Shift held as well: no reload.
    m_module->lblVersionMouseDown(Qt::RightButton, Qt::ControlModifier | Qt::ShiftModifier);
    // A wait only counts signals that arrive while it runs, so the load recorded above does not
    // matter.
    QVERIFY(!loaded.wait(300));
}

void TestWebModule::loadErrorShowsTheConnectionMessage()
{
    makeMainWindow();
    // A module address nobody answers: the probe fails, then the load.
    quint16 port = 0;
    {
        // The server takes a free port and gives it up at the end of this block, so the address is
        // well formed but nobody answers there.
        TestSoapServer gone;
        port = QUrl(gone.url()).port();
    }
    Session().WebModuleURL = QStringLiteral("http://127.0.0.1:%1/qvws/creativebuilder").arg(port);
    QSignalSpy loaded(m_module->browser(), &QWebEngineView::loadFinished);
    m_module->LoadWebModule();
    QVERIFY(loaded.wait(15000));
    // isHidden() tells whether the widget itself was hidden, whatever its parents do. The message
    // and the web panel change places.
    QTRY_VERIFY(!m_main->lblMessage()->isHidden());
    QCOMPARE(m_main->lblMessage()->text(), loadErrorMessage());
    QVERIFY(m_main->pnlWebPanel()->isHidden());
    // The status names the configured address, without the token that the load adds to it.
    QCOMPARE(m_main->panelText(2),
             QStringLiteral(" Status: (URL LOAD ERROR:\"%1\")").arg(Session().WebModuleURL));

    // A failed download address is left to the page.
    m_module->ShowWebMessage(QString(), QString());
    // The handler is called directly, as the engine would after a failed load; "downloadfile" in
    // the address makes it leave the panel as it is.
    m_module->ChromiumBrowserLoadError(QUrl(QStringLiteral("http://h/downloadfile?f=1")), -2, QString());
    QVERIFY(m_main->lblMessage()->isHidden());
    QVERIFY(!m_main->pnlWebPanel()->isHidden());
}

void TestWebModule::contextMenuTrimming()
{
    makeMainWindow();
    loadModule(modulePage());
    BrowserControl *browser = m_module->browser();
    // The spy stores the signal's argument as a QVariant, which needs QMenu * to be a registered
    // type.
    qRegisterMetaType<QMenu *>();
    QSignalSpy shown(browser, &BrowserControl::contextMenuShown);
    // The engine draws into a child widget that takes the input as the view's focus proxy. The
    // clicks have to go to that widget and not to the view.
    QWidget *surface = browser->focusProxy();
    QVERIFY(surface);
    QTRY_VERIFY(surface->isVisible());

    // Despite its name it does not click: it returns a point 5 pixels inside the top left corner
    // of the element. The script's result comes back later, so the lambda waits up to 5 seconds
    // for it and returns (0, 0) if it does not come.
    const auto rightClickAt = [&](const QString &elementId) -> QPoint {
        QPoint point;
        bool done = false;
        browser->page()->runJavaScript(
            QStringLiteral("(function(){var r=document.getElementById('%1').getBoundingClientRect();"
                           "return [r.left + 5, r.top + 5];})()")
                .arg(elementId),
            [&](const QVariant &result) {
                const QVariantList xy = result.toList();
                point = QPoint(xy.value(0).toInt(), xy.value(1).toInt());
                done = true;
            });
        if (!QTest::qWaitFor([&] { return done; }, 5000))
            return {};
        return point;
    };
    const QPoint field = rightClickAt(QStringLiteral("t"));
    QTest::mouseClick(surface, Qt::RightButton, {}, field);
    if (!shown.wait(5000))
        QSKIP("The engine sends no context-menu request for synthetic clicks on this platform");
    // The signal also comes when no menu is shown, and its argument is then null.
    auto *menu = shown.first().first().value<QMenu *>();
    QVERIFY(menu);
    QList<QAction *> expected = {browser->pageAction(QWebEnginePage::Cut),
                                 browser->pageAction(QWebEnginePage::Copy),
                                 browser->pageAction(QWebEnginePage::Paste)};
    // Comparing the lists also checks the order and that nothing is left beside Cut, Copy and
    // Paste.
    QCOMPARE(menu->actions(), expected);
    menu->close();

    // Outside an editable field nothing is left, so no menu comes up.
    shown.clear();
    QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(300, 300));
    QVERIFY(shown.wait(5000));
    QVERIFY(!shown.first().first().value<QMenu *>());

    // Switched off (while the send wizard's last page exists): the engine's whole menu.
    m_module->SetContextMenuTrimming(false);
    QVERIFY(!browserContextMenuTrimming());
    shown.clear();
    QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(300, 300));
    QVERIFY(shown.wait(5000));
    menu = shown.first().first().value<QMenu *>();
    QVERIFY(menu);
    // Reload is not among the three actions kept by the trimming, so finding it shows that the
    // menu was left whole.
    QVERIFY(menu->actions().contains(browser->pageAction(QWebEnginePage::Reload)));
    menu->close();
    m_module->SetContextMenuTrimming(true);
    QVERIFY(browserContextMenuTrimming());
}

void TestWebModule::browserWindowOpensTheCreative()
{
    m_main = std::make_unique<TfrmMain>();
    m_fixture->logIn(*m_main);
    QDir().mkpath(m_fixture->skinFolder());
    QImage logo(177, 29, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    // Saved as Applogo.png with a capital letter, to show that the skin's files are found whatever
    // the case of their names.
    QVERIFY(logo.save(m_fixture->skinFolder() + QStringLiteral("Applogo.png")));
    static const char gif[] =
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00"
        "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
    QFile banner(m_fixture->skinFolder() + QStringLiteral("topbanner.gif"));
    QVERIFY(banner.open(QIODevice::WriteOnly));
    // The array is a string literal with zero bytes inside, so its length comes from sizeof, less
    // one for the closing zero; strlen would stop at the first zero byte.
    banner.write(gif, sizeof(gif) - 1);
    banner.close();
    MainWindowFixture::setModules({{1, {3}}});
    m_main->CmdCreativeID = 42;
    m_main->CmdCreativeCategoryID = 7;
    // The browser window loads the address without a closing slash, so the page is served under
    // that path here.
    m_fixture->server.serveFile("/qvws/creativebuilder", modulePage(), "text/html");

    {
        // The engine's view is in the window before it is first shown: arriving later makes the
        // window anew, which on X11 loses the maximized state.
        TfrmWebBrowser unshown(QString(), nullptr);
        const QList<QWidget *> parts = unshown.ChromiumBrowser()->findChildren<QWidget *>();
        QVERIFY(std::any_of(parts.cbegin(), parts.cend(),
                            [](const QWidget *part) { return part->inherits("QQuickWidget"); }));
        QCOMPARE(unshown.ChromiumBrowser()->url(), QUrl(QStringLiteral("about:blank")));
    }
    std::unique_ptr<TfrmWebBrowser> window(OpenCreativeFromCommandLine(*m_main));
    // The unique_ptr owns the window. If closing deleted it as well, it would be deleted twice.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(window->isVisible());
    QVERIFY(window->isMaximized());
    const QUrl expected(m_fixture->basePath() +
                        QStringLiteral("creativebuilder?token=tok-1&kvcreativeid=42&kvcreativecatid=7"));
    QCOMPARE(window->moduleAddress(), expected);
    QTRY_COMPARE(window->ChromiumBrowser()->url(), expected);
    QVERIFY(window->lblMessage()->isHidden());

    // The banner carries the skin's pictures (names matched without letter case).
    QVERIFY(!window->imgLogo()->pixmap().isNull());
    QVERIFY(!window->bannerBG()->pixmap().isNull());

    // Only the creative identifier: one parameter; neither: none.
    m_main->CmdCreativeCategoryID = NoCreativeID;
    std::unique_ptr<TfrmWebBrowser> second(OpenCreativeFromCommandLine(*m_main));
    QCOMPARE(Session().WebModuleParams, QStringLiteral("kvcreativeid=42"));
    m_main->CmdCreativeID = NoCreativeID;
    // With no identifiers left, the address holds only the token, and the one from the command
    // line replaces the session's tok-1.
    m_main->CmdToken = QStringLiteral("host-token");
    std::unique_ptr<TfrmWebBrowser> third(OpenCreativeFromCommandLine(*m_main));
    QCOMPARE(third->moduleAddress(),
             QUrl(m_fixture->basePath() + QStringLiteral("creativebuilder?token=host-token")));
}

void TestWebModule::browserWindowWithoutModule()
{
    m_main = std::make_unique<TfrmMain>();
    m_fixture->logIn(*m_main);
    // Module 3, which the other browser window tests include, is missing here, so the window finds
    // no address to load.
    MainWindowFixture::setModules({{1, {2}}});
    std::unique_ptr<TfrmWebBrowser> window(OpenCreativeFromCommandLine(*m_main));
    QVERIFY(!window->lblMessage()->isHidden());
    QVERIFY(!window->pnlBase()->isHidden()); // the message is seen over the empty browser
    QCOMPARE(window->lblMessage()->text(), QStringLiteral("The selected module is not configured correctly.\n"
                                                          "Please contact the System Administrator."));
    QCOMPARE(m_main->panelText(2), QStringLiteral(" Status: (BLANK URL)"));
    QVERIFY(window->moduleAddress().isEmpty());
}

void TestWebModule::browserWindowTracksDocumentsOnly()
{
    m_main = std::make_unique<TfrmMain>();
    m_fixture->logIn(*m_main);
    MainWindowFixture::setModules({{1, {3}}});
    m_fixture->server.serveFile("/qvws/creativebuilder", modulePage(), "text/html");
    std::unique_ptr<TfrmWebBrowser> window(OpenCreativeFromCommandLine(*m_main));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QSignalSpy loaded(window->ChromiumBrowser(), &QWebEngineView::loadFinished);
    QVERIFY(loaded.wait(15000));

    QSignalSpy read(window.get(), &TfrmWebBrowser::consoleMessageRead);
    // The counterpart of send() for the browser window. It takes the first message after the clear
    // and returns its trust flag without looking at the text, which is enough because this page
    // logs nothing by itself.
    const auto sendFromPage = [&](const QString &message) {
        read.clear();
        window->ChromiumBrowser()->page()->runJavaScript(QStringLiteral("send(%1);").arg(jsString(message)));
        return QTest::qWaitFor([&] { return !read.isEmpty(); }, 5000) && read.first().at(1).toBool();
    };
    m_main->setPanelText(2, QStringLiteral(" Status: Idle"));
    QVERIFY(sendFromPage(QStringLiteral("DOCUMENTID:C1:ISDIRTY")));
    QCOMPARE(DirtyDocuments, QStringList{"C1"});
    QVERIFY(WebModuleDirty);
    // A status text and the start of a dump in one trusted message. The embedded module obeys
    // both, while this window only follows the documents.
    QVERIFY(sendFromPage(QStringLiteral("%CBDUMPMESSAGESTATUS:Saving...%%CONSOLEDUMP%")));
    QCOMPARE(m_main->panelText(2), QStringLiteral(" Status: Idle"));
    QVERIFY(!QFile::exists(QDir(webModuleDumpFolder()).filePath(QStringLiteral("consoledump.txt"))));
    // CLOSED takes the document off the list, and with the last one gone the module no longer
    // counts as changed.
    QVERIFY(sendFromPage(QStringLiteral("DOCUMENTID:C1:CLOSED")));
    QVERIFY(DirtyDocuments.isEmpty());
    QVERIFY(!WebModuleDirty);
}

void TestWebModule::browserWindowSavesDownloads()
{
    m_main = std::make_unique<TfrmMain>();
    m_fixture->logIn(*m_main);
    MainWindowFixture::setModules({{1, {3}}});
    m_fixture->server.serveFile(
        "/qvws/creativebuilder",
        modulePage("<a id='dl' href='/qvws/export?kind=csv&file=My%20List.csv'>get</a>"), "text/html");
    // The octet-stream type and the attachment header make the engine start a download for the
    // clicked link and not open the reply as a page.
    HttpServerReply file =
        HttpServerReply::text(200, "email\r\na@example.com\r\n", "application/octet-stream");
    file.headers.append(
        qMakePair(QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"list.csv\"")));
    m_fixture->server.onGet("/qvws/export", file);

    std::unique_ptr<TfrmWebBrowser> window(OpenCreativeFromCommandLine(*m_main));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QSignalSpy loaded(window->ChromiumBrowser(), &QWebEngineView::loadFinished);
    QVERIFY(loaded.wait(15000));

    QSignalSpy finished(window.get(), &TfrmWebBrowser::downloadFinished);
    const QString target = m_fixture->dataDir.filePath(QStringLiteral("chosen.csv"));
    FileDialogSeen saveDialog;
    answerFileDialog(target, &saveDialog);
    window->ChromiumBrowser()->page()->runJavaScript(
        QStringLiteral("document.getElementById('dl').click();"));
    QVERIFY(finished.wait(15000));
    QCOMPARE(finished.first().at(2).toBool(), true);
    // The name comes from the file parameter of the address, decoded, and not from list.csv in the
    // reply's header.
    QCOMPARE(saveDialog.proposedName, QStringLiteral("My List.csv"));
    QCOMPARE(readAll(target), QByteArray("email\r\na@example.com\r\n"));

    // Each download the browser reports offers the dialog again; declined, nothing is written.
    finished.clear();
    ModalSeam::queueResult(QDialog::Rejected);
    window->ChromiumBrowser()->page()->runJavaScript(
        QStringLiteral("document.getElementById('dl').click();"));
    QVERIFY(finished.wait(15000));
    // A declined dialog ends in the same signal with false as its third argument, so whoever waits
    // for it does not hang.
    QCOMPARE(finished.first().at(2).toBool(), false);
    QCOMPARE(ModalSeam::shownCount(), 2);

    // Only web addresses are fetched.
    finished.clear();
    // Refused before any dialog: the signal is already there when the call returns, and the dialog
    // count stays at 2.
    window->SaveDownload(QUrl(QStringLiteral("file:///etc/passwd")));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(ModalSeam::shownCount(), 2);
}

void TestWebModule::closingBrowserWindowClosesConsole()
{
    m_main = std::make_unique<TfrmMain>();
    m_fixture->logIn(*m_main);
    Session().LoggedIn = false;
    MainWindowFixture::setModules({{1, {2}}});
    // The window keeps deleting itself on close here, so a QPointer watches it and turns null once
    // it is gone.
    QPointer<TfrmWebBrowser> window = OpenCreativeFromCommandLine(*m_main);

    // Unsaved changes and No: the console and this window stay.
    WebModuleDirty = true;
    ModalSeam::queueResult(ModalResult::No);
    // close() returns false because the window refuses the close event when the answer is No.
    QVERIFY(!window->close());
    QVERIFY(window && window->isVisible());
    QVERIFY(m_fixture->endCodes.isEmpty());

    // Yes: the main window closes, which ends the console, and this window goes.
    ModalSeam::queueResult(ModalResult::Yes);
    QVERIFY(window->close());
    // Closing this window closed the main window too, and the program's end was requested once,
    // with code 0.
    QCOMPARE(m_fixture->endCodes, QList<int>{0});
    // The window is deleted from the event loop after close() has returned, so the pointer may
    // take a moment to become null.
    QTRY_VERIFY(!window);
}

// Written out in place of QTEST_MAIN because the engine's environment variables and the shared
// OpenGL contexts have to be set before the application object is created. Flags already set by
// the caller are kept.
int main(int argc, char **argv)
{
    // The engine's sandbox cannot run as root (CI); software rendering is enough offscreen.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    isolateRuntimeFolder();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Sends Qt's standard paths to test locations, so that the user's real settings and data stay
    // out of the run.
    QStandardPaths::setTestModeEnabled(true);
    TestWebModule test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webmodule.moc"
