#include "server/soap/CallWorkers.h"
#include "server/soap/ElementSegments.h"
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapDateTime.h"
#include "server/soap/SoapErrors.h"
#include "server/soap/SoapXml.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qv::soap {

using detail::rawString;

namespace detail {

bool parseInteger(QStringView text, qint64 min, qint64 max, qint64 &value)
{
    text = trimmedText(text);
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return false;
    if (text.size() - i <= 18) {
        // Too few digits to overflow.
        qint64 v = 0;
        for (; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        if (negative)
            v = -v;
        if (v < min || v > max)
            return false;
        value = v;
        return true;
    }
    // Accumulate as a negative number so that the minimum of qint64 fits.
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        const int d = c - u'0';
        if (v < (std::numeric_limits<qint64>::min() + d) / 10)
            return false;
        v = v * 10 - d;
    }
    if (!negative) {
        if (v == std::numeric_limits<qint64>::min())
            return false;
        v = -v;
    }
    if (v < min || v > max)
        return false;
    value = v;
    return true;
}

bool parseDouble(QStringView text, double &value)
{
    text = trimmedText(text);
    if (sameText(text, u"INF") || sameText(text, u"+INF")) {
        value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (sameText(text, u"-INF")) {
        value = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (sameText(text, u"NaN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || u == u'.' || u == u'-' || u == u'+' || u == u'e' || u == u'E'))
            return false;
    }
    bool ok = false;
    value = text.toDouble(&ok);
    return ok;
}

bool parseBoolean(QStringView text, bool &value)
{
    text = trimmedText(text);
    const char16_t *c = text.utf16();
    switch (text.size()) {
    case 1:
        if (c[0] != u'1' && c[0] != u'0')
            return false;
        value = c[0] == u'1';
        return true;
    case 4:
        if (c[0] != u't' || c[1] != u'r' || c[2] != u'u' || c[3] != u'e')
            return false;
        value = true;
        return true;
    case 5:
        if (c[0] != u'f' || c[1] != u'a' || c[2] != u'l' || c[3] != u's' || c[4] != u'e')
            return false;
        value = false;
        return true;
    default:
        return false;
    }
}

namespace {

// Sextet of a Base64 character; 64 for white space, 65 for '=', 66 for anything else.
struct Base64Table
{
    quint8 value[128];
    constexpr Base64Table() : value()
    {
        for (int i = 0; i < 128; ++i)
            value[i] = 66;
        for (int i = 0; i < 26; ++i) {
            value['A' + i] = quint8(i);
            value['a' + i] = quint8(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            value['0' + i] = quint8(52 + i);
        value[int('+')] = 62;
        value[int('/')] = 63;
        value[int(' ')] = value[int('\t')] = value[int('\n')] = value[int('\r')] = 64;
        value[int('=')] = 65;
    }
};

constexpr Base64Table base64Table;

} // namespace

bool Base64Decoder::feed(QStringView text)
{
    // Room for every group the text can complete.
    const qsizetype room = m_used + (text.size() + m_count) / 4 * 3 + 3;
    if (m_out.size() < room)
        m_out.resize(qMax(room, m_out.size() * 3 / 2));
    char *out = m_out.data();
    qsizetype used = m_used;
    quint32 bits = m_bits;
    int count = m_count;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        const quint8 v = c < 128 ? base64Table.value[c] : 66;
        if (v < 64) {
            if (m_padding != 0)
                return false; // nothing may follow the padding
            bits = (bits << 6) | v;
            if (++count == 4) {
                out[used] = char(bits >> 16);
                out[used + 1] = char(bits >> 8);
                out[used + 2] = char(bits);
                used += 3;
                bits = 0;
                count = 0;
            }
        } else if (v == 64) {
            continue;
        } else if (v == 65) {
            // Padding only ends a group of two or three sextets.
            if (m_padding < 0 || count + m_padding < 2)
                return false;
            if (count + ++m_padding == 4) {
                out[used++] = char(count == 2 ? bits >> 4 : bits >> 10);
                if (count == 3)
                    out[used++] = char(bits >> 2);
                bits = 0;
                count = 0;
                m_padding = -1;
            }
        } else {
            return false;
        }
    }
    m_used = used;
    m_bits = bits;
    m_count = count;
    return true;
}

bool Base64Decoder::finish()
{
    // Unpadded tails are accepted as most decoders do.
    bool ok = m_padding <= 0 && m_count != 1;
    if (ok && m_count >= 2) {
        m_out.resize(qMax(m_out.size(), m_used + 2));
        m_out[m_used++] = char(m_count == 2 ? m_bits >> 4 : m_bits >> 10);
        if (m_count == 3)
            m_out[m_used++] = char(m_bits >> 2);
    }
    m_out.truncate(m_used);
    m_count = 0;
    return ok;
}

} // namespace detail

namespace {

// Passes an XML byte stream through to a QXmlStreamReader, closing runs of character data longer than
// RunLimit bytes with an empty processing instruction (or, inside CDATA, by ending the section and
// opening another), so that the reader hands a long text over in chunks and never holds it whole.
// The readers here skip processing instructions and join the chunks, so what is read stays the same.
// A split never falls inside a reference, inside a UTF-8 sequence, after a carriage return (a CR LF
// would turn into two line feeds) or after a "]" (it could hide a "]]>"). Documents that do not read
// as UTF-8 or ASCII, or that carry a document type declaration, pass unchanged.
//
// It also checks a UTF-8 document's bytes as they pass and hands over none from the first sequence
// that does not decode on: the reader ends there, and undecodableAt() tells the place. The reader would
// find such bytes in whatever stretch of the body a read brought, and tell them in its first read but
// take them for the end of the document later; this way every road that reads the body (in memory,
// as it arrives, in segments) names the same error at the same place.
class TextRunSplitter : public QIODevice
{
public:
    explicit TextRunSplitter(QIODevice &source) : m_source(source) {}

    bool isSequential() const override { return true; }
    // Bytes taken from the source so far.
    qint64 consumed() const { return m_consumed; }
    // The bytes so far read as UTF-8 (or ASCII) XML, without a document type declaration.
    bool readsAsUtf8() const { return m_state != State::Passthrough && m_state != State::Start; }
    // Where the first bytes that do not decode lie (line and column as the reader counts them), once
    // met; from any thread after the end of the bytes handed over was seen.
    std::optional<detail::TextPosition> undecodableAt() const
    {
        if (!m_undecodable.load(std::memory_order_acquire))
            return std::nullopt;
        return m_undecodableAt;
    }
    // What stops there: an undecodable sequence, or a character XML does not allow.
    bool stopsAtInvalidCharacter() const { return m_invalidCharacter; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    static constexpr qsizetype RunLimit = 32 * 1024;
    static constexpr QByteArrayView TextSplit = "<?qv?>";
    static constexpr QByteArrayView CdataSplit = "]]><![CDATA[";

    enum class State
    {
        Start,       // nothing seen yet
        Text,        // character data
        Reference,   // inside "&...;"
        Open,        // after "<"
        Bang,        // after "<!"
        BangDash,    // after "<!-"
        Comment,     // inside "<!--", with m_match dashes seen
        CdataOpen,   // inside "<![", m_match characters of "CDATA[" seen
        Cdata,       // inside a CDATA section, m_match "]" seen
        Instruction, // inside "<?", after a "?" when m_match is 1
        Tag,         // inside a start or end tag, m_quote the open quote
        Passthrough, // no more splitting
    };

    // Where byte c (the one before it is m_last) may be preceded by a split: the split to insert, or
    // an empty view.
    QByteArrayView splitBefore(uchar c) const;
    void advance(uchar c);
    qint64 skip(const char *data, qint64 i, qint64 n);
    qint64 fastForward(const char *data, qint64 i, qint64 n);
    qint64 resumeAt(const char *data, qint64 i, qint64 at);
    void checkDeclaration();
    bool chooseChecking(const char *data, qint64 n, bool complete);
    qint64 checkText(const char *data, qint64 n, bool ended, bool full);

    QIODevice &m_source;
    qint64 m_consumed = 0;
    State m_state = State::Start;
    int m_match = 0;
    char m_quote = 0;
    uchar m_last = 0;
    qsizetype m_run = 0;    // bytes of the current run of character data
    qint64 m_scannedTo = 0; // within the current read: fastForward() found nothing to pass before it
    int m_offset = 0;       // bytes seen, counted up to 8
    bool m_byteOrderMark = false;
    bool m_inDeclaration = false; // inside the XML declaration at the very start
    QByteArray m_declaration;

    // The UTF-8 check, and where it has come to.
    static constexpr qsizetype MaxHeld = 1024;
    QByteArray m_held; // taken from the source, not yet handed over: a sequence cut by a read, the start
    bool m_encodingKnown = false;
    bool m_checking = false;
    bool m_startChecked = false;
    qint64 m_line = 1;
    qint64 m_column = 0;
    bool m_afterCr = false;
    detail::TextPosition m_undecodableAt;
    bool m_invalidCharacter = false; // the bytes there decode, to a character XML does not allow
    std::atomic<bool> m_undecodable{false};
};

// The encoding an XML declaration names (lower case), or an empty text.
QByteArray declaredEncoding(QByteArrayView declaration)
{
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype i = at + 8;
    while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '='))
        ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
        return {};
    const char quote = declaration[i];
    const qsizetype end = declaration.indexOf(quote, i + 1);
    return declaration.sliced(i + 1, (end < 0 ? declaration.size() : end) - i - 1).toByteArray().toLower();
}

bool isUtf8Name(const QByteArray &name)
{
    return name == "utf-8" || name == "utf8" ||
           QStringConverter::encodingForName(name.constData()) == QStringConverter::Utf8;
}

QByteArrayView TextRunSplitter::splitBefore(uchar c) const
{
    if (m_run < RunLimit || (c & 0xC0) == 0x80 || m_last == '\r' || m_last == ']')
        return {};
    if (m_state == State::Text && c != '&' && c != '<')
        return TextSplit;
    if (m_state == State::Cdata && m_match == 0 && c != ']')
        return CdataSplit;
    return {};
}

void TextRunSplitter::advance(uchar c)
{
    if (m_offset < 8)
        ++m_offset;
    switch (m_state) {
    case State::Start:
        // Anything that does not begin like UTF-8 or ASCII XML (UTF-16, UTF-32, EBCDIC) passes as it is.
        if (c == '<') {
            m_state = State::Open;
        } else if (c == 0xEF || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            m_byteOrderMark = c == 0xEF;
            m_state = State::Text;
        } else {
            m_state = State::Passthrough;
        }
        break;
    case State::Text:
        if (c == '<')
            m_state = State::Open;
        else if (c == '&')
            m_state = State::Reference;
        break;
    case State::Reference:
        if (c == ';')
            m_state = State::Text;
        else if (c == '<')
            m_state = State::Open;
        break;
    case State::Open:
        if (c == '!') {
            m_state = State::Bang;
        } else if (c == '?') {
            m_state = State::Instruction;
            m_match = 0;
            m_inDeclaration = m_offset == 2 || (m_offset == 5 && m_byteOrderMark);
            m_declaration.clear();
        } else {
            m_state = State::Tag;
            m_quote = 0;
        }
        break;
    case State::Bang:
        if (c == '-') {
            m_state = State::BangDash;
        } else if (c == '[') {
            m_state = State::CdataOpen;
            m_match = 0;
        } else {
            // A document type declaration: the reader refuses the document, nothing to split.
            m_state = State::Passthrough;
        }
        break;
    case State::BangDash:
        m_state = c == '-' ? State::Comment : State::Passthrough;
        m_match = 0;
        break;
    case State::Comment:
        if (c == '>' && m_match >= 2)
            m_state = State::Text;
        else
            m_match = c == '-' ? m_match + 1 : 0;
        break;
    case State::CdataOpen:
        if (c != uchar("CDATA["[m_match])) {
            m_state = State::Passthrough; // not well-formed: the reader says so
        } else if (++m_match == 6) {
            m_state = State::Cdata;
            m_match = 0;
            m_run = -1; // the "[" that opens the section is not part of its text
        }
        break;
    case State::Cdata:
        if (c == '>' && m_match >= 2)
            m_state = State::Text;
        else
            m_match = c == ']' ? m_match + 1 : 0;
        break;
    case State::Instruction:
        if (m_inDeclaration && m_declaration.size() < 512)
            m_declaration.append(char(c));
        if (c == '>' && m_match == 1) {
            m_state = State::Text;
            if (m_inDeclaration)
                checkDeclaration();
            m_inDeclaration = false;
        } else {
            m_match = c == '?' ? 1 : 0;
        }
        break;
    case State::Tag:
        if (m_quote) {
            if (c == uchar(m_quote))
                m_quote = 0;
        } else if (c == '"' || c == '\'') {
            m_quote = char(c);
        } else if (c == '>') {
            m_state = State::Text;
        }
        break;
    case State::Passthrough:
        break;
    }
    // A run of character data counts from the end of the markup before it.
    if (m_state == State::Text || m_state == State::Reference || m_state == State::Cdata)
        ++m_run;
    else
        m_run = 0;
    m_last = c;
}

// The text of the XML declaration: split only what is declared as UTF-8 (or declares nothing).
void TextRunSplitter::checkDeclaration()
{
    const QByteArray name = declaredEncoding(m_declaration);
    if (!name.isEmpty() && name != "utf-8" && name != "utf8")
        m_state = State::Passthrough;
}

// Tells from the document's first bytes whether it is UTF-8, as the reader will take it: by a byte order
// mark or the way a "<" is written, else by the XML declaration. false while more bytes are needed.
bool TextRunSplitter::chooseChecking(const char *data, qint64 n, bool complete)
{
    const QByteArrayView head(data, qsizetype(n));
    if (n < 4 && !complete)
        return false;
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(head, u'<');
    if (encoding && *encoding != QStringConverter::Utf8) {
        m_checking = false;
        m_state = State::Passthrough; // a split in UTF-16 or UTF-32 would be no markup at all
    } else {
        const QByteArrayView rest = head.sliced(head.startsWith("\xEF\xBB\xBF") ? 3 : 0);
        const QByteArrayView opening = "<?xml";
        if (!complete && rest.size() <= opening.size() && opening.startsWith(rest))
            return false;
        m_checking = true;
        if (rest.startsWith(opening) && rest.size() > opening.size() &&
            QByteArrayView(" \t\r\n").contains(rest[opening.size()])) {
            const qsizetype end = rest.indexOf("?>");
            if (end < 0 && !complete)
                return false;
            const QByteArray name = declaredEncoding(end < 0 ? rest : rest.first(end));
            m_checking = name.isEmpty() || isUtf8Name(name);
        }
    }
    m_encodingKnown = true;
    return true;
}

// Checks data[0, n) as UTF-8, following lines and columns. Returns how much of it may be handed over:
// all but a sequence the read cut short (held for the next read, unless the body ends here) or what
// follows undecodable bytes. full: no more fits into this read.
qint64 TextRunSplitter::checkText(const char *data, qint64 n, bool ended, bool full)
{
    if (!m_encodingKnown && !chooseChecking(data, n, ended || full || n >= MaxHeld)) {
        m_held = QByteArray(data, qsizetype(n));
        return 0;
    }
    if (!m_checking)
        return n;
    qint64 i = 0;
    if (!m_startChecked) {
        m_startChecked = true;
        if (n >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0)
            i = 3; // the reader drops the byte order mark: no column
    }
    qint64 line = m_line;
    qint64 column = m_column;
    bool afterCr = m_afterCr;
    qint64 pass = n;
    while (i < n) {
#ifdef __SSE2__
        // Sixteen printable ASCII bytes at a time: line ends and other control characters stop it, as
        // do the bytes of longer sequences.
        const __m128i space = _mm_set1_epi8(' ');
        while (i + 16 <= n) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
            const __m128i stops = _mm_cmplt_epi8(b, space); // signed: bytes from 0x80 are below too
            const unsigned mask = unsigned(_mm_movemask_epi8(stops));
            const int plain = mask ? __builtin_ctz(mask) : 16;
            if (plain > 0) {
                column += plain;
                afterCr = false;
                i += plain;
            }
            if (mask)
                break;
        }
        if (i == n)
            break;
#endif
        const uchar c = uchar(data[i]);
        if (c < 0x80) {
            if (c == '\n') {
                if (!afterCr)
                    ++line;
                column = 0;
                afterCr = false;
            } else if (c == '\r') {
                ++line;
                column = 0;
                afterCr = true;
            } else if (c < 0x20 && c != '\t') {
                // A control character XML does not allow: told here too, so that every road names
                // it at the same place.
                m_undecodableAt = detail::TextPosition{line, column};
                m_invalidCharacter = true;
                m_undecodable.store(true, std::memory_order_release);
                pass = i;
                break;
            } else {
                ++column;
                afterCr = false;
            }
            ++i;
            continue;
        }
        // The length of the sequence c leads and the range of its second byte (no overlong forms, no
        // surrogates, nothing above U+10FFFF).
        int length = 0;
        uchar low = 0x80;
        uchar high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        }
        bool valid = length > 0;
        qint64 k = 1;
        for (; valid && k < length && i + k < n; ++k) {
            const uchar d = uchar(data[i + k]);
            valid = k == 1 ? d >= low && d <= high : (d & 0xC0) == 0x80;
        }
        if (valid && k < length) {
            if (!ended) {
                m_held = QByteArray(data + i, qsizetype(n - i));
                pass = i;
                break;
            }
            valid = false;
        }
        // U+FFFE and U+FFFF decode but are no XML characters.
        if (valid && length == 3 && c == 0xEF && uchar(data[i + 1]) == 0xBF && uchar(data[i + 2]) >= 0xBE) {
            m_undecodableAt = detail::TextPosition{line, column};
            m_invalidCharacter = true;
            m_undecodable.store(true, std::memory_order_release);
            pass = i;
            break;
        }
        if (!valid) {
            m_undecodableAt = detail::TextPosition{line, column};
            m_undecodable.store(true, std::memory_order_release);
            pass = i;
            break;
        }
        column += length == 4 ? 2 : 1;
        afterCr = false;
        i += length;
    }
    m_line = line;
    m_column = column;
    m_afterCr = afterCr;
    return pass;
}

// Past the bytes from data[i] on that cannot change the state; returns where to go on byte by byte.
qint64 TextRunSplitter::skip(const char *data, qint64 i, qint64 n)
{
    auto over = [&](qint64 end, auto &&stops) {
        qint64 j = i;
        while (j < end && !stops(uchar(data[j])))
            ++j;
        if (j > i) {
            m_last = uchar(data[j - 1]);
            m_offset = int(qMin<qint64>(8, m_offset + (j - i)));
        }
        return j;
    };
    // The first of two bytes in data[i, end), or end; memchr scans long texts far faster than a loop.
    auto firstOf = [&](qint64 end, char a, char b) {
        const void *pa = memchr(data + i, a, size_t(end - i));
        const qint64 ja = pa ? static_cast<const char *>(pa) - data : end;
        const void *pb = memchr(data + i, b, size_t(ja - i));
        return pb ? static_cast<const char *>(pb) - data : ja;
    };
    switch (m_state) {
    case State::Text:
    case State::Cdata: {
        if (m_run >= RunLimit)
            return i;
        const qint64 end = qMin(n, i + (RunLimit - m_run));
        const qint64 j = m_state == State::Text ? firstOf(end, '<', '&') : firstOf(end, ']', '>');
        if (j > i) {
            m_last = uchar(data[j - 1]);
            m_offset = int(qMin<qint64>(8, m_offset + (j - i)));
            if (m_state == State::Cdata)
                m_match = 0;
        }
        m_run += j - i;
        return j;
    }
    case State::Tag:
        if (m_quote)
            return over(n, [q = uchar(m_quote)](uchar c) { return c == q; });
        return over(n, [](uchar c) { return c == '>' || c == '"' || c == '\''; });
    case State::Comment: {
        const qint64 j = over(n, [](uchar c) { return c == '-' || c == '>'; });
        if (j > i)
            m_match = 0;
        return j;
    }
    case State::Instruction: {
        if (m_inDeclaration)
            return i;
        const qint64 j = over(n, [](uchar c) { return c == '?' || c == '>'; });
        if (j > i)
            m_match = 0;
        return j;
    }
    default:
        return i;
    }
}

// Past short texts and the tags between them, the bulk of most answers, looking at nothing but the
// "<" bytes. In a well-formed document a "<" outside comments, CDATA sections and processing
// instructions opens a tag, and those three open with "<!" or "<?". So while every "<" is followed by
// neither and no two lie more than RunLimit bytes apart, no run of character data can reach the limit
// and the machine has nothing to do. It takes over at the last "<" so passed, where text ends: what
// it then does is what it would have done byte by byte.
qint64 TextRunSplitter::fastForward(const char *data, qint64 i, qint64 n)
{
    if (m_state != State::Text || m_offset < 8 || m_inDeclaration || i < m_scannedTo)
        return i;
    qint64 last = i - m_run; // the markup before the current run, as if a "<"
    qint64 resume = i;       // where the machine goes on
    bool afterOpen = false;  // the byte before j is a "<"
    qint64 j = i;
#ifdef __SSE2__
    // Sixty-four bytes at a time: bit k of a mask stands for byte j + k.
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i bang = _mm_set1_epi8('!');
    const __m128i question = _mm_set1_epi8('?');
    auto masks = [&](const char *p, quint64 &opens, quint64 &marks) {
        auto opensOf = [&](__m128i block) {
            return quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lt))));
        };
        auto marksOf = [&](__m128i block) {
            return quint64(unsigned(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(block, bang), _mm_cmpeq_epi8(block, question)))));
        };
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
        const __m128i b3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48));
        opens = opensOf(b0) | opensOf(b1) << 16 | opensOf(b2) << 32 | opensOf(b3) << 48;
        marks = marksOf(b0) | marksOf(b1) << 16 | marksOf(b2) << 32 | marksOf(b3) << 48;
    };
    for (; j + 64 <= n; j += 64) {
        quint64 opens;
        quint64 marks;
        masks(data + j, opens, marks);
        if (opens == 0) {
            if ((marks & 1) && afterOpen)
                return resumeAt(data, i, j - 1);
            afterOpen = false;
            if (j + 64 - last > RunLimit)
                break;
            continue;
        }
        if (j + qint64(__builtin_ctzll(opens)) - last > RunLimit)
            break;
        // Bit k: byte j + k is a "!" or "?" right after a "<".
        if (const quint64 markup = ((opens << 1) | quint64(afterOpen)) & marks)
            return resumeAt(data, i, j + qint64(__builtin_ctzll(markup)) - 1);
        last = resume = j + 63 - qint64(__builtin_clzll(opens));
        afterOpen = opens >> 63;
    }
