/*
 * Edits one drop folder definition in a dialog and stores it on the server. Showing the dialog
 * runs FormShow, which creates the services it needs, resets the shared selections, loads the
 * categories, fills in an existing folder and records that state for comparison on closing. The
 * click handlers keep each destination's checkbox, buttons and label in step, while the chosen
 * lists live in the session's SelectedLists and SelectedTemplateLists, which are shared with the
 * list picker. save gathers the entries, runs dropFolderCheck over them and creates or updates the
 * folder before closing with Ok.
 */
#include "import/dropfolders/frmDropFolder.h"

#include "import/dropfolders/DropFolderHooks.h"

#include "foundation/MessageDialogs.h"
#include "foundation/WindowHelpers.h"
#include "lists/frmListSelect.h"
#include "shell/WindowPlacement.h"

#include "server/FaultDetail.h"
#include "server/QVUtils.h"
#include "server/soap/SoapErrors.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmDropFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace QVWebServices;

// A QPointer turns null by itself when the dialog is destroyed, so nothing has to reset it.
QPointer<TfrmDropFolder> frmDropFolder;

// Asks through ListManagerService without testing it, so the service must exist first; FormShow
// creates it before the folder is filled in.
std::shared_ptr<QVList> listUnlessDeleted(qint32 listId)
{
    QVSession &session = Session();
    try {
        return session.ListManagerService->GetListInfo(session.SessionToken(), listId);
    } catch (const qv::soap::ERemotableException &e) {
        // A fault with another code is rethrown: turned into null, it would make a living list
        // look deleted.
        if (ReadFaultDetail(e.detail()).Code != int(QVExceptionType::QVET_RESOURCENOTFOUND))
            throw;
    }
    return nullptr;
}

// The number goes in after translation, so the phrase to look up is the same for every list.
// Untranslated, 42 gives "(list 42 has been deleted)".
QString deletedListText(qint32 listId)
{
    return TranslateText(QStringLiteral("(list %1 has been deleted)")).arg(listId);
}

// The one set of hooks is built on the first call and handed out by reference, so it can be filled
// in place. A hook left unset makes its button show a "not available" message.
DropFolderHooks &dropFolderHooks()
{
    static DropFolderHooks hooks;
    return hooks;
}

// The conditions are all worked out up front and the loop returns the message of the first true
// one in range, so the table order is the order in which the user meets the messages. An empty
// name with sourceId 0 gives "Drop folder name missing."; the same entries with first at 2 give
// "Import setup missing."
QString dropFolderCheck(const DropFolderEntries &e, int first, int last)
{
    const struct
    {
        bool failed;
        const char *message;
    } steps[] = {
        {e.name.trimmed().isEmpty(), "Drop folder name missing."},
        {e.sourceId < 1, "Import setup missing."},
        {e.existingList && e.selectedListCount == 0, "No existing list selected."},
        {e.newList && e.categoryIndex < 0, "Please select list category."},
        {e.newList && e.newListName.trimmed().isEmpty(), "New list name missing."},
        {e.newList && e.modelList && e.firstModelListId < 1, "New list Template missing."},
        {e.deployments && e.deploymentCount == 0, "No deployments selected"},
    };
    // Steps count from 1 and the table from 0, hence step - 1 below. last is capped at the table's
    // seven rows, so a new row needs a higher cap; first must be at least 1.
    for (int step = first; step <= last && step <= 7; ++step) {
        if (steps[step - 1].failed)
            return QString::fromLatin1(steps[step - 1].message);
    }
    return {};
}

