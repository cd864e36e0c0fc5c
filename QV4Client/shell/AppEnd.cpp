/*
 * Ends the process, starts further consoles and opens addresses, each through a replaceable
 * function kept in file-level state. The setters store that function under g_mutex; the acting
 * calls copy it out under the lock and run the copy unlocked, so that it may itself call a setter
 * without deadlock. Where nothing is installed, the real action of the system is taken.
 */
#include "shell/AppEnd.h"

#include "platform/DetachedProcess.h"

#include "server/QVVersion.h"

#include <QDesktopServices>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace {

std::mutex g_mutex;
EndProcessHandler g_endHandler;
ConsoleStarter g_starter;
AddressOpener g_opener;
std::atomic<bool> g_endRequested{false};
std::vector<ExitWait> g_exitWaits;
bool g_waiting = false; // GUI thread only

void runExitWaits()
{
    // A wait that leads to another endProcess lands here again: the nested call returns at once
    // and goes on to end the process instead of starting the waits a second time.
    if (g_waiting)
        return;
    std::vector<ExitWait> waits;
    {
        std::lock_guard lock(g_mutex);
        // The loop runs over a copy, since a wait may call addExitWait, which takes this
        // non-recursive mutex and may reallocate the vector. A wait added meanwhile is not called
        // in this round.
        waits = g_exitWaits;
    }
    g_waiting = true;
    for (const ExitWait &wait : waits)
        wait();
    g_waiting = false;
}

} // namespace

void addExitWait(ExitWait wait)
{
    std::lock_guard lock(g_mutex);
    g_exitWaits.push_back(std::move(wait));
}

void endProcess(int exitCode)
{
    runExitWaits();
    // Set after the waits and before the handler, which therefore already sees
    // endProcessRequested() as true.
    g_endRequested = true;
    EndProcessHandler handler;
    {
        std::lock_guard lock(g_mutex);
        handler = g_endHandler;
    }
    if (handler) {
        handler(exitCode);
        return;
    }
    // At once: no destructors, no further events; only what is already written is flushed.
    std::fflush(nullptr);
    ::_exit(exitCode);
}

void setEndProcessHandler(EndProcessHandler handler)
{
    std::lock_guard lock(g_mutex);
    g_endHandler = std::move(handler);
}

bool endProcessRequested()
{
    return g_endRequested;
}

void resetEndProcessRequest()
{
    g_endRequested = false;
}

void setConsoleStarter(ConsoleStarter starter)
{
    std::lock_guard lock(g_mutex);
    g_starter = std::move(starter);
}

QString consoleProgramPath(const QString &programFolder)
{
    return programFolder + QLatin1String(ProgramFileName);
}

bool startConsole(const QString &programFolder, const QStringList &arguments)
{
    ConsoleStarter starter;
    {
        std::lock_guard lock(g_mutex);
        starter = g_starter;
    }
    const QString program = consoleProgramPath(programFolder);
    if (starter)
        return starter(program, arguments, programFolder);
    return startDetachedAlone(program, arguments, programFolder);
}

void setAddressOpener(AddressOpener opener)
{
    std::lock_guard lock(g_mutex);
    g_opener = std::move(opener);
}

bool openExternalAddress(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") &&
                           scheme != QLatin1String("mailto")))
        return false;
    AddressOpener opener;
    {
        std::lock_guard lock(g_mutex);
        opener = g_opener;
    }
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}
