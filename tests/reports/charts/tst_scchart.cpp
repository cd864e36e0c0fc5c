/*
 * Exercises the chart widget through its public setters and checks the resulting axis scales, plot
 * geometry, hit tests, hints and images. A test usually fills a Chart of fixed font, colours and
 * size, then calls layout() before it reads scales or pixels, since those are the results of a
 * layout pass. Series, points and value rows count from 1, while the literal arrays count from 0.
 * fillDeliveryChart supplies the 3D bar chart shared by the axis and hover tests.
 */
#include "ChartTestSupport.h"
#include "GoldenImage.h"

#include "reports/charts/SCChart.h"
#include "reports/charts/SCHint.h"

#include <QApplication>
#include <QTest>

using namespace charts;

namespace {

// The chart's hooks reachable from the test.
class Chart : public ChartProbe<TSCChart>
{
public:
    // Font, colours and size are fixed here so that label heights, grabbed pixels and golden
    // images do not follow the desktop's palette or style.
    Chart()
    {
        setFont(chartTestFont());
        SetForeColor(Qt::black);
        SetBackColor(Qt::white);
        SetFontColor(Qt::black);
        SetWallColor(QColor(212, 208, 200));
        SetXGridColor(QColor(128, 128, 128));
        SetYLeftGridColor(QColor(128, 128, 128));
        SetYRightGridColor(QColor(128, 128, 128));
        Legend()->SetColor(Qt::white);
        resize(400, 300);
    }
};

// The delivery performance report's bar chart.
void fillDeliveryChart(Chart &c)
{
    c.BeginUpdate();
    c.Clear(1);
    c.Clear(3);
    c.SetBorderWidth(7);
    c.SetAntiAlias(aaLo);
    c.SetValueFormatLeft(QStringLiteral("%g%%"));
    c.SetOptions(coStaggerXLabel);
    // The data peaks at 47, so this initial maximum is what carries the axis to 100: 99 is rounded
    // up to the next tick of 20.
    c.YLeftInitValue()->SetMax(99);
    c.YLeftInitValue()->SetEnabled(true);
    c.SetHintOptions(hoSeries | hoValue | hoFocus);
    c.Legend()->SetVisible(false);
    c.AddSeries(KindBar, 0, Qt::blue, QStringLiteral("Rates"), 0);
    c.SetNPoint(6);
    const float values[] = {12, 47, 3, 0, 8, 25};
    const char *captions[] = {"Opens", "Clicks", "Bounces", "Unsubs", "Replies", "Other"};
    for (int p = 1; p <= 6; ++p) {
        c.SetValue(1, p, values[p - 1]);
        c.SetPointCaption(p, QString::fromLatin1(captions[p - 1]));
    }
    c.EndUpdate();
}

} // namespace

class TestBarLineChart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { useCLocale(); }
    void deliveryChartAxisAndLabels();
    void rotateAndStaggerExcludeEachOther();
    void bothAxesShareTheirZero();
    void visibleWindowIsClamped();
    void gapsInFlatLinesBarsDominate();
    void singleVisiblePointSitsInTheMiddle();
    void logBaseSetterIgnoresNoBases();
    void hoverTheTopFaceSelectsTheBar();
    void hoverInvertsTheBarAndShowsTheHandlersHint();
    void percentStackedHint();
    void seriesKeepTheirAttributes();
    void goldens_data();
    void goldens();
};

void TestBarLineChart::deliveryChartAxisAndLabels()
{
    Chart c;
    fillDeliveryChart(c);
    c.layout();
    const AxisScale &left = c.YAxisScale(0);
    QVERIFY(left.used);
    QCOMPARE(left.min, 0.0f);
    QCOMPARE(left.max, 100.0f);
    QCOMPARE(left.step, 20.0f);
    QVERIFY(!c.YAxisScale(1).used);
    QCOMPARE(c.FormatAxisValue(false, 100), QStringLiteral("100%"));
    QCOMPARE(c.FormatAxisValue(false, 0), QStringLiteral("0%"));
    // Staggered labels take two text lines and a half below the plot.
    const int th = textHeightWg(QFontMetrics(c.font()));
    // With th = 16 this is 300 - 7 - 32 - 8 = 253: widget height, border, two label lines and half
    // a line of margin.
    QCOMPARE(c.PlotLayout().plot.Bottom, 300 - 7 - 2 * th - th / 2);
    QVERIFY(c.PlotLayout().totalOffset > 0);
    // Six points in equal slots.
    const int slot = c.SlotWidth();
    // Points sit on whole pixels, so a distance may differ from the slot width by one.
    for (int p = 2; p <= 6; ++p)
        QVERIFY(qAbs(c.PointX(p) - c.PointX(p - 1) - slot) <= 1);
}

