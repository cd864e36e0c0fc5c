#pragma once

#include "SandboxDispatch.h"
#include "SandboxState.h"

#include "support/HttpServerCore.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace qv::sandbox {

struct SandboxOptions
{
    quint16 port = 0;   // 0: an ephemeral one
    QString dataFile;   // empty: the demo data beside the sandbox's sources
    QString skinFolder; // empty: the console's own skin folder in the source tree
    // Passwords by login; a login of the data without one gets a generated password.
    QHash<QString, QString> passwords;
    // The client administration's demo: 100 clients in 10 sets beside the session's own client's set,
    // as the program serves it; tests keep the two small sets.
    bool manyClients = false;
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

    // The password the login was given at start (after a change through the console, the new one is
    // not known here).
    QString passwordOf(const QString &login) const;

    // ---- Controls for tests, in the library only (nothing on the wire reaches them) ----

    // The login's next login must give a new password (a fault with the client's policy).
    void requireNewPassword(const QString &login, bool required = true);
    // A session of the login opened elsewhere, as by another console; returns its token.
    QString openOtherSession(const QString &login);
    // Ends every session of the login, as the server does after inactivity; the next call of such
    // a session gets the fault "session ended". Returns how many there were.
    int endSessions(const QString &login);
    // Whether the token is a session the sandbox knows.
    bool hasSession(const QString &token);
    // Every SOAP answer comes ms later (0: at once); the work is done at once and the state stays
    // free meanwhile, as over a slow network.
    void setCallDelay(int ms);
    // How many calls the operation (by name, "GetCreativeVariables") got since the start or the last
    // reset; every operation's count.
    int callCount(const QString &operation);
    QHash<QString, int> callCounts();
    void resetCallCounts();
    // The next count finalize calls (FinalizeDeployment or FinalizeRecurringDeployment) fail with a
    // fault and change nothing.
    void failNextFinalize(int count = 1);
    // The sandbox clock that deployments move on by (frozen unless set running): moved on, and read.
    void advanceClock(qint64 seconds);
    QDateTime clockNow();
    // A copy of what the deployment holds; none when there is no such deployment.
    std::optional<SandboxDeployment> deployment(qint32 id);
    // Runs f(state) under the state's lock, for reading or setting up what a test needs.
    template <class F> auto withState(F f)
    {
        std::lock_guard lock(m_state.mutex);
        return f(m_state);
    }

    SandboxState &state() { return m_state; }
    const SandboxDispatcher &dispatcher() const { return m_dispatcher; }

    // One HTTP request; runs on the connection threads.
    qv::test::HttpServerReply handle(const qv::test::HttpServerRequest &request);

    static QString defaultDataFile();
    static QString defaultSkinFolder();
    // A password that a policy of upper case, lower case and digits accepts.
    static QString generatePassword();

private:
    SandboxUser &userOf(const QString &login);
    qv::test::HttpServerReply handleSoap(const QString &path, const qv::test::HttpServerRequest &request);
    qv::test::HttpServerReply handleGet(const QString &path, const qv::test::HttpServerRequest &request);
    std::optional<qv::test::HttpServerReply>
    attachmentDownload(const QString &path, const qv::test::HttpServerRequest &request) const;

    SandboxOptions m_options;
    SandboxState m_state;
    SandboxDispatcher m_dispatcher;
    QList<SandboxLogin> m_logins;
    std::unique_ptr<qv::test::HttpServerCore> m_core;
};

} // namespace qv::sandbox
