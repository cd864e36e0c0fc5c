/*
 * Checks the console's start from the loading window onwards: the version check, the download and
 * start of an update, the required files named by a manifest, and the step in which a downloaded
 * copy replaces the installed program. LoadingFixture connects the session to a local SOAP server,
 * gives the program a temporary folder and records program starts and end codes, while
 * TlsFileServer plays the https side. Many tests call the window's timer handlers directly, so
 * they need no event loop and see the outcome as soon as the call returns. Hooks, session and
 * queued dialog answers are global, so reset() runs both before and after each fixture's life.
 */
#include "TlsFileServer.h"

#include "shell/AppEnd.h"
#include "shell/CommandLine.h"
#include "shell/HttpsDownload.h"
#include "shell/RequiredFiles.h"
#include "shell/frmLoading.h"

#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/QVWebServicesMessages.h"
#include "server/SessionHooks.h"
#include "support/TestSoapServer.h"

#include "foundation/ControlHelpers.h"
#include "foundation/ModalSeam.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace QVWebServices;

namespace {

// Creates missing parent folders and reports success only if the full length was written.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Gives an empty array for a file that cannot be opened, so a missing file and an empty one look
// alike here.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Start
{
    QString program;
    QStringList arguments;
    QString folder;
};

// A session before login against the test server, the program folder in a temporary folder, and
// the end of the process and every program start recorded.
struct LoadingFixture
{
    qv::test::TestSoapServer server;
    QTemporaryDir root;
    QString programFolder;
    QList<int> endCodes;
    QList<Start> updateStarts;
    QList<Start> consoleStarts;

    // The folder name can be chosen because the code under test looks at it: "execution-area"
    // holds back an update, and "mail.newsletters" must not be taken for a downloaded copy.
    explicit LoadingFixture(const QString &folderName = QStringLiteral("console"))
    {
        reset();
        // The closing slash is part of the value; the tests append file names to it directly.
        programFolder = root.filePath(folderName) + u'/';
        QDir().mkpath(programFolder);
        SetFolderRoots({root.filePath(QStringLiteral("data")), {}, programFolder});
        QVSession &session = Session();
        // The base path ends in a slash and the repository folder begins with one, which is why
        // the expected addresses contain "//client_required_files/".
        session.WebServiceBasePath = server.url() + u'/';
        session.AuthenticateService = GetQVAuthenticateSoap(session.WebServiceBasePath);
        session.UserManagerService = GetQVUserManagerSoap(session.WebServiceBasePath);
        session.SkinInfo = std::make_shared<QVSkinInfo>();
        session.SkinInfo->ProductName = QStringLiteral("Mailhouse");
        setEndProcessHandler([this](int code) { endCodes << code; });
        // Returning true reports that the program was started, so the caller goes on as after a
        // real start. The console starter below does the same.
        setUpdateStarter([this](const QString &program, const QStringList &arguments, const QString &folder) {
            updateStarts.append({program, arguments, folder});
            return true;
        });
        setConsoleStarter(
            [this](const QString &program, const QStringList &arguments, const QString &folder) {
                consoleStarts.append({program, arguments, folder});
                return true;
            });
        // Lets downloads accept the certificate of TlsFileServer. Without it every https download
        // from that server would fail, which one row of updateDownloadFails() makes use of.
        setHttpsDownloadExtraCa(TlsFileServer::authorityFile());
    }

    // The starters and the end handler capture this, so reset() must clear them before the lists
    // they append to are destroyed.
    ~LoadingFixture()
    {
        reset();
        SetFolderRoots({});
    }

    // Static and free of fixture members, so the constructor can call it first to clear whatever
    // an earlier test left behind. The folder roots are not included; the constructor sets them
    // itself and the destructor clears them.
    static void reset()
    {
        TeardownSession();
        resetSessionHooks();
        ModalSeam::reset();
        setEndProcessHandler({});
        setUpdateStarter({});
        setConsoleStarter({});
        resetEndProcessRequest();
        setHttpsDownloadExtraCa({});
    }

    // Makes the version check answer that an update is required and can be fetched from url. A
    // test must call this before vertimerTimer(), which sends the request.
    void updateRequired(const QString &url)
    {
        server.on(QStringLiteral("ClientUpdate"))
            .respondWith(QVAuthenticateSoap::ClientUpdateResponse{true, url});
    }

    QString updateFile() const { return programFolder + UpdateFileName(); }

    // The base path as a deployment over https gives it. The proxies still reach the plain test
    // server: only the base path's own scheme decides whether an update instruction counts.
    static void secureBasePath()
    {
        // Needs a built fixture, since the constructor sets the base path and would overwrite this
        // one.
        Session().WebServiceBasePath = QStringLiteral("https://mail.example/qvws/");
    }
};

} // namespace

