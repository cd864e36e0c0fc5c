/*
 * Hands the lists windows the console's main window and a list service that is built on first
 * request.
 */
#include "lists/ListsUi.h"

#include "server/QVUtils.h"

#include "shell/frmMain.h"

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
