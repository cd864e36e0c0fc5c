/*
 * Feeds console messages, addresses and file names to the console protocol and checks the visible
 * effects: calls recorded by the host, files on disk and the global dirty-document state. The
 * message tests set up a RecordingHost, hand it to a ConsoleProtocol, call handleMessage() and
 * then compare what the host recorded; the dump tests also read back the files written under the
 * host's folder. The dirty state is global and outlives a protocol object, so init() resets it
 * before each test function and each data row. The rules for names, origins and addresses are free
 * functions and are checked through tables or direct calls.
 */
#include "shell/ConsoleProtocol.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Records what the protocol asks of the console.
class RecordingHost : public ConsoleProtocolHost
{
public:
    // Decides whether a status text is expected: the same message gives one while this is true and
    // none while it is false.
    bool visible = true;
    QString basePath = QStringLiteral("http://127.0.0.1:8080/qvws/");
    // Empty until a test sets it. Tests that call handleMessage() point it below a temporary
    // directory first, so a dump cannot land anywhere else.
    QString folder;
    QStringList statusTexts;
    QList<QUrl> opened;
    QList<ConsoleDownload> downloads;

    bool webAreaVisible() const override { return visible; }
    // Records without looking at visible. An empty list in a hidden row therefore shows that the
    // protocol itself held the text back.
    void setStatusText(const QString &text) override { statusTexts << text; }
    void openExternalUrl(const QUrl &url) override { opened << url; }
    void downloadFile(const ConsoleDownload &download) override { downloads << download; }
    QString dumpFolder() const override { return folder; }
    QString webServiceBasePath() const override { return basePath; }
};

// A file that cannot be opened reads as empty bytes. A check that some text is absent would pass
// on that as well, so the tests pair such checks with a record count or a text that must be
// present.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the content of an existing file. Comparing the written size turns a short write into
// false, and the file is closed when the function returns, so a caller can go on to change its
// permissions.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test finds the private slots by name. A slot ending in _data fills the table for the slot of
// the same name without that suffix, which then runs once per row, so the two have to be renamed
// together.
class TestConsoleProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void messages_data();
    void messages();
    void documentStates();
    void browserWindowHandlesDocumentStatesOnly();

    void bareFileNames_data();
    void bareFileNames();
    void dumpFiles();
    void dumpAllMessages();
    void unsafeDumpNamesWriteNothing_data();
    void unsafeDumpNamesWriteNothing();
    void dumpRecordLayout();

    void trustedOrigins_data();
    void trustedOrigins();
    void trustedOriginsOfAModuleBehindTheClientAddress();
    void moduleAddresses();
    void creativeParameters_data();
    void creativeParameters();
    void loadErrorsLeftToPage_data();
    void loadErrorsLeftToPage();

private:
    // One directory for the whole run; nothing empties it between tests. Tests that write dumps
    // use sub-folders of their own, because messages() and documentStates() both check that "dump"
    // does not exist.
    QTemporaryDir m_dir;
};

void TestConsoleProtocol::init()
{
    QVERIFY(m_dir.isValid());
    WebModuleLoaded = false;
    // messages() and documentStates() count on an empty list at their start. Without this, a test
    // that stopped halfway would pass its entries on to the next one.
    clearWebDirtyState();
}

