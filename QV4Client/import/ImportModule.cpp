#include "import/ImportModule.h"

#include "import/dropfolders/DropFolderHooks.h"
#include "import/dropfolders/DropFolderModule.h"
#include "import/dropfolders/frmdropfolderman.h"
#include "import/sources/FieldPickerGrid.h"
#include "import/sources/frmFieldPicker.h"
#include "import/sources/frmImportSourceEncryption.h"
#include "import/sources/frmImportSources.h"
#include "import/wizard/frmImporter.h"

#include "lists/ListsHooks.h"
#include "lists/ListsUi.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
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
        dialog.Init(pending.setup, QString::fromLatin1(pending.publicKey),
                    QString::fromLatin1(pending.privateKey), QString::fromLatin1(pending.passPhrase));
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
    // The import source editor maps one column by hand in the field picker, over the grid it filled.
    TfrmImportSources::fieldPicker() = [](QWidget *owner,
                                          const TfrmImportSources::FieldPick &pick) -> std::optional<qint32> {
        TfrmFieldPicker picker(owner);
        picker.ColumnHeader = pick.columnHeader;
        picker.SuggestedType = pick.suggestedType;
        attachFieldPickerGrid(picker.grdFields(), &pick.model);
        if (pick.currentFieldId != 0) {
            const int row = pick.model.rowOf(pick.currentFieldId);
            if (row >= 0) {
                picker.SelectRow(row);
                // Scrolled again once the grid has its size.
                QMetaObject::invokeMethod(
                    &picker, [&picker, row] { picker.SelectRow(row); }, Qt::QueuedConnection);
            }
        }
        if (pick.colors.size() >= 4)
            picker.SetColors(pick.colors.at(2), pick.colors.at(0), pick.colors.at(3), pick.colors.at(3));
        if (execModal(&picker) != ModalResult::Ok)
            return std::nullopt;
        const auto field = pick.model.fieldAt(picker.SelectedIndex());
        if (!field)
            return std::nullopt;
        return field->ID;
    };
    // The list manager's own drop folder manager, beside the module of type 20.
    listsHooks().openDropFolderManager = [](QWidget *owner) -> QWidget * {
        return openDropFolderManager(owner);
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
