#include "reports/charts/ChartHints.h"
#include "reports/charts/PieGeometry.h"

#include <QTest>

using namespace charts;

class TestPieGeometry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void percentToPoint_data();
    void percentToPoint();
    void angleBackToPercent_data();
    void angleBackToPercent();
    void quadrants();
    void pieSizes();
    void ringRects();
    void percentsCountAbsoluteValues();
    void layoutShrinksForLabelsAndExplosion();
    void layoutCentresDoughnutWithoutLabels();
    void layoutOfTooSmallRectIsEmptyNotNegative();
    void pieLabelsSitOutsideTheirSlices();
    void zeroPieLabelsAllSitAtTwelve();
    void doughnutLabelsOnTheRingsMiddleLine();
    void doughnutHitPercentUndoesTheSquash();
    void labelAndHintTexts();
};

void TestPieGeometry::percentToPoint_data()
{
    QTest::addColumn<int>("r");
    QTest::addColumn<bool>("is3D");
    QTest::addColumn<double>("percent");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("twelve") << 100 << false << 0.0 << QPoint(0, -100);
    QTest::newRow("three") << 100 << false << 25.0 << QPoint(100, 0);
    QTest::newRow("six, 3D half height") << 100 << true << 50.0 << QPoint(0, 50);
    QTest::newRow("nine, 3D") << 100 << true << 75.0 << QPoint(-100, 0);
    QTest::newRow("eighth") << 100 << false << 12.5 << QPoint(71, -71);
    QTest::newRow("odd radius 3D halves by truncation") << 101 << true << 50.0 << QPoint(0, 50);
    QTest::newRow("full turn back at twelve") << 100 << false << 100.0 << QPoint(0, -100);
}

void TestPieGeometry::percentToPoint()
{
    QFETCH(int, r);
    QFETCH(bool, is3D);
    QFETCH(double, percent);
    QFETCH(QPoint, expected);
    QCOMPARE(charts::percentToPoint(r, is3D, percent), expected);
}

void TestPieGeometry::angleBackToPercent_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<double>("percent");
    QTest::newRow("up") << 0 << -5 << 0.0;
    QTest::newRow("right") << 5 << 0 << 25.0;
    QTest::newRow("down") << 0 << 5 << 50.0;
    QTest::newRow("left") << -5 << 0 << 75.0;
    QTest::newRow("up right") << 5 << -5 << 12.5;
    QTest::newRow("down right") << 5 << 5 << 37.5;
    QTest::newRow("down left") << -5 << 5 << 62.5;
    QTest::newRow("up left") << -5 << -5 << 87.5;
    QTest::newRow("centre") << 0 << 0 << 50.0;
}

void TestPieGeometry::angleBackToPercent()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(double, percent);
    QVERIFY(qAbs(angleToPercent(pointAngle(dx, dy)) - percent) < 1e-9);
}

void TestPieGeometry::quadrants()
{
    const QList<std::pair<double, int>> cases{{0, 1},  {24.99, 1}, {25, 2}, {49.9, 2},
                                              {50, 3}, {74.9, 3},  {75, 4}, {100, 4}};
    for (const auto &[pct, q] : cases)
        QCOMPARE(percentQuadrant(pct), q);
}

void TestPieGeometry::pieSizes()
{
    QCOMPARE(pieSize(300, 200, false), QSize(200, 200));
    // Ellipse half as high plus a tenth of the width for the walls.
    QCOMPARE(pieSize(300, 500, true), QSize(300, 180));
    // Too low: the width follows from the height.
    QCOMPARE(pieSize(300, 100, true), QSize(160, 96));
    QCOMPARE(pieSize(-20, 100, true), QSize(0, 0));
}

void TestPieGeometry::ringRects()
{
    const TRect pie{0, 0, 400, 200};
    QCOMPARE(ringRect(pie, 3, 3, true), pie);
    QCOMPARE(ringRect(pie, 2, 3, true), (TRect{44, 22, 356, 178}));
    QCOMPARE(ringRect(pie, 0, 3, true), (TRect{130, 65, 270, 135}));
    // One ring: the hole is half the height.
    QCOMPARE(ringRect(pie, 0, 1, false), (TRect{50, 50, 350, 150}));
}

void TestPieGeometry::percentsCountAbsoluteValues()
{
    QCOMPARE(piePercents({1, -1, 2}), (QList<float>{25, 25, 50}));
    QCOMPARE(piePercents({0, 0, 0}), (QList<float>{0, 0, 0}));
    QCOMPARE(piePercents({7}), (QList<float>{100}));
}

void TestPieGeometry::layoutShrinksForLabelsAndExplosion()
{
    PieLayoutInput in{TRect{0, 0, 400, 300}, 8, QSize(40, 20)};
    in.is3D = true;
    in.exploded = true;
    in.percentExplode = 30;
    const PieLayout out = layoutPie(in);
    // Labels grow by half a line to 48 x 28; the explosion takes (46 + 32) div 2 = 39 more, half of it
    // vertically in 3D; the 226-wide ellipse is 135 high with walls, which come off the bottom again.
    QCOMPARE(out.labelSize, QSize(48, 28));
    QCOMPARE(out.pie, (TRect{87, 82, 313, 195}));

    in.exploded = false;
    in.is3D = false;
    // Flat and in place: the largest square of 304 x 244, centred.
    QCOMPARE(layoutPie(in).pie, (TRect{78, 28, 322, 272}));
}

