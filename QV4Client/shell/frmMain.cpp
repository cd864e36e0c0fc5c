/*
 * Runs the console's main window: prepares the session at start, swaps the module windows in one
 * panel, draws the status bar and ends the process. FormCreate does the start in a fixed order and
 * stops as soon as the end of the process has been asked for. After that a module change sets
 * Session().CurrentModuleType first and then calls OpenModule, which closes the previous window
 * and opens the new one. The module windows are reached through registry variables and hooks,
 * which may be empty. Messages from a host or other consoles arrive at m_endpoint and are handled
 * from the event loop.
 */
#include "shell/frmMain.h"

#include "shell/AppEnd.h"
#include "shell/FaultDetail.h"
#include "shell/HostLink.h"
#include "shell/ModuleHooks.h"
#include "shell/ModuleLeave.h"
#include "shell/ModuleRegistry.h"

#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/SessionHooks.h"
#include "server/WebHelpers.h"
#include "server/soap/SoapErrors.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ApplicationTitle.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/frmShowQVMessage.h"

#include "ui_frmMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

// Set by the constructor and cleared by the destructor, so code that uses it has to test for null.
TfrmMain *frmMain = nullptr;

quint64 HostWindowHandle()
{
    // 0 stands for no host, also when there is no main window.
    return frmMain ? frmMain->HostWindow : 0;
}

// The resources of a static library are registered by hand, outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(shell);
}

namespace {

// Stands in CurrentModuleType while the console is being left: OpenModule then closes the previous
// window without loading the web module on the way.
constexpr int NoModule = 999;
// The one module shown in the browser panel instead of pnlMain.
constexpr int WebModuleType = 3;
// The negative identifiers are menu entries without a module window; ModuleMouseDown deals with
// them before any module is closed.
constexpr int LogoutEntry = -2;
constexpr int TutorialEntry = -1;
constexpr int SendMessageModule = 1;
constexpr int UserManModule = 8;
constexpr int DeploymentsModule = 19;
// The fault code on which HandleAppException starts a new console and ends this one.
constexpr int TokenInvalidFault = 17;

// The open module window lets itself be freed (it may ask the user about unsaved work first).
bool mayLeaveCurrentModule()
{
    // A type without a form variable has no window that could object. Where there is a variable,
    // its window may still be null and is passed on as such.
    QPointer<QWidget> *form = ModuleRegistry::formVariable(Session().CurrentModuleType);
    return !form || mayLeaveModuleWindow(form->data());
}

// Colours of the form description, which writes them blue-green-red.
QColor bgr(quint32 value)
{
    // 0x0080FF gives red 0xFF, green 0x80 and blue 0x00, which is orange, not blue.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

void paint(QWidget *widget, const QColor &background, const QColor &text = QColor())
{
    // An invalid colour leaves its palette role alone. An invalid background also turns the
    // filling off, so the parent shows through.
    QPalette palette = widget->palette();
    if (background.isValid())
        palette.setColor(QPalette::Window, background);
    if (text.isValid())
        palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
    widget->setAutoFillBackground(background.isValid());
}

// Restores the cursor and the main window's input however the opening of a module ends.
class BusyMainWindow
{
public:
    // Input is off while the object lives, so no second module can be clicked while one is
    // opening.
    explicit BusyMainWindow(QWidget *window) : m_window(window) { m_window->setEnabled(false); }
    ~BusyMainWindow()
    {
        // The window may have been destroyed in the meantime; the guarded pointer is null then.
        if (m_window)
            m_window->setEnabled(true);
    }
    BusyMainWindow(const BusyMainWindow &) = delete;
    BusyMainWindow &operator=(const BusyMainWindow &) = delete;

private:
    WaitCursor m_cursor; // first on, last off
    QPointer<QWidget> m_window;
};

// Runs the work from the event loop once the widget has first been painted, that is after the
// frame it is in has gone to the screen.
class AfterFirstPaint : public QObject
{
public:
    // A child of the widget: when the widget is destroyed before it is painted, the work is
    // dropped with it.
    AfterFirstPaint(QWidget *widget, std::function<void()> work) : QObject(widget), m_work(std::move(work))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            // Removed at once, since a second paint would find the work already moved away.
            watched->removeEventFilter(this);
            // The widget is the timer's context, not this object, which is about to be deleted.
            // The work is also dropped if the widget goes before the timer fires.
            QTimer::singleShot(0, parent(), std::move(m_work));
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_work;
};

// Closes and frees the window a form variable holds, and clears the variable.
void freeForm(QPointer<QWidget> &variable)
{
    QWidget *window = variable.data();
    // Cleared before the window closes, so code that runs during the close no longer finds it as
    // the open module.
    variable.clear();
    if (!window)
        return;
    window->close();
    // Deletes the window even when it has refused to close; the question whether it may be left
    // has to be asked earlier.
    std::unique_ptr<QWidget> owned(window);
}

// The picture class of a downloaded picture, chosen by the last two characters of its name.
const char *pictureFormat(const QString &name)
{
    // "logo.gif" gives "if" and so GIF, "photo.jpg" gives "pg" and so JPEG. The comparison is
    // case-sensitive, and BMP is what remains.
    const QString ending = name.right(2).trimmed();
    if (ending == QLatin1String("if"))
        return "GIF";
    if (ending == QLatin1String("pg"))
        return "JPEG";
    if (ending == QLatin1String("ng"))
        return "PNG";
    return "BMP";
}

QPixmap loadPicture(const QString &path)
{
    // Stays null when the path is empty, missing or unreadable; callers test for that or let it
    // clear their label.
    QPixmap picture;
    if (!path.isEmpty() && QFileInfo::exists(path))
        picture.load(path);
    return picture;
}

QString productName()
{
    const auto &skin = Session().SkinInfo;
    return skin ? skin->ProductName : QString();
}

QString moduleName(int moduleId, bool &found)
{
    // Reported apart from the name, because a module may be listed with an empty name.
    found = false;
    QString name;
    for (const TModCat &category : std::as_const(Session().ModuleCategories)) {
        // The search does not stop at a match, so the name of the last entry with this identifier
        // is the one returned.
        for (const TMod &module : category.Modules) {
            if (module.ID == moduleId) {
                found = true;
                name = module.Name;
            }
        }
    }
    return name;
}

// A module this console has no window for yet says so in the status bar; the text, for the page too.
QString reportModuleNotAvailable(int moduleId)
{
    bool found = false;
    QString name = moduleName(moduleId, found);
    // A module that is not among the user's, or has no name, is called by its window class.
    if (!found || name.isEmpty())
        name = ModuleRegistry::windowClassName(moduleId);
    const QString text =
        TranslatePhrase("frmMain", "statusmsg1", QStringLiteral("Module not available: ")) + name;
    SetStatus(2, text);
    return text;
}

} // namespace

// ---- TNavPicture ----

TNavPicture::TNavPicture(QWidget *parent) : QLabel(parent) {}

// QLabel offers no signals for these mouse events; the three overrides of this class turn them
// into signals that AddModuleEntry connects.
void TNavPicture::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    Q_EMIT mouseEntered();
}

void TNavPicture::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    Q_EMIT mouseLeft();
}

void TNavPicture::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    // Sent last, so nothing of the event is left to do when the receiver opens a module or logs
    // out.
    Q_EMIT mouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

