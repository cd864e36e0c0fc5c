/*
 * Checks the sandbox's generated message history and the detail reports drawn from it, first
 * directly on the event store and then through the reporting service of a running sandbox. The
 * direct tests generate a store from fixed creatives, users and a fixed end time, so their results
 * do not depend on the day they run. Expected counts are taken by walking the store's messages and
 * are compared with what the report returns. In the service test a report has to be executed
 * before its pages can be read with the same token.
 */
#include "SandboxEvents.h"
#include "SandboxServer.h"
#include "SandboxState.h"
#include "support/SandboxLogin.h"

#include "server/soap/SoapErrors.h"

#include <QSet>
#include <QtTest>

using namespace QVWebServices;
using namespace qv::sandbox;

namespace {

const QString Password = QStringLiteral("Demo-pass1");
const QList<QPair<qint32, QString>> Creatives{{1, QStringLiteral("Spring")}, {2, QStringLiteral("Event")}};
// The moment at which the history ends and from which relative date ranges are reckoned.
const QDateTime Anchor(QDate(2026, 12, 27), QTime(12, 0));

// An empty list sets no limit: the tests below pass two empty lists and still get records.
std::shared_ptr<QVSummaryReportCriteria> criteriaFor(const ArrayOfInt &creatives, const ArrayOfInt &users)
{
    auto criteria = std::make_shared<QVSummaryReportCriteria>();
    criteria->CreativeIDs = creatives;
    criteria->UserIDs = users;
    return criteria;
}

// Appends one condition with a single comparison value, so repeated calls add further conditions
// to the same criteria.
void addCondition(QVSummaryReportCriteria &criteria, QVRGroupType type, qint32 parameter, QVSQLOperator op,
                  const QString &value)
{
    auto condition = std::make_shared<QVRGroupCriteria>();
    condition->Operand1 = std::make_shared<QVRGroup>();
    condition->Operand1->GroupType = type;
    condition->Operand1->Parameter = parameter;
    condition->Operator = op;
    condition->Operand2 = {value};
    criteria.GroupCriteria.append(condition);
}

} // namespace

class TestSandboxEvents : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sameSeedSameHistory();
    void historyShape();
    void detailReportFilters();
    void detailReportRanges();
    void serviceReadsPagesAndDetails();
};

void TestSandboxEvents::sameSeedSameHistory()
{
    SandboxEventStore a, b, c;
    a.generate(Creatives, {1, 2}, Anchor);
    b.generate(Creatives, {1, 2}, Anchor);
    // Only the seed differs from the two stores above, so differing message IDs must come from it.
    c.generate(Creatives, {1, 2}, Anchor, SandboxEventStore::DefaultSeed + 1);
    QCOMPARE(a.messages().size(), b.messages().size());
    bool same = true, differs = false;
    // The results are gathered in two flags: equality has to hold for each message of a and b,
    // while one differing ID is enough for c.
    for (size_t i = 0; i < a.messages().size(); ++i) {
        const auto &x = a.messages()[i], &y = b.messages()[i];
        same = same && x.messageId == y.messageId && x.events.size() == y.events.size() &&
               x.events.back().time == y.events.back().time;
        differs = differs || x.messageId != c.messages()[i].messageId;
    }
    QVERIFY(same);
    QVERIFY(differs);
    QCOMPARE(a.recipients().front().email, b.recipients().front().email);
}

