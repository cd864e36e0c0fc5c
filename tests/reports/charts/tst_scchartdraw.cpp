/*
 * Tests the renderer without a widget: FixtureData holds the series, SceneFixture lays them out
 * over a rectangle and an axis scale, draw() gives an image and hit() tells what lies under a
 * point. Expected positions are worked out by hand from the scale, so pixels and hits can be
 * checked at the same coordinates. A scene sees later changes to series attributes, so tests alter
 * those in place, while changed values get a new SceneFixture.
 */
#include "BarLineScene.h"

#include <QTest>

using namespace charts;

namespace {

// The fourth field is the range and has to agree with the ends: -10 to 40 gives 50. The last one
// marks the axis as used.
AxisScale scale(float min, float max, float step)
{
    return AxisScale{min, max, step, max - min, true};
}

QRgb rgb(Qt::GlobalColor c)
{
    return QColor(c).rgb();
}

// The scene drawn by the painter alone: with a clip, boxes and markers are not written straight into
// the image.
QImage drawThroughPainter(SceneFixture &f)
{
    // Format, size and white background have to match those of draw(), or the images would differ
    // before any shape is drawn.
    QImage image(f.size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setClipRect(image.rect());
    charts::BarLineRenderer(f.scene).drawSeriesShapes(p);
    return image;
}

} // namespace

class TestChartDraw : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stackedBarSpansBothSidesOfZero();
    void topFaceOf3DStackBelongsToTheTopBar();
    void focusTwiceLeavesNoMark();
    void flatLineHitsPointsThenTheLine();
    void markerKindZeroDrawsNoMarkers();
    void candlestickOfEqualOpenAndCloseIsALine();
    void areaHitAwayFromPointsReportsTheGroup();
    void clusteredBarsStandSideBySide();
    void highLowHitReportsTheGroup();
    void taperedSlicesHitByBand();
    void directFillsGiveThePaintersPixels_data();
    void directFillsGiveThePaintersPixels();
};

void TestChartDraw::stackedBarSpansBothSidesOfZero()
{
    // Axis -10..40 over 300 pixels: zero at 240, 10 at 180, 30 at 60, -5 at 270; the bar is 80..320.
    FixtureData d(1);
    d.add(KindStackedBar, {10});
    d.add(KindStackedBar, {-5});
    d.add(KindStackedBar, {20});
    SceneFixture f(d, {0, 0, 400, 300}, scale(-10, 40, 10), false);
    const QImage image = f.draw();
    // Blue covers 180 to 240, green 60 to 180 and red 240 to 270, so each sample lies well inside
    // one bar and y = 30 is above them.
    QCOMPARE(image.pixel(200, 210), rgb(Qt::blue));
    QCOMPARE(image.pixel(200, 100), rgb(Qt::green));
    QCOMPARE(image.pixel(200, 255), rgb(Qt::red));
    QCOMPARE(image.pixel(200, 30), rgb(Qt::white));

    const QList<std::pair<QPoint, int>> cases{{{200, 210}, 1}, {{200, 100}, 3}, {{200, 255}, 2}};
    for (const auto &[at, series] : cases) {
        PlotHit hit;
        QVERIFY(f.hit(at, hit));
        QCOMPARE(hit.series, series);
        QCOMPARE(hit.point, 1);
    }
    PlotHit hit;
    f.hit({200, 100}, hit);
    // The rectangle is one series' slice, not the whole stack: 20 on top of 10 runs from 30 at y =
    // 60 down to 10 at y = 180.
    QCOMPARE((QList<int>{hit.left, hit.top, hit.right, hit.bottom}), (QList<int>{80, 60, 320, 180}));
    QVERIFY(!f.hit({200, 30}, hit));
    QVERIFY(!f.hit({40, 100}, hit)); // in the slot, beside the bar
}

