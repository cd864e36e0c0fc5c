/*
 * Edits one login, either a new one or an existing one whose password may be left alone. Init must
 * run before the dialog is shown: it fetches the password policy into the shared
 * LoginPasswordPolicy, fills the fields and decides by m_newLogin which rules apply. While the
 * user types, ExpiryClick and PasswordEditChange keep the dependent fields enabled or greyed.
 * OKBtn_Click checks the input and closes with ModalResult::Ok, after which the caller reads the
 * getters and then calls clearPasswords.
 */
#include "admin/users/frmLoginProp.h"

#include "admin/model/UserManager.h"
#include "admin/users/AdminUi.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "server/QVUtils.h"
#include "shell/WindowPlacement.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

QPointer<TfrmLoginProp> frmLoginProp;
std::shared_ptr<QVWebServices::QVPasswordPolicy> LoginPasswordPolicy;

namespace {
QString tr1(const char *key, const char *text)
{
    return TranslatePhrase("frmLoginProp", key, QString::fromLatin1(text));
}
} // namespace

// The comparison ignores case. A path without a scheme yields an empty scheme and therefore false,
// just as plain http does.
bool basePathProtectsPasswords(const QString &basePath)
{
    return QUrl(basePath).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

TfrmLoginProp::TfrmLoginProp(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      m_title(QStringLiteral("Login Properties"))
{
    setObjectName(QStringLiteral("frmLoginProp"));
    const auto named = [](QWidget *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    UsernameLabel = new QLabel(QStringLiteral("Username:"), this);
    named(UsernameLabel, "UsernameLabel");
    UsernameEdit = new QLineEdit(this);
    named(UsernameEdit, "UsernameEdit");
    UsernameEdit->setMaxLength(100);

    PasswordGroup = new QGroupBox(QStringLiteral("Password"), this);
    named(PasswordGroup, "PasswordGroup");
    NewPWLabel = new QLabel(PasswordGroup);
    named(NewPWLabel, "NewPWLabel");
    PasswordEdit = new QLineEdit(PasswordGroup);
    named(PasswordEdit, "PasswordEdit");
    ConfirmPWLabel = new QLabel(PasswordGroup);
    named(ConfirmPWLabel, "ConfirmPWLabel");
    ConfirmPasswordEdit = new QLineEdit(PasswordGroup);
    named(ConfirmPasswordEdit, "ConfirmPasswordEdit");
    for (QLineEdit *edit : {PasswordEdit, ConfirmPasswordEdit}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(100);
        edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    }
    cbChangePWNextLogin =
        new QCheckBox(QStringLiteral("Password must be changed at next login"), PasswordGroup);
    named(cbChangePWNextLogin, "cbChangePWNextLogin");
    auto *passwords = new QGridLayout(PasswordGroup);
    passwords->addWidget(NewPWLabel, 0, 0);
    passwords->addWidget(PasswordEdit, 0, 1);
    passwords->addWidget(ConfirmPWLabel, 1, 0);
    passwords->addWidget(ConfirmPasswordEdit, 1, 1);
    passwords->addWidget(cbChangePWNextLogin, 2, 0, 1, 2);

    ExpirationGroup = new QGroupBox(QStringLiteral("Login expiration"), this);
    named(ExpirationGroup, "ExpirationGroup");
    ExpiresNeverRadio = new QRadioButton(QStringLiteral("Never expires"), ExpirationGroup);
    named(ExpiresNeverRadio, "ExpiresNeverRadio");
    ExpiresNeverRadio->setChecked(true);
    ExpiresOnRadio = new QRadioButton(QStringLiteral("Expires on:"), ExpirationGroup);
    named(ExpiresOnRadio, "ExpiresOnRadio");
    dtpExpiration = new TProfDateTimePicker(ExpirationGroup);
    named(dtpExpiration, "dtpExpiration");
    // Matches the "Never expires" choice made above, which was checked before the signals were
    // connected and so did not run ExpiryClick.
    dtpExpiration->setEnabled(false);
    auto *expiry = new QGridLayout(ExpirationGroup);
    expiry->addWidget(ExpiresNeverRadio, 0, 0);
    expiry->addWidget(ExpiresOnRadio, 1, 0);
    expiry->addWidget(dtpExpiration, 1, 1);

    lblInsecure = new QLabel(this);
    named(lblInsecure, "lblInsecure");
    lblInsecure->setTextFormat(Qt::PlainText);
    lblInsecure->setWordWrap(true);
    lblInsecure->setStyleSheet(QStringLiteral("color: #B00000"));
    lblInsecure->hide();

    OKBtn = new TXPButton(this);
    named(OKBtn, "OKBtn");
    OKBtn->setText(QStringLiteral("Done"));
    OKBtn->setDefault(true);
    CancelBtn = new TXPButton(this);
    named(CancelBtn, "CancelBtn");
    CancelBtn->setText(QStringLiteral("Cancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto *top = new QHBoxLayout;
    top->addWidget(UsernameLabel);
    top->addWidget(UsernameEdit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(PasswordGroup);
    layout->addWidget(ExpirationGroup);
    layout->addWidget(lblInsecure);
    layout->addLayout(buttons);
    setFixedSize(400, 330);
    setWindowTitle(m_title);

    connect(OKBtn, &QPushButton::clicked, this, &TfrmLoginProp::OKBtn_Click);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(ModalResult::Cancel); });
    // Switching from one radio button to the other toggles both, so ExpiryClick runs twice. That
    // does no harm, as it derives everything from the current state of ExpiresOnRadio.
    connect(ExpiresNeverRadio, &QRadioButton::toggled, this, &TfrmLoginProp::ExpiryClick);
    connect(ExpiresOnRadio, &QRadioButton::toggled, this, &TfrmLoginProp::ExpiryClick);
    connect(PasswordEdit, &QLineEdit::textChanged, this, &TfrmLoginProp::PasswordEditChange);
    adminui::watchEdits(this, &m_dirty);
}

// The edits are child widgets, deleted later by the base class destructor, so they can still be
// reached here.
TfrmLoginProp::~TfrmLoginProp()
{
    clearPasswords();
}

// A null login means a new one; login is read only in the other branch. The policy is fetched
// first, so if that call throws, no field has been changed yet.
void TfrmLoginProp::Init(const TLogin *login, bool readOnly)
{
    QVSession &session = Session();
    auto authenticate = session.AuthenticateService
                            ? session.AuthenticateService
                            : QVWebServices::GetQVAuthenticateSoap(session.WebServiceBasePath);
    LoginPasswordPolicy = authenticate->GetClientPasswordPolicy(session.SessionToken());
    // Later code may dereference the policy: with no answer from the service, a
    // default-constructed one stands in.
    if (!LoginPasswordPolicy)
        LoginPasswordPolicy = std::make_shared<QVWebServices::QVPasswordPolicy>();
    // Must be set before the password edits are cleared below, since clearing typed text runs
    // PasswordEditChange, which depends on it.
    m_newLogin = !login;
    // A starting date 30 days ahead, so that a user who switches to "Expires on" finds a date in
    // the future rather than an arbitrary one.
    const QDateTime inAMonth = QDateTime::currentDateTime().addDays(30);
    if (m_newLogin) {
        NewPWLabel->setText(tr1("frmstring1", "Password") + QLatin1Char(':'));
        ConfirmPWLabel->setText(tr1("frmstring2", "Confirm Password") + QLatin1Char(':'));
        ExpiresNeverRadio->setChecked(true);
        dtpExpiration->SetDateTime(inAMonth);
        m_title = tr1("frmstring3", "New Login");
        OKBtn->setText(tr1("frmstring4", "Create"));
    } else {
        NewPWLabel->setText(tr1("frmstring5", "New Password") + QLatin1Char(':'));
        ConfirmPWLabel->setText(tr1("frmstring6", "Confirm New Password") + QLatin1Char(':'));
        // For an existing login the confirmation stays closed until something is typed as the new
        // password; PasswordEditChange opens it.
        ConfirmPWLabel->setEnabled(false);
        ConfirmPasswordEdit->setEnabled(false);
        adminui::setFieldColor(ConfirmPasswordEdit, true);
        UsernameEdit->setText(login->Name);
        (login->Expires ? ExpiresOnRadio : ExpiresNeverRadio)->setChecked(true);
        cbChangePWNextLogin->setChecked(login->ChangePW);
        dtpExpiration->SetDateTime(login->Expires ? login->Expiration : inAMonth);
        OKBtn->setText(tr1("frmstring7", "Done"));
        m_title = tr1("frmtitle", "Login Properties");
    }
    if (!m_newLogin || readOnly) {
        const int maximum = LoginPasswordPolicy->MaximumLength;
        // A maximum of zero or less leaves the limit of 100 from the constructor. A maximum of 20
        // stops typing at 20 characters in both boxes.
        if (maximum > 0) {
            PasswordEdit->setMaxLength(maximum);
            ConfirmPasswordEdit->setMaxLength(maximum);
        }
    }
    PasswordEdit->clear();
    ConfirmPasswordEdit->clear();
    // Called directly because setChecked on a button that is already checked emits no signal. It
    // also has to come before the read-only block, or it would enable the date picker again for a
    // login that expires.
    ExpiryClick();
    if (readOnly) {
        // Read-only rather than disabled, so the name can still be selected and copied.
        UsernameEdit->setReadOnly(true);
        for (QWidget *field :
             std::initializer_list<QWidget *>{PasswordEdit, ConfirmPasswordEdit, dtpExpiration}) {
            field->setEnabled(false);
            adminui::setFieldColor(field, true);
        }
        adminui::setFieldColor(UsernameEdit, true);
        ExpiresNeverRadio->setEnabled(false);
        ExpiresOnRadio->setEnabled(false);
        OKBtn->setEnabled(false);
        m_title += QStringLiteral(" (") + tr1("frmstring8", "Read Only") + QLatin1Char(')');
    }
    const bool protectedPath = basePathProtectsPasswords(session.WebServiceBasePath);
    lblInsecure->setText(protectedPath
                             ? QString()
                             : TranslateText(QStringLiteral(
                                   "The server address does not use https: passwords typed here travel "
                                   "unprotected.")));
    // In read-only mode no password can be typed, so the warning is left out.
    lblInsecure->setVisible(!protectedPath && !readOnly);
}

QString TfrmLoginProp::Username() const
{
    return UsernameEdit->text();
}
QString TfrmLoginProp::Password() const
{
    return PasswordEdit->text();
}
QString TfrmLoginProp::ConfirmPassword() const
{
    return ConfirmPasswordEdit->text();
}
bool TfrmLoginProp::Expires() const
{
    return ExpiresOnRadio->isChecked();
}
// Returns the picker's date even when the login never expires, for instance the date 30 days ahead
// preset by Init. Look at Expires() before using it.
QDateTime TfrmLoginProp::Expiration() const
{
    return dtpExpiration->DateTime();
}
bool TfrmLoginProp::ChangePassword() const
{
    return cbChangePWNextLogin->isChecked();
}
// For an existing login, false means that the old password is to be kept; the caller should then
// not send the empty text as a password.
bool TfrmLoginProp::PasswordChanged() const
{
    return !PasswordEdit->text().isEmpty();
}

void TfrmLoginProp::clearPasswords()
{
    for (QLineEdit *edit : {PasswordEdit, ConfirmPasswordEdit}) {
        if (!edit)
            continue;
        // With signals blocked, emptying the edits does not run PasswordEditChange, so the
        // confirmation field keeps its enabled state and colour.
        const QSignalBlocker quiet(edit);
        edit->setText(QString(edit->text().size(), QLatin1Char(' ')));
        edit->clear();
    }
}

void TfrmLoginProp::setVisible(bool visible)
{
    // Init only stores the title in m_title; it reaches the window here, on the change from hidden
    // to visible. Calling Init on a dialog already on screen therefore leaves the old title until
    // the next show.
    if (visible && !isVisible()) {
        TranslateControl(this);
        // The labels Init set stay as it set them.
        setWindowTitle(m_title);
        centreOnMainWindow(this);
    }
    QDialog::setVisible(visible);
}

void TfrmLoginProp::ExpiryClick()
{
    const bool on = ExpiresOnRadio->isChecked();
    dtpExpiration->setEnabled(on);
    adminui::setFieldColor(dtpExpiration, !on);
}

void TfrmLoginProp::PasswordEditChange()
{
    // A new login needs both boxes, so they stay enabled whatever is typed.
    if (m_newLogin)
        return;
    const bool typed = !PasswordEdit->text().isEmpty();
    ConfirmPWLabel->setEnabled(typed);
    ConfirmPasswordEdit->setEnabled(typed);
    adminui::setFieldColor(ConfirmPasswordEdit, !typed);
}

// The checks run from the simplest to the policy, and the first that fails shows its message and
// leaves the dialog open. An existing login with both password boxes empty passes without the
// policy being consulted.
void TfrmLoginProp::OKBtn_Click()
{
    if (UsernameEdit->text().isEmpty()) {
        ShowMessage(tr1("frmstring9", "Please enter a username."));
        return;
    }
    if (m_newLogin && (PasswordEdit->text().isEmpty() || ConfirmPasswordEdit->text().isEmpty())) {
        ShowMessage(tr1("frmstring10", "Please fill in both password boxes."));
        return;
    }
    // Applies to existing logins too: a new password with an empty confirmation is stopped here.
    if (PasswordEdit->text() != ConfirmPasswordEdit->text()) {
        ShowMessage(
            tr1("frmstring11",
                "The second password doesn't match the first password. Please retype both passwords."));
        return;
    }
    // Both boxes are known to be empty at this point, since they compared equal above. There is no
    // new password to measure against the policy.
    if (!m_newLogin && PasswordEdit->text().isEmpty()) {
        done(ModalResult::Ok);
        return;
    }
    // The result is the text to show the user; empty means that the password meets the policy. The
    // user name is passed along with the password.
    const QString violations =
        ValidateNewPassword(UsernameEdit->text(), PasswordEdit->text(),
                            LoginPasswordPolicy ? *LoginPasswordPolicy : QVWebServices::QVPasswordPolicy());
    if (!violations.isEmpty()) {
        ShowMessage(TranslateText(violations));
        return;
    }
    done(ModalResult::Ok);
}

// The Cancel button does not come through here; it calls done() itself and closes without the
// question.
void TfrmLoginProp::reject()
{
    if (adminui::mayDiscardEdits(m_dirty))
        QDialog::reject();
}
