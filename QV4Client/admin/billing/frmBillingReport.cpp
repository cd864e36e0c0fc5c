/*
 * Shows the finished billing page in a modal window and prints it on request. The caller starts
 * the load with Navigate and then blocks in ShowModal, while translation and skin are applied just
 * before the window appears. Printing runs on after the click, so the printer is kept as a member
 * until the view reports the end.
 */
#include "admin/billing/frmBillingReport.h"

#include "reports/viewer/ReportPage.h"
#include "reports/viewer/frmReport.h"

#include "shell/WindowPlacement.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "ui_frmBillingReport.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QWebEngineView>

QPointer<TfrmBillingReport> frmBillingReport;

TfrmBillingReport::TfrmBillingReport(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmBillingReport>())
{
    ui->setupUi(this);
    // The caller holds this window in a unique_ptr; deleting it on close as well would destroy it
    // twice.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(754, 583);
    // The page may show only the report folder's own files.
    m_page = new ReportPage(TfrmReport::tempFolder(), ui->WB);
    ui->WB->setPage(m_page);
    ui->WB->setContextMenuPolicy(Qt::NoContextMenu);
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { m_loaded = false; });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) { m_loaded = ok; });
    connect(ui->WB, &QWebEngineView::printFinished, this, [this] { m_printer.reset(); });
    connect(ui->btnPrint, &QPushButton::clicked, this, &TfrmBillingReport::btnPrintClick);
    connect(ui->btnDone, &QPushButton::clicked, this, &TfrmBillingReport::btnDoneClick);
}

TfrmBillingReport::~TfrmBillingReport() = default;

QWebEngineView *TfrmBillingReport::WB() const
{
    return ui->WB;
}

void TfrmBillingReport::Navigate(const QString &fileName)
{
    m_loaded = false;
    ui->WB->load(QUrl::fromLocalFile(fileName));
}

int TfrmBillingReport::ShowModal()
{
    return execModal(this);
}

void TfrmBillingReport::setVisible(bool visible)
{
    // exec shows the dialog through this method, so the texts, skin and position are set before it
    // becomes visible. A repeated call on a visible window skips them.
    if (visible && !isVisible()) {
        FormShow();
        fitOverMainWindow(this);
    }
    QDialog::setVisible(visible);
    if (visible)
        ui->WB->setFocus();
}

void TfrmBillingReport::FormShow()
{
    TranslateControl(this);
    setWindowTitle(TranslatePhrase("frmBillingReport", "frmtitle", QStringLiteral("Client Billing Report")));
    SetSkin();
}

void TfrmBillingReport::SetSkin()
{
    applyWindowSkin(this);
    loadSkinBanner(ui->imgLogo, ui->bannerBG);
}

void TfrmBillingReport::btnPrintClick()
{
    // A print still painting keeps its printer; a second one waits for the user to ask again.
    if (m_printer)
        return;
    try {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        QPrintDialog dialog(printer.get(), this);
        if (execModal(&dialog) != QDialog::Accepted)
            return;
        // For PDF output the page writes the file itself and needs only the name and layout, so
        // the local printer may go at the return.
        if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
            m_page->printToPdf(printer->outputFileName(), printer->pageLayout());
            return;
        }
        // The view goes on using the printer after print returns, so it must be owned by the
        // member before the call.
        m_printer = std::move(printer);
        ui->WB->print(m_printer.get());
    } catch (...) {
        // Printing is a convenience: whatever fails here leaves the window as it was.
        m_printer.reset();
    }
}

void TfrmBillingReport::btnDoneClick()
{
    close();
}
