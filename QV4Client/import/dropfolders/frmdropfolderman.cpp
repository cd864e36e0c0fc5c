/*
 * Shows drop folder categories, the folders of the selected category and the details of one
 * folder, and lets the user add, edit and delete them. The first show runs FormShow, which creates
 * the services and calls RefreshDFCats; that selects a category and calls RefreshDF for its
 * folders. Row numbers in the two views are indexes into Categories and Folders, so views and
 * arrays must be refilled together. Changes go to the server first and are followed by a reload.
 * m_filling tells the selection handlers that the code, not the user, is moving the current row.
 */
#include "import/dropfolders/frmdropfolderman.h"

#include "import/dropfolders/frmDropFolder.h"

#include "foundation/WindowHelpers.h"

#include "server/QVUtils.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/SkinFolder.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmdropfolderman.h"

#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include <optional>

using namespace QVWebServices;

namespace {

// Converts to local time before taking the date, because the day can differ: 23:30 UTC on the 4th
// is the 5th in a zone two hours ahead. An invalid value gives an empty text.
QString shortDate(const QDateTime &value)
{
    if (!value.isValid())
        return {};
    return QLocale().toString(value.toLocalTime().date(), QLocale::ShortFormat);
}

// Replaces the rows with one per name, in the same order, so that row i still stands for entry i
// of the array the names came from. Callers set m_filling around it.
void fillRows(QStandardItemModel &model, const QStringList &names, const QIcon &icon)
{
    model.removeRows(0, model.rowCount());
    for (const QString &name : names) {
        // Column 0 carries only the icon and column 1 the name. appendRow passes both items to the
        // model, which deletes them when the row goes.
        auto *image = new QStandardItem(icon, QString());
        auto *text = new QStandardItem(name);
        model.appendRow({image, text});
    }
}

} // namespace

// Builds the text without calling the server itself: names are looked up through the functions in
// names. A folder that only imports into an existing list and clears it gives an empty line,
// "Destination:" and "Existing List: " with the name, followed by ", List will clear before
// import."
QStringList dropFolderDescription(const QVListImportDropFolder &folder, const DropFolderNames &names)
{
    QStringList lines{QString(), TranslateText(QStringLiteral("Destination:"))};
    // Describes the first recipient list, the one whose clear option the definition dialog shows
    // too.
    if (!folder.RecipientList.isEmpty() && folder.RecipientList.first()) {
        const auto &target = *folder.RecipientList.first();
        QString line = TranslateText(QStringLiteral("Existing List:")) + QLatin1Char(' ') +
                       names.listName(target.ListID);
        if (target.ClearListBeforeImport)
            line += QStringLiteral(", ") + TranslateText(QStringLiteral("List will clear before import."));
        lines.append(line);
    }
    if (folder.CreateNewList) {
        lines.append(QString());
        lines.append(TranslateText(QStringLiteral("Create a new list:")));
        lines.append(TranslateText(QStringLiteral("New list name:")) + QLatin1Char(' ') +
                     folder.NewListNameTemplate);
        lines.append(TranslateText(QStringLiteral("In category:")) + QLatin1Char(' ') +
                     names.listCategoryName(folder.NewListCategoryID));
        // An ID of 0 means that new lists are not modelled on another, so the line is left out.
        if (folder.ListIDToModelAfter > 0)
            lines.append(TranslateText(QStringLiteral("List to Model After:")) + QLatin1Char(' ') +
                         names.listName(folder.ListIDToModelAfter));
    }
    if (!folder.Deployments.isEmpty()) {
        lines.append(QString());
        lines.append(TranslateText(QStringLiteral("Deployment(s):")));
        for (const auto &target : folder.Deployments) {
            if (target)
                lines.append(names.deploymentName(target->DeploymentID));
        }
    }
    return lines;
}

