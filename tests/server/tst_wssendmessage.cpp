/*
 * Runs the send-message wrappers against the test SOAP server held by WsFixture and checks four
 * things: the request that arrived, the status texts shown, the session state left behind and the
 * exception that reached the caller. A test first fills the shared session, then registers the
 * server's answer, then calls the wrapper, since the wrapper reads both while it runs. Wrappers
 * that make a single plain request share one table-driven test. Those with branching, cleanup on
 * failure, date correction or worker threads have tests of their own. main fixes the time zone
 * before Qt starts, which the schedule test depends on.
 */
#include "server/WsFixture.h"

#include "server/TextHelpers.h"
#include "server/WsCall.h"
#include "server/WsSendMessage.h"
#include "server/soap/SoapErrors.h"

#include "foundation/FixDst.h"
#include "foundation/ThreadRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>
#include <functional>

using namespace QVWebServices;
using qv::test::TestSoapServer;

namespace {

// These are globals because the table's lambdas capture nothing and run in wrappers(), after
// wrappers_data() and its locals are gone. wrappers() empties both arrays before each row.
ArrayOfQVSAMList g_outLists;
ArrayOfQVComboValue g_outValues;
// Set once in initTestCase(); the WsCreateAttachment row reads it when its lambda runs, not when
// the row is built.
QString g_attachmentPath;

// On failure QVERIFY marks the test as failed and returns from this helper alone, so the caller
// carries on. The bytes are flushed and the file closed when the QFile goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray attachmentBytes()
{
    // The length is given because the data holds a NUL: 10 bytes for the first line, 8 for the
    // second, then 0x00 and 0xff make 20. Without it the array would end at the NUL with 18 bytes.
    // Change the number together with the text.
    return QByteArray("id,price\r\n1,9.95\r\n\x00\xff", 20);
}

std::shared_ptr<QVCreative> creative(qint32 id, qint32 categoryID)
{
    auto c = std::make_shared<QVCreative>();
    c->ID = id;
    c->CategoryID = categoryID;
    return c;
}

// The session state the table's wrappers read.
void prepareSession()
{
    // Works on the session by reference, so a test that needs other values has to set them after
    // this call or they are overwritten.
    QVSession &s = Session();
    s.CurrentCreative = creative(42, 4);
    // Nonzero stands for a deployment that already exists; 0 means none. The tests rely on 77 to
    // see whether a wrapper keeps or resets it.
    s.DeploymentID = 77;
    // Two lists rather than one, so that the GetCompatibleFields row can see that both IDs are
    // sent.
    s.SelectedLists = {{11, QStringLiteral("Customers")}, {12, QStringLiteral("Prospects")}};
}

} // namespace

// Lets WrapperCase be the type of a test data column. The macro specializes a template, so it has
// to stand at global scope, outside the namespace above, and before the first addColumn or QFETCH
// that uses the type.
Q_DECLARE_METATYPE(WrapperCase)

class TestWsSendMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the private slots through the meta-object and runs this one once before the
    // others. If it fails, the remaining tests are not run.
    void initTestCase();

    // A slot named like a test plus "_data" supplies that test's rows and is matched by name
    // alone, so the two must be renamed together. The test then runs once per row.
    void wrappers_data();
    void wrappers();
    void creativeCategoriesMakeTheProxy();
    void compatibleFieldsWithoutSelectedLists();
    void categoryCreatives_data();
    void categoryCreatives();
    void categoryCreativesReleasedOnFailure();
    void deploymentSetup_data();
    void deploymentSetup();
    void deploymentSetupFillsMissingValues();
    void finalizeResetsDeployment_data();
    void finalizeResetsDeployment();
    void previewTotal_data();
    void previewTotal();
    void previewTotalKeptOnFailure();
    void scheduleIsCorrectedForDaylightSaving_data();
    void scheduleIsCorrectedForDaylightSaving();
    void workerTextsReachTheGuiThread();
    void workerFailureReachesTheCaller();

private:
    // Lives as long as the test object, so the attachment file stays available to every test and
    // is removed with the directory when main ends.
    QTemporaryDir m_dir;
};

// Writes the file that the WsCreateAttachment row uploads. The directory is checked first, because
// a path in an invalid one could not be written.
void TestWsSendMessage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    g_attachmentPath = m_dir.filePath(QStringLiteral("prices.csv"));
    writeFile(g_attachmentPath, attachmentBytes());
}

