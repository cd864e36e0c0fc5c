#pragma once

#include "server/QVWebServices.h"

#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>

// Runs the alerts report on a thread of its own so that the charts show first. It never touches the
// window: it tells it what happened through its signals, which reach a window on the GUI thread queued
// and are dropped with the window. A cancelled thread still finishes its server call but reports
// nothing more.
class TAlertsThread : public QThread
{
    Q_OBJECT
public:
    explicit TAlertsThread(QObject *parent = nullptr);
    ~TAlertsThread() override;

    // The thread keeps its own copies, so that criteria changed while it runs do not reach it.
    void Init(const QString &token, const QVWebServices::ArrayOfQVRCreative &creatives,
              const QVWebServices::ArrayOfQVRDateRange &dateRanges, std::uint64_t run,
              const QString &basePath);

    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }
    std::uint64_t run() const { return m_run; }

    QString Token;
    QVWebServices::ArrayOfQVRCreative Creatives;
    QVWebServices::ArrayOfQVRDateRange DateRanges;
    std::shared_ptr<QVWebServices::QVReportGroup> AlertsReport;

signals:
    void alertsStarted(quint64 run);
    // report is null when the call failed.
    void alertsFinished(quint64 run, std::shared_ptr<QVWebServices::QVReportGroup> report);

protected:
    void run() override { Execute(); }

private:
    void Execute();
    void RunAlertsReport();

    QString m_basePath;
    std::uint64_t m_run = 0;
    std::atomic<bool> m_cancelled{false};
};
