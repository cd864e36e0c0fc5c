/*
 * Edits which fields one recipient list carries, in a dialog with two trees: the list's own fields
 * on the left, and categories, lists and fields to pick from on the right. FormShow loads the left
 * tree and the categories, and the right tree fills further as nodes are clicked. Clicks mark
 * fields by switching their picture, and the add and remove buttons turn the marks into the
 * pending ID lists FieldsToAdd and FieldsToRemove. Save sends those two lists to the server.
 * ListID and ListName must be set before the dialog is shown.
 */
#include "lists/manager/frmEditListFields.h"

#include "foundation/WindowHelpers.h"
#include "lists/ListPickerViews.h"
#include "lists/ListsUi.h"
#include "lists/manager/ListsModels.h"
#include "lists/manager/frmNewField.h"

#include "server/QVUtils.h"
#include "server/WsListManager.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "ui_frmEditListFields.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStandardItemModel>

using namespace QVWebServices;
using namespace listdialogs;

std::shared_ptr<QVListManagerSoap> EditListFieldsService;

namespace {

// The proxy must exist by now: LoadFields and btnSaveClick create it before they call this.
QVListManagerSoap &editService()
{
    return *EditListFieldsService;
}

// Searches by picture number. Picture 3 is set on field nodes alone, so a search for 3 asks
// whether any field is marked.
bool anyNodeAt(const QStandardItemModel *model, int image)
{
    for (const QStandardItem *node : allNodes(model)) {
        if (nodeImage(node) == image)
            return true;
    }
    return false;
}

// Toggles a field node between not chosen (2) and chosen (3); true when it is chosen afterwards.
bool toggleField(QStandardItem *node)
{
    // Anything but picture 2 turns into 2, so a category or list node passed here would lose its
    // own picture; both callers check the node's level first.
    const bool choose = nodeImage(node) == 2;
    setNodeImage(node, choose ? 3 : 2);
    return choose;
}

} // namespace

TfrmEditListFields::TfrmEditListFields(QWidget *owner)
    : QDialog(owner), ui(std::make_unique<Ui::TfrmEditListFields>())
{
    ui->setupUi(this);
    m_selectedModel = new QStandardItemModel(this);
    m_fieldsModel = new QStandardItemModel(this);
    ui->tvSelectedList->setModel(m_selectedModel);
    ui->lvFields->setModel(m_fieldsModel);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupActionBar1"));
    m_editAction = m_popup->addAction(QStringLiteral("Edit Field Properties"));
    m_editAction->setObjectName(QStringLiteral("EditFieldProperties1"));

    connect(ui->lvFields, &QTreeView::clicked, this, [this] { lvFieldsClick(); });
    connect(ui->tvSelectedList, &QTreeView::clicked, this, [this] { tvSelectedListClick(); });
    connect(ui->tvSelectedList, &QWidget::customContextMenuRequested, this,
            &TfrmEditListFields::tvSelectedListContextPopup);
    connect(m_editAction, &QAction::triggered, this, &TfrmEditListFields::EditFieldProperties1Click);
    connect(ui->btnAddFields, &QPushButton::clicked, this, &TfrmEditListFields::btnAddFieldsClick);
    connect(ui->btnRemoveFields, &QPushButton::clicked, this, &TfrmEditListFields::btnRemoveFieldsClick);
    connect(ui->XPButton1, &QPushButton::clicked, this, &TfrmEditListFields::btnSaveClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmEditListFields::btnCancelClick);
}

TfrmEditListFields::~TfrmEditListFields() = default;

QTreeView *TfrmEditListFields::tvSelectedList() const
{
    return ui->tvSelectedList;
}
QTreeView *TfrmEditListFields::lvFields() const
{
    return ui->lvFields;
}
TXPButton *TfrmEditListFields::btnRemoveFields() const
{
    return ui->btnRemoveFields;
}
TXPButton *TfrmEditListFields::btnAddFields() const
{
    return ui->btnAddFields;
}
TXPButton *TfrmEditListFields::XPButton1() const
{
    return ui->XPButton1;
}
TXPButton *TfrmEditListFields::btnCancel() const
{
    return ui->btnCancel;
}