Tfrmdropfolderman::Tfrmdropfolderman(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::Tfrmdropfolderman>()),
      m_categoryModel(new QStandardItemModel(this)), m_folderModel(new QStandardItemModel(this))
{
    ui->setupUi(this);
    ui->lblFilename->setTextFormat(Qt::PlainText);
    ui->lblfiletype->setTextFormat(Qt::PlainText);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // The banner picture is stretched to the width, never the width to the picture (1100 px).
    ui->bannerBG->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    paintBackground(this, FormColor);
    for (QTreeView *view : {ui->lvdfcats, ui->lvdf}) {
        // Must come before the connections below: setModel gives the view a new selection model,
        // and a connection to the earlier one would never report a row.
        view->setModel(view == ui->lvdfcats ? m_categoryModel : m_folderModel);
        view->header()->setStretchLastSection(true);
    }
    QStyle *style = this->style();
    ui->btnAddCategory->setIcon(style->standardIcon(QStyle::SP_FileDialogNewFolder));
    ui->btnEditCategory->setIcon(style->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui->btnDeleteCategory->setIcon(style->standardIcon(QStyle::SP_TrashIcon));
    ui->btnAddList->setIcon(style->standardIcon(QStyle::SP_FileIcon));
    ui->btnEditList->setIcon(style->standardIcon(QStyle::SP_FileDialogContentsView));
    ui->btnDeleteList->setIcon(style->standardIcon(QStyle::SP_DialogDiscardButton));

    // Connected to currentRowChanged, so moving with the keyboard loads a category just as a click
    // does.
    connect(ui->lvdfcats->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // Ignores moves made while the code fills the view, and the invalid index that is
                // reported when no row is left.
                if (!m_filling && current.isValid())
                    guarded([&] { lvdfcatsSelectItem(current.row()); });
            });
    connect(ui->lvdf->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (!m_filling && current.isValid())
                    guarded([&] { lvdfSelectItem(current.row()); });
            });
    connect(ui->btnAddCategory, &QToolButton::clicked, this, &Tfrmdropfolderman::btnAddCategoryClick);
    connect(ui->btnEditCategory, &QToolButton::clicked, this, &Tfrmdropfolderman::btnEditCategoryClick);
    connect(ui->btnDeleteCategory, &QToolButton::clicked, this, &Tfrmdropfolderman::btnDeleteCategoryClick);
    connect(ui->btnAddList, &QToolButton::clicked, this, &Tfrmdropfolderman::btnAddListClick);
    connect(ui->btnEditList, &QToolButton::clicked, this, &Tfrmdropfolderman::btnEditListClick);
    connect(ui->btnDeleteList, &QToolButton::clicked, this, &Tfrmdropfolderman::btnDeleteListClick);
}

// Defined here, where the Ui type is complete, as unique_ptr needs for its deletion.
Tfrmdropfolderman::~Tfrmdropfolderman() = default;

QTreeView *Tfrmdropfolderman::lvdfcats() const
{
    return ui->lvdfcats;
}
QTreeView *Tfrmdropfolderman::lvdf() const
{
    return ui->lvdf;
}
QToolButton *Tfrmdropfolderman::btnAddCategory() const
{
    return ui->btnAddCategory;
}
QToolButton *Tfrmdropfolderman::btnEditCategory() const
{
    return ui->btnEditCategory;
}
QToolButton *Tfrmdropfolderman::btnDeleteCategory() const
{
    return ui->btnDeleteCategory;
}
QToolButton *Tfrmdropfolderman::btnAddList() const
{
    return ui->btnAddList;
}
QToolButton *Tfrmdropfolderman::btnEditList() const
{
    return ui->btnEditList;
}
QToolButton *Tfrmdropfolderman::btnDeleteList() const
{
    return ui->btnDeleteList;
}
QLabel *Tfrmdropfolderman::lblFilename() const
{
    return ui->lblFilename;
}
QLabel *Tfrmdropfolderman::lblfiletype() const
{
    return ui->lblfiletype;
}
QLabel *Tfrmdropfolderman::lblModified() const
{
    return ui->lblModified;
}
QLabel *Tfrmdropfolderman::lblCreated() const
{
    return ui->lblCreated;
}
QPlainTextEdit *Tfrmdropfolderman::memoDesc() const
{
    return ui->memoDesc;
}

