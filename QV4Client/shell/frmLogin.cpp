/*
 * Takes a user from the login window to an open start module, by typed name and password or by a
 * session token. Both ways fill the shared session in one order: module categories, user record,
 * start module, then client data, since the later steps read what the earlier ones stored. The
 * main window is reached only through LoginHost. The slots that run a login catch its failures,
 * make the window usable again and then pass the exception to the application's handler. A
 * completed login hides the window and schedules its deletion, so what still follows works on the
 * host and the session.
 */
#include "shell/frmLogin.h"

#include "shell/AppEnd.h"
#include "shell/CommandLine.h"
#include "shell/HttpsDownload.h"
#include "shell/StartupSkin.h"
#include "ui_frmLogin.h"

#include "server/QVUtils.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <stdexcept>

namespace {

// Milliseconds from the first show to the automatic login, which therefore runs from the event
// loop after FormShow has returned, not inside the show event.
constexpr int AutoLoginDelayMs = 50;
// The progress bar's maximum. loginSequence reports the positions 1 to 4, so a further step there
// means raising this too.
constexpr int ProgressSteps = 4;

// Leaves the label as it is when the skin has no such file.
void loadPicture(QLabel *image, const QString &fileName)
{
    const QString path = startupSkinFile(fileName);
    if (!path.isEmpty())
        image->setPixmap(QPixmap(path));
}

} // namespace

// With cmdModule "19" the answer is 19 without a look at the session; with "abc" or an empty text
// the session's categories are searched, so they and the user record must be loaded before.
qint32 FindStartModule(const QString &cmdModule, qint32 notFound)
{
    if (!cmdModule.isEmpty()) {
        bool ok = false;
        const qint32 module = cmdModule.toInt(&ok);
        // A text that is no number names no module: the user's own start module is used instead.
        if (ok)
            return module;
    }
    const QVSession &session = Session();
    // Without a user record the search still runs, for the identifier 0.
    const qint32 wanted = session.CurrentUser.UserInfo ? session.CurrentUser.UserInfo->StartupModuleID : 0;
    qint32 found = notFound;
    // The loops go on after a match. A match always carries the wanted identifier, so a module
    // listed in two categories cannot change the result.
    for (const TModCat &category : session.ModuleCategories) {
        for (const TMod &module : category.Modules) {
            if (module.ID == wanted)
                found = module.ID;
        }
    }
    return found;
}

// Needs the session token and, for a system administrator, the module categories already in the
// session: the start module is taken from them.
bool LoadSessionUser()
{
    QVSession &session = Session();
    if (!session.AuthenticateService)
        throw std::logic_error("The authenticate service is not made");
    const bool sysAdmin = session.AuthenticateService->IsSysAdmin(session.SessionToken());
    if (sysAdmin) {
        // Only the start module is filled in. FindStartModule then finds it in the categories just
        // as it would for an ordinary user.
        auto user = std::make_shared<QVWebServices::QVUser>();
        if (!session.ModuleCategories.isEmpty() && !session.ModuleCategories.first().Modules.isEmpty())
            user->StartupModuleID = session.ModuleCategories.first().Modules.first().ID;
        session.CurrentUser.UserInfo = user;
    } else {
        // The record is not returned; it is read from the session afterwards and may be null.
        WsGetCurrentUserInfo();
        const auto &user = session.CurrentUser.UserInfo;
        // No skin counts as translation 0. With 1 for both skin and user nothing is loaded again;
        // with 1 for the skin and 2 for the user the phrases of 2 are loaded.
        const qint32 skinTranslation = session.SkinInfo ? session.SkinInfo->TranslationID : 0;
        if (user && user->TranslationID != skinTranslation)
            LoadTranslatedPhrases(user->TranslationID);
    }
    return sysAdmin;
}

