/*
 * Shows the loading window while the client version and the required files are checked, and holds
 * the steps by which the program replaces itself with a newer copy. FormShow starts vertimer; its
 * tick, or the first paint, runs checkVersion, then checkRequiredFiles, and Timer1 accepts the
 * dialog, while failures leave through endNow with an Abort result. Timer2 limits the whole wait.
 * m_finished is shared by these paths and keeps the window from being closed early. An update runs
 * across processes: DownloadAndStartUpdate starts the ".new" copy, and FinishSelfUpdate in that
 * copy puts it in place under the usual name and starts it again.
 */
#include "shell/frmLoading.h"

#include "shell/AppEnd.h"
#include "shell/CommandLine.h"
#include "shell/HostLink.h"
#include "shell/HttpsDownload.h"
#include "shell/RequiredFiles.h"
#include "shell/ShellWindows.h"
#include "shell/StartupSkin.h"
#include "ui_frmLoading.h"

#include "platform/ConsoleWindow.h"
#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/WebHelpers.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/frmShowQVMessage.h"

#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int FirstTickMs = 50;
// The window closes as soon as what is pending has been handled: waiting longer only delays the
// login window.
constexpr int CloseTickMs = 0;
// In milliseconds: 3600000 is one hour.
constexpr int GiveUpAfterMs = 3600000;
constexpr int RetryEveryMs = 50;
constexpr int NoticeMs = 4000;

// Guards updateStarter, which setUpdateStarter writes and startProgram reads.
QMutex starterMutex;
ProgramStarter updateStarter;

bool startProgram(const QString &program, const QStringList &arguments, const QString &folder)
{
    // The starter is copied under the lock and called after its release, so a starter that itself
    // calls setUpdateStarter does not deadlock.
    ProgramStarter starter;
    {
        QMutexLocker lock(&starterMutex);
        starter = updateStarter;
    }
    if (starter)
        return starter(program, arguments, folder);
    return startDetachedAlone(program, arguments, folder);
}

QString productName()
{
    const auto &skin = Session().SkinInfo;
    return skin ? skin->ProductName : QString();
}

// Tries the step every RetryEveryMs until it succeeds or the time is up.
bool retryFor(int limitMs, const std::function<bool()> &step)
{
    // The step runs before the time is checked, so it gets one try even with a limit of 0. With a
    // limit of 100 the tries come at about 0, 50 and 100 ms. The calling thread is blocked
    // meanwhile.
    const QDeadlineTimer deadline(limitMs);
    for (;;) {
        if (step())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(RetryEveryMs);
    }
}

// True when nothing is left at the path, also when nothing was there to begin with. A dangling
// link still counts as present, though exists() is false for it.
bool removeFile(const QString &path)
{
    return QFile::remove(path) || !(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
}

void updateFailed()
{
    MessageDlg(QStringLiteral("Failed to update client! Please reinstall the application."),
               MsgDlgType::Error, MsgDlgBtn::OK);
    endProcess(0);
}

} // namespace

// Used both to name the download and to find the leftover later, so the two must keep agreeing.
// The ".new" ending is also what FinishSelfUpdate looks for in the running program's name.
QString UpdateFileName()
{
    return QLatin1String(ProgramFileName) + QStringLiteral(".new");
}

// An empty starter brings back the default, startDetachedAlone.
void setUpdateStarter(ProgramStarter starter)
{
    QMutexLocker lock(&starterMutex);
    updateStarter = std::move(starter);
}

// Judges the web service address that the update instruction came from; the download's own address
// is tested separately in DownloadAndStartUpdate.
bool UpdateInstructionTrusted(const QString &webServiceBasePath)
{
    return IsHttpsAddress(webServiceBasePath);
}

// False covers three cases alike: an address that is not https, a failed download and a program
// that did not start.
bool DownloadAndStartUpdate(const QString &url, const QString &programFolder)
{
    // The program that is started next must come over a verified connection.
    if (!IsHttpsAddress(url))
        return false;
    const QString file = besideFolder(programFolder, UpdateFileName());
    if (!DownloadFileHttps(url, file))
        return false;
    // A freshly downloaded file normally has no execute bit, and the start below would fail
    // without it. The bits are added to the permissions already there.
    QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ExeUser);
    return startProgram(file, {}, programFolder);
}

