#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The rules the content editor runs on its text, apart from its windows: the lines it hands between
// the views, the image token, the encodings of loaded and saved files, typed addresses, the token
// decoding after the design view and the preview pages.
namespace EditorContent {

// The content as lines and back. Lines are joined with "\n"; an empty text is no lines at all, so
// "no content" and "one empty line" stay apart.
QStringList linesFromText(const QString &text);
QString textOfLines(const QStringList &lines);

inline QString imagePathToken()
{
    return QStringLiteral("{imagepath}");
}
// "{imagepath}" (exact case) becomes the image base, and back; an empty base changes nothing.
QString expandImagePath(const QString &text, const QString &imageBase);
QString collapseImagePath(const QString &text, const QString &imageBase);
// Every "charset=unicode" (any case) removed: the design view writes it, no mail client reads it.
QString removeUnicodeCharset(const QString &text);

// File encodings as the editor keeps them.
enum Encoding : quint8
{
    Utf8 = 0,
    Utf16LE = 1,
    Utf16BE = 2,
    Ansi = 3
};

struct DecodedText
{
    QString text;
    quint8 encoding = Utf8;
};
// The bytes of a file or page as text, with the encoding they were found in: a UTF-8, UTF-16LE or
// UTF-16BE byte-order mark; else UTF-8 when the first 4,096 bytes hold a multi-byte sequence and the
// whole is valid UTF-8; else ANSI (Windows-1252). The UTF-8 recheck then turns ANSI text that is
// strictly valid UTF-8 with a multi-byte sequence after those 4,096 bytes into UTF-8; pure ASCII stays
// ANSI.
DecodedText decodeContent(const QByteArray &bytes);
// Whether the bytes are strictly valid UTF-8 and hold at least one multi-byte sequence.
bool isStrictUtf8WithMultibyte(QByteArrayView bytes);

struct EncodedText
{
    QByteArray bytes;
    quint8 encoding = Utf8; // the encoding written, UTF-8 when ANSI could not hold the text
    bool fellBackToUtf8 = false;
};
// The text in the encoding with its byte-order mark (none for ANSI). Text that Windows-1252 cannot
// hold is written as UTF-8 instead of losing characters.
EncodedText encodeContent(const QString &text, quint8 encoding);
// The code page the wizard's encoding follows for a file encoding (the ANSI one is detected apart).
int codePageOfEncoding(quint8 encoding);

// The address prompt drops one leading "http://" (any case); nothing elsewhere in the text.
QString stripLeadingHttp(const QString &typed);
// The address downloaded for the prompt's text: as typed when it starts with "https://" or "http://"
// (any case), else "http://" before it.
QString addressForDownload(const QString &typed);

// Variable tokens that the design view percent-encoded inside attribute values ('=' or '"' then the
// opening delimiter, at most 100 characters of one line, the closing delimiter) decoded again. Empty
// delimiters change nothing.
QString DecodeTokenURLs(const QString &text, const QString &openDelimiter, const QString &closeDelimiter);

// How a page is handed to the preview, by the code page of its encoding entry.
enum class PreviewLoader
{
    Wide,
    Utf8,
    Ansi
};
PreviewLoader loaderForCodePage(int codePage);

// The preview page of text content: the text escaped inside a pre block, under the charset given.
QString textOnlyPreviewHtml(const QString &text, const QString &webName);
// Text as HTML text (&, <, >, ").
QString htmlEscaped(const QString &text);

// The character counter of the wizard: its colour (TColor) by the count of characters.
inline quint32 counterColour(qsizetype characters)
{
    return characters < 161 ? 0x008000u : 0x0000FFu;
}

// The size asked of the design view for an entry of the font size box ("0" to "8").
inline int fontSizeForEntry(int index)
{
    return index + 1;
}

} // namespace EditorContent
