/*
 * Shows a web module in a window of its own, with a banner and a message panel that can be raised
 * over the page. OpenCreativeFromCommandLine puts the module's address and parameters into the
 * session before it shows the window, because showing it runs FormShow and LoadURL, which build
 * the page address from the session. The browser's signals come back as load errors, console
 * messages and downloads. Closing the window closes the main window first and depends on its
 * answer.
 */
#include "shell/frmWebBrowser.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "server/QVUtils.h"
#include "server/WebHelpers.h"
#include "shell/BrowserControl.h"
#include "shell/ConsoleProtocol.h"
#include "shell/frmMain.h"

#include "ui_frmWebBrowser.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace {

constexpr int WebModuleType = 3;

// An invalid colour leaves its palette entry as it was. The background is filled only when a valid
// one is given, so paint(label, QColor(), Qt::black) sets the text colour and turns filling off.
// setColor without a colour group writes to all groups, so the colours also hold for a disabled
// widget.
void paint(QWidget *widget, const QColor &background, const QColor &text = QColor())
{
    QPalette palette = widget->palette();
    if (background.isValid())
        palette.setColor(QPalette::Window, background);
    if (text.isValid())
        palette.setColor(QPalette::WindowText, text);
    widget->setPalette(palette);
    widget->setAutoFillBackground(background.isValid());
}

// A file of the skin folder beside the program, matched without letter case when no file has exactly
// that name (the skin's names come from a case-blind platform).
QString skinPicture(const QString &fileName)
{
    if (frmMain)
        return frmMain->SkinFilePath(fileName);
    const QString folder = ProgramSkinFolder();
    const QStringList matches =
        QDir(folder).entryList({fileName}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    // With no match the name is joined on as given, so the path may not exist; SetSkin and
    // loadPicture test for the file themselves.
    return folder + (matches.isEmpty() ? fileName : matches.constFirst());
}

// A missing file gives a null pixmap, and setting that on a label clears the label.
QPixmap loadPicture(const QString &path)
{
    QPixmap picture;
    if (QFileInfo::exists(path))
        picture.load(path);
    return picture;
}

} // namespace

TfrmWebBrowser::TfrmWebBrowser(const QString &cmdToken, QWidget *mainWindow, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::TfrmWebBrowser>()), m_cmdToken(cmdToken),
      m_mainWindow(mainWindow)
{
    ui->setupUi(this);
    resize(572, 445);
    paint(this, QColor(0xF0, 0xF2, 0xF4));
    // Black also while pnlBase is disabled, as it is by design.
    paint(ui->lblMessage, QColor(), Qt::black);
    QFont messageFont = ui->lblMessage->font();
    messageFont.setPixelSize(27);
    ui->lblMessage->setFont(messageFont);
    // bannerBG and imgLogo are placed by eventFilter, which needs the banner's resize events.
    ui->pnlBanner->installEventFilter(this);

    BrowserControl *browser = ui->ChromiumBrowser;
    // Handled from the event loop, not inside the engine's callbacks: both may open a dialog.
    connect(
        browser, &BrowserControl::consoleMessage, this,
        [this](QWebEnginePage::JavaScriptConsoleMessageLevel, const QString &message, int line,
               const QString &source) { ChromiumBrowserConsoleMessage(message, source, line); },
        Qt::QueuedConnection);
    connect(browser, &BrowserControl::loadError, this, &TfrmWebBrowser::ChromiumBrowserLoadError);
    // The signal belongs to the profile, which several pages can share, so only downloads started
    // by this window's own page are taken.
    connect(browser->page()->profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest *download) {
                if (download && download->page() == ui->ChromiumBrowser->page())
                    ChromiumBrowserDownloadUpdated(download);
            });

    // The control's first address, set before the window is shown: the engine's view then joins the
    // window before it is mapped. Joining later makes the window anew, which on X11 loses the
    // maximized state it was shown with.
    browser->setUrl(QUrl(QStringLiteral("about:blank")));

    SetSkin();
}

TfrmWebBrowser::~TfrmWebBrowser() = default;

