// The sandbox's chunked list import over the wire: the upload bytes decoded into records that read
// back record for record, the counts it answers, and the test controls that make a chunk fail.

#include "SandboxServer.h"
#include "sandbox/SmallDemoData.h"
#include "support/SandboxLogin.h"

#include "server/QVWebServices.h"
#include "server/SessionHooks.h"
#include "server/soap/HTTPRIO.h"
#include "server/soap/SoapErrors.h"

#include "foundation/Sha1.h"
#include "platform/Windows1252.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace QVWebServices;
using qv::sandbox::SandboxImportControl;
using qv::sandbox::SandboxServer;
using Misbehaviour = SandboxImportControl::Misbehaviour;

namespace {

// Sends lists to the sandbox in chunks and reads the records back to see that nothing was lost or
// altered. InitializeListImport names the list, its columns and the encoding, UploadData leaves
// chunks waiting on the server, InsertListData takes all that wait and answers counts, and
// FinalizeListImport ends the import. Lookup tables use the same uploads but take them with
// InsertTableData, without a start or an end. Each case and each table row has its own server;
// upload() builds the bytes and listRecords() fetches the result. Refusals are checked by their
// effect too: a failed chunk must leave no record behind.
const QString password = QStringLiteral("Demo-pass1");
constexpr qint32 emailField = 1;
constexpr qint32 firstNameField = 2;
// These are ids of account fields, not positions: City has the id 4 but stands at index 3 in a
// record of the newsletter list.
constexpr qint32 cityField = 4;
constexpr qint32 newsletterList = 1; // Email (key), First Name, Last Name, City
constexpr qint32 suppressionList = 4;

using Records = QList<QStringList>;

// The upload bytes of records, as the console's chunk buffer lays them out behind the byte FF.
QByteArray upload(const Records &records, bool unicode = false)
{
    QByteArray data(1, char(0xFF));
    // A Unicode chunk thus begins FF FF FE: the leading byte that every chunk has, then the byte
    // order mark.
    if (unicode)
        data.append("\xFF\xFE", 2);
    for (const QStringList &record : records) {
        // Nothing marks the end of a record. The server counts fields off by the number of
        // columns, so each record must supply every column, with an empty field where there is no
        // value.
        for (const QString &field : record) {
            if (unicode) {
                // Copies the UTF-16 units as they lie in memory, two bytes each.
                data.append(reinterpret_cast<const char *>(field.utf16()), field.size() * 2);
                // Read as a little-endian unit this is 0D0A, a single character. A line break
                // inside a field is two units, 0D 00 0A 00, and so doesn't end it.
                data.append("\x0A\x0D", 2);
            } else {
                // Each character becomes one byte and a zero byte ends the field, so an 8-bit
                // field can't itself contain a zero.
                data.append(Windows1252::fromUnicode(field));
                data.append('\0');
            }
        }
    }
    return data;
}

// Takes ints so that values like 0xFF and character literals can share a list; as char, 0xFF would
// be a narrowing error where char is signed.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray data;
    for (int v : values)
        data.append(char(v));
    return data;
}

} // namespace

class TestSandboxImport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void chunksReadBackRecordForRecord_data();
    void chunksReadBackRecordForRecord();
    void keyFindsRecipientsAndCountsAreHonest();
    void malformedChunksChangeNothing_data();
    void malformedChunksChangeNothing();
    void importNeedsItsStart();
    void startingDropsEarlierUploads();
    void suppressionListImport();
    void lookupTableImport();
    void controlsMakeAChunkFail_data();
    void controlsMakeAChunkFail();
    void columnMapping();
    void fieldSuggestions();

private:
    qint32 newList();
    Records listRecords(qint32 listId);

    QTemporaryDir m_dir;
    QString m_dataFile;
    std::unique_ptr<SandboxServer> m_server;
    std::shared_ptr<QVListManagerSoap> m_lists;
    QString m_token;
};

