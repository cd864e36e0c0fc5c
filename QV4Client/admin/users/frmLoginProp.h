#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>

#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class TProfDateTimePicker;
class TXPButton;
struct TLogin;

// The fields of one login, checked against the client's password policy. The caller makes the service
// call. Passwords are typed masked and stay in the dialog only until clearPasswords().
class TfrmLoginProp : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmLoginProp(QWidget *parent = nullptr);
    ~TfrmLoginProp() override;

    // Fetches the policy anew; without a login the dialog makes a new one.
    void Init(const TLogin *login, bool readOnly);

    QString Username() const;
    QString Password() const;
    QString ConfirmPassword() const;
    bool Expires() const;
    QDateTime Expiration() const;
    bool ChangePassword() const;
    bool PasswordChanged() const;
    // Once the password has been used (or thrown away): nothing of it stays in the edits.
    void clearPasswords();

    QLabel *UsernameLabel = nullptr;
    QLineEdit *UsernameEdit = nullptr;
    QGroupBox *PasswordGroup = nullptr;
    QLabel *NewPWLabel = nullptr;
    QLineEdit *PasswordEdit = nullptr;
    QLabel *ConfirmPWLabel = nullptr;
    QLineEdit *ConfirmPasswordEdit = nullptr;
    QCheckBox *cbChangePWNextLogin = nullptr;
    QGroupBox *ExpirationGroup = nullptr;
    QRadioButton *ExpiresNeverRadio = nullptr;
    QRadioButton *ExpiresOnRadio = nullptr;
    TProfDateTimePicker *dtpExpiration = nullptr;
    // Shown when the base path is not https: the password would travel unprotected.
    QLabel *lblInsecure = nullptr;
    TXPButton *OKBtn = nullptr;
    TXPButton *CancelBtn = nullptr;

    void setVisible(bool visible) override;
    // Escape and the close box ask before typed work is thrown away.
    void reject() override;

public Q_SLOTS:
    void OKBtn_Click();
    void ExpiryClick();
    void PasswordEditChange();

private:
    bool m_newLogin = true;
    QString m_title;
    bool m_dirty = false;
};

extern QPointer<TfrmLoginProp> frmLoginProp;
// The policy the last Init fetched.
extern std::shared_ptr<QVWebServices::QVPasswordPolicy> LoginPasswordPolicy;

// Whether passwords sent to the base path travel protected (https).
bool basePathProtectsPasswords(const QString &basePath);