#endif
    for (; j < n; ++j) {
        const char c = data[j];
        if (afterOpen && (c == '!' || c == '?'))
            return resumeAt(data, i, j - 1);
        afterOpen = c == '<';
        if (afterOpen) {
            if (j - last > RunLimit)
                break;
            last = resume = j;
        } else if (j - last >= RunLimit) {
            break;
        }
    }
    // Nothing passed: the machine goes through data[i, j) itself, without this scan again (a long text
    // with many references would make it scan the rest of the read for every one).
    if (resume == i)
        m_scannedTo = j;
    return resumeAt(data, i, resume);
}

// The machine's state at data[at], a "<" that ends a text, when fastForward() went past data[i, at).
qint64 TextRunSplitter::resumeAt(const char *data, qint64 i, qint64 at)
{
    if (at > i) {
        m_state = State::Text;
        m_run = 0;
        m_last = uchar(data[at - 1]);
    }
    return at;
}

qint64 TextRunSplitter::readData(char *data, qint64 maxSize)
{
    // Room for one split behind what the source gives, and for the bytes held back.
    const qint64 room = qMin<qint64>(maxSize - qint64(CdataSplit.size()), std::numeric_limits<int>::max());
    if (room <= 0 || room <= m_held.size() || m_undecodable.load(std::memory_order_relaxed))
        return 0;
    qint64 n = m_held.size();
    memcpy(data, m_held.constData(), size_t(n));
    m_held.clear();
    for (;;) {
        const qint64 got = m_source.read(data + n, room - n);
        if (got > 0) {
            m_consumed += got;
            n += got;
        }
        const qint64 total = n;
        n = checkText(data, total, got == 0, total >= room);
        if (got < 0 && n == 0)
            return -1;
        // Only bytes held back, and more to come: read on, an empty read would end the document.
        if (n > 0 || got <= 0 || m_undecodable.load(std::memory_order_relaxed))
            break;
        memcpy(data, m_held.constData(), size_t(m_held.size()));
        n = m_held.size();
        m_held.clear();
    }
    m_scannedTo = 0;
    for (qint64 i = 0; i < n && m_state != State::Passthrough;) {
        i = fastForward(data, i, n);
        i = skip(data, i, n);
        if (i == n)
            break;
        const uchar c = uchar(data[i]);
        const QByteArrayView split = splitBefore(c);
        if (!split.isEmpty()) {
            memmove(data + i + split.size(), data + i, size_t(n - i));
            memcpy(data + i, split.data(), size_t(split.size()));
            // The split is markup like any other; the run starts again behind it, so that this read,
            // shorter than a run, needs no second one.
            for (qint64 k = i; k < n + split.size(); ++k)
                advance(uchar(data[k]));
            return n + split.size();
        }
        advance(c);
        ++i;
    }
    return n;
}

