/*
 * Asks for a lookup name and a shared flag, which the caller presets through the setters and reads
 * back through the getters after Ok. Showing the hidden dialog runs FormShow, which prepares its
 * texts, skin and position. Done closes it only when the name is more than spaces.
 */
#include "lists/manager/frmNewLookup.h"

#include "foundation/WindowHelpers.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "ui_frmNewLookup.h"

TfrmNewLookup::TfrmNewLookup(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmNewLookup>())
{
    ui->setupUi(this);
    paintBackground(ui->pnlBox, QColor(0xE2, 0xE2, 0xE2));
    connect(ui->btnDone, &QPushButton::clicked, this, &TfrmNewLookup::btnDoneClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmNewLookup::btnCancelClick);
}

TfrmNewLookup::~TfrmNewLookup() = default;

void TfrmNewLookup::SetLookupName(const QString &name)
{
    ui->txtName->setText(name);
}
QString TfrmNewLookup::GetLookupName() const
{
    return ui->txtName->text();
}
void TfrmNewLookup::SetShared(bool shared)
{
    ui->chkShared->setChecked(shared);
}
bool TfrmNewLookup::GetShared() const
{
    return ui->chkShared->isChecked();
}
QLineEdit *TfrmNewLookup::txtName() const
{
    return ui->txtName;
}
QCheckBox *TfrmNewLookup::chkShared() const
{
    return ui->chkShared;
}
TXPButton *TfrmNewLookup::btnDone() const
{
    return ui->btnDone;
}
TXPButton *TfrmNewLookup::btnCancel() const
{
    return ui->btnCancel;
}

// The base call comes last so that the window is translated and placed before it appears; a show
// while it is visible skips the preparation.
void TfrmNewLookup::setVisible(bool visible)
{
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void TfrmNewLookup::FormShow()
{
    TranslateControl(this);
    // Set after TranslateControl so that this title is the one that stays.
    setWindowTitle(TranslatePhrase("frmNewLookup", "frmtitle", QStringLiteral("Korvanta Mailhouse")));
    applyDialogSkin(this, ui->lbTitle, ui->imgArrow);
    centreOnOwner(this);
}

void TfrmNewLookup::btnDoneClick()
{
    // A name of spaces only counts as blank, but an accepted name is returned untrimmed by
    // GetLookupName.
    if (ui->txtName->text().trimmed().isEmpty()) {
        MessageDlg(TranslatePhrase("frmNewLookup", "frmstring", QStringLiteral("Please specify a name")),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    done(ModalResult::Ok);
}

void TfrmNewLookup::btnCancelClick()
{
    done(ModalResult::Cancel);
}

// Sends Escape through the Cancel path, so the result is ModalResult::Cancel and not QDialog's 0.
void TfrmNewLookup::reject()
{
    btnCancelClick();
}