class TestLoading : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void noUpdateRunsManifest();
    void executionMarkerSkipsVersionCheck();
    void executionFolderSkipsUpdate();
    void serverUnreachable();
    void updateRefusedWithoutHttps_data();
    void updateRefusedWithoutHttps();
    void updateDownloadFails_data();
    void updateDownloadFails();
    void updateDownloadedAndStarted();
    void updateInstructionTrusted_data();
    void updateInstructionTrusted();
    void updateNotTakenOverHttp();
    void oneHourLimit();
    void runsModallyAndClosesItself();
    void goesOnOnceShownWithoutWaiting();

    void splitManifestLine_data();
    void splitManifestLine();
    void manifestLines();
    void shippedManifest();
    void manifestCommands();
    void repository_data();
    void repository();
    void checkRetriesAndGivesUp();
    void requiredFileOverHttps();
    void retryQuestion_data();
    void retryQuestion();

    void finishUpdateReplacesProgram();
    void finishUpdateFailsWhenLocked();
    void leftoverUpdatesRemoved();
};

void TestLoading::initTestCase()
{
    // Keeps a proxy set in the environment from receiving the requests meant for the local test
    // servers.
    qputenv("no_proxy", "127.0.0.1,localhost");
    // Tried once up front, so that a machine where the server cannot listen gives one clear
    // failure instead of many odd ones later.
    TlsFileServer probe;
    QVERIFY2(probe.isListening(), "the https test server could not listen");
}

void TestLoading::noUpdateRunsManifest()
{
    LoadingFixture f;
    f.server.on(QStringLiteral("ClientUpdate"))
        .respondWith(QVAuthenticateSoap::ClientUpdateResponse{false, {}});
    TfrmLoading loading(f.programFolder);
    // Replaces the manifest with a line whose effect can be seen on disk: if the folder appears,
    // the manifest was run. Other tests use the same trick to prove that it was not.
    loading.ManifestLines = {QStringLiteral("check_directory,/locales/")};

    loading.vertimerTimer();

    QCOMPARE(f.server.requests(QStringLiteral("ClientUpdate")).size(), 1);
    QCOMPARE(f.server.requests(QStringLiteral("ClientUpdate"))
                 .first()
                 .requestAs<QVAuthenticateSoap::ClientUpdateRequest>()
                 .CurrentVersion,
             GetFileVersion());
    QVERIFY(QFileInfo(f.programFolder + QStringLiteral("locales")).isDir());
    QCOMPARE(Session().RequiredFilesPath, f.server.url() + QStringLiteral("//client_required_files/"));
    // A running Timer1 is the sign that the start went through; serverUnreachable() checks that it
    // stays off after a failure.
    QVERIFY(loading.Timer1()->isActive());
    QVERIFY(f.endCodes.isEmpty());
    QVERIFY(f.updateStarts.isEmpty());
}

void TestLoading::executionMarkerSkipsVersionCheck()
{
    LoadingFixture f;
    QVERIFY(writeFile(f.programFolder + QStringLiteral("execution.txt"), {}));
    TfrmLoading loading(f.programFolder);
    loading.ManifestLines = {QStringLiteral("check_directory,cache")};

    loading.vertimerTimer();

    // Not even the version check was sent. Compare executionFolderSkipsUpdate(), where the check
    // is made and only the download is left out.
    QCOMPARE(f.server.requestCount(), 0);
    QVERIFY(QFileInfo(f.programFolder + QStringLiteral("cache")).isDir());
    QVERIFY(loading.Timer1()->isActive());
    QVERIFY(f.endCodes.isEmpty());
}

void TestLoading::executionFolderSkipsUpdate()
{
    // The word needs only to occur in the folder's name; there is no execution.txt here.
    LoadingFixture f(QStringLiteral("execution-area"));
    f.updateRequired(QStringLiteral("https://updates.example/new"));
    TfrmLoading loading(f.programFolder);
    loading.ManifestLines = {};

    loading.vertimerTimer();

    // The version is checked, but the update is not fetched here.
    QCOMPARE(f.server.requestCount(QStringLiteral("ClientUpdate")), 1);
    QVERIFY(Session().ClientUpdateRequired);
    QVERIFY(f.updateStarts.isEmpty());
    QVERIFY(f.endCodes.isEmpty());
    QVERIFY(loading.Timer1()->isActive());
}

void TestLoading::serverUnreachable()
{
    LoadingFixture f;
    f.server.on(QStringLiteral("ClientUpdate")).httpError(503, "Service Unavailable");
    TfrmLoading loading(f.programFolder);
    loading.ManifestLines = {QStringLiteral("check_directory,never")};
    // The answer is queued before the handler runs, because the message is shown from inside that
    // call.
    ModalSeam::queueResult(ModalResult::Ok);

    loading.vertimerTimer();

    QCOMPARE(ModalSeam::shownCount(), 1);
    // The product name comes from the skin that the fixture put into the session.
    QCOMPARE(ModalSeam::lastShown().text,
             QStringLiteral("Mailhouse could not contact the update server. Please check your internet "
                            "connection and try again shortly."));
    QCOMPARE(f.endCodes, QList<int>{0});
    QVERIFY(!QFileInfo::exists(f.programFolder + QStringLiteral("never")));
    QVERIFY(!loading.Timer1()->isActive());
}

