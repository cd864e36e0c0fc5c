/*
 * One modal prompt, made for another kind of name, is relabelled for an e-mail address, shown, and
 * its text checked once it has closed. A refused entry does not bring the prompt back: the caller
 * gets no value, just as after Cancel, and would have to ask again.
 */
#include "sending/dialogs/NotifyAddressPrompt.h"

#include "server/TextHelpers.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"

#include <QLabel>
#include <QLineEdit>

std::optional<QString> askNotifyAddress(QWidget *owner, const QString &current)
{
    TfrmNewCreativeCat prompt(owner);
    prompt.setWindowTitle(TranslateText(QStringLiteral("Set Notify Email")));
    prompt.lbltitle()->setText(TranslateText(QStringLiteral("Email:")));
    prompt.btnCreate()->setText(TranslateText(QStringLiteral("Done")));
    const QString invalidAddress = TranslateText(QStringLiteral("Enter a valid email address"));
    prompt.EmptyNameMessage = invalidAddress;
    prompt.ShortNameMessage = invalidAddress;
    prompt.edname()->setText(current);
    if (prompt.ShowModal() != ModalResult::Ok)
        return std::nullopt;
    // Spaces around the address are dropped before the check, and the trimmed text is what the
    // caller receives.
    const QString entered = prompt.edname()->text().trimmed();
    // Notifications go to this address: anything but one address is refused.
    if (!IsValidEmail(entered)) {
        MessageDlg(invalidAddress, MsgDlgType::Error, MsgDlgBtn::OK);
        return std::nullopt;
    }
    return entered;
}