// ---- Creation ----

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent), ui(std::make_unique<Ui::TfrmMain>())
{
    initResources();
    ui->setupUi(this);
    resize(1270, 802);
    // Set before the hooks are installed, because the message form handler looks the window up
    // here.
    frmMain = this;

    // The colours of the form description hold until SetSkin paints the skin's over some of them.
    paint(this, bgr(0x6E5442));
    paint(ui->pnlApp, QColor());
    paint(ui->pnlLeft, Qt::white);
    paint(ui->pnlMain, Qt::white);
    paint(ui->lbltopcolor, bgr(0x0080FF));
    paint(ui->pnlCopyright, bgr(0xEBEDF0));
    paint(ui->lblCopyright, bgr(0xEBEDF0), bgr(0x41464C));
    paint(ui->lblVersion, bgr(0xEBEDF0), bgr(0x41464C));
    paint(ui->lblMessage, QColor(), Qt::black);
    paint(ui->sbStatus, bgr(0xF4F2F0));
    QFont messageFont = ui->lblMessage->font();
    messageFont.setPixelSize(27);
    ui->lblMessage->setFont(messageFont);
    ui->sbStatus->setFixedHeight(18);

    // The three panels: the user (drawn by sbStatusDrawPanel), the client and the current call.
    m_statusPanel0 = new QWidget(ui->sbStatus);
    m_statusPanel0->setObjectName(QStringLiteral("sbStatusPanel0"));
    m_statusPanel0->setFixedWidth(167);
    // Panel 0 is an empty widget; its paint events are taken in eventFilter and drawn there.
    m_statusPanel0->installEventFilter(this);
    m_statusPanel1 = new QLabel(ui->sbStatus);
    m_statusPanel1->setObjectName(QStringLiteral("sbStatusPanel1"));
    m_statusPanel1->setFixedWidth(167);
    // Plain text, so markup in a name is shown as it stands and not interpreted.
    m_statusPanel1->setTextFormat(Qt::PlainText);
    m_statusPanel2 = new QLabel(ui->sbStatus);
    m_statusPanel2->setObjectName(QStringLiteral("sbStatusPanel2"));
    m_statusPanel2->setMinimumWidth(200);
    m_statusPanel2->setTextFormat(Qt::PlainText);
    ui->sbStatus->addWidget(m_statusPanel0);
    ui->sbStatus->addWidget(m_statusPanel1);
    ui->sbStatus->addWidget(m_statusPanel2, 1);
    // Untranslated, since no phrases are loaded yet; FormShow writes the translated texts.
    setPanelText(0, QStringLiteral("User: Not Logged In"));
    setPanelText(1, QStringLiteral("Client: Not Logged In"));
    setPanelText(2, QStringLiteral("Status: Idle"));

    // Several controls are placed by hand, not by a layout, so eventFilter follows the size of
    // these panels. The version label is watched for clicks.
    ui->pnlMain->installEventFilter(this);
    ui->pnlLeft->installEventFilter(this);
    ui->pnlBanner->installEventFilter(this);
    ui->lblVersion->installEventFilter(this);

    m_tmrAX = new QTimer(this);
    m_tmrAX->setObjectName(QStringLiteral("tmrAX"));
    // Once a second tmrAXTimer looks whether the host still exists; without a host it stops itself
    // at the first tick.
    m_tmrAX->setInterval(1000);
    connect(m_tmrAX, &QTimer::timeout, this, &TfrmMain::tmrAXTimer);
    m_tmrAX->start();

    // The task bar knows a window by its title, so the main window carries the application title.
    connect(ApplicationTitleNotifier::instance(), &ApplicationTitleNotifier::changed, this,
            [this](const QString &title) {
                // An empty title is passed over and the window keeps its last one.
                if (!title.isEmpty())
                    setWindowTitle(title);
            });

    m_endpoint = std::make_unique<ConsoleWindowEndpoint>(QStringLiteral("TfrmMain"));
    // Posted messages: each is handled from the event loop, after the endpoint has finished reading,
    // since a handler may wait for the server in a local event loop.
    connect(
        m_endpoint.get(), &ConsoleWindowEndpoint::messageReceived, this,
        [this](quint32 message, qint64 wParam, qint64 lParam) {
            guarded([&] { dispatchMessage(message, wParam, lParam); });
        },
        Qt::QueuedConnection);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        // On a free area of 1920 by 1040 the window of 1270 by 802 is moved 325 right and 119 down
        // from the area's corner.
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    // Last, because the hooks hand this window to other code, which must find it complete.
    installHooks();
}

TfrmMain::~TfrmMain()
{
    // The hooks hold this window's pointer, so they go before its members are destroyed.
    removeHooks();
    HostLink::releaseHost(this);
    // A newer main window may have taken the variable already; that one is left in place.
    if (frmMain == this)
        frmMain = nullptr;
}

void TfrmMain::installHooks()
{
    setStatusPanels(this);
    // Goes through frmMain instead of holding this, so a message without a main window is still
    // shown over the active one.
    setMessageFormHandler([](const QString &text) {
        if (frmMain)
            frmMain->ShowMessageForm(text);
        else
            defaultShowMessageForm(text, QApplication::activeWindow());
    });
    SessionHooks &hooks = sessionHooks();
    hooks.mainWindow = [this]() -> QWidget * { return this; };
    hooks.startProgress = [this]() -> TfrmProgress * {
        StartProgress(this);
        // The progress window stays owned by the shared frmProgress; the pointer ends with the
        // next stop or start.
        return frmProgress.get();
    };
    hooks.stopProgress = [this] { StopProgress(); };
    hooks.parseFaultDetail = [this](const qv::soap::ERemotableException &error) {
        int code = 0;
        int second = 0;
        // Callers of the hook get only the code. The call also puts a password policy found in the
        // fault into the session.
        ParseFaultDetail(error, code, second);
        return code;
    };
    hooks.handleAppException = [this](std::exception_ptr error) { HandleAppException(nullptr, error); };
    hooks.otherInstancesRunning = [this] { return OtherInstancesRunning; };
    hooks.endProgram = [this](int exitCode) {
        // The same order as in endConsole, here with the caller's exit code.
        m_endpoint.reset();
        endWebModule();
        endProcess(exitCode);
    };
}

void TfrmMain::removeHooks()
{
    // The panels are released only while they are still this window's; the hooks below are cleared
    // in any case.
    if (statusPanels() == this)
        setStatusPanels(nullptr);
    setMessageFormHandler({});
    SessionHooks &hooks = sessionHooks();
    hooks.mainWindow = nullptr;
    hooks.startProgress = nullptr;
    hooks.stopProgress = nullptr;
    hooks.parseFaultDetail = nullptr;
    hooks.handleAppException = nullptr;
    hooks.otherInstancesRunning = nullptr;
    hooks.endProgram = nullptr;
    // A handler set by someone else stays when this window never installed its own.
    if (m_handlerInstalled)
        setAppExceptionHandler({});
}

void TfrmMain::InstallAppExceptionHandler()
{
    // Holds no pointer to this window: once frmMain is null, a late exception is dropped here and
    // does not reach a destroyed object.
    setAppExceptionHandler([](std::exception_ptr error) {
        if (frmMain)
            frmMain->HandleAppException(nullptr, error);
    });
    m_handlerInstalled = true;
}

