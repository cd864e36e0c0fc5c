/*
 * Runs the list-manager wrappers against a scripted SOAP server and checks the requests, the
 * Session() caches and the status texts. Two tables cover the plain cases: WrapperCase rows for
 * calls that succeed, CacheCase rows for what a failed call leaves in its cache. The other tests
 * follow WsGetLists, which fills a list of the caller's, and the paging of records, where a call
 * depends on the cursors and the direction that earlier calls left in the session. Tests start
 * from ListFixture, which makes the proxy, except where a session without one is the point.
 */
#include "server/WsFixture.h"

#include "server/WsCall.h"
#include "server/WsListManager.h"
#include "server/soap/SoapErrors.h"

#include <QCoreApplication>
#include <QTest>

#include <functional>

using namespace QVWebServices;
using qv::test::TestSoapServer;
using S = QVListManagerSoap;

namespace {

// One wrapper that fills a cache, as the failure table checks it: the cache filled beforehand, the
// call, and whether the cache is emptied (releases) or left as it was (keeps) when the call fails.
struct CacheCase
{
    // The operation that is made to fault. It does not identify the wrapper: fetching and
    // refreshing records both use GetListRecords.
    QString operation;
    // Runs before the call, so that there is something to release or to keep.
    std::function<void()> fill;
    std::function<void()> call;
    // Asked when releases is true, isUnchanged when it is false; a row never has both evaluated.
    // It may also look at a neighbouring value, as the row for list fields does with the primary
    // key.
    std::function<bool()> isEmpty;
    std::function<bool()> isUnchanged;
    bool releases;
};

// Takes the return value of WsCreateListCategory from the lambda that makes the call to the one
// that checks it, since the two share no other variable. wrappers() sets it back to 0 before each
// row.
qint32 g_newCategoryID = 0;

// The order is High, Low, High2, Low2, the same as in cursorFields(), so cursor(10, 20, 30, 40)
// compares as {10, 20, 30, 40}.
std::shared_ptr<QVCursor> cursor(qint32 high, qint32 low, qint32 high2, qint32 low2)
{
    auto c = std::make_shared<QVCursor>();
    c->High = high;
    c->Low = low;
    c->High2 = high2;
    c->Low2 = low2;
    return c;
}

// No cursor gives an empty list, a cursor full of zeros gives {0, 0, 0, 0}. The refresh tests rely
// on this difference, because a refresh without a previous page sends a cursor of zeros and not
// none.
QList<qint32> cursorFields(const std::shared_ptr<QVCursor> &c)
{
    if (!c)
        return {};
    return {c->High, c->Low, c->High2, c->Low2};
}

// Records carry their key in RecipientID, hence this helper and recordIDs() in place of
// itemsWithIDs and idsOf.
ArrayOfQVRecipientRecord records(const QList<qint32> &ids)
{
    ArrayOfQVRecipientRecord result;
    for (qint32 id : ids) {
        auto record = std::make_shared<QVRecipientRecord>();
        record->RecipientID = id;
        result.append(record);
    }
    return result;
}

// A null entry is listed as -1 instead of being skipped, so the length and the places of the
// others stay right and the comparison fails where the gap is.
QList<qint32> recordIDs(const ArrayOfQVRecipientRecord &list)
{
    QList<qint32> ids;
    for (const auto &record : list)
        ids.append(record ? record->RecipientID : -1);
    return ids;
}

// One answer to GetListRecords: the rows of the page and, beside them, the cursor that the server
// hands out. What the wrappers do with that cursor is what the paging tests are about.
S::GetListRecordsResponse page(const QList<qint32> &ids, const std::shared_ptr<QVCursor> &next)
{
    S::GetListRecordsResponse response;
    response.result = records(ids);
    response.Cursor = next;
    return response;
}

// A logged-in session with the list manager's proxy made, as the list manager makes it when it opens.
struct ListFixture : WsFixture
{
    // The base constructor has finished by now, so the session is set up when the proxy is made.
    ListFixture() { CreateListManagerService(); }
};

} // namespace