// The host is kept by reference, so it must outlive the window. Nothing logs in here; that waits
// until the window is shown.
TfrmLogin::TfrmLogin(LoginHost &host, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmLogin>()), m_host(host)
{
    ui->setupUi(this);
    // The ground until SetSkin paints the skin's colour over it; it stays when the session has no
    // skin.
    paintBackground(this, FormColor);
    paintBackground(ui->pnlLogin, FormColor);

    m_tmrautologin = new QTimer(this);
    m_tmrautologin->setObjectName(QStringLiteral("tmrautologin"));
    m_tmrautologin->setInterval(AutoLoginDelayMs);
    // One start of the timer gives one login attempt.
    m_tmrautologin->setSingleShot(true);

    connect(ui->btnLogin, &QPushButton::clicked, this, &TfrmLogin::btnLoginClick);
    connect(ui->btnHelp, &QPushButton::clicked, this, &TfrmLogin::btnHelpClick);
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmLogin::Button1Click);
    // Enter in either edit presses the window's default button.
    connect(ui->edusername, &QLineEdit::returnPressed, this, &TfrmLogin::Button1Click);
    connect(ui->edpassword, &QLineEdit::returnPressed, this, &TfrmLogin::Button1Click);
    connect(m_tmrautologin, &QTimer::timeout, this, &TfrmLogin::tmrautologinTimer);
    // A QLabel has no signal for a plain click, so eventFilter watches for the mouse release.
    ui->lblSupport->installEventFilter(this);

    // A token on the command line goes first; the standard input is read only when there is none
    // and the option asks for it.
    if (!m_host.Options().CmdToken.isEmpty())
        StartToken = m_host.Options().CmdToken;
    else if (TokenOnInputRequested(m_host.Options().CommandLineArgs))
        StartToken = ReadSessionTokenFromStandardInput();
}

// The reference is bound before the ownership moves. Moving the pointer does not move the host
// itself, so m_host stays valid.
TfrmLogin::TfrmLogin(std::unique_ptr<LoginHost> host, QWidget *parent) : TfrmLogin(*host, parent)
{
    m_ownedHost = std::move(host);
}

TfrmLogin::~TfrmLogin()
{
    // The override cursor belongs to the whole application. A window destroyed in the middle of a
    // login would otherwise leave the wait cursor on.
    restoreCursor();
}

QFrame *TfrmLogin::pnlLogin() const
{
    return ui->pnlLogin;
}
QLabel *TfrmLogin::lblLogin() const
{
    return ui->lblLogin;
}
QLabel *TfrmLogin::lblConnection() const
{
    return ui->lblConnection;
}
QLabel *TfrmLogin::lblSupport() const
{
    return ui->lblSupport;
}
QLabel *TfrmLogin::lblTopColor() const
{
    return ui->lblTopColor;
}
QLabel *TfrmLogin::imgLogo() const
{
    return ui->imgLogo;
}
QLabel *TfrmLogin::bannerBG() const
{
    return ui->bannerBG;
}
QLineEdit *TfrmLogin::edusername() const
{
    return ui->edusername;
}
QLineEdit *TfrmLogin::edpassword() const
{
    return ui->edpassword;
}
TXPButton *TfrmLogin::btnLogin() const
{
    return ui->btnLogin;
}
TXPButton *TfrmLogin::btnHelp() const
{
    return ui->btnHelp;
}
QPushButton *TfrmLogin::Button1() const
{
    return ui->Button1;
}

void TfrmLogin::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimizing, and
    // need no new set-up.
    if (!event->spontaneous())
        FormShow();
}

void TfrmLogin::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

