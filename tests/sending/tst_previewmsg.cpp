/*
 * Drives the message preview window against a local SOAP test server and checks paging, record
 * entry, the spam report and downloads. PreviewFixture fills the session, redirects the folders,
 * installs recording hooks and then creates the window, which asks for record 1 by itself. The
 * cases click its buttons and compare what the window shows, what Session() holds and how many
 * calls the server counted. Helpers that need no window, such as spamReportHtml and emlFileName,
 * are called directly. An answer to a dialog has to be queued before the click that opens it,
 * because the click runs the modal code to its end.
 */
#include "server/WsFixture.h"

#include "content/design/MessagePreviewPage.h"
#include "foundation/ModalSeam.h"
#include "foundation/frmShowQVMessage.h"
#include "platform/SystemFolders.h"
#include "sending/preview/PreviewDownloads.h"
#include "sending/preview/PreviewPaging.h"
#include "sending/preview/SpamReportPage.h"
#include "sending/preview/frmPreviewMsg.h"
#include "shell/ModuleHooks.h"
#include "support/AppFailures.h"
#include "support/FileDialogSeam.h"
#include "support/WebEngineTestMain.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEngineSettings>
#include <QtTest>

#include <sys/stat.h>

using namespace QVWebServices;
using qv::test::HttpServerReply;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;
using S = QVSendMessageSoap;

