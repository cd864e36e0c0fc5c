/*
 * Places windows and dresses them from the skin folder. Centring on an owner passes through
 * centreIn, which falls back to the primary screen, and every picture passes through
 * loadSkinPicture, so missing labels and files are handled there once.
 */
#include "foundation/WindowHelpers.h"

#include "foundation/SkinFolder.h"
#include "foundation/WindowSkin.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

void centreIn(QWidget *window, QRect area)
{
    if (!area.isValid()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
    }
    // Example: a 400-pixel window in an area 1000 wide starting at x = 100 goes to x = 400.
    // Without a valid area or screen the window stays put.
    if (area.isValid())
        window->move(area.x() + (area.width() - window->width()) / 2,
                     area.y() + (area.height() - window->height()) / 2);
}

void centreOnOwner(QWidget *window)
{
    // A default QRect is invalid, which makes centreIn use the screen.
    QRect area;
    if (QWidget *owner = window->parentWidget())
        area = owner->window()->frameGeometry();
    centreIn(window, area);
}

void loadSkinPicture(QLabel *label, const QString &fileName)
{
    if (!label)
        return;
    const QString path = skinFilePath(fileName);
    if (QFileInfo::exists(path))
        label->setPixmap(QPixmap(path));
}

void loadSkinBanner(QLabel *logo, QLabel *banner)
{
    if (QFileInfo::exists(skinFilePath(QStringLiteral("applogo.png"))))
        loadSkinPicture(logo, QStringLiteral("applogo.png"));
    else
        loadSkinPicture(logo, QStringLiteral("applogo.gif"));
    loadSkinPicture(banner, QStringLiteral("topbanner.gif"));
}

void loadTitleArrow(QLabel *arrow)
{
    loadSkinPicture(arrow, QStringLiteral("titlearrow.gif"));
}

void applyDialogSkin(QWidget *window, QLabel *title, QLabel *arrow)
{
    applyWindowSkin(window);
    if (title)
        setBold(title);
    loadTitleArrow(arrow);
}
