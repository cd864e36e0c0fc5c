// The sandbox's import sources and drop folders over the wire: what is stored reads back, what the
// server keeps to itself stays there, and requests that name nothing the account holds are refused.

#include "SandboxServer.h"
#include "sandbox/SmallDemoData.h"
#include "support/SandboxLogin.h"

#include "server/QVWebServices.h"
#include "server/soap/SoapErrors.h"

#include "foundation/Sha1.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;

namespace {

// Creates, changes and deletes import sources, drop folder categories and drop folders through the
// SOAP clients, and compares what reads back with what was sent. The data file is written once,
// but each case gets a server of its own started from it, with new clients and a new token, so a
// case may remove seeded objects freely. Folders tie the rest together: they name a category, a
// source, lists and deployments, and while a folder exists its source and category can't be
// removed. Refusals are compared by the code that faultOf reads out of the fault.
const QString password = QStringLiteral("Demo-pass1");

// The fault code that a call answered with; -1 when it succeeded, 0 for another failure.
int faultOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const qv::soap::ERemotableException &e) {
        const QString detail = e.detail();
        // The marker type=" is six characters long, hence the at + 6. For a detail of type="12"
        // the marker is at 0 and the closing quote at 8, so two characters are cut out and the
        // result is 12. Text that is no number turns into 0, the same as a missing marker.
        const qsizetype at = detail.indexOf(QLatin1String("type=\""));
        return at < 0 ? 0 : detail.mid(at + 6, detail.indexOf(QLatin1Char('"'), at + 6) - at - 6).toInt();
    } catch (...) {
        // Catching the rest lets QCOMPARE report the failure next to the expected code instead of
        // the exception ending the case.
        return 0;
    }
    return -1;
}

// Builds one destination list of a folder; clear asks for the list to be emptied before each
// import.
std::shared_ptr<QVListImportDropFolderRecipientList> target(qint32 listId, bool clear)
{
    auto t = std::make_shared<QVListImportDropFolderRecipientList>();
    t->ListID = listId;
    t->ClearListBeforeImport = clear;
    return t;
}

// Builds one deployment entry of a folder; copy asks for a new deployment to be made from the one
// named.
std::shared_ptr<QVListImportDropFolderDeployment> deployment(qint32 id, bool copy)
{
    auto d = std::make_shared<QVListImportDropFolderDeployment>();
    d->DeploymentID = id;
    d->CreateNewDeployment = copy;
    return d;
}

} // namespace

class TestSandboxDropFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once for the program, while init and cleanup run around each test function and, where
    // there is a table, around each row.
    void initTestCase();
    void init();
    void cleanup();

    void seededSourcesHideTheirSecrets();
    void encryptionSetupsAsTheServerKeepsThem();
    void sourceInUseIsNotRemoved();
    void categoriesAreNamedOnceAndEmptiedBeforeDeletion();
    void foldersReadBackAsStored();
    void folderRequestsNamingNothingAreRefused_data();
    void folderRequestsNamingNothingAreRefused();
    void deploymentsAnswerTheirCreative();

private:
    qint32 createSource(QVEncryptionSetup setup, const QString &privateKey = {}, const QString &phrase = {});
    qint32 createFolder(qint32 category, const QString &name);

    QTemporaryDir m_dir;
    QString m_dataFile;
    std::unique_ptr<SandboxServer> m_server;
    std::shared_ptr<QVListImportSoap> m_imports;
    std::shared_ptr<QVFTPDropFolderSoap> m_folders;
    QString m_token;
};

void TestSandboxDropFolders::initTestCase()
{
    m_dataFile = m_dir.filePath(QStringLiteral("data.json"));
    QVERIFY(writeSmallDemoData(m_dataFile));
}

void TestSandboxDropFolders::init()
{
    m_server = startSandbox(m_dataFile, password);
    QVERIFY(m_server);
    // The clients are bound to the address of this server, so they have to be made anew after each
    // start.
    m_imports = GetQVListImportSoap(m_server->basePath());
    m_folders = GetQVFTPDropFolderSoap(m_server->basePath());
    m_token = sandboxToken(*m_server, password);
}

void TestSandboxDropFolders::cleanup()
{
    m_server.reset();
}

