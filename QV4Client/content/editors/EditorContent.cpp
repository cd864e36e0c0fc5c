/*
 * Converts the editor's text between the forms it takes in memory, in files and in the preview,
 * with functions that keep no state between calls. File bytes go through decodeContent, which
 * tries the byte-order marks, then a strict UTF-8 scan, then Windows-1252. encodeContent writes
 * the text back in the encoding asked for, or as UTF-8 when Windows-1252 would lose characters.
 * The other functions rewrite image paths, typed addresses and variable tokens, or build the
 * preview page and pick its loader.
 */
#include "content/editors/EditorContent.h"

#include "server/TextHelpers.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>

namespace EditorContent {

QStringList linesFromText(const QString &text)
{
    if (text.isEmpty())
        return {};
    // "\r\n" must stand first: tried after "\r", a Windows line end would count as two breaks and
    // "a\r\nb" would give three lines instead of two.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    return text.split(breaks);
}

QString textOfLines(const QStringList &lines)
{
    return lines.join(QLatin1Char('\n'));
}

QString expandImagePath(const QString &text, const QString &imageBase)
{
    QString result = text;
    return result.replace(imagePathToken(), imageBase, Qt::CaseSensitive);
}

QString collapseImagePath(const QString &text, const QString &imageBase)
{
    // QString::replace with an empty search string inserts the replacement around each character,
    // so an empty base has to leave here.
    if (imageBase.isEmpty())
        return text;
    QString result = text;
    return result.replace(imageBase, imagePathToken(), Qt::CaseSensitive);
}

QString removeUnicodeCharset(const QString &text)
{
    QString result = text;
    return result.remove(QStringLiteral("charset=unicode"), Qt::CaseInsensitive);
}

namespace {

// The length of the UTF-8 sequence at bytes[i] when it is a complete, shortest-form sequence of a
// scalar value; 0 when it is not. A sequence cut by the end of the view gives -1.
int utf8SequenceAt(QByteArrayView bytes, qsizetype i)
{
    const auto b0 = uchar(bytes[i]);
    if (b0 < 0x80)
        return 1;
    int length;
    char32_t value;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and bytes from 0xF5 up would pass
    // 0x10FFFF, so both fall through to 0 together with stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07;
    } else {
        return 0;
    }
    for (int k = 1; k < length; ++k) {
        if (i + k >= bytes.size())
            return -1;
        const auto b = uchar(bytes[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 0x02, becomes 0x82 and ends as
        // 0x20AC, the euro sign.
        value = (value << 6) | (b & 0x3F);
    }
    // The lead byte alone does not rule out overlong forms, surrogates or values past the Unicode
    // range: E0 80 80 gives 0 and F4 90 80 80 gives 0x110000, and both are refused.
    if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
        (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
        return 0;
    return length;
}

// Whether the view is valid UTF-8, and whether it holds a multi-byte sequence.
bool scanUtf8(QByteArrayView bytes, bool &multibyte)
{
    multibyte = false;
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = utf8SequenceAt(bytes, i);
        // Covers the invalid 0 and the cut-off -1 alike; going on with 0 would also keep the loop
        // at the same byte for ever.
        if (length <= 0)
            return false;
        if (length > 1)
            multibyte = true;
        i += length;
    }
    return true;
}

QString decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    QString text;
    text.reserve(bytes.size() / 2);
    // Stops before an unpaired last byte, which is dropped. Surrogate pairs need no handling,
    // since both halves are appended in order.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = uchar(bytes[i]);
        const auto b = uchar(bytes[i + 1]);
        text.append(QChar(bigEndian ? char16_t((a << 8) | b) : char16_t((b << 8) | a)));
    }
    return text;
}

} // namespace

bool isStrictUtf8WithMultibyte(QByteArrayView bytes)
{
    bool multibyte = false;
    // The scan has to be the left operand, because it fills multibyte. The flag can be true even
    // for a failed scan, when a good sequence came before the bad byte.
    return scanUtf8(bytes, multibyte) && multibyte;
}

