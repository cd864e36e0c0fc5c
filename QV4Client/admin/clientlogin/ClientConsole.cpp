#include "admin/clientlogin/ClientConsole.h"

#include "shell/CommandLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

std::mutex g_mutex;
QString g_program;
ClientConsoleStarter g_starter;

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
    const QByteArray path = QFile::encodeName(start.program);
    std::vector<QByteArray> words{path};
    for (const QString &argument : start.arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return errno;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0) {
        ::close(input[0]);
        ::close(input[1]);
        return error;
    }
    error = posix_spawnattr_init(&attributes);
    if (error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(input[1]);
        return error;
    }
    // The pipe's reading end becomes the standard input; nothing else of this console goes over (its
    // web engine's sockets would keep the engine's processes alive, and the writing end would keep
    // the input from ever ending).
    error = posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    if (error == 0)
        error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const QByteArray folder = QFile::encodeName(start.workingFolder);
    if (error == 0 && !folder.isEmpty())
        error = posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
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
        // The reading end is still open here, so the write cannot meet a closed pipe; a token is far
        // smaller than the pipe's buffer, so it does not wait for the reader either.
        writeAll(input[1], token.toUtf8() + '\n');
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        if (pid)
            *pid = child;
    }
    ::close(input[1]);
    ::close(input[0]);
    return error;
}

void setClientConsoleStarter(ClientConsoleStarter starter)
{
    std::lock_guard lock(g_mutex);
    g_starter = std::move(starter);
}

int startClientConsole(const ClientConsoleStart &start, const QString &token)
{
    ClientConsoleStarter starter;
    {
        std::lock_guard lock(g_mutex);
        starter = g_starter;
    }
    return starter ? starter(start, token) : spawnClientConsole(start, token);
}
