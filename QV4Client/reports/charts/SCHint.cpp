/*
 * Measures and draws text with simple inline tags, and shows such text in a hint window. One
 * walker parses the markup, keeps the current font and colour, and reports text runs, line breaks
 * and tags through callbacks. Drawing walks the text twice: the first walk measures every line,
 * the second draws the runs and steps through the measured lines at the same breaks, so both walks
 * must treat runs and breaks alike. The hint window uses the same measuring for its size and the
 * same drawing for its content.
 */
#include "reports/charts/SCHint.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include <cctype>
#include <functional>

namespace {

constexpr int MinMarkupSize = 1;
constexpr int MaxMarkupSize = 400;

// Lower-cases ASCII letters only, as tags and their attributes are compared.
QString asciiLower(QStringView text)
{
    QString out = text.toString();
    for (QChar &c : out) {
        if (c >= QChar('A') && c <= QChar('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return out;
}

QStringView trimControls(QStringView text)
{
    // Everything up to and including the blank counts as trimmable. The result is a view into the
    // caller's text and lives no longer than that text.
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from).unicode() < 33)
        ++from;
    while (to > from && text.at(to - 1).unicode() < 33)
        --to;
    return text.mid(from, to - from);
}

// The font state a text walks through: the canvas font, its colour, and the stack of open font tags.
struct MarkupState
{
    QFont font;
    QColor color;
    // Each entry holds the face, size and colour in force before its font tag, which is what the
    // closing tag brings back. Bold, italic, underline and strike-out are not stacked.
    QList<THTFont> stack;
};

// Walks a text once: runs go to onRun (never empty unless a line is started), line breaks to onBreak, and
// every tag text (trimmed, lower-cased) to onTag after the state has taken it.
void walkMarkup(QStringView text, MarkupState &state, const std::function<void(QStringView)> &onRun,
                const std::function<void()> &onBreak, const std::function<void(const QString &)> &onTag)
{
    qsizetype runStart = 0;
    qsizetype at = 0;
    const qsizetype n = text.size();
    // Hands out the text since the last tag; two tags side by side produce no run.
    auto flush = [&](qsizetype end) {
        if (end > runStart)
            onRun(text.mid(runStart, end - runStart));
    };
    while (at < n) {
        if (text.at(at) != QChar('<')) {
            ++at;
            continue;
        }
        // The run before the tag goes out first, because it still belongs to the font and colour
        // that the tag is about to change.
        flush(at);
        // The character after "<" always belongs to the tag, even a ">".
        qsizetype tagStart = at + 1;
        qsizetype tagEnd = tagStart;
        if (tagEnd < n)
            ++tagEnd;
        while (tagEnd < n && text.at(tagEnd) != QChar('>'))
            ++tagEnd;
        // A tag without ">" reaches to the end of the text: in "a <b" the tag is "b" and no run
        // follows it.
        at = tagEnd < n ? tagEnd + 1 : tagEnd;
        runStart = at;

        // Attribute values are lower-cased along with the tag name, so a face "Arial" is passed on
        // as "arial".
        const QString tag = asciiLower(trimControls(text.mid(tagStart, tagEnd - tagStart)));
        if (tag.isEmpty())
            continue;
        if (tag.startsWith(QChar('/'))) {
            const QStringView name = QStringView(tag).mid(1);
            // A closing tag switches its style off outright, without counting nested tags: in
            // "<b><b>x</b>y" the y is no longer bold.
            if (name == u"b")
                state.font.setBold(false);
            else if (name == u"i")
                state.font.setItalic(false);
            else if (name == u"u")
                state.font.setUnderline(false);
            else if (name == u"s")
                state.font.setStrikeOut(false);
            else if (name == u"font" && !state.stack.isEmpty()) {
                const THTFont top = state.stack.takeLast();
                state.font.setFamily(top.face);
                // A font sized in pixels reports a point size of -1, which cannot be set back.
                if (top.size > 0)
                    state.font.setPointSize(top.size);
                state.color = top.color;
            }
        } else if (tag == u"b") {
            state.font.setBold(true);
        } else if (tag == u"i") {
            state.font.setItalic(true);
        } else if (tag == u"u") {
            state.font.setUnderline(true);
        } else if (tag == u"s") {
            state.font.setStrikeOut(true);
        } else if (tag == u"br") {
            onBreak();
        } else if (tag.startsWith(QLatin1String("font"))) {
            // The current values serve as defaults, so an attribute that is absent or cannot be
            // read changes nothing.
            const int currentSize = state.font.pointSize();
            state.stack.append(THTFont{state.font.family(), currentSize, state.color});
            state.font.setFamily(GetTagAttribute(tag, u"face", state.font.family()));
            int size = currentSize;
            if (charts::parseMarkupSize(GetTagAttribute(tag, u"size", QString::number(currentSize)), size))
                state.font.setPointSize(size);
            state.color = HTMLToColor(GetTagAttribute(tag, u"color", QString()), state.color);
        }
        // Alignment tags and unknown names arrive here with the font and colour untouched; unknown
        // ones simply vanish from the output.
        onTag(tag);
    }
    flush(n);
}

QFontMetrics metricsFor(const QFont &font, QPaintDevice *device)
{
    // Metrics of the target device keep measured widths equal to drawn ones when its resolution
    // differs from the screen's.
    return device ? QFontMetrics(font, device) : QFontMetrics(font);
}

} // namespace

namespace charts {

bool parseMarkupSize(QStringView text, int &size)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // On refusal size keeps its value, which the caller relies on for its default.
    if (!ok || value < MinMarkupSize || value > MaxMarkupSize)
        return false;
    size = value;
    return true;
}

QList<MarkupLine> measureMarkup(QStringView text, const QFont &font, QPaintDevice *device)
{
    MarkupState state{font, QColor(), {}};
    QList<MarkupLine> lines;
    // A line starts with the height of the font then in force, so an empty line between two breaks
    // still takes up room. The list therefore holds at least one line, even for an empty text.
    auto startLine = [&](int alignment) {
        const QFontMetrics fm = metricsFor(state.font, device);
        lines.append(MarkupLine{0, fm.height(), fm.descent(), alignment});
    };
    startLine(0);
    walkMarkup(
        text, state,
        [&](QStringView run) {
            const QFontMetrics fm = metricsFor(state.font, device);
            MarkupLine &line = lines.last();
            // The tallest run decides the line's height and the deepest one its descent. They are
            // tracked separately since they can come from different fonts.
            line.height = std::max(line.height, fm.height());
            line.descent = std::max(line.descent, fm.descent());
            line.width += fm.horizontalAdvance(run.toString());
        },
        [&] { startLine(lines.last().alignment); },
        [&](const QString &tag) {
            // An alignment tag applies to its whole line, including runs already measured, and
            // later lines inherit it through the break.
            if (tag == u"left")
                lines.last().alignment = 0;
            else if (tag == u"center")
                lines.last().alignment = 2;
            else if (tag == u"right")
                lines.last().alignment = 1;
        });
    return lines;
}

QSize markupExtent(const QList<MarkupLine> &lines)
{
    int width = 0;
    int height = 0;
    for (const MarkupLine &line : lines) {
        width = std::max(width, line.width);
        height += line.height;
    }
    return QSize(width, height);
}

} // namespace charts

