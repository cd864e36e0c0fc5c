// The sandbox's send-message service as the send wizard calls it, through the console's own wrappers:
// the creative tree and thumbnails, a creative's variables and content, the fields a variable maps to,
// attachments with their download, and the deployment that page 2 sets up with its preview count.

#include "SandboxServer.h"
#include "SmallDemoData.h"
#include "support/SandboxLogin.h"

#include "server/QVUtils.h"
#include "server/QVWebServices.h"
#include "server/QVWebServicesMessages.h"
#include "server/SessionHooks.h"
#include "server/WebHelpers.h"
#include "server/WsCreativeBuilder.h"
#include "server/WsSendMessage.h"
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapErrors.h"

#include "foundation/ControlHelpers.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;
using qv::sandbox::SandboxState;

namespace {

// init hands the same password to startSandbox and to logInToSandbox, so the account the server
// sets up and the login that follows cannot drift apart.
const QString password = QStringLiteral("Demo-pass1");
// What faultOf gives when the call came back normally. Comparing it with an expected fault code
// then fails the test, so a refusal that did not happen shows up just as a wrong fault does.
constexpr int noFault = -1;

// Turns a fault into a plain number that QCOMPARE can check against a QVExceptionType. Only
// ERemotableException is caught: any other exception leaves the function, so a broken call is not
// mistaken for a refusal by the server.
int faultOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const qv::soap::ERemotableException &e) {
        return parseFaultDetail(e);
    }
    return noFault;
}

// Swallows the status texts that the console code writes during calls. init installs it through
// setStatusPanels and cleanup takes it out again.
class NullStatusPanels : public StatusPanels
{
public:
    void setPanelText(int, const QString &) override {}
};

// Lists of the preview fixture: every way a recipient can drop out of the count.
constexpr qint32 previewList = 30;
constexpr qint32 secondPreviewList = 31;

// Hashes the UTF-8 bytes of the address exactly as given, with no trimming or change of case, and
// returns 32 lower-case hex digits. Pass the address in the form the suppression entry is meant to
// match.
QString md5Of(const QString &address)
{
    return QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Md5).toHex());
}

// List 30 holds seven recipients with the address in the first column; list 31 adds one new
// address and repeats one. List 32 suppresses by hash, and its single entry is filled in after
// parsing because the literal cannot compute it.
QJsonArray previewLists()
{
    QJsonArray lists = QJsonDocument::fromJson(R"([
        {"list": {"ID": 30, "ListType": "QVLT_RECIPIENT", "Name": "Preview", "CategoryID": 2},
         "fields": [1, 2], "primaryKey": 1,
         "records": [["kept1@keep.example", "Kim"], ["kept2@keep.example", "Kai"],
                     ["blocked@example.com", "Bo"], ["Someone@SPAMTRAP.example", "Sy"],
                     ["hashed@keep.example", "Ha"], ["both@keep.example", "Bea"],
                     ["gone@keep.example", "Gus"]]},
        {"list": {"ID": 31, "ListType": "QVLT_RECIPIENT", "Name": "Preview too", "CategoryID": 2},
         "fields": [1], "primaryKey": 1,
         "records": [["both@keep.example"], ["kept3@keep.example"]]},
        {"list": {"ID": 32, "ListType": "QVLT_MD5SUPPRESSION", "Name": "Hashed", "CategoryID": 4},
         "entries": []}
    ])")
                           .array();
    // toObject returns a copy, so the changed object must be put back with replace. Index 2 is the
    // position of list 32 in the literal: a list inserted before it would shift the hash to the
    // wrong list.
    QJsonObject hashed = lists.at(2).toObject();
    hashed.insert(QStringLiteral("entries"), QJsonArray{md5Of(QStringLiteral("hashed@keep.example"))});
    lists.replace(2, hashed);
    return lists;
}

// Builds one row of page 2's choices. A null QString leaves Value unset, as for a variable mapped
// to a field, while an empty but non-null string still makes a value object. Without the third
// argument FieldID stays 0.
std::shared_ptr<QVVariableMap> mapping(qint32 variable, const QString &value, qint32 field = 0)
{
    auto map = std::make_shared<QVVariableMap>();
    map->VariableID = variable;
    map->FieldID = field;
    if (!value.isNull()) {
        map->Value = std::make_shared<QVVariableValue>();
        map->Value->Value = value;
    }
    return map;
}

} // namespace

// Qt Test runs initTestCase once and then init, one test slot and cleanup in turn. The data file
// is therefore written once, while each test logs in to a server of its own. Tests talk to it
// through the Ws wrappers, which read and fill Session(), or through a service object with m_token
// when a call must carry arguments the wrappers would not send.
class TestSandboxSending : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void creativeTree();
    void creativesByPermission();
    void thumbnails();
    void variablesOfEveryKind();
    void variablesFollowTheCreativeBuilder();
    void contentItems();
    void compatibleFields();
    void attachments();
    void deploymentSetupIsStored();
    void deploymentRefusals();
    void previewTotals();
    void finalizationIsStored();
    void callsCountedWithLatency();

private:
    // Kept out of the private slots, because Qt Test would otherwise take it for a test.
    void selectCreative(qint32 creativeId);

    // Holds data.json and the file that attachments() uploads. The directory is removed along with
    // this object, so it lasts for all the tests.
    QTemporaryDir m_dir;
    QString m_dataFile;
    std::unique_ptr<SandboxServer> m_server;
    // Taken from the session after login, for the calls made directly on a service object.
    QString m_token;
    // Lent to setStatusPanels by address, so it has to stay alive until cleanup passes nullptr.
    NullStatusPanels m_panels;
};

