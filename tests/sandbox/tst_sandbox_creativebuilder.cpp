// The sandbox's creative builder over the wire: variables, actions with their addresses, content items
// and a creative's lookup tables, as the content dialogs call them.

#include "SandboxServer.h"
#include "support/SandboxLogin.h"

#include "server/QVUtils.h"
#include "server/QVWebServices.h"
#include "server/SessionHooks.h"
#include "server/WebHelpers.h"
#include "server/soap/SoapErrors.h"

#include "foundation/Sha1.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;

namespace {

// Given both to startSandbox and to sandboxToken, so the server and the login agree on it.
const QString password = QStringLiteral("Demo-pass1");

// Runs a call that is meant to be refused and returns the fault number that parseFaultDetail reads
// from the exception. A call that goes through gives -1, so a comparison with the expected
// QVExceptionType fails instead of passing unnoticed. Exceptions of other types are not caught
// here and reach the test.
int faultOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const qv::soap::ERemotableException &e) {
        return parseFaultDetail(e);
    }
    return -1;
}

// Builds a default value with one conditional alternative, so that a nested structure has to
// survive the trip to the server and back. With "Paris" the plain value is "Paris", and the
// alternative "Paris!" applies when {city} begins with "Pa".
std::shared_ptr<QVVariableValue> valueOf(const QString &text)
{
    auto value = std::make_shared<QVVariableValue>();
    value->Value = text;
    auto conditional = std::make_shared<QVConditionalValue>();
    conditional->Value = text + QStringLiteral("!");
    auto condition = std::make_shared<QVCondition>();
    condition->Operand1 = QStringLiteral("{city}");
    condition->Operator = QVOperator::QVOP_BEGINSWITH;
    condition->Operand2 = QStringLiteral("Pa");
    conditional->Conditions = {condition};
    value->ConditionalValues = {conditional};
    return value;
}

} // namespace

// Qt Test calls init before and cleanup after each test slot, so each one talks to a newly started
// server and logs in again. The tests use creatives 5, 6, 7 and 9 by number and compare exact
// counts, so they depend on what the data file holds for these creatives.
class TestSandboxCreativeBuilder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void variables();
    void actionsAndAddresses();
    void lookupTablesOfACreative();
    void importingSharedVariablesAndActions();
    void compatibleFieldsOfAVariableType();
    void encodingsAndContentFiles();

private:
    // Declared before m_server, so it is destroyed after it: the directory with the data file
    // outlives a server that may still be using it.
    QTemporaryDir m_dir;
    QString m_dataFile;
    std::unique_ptr<SandboxServer> m_server;
    // Bound to the base path of the current server. Cleanup leaves it in place, so it is of no use
    // between cleanup and the next init, which replaces it.
    std::shared_ptr<QVCreativeBuilderSoap> m_builder;
    QString m_token;
};

