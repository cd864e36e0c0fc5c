#pragma once

#include <QIcon>
#include <QStyledItemDelegate>

class QPainter;

// The look of a reply-to combo's items: each address with the mailbox picture before it, the two
// commands bold without one, the separator as a line; texts end in an ellipsis when too long.
class InboundItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Draws one item of a reply-to combo into rect on painter, with the item's text.
void DrawInboundItem(QPainter *painter, const QString &text, const QRect &rect, bool selected,
                     const QPalette &palette, const QFont &font);

// Image 8 of the page's images: the picture before each address, 18 x 18.
QIcon inboundAddressImage();
inline constexpr int InboundImageSize = 18;