// Each row is one message with the effects it may have. An empty expected value means that the
// effect must not happen, except in downloadName, where it means that no name is proposed.
void TestConsoleProtocol::messages_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("basePath");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("status");          // expected status text, empty: none
    QTest::addColumn<QString>("opened");          // expected address opened, empty: none
    QTest::addColumn<QString>("downloadAddress"); // empty: no download
    QTest::addColumn<QString>("downloadName");

    const QString base = QStringLiteral("http://127.0.0.1:8080/qvws/");
    // The text between the marker's colon and the closing percent is shown behind " Status: ", so
    // "Saving..." becomes " Status: Saving...".
    QTest::newRow("status while shown")
        << "%CBDUMPMESSAGESTATUS:Saving...%" << base << true << " Status: Saving..."
        << ""
        << ""
        << "";
    QTest::newRow("status while hidden") << "%CBDUMPMESSAGESTATUS:Saving...%" << base << false << ""
                                         << ""
                                         << ""
                                         << "";
    // The marker matches in any letter case and anywhere in the line, but the text keeps its own
    // case: "Saved draft" is not upper-cased, unlike the messages in a dump file.
    QTest::newRow("marker in any case, text as logged")
        << "App: %cbDumpMessageStatus:Saved draft% done" << base << true << " Status: Saved draft"
        << ""
        << ""
        << "";
    // With no closing percent the text counts as empty, yet the status is still set. The result is
    // the bare prefix, not "Saving" and not silence.
    QTest::newRow("status without closing percent")
        << "%CBDUMPMESSAGESTATUS:Saving" << base << true << " Status: "
        << ""
        << ""
        << "";
    QTest::newRow("no marker") << "plain log line" << base << true << ""
                               << ""
                               << ""
                               << "";

    // OPENURL travels inside a status message, so with the web area shown both effects happen: the
    // address is opened and the whole text, OPENURL included, becomes the status.
    QTest::newRow("open https") << "%CBDUMPMESSAGESTATUS:OPENURL:https://example.com/help?a=1%" << base
                                << true << " Status: OPENURL:https://example.com/help?a=1"
                                << "https://example.com/help?a=1"
                                << ""
                                << "";
    // Hidden web area, so no status is expected, but the address is opened all the same:
    // visibility holds back the text only.
    QTest::newRow("open http, blanks trimmed")
        << "%CBDUMPMESSAGESTATUS:OPENURL: http://example.com/a %" << base << false << ""
        << "http://example.com/a"
        << ""
        << "";
    // The refused addresses run with the web area hidden, which leaves an empty opened list as the
    // result to look at.
    QTest::newRow("open file refused")
        << "%CBDUMPMESSAGESTATUS:OPENURL:file:///etc/passwd%" << base << false << ""
        << ""
        << ""
        << "";
    QTest::newRow("open javascript refused")
        << "%CBDUMPMESSAGESTATUS:OPENURL:javascript:alert(1)%" << base << false << ""
        << ""
        << ""
        << "";
    // The scheme has to match as a whole. A test for text starting with "http" would let httpx
    // through.
    QTest::newRow("open http-like scheme refused")
        << "%CBDUMPMESSAGESTATUS:OPENURL:httpx:run%" << base << false << ""
        << ""
        << ""
        << "";
    // The scheme is accepted here but the host is empty: the three slashes make /etc the path.
    QTest::newRow("open without host refused")
        << "%CBDUMPMESSAGESTATUS:OPENURL:http:///etc%" << base << false << ""
        << ""
        << ""
        << "";
    QTest::newRow("open program refused")
        << "%CBDUMPMESSAGESTATUS:OPENURL:/usr/bin/xterm%" << base << false << ""
        << ""
        << ""
        << "";

    // The request is appended to the base path plus "creativebuilder/". The percent of %20 must
    // not end the request, so the first percent after the marker cannot simply be taken as the
    // closing one. The proposed name is decoded to "My Report.csv" while the address keeps its
    // encoding.
    QTest::newRow("download relative")
        << "%DOWNLOADFILEREQUEST:download?file=My%20Report.csv%" << base << true << ""
        << ""
        << "http://127.0.0.1:8080/qvws/creativebuilder/download?file=My%20Report.csv"
        << "My Report.csv";
    // The missing slash is added before "creativebuilder/". Of id=3 and name=list.csv the last one
    // gives the file name; other rows call that parameter file or n, so its key does not matter.
    QTest::newRow("download relative, base without slash")
        << "%DOWNLOADFILEREQUEST:export?id=3&name=list.csv%"
        << "http://127.0.0.1:8080/qvws" << true << ""
        << ""
        << "http://127.0.0.1:8080/qvws/creativebuilder/export?id=3&name=list.csv"
        << "list.csv";
    // An https address is used as it is, without the base path. QUrl lower-cases the scheme, so
    // HTTPS in the message equals https in the expected address.
    QTest::newRow("download absolute")
        << "%downloadfilerequest:HTTPS://files.example.com/get?n=a.pdf%" << base << true << ""
        << ""
        << "https://files.example.com/get?n=a.pdf"
        << "a.pdf";
    // Only the proposed name is cut to its last part; the address still carries the full
    // parameter.
    QTest::newRow("download name with a path keeps its last part")
        << "%DOWNLOADFILEREQUEST:get?file=../../etc/passwd%" << base << true << ""
        << ""
        << "http://127.0.0.1:8080/qvws/creativebuilder/get?file=../../etc/passwd"
        << "passwd";
    // The last part ".." is no file name. The download is still requested, with an empty name.
    QTest::newRow("download name dot-dot proposes nothing")
        << "%DOWNLOADFILEREQUEST:get?file=..%" << base << true << ""
        << ""
        << "http://127.0.0.1:8080/qvws/creativebuilder/get?file=.."
        << "";
    // A file scheme does not make the request absolute. It is appended to the base like any
    // relative request, so the result stays an http address.
    QTest::newRow("download of a file address stays under the base")
        << "%DOWNLOADFILEREQUEST:file:///etc/passwd%" << base << true << ""
        << ""
        << "http://127.0.0.1:8080/qvws/creativebuilder/file:///etc/passwd"
        << "passwd";
    // The base path is a folder here and not a web address, so there is nothing to resolve the
    // request against and the host is not asked for a download.
    QTest::newRow("download refused without a web base") << "%DOWNLOADFILEREQUEST:get?file=a.csv%"
                                                         << "/opt/console/" << true << ""
                                                         << ""
                                                         << ""
                                                         << "";
}