void TestPieGeometry::layoutCentresDoughnutWithoutLabels()
{
    PieLayoutInput in{TRect{10, 20, 210, 120}, 8, QSize()};
    in.doughnut = true;
    in.is3D = false;
    const PieLayout out = layoutPie(in);
    QCOMPARE(out.labelSize, QSize());
    QCOMPARE(out.pie, (TRect{60, 20, 160, 120}));
}

void TestPieGeometry::layoutOfTooSmallRectIsEmptyNotNegative()
{
    PieLayoutInput in{TRect{0, 0, 30, 30}, 8, QSize(40, 20)};
    for (bool is3D : {false, true}) {
        in.is3D = is3D;
        const PieLayout out = layoutPie(in);
        QCOMPARE(out.pie.width(), 0);
        QVERIFY(out.pie.height() >= 0);
    }
}

void TestPieGeometry::pieLabelsSitOutsideTheirSlices()
{
    // Radius 5 + 100 + Round(sqrt(10² + 5²)) = 116 from the centre (100, 100).
    const QList<QPoint> flat =
        pieLabelOrigins(TRect{0, 0, 200, 200}, {50, 50}, QSize(20, 10), 10, false, false, 30);
    QCOMPARE(flat, (QList<QPoint>{QPoint(206, 95), QPoint(-26, 95)}));

    // In 3D a label in the lower half sits half a line plus the wall height lower.
    const QList<QPoint> lower =
        pieLabelOrigins(TRect{0, 0, 200, 100}, {100}, QSize(20, 10), 10, true, false, 30);
    QCOMPARE(lower, (QList<QPoint>{QPoint(90, 50 + 58 + 25 - 5)}));

    // Exploded adds the explode distance, Round(100 · 0.3) = 30.
    const QList<QPoint> exploded =
        pieLabelOrigins(TRect{0, 0, 200, 200}, {50, 50}, QSize(20, 10), 10, false, true, 30);
    QCOMPARE(exploded.first(), QPoint(236, 95));
}

void TestPieGeometry::zeroPieLabelsAllSitAtTwelve()
{
    const QList<QPoint> at =
        pieLabelOrigins(TRect{0, 0, 200, 200}, {0, 0}, QSize(20, 10), 10, false, false, 0);
    QCOMPARE(at, (QList<QPoint>{QPoint(90, -21), QPoint(90, -21)}));
}

void TestPieGeometry::doughnutLabelsOnTheRingsMiddleLine()
{
    // One flat ring: d := Round(100 · 0.25) = 25, the box is (25, 25, 175, 175), hw2 = 75.
    const QList<QPoint> at =
        doughnutLabelOrigins(TRect{0, 0, 200, 200}, 1, 1, {50, 50}, QSize(20, 10), false);
    QCOMPARE(at,
             (QList<QPoint>{QPoint(25 + 75 - 10 + 75, 25 - 5 + 75), QPoint(25 + 75 - 10 - 75, 25 - 5 + 75)}));
}

void TestPieGeometry::doughnutHitPercentUndoesTheSquash()
{
    const QList<float> pcts{15, 85};
    // Flat, (10, -5) lies at 17.6%: the second slice; in 3D the doubled height puts it at 12.5%.
    QCOMPARE(sliceAtPercent(pcts, percentAtOffset(10, -5, false)), 2);
    QCOMPARE(sliceAtPercent(pcts, percentAtOffset(10, -5, true)), 1);
    // A slice ending exactly on the percentage does not hold it.
    QCOMPARE(sliceAtPercent({25, 25, 50}, 25), 2);
    QCOMPARE(sliceAtPercent({0, 0}, 10), 0);
}

void TestPieGeometry::labelAndHintTexts()
{
    HintFormatters fmt;
    fmt.value = [](float v) { return QString::number(v); };
    fmt.percent = [](float v, bool paren) {
        const QString t = QString::number(v) + QLatin1Char('%');
        return paren ? QLatin1Char('(') + t + QLatin1Char(')') : t;
    };
    const QString cap = QStringLiteral("Cap");
    QCOMPARE(sliceLabelText(coShowLabel | coShowValue | coShowPercent, cap, 12.5f, 25, fmt),
             QStringLiteral("Cap<br>12.5 (25%)"));
    QCOMPARE(sliceLabelText(coShowLabel | coShowPercent, cap, 12.5f, 25, fmt), QStringLiteral("Cap<br>25%"));
    QCOMPARE(sliceLabelText(coShowValue, cap, 12.5f, 25, fmt), QStringLiteral("12.5"));
    QCOMPARE(pieHintText(hoPoint | hoSeries | hoValue | hoPercent, true, 2, QString(), cap, 12.5f, 25, fmt),
             QStringLiteral("Point 2<br>Cap<br>12.5<br>25%"));
    // A pie has no rings to name, and an empty caption adds no line.
    QCOMPARE(
        pieHintText(hoPoint | hoSeries | hoPercent, false, 1, QStringLiteral("P"), QString(), 1, 25, fmt),
        QStringLiteral("25%"));
}

QTEST_APPLESS_MAIN(TestPieGeometry)
#include "tst_scpiegeometry.moc"
