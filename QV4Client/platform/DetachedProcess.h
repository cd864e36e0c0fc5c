#pragma once

#include <QString>
#include <QStringList>

// Starts a program on its own, never through a shell: in a session of its own, in workingFolder, with
// only the standard input, output and error of this process (no other descriptor is inherited).
// False when it could not be started.
bool startDetachedAlone(const QString &program, const QStringList &arguments, const QString &workingFolder);
