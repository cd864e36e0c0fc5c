/*
 * Turns chart values into text. A format string is parsed once into the literal text around its
 * directive and the directive's own fields, and the value is then printed from those fields
 * through snprintf, or grouped here for the conversion 'n'. An empty format takes the general form
 * instead, which is assembled from the decimal digits and exponent of the value. Percent texts
 * take a path of their own through QLocale. Nothing is kept between calls, so the default locale
 * is read anew whenever it is needed.
 */
#include "reports/charts/SCFormat.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <vector>

namespace charts {

namespace {

QChar decimalPoint()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QChar('.') : point.at(0);
}

// What the reader found in a format: the literal text around the one directive, and the directive.
struct ValueFormat
{
    QString prefix;
    QString suffix;
    QString flags;
    // For width and precision -1 means not given, which differs from 0: a precision of 0 prints no
    // decimals, while a missing one leaves the conversion its default.
    int width = -1;
    int precision = -1;
    char conversion = 0;
};

bool isConversion(QChar c)
{
    switch (c.unicode()) {
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'n':
        return true;
    default:
        return false;
    }
}

// Reads up to two digits; more is refused.
bool readNumber(QStringView format, qsizetype &at, int &number)
{
    // No digits at all is a success with 0, so "%.f" reads as precision 0, just as C defines it.
    number = 0;
    int digits = 0;
    while (at < format.size() && format.at(at) >= QChar('0') && format.at(at) <= QChar('9')) {
        // The third digit is refused before it is added, so the number stays within 0..99.
        if (++digits > 2)
            return false;
        number = number * 10 + (format.at(at).unicode() - '0');
        ++at;
    }
    return true;
}

bool readFormat(QStringView format, ValueFormat &out)
{
    // The same literal collects both sides: it becomes the prefix at the directive, is cleared,
    // and ends as the suffix. "a%%b%5.1f kg" gives prefix "a%b", width 5, precision 1, conversion
    // 'f' and suffix " kg". On failure the output may be partly filled and must not be used.
    bool found = false;
    QString literal;
    qsizetype at = 0;
    while (at < format.size()) {
        const QChar c = format.at(at++);
        if (c != QChar('%')) {
            literal += c;
            continue;
        }
        if (at < format.size() && format.at(at) == QChar('%')) {
            literal += QChar('%');
            ++at;
            continue;
        }
        if (found)
            return false;
        while (at < format.size() && QStringView(u"-+ #0").contains(format.at(at))) {
            if (out.flags.size() >= 5)
                return false;
            out.flags += format.at(at++);
        }
        // Zeros in front were already taken as flags, so "%05f" is flag '0' with width 5.
        if (at < format.size() && format.at(at).isDigit() && format.at(at) != QChar('0')) {
            if (!readNumber(format, at, out.width))
                return false;
        }
        if (at < format.size() && format.at(at) == QChar('.')) {
            ++at;
            if (!readNumber(format, at, out.precision))
                return false;
        }
        // Length modifiers, '*' and a format that ends inside its directive are refused here.
        if (at >= format.size() || !isConversion(format.at(at)))
            return false;
        out.conversion = char(format.at(at++).unicode());
        out.prefix = literal;
        literal.clear();
        found = true;
    }
    out.suffix = literal;
    return found;
}

QString printNumber(const char *directive, double value)
{
    // The largest double has 309 integer digits; with a sign, the point and 99 decimals that is
    // 410 characters.
    char small[512];
    const int n = std::snprintf(small, sizeof small, directive, value);
    if (n < 0)
        return QString();
    if (n < int(sizeof small))
        return QString::fromLatin1(small, n);
    std::vector<char> big(size_t(n) + 1);
    std::snprintf(big.data(), big.size(), directive, value);
    return QString::fromLatin1(big.data(), n);
}

// Fixed notation with the thousands grouped, two decimals unless told.
QString formatNumberDirective(const ValueFormat &f, double value)
{
    const QByteArray fixed = "%." + QByteArray::number(f.precision < 0 ? 2 : f.precision) + "f";
    QString text = printNumber(fixed.constData(), value);
    qsizetype digitsFrom = (text.startsWith(QChar('-'))) ? 1 : 0;
    qsizetype digitsTo = digitsFrom;
    while (digitsTo < text.size() && text.at(digitsTo).isDigit())
        ++digitsTo;
    const QString separator = QLocale().groupSeparator();
    // Working from the right keeps the positions still to come valid: "1234567.00" gets separators
    // at 4 and then 1, giving "1,234,567.00" where the separator is a comma. The strict comparison
    // prevents a leading separator, and "inf" or "nan" has no digits to group.
    for (qsizetype at = digitsTo - 3; at > digitsFrom; at -= 3)
        text.insert(at, separator);
    if (!text.startsWith(QChar('-'))) {
        if (f.flags.contains(QChar('+')))
            text.prepend(QChar('+'));
        else if (f.flags.contains(QChar(' ')))
            text.prepend(QChar(' '));
    }
    // The width counts the sign and the separators, so padding has to come last.
    if (f.width > text.size()) {
        const QString pad(f.width - text.size(), QChar(' '));
        text = f.flags.contains(QChar('-')) ? text + pad : pad + text;
    }
    return text;
}

} // namespace