// Builds the rows without calling a wrapper. A row holds, in this order, the operation name, the
// function that registers the answer, the call, the expected parameter texts, the expected status
// texts and a check of what was stored. The initializers are positional, so a change in the order
// of WrapperCase's fields affects all the rows.
void TestWsSendMessage::wrappers_data()
{
    QTest::addColumn<WrapperCase>("row");
    using S = QVSendMessageSoap;

    // With no category chosen, the ID list goes out empty and GetCreatives is false.
    // WsGetCategoryCreatives uses the same operation with one ID and true; categoryCreatives()
    // covers that.
    QTest::newRow("WsGetCreativeCategoriesEx") << WrapperCase{
        QStringLiteral("GetCreativeCategoriesEx"),
        answerWith(QStringLiteral("GetCreativeCategoriesEx"),
                   listAnswer<S::GetCreativeCategoriesExResponse, QVCreativeCategory>({5, 6})),
        [] { WsGetCreativeCategoriesEx(QVCreativePermission::QVCP_DEPLOY); },
        {token(), QStringLiteral("CategoryIDs="), QStringLiteral("PermissionIDs=QVCP_DEPLOY"),
         QStringLiteral("GetCreatives=false")},
        {QStringLiteral("Requesting Creative Categories"), QStringLiteral("Received List of Creatives")},
        [] {
            return idsOf(Session().CreativeCategories) == QList<qint32>{5, 6};
        }};

    QTest::newRow("WsGetCreativeVariables") << WrapperCase{
        QStringLiteral("GetCreativeVariables"),
        answerWith(QStringLiteral("GetCreativeVariables"),
                   listAnswer<S::GetCreativeVariablesResponse, QVSAMVariable>({21})),
        [] { WsGetCreativeVariables(); },
        {token(), QStringLiteral("CreativeID=42")},
        {QStringLiteral("Requesting Creative Variables"), QStringLiteral("Received List of Variables")},
        [] { return idsOf(Session().CreativeVariables) == QList<qint32>{21}; }};

    QTest::newRow("WsGetListCategories") << WrapperCase{
        QStringLiteral("GetListCategories"),
        answerWith(QStringLiteral("GetListCategories"),
                   listAnswer<S::GetListCategoriesResponse, QVCategory>({3})),
        [] { WsGetListCategories(); },
        {token()},
        {QStringLiteral("Requesting List Categories"), QStringLiteral("Received List Categories")},
        [] { return idsOf(Session().ListCategories) == QList<qint32>{3}; }};

    // The result goes into the array passed by the caller, so the check looks at g_outLists and
    // not at the session.
    QTest::newRow("WsSAMGetAllLists")
        << WrapperCase{QStringLiteral("SAMGetAllLists"),
                       answerWith(QStringLiteral("SAMGetAllLists"),
                                  listAnswer<S::SAMGetAllListsResponse, QVSAMList>({14, 15})),
                       [] { WsSAMGetAllLists(g_outLists); },
                       {token(), QStringLiteral("DefaultListsOnly=true")},
                       {QStringLiteral("Requesting Default Lists"), QStringLiteral("Received Default Lists")},
                       [] {
                           return idsOf(g_outLists) == QList<qint32>{14, 15};
                       }};

    // "Lists=1112" is not one number: the texts of the two list elements, 11 and 12 from
    // prepareSession(), appear joined without a separator.
    QTest::newRow("WsGetCompatibleFields")
        << WrapperCase{QStringLiteral("GetCompatibleFields"),
                       answerWith(QStringLiteral("GetCompatibleFields"),
                                  listAnswer<S::GetCompatibleFieldsResponse, QVCompatibleField>({31})),
                       [] { WsGetCompatibleFields(QVVariableType::QVVT_EMAIL); },
                       {token(), QStringLiteral("VariableType=QVVT_EMAIL"), QStringLiteral("Lists=1112")},
                       {QStringLiteral("Requesting Fields"), QStringLiteral("Received Fields")},
                       [] { return idsOf(Session().CompatibleFields) == QList<qint32>{31}; }};

    QTest::newRow("WsGetAttachments")
        << WrapperCase{QStringLiteral("GetAttachments"),
                       answerWith(QStringLiteral("GetAttachments"),
                                  listAnswer<S::GetAttachmentsResponse, QVSAMAttachment>({41})),
                       [] { WsGetAttachments(); },
                       {token()},
                       {QStringLiteral("Requesting Attachments"), QStringLiteral("Received Attachments")},
                       [] { return idsOf(Session().AvailableAttachments) == QList<qint32>{41}; }};

    // The path is absolute, but just its last part, prices.csv, is expected as FileName. The
    // content travels as Base64, so the 20 bytes become 28 characters, and the NUL and 0xff in
    // them would show a conversion through text.
    QTest::newRow("WsCreateAttachment") << WrapperCase{
        QStringLiteral("CreateAttachment"),
        answerWith(QStringLiteral("CreateAttachment"), S::CreateAttachmentResponse{88}),
        [] { WsCreateAttachment(g_attachmentPath, QStringLiteral("Price list")); },
        {token(), QStringLiteral("FileName=prices.csv"), QStringLiteral("Description=Price list"),
         QStringLiteral("Data=") + QString::fromLatin1(attachmentBytes().toBase64())},
        {QStringLiteral("Creating Attachment"), QStringLiteral("Created Attachment")},
        [] { return true; }};

    QTest::newRow("WsDeleteAttachment")
        << WrapperCase{QStringLiteral("DeleteAttachment"),
                       answerEmpty(QStringLiteral("DeleteAttachment")),
                       [] { WsDeleteAttachment(9); },
                       {token(), QStringLiteral("AttachmentID=9")},
                       {QStringLiteral("Deleting Attachment"), QStringLiteral("Deleted Attachment")},
                       [] { return true; }};

    QTest::newRow("WsGetHTMLTemplates") << WrapperCase{
        QStringLiteral("GetHTMLTemplates"),
        answerWith(QStringLiteral("GetHTMLTemplates"),
                   listAnswer<S::GetHTMLTemplatesResponse, QVSAMTemplate>({51})),
        [] { WsGetHTMLTemplates(); },
        {token(), QStringLiteral("CreativeID=42")},
        {QStringLiteral("Requesting HTML Content Items"), QStringLiteral("Received HTML Content Items")},
        [] { return idsOf(Session().HTMLTemplates) == QList<qint32>{51}; }};

    QTest::newRow("WsGetTextTemplates")
        << WrapperCase{QStringLiteral("GetTextTemplates"),
                       answerWith(QStringLiteral("GetTextTemplates"),
                                  listAnswer<S::GetTextTemplatesResponse, QVSAMTemplate>({52})),
                       [] { WsGetTextTemplates(); },
                       {token(), QStringLiteral("CreativeID=42")},
                       {QStringLiteral("Requesting Content Items"), QStringLiteral("Received Content Items")},
                       [] { return idsOf(Session().TextTemplates) == QList<qint32>{52}; }};

    // Built by hand because a combo value is recognized by its text and listAnswer fills in IDs.
    // The response has to be complete before answerWith takes it below.
    S::GetVariableComboValuesResponse combo;
    combo.result = {std::make_shared<QVComboValue>(QVComboValue{QStringLiteral("r"), QStringLiteral("Red")})};
    QTest::newRow("WsGetVariableComboValues") << WrapperCase{
        QStringLiteral("GetVariableComboValues"),
        answerWith(QStringLiteral("GetVariableComboValues"), combo),
        [] { WsGetVariableComboValues(13, g_outValues); },
        {token(), QStringLiteral("CreativeID=42"), QStringLiteral("VariableID=13")},
        {QStringLiteral("Getting Combo Variables"), QStringLiteral("Received combo variables")},
        [] { return g_outValues.size() == 1 && g_outValues.first()->Display == QStringLiteral("Red"); }};

    QTest::newRow("WsSAMGetSuppressionLists") << WrapperCase{
        QStringLiteral("SAMGetSuppressionLists"),
        answerWith(QStringLiteral("SAMGetSuppressionLists"),
                   listAnswer<S::SAMGetSuppressionListsResponse, QVSAMList>({61, 62})),
        [] { WsSAMGetSuppressionLists(); },
        {token()},
        {QStringLiteral("Getting Suppression Lists"), QStringLiteral("Received Suppression Lists")},
        [] {
            return idsOf(Session().SuppressionLists) == QList<qint32>{61, 62};
        }};

    // Unlike the finalize row at the end of the table, setting the throttle must leave the
    // deployment current, so the ID is still 77 afterwards.
    QTest::newRow("WsSetDeploymentThrottle") << WrapperCase{
        QStringLiteral("SetDeploymentThrottle"),
        answerEmpty(QStringLiteral("SetDeploymentThrottle")),
        [] { WsSetDeploymentThrottle(500, 60); },
        {token(), QStringLiteral("DeploymentID=77"), QStringLiteral("Choke=500"),
         QStringLiteral("ChokeInterval=60")},
        {QStringLiteral("Setting Deployment Throttle"), QStringLiteral("Set Deployment Throttle")},
        [] { return Session().DeploymentID == 77; }};

    // A single object instead of a list, so the response is filled by hand here as well.
    S::GetSAReportResponse report;
    report.result = std::make_shared<SAReport>();
    report.result->score = QStringLiteral("4.2");
    QTest::newRow("WsGetSAReport") << WrapperCase{
        QStringLiteral("GetSAReport"),
        answerWith(QStringLiteral("GetSAReport"), report),
        [] { WsGetSAReport(QStringLiteral("msg-1")); },
        {token(), QStringLiteral("MessageID=msg-1")},
        {QStringLiteral("Getting Spam Check Report"), QStringLiteral("Received Spam Check Report")},
        [] {
            // The pointer is tested first, so a report that was not stored fails the row instead
            // of crashing the test.
            return Session().SpamCheckReport && Session().SpamCheckReport->score == QStringLiteral("4.2");
        }};

    QTest::newRow("WsGetAllCompatibleFields") << WrapperCase{
        QStringLiteral("GetAllCompatibleFields"),
        answerWith(QStringLiteral("GetAllCompatibleFields"),
                   listAnswer<S::GetAllCompatibleFieldsResponse, QVCompatibleField>({71, 72})),
        [] { WsGetAllCompatibleFields(QVVariableType::QVVT_STRING); },
        {token(), QStringLiteral("VariableType=QVVT_STRING")},
        {QStringLiteral("Getting Compatible Fields"), QStringLiteral("Received Compatible Fields")},
        [] {
            return idsOf(Session().AllCompatibleFields) == QList<qint32>{71, 72};
        }};

    // The request has to carry 77 although the session ends at 0, so the reset may not happen
    // before the ID has been sent.
    QTest::newRow("WsFinalizeDeployment") << WrapperCase{
        QStringLiteral("FinalizeDeployment"),
        answerEmpty(QStringLiteral("FinalizeDeployment")),
        [] { WsFinalizeDeployment(true); },
        {token(), QStringLiteral("DeploymentID=77"), QStringLiteral("SendNow=true")},
        {QStringLiteral("Sending Deployment to Server"), QStringLiteral("Done Sending Deployment to Server")},
        [] { return Session().DeploymentID == 0; }};
}