void TestChartDraw::topFaceOf3DStackBelongsToTheTopBar()
{
    // 3D: depth 100 off the top and right, drawn depth 67; zero at 260, 30 at 140; the bar is 60..240.
    FixtureData d(1);
    d.add(KindStackedBar, {10});
    d.add(KindStackedBar, {-5});
    d.add(KindStackedBar, {20});
    SceneFixture f(d, {0, 0, 400, 300}, scale(-10, 40, 10), true);
    // y = 120 is 20 pixels above the front's edge at 140 and within the drawn depth of 67, so it
    // lies on the top face.
    QCOMPARE(f.draw().pixel(200, 120), rgb(Qt::green));
    PlotHit hit;
    QVERIFY(f.hit({200, 120}, hit));
    QCOMPARE(hit.series, 3);
    QCOMPARE((QList<int>{hit.left, hit.top, hit.right, hit.bottom}), (QList<int>{60, 140, 240, 220}));
}

void TestChartDraw::focusTwiceLeavesNoMark()
{
    FixtureData d(1);
    d.add(KindStackedBar, {10});
    d.add(KindStackedBar, {20});
    SceneFixture f(d, {0, 0, 400, 300}, scale(0, 40, 10), false);
    QImage image = f.draw();
    const QImage before = image;
    PlotHit hit;
    QVERIFY(f.hit({200, 100}, hit));
    auto focus = [&]() {
        QPainter p(&image);
        // Inverting the destination undoes itself, so drawing the mark again removes it. This
        // works as long as drawFocus touches the same pixels both times.
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        BarLineRenderer(f.scene).drawFocus(p, hit);
    };
    focus();
    QVERIFY(image != before);
    QVERIFY(image.pixel(hit.left, (hit.top + hit.bottom) / 2) !=
            before.pixel(hit.left, (hit.top + hit.bottom) / 2));
    focus();
    QCOMPARE(image, before);
}

void TestChartDraw::flatLineHitsPointsThenTheLine()
{
    // Points at (50, 300), (150, 100), (250, 200) with square markers of half-size 3.
    FixtureData d(3);
    d.add(KindLine, {1, 3, 2});
    SceneFixture f(d, {0, 0, 300, 400}, scale(0, 4, 1), false);
    PlotHit hit;
    QVERIFY(f.hit({152, 98}, hit));
    QCOMPARE(hit.series, 1);
    QCOMPARE(hit.point, 2);
    // From (50, 300) to (150, 100) the line climbs 2 pixels for each one to the right, so x = 90
    // is at y = 220. Point 0 means that the line was hit away from its points.
    QVERIFY(f.hit({90, 220}, hit)); // on the line between points 1 and 2
    QCOMPARE(hit.series, 1);
    QCOMPARE(hit.point, 0);
    QVERIFY(!f.hit({90, 150}, hit));
    QVERIFY(!f.hit({100, 200}, hit)); // between two slots nothing is under the mouse
    // Without markers a point is hit within its 8-pixel box.
    d.m_series[0].attrs[AttrMarkerKind - 1] = 0;
    // Four pixels left of the point is outside a marker of half-size 3 but still inside the box
    // from 146 to 154.
    QVERIFY(f.hit({146, 103}, hit));
    QCOMPARE(hit.point, 2);
    QCOMPARE((QList<int>{hit.left, hit.top, hit.right, hit.bottom}), (QList<int>{146, 96, 154, 104}));
}

void TestChartDraw::markerKindZeroDrawsNoMarkers()
{
    FixtureData d(3);
    d.add(KindLine, {1, 3, 2});
    SceneFixture f(d, {0, 0, 300, 400}, scale(0, 4, 1), false);
    // The line is at y = 102 here, so the colour at 98 comes from the marker.
    QCOMPARE(f.draw().pixel(152, 98), rgb(Qt::blue));
    d.m_series[0].attrs[AttrMarkerKind - 1] = 0;
    QCOMPARE(f.draw().pixel(152, 98), rgb(Qt::white));
    // Gaps break the line and carry no marker.
    FixtureData g(3);
    g.add(KindLine, {1, GapValue, 2});
    SceneFixture gf(g, {0, 0, 300, 400}, scale(0, 4, 1), false);
    const QImage image = gf.draw();
    // A line bridging the gap would cross this column at y = 250, halfway between 300 and 200.
    for (int y = 0; y < 400; ++y)
        QCOMPARE(image.pixel(150, y), rgb(Qt::white));
}

