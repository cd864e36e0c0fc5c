/*
 * Runs the reporting wrappers against a scripted SOAP server and checks the requests they send,
 * what they leave in the session and which status texts they show. Two tables drive the plain
 * single-call wrappers, one with good answers and one with faults; their rows carry lambdas that
 * the shared test bodies run in a fixed order. The other tests cover batching, merging without
 * duplicates, empty selections and the two reports that run off the main thread. A fixture is
 * built first, then session data and server answers are set up, and only then is a wrapper called,
 * because both the session and the script are read during the call.
 */
#include "server/WsFixture.h"

#include "server/WsCall.h"
#include "server/WsReporting.h"
#include "server/soap/SoapErrors.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace QVWebServices;
using qv::test::TestSoapServer;
using S = QVReportingSoap;

namespace {

// One wrapper that fills a cache, as the failure table checks it: filled beforehand, then the call
// fails; a releasing wrapper leaves the cache empty, a keeping one leaves it as it was.
struct CacheCase
{
    // SOAP operation that is scripted to fail. It must be the one that call sends, or the fault is
    // never delivered.
    QString operation;
    // Runs once the fixture exists, so it may write to Session(). Besides the cache it sets the
    // creative selection where the wrapper needs one.
    std::function<void()> fill;
    std::function<void()> call;
    // The test asks just one of the two checks, chosen by releases: isEmpty when true, isUnchanged
    // when false.
    std::function<bool()> isEmpty;
    std::function<bool()> isUnchanged;
    bool releases;
};

// Carries the return value of WsCreateSummaryColumn from the call lambda to the stored lambda,
// since that row checks a returned id and not a session cache. wrappers() sets it back to 0 before
// each row.
qint32 g_newColumnID = 0;

// Scripts one GetCreativeEvents answer. Tests pass repeated ids such as {2, 3, 3} to have the
// server name an event twice.
S::GetCreativeEventsResponse events(const QList<qint32> &ids)
{
    return listAnswer<S::GetCreativeEventsResponse, QVEvent>(ids);
}

// The second argument is a count, not an end: range(1102, 18) gives 1102 to 1119. A count of 0
// gives an empty list.
QList<qint32> range(qint32 from, qint32 count)
{
    QList<qint32> ids;
    for (qint32 i = 0; i < count; ++i)
        ids.append(from + i);
    return ids;
}

// Sets the creative id alone, which is enough both for the detail page answer and for the rows
// handed to WsAddReportCreativeEvents.
std::shared_ptr<QVDetailRecord> row(qint32 creativeID)
{
    auto record = std::make_shared<QVDetailRecord>();
    record->CreativeID = creativeID;
    return record;
}

// An empty list still gives a criteria object, not a null pointer; the fault test relies on that
// to have something to send.
std::shared_ptr<QVSummaryReportCriteria> criteria(const QList<qint32> &creatives)
{
    auto c = std::make_shared<QVSummaryReportCriteria>();
    c->CreativeIDs = creatives;
    return c;
}

std::shared_ptr<QVReportGroup> group(const QString &title)
{
    auto g = std::make_shared<QVReportGroup>();
    g->Title = title;
    return g;
}

// Not an XML document at all, as a broken proxy or a cut answer delivers it.
const QByteArray NotXml = "<soap:Envelope><soap:Body><GetCreativeEventsResponse><unclosed";

// An expression with a single part: one bracket on each side, an operand that counts unique
// messages over events 5 and 6, and the ratio operator. The values here are repeated as
// expectations in summaryColumnSendsTheExpression, so change both together.
QVSummaryColumn ratioColumn()
{
    QVSummaryColumn column;
    column.Name = QStringLiteral("ignored: the name is an argument of its own");
    auto part = std::make_shared<QVRExpressionPart>();
    part->OpenPars = 1;
    part->ClosePars = 1;
    part->Operand = std::make_shared<QVROperand>();
    part->Operand->CountType = QVRCountType::QVCT_UNIQUEMESSAGES;
    part->Operand->EventIDs = {5, 6};
    part->Operator = QVROperator::QVRO_RATIO;
    column.Expression = {part};
    return column;
}

// A logged-in session with the reporting proxy made, as the report windows make it when they open.
struct ReportFixture : WsFixture
{
    // The base class is constructed before this body runs, so the proxy is made with the WsFixture
    // part already in place.
    ReportFixture() { CreateReportingService(); }
};

} // namespace

// QTest keeps table cells as variants, so both row types are registered for addColumn and QFETCH.
// The macro has to stand at global scope, after the namespace is closed.
Q_DECLARE_METATYPE(WrapperCase)
Q_DECLARE_METATYPE(CacheCase)