// Runs one row of the table. The answer has to be registered before the call, because the wrapper
// waits for the server's reply and stores it before returning.
void TestWsSendMessage::wrappers()
{
    QFETCH(WrapperCase, row);
    WsFixture f;
    prepareSession();
    // These arrays outlive a row, so they are emptied to keep one row's result from satisfying the
    // check of a later one.
    g_outLists.clear();
    g_outValues.clear();
    row.answer(f.server);

    row.call();

    // Exactly one request also rules out a hidden retry or an extra lookup; lastRequest() below is
    // therefore the wrapper's own request.
    QCOMPARE(f.server.requestCount(), 1);
    const auto request = f.server.lastRequest();
    QCOMPARE(request.operation, row.operation);
    // The whole lists are compared, so a missing, additional or reordered parameter fails the row,
    // not just a wrong value.
    QCOMPARE(WsFixture::parameterTexts(request), row.parameters);
    // The call ran on this thread, so both texts are expected at once. The worker tests further
    // down have to wait for theirs.
    QCOMPARE(f.status.texts(), row.texts);
    QVERIFY(row.stored());
}

// With the proxy reset, the wrapper has to make one before it can send anything. The path shows
// that the new proxy addresses the send-message service.
void TestWsSendMessage::creativeCategoriesMakeTheProxy()
{
    WsFixture f;
    Session().SendMessageService.reset();
    f.server.on(QStringLiteral("GetCreativeCategoriesEx"))
        .respondWith(listAnswer<QVSendMessageSoap::GetCreativeCategoriesExResponse, QVCreativeCategory>({1}));

    WsGetCreativeCategoriesEx(QVCreativePermission::QVCP_MODIFY);

    QVERIFY(Session().SendMessageService);
    QCOMPARE(idsOf(Session().CreativeCategories), QList<qint32>{1});
    QCOMPARE(f.server.lastRequest().path, QByteArray("/qvws/sendmessage.asmx"));
}