// Creates the source "Orders" with a single key column. Callers vary only the encryption setup,
// the private key and the pass phrase; the public key sent is the same "PUB" each time, whatever
// the setup.
qint32 TestSandboxDropFolders::createSource(QVEncryptionSetup setup, const QString &privateKey,
                                            const QString &phrase)
{
    auto column = std::make_shared<QVListImportSourceColumn>();
    column->Header = QStringLiteral("Email");
    column->FieldID = 1;
    column->PrimaryKey = true;
    column->Enabled = true;
    return m_imports->CreateImportSource(
        m_token, QStringLiteral("Orders"), QVSourceFormat::QVSF_CSV, QStringLiteral(";"),
        QStringLiteral("\""), true, false, QStringLiteral("zip-secret"), 65001, {column},
        QVSourceCompressionFormat::QVSCF_ZIP, QString(), QStringLiteral("Nightly orders"),
        QStringLiteral("zip"), QVEncryptionType::QVET_AES256, QStringLiteral("PUB"), privateKey, phrase,
        setup);
}

// Uses source 1, list 1 and deployment 101 from the demo data, so the request succeeds with any
// existing category. sourceInUseIsNotRemoved depends on the source being 1.
qint32 TestSandboxDropFolders::createFolder(qint32 category, const QString &name)
{
    return m_folders->CreateDropFolderForListImport(m_token, name, category, 1, {target(1, true)},
                                                    {deployment(101, false)}, 0, false, {}, 0, {});
}

// Reads the seeded sources, then follows a new one with a private key and a pass phrase: neither
// half may come back over the wire, though the server holds on to the phrase.
void TestSandboxDropFolders::seededSourcesHideTheirSecrets()
{
    const ArrayOfQVListImportSource sources = m_imports->GetImportSources(m_token);
    QVERIFY(sources.size() >= 2);
    QCOMPARE(sources.first()->ID, 1);
    QVERIFY(!sources.first()->Columns.isEmpty());

    const qint32 id = createSource(QVEncryptionSetup::QVES_SaveEdittedKeys, QStringLiteral("PRIV"),
                                   QStringLiteral("my phrase"));
    const auto source = m_imports->GetImportSource(m_token, id);
    QCOMPARE(source->Name, QStringLiteral("Orders"));
    QCOMPARE(source->Delimiter, QStringLiteral(";"));
    QCOMPARE(source->CodePage, 65001);
    QCOMPARE(source->Columns.size(), 1);
    QCOMPARE(source->Columns.first()->Header, QStringLiteral("Email"));
    QCOMPARE(source->EncryptionPublicKey, QStringLiteral("PUB"));
    // Empty here means held back, not lost; the look into the server's state below finds the
    // phrase.
    QVERIFY(source->EncryptionPrivateKey.isEmpty());
    QVERIFY(source->EncryptionPassPhrase.isEmpty());
    // The setup sent and the one read differ in kind: sending says what to do with the keys,
    // reading says how they came about. SaveEdittedKeys therefore comes back as ManuallyEntered.
    QCOMPARE(source->EncryptionSetup, QVEncryptionSetup::QVES_ManuallyEntered);
    // The server kept what it does not hand out.
    const QString kept = m_server->withState(
        [id](auto &state) { return state.dropFolders.importSources.value(id)->EncryptionPassPhrase; });
    // Read straight from the state, since the service won't answer it.
    QCOMPARE(kept, QStringLiteral("my phrase"));
}

