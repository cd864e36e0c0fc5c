/*
 * Shows a text in a window that fits itself to it. showMessageForm hands the text to the installed
 * handler or, when there is none, to defaultShowMessageForm, which builds a form, fills its label
 * and runs it modally. The label must have its text before the form is shown, because setVisible
 * then calls FormShow to measure it. The handler is shared state, read and replaced under
 * g_handlerMutex.
 */
#include "foundation/frmShowQVMessage.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "ui_frmShowQVMessage.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>

#include <algorithm>
#include <mutex>

namespace {

// The widest a line may get, in pixels, before the text wraps; shorter texts make a narrower
// window.
constexpr int LabelWrapWidth = 453;
constexpr int ButtonBottomGap = 84 - 53; // the button's distance from the bottom in the design

std::mutex g_handlerMutex;
MessageFormHandler g_handler;

} // namespace

TfrmShowQVMessage::TfrmShowQVMessage(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmShowQVMessage>())
{
    ui->setupUi(this);
    paintBackground(this, FormColor);
    connect(ui->btnOk, &QPushButton::clicked, this, &TfrmShowQVMessage::btnOkClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmShowQVMessage::Button1Click);
}

TfrmShowQVMessage::~TfrmShowQVMessage() = default;

QLabel *TfrmShowQVMessage::lblMsg() const
{
    return ui->lblMsg;
}

TXPButton *TfrmShowQVMessage::btnOk() const
{
    return ui->btnOk;
}

QPushButton *TfrmShowQVMessage::Button1() const
{
    return ui->Button1;
}

void TfrmShowQVMessage::setVisible(bool visible)
{
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void TfrmShowQVMessage::FormShow()
{
    // Skin and translation come before the measuring, so that whatever they change in font or text
    // is counted in the size.
    applyWindowSkin(this);
    TranslateControl(this);

    QLabel *label = ui->lblMsg;
    const QRect text = QFontMetrics(label->font())
                           .boundingRect(QRect(0, 0, LabelWrapWidth, 0), Qt::TextWordWrap, label->text());
    // The widest line may be a fraction of a pixel wider than its rounded width, and the label then
    // wraps one more word down: its height is taken from the label itself at the width it keeps.
    const int labelWidth = text.width();
    const int labelHeight = std::max(text.height(), label->heightForWidth(labelWidth));
    label->setGeometry(label->x(), label->y(), labelWidth, labelHeight);

    // A label of 200 by 16 gives a window of 225 by 91, with the button's top at 91 - 31 = 60 and
    // its middle at about 112.
    const int width = label->width() + 25;
    const int height = label->height() + 75;
    setFixedSize(width, height);
    ui->btnOk->move(width / 2 - ui->btnOk->width() / 2, height - ButtonBottomGap);
    centreOnOwner(this);
}

void TfrmShowQVMessage::btnOkClick()
{
    done(ModalResult::Ok);
}

void TfrmShowQVMessage::Button1Click()
{
    done(ModalResult::Ok);
}

void setMessageFormHandler(MessageFormHandler handler)
{
    std::lock_guard lock(g_handlerMutex);
    // An empty handler brings the default window back.
    g_handler = std::move(handler);
}

void showMessageForm(const QString &text)
{
    // The handler is copied under the lock and called after its release. It may wait for the user,
    // and a call to setMessageFormHandler from inside it would deadlock if the mutex were still
    // held.
    MessageFormHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        handler = g_handler;
    }
    if (handler)
        handler(text);
    else
        defaultShowMessageForm(text, QApplication::activeWindow());
}

void defaultShowMessageForm(const QString &text, QWidget *owner)
{
    // The form lives on past execModal only until this function returns, whatever owner it was
    // given; owner is null when no window is active.
    auto form = std::make_unique<TfrmShowQVMessage>(owner);
    form->lblMsg()->setText(text);
    execModal(form.get());
}