void TestConsoleProtocol::messages()
{
    QFETCH(QString, message);
    QFETCH(QString, basePath);
    QFETCH(bool, visible);
    QFETCH(QString, status);
    QFETCH(QString, opened);
    QFETCH(QString, downloadAddress);
    QFETCH(QString, downloadName);

    RecordingHost host;
    host.visible = visible;
    host.basePath = basePath;
    // Set although no row asks for a dump, so that the check for a missing folder further down
    // looks at the place where a dump would have gone.
    host.folder = m_dir.filePath(QStringLiteral("dump"));
    ConsoleProtocol protocol(host);
    protocol.handleMessage(message);

    // An empty expected status stands for no call at all, so a row cannot express a call with an
    // empty text.
    QCOMPARE(host.statusTexts, status.isEmpty() ? QStringList() : QStringList{status});
    QCOMPARE(host.opened, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    // Has to come before the calls to first(), which need a non-empty list. QCOMPARE leaves the
    // function when it fails.
    QCOMPARE(host.downloads.size(), downloadAddress.isEmpty() ? 0 : 1);
    if (!downloadAddress.isEmpty()) {
        QCOMPARE(host.downloads.first().address, QUrl(downloadAddress));
        QCOMPARE(host.downloads.first().fileName, downloadName);
    }
    // None of these asks for a dump or changes a document.
    QVERIFY(!QDir(host.folder).exists());
    QVERIFY(DirtyDocuments.isEmpty());
    QVERIFY(!WebModuleDirty);
}

// Runs one protocol through a sequence of messages and checks the complete list of dirty documents
// after each.
void TestConsoleProtocol::documentStates()
{
    RecordingHost host;
    host.folder = m_dir.filePath(QStringLiteral("dump"));
    ConsoleProtocol protocol(host);

    // Each step starts from the list the one before it left, so the steps cannot be reordered. IDs
    // are trimmed and upper-cased: "documentid: doc2 :isdirty" adds DOC2 behind DOC1.
    const struct
    {
        const char *message;
        QStringList dirty;
    } steps[] = {
        {"DOCUMENTID:doc1:ISDIRTY", {"DOC1"}},
        {"documentid: doc2 :isdirty", {"DOC1", "DOC2"}},
        {"DOCUMENTID:DOC3:ISNOTDIRTY", {"DOC1", "DOC2"}}, // not listed: no change
        {"DOCUMENTID:DOC3:CLOSED", {"DOC1", "DOC2"}},
        {"DOCUMENTID:ISDIRTY", {"DOC1", "DOC2"}}, // two fields only
        {"DOCUMENTID:DOC2:ISDIRTY", {"DOC1"}},    // the second ISDIRTY takes it off
        {"a log line mentioning isdirty", {"DOC1"}},
        {"DOCUMENTID::DOC4:::ISDIRTY", {"DOC1", "DOC4"}}, // empty fields dropped
        {"DOCUMENTID:DOC1:CLOSED", {"DOC4"}},
        {"DOCUMENTID:DOC4:ISNOTDIRTY", {}},
    };
    for (const auto &step : steps) {
        protocol.handleMessage(QString::fromLatin1(step.message));
        QCOMPARE(DirtyDocuments, step.dirty);
        // The flag follows the list: it is true exactly while at least one document is listed.
        QCOMPARE(WebModuleDirty, !step.dirty.isEmpty());
    }
    QVERIFY(host.statusTexts.isEmpty());
    QVERIFY(!QDir(host.folder).exists());
}

void TestConsoleProtocol::browserWindowHandlesDocumentStatesOnly()
{
    // This function takes no host, so its effect can only be seen in the globals, the same ones a
    // ConsoleProtocol changes.
    handleBrowserWindowMessage(QStringLiteral("DocumentId:7:IsDirty"));
    QCOMPARE(DirtyDocuments, QStringList{"7"});
    QVERIFY(WebModuleDirty);
    // Dump and download markers mean nothing to the browser window.
    handleBrowserWindowMessage(QStringLiteral("%CONSOLEDUMP%%DOWNLOADFILEREQUEST:x?f=a.txt%"));
    QCOMPARE(DirtyDocuments, QStringList{"7"});
    // 7 was the last document listed, so closing it also takes the flag back to false.
    handleBrowserWindowMessage(QStringLiteral("DOCUMENTID:7:CLOSED"));
    QVERIFY(DirtyDocuments.isEmpty());
    QVERIFY(!WebModuleDirty);
}

void TestConsoleProtocol::bareFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("bare");
    QTest::newRow("plain") << "TRACE.TXT" << true;
    QTest::newRow("blank inside") << "my trace.txt" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot-dot") << ".." << false;
    QTest::newRow("parent path") << "../x" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("sub-folder") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    // Two dots in a row are refused anywhere in the name, even where they are not a path step.
    QTest::newRow("dot-dot inside") << "a..b" << false;
    QTest::newRow("control character") << "a\nb" << false;
    // The explicit length of 3 keeps the NUL inside the string. Without it the text would end
    // there and the row would test the plain name "a".
    QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3) << false;
    // Qt reads a path with a leading colon as a resource path. Further inside the name, as in the
    // next row, a colon is allowed.
    QTest::newRow("resource path") << ":x.txt" << false;
    QTest::newRow("colon inside") << "a:b.txt" << true;
    // This row and the next fix the limit: 255 characters pass, 256 do not.
    QTest::newRow("too long") << QString(256, u'x') << false;
    QTest::newRow("longest") << QString(255, u'x') << true;
}

