/*
 * Decides at start-up whether the console has to be copied into its install folder, and does so
 * with or without asking. CheckInstallation is the entry: it builds the dialog, lets btnYesClick
 * or btnNoClick settle the matter, then reads Declined() and Target() to choose what to start
 * before the process ends. The install folder and target path are worked out once in the
 * constructor, and an empty folder stands for a name that cannot be used. m_closing is the gate
 * for leaving the dialog: the answers set it before they call done.
 */
#include "shell/frmInstall.h"

#include "shell/AppEnd.h"
#include "shell/CommandLine.h"
#include "shell/ShellWindows.h"
#include "shell/StartupSkin.h"
#include "ui_frmInstall.h"

#include "server/QVUtils.h"
#include "server/QVVersion.h"

#include "foundation/ControlHelpers.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>

namespace {

QString productName()
{
    const auto &skin = Session().SkinInfo;
    return skin ? skin->ProductName : QString();
}

// Turns the exception for an unusable folder name into an empty string, which InstallationNeeded
// and btnYesClick test for.
QString installFolderOf(const QString &installDirectory)
{
    try {
        return GetInstallFolder(installDirectory, false);
    } catch (const EUnsafeFolderName &) {
        return {};
    }
}

} // namespace

bool InstallationNeeded(const QString &programFolder, const QString &installDirectory)
{
    if (ExecutionMarkerPresent(programFolder))
        return false;
    const QString install = installFolderOf(installDirectory);
    if (install.isEmpty())
        return false;
    // The closing slash lets the install folder itself match: a program folder "/home/u/app"
    // becomes "/home/u/app/" and so contains an install folder "/home/u/app/".
    const QString folder = programFolder.endsWith(u'/') ? programFolder : programFolder + u'/';
    if (folder.trimmed().contains(install.trimmed()))
        return false;
    return !InExecutionFolder(programFolder);
}

void CheckInstallation(const QString &programFolder, const QString &runningProgram,
                       const QString &installDirectory, const QStringList &commandLineArgs,
                       quint64 hostWindow, QWidget *owner)
{
    if (!InstallationNeeded(programFolder, installDirectory))
        return;
    TfrmInstall install(runningProgram, installDirectory, owner);
    // An embedded console shows no dialog: the Yes answer is run directly on the window that was
    // never shown.
    if (hostWindow != 0)
        install.btnYesClick();
    else
        execModal(&install);
    // btnNoClick has already called endProcess, so there is nothing left to start.
    if (install.Declined())
        return;
    // Also after a failed installation: an older installed copy still starts.
    if (!install.Target().isEmpty() && QFileInfo(install.Target()).isFile())
        startConsole(QFileInfo(install.Target()).path() + u'/', RestartArguments(commandLineArgs));
    endProcess(0);
}

TfrmInstall::TfrmInstall(const QString &runningProgram, const QString &installDirectory, QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint),
      ui(std::make_unique<Ui::TfrmInstall>()), m_runningProgram(runningProgram),
      m_installDirectory(installDirectory), m_installFolder(installFolderOf(installDirectory))
{
    ui->setupUi(this);
    setFixedSize(size());
    paintBackground(this, FormColor);
    QPalette palette = ui->lblmsg->palette();
    palette.setColor(QPalette::WindowText, QColor(0x26, 0x32, 0x5B));
    ui->lblmsg->setPalette(palette);
    // With an unusable folder m_target stays empty, and CheckInstallation then starts nothing.
    if (!m_installFolder.isEmpty())
        m_target = m_installFolder + QLatin1String(ProgramFileName);

    connect(ui->btnYes, &QPushButton::clicked, this, &TfrmInstall::btnYesClick);
    connect(ui->btnNo, &QPushButton::clicked, this, &TfrmInstall::btnNoClick);

    // FormCreate
    ui->lblVersion->setText(TranslatePhrase("frmInstall", "frmstring6", QStringLiteral("version")) +
                            QStringLiteral(": ") + GetShortVersion() + u' ');
    ui->lblcopyright->setText(CopyrightNotice());
}

// Defaulted here because the unique_ptr needs the complete Ui::TfrmInstall, which the header only
// declares.
TfrmInstall::~TfrmInstall() = default;

QLabel *TfrmInstall::lblmsg() const
{
    return ui->lblmsg;
}
QLabel *TfrmInstall::lblVersion() const
{
    return ui->lblVersion;
}
QLabel *TfrmInstall::lblcopyright() const
{
    return ui->lblcopyright;
}
QLabel *TfrmInstall::imgLogo() const
{
    return ui->imgLogo;
}
TXPButton *TfrmInstall::btnYes() const
{
    return ui->btnYes;
}
TXPButton *TfrmInstall::btnNo() const
{
    return ui->btnNo;
}

void TfrmInstall::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising, and
    // must not translate and centre the window again.
    if (!event->spontaneous())
        FormShow();
}