// The macros have to stand at global scope, after the namespace that holds CacheCase is closed and
// before addColumn uses the types.
Q_DECLARE_METATYPE(WrapperCase)
Q_DECLARE_METATYPE(CacheCase)

class TestWsListManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wrappers_data();
    void wrappers();
    void cacheOnFailure_data();
    void cacheOnFailure();
    void missingProxyIsReported();

    // WsGetLists makes the proxy itself, writes to its caller's list and shows no status text;
    // WsGetCategoryLists is built on it.
    void getLists_data();
    void getLists();
    void getListsMakesTheProxy();
    void categoryListsUseEveryType();

    // These depend on three session values: ListRecordsCursor, PreviousListCursor and
    // ListRecordsDirection.
    void recordsPaging();
    void refreshRightAfterTheFirstPage();
    void refreshBeforeAnyPage();
    void failedPageKeepsTheCursors();
    void failedRefreshKeepsTheCursors();
};

// The entries of a row are the operation, the scripted answer, the call, the parameters in the
// order sent, the two status texts and the check of the result. The lambdas are only stored here
// and run in wrappers(), once the fixture for that row exists.
void TestWsListManager::wrappers_data()
{
    QTest::addColumn<WrapperCase>("row");

    // The caller passes just the permission. The empty CategoryIDs and GetCreatives=false are
    // supplied by the wrapper and belong to the request all the same.
    QTest::newRow("WsGetListCategoriesEx") << WrapperCase{
        QStringLiteral("GetListCategoriesEx"),
        answerWith(QStringLiteral("GetListCategoriesEx"),
                   listAnswer<S::GetListCategoriesExResponse, QVListCategory>({3, 4})),
        [] { WsGetListCategoriesEx(QVListPermission::QVLP_EDITRECORDS); },
        {token(), QStringLiteral("CategoryIDs="), QStringLiteral("PermissionIDs=QVLP_EDITRECORDS"),
         QStringLiteral("GetCreatives=false")},
        {QStringLiteral("Requesting List Categories"), QStringLiteral("Received List Categories")},
        [] {
            return idsOf(Session().ListCategoriesEx) == QList<qint32>{3, 4};
        }};

    // The category is not an argument but is read from the session, so the lambda sets it right
    // before the call. The four type names run together because the text of a parameter joins its
    // nested values without a separator. No types are passed here, so all four have to be sent.
    QTest::newRow("WsGetCategoryLists") << WrapperCase{
        QStringLiteral("GetLists"),
        answerWith(QStringLiteral("GetLists"), listAnswer<S::GetListsResponse, QVList>({21, 22})),
        [] {
            Session().SelectedListCategoryID = 8;
            WsGetCategoryLists();
        },
        {token(), QStringLiteral("CategoryID=8"),
         QStringLiteral("ListTypes=QVLT_RECIPIENTQVLT_SUPPRESSQVLT_DOMAINSUPPRESSIONQVLT_MD5SUPPRESSION")},
        {QStringLiteral("Requesting Lists"), QStringLiteral("Received Lists")},
        [] {
            return idsOf(Session().CategoryLists) == QList<qint32>{21, 22};
        }};

    // Nothing comes back from a deletion, so the check is simply true; the request and the texts
    // decide.
    QTest::newRow("WsDeleteList") << WrapperCase{
        QStringLiteral("DeleteList"),
        answerEmpty(QStringLiteral("DeleteList")),
        [] { WsDeleteList(21); },
        {token(), QStringLiteral("ListID=21")},
        {QStringLiteral("Removing List"), QStringLiteral("Removed List")},
        [] { return true; }};

    // The characters < > & have to be escaped in the XML and must come out of the server's parser
    // as they went in. The new ID is returned by the wrapper, hence the detour through
    // g_newCategoryID.
    QTest::newRow("WsCreateListCategory") << WrapperCase{
        QStringLiteral("CreateListCategory"),
        answerWith(QStringLiteral("CreateListCategory"), S::CreateListCategoryResponse{314}),
        [] { g_newCategoryID = WsCreateListCategory(QStringLiteral("Spring <offers> & more"), 3); },
        {token(), QStringLiteral("CategoryName=Spring <offers> & more"), QStringLiteral("parentID=3")},
        {QStringLiteral("Creating List Category"), QStringLiteral("Created list category")},
        [] { return g_newCategoryID == 314; }};

    // The ä checks that text beyond ASCII survives the way into the request.
    QTest::newRow("WsRenameListCategory")
        << WrapperCase{QStringLiteral("RenameListCategory"),
                       answerEmpty(QStringLiteral("RenameListCategory")),
                       [] { WsRenameListCategory(3, QStringLiteral("Kunden ä")); },
                       {token(), QStringLiteral("CategoryID=3"), QStringLiteral("CategoryName=Kunden ä")},
                       {QStringLiteral("Updating List Category"), QStringLiteral("Updated list category")},
                       [] { return true; }};

    QTest::newRow("WsDeleteListCategory")
        << WrapperCase{QStringLiteral("DeleteListCategory"),
                       answerEmpty(QStringLiteral("DeleteListCategory")),
                       [] { WsDeleteListCategory(3); },
                       {token(), QStringLiteral("CategoryID=3")},
                       {QStringLiteral("Removing List Category"), QStringLiteral("Removed list category")},
                       [] { return true; }};

    // One answer fills two session values, the fields and the primary key. The key is 32, the
    // middle one of three, so it cannot be confused with the first or the last field.
    S::GetListFieldsResponse fields = listAnswer<S::GetListFieldsResponse, QVListField>({31, 32, 33});
    fields.PrimaryKey = 32;
    QTest::newRow("WsGetListFields") << WrapperCase{
        QStringLiteral("GetListFields"),
        answerWith(QStringLiteral("GetListFields"), fields),
        [] { WsGetListFields(21); },
        {token(), QStringLiteral("ListID=21")},
        {QStringLiteral("Getting List Fields"), QStringLiteral("Received List fields")},
        [] {
            return idsOf(Session().ListFields) == QList<qint32>{31, 32, 33} && Session().ListPrimaryKey == 32;
        }};

    // The value's field ID and its text are nested in Values and show up joined: 31 and the
    // address give one text. The flags true and false must arrive as PrefersText and Unsubscribed,
    // in that order.
    QTest::newRow("WsAddRecipientRecord")
        << WrapperCase{QStringLiteral("AddRecipientRecord"),
                       answerWith(QStringLiteral("AddRecipientRecord"), S::AddRecipientRecordResponse{901}),
                       [] {
                           auto value = std::make_shared<QVFieldValue>();
                           value->FieldID = 31;
                           value->Value = QStringLiteral("ann@example.com");
                           WsAddRecipientRecord(21, true, false, {value});
                       },
                       {token(), QStringLiteral("ListID=21"), QStringLiteral("PrefersText=true"),
                        QStringLiteral("Unsubscribed=false"), QStringLiteral("Values=31ann@example.com")},
                       {QStringLiteral("Adding Row"), QStringLiteral("Row Added")},
                       [] { return true; }};

    // The single list ID travels under the plural name ListIDs. As 21 and 901 differ, a swap of
    // the two arguments would be seen.
    QTest::newRow("WsRemoveRecipient")
        << WrapperCase{QStringLiteral("RemoveRecipient"),
                       answerEmpty(QStringLiteral("RemoveRecipient")),
                       [] { WsRemoveRecipient(21, 901); },
                       {token(), QStringLiteral("ListIDs=21"), QStringLiteral("RecipientID=901")},
                       {QStringLiteral("Removing Row"), QStringLiteral("Row Removed")},
                       [] { return true; }};
}