void DrawMarkup(QPainter &canvas, QStringView text, TRect &rect, bool draw)
{
    const QFont entryFont = canvas.font();
    const QPen entryPen = canvas.pen();
    QPaintDevice *device = canvas.device();
    // All lines are measured before the first run is drawn, because a line's start depends on its
    // full width and its baseline on its tallest run.
    const QList<charts::MarkupLine> lines = charts::measureMarkup(text, entryFont, device);
    if (!draw) {
        const QSize extent = charts::markupExtent(lines);
        rect.Right = rect.Left + extent.width();
        rect.Bottom = rect.Top + extent.height();
        return;
    }

    MarkupState state{entryFont, entryPen.color(), {}};
    qsizetype index = 0;
    int x = AlignedLeft(rect, lines.at(0).alignment, lines.at(0).width);
    // y is the bottom edge of the current line. With Top 10, height 20 and descent 4 it is 30, and
    // every run of the line sits on the baseline 26, whatever its size.
    int y = rect.Top + lines.at(0).height;
    walkMarkup(
        text, state,
        [&](QStringView run) {
            const QString s = run.toString();
            canvas.setFont(state.font);
            QPen pen = entryPen;
            pen.setColor(state.color);
            canvas.setPen(pen);
            canvas.drawText(QPoint(x, y - lines.at(index).descent), s);
            // The same advance was summed up in measuring, so an aligned line ends where it was
            // computed to end.
            x += metricsFor(state.font, device).horizontalAdvance(s);
        },
        [&] {
            if (index + 1 < lines.size())
                ++index;
            x = AlignedLeft(rect, lines.at(index).alignment, lines.at(index).width);
            y += lines.at(index).height;
        },
        [](const QString &) {});
    canvas.setFont(entryFont);
    canvas.setPen(entryPen);
}

