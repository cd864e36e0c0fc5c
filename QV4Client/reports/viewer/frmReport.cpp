/*
 * Shows a report page in a modal browser window and turns clicks on its links into actions. A
 * navigation passes through WBBeforeNavigate2, which cancels the links it knows and queues their
 * work for the event loop; that work reads new records into the session, rewrites a page in the
 * temp folder and loads it here or in another viewer. The session and the frmMsgTracking pointer
 * carry the state between these steps. The buttons print, save, export or mail the report.
 */
#include "reports/viewer/frmReport.h"

#include "reports/tracking/frmMsgTracking.h"
#include "reports/viewer/ReportLinks.h"
#include "reports/viewer/ReportPage.h"

#include "content/variables/frmEventURLs.h"

#include "shell/AppEnd.h"
#include "shell/WindowPlacement.h"
#include "shell/frmMain.h"

#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/WsReporting.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/XPButton.h"
#include "platform/DetachedProcess.h"
#include "ui_frmReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineView>

using namespace QVWebServices;

QPointer<TfrmReport> frmReport;

namespace {

ReportProgramStarter &programStarter()
{
    static ReportProgramStarter starter;
    return starter;
}

// A starter that was set replaces the real launch altogether, and its result counts as the
// launch's: btnEmailClick relies on it to choose its fallback.
bool startProgram(const QString &program, const QStringList &arguments)
{
    if (programStarter())
        return programStarter()(program, arguments);
    return startDetachedAlone(program, arguments, QString());
}

// Only the last extension goes: /a/q1.final.html becomes /a/q1.final. A name without one is
// returned as it came.
QString withoutExtension(const QString &name)
{
    const QFileInfo info(name);
    return info.suffix().isEmpty() ? name : info.path() + QLatin1Char('/') + info.completeBaseName();
}

// The save dialog of the viewer: the name typed gets the extension when it has none.
QString askSaveName(QWidget *owner, const QString &previous, const QString &filter, const QString &extension)
{
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(extension);
    if (!previous.isEmpty())
        dialog.selectFile(previous);
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    QString name = dialog.selectedFiles().constFirst();
    if (QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + extension;
    return name;
}

} // namespace

QuickTotalsViewerHooks &quickTotalsViewerHooks()
{
    static QuickTotalsViewerHooks hooks;
    return hooks;
}

void setReportProgramStarter(ReportProgramStarter starter)
{
    programStarter() = std::move(starter);
}

TfrmReport::TfrmReport(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                         Qt::WindowMaximizeButtonHint),
      ui(std::make_unique<Ui::TfrmReport>())
{
    ui->setupUi(this);
    // showReportViewer keeps its viewer on the stack, so closing the form must not delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_page = new ReportPage(tempFolder(), ui->WB);
    ui->WB->setPage(m_page);
    ui->WB->setContextMenuPolicy(Qt::NoContextMenu);
    // Navigate calls the handler itself and then loads, which makes the engine ask again for the
    // same address. That one request is recognised by m_ownLoad and let by; clearing it sends
    // later requests for the same address through the handler.
    m_page->setBeforeNavigate([this](const QUrl &url, QWebEnginePage::NavigationType type, bool &cancel) {
        // The load Navigate started has been through the handler already.
        if (type == QWebEnginePage::NavigationTypeTyped && !m_ownLoad.isEmpty() && url == m_ownLoad) {
            m_ownLoad.clear();
            return;
        }
        WBBeforeNavigate2(url, cancel);
    });
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { m_loaded = false; });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) { m_loaded = ok; });
    connect(ui->btndone, &QPushButton::clicked, this, &TfrmReport::btndoneClick);
    connect(ui->XPButton1, &QPushButton::clicked, this, &TfrmReport::XPButton1Click);
    connect(ui->btnSavehtml, &QPushButton::clicked, this, &TfrmReport::btnSavehtmlClick);
    connect(ui->btnexport, &QPushButton::clicked, this, &TfrmReport::btnexportClick);
    connect(ui->btnEmail, &QPushButton::clicked, this, &TfrmReport::btnEmailClick);
}

TfrmReport::~TfrmReport() = default;

