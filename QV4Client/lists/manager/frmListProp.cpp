/*
 * Edits one list's properties in a fixed-size dialog and sends them to the server. Each time the
 * dialog goes from hidden to visible, FormShow takes the list selected in frmListMan into m_list
 * and resets the controls that depend on it. fillCategories loads the combo box, whose row numbers
 * must match the category array because saving turns the row back into an ID. The done button runs
 * update, which closes the dialog with Ok only after the server call has returned; Cancel closes
 * it without sending.
 */
#include "lists/manager/frmListProp.h"

#include "foundation/WindowHelpers.h"
#include "lists/manager/ListsLogic.h"
#include "lists/manager/frmListMan.h"
#include "shell/WindowPlacement.h"
#include "ui_frmListProp.h"

#include "server/QVUtils.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace QVWebServices;

QPointer<TfrmListProp> frmListProp;

TfrmListProp::TfrmListProp(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), ui(std::make_unique<Ui::TfrmListProp>())
{
    ui->setupUi(this);
    setFixedSize(size());
    paintBackground(this, FormColor);
    connect(ui->cbOptout, &QCheckBox::clicked, this, &TfrmListProp::cbOptoutClick);
    connect(ui->btndone, &QPushButton::clicked, this, &TfrmListProp::btndoneClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmListProp::btnCancelClick);
}

// Defined here because the unique_ptr needs the complete Ui type to delete it.
TfrmListProp::~TfrmListProp() = default;

QLineEdit *TfrmListProp::edName() const
{
    return ui->edName;
}
QComboBox *TfrmListProp::cbCat() const
{
    return ui->cbCat;
}
QPlainTextEdit *TfrmListProp::memodesc() const
{
    return ui->memodesc;
}
QCheckBox *TfrmListProp::cbOptout() const
{
    return ui->cbOptout;
}
QCheckBox *TfrmListProp::cbOptin() const
{
    return ui->cbOptin;
}
QCheckBox *TfrmListProp::chkDefault() const
{
    return ui->chkDefault;
}
QCheckBox *TfrmListProp::ckConvertToList() const
{
    return ui->ckConvertToList;
}
TXPButton *TfrmListProp::btndone() const
{
    return ui->btndone;
}
TXPButton *TfrmListProp::btnCancel() const
{
    return ui->btnCancel;
}

// A null category still gets an empty row, keeping rows and array indexes aligned. The first
// matching ID wins: with IDs 4, 7, 7, asking for 7 selects row 1, and asking for 9 falls back to
// row 0. An empty array leaves -1.
void TfrmListProp::fillCategories(const ArrayOfQVCategory &categories, qint32 categoryId)
{
    ui->cbCat->clear();
    int selected = -1;
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const auto &category = categories.at(i);
        ui->cbCat->addItem(category ? category->Name : QString());
        if (category && category->ID == categoryId && selected < 0)
            selected = int(i);
    }
    if (selected < 0 && ui->cbCat->count() > 0)
        selected = 0;
    ui->cbCat->setCurrentIndex(selected);
}

void TfrmListProp::setVisible(bool visible)
{
    // Showing an already visible dialog skips FormShow, so the user's ticks survive.
    if (visible && !isVisible())
        guarded([this] { FormShow(); });
    QDialog::setVisible(visible);
}

void TfrmListProp::FormShow()
{
    SetSkin();
    // The shared pointer keeps this list alive even if the manager's selection changes later.
    m_list = frmListMan ? frmListMan->listAtItem(frmListMan->selectedItemIndex()) : nullptr;
    ui->ckConvertToList->setEnabled(m_list && m_list->ListCriteria);
    ui->ckConvertToList->setChecked(false);
    ui->chkDefault->setChecked(m_list && m_list->IsDefault);
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmListProp", "frmtitle", QStringLiteral("List Properties")));
    ui->pnlCreative->setFrameShape(QFrame::Box);
    ui->pnlCreative->setLineWidth(1);
    centreOnMainWindow(this);
}

void TfrmListProp::SetSkin()
{
    applyDialogSkin(this, ui->lbListProperties, ui->img1);
    if (const auto &skin = Session().SkinInfo) {
        const QColor ui1 = colorFromSkinText(skin->UIColor1);
        paintBackground(ui->Label1, ui1);
        paintBackground(ui->pnlCreative, ui1);
        paintBackground(ui->ckConvertToList, ui1);
    }
}

// Opt-in can be ticked only while opt-out is. The clicked signal doesn't fire for setChecked, so
// code that sets cbOptout must call this to keep the two in step.
void TfrmListProp::cbOptoutClick()
{
    if (!ui->cbOptout->isChecked()) {
        ui->cbOptin->setEnabled(false);
        ui->cbOptin->setChecked(false);
    } else {
        ui->cbOptin->setEnabled(true);
    }
}

void TfrmListProp::btndoneClick()
{
    guarded([this] { update(); });
}

// Hides QWidget::update, so calling it here saves instead of repainting.
void TfrmListProp::update()
{
    QVSession &session = Session();
    if (!session.ListManagerService)
        CreateListManagerService();
    const std::optional<qint32> categoryId =
        categoryToSend(session.ListCategories, ui->cbCat->currentIndex(), session.ListCategoriesEx);
    if (!categoryId) {
        // Nothing can be sent: say so and let the user choose another category.
        showMessageForm(TranslateText(QStringLiteral("Please select a category.")));
        return;
    }
    // toPlainText separates lines with a bare LF; "a\nb" is sent as "a\r\nb".
    QString description = ui->memodesc->toPlainText();
    description.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // Ticking the conversion sends null criteria; otherwise the list's existing criteria go back
    // unchanged. They come from m_list while the ID comes from ListID, so both must refer to the
    // same list.
    const std::shared_ptr<QVListCriteria> criteria =
        ui->ckConvertToList->isChecked() || !m_list ? nullptr : m_list->ListCriteria;
    session.ListManagerService->UpdateList(session.SessionToken(), ListID, ui->edName->text(), description,
                                           *categoryId, ui->cbOptout->isChecked(), ui->cbOptin->isChecked(),
                                           criteria, ui->chkDefault->isChecked());
    showMessageForm(
        TranslatePhrase("frmListProp", "QVMessage1", QStringLiteral("List Properties Update Completed.")));
    // An exception thrown earlier skips this line, leaving the dialog open with its input.
    done(ModalResult::Ok);
}

void TfrmListProp::btnCancelClick()
{
    done(ModalResult::Cancel);
}
