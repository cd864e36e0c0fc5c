/*
 * Runs list, suppression and creative queries against a sandbox server through its SOAP clients
 * and checks counts, addresses and faults. Most tests follow two steps: an Execute call runs the
 * criteria and returns a count, then separate calls with the same token page through, split or
 * remove the rows the server stored. A later query under that token replaces those rows, so the
 * order of calls matters. The server, client and token are made anew around each test, which lets
 * tests change lists freely. The numeric list, field and category IDs refer to the sandbox's demo
 * data.
 */
#include "SandboxQuery.h"
#include "SandboxServer.h"
#include "support/SandboxLogin.h"

#include "server/QVUtils.h"
#include "server/QVWebServices.h"
#include "server/SessionHooks.h"
#include "server/soap/HTTPRIO.h"
#include "server/soap/SoapErrors.h"

#include "foundation/Sha1.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTest>

#include <thread>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;

namespace {

// One constant serves both the server start and the login in init(), so the two cannot drift
// apart.
const QString demoPassword = QStringLiteral("Demo-pass1");

// Builds one text condition. Combine joins the row to the one after it, so the last row keeps
// QVCM_NONE. Open counts the parentheses before the condition and close those after it, so a group
// may start in one row and end in another.
std::shared_ptr<QVFieldCriteria> textRow(qint32 field, QVSQLOperator op, const QString &value,
                                         QVCombine combine = QVCombine::QVCM_NONE, int open = 0,
                                         int close = 0)
{
    auto row = std::make_shared<QVFieldCriteria>();
    row->QueryType = QVFieldQueryType::QVQT_STRINGFIELD;
    row->Parameter = field;
    row->Operator = op;
    // The value is a list because QVSQ_IN compares with several; other operators here use the
    // single entry.
    row->SValue = {value};
    row->Combine = combine;
    row->OpenParenthesis = open;
    row->CloseParenthesis = close;
    return row;
}

// Selects the recipients on the included lists, less those on an excluded one, narrowed by the
// rows. The object is new for each call, so a caller can add preference criteria to it without
// touching another query.
std::shared_ptr<QVListCriteria> criteriaOf(const QList<qint32> &include, const QList<qint32> &exclude = {},
                                           const ArrayOfQVFieldCriteria &rows = {})
{
    auto criteria = std::make_shared<QVListCriteria>();
    criteria->IncludeLists = include;
    criteria->ExcludeLists = exclude;
    criteria->FieldCriteria = rows;
    return criteria;
}

} // namespace

class TestSandboxQuery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each data row as well as each plain test, so a row
    // never sees lists or results left by the one before.
    void init();
    void cleanup();

    void recipientQueries_data();
    void recipientQueries();
    void badParenthesesAreRefused_data();
    void badParenthesesAreRefused();
    void dateParts();
    void preferencesPartitionTheLists();
    void suppressionQuery();
    void resultsPagedAndAsCsv();
    void cancelStopsASlowQuery();
    void splitAndRemoveResults();
    void csvQuoting();
    void smartListsFollowTheirCriteria();
    void suppressionListsHaveTheirField();
    void deletedRowLeavesTheResults();
    void creativesOfTheEventPages();

private:
    // Reads back the e-mail addresses of the query run last under m_token. A set drops both order
    // and duplicates, so callers also check the count that ExecuteListQuery returned.
    QSet<QString> addressesOfResults(qint32 count);

    std::unique_ptr<SandboxServer> m_server;
    std::shared_ptr<QVListManagerSoap> m_lists;
    QString m_token;
};

void TestSandboxQuery::init()
{
    m_server = startSandbox(QString(), demoPassword);
    // A failed check here makes Qt Test skip the test function, which would otherwise use a null
    // server.
    QVERIFY(m_server);
    // The client is bound to this server's base path, so it has to be fetched again whenever the
    // server is replaced.
    m_lists = GetQVListManagerSoap(m_server->basePath());
    m_token = sandboxToken(*m_server, demoPassword);
}

