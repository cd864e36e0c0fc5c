/*
 * Passes small fixed-size messages between processes of one user, with the runtime folder's
 * listing as the registry of windows. The constructor opens a socket whose file name holds the
 * handle and class; findWindows and postMessage read those names back through socketsOf and
 * connect through connectTo. On the receiving side acceptConnections checks the peer and
 * readMessages cuts the byte stream into frames, emitting messageReceived for each. Sender and
 * receiver share only the name format and the frame layout, so a change to either must reach both
 * ends.
 */
#include "platform/ConsoleWindow.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 frameMagic = 0x51565755; // "QVWU"
// Magic, message, wParam and lParam: 24 bytes, which must match what postMessage streams and
// readMessages takes apart.
constexpr qint64 frameSize = 4 + 4 + 8 + 8;
// Limits each wait separately, so one candidate in postMessage can hold the caller for the
// connection and again for the write.
constexpr int connectTimeoutMs = 2000;

const QString socketPrefix = QStringLiteral("qvwnd-");

QString socketFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// qvwnd-<handle>-<class>
QString socketName(WindowHandle handle, const QString &className)
{
    return socketPrefix + QString::number(handle) + u'-' + className;
}

// The class name goes into a file name and a wildcard pattern, so separators and "*" must not get
// in. "\z" is used because "$" would also accept a trailing line break.
bool validClassName(const QString &className)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]+\\z"));
    return pattern.match(className).hasMatch();
}

// The process ID sits above a 20-bit serial: process 1234 gives its first window 1234 * 1048576 +
// 1 = 1293942785. The process ID keeps the handle from being 0, which stands for "no window". The
// serial repeats after 1048576 calls.
WindowHandle nextHandle()
{
    static std::atomic<quint32> counter{0};
    const quint64 serial = (++counter) & 0xFFFFF;
    return (quint64(::getpid()) << 20) | serial;
}

// Whether the process at the other end of a connected local socket runs as this user.
bool peerIsSameUser(qintptr descriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

// A socket file of this user (not a link, not someone else's file planted in the folder).
bool ownSocketFile(const QString &path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

// Connects to an endpoint's socket and makes sure a process of this user holds it.
bool connectTo(QLocalSocket &socket, const QString &path)
{
    if (!ownSocketFile(path))
        return false;
    socket.connectToServer(path);
    if (!socket.waitForConnected(connectTimeoutMs))
        return false;
    // The file check above and the connection are separate steps, so the process that really
    // answered is checked too.
    if (!peerIsSameUser(socket.socketDescriptor())) {
        socket.abort();
        return false;
    }
    return true;
}

struct Found
{
    WindowHandle handle;
    QString path;
};

// An empty className and a handle of 0 each match everything. The result lists file names only and
// says nothing about whether a process still listens.
QList<Found> socketsOf(const QString &className, WindowHandle handle)
{
    QList<Found> found;
    const QDir folder(socketFolder());
    const QString pattern = socketPrefix + (handle ? QString::number(handle) : QStringLiteral("*")) + u'-' +
                            (className.isEmpty() ? QStringLiteral("*") : className);
    // Sockets are listed only with QDir::System.
    const QStringList names = folder.entryList({pattern}, QDir::System | QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QString rest = name.mid(socketPrefix.size());
        const qsizetype dash = rest.indexOf(u'-');
        bool ok = false;
        const WindowHandle h = rest.left(dash).toULongLong(&ok);
        // For "qvwnd-1293942785-TfrmMain" the rest is "1293942785-TfrmMain" and dash is 10. Names
        // without a dash, or without a non-zero number before it, are not ours.
        if (dash <= 0 || !ok || h == 0)
            continue;
        // Name filters ignore case by default, so the class is compared again exactly.
        if (!className.isEmpty() && rest.mid(dash + 1) != className)
            continue;
        found.append({h, folder.filePath(name)});
    }
    return found;
}

} // namespace

// On every early return m_handle stays 0, which is how a caller learns of the failure.
ConsoleWindowEndpoint::ConsoleWindowEndpoint(const QString &className, QObject *parent)
    : QObject(parent), m_className(className)
{
    if (!validClassName(className))
        return;
    const QString folder = socketFolder();
    if (folder.isEmpty())
        return;
    m_server = new QLocalServer(this);
    // Must be set before listen, which creates the socket file with these permissions.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const WindowHandle handle = nextHandle();
    const QString path = QDir(folder).filePath(socketName(handle, className));
    if (!m_server->listen(path)) {
        // Left behind by a dead process that had our process id: nobody can be listening on it.
        QLocalServer::removeServer(path);
        if (!m_server->listen(path))
            return;
    }
    m_handle = handle;
    connect(m_server, &QLocalServer::newConnection, this, &ConsoleWindowEndpoint::acceptConnections);
}

// Closing also removes the socket file, so other consoles stop finding this window.
ConsoleWindowEndpoint::~ConsoleWindowEndpoint()
{
    if (m_server)
        m_server->close();
}

void ConsoleWindowEndpoint::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        if (!peerIsSameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessages(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before readyRead was connected would not be announced again, so they
        // are read here.
        if (socket->bytesAvailable() > 0)
            readMessages(socket);
    }
}

void ConsoleWindowEndpoint::readMessages(QLocalSocket *rawSocket)
{
    // A receiver may run an event loop of its own, in which the socket or this endpoint can go away.
    const QPointer<QLocalSocket> socket(rawSocket);
    const QPointer<ConsoleWindowEndpoint> self(this);
    // An incomplete frame stays buffered until the next readyRead. Both pointers are tested again
    // after each emit.
    while (socket && self && socket->bytesAvailable() >= frameSize) {
        QDataStream in(socket->read(frameSize));
        quint32 magic = 0;
        quint32 message = 0;
        qint64 wParam = 0;
        qint64 lParam = 0;
        in >> magic >> message >> wParam >> lParam;
        // Frames carry no other boundary, so after a mismatch the stream cannot be realigned and
        // the connection is dropped.
        if (magic != frameMagic) {
            socket->abort();
            return;
        }
        Q_EMIT messageReceived(message, wParam, lParam);
    }
}

// The caller's own windows of that class are included. The probe sends no bytes, so the probed
// window emits nothing.
QList<WindowHandle> ConsoleWindowEndpoint::findWindows(const QString &className)
{
    QList<WindowHandle> windows;
    if (!validClassName(className))
        return windows;
    for (const Found &candidate : socketsOf(className, 0)) {
        // A socket file outlives a process that crashed; only a live one answers.
        QLocalSocket probe;
        if (!connectTo(probe, candidate.path))
            continue;
        probe.abort();
        windows.append(candidate.handle);
    }
    return windows;
}

// True means the frame was handed to the socket, not that the receiver has read or handled it.
bool ConsoleWindowEndpoint::postMessage(WindowHandle target, quint32 message, qint64 wParam, qint64 lParam)
{
    if (target == 0)
        return false;
    for (const Found &candidate : socketsOf(QString(), target)) {
        QLocalSocket socket;
        if (!connectTo(socket, candidate.path))
            continue;
        QByteArray frame;
        QDataStream out(&frame, QIODevice::WriteOnly);
        out << frameMagic << message << wParam << lParam;
        socket.write(frame);
        // waitForBytesWritten also returns false when nothing is left to write, so an empty buffer
        // counts as written.
        const bool written = socket.waitForBytesWritten(connectTimeoutMs) || socket.bytesToWrite() == 0;
        socket.disconnectFromServer();
        if (written)
            return true;
    }
    return false;
}
