#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace Ui {
class TfrmBillingReport;
}

class QPrinter;
class QWebEngineView;
class ReportPage;

// The modal window that shows the billing page and prints it. The page runs no script and reads no
// other local file; a web address clicked on it opens in the system's browser.
class TfrmBillingReport : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmBillingReport(QWidget *owner = nullptr);
    ~TfrmBillingReport() override;

    // Shows the page of that file (a full path in the report folder).
    void Navigate(const QString &fileName);
    // Shows the window modally (through the modal seam) and returns its result.
    int ShowModal();

    QWebEngineView *WB() const;
    ReportPage *page() const { return m_page; }
    // Whether the page last navigated to has finished loading.
    bool documentLoaded() const { return m_loaded; }

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnPrintClick();
    void btnDoneClick();

private:
    void FormShow();
    void SetSkin();

    std::unique_ptr<Ui::TfrmBillingReport> ui;
    ReportPage *m_page = nullptr;
    // The printer of a print still running; the view paints into it after the call returns.
    std::unique_ptr<QPrinter> m_printer;
    bool m_loaded = false;
};

// The billing report window while it is shown; null otherwise.
extern QPointer<TfrmBillingReport> frmBillingReport;
