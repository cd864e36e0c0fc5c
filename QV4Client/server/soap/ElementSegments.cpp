/*
 * A resumable state machine finds where child elements end in content that arrives in pieces, and
 * two helpers work out line and column across such text. Depth, open quote and partly matched
 * delimiters live in members, so markup split between two scan() calls goes on where it stopped. A
 * caller scans forward, may cut at lastChildEnd(), and calls rebase() when it drops leading bytes,
 * so that later positions index the shortened buffer. advancedPosition() relies on utf16Units()
 * for the column after the last line end.
 */
#include "server/soap/ElementSegments.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace qv::soap::detail {

// For "<a><b/></a><c" the depth goes to 1 at "<a>", stays there for "<b/>" and returns to 0 at
// "</a>", so lastChildEnd() is 11. The scan returns 13 in state StartTag, and the next call
// continues inside "<c".
qsizetype ElementContentCutter::scan(const char *data, qsizetype i, qsizetype n)
{
    while (i < n) {
        switch (m_state) {
        case State::Text: {
            const void *open = memchr(data + i, '<', size_t(n - i));
            if (!open)
                return n;
            i = static_cast<const char *>(open) - data;
            // Kept in a member because "<" can be the last byte of one scan and its "/" the first
            // of the next. The position returned for the own end tag can therefore lie before the
            // i that scan() was given.
            m_tagStart = i++;
            m_state = State::Open;
            break;
        }
        case State::Open: {
            const char c = data[i++];
            if (c == '/') {
                // With no child open, an end tag can only be the element's own. This must be
                // tested before EndTag, which lowers the depth without a check.
                if (m_depth == 0) {
                    m_state = State::Ended;
                    return m_tagStart;
                }
                m_state = State::EndTag;
            } else if (c == '!') {
                m_state = State::Bang;
            } else if (c == '?') {
                m_state = State::Instruction;
                m_match = 0;
            } else if (c == '>') {
                m_state = State::Stopped;
            } else {
                m_state = State::StartTag;
                m_quote = 0;
                m_slash = false;
            }
            break;
        }
        case State::StartTag:
            for (; i < n; ++i) {
                const char c = data[i];
                // Within quotes ">" and "/" are plain text and leave m_slash alone. It was cleared
                // at the opening quote, so <a b="/"> still counts as a start tag and not as an
                // empty element.
                if (m_quote) {
                    if (c == m_quote)
                        m_quote = 0;
                } else if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_slash = false;
                } else if (c == '>') {
                    ++i;
                    // An empty element has no end tag to lower the depth again, so it must not
                    // raise it. At depth 0 it is a complete child by itself.
                    if (!m_slash)
                        ++m_depth;
                    else if (m_depth == 0)
                        m_lastChildEnd = i;
                    m_state = State::Text;
                    break;
                } else {
                    m_slash = c == '/';
                }
            }
            break;
        case State::EndTag: {
            // End tags carry no attribute values, so the first ">" closes the tag and no quotes
            // need tracking.
            const void *close = memchr(data + i, '>', size_t(n - i));
            if (!close)
                return n;
            i = static_cast<const char *>(close) - data + 1;
            if (--m_depth == 0)
                m_lastChildEnd = i;
            m_state = State::Text;
            break;
        }
        case State::Bang: {
            const char c = data[i++];
            m_state = c == '-' ? State::BangDash : c == '[' ? State::CdataOpen : State::Stopped;
            m_match = 0;
            break;
        }
        case State::BangDash:
            m_state = data[i++] == '-' ? State::Comment : State::Stopped;
            // The two opening dashes do not count towards the closing pair: the ">" in "<!-->"
            // leaves the comment open.
            m_match = 0;
            break;
        case State::Comment:
            i = passClose(data, i, n, '-', 2);
            break;
        case State::CdataOpen:
            // One character is compared per pass, so "<![CDATA[" may be split at any byte. m_match
            // is the index of the next expected character, and 6 means that all have matched.
            if (data[i++] != "CDATA["[m_match]) {
                m_state = State::Stopped;
            } else if (++m_match == 6) {
                m_state = State::Cdata;
                m_match = 0;
            }
            break;
        case State::Cdata:
            i = passClose(data, i, n, ']', 2);
            break;
        case State::Instruction:
            i = passClose(data, i, n, '?', 1);
            break;
        case State::Stopped:
            return n;
        case State::Ended:
            return m_tagStart;
        }
    }
    return n;
}