// Works through one row with a proxy already made, because a wrapper such as WsDeleteList throws
// when there is none.
void TestWsListManager::wrappers()
{
    QFETCH(WrapperCase, row);
    ListFixture f;
    // Without this, an ID stored by an earlier run of the create row could pass for a new one.
    g_newCategoryID = 0;
    row.answer(f.server);

    row.call();

    // Also holds for WsGetCategoryLists, which reaches the server by way of WsGetLists: one call,
    // one request.
    QCOMPARE(f.server.requestCount(), 1);
    const auto request = f.server.lastRequest();
    QCOMPARE(request.operation, row.operation);
    QCOMPARE(request.path, QByteArray("/qvws/listmanager.asmx"));
    // Compares names, values and order in one go, so a parameter too many fails too.
    QCOMPARE(WsFixture::parameterTexts(request), row.parameters);
    QCOMPARE(f.status.texts(), row.texts);
    QVERIFY(row.stored());
}

// The row names say what a failure does to each cache. Only the categories are kept; the lists,
// the fields and the records are emptied, so that no old rows are shown under a new selection.
void TestWsListManager::cacheOnFailure_data()
{
    QTest::addColumn<CacheCase>("row");

    // The former category 1 has to be there still, so the wrapper may replace its cache only once
    // the answer has arrived.
    QTest::newRow("WsGetListCategoriesEx keeps")
        << CacheCase{QStringLiteral("GetListCategoriesEx"),
                     [] { Session().ListCategoriesEx = itemsWithIDs<QVListCategory>({1}); },
                     [] { WsGetListCategoriesEx(QVListPermission::QVLP_DEPLOY); },
                     [] { return Session().ListCategoriesEx.isEmpty(); },
                     [] { return idsOf(Session().ListCategoriesEx) == QList<qint32>{1}; },
                     false};
    // No category is selected here, as the server faults whatever the request says.
    QTest::newRow("WsGetCategoryLists releases")
        << CacheCase{QStringLiteral("GetLists"),
                     [] {
                         Session().CategoryLists = itemsWithIDs<QVList>({1, 2});
                     },
                     [] { WsGetCategoryLists(); },
                     [] { return Session().CategoryLists.isEmpty(); },
                     [] {
                         return idsOf(Session().CategoryLists) == QList<qint32>{1, 2};
                     },
                     true};
    // Only the fields are released. ListPrimaryKey still holds the 5 from before the call, so its
    // value is no sign that fields are loaded.
    QTest::newRow("WsGetListFields releases")
        << CacheCase{QStringLiteral("GetListFields"),
                     [] {
                         Session().ListFields = itemsWithIDs<QVListField>({5});
                         Session().ListPrimaryKey = 5;
                     },
                     [] { WsGetListFields(21); },
                     [] { return Session().ListFields.isEmpty() && Session().ListPrimaryKey == 5; },
                     [] { return idsOf(Session().ListFields) == QList<qint32>{5}; },
                     true};
    QTest::newRow("WsGetListRecords empties")
        << CacheCase{QStringLiteral("GetListRecords"),
                     [] { Session().ListRecords = records({7}); },
                     [] { WsGetListRecords(21, 50, QVPreviewDirection::QVPD_FIRST); },
                     [] { return Session().ListRecords.isEmpty(); },
                     [] { return recordIDs(Session().ListRecords) == QList<qint32>{7}; },
                     true};
    // The same operation and the same outcome as in the row above, but a different wrapper, which
    // sends the previous cursor instead of the server's.
    QTest::newRow("WsRefreshListRecords empties")
        << CacheCase{QStringLiteral("GetListRecords"),
                     [] { Session().ListRecords = records({7}); },
                     [] { WsRefreshListRecords(21, 50); },
                     [] { return Session().ListRecords.isEmpty(); },
                     [] { return recordIDs(Session().ListRecords) == QList<qint32>{7}; },
                     true};
}