void TestLoading::updateRefusedWithoutHttps_data()
{
    // The rows hold a word rather than an address, since the server's port and the temporary
    // folder are known only while the test runs.
    QTest::addColumn<QString>("address");
    QTest::newRow("http") << "http";
    QTest::newRow("file") << "file";
    QTest::newRow("empty") << "";
}

void TestLoading::updateRefusedWithoutHttps()
{
    QFETCH(QString, address);
    LoadingFixture f;
    // With the plain base path the update would be passed over before its address was looked at,
    // as in updateNotTakenOverHttp(), and this test would prove nothing about the address.
    f.secureBasePath();
    // The file can really be fetched, so the missing request below comes from the refusal and not
    // from a dead link.
    f.server.serveFile("/update/korvanta_mhclient", "#!/bin/sh\n");
    QString url;
    if (address == u"http")
        url = QString::fromLatin1(f.server.origin()) + QStringLiteral("/update/korvanta_mhclient");
    else if (address == u"file")
        url = QStringLiteral("file://") + f.programFolder + QStringLiteral("x");
    f.updateRequired(url);
    TfrmLoading loading(f.programFolder);
    ModalSeam::queueResult(ModalResult::Ok);

    loading.vertimerTimer();

    // Requests other than the version check: the total less the ClientUpdate calls. Zero means the
    // plain address was not tried.
    QCOMPARE(f.server.requestCount() - f.server.requestCount(QStringLiteral("ClientUpdate")), 0);
    QVERIFY(!QFileInfo::exists(f.updateFile()));
    QVERIFY(f.updateStarts.isEmpty());
    // The user is told, and the process ends as after any update attempt.
    QVERIFY2(ModalSeam::lastShown().text.contains(QLatin1String("could not download its update")),
             qPrintable(ModalSeam::lastShown().text));
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestLoading::updateDownloadFails_data()
{
    QTest::addColumn<int>("status");
    // With -1 the server sends the whole body, as in the download that succeeds. With 1000 it
    // stops after 1000 of the 50000 bytes, so the reply has status 200 and is still incomplete.
    QTest::addColumn<qint64>("sendOnly");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<bool>("redirectToPlain");
    QTest::newRow("not found") << 404 << qint64(-1) << true << false;
    QTest::newRow("server error") << 500 << qint64(-1) << true << false;
    QTest::newRow("body cut short") << 200 << qint64(1000) << true << false;
    QTest::newRow("certificate not trusted") << 200 << qint64(-1) << false << false;
    QTest::newRow("redirect to plain http") << 302 << qint64(-1) << true << true;
}

void TestLoading::updateDownloadFails()
{
    QFETCH(int, status);
    QFETCH(qint64, sendOnly);
    QFETCH(bool, trusted);
    QFETCH(bool, redirectToPlain);
    LoadingFixture f;
    f.secureBasePath();
    // Takes back what the fixture set, so the server's certificate is no longer accepted and the
    // connection fails before a file is asked for.
    if (!trusted)
        setHttpsDownloadExtraCa({});
    TlsFileServer tls;
    // The target of the redirect exists, so following it would succeed and show up in the request
    // count at the end.
    f.server.serveFile("/plain/korvanta_mhclient", QByteArray(50000, 'u'));
    const QByteArray location =
        redirectToPlain ? f.server.origin() + "/plain/korvanta_mhclient" : QByteArray();
    tls.serve("/korvanta_mhclient", {status, QByteArray(50000, 'u'), sendOnly, location});
    f.updateRequired(tls.url(QStringLiteral("/korvanta_mhclient")));
    // An older download lying there does not count either.
    QVERIFY(writeFile(f.updateFile(), "old"));
    TfrmLoading loading(f.programFolder);
    ModalSeam::queueResult(ModalResult::Ok);

    loading.vertimerTimer();

    // The old file must be gone too. Had it stayed, a failed download would leave something that
    // looks like a finished update.
    QVERIFY(!QFileInfo::exists(f.updateFile()));
    QVERIFY(f.updateStarts.isEmpty());
    QVERIFY(ModalSeam::lastShown().text.contains(QLatin1String("could not download its update")));
    QCOMPARE(f.endCodes, QList<int>{0});
    // Without an accepted certificate no request reaches the server, so the list is checked only
    // for the other rows. There it holds the path once: a failed download is not repeated, and the
    // redirect is not followed back to this server.
    if (trusted)
        QCOMPARE(tls.requested(), QStringList{QStringLiteral("/korvanta_mhclient")});
    QCOMPARE(f.server.requestCount() - f.server.requestCount(QStringLiteral("ClientUpdate")), 0);
}

void TestLoading::updateDownloadedAndStarted()
{
    LoadingFixture f;
    f.secureBasePath();
    TlsFileServer tls;
    const QByteArray program(120000, 'p');
    // The fields are status, body, number of bytes to send and redirect target; -1 and an empty
    // target give a plain, complete reply.
    tls.serve("/updates/korvanta_mhclient", {200, program, -1, {}});
    f.updateRequired(tls.url(QStringLiteral("/updates/korvanta_mhclient")));
    TfrmLoading loading(f.programFolder);
    loading.ManifestLines = {QStringLiteral("check_directory,never")};

    loading.vertimerTimer();

    QCOMPARE(readFile(f.updateFile()), program);
    // A newly written file has no execute right on Linux, so the download has to add it before the
    // program can be started.
    QVERIFY(QFileInfo(f.updateFile()).isExecutable());
    QCOMPARE(f.updateStarts.size(), 1);
    QCOMPARE(f.updateStarts.first().program, f.updateFile());
    QVERIFY(f.updateStarts.first().arguments.isEmpty()); // the new console starts without options
    QCOMPARE(ModalSeam::shownCount(), 0);
    QCOMPARE(f.endCodes, QList<int>{0});
    // The process ends after the update: no required files are looked at.
    QVERIFY(!QFileInfo::exists(f.programFolder + QStringLiteral("never")));
}

void TestLoading::updateInstructionTrusted_data()
{
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("https") << "https://mail.example/qvws/" << true;
    // URL schemes ignore case, so capitals must make no difference.
    QTest::newRow("https in capitals") << "HTTPS://mail.example/qvws/" << true;
    QTest::newRow("http") << "http://mail.example/qvws/" << false;
    QTest::newRow("https only in the path") << "http://mail.example/https://x/" << false;
    // Three slashes leave the host empty, so there is no server that the https could vouch for.
    QTest::newRow("no host") << "https:///qvws/" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLoading::updateInstructionTrusted()
{
    QFETCH(QString, basePath);
    QFETCH(bool, trusted);
    QCOMPARE(UpdateInstructionTrusted(basePath), trusted);
}

void TestLoading::updateNotTakenOverHttp()
{
    // Anyone between the console and a plain http server can answer the version check.
    LoadingFixture f;
    // The fixture's base path is left as it is, plain http, while the update's own address is
    // https. The base path alone must be enough to turn the update down.
    TlsFileServer tls;
    tls.serve("/updates/korvanta_mhclient", {200, QByteArray(1000, 'p'), -1, {}});
    f.updateRequired(tls.url(QStringLiteral("/updates/korvanta_mhclient")));
    TfrmLoading loading(f.programFolder);
    loading.ManifestLines = {QStringLiteral("check_directory,cache")};

    loading.vertimerTimer();

    QCOMPARE(f.server.requestCount(QStringLiteral("ClientUpdate")), 1);
    // The file server was not contacted at all, so the decision fell before any download began.
    QVERIFY(tls.requested().isEmpty());
    QVERIFY(!QFileInfo::exists(f.updateFile()));
    QVERIFY(f.updateStarts.isEmpty());
    QVERIFY(f.endCodes.isEmpty());
    QCOMPARE(ModalSeam::shownCount(), 0);
    QCOMPARE(loading.lblMsg()->text(),
             QStringLiteral("Updates need a secure connection. Starting without the update."));
    // The notice stays up for a while before the start goes on, so at this point Timer1 has not
    // been the one to check.
    QVERIFY(loading.tmrNotice()->isActive());

    // Then the start goes on without the update.
    loading.checkRequiredFiles();
    QVERIFY(QFileInfo(f.programFolder + QStringLiteral("cache")).isDir());
    QVERIFY(loading.Timer1()->isActive());
    QVERIFY(f.endCodes.isEmpty());
}

void TestLoading::oneHourLimit()
{
    LoadingFixture f;
    TfrmLoading loading(f.programFolder);
    // In milliseconds: 60 * 60 * 1000 = 3600000, one hour. The handler is then called by hand, so
    // the test does not wait.
    QCOMPARE(loading.Timer2()->interval(), 3600000);
    ModalSeam::queueResult(ModalResult::Ok);

    loading.Timer2Timer();

    QVERIFY(ModalSeam::lastShown().text.contains(QLatin1String("could not contact the update server")));
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestLoading::runsModallyAndClosesItself()
{
    LoadingFixture f;
    // With the marker in place the version check is skipped, so this test needs no answer from the
    // server.
    QVERIFY(writeFile(f.programFolder + QStringLiteral("execution.txt"), {}));
    TfrmLoading loading(f.programFolder);
    loading.ManifestLines = {QStringLiteral("check_directory,made")};

    // Here the window's own timers do the work inside a real event loop. If it did not close
    // itself, this call would not return.
    const int result = execModal(&loading);

    QCOMPARE(result, int(QDialog::Accepted));
    QVERIFY(QFileInfo(f.programFolder + QStringLiteral("made")).isDir());
    // The hour limit must be stopped on closing; if it fired later, it would report a failure and
    // end a console that had started properly.
    QVERIFY(!loading.Timer2()->isActive());
    QCOMPARE(loading.windowTitle(), QStringLiteral("Loading "));
    QCOMPARE(loading.lblVersion()->text(), QStringLiteral("version:") + GetShortVersion() + u' ');
    QVERIFY(f.endCodes.isEmpty());
}

void TestLoading::goesOnOnceShownWithoutWaiting()
{
    // The window's ticks only let it come up and close: once it has been painted, its work and its
    // closing follow in a few passes of the event loop, without waiting out a tick.
    LoadingFixture f;
    QVERIFY(writeFile(f.programFolder + QStringLiteral("execution.txt"), {}));
    TfrmLoading loading(f.programFolder);
    loading.ManifestLines = {QStringLiteral("check_directory,made")};
    loading.show();

    // The pass count bounds the loop, so a window that stays open fails the checks below instead
    // of hanging the test. processEvents() does not wait for new events, so a timer with a real
    // delay would not come due within these passes.
    for (int pass = 0; pass < 20 && loading.isVisible(); ++pass)
        QCoreApplication::processEvents();

    QVERIFY(!loading.isVisible());
    QCOMPARE(loading.result(), int(QDialog::Accepted));
    QVERIFY(QFileInfo(f.programFolder + QStringLiteral("made")).isDir());
    QVERIFY(f.endCodes.isEmpty());
}

void TestLoading::splitManifestLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("check") << "check,cef.pak,660007" << QStringList{"check", "cef.pak", "660007"};
    // The blank at the end separates nothing and must not add an empty fourth field.
    QTest::newRow("trailing blank") << "check,avformat-54.dll,1234 "
                                    << QStringList{"check", "avformat-54.dll", "1234"};
    QTest::newRow("blank separates") << "check libcef.dll 28768768"
                                     << QStringList{"check", "libcef.dll", "28768768"};
    // Inside quotes both the comma and the blank belong to the field, so this line has three
    // fields and not five.
    QTest::newRow("quoted") << "check,\"my file, v2.pak\",12"
                            << QStringList{"check", "my file, v2.pak", "12"};
    // Two quotes inside a quoted field stand for one, so the text remove,"a""b" gives the field
    // a"b.
    QTest::newRow("doubled quote") << "remove,\"a\"\"b\"" << QStringList{"remove", "a\"b"};
    QTest::newRow("empty field") << "check,,5" << QStringList{"check", "", "5"};
    // A comma at the end does open another field, unlike a blank at the end.
    QTest::newRow("ends with comma") << "remove," << QStringList{"remove", ""};
    // Even an empty line gives one empty field, so code that reads the first field finds one.
    QTest::newRow("empty line") << "" << QStringList{""};
    QTest::newRow("blanks only") << "   " << QStringList{""};
    QTest::newRow("one field") << "check" << QStringList{"check"};
}

void TestLoading::splitManifestLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QCOMPARE(SplitManifestLine(line), fields);
}

void TestLoading::manifestLines()
{
    // A CR LF pair counts as one break, and a lone CR or LF also ends a line, so the three breaks
    // give four lines.
    QCOMPARE(ManifestTextLines(QStringLiteral("a\r\nb\nc\rd")), (QStringList{"a", "b", "c", "d"}));
    // A break at the very end adds no empty line, while the next check shows that a blank line in
    // the middle is kept.
    QCOMPARE(ManifestTextLines(QStringLiteral("a\r\n")), QStringList{"a"});
    QCOMPARE(ManifestTextLines(QStringLiteral("a\r\n\r\nb")), (QStringList{"a", "", "b"}));
}

void TestLoading::shippedManifest()
{
    // Linux takes its browser engine from the system: the console needs no files from the server.
    const QStringList lines = ManifestResourceLines();
    QCOMPARE(lines, QStringList{QStringLiteral("set_manifest_repository,/client_required_files")});

    LoadingFixture f;
    QString path = QStringLiteral("/client_required_files");
    // files writes the repository address back into path, as the last check shows, so path has to
    // be declared first and outlive it.
    TRequiredFiles files(f.programFolder, QStringLiteral("https://h.example/ws/"), path);
    int downloads = 0;
    // Reports each download as failed. Had the manifest asked for a file, ProcessManifest() could
    // not have returned true without it.
    files.download = [&](const QString &, const QString &) {
        ++downloads;
        return false;
    };
    QVERIFY(files.ProcessManifest(lines));
    QCOMPARE(downloads, 0);
    QCOMPARE(path, QStringLiteral("https://h.example/ws//client_required_files/"));
}

void TestLoading::manifestCommands()
{
    LoadingFixture f;
    const QString folder = f.programFolder;
    // Ten bytes, matching the size in the manifest, so this file must not be fetched. wrong.pak
    // has three and must be.
    QVERIFY(writeFile(folder + QStringLiteral("right.pak"), QByteArray(10, 'r')));
    QVERIFY(writeFile(folder + QStringLiteral("wrong.pak"), QByteArray(3, 'w')));
    QVERIFY(writeFile(folder + QStringLiteral("cefclient.drc"), "x"));
    QString path = QStringLiteral("/client_required_files");
    TRequiredFiles files(folder, QStringLiteral("https://h.example/ws/"), path);
    QStringList fetched;
    QStringList status;
    files.onStatus = [&](const QString &text) { status << text; };
    files.download = [&](const QString &url, const QString &file) {
        // Each file is written with the size its manifest line gives: 10 bytes, or 0 for zero.pak.
        // Another size would count as a miss and lead to the retry question.
        fetched << url;
        return writeFile(file, QByteArray(file.endsWith(QLatin1String("zero.pak")) ? 0 : 10, 'd'));
    };
    // Answers No, so a single file that stays wrong after its download makes ProcessManifest()
    // return false.
    files.askRetryDownload = [](const QString &) { return false; };

    QVERIFY(files.ProcessManifest({
        QStringLiteral("set_manifest_repository,/client_required_files"),
        QStringLiteral("check,right.pak,10"),
        QStringLiteral("check,wrong.pak,10"),
        QStringLiteral("check,missing.pak,10"),
        QStringLiteral("check_directory,/locales/"),
        QStringLiteral("check,/locales/de.pak,10"),
        QStringLiteral("check,zero.pak"),         // no size: 0 bytes
        QStringLiteral("check,../escape.pak,10"), // outside the program folder: left alone
        QStringLiteral("unknown,thing"),
        QStringLiteral("remove"),
        QStringLiteral("remove,cefclient.drc"),
    }));

    const QString repository = QStringLiteral("https://h.example/ws//client_required_files/");
    // The order is that of the manifest. right.pak and ../escape.pak are absent. The leading slash
    // of /locales/de.pak is kept, so its address has two slashes after the repository folder.
    QCOMPARE(fetched, (QStringList{repository + QStringLiteral("wrong.pak"),
                                   repository + QStringLiteral("missing.pak"),
                                   repository + QStringLiteral("/locales/de.pak"),
                                   repository + QStringLiteral("zero.pak")}));
    QCOMPARE(QFileInfo(folder + QStringLiteral("wrong.pak")).size(), 10);
    QCOMPARE(QFileInfo(folder + QStringLiteral("locales/de.pak")).size(), 10);
    // The line that removes this file comes last, so its absence also shows that the unknown
    // command and the remove without a name did not stop the run.
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("cefclient.drc")));
    // folder ends in a slash, so dir() gives the program folder itself and "../" leads to the
    // place beside it where the file would have landed.
    QVERIFY(!QFileInfo::exists(QFileInfo(folder).dir().filePath(QStringLiteral("../escape.pak"))));
    QVERIFY(status.contains(QStringLiteral("Checking Manifest File...")));
    QVERIFY(status.contains(QStringLiteral("Checking File: right.pak")));
    QVERIFY(status.contains(QStringLiteral("Downloading File: wrong.pak")));
    QVERIFY(!status.contains(QStringLiteral("Downloading File: right.pak")));
}

