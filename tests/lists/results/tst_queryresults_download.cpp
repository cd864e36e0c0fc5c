/*
 * Tests the download of query results into a CSV file: the header line, the times shown, the
 * optimizer that fetches pages of 3000 records, and the dialog around it. The optimizer may have
 * two requests under way, yet the pages must reach the file in order, so PagedServer holds back
 * the first page to provoke the wrong order. Tests of the optimizer call Start and then WaitFor
 * before they look at its results or the file. The dialog tests run against the sandbox server and
 * let events run until the dialog closes by itself.
 */
#include "SandboxServer.h"
#include "support/SandboxLogin.h"

#include "lists/results/DownloadOptimizer.h"
#include "lists/results/frmDownloadList.h"

#include "foundation/ModalSeam.h"
#include "foundation/Sha1.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "server/QVUtils.h"
#include "server/SessionHooks.h"
#include "server/WsFixture.h"

#include <QCheckBox>
#include <QFile>
#include <QListWidget>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace QVWebServices;
using LM = QVListManagerSoap;

namespace {

// A missing file and an empty one both give an empty array, so a test that cares about the
// difference has to ask QFile::exists.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The test server's CSV pages: "p<start>" lines, one per page, with the records the page holds, the
// first page answered last; the most requests it held at once is kept.
struct PagedServer
{
    // The counters are atomic because several requests can be handled at the same time. The total,
    // the delay and the page text are set by the test before the download starts.
    std::atomic<int> total{0};
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    int firstPageDelayMs = 300;
    QString pageText = QStringLiteral("p%1\n");

    void serve(qv::test::TestSoapServer &server)
    {
        server.on(QStringLiteral("GetQueryResultsCSV"))
            .handle([this](const qv::test::RecordedRequest &request) {
                const auto in = request.requestAs<LM::GetQueryResultsCSVRequest>();
                const int now = ++inFlight;
                // Raises the maximum without a lock. When another thread changes it first,
                // compare_exchange_weak reloads seen and the loop compares again, so it ends once
                // this count is stored or one at least as high is there.
                int seen = mostInFlight;
                while (now > seen && !mostInFlight.compare_exchange_weak(seen, now)) {
                }
                if (in.StartIndex == 1)
                    QThread::msleep(ulong(firstPageDelayMs));
                LM::GetQueryResultsCSVResponse out;
                // Counts the records that fall in the requested range, both ends included. With
                // 7000 in all, the page 6001 to 9000 holds 7000 - 6001 + 1 = 1000. With 2000 in
                // all, the page from 3001 gives -1000, which is clamped to 0, and its text stays
                // empty.
                out.RecordCount = std::clamp(total - in.StartIndex + 1, 0, in.EndIndex - in.StartIndex + 1);
                if (out.RecordCount > 0)
                    out.result = pageText.arg(in.StartIndex);
                --inFlight;
                return qv::test::TestSoapServer::responseReply(out);
            });
    }
};

// The temporary directory is deleted together with this object, so the file has to be read while
// the run is in scope. Asking for the path creates no file.
struct DownloadRun
{
    QTemporaryDir dir;
    QString file() const { return dir.filePath(QStringLiteral("out.csv")); }
};

} // namespace

class TestQueryResultsDownload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void headerLine_data();
    void headerLine();
    void timesShown();
    void pagesReachTheFileInOrder_data();
    void pagesReachTheFileInOrder();
    void headerTakesTheRecordsLineEnd_data();
    void headerTakesTheRecordsLineEnd();
    void everyCharacterIsKept();
    void cancelAbortsTheTransfersInFlight();
    void failedPageEndsWithItsMessage();
    void dialogDownloadsFromTheSandbox();
    void dialogCancelsAndLeavesNoFile();
};