void TestWsSendMessage::compatibleFieldsWithoutSelectedLists()
{
    // prepareSession() is left out on purpose here, since it would select lists 11 and 12.
    WsFixture f;
    f.server.on(QStringLiteral("GetCompatibleFields")).respond({});
    // An old entry is put in place so that the empty answer has something to replace; otherwise an
    // untouched list would pass as well.
    Session().CompatibleFields = itemsWithIDs<QVCompatibleField>({1});

    WsGetCompatibleFields(QVVariableType::QVVT_TOEMAIL);

    const auto request = f.server.lastRequest().requestAs<QVSendMessageSoap::GetCompatibleFieldsRequest>();
    QVERIFY(request.Lists.isEmpty());
    // An empty decoded list does not by itself tell an empty element from an absent one, so the
    // raw request is checked for the element too.
    QVERIFY(f.server.lastRequest().hasParameter(QStringLiteral("Lists")));
    QVERIFY(Session().CompatibleFields.isEmpty());
}

void TestWsSendMessage::categoryCreatives_data()
{
    QTest::addColumn<qint32>("currentCategory");  // 0: no current creative
    QTest::addColumn<QList<qint32>>("answered");  // the selected category's creatives; {-1}: no category
    QTest::addColumn<QString>("expectedCurrent"); // "new", "same", "none"

    // The selected category is 4 in all rows. A current creative of that category is replaced by
    // its namesake from the answer or dropped if it is gone. One of another category, here 9,
    // stays as it is, even though the answer contains a creative with the same ID 42.
    QTest::newRow("current in category, answered") << 4 << QList<qint32>{40, 42, 43} << QStringLiteral("new");
    QTest::newRow("current in category, gone") << 4 << QList<qint32>{40, 43} << QStringLiteral("none");
    QTest::newRow("current in category, no category back")
        << 4 << QList<qint32>{-1} << QStringLiteral("none");
    QTest::newRow("current in another category") << 9 << QList<qint32>{40, 42} << QStringLiteral("same");
    QTest::newRow("no current creative") << 0 << QList<qint32>{40, 42} << QStringLiteral("none");
}

// Checks what reloading the selected category's creatives does to the current creative, which may
// be an object from the list being replaced.
void TestWsSendMessage::categoryCreatives()
{
    QFETCH(qint32, currentCategory);
    QFETCH(QList<qint32>, answered);
    QFETCH(QString, expectedCurrent);

    WsFixture f;
    QVSession &s = Session();
    s.CreativeCategories = itemsWithIDs<QVCreativeCategory>({2, 4, 6});
    // Index 1 in {2, 4, 6} selects category 4, so position and ID differ and sending the index
    // instead of the ID would be noticed.
    s.SelectedCreativeCategoryIndex = 1;
    // Column value 0 gives a null pointer. Keeping the old object alive here also means that a new
    // creative cannot reuse its address, which the pointer comparison below needs.
    const std::shared_ptr<QVCreative> old = currentCategory ? creative(42, currentCategory) : nullptr;
    // The old current creative sits in the list as well, so both share one object, as after an
    // earlier load. Without one, a filler creative makes sure there is a list to replace.
    s.CategoryCreatives = {old ? old : creative(1, 4)};
    s.CurrentCreative = old;

    QVSendMessageSoap::GetCreativeCategoriesExResponse response;
    // {-1} leaves the result without any category. That differs from an empty list of IDs, which
    // would produce category 4 with no creatives.
    if (answered != QList<qint32>{-1}) {
        auto category = std::make_shared<QVCreativeCategory>();
        category->ID = 4;
        for (qint32 id : answered)
            category->Creatives.append(creative(id, 4));
        response.result = {category};
    }
    f.server.on(QStringLiteral("GetCreativeCategoriesEx")).respondWith(response);

    WsGetCategoryCreatives(QVCreativePermission::QVCP_DEPLOY);

    const auto request =
        f.server.lastRequest().requestAs<QVSendMessageSoap::GetCreativeCategoriesExRequest>();
    QCOMPARE(request.CategoryIDs, QList<qint32>{4});
    QCOMPARE(request.PermissionIDs, QList<QVCreativePermission>{QVCreativePermission::QVCP_DEPLOY});
    QVERIFY(request.GetCreatives);
    // With no category in the answer the list has to end up empty instead of keeping the earlier
    // creatives.
    QCOMPARE(idsOf(s.CategoryCreatives), answered == QList<qint32>{-1} ? QList<qint32>{} : answered);
    if (expectedCurrent == QStringLiteral("new")) {
        QVERIFY(s.CurrentCreative);
        // Both creatives have ID 42, so the pointers are compared: the current one must be the
        // freshly received object.
        QVERIFY(s.CurrentCreative != old);
        QCOMPARE(s.CurrentCreative->ID, 42);
        // shared_ptr equality compares addresses, so this requires the very object from the list
        // and not a copy with the same ID.
        QVERIFY(s.CategoryCreatives.contains(s.CurrentCreative));
    } else if (expectedCurrent == QStringLiteral("same")) {
        QCOMPARE(s.CurrentCreative, old);
    } else {
        QVERIFY(!s.CurrentCreative);
    }
    QCOMPARE(f.status.texts(), (QStringList{QStringLiteral("Requesting Creatives"),
                                            QStringLiteral("Received List of Creatives")}));
}