class TestWsReporting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest pairs slots by name: a slot ending in _data fills the table, then the slot without the
    // suffix runs once per row. Renaming one of a pair without the other breaks the link.
    void wrappers_data();
    void wrappers();
    void cacheOnFailure_data();
    void cacheOnFailure();
    void summaryColumnSendsTheExpression();

    void creativeEventsInBatchesOf51();
    void unreadableBatchIsSkipped();
    void faultEndsTheBatchWalk();
    void noSelectedCreativesMakeNoCall_data();
    void noSelectedCreativesMakeNoCall();
    void unreadableVariablesLeaveTheCacheEmpty();

    void addCreativeEventsForNewCreatives();
    void addCreativeEventsWhenAllKnown();

    void reportsRunOnAWorker_data();
    void reportsRunOnAWorker();
    void reportFaultReachesTheCaller_data();
    void reportFaultReachesTheCaller();
};

// Rows are filled by position: operation, scripted answer, call, expected parameters, expected
// status texts, and a check of the result. The table is built before wrappers() creates its
// fixture, so everything that touches the session sits in a lambda and runs later.
void TestWsReporting::wrappers_data()
{
    QTest::addColumn<WrapperCase>("row");

    // The address contains an ampersand, which XML must escape. Comparing the whole URL afterwards
    // shows that it survives writing and reading.
    S::GetEventURLsResponse urls;
    urls.result = {std::make_shared<QVURL>(QVURL{QStringLiteral("https://example.com/a?b=1&c=2"), true})};
    QTest::newRow("WsGetEventURLs") << WrapperCase{
        QStringLiteral("GetEventURLs"),
        answerWith(QStringLiteral("GetEventURLs"), urls),
        [] { WsGetEventURLs(7); },
        {token(), QStringLiteral("EventID=7")},
        {QStringLiteral("Getting Event URLS"), QStringLiteral("Received Event URLS")},
        [] {
            const auto &u = Session().EventURLs;
            return u.size() == 1 && u.first()->URL == QStringLiteral("https://example.com/a?b=1&c=2") &&
                   u.first()->AutoMap;
        }};

    QTest::newRow("WsGetReportCreativeCategories")
        << WrapperCase{QStringLiteral("GetCreativeCategories"),
                       answerWith(QStringLiteral("GetCreativeCategories"),
                                  listAnswer<S::GetCreativeCategoriesResponse, QVRCreativeCategory>({2, 3})),
                       [] { WsGetReportCreativeCategories(); },
                       {token()},
                       {QStringLiteral("Getting Event URLS"), QStringLiteral("Received Event URLS")},
                       [] {
                           return idsOf(Session().ReportCreativeCategories) == QList<qint32>{2, 3};
                       }};

    // The expected text 34 is the ids 3 and 4 read one after the other, not a single id 34.
    QTest::newRow("WsGetCreativeSummaryColumns") << WrapperCase{
        QStringLiteral("GetCreativeSummaryColumns"),
        answerWith(QStringLiteral("GetCreativeSummaryColumns"),
                   listAnswer<S::GetCreativeSummaryColumnsResponse, QVSummaryColumn>({81})),
        [] {
            // The selection is set inside the call, when the fixture of this row exists. With no
            // selection the wrapper would make no request and the count of 1 would fail.
            Session().ReportCreativeIDs = {3, 4};
            WsGetCreativeSummaryColumns();
        },
        {token(), QStringLiteral("CreativeIDs=34")},
        {QStringLiteral("Getting Creative Columns"), QStringLiteral("Received Creative Columns")},
        [] { return idsOf(Session().SummaryColumns) == QList<qint32>{81}; }};

    // The empty column still has to send an Expression element, hence the expected parameter with
    // nothing after the equals sign. A filled expression is covered by
    // summaryColumnSendsTheExpression.
    QTest::newRow("WsCreateSummaryColumn")
        << WrapperCase{QStringLiteral("CreateSummaryColumn"),
                       answerWith(QStringLiteral("CreateSummaryColumn"), S::CreateSummaryColumnResponse{82}),
                       [] {
                           g_newColumnID = WsCreateSummaryColumn(QStringLiteral("Opens"), {},
                                                                 QVSummaryColumnFormat::QVCF_NUMBER);
                       },
                       {token(), QStringLiteral("Name=Opens"), QStringLiteral("Expression="),
                        QStringLiteral("Format=QVCF_NUMBER")},
                       {QStringLiteral("Creating Complex Column"), QStringLiteral("Created Complex Column")},
                       [] { return g_newColumnID == 82; }};

    // There is no result to look at here, so the last check simply accepts. The row proves the
    // request and the status texts; the two delete rows below work the same way.
    QTest::newRow("WsUpdateSummaryColumn") << WrapperCase{
        QStringLiteral("UpdateSummaryColumn"),
        answerEmpty(QStringLiteral("UpdateSummaryColumn")),
        [] {
            WsUpdateSummaryColumn(82, QStringLiteral("Clicks"), {}, QVSummaryColumnFormat::QVCF_PERCENTAGE);
        },
        {token(), QStringLiteral("ColumnID=82"), QStringLiteral("Name=Clicks"), QStringLiteral("Expression="),
         QStringLiteral("Format=QVCF_PERCENTAGE")},
        {QStringLiteral("Update Complex Column"), QStringLiteral("Updated Complex Column")},
        [] { return true; }};

    QTest::newRow("WsDeleteSummaryColumn")
        << WrapperCase{QStringLiteral("DeleteSummaryColumn"),
                       answerEmpty(QStringLiteral("DeleteSummaryColumn")),
                       [] { WsDeleteSummaryColumn(82); },
                       {token(), QStringLiteral("ColumnID=82")},
                       {QStringLiteral("Removing Complex Column"), QStringLiteral("Removed Complex Column")},
                       [] { return true; }};

    QTest::newRow("WsDeleteSummaryReport")
        << WrapperCase{QStringLiteral("DeleteSummaryReport"),
                       answerEmpty(QStringLiteral("DeleteSummaryReport")),
                       [] { WsDeleteSummaryReport(5); },
                       {token(), QStringLiteral("ReportID=5")},
                       {QStringLiteral("Removing Report Setup"), QStringLiteral("Report Setup Removed")},
                       [] { return true; }};

    QTest::newRow("WsGetSummaryReports")
        << WrapperCase{QStringLiteral("GetSummaryReports"),
                       answerWith(QStringLiteral("GetSummaryReports"),
                                  listAnswer<S::GetSummaryReportsResponse, QVSummaryReport>({5, 6})),
                       [] { WsGetSummaryReports(); },
                       {token()},
                       {QStringLiteral("Getting Report Setup"), QStringLiteral("Received Report Setup")},
                       [] {
                           return idsOf(Session().SummaryReports) == QList<qint32>{5, 6};
                       }};

    QTest::newRow("WsGetVisibleUsers") << WrapperCase{
        QStringLiteral("GetVisibleUsers"),
        answerWith(QStringLiteral("GetVisibleUsers"), listAnswer<S::GetVisibleUsersResponse, QVRUser>({91})),
        [] { WsGetVisibleUsers(); },
        {token()},
        {QStringLiteral("Getting Users"), QStringLiteral("Received Users")},
        [] { return idsOf(Session().VisibleUsers) == QList<qint32>{91}; }};

    // The operation name lacks the Report of the wrapper's name, and the ids travel as Creatives,
    // where the summary columns request calls them CreativeIDs.
    QTest::newRow("WsGetReportCreativeVariables") << WrapperCase{
        QStringLiteral("GetCreativeVariables"),
        answerWith(QStringLiteral("GetCreativeVariables"),
                   listAnswer<S::GetCreativeVariablesResponse, QVRVariable>({61, 62})),
        [] {
            Session().ReportCreativeIDs = {3};
            WsGetReportCreativeVariables();
        },
        {token(), QStringLiteral("Creatives=3")},
        {QStringLiteral("Getting Creative Variables"), QStringLiteral("Received Creative Variables")},
        [] {
            return idsOf(Session().ReportCreativeVariables) == QList<qint32>{61, 62};
        }};

    // Two records with different creative ids, so that finding 4 at index 1 shows both that the
    // page is complete and that its order is kept.
    S::ReadDetailReportResponse detail;
    detail.result = {row(3), row(4)};
    QTest::newRow("WsReadDetailReport") << WrapperCase{
        QStringLiteral("ReadDetailReport"),
        answerWith(QStringLiteral("ReadDetailReport"), detail),
        [] { WsReadDetailReport(100, 50); },
        {token(), QStringLiteral("Offset=100"), QStringLiteral("Count=50")},
        {QStringLiteral("Getting Report Page"), QStringLiteral("Received Report Page")},
        [] { return Session().DetailRecords.size() == 2 && Session().DetailRecords[1]->CreativeID == 4; }};

    S::GetMessageDetailsResponse message;
    message.result = std::make_shared<QVRMessageDetails>();
    message.result->MessageID = QStringLiteral("m-17");
    // The call passes two ids, yet a third parameter is expected: ListID goes out as 0 when the
    // caller names no list.
    QTest::newRow("WsGetMessageDetails") << WrapperCase{
        QStringLiteral("GetMessageDetails"),
        answerWith(QStringLiteral("GetMessageDetails"), message),
        [] { WsGetMessageDetails(77, 901); },
        {token(), QStringLiteral("DeploymentID=77"), QStringLiteral("RecipientID=901"),
         QStringLiteral("ListID=0")},
        {QStringLiteral("Getting Message Details"), QStringLiteral("Received Message Details")},
        [] {
            return Session().MessageDetails && Session().MessageDetails->MessageID == QStringLiteral("m-17");
        }};
}