void TestLoading::repository_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("below the base path") << "/files"
                                         << "https://h.example/ws//files/";
    QTest::newRow("absolute https") << "https://cdn.example/req/"
                                    << "https://cdn.example/req/";
    // Files the program runs with never come over a plain connection.
    QTest::newRow("plain http ignored") << "http://cdn.example/req/"
                                        << "https://h.example/ws//start/";
    // The blank is quoted because a bare one would only separate fields; this way it reaches the
    // command as a field holding one blank.
    QTest::newRow("blank ignored") << "\" \""
                                   << "https://h.example/ws//start/";
}

void TestLoading::repository()
{
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    LoadingFixture f;
    // The starting folder shows up in the result: where the command is ignored, the file is
    // fetched from "ws//start/".
    QString path = QStringLiteral("/start");
    TRequiredFiles files(f.programFolder, QStringLiteral("https://h.example/ws/"), path);
    QStringList fetched;
    files.download = [&](const QString &url, const QString &file) {
        fetched << url;
        // One byte, as the manifest line says, so the file passes after a single download.
        return writeFile(file, "1");
    };
    QVERIFY(files.ProcessManifest(
        {QStringLiteral("set_manifest_repository,") + folder, QStringLiteral("check,a.pak,1")}));
    QCOMPARE(fetched, QStringList{expected + QStringLiteral("a.pak")});
}

