/*
 * Checks the sandbox's delivery report against counts made here straight from the generated
 * messages. initTestCase fills one event store and one state before the other slots run, and each
 * report is computed from these two, a criteria object and the same fixed anchor date. Two tests
 * tally the messages themselves and compare the tallies with the report's rows and totals. The
 * last one checks which criteria get no report at all.
 */
#include "SandboxDelivery.h"
#include "SandboxEvents.h"
#include "SandboxState.h"

#include "reports/delivery/DelivPerfLogic.h"

#include <QSet>
#include <QtTest>

#include <map>

using namespace QVWebServices;
using namespace qv::sandbox;

namespace {

// The IDs 1 and 2 also appear in the criteria lists of the tests, so a creative added here has to
// be added there too.
const QList<QPair<qint32, QString>> Creatives{{1, QStringLiteral("Spring")}, {2, QStringLiteral("Event")}};
// A fixed moment keeps the generated data and the date range the same on whatever day the tests
// run.
const QDateTime Anchor(QDate(2026, 12, 27), QTime(12, 0));

// Runs from 27 October to 27 December 2026, both at noon. The totals test counts all stored
// messages without a date check, so this range has to cover everything the store generates.
std::shared_ptr<QVRDateRange> lastSixtyDays()
{
    auto range = std::make_shared<QVRDateRange>();
    range->RangeType = QVRDateRangeType::QVDT_BETWEEN;
    range->Date1 = Anchor.addDays(-61);
    range->Date2 = Anchor;
    return range;
}

// Counts messages, not events: a message adds at most one to each field, however often it was
// opened.
struct Counts
{
    int sent = 0;
    int delivered = 0;
    int bounced = 0;
    int opened = 0;
};

} // namespace

class TestSandboxDelivery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void topDomainsAndTotals();
    void alertsAreExactlyTheCombinationsThatMeetTheConditions();
    void otherShapesAreLeftToTheSummaryReport();

private:
    SandboxEventStore m_store;
    SandboxState m_state;
};

void TestSandboxDelivery::initTestCase()
{
    m_store.generate(Creatives, {1, 2}, Anchor);
    for (const auto &[id, name] : Creatives) {
        auto creative = std::make_shared<QVQCreative>();
        creative->ID = id;
        creative->Name = name;
        m_state.queryCreatives.append(creative);
    }
}

void TestSandboxDelivery::topDomainsAndTotals()
{
    const auto criteria = delivperf::performanceCriteria(5, {1, 2}, {lastSixtyDays()});
    const auto report = deliveryReport(m_store, m_state, *criteria, Anchor);
    // QVERIFY leaves the slot on failure, so the lines below never dereference a null report.
    QVERIFY(report);
    QCOMPARE(report->SubGroups.size(), 5);
    QHash<QString, int> sent;
    int total = 0;
    for (const SandboxMessage &m : m_store.messages()) {
        // The recipient is dereferenced unchecked, so each message must name a recipient that the
        // store knows.
        ++sent[m_store.recipient(m.recipientId)->domain()];
        ++total;
    }
    // Sorted from high to low, counts of 4, 9 and 7 become 9, 7, 4, and row i must match entry i.
    // Comparing counts rather than names lets two domains with equal counts come in either order.
    QList<int> largest = sent.values();
    std::sort(largest.begin(), largest.end(), std::greater<>());
    for (int i = 0; i < 5; ++i) {
        const auto &row = report->SubGroups.at(i);
        QCOMPARE(int(row->ColumnValuesNumeric.at(0)), sent.value(row->Name));
        QCOMPARE(int(row->ColumnValuesNumeric.at(0)), largest.at(i));
        QVERIFY(row->ColumnValues.at(1).endsWith(QLatin1Char('%')));
    }
    // The totals cover the messages of all domains, not just those of the five rows.
    QCOMPARE(int(report->TotalsNumeric.at(0)), total);
    QCOMPARE(report->Totals.size(), 4);
}