void TestConsoleProtocol::bareFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, bare);
    QCOMPARE(isBareFileName(name), bare);
}

// Follows one protocol through several dumps. The steps build on each other: record counts and
// endings depend on what earlier messages wrote to the same file.
void TestConsoleProtocol::dumpFiles()
{
    RecordingHost host;
    host.folder = m_dir.filePath(QStringLiteral("user data"));
    ConsoleProtocol protocol(host);

    // The name is read from the upper-cased message; the folder is made on first use.
    protocol.handleMessage(QStringLiteral("%ConsoleDump%%DumpFile:trace.txt:%first <b>page</b>"));
    // The expected name has to be in upper case, since on a case-sensitive file system trace.txt
    // would be a different file.
    const QString trace = QDir(host.folder).filePath(QStringLiteral("TRACE.TXT"));
    QCOMPARE(protocol.lastDumpFile(), trace);
    QByteArray text = readAll(trace);
    // The markers are part of the record: the whole message is written in upper case and ends with
    // CR LF.
    QVERIFY(text.endsWith("\r\n%CONSOLEDUMP%%DUMPFILE:TRACE.TXT:%FIRST <B>PAGE</B>\r\n"));
    // Each record has one "Date: " line, so this counts records. Message text cannot add to the
    // count because it is upper-cased.
    QCOMPARE(text.count("Date: "), 1);
    // What the page logs is the user's alone, whatever the umask; an older, wider file is narrowed.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // Keeps just the group and other bits, so an empty result means that nobody but the owner has
    // access.
    const auto othersBits = [](const QString &path) {
        return QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                           QFileDevice::ReadOther | QFileDevice::WriteOther);
    };
    QCOMPARE(othersBits(trace), QFileDevice::Permissions());
    // The mask checks that read and write are set and execute is not. It also drops the separate
    // flags Qt may report for the current user, which would upset a direct comparison.
    QCOMPARE(QFile::permissions(trace) & (ownerOnly | QFileDevice::ExeOwner), ownerOnly);
    const QString older = QDir(host.folder).filePath(QStringLiteral("OLDER.TXT"));
    QVERIFY(writeAll(older, "kept\r\n"));
    // Sets the wider permissions explicitly, so the narrowing is tested whatever the umask gave
    // the new file.
    QVERIFY(QFile::setPermissions(older, ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    protocol.handleMessage(QStringLiteral("%CONSOLEDUMP%%DUMPFILE:older.txt:%more"));
    QCOMPARE(othersBits(older), QFileDevice::Permissions());
    // The earlier content is still at the start: the dump was appended, not written over it.
    QVERIFY(readAll(older).startsWith("kept\r\n"));

    protocol.handleMessage(QStringLiteral("%CONSOLEDUMP%%DUMPFILE:trace.txt:%second"));
    text = readAll(trace);
    QCOMPARE(text.count("Date: "), 2);
    QVERIFY(text.contains("FIRST") && text.endsWith("SECOND\r\n"));

    // CLEAR empties the named file before the new record is written, so the count drops from two
    // to one.
    protocol.handleMessage(QStringLiteral("%CONSOLEDUMP%%CLEAR%%DUMPFILE:trace.txt:%third"));
    text = readAll(trace);
    QCOMPARE(text.count("Date: "), 1);
    QVERIFY(!text.contains("FIRST") && text.endsWith("THIRD\r\n"));

    // Without a name: the default file. An end marker before the name does not empty it.
    protocol.handleMessage(QStringLiteral("%CONSOLEDUMP%plain"));
    // The default name is in lower case, unlike names taken from a message.
    QVERIFY(readAll(QDir(host.folder).filePath(QStringLiteral("consoledump.txt"))).endsWith("PLAIN\r\n"));
    // The first ":%" stands at index 1, ahead of DUMPFILE:, so the end of the name has to be
    // searched for from where the name starts. That gives late.log, written as LATE.LOG.
    protocol.handleMessage(QStringLiteral("x:%%CONSOLEDUMP%%DUMPFILE:late.log:%y"));
    QVERIFY(QFile::exists(QDir(host.folder).filePath(QStringLiteral("LATE.LOG"))));

    // A download's dump names the address it resolved to.
    protocol.handleMessage(QStringLiteral("%CONSOLEDUMP%%DOWNLOADFILEREQUEST:get?file=a.csv%"));
    QCOMPARE(host.downloads.size(), 1);
    // The file already holds the PLAIN record, hence endsWith. The message is upper-cased, but the
    // resolved address added behind it keeps its case.
    QVERIFY(readAll(QDir(host.folder).filePath(QStringLiteral("consoledump.txt")))
                .endsWith("%DOWNLOADFILEREQUEST:GET?FILE=A.CSV% <Added Base Path:"
                          "http://127.0.0.1:8080/qvws/creativebuilder/get?file=a.csv>\r\n"));
}

// Switches the dumping of all messages on and off again, and checks which messages around the two
// switches reach the default file.
void TestConsoleProtocol::dumpAllMessages()
{
    RecordingHost host;
    host.folder = m_dir.filePath(QStringLiteral("dump-all"));
    ConsoleProtocol protocol(host);
    const QString file = QDir(host.folder).filePath(QStringLiteral("consoledump.txt"));

    protocol.handleMessage(QStringLiteral("before"));
    QVERIFY(!QFile::exists(file));
    protocol.handleMessage(QStringLiteral("App: %startdumpallconsolemessages% Start Debug Log"));
    QVERIFY(protocol.dumpConsoleMessages());
    protocol.handleMessage(QStringLiteral("during"));
    protocol.handleMessage(QStringLiteral("%STOPDUMPALLCONSOLEMESSAGES%"));
    QVERIFY(!protocol.dumpConsoleMessages());
    protocol.handleMessage(QStringLiteral("after"));

    const QByteArray text = readAll(file);
    // The two records are the starting message itself and "during". The stopping message switches
    // dumping off before it would be written, so it leaves no record.
    QCOMPARE(text.count("Date: "), 2);
    QVERIFY(text.contains("START DEBUG LOG\r\n"));
    QVERIFY(text.contains("\r\nDURING\r\n"));
    QVERIFY(!text.contains("STOPDUMP") && !text.contains("AFTER") && !text.contains("BEFORE"));
}

// The refused names are expected in upper case because they are read from the upper-cased message.
void TestConsoleProtocol::unsafeDumpNamesWriteNothing_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("refusedName");
    QTest::newRow("parent path") << "%CONSOLEDUMP%%DUMPFILE:../x:%"
                                 << "../X";
    QTest::newRow("absolute") << "%CONSOLEDUMP%%DUMPFILE:/etc/passwd:%"
                              << "/ETC/PASSWD";
    QTest::newRow("sub-folder") << "%CONSOLEDUMP%%DUMPFILE:a/b:%"
                                << "A/B";
    QTest::newRow("dot-dot") << "%CONSOLEDUMP%%DUMPFILE:..:%"
                             << "..";
    // An empty name is refused; it does not fall back to the default file as a message without
    // DUMPFILE does.
    QTest::newRow("empty") << "%CONSOLEDUMP%%DUMPFILE::%"
                           << "";
    // The name ends at ":%" and not at the first colon, so the leading colon belongs to it and the
    // name is refused as a resource path.
    QTest::newRow("resource path") << "%CONSOLEDUMP%%DUMPFILE::trace.txt:%"
                                   << ":TRACE.TXT";
    // Has no CONSOLEDUMP marker. It gets as far as a dump only because the test turns on dumping
    // of all messages.
    QTest::newRow("while dumping all") << "%DUMPFILE:../../evil.sh:%"
                                       << "../../EVIL.SH";
}