bool TfrmEditListFields::IsAnyFieldSelected() const
{
    return anyNodeAt(m_fieldsModel, 3);
}

bool TfrmEditListFields::IsAnySelectedListSelected() const
{
    return anyNodeAt(m_selectedModel, 3);
}

// The left tree has a single top node, the list itself, with its fields as children. Before
// LoadFields has filled the model this is null, and the add and remove handlers then do nothing.
QStandardItem *TfrmEditListFields::listNode() const
{
    return m_selectedModel->item(0);
}

void TfrmEditListFields::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnOwner, [this] { FormShow(); });
}

// LoadFields puts up its own window title, so the final title and the skin are set after it. They
// are also set when loading throws, and the exception then goes on to the caller.
void TfrmEditListFields::FormShow()
{
    TranslateControl(this);
    ui->btnAddFields->setEnabled(false);
    try {
        LoadFields();
    } catch (...) {
        setWindowTitle(TranslatePhrase("frmListField", "frmTitle", QStringLiteral("Select Field")));
        SetSkin();
        throw;
    }
    setWindowTitle(TranslatePhrase("frmListField", "frmTitle", QStringLiteral("Select Field")));
    SetSkin();
}

// Fills ListFields and the left tree from the server, then the top level of the right tree.
// ListFields stays as the server's view of the list: btnRemoveFieldsClick and
// EditFieldProperties1Click look IDs up in it, and fields added in this visit are not put there.
void TfrmEditListFields::LoadFields()
{
    TPacifier busy(this, true,
                   TranslatePhrase("frmListField", "statusmsg1", QStringLiteral("Requesting Fields")), true);
    QVSession &s = Session();
    EditListFieldsService = GetQVListManagerSoap(s.WebServiceBasePath);
    setWindowTitle(TranslatePhrase("frmSelField", "frmtitle", QStringLiteral("Select Field")));

    m_selectedModel->clear();
    // The call needs this argument, but its value is not used here.
    qint32 primaryKey = 0;
    ListFields = editService().GetListFields(s.SessionToken(), ListID, primaryKey);
    QStandardItem *root = makeNode(ListName, 1, ListID);
    for (const auto &field : ListFields) {
        if (field)
            root->appendRow(makeNode(field->Name, 2, field->ID));
    }
    m_selectedModel->appendRow(root);
    ui->tvSelectedList->expandAll();

    // The right tree starts with categories alone; lvFieldsClick adds lists and fields below them
    // on demand.
    m_fieldsModel->clear();
    s.ListTreeCategories = sessionListManager().GetListCategories(s.SessionToken());
    for (const auto &category : s.ListTreeCategories) {
        if (category)
            m_fieldsModel->appendRow(makeNode(category->Name, 0, category->ID));
    }
}

void TfrmEditListFields::SetSkin()
{
    applyDialogSkin(this, nullptr, ui->img1);
}

// Works by depth in the right tree: a category (level 0) loads its recipient lists, a list (level
// 1) loads its fields, and a field (level 2) is marked or unmarked. Children are fetched while the
// node has none, so a second click on a filled category sends no request, but one on an empty
// category asks the server again.
void TfrmEditListFields::lvFieldsClick()
{
    guarded([this] {
        const QModelIndex current = ui->lvFields->currentIndex();
        QStandardItem *node = current.isValid() ? m_fieldsModel->itemFromIndex(current) : nullptr;
        if (!node) {
            ShowMessage(TranslatePhrase("frmSelField", "QVMessage1",
                                        QStringLiteral("At least one list must be selected.")));
            return;
        }
        QVSession &s = Session();
        switch (nodeLevel(node)) {
        case 0:
            if (node->rowCount() == 0) {
                WsGetLists(nodeStateIndex(node), {QVListType::QVLT_RECIPIENT}, s.SessionToken(),
                           s.PickerLists);
                for (const auto &list : s.PickerLists) {
                    if (list)
                        node->appendRow(makeNode(list->Name, 0, list->ID));
                }
                // The picture changes after the request, so if WsGetLists throws, the category
                // keeps picture 0 and no children, and the next click tries again.
                setNodeImage(node, 1);
                ui->lvFields->expandRecursively(node->index());
            }
            break;
        case 1:
            if (node->rowCount() == 0) {
                qint32 primaryKey = 0;
                s.PickerListFields =
                    editService().GetListFields(s.SessionToken(), nodeStateIndex(node), primaryKey);
                for (const auto &field : s.PickerListFields) {
                    if (field)
                        node->appendRow(makeNode(field->Name, 2, field->ID));
                }
                ui->lvFields->expandRecursively(node->index());
            }
            break;
        default:
            toggleField(node);
            break;
        }
        // Worked out over the whole tree, since fields marked under other lists count too.
        ui->btnAddFields->setEnabled(IsAnyFieldSelected());
    });
}