void TestWsReporting::wrappers()
{
    QFETCH(WrapperCase, row);
    ReportFixture f;
    // Clears the id of an earlier row, so that the check for 82 can only pass through this row's
    // own call.
    g_newColumnID = 0;
    // The answer has to be scripted before the call, because the wrapper sends its request at
    // once.
    row.answer(f.server);

    row.call();

    // Exactly one request also means that the last request, inspected below, is the one this row
    // made.
    QCOMPARE(f.server.requestCount(), 1);
    const auto request = f.server.lastRequest();
    QCOMPARE(request.operation, row.operation);
    QCOMPARE(request.path, QByteArray("/qvws/reporting.asmx"));
    // Compares whole lists, so a missing, extra or reordered parameter fails the row.
    QCOMPARE(WsFixture::parameterTexts(request), row.parameters);
    QCOMPARE(f.status.texts(), row.texts);
    QVERIFY(row.stored());
}

// Each row puts one item into its cache, mostly with id 4, so that emptied and untouched are easy
// to tell apart. The categories row is the only one expected to keep its content; the wrappers in
// the other rows must drop the old data when the call fails.
void TestWsReporting::cacheOnFailure_data()
{
    QTest::addColumn<CacheCase>("row");

    QTest::newRow("WsGetEventURLs releases")
        << CacheCase{QStringLiteral("GetEventURLs"),
                     [] { Session().EventURLs = {std::make_shared<QVURL>()}; },
                     [] { WsGetEventURLs(1); },
                     [] { return Session().EventURLs.isEmpty(); },
                     [] { return Session().EventURLs.size() == 1; },
                     true};
    QTest::newRow("WsGetReportCreativeCategories keeps")
        << CacheCase{QStringLiteral("GetCreativeCategories"),
                     [] { Session().ReportCreativeCategories = itemsWithIDs<QVRCreativeCategory>({4}); },
                     [] { WsGetReportCreativeCategories(); },
                     [] { return Session().ReportCreativeCategories.isEmpty(); },
                     [] { return idsOf(Session().ReportCreativeCategories) == QList<qint32>{4}; },
                     false};
    QTest::newRow("WsGetReportCreativeEvents releases")
        << CacheCase{QStringLiteral("GetCreativeEvents"),
                     [] {
                         Session().ReportCreativeEvents = itemsWithIDs<QVEvent>({4});
                         // Without a selected creative this wrapper returns without a request, so
                         // the scripted fault would never arrive. The rows for columns and
                         // variables select creative 1 for the same reason.
                         Session().ReportCreativeIDs = {1};
                     },
                     [] { WsGetReportCreativeEvents(); },
                     [] { return Session().ReportCreativeEvents.isEmpty(); },
                     [] { return idsOf(Session().ReportCreativeEvents) == QList<qint32>{4}; },
                     true};
    QTest::newRow("WsGetCreativeSummaryColumns releases")
        << CacheCase{QStringLiteral("GetCreativeSummaryColumns"),
                     [] {
                         Session().SummaryColumns = itemsWithIDs<QVSummaryColumn>({4});
                         Session().ReportCreativeIDs = {1};
                     },
                     [] { WsGetCreativeSummaryColumns(); },
                     [] { return Session().SummaryColumns.isEmpty(); },
                     [] { return idsOf(Session().SummaryColumns) == QList<qint32>{4}; },
                     true};
    QTest::newRow("WsGetSummaryReports releases")
        << CacheCase{QStringLiteral("GetSummaryReports"),
                     [] { Session().SummaryReports = itemsWithIDs<QVSummaryReport>({4}); },
                     [] { WsGetSummaryReports(); },
                     [] { return Session().SummaryReports.isEmpty(); },
                     [] { return idsOf(Session().SummaryReports) == QList<qint32>{4}; },
                     true};
    QTest::newRow("WsGetVisibleUsers releases")
        << CacheCase{QStringLiteral("GetVisibleUsers"),
                     [] { Session().VisibleUsers = itemsWithIDs<QVRUser>({4}); },
                     [] { WsGetVisibleUsers(); },
                     [] { return Session().VisibleUsers.isEmpty(); },
                     [] { return idsOf(Session().VisibleUsers) == QList<qint32>{4}; },
                     true};
    QTest::newRow("WsGetReportCreativeVariables releases")
        << CacheCase{QStringLiteral("GetCreativeVariables"),
                     [] {
                         Session().ReportCreativeVariables = itemsWithIDs<QVRVariable>({4});
                         Session().ReportCreativeIDs = {1};
                     },
                     [] { WsGetReportCreativeVariables(); },
                     [] { return Session().ReportCreativeVariables.isEmpty(); },
                     [] { return idsOf(Session().ReportCreativeVariables) == QList<qint32>{4}; },
                     true};
    QTest::newRow("WsReadDetailReport releases")
        << CacheCase{QStringLiteral("ReadDetailReport"),
                     [] { Session().DetailRecords = {row(4)}; },
                     [] { WsReadDetailReport(0, 50); },
                     [] { return Session().DetailRecords.isEmpty(); },
                     [] { return Session().DetailRecords.size() == 1; },
                     true};
    // This cache is a single pointer and not a list, so empty means null here.
    QTest::newRow("WsGetMessageDetails frees the previous")
        << CacheCase{QStringLiteral("GetMessageDetails"),
                     [] { Session().MessageDetails = std::make_shared<QVRMessageDetails>(); },
                     [] { WsGetMessageDetails(1, 2); },
                     [] { return !Session().MessageDetails; },
                     [] { return Session().MessageDetails != nullptr; },
                     true};
}