// Hands a live body to the reader through a thread of its own once it proves long: the helper moves
// the transfer on and splits long texts while the reader decodes what came before. A short answer is
// read straight through, without a thread. At most MaxAhead bytes wait between the two.
class ReadAhead : public QIODevice
{
public:
    explicit ReadAhead(TextRunSplitter &source) : m_source(source) {}
    ~ReadAhead() override { stop(); }

    bool isSequential() const override { return true; }
    // Bytes the source has taken for what the reader has had (a block ahead at most).
    qint64 consumed() const { return m_helper ? m_readerConsumed : m_source.consumed(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    static constexpr qint64 StartAfter = 256 * 1024;
    static constexpr qsizetype BlockBytes = 16 * 1024;
    static constexpr qsizetype MaxAhead = 128 * 1024;

    struct Block
    {
        QByteArray bytes;
        qint64 consumedAfter = 0;
    };

    void receive();
    void stop();

    TextRunSplitter &m_source;
    qint64 m_readDirect = 0;
    std::unique_ptr<CallHelper> m_helper;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Block> m_blocks; // guarded by m_mutex, as are the fields below
    qsizetype m_ahead = 0;
    bool m_ended = false;
    bool m_failed = false;
    bool m_stop = false;
    bool m_readerWaits = false;
    bool m_helperWaits = false;
    std::vector<QByteArray> m_spare; // room of blocks read, for the next ones

    // The reader's own.
    qsizetype m_frontRead = 0;
    qint64 m_readerConsumed = 0;
};

qint64 ReadAhead::readData(char *data, qint64 maxSize)
{
    if (!m_helper) {
        const qint64 n = m_source.read(data, maxSize);
        if (n > 0) {
            m_readDirect += n;
            if (m_readDirect >= StartAfter)
                m_helper = std::make_unique<CallHelper>([this] { receive(); });
        }
        return n;
    }
    std::unique_lock lock(m_mutex);
    if (m_blocks.empty()) {
        m_readerWaits = true;
        m_changed.wait(lock, [this] { return !m_blocks.empty() || m_ended; });
        m_readerWaits = false;
        if (m_blocks.empty())
            return m_failed ? -1 : 0;
    }
    Block &front = m_blocks.front();
    const qint64 n = qMin<qint64>(maxSize, front.bytes.size() - m_frontRead);
    memcpy(data, front.bytes.constData() + m_frontRead, size_t(n));
    m_frontRead += qsizetype(n);
    m_readerConsumed = front.consumedAfter;
    m_ahead -= qsizetype(n);
    if (m_frontRead == front.bytes.size()) {
        m_spare.push_back(std::move(front.bytes));
        m_blocks.pop_front();
        m_frontRead = 0;
    }
    // The helper sleeps until half the room is free, not woken for every block.
    if (m_helperWaits && m_ahead <= MaxAhead / 2)
        m_changed.notify_all();
    return n;
}

void ReadAhead::receive()
{
    for (;;) {
        QByteArray bytes;
        {
            std::unique_lock lock(m_mutex);
            m_helperWaits = true;
            m_changed.wait(lock, [this] { return m_ahead < MaxAhead || m_stop; });
            m_helperWaits = false;
            if (m_stop)
                return;
            if (!m_spare.empty()) {
                bytes = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        bytes.resize(BlockBytes);
        qint64 n = -1;
        try {
            n = m_source.read(bytes.data(), BlockBytes);
        } catch (...) {
            n = -1;
        }
        std::lock_guard guard(m_mutex);
        if (n <= 0) {
            m_ended = true;
            m_failed = n < 0;
            m_changed.notify_all();
            return;
        }
        bytes.truncate(qsizetype(n));
        m_blocks.push_back(Block{std::move(bytes), m_source.consumed()});
        m_ahead += qsizetype(n);
        if (m_readerWaits)
            m_changed.notify_all();
    }
}

// Waits for the helper to put the source down, so that the exchange is the caller's again.
void ReadAhead::stop()
{
    if (!m_helper)
        return;
    {
        std::lock_guard guard(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }
    m_helper->wait();
}

// Stands between the reader and its device, keeping the first bytes it hands over, so that a long
// array whose start tag lies among them can be read in segments: the document up to that tag is what
// each segment's reader reads first (it declares every namespace in scope), and the reader of the rest
// starts from it again. While it is not taken over it only passes bytes on.
class ReaderTap : public QIODevice
{
public:
    explicit ReaderTap(QIODevice &source) : m_source(source) {}

    bool isSequential() const override { return true; }

    // The document up to character offset at, just after a start tag, when the bytes before it are
    // plain ASCII (a character is a byte) and all that was handed over is kept. From then on the
    // reader reads nothing until resume(); readRaw() goes on from at.
    bool takeOver(qint64 at, QByteArray &front)
    {
        if (!m_keeping || at < 4 || at > m_kept.size() || m_kept[at - 1] != '>' || m_kept[at - 2] == '/')
            return false;
        for (qsizetype i = 0; i < at; ++i) {
            if (uchar(m_kept[i]) - 1u >= 0x7Fu)
                return false;
        }
        front = m_kept.left(qsizetype(at));
        m_pending = m_kept.mid(qsizetype(at));
        m_pendingAt = 0;
        m_kept = QByteArray();
        m_keeping = false;
        return true;
    }

    // The bytes after the ones handed over or taken so far.
    qint64 readRaw(char *data, qint64 maxSize)
    {
        if (m_pendingAt < m_pending.size()) {
            const qint64 n = qMin<qint64>(maxSize, m_pending.size() - m_pendingAt);
            memcpy(data, m_pending.constData() + m_pendingAt, size_t(n));
            m_pendingAt += qsizetype(n);
            if (m_pendingAt == m_pending.size()) {
                m_pending = QByteArray();
                m_pendingAt = 0;
            }
            return n;
        }
        return m_source.read(data, maxSize);
    }

    // The reader goes on with bytes, then with the rest of the source.
    void resume(QByteArray bytes)
    {
        m_pending = std::move(bytes);
        m_pendingAt = 0;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        qint64 n = readRaw(data, maxSize);
        // QXmlStreamReader takes a first read of fewer than four bytes for the end of the document; a
        // transfer may well begin with one that short.
        while (!m_started && n > 0 && n < qMin<qint64>(4, maxSize)) {
            const qint64 more = readRaw(data + n, maxSize - n);
            if (more <= 0)
                break;
            n += more;
        }
        m_started = m_started || n > 0;
        if (m_keeping && n > 0) {
            if (m_kept.size() + n <= KeepBytes) {
                m_kept.append(data, qsizetype(n));
            } else {
                m_keeping = false;
                m_kept = QByteArray();
            }
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    static constexpr qsizetype KeepBytes = 64 * 1024;

    QIODevice &m_source;
    bool m_started = false;
    bool m_keeping = true;
    QByteArray m_kept;
    QByteArray m_pending;
    qsizetype m_pendingAt = 0;
};

struct FaultInfo
{
    QString code;
    QString string;
    QString detail;
};

struct ArraySegment;
class ArraySegments;

// Pull reader over a message with the checks every input gets.
class XmlIn
{
public:
    XmlIn(const QByteArray &data, QString context)
        : m_buffer(const_cast<QByteArray *>(&data)), m_context(std::move(context))
    {
        m_buffer.open(QIODevice::ReadOnly);
        m_r.setDevice(&m_buffer);
        m_r.setNamespaceProcessing(true);
    }
    explicit XmlIn(const QString &text, QString context) : m_context(std::move(context))
    {
        m_r.addData(text);
        m_r.setNamespaceProcessing(true);
    }
    // A segment of a long array's content behind the document's front (see readObjectsInSegments()).
    XmlIn(QIODevice &segment, QString context) : m_context(std::move(context))
    {
        m_r.setDevice(&segment);
        m_r.setNamespaceProcessing(true);
    }
    // A response as it arrives, long texts handed over in chunks. bodySize: the length of the
    // whole body when known (a hint), else -1.
    XmlIn(QIODevice &body, QString context, qint64 bodySize)
        : m_splitter(std::make_unique<TextRunSplitter>(body)), m_context(std::move(context)),
          m_bodySize(bodySize)
    {
        m_splitter->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (body.isSequential()) {
            // A transfer: it may go on beside the reading. A body in memory has nothing to wait for.
            m_readAhead = std::make_unique<ReadAhead>(*m_splitter);
            m_readAhead->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
            m_tap = std::make_unique<ReaderTap>(*m_readAhead);
        } else {
            m_tap = std::make_unique<ReaderTap>(*m_splitter);
        }
        m_tap->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        m_r.setDevice(m_tap.get());
        m_r.setNamespaceProcessing(true);
        m_endsAtUndecodable = m_splitter.get();
    }
    ~XmlIn()
    {
        // The reader lets go of its device before the helper behind it stops.
        m_r.setDevice(nullptr);
    }

    QXmlStreamReader &reader() { return m_r; }

    [[noreturn]] void fail(const QString &what) const { failAt(position(), what); }
    [[noreturn]] void failAt(detail::TextPosition at, const QString &what) const
    {
        throw EMalformedResponse(QStringLiteral("%1 is malformed: %2 (line %3, column %4)")
                                     .arg(m_context, what)
                                     .arg(at.line)
                                     .arg(at.column));
    }

    // Where the reader is in the whole document.
    detail::TextPosition position() const
    {
        detail::TextPosition at{m_r.lineNumber(), m_r.columnNumber()};
        if (!m_shifted || at.line < m_shiftFrom.line ||
            (at.line == m_shiftFrom.line && at.column < m_shiftFrom.column))
            return at;
        if (at.line == m_shiftFrom.line)
            return {m_shiftTo.line, m_shiftTo.column + (at.column - m_shiftFrom.column)};
        return {m_shiftTo.line + (at.line - m_shiftFrom.line), at.column};
    }

    // The next StartElement, EndElement, Characters or EndDocument.
    QXmlStreamReader::TokenType next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = m_r.readNext();
            switch (t) {
            case QXmlStreamReader::StartElement:
                if (++m_depth > MaxElementDepth)
                    fail(QStringLiteral("elements are nested deeper than %1 levels").arg(MaxElementDepth));
                return t;
            case QXmlStreamReader::EndElement:
                --m_depth;
                return t;
            case QXmlStreamReader::Characters:
                return t;
            case QXmlStreamReader::EndDocument:
                failIfUndecodable();
                return t;
            case QXmlStreamReader::DTD:
                fail(QStringLiteral("a document type declaration is not accepted"));
            case QXmlStreamReader::EntityReference:
                fail(QStringLiteral("the entity reference &%1; is not accepted").arg(m_r.name().toString()));
            case QXmlStreamReader::Invalid:
                // A segment ends where its last child does; elsewhere it ends early like any document.
                if (m_segmentEnd >= 0 && m_r.error() == QXmlStreamReader::PrematureEndOfDocumentError &&
                    m_childEnd == m_segmentEnd && m_depth == m_segmentDepth) {
                    m_segmentEnded = true;
                    return QXmlStreamReader::EndDocument;
                }
                // Where the bytes end for want of any that decode, the end is theirs to tell.
                if (m_r.error() == QXmlStreamReader::PrematureEndOfDocumentError ||
                    m_r.errorString() == startTagExpected())
                    failIfUndecodable();
                fail(m_r.errorString());
            case QXmlStreamReader::NoToken:
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            }
        }
    }

    // The bytes this reader was handed end where they stopped decoding: says so, at their place.
    void failIfUndecodable() const
    {
        if (!m_endsAtUndecodable)
            return;
        if (const std::optional<detail::TextPosition> at = m_endsAtUndecodable->undecodableAt()) {
            if (m_endsAtUndecodable->stopsAtInvalidCharacter())
                failAt(*at, QCoreApplication::translate("QXmlStream", "Invalid XML character."));
            failAt(*at, QStringLiteral("Encountered incorrectly encoded content."));
        }
    }
    static const QString &startTagExpected()
    {
        // The reader's own words for a document that ends before its first element.
        static const QString text = QCoreApplication::translate("QXmlStream", "Start tag expected.");
        return text;
    }

    // The next StartElement or EndElement, text in between ignored.
    QXmlStreamReader::TokenType nextElement() { return nextElementAfterText(nullptr); }

    // A request is read from elements only: text beside the elements of an object or an array, or
    // in their place, is refused (a response's reader passes over it).
    void refuseTextBesideElements() { m_elementsOnly = true; }
    // The next child element of an object or an array, or the end of that one.
    QXmlStreamReader::TokenType nextChildElement(const TypeDesc &parent)
    {
        return nextElementAfterText(m_elementsOnly ? &parent : nullptr);
    }

    // The next StartElement or EndElement; text before it is passed over, or refused as standing among
    // the elements of textRefusedIn.
    QXmlStreamReader::TokenType nextElementAfterText(const TypeDesc *textRefusedIn)
    {
        for (;;) {
            m_tokenStart = m_r.characterOffset();
            const QXmlStreamReader::TokenType t = next();
            if (t == QXmlStreamReader::EndDocument)
                fail(QStringLiteral("the document ends early"));
            if (t != QXmlStreamReader::Characters)
                return t;
            if (textRefusedIn && !m_r.isWhitespace())
                fail(QStringLiteral("text stands where the elements of %1 belong")
                         .arg(textRefusedIn->name.toString()));
        }
    }

    // At a StartElement: consumes the element to its end.
    void skipElement()
    {
        const int level = m_depth - 1;
        while (m_depth > level)
            nextElement();
    }

    // Reads the rest of the document, which must be well-formed.
    void finish()
    {
        while (next() != QXmlStreamReader::EndDocument) {
        }
    }

    // At a StartElement read by nextElement().
    bool isNil() const { return isNil(m_r.qualifiedName()); }
    // The same where the element's local name is known (matched against a descriptor's): an element
    // with a prefix only goes the longer way.
    bool isNil(QStringView localName) const
    {
        // A start tag no longer than "<name>" holds no attribute. Most elements are told so, without
        // the copy of the attribute list that attributes() makes (its reference count is atomic).
        if (m_r.characterOffset() - m_tokenStart == localName.size() + 2)
            return false;
        return isNil(m_r.attributes());
    }
    static bool isNil(const QXmlStreamAttributes &attributes)
    {
        for (const QXmlStreamAttribute &a : attributes) {
            if (a.name() == u"nil" && a.namespaceUri() == XsiNamespace) {
                const QStringView v = a.value().trimmed();
                return v == u"true" || v == u"1";
            }
        }
        return false;
    }

    // At a StartElement: hands each chunk of its text to sink, fails on a child element.
    template <class Sink> void readText(QStringView elementName, Sink &&sink)
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = next();
            if (t == QXmlStreamReader::Characters) {
                sink(m_r.text());
            } else if (t == QXmlStreamReader::EndElement) {
                return;
            } else if (t == QXmlStreamReader::StartElement) {
                fail(QStringLiteral("element %1 holds the element %2 where text is expected")
                         .arg(elementName.toString(), m_r.name().toString()));
            } else {
                fail(QStringLiteral("the document ends early"));
            }
        }
    }

    static constexpr qsizetype LongText = 256 * 1024;
    // A claimed body length is only a hint: no text takes more room on its word alone.
    static constexpr qint64 MaxSizedText = qint64(256) * 1024 * 1024;

    // Short text (numbers, names, date-times), gathered without the heap.
    using ShortText = QVarLengthArray<QChar, 64>;
    void readShortText(QStringView elementName, ShortText &text)
    {
        readText(elementName, [&](QStringView chunk) {
            if (text.size() + chunk.size() > 4096)
                fail(QStringLiteral("the value of %1 is too long").arg(elementName.toString()));
            text.append(chunk.data(), chunk.size());
        });
    }

    // At the StartElement whose local name is elementName.
    void readValue(QStringView elementName, const TypeDesc &type, void *storage);
    void readProperties(const TypeDesc &type, void *object);
    void readArray(const TypeDesc &type, void *storage, bool nil);
    template <class S> void readItems(const TypeDesc &item, QList<S> &list);
    void readObjectItems(const TypeDesc &item, std::vector<std::shared_ptr<void>> &objects);
    bool readObjectsInSegments(const TypeDesc &item, std::vector<std::shared_ptr<void>> &objects);
    static void readSegment(const ArraySegments &segments, ArraySegment &segment);
    FaultInfo readFault();
    QString copyElementText();
    void copyElement(QXmlStreamWriter &w);

private:
    [[noreturn]] void wrongText(QStringView elementName, const TypeDesc &type, const ShortText &text)
    {
        QString shown = QString(text.constData(), qMin<qsizetype>(text.size(), 40));
        if (text.size() > 40)
            shown += QStringLiteral("...");
        fail(QStringLiteral("the text \"%1\" of element %2 is not a valid %3")
                 .arg(shown, elementName.toString(), type.name.toString()));
    }

    // An upper bound of the characters still to come, when the body's length is known: each takes
    // at least one byte, and the reader holds no more than a few chunks read ahead. Else -1.
    qint64 textStillToCome() const
    {
        if (m_bodySize < 0 || !m_splitter)
            return -1;
        const qint64 consumed = m_readAhead ? m_readAhead->consumed() : m_splitter->consumed();
        return qMax<qint64>(0, m_bodySize - consumed) + 64 * 1024;
    }

    QBuffer m_buffer;
    std::unique_ptr<TextRunSplitter> m_splitter;
    std::unique_ptr<ReadAhead> m_readAhead;
    std::unique_ptr<ReaderTap> m_tap;
    QXmlStreamReader m_r;
    QString m_context;
    qint64 m_bodySize = -1;
    // The character offset before the token last read by nextElement(). Tokens that next() skips
    // (comments, processing instructions) fall in between, which only makes the element look longer.
    qint64 m_tokenStart = 0;
    int m_depth = 0;
    bool m_elementsOnly = false;
    // Reading a segment of an array, or the document after the array's content: positions from
    // m_shiftFrom on are told as in the whole document, where that place is m_shiftTo.
    bool m_shifted = false;
    detail::TextPosition m_shiftFrom;
    detail::TextPosition m_shiftTo;
    // Reading a segment: its content ends at character offset m_segmentEnd (-1: with the array's end tag),
    // where the element depth is m_segmentDepth. m_childEnd: after the child element read last.
    qint64 m_segmentEnd = -1;
    int m_segmentDepth = -1;
    qint64 m_childEnd = -1;
    bool m_segmentEnded = false;
    // Where the bytes of a UTF-8 document stop decoding, which ends what this reader is handed.
    const TextRunSplitter *m_endsAtUndecodable = nullptr;
};

using detail::sameText;

// Reads the items of an array of objects, up to the array's end tag or the end of a segment.
void XmlIn::readObjectItems(const TypeDesc &item, std::vector<std::shared_ptr<void>> &objects)
{
    for (;;) {
        m_tokenStart = m_r.characterOffset();
        const QXmlStreamReader::TokenType t = next();
        if (t == QXmlStreamReader::Characters) {
            if (m_elementsOnly && !m_r.isWhitespace())
                fail(QStringLiteral("text stands where the elements of %1 belong").arg(item.name.toString()));
            continue;
        }
        if (t == QXmlStreamReader::EndElement || m_segmentEnded)
            return;
        if (t == QXmlStreamReader::EndDocument)
            fail(QStringLiteral("the document ends early"));
        if (!sameText(m_r.name(), item.name)) {
            skipElement();
        } else if (isNil(item.name)) {
            objects.emplace_back();
            skipElement();
        } else {
            objects.push_back(item.classOps.make());
            readProperties(item, objects.back().get());
        }
        m_childEnd = m_r.characterOffset();
    }
}

// One segment of a long array's content: it ends just after a child element, or, for the last segment,
// runs past the array's end tag.
struct ArraySegment
{
    QByteArray content;
    qint64 contentEnd = -1;     // character offset after the segment's last child; -1 for the last segment
    detail::TextPosition start; // of the content, in the whole document
    size_t index = 0;           // in document order
    std::vector<std::shared_ptr<void>> objects;
    std::exception_ptr error;
};

std::atomic<qsizetype> g_arraySegmentBytes{0};
std::atomic<int> g_arraySegmentWorkers{-1};

qsizetype arraySegmentBytesFromEnvironment()
{
    static const qsizetype bytes = qEnvironmentVariableIntValue("QV_SOAP_SEGMENT_BYTES");
    return bytes;
}

// Reads the segments of one array on a few workers beside the thread that cuts them, which reads a
// segment itself whenever enough wait. Segments are taken in order but may finish in any order: after a
// failure only the segments behind the first failed one are skipped, so every segment before it is read
// and the first failure in the document is the one raised, however the threads run.
class ArraySegments
{
public:
    ArraySegments(const TypeDesc &item, QString context, QByteArray front, detail::TextPosition startPosition,
                  const TextRunSplitter *source)
        : item(item), context(std::move(context)), front(std::move(front)), startPosition(startPosition),
          source(source)
    {
    }
    ~ArraySegments() { stop(); }

    // Held until a second segment shows the array is long; one segment alone is read without workers.
    void add(QByteArray content, qint64 contentEnd, detail::TextPosition start)
    {
        m_segments.push_back(ArraySegment{std::move(content), contentEnd, start, m_segments.size(), {}, {}});
        if (m_segments.size() == 1)
            return;
        const int workers = workerCount();
        if (workers == 0)
            return;
        std::unique_lock lock(m_mutex);
        if (m_workers.empty()) {
            for (int i = 0; i < workers; ++i)
                m_workers.push_back(std::make_unique<CallHelper>([this] { work(); }));
            m_waiting.push_back(&m_segments.front());
        }
        m_waiting.push_back(&m_segments.back());
        m_work.notify_one();
        while (m_waiting.size() > m_workers.size() + 1)
            readOneHere(lock);
    }

    bool failed() const { return m_firstFailed.load(std::memory_order_relaxed) != NoFailure; }

    // Waits for every segment; raises the first failure, or hands over the items in order.
    void finish(std::vector<std::shared_ptr<void>> &objects)
    {
        if (m_workers.empty()) {
            for (ArraySegment &segment : m_segments) {
                XmlIn::readSegment(*this, segment);
                if (segment.error)
                    break;
            }
        } else {
            std::unique_lock lock(m_mutex);
            while (!m_waiting.empty())
                readOneHere(lock);
            m_done.wait(lock, [this] { return m_busy == 0; });
        }
        stop();
        size_t count = 0;
        for (ArraySegment &segment : m_segments) {
            if (segment.error)
                std::rethrow_exception(segment.error);
            count += segment.objects.size();
        }
        objects.reserve(count);
        for (ArraySegment &segment : m_segments) {
            std::move(segment.objects.begin(), segment.objects.end(), std::back_inserter(objects));
            segment.objects.clear();
        }
    }

    const TypeDesc &item;
    const QString context;
    const QByteArray front;                   // the document up to the array's start tag, ASCII
    const detail::TextPosition startPosition; // the reader's position after it
    const TextRunSplitter *const source;      // which tells where the bytes stop decoding

private:
    static constexpr int MaxWorkers = 3;
    static constexpr size_t NoFailure = std::numeric_limits<size_t>::max();

    static int workerCount()
    {
        const int set = g_arraySegmentWorkers.load(std::memory_order_relaxed);
        if (set >= 0)
            return qMin(set, MaxWorkers);
        return qBound(1, int(std::thread::hardware_concurrency()) - 1, MaxWorkers);
    }

    void work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return !m_waiting.empty() || m_closed; });
            if (m_waiting.empty())
                return;
            readOneHere(lock);
        }
    }

    // Takes the next waiting segment and reads it on this thread, the lock let go meanwhile.
    void readOneHere(std::unique_lock<std::mutex> &lock)
    {
        ArraySegment *segment = m_waiting.front();
        m_waiting.pop_front();
        ++m_busy;
        lock.unlock();
        // Segments behind a failed one need no reading; those before it still do.
        if (segment->index < m_firstFailed.load(std::memory_order_relaxed))
            XmlIn::readSegment(*this, *segment);
        if (segment->error) {
            size_t first = m_firstFailed.load(std::memory_order_relaxed);
            while (segment->index < first &&
                   !m_firstFailed.compare_exchange_weak(first, segment->index, std::memory_order_relaxed)) {
            }
        }
        lock.lock();
        if (--m_busy == 0)
            m_done.notify_all();
    }

    void stop()
    {
        {
            std::lock_guard guard(m_mutex);
            m_closed = true;
            m_waiting.clear();
            m_work.notify_all();
        }
        m_workers.clear(); // each waits for its work to return
    }

    std::deque<ArraySegment> m_segments; // the cutting thread's; segments never move
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<ArraySegment *> m_waiting; // guarded by m_mutex, as are the two below
    int m_busy = 0;
    bool m_closed = false;
    std::atomic<size_t> m_firstFailed{NoFailure};
    std::vector<std::unique_ptr<CallHelper>> m_workers;
};

