/*
 * Paints text lines on a character grid and lets the mouse edit column markers on it. Markers are
 * kept as character positions: charWidth turns them into pixels for painting and hit tests, and
 * positionAt turns a pixel back into a position. A press picks or places a marker, a move changes
 * the one m_dragged points at, and the release decides whether it stays.
 */
#include "import/wizard/TextPreview.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

TextPreview::TextPreview(bool withRuler, QWidget *parent) : QWidget(parent), m_withRuler(withRuler)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setAutoFillBackground(false);
}

void TextPreview::setLines(const QStringList &lines)
{
    m_lines = lines;
    resize(sizeHint());
    update();
}

void TextPreview::setHeadings(bool headings)
{
    m_headings = headings;
    update();
}

int TextPreview::charWidth() const
{
    // Never below 1, because positionAt divides by it.
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('M')));
}

int TextPreview::longestLine() const
{
    qsizetype m = 0;
    for (const QString &line : m_lines)
        m = std::max(m, line.size());
    return int(m);
}

QSize TextPreview::sizeHint() const
{
    const int top = m_withRuler ? RulerHeight : 0;
    // With characters 8 pixels wide, a longest line of 50 gives 50 * 8 + 8 = 408 pixels. An empty
    // preview still gets a width of 100 and the height of one line.
    return {std::max(100, longestLine() * charWidth() + 8),
            top + std::max(1, int(m_lines.size())) * fontMetrics().height() + 4};
}

void TextPreview::setMarkers(const QList<int> &markers)
{
    m_markers = markers;
    update();
}

void TextPreview::addMarker(int position)
{
    if (position > 0 && !m_markers.contains(position))
        m_markers.append(position);
    update();
}

void TextPreview::removeMarker(int position)
{
    m_markers.removeAll(position);
    update();
}

int TextPreview::positionAt(int x) const
{
    const int cw = charWidth();
    // Rounds to the nearest character boundary: at 8 pixels a character, x = 11 gives 15 / 8 = 1
    // and x = 12 gives 16 / 8 = 2.
    return (x + cw / 2) / cw;
}

void TextPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const int top = m_withRuler ? RulerHeight : 0;
    const int lh = fontMetrics().height();
    if (m_headings && !m_lines.isEmpty())
        p.fillRect(QRect(0, top, width(), lh), palette().color(QPalette::Button));
    if (m_withRuler)
        p.fillRect(QRect(0, 0, width(), RulerHeight), palette().color(QPalette::Window));
    p.setPen(Qt::black);
    for (int i = 0; i < m_lines.size(); ++i)
        p.drawText(QPoint(0, top + i * lh + fontMetrics().ascent()), m_lines.at(i));
    const int cw = charWidth();
    for (int position : m_markers) {
        const int x = position * cw;
        QPainterPath head;
        head.moveTo(x - 6, 0);
        head.lineTo(x + 6, 0);
        head.lineTo(x, 6);
        head.closeSubpath();
        p.fillPath(head, Qt::black);
        p.drawLine(x, 6, x, height());
    }
}

void TextPreview::mousePressEvent(QMouseEvent *event)
{
    if (!m_withRuler)
        return;
    const int x = int(event->position().x());
    const int cw = charWidth();
    m_dragged = -1;
    m_moved = false;
    for (int i = 0; i < m_markers.size(); ++i) {
        // A marker is hit within half a character, but at least 3 pixels, so that it can still be
        // caught in a small font.
        if (std::abs(m_markers.at(i) * cw - x) <= std::max(3, cw / 2)) {
            if (event->button() == Qt::RightButton) {
                m_markers.removeAt(i);
                update();
                return;
            }
            m_dragged = i;
            return;
        }
    }
    if (event->button() == Qt::LeftButton && event->position().y() < RulerHeight) {
        // A longest line of 20 allows positions 1 to 19. The inner max keeps the upper bound from
        // falling below the lower one when the text is empty or one character long, which
        // std::clamp does not permit.
        const int position = std::clamp(positionAt(x), 1, std::max(1, longestLine() - 1));
        if (!m_markers.contains(position))
            m_markers.append(position);
        m_dragged = int(m_markers.indexOf(position));
        m_moved = true; // a marker just placed stays when released
        update();
    }
}

void TextPreview::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragged < 0)
        return;
    const int position =
        std::clamp(positionAt(int(event->position().x())), 1, std::max(1, longestLine() - 1));
    if (position != m_markers.at(m_dragged)) {
        m_markers[m_dragged] = position;
        m_moved = true;
        update();
    }
}

void TextPreview::mouseReleaseEvent(QMouseEvent *)
{
    // A press on an existing marker that never reached another position counts as a click and
    // removes it.
    if (m_dragged >= 0 && !m_moved)
        m_markers.removeAt(m_dragged);
    m_dragged = -1;
    update();
}