// A widget gets a show event each time it is shown again. Loading only on the first one keeps the
// user's selection and avoids another round of server calls.
void Tfrmdropfolderman::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        // Set before FormShow runs, so a load that fails is not repeated by the next show event.
        m_shown = true;
        guarded([this] { FormShow(); });
    }
}

// Prepares texts, frames, services and colours, and loads the data last, because RefreshDFCats
// needs the services.
void Tfrmdropfolderman::FormShow()
{
    TranslateControl(this);
    ui->btnAddList->setToolTip(TranslatePhrase("frmDropFolderMan", "Hint2", QStringLiteral("Add List")));
    ui->btnEditList->setToolTip(TranslatePhrase("frmDropFolderMan", "Hint3", QStringLiteral("Edit List")));
    ui->btnDeleteList->setToolTip(
        TranslatePhrase("frmDropFolderMan", "Hint4", QStringLiteral("Delete List")));
    for (QFrame *frame : {ui->Panel1, ui->panel2, ui->Panel3}) {
        frame->setFrameShape(QFrame::Box);
        frame->setLineWidth(1);
    }
    QVSession &session = Session();
    if (!session.ListImportService)
        CreateListImportService();
    if (!session.ListManagerService)
        CreateListManagerService();
    if (!session.FTPDropFolderService)
        CreateFTPDropFolderService();
    if (!session.SendMessageService)
        CreateSendMessageService();
    // Has to precede the load: SetSkin puts a blank folder into SelectedFolder and would otherwise
    // overwrite the one that RefreshDF picks.
    SetSkin();
    RefreshDFCats();
}

void Tfrmdropfolderman::SetSkin()
{
    applyWindowSkin(this);
    // The colours depend on the session's skin information; the pictures and bold labels further
    // down are set without it.
    if (const auto &skin = Session().SkinInfo) {
        const QColor ui1 = colorFromSkinText(skin->UIColor1);
        paintBackground(ui->lbltopcolor, colorFromSkinText(skin->TopBarColor));
        for (QWidget *widget : {static_cast<QWidget *>(ui->Label5), static_cast<QWidget *>(ui->Label9),
                                static_cast<QWidget *>(ui->panel2), static_cast<QWidget *>(ui->Panel1),
                                static_cast<QWidget *>(ui->Panel3)})
            paintBackground(widget, ui1);
        paintBackground(ui->Label6, colorFromSkinText(skin->UIColor2));
    }
    for (QLabel *label : {ui->lblc, ui->lbllist, ui->lblSel})
        setBold(label);
    // Gives SelectedFolder a blank definition to point to until a folder has been loaded.
    SelectedFolder = std::make_shared<QVListImportDropFolder>();
    // A PNG logo takes precedence when the skin folder has one; otherwise the GIF is used.
    if (QFile::exists(skinFilePath(QStringLiteral("applogo.png"))))
        loadSkinPicture(ui->imgLogo, QStringLiteral("applogo.png"));
    else
        loadSkinPicture(ui->imgLogo, QStringLiteral("applogo.gif"));
    loadSkinPicture(ui->bannerBG, QStringLiteral("topbanner.gif"));
    loadSkinPicture(ui->img1, QStringLiteral("title1.gif"));
    loadSkinPicture(ui->img2, QStringLiteral("title2.gif"));
    loadSkinPicture(ui->img3, QStringLiteral("title3.gif"));
}

void Tfrmdropfolderman::GetQVDFSoap()
{
    CreateFTPDropFolderService();
}

void Tfrmdropfolderman::GetQVISSoap()
{
    CreateListImportService();
}

