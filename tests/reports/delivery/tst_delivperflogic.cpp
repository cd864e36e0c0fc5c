/*
 * Checks the rules behind the delivery report without a window or a server: what the pie and the
 * rates chart are filled with, how alert texts compare, and which criteria are built. Small report
 * groups are put together in memory by row() and report(), passed to the function under test, and
 * the result is compared field by field. The tests share no state and can run in any order. The
 * expected figures are worked out by hand, so a changed limit or formula shows up as a wrong
 * number.
 */
#include "reports/delivery/DelivPerfLogic.h"

#include <QtTest>

using namespace QVWebServices;
using namespace delivperf;

namespace {

// A domain row: sent, then delivery, open and click rates in percent.
std::shared_ptr<QVReportSubGroup> row(const QString &name, QList<double> values)
{
    auto sub = std::make_shared<QVReportSubGroup>();
    sub->Name = name;
    sub->HasValues = true;
    sub->ColumnValuesNumeric = values;
    // Texts and numbers are filled from the same list, so column i means the same in both; 90
    // becomes the text "90", without a percent sign.
    for (double v : values)
        sub->ColumnValues.append(QString::number(v));
    return sub;
}

// An empty totals list leaves both total lists empty, which is how the tests describe a report
// without totals.
QVReportGroup report(QList<std::shared_ptr<QVReportSubGroup>> rows, QList<double> totals)
{
    QVReportGroup group;
    group.SubGroups = rows;
    group.TotalsNumeric = totals;
    for (double v : totals)
        group.Totals.append(QString::number(v));
    return group;
}

} // namespace

// Qt Test runs the private slots as tests. The slot ending in _data is not a test itself: it fills
// the table of rows that alertTexts() is then run with.
class TestDelivPerfLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pieWithoutRowsIsOneNoneSlice();
    void pieAddsOtherOnlyWhenTotalsExceedShown();
    void manySlicesHideLegendAndPercent();
    void ratesAreLimitedAndLoneDomainGetsEmptySecondPoint();
    void otherRatesComeFromTheLeftOverCounts();
    void otherRatesWithoutCountsFollowTheMeanRule();
    void twelvePointsHideTheXAxis();
    void alertTexts_data();
    void alertTexts();
    void onlyTheNewestAlertsRunCounts();
    void reportCriteriaShapes();
    void criteriaTextNamesCountAndRanges();
    void rangeChoicesRoundTrip();
};

void TestDelivPerfLogic::pieWithoutRowsIsOneNoneSlice()
{
    const QVReportGroup noRows;
    // The cast gives both list entries the same pointer type; a bare nullptr beside &noRows would
    // leave the loop without a type to deduce. A null report and one without rows must look alike.
    for (const QVReportGroup *r : {static_cast<const QVReportGroup *>(nullptr), &noRows}) {
        const PieFill fill = pieFill(r, 10);
        QVERIFY(fill.none);
        QCOMPARE(fill.slices.size(), 1);
        QCOMPARE(fill.slices[0].caption, QStringLiteral("None"));
        QCOMPARE(fill.slices[0].value, 100.0);
    }
}

void TestDelivPerfLogic::pieAddsOtherOnlyWhenTotalsExceedShown()
{
    const auto r =
        report({row("a.com", {60, 90, 50, 10}), row("b.com", {30, 80, 40, 5}), row("c.com", {10, 70, 30, 2})},
               {100, 85, 45, 8});
    // Two of three domains shown: the third's 10 becomes "Other".
    PieFill fill = pieFill(&r, 2);
    // The totals say 100 sent and the two domains shown hold 60 + 30 = 90, so a third slice of 10
    // is added.
    QCOMPARE(fill.slices.size(), 3);
    QCOMPARE(fill.slices[0].caption, QStringLiteral("a.com"));
    QCOMPARE(fill.slices[1].value, 30.0);
    QCOMPARE(fill.slices[2].caption, QStringLiteral("Other"));
    QCOMPARE(fill.slices[2].value, 10.0);
    // All shown: nothing is left over.
    fill = pieFill(&r, 10);
    QCOMPARE(fill.slices.size(), 3);
    QCOMPARE(fill.slices.last().caption, QStringLiteral("c.com"));
    // Without totals there is no "Other" either.
    auto bare = r;
    // The copy shares its rows with r but has total lists of its own, so clearing them leaves r as
    // it was.
    bare.Totals.clear();
    bare.TotalsNumeric.clear();
    QCOMPARE(pieFill(&bare, 2).slices.size(), 2);
}

