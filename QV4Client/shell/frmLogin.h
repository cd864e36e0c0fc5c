#pragma once

#include "shell/ShellWindows.h"

#include <QString>
#include <QWidget>

#include <memory>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TXPButton;

namespace Ui {
class TfrmLogin;
}

// What the login window asks of the main window it sits in. The main window's adapter forwards each
// call to TfrmMain; tests give a recording one.
class LoginHost
{
public:
    virtual ~LoginHost() = default;

    virtual const TCommandLineOptions &Options() const = 0;
    // The session-wide progress window (frmProgress) for the main window, and its end.
    virtual void StartProgress() = 0;
    virtual void StopProgress() = 0;
    virtual void ShowMessageForm(const QString &text) = 0;
    virtual void BuildModuleMenu() = 0;
    virtual void OpenModule(int previous, bool resetDeploymentCriteria) = 0;
    virtual void LoadClientLogo() = 0;
    virtual void ShowHelp(const QString &topic) = 0;
    virtual void OpenCreativeFromCommandLine() = 0;
    virtual void RepaintStatusBar() = 0;
};

// The login window: fills the main window's pnlMain until a user is logged in. It authenticates the
// user, loads what the session needs before the first module opens and opens the start module; it
// can also log in by itself from the command line ("kvuser:"/"kvpass:" or "kvtoken:"). A completed
// login closes and releases it.
class TfrmLogin : public QWidget
{
    Q_OBJECT
public:
    // The start module before one is found.
    static constexpr qint32 NoStartModule = -666;

    TfrmLogin(LoginHost &host, QWidget *parent);
    // The window keeps the host (the main window's adapter).
    TfrmLogin(std::unique_ptr<LoginHost> host, QWidget *parent);
    ~TfrmLogin() override;

    // The session token of an automatic token login ("kvtoken:", or read from the standard input
    // when the console was started with TokenOnInputOption).
    QString StartToken;

    QFrame *pnlLogin() const;
    QLabel *lblLogin() const;
    QLabel *lblSupport() const;
    // Shown when the base path is not https: the connection is not secure.
    QLabel *lblConnection() const;
    QLabel *lblTopColor() const;
    QLabel *imgLogo() const;
    QLabel *bannerBG() const;
    QLineEdit *edusername() const;
    QLineEdit *edpassword() const;
    TXPButton *btnLogin() const;
    TXPButton *btnHelp() const;
    QPushButton *Button1() const;
    QTimer *tmrautologin() const { return m_tmrautologin; }

    void SetSkin();

public Q_SLOTS:
    void btnLoginClick();
    void Button1Click();
    void btnHelpClick();
    void lblSupportClick();
    void tmrautologinTimer();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void FormResize();
    void loginSequence();
    void tokenLogin();
    // In host-application mode a failed automatic login ends the process.
    void endWhenWindowless(const TCommandLineOptions &options);
    // Stops the progress window and gives the window back to the user after a login that did not
    // complete.
    void loginFailed();
    void restoreCursor();
    void closeAndRelease();
    void setProgress(int position, const QString &text);

    std::unique_ptr<Ui::TfrmLogin> ui;
    std::unique_ptr<LoginHost> m_ownedHost;
    LoginHost &m_host;
    QTimer *m_tmrautologin = nullptr;
    bool m_waitCursor = false;
    bool m_closed = false;
    bool m_autoLoginArmed = false;
};

// The start module of the user (after the user record is loaded): the "kvmodule:" option when it is
// a decimal number (used as it stands, not checked against the user's modules), else the last
// module of ModuleCategories whose identifier is the user's StartupModuleID; notFound when neither
// gives one.
qint32 FindStartModule(const QString &cmdModule, qint32 notFound);

// The user record of the session after login: for a system administrator an empty record whose
// start module is the first module of the first category (0 when there is none), else the server's
// record of the current user, with the user's translation loaded when it differs from the skin's.
// Returns whether the user is a system administrator.
bool LoadSessionUser();