// Fills the cache, scripts a fault for the row's operation, and then checks that the exception
// reaches the caller with the server's message and that the cache is in the state the row asks
// for.
void TestWsReporting::cacheOnFailure()
{
    QFETCH(CacheCase, row);
    ReportFixture f;
    row.fill();
    f.server.on(row.operation).fault(QStringLiteral("Report service is down"), 50);

    // Records that the exception really came. Without the flag, a wrapper that swallowed the fault
    // would skip the catch block and its message check unnoticed.
    bool caught = false;
    try {
        row.call();
    } catch (const qv::soap::ERemotableException &e) {
        caught = true;
        QCOMPARE(e.message(), QStringLiteral("Report service is down"));
    }
    QVERIFY(caught);
    if (row.releases)
        QVERIFY(row.isEmpty());
    else
        QVERIFY(row.isUnchanged());
    QCOMPARE(f.status.texts().size(), 1); // no completion text after a failure
}

// Decodes both requests back into their types, because the flat parameter texts of the table
// cannot show the nested parts of an expression. Create and update must send the same expression,
// each with its own name.
void TestWsReporting::summaryColumnSendsTheExpression()
{
    ReportFixture f;
    f.server.on(QStringLiteral("CreateSummaryColumn")).respondWith(S::CreateSummaryColumnResponse{7});
    f.server.on(QStringLiteral("UpdateSummaryColumn")).respond({});

    QCOMPARE(WsCreateSummaryColumn(QStringLiteral("Unique ratio"), ratioColumn(),
                                   QVSummaryColumnFormat::QVCF_PERCENTAGE),
             7);
    // Has to be read before the update is called, since that request then becomes the last one.
    const auto created = f.server.lastRequest().requestAs<S::CreateSummaryColumnRequest>();
    WsUpdateSummaryColumn(7, QStringLiteral("Unique ratio 2"), ratioColumn(),
                          QVSummaryColumnFormat::QVCF_NUMBER);
    const auto updated = f.server.lastRequest().requestAs<S::UpdateSummaryColumnRequest>();

    QCOMPARE(created.Name, QStringLiteral("Unique ratio"));
    QCOMPARE(updated.Name, QStringLiteral("Unique ratio 2"));
    QCOMPARE(updated.ColumnID, 7);
    for (const ArrayOfQVRExpressionPart &expression : {created.Expression, updated.Expression}) {
        // The size is checked before index 0 is used, and the operand before it is followed; a
        // failed check leaves the test instead of crashing it.
        QCOMPARE(expression.size(), 1);
        QCOMPARE(expression[0]->OpenPars, 1);
        QCOMPARE(expression[0]->ClosePars, 1);
        QVERIFY(expression[0]->Operand);
        QCOMPARE(expression[0]->Operand->CountType, QVRCountType::QVCT_UNIQUEMESSAGES);
        QCOMPARE(expression[0]->Operand->EventIDs, (QList<qint32>{5, 6}));
        QCOMPARE(expression[0]->Operator, QVROperator::QVRO_RATIO);
    }
}

