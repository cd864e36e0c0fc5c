/*
 * Tests the arithmetic behind the value axes, without any chart: round ranges and steps,
 * logarithmic ranges, and the alignment of the zero lines of a left and a right axis. The
 * functions write the new ends into reference arguments, and the two scale functions return the
 * step. Besides ordinary data the rows cover infinities, NaN and ranges wider than a float can
 * hold, where the results must still be finite or explicitly absent.
 */
#include "reports/charts/SCFormat.h"
#include "reports/charts/SCMisc.h"

#include <QTest>

#include <cfloat>
#include <cmath>
#include <limits>

class TestChartScale : public QObject
{
    Q_OBJECT

private slots:
    void niceScale_data()
    {
        QTest::addColumn<float>("dataMin");
        QTest::addColumn<float>("dataMax");
        QTest::addColumn<float>("min");
        QTest::addColumn<float>("max");
        QTest::addColumn<float>("step");
        QTest::newRow("0..47.3") << 0.0f << 47.3f << 0.0f << 50.0f << 10.0f;
        QTest::newRow("0..99, mantissa 99 rises to 100") << 0.0f << 99.0f << 0.0f << 100.0f << 20.0f;
        QTest::newRow("0..7") << 0.0f << 7.0f << 0.0f << 7.0f << 1.0f;
        // Equal ends would leave an axis without height, so the lower end goes one step down, from
        // 5 to 4.
        QTest::newRow("single value 5") << 5.0f << 5.0f << 4.0f << 5.0f << 1.0f;
        // The step takes the sign of the side with the larger absolute value. Code that walks the
        // ticks has to expect a negative step.
        QTest::newRow("negative side dominates") << -30.0f << 10.0f << -30.0f << 10.0f << -5.0f;
        QTest::newRow("single negative value") << -5.0f << -5.0f << -5.0f << -4.0f << -1.0f;
        QTest::newRow("all zero") << 0.0f << 0.0f << 0.0f << 1.0f << 0.25f;
        // From 2000 in steps of 400 the top can drop to 1600, but not to 1200, which would no
        // longer cover 1234.
        QTest::newRow("1234: 12 rises to 20, top walks down") << 0.0f << 1234.0f << 0.0f << 1600.0f << 400.0f;
        QTest::newRow("61 rises to 80") << 0.0f << 61.0f << 0.0f << 70.0f << 10.0f;
        QTest::newRow("35 rises to 40, top lands on 35") << 0.0f << 35.0f << 0.0f << 35.0f << 5.0f;
        // Steps of 1 would need 14 intervals from -7 to 7. The ends move out to -8 and 8, and
        // steps of 2 leave eight intervals.
        QTest::newRow("more than 9 intervals: odd ends widened, count halved")
            << -7.0f << 7.0f << -8.0f << 8.0f << 2.0f;
        QTest::newRow("ten intervals stay") << -95.0f << 100.0f << -100.0f << 100.0f << 20.0f;
        QTest::newRow("small values") << 0.0f << 0.7f << 0.0f << 0.7f << 0.1f;
    }
    void niceScale()
    {
        QFETCH(float, dataMin);
        QFETCH(float, dataMax);
        QFETCH(float, min);
        QFETCH(float, max);
        QFETCH(float, step);
        // Both are pure outputs here. No row expects -1, so an end that was never written is
        // noticed.
        float aMin = -1, aMax = -1;
        const float s = charts::NiceScale(aMin, aMax, dataMin, dataMax);
        QCOMPARE(aMin + 1000, min + 1000); // offset so that a zero compares by its absolute error
        QCOMPARE(aMax, max);
        QCOMPARE(s, step);
    }