void TestBarLineChart::rotateAndStaggerExcludeEachOther()
{
    Chart c;
    c.SetOptions(coStaggerXLabel);
    // When both flags arrive together, the one already set gives way: stagger was on, so rotate
    // remains. In the next call rotate is the older flag and is dropped.
    c.SetOptions(coRotateXLabel | coStaggerXLabel);
    QCOMPARE(c.Options(), TCOptions(coRotateXLabel));
    c.SetOptions(coRotateXLabel | coStaggerXLabel | coHideWall);
    QCOMPARE(c.Options(), TCOptions(coStaggerXLabel | coHideWall));
    // With neither flag set before, nothing gives way and both stay. The plot layout then treats
    // the labels as rotated and adds one line.
    Chart fresh;
    fresh.SetOptions(coRotateXLabel | coStaggerXLabel);
    QCOMPARE(fresh.Options(), TCOptions(coRotateXLabel | coStaggerXLabel));
}

void TestBarLineChart::bothAxesShareTheirZero()
{
    Chart c;
    c.SetChart3D(false);
    c.AddSeries(KindBar, 0, Qt::blue, QStringLiteral("L"));
    c.AddSeries(KindLine, 1, Qt::red, QStringLiteral("R"));
    for (int p = 1; p <= 6; ++p) {
        c.SetValue(1, p, p * 8.0f);
        c.SetValue(2, p, p % 2 ? -10.0f : 10.0f);
    }
    c.layout();
    // The left data runs from 8 to 48. Its scale still drops below zero, because the right axis
    // needs -10 and both zeros have to fall on one pixel, which zeroY holds.
    QVERIFY(c.YAxisScale(0).min < 0);
    QCOMPARE(valueToPixel(0, c.YAxisScale(0), c.PlotLayout()),
             valueToPixel(0, c.YAxisScale(1), c.PlotLayout()));
    QCOMPARE(c.PlotLayout().zeroY, valueToPixel(0, c.YAxisScale(0), c.PlotLayout()));
}

void TestBarLineChart::visibleWindowIsClamped()
{
    Chart c;
    c.AddSeries(KindBar, 0, Qt::blue, QString());
    c.SetNVisiblePoint(3);
    // A new chart has six points, so a window of three can start no later than 6 - 3 + 1 = 4.
    c.SetLeftVisiblePoint(10);
    QCOMPARE(c.LeftVisiblePoint(), 4);
    QCOMPARE(c.RightVisiblePoint(), 6);
    // Widening the window pulls its start back to 6 - 5 + 1 = 2, which keeps point 6 as the last
    // one shown.
    c.SetNVisiblePoint(5);
    QCOMPARE(c.LeftVisiblePoint(), 2);
    c.SetNVisiblePoint(7); // more than there are points
    // The oversized request is ignored rather than cut to 6, so the window keeps its 5.
    QCOMPARE(c.NVisiblePoint(), 5);
    c.SetNPoint(4);
    QCOMPARE(c.NVisiblePoint(), 4);
    QCOMPARE(c.LeftVisiblePoint(), 1);
}

void TestBarLineChart::gapsInFlatLinesBarsDominate()
{
    Chart c;
    c.SetChart3D(false);
    c.AddLineSeries(0, Qt::blue, QStringLiteral("L"));
    // Each value equals its point number except the gap at 3, so a flat line chart must end at 6;
    // a gap taken as a value would show as a huge maximum.
    for (int p = 1; p <= 6; ++p)
        c.SetValue(1, p, p == 3 ? GapValue : float(p));
    c.layout();
    QCOMPARE(c.YAxisScale(0).max, 6.0f);
    QVERIFY(!c.render().isNull()); // the gap is drawn as a break
    // As a bar in a 3D chart the same number is an ordinary value and takes over the axis.
    c.SetSeriesKind(1, KindBar);
    c.SetChart3D(true);
    c.layout();
    QVERIFY(c.YAxisScale(0).max > 1e37f);
}

