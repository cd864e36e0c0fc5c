// The destination: a new or existing list or lookup table, and the dialogs that choose or describe it.

#include "import/wizard/frmImporter.h"

#include "import/wizard/ImporterUiHelpers.h"
#include "ui_frmImporter.h"

#include "foundation/ModalSeam.h"
#include "lists/manager/frmNewList.h"
#include "lists/manager/frmNewLookup.h"
#include "lists/manager/frmPickList.h"
#include "lists/manager/frmPickLookup.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace QVWebServices;
using namespace ImporterUi;

// Builds the caption from the item's kind and the name chosen for that kind. Kind 1 with the name
// "Customers" gives "Existing List: Customers" in the untranslated text; without a name it gives
// "Existing List…".
QString TfrmImporter::destinationText(int item) const
{
    const int kind = ui->cbDestination->itemData(item).toInt();
    struct Label
    {
        const char *key, *text;
    };
    static const Label labels[] = {{"frmstring25", "New List"},
                                   {"frmstring26", "Existing List"},
                                   {"frmstring27", "New Lookup"},
                                   {"frmstring28", "Existing Lookup"}};
    // The names stand in the same order as the labels, since the kind indexes both.
    // cbDestinationChange holds the same array and has to keep the same order.
    const QString names[] = {NewListName, ExistingListName, NewLookupName, LookupName};
    // Keeps the index inside both arrays whatever number the item data holds. An item without data
    // reads as kind 0.
    const int k = std::clamp(kind, 0, 3);
    const QString &name = names[k];
    return tr5(labels[k].key, labels[k].text) +
           (name.isEmpty() ? QStringLiteral("…") : QStringLiteral(": ") + name);
}

// Describes a new list. When editing, the dialog starts from the earlier answers; otherwise it
// proposes the source's name and the wizard's own category. The members are written only after OK,
// so a cancel leaves the earlier description as it was.
bool TfrmImporter::newListDialog(bool editing)
{
    TfrmNewList dialog(this);
    ArrayOfQVListCategory categories;
    // The dialog takes another category type than the one the server call returned, so each entry
    // is copied field by field. Null entries are skipped because the copy reads through the
    // pointer.
    for (const auto &category : std::as_const(Categories)) {
        if (!category)
            continue;
        auto entry = std::make_shared<QVListCategory>();
        entry->ID = category->ID;
        entry->Name = category->Name;
        entry->ParentID = category->ParentID;
        categories.append(entry);
    }
    dialog.SetCategories(categories);
    dialog.SetCategoryID(editing ? ListCategoryID : CategoryID);
    dialog.SetListType(NewListType);
    dialog.txtName()->setText(editing ? NewListName : SourceName);
    dialog.txtDescription()->setPlainText(NewListDescription);
    // chkPublish carries the opt-out flag and chkPublishAll the opt-in flag. The same pairing is
    // used when the answers are read back below, and the two places must agree.
    dialog.chkPublish()->setChecked(NewListAllowOptout);
    dialog.chkPublishAll()->setChecked(NewListAllowOptin);
    dialog.ckCreateSmartlist()->setChecked(false);
    dialog.ckCreateSmartlist()->hide();
    dialog.ckConvertToList()->hide();
    if (execModal(&dialog) != ModalResult::Ok)
        return false;
    NewListName = dialog.txtName()->text();
    NewListDescription = dialog.txtDescription()->toPlainText();
    ListCategoryID = dialog.GetCategoryID();
    NewListAllowOptout = dialog.chkPublish()->isChecked();
    NewListAllowOptin = dialog.chkPublishAll()->isChecked();
    // Another list type needs other mapping rows. With the type unchanged the rows are left alone
    // here, so editing just the name or description does not lose the mapping.
    if (dialog.GetListType() != NewListType) {
        NewListType = dialog.GetListType();
        mappingFor(ui->cbDestination->currentIndex());
    }
    return true;
}