void TestLoading::checkRetriesAndGivesUp()
{
    LoadingFixture f;
    QString path = QStringLiteral("/r");
    TRequiredFiles files(f.programFolder, QStringLiteral("https://h.example/"), path);
    int downloads = 0;
    QStringList asked;
    // Traced: download 1 fails, Yes (2 to 1); download 2 fails, Yes (1 to 0); download 3 fails,
    // and 0 > 0 is No. That makes three downloads and three questions.
    int yesLeft = 2;
    files.download = [&](const QString &, const QString &) {
        ++downloads;
        return false;
    };
    files.askRetryDownload = [&](const QString &file) {
        asked << file;
        return yesLeft-- > 0;
    };

    // The first miss downloads without asking, each further one asks first.
    QVERIFY(
        !files.ProcessManifest({QStringLiteral("check,a.pak,5"), QStringLiteral("check_directory,after")}));
    QCOMPARE(downloads, 3);
    QCOMPARE(asked, (QStringList{"a.pak", "a.pak", "a.pak"}));
    // Giving up on a file stops the manifest there, so the check_directory line after it is not
    // carried out.
    QVERIFY(!QFileInfo::exists(f.programFolder + QStringLiteral("after")));
}

void TestLoading::requiredFileOverHttps()
{
    LoadingFixture f;
    TlsFileServer tls;
    // The repository ends in a slash and the file name begins with one, so the path asked for has
    // two in a row.
    tls.serve("/req//locales/de.pak", {200, QByteArray(2390, 'l'), -1, {}});
    // Announces 3000 bytes and sends 100.
    tls.serve("/req/cut.pak", {200, QByteArray(3000, 'c'), 100, {}});
    QString path = QStringLiteral("/r");
    // No download function is set here, unlike in the tests above, so the files come through the
    // real https download.
    TRequiredFiles files(f.programFolder, QStringLiteral("https://unused.example/"), path);
    QStringList asked;
    files.askRetryDownload = [&](const QString &file) {
        asked << file;
        return false;
    };

    QVERIFY(files.ProcessManifest(
        {QStringLiteral("set_manifest_repository,") + tls.url(QStringLiteral("/req/")),
         QStringLiteral("check_directory,/locales/"), QStringLiteral("check,/locales/de.pak,2390")}));
    QCOMPARE(QFileInfo(f.programFolder + QStringLiteral("locales/de.pak")).size(), 2390);

    // A body cut short leaves no file behind and counts as a failed download.
    QVERIFY(!files.ProcessManifest({QStringLiteral("check,cut.pak,3000")}));
    QVERIFY(!QFileInfo::exists(f.programFolder + QStringLiteral("cut.pak")));
    QCOMPARE(asked, QStringList{"cut.pak"});
}