void TestSandboxQuery::cleanup()
{
    // The server goes first, then the session and hooks, which are reached through free functions
    // and not held by this object; left alone they would carry over into the next test.
    m_server.reset();
    TeardownSession();
    resetSessionHooks();
}

QSet<QString> TestSandboxQuery::addressesOfResults(qint32 count)
{
    QSet<QString> addresses;
    // Rows are numbered from 1 and both ends are included, so 1 to count covers the whole result.
    // Field 1 is the e-mail address and the sole field asked for, hence value(0).
    for (const auto &record : m_lists->GetQueryResults(m_token, {1}, 1, count))
        addresses.insert(record->Fields.value(0));
    return addresses;
}

void TestSandboxQuery::recipientQueries_data()
{
    QTest::addColumn<QList<qint32>>("include");
    QTest::addColumn<QList<qint32>>("exclude");
    QTest::addColumn<ArrayOfQVFieldCriteria>("rows");
    QTest::addColumn<QStringList>("expected");

    const QString anna = QStringLiteral("anna.berg@example.com");
    const QString tomas = QStringLiteral("tomas.novak@example.com");
    const QString grace = QStringLiteral("grace.okafor@example.com");
    // Field IDs as the criteria rows expect them in Parameter.
    const qint32 first = 2, last = 3, email = 1;
    using Op = QVSQLOperator;
    using C = QVCombine;

    QTest::newRow("one list") << QList<qint32>{2} << QList<qint32>{} << ArrayOfQVFieldCriteria{}
                              << QStringList{anna, tomas, grace};
    // Anna is on list 1 as well as list 2, so excluding list 1 takes her out and leaves the other
    // two guests.
    QTest::newRow("excluded list") << QList<qint32>{2} << QList<qint32>{1} << ArrayOfQVFieldCriteria{}
                                   << QStringList{tomas, grace};
    QTest::newRow("text equal, any case")
        << QList<qint32>{2} << QList<qint32>{}
        << ArrayOfQVFieldCriteria{textRow(first, Op::QVSQ_EQUAL, u"ANNA"_qs)} << QStringList{anna};
    QTest::newRow("e-mail domain part") << QList<qint32>{2} << QList<qint32>{} << [&] {
        // With the domain subtype, equality is tested against the part after the @ sign. Without
        // it the whole address would be compared with example.com and no guest would match.
        auto row = textRow(email, Op::QVSQ_EQUAL, u"example.com"_qs);
        row->FieldSubType = QVFieldSubType::QVFST_EMAIL_DOMAIN;
        return ArrayOfQVFieldCriteria{row};
    }() << QStringList{anna, tomas, grace};
    // (anna OR tomas) AND novak: tomas; the same rows without the parentheses read anna OR (tomas AND
    // novak) and find anna too.
    QTest::newRow("parentheses first")
        << QList<qint32>{2} << QList<qint32>{}
        << ArrayOfQVFieldCriteria{textRow(first, Op::QVSQ_EQUAL, u"anna"_qs, C::QVCM_OR, 1, 0),
                                  textRow(first, Op::QVSQ_EQUAL, u"tomas"_qs, C::QVCM_AND, 0, 1),
                                  textRow(last, Op::QVSQ_EQUAL, u"novak"_qs)}
        << QStringList{tomas};
    // Reading strictly from left to right would give (anna OR tomas) AND novak, which finds Tomas
    // alone; Anna in the expected list shows that AND binds tighter.
    QTest::newRow("without parentheses")
        << QList<qint32>{2} << QList<qint32>{}
        << ArrayOfQVFieldCriteria{textRow(first, Op::QVSQ_EQUAL, u"anna"_qs, C::QVCM_OR),
                                  textRow(first, Op::QVSQ_EQUAL, u"tomas"_qs, C::QVCM_AND),
                                  textRow(last, Op::QVSQ_EQUAL, u"novak"_qs)}
        << QStringList{anna, tomas};
    // Read as anna OR (tomas AND okafor): Tomas is a Novak, so the second part is empty and Anna
    // remains. From left to right it would be (anna OR tomas) AND okafor, which finds nobody.
    QTest::newRow("AND before OR")
        << QList<qint32>{2} << QList<qint32>{}
        << ArrayOfQVFieldCriteria{textRow(first, Op::QVSQ_EQUAL, u"anna"_qs, C::QVCM_OR),
                                  textRow(first, Op::QVSQ_EQUAL, u"tomas"_qs, C::QVCM_AND),
                                  textRow(last, Op::QVSQ_EQUAL, u"okafor"_qs)}
        << QStringList{anna};
    QTest::newRow("in list") << QList<qint32>{2} << QList<qint32>{} << [&] {
        auto row = textRow(first, Op::QVSQ_IN, u"Grace"_qs);
        // Replaces the single value set by textRow; a recipient matches when the first name equals
        // either entry.
        row->SValue = {u"Grace"_qs, u"Tomas"_qs};
        return ArrayOfQVFieldCriteria{row};
    }() << QStringList{tomas, grace};
}

