/*
 * Paints a push button from skin images and tracks the mouse to choose among them. The
 * constructors load the images once; after that each change of state updates its flag, fits the
 * height to the new face and repaints, and paintEvent asks CurrentFace what to draw. A null
 * m_normal means no skin, and sizing and painting then fall back to QPushButton.
 */
#include "foundation/XPButton.h"

#include "foundation/SkinFolder.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>

namespace {

// Width of the left and right ends, which are copied unstretched.
constexpr int edgeWidth = 8;
// The skin images are uniform between columns 6 and 20; the middle is stretched from this one.
constexpr int stretchColumn = 13;

// Returns a null pixmap when the file is missing or cannot be decoded. Such failures are not
// cached, so the next button tries again.
QPixmap loadSkinImage(const QString &fileName)
{
    const QString path = skinFilePath(fileName);
    const QFileInfo info(path);
    // The key holds path, modification time and size, so a replaced file misses the cache and is
    // read anew. An entry the cache has dropped merely costs another read.
    if (!info.isFile())
        return {};
    // Every window holds several buttons: read each file once until it changes.
    const QString key = QStringLiteral("qv-xpbutton:%1:%2:%3")
                            .arg(info.absoluteFilePath())
                            .arg(info.lastModified().toMSecsSinceEpoch())
                            .arg(info.size());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    QImageReader reader(path);
    // The skin's files are named .gif, but what counts is what they hold.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    pixmap = QPixmap::fromImage(image);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

TXPButton::TXPButton(QWidget *parent) : QPushButton(parent)
{
    loadSkin();
}

TXPButton::TXPButton(const QString &caption, QWidget *parent) : QPushButton(caption, parent)
{
    loadSkin();
}

void TXPButton::loadSkin()
{
    // Focus and default behaviour are set before the images are tried, so they hold for an
    // unskinned button too.
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::NoFocus);
    // The normal image decides whether there is a skin at all; without it the other three are not
    // loaded. Any of those may be missing, since facePixmap puts the normal one in its place.
    m_normal = loadSkinImage(QStringLiteral("button.gif"));
    if (m_normal.isNull())
        return;
    m_over = loadSkinImage(QStringLiteral("buttonover.gif"));
    m_down = loadSkinImage(QStringLiteral("buttondown.gif"));
    m_disabled = loadSkinImage(QStringLiteral("buttondisabled.gif"));
    fitHeight();
}

// The order of the tests is the priority: a disabled button looks disabled even under the mouse,
// and a pressed one looks pressed although the mouse is also over it.
TXPButton::Face TXPButton::CurrentFace() const
{
    if (!isEnabled())
        return Face::Disabled;
    if (m_pressed)
        return Face::Pressed;
    if (m_mouseOver)
        return Face::MouseOver;
    return Face::Normal;
}

// The reference points at a member and stays valid only as long as the button does.
const QPixmap &TXPButton::facePixmap(Face face) const
{
    const QPixmap *pixmap = &m_normal;
    switch (face) {
    case Face::Disabled:
        pixmap = &m_disabled;
        break;
    case Face::Pressed:
        pixmap = &m_down;
        break;
    case Face::MouseOver:
        pixmap = &m_over;
        break;
    case Face::Normal:
        break;
    }
    return pixmap->isNull() ? m_normal : *pixmap;
}

// The faces may differ in height, so this has to follow every change of state, before the repaint.
void TXPButton::fitHeight()
{
    if (HasSkin())
        setFixedHeight(facePixmap(CurrentFace()).height());
}

QSize TXPButton::sizeHint() const
{
    // The width still comes from QPushButton, which measures the caption; only the height is the
    // skin's.
    QSize size = QPushButton::sizeHint();
    if (HasSkin())
        size.setHeight(m_normal.height());
    return size;
}

QSize TXPButton::minimumSizeHint() const
{
    QSize size = QPushButton::minimumSizeHint();
    // The least width is 2 * 8 = 16 pixels, where the two ends meet and no middle is left.
    if (HasSkin())
        size = QSize(2 * edgeWidth, m_normal.height());
    return size;
}

void TXPButton::paintEvent(QPaintEvent *event)
{
    if (!HasSkin()) {
        QPushButton::paintEvent(event);
        return;
    }

    const QPixmap &picture = facePixmap(CurrentFace());
    const int w = width();
    const int h = picture.height();
    const int pw = picture.width();
    // Example: a picture 40 wide on a button 100 wide puts columns 0 to 7 at the left, column 13
    // across x = 8 to 91, and columns 32 to 39 at x = 92.
    const int edge = std::min(edgeWidth, pw);

    QPainter painter(this);
    painter.drawPixmap(QRect(0, 0, edge, h), picture, QRect(0, 0, edge, h));
    if (w > 2 * edgeWidth) {
        // A picture narrower than 14 columns uses its last column instead, so the source stays
        // inside it.
        const int column = std::clamp(stretchColumn, 0, pw - 1);
        painter.drawPixmap(QRect(edgeWidth, 0, w - 2 * edgeWidth, h), picture, QRect(column, 0, 1, h));
    }
    painter.drawPixmap(QRect(w - edge, 0, edge, h), picture, QRect(pw - edge, 0, edge, h));

    // The caption as a label draws it, three pixels lower, in the window's font colour (the skin's).
    const QRect textArea = rect().adjusted(0, 3, 0, 0);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic;
    painter.setFont(font());
    if (isEnabled()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(textArea, flags, text());
    } else {
        // The light copy, one pixel right and down, must be drawn first; the dark text on top then
        // looks engraved.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(textArea.translated(1, 1), flags, text());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(textArea, flags, text());
    }
}

void TXPButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    m_mouseOver = true;
    fitHeight();
    // Paints at once instead of waiting for the event loop.
    repaint();
}

void TXPButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    m_mouseOver = false;
    fitHeight();
    repaint();
}

void TXPButton::mousePressEvent(QMouseEvent *event)
{
    // The base class emits pressed() in this call, so a slot connected directly to it still sees
    // Pressed() as false.
    QPushButton::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        fitHeight();
        repaint();
    }
}

void TXPButton::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class emits clicked() in this call. A directly connected slot therefore runs before
    // the flag is cleared, and the button keeps its pressed face until that slot returns.
    QPushButton::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        m_pressed = false;
        fitHeight();
        repaint();
    }
}

void TXPButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // Enabling is the one input of CurrentFace that arrives as a change event; other changes are
    // left to the base class.
    if (event->type() == QEvent::EnabledChange) {
        fitHeight();
        update();
    }
}