QLabel *TfrmReport::lblTitle() const
{
    return ui->lblTitle;
}
TXPButton *TfrmReport::btnexport() const
{
    return ui->btnexport;
}
TXPButton *TfrmReport::btnEmail() const
{
    return ui->btnEmail;
}
TXPButton *TfrmReport::btnSavehtml() const
{
    return ui->btnSavehtml;
}
TXPButton *TfrmReport::XPButton1() const
{
    return ui->XPButton1;
}
TXPButton *TfrmReport::btndone() const
{
    return ui->btndone;
}
QWebEngineView *TfrmReport::WB() const
{
    return ui->WB;
}

// The closing slash is part of the result: file names are appended to it directly, and
// trackingPageLink compares link targets with it.
QString TfrmReport::tempFolder()
{
    const auto &skin = Session().SkinInfo;
    QString folder =
        GetUserDataFolder(skin ? skin->InstallDirectory : QString(), QStringLiteral("temp"), true);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// An absolute path becomes a file address, anything else is read strictly as an address. A
// cancelled or refused target leaves the page now shown in place.
void TfrmReport::Navigate(const QString &pathOrAddress)
{
    const QUrl url = QDir::isAbsolutePath(pathOrAddress) ? QUrl::fromLocalFile(pathOrAddress)
                                                         : QUrl(pathOrAddress, QUrl::StrictMode);
    // The page's handler sees this first navigation too (the spam score title is set there).
    bool cancel = false;
    WBBeforeNavigate2(url, cancel);
    if (cancel)
        return;
    if (reportNavigation(url, QWebEnginePage::NavigationTypeTyped, true, tempFolder()) !=
        ReportNavigation::Load)
        return;
    m_shownUrl = url;
    // Must be set before load, since the page's handler compares the coming request with it.
    m_ownLoad = url;
    m_loaded = false;
    ui->WB->load(url);
}

int TfrmReport::ShowModal()
{
    return execModal(this);
}

void TfrmReport::setVisible(bool visible)
{
    // The set-up runs each time the form goes from hidden to shown, before Qt shows it, and not
    // again while it is visible.
    if (visible && !isVisible()) {
        FormShow();
        fitOverMainWindow(this);
    }
    QDialog::setVisible(visible);
}

void TfrmReport::FormShow()
{
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmReport", "frmtitle", QStringLiteral("Report Result")));
    ui->img1->setToolTip(QString());
    SetSkin();
    FetchedCreativeIDs.clear();
}

void TfrmReport::SetSkin()
{
    applyDialogSkin(this, ui->lblTitle, ui->img1);
    loadSkinPicture(ui->imgLogo, QStringLiteral("productLogo.png"));
    if (!ui->imgLogo->pixmap().isNull())
        return;
    loadSkinPicture(ui->imgLogo, QStringLiteral("applogo.jpg"));
}

// Runs the work from the event loop, after the navigation callback has returned, because the work
// may load another page or open a modal viewer. With this form as the timer's context, work still
// waiting is dropped when the form is destroyed.
void TfrmReport::later(std::function<void()> work)
{
    QTimer::singleShot(0, this, [work = std::move(work)] { guarded(work); });
}

void TfrmReport::btndoneClick()
{
    close();
}

void TfrmReport::WBBeforeNavigate2(const QUrl &url, bool &cancel)
{
    const QString address = url.toString();
    if (IsMessageTracking)
        HandleTrackingLink(address, cancel);
    if (IsQuickTotals)
        HandleQuickTotalsLink(address, cancel);
    if (IsSpamScore)
        ui->lblTitle->setText(
            TranslatePhrase("frmReport", "frmstring3", QStringLiteral("Spam Score Report")));
}

// Tries the link as paging, then details, then view. A recognised link is cancelled even when it
// leads nowhere, such as a row beyond the records or an unusable address, so the browser does not
// try to load it.
void TfrmReport::HandleTrackingLink(const QString &address, bool &cancel)
{
    const TrackingPageLink link = trackingPageLink(QUrl(address), tempFolder());
    if (link != TrackingPageLink::None) {
        cancel = true;
        const QVSession &s = Session();
        const qint32 page = trackingPageAfter(link, frmMsgTracking ? frmMsgTracking->PageIndex : 0,
                                              s.DetailPageSize, s.DetailRecordCount);
        later([this, page] { openTrackingPage(page); });
        return;
    }
    const qint32 row = detailsLinkRow(address);
    if (row >= 0) {
        cancel = true;
        // Only a row of the page shown has details to open.
        if (row < Session().DetailRecords.size() && Session().DetailRecords[row])
            later([this, row] { openDetails(row); });
        return;
    }
    if (address.contains(QLatin1String("view:"))) {
        cancel = true;
        const QString target = creativeViewAddress(address);
        if (!target.isEmpty())
            later([this, target] { openCreativeView(target); });
    }
}

// The order matters: the records are read before the page is rewritten from them, and only then is
// it loaded. With 50 a page, index 2 reads from record 100.
void TfrmReport::openTrackingPage(qint32 pageIndex)
{
    QVSession &s = Session();
    if (frmMsgTracking)
        frmMsgTracking->PageIndex = pageIndex;
    WsReadDetailReport(pageIndex * s.DetailPageSize, s.DetailPageSize);
    if (frmMsgTracking)
        frmMsgTracking->WriteReportPage(false);
    Navigate(tempFolder() + QStringLiteral("mtreport.htm"));
}

void TfrmReport::openDetails(qint32 row)
{
    const QVSession &s = Session();
    // Checked again because this runs later than the click, when the records may have been
    // replaced.
    if (row >= s.DetailRecords.size() || !s.DetailRecords[row])
        return;
    const auto record = s.DetailRecords[row];
    WsGetMessageDetails(record->DeploymentID, record->RecipientID);
    writeTrackingDetailsPage();
    showReportViewer(this, tempFolder() + QStringLiteral("details.htm"),
                     TranslatePhrase("frmReport", "frmstring4", QStringLiteral("Message Details")));
}

void TfrmReport::openCreativeView(const QString &address)
{
    showReportViewer(this, address,
                     TranslatePhrase("frmReport", "frmstring5", QStringLiteral("Creative View")));
}

void TfrmReport::HandleQuickTotalsLink(const QString &address, bool &cancel)
{
    if (address.contains(QLatin1String("qvclick:"))) {
        cancel = true;
        const qint32 id = qvclickEventId(address);
        if (id != -1)
            later([this, id] { showEventURLs(this, id); });
        return;
    }
    if (address.contains(QLatin1String("drill"))) {
        cancel = true;
        later([this, address] { DrillDown(address); });
    }
}

// Turns a clicked link of a totals report into a detail report. The session's detail criteria,
// events and page size are replaced, the report is run, and a temporary tracking form shows it
// over this viewer. When no criteria can be built, the session stays untouched.
void TfrmReport::DrillDown(const QString &address)
{
    QVSession &s = Session();
    const DrillLink link = parseDrillLink(address);
    const QuickTotalsViewerHooks &hooks = quickTotalsViewerHooks();
    const auto range = hooks.dateRange ? hooks.dateRange() : nullptr;
    const auto criteria =
        s.SummaryCriteria
            ? drillDownCriteria(link, *s.SummaryCriteria, s.ReportGroups, s.SummaryReportResult.get(),
                                s.ReportCreativeIDs, s.SelectedReportUserIDs, range)
            : nullptr;
    if (!criteria)
        return;
    s.DetailCriteria = criteria;
    s.DetailEventIDs = hooks.columnEvents ? hooks.columnEvents(link.column) : ArrayOfInt();
    s.DetailPageSize = 50;
    {
        if (frmMain)
            frmMain->StartProgress(this);
        // Ends the progress display when the block is left, also by an exception, and so before
        // the next viewer opens.
        struct Stop
        {
            ~Stop()
            {
                if (frmMain)
                    frmMain->StopProgress();
            }
        } stop;
        RunDetailReport();
        // Only the first page is read here; later ones come through openTrackingPage, which uses
        // the page size set above.
        WsReadDetailReport(0, s.DetailPageSize);
        WsAddReportCreativeEvents(s.DetailRecords, FetchedCreativeIDs);
    }
    // A hidden tracking form writes the page and opens its viewer over this one.
    TfrmMsgTracking tracking(nullptr);
    QPointer<TfrmMsgTracking> previous = frmMsgTracking;
    // The paging links of the viewer opened below reach their form through this global, so it
    // points to the temporary form for that time.
    frmMsgTracking = &tracking;
    // Declared after the form, so it is destroyed first: the global has its old value back before
    // the temporary form goes, even on an exception.
    struct Restore
    {
        QPointer<TfrmMsgTracking> previous;
        ~Restore() { frmMsgTracking = previous; }
    } restore{previous};
    tracking.WriteReportPage(true, this);
}

void TfrmReport::XPButton1Click()
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), this);
    if (execModal(&dialog) != QDialog::Accepted)
        return;
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        m_page->printToPdf(printer->outputFileName(), printer->pageLayout());
        return;
    }
    // Printing goes on after this method returns, and the engine needs the printer until it ends,
    // so the form keeps it.
    m_printer = std::move(printer);
    ui->WB->print(m_printer.get());
}

