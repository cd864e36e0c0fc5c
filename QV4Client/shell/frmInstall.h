#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

class QLabel;
class TXPButton;

namespace Ui {
class TfrmInstall;
}

// Offers to install the console when it does not run from its install folder: the program file is
// copied into the install folder under the user's data home, launchers are made on the desktop and
// in the applications menu, and an older installation's settings move over.
class TfrmInstall : public QDialog
{
    Q_OBJECT
public:
    // runningProgram: the program file that is copied; installDirectory: the skin's folder name.
    TfrmInstall(const QString &runningProgram, const QString &installDirectory, QWidget *owner = nullptr);
    ~TfrmInstall() override;

    // The installed program's path (install folder + program file name); empty when the skin's folder
    // name cannot be used as a folder.
    QString Target() const { return m_target; }
    // Whether btnYesClick installed the program, and whether the user declined.
    bool Installed() const { return m_installed; }
    bool Declined() const { return m_declined; }

    QLabel *lblmsg() const;
    QLabel *lblVersion() const;
    QLabel *lblcopyright() const;
    QLabel *imgLogo() const;
    TXPButton *btnYes() const;
    TXPButton *btnNo() const;

    void SetSkin();

public Q_SLOTS:
    void btnYesClick();
    void btnNoClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void FormShow();
    void abortInstallation(const QString &message);

    std::unique_ptr<Ui::TfrmInstall> ui;
    QString m_runningProgram;
    QString m_installDirectory;
    QString m_installFolder;
    QString m_target;
    bool m_installed = false;
    bool m_declined = false;
    bool m_closing = false;
};

// Whether the console should offer installation: no "execution.txt" beside the program, the
// program folder not inside the install folder of installDirectory, and no "execution" in the
// program folder's path. False when the folder name cannot be used as a folder.
bool InstallationNeeded(const QString &programFolder, const QString &installDirectory);

// The installation step of the start: when InstallationNeeded, installs (silently when the console
// is embedded, hostWindow not 0; else after asking), then starts the installed program with the
// restart arguments when it exists and ends the process. Declining ends the process at once.
void CheckInstallation(const QString &programFolder, const QString &runningProgram,
                       const QString &installDirectory, const QStringList &commandLineArgs,
                       quint64 hostWindow, QWidget *owner = nullptr);
