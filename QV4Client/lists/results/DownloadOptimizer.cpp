/*
 * Downloads a result set in pages and writes them to one CSV file in record order. A coordinator
 * thread hands page ranges to two fetcher threads, waits for the fetcher that holds the next page,
 * writes that page and gives the same fetcher a further range. Page state is exchanged under the
 * hub's mutex, and its one condition variable wakes fetchers and coordinator alike. Network calls
 * and file writes run outside that lock. Cancelling aborts the transfers, after which the
 * coordinator closes the file, joins the fetchers and calls OnTerminate.
 */
#include "lists/results/DownloadOptimizer.h"

#include "server/soap/CurlTransport.h"
#include "server/soap/HTTPRIO.h"
#include "server/soap/SoapErrors.h"

#include <QDateTime>

#include <stdexcept>

using namespace QVWebServices;

// With the id column, the captions "a,b" and "c" give recipientid,"a,b",c and a CR LF. Without
// captions the comma after recipientid is dropped again.
QByteArray csvHeaderLine(const QStringList &captions, bool includeRecipientId)
{
    QByteArray line;
    if (includeRecipientId)
        line += "recipientid,";
    for (qsizetype i = 0; i < captions.size(); ++i) {
        QString caption = captions.at(i);
        if (caption.contains(QLatin1Char(',')) || caption.contains(QLatin1Char('"')) ||
            caption.contains(QLatin1Char('\r')) || caption.contains(QLatin1Char('\n'))) {
            // Inner quotes are doubled before the outer pair is added, otherwise the enclosing
            // quotes would be doubled too.
            caption.replace(QLatin1String("\""), QLatin1String("\"\""));
            caption = QLatin1Char('"') + caption + QLatin1Char('"');
        }
        if (i > 0)
            line += ',';
        line += caption.toUtf8();
    }
    if (captions.isEmpty() && line.endsWith(','))
        line.chop(1);
    return line + "\r\n";
}

QByteArray csvLineEnd(const QByteArray &text, const QByteArray &fallback)
{
    const qsizetype lf = text.indexOf('\n');
    if (lf < 0)
        return fallback;
    // A line feed at position 0 has no character before it, so lf is tested before the look back.
    return lf > 0 && text.at(lf - 1) == '\r' ? QByteArray("\r\n") : QByteArray("\n");
}