void TestBarLineChart::singleVisiblePointSitsInTheMiddle()
{
    Chart c;
    c.SetChart3D(false);
    c.AddSeries(KindBar, 0, Qt::blue, QString());
    c.AddSeries(KindBar, 0, Qt::red, QString());
    c.SetNPoint(1);
    c.SetValue(1, 1, 5);
    c.SetValue(2, 1, 3);
    QCOMPARE(c.NVisiblePoint(), 1);
    c.layout();
    const TRect &b = c.PlotLayout().plot;
    QCOMPARE(c.PointX(1), b.Left + (b.Right - b.Left) / 2);
    QCOMPARE(c.SlotWidth(), b.Right - b.Left);
    // One point of bars is one group: both bars stack in the middle, and hovering there finds them.
    const QImage image = c.render(aaNone);
    QCOMPARE(image.pixel(c.PointX(1), b.Bottom - 3), QColor(Qt::blue).rgb());
    THintInfo info;
    QVERIFY(c.HitTest(c.PointX(1), b.Bottom - 3, info));
    QCOMPARE(info.ASeries, 1);
    QCOMPARE(info.APoint, 1);
}

void TestBarLineChart::logBaseSetterIgnoresNoBases()
{
    Chart c;
    // Sizes up to 1 leave the base at 0, a linear axis. The sign is dropped, so -10 sets a base of
    // 10.
    c.SetYLeftLogBase(0.5f);
    QCOMPARE(c.YLeftLogBase(), 0.0f);
    c.SetYLeftLogBase(1);
    QCOMPARE(c.YLeftLogBase(), 0.0f);
    c.SetYLeftLogBase(-10);
    QCOMPARE(c.YLeftLogBase(), 10.0f);
    c.AddLineSeries(0, Qt::blue, QString());
    const float values[] = {3, 45, 4500, 120, 0, 9};
    for (int p = 1; p <= 6; ++p)
        c.SetValue(1, p, values[p - 1]);
    c.layout();
    // The scale counts powers of the base, not values: 3 lies between 10^0 and 10^1 and 4500
    // between 10^3 and 10^4, which gives 0 to 4 in steps of 1.
    QCOMPARE(c.YAxisScale(0).min, 0.0f);
    QCOMPARE(c.YAxisScale(0).max, 4.0f);
    QCOMPARE(c.YAxisScale(0).step, 1.0f);
    QVERIFY(!c.render().isNull()); // the 0 has no logarithm and lands off the plot, not on garbage
}

void TestBarLineChart::hoverTheTopFaceSelectsTheBar()
{
    Chart c;
    fillDeliveryChart(c);
    c.layout();
    const int x = c.PointX(2);
    const int top = c.GetPixelY(1, 2, 1);
    THintInfo front;
    QVERIFY(c.HitTest(x, top + 5, front));
    QCOMPARE(front.ASeries, 1);
    QCOMPARE(front.APoint, 2);
    THintInfo face;
    const int d = c.PlotLayout().drawnDepth;
    // Half the depth to the right and a quarter of it up lands on the slanted top face. The hit
    // still carries the front face's rectangle, as the equal Top shows.
    QVERIFY(c.HitTest(x + d / 2, top - d / 4, face));
    QCOMPARE(face.ASeries, 1);
    QCOMPARE(face.APoint, 2);
    QCOMPARE(face.Top, front.Top);
    // hoFocus adds no text: the hint is the caption from hoSeries and the value, in the left axis
    // format, from hoValue. The second position lies in the 7-pixel border.
    QCOMPARE(c.hintAt({x, top + 5}), QStringLiteral("Rates<br>47%"));
    QCOMPARE(c.hintAt({2, 2}), QStringLiteral("(none)"));
}