void TestChartDraw::candlestickOfEqualOpenAndCloseIsALine()
{
    // High 10 at 0, low 2 at 80, open = close = 5 at 50; the body is 60 either side of x = 100.
    FixtureData d(1);
    d.addRows(KindCandlestick, {{10}, {2}, {5}, {5}});
    SceneFixture f(d, {0, 0, 200, 100}, scale(0, 10, 2), false);
    const QImage image = f.draw();
    // x = 60 is far from the wick at 100, so this pixel belongs to the body, which has shrunk to a
    // single row.
    QCOMPARE(image.pixel(60, 50), rgb(Qt::blue));
    QCOMPARE(image.pixel(60, 49), rgb(Qt::white));
    QCOMPARE(image.pixel(60, 51), rgb(Qt::white));
    QCOMPARE(image.pixel(100, 20), rgb(Qt::blue));
    // A falling day's body shows the wall colour, a rising one the series colour.
    FixtureData r(1);
    r.addRows(KindCandlestick, {{10}, {0}, {8}, {3}});
    SceneFixture rf(r, {0, 0, 200, 100}, scale(0, 10, 2), false);
    QCOMPARE(rf.draw().pixel(80, 40), QColor(200, 200, 200).rgb());
    // Rows are high, low, open, close; exchanging the last two turns a fall from 8 to 3 into a
    // rise from 3 to 8.
    r.m_series[0].values[2][0] = 3;
    r.m_series[0].values[3][0] = 8;
    SceneFixture rising(r, {0, 0, 200, 100}, scale(0, 10, 2), false);
    QCOMPARE(rising.draw().pixel(80, 40), rgb(Qt::blue));
}

void TestChartDraw::areaHitAwayFromPointsReportsTheGroup()
{
    FixtureData d(3);
    d.add(KindLine, {0, 0, 0});
    d.add(KindArea, {2, 2, 2});
    SceneFixture f(d, {0, 0, 300, 400}, scale(0, 4, 1), false);
    PlotHit hit;
    // x = 100 is the border between the first two slots, where a line is not hit. The filled area
    // is, with point 0 and the group's number in left.
    QVERIFY(f.hit({100, 300}, hit));
    QCOMPARE(hit.series, 2);
    QCOMPARE(hit.point, 0);
    QCOMPARE(hit.left, 2);
    QVERIFY(f.hit({151, 199}, hit));
    QCOMPARE(hit.series, 2);
    QCOMPARE(hit.point, 2);
}

void TestChartDraw::clusteredBarsStandSideBySide()
{
    // Slots of 200 at 100 and 300; clusters 160 wide of two 80-wide bars.
    FixtureData d(2);
    d.add(KindClusteredBar, {4, 2});
    d.add(KindClusteredBar, {3, 1});
    SceneFixture f(d, {0, 0, 400, 400}, scale(0, 4, 1), false);
    PlotHit hit;
    QVERIFY(f.hit({150, 350}, hit));
    QCOMPARE(hit.series, 2);
    QCOMPARE(hit.point, 1);
    QVERIFY(f.hit({50, 350}, hit));
    QCOMPARE(hit.series, 1);
    // Series 2 ends at y = 100, so this is empty although its neighbour in the cluster reaches the
    // top.
    QVERIFY(!f.hit({150, 50}, hit));
    QVERIFY(f.hit({250, 250}, hit));
    QCOMPARE(hit.series, 1);
    QCOMPARE(hit.point, 2);
    const QImage image = f.draw();
    QCOMPARE(image.pixel(50, 350), rgb(Qt::blue));
    QCOMPARE(image.pixel(150, 350), rgb(Qt::red));
}

