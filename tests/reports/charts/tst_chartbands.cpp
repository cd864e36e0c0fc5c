// The shapes of a supersampled chart are drawn in horizontal bands on several threads and each band is
// reduced as soon as the rows it reads are drawn: the image must be the one a single painter gives,
// pixel for pixel, for any number of bands, with shapes that cross the band edges of every kind.
#include "ChartTestSupport.h"

#include "reports/charts/SCChart.h"
#include "reports/charts/SCPie.h"

#include <QApplication>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

using namespace charts;

namespace {

template <class Control> void prepare(Control &c, QSize size)
{
    c.setFont(chartTestFont());
    c.SetForeColor(Qt::black);
    c.SetBackColor(Qt::white);
    c.SetFontColor(Qt::black);
    c.Legend()->SetColor(Qt::white);
    c.resize(size);
}

using Chart = ChartProbe<TSCChart>;
using Pie = ChartProbe<TSCPie>;

QColor colorOf(int s)
{
    return QColor::fromHsv((s * 67) % 360, 200, 220);
}

// Every bar style side by side in 3D, shaded, with negative values so shapes cross the zero line.
void barStyles(Chart &c)
{
    c.SetOptions(coBarShade);
    c.SetNPoint(5);
    c.SetNVisiblePoint(5);
    for (int s = 1; s <= 4; ++s) {
        c.AddSeries(KindClusteredBar, 0, colorOf(s), QStringLiteral("Style %1").arg(s), s - 1);
        for (int p = 1; p <= 5; ++p)
            c.SetValue(s, p, float((s * 17 + p * 29) % 60 - 15));
    }
}

// Stacked boxes and pyramids, then plain bars in front, in 3D.
void stackedBars(Chart &c)
{
    c.SetNPoint(8);
    c.SetNVisiblePoint(8);
    c.AddSeries(KindStackedBar, 0, colorOf(1), QStringLiteral("A"), 0);
    c.AddSeries(KindStackedBar, 0, colorOf(2), QStringLiteral("B"), 3);
    c.AddSeries(KindBar, 1, colorOf(3), QStringLiteral("C"), 2);
    for (int s = 1; s <= 3; ++s)
        for (int p = 1; p <= 8; ++p)
            c.SetValue(s, p, float(5 + (s * 11 + p * 7) % 30));
    c.Legend()->SetAlignment(laBottom);
}

// Flat lines of every marker, width and dash, with a gap, and a step line.
void flatLines(Chart &c)
{
    c.SetChart3D(false);
    c.SetNPoint(40);
    c.SetNVisiblePoint(40);
    for (int s = 1; s <= 5; ++s) {
        c.AddLineSeries(0, colorOf(s), QStringLiteral("L%1").arg(s), s, 3, 1 + s % 3, (s - 1) % 5);
        for (int p = 1; p <= 40; ++p)
            c.SetValue(s, p, float(50 + 40 * std::sin(p * 0.4 + s)));
    }
    c.SetValue(2, 17, GapValue);
    c.AddSeries(KindStepLine, 1, colorOf(6), QStringLiteral("Step"));
    for (int p = 1; p <= 40; ++p)
        c.SetValue(6, p, float((p * 13) % 40));
}

// Lines as 3D ribbons over areas.
void ribbonsAndAreas(Chart &c)
{
    c.SetNPoint(12);
    c.SetNVisiblePoint(12);
    c.AddSeries(KindLine, 0, colorOf(1), QStringLiteral("Line"));
    c.AddSeries(KindStackedArea, 0, colorOf(2), QStringLiteral("Area 1"));
    c.AddSeries(KindStackedArea, 0, colorOf(3), QStringLiteral("Area 2"));
    for (int s = 1; s <= 3; ++s)
        for (int p = 1; p <= 12; ++p)
            c.SetValue(s, p, float(10 + (s * 23 + p * 17) % 50));
}

void highLow(Chart &c)
{
    c.SetChart3D(false);
    c.SetNPoint(10);
    c.SetNVisiblePoint(10);
    c.AddSeries(KindOpenHighLowClose, 0, colorOf(1), QStringLiteral("Range"));
    c.AddSeries(KindCandlestick, 1, colorOf(2), QStringLiteral("Day"));
    for (int p = 1; p <= 10; ++p) {
        const float base = float(40 + (p * 13) % 20);
        for (int s = 1; s <= 2; ++s) {
            c.SetValueAt(s, p, base + 10, 1); // high
            c.SetValueAt(s, p, base - 10, 2); // low
            c.SetValueAt(s, p, base + (p % 2 ? 4 : -4), 3);
            c.SetValueAt(s, p, base + (p % 2 ? -3 : 3), 4);
        }
        c.SetValue(1, p, base + 10);
        c.SetValue(2, p, base + 10);
    }
}

void fillPie(Pie &p, bool doughnut, bool is3D)
{
    p.SetKind(doughnut ? ckDoughnut : ckPie);
    p.SetChart3D(is3D);
    p.SetOptions(coShowPercent | coShowLabel);
    p.SetNSeries(9);
    p.SetNPoint(doughnut ? 3 : 1);
    for (int s = 1; s <= 9; ++s) {
        p.SetSeriesCaption(s, QStringLiteral("Domain %1").arg(s));
        for (int pt = 1; pt <= p.NPoint(); ++pt)
            p.SetValue(s, pt, float(1 + (s * 7 + pt * 3) % 11));
    }
}

using Render = std::function<QImage(int bands, TAntiAlias aa)>;

template <class Control> Render renderer(const std::function<void(Control &)> &fill, QSize size)
{
    auto chart = std::make_shared<Control>();
    prepare(*chart, size);
    chart->BeginUpdate();
    chart->SetTopCaption(QStringLiteral("<center><b>Bands</b></center>"));
    fill(*chart);
    chart->EndUpdate();
    return [chart](int bands, TAntiAlias aa) {
        chart->SetDrawBands(bands);
        return chart->render(aa);
    };
}

// A chart whose shape pass fails in the bands that reach a given row.
class FailingChart : public Chart
{
public:
    int failAtRow = -1;

protected:
    void DrawChart(QPainter &canvas, bool textPass) override
    {
        if (!textPass && failAtRow >= 0 && canvas.clipBoundingRect().toRect().contains(QPoint(0, failAtRow)))
            throw std::runtime_error("drawing failed");
        Chart::DrawChart(canvas, textPass);
    }
};

} // namespace

