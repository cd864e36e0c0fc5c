/*
 * Checks the pie renderer on plain images, without a chart widget. A fixture turns raw values into
 * percentages per ring and exposes them to the scene through callbacks; the tests then compare
 * drawn pixels with hit results at chosen points. Boxes are at most 200 pixels wide and high on a
 * 220 pixel image, and coordinates in the tests are worked out from those sizes.
 */
#include "reports/charts/PieDraw.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace charts;

namespace {

// Series s takes entry (s - 1) % 4, so a fifth series would be blue again.
const QColor Colors[] = {Qt::blue, Qt::red, Qt::green, Qt::cyan};

// Needs at least one ring, and as many values in each further ring as in the first, whose size
// sets the series count. The percent callback captures this, so a copied fixture's scene would
// still read the rings of the original.
struct PieFixture
{
    PieFixture(TRect box, bool doughnut, bool is3D, QList<QList<float>> ringValues)
    {
        for (const QList<float> &values : ringValues)
            rings << piePercents(values);
        scene.pie = box;
        scene.doughnut = doughnut;
        scene.is3D = is3D;
        scene.seriesCount = int(rings.first().size());
        scene.pointCount = int(rings.size());
        scene.percent = [this](int s, int p) { return rings[p - 1][s - 1]; };
        scene.color = [](int s) { return Colors[(s - 1) % 4]; };
    }

    QImage draw()
    {
        QImage image(220, 220, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        PieRenderer(scene).drawShapes(p);
        return image;
    }

    bool hit(QPoint at, PieHit &out)
    {
        // The mask starts white, and the renderer paints candidate shapes on it through the
        // painter. The callback reports whether the pixel asked for has turned black; it checks
        // the bounds first because QImage::pixel is not valid outside the image.
        QImage mask(220, 220, QImage::Format_RGB32);
        mask.fill(Qt::white);
        QPainter p(&mask);
        out = {};
        return PieRenderer(scene).hitTest(
            p, at, [&](QPoint pt) { return mask.rect().contains(pt) && mask.pixel(pt) == qRgb(0, 0, 0); },
            out);
    }

    // Percentages, not raw values, as rings[point - 1][series - 1] with the innermost ring first.
    QList<QList<float>> rings;
    PieScene scene;
};

} // namespace

class TestPieDraw : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void allZeroPaintsNothing();
    void singleSliceIsTheWholeEllipse();
    void flatPieHitsEachQuadrant();
    void wallOf3DPieBelongsToItsSlice();
    void doughnutHitFindsRingAndSlice();
    void doughnutWallHitsTheFaceAbove();
    void focusTwiceLeavesNoMark();
};

void TestPieDraw::allZeroPaintsNothing()
{
    for (bool is3D : {false, true}) {
        // The 3D box is half as high as it is wide, the shape of the tilted ellipse.
        PieFixture f({0, 0, 200, is3D ? 100 : 200}, false, is3D, {{0, 0, 0}});
        const QImage image = f.draw();
        QImage white(image.size(), image.format());
        white.fill(Qt::white);
        QCOMPARE(image, white);
        PieHit hit;
        QVERIFY(!f.hit({100, 50}, hit));
    }
}

void TestPieDraw::singleSliceIsTheWholeEllipse()
{
    // The shares are 0, 100 and 0%, so series 2 must fill everything in red. The points lie near
    // the rim on four sides and beside the centre, where a gap or a stray empty slice would show.
    PieFixture f({0, 0, 200, 200}, false, false, {{0, 7, 0}});
    const QImage image = f.draw();
    for (QPoint at : {QPoint(104, 6), QPoint(5, 100), QPoint(195, 100), QPoint(100, 195), QPoint(110, 100)})
        QCOMPARE(image.pixel(at), QColor(Qt::red).rgb());
}