void TestChartDraw::highLowHitReportsTheGroup()
{
    FixtureData d(2);
    d.add(KindLine, {0, 0});
    d.addRows(KindHighLow, {{10, 8}, {2, 4}});
    SceneFixture f(d, {0, 0, 200, 100}, scale(0, 10, 2), false);
    PlotHit hit;
    QVERIFY(f.hit({51, 40}, hit));
    QCOMPARE(hit.series, 2);
    QCOMPARE(hit.point, 1);
    QCOMPARE(hit.left, 2);
    QVERIFY(!f.hit({60, 40}, hit));
}

void TestChartDraw::taperedSlicesHitByBand()
{
    // A flat pyramid of 10 then 20 on a 0..40 axis over 400 pixels: 10 at 300, 30 at 100.
    for (int style : {2, 3}) {
        FixtureData d(1);
        d.add(KindStackedBar, {10}, 0, style);
        d.add(KindStackedBar, {20}, 0, style);
        SceneFixture f(d, {0, 0, 400, 400}, scale(0, 40, 10), false);
        PlotHit hit;
        QVERIFY(f.hit({200, 350}, hit));
        QCOMPARE(hit.series, 1);
        QVERIFY(f.hit({200, 200}, hit));
        QCOMPARE(hit.series, 2);
        QVERIFY(!f.hit({200, 50}, hit));
        // The base runs from 80 to 320, so a box would be hit here; the taper makes it a miss.
        QVERIFY(!f.hit({90, 350}, hit)); // outside the slanted edge near the base corner
        const QImage image = f.draw();
        QCOMPARE(image.pixel(200, 350), rgb(Qt::blue));
        QCOMPARE(image.pixel(200, 200), rgb(Qt::red));
    }
}

QTEST_APPLESS_MAIN(TestChartDraw)
#include "tst_scchartdraw.moc"

void TestChartDraw::directFillsGiveThePaintersPixels_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("is3D");
    QTest::addColumn<int>("alpha");
    QTest::newRow("3D stacked bars") << int(KindStackedBar) << true << 255;
    QTest::newRow("3D bars, translucent") << int(KindBar) << true << 128;
    QTest::newRow("flat bars") << int(KindBar) << false << 255;
    QTest::newRow("square markers, overlapping") << int(KindLine) << false << 255;
    QTest::newRow("square markers, translucent") << int(KindLine) << false << 100;
}

void TestChartDraw::directFillsGiveThePaintersPixels()
{
    QFETCH(int, kind);
    QFETCH(bool, is3D);
    QFETCH(int, alpha);
    // Sixty points in 420 pixels leave 7 for each slot, so markers of size 4 overlap and drawing
    // order matters.
    const int points = kind == KindLine ? 60 : 5;
    FixtureData d(points);
    for (int s = 0; s < 3; ++s) {
        // The pattern is the same on each run and gives 1 to 9. Odd points of the second stacked
        // series turn negative: p = 1, s = 1 gives (7 + 3) % 9 + 1 = 2, stored as -2.
        QVector<float> row;
        for (int p = 0; p < points; ++p)
            row << float(1 + (p * 7 + s * 3) % 9) * (kind == KindStackedBar && s == 1 && p % 2 ? -1 : 1);
        d.add(kind, row);
        d.m_series[s].attrs[AttrMarkerSize - 1] = 4;
    }
    SceneFixture f(d, {0, 0, 420, 300}, scale(-10, 30, 10), is3D);
    // Both drawings use this colour function. With alpha below 255 a pixel depends on what lies
    // under it, so the two ways also have to blend alike.
    f.scene.seriesColor = [alpha](int s) {
        QColor c = QColor::fromHsv(s * 110, 200, 220);
        c.setAlpha(alpha);
        return c;
    };
    QCOMPARE(f.draw(), drawThroughPainter(f));
}