// Pins the limit between 11 and 12 slices. Eleven domains of 10 make 110, equal to the total, so
// at first there is no "Other".
void TestDelivPerfLogic::manySlicesHideLegendAndPercent()
{
    QList<std::shared_ptr<QVReportSubGroup>> rows;
    for (int i = 0; i < 11; ++i)
        rows.append(row(QStringLiteral("d%1.com").arg(i), {10, 50, 50, 50}));
    auto r = report(rows, {110, 50, 50, 50});
    QVERIFY(pieFill(&r, 25).showPercentAndLegend); // 11 slices
    r.TotalsNumeric[0] = 120;                      // an "Other" makes 12
    const PieFill fill = pieFill(&r, 25);
    // The numeric total of 120 leaves 120 - 110 = 10 over. The text total still reads 110, so the
    // extra slice can only come from the numeric list.
    QCOMPARE(fill.slices.size(), 12);
    QVERIFY(!fill.showPercentAndLegend);
}

// Rates outside 0 to 100 are pulled to the nearer end: 120 becomes 100 and -5 becomes 0, while 33
// stays. A single domain gets a second point with no caption and zero values.
void TestDelivPerfLogic::ratesAreLimitedAndLoneDomainGetsEmptySecondPoint()
{
    const auto r = report({row("a.com", {40, 120, -5, 33})}, {});
    const RatesFill fill = ratesFill(&r, 10);
    QCOMPARE(fill.pointCaptions, (QStringList{"a.com", QString()}));
    // Series: click (column 3), open (column 2), delivery (column 1).
    QCOMPARE(fill.values[0], (QList<double>{33, 0}));
    QCOMPARE(fill.values[1], (QList<double>{0, 0}));
    QCOMPARE(fill.values[2], (QList<double>{100, 0}));
    QVERIFY(!fill.hasOther);
    QVERIFY(fill.xAxisVisible);
    QVERIFY(ratesFill(nullptr, 10).empty);
}

void TestDelivPerfLogic::otherRatesComeFromTheLeftOverCounts()
{
    // a.com: 100 sent, 90 delivered, 45 opened, 9 clicked. b.com (not shown): 900 sent, 450 delivered,
    // 90 opened, 9 clicked. Totals: 1000 sent, 540 delivered (54%), 135 opened (25%), 18 clicked (13.33%).
    const auto r = report({row("a.com", {100, 90, 50, 20}), row("b.com", {900, 50, 20, 10})},
                          {1000, 54, 25, 100.0 * 18 / 135});
    // With a limit of 1 only a.com is shown. Left over are 1000 - 100 = 900 sent, 540 - 90 = 450
    // delivered, 135 - 45 = 90 opened and 18 - 9 = 9 clicked. The base of a rate is the count
    // before it, so clicks are measured against opens: 9 / 90 = 10%.
    const RatesFill fill = ratesFill(&r, 1);
    QVERIFY(fill.hasOther);
    QCOMPARE(fill.pointCaptions, (QStringList{"a.com", "Other"}));
    // The rest is exactly b.com: 50% delivered, 20% opened, 10% clicked. The mean rule would give
    // 2 * 54 - 90 = 18, 2 * 25 - 50 = 0 and 2 * 13.3 - 20 = 6.7.
    QCOMPARE(qRound(fill.values[2].at(1) * 1000), 50000);
    // Scaling by 1000 and rounding compares to three decimals, because the click total of
    // 13.33...% has no exact binary form.
    QCOMPARE(qRound(fill.values[1].at(1) * 1000), 20000);
    QCOMPARE(qRound(fill.values[0].at(1) * 1000), 10000);
}

