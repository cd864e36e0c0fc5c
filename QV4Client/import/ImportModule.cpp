#include "import/ImportModule.h"

#include "import/DropFolderModule.h"
#include "import/frmImporter.h"

#include "lists/ListsHooks.h"
#include "lists/ListsUi.h"

#include "foundation/ModalSeam.h"
#include "server/QVUtils.h"

void registerImportModule()
{
    registerDropFolderModule();
    listsHooks().openImporter = [](QWidget *owner, int categoryId) {
        sessionListManager(); // made when the session has none yet
        TfrmImporter importer(owner);
        importer.Init(Session().WebServiceBasePath, Session().ListManagerService, Session().SessionToken());
        importer.CategoryID = categoryId;
        importer.AddDestinations(false);
        execModal(&importer);
    };
}