// Inside a comment, a CDATA section or a processing instruction: past the ">" that follows at least
// `needed` of `closing` ("-->", "]]>", "?>"), m_match counting them across scans.
qsizetype ElementContentCutter::passClose(const char *data, qsizetype i, qsizetype n, char closing,
                                          int needed)
{
    for (; i < n; ++i) {
        const char c = data[i];
        // "At least" matters for runs: in "]]]>" the count reaches 3, and the ">" still closes the
        // section. A different byte in between sets the count back to 0.
        if (c == '>' && m_match >= needed) {
            m_state = State::Text;
            return i + 1;
        }
        m_match = c == closing ? m_match + 1 : 0;
    }
    return n;
}

void ElementContentCutter::rebase(qsizetype shift)
{
    m_tagStart -= shift;
    // An end exactly at shift becomes 0: after a cut at 11, rebase(11) turns 11 into 0. An end
    // before shift is gone with the dropped bytes and reads as none.
    m_lastChildEnd = m_lastChildEnd >= shift ? m_lastChildEnd - shift : -1;
}

qint64 utf16Units(const char *data, qsizetype size)
{
    qint64 units = 0;
    qsizetype i = 0;
#ifdef __SSE2__
    // Every byte but a continuation byte (10xxxxxx) starts a character; a four-byte one takes two units.
    const __m128i continuationBelow = _mm_set1_epi8(char(0xC0)); // signed: continuation bytes are less
    // SSE2 has no unsigned "greater or equal" for bytes, so a byte counts as 0xF0 or more when its
    // unsigned maximum with 0xF0 is the byte itself.
    const __m128i fourByteFrom = _mm_set1_epi8(char(0xF0));
    while (i + 16 <= size) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const unsigned continuation = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(block, continuationBelow)));
        const unsigned fourByte =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(block, fourByteFrom), block)));
        units += 16 - __builtin_popcount(continuation) + __builtin_popcount(fourByte);
        i += 16;
    }
#endif
    // Takes the last bytes that fill no block, or the whole text without SSE2, by the same rule
    // per byte. A character split between block and tail is still counted once, at its lead byte:
    // F0 9F 98 80 gives two units.
    for (; i < size; ++i) {
        const uchar c = uchar(data[i]);
        if ((c & 0xC0) != 0x80)
            ++units;
        if (c >= 0xF0)
            ++units;
    }
    return units;
}

TextPosition advancedPosition(TextPosition position, const char *data, qsizetype size)
{
    // The line end last seen: a line feed, or a carriage return not followed by one.
    qsizetype lastBreak = -1;
    // Each character gets its own pass over the whole text, so the second pass can meet breaks
    // that lie before those of the first; hence the maximum. "a\r\nbc" counts one line, at the
    // "\n", and leaves column 2.
    for (const char breakChar : {'\n', '\r'}) {
        const char *p = data;
        const char *end = data + size;
        while (const void *hit = memchr(p, breakChar, size_t(end - p))) {
            const char *at = static_cast<const char *>(hit);
            if (breakChar == '\n' || at + 1 == end || at[1] != '\n') {
                ++position.line;
                lastBreak = std::max(lastBreak, qsizetype(at - data));
            }
            p = at + 1;
        }
    }
    if (lastBreak < 0)
        position.column += utf16Units(data, size);
    else
        position.column = utf16Units(data + lastBreak + 1, size - lastBreak - 1);
    return position;
}

} // namespace qv::soap::detail
