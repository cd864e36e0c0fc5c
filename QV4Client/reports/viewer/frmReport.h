#pragma once

#include "server/QVWebServices.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace Ui {
class TfrmReport;
}

class QLabel;
class QPrinter;
class QWebEngineView;
class TXPButton;
class ReportPage;

// What the viewer of a quick-totals report asks of the quick-totals form (filled by the quick totals
// module when it registers; an empty entry means the form is not in this build).
struct QuickTotalsViewerHooks
{
    // The date range of the form's date choice, as a drill-down sends it.
    std::function<std::shared_ptr<QVWebServices::QVRDateRange>()> dateRange;
    // The actions counted by the report column at the position (its expression's first operand).
    std::function<QVWebServices::ArrayOfInt(qint32 position)> columnEvents;
    // Writes SummaryReportResult as a workbook into the file.
    std::function<void(const QString &fileName)> exportToWorkbook;
};
QuickTotalsViewerHooks &quickTotalsViewerHooks();

// Starts a program of the system, detached, with an argument list (never through a shell); false when
// it could not be started. Tests take it over.
using ReportProgramStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
void setReportProgramStarter(ReportProgramStarter starter);

// The modal viewer of the console's HTML reports. A caller writes its page to the per-user "temp"
// folder, makes the viewer, sets one kind field, navigates it to the file and shows it modally; the
// kind decides which of the page's links the viewer handles itself. The page runs no script and
// reads no other local file; a web address clicked on it opens in the system's browser.
class TfrmReport : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmReport(QWidget *owner = nullptr);
    ~TfrmReport() override;

    bool IsQuickTotals = false;
    bool IsMessageTracking = false;
    bool IsSpamScore = false;
    // The creatives whose actions a drill-down has already added to ReportCreativeEvents.
    QVWebServices::ArrayOfInt FetchedCreativeIDs;

    // Navigates the browser to a file (a full path) or an address.
    void Navigate(const QString &pathOrAddress);
    // Shows the window modally (through the modal seam) and returns its result.
    int ShowModal();

    QLabel *lblTitle() const;
    TXPButton *btnexport() const;
    TXPButton *btnEmail() const;
    TXPButton *btnSavehtml() const;
    TXPButton *XPButton1() const;
    TXPButton *btndone() const;
    QWebEngineView *WB() const;
    ReportPage *page() const { return m_page; }
    // The address the browser was last allowed to show; whether that load has completed.
    QUrl shownUrl() const { return m_shownUrl; }
    bool documentLoaded() const { return m_loaded; }

    // The temp folder the report pages lie in, ending with "/".
    static QString tempFolder();

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btndoneClick();
    void XPButton1Click();
    void btnSavehtmlClick();
    void btnexportClick();
    void btnEmailClick();

public:
    // Called for every navigation of the page, the first one included; cancel keeps the page where
    // it is.
    void WBBeforeNavigate2(const QUrl &url, bool &cancel);
    void HandleTrackingLink(const QString &address, bool &cancel);
    void HandleQuickTotalsLink(const QString &address, bool &cancel);
    void DrillDown(const QString &address);

private:
    void FormShow();
    void SetSkin();
    // Runs a link's work once the page's navigation request has been answered: a modal window
    // opened inside the engine's callback would stall the page.
    void later(std::function<void()> work);
    void openTrackingPage(qint32 pageIndex);
    void openDetails(qint32 row);
    void openCreativeView(const QString &address);

    std::unique_ptr<Ui::TfrmReport> ui;
    ReportPage *m_page = nullptr;
    std::unique_ptr<QPrinter> m_printer;
    QUrl m_shownUrl;
    QUrl m_ownLoad; // the load Navigate started, until the page asks for it
    bool m_loaded = false;
    QString m_saveName; // the last name chosen in the save dialog, without its extension
};

// The quick-totals or spam-score viewer on screen, if any: a second one is not opened meanwhile.
extern QPointer<TfrmReport> frmReport;

// A viewer owned by owner, titled and with the quick-totals buttons hidden, showing the file or
// address modally (message details, creative view, the message-tracking page, the spam score report).
void showReportViewer(QWidget *owner, const QString &pathOrAddress, const QString &title,
                      bool messageTracking = false, bool spamScore = false);
