#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QTimer;

namespace Ui {
class TfrmLoading;
}

// The loading window, shown modally before anyone logs in: it asks the server whether this version
// must be updated, downloads and starts the update when it must (and the process ends), and
// otherwise brings the required files beside the program up to the shipped manifest. It closes
// itself when that is done; after an hour it gives up and the process ends.
class TfrmLoading : public QDialog
{
    Q_OBJECT
public:
    // programFolder: where the program, its update and its required files live.
    TfrmLoading(const QString &programFolder, QWidget *owner = nullptr);
    ~TfrmLoading() override;

    // The manifest this window works through; the shipped one unless a caller sets another.
    QStringList ManifestLines;

    QLabel *lblMsg() const;
    QLabel *lblVersion() const;
    QLabel *lblcopyright() const;
    QLabel *lblTopcolor() const;
    QLabel *imgLogo() const;
    QTimer *vertimer() const { return m_vertimer; }
    QTimer *Timer1() const { return m_timer1; }
    QTimer *Timer2() const { return m_timer2; }
    // Runs once a notice in the window has been shown long enough.
    QTimer *tmrNotice() const { return m_tmrNotice; }

    void SetSkin();
    // The required files; false when the user gave up on one (the program has been told to end).
    bool ProcessManifest();
    // Asks whether to try a required file again; No ends the program after saying why.
    bool AskRetryDownload(const QString &file);

public Q_SLOTS:
    void vertimerTimer();
    void Timer1Timer();
    void Timer2Timer();
    // The required files, then the closing; the step after the version check.
    void checkRequiredFiles();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void FormShow();
    void setMessage(const QString &text);
    enum class VersionOutcome
    {
        GoOn,
        GoOnAfterNotice, // an update was asked for but not taken: the window says why
        Ended            // the process has been told to end
    };
    // The version check and, when one is required and allowed here, the update.
    VersionOutcome checkVersion();
    void showNotice(const QString &text);
    void couldNotContactServer();
    void endNow();

    std::unique_ptr<Ui::TfrmLoading> ui;
    QString m_programFolder;
    QTimer *m_vertimer = nullptr;
    QTimer *m_timer1 = nullptr;
    QTimer *m_timer2 = nullptr;
    QTimer *m_tmrNotice = nullptr;
    bool m_finished = false;
    bool m_painted = false;
};

// The file name the update is downloaded to, beside the program.
QString UpdateFileName();

// Whether an update instruction that came over the base path may be obeyed: only when the base path
// itself is https, since anyone on the way could answer a plain http version check.
bool UpdateInstructionTrusted(const QString &webServiceBasePath);

// Downloads the update from url into programFolder + UpdateFileName() and starts it without
// arguments. Only an https address is used; the download counts only when received whole, and
// nothing is started otherwise. False when nothing was started.
bool DownloadAndStartUpdate(const QString &url, const QString &programFolder);

// Starts a downloaded program (never through a shell); tests take the start over.
using ProgramStarter =
    std::function<bool(const QString &program, const QStringList &arguments, const QString &workingFolder)>;
void setUpdateStarter(ProgramStarter starter);

// The first step of the start when an update was downloaded. When the running program is the
// downloaded copy (its file name holds ".new"), it asks the other consoles to close (closeOthers;
// empty: a close request to the main window of every other console of this user but ownHandle),
// replaces the installed program with itself, starts that with the restart arguments and ends the
// process; a swap that fails says so and ends the process. Otherwise it deletes leftover downloaded
// copies beside the program and returns whether there were any. retryForMs bounds every wait for a
// locked file.
bool FinishSelfUpdate(const QString &runningProgram, const QString &programFolder,
                      const QStringList &commandLineArgs, quint64 ownHandle,
                      const std::function<void()> &closeOthers = {}, int retryForMs = 10000);
