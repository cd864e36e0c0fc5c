/*
 * Lets the user choose one lookup table from those the list-manager service returns. Showing the
 * dialog and clicking the check box both lead to loadLookups, which asks for the tables of one
 * creative or of all, replaces Lookups and has UpdateList refresh the view. The model reads
 * Lookups by row, so a row number is valid only for the array last loaded. Selected and LookupID
 * are written only when a choice is confirmed by Done or a double click.
 */
#include "lists/manager/frmPickLookup.h"

#include "foundation/WindowHelpers.h"
#include "lists/ListPickerViews.h"

#include "server/QVUtils.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "ui_frmPickLookup.h"

using namespace QVWebServices;
using namespace listdialogs;

TfrmPickLookup::TfrmPickLookup(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmPickLookup>())
{
    ui->setupUi(this);
    // This picker keeps the colours of its design rather than the skin's.
    paintBackground(this, FormColor);
    m_model = new ArrayListModel([this] { return int(Lookups.size()); },
                                 [this](int row, int role) -> QVariant {
                                     const auto &table = Lookups.at(row);
                                     // A null table keeps its row but shows nothing, so view rows
                                     // and Lookups indexes stay equal.
                                     if (!table)
                                         return {};
                                     if (role == Qt::DisplayRole)
                                         return table->Name;
                                     if (role == Qt::DecorationRole)
                                         return listImage(2);
                                     if (role == RecordCountRole)
                                         return table->RecordCount;
                                     return {};
                                 },
                                 this);
    ui->lstLookups->setModel(m_model);
    ui->lstLookups->setItemDelegate(new PickRowDelegate(
        34, TranslatePhrase("frmPickLookup", "frmstring2", QStringLiteral("records")), this));
    ui->lstLookups->setUniformItemSizes(true);
    ui->lstLookups->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->lstLookups->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->lstLookups->setFocus();

    connect(ui->chkShowAll, &QCheckBox::clicked, this, &TfrmPickLookup::chkShowAllClick);
    connect(ui->lstLookups, &QListView::doubleClicked, this, [this] { lstLookupsDblClick(); });
    connect(ui->btnDone, &QPushButton::clicked, this, &TfrmPickLookup::btnDoneClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmPickLookup::btnCancelClick);
}

// The generated Ui class is complete only here, and unique_ptr needs that to delete it.
TfrmPickLookup::~TfrmPickLookup() = default;

QCheckBox *TfrmPickLookup::chkShowAll() const
{
    return ui->chkShowAll;
}
QListView *TfrmPickLookup::lstLookups() const
{
    return ui->lstLookups;
}
TXPButton *TfrmPickLookup::btnDone() const
{
    return ui->btnDone;
}
TXPButton *TfrmPickLookup::btnCancel() const
{
    return ui->btnCancel;
}

void TfrmPickLookup::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnOwner, [this] { FormShow(); });
}

void TfrmPickLookup::FormShow()
{
    TranslateControl(this);
    // With no creative given, the first load already covers every creative, so the box starts
    // checked. setChecked does not emit clicked, so this does not start a load of its own.
    ui->chkShowAll->setChecked(CreativeID == 0);
    loadLookups(CreativeID);
}

// The session's service is created on first need and then kept in ListManager, so later loads by
// this dialog reuse it. A failed request throws before Lookups is replaced.
void TfrmPickLookup::loadLookups(qint32 creativeID)
{
    if (!ListManager) {
        if (!Session().ListManagerService)
            CreateListManagerService();
        ListManager = Session().ListManagerService;
    }
    // The token is worked out for each load, so an empty Token follows the session's current one.
    const QString token = Token.isEmpty() ? Session().SessionToken() : Token;
    // The rows shown stay valid until the new tables are there.
    ArrayOfQVLookupTable tables = ListManager->GetLookupTables(token, creativeID);
    Lookups = std::move(tables);
    UpdateList();
}

// Selects by table ID because row numbers differ between the short and the full set. LookupID does
// not follow clicks, so after a reload the table passed in is selected again, not the one last
// clicked.
void TfrmPickLookup::UpdateList()
{
    m_model->refresh();
    for (int i = 0; i < Lookups.size(); ++i) {
        if (Lookups.at(i) && Lookups.at(i)->ID == LookupID) {
            ui->lstLookups->setCurrentIndex(m_model->index(i));
            return;
        }
    }
    // With no match both the selection and the current row are cleared, so Done finds no row until
    // the user picks one.
    ui->lstLookups->clearSelection();
    ui->lstLookups->setCurrentIndex({});
}

// Clearing the box goes back to the creative's own tables; when CreativeID is 0 both states ask
// for all of them.
void TfrmPickLookup::chkShowAllClick()
{
    guarded([this] { loadLookups(ui->chkShowAll->isChecked() ? 0 : CreativeID); });
}

// A row counts only when it is both current and selected, since Ctrl+click can deselect the
// current row; otherwise the result is -1.
int TfrmPickLookup::selectedRow() const
{
    const QModelIndex current = ui->lstLookups->currentIndex();
    if (!current.isValid() || !ui->lstLookups->selectionModel()->isSelected(current))
        return -1;
    return current.row();
}

// Unlike Done, a double click without a usable row is ignored without a message.
void TfrmPickLookup::lstLookupsDblClick()
{
    const int row = selectedRow();
    if (row < 0 || !Lookups.at(row))
        return;
    Selected = Lookups.at(row);
    LookupID = Selected->ID;
    done(ModalResult::Ok);
}

void TfrmPickLookup::btnDoneClick()
{
    const int row = selectedRow();
    if (row < 0 || Lookups.isEmpty() || !Lookups.at(row)) {
        MessageDlg(TranslatePhrase("frmPickLookup", "frmstring1", QStringLiteral("No list is selected.")),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    // Selected shares ownership of the table, so it stays valid after Lookups is replaced or the
    // dialog is gone.
    Selected = Lookups.at(row);
    LookupID = Selected->ID;
    done(ModalResult::Ok);
}

void TfrmPickLookup::btnCancelClick()
{
    done(ModalResult::Cancel);
}

// Escape and the window's close reach QDialog through reject(), so they give the same result as
// the Cancel button.
void TfrmPickLookup::reject()
{
    btnCancelClick();
}
