/*
 * Drives a pie chart widget through a probe subclass and checks what a user would see: slice
 * colours, percentages, labels, hover hints, clicks and rendered images. Each test builds its own
 * chart, sets kind, options and values, and then asks for percentages, hit results or pictures.
 * Positions are derived from the laid-out pie rectangle rather than hard-coded, so tests call
 * layout() or show the window before reading it. Series and points are numbered from 1, and series
 * 0 in a hit result means that nothing was found.
 */
#include "ChartTestSupport.h"
#include "GoldenImage.h"

#include "reports/charts/SCPie.h"

#include <QApplication>
#include <QTest>

using namespace charts;

namespace {

// Fixes font, colours and size in one place, so that label boxes, pie rectangles and golden images
// start from the same state in each test.
class Pie : public ChartProbe<TSCPie>
{
public:
    Pie()
    {
        setFont(chartTestFont());
        SetForeColor(Qt::black);
        SetBackColor(Qt::white);
        SetFontColor(Qt::black);
        Legend()->SetColor(Qt::white);
        resize(400, 300);
    }
};

// The delivery performance report's pie: share of mail sent per domain.
void fillDeliveryPie(Pie &p)
{
    // BeginUpdate and EndUpdate must stay paired around the setters.
    p.BeginUpdate();
    p.Clear(0);
    p.SetOptions(coShowPercent);
    // Works only while the chart is a pie, because a doughnut ignores this setter.
    p.SetExploded(false);
    p.SetPercentExplode(30);
    p.SetHintOptions(hoSeries | hoPercent | hoFocus);
    p.SetNSeries(6);
    p.SetNPoint(1);
    p.SetBorderWidth(10);
    p.Legend()->SetAlignment(laRight);
    p.Legend()->SetMaxWidth(50);
    // The values add up to 1000, so each percentage is a tenth of its value: 12, 47, 3, 8, 25 and
    // 5. The hover test relies on these shares.
    const float values[] = {120, 470, 30, 80, 250, 50};
    const char *domains[] = {"mail.example", "post.example", "inbox.example",
                             "net.example",  "web.example",  "other"};
    for (int s = 1; s <= 6; ++s) {
        p.SetValue(s, 1, values[s - 1]);
        p.SetSeriesCaption(s, QString::fromLatin1(domains[s - 1]));
    }
    p.EndUpdate();
}

} // namespace

class TestPieChart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected texts contain formatted numbers, which must not depend on the machine's locale.
    void initTestCase() { useCLocale(); }
    void newSlicesTakeTheColourTable();
    void settersKeepTheirRules();
    void percentagesAndLabels();
    void deliveryPieHovers();
    void doughnutHintNamesItsRing();
    void pressAndReleaseOnDifferentSlicesIsNoClick();
    void goldens_data();
    void goldens();
};

void TestPieChart::newSlicesTakeTheColourTable()
{
    Pie p;
    p.SetNSeries(13);
    QCOMPARE(p.GetSeriesColor(1), QColor(0, 0, 255));
    QCOMPARE(p.GetSeriesColor(2), QColor(255, 0, 0));
    QCOMPARE(p.GetSeriesColor(12), QColor(128, 128, 0));
    // The table holds twelve colours and then starts over, so series 13 is blue like series 1.
    QCOMPARE(p.GetSeriesColor(13), QColor(0, 0, 255));
    p.SetNSeries(3);
    QCOMPARE(p.NSeries(), 3);
    // Shrinking from 13 series to 3 must also cut the explode flags to one per series.
    QCOMPARE(p.ExplodeFlags(), (QList<bool>{false, false, false}));
    QCOMPARE(p.NPoint(), 1);
}

void TestPieChart::settersKeepTheirRules()
{
    Pie p;
    p.SetNSeries(2);
    // A value of 51 is refused, not clamped: the 30 that the chart started with stays. Zero is
    // accepted.
    p.SetPercentExplode(51);
    QCOMPARE(p.PercentExplode(), 30);
    p.SetPercentExplode(0);
    QCOMPARE(p.PercentExplode(), 0);
    p.SetKind(ckDoughnut);
    // The flags exist only for a pie. Switching to a doughnut empties them, and switching back
    // builds one per series again.
    QVERIFY(p.ExplodeFlags().isEmpty());
    p.SetExploded(false); // only a pie explodes
    QVERIFY(p.Exploded());
    p.SetKind(ckPie);
    QCOMPARE(p.ExplodeFlags().size(), 2);
    p.SetExploded(false);
    QVERIFY(!p.Exploded());
}

void TestPieChart::percentagesAndLabels()
{
    Pie p;
    p.SetNSeries(3);
    p.SetValue(1, 1, 1);
    p.SetValue(2, 1, -1); // counts by its absolute value
    p.SetValue(3, 1, 2);
    p.SetSeriesCaption(1, QStringLiteral("A"));
    p.SetOptions(coShowLabel | coShowValue | coShowPercent);
    p.layout();
    // The absolute values 1, 1 and 2 total 4, so the negative slice gets 1 / 4 = 25%.
    QCOMPARE(p.GetPercent(2, 1), 25.0f);
    QCOMPARE(p.GetPercent(3, 1), 50.0f);
    // The percentage stands in parentheses only when it follows the value; without the value it is
    // bare, as checked below.
    QCOMPARE(p.SliceLabel(1, 1), QStringLiteral("A<br>1 (25%)"));
    p.SetOptions(coShowLabel | coShowPercent);
    QCOMPARE(p.SliceLabel(1, 1), QStringLiteral("A<br>25%"));
    // The pie gives up the label box on every side.
    const TRect withLabels = p.PieRect();
    p.SetOptions(0);
    p.layout();
    QVERIFY(p.PieRect().width() > withLabels.width());
    QVERIFY(p.LabelSize().isEmpty());
    // All zero: no slice to find.
    for (int s = 1; s <= 3; ++s)
        p.SetValue(s, 1, 0);
    p.layout();
    QCOMPARE(p.GetPercent(1, 1), 0.0f);
    const TRect r = p.PieRect();
    QCOMPARE(p.hit({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}).ASeries, 0);
}

