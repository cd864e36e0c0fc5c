/*
 * Puts together the start of a second console (program, arguments, working folder) and launches
 * it, handing the token over apart from the arguments. The program override and the replaceable
 * starter are process-wide and share one mutex; both are copied out under the lock, so it is not
 * held while a process is being started.
 */
#include "admin/clientlogin/ClientConsole.h"

#include "platform/DetachedProcess.h"
#include "shell/CommandLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace {

std::mutex g_mutex;
QString g_program;
ClientConsoleStarter g_starter;

} // namespace

QStringList ClientConsoleArguments(const QString &webServiceBasePath, quint64 hostWindow)
{
    QStringList arguments{QString(TokenOnInputOption), QStringLiteral("wspath:") + webServiceBasePath};
    if (hostWindow != 0)
        arguments << QStringLiteral("axwnd:") + QString::number(hostWindow);
    return arguments;
}

ClientConsoleStart ClientConsoleFor(const QString &webServiceBasePath, quint64 hostWindow)
{
    QString program;
    {
        std::lock_guard lock(g_mutex);
        program = g_program;
    }
    if (program.isEmpty())
        program = QCoreApplication::applicationFilePath();
    return {program, ClientConsoleArguments(webServiceBasePath, hostWindow),
            QFileInfo(program).absolutePath()};
}

void setClientConsoleProgram(const QString &program)
{
    std::lock_guard lock(g_mutex);
    g_program = program;
}

int spawnClientConsole(const ClientConsoleStart &start, const QString &token, qint64 *pid)
{
    const QByteArray input = token.toUtf8() + '\n';
    return spawnDetachedAlone(start.program, start.arguments, start.workingFolder, &input, pid);
}

void setClientConsoleStarter(ClientConsoleStarter starter)
{
    std::lock_guard lock(g_mutex);
    g_starter = std::move(starter);
}

int startClientConsole(const ClientConsoleStart &start, const QString &token)
{
    // The starter runs on a copy, outside the lock: one that itself called setClientConsoleStarter
    // would otherwise block on a mutex this thread already holds.
    ClientConsoleStarter starter;
    {
        std::lock_guard lock(g_mutex);
        starter = g_starter;
    }
    return starter ? starter(start, token) : spawnClientConsole(start, token);
}
