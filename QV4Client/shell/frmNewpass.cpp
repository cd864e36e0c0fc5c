/*
 * Runs the new-password dialog of the login. AskNewPassword makes the window, fills in LoginName
 * and Policy and then blocks in execModal; the window translates and places itself as it is shown.
 * Both buttons end in btnLoginClick, which closes the dialog with Ok only once the entries pass
 * its checks, so the caller gets either a password that passed them or nullopt.
 */
#include "shell/frmNewpass.h"

#include "foundation/WindowSkin.h"

#include "ui_frmNewpass.h"

#include "server/QVUtils.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"

#include <QScreen>

TfrmNewpass::TfrmNewpass(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      ui(std::make_unique<Ui::TfrmNewpass>())
{
    ui->setupUi(this);
    // The size comes from setupUi, so it can be fixed only after that call.
    setFixedSize(size());
    paintBackground(this, FormColor);
    connect(ui->btnLogin, &QPushButton::clicked, this, &TfrmNewpass::btnLoginClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmNewpass::Button1Click);
}

TfrmNewpass::~TfrmNewpass() = default;

QLineEdit *TfrmNewpass::edpw() const
{
    return ui->edpw;
}
QLineEdit *TfrmNewpass::edpw2() const
{
    return ui->edpw2;
}
TXPButton *TfrmNewpass::btnLogin() const
{
    return ui->btnLogin;
}
QPushButton *TfrmNewpass::Button1() const
{
    return ui->Button1;
}

// FormShow runs before the base call, so the window is already translated and placed when it
// appears. A repeated setVisible(true) skips it and leaves the window where the user moved it.
void TfrmNewpass::setVisible(bool visible)
{
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void TfrmNewpass::FormShow()
{
    TranslateControl(this);
    // Centred on the main window, else on the screen.
    QRect area;
    if (QWidget *owner = parentWidget())
        area = owner->window()->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // Half of the spare width goes to the left: a dialog 400 wide over an area at x 100 that is
    // 1000 wide lands at 100 + 600 / 2 = 400.
    if (area.isValid())
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void TfrmNewpass::btnLoginClick()
{
    const QString password = ui->edpw->text();
    if (password.isEmpty()) {
        ShowMessage(QStringLiteral("Please enter a new password"));
        return;
    }
    if (ui->edpw2->text() != password) {
        ShowMessage(QStringLiteral("Password entered does not match. Please reenter."));
        return;
    }
    // A null Policy is replaced by a default-constructed one. The result is the text to show the
    // user; an empty one accepts the password.
    const QString violations =
        ValidateNewPassword(LoginName, password, Policy ? *Policy : QVWebServices::QVPasswordPolicy());
    if (!violations.isEmpty()) {
        ShowMessage(violations);
        return;
    }
    done(ModalResult::Ok);
}

void TfrmNewpass::Button1Click()
{
    btnLoginClick();
}

std::optional<QString> AskNewPassword(const QString &login,
                                      std::shared_ptr<QVWebServices::QVPasswordPolicy> policy, QWidget *owner)
{
    auto window = std::make_unique<TfrmNewpass>(owner);
    window->LoginName = login;
    window->Policy = std::move(policy);
    if (execModal(window.get()) != ModalResult::Ok)
        return std::nullopt;
    // done() only hides the dialog, so its box can still be read here; the window is destroyed on
    // return.
    return window->edpw()->text();
}
