/*
 * Supplies the lists module's icons by set and index. listsImage() is the single entry: it answers
 * from a cache, and on a miss takes picker icons from the application style or has a helper paint
 * a 16 by 16 pixmap. The painted pictures start from a transparent canvas, and suppression()
 * paints over a finished sheet. The application object must exist first, since pixmaps and the
 * style depend on it.
 */
#include "lists/ListsImages.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace {

QPixmap canvas()
{
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined content, so it is cleared before anything is painted.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap folder(bool open)
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x9C, 0x7A, 0x1E));
    p.setBrush(QColor(0xF2, 0xC9, 0x4C));
    p.drawRect(1, 3, 6, 2);
    // The open folder gets a lighter, slanted flap over the lower part of its body, so the body
    // has to be painted first.
    if (open) {
        p.drawRect(1, 5, 13, 8);
        p.setBrush(QColor(0xFB, 0xE3, 0x8E));
        const QPointF flap[] = {{3, 8}, {15, 8}, {13, 13}, {1, 13}};
        p.drawPolygon(flap, 4);
    } else {
        p.drawRect(1, 5, 13, 8);
    }
    return pixmap;
}

QPixmap sheet(const QColor &fill, const QColor &mark, bool funnel)
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.setBrush(fill);
    p.drawRect(2, 1, 11, 13);
    p.setPen(mark);
    if (funnel) {
        p.setBrush(mark);
        const QPointF shape[] = {{4, 4}, {11, 4}, {8.5, 8}, {8.5, 12}, {6.5, 11}, {6.5, 8}};
        p.drawPolygon(shape, 6);
    } else {
        // Gives three lines, at y 4, 7 and 10.
        for (int y = 4; y <= 11; y += 3)
            p.drawLine(4, y, 11, y);
    }
    return pixmap;
}

QPixmap suppression()
{
    QPixmap pixmap = sheet(QColor(0xFF, 0xEE, 0xEE), QColor(0xAA, 0xAA, 0xAA), false);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 2));
    p.drawEllipse(QPointF(10.5, 10.5), 4, 4);
    // The bar's ends lie 2.8 from the centre on both axes, about 4 / 1.414, so they meet the
    // circle of radius 4.
    p.drawLine(QPointF(7.7, 13.3), QPointF(13.3, 7.7));
    return pixmap;
}

QPixmap keyPicture()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xB0, 0x8A, 0x10), 2));
    p.drawEllipse(QPointF(4.5, 4.5), 3, 3);
    p.drawLine(QPointF(6.5, 6.5), QPointF(13, 13));
    p.drawLine(QPointF(11, 11), QPointF(13, 9));
    return pixmap;
}

QIcon pickerImage(int index)
{
    QStyle *style = QApplication::style();
    switch (index) {
    case 0:
        return style->standardIcon(QStyle::SP_DirClosedIcon);
    case 1:
        return style->standardIcon(QStyle::SP_DirOpenIcon);
    case 2:
        return style->standardIcon(QStyle::SP_FileIcon);
    case 3:
        return style->standardIcon(QStyle::SP_DialogApplyButton);
    default:
        return {};
    }
}

QPixmap stored()
{
    QPixmap pixmap = canvas();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x30, 0x60, 0xA0));
    p.setBrush(QColor(0xC8, 0xDC, 0xF4));
    p.drawEllipse(QRectF(2, 1, 11, 4));
    p.drawRect(QRectF(2, 3, 11, 10));
    p.drawEllipse(QRectF(2, 11, 11, 4));
    return pixmap;
}

} // namespace

QIcon listsImage(ListsImageSet set, int index)
{
    static QHash<int, QIcon> cache;
    // Indexes from 0 to 99 keep the sets apart: Grid 9 gives 2 * 100 + 9 = 209 and Picker 3 gives
    // 303. The placeholder's -1 gives 299, which no Grid picture uses.
    const int key = int(set) * 100 + index;
    const auto found = cache.constFind(key);
    if (found != cache.cend())
        return *found;
    if (set == ListsImageSet::Picker) {
        const QIcon icon = pickerImage(index);
        cache.insert(key, icon);
        return icon;
    }
    QPixmap pixmap;
    switch (set) {
    case ListsImageSet::Tree:
        if (index == 1 || index == 2)
            pixmap = folder(index == 2);
        break;
    case ListsImageSet::Lists:
        if (index == 2)
            pixmap = sheet(Qt::white, QColor(0x40, 0x70, 0xB0), false);
        else if (index == 3)
            pixmap = sheet(QColor(0xEE, 0xF8, 0xEE), QColor(0x20, 0x90, 0x40), true);
        else if (index == 4)
            pixmap = suppression();
        break;
    case ListsImageSet::Grid:
        if (index == 4)
            pixmap = keyPicture();
        else if (index == 9)
            pixmap = stored();
        break;
    case ListsImageSet::Picker:
        break;
    }
    // An index without a picture yields a null icon, which is cached too, so it is worked out
    // once.
    QIcon icon = pixmap.isNull() ? QIcon() : QIcon(pixmap);
    cache.insert(key, icon);
    return icon;
}
