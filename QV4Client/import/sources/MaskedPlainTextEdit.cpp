/*
 * Shows the text of a box as bullets while masked and keeps it out of the clipboard. setMasked
 * flips a flag and asks for a repaint; painting and copying both test that flag, and displayText
 * supplies the lines that are drawn. The document keeps its real text throughout.
 */
#include "import/sources/MaskedPlainTextEdit.h"

#include <QMimeData>
#include <QPainter>
#include <QTextBlock>

namespace {

const QChar Bullet(0x2022);

} // namespace

MaskedPlainTextEdit::MaskedPlainTextEdit(QWidget *parent) : QPlainTextEdit(parent) {}

void MaskedPlainTextEdit::setMasked(bool masked)
{
    m_masked = masked;
    viewport()->update();
}

QString MaskedPlainTextEdit::displayText() const
{
    if (!m_masked)
        return toPlainText();
    QStringList lines;
    // A block's length counts its closing separator, so "ab" has length 3 and gives two bullets.
    // An empty line gives an empty string and so keeps its place.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines.append(QString(block.length() - 1, Bullet));
    return lines.join(QLatin1Char('\n'));
}

void MaskedPlainTextEdit::paintEvent(QPaintEvent *event)
{
    // An empty box paints its placeholder as usual; a masked one never paints its characters.
    if (!m_masked || document()->isEmpty()) {
        QPlainTextEdit::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().brush(QPalette::Base));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    const QFontMetrics metrics(font());
    const QPointF offset = contentOffset();
    // drawText takes a baseline, so the ascent is added to the top margin.
    int y = int(offset.y()) + metrics.ascent() + int(document()->documentMargin());
    for (const QString &line : displayText().split(QLatin1Char('\n'))) {
        if (y - metrics.ascent() > viewport()->height())
            break;
        painter.drawText(QPointF(document()->documentMargin() + offset.x(), y), line);
        y += metrics.lineSpacing();
    }
}

QMimeData *MaskedPlainTextEdit::createMimeDataFromSelection() const
{
    if (m_masked)
        return new QMimeData;
    return QPlainTextEdit::createMimeDataFromSelection();
}
