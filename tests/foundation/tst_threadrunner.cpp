/*
 * Tests running work on another thread while the GUI thread waits and keeps handling events. The
 * cases cover how results and exceptions come back to the caller, nested waits, and calls made
 * away from the GUI thread. The second half adds a busy window that the user can close to cancel:
 * timers act as the user by closing it during the wait, the cancel handler raises a stop flag, and
 * the work ends when it sees that flag. Flags shared between threads are atomic; plain variables
 * are read only once the thread that wrote them is done.
 */
#include "foundation/Pacifier.h"
#include "foundation/ThreadRunner.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A fault as the server layer raises them: its own class, a code and a message.
class FakeServerFault : public std::runtime_error
{
public:
    // The code is kept beside the message so that a test can tell whether the whole object arrived
    // or only its std::runtime_error part.
    FakeServerFault(int code, const std::string &message) : std::runtime_error(message), code(code) {}
    int code;
};

// Counts its paint events, which arrive only while the GUI thread is handling events.
class PaintCounter : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

// Hidden windows are passed over, so a null result means that no such window is on screen.
QWidget *findTopLevel(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == objectName && w->isVisible())
            return w;
    }
    return nullptr;
}

// Closes the cancellable busy window the way the window manager does, once it is up.
// Closes the cancellable busy window once it is up; a loaded machine may take a while to show it.
void closeBusyWindowSoon(int afterMs)
{
    // The timer has no parent and deletes itself after closing the window. It ticks in the GUI
    // thread's event loop, which is why it can act while a runner is waiting.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (QWidget *w = findTopLevel(QStringLiteral("PacifierCloseable")); w && w->isVisible()) {
            // Closing through the window handle takes the path of a close request from the window
            // system.
            w->windowHandle()->close();
            timer->stop();
            timer->deleteLater();
        }
    });
    // The delay only starts the polling. The timer then looks every 10 ms until the window is
    // visible.
    QTimer::singleShot(afterMs, timer, qOverload<>(&QTimer::start));
}

class Worker
{
public:
    std::thread::id ranOn;
    void work()
    {
        // Stored before the throw, so the caller can still read it after catching the fault.
        ranOn = std::this_thread::get_id();
        throw FakeServerFault(17, "method failed");
    }
};

} // namespace

class TestThreadRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exceptionReachesCaller_data();
    void exceptionReachesCaller();
    void methodOverloadRunsOnWorker();
    void returnValues();
    void noWorkReturnsAtOnce();
    void eventsProcessedWhileWorkerBlocks();
    void nestedWaitsBothFinish();
    void fromNonGuiThread();
    void runWithPacifier_data();
    void runWithPacifier();
    void cancelledPacifierSwallowsRunInThreadError();
    void inputToOtherWindowsDroppedDuringCancellableWait();
};

void TestThreadRunner::exceptionReachesCaller_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("runner");
    // Three runners with three kinds of exception give nine rows.
    for (int runner = 0; runner < 3; ++runner) {
        const char *name = runner == 0 ? "proc" : runner == 1 ? "method" : "blocking";
        QTest::addRow("server fault, %s", name) << 0 << runner;
        QTest::addRow("logic_error, %s", name) << 1 << runner;
        QTest::addRow("int, %s", name) << 2 << runner;
    }
}

void TestThreadRunner::exceptionReachesCaller()
{
    QFETCH(int, kind);
    QFETCH(int, runner);
    std::atomic<bool> workEnded{false};
    auto work = [&] {
        // The pause makes the caller really wait, so the exception arrives during the wait.
        std::this_thread::sleep_for(50ms);
        workEnded = true;
        switch (kind) {
        case 0:
            throw FakeServerFault(42, "Invalid session token");
        case 1:
            throw std::logic_error("bad argument");
        default:
            throw 7;
        }
    };
    auto run = [&] {
        if (runner == 0)
            RunProcInThread(work);
        else if (runner == 1)
            RunMethodInThread(work);
        else
            runBlockingKeepingUiAlive(work);
    };

    try {
        run();
        QFAIL("no exception reached the caller");
    } catch (const FakeServerFault &fault) {
        // Each handler checks the kind, so an exception that arrived as another type would fail
        // here.
        QCOMPARE(kind, 0);
        QCOMPARE(fault.code, 42);
        QCOMPARE(QString::fromStdString(fault.what()), QStringLiteral("Invalid session token"));
    } catch (const std::logic_error &error) {
        QCOMPARE(kind, 1);
        QCOMPARE(QString::fromStdString(error.what()), QStringLiteral("bad argument"));
    } catch (int value) {
        QCOMPARE(kind, 2);
        QCOMPARE(value, 7);
    }
    // The flag is set just before the throw, so this shows that the caller did not come back
    // before the work had ended.
    QVERIFY(workEnded);
}

void TestThreadRunner::methodOverloadRunsOnWorker()
{
    Worker worker;
    QVERIFY_THROWS_EXCEPTION(FakeServerFault, RunMethodInThread(&worker, &Worker::work));
    // A default id means no thread, so the two checks together show that the method ran, and on a
    // thread other than the caller's.
    QVERIFY(worker.ranOn != std::thread::id());
    QVERIFY(worker.ranOn != std::this_thread::get_id());
}

