#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The second console that logs in as a client user: this console's own program, started from its
// folder with an argument list (never through a shell). The session token travels on the new
// console's standard input, never on a command line, where every local user could read it.
struct ClientConsoleStart
{
    QString program;
    QStringList arguments;
    QString workingFolder;
};

// The token-on-input flag, "wspath:" with the base path and, when this console is embedded in a host
// window, "axwnd:" with that window's decimal handle; each option an argument of its own.
QStringList ClientConsoleArguments(const QString &webServiceBasePath, quint64 hostWindow);

// The start for these options: the program file set for tests, else this console's own.
ClientConsoleStart ClientConsoleFor(const QString &webServiceBasePath, quint64 hostWindow);
// For tests: the console program to start (empty: this console's own program file).
void setClientConsoleProgram(const QString &program);

// Starts the console in a session of its own with only its standard descriptors, its standard input
// a pipe that holds the token and a line break and is closed then; it is not waited for (a thread
// collects its exit status so that it does not linger). Returns 0, or the system's error code when it
// could not be started; the new process's ID goes to pid.
int spawnClientConsole(const ClientConsoleStart &start, const QString &token, qint64 *pid = nullptr);

// What starts the console (0 or an error code); empty: spawnClientConsole. For tests.
using ClientConsoleStarter = std::function<int(const ClientConsoleStart &start, const QString &token)>;
void setClientConsoleStarter(ClientConsoleStarter starter);
int startClientConsole(const ClientConsoleStart &start, const QString &token);