bool TfrmLogin::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left release on the support label is consumed; other events take their normal way.
    if (watched == ui->lblSupport && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        lblSupportClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmLogin::FormShow()
{
    // SetSkin comes after the translation because it writes the label texts that depend on the
    // session, and those must be the ones that stay.
    TranslateControl(this);
    SetSkin();
    ui->edusername->setFocus();
    ui->edusername->setToolTip(
        TranslatePhrase("frmlogin", "Hint1", QStringLiteral("Please enter your username.")));
    ui->edpassword->setToolTip(
        TranslatePhrase("frmlogin", "Hint2", QStringLiteral("Please enter your password.")));
    // The automatic login is tried once, not again whenever the window comes back into view.
    if ((!StartToken.isEmpty() || !m_host.Options().CmdUser.isEmpty()) && !m_autoLoginArmed) {
        m_autoLoginArmed = true;
        m_tmrautologin->start();
    }
}

void TfrmLogin::FormResize()
{
    // Centred, then 40 pixels lower: a panel of 400 by 300 in a window of 1000 by 700 goes to x
    // 300 and y 240.
    ui->pnlLogin->move((width() - ui->pnlLogin->width()) / 2, (height() - ui->pnlLogin->height()) / 2 + 40);
    // The banner and the top band span the window, the logo keeps to the right of the banner.
    ui->bannerBG->resize(width(), ui->bannerBG->height());
    ui->lblTopColor->resize(width(), ui->lblTopColor->height());
    ui->imgLogo->move(width() - ui->imgLogo->width() - 8, ui->imgLogo->y());
}

void TfrmLogin::SetSkin()
{
    // The skin may be missing. The colours then stay as they are and the support label shows its
    // text without a contact.
    const auto skin = Session().SkinInfo;
    QFont bold = ui->lblLogin->font();
    bold.setBold(true);
    ui->lblLogin->setFont(bold);
    if (skin) {
        paintBackground(ui->lblTopColor, colorFromSkinText(skin->TopBarColor));
        const QColor background = colorFromSkinText(skin->BgColor);
        paintBackground(this, background);
        paintBackground(ui->pnlLogin, background);
        paintTextColor(this, colorFromSkinText(skin->FontColor));
    }

    const QString support = skin ? skin->SupportEmail : QString();
    if (!support.isEmpty())
        ui->lblSupport->setText(
            TranslatePhrase(
                "frmlogin", "SupportLabelCaption",
                QStringLiteral("Please enter your username and password above. If you have any "
                               "questions or problems with our software, please contact us at: ")) +
            support);
    else
        ui->lblSupport->setText(
            TranslatePhrase("frmlogin", "UsernameLabelCaption",
                            QStringLiteral("Please enter your username and password above.")));

    // Whatever travels over a plain http base path can be read and changed on the way.
    const bool secure = IsHttpsAddress(Session().WebServiceBasePath);
    // Set both ways, so a later call also hides a warning that no longer applies.
    ui->lblConnection->setVisible(!secure);
    if (!secure) {
        ui->lblConnection->setText(TranslatePhrase(
            "frmlogin", "InsecureConnection",
            QStringLiteral("This connection is not secure: the server is reached over plain http.")));
        QPalette palette = ui->lblConnection->palette();
        palette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
        ui->lblConnection->setPalette(palette);
    }

    // The PNG logo is preferred. When neither file exists, the label keeps what it shows.
    if (!startupSkinFile(QStringLiteral("applogo.png")).isEmpty())
        loadPicture(ui->imgLogo, QStringLiteral("applogo.png"));
    else
        loadPicture(ui->imgLogo, QStringLiteral("applogo.gif"));
    loadPicture(ui->bannerBG, QStringLiteral("topbanner.gif"));
    loadPicture(ui->imgDotNet, QStringLiteral("dotnetlogo.gif"));
    loadPicture(ui->imgArrow, QStringLiteral("titlearrow.gif"));
}

void TfrmLogin::lblSupportClick()
{
    const auto skin = Session().SkinInfo;
    const QString support = skin ? skin->SupportEmail.trimmed() : QString();
    if (support.isEmpty())
        return;
    // Without "@" it is a web address; the opener refuses anything but web and mail addresses.
    if (!support.contains(u'@')) {
        openExternalAddress(support);
        return;
    }
    // Built from parts so that a space or "&" in the product name is encoded and cannot break the
    // subject apart. The support text came from the skin and is not empty, so skin is not null
    // here.
    QUrl address;
    address.setScheme(QStringLiteral("mailto"));
    address.setPath(support);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), skin->ProductName + QStringLiteral(": Support Request"));
    address.setQuery(query);
    if (address.isValid())
        openExternalAddress(address.toString(QUrl::FullyEncoded));
}

void TfrmLogin::btnHelpClick()
{
    m_host.ShowHelp(QStringLiteral("Login"));
}

void TfrmLogin::Button1Click()
{
    btnLoginClick();
}