void TestBarLineChart::hoverInvertsTheBarAndShowsTheHandlersHint()
{
    Chart c;
    fillDeliveryChart(c);
    c.SetShowHint(true);
    c.OnGetHint = [](TSCMain *, int s, int p, int, QString &text) {
        text = QStringLiteral("bar %1/%2").arg(s).arg(p);
    };
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    // Events go straight to the widget, so the test does not depend on where the real pointer is.
    auto move = [&](QPoint at) {
        QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(c.mapToGlobal(at)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&c, &event);
    };
    // Taken before any hover, as the reference for both the inverted and the unmarked state.
    const QImage plain = c.grab().toImage();
    c.layout();
    const int x = c.PointX(2);
    const QPoint onBar(x, c.GetPixelY(1, 2, 1) + 10);
    move(onBar); // the first move after a redraw request is skipped
    move(onBar);
    QVERIFY(c.HintWindow());
    QCOMPARE(c.HintWindow()->Caption(), QStringLiteral("bar 1/2"));
    const THintInfo info = c.StoredHintInfo();
    const QImage marked = c.grab().toImage();
    // The bar's left edge is inverted, the plot beside it is not.
    const QPoint edge(info.Left, (info.Top + info.Bottom) / 2);
    // The XOR flips the red, green and blue bits and spares alpha: opaque blue, ff0000ff, becomes
    // ffffff00.
    QCOMPARE(marked.pixel(edge), QColor(plain.pixel(edge)).rgb() ^ 0x00ffffffu);
    QCOMPARE(marked.pixel(info.Left - 5, info.Top + 2), plain.pixel(info.Left - 5, info.Top + 2));
    // Without hoFocus nothing is marked, though the hint still shows.
    c.SetHintOptions(hoSeries | hoValue);
    // The pointer goes off to the border first, so the bar is entered anew under the changed
    // options.
    move(QPoint(2, 2));
    move(onBar);
    move(onBar);
    QVERIFY(c.HintWindow());
    // Comparing the whole image also proves that the earlier inversion is gone.
    QCOMPARE(c.grab().toImage(), plain);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&c, &leave);
    QVERIFY(!c.HintWindow());
}

void TestBarLineChart::percentStackedHint()
{
    Chart c;
    c.SetChart3D(false);
    c.SetHintOptions(hoValue | hoStackedValue | hoPercent | hoStackedPercent);
    c.AddSeries(KindPercentBar, 0, Qt::blue, QStringLiteral("A"));
    c.AddSeries(KindPercentBar, 0, Qt::red, QStringLiteral("B"));
    c.SetNPoint(2);
    c.SetValue(1, 1, 1);
    c.SetValue(2, 1, 3);
    c.SetValue(1, 2, 1);
    c.SetValue(2, 2, 1);
    c.layout();
    const int x = c.PointX(1);
    // Halfway between the tops of series 2 and series 1 is the middle of the red bar.
    const int y = (c.GetPixelY(2, 1, 1) + c.GetPixelY(1, 1, 1)) / 2;
    // At point 1 the parts are 1 and 3: value 3 with a running sum of 4, share 75% with a running
    // share of 100%.
    QCOMPARE(c.hintAt({x, y}), QStringLiteral("3 (4)<br>75% (100%)"));
}

void TestBarLineChart::seriesKeepTheirAttributes()
{
    Chart c;
    // The four trailing arguments become attributes 3 to 6. Attribute 1 is the axis, and attribute
    // 2, the bar style, is 0 for a line.
    const int s = c.AddLineSeries(1, Qt::red, QStringLiteral("L"), 5, 4, 2, 1);
    QCOMPARE(c.GetSeriesKind(s), 0);
    QCOMPARE((QList<int>{c.GetSeriesAttr(s, 1), c.GetSeriesAttr(s, 2), c.GetSeriesAttr(s, 3),
                         c.GetSeriesAttr(s, 4), c.GetSeriesAttr(s, 5), c.GetSeriesAttr(s, 6)}),
             (QList<int>{1, 0, 5, 4, 2, 1}));
    // The 0x80 bit does not reach the stored kind.
    const int b = c.AddSeries(KindCandlestick | 0x80, 0, Qt::blue, QStringLiteral("C"), 2);
    QCOMPARE(c.GetSeriesKind(b), int(KindCandlestick));
    QCOMPARE(c.GetSeriesAttr(b, 2), 2);
    c.SetValueAt(b, 1, 7, 4);
    QCOMPARE(c.GetValueAt(b, 1, 4), 7.0f);
    const int p = c.AddSeries(KindPercentArea, 0, Qt::blue, QStringLiteral("P"));
    c.SetValue(p, 1, 4);
    c.layout();
    QCOMPARE(c.GetPercent(p, 1), 100.0f);
}

void TestBarLineChart::goldens_data()
{
    // The name does two jobs in goldens(): it picks the branch that builds the chart and it
    // identifies the stored image. A new row needs its own branch, since an unmatched name ends in
    // the high-low chart.
    QTest::addColumn<QString>("name");
    QTest::newRow("stacked bars") << QStringLiteral("chart-stacked-bars");
    QTest::newRow("clustered 3D cylinders") << QStringLiteral("chart-clustered-cylinders");
    QTest::newRow("log line") << QStringLiteral("chart-log-line");
    QTest::newRow("high-low") << QStringLiteral("chart-high-low");
}