// The session's skin colour is applied only when the session has skin data. For the logo the PNG
// goes before the GIF, and with neither file the label keeps what it has. The banner background is
// replaced in every case, with an empty picture when its file is missing.
void TfrmWebBrowser::SetSkin()
{
    applyWindowSkin(this);
    if (const auto &skin = Session().SkinInfo) {
        const QColor panel = colorFromSkinText(skin->UIColor1);
        paint(ui->pnlBanner, panel);
        paint(ui->lblMessage, panel, Qt::black);
    }
    const QString png = skinPicture(QStringLiteral("applogo.png"));
    const QString gif = skinPicture(QStringLiteral("applogo.gif"));
    if (QFileInfo::exists(png))
        ui->imgLogo->setPixmap(loadPicture(png));
    else if (QFileInfo::exists(gif))
        ui->imgLogo->setPixmap(loadPicture(gif));
    ui->bannerBG->setPixmap(loadPicture(skinPicture(QStringLiteral("topbanner.gif"))));
}

// Spontaneous show events come from the window system, for example when a minimized window is
// restored. Skipping them keeps the page from being loaded again, which would lose what the user
// has done in it.
void TfrmWebBrowser::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmWebBrowser::FormShow()
{
    raise();
    activateWindow();
    LoadURL();
}

void TfrmWebBrowser::LoadURL()
{
    const QVSession &session = Session();
    if (session.WebModuleURL.isEmpty()) {
        ShowMessage(QStringLiteral("The selected module is not configured correctly.\n"
                                   "Please contact the System Administrator."),
                    QStringLiteral("(BLANK URL)"));
        return;
    }
    // An empty message hides the panel an earlier failure may have left over the browser.
    // ShowMessage returns early for it, so the status bar text stays as it was.
    ShowMessage(QString(), QString());
    // The token of the command line goes before the session's. The finished address is kept in
    // m_moduleAddress because console messages are later checked against it.
    const QString token = !m_cmdToken.isEmpty() ? m_cmdToken : session.SessionToken();
    m_moduleAddress = QUrl(webBrowserAddress(session.WebModuleURL, token, session.WebModuleParams));
    ui->ChromiumBrowser->load(m_moduleAddress);
}