// Runs once after the construction and before the window is shown. Steps that may end the process
// are followed by a test of endProcessRequested, because asking for the end does not leave this
// method.
void TfrmMain::FormCreate()
{
    ShellWindowHooks &shell = shellWindowHooks();
    QVSession &session = Session();

    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        if (area.width() < frameGeometry().width() || area.height() < frameGeometry().height()) {
            // The designed minimum is larger than a small screen; kept, it would push the status
            // bar and the version off the screen of a maximized window. Where it does not fit, the
            // contents' own minimum is the only one left.
            const QSize frame = frameGeometry().size() - size();
            // The frame is what the borders and the title add. An area of 1024 by 768 with a frame
            // of 16 by 39 leaves room for 1008 by 729; expandedTo keeps the result from going
            // below zero.
            const QSize room = (area.size() - frame).expandedTo(QSize(0, 0));
            // Each direction is judged by itself, so a screen that is only too low keeps the
            // designed minimum width.
            setMinimumSize(area.width() < frameGeometry().width() ? 0 : minimumWidth(),
                           area.height() < frameGeometry().height() ? 0 : minimumHeight());
            resize(size().boundedTo(room));
            move(area.topLeft());
            // Added to the other state flags, which stay as they are.
            setWindowState(windowState() | Qt::WindowMaximized);
        }
    }

    DumpConsoleMessages = false;
    WebModuleDirty = false;
    WebModuleLoaded = false;
    // Ends with a slash; SkinFilePath and other users append names to it directly.
    ProgramFolder = CurrentFolderRoots().programFolder + QLatin1Char('/');
    bool updated = false;

    // Goes first: the host mode, the host window and the service path used below all come from the
    // command line.
    ParseCommandLine();
    setPacifierHostAppMode(HostAppMode);
    InstallSessionServices();

    // Only remembered here. The relocation after an update needs the product name and folder from
    // the skin, which is loaded further down.
    if (shell.finishSelfUpdate)
        updated = shell.finishSelfUpdate(*this);
    if (endProcessRequested())
        return;

    if (HostWindow != 0)
        embedIntoHost();

    // The base path must be settled before the two services are made from it.
    session.WebServiceBasePath = fixWebServiceBasePath();
    session.AuthenticateService = QVWebServices::GetQVAuthenticateSoap(session.WebServiceBasePath);
    session.UserManagerService = QVWebServices::GetQVUserManagerSoap(session.WebServiceBasePath);

    ConnectAndLoadSkin();
    // Without a skin the start stops here and no login window is made; the code below may rely on
    // skin not being null.
    if (endProcessRequested() || !session.SkinInfo)
        return;
    const auto skin = session.SkinInfo;
    // Shared with windows made later, so it is set before the loading and login windows are.
    setWindowSkinColors(
        WindowSkinColors{colorFromSkinText(skin->BgColor), colorFromSkinText(skin->FontColor)});
    setPacifierBarColor(colorFromSkinText(skin->TopBarColor));

    if (updated)
        RelocateInstallation(skin->ProductName, skin->InstallDirectory);
    // Loaded before the windows below are made, since they take their texts from the phrases.
    LoadTranslatedPhrases(skin->TranslationID);
    CheckUIFiles();
    setApplicationTitle(skin->ProductName);
    ui->lblCopyright->setText(CopyrightNotice());

    // No screen setting is refused: the windows are laid out in device-independent pixels, which Qt
    // scales on high-density screens, so the fixed layouts hold at any resolution.

    if (shell.checkInstallation)
        shell.checkInstallation(*this);
    if (endProcessRequested())
        return;
    if (shell.runLoadingWindow)
        shell.runLoadingWindow(*this);
    if (endProcessRequested())
        return;

    // Starting the browser engine is the longest step of the start, and nothing the user sees before
    // the login needs it: it starts right after the login window has been painted.
    if (!HostAppMode && shell.createWebModule)
        m_pendingWebModule = shell.createWebModule;

    if (shell.createLoginWindow) {
        // The login window deletes itself after a completed login. The variable is a guarded
        // pointer and becomes null then, which eventFilter relies on.
        frmLogin = shell.createLoginWindow(*this, ui->pnlMain);
        if (frmLogin)
            fitIntoMainPanel(frmLogin);
    }
    // Without a login window the first paint of the module panel gives the signal instead.
    if (m_pendingWebModule)
        new AfterFirstPaint(frmLogin ? frmLogin.data() : ui->pnlMain, [this] { createWebModule(); });

    ui->lblVersion->setText(TranslatePhrase("frmMain", "frmstring1", QStringLiteral("version")) +
                            QLatin1Char(':') + GetShortVersion() + QLatin1Char(' '));
    // Flag 0 announces this console; the answer is whether any other was found.
    OtherInstancesRunning = NotifyOtherInstances(0);
}

// Makes a view that is still pending, so callers do not depend on the first paint having happened.
// Null when none was provided or it could not be made.
WebModuleView *TfrmMain::WebModule()
{
    createWebModule();
    return m_webModule.get();
}

void TfrmMain::createWebModule()
{
    if (!m_pendingWebModule)
        return;
    // Taken out and cleared before it is called, so a nested call finds nothing pending and does
    // not make a second view.
    const auto create = std::move(m_pendingWebModule);
    m_pendingWebModule = nullptr;
    m_webModule = create(*this, ui->pnlWebPanel);
    if (m_webModule && m_webModule->WebBrowser()) {
        QWidget *browser = m_webModule->WebBrowser();
        ui->pnlWebPanel->layout()->addWidget(browser);
        // Hidden until OpenModule shows it for the web module.
        browser->hide();
    }
}

void TfrmMain::endWebModule()
{
    // The pending creation is dropped too, or a late WebModule() call would start the engine while
    // the console is ending.
    m_pendingWebModule = nullptr;
    m_webModule.reset();
}

void TfrmMain::ParseCommandLine()
{
    // Arguments set by a caller replace those of the process.
    const QStringList arguments = m_argumentsSet ? m_arguments : QCoreApplication::arguments();
    TCommandLineOptions options;
    // Without a parser only the raw arguments are kept and the other options have their defaults.
    if (const auto &parse = shellWindowHooks().parseCommandLine)
        options = parse(arguments);
    else
        options.CommandLineArgs = arguments;
    // The window is itself a set of command line options. The assignment replaces all of them
    // together, so nothing of an earlier parse is left.
    static_cast<TCommandLineOptions &>(*this) = options;
    DirtyDocuments.clear();
}

