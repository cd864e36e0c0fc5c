/*
 * Checks the arithmetic behind the chart, with no widget and no painting. The tests follow the way
 * results feed each other: series are grouped, groups give each axis its data range, label sizes
 * and groups give the plot rectangle and its depth, then come x positions, pixels and hint texts.
 * Groups are built after the series are added, and stack percentages are computed before the
 * pixels or hints that use them.
 */
#include "BarLineFixture.h"

#include "reports/charts/ChartHints.h"

#include <QTest>

#include <bit>
#include <cmath>

using namespace charts;

namespace {

// The three properties that decide grouping, apart from the number of points. The tables write
// kinds as numbers; by the row names 0 is a line, 3 a plain bar, 9 a stacked area and 10 a stacked
// bar.
struct SeriesShape
{
    int kind;
    int axis;
    int style;
};

// The value rows stay empty, because grouping does not look at values.
FixtureData dataOf(int points, const QList<SeriesShape> &shapes)
{
    FixtureData d(points);
    for (const SeriesShape &s : shapes)
        d.add(s.kind, QVector<float>{}, s.axis, s.style);
    return d;
}

// The range is the distance between the ends whatever the sign of the step: -30 to 10 in steps of
// -5 gives 40.
AxisScale scale(float min, float max, float step)
{
    return AxisScale{min, max, step, max - min, true};
}

} // namespace

class TestChartLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groups_data();
    void groups();
    void groupRangesAndLookup();
    void dataRanges_data();
    void dataRanges();
    void gapsAreSkippedOnlyInFlatLines();
    void initialRangeIsWidenedByData();
    void ticksWalkFromTheStepsSide();
    void plotOfTheDeliveryChart();
    void plotDepthOfClusteredGroupsAndZeroLine();
    void zeroLineFollowsTheUsedAxis();
    void rotatedLabelsTakeTheirWidth();
    void xPositionsCentreEqualSlots();
    void singleVisiblePointSitsInTheMiddle();
    void pointAtX();
    void pixelsOfPlainAndStackedValues();
    void pixelsOnLogAxisAndDegenerateScales();
    void hintTexts_data();
    void hintTexts();
};

void TestChartLayout::groups_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<QList<SeriesShape>>("series");
    // Both lists hold the first series of each group. A draw group shares one place in depth; a
    // stack group adds its values up.
    QTest::addColumn<QList<int>>("draw");
    QTest::addColumn<QList<int>>("stack");
    // With one point the bars join in spite of different axes and styles.
    QTest::newRow("one point of bars is one group")
        << 1 << QList<SeriesShape>{{3, 0, 0}, {3, 1, 0}, {3, 0, 2}} << QList<int>{1} << QList<int>{1};
    QTest::newRow("bars over several points stand alone")
        << 6 << QList<SeriesShape>{{3, 0, 0}, {3, 0, 0}} << QList<int>{1, 2} << QList<int>{1, 2};
    // Series 1 to 4 form one cluster. Inside it 2 and 3 agree in kind and axis and stack, while 1
    // and 4 stand alone.
    QTest::newRow("clusters mix kinds and axes, stacks do not")
        << 6 << QList<SeriesShape>{{8, 0, 0}, {11, 1, 0}, {11, 1, 0}, {14, 0, 0}, {0, 0, 0}}
        << QList<int>{1, 5} << QList<int>{1, 2, 4, 5};
    QTest::newRow("stacked bars split on bar style")
        << 6 << QList<SeriesShape>{{10, 0, 0}, {10, 0, 0}, {10, 0, 1}} << QList<int>{1, 3} << QList<int>{1, 3};
    QTest::newRow("bar style outside 0..3 reads as a box")
        << 6 << QList<SeriesShape>{{10, 0, 0}, {10, 0, 7}} << QList<int>{1} << QList<int>{1};
    // Series 1 and 4 share an axis but not a group, because a group is a run of neighbours.
    QTest::newRow("stacked areas split on axis")
        << 6 << QList<SeriesShape>{{9, 0, 0}, {9, 1, 0}, {9, 1, 0}, {9, 0, 0}} << QList<int>{1, 2, 4}
        << QList<int>{1, 2, 4};
    QTest::newRow("lines stand alone")
        << 6 << QList<SeriesShape>{{0, 0, 0}, {0, 0, 0}} << QList<int>{1, 2} << QList<int>{1, 2};
}

