/*
 * Places the lists dialogs and gives them the skin's look. Placement falls back in steps: the
 * visible main window, then the owner's window, then the primary screen, and no move at all when
 * none gives a valid rectangle. Skinning accepts null labels and leaves those parts out.
 */
#include "lists/ListDialogUi.h"

#include "foundation/SkinFolder.h"
#include "foundation/WindowSkin.h"
#include "shell/frmMain.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace listdialogs {

namespace {

void centreIn(QWidget *window, QRect area)
{
    if (!area.isValid()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
    }
    // Halves the spare space on both axes: a window 400 wide in an area 1000 wide at x 100 goes to
    // 100 + 600 / 2 = 400.
    if (area.isValid())
        window->move(area.x() + (area.width() - window->width()) / 2,
                     area.y() + (area.height() - window->height()) / 2);
}

} // namespace

void centreOnOwner(QWidget *window)
{
    QRect area;
    if (QWidget *owner = window->parentWidget())
        area = owner->window()->frameGeometry();
    centreIn(window, area);
}

void centreOnMainWindow(QWidget *window)
{
    QRect area;
    if (frmMain && frmMain->isVisible())
        area = frmMain->frameGeometry();
    if (!area.isValid()) {
        centreOnOwner(window);
        return;
    }
    centreIn(window, area);
}

void loadTitleArrow(QLabel *arrow)
{
    if (!arrow)
        return;
    const QString path = skinFilePath(QStringLiteral("titlearrow.gif"));
    if (QFileInfo::exists(path))
        arrow->setPixmap(QPixmap(path));
}

void applyDialogSkin(QWidget *window, QLabel *title, QLabel *arrow)
{
    applyWindowSkin(window);
    if (title) {
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
    }
    loadTitleArrow(arrow);
}

} // namespace listdialogs