// Plays two parts, chosen by the running file's name. As the ".new" copy it installs itself, asks
// the process to end and returns false, whether or not that worked. Under any other name it clears
// away the leftover download; true then means that one was found, not that its removal succeeded.
bool FinishSelfUpdate(const QString &runningProgram, const QString &programFolder,
                      const QStringList &commandLineArgs, quint64 ownHandle,
                      const std::function<void()> &closeOthers, int retryForMs)
{
    const QFileInfo running(runningProgram);
    // Only the file's own name marks the downloaded copy: a folder named "x.new" is no update.
    const QString name = running.fileName();
    if (name.contains(QLatin1StringView(".new"))) {
        // Other consoles may still be using the old program file. The posted message only asks
        // them to close, so the removal and the copy below are retried for a while.
        if (closeOthers) {
            closeOthers();
        } else {
            for (const WindowHandle window : FindWindowsByClass(ownHandle, 0))
                ConsoleWindowEndpoint::postMessage(window, HostLink::MsgClose, 0, 0);
        }

        QString oldName = name;
        // Cuts the first ".new", four characters, out of the name: "console.new" becomes
        // "console".
        oldName.remove(oldName.indexOf(QLatin1StringView(".new"), 0, Qt::CaseInsensitive), 4);
        // The old file is looked for beside the running copy, the target in the program folder
        // under the fixed program name; the two paths can differ.
        const QString old = besideFolder(running.path(), oldName);
        const QString target = besideFolder(programFolder, QLatin1String(ProgramFileName));

        if (QFileInfo::exists(old))
            retryFor(retryForMs, [&] { return removeFile(old); });
        // QFile::copy does not overwrite, so a target that could not be removed, or that has
        // another name than the old file, ends the update here.
        if (QFileInfo::exists(target)) {
            updateFailed();
            return false;
        }
        retryFor(retryForMs, [&] { return QFile::copy(runningProgram, target); });
        if (!QFileInfo::exists(target)) {
            updateFailed();
            return false;
        }
        // The console started here runs under its usual name, so its own call of this function
        // takes the leftover branch below.
        startConsole(programFolder.endsWith(u'/') ? programFolder : programFolder + u'/',
                     RestartArguments(commandLineArgs));
        endProcess(0);
        return false;
    }

    // Only the console's own download is a leftover: other files that happen to end in ".new" are
    // the user's.
    const QString leftover = besideFolder(programFolder, UpdateFileName());
    const QFileInfo info(leftover);
    if (!info.isFile() && !info.isSymLink())
        return false;
    // The process that ran from this file may not have ended yet, hence the retries.
    retryFor(retryForMs, [&] { return removeFile(leftover); });
    return true;
}

TfrmLoading::TfrmLoading(const QString &programFolder, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      ManifestLines(ManifestResourceLines()), ui(std::make_unique<Ui::TfrmLoading>()),
      m_programFolder(programFolder)
{
    ui->setupUi(this);
    setFixedSize(size());
    paintBackground(this, FormColor);

    // The timers are children of the dialog and are deleted with it. They are all single shot, and
    // only Timer2 is started in the constructor, so its hour counts from construction and not from
    // the first show.
    m_vertimer = new QTimer(this);
    m_vertimer->setObjectName(QStringLiteral("vertimer"));
    m_vertimer->setSingleShot(true);
    m_vertimer->setInterval(FirstTickMs);
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setSingleShot(true);
    m_timer1->setInterval(CloseTickMs);
    m_timer2 = new QTimer(this);
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer2->setSingleShot(true);
    m_timer2->setInterval(GiveUpAfterMs);
    connect(m_vertimer, &QTimer::timeout, this, &TfrmLoading::vertimerTimer);
    connect(m_timer1, &QTimer::timeout, this, &TfrmLoading::Timer1Timer);
    connect(m_timer2, &QTimer::timeout, this, &TfrmLoading::Timer2Timer);
    m_tmrNotice = new QTimer(this);
    m_tmrNotice->setObjectName(QStringLiteral("tmrNotice"));
    m_tmrNotice->setSingleShot(true);
    m_tmrNotice->setInterval(NoticeMs);
    connect(m_tmrNotice, &QTimer::timeout, this, &TfrmLoading::checkRequiredFiles);

    // FormCreate
    ui->lblVersion->setText(TranslatePhrase("frmLoading", "frmstring1", QStringLiteral("version")) + u':' +
                            GetShortVersion() + u' ');
    ui->lblcopyright->setText(CopyrightNotice());
    m_timer2->start();
}

// Defaulted here because the unique_ptr needs the complete Ui::TfrmLoading.
TfrmLoading::~TfrmLoading() = default;

QLabel *TfrmLoading::lblMsg() const
{
    return ui->lblMsg;
}
QLabel *TfrmLoading::lblVersion() const
{
    return ui->lblVersion;
}
QLabel *TfrmLoading::lblcopyright() const
{
    return ui->lblcopyright;
}
QLabel *TfrmLoading::lblTopcolor() const
{
    return ui->lblTopcolor;
}
QLabel *TfrmLoading::imgLogo() const
{
    return ui->imgLogo;
}

void TfrmLoading::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfrmLoading::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    if (m_painted)
        return;
    m_painted = true;
    // The first tick only has to let the window come up: once it has been painted, the work starts
    // without waiting the rest of the tick. The tick stays as the fallback for a window that is
    // never painted.
    QTimer::singleShot(0, this, [this] {
        // vertimerTimer stops the timer first, so whichever comes first, tick or paint, does the
        // work and the other finds nothing to do.
        if (m_vertimer->isActive())
            vertimerTimer();
    });
}

