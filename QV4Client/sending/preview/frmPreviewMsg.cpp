/*
 * Pages through the rendered message record by record, and handles the spam report and downloads
 * started from it. The paging buttons move m_paging and call showRecord, which asks the server for
 * a preview, stores its identifier in the session and loads the resulting address. The spam report
 * uses that stored identifier, so it concerns the record shown last. PreviewBrowserPage accepts
 * the address showRecord put in expected and clicked links to the same origin, leaving the rest to
 * MessagePreviewPage. A download is cancelled in the engine and fetched again by
 * ChromiumBrowserBeforeDownload.
 */
#include "sending/preview/frmPreviewMsg.h"

#include "ui_frmPreviewMsg.h"

#include "content/design/MessagePreviewPage.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/frmShowQVMessage.h"
#include "sending/preview/PreviewDownloads.h"
#include "sending/preview/SpamReportPage.h"
#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/WebHelpers.h"
#include "server/WsSendMessage.h"
#include "shell/ModuleHooks.h"
#include "shell/WindowPlacement.h"
#include "shell/frmMain.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace QVWebServices;

namespace {

QString t(const char *key, const char *text)
{
    return TranslatePhrase("frmPreviewMsg", key, QString::fromUtf8(text));
}

// Ports are compared as written: port() gives -1 when none is named, so an explicit 443 does not
// match an https address without a port.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
}

// The preview's page: the console loads the rendered message's address; a link to the server that
// serves the messages may start a download; any other web address opens in the system's browser.
class PreviewBrowserPage : public MessagePreviewPage
{
public:
    using MessagePreviewPage::MessagePreviewPage;
    // The address showRecord is about to load; while it is empty, before the first record, the
    // base class decides alone.
    QUrl expected;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // setUrl arrives as a typed navigation, so expected must be set before setUrl is called.
        if (isMainFrame && type == NavigationTypeTyped && !expected.isEmpty() && url == expected)
            return true;
        if (isMainFrame && type == NavigationTypeLinkClicked && isWebAddress(url) &&
            sameOrigin(url, expected))
            return true;
        return MessagePreviewPage::acceptNavigationRequest(url, type, isMainFrame);
    }
};

} // namespace

TfrmPreviewMsg::TfrmPreviewMsg(QWidget *owner) : QDialog(owner), ui(std::make_unique<Ui::TfrmPreviewMsg>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmPreviewMsg"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    ui->imgLogo->hide();
    auto *page = new PreviewBrowserPage(this);
    m_page = page;
    m_browser = new QWebEngineView(ui->Panel1);
    m_browser->setObjectName(QStringLiteral("ChromiumBrowser"));
    m_browser->setPage(m_page);
    // No accelerated video in a message preview.
    m_page->settings()->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    m_page->settings()->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    ui->Panel1->layout()->addWidget(m_browser);
    m_browser->setUrl(QUrl(QStringLiteral("about:blank")));
    connect(m_page->profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest *download) { downloadRequested(download); });

    // Connects a button so that its handler runs inside guarded, as the queued download does.
    const auto on = [this](QPushButton *button, void (TfrmPreviewMsg::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
    };
    on(ui->btnfirst, &TfrmPreviewMsg::btnfirstClick);
    on(ui->btnprev, &TfrmPreviewMsg::btnprevClick);
    on(ui->btnnext, &TfrmPreviewMsg::btnnextClick);
    on(ui->btnlast, &TfrmPreviewMsg::btnlastClick);
    on(ui->btnGo, &TfrmPreviewMsg::btnGoClick);
    on(ui->btnFileMan, &TfrmPreviewMsg::btnFileManClick);
    on(ui->btnNext1, &TfrmPreviewMsg::btnNext1Click);
}

TfrmPreviewMsg::~TfrmPreviewMsg()
{
    // The page goes before the view that shows it.
    if (m_browser)
        m_browser->setPage(nullptr);
}

QPushButton *TfrmPreviewMsg::btnfirst() const
{
    return ui->btnfirst;
}
QPushButton *TfrmPreviewMsg::btnprev() const
{
    return ui->btnprev;
}
QPushButton *TfrmPreviewMsg::btnnext() const
{
    return ui->btnnext;
}
QPushButton *TfrmPreviewMsg::btnlast() const
{
    return ui->btnlast;
}
QPushButton *TfrmPreviewMsg::btnGo() const
{
    return ui->btnGo;
}
QPushButton *TfrmPreviewMsg::btnFileMan() const
{
    return ui->btnFileMan;
}
QPushButton *TfrmPreviewMsg::btnNext1() const
{
    return ui->btnNext1;
}
QLineEdit *TfrmPreviewMsg::txtRecordNumber() const
{
    return ui->txtRecordNumber;
}
QLabel *TfrmPreviewMsg::lblCount() const
{
    return ui->lblCount;
}
QProgressBar *TfrmPreviewMsg::pbCount() const
{
    return ui->pbCount;
}
QWebEngineView *TfrmPreviewMsg::ChromiumBrowser() const
{
    return m_browser;
}
MessagePreviewPage *TfrmPreviewMsg::browserPage() const
{
    return m_page;
}