void TestChartLayout::groups()
{
    QFETCH(int, points);
    QFETCH(QList<SeriesShape>, series);
    QFETCH(QList<int>, draw);
    QFETCH(QList<int>, stack);
    const SeriesGroups g = buildGroups(dataOf(points, series));
    QCOMPARE(g.draw, draw);
    QCOMPARE(g.stack, stack);
}

void TestChartLayout::groupRangesAndLookup()
{
    const QList<int> groups{1, 3, 6};
    // Group 2 ends one before group 3 starts, and the last group ends at the series count of 7. A
    // group that does not exist gives 0 to -1, an empty loop.
    QCOMPARE(groupRange(groups, 2, 7), std::make_pair(3, 5));
    QCOMPARE(groupRange(groups, 3, 7), std::make_pair(6, 7));
    QCOMPARE(groupRange(groups, 4, 7), std::make_pair(0, -1));
    // A series belongs to the last group that starts at or before it, so 5 is in the group
    // starting at 3. Series 0 has none.
    QCOMPARE(findGroup(groups, 1), 1);
    QCOMPARE(findGroup(groups, 5), 2);
    QCOMPARE(findGroup(groups, 7), 3);
    QCOMPARE(findGroup(groups, 0), 0);
}

void TestChartLayout::dataRanges_data()
{
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<QList<QVector<float>>>("values"); // one row per series, point by point
    QTest::addColumn<bool>("is3D");
    QTest::addColumn<float>("logBase");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    // Positive and negative values are summed apart at each point: 10 + 20 = 30 at point 1, and -9
    // alone at point 2.
    QTest::newRow("stacked bar sums each sign")
        << QList<int>{10, 10, 10} << QList<QVector<float>>{{10, 1}, {-5, -9}, {20, 1}} << false << 0.0f
        << -9.0f << 30.0f;
    // The edges of the areas are 5, 5 - 8 = -3 and -3 + 2 = -1, so the range is -3 to 5.
    QTest::newRow("flat stacked area follows every partial sum")
        << QList<int>{9, 9, 9} << QList<QVector<float>>{{5}, {-8}, {2}} << false << 0.0f << -3.0f << 5.0f;
    QTest::newRow("3D stacked area sums absolute values from 0")
        << QList<int>{9, 9, 9} << QList<QVector<float>>{{5}, {-8}, {2}} << true << 0.0f << 0.0f << 15.0f;
    // On a linear axis 99 is enough, since rounding up to the next tick reaches 100.
    QTest::newRow("100% bar stops short of 100 on a linear axis")
        << QList<int>{13, 13, 13} << QList<QVector<float>>{{1}, {1}, {2}} << false << 0.0f << 0.0f << 99.0f;
    QTest::newRow("100% bar reaches 100 on a log axis")
        << QList<int>{13, 13} << QList<QVector<float>>{{1}, {3}} << false << 10.0f << 0.0f << 100.0f;
    QTest::newRow("100% area is fixed")
        << QList<int>{12, 12} << QList<QVector<float>>{{-4}, {700}} << false << 0.0f << 0.0f << 99.0f;
    QTest::newRow("log axis takes absolute values")
        << QList<int>{3} << QList<QVector<float>>{{-4500, 3}} << false << 10.0f << 3.0f << 4500.0f;
    QTest::newRow("a huge bar dominates")
        << QList<int>{3} << QList<QVector<float>>{{1, 3.4e38f}} << false << 0.0f << 1.0f << 3.4e38f;
}

void TestChartLayout::dataRanges()
{
    QFETCH(QList<int>, kinds);
    QFETCH(QList<QVector<float>>, values);
    QFETCH(bool, is3D);
    QFETCH(float, logBase);
    QFETCH(float, min);
    QFETCH(float, max);
    // The first row sets the number of points, so the rows of one table entry need equal lengths.
    FixtureData d(int(values.first().size()));
    for (int i = 0; i < kinds.size(); ++i)
        d.add(kinds[i], values[i]);
    const auto axes = axisDataRanges(d, buildGroups(d), is3D, {logBase, 0}, {});
    QVERIFY(axes[0].used);
    QVERIFY(!axes[1].used);
    QCOMPARE(axes[0].min, min);
    QCOMPARE(axes[0].max, max);
}

