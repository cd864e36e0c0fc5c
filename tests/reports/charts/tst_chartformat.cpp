/*
 * Checks the texts that the number formatting functions give for general numbers, printf-like
 * formats and percentages. Most tests are pairs: a function ending in _data lists inputs with
 * their expected texts, and Qt Test calls its partner once for each row. The tests share the
 * default QLocale, which is set before the first of them runs and changed for a short while by the
 * last one.
 */
#include "reports/charts/SCFormat.h"

#include <QLocale>
#include <QTest>

#include <cfloat>
#include <limits>

class TestChartFormat : public QObject
{
    Q_OBJECT

private slots:
    // The expected texts use a point for decimals and a comma for groups, so the locale of the
    // machine must not decide them.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void generalForm_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("integer") << 100.0 << "100";
        QTest::newRow("negative") << -2.5 << "-2.5";
        // The nearest float to 12.3 is about 12.30000019073486, and 15 significant digits of that
        // end in 7349.
        QTest::newRow("stored 12.3 widened exactly") << double(12.3f) << "12.3000001907349";
        QTest::newRow("15 integer digits") << 123456789012345.0 << "123456789012345";
        // 1e15 is the first power of ten with 16 integer digits, where the exponent form begins;
        // the row above, with 15, stays plain.
        QTest::newRow("16 integer digits") << 1e15 << "1E15";
        QTest::newRow("0.00001 is not below the limit") << 0.00001 << "0.00001";
        QTest::newRow("below 0.00001") << 0.0000015 << "1.5E-6";
        QTest::newRow("small fraction") << 0.000123 << "0.000123";
        QTest::newRow("float maximum") << double(FLT_MAX) << "3.40282346638529E38";
        QTest::newRow("rounded to 15 digits") << 0.1 + 0.2 << "0.3";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "INF";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "NAN";
    }
    void generalForm()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(charts::formatGeneral(value), text);
    }

    void valueFormats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("percent sign") << "%g%%" << 12.5 << "12.5%";
        QTest::newRow("width and precision") << "%5.1f" << 3.14159 << "  3.1";
        QTest::newRow("left-aligned with literal") << "%-10.2e|" << 1234.5 << "1.23e+03  |";
        QTest::newRow("sign") << "%+g" << 5.0 << "+5";
        // The sign counts towards the width: "-003.500" is 8 characters.
        QTest::newRow("zero padding") << "%08.3f" << -3.5 << "-003.500";
        QTest::newRow("alternative form") << "%#g" << 1.0 << "1.00000";
        // 12.25 is exact in binary, so it is a true tie and goes to the even digit: 12.2, not
        // 12.3.
        QTest::newRow("literals around") << "Rate: %.1f %%" << 12.25 << "Rate: 12.2 %";
        QTest::newRow("upper case") << "%G" << 1e-10 << "1E-10";
        QTest::newRow("precision without digits") << "%.f" << 2.75 << "3";
        QTest::newRow("number with grouping") << "%n" << 1234567.891 << "1,234,567.89";
        QTest::newRow("number, no decimals") << "%.0n" << -1234.6 << "-1,235";
        QTest::newRow("number, width") << "%8n" << 12.0 << "   12.00";
        // 95 spaces and the 4 characters of "1.00" make 99; a width of three digits is refused in
        // the list below.
        QTest::newRow("widest accepted") << "%99.2f" << 1.0 << QString(95, ' ') + "1.00";
        // Everything else reads as no number at all.
        for (const char *bad :
             {"%d",   "%i",       "%s",  "%x", "%p",   "%c", "%a",    "%lf",    "%Lg", "%*g", "%.*f",
              "%1$g", "%.2f%.2f", "abc", "%%", "100%", "%",  "%123f", "%.100f", "%5",  "% ",  "%------g"})
            QTest::newRow(bad) << QString::fromLatin1(bad) << 1.5 << "";
    }
    void valueFormats()
    {
        QFETCH(QString, format);
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(charts::formatValue(format, value), text);
        // An empty text is the mark of a refused format, so both functions must agree on every
        // row.
        QCOMPARE(charts::isValueFormatAccepted(format), !text.isEmpty());
    }

    void anEmptyFormatIsTheGeneralForm()
    {
        QCOMPARE(charts::formatValue(u"", 12.3f), QStringLiteral("12.3000001907349"));
        QCOMPARE(charts::formatValue(u"", 12.5f), QStringLiteral("12.5"));
    }

    void percents_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("parenthesised");
        QTest::addColumn<QString>("text");
        QTest::newRow("one decimal") << 12.5 << false << "12.5%";
        QTest::newRow("in parentheses") << 12.5 << true << "(12.5%)";
        QTest::newRow("zero") << 0.0 << false << "0%";
        QTest::newRow("whole") << 100.0 << false << "100%";
        QTest::newRow("two decimals at most") << 100.0 / 3 << false << "33.33%";
        QTest::newRow("trailing zero dropped") << 5.1 << false << "5.1%";
        // Two decimals give 100.00, and the zeros are then dropped.
        QTest::newRow("rounds up to the integer") << 99.999 << false << "100%";
        // Rounding leaves a negative zero, whose sign must not show.
        QTest::newRow("tiny negative is zero") << -0.001 << false << "0%";
    }
    void percents()
    {
        QFETCH(double, value);
        QFETCH(bool, parenthesised);
        QFETCH(QString, text);
        QCOMPARE(charts::formatPercent(value, parenthesised), text);
    }

    void percentsUseTheLocaleDecimalSeparator()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString text = charts::formatPercent(1234.5, false);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave the German locale set.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(text, QStringLiteral("1234,5%"));
    }
};

QTEST_GUILESS_MAIN(TestChartFormat)
#include "tst_chartformat.moc"