QString TfrmMain::fixWebServiceBasePath() const
{
    if (const auto &choose = shellWindowHooks().webServiceBasePath)
        return choose(*this, ProgramFolder);
    // The command line goes first, else the part of the file description before the first "&".
    // "base&rest" gives "base" and then "base/"; an empty text stays empty and gets no slash.
    QString path =
        CmdServicePath.isEmpty() ? GetFileDescription().section(QLatin1Char('&'), 0, 0) : CmdServicePath;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

void TfrmMain::embedIntoHost()
{
    // Remembers the outermost window around the host, beside the host window itself.
    HostTopWindow = HostLink::topLevelAncestor(HostWindow);
    HostLink::embedIntoHost(this, HostWindow);
    // A host that speaks the console's messages learns the console's handle here.
    ConsoleWindowEndpoint::postMessage(HostWindow, HostLink::MsgEmbedded, qint64(Handle()), 0);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // In host-application mode the main window is not what the user works with, so its
    // translation, skin and activation are left out.
    if (!event->spontaneous() && !HostAppMode)
        FormShow();
}

void TfrmMain::FormShow()
{
    TranslateControl(this);
    // Replaces the untranslated texts of the constructor, now that the phrases are loaded.
    setPanelText(0, TranslatePhrase("General", "frmstring196", QStringLiteral("User: Not Logged In")));
    setPanelText(1, TranslatePhrase("General", "frmstring197", QStringLiteral("Client: Not Logged In")));
    setPanelText(2, TranslatePhrase("General", "frmstring198", QStringLiteral("Idle")));
    SetSkin();
    raise();
    activateWindow();
    // An embedded window is placed relative to its host, so this is the host's top left corner.
    if (HostWindow != 0)
        move(0, 0);
}

QString TfrmMain::SkinFilePath(const QString &fileName) const
{
    const QString folder = ProgramFolder.isEmpty()
                               ? CurrentFolderRoots().programFolder + QStringLiteral("/skin/")
                               : ProgramFolder + QStringLiteral("skin/");
    // The exact name is tried first. The search that ignores case serves file systems where
    // "Applogo.png" and "applogo.png" are different files.
    const QString exact = folder + fileName;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList matches =
        QDir(folder).entryList({fileName}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &match : matches) {
        // entryList reads the name as a wildcard pattern; the full comparison makes sure that only
        // the same name, apart from its case, is taken.
        if (match.compare(fileName, Qt::CaseInsensitive) == 0)
            return folder + match;
    }
    // A path that does not exist is still returned, so callers have to test for the file.
    return exact;
}

void TfrmMain::SetSkin()
{
    const auto skin = Session().SkinInfo;
    // Without a skin the colours given by the constructor stay.
    if (!skin)
        return;
    paint(ui->lbltopcolor, colorFromSkinText(skin->TopBarColor));
    // The product name, unless the application title names the client beside it already.
    const QString title = applicationTitle();
    setWindowTitle(title.isEmpty() ? skin->ProductName : title);
    ui->imgLeftBack->setPixmap(loadPicture(SkinFilePath(QStringLiteral("leftback.gif"))));
    ui->pnlCopyright->setVisible(skin->ShowCopyright);
    paint(ui->pnlBanner, colorFromSkinText(skin->UIColor1));
    paint(ui->lblMessage, colorFromSkinText(skin->UIColor1), Qt::black);

    const QString png = SkinFilePath(QStringLiteral("applogo.png"));
    const QString gif = SkinFilePath(QStringLiteral("applogo.gif"));
    // PNG before GIF. With neither file the logo stays as it is, while the background pictures
    // here are simply cleared when their file is missing.
    if (QFileInfo::exists(png))
        ui->imgLogowb->setPixmap(loadPicture(png));
    else if (QFileInfo::exists(gif))
        ui->imgLogowb->setPixmap(loadPicture(gif));
    const QString product = SkinFilePath(QStringLiteral("mailhouse.png"));
    // Stands in the place of the client's picture until LoadClientLogo puts the client's own
    // there.
    if (QFileInfo::exists(product))
        ui->imgClient->setPixmap(loadPicture(product));
    ui->bannerBGwb->setPixmap(loadPicture(SkinFilePath(QStringLiteral("topbanner.gif"))));
}

void TfrmMain::lblVersionDblClick()
{
    QLabel *label = ui->lblVersion;
    // The tag remembers what is on show: 0 for the short version, -1 for the full one. Each double
    // click swaps the two.
    const bool full = controlTag(label) == 0;
    setControlTag(label, full ? -1 : 0);
    label->setText(TranslatePhrase("frmMain", "frmstring1", QStringLiteral("version")) + QLatin1Char(':') +
                   (full ? GetFileVersion() : GetShortVersion()));
}

// fileName is the proposal on the way in and the chosen file on the way out; it is unchanged when
// the result is false.
bool TfrmMain::SaveDialog1Execute(QString &fileName)
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.selectFile(fileName);
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}

void TfrmMain::showModuleNotAvailable(const QString &text)
{
    // Stays over the panel until the next OpenModule takes it away.
    m_notAvailable = new QLabel(ui->pnlMain);
    m_notAvailable->setObjectName(QStringLiteral("lblModuleNotAvailable"));
    // The module's name comes from the server.
    m_notAvailable->setTextFormat(Qt::PlainText);
    m_notAvailable->setText(text + QStringLiteral("\n\n") +
                            TranslateText(QStringLiteral("This console has no window for this module yet.")));
    m_notAvailable->setAlignment(Qt::AlignCenter);
    m_notAvailable->setWordWrap(true);
    fitIntoMainPanel(m_notAvailable);
    m_notAvailable->show();
    m_notAvailable->raise();
}

