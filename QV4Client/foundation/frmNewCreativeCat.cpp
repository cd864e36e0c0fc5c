/*
 * Runs a modal prompt for one name. Showing the dialog passes through setVisible, which runs
 * FormShow first to translate the window, fill in texts the caller left empty and place it.
 * btnCreate and Button1 share one handler that checks the name before closing with Ok, while
 * XPButton1 and reject share the cancel path. The form must outlive ShowModal, since the caller
 * reads the name from its edit field afterwards.
 */
#include "foundation/frmNewCreativeCat.h"

#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmNewCreativeCat.h"

#include <QApplication>
#include <QScreen>

TfrmNewCreativeCat::TfrmNewCreativeCat(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmNewCreativeCat>())
{
    ui->setupUi(this);
    setFixedSize(size());
    paintBackground(this, FormColor);
    connect(ui->btnCreate, &QPushButton::clicked, this, &TfrmNewCreativeCat::btnCreateClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmNewCreativeCat::btnCreateClick);
    connect(ui->XPButton1, &QPushButton::clicked, this, &TfrmNewCreativeCat::XPButton1Click);
}

// Defaulted here, where the Ui class is complete; the header only declares it, and unique_ptr
// cannot delete an incomplete type.
TfrmNewCreativeCat::~TfrmNewCreativeCat() = default;

QLabel *TfrmNewCreativeCat::lbltitle() const
{
    return ui->lbltitle;
}

QLineEdit *TfrmNewCreativeCat::edname() const
{
    return ui->edname;
}

TXPButton *TfrmNewCreativeCat::XPButton1() const
{
    return ui->XPButton1;
}

TXPButton *TfrmNewCreativeCat::btnCreate() const
{
    return ui->btnCreate;
}

QPushButton *TfrmNewCreativeCat::Button1() const
{
    return ui->Button1;
}

int TfrmNewCreativeCat::ShowModal()
{
    return execModal(this);
}

void TfrmNewCreativeCat::setVisible(bool visible)
{
    // Only the change from hidden to shown prepares the form, so showing a visible window again
    // neither moves it nor takes the focus.
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void TfrmNewCreativeCat::FormShow()
{
    TranslateControl(this);
    // Filled at show time rather than in the constructor, so a message the caller sets in between
    // is kept.
    if (EmptyNameMessage.isEmpty())
        EmptyNameMessage =
            TranslatePhrase("frmNewCreativeCat", "QVMessage1", QStringLiteral("Please enter a name"));
    if (ShortNameMessage.isEmpty()) {
        ShortNameMessage = TranslatePhrase("frmNewCreativeCat", "QVMessage2",
                                           QStringLiteral("Names must be at least 2 characters."));
    }
    if (ui->lbltitle->text().trimmed().isEmpty())
        ui->lbltitle->setText(TranslateText(QStringLiteral("Category Name")));
    centreOnOwner(this);
    ui->edname->setFocus();
}

void TfrmNewCreativeCat::btnCreateClick()
{
    // Tested as typed, not trimmed: two spaces make a name.
    const qsizetype length = ui->edname->text().toUcs4().size();
    // The length counts code points, not UTF-16 units: one emoji stored as a surrogate pair counts
    // as 1 and is refused, while "ab" counts as 2 and passes.
    if (length == 0 || length == 1) {
        showMessageForm(length == 0 ? EmptyNameMessage : ShortNameMessage);
        ui->edname->setFocus();
        return;
    }
    done(ModalResult::Ok);
}

void TfrmNewCreativeCat::XPButton1Click()
{
    setWindowTitle(TranslateText(QStringLiteral("canceled")));
    done(ModalResult::Cancel);
}

// QDialog calls this for Escape, so the key ends the prompt just as XPButton1 does.
void TfrmNewCreativeCat::reject()
{
    XPButton1Click();
}
