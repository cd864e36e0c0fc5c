// The chart texts, by the first byte (mod 3):
// - 0: the rest is markup (UTF-8). Measuring it twice gives the same lines, one line more than it has
//   line-break tags (counted here by a scan of our own), every line as high as a font; the measured
//   rectangle is the lines' extent, and drawing leaves the canvas font and pen as they were.
// - 1: 8 bytes of a double, then a value format (UTF-8). A format the formatter accepts gives exactly
//   what the C library prints for that one number with the same format; any other format gives nothing.
// - 2: three floats (any bit patterns): the nice and the logarithmic scale give finite bounds around a
//   finite step, and aligning zero on two such scales keeps every bound finite.

#include "FuzzCheck.h"

#include "reports/charts/SCFormat.h"
#include "reports/charts/SCHint.h"
#include "reports/charts/SCMisc.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

QFont baseFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(10);
    return font;
}

// Line breaks as the markup defines them: a tag runs from "<" (taking the next character whatever it
// is) to the next ">"; trimmed of characters below 33 and lower-cased it must read "br".
int countBreaks(const std::u16string &text)
{
    int breaks = 0;
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] != u'<') {
            ++at;
            continue;
        }
        size_t end = at + 1;
        if (end < text.size())
            ++end;
        while (end < text.size() && text[end] != u'>')
            ++end;
        std::u16string tag = text.substr(at + 1, end - at - 1);
        while (!tag.empty() && tag.front() < 33)
            tag.erase(tag.begin());
        while (!tag.empty() && tag.back() < 33)
            tag.pop_back();
        if (tag.size() == 2 && (tag[0] == u'b' || tag[0] == u'B') && (tag[1] == u'r' || tag[1] == u'R'))
            ++breaks;
        at = end < text.size() ? end + 1 : end;
    }
    return breaks;
}

void markup(const uint8_t *data, size_t size)
{
    const QString decoded = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // An exactly sized copy, so that reading past the text is caught.
    std::u16string text(reinterpret_cast<const char16_t *>(decoded.utf16()), size_t(decoded.size()));
    const QStringView view(text.data(), qsizetype(text.size()));
    const QFont font = baseFont();

    const QList<charts::MarkupLine> lines = charts::measureMarkup(view, font);
    const QList<charts::MarkupLine> again = charts::measureMarkup(view, font);
    FUZZ_CHECK(lines.size() == again.size(), decoded);
    FUZZ_CHECK(lines.size() == countBreaks(text) + 1, decoded, QString::number(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(lines[i].width == again[i].width && lines[i].height == again[i].height, decoded);
        FUZZ_CHECK(lines[i].height > 0 && lines[i].descent >= 0, decoded);
        FUZZ_CHECK(lines[i].alignment >= 0 && lines[i].alignment <= 2, decoded);
    }

    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter canvas(&image);
    canvas.setFont(font);
    canvas.setPen(QColor(1, 2, 3));
    TRect measured{3, 4, 0, 0};
    DrawMarkup(canvas, view, measured, false);
    const QSize extent = charts::markupExtent(lines);
    FUZZ_CHECK(measured.width() == extent.width() && measured.height() == extent.height(), decoded);
    TRect box{0, 0, 48, 0};
    DrawMarkup(canvas, view, box, true);
    FUZZ_CHECK(canvas.font() == font && canvas.pen().color() == QColor(1, 2, 3), decoded);
}

// The conversion of the one directive of an accepted format, found by a scan of our own.
char conversionOf(const QByteArray &format)
{
    for (qsizetype at = 0; at < format.size(); ++at) {
        if (format[at] != '%')
            continue;
        if (at + 1 < format.size() && format[at + 1] == '%') {
            ++at;
            continue;
        }
        qsizetype c = at + 1;
        while (c < format.size() && std::strchr("-+ #0123456789.", format[c]))
            ++c;
        return c < format.size() ? format[c] : 0;
    }
    return 0;
}

void valueFormat(const uint8_t *data, size_t size)
{
    if (size < 8)
        return;
    double value;
    std::memcpy(&value, data, 8);
    const QString format = QString::fromUtf8(reinterpret_cast<const char *>(data + 8), qsizetype(size - 8));
    const QString text = charts::formatValue(format, value);
    const QString fromFloat = charts::formatValue(format, float(value));
    if (format.isEmpty()) {
        FUZZ_CHECK(!text.isEmpty(), QString::number(value));
        return;
    }
    if (!charts::isValueFormatAccepted(format)) {
        FUZZ_CHECK(text.isEmpty() && fromFloat.isEmpty(), format, text);
        return;
    }
    FUZZ_CHECK(!text.isEmpty(), format);
    const QByteArray utf8 = format.toUtf8();
    const char conversion = conversionOf(utf8);
    FUZZ_CHECK(conversion && std::strchr("fFeEgGn", conversion), format);
    if (conversion == 'n')
        return; // grouped digits, no C counterpart (and the C directive of that name writes memory)
    if (utf8.contains('\0'))
        return; // the C library's text would end there
    // Only now, with the format known to hold exactly one floating-point directive, is it safe to hand
    // to the C library as the reference.
    const int n = std::snprintf(nullptr, 0, utf8.constData(), value);
    FUZZ_CHECK(n >= 0, format);
    std::vector<char> reference(size_t(n) + 1);
    std::snprintf(reference.data(), reference.size(), utf8.constData(), value);
    FUZZ_CHECK(text == QString::fromUtf8(reference.data(), n), format, text, QByteArray(reference.data(), n));
}

void scales(const uint8_t *data, size_t size)
{
    if (size < 12)
        return;
    float v[3];
    std::memcpy(v, data, 12);
    auto finite = [](float x) { return std::isfinite(x); };
    float minL, maxL, minR, maxR;
    const float stepL = charts::NiceScale(minL, maxL, v[0], v[1]);
    FUZZ_CHECK(finite(minL) && finite(maxL) && finite(stepL) && stepL != 0 && minL < maxL,
               QString::number(v[0]), QString::number(v[1]));
    const float stepR = charts::NiceScale(minR, maxR, v[1], v[2]);
    FUZZ_CHECK(finite(minR) && finite(maxR) && finite(stepR) && stepR != 0 && minR < maxR);
    charts::AlignZero(minL, maxL, stepL, minR, maxR, stepR);
    FUZZ_CHECK(finite(minL) && finite(maxL) && finite(minR) && finite(maxR));
    float lo, hi;
    const float logStep = charts::LogScale(lo, hi, v[0], v[1], v[2]);
    FUZZ_CHECK(finite(lo) && finite(hi) && lo < hi && logStep == 1, QString::number(v[2]));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static int argc = 1;
    static char name[] = "fuzz_chartmarkup";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0:
        markup(data + 1, size - 1);
        break;
    case 1:
        valueFormat(data + 1, size - 1);
        break;
    default:
        scales(data + 1, size - 1);
        break;
    }
    return 0;
}
