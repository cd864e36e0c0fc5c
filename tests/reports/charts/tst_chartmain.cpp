/*
 * Exercises the chart base class through TestChart, a test chart that counts layouts and position
 * updates and gives the box of a series. Qt Test runs the private slots one by one, and a slot
 * whose name ends in _data supplies the rows for its namesake. The tests build their own charts,
 * so no state passes between them. Most set up data with fill(), clear the pending redraw with
 * paint() or grab(), and only then change something and read back values, counters or callbacks.
 * The mouse tests send synthetic events, so what they hit depends on the chart having been drawn
 * before.
 */
#include "ChartTestSupport.h"

#include "reports/charts/SCHint.h"

#include <QApplication>
#include <QMouseEvent>

class TestChartMain : public QObject
{
    Q_OBJECT

private:
    // A chart with values, point captions and series captions "S1".."Sn", laid out and painted once.
    static void fill(TestChart &chart, int series, int points)
    {
        // The setters below run inside one update block, so the redraw they ask for is held back
        // until EndUpdate() rather than raised by each of them.
        chart.BeginUpdate();
        chart.SetNSeries(series);
        chart.SetNPoint(points);
        for (int s = 1; s <= series; ++s) {
            chart.SetSeriesCaption(s, QStringLiteral("S%1").arg(s));
            // Green is 30 times the series number, so the colours differ and stay within 255 for
            // up to eight series.
            chart.SetSeriesColor(s, QColor(200, 30 * s, 0));
            // The value encodes its place: series 2, point 3 gets 23. A test can therefore tell a
            // misplaced value from a right one, as long as there are fewer than ten points.
            for (int p = 1; p <= points; ++p)
                chart.SetValue(s, p, float(10 * s + p));
        }
        for (int p = 1; p <= points; ++p)
            chart.SetPointCaption(p, QStringLiteral("P%1").arg(p));
        chart.EndUpdate();
    }
    // The image is thrown away. What the tests need is the side effect: the redraw level is back
    // at 0 and the items are where the mouse tests look for them.
    static void paint(TestChart &chart)
    {
        QImage image;
        chart.DrawToBitmap(image, aaNone);
    }
    static void send(QWidget &w, QEvent::Type type, QPoint p, Qt::MouseButton button = Qt::NoButton)
    {
        // Qt reports the buttons held after the event. A press therefore includes its own button,
        // while a release or a plain move has none.
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        // sendEvent() delivers at once and does not take ownership, so the event can live on the
        // stack and its effect can be checked as soon as send() returns.
        QMouseEvent event(type, QPointF(p), QPointF(w.mapToGlobal(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&w, &event);
    }
    static QPoint centre(const TRect &r) { return QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2); }

private slots:
    // Runs once before the other slots. The expected texts, such as "12.5%" and "3.14", need a
    // point as the decimal separator.
    void initTestCase() { useCLocale(); }

    void pointCountKeepsTheFirstValuesAndCaptions()
    {
        TestChart chart;
        fill(chart, 2, 6);
        // Cutting to four points must keep points 1 to 4 of both series, for example 24 for series
        // 2, point 4.
        chart.SetNPoint(4);
        QCOMPARE(chart.NPoint(), 4);
        for (int p = 1; p <= 4; ++p) {
            QCOMPARE(chart.GetValue(1, p), float(10 + p));
            QCOMPARE(chart.GetValue(2, p), float(20 + p));
            QCOMPARE(chart.GetPointCaption(p), QStringLiteral("P%1").arg(p));
        }
        QCOMPARE(chart.GetValue(1, 5), 0.0f); // out of range now
        // Growing back to six must not bring the old values 15, 16, 25 and 26 to light again. The
        // points that return hold 0 and have an empty caption.
        chart.SetNPoint(6);
        for (int p = 5; p <= 6; ++p) {
            QCOMPARE(chart.GetValue(1, p), 0.0f);
            QCOMPARE(chart.GetValue(2, p), 0.0f);
            QCOMPARE(chart.GetPointCaption(p), QString());
        }
        QCOMPARE(chart.GetPercent(1, 6), 0.0f);
    }

    void countsOutsideTheirRangeAreIgnored()
    {
        TestChart chart;
        fill(chart, 3, 5);
        // Counts of 0, -1 and 1025 leave the old count in place instead of being moved to the
        // nearest limit. The point count of 1024 set below is the largest one taken.
        for (int n : {0, -1, 1025}) {
            chart.SetNSeries(n);
            chart.SetNPoint(n);
        }
        QCOMPARE(chart.NSeries(), 3);
        QCOMPARE(chart.NPoint(), 5);
        chart.SetNPoint(1024);
        QCOMPARE(chart.NPoint(), 1024);
        // A negative width is dropped, so the border keeps the 15 it had from the start. The
        // legend position in redrawLevelsDecideWhatIsRecomputed() relies on the same 15.
        chart.SetBorderWidth(-1);
        QCOMPARE(chart.BorderWidth(), 15);
        // Neither 51 nor -1 is taken, so the width reads 50 afterwards. Zero lies inside the range
        // and is stored.
        chart.Legend()->SetMaxWidth(51);
        chart.Legend()->SetMaxWidth(-1);
        QCOMPARE(chart.Legend()->MaxWidth(), 50);
        chart.Legend()->SetMaxWidth(0);
        QCOMPARE(chart.Legend()->MaxWidth(), 0);
    }

    void outOfRangeItemsAreIgnoredAndReadAsNothing()
    {
        TestChart chart;
        fill(chart, 2, 3);
        // Kept to show at the end that the ignored calls led to no new layout.
        const int before = chart.layouts;
        // Series and points count from 1, so with two series and three points the nearest wrong
        // numbers are 0 and 3 for a series, and 0 and 4 for a point.
        for (int s : {0, 3})
            chart.SetValue(s, 1, 99);
        for (int p : {0, 4})
            chart.SetValue(1, p, 99);
        chart.SetValueAt(1, 1, 99, 2); // one value row only
        chart.SetSeriesCaption(3, QStringLiteral("x"));
        chart.SetPointCaption(4, QStringLiteral("x"));
        chart.SetSeriesAttr(1, 1, 5); // no attributes
        QCOMPARE(chart.GetValue(1, 1), 11.0f);
        QCOMPARE(chart.GetValueAt(1, 1, 2), 0.0f);
        QCOMPARE(chart.GetValue(3, 1), 0.0f);
        QCOMPARE(chart.GetValue(1, 0), 0.0f);
        QCOMPARE(chart.GetSeriesCaption(0), QString());
        QCOMPARE(chart.GetPointCaption(4), QString());
        QCOMPARE(chart.GetSeriesAttr(1, 1), 0);
        QCOMPARE(chart.GetPixelY(1, 1, 1), 0); // no pixel rows
        QCOMPARE(chart.layouts, before);
    }

    void seriesAreAddedDeletedAndExchanged()
    {
        TestChart chart;
        chart.SetNPoint(3);
        // The return value is the number of the new series. The calls below show what was
        // reserved: the first series takes value row 4, attribute 6 and pixel row 4 but no
        // percentages, the second one takes percentages.
        QCOMPARE(chart.AddSeriesData(4, 6, true, false), 1);
        QCOMPARE(chart.AddSeriesData(1, 0, false, true), 2);
        QCOMPARE(chart.NSeries(), 2);
        chart.SetValueAt(1, 3, 7.5f, 4);
        chart.SetSeriesAttr(1, 6, 2);
        chart.SetPixelY(1, 2, 4, 123);
        chart.SetPercent(2, 1, 55);
        QCOMPARE(chart.GetValueAt(1, 3, 4), 7.5f);
        QCOMPARE(chart.GetSeriesAttr(1, 6), 2);
        QCOMPARE(chart.GetPixelY(1, 2, 4), 123);
        QCOMPARE(chart.GetPercent(2, 1), 55.0f);
        // Series 1 was added without percentages, so asking for one reads 0 instead of failing.
        QCOMPARE(chart.GetPercent(1, 1), 0.0f);
        QCOMPARE(chart.GetSeriesColor(1), QColor(0, 0, 0));

        // The whole store of a series moves, not just its values: the percentage now answers under
        // 1 and the four value rows under 2.
        chart.ExchangeSeries(1, 2);
        QCOMPARE(chart.GetPercent(1, 1), 55.0f);
        QCOMPARE(chart.GetValueAt(2, 3, 4), 7.5f);
        chart.ExchangeSeries(1, 3); // no third series: nothing happens
        QCOMPARE(chart.GetPercent(1, 1), 55.0f);
        // The later series move down by one, so the 7.5 last seen under series 2 is found under
        // series 1.
        chart.DeleteSeries(1);
        QCOMPARE(chart.NSeries(), 1);
        QCOMPARE(chart.GetValueAt(1, 3, 4), 7.5f);
    }

    void scrollingShiftsValuesAndCaptions()
    {
        TestChart chart;
        fill(chart, 1, 5);
        for (int p = 1; p <= 5; ++p)
            chart.SetValue(1, p, float(p));
        // Values and captions treat the vacated places differently. Values turn to 0, but captions
        // keep their old text, so P1 to P5 become P3, P4, P5, P4, P5.
        chart.ScrollLeft(2);
        QList<float> values;
        QStringList captions;
        for (int p = 1; p <= 5; ++p) {
            values << chart.GetValue(1, p);
            captions << chart.GetPointCaption(p);
        }
        QCOMPARE(values, (QList<float>{3, 4, 5, 0, 0}));
        QCOMPARE(captions, (QStringList{"P3", "P4", "P5", "P4", "P5"}));

        // Starts from the result of the first scroll: 3, 4, 5 move back to points 3 to 5, and the
        // places in front become 0. Captions 1 and 2 again stay as they were, here P3 and P4.
        chart.ScrollRight(2);
        values.clear();
        captions.clear();
        for (int p = 1; p <= 5; ++p) {
            values << chart.GetValue(1, p);
            captions << chart.GetPointCaption(p);
        }
        QCOMPARE(values, (QList<float>{0, 0, 3, 4, 5}));
        QCOMPARE(captions, (QStringList{"P3", "P4", "P3", "P4", "P5"}));

        // A shift of 0, or of more than the five points there are, changes nothing, so point 3
        // still holds 3.
        chart.ScrollLeft(0);
        chart.ScrollLeft(6);
        QCOMPARE(chart.GetValue(1, 3), 3.0f);
    }

    void clearEmptiesWhatItIsTold_data()
    {
        QTest::addColumn<int>("what");
        QTest::addColumn<bool>("valuesCleared");
        QTest::addColumn<bool>("seriesCaptionsCleared");
        QTest::addColumn<bool>("pointCaptionsCleared");
        QTest::newRow("everything") << 0 << true << true << true;
        QTest::newRow("values") << 1 << true << false << false;
        QTest::newRow("series captions") << 2 << false << true << false;
        QTest::newRow("point captions") << 3 << false << false << true;
    }
    void clearEmptiesWhatItIsTold()
    {
        QFETCH(int, what);
        QFETCH(bool, valuesCleared);
        QFETCH(bool, seriesCaptionsCleared);
        QFETCH(bool, pointCaptionsCleared);
        TestChart chart;
        fill(chart, 2, 3);
        // Painting brings the redraw level to 0 first, and the callback is set after filling. The
        // zeros checked below therefore speak for Clear() alone: it neither reports a change nor
        // asks for a redraw.
        paint(chart);
        int changes = 0;
        chart.OnChange = [&](TSCMain *) { ++changes; };
        chart.Clear(what);
        QCOMPARE(changes, 0);
        QCOMPARE(chart.RedrawLevel(), 0);
        for (int s = 1; s <= 2; ++s) {
            QCOMPARE(chart.GetValue(s, 1) == 0, valuesCleared);
            QCOMPARE(chart.GetSeriesCaption(s).isEmpty(), seriesCaptionsCleared);
        }
        for (int p = 1; p <= 3; ++p)
            QCOMPARE(chart.GetPointCaption(p).isEmpty(), pointCaptionsCleared);
    }

    void updatesSuspendedStillTellEveryChangeButRedrawOnce()
    {
        TestChart chart;
        fill(chart, 2, 3);
        paint(chart);
        QCOMPARE(chart.RedrawLevel(), 0);
        int changes = 0;
        chart.OnChange = [&](TSCMain *) { ++changes; };
        chart.BeginUpdate();
        chart.SetValue(1, 1, 5);
        chart.SetSeriesCaption(1, QStringLiteral("x"));
        chart.SetForeColor(Qt::red);
        chart.SetSeriesColor(1, Qt::blue); // no redraw request
        QCOMPARE(changes, 3);
        QCOMPARE(chart.RedrawLevel(), 0);
        // Ending the block reports one change of its own, which makes 3 + 1 = 4, and only now
        // raises the redraw level from 0 to 3.
        chart.EndUpdate();
        QCOMPARE(changes, 4);
        QCOMPARE(chart.RedrawLevel(), 3);
    }

    void redrawLevelsDecideWhatIsRecomputed()
    {
        TestChart chart;
        chart.SetAntiAlias(aaNone);
        fill(chart, 2, 4);
        chart.resize(300, 200);
        // Paints through the real paint event and so uses up the pending redraw. The counters read
        // next are the base for the differences below.
        chart.grab();
        const int layouts = chart.layouts;
        const int positions = chart.positionUpdates;

        chart.SetBackColor(Qt::yellow); // repaint only
        chart.grab();
        QCOMPARE(chart.layouts, layouts);
        QCOMPARE(chart.positionUpdates, positions);

        chart.ScrollLeft(1);         // positions
        chart.SetForeColor(Qt::red); // a lower level does not lower the pending one
        QCOMPARE(chart.RedrawLevel(), 2);
        chart.grab();
        QCOMPARE(chart.layouts, layouts);
        QCOMPARE(chart.positionUpdates, positions + 1);

        chart.resize(310, 200); // a new size recalculates everything
        chart.grab();
        QCOMPARE(chart.layouts, layouts + 1);
        // The legend ends left of the border, with half a text height between: at a text height of
        // 14 that is 310 - 15 - 7 = 288.
        QCOMPARE(chart.LegendRect().Right, 310 - 15 - charts::textHeightWg(QFontMetrics(chart.font())) / 2);
    }

    void valueFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("percent sign") << "%g%%" << 12.5f << "12.5%";
        QTest::newRow("integer directive") << "%d" << 12.5f << "";
        // 12.3 has no exact float. The stored value is about 12.30000019073486, which 15
        // significant digits show as 12.3000001907349.
        QTest::newRow("empty: 15 digits of the stored value") << "" << 12.3f << "12.3000001907349";
        QTest::newRow("fixed") << "%.2f" << 3.14159f << "3.14";
    }
    void valueFormats()
    {
        QFETCH(QString, format);
        QFETCH(float, value);
        QFETCH(QString, text);
        TestChart chart;
        chart.SetValueFormat(format);
        QCOMPARE(chart.FormatValue(value), text);
    }