void TestSandboxQuery::recipientQueries()
{
    QFETCH(QList<qint32>, include);
    QFETCH(QList<qint32>, exclude);
    QFETCH(ArrayOfQVFieldCriteria, rows);
    QFETCH(QStringList, expected);

    const qint32 count = m_lists->ExecuteListQuery(m_token, criteriaOf(include, exclude, rows));
    // Checked apart from the addresses because the set below would hide a recipient returned
    // twice.
    QCOMPARE(count, expected.size());
    QCOMPARE(addressesOfResults(count), QSet<QString>(expected.cbegin(), expected.cend()));
}

void TestSandboxQuery::badParenthesesAreRefused_data()
{
    // The two lists run in parallel, one entry per criteria row, and must have the same length.
    QTest::addColumn<QList<int>>("opens");
    QTest::addColumn<QList<int>>("closes");
    QTest::newRow("unclosed") << QList<int>{1, 0} << QList<int>{0, 0};
    // The totals agree, one opened and one closed, but the depth falls to -1 after the first row.
    // Comparing totals alone would let this case through.
    QTest::newRow("closed before opened") << QList<int>{0, 1} << QList<int>{1, 0};
    // One parenthesis is opened and two are closed, so the depth ends at -1.
    QTest::newRow("too many closed") << QList<int>{1, 0} << QList<int>{0, 2};
}

void TestSandboxQuery::badParenthesesAreRefused()
{
    QFETCH(QList<int>, opens);
    QFETCH(QList<int>, closes);
    ArrayOfQVFieldCriteria rows;
    for (qsizetype i = 0; i < opens.size(); ++i)
        rows.append(textRow(2, QVSQLOperator::QVSQ_CONTAINS, u"a"_qs,
                            i + 1 < opens.size() ? QVCombine::QVCM_AND : QVCombine::QVCM_NONE, opens.at(i),
                            closes.at(i)));
    // QFAIL returns from the test and does not throw, so the handler below sees just the server's
    // fault.
    try {
        m_lists->ExecuteListQuery(m_token, criteriaOf({2}, {}, rows));
        QFAIL("unbalanced parentheses were accepted");
    } catch (const qv::soap::ERemotableException &e) {
        // The text is checked so that a fault for some other reason does not pass as a refusal of
        // the parentheses.
        QVERIFY(e.message().contains(u"parentheses"_qs));
    }
}