void TfrmLoading::FormShow()
{
    SetSkin();
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmLoading", "frmTitle", QStringLiteral("Loading ")));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    // A window shown again after its work is done must not start the checks a second time.
    if (!m_finished)
        m_vertimer->start();
}

void TfrmLoading::SetSkin()
{
    ui->lblMsg->setText(TranslatePhrase("frmLoading", "frmstring4", QStringLiteral("Please wait, Loading")) +
                        u' ' + productName());
    const auto skin = Session().SkinInfo;
    if (skin) {
        const QColor top = colorFromSkinText(skin->TopBarColor);
        paintBackground(ui->lblTopcolor, top);
        paintBackground(this, colorFromSkinText(skin->BgColor));
        paintTextColor(this, colorFromSkinText(skin->FontColor));
        // Text and background get the same colour, which hides the two labels without moving
        // anything.
        if (!skin->ShowCopyright) {
            for (QLabel *label : {ui->lblcopyright, ui->lblVersion}) {
                paintBackground(label, top);
                paintTextColor(label, top);
            }
        }
    }
    const QString logo = startupSkinFile(QStringLiteral("appLoading.gif"));
    if (!logo.isEmpty()) {
        // A QPixmap holds a single picture, so an animated GIF shows as a still image.
        const QPixmap picture(logo);
        ui->imgLogo->setPixmap(picture);
        if (!picture.isNull())
            ui->imgLogo->resize(picture.size());
    }
}

void TfrmLoading::setMessage(const QString &text)
{
    ui->lblMsg->setText(text);
    // The checks run in the window's own thread, so the new text would not be painted before they
    // end. Timers and input are handled in here too, which means Timer2 can fire in the middle of
    // a step.
    QCoreApplication::processEvents();
}