    void percentTexts()
    {
        QCOMPARE(TSCMain::FormatPercent(12.5f, false), QStringLiteral("12.5%"));
        QCOMPARE(TSCMain::FormatPercent(12.5f, true), QStringLiteral("(12.5%)"));
    }

    void aClickNeedsPressAndReleaseOnTheSameItem()
    {
        TestChart chart;
        fill(chart, 2, 1);
        chart.resize(300, 200);
        paint(chart);
        // Each entry is series, point and legend item, in this order. A 0 means that part was not
        // hit.
        QList<QList<int>> clicks;
        chart.OnClickOnChart = [&](TSCMain *, Qt::KeyboardModifiers, int s, int p, int l) {
            clicks.append({s, p, l});
        };
        const QPoint first = centre(chart.boxOf(1));
        const QPoint second = centre(chart.boxOf(2));

        // Pressing on one box and releasing on another is no click, though both events hit an
        // item.
        send(chart, QEvent::MouseButtonPress, first, Qt::LeftButton);
        send(chart, QEvent::MouseButtonRelease, second, Qt::LeftButton);
        QVERIFY(clicks.isEmpty());

        send(chart, QEvent::MouseButtonPress, second, Qt::LeftButton);
        // The release is one pixel off the press. The item has to match, not the position.
        send(chart, QEvent::MouseButtonRelease, second + QPoint(1, 1), Qt::LeftButton);
        QCOMPARE(clicks, (QList<QList<int>>{{2, 1, 0}}));

        // A legend item is an item too.
        const TRect item = charts::legendItemRect(
            {chart.LegendRect(), chart.LegendColumns(), chart.LegendTextWidth()}, laRight, 2, 1,
            charts::textHeightWg(QFontMetrics(chart.font())), chart.LegendRect().width());
        send(chart, QEvent::MouseButtonPress, centre(item), Qt::LeftButton);
        send(chart, QEvent::MouseButtonRelease, centre(item), Qt::LeftButton);
        // A legend hit gives 0 for series and point and the number of the legend item last.
        QCOMPARE(clicks.last(), (QList<int>{0, 0, 1}));

        // Only the left button presses.
        send(chart, QEvent::MouseButtonPress, first, Qt::RightButton);
        send(chart, QEvent::MouseButtonRelease, first, Qt::RightButton);
        QCOMPARE(clicks.size(), 2);
    }