void TestSandboxQuery::dateParts()
{
    // Customers: Anna born 1985-04-12, Marco 1979-11-30.
    auto row = std::make_shared<QVFieldCriteria>();
    row->QueryType = QVFieldQueryType::QVQT_DATEFIELD;
    row->Parameter = 5;
    row->Operator = QVSQLOperator::QVSQ_EQUAL;
    // The year subtype compares one part of the date with the number in IValue, so Anna's
    // 1985-04-12 matches 1985 and Marco's 1979-11-30 does not.
    row->FieldSubType = QVFieldSubType::QVFST_DATE_YEAR;
    row->IValue = {1985};
    QCOMPARE(m_lists->ExecuteListQuery(m_token, criteriaOf({3}, {}, {row})), 1);
    QCOMPARE(addressesOfResults(1), QSet<QString>{u"anna.berg@example.com"_qs});

    // The same row object is used again, so the year subtype and its number are cleared before the
    // whole date is compared with Date1 and Date2. Marco's birthday lies between the start of 1979
    // and the start of 1980; Anna's is five years too late.
    row->FieldSubType = QVFieldSubType::QVFST_NA;
    row->Operator = QVSQLOperator::QVSQ_BETWEEN;
    row->IValue = {};
    row->Date1 = QDateTime(QDate(1979, 1, 1), QTime(0, 0));
    row->Date2 = QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    QCOMPARE(m_lists->ExecuteListQuery(m_token, criteriaOf({3}, {}, {row})), 1);
    QCOMPARE(addressesOfResults(1), QSet<QString>{u"marco.rossi@example.com"_qs});
}

void TestSandboxQuery::preferencesPartitionTheLists()
{
    // Every recipient answers a preference with exactly one of false, true and not set.
    const qint32 all = m_lists->ExecuteListQuery(m_token, criteriaOf({1, 2}));
    qint32 sum = 0;
    // Each pass asks for one of the three answers with criteria of its own, so the conditions do
    // not pile up. A recipient counted under two answers would raise the sum, and one counted
    // under none would lower it.
    for (int value = 0; value <= 2; ++value) {
        auto criteria = criteriaOf({1, 2});
        auto row = std::make_shared<QVPreferenceCriteria>();
        row->Parameter = 2;
        row->Value = value;
        criteria->PreferenceCriteria = {row};
        const qint32 count = m_lists->ExecuteListQuery(m_token, criteria);
        // Without this, an answer that finds nobody could go unnoticed while the sum still came
        // out right.
        QVERIFY(count > 0);
        sum += count;
    }
    QCOMPARE(sum, all);
    QCOMPARE(m_lists->GetAllPreferences(m_token).size(), 3);
}

void TestSandboxQuery::suppressionQuery()
{
    QCOMPARE(m_lists->ExecuteSuppressionListQuery(m_token, criteriaOf({4})), 2);
    const auto rows = m_lists->GetSuppressionQueryResults(m_token, 1, 10);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(m_lists->ExecuteSuppressionListQuery(
                 m_token, criteriaOf({4}, {}, {textRow(0, QVSQLOperator::QVSQ_CONTAINS, u"complaint"_qs)})),
             1);
    // A recipient query's results are not read as a suppression query's.
    try {
        // The suppression query was the last to run, so the stored rows are of the wrong kind and
        // the call must fault. The empty handler is the passing path.
        m_lists->GetQueryResults(m_token, {1}, 1, 10);
        QFAIL("read the suppression results as recipients");
    } catch (const qv::soap::ERemotableException &) {
    }
}

