#include "platform/DetachedProcess.h"

#include <QFile>

#include <cerrno>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Writes all of the bytes; false on a failure other than an interruption.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

int spawnDetachedAlone(const QString &program, const QStringList &arguments, const QString &workingFolder,
                       const QByteArray *input, qint64 *pid)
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

    int pipeEnds[2] = {-1, -1};
    if (input && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return errno;
    const auto closePipe = [&pipeEnds] {
        for (int &end : pipeEnds) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
    };
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0) {
        closePipe();
        return error;
    }
    error = posix_spawnattr_init(&attributes);
    if (error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        closePipe();
        return error;
    }
    // The pipe's reading end becomes the standard input. Only the standard descriptors go over: an
    // inherited socket of this console (its web engine's among them) would keep the engine's
    // processes alive after this console has gone, and the pipe's writing end would keep the input
    // from ever ending.
    if (input)
        error = posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    if (error == 0)
        error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const QByteArray folder = QFile::encodeName(workingFolder);
    if (error == 0 && !folder.isEmpty())
        error = posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    // A session of its own, so that it outlives this one's terminal; signals as a fresh program has
    // them.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    if (error == 0)
        error = posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0)
        error = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (error == 0)
        error = posix_spawnattr_setflags(&attributes,
                                         POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = 0;
    if (error == 0)
        error = posix_spawn(&child, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);

    if (error == 0) {
        // The reading end is still open here, so the write cannot meet a closed pipe; the input is
        // far smaller than the pipe's buffer, so it does not wait for the reader either.
        if (input)
            writeAll(pipeEnds[1], *input);
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        if (pid)
            *pid = child;
    }
    closePipe();
    return error;
}

bool startDetachedAlone(const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    return spawnDetachedAlone(program, arguments, workingFolder) == 0;
}