void TfrmWebBrowser::ShowMessage(const QString &message, const QString &status)
{
    if (message.isEmpty()) {
        ui->lblMessage->hide();
        ui->pnlBase->hide();
        return;
    }
    ui->lblMessage->setText(TranslateText(message));
    ui->lblMessage->show();
    // The message panel is brought over the browser so that the message is seen.
    ui->pnlBase->show();
    ui->pnlBase->raise();
    if (StatusPanels *panels = statusPanels())
        panels->setPanelText(2, QStringLiteral(" Status: ") + status);
    // Lets the message be painted now, before control returns to the event loop. User input stays
    // queued until later, so no click or key can start another action in the middle of this call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// isLoadErrorLeftToPage decides from the failed address whether the window stays quiet. Otherwise
// the message covers the page, and the status is built from the module address in the session, not
// from the address that failed.
void TfrmWebBrowser::ChromiumBrowserLoadError(const QUrl &failedUrl, int errorCode, const QString &errorText)
{
    Q_UNUSED(errorCode);
    Q_UNUSED(errorText);
    if (isLoadErrorLeftToPage(failedUrl.toString(), false))
        return;
    ShowMessage(loadErrorMessage(), loadErrorStatus(Session().WebModuleURL));
}

// The page reaches the console through its console output. A message is acted on only when the
// check of the module address, the browser's current address and the message's source passes; one
// that fails is still reported through consoleMessageRead, with false.
void TfrmWebBrowser::ChromiumBrowserConsoleMessage(const QString &message, const QString &source, int line)
{
    Q_UNUSED(line);
    const bool trusted = isConsoleMessageTrusted(m_moduleAddress, ui->ChromiumBrowser->url(), source);
    if (trusted)
        handleBrowserWindowMessage(message);
    Q_EMIT consoleMessageRead(message, trusted);
}

void TfrmWebBrowser::ChromiumBrowserDownloadUpdated(QWebEngineDownloadRequest *download)
{
    const QUrl address = download->url();
    // The console fetches the file itself, into the file the user picks.
    download->cancel();
    // The address is captured by value because the call runs later from the event loop, when the
    // request object may be gone. Queueing also keeps the file dialog out of the engine's signal.
    QMetaObject::invokeMethod(
        this, [this, address] { SaveDownload(address); }, Qt::QueuedConnection);
}

// Each return is preceded by downloadFinished, so a listener hears of the outcome. The file name
// is empty when the address is not a web address or the dialog was cancelled; otherwise it is the
// chosen file, with saved telling whether it was written.
void TfrmWebBrowser::SaveDownload(const QUrl &address)
{
    if (!isWebAddress(address)) {
        Q_EMIT downloadFinished(address, QString(), false);
        return;
    }
    QString fileName = downloadFileName(address.toString());
    if (!SaveDialog1Execute(fileName)) {
        Q_EMIT downloadFinished(address, QString(), false);
        return;
    }
    bool saved = false;
    {
        // busy lives only in this inner block, so it is destroyed before the error dialog below
        // opens.
        TPacifier busy(this, true, TranslateText(QStringLiteral("Downloading...")), true);
        std::unique_ptr<QBuffer> stream;
        bool received = false;
        try {
            const QString url = address.toString(QUrl::FullyEncoded);
            // stream is declared outside the call so that the bytes can be read after it returns.
            // A std::exception from the transfer counts as nothing received.
            received = runBlockingKeepingUiAlive([&] { return HttpGet(url, stream); });
        } catch (const std::exception &) {
            received = false;
        }
        if (received && stream) {
            // QSaveFile writes to a temporary file and replaces the chosen one only in commit().
            // If 600 of 1000 bytes are written, commit() is skipped and an existing file keeps its
            // content. An empty reply passes, as 0 equals 0, and leaves an empty file.
            QSaveFile file(fileName);
            if (file.open(QIODevice::WriteOnly)) {
                const QByteArray &bytes = stream->data();
                saved = file.write(bytes) == bytes.size() && file.commit();
            }
        }
    }
    // A file that did not arrive is not left to look like it did.
    if (!saved)
        MessageDlg(TranslateText(QStringLiteral("The file could not be downloaded.")), MsgDlgType::Error,
                   MsgDlgBtn::OK);
    Q_EMIT downloadFinished(address, fileName, saved);
}

// fileName goes in as the proposed name and comes back as the chosen path. It is left unchanged
// when the dialog is cancelled or yields no file, and the result is then false.
bool TfrmWebBrowser::SaveDialog1Execute(QString &fileName)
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

void TfrmWebBrowser::closeEvent(QCloseEvent *event)
{
    // Closing this window closes the console. When the main window stays open (the user kept unsaved
    // changes), this window stays too, so that the console is never left running without a window.
    if (m_mainWindow && !m_mainWindow->close()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

// Stretches the background to the banner's width and keeps the logo 10 pixels from the right edge:
// with a banner of 800 and a logo of 120 its x becomes 670. The event is still passed on, so the
// banner handles its own resize as usual.
bool TfrmWebBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->pnlBanner && event->type() == QEvent::Resize) {
        const int width = ui->pnlBanner->width();
        ui->bannerBG->resize(width, ui->bannerBG->height());
        ui->imgLogo->move(width - ui->imgLogo->width() - 10, ui->imgLogo->y());
    }
    return QWidget::eventFilter(watched, event);
}

BrowserControl *TfrmWebBrowser::ChromiumBrowser() const
{
    return ui->ChromiumBrowser;
}

QFrame *TfrmWebBrowser::pnlBase() const
{
    return ui->pnlBase;
}

QFrame *TfrmWebBrowser::pnlBanner() const
{
    return ui->pnlBanner;
}

QLabel *TfrmWebBrowser::lblMessage() const
{
    return ui->lblMessage;
}

QLabel *TfrmWebBrowser::bannerBG() const
{
    return ui->bannerBG;
}

QLabel *TfrmWebBrowser::imgLogo() const
{
    return ui->imgLogo;
}

// The window gets no parent and deletes itself once a close is accepted, so the caller must not
// delete it, and the returned pointer is valid only until then. main is handed over as the window
// to be closed along with it.
TfrmWebBrowser *OpenCreativeFromCommandLine(TfrmMain &main)
{
    QVSession &session = Session();
    session.WebModuleURL = GetWebModuleURL(WebModuleType);
    session.WebModuleParams = creativeParams(main.CmdCreativeID, main.CmdCreativeCategoryID);
    auto *window = new TfrmWebBrowser(main.CmdToken, &main);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->showMaximized();
    return window;
}
