/*
 * Runs an import on three threads of its own: a coordinator that reads chunks and decides what
 * happens next, and two workers that make the server calls. They share one mutex and one condition
 * variable: the coordinator puts a chunk number into a worker's job slot, the worker clears it
 * with the result, and each such change wakes the others. Calls, file reads and reports to the GUI
 * thread happen with the mutex released. At the end the coordinator joins both workers, closes the
 * source, marks the run finished and queues the end event, in which a detached run deletes itself.
 */
#include "import/wizard/ImportThreads.h"

#include "shell/AppEnd.h"

#include "foundation/Pacifier.h"
#include "foundation/ThreadRunner.h"
#include "server/soap/HTTPRIO.h"
#include "server/soap/SoapErrors.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace qvws = QVWebServices;

namespace {

// Wraps around after about 49.7 days, so use only differences of two values: unsigned subtraction
// stays right across the wrap, as from 4294967290 to 10, which gives 16 ms.
quint32 tickCount()
{
    using namespace std::chrono;
    return quint32(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Rethrows the stored exception to pick its text by type. The pointer must not be null, so callers
// test it first.
QString failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const qv::soap::ESoapError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

TUploadImport::TUploadImport(const QString &BasePath, const TListInfo &Info, const QString &Token,
                             QObject *parent)
    : QObject(parent), m_basePath(BasePath), m_token(Token), m_info(Info),
      m_isLookup(Info.TargetKind == 2 || Info.TargetKind == 3), UploadThread(*this), ImportThread(*this)
{
    // The first report's TicksSinceLast thus counts from the construction of the run, not from
    // Start.
    m_lastStatusTicks = tickCount();
}

namespace {
// Raised in Detach and lowered in the end event that deletes the run; WaitForDetachedRuns polls
// it.
std::atomic<int> detachedRuns = 0;
}

TUploadImport::~TUploadImport()
{
    // Set first: while WaitFor serves events below, a waiting OnStatus call is still answered,
    // which frees the coordinator, but the callback itself is skipped.
    m_destroying = true;
    if (m_coordinator.joinable()) {
        if (!Finished()) {
            Abort();
            WaitFor();
        }
        // Needed even for a finished run, since destroying a std::thread that is still joinable
        // ends the process. An end event still in the queue is dropped along with the QObject.
        m_coordinator.join();
    }
    // The source goes before what it reads from.
    while (!m_keepAlive.empty())
        m_keepAlive.pop_back();
}

void TUploadImport::Detach(std::unique_ptr<TUploadImport> run, std::vector<std::shared_ptr<void>> keepAlive)
{
    if (!run)
        return;
    run->m_destroying = true;
    run->m_keepAlive = std::move(keepAlive);
    if (!run->m_coordinator.joinable() || run->Finished())
        return; // ends here, at once
    run->Abort();
    // The end event runs on this same thread, so it cannot come between the Finished test above
    // and the release below, even if the coordinator ends meanwhile.
    run->m_detached = true;
    ++detachedRuns;
    run.release(); // the end event deletes it
    // Ending the process would cut the run's calls mid-way, and the server would never hear whether
    // the import is finished.
    static std::once_flag registered;
    std::call_once(registered, [] { addExitWait(&TUploadImport::WaitForDetachedRuns); });
}

int TUploadImport::DetachedRuns()
{
    return detachedRuns;
}

void TUploadImport::WaitForDetachedRuns()
{
    // The runs end through events of the GUI thread.
    if (detachedRuns == 0 || !isGuiThread())
        return;
    QEventLoop loop;
    TPacifier pacifier(QApplication::activeWindow(), true,
                       QStringLiteral("Finishing the aborted import with the server..."), true,
                       [&loop] { loop.quit(); });
    // The count drops without any signal, so the loop looks at it every 20 ms. Closing the busy
    // window quits the loop too and leaves the remaining runs going.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (detachedRuns == 0)
            loop.quit();
    });
    poll.start(20);
    execKeepingUiAlive(loop);
}

int TUploadImport::ChunkBeingImported() const
{
    std::lock_guard lock(m_mutex);
    // Busy alone is not enough: during InitializeListImport and FinalizeListImport the worker is
    // busy with m_importJob at 0, so the answer is 0 then as well.
    return m_importBusy ? m_importJob : 0;
}

void TUploadImport::Start()
{
    Q_ASSERT(!m_coordinator.joinable());
    {
        std::lock_guard lock(m_mutex);
        m_status.StartTime = m_status.LastTime = QDateTime::currentDateTime();
    }
    // Settled before the thread exists, so that the coordinator can tell whether to wait for the
    // GUI thread without reading OnStatus itself.
    m_reportsStatus = bool(OnStatus);
    m_coordinator = std::thread([this] { execute(); });
}

void TUploadImport::Abort()
{
    std::lock_guard lock(m_mutex);
    // m_userAborted stops the sending and m_aborted the reading. m_serverFailed stays untouched,
    // which is why the import worker still finalizes a list.
    m_userAborted = true;
    m_aborted = true;
    m_changed.notify_all();
}

void TUploadImport::WaitFor()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // A time-out of 5 ms means the run is still going; the events are then served and the
            // wait starts again. Waiting without a limit on the run's own thread would deadlock
            // with the blocking call in reportStatus.
            if (m_changed.wait_for(lock, std::chrono::milliseconds(5), [this] { return m_finished; }))
                break;
        }
        // The coordinator may be waiting for OnStatus on this thread.
        if (QThread::currentThread() == thread())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Delivers the end event (queued to this thread) before returning.
    if (QThread::currentThread() == thread())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool TUploadImport::Finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool TUploadImport::Failed() const
{
    std::lock_guard lock(m_mutex);
    return m_failed;
}