// A caption is quoted only if it holds a comma, a quote, a line feed or a carriage return, and
// quotes inside it are doubled. A blank alone doesn't call for quotes, as "Straße ✓" shows. The
// line ends in CR LF.
void TestQueryResultsDownload::headerLine_data()
{
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<bool>("includeId");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("plain") << QStringList{"Email", "City"} << false << QByteArray("Email,City\r\n");
    QTest::newRow("recipient id first")
        << QStringList{"Email"} << true << QByteArray("recipientid,Email\r\n");
    QTest::newRow("comma") << QStringList{"Last, First"} << false << QByteArray("\"Last, First\"\r\n");
    QTest::newRow("quote") << QStringList{"The \"key\""} << false << QByteArray("\"The \"\"key\"\"\"\r\n");
    QTest::newRow("line feed") << QStringList{"Two\nlines", "x"} << false
                               << QByteArray("\"Two\nlines\",x\r\n");
    QTest::newRow("carriage return") << QStringList{"A\rB"} << false << QByteArray("\"A\rB\"\r\n");
    // The literal is split after \x9F because a hexadecimal escape takes in every hex digit that
    // follows, and the "e" of "Straße" would become part of it.
    QTest::newRow("every character in UTF-8") << QStringList{"Straße ✓", "東京"} << false
                                              << QByteArray("Stra\xC3\x9F"
                                                            "e \xE2\x9C\x93,\xE6\x9D\xB1\xE4\xBA\xAC\r\n");
}

void TestQueryResultsDownload::headerLine()
{
    QFETCH(QStringList, captions);
    QFETCH(bool, includeId);
    QFETCH(QByteArray, line);
    QCOMPARE(csvHeaderLine(captions, includeId), line);
}

void TestQueryResultsDownload::timesShown()
{
    QCOMPARE(FormatSeconds(0), QStringLiteral("00:00:00"));
    QCOMPARE(FormatSeconds(3661), QStringLiteral("01:01:01"));
    // Hours are not wrapped into days: 90000 / 3600 is 25.
    QCOMPARE(FormatSeconds(90000), QStringLiteral("25:00:00"));
    QCOMPARE(remainingSeconds(5000, 0, 0, 100), qint64(-1));        // before the first page
    // The arguments are the time gone now, the time gone when the last records came, the records
    // by then, and all records, with times in milliseconds. 4000 ms for 3000 of 9000 records makes
    // 12000 ms in all, and 12000 - 4000 leaves 8 s.
    QCOMPARE(remainingSeconds(4000, 4000, 3000, 9000), qint64(8));  // 12 s in all, 4 gone
    QCOMPARE(remainingSeconds(20000, 4000, 3000, 9000), qint64(0)); // never below zero
    QCOMPARE(remainingSeconds(1400, 1000, 1000, 3000), qint64(2));  // 1.6 s rounds to 2
}

// Each row gives the record count, the start indexes that must be requested, and the text after
// the header. Pages are asked for in pairs, so 2000 records still cause a request for 3001, which
// brings nothing. With 0 records no request is made at all.
void TestQueryResultsDownload::pagesReachTheFileInOrder_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<QList<qint32>>("requested");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("three pages") << 7000 << QList<qint32>{1, 3001, 6001} << QByteArray("p1\np3001\np6001\n");
    QTest::newRow("5000 in one round") << 5000 << QList<qint32>{1, 3001} << QByteArray("p1\np3001\n");
    QTest::newRow("2000: the second page brings none")
        << 2000 << QList<qint32>{1, 3001} << QByteArray("p1\n");
    QTest::newRow("nothing to fetch") << 0 << QList<qint32>{} << QByteArray();
}

void TestQueryResultsDownload::pagesReachTheFileInOrder()
{
    QFETCH(int, records);
    QFETCH(QList<qint32>, requested);
    QFETCH(QByteArray, body);
    WsFixture f;
    PagedServer paged;
    paged.total = records;
    paged.serve(f.server);
    DownloadRun run;
    TDownloadOptimizer optimizer(WsFixture::token(), Session().WebServiceBasePath, {1, 2}, run.file(),
                                 "Email,City\n", records, false, 0);
    // Atomic because the callback may run on a thread other than the test's. It is set before
    // Start, so that even a very short run finds it.
    std::atomic<bool> ended{false};
    optimizer.OnTerminate = [&] { ended = true; };
    optimizer.Start();
    optimizer.WaitFor();
    QVERIFY(ended);
    QVERIFY(!optimizer.Error);
    QCOMPARE(readAll(run.file()), "Email,City\n" + body);
    QList<qint32> starts;
    for (const auto &request : f.server.requests(QStringLiteral("GetQueryResultsCSV"))) {
        const auto in = request.requestAs<LM::GetQueryResultsCSVRequest>();
        // Both ends of the range are included: 1 to 3000, then 3001 to 6000.
        QCOMPARE(in.EndIndex, in.StartIndex + 2999);
        QCOMPARE(in.Fields, (ArrayOfInt{1, 2}));
        QCOMPARE(in.Token, WsFixture::token());
        starts.append(in.StartIndex);
    }
    // Two requests under way can be recorded in either order, so the start indexes are sorted
    // before they are compared. The order of the pages themselves is checked in the file.
    std::sort(starts.begin(), starts.end());
    QCOMPARE(starts, requested);
    QCOMPARE(optimizer.Downloaded.load(), records);
    // No more than two requests overlap, and no more than two pages wait in memory. While the
    // first page is held back the second has to be kept, and this bound shows that the optimizer
    // doesn't run further ahead meanwhile.
    QVERIFY(paged.mostInFlight <= 2);
    QVERIFY(optimizer.peakPagesHeld() <= 2);
}

