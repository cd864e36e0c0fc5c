#include "lists/ListsUi.h"

#include "server/QVUtils.h"

#include "foundation/SkinFolder.h"
#include "foundation/WindowSkin.h"
#include "shell/frmMain.h"

#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QScreen>

namespace {

void centreIn(QWidget *window, QRect area)
{
    if (!area.isValid()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
    }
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
    if (frmMain && frmMain->isVisible() && frmMain->frameGeometry().isValid())
        centreIn(window, frmMain->frameGeometry());
    else
        centreOnOwner(window);
}

QWidget *listsMainWindow()
{
    return frmMain;
}

QVWebServices::QVListManagerSoap &sessionListManager()
{
    if (!Session().ListManagerService)
        CreateListManagerService();
    return *Session().ListManagerService;
}

void loadSkinPicture(QLabel *label, const QString &fileName)
{
    if (!label)
        return;
    const QString path = skinFilePath(fileName);
    if (QFileInfo::exists(path))
        label->setPixmap(QPixmap(path));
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
