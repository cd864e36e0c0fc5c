#include "shell/WindowPlacement.h"

#include "foundation/WindowHelpers.h"
#include "shell/frmMain.h"

void centreOnMainWindow(QWidget *window)
{
    if (frmMain && frmMain->isVisible() && frmMain->frameGeometry().isValid())
        centreIn(window, frmMain->frameGeometry());
    else
        centreOnOwner(window);
}