// Adds the preview lists to the demo data and writes the result as the file each init starts from.
// The extra lists use IDs 30 to 32, which must stay free in the demo data.
void TestSandboxSending::initTestCase()
{
    QJsonObject root = smallDemoData();
    QVERIFY(!root.isEmpty());
    QJsonArray lists = root.value(QStringLiteral("lists")).toArray();
    for (const QJsonValue &entry : previewLists())
        lists.append(entry);
    // The array read above is a copy, so the appended lists reach the document only when it is
    // inserted again under the same key.
    root.insert(QStringLiteral("lists"), lists);
    m_dataFile = m_dir.filePath(QStringLiteral("data.json"));
    // A local on purpose of order: its destructor flushes and closes the file when the function
    // returns, before the first init passes the path to the server.
    QFile file(m_dataFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(root).toJson());
}

// The steps depend on each other: the server must run before the login, and the login must be done
// before its token can be read.
void TestSandboxSending::init()
{
    m_server = startSandbox(m_dataFile, password);
    QVERIFY(m_server);
    logInToSandbox(*m_server, password);
    m_token = Session().CurrentUser.Token;
    setStatusPanels(&m_panels);
    // Thumbnail and attachment addresses are built on ContentURL, so the session gets the one the
    // running server holds. withState runs the lambda on the server's state and passes its result
    // back.
    Session().CurrentClient.ContentURL =
        m_server->withState([](SandboxState &state) { return state.client->ContentURL; });
    CreateSendMessageService();
    CreateCreativeBuilderService();
}

// Qt Test calls this after a failed test as well, so a session, hook or status panel left by one
// test does not reach the next one.
void TestSandboxSending::cleanup()
{
    m_server.reset();
    TeardownSession();
    resetSessionHooks();
    setStatusPanels(nullptr);
}

// CurrentCreative := the creative as the wizard's page 1 picks it: from its category's creatives.
void TestSandboxSending::selectCreative(qint32 creativeId)
{
    QVSession &s = Session();
    // Fills CreativeCategories, which the index search below runs over. It has to come first.
    WsGetCreativeCategoriesEx(QVCreativePermission::QVCP_DEPLOY);
    // The category is looked up in the server's own state, not through the service. creativeId
    // must exist there, because value() gives a null pointer for an unknown key.
    const qint32 categoryId = m_server->withState(
        [&](SandboxState &state) { return state.sending.creatives.value(creativeId)->CategoryID; });
    // The session remembers the chosen category as an index into CreativeCategories, not as an ID,
    // so the position has to be searched for. WsGetCategoryCreatives takes just a permission and
    // relies on this choice.
    for (qsizetype i = 0; i < s.CreativeCategories.size(); ++i) {
        if (s.CreativeCategories.at(i)->ID == categoryId)
            s.SelectedCreativeCategoryIndex = int(i);
    }
    WsGetCategoryCreatives(QVCreativePermission::QVCP_DEPLOY);
    for (const auto &creative : std::as_const(s.CategoryCreatives)) {
        if (creative->ID == creativeId)
            s.CurrentCreative = creative;
    }
    // Comparing the ID also catches a creative left over from an earlier selection when the new
    // one was not found. A failed QVERIFY returns from this helper alone; the calling test is
    // marked as failed but runs on.
    QVERIFY(s.CurrentCreative && s.CurrentCreative->ID == creativeId);
}

// Every parent is in the answer, some only after their children; the demo's hand-made categories
// keep the list query's IDs and names, nested by their paths there.
void TestSandboxSending::creativeTree()
{
    WsGetCreativeCategoriesEx(QVCreativePermission::QVCP_DEPLOY);
    const ArrayOfQVCreativeCategory &categories = Session().CreativeCategories;
    // Maps each category ID to its place in the answer, for finding parents and comparing order.
    QHash<qint32, qsizetype> position;
    for (qsizetype i = 0; i < categories.size(); ++i) {
        QVERIFY(categories.at(i)->Creatives.isEmpty()); // the tree comes without creatives
        position.insert(categories.at(i)->ID, i);
    }
    // Inserting an ID twice would overwrite the first entry and leave the hash smaller than the
    // list, so equal sizes prove that no ID is repeated.
    QCOMPARE(position.size(), categories.size());
    // Counts categories listed before their parent. At least one is expected, so code that builds
    // the tree cannot count on having met the parent already. Categories with ParentID 0 are top
    // level and have none to look for.
    int parentsAfterChildren = 0;
    for (const auto &category : categories) {
        if (category->ParentID == 0)
            continue;
        QVERIFY2(position.contains(category->ParentID), qPrintable(category->Name));
        if (position.value(category->ParentID) > position.value(category->ID))
            ++parentsAfterChildren;
    }
    QVERIFY(parentsAfterChildren > 0);
    const auto archive = categories.at(position.value(3));
    QCOMPARE(archive->Name, QStringLiteral("Archive"));
    QCOMPARE(archive->ParentID, 1);
    QCOMPARE(categories.at(position.value(1))->Name, QStringLiteral("Newsletters"));

    // A few hundred creatives in all, each in a category of the tree.
    const auto send = GetQVSendMessageSoap(m_server->basePath());
    // This direct call names no categories and no permissions and passes true as its last
    // argument. The categories then arrive with their creatives, unlike in the wrapper's answer
    // above.
    int creatives = 0;
    for (const auto &category : send->GetCreativeCategoriesEx(m_token, {}, {}, true)) {
        for (const auto &creative : category->Creatives) {
            QCOMPARE(creative->CategoryID, category->ID);
            ++creatives;
        }
    }
    QVERIFY2(creatives >= 300, qPrintable(QString::number(creatives)));
    // Asking for categories that do not exist gives nothing rather than a fault.
    QVERIFY(send->GetCreativeCategoriesEx(m_token, {99999}, {}, true).isEmpty());
}

