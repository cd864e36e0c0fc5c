// The sandbox's list manager over the wire, as the lists module's windows call it: through the
// console's own proxies and wrappers, and by raw request where the wire form itself matters.

#include "SandboxServer.h"
#include "support/SandboxLogin.h"

#include "server/QVUtils.h"
#include "server/QVWebServices.h"
#include "server/QVWebServicesMessages.h"
#include "server/SessionHooks.h"
#include "server/WsListManager.h"
#include "server/soap/HTTPRIO.h"
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapErrors.h"
#include "server/soap/SoapTransport.h"

#include "foundation/ControlHelpers.h"
#include "foundation/Sha1.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <functional>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;

namespace {

// startServer() hands this to the sandbox and logIn() presents it again for a token, so the two
// must use the same constant. A difference would make logIn() fail in the tests that need a token.
const QString password = QStringLiteral("Demo-pass1");
// Lies outside the codes the tests expect from the server: 1 for a change the list's access flags
// forbid, 6 for refused input or state, 11 for an unknown ID or entry, and 22 for a name or key
// already taken.
constexpr int noFault = -1;

// Runs one call and turns its outcome into a number, so that a refusal fits in a QCOMPARE. A
// remote fault gives the code from the fault's detail, and a normal return gives noFault. Another
// kind of exception is not caught here and leaves through the test, so a broken connection is not
// mistaken for a refusal unless it is reported as ERemotableException.
int faultOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const qv::soap::ERemotableException &e) {
        return parseFaultDetail(e);
    }
    return noFault;
}

// Builds one field's value for the calls that write recipients. The field is named by its ID, not
// by its column, so a caller may send some fields and leave others out: rowDialogWrites() sends
// fields 1 and 3 of a list that shows three.
std::shared_ptr<QVFieldValue> value(qint32 field, const QString &text)
{
    auto v = std::make_shared<QVFieldValue>();
    v->FieldID = field;
    v->Value = text;
    return v;
}

// Keeps the order of the records, so comparing two results checks the order of the rows as well as
// which recipients are there.
QList<qint32> idsOf(const ArrayOfQVRecipientRecord &records)
{
    QList<qint32> ids;
    for (const auto &record : records)
        ids.append(record->RecipientID);
    return ids;
}

// QList::value(0) gives an empty string for a record without fields, where first() would assert.
// Such a record then shows up as a difference in the compared list and does not stop the run.
QStringList firstValues(const ArrayOfQVRecipientRecord &records)
{
    QStringList values;
    for (const auto &record : records)
        values.append(record->Fields.value(0));
    return values;
}

// A sink for status texts, which a test has no window to show. useWrappers() registers the
// instance by its address, so it must outlive that registration: it is a member of the test
// object, and cleanup() withdraws it after the test.
class NullStatusPanels : public StatusPanels
{
public:
    void setPanelText(int, const QString &) override {}
};

// Fixture lists added to the demo data (whose generated branch is left out, to start fast).
constexpr qint32 smartList = 20;
// These three numbers repeat the IDs in the JSON of fixtureLists(), and nothing ties the two
// together at compile time. An ID changed in one place must be changed in the other.
constexpr qint32 readOnlyList = 21;
constexpr qint32 sharedKeyList = 22;

// The extra lists as JSON, in the same form as the entries of the demo file's "lists" array. The
// values of a record follow the order of "fields": with fields 1 and 2, the row of list 20 gives
// its address to field 1 and "Sam" to field 2. List 22 names a rule in place of rows, and its 300
// members are made when the server loads the file.
QJsonArray fixtureLists()
{
    // fromJson() reports a syntax error by returning a null document, whose array is empty. A typo
    // in this text would therefore not fail here, but later, in the tests that look for lists 20
    // to 22.
    return QJsonDocument::fromJson(R"([
        {"list": {"ID": 20, "ListType": "QVLT_RECIPIENT", "Name": "Smart", "CategoryID": 2,
                  "ListCriteria": {"IncludeLists": [1]}},
         "fields": [1, 2], "primaryKey": 1, "records": [["smart@example.com", "Sam"]]},
        {"list": {"ID": 21, "ListType": "QVLT_RECIPIENT", "Name": "Read only", "CategoryID": 2,
                  "EditRecordsAccess": false, "EditPropertiesAccess": false},
         "fields": [1], "primaryKey": 1, "records": [["ro@example.com"]]},
        {"list": {"ID": 22, "ListType": "QVLT_RECIPIENT", "Name": "Overlapping", "CategoryID": 2},
         "fields": [1, 4], "primaryKey": 1, "generatedRecords": {"count": 300, "start": 1}}
    ])")
        .array();
}

} // namespace

// Qt Test calls initTestCase() once, then init() and cleanup() around each test function, and
// around each row of a test that has a _data() function. A test thus gets a freshly loaded server
// and may change lists, fields and recipients at will: the expected counts and positions start
// from the same file and do not depend on the order of the tests.
class TestSandboxLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void categoryTree();
    void deletingCategoryNeedsItEmpty();
    void listOfEachType_data();
    void listOfEachType();
    void smartListConvertedKeepsItsRecipients();
    void accessFlagsAreEnforced();
    void recordsEditorPages();
    void wrappersRefetchThePageAfterChanges();
    void rowDialogWrites();
    void keyIndexFollowsEditedKeys();
    void suppressionEntries_data();
    void suppressionEntries();
    void listFieldsEditor();
    void pickers();
    void lookupTables();
    void sendWizardLists();
    void generatedRowsShareKeysWithTheAccount();
    void generatedDemoBranch();
    void cursorAndFaultOnTheWire();

private:
    // Sets both m_server and m_lists. The proxy is made for the base path of one server, so a
    // server started in another way would leave m_lists pointing at the previous one.
    void startServer(const QString &dataFile);
    QString logIn();
    void useWrappers(const QString &token);

    // Holds the fixture file and deletes it with the directory when the test object goes. It must
    // live as long as the whole run, since init() loads the file again for nearly every test.
    QTemporaryDir m_dir;
    QString m_fixtureFile;
    std::unique_ptr<SandboxServer> m_server;
    // The console's typed proxy. It takes the token as an argument and returns its results
    // directly, while the Ws... wrappers read the token from the session and leave what they fetch
    // there. Both reach the same server, so a test may write through one and check through the
    // other.
    std::shared_ptr<QVListManagerSoap> m_lists;
    NullStatusPanels m_panels;
};

