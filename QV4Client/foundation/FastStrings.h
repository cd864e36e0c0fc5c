#pragma once

#include "foundation/SortedList.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>

// Fast scans, searches and small conversions over 8-bit and UTF-16 text. Buffers are a start and a
// length (bytes for 8-bit text, code units for UTF-16); positions are 0-based and -1 means not found.
// Ignoring case always means the ASCII letters only.

// Scans over 8-bit buffers.
qsizetype CharPos(char c, const char *buffer, qsizetype length);
qsizetype CharPosNot(char c, const char *buffer, qsizetype length); // skips padding
// The two bytes travel together: the low byte and the high byte of the pair.
qsizetype CharPosEither(quint16 pair, const char *buffer, qsizetype length);
qsizetype CharPosBack(char c, const char *buffer, qsizetype length);
qsizetype CharPosBackNot(char c, const char *buffer, qsizetype length); // trims trailing padding
// An ASCII letter is found in either case, any other byte as it is.
qsizetype CharPosDispatch(char c, const char *buffer, qsizetype length);

// The same over UTF-16 code units; the pair of WideCharPosEither is the low and high 16 bits.
qsizetype WideCharPos(char16_t c, const char16_t *buffer, qsizetype length);
qsizetype WideCharPosNot(char16_t c, const char16_t *buffer, qsizetype length);
qsizetype WideCharPosEither(quint32 pair, const char16_t *buffer, qsizetype length);
qsizetype WideCharPosBackNot(char16_t c, const char16_t *buffer, qsizetype length);
qsizetype WideCharPosDispatch(char16_t c, const char16_t *buffer, qsizetype length);

using ByteScanner = qsizetype (*)(char c, const char *buffer, qsizetype length);
using WideScanner = qsizetype (*)(char16_t c, const char16_t *buffer, qsizetype length);

// Every position at which the scanner finds the character, adjacent ones included.
std::unique_ptr<TLinkedList> FindAllWith(char c, const char *buffer, qsizetype length, ByteScanner scanner);
std::unique_ptr<TLinkedList> WideFindAllWith(char16_t c, const char16_t *buffer, qsizetype length,
                                             WideScanner scanner);

bool SameBytes(const void *a, const void *b, qsizetype length);
// Equal when the bytes a to z are taken as A to Z; every other byte compares exactly.
bool SameTextAscii(const void *a, const void *b, qsizetype length);

// Swaps the two bytes of every unit in place: big-endian UTF-16 to little-endian and back. The buffer
// need not be aligned.
void SwapUtf16Bytes(void *buffer, qsizetype count);

// Decimal text, "-" in front of a negative value; the most negative value is written in full.
QByteArray IntToShortStr(qint32 value);
// No validation: every character counts as its code minus '0'; a leading "-" negates; wraps around.
qint32 ShortStrToInt(QByteArrayView text);
qint32 ShortStrToInt(QStringView text);
// No validation: every character goes through the digit table (either case of a to f; characters
// outside 0-9/a-f give whatever the table holds for them, mostly 0). Skin colours are read this way,
// the last two digits of "RRGGBB"-looking text landing in the lowest byte.
quint32 HexToInt(QByteArrayView text);
quint32 HexToInt(QStringView text);

// Start positions of the matches, ascending; matches never overlap (the search resumes after each).
std::unique_ptr<TLinkedList> FindAllBM(QByteArrayView text, QByteArrayView pattern, bool ignoreCase);
std::unique_ptr<TLinkedList> WideFindAllBM(QStringView text, QStringView pattern, bool ignoreCase);

// The text with every match of the find-all search replaced; an empty old text changes nothing.
// Without a match the text itself comes back (shared, not copied).
QByteArray ReplaceAllFast(const QByteArray &text, QByteArrayView oldText, QByteArrayView newText,
                          bool ignoreCase);
QString WideReplaceAllFast(const QString &text, QStringView oldText, QStringView newText, bool ignoreCase);

// Occurrences counted from the left without overlap; an empty substring gives 0.
qsizetype CountSubstr(QStringView text, QStringView substring);
// The text after the first start marker up to the first end marker after it; empty when a marker is
// empty or missing.
QString TextBetween(QStringView text, QStringView startMarker, QStringView endMarker);
// The part after the last slash or backslash.
QString WideExtractName(QStringView path);
// count units from the 1-based index, stopping at the end of the text.
QString WideCopy(QStringView text, qsizetype index, qsizetype count);