void TfrmMain::fitIntoMainPanel(QWidget *window) const
{
    // Qt hides a widget when its parent changes, so callers show it after this.
    window->setParent(ui->pnlMain);
    window->move(0, 0);
    window->resize(ui->pnlMain->size());
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_statusPanel0 && event->type() == QEvent::Paint) {
        QPainter painter(m_statusPanel0);
        sbStatusDrawPanel(painter, m_statusPanel0->rect());
        // Consumed, since the panel has been drawn completely here.
        return true;
    }
    if (watched == ui->pnlMain && event->type() == QEvent::Resize) {
        // The login window and the module windows fill the module panel; the logo keeps to the right.
        const QSize size = ui->pnlMain->size();
        // Resized only while it still sits in the module panel.
        if (frmLogin && frmLogin->parentWidget() == ui->pnlMain)
            frmLogin->resize(size);
        if (m_notAvailable)
            m_notAvailable->resize(size);
        // The module types that have a menu picture, without 3, whose browser is in another panel.
        // A new type has to be added here too, or its window keeps its old size when the panel
        // changes.
        for (int type : {1, 2, 8, 9, 10, 12, 16, 17, 18, 19, 20, 21}) {
            if (QPointer<QWidget> *form = GetModuleForm(type); form && *form)
                (*form)->resize(size);
        }
        ui->imgLogo->move(size.width() - ui->imgLogo->width() - 10, ui->imgLogo->y());
        ui->bannerBG->resize(size.width(), ui->bannerBG->height());
        ui->lbltopcolor->resize(size.width(), ui->lbltopcolor->height());
    } else if (watched == ui->pnlBanner && event->type() == QEvent::Resize) {
        const int width = ui->pnlBanner->width();
        ui->bannerBGwb->resize(width, ui->bannerBGwb->height());
        ui->imgLogowb->move(width - ui->imgLogowb->width() - 10, ui->imgLogowb->y());
    } else if (watched == ui->pnlLeft && event->type() == QEvent::Resize) {
        ui->imgLeftBack->resize(ui->imgLeftBack->width(), ui->pnlLeft->height() + 2);
    } else if (watched == ui->lblVersion) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            lblVersionDblClick();
        } else if (event->type() == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // Asking for WebModule() also starts a web module that is still pending.
            guarded([&] {
                if (WebModuleView *web = WebModule())
                    web->lblVersionMouseDown(mouse->button(), mouse->modifiers());
            });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- Status bar ----

void TfrmMain::setPanelText(int panel, const QString &text)
{
    // Valid panels are 0 to 2; other numbers are ignored.
    if (panel < 0 || panel >= int(m_panelTexts.size()))
        return;
    m_panelTexts[size_t(panel)] = text;
    // Panel 0 draws its text from the session, not from the stored one, so it only needs a
    // repaint. The stored text serves panelText.
    if (panel == 0)
        m_statusPanel0->update();
    else if (panel == 1)
        m_statusPanel1->setText(text);
    else
        m_statusPanel2->setText(text);
}

QString TfrmMain::panelText(int panel) const
{
    if (panel < 0 || panel >= int(m_panelTexts.size()))
        return {};
    return m_panelTexts[size_t(panel)];
}

void TfrmMain::sbStatusDrawPanel(QPainter &painter, const QRect &rect)
{
    // Shows one of three states: logged in over https with the lock picture, not logged in, or
    // logged in over another path with the plain user name.
    const QVSession &session = Session();
    const bool secure = session.WebServiceBasePath.startsWith(QLatin1String("https:"));
    QString text;
    int x = 3;
    if (session.LoggedIn && secure) {
        painter.drawImage(rect.topLeft() + QPoint(1, 1), GifResource(QStringLiteral("res_secure")));
        text = TranslatePhrase("frmMain", "frmstring3", QStringLiteral("Secure User")) +
               QStringLiteral(": ") + session.CurrentUser.Login;
        // Moves the text from 3 to 20 to leave room for the picture.
        x = 20;
    } else if (!session.LoggedIn) {
        text = TranslatePhrase("frmMain", "frmstring2", QStringLiteral("Not Logged In"));
    } else {
        text = TranslatePhrase("frmMain", "user", QStringLiteral("User")) + QStringLiteral(": ") +
               session.CurrentUser.Login;
    }
    // The text stands 4 pixels below the bar's top edge.
    const int top = std::max(0, 4 - m_statusPanel0->y());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(rect.left() + x, rect.top() + top, rect.width() - x, rect.height() - top),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// ---- Navigation ----

QString TfrmMain::ModuleImageStem(int moduleId)
{
    // The first part of the picture's file name; PaintModuleEntry adds the state. An empty result
    // means the entry is not painted.
    switch (moduleId) {
    case -2:
        return QStringLiteral("menu-btnlog");
    case -1:
        return QStringLiteral("menu-btntut");
    case 1:
        return QStringLiteral("menu-btnsam");
    case 2:
        return QStringLiteral("menu-btnlm");
    case 3:
        return QStringLiteral("menu-btncb");
    case 8:
        return QStringLiteral("menu-btnum");
    case 9:
        return QStringLiteral("menu-btnqt");
    case 10:
        return QStringLiteral("menu-btnmt");
    case 12:
        return QStringLiteral("menu-btndp");
    case 16:
        return QStringLiteral("menu-btncman");
    case 17:
        return QStringLiteral("menu-btncbil");
    case 18:
        return QStringLiteral("menu-btnclog");
    case 19:
        return QStringLiteral("menu-deployman");
    case 20:
        return QStringLiteral("menu-dropfolder");
    case 21:
        return QStringLiteral("menu-btnvm");
    default:
        return {};
    }
}

QString TfrmMain::CategoryHeaderPicture(int categoryId)
{
    // The names carry their folder, which AddCategoryHeader cuts off again because SkinFilePath
    // adds it.
    switch (categoryId) {
    case -1:
        return QStringLiteral("skin/menu-system.gif");
    case 1:
        return QStringLiteral("skin/menu-services.gif");
    case 2:
        return QStringLiteral("skin/menu-administration.gif");
    case 3:
        return QStringLiteral("skin/menu-reporting.gif");
    case 4:
        return QStringLiteral("skin/menu-integrations.gif");
    default:
        return {};
    }
}

void TfrmMain::BuildModuleMenu()
{
    // The running top edge. A first category with two modules has its header at 60 and its entries
    // at 85 and 108; the next header is at 141.
    int y = 60;
    for (const TModCat &category : std::as_const(Session().ModuleCategories)) {
        // A category without a record counts as 0, which gets a header without a picture.
        AddCategoryHeader(category.Category ? category.Category->ID : 0, y);
        y += 25;
        for (const TMod &module : category.Modules) {
            AddModuleEntry(module.ID, y);
            y += 23;
        }
        y += 10;
    }
}

void TfrmMain::AddCategoryHeader(int categoryId, int top)
{
    auto *header = new QLabel(ui->pnlLeft);
    header->setObjectName(QStringLiteral("imgCategory%1").arg(categoryId));
    header->move(0, top);
    const QString picture = CategoryHeaderPicture(categoryId);
    if (!picture.isEmpty()) {
        const QString path = SkinFilePath(picture.mid(QStringLiteral("skin/").size()));
        QPixmap pixmap;
        // A missing header picture is an error, not a gap: the exception ends the login sequence
        // that asked for the menu.
        if (!QFileInfo::exists(path) || !pixmap.load(path)) {
            header->deleteLater();
            throw std::runtime_error(QStringLiteral("Cannot open file \"%1\"").arg(path).toStdString());
        }
        header->setPixmap(pixmap);
    }
    header->adjustSize();
    header->show();
    // The background is lowered after the header and so ends beneath it; the other way round it
    // would cover the header.
    header->lower();
    ui->imgLeftBack->lower();
}

void TfrmMain::AddModuleEntry(int moduleId, int top)
{
    TNavPicture *image = nullptr;
    TNavPicture *label = nullptr;
    // -1 is no position but asks to repaint an entry that already exists. Any other value makes a
    // new entry at that height.
    if (top == -1) {
        // The two lists run in parallel: the picture and the label of an entry have the same
        // index.
        for (qsizetype i = 0; i < ModuleImages.size() && i < ModuleLabels.size(); ++i) {
            if (controlTag(ModuleImages.at(i)) == moduleId) {
                image = ModuleImages.at(i);
                label = ModuleLabels.at(i);
            }
        }
        // An identifier without an entry is skipped, as in host-application mode, where no menu is
        // built.
        if (!image)
            return;
    } else {
        image = new TNavPicture(ui->pnlLeft);
        image->setObjectName(QStringLiteral("imgModule%1").arg(moduleId));
        image->move(0, top);
        image->setCursor(Qt::PointingHandCursor);
        // The tag carries the module identifier from here to the mouse handlers.
        setControlTag(image, moduleId);
        connect(image, &TNavPicture::mouseDown, this,
                [this, image](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint position) {
                    guarded([&] { ModuleMouseDown(image, button, shift, position.x(), position.y()); });
                });
        ModuleImages.append(image);

        // An empty label laid over the picture. It is raised above it, so it is the one that gets
        // the mouse, and it passes presses on to the picture.
        label = new TNavPicture(ui->pnlLeft);
        label->setObjectName(QStringLiteral("lblModule%1").arg(moduleId));
        label->move(0, top);
        label->setCursor(Qt::PointingHandCursor);
        setControlTag(label, moduleId);
        connect(label, &TNavPicture::mouseEntered, this,
                [this, label] { guarded([&] { ModuleLabelMouseEnter(label); }); });
        connect(label, &TNavPicture::mouseLeft, this,
                [this, label] { guarded([&] { ModuleLabelMouseLeave(label); }); });
        connect(label, &TNavPicture::mouseDown, this,
                [this, label](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint position) {
                    guarded([&] { ModuleLabelMouseDown(label, button, shift, position.x(), position.y()); });
                });
        ModuleLabels.append(label);
        image->show();
        label->show();
        label->raise();
    }
    PaintModuleEntry(image, moduleId);
    // Follows the size of the picture, so the whole entry answers to the mouse.
    label->resize(image->size());
}

void TfrmMain::PaintModuleEntry(TNavPicture *image, int moduleId)
{
    const QString stem = ModuleImageStem(moduleId);
    if (stem.isEmpty())
        return;
    // Under the mouse "3", the open module "1", the others "2". Module 8 when open and not pointed
    // at gives "menu-btnum1.gif".
    const QString suffix =
        image->HelpKeyword == QLatin1String("over")
            ? QStringLiteral("3.gif")
            : (moduleId == Session().CurrentModuleType ? QStringLiteral("1.gif") : QStringLiteral("2.gif"));
    const QString name = stem + suffix;
    QPixmap picture = loadPicture(SkinFilePath(name));
    // A picture that is missing on disk is fetched from the server and then read from disk like
    // the others.
    if (picture.isNull() && DownloadSkinFile(name, true))
        picture = loadPicture(SkinFilePath(name));
    if (picture.isNull()) {
        // The last resort is a drawn entry: the module's name underlined, or the file name that
        // was not found when the user has no such module.
        picture = QPixmap(172, 15);
        picture.fill(bgr(0xE6DFDA));
        QPainter painter(&picture);
        QFont font(QStringLiteral("Verdana"), 9);
        bool found = false;
        QString text = moduleName(moduleId, found);
        font.setUnderline(found);
        if (!found)
            text = name + QStringLiteral(" not found.");
        painter.setFont(font);
        painter.setPen(bgr(0x663203));
        painter.drawText(QRect(29, 1, 172 - 29, 14), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    image->setPixmap(picture);
    image->resize(picture.size());
}

void TfrmMain::ModuleLabelMouseEnter(TNavPicture *sender)
{
    const int tag = controlTag(sender);
    for (qsizetype i = 0; i < ModuleLabels.size() && i < ModuleImages.size(); ++i) {
        if (controlTag(ModuleLabels.at(i)) == tag) {
            // The property serves as the mark for the mouse being over the entry; PaintModuleEntry
            // reads it.
            ModuleImages.at(i)->HelpKeyword = QStringLiteral("over");
            AddModuleEntry(tag, -1);
        }
    }
}

void TfrmMain::ModuleLabelMouseLeave(TNavPicture *sender)
{
    const int tag = controlTag(sender);
    for (qsizetype i = 0; i < ModuleLabels.size() && i < ModuleImages.size(); ++i) {
        if (controlTag(ModuleLabels.at(i)) == tag) {
            // Cleared before the repaint, which would otherwise choose the highlighted picture
            // again.
            ModuleImages.at(i)->HelpKeyword.clear();
            AddModuleEntry(tag, -1);
        }
    }
}

void TfrmMain::ModuleLabelMouseDown(TNavPicture *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                                    int x, int y)
{
    // Turns the label into its picture through the shared index; a label that is not in the list
    // does nothing.
    const qsizetype index = ModuleLabels.indexOf(sender);
    if (index >= 0 && index < ModuleImages.size())
        ModuleMouseDown(ModuleImages.at(index), button, shift, x, y);
}

// Opens what a menu entry stands for. Any mouse button does; the Control key is passed on and
// resets the criteria of the deployments module.
void TfrmMain::ModuleMouseDown(TNavPicture *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                               int x, int y)
{
    Q_UNUSED(button);
    Q_UNUSED(x);
    Q_UNUSED(y);
    QVSession &session = Session();
    const int moduleId = controlTag(sender);
    // A press on the module already open does nothing, unless SAMPage1 has asked for a fresh
    // window. That wish holds for one press only.
    if (moduleId == session.CurrentModuleType && !ForceReopen)
        return;
    ForceReopen = false;
    const bool ctrlHeld = shift.testFlag(Qt::ControlModifier);

    if (moduleId == LogoutEntry) {
        logout(ctrlHeld);
        return;
    }
    if (moduleId == TutorialEntry) {
        const QString address = session.SkinInfo ? session.SkinInfo->SupportURL : QString();
        if (!openExternalAddress(address))
            ShowMessageForm(TranslateText(QStringLiteral("The tutorial could not be opened: no program on "
                                                         "this computer opens its address.")) +
                            QStringLiteral("\n") + address);
        return;
    }

    // Asked before anything changes, so a refusal leaves the menu and the open window as they
    // were.
    if (!mayLeaveCurrentModule())
        return;
    // Made after the question, so the main window is not disabled while the user answers it.
    BusyMainWindow busy(this);
    const int previous = session.CurrentModuleType;
    // Changed before the repaint below, because the pictures are chosen by it. The old value goes
    // to OpenModule, which has to close that window.
    session.CurrentModuleType = moduleId;
    for (const TModCat &category : std::as_const(session.ModuleCategories)) {
        for (const TMod &module : category.Modules)
            AddModuleEntry(module.ID, -1);
    }
    OpenModule(previous, ctrlHeld);
}

void TfrmMain::logout(bool ctrlHeld)
{
    QVSession &session = Session();
    // Both questions come first: until they are answered the session and the windows are
    // untouched.
    if (!mayLeaveCurrentModule())
        return;
    if (WebModuleDirty) {
        const int answer =
            MessageDlg(UnsavedWebModuleChanges() + QStringLiteral("Are you sure you want to Logout?"),
                       MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No});
        if (answer != ModalResult::Yes)
            return;
        // Cleared after the user agreed, or FormCloseQuery would ask about the same changes again
        // when close() runs below.
        ClearWebDirtyState();
        WebModuleLoaded = false;
    }
    const int previous = session.CurrentModuleType;
    session.CurrentModuleType = NoModule;
    // The module window closes while the session is still valid, since it may make a last call to
    // the server on its way out.
    OpenModule(previous, ctrlHeld);
    LogoutSession();
    // Tells FormClose that there is no module left to close and no session left to log out.
    session.LoggedIn = false;
    // The new console comes up on top by itself; nothing here raises another process's window.
    startConsole(ProgramFolder, RestartArguments(true));
    // Leads through closeEvent to endConsole, so the process ends after the new console has been
    // started.
    close();
}

// Opens the module in CurrentModuleType, which the caller has set. previous is the one to close,
// or -1 for none, as right after a login.
void TfrmMain::OpenModule(int previous, bool resetDeploymentCriteria)
{
    QVSession &session = Session();
    const int current = session.CurrentModuleType;

    // The web module loads in the background as soon as another module opens (not on the way out).
    if (current != WebModuleType && current != NoModule && !WebModuleLoaded && WebModule()) {
        // The address in the session is the web module's for the time of the load and is set to
        // the current module's directly after it.
        session.WebModuleURL = GetWebModuleURL(WebModuleType);
        m_webModule->LoadWebModule();
    }
    session.WebModuleURL = GetWebModuleURL(current);

    if (previous != -1) {
        if (QPointer<QWidget> *form = GetModuleForm(previous))
            freeForm(*form);
    }
    // Closing the module may have met the end of the session (its last server call), which ends the
    // console: nothing more opens.
    if (endProcessRequested())
        return;
    session.TemplateValue.reset();

    // -1 as the current module means that the user has no module to start with. The console says
    // so and ends.
    if (current == -1) {
        ShowMessageForm(
            TranslatePhrase("frmMain", "QVMessage4",
                            QStringLiteral("This account does not have a valid starting module. "
                                           "Please have your account admin correct this problem.")));
        endConsole();
        return;
    }

    if (m_notAvailable) {
        m_notAvailable->hide();
        m_notAvailable->deleteLater();
    }
    // A type without a form variable opens nothing. The previous window has been closed by now,
    // which is all that leaving the console needs.
    QPointer<QWidget> *form = GetModuleForm(current);
    if (!form)
        return;
    // A window of the same type may still be there; only one for each type is kept.
    if (*form)
        freeForm(*form);

    if (current != WebModuleType) {
        ui->pnlMain->show();
        ui->pnlMain->raise();
        ui->pnlBanner->hide();
        ui->pnlWebBrowser->hide();
        const ModuleRegistry::Factory factory = ModuleRegistry::factory(current);
        // A known type without a window says so in the panel and in the status bar, so the user
        // does not face an empty area.
        if (!factory) {
            showModuleNotAvailable(reportModuleNotAvailable(current));
            return;
        }
        // Lives until this method returns, so it covers the creation and the first showing of the
        // window.
        TPacifier busy(this, true, TranslateText(QStringLiteral("Requesting Data...")), true);
        if (m_webModule) {
            if (QWidget *browser = m_webModule->WebBrowser())
                browser->lower();
            // Whatever plays in the web module stops while another module covers it; the web
            // branch below starts it again.
            if (WebModuleLoaded)
                m_webModule->SetWebMediaPlaying(false);
        }
        QWidget *window = factory(ui->pnlMain);
        if (!window)
            return;
        *form = window;
        if (current == DeploymentsModule && resetDeploymentCriteria && moduleHooks().resetDeploymentCriteria)
            moduleHooks().resetDeploymentCriteria(window);
        // Sized before it is shown, so the user does not see it change.
        fitIntoMainPanel(window);
        window->show();
        window->raise();
        return;
    }

    // The web module comes here only if the registry also has a form variable for it, because the
    // test above leaves the method otherwise.
    ui->pnlMain->hide();
    ui->pnlBanner->show();
    ui->pnlWebBrowser->show();
    ui->pnlWebBrowser->raise();
    // Null when no web module was provided or it could not be made; the browser panel then stays
    // empty and the status bar tells why.
    if (!WebModule()) {
        reportModuleNotAvailable(current);
        return;
    }
    if (QWidget *browser = m_webModule->WebBrowser()) {
        browser->show();
        browser->raise();
    }
    m_webModule->LoadWebModule();
    m_webModule->SetWebMediaPlaying(true);
    m_webModule->SetContextMenuTrimming(true);
}

QPointer<QWidget> *TfrmMain::GetModuleForm(int moduleId, QString *className) const
{
    // The class name is given on request and also for a type that has no form variable.
    if (className)
        *className = ModuleRegistry::windowClassName(moduleId);
    return ModuleRegistry::formVariable(moduleId);
}

void TfrmMain::ClearWebDirtyState()
{
    WebModuleDirty = false;
    DirtyDocuments.clear();
}

// ---- Failures and helpers ----

void TfrmMain::HandleAppException(QObject *sender, std::exception_ptr error)
{
    Q_UNUSED(sender);
    if (!error)
        return;
    // Closed before any message, so it does not stand in front of it.
    if (frmProgress)
        StopProgress();

    QString message;
    QString detail;
    // Thrown again to sort it by type. The specific types stand before std::exception, which would
    // take them first if they derive from it.
    try {
        std::rethrow_exception(error);
    } catch (const EAbort &) {
        // An abort is a quiet end of an action: no message and no error mark.
        return;
    } catch (const qv::soap::ERemotableException &fault) {
        int code = 0;
        int second = 0;
        ParseFaultDetail(fault, code, second);
        // The server's detail is added only when the program folder's path contains "execution".
        if (ProgramFolder.trimmed().contains(QLatin1String("execution")))
            detail = ServerErrorDetail(fault.message());
        if (code == TokenInvalidFault) {
            ShowMessageForm(TranslatePhrase(
                "frmMain", "QVMessage5",
                QStringLiteral(
                    "Your session has been bumped due to inactivity or your account has logged in on "
                    "another computer. Your completed work has not been lost, however you will need "
                    "to login again to continue.")));
            // A new console, not embedded, on the same server.
            startConsole(ProgramFolder, RestartArguments(false));
            // Ends directly and not through close(): the session is no longer valid, so there is
            // nothing to log out and no question to ask.
            endConsole();
            return;
        }
        message = fault.message();
    } catch (const qv::soap::ESoapError &failure) {
        message = failure.message();
    } catch (const std::exception &failure) {
        message = QString::fromUtf8(failure.what());
    } catch (...) {
        message = QStringLiteral("Unknown failure");
    }

    ShowMessageForm(
        TranslatePhrase("frmMain", "frmstring4", QStringLiteral("Error:") + ServerErrorText(message)) +
        detail);
    // Added to the text already there, so "Idle" becomes "Idle (Error)".
    setPanelText(2, panelText(2) + QStringLiteral(" (") +
                        TranslatePhrase("frmMain", "frmstring4", QStringLiteral("Error")) + QLatin1Char(')'));
}

void TfrmMain::ParseFaultDetail(const qv::soap::ERemotableException &error, int &code, int &second)
{
    const TFaultDetail detail = ReadFaultDetail(error.detail());
    code = detail.Code;
    // Always 0; only the code is taken from the detail.
    second = 0;
    // Stored only when the fault brings a policy, so one received earlier is kept.
    if (detail.Policy)
        Session().PasswordPolicy = detail.Policy;
}

void TfrmMain::ShowMessageForm(const QString &text)
{
    defaultShowMessageForm(text, this);
}

void TfrmMain::StartProgress(QWidget *parent)
{
    // Let go first, since the assignment alone would make the new window while the old one still
    // stands.
    frmProgress.reset();
    frmProgress = std::make_unique<TfrmProgress>(parent);
}

void TfrmMain::StopProgress()
{
    frmProgress.reset();
}

QImage TfrmMain::GifResource(const QString &resourceName)
{
    // Also called here so that a picture can be read before any main window has been made.
    initResources();
    QImageReader reader(QStringLiteral(":/res/") + resourceName, "GIF");
    // A name that is not among the resources gives a null image.
    return reader.read();
}

void TfrmMain::LoadGifResource(QLabel *image, const QString &resourceName)
{
    if (image)
        image->setPixmap(QPixmap::fromImage(GifResource(resourceName)));
}

void TfrmMain::LoadThumbnail(const QString &address, QLabel *image)
{
    if (!image)
        return;
    // Filled by the request, whose data is decoded only after the call has returned.
    std::unique_ptr<QBuffer> stream;
    bool received = runBlockingKeepingUiAlive([&] { return HttpGet(address, stream); });
    QImage picture;
    if (received && stream) {
        picture.loadFromData(stream->data(), pictureFormat(address));
        // Data that is no picture counts as not received, so both failures end with the same
        // replacement picture.
        received = !picture.isNull();
    }
    if (!received)
        picture = GifResource(QStringLiteral("res_nopreviewimage"));
    QPixmap shown = QPixmap::fromImage(picture);
    // Halved once, not fitted to 180: 400 by 300 becomes 200 by 150.
    if (shown.width() > 180)
        shown = shown.scaled(shown.width() / 2, shown.height() / 2, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    image->setPixmap(shown);
    image->resize(shown.size());
    image->setVisible(true);

    // Only the send wizard has a panel to fit to the thumbnail, and only while it is the current
    // module.
    if (Session().CurrentModuleType == SendMessageModule) {
        const auto &fit = moduleHooks().sendWizard.fitThumbnailPanel;
        if (QWidget *sendMessage = ModuleRegistry::formVariable(SendMessageModule)->data();
            sendMessage && fit)
            fit(sendMessage, image->height() + 2);
    }
}

void TfrmMain::ShowHelp(const QString &topic)
{
    Q_UNUSED(topic);
}

void TfrmMain::InitUserManForm()
{
    const auto &init = moduleHooks().initUserManager;
    // Without an open user manager window, or without its hook, nothing happens.
    if (QWidget *userMan = ModuleRegistry::formVariable(UserManModule)->data(); userMan && init)
        init(userMan, Session().SessionToken());
}

void TfrmMain::LoadClientLogo()
{
    QImage logo;
    const bool received = runBlockingKeepingUiAlive([&] { return FetchClientLogo(logo); });
    // Nothing received is no error: the product picture stays.
    if (!received)
        return;
    // Received but unreadable is a different case, and the user is told about it.
    if (logo.isNull()) {
        ShowMessage(
            TranslatePhrase("frmMain", "QVMessage3",
                            QStringLiteral("Client logo is corrupt. Please upload a new logo in Client "
                                           "Manager.")));
        return;
    }
    ui->imgClient->setPixmap(QPixmap::fromImage(logo));
    ui->imgClient->setVisible(true);
}

void TfrmMain::OpenCreativeFromCommandLine()
{
    if (const auto &open = shellWindowHooks().openCreativeFromCommandLine)
        open(*this);
}

void TfrmMain::RepaintStatusBar()
{
    // The panel draws the login state from the session, so it has to be repainted when that
    // changes.
    m_statusPanel0->update();
    ui->sbStatus->update();
}

QStringList TfrmMain::RestartArguments(bool keepHost) const
{
    // Carries over the server path and, when asked, the host window. No user or token is passed,
    // so the new console starts with its login window.
    QStringList arguments;
    if (!CmdServicePath.isEmpty())
        arguments << QStringLiteral("wspath:") + CmdServicePath;
    if (keepHost && HostWindow != 0)
        arguments << QStringLiteral("axwnd:") + QString::number(HostWindow);
    return arguments;
}

// ---- Host, other consoles, closing ----

WindowHandle TfrmMain::Handle() const
{
    // 0 once the endpoint has been closed.
    return m_endpoint ? m_endpoint->handle() : 0;
}

void TfrmMain::endConsole()
{
    // The socket other consoles find this one by goes first: ending at once skips the destructors.
    m_endpoint.reset();
    // The web engine is ended on purpose, not left to notice that its console has gone.
    endWebModule();
    endProcess(0);
}

void TfrmMain::tmrAXTimer()
{
    if (HostWindow == 0) {
        // The host is known from the command line alone, so without one the checks can stop for
        // good.
        m_tmrAX->stop();
        return;
    }
    // An embedded console must not outlive its host, whose end gives it no close event.
    if (HostLink::windowExists(HostWindow) == false)
        endConsole();
}

void TfrmMain::dispatchMessage(quint32 message, qint64 wParam, qint64 lParam)
{
    // The numbers arrive as 64 bits and are cut to 32 where an identifier is expected. Unknown
    // messages are ignored.
    switch (message) {
    case HostLink::MsgOtherInstance:
        OtherInstance(wParam, lParam);
        break;
    case HostLink::MsgSAMPage1:
        SAMPage1();
        break;
    case HostLink::MsgSAMSetCreative:
        SAMSetCreative(qint32(wParam), qint32(lParam));
        break;
    case HostLink::MsgSAMPage2:
        SAMPage2();
        break;
    case HostLink::MsgSAMSetList:
        SAMSetList(qint32(lParam));
        break;
    case HostLink::MsgClose:
        close();
        break;
    default:
        break;
    }
}

bool TfrmMain::NotifyOtherInstances(int flag)
{
    // Sent along, so the receiver knows which console spoke and can leave it out of its count.
    // Flag 0 announces a start and 1 an end.
    const WindowHandle own = Handle();
    const QList<WindowHandle> others = FindWindowsByClass(own, 0);
    for (WindowHandle other : others)
        ConsoleWindowEndpoint::postMessage(other, HostLink::MsgOtherInstance, flag, qint64(own));
    return !others.isEmpty();
}

void TfrmMain::OtherInstance(qint64 flag, qint64 sender)
{
    const QVSession &session = Session();
    // A console has started: the client's name goes into the title so that the windows can be told
    // apart.
    if (flag != 1) {
        if (!session.CurrentClient.Name.isEmpty())
            setApplicationTitle(session.CurrentClient.Name + QStringLiteral(" - ") + productName());
        OtherInstancesRunning = true;
        return;
    }
    // The sender still exists while its farewell is being handled, so it is left out of the
    // search. Only when no other remains does the title go back to the product name.
    if (FindWindowsByClass(Handle(), WindowHandle(sender)).isEmpty()) {
        OtherInstancesRunning = false;
        setApplicationTitle(productName());
    }
}

void TfrmMain::SAMPage1()
{
    // Without a menu there is no entry to press.
    if (ModuleImages.isEmpty())
        return;
    // The first entry is used when the user has no send module.
    TNavPicture *entry = ModuleImages.constFirst();
    for (TNavPicture *image : std::as_const(ModuleImages)) {
        if (controlTag(image) == SendMessageModule)
            entry = image;
    }
    // Makes ModuleMouseDown start the send module afresh even when it is the open one.
    ForceReopen = true;
    ModuleMouseDown(entry, Qt::LeftButton, Qt::NoModifier, 0, 0);
}

void TfrmMain::SAMSetCreative(qint32 categoryId, qint32 creativeId)
{
    const auto &select = moduleHooks().sendWizard.selectCreative;
    // Works on a window that SAMPage1 or the user has opened before; without one the message has
    // no effect.
    if (QWidget *sendMessage = ModuleRegistry::formVariable(SendMessageModule)->data(); sendMessage && select)
        select(sendMessage, categoryId, creativeId);
}

void TfrmMain::SAMPage2()
{
    QVSession &session = Session();
    const SendWizardHooks &hooks = moduleHooks().sendWizard;
    if (QWidget *sendMessage = ModuleRegistry::formVariable(SendMessageModule)->data();
        sendMessage && hooks.nextFromCreatives)
        hooks.nextFromCreatives(sendMessage);
    // Without a chosen creative the lists already selected are kept.
    if (!session.CurrentCreative)
        return;
    if (hooks.showCreativeOnRecipients)
        hooks.showCreativeOnRecipients(session.CurrentCreative->Name);
    // Emptied for the selection that follows; SAMSetList then adds to it one list at a time.
    session.SelectedLists.clear();
}

void TfrmMain::SAMSetList(qint32 listId)
{
    QVSession &session = Session();
    session.WebSelectedListID = 0;
    // Added with an empty name at first; the name is filled in from the server's answer below.
    session.SelectedLists.append(TSelList{listId, QString()});
    // The service is made at its first use and kept in the session.
    if (!session.ListManagerService)
        CreateListManagerService();
    QVWebServices::ArrayOfQVQList lists;
    QVWebServices::ArrayOfQVQField fields;
    QVWebServices::ArrayOfQVQListCategory categories;
    session.ListManagerService->GetListsAndFields(session.SessionToken(), 0, {}, lists, fields, categories);
    bool found = false;
    for (const auto &list : std::as_const(lists)) {
        if (list && list->ID == listId) {
            session.SelectedLists.last().Name = list->Name;
            found = true;
        }
    }
    // The window is told of the change only when the list was found and has its name.
    if (!found)
        return;
    if (const auto &changed = moduleHooks().sendWizard.selectedListsChanged)
        changed();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // Stays false when the question ends in an exception, and the window then remains open.
    bool closing = false;
    guarded([&] { closing = FormCloseQuery(); });
    if (!closing) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

bool TfrmMain::FormCloseQuery()
{
    // Before the login there is no module window to ask. The module comes first, and the web
    // module's changes are asked about only if it agrees.
    if (Session().LoggedIn && !mayLeaveCurrentModule())
        return false;
    if (!WebModuleDirty)
        return true;
    return MessageDlg(UnsavedWebModuleChanges() + QStringLiteral("Are you sure you want to exit?"),
                      MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) == ModalResult::Yes;
}

void TfrmMain::FormClose()
{
    // Told while the endpoint still exists, because endConsole closes it.
    NotifyOtherInstances(1);
    QVSession &session = Session();
    // After a logout this is false already, so the module and the session are not ended a second
    // time.
    if (session.LoggedIn) {
        const int previous = session.CurrentModuleType;
        session.CurrentModuleType = NoModule;
        // The console ends whatever the module window does on its way out.
        try {
            OpenModule(previous, false);
        } catch (...) {
        }
        // In host-application mode the session is left open on the server.
        if (!HostAppMode)
            LogoutSession();
    }
    endConsole();
}

// ---- Controls ----

QFrame *TfrmMain::pnlApp() const
{
    // The controls returned from here on belong to the window and end with it; callers must not
    // delete them.
    return ui->pnlApp;
}
QFrame *TfrmMain::pnlLeft() const
{
    return ui->pnlLeft;
}
QFrame *TfrmMain::pnlMain() const
{
    return ui->pnlMain;
}
QFrame *TfrmMain::pnlWebBrowser() const
{
    return ui->pnlWebBrowser;
}
QFrame *TfrmMain::pnlBanner() const
{
    return ui->pnlBanner;
}
QFrame *TfrmMain::pnlWebPanel() const
{
    return ui->pnlWebPanel;
}
QFrame *TfrmMain::pnlCopyright() const
{
    return ui->pnlCopyright;
}
QLabel *TfrmMain::lblMessage() const
{
    return ui->lblMessage;
}
QLabel *TfrmMain::lblVersion() const
{
    return ui->lblVersion;
}
QLabel *TfrmMain::lblCopyright() const
{
    return ui->lblCopyright;
}
QLabel *TfrmMain::lbltopcolor() const
{
    return ui->lbltopcolor;
}
QLabel *TfrmMain::imgClient() const
{
    return ui->imgClient;
}
QLabel *TfrmMain::imgLogo() const
{
    // This logo and bannerBG follow the width of pnlMain in eventFilter.
    return ui->imgLogo;
}
QLabel *TfrmMain::bannerBG() const
{
    return ui->bannerBG;
}
QLabel *TfrmMain::imgLeftBack() const
{
    return ui->imgLeftBack;
}
QLabel *TfrmMain::bannerBGwb() const
{
    // This banner and imgLogowb follow pnlBanner instead, the panel shown above the web module.
    return ui->bannerBGwb;
}
QLabel *TfrmMain::imgLogowb() const
{
    return ui->imgLogowb;
}
QStatusBar *TfrmMain::sbStatus() const
{
    return ui->sbStatus;
}