// Runs once, before the first test, and writes a reduced copy of the demo data for every server
// start to use. A failed QVERIFY here makes Qt Test skip all the tests.
void TestSandboxCreativeBuilder::initTestCase()
{
    QFile demo(SandboxServer::defaultDataFile());
    QVERIFY(demo.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(demo.readAll()).object();
    root.remove(QStringLiteral("generated")); // to start fast
    m_dataFile = m_dir.filePath(QStringLiteral("data.json"));
    QFile file(m_dataFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when it goes out of scope at the end of this function, which
    // is before init hands its path to a server.
    file.write(QJsonDocument(root).toJson());
}

// The server has to come first, since both the token and the service's base path are taken from
// it.
void TestSandboxCreativeBuilder::init()
{
    m_server = startSandbox(m_dataFile, password);
    // Returns from init on failure, before the pointer is dereferenced below.
    QVERIFY(m_server);
    m_token = sandboxToken(*m_server, password);
    m_builder = GetQVCreativeBuilderSoap(m_server->basePath());
}

// Runs after a failed test too, because QCOMPARE and QVERIFY merely return from the test slot. The
// tests therefore need no tidying of their own.
void TestSandboxCreativeBuilder::cleanup()
{
    m_server.reset();
    TeardownSession();
    resetSessionHooks();
}

void TestSandboxCreativeBuilder::variables()
{
    // After the default field, 3 here, come four flags, of which the second is Hidden and the last
    // is Shared.
    const qint32 id = m_builder->CreateVariable(
        m_token, 5, 0, QStringLiteral("City"), QStringLiteral("{city}"), QVVariableType::QVVT_HTML,
        valueOf(QStringLiteral("Paris")), 0, 0, 0, true, 3, true, false, false, true);
    QVERIFY(id > 0);
    ArrayOfQVVariable variables = m_builder->GetCreativeVariables(m_token, 5);
    QCOMPARE(variables.size(), 1);
    const QVVariable &v = *variables.at(0);
    QCOMPARE(v.ID, id);
    // No editor type was passed in: it follows from the variable type, HTML here and TEXT after
    // the update below.
    QCOMPARE(v.EditorType, QVEditorType::QVET_HTML);
    QCOMPARE(v.DefaultValue->Value, QStringLiteral("Paris"));
    QCOMPARE(v.DefaultValue->ConditionalValues.at(0)->Conditions.at(0)->Operator,
             QVOperator::QVOP_BEGINSWITH);
    QVERIFY(v.ForceMap && v.Required && v.Shared && !v.Hidden);
    QCOMPARE(v.DefaultField, 3);
    // Creative 6 does not own the variable, so its own list stays empty while the shared list
    // offers it. For creative 5, the owner, it is the other way round.
    QVERIFY(m_builder->GetCreativeVariables(m_token, 6).isEmpty());
    QCOMPARE(m_builder->GetSharedVariables(m_token, 6).size(), 1); // shared with other creatives
    QVERIFY(m_builder->GetSharedVariables(m_token, 5).isEmpty());

    // The same parse name in any case is refused; a missing creative or variable is not found.
    QCOMPARE(faultOf([&] {
                 // The name "Town" is new, so the refusal can come only from {CITY} matching
                 // {city}.
                 m_builder->CreateVariable(m_token, 5, 0, QStringLiteral("Town"), QStringLiteral("{CITY}"),
                                           QVVariableType::QVVT_STRING, nullptr, 0, 0, 0, false, 0, false,
                                           false, false, false);
             }),
             int(QVExceptionType::QVET_ALREADYEXISTS));
    QCOMPARE(faultOf([&] {
                 m_builder->UpdateVariable(m_token, 5, id + 100, 0, QStringLiteral("Town"),
                                           QStringLiteral("{t}"), QVVariableType::QVVT_STRING, nullptr, 0, 0,
                                           0, false, 0, false, false, false, false);
             }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));

    // An update replaces the properties under the same id. Here the variable gets a new parse name
    // and type, becomes hidden and stops being shared.
    m_builder->UpdateVariable(m_token, 5, id, 0, QStringLiteral("Town"), QStringLiteral("{town}"),
                              QVVariableType::QVVT_TEXT, valueOf(QStringLiteral("Lyon")), 0, 0, 0, false, 0,
                              false, true, false, false);
    const ArrayOfQVVariable after = m_builder->GetCreativeVariables(m_token, 5);
    const QVVariable &changed = *after.at(0);
    QCOMPARE(changed.ParseName, QStringLiteral("{town}"));
    QCOMPARE(changed.EditorType, QVEditorType::QVET_TEXT);
    QVERIFY(changed.Hidden && !changed.Shared);
}

void TestSandboxCreativeBuilder::actionsAndAddresses()
{
    // The two flags are Shared and then Notify, as the checks on the returned event show.
    const qint32 id = m_builder->CreateEvent(m_token, 5, QStringLiteral("Bought"), false, true);
    QCOMPARE(faultOf([&] { m_builder->CreateEvent(m_token, 5, QStringLiteral("bought"), false, false); }),
             int(QVExceptionType::QVET_ALREADYEXISTS));
    // A name of nothing but blanks counts as invalid, not as a duplicate.
    QCOMPARE(faultOf([&] { m_builder->CreateEvent(m_token, 5, QStringLiteral("  "), false, false); }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    // An address needs no call of its own to be created: setting its automatic mapping adds it to
    // the action.
    m_builder->SetEventAutoMap(m_token, id, QStringLiteral("http://a.example/"), true);
    m_builder->SetEventAutoMap(m_token, id, QStringLiteral("http://b.example/"), true);
    ArrayOfQVEvent events = m_builder->GetCreativeEvents(m_token, 5);
    QCOMPARE(events.size(), 1);
    QVERIFY(events.at(0)->Notify && !events.at(0)->Shared);
    QCOMPARE(events.at(0)->URLS, QStringList({"http://a.example/", "http://b.example/"}));

    // Turning the mapping off does not delete the address. URLS lists just the mapped ones, so it
    // shrinks to b.example, while GetEventURLs still returns both, with a.example first and its
    // AutoMap false.
    m_builder->SetEventAutoMap(m_token, id, QStringLiteral("http://a.example/"), false);
    QCOMPARE(m_builder->GetCreativeEvents(m_token, 5).at(0)->URLS, QStringList({"http://b.example/"}));
    const ArrayOfQVURL urls = m_builder->GetEventURLs(m_token, id);
    QCOMPARE(urls.size(), 2);
    QVERIFY(!urls.at(0)->AutoMap && urls.at(1)->AutoMap);
    QCOMPARE(faultOf([&] { m_builder->GetEventURLs(m_token, id + 100); }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));

    // The update turns Shared on, which is what makes the action visible from creative 9.
    m_builder->UpdateEvent(m_token, 5, id, QStringLiteral("Bought once"), true, false);
    QCOMPARE(m_builder->GetSharedEvents(m_token, 9).at(0)->Name, QStringLiteral("Bought once"));
    QVERIFY(m_builder->GetCreativeTemplates(m_token, 5).isEmpty());
}

void TestSandboxCreativeBuilder::lookupTablesOfACreative()
{
    // Lookup tables are created through the list manager and read back through the creative
    // builder, so both clients must point at the same server.
    const auto lists = GetQVListManagerSoap(m_server->basePath());
    const qint32 own = lists->CreateLookupTable(m_token, 5, QStringLiteral("Stores"), false,
                                                {QStringLiteral("Key"), QStringLiteral("Address")});
    lists->CreateLookupTable(m_token, 6, QStringLiteral("Elsewhere"), false, {QStringLiteral("Key")});
    // The checks go by name and id, not by count, so further tables in the result do not disturb
    // them.
    const ArrayOfQVLookupTable tables = m_builder->GetCreativeLookupTables(m_token, 5);
    QStringList names;
    for (const auto &table : tables)
        names.append(table->Name);
    QVERIFY(names.contains(QStringLiteral("Stores")));
    QVERIFY(!names.contains(QStringLiteral("Elsewhere")));
    for (const auto &table : tables) {
        if (table->ID == own)
            QCOMPARE(table->Columns.size(), 2);
    }
}

void TestSandboxCreativeBuilder::importingSharedVariablesAndActions()
{
    const qint32 shared = m_builder->CreateVariable(m_token, 5, 0, QStringLiteral("Region"),
                                                    QStringLiteral("{region}"), QVVariableType::QVVT_STRING,
                                                    nullptr, 0, 0, 0, false, 0, false, false, false, true);
    const qint32 own = m_builder->CreateVariable(m_token, 5, 0, QStringLiteral("Private"),
                                                 QStringLiteral("{private}"), QVVariableType::QVVT_STRING,
                                                 nullptr, 0, 0, 0, false, 0, false, false, false, false);
    // Importing makes the variable appear in creative 6 under its original id. Repeating the
    // import is accepted and adds no second entry.
    m_builder->ImportSharedVariables(m_token, 6, {shared});
    m_builder->ImportSharedVariables(m_token, 6, {shared}); // once is enough
    const ArrayOfQVVariable imported = m_builder->GetCreativeVariables(m_token, 6);
    QCOMPARE(imported.size(), 1);
    QCOMPARE(imported.at(0)->ID, shared);
    // The variable exists but is not shared, and the answer is the same as for an id that does not
    // exist.
    QCOMPARE(faultOf([&] { m_builder->ImportSharedVariables(m_token, 6, {own}); }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));
    // A creative that has the parse name already cannot take the shared variable.
    m_builder->CreateVariable(m_token, 7, 0, QStringLiteral("Area"), QStringLiteral("{REGION}"),
                              QVVariableType::QVVT_STRING, nullptr, 0, 0, 0, false, 0, false, false, false,
                              false);
    // {region} collides with {REGION}, since parse names are compared without regard to case on
    // import as well as on creation.
    QCOMPARE(faultOf([&] { m_builder->ImportSharedVariables(m_token, 7, {shared}); }),
             int(QVExceptionType::QVET_ALREADYEXISTS));

    // The first flag shares "Partner"; "Local" stays private to creative 5.
    const qint32 partner = m_builder->CreateEvent(m_token, 5, QStringLiteral("Partner"), true, false);
    const qint32 local = m_builder->CreateEvent(m_token, 5, QStringLiteral("Local"), false, false);
    m_builder->ImportSharedEvents(m_token, 6, {partner});
    const ArrayOfQVEvent events = m_builder->GetCreativeEvents(m_token, 6);
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0)->ID, partner);
    QCOMPARE(faultOf([&] { m_builder->ImportSharedEvents(m_token, 6, {local}); }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));
    // An unknown id gives the same fault as the existing but private action above.
    QCOMPARE(faultOf([&] { m_builder->ImportSharedEvents(m_token, 6, {local + 100}); }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));
}

void TestSandboxCreativeBuilder::compatibleFieldsOfAVariableType()
{
    const auto send = GetQVSendMessageSoap(m_server->basePath());
    const auto lists = GetQVListManagerSoap(m_server->basePath());
    const ArrayOfQVField fields = lists->GetFields(m_token, false);
    QVERIFY(!fields.isEmpty());
    // Takes any list of pointers to items with a Name and keeps their order, so the comparison
    // below covers order as well as content.
    auto namesOf = [](const auto &items) {
        QStringList names;
        for (const auto &item : items)
            names.append(item->Name);
        return names;
    };
    // A string variable accepts every field, so the result must equal the full list.
    QCOMPARE(namesOf(send->GetAllCompatibleFields(m_token, QVVariableType::QVVT_STRING)), namesOf(fields));
    for (const auto &field : send->GetAllCompatibleFields(m_token, QVVariableType::QVVT_EMAIL)) {
        // The field is looked up by id in the full list, and the type is checked on that entry.
        const auto same =
            std::find_if(fields.cbegin(), fields.cend(), [&](const auto &f) { return f->ID == field->ID; });
        // Must stay ahead of the next line, which dereferences the iterator.
        QVERIFY(same != fields.cend());
        QCOMPARE((*same)->FieldType, QVFieldType::QVFT_EMAIL);
    }
}

// The encodings content may be stored in, and the client's published pages, as the content editor
// reads them.
void TestSandboxCreativeBuilder::encodingsAndContentFiles()
{
    const ArrayOfQVEncodingInfo encodings = m_builder->GetAvailableEncodings(m_token);
    // The entries are checked by position, so the order of the encodings matters here, not just
    // their presence.
    QCOMPARE(encodings.size(), 4);
    QCOMPARE(encodings.at(0)->CodePage, 65001);
    QCOMPARE(encodings.at(0)->WebName, QStringLiteral("utf-8"));
    QCOMPARE(encodings.at(2)->CodePage, 1252);
    QCOMPARE(encodings.at(2)->WebName, QStringLiteral("windows-1252"));

    // Puts a page straight into the running server's state. The key is the path below
    // /content/demo/, so "pages/offer.html" is served at /content/demo/pages/offer.html.
    m_server->withState([](auto &state) {
        state.contentFiles.insert(QStringLiteral("pages/offer.html"), QByteArray("<p>offer</p>"));
        return 0;
    });
    const QString content = m_server->origin() + QStringLiteral("/content/demo/");
    std::unique_ptr<QBuffer> body;
    QVERIFY(HttpGet(content + QStringLiteral("pages/offer.html"), body));
    QCOMPARE(body->data(), QByteArray("<p>offer</p>"));
    // A path with no stored file makes HttpGet return false.
    QVERIFY(!HttpGet(content + QStringLiteral("pages/missing.html"), body));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSandboxCreativeBuilder)
#include "tst_sandbox_creativebuilder.moc"