DecodedText decodeContent(const QByteArray &bytes)
{
    // A mark settles the encoding without a look at the rest, and it is cut off so that it does
    // not become a character of the text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QString::fromUtf8(bytes.mid(3)), Utf8};
    if (bytes.startsWith("\xFF\xFE"))
        return {decodeUtf16(QByteArrayView(bytes).sliced(2), false), Utf16LE};
    if (bytes.startsWith("\xFE\xFF"))
        return {decodeUtf16(QByteArrayView(bytes).sliced(2), true), Utf16BE};
    // A multi-byte sequence among the first 4,096 bytes, or the recheck's after them: either way UTF-8
    // is taken only for text that is strictly UTF-8 through and through, so no byte of a Windows-1252
    // file turns into a replacement character.
    if (isStrictUtf8WithMultibyte(bytes))
        return {QString::fromUtf8(bytes), Utf8};
    return {Win1252ToWide(bytes), Ansi};
}

EncodedText encodeContent(const QString &text, quint8 encoding)
{
    EncodedText out;
    out.encoding = encoding;
    switch (encoding) {
    case Utf16LE:
    case Utf16BE: {
        const bool big = encoding == Utf16BE;
        out.bytes = big ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
        out.bytes.reserve(2 + text.size() * 2);
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            const char hi = char(u >> 8);
            const char lo = char(u & 0xFF);
            out.bytes.append(big ? hi : lo);
            out.bytes.append(big ? lo : hi);
        }
        return out;
    }
    case Ansi: {
        const QByteArray ansi = WideToWin1252(text);
        // Converting back and comparing is the test for loss: a character that Windows-1252 lacks
        // does not survive the round trip, and the text then goes on to the UTF-8 branch.
        if (Win1252ToWide(ansi) == text) {
            out.bytes = ansi;
            return out;
        }
        out.encoding = Utf8;
        out.fellBackToUtf8 = true;
        break;
    }
    // Takes Utf8 and unknown values. The encoding is set again so that the caller learns what was
    // really written.
    default:
        out.encoding = Utf8;
        break;
    }
    // The mark lets decodeContent recognise the file as UTF-8 again even when it is pure ASCII,
    // which would otherwise come back as Ansi.
    out.bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    return out;
}

int codePageOfEncoding(quint8 encoding)
{
    switch (encoding) {
    case Utf8:
        return 65001;
    case Utf16LE:
        return 1200;
    case Utf16BE:
        return 1201;
    // 0 stands for "not known from the encoding"; loadContentBytes puts the detected code page in
    // its place when there is one.
    default:
        return 0;
    }
}

QString stripLeadingHttp(const QString &typed)
{
    if (typed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return typed.mid(7);
    return typed;
}

QString addressForDownload(const QString &typed)
{
    if (typed.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
        typed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        return typed;
    return QStringLiteral("http://") + typed;
}

QString DecodeTokenURLs(const QString &text, const QString &openDelimiter, const QString &closeDelimiter)
{
    if (openDelimiter.isEmpty() || closeDelimiter.isEmpty())
        return text;
    // The delimiters are escaped because characters such as "[" or "{" have a meaning in a
    // pattern, and the lazy count ends a token at its first closing delimiter. With "[" and "]",
    // the match in ="[first%20name]" is "[first%20name] with its leading quote, and it becomes
    // "[first name].
    const QRegularExpression pattern(
        QStringLiteral("[=\"]") + QRegularExpression::escape(openDelimiter) +
            QStringLiteral("([^\\r\\n]{1,100}?)") + QRegularExpression::escape(closeDelimiter),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QString result;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString matched = match.captured(0);
        // Copies the stretch between the previous match and this one unchanged, so percent codes
        // outside tokens stay encoded.
        result.append(QStringView(text).mid(last, match.capturedStart(0) - last));
        if (matched.contains(QLatin1Char('%')))
            result.append(QUrl::fromPercentEncoding(matched.toUtf8()));
        else
            result.append(matched);
        last = match.capturedEnd(0);
    }
    result.append(QStringView(text).mid(last));
    return result;
}

// Code pages not listed, 0 among them, go to Ansi, where loadPreview still checks that the text
// fits.
PreviewLoader loaderForCodePage(int codePage)
{
    switch (codePage) {
    case 1200:
    case 1201:
    case 12000:
    case 12001:
        return PreviewLoader::Wide;
    case 65000:
    case 65001:
        return PreviewLoader::Utf8;
    default:
        return PreviewLoader::Ansi;
    }
}

QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The charset name is escaped as well, since a quote in it would end the content attribute early.
QString textOnlyPreviewHtml(const QString &text, const QString &webName)
{
    // The text is shown as text: markup in it must neither render nor run.
    return QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
           htmlEscaped(webName) + QStringLiteral("\"/></head><pre>") + htmlEscaped(text) +
           QStringLiteral("</pre></html>");
}

} // namespace EditorContent