void TestSandboxImport::initTestCase()
{
    m_dataFile = m_dir.filePath(QStringLiteral("data.json"));
    QVERIFY(writeSmallDemoData(m_dataFile));
}

void TestSandboxImport::init()
{
    m_server = startSandbox(m_dataFile, password);
    QVERIFY(m_server);
    // A new client for each case also means that the short timeout set in controlsMakeAChunkFail
    // ends with that case.
    m_lists = GetQVListManagerSoap(m_server->basePath());
    m_token = sandboxToken(*m_server, password);
}

void TestSandboxImport::cleanup()
{
    m_server.reset();
}

// A new list of Email (the key) and First Name.
qint32 TestSandboxImport::newList()
{
    ArrayOfQVListField fields;
    for (qint32 id : {emailField, firstNameField}) {
        auto field = std::make_shared<QVListField>();
        field->ID = id;
        // Only Email becomes the key; the import finds recipients by it.
        field->PrimaryKey = id == emailField;
        fields.append(field);
    }
    // The milliseconds in the name keep lists made at different moments apart.
    return m_lists->CreateRecipientList(
        m_token, QStringLiteral("Imported %1").arg(QDateTime::currentMSecsSinceEpoch()), {}, 1, true, true,
        fields, nullptr, false);
}

// Reads the whole list page by page, each record holding its values in the order of the list's
// fields.
Records TestSandboxImport::listRecords(qint32 listId)
{
    Records records;
    // Null for the first call. The same variable goes into every later call, and that is how the
    // server knows where to go on.
    std::shared_ptr<QVCursor> cursor;
    ArrayOfQVRecipientRecord page =
        m_lists->GetListRecords(m_token, listId, 2, cursor, QVPreviewDirection::QVPD_FIRST);
    // With two records to a page, a list of three gives pages of 2 and 1, and the empty page after
    // them ends the loop.
    while (!page.isEmpty()) {
        for (const auto &record : page)
            records.append(record->Fields);
        page = m_lists->GetListRecords(m_token, listId, 2, cursor, QVPreviewDirection::QVPD_NEXT);
    }
    return records;
}

void TestSandboxImport::chunksReadBackRecordForRecord_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<Records>("records");
    // Rows with their own bytes check the layout without relying on upload(). Their lengths are
    // spelled out because the literals contain zero bytes: 1 + 8 + 2 + 8 + 1 = 20 in the first
    // row. "\xFF" stands as a separate literal, since the escape would otherwise swallow the hex
    // digit "a" after it.
    QTest::addColumn<QByteArray>("data"); // empty: upload(records, unicode)

    // Two records of two columns, the second with an empty field: FF 61 00 62 00 63 00 00.
    QTest::newRow("8-bit, the example bytes") << false << Records{{"a@x.org", "b"}, {"c@x.org", ""}}
                                              << QByteArray("\xFF"
                                                            "a@x.org\0b\0c@x.org\0\0",
                                                            20);
    // The euro sign tells Windows-1252 from Latin-1: it is the single byte 80 here and has no
    // place in Latin-1.
    QTest::newRow("8-bit, Windows-1252 text")
        << false << Records{{QStringLiteral("z\u00e9@x.org"), QStringLiteral("\u20ac and \u00fc")}}
        << QByteArray();
    QTest::newRow("Unicode, line ends and tabs inside fields")
        << true
        << Records{{QStringLiteral("k@x.org"), QStringLiteral("two\r\nlines\there\r")},
                   {QStringLiteral("\u4e2d@x.org"), QStringLiteral("\u0416\u00e9")}}
        << QByteArray();
    // The second 0A 0D follows the first directly, which makes the second field empty.
    QTest::newRow("Unicode, the unit 0D0A ends a field: 0A 0D")
        << true << Records{{"u@x.org", ""}}
        << bytes({0xFF, 0xFF, 0xFE, 'u', 0,   '@', 0,    'x',  0,    '.', 0,
                  'o',  0,    'r',  0,   'g', 0,   0x0A, 0x0D, 0x0A, 0x0D});
    // A chunk without records is valid as long as it has its leading byte, and all its counts are
    // 0.
    QTest::newRow("Empty chunk") << false << Records{} << QByteArray("\xFF", 1);
    QTest::newRow("Empty Unicode chunk") << true << Records{} << QByteArray("\xFF\xFF\xFE", 3);
}