// Copies each marked field that the list does not have yet to the left tree and notes its ID in
// FieldsToAdd. With IDs 5 and 8 on the left and 8 and 11 marked, just 11 is added.
void TfrmEditListFields::btnAddFieldsClick()
{
    QStandardItem *root = listNode();
    if (!root)
        return;
    for (QStandardItem *chosen : allNodes(m_fieldsModel)) {
        if (nodeImage(chosen) != 3)
            continue;
        const qint32 id = nodeStateIndex(chosen);
        bool onList = false;
        // The left tree is searched rather than ListFields because it also holds the fields added
        // a moment ago: an ID marked under two lists is added once.
        for (int r = 0; r < root->rowCount(); ++r) {
            if (nodeStateIndex(root->child(r)) == id) {
                onList = true;
                break;
            }
        }
        if (onList)
            continue;
        FieldsToAdd.append(id);
        root->appendRow(makeNode(chosen->text(), 2, id));
        setNodeImage(chosen, 2);
    }
    // Marked fields that were skipped as already on the list still show picture 3; this pass
    // unmarks them.
    for (QStandardItem *node : allNodes(m_fieldsModel)) {
        if (nodeImage(node) == 3)
            setNodeImage(node, 2);
    }
    const QModelIndex current = ui->lvFields->currentIndex();
    if (QStandardItem *selected = current.isValid() ? m_fieldsModel->itemFromIndex(current) : nullptr) {
        // Only a field's picture is the "not chosen" one; a category or list keeps its own.
        if (nodeLevel(selected) == 2)
            setNodeImage(selected, 2);
        // Moving the current row does not emit clicked, so lvFieldsClick does not run and nothing
        // is loaded.
        if (selected->parent())
            ui->lvFields->setCurrentIndex(selected->parent()->index());
    }
    ui->tvSelectedList->expandAll();
    ui->btnAddFields->setEnabled(false);
}

void TfrmEditListFields::tvSelectedListClick()
{
    const QModelIndex current = ui->tvSelectedList->currentIndex();
    QStandardItem *node = current.isValid() ? m_selectedModel->itemFromIndex(current) : nullptr;
    if (!node || nodeLevel(node) != 1)
        return;
    toggleField(node);
    ui->btnRemoveFields->setEnabled(IsAnySelectedListSelected());
}

void TfrmEditListFields::btnRemoveFieldsClick()
{
    QStandardItem *root = listNode();
    if (!root)
        return;
    // Rows are taken from the bottom up because removeRow moves the later rows up by one; counting
    // upwards would skip the row after each removed one.
    for (int r = root->rowCount() - 1; r >= 0; --r) {
        QStandardItem *node = root->child(r);
        if (nodeImage(node) != 3)
            continue;
        // The ID is read before removeRow, which deletes the node.
        const qint32 id = nodeStateIndex(node);
        // A field added in this visit and taken off again is simply not added; only fields the list
        // holds on the server are sent for removal, so the removal is never undone by the additions.
        const bool addedHere = FieldsToAdd.removeAll(id) > 0;
        bool onServer = false;
        for (const auto &field : ListFields) {
            if (field && field->ID == id)
                onServer = true;
        }
        // Take field 7, on the server's list, removed, added back and removed again in one visit.
        // The first removal puts 7 in FieldsToRemove, the addition puts it in FieldsToAdd, and the
        // second removal clears it from there. onServer keeps it due for removal, and the contains
        // check prevents a second entry.
        if (!addedHere || onServer) {
            if (!FieldsToRemove.contains(id))
                FieldsToRemove.append(id);
        }
        root->removeRow(r);
    }
    // The removals are kept in tree order.
    ui->tvSelectedList->expandAll();
    ui->btnRemoveFields->setEnabled(false);
}