// Takes one source through three steps: keys made by the server, an update that leaves them alone,
// and an update that is refused. Each step relies on the source as the one before left it.
void TestSandboxDropFolders::encryptionSetupsAsTheServerKeepsThem()
{
    const qint32 id = createSource(QVEncryptionSetup::QVES_AutoGenerateNewKeys);
    auto source = m_imports->GetImportSource(m_token, id);
    QCOMPARE(source->EncryptionSetup, QVEncryptionSetup::QVES_AutoGenerated);
    // A generated key can't be compared with a fixed text, so only its marker is looked for.
    QVERIFY(source->EncryptionPublicKey.contains(QLatin1String("PUBLIC KEY")));
    const QString generatedKey = source->EncryptionPublicKey;

    // An update that names the keys as they stand keeps them.
    m_imports->UpdateImportSource(m_token, id, QStringLiteral("Orders 2"), QVSourceFormat::QVSF_CSV, {}, {},
                                  true, false, {}, 1252, {}, QVSourceCompressionFormat::QVSCF_NA, {}, {}, {},
                                  QVEncryptionType::QVET_AES256, generatedKey, {}, {},
                                  QVEncryptionSetup::QVES_AutoGenerated);
    // Fetched again, because the earlier object holds the answer from before the update.
    source = m_imports->GetImportSource(m_token, id);
    QCOMPARE(source->Name, QStringLiteral("Orders 2"));
    QCOMPARE(source->EncryptionPublicKey, generatedKey);
    QCOMPARE(source->EncryptionSetup, QVEncryptionSetup::QVES_AutoGenerated);

    // Edited keys need both halves.
    QCOMPARE(faultOf([&] {
                 // Sends a private key with an empty public one. The new name travels in the same
                 // request, which lets the next check tell whether a refused update was applied in
                 // part.
                 m_imports->UpdateImportSource(m_token, id, QStringLiteral("Orders 3"),
                                               QVSourceFormat::QVSF_CSV, {}, {}, true, false, {}, 1252, {},
                                               QVSourceCompressionFormat::QVSCF_NA, {}, {}, {},
                                               QVEncryptionType::QVET_AES256, {}, QStringLiteral("PRIV"), {},
                                               QVEncryptionSetup::QVES_SaveEdittedKeys);
             }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    // Still the name of the last good update: the refusal came before anything was stored.
    QCOMPARE(m_imports->GetImportSource(m_token, id)->Name, QStringLiteral("Orders 2"));
    QCOMPARE(faultOf([&] { m_imports->GetImportSource(m_token, 999); }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));
}

// The same removal is tried twice, first with a folder using source 1 and then without, so the
// folder alone decides the outcome.
void TestSandboxDropFolders::sourceInUseIsNotRemoved()
{
    const qint32 category = m_folders->CreateDropFolderCategory(m_token, QStringLiteral("Nightly"));
    const qint32 folder = createFolder(category, QStringLiteral("Orders in"));
    QCOMPARE(faultOf([&] { m_imports->RemoveImportSource(m_token, 1); }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    m_folders->DeleteDropFolder(m_token, folder);
    // Not wrapped in faultOf: a refusal at this point would throw and fail the case.
    m_imports->RemoveImportSource(m_token, 1);
    QCOMPARE(faultOf([&] { m_imports->GetImportSource(m_token, 1); }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));
}

// Covers the rules for category names, on creation and on renaming alike, and then that a category
// can be deleted only when no folder is left in it.
void TestSandboxDropFolders::categoriesAreNamedOnceAndEmptiedBeforeDeletion()
{
    QVERIFY(m_folders->GetDropFolderCategories(m_token).isEmpty());
    const qint32 first = m_folders->CreateDropFolderCategory(m_token, QStringLiteral("Partners"));
    const qint32 second = m_folders->CreateDropFolderCategory(m_token, QStringLiteral("Shops"));
    // Names are compared without regard to case and outer spaces, so " partners " collides with
    // "Partners".
    QCOMPARE(faultOf([&] { m_folders->CreateDropFolderCategory(m_token, QStringLiteral(" partners ")); }),
             int(QVExceptionType::QVET_ALREADYEXISTS));
    // A name of nothing but spaces counts as missing, which is a different fault from a name
    // already taken.
    QCOMPARE(faultOf([&] { m_folders->CreateDropFolderCategory(m_token, QStringLiteral("  ")); }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    // Renaming is held to the same rule, or two categories could end up with one name.
    QCOMPARE(
        faultOf([&] { m_folders->RenameDropFolderCategory(m_token, second, QStringLiteral("Partners")); }),
        int(QVExceptionType::QVET_ALREADYEXISTS));
    m_folders->RenameDropFolderCategory(m_token, second, QStringLiteral("Stores"));

    const ArrayOfQVDropFolderCategory categories = m_folders->GetDropFolderCategories(m_token);
    QCOMPARE(categories.size(), 2);
    QCOMPARE(categories.at(0)->Id, first);
    QCOMPARE(categories.at(1)->Name, QStringLiteral("Stores"));

    const qint32 folder = createFolder(second, QStringLiteral("Store feed"));
    // The category still holds "Store feed". Deleting the folder first, as below, clears the way.
    QCOMPARE(faultOf([&] { m_folders->DeleteDropFolderCategory(m_token, second); }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    m_folders->DeleteDropFolder(m_token, folder);
    m_folders->DeleteDropFolderCategory(m_token, second);
    QCOMPARE(m_folders->GetDropFolderCategories(m_token).size(), 1);
    // A second deletion is not passed over silently: the id is no longer known.
    QCOMPARE(faultOf([&] { m_folders->DeleteDropFolderCategory(m_token, second); }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));
}

// Sends a folder with all its settings filled in and reads it back, then replaces it with a nearly
// empty definition. Settings that were not sent the second time must be gone, not left over.
void TestSandboxDropFolders::foldersReadBackAsStored()
{
    const qint32 category = m_folders->CreateDropFolderCategory(m_token, QStringLiteral("Nightly"));
    const qint32 other = m_folders->CreateDropFolderCategory(m_token, QStringLiteral("Other"));
    const qint32 id = m_folders->CreateDropFolderForListImport(
        m_token, QStringLiteral("  Orders in  "), category, 2, {target(1, true), target(3, false)},
        {deployment(101, true), deployment(102, true)}, 3, true,
        QStringLiteral("Orders %filename %importdate"), 2, QStringLiteral("One list per file"));
    ArrayOfQVListImportDropFolder folders = m_folders->GetDropFoldersForListImport(m_token, category);
    QCOMPARE(folders.size(), 1);
    auto folder = folders.first();
    QCOMPARE(folder->FolderId, id);
    // The outer spaces of a folder name are stored as sent, unlike category names, where they
    // don't count in the comparison.
    QCOMPARE(folder->Name, QStringLiteral("  Orders in  "));
    QCOMPARE(folder->CategoryID, category);
    QCOMPARE(folder->CategoryName, QStringLiteral("Nightly"));
    QCOMPARE(folder->SourceID, 2);
    // This name was never sent; the server finds it by the source id, as it does the category's.
    // After the update to source 1 the name changes with it.
    QCOMPARE(folder->SourceName, QStringLiteral("Shop customers (Excel)"));
    QCOMPARE(folder->RecipientList.size(), 2);
    QCOMPARE(folder->RecipientList.at(0)->ListID, 1);
    QVERIFY(folder->RecipientList.at(0)->ClearListBeforeImport);
    QCOMPARE(folder->Deployments.size(), 2);
    QVERIFY(folder->Deployments.at(1)->CreateNewDeployment);
    QCOMPARE(folder->ListIDToModelAfter, 3);
    QVERIFY(folder->CreateNewList);
    // The placeholders come back untouched: storing a folder does not fill them in.
    QCOMPARE(folder->NewListNameTemplate, QStringLiteral("Orders %filename %importdate"));
    QCOMPARE(folder->NewListCategoryID, 2);
    QCOMPARE(folder->NewListDescription, QStringLiteral("One list per file"));
    QVERIFY(folder->Created.isValid());
    // The answer covers only the category asked for, so the folder must not show up under another
    // one.
    QVERIFY(m_folders->GetDropFoldersForListImport(m_token, other).isEmpty());

    // An update replaces the whole definition, destinations included.
    m_folders->UpdateDropFolderForListImport(m_token, id, QStringLiteral("Orders"), other, 1, {}, {}, 0,
                                             false, {}, 0, {});
    // The update also moved the folder: it has left its old category and is found in the other.
    QVERIFY(m_folders->GetDropFoldersForListImport(m_token, category).isEmpty());
    folder = m_folders->GetDropFoldersForListImport(m_token, other).first();
    QCOMPARE(folder->Name, QStringLiteral("Orders"));
    // Empty lists in an update clear the destinations; they don't mean "leave as they are".
    QVERIFY(folder->RecipientList.isEmpty());
    QVERIFY(folder->Deployments.isEmpty());
    QVERIFY(!folder->CreateNewList);
    QCOMPARE(folder->SourceName, QStringLiteral("Newsletter sign-ups (CSV)"));

    m_folders->DeleteDropFolder(m_token, id);
    QVERIFY(m_folders->GetDropFoldersForListImport(m_token, other).isEmpty());
    QCOMPARE(faultOf([&] { m_folders->DeleteDropFolder(m_token, id); }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));
}

// A 0 in "list" or "deployment" means that none is sent, whereas a 0 in the other id columns goes
// to the server as it stands. Unless a row is about another setting, it uses source 1, which
// exists.
void TestSandboxDropFolders::folderRequestsNamingNothingAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint32>("source");
    QTest::addColumn<qint32>("list");
    QTest::addColumn<qint32>("deployment");
    QTest::addColumn<qint32>("modelList");
    QTest::addColumn<bool>("newList");
    QTest::addColumn<qint32>("newListCategory");
    QTest::addColumn<int>("fault");

    const int invalid = int(QVExceptionType::QVET_INVALIDCLIENTREQUEST);
    const int notFound = int(QVExceptionType::QVET_RESOURCENOTFOUND);
    // A blank name is an invalid request, while the ids that lead nowhere answer "not found".
    QTest::newRow("blank name") << "   " << 1 << 0 << 0 << 0 << false << 0 << invalid;
    QTest::newRow("no source") << "In" << 0 << 0 << 0 << 0 << false << 0 << notFound;
    QTest::newRow("unknown list") << "In" << 1 << 99 << 0 << 0 << false << 0 << notFound;
    // List 4 does exist, so the fault is not "not found": a suppression list is the wrong kind of
    // destination.
    QTest::newRow("suppression list") << "In" << 1 << 4 << 0 << 0 << false << 0 << invalid;
    QTest::newRow("unknown deployment") << "In" << 1 << 0 << 7 << 0 << false << 0 << notFound;
    QTest::newRow("unknown model list") << "In" << 1 << 0 << 0 << 99 << false << 0 << notFound;
    // The category matters only when a new list is asked for. The last row sends the same 0
    // without a new list and is accepted.
    QTest::newRow("new list without category") << "In" << 1 << 0 << 0 << 0 << true << 0 << notFound;
    QTest::newRow("no destination at all is fine") << "In" << 1 << 0 << 0 << 0 << false << 0 << -1;
}

// Each row meets a server of its own, so the category "Nightly" can be created again every time
// and the count at the end is 0 or 1.
void TestSandboxDropFolders::folderRequestsNamingNothingAreRefused()
{
    QFETCH(QString, name);
    QFETCH(qint32, source);
    QFETCH(qint32, list);
    QFETCH(qint32, deployment);
    QFETCH(qint32, modelList);
    QFETCH(bool, newList);
    QFETCH(qint32, newListCategory);
    QFETCH(int, fault);

    const qint32 category = m_folders->CreateDropFolderCategory(m_token, QStringLiteral("Nightly"));
    ArrayOfQVListImportDropFolderRecipientList lists;
    if (list)
        lists.append(target(list, false));
    ArrayOfQVListImportDropFolderDeployment deployments;
    // The fetched variable hides the helper function of the same name, which is why the helper is
    // called with a leading ::.
    if (deployment)
        deployments.append(::deployment(deployment, false));
    QCOMPARE(faultOf([&] {
                 m_folders->CreateDropFolderForListImport(m_token, name, category, source, lists, deployments,
                                                          modelList, newList, QStringLiteral("New %filename"),
                                                          newListCategory, {});
             }),
             fault);
    // A refused request must not leave a folder behind; an accepted one leaves exactly one.
    QCOMPARE(m_folders->GetDropFoldersForListImport(m_token, category).size(), fault == -1 ? 1 : 0);
}

// A deployment answers the name of its creative along with its own data, and an id the account
// lacks is refused. The token from the login is good for this third service as well.
void TestSandboxDropFolders::deploymentsAnswerTheirCreative()
{
    const auto send = GetQVSendMessageSoap(m_server->basePath());
    QCOMPARE(send->GetDeployment(m_token, 101)->CreativeName, QStringLiteral("Welcome Series"));
    QCOMPARE(faultOf([&] { send->GetDeployment(m_token, 5); }), int(QVExceptionType::QVET_RESOURCENOTFOUND));
}

QTEST_GUILESS_MAIN(TestSandboxDropFolders)
#include "tst_sandbox_dropfolders.moc"