// The document's front, then a segment of content, as one device.
class SegmentDevice : public QIODevice
{
public:
    SegmentDevice(const QByteArray &front, const QByteArray &content) : m_front(front), m_content(content)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const QByteArray &from = m_at < m_front.size() ? m_front : m_content;
        const qsizetype at = m_at < m_front.size() ? m_at : m_at - m_front.size();
        const qint64 n = qMin<qint64>(maxSize, from.size() - at);
        memcpy(data, from.constData() + at, size_t(n));
        m_at += qsizetype(n);
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray &m_front;
    const QByteArray &m_content;
    qsizetype m_at = 0;
};

void XmlIn::readSegment(const ArraySegments &segments, ArraySegment &segment)
{
    try {
        // The front again, to the array's start tag: it read well before.
        SegmentDevice device(segments.front, segment.content);
        XmlIn in(device, segments.context);
        in.m_shifted = true;
        in.m_shiftFrom = segments.startPosition;
        in.m_shiftTo = segment.start;
        for (;;) {
            const QXmlStreamReader::TokenType t = in.next();
            if (t == QXmlStreamReader::EndDocument)
                in.fail(QStringLiteral("the document ends early"));
            if (t == QXmlStreamReader::StartElement && in.m_r.characterOffset() == segments.front.size())
                break;
        }
        in.m_segmentDepth = in.m_depth;
        // Only the last segment runs to where the bytes handed over end.
        if (segment.contentEnd < 0)
            in.m_endsAtUndecodable = segments.source;
        in.m_segmentEnd = segment.contentEnd;
        in.readObjectItems(segments.item, segment.objects);
        if (segment.contentEnd >= 0 && !in.m_segmentEnded)
            in.fail(QStringLiteral("the array's items do not end where expected"));
    } catch (...) {
        segment.error = std::current_exception();
    }
    segment.content = QByteArray();
}

