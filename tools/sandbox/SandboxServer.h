#pragma once

#include "SandboxDispatch.h"
#include "SandboxState.h"

#include "support/HttpServerCore.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace qv::sandbox {

struct SandboxOptions
{
    quint16 port = 0;   // 0: an ephemeral one
    QString dataFile;   // empty: the demo data beside the sandbox's sources
    QString skinFolder; // empty: the console's own skin folder in the source tree
    // Passwords by login; a login of the data without one gets a generated password.
    QHash<QString, QString> passwords;
};

struct SandboxLogin
{
    QString login;
    QString password;
    bool sysAdmin = false;
};

// A stand-in of the platform's server on 127.0.0.1: every service file of the contract under
// origin + "/qvws/", answered from the state in memory; the skin's files and the client's logo by
// GET. An operation without a handler answers with a fault that names it.
class SandboxServer
{
public:
    explicit SandboxServer(SandboxOptions options = {});
    ~SandboxServer(); // stops

    SandboxServer(const SandboxServer &) = delete;
    SandboxServer &operator=(const SandboxServer &) = delete;

    // Listens, then loads the data and the skin files. False when the port is taken; throws
    // SandboxDataError when the data or the skin folder cannot be used (nothing listens then).
    bool start();
    void stop();

    quint16 port() const;
    QString origin() const;   // "http://127.0.0.1:<port>"
    QString basePath() const; // origin() + "/qvws/", the console's "wspath:"
    QList<SandboxLogin> logins() const;

    SandboxState &state() { return m_state; }
    const SandboxDispatcher &dispatcher() const { return m_dispatcher; }

    // One HTTP request; runs on the connection threads.
    qv::test::HttpServerReply handle(const qv::test::HttpServerRequest &request);

    static QString defaultDataFile();
    static QString defaultSkinFolder();
    // A password that a policy of upper case, lower case and digits accepts.
    static QString generatePassword();

private:
    qv::test::HttpServerReply handleSoap(const QString &path, const QByteArray &body);
    qv::test::HttpServerReply handleGet(const QString &path);

    SandboxOptions m_options;
    SandboxState m_state;
    SandboxDispatcher m_dispatcher;
    QList<SandboxLogin> m_logins;
    std::unique_ptr<qv::test::HttpServerCore> m_core;
};

} // namespace qv::sandbox