// 3725 seconds give 01:02:05 and 360000 give 100:00:00; negative input counts as 0.
QString FormatSeconds(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    return QString::asprintf("%.2lld:%.2lld:%.2lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

qint64 remainingSeconds(qint64 elapsedMs, qint64 spanToLastPageMs, int downloaded, int recordCount)
{
    if (spanToLastPageMs <= 0 || downloaded <= 0)
        return -1;
    // With 3000 of 9000 records after 10000 ms, the total is 30000 ms; at 12000 ms elapsed, 18
    // seconds are left.
    const double totalMs = double(spanToLastPageMs) / double(downloaded) * double(recordCount);
    const qint64 left = qRound64((totalMs - double(elapsedMs)) / 1000.0);
    return std::max<qint64>(0, left);
}

namespace {
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

// ---- TDownloadThread ----

TDownloadThread::TDownloadThread(DownloadHub &hub, const QString &token, const QString &basePath,
                                 const ArrayOfInt &fieldIds, bool includeRecipientId, int queryKind)
    : m_hub(hub), m_token(token), m_fieldIds(fieldIds), m_includeRecipientId(includeRecipientId),
      m_queryKind(queryKind), m_transport(std::make_shared<qv::soap::CurlTransport>())
{
    // The transport is shared with the proxy's HTTP object, so terminate can abort a call that the
    // worker thread is blocked in.
    m_transport->setReceivingDataHandler([this] { Waiting = false; });
    m_proxy = GetQVListManagerSoap(basePath, std::make_shared<qv::soap::THTTPRIO>(m_transport));
    // Started last, because run uses the proxy at once.
    m_thread = std::thread([this] { run(); });
}

TDownloadThread::~TDownloadThread()
{
    terminate();
    join();
}

void TDownloadThread::join()
{
    // The coordinator and the destructor both join; the test makes the second call harmless.
    if (m_thread.joinable())
        m_thread.join();
}

// The caller must hold the hub's mutex. The old page is cleared before the state changes, and all
// waiters are notified because fetchers and coordinator share one condition variable.
void TDownloadThread::requestPage(qint32 startIndex)
{
    StartIndex = startIndex;
    PageText.clear();
    PageRecordCount = 0;
    Waiting = true;
    state = State::Requesting;
    m_hub.changed.notify_all();
}

void TDownloadThread::terminate()
{
    // Aborting comes before the lock and unblocks a running call; m_stop then ends a worker that
    // is waiting for its next request.
    m_transport->abort();
    std::lock_guard lock(m_hub.mutex);
    m_stop = true;
    m_hub.changed.notify_all();
}

void TDownloadThread::run()
{
    for (;;) {
        qint32 start = 0;
        {
            std::unique_lock lock(m_hub.mutex);
            m_hub.changed.wait(lock, [this] { return m_stop || state == State::Requesting; });
            if (m_stop)
                return;
            // The start index is copied so the lock can be released during the network call,
            // letting the other fetcher and the coordinator go on.
            start = StartIndex;
        }
        QByteArray text;
        qint32 count = 0;
        std::exception_ptr error;
        try {
            // The range includes both ends: start 3001 asks for 3001 to 6000.
            const qint32 end = start + TDownloadOptimizer::PageSize - 1;
            const QString page = m_queryKind == 0
                                     ? m_proxy->GetQueryResultsCSV(m_token, m_fieldIds, start, end,
                                                                   m_includeRecipientId, count)
                                     : m_proxy->GetSuppressionQueryResultsCSV(m_token, start, end, count);
            text = page.toUtf8();
        } catch (...) {
            // An exception leaving a std::thread function would end the process, so it is carried
            // to the coordinator as a pointer.
            error = std::current_exception();
        }
        std::lock_guard lock(m_hub.mutex);
        Waiting = false;
        if (error) {
            FatalError = error;
            state = State::Failed;
            m_hub.changed.notify_all();
            return;
        }
        // Text and count are in place before PageReady is set, and the coordinator reads them
        // under the same lock.
        PageText = std::move(text);
        PageRecordCount = count;
        state = State::PageReady;
        m_hub.changed.notify_all();
    }
}

// ---- TDownloadOptimizer ----

TDownloadOptimizer::TDownloadOptimizer(const QString &token, const QString &basePath,
                                       const ArrayOfInt &fieldIds, const QString &fileName,
                                       const QByteArray &header, int recordCount, bool includeRecipientId,
                                       int queryKind)
    : RecordCount(recordCount), m_file(fileName)
{
    // The header is written without its line end, which is held back until the first page shows
    // which form the records use. A header without a line feed leaves m_headerLineEnd empty, and
    // no line end is added later.
    QByteArray line = header;
    if (line.endsWith('\n')) {
        m_headerLineEnd = line.endsWith("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
        line.chop(m_headerLineEnd.size());
    }
    // The file is opened and written before any fetcher exists, so a failure throws with no thread
    // to stop.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate) || m_file.write(line) != line.size() ||
        !m_file.flush())
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(fileName, m_file.errorString()).toStdString());
    for (auto &thread : m_threads)
        thread = std::make_unique<TDownloadThread>(m_hub, token, basePath, fieldIds, includeRecipientId,
                                                   queryKind);
}

TDownloadOptimizer::~TDownloadOptimizer()
{
    // The coordinator must have ended before the members it uses are destroyed.
    Terminate();
    WaitFor();
}

void TDownloadOptimizer::Start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { run(); });
}

void TDownloadOptimizer::Terminate()
{
    m_terminated = true;
    for (auto &thread : m_threads)
        if (thread)
            thread->terminate();
    // Taken after the loop because each fetcher's terminate locks the same non-recursive mutex.
    // Notifying under the lock keeps the wake-up from falling between the coordinator's test of
    // m_terminated and its sleep.
    std::lock_guard lock(m_hub.mutex);
    m_hub.changed.notify_all();
}

void TDownloadOptimizer::WaitFor()
{
    if (m_thread.joinable())
        m_thread.join();
}

