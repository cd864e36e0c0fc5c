#include "content/ContentModule.h"

#include "content/ContentHooks.h"
#include "content/editors/frmEditor.h"

#include "import/wizard/frmImporter.h"

#include "lists/ListsUi.h"

#include "foundation/ModalSeam.h"
#include "server/QVUtils.h"

void registerContentModule()
{
    contentHooks().editHtml = [](QWidget *owner, const QString &html) { return editHtmlModal(owner, html); };
    // "New Table" of the variable window: the import wizard for a lookup table of the creative.
    contentHooks().importLookupTable = [](QWidget *owner, int creativeId) {
        sessionListManager(); // made when the session has none yet
        TfrmImporter importer(owner);
        importer.Init(Session().WebServiceBasePath, Session().ListManagerService, Session().SessionToken());
        importer.CreativeID = creativeId;
        importer.AddDestinations(true);
        execModal(&importer);
    };
}