void TestPieDraw::flatPieHitsEachQuadrant()
{
    PieFixture f({0, 0, 200, 200}, false, false, {{1, 1, 1, 1}});
    // Four slices of 25% run clockwise from twelve o'clock: upper right, lower right, lower left,
    // upper left.
    const QList<std::pair<QPoint, int>> cases{{{150, 50}, 1}, {{150, 150}, 2}, {{50, 150}, 3}, {{50, 50}, 4}};
    const QImage image = f.draw();
    for (const auto &[at, series] : cases) {
        PieHit hit;
        QVERIFY(f.hit(at, hit));
        QCOMPARE(hit.series, series);
        QCOMPARE(hit.point, 1);
        QCOMPARE(image.pixel(at), Colors[series - 1].rgb());
    }
    PieHit hit;
    // Inside the bounding box but outside the circle: about 130 from the centre, with a radius of
    // 100.
    QVERIFY(!f.hit({8, 8}, hit));
}

void TestPieDraw::wallOf3DPieBelongsToItsSlice()
{
    // An ellipse 200 x 100 with walls 20 deep: halves to the right and the left.
    PieFixture f({0, 0, 200, 100}, false, true, {{1, 1}});
    PieHit hit;
    // At x = 150 the ellipse ends near y = 93 and the wall near 113, so y = 108 is on the wall.
    QVERIFY(f.hit({150, 108}, hit));
    QCOMPARE(hit.series, 1);
    QVERIFY(f.hit({50, 108}, hit));
    QCOMPARE(hit.series, 2);
    // Below the centre the wall ends at y = 120.
    QVERIFY(!f.hit({100, 125}, hit));
    // The front wall is the darkened slice colour.
    QCOMPARE(f.draw().pixel(150, 108), QColor(0, 0, 255 - 32).rgb());
}

void TestPieDraw::doughnutHitFindsRingAndSlice()
{
    // Two rings: ring 1 is (32, 32, 168, 168), the hole (65, 65, 135, 135).
    PieFixture f({0, 0, 200, 200}, true, false, {{1, 1}, {1, 3}});
    // Each case is position, ring, series. Ring 1 is split 50/50 and ring 2 25/75. The point (190,
    // 100) lies at exactly 25%, where the first slice of ring 2 ends, so it belongs to the second.
    const QList<std::tuple<QPoint, int, int>> cases{
        {{160, 100}, 1, 1}, {{40, 100}, 1, 2}, {{100, 10}, 2, 1}, {{190, 100}, 2, 2}, {{100, 180}, 2, 2}};
    for (const auto &[at, point, series] : cases) {
        PieHit hit;
        QVERIFY(f.hit(at, hit));
        QCOMPARE(hit.point, point);
        QCOMPARE(hit.series, series);
    }
    PieHit hit;
    QVERIFY(!f.hit({100, 100}, hit));
    QCOMPARE(f.draw().pixel(100, 100), QColor(Qt::white).rgb());
}

void TestPieDraw::doughnutWallHitsTheFaceAbove()
{
    PieFixture f({0, 0, 200, 100}, true, true, {{3, 7}});
    PieHit hit;
    // Ten pixels below the ellipse's lower edge, on the outer wall. The face above it is at 50%,
    // within slice 2, which runs from 30% to 100%.
    QVERIFY(f.hit({100, 110}, hit));
    QCOMPARE(hit.point, 1);
    QCOMPARE(hit.series, 2);
    QVERIFY(!f.hit({100, 130}, hit));
}

void TestPieDraw::focusTwiceLeavesNoMark()
{
    for (bool doughnut : {false, true}) {
        PieFixture f({0, 0, 200, 200}, doughnut, false, {{1, 1, 2}, {2, 1, 1}});
        QImage image = f.draw();
        const QImage before = image;
        // Series 2 in both rounds; the doughnut marks it in its outer ring, the pie at point 1.
        const PieHit hit{2, doughnut ? 2 : 1};
        auto focus = [&]() {
            QPainter p(&image);
            // Inverts the destination pixels, so drawing the same mark again restores them. This
            // holds only if both calls touch the same pixels equally often.
            p.setCompositionMode(QPainter::RasterOp_NotDestination);
            PieRenderer(f.scene).drawFocus(p, hit);
        };
        focus();
        // Without this check the test would also pass if no focus mark were drawn at all.
        QVERIFY(image != before);
        focus();
        QCOMPARE(image, before);
    }
}

QTEST_APPLESS_MAIN(TestPieDraw)
#include "tst_scpiedraw.moc"
