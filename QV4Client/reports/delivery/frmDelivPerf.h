#pragma once

#include "reports/delivery/DelivPerfLogic.h"
#include "server/QVWebServices.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>

class QTimer;
class QTreeWidget;
class TAlertsThread;
class TSCChart;
class TSCPie;

namespace Ui {
class TfrmDelivPerf;
}

// The delivery performance module's window (module type 12): mail sent per recipient domain as a pie,
// the delivery, open and click rates as bars, and the delivery alerts below them, found by a thread
// while the charts are already up.
class TfrmDelivPerf : public QWidget
{
    Q_OBJECT
public:
    explicit TfrmDelivPerf(QWidget *parent = nullptr);
    ~TfrmDelivPerf() override;

    QString ReportToken;
    QString CriteriaText;
    QVWebServices::ArrayOfQVRDateRange ReportDateRanges;
    QVWebServices::ArrayOfQVRCreative ReportCreatives;
    int MaxDomains = 25;
    int ShownDomains = 10;
    int SortColumn = 0;
    std::array<bool, 6> SortDescending{};
    std::shared_ptr<QVWebServices::QVReportGroup> PerformanceReport;
    // Every alerts thread this window started and that has not ended yet.
    QList<QPointer<TAlertsThread>> AlertThreads;
    int SpinIndex = 0;

    // ---- The window's steps (public so that tests reach them) ----
    void FormShow();
    void SetSkin();
    void LoadReport(const QString &token);
    void SetCriteria(const QVWebServices::ArrayOfQVRCreative &creatives,
                     const QVWebServices::ArrayOfQVRDateRange &dateRanges);
    void DrawCriteria();
    bool RunReport();
    void RunPerformanceReport();
    void FillPie();
    void FillRates();
    void FillAlerts(const QVWebServices::QVReportGroup &report);
    void btnEditCriteriaClick();
    void cbShowNumSelect(int index);
    void lvAlertsColumnClick(int column);
    void barRatesGetHint(int aSeries, int aPoint, int aLegend, QString &text);
    void SpinTimerTimer();

    TSCPie *pieSBD() const;
    TSCChart *barRates() const;
    QTreeWidget *lvAlerts() const;
    QTimer *spinTimer() const { return m_spinTimer; }
    // The number of the alerts run whose results the list may still show.
    const delivperf::AlertRuns &alertRuns() const { return m_alertRuns; }

signals:
    // An alerts run has ended and the window has taken in what it had to (tests wait for this).
    void alertsDone(quint64 run);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateTimerTimer();
    void startAlerts();
    void alertsStarted(quint64 run);
    void alertsFinished(quint64 run, const std::shared_ptr<QVWebServices::QVReportGroup> &report);
    void sortAlerts(int column, bool descending);
    void setReportControlsVisible(bool visible);

    std::unique_ptr<Ui::TfrmDelivPerf> ui;
    QTimer *m_updateTimer = nullptr;
    QTimer *m_spinTimer = nullptr;
    delivperf::AlertRuns m_alertRuns;
    bool m_shown = false;
};