// Fills the cache, makes the operation fault and then asks the one check that releases selects.
void TestWsListManager::cacheOnFailure()
{
    QFETCH(CacheCase, row);
    ListFixture f;
    row.fill();
    f.server.on(row.operation).fault(QStringLiteral("Access denied"), 12);

    // A try block takes the place of QVERIFY_THROWS_EXCEPTION because the message is compared as
    // well: the server's own words have to reach the caller. An exception of another type is not
    // caught here and fails the test.
    bool caught = false;
    try {
        row.call();
    } catch (const qv::soap::ERemotableException &e) {
        caught = true;
        QCOMPARE(e.message(), QStringLiteral("Access denied"));
    }
    // Needed because a call that returned normally would otherwise pass unnoticed in a row whose
    // cache is expected to be unchanged.
    QVERIFY(caught);
    if (row.releases)
        QVERIFY(row.isEmpty());
    else
        QVERIFY(row.isUnchanged());
    // The request text only: the completion text never follows a failure.
    QCOMPARE(f.status.texts().size(), 1);
}

// WsDeleteList does not make the proxy on its own, unlike WsGetLists. It has to throw
// EProxyMissing before a request goes out, which the count of 0 confirms.
void TestWsListManager::missingProxyIsReported()
{
    WsFixture f; // the list manager's proxy not made
    QVERIFY_THROWS_EXCEPTION(EProxyMissing, WsDeleteList(4));
    QCOMPARE(f.server.requestCount(), 0);
}