QString GetTagAttribute(QStringView tag, QStringView name, const QString &defaultValue)
{
    const QString key = name.toString() + QChar('=');
    // This is a plain case-sensitive search for the first "name=" in the tag. In a tag ending in
    // size=12 the value runs to the end and gives "12"; a quoted value may contain blanks, and one
    // with no closing quote also takes the rest.
    const qsizetype found = tag.indexOf(key);
    if (found < 0)
        return defaultValue;
    qsizetype from = found + key.size();
    qsizetype to;
    if (from < tag.size() && tag.at(from) == QChar('"')) {
        ++from;
        to = tag.indexOf(QChar('"'), from);
    } else {
        to = tag.indexOf(QChar(' '), from);
    }
    if (to < 0)
        to = tag.size();
    return tag.mid(from, to - from).trimmed().toString();
}

QColor HTMLToColor(QStringView text, const QColor &defaultColor)
{
    // "#ff8000" gives 255, 128, 0. Short forms and colour names fall back to the default.
    if (text.size() != 7 || text.at(0) != QChar('#'))
        return defaultColor;
    int parts[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const QStringView pair = text.mid(1 + 2 * i, 2);
        // toInt would accept a sign or blank; a pair must be two hexadecimal digits.
        for (QChar c : pair) {
            // isxdigit is defined only for unsigned char values and EOF, so characters beyond
            // ASCII are replaced by 0, which is no digit.
            if (!std::isxdigit(c.unicode() < 128 ? int(c.unicode()) : 0))
                return defaultColor;
        }
        parts[i] = pair.toInt(&ok, 16);
        if (!ok)
            return defaultColor;
    }
    return QColor(parts[0], parts[1], parts[2]);
}

int AlignedLeft(const TRect &rect, int alignment, int width)
{
    switch (alignment) {
    case 1:
        return rect.Right - width;
    case 2:
        return rect.Left + charts::truncDiv(rect.Right - rect.Left - width, 2);
    default:
        return rect.Left;
    }
}

TSCHintWindow::TSCHintWindow(QWidget *owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(QToolTip::font());
    QPalette p = QToolTip::palette();
    // The automatic background fill paints with the Window role, so the tooltip's base colour is
    // copied there.
    p.setColor(QPalette::Window, p.color(QPalette::ToolTipBase));
    setPalette(p);
    setAutoFillBackground(true);
}

QRect TSCHintWindow::hintRect(QPoint screenPos, const QString &markup, const QFont &font)
{
    const QSize extent = charts::markupExtent(charts::measureMarkup(markup, font));
    // The extra 8 and 2 pixels must cover the margins that paintEvent keeps, 3 at the left and
    // right and 1 above and below.
    return QRect(screenPos.x(), screenPos.y() + 18, extent.width() + 8, extent.height() + 2);
}

void TSCHintWindow::ActivateHint(QPoint screenPos, const QString &markup)
{
    m_caption = markup;
    QRect r = hintRect(screenPos, markup, font());
    // A point on no screen leaves the rectangle where it is.
    if (QScreen *screen = QGuiApplication::screenAt(screenPos)) {
        const QRect avail = screen->availableGeometry();
        if (r.right() > avail.right())
            r.moveRight(avail.right());
        // A hint that does not fit below the mouse goes above it, its last row just over the
        // pointer, so that it does not cover the point it describes.
        if (r.bottom() > avail.bottom())
            r.moveBottom(screenPos.y() - 1);
        // The left and top edges are checked last and win, so a hint larger than the screen shows
        // its beginning.
        if (r.left() < avail.left())
            r.moveLeft(avail.left());
        if (r.top() < avail.top())
            r.moveTop(avail.top());
    }
    setGeometry(r);
    show();
    // show does nothing for a window already visible, so a new text with the same size needs this
    // repaint.
    update();
}

void TSCHintWindow::paintEvent(QPaintEvent *)
{
    QPainter canvas(this);
    canvas.setFont(font());
    canvas.setPen(palette().color(QPalette::ToolTipText));
    TRect r{3, 1, width() - 3, height() - 1};
    DrawMarkup(canvas, m_caption, r, true);
}