TfrmDropFolder::TfrmDropFolder(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmDropFolder>())
{
    ui->setupUi(this);
    // These labels show names that come from the server. Left to detect the format, a QLabel would
    // render a name that looks like HTML instead of showing it as typed.
    ui->txsource->setTextFormat(Qt::PlainText);
    ui->TemplateList->setTextFormat(Qt::PlainText);
    ui->txlists->setTextFormat(Qt::PlainText);
    ui->txdeployment->setTextFormat(Qt::PlainText);
    setFixedSize(661, 390);
    frmDropFolder = this;
    ui->cbListCategories->setEditable(false);
    ui->cbListCategories->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui->txListDesc->setMinimumHeight(48);
    // Sends the events of these boxes through eventFilter, which shows a help text for the one
    // under the mouse.
    for (QCheckBox *box :
         {ui->ckNewList, ui->ckExistingList, ui->ckDeployment, ui->chkCopyDeployment, ui->cbListTemplate})
        box->installEventFilter(this);

    // clicked follows a user's click but not setChecked, so code that ticks a box itself must also
    // call the handler if it wants the side effects. fillFromFolder and save rely on this.
    connect(ui->XPButton1, &QPushButton::clicked, this, &TfrmDropFolder::XPButton1Click);
    connect(ui->ckNewList, &QCheckBox::clicked, this, &TfrmDropFolder::ckNewListClick);
    connect(ui->cbListTemplate, &QCheckBox::clicked, this, &TfrmDropFolder::cbListTemplateClick);
    connect(ui->btnSelectTemplate, &QPushButton::clicked, this, &TfrmDropFolder::btnSelectTemplateClick);
    connect(ui->ckExistingList, &QCheckBox::clicked, this, &TfrmDropFolder::ckExistingListClick);
    connect(ui->btnSelectList, &QPushButton::clicked, this, &TfrmDropFolder::btnSelectListClick);
    connect(ui->ckDeployment, &QCheckBox::clicked, this, &TfrmDropFolder::ckDeploymentClick);
    connect(ui->btnSelectDeployment, &QPushButton::clicked, this, &TfrmDropFolder::btnSelectDeploymentClick);
    connect(ui->XPButton2, &QPushButton::clicked, this, &TfrmDropFolder::XPButton2Click);
    connect(ui->XPButton3, &QPushButton::clicked, this, &TfrmDropFolder::XPButton3Click);
}

// Defined here, where Ui::TfrmDropFolder is complete; unique_ptr could not destroy the type that
// the header only declares.
TfrmDropFolder::~TfrmDropFolder() = default;

QLineEdit *TfrmDropFolder::txname() const
{
    return ui->txname;
}
QLabel *TfrmDropFolder::txsource() const
{
    return ui->txsource;
}
TXPButton *TfrmDropFolder::XPButton1() const
{
    return ui->XPButton1;
}
QCheckBox *TfrmDropFolder::ckNewList() const
{
    return ui->ckNewList;
}
QComboBox *TfrmDropFolder::cbListCategories() const
{
    return ui->cbListCategories;
}
QLineEdit *TfrmDropFolder::txListName() const
{
    return ui->txListName;
}
QPlainTextEdit *TfrmDropFolder::txListDesc() const
{
    return ui->txListDesc;
}
QCheckBox *TfrmDropFolder::cbListTemplate() const
{
    return ui->cbListTemplate;
}
TXPButton *TfrmDropFolder::btnSelectTemplate() const
{
    return ui->btnSelectTemplate;
}
QLabel *TfrmDropFolder::TemplateList() const
{
    return ui->TemplateList;
}
QCheckBox *TfrmDropFolder::ckExistingList() const
{
    return ui->ckExistingList;
}
TXPButton *TfrmDropFolder::btnSelectList() const
{
    return ui->btnSelectList;
}
QCheckBox *TfrmDropFolder::chkClearLists() const
{
    return ui->chkClearLists;
}
QLabel *TfrmDropFolder::txlists() const
{
    return ui->txlists;
}
QCheckBox *TfrmDropFolder::ckDeployment() const
{
    return ui->ckDeployment;
}
TXPButton *TfrmDropFolder::btnSelectDeployment() const
{
    return ui->btnSelectDeployment;
}
QCheckBox *TfrmDropFolder::chkCopyDeployment() const
{
    return ui->chkCopyDeployment;
}
QLabel *TfrmDropFolder::txdeployment() const
{
    return ui->txdeployment;
}
QLabel *TfrmDropFolder::lblHelp() const
{
    return ui->lblHelp;
}
TXPButton *TfrmDropFolder::XPButton2() const
{
    return ui->XPButton2;
}
TXPButton *TfrmDropFolder::XPButton3() const
{
    return ui->XPButton3;
}

// Filling the dialog is tied to showing it, not to construction, so that the opener has time to
// set FolderID, CategoryID and Folder in between.
void TfrmDropFolder::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, fitOverMainWindow, [this] { FormShow(); });
}