void TfrmLogin::restoreCursor()
{
    // Qt keeps override cursors on a stack. The flag makes this take off exactly the one the login
    // put on, however often the success path, the failure path and the destructor call it.
    if (m_waitCursor) {
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
}

void TfrmLogin::setProgress(int position, const QString &text)
{
    // The progress window is shared and may be gone or never made; the login goes on without it.
    if (frmProgress) {
        frmProgress->lblStatus.SetCaption(text);
        frmProgress->pbar.SetPosition(position);
    }
}

// Both a refusal and an exception end here. The typed name and password stay in the edits for
// another try.
void TfrmLogin::loginFailed()
{
    ui->btnLogin->setEnabled(true);
    m_host.StopProgress();
    restoreCursor();
}

void TfrmLogin::closeAndRelease()
{
    // Tells the catch blocks that the login was completed, so a later failure does not bring the
    // window back. deleteLater keeps the object alive until control returns to the event loop,
    // which lets the calling method finish.
    m_closed = true;
    hide();
    deleteLater();
}

void TfrmLogin::btnLoginClick()
{
    // A failure in any step reaches the application's handler; the window is usable again first.
    try {
        loginSequence();
    } catch (...) {
        // Held here so that the window is restored before the handler runs, which may show a
        // message and wait for the user.
        const std::exception_ptr failure = std::current_exception();
        // After a completed login only the cursor is left to give back.
        if (!m_closed)
            loginFailed();
        else
            restoreCursor();
        handleAppException(failure);
    }
}

void TfrmLogin::loginSequence()
{
    LoginHost &host = m_host;
    // Not trimmed: a name made of spaces counts as entered.
    const QString user = ui->edusername->text();
    if (user.isEmpty()) {
        host.ShowMessageForm(
            TranslatePhrase("frmLogin", "QVMessage1", QStringLiteral("Please enter your username.")));
        ui->edusername->setFocus();
        return;
    }
    if (ui->edpassword->text().isEmpty()) {
        host.ShowMessageForm(
            TranslatePhrase("frmLogin", "QVMessage2", QStringLiteral("Please enter your password.")));
        ui->edpassword->setFocus();
        return;
    }

    host.StartProgress();
    if (frmProgress)
        frmProgress->pbar.SetMax(ProgressSteps);
    // Disabled before events are processed, so a click on it handled there cannot start a second
    // login.
    ui->btnLogin->setEnabled(false);
    if (!m_waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }
    // Lets the progress window paint before the call to the server.
    QCoreApplication::processEvents();

    QVSession &session = Session();
    // The outcome is read from session.LoggedIn, not from a return value. When it is false this
    // method adds no message of its own.
    AuthenticateUser(user, ui->edpassword->text(), false, {});
    if (!session.LoggedIn) {
        loginFailed();
        return;
    }

    restoreCursor();
    setProgress(1, TranslatePhrase("frmLogin", "statusmsg1", QStringLiteral("Getting Modules.")));

    // A login the console refuses must not leave its session open on the server: the next attempt
    // would find the account in use.
    const auto refuse = [&](const QString &message) {
        // The server session ends before the message is shown, so it does not stay open while the
        // message waits for an answer.
        LogoutSession();
        session.LoggedIn = false;
        host.ShowMessageForm(message);
        loginFailed();
    };

    if (!LoadModuleCategories()) {
        refuse(
            TranslatePhrase("frmLogin", "QVMessage3",
                            QStringLiteral("This user account does not have access to any Korvanta Mailhouse "
                                           "modules. Please login with a different account.")));
        return;
    }

    const bool sysAdmin = LoadSessionUser();

    // With start module 5, categories that hold only 1 and 8, and no module option, this gives
    // NoStartModule and the login is refused.
    session.CurrentModuleType = FindStartModule(host.Options().CmdModule, NoStartModule);
    if (session.CurrentModuleType == NoStartModule) {
        refuse(
            TranslatePhrase("frmLogin", "QVMEssage4",
                            QStringLiteral("Your user account does not have access to its configured startup "
                                           "module. Please ask your QV administrator to correct your user "
                                           "account.")));
        return;
    }

    // A host application gets neither the menu nor a start module; its creative is opened at the
    // very end instead.
    const bool hostApp = host.Options().HostAppMode;
    if (!hostApp)
        host.BuildModuleMenu();
    // A system administrator loads no client data, so the progress goes from 1 straight to 3.
    if (!sysAdmin) {
        setProgress(2,
                    TranslatePhrase("frmLogin", "statusmsg2", QStringLiteral("Getting Client Information.")));
        LoadClientInfo();
        WsGetClientSettings();
        host.LoadClientLogo();
    }
    setProgress(3, TranslatePhrase("frmLogin", "statusmsg3", QStringLiteral("Initializing Application")));
    if (!hostApp) {
        // -1 says that no earlier module has to be closed. The module to open is the
        // CurrentModuleType set above.
        host.OpenModule(-1, false);
        restoreCursor();
        host.RepaintStatusBar();
    }
    setProgress(4, TranslatePhrase("frmLogin", "statusmsg4", QStringLiteral("Application Initialized.")));

    // Closed before the time zone check and the creative: a failure in those must not undo a login
    // that has succeeded.
    closeAndRelease();
    host.StopProgress();
    CheckTimeZone();
    if (hostApp)
        host.OpenCreativeFromCommandLine();
}

void TfrmLogin::tmrautologinTimer()
{
    m_tmrautologin->stop();
    const TCommandLineOptions &options = m_host.Options();
    const bool blocked = AutoLoginBlocked(options.CommandLineArgs);

    // A user name goes before a token. btnLoginClick handles its own failures and returns, so the
    // result can be read from LoggedIn afterwards.
    if (!options.CmdUser.isEmpty() && !blocked) {
        ui->edusername->setText(options.CmdUser);
        ui->edpassword->setText(options.CmdPassword);
        btnLoginClick();
        endWhenWindowless(options);
        return;
    }

    LoginHost &host = m_host;
    // When the automatic login is blocked, the time zone check and the creative of a host
    // application still follow.
    const bool tokenGiven = !StartToken.isEmpty() && !blocked;
    try {
        if (tokenGiven)
            tokenLogin();
        CheckTimeZone();
        if (options.HostAppMode)
            host.OpenCreativeFromCommandLine();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!m_closed) {
            // The token was not taken: the window stays for an ordinary login.
            Session().LoggedIn = false;
            host.StopProgress();
            restoreCursor();
        }
        handleAppException(failure);
    }
    // Only a login that was really tried can end the process here.
    if (tokenGiven)
        endWhenWindowless(options);
}