// A long array of objects is read in segments on several threads. At its start tag, with the document's
// front kept (ASCII, UTF-8 text after it), the content is cut just after child elements into segments
// of about the set size. Each segment's reader reads the front, then the segment, with the namespaces and
// depth of the real document and the positions it reports moved to where the segment lies. A segment
// passes only when its reader, too, finds its last child ending where the segment ends, so the segments
// together read as the content does. Then this reader starts again on the front followed by the
// array's end tag and the rest, as if the array were empty, and the items go in at the end.
bool XmlIn::readObjectsInSegments(const TypeDesc &item, std::vector<std::shared_ptr<void>> &objects)
{
    static constexpr qsizetype DefaultSegmentBytes = 128 * 1024;
    static constexpr qint64 MinSegmentedBody = 512 * 1024;
    static constexpr qsizetype ReadBytes = 64 * 1024;
    qsizetype segmentBytes = g_arraySegmentBytes.load(std::memory_order_relaxed);
    if (segmentBytes == 0)
        segmentBytes = arraySegmentBytesFromEnvironment();
    const bool set = segmentBytes != 0;
    if (!set)
        segmentBytes = DefaultSegmentBytes;
    if (!m_tap || segmentBytes < 0 || !m_splitter->readsAsUtf8())
        return false;
    if (!set && m_bodySize >= 0 && m_bodySize < MinSegmentedBody)
        return false;
    const qint64 at = m_r.characterOffset();
    QByteArray front;
    if (!m_tap->takeOver(at, front))
        return false;
    const detail::TextPosition startPosition{m_r.lineNumber(), m_r.columnNumber()};
    ArraySegments segments(item, m_context, front, startPosition, m_splitter.get());

    QByteArray buffer; // content not yet in a segment
    qsizetype scanned = 0;
    detail::ElementContentCutter cutter;
    detail::TextPosition position = startPosition; // where the buffer starts
    auto readMore = [&] {
        const qsizetype had = buffer.size();
        buffer.resize(had + ReadBytes);
        const qint64 n = m_tap->readRaw(buffer.data() + had, ReadBytes);
        buffer.resize(had + qsizetype(qMax<qint64>(n, 0)));
        return n > 0;
    };
    qsizetype end = -1; // the "<" of the array's end tag in the buffer
    while (!segments.failed()) {
        if (scanned == buffer.size() && !readMore())
            break;
        const qsizetype stop = cutter.scan(buffer.constData(), scanned, buffer.size());
        if (cutter.ended()) {
            end = stop;
            break;
        }
        scanned = buffer.size();
        const qsizetype cut = cutter.lastChildEnd();
        if (buffer.size() < segmentBytes || cut <= 0)
            continue;
        QByteArray rest = buffer.sliced(cut);
        buffer.truncate(cut);
        const qint64 contentEnd = at + detail::utf16Units(buffer.constData(), cut);
        const detail::TextPosition next = detail::advancedPosition(position, buffer.constData(), cut);
        segments.add(std::move(buffer), contentEnd, position);
        position = next;
        cutter.rebase(cut);
        buffer = std::move(rest);
        scanned = buffer.size();
    }
    if (end < 0) {
        // The document ends inside the array, or a segment failed: what is left is read to where it ends.
        if (!segments.failed())
            segments.add(std::move(buffer), -1, position);
        segments.finish(objects);
        failIfUndecodable();
        fail(QStringLiteral("the document ends early"));
    }
    // The last segment holds the whole end tag.
    while (buffer.indexOf('>', end) < 0 && readMore()) {
    }
    const detail::TextPosition endPosition = detail::advancedPosition(position, buffer.constData(), end);
    QByteArray tail = front;
    tail.append(QByteArrayView(buffer).sliced(end));
    segments.add(std::move(buffer), -1, position);
    segments.finish(objects);

    m_tap->resume(std::move(tail));
    m_r.clear();
    m_r.setNamespaceProcessing(true);
    m_r.setDevice(m_tap.get());
    m_depth = 0;
    for (;;) {
        const QXmlStreamReader::TokenType t = next();
        if (t == QXmlStreamReader::EndDocument)
            fail(QStringLiteral("the document ends early"));
        if (t == QXmlStreamReader::StartElement && m_r.characterOffset() == at)
            break;
    }
    m_shifted = true;
    m_shiftFrom = startPosition;
    m_shiftTo = endPosition;
    // The array's end tag, which the items' reading takes otherwise.
    if (nextElement() != QXmlStreamReader::EndElement)
        fail(QStringLiteral("the array does not end where expected"));
    return true;
}