// Goes once through the whole import. The list is new and the keys in a row differ, so every
// record must count as both created and added.
void TestSandboxImport::chunksReadBackRecordForRecord()
{
    QFETCH(bool, unicode);
    QFETCH(Records, records);
    QFETCH(QByteArray, data);
    const qint32 list = newList();
    m_lists->InitializeListImport(m_token, list, {emailField, firstNameField}, unicode);
    m_lists->UploadData(m_token, data.isEmpty() ? upload(records, unicode) : data);
    const auto status = m_lists->InsertListData(m_token);
    m_lists->FinalizeListImport(m_token);
    QVERIFY(status);
    QCOMPARE(status->Created, records.size());
    QCOMPARE(status->Added, records.size());
    // Counts values, not records, and empty ones too: the first row has two records, one with an
    // empty name, and still gives 4.
    QCOMPARE(status->Inserted, records.size() * 2);
    QCOMPARE(listRecords(list), records);
    QCOMPARE(m_lists->GetListInfo(m_token, list)->RecordCount, records.size());
}

// Imports into a list that already has recipients, with the columns in another order than the
// list's and the key not in first place. The four records are a known recipient, a new one, one
// without a key and the new one again.
void TestSandboxImport::keyFindsRecipientsAndCountsAreHonest()
{
    // The newsletter list holds demo recipients; one of them comes again with a new city.
    const Records before = listRecords(newsletterList);
    QVERIFY(!before.isEmpty());
    const QString known = before.first().at(0);
    const QString knownName = before.first().at(1);

    m_lists->InitializeListImport(m_token, newsletterList, {cityField, emailField}, false);
    m_lists->UploadData(m_token, upload({{"Lyon", "  " + known.toUpper() + " "},
                                         {"Oslo", "new@x.org"},
                                         {"Rome", ""},
                                         {"Oslo", "new@x.org"}}));
    const auto status = m_lists->InsertListData(m_token);
    m_lists->FinalizeListImport(m_token);
    // Together with the two updated and the one ignored this accounts for all four records.
    QCOMPARE(status->Created, 1);
    QCOMPARE(status->Updated, 2); // the known one, and the new one met again
    QCOMPARE(status->Ignored, 1); // no key
    QCOMPARE(status->Added, 1);
    QCOMPARE(status->FieldsAdded, 2);   // the new recipient's two values
    // The repeated record brings "Oslo" again, which is already stored, so it counts as an update
    // of the recipient but not as a changed field.
    QCOMPARE(status->FieldsChanged, 1); // the known recipient's city
    // Three records with a key, two values each; the record without one adds nothing.
    QCOMPARE(status->Inserted, 6);

    const Records after = listRecords(newsletterList);
    QCOMPARE(after.size(), before.size() + 1);
    // The key found the recipient without regard to case and spaces; the other values stay.
    QCOMPARE(after.first().at(0), known);
    // The name was not among the imported columns, so it must keep its old value.
    QCOMPARE(after.first().at(1), knownName);
    QCOMPARE(after.first().at(3), QStringLiteral("Lyon"));
    QCOMPARE(after.last(), (QStringList{"new@x.org", "", "", "Oslo"}));
}