void TfrmDropFolder::SetSkin()
{
    applyWindowSkin(this);
    // Without skin information the panels keep the colours they have.
    if (const auto &skin = Session().SkinInfo) {
        const QColor panels = colorFromSkinText(skin->UIColor2);
        for (QWidget *panel : {ui->Panel1, ui->Panel2, ui->Panel3})
            paintBackground(panel, panels);
    }
    setBold(ui->Label1);
    loadTitleArrow(ui->img1);
}

// The order matters: services come before the loads that call them, the reset of shared state
// before fillFromFolder adds to it, and the snapshot of the entries last.
void TfrmDropFolder::FormShow()
{
    SetSkin();
    TranslateControl(this);
    QVSession &session = Session();
    // The services belong to the session and may have been created by another window, so only the
    // absent ones are made. The calls further down use them without a test.
    if (!session.ListImportService)
        CreateListImportService();
    if (!session.SendMessageService)
        CreateSendMessageService();
    if (!session.ListManagerService)
        CreateListManagerService();
    if (!session.FTPDropFolderService)
        CreateFTPDropFolderService();

    // The window starts with every destination off, whatever the load below brings.
    setNewListControls(false);
    ui->btnSelectList->setEnabled(false);
    ui->chkClearLists->setEnabled(false);
    ui->btnSelectDeployment->setEnabled(false);
    ui->chkCopyDeployment->setEnabled(false);
    // The session's selections outlive a dialog. Without this reset, lists picked for another
    // folder would appear as this folder's destinations.
    session.SelectedLists.clear();
    session.SelectedTemplateLists = {TSelList{}};
    // Static and therefore left over from the previous dialog; save overwrites it only when a
    // category is selected.
    NewListCategoryID = 0;

    m_goneListId = m_goneModelId = 0;
    loadCategories();
    if (FolderID > 0 && Folder)
        fillFromFolder();
    // Taken after the fill, so that values loaded from the server do not count as the user's
    // changes when reject compares.
    m_opened = entriesNow();
}

// Flattens the entries into strings so that two states can be compared with one operator. An input
// that is missing here could be changed and then lost on closing without a question.
QStringList TfrmDropFolder::entriesNow() const
{
    const QVSession &session = Session();
    QStringList lists, models;
    for (const TSelList &list : session.SelectedLists)
        lists << QString::number(list.ID);
    for (const TSelList &list : session.SelectedTemplateLists)
        models << QString::number(list.ID);
    QStringList deployments;
    for (qint32 id : DeploymentIDs)
        deployments << QString::number(id);
    const auto flag = [](const QCheckBox *box) {
        return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    };
    // The comparison goes by position, so the order is free but must be the same for each call.
    // Lists of IDs become one string: deployments 4 and 9 give "4,9", and a different order counts
    // as a change.
    return {ui->txname->text(),       QString::number(SourceID),
            flag(ui->ckNewList),      QString::number(ui->cbListCategories->currentIndex()),
            ui->txListName->text(),   ui->txListDesc->toPlainText(),
            flag(ui->cbListTemplate), models.join(u','),
            flag(ui->ckExistingList), lists.join(u','),
            flag(ui->chkClearLists),  flag(ui->ckDeployment),
            deployments.join(u','),   flag(ui->chkCopyDeployment)};
}

// Fills the drop-down from the server and leaves it without a selection.
void TfrmDropFolder::loadCategories()
{
    ListCategories = Session().ListManagerService->GetListCategories(Session().SessionToken());
    ui->cbListCategories->clear();
    // A null category still gets an empty row. That keeps drop-down row i equal to
    // ListCategories.at(i), which fillFromFolder and save depend on.
    for (const auto &category : std::as_const(ListCategories))
        ui->cbListCategories->addItem(category ? category->Name : QString());
    // A combo box selects its first item by itself when items are added to an empty one. Going
    // back to -1 lets step 4 of dropFolderCheck notice that the user chose nothing.
    ui->cbListCategories->setCurrentIndex(-1);
}

