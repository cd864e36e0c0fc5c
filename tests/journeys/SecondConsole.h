#pragma once

// The second console a client login starts: the built console program as a process of its own,
// offscreen, with folders of its own, against the journey's sandbox. Made before the login; what is
// left of the process is killed when it goes.
//
//     SecondConsole console;
//     ... the client login's Login clicked ...
//     QVERIFY(console.pid > 0 && processAlive(console.pid));
//     QVERIFY(console.end());

#include "JourneyFixture.h"

#include "admin/clientlogin/ClientConsole.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/types.h>
#include <unistd.h>

// Every process's command line that can be read, by process ID.
inline QHash<qint64, QByteArray> commandLines()
{
    QHash<qint64, QByteArray> lines;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (file.open(QIODevice::ReadOnly))
            lines.insert(pid, file.readAll());
    }
    return lines;
}

inline bool processAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // A process that has ended but is not yet collected is a zombie ("Z").
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

// The sessions of the user in the sandbox, by token.
inline QStringList sessionsOf(JourneyFixture &f, qint32 userId)
{
    return f.sandboxState([userId](qv::sandbox::SandboxState &state) {
        QStringList tokens;
        for (const auto &session : std::as_const(state.sessions)) {
            if (session.userId == userId)
                tokens << session.token;
        }
        return tokens;
    });
}

struct SecondConsole
{
    QTemporaryDir home;
    qint64 pid = 0;
    QList<ClientConsoleStart> starts;

    SecondConsole()
    {
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            const QString folder = home.filePath(QString::fromLatin1(name));
            if (!QDir().mkpath(folder))
                qFatal("No folder for the second console");
            qputenv(name, QFile::encodeName(folder));
        }
        qputenv("QT_QPA_PLATFORM", "offscreen");
        setClientConsoleProgram(QStringLiteral(QV_CONSOLE_PROGRAM));
        setClientConsoleStarter([this](const ClientConsoleStart &start, const QString &token) {
            starts.append(start);
            return spawnClientConsole(start, token, &pid);
        });
    }

    ~SecondConsole()
    {
        if (pid > 0 && processAlive(pid))
            ::kill(pid_t(pid), SIGKILL);
        setClientConsoleStarter({});
        setClientConsoleProgram({});
    }

    SecondConsole(const SecondConsole &) = delete;
    SecondConsole &operator=(const SecondConsole &) = delete;

    // Ends the console; true once its exit is collected, so that nothing of it is left.
    bool end() const
    {
        if (pid <= 0 || ::kill(pid_t(pid), SIGTERM) != 0)
            return false;
        return QTest::qWaitFor([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, 30000);
    }
};