QString formatGeneral(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (value == 0)
        return QStringLiteral("0");
    // 15 significant digits and the decimal exponent, from the C library's correctly rounded form.
    char buffer[64];
    // The sign is left out here and put back at the end. Collecting only digit characters makes
    // the C library's decimal point irrelevant.
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    QString digits;
    const char *p = buffer;
    for (; *p && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits += QChar(*p);
    }
    const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.endsWith(QChar('0')))
        digits.chop(1);

    const QChar point = decimalPoint();
    QString text;
    // The exponent counts from the first digit: 1234.5 has digits "12345" and exponent 3, so the
    // point follows four digits. 1500 has "15" and is filled with two zeros, 0.00012 has "12" and
    // exponent -4 and gets three zeros after the point, and 1e15 becomes "1E15".
    if (exponent < -5 || exponent >= 15) {
        text = digits.left(1);
        if (digits.size() > 1)
            text += point + digits.mid(1);
        text += QChar('E') + QString::number(exponent);
    } else if (exponent < 0) {
        text = QChar('0') + QString(point) + QString(-exponent - 1, QChar('0')) + digits;
    } else if (digits.size() <= exponent + 1) {
        text = digits + QString(exponent + 1 - digits.size(), QChar('0'));
    } else {
        text = digits.left(exponent + 1) + point + digits.mid(exponent + 1);
    }
    return value < 0 ? QChar('-') + text : text;
}

QString formatValue(QStringView format, double value)
{
    if (format.isEmpty())
        return formatGeneral(value);
    ValueFormat f;
    if (!readFormat(format, f))
        return QString();
    QString number;
    if (f.conversion == 'n') {
        number = formatNumberDirective(f, value);
    } else {
        // Rebuilt from what was read: only these characters reach the C library.
        QByteArray directive = "%" + f.flags.toLatin1();
        if (f.width >= 0)
            directive += QByteArray::number(f.width);
        if (f.precision >= 0)
            directive += "." + QByteArray::number(f.precision);
        directive += f.conversion;
        number = printNumber(directive.constData(), value);
    }
    return f.prefix + number + f.suffix;
}

QString formatValue(QStringView format, float value)
{
    // Widening shows the float's real value: 0.1f under an empty format gives 0.100000001490116.
    return formatValue(format, double(value));
}

bool isValueFormatAccepted(QStringView format)
{
    ValueFormat f;
    return readFormat(format, f);
}

QString formatPercent(double value, bool parenthesised)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        // Trimming is limited to texts with a decimal point, or 100 would lose its own zeros:
        // "100.00" becomes "100." and then "100".
        while (text.endsWith(QChar('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    // A small negative such as -0.001 rounds to "-0.00" and is trimmed to "-0"; the sign is
    // dropped here.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    text += QChar('%');
    return parenthesised ? QChar('(') + text + QChar(')') : text;
}

} // namespace charts