void TfrmReport::btnSavehtmlClick()
{
    if (!m_loaded) {
        ShowMessage(TranslatePhrase("frmReport", "frmstring1", QStringLiteral("Document not loaded")));
        return;
    }
    const QString name =
        askSaveName(this, m_saveName, QStringLiteral("HTML (*.html)"), QStringLiteral("html"));
    if (name.isEmpty())
        return;
    // Kept without extension so that the next save or export can offer it with its own.
    m_saveName = withoutExtension(name);
    QString html;
    bool done = false;
    QEventLoop wait;
    // The HTML arrives through a callback that writes to locals of this method, so the method must
    // not return before it has run.
    m_page->toHtml([&](const QString &text) {
        html = text;
        done = true;
        wait.quit();
    });
    // If the callback has already run, its quit came before the loop and would not end it; hence
    // the test. User input is held back while waiting.
    if (!done)
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    // The text goes to a temporary file that replaces the target only on commit, so a failed save
    // leaves an existing file as it was.
    QSaveFile file(name);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (ok) {
        QByteArray bytes = html.toUtf8();
        // The saved page says how it is written, as the console's own pages do.
        if (!html.contains(QLatin1String("charset"), Qt::CaseInsensitive))
            bytes.prepend("<meta charset=\"utf-8\">\r\n");
        ok = file.write(bytes) == bytes.size() && file.commit();
    }
    if (!ok)
        ShowMessage(TranslatePhrase("frmReport", "frmstring2", QStringLiteral("Save as HTML fail")));
}

