#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Windows-1252, the 8-bit code page of the consoles on Windows: text that crosses the wire or is
// stored where such a console reads it travels in it. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same value, so every byte
// survives a round trip.
namespace Windows1252 {

QString toUnicode(QByteArrayView bytes);
// The byte of a character, -1 when the code page has none.
int byteOf(char32_t c);
// A character without a byte becomes "?"; lossless, when given, tells whether none did.
QByteArray fromUnicode(QStringView text, bool *lossless = nullptr);
bool canEncode(QStringView text);

} // namespace Windows1252

// The same under the names the console's text helpers give them: a character the code page cannot
// hold becomes "?".
QString Win1252ToWide(QByteArrayView text);
QByteArray WideToWin1252(QStringView text);
