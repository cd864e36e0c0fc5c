#pragma once

#include <QtGlobal>

// Cutting the content of one long element (an array of thousands of objects) into segments that end
// between its child elements, so that several readers can read the segments at once.

namespace qv::soap::detail {

// Follows the markup of an element's content the way an XML reader does on well-formed input: start,
// end and empty-element tags (with quoted attribute values), comments, CDATA sections and processing
// instructions. Positions are those of the bytes handed to scan(). Markup no well-formed content holds
// ("<!DOCTYPE", "<>") stops it for good: no child ends after that, and the reader of the rest says
// what is wrong.
class ElementContentCutter
{
public:
    // Scans data[from, to). Returns to, or the position of the "<" that opens the element's own end
    // tag, after which ended() is true and nothing more is scanned.
    qsizetype scan(const char *data, qsizetype from, qsizetype to);

    bool ended() const { return m_state == State::Ended; }
    // Just after the last child element that ends in what was scanned, or -1.
    qsizetype lastChildEnd() const { return m_lastChildEnd; }
    // The bytes before position shift were dropped: positions count from there now.
    void rebase(qsizetype shift);

private:
    enum class State
    {
        Text,
        Open,     // after "<"
        StartTag, // m_quote: the open quote of an attribute value
        EndTag,
        Bang,        // after "<!"
        BangDash,    // after "<!-"
        Comment,     // m_match: dashes seen
        CdataOpen,   // m_match: characters of "CDATA[" seen
        Cdata,       // m_match: "]" seen
        Instruction, // m_match: "?" seen
        Stopped,
        Ended,
    };

    qsizetype passClose(const char *data, qsizetype i, qsizetype n, char closing, int needed);

    State m_state = State::Text;
    int m_depth = 0; // elements open inside the content
    int m_match = 0;
    char m_quote = 0;
    bool m_slash = false; // the byte before, in a start tag, is a "/"
    qsizetype m_tagStart = -1;
    qsizetype m_lastChildEnd = -1;
};

// A place in a document as a QXmlStreamReader tells it: lines from 1, each line feed, carriage return
// and line feed, or lone carriage return ending one, and the column in UTF-16 code units from 0.
struct TextPosition
{
    qint64 line = 1;
    qint64 column = 0;
};

// The UTF-16 code units of UTF-8 text (invalid sequences counted as a reader would not matter: it
// refuses them).
qint64 utf16Units(const char *data, qsizetype size);

// Where the position ends up after the UTF-8 text data[0, size). A carriage return at the very end
// counts as a line end.
TextPosition advancedPosition(TextPosition position, const char *data, qsizetype size);

} // namespace qv::soap::detail