bool TUploadImport::Aborted() const
{
    std::lock_guard lock(m_mutex);
    return m_aborted;
}

QString TUploadImport::ErrorMessage() const
{
    std::lock_guard lock(m_mutex);
    return m_errorMessage;
}

TUploadImportStatus TUploadImport::Status() const
{
    std::lock_guard lock(m_mutex);
    return m_status;
}

bool TUploadImport::UploadParked() const
{
    std::lock_guard lock(m_mutex);
    return !m_uploadBusy;
}

bool TUploadImport::ImportParked() const
{
    std::lock_guard lock(m_mutex);
    return !m_importBusy;
}

// Called with m_mutex held. The first failure is the one the user reads.
void TUploadImport::fail(const QString &message, bool byServer)
{
    if (!m_failed)
        m_errorMessage = message;
    m_failed = true;
    m_aborted = true;
    // Stays set once a server call has failed, whatever fails later. A read error alone leaves it
    // false, so the list import is still finalized.
    m_serverFailed = m_serverFailed || byServer;
    m_changed.notify_all();
}

std::shared_ptr<qvws::QVListManagerSoap> TUploadImport::newProxy(std::function<void()> onRequestSent)
{
    std::shared_ptr<qvws::QVListManagerSoap> proxy = qvws::GetQVListManagerSoap(m_basePath);
    qv::soap::TransportSettings settings = proxy->rio()->settings();
    if (CallStallTimeoutMs > 0) {
        // The limit only shortens the connect time-out but replaces the other two: with a limit of
        // 300000, a connect time-out of 30000 stays, while sending and receiving get 300000.
        settings.connectTimeoutMs = std::min(settings.connectTimeoutMs, CallStallTimeoutMs);
        settings.sendTimeoutMs = CallStallTimeoutMs;
        settings.receiveTimeoutMs = CallStallTimeoutMs;
    }
    settings.onRequestSent = std::move(onRequestSent);
    proxy->rio()->setSettings(settings);
    return proxy;
}

TUploadThread::TUploadThread(TUploadImport &owner) : Owner(owner) {}

TUploadThread::~TUploadThread()
{
    WaitFor();
}

void TUploadThread::Start()
{
    m_thread = std::thread([this] { Execute(); });
}