void TestConsoleProtocol::unsafeDumpNamesWriteNothing()
{
    QFETCH(QString, message);
    QFETCH(QString, refusedName);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    RecordingHost host;
    // Two levels below the root, so that names climbing out would still land where the listings
    // look: "../x" in user, "../../evil.sh" in the root.
    host.folder = QDir(root.path()).filePath(QStringLiteral("user/data"));
    QVERIFY(QDir().mkpath(host.folder));
    ConsoleProtocol protocol(host);
    // On for all rows, so the checks also show that a message with a refused name is not written
    // to the default file instead.
    protocol.setDumpConsoleMessages(true);
    protocol.handleMessage(message);

    QCOMPARE(protocol.refusedDumpNames(), QStringList{refusedName});
    QVERIFY(protocol.lastDumpFile().isEmpty());
    // Hidden entries are included, so a file whose name starts with a dot would be noticed too.
    const auto entries = [](const QString &folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    QVERIFY(entries(host.folder).isEmpty());
    QCOMPARE(entries(QDir(root.path()).filePath(QStringLiteral("user"))), QStringList{"data"});
    QCOMPARE(entries(root.path()), QStringList{"user"});
}

void TestConsoleProtocol::dumpRecordLayout()
{
    const QDateTime when(QDate(2024, 3, 9), QTime(14, 5, 6));
    const QString record = consoleDumpRecord(QStringLiteral("MESSAGE"), when);
    // The date line stands between two rules of 52 dashes each.
    const QString rule(52, u'-');
    const QStringList lines = record.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 7); // six lines, each ended by CR LF
    QCOMPARE(lines.at(0), QStringLiteral(" "));
    QCOMPARE(lines.at(1), QStringLiteral(" "));
    QCOMPARE(lines.at(2), rule);
    // Built with the system locale, as the record is, so the test does not depend on the regional
    // settings of the machine: short format for the date, long format for the time.
    QCOMPARE(lines.at(3), QStringLiteral("Date: ") +
                              QLocale::system().toString(when.date(), QLocale::ShortFormat) + u' ' +
                              QLocale::system().toString(when.time(), QLocale::LongFormat));
    QCOMPARE(lines.at(4), rule);
    QCOMPARE(lines.at(5), QStringLiteral("MESSAGE"));
    QCOMPARE(lines.at(6), QString());
}

