/*
 * Pictures for the pickers come from two sources. Check boxes and button glyphs are painted in
 * code on transparent pixmaps, while file type icons are looked up in the icon theme from the MIME
 * type that the file name suggests.
 */
#include "sending/dialogs/PickerImages.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace {

// A new QPixmap has undefined pixels, so it is filled before anything is painted on it.
QPixmap canvas(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap checkBox(bool chosen)
{
    QPixmap pixmap = canvas(PickerCheckSize);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(0x6B, 0x6B, 0x6B));
    p.setBrush(Qt::white);
    // The half-pixel offset puts the one-pixel outline on whole pixels: an edge at 2.5 covers 2 to
    // 3, and the far edge at 15.5 ends at 16, inside the 18.
    p.drawRoundedRect(QRectF(2.5, 2.5, 13, 13), 2, 2);
    if (chosen) {
        p.setPen(QPen(QColor(0x1E, 0x7B, 0x1E), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tick[] = {{5.5, 9.5}, {8, 12.5}, {13, 5.5}};
        p.drawPolyline(tick, 3);
    }
    return pixmap;
}

QPixmap buttonGlyph(PickerButtonImage image)
{
    QPixmap pixmap = canvas(16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (image) {
    case PickerButtonImage::Add:
        p.setPen(QPen(QColor(0x1E, 0x7B, 0x1E), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case PickerButtonImage::View:
        p.setPen(QPen(QColor(0x2A, 0x4F, 0x9E), 2));
        p.drawEllipse(QPointF(6.5, 6.5), 4, 4);
        p.setPen(QPen(QColor(0x2A, 0x4F, 0x9E), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
        break;
    case PickerButtonImage::Delete:
        p.setPen(QPen(QColor(0xC0, 0x20, 0x20), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(4, 4), QPointF(12, 12));
        p.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    }
    return pixmap;
}

QMimeType fileType(const QString &fileName)
{
    // By the name only: the attachment lives on the server, not here.
    return QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
}

} // namespace

// Index 1 gives the chosen picture and every other value the unchosen one. Both are painted at the
// first call and then shared, because a QPixmap needs the running application object.
QIcon pickerCheckImage(int index)
{
    static const QIcon unchosen(checkBox(false));
    static const QIcon chosen(checkBox(true));
    return index == 1 ? chosen : unchosen;
}

QIcon pickerButtonImage(PickerButtonImage image)
{
    return QIcon(buttonGlyph(image));
}

QString fileTypeName(const QString &fileName)
{
    return fileType(fileName).name();
}

QIcon fileTypeIcon(const QString &fileName)
{
    const QMimeType type = fileType(fileName);
    const QIcon fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    // Tried in order: the theme's icon for the exact type, its icon for the generic type, then the
    // style's plain file icon.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
}
