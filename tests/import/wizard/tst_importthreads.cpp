// Import runs against the sandbox in the test's process: the order of the server calls, the counts
// reported per chunk, what the list holds afterwards, and how read errors, server faults, dropped
// connections, stalls and the user's abort end a run.

#include "import/readers/ImportFileReader.h"
#include "import/wizard/ImportReaderSource.h"
#include "import/wizard/ImportThreads.h"
#include "sandbox/SmallDemoData.h"

#include "SandboxServer.h"
#include "support/SandboxLogin.h"

#include "server/QVWebServices.h"
#include "server/soap/CurlTransport.h"
#include "server/soap/HTTPRIO.h"

#include "foundation/Sha1.h"
#include "platform/Windows1252.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace QVWebServices;
using qv::sandbox::SandboxImportControl;
using qv::sandbox::SandboxServer;
using Misbehaviour = SandboxImportControl::Misbehaviour;

namespace {

const QString password = QStringLiteral("Demo-pass1");
constexpr qint32 emailField = 1;
constexpr qint32 firstNameField = 2;

using Records = QList<QStringList>;

// Chunks of records laid out as the chunk buffer lays them out; chunk failAt (from 1) cannot be read.
class FakeSource : public ImportChunkSource
{
public:
    QList<Records> chunks;
    bool unicode = false;
    int failAt = 0;
    int read = 0;
    bool ended = false;