// Copies the stored definition into the widgets, the session's selections and DeploymentIDs. It
// expects the blank state that FormShow sets up and Folder to be non-null, and it asks the server
// for the names of lists and deployments, which the folder holds only by ID.
void TfrmDropFolder::fillFromFolder()
{
    QVSession &session = Session();
    const QString &token = session.SessionToken();
    const QVListImportDropFolder &folder = *Folder;
    ui->txname->setText(folder.Name);
    ui->txsource->setText(folder.SourceName);
    SourceID = folder.SourceID;

    // A list deleted since is left out; when none is left the folder's list stays in view, named as
    // gone, so that Save does not drop the destination unasked.
    qint32 gone = 0;
    // Surviving lists go to SelectedLists, and gone keeps the first deleted ID. With targets 5, 7
    // and 9, of which 5 and 9 are deleted, SelectedLists holds 7 and gone is 5.
    for (const auto &target : folder.RecipientList) {
        if (!target)
            continue;
        if (const auto list = listUnlessDeleted(target->ListID))
            session.SelectedLists.append(TSelList{list->ID, list->Name});
        else if (!gone)
            gone = target->ListID;
    }
    // The deleted ID matters only when no list survived: in the example above m_goneListId stays
    // 0, but with 7 deleted as well it becomes 5 and the label reads as list 5 deleted.
    if (session.SelectedLists.isEmpty())
        m_goneListId = gone;
    if (!session.SelectedLists.isEmpty() || m_goneListId) {
        // setChecked does not emit clicked, so the list picker does not open while the dialog is
        // being filled.
        ui->ckExistingList->setChecked(true);
        ui->chkClearLists->setChecked(folder.RecipientList.first()->ClearListBeforeImport);
        ui->txlists->setText(m_goneListId ? deletedListText(m_goneListId)
                                          : session.SelectedLists.first().Name);
    }
    ui->btnSelectList->setEnabled(ui->ckExistingList->isChecked());
    ui->chkClearLists->setEnabled(ui->ckExistingList->isChecked());

    if (folder.CreateNewList) {
        ui->ckNewList->setChecked(true);
        // Called by hand because setChecked does not trigger it; it enables the new-list controls
        // that FormShow switched off.
        ckNewListClick();
        ui->txListName->setText(folder.NewListNameTemplate);
        ui->txListDesc->setPlainText(folder.NewListDescription);
        // Turns the stored category ID into a row. If the category no longer exists the drop-down
        // stays at -1, and Save asks for one.
        for (int i = 0; i < ListCategories.size(); ++i) {
            if (ListCategories.at(i) && ListCategories.at(i)->ID == folder.NewListCategoryID) {
                ui->cbListCategories->setCurrentIndex(i);
                break;
            }
        }
        if (folder.ListIDToModelAfter > 0) {
            ui->cbListTemplate->setChecked(true);
            ui->btnSelectTemplate->setEnabled(true);
            const auto model = listUnlessDeleted(folder.ListIDToModelAfter);
            if (model) {
                session.SelectedTemplateLists = {TSelList{folder.ListIDToModelAfter, model->Name}};
                ui->TemplateList->setText(model->Name);
            } else {
                // Save then asks for another model list instead of storing one that is gone.
                m_goneModelId = folder.ListIDToModelAfter;
                session.SelectedTemplateLists.clear();
                ui->TemplateList->setText(deletedListText(m_goneModelId));
            }
        } else {
            // No model list is stored, so the placeholder entry from FormShow is removed as well.
            session.SelectedTemplateLists.clear();
            ui->cbListTemplate->setChecked(false);
            ui->btnSelectTemplate->setEnabled(false);
        }
    }

    if (!folder.Deployments.isEmpty()) {
        ui->ckDeployment->setChecked(true);
        ui->btnSelectDeployment->setEnabled(true);
        QStringList names;
        bool copy = false;
        for (const auto &target : folder.Deployments) {
            if (!target)
                continue;
            // The ID is kept even when the deployment cannot be found and its name stays empty, so
            // saving does not drop it.
            DeploymentIDs.append(target->DeploymentID);
            const auto deployment = session.SendMessageService->GetDeployment(token, target->DeploymentID);
            names.append(deployment ? deployment->CreativeName : QString());
            // One checkbox stands for all the deployments: it is ticked as soon as one of them
            // asks for a copy, so flags of false and true give a ticked box.
            copy = copy || target->CreateNewDeployment;
        }
        ui->txdeployment->setText(names.join(QLatin1Char(',')));
        ui->chkCopyDeployment->setChecked(copy);
        ui->chkCopyDeployment->setEnabled(true);
    }
}

// Lets the user choose the import setup through a hook, and takes over both its name for the label
// and its ID for saving.
void TfrmDropFolder::XPButton1Click()
{
    guarded([this] {
        const auto &pick = dropFolderHooks().pickImportSource;
        if (!pick) {
            showMessageForm(
                TranslateText(QStringLiteral("The import setup editor is not available in this build.")));
            return;
        }
        const auto source = pick(this, SourceID);
        // An empty result leaves the earlier setup in place, so SourceID and the label keep
        // matching.
        if (source) {
            ui->txsource->setText(source->Name);
            SourceID = source->ID;
        }
    });
}