void XmlIn::readProperties(const TypeDesc &type, void *object)
{
    const PropertyDesc *props = type.properties;
    const qsizetype count = type.propertyCount;
    qsizetype expected = 0;
    for (;;) {
        if (nextChildElement(type) == QXmlStreamReader::EndElement)
            return;
        const QStringView name = m_r.name();
        const PropertyDesc *found = nullptr;
        // Elements usually come in declaration order: try the next one first.
        if (expected < count && sameText(props[expected].name, name)) {
            found = &props[expected];
        } else {
            for (qsizetype i = 0; i < count; ++i) {
                if (sameText(props[i].name, name)) {
                    found = &props[i];
                    break;
                }
            }
        }
        if (!found) {
            skipElement();
            continue;
        }
        expected = (found - props) + 1;
        readValue(found->name, *found->type, found->field(object));
    }
}

void XmlIn::readValue(QStringView elementName, const TypeDesc &type, void *storage)
{
    const bool nil = isNil(elementName);
    switch (type.kind) {
    case TypeKind::String:
    case TypeKind::AnsiString: {
        QString &s = *static_cast<QString *>(storage);
        s.clear();
        if (nil) {
            skipElement();
            return;
        }
        bool first = true;
        bool grown = false;
        bool sized = false;
        readText(elementName, [&](QStringView chunk) {
            if (first) {
                s = chunk.toString();
                first = false;
                return;
            }
            // A long text takes room once for all the body can still hold, or else grows in steps of
            // a quarter, not to the next power of two, so that it never holds twice the room it needs.
            const qsizetype needed = s.size() + chunk.size();
            if (needed > s.capacity() && s.size() >= LongText) {
                qint64 room = s.size() / 4;
                if (const qint64 rest = textStillToCome(); rest >= 0 && !sized) {
                    room = qMin<qint64>(rest, MaxSizedText);
                    sized = true;
                }
                s.reserve(needed + qsizetype(qMax<qint64>(room, chunk.size())));
                grown = true;
            }
            s.append(chunk);
        });
        if (grown)
            s.squeeze();
        return;
    }
    case TypeKind::Base64Binary: {
        QByteArray &bytes = *static_cast<QByteArray *>(storage);
        bytes.clear();
        if (nil) {
            skipElement();
            return;
        }
        detail::Base64Decoder decoder(bytes);
        bool ok = true;
        readText(elementName, [&](QStringView chunk) { ok = ok && decoder.feed(chunk); });
        if (!ok || !decoder.finish())
            fail(QStringLiteral("the text of element %1 is not valid Base64").arg(elementName.toString()));
        return;
    }
    case TypeKind::Class: {
        if (nil) {
            resetSlot(type, storage);
            skipElement();
            return;
        }
        readProperties(type, createInSlot(type, storage));
        return;
    }
    case TypeKind::Array:
        readArray(type, storage, nil);
        return;
    default:
        break;
    }

    // Scalars held as short text.
    ShortText text;
    readShortText(elementName, text);
    const QStringView view(text.constData(), text.size());
    if (nil) {
        // A nil scalar keeps its initial value.
        switch (type.kind) {
        case TypeKind::Int:
            *static_cast<qint32 *>(storage) = 0;
            break;
        case TypeKind::Long:
            *static_cast<qint64 *>(storage) = 0;
            break;
        case TypeKind::Short:
            *static_cast<qint16 *>(storage) = 0;
            break;
        case TypeKind::Double:
            *static_cast<double *>(storage) = 0;
            break;
        case TypeKind::Boolean:
            *static_cast<bool *>(storage) = false;
            break;
        case TypeKind::DateTime:
            *static_cast<QDateTime *>(storage) = QDateTime();
            break;
        case TypeKind::Enumeration:
            enumStorageSet(storage, 0);
            break;
        default:
            break;
        }
        return;
    }
    switch (type.kind) {
    case TypeKind::Int:
    case TypeKind::Long:
    case TypeKind::Short: {
        qint64 v = 0;
        const qint64 min = type.kind == TypeKind::Int     ? std::numeric_limits<qint32>::min()
                           : type.kind == TypeKind::Short ? std::numeric_limits<qint16>::min()
                                                          : std::numeric_limits<qint64>::min();
        const qint64 max = type.kind == TypeKind::Int     ? std::numeric_limits<qint32>::max()
                           : type.kind == TypeKind::Short ? std::numeric_limits<qint16>::max()
                                                          : std::numeric_limits<qint64>::max();
        if (!detail::parseInteger(view, min, max, v))
            wrongText(elementName, type, text);
        if (type.kind == TypeKind::Int)
            *static_cast<qint32 *>(storage) = qint32(v);
        else if (type.kind == TypeKind::Short)
            *static_cast<qint16 *>(storage) = qint16(v);
        else
            *static_cast<qint64 *>(storage) = v;
        break;
    }
    case TypeKind::Double:
        if (!detail::parseDouble(view, *static_cast<double *>(storage)))
            wrongText(elementName, type, text);
        break;
    case TypeKind::Boolean:
        if (!detail::parseBoolean(view, *static_cast<bool *>(storage)))
            wrongText(elementName, type, text);
        break;
    case TypeKind::DateTime:
        if (!parseDateTime(view, *static_cast<QDateTime *>(storage)))
            wrongText(elementName, type, text);
        break;
    case TypeKind::Enumeration: {
        int v = 0;
        if (!enumValueFromName(type, detail::trimmedText(view), v))
            wrongText(elementName, type, text);
        enumStorageSet(storage, v);
        break;
    }
    default:
        break;
    }
}

