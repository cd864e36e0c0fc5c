/*
 * Checks bitmap reduction, legend layout, drawing helpers and the behaviour of a whole chart, from
 * captions to mouse hovering. The bitmap tests build a source image from a pixel function, reduce
 * it and compare the result with hand-computed values or with a slow reference filter in doubles.
 * The chart tests fill a TestChart, draw it, and only then read its layout and look for known
 * colours in the image. Where a position depends on the font, the expected value is worked out
 * from the font's metrics, so it holds for whatever font the chart has.
 */
#include "ChartTestSupport.h"

#include "reports/charts/SCHint.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Calls pixel row by row from the top, left to right in each row. A callback that keeps state,
// such as the noise generator below, depends on this fixed order to give the same image on every
// run.
QImage rgbImage(int w, int h, const std::function<QColor(int, int)> &pixel)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, pixel(x, y));
    return image;
}

// The region must lie inside the image. QRect's right() and bottom() are the last pixels inside
// it, hence the <= in both loops.
QSet<QRgb> coloursIn(const QImage &image, const QRect &region)
{
    QSet<QRgb> colours;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            colours.insert(image.pixel(x, y));
    return colours;
}

// Only exact matches count, so pixels blended at a smoothed edge are left out.
int countIn(const QImage &image, const QRect &region, QColor colour)
{
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

// The triangle filter written straight from its definition, in doubles: horizontal pass into an image
// of the target's width and the source's height, then the vertical pass, each rounded and clamped.
QImage referenceResample(const QImage &source, QSize target)
{
    // Filters one row or column; sample(k) returns the three channels of source pixel k. The scale
    // puts the first and last target pixels on the first and last source pixels: from 4 to 2 it is
    // 1/3, with centres at 0 and 3. Both counts must be at least 2, or the scale becomes zero or a
    // division by zero.
    auto pass = [](int targetCount, int sourceCount, auto sample) {
        const double scale = double(targetCount - 1) / (sourceCount - 1);
        std::vector<std::array<int, 3>> out(static_cast<size_t>(targetCount));
        for (int i = 0; i < targetCount; ++i) {
            const double centre = i / scale;
            double sum[3] = {0, 0, 0};
            // The triangle reaches 1 / scale source pixels to each side, so 3 when going from 4 to
            // 2. Rounding outwards can add pixels at or past its foot, which the test on d skips.
            for (int j = int(std::floor(centre - 1 / scale)); j <= int(std::ceil(centre + 1 / scale)); ++j) {
                const double d = std::fabs(centre - j) * scale;
                if (d >= 1)
                    continue;
                // The two edges mirror differently: on the left pixel 0 is not repeated (-1 reads
                // 1), on the right the last pixel is (with 4 pixels, 4 reads 3 and 5 reads 2).
                const int k = j < 0 ? -j : (j >= sourceCount ? 2 * sourceCount - j - 1 : j);
                const std::array<int, 3> v = sample(k);
                // The factor scale brings the sum of the weights close to 1; nothing is divided by
                // the actual sum, so a small drift stays in the result.
                for (int c = 0; c < 3; ++c)
                    sum[c] += v[size_t(c)] * (1 - d) * scale;
            }
            for (int c = 0; c < 3; ++c)
                out[size_t(i)][size_t(c)] = std::clamp(int(std::lround(sum[c])), 0, 255);
        }
        return out;
    };
    // Holds the horizontal results as rows[y][x], already rounded to whole levels, and the
    // vertical pass reads those rounded values. Keeping doubles here would give a slightly
    // different reference.
    std::vector<std::vector<std::array<int, 3>>> rows;
    for (int y = 0; y < source.height(); ++y)
        rows.push_back(pass(target.width(), source.width(), [&](int x) {
            const QRgb p = source.pixel(x, y);
            return std::array<int, 3>{qRed(p), qGreen(p), qBlue(p)};
        }));
    QImage result(target, QImage::Format_RGB32);
    for (int x = 0; x < target.width(); ++x) {
        const auto column =
            pass(target.height(), source.height(), [&](int y) { return rows[size_t(y)][size_t(x)]; });
        for (int y = 0; y < target.height(); ++y) {
            const auto &c = column[size_t(y)];
            result.setPixel(x, y, qRgb(c[0], c[1], c[2]));
        }
    }
    return result;
}

// Gives each series one point whose value is its own number. The green channel stays within 255
// for up to 7 series. Captions and colours are set here, so a test that wants others must set them
// after this call; the legend tests measure the text "Series 2" and rely on this caption.
void fill(TestChart &chart, int series)
{
    chart.BeginUpdate();
    chart.SetNSeries(series);
    for (int s = 1; s <= series; ++s) {
        chart.SetSeriesCaption(s, QStringLiteral("Series %1").arg(s));
        chart.SetSeriesColor(s, QColor(0, 100 + 20 * s, 200));
        chart.SetValue(s, 1, float(s));
    }
    chart.EndUpdate();
}

} // namespace

