#include "lists/ListsUi.h"

#include "shell/frmMain.h"

void centreOnMainWindow(QWidget *window)
{
    QRect area;
    if (frmMain)
        area = frmMain->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        window->move(area.x() + (area.width() - window->width()) / 2,
                     area.y() + (area.height() - window->height()) / 2);
}

QWidget *listsMainWindow()
{
    return frmMain;
}