// Switches only the enabled state. Text, category and model list stay, so unticking and ticking
// the new-list box again brings back what was entered.
void TfrmDropFolder::setNewListControls(bool enabled)
{
    // The casts give the braced list one common element type, which the range loop needs to deduce
    // it.
    for (QWidget *control :
         {static_cast<QWidget *>(ui->cbListCategories), static_cast<QWidget *>(ui->txListName),
          static_cast<QWidget *>(ui->txListDesc), static_cast<QWidget *>(ui->TemplateList),
          static_cast<QWidget *>(ui->cbListTemplate)})
        control->setEnabled(enabled);
    // The template button needs both boxes: a new list must be wanted, and it must be modelled on
    // another.
    ui->btnSelectTemplate->setEnabled(enabled && ui->cbListTemplate->isChecked());
}

void TfrmDropFolder::ckNewListClick()
{
    setNewListControls(ui->ckNewList->isChecked());
}

// Ticking the box goes straight to the picker; unticking it forgets the model list, so that save
// sends 0 for it.
void TfrmDropFolder::cbListTemplateClick()
{
    const bool checked = ui->cbListTemplate->isChecked();
    ui->btnSelectTemplate->setEnabled(checked);
    if (checked) {
        btnSelectTemplateClick();
        return;
    }
    Session().SelectedTemplateLists.clear();
    ui->TemplateList->clear();
}

// Runs the list picker in template mode. The choice is read from the session's
// SelectedTemplateLists, not from the picker's result alone, so an earlier choice survives a
// cancelled picker.
void TfrmDropFolder::btnSelectTemplateClick()
{
    guarded([this] {
        auto picker = std::make_unique<TfrmListSelect>(this);
        picker->NoSendWizardEdit = true;
        picker->SingleList = true;
        picker->TemplateMode = true;
        const int result = execModal(picker.get());
        const auto &chosen = Session().SelectedTemplateLists;
        // An entry with ID 0 is only a placeholder, so the selection counts as made when at least
        // one ID differs from 0.
        const bool picked =
            std::any_of(chosen.cbegin(), chosen.cend(), [](const TSelList &list) { return list.ID != 0; });
        if (!picked) {
            // Nothing is chosen, so the box is unticked too; otherwise Save would stop at the
            // missing template.
            ui->cbListTemplate->setChecked(false);
            ui->btnSelectTemplate->setEnabled(false);
            ui->TemplateList->clear();
        } else if (result == ModalResult::Ok) {
            ui->TemplateList->setText(picker->SelectedNames);
        }
    });
}

// Ticking the box opens the picker at once. Unticking it also drops the selected lists and the
// clear option, which has no meaning without a list.
void TfrmDropFolder::ckExistingListClick()
{
    if (ui->ckExistingList->isChecked()) {
        ui->btnSelectList->setEnabled(true);
        btnSelectListClick();
        return;
    }
    ui->chkClearLists->setEnabled(false);
    ui->chkClearLists->setChecked(false);
    Session().SelectedLists.clear();
    ui->txlists->clear();
    ui->btnSelectList->setEnabled(false);
}

// Lets the user pick the destination list and then brings the controls in line with the session's
// SelectedLists. The picker's result is not looked at: what the selection holds afterwards
// decides.
void TfrmDropFolder::btnSelectListClick()
{
    guarded([this] {
        auto picker = std::make_unique<TfrmListSelect>(this);
        picker->NoSendWizardEdit = true;
        picker->SingleList = true;
        picker->TemplateMode = false;
        execModal(picker.get());
        const auto &chosen = Session().SelectedLists;
        // Without a list the destination is switched off as a whole. Unticking by code does not
        // emit clicked, so the picker does not open again.
        if (chosen.isEmpty()) {
            ui->txlists->clear();
            ui->ckExistingList->setChecked(false);
            ui->btnSelectList->setEnabled(false);
            ui->chkClearLists->setChecked(false);
            ui->chkClearLists->setEnabled(false);
            return;
        }
        ui->txlists->setText(chosen.first().Name);
        ui->chkClearLists->setEnabled(true);
    });
}