// A creative the user may not send is left out of the wizard's list but not of the builder's, and
// cannot be deployed.
void TestSandboxSending::creativesByPermission()
{
    // Finds a creative without deploy access in the server's data instead of fixing an ID here. If
    // there is none, the pair of zeros makes the check on hiddenId stop the test. Both returns
    // must have the same pair type, as the lambda's return type is deduced.
    const std::pair<qint32, qint32> found = m_server->withState([](SandboxState &state) {
        for (const auto &creative : state.sending.creatives) {
            if (!creative->DeployAccess)
                return std::pair(creative->ID, creative->CategoryID);
        }
        return std::pair(0, 0);
    });
    const qint32 hiddenId = found.first;
    const qint32 categoryId = found.second;
    QVERIFY(hiddenId > 0);
    const auto send = GetQVSendMessageSoap(m_server->basePath());
    // Asks for one category with its creatives under a single permission and collects the creative
    // IDs. An answer with no category, or with several, gives an empty set.
    const auto idsIn = [&](QVCreativePermission permission) {
        const ArrayOfQVCreativeCategory answer =
            send->GetCreativeCategoriesEx(m_token, {categoryId}, {permission}, true);
        QSet<qint32> ids;
        if (answer.size() == 1) {
            for (const auto &creative : answer.at(0)->Creatives)
                ids.insert(creative->ID);
        }
        return ids;
    };
    QVERIFY(!idsIn(QVCreativePermission::QVCP_DEPLOY).contains(hiddenId));
    // Shows that the category is answered and does hold the creative, so its absence under
    // QVCP_DEPLOY comes from the permission and not from an empty answer.
    QVERIFY(idsIn(QVCreativePermission::QVCP_MODIFY).contains(hiddenId));
    QCOMPARE(faultOf([&] { send->CreateDeployment(m_token, hiddenId, QString()); }),
             int(QVExceptionType::QVET_ACCESSDENIED));
}

// Page 1's address of a thumbnail serves an image Qt reads, PNG and GIF alike; a thumbnail the data
// does not serve fails the download.
void TestSandboxSending::thumbnails()
{
    const QString content = Session().CurrentClient.ContentURL;
    for (const qint32 id : {1, 2, 1001, 1003}) {
        selectCreative(id);
        const QString thumbnail = Session().CurrentCreative->Thumbnail;
        QVERIFY(!thumbnail.isEmpty());
        std::unique_ptr<QBuffer> body;
        // The ID is filled in before the thumbnail name is appended, so a percent sign in the name
        // is not taken for a placeholder. For creative 1 the path is images/1/ followed by the
        // name.
        QVERIFY2(HttpGet(content + QStringLiteral("images/%1/").arg(id) + thumbnail, body),
                 qPrintable(thumbnail));
        // fromData recognises the format from the bytes themselves, so one check covers both image
        // formats and does not depend on the file name.
        const QImage image = QImage::fromData(body->data());
        QVERIFY2(!image.isNull(), qPrintable(thumbnail));
        QCOMPARE(image.size(), QSize(120, 90));
    }
    // Creative 4 names a thumbnail that the server does not deliver, so HttpGet has to return
    // false.
    selectCreative(4);
    std::unique_ptr<QBuffer> body;
    QVERIFY(!HttpGet(content + QStringLiteral("images/4/") + Session().CurrentCreative->Thumbnail, body));
}

// The busiest demo creative has thirty variables of every kind that page 2 builds rows for.
void TestSandboxSending::variablesOfEveryKind()
{
    selectCreative(2);
    WsGetCreativeVariables();
    const ArrayOfQVSAMVariable &variables = Session().CreativeVariables;
    QCOMPARE(variables.size(), 30);
    // The sets and flags gather over all thirty variables and are checked after the loop. Each
    // flag needs just one variable that has the property, whichever it is.
    QSet<QVEditorType> editors;
    QSet<QVVariableType> types;
    int combosWithValues = 0, combosWithout = 0;
    bool required = false, readOnly = false, defaultField = false, forceMap = false, conditional = false;
    for (const auto &variable : variables) {
        // Must come before the look at ConditionalValues below, which goes through this pointer.
        QVERIFY(variable->DefaultValue);
        editors.insert(variable->EditorType);
        types.insert(variable->VariableType);
        required |= variable->Required;
        readOnly |= variable->Readonly;
        defaultField |= variable->DefaultField != 0;
        forceMap |= variable->ForceMap;
        conditional |= !variable->DefaultValue->ConditionalValues.isEmpty();
        if (variable->EditorType == QVEditorType::QVET_COMBO) {
            ArrayOfQVComboValue values;
            // A combo without values is a case of its own and not an error. The demo data has
            // exactly one, which the check after the loop pins down.
            WsGetVariableComboValues(variable->ID, values);
            (values.isEmpty() ? combosWithout : combosWithValues)++;
            for (const auto &value : std::as_const(values))
                QVERIFY(!value->Value.isEmpty() && !value->Display.isEmpty());
        }
    }
    QCOMPARE(editors.size(), 5);
    QVERIFY(types.contains(QVVariableType::QVVT_FROMEMAIL) && types.contains(QVVariableType::QVVT_REPLYTO));
    QVERIFY(types.contains(QVVariableType::QVVT_HTML) && types.contains(QVVariableType::QVVT_TEXT));
    QVERIFY(types.contains(QVVariableType::QVVT_DATE));
    QVERIFY(combosWithValues >= 2);
    QCOMPARE(combosWithout, 1);
    QVERIFY(required && readOnly && defaultField && forceMap && conditional);

    // A combo of another creative, and a creative that does not exist, are faults.
    ArrayOfQVComboValue values;
    // variables refers to the session's list, which still holds creative 2's variables because
    // nothing has fetched them again. Its first ID is thus one that the newly selected creative 1
    // does not own.
    selectCreative(1);
    QCOMPARE(faultOf([&] { WsGetVariableComboValues(variables.first()->ID, values); }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));
    // Changes the session's creative in place, so the wrapper sends an ID the server does not
    // know. The selectCreative call further down fetches the creatives again and replaces it.
    Session().CurrentCreative->ID = 99999;
    QCOMPARE(faultOf([] { WsGetCreativeVariables(); }), int(QVExceptionType::QVET_RESOURCENOTFOUND));
    // A creative without variables answers with none (page 1 then says so).
    selectCreative(5);
    WsGetCreativeVariables();
    QVERIFY(Session().CreativeVariables.isEmpty());
}