// The file has one line end: the header's follows the records the server sends, CR LF without any.
void TestQueryResultsDownload::headerTakesTheRecordsLineEnd_data()
{
    QTest::addColumn<QString>("pageText");
    QTest::addColumn<int>("records");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("CR LF records") << QStringLiteral("p%1\r\nq\r\n") << 2
                                   << QByteArray("Email\r\np1\r\nq\r\n");
    QTest::newRow("LF records") << QStringLiteral("p%1\nq\n") << 2 << QByteArray("Email\np1\nq\n");
    QTest::newRow("no records") << QStringLiteral("p%1\n") << 0 << QByteArray("Email\r\n");
}

// csvHeaderLine ends its line in CR LF, so the row with LF records shows that the optimizer
// changes the header's line end to match the first page. Without records there is nothing to match
// and the CR LF stays.
void TestQueryResultsDownload::headerTakesTheRecordsLineEnd()
{
    QFETCH(QString, pageText);
    QFETCH(int, records);
    QFETCH(QByteArray, file);
    WsFixture f;
    PagedServer paged;
    paged.total = records;
    paged.firstPageDelayMs = 0;
    paged.pageText = pageText;
    paged.serve(f.server);
    DownloadRun run;
    TDownloadOptimizer optimizer(WsFixture::token(), Session().WebServiceBasePath, {1}, run.file(),
                                 csvHeaderLine({QStringLiteral("Email")}, false), records, false, 0);
    optimizer.Start();
    optimizer.WaitFor();
    QVERIFY(!optimizer.Error);
    QCOMPARE(readAll(run.file()), file);
}

// Header and records hold characters outside Latin-1 and must come out as UTF-8. The file ends
// after the first page, whose start index 1 stands in the text, because ten records leave the
// second page empty.
void TestQueryResultsDownload::everyCharacterIsKept()
{
    WsFixture f;
    PagedServer paged;
    paged.total = 10;
    paged.firstPageDelayMs = 0;
    paged.pageText = QStringLiteral("Zürich ✓ 東京 %1\r\n");
    paged.serve(f.server);
    DownloadRun run;
    TDownloadOptimizer optimizer(WsFixture::token(), Session().WebServiceBasePath, {1}, run.file(),
                                 csvHeaderLine({QStringLiteral("Ort ✓")}, false), 10, false, 0);
    optimizer.Start();
    optimizer.WaitFor();
    QCOMPARE(QString::fromUtf8(readAll(run.file())), QStringLiteral("Ort ✓\r\nZürich ✓ 東京 1\r\n"));
}

void TestQueryResultsDownload::cancelAbortsTheTransfersInFlight()
{
    WsFixture f;
    QSemaphore release;
    std::atomic<int> answered{0};
    f.server.on(QStringLiteral("GetQueryResultsCSV")).handle([&](const qv::test::RecordedRequest &) {
        // Holds the answer until the test releases it. The limit of 20 s keeps a failing test from
        // blocking the server for good.
        release.tryAcquire(1, 20000);
        ++answered;
        LM::GetQueryResultsCSVResponse out;
        out.RecordCount = 3000;
        out.result = QStringLiteral("x\n");
        return qv::test::TestSoapServer::responseReply(out);
    });
    DownloadRun run;
    TDownloadOptimizer optimizer(WsFixture::token(), Session().WebServiceBasePath, {1}, run.file(), "h\n",
                                 9000, false, 0);
    optimizer.Start();
    // Terminate is called only when both requests have reached the server, so the cancel really
    // meets transfers under way and not an optimizer that has yet to start them.
    QVERIFY(f.server.waitForRequests(2, 5000, QStringLiteral("GetQueryResultsCSV")));
    optimizer.Terminate();
    optimizer.WaitFor();
    // Both requests are still held by the server: the optimizer ended without waiting for them.
    QCOMPARE(answered.load(), 0);
    QVERIFY(optimizer.Cancelled);
    // The header was written before any page came and is still there: the optimizer leaves its
    // file behind when cancelled. Removing it is up to the dialog.
    QCOMPARE(readAll(run.file()), QByteArray("h\n"));
    // Lets both handlers finish now instead of sitting out their time limit.
    release.release(2);
}