// The first two columns are what the caller passes, the last two what must be sent. An empty list
// of types stands for all four, and without a token of the caller's the one from the session is
// used.
void TestWsListManager::getLists_data()
{
    QTest::addColumn<ArrayOfQVListType>("types");
    QTest::addColumn<QString>("otherToken");
    QTest::addColumn<ArrayOfQVListType>("sentTypes");
    QTest::addColumn<QString>("sentToken");

    // The default is compared as a list, so the order counts and not just the four members.
    const ArrayOfQVListType all{QVListType::QVLT_RECIPIENT, QVListType::QVLT_SUPPRESS,
                                QVListType::QVLT_DOMAINSUPPRESSION, QVListType::QVLT_MD5SUPPRESSION};
    // Two types in the reverse of their order above: a wrapper that sorted them or always sent the
    // full set would fail.
    const ArrayOfQVListType some{QVListType::QVLT_MD5SUPPRESSION, QVListType::QVLT_RECIPIENT};
    QTest::newRow("no types, session token") << ArrayOfQVListType{} << QString() << all << WsFixture::token();
    QTest::newRow("explicit types") << some << QString() << some << WsFixture::token();
    // With a token passed in, the session's token must not be sent, although the session has one.
    QTest::newRow("one type, client token")
        << ArrayOfQVListType{QVListType::QVLT_SUPPRESS} << QStringLiteral("client-tok")
        << ArrayOfQVListType{QVListType::QVLT_SUPPRESS} << QStringLiteral("client-tok");
}

// Checks what WsGetLists sends for each combination and that the answer lands in the list passed
// by the caller.
void TestWsListManager::getLists()
{
    QFETCH(ArrayOfQVListType, types);
    QFETCH(QString, otherToken);
    QFETCH(ArrayOfQVListType, sentTypes);
    QFETCH(QString, sentToken);

    ListFixture f;
    f.server.on(QStringLiteral("GetLists")).respondWith(listAnswer<S::GetListsResponse, QVList>({41, 42}));
    // Gives CategoryLists a content that differs from the answer, so that a write to it would be
    // noticed. Filling that cache is the job of WsGetCategoryLists.
    Session().CategoryLists = itemsWithIDs<QVList>({1});

    ArrayOfQVList lists;
    WsGetLists(6, types, otherToken, lists);

    const auto request = f.server.lastRequest().requestAs<S::GetListsRequest>();
    QCOMPARE(request.Token, sentToken);
    QCOMPARE(request.CategoryID, 6);
    QCOMPARE(request.ListTypes, sentTypes);
    QCOMPARE(idsOf(lists), (QList<qint32>{41, 42}));
    QCOMPARE(idsOf(Session().CategoryLists), QList<qint32>{1}); // no cache of its own
    // WsGetLists works silently; the texts around it come from its callers, such as "Requesting
    // Lists" from WsGetCategoryLists.
    QVERIFY(f.status.texts().isEmpty());
}