void TfrmLoading::closeEvent(QCloseEvent *event)
{
    // The window goes when its work is done, not before.
    if (!m_finished) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmLoading::reject()
{
    // Keeps Escape from closing the window before the work is done, as closeEvent does for a close
    // request.
    if (m_finished)
        QDialog::reject();
}

// Ends the window without success. m_finished is set first so that closing is no longer refused,
// and the timers are stopped so that no later step starts. done is called only for a visible
// window.
void TfrmLoading::endNow()
{
    m_finished = true;
    m_vertimer->stop();
    m_tmrNotice->stop();
    m_timer1->stop();
    m_timer2->stop();
    if (isVisible())
        done(ModalResult::Abort);
}

void TfrmLoading::couldNotContactServer()
{
    showMessageForm(productName() +
                    TranslatePhrase("frmLoading", "QVMessage1",
                                    QStringLiteral(" could not contact the update server. Please "
                                                   "check your internet connection and try again "
                                                   "shortly.")));
    endProcess(0);
    // Covers the case that endProcess returns: the window still closes and its timers stop.
    endNow();
}

// Tells vertimerTimer how to go on: Ended when the process is to end, GoOnAfterNotice when the
// update was skipped with a message, GoOn when there is nothing to update.
TfrmLoading::VersionOutcome TfrmLoading::checkVersion()
{
    QVSession &session = Session();
    try {
        CheckClientVersion();
    } catch (...) {
        couldNotContactServer();
        return VersionOutcome::Ended;
    }
    if (!session.ClientUpdateRequired || InExecutionFolder(m_programFolder))
        return VersionOutcome::GoOn;
    if (!UpdateInstructionTrusted(session.WebServiceBasePath)) {
        showNotice(TranslatePhrase("frmLoading", "QVMessage3",
                                   QStringLiteral("Updates need a secure connection. Starting without "
                                                  "the update.")));
        return VersionOutcome::GoOnAfterNotice;
    }

    bool started = false;
    {
        // The inner block ends the busy display before a failure message is shown.
        TPacifier busy(
            this, true,
            TranslatePhrase("frmLoading", "statusmsg1", QStringLiteral("Updating Client, Please Wait...")),
            true);
        started = DownloadAndStartUpdate(session.ClientUpdateURL, m_programFolder);
    }
    if (!started)
        showMessageForm(
            productName() +
            TranslatePhrase("frmLoading", "QVMessage2",
                            QStringLiteral(" could not download its update. Please check your internet "
                                           "connection and try again shortly.")));
    // The process ends in both cases: after a start the new copy takes over, and after a failure
    // the console does not go on with the version that must be replaced.
    endProcess(0);
    endNow();
    return VersionOutcome::Ended;
}

void TfrmLoading::showNotice(const QString &text)
{
    // Two lines fit between the message's place and the copyright panel.
    ui->lblMsg->setWordWrap(true);
    ui->lblMsg->resize(ui->lblMsg->width(),
                       std::max(ui->lblMsg->height(), ui->pnlCopyright->y() - ui->lblMsg->y()));
    setMessage(text);
}

void TfrmLoading::vertimerTimer()
{
    m_vertimer->stop();
    // With the marker file beside the program the version check is left out, but the required
    // files are still checked.
    if (!ExecutionMarkerPresent(m_programFolder)) {
        switch (checkVersion()) {
        case VersionOutcome::Ended:
            return;
        case VersionOutcome::GoOnAfterNotice:
            // The user gets the time to read why there is no update before the files are checked.
            m_tmrNotice->start();
            return;
        case VersionOutcome::GoOn:
            break;
        }
    }
    checkRequiredFiles();
}

void TfrmLoading::checkRequiredFiles()
{
    m_tmrNotice->stop();
    // Timer2 may have ended the window while an earlier step was handling events.
    if (m_finished)
        return;
    // showNotice may have switched wrapping on; the status texts that follow are shown on one line
    // again.
    ui->lblMsg->setWordWrap(false);
    if (!ProcessManifest()) {
        endNow();
        return;
    }
    // With an interval of 0 the window closes on a later pass of the event loop and not inside
    // this call.
    m_timer1->start();
}

void TfrmLoading::Timer1Timer()
{
    m_timer1->stop();
    // Stopped before accept, so the time limit cannot report a server failure after a successful
    // start.
    m_timer2->stop();
    m_finished = true;
    accept();
}

void TfrmLoading::Timer2Timer()
{
    // Stops the other timers first, so that no pending step starts while the failure is being
    // reported.
    m_tmrNotice->stop();
    m_timer1->stop();
    m_timer2->stop();
    couldNotContactServer();
}

// Connects the file check to this window: its progress goes to the message label and its retry
// question to AskRetryDownload. False makes checkRequiredFiles end the window.
bool TfrmLoading::ProcessManifest()
{
    QVSession &session = Session();
    TRequiredFiles files(m_programFolder, session.WebServiceBasePath, session.RequiredFilesPath);
    files.onStatus = [this](const QString &text) { setMessage(text); };
    files.askRetryDownload = [this](const QString &file) { return AskRetryDownload(file); };
    return files.ProcessManifest(ManifestLines);
}

bool TfrmLoading::AskRetryDownload(const QString &file)
{
    QString path;
    QString name;
    SplitManifestFileName(file, path, name);
    const QString crlf = QStringLiteral("\r\n");
    const QString question = QStringLiteral("There was a problem downloading a required file. ") + crlf +
                             crlf + QStringLiteral("PATH: ") + path + crlf + QStringLiteral("NAME: ") + name +
                             crlf + crlf + QStringLiteral("Do you want to try again?");
    // Yes returns true to have the file tried again. Any other answer shows the final message,
    // asks the process to end and returns false.
    if (MessageDlg(question, MsgDlgType::Warning, {MsgDlgBtn::Yes, MsgDlgBtn::No}) == ModalResult::Yes)
        return true;
    MessageDlg(
        QStringLiteral("Unable to launch Mailhouse. Some required files are missing or corrupted. Please "
                       "verify that you have a good internet connection and try relaunching the "
                       "application. If you continue to experience problems, please contact support."),
        MsgDlgType::Error, MsgDlgBtn::Abort);
    endProcess(0);
    return false;
}