namespace {

// The texts go in raw, so a case can pass markup and see what the report page makes of it. Points
// are a string, which lets "1.2" and "0,8" keep the decimal mark they were given.
std::shared_ptr<SAReportRow> reportRow(const QString &points, const QString &rule, const QString &desc)
{
    auto row = std::make_shared<SAReportRow>();
    row->points = points;
    row->rule = rule;
    row->desc = desc;
    return row;
}

// Gives the permission bits, or -1 when stat fails, so a missing path cannot be mistaken for one
// with the expected mode. stat follows symbolic links: for a link the result is the mode of its
// target.
int mode(const QString &path)
{
    struct stat info
    {
    };
    // The mask drops the file type and the special bits: a directory with st_mode 040700 gives
    // 0700.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// A preview window over a deployment of `total` recipients on a test server that renders each record
// as "msg-<record>".
struct PreviewFixture : WsFixture
{
    // One directory serves as all three folder roots. It is a member, so it outlives the
    // destructor's body, where the window is closed and the roots are reset, and is deleted after
    // that.
    QTemporaryDir folders;
    // The lists are filled by handlers that hold on to this fixture, which is why the destructor
    // takes the handlers away before the lists go.
    QStringList failures;
    QStringList messages;
    QStringList opened;
    std::unique_ptr<TfrmPreviewMsg> window;

    // The order matters: the window loads its first record while it is being set up, so the
    // folders, the hooks, the server's reply and the session must be ready before it is created.
    // The total reaches the window through Session().PreviewTotal, not through its constructor.
    explicit PreviewFixture(int total)
    {
        SetFolderRoots({folders.path(), folders.path(), folders.path()});
        ModalSeam::reset();
        // Installed before the window exists, so a failure during the first load lands in the list
        // too.
        collectAppFailures(failures);
        setMessageFormHandler([this](const QString &text) { messages.append(text); });
        setOpenDownloadedFileHandler([this](const QString &path) { opened.append(path); });
        // The reply repeats the record number of the request. PreviewMessageID therefore proves
        // which record was asked for: a request for record 3 leaves "msg-3" in the session.
        server.on(QStringLiteral("SAMPreviewEx")).handle([](const RecordedRequest &request) {
            const auto in = request.requestAs<S::SAMPreviewExRequest>();
            return TestSoapServer::responseReply(
                S::SAMPreviewExResponse{QStringLiteral("msg-%1").arg(in.RecordNumber)});
        });
        QVSession &s = Session();
        s.DeploymentID = 55;
        s.PreviewTotal = total;
        // The address of a shown message is this URL, a question mark and the message ID, for
        // example ".../content/acme/?msg-1". The closing slash belongs to the expected address.
        s.CurrentClient.ContentURL = server.url() + QStringLiteral("/content/acme/");
        window = std::make_unique<TfrmPreviewMsg>(nullptr);
        window->show();
    }
    // The window goes first, while the handlers it may call still point to a living fixture. The
    // hooks are global, so they are emptied afterwards; left in place, they would reach into this
    // destroyed object from the next case.
    ~PreviewFixture()
    {
        window.reset();
        setOpenDownloadedFileHandler({});
        setMessageFormHandler({});
        setAppExceptionHandler({});
        ModalSeam::reset();
        // The temporary directory is deleted after this body, so no root may keep pointing to it.
        SetFolderRoots({});
    }

    // Counts from the start of the fixture and so includes the load made by the window itself:
    // with at least one recipient the count begins at 1.
    int previewCalls() const { return server.requestCount(QStringLiteral("SAMPreviewEx")); }
    // The enabled state as four digits in the order first, previous, next, last. Record 1 of 4
    // gives "0011", a record in the middle "1111" and the last one "1100". The Go button is not
    // part of it.
    QString buttons() const
    {
        QString state;
        for (QPushButton *b : {window->btnfirst(), window->btnprev(), window->btnnext(), window->btnlast()})
            state += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return state;
    }
    // Sends a real mouse event, which a disabled button ignores, so a click also tests whether the
    // button can be used at all.
    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
};

} // namespace

// Cases that need the window build a PreviewFixture of their own, so call counts, recorded
// messages and the shown record start afresh in them.
class TestPreviewMsg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // From here on QStandardPaths gives separate test locations instead of the user's own folders,
    // so it has to be set before the first case asks for a path.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Paging: one server call per record shown, the label, the edit and the buttons following.
    void paging()
    {
        PreviewFixture f(4);
        QVERIFY(f.failures.isEmpty());
        QCOMPARE(f.previewCalls(), 1);
        QCOMPARE(Session().PreviewMessageID, QStringLiteral("msg-1"));
        QCOMPARE(f.window->shownAddress().toString(),
                 f.server.url() + QStringLiteral("/content/acme/?msg-1"));
        QCOMPARE(f.window->lblCount()->text(), QStringLiteral("Preview 1 of 4"));
        QCOMPARE(f.window->pbCount()->maximum(), 4);
        QCOMPARE(f.buttons(), QStringLiteral("0011"));

        // Record 2 of 4 has neighbours on both sides, so all four buttons are on.
        f.click(f.window->btnnext());
        QCOMPARE(f.buttons(), QStringLiteral("1111"));
        f.click(f.window->btnprev());
        QCOMPARE(f.buttons(), QStringLiteral("0011"));
        f.click(f.window->btnlast());
        QCOMPARE(f.buttons(), QStringLiteral("1100"));
        QCOMPARE(f.window->txtRecordNumber()->text(), QStringLiteral("4"));
        QCOMPARE(f.window->pbCount()->value(), 4);
        QCOMPARE(Session().PreviewMessageID, QStringLiteral("msg-4"));
        f.click(f.window->btnfirst());
        QCOMPARE(f.window->lblCount()->text(), QStringLiteral("Preview 1 of 4"));
        // The first load and four clicks make five. Record 1 was shown three times and asked for
        // three times, so a message seen before is not taken from a cache.
        QCOMPARE(f.previewCalls(), 5);

        f.window->txtRecordNumber()->setText(QStringLiteral("3"));
        f.click(f.window->btnGo());
        QCOMPARE(f.buttons(), QStringLiteral("1111"));
        QCOMPARE(Session().PreviewMessageID, QStringLiteral("msg-3"));
        // Typing the number and pressing Go cost one call together, the sixth.
        QCOMPARE(f.previewCalls(), 6);
        QVERIFY(f.failures.isEmpty());
    }

