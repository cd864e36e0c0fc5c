/*
 * Converts between Windows-1252 bytes and Unicode text. Only 0x80 to 0x9F need the table, which
 * toUnicode indexes directly and byteOf searches backwards; all other bytes equal their code
 * point.
 */
#include "platform/Windows1252.h"

#include <QList>

#include <array>

namespace {

// 0x80..0x9F; the undefined bytes keep their own value.
constexpr std::array<char16_t, 32> high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

namespace Windows1252 {

QString toUnicode(QByteArrayView bytes)
{
    QString result(bytes.size(), Qt::Uninitialized);
    QChar *out = result.data();
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        *out++ = QChar(b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b));
    }
    return result;
}

// Returns -1 for a character without a byte. U+20AC is found at index 0 and gives 0x80, while
// U+0080 itself is not in the table and gives -1.
int byteOf(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (size_t i = 0; i < high.size(); ++i) {
        if (high[i] == c)
            return int(0x80 + i);
    }
    return -1;
}

QByteArray fromUnicode(QStringView text, bool *lossless)
{
    QByteArray result;
    result.reserve(text.size());
    bool all = true;
    // Going by code points makes a surrogate pair one "?" instead of two.
    for (const char32_t c : text.toUcs4()) {
        const int byte = byteOf(c);
        // Judged by the lookup, so a "?" already in the text does not count as a loss.
        all = all && byte >= 0;
        result.append(byte < 0 ? '?' : char(byte));
    }
    if (lossless)
        *lossless = all;
    return result;
}

bool canEncode(QStringView text)
{
    for (const char32_t c : text.toUcs4()) {
        if (byteOf(c) < 0)
            return false;
    }
    return true;
}

} // namespace Windows1252

QString Win1252ToWide(QByteArrayView text)
{
    return Windows1252::toUnicode(text);
}

// Leaves out the lossless flag, so the caller cannot tell a replaced character from a real "?";
// canEncode answers that beforehand.
QByteArray WideToWin1252(QStringView text)
{
    return Windows1252::fromUnicode(text);
}
