#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class BrowserControl;
class QFrame;
class QLabel;
class QWebEngineDownloadRequest;
class TfrmMain;

namespace Ui {
class TfrmWebBrowser;
}

// The window of host-application mode: the web module on one creative, with the skin's banner. It
// saves the files the page downloads and follows the page's unsaved documents; closing it closes the
// main window, which ends the console.
class TfrmWebBrowser : public QWidget
{
    Q_OBJECT
public:
    // cmdToken: the token of the command line (the session's is used when it is empty); mainWindow:
    // the window closed with this one.
    explicit TfrmWebBrowser(const QString &cmdToken, QWidget *mainWindow = nullptr,
                            QWidget *parent = nullptr);
    ~TfrmWebBrowser() override;

    void LoadURL();
    // A message over the browser (with its status text in the main window's status bar); an empty
    // message takes it away.
    void ShowMessage(const QString &message, const QString &status);
    void SetSkin();

    void ChromiumBrowserLoadError(const QUrl &failedUrl, int errorCode, const QString &errorText);
    void ChromiumBrowserConsoleMessage(const QString &message, const QString &source, int line);
    void ChromiumBrowserDownloadUpdated(QWebEngineDownloadRequest *download);
    // Offers the save dialog for a file of the page and fetches it into the chosen file.
    void SaveDownload(const QUrl &address);
    // The save dialog of downloads: proposes fileName and returns the chosen one in it.
    bool SaveDialog1Execute(QString &fileName);

    // The address last loaded; its origin is the only one whose messages are obeyed.
    QUrl moduleAddress() const { return m_moduleAddress; }

    BrowserControl *ChromiumBrowser() const;
    QFrame *pnlBase() const;
    QFrame *pnlBanner() const;
    QLabel *lblMessage() const;
    QLabel *bannerBG() const;
    QLabel *imgLogo() const;

Q_SIGNALS:
    // A console message was read; trusted tells whether it was acted on.
    void consoleMessageRead(const QString &message, bool trusted);
    // A download of the page ended: saved or not, into fileName (empty when declined or refused).
    void downloadFinished(const QUrl &address, const QString &fileName, bool saved);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();

    std::unique_ptr<Ui::TfrmWebBrowser> ui;
    QString m_cmdToken;
    QPointer<QWidget> m_mainWindow;
    QUrl m_moduleAddress;
};

// Host-application mode after login: the web module on the creative of the command line, in a
// TfrmWebBrowser of its own (deleted when closed), shown maximized with a sizeable border.
TfrmWebBrowser *OpenCreativeFromCommandLine(TfrmMain &main);