void TfrmLogin::endWhenWindowless(const TCommandLineOptions &options)
{
    // For a host application only a login brings a window on screen; after a failed one nothing of
    // the console could be seen or closed, so it ends instead of running on without a window.
    if (options.HostAppMode && !Session().LoggedIn)
        endProcess(0);
}

void TfrmLogin::tokenLogin()
{
    LoginHost &host = m_host;
    QVSession &session = Session();
    host.StartProgress();
    // Set before the server has seen the token. A token it does not take shows as an exception
    // from one of the calls below, and tmrautologinTimer then sets LoggedIn back.
    session.LoggedIn = true;
    session.CurrentUser.Token = StartToken;

    LoadModuleCategories();
    const bool sysAdmin = LoadSessionUser();
    // No user name was typed, so the first name of the record is what the status bar shows.
    session.CurrentUser.Login =
        session.CurrentUser.UserInfo ? session.CurrentUser.UserInfo->FirstName : QString();
    // Falls back to the module type already in the session, so unlike loginSequence a missing
    // start module is not refused here.
    session.CurrentModuleType = FindStartModule(host.Options().CmdModule, session.CurrentModuleType);

    const bool hostApp = host.Options().HostAppMode;
    if (!hostApp)
        host.BuildModuleMenu();
    if (!sysAdmin) {
        LoadClientInfo();
        WsGetClientSettings();
        host.LoadClientLogo();
    }
    if (!hostApp) {
        host.OpenModule(-1, false);
        restoreCursor();
    }

    closeAndRelease();
    host.RepaintStatusBar();
    host.StopProgress();
}