    Chunk readChunk(qint32, QByteArray &data) override
    {
        if (failAt == read + 1)
            return {Chunk::Kind::Error, 0, QStringLiteral("the disk is gone")};
        if (read >= chunks.size())
            return {Chunk::Kind::End, 0, {}};
        const Records &records = chunks.at(read++);
        if (unicode)
            data.append("\xFF\xFE", 2);
        for (const QStringList &record : records) {
            for (const QString &field : record) {
                if (unicode) {
                    data.append(reinterpret_cast<const char *>(field.utf16()), field.size() * 2);
                    data.append("\x0A\x0D", 2);
                } else {
                    data.append(Windows1252::fromUnicode(field));
                    data.append('\0');
                }
            }
        }
        return {Chunk::Kind::Records, qint32(records.size()), {}};
    }
    void endRead() override { ended = true; }
    qint32 estimatedTotal() const override { return qint32(chunks.size()) * 10; }
    qint32 readProgress() const override { return read * 10; }
};

// Chunk n of the test files: n records named after their chunk.
QList<Records> chunksOf(const QList<int> &sizes)
{
    QList<Records> chunks;
    for (int n = 0; n < sizes.size(); ++n) {
        Records records;
        for (int i = 0; i < sizes.at(n); ++i)
            records.append(
                {QStringLiteral("c%1r%2@x.org").arg(n + 1).arg(i + 1), QStringLiteral("N%1").arg(i)});
        chunks.append(records);
    }
    return chunks;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writes over the file in place and moves its modification time on, as a later save would.
bool rewrite(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    const QDateTime modified = QFileInfo(path).lastModified();
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(modified.addSecs(10), QFileDevice::FileModificationTime);
}

Records joined(const QList<Records> &chunks, int count)
{
    Records all;
    for (int i = 0; i < count && i < chunks.size(); ++i)
        all += chunks.at(i);
    return all;
}

// The calls a list run makes for these chunks, in order.
QStringList listCalls(int chunks, bool finalized = true)
{
    QStringList calls{QStringLiteral("InitializeListImport")};
    for (int n = 1; n <= chunks; ++n)
        calls << QStringLiteral("UploadData %1").arg(n) << QStringLiteral("InsertListData %1").arg(n);
    if (finalized)
        calls << QStringLiteral("FinalizeListImport");
    return calls;
}

// The line to the server. Requests sent one after the other on two connections may still reach
// the sandbox's connection threads the other way round (the protocol promises no more than the
// order in which requests go out), so an upload waits until every import request handed to the line
// before it has reached the server; one handed in later does not hold it back, so an upload the
// console sends too early still overtakes. importDelayMs holds back the import worker's requests
// before they go out, as a slow line would.
class TestLine : public qv::soap::SoapTransport
{
public:
    std::atomic<int> importDelayMs = 0;
    std::atomic<int> uploadDelayMs = 0;
    // How many import requests the server has taken so far.
    std::function<int()> importsArrived;

    qv::soap::HttpResponse post(const qv::soap::HttpRequest &request,
                                const qv::soap::TransportSettings &settings) override
    {
        if (isImport(request.soapAction)) {
            ++m_importsHandedIn;
            std::this_thread::sleep_for(std::chrono::milliseconds(importDelayMs));
        }
        if (request.soapAction.endsWith("UploadData")) {
            const int before = m_importsHandedIn;
            for (int waited = 0; importsArrived && importsArrived() < before && waited < 10000; waited += 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::this_thread::sleep_for(std::chrono::milliseconds(uploadDelayMs));
        }
        return m_curl.postBlocking(request, settings);
    }

    static bool isImport(const QByteArray &action)
    {
        return action.endsWith("InsertListData") || action.endsWith("InitializeListImport") ||
               action.endsWith("InsertTableData");
    }

private:
    qv::soap::CurlTransport m_curl;
    std::atomic<int> m_importsHandedIn = 0;
};

} // namespace

class TestImportThreads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void runs_data();
    void runs();
    void unicodeRun();
    void lookupTableRun();
    void nextUploadWaitsForTheImportRequest();
    void importOfAChunkOverlapsTheNextUpload();
    void readErrorEndsTheRunAsFailed_data();
    void readErrorEndsTheRunAsFailed();
    void serverFailureEndsTheRunAsFailed_data();
    void serverFailureEndsTheRunAsFailed();
    void failedStartSendsNothing();
    void userAbortFinalizes();
    void sourceNoticesAChangedFile_data();
    void sourceNoticesAChangedFile();
    void fileRewrittenDuringTheRunFails();

private:
    qint32 newList();
    Records listRecords(qint32 listId);
    QStringList calls();
    // Runs to the end; the statuses reported, in order.
    QList<TUploadImportStatus> run(TUploadImport &run);

    QTemporaryDir m_dir;
    QString m_dataFile;
    std::unique_ptr<SandboxServer> m_server;
    std::shared_ptr<QVListManagerSoap> m_lists;
    QString m_token;
    std::shared_ptr<TestLine> m_line;
};

void TestImportThreads::initTestCase()
{
    m_dataFile = m_dir.filePath(QStringLiteral("data.json"));
    QVERIFY(writeSmallDemoData(m_dataFile));
}

void TestImportThreads::init()
{
    m_server = startSandbox(m_dataFile, password);
    QVERIFY(m_server);
    m_line = std::make_shared<TestLine>();
    m_line->importsArrived = [server = m_server.get()] {
        return server->withState([](auto &state) {
            return int(std::count_if(state.importCalls.cbegin(), state.importCalls.cend(), [](const QString &call) {
                return call.startsWith(QLatin1String("Insert")) || call == QLatin1String("InitializeListImport");
            }));
        });
    };
    qv::soap::setDefaultTransport(m_line);
    m_lists = GetQVListManagerSoap(m_server->basePath());
    m_token = sandboxToken(*m_server, password);
}

void TestImportThreads::cleanup()
{
    m_server.reset();
    qv::soap::setDefaultTransport(nullptr);
}

qint32 TestImportThreads::newList()
{
    ArrayOfQVListField fields;
    for (qint32 id : {emailField, firstNameField}) {
        auto field = std::make_shared<QVListField>();
        field->ID = id;
        field->PrimaryKey = id == emailField;
        fields.append(field);
    }
    return m_lists->CreateRecipientList(m_token, QStringLiteral("Imported"), {}, 1, true, true, fields,
                                        nullptr, false);
}

Records TestImportThreads::listRecords(qint32 listId)
{
    std::shared_ptr<QVCursor> cursor;
    Records records;
    for (const auto &record :
         m_lists->GetListRecords(m_token, listId, 100000, cursor, QVPreviewDirection::QVPD_FIRST))
        records.append(record->Fields);
    return records;
}

QStringList TestImportThreads::calls()
{
    return m_server->withState([](auto &state) { return state.importCalls; });
}

QList<TUploadImportStatus> TestImportThreads::run(TUploadImport &run)
{
    QList<TUploadImportStatus> statuses;
    bool ended = false;
    run.OnStatus = [&](const TUploadImportStatus &status) {
        // The status arrives on the thread that made the run.
        QCOMPARE(QThread::currentThread(), run.thread());
        statuses.append(status);
    };
    run.OnTerminate = [&] { ended = true; };
    run.Start();
    run.WaitFor();
    if (!QTest::qWaitFor([&] { return ended; }, 5000))
        qWarning("the end event did not come");
    return statuses;
}

void TestImportThreads::runs_data()
{
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("one chunk") << QList<int>{3};
    QTest::newRow("three chunks") << QList<int>{4, 5, 2};
    QTest::newRow("nothing to read") << QList<int>{};
    // The reader finds the end only on the next read: one empty chunk goes and is reported.
    QTest::newRow("one empty chunk") << QList<int>{0};
}

void TestImportThreads::runs()
{
    QFETCH(QList<int>, sizes);
    const qint32 list = newList();
    FakeSource source;
    source.chunks = chunksOf(sizes);
    TUploadImport import(m_server->basePath(), {1, list, false, &source, {emailField, firstNameField}},
                         m_token);
    const QList<TUploadImportStatus> statuses = run(import);

    QVERIFY2(!import.Failed() && !import.Aborted(), qPrintable(import.ErrorMessage()));
    QCOMPARE(calls(), listCalls(int(sizes.size())));
    QCOMPARE(statuses.size(), sizes.size());
    int records = 0;
    for (int n = 0; n < statuses.size(); ++n) {
        records += sizes.at(n);
        QCOMPARE(statuses.at(n).Chunks, n + 1);
        QCOMPARE(statuses.at(n).LastChunkRecords, sizes.at(n));
        QCOMPARE(statuses.at(n).LastResult->Created, sizes.at(n));
        QCOMPARE(statuses.at(n).Created, records);
        QCOMPARE(statuses.at(n).Records, records);
        QCOMPARE(statuses.at(n).Percent, (n + 1) * 100.0 / sizes.size());
    }
    QCOMPARE(import.Status().Records, records);
    QCOMPARE(import.Status().CurrentChunkRecords, 0);
    QVERIFY(source.ended);
    QCOMPARE(listRecords(list), joined(source.chunks, int(sizes.size())));
}

void TestImportThreads::unicodeRun()
{
    const qint32 list = newList();
    FakeSource source;
    source.unicode = true;
    source.chunks = {{{QStringLiteral("\u4e2d@x.org"), QStringLiteral("line\r\nbreak")}},
                     {{QStringLiteral("z@x.org"), QStringLiteral("\u20ac\u0416")}}};
    TUploadImport import(m_server->basePath(), {1, list, true, &source, {emailField, firstNameField}},
                         m_token);
    run(import);
    QVERIFY2(!import.Failed(), qPrintable(import.ErrorMessage()));
    QCOMPARE(listRecords(list), joined(source.chunks, 2));
}

void TestImportThreads::lookupTableRun()
{
    const qint32 table =
        m_lists->CreateLookupTable(m_token, 1, QStringLiteral("Prices"), false, {QStringLiteral("Price")});
    FakeSource source;
    source.chunks = {{{"k1", "1.50"}, {"k2", "2.00"}}, {{"k3", "9"}}};
    TUploadImport import(m_server->basePath(), {2, table, false, &source, {0, 1}}, m_token);
    const QList<TUploadImportStatus> statuses = run(import);
    QVERIFY2(!import.Failed(), qPrintable(import.ErrorMessage()));
    QCOMPARE(calls(),
             (QStringList{"UploadData 1", "InsertTableData 1", "UploadData 2", "InsertTableData 2"}));
    QCOMPARE(statuses.size(), 2);
    QCOMPARE(statuses.last().Created, 3);
    QCOMPARE(m_server->withState([&](auto &state) { return state.lookupTables[table].rows.size(); }),
             size_t(3));

    // A file with nothing to read makes no call at all for a lookup table.
    m_server->withState([](auto &state) { state.importCalls.clear(); });
    FakeSource empty;
    TUploadImport nothing(m_server->basePath(), {3, table, false, &empty, {0, 1}}, m_token);
    run(nothing);
    QVERIFY(!nothing.Failed());
    QCOMPARE(calls(), QStringList{});
}

// The server imports what was uploaded last, so the next upload must not overtake the import request
// of the chunk before (nor, for the first chunk, the start of the import). Import requests held back
// for longer than an upload takes would let it do so; the counts per chunk show whether each import
// took its own chunk.
void TestImportThreads::nextUploadWaitsForTheImportRequest()
{
    m_line->importDelayMs = 150;
    m_line->uploadDelayMs = 20;
    const qint32 list = newList();
    FakeSource source;
    source.chunks = chunksOf({2, 3, 4});
    TUploadImport import(m_server->basePath(), {1, list, false, &source, {emailField, firstNameField}},
                         m_token);
    const QList<TUploadImportStatus> statuses = run(import);
    QVERIFY2(!import.Failed(), qPrintable(import.ErrorMessage()));
    QCOMPARE(calls(), listCalls(3));
    QCOMPARE(statuses.size(), 3);
    for (int n = 0; n < 3; ++n)
        QCOMPARE(statuses.at(n).LastResult->Created, source.chunks.at(n).size());
    QCOMPARE(listRecords(list), joined(source.chunks, 3));
}

// What the status page's worker tag reads: the first upload alone ("[U]"), then the import of chunk
// n beside the upload of chunk n+1 ("[I+U]"), then the last import alone ("[I]").
void TestImportThreads::importOfAChunkOverlapsTheNextUpload()
{
    m_server->withState([](auto &state) {
        state.importControl.uploadDelayMs = 250;
        state.importControl.importDelayMs = 250;
    });
    const qint32 list = newList();
    FakeSource source;
    source.chunks = chunksOf({2, 2, 2});
    TUploadImport import(m_server->basePath(), {1, list, false, &source, {emailField, firstNameField}},
                         m_token);
    QList<TUploadImportStatus> statuses;
    import.OnStatus = [&](const TUploadImportStatus &status) { statuses.append(status);
};
import.Start();
QTRY_VERIFY_WITH_TIMEOUT(!import.UploadParked(), 3000);
QVERIFY(import.ImportParked());
QCOMPARE(import.Status().CurrentChunkRecords, 2);
QTRY_VERIFY_WITH_TIMEOUT(!import.UploadParked() && !import.ImportParked(), 3000);
QTRY_VERIFY_WITH_TIMEOUT(statuses.size() == 2, 3000);
QTRY_VERIFY_WITH_TIMEOUT(import.UploadParked() && !import.ImportParked(), 3000);
import.WaitFor();
QVERIFY2(!import.Failed(), qPrintable(import.ErrorMessage()));
QCOMPARE(statuses.size(), 3);
QCOMPARE(listRecords(list), joined(source.chunks, 3));
}

void TestImportThreads::readErrorEndsTheRunAsFailed_data()
{
    QTest::addColumn<int>("failAt");
    QTest::newRow("first chunk") << 1;
    QTest::newRow("second chunk") << 2;
    QTest::newRow("after the last chunk") << 4;
}

void TestImportThreads::readErrorEndsTheRunAsFailed()
{
    QFETCH(int, failAt);
    const qint32 list = newList();
    FakeSource source;
    source.chunks = chunksOf({2, 3, 4});
    source.failAt = failAt;
    TUploadImport import(m_server->basePath(), {1, list, false, &source, {emailField, firstNameField}},
                         m_token);
    const QList<TUploadImportStatus> statuses = run(import);

    QVERIFY(import.Failed());
    QVERIFY(import.Aborted());
    QVERIFY2(import.ErrorMessage().contains(QStringLiteral("Chunk %1").arg(failAt)) &&
                 import.ErrorMessage().contains(QStringLiteral("the disk is gone")),
             qPrintable(import.ErrorMessage()));
    // The chunks read before the error are imported; the server did nothing wrong, so the import is
    // closed.
    const int confirmed = failAt - 1;
    QCOMPARE(statuses.size(), confirmed);
    QCOMPARE(import.Status().Records, joined(source.chunks, confirmed).size());
    QCOMPARE(calls(), listCalls(confirmed));
    QCOMPARE(listRecords(list), joined(source.chunks, confirmed));
    QVERIFY(source.ended);
}

void TestImportThreads::serverFailureEndsTheRunAsFailed_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("verb");
    const QList<std::pair<const char *, Misbehaviour>> ways{
        {"fault", Misbehaviour::Fault}, {"dropped", Misbehaviour::Drop}, {"stall", Misbehaviour::Stall}};
    for (const auto &[name, how] : ways) {
        QTest::addRow("upload 2, %s", name) << "UploadData" << 2 << int(how) << "uploaded";
        QTest::addRow("import 2, %s", name) << "InsertListData" << 2 << int(how) << "imported";
    }
    QTest::newRow("upload 1, fault") << "UploadData" << 1 << int(Misbehaviour::Fault) << "uploaded";
    QTest::newRow("import 3 (the last), fault")
        << "InsertListData" << 3 << int(Misbehaviour::Fault) << "imported";
}