// The wizard's variables are the creative builder's: a new one shows, a hidden one does not, and the
// row order is the builder's.
void TestSandboxSending::variablesFollowTheCreativeBuilder()
{
    // Creative 5 starts without variables, so the two expected below can only be those made here.
    selectCreative(5);
    const auto builder = GetQVCreativeBuilderSoap(m_server->basePath());
    // Made first but placed at 2, followed by one at 1 and a hidden one at 0. The expected answer
    // is First, Second: sorting by creation would turn them round, and a hidden variable that
    // slipped through would come at the top.
    const qint32 second = builder->CreateVariable(m_token, 5, 2, QStringLiteral("Second"),
                                                  QStringLiteral("{second}"), QVVariableType::QVVT_DATE,
                                                  nullptr, 0, 0, 0, true, 5, false, false, true, false);
    const qint32 first = builder->CreateVariable(m_token, 5, 1, QStringLiteral("First"),
                                                 QStringLiteral("{first}"), QVVariableType::QVVT_STRING,
                                                 nullptr, 0, 0, 0, false, 0, true, false, false, false);
    const qint32 hidden = builder->CreateVariable(m_token, 5, 0, QStringLiteral("Hidden"),
                                                  QStringLiteral("{hidden}"), QVVariableType::QVVT_STRING,
                                                  nullptr, 0, 0, 0, false, 0, false, true, false, false);
    WsGetCreativeVariables();
    const ArrayOfQVSAMVariable &variables = Session().CreativeVariables;
    QCOMPARE(variables.size(), 2);
    QCOMPARE(variables.at(0)->ID, first);
    QVERIFY(variables.at(0)->Required);
    QCOMPARE(variables.at(1)->ID, second);
    QCOMPARE(variables.at(1)->EditorType, QVEditorType::QVET_DATE);
    QVERIFY(variables.at(1)->ForceMap && variables.at(1)->Readonly);
    QCOMPARE(variables.at(1)->DefaultField, 5);
    QVERIFY(variables.at(1)->DefaultValue); // never nil, also when made without one
    // Hidden in the wizard only.
    const ArrayOfQVVariable all = builder->GetCreativeVariables(m_token, 5);
    // The builder's own list still has the hidden variable, so its absence above is filtering and
    // not a failed creation.
    QVERIFY(std::any_of(all.cbegin(), all.cend(), [&](const auto &v) { return v->ID == hidden; }));
}

// Both wrappers offer items of the one creative, split by the Text flag. A new text item must
// appear in the text list after the existing one and leave the HTML list at one entry.
void TestSandboxSending::contentItems()
{
    selectCreative(1);
    WsGetHTMLTemplates();
    WsGetTextTemplates();
    QVSession &s = Session();
    QCOMPARE(s.HTMLTemplates.size(), 1);
    QCOMPARE(s.TextTemplates.size(), 1);
    QVERIFY(!s.HTMLTemplates.at(0)->Text);
    QVERIFY(s.TextTemplates.at(0)->Text);

    // An item made in content editing is offered at once.
    CreateCreativeBuilderService();
    WsCreateTemplateB(1, QStringLiteral("Second text"), QStringLiteral("second.txt"), true, false,
                      QStringLiteral("{"), QStringLiteral("}"), QStringLiteral("Hi"), QStringLiteral("utf-8"),
                      false, true);
    WsGetTextTemplates();
    QCOMPARE(s.TextTemplates.size(), 2);
    QCOMPARE(s.TextTemplates.at(1)->Name, QStringLiteral("Second text"));
    WsGetHTMLTemplates();
    QCOMPARE(s.HTMLTemplates.size(), 1);
}