// A refused request must not leave the earlier creatives on display. The list is empty afterwards,
// the fault still reaches the caller, and the closing status text is missing.
// previewTotalKeptOnFailure() expects the opposite for the totals.
void TestWsSendMessage::categoryCreativesReleasedOnFailure()
{
    WsFixture f;
    QVSession &s = Session();
    s.CreativeCategories = itemsWithIDs<QVCreativeCategory>({4});
    s.SelectedCreativeCategoryIndex = 0;
    s.CategoryCreatives = {creative(1, 4)};
    f.server.on(QStringLiteral("GetCreativeCategoriesEx")).fault(QStringLiteral("denied"), 5);

    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException,
                             WsGetCategoryCreatives(QVCreativePermission::QVCP_DEPLOY));
    QVERIFY(s.CategoryCreatives.isEmpty());
    QCOMPARE(f.status.texts(), QStringList{QStringLiteral("Requesting Creatives")});
}

void TestWsSendMessage::deploymentSetup_data()
{
    QTest::addColumn<qint32>("deploymentBefore");
    QTest::addColumn<int>("updateOutcome"); // 0 accepted, 1 SOAP fault, 2 HTTP error, 3 connection lost
    QTest::addColumn<bool>("createFails");
    QTest::addColumn<int>("creates");
    QTest::addColumn<qint32>("deploymentAfter");
    QTest::addColumn<QString>("error"); // the failure reaching the caller, empty for none

    // The session's ID alone decides: 0 leads to a create, anything else to an update. A failed
    // update does not fall back to a create, as the 0 in the creates column shows, and leaves 77
    // in place. For the rows starting at 0 the updateOutcome column has no effect.
    QTest::newRow("no deployment yet: created") << 0 << 0 << false << 1 << 501 << QString();
    QTest::newRow("existing deployment: updated") << 77 << 0 << false << 0 << 77 << QString();
    QTest::newRow("update refused: the fault reaches the caller, no new one")
        << 77 << 1 << false << 0 << 77 << QStringLiteral("soap");
    QTest::newRow("update hit an HTTP error: no new one")
        << 77 << 2 << false << 0 << 77 << QStringLiteral("http");
    QTest::newRow("update answer lost: no new one")
        << 77 << 3 << false << 0 << 77 << QStringLiteral("network");
    QTest::newRow("create fails") << 0 << 0 << true << 1 << 0 << QStringLiteral("soap");
}

