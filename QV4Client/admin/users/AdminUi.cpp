/*
 * Helpers for dialogs that show editable fields: one paints a field's background, one raises a
 * caller-owned flag on user input, and one turns that flag into a yes-or-no decision on closing.
 */
#include "admin/users/AdminUi.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

namespace adminui {

void setFieldColor(QWidget *field, bool grey)
{
    QPalette palette = field->palette();
    const QColor colour = grey ? ReadOnlyColor : QApplication::palette().color(QPalette::Base);
    palette.setColor(QPalette::Base, colour);
    field->setPalette(palette);
    field->setAutoFillBackground(true);
}

void watchEdits(QWidget *dialog, bool *dirty)
{
    // The lambda keeps the address, so the flag must outlive the dialog; the connections end with
    // the dialog.
    const auto mark = [dirty] { *dirty = true; };
    // Only widgets that exist now are found, so call this once the dialog is built. textEdited and
    // activated stay silent on setText and setCurrentIndex, so filling fields from code does not
    // mark them.
    for (QLineEdit *edit : dialog->findChildren<QLineEdit *>())
        QObject::connect(edit, &QLineEdit::textEdited, dialog, mark);
    for (QComboBox *box : dialog->findChildren<QComboBox *>())
        QObject::connect(box, &QComboBox::activated, dialog, mark);
    for (QDateTimeEdit *picker : dialog->findChildren<QDateTimeEdit *>())
        QObject::connect(picker, &QDateTimeEdit::editingFinished, dialog, mark);
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (button->isCheckable())
            QObject::connect(button, &QAbstractButton::clicked, dialog, mark);
    }
}

bool mayDiscardEdits(bool dirty)
{
    if (!dirty)
        return true;
    return MessageDlg(TranslateText(QStringLiteral("Do you want to discard the changes you made?")),
                      MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) == ModalResult::Yes;
}

} // namespace adminui