void TUploadThread::WaitFor()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TUploadThread::Execute()
{
    const std::shared_ptr<qvws::QVListManagerSoap> proxy = Owner.newProxy(nullptr);
    std::unique_lock lock(Owner.m_mutex);
    for (;;) {
        // A job goes before the stop flag: the worker leaves only when no chunk is waiting for it.
        Owner.m_changed.wait(lock, [this] { return Owner.m_uploadJob != 0 || Owner.m_stopWorkers; });
        if (Owner.m_uploadJob == 0)
            return;
        const int chunk = Owner.m_uploadJob;
        const QByteArray data = std::exchange(Owner.m_uploadData, QByteArray());
        Owner.m_uploadBusy = true;
        // The call can take minutes, and the coordinator, the import worker and the GUI thread's
        // getters need the mutex meanwhile.
        lock.unlock();

        const quint32 started = tickCount();
        std::exception_ptr failure;
        try {
            proxy->UploadData(Owner.m_token, data);
        } catch (...) {
            failure = std::current_exception();
        }
        const quint32 ticks = tickCount() - started;

        lock.lock();
        // The slot is freed under the same lock that records the outcome, so the coordinator
        // cannot see a free worker whose chunk is neither uploaded nor failed.
        Owner.m_uploadBusy = false;
        Owner.m_uploadJob = 0;
        if (failure) {
            Owner.fail(
                QStringLiteral("Chunk %1 could not be uploaded: %2").arg(chunk).arg(failureText(failure)),
                true);
        } else {
            Owner.m_chunks[chunk - 1].uploadTicks = ticks;
            Owner.m_uploaded = chunk;
        }
        Owner.m_changed.notify_all();
    }
}

TImportThread::TImportThread(TUploadImport &owner) : Owner(owner) {}

TImportThread::~TImportThread()
{
    WaitFor();
}

void TImportThread::Start()
{
    m_thread = std::thread([this] { Execute(); });
}