// The columns are the configured module address, the address the page is at now and the address of
// the script that logged. Page and script both have to match the module in scheme, host and port;
// path and query, such as the token, do not count.
void TestConsoleProtocol::trustedOrigins_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("trusted");

    const QString module = QStringLiteral("http://127.0.0.1:8080/qvws/creativebuilder/?token=t");
    QTest::newRow("own page, own script") << module << "http://127.0.0.1:8080/qvws/creativebuilder/"
                                          << "http://127.0.0.1:8080/qvws/creativebuilder/app.js" << true;
    QTest::newRow("other path of the origin") << module << "http://127.0.0.1:8080/other"
                                              << "http://127.0.0.1:8080/x.js" << true;
    QTest::newRow("host letter case") << "https://Builder.Example.com/cb"
                                      << "https://builder.example.com/cb/"
                                      << "https://BUILDER.example.com/app.js" << true;
    // 443 is the default port of https, so writing it out does not make another origin.
    QTest::newRow("default port written out") << "https://builder.example.com/cb"
                                              << "https://builder.example.com:443/cb/"
                                              << "https://builder.example.com/app.js" << true;
    QTest::newRow("script of a frame of another site")
        << module << "http://127.0.0.1:8080/qvws/creativebuilder/"
        << "https://www.youtube.com/embed.js" << false;
    QTest::newRow("inline frame") << module << "http://127.0.0.1:8080/qvws/creativebuilder/"
                                  << "about:srcdoc" << false;
    QTest::newRow("no source") << module << "http://127.0.0.1:8080/qvws/creativebuilder/"
                               << "" << false;
    // The script still matches the module, but the page does not, and that alone is enough to
    // refuse.
    QTest::newRow("page navigated away") << module << "https://evil.example.com/"
                                         << "http://127.0.0.1:8080/qvws/creativebuilder/app.js" << false;
    // Page and script agree with each other here, but not with the module: 8081 against 8080.
    QTest::newRow("other port") << module << "http://127.0.0.1:8081/qvws/creativebuilder/"
                                << "http://127.0.0.1:8081/app.js" << false;
    QTest::newRow("other scheme") << module << "https://127.0.0.1:8080/qvws/creativebuilder/"
                                  << "https://127.0.0.1:8080/app.js" << false;
    QTest::newRow("other host") << module << "http://localhost:8080/qvws/creativebuilder/"
                                << "http://localhost:8080/app.js" << false;
    // All three addresses are identical and still refused: a file address has no host that could
    // form an origin.
    QTest::newRow("file module") << "file:///opt/cb/index.html"
                                 << "file:///opt/cb/index.html"
                                 << "file:///opt/cb/index.html" << false;
    QTest::newRow("no module") << ""
                               << "http://127.0.0.1:8080/"
                               << "http://127.0.0.1:8080/a.js" << false;
}

