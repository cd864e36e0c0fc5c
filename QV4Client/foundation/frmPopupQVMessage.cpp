/*
 * Shows a question or a notice unless the user's stored data says to skip it. ShowModal looks the
 * key up first and returns a ready answer for a silenced warning; otherwise the window opens and
 * setVisible runs FormShow, which picks the panel and sets the text. The Yes, No and Ok buttons
 * all go through answer, which saves the check box before closing. The public fields must be
 * filled in before ShowModal, because both the lookup and the layout read them.
 */
#include "foundation/frmPopupQVMessage.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/UserData.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "ui_frmPopupQVMessage.h"

#include "platform/Windows1252.h"

#include <QApplication>
#include <QScreen>

namespace {

const QString Category = QStringLiteral("WDIAG");
// Part of the stored data: with another spelling, values saved earlier would no longer be
// recognised and their warnings would appear again.
constexpr QByteArrayView DontShow = "Dont Show";

} // namespace

TfrmPopupQVMessage::TfrmPopupQVMessage(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmPopupQVMessage>())
{
    ui->setupUi(this);
    setFixedSize(size());
    paintBackground(this, FormColor);
    connect(ui->btnYes, &QPushButton::clicked, this, &TfrmPopupQVMessage::btnYesClick);
    connect(ui->btnNo, &QPushButton::clicked, this, &TfrmPopupQVMessage::btnNoClick);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmPopupQVMessage::btnOkClick);
}

TfrmPopupQVMessage::~TfrmPopupQVMessage() = default;

QLabel *TfrmPopupQVMessage::lbMessage() const
{
    return ui->lbMessage;
}

QWidget *TfrmPopupQVMessage::YesNoPanel() const
{
    return ui->YesNoPanel;
}

QPushButton *TfrmPopupQVMessage::btnYes() const
{
    return ui->btnYes;
}

QPushButton *TfrmPopupQVMessage::btnNo() const
{
    return ui->btnNo;
}

QWidget *TfrmPopupQVMessage::OkPanel() const
{
    return ui->OkPanel;
}

QPushButton *TfrmPopupQVMessage::btnOk() const
{
    return ui->btnOk;
}

QCheckBox *TfrmPopupQVMessage::ckDoNotShowAgain() const
{
    return ui->ckDoNotShowAgain;
}

// Joins the key and the marker with a line break: the key "abc" gives "abc", CR LF, "Dont Show".
QByteArray TfrmPopupQVMessage::silencedValue(const QString &messageKey)
{
    return Windows1252::fromUnicode(messageKey) + "\r\n" + DontShow.toByteArray();
}

// Searches for the marker anywhere in the value and does not compare the key; an empty value
// counts as not silenced.
bool TfrmPopupQVMessage::isSilencedValue(const QByteArray &value)
{
    return value.contains(DontShow);
}

int TfrmPopupQVMessage::ShowModal()
{
    TranslateControl(this);
    QByteArray stored;
    // Without a store the value stays empty, so the warning is shown.
    if (const std::shared_ptr<UserDataStore> store = userDataStore())
        stored = store->getUserData(Category, MessageKey);
    if (isSilencedValue(stored)) {
        if (YesNo)
            return SuppressedYes ? ModalResult::Yes : ModalResult::No;
        return ModalResult::Ok;
    }
    return execModal(this);
}

void TfrmPopupQVMessage::setVisible(bool visible)
{
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void TfrmPopupQVMessage::FormShow()
{
    SetSkin();
    // Exactly one panel is visible, so a question cannot be answered with Ok nor a notice with Yes
    // or No.
    ui->YesNoPanel->setVisible(YesNo);
    ui->OkPanel->setVisible(!YesNo);
    ui->lbMessage->setText(MessageText);
    centreOnOwner(this);
}

void TfrmPopupQVMessage::SetSkin()
{
    applyWindowSkin(this);
}

void TfrmPopupQVMessage::SaveToDB()
{
    // An unticked box writes nothing; it does not clear a value stored before.
    if (!ui->ckDoNotShowAgain->isChecked())
        return;
    if (const std::shared_ptr<UserDataStore> store = userDataStore())
        store->setUserData(Category, MessageKey, silencedValue(MessageKey));
}

void TfrmPopupQVMessage::answer(int result)
{
    // A failed store keeps the window open and goes to the application's report.
    try {
        // Saving comes before done, so the dialog closes with a result only after the save has
        // succeeded or had nothing to do. The exception is caught here because this runs inside a
        // button's slot, and Qt does not support exceptions leaving a slot through its signal
        // delivery.
        SaveToDB();
    } catch (...) {
        handleAppException(std::current_exception());
        return;
    }
    done(result);
}

void TfrmPopupQVMessage::btnYesClick()
{
    answer(ModalResult::Yes);
}

void TfrmPopupQVMessage::btnNoClick()
{
    answer(ModalResult::No);
}

void TfrmPopupQVMessage::btnOkClick()
{
    answer(ModalResult::Ok);
}

void TfrmPopupQVMessage::reject()
{
    // The title bar's close box: nothing is stored.
    done(ModalResult::Cancel);
}
