#include "import/ImportModule.h"

#include "import/DropFolderHooks.h"
#include "import/DropFolderModule.h"
#include "import/frmImportSourceEncryption.h"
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
    // The import source editor's encryption details: an untouched dialog (Cancel) leaves them as they
    // were; the secrets pass through and are wiped from the dialog's fields.
    TfrmImportSources::encryptionEditor() = [](QWidget *owner, TPendingEncryption &pending) {
        TfrmImportSourceEncryption dialog(owner);
        dialog.Init(pending.setup, QString::fromLatin1(pending.publicKey), QString::fromLatin1(pending.privateKey),
                    QString::fromLatin1(pending.passPhrase));
        if (execModal(&dialog) != ModalResult::Ok)
            return false;
        pending.clearKeys();
        pending.setup = dialog.Setup;
        pending.publicKey = dialog.PublicKey.toLatin1();
        pending.privateKey = dialog.PrivateKey.toLatin1();
        pending.passPhrase = dialog.PassPhrase.toLatin1();
        dialog.PrivateKey.fill(QChar(u' '));
        dialog.PassPhrase.fill(QChar(u' '));
        return true;
    };
    listsHooks().openImporter = [](QWidget *owner, int categoryId) {
        sessionListManager(); // made when the session has none yet
        TfrmImporter importer(owner);
        importer.Init(Session().WebServiceBasePath, Session().ListManagerService, Session().SessionToken());
        importer.CategoryID = categoryId;
        importer.AddDestinations(false);
        execModal(&importer);
    };
}