void TestConsoleProtocol::trustedOrigins()
{
    QFETCH(QString, module);
    QFETCH(QString, page);
    QFETCH(QString, source);
    QFETCH(bool, trusted);
    QCOMPARE(isConsoleMessageTrusted(QUrl(module), QUrl(page), source), trusted);
}

void TestConsoleProtocol::trustedOriginsOfAModuleBehindTheClientAddress()
{
    // Loaded through the client's address in front of the module's own, the page may end up on either.
    const QList<QUrl> addresses = {
        QUrl(QStringLiteral("https://mh.example.com/go?u=http://cb.example.com/m/")),
        QUrl(QStringLiteral("http://cb.example.com/m"))};
    QVERIFY(isConsoleMessageTrusted(addresses, QUrl(QStringLiteral("http://cb.example.com/m/?token=t")),
                                    QStringLiteral("http://cb.example.com/m/app.js")));
    QVERIFY(isConsoleMessageTrusted(addresses, QUrl(QStringLiteral("https://mh.example.com/go")),
                                    QStringLiteral("https://mh.example.com/go")));
    // Page and script must share one of them.
    QVERIFY(!isConsoleMessageTrusted(addresses, QUrl(QStringLiteral("https://mh.example.com/go")),
                                     QStringLiteral("http://cb.example.com/m/app.js")));
    // Page and script share an origin, but it is not one of those in the list.
    QVERIFY(!isConsoleMessageTrusted(addresses, QUrl(QStringLiteral("https://other.example.com/")),
                                     QStringLiteral("https://other.example.com/a.js")));
}