// Covers the start without a proxy and then, with the proxy in place, a failing call.
void TestWsListManager::getListsMakesTheProxy()
{
    WsFixture f;
    // Secures the premise: if the fixture had made the proxy already, the check after the call
    // would prove nothing.
    QVERIFY(!Session().ListManagerService);
    f.server.on(QStringLiteral("GetLists")).respondWith(listAnswer<S::GetListsResponse, QVList>({5}));

    ArrayOfQVList lists;
    WsGetLists(0, {}, {}, lists);

    QVERIFY(Session().ListManagerService);
    QCOMPARE(f.server.lastRequest().path, QByteArray("/qvws/listmanager.asmx"));
    QCOMPARE(idsOf(lists), QList<qint32>{5});

    // A failure leaves the caller's lists as they were.
    lists = itemsWithIDs<QVList>({9});
    // The failure now comes from HTTP and not from a SOAP fault, so a different exception is
    // expected. The list holds 9 beforehand, which no answer contains, so a cleared or overwritten
    // list would show.
    f.server.on(QStringLiteral("GetLists")).httpError(503, "Service Unavailable");
    QVERIFY_THROWS_EXCEPTION(qv::soap::EHttpStatusError, WsGetLists(0, {}, {}, lists));
    QCOMPARE(idsOf(lists), QList<qint32>{9});
}

// Follows the selected category through both wrappers: read from the session, passed to WsGetLists
// without types or token, and the answer stored in CategoryLists.
void TestWsListManager::categoryListsUseEveryType()
{
    WsFixture f; // no proxy yet: WsGetLists makes it
    Session().SelectedListCategoryID = 12;
    f.server.on(QStringLiteral("GetLists")).respondWith(listAnswer<S::GetListsResponse, QVList>({7}));

    WsGetCategoryLists();

    const auto request = f.server.lastRequest().requestAs<S::GetListsRequest>();
    QCOMPARE(request.Token, WsFixture::token());
    QCOMPARE(request.CategoryID, 12);
    // Four is the full set that an empty list of types stands for.
    QCOMPARE(request.ListTypes.size(), 4);
    QCOMPARE(idsOf(Session().CategoryLists), QList<qint32>{7});
}