void TestPieChart::deliveryPieHovers()
{
    Pie p;
    fillDeliveryPie(p);
    p.layout();
    const TRect r = p.PieRect();
    const QPoint c((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    // The second slice (47%) runs from 12% to 59%: right and below the centre.
    QCOMPARE(p.hintAt(c + QPoint(r.width() / 4, r.height() / 8)), QStringLiteral("post.example<br>47%"));
    // Half the height down from the centre is the ellipse's lower edge. The wall is a tenth of the
    // width deep, so another twentieth lands halfway down it. Straight down is 50%, which lies
    // within the second slice.
    const THintInfo below = p.hit(c + QPoint(0, r.height() / 2 + r.width() / 20));
    QCOMPARE(below.ASeries, 2); // its wall, below the ellipse
    QCOMPARE(p.hintAt(QPoint(2, 2)), QStringLiteral("(none)"));
}

void TestPieChart::doughnutHintNamesItsRing()
{
    Pie p;
    p.SetKind(ckDoughnut);
    p.SetChart3D(false);
    p.SetNSeries(2);
    p.SetNPoint(2);
    p.SetSeriesCaption(1, QStringLiteral("A"));
    p.SetPointCaption(2, QStringLiteral("Outer"));
    // Equal values split both rings in half, so slice 1 covers the right side, where both probes
    // below are made.
    for (int s = 1; s <= 2; ++s)
        for (int pt = 1; pt <= 2; ++pt)
            p.SetValue(s, pt, 1);
    p.layout();
    const TRect r = p.PieRect();
    const QPoint c((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    // Three pixels inside the right edge is the outer ring, which is the last point, here 2.
    QCOMPARE(p.hintAt(QPoint(c.x() + r.width() / 2 - 3, c.y())), QStringLiteral("Outer<br>A<br>1<br>50%"));
    // Ring 1 of 2 is the inner one. Its point has no caption, so the hint falls back to "Point 1".
    const TRect inner = ringRect(TRect{r.Left, r.Top, r.Right, r.Bottom}, 1, 2, false);
    QCOMPARE(p.hintAt(QPoint(inner.Right - 3, c.y())), QStringLiteral("Point 1<br>A<br>1<br>50%"));
    // The centre lies in the hole and belongs to no slice.
    QCOMPARE(p.hintAt(c), QStringLiteral("(none)"));
}

void TestPieChart::pressAndReleaseOnDifferentSlicesIsNoClick()
{
    Pie p;
    p.SetChart3D(false);
    p.SetNSeries(2);
    p.SetValue(1, 1, 1);
    p.SetValue(2, 1, 1);
    p.Legend()->SetVisible(false);
    QList<int> clicks;
    // Records only the series number of each reported click.
    p.OnClickOnChart = [&](TSCMain *, Qt::KeyboardModifiers, int s, int, int) { clicks << s; };
    p.show();
    // This test makes no layout() call, so the pie rectangle is read only once the window is
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    const TRect r = p.PieRect();
    // Two equal slices: series 1 fills the right half and series 2 the left.
    const QPoint right((r.Left + r.Right) / 2 + r.width() / 4, (r.Top + r.Bottom) / 2);
    const QPoint left((r.Left + r.Right) / 2 - r.width() / 4, (r.Top + r.Bottom) / 2);
    QTest::mousePress(&p, Qt::LeftButton, {}, right);
    QTest::mouseRelease(&p, Qt::LeftButton, {}, left);
    QVERIFY(clicks.isEmpty());
    QTest::mousePress(&p, Qt::LeftButton, {}, left);
    QTest::mouseRelease(&p, Qt::LeftButton, {}, left);
    // Exactly one entry also shows that the mismatched pair before left no late click behind.
    QCOMPARE(clicks, QList<int>{2});
}

void TestPieChart::goldens_data()
{
    // The name both selects the chart built in goldens() and identifies the stored image. Any name
    // other than the 3D one builds the doughnut, so a new row needs its own branch there.
    QTest::addColumn<QString>("name");
    QTest::newRow("3D pie with labels") << QStringLiteral("pie-3d-labels");
    QTest::newRow("doughnut") << QStringLiteral("pie-doughnut");
}

void TestPieChart::goldens()
{
    QFETCH(QString, name);
    Pie p;
    p.resize(480, 320);
    if (name == QLatin1String("pie-3d-labels")) {
        fillDeliveryPie(p);
        p.SetTopCaption(QStringLiteral("<center><b>Sent by domain</b></center>"));
    } else {
        p.BeginUpdate();
        p.SetKind(ckDoughnut);
        p.SetOptions(coShowValue);
        p.SetNSeries(4);
        p.SetNPoint(3);
        for (int s = 1; s <= 4; ++s) {
            p.SetSeriesCaption(s, QStringLiteral("Slice %1").arg(s));
            // Gives uneven but repeatable values from 1 to 7, never 0, so no slice vanishes. For
            // example, s = 1 and pt = 1 give 8 % 7 + 1 = 2.
            for (int pt = 1; pt <= 3; ++pt)
                p.SetValue(s, pt, float((s * 3 + pt * 5) % 7 + 1));
        }
        p.EndUpdate();
    }
    // An empty result means a match; otherwise the text says why the comparison failed and becomes
    // the test's message.
    const QString why = golden::compare(p.render(aaHi), name);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

QTEST_MAIN(TestPieChart)
#include "tst_scpie.moc"
