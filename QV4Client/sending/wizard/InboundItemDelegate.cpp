/*
 * Paints reply-to combo items as addresses with a small envelope, bold commands without one, or a
 * separator line. The delegate's paint() only unpacks the style option and hands over to
 * DrawInboundItem(), which tells the kinds apart by comparing the item's text with what
 * SendRecipients supplies. sizeHint() keeps rows tall enough for the picture.
 */
#include "sending/wizard/InboundItemDelegate.h"

#include "sending/wizard/SendRecipients.h"

#include <QPainter>
#include <QPixmap>

QIcon inboundAddressImage()
{
    QPixmap pixmap(InboundImageSize, InboundImageSize);
    // A new pixmap's contents are undefined, so it is cleared before the envelope is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0x33, 0x4D, 0x80));
    p.setBrush(QColor(0xF4, 0xE7, 0xB8));
    const QRect envelope(1, 4, 15, 10);
    p.drawRect(envelope);
    p.drawLine(envelope.topLeft(), envelope.center());
    p.drawLine(envelope.topRight(), envelope.center());
    return QIcon(pixmap);
}

void DrawInboundItem(QPainter *painter, const QString &text, const QRect &rect, bool selected,
                     const QPalette &palette, const QFont &font)
{
    using sendwizard::SendRecipients;
    painter->save();
    painter->fillRect(rect, palette.brush(selected ? QPalette::Highlight : QPalette::Base));
    const QColor ink = palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (text == SendRecipients::separatorItem()) {
        painter->setPen(ink);
        painter->drawLine(rect.left(), rect.top() + 8, rect.right(), rect.top() + 8);
        painter->restore();
        return;
    }
    QFont look = font;
    // The manual entry item carries a warning suffix, so it is found by containment, not equality.
    if (text.contains(SendRecipients::manualEntryText()) || text.contains(SendRecipients::manageItem()))
        look.setBold(true);
    else
        inboundAddressImage().paint(painter, QRect(5, rect.top(), InboundImageSize, InboundImageSize));
    painter->setFont(look);
    painter->setPen(ink);
    // Text starts 26 pixels in for commands too, so it lines up with the addresses; elision is
    // measured in the final font because bold text is wider.
    const QRect textRect = rect.adjusted(26, 0, 0, 0);
    const QString shown = QFontMetrics(look).elidedText(text, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    painter->restore();
}

void InboundItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    DrawInboundItem(painter, index.data(Qt::DisplayRole).toString(), option.rect,
                    option.state.testFlag(QStyle::State_Selected), option.palette, option.font);
}

// A font height of 14 gives 18, one of 30 gives 32.
QSize InboundItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // Every item one height, the separator included.
    return {option.rect.width(), std::max(InboundImageSize, QFontMetrics(option.font).height() + 2)};
}