// Tells apart the two moments of refusal: a missing leading byte is noticed by UploadData, while
// mistakes behind it show only when InsertListData decodes the chunk.
void TestSandboxImport::malformedChunksChangeNothing_data()
{
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("refusedAtUpload");

    QTest::newRow("without the byte FF") << false << QByteArray("a@x.org\0b\0", 10) << true;
    QTest::newRow("nothing at all") << false << QByteArray() << true;
    // Three fields for two columns make one and a half records: 1 + 8 + 2 + 8 = 19 bytes.
    QTest::newRow("not whole records") << false
                                       << QByteArray("\xFF"
                                                     "a@x.org\0b\0c@x.org\0",
                                                     19)
                                       << false;
    // The last field has no zero byte behind it, so it can't be told from one that was cut off.
    QTest::newRow("ends inside a field") << false
                                         << QByteArray("\xFF"
                                                       "a@x.org\0b",
                                                       10)
                                         << false;
    QTest::newRow("Unicode without FF FE") << true << bytes({0xFF, 'a', 0, 0x0A, 0x0D}) << false;
    // After the finished field a single byte is left over, where a unit needs two.
    QTest::newRow("Unicode, half a unit")
        << true << bytes({0xFF, 0xFF, 0xFE, 'a', 0, 0x0A, 0x0D, 'b'}) << false;
}

void TestSandboxImport::malformedChunksChangeNothing()
{
    QFETCH(bool, unicode);
    QFETCH(QByteArray, data);
    QFETCH(bool, refusedAtUpload);
    const qint32 list = newList();
    m_lists->InitializeListImport(m_token, list, {emailField, firstNameField}, unicode);
    // A good chunk waits beside the bad one: the import takes both or neither.
    m_lists->UploadData(m_token, upload({{"good@x.org", "G"}}, unicode));
    if (refusedAtUpload) {
        // A chunk refused on arrival ends the case here; the import itself is left to the other
        // rows.
        QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, m_lists->UploadData(m_token, data));
        return;
    }
    m_lists->UploadData(m_token, data);
    try {
        m_lists->InsertListData(m_token);
        // Records the failure and returns, so a chunk that is wrongly accepted doesn't reach the
        // catch below.
        QFAIL("the chunk was taken");
    } catch (const qv::soap::ERemotableException &e) {
        QCOMPARE(parseFaultDetail(e), int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
        // The message has to say "Chunk 1" even though the bad bytes came with the second upload.
        QVERIFY2(e.message().contains(QStringLiteral("Chunk 1")), qPrintable(e.message()));
    }
    // Not even the good chunk went in: both are decoded before the list is touched, or at least
    // nothing of them stays.
    QCOMPARE(listRecords(list), Records{});
}

// Checks what is refused without a running import, and which starts are refused themselves.
void TestSandboxImport::importNeedsItsStart()
{
    // An upload before the start is accepted; only inserting and finalizing insist on one.
    m_lists->UploadData(m_token, upload({{"a@x.org", "A"}}));
    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, m_lists->InsertListData(m_token));
    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, m_lists->FinalizeListImport(m_token));
    // Fields not on the list, or a list that is not there.
    const qint32 list = newList();
    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException,
                             m_lists->InitializeListImport(m_token, list, {emailField, cityField}, false));
    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException,
                             m_lists->InitializeListImport(m_token, 9999, {emailField}, false));
    // An import without columns could not divide the fields into records.
    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException,
                             m_lists->InitializeListImport(m_token, list, {}, false));
    // After the end of an import its session has none.
    m_lists->InitializeListImport(m_token, list, {emailField, firstNameField}, false);
    m_lists->FinalizeListImport(m_token);
    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, m_lists->InsertListData(m_token));
}