// Gives the row the category buttons act on, or -1 when there is none.
int Tfrmdropfolderman::selectedCategoryRow() const
{
    const QModelIndex current = ui->lvdfcats->currentIndex();
    // In Qt the current row and the selected row are separate: a row can stay current after it was
    // deselected. Both are required, so that a button does not act on a row that is not
    // highlighted.
    if (!current.isValid() || !ui->lvdfcats->selectionModel()->isRowSelected(current.row(), {}))
        return -1;
    return current.row();
}

int Tfrmdropfolderman::selectedFolderRow() const
{
    const QModelIndex current = ui->lvdf->currentIndex();
    if (!current.isValid() || !ui->lvdf->selectionModel()->isRowSelected(current.row(), {}))
        return -1;
    return current.row();
}

// Uses column 1, which holds the name. This changes the current row and so triggers the selection
// handler unless m_filling is set.
void Tfrmdropfolderman::selectCategoryRow(int row)
{
    ui->lvdfcats->setCurrentIndex(m_categoryModel->index(row, 1));
}

void Tfrmdropfolderman::selectFolderRow(int row)
{
    ui->lvdf->setCurrentIndex(m_folderModel->index(row, 1));
}

// Reloads the categories and then the folders of the first one, whichever category was selected
// before. The add, rename and delete handlers end here.
void Tfrmdropfolderman::RefreshDFCats()
{
    SetStatus(2, TranslatePhrase("frmDropFolderMan", "frmstring1", QStringLiteral("Receiving Drop Folders")));
    {
        // Silences the selection model while the old rows go, so that no handler works with the
        // outgoing Categories. The inner block ends the silence before the server is asked.
        QSignalBlocker blocker(ui->lvdfcats->selectionModel());
        m_categoryModel->removeRows(0, m_categoryModel->rowCount());
    }
    Categories = Session().FTPDropFolderService->GetDropFolderCategories(Session().SessionToken());
    QStringList names;
    // A null category still gets an empty name, because skipping it would shift the later rows
    // against Categories.
    for (const auto &category : std::as_const(Categories))
        names.append(category ? category->Name : QString());
    // Set only after the server call, so a fault there cannot leave the handlers switched off.
    m_filling = true;
    fillRows(*m_categoryModel, names, style()->standardIcon(QStyle::SP_DirIcon));
    ui->lvdfcats->setColumnWidth(0, 20);
    // With no categories this stays null, and RefreshDF then only empties the folder view and the
    // details.
    SelectedCategory.reset();
    if (!Categories.isEmpty()) {
        // Without m_filling this would run lvdfcatsSelectItem and load the folders, which
        // RefreshDF below would then load a second time.
        selectCategoryRow(0);
        SelectedCategory = Categories.first();
    }
    m_filling = false;
    RefreshDF();
    SetStatus(2, TranslatePhrase("frmDropFolderMan", "frmstring2", QStringLiteral("Drop Folders Received")));
}

void Tfrmdropfolderman::clearDetails()
{
    for (QLabel *label : {ui->lblFilename, ui->lblfiletype, ui->lblCreated, ui->lblModified})
        label->clear();
    ui->memoDesc->clear();
}

// Empties the folder view and the details first, then loads the folders of SelectedCategory, so
// nothing of the previous category stays on screen while the server answers.
void Tfrmdropfolderman::RefreshDF()
{
    m_filling = true;
    m_folderModel->removeRows(0, m_folderModel->rowCount());
    // Dropped again before the server call and set anew for the fill: a fault in between would
    // otherwise leave it set and the views deaf to clicks.
    m_filling = false;
    clearDetails();
    if (!SelectedCategory)
        return;
    Folders = Session().FTPDropFolderService->GetDropFoldersForListImport(Session().SessionToken(),
                                                                          SelectedCategory->Id);
    QStringList names;
    // As with the categories, a null folder keeps its row so that rows and Folders stay aligned.
    for (const auto &folder : std::as_const(Folders))
        names.append(folder ? folder->Name : QString());
    m_filling = true;
    fillRows(*m_folderModel, names, style()->standardIcon(QStyle::SP_DirIcon));
    ui->lvdf->setColumnWidth(0, 20);
    m_filling = false;
    // Makes the first folder current in memory only: its row is not selected and its details are
    // not shown. showFirstFolder adds both.
    if (!Folders.isEmpty())
        SelectedFolder = Folders.first();
}