void TestDelivPerfLogic::otherRatesWithoutCountsFollowTheMeanRule()
{
    // Totals that hold only the sent count and the delivery rate: no counts to work from.
    const auto r = report(
        {row("a.com", {100, 90, 50, 20}), row("b.com", {100, 70, 30, 10}), row("c.com", {50})}, {300, 70});
    const auto other = otherRates(r, 2);
    // That is 140 - 80 = 60. The third row is past the limit of 2 and takes no part in the mean.
    QCOMPARE(other[2], 2 * 70.0 - 80.0); // delivery: twice the total less the mean of 90 and 70
    QCOMPARE(other[1], 0.0);             // open: no total, limited at 0
    QCOMPARE(other[0], 0.0);
    // One shown domain far below the total pushes the rule over the top: 180 - 10 = 170, which no
    // rate can be.
    const auto high = report({row("a.com", {100, 10}), row("b.com", {100})}, {300, 90});
    QCOMPARE(otherRates(high, 1)[2], 100.0); // 2 * 90 - 10 limited to 100
}

void TestDelivPerfLogic::twelvePointsHideTheXAxis()
{
    QList<std::shared_ptr<QVReportSubGroup>> rows;
    for (int i = 0; i < 11; ++i)
        rows.append(row(QStringLiteral("d%1.com").arg(i), {10, 50, 50, 50}));
    auto r = report(rows, {110, 50, 50, 50});
    QVERIFY(ratesFill(&r, 25).xAxisVisible);
    // Now 200 - 110 = 90 sent are left over, and the "Other" point brings the count from 11 to 12.
    r.TotalsNumeric[0] = 200;
    const RatesFill fill = ratesFill(&r, 25);
    QCOMPARE(fill.pointCaptions.size(), 12);
    QVERIFY(!fill.xAxisVisible);
}

void TestDelivPerfLogic::alertTexts_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");
    // As text "10" would come before "9"; as numbers 9 is the smaller.
    QTest::newRow("numbers, not text") << "9"
                                       << "10" << -1;
    // The comma has to be dropped before the number is read, or "1,200" would sort below "950" by
    // its first character.
    QTest::newRow("thousands separators") << "1,200"
                                          << "950" << 1;
    QTest::newRow("percent") << "12.5%"
                             << "12.25%" << 1;
    QTest::newRow("empty is zero") << ""
                                   << "0" << 0;
    QTest::newRow("names alphabetically") << "b.com"
                                          << "A.com" << 1;
    // One side is no number, so both are compared as text, where digits come before letters.
    QTest::newRow("name against number as text") << "10"
                                                 << "a.com" << -1;
}

void TestDelivPerfLogic::alertTexts()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int result = compareAlertTexts(a, b);
    // Reduces the result to -1, 0 or 1, so the comparison may return a number of any size as long
    // as its sign is right.
    QCOMPARE((result > 0) - (result < 0), sign);
    // Swapping the two texts must turn the sign around; a sort that uses the comparison depends on
    // this.
    QCOMPARE((compareAlertTexts(b, a) > 0) - (compareAlertTexts(b, a) < 0), -sign);
}

// start() hands out a mark for the run, and isCurrent() accepts only the mark handed out last.
// Nothing has to be cancelled for an older run to lose its right to show a result.
void TestDelivPerfLogic::onlyTheNewestAlertsRunCounts()
{
    AlertRuns runs;
    const auto first = runs.start();
    QVERIFY(runs.isCurrent(first));
    const auto second = runs.start();
    // The first run ending after the second started must not show its older result.
    QVERIFY(!runs.isCurrent(first));
    QVERIFY(runs.isCurrent(second));
}