void TfrmPreviewMsg::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, fitOverMainWindow, [this] { FormShow(); });
}

void TfrmPreviewMsg::FormShow()
{
    applyWindowSkin(this);
    loadSkinPicture(ui->imgLogo, QStringLiteral("productLogo.png"));
    TranslateControl(this);
    const QVSession &s = Session();
    if (s.PreviewTotal <= 0) {
        // Nothing to page to: no button may ask for a record.
        for (QPushButton *button : {ui->btnfirst, ui->btnprev, ui->btnnext, ui->btnlast})
            button->setEnabled(false);
        // m_paging is left unstarted, so its maximum stays 0 and btnGoClick does nothing.
        showMessageForm(t("frmstring3",
                          "There are no list entries to preview. Please select a list with at least "
                          "one row."));
        return;
    }
    m_paging.start(s.PreviewTotal);
    // The range comes before showRecord, which sets the bar's value: QProgressBar ignores a value
    // outside its range.
    ui->pbCount->setMinimum(1);
    ui->pbCount->setMaximum(m_paging.maximum());
    showRecord(1);
}

// Brings the paging controls in line with m_paging and overwrites what was typed as record number.
// At 1 of 10 the back buttons are disabled and the forward ones enabled; at 1 of 1 all four are
// disabled.
void TfrmPreviewMsg::updatePaging()
{
    ui->pbCount->setValue(m_paging.position());
    ui->lblCount->setText(m_paging.countText());
    ui->txtRecordNumber->setText(QString::number(m_paging.position()));
    ui->btnfirst->setEnabled(m_paging.backEnabled());
    ui->btnprev->setEnabled(m_paging.backEnabled());
    ui->btnnext->setEnabled(m_paging.forwardEnabled());
    ui->btnlast->setEnabled(m_paging.forwardEnabled());
}

void TfrmPreviewMsg::showRecord(int record)
{
    updatePaging();
    QVSession &s = Session();
    if (!s.SendMessageService)
        CreateSendMessageService();
    // Kept in the session because btnFileManClick asks for the spam report by this identifier.
    s.PreviewMessageID = s.SendMessageService->SAMPreviewEx(s.SessionToken(), s.DeploymentID, record);
    // setQuery replaces a query already in ContentURL, and DecodedMode takes percent signs
    // literally: a%20b goes out as a%2520b.
    QUrl address(s.CurrentClient.ContentURL);
    // The identifier is the whole query, as the server gave it.
    address.setQuery(s.PreviewMessageID, QUrl::DecodedMode);
    m_shown = address;
    // Set before setUrl, since the page compares the navigation with it. The cast holds because
    // the constructor makes m_page a PreviewBrowserPage.
    static_cast<PreviewBrowserPage *>(m_page)->expected = address;
    // An address that is not a web address is not loaded, yet recordShown is still emitted.
    if (MessagePreviewPage::isWebAddress(address))
        m_browser->setUrl(address);
    Q_EMIT recordShown(record);
}

// This and the next three handlers move m_paging, which clamps at both ends, then show the
// position it arrived at.
void TfrmPreviewMsg::btnfirstClick()
{
    m_paging.first();
    showRecord(m_paging.position());
}

void TfrmPreviewMsg::btnprevClick()
{
    m_paging.prev();
    showRecord(m_paging.position());
}

void TfrmPreviewMsg::btnnextClick()
{
    m_paging.next();
    showRecord(m_paging.position());
}

void TfrmPreviewMsg::btnlastClick()
{
    m_paging.last();
    showRecord(m_paging.position());
}

