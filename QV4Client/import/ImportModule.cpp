#include "import/ImportModule.h"

#include "import/DropFolderHooks.h"
#include "import/DropFolderModule.h"
#include "import/frmImportSources.h"
#include "import/frmImporter.h"

#include "lists/ListsHooks.h"
#include "lists/ListsUi.h"

#include "foundation/ModalSeam.h"
#include "server/QVUtils.h"

void registerImportModule()
{
    registerDropFolderModule();
    // The drop folder definition picks its import source in the import source editor.
    dropFolderHooks().pickImportSource = pickImportSource;
    listsHooks().openImporter = [](QWidget *owner, int categoryId) {
        sessionListManager(); // made when the session has none yet
        TfrmImporter importer(owner);
        importer.Init(Session().WebServiceBasePath, Session().ListManagerService, Session().SessionToken());
        importer.CategoryID = categoryId;
        importer.AddDestinations(false);
        execModal(&importer);
    };
}