// Reads a first page, the next one and then refreshes it, checking the session after each call.
// ListRecordsCursor goes from none to {10, 20, 30, 40} to {11, 21, 31, 41} and stays there;
// PreviousListCursor stays null after the first page, becomes {10, 20, 0, 0} with the second and
// is what the refresh sends.
void TestWsListManager::recordsPaging()
{
    ListFixture f;
    QVSession &s = Session();
    // The numbers differ between and within the two cursors, so a mix-up of the cursors or of
    // their fields cannot go unnoticed.
    const auto first = cursor(10, 20, 30, 40);
    const auto second = cursor(11, 21, 31, 41);
    // Comes with the answer to the refresh and must turn up nowhere in the session afterwards.
    const auto elsewhere = cursor(99, 99, 99, 99);
    // The three answers are used up in this order, one for each request, so an additional request
    // from a wrapper would shift the pages.
    f.server.on(QStringLiteral("GetListRecords"))
        .respondWith(page({1, 2, 3}, first))
        .then()
        .respondWith(page({4, 5, 6}, second))
        .then()
        .respondWith(page({4, 5, 7}, elsewhere));

    // The first page of the session starts from no cursor and leaves the previous one alone.
    WsGetListRecords(21, 3, QVPreviewDirection::QVPD_FIRST);
    auto sent = f.server.lastRequest().requestAs<S::GetListRecordsRequest>();
    QCOMPARE(sent.Token, WsFixture::token());
    QCOMPARE(sent.ListID, 21);
    QCOMPARE(sent.RecordCount, 3);
    QVERIFY(!sent.Cursor);
    QCOMPARE(sent.Direction, QVPreviewDirection::QVPD_FIRST);
    QCOMPARE(recordIDs(s.ListRecords), (QList<qint32>{1, 2, 3}));
    QCOMPARE(cursorFields(s.ListRecordsCursor), (QList<qint32>{10, 20, 30, 40}));
    // Null and not a cursor of zeros: there was no server cursor yet that could have been taken
    // over.
    QVERIFY(!s.PreviousListCursor);
    QCOMPARE(s.ListRecordsDirection, QVPreviewDirection::QVPD_FIRST);

    // The next page goes out from the server's cursor, which is kept (High, Low) as the previous one.
    WsGetListRecords(21, 3, QVPreviewDirection::QVPD_NEXT);
    sent = f.server.lastRequest().requestAs<S::GetListRecordsRequest>();
    QCOMPARE(cursorFields(sent.Cursor), (QList<qint32>{10, 20, 30, 40}));
    QCOMPARE(sent.Direction, QVPreviewDirection::QVPD_NEXT);
    QCOMPARE(recordIDs(s.ListRecords), (QList<qint32>{4, 5, 6}));
    QCOMPARE(cursorFields(s.ListRecordsCursor), (QList<qint32>{11, 21, 31, 41}));
    // High2 and Low2 stay at 0, so the previous cursor is not a full copy: of {10, 20, 30, 40}
    // only 10 and 20 are carried over.
    QCOMPARE(cursorFields(s.PreviousListCursor), (QList<qint32>{10, 20, 0, 0}));
    QCOMPARE(s.ListRecordsDirection, QVPreviewDirection::QVPD_NEXT);

    // The refresh reads the same page again: from the previous cursor, in the last direction, and the
    // cursor the server answers with changes nothing.
    WsRefreshListRecords(21, 3);
    sent = f.server.lastRequest().requestAs<S::GetListRecordsRequest>();
    QCOMPARE(cursorFields(sent.Cursor), (QList<qint32>{10, 20, 0, 0}));
    QCOMPARE(sent.Direction, QVPreviewDirection::QVPD_NEXT);
    // Record 7 has taken the place of 6, which shows that the page was read from the server again
    // and not from the cache.
    QCOMPARE(recordIDs(s.ListRecords), (QList<qint32>{4, 5, 7}));
    // Were the 99s stored here, the next page would set out from the wrong place.
    QCOMPARE(cursorFields(s.ListRecordsCursor), (QList<qint32>{11, 21, 31, 41}));
    QCOMPARE(cursorFields(s.PreviousListCursor), (QList<qint32>{10, 20, 0, 0}));
    QCOMPARE(s.ListRecordsDirection, QVPreviewDirection::QVPD_NEXT);

    QCOMPARE(f.status.texts(),
             (QStringList{QStringLiteral("Getting List Rows"), QStringLiteral("Received List Rows"),
                          QStringLiteral("Getting List Rows"), QStringLiteral("Received List Rows"),
                          QStringLiteral("Refreshing Rows"), QStringLiteral("Refreshed Rows")}));
}

// After a single page there is still no previous cursor. The refresh then makes one with zeros,
// sends it and leaves it in the session; together with the remembered direction QVPD_LAST that
// asks for the same page once more.
void TestWsListManager::refreshRightAfterTheFirstPage()
{
    ListFixture f;
    QVSession &s = Session();
    f.server.on(QStringLiteral("GetListRecords"))
        .respondWith(page({1}, cursor(5, 6, 7, 8)))
        .then()
        .respondWith(page({1}, cursor(9, 9, 9, 9)));

    WsGetListRecords(21, 1, QVPreviewDirection::QVPD_LAST);
    WsRefreshListRecords(21, 1);

    const auto sent = f.server.lastRequest().requestAs<S::GetListRecordsRequest>();
    // The first page was requested with no cursor at all, the refresh sends one whose fields are
    // zero.
    QCOMPARE(cursorFields(sent.Cursor), (QList<qint32>{0, 0, 0, 0}));
    QCOMPARE(sent.Direction, QVPreviewDirection::QVPD_LAST);
    // Still the cursor of the first answer, not the 9s that came with the refresh.
    QCOMPARE(cursorFields(s.ListRecordsCursor), (QList<qint32>{5, 6, 7, 8}));
    QCOMPARE(cursorFields(s.PreviousListCursor), (QList<qint32>{0, 0, 0, 0}));
}

