/*
 * Checks the small markup language of chart texts from its parts up to the screen: reading tag
 * attributes and colours, aligning a line, measuring, drawing and the hint window. Expected sizes
 * come from QFontMetrics on the same test font, not from fixed numbers, so they follow the
 * installed font. Drawing is checked by painting on a white image and looking for the columns and
 * rows that hold an exact colour. Measuring and drawing go through the same DrawMarkup() call,
 * whose last argument chooses between them.
 */
#include "ChartTestSupport.h"

#include "reports/charts/SCHint.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

using charts::MarkupLine;

namespace {

// The font comes by value, so the caller's font keeps its weight. The same holds for sizedOf(),
// and the two can be nested.
QFont boldOf(QFont font)
{
    font.setBold(true);
    return font;
}

QFont sizedOf(QFont font, int size)
{
    font.setPointSize(size);
    return font;
}

// This is how far the pen moves, not the width of the ink. Glyphs may start a little after it or
// end before it, which is why the pixel tests allow some slack.
int advance(const QFont &font, const QString &text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

// The columns and rows that hold a colour, in a region.
struct Ink
{
    // The limits start inverted so that the first match sets all four. Without a match count stays
    // 0 and right and bottom stay -1, so count has to be looked at first.
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
    int count = 0;
};
// The region must lie within the image, because each of its pixels is read. Its last column and
// row are included.
Ink inkOf(const QImage &image, const QRect &region, const std::function<bool(QColor)> &match)
{
    Ink ink;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (match(image.pixelColor(x, y))) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
                ++ink.count;
            }
    return ink;
}

// The match is exact. Pixels blended with the white ground at a glyph's edge do not count as ink.
bool isBlack(QColor c)
{
    return c == QColor(Qt::black);
}
bool isRed(QColor c)
{
    return c == QColor(255, 0, 0);
}

// Draws with a black pen on white. Left and right of the rectangle set the room for alignment,
// while the callers pass a bottom of 0, so the height is no limit to the drawing.
QImage drawn(const QString &text, TRect &rect, QSize size = QSize(400, 120))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter canvas(&image);
    canvas.setFont(chartTestFont());
    canvas.setPen(Qt::black);
    DrawMarkup(canvas, text, rect, true);
    return image;
}

} // namespace