void TestImportThreads::serverFailureEndsTheRunAsFailed()
{
    QFETCH(QString, operation);
    QFETCH(int, chunk);
    QFETCH(int, how);
    QFETCH(QString, verb);
    m_server->withState([&](auto &state) {
        state.importControl.failOperation = operation;
        state.importControl.failChunk = chunk;
        state.importControl.failHow = Misbehaviour(how);
        state.importControl.stallMs = 5000;
    });
    const qint32 list = newList();
    FakeSource source;
    source.chunks = chunksOf({2, 3, 4});
    TUploadImport import(m_server->basePath(), {1, list, false, &source, {emailField, firstNameField}},
                         m_token);
    import.CallStallTimeoutMs = 400;
    const QList<TUploadImportStatus> statuses = run(import);

    QVERIFY(import.Failed());
    QVERIFY(import.Aborted());
    QVERIFY2(
        import.ErrorMessage().startsWith(QStringLiteral("Chunk %1 could not be %2: ").arg(chunk).arg(verb)),
        qPrintable(import.ErrorMessage()));
    // Counts and list: exactly the chunks whose import the server answered.
    const int confirmed = chunk - 1;
    QCOMPARE(statuses.size(), confirmed);
    QCOMPARE(import.Status().Chunks, confirmed);
    QCOMPARE(import.Status().Records, joined(source.chunks, confirmed).size());
    QCOMPARE(import.Status().Created, joined(source.chunks, confirmed).size());
    QCOMPARE(import.Status().CurrentChunkRecords, 0);
    QCOMPARE(listRecords(list), joined(source.chunks, confirmed));
    // Nothing is imported after the failure, and a failed import is not finalized.
    const QStringList made = calls();
    QVERIFY2(!made.contains(QStringLiteral("FinalizeListImport")), qPrintable(made.join(", ")));
    for (int n = chunk + 1; n <= 3; ++n)
        QVERIFY2(!made.contains(QStringLiteral("InsertListData %1").arg(n)), qPrintable(made.join(", ")));
    if (operation == QLatin1String("UploadData"))
        QVERIFY2(!made.contains(QStringLiteral("InsertListData %1").arg(chunk)), qPrintable(made.join(", ")));
    QVERIFY(source.ended);
}