// The class has no fields: each slot builds the images and charts it needs, so the slots can run
// alone or in any order.
class TestChartFrame : public QObject
{
    Q_OBJECT

private slots:
    void halvingAveragesEachBlockTruncated()
    {
        // The sums 46, 86 and 127 all leave a remainder: 127 / 4 is 31.75, which must give 31, so
        // a version that rounds would fail.
        const QColor block[4] = {{10, 20, 30}, {11, 21, 31}, {12, 22, 32}, {13, 23, 34}};
        // The right-hand block has other values, so a pixel taken from the neighbouring block
        // would show in either average.
        const QImage source = rgbImage(
            4, 2, [&](int x, int y) { return x < 2 ? block[(y * 2) + x] : QColor(255, 255, 255 - x - y); });
        QImage target(2, 1, QImage::Format_RGB32);
        HalveBitmap(source, target);
        QCOMPARE(target.pixelColor(0, 0), QColor(11, 21, 31)); // 46/4, 86/4, 127/4
        QCOMPARE(target.pixelColor(1, 0), QColor(255, 255, (253 + 252 + 252 + 251) / 4));
    }

    void resamplingWeighsByTheTriangleWithMirroredEdges()
    {
        // Each column's value per channel; all rows alike, so the vertical pass keeps what the horizontal
        // one gives (its weights sum to 1).
        const int blue[4] = {0, 90, 180, 252};
        const int green[4] = {252, 180, 90, 0};
        // Red is the same everywhere and checks that the weights sum to 1; green and blue run in
        // opposite directions, so swapped columns or channels would show.
        const QImage source = rgbImage(4, 4, [&](int x, int) { return QColor(100, green[x], blue[x]); });
        QImage target(2, 2, QImage::Format_RGB32);
        ResampleBitmap(source, target);
        // Column 0: 1/3 s0 + 4/9 s1 + 2/9 s2 (s-1 and s-2 mirrored); column 1: 1/9 s1 + 3/9 s2 + 5/9 s3.
        for (int y = 0; y < 2; ++y) {
            // Green is 252/3 + 180*4/9 + 90*2/9 = 84 + 80 + 20 = 184 and blue is 0 + 40 + 40 = 80.
            // In column 1 green is 20 + 30 + 0 = 50 and blue 10 + 60 + 140 = 210. All are whole
            // numbers, so the comparison can be exact.
            QCOMPARE(target.pixelColor(0, y), QColor(100, 184, 80));
            QCOMPARE(target.pixelColor(1, y), QColor(100, 50, 210));
        }
    }