    // Data the float range cannot hold, or none at all, still give a finite scale that covers what can be
    // covered, and the walk of ticks ends.
    void niceScaleOfUnrepresentableData_data()
    {
        QTest::addColumn<float>("dataMin");
        QTest::addColumn<float>("dataMax");
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("up to infinity") << 0.0f << inf;
        QTest::newRow("both infinities") << -inf << inf;
        // The difference of the ends is twice the float maximum and overflows in float arithmetic.
        QTest::newRow("float maximum") << -FLT_MAX << FLT_MAX;
        QTest::newRow("gap value dominates") << 0.0f << 3.4e38f;
        QTest::newRow("NaN") << nan << 5.0f;
        QTest::newRow("empty range") << charts::EmptyRangeMin << charts::EmptyRangeMax;
        // The value lies below the smallest normal float, about 1.18e-38, where a computed step
        // could easily become 0.
        QTest::newRow("denormal") << 0.0f << 1e-42f;
    }
    void niceScaleOfUnrepresentableData()
    {
        QFETCH(float, dataMin);
        QFETCH(float, dataMax);
        float aMin = 0, aMax = 0;
        const float step = charts::NiceScale(aMin, aMax, dataMin, dataMax);
        QVERIFY(std::isfinite(aMin) && std::isfinite(aMax) && std::isfinite(step));
        QVERIFY(step != 0);
        QVERIFY(aMin < aMax);
        // States what "covered" means for such data: a NaN minimum counts as 0, and infinities are
        // cut to the float range.
        const float lo = charts::clampToFloat(std::isnan(dataMin) ? 0 : dataMin);
        const float hi = charts::clampToFloat(dataMax);
        // The ends are compared with the data only if these form a range in the right order.
        if (lo <= hi) {
            QVERIFY(aMin <= lo);
            QVERIFY(aMax >= hi);
        }
        // The subtraction is done in double because the span of the scale may exceed a float. The
        // absolute value allows for negative steps, and the limit of 20 keeps a tick loop short.
        QVERIFY(std::fabs((double(aMax) - aMin) / step) <= 20);
    }

    void logScale_data()
    {
        QTest::addColumn<float>("dataMin");
        QTest::addColumn<float>("dataMax");
        QTest::addColumn<float>("base");
        QTest::addColumn<float>("min");
        QTest::addColumn<float>("max");
        // The ends are exponents, not values: log10 of 3 is 0.48 and goes down to 0, log10 of 4500
        // is 3.65 and goes up to 4.
        QTest::newRow("3..4500") << 3.0f << 4500.0f << 10.0f << 0.0f << 4.0f;
        QTest::newRow("zero minimum counts as 1") << 0.0f << 4500.0f << 10.0f << 0.0f << 4.0f;
        // Ends that are exact powers stay where they are, so rounding errors in the logarithm must
        // not push them one further.
        QTest::newRow("exact powers") << 10.0f << 1000.0f << 10.0f << 1.0f << 3.0f;
        QTest::newRow("base 2") << 1.0f << 8.0f << 2.0f << 0.0f << 3.0f;
        // 300 gives 2.48 and rises to 3, 3 gives 0.48 and falls to 0. The ends also change places,
        // since the smaller absolute value comes from the maximum.
        QTest::newRow("values by absolute value") << -300.0f << -3.0f << 10.0f << 0.0f << 3.0f;
        // A single power of the base gets one more, so the axis has an interval.
        QTest::newRow("single value on a power") << 10.0f << 10.0f << 10.0f << 1.0f << 2.0f;
        QTest::newRow("within one decade") << 20.0f << 80.0f << 10.0f << 1.0f << 2.0f;
        QTest::newRow("one") << 1.0f << 1.0f << 10.0f << 0.0f << 1.0f;
        QTest::newRow("only zeros") << 0.0f << 0.0f << 10.0f << 0.0f << 1.0f;
        // The float maximum is about 3.4e38, whose logarithm of 38.5 goes up to 39.
        QTest::newRow("infinite data clamped")
            << 1.0f << std::numeric_limits<float>::infinity() << 10.0f << 0.0f << 39.0f;
    }
    void logScale()
    {
        QFETCH(float, dataMin);
        QFETCH(float, dataMax);
        QFETCH(float, base);
        QFETCH(float, min);
        QFETCH(float, max);
        float aMin = dataMin, aMax = dataMax;
        // The returned step is 1 in each row, which means one power of the base per tick.
        QCOMPARE(charts::LogScale(aMin, aMax, dataMin, dataMax, base), 1.0f);
        QCOMPARE(aMin, min);
        QCOMPARE(aMax, max);
    }

    void logAxisLabelsArePowersOfTheBase()
    {
        float aMin = 3, aMax = 4500;
        charts::LogScale(aMin, aMax, 3, 4500, 10);
        QStringList labels;
        // The loop walks the exponents 0 to 4. They are whole numbers that a float holds exactly,
        // so the last one is not missed.
        for (float e = aMin; e <= aMax; e += 1)
            labels << charts::FormatAxisValue(u"", std::pow(10.0f, e));
        QCOMPARE(labels, (QStringList{"1", "10", "100", "1000", "10000"}));
    }