void TestChartLayout::gapsAreSkippedOnlyInFlatLines()
{
    // The smallest positive float, about 1.4e-45. A flat line leaves it out like a gap, while in
    // 3D both count as values.
    const float tiny = std::bit_cast<float>(1u);
    FixtureData d(4);
    d.add(KindLine, {1, GapValue, 5, tiny});
    auto flat = axisDataRanges(d, buildGroups(d), false, {0, 0}, {});
    QCOMPARE(flat[0].min, 1.0f);
    QCOMPARE(flat[0].max, 5.0f);
    auto deep = axisDataRanges(d, buildGroups(d), true, {0, 0}, {});
    QCOMPARE(deep[0].min, tiny);
    QCOMPARE(deep[0].max, GapValue);
    // High-low rows are all taken; a series on the right axis marks only that one as used.
    FixtureData hl(2);
    hl.addRows(KindHighLow, QVector<QVector<float>>{{10, 8}, {2, 4}}, 1);
    auto r = axisDataRanges(hl, buildGroups(hl), false, {0, 0}, {});
    QVERIFY(!r[0].used);
    QVERIFY(r[1].used);
    QCOMPARE(r[1].min, 2.0f);
    QCOMPARE(r[1].max, 10.0f);
}

void TestChartLayout::initialRangeIsWidenedByData()
{
    FixtureData d(3);
    d.add(KindBar, {12, 47, 30});
    // Data from 12 to 47 fits into 0 to 99 and changes nothing. The second range, 20 to 40, is too
    // narrow and gives way at both ends: it is a least extent, not a limit.
    auto axes = axisDataRanges(d, buildGroups(d), true, {0, 0}, {YInit{0, 99, true}, YInit{}});
    QCOMPARE(axes[0].min, 0.0f);
    QCOMPARE(axes[0].max, 99.0f);
    axes = axisDataRanges(d, buildGroups(d), true, {0, 0}, {YInit{20, 40, true}, YInit{}});
    QCOMPARE(axes[0].min, 12.0f);
    QCOMPARE(axes[0].max, 47.0f);
}

void TestChartLayout::ticksWalkFromTheStepsSide()
{
    // A positive step starts at the maximum and walks down, a negative one starts at the minimum
    // and walks up. A step of zero or NaN would never arrive, so it yields no ticks.
    QCOMPARE(axisTicks(scale(0, 100, 20)), (QList<float>{100, 80, 60, 40, 20, 0}));
    QCOMPARE(axisTicks(scale(-30, 10, -5)), (QList<float>{-30, -25, -20, -15, -10, -5, 0, 5, 10}));
    QVERIFY(axisTicks(scale(2, 2, 0)).isEmpty());
    QVERIFY(axisTicks(scale(2, 2, std::nanf(""))).isEmpty());
}

void TestChartLayout::plotOfTheDeliveryChart()
{
    // Staggered labels 40 wide, left labels 30 wide, one 3D bar group over six points.
    PlotLayoutInput in;
    in.rect = {0, 0, 500, 300};
    in.h = 16;
    in.m = 8;
    in.xLabels = true;
    in.xLabelWidth = 40;
    in.staggerXLabels = true;
    in.leftLabelWidth = 30;
    in.rightLabelWidth = 30; // the right axis is not used, so it takes nothing
    in.axes[0] = scale(0, 100, 20);
    in.nVisiblePoint = 6;
    in.groupSizes = {1};
    in.groupClusters = {false};
    // The left edge is 30 + 8 = 38 and the bottom 300 - 2 * 16 - 8 = 260, which leaves 500 - 38 =
    // 462 pixels for the slots.
    const PlotLayout out = layoutPlot(in);
    // 3D: Round(462 / 6 · 0.25) = 19 off the top and the right.
    QCOMPARE(out.plot, (TRect{38, 19, 481, 260}));
    QCOMPARE(out.totalOffset, 19);
    QCOMPARE(out.depthPerGroup, 19);
    // A third of the group's depth, in whole pixels, stays undrawn: 19 - 6 = 13.
    QCOMPARE(out.drawnDepth, 13);
    QCOMPARE(out.plotHeight, 241);
    QCOMPARE(out.zeroY, 260);
}