    void hoverShowsTheHintAndLeavingRemovesIt()
    {
        TestChart chart;
        chart.SetShowHint(true);
        fill(chart, 2, 1);
        chart.resize(300, 200);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        paint(chart);
        QList<QList<int>> asked;
        chart.OnGetHint = [&](TSCMain *, int s, int p, int l, QString &text) {
            asked.append({s, p, l});
            // The handler receives the finished default text, here the bold series caption, and
            // may extend it in place.
            text += QStringLiteral("<br>more");
        };
        const QPoint first = centre(chart.boxOf(1));

        send(chart, QEvent::MouseMove, first); // the first move after a redraw request is skipped
        QVERIFY(!chart.HintWindow());
        send(chart, QEvent::MouseMove, first);
        QVERIFY(chart.HintWindow());
        QCOMPARE(chart.HintWindow()->Caption(), QStringLiteral("<b>S1</b><br>more"));
        QCOMPARE(asked, (QList<QList<int>>{{1, 1, 0}}));
        QCOMPARE(chart.StoredHintInfo().ASeries, 1);

        send(chart, QEvent::MouseMove, first + QPoint(2, 0)); // the same item: nothing new
        QCOMPARE(asked.size(), 1);

        send(chart, QEvent::MouseMove, centre(chart.boxOf(2)));
        QCOMPARE(asked.last(), (QList<int>{2, 1, 0}));

        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&chart, &leave);
        QVERIFY(!chart.HintWindow());
        QVERIFY(!chart.StoredHintInfo().isHit());