Q_DECLARE_METATYPE(Render)

class TestChartBands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useCLocale(); }
    void bandsGiveTheImageOfOnePainter_data();
    void bandsGiveTheImageOfOnePainter();
    void aFailingBandFailsTheDrawingAndTheNextOneWorks();
};

void TestChartBands::bandsGiveTheImageOfOnePainter_data()
{
    QTest::addColumn<Render>("render");
    const QSize size(480, 320);
    QTest::newRow("bar styles") << renderer<Chart>(barStyles, size);
    QTest::newRow("stacked bars") << renderer<Chart>(stackedBars, size);
    QTest::newRow("flat lines") << renderer<Chart>(flatLines, size);
    QTest::newRow("ribbons and areas") << renderer<Chart>(ribbonsAndAreas, size);
    QTest::newRow("high-low") << renderer<Chart>(highLow, size);
    QTest::newRow("3D pie") << renderer<Pie>([](Pie &p) { fillPie(p, false, true); }, size);
    QTest::newRow("flat doughnut") << renderer<Pie>([](Pie &p) { fillPie(p, true, false); }, size);
    QTest::newRow("3D doughnut") << renderer<Pie>([](Pie &p) { fillPie(p, true, true); }, size);
    // Odd sizes: the last band is short and the rows do not halve evenly.
    QTest::newRow("odd size") << renderer<Chart>(barStyles, QSize(333, 211));
}

void TestChartBands::bandsGiveTheImageOfOnePainter()
{
    QFETCH(Render, render);
    for (TAntiAlias aa : {aaHi, aaLo}) {
        const QImage single = render(1, aa);
        QVERIFY(!single.isNull());
        for (int bands : {2, 3, 7, 16}) {
            const QImage banded = render(bands, aa);
            QVERIFY2(banded == single,
                     qPrintable(QStringLiteral("%1 bands, filter %2").arg(bands).arg(int(aa))));
        }
    }
}

void TestChartBands::aFailingBandFailsTheDrawingAndTheNextOneWorks()
{
    FailingChart c;
    prepare(c, QSize(480, 320));
    c.BeginUpdate();
    barStyles(c);
    c.EndUpdate();
    c.SetDrawBands(1);
    const QImage single = c.render(aaHi);
    c.SetDrawBands(4);
    for (int row : {0, 300, 639}) { // the first, a middle and the last band
        c.failAtRow = row;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, c.render(aaHi));
    }
    c.failAtRow = -1;
    QVERIFY(c.render(aaHi) == single);
}

QTEST_MAIN(TestChartBands)
#include "tst_chartbands.moc"