bool TfrmImporter::pickListDialog(bool editing)
{
    TfrmPickList dialog(this);
    dialog.ListManager = ListManager;
    dialog.Token = Token;
    dialog.CategoryID = editing ? ListCategoryID : CategoryID;
    dialog.ListID = ListID;
    for (const auto &category : std::as_const(Categories)) {
        if (!category)
            continue;
        auto entry = std::make_shared<QVListCategory>();
        entry->ID = category->ID;
        entry->Name = category->Name;
        entry->ParentID = category->ParentID;
        dialog.Categories.append(entry);
    }
    if (execModal(&dialog) != ModalResult::Ok)
        return false;
    // The four values describe one list and are taken over together, only after OK. The ListID
    // kept here is also what the dialog starts from the next time.
    ExistingListName = dialog.ListName;
    ExistingListType = dialog.ListType;
    ListID = dialog.ListID;
    ListCategoryID = dialog.CategoryID;
    return true;
}

bool TfrmImporter::newLookupDialog(bool editing)
{
    TfrmNewLookup dialog(this);
    dialog.SetLookupName(editing ? NewLookupName : SourceName);
    if (editing)
        dialog.SetShared(NewLookupShared);
    if (execModal(&dialog) != ModalResult::Ok)
        return false;
    NewLookupName = dialog.GetLookupName();
    NewLookupShared = dialog.GetShared();
    return true;
}

bool TfrmImporter::pickLookupDialog()
{
    TfrmPickLookup dialog(this);
    dialog.ListManager = ListManager;
    dialog.Token = Token;
    dialog.LookupID = LookupID;
    dialog.CreativeID = CreativeID;
    // OK alone is not enough: the name and the columns are read from LookupTable, so a null table
    // counts as a cancel.
    if (execModal(&dialog) != ModalResult::Ok || !dialog.LookupTable)
        return false;
    LookupName = dialog.LookupTable->Name;
    LookupID = dialog.LookupID;
    LookupColumns = dialog.LookupTable->Columns;
    return true;
}

// Handles a new choice in the destination box. A kind that already has a name is taken as it is;
// one without a name first opens its dialog, and the choice counts only when that dialog ends with
// OK.
void TfrmImporter::cbDestinationChange()
{
    const int item = ui->cbDestination->currentIndex();
    const int kind = ui->cbDestination->itemData(item).toInt();
    const QString names[] = {NewListName, ExistingListName, NewLookupName, LookupName};
    if (!names[std::clamp(kind, 0, 3)].isEmpty()) {
        // Choosing the current item again keeps the rows as the user set them up.
        if (item != m_destinationItem)
            mappingFor(item);
        m_destinationItem = item;
    } else {
        // The box already shows the new item at this point. The last accepted one is needed to put
        // it back after a cancel.
        const int previous = m_destinationItem;
        bool ok = false;
        if (kind == 0) {
            ok = newListDialog(false);
            if (ok)
                mappingFor(item);
        } else if (kind == 1) {
            ok = pickListDialog(false);
            if (ok)
                mappingFor(item);
        } else if (kind == 2) {
            ok = newLookupDialog(false);
            if (ok)
                mappingFor(item);
        } else {
            ok = pickLookupDialog();
            if (ok)
                mappingFor(item);
        }
        if (ok)
            m_destinationItem = item;
        else
            ui->cbDestination->setCurrentIndex(previous);
    }
    // The items are captioned again after a cancel too, which is harmless as the names are then
    // unchanged.
    for (int i = 0; i < ui->cbDestination->count(); ++i)
        ui->cbDestination->setItemText(i, destinationText(i));
    ui->sbColumns->setFocus();
}

// Opens the dialog of the current destination again, whether or not it has a name yet.
void TfrmImporter::btnDestinationClick()
{
    const int item = ui->cbDestination->currentIndex();
    const int kind = ui->cbDestination->itemData(item).toInt();
    // No mapping call is needed here, because newListDialog does it itself when the type changes.
    // Picking another existing list or lookup table can bring other fields, so those branches map
    // again.
    if (kind == 0) {
        newListDialog(true);
    } else if (kind == 1) {
        if (pickListDialog(true))
            mappingFor(item);
    } else if (kind == 2) {
        // A new lookup's name and shared flag do not affect the mapping rows, so these stay.
        newLookupDialog(true);
    } else if (pickLookupDialog()) {
        mappingFor(item);
    }
    for (int i = 0; i < ui->cbDestination->count(); ++i)
        ui->cbDestination->setItemText(i, destinationText(i));
}
