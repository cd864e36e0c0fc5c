#pragma once

#include "sending/preview/PreviewPaging.h"

#include <QDialog>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace Ui {
class TfrmPreviewMsg;
}

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWebEngineDownloadRequest;
class QWebEngineView;
class MessagePreviewPage;

// "Preview Message(s)": the messages of the deployment being set up, recipient by recipient, as the
// server renders them; one server call per record shown. Downloads the page offers are fetched by the
// console itself, and the spam score report of the message on display is shown in the report viewer.
class TfrmPreviewMsg : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmPreviewMsg(QWidget *owner);
    ~TfrmPreviewMsg() override;

    void setVisible(bool visible) override;

    const PreviewPaging &paging() const { return m_paging; }
    // The lines of the last spam score report page.
    QStringList ReportLines;

    QPushButton *btnfirst() const;
    QPushButton *btnprev() const;
    QPushButton *btnnext() const;
    QPushButton *btnlast() const;
    QPushButton *btnGo() const;
    QPushButton *btnFileMan() const;
    QPushButton *btnNext1() const;
    QLineEdit *txtRecordNumber() const;
    QLabel *lblCount() const;
    QProgressBar *pbCount() const;
    QWebEngineView *ChromiumBrowser() const;
    MessagePreviewPage *browserPage() const;
    // The address of the message on display.
    QUrl shownAddress() const { return m_shown; }

public Q_SLOTS:
    void FormShow();
    void btnfirstClick();
    void btnprevClick();
    void btnnextClick();
    void btnlastClick();
    void btnGoClick();
    void btnFileManClick();
    void btnNext1Click();
    // A download the page started: suggested name and address.
    void ChromiumBrowserBeforeDownload(const QString &suggestedName, const QUrl &url);

Q_SIGNALS:
    // A record's page was asked for (the address loaded into the browser).
    void recordShown(int record);
    // A download ended: the target, and whether it was received whole.
    void downloadFinished(const QString &target, bool received);

private:
    void showRecord(int record);
    void updatePaging();
    void downloadRequested(QWebEngineDownloadRequest *download);

    std::unique_ptr<Ui::TfrmPreviewMsg> ui;
    QWebEngineView *m_browser = nullptr;
    MessagePreviewPage *m_page = nullptr;
    PreviewPaging m_paging;
    QUrl m_shown;
};