void TestChartLayout::plotDepthOfClusteredGroupsAndZeroLine()
{
    PlotLayoutInput in;
    in.rect = {0, 0, 600, 400};
    in.axes[0] = scale(-50, 50, 10);
    // Each group asks for half a slot of depth: 585 / 4 / 2 = 73.125 for the first, then (585 -
    // 73) / 4 / 2 = 64 for the second.
    in.percent3D = 50;
    in.nVisiblePoint = 4;
    in.groupSizes = {1, 3};
    in.groupClusters = {false, true};
    in.xCaption = true;
    in.leftCaption = true;
    in.h = 10;
    in.m = 5;
    const PlotLayout out = layoutPlot(in);
    // Caption strips: 10 at the bottom, 15 at the left. Depth: 585 - Round(73.125) - Round(64) = 448,
    // 137 in all, 68 a group; the cluster of three takes a third of its share.
    QCOMPARE(out.xCaptionY, 390);
    QCOMPARE(out.leftCaptionX, 0);
    QCOMPARE(out.depthPerGroup, 68);
    QCOMPARE(out.totalOffset, 68 + 22);
    QCOMPARE(out.plot, (TRect{15, 90, 600 - 90, 390}));
    QCOMPARE(out.drawnDepth, 68 - 22);
    QCOMPARE(out.zeroY, 390 - 150);
}

void TestChartLayout::zeroLineFollowsTheUsedAxis()
{
    PlotLayoutInput in;
    in.rect = {0, 0, 100, 200};
    in.is3D = false;
    in.axes[0] = scale(-30, 0, -5);
    QCOMPARE(layoutPlot(in).zeroY, 0); // all negative: zero on top
    // An unused left scale hands the zero line to the right axis, where 10 of 40 units lie below
    // zero: 200 / 4 = 50 pixels.
    in.axes[0] = AxisScale{};
    in.axes[1] = scale(-10, 30, 10);
    QCOMPARE(layoutPlot(in).zeroY, 200 - 50);
    in.axes[1] = scale(0, 30, 10);
    QCOMPARE(layoutPlot(in).zeroY, 200);
}

void TestChartLayout::rotatedLabelsTakeTheirWidth()
{
    PlotLayoutInput in;
    in.rect = {0, 0, 100, 200};
    in.is3D = false;
    in.h = 10;
    in.m = 5;
    in.xLabels = true;
    in.xLabelWidth = 60;
    in.rotateXLabels = true;
    // Rotated text takes its width as height: 60 plus the margin of 5. Staggering adds a line of
    // 10.
    QCOMPARE(layoutPlot(in).plot.Bottom, 200 - 65);
    in.staggerXLabels = true; // both set: rotated, one line taller
    QCOMPARE(layoutPlot(in).plot.Bottom, 200 - 75);
    in.xLabelWidth = 0; // no caption: no strip
    QCOMPARE(layoutPlot(in).plot.Bottom, 200);
}

void TestChartLayout::xPositionsCentreEqualSlots()
{
    PlotLayout layout;
    layout.plot = {10, 0, 610, 100};
    layout.drawGroups = 2;
    layout.totalOffset = 40;
    XPositions xs;
    // Six slots of 100 start at 10, so the first centre is 60. Index 0 is unused, which lets point
    // numbers index x directly.
    QCOMPARE(computeX(xs, layout, 1, false, 6, 1, 6), 0);
    QCOMPARE(xs.x, (QVector<int>{0, 60, 160, 260, 360, 460, 560}));
    QCOMPARE(xs.slotWidth, 100);
    // Group 2 of 2 moves half the offset to the right.
    QCOMPARE(computeX(xs, layout, 2, true, 6, 1, 6), 20);
    QCOMPARE(xs.x[1], 80);
    // A current group is not recomputed.
    xs.x[1] = -1;
    // The planted -1 survives because xs.group already names group 2. A changed window therefore
    // needs xs.group set back to 0, as below.
    QCOMPARE(computeX(xs, layout, 2, true, 6, 1, 6), 20);
    QCOMPARE(xs.x[1], -1);
    // A window of two from point 3.
    xs.group = 0;
    computeX(xs, layout, 1, false, 2, 3, 6);
    // Two slots of 300 have their centres at 10 + 150 and 10 + 450.
    QCOMPARE(xs.x[3], 160);
    QCOMPARE(xs.x[4], 460);
    QCOMPARE(xs.slotWidth, 300);
}