void TestImportThreads::failedStartSendsNothing()
{
    FakeSource source;
    source.chunks = chunksOf({2});
    TUploadImport import(m_server->basePath(), {1, 99999, false, &source, {emailField}}, m_token);
    const QList<TUploadImportStatus> statuses = run(import);
    QVERIFY(import.Failed());
    QVERIFY2(import.ErrorMessage().startsWith(QStringLiteral("The import could not be started: ")),
             qPrintable(import.ErrorMessage()));
    QVERIFY(statuses.isEmpty());
    QCOMPARE(calls(), QStringList{QStringLiteral("InitializeListImport")});
}

// The user's abort after the first report: the calls in flight complete, the import is finalized,
// and the list holds what was reported.
void TestImportThreads::userAbortFinalizes()
{
    m_server->withState([](auto &state) {
        state.importControl.uploadDelayMs = 50;
        state.importControl.importDelayMs = 50;
    });
    const qint32 list = newList();
    FakeSource source;
    source.chunks = chunksOf({2, 2, 2, 2, 2});
    TUploadImport import(m_server->basePath(), {1, list, false, &source, {emailField, firstNameField}},
                         m_token);
    QList<TUploadImportStatus> statuses;
    import.OnStatus = [&](const TUploadImportStatus &status) { statuses.append(status);
    import.Abort();
};
import.Start();
import.WaitFor();
QVERIFY(import.Aborted());
QVERIFY(!import.Failed());
QVERIFY(statuses.size() >= 1 && statuses.size() < 5);
QCOMPARE(calls().last(), QStringLiteral("FinalizeListImport"));
QCOMPARE(listRecords(list), joined(source.chunks, int(statuses.size())));
QCOMPARE(import.Status().Records, 2 * statuses.size());
}

