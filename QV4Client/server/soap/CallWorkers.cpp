#include "server/soap/CallWorkers.h"

#include "foundation/ThreadRunner.h"

#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::soap {

namespace {

using Clock = std::chrono::steady_clock;

// A call on a fast line ends sooner than a sleeping thread wakes, so each side spins briefly before it
// sleeps: the GUI thread before its event loop, an idle worker before its next wait. Longer waits
// cost this much CPU time once.
constexpr std::chrono::microseconds CallerSpin{1000};
constexpr std::chrono::microseconds WorkerSpin{1000};

// Waits a moment on this core. A yield instead hands the core to whatever else is ready, which on a
// busy machine runs for its whole time slice, far longer than the call: the spin then costs more than
// the sleep it was meant to spare.
inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until ready() or the time is up; returns ready().
template <class Ready> bool spinFor(std::chrono::microseconds limit, Ready &&ready)
{
    const Clock::time_point until = Clock::now() + limit;
    for (int i = 0;; ++i) {
        if (ready())
            return true;
        cpuRelax();
        if ((i & 63) == 63 && Clock::now() >= until)
            return ready();
    }
}

// One call handed from the GUI thread to a worker. It lives on the waiting caller's stack.
struct Job
{
    const std::function<void()> *work = nullptr;
    std::exception_ptr error;

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> doneSeen{false}; // done, for the caller's spin
    QEventLoop *loop = nullptr;        // the caller's loop while it waits in it
    // A helper's: the give-up flag of the thread it works for, seen beside the worker's own.
    const std::atomic<bool> *callerAbandon = nullptr;
};

thread_local const std::atomic<bool> *t_abandon = nullptr;
thread_local const std::atomic<bool> *t_callerAbandon = nullptr;

class Pool;

class Worker
{
public:
    explicit Worker(Pool &pool) : m_pool(pool), m_thread([this] { run(); }) {}

    void assign(Job *job)
    {
        std::lock_guard guard(m_mutex);
        m_job.store(job, std::memory_order_release);
        m_wake.notify_one();
    }

    // Ends the thread once its current call, if any, is over; that call is asked to give up.
    void stopAndJoin()
    {
        {
            std::lock_guard guard(m_mutex);
            m_stop = true;
            m_abandon = true;
            m_wake.notify_one();
        }
        m_thread.join();
    }

    bool retired = false; // guarded by the pool's mutex

private:
    void run();

    Pool &m_pool;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<Job *> m_job{nullptr};
    bool m_stop = false;
    std::atomic<bool> m_abandon{false};
    std::thread m_thread; // last: starts once the members above exist
};

class Pool
{
public:
    ~Pool() { shutDown(); }

    Worker *acquire()
    {
        std::lock_guard guard(m_mutex);
        if (!m_idle.empty()) {
            Worker *worker = m_idle.back();
            m_idle.pop_back();
            return worker;
        }
        m_workers.push_back(std::make_unique<Worker>(*this));
        return m_workers.back().get();
    }

    void release(Worker *worker)
    {
        std::lock_guard guard(m_mutex);
        if (!worker->retired)
            m_idle.push_back(worker);
    }

    void shutDown()
    {
        std::vector<std::unique_ptr<Worker>> workers;
        {
            std::lock_guard guard(m_mutex);
            workers.swap(m_workers);
            m_idle.clear();
            for (const auto &worker : workers)
                worker->retired = true;
        }
        for (const auto &worker : workers)
            worker->stopAndJoin();
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::vector<Worker *> m_idle;
};

void Worker::run()
{
    t_abandon = &m_abandon;
    for (;;) {
        spinFor(WorkerSpin, [this] { return m_job.load(std::memory_order_acquire) != nullptr; });
        Job *job = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_job.load(std::memory_order_relaxed) || m_stop; });
            job = m_job.load(std::memory_order_relaxed);
            if (!job)
                return;
        }
        t_callerAbandon = job->callerAbandon;
        try {
            (*job->work)();
        } catch (...) {
            job->error = std::current_exception();
        }
        t_callerAbandon = nullptr;
        m_job.store(nullptr, std::memory_order_relaxed);
        // Idle again before the caller hears of it, so that its next call finds this worker free.
        m_pool.release(this);
        {
            std::lock_guard guard(job->mutex);
            job->done = true;
            job->doneSeen.store(true, std::memory_order_release);
            if (job->loop)
                QMetaObject::invokeMethod(job->loop, &QEventLoop::quit, Qt::QueuedConnection);
            job->finished.notify_one();
        }
        // The job is gone from here on: the caller may have returned.
    }
}

Pool &pool()
{
    static Pool instance;
    return instance;
}

} // namespace

bool callAbandoned()
{
    return (t_abandon && t_abandon->load(std::memory_order_relaxed)) ||
           (t_callerAbandon && t_callerAbandon->load(std::memory_order_relaxed));
}

struct CallHelper::State
{
    std::function<void()> work;
    Job job;
    bool waited = false;
};

CallHelper::CallHelper(std::function<void()> work) : m_state(std::make_unique<State>())
{
    m_state->work = std::move(work);
    m_state->job.work = &m_state->work;
    m_state->job.callerAbandon = t_abandon;
    pool().acquire()->assign(&m_state->job);
}

CallHelper::~CallHelper()
{
    wait();
}

void CallHelper::wait()
{
    if (m_state->waited)
        return;
    Job &job = m_state->job;
    std::unique_lock lock(job.mutex);
    job.finished.wait(lock, [&job] { return job.done; });
    m_state->waited = true;
}

void runOnCallWorker(const std::function<void()> &work)
{
    if (!isGuiThread()) {
        work();
        return;
    }

    Job job;
    job.work = &work;
    pool().acquire()->assign(&job);

    if (!spinFor(CallerSpin, [&job] { return job.doneSeen.load(std::memory_order_acquire); })) {
        QEventLoop loop;
        bool wait = false;
        {
            std::lock_guard guard(job.mutex);
            if (!job.done) {
                job.loop = &loop;
                wait = true;
            }
        }
        if (wait)
            execKeepingUiAlive(loop);
        std::lock_guard guard(job.mutex);
        job.loop = nullptr;
    }
    {
        // exec() returns at once while the application is quitting; the call still has to end
        // before its job leaves the stack, and the worker has to be done with it.
        std::unique_lock lock(job.mutex);
        job.finished.wait(lock, [&job] { return job.done; });
    }
    if (job.error)
        std::rethrow_exception(job.error);
}

void shutDownCallWorkers()
{
    pool().shutDown();
}

} // namespace qv::soap