void TImportThread::WaitFor()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TImportThread::Execute()
{
    // The next upload waits for this: the request has gone out once the transport says so, or at
    // the latest when the call returns.
    int sending = 0;
    // Does nothing for InitializeListImport, when sending is 0, nor for FinalizeListImport, when
    // it still holds the last chunk, nor when called a second time for one chunk. It takes the
    // mutex, so no proxy call may be made with the mutex held.
    const auto markSent = [this, &sending] {
        std::lock_guard lock(Owner.m_mutex);
        if (sending > Owner.m_importSent) {
            Owner.m_importSent = sending;
            Owner.m_changed.notify_all();
        }
    };
    const std::shared_ptr<qvws::QVListManagerSoap> proxy = Owner.newProxy(markSent);

    const auto call = [&](auto &&f) -> std::exception_ptr {
        try {
            f();
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };

    if (!Owner.m_isLookup) {
        {
            std::lock_guard lock(Owner.m_mutex);
            Owner.m_importBusy = true;
        }
        const std::exception_ptr failure = call([&] {
            proxy->InitializeListImport(Owner.m_token, Owner.m_info.ID, Owner.m_info.FieldOrder,
                                        Owner.m_info.Unicode);
        });
        std::lock_guard lock(Owner.m_mutex);
        Owner.m_importBusy = false;
        if (failure)
            Owner.fail(QStringLiteral("The import could not be started: %1").arg(failureText(failure)), true);
        else
            Owner.m_initialized = true;
        Owner.m_changed.notify_all();
    } else {
        // A lookup table has no opening call, so the first upload may start at once.
        std::lock_guard lock(Owner.m_mutex);
        Owner.m_initialized = true;
        Owner.m_changed.notify_all();
    }

    std::unique_lock lock(Owner.m_mutex);
    for (;;) {
        Owner.m_changed.wait(lock, [this] { return Owner.m_importJob != 0 || Owner.m_stopWorkers; });
        if (Owner.m_importJob == 0)
            break;
        const int chunk = Owner.m_importJob;
        sending = chunk;
        Owner.m_importBusy = true;
        lock.unlock();

        const quint32 started = tickCount();
        std::shared_ptr<qvws::QVImportStatus> result;
        const std::exception_ptr failure = call([&] {
            result = Owner.m_isLookup ? proxy->InsertTableData(Owner.m_token, Owner.m_info.ID,
                                                               Owner.m_info.FieldOrder, Owner.m_info.Unicode)
                                      : proxy->InsertListData(Owner.m_token);
        });
        const quint32 ticks = tickCount() - started;
        // Covers a call that returned without the transport reporting the request. It must come
        // before the lock below, as the mutex is not recursive.
        markSent();

        lock.lock();
        Owner.m_importBusy = false;
        Owner.m_importJob = 0;
        if (failure) {
            Owner.fail(
                QStringLiteral("Chunk %1 could not be imported: %2").arg(chunk).arg(failureText(failure)),
                true);
        } else {
            Owner.m_imported = chunk;
            // reportStatus reads the result without a test, so an answer without one is replaced
            // by a default status.
            Owner.m_answers.append(
                {chunk, result ? result : std::make_shared<qvws::QVImportStatus>(), ticks});
        }
        Owner.m_changed.notify_all();
    }

    // A user's abort is not tested here, so the import is closed on the server in that case too.
    // After a failed InitializeListImport there is nothing to finalize.
    const bool finalize = !Owner.m_isLookup && Owner.m_initialized && !Owner.m_serverFailed;
    if (finalize) {
        Owner.m_importBusy = true;
        lock.unlock();
        const std::exception_ptr failure = call([&] { proxy->FinalizeListImport(Owner.m_token); });
        lock.lock();
        Owner.m_importBusy = false;
        if (failure)
            Owner.fail(QStringLiteral("The import could not be finished: %1").arg(failureText(failure)),
                       true);
        Owner.m_changed.notify_all();
    }
}

// The coordinator's loop takes one step per pass, in order of urgency: hand out an upload, hand
// out an import, read ahead, report an answer. After each step it starts over, because the state
// may have changed while the mutex was released; it waits only when no step is possible.
void TUploadImport::execute()
{
    ImportChunkSource *source = m_info.Source;
    UploadThread.Start();
    ImportThread.Start();

    QByteArray next; // the chunk read ahead, with its leading 0xFF
    ChunkInfo nextInfo;
    bool haveNext = false;
    bool sourceEnded = source == nullptr;
    int handedOut = 0; // chunks given to the upload worker

    std::unique_lock lock(m_mutex);
    for (;;) {
        // A read error leaves this true: chunks already handed out are still uploaded and imported
        // before the loop ends.
        const bool sending = !m_userAborted && !m_serverFailed;
        // The next upload: the upload worker is free, and the server has been asked to import the
        // chunk before (or, for the first, the import is initialized).
        if (haveNext && sending && m_uploadJob == 0 && !m_uploadBusy && m_uploaded == handedOut &&
            (handedOut == 0 ? m_initialized : m_importSent >= handedOut)) {
            // Chunks count from 1, as 0 means no job. Chunk 3 gets here once m_uploaded is 2 and
            // m_importSent has reached 2; any sooner, it could take the place of chunk 2 before
            // the server was asked to import that.
            ++handedOut;
            m_chunks.append(nextInfo);
            m_uploadData = std::move(next);
            m_uploadJob = handedOut;
            m_status.CurrentChunkRecords = nextInfo.records;
            haveNext = false;
            m_changed.notify_all();
            continue;
        }

        // The next import: its chunk is uploaded and the import worker is free.
        if (sending && m_initialized && m_importJob == 0 && !m_importBusy && m_imported < m_uploaded) {
            m_importJob = m_imported + 1;
            m_changed.notify_all();
            continue;
        }

        // Read ahead while the workers run; nothing is read once the run is stopping.
        if (!haveNext && !sourceEnded && !m_aborted) {
            lock.unlock();
            next = QByteArray(1, char(0xFF));
            const ImportChunkSource::Chunk chunk = source->readChunk(ChunkSize, next);
            // The leading byte is not counted, so 1,000,001 bytes in next are recorded as
            // 1,000,000. The progress is kept with the chunk because the reader is further on by
            // the time the chunk's answer is reported.
            nextInfo = ChunkInfo{chunk.records, qint32(next.size() - 1), source->readProgress(), 0};
            lock.lock();
            if (chunk.kind == ImportChunkSource::Chunk::Kind::Error) {
                fail(QStringLiteral("Chunk %1 of the file could not be read: %2")
                         .arg(handedOut + 1)
                         .arg(chunk.error),
                     false);
                sourceEnded = true;
            } else if (chunk.kind == ImportChunkSource::Chunk::Kind::End) {
                sourceEnded = true;
            } else {
                haveNext = true;
            }
            continue;
        }

        // The answers that came, in order: the counts the user sees are those the server gave. The
        // workers have their next calls before the GUI thread is waited for.
        if (!m_answers.isEmpty()) {
            const Answer answer = m_answers.takeFirst();
            // reportStatus takes the mutex itself and then waits for the GUI thread, which may be
            // asking for it in Status or Finished.
            lock.unlock();
            reportStatus(answer.chunk, answer.result, answer.ticks);
            lock.lock();
            continue;
        }

        const bool workersIdle = m_uploadJob == 0 && !m_uploadBusy && m_importJob == 0 && !m_importBusy;
        const bool allImported =
            sourceEnded && !haveNext && m_uploaded == handedOut && m_imported == handedOut;
        // Keeps the loop going until the import worker has initialized or failed. For a file
        // without records allImported can be true before that, with both counts at 0.
        const bool initializing = !m_initialized && !m_serverFailed;
        if (workersIdle && !initializing && (!sending || allImported))
            break;
        // Needs no condition: the mutex is held from the tests above until the wait begins, so no
        // change is missed, and a needless wake-up only runs the tests again.
        m_changed.wait(lock);
    }

    m_status.CurrentChunkRecords = 0;
    m_stopWorkers = true;
    m_changed.notify_all();
    // The workers need the mutex to see the stop flag; joining them with it held would deadlock.
    lock.unlock();
    // The import worker finalizes (unless a server call failed) and then ends.
    ImportThread.WaitFor();
    UploadThread.WaitFor();
    if (source)
        source->endRead();

    lock.lock();
    m_finished = true;
    m_changed.notify_all();
    lock.unlock();
    // Queued, since this is not the object's thread. Deleting the run there joins this thread,
    // which has nothing left to do but return.
    QMetaObject::invokeMethod(this, [this] {
        if (m_detached) {
            --detachedRuns;
            delete this;
            return;
        }
        if (OnTerminate && !m_destroying)
            OnTerminate();
    });
}

void TUploadImport::reportStatus(int chunk, const std::shared_ptr<qvws::QVImportStatus> &result,
                                 quint32 importTicks)
{
    TUploadImportStatus copy;
    {
        std::lock_guard lock(m_mutex);
        const ChunkInfo &info = m_chunks.at(chunk - 1);
        TUploadImportStatus &s = m_status;
        s.Chunks += 1;
        s.Records += info.records;
        s.Created += result->Created;
        s.Updated += result->Updated;
        s.Added += result->Added;
        s.Ignored += result->Ignored;
        s.ImportTicks = importTicks;
        s.UploadTicks = info.uploadTicks;
        const quint32 now = tickCount();
        s.TicksSinceLast = now - m_lastStatusTicks;
        s.LastChunkRecords = info.records;
        s.LastChunkBytes = info.bytes;
        const qint32 total = m_info.Source ? m_info.Source->estimatedTotal() : 0;
        if (total > 0) {
            // Without a known total both percentages keep their values. A progress of 250 out of
            // 1000 gives 25.
            s.PrevPercent = s.Percent;
            s.Percent = double(info.progress) / total * 100;
        }
        s.UploadRate = 0;
        // An upload of less than a millisecond leaves the rate at 0 instead of dividing by zero.
        // 512000 bytes in 2000 ms give 500 / 2 = 250 kilobytes per second.
        if (info.uploadTicks / 1000.0 > 0)
            s.UploadRate = info.bytes / 1024.0 / (info.uploadTicks / 1000.0);
        s.RowsPerSecond = s.InsertedPerSecond = 0;
        // Uses the TickCount in the server's answer, not the measured importTicks: 5000 records
        // with a TickCount of 2500 give 2000 rows per second.
        const double seconds = result->TickCount / 1000.0;
        if (seconds > 0) {
            s.RowsPerSecond = info.records / seconds;
            s.InsertedPerSecond = result->Inserted / seconds;
        }
        m_lastStatusTicks = now;
        s.LastTime = QDateTime::currentDateTime();
        s.LastResult = result;
        copy = s;
    }
    if (m_reportsStatus) {
        // The blocking connection keeps this call, and so the local copy captured by reference, in
        // place until the callback has returned. m_destroying is tested at delivery, as it may be
        // set while the call is queued.
        QMetaObject::invokeMethod(
            this,
            [this, &copy] {
                if (OnStatus && !m_destroying)
                    OnStatus(copy);
            },
            Qt::BlockingQueuedConnection);
    }
}