// Follows the setup through its two steps: create or update the deployment, then send its
// variables. The second step may run only if the first succeeded.
void TestWsSendMessage::deploymentSetup()
{
    QFETCH(qint32, deploymentBefore);
    QFETCH(int, updateOutcome);
    QFETCH(bool, createFails);
    QFETCH(int, creates);
    QFETCH(qint32, deploymentAfter);
    QFETCH(QString, error);

    WsFixture f;
    QVSession &s = Session();
    prepareSession();
    // Has to come after prepareSession(), which sets the ID to 77.
    s.DeploymentID = deploymentBefore;
    s.RecipientListIDs = {11, 12};
    s.AttachmentIDs = {88};
    s.ProofDeployment = true;
    s.TemplateValue = std::make_shared<QVTemplateValue>();
    s.TemplateValue->HtmlTemplate = 51;

    // The outcomes of the update lead to three different exception types, which the catch blocks
    // below turn back into the words used in the error column.
    auto &update = f.server.on(QStringLiteral("UpdateDeployment"));
    if (updateOutcome == 0)
        update.respond({});
    else if (updateOutcome == 1)
        update.fault(QStringLiteral("Deployment 77 was already sent"), 40);
    else if (updateOutcome == 2)
        update.httpError(502, "Bad Gateway");
    else
        update.dropConnection();
    // CreateDeployment is given an answer in the update rows too, so an unwanted create would
    // succeed there and show up in the request count and as ID 501.
    if (createFails)
        f.server.on(QStringLiteral("CreateDeployment")).fault(QStringLiteral("Creative locked"), 41);
    else
        f.server.on(QStringLiteral("CreateDeployment"))
            .respondWith(QVSendMessageSoap::CreateDeploymentResponse{501});
    f.server.on(QStringLiteral("SetDeploymentVariables")).respond({});

    // Stays empty if nothing is thrown. An exception of another type is not caught here and fails
    // the test.
    QString caught;
    try {
        WsSendDeploymentSetup();
    } catch (const qv::soap::ERemotableException &) {
        caught = QStringLiteral("soap");
    } catch (const qv::soap::EHttpStatusError &) {
        caught = QStringLiteral("http");
    } catch (const qv::soap::ENetworkError &) {
        caught = QStringLiteral("network");
    }
    QCOMPARE(caught, error);
    QCOMPARE(f.server.requestCount(QStringLiteral("UpdateDeployment")), deploymentBefore ? 1 : 0);
    QCOMPARE(f.server.requestCount(QStringLiteral("CreateDeployment")), creates);
    QCOMPARE(s.DeploymentID, deploymentAfter);

    if (deploymentBefore) {
        const auto request = f.server.requests(QStringLiteral("UpdateDeployment")).first();
        // An update names the deployment it changes; the create request further down has the same
        // parameters without DeploymentID, as the server has yet to assign one.
        QCOMPARE(WsFixture::parameterTexts(request),
                 (QStringList{token(), QStringLiteral("DeploymentID=77"), QStringLiteral("CreativeID=42"),
                              QStringLiteral("Name=")}));
    }
    if (creates) {
        const auto request = f.server.requests(QStringLiteral("CreateDeployment")).first();
        QCOMPARE(WsFixture::parameterTexts(request),
                 (QStringList{token(), QStringLiteral("CreativeID=42"), QStringLiteral("Name=")}));
    }
    if (error.isEmpty()) {
        QCOMPARE(f.server.requestCount(QStringLiteral("SetDeploymentVariables")), 1);
        const auto request = f.server.requests(QStringLiteral("SetDeploymentVariables"))
                                 .first()
                                 .requestAs<QVSendMessageSoap::SetDeploymentVariablesRequest>();
        QCOMPARE(request.Token, WsFixture::token());
        // For a new deployment this is 501, the ID just answered, so the wrapper has to store the
        // create's result before it builds this request.
        QCOMPARE(request.DeploymentID, deploymentAfter);
        QVERIFY(request.TemplateValue);
        QCOMPARE(request.TemplateValue->HtmlTemplate, 51);
        QCOMPARE(request.RecipientLists, (QList<qint32>{11, 12}));
        QCOMPARE(request.Attachments, QList<qint32>{88});
        QVERIFY(request.ProofDeployment);
        QCOMPARE(f.status.texts(),
                 (QStringList{QStringLiteral("Sending Preview Deployment to Server"),
                              QStringLiteral("Done Sending Preview Deployment to Server")}));
    } else {
        // After a failed first step no variables are sent and the closing status text is not
        // shown.
        QCOMPARE(f.server.requestCount(QStringLiteral("SetDeploymentVariables")), 0);
        QCOMPARE(f.status.texts(), QStringList{QStringLiteral("Sending Preview Deployment to Server")});
    }
}

// A mapping without a value gets an empty one before sending. The wrapper does this on the
// session's own objects, so the change is visible through the pointer held here.
void TestWsSendMessage::deploymentSetupFillsMissingValues()
{
    WsFixture f;
    QVSession &s = Session();
    prepareSession();
    // Selects the create path, so CreateDeployment and SetDeploymentVariables are the two answers
    // the server needs.
    s.DeploymentID = 0;
    auto withValue = std::make_shared<QVVariableMap>();
    withValue->VariableID = 1;
    withValue->Value = std::make_shared<QVVariableValue>();
    withValue->Value->Value = QStringLiteral("Hello");
    // Value stays null here while FieldID is set: the mapping points to a field and has no text of
    // its own.
    auto withoutValue = std::make_shared<QVVariableMap>();
    withoutValue->VariableID = 2;
    withoutValue->FieldID = 17;
    s.VariableMappings = {withValue, withoutValue};
    f.server.on(QStringLiteral("CreateDeployment"))
        .respondWith(QVSendMessageSoap::CreateDeploymentResponse{9});
    f.server.on(QStringLiteral("SetDeploymentVariables")).respond({});

    WsSendDeploymentSetup();

    // Checked before the next line dereferences it.
    QVERIFY(withoutValue->Value);
    QVERIFY(withoutValue->Value->Value.isEmpty());
    // The variables are sent last, so the last request is the one that holds the mappings.
    const auto request = f.server.lastRequest().requestAs<QVSendMessageSoap::SetDeploymentVariablesRequest>();
    QCOMPARE(request.VariableMapping.size(), 2);
    QCOMPARE(request.VariableMapping[0]->Value->Value, QStringLiteral("Hello"));
    QVERIFY(request.VariableMapping[1]->Value);
    // Filling in the empty value must not disturb the field the mapping refers to.
    QCOMPARE(request.VariableMapping[1]->FieldID, 17);
}

