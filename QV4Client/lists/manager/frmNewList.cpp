/*
 * Gathers the properties of a list and keeps the publish boxes in step with the chosen type; it
 * sends nothing itself. The constructor fills the type box in the order of itemTypes, on which the
 * conversions between item and type depend. The caller adds the categories before selecting one,
 * shows the dialog and reads the values back after Ok. Ticking chkPublish unlocks chkPublishAll,
 * and choosing a type that is not publishable clears and disables both.
 */
#include "lists/manager/frmNewList.h"

#include "foundation/WindowHelpers.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "ui_frmNewList.h"

using namespace QVWebServices;

namespace {

// Position is the item index in the type box, so a type added here needs an addItem at the same
// place in the constructor.
const QVListType itemTypes[] = {QVListType::QVLT_RECIPIENT, QVListType::QVLT_SUPPRESS,
                                QVListType::QVLT_DOMAINSUPPRESSION, QVListType::QVLT_MD5SUPPRESSION};

bool publishable(QVListType type)
{
    return type == QVListType::QVLT_RECIPIENT || type == QVListType::QVLT_SUPPRESS;
}

} // namespace

// Indexes below 0 or above 3 give the recipient type, which covers a box with nothing selected.
QVListType listTypeOfItem(int index)
{
    if (index < 0 || index >= int(std::size(itemTypes)))
        return QVListType::QVLT_RECIPIENT;
    return itemTypes[index];
}

int itemOfListType(QVListType type)
{
    for (int i = 0; i < int(std::size(itemTypes)); ++i) {
        if (itemTypes[i] == type)
            return i;
    }
    return -1;
}

TfrmNewList::TfrmNewList(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmNewList>())
{
    ui->setupUi(this);
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmNewList", "frmtitle", QStringLiteral("New List")));
    applyDialogSkin(this, ui->lblT, ui->imgArrow);
    // A minimum of the window's own would let the layout cut the option texts: the layout's minimum, which
    // follows the texts as they change, is the window's.
    setMinimumSize(0, 0);
    // Items already in the box would shift the indexes that itemTypes relies on.
    ui->cbListType->clear();
    ui->cbListType->addItem(TranslatePhrase("frmNewList", "cbitem1", QStringLiteral("Recipient List")));
    ui->cbListType->addItem(TranslatePhrase("frmNewList", "cbitem2", QStringLiteral("Suppression List")));
    ui->cbListType->addItem(
        TranslatePhrase("frmNewList", "cbitem3", QStringLiteral("Domain Suppression List")));
    ui->cbListType->addItem(TranslatePhrase("frmNewList", "cbitem3", QStringLiteral("MD5 Suppression List")));
    // Nothing is selected until the caller chooses a type.
    ui->cbListType->setCurrentIndex(-1);

    // A caller presetting the opt-out box gets the opt-in box enabled, as a click would.
    connect(ui->chkPublish, &QCheckBox::toggled, this, &TfrmNewList::chkPublishClick);
    // activated fires only for a choice by the user, so SetListType does not run cbListTypeChange.
    // toggled, used for chkPublish, fires for changes made by code as well.
    connect(ui->cbListType, &QComboBox::activated, this, &TfrmNewList::cbListTypeChange);
    connect(ui->btnDone, &QPushButton::clicked, this, &TfrmNewList::btnDoneClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmNewList::btnCancelClick);
}

TfrmNewList::~TfrmNewList() = default;

// Appends without clearing, so a second call adds to the items of the first. Null entries are
// skipped. The ID is kept as item data, where SetCategoryID and GetCategoryID look for it.
void TfrmNewList::SetCategories(const ArrayOfQVListCategory &categories)
{
    for (const auto &category : categories) {
        if (category)
            ui->cbCategory->addItem(category->Name, category->ID);
    }
}

void TfrmNewList::SetCategoryID(qint32 id)
{
    ui->cbCategory->setCurrentIndex(ui->cbCategory->findData(id));
}

qint32 TfrmNewList::GetCategoryID() const
{
    // With nothing selected the item data is an invalid variant, which toInt would turn into 0 and
    // not into -1.
    if (ui->cbCategory->currentIndex() < 0)
        return -1;
    return ui->cbCategory->currentData().toInt();
}

// A type that has no item gives -1, which clears the selection.
void TfrmNewList::SetListType(QVListType type)
{
    ui->cbListType->setCurrentIndex(itemOfListType(type));
}

QVListType TfrmNewList::GetListType() const
{
    return listTypeOfItem(ui->cbListType->currentIndex());
}

QLineEdit *TfrmNewList::txtName() const
{
    return ui->txtName;
}
QPlainTextEdit *TfrmNewList::txtDescription() const
{
    return ui->txtDescription;
}
QComboBox *TfrmNewList::cbCategory() const
{
    return ui->cbCategory;
}
QComboBox *TfrmNewList::cbListType() const
{
    return ui->cbListType;
}
QCheckBox *TfrmNewList::chkPublish() const
{
    return ui->chkPublish;
}
QCheckBox *TfrmNewList::chkPublishAll() const
{
    return ui->chkPublishAll;
}
QCheckBox *TfrmNewList::ckCreateSmartlist() const
{
    return ui->ckCreateSmartlist;
}
QCheckBox *TfrmNewList::ckConvertToList() const
{
    return ui->ckConvertToList;
}
TXPButton *TfrmNewList::btnDone() const
{
    return ui->btnDone;
}
TXPButton *TfrmNewList::btnCancel() const
{
    return ui->btnCancel;
}

// Translation and centring are repeated each time the hidden dialog is shown; the skin and the
// title are set once, in the constructor.
void TfrmNewList::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        TranslateControl(this);
        centreOnOwner(this);
    }
    QDialog::setVisible(visible);
}

// Unticking as well as disabling keeps a greyed box from being read back as chosen.
void TfrmNewList::chkPublishClick()
{
    const bool on = ui->chkPublish->isChecked();
    ui->chkPublishAll->setEnabled(on);
    if (!on)
        ui->chkPublishAll->setChecked(false);
}

// With both boxes ticked, choosing item 2 clears and disables them. Going back to item 0 enables
// only chkPublish; chkPublishAll waits until chkPublish is ticked again.
void TfrmNewList::cbListTypeChange()
{
    if (!publishable(GetListType())) {
        ui->chkPublish->setChecked(false);
        ui->chkPublishAll->setChecked(false);
        ui->chkPublish->setEnabled(false);
        ui->chkPublishAll->setEnabled(false);
    } else {
        ui->chkPublish->setEnabled(true);
    }
}

void TfrmNewList::btnDoneClick()
{
    // Trimming serves the test only: the caller reads the text from txtName with its outer spaces.
    if (ui->txtName->text().trimmed().isEmpty()) {
        MessageDlg(TranslatePhrase("frmNewList", "frmstring1", QStringLiteral("You must enter a list name.")),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    done(ModalResult::Ok);
}

void TfrmNewList::btnCancelClick()
{
    done(ModalResult::Cancel);
}

void TfrmNewList::reject()
{
    btnCancelClick();
}
