// The long-lived workers that run the GUI thread's server calls.

#include "server/soap/CallWorkers.h"
#include "server/soap/CurlTransport.h"
#include "server/soap/SoapErrors.h"
#include "support/TestSoapServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using namespace qv::soap;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

// Counts the paint events it gets, so a test can compare the number before and after a call and
// tell whether the event loop kept painting meanwhile.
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

HttpRequest getLists(const TestSoapServer &server)
{
    HttpRequest request;
    request.url = server.serviceUrl(QStringLiteral("listmanager.asmx"));
    request.soapAction = "QVWebServices/GetLists";
    request.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                   "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                   "<GetLists xmlns=\"QVWebServices\"/></soap:Body></soap:Envelope>";
    return request;
}

} // namespace

class TestCallWorkers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // libcurl honours no_proxy, so a proxy set in the environment does not come between the client
    // and the loopback test server.
    void initTestCase() { qputenv("no_proxy", "127.0.0.1,localhost"); }

    void guiThreadCallsShareALongLivedWorker()
    {
        // Distinct ids only: five calls on one worker leave one entry. The worker writes it
        // without a lock, which works because the caller reads it after the call has returned.
        std::set<std::thread::id> ranOn;
        for (int i = 0; i < 5; ++i) {
            const int value = runCallKeepingUiAlive([&] {
                ranOn.insert(std::this_thread::get_id());
                return i * 2;
            });
            QCOMPARE(value, i * 2);
        }
        QCOMPARE(ranOn.size(), size_t(1));
        // Had the calls run in place, the set would also hold one id, so it must differ from this
        // thread's.
        QVERIFY(*ranOn.begin() != std::this_thread::get_id());

        // A failure reaches the caller as the type it was raised with.
        QVERIFY_THROWS_EXCEPTION(ENetworkError,
                                 runOnCallWorker([] { throw ENetworkError(QStringLiteral("gone")); }));
        // Asked after the throwing call, so it also shows that an exception does not cost the
        // worker.
        bool sameWorker = false;
        runOnCallWorker([&] { sameWorker = ranOn.count(std::this_thread::get_id()) == 1; });
        QVERIFY(sameWorker);
    }

    void offTheGuiThreadTheCallRunsInPlace()
    {
        std::thread::id caller;
        std::thread::id ranOn;
        std::thread thread([&] {
            caller = std::this_thread::get_id();
            runOnCallWorker([&] { ranOn = std::this_thread::get_id(); });
        });
        // The join comes before the ids are read; until then the other thread may still be writing
        // them.
        thread.join();
        QVERIFY(ranOn == caller);
    }

    void windowsKeepPaintingDuringACall()
    {
        PaintCounter window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Handles what is still pending from showing the window, so that those paints count as
        // before the call.
        QCoreApplication::processEvents();
        const int paintsBefore = window.paints;
        int ticks = 0;
        QTimer timer;
        timer.setInterval(30);
        connect(&timer, &QTimer::timeout, &window, [&] {
            ++ticks;
            // update() only schedules a paint, and Qt may merge several into one, so paints can
            // fall behind ticks.
            window.update();
        });
        timer.start();

        runOnCallWorker([] { std::this_thread::sleep_for(450ms); });

        timer.stop();
        // 450 ms at 30 ms intervals allow about 15 ticks. The limits of 5 ticks and 3 paints leave
        // room for a slow machine.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
        QVERIFY2(window.paints - paintsBefore >= 3,
                 qPrintable(QString::number(window.paints - paintsBefore)));
    }

    void nestedCallsGetWorkersOfTheirOwn_data()
    {
        QTest::addColumn<int>("outerMs");
        QTest::addColumn<int>("innerMs");
        // The inner call starts at about 50 ms and ends at about 150 ms, while the outer one runs
        // until 400 ms.
        QTest::newRow("inner call ends first") << 400 << 100;
        // The outer worker's end must not be lost while the inner wait runs.
        QTest::newRow("inner call outlasts the outer one") << 150 << 400;
    }

    void nestedCallsGetWorkersOfTheirOwn()
    {
        QFETCH(int, outerMs);
        QFETCH(int, innerMs);
        std::thread::id outerThread;
        std::thread::id innerThread;
        bool innerDone = false;
        // Fires only if the outer call handles events while it waits. The inner call then runs on
        // top of that wait, on the same GUI thread stack.
        QTimer::singleShot(50, this, [&] {
            innerDone = runCallKeepingUiAlive([&] {
                innerThread = std::this_thread::get_id();
                std::this_thread::sleep_for(std::chrono::milliseconds(innerMs));
                return true;
            });
        });
        QElapsedTimer clock;
        clock.start();
        const bool outerDone = runCallKeepingUiAlive([&] {
            outerThread = std::this_thread::get_id();
            std::this_thread::sleep_for(std::chrono::milliseconds(outerMs));
            return true;
        });
        QVERIFY(outerDone);
        // Stays false if the timer never fired during the outer wait.
        QVERIFY(innerDone);
        QVERIFY(outerThread != innerThread);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void shutDownGivesUpARunningExchange()
    {
        TestSoapServer server;
        // The 20 s delay is far beyond the 5 s limit below, so an early return can only come from
        // the shutdown.
        server.on(QStringLiteral("GetLists")).respond("<GetListsResult/>").delay(20000);
        CurlTransport transport;
        // From a timer while the GUI thread waits for the call, as when the program closes mid-call.
        QTimer::singleShot(200, this, [] { shutDownCallWorkers(); });
        QElapsedTimer clock;
        clock.start();
        try {
            transport.post(getLists(server), {});
            QFAIL("the call was not given up");
        } catch (const ENetworkError &e) {
            QVERIFY2(e.message().contains(QLatin1String("given up")), qPrintable(e.message()));
        }
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));

        // Later calls start new workers.
        server.on(QStringLiteral("GetLists")).respond("<GetListsResult>again</GetListsResult>");
        QVERIFY(transport.post(getLists(server), {}).body.contains("again"));
        // This time no exchange is running, and the next call must still be served.
        shutDownCallWorkers();
        QCOMPARE(runCallKeepingUiAlive([] { return 5; }), 5);
    }
};

// The tests need a QApplication: one shows a widget, and the main thread has to count as the GUI
// thread.
QTEST_MAIN(TestCallWorkers)
#include "tst_callworkers.moc"