// The source checks the file after each read and at the end: a size or a modification time that
// differs from the file opened fails the read.
void TestImportThreads::sourceNoticesAChangedFile_data()
{
    QTest::addColumn<bool>("sameSize");
    QTest::addColumn<bool>("atTheEnd");
    QTest::newRow("longer, while reading") << false << false;
    QTest::newRow("rewritten, while reading") << true << false;
    QTest::newRow("rewritten, at the end") << true << true;
}

void TestImportThreads::sourceNoticesAChangedFile()
{
    QFETCH(bool, sameSize);
    QFETCH(bool, atTheEnd);
    QByteArray text;
    for (int i = 0; text.size() < 300000; ++i)
        text += "a" + QByteArray::number(i) + "@x.org,Old\r\n";
    const QString path = m_dir.filePath(QStringLiteral("changing.csv"));
    QVERIFY(writeFile(path, text));
    TQVFileReader reader;
    std::unique_ptr<TQVFieldList> preview;
    reader.OpenText(path, preview, 0);
    reader.SetDelimiters(QChar(0), u',');
    const QList<quint8> mask{1, 1};
    reader.SetColumnMask(mask);
    ImportReaderSource source(reader, mask);
    reader.BeginRead();
    QByteArray data;
    QCOMPARE(source.readChunk(100000, data).kind, ImportChunkSource::Chunk::Kind::Records);
    if (atTheEnd) {
        while (reader.HasMore())
            QCOMPARE(source.readChunk(100000, data).kind, ImportChunkSource::Chunk::Kind::Records);
    }
    QVERIFY(rewrite(path, sameSize ? QByteArray(text).replace("Old", "New") : text + "z@x.org,New\r\n"));
    const ImportChunkSource::Chunk chunk = source.readChunk(100000, data);
    QCOMPARE(chunk.kind, ImportChunkSource::Chunk::Kind::Error);
    QVERIFY2(chunk.error.contains(QStringLiteral("was changed while it was being imported")),
             qPrintable(chunk.error));
    source.endRead();
}