// 120 selected creatives need three requests: 1000 to 1050, 1051 to 1101, and the remaining 18
// from 1102 to 1119. The answers {1, 2}, {2, 3, 3} and {4, 1} must merge to {1, 2, 3, 4}, each
// event once and in the order first seen.
void TestWsReporting::creativeEventsInBatchesOf51()
{
    ReportFixture f;
    QVSession &s = Session();
    s.ReportCreativeIDs = range(1000, 120);
    s.ReportCreativeEvents = itemsWithIDs<QVEvent>({999}); // the previous content goes
    // Creatives share actions across batches and within one answer.
    f.server.on(QStringLiteral("GetCreativeEvents"))
        .respondWith(events({1, 2}))
        .then()
        .respondWith(events({2, 3, 3}))
        .then()
        .respondWith(events({4, 1}));

    WsGetReportCreativeEvents();

    const auto requests = f.server.requests(QStringLiteral("GetCreativeEvents"));
    QCOMPARE(requests.size(), 3);
    const auto first = requests[0].requestAs<S::GetCreativeEventsRequest>();
    const auto second = requests[1].requestAs<S::GetCreativeEventsRequest>();
    const auto third = requests[2].requestAs<S::GetCreativeEventsRequest>();
    QCOMPARE(first.Token, WsFixture::token());
    QCOMPARE(first.Creatives, range(1000, 51));
    QCOMPARE(second.Creatives, range(1051, 51));
    QCOMPARE(third.Creatives, range(1102, 18));
    QCOMPARE(idsOf(s.ReportCreativeEvents), (QList<qint32>{1, 2, 3, 4}));
    // One pair of texts for the whole walk, not one pair per batch.
    QCOMPARE(f.status.texts(),
             (QStringList{QStringLiteral("Getting Creative Actions"), QStringLiteral("Received Actions")}));
}