        // A change hides the hint and forgets the item.
        send(chart, QEvent::MouseMove, first);
        QVERIFY(chart.HintWindow());
        chart.SetValue(1, 1, 3);
        QVERIFY(!chart.HintWindow());
        QVERIFY(!chart.StoredHintInfo().isHit());
    }

    void anEmptyHintTextShowsNoWindow()
    {
        TestChart chart;
        chart.SetShowHint(true);
        fill(chart, 1, 1);
        chart.SetSeriesCaption(1, QString());
        chart.resize(300, 200);
        paint(chart);
        chart.OnGetHint = [](TSCMain *, int, int, int, QString &text) { text.clear(); };
        const QPoint p = centre(chart.boxOf(1));
        // Sent twice because the first move after a redraw request is skipped, as in the hover
        // test.
        send(chart, QEvent::MouseMove, p);
        send(chart, QEvent::MouseMove, p);
        // The item is found and remembered although its text is empty; only the window is left
        // out.
        QCOMPARE(chart.StoredHintInfo().ASeries, 1);
        QVERIFY(!chart.HintWindow());
    }

    void aFailingPaintDoesNotThrowOutOfThePaintEvent()
    {
        TestChart chart;
        fill(chart, 1, 1);
        // Exceptions must not leave a Qt event handler, so the chart has to catch this one inside
        // its paint event. OnAfterDraw still runs, and the next paint works normally.
        chart.throwInDraw = true;
        int afterDraw = 0;
        chart.OnAfterDraw = [&](TSCMain *) { ++afterDraw; };
        chart.grab();
        QCOMPARE(afterDraw, 1);
        chart.throwInDraw = false;
        const QImage image = chart.grab().toImage();
        QCOMPARE(afterDraw, 2);
        QCOMPARE(image.pixelColor(2, 2), QColor(Qt::white));
    }
};

// Supplies main() with a QApplication, which the chart widgets need.
QTEST_MAIN(TestChartMain)
#include "tst_chartmain.moc"