void TestBarLineChart::goldens()
{
    QFETCH(QString, name);
    Chart c;
    c.resize(480, 320);
    c.BeginUpdate();
    c.SetBorderWidth(8);
    c.SetTopCaption(QStringLiteral("<center><b>") + name + QStringLiteral("</b></center>"));
    c.SetNPoint(6);
    const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun"};
    for (int p = 1; p <= 6; ++p)
        c.SetPointCaption(p, QString::fromLatin1(months[p - 1]));
    if (name == QLatin1String("chart-stacked-bars")) {
        c.SetChart3D(false);
        // The middle row is negative, so each stack reaches both ways: January goes up to 10 + 20
        // = 30 and down to -5.
        const float rows[3][6] = {{10, 12, 8, 15, 11, 9}, {-5, -3, -6, -2, -4, -1}, {20, 14, 18, 9, 16, 22}};
        const QColor colors[] = {Qt::blue, Qt::red, Qt::green};
        for (int s = 0; s < 3; ++s) {
            c.AddSeries(KindStackedBar, 0, colors[s], QStringLiteral("Series %1").arg(s + 1));
            for (int p = 1; p <= 6; ++p)
                c.SetValue(s + 1, p, rows[s][p - 1]);
        }
        c.SetXCaption(QStringLiteral("Month"));
        c.SetYLeftCaption(QStringLiteral("Count"));
    } else if (name == QLatin1String("chart-clustered-cylinders")) {
        c.SetOptions(coBarShade);
        const float rows[2][6] = {{30, 45, 25, 50, 35, 40}, {20, 35, 40, 30, 45, 25}};
        const QColor colors[] = {QColor(0, 128, 128), QColor(128, 0, 0)};
        for (int s = 0; s < 2; ++s) {
            c.AddSeries(KindClusteredBar, 0, colors[s], QStringLiteral("Series %1").arg(s + 1), 1);
            for (int p = 1; p <= 6; ++p)
                c.SetValue(s + 1, p, rows[s][p - 1]);
        }
    } else if (name == QLatin1String("chart-log-line")) {
        c.SetChart3D(false);
        c.SetYLeftLogBase(10);
        c.AddLineSeries(0, Qt::blue, QStringLiteral("Sent"), 1, 3, 2, 0);
        c.AddLineSeries(0, Qt::red, QStringLiteral("Bounced"), 5, 3, 1, 1);
        const float rows[2][6] = {{3, 40, 520, 4500, 800, 60}, {1, 8, GapValue, 90, 12, 5}};
        for (int s = 0; s < 2; ++s)
            for (int p = 1; p <= 6; ++p)
                c.SetValue(s + 1, p, rows[s][p - 1]);
    } else {
        c.SetChart3D(false);
        c.AddSeries(KindHighLowClose, 0, Qt::blue, QStringLiteral("Range"));
        c.AddSeries(KindCandlestick, 1, Qt::red, QStringLiteral("Day"));
        const float hlc[3][6] = {{10, 12, 9, 14, 13, 11}, {4, 5, 3, 6, 7, 5}, {8, 6, 5, 10, 12, 7}};
        // The rows are in the order high, low, open, close. January opens at 42 and closes at 48,
        // a rising day; February falls from 50 to 44.
        const float ohlc[4][6] = {{50, 55, 52, 58, 60, 57},
                                  {40, 42, 44, 46, 47, 43},
                                  {42, 50, 48, 52, 52, 55},
                                  {48, 44, 48, 56, 58, 45}};
        for (int r = 0; r < 3; ++r)
            for (int p = 1; p <= 6; ++p)
                c.SetValueAt(1, p, hlc[r][p - 1], r + 1);
        for (int r = 0; r < 4; ++r)
            for (int p = 1; p <= 6; ++p)
                c.SetValueAt(2, p, ohlc[r][p - 1], r + 1);
    }
    c.EndUpdate();
    // The comparison gives an empty text on a match and otherwise the reason, which becomes the
    // failure message.
    const QString why = golden::compare(c.render(aaHi), name);
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

QTEST_MAIN(TestBarLineChart)
#include "tst_scchart.moc"