// 130 creatives make batches of 51, 51 and 28. The second reply cannot be parsed, but the walk
// must go on: {10} and {30, 10} merge to {10, 30}, nothing is raised, and the completion text
// still appears.
void TestWsReporting::unreadableBatchIsSkipped()
{
    ReportFixture f;
    QVSession &s = Session();
    s.ReportCreativeIDs = range(1, 130);
    f.server.on(QStringLiteral("GetCreativeEvents"))
        .respondWith(events({10}))
        .then()
        .replyRaw(NotXml)
        .then()
        .respondWith(events({30, 10}));

    WsGetReportCreativeEvents();

    QCOMPARE(f.server.requestCount(QStringLiteral("GetCreativeEvents")), 3);
    QCOMPARE(idsOf(s.ReportCreativeEvents), (QList<qint32>{10, 30}));
    QCOMPARE(f.status.texts(),
             (QStringList{QStringLiteral("Getting Creative Actions"), QStringLiteral("Received Actions")}));
}

// The same 130 creatives, but the second batch gets a proper SOAP fault. Unlike an unreadable
// reply it must end the walk, so the third answer stays unused and the count is 2. The exception
// goes to the caller and no completion text is shown.
void TestWsReporting::faultEndsTheBatchWalk()
{
    ReportFixture f;
    QVSession &s = Session();
    s.ReportCreativeIDs = range(1, 130);
    f.server.on(QStringLiteral("GetCreativeEvents"))
        .respondWith(events({10}))
        .then()
        .fault(QStringLiteral("Token expired"), 17)
        .then()
        .respondWith(events({30}));

    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, WsGetReportCreativeEvents());
    QCOMPARE(f.server.requestCount(QStringLiteral("GetCreativeEvents")), 2);
    QCOMPARE(f.status.texts(), QStringList{QStringLiteral("Getting Creative Actions")});
}

void TestWsReporting::noSelectedCreativesMakeNoCall_data()
{
    QTest::addColumn<int>("wrapper"); // 0 events, 1 columns, 2 variables
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("WsGetReportCreativeEvents")
        << 0 << QStringList{QStringLiteral("Getting Creative Actions"), QStringLiteral("Received Actions")};
    QTest::newRow("WsGetCreativeSummaryColumns") << 1
                                                 << QStringList{QStringLiteral("Getting Creative Columns"),
                                                                QStringLiteral("Received Creative Columns")};
    QTest::newRow("WsGetReportCreativeVariables")
        << 2
        << QStringList{QStringLiteral("Getting Creative Variables"),
                       QStringLiteral("Received Creative Variables")};
}