QString TDownloadOptimizer::ErrorMessage() const
{
    if (!Error)
        return {};
    try {
        // Rethrowing lets the catch clauses pick the text by type, with the SOAP error's own
        // message tried first.
        std::rethrow_exception(Error);
    } catch (const qv::soap::ESoapError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

bool TDownloadOptimizer::writeOut(const QByteArray &bytes)
{
    // Flushing each page brings a write error to light at that page instead of at close.
    return m_file.write(bytes) == bytes.size() && m_file.flush();
}

QList<qint32> TDownloadOptimizer::writtenStarts() const
{
    return m_writtenStarts;
}

void TDownloadOptimizer::run()
{
    StartTime = nowMs();
    Downloaded = 0;
    qint32 next = 1;
    // The fetchers in the order of the pages they hold or fetch; the front holds the next page.
    std::deque<TDownloadThread *> order;
    bool exhausted = false;
    {
        std::lock_guard lock(m_hub.mutex);
        // For 7000 records the fetchers start at 1 and 3001, and 6001 follows once the first page
        // is written. With no records the loop below is skipped.
        if (RecordCount > 0) {
            for (auto &thread : m_threads) {
                thread->requestPage(next);
                next += PageSize;
                order.push_back(thread.get());
            }
        }
    }
    while (!order.empty()) {
        TDownloadThread *front = order.front();
        QByteArray page;
        qint32 count = 0;
        {
            std::unique_lock lock(m_hub.mutex);
            // Waits for the front fetcher even if the other is ready first; this keeps the file in
            // record order.
            m_hub.changed.wait(lock, [&] {
                return m_terminated || front->state == TDownloadThread::State::PageReady ||
                       front->state == TDownloadThread::State::Failed;
            });
            if (m_terminated)
                break;
            if (front->state == TDownloadThread::State::Failed) {
                Error = front->FatalError;
                break;
            }
            int held = 0;
            for (auto &thread : m_threads)
                held += thread->state == TDownloadThread::State::PageReady ? 1 : 0;
            m_peakHeld = std::max(m_peakHeld, held);
            // The page is moved out under the lock, so the slower file write can run without it.
            page = std::move(front->PageText);
            front->PageText.clear();
            count = front->PageRecordCount;
            m_writtenStarts.append(front->StartIndex);
            front->state = TDownloadThread::State::Idle;
        }
        order.pop_front();
        // The first page with text decides the line end; clearing the member marks it as written.
        if (!m_headerLineEnd.isEmpty() && !page.isEmpty()) {
            const QByteArray lineEnd = csvLineEnd(page, m_headerLineEnd);
            m_headerLineEnd.clear();
            page.prepend(lineEnd);
        }
        if (!writeOut(page)) {
            Error = std::make_exception_ptr(std::runtime_error(m_file.errorString().toStdString()));
            break;
        }
        page.clear();
        Downloaded += count;
        LastPageTime = nowMs();
        // A page without records means the result set is shorter than announced.
        if (count == 0)
            exhausted = true;
        // After an empty page no more ranges are requested, but a page already in flight is still
        // awaited and written. A reused fetcher goes to the back of the queue, matching its higher
        // start index.
        if (!exhausted && next <= RecordCount && !m_terminated) {
            std::lock_guard lock(m_hub.mutex);
            front->requestPage(next);
            next += PageSize;
            order.push_back(front);
        }
    }
    Cancelled = Cancelled || m_terminated;
    // Reached with a pending line end when no page had text: the header then ends as it was given.
    // An earlier Error is kept.
    if (!m_headerLineEnd.isEmpty() && !writeOut(m_headerLineEnd) && !Error)
        Error = std::make_exception_ptr(std::runtime_error(m_file.errorString().toStdString()));
    m_file.close();
    // Whatever is still in flight is aborted, not waited for.
    for (auto &thread : m_threads)
        thread->terminate();
    // Joined in a second loop, after both were told to stop, so neither keeps transferring while
    // the other is awaited.
    for (auto &thread : m_threads)
        thread->join();
    // Runs on this thread, so the handler must not call WaitFor or destroy the optimizer, which
    // would join the thread it runs on.
    if (OnTerminate)
        OnTerminate();
}