// Pins how the addresses are put together: webModuleAddress() ends the path with a slash before
// the query, webBrowserAddress() does not.
void TestConsoleProtocol::moduleAddresses()
{
    const QString url = QStringLiteral("http://h/qvws/creativebuilder");
    QCOMPARE(webModuleAddress(url, QStringLiteral("T1"), QString()),
             QStringLiteral("http://h/qvws/creativebuilder/?token=T1"));
    QCOMPARE(webModuleAddress(url, QStringLiteral("T1"), QStringLiteral("kvcreativeid=5")),
             QStringLiteral("http://h/qvws/creativebuilder/?token=T1&kvcreativeid=5"));
    // The client's address goes in front as plain text. The module address behind it is not
    // percent-encoded, even though it becomes part of a query.
    QCOMPARE(webModuleAddress(url, QStringLiteral("T1"), QString(), QStringLiteral("https://mh/go?u=")),
             QStringLiteral("https://mh/go?u=http://h/qvws/creativebuilder/?token=T1"));
    QCOMPARE(webBrowserAddress(url, QStringLiteral("T1"), QString()),
             QStringLiteral("http://h/qvws/creativebuilder?token=T1"));
    QCOMPARE(webBrowserAddress(url, QStringLiteral("T1"), QStringLiteral("kvcreativeid=5&kvcreativecatid=2")),
             QStringLiteral("http://h/qvws/creativebuilder?token=T1&kvcreativeid=5&kvcreativecatid=2"));
}

void TestConsoleProtocol::creativeParameters_data()
{
    QTest::addColumn<int>("creative");
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("params");
    // An int like its columns, since Qt Test requires a row's values to have the type that the
    // column declares.
    const int none = NoCreativeID;
    QTest::newRow("neither") << none << none << "";
    QTest::newRow("creative only") << 42 << none << "kvcreativeid=42";
    QTest::newRow("category only") << none << 7 << "kvcreativecatid=7";
    QTest::newRow("both") << 42 << 7 << "kvcreativeid=42&kvcreativecatid=7";
    // Only NoCreativeID means absent. Zero and -5 are written like other IDs, so a check for
    // positive numbers would drop valid values.
    QTest::newRow("negative and zero") << -5 << 0 << "kvcreativeid=-5&kvcreativecatid=0";
}

void TestConsoleProtocol::creativeParameters()
{
    QFETCH(int, creative);
    QFETCH(int, category);
    QFETCH(QString, params);
    QCOMPARE(creativeParams(creative, category), params);
}

void TestConsoleProtocol::loadErrorsLeftToPage_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<bool>("leftToPage");
    QTest::newRow("module page") << "http://h/qvws/creativebuilder/?token=t" << true << false;
    // Blanks around the address do not keep it from being recognised.
    QTest::newRow("download content") << " http://h/downloadcontent.aspx?id=1 " << true << true;
    QTest::newRow("export") << "http://h/exporttocsv?x" << false << true;
    QTest::newRow("file download") << "http://h/downloadfile?f=a" << false << true;
    QTest::newRow("video") << "http://h/assetryvideo/1" << false << true;
    // The match is case-sensitive: "DownloadFile" is not "downloadfile", so this error is not left
    // to the page.
    QTest::newRow("letter case counts") << "http://h/DownloadFile?f=a" << true << false;
    // This row and the next share one address, and only the window differs: such errors are left
    // to the page in the main window but not in the browser window.
    QTest::newRow("youtube in the main window") << "https://www.youtube.com/embed/x" << true << true;
    QTest::newRow("youtube in the browser window") << "https://www.youtube.com/embed/x" << false << false;
}

void TestConsoleProtocol::loadErrorsLeftToPage()
{
    QFETCH(QString, address);
    QFETCH(bool, mainWindow);
    QFETCH(bool, leftToPage);
    QCOMPARE(isLoadErrorLeftToPage(address, mainWindow), leftToPage);
}

// A QCoreApplication is enough, so no display is needed. The .moc include is required because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestConsoleProtocol)
#include "tst_consoleprotocol.moc"