// Items of built-in types go straight into their list; enumerations and
// objects are gathered first and then moved into a list made at its size, so
// that no list type needs more than its sized constructor.
template <class S> void XmlIn::readItems(const TypeDesc &item, QList<S> &list)
{
    list.clear();
    for (;;) {
        if (nextChildElement(item) == QXmlStreamReader::EndElement)
            return;
        if (!sameText(m_r.name(), item.name)) {
            skipElement();
            continue;
        }
        readValue(item.name, item, &list.emplace_back());
    }
}

void XmlIn::readArray(const TypeDesc &type, void *storage, bool nil)
{
    const TypeDesc &item = *type.item;
    if (nil) {
        type.arrayOps.make(storage, 0);
        skipElement();
        return;
    }
    switch (item.kind) {
    case TypeKind::String:
    case TypeKind::AnsiString:
        readItems(item, *static_cast<QList<QString> *>(storage));
        return;
    case TypeKind::Int:
        readItems(item, *static_cast<QList<qint32> *>(storage));
        return;
    case TypeKind::Long:
        readItems(item, *static_cast<QList<qint64> *>(storage));
        return;
    case TypeKind::Short:
        readItems(item, *static_cast<QList<qint16> *>(storage));
        return;
    case TypeKind::Double:
        readItems(item, *static_cast<QList<double> *>(storage));
        return;
    case TypeKind::Boolean:
        readItems(item, *static_cast<QList<bool> *>(storage));
        return;
    case TypeKind::DateTime:
        readItems(item, *static_cast<QList<QDateTime> *>(storage));
        return;
    case TypeKind::Base64Binary:
        readItems(item, *static_cast<QList<QByteArray> *>(storage));
        return;
    case TypeKind::Enumeration: {
        QList<int> values;
        readItems(item, values);
        char *data = static_cast<char *>(type.arrayOps.make(storage, values.size()));
        for (qsizetype i = 0; i < values.size(); ++i)
            enumStorageSet(data + i * type.arrayOps.itemSize, values[i]);
        return;
    }
    case TypeKind::Class: {
        std::vector<std::shared_ptr<void>> objects;
        if (!readObjectsInSegments(item, objects))
            readObjectItems(item, objects);
        char *data = static_cast<char *>(type.arrayOps.make(storage, qsizetype(objects.size())));
        for (size_t i = 0; i < objects.size(); ++i)
            item.classOps.adopt(data + qsizetype(i) * type.arrayOps.itemSize, std::move(objects[i]));
        return;
    }
    case TypeKind::Array:
        fail(QStringLiteral("arrays of arrays are not part of the contract"));
    }
}

void XmlIn::copyElement(QXmlStreamWriter &w)
{
    // Prefixes declared inside the copy, innermost scope last.
    std::vector<QList<QPair<QString, QString>>> scopes;
    auto declared = [&](QStringView prefix) -> const QString * {
        for (auto s = scopes.rbegin(); s != scopes.rend(); ++s) {
            for (const auto &d : *s) {
                if (d.first == prefix)
                    return &d.second;
            }
        }
        return nullptr;
    };
    auto start = [&]() {
        QList<QPair<QString, QString>> decls;
        for (const QXmlStreamNamespaceDeclaration &d : m_r.namespaceDeclarations()) {
            // The reader lets a prefix be declared twice on one element and applies the last; written
            // twice, each copy would declare it once more.
            auto same = std::find_if(decls.begin(), decls.end(),
                                     [&](const QPair<QString, QString> &e) { return e.first == d.prefix(); });
            if (same != decls.end())
                same->second = d.namespaceUri().toString();
            else
                decls.append({d.prefix().toString(), d.namespaceUri().toString()});
        }
        scopes.push_back(decls);
        auto need = [&](QStringView prefix, QStringView uri) {
            if (prefix == u"xml")
                return;
            const QString *current = declared(prefix);
            if ((current && *current == uri) || (!current && prefix.isEmpty() && uri.isEmpty()))
                return;
            scopes.back().append({prefix.toString(), uri.toString()});
            decls.append({prefix.toString(), uri.toString()});
        };
        need(m_r.prefix(), m_r.namespaceUri());
        const QXmlStreamAttributes attributes = m_r.attributes();
        for (const QXmlStreamAttribute &a : attributes) {
            if (!a.prefix().isEmpty())
                need(a.prefix(), a.namespaceUri());
        }
        w.writeStartElement(m_r.qualifiedName().toString());
        for (const auto &d : decls)
            w.writeAttribute(d.first.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + d.first,
                             d.second);
        for (const QXmlStreamAttribute &a : attributes)
            w.writeAttribute(a.qualifiedName().toString(), a.value().toString());
    };

    start();
    for (;;) {
        const QXmlStreamReader::TokenType t = m_r.readNext();
        switch (t) {
        case QXmlStreamReader::StartElement:
            if (++m_depth > MaxElementDepth)
                fail(QStringLiteral("elements are nested deeper than %1 levels").arg(MaxElementDepth));
            start();
            break;
        case QXmlStreamReader::EndElement:
            --m_depth;
            w.writeEndElement();
            scopes.pop_back();
            if (scopes.empty())
                return;
            break;
        case QXmlStreamReader::Characters:
            if (m_r.isCDATA())
                w.writeCDATA(m_r.text().toString());
            else
                detail::writeXmlText(w, m_r.text().toString());
            break;
        case QXmlStreamReader::Comment:
            w.writeComment(m_r.text().toString());
            break;
        case QXmlStreamReader::DTD:
            fail(QStringLiteral("a document type declaration is not accepted"));
        case QXmlStreamReader::EntityReference:
            fail(QStringLiteral("the entity reference &%1; is not accepted").arg(m_r.name().toString()));
        case QXmlStreamReader::Invalid:
            if (m_r.error() == QXmlStreamReader::PrematureEndOfDocumentError)
                failIfUndecodable();
            fail(m_r.errorString());
        case QXmlStreamReader::EndDocument:
            failIfUndecodable();
            fail(QStringLiteral("the document ends early"));
        default:
            break;
        }
    }
}