void TfrmInstall::FormShow()
{
    TranslateControl(this);
    setWindowTitle(
        TranslatePhrase("frmInstall", "frmtitle", QStringLiteral("Korvanta Mailhouse Installation")));
    // Comes after the translation and the plain title, so the title and question that carry the
    // product name are the ones that stay.
    SetSkin();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
}

void TfrmInstall::SetSkin()
{
    const QString product = productName();
    setWindowTitle(product + u' ' +
                   TranslatePhrase("frmInstall", "frmstring3", QStringLiteral("Installation")));
    ui->lblmsg->setText(
        TranslatePhrase("frmInstall", "frmstring4", QStringLiteral("Would you like to install")) + u' ' +
        product + u' ' + TranslatePhrase("frmInstall", "frmstring5", QStringLiteral("now:")));

    const auto skin = Session().SkinInfo;
    if (skin) {
        const QColor top = colorFromSkinText(skin->TopBarColor);
        paintBackground(ui->lbltopcolor, top);
        paintBackground(this, colorFromSkinText(skin->BgColor));
        paintTextColor(this, colorFromSkinText(skin->FontColor));
        // The two labels are hidden by giving text and background the colour of the top bar; they
        // keep their place in the window.
        if (!skin->ShowCopyright) {
            for (QLabel *label : {ui->lblcopyright, ui->lblVersion}) {
                paintBackground(label, top);
                paintTextColor(label, top);
            }
        }
    }

    QString logo = startupSkinFile(QStringLiteral("productLogo.png"));
    if (logo.isEmpty())
        logo = startupSkinFile(QStringLiteral("applogo.jpg"));
    if (!logo.isEmpty()) {
        const QPixmap picture(logo);
        ui->imgLogo->setPixmap(picture);
        // A file that cannot be read gives a null pixmap of size 0 by 0, which would shrink the
        // label to nothing.
        if (!picture.isNull())
            ui->imgLogo->resize(picture.size());
    }

    // Bold text is wider, so the font is set before adjustSize measures the label and the label is
    // centred by that width.
    QFont bold = ui->lblmsg->font();
    bold.setBold(true);
    ui->lblmsg->setFont(bold);
    ui->lblmsg->adjustSize();
    ui->lblmsg->move((width() - ui->lblmsg->width()) / 2, ui->lblmsg->y());
}

void TfrmInstall::closeEvent(QCloseEvent *event)
{
    // No close button: the window goes through its own two answers.
    if (!m_closing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape arrives here, and is ignored until one of the answers has set m_closing.
void TfrmInstall::reject()
{
    if (m_closing)
        QDialog::reject();
}

void TfrmInstall::abortInstallation(const QString &message)
{
    showMessageForm(message);
    m_closing = true;
    // In the embedded run the dialog was never shown, so there is no modal loop to end.
    if (isVisible())
        done(ModalResult::Abort);
}

// Runs the installation in order: make the folder, clear the old program file, copy, create the
// launchers, then move the older installation's settings. Failing at either of the first two steps
// aborts before anything is copied and leaves m_installed false.
void TfrmInstall::btnYesClick()
{
    const QString target = m_target;
    if (m_installFolder.isEmpty() ||
        (!QFileInfo(m_installFolder).isDir() && !QDir().mkpath(m_installFolder))) {
        abortInstallation(
            TranslatePhrase("frmInstall", "frmstring1",
                            QStringLiteral("Error: Can not create directory for installation (Access "
                                           "Denied). Please contact your System Administrator. "
                                           "Installation Aborted.")) +
            u'\n' + target);
        return;
    }
    // QFile::copy does not overwrite, so the old file has to go first. exists() follows links and
    // is false for a dangling one, hence the separate isSymLink test.
    if ((QFileInfo::exists(target) || QFileInfo(target).isSymLink()) && !QFile::remove(target)) {
        abortInstallation(
            TranslatePhrase("frmInstall", "frmstring2",
                            QStringLiteral("Error: Can not create a file for installation (Access "
                                           "Denied). Please contact your System Administrator. "
                                           "Installation Aborted")) +
            u'\n' + target);
        return;
    }

    // The folder now holds the console: marked as its own, a later relocation may move it.
    MarkConsoleFolder(m_installFolder);
    QFile::copy(m_runningProgram, target);
    CreateShortcut(target, ShortcutDesktop, QString(), true);
    CreateShortcut(target, ShortcutStartMenu, QStringLiteral("Programs"), true);
    RelocateInstallation(productName(), m_installDirectory);
    // Success is read from the disk; the program file that was there before has been removed
    // above, so it cannot count as a new installation.
    m_installed = QFileInfo::exists(target);

    m_closing = true;
    done(ModalResult::Ok);
}

void TfrmInstall::btnNoClick()
{
    // Set before the dialog ends, because CheckInstallation reads Declined() as soon as execModal
    // returns.
    m_declined = true;
    m_closing = true;
    done(ModalResult::No);
    endProcess(0);
}
