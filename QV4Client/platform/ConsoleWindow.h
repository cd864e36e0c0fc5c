#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// A window that other consoles of the same user can find and post messages to: a local socket in
// the user's runtime folder named after the window's class and its handle. Connections from another
// user are refused.
using WindowHandle = quint64;

class ConsoleWindowEndpoint : public QObject
{
    Q_OBJECT

public:
    // className: letters, digits and "_" ("TfrmMain" for a console's main window).
    explicit ConsoleWindowEndpoint(const QString &className, QObject *parent = nullptr);
    ~ConsoleWindowEndpoint() override;

    // 0 when the socket could not be opened.
    WindowHandle handle() const { return m_handle; }
    QString className() const { return m_className; }

    // Top-level windows of the given class that are alive, in no particular order.
    static QList<WindowHandle> findWindows(const QString &className);

    // Hands a message to the window with that handle; false when no such window of this user answers.
    static bool postMessage(WindowHandle target, quint32 message, qint64 wParam, qint64 lParam);

Q_SIGNALS:
    void messageReceived(quint32 message, qint64 wParam, qint64 lParam);

private:
    void acceptConnections();
    void readMessages(QLocalSocket *socket);

    QString m_className;
    WindowHandle m_handle = 0;
    QLocalServer *m_server = nullptr;
};