// With nothing selected, the wrappers must not ask the server, yet must still empty the old cache
// and show both status texts, as after a normal call.
void TestWsReporting::noSelectedCreativesMakeNoCall()
{
    QFETCH(int, wrapper);
    QFETCH(QStringList, texts);

    ReportFixture f;
    QVSession &s = Session();
    s.ReportCreativeIDs.clear();
    // All three caches start with one item, so an empty one afterwards shows that the wrapper
    // cleared it.
    s.ReportCreativeEvents = itemsWithIDs<QVEvent>({1});
    s.SummaryColumns = itemsWithIDs<QVSummaryColumn>({1});
    s.ReportCreativeVariables = itemsWithIDs<QVRVariable>({1});

    if (wrapper == 0) {
        WsGetReportCreativeEvents();
        QVERIFY(s.ReportCreativeEvents.isEmpty());
    } else if (wrapper == 1) {
        WsGetCreativeSummaryColumns();
        QVERIFY(s.SummaryColumns.isEmpty());
    } else {
        WsGetReportCreativeVariables();
        QVERIFY(s.ReportCreativeVariables.isEmpty());
    }
    QCOMPARE(f.server.requestCount(), 0);
    QCOMPARE(f.status.texts(), texts);
}

// An unreadable reply must remove the old variable and raise nothing. Here the completion text is
// missing, in contrast to the batched events, where a skipped batch does not suppress it.
void TestWsReporting::unreadableVariablesLeaveTheCacheEmpty()
{
    ReportFixture f;
    QVSession &s = Session();
    s.ReportCreativeIDs = {3, 4};
    s.ReportCreativeVariables = itemsWithIDs<QVRVariable>({1});
    f.server.on(QStringLiteral("GetCreativeVariables")).replyRaw(NotXml);

    WsGetReportCreativeVariables(); // the report goes on without variables: nothing is raised

    QVERIFY(s.ReportCreativeVariables.isEmpty());
    QCOMPARE(f.status.texts(), QStringList{QStringLiteral("Getting Creative Variables")});
}

// Creative 6 is known, so the rows 5, 6, 5, 7, 6 leave 5 and 7 to ask for, each once. Both are
// appended to the known list, giving {6, 5, 7}. The answer {1, 2, 2, 3} adds only 2 and 3, because
// event 1 is cached already. Unlike the full load, this one keeps the cache and shows no status
// text.
void TestWsReporting::addCreativeEventsForNewCreatives()
{
    ReportFixture f;
    QVSession &s = Session();
    s.ReportCreativeEvents = itemsWithIDs<QVEvent>({1});
    // A named variable, because the wrapper updates the caller's list in place and the next call
    // starts from it.
    ArrayOfInt known{6};
    f.server.on(QStringLiteral("GetCreativeEvents")).respondWith(events({1, 2, 2, 3}));

    WsAddReportCreativeEvents({row(5), row(6), row(5), row(7), row(6)}, known);

    QCOMPARE(f.server.requestCount(), 1);
    const auto request = f.server.lastRequest().requestAs<S::GetCreativeEventsRequest>();
    QCOMPARE(request.Token, WsFixture::token());
    QCOMPARE(request.Creatives, (QList<qint32>{5, 7}));
    QCOMPARE(known, (QList<qint32>{6, 5, 7}));
    QCOMPARE(idsOf(s.ReportCreativeEvents), (QList<qint32>{1, 2, 3}));
    QVERIFY(f.status.texts().isEmpty());
}

// Neither rows with known creatives nor an empty page may cause a request. The known list keeps
// its order 5, 6 although the rows come as 6, 5.
void TestWsReporting::addCreativeEventsWhenAllKnown()
{
    ReportFixture f;
    QVSession &s = Session();
    s.ReportCreativeEvents = itemsWithIDs<QVEvent>({1});
    ArrayOfInt known{5, 6};

    WsAddReportCreativeEvents({row(6), row(5)}, known);
    WsAddReportCreativeEvents({}, known);

    QCOMPARE(f.server.requestCount(), 0);
    QCOMPARE(known, (QList<qint32>{5, 6}));
    QCOMPARE(idsOf(s.ReportCreativeEvents), QList<qint32>{1});
}

void TestWsReporting::reportsRunOnAWorker_data()
{
    QTest::addColumn<bool>("detail");
    QTest::newRow("RunSummaryReport") << false;
    QTest::newRow("RunDetailReport") << true;
}