// The last constructor argument picks the call: 1 asks for the suppression results, where the
// other tests pass 0. A server fault must end the run with Error set and the server's own text,
// and must not look like a cancel.
void TestQueryResultsDownload::failedPageEndsWithItsMessage()
{
    WsFixture f;
    f.server.on(QStringLiteral("GetSuppressionQueryResultsCSV"))
        .fault(QStringLiteral("No query has been run in this session."), 4);
    DownloadRun run;
    TDownloadOptimizer optimizer(WsFixture::token(), Session().WebServiceBasePath, {}, run.file(), "Email\n",
                                 10, false, 1);
    optimizer.Start();
    optimizer.WaitFor();
    QVERIFY(optimizer.Error);
    QCOMPARE(optimizer.ErrorMessage(), QStringLiteral("No query has been run in this session."));
    QVERIFY(!optimizer.Cancelled);
}

void TestQueryResultsDownload::dialogDownloadsFromTheSandbox()
{
    const auto sandbox = startSandbox(QString(), QStringLiteral("Demo-pass1"));
    QVERIFY(sandbox);
    const QString token = sandboxToken(*sandbox, QStringLiteral("Demo-pass1"));
    const auto lists = GetQVListManagerSoap(sandbox->basePath());
    // Every character of a value reaches the file.
    sandbox->withState([](qv::sandbox::SandboxState &state) {
        // Gives one recipient of list 1 a value with a comma, quotes and characters outside
        // Latin-1, so it needs quoting, doubled quotes and UTF-8 all at once.
        const qint32 first = state.lists[1].rows.front().id;
        state.setValue(state.recipientById(first), 4, QStringLiteral("Zürich, ✓ \"東京\""));
        return 0;
    });
    auto criteria = std::make_shared<QVListCriteria>();
    criteria->IncludeLists = {1};
    const int count = lists->ExecuteListQuery(token, criteria);
    QVERIFY(count > 0);
    qint32 pageCount = 0;
    // Fetches the same fields directly, with the recipient ID included, to have the records the
    // file must hold. The query has to be executed first with the same token, as its results
    // belong to that session.
    const QString expected = lists->GetQueryResultsCSV(token, {1, 4}, 1, 3000, true, pageCount);

    ModalSeam::reset();
    DownloadRun run;
    // Replaces the file dialog by a fixed path. The chooser is shared by all instances and the
    // lambda refers to the local run, so it is replaced again before the test ends.
    TfrmDownloadList::saveFileChooser() = [&](QWidget *) { return run.file(); };
    TfrmDownloadList dialog;
    for (int id : {1, 2, 4}) {
        auto field = std::make_shared<QVQField>();
        field->ID = id;
        field->Name = id == 1   ? QStringLiteral("Email")
                      : id == 2 ? QStringLiteral("First Name")
                                : QStringLiteral("City ✓");
        dialog.Fields.append(field);
    }
    dialog.KeyFieldID = 1;
    dialog.RecordCount = count;
    dialog.QueryKind = 0;
    dialog.Token = token;
    dialog.BasePath = sandbox->basePath();
    QStringList messages;
    setMessageFormHandler([&](const QString &text) { messages.append(text); });
    // First tries to download with no column checked, which must give a message and start nothing.
    // Unchecking all columns then leaves the key field checked, and with City and the recipient ID
    // added the download can begin.
    ModalSeam::queueAction([&](QDialog *) {
        dialog.btnDownload()->click(); // nothing checked yet
        QVERIFY(!dialog.downloading());
        dialog.btnUncheckAllClick();
        QCOMPARE(dialog.Columns()->item(0)->checkState(), Qt::Checked); // the key stays
        dialog.Columns()->item(2)->setCheckState(Qt::Checked);
        dialog.chkIncludeID()->setChecked(true);
        dialog.btnDownload()->click();
        QVERIFY(dialog.downloading());
        // Waiting has to process events, because the dialog learns of the end of the download and
        // closes through the event loop. A plain sleep here would block it.
        QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 20000));
    });
    ModalSeam::queueResult(ModalResult::Ok); // "Download Complete"
    QCOMPARE(execModal(&dialog), 1);
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Download Complete")));
    QCOMPARE(messages, (QStringList{"At least one column must be selected."}));
    setMessageFormHandler({});
    const QByteArray file = readAll(run.file());
    QCOMPARE(QString::fromUtf8(file), QStringLiteral("recipientid,Email,City ✓\r\n") + expected);
    // One line end throughout: the header's is the records' CR LF.
    QVERIFY(expected.endsWith(QStringLiteral("\r\n")));
    // Equal counts mean that each line feed belongs to a CR LF pair.
    QCOMPARE(file.count('\n'), file.count("\r\n"));
    QVERIFY(file.contains("\"Z\xC3\xBCrich, \xE2\x9C\x93 \"\"\xE6\x9D\xB1\xE4\xBA\xAC\"\"\""));
    ModalSeam::reset();
    TfrmDownloadList::saveFileChooser() = [](QWidget *) { return QString(); };
    TeardownSession();
    resetSessionHooks();
}

