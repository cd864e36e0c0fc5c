#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;
class TXPButton;

namespace Ui {
class TfrmNewpass;
}

// Asks for a new password when the server requires one, and checks it against the client's password
// policy before it is sent. Both boxes hide what is typed.
class TfrmNewpass : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNewpass(QWidget *parent = nullptr);
    ~TfrmNewpass() override;

    // Set by the caller before the window is shown.
    QString LoginName;
    std::shared_ptr<QVWebServices::QVPasswordPolicy> Policy; // null: no rule beyond the login name

    QLineEdit *edpw() const;
    QLineEdit *edpw2() const;
    TXPButton *btnLogin() const;
    QPushButton *Button1() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnLoginClick();
    void Button1Click();

private:
    void FormShow();

    std::unique_ptr<Ui::TfrmNewpass> ui;
};

// The new-password step of the login: shows the window modally for the login and the policy and
// returns the password given with Done; nothing when the window was closed otherwise (Escape, the
// window manager), which ends the login attempt.
std::optional<QString>
AskNewPassword(const QString &login, std::shared_ptr<QVWebServices::QVPasswordPolicy> policy, QWidget *owner);