// Both ways of finalizing are run with success and with refusal, since they have to treat the
// deployment ID alike.
void TestWsSendMessage::finalizeResetsDeployment_data()
{
    QTest::addColumn<bool>("recurring");
    QTest::addColumn<bool>("fails");
    QTest::newRow("finalize") << false << false;
    QTest::newRow("finalize refused") << false << true;
    QTest::newRow("recurring") << true << false;
    QTest::newRow("recurring refused") << true << true;
}

void TestWsSendMessage::finalizeResetsDeployment()
{
    QFETCH(bool, recurring);
    QFETCH(bool, fails);

    WsFixture f;
    prepareSession();
    const QString operation =
        recurring ? QStringLiteral("FinalizeRecurringDeployment") : QStringLiteral("FinalizeDeployment");
    if (fails)
        f.server.on(operation).fault(QStringLiteral("Nothing to send"), 44);
    else
        f.server.on(operation).respond({});

    // Recorded separately so that a missing exception is noticed as well: the comparison after the
    // block fails if a refused call returns normally.
    bool failed = false;
    try {
        if (recurring)
            WsFinalizeRecurringDeployment(QDateTime(QDate(2031, 3, 1), QTime(0, 0)),
                                          QVRecurringScheduleType::QVRST_WEEKLY);
        else
            WsFinalizeDeployment(false);
    } catch (const qv::soap::ERemotableException &e) {
        failed = true;
        QCOMPARE(e.message(), QStringLiteral("Nothing to send"));
    }
    QCOMPARE(failed, fails);
    // Only a finalized deployment is done with; a refused one keeps its ID for the next try.
    QCOMPARE(Session().DeploymentID, fails ? 77 : 0);
    const auto request = f.server.lastRequest();
    QCOMPARE(request.operation, operation);
    QCOMPARE(request.parameter(QStringLiteral("DeploymentID")).text, QStringLiteral("77"));
    if (recurring)
        QCOMPARE(request.parameter(QStringLiteral("Frequency")).text, QStringLiteral("QVRST_WEEKLY"));
    // A refused call leaves just the opening text; a successful one adds the closing text.
    QCOMPARE(f.status.texts().size(), fails ? 1 : 2);
    QCOMPARE(f.status.texts().first(), QStringLiteral("Sending Deployment to Server"));
}

void TestWsSendMessage::previewTotal_data()
{
    QTest::addColumn<QList<qint32>>("counts");
    QTest::addColumn<qint32>("total");
    // The total is the first count and not the sum: {250, 5} gives 250, not 255. Without counts it
    // is 0.
    QTest::newRow("first count") << QList<qint32>{250, 5} << 250;
    QTest::newRow("no counts") << QList<qint32>{} << 0;
}

void TestWsSendMessage::previewTotal()
{
    QFETCH(QList<qint32>, counts);
    QFETCH(qint32, total);

    WsFixture f;
    QVSession &s = Session();
    prepareSession();
    s.RecipientListIDs = {11};
    s.SuppressionListIDs = {61, 62};
    s.SuppressEventIDs = {7};
    // A value no row expects, so the empty answer has to overwrite it with 0 instead of leaving it
    // alone.
    s.PreviewTotal = 12345;
    QVSendMessageSoap::PreviewDeploymentTotalResponse response;
    for (qint32 count : counts)
        response.result.append(std::make_shared<HealthCount>(HealthCount{1, count}));
    f.server.on(QStringLiteral("PreviewDeploymentTotal")).respondWith(response);

    WsPreviewDeploymentTotal();

    QCOMPARE(s.PreviewTotal, total);
    // The session keeps all the counts received, even though the total uses just the first.
    QCOMPARE(s.PreviewTotals.size(), counts.size());
    const auto request = f.server.lastRequest().requestAs<QVSendMessageSoap::PreviewDeploymentTotalRequest>();
    QCOMPARE(request.Token, WsFixture::token());
    QCOMPARE(request.DeploymentID, 77);
    QCOMPARE(request.RecipientLists, QList<qint32>{11});
    QCOMPARE(request.SuppressionLists, (QList<qint32>{61, 62}));
    QCOMPARE(request.SuppressEvents, QList<qint32>{7});
    QCOMPARE(f.status.texts(), (QStringList{QStringLiteral("Getting Preview Count"),
                                            QStringLiteral("Received Preview Count")}));
}

// If the count cannot be fetched, the previous totals stay valid for display, so neither the list
// nor the number may be cleared before the answer has arrived.
void TestWsSendMessage::previewTotalKeptOnFailure()
{
    WsFixture f;
    QVSession &s = Session();
    prepareSession();
    const auto kept = std::make_shared<HealthCount>(HealthCount{1, 90});
    s.PreviewTotals = {kept};
    s.PreviewTotal = 90;
    f.server.on(QStringLiteral("PreviewDeploymentTotal")).httpError(503, "Service Unavailable");

    QVERIFY_THROWS_EXCEPTION(qv::soap::EHttpStatusError, WsPreviewDeploymentTotal());
    // The list elements are compared by address, so the same object has to be there still.
    QCOMPARE(s.PreviewTotals, ArrayOfHealthCount{kept});
    QCOMPARE(s.PreviewTotal, 90);
}