// Cancels a suppression download while its page is still delayed. No fields are handed over, and
// the dialog then offers a single column and no recipient ID.
void TestQueryResultsDownload::dialogCancelsAndLeavesNoFile()
{
    const auto sandbox = startSandbox(QString(), QStringLiteral("Demo-pass1"));
    QVERIFY(sandbox);
    const QString token = sandboxToken(*sandbox, QStringLiteral("Demo-pass1"));
    auto criteria = std::make_shared<QVListCriteria>();
    criteria->IncludeLists = {4};
    const int count = GetQVListManagerSoap(sandbox->basePath())->ExecuteSuppressionListQuery(token, criteria);
    // The page is held back for 3000 ms, longer than the 2500 ms the dialog gets to close below. A
    // cancel that waited for the page would therefore fail the test.
    sandbox->withState([](qv::sandbox::SandboxState &state) { return state.csvPageDelayMs = 3000; });

    ModalSeam::reset();
    DownloadRun run;
    TfrmDownloadList::saveFileChooser() = [&](QWidget *) { return run.file(); };
    TfrmDownloadList dialog;
    dialog.RecordCount = count;
    dialog.QueryKind = 1;
    dialog.Token = token;
    dialog.BasePath = sandbox->basePath();
    bool fileDuringDownload = false;
    ModalSeam::queueAction([&](QDialog *) {
        QCOMPARE(dialog.Columns()->count(), 1);
        QVERIFY(!dialog.chkIncludeID()->isEnabled());
        // The one column is the key, which cannot be unchecked.
        dialog.Columns()->item(0)->setCheckState(Qt::Unchecked);
        QCOMPARE(dialog.Columns()->item(0)->checkState(), Qt::Checked);
        dialog.btnDownload()->click();
        QVERIFY(dialog.downloading());
        // The file exists as soon as the download has begun, so its absence at the end means that
        // the dialog removed it.
        fileDuringDownload = QFile::exists(run.file());
        dialog.btnDownload()->click(); // now it cancels
        QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 2500));
    });
    ModalSeam::queueResult(ModalResult::Ok); // "Download Cancelled"
    QCOMPARE(execModal(&dialog), 1);
    QVERIFY(fileDuringDownload);
    QVERIFY(!QFile::exists(run.file()));
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Download Cancelled")));
    ModalSeam::reset();
    // Drops the lambda that refers to the local run and leaves a chooser that returns an empty
    // path.
    TfrmDownloadList::saveFileChooser() = [](QWidget *) { return QString(); };
    TeardownSession();
    resetSessionHooks();
}

QTEST_MAIN(TestQueryResultsDownload)
#include "tst_queryresults_download.moc"
