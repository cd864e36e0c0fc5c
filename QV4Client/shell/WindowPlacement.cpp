/*
 * Places windows over the main window; fitOverMainWindow also shrinks and shifts them to stay
 * within the screen's available area.
 */
#include "shell/WindowPlacement.h"

#include "foundation/WindowHelpers.h"
#include "shell/frmMain.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

void centreOnMainWindow(QWidget *window)
{
    if (frmMain && frmMain->isVisible() && frmMain->frameGeometry().isValid())
        centreIn(window, frmMain->frameGeometry());
    else
        centreOnOwner(window);
}

void fitOverMainWindow(QWidget *window)
{
    const QWidget *main = frmMain;
    const QWidget *anchor = main && main->isVisible() ? main : window->parentWidget();
    QScreen *screen = anchor ? anchor->screen() : window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame is known only once a window manager decorated the window; before that it is nothing.
    const QSize frame = window->frameGeometry().size() - window->size();
    const QSize room = area.size() - frame;
    // The minimum goes down first, because resize cannot go below it.
    if (window->minimumWidth() > room.width() || window->minimumHeight() > room.height())
        window->setMinimumSize(window->minimumSize().boundedTo(room));
    if (window->width() > room.width() || window->height() > room.height())
        window->resize(window->size().boundedTo(room));
    centreOnMainWindow(window);
    const QSize outer = window->size() + frame;
    // right() is left plus width minus 1, hence the + 1: with left 0, width 1000 and an outer
    // width of 300, x stays within 0 to 700. The inner max keeps the upper bound from falling
    // below the lower one, which std::clamp requires.
    const int x =
        std::clamp(window->x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y =
        std::clamp(window->y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    window->move(x, y);
}