void TestChartLayout::singleVisiblePointSitsInTheMiddle()
{
    PlotLayout layout;
    layout.plot = {10, 0, 610, 100};
    layout.drawGroups = 1;
    XPositions xs;
    computeX(xs, layout, 1, false, 1, 1, 1);
    QCOMPARE(xs.x.size(), 2);
    QCOMPARE(xs.x[1], 310);
    QCOMPARE(xs.slotWidth, 600);
    // 15 is 295 pixels from the centre, still less than half the slot of 600.
    QCOMPARE(findPointAtX(xs, 15, 1, 1), 1);
    xs.group = 0;
    computeX(xs, layout, 1, false, 1, 3, 5);
    QCOMPARE(xs.x[3], 310);
    QCOMPARE(xs.slotWidth, 600);
}

void TestChartLayout::pointAtX()
{
    XPositions xs;
    xs.x = {0, 60, 160, 260};
    xs.slotWidth = 100;
    QCOMPARE(findPointAtX(xs, 60, 1, 3), 1);
    // 110 is exactly 50 from both centres, and a hit has to be nearer than half a slot.
    QCOMPARE(findPointAtX(xs, 110, 1, 3), 0); // on the border between two slots
    QCOMPARE(findPointAtX(xs, 111, 1, 3), 2);
    // The unused x[0] is just 5 away but is not searched, and point 1 is 55 away.
    QCOMPARE(findPointAtX(xs, 5, 1, 3), 0);
    QCOMPARE(findPointAtX(xs, 260, 1, 2), 0); // outside the window
}

void TestChartLayout::pixelsOfPlainAndStackedValues()
{
    PlotLayout layout;
    layout.plot = {0, 0, 100, 250};
    layout.plotHeight = 250;
    FixtureData d(1);
    d.add(KindStackedBar, {10});
    d.add(KindStackedBar, {-5});
    d.add(KindStackedBar, {20});
    d.add(KindLine, {7.5});
    const SeriesGroups g = buildGroups(d);
    // The stack groups are passed, not the draw groups: a stacked value starts from the sum of the
    // earlier values of its sign in the group.
    updatePositions(d, g.stack, layout, {scale(-10, 40, 10), AxisScale{}}, {0, 0}, false);
    // Zero at 200: 10 stacks to 150, 20 on top of it to 50; -5 hangs below to 225.
    QCOMPARE(d.pixel(1, 1, 1), 150);
    QCOMPARE(d.pixel(2, 1, 1), 225);
    QCOMPARE(d.pixel(3, 1, 1), 50);
    QCOMPARE(d.pixel(4, 1, 1), 250 - 88); // Round(87.5) to even

    // 100% stacked bars stack percentages.
    FixtureData p(1);
    p.add(KindPercentBar, {1});
    p.add(KindPercentBar, {-3});
    const SeriesGroups pg = buildGroups(p);
    // Shares come from absolute values: 1 and 3 of 4 are 25% and 75%. They have to be stored
    // before updatePositions, which stacks them for this kind.
    computeStackPercents(p, pg.stack);
    updatePositions(p, pg.stack, layout, {scale(0, 100, 20), AxisScale{}}, {0, 0}, false);
    QCOMPARE(p.percent(2, 1), 75.0f);
    QCOMPARE(p.pixel(1, 1, 1), 250 - 62); // Round(62.5) to even
    QCOMPARE(p.pixel(2, 1, 1), 0);
}

void TestChartLayout::pixelsOnLogAxisAndDegenerateScales()
{
    PlotLayout layout;
    layout.plot = {0, 0, 100, 400};
    layout.plotHeight = 400;
    FixtureData d(3);
    d.add(KindLine, {1000, -100, GapValue});
    d.m_series[0].pixels[0][2] = 77;
    const SeriesGroups g = buildGroups(d);
    updatePositions(d, g.stack, layout, {scale(0, 4, 1), AxisScale{}}, {10, 0}, false);
    // Each power of ten takes 100 pixels: 1000 is at 3, so 400 - 300 = 100. The -100 counts by its
    // absolute value and is at 2.
    QCOMPARE(d.pixel(1, 1, 1), 100);
    QCOMPARE(d.pixel(1, 2, 1), 200);
    QCOMPARE(d.pixel(1, 3, 1), 77); // a gap keeps its old pixel

    // A zero on a log axis and a scale of no range both land on the screen's edge, not on garbage.
    FixtureData z(2);
    z.add(KindBar, {0, 5});
    updatePositions(z, buildGroups(z).stack, layout, {scale(0, 4, 1), AxisScale{}}, {10, 0}, false);
    // The logarithm of 0 is minus infinity, yet the result has to be a bounded pixel below the
    // plot.
    QVERIFY(z.pixel(1, 1, 1) > 400);
    QVERIFY(z.pixel(1, 1, 1) < (1 << 25));
    updatePositions(z, buildGroups(z).stack, layout, {scale(5, 5, 0), AxisScale{}}, {0, 0}, false);
    QCOMPARE(z.pixel(1, 2, 1), 400);
}