void TestLoading::retryQuestion_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("answer");
    QTest::newRow("top level, again") << "cef.pak"
                                      << ""
                                      << "cef.pak" << int(ModalResult::Yes);
    // The question shows folder and name apart: "/locales/de.pak" becomes "/locales/" and
    // "de.pak". A file at the top level has an empty path.
    QTest::newRow("language pack, give up") << "/locales/de.pak"
                                            << "/locales/"
                                            << "de.pak" << int(ModalResult::No);
}

void TestLoading::retryQuestion()
{
    QFETCH(QString, file);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(int, answer);
    LoadingFixture f;
    TfrmLoading loading(f.programFolder);
    ModalSeam::queueResult(answer);
    // Giving up brings a second dialog, which needs an answer of its own. After Yes there is only
    // one, so nothing more is queued.
    if (answer == ModalResult::No)
        ModalSeam::queueResult(ModalResult::Abort);

    const bool again = loading.AskRetryDownload(file);

    const auto shown = ModalSeam::shownDialogs();
    QCOMPARE(shown.first().text,
             QStringLiteral("There was a problem downloading a required file. \r\n\r\nPATH: ") + path +
                 QStringLiteral("\r\nNAME: ") + name + QStringLiteral("\r\n\r\nDo you want to try again?"));
    QCOMPARE(again, answer == ModalResult::Yes);
    if (again) {
        QCOMPARE(shown.size(), 1);
        QVERIFY(f.endCodes.isEmpty());
    } else {
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown.at(1).text.startsWith(QLatin1String("Unable to launch Mailhouse.")));
        QCOMPARE(f.endCodes, QList<int>{0});
    }
}