// Writes the fixture file once, before the first init() needs it. The demo file itself is only
// read, so generatedDemoBranch() can still load it whole.
void TestSandboxLists::initTestCase()
{
    // The demo data without its generated branch, plus a few lists that show special cases.
    QFile demo(SandboxServer::defaultDataFile());
    QVERIFY(demo.open(QIODevice::ReadOnly));
    QJsonObject root = QJsonDocument::fromJson(demo.readAll()).object();
    // The categories and lists generated in bulk would be built again at each server start, which
    // happens once per test and data row.
    root.remove(QStringLiteral("generated"));
    QJsonArray lists;
    for (const QJsonValue &entry : root.value(QStringLiteral("lists")).toArray()) {
        // List 7 holds 100000 rows, as generatedDemoBranch() checks, and would slow down each
        // start. It is left out by ID because it stands in the "lists" array and not under
        // "generated", which is removed above.
        if (entry.toObject().value(QStringLiteral("list")).toObject().value(QStringLiteral("ID")).toInt() !=
            7)
            lists.append(entry);
    }
    for (const QJsonValue &entry : fixtureLists())
        lists.append(entry);
    // insert() replaces the value under an existing key, so the filtered array takes the place of
    // the demo's own and the other parts of the file stay as they are.
    root.insert(QStringLiteral("lists"), lists);
    m_fixtureFile = m_dir.filePath(QStringLiteral("fixture.json"));
    QFile file(m_fixtureFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The text reaches the disk at the latest when the QFile goes out of scope and closes, which
    // is before init() starts a server on it.
    file.write(QJsonDocument(root).toJson());
}

// The order matters: the base path is known once the server runs, and the proxy is built from it.
// Tests use the server of init(), except generatedDemoBranch(), which calls this itself with the
// full demo file.
void TestSandboxLists::startServer(const QString &dataFile)
{
    m_server = startSandbox(dataFile, password);
    QVERIFY(m_server);
    m_lists = GetQVListManagerSoap(m_server->basePath());
}

// currentTestFunction() returns a C string, and the QByteArray on the other side makes this a
// comparison of text and not of pointers. The name is spelled out, so renaming that test without
// changing it here would start a server for it twice. If the start fails, Qt Test skips the test
// function.
void TestSandboxLists::init()
{
    // The generated branch's own test starts its own server.
    if (QTest::currentTestFunction() != QByteArrayLiteral("generatedDemoBranch"))
        startServer(m_fixtureFile);
}

// Runs after a failed test too, so one test's login, session and hooks do not reach the next.
// Session, hooks and panels are global to the process and outlive the server, which is why they
// are put back one by one here, also after tests that did not call useWrappers().
void TestSandboxLists::cleanup()
{
    m_server.reset();
    TeardownSession();
    resetSessionHooks();
    setStatusPanels(nullptr);
}

// Logs in against the running server, so it can be called once startServer() has succeeded. The
// token belongs to that server and is not kept between tests.
QString TestSandboxLists::logIn()
{
    return sandboxToken(*m_server, password);
}

// Prepares the global session for the Ws... wrappers, which take neither an address nor a token.
// Both are filled in before CreateListManagerService() is called, so the service is created with
// the session complete. Needs a running server and a token from it.
void TestSandboxLists::useWrappers(const QString &token)
{
    setStatusPanels(&m_panels);
    QVSession &session = Session();
    session.WebServiceBasePath = m_server->basePath();
    session.CurrentUser.Token = token;
    CreateListManagerService();
}

// Builds Regions, North and Oslo below each other, the first two through the wrappers and the
// third through the proxy, and then reads them back in both forms. Later checks compare against
// these IDs, not against fixed numbers, so the demo data may gain categories.
void TestSandboxLists::categoryTree()
{
    const QString token = logIn();
    useWrappers(token);
    // Parent 0 stands for the top level, so no category can have the ID 0.
    const qint32 top = WsCreateListCategory(QStringLiteral("Regions"), 0);
    const qint32 child = WsCreateListCategory(QStringLiteral("North"), top);
    const qint32 grandChild = m_lists->CreateListCategory(token, QStringLiteral("Oslo"), child);
    QVERIFY(top > 0 && child > top && grandChild > child);

    // Names are unique among siblings only, without regard to case; "\" separates the levels of
    // the flat list, so no name may hold one.
    QCOMPARE(faultOf([&] { m_lists->CreateListCategory(token, QStringLiteral("north"), top); }), 22);
    // This call succeeds and so really creates a second "North", beside "Regions" this time. It
    // stays in the lists read further down, which is one reason why they are searched by path or
    // ID and not compared as a whole.
    QCOMPARE(faultOf([&] { m_lists->CreateListCategory(token, QStringLiteral("North"), 0); }), noFault);
    QCOMPARE(faultOf([&] { m_lists->CreateListCategory(token, QStringLiteral("a\\b"), top); }), 6);
    QCOMPARE(faultOf([&] { m_lists->CreateListCategory(token, QStringLiteral(" "), top); }), 6);
    QCOMPARE(faultOf([&] { m_lists->CreateListCategory(token, QStringLiteral("x"), 9999); }), 11);
    QCOMPARE(faultOf([&] { m_lists->RenameListCategory(token, child, QStringLiteral("a\\b")); }), 6);
    QCOMPARE(faultOf([&] { m_lists->RenameListCategory(token, 9999, QStringLiteral("x")); }), 11);
    // A slash is allowed where the backslash is refused, and the rename reaches the paths of the
    // children: Oslo is read below as "Regions\North/East\Oslo", though it was not touched itself.
    WsRenameListCategory(child, QStringLiteral("North/East"));

    // The flat list: paths, parents before children. The tree form: own names and parents.
    const auto flat = m_lists->GetListCategories(token);
    QStringList paths;
    for (const auto &category : flat)
        paths.append(category->Name);
    QVERIFY(paths.indexOf(QStringLiteral("Regions")) < paths.indexOf(QStringLiteral("Regions\\North/East")));
    QVERIFY(paths.contains(QStringLiteral("Regions\\North/East\\Oslo")));
    // The send service has its own call for the flat list. Equal size and equal last name show
    // that both services answer from the same categories, including the ones just made.
    const auto sent = GetQVSendMessageSoap(m_server->basePath())->GetListCategories(token);
    QCOMPARE(sent.size(), flat.size());
    QCOMPARE(sent.last()->Name, flat.last()->Name);

    // The wrapper returns nothing and puts the result into the session, from where it is read
    // next. The reference stays good for the lookups below because no other wrapper call refills
    // the list before they are done.
    WsGetListCategoriesEx(QVListPermission::QVLP_EDITPROPERTIES);
    const auto &tree = Session().ListCategoriesEx;
    const auto oslo =
        std::find_if(tree.cbegin(), tree.cend(), [&](const auto &c) { return c->ID == grandChild; });
    QVERIFY(oslo != tree.cend());
    QCOMPARE((*oslo)->Name, QStringLiteral("Oslo"));
    QCOMPARE((*oslo)->ParentID, child);
    // Asked for some categories, only those come; an unknown one is a fault.
    QCOMPARE(m_lists->GetListCategoriesEx(token, {top, 1}, {}, false).size(), 2);
    // One unknown ID is enough for a fault, where an empty answer might have been expected. The
    // request above, for two known IDs, brings two categories although "Regions" has descendants:
    // children do not come along uninvited.
    QCOMPARE(faultOf([&] { m_lists->GetListCategoriesEx(token, {9999}, {}, false); }), 11);
}

// Nests a suppression list in a child category, so that the parent is blocked by its child and the
// child by its list. Both refusals are code 6, and the deletions then succeed from the inside out:
// list, child, parent.
void TestSandboxLists::deletingCategoryNeedsItEmpty()
{
    const QString token = logIn();
    const qint32 parent = m_lists->CreateListCategory(token, QStringLiteral("Parent"), 0);
    const qint32 child = m_lists->CreateListCategory(token, QStringLiteral("Child"), parent);
    const qint32 list = m_lists->CreateSuppressionList(token, QStringLiteral("In child"), {}, child, false);

    // Neither the lists nor the child categories go with a category: it must be emptied first.
    QCOMPARE(faultOf([&] { m_lists->DeleteListCategory(token, parent); }), 6);
    QCOMPARE(faultOf([&] { m_lists->DeleteListCategory(token, child); }), 6);
    // A refused deletion must leave things as they were, so the list is looked up again and has to
    // be in its category still.
    QCOMPARE(m_lists->GetListInfo(token, list)->CategoryID, child);
    m_lists->DeleteList(token, list);
    m_lists->DeleteListCategory(token, child);
    m_lists->DeleteListCategory(token, parent);
    // Once gone, the ID is unknown: the same call that gave 6 before gives 11 now. Asking for the
    // lists of the category is a fault as well and not an empty result.
    QCOMPARE(faultOf([&] { m_lists->DeleteListCategory(token, parent); }), 11);
    QCOMPARE(faultOf([&] { m_lists->GetLists(token, parent, {}); }), 11);
    const auto flat = m_lists->GetListCategories(token);
    QVERIFY(std::none_of(flat.cbegin(), flat.cend(), [&](const auto &c) { return c->ID == parent; }));
}

// One row per list type. Each row runs listOfEachType() against its own server, so all four can
// use the same names without meeting each other's lists.
void TestSandboxLists::listOfEachType_data()
{
    QTest::addColumn<QVListType>("type");
    QTest::newRow("recipient") << QVListType::QVLT_RECIPIENT;
    QTest::newRow("suppression") << QVListType::QVLT_SUPPRESS;
    QTest::newRow("domain suppression") << QVListType::QVLT_DOMAINSUPPRESSION;
    QTest::newRow("MD5 suppression") << QVListType::QVLT_MD5SUPPRESSION;
}

// Takes a list of the given type through its life: created, found by type, edited, refused,
// deleted. Creation is the one step that differs by type. The rest goes through the same calls for
// the four types.
void TestSandboxLists::listOfEachType()
{
    QFETCH(QVListType, type);
    const QString token = logIn();
    const qint32 category = m_lists->CreateListCategory(token, QStringLiteral("New"), 0);
    const QString name = QStringLiteral("Fresh");
    qint32 id = 0;
    switch (type) {
    case QVListType::QVLT_RECIPIENT: {
        // A recipient list is the one type here created with fields. The field object carries an
        // ID alone, enough to refer to a field the account has already. The null pointer in the
        // call is the place of the criteria, so this becomes a regular list and not a smart one.
        ArrayOfQVListField fields;
        auto email = std::make_shared<QVListField>();
        email->ID = 1;
        fields << email;
        id = m_lists->CreateRecipientList(token, name, QStringLiteral("d"), category, true, false, fields,
                                          nullptr, false);
        break;
    }
    case QVListType::QVLT_SUPPRESS:
        id = m_lists->CreateSuppressionList(token, name, QStringLiteral("d"), category, false);
        break;
    case QVListType::QVLT_DOMAINSUPPRESSION:
        id = m_lists->CreateDomainSuppressionList(token, name, QStringLiteral("d"), category, false);
        break;
    case QVListType::QVLT_MD5SUPPRESSION:
        id = m_lists->CreateMD5SuppressionList(token, name, QStringLiteral("d"), category, false);
        break;
    }
    auto info = m_lists->GetListInfo(token, id);
    QVERIFY(info->ListType == type);
    QCOMPARE(info->RecordCount, 0);
    // Of the four types asked for one by one, the list comes with its own only.
    for (QVListType other : {QVListType::QVLT_RECIPIENT, QVListType::QVLT_SUPPRESS,
                             QVListType::QVLT_DOMAINSUPPRESSION, QVListType::QVLT_MD5SUPPRESSION})
        QCOMPARE(m_lists->GetLists(token, category, {other}).size(), other == type ? 1 : 0);
    // An empty array of types means no filter, not "no types": the list is found although its type
    // is not named.
    QCOMPARE(m_lists->GetLists(token, category, {}).size(), 1);

    // The properties dialog's update: renamed, moved, described, opt-in and default set.
    m_lists->UpdateList(token, id, QStringLiteral("Moved"), QStringLiteral("line 1\nline 2"), 2, true, true,
                        nullptr, true);
    info = m_lists->GetListInfo(token, id);
    QCOMPARE(info->Name, QStringLiteral("Moved"));
    QCOMPARE(info->Description, QStringLiteral("line 1\nline 2"));
    QCOMPARE(info->CategoryID, 2);
    QVERIFY(info->AllowOptout && info->AllowOptin && info->IsDefault);
    // Shows the other half of the move: the list is in category 2 and no longer in the one it was
    // made in.
    QVERIFY(m_lists->GetLists(token, category, {}).isEmpty());
    // The name must stay unique in the category it moves to (the demo's "Customers" is there).
    QCOMPARE(faultOf([&] {
                 m_lists->UpdateList(token, id, QStringLiteral("customers"), {}, 2, false, false, nullptr,
                                     false);
             }),
             22);
    // An unknown target category gives 11 like an unknown list. The deleted list at the end gives
    // 11 too, although category 2 exists, so the code alone does not say which of the two IDs was
    // wrong.
    QCOMPARE(faultOf([&] {
                 m_lists->UpdateList(token, id, QStringLiteral("x"), {}, 9999, false, false, nullptr, false);
             }),
             11);

    m_lists->DeleteList(token, id);
    QCOMPARE(faultOf([&] { m_lists->GetListInfo(token, id); }), 11);
    QCOMPARE(faultOf([&] { m_lists->UpdateList(token, id, name, {}, 2, false, false, nullptr, false); }), 11);
}

// Follows one list from smart to regular. The criteria pointer passed to UpdateList() decides:
// criteria sent back keep the list smart, and a null pointer converts it. Name and category are
// taken from the info read at the start, so that the criteria are what differs between the two
// updates.
void TestSandboxLists::smartListConvertedKeepsItsRecipients()
{
    const QString token = logIn();
    const auto info = m_lists->GetListInfo(token, smartList);
    QVERIFY(info->ListCriteria);
    QCOMPARE(info->ListCriteria->IncludeLists, QList<qint32>({1}));
    // A smart list takes its recipients from its criteria, not from the records editor.
    QCOMPARE(faultOf([&] {
                 m_lists->AddRecipientRecord(token, smartList, false, false,
                                             {value(1, QStringLiteral("x@example.com"))});
             }),
             6);

    // The properties dialog sends the criteria back unchanged: still a smart list.
    m_lists->UpdateList(token, smartList, info->Name, {}, info->CategoryID, false, false, info->ListCriteria,
                        false);
    QVERIFY(m_lists->GetListInfo(token, smartList)->ListCriteria);
    // Converted to a regular list, it keeps the recipients it had and takes new ones.
    m_lists->UpdateList(token, smartList, info->Name, {}, info->CategoryID, false, false, nullptr, false);
    QVERIFY(!m_lists->GetListInfo(token, smartList)->ListCriteria);
    // The 1 is the record that the fixture gives list 20. List 1, which the criteria include, has
    // 250 rows, so the conversion keeps the stored recipients and does not fill the list from the
    // criteria. The record added next makes it 2, where the same call was refused with 6 before.
    QCOMPARE(m_lists->GetListInfo(token, smartList)->RecordCount, 1);
    m_lists->AddRecipientRecord(token, smartList, false, false, {value(1, QStringLiteral("x@example.com"))});
    QCOMPARE(m_lists->GetListInfo(token, smartList)->RecordCount, 2);
}

// List 21 has both its record and its property access turned off. Reading is still allowed, which
// is how the test gets a real recipient ID: with an invented one, a refusal could be about the ID
// and not about access.
void TestSandboxLists::accessFlagsAreEnforced()
{
    const QString token = logIn();
    std::shared_ptr<QVCursor> cursor;
    const qint32 member =
        m_lists->GetListRecords(token, readOnlyList, 1, cursor, QVPreviewDirection::QVPD_FIRST)
            .first()
            ->RecipientID;
    QCOMPARE(faultOf([&] {
                 m_lists->AddRecipientRecord(token, readOnlyList, false, false,
                                             {value(1, QStringLiteral("x@example.com"))});
             }),
             1);
    // A valid list and member are used, so the expected 1 comes from the access flags. The calls
    // cover both sides: removing, editing and clearing touch records, while renaming, adding
    // fields and deleting touch the list itself.
    QCOMPARE(faultOf([&] { m_lists->RemoveRecipient(token, {readOnlyList}, member); }), 1);
    QCOMPARE(faultOf([&] { m_lists->UpdateRecipient(token, readOnlyList, member, false, false, false, {}); }),
             1);
    QCOMPARE(faultOf([&] { m_lists->ClearList(token, readOnlyList); }), 1);
    QCOMPARE(faultOf([&] {
                 m_lists->UpdateList(token, readOnlyList, QStringLiteral("x"), {}, 2, false, false, nullptr,
                                     false);
             }),
             1);
    QCOMPARE(faultOf([&] { m_lists->AddFieldsToList(token, readOnlyList, {2}); }), 1);
    QCOMPARE(faultOf([&] { m_lists->DeleteList(token, readOnlyList); }), 1);
    // The one record is still there, so neither the refused removal nor the refused clearing took
    // effect before the fault was raised.
    QCOMPARE(m_lists->GetListInfo(token, readOnlyList)->RecordCount, 1);

    // The list manager asks for lists whose properties may be edited: the read-only one is not
    // among its category's lists, though the category is; it still may be sent to.
    const auto listsOf = [&](QVListPermission permission) {
        // Collects the IDs over all returned categories. A category whose lists were filtered out
        // adds nothing here, which makes "category present, list absent" and "list absent" look
        // the same to the checks.
        QList<qint32> ids;
        for (const auto &category : m_lists->GetListCategoriesEx(token, {2}, {permission}, false)) {
            for (const auto &list : category->Lists)
                ids.append(list->ID);
        }
        return ids;
    };
    QVERIFY(!listsOf(QVListPermission::QVLP_EDITPROPERTIES).contains(readOnlyList));
    // List 3 is in the same category and may be edited. Finding it shows that the permission
    // filters single lists and that the answer is not simply empty.
    QVERIFY(listsOf(QVListPermission::QVLP_EDITPROPERTIES).contains(3));
    QVERIFY(listsOf(QVListPermission::QVLP_DEPLOY).contains(readOnlyList));
}

// Pages through list 1, which starts with 250 rows, and then changes the list between pages. The
// cursor goes in and out of each call: it tells the server where the last page was and comes back
// describing the new one. Low2 and High2 are the numbers of the page's first and last row, counted
// from 1.
void TestSandboxLists::recordsEditorPages()
{
    const QString token = logIn();
    std::shared_ptr<QVCursor> cursor;
    // The lambda holds the cursor variable by reference. Assigning a new cursor to that variable,
    // as done further down, therefore changes where the next page() starts.
    const auto page = [&](QVPreviewDirection direction, int count = 100) {
        return idsOf(m_lists->GetListRecords(token, 1, count, cursor, direction));
    };
    // The cursor is still null here. The first page needs no position to start from, and the call
    // leaves a filled cursor behind, as the next line relies on.
    const QList<qint32> first = page(QVPreviewDirection::QVPD_FIRST);
    QCOMPARE(cursor->Low2, 1);
    QCOMPARE(cursor->High2, 100);
    const QList<qint32> second = page(QVPreviewDirection::QVPD_NEXT);
    QCOMPARE(cursor->Low2, 101);
    // The last page is asked for with the size of the remainder: 250 rows in pages of 100 leave
    // 50, rows 201 to 250. Going back 100 from there gives rows 101 to 200, the same page as
    // before, which a last page of 100 rows would not.
    QCOMPARE(page(QVPreviewDirection::QVPD_LAST, 50).size(), 50);
    QCOMPARE(cursor->Low2, 201);
    QCOMPARE(cursor->High2, 250);
    QCOMPARE(page(QVPreviewDirection::QVPD_PREVIOUS), second);
    QCOMPARE(page(QVPreviewDirection::QVPD_PREVIOUS), first);
    QCOMPARE(page(QVPreviewDirection::QVPD_FIRST, 0), QList<qint32>());

    // Rows show in the order they joined the list, so a row added is always on the last page,
    // even a recipient the account had before the list's other rows.
    const qint32 older =
        m_lists->AddRecipientRecord(token, 2, false, false, {value(1, QStringLiteral("older@example.com"))});
    // Made after the other recipient, so its ID is higher, but it joins list 1 first. Sorting by
    // ID would put the two the other way round from what is checked below.
    const qint32 newer =
        m_lists->AddRecipientRecord(token, 1, false, false, {value(1, QStringLiteral("newer@example.com"))});
    QVERIFY(older < newer);
    m_lists->AddRecipientToList(token, older, 1);
    m_lists->AddRecipientToList(token, older, 1); // once is enough
    // 250 rows plus the two new ones. The second AddRecipientToList() for the same recipient is
    // accepted without a fault and adds no row.
    QCOMPARE(m_lists->GetListInfo(token, 1)->RecordCount, 252);
    // 252 % 100 is 52, so the page holds rows 201 to 252. Its first 50 are the old rows, and
    // mid(50) leaves the two added ones in the order they joined.
    const QList<qint32> last = page(QVPreviewDirection::QVPD_LAST, 252 % 100);
    QCOMPARE(last.size(), 52);
    QCOMPARE(last.mid(50), QList<qint32>({newer, older}));

    // A page asked again from the cursor before it stays the same page when a row before it went.
    cursor = std::make_shared<QVCursor>();
    page(QVPreviewDirection::QVPD_FIRST);
    // A copy of the cursor's contents, not of the pointer, so that the calls that follow cannot
    // alter the saved position. This one stands after the first page, the one below after the
    // second.
    const auto beforeSecond = std::make_shared<QVCursor>(*cursor);
    page(QVPreviewDirection::QVPD_NEXT);
    const auto afterSecond = std::make_shared<QVCursor>(*cursor);
    m_lists->RemoveRecipient(token, {1}, first.at(10));
    cursor = std::make_shared<QVCursor>(*beforeSecond);
    QCOMPARE(page(QVPreviewDirection::QVPD_NEXT), second);
    // The old row 101 is row 100 now, yet the page still begins with it. The server finds the
    // place by what the cursor points at and works out the row numbers afresh. Going by number
    // would have skipped one recipient.
    QCOMPARE(cursor->Low2, 100); // one row fewer before it
    // Of the first page, 99 rows are left: the 10 before the removed row and the 89 after it. The
    // page comes back that short, although 100 were asked for, since nothing precedes it.
    cursor = std::make_shared<QVCursor>(*afterSecond);
    QCOMPARE(page(QVPreviewDirection::QVPD_PREVIOUS), QList<qint32>(first).mid(0, 10) << first.mid(11));
    // Removing the row a cursor ends on still finds the page after it.
    m_lists->RemoveRecipient(token, {1}, first.last());
    // This cursor was saved when the first page ended on the row that has just been removed. The
    // next page must begin at the same recipient as before, neither repeating a row nor leaving
    // one out.
    cursor = std::make_shared<QVCursor>(*beforeSecond);
    QCOMPARE(page(QVPreviewDirection::QVPD_NEXT), second);
    QCOMPARE(faultOf([&] { page(QVPreviewDirection::QVPD_FIRST); }), noFault);
    QCOMPARE(
        faultOf([&] { m_lists->GetListRecords(token, 9999, 10, cursor, QVPreviewDirection::QVPD_FIRST); }),
        11);
}

// The wrappers keep fields, primary key, page and position in the session, as the editor's window
// uses them. A refresh names a list and a page size but no direction: it asks again for the page
// shown last, so it depends on the WsGetListRecords() call before it.
void TestSandboxLists::wrappersRefetchThePageAfterChanges()
{
    const QString token = logIn();
    useWrappers(token);
    QVSession &session = Session();
    WsGetListFields(1);
    QCOMPARE(session.ListFields.size(), 4);
    QCOMPARE(session.ListPrimaryKey, 1);
    WsGetListRecords(1, 100, QVPreviewDirection::QVPD_FIRST);
    WsGetListRecords(1, 100, QVPreviewDirection::QVPD_NEXT);
    // The IDs are copied out because the next wrapper call that fetches records replaces the
    // session's page.
    const QList<qint32> second = idsOf(session.ListRecords);

    // Removing the second page's first row: the refreshed page starts one row later.
    WsRemoveRecipient(1, second.first());
    WsRefreshListRecords(1, 100);
    // The old rows 102 to 200 move up by one, which gives 99 matches, and the row that followed
    // the page fills its last place. That is why the size is still 100.
    QCOMPARE(idsOf(session.ListRecords).mid(0, 99), second.mid(1));
    QCOMPARE(session.ListRecords.size(), 100);

    // A row added goes to the end, where the last page (as the editor computes it) shows it.
    WsAddRecipientRecord(1, false, false, {value(1, QStringLiteral("added@example.com"))});
    // One row removed and one added leave 250, so the last page has 250 % 100 = 50 rows. The
    // refresh below asks for 100, more than that page held, and must still end on the added row.
    WsGetListRecords(1, 250 % 100, QVPreviewDirection::QVPD_LAST);
    QCOMPARE(session.ListRecords.last()->Fields.first(), QStringLiteral("added@example.com"));
    WsRefreshListRecords(1, 100);
    QCOMPARE(session.ListRecords.last()->Fields.first(), QStringLiteral("added@example.com"));
}

// Follows the dialog for one row of list 2: create, put on the list, edit, then the refusals and a
// batch. Recipients belong to the account and lists merely refer to them, so creating one and
// adding it to a list are separate steps.
void TestSandboxLists::rowDialogWrites()
{
    const QString token = logIn();
    // Adding with "RSS Only": the recipient is written first, then put on the list.
    const qint32 rss = m_lists->UpdateRecipient(
        token, 2, 0, true, true, false,
        {value(1, QStringLiteral("rss@example.com")), value(2, QStringLiteral("Ruth"))});
    // Still the 3 rows the list had at the start. UpdateRecipient() with recipient ID 0 made a new
    // recipient and returned its ID, but did not put it on the list named in the call.
    QCOMPARE(m_lists->GetListInfo(token, 2)->RecordCount, 3);
    m_lists->AddRecipientToList(token, rss, 2);
    std::shared_ptr<QVCursor> cursor;
    const auto last = m_lists->GetListRecords(token, 2, 1, cursor, QVPreviewDirection::QVPD_LAST).first();
    QCOMPARE(last->RecipientID, rss);
    QVERIFY(last->RSSOnly && last->PrefersText && !last->Unsubscribed);
    // Values come back in the order of the list's fields. The third was not sent and reads as an
    // empty string, so a row has one value per field whether set or not.
    QCOMPARE(last->Fields,
             QStringList({QStringLiteral("rss@example.com"), QStringLiteral("Ruth"), QString()}));

    // Editing the row: values and flags are written; the row keeps its place.
    QCOMPARE(m_lists->UpdateRecipient(
                 token, 2, rss, false, false, true,
                 {value(1, QStringLiteral("rss@example.com")), value(3, QStringLiteral("Reed"))}),
             rss);
    const auto edited = m_lists->GetListRecords(token, 2, 1, cursor, QVPreviewDirection::QVPD_LAST).first();
    QCOMPARE(edited->RecipientID, rss);
    // Index 2 is field 3, which was sent by ID without field 2 beside it. The recipient's own key
    // was sent again in the same call and did not count as taken.
    QCOMPARE(edited->Fields.at(2), QStringLiteral("Reed"));
    QVERIFY(edited->Unsubscribed && !edited->RSSOnly);
    // A key that another recipient holds, or no key at all, is refused.
    QCOMPARE(faultOf([&] {
                 m_lists->UpdateRecipient(token, 2, rss, false, false, false,
                                          {value(1, QStringLiteral(" Anna.Berg@example.com "))});
             }),
             22);
    // A key of blanks counts as no key once trimmed. The call below has no values at all and gets
    // the same 6, because a new recipient cannot be made without a key.
    QCOMPARE(faultOf([&] {
                 m_lists->UpdateRecipient(token, 2, rss, false, false, false,
                                          {value(1, QStringLiteral(" "))});
             }),
             6);
    QCOMPARE(faultOf([&] { m_lists->UpdateRecipient(token, 2, 0, false, false, false, {}); }), 6);

    // Several rows at once, each to its own list; a key the account has joins that recipient.
    const auto record = [&](qint32 list, const QString &email) {
        auto row = std::make_shared<QVAddRecipientRecord>();
        row->ListID = list;
        row->Values = {value(1, email)};
        return row;
    };
    // The first address belongs to the recipient made above, so no second one is created and that
    // recipient becomes the last row of list 1. The second address is new to the account and joins
    // list 2.
    m_lists->AddRecipientRecords(token, {record(1, QStringLiteral("rss@example.com")),
                                         record(2, QStringLiteral("batch@example.com"))});
    QCOMPARE(m_lists->GetListRecords(token, 1, 1, cursor, QVPreviewDirection::QVPD_LAST).first()->RecipientID,
             rss);
    // 3 rows at the start, one from AddRecipientToList() and one from the batch. The other row of
    // the batch went to list 1 and does not count here.
    QCOMPARE(m_lists->GetListInfo(token, 2)->RecordCount, 5);
    QCOMPARE(faultOf([&] { m_lists->UpdateRecipient(token, 2, 99999999, false, false, false, {}); }), 11);
    QCOMPARE(faultOf([&] { m_lists->AddRecipientToList(token, 99999999, 2); }), 11);
    // List 4 holds suppressed addresses, not recipients. Both IDs exist, so the answer is 6 for a
    // wrong kind of list and not 11.
    QCOMPARE(faultOf([&] { m_lists->AddRecipientToList(token, rss, 4); }), 6);
}

// Looks recipients up by value after their values have changed, moved to another holder or lost
// their field. The lookup has to follow each write, or a later add would join the wrong recipient
// or make a second one.
void TestSandboxLists::keyIndexFollowsEditedKeys()
{
    const QString token = logIn();
    // A pure lookup: creation is off and no list is named. A miss comes back as a null record and
    // not as a fault, and becomes 0 here, which is not a recipient's ID.
    const auto byKey = [&](const QString &key) {
        const auto record = m_lists->GetRecipientByPK(token, 1, key, {1}, false, 0);
        return record ? record->RecipientID : 0;
    };
    // Two recipients hold Anna's address: the one of the address-keyed lists, and the one the
    // customer list (keyed by customer number) made. The lower ID is found.
    const qint32 anna = byKey(QStringLiteral("anna.berg@example.com"));
    QCOMPARE(byKey(QStringLiteral("  ANNA.BERG@example.com")), anna);
    std::shared_ptr<QVCursor> cursor;
    const qint32 customer =
        m_lists->GetListRecords(token, 3, 1, cursor, QVPreviewDirection::QVPD_FIRST).first()->RecipientID;
    // States the precondition of the checks below. If both lookups led to one recipient, or the
    // customer had the lower ID, they would not show which of two holders is found.
    QVERIFY(anna > 0 && customer > anna);

    // Anna's address changed: the old one now finds the other holder, the new one finds her.
    m_lists->UpdateRecipient(token, 1, anna, false, false, false,
                             {value(1, QStringLiteral("anna@example.org"))});
    QCOMPARE(byKey(QStringLiteral("anna.berg@example.com")), customer);
    QCOMPARE(byKey(QStringLiteral("Anna@Example.org")), anna);
    QCOMPARE(
        m_lists->AddRecipientRecord(token, 2, false, false, {value(1, QStringLiteral("anna@example.org"))}),
        anna);
    QCOMPARE(m_lists->AddRecipientRecord(token, 2, false, false,
                                         {value(1, QStringLiteral("anna.berg@example.com"))}),
             customer);
    // The list starts with 3 rows and two adds raise it to 4, so one of the two recipients was on
    // it already. Both adds return the ID of an existing recipient and create none.
    QCOMPARE(m_lists->GetListInfo(token, 2)->RecordCount, 4);
    // Field 1 is not the key of list 3, which is field 6. The lookup by address must follow this
    // edit all the same, and as the last holder gives the address up, it finds no one.
    m_lists->UpdateRecipient(token, 3, customer, false, false, false,
                             {value(1, QStringLiteral("c@example.com"))});
    QCOMPARE(byKey(QStringLiteral("anna.berg@example.com")), 0);

    // GetRecipientByPK may make the recipient it does not find, and put it on a list.
    QVERIFY(!m_lists->GetRecipientByPK(token, 1, QStringLiteral("made@example.com"), {1}, false, 0));
    const auto made = m_lists->GetRecipientByPK(token, 1, QStringLiteral("made@example.com"), {1}, true, 2);
    // One value, although list 2 shows three fields: the call returns the fields it was asked for,
    // here {1}, and not those of the list the recipient was put on.
    QCOMPARE(made->Fields, QStringList({QStringLiteral("made@example.com")}));
    QCOMPARE(byKey(QStringLiteral("made@example.com")), made->RecipientID);
    QCOMPARE(m_lists->GetListInfo(token, 2)->RecordCount, 5);

    // A field removed from the account takes its values and its index along.
    const qint32 field = m_lists->CreateField(token, QVFieldType::QVFT_STRING, false, QStringLiteral("Code"),
                                              {}, false, QVFieldStorageType::QVFS_RECIPIENT, false);
    // List 0 means no list is involved, so a field that belongs to no list can be set. The lookup
    // below finds "A1" by "a1", so a newly created field ignores case as the address does.
    m_lists->UpdateRecipient(token, 0, anna, false, false, false, {value(field, QStringLiteral("A1"))});
    QCOMPARE(m_lists->GetRecipientByPK(token, field, QStringLiteral("a1"), {1}, false, 0)->RecipientID, anna);
    m_lists->RemoveField(token, field);
    // With the field gone the lookup is a fault, 11 for an unknown field. A null record would mean
    // that the field exists and no recipient has the value.
    QCOMPARE(faultOf([&] { m_lists->GetRecipientByPK(token, field, QStringLiteral("a1"), {1}, false, 0); }),
             11);
}

// One row for each kind of suppression list, with entries in that list's format. The bad ones fail
// by format: text that is no address, an address where a domain is expected, and text that is no
// hash. The hash values are made up and serve as text here.
void TestSandboxLists::suppressionEntries_data()
{
    QTest::addColumn<qint32>("list");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("sameInOtherCase");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("bad");

    QTest::newRow("addresses") << 4 << "new@example.com"
                               << "NEW@example.com"
                               << "newer@example.com"
                               << "no address";
    QTest::newRow("domains") << 5 << "new.example"
                             << "NEW.example"
                             << "newer.example"
                             << "a@b.example";
    QTest::newRow("hashes") << 6 << "0123456789abcdef0123456789abcdef"
                            << "0123456789ABCDEF0123456789ABCDEF"
                            << "fedcba9876543210fedcba9876543210"
                            << "not-a-hash";
}

// Runs the same steps on lists 4, 5 and 6. Each kind has its own add, update and remove calls, so
// the three lambdas choose by list ID and the steps below need not know the kind. A fourth list in
// the data would go to the MD5 calls.
void TestSandboxLists::suppressionEntries()
{
    QFETCH(qint32, list);
    QFETCH(QString, added);
    QFETCH(QString, sameInOtherCase);
    QFETCH(QString, replacement);
    QFETCH(QString, bad);

    const QString token = logIn();
    const auto add = [&](const QString &text) {
        if (list == 4)
            m_lists->AddSuppressionRecord(token, list, text);
        else if (list == 5)
            m_lists->AddDomainSuppressionRecord(token, list, text);
        else
            m_lists->AddMD5SuppressionRecord(token, list, text);
    };
    const auto update = [&](const QString &from, const QString &to) {
        if (list == 4)
            m_lists->UpdateSuppressionRecord(token, list, from, to);
        else if (list == 5)
            m_lists->UpdateDomainSuppressionRecord(token, list, from, to);
        else
            m_lists->UpdateMD5SuppressionRecord(token, list, from, to);
    };
    const auto remove = [&](const QString &text) {
        if (list == 4)
            m_lists->RemoveSuppressionRecord(token, list, text);
        else if (list == 5)
            m_lists->RemoveDomainSuppressionRecord(token, list, text);
        else
            m_lists->RemoveMD5SuppressionRecord(token, list, text);
    };
    // Begins with a new cursor each time and reads from the first row. One page of 100 is enough,
    // as the list holds no more than four entries at once in this test.
    const auto entries = [&] {
        std::shared_ptr<QVCursor> cursor;
        return firstValues(m_lists->GetListRecords(token, list, 100, cursor, QVPreviewDirection::QVPD_FIRST));
    };
    const QStringList before = entries();
    QCOMPARE(before.size(), 2);

    add(added);
    QCOMPARE(entries(), QStringList(before) << added);
    // An entry that differs in case alone is the same entry. Removal follows the same rule further
    // down, where the other spelling takes the entry out.
    QCOMPARE(faultOf([&] { add(sameInOtherCase); }), 22);
    QCOMPARE(faultOf([&] { add(bad); }), 6);
    // The record editor's edit sends the old value from the grid: the entry keeps its place.
    update(before.first(), replacement);
    // The replacement stands where the old value stood. Removing and adding again would have put
    // it at the end, as happens to the value added back below.
    QCOMPARE(entries(), QStringList() << replacement << before.at(1) << added);
    // The old value was replaced a moment ago, so there is nothing to change: 11. The next line
    // starts from a value that exists and aims at one that is taken: 22.
    QCOMPARE(faultOf([&] { update(before.first(), QStringLiteral("x")); }), 11);
    QCOMPARE(faultOf([&] { update(replacement, added); }), 22);
    add(before.first()); // the old value is free again
    remove(sameInOtherCase);
    QCOMPARE(faultOf([&] { remove(added); }), 11);
    QCOMPARE(entries(), QStringList() << replacement << before.at(1) << before.first());
    // Two at the start, two added, one removed. The update replaced an entry in place and does not
    // change the count.
    QCOMPARE(m_lists->GetListInfo(token, list)->RecordCount, 3);
    // An entry of the other kinds' lists is refused by type.
    QCOMPARE(faultOf([&] { m_lists->AddSuppressionRecord(token, list == 4 ? 5 : 4, added); }), 6);
}

// Works on list 3, whose fields start as 6, 1, 2, 3, 5 with 6 as the key. GetListFields() returns
// the fields and writes the key into its last argument.
void TestSandboxLists::listFieldsEditor()
{
    const QString token = logIn();
    qint32 key = 0;
    ArrayOfQVListField fields = m_lists->GetListFields(token, 3, key);
    QCOMPARE(key, 6);
    QCOMPARE(fields.size(), 5);
    QVERIFY(fields.first()->PrimaryKey);

    // Edit Field Properties: only the publish setting changes.
    auto birthday = fields.last();
    QCOMPARE(birthday->Name, QStringLiteral("Birthday"));
    QVERIFY(!birthday->UserAccess);
    birthday->UserAccess = true;
    m_lists->UpdateFieldSettings(token, birthday);
    QVERIFY(m_lists->GetListFields(token, 3, key).last()->UserAccess);
    const auto accountFields = m_lists->GetFields(token, false);
    // The setting was changed through a field read from list 3 but belongs to the account: field 5
    // shows it in the account's own fields too.
    QVERIFY(std::any_of(accountFields.cbegin(), accountFields.cend(),
                        [](const auto &f) { return f->ID == 5 && f->UserAccess; }));
    // The type is the one difference from the update accepted above, so the 6 is about the type.
    // The object keeps the wrong type afterwards, but is not sent again.
    birthday->FieldType = QVFieldType::QVFT_STRING;
    QCOMPARE(faultOf([&] { m_lists->UpdateFieldSettings(token, birthday); }), 6);

    // Save: removals first, then additions; a field removed and added again stays, with the
    // values its recipients had.
    std::shared_ptr<QVCursor> cursor;
    const QString marcoBirthday =
        m_lists->GetListRecords(token, 3, 2, cursor, QVPreviewDirection::QVPD_FIRST).last()->Fields.last();
    // Leaves 6, 1, 2. The addition below appends 5 and then 4, and the 4 named twice is added
    // once. The result is 6, 1, 2, 5, 4: Birthday moves from the last place to index 3, where its
    // value is looked up.
    m_lists->RemoveFieldsFromList(token, 3, {5, 3});
    QCOMPARE(m_lists->GetListFields(token, 3, key).size(), 3);
    m_lists->AddFieldsToList(token, 3, {5, 4, 4});
    fields = m_lists->GetListFields(token, 3, key);
    QStringList names;
    for (const auto &field : fields)
        names.append(field->Name);
    QCOMPARE(names,
             QStringList({QStringLiteral("Customer Number"), QStringLiteral("Email"),
                          QStringLiteral("First Name"), QStringLiteral("Birthday"), QStringLiteral("City")}));
    // Leaving the list did not erase the value. It belongs to the recipient, and the list merely
    // chooses which fields to show, so the same text is back with the field.
    QCOMPARE(
        m_lists->GetListRecords(token, 3, 2, cursor, QVPreviewDirection::QVPD_FIRST).last()->Fields.at(3),
        marcoBirthday);
    // Two empty calls change nothing; the key stays; unknown fields are faults.
    m_lists->RemoveFieldsFromList(token, 3, {});
    m_lists->AddFieldsToList(token, 3, {});
    QCOMPARE(m_lists->GetListFields(token, 3, key).size(), 5);
    // Field 6 is the list's key and cannot be taken off. Unknown field 99 gives 11, and list 4
    // gives 6 because a suppression list takes no fields.
    QCOMPARE(faultOf([&] { m_lists->RemoveFieldsFromList(token, 3, {6}); }), 6);
    QCOMPARE(faultOf([&] { m_lists->AddFieldsToList(token, 3, {99}); }), 11);
    QCOMPARE(faultOf([&] { m_lists->AddFieldsToList(token, 4, {1}); }), 6);
    QCOMPARE(m_lists->GetListFields(token, 3, key).size(), 5);
}

// GetListsAndFields() fills three arrays passed by the caller. The same variables serve several
// calls here, and each call must replace what the one before left: the search for suppression
// lists expects an empty array after one that had lists.
void TestSandboxLists::pickers()
{
    const QString token = logIn();
    // The list picker: a category's lists of every type with their fields and key, the fields
    // named once, and the category with its list IDs.
    ArrayOfQVQList lists;
    ArrayOfQVQField fields;
    ArrayOfQVQListCategory categories;
    m_lists->GetListsAndFields(token, 4, {}, lists, fields, categories);
    QCOMPARE(lists.size(), 3);
    QCOMPARE(categories.size(), 1);
    QCOMPARE(categories.first()->Lists, QList<qint32>({4, 5, 6}));
    m_lists->GetListsAndFields(token, 2, {QVListType::QVLT_RECIPIENT}, lists, fields, categories);
    const auto customers =
        std::find_if(lists.cbegin(), lists.cend(), [](const auto &l) { return l->ID == 3; });
    QVERIFY(customers != lists.cend());
    QCOMPARE((*customers)->PrimaryKey, 6);
    QCOMPARE((*customers)->Fields, QList<qint32>({6, 1, 2, 3, 5}));
    QList<qint32> fieldIds;
    for (const auto &field : fields)
        fieldIds.append(field->ID);
    // A set drops repeats, so equal sizes mean that no field is named twice, even though several
    // lists of the category share fields.
    QCOMPARE(QSet<qint32>(fieldIds.cbegin(), fieldIds.cend()).size(), fieldIds.size());
    // A filter that matches nothing gives an empty result. An unknown category, two lines below,
    // is a fault.
    m_lists->GetListsAndFields(token, 2, {QVListType::QVLT_SUPPRESS}, lists, fields, categories);
    QVERIFY(lists.isEmpty());
    QCOMPARE(faultOf([&] { m_lists->GetListsAndFields(token, 9999, {}, lists, fields, categories); }), 11);

    // The pick-list dialog: the category's lists with their record counts.
    const auto picked = m_lists->GetLists(token, 1, {});
    QCOMPARE(picked.size(), 1);
    QCOMPARE(picked.first()->RecordCount, 250);
    QCOMPARE(m_lists->GetListInfo(token, 4)->RecordCount, 2);
}

// A lookup table belongs to one creative or is shared. The demo has three: one shared, one for
// creative 1 and one for creative 2, so each creative sees two of them.
void TestSandboxLists::lookupTables()
{
    const QString token = logIn();
    const auto names = [&](qint32 creative) {
        QStringList result;
        for (const auto &table : m_lists->GetLookupTables(token, creative))
            result.append(table->Name);
        return result;
    };
    // A creative sees its own tables and the shared ones; creative 0 sees them all.
    QCOMPARE(names(1), QStringList({QStringLiteral("Store locations"), QStringLiteral("Spring offers")}));
    QCOMPARE(names(2), QStringList({QStringLiteral("Store locations"), QStringLiteral("Event agenda")}));
    QCOMPARE(names(0).size(), 3);
    QCOMPARE(m_lists->GetLookupTables(token, 1).first()->RecordCount, 42);
    QCOMPARE(m_lists->GetLookupTables(token, 1).first()->Columns.size(), 3);

    // Made for creative 2 and not shared, so creative 1 does not see it. The new table has its two
    // columns in the order given and no records.
    const qint32 id = m_lists->CreateLookupTable(token, 2, QStringLiteral("Prices"), false,
                                                 {QStringLiteral("Item"), QStringLiteral("Price")});
    const auto tables = m_lists->GetLookupTables(token, 2);
    const auto prices =
        std::find_if(tables.cbegin(), tables.cend(), [&](const auto &t) { return t->ID == id; });
    QVERIFY(prices != tables.cend());
    QCOMPARE((*prices)->Columns.size(), 2);
    QCOMPARE((*prices)->Columns.last()->Name, QStringLiteral("Price"));
    QCOMPARE((*prices)->RecordCount, 0);
    QVERIFY(!names(1).contains(QStringLiteral("Prices")));
    // The name is compared without regard to case with the tables of the same creative. Creative 1
    // may take "Prices" at the end, because the existing one is out of its sight.
    QCOMPARE(faultOf([&] { m_lists->CreateLookupTable(token, 2, QStringLiteral("prices"), true, {}); }), 22);
    QCOMPARE(faultOf([&] { m_lists->CreateLookupTable(token, 1, QStringLiteral("  "), true, {}); }), 6);
    // Two columns that differ in case alone count as the same column. This is bad input, 6, and
    // not a clash with a stored name, 22.
    QCOMPARE(faultOf([&] {
                 m_lists->CreateLookupTable(token, 1, QStringLiteral("T"), true,
                                            {QStringLiteral("A"), QStringLiteral("a")});
             }),
             6);
    QCOMPARE(faultOf([&] { m_lists->CreateLookupTable(token, 1, QStringLiteral("Prices"), true, {}); }),
             noFault);
}

// The send service reads the same lists through its own calls and record type. The checks are
// about which lists a sender is offered, not about their contents.
void TestSandboxLists::sendWizardLists()
{
    const QString token = logIn();
    auto send = GetQVSendMessageSoap(m_server->basePath());
    const auto ids = [](const ArrayOfQVSAMList &lists) {
        QList<qint32> result;
        for (const auto &list : lists)
            result.append(list->ID);
        return result;
    };
    QCOMPARE(ids(send->SAMGetLists(token, 1)), QList<qint32>({1}));
    QCOMPARE(send->SAMGetLists(token, 1).first()->RecordCount, 250);
    QVERIFY(send->SAMGetLists(token, 4).isEmpty()); // suppression lists are not sent to
    QCOMPARE(ids(send->SAMGetAllLists(token, true)), QList<qint32>({1}));
    // List 21 may not be edited but may still be sent to, in line with what
    // accessFlagsAreEnforced() finds for the deploy permission.
    QVERIFY(ids(send->SAMGetAllLists(token, false)).contains(readOnlyList));
    QCOMPARE(ids(send->SAMGetSuppressionLists(token)), QList<qint32>({4, 5, 6}));
    // The answer follows the order of the request, 3 before 1, and not the order of the IDs.
    QCOMPARE(ids(send->GetSelectedLists(token, {3, 1})), QList<qint32>({3, 1}));
    // A stored setup's list that was deleted since drops out.
    QCOMPARE(ids(send->GetSelectedLists(token, {3, 9999, 1})), QList<qint32>({3, 1}));
    QCOMPARE(faultOf([&] { send->SAMGetLists(token, 9999); }), 11);
}

// A generated row whose key the account has already must refer to that recipient and not create
// another. The test finds one recipient in three ways: by key, as a row of list 22 and as a row of
// list 1.
void TestSandboxLists::generatedRowsShareKeysWithTheAccount()
{
    // The fixture's third list generates member001 to member300, and the demo's first list has
    // member001 to member248 already: the rows the two share are the same recipients.
    const QString token = logIn();
    QCOMPARE(m_lists->GetListInfo(token, sharedKeyList)->RecordCount, 300);
    const auto first =
        m_lists->GetRecipientByPK(token, 1, QStringLiteral("member001@example.com"), {1, 4}, false, 0);
    std::shared_ptr<QVCursor> cursor;
    QCOMPARE(m_lists->GetListRecords(token, sharedKeyList, 1, cursor, QVPreviewDirection::QVPD_FIRST)
                 .first()
                 ->RecipientID,
             first->RecipientID);
    // The cursor describes a position in the list it came from, so it is dropped before another
    // list is read.
    cursor.reset();
    // Index 2 is the third row: two other rows come first in list 1, and member001 to member248
    // fill the remaining 248 of its 250.
    QCOMPARE(m_lists->GetListRecords(token, 1, 3, cursor, QVPreviewDirection::QVPD_FIRST).at(2)->RecipientID,
             first->RecipientID);
    cursor.reset();
    // A rule with start 1 and count 300 ends at 300. Only the last 52 of these members are new to
    // the account, 249 to 300.
    const auto tail = m_lists->GetListRecords(token, sharedKeyList, 1, cursor, QVPreviewDirection::QVPD_LAST);
    QCOMPARE(tail.first()->Fields.first(), QStringLiteral("member300@example.com"));
}

// The one test on the complete demo file, to check that the generated parts have their full size
// and that the last page of a very long list can be read. cleanup() stops this server like the
// others.
void TestSandboxLists::generatedDemoBranch()
{
    startServer(SandboxServer::defaultDataFile());
    const QString token = logIn();
    const auto big = m_lists->GetListInfo(token, 7);
    QCOMPARE(big->RecordCount, 100000);
    std::shared_ptr<QVCursor> cursor;
    const auto last = m_lists->GetListRecords(token, 7, 100, cursor, QVPreviewDirection::QVPD_LAST);
    QCOMPARE(last.size(), 100);
    QCOMPARE(cursor->High2, 100000);
    QCOMPARE(last.last()->Fields.first(), QStringLiteral("member100999@example.com"));
    QVERIFY(!last.last()->Fields.at(1).isEmpty()); // a first name from the rule's pool

    // 1000 categories below "Tree of 1000", every one after its parent in the flat list.
    const auto flat = m_lists->GetListCategories(token);
    QHash<qint32, qint32> parentOf;
    QSet<qint32> seen;
    int below = 0;
    for (const auto &category : flat) {
        // A parent must have come earlier in the list. This also makes the walk below end: each
        // step goes to an earlier category, so there can be no circle.
        QVERIFY(category->ParentID == 0 || seen.contains(category->ParentID));
        seen.insert(category->ID);
        parentOf.insert(category->ID, category->ParentID);
        qint32 up = category->ParentID;
        // Climbs until it meets category 7 or the top level. Here 7 is the ID of a category, not
        // of the big list read above. The category itself is not counted, since the climb starts
        // from its parent.
        while (up != 0 && up != 7)
            up = parentOf.value(up);
        below += up == 7 ? 1 : 0;
    }
    QCOMPARE(below, 1000);
    QCOMPARE(m_lists->GetLists(token, 6, {}).size(), 5000);
    QCOMPARE(m_lists->GetLists(token, 6, {}).last()->Name, QStringLiteral("Campaign 5000"));
}

// Posts requests without the proxy, which would hide the element order and turn the fault into an
// exception. The requests are still written by the codec, so the test looks at the raw answers.
void TestSandboxLists::cursorAndFaultOnTheWire()
{
    const QString token = logIn();
    const QString url = qv::soap::serviceAddress(m_server->basePath(), QStringLiteral("listmanager.asmx"));
    // Takes a request of any type: the action header comes from the operation that the request's
    // own type describes, so header and body cannot get out of step. A fault comes back as an
    // ordinary response here.
    const auto post = [&](const auto &request) {
        qv::soap::HttpRequest http;
        http.url = url;
        http.soapAction = request.soapType().operation->soapAction.toLatin1();
        http.body = qv::soap::writeRequest(request);
        return qv::soap::defaultTransport()->post(http, {});
    };

    // The in-out cursor comes back in the response with its four numbers in contract order.
    QVListManagerSoap::GetListRecordsRequest page;
    page.Token = token;
    page.ListID = 1;
    page.RecordCount = 100;
    page.Direction = QVPreviewDirection::QVPD_NEXT;
    page.Cursor = std::make_shared<QVCursor>();
    // Describes the page of rows 1 to 100, so the next page is 101 to 200. High2 and Low2 are not
    // filled in, yet the answer holds all four.
    page.Cursor->High = 100;
    page.Cursor->Low = 1;
    const qv::soap::HttpResponse response = post(page);
    QCOMPARE(response.status, 200);
    QXmlStreamReader xml(response.body);
    QStringList cursorParts;
    bool inCursor = false;
    int records = 0;
    // The Cursor tags are tested before the contents, because readElementText() on Cursor itself
    // would fail on its child elements. For a child it reads up to the end tag, so the loop meets
    // the closing Cursor tag next or another child. Malformed XML ends the loop as well and is
    // reported after it.
    while (xml.readNext() != QXmlStreamReader::EndDocument && !xml.hasError()) {
        if (xml.isStartElement() && xml.name() == u"Cursor")
            inCursor = true;
        else if (xml.isEndElement() && xml.name() == u"Cursor")
            inCursor = false;
        else if (xml.isStartElement() && inCursor)
            cursorParts.append(xml.name().toString() + QLatin1Char('=') + xml.readElementText());
        else if (xml.isStartElement() && xml.name() == u"QVRecipientRecord")
            ++records;
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(cursorParts, QStringList({QStringLiteral("High=200"), QStringLiteral("Low=101"),
                                       QStringLiteral("High2=200"), QStringLiteral("Low2=101")}));
    QCOMPARE(records, 100);

    // A refused change answers with a SOAP fault whose detail carries the code as "type".
    QVListManagerSoap::DeleteListCategoryRequest remove;
    remove.Token = token;
    // Category 1 holds list 1, so deleting it is refused with 6 as in
    // deletingCategoryNeedsItEmpty(). The status is 500, as SOAP over HTTP uses for faults, and
    // the code stands in the body as an attribute.
    remove.CategoryID = 1;
    const qv::soap::HttpResponse fault = post(remove);
    QCOMPARE(fault.status, 500);
    QVERIFY(fault.body.contains("<faultcode>soap:Server</faultcode>"));
    QVERIFY(fault.body.contains("type=\"6\""));
}

QTEST_MAIN(TestSandboxLists)
#include "tst_sandbox_lists.moc"
