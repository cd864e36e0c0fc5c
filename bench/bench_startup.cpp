// Start-up to the login window, as whole processes. The console (korvanta_mhclient, from its build
// folder) starts against a sandbox server on 127.0.0.1 that this benchmark starts once, and counts as
// shown when its login window has first been painted (QV_EXIT_WHEN_SHOWN=login). The peer, measured
// in the same run and in turn with the console: a minimal Qt program that shows one web view with a
// small page (bench_startup_peer), shown when its window has first been painted; the time until its
// page has loaded is reported beside it.
//
// Each time runs from starting the process to reading its "SHOWN" line. The counters are medians over
// the iterations; ratio_to_peer is the console's median over the peer's window median. The children
// run with folders of their own (XDG_*), and offscreen when there is no display.
// QV_BENCH_QUICK runs two iterations.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

bool quick()
{
    return qEnvironmentVariableIsSet("QV_BENCH_QUICK");
}

constexpr int ReadyWaitMs = 60000;

// The sandbox server, started once for the whole run and stopped at its end.
class Sandbox
{
public:
    Sandbox()
    {
        m_process.setProgram(QStringLiteral(QV_SANDBOX_PROGRAM));
        m_process.setArguments({QStringLiteral("--print-ready")});
        // Its start-up text holds the logins' passwords: read here, never shown.
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(ReadyWaitMs))
            qFatal("the sandbox did not start: %s", qPrintable(m_process.errorString()));
        QElapsedTimer waited;
        waited.start();
        while (m_basePath.isEmpty() && waited.elapsed() < ReadyWaitMs) {
            if (!m_process.canReadLine() && !m_process.waitForReadyRead(ReadyWaitMs))
                break;
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith("READY "))
                    m_basePath = QString::fromUtf8(line.mid(6));
            }
        }
        if (m_basePath.isEmpty())
            qFatal("the sandbox did not get ready");
    }
    ~Sandbox()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    QString basePath() const { return m_basePath; }

private:
    QProcess m_process;
    QString m_basePath;
};

// Made at the first use and stopped before the application object goes.
std::unique_ptr<Sandbox> g_sandbox;

Sandbox &sandbox()
{
    if (!g_sandbox)
        g_sandbox = std::make_unique<Sandbox>();
    return *g_sandbox;
}

// The environment both programs run in: folders of their own, so that neither meets the user's
// settings, caches or running consoles.
const QProcessEnvironment &childEnvironment()
{
    static QTemporaryDir home;
    static const QProcessEnvironment environment = [] {
        if (!home.isValid())
            qFatal("cannot make a folder for the children");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            const QString folder = home.filePath(QString::fromLatin1(name));
            QDir().mkpath(folder);
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(name), folder);
        }
        if (env.value(QStringLiteral("DISPLAY")).isEmpty() &&
            env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QV_EXIT_WHEN_SHOWN"), QStringLiteral("login"));
        return env;
    }();
    return environment;
}

// Starts the program and returns the milliseconds from the start until each of the marks was read
// on its standard output, in order; then waits for it to end.
std::vector<double> timeUntilShown(const QString &program, const QStringList &arguments,
                                   const std::vector<QByteArray> &marks)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(childEnvironment());
    process.setStandardErrorFile(QProcess::nullDevice());
    std::vector<double> times;
    QElapsedTimer timer;
    timer.start();
    process.start();
    while (times.size() < marks.size()) {
        if (!process.canReadLine() && !process.waitForReadyRead(ReadyWaitMs))
            qFatal("%s ended or hung before it said %s", qPrintable(program),
                   marks.at(times.size()).constData());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        while (process.canReadLine() && times.size() < marks.size()) {
            if (process.readLine().trimmed() == marks.at(times.size()))
                times.push_back(ms);
        }
    }
    if (!process.waitForFinished(ReadyWaitMs)) {
        process.kill();
        process.waitForFinished(ReadyWaitMs);
    }
    return times;
}

double consoleMs()
{
    return timeUntilShown(QStringLiteral(QV_CONSOLE_PROGRAM),
                          {QStringLiteral("wspath:") + sandbox().basePath()}, {"SHOWN login"})
        .front();
}

std::vector<double> peerMs()
{
    return timeUntilShown(QStringLiteral(QV_STARTUP_PEER_PROGRAM), {}, {"SHOWN window", "SHOWN page"});
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

void BM_StartupToLoginWindow(benchmark::State &state)
{
    sandbox();
    // Untimed: the first console fetches the skin, and both bring their files into the cache.
    consoleMs();
    peerMs();
    std::vector<double> console;
    std::vector<double> peerWindow;
    std::vector<double> peerPage;
    bool peerFirst = true;
    for (auto _ : state) {
        // In turn, so that a change in the machine's load falls on both alike.
        std::vector<double> peer;
        double own = 0;
        if (peerFirst) {
            peer = peerMs();
            own = consoleMs();
        } else {
            own = consoleMs();
            peer = peerMs();
        }
        peerFirst = !peerFirst;
        console.push_back(own);
        peerWindow.push_back(peer.at(0));
        peerPage.push_back(peer.at(1));
        state.SetIterationTime(own / 1000.0);
    }
    const double consoleMedian = median(console);
    const double peerMedian = median(peerWindow);
    state.counters["console_ms"] = consoleMedian;
    state.counters["console_min_ms"] = *std::min_element(console.begin(), console.end());
    state.counters["peer_window_ms"] = peerMedian;
    state.counters["peer_window_min_ms"] = *std::min_element(peerWindow.begin(), peerWindow.end());
    state.counters["peer_page_ms"] = median(peerPage);
    state.counters["ratio_to_peer"] = consoleMedian / peerMedian;
    state.counters["ratio_to_peer_page"] = consoleMedian / median(peerPage);
}
BENCHMARK(BM_StartupToLoginWindow)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(quick() ? 2 : 20);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_sandbox.reset();
    return 0;
}
