// qv_sandbox: a stand-in of the platform's server on 127.0.0.1, to try the console against.

#include "SandboxDeployments.h"
#include "SandboxJson.h"
#include "SandboxServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <pthread.h>

using qv::sandbox::SandboxServer;

// Checks the options, starts the server, then sleeps until a stop signal. The exit code is 2 for a
// bad option value, 1 when the server cannot start and 0 after a stop.
int main(int argc, char *argv[])
{
    // The server's threads inherit this mask, so the signals that end the sandbox reach only the
    // wait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // Must come before anything that can start a thread, as a thread takes the mask over when it
    // is created. sigwait() needs the signals blocked too, or their default action would end the
    // process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qv_sandbox"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local stand-in of the platform's server for trying the console. It answers on "
                       "127.0.0.1 only and keeps everything in memory; what it does not implement answers "
                       "with a fault that names the operation."));
    parser.addHelpOption();
    const QCommandLineOption portOption({QStringLiteral("p"), QStringLiteral("port")},
                                        QStringLiteral("Port on 127.0.0.1; 0 takes a free one."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("The demo data (JSON)."),
                                        QStringLiteral("file"), SandboxServer::defaultDataFile());
    const QCommandLineOption skinOption(QStringLiteral("skin-dir"),
                                        QStringLiteral("The folder of the skin files."),
                                        QStringLiteral("folder"), SandboxServer::defaultSkinFolder());
    const QCommandLineOption passwordOption(
        QStringLiteral("password"),
        QStringLiteral("The password of a login (repeatable); logins without one get a generated password."),
        QStringLiteral("login=password"));
    const QCommandLineOption readyOption(
        QStringLiteral("print-ready"),
        QStringLiteral("End the start-up text with the line \"READY <base path>\"."));
    const QCommandLineOption latencyOption(
        QStringLiteral("latency"), QStringLiteral("Answer every service call this many milliseconds late."),
        QStringLiteral("ms"), QStringLiteral("0"));
    parser.addOptions({portOption, dataOption, skinOption, passwordOption, readyOption, latencyOption});
    // Ends the process itself for --help or an unknown option.
    parser.process(app);

    QTextStream err(stderr);
    qv::sandbox::SandboxOptions options;
    bool portOk = false;
    // toUInt() fails for text, a negative number or an empty value. 70000 parses, and without the
    // range check the cast to quint16 would make it 4464.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        err << "qv_sandbox: not a port: " << parser.value(portOption) << Qt::endl;
        return 2;
    }
    options.port = quint16(port);
    options.dataFile = parser.value(dataOption);
    options.skinFolder = parser.value(skinOption);
    options.manyClients = true;
    for (const QString &entry : parser.values(passwordOption)) {
        // Splits at the first equals sign, so admin=a=b gives login admin and password a=b. A
        // missing sign (-1), an empty login (0) and an empty password are refused.
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals <= 0 || equals == entry.size() - 1) {
            err << "qv_sandbox: --password wants login=password" << Qt::endl;
            return 2;
        }
        options.passwords.insert(entry.left(equals), entry.mid(equals + 1));
    }

    bool latencyOk = false;
    const int latency = parser.value(latencyOption).toInt(&latencyOk);
    if (!latencyOk || latency < 0 || latency > 60000) {
        err << "qv_sandbox: --latency wants milliseconds from 0 to 60000" << Qt::endl;
        return 2;
    }

    SandboxServer server(options);
    // Set before start(), so the delay is in place before the server can take a call.
    server.setCallDelay(latency);
    // Starting fails in two ways: false when the port cannot be opened, or a SandboxDataError with
    // its own message. With --port 0 the first message shows 0, the number asked for.
    try {
        if (!server.start()) {
            err << "qv_sandbox: cannot listen on 127.0.0.1:" << port << Qt::endl;
            return 1;
        }
    } catch (const qv::sandbox::SandboxDataError &e) {
        err << "qv_sandbox: " << e.message() << Qt::endl;
        return 1;
    }

    // Tried by hand, deployments move through the queue in real time.
    server.withState([](auto &state) { qv::sandbox::deploymentStore(state).clock.setRunning(true); });

    QTextStream out(stdout);
    // The port is asked of the server, since with --port 0 the option does not tell which one was
    // taken.
    out << server.state().skin->ProductName << " sandbox server on 127.0.0.1:" << server.port() << "\n";
    out << "Base path: " << server.basePath() << "\n";
    out << "Console:   korvanta_mhclient wspath:" << server.basePath() << "\n";
    // Printed with the passwords, because the user has not seen a generated one before.
    for (const qv::sandbox::SandboxLogin &login : server.logins()) {
        out << (login.sysAdmin ? "System administrator" : "User") << " login: " << login.login
            << "  password: " << login.password << "\n";
    }
    out << "Stop it with Ctrl+C."
        << "\n";
    // Comes last, so a script can read up to this line and then connect; the server has started by
    // now.
    if (parser.isSet(readyOption))
        out << "READY " << server.basePath() << "\n";
    // sigwait() blocks next, and without the flush a reader on a pipe could wait for text still
    // held in the buffer.
    out.flush();

    // A stop signal that came during start-up has stayed pending and is taken at once. This thread
    // runs no event loop, so nothing may rely on events delivered to it.
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server.stop();
    return 0;
}