// A null category is let through, since RefreshDF checks for it and then leaves the folder view
// empty.
void Tfrmdropfolderman::lvdfcatsSelectItem(int row)
{
    if (row < 0 || row >= Categories.size())
        return;
    SelectedCategory = Categories.at(row);
    RefreshDF();
}

// Refuses a null folder, because showSelectedFolder dereferences SelectedFolder without a test.
void Tfrmdropfolderman::lvdfSelectItem(int row)
{
    if (row < 0 || row >= Folders.size() || !Folders.at(row))
        return;
    SelectedFolder = Folders.at(row);
    showSelectedFolder();
}

void Tfrmdropfolderman::showSelectedFolder()
{
    const QVListImportDropFolder &folder = *SelectedFolder;
    ui->lblFilename->setText(folder.Name);
    ui->lblfiletype->setText(folder.SourceName);
    ui->lblCreated->setText(shortDate(folder.Created));
    ui->lblModified->setText(shortDate(folder.Modified));
    ShowDescription();
}

// Supplies the name lookups for dropFolderDescription and shows its lines. Each list or deployment
// named costs a server request, so this should not run more often than the selection changes.
void Tfrmdropfolderman::ShowDescription()
{
    ui->memoDesc->clear();
    if (!SelectedFolder)
        return;
    QVSession &session = Session();
    const QString &token = session.SessionToken();
    // Filled on the first category lookup, so a folder that creates no new lists never causes this
    // request.
    std::optional<ArrayOfQVCategory> listCategories;
    DropFolderNames names;
    // A deleted list is described as such instead of failing the whole description; other faults
    // still end it.
    names.listName = [&](qint32 id) {
        const auto list = listUnlessDeleted(id);
        return list ? list->Name : deletedListText(id);
    };
    names.listCategoryName = [&](qint32 id) {
        if (!listCategories)
            listCategories = session.ListManagerService->GetListCategories(token);
        // A category that is no longer in the list falls through to an empty name.
        for (const auto &category : std::as_const(*listCategories)) {
            if (category && category->ID == id)
                return category->Name;
        }
        return QString();
    };
    names.deploymentName = [&](qint32 id) {
        const auto deployment = session.SendMessageService->GetDeployment(token, id);
        return deployment ? deployment->CreativeName : QString();
    };
    ui->memoDesc->setPlainText(dropFolderDescription(*SelectedFolder, names).join(QLatin1Char('\n')));
}

void Tfrmdropfolderman::btnAddCategoryClick()
{
    guarded([this] {
        auto prompt = std::make_unique<TfrmNewCreativeCat>(this);
        prompt->setWindowTitle(TranslateText(QStringLiteral("New Drop Folder Category")));
        if (execModal(prompt.get()) != ModalResult::Ok)
            return;
        // Copied out before the prompt is destroyed; the server is then called with the prompt
        // already gone.
        const QString name = prompt->edname()->text();
        prompt.reset();
        Session().FTPDropFolderService->CreateDropFolderCategory(Session().SessionToken(), name);
        RefreshDFCats();
    });
}

// Offers the current name in the same prompt that adds a category, and renames by Id. Nothing
// happens when no category is highlighted.
void Tfrmdropfolderman::btnEditCategoryClick()
{
    guarded([this] {
        const int row = selectedCategoryRow();
        if (row < 0 || row >= Categories.size() || !Categories.at(row))
            return;
        SelectedCategory = Categories.at(row);
        auto prompt = std::make_unique<TfrmNewCreativeCat>(this);
        prompt->setWindowTitle(TranslateText(QStringLiteral("Edit Drop Folder Category")));
        prompt->edname()->setText(SelectedCategory->Name);
        prompt->btnCreate()->setText(TranslateText(QStringLiteral("Save")));
        if (execModal(prompt.get()) != ModalResult::Ok)
            return;
        const QString name = prompt->edname()->text();
        prompt.reset();
        Session().FTPDropFolderService->RenameDropFolderCategory(Session().SessionToken(),
                                                                 SelectedCategory->Id, name);
        RefreshDFCats();
    });
}