void TestThreadRunner::returnValues()
{
    const std::thread::id gui = std::this_thread::get_id();
    QCOMPARE(runBlockingKeepingUiAlive([] { return 6 * 7; }), 42);
    QCOMPARE(runBlockingKeepingUiAlive([] { return QStringLiteral("list 12"); }), QStringLiteral("list 12"));
    // A unique_ptr cannot be copied, so the result has to be moved out of the runner.
    std::unique_ptr<int> moved = runBlockingKeepingUiAlive([] { return std::make_unique<int>(5); });
    QVERIFY(moved);
    QCOMPARE(*moved, 5);

    std::thread::id ranOn;
    runBlockingKeepingUiAlive([&] { ranOn = std::this_thread::get_id(); });
    QVERIFY(ranOn != gui);

    // Results stored by the work are complete once the runner returns.
    QList<int> stored;
    RunProcInThread([&] {
        for (int i = 0; i < 1000; ++i)
            stored.append(i);
    });
    // The list has no lock. Reading it here relies on the runner returning only after the worker
    // has finished.
    QCOMPARE(stored.size(), 1000);
    QCOMPARE(stored.last(), 999);
}

void TestThreadRunner::noWorkReturnsAtOnce()
{
    QElapsedTimer clock;
    clock.start();
    // With neither work nor a busy window there is nothing to wait for.
    RunInThread({}, nullptr, {});
    QVERIFY(clock.elapsed() < 100);
}

void TestThreadRunner::eventsProcessedWhileWorkerBlocks()
{
    PaintCounter window;
    window.resize(200, 100);
    window.show();
    // The first paints must be over before counting starts, or they would be taken for paints
    // during the wait.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const int paintsBefore = window.paints;

    int ticks = 0;
    QTimer timer;
    timer.setInterval(40);
    QObject::connect(&timer, &QTimer::timeout, &window, [&] {
        // The update only asks for a repaint; the paint itself needs another turn of the event
        // loop.
        ++ticks;
        window.update();
    });
    timer.start();
    RunProcInThread([&] { std::this_thread::sleep_for(500ms); });
    const int ticksDuringWait = ticks;
    timer.stop();

    // A 40 ms timer could tick about 12 times in 500 ms. Asking for 6 ticks, and for 3 paints,
    // leaves room for a slow machine and for merged repaints.
    QVERIFY2(ticksDuringWait >= 6, qPrintable(QString::number(ticksDuringWait)));
    QVERIFY2(window.paints - paintsBefore >= 3, qPrintable(QString::number(window.paints - paintsBefore)));

    // The same holds for the primitive of the server layer.
    ticks = 0;
    timer.start();
    runBlockingKeepingUiAlive([] { std::this_thread::sleep_for(300ms); });
    timer.stop();
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
}

void TestThreadRunner::nestedWaitsBothFinish()
{
    // A timer that fires during one wait starts a second one, which outlasts the first worker: the
    // first worker's end must not be lost while the inner wait runs, or the outer wait never ends.
    bool innerDone = false;
    std::atomic<bool> outerWorkerDone{false};
    // The inner wait starts at about 50 ms and lasts until about 350 ms, while the outer worker
    // ends at about 100 ms. The outer call can return only after the inner one, so both flags must
    // be set by then.
    QTimer::singleShot(50, [&] {
        RunProcInThread([] { std::this_thread::sleep_for(300ms); });
        innerDone = true;
    });
    RunProcInThread([&] {
        std::this_thread::sleep_for(100ms);
        outerWorkerDone = true;
    });
    QVERIFY(outerWorkerDone);
    QVERIFY(innerDone);
}

void TestThreadRunner::fromNonGuiThread()
{
    std::thread::id callerId;
    std::thread::id directId;
    std::thread::id workerId;
    bool caught = false;
    int result = 0;
    // The thread only records what happened, and the comparisons follow after the join.
    std::thread caller([&] {
        callerId = std::this_thread::get_id();
        // Off the GUI thread the blocking primitive calls straight through.
        result = runBlockingKeepingUiAlive([&] {
            directId = std::this_thread::get_id();
            return 3;
        });
        // RunProcInThread still uses a worker there and simply waits for it.
        try {
            RunProcInThread([&] {
                workerId = std::this_thread::get_id();
                throw FakeServerFault(1, "from worker");
            });
        } catch (const FakeServerFault &) {
            // The exception is caught inside the thread, because one that left its function would
            // terminate the program.
            caught = true;
        }
    });
    // The join blocks the GUI thread without handling events, so neither runner may depend on the
    // GUI event loop here.
    caller.join();
    QCOMPARE(result, 3);
    QVERIFY(directId == callerId);
    QVERIFY(workerId != callerId);
    QVERIFY(workerId != std::thread::id());
    QVERIFY(caught);
}