void TestSandboxQuery::resultsPagedAndAsCsv()
{
    QCOMPARE(m_lists->ExecuteListQuery(m_token, criteriaOf({7})), 100000);
    // Both ends count: 6000 - 3001 + 1 = 3000 rows, with the two requested fields in each.
    const auto page = m_lists->GetQueryResults(m_token, {1, 2}, 3001, 6000);
    QCOMPARE(page.size(), 3000);
    QCOMPARE(page.first()->Fields.size(), 2);
    qint32 count = 0;
    // The range runs past the end of the 100000 rows, so it is cut to rows 99999 and 100000. The
    // number of rows written comes back through count.
    const QString csv = m_lists->GetQueryResultsCSV(m_token, {2, 4}, 99999, 100005, true, count);
    QCOMPARE(count, 2);
    // The last row also ends with a line break, which would leave an empty piece after the split.
    // Two lines for two rows also means there is no header line.
    const QStringList lines = csv.split(u"\r\n"_qs, Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // Two commas make three columns, one more than the two fields asked for, with the flag before
    // count set to true.
    QCOMPARE(lines.first().count(QLatin1Char(',')), 2);
    // A range wholly beyond the last row gives an empty list, not a fault.
    QVERIFY(m_lists->GetQueryResults(m_token, {1}, 100001, 100100).isEmpty());
}

void TestSandboxQuery::cancelStopsASlowQuery()
{
    {
        // The server's own threads use this state too. The inner block releases the lock before
        // the query starts, since holding it would block the server.
        std::lock_guard lock(m_server->state().mutex);
        // The delay is far above the five seconds allowed below, so a quick return can come from
        // the cancel alone and not from the query finishing.
        m_server->state().queryDelayMs = 20000;
    }
    QString message;
    // ExecuteListQuery blocks until the server answers, so it runs on a second thread with a
    // client of its own while this thread keeps m_lists for the cancel.
    std::thread runner([&] {
        try {
            GetQVListManagerSoap(m_server->basePath())->ExecuteListQuery(m_token, criteriaOf({2}));
            // Stored when no fault arrives, so the final check fails and prints what happened.
            message = QStringLiteral("<ran to the end>");
        } catch (const qv::soap::ERemotableException &e) {
            message = e.message();
        }
    });
    // The cancel goes out once the query runs, as the console's busy window sends it.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The lock is taken anew for each poll, which lets the server register the query in
            // between.
            std::lock_guard lock(m_server->state().mutex);
            return !m_server->state().runningQueries.isEmpty();
        },
        10000));
    QElapsedTimer timer;
    timer.start();
    // The token is all that identifies the query, which works because the other thread runs it
    // under the same one.
    m_lists->CancelListQuery(m_token);
    // Message is written by the other thread, so it may be read only after the join.
    runner.join();
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY2(message.contains(u"cancelled"_qs), qPrintable(message));
}

void TestSandboxQuery::splitAndRemoveResults()
{
    QCOMPARE(m_lists->ExecuteListQuery(m_token, criteriaOf({1})), 250);
    ArrayOfQVListField fields;
    const qint32 a = m_lists->CreateRecipientList(m_token, u"Half A"_qs, QString(), 1, true, false, fields,
                                                  nullptr, false);
    const qint32 b = m_lists->CreateRecipientList(m_token, u"Half B"_qs, QString(), 1, true, false, fields,
                                                  nullptr, false);
    ArrayOfQVListSegment segments;
    // Offsets here start at 0, unlike the row numbers of GetQueryResults. Half A takes the first
    // 100 of the 250 results; Half B asks for 200 from offset 100, but just 150 are left.
    for (const auto &[list, offset, count] : {std::tuple{a, 0, 100}, std::tuple{b, 100, 200}}) {
        auto segment = std::make_shared<QVListSegment>();
        segment->ListID = list;
        segment->Offset = offset;
        segment->Count = count;
        segments.append(segment);
    }
    m_lists->SplitQueryResults(m_token, segments, false);
    QCOMPARE(m_lists->GetListInfo(m_token, a)->RecordCount, 100);
    QCOMPARE(m_lists->GetListInfo(m_token, b)->RecordCount, 150);

    // Makes the members of Half A the stored results, which the next call takes off list 1: 250 -
    // 100 = 150.
    QCOMPARE(m_lists->ExecuteListQuery(m_token, criteriaOf({a})), 100);
    m_lists->RemoveQueryResultsFromLists(m_token, {1});
    QCOMPARE(m_lists->GetListInfo(m_token, 1)->RecordCount, 150);
}

void TestSandboxQuery::csvQuoting()
{
    // A comma, a quote or a line break puts a field in quotes, and quotes inside it are doubled.
    // The plain field stays bare, the inner line break is kept as it is, and the row ends with CR
    // LF.
    QCOMPARE(qv::sandbox::csvLine({u"a"_qs, u"b,c"_qs, u"say \"hi\""_qs, u"two\nlines"_qs}),
             u"a,\"b,c\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n"_qs);
}