    void valuesWithoutALogarithmHaveNoPosition()
    {
        QCOMPARE(charts::logAxisValue(10, 0), std::nullopt);
        QCOMPARE(charts::logAxisValue(10, std::numeric_limits<float>::quiet_NaN()), std::nullopt);
        // The logarithm of 1 is 0 and would be a divisor here, so base 1 has no result, and
        // neither has base 0.
        QCOMPARE(charts::logAxisValue(1, 100), std::nullopt);
        QCOMPARE(charts::logAxisValue(0, 100), std::nullopt);
        QCOMPARE(charts::logAxisValue(10, -100).value_or(0), 2.0f);
        // Infinity is cut to the float range first, which gives about 38.5 instead of an infinite
        // position.
        const auto huge = charts::logAxisValue(10, std::numeric_limits<float>::infinity());
        QVERIFY(huge && std::isfinite(*huge) && *huge > 38);
        QCOMPARE(charts::LogN(2, 8), 3.0f);
    }

    void alignZero_data()
    {
        QTest::addColumn<QList<float>>("in");  // minL maxL stepL minR maxR stepR
        QTest::addColumn<QList<float>>("out"); // minL maxL minR maxR
        // Zero lies in the middle of the right axis, so the left one needs as much below zero as
        // above: -50 to 50.
        QTest::newRow("left 0..50, right -10..10: left goes negative")
            << QList<float>{0, 50, 10, -10, 10, 2} << QList<float>{-50, 50, -10, 10};
        QTest::newRow("both positive: unchanged")
            << QList<float>{0, 50, 10, 0, 10, 2} << QList<float>{0, 50, 0, 10};
        QTest::newRow("both negative: unchanged")
            << QList<float>{-50, 0, -10, -10, 0, -2} << QList<float>{-50, 0, -10, 0};
        QTest::newRow("each takes the other's larger extent")
            << QList<float>{-20, 40, 10, -10, 80, 10} << QList<float>{-20, 80, -20, 80};
        QTest::newRow("left dominates at its top")
            << QList<float>{-50, 50, 10, -2, 8, 2} << QList<float>{-50, 50, -8, 8};
        // Zero lies at 30 / 40 = 0.75 of the left axis. With 20 below zero the right axis needs 20
        // / 3 above it, as 20 / (20 + 20 / 3) is 0.75 too.
        QTest::newRow("left dominates at its bottom, right step negative")
            << QList<float>{-30, 10, -5, -20, 10, -10} << QList<float>{-30, 10, -20, 20.0f / 3};
        QTest::newRow("right dominates")
            << QList<float>{-2, 8, 2, -50, 50, 10} << QList<float>{-8, 8, -50, 50};
        // Right 0..7 steps of 5e37 would take the left axis to 3.5e38, beyond the float range.
        QTest::newRow("an end beyond the float range is clamped")
            << QList<float>{-3e38f, 0, 5e37f, 0, 7e-10f, 1e-10f}
            << QList<float>{-3e38f, FLT_MAX, -6e-10f, 7e-10f};
        // Without a step the extents cannot be expressed in steps, so both axes keep their ends.
        QTest::newRow("zero step: unchanged")
            << QList<float>{0, 50, 0, -10, 10, 2} << QList<float>{0, 50, -10, 10};
    }
    void alignZero()
    {
        QFETCH(QList<float>, in);
        QFETCH(QList<float>, out);
        // The ends are copied because AlignZero() changes them in place. The steps, at positions 2
        // and 5, are only passed in.
        float minL = in[0], maxL = in[1], minR = in[3], maxR = in[4];
        charts::AlignZero(minL, maxL, in[2], minR, maxR, in[5]);
        const QList<float> got{minL, maxL, minR, maxR};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(got[i] + 1000, out[i] + 1000);
        // Zero at the same height on both axes (unless an end had to be clamped).
        if (minL < 0 && maxL > 0 && minR < 0 && maxR > 0 && maxL < FLT_MAX)
            QCOMPARE(minL / (maxL - minL), minR / (maxR - minR));
    }
};

// These are plain calculations, so an application object without a GUI is enough and no screen is
// needed.
QTEST_GUILESS_MAIN(TestChartScale)
#include "tst_chartscale.moc"