// Makes the row under the pointer current before the menu opens, because EditFieldProperties1Click
// acts on the current row.
void TfrmEditListFields::tvSelectedListContextPopup(const QPoint &pos)
{
    const QModelIndex index = ui->tvSelectedList->indexAt(pos);
    if (!index.isValid())
        return;
    ui->tvSelectedList->setCurrentIndex(index);
    m_popup->popup(ui->tvSelectedList->viewport()->mapToGlobal(pos));
}

void TfrmEditListFields::EditFieldProperties1Click()
{
    guarded([this] {
        const QModelIndex current = ui->tvSelectedList->currentIndex();
        QStandardItem *node = current.isValid() ? m_selectedModel->itemFromIndex(current) : nullptr;
        if (!node) {
            ShowMessage(QStringLiteral("Please select a field from the left to edit."));
            return;
        }
        // The list's own node carries the list's ID, which may equal some field's ID.
        if (nodeLevel(node) != 1)
            return;
        std::shared_ptr<QVListField> field;
        for (const auto &candidate : ListFields) {
            if (candidate && candidate->ID == nodeStateIndex(node)) {
                field = candidate;
                break;
            }
        }
        // A new field that has not been saved yet is not in ListFields, so its properties cannot
        // be edited here.
        if (!field)
            return;
        TfrmNewField dialog(this);
        dialog.setWindowTitle(TranslateText(QStringLiteral("Edit Field")));
        dialog.SetFieldType(field->FieldType);
        dialog.chkPublish()->setChecked(field->UserAccess);
        dialog.txtName()->setText(field->Name);
        // The three boxes show one StorageType, so at most one of them is checked.
        dialog.chkListField()->setChecked(field->StorageType == QVFieldStorageType::QVFS_LIST);
        dialog.chkNormalProp()->setChecked(field->StorageType == QVFieldStorageType::QVFS_RECIPIENT);
        dialog.chkRecipientListProp()->setChecked(field->StorageType ==
                                                  QVFieldStorageType::QVFS_RECIPIENTLIST);
        dialog.LockForEdit();
        if (execModal(&dialog) != ModalResult::Ok)
            return;
        // The field keeps its old setting until the server has taken the new one.
        auto changed = std::make_shared<QVListField>(*field);
        // Of the dialog's values, only the publishing box is read back.
        changed->UserAccess = dialog.chkPublish()->isChecked();
        editService().UpdateFieldSettings(Session().SessionToken(), changed);
        field->UserAccess = changed->UserAccess;
    });
}

void TfrmEditListFields::btnSaveClick()
{
    guarded([this] {
        if (!EditListFieldsService)
            EditListFieldsService = GetQVListManagerSoap(Session().WebServiceBasePath);
        const QString token = Session().SessionToken();
        // Removal goes first: a field taken off and then added back in one visit is in both lists,
        // and in this order it ends up on the list.
        editService().RemoveFieldsFromList(token, ListID, FieldsToRemove);
        editService().AddFieldsToList(token, ListID, FieldsToAdd);
        // Reached when both calls have returned; if one throws, the dialog stays open.
        done(ModalResult::Ok);
    });
}

// Closes without sending FieldsToAdd and FieldsToRemove; a publishing change already made stays on
// the server.
void TfrmEditListFields::btnCancelClick()
{
    done(ModalResult::Cancel);
}

// QDialog calls this for Escape and the window's close button, so both give the same result as the
// Cancel button.
void TfrmEditListFields::reject()
{
    btnCancelClick();
}
