#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include "platform/DetachedProcess.h"

#include <functional>

// The console ends its process at once in many places (a failed first connection, an ended session,
// logout, closing the main window, the host window gone). Every such end goes through here, so that
// tests observe it instead of dying.

// Ends the process with the exit code, without running the rest of the platform's closing. First
// the exit waits run (work handed off to end by itself must not be cut mid-call unseen). With a
// handler installed the handler is called instead and endProcess returns; callers then stop what
// they were doing (endProcessRequested tells them).
void endProcess(int exitCode);
// Work that goes on by itself after its window has gone (an aborted import run finishing its calls)
// registers a wait, called on the GUI thread by endProcess: it returns once that work has ended or
// the user chose not to wait, and bounds its own wait. An end asked for during the waits skips them.
using ExitWait = std::function<void()>;
void addExitWait(ExitWait wait);
using EndProcessHandler = std::function<void(int exitCode)>;
void setEndProcessHandler(EndProcessHandler handler);
// Whether an end was asked for since the last reset (only ever seen while a handler is installed).
bool endProcessRequested();
void resetEndProcessRequest();

// Starts another console: the program file beside the running one, with the argument list (never
// through a shell). Tests take the start over with a starter of their own.
using ConsoleStarter =
    std::function<bool(const QString &program, const QStringList &arguments, const QString &workingFolder)>;
void setConsoleStarter(ConsoleStarter starter);
bool startConsole(const QString &programFolder, const QStringList &arguments);

// The console's program file inside a folder that ends with "/".
QString consoleProgramPath(const QString &programFolder);

// Opens an address in the system's programs: only http, https and mailto addresses, never through a
// shell; false for any other address. Tests take the opening over.
using AddressOpener = std::function<bool(const QUrl &address)>;
void setAddressOpener(AddressOpener opener);
bool openExternalAddress(const QString &address);
