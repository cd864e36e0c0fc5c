#pragma once

#include "foundation/Pacifier.h"

#include <QString>
#include <QThread>

class QEventLoop;

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// Work handed to a worker: a plain routine or a bound method, both parameterless.
using TThreadProc = std::function<void()>;

// A worker that runs one job and keeps whatever escaped it, so the waiting caller can raise
// it again on its own thread.
class TSimpleThread : public QThread
{
    Q_OBJECT
public:
    explicit TSimpleThread(QObject *parent = nullptr);

    TThreadProc Method; // preferred when both are set
    TThreadProc Proc;
    std::exception_ptr CapturedException;

protected:
    void run() override;
};

// True on the thread that owns the application object, the only one allowed to touch widgets.
bool isGuiThread();

// Starts the thread and returns once it has finished. On the GUI thread the wait runs a local event
// loop, so windows keep painting and timers keep firing; user input is held back, except for a
// cancellable busy window, which stays closeable. On any other thread it simply blocks.
void waitForThread(QThread &thread);

// Runs loop until something quits it, waiting as waitForThread does on the GUI thread: windows keep
// painting, timers keep firing, user input is held back. For waits on work that runs elsewhere.
void execKeepingUiAlive(QEventLoop &loop);

// Runs the work (the method when given, else the procedure) on a fresh worker and waits for it. An
// exception raised by the work is raised again here, unless the given busy window was cancelled, in
// which case it is dropped. With no work at all it returns at once.
void RunInThread(const TThreadProc &proc, TPacifier *pacifier = nullptr, const TThreadProc &method = {});

void RunProcInThread(const TThreadProc &proc);
void RunMethodInThread(const TThreadProc &method);

template <class T> void RunMethodInThread(T *object, void (T::*method)())
{
    RunMethodInThread([object, method] { (object->*method)(); });
}

// Runs the work under a modal, auto-advancing, cancellable busy window. Returns true when the work
// ended and the user did not cancel; after a cancel, failures of the work are silent.
bool RunWithPacifier(QWidget *owner, const QString &text, const TThreadProc &work,
                     const TCancelHandler &onCancel);

// Runs a blocking callable and returns its result or raises its exception. On the GUI thread the call
// is moved to a worker while the GUI thread waits as waitForThread does; elsewhere it is called directly.
template <class F> auto runBlockingKeepingUiAlive(F &&f) -> std::invoke_result_t<F &>
{
    using Result = std::invoke_result_t<F &>;
    if (!isGuiThread())
        return std::invoke(f);

    TSimpleThread thread;
    if constexpr (std::is_void_v<Result>) {
        thread.Proc = [&f] { std::invoke(f); };
        waitForThread(thread);
        if (thread.CapturedException)
            std::rethrow_exception(thread.CapturedException);
    } else {
        std::optional<Result> result;
        thread.Proc = [&f, &result] { result.emplace(std::invoke(f)); };
        waitForThread(thread);
        if (thread.CapturedException)
            std::rethrow_exception(thread.CapturedException);
        return std::move(*result);
    }
}