    // The weights are not normalised: near the edges and between the sample grid their sum drifts by up
    // to about 1%.
    void resamplingKeepsAUniformImageNearlyAsItIs()
    {
        const QColor colour(37, 150, 220);
        const QImage source = rgbImage(200, 100, [&](int, int) { return colour; });
        QImage target(100, 50, QImage::Format_RGB32);
        ResampleBitmap(source, target);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x) {
                const QColor c = target.pixelColor(x, y);
                // One percent of the largest channel, 220, is 2.2 levels; the limit of 3 also
                // leaves room for rounding.
                QVERIFY2(std::abs(c.red() - 37) <= 3 && std::abs(c.green() - 150) <= 3 &&
                             std::abs(c.blue() - 220) <= 3,
                         qPrintable(QStringLiteral("%1,%2: %3 %4 %5")
                                        .arg(x)
                                        .arg(y)
                                        .arg(c.red())
                                        .arg(c.green())
                                        .arg(c.blue())));
            }
    }

    // Noise shows any pixel taken from the wrong place or put in the wrong place; the sums are made in
    // fixed point, which may round a level differently in each pass.
    void resamplingFollowsTheFilterOnNoise_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        // Since ends map to ends, the step is 97/48, a little over 2, so the weights shift slowly
        // from one target pixel to the next.
        QTest::newRow("2:1, as supersampling uses it") << QSize(98, 36) << QSize(49, 18);
        QTest::newRow("2:1, odd width") << QSize(42, 14) << QSize(21, 7);
        QTest::newRow("2:1, narrow") << QSize(6, 6) << QSize(3, 3);
        // Here the triangle reaches 99/36 = 2.75 source pixels to each side, against about 2 in
        // the rows above.
        QTest::newRow("wider taps") << QSize(100, 30) << QSize(37, 11);
    }
    void resamplingFollowsTheFilterOnNoise()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same noise on every
        // run and platform.
        quint32 seed = 12345;
        const QImage source = rgbImage(from.width(), from.height(), [&](int, int) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after a few steps, so they are shifted out
            // and the colour comes from the upper 24.
            return QColor::fromRgb(QRgb(seed >> 8));
        });
        QImage target(to, QImage::Format_RGB32);
        ResampleBitmap(source, target);
        const QImage expected = referenceResample(source, to);
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x) {
                const QRgb a = target.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                // The channel that is furthest off decides; one level for each of the two passes
                // makes the limit of 2.
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                QVERIFY2(
                    d <= 2,
                    qPrintable(
                        QStringLiteral("%1,%2: %3 against %4").arg(x).arg(y).arg(a, 8, 16).arg(b, 8, 16)));
            }
    }

    // In the first row a column takes the text's 20 plus 20 more, so 4 columns are 160 wide and
    // centred in 280, from 60 to 220. Two rows take 10 + 7 + 10 = 27. The box ends 5 above the
    // area's edge, at 195, and the plot stops 15 above the box, at 153. With 3 columns, 7 series
    // would need a third row.
    void legendLayout_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<int>("nSeries");
        QTest::addColumn<int>("widestText");
        QTest::addColumn<TRect>("area");
        QTest::addColumn<TRect>("remaining");
        QTest::addColumn<TRect>("legend");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("textWidth");
        // h 10: m 5, row spacing 7.
        QTest::newRow("bottom: 6 columns estimated, 4 keep 2 rows")
            << int(laBottom) << 50 << 7 << 20 << TRect{0, 0, 280, 200} << TRect{0, 0, 280, 153}
            << TRect{60, 168, 220, 195} << 4 << 20;
        // 3 columns of 40 make 120, centred from 80 to 200. The box ends at 15 and the plot starts
        // 15 below it, at 30.
        QTest::newRow("top: one row") << int(laTop) << 50 << 3 << 20 << TRect{0, 0, 280, 200}
                                      << TRect{0, 30, 280, 200} << TRect{80, 5, 200, 15} << 3 << 20;
        // One column needs 500 + 20 = 520 in an area of 100. The box is still centred, so it runs
        // past both sides, from -210 to 310.
        QTest::newRow("top: at least one column")
            << int(laTop) << 50 << 2 << 500 << TRect{0, 0, 100, 200} << TRect{0, 47, 100, 200}
            << TRect{-210, 5, 310, 32} << 1 << 500;
        // 541 wide with a border of 15: inner width 511, limit Round(255.5) = 256.
        QTest::newRow("right, limited to half the width")
            << int(laRight) << 50 << 2 << 400 << TRect{15, 15, 526, 205} << TRect{15, 15, 250, 205}
            << TRect{265, 97, 521, 124} << 1 << 241;
        // Inner width 509: Round(254.5) is 254, half to even.
        QTest::newRow("right, limit rounded half to even")
            << int(laRight) << 50 << 2 << 400 << TRect{15, 15, 524, 205} << TRect{15, 15, 250, 205}
            << TRect{265, 97, 519, 124} << 1 << 239;
        // The box is the text's 30 plus 15, well under the limit of half the width, so the text
        // keeps its full width.
        QTest::newRow("left, unlimited")
            << int(laLeft) << 50 << 1 << 30 << TRect{0, 0, 300, 100} << TRect{0 + 5 + 45 + 15, 0, 300, 100}
            << TRect{5, 45, 50, 55} << 1 << 30;
        // The box shrinks to no width at all, and its text width, always 15 less than a side
        // legend's box, becomes -15. Code that uses textWidth has to cope with a negative value.
        QTest::newRow("right, no share at all")
            << int(laRight) << 0 << 1 << 30 << TRect{0, 0, 300, 100} << TRect{0, 0, 280, 100}
            << TRect{295, 45, 295, 55} << 1 << -15;
    }
    void legendLayout()
    {
        QFETCH(int, alignment);
        QFETCH(int, maxWidth);
        QFETCH(int, nSeries);
        QFETCH(int, widestText);
        QFETCH(TRect, area);
        QFETCH(TRect, remaining);
        QFETCH(TRect, legend);
        QFETCH(int, columns);
        QFETCH(int, textWidth);
        charts::LegendGeometry g;
        // The call changes area in place: it goes in as the whole room and comes back as what is
        // left for the plot, which is why it is compared afterwards.
        charts::layoutLegend(area, g, TLegendAlignment(alignment), maxWidth, true, nSeries, 10, widestText);
        QCOMPARE(area, remaining);
        QCOMPARE(g.rect, legend);
        QCOMPARE(g.columns, columns);
        QCOMPARE(g.textWidth, textWidth);
    }

    void aHiddenLegendTakesNoRoom()
    {
        TRect area{0, 0, 300, 100};
        charts::LegendGeometry g;
        charts::layoutLegend(area, g, laRight, 50, false, 3, 10, 40);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(area, (TRect{0, 0, 300, 100}));
    }

    void legendItemsInColumnsAndRows()
    {
        const charts::LegendGeometry g{TRect{60, 168, 220, 195}, 4, 20};
        // Rows 2, row height 13, offset 1; columns a quarter of 160 apart.
        QCOMPARE(charts::legendItemRect(g, laBottom, 7, 1, 10, 35), (TRect{60, 169, 95, 179}));
        // Items run along the row first: the fourth is 3 * 40 to the right of the first, and the
        // fifth starts the second row back at the left.
        QCOMPARE(charts::legendItemRect(g, laBottom, 7, 4, 10, 35), (TRect{180, 169, 215, 179}));
        QCOMPARE(charts::legendItemRect(g, laBottom, 7, 5, 10, 35), (TRect{60, 183, 95, 193}));
        // The box is 256 wide and 27 high. The second item's top is 97 + 14 + 1 = 112, and an item
        // of 200 starts at 265 + (256 - 200) / 2 = 293.
        const charts::LegendGeometry side{TRect{265, 97, 521, 124}, 1, 241};
        // Rows Round((i - 1) / n * 27) apart: Round(13.5) is 14; items narrower than the box are centred.
        QCOMPARE(charts::legendItemRect(side, laRight, 2, 2, 10, 200), (TRect{293, 112, 493, 122}));
        // An item wider than the box (its text is cut) starts at the box's left, not outside it.
        QCOMPARE(charts::legendItemRect(side, laRight, 2, 2, 10, 415), (TRect{265, 112, 521, 122}));
    }

    void colourAdjustment_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QColor>("adjusted");
        QTest::newRow("lighter, clamped at 255") << QColor(100, 200, 250) << 32 << QColor(132, 232, 255);
        QTest::newRow("darker") << QColor(100, 200, 250) << -32 << QColor(68, 168, 218);
        QTest::newRow("darker, clamped at 0") << QColor(10, 20, 40) << -32 << QColor(0, 0, 8);
    }
    void colourAdjustment()
    {
        QFETCH(QColor, colour);
        QFETCH(int, delta);
        QFETCH(QColor, adjusted);
        QCOMPARE(AdjustColor(colour, delta), adjusted);
        // DarkenColor takes no amount of its own; it must match an adjustment by -32.
        if (delta == -32)
            QCOMPARE(DarkenColor(colour), adjusted);
    }

    void boxFacesRecedeUpAndRight()
    {
        QImage image(80, 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter canvas(&image);
        canvas.setPen(Qt::black);
        canvas.setBrush(Qt::green);
        // The front covers 10 to 40 across and 30 to 60 down, and the depth of 8 moves the back
        // edges up and to the right. So (28, 26) falls in the top face, (44, 40) in the side face,
        // and (25, 20) lies above everything.
        DrawBox3D(canvas, 10, 30, 40, 60, 8, Qt::red, Qt::blue, true, true);
        // The green brush was set before the call and is used for none of the faces, so finding it
        // here shows that the painter's brush was put back.
        QCOMPARE(canvas.brush().color(), QColor(Qt::green));
        DrawBox(canvas, 60, 60, 70, 70, Qt::yellow, true); // outline only
        canvas.end();
        QCOMPARE(image.pixelColor(25, 45), QColor(Qt::red));  // front
        QCOMPARE(image.pixelColor(28, 26), QColor(Qt::red));  // top face
        QCOMPARE(image.pixelColor(44, 40), QColor(Qt::blue)); // side face
        QCOMPARE(image.pixelColor(25, 20), QColor(Qt::white));
        QCOMPARE(image.pixelColor(65, 65), QColor(Qt::white));
        QCOMPARE(image.pixelColor(60, 65), QColor(Qt::black));
    }

    void upwardTextRisesFromItsOrigin()
    {
        QImage image(100, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter canvas(&image);
        canvas.setFont(chartTestFont());
        canvas.setPen(Qt::black);
        // The angle is in tenths of a degree, so 900 is a quarter turn. The text then takes its
        // advance upwards from y 150 and the font's height to the right of x 40.
        TextOutAngle(canvas, 40, 150, QStringLiteral("Rates"), 900);
        // Read before end(), since a painter has font metrics only while it is active.
        const QFontMetrics fm = canvas.fontMetrics();
        canvas.end();
        const int inside = countIn(
            image, QRect(40, 150 - fm.horizontalAdvance("Rates"), fm.height(), fm.horizontalAdvance("Rates")),
            Qt::black);
        QVERIFY(inside > 20);
        // Equal counts for the whole image and the expected box mean that no black pixel lies
        // outside the box.
        QCOMPARE(countIn(image, image.rect(), Qt::black), inside);
    }

    void aChartWithoutSeriesHasNoLegend()
    {
        TestChart chart;
        chart.resize(300, 200);
        // Neither the caption nor the series colours are pure green, so green pixels stand for the
        // legend's background.
        chart.Legend()->SetColor(Qt::green);
        chart.SetTopCaption(QStringLiteral("<center>Title</center>"));
        QImage image;
        chart.DrawToBitmap(image, aaNone);
        QCOMPARE(countIn(image, image.rect(), Qt::green), 0);
        QVERIFY(countIn(image, QRect(0, 0, 300, 40), Qt::black) > 10);
        // Filling the same chart makes the green appear, which proves that the zero count above
        // was not due to a wrong colour.
        fill(chart, 2);
        chart.DrawToBitmap(image, aaNone);
        QVERIFY(countIn(image, image.rect(), Qt::green) > 100);
    }

    void captionsTakeTheirRoomFromThePlot()
    {
        TestChart chart;
        chart.resize(300, 200);
        // With no legend, the captions alone decide how much the plot loses at top and bottom.
        chart.Legend()->SetVisible(false);
        fill(chart, 1);
        chart.SetTopCaption(QStringLiteral("<b>Top</b>"));
        chart.SetBottomCaption(QStringLiteral("a<br>b"));
        QImage image;
        chart.DrawToBitmap(image, aaNone);
        const QFontMetrics fm(chart.font());
        const int top = std::max(fm.height(), QFontMetrics(QFont(chart.font()).resolve(QFont())).height());
        // The plot starts below the border of 15 and the caption's line; the tallest of the plain
        // and bold heights is taken, as bold text may be higher.
        QCOMPARE(chart.plotRect.Top, 15 + std::max(top, QFontMetrics([&] {
                                                            QFont b = chart.font();
                                                            b.setBold(true);
                                                            return b;
                                                        }())
                                                            .height()));
        // The <br> makes two lines, so the plot gives up two line heights as well as the border.
        QCOMPARE(chart.plotRect.Bottom, 200 - 15 - 2 * fm.height());
        QCOMPARE(chart.BottomCaptionRecord().Y, chart.plotRect.Bottom);
        // The bottom caption's two lines are drawn from its Y down.
        QVERIFY(countIn(image, QRect(15, chart.plotRect.Bottom, 100, 2 * fm.height()), Qt::black) > 10);
    }

    void longLegendTextsStayInTheLegendBox()
    {
        TestChart chart;
        chart.resize(400, 200);
        chart.SetChart3D(false);
        fill(chart, 2);
        chart.SetSeriesCaption(1, QString(60, QChar('W')));
        QImage image;
        chart.DrawToBitmap(image, aaNone);
        const TRect legend = chart.LegendRect();
        // The border of 15 on each side leaves 370, so the legend may take at most 185.
        const int inner = 400 - 2 * 15;
        QVERIFY(legend.width() <= charts::roundHalfEven(inner * 0.5));
        const int m = charts::textHeightWg(QFontMetrics(chart.font())) / 2;
        // Nothing of the text beyond the box's frame.
        QCOMPARE(countIn(image, QRect(legend.Right + m + 1, 0, 400 - legend.Right - m - 1, 200), Qt::black),
                 0);
        // The text must be cut, not left out: enough black has to remain inside the box.
        QVERIFY(countIn(image, legend.toQRect(), Qt::black) > 50);
    }

    void supersamplingSmoothsShapesButNotTexts_data()
    {
        QTest::addColumn<int>("antiAlias");
        QTest::newRow("none") << int(aaNone);
        QTest::newRow("low") << int(aaLo);
        QTest::newRow("high") << int(aaHi);
    }
    void supersamplingSmoothsShapesButNotTexts()
    {
        QFETCH(int, antiAlias);
        TestChart chart;
        chart.resize(300, 200);
        chart.Legend()->SetVisible(false);
        chart.diagonal = true;
        chart.textLineColor = QColor(255, 0, 255);
        fill(chart, 1);
        // Set after fill, which gives its own colours. With series and lines both blue on white,
        // an unsmoothed plot holds exactly two colours, and any third one comes from blending.
        chart.SetSeriesColor(1, QColor(0, 0, 255));
        chart.SetForeColor(QColor(0, 0, 255));
        QImage image;
        chart.DrawToBitmap(image, TAntiAlias(antiAlias));
        // The top 5 rows are left out because the text pass draws its line at Top + 2, and its
        // colour would be counted too.
        const QRect plot = chart.plotRect.toQRect().adjusted(0, 5, 0, 0);
        const QSet<QRgb> colours = coloursIn(image, plot);
        if (antiAlias == aaNone)
            QCOMPARE(colours, (QSet<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 255)}));
        else
            QVERIFY2(colours.size() > 3, qPrintable(QString::number(colours.size())));
        // The line of the text pass is drawn after the reduction, so it keeps its exact colour.
        const int y = chart.plotRect.Top + 2;
        for (int x = chart.plotRect.Left; x < chart.plotRect.Right; ++x)
            QCOMPARE(image.pixelColor(x, y), QColor(255, 0, 255));
        // A supersampled drawing works at a larger scale, which must be back to 1 when the call
        // returns.
        QCOMPARE(chart.Scale(), 1);
    }

    void drawingAnotherSizeLeavesTheScreenLayout()
    {
        TestChart chart;
        chart.resize(300, 200);
        fill(chart, 2);
        QImage image;
        chart.DrawToBitmap(image, aaNone);
        const TRect screen = chart.plotRect;
        QImage big;
        chart.DrawToBitmap(big, aaHi, 600, 400, 0);
        QCOMPARE(big.size(), QSize(600, 400));
        // The larger drawing needs a plot rectangle of its own, so the one of the 300 by 200
        // drawing must be put back afterwards.
        QCOMPARE(chart.plotRect, screen);
        QCOMPARE(chart.RedrawLevel(), 0);
    }

    void hitMaskAndLegendHits()
    {
        TestChart chart;
        chart.resize(300, 200);
        fill(chart, 2);
        QImage image;
        chart.DrawToBitmap(image, aaNone);
        const TRect box = chart.boxOf(2);
        // The middle of the box keeps the point clear of its edges, where rounding could decide
        // the hit.
        const QPoint inBox((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2);
        THintInfo info;
        QVERIFY(chart.HitTest(inBox.x(), inBox.y(), info));
        QCOMPARE(info.ASeries, 2);
        QVERIFY(chart.IsMaskHit(inBox.x(), inBox.y()));
        QVERIFY(!chart.IsMaskHit(2, 2));
        // The columns just outside a chart 300 wide, -1 and 300, must count as no hit.
        QVERIFY(!chart.IsMaskHit(-1, 5));
        QVERIFY(!chart.IsMaskHit(300, 5));
        // The same info still holds the hit on series 2, so this also checks that a miss clears
        // it.
        QVERIFY(!chart.HitTest(2, 2, info));
        QVERIFY(!info.isHit());

        const int h = charts::textHeightWg(QFontMetrics(chart.font()));
        // An item is its text plus one and a half text heights, the same 15 that the layout rows
        // above add for a height of 10.
        const int itemWidth = QFontMetrics(chart.font()).horizontalAdvance("Series 2") + h + h / 2;
        const TRect item =
            charts::legendItemRect({chart.LegendRect(), chart.LegendColumns(), chart.LegendTextWidth()},
                                   laRight, 2, 2, h, itemWidth);
        QVERIFY(chart.HitTest(item.Left + 1, item.Top + 1, info));
        QCOMPARE(info.ALegend, 2);
        QCOMPARE(info.ASeries, 0);
        // The reported rectangle is 2 pixels larger on every side than the item; the hover outline
        // in the next test is found on that edge.
        QCOMPARE((TRect{info.Left, info.Top, info.Right, info.Bottom}), item.adjusted(-2, -2, 2, 2));
    }

    void hoveringALegendItemInvertsItsOutline()
    {
        TestChart chart;
        chart.SetAntiAlias(aaNone);
        chart.SetShowHint(true);
        chart.resize(300, 200);
        fill(chart, 2);
        // The first grab also lays out the legend, so it has to come before LegendRect is read
        // below.
        const QImage plain = chart.grab().toImage();
        const int h = charts::textHeightWg(QFontMetrics(chart.font()));
        const int itemWidth = QFontMetrics(chart.font()).horizontalAdvance("Series 2") + h + h / 2;
        const TRect item =
            charts::legendItemRect({chart.LegendRect(), chart.LegendColumns(), chart.LegendTextWidth()},
                                   laRight, 2, 1, h, itemWidth);
        // The second move at the same point must leave the mark in place; inverting the outline
        // again would wipe it out.
        for (int i = 0; i < 2; ++i) {
            QMouseEvent move(QEvent::MouseMove, QPointF(item.Left + 2, item.Top + 2), QPointF(), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&chart, &move);
        }
        QCOMPARE(chart.StoredHintInfo().ALegend, 1);
        const QImage marked = chart.grab().toImage();
        const QPoint corner(item.Left - 2, item.Top + 3);
        // The mask drops the alpha byte, which ~ flips along with the colours.
        QCOMPARE(marked.pixel(corner) & 0xffffff, ~plain.pixel(corner) & 0xffffff);
        // A pixel inside the item must keep its colour, as only the outline is inverted.
        QCOMPARE(marked.pixel(item.Left + 4, item.Top + 4), plain.pixel(item.Left + 4, item.Top + 4));

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&chart, &leave);
        // Comparing whole images shows that leaving removes the mark without a trace anywhere.
        QCOMPARE(chart.grab().toImage(), plain);
    }
};

// Charts are widgets, so this main creates a QApplication, unlike the one for the number formats.
QTEST_MAIN(TestChartFrame)
#include "tst_chartframe.moc"