void TestSandboxEvents::historyShape()
{
    SandboxEventStore store;
    store.generate(Creatives, {1, 2}, Anchor);
    QVERIFY(store.domains().size() >= 200);
    // Collected over the whole history, because a missing sender or action can only be seen after
    // the last message.
    QSet<qint32> senders, actions;
    for (const SandboxMessage &message : store.messages()) {
        QCOMPARE(message.events.front().actionId, qint32(ReportAction::Submitted));
        for (const SandboxLoggedEvent &event : message.events) {
            QVERIFY(event.time <= Anchor);
            QVERIFY(store.action(event.actionId));
            actions.insert(event.actionId);
        }
        senders.insert(message.senderId);
        // Compares addresses, not contents: the lookup must return the stored message itself, and
        // deployment and recipient together must identify just one message.
        QVERIFY(store.message(message.deploymentId, message.recipientId) == &message);
        QVERIFY(store.deployment(message.deploymentId));
    }
    for (const qint32 id : {ReportAction::Opened, ReportAction::AnyClick, ReportAction::HardBounce,
                            ReportAction::AnyUnsubscribe, ReportAction::Delivered})
        QVERIFY2(actions.contains(id), qPrintable(QString::number(id)));
    QCOMPARE(senders, (QSet<qint32>{1, 2}));
    // A creative offers the system's actions and its own, not another creative's.
    const auto offered = store.actionsOf(1);
    QVERIFY(std::all_of(offered.cbegin(), offered.cend(), [](const auto &a) { return a.creativeId != 2; }));
    QVERIFY(std::any_of(offered.cbegin(), offered.cend(), [](const auto &a) { return a.creativeId == 1; }));
}

void TestSandboxEvents::detailReportFilters()
{
    SandboxEventStore store;
    store.generate(Creatives, {1, 2}, Anchor);
    // A message belongs to the report when it logged at least one of these events. The order
    // matters, as the flags in each record follow it.
    const ArrayOfInt events{ReportAction::Opened, ReportAction::AnyClick};
    const ArrayOfQVDetailRecord all = detailReport(store, events, *criteriaFor({1}, {1}), Anchor);
    QVERIFY(!all.isEmpty());
    qsizetype expected = 0;
    for (const SandboxMessage &m : store.messages())
        expected += m.creativeId == 1 && m.senderId == 1 && (m.logged(ReportAction::Opened));
    QCOMPARE(all.size(), expected); // every click follows an open
    for (qsizetype i = 0; i < all.size(); ++i) {
        const auto &r = all[i];
        QCOMPARE(r->CreativeID, 1);
        QCOMPARE(r->SenderID, 1);
        const SandboxMessage *m = store.message(r->DeploymentID, r->RecipientID);
        // One flag for each requested event, in the requested order: a message opened but not
        // clicked gives {true, false}.
        QCOMPARE(r->Events,
                 (QList<bool>{m->logged(ReportAction::Opened), m->logged(ReportAction::AnyClick)}));
        QCOMPARE(r->Latest, m->latest(events));
        QCOMPARE(r->RecipientEmail, store.recipient(r->RecipientID)->email);
        // Newest first; equal times may stand in either order.
        if (i > 0)
            QVERIFY(all[i - 1]->Latest >= r->Latest);
    }

    // One recipient's messages by a field condition, and a domain condition.
    const QString email = all.front()->RecipientEmail;
    auto byEmail = criteriaFor({}, {});
    // The address is given in upper case, so the test also shows that the comparison ignores case.
    addCondition(*byEmail, QVRGroupType::QVGT_FIELD, 1, QVSQLOperator::QVSQ_EQUAL, email.toUpper());
    // Each message starts with Submitted, so this event filters nothing out and only the condition
    // decides.
    const ArrayOfQVDetailRecord mine = detailReport(store, {ReportAction::Submitted}, *byEmail, Anchor);
    QVERIFY(!mine.isEmpty());
    for (const auto &r : mine)
        QCOMPARE(r->RecipientEmail, email);
    auto byDomain = criteriaFor({}, {});
    const QString domain = email.section(QLatin1Char('@'), 1);
    addCondition(*byDomain, QVRGroupType::QVGT_DOMAIN, 0, QVSQLOperator::QVSQ_NOTEQUAL, domain);
    for (const auto &r : detailReport(store, {ReportAction::Submitted}, *byDomain, Anchor))
        QVERIFY(!r->RecipientEmail.endsWith(QLatin1Char('@') + domain));
}