void TestSandboxQuery::smartListsFollowTheirCriteria()
{
    // The guests of the spring event (Anna, Tomas, Grace) less those on the newsletter (Anna).
    auto criteria = criteriaOf({2}, {1});
    auto email = std::make_shared<QVListField>();
    email->ID = 1;
    email->PrimaryKey = true;
    ArrayOfQVListField fields{email};
    // Passing criteria is what makes the list a smart one; the plain list below gets nullptr in
    // the same place.
    const qint32 smart = m_lists->CreateRecipientList(m_token, u"Guests without the newsletter"_qs, QString(),
                                                      1, true, false, fields, criteria, false);
    const qint32 plain =
        m_lists->CreateRecipientList(m_token, u"Plain"_qs, QString(), 1, true, false, fields, nullptr, false);
    // Creating the list does not run its criteria, so it stays empty until the first refresh.
    QCOMPARE(m_lists->GetListInfo(m_token, smart)->RecordCount, 0);
    // A list without criteria may be named in a refresh and is left as it was.
    m_lists->RefreshSmartLists(m_token, {plain, smart});
    QCOMPARE(m_lists->GetListInfo(m_token, smart)->RecordCount, 2);
    QCOMPARE(m_lists->GetListInfo(m_token, plain)->RecordCount, 0);
    // Reads the list again on each call, with a new cursor from the first record. The addresses
    // keep the server's order, which the comparisons below rely on.
    const auto members = [&] {
        std::shared_ptr<QVCursor> cursor;
        QStringList addresses;
        for (const auto &record :
             m_lists->GetListRecords(m_token, smart, 10, cursor, QVPreviewDirection::QVPD_FIRST))
            addresses.append(record->Fields.value(0));
        return addresses;
    };
    QCOMPARE(members(), (QStringList{u"tomas.novak@example.com"_qs, u"grace.okafor@example.com"_qs}));

    // The criteria found again after the lists changed: Tomas joined the newsletter, a new guest came.
    const qint32 tomas =
        m_lists->GetRecipientByPK(m_token, 1, u"tomas.novak@example.com"_qs, {}, false, 0)->RecipientID;
    m_lists->AddRecipientToList(m_token, tomas, 1);
    auto guest = std::make_shared<QVFieldValue>();
    guest->FieldID = 1;
    guest->Value = u"new.guest@example.com"_qs;
    m_lists->AddRecipientRecord(m_token, 2, false, false, {guest});
    // A refresh replaces the members and does not just add to them: Tomas, now on the excluded
    // list, drops out and the new guest comes in.
    m_lists->RefreshSmartLists(m_token, {smart});
    QCOMPARE(members(), (QStringList{u"grace.okafor@example.com"_qs, u"new.guest@example.com"_qs}));

    // Criteria that cannot run, or a list that does not exist, change no list.
    m_lists->UpdateList(
        m_token, plain, u"Plain"_qs, QString(), 1, true, false,
        criteriaOf({2}, {}, {textRow(2, QVSQLOperator::QVSQ_EQUAL, u"x"_qs, QVCombine::QVCM_NONE, 1)}),
        false);
    // The good list stands first in both cases, so a refresh that worked through the IDs one by
    // one would already have changed it before meeting the bad entry.
    for (const ArrayOfInt &ids : {ArrayOfInt{smart, plain}, ArrayOfInt{smart, 999999}}) {
        // With Tomas off the newsletter, a refresh of the smart list would bring him back, so
        // unchanged members prove that it was not touched. In the second pass he is already gone,
        // and removing him again must not fault.
        m_lists->RemoveRecipient(m_token, {1}, tomas);
        try {
            m_lists->RefreshSmartLists(m_token, ids);
            QFAIL("the refresh ran");
        } catch (const qv::soap::ERemotableException &) {
        }
        QCOMPARE(members(), (QStringList{u"grace.okafor@example.com"_qs, u"new.guest@example.com"_qs}));
    }
}

