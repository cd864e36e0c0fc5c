#pragma once

#include "SandboxServer.h"

#include "foundation/AppExceptionHandler.h"
#include "server/QVUtils.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

// A sandbox over the data file in which "demo" has the password, started; null when it does not start.
inline std::unique_ptr<qv::sandbox::SandboxServer> startSandbox(const QString &dataFile,
                                                                const QString &password)
{
    qv::sandbox::SandboxOptions options;
    options.dataFile = dataFile;
    options.passwords.insert(QStringLiteral("demo"), password);
    auto server = std::make_unique<qv::sandbox::SandboxServer>(options);
    if (!server->start())
        return nullptr;
    return server;
}

// Logs the session in to the sandbox as "demo": the server's address and the user's token.
inline void logInToSandbox(const qv::sandbox::SandboxServer &server, const QString &password)
{
    Session().WebServiceBasePath = server.basePath();
    Session().CurrentUser.Token =
        QVWebServices::GetQVAuthenticateSoap(server.basePath())
            ->AuthenticateEx(QStringLiteral("demo"), HashText(password), {}, false,
                             QDateTime::currentDateTime(), QVWebServices::QVPasswordFormat::QVPF_SHA1);
}

// The application handler's failures go into the list (emptied first), for the test's cleanup to check.
inline void collectAppFailures(QStringList &failures)
{
    failures.clear();
    setAppExceptionHandler([&failures](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            failures.append(QString::fromUtf8(e.what()));
        }
    });
}