void TestThreadRunner::runWithPacifier_data()
{
    // A cancel decides the outcome: the call returns false even if the work then throws. Without a
    // cancel the exception reaches the caller and there is no result to compare.
    QTest::addColumn<bool>("userCancels");
    QTest::addColumn<bool>("workThrows");
    QTest::addColumn<bool>("expectedResult");
    QTest::addColumn<bool>("expectException");
    QTest::newRow("ends normally") << false << false << true << false;
    QTest::newRow("fails") << false << true << false << true;
    QTest::newRow("cancelled, then returns") << true << false << false << false;
    QTest::newRow("cancelled, then fails") << true << true << false << false;
}

void TestThreadRunner::runWithPacifier()
{
    QFETCH(bool, userCancels);
    QFETCH(bool, workThrows);
    QFETCH(bool, expectedResult);
    QFETCH(bool, expectException);

    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    std::atomic<bool> stop{false};
    int cancelCalls = 0;
    bool ownerEnabledDuringWork = true;
    // Fires during the wait and before the window is closed at 150 ms. The flag starts as true, so
    // the test also fails if this timer never ran.
    QTimer::singleShot(100, [&] { ownerEnabledDuringWork = owner.isEnabled(); });
    if (userCancels)
        closeBusyWindowSoon(150);

    // Starts as true, so the false expected after a cancel must come from the call.
    bool result = true;
    bool threw = false;
    try {
        result = RunWithPacifier(
            &owner, QStringLiteral("Executing query..."),
            [&] {
                // The work ends early once the cancel handler asks it to.
                for (int i = 0; i < 100 && !stop; ++i)
                    std::this_thread::sleep_for(10ms);
                if (workThrows)
                    throw FakeServerFault(5, "query failed");
            },
            [&] {
                ++cancelCalls;
                stop = true;
            });
    } catch (const FakeServerFault &) {
        threw = true;
    }
    QCOMPARE(threw, expectException);
    if (!expectException)
        QCOMPARE(result, expectedResult);
    // Closing the window must call the handler exactly once, and an ordinary end or a failure must
    // not call it.
    QCOMPARE(cancelCalls, userCancels ? 1 : 0);
    QVERIFY(!ownerEnabledDuringWork);
    // The owner has to be usable again after each outcome, including an exception.
    QVERIFY(owner.isEnabled());
    QVERIFY(!findTopLevel(QStringLiteral("PacifierCloseable")));
}

void TestThreadRunner::cancelledPacifierSwallowsRunInThreadError()
{
    QWidget owner;
    owner.show();
    std::atomic<bool> stop{false};
    // Here the busy window object is made by the test and handed to RunInThread, so its cancelled
    // state can be checked afterwards.
    TPacifier pacifier(&owner, true, QStringLiteral("Please Wait..."), true, [&] { stop = true; });
    closeBusyWindowSoon(50);
    // The work throws only after the cancel, and the call is expected to return normally all the
    // same.
    RunInThread({}, &pacifier, [&] {
        while (!stop)
            std::this_thread::sleep_for(5ms);
        throw FakeServerFault(9, "cancelled on the server");
    });
    QVERIFY(pacifier.Cancelled());

    // Without the cancel, the same failure comes through.
    TPacifier other(&owner, true, QStringLiteral("Please Wait..."), true, [] {});
    QVERIFY_THROWS_EXCEPTION(FakeServerFault,
                             RunInThread({}, &other, [] { throw FakeServerFault(9, "failed"); }));
}

void TestThreadRunner::inputToOtherWindowsDroppedDuringCancellableWait()
{
    QWidget owner;
    owner.show();
    QPushButton other(QStringLiteral("Other"));
    other.resize(120, 40);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    int clicks = 0;
    QObject::connect(&other, &QPushButton::clicked, &other, [&] { ++clicks; });

    bool otherStillOpen = false;
    std::atomic<bool> stop{false};
    const bool result = RunWithPacifier(
        &owner, QStringLiteral("Please Wait..."),
        [&] {
            // Sent from the worker, so the input arrives while the wait is certainly under way.
            QMetaObject::invokeMethod(&other, [&] {
                // The point is the middle of the 120 by 40 window, so only the wait can keep the
                // click from the button.
                QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(60, 20));
                // A request to close the other window has to be dropped as well, which the next
                // line records.
                other.windowHandle()->close();
                otherStillOpen = other.isVisible();
                // The busy window is closed only after the input was tried. That sets the stop
                // flag, without which the worker would loop on.
                closeBusyWindowSoon(0);
            }, Qt::QueuedConnection);
            while (!stop)
                std::this_thread::sleep_for(5ms);
        },
        [&] { stop = true; });

    QVERIFY(!result);
    QCOMPARE(clicks, 0);
    QVERIFY(otherStillOpen);

    // Once the wait is over the window takes input again.
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(60, 20));
    // The same click now counts, which shows that the earlier zero came from the wait and not from
    // a missed button.
    QCOMPARE(clicks, 1);
}

QTEST_MAIN(TestThreadRunner)
#include "tst_threadrunner.moc"