    // Go with what is not a record: the message, the edit back at the position, no server call.
    void goRefuses_data()
    {
        // Two refusals are told apart: text that is no integer, and an integer outside 1 to the
        // number of recipients, which is 4 here. Zero and 5 are the nearest values on either side
        // of that range.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("letters") << "abc"
                                 << "Please Enter an Integer Value";
        QTest::newRow("zero") << "0"
                              << "Please enter a valid record number.";
        QTest::newRow("past the end") << "5"
                                      << "Please enter a valid record number.";
        // Starts with a valid record number, so it shows that the text is refused as a whole and
        // not cut down to 2.
        QTest::newRow("fraction") << "2.5"
                                  << "Please Enter an Integer Value";
    }
    void goRefuses()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        PreviewFixture f(4);
        // Moves to record 2 first, so the restored edit can be told from the initial 1. The first
        // load and this click are the two calls expected below; the refused Go adds none.
        f.click(f.window->btnnext());
        // The click on Go does not return until the message box is closed, so the answer must be
        // waiting beforehand.
        ModalSeam::queueResult(ModalResult::Ok);
        f.window->txtRecordNumber()->setText(typed);
        f.click(f.window->btnGo());
        QVERIFY(ModalSeam::lastShown().text.contains(message));
        QCOMPARE(f.window->txtRecordNumber()->text(), QStringLiteral("2"));
        QCOMPARE(f.previewCalls(), 2);
    }

    // One recipient: nothing to page to, and Go with 1 shows the same message again.
    void oneRecipient()
    {
        PreviewFixture f(1);
        QCOMPARE(f.buttons(), QStringLiteral("0000"));
        // Nothing is typed: the edit already holds the current position, 1, which is in range, so
        // Go loads the record a second time.
        f.click(f.window->btnGo());
        QCOMPARE(f.buttons(), QStringLiteral("0000"));
        QCOMPARE(Session().PreviewMessageID, QStringLiteral("msg-1"));
        QCOMPARE(f.previewCalls(), 2);
    }

    // With a total of 0 no record number is valid. The window then asks the server for nothing and
    // reports through the message form hook, which has already been called when the constructor of
    // the fixture returns.
    void noRecipients()
    {
        PreviewFixture f(0);
        QCOMPARE(f.previewCalls(), 0);
        QCOMPARE(f.messages.size(), 1);
        QVERIFY(f.messages.at(0).startsWith(QStringLiteral("There are no list entries to preview.")));
        QCOMPARE(f.buttons(), QStringLiteral("0000"));
        // Go is clicked as well because buttons() says nothing about it; the unchanged count shows
        // that it has no record to ask for either.
        for (QPushButton *button : {f.window->btnnext(), f.window->btnlast(), f.window->btnGo()})
            f.click(button);
        QCOMPARE(f.previewCalls(), 0);
    }

    // The message runs no script and reads no local file; only the console's load of the rendered
    // message's address, and web links, pass.
    void browserIsSafe()
    {
        PreviewFixture f(2);
        // Read from the page itself, because a page can override the attributes of its profile.
        const QWebEngineSettings *settings = f.window->browserPage()->settings();
        QVERIFY(!settings->testAttribute(QWebEngineSettings::JavascriptEnabled));
        QVERIFY(!settings->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));
        // The decision depends on the address alone and the function is static, so it is tested
        // without starting a navigation.
        QVERIFY(!MessagePreviewPage::isWebAddress(QUrl(QStringLiteral("file:///etc/passwd"))));
        QVERIFY(!MessagePreviewPage::isWebAddress(QUrl(QStringLiteral("javascript:alert(1)"))));
        QVERIFY(MessagePreviewPage::isWebAddress(QUrl(QStringLiteral("https://example.com/"))));
    }

    // The report page: every text escaped, UTF-8 and saying so, rows coloured in turn, numbers kept in
    // the decimal mark they came with.
    void spamReportPage()
    {
        SAReport report;
        report.score = QStringLiteral("2,50");
        report.Rows = {
            reportRow(QStringLiteral("1.2"), QStringLiteral("HTML_<b>"), QStringLiteral("a & b")),
            reportRow(QStringLiteral("0,8"), QStringLiteral("R2"), QStringLiteral("<script>x</script>")),
            reportRow(QStringLiteral("0.5"), QStringLiteral("R3"), QString::fromUtf8("Grüße"))};
        // The time is passed in, so the page does not depend on the clock.
        const QString html = spamReportHtml(report, QDateTime(QDate(2027, 1, 2), QTime(3, 4)));
        QVERIFY(html.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        QVERIFY(!html.contains(QStringLiteral("<script>")));
        // Needed beside the check above: the missing tag alone would also be true if the
        // description had been dropped instead of escaped.
        QVERIFY(html.contains(QStringLiteral("&lt;script&gt;x&lt;/script&gt;")));
        QVERIFY(html.contains(QStringLiteral("HTML_&lt;b&gt;")));
        QVERIFY(html.contains(QStringLiteral("a &amp; b")));
        // The score "2,50" loses its trailing zero and keeps its comma.
        QVERIFY(html.contains(QStringLiteral("<font size=\"4\">2,5&nbsp;")));
        // Picks the report rows by the way their line begins and takes the text between the first
        // two quotation marks, which is the colour. Three rows are needed to see the first colour
        // come back.
        QStringList colours;
        for (const QString &line : html.split(QStringLiteral("\r\n"))) {
            if (line.startsWith(QStringLiteral("<tr><td bgcolor=\"")))
                colours.append(line.section(QLatin1Char('"'), 1, 1));
        }
        QCOMPARE(colours, (QStringList{QStringLiteral("#EDEDED"), QStringLiteral("E0E0E0"),
                                       QStringLiteral("#EDEDED")}));
        QVERIFY(html.contains(QStringLiteral(">1.2</td>")));
        QVERIFY(html.contains(QStringLiteral(">0,8</td>")));

        QTemporaryDir folder;
        // The folder "temp" does not exist yet, so this also shows that writing creates it.
        const QString path = writeSpamReport(report, folder.filePath(QStringLiteral("temp")));
        QCOMPARE(path, folder.filePath(QStringLiteral("temp/SAreport.htm")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares bytes, not decoded text, so a file written in another encoding would not match.
        QVERIFY(file.readAll().contains(QStringLiteral("Grüße").toUtf8()));
    }

    // A number loses trailing zeros after its own decimal mark; text that is no number comes back
    // unchanged.
    void reportNumbers_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("full stop") << "2.5"
                                   << "2.5";
        QTest::newRow("comma") << "2,5"
                               << "2,5";
        QTest::newRow("trailing zero") << "2.50"
                                       << "2.5";
        QTest::newRow("whole") << "-3"
                               << "-3";
        QTest::newRow("not a number") << "n/a"
                                      << "n/a";
    }
    void reportNumbers()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(spamReportNumber(in), out);
    }

    // Spam Score: the report asked for the message on display, written, and shown through the viewer
    // hook; without a viewer in the build, the user is told so.
    void spamScoreButton()
    {
        PreviewFixture f(2);
        SAReport report;
        report.score = QStringLiteral("1.5");
        report.Rows = {reportRow(QStringLiteral("1.5"), QStringLiteral("R1"), QStringLiteral("<i>d</i>"))};
        f.server.on(QStringLiteral("GetSAReport"))
            .respondWith(S::GetSAReportResponse{std::make_shared<SAReport>(report)});
        // An empty hook stands for a build without the viewer module; the button then has to end
        // in a message, not in a call of an empty function.
        moduleHooks().showSpamScoreReport = {};
        f.click(f.window->btnFileMan());
        QVERIFY(f.failures.isEmpty());
        QCOMPARE(f.messages,
                 QStringList{QStringLiteral("The report viewer is not available in this build.")});
        // The report was the last request made, and it names the message on display, record 1.
        QCOMPARE(f.server.lastRequest().requestAs<S::GetSAReportRequest>().MessageID,
                 QStringLiteral("msg-1"));

        QString shownPath;
        QWidget *owner = nullptr;
        // The hook keeps references to the two locals above, so it must be emptied again before
        // they go out of scope.
        moduleHooks().showSpamScoreReport = [&](QWidget *w, const QString &path) {
            owner = w;
            shownPath = path;
        };
        f.click(f.window->btnFileMan());
        moduleHooks().showSpamScoreReport = {};
        QCOMPARE(owner, f.window.get());
        QVERIFY(shownPath.endsWith(QStringLiteral("/temp/SAreport.htm")));
        QFile file(shownPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("&lt;i&gt;d&lt;/i&gt;"));
        QVERIFY(f.window->ReportLines.size() > 8);
    }

    // An empty expected name means that the suggestion is refused. What passes is the last path
    // component, with "/" and "\" both taken as separators, if it ends in exactly ".eml" with
    // something before it and holds no control character.
    void emlNames_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "message.eml"
                               << "message.eml";
        QTest::newRow("folders dropped") << "../../.ssh/config.eml"
                                         << "config.eml";
        QTest::newRow("backslashes") << "..\\..\\x.eml"
                                     << "x.eml";
        QTest::newRow("other case") << "message.EML"
                                    << "";
        QTest::newRow("other type") << "message.eml.sh"
                                    << "";
        QTest::newRow("only the extension") << "dir/.eml"
                                            << "";
        QTest::newRow("control character") << "a\nb.eml"
                                           << "";
    }
    void emlNames()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, name);
        // A refusal comes back as an empty optional, which value_or turns into the empty string of
        // the table.
        QCOMPARE(emlFileName(suggested).value_or(QString()), name);
    }

    // Message files go into a folder of this user's alone, each under a name no file had.
    void privateTargets()
    {
        const QString folder = privateDownloadFolder();
        QVERIFY(!folder.isEmpty());
        // The system's temporary directory is shared between users, so the folder must lie
        // elsewhere.
        QVERIFY(!folder.startsWith(QDir::tempPath()));
        QCOMPARE(mode(folder), 0700);
        const QString a = freshDownloadTarget(folder, QStringLiteral("m.eml"));
        const QString b = freshDownloadTarget(folder, QStringLiteral("m.eml"));
        // Both calls ask for the same name and neither file is created in between, so the
        // difference cannot come from finding the first file on disk.
        QVERIFY(!a.isEmpty() && !b.isEmpty() && a != b);
        QVERIFY(!QFile::exists(a) && !QFile::exists(b));
        QCOMPARE(mode(QFileInfo(a).path()), 0700);

        // Loosened by someone: tightened again. A link in its place is not followed.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
        // The mode was 0705 before this call. The same folder comes back, closed to others again.
        QCOMPARE(privateDownloadFolder(), folder);
        QCOMPARE(mode(folder), 0700);
        QTemporaryDir elsewhere;
        // The folder has to go first, or the link could not take its name. The link leads to an
        // existing directory, so the refusal is due to the link and not to a missing target.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(elsewhere.path(), folder));
        QVERIFY(privateDownloadFolder().isEmpty());
        // The target function refuses the link by itself and does not rely on the caller having
        // checked the folder.
        QVERIFY(freshDownloadTarget(folder, QStringLiteral("m.eml")).isEmpty());
        // Removes the link and not its target, so that later cases can create the real folder here
        // again.
        QVERIFY(QFile::remove(folder));
    }

    // A message file is opened only once it came whole; a failed download says so and opens nothing.
    void emlDownload()
    {
        PreviewFixture f(2);
        // The base URL of the server already ends in "/qvws", so this path answers the address
        // built below with "/files/offer.eml".
        f.server.serveFile("/qvws/files/offer.eml", "From: a@b.example\r\n\r\nHello");
        const QUrl good(f.server.url() + QStringLiteral("/files/offer.eml"));
        // The signal carries the path of the file first and the success flag second.
        QSignalSpy finished(f.window.get(), &TfrmPreviewMsg::downloadFinished);
        f.window->ChromiumBrowserBeforeDownload(QStringLiteral("../offer.eml"), good);
        // The signal has arrived when the call returns, so the download needs no further waiting.
        QCOMPARE(finished.size(), 1);
        QVERIFY(finished.at(0).at(1).toBool());
        QCOMPARE(f.opened.size(), 1);
        const QString stored = f.opened.at(0);
        QCOMPARE(QFileInfo(stored).fileName(), QStringLiteral("offer.eml"));
        // The slash keeps a neighbouring folder whose name merely begins the same way from
        // matching.
        QVERIFY(stored.startsWith(privateDownloadFolder() + QLatin1Char('/')));
        QFile file(stored);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("From: a@b.example\r\n\r\nHello"));

        f.server.onGet("/qvws/files/broken.eml", HttpServerReply::text(500, "no"));
        ModalSeam::queueResult(ModalResult::Ok);
        f.window->ChromiumBrowserBeforeDownload(QStringLiteral("broken.eml"),
                                                QUrl(f.server.url() + QStringLiteral("/files/broken.eml")));
        QCOMPARE(finished.size(), 2);
        QVERIFY(!finished.at(1).at(1).toBool());
        // The one file is still that of the first download.
        QCOMPARE(f.opened.size(), 1);
        QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("could not be downloaded")));
        // The signal names the intended path even on failure, and nothing may be left there.
        QVERIFY(!QFile::exists(finished.at(1).at(0).toString()));
    }

    // Any other file: the save dialog proposes its name; cancelled, nothing is fetched.
    void otherDownload()
    {
        PreviewFixture f(2);
        f.server.serveFile("/qvws/files/report.pdf", "%PDF-1.4");
        const QUrl url(f.server.url() + QStringLiteral("/files/report.pdf"));
        FileDialogSeen seen;
        cancelFileDialog(&seen);
        // Taken after the window has loaded its record, and counts requests of every kind, so even
        // a probe of the file's address would show.
        const int before = f.server.requestCount();
        f.window->ChromiumBrowserBeforeDownload(QStringLiteral("report.pdf"), url);
        QCOMPARE(seen.proposedName, QStringLiteral("report.pdf"));
        QCOMPARE(f.server.requestCount(), before);

        QTemporaryDir target;
        // Differs from the proposed name, so the file can be there only if the answer of the
        // dialog was used.
        const QString file = target.filePath(QStringLiteral("saved.pdf"));
        answerFileDialog(file);
        f.window->ChromiumBrowserBeforeDownload(QStringLiteral("report.pdf"), url);
        QVERIFY(QFile::exists(file));
        QVERIFY(f.opened.isEmpty());
    }
};

// The window holds a web engine page, so the project's own main is used here in place of
// QTEST_MAIN. The moc file is included because the Q_OBJECT class is defined in a source file.
QV_WEBENGINE_TEST_MAIN(TestPreviewMsg)
#include "tst_previewmsg.moc"