void TestSandboxEvents::detailReportRanges()
{
    SandboxEventStore store;
    store.generate(Creatives, {1}, Anchor);
    auto criteria = criteriaFor({}, {});
    auto range = std::make_shared<QVRDateRange>();
    range->RangeType = QVRDateRangeType::QVDT_BETWEEN;
    range->Date1 = Anchor.addDays(-10);
    range->Date2 = Anchor.addDays(-5);
    criteria->DateRanges = {range};
    // With Submitted as the only event, Latest is the time of that event, and it must lie between
    // the two dates, both included.
    const ArrayOfQVDetailRecord records = detailReport(store, {ReportAction::Submitted}, *criteria, Anchor);
    QVERIFY(!records.isEmpty());
    for (const auto &r : records)
        QVERIFY(r->Latest >= range->Date1 && r->Latest <= range->Date2);

    QVRDateRange month;
    month.RangeType = QVRDateRangeType::QVDT_MONTHTODATE;
    // The month starts at midnight on the first: 1 December 00:00 is in, the minute before it is
    // out.
    QVERIFY(inReportRange(month, QDateTime(QDate(2026, 12, 1), QTime(0, 0)), Anchor));
    QVERIFY(!inReportRange(month, QDateTime(QDate(2026, 11, 30), QTime(23, 59)), Anchor));
    QVRDateRange week;
    week.RangeType = QVRDateRangeType::QVDT_WEEKTODATE; // 27 December 2026 is a Sunday
    // The week starts on Monday, 21 December. With a Sunday start the week would begin on the 27th
    // itself and this day would fall outside, so a Sunday anchor tells the two apart.
    QVERIFY(inReportRange(week, QDateTime(QDate(2026, 12, 21), QTime(0, 0)), Anchor));
    QVERIFY(!inReportRange(week, QDateTime(QDate(2026, 12, 20), QTime(23, 0)), Anchor));
}

void TestSandboxEvents::serviceReadsPagesAndDetails()
{
    auto server = startSandbox(QString(), Password);
    QVERIFY(server);
    const QString token = sandboxToken(*server, Password);
    const auto reporting = GetQVReportingSoap(server->basePath());

    const ArrayOfQVEvent actions = reporting->GetCreativeEvents(token, {1, 2});
    QSet<qint32> ids;
    // Both creatives offer the system's actions, so these must be merged in the answer. The comma
    // expression inserts the ID only after it was found to be new, and then yields true.
    for (const auto &a : actions)
        QVERIFY2(!ids.contains(a->ID) && (ids.insert(a->ID), true), "an action twice");
    QVERIFY(ids.contains(ReportAction::Opened));

    auto criteria = criteriaFor({1, 2}, {});
    // Runs the report and returns only the number of rows; the rows stay on the server for the
    // reads below.
    const qint32 count = reporting->ExecuteDetailReport(token, {ReportAction::Submitted}, criteria);
    const qint32 expected = server->withState([](SandboxState &state) {
        qint32 n = 0;
        for (const SandboxMessage &m : reportEvents(state).messages())
            n += m.creativeId == 1 || m.creativeId == 2;
        return n;
    });
    QCOMPARE(count, expected);
    // The arguments are the first row and the largest number of rows, so this is the second page.
    const ArrayOfQVDetailRecord page = reporting->ReadDetailReport(token, 50, 50);
    QCOMPARE(page.size(), 50);
    // A read across the end returns just the rows that are left, here three, and one that starts
    // past the end returns an empty list, not an error.
    QCOMPARE(reporting->ReadDetailReport(token, count - 3, 50).size(), 3);
    QCOMPARE(reporting->ReadDetailReport(token, count + 10, 50).size(), 0);

    const auto details = reporting->GetMessageDetails(token, page[0]->DeploymentID, page[0]->RecipientID, 0);
    QVERIFY(details);
    QCOMPARE(details->ToEmail, page[0]->RecipientEmail);
    QCOMPARE(details->MessageID, page[0]->MessageID);
    QVERIFY(!details->EventHistory.isEmpty());
    QVERIFY(details->DeploymentInfo);
    // Deployment 1 and recipient 1 name no message, and the server's error must reach the caller
    // as an exception.
    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, reporting->GetMessageDetails(token, 1, 1, 0));
}

QTEST_GUILESS_MAIN(TestSandboxEvents)
#include "tst_sandboxevents.moc"