void TestChartLayout::hintTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QList<QVector<float>>>("rows"); // of each series, at one point
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("point");
    QTest::addColumn<unsigned>("options");
    QTest::addColumn<QString>("expected");
    const unsigned all = hoSeries | hoPoint | hoValue | hoPercent | hoStackedValue | hoStackedPercent;
    QTest::newRow("100% stacked bar with every part")
        << int(KindPercentBar) << QList<QVector<float>>{{1}, {3}} << 2 << 1 << all
        << "S2<br>P1<br>3 (4)<br>75% (100%)";
    // 10 + 20 = 30; the -5 between them belongs to the negative stack.
    QTest::newRow("stacked sum counts only the same sign")
        << int(KindStackedBar) << QList<QVector<float>>{{10}, {-5}, {20}} << 3 << 1
        << unsigned(hoStackedValue) << "(30)";
    QTest::newRow("negative stacked sum") << int(KindStackedBar) << QList<QVector<float>>{{10}, {-5}, {20}}
                                          << 2 << 1 << unsigned(hoValue | hoStackedValue) << "-5 (-5)";
    QTest::newRow("high-low-close in the general form")
        << int(KindHighLowClose) << QList<QVector<float>>{{10, 2, 6}} << 1 << 1 << unsigned(hoValue)
        << "Hi: 10<br>Lo: 2<br>Close: 6";
    // hoOpenClose selects the form that begins with the open. The cells are stored as high, low,
    // open, close.
    QTest::newRow("open-high-low-close")
        << int(KindCandlestick) << QList<QVector<float>>{{10, 2, 5, 8}} << 1 << 1
        << unsigned(hoValue | hoOpenClose) << "Open: 5<br>Hi: 10<br>Lo: 2<br>Close: 8";
    // Point 0 stands for no particular point, so there is no value to print whatever the options
    // ask for.
    QTest::newRow("line away from its points names only the series")
        << int(KindLine) << QList<QVector<float>>{{4}} << 1 << 0 << all << "S1";
    QTest::newRow("percent without stacking on a plain bar")
        << int(KindBar) << QList<QVector<float>>{{4}} << 1 << 1 << unsigned(hoValue | hoPercent) << "4";
}

void TestChartLayout::hintTexts()
{
    QFETCH(int, kind);
    QFETCH(QList<QVector<float>>, rows);
    QFETCH(int, series);
    QFETCH(int, point);
    QFETCH(unsigned, options);
    QFETCH(QString, expected);
    FixtureData d(1);
    // Each list is one series at one point, so each number becomes a row of its own: {10, 2, 6}
    // turns into {{10}, {2}, {6}}.
    for (const QVector<float> &r : rows) {
        QVector<QVector<float>> cells;
        for (float v : r)
            cells << QVector<float>{v};
        d.addRows(kind, cells);
    }
    const SeriesGroups g = buildGroups(d);
    computeStackPercents(d, g.stack);
    HintFormatters fmt;
    // This formatter returns the bare number and the hint puts the parentheses round a sum; the
    // percent formatter is told by paren and adds its own.
    fmt.axis = [](int, float v) { return QString::number(v); };
    fmt.percent = [](float v, bool paren) {
        const QString t = QString::number(v) + QLatin1Char('%');
        return paren ? QLatin1Char('(') + t + QLatin1Char(')') : t;
    };
    QCOMPARE(chartHintText(options, d, g, series, point, QStringLiteral("S%1").arg(series),
                           point > 0 ? QStringLiteral("P%1").arg(point) : QString(), fmt),
             expected);
}

QTEST_APPLESS_MAIN(TestChartLayout)
#include "tst_scchartlayout.moc"