QString XmlIn::copyElementText()
{
    QString text;
    QXmlStreamWriter w(&text);
    copyElement(w);
    return text;
}

// At the StartElement of a Fault.
FaultInfo XmlIn::readFault()
{
    FaultInfo fault;
    for (;;) {
        if (nextElement() == QXmlStreamReader::EndElement)
            return fault;
        // The reader's name is a view into its buffers, which move as it reads on: the texts are
        // named by our own constants.
        const QStringView name = m_r.name();
        if (name == u"faultcode") {
            QString text;
            readText(u"faultcode", [&](QStringView chunk) { text.append(chunk); });
            fault.code = text.trimmed();
        } else if (name == u"faultstring") {
            readText(u"faultstring", [&](QStringView chunk) { fault.string.append(chunk); });
        } else if (name == u"detail") {
            fault.detail = copyElementText();
        } else {
            skipElement();
        }
    }
}

// Moves to the first element inside the Body of an envelope. Returns false
// when the Body is empty.
bool enterBody(XmlIn &in)
{
    QXmlStreamReader &r = in.reader();
    if (in.nextElement() != QXmlStreamReader::StartElement || r.name() != u"Envelope")
        in.fail(QStringLiteral("the document is not a SOAP envelope"));
    for (;;) {
        if (in.nextElement() == QXmlStreamReader::EndElement)
            in.fail(QStringLiteral("the envelope has no Body"));
        if (r.name() != u"Body") {
            in.skipElement(); // Header and anything else
            continue;
        }
        return in.nextElement() == QXmlStreamReader::StartElement;
    }
}

enum class BodyContent
{
    Message,
    Fault,
};

// Reads a response envelope: the response message, or a fault.
BodyContent parseResponse(const OperationDesc &operation, QIODevice &body, qint64 bodySize, void *message,
                          FaultInfo &fault)
{
    XmlIn in(body, QStringLiteral("The response to %1").arg(operation.name.toString()), bodySize);
    QXmlStreamReader &r = in.reader();
    if (!enterBody(in))
        in.fail(QStringLiteral("the Body is empty"));
    BodyContent content = BodyContent::Message;
    if (r.name() == u"Fault") {
        fault = in.readFault();
        content = BodyContent::Fault;
    } else if (r.name() == operation.responseName) {
        in.readProperties(*operation.response, message);
    } else {
        in.fail(QStringLiteral("the Body holds %1 where %2 was expected")
                    .arg(r.name().toString(), operation.responseName.toString()));
    }
    in.finish();
    return content;
}

QString reasonPhrase(int status)
{
    switch (status) {
    case 300:
        return QStringLiteral("Multiple Choices");
    case 301:
        return QStringLiteral("Moved Permanently");
    case 302:
        return QStringLiteral("Found");
    case 303:
        return QStringLiteral("See Other");
    case 304:
        return QStringLiteral("Not Modified");
    case 307:
        return QStringLiteral("Temporary Redirect");
    case 308:
        return QStringLiteral("Permanent Redirect");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 407:
        return QStringLiteral("Proxy Authentication Required");
    case 408:
        return QStringLiteral("Request Timeout");
    case 413:
        return QStringLiteral("Payload Too Large");
    case 415:
        return QStringLiteral("Unsupported Media Type");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return QStringLiteral("HTTP error");
    }
}

} // namespace

void readResponse(const OperationDesc &operation, const HttpResponse &head, QIODevice &body,
                  const QString &url, void *responseMessage)
{
    const int status = head.status;
    if (status >= 300 && status != 500) {
        const QString text = head.statusText.trimmed().isEmpty()
                                 ? reasonPhrase(status)
                                 : QString::fromLatin1(head.statusText.trimmed());
        throw EHttpStatusError(text, status, url);
    }
    if (status < 100)
        throw EMalformedResponse(
            QStringLiteral("The response to %1 carries no HTTP status").arg(operation.name.toString()));

    // The length of the body, from the device when it holds the body whole, else from the header.
    qint64 bodySize = body.isSequential() ? -1 : body.size();
    if (bodySize < 0) {
        for (const auto &[name, value] : head.headers) {
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                const qint64 length = value.trimmed().toLongLong(&ok);
                bodySize = ok && length >= 0 ? length : -1;
            }
        }
    }

    FaultInfo fault;
    BodyContent content = BodyContent::Message;
    if (status == 500) {
        try {
            content = parseResponse(operation, body, bodySize, responseMessage, fault);
        } catch (const EMalformedResponse &e) {
            throw EMalformedResponse(
                QStringLiteral("HTTP status 500 without a SOAP fault: %1").arg(e.message()));
        }
        if (content != BodyContent::Fault)
            throw EMalformedResponse(
                QStringLiteral("HTTP status 500 without a SOAP fault in the response to %1")
                    .arg(operation.name.toString()));
    } else {
        content = parseResponse(operation, body, bodySize, responseMessage, fault);
    }
    if (content == BodyContent::Fault)
        throw ERemotableException(fault.string, fault.code, fault.detail);
}

void readResponse(const OperationDesc &operation, const HttpResponse &response, const QString &url,
                  void *responseMessage)
{
    QBuffer body(const_cast<QByteArray *>(&response.body));
    body.open(QIODevice::ReadOnly);
    readResponse(operation, response, body, url, responseMessage);
}

ServerRequest readRequest(const ServiceDesc &service, const QByteArray &body)
{
    XmlIn in(body, QStringLiteral("The request to %1").arg(service.name.toString()));
    QXmlStreamReader &r = in.reader();
    if (!enterBody(in))
        in.fail(QStringLiteral("the Body is empty"));
    const OperationDesc *operation = service.findOperation(r.name());
    if (!operation)
        in.fail(
            QStringLiteral("%1 is not an operation of %2").arg(r.name().toString(), service.name.toString()));
    ServerRequest request;
    request.operation = operation;
    request.request = SoapMessage::create(*operation->request);
    in.refuseTextBesideElements();
    in.readProperties(*operation->request, request.request.data.get());
    in.finish();
    return request;
}

void readRequest(const OperationDesc &operation, const QByteArray &body, void *requestMessage)
{
    XmlIn in(body, QStringLiteral("The request %1").arg(operation.name.toString()));
    QXmlStreamReader &r = in.reader();
    if (!enterBody(in))
        in.fail(QStringLiteral("the Body is empty"));
    if (r.name() != operation.name)
        in.fail(QStringLiteral("the Body holds %1 where %2 was expected")
                    .arg(r.name().toString(), operation.name.toString()));
    in.refuseTextBesideElements();
    in.readProperties(*operation.request, requestMessage);
    in.finish();
}

std::shared_ptr<void> readObjectElement(const TypeDesc &type, const QByteArray &xml, ObjectPosition position)
{
    if (type.kind != TypeKind::Class)
        throw ESoapError(QStringLiteral("%1 is not a data class").arg(type.name.toString()));
    XmlIn in(xml, QStringLiteral("The %1 document").arg(type.name.toString()));
    if (in.nextElement() != QXmlStreamReader::StartElement)
        in.fail(QStringLiteral("the document has no element"));
    if (position == ObjectPosition::FirstChildOfRoot && in.nextElement() != QXmlStreamReader::StartElement)
        in.fail(QStringLiteral("the root element has no child element"));
    std::shared_ptr<void> object;
    if (in.isNil()) {
        in.skipElement();
    } else {
        object = type.classOps.make();
        in.readProperties(type, object.get());
    }
    in.finish();
    return object;
}

void setArraySegmentBytes(qsizetype segmentBytes)
{
    g_arraySegmentBytes.store(segmentBytes, std::memory_order_relaxed);
}

void setArraySegmentWorkers(int workers)
{
    g_arraySegmentWorkers.store(workers, std::memory_order_relaxed);
}

namespace detail {

void copyXmlFragment(const QString &xml, QXmlStreamWriter &writer)
{
    XmlIn in(xml, QStringLiteral("The fault detail"));
    if (in.nextElement() != QXmlStreamReader::StartElement)
        in.fail(QStringLiteral("the text holds no element"));
    in.copyElement(writer);
    in.finish();
}

} // namespace detail

} // namespace qv::soap
