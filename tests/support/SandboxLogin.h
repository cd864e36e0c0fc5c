#pragma once

// Only for tests that link the sandbox library.
#include "SandboxServer.h"

#include "server/QVUtils.h"
#include "server/QVWebServices.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>

inline const QString sandboxDemoLogin = QStringLiteral("demo");

// A sandbox over the data file (the demo data beside its sources when empty) with the passwords by
// login, started; null when it does not listen.
inline std::unique_ptr<qv::sandbox::SandboxServer> startSandbox(const QString &dataFile,
                                                                const QHash<QString, QString> &passwords)
{
    qv::sandbox::SandboxOptions options;
    options.dataFile = dataFile;
    options.passwords = passwords;
    auto server = std::make_unique<qv::sandbox::SandboxServer>(options);
    if (!server->start())
        return nullptr;
    return server;
}

// The same with "demo" as the one user of known password.
inline std::unique_ptr<qv::sandbox::SandboxServer> startSandbox(const QString &dataFile,
                                                                const QString &demoPassword)
{
    return startSandbox(dataFile, {{sandboxDemoLogin, demoPassword}});
}

// The token of a log-in to the sandbox, as the console logs in (SHA-1 of the password, no new one).
inline QString sandboxToken(const qv::sandbox::SandboxServer &server, const QString &password,
                            const QString &login = sandboxDemoLogin)
{
    return QVWebServices::GetQVAuthenticateSoap(server.basePath())
        ->AuthenticateEx(login, HashText(password), {}, false, QDateTime::currentDateTime(),
                         QVWebServices::QVPasswordFormat::QVPF_SHA1);
}

// Logs the session in to the sandbox as "demo": the server's address and the user's token.
inline void logInToSandbox(const qv::sandbox::SandboxServer &server, const QString &password)
{
    Session().WebServiceBasePath = server.basePath();
    Session().CurrentUser.Token = sandboxToken(server, password);
}
