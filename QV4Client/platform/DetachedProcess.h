#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Starts a program on its own, never through a shell: in a session of its own, in workingFolder, with
// only the standard input, output and error of this process (no other descriptor is inherited).
// With input, its standard input is instead a pipe that holds those bytes and is then closed, so
// that what it reads there reaches no command line. It is not waited for: a thread collects its exit
// status so that it does not linger. Returns 0, or the system's error code when it could not be
// started; the new process's ID goes to pid.
int spawnDetachedAlone(const QString &program, const QStringList &arguments, const QString &workingFolder,
                       const QByteArray *input = nullptr, qint64 *pid = nullptr);

// The same without input; false when it could not be started.
bool startDetachedAlone(const QString &program, const QStringList &arguments, const QString &workingFolder);