// Forgets the chosen deployments and turns off what depends on them; the checkbox itself is left
// to the caller.
void TfrmDropFolder::clearDeployments()
{
    ui->chkCopyDeployment->setEnabled(false);
    ui->chkCopyDeployment->setChecked(false);
    ui->btnSelectDeployment->setEnabled(false);
    DeploymentIDs.clear();
    ui->txdeployment->clear();
}

// Unticking clears the deployments, and ticking opens the picker, which decides whether the box
// may stay ticked.
void TfrmDropFolder::ckDeploymentClick()
{
    if (!ui->ckDeployment->isChecked()) {
        clearDeployments();
        return;
    }
    // The copy option stays off until the picker has left at least one deployment.
    ui->chkCopyDeployment->setEnabled(false);
    ui->btnSelectDeployment->setEnabled(true);
    btnSelectDeploymentClick();
}

// Replaces DeploymentIDs and the label only when the hook returns a choice. A missing hook or an
// empty answer keeps the earlier deployments.
void TfrmDropFolder::btnSelectDeploymentClick()
{
    guarded([this] {
        const auto &select = dropFolderHooks().selectDeployments;
        std::optional<DeploymentChoice> choice;
        if (select)
            choice = select(this, DeploymentIDs);
        else
            showMessageForm(
                TranslateText(QStringLiteral("The deployment picker is not available in this build.")));
        if (choice) {
            DeploymentIDs = choice->ids;
            ui->txdeployment->setText(choice->names.join(QLatin1Char(',')));
        }
        if (DeploymentIDs.isEmpty()) {
            // Unticked first, so that the handler takes its clearing branch and does not call back
            // into this method.
            ui->ckDeployment->setChecked(false);
            ckDeploymentClick();
        } else {
            ui->chkCopyDeployment->setEnabled(true);
        }
    });
}

void TfrmDropFolder::XPButton2Click()
{
    guarded([this] { save(); });
}

// Works in three stages: settle a destination list that was deleted, check the entries, then build
// the request and send it. An early return in the first two leaves the dialog open with its
// entries intact.
void TfrmDropFolder::save()
{
    QVSession &session = Session();
    // The stored list was deleted and no other chosen: the folder is saved without it only when the
    // user says so.
    if (ui->ckExistingList->isChecked() && session.SelectedLists.isEmpty() && m_goneListId > 0) {
        if (!confirmYesNo(TranslateText(QStringLiteral("The list %1 that this drop folder imports into has "
                                                       "been deleted. Save the drop folder without an "
                                                       "existing list?"))
                              .arg(m_goneListId)))
            return;
        // The box must be off before the handler runs, because the handler reads it: ticked, it
        // would open the picker instead of clearing the destination.
        ui->ckExistingList->setChecked(false);
        ckExistingListClick();
        m_goneListId = 0;
    }
    DropFolderEntries entries;
    entries.name = ui->txname->text();
    entries.sourceId = SourceID;
    entries.existingList = ui->ckExistingList->isChecked();
    entries.selectedListCount = int(session.SelectedLists.size());
    entries.newList = ui->ckNewList->isChecked();
    entries.categoryIndex = ui->cbListCategories->currentIndex();
    entries.newListName = ui->txListName->text();
    entries.modelList = ui->cbListTemplate->isChecked();
    // 0 stands for no model list and fails step 6 if the template box is ticked, which also covers
    // a stored model that was deleted.
    entries.firstModelListId =
        session.SelectedTemplateLists.isEmpty() ? 0 : session.SelectedTemplateLists.first().ID;
    entries.deployments = ui->ckDeployment->isChecked();
    entries.deploymentCount = int(DeploymentIDs.size());

    // The checks are split so that the category ID is taken over between them: step 4 has by then
    // made sure that a new list has a selected row.
    QString problem = dropFolderCheck(entries, 1, 5);
    if (problem.isEmpty()) {
        // The category is the one the drop-down shows at that position, so a category added or
        // removed on the server since the window opened cannot shift the choice.
        const int index = ui->cbListCategories->currentIndex();
        if (index >= 0 && index < ListCategories.size() && ListCategories.at(index))
            NewListCategoryID = ListCategories.at(index)->ID;
        problem = dropFolderCheck(entries, 6, 7);
    }
    if (!problem.isEmpty()) {
        showMessageForm(problem);
        return;
    }

    ArrayOfQVListImportDropFolderRecipientList listIds;
    if (entries.existingList) {
        auto target = std::make_shared<QVListImportDropFolderRecipientList>();
        // Step 3 has ruled out an empty selection, so first() is valid. This is the list whose
        // name the label shows.
        target->ListID = session.SelectedLists.first().ID;
        target->ClearListBeforeImport = ui->chkClearLists->isChecked();
        listIds.append(target);
    }
    ArrayOfQVListImportDropFolderDeployment deploymentIds;
    for (qint32 id : std::as_const(DeploymentIDs)) {
        auto target = std::make_shared<QVListImportDropFolderDeployment>();
        target->DeploymentID = id;
        // The single copy checkbox applies to each deployment alike.
        target->CreateNewDeployment = ui->chkCopyDeployment->isChecked();
        deploymentIds.append(target);
    }
    // Stays 0 when no model list is chosen. A selection holding list 12 gives 12; an empty one, as
    // left by unticking the template box, gives 0.
    qint32 modelAfter = 0;
    for (const TSelList &list : std::as_const(session.SelectedTemplateLists)) {
        if (list.ID > 0) {
            modelAfter = session.SelectedTemplateLists.first().ID;
            break;
        }
    }
    const QString name = ui->txname->text();
    const QString listName = ui->txListName->text();
    const QString listDesc = ui->txListDesc->toPlainText();
    // FolderID 0 means a new folder; otherwise the same values go out together with the ID to
    // update. CategoryID is the category of the drop folder and NewListCategoryID that of the
    // lists it creates; both are plain integers, so the compiler would not notice a swap.
    if (FolderID == 0)
        session.FTPDropFolderService->CreateDropFolderForListImport(
            session.SessionToken(), name, CategoryID, SourceID, listIds, deploymentIds, modelAfter,
            entries.newList, listName, NewListCategoryID, listDesc);
    else
        session.FTPDropFolderService->UpdateDropFolderForListImport(
            session.SessionToken(), FolderID, name, CategoryID, SourceID, listIds, deploymentIds, modelAfter,
            entries.newList, listName, NewListCategoryID, listDesc);
    // Reached only when the server call returned. A fault thrown by it skips this line, and the
    // dialog is not closed as saved.
    done(ModalResult::Ok);
}