// The wire time is the scheduled moment written with today's UTC offset, so the expected value
// depends on the season in which the test runs. In summer, 10:00 on a January day at UTC+1 is
// 09:00 UTC and goes out as 11:00 at UTC+2. In winter, 10:00 in July is 08:00 UTC and goes out as
// 09:00.
void TestWsSendMessage::scheduleIsCorrectedForDaylightSaving_data()
{
    QTest::addColumn<QDateTime>("schedule");
    QTest::addColumn<QString>("sent"); // the wall-clock time on the wire

    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The rows make sense only in a zone with daylight saving, which main sets. If this fails, the
    // function returns before adding a row.
    QVERIFY(zone.hasDaylightTime());
    const bool summerNow = zone.isDaylightTime(QDateTime::currentDateTime());
    // Next year keeps both dates in the future on whatever day the test runs. Mid-January and
    // mid-July are far from the changeover days.
    const int year = QDate::currentDate().year() + 1;
    const QDateTime winter(QDate(year, 1, 15), QTime(10, 0));
    const QDateTime summer(QDate(year, 7, 15), QTime(10, 0));
    const QString winterDay = QDate(year, 1, 15).toString(Qt::ISODate);
    const QString summerDay = QDate(year, 7, 15).toString(Qt::ISODate);
    // Each season gets one row that is shifted by an hour and one that is not, so a correction
    // applied to every date would fail too.
    if (summerNow) {
        QTest::newRow("winter date in summer") << winter << winterDay + QStringLiteral("T11:00:00");
        QTest::newRow("summer date in summer") << summer << summerDay + QStringLiteral("T10:00:00");
    } else {
        QTest::newRow("summer date in winter") << summer << summerDay + QStringLiteral("T09:00:00");
        QTest::newRow("winter date in winter") << winter << winterDay + QStringLiteral("T10:00:00");
    }
}

void TestWsSendMessage::scheduleIsCorrectedForDaylightSaving()
{
    QFETCH(QDateTime, schedule);
    QFETCH(QString, sent);

    WsFixture f;
    prepareSession();
    f.server.on(QStringLiteral("SetDeploymentSchedule")).respond({});

    WsSetDeploymentSchedule(schedule);

    const auto request = f.server.lastRequest();
    QCOMPARE(request.parameter(QStringLiteral("DeploymentID")).text, QStringLiteral("77"));
    // The first 19 characters are the date and time down to the second, as in 2031-01-15T10:00:00.
    // Anything after them, such as fractions or an offset, is left out of the comparison.
    QCOMPARE(request.parameter(QStringLiteral("Schedule")).text.left(19), sent);
    QCOMPARE(f.status.texts(), (QStringList{QStringLiteral("Setting Deployment Schedule"),
                                            QStringLiteral("Set Deployment Schedule")}));
}

// Runs a wrapper on a worker thread. Its result must be in the session once RunInThread returns,
// while its status texts arrive through the event loop of the main thread.
void TestWsSendMessage::workerTextsReachTheGuiThread()
{
    WsFixture f;
    prepareSession();
    QVSendMessageSoap::PreviewDeploymentTotalResponse response;
    response.result = {std::make_shared<HealthCount>(HealthCount{0, 33})};
    f.server.on(QStringLiteral("PreviewDeploymentTotal")).respondWith(response);

    QThread *workerThread = nullptr;
    // The lambda captures locals by reference, which relies on RunInThread not returning before
    // the work is done.
    RunInThread([&] {
        workerThread = QThread::currentThread();
        WsPreviewDeploymentTotal();
    });

    // The worker's pointer is compared but not dereferenced, as the thread object may no longer
    // exist by now.
    QVERIFY(workerThread && workerThread != QThread::currentThread());
    QCOMPARE(Session().PreviewTotal, 33);
    // Waits with the event loop running, since the texts may still be queued for this thread when
    // RunInThread returns. A plain QCOMPARE could look too early.
    QTRY_COMPARE(f.status.texts(), (QStringList{QStringLiteral("Getting Preview Count"),
                                                QStringLiteral("Received Preview Count")}));
    for (QThread *thread : f.status.threads())
        QCOMPARE(thread, QCoreApplication::instance()->thread());
}

// An exception thrown on the worker has to come out of RunInThread on the calling thread with its
// type intact, so callers can catch it as if they had called the wrapper directly.
void TestWsSendMessage::workerFailureReachesTheCaller()
{
    WsFixture f;
    prepareSession();
    // No deployment means that the create request comes first, and that is the one the server
    // refuses.
    Session().DeploymentID = 0;
    f.server.on(QStringLiteral("CreateDeployment")).fault(QStringLiteral("Creative locked"), 41);

    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, RunInThread([] { WsSendDeploymentSetup(); }));
    // The text shown before the failure is still delivered, though possibly after the exception,
    // hence the wait.
    QTRY_COMPARE(f.status.texts(), QStringList{QStringLiteral("Sending Preview Deployment to Server")});
    for (QThread *thread : f.status.threads())
        QCOMPARE(thread, QCoreApplication::instance()->thread());
}

// Written out instead of using a QTEST macro because the environment has to be set before the
// application object exists.
int main(int argc, char **argv)
{
    // A zone with daylight saving, so that the schedule's correction shows whatever the machine's zone.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take over the new TZ value. Both steps come before any Qt time zone
    // call, which might otherwise hold on to the machine's own zone.
    tzset();
    // Supplies the event loop that the worker tests need, and makes this the thread on which they
    // expect the status texts.
    QCoreApplication app(argc, argv);
    // Declared after the application, so it is destroyed first, and its temporary directory is
    // removed while the application still exists.
    TestWsSendMessage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wssendmessage.moc"