// The fields of the selected lists that fit the type, each with the selected lists that have it.
void TestSandboxSending::compatibleFields()
{
    QVSession &s = Session();
    s.SelectedLists = {{1, QStringLiteral("Monthly newsletter")}, {3, QStringLiteral("Customers")}};
    // Reads the session's list at the time of the call, so it reflects the latest
    // WsGetCompatibleFields. The map sorts by field ID, which makes the comparison independent of
    // the answer's order; that order is checked separately by the first field's name.
    const auto fieldsOf = [&] {
        QMap<qint32, QList<qint32>> fields;
        for (const auto &field : std::as_const(s.CompatibleFields))
            fields.insert(field->ID, field->CommonLists);
        return fields;
    };
    WsGetCompatibleFields(QVVariableType::QVVT_TOEMAIL);
    QCOMPARE(fieldsOf(), (QMap<qint32, QList<qint32>>{{1, {1, 3}}}));
    // Field 5 is on list 3 alone and is still offered. One selected list having the field is
    // enough, and CommonLists tells which ones do.
    WsGetCompatibleFields(QVVariableType::QVVT_DATE);
    QCOMPARE(fieldsOf(), (QMap<qint32, QList<qint32>>{{5, {3}}}));
    WsGetCompatibleFields(QVVariableType::QVVT_STRING);
    const auto strings = fieldsOf();
    QCOMPARE(strings.value(2), (QList<qint32>{1, 3}));
    QCOMPARE(strings.value(4), QList<qint32>{1}); // a field only one list has
    QCOMPARE(s.CompatibleFields.first()->Name, QStringLiteral("Email"));

    // No selected lists is a valid question with an empty answer. A suppression list (4) and an
    // unknown list (777) are refused, each with its own fault code.
    s.SelectedLists = {};
    WsGetCompatibleFields(QVVariableType::QVVT_STRING);
    QVERIFY(s.CompatibleFields.isEmpty());
    s.SelectedLists = {{4, QStringLiteral("Do not mail")}};
    QCOMPARE(faultOf([] { WsGetCompatibleFields(QVVariableType::QVVT_STRING); }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    s.SelectedLists = {{777, QStringLiteral("Gone")}};
    QCOMPARE(faultOf([] { WsGetCompatibleFields(QVVariableType::QVVT_STRING); }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));
}

// Upload, list, download by the content address and the message ID, delete.
void TestSandboxSending::attachments()
{
    QVSession &s = Session();
    WsGetAttachments();
    // The demo's own count is the baseline, so the test holds when the demo data gains
    // attachments.
    const qsizetype demo = s.AvailableAttachments.size();
    QVERIFY(demo >= 2);

    // The length is given because the text contains a zero byte: 3 letters, the zero, 5 letters
    // and 0xff make 10. Without it the array would end after "PDF", and the test could not show
    // that binary content survives upload and download.
    const QByteArray bytes("PDF\0bytes\xff", 10);
    const QString path = m_dir.filePath(QStringLiteral("Plan B.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes the buffered bytes out before WsCreateAttachment reads the file by its path.
    file.close();
    WsCreateAttachment(path, QStringLiteral("The plan"));
    WsGetAttachments();
    QCOMPARE(s.AvailableAttachments.size(), demo + 1);
    // Held by value, so the ID and MessageID stay usable after the list has been fetched again.
    const auto added = s.AvailableAttachments.last();
    QCOMPARE(added->FileName, QStringLiteral("Plan B.pdf"));
    QCOMPARE(added->Description, QStringLiteral("The plan"));
    QVERIFY(!added->MessageID.isEmpty());
    QVERIFY(added->MessageID != s.AvailableAttachments.first()->MessageID);

    // The download address is the content URL, a question mark and the message ID. Neither the
    // attachment's ID nor its file name is part of it.
    const QString address = s.CurrentClient.ContentURL + QLatin1Char('?') + added->MessageID;
    std::unique_ptr<QBuffer> body;
    QVERIFY(HttpGet(address, body));
    QCOMPARE(body->data(), bytes);

    WsDeleteAttachment(added->ID);
    WsGetAttachments();
    QCOMPARE(s.AvailableAttachments.size(), demo);
    // The address that just worked must stop serving once the attachment is deleted, and a second
    // delete of the same ID is a fault.
    QVERIFY(!HttpGet(address, body));
    QCOMPARE(faultOf([&] { WsDeleteAttachment(added->ID); }), int(QVExceptionType::QVET_ATTACHMENTNOTFOUND));
    // A name with a folder in it never becomes an attachment.
    const auto send = GetQVSendMessageSoap(m_server->basePath());
    QCOMPARE(faultOf([&] { send->CreateAttachment(m_token, QStringLiteral("../x.txt"), {}, "x"); }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
}

// Next on page 2: the deployment is made once, then updated, and holds what was sent.
void TestSandboxSending::deploymentSetupIsStored()
{
    selectCreative(2);
    WsGetCreativeVariables();
    WsGetHTMLTemplates();
    WsGetTextTemplates();
    QVSession &s = Session();
    const ArrayOfQVSAMVariable variables = s.CreativeVariables;
    // With 0 in the session WsSendDeploymentSetup makes a deployment and stores its ID here. With
    // an ID already set it updates that deployment.
    s.DeploymentID = 0;
    s.RecipientListIDs = {1, 2};
    s.AttachmentIDs = {1};
    s.ProofDeployment = true;
    s.TemplateValue = std::make_shared<QVTemplateValue>();
    s.TemplateValue->HtmlTemplate = s.HTMLTemplates.at(0)->ID;
    s.TemplateValue->TextTemplate = s.TextTemplates.at(0)->ID;
    // One variable gets a fixed value, the other takes field 1 and no value, so both ways of
    // mapping are sent in a single call.
    s.VariableMappings = {mapping(variables.at(0)->ID, QStringLiteral("me@demo-company.example")),
                          mapping(variables.at(3)->ID, QString(), 1)};

    WsSendDeploymentSetup();
    const qint32 id = s.DeploymentID;
    QVERIFY(id > 0);
    // deployment() gives a snapshot, empty for an unknown ID. It does not follow later changes, so
    // it is read again after the second send.
    std::optional<qv::sandbox::SandboxDeployment> stored = m_server->deployment(id);
    QVERIFY(stored);
    QCOMPARE(stored->creativeId, 2);
    QCOMPARE(stored->status, QVDeploymentStatus::QVDS_SETUP);
    QVERIFY(stored->variablesSet && stored->proof);
    QCOMPARE(stored->recipientLists, (QList<qint32>{1, 2}));
    QCOMPARE(stored->attachments, QList<qint32>{1});
    QCOMPARE(stored->templateValue->HtmlTemplate, s.HTMLTemplates.at(0)->ID);
    QCOMPARE(stored->templateValue->TextTemplate, s.TextTemplates.at(0)->ID);
    QCOMPARE(stored->variableMappings.size(), 2);
    QCOMPARE(stored->variableMappings.at(0)->Value->Value, QStringLiteral("me@demo-company.example"));
    QCOMPARE(stored->variableMappings.at(1)->FieldID, 1);
    QVERIFY(stored->variableMappings.at(1)->Value); // the wrapper gives an empty value

    // The second Next updates the same deployment with the new choices.
    s.RecipientListIDs = {3};
    s.ProofDeployment = false;
    s.VariableMappings = {mapping(variables.at(0)->ID, QStringLiteral("other@demo-company.example"))};
    WsSendDeploymentSetup();
    QCOMPARE(s.DeploymentID, id);
    stored = m_server->deployment(id);
    // The second set replaces the first and is not merged with it: lists 1 and 2 are gone, and one
    // mapping is left of two.
    QCOMPARE(stored->recipientLists, QList<qint32>{3});
    QVERIFY(!stored->proof);
    QCOMPARE(stored->variableMappings.size(), 1);
    QVERIFY(!m_server->deployment(id + 1));
}

// What the server refuses, and that a refused call changes nothing.
void TestSandboxSending::deploymentRefusals()
{
    selectCreative(2);
    WsGetCreativeVariables();
    QVSession &s = Session();
    const qint32 variable = s.CreativeVariables.at(0)->ID;
    // A valid setup comes first. Its single list and the value "a" are what must still be stored
    // after all the refusals.
    s.DeploymentID = 0;
    s.RecipientListIDs = {1};
    s.VariableMappings = {mapping(variable, QStringLiteral("a"))};
    WsSendDeploymentSetup();
    const qint32 id = s.DeploymentID;
    const auto send = GetQVSendMessageSoap(m_server->basePath());

    // The text is what QVERIFY2 prints on failure. The lambdas capture this test's locals by
    // reference, so the cases must not outlive it.
    struct Case
    {
        const char *what;
        int fault;
        std::function<void()> call;
    };
    const auto value = std::make_shared<QVTemplateValue>();
    value->HtmlTemplate = 99999;
    // Each call has one thing wrong and is otherwise valid, for example recipient list 1 with the
    // existing deployment. The fault can then be traced to that one argument.
    const QList<Case> cases = {
        {"unknown deployment", int(QVExceptionType::QVET_RESOURCENOTFOUND),
         [&] { send->UpdateDeployment(m_token, 4242, 2, {}); }},
        {"unknown creative", int(QVExceptionType::QVET_RESOURCENOTFOUND),
         [&] { send->UpdateDeployment(m_token, id, 99999, {}); }},
        {"variable of another creative", int(QVExceptionType::QVET_RESOURCENOTFOUND),
         [&] { send->SetDeploymentVariables(m_token, id, nullptr, {1}, {}, {mapping(1, "x")}, false); }},
        {"variable twice", int(QVExceptionType::QVET_INVALIDCLIENTREQUEST),
         [&] {
             send->SetDeploymentVariables(m_token, id, nullptr, {1}, {},
                                          {mapping(variable, "x"), mapping(variable, "y")}, false);
         }},
        {"suppression list as recipients", int(QVExceptionType::QVET_INVALIDCLIENTREQUEST),
         [&] { send->SetDeploymentVariables(m_token, id, nullptr, {4}, {}, {}, false); }},
        {"unknown attachment", int(QVExceptionType::QVET_ATTACHMENTNOTFOUND),
         [&] { send->SetDeploymentVariables(m_token, id, nullptr, {1}, {555}, {}, false); }},
        {"content of another creative", int(QVExceptionType::QVET_RESOURCENOTFOUND),
         [&] { send->SetDeploymentVariables(m_token, id, value, {1}, {}, {}, false); }},
        {"unknown field", int(QVExceptionType::QVET_RESOURCENOTFOUND),
         [&] {
             send->SetDeploymentVariables(m_token, id, nullptr, {1}, {}, {mapping(variable, "x", 999)},
                                          false);
         }},
    };
    for (const Case &c : cases)
        QVERIFY2(faultOf(c.call) == c.fault, c.what);
    const auto stored = m_server->deployment(id);
    QCOMPARE(stored->recipientLists, QList<qint32>{1});
    QCOMPARE(stored->variableMappings.size(), 1);
    QCOMPARE(stored->variableMappings.at(0)->Value->Value, QStringLiteral("a"));

    // Once finalized, the deployment can no longer be set up: page 2's Next reports it and keeps the
    // deployment it names, making no other.
    m_server->withState([&](SandboxState &state) {
        // The status is set straight in the server's state, so no finalize call is needed here.
        // The 0 is just a result for withState to hand back; nothing uses it.
        state.sending.deployments[id].status = QVDeploymentStatus::QVDS_QUEUED;
        return 0;
    });
    // The session still names the deployment, so this Next is an update of it and has to meet the
    // refusal.
    QCOMPARE(faultOf([] { WsSendDeploymentSetup(); }), int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    QCOMPARE(s.DeploymentID, id);
    QVERIFY(!m_server->deployment(id + 1));
    QCOMPARE(faultOf([&] { send->SetDeploymentVariables(m_token, id, nullptr, {1}, {}, {}, false); }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
}

// Page 3's calls land on the deployment; a finalize a test made fail changes nothing and the next
// one finalizes it, after which every change is refused.
void TestSandboxSending::finalizationIsStored()
{
    selectCreative(2);
    WsGetCreativeVariables();
    QVSession &s = Session();
    s.DeploymentID = 0;
    s.RecipientListIDs = {1};
    s.VariableMappings = {mapping(s.CreativeVariables.at(0)->ID, QStringLiteral("a"))};
    WsSendDeploymentSetup();
    const qint32 id = s.DeploymentID;
    const auto send = GetQVSendMessageSoap(m_server->basePath());

    // Starts as true, the opposite of the expected answer, so the check below proves that the call
    // wrote to it.
    bool notifyComplete = true;
    QString address;
    const ArrayOfQVEventNotify events = send->GetDeploymentNotify(m_token, id, notifyComplete, address);
    QVERIFY(!events.isEmpty());
    QVERIFY(!address.isEmpty());
    QVERIFY(!notifyComplete);

    // Refused values change nothing.
    QCOMPARE(faultOf([&] { send->SetDeploymentSuppression(m_token, id, {1}, {}, 0); }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    // Preview entries run from health -20 to 30, so 31 lies one above the top. List 4 is a valid
    // suppression list, which leaves the threshold as the reason for the refusal.
    QCOMPARE(faultOf([&] { send->SetDeploymentSuppression(m_token, id, {4}, {}, 31); }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    QCOMPARE(faultOf([&] { send->SetDeploymentThrottle(m_token, id, 0, 60); }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    // A recurrence needs a schedule, and an end after it.
    const QDateTime start = QDateTime::currentDateTime().addDays(2);
    QCOMPARE(faultOf([&] {
                 send->FinalizeRecurringDeployment(m_token, id, start, QVRecurringScheduleType::QVRST_DAILY);
             }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    QVERIFY(!m_server->deployment(id)->suppressionSet);
    QCOMPARE(m_server->deployment(id)->choke, 0);

    // All settings must be in place before the finalize below. The schedule matters most: the same
    // kind of recurring call was refused above while none was set.
    send->SetDeploymentSuppression(m_token, id, {4, 5}, {}, -6);
    send->SetDeploymentNotify(m_token, id, true, {2, 4}, QStringLiteral("ops@demo-company.example"));
    send->SetDeploymentSmartlistRefresh(m_token, id, false);
    send->SetDeploymentSchedule(m_token, id, start);
    send->SetDeploymentThrottle(m_token, id, 2500, 60);

    // The failure applies to one finalize. The first call below gets the database fault and leaves
    // the deployment in setup; the second, with the same arguments, goes through.
    m_server->failNextFinalize();
    QCOMPARE(faultOf([&] {
                 send->FinalizeRecurringDeployment(m_token, id, start.addDays(14),
                                                   QVRecurringScheduleType::QVRST_WEEKLY);
             }),
             int(QVExceptionType::QVET_DATABASEERROR));
    QCOMPARE(m_server->deployment(id)->status, QVDeploymentStatus::QVDS_SETUP);
    send->FinalizeRecurringDeployment(m_token, id, start.addDays(14), QVRecurringScheduleType::QVRST_WEEKLY);

    const auto stored = m_server->deployment(id);
    QCOMPARE(stored->status, QVDeploymentStatus::QVDS_SCHEDULED);
    QVERIFY(stored->finalized && stored->recurring);
    QCOMPARE(stored->frequency, QVRecurringScheduleType::QVRST_WEEKLY);
    QCOMPARE(stored->suppressionLists, (QList<qint32>{4, 5}));
    QCOMPARE(stored->healthThreshold, -6);
    QVERIFY(stored->notifyComplete);
    QCOMPARE(stored->notifyEvents, (QList<qint32>{2, 4}));
    QCOMPARE(stored->notifyEmail, QStringLiteral("ops@demo-company.example"));
    // An optional tells a refresh switched off from one never set, so the comparison is with an
    // optional holding false.
    QCOMPARE(stored->smartlistRefresh, std::optional<bool>(false));
    QCOMPARE(stored->choke, 2500);
    QCOMPARE(stored->chokeInterval, 60);

    // Finalized: it cannot be finalized again. Its settings may still change until it has ended (the
    // modification dialog relies on that); once completed nothing may change any more.
    QCOMPARE(faultOf([&] { send->FinalizeDeployment(m_token, id, true); }),
             int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    // Completion is written into the state directly, since the start lies two days ahead.
    m_server->withState([&](SandboxState &state) {
        state.sending.deployments[id].status = QVDeploymentStatus::QVDS_COMPLETED;
        return 0;
    });
    const QList<std::function<void()>> changes = {
        [&] { send->SetDeploymentSuppression(m_token, id, {}, {}, 0); },
        [&] { send->SetDeploymentNotify(m_token, id, false, {}, QString()); },
        [&] { send->SetDeploymentSmartlistRefresh(m_token, id, true); },
        [&] { send->SetDeploymentSchedule(m_token, id, start.addDays(1)); },
        [&] { send->SetDeploymentThrottle(m_token, id, 10, 60); },
        [&] { send->FinalizeDeployment(m_token, id, true); },
    };
    for (const auto &change : changes)
        QCOMPARE(faultOf(change), int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    // The first refused change carried threshold 0, so -6 still standing shows that it was not
    // stored.
    QCOMPARE(m_server->deployment(id)->healthThreshold, -6);

    // Sent at once: queued.
    s.DeploymentID = 0;
    // The session still holds the lists and mappings from the start of the test, so this makes a
    // second deployment with the same setup. It has no schedule, and its finalize therefore ends
    // in queued, not scheduled.
    WsSendDeploymentSetup();
    const qint32 now = s.DeploymentID;
    send->FinalizeDeployment(m_token, now, true);
    QCOMPARE(m_server->deployment(now)->status, QVDeploymentStatus::QVDS_QUEUED);
}

// The count by health: each recipient once, less the unsubscribed and those on the suppression lists
// by address, domain or hash; every entry counts those of its health or higher.
void TestSandboxSending::previewTotals()
{
    selectCreative(1);
    QVSession &s = Session();
    s.DeploymentID = 0;
    s.RecipientListIDs = {previewList};
    WsSendDeploymentSetup();
    // Unsubscribes one of the seven recipients of list 30 before any count is taken. The address
    // is looked up in field 1, the primary key of the preview lists.
    m_server->withState([](SandboxState &state) {
        const qint32 gone = state.findByValue(1, QStringLiteral("gone@keep.example"))->id;
        state.recipientById(gone).unsubscribed = true;
        return 0;
    });

    struct Case
    {
        const char *what;
        QList<qint32> lists;
        QList<qint32> suppression;
        QStringList counted;
    };
    const QStringList all = {"kept1@keep.example",       "kept2@keep.example",  "blocked@example.com",
                             "Someone@SPAMTRAP.example", "hashed@keep.example", "both@keep.example"};
    // The expected counts are 6, then 6 - 3 = 3 when lists 4, 5 and 32 each remove one. The two
    // lists together have 7 different addresses, less the one blocked by list 4, which makes 6.
    // Without lists the count is 0, yet all 51 entries are still answered.
    const QList<Case> cases = {
        {"one list, no suppression", {previewList}, {}, all},
        {"address, domain and hash suppressed",
         {previewList},
         {4, 5, 32},
         {"kept1@keep.example", "kept2@keep.example", "both@keep.example"}},
        {"two lists, a shared recipient once",
         {previewList, secondPreviewList},
         {4},
         {"kept1@keep.example", "kept2@keep.example", "Someone@SPAMTRAP.example", "hashed@keep.example",
          "both@keep.example", "kept3@keep.example"}},
        {"no lists", {}, {4}, {}},
    };
    for (const Case &c : cases) {
        // The lists go into the session without another WsSendDeploymentSetup. The preview counts
        // these current choices and not the lists stored on the deployment.
        s.RecipientListIDs = c.lists;
        s.SuppressionListIDs = c.suppression;
        // An event is passed along as well, and the expected counts lose nobody because of it.
        s.SuppressEventIDs = {1};
        WsPreviewDeploymentTotal();
        // The expected healths come from the server's own emailHealth for each address, so the
        // test checks the counting and needs no fixed health values.
        const QList<qint32> healths = m_server->withState([&](SandboxState &state) {
            QList<qint32> values;
            for (const QString &address : c.counted)
                values.append(SandboxState::emailHealth(*state.findByValue(1, address)));
            return values;
        });
        // One entry per health from -20 to 30: index 0 is -20, index 15 is -5 and index 50 is 30.
        QCOMPARE(s.PreviewTotals.size(), 51);
        QCOMPARE(s.PreviewTotal, qint32(c.counted.size()));
        for (int i = 0; i < 51; ++i) {
            const HealthCount &entry = *s.PreviewTotals.at(i);
            QCOMPARE(entry.Health, i - 20);
            // Counts are cumulative from the top. With healths 5, 0 and -10, the entry for -5
            // counts 2 and the entry for -20 counts all 3.
            const auto orHigher =
                std::count_if(healths.cbegin(), healths.cend(), [&](qint32 h) { return h >= entry.Health; });
            QVERIFY2(entry.Count == qint32(orHigher), c.what);
        }
    }

    // The demo's spread of health puts some recipients below the default threshold of -5.
    s.RecipientListIDs = {1};
    s.SuppressionListIDs = {};
    WsPreviewDeploymentTotal();
    // Index 15 is health -5. Its count must fall short of the total but stay above half of it, so
    // the threshold has a visible effect without removing most recipients.
    QVERIFY(s.PreviewTotals.at(15)->Count < s.PreviewTotal);
    QVERIFY(s.PreviewTotals.at(15)->Count > s.PreviewTotal / 2);

    s.DeploymentID = 4242;
    QCOMPARE(faultOf([] { WsPreviewDeploymentTotal(); }), int(QVExceptionType::QVET_RESOURCENOTFOUND));
    // Puts an existing deployment back, so that the next fault can come only from using a
    // recipient list as a suppression list.
    s.DeploymentID =
        m_server->withState([](SandboxState &state) { return state.sending.deployments.firstKey(); });
    s.SuppressionListIDs = {previewList};
    QCOMPARE(faultOf([] { WsPreviewDeploymentTotal(); }), int(QVExceptionType::QVET_INVALIDCLIENTREQUEST));
}

// What the speed measurements read: calls per operation, with latency injected per call.
void TestSandboxSending::callsCountedWithLatency()
{
    selectCreative(2);
    // Comes after selectCreative, whose own calls would otherwise be in the counts checked at the
    // end.
    m_server->resetCallCounts();
    m_server->setCallDelay(5);
    WsGetCreativeVariables();
    ArrayOfQVComboValue values;
    int combos = 0;
    for (const auto &variable : Session().CreativeVariables) {
        if (variable->EditorType == QVEditorType::QVET_COMBO) {
            WsGetVariableComboValues(variable->ID, values);
            ++combos;
        }
    }
    QCOMPARE(faultOf([&] { WsGetVariableComboValues(-1, values); }),
             int(QVExceptionType::QVET_RESOURCENOTFOUND));

    // The latency rides on every answer, a fault's too, as the connection threads send it.
    const auto delayOf = [&](qint32 creativeId) {
        // The request is built by hand and given to handle(), which returns the reply object.
        // Status and delay can be read from it directly, without measuring time.
        QVSendMessageSoap::GetCreativeVariablesRequest request;
        request.Token = m_token;
        request.CreativeID = creativeId;
        qv::test::HttpServerRequest http;
        http.method = "POST";
        http.target = http.path = "/qvws/sendmessage.asmx";
        // The header names the operation, with the quotes as part of its value, in the way SOAP
        // 1.1 clients send it.
        http.headers.append(
            qMakePair(QByteArray("SOAPAction"), QByteArray("\"QVWebServices/GetCreativeVariables\"")));
        http.body = qv::soap::writeRequest(request);
        const qv::test::HttpServerReply reply = m_server->handle(http);
        return std::pair(reply.status, reply.delayMs);
    };
    QCOMPARE(delayOf(2), std::pair(200, 5));
    // An unknown creative is a fault, which SOAP over HTTP answers with status 500. The delay of 5
    // is still attached.
    QCOMPARE(delayOf(99999), std::pair(500, 5));
    // The new delay applies from the next call on, with no restart of the server.
    m_server->setCallDelay(0);
    QCOMPARE(delayOf(2), std::pair(200, 0));
    // One call by the wrapper and three by delayOf, the one that ended in a fault among them.
    QCOMPARE(m_server->callCount(QStringLiteral("GetCreativeVariables")), 4);
    QCOMPARE(m_server->callCount(QStringLiteral("GetVariableComboValues")), combos + 1); // faults count
    // Two operations have been called since the reset, so an extra entry here means that a wrapper
    // makes a call nobody expected.
    QCOMPARE(m_server->callCounts().size(), 2);
    m_server->resetCallCounts();
    QVERIFY(m_server->callCounts().isEmpty());
}

QTEST_MAIN(TestSandboxSending)
#include "tst_sandbox_sending.moc"
