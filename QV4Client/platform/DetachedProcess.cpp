#include "platform/DetachedProcess.h"

#include <QFile>

#include <vector>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

bool startDetachedAlone(const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> words;
    words.reserve(arguments.size() + 1);
    words.push_back(path);
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    // Only the standard descriptors go over: an inherited socket of this console (its web engine's
    // among them) would keep the engine's processes alive after this console has gone.
    bool ready = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
    const QByteArray folder = QFile::encodeName(workingFolder);
    if (ready && !folder.isEmpty())
        ready = posix_spawn_file_actions_addchdir_np(&actions, folder.constData()) == 0;
    // A session of its own, so that it outlives this one's terminal; signals as a fresh program has
    // them.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    ready = ready && posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
            posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                      POSIX_SPAWN_SETSIGDEF) == 0;
    pid_t child = 0;
    const bool started =
        ready && posix_spawn(&child, path.constData(), &actions, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}