void TestLoading::finishUpdateReplacesProgram()
{
    LoadingFixture f;
    const QString installed = f.programFolder + QStringLiteral("korvanta_mhclient");
    // Running under the update's file name is what tells FinishSelfUpdate() that this is a
    // downloaded copy, which has to take the installed program's place.
    const QString running = f.programFolder + UpdateFileName();
    QVERIFY(writeFile(installed, "old program"));
    QVERIFY(writeFile(running, "new program"));
    // Set on the running copy, because the installed program must be executable afterwards in
    // order to be started.
    QFile::setPermissions(running, QFile::permissions(running) | QFileDevice::ExeOwner);
    int closeRequests = 0;

    const bool leftover = FinishSelfUpdate(
        running, f.programFolder,
        {running, QStringLiteral("wspath:https://h.example/"), QStringLiteral("kvpass:secret")}, 0,
        [&] { ++closeRequests; }, 200);

    // The result tells whether a leftover download was found and removed, not whether the update
    // worked; replacing the program therefore gives false.
    QVERIFY(!leftover);
    // Consoles still open are asked to close, once, since the program file is about to be
    // replaced.
    QCOMPARE(closeRequests, 1);
    QCOMPARE(readFile(installed), QByteArray("new program"));
    QVERIFY(QFileInfo(installed).isExecutable());
    QCOMPARE(f.consoleStarts.size(), 1);
    QCOMPARE(f.consoleStarts.first().program, installed);
    // Options go on, secrets do not.
    QCOMPARE(f.consoleStarts.first().arguments, QStringList{QStringLiteral("wspath:https://h.example/")});
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestLoading::finishUpdateFailsWhenLocked()
{
    LoadingFixture f;
    // A folder where the program should be cannot be removed like a file.
    const QString installed = f.programFolder + QStringLiteral("korvanta_mhclient");
    // Creates a folder with the program's name as the parent of this file.
    QVERIFY(writeFile(installed + QStringLiteral("/inside"), "x"));
    const QString running = f.programFolder + UpdateFileName();
    QVERIFY(writeFile(running, "new program"));
    ModalSeam::queueResult(ModalResult::Ok);

    // The result is not looked at. A program that cannot be replaced shows up as the message
    // below, with no console started and the process ended.
    FinishSelfUpdate(
        running, f.programFolder, {running}, 0, [] {}, 100);

    QCOMPARE(ModalSeam::lastShown().text,
             QStringLiteral("Failed to update client! Please reinstall the application."));
    QVERIFY(f.consoleStarts.isEmpty());
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestLoading::leftoverUpdatesRemoved()
{
    LoadingFixture f;
    const QString program = f.programFolder + QStringLiteral("korvanta_mhclient");
    QVERIFY(writeFile(program, "program"));
    // Started under the installed name, so there is nothing to replace and the close request must
    // not be made. QFAIL in the callback marks the test as failed if it is.
    QVERIFY(!FinishSelfUpdate(
        program, f.programFolder, {program}, 0, [] { QFAIL("no close request"); }, 100));

    // Only the console's own download goes; the user's files stay, whatever their ending.
    QVERIFY(writeFile(f.programFolder + UpdateFileName(), "left over"));
    // The names differ from the download's in stem, in ending or only in the case of the ending,
    // so the comparison must cover the whole name and respect case.
    const QStringList kept = {QStringLiteral("notes.new"), QStringLiteral("NOTES.NEW"),
                              QStringLiteral("other.new"), QStringLiteral("korvanta_mhclient.NEW"),
                              QStringLiteral("notes.txt")};
    for (const QString &name : kept)
        QVERIFY(writeFile(f.programFolder + name, "kept"));
    // True this time, because a leftover was there to remove. The same call further down finds
    // none and gives false.
    QVERIFY(FinishSelfUpdate(program, f.programFolder, {program}, 0, {}, 100));
    QVERIFY(!QFileInfo::exists(f.programFolder + UpdateFileName()));
    for (const QString &name : kept)
        QVERIFY2(QFileInfo::exists(f.programFolder + name), qPrintable(name));
    QVERIFY(QFileInfo::exists(program));
    // Nothing left over: nothing found.
    QVERIFY(!FinishSelfUpdate(program, f.programFolder, {program}, 0, {}, 100));

    // A folder whose name holds ".new" is no downloaded copy.
    LoadingFixture g(QStringLiteral("mail.newsletters"));
    const QString inFolder = g.programFolder + QStringLiteral("korvanta_mhclient");
    QVERIFY(writeFile(inFolder, "program"));
    QVERIFY(!FinishSelfUpdate(
        inFolder, g.programFolder, {inFolder}, 0, [] { QFAIL("no close request"); }, 100));
    QVERIFY(QFileInfo::exists(inFolder));
    QVERIFY(g.endCodes.isEmpty());
    QVERIFY(g.consoleStarts.isEmpty());
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output is included below.
QTEST_MAIN(TestLoading)
#include "tst_loading.moc"