void TestSandboxQuery::suppressionListsHaveTheirField()
{
    const qint32 made =
        m_lists->CreateDomainSuppressionList(m_token, u"More domains"_qs, QString(), 4, false);
    ArrayOfQVQList lists;
    ArrayOfQVQField fields;
    ArrayOfQVQListCategory categories;
    m_lists->GetListsAndFields(m_token, 4, {}, lists, fields, categories);
    // The three lists of the demo data plus the one just made.
    QCOMPARE(lists.size(), 4);
    QHash<qint32, std::shared_ptr<QVQField>> fieldById;
    for (const auto &field : fields)
        fieldById.insert(field->ID, field);
    const std::tuple<qint32, QString, QVFieldType> expected[] = {
        {4, u"Email Address"_qs, QVFieldType::QVFT_EMAIL},
        {5, u"Domain"_qs, QVFieldType::QVFT_STRING},
        {6, u"MD5 Hash"_qs, QVFieldType::QVFT_STRING},
        {made, u"Domain"_qs, QVFieldType::QVFT_STRING}};
    QSet<qint32> accountFields;
    for (const auto &field : m_lists->GetFields(m_token, true))
        accountFields.insert(field->ID);
    for (const auto &[listId, name, type] : expected) {
        const auto list =
            *std::find_if(lists.cbegin(), lists.cend(), [&](const auto &l) { return l->ID == listId; });
        QCOMPARE(list->Fields.size(), 1);
        const auto field = fieldById.value(list->Fields.first());
        // A lookup by an unknown ID gives a null pointer, so this catches a list naming a field
        // that was not returned with it.
        QVERIFY(field);
        QCOMPARE(field->Name, name);
        QCOMPARE(field->FieldType, type);
        // The field is the list's key, and no field of the account's recipients.
        QCOMPARE(list->PrimaryKey, field->ID);
        QVERIFY(!accountFields.contains(field->ID));
        qint32 key = 0;
        // Asks for the same facts by a second route, which must agree with GetListsAndFields; the
        // key's ID comes back through the last argument.
        const ArrayOfQVListField listFields = m_lists->GetListFields(m_token, listId, key);
        QCOMPARE(listFields.size(), 1);
        QCOMPARE(listFields.first()->ID, field->ID);
        QVERIFY(listFields.first()->PrimaryKey);
        QCOMPARE(key, field->ID);
    }
    // The address and domain lists do not share a key, so the query wizard never mixes them.
    QVERIFY(lists.at(0)->PrimaryKey != lists.at(1)->PrimaryKey);

    // A query of the address list gives each row the one value of that field.
    QCOMPARE(m_lists->ExecuteSuppressionListQuery(m_token, criteriaOf({4})), 2);
    QStringList values;
    for (const auto &record : m_lists->GetSuppressionQueryResults(m_token, 1, 10)) {
        QCOMPARE(record->Fields.size(), 1);
        values.append(record->Fields.first());
    }
    QCOMPARE(values, (QStringList{u"blocked@example.com"_qs, u"complaint@example.org"_qs}));
}