// A file rewritten in place while it is imported fails the run, naming the chunk; nothing of the new
// text reaches the list.
void TestImportThreads::fileRewrittenDuringTheRunFails()
{
    QByteArray text;
    const QByteArray filler(80, 'x');
    for (int i = 0; text.size() < 8000000; ++i)
        text += "a" + QByteArray::number(i) + "@x.org,Old " + filler + "\r\n";
    const QString path = m_dir.filePath(QStringLiteral("rewritten.csv"));
    QVERIFY(writeFile(path, text));
    TQVFileReader reader;
    std::unique_ptr<TQVFieldList> preview;
    reader.OpenText(path, preview, 0);
    reader.SetDelimiters(QChar(0), u',');
    const QList<quint8> mask{1, 1};
    reader.SetColumnMask(mask);
    ImportReaderSource source(reader, mask);
    reader.BeginRead();
    const qint32 list = newList();
    TUploadImport import(m_server->basePath(), {1, list, false, &source, {emailField, firstNameField}},
                         m_token);
    bool rewritten = false;
    QList<TUploadImportStatus> statuses;
    import.OnStatus = [&](const TUploadImportStatus &status) { statuses.append(status);
    if (!rewritten)
        rewritten = rewrite(path, QByteArray(text).replace("Old", "New"));
};
import.Start();
import.WaitFor();
QVERIFY(rewritten);
QVERIFY(import.Failed());
QVERIFY2(import.ErrorMessage().contains(QRegularExpression(QStringLiteral("^Chunk \\d+ of the file could "
                                                                          "not be read: The file .* was "
                                                                          "changed"))),
         qPrintable(import.ErrorMessage()));
const Records records = listRecords(list);
QCOMPARE(records.size(), import.Status().Records);
QVERIFY(records.size() < text.count('\n'));
for (const QStringList &record : records)
    QVERIFY(record.value(1).startsWith(QStringLiteral("Old ")));
}

QTEST_MAIN(TestImportThreads)
#include "tst_importthreads.moc"