void TestSandboxDelivery::alertsAreExactlyTheCombinationsThatMeetTheConditions()
{
    std::map<std::tuple<QString, qint32, qint32>, Counts> byCombination;
    for (const SandboxMessage &m : m_store.messages()) {
        // The first message of a combination creates its entry with all counts at zero.
        Counts &c = byCombination[{m_store.recipient(m.recipientId)->domain(), m.creativeId, m.deploymentId}];
        c.sent += m.logged(ReportAction::Submitted) ? 1 : 0;
        c.delivered += m.logged(ReportAction::Delivered) ? 1 : 0;
        // The three kinds of bounce fold into one, so a message with both a soft and a hard bounce
        // still counts once.
        c.bounced += m.logged(ReportAction::HardBounce) || m.logged(ReportAction::SoftBounce) ||
                             m.logged(ReportAction::SpamBounce)
                         ? 1
                         : 0;
        c.opened += m.logged(ReportAction::Opened) ? 1 : 0;
    }
    QSet<QString> expected;
    for (const auto &[key, c] : byCombination) {
        // With 60 sent, 55 delivered and neither bounce nor open, a combination is expected; a
        // single open takes it out. Exactly 50 sent is not enough.
        if (c.sent > 50 && (c.delivered < 1 || (c.bounced == 0 && c.opened == 0)))
            expected.insert(QStringLiteral("%1/%2/%3")
                                .arg(std::get<0>(key))
                                .arg(std::get<1>(key))
                                .arg(m_store.deployment(std::get<2>(key))->name));
    }
    auto criteria = delivperf::alertsCriteria({1, 2}, {lastSixtyDays()});
    const auto report = deliveryReport(m_store, m_state, *criteria, Anchor);
    QVERIFY(report);
    QSet<QString> found;
    // Rows nest as domain, creative, deployment. The names are put together in the same form as
    // the expected ones, and comparing sets leaves the order of rows out of it.
    for (const auto &domain : report->SubGroups) {
        for (const auto &creative : domain->SubGroup->SubGroups) {
            for (const auto &deployment : creative->SubGroup->SubGroups) {
                found.insert(
                    QStringLiteral("%1/%2/%3").arg(domain->Name).arg(creative->ID).arg(deployment->Name));
                QCOMPARE(deployment->ColumnValues.size(), 3);
            }
        }
    }
    QCOMPARE(found, expected);

    // With the sent bar at 0 the same conditions pick the combinations with no delivery or no bounce and
    // no open; some exist and some do not.
    criteria->ColumnCriteria[0]->Operand2 = {QStringLiteral("0")};
    const auto wide = deliveryReport(m_store, m_state, *criteria, Anchor);
    QVERIFY(wide);
    int rows = 0;
    int picked = 0;
    for (const auto &[key, c] : byCombination) {
        ++rows;
        picked += c.sent > 0 && (c.delivered < 1 || (c.bounced == 0 && c.opened == 0)) ? 1 : 0;
    }
    // If none or all of the combinations were picked, the comparison of counts below would say
    // little about the conditions.
    QVERIFY(picked > 0 && picked < rows);
    int shown = 0;
    for (const auto &domain : wide->SubGroups)
        for (const auto &creative : domain->SubGroup->SubGroups)
            shown += int(creative->SubGroup->SubGroups.size());
    QCOMPARE(shown, picked);
}

void TestSandboxDelivery::otherShapesAreLeftToTheSummaryReport()
{
    // Starts from the kind of criteria that gets a report above, then moves the range from the
    // deployment dates to the general ones. That alone must lead to a null result.
    auto criteria = delivperf::performanceCriteria(5, {1}, {lastSixtyDays()});
    criteria->DeploymentDateRanges.clear();
    criteria->DateRanges = {lastSixtyDays()};
    QVERIFY(!deliveryReport(m_store, m_state, *criteria, Anchor));
}

QTEST_GUILESS_MAIN(TestSandboxDelivery)
#include "tst_sandboxdelivery.moc"
