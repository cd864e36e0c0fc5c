/*
 * Fetches the alerts report on a worker thread and hands it over by signal. Init has to come
 * before the thread starts, because Execute reads the token, the copied criteria and the run
 * number without a lock. Both signals carry that run number, so a receiver can tell an outdated
 * run from the newest.
 */
#include "reports/delivery/AlertsThread.h"

#include "reports/delivery/DelivPerfLogic.h"

TAlertsThread::TAlertsThread(QObject *parent) : QThread(parent)
{
    // Queued signals copy their arguments through the meta-type system, which has to know this
    // pointer type.
    qRegisterMetaType<std::shared_ptr<QVWebServices::QVReportGroup>>();
}

TAlertsThread::~TAlertsThread()
{
    // Only a finished thread is ever destroyed (see TfrmDelivPerf's destructor); wait is then immediate.
    wait();
}

void TAlertsThread::Init(const QString &token, const QVWebServices::ArrayOfQVRCreative &creatives,
                         const QVWebServices::ArrayOfQVRDateRange &dateRanges, std::uint64_t run,
                         const QString &basePath)
{
    Token = token;
    Creatives = delivperf::copyCreatives(creatives);
    DateRanges = delivperf::copyDateRanges(dateRanges);
    m_run = run;
    m_basePath = basePath;
}

void TAlertsThread::Execute()
{
    // A thread cancelled before this point skips the server call and emits neither signal.
    if (isCancelled())
        return;
    emit alertsStarted(m_run);
    try {
        RunAlertsReport();
    } catch (...) {
        // A failed alerts report ends quietly: the list keeps its placeholder.
        AlertsReport.reset();
    }
    if (!isCancelled())
        emit alertsFinished(m_run, AlertsReport);
}

void TAlertsThread::RunAlertsReport()
{
    const auto criteria = delivperf::alertsCriteria(delivperf::creativeIds(Creatives), DateRanges);
    const auto reporting = QVWebServices::GetQVReportingSoap(m_basePath);
    AlertsReport = reporting->SummaryReport(Token, criteria);
}