// A refresh has to work in a fresh session too: it makes a previous cursor of zeros and uses the
// direction the session starts with, QVPD_FIRST.
void TestWsListManager::refreshBeforeAnyPage()
{
    ListFixture f;
    QVSession &s = Session();
    f.server.on(QStringLiteral("GetListRecords")).respondWith(page({3}, cursor(1, 2, 3, 4)));

    WsRefreshListRecords(21, 10);

    const auto sent = f.server.lastRequest().requestAs<S::GetListRecordsRequest>();
    QCOMPARE(cursorFields(sent.Cursor), (QList<qint32>{0, 0, 0, 0}));
    QCOMPARE(sent.Direction, QVPreviewDirection::QVPD_FIRST);
    QCOMPARE(recordIDs(s.ListRecords), QList<qint32>{3});
    // The answer did bring a cursor, {1, 2, 3, 4}, but a refresh does not keep it, so there is
    // still no server cursor for a later page to start from.
    QVERIFY(!s.ListRecordsCursor);
    QCOMPARE(cursorFields(s.PreviousListCursor), (QList<qint32>{0, 0, 0, 0}));
}

// Sets up the session as though pages had been read and then breaks the connection, to show which
// changes are made before the request and which only after the answer.
void TestWsListManager::failedPageKeepsTheCursors()
{
    ListFixture f;
    QVSession &s = Session();
    s.ListRecordsCursor = cursor(10, 20, 30, 40);
    // Unlike the 10 and 20 above, so it can be seen whether the previous cursor was replaced.
    s.PreviousListCursor = cursor(1, 2, 0, 0);
    s.ListRecordsDirection = QVPreviewDirection::QVPD_FIRST;
    s.ListRecords = records({1, 2});
    f.server.on(QStringLiteral("GetListRecords")).dropConnection();

    QVERIFY_THROWS_EXCEPTION(qv::soap::ENetworkError, WsGetListRecords(21, 2, QVPreviewDirection::QVPD_NEXT));

    // As the steps before the call left them: the page empty, the previous cursor taken, the direction
    // set, the server's cursor untouched.
    QVERIFY(s.ListRecords.isEmpty());
    // As this cursor survives, calling the wrapper again with the same direction starts from the
    // same place and skips no page.
    QCOMPARE(cursorFields(s.ListRecordsCursor), (QList<qint32>{10, 20, 30, 40}));
    QCOMPARE(cursorFields(s.PreviousListCursor), (QList<qint32>{10, 20, 0, 0}));
    QCOMPARE(s.ListRecordsDirection, QVPreviewDirection::QVPD_NEXT);
    QCOMPARE(f.status.texts(), QStringList{QStringLiteral("Getting List Rows")});
}

// The counterpart for the refresh: it moves neither cursor nor direction, so after a fault only
// the page is lost and all three paging values are as before.
void TestWsListManager::failedRefreshKeepsTheCursors()
{
    ListFixture f;
    QVSession &s = Session();
    s.ListRecordsCursor = cursor(10, 20, 30, 40);
    s.PreviousListCursor = cursor(1, 2, 0, 0);
    s.ListRecordsDirection = QVPreviewDirection::QVPD_PREVIOUS;
    s.ListRecords = records({1, 2});
    f.server.on(QStringLiteral("GetListRecords")).fault(QStringLiteral("List is being imported"), 30);

    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, WsRefreshListRecords(21, 2));

    QVERIFY(s.ListRecords.isEmpty());
    QCOMPARE(cursorFields(s.ListRecordsCursor), (QList<qint32>{10, 20, 30, 40}));
    // Still {1, 2, 0, 0} and not {10, 20, 0, 0}. Taking over the server's cursor belongs to
    // WsGetListRecords; a refresh that did so would read the following page on the next try.
    QCOMPARE(cursorFields(s.PreviousListCursor), (QList<qint32>{1, 2, 0, 0}));
    QCOMPARE(s.ListRecordsDirection, QVPreviewDirection::QVPD_PREVIOUS);
    QCOMPARE(f.status.texts(), QStringList{QStringLiteral("Refreshing Rows")});
}

// Supplies main() with a QCoreApplication and no GUI; the .moc include is needed after it because
// the test class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestWsListManager)

#include "tst_wslistmanager.moc"