// Calls done directly and not reject, which itself ends here after its question.
void TfrmDropFolder::XPButton3Click()
{
    done(ModalResult::Cancel);
}

// QDialog routes both Escape and its close event here. Returning without done keeps the dialog
// visible, and QDialog then ignores the close event.
void TfrmDropFolder::reject()
{
    // Escape and the close box; the Cancel button is a choice of its own and asks nothing.
    if (entriesNow() != m_opened &&
        !confirmYesNo(TranslateText(QStringLiteral("Close the drop folder without saving your changes?"))))
        return;
    XPButton3Click();
}

bool TfrmDropFolder::eventFilter(QObject *watched, QEvent *event)
{
    // Only entering a box changes the help. Leaving it is not handled, so the last text stays
    // until the mouse reaches another of these boxes.
    if (event->type() == QEvent::Enter) {
        if (watched == ui->ckNewList)
            ui->lblHelp->setText(
                TranslateText(QStringLiteral("A new list will be created for each dropped file. Specify a "
                                             "naming convention using %filename "
                                             "and %importdate as placeholders.")));
        else if (watched == ui->ckExistingList)
            ui->lblHelp->setText(TranslateText(QStringLiteral(
                "Recipients from the dropped file will be added to the specified list. If \"Clear List\" is "
                "selected, the specified list will be cleared before the import begins.")));
        else if (watched == ui->ckDeployment)
            ui->lblHelp->setText(
                TranslateText(QStringLiteral("Recipients from the dropped file will be added to the "
                                             "specified deployments. This will cause "
                                             "them to receive messages immediately.")));
        else if (watched == ui->chkCopyDeployment)
            ui->lblHelp->setText(
                TranslateText(QStringLiteral("Selected deployment(s) will be copied as new deployment(s).")));
        else if (watched == ui->cbListTemplate)
            ui->lblHelp->setText(QStringLiteral(
                "The newly created list can have its field associations copied from another list."));
    }
    // The event is passed on, so the box still reacts to the mouse as usual.
    return QDialog::eventFilter(watched, event);
}