// Unlike the edit button, this one tells the user when no category is highlighted, and it asks by
// name before deleting.
void Tfrmdropfolderman::btnDeleteCategoryClick()
{
    guarded([this] {
        const int row = selectedCategoryRow();
        if (row < 0 || row >= Categories.size() || !Categories.at(row)) {
            showMessageForm(TranslatePhrase("frmListMan", "QVMessage2",
                                            QStringLiteral("Please select a category to remove.")));
            return;
        }
        // A copy of its own, so the Id deleted is that of the category named in the question.
        const auto category = Categories.at(row);
        const QString question = TranslatePhrase("frmListMan", "frmstring3",
                                                 QStringLiteral("Are you sure you would like to remove")) +
                                 QStringLiteral(": ") + category->Name;
        if (MessageDlg(question, MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) !=
            ModalResult::Yes)
            return;
        Session().FTPDropFolderService->DeleteDropFolderCategory(Session().SessionToken(), category->Id);
        RefreshDFCats();
    });
}

void Tfrmdropfolderman::btnAddListClick()
{
    guarded([this] {
        const int row = selectedCategoryRow();
        if (row < 0 || row >= Categories.size() || !Categories.at(row))
            return;
        // Folder ID 0 tells the definition dialog to create a folder, so no stored definition goes
        // with it.
        openDefinition(0, Categories.at(row)->Id, nullptr);
    });
}

// Opens the folder of the highlighted row; with no row highlighted it does nothing, even though
// SelectedFolder may already hold the first folder.
void Tfrmdropfolderman::btnEditListClick()
{
    guarded([this] {
        const int row = selectedFolderRow();
        if (row < 0 || row >= Folders.size() || !Folders.at(row))
            return;
        const auto folder = Folders.at(row);
        openDefinition(folder->FolderId, SelectedFolder ? SelectedFolder->CategoryID : folder->CategoryID,
                       folder);
    });
}

// Shared by adding and editing. The three fields must be set before execModal, because the dialog
// reads them while it is being shown.
void Tfrmdropfolderman::openDefinition(qint32 folderId, qint32 categoryId,
                                       const std::shared_ptr<QVListImportDropFolder> &folder)
{
    auto window = std::make_unique<TfrmDropFolder>(this);
    window->FolderID = folderId;
    window->CategoryID = categoryId;
    window->Folder = folder;
    const int result = execModal(window.get());
    // The dialog is destroyed before the reload starts; its result was taken beforehand.
    window.reset();
    // Any other result means that nothing was saved, so the view and its selection stay as they
    // are.
    if (result == ModalResult::Ok)
        showFirstFolder();
}

// Reloads the folders and shows the first one with its details, which RefreshDF alone does not do.
void Tfrmdropfolderman::showFirstFolder()
{
    RefreshDF();
    if (Folders.isEmpty()) {
        clearDetails();
        return;
    }
    // Highlights the row without waking the handler, then calls lvdfSelectItem once directly.
    // Letting both run would ask the server twice for the names in the description.
    m_filling = true;
    selectFolderRow(0);
    m_filling = false;
    lvdfSelectItem(0);
}

void Tfrmdropfolderman::btnDeleteListClick()
{
    guarded([this] {
        const int row = selectedFolderRow();
        if (row < 0 || row >= Folders.size() || !Folders.at(row))
            return;
        // The ID comes from the highlighted row and not from SelectedFolder, which RefreshDF sets
        // to the first folder without highlighting it.
        Session().FTPDropFolderService->DeleteDropFolder(Session().SessionToken(), Folders.at(row)->FolderId);
        showFirstFolder();
    });
}