// Shows how uploads, starts and inserts relate: a start throws away what was waiting, and an
// insert empties the queue.
void TestSandboxImport::startingDropsEarlierUploads()
{
    const qint32 list = newList();
    m_lists->UploadData(m_token, upload({{"early@x.org", "E"}}));
    m_lists->InitializeListImport(m_token, list, {emailField, firstNameField}, false);
    m_lists->UploadData(m_token, upload({{"one@x.org", "1"}}));
    // One record, not two: the early chunk went when the import started.
    QCOMPARE(m_lists->InsertListData(m_token)->Created, 1);
    // Two uploads before one import: that import takes both.
    m_lists->UploadData(m_token, upload({{"two@x.org", "2"}}));
    m_lists->UploadData(m_token, upload({{"three@x.org", "3"}}));
    QCOMPARE(m_lists->InsertListData(m_token)->Created, 2);
    // With nothing waiting, an insert is no fault and answers zero counts.
    QCOMPARE(m_lists->InsertListData(m_token)->Created, 0);
    m_lists->FinalizeListImport(m_token);
    QCOMPARE(listRecords(list), (Records{{"one@x.org", "1"}, {"two@x.org", "2"}, {"three@x.org", "3"}}));
    // The server's log numbers uploads and inserts separately. The upload number begins again at 1
    // after InitializeListImport, and an insert is counted even when it finds nothing.
    QCOMPARE(m_server->withState([](auto &state) { return state.importCalls; }),
             (QStringList{"UploadData 1", "InitializeListImport", "UploadData 1", "InsertListData 1",
                          "UploadData 2", "UploadData 3", "InsertListData 2", "InsertListData 3",
                          "FinalizeListImport"}));
}

void TestSandboxImport::suppressionListImport()
{
    const qint32 before = m_lists->GetListInfo(m_token, suppressionList)->RecordCount;
    // The single column of addresses goes by the number 0 here, not by the id of the Email field.
    m_lists->InitializeListImport(m_token, suppressionList, {0}, false);
    m_lists->UploadData(m_token, upload({{"blocked@x.org"}, {"not an address"}, {"blocked@x.org"}}));
    const auto status = m_lists->InsertListData(m_token);
    m_lists->FinalizeListImport(m_token);
    QCOMPARE(status->Created, 1);
    // The text that is no address and the repeated one. On a recipient list a repeated key counts
    // as updated instead; here it is ignored.
    QCOMPARE(status->Ignored, 2);
    QCOMPARE(m_lists->GetListInfo(m_token, suppressionList)->RecordCount, before + 1);
}

void TestSandboxImport::lookupTableImport()
{
    // The table has two value columns besides its key. In the column lists below 0 is the key, 1
    // is "A" and 2 is "C".
    const qint32 table = m_lists->CreateLookupTable(m_token, 1, QStringLiteral("Prices"), false,
                                                    {QStringLiteral("A"), QStringLiteral("C")});
    // Key, then the new table's columns by number.
    m_lists->UploadData(m_token, upload({{"k1", "a1", "c1"}, {"k2", "a2", "c2"}}, true));
    auto status = m_lists->InsertTableData(m_token, table, {0, 1, 2}, true);
    QCOMPARE(status->Created, 2);
    // Again by column order swapped: a known key updates its row.
    m_lists->UploadData(m_token, upload({{"C9", " K1 "}, {"c3", ""}}));
    // The first value of each record now goes to "C" and the second is the key. " K1 " finds the
    // row "k1" despite case and spaces, and the record with an empty key is ignored.
    status = m_lists->InsertTableData(m_token, table, {2, 0}, false);
    QCOMPARE(status->Updated, 1);
    QCOMPARE(status->Ignored, 1);
    const auto rows = m_server->withState([&](auto &state) { return state.lookupTables[table].rows; });
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows.at(0).key, QStringLiteral("k1"));
    // "A" was "a1" and is now empty: updating a row replaces all its values, including columns
    // that weren't sent. A list import, by contrast, keeps them.
    QCOMPARE(rows.at(0).values, (QStringList{"", "C9"}));
    QCOMPARE(rows.at(1).values, (QStringList{"a2", "c2"}));
    const auto tables = m_lists->GetLookupTables(m_token, 1);
    const auto it =
        std::find_if(tables.cbegin(), tables.cend(), [&](const auto &t) { return t->ID == table; });
    QVERIFY(it != tables.cend());
    QCOMPARE((*it)->RecordCount, 2);
    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException,
                             m_lists->InsertTableData(m_token, table, {1, 2}, false)); // no key
}