void TfrmPreviewMsg::btnGoClick()
{
    if (m_paging.maximum() <= 0)
        return;
    switch (m_paging.go(ui->txtRecordNumber->text())) {
    case PreviewPaging::GoResult::NotInteger:
        ShowMessage(TranslateText(QStringLiteral("Please Enter an Integer Value")));
        // Puts the current position back in place of the unusable entry.
        ui->txtRecordNumber->setText(QString::number(m_paging.position()));
        return;
    case PreviewPaging::GoResult::OutOfRange:
        ShowMessage(TranslateText(QStringLiteral("Please enter a valid record number.")));
        ui->txtRecordNumber->setText(QString::number(m_paging.position()));
        return;
    case PreviewPaging::GoResult::Moved:
        showRecord(m_paging.position());
        return;
    }
}

void TfrmPreviewMsg::btnFileManClick()
{
    QVSession &s = Session();
    QString path;
    {
        // The inner block ends the busy window before a message box or the report viewer opens.
        TPacifier wait(this, true, TranslateText(QStringLiteral("Requesting Data...")), true);
        WsGetSAReport(s.PreviewMessageID);
    }
    const QString temp = GetUserDataFolder(s.SkinInfo ? s.SkinInfo->InstallDirectory : QString(),
                                           QStringLiteral("temp"), true);
    // Without a report in the session an empty one is rendered, with no rule rows.
    const SAReport report = s.SpamCheckReport ? *s.SpamCheckReport : SAReport();
    // ReportLines holds the page line by line; writeSpamReport renders it again with its own time.
    ReportLines = spamReportHtml(report, QDateTime::currentDateTime()).split(QStringLiteral("\r\n"));
    path = writeSpamReport(report, temp);
    if (path.isEmpty()) {
        MessageDlg(TranslateText(QStringLiteral("The spam score report could not be written.")),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    }
    if (!moduleHooks().showSpamScoreReport) {
        showMessageForm(TranslateText(QStringLiteral("The report viewer is not available in this build.")));
        return;
    }
    moduleHooks().showSpamScoreReport(this, path);
}

void TfrmPreviewMsg::btnNext1Click()
{
    accept();
}

void TfrmPreviewMsg::downloadRequested(QWebEngineDownloadRequest *download)
{
    // Other pages on the same profile raise this signal too.
    if (!download || download->page() != m_page)
        return;
    // Read now and copied into the queued call, which must not depend on the download object still
    // existing.
    const QString suggested = download->suggestedFileName();
    const QUrl url = download->url();
    // The console fetches the file itself, after the engine's own download has been stopped.
    download->cancel();
    // Queued so that message boxes and the save dialog open after the engine's signal handler has
    // returned; with this as context, the call is dropped if the dialog is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, suggested, url] { guarded([&] { ChromiumBrowserBeforeDownload(suggested, url); }); },
        Qt::QueuedConnection);
}

void TfrmPreviewMsg::ChromiumBrowserBeforeDownload(const QString &suggestedName, const QUrl &url)
{
    // Ends without downloadFinished, as does a cancelled save dialog; the other outcomes emit it.
    if (!MessagePreviewPage::isWebAddress(url))
        return;
    QString target;
    // The same exact-case test as in emlFileName: Mail.eml goes to the private folder and is
    // opened, Mail.EML goes through the save dialog and is only stored.
    const bool message = suggestedName.endsWith(QLatin1String(".eml"));
    if (message) {
        const std::optional<QString> name = emlFileName(suggestedName);
        if (name)
            target = freshDownloadTarget(privateDownloadFolder(), *name);
        // Empty for a name emlFileName refuses as well as for a folder that could not be made.
        if (target.isEmpty()) {
            MessageDlg(TranslateText(QStringLiteral("The message file could not be stored.")),
                       MsgDlgType::Error, MsgDlgBtn::OK);
            Q_EMIT downloadFinished(QString(), false);
            return;
        }
    } else {
        QFileDialog dialog(frmMain ? static_cast<QWidget *>(frmMain) : this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Drops any folder part of the suggested name, so the dialog offers a plain file name.
        dialog.selectFile(QFileInfo(suggestedName).fileName());
        if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        target = dialog.selectedFiles().first();
    }
    // Declared outside the block so that the busy window is gone before the error box appears.
    bool received = false;
    {
        TPacifier wait(this, true, TranslateText(QStringLiteral("Downloading...")), true);
        // The transfer runs on a worker while this thread keeps the windows painting.
        received = DownloadFileInet(url.toString(QUrl::FullyEncoded), target);
    }
    if (!received) {
        MessageDlg(TranslateText(QStringLiteral("The file could not be downloaded.")), MsgDlgType::Error,
                   MsgDlgBtn::OK);
        Q_EMIT downloadFinished(target, false);
        return;
    }
    if (message)
        openDownloadedFile(target);
    Q_EMIT downloadFinished(target, true);
}
