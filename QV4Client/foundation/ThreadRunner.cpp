#include "foundation/ThreadRunner.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QWindow>

TSimpleThread::TSimpleThread(QObject *parent) : QThread(parent) {}

void TSimpleThread::run()
{
    try {
        if (Method)
            Method();
        else if (Proc)
            Proc();
    } catch (...) {
        CapturedException = std::current_exception();
    }
}

bool isGuiThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// Drops the user's input while a busy window is up, except for cancellable busy windows. Input from
// the window system reaches a QWindow first, so only events addressed to windows are dropped: what the
// program itself sends to a widget (a close() call, a synthesized click) still gets through. Shortcuts
// are resolved from the key before the window sees it, so they are dropped wherever they go.
class InputGate : public QObject
{
public:
    InputGate() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputGate() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        const bool shortcut = type == QEvent::Shortcut || type == QEvent::ShortcutOverride;
        if (!shortcut && !(isUserInput(type) && watched->isWindowType()))
            return false;
        if (TPacifier::acceptsInputDuringWait(watched))
            return false;
        event->ignore();
        return true;
    }
};

} // namespace

void waitForThread(QThread &thread)
{
    if (!isGuiThread()) {
        thread.start();
        thread.wait();
        return;
    }

    QEventLoop loop;
    // The worker finishes on its own thread, so the quit arrives queued, even when it comes before
    // exec() has started.
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread.start();
    execKeepingUiAlive(loop);
    thread.wait();
}

void execKeepingUiAlive(QEventLoop &loop)
{
    if (TPacifier::holdsInputDuringWait()) {
        InputGate gate;
        loop.exec(QEventLoop::AllEvents);
    } else {
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

void RunInThread(const TThreadProc &proc, TPacifier *pacifier, const TThreadProc &method)
{
    if (!proc && !method)
        return;

    TSimpleThread thread;
    if (method)
        thread.Method = method;
    else
        thread.Proc = proc;
    waitForThread(thread);

    std::exception_ptr error = std::move(thread.CapturedException);
    if (error && !(pacifier && pacifier->Cancelled()))
        std::rethrow_exception(error);
}

void RunProcInThread(const TThreadProc &proc)
{
    RunInThread(proc, nullptr, {});
}

void RunMethodInThread(const TThreadProc &method)
{
    RunInThread({}, nullptr, method);
}

bool RunWithPacifier(QWidget *owner, const QString &text, const TThreadProc &work,
                     const TCancelHandler &onCancel)
{
    // TPacifier translates the text itself.
    TPacifier pacifier(owner, true, text, true, onCancel);
    try {
        RunInThread({}, &pacifier, work);
    } catch (...) {
        if (pacifier.Cancelled())
            return false;
        throw;
    }
    return !pacifier.Cancelled();
}