class TestChartMarkup : public QObject
{
    Q_OBJECT

private slots:
    void tagAttributes_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("quoted value keeps its blanks") << "font face=\"arial black\" size=14"
                                                       << "face"
                                                       << "arial black";
        QTest::newRow("after a quoted value") << "font face=\"arial black\" size=14"
                                              << "size"
                                              << "14";
        // Without quotes the value stops at the first blank, so "black" is lost and only "arial"
        // remains.
        QTest::newRow("unquoted value ends at a blank") << "font face=arial black size=14"
                                                        << "face"
                                                        << "arial";
        QTest::newRow("last attribute") << "font color=#ff0000"
                                        << "color"
                                        << "#ff0000";
        QTest::newRow("missing closing quote runs to the end") << "font face=\"arial"
                                                               << "face"
                                                               << "arial";
        // An attribute that is there but empty gives an empty text. The default is kept for a
        // missing name or one without an equals sign.
        QTest::newRow("empty value") << "font size= face=x"
                                     << "size"
                                     << "";
        // The search is for the name followed by its equals sign, not for a whole word, so
        // "typeface=x" answers for "face" before the real one is reached.
        QTest::newRow("first occurrence, even inside another name") << "font typeface=x face=y"
                                                                    << "face"
                                                                    << "x";
        QTest::newRow("missing") << "font size=3"
                                 << "color"
                                 << "default";
        QTest::newRow("no equals sign") << "font face"
                                        << "face"
                                        << "default";
    }
    void tagAttributes()
    {
        QFETCH(QString, tag);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QCOMPARE(GetTagAttribute(tag, name, QStringLiteral("default")), value);
    }

    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        // Must stay equal to the fallback that colours() passes to HTMLToColor(), or the rows for
        // malformed texts would fail.
        const QColor fallback(1, 2, 3);
        QTest::newRow("red") << "#ff0000" << QColor(255, 0, 0);
        QTest::newRow("upper case") << "#00FF7F" << QColor(0, 255, 127);
        QTest::newRow("name") << "red" << fallback;
        QTest::newRow("three digits") << "#f00" << fallback;
        QTest::newRow("too long") << "#ff00001" << fallback;
        QTest::newRow("not hexadecimal") << "#gg0000" << fallback;
        // Common number parsers accept a sign or a leading blank, which would turn "+f" or " f"
        // into 15. These two rows make sure that both characters of a pair are hexadecimal digits.
        QTest::newRow("signed pair") << "#+f0000" << fallback;
        QTest::newRow("blank in a pair") << "# f0000" << fallback;
        QTest::newRow("no hash") << "xff0000" << fallback;
        QTest::newRow("empty") << "" << fallback;
    }
    void colours()
    {
        QFETCH(QString, text);
        QFETCH(QColor, color);
        QCOMPARE(HTMLToColor(text, QColor(1, 2, 3)), color);
    }

    void alignedLeft_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("left");
        QTest::newRow("left") << 0 << 30 << 10;
        // The rectangle runs from 10 to 110. Code 1 puts the end of the text at the right edge,
        // 110 - 30 = 80; code 2 shares the rest, 10 + (100 - 30) / 2 = 45.
        QTest::newRow("right") << 1 << 30 << 80;
        QTest::newRow("centre") << 2 << 30 << 45;
        QTest::newRow("centre, odd remainder") << 2 << 31 << 44;
        // (100 - 131) / 2 is -15 in integer division, which gives 10 - 15 = -5. Rounding down
        // would give -6.
        QTest::newRow("centre, wider than the rectangle truncates toward zero") << 2 << 131 << -5;
    }
    void alignedLeft()
    {
        QFETCH(int, alignment);
        QFETCH(int, width);
        QFETCH(int, left);
        QCOMPARE(AlignedLeft(TRect{10, 0, 110, 20}, alignment, width), left);
    }

    void measuring_data()
    {
        const QFont base = chartTestFont();
        const QFontMetrics fm(base);
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<int>>("alignments");
        QTest::addColumn<QList<int>>("heights");
        // A line is at least as high as the base font. That is why empty lines have this height
        // and the rows with another font take the larger of the two.
        const int h = fm.height();
        QTest::newRow("plain text: one left line")
            << "plain text" << QList<int>{advance(base, "plain text")} << QList<int>{0} << QList<int>{h};
        QTest::newRow("bold centred title")
            << "<center><b>Action Rates</b></center>" << QList<int>{advance(boldOf(base), "Action Rates")}
            << QList<int>{2} << QList<int>{std::max(h, QFontMetrics(boldOf(base)).height())};
        QTest::newRow("two lines") << "a<br>b" << QList<int>{advance(base, "a"), advance(base, "b")}
                                   << QList<int>{0, 0} << QList<int>{h, h};
        // The codes are those of AlignedLeft(): 0 left, 1 right, 2 centre. A line break does not
        // reset the alignment.
        QTest::newRow("alignment carries to the next line")
            << "<right>x<br>y" << QList<int>{advance(base, "x"), advance(base, "y")} << QList<int>{1, 1}
            << QList<int>{h, h};
        QTest::newRow("last alignment on a line wins")
            << "x<br><left>y<center>" << QList<int>{advance(base, "x"), advance(base, "y")}
            << QList<int>{0, 2} << QList<int>{h, h};
        // The closing break opens a second line without text. It has width 0 but still the full
        // height and the carried alignment.
        QTest::newRow("tags are case-blind and trimmed")
            << "< RIGHT >x<Br>" << QList<int>{advance(base, "x"), 0} << QList<int>{1, 1} << QList<int>{h, h};
        // The unfinished tag swallows the rest of the text, so "b" is not measured as a letter.
        QTest::newRow("a last < opens a tag to the end")
            << "abc<b" << QList<int>{advance(base, "abc")} << QList<int>{0} << QList<int>{h};
        QTest::newRow("a tag of blanks is ignored")
            << "a<   >b" << QList<int>{advance(base, "a") + advance(base, "b")} << QList<int>{0}
            << QList<int>{h};
        // The > directly after < does not close the tag. The tag runs to the next >, is unknown
        // and is dropped, so there is no line break and only "x" is left.
        QTest::newRow("the character after < is always the tag's")
            << "<>br>x" << QList<int>{advance(base, "x")} << QList<int>{0} << QList<int>{h};
        // Closing tags with nothing open must do no harm: the text keeps the base font.
        QTest::newRow("unbalanced closing tags")
            << "</font></b></i>x" << QList<int>{advance(base, "x")} << QList<int>{0} << QList<int>{h};
        // The closing tag brings the base font back for "small", but the line keeps the height of
        // the largest font used in it.
        QTest::newRow("a larger font raises the line")
            << "<font size=20>big</font>small"
            << QList<int>{advance(sizedOf(base, 20), "big") + advance(base, "small")} << QList<int>{0}
            << QList<int>{QFontMetrics(sizedOf(base, 20)).height()};
        QFont serif(QStringLiteral("DejaVu Serif"));
        serif.setPointSize(14);
        QTest::newRow("quoted face with a blank, then a size")
            << "<font face=\"DejaVu Serif\" size=14>Wx</font>" << QList<int>{advance(serif, "Wx")}
            << QList<int>{0} << QList<int>{std::max(h, QFontMetrics(serif).height())};
        // A size that is no size keeps the current one instead of failing.
        for (const char *size : {"abc", "0", "-3", "99999", "", "1.5"})
            QTest::newRow(qPrintable(QStringLiteral("size \"%1\" is ignored").arg(size)))
                << QStringLiteral("<font size=%1>x</font>x").arg(size) << QList<int>{2 * advance(base, "x")}
                << QList<int>{0} << QList<int>{h};
    }
    void measuring()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, widths);
        QFETCH(QList<int>, alignments);
        QFETCH(QList<int>, heights);
        // The fields are collected into three lists, so a wrong number of lines shows up as a
        // difference in length and a wrong field by its own comparison.
        const QList<MarkupLine> lines = charts::measureMarkup(text, chartTestFont());
        QList<int> gotWidths, gotAlignments, gotHeights;
        for (const MarkupLine &line : lines) {
            gotWidths << line.width;
            gotAlignments << line.alignment;
            gotHeights << line.height;
        }
        QCOMPARE(gotWidths, widths);
        QCOMPARE(gotAlignments, alignments);
        QCOMPARE(gotHeights, heights);
    }

    void measureSetsTheExtentAndKeepsTheCanvas()
    {
        QImage image(10, 10, QImage::Format_RGB32);
        QPainter canvas(&image);
        const QFont font = chartTestFont();
        canvas.setFont(font);
        canvas.setPen(QColor(10, 20, 30));
        // Only left and top are given. Measuring fills in the right edge from the widest line and
        // the bottom from the sum of the line heights.
        TRect r{5, 7, 0, 0};
        DrawMarkup(canvas, u"<b>wide line</b><br><font size=30 color=#ff0000>x", r, false);
        const QFontMetrics normal(font);
        QCOMPARE(r.Left, 5);
        QCOMPARE(r.Top, 7);
        QCOMPARE(r.Right, 5 + advance(boldOf(font), "wide line"));
        QCOMPARE(r.Bottom, 7 + std::max(normal.height(), QFontMetrics(boldOf(font)).height()) +
                               QFontMetrics(boldOf(sizedOf(font, 30))).height());
        // The font tag is still open at the end of the text, yet the painter must have its former
        // font and pen back. The same is checked below for drawing.
        QCOMPARE(canvas.font(), font);
        QCOMPARE(canvas.pen().color(), QColor(10, 20, 30));
        TRect d{0, 0, 10, 10};
        DrawMarkup(canvas, u"<b><i><font size=30 color=#ff0000>x", d, true);
        QCOMPARE(canvas.font(), font);
        QCOMPARE(canvas.pen().color(), QColor(10, 20, 30));
    }

    void fontColourAppliesToItsRunAndIsRestored()
    {
        TRect r{0, 0, 400, 0};
        const QImage image = drawn(QStringLiteral("<font color=#FF0000>red</font>black"), r);
        // "red" is drawn from column 0, so its advance is the column where "black" starts. Neither
        // colour may cross it.
        const int split = advance(chartTestFont(), "red");
        const QRect redPart(0, 0, split, 60), blackPart(split, 0, 200, 60);
        QVERIFY(inkOf(image, redPart, isRed).count > 10);
        QCOMPARE(inkOf(image, redPart, isBlack).count, 0);
        QVERIFY(inkOf(image, blackPart, isBlack).count > 10);
        QCOMPARE(inkOf(image, blackPart, isRed).count, 0);

        TRect named{0, 0, 400, 0};
        // A colour name is no #rrggbb text, so the run keeps the current black pen.
        const QImage unchanged = drawn(QStringLiteral("<font color=red>red</font>"), named);
        QCOMPARE(inkOf(unchanged, unchanged.rect(), isRed).count, 0);
    }

    void centredTitleIsDrawnBetweenLeftAndRight()
    {
        const QString title = QStringLiteral("<center><b>Action Rates</b></center>");
        TRect r{40, 10, 360, 0};
        const QImage image = drawn(title, r);
        const int width = advance(boldOf(chartTestFont()), "Action Rates");
        // The room is 360 - 40 = 320 wide and the title sits in its middle. The check allows three
        // pixels to the right because a glyph may start after its pen position.
        const int left = 40 + (320 - width) / 2;
        const Ink ink = inkOf(image, image.rect(), isBlack);
        QVERIFY2(ink.left >= left && ink.left <= left + 3, qPrintable(QString::number(ink.left)));
        QVERIFY(ink.right < left + width);
        QVERIFY(ink.top >= 10);
        QVERIFY(ink.bottom < 10 + QFontMetrics(boldOf(chartTestFont())).height());
    }

    void mixedSizesShareTheBaseline()
    {
        TRect r{0, 0, 400, 0};
        const QImage image = drawn(QStringLiteral("x<font size=24>x</font>"), r);
        const int split = advance(chartTestFont(), "x");
        const Ink small = inkOf(image, QRect(0, 0, split, 100), isBlack);
        const Ink big = inkOf(image, QRect(split, 0, 100, 100), isBlack);
        QVERIFY(small.count > 0 && big.count > 0);
        QCOMPARE(small.bottom, big.bottom);
        // The baseline lies the line's descent above its bottom.
        const QFontMetrics large(sizedOf(chartTestFont(), 24));
        // With a height of 28 and a descent of 6 the baseline would lie at 22, and the last row of
        // an "x" standing on it is 21.
        QCOMPARE(big.bottom, large.height() - large.descent() - 1);
    }

    void secondLineStacksBelowTheFirst()
    {
        TRect r{0, 0, 400, 0};
        const QImage image = drawn(QStringLiteral("<right>x<br>x"), r);
        const int h = QFontMetrics(chartTestFont()).height();
        const Ink first = inkOf(image, QRect(0, 0, 400, h), isBlack);
        const Ink second = inkOf(image, QRect(0, h, 400, h), isBlack);
        QVERIFY(first.count > 0 && second.count > 0);
        // The same letter stands in both lines, so its lowest rows are exactly one line height
        // apart.
        QCOMPARE(second.bottom - first.bottom, h);
        QVERIFY(first.right >= 395 && second.right >= 395); // both right-aligned
    }

    void hintWindowSizeAndPlace()
    {
        const QString markup = QStringLiteral("<b>Sent</b><br>12.5%");
        const QFont font = chartTestFont();
        const QSize extent = charts::markupExtent(charts::measureMarkup(markup, font));
        // The window is placed 18 pixels below the given point, 50 + 18 = 68, and is 8 pixels
        // wider and 2 higher than the text.
        QCOMPARE(TSCHintWindow::hintRect(QPoint(100, 50), markup, font),
                 QRect(100, 68, extent.width() + 8, extent.height() + 2));

        QWidget owner;
        TSCHintWindow hint(&owner);
        hint.setFont(font);
        hint.ActivateHint(QPoint(100, 50), markup);
        QCOMPARE(hint.geometry(), QRect(100, 68, extent.width() + 8, extent.height() + 2));
        QCOMPARE(hint.Caption(), markup);
        // Near the screen's corner it stays on the screen.
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        // Two pixels from the corner the usual place would lie off the screen, so the window has
        // to be moved back.
        hint.ActivateHint(avail.bottomRight() - QPoint(2, 2), markup);
        QVERIFY(avail.contains(hint.geometry()));
        const QImage image = hint.grab().toImage();
        QVERIFY(inkOf(image, image.rect(), [&](QColor c) {
                    return c == hint.palette().color(QPalette::ToolTipText);
                }).count > 10);
    }
};

QTEST_MAIN(TestChartMarkup)
#include "tst_chartmarkup.moc"