void TfrmReport::btnexportClick()
{
    const QuickTotalsViewerHooks &hooks = quickTotalsViewerHooks();
    if (!hooks.exportToWorkbook)
        return;
    const QString chosen =
        askSaveName(this, m_saveName, QStringLiteral("Excel (*.xlsx)"), QStringLiteral("xlsx"));
    if (chosen.isEmpty())
        return;
    m_saveName = withoutExtension(chosen);
    // The writer makes .xlsx workbooks, so that is the extension whatever was typed.
    const QString name = m_saveName + QStringLiteral(".xlsx");
    if (QFileInfo::exists(name))
        QFile::remove(name);
    hooks.exportToWorkbook(name);
    startProgram(QStringLiteral("xdg-open"), {QUrl::fromLocalFile(name).toString()});
}

void TfrmReport::btnEmailClick()
{
    const QString subject = QStringLiteral("QuickTotals Report");
    const QString body = QStringLiteral("Attached is your QuickTotals Report");
    const QString attachment = tempFolder() + QStringLiteral("qtreport.htm");
    if (startProgram(QStringLiteral("xdg-email"),
                     {QStringLiteral("--utf8"), QStringLiteral("--subject"), subject,
                      QStringLiteral("--body"), body, QStringLiteral("--attach"), attachment}))
        return;
    // Without a mail program that takes attachments, a mail without it.
    QUrl mail(QStringLiteral("mailto:"));
    QUrlQuery query;
    // Encoded beforehand so that spaces arrive as %20, as in QuickTotals%20Report.
    query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(subject)));
    query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(body)));
    mail.setQuery(query);
    openExternalAddress(mail.toString(QUrl::FullyEncoded));
}

// The flags are set before Navigate because the handler it calls reads them. The title comes
// after, so it replaces the one the handler sets for a spam score. The call returns when the
// viewer is closed.
void showReportViewer(QWidget *owner, const QString &pathOrAddress, const QString &title,
                      bool messageTracking, bool spamScore)
{
    TfrmReport viewer(owner);
    viewer.IsMessageTracking = messageTracking;
    viewer.IsSpamScore = spamScore;
    viewer.Navigate(pathOrAddress);
    viewer.lblTitle()->setText(title);
    viewer.btnexport()->hide();
    viewer.btnEmail()->hide();
    viewer.ShowModal();
}