// Runs a slow report and checks that this thread goes on handling events meanwhile, that the right
// criteria are sent, and that the result is in the session when the call returns.
void TestWsReporting::reportsRunOnAWorker()
{
    QFETCH(bool, detail);

    ReportFixture f;
    QVSession &s = Session();
    // The two reports get different creatives, so sending the criteria of the wrong one would show
    // in the request.
    s.SummaryCriteria = criteria({3, 4});
    s.DetailCriteria = criteria({8});
    s.DetailEventIDs = {21, 22};
    S::SummaryReportResponse summary;
    summary.result = group(QStringLiteral("By deployment"));
    // The server takes its time, as long reports do; the windows must go on painting meanwhile.
    f.server.on(QStringLiteral("SummaryReport")).respondWith(summary).delay(300);
    f.server.on(QStringLiteral("ExecuteDetailReport"))
        .respondWith(S::ExecuteDetailReportResponse{1234})
        .delay(300);
    // The timer lives in this thread and fires only while its event loop runs, so ticks counts how
    // often events were handled during the report. Being called in the same thread, the lambda
    // needs no lock. A 300 ms delay leaves room for about 15 ticks of 20 ms; more than 2 is
    // enough, which allows for a slow machine.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, &timer, [&] { ++ticks; });
    timer.start(20);

    if (detail)
        RunDetailReport();
    else
        RunSummaryReport();
    timer.stop();

    QVERIFY2(ticks > 2, "the GUI thread was blocked during the report");
    const auto request = f.server.lastRequest();
    if (detail) {
        const auto sent = request.requestAs<S::ExecuteDetailReportRequest>();
        QCOMPARE(sent.Token, WsFixture::token());
        QCOMPARE(sent.EventIDs, (QList<qint32>{21, 22}));
        QVERIFY(sent.Criteria);
        QCOMPARE(sent.Criteria->CreativeIDs, QList<qint32>{8});
        QCOMPARE(s.DetailRecordCount, 1234);
    } else {
        const auto sent = request.requestAs<S::SummaryReportRequest>();
        QCOMPARE(sent.Token, WsFixture::token());
        QVERIFY(sent.Criteria);
        QCOMPARE(sent.Criteria->CreativeIDs, (QList<qint32>{3, 4}));
        QVERIFY(s.SummaryReportResult);
        QCOMPARE(s.SummaryReportResult->Title, QStringLiteral("By deployment"));
    }
    QCOMPARE(f.server.requestCount(), 1);
    // Retries while handling events, because a status text sent from another thread may arrive
    // only after the report call has returned.
    QTRY_COMPARE(f.status.texts(),
                 (QStringList{QStringLiteral("Getting Report"), QStringLiteral("Received Report")}));
    // Wherever the report itself runs, each status text must be delivered on the application's
    // main thread.
    for (QThread *thread : f.status.threads())
        QCOMPARE(thread, QCoreApplication::instance()->thread());
}

void TestWsReporting::reportFaultReachesTheCaller_data()
{
    QTest::addColumn<bool>("detail");
    QTest::newRow("RunSummaryReport") << false;
    QTest::newRow("RunDetailReport") << true;
}

// A fault met during the report must come out of the Run call as the usual remote exception, in
// the caller's thread, and must leave the previous results alone.
void TestWsReporting::reportFaultReachesTheCaller()
{
    QFETCH(bool, detail);

    ReportFixture f;
    QVSession &s = Session();
    const auto previous = group(QStringLiteral("previous"));
    s.SummaryReportResult = previous;
    s.DetailRecordCount = 50;
    s.SummaryCriteria = criteria({});
    s.DetailCriteria = criteria({});
    f.server.on(QStringLiteral("SummaryReport")).fault(QStringLiteral("Date range too large"), 60);
    f.server.on(QStringLiteral("ExecuteDetailReport")).fault(QStringLiteral("Date range too large"), 60);

    // Stays empty if nothing is thrown, so the comparison below also fails when the fault gets
    // lost.
    QString message;
    try {
        if (detail)
            RunDetailReport();
        else
            RunSummaryReport();
    } catch (const qv::soap::ERemotableException &e) {
        message = e.message();
    }

    QCOMPARE(message, QStringLiteral("Date range too large"));
    // Compares the pointers, so the session must hold the very same object as before and not one
    // with an equal title.
    QCOMPARE(s.SummaryReportResult, previous);
    QCOMPARE(s.DetailRecordCount, 50);
    // Delivers status texts that are still queued, so that a completion text sent by mistake would
    // be seen by the next check.
    QCoreApplication::processEvents();
    QCOMPARE(f.status.texts(), QStringList{QStringLiteral("Getting Report")});
}

// Creates a QCoreApplication without any GUI, which is enough for the event loop, timers and
// threads used here. The moc file is included below because the Q_OBJECT class is declared in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestWsReporting)

#include "tst_wsreporting.moc"