void TestDelivPerfLogic::reportCriteriaShapes()
{
    auto range = std::make_shared<QVRDateRange>();
    range->RangeType = QVRDateRangeType::QVDT_MONTHTODATE;
    // The first argument limits the domains and ends up as the parameter of the only group. The
    // ranges must land in DeploymentDateRanges and leave DateRanges empty.
    const auto perf = performanceCriteria(25, {4, 7}, {range});
    QCOMPARE(perf->Groups.size(), 1);
    QCOMPARE(perf->Groups[0]->GroupType, QVRGroupType::QVGT_DOMAIN);
    QCOMPARE(perf->Groups[0]->Parameter, 25);
    QCOMPARE(perf->Columns.size(), 4);
    QCOMPARE(perf->Columns[0]->Sort, QVRSort::QVRS_DESCENDING);
    // Delivery rate: delivered (20) RATIO sent (1).
    const auto &delivery = perf->Columns[1]->Expression;
    QCOMPARE(delivery.size(), 2);
    QCOMPARE(delivery[0]->Operand->EventIDs, QList<qint32>{20});
    QCOMPARE(delivery[0]->Operator, QVROperator::QVRO_RATIO);
    QCOMPARE(delivery[1]->Operand->EventIDs, QList<qint32>{1});
    QCOMPARE(perf->Columns[3]->Expression[0]->Operand->EventIDs, QList<qint32>{54});
    QCOMPARE(perf->CreativeIDs, (QList<qint32>{4, 7}));
    QVERIFY(perf->DateRanges.isEmpty());
    QCOMPARE(perf->DeploymentDateRanges.size(), 1);

    const auto alerts = alertsCriteria({4}, {range});
    // Three groups here against one in the performance report; the window tests tell the two
    // requests apart by this count.
    QCOMPARE(alerts->Groups.size(), 3);
    QCOMPARE(alerts->Groups[0]->Parameter, 500);
    QCOMPARE(alerts->Groups[2]->GroupType, QVRGroupType::QVGT_DEPLOYMENT);
    QCOMPARE(alerts->Columns[2]->Expression[0]->Operand->CountType, QVRCountType::QVCT_UNIQUEMESSAGES);
    // sent > 50 and (delivered < 1 or (bounces = 0 and opened = 0))
    const auto &c = alerts->ColumnCriteria;
    QCOMPARE(c.size(), 4);
    // The second and third conditions open one bracket each and the last closes both, which nests
    // the inner "or" part inside the outer one.
    QCOMPARE((QList<int>{c[0]->OpenPars, c[1]->OpenPars, c[2]->OpenPars, c[3]->OpenPars}),
             (QList<int>{0, 1, 1, 0}));
    QCOMPARE(c[3]->ClosePars, 2);
    QCOMPARE(c[1]->Combine, QVCombine::QVCM_OR);
    // Bounces are counted over three event IDs within a single operand, so one condition covers
    // them all.
    QCOMPARE(c[2]->Operand1->Expression[0]->Operand->EventIDs, (QList<qint32>{3, 4, 10}));
    QCOMPARE(c[3]->Operand1->Expression[0]->Operand->CountType, QVRCountType::QVCT_BOOLEAN);
    QCOMPARE(c[0]->Operand2, QStringList{"50"});
}

void TestDelivPerfLogic::criteriaTextNamesCountAndRanges()
{
    auto mtd = std::make_shared<QVRDateRange>();
    mtd->RangeType = QVRDateRangeType::QVDT_MONTHTODATE;
    QCOMPARE(criteriaText(1, {mtd}), QStringLiteral("1 creative.  Date range:  Month-to-Date. "));
    auto between = std::make_shared<QVRDateRange>();
    between->RangeType = QVRDateRangeType::QVDT_BETWEEN;
    between->Date1 = QDateTime(QDate(2026, 3, 1), QTime(0, 0));
    between->Date2 = QDateTime(QDate(2026, 3, 31), QTime(0, 0));
    // The expected dates are formatted with the default locale as well, so the test does not
    // depend on the date format of the machine.
    const QLocale locale;
    QCOMPARE(criteriaText(3, {mtd, between}),
             QStringLiteral("3 creatives .  Date ranges:  Month-to-Date, from ") +
                 locale.toString(QDate(2026, 3, 1), QLocale::ShortFormat) + QStringLiteral("to") +
                 locale.toString(QDate(2026, 3, 31), QLocale::ShortFormat) + QStringLiteral(". "));
}

// Covers the box positions 0 to 6. If two positions gave the same range type, one of them could
// not come back as itself and the test would fail.
void TestDelivPerfLogic::rangeChoicesRoundTrip()
{
    for (int choice = 0; choice < 7; ++choice)
        QCOMPARE(choiceOfRangeType(rangeTypeOfChoice(choice)), choice);
}

// The logic needs no widgets, so a core application is enough and no display is required.
QTEST_GUILESS_MAIN(TestDelivPerfLogic)
#include "tst_delivperflogic.moc"