void TestSandboxQuery::deletedRowLeavesTheResults()
{
    // List 1 has 250 recipients and list 2 has 3, with Anna on both: 250 + 3 - 1 = 252.
    QCOMPARE(m_lists->ExecuteListQuery(m_token, criteriaOf({1, 2})), 252);
    const auto idOf = [&](const QString &address) {
        return m_lists->GetRecipientByPK(m_token, 1, address, {}, false, 0)->RecipientID;
    };
    // Deleted from every list the query took: out of the stored results, the next row moves up.
    const qint32 liWei = idOf(u"li.wei@example.com"_qs);
    // Pages through the stored results without running the query again, so a change between two
    // calls comes from the deletion.
    const auto firstIds = [&](qint32 count) {
        QList<qint32> ids;
        for (const auto &record : m_lists->GetQueryResults(m_token, {1}, 1, count))
            ids.append(record->RecipientID);
        return ids;
    };
    const QList<qint32> before = firstIds(3);
    QCOMPARE(before.at(1), liWei);
    m_lists->RemoveRecipient(m_token, {1, 2}, liWei);
    // Rows 1 and 2 are now the former rows 1 and 3, with no gap where the deleted one stood.
    QCOMPARE(firstIds(2), (QList<qint32>{before.at(0), before.at(2)}));
    qint32 count = 0;
    // The upper bound of 1000 is well above the 251 rows left, so the text holds the complete
    // result and the missing address is not merely on another page.
    const QString csv = m_lists->GetQueryResultsCSV(m_token, {1}, 1, 1000, false, count);
    QCOMPARE(count, 251);
    QVERIFY(!csv.contains(u"li.wei@example.com"_qs));

    // Anna is on both lists: taken from one only, she is still a result.
    const qint32 anna = idOf(u"anna.berg@example.com"_qs);
    m_lists->RemoveRecipient(m_token, {2}, anna);
    QVERIFY(firstIds(251).contains(anna));
    // This was her last list among those the query took, so now she leaves the results and 250
    // remain.
    m_lists->RemoveRecipient(m_token, {1}, anna);
    QVERIFY(!firstIds(251).contains(anna));
    QCOMPARE(m_lists->GetQueryResults(m_token, {1}, 1, 1000).size(), 250);
}

void TestSandboxQuery::creativesOfTheEventPages()
{
    // Reporting and sending are separate services but accept the token from the same login.
    const auto reporting = GetQVReportingSoap(m_server->basePath());
    const auto send = GetQVSendMessageSoap(m_server->basePath());
    QStringList tree;
    for (const auto &category : reporting->GetCreativeCategories(m_token)) {
        QStringList creatives;
        for (const auto &creative : category->Creatives)
            creatives.append(QString::number(creative->ID) + u' ' + creative->Name);
        tree.append(category->Name + u": "_qs + creatives.join(u", "_qs));
    }
    QCOMPARE(tree, (QStringList{u"Newsletters: 1 Spring newsletter, 3 Summer newsletter"_qs,
                                u"Events: 2 Event invitation, 4 Event reminder"_qs,
                                u"Newsletters\\Archive: 5 Winter newsletter 2023"_qs}));

    const auto idsOf = [](const ArrayOfQVCreative &creatives) {
        QList<qint32> ids;
        for (const auto &creative : creatives)
            ids.append(creative->ID);
        return ids;
    };
    // A category's creatives, and creatives by ID whatever their category (a saved query's).
    const ArrayOfQVCreative events = send->GetCreatives(m_token, 2, {});
    QCOMPARE(idsOf(events), (QList<qint32>{2, 4}));
    QCOMPARE(events.first()->Name, u"Event invitation"_qs);
    QCOMPARE(events.first()->CategoryID, 2);
    // A category of -1 leaves the choice to the IDs alone. They are asked for as 5, 1 and come
    // back as 1, 5, so the order of the request is not kept.
    QCOMPARE(idsOf(send->GetCreatives(m_token, -1, {5, 1})), (QList<qint32>{1, 5}));
    // With a real category both conditions apply: creative 5 belongs to another category, and
    // creative 3 shares this one but was not asked for.
    QCOMPARE(idsOf(send->GetCreatives(m_token, 1, {5, 1})), (QList<qint32>{1}));
    try {
        send->GetCreatives(m_token, 99, {});
        QFAIL("a category that does not exist has creatives");
    } catch (const qv::soap::ERemotableException &e) {
        // The kind of error travels in the fault's detail, so the test checks that code and not
        // the message text.
        QCOMPARE(parseFaultDetail(e), int(QVExceptionType::QVET_RESOURCENOTFOUND));
    }
    // Each creative chosen there offers its actions.
    QCOMPARE(m_lists->GetEventsList(m_token, {4}).size(), 2);
}

// Runs the tests with a core application and no GUI. The moc output is included below because the
// Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSandboxQuery)
#include "tst_sandbox_query.moc"