// Crosses both operations with the three ways to fail, so that chunk 2 is lost once on its way up
// and once on its way into the list.
void TestSandboxImport::controlsMakeAChunkFail_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("how");
    QTest::newRow("upload refused") << "UploadData" << int(Misbehaviour::Fault);
    QTest::newRow("upload dropped") << "UploadData" << int(Misbehaviour::Drop);
    QTest::newRow("upload stalls") << "UploadData" << int(Misbehaviour::Stall);
    QTest::newRow("import refused") << "InsertListData" << int(Misbehaviour::Fault);
    QTest::newRow("import dropped") << "InsertListData" << int(Misbehaviour::Drop);
    QTest::newRow("import stalls") << "InsertListData" << int(Misbehaviour::Stall);
}

// Lets chunk 1 through, makes chunk 2 fail in the chosen way, and checks which exception the
// client sees and that the list still holds chunk 1 alone.
void TestSandboxImport::controlsMakeAChunkFail()
{
    QFETCH(QString, operation);
    QFETCH(int, how);
    m_server->withState([&](auto &state) {
        state.importControl.failOperation = operation;
        // Only the second call of the operation misbehaves, so the import gets under way normally
        // first.
        state.importControl.failChunk = 2;
        state.importControl.failHow = Misbehaviour(how);
        state.importControl.stallMs = 2000;
    });
    auto settings = m_lists->rio()->settings();
    // Far below the server's stall of 2000 ms, so a stalled call ends in the client's timeout. The
    // settings are a copy and take effect only when handed back.
    settings.receiveTimeoutMs = 300;
    m_lists->rio()->setSettings(settings);

    const qint32 list = newList();
    m_lists->InitializeListImport(m_token, list, {emailField, firstNameField}, false);
    m_lists->UploadData(m_token, upload({{"one@x.org", "1"}}));
    m_lists->InsertListData(m_token);
    // When the upload is the one to fail, its exception keeps the insert from being called at all.
    const auto secondChunk = [&] {
        m_lists->UploadData(m_token, upload({{"two@x.org", "2"}}));
        m_lists->InsertListData(m_token);
    };
    QElapsedTimer timer;
    timer.start();
    try {
        secondChunk();
        QFAIL("chunk 2 went through");
    } catch (const qv::soap::ERemotableException &e) {
        // Only a deliberate fault reaches the client as an answer from the server. The other two
        // are network errors, and of these only the stall is a timeout.
        QCOMPARE(Misbehaviour(how), Misbehaviour::Fault);
        QVERIFY2(e.message().contains(QStringLiteral("chunk 2")), qPrintable(e.message()));
    } catch (const qv::soap::ENetworkError &e) {
        QVERIFY(Misbehaviour(how) != Misbehaviour::Fault);
        QCOMPARE(e.timedOut(), Misbehaviour(how) == Misbehaviour::Stall);
    }
    // Staying under 1900 ms proves that the client gave up by itself and didn't wait out the 2000
    // ms.
    if (Misbehaviour(how) == Misbehaviour::Stall)
        QVERIFY(timer.elapsed() < 1900);
    // The misbehaving call did nothing: the list holds chunk 1 only.
    QCOMPARE(listRecords(list), (Records{{"one@x.org", "1"}}));
}

namespace {

// Describes a source column the way the mapping calls expect it: its heading, the type its values
// seem to have, and whether they are all different.
std::shared_ptr<QVSourceColumn> column(const QString &name, QVFieldType looksLike = QVFieldType::QVFT_STRING,
                                       bool unique = false)
{
    auto c = std::make_shared<QVSourceColumn>();
    c->Name = name;
    c->LooksLike = looksLike;
    c->LooksUnique = unique;
    return c;
}

} // namespace

void TestSandboxImport::columnMapping()
{
    // An existing list: its fields, matched by name or source column without regard to case and
    // punctuation, each field taken once; the key column is the one mapped to the list's key.
    ArrayOfQVSourceColumn columns{column("First_Name"), column("E-MAIL", QVFieldType::QVFT_EMAIL),
                                  column("Zip"), column("city"), column("CITY")};
    // None of the expected answers is -2, so a call that failed to set the key would show.
    qint32 defaultKey = -2;
    const ArrayOfQVListField fields =
        m_lists->GetColumnMappingAndPreferences(m_token, columns, newsletterList, defaultKey);
    QStringList names;
    for (const auto &field : fields)
        names.append(field->Name);
    QCOMPARE(names, (QStringList{"Email", "First Name", "Last Name", "City"}));
    QVERIFY(fields.at(0)->PrimaryKey);
    QList<qint32> indexes;
    for (const auto &c : columns)
        indexes.append(c->FieldIndex);
    // First_Name goes to field 1 and E-MAIL to field 0. Zip matches no field, city takes field 3,
    // and CITY is left with -1 because that field is taken.
    QCOMPARE(indexes, (QList<qint32>{1, 0, -1, 3, -1}));
    // A column without a field is offered as a new one under its own name; a matched column gets
    // none.
    QCOMPARE(columns.at(2)->NewColumn, QStringLiteral("Zip"));
    QCOMPARE(columns.at(0)->NewColumn, QString());
    // An index into the columns, not the fields: E-MAIL is column 1, and its field is the list's
    // key.
    QCOMPARE(defaultKey, 1);

    // A new list: the account's fields; the key is the first unique column that looks like an
    // e-mail address.
    columns = {column("Name"), column("Work mail", QVFieldType::QVFT_EMAIL),
               column("Mail", QVFieldType::QVFT_EMAIL, true)};
    const ArrayOfQVListField all = m_lists->GetColumnMapping(m_token, columns, 0, defaultKey);
    QCOMPARE(all.size(), 6);
    // "Work mail" at index 1 looks like an address but not unique, so it is passed over for "Mail"
    // at index 2.
    QCOMPARE(defaultKey, 2);
    QCOMPARE(columns.at(0)->FieldIndex, -1);
    columns = {column("Name")};
    m_lists->GetColumnMappingAll(m_token, columns, defaultKey);
    // No column qualifies as key, which is answered with -1 and not with the value left from the
    // call before.
    QCOMPARE(defaultKey, -1);
    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException,
                             m_lists->GetColumnMapping(m_token, columns, 9999, defaultKey));
}

// Besides the scored fields, each call answers through its last argument the type it reads from
// the sample values.
void TestSandboxImport::fieldSuggestions()
{
    QVFieldType type{};
    // Neither the spaces around an address nor the empty sample keep the type from being
    // recognized.
    auto scores = m_lists->GetFieldSuggestions(
        m_token, QStringLiteral("mail"), {QStringLiteral("a@x.org"), QStringLiteral(" b@y.com "), {}}, type);
    QCOMPARE(type, QVFieldType::QVFT_EMAIL);
    QVERIFY(!scores.isEmpty());
    QCOMPARE(scores.first()->FieldID, emailField);
    scores = m_lists->GetFieldSuggestions(m_token, QStringLiteral("city"), {QStringLiteral("Oslo")}, type);
    QCOMPARE(type, QVFieldType::QVFT_STRING);
    QCOMPARE(scores.size(), 1);
    QCOMPARE(scores.first()->FieldID, cityField);
    // A minus sign still makes a number. Here and below the scores are dropped, as only the type
    // is of interest.
    m_lists->GetFieldSuggestions(m_token, QStringLiteral("n"), {QStringLiteral("12"), QStringLiteral("-3")},
                                 type);
    QCOMPARE(type, QVFieldType::QVFT_NUMERIC);
    m_lists->GetFieldSuggestions(m_token, QStringLiteral("d"), {QStringLiteral("2024-02-29")}, type);
    QCOMPARE(type, QVFieldType::QVFT_DATE);
}

QTEST_GUILESS_MAIN(TestSandboxImport)
#include "tst_sandbox_import.moc"
