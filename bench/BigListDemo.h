/*
 * Runs a sandbox server inside the benchmark process, over demo data in which one list is given as
 * many generated records as the caller asks for. demoWithRows rewrites the demo JSON in memory;
 * the BigListSandbox constructor puts the result in a temporary file, starts the server on it and
 * logs in through its SOAP address, keeping the token for later calls. A failed read, write or
 * start ends the process through qFatal.
 */
#pragma once

#include "SandboxServer.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "foundation/Sha1.h"
#include "server/QVWebServices.h"

#include <memory>

// The demo list whose records the sandbox generates by a rule.
inline constexpr qint32 bigList = 7;

// The demo data with its generated branch left out and the big list's rule set to rows.
inline QByteArray demoWithRows(qint32 rows)
{
    QFile demo(qv::sandbox::SandboxServer::defaultDataFile());
    if (!demo.open(QIODevice::ReadOnly))
        qFatal("cannot read the demo data");
    QJsonObject root = QJsonDocument::fromJson(demo.readAll()).object();
    root.remove(QStringLiteral("generated"));
    QJsonArray lists = root.value(QStringLiteral("lists")).toArray();
    for (qsizetype i = 0; i < lists.size(); ++i) {
        QJsonObject entry = lists.at(i).toObject();
        if (entry.value(QStringLiteral("list")).toObject().value(QStringLiteral("ID")).toInt() != bigList)
            continue;
        QJsonObject rule = entry.value(QStringLiteral("generatedRecords")).toObject();
        rule.insert(QStringLiteral("count"), rows);
        entry.insert(QStringLiteral("generatedRecords"), rule);
        // Qt's JSON values are copies, so a change reaches the output only by being put back level
        // by level: rule into entry, entry into lists, lists into root.
        lists.replace(i, entry);
    }
    root.insert(QStringLiteral("lists"), lists);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// A sandbox in this process over that demo data, logged in as "demo".
struct BigListSandbox
{
    // Declared before the server so that it is destroyed after it: the directory with the data
    // file outlives its reader.
    QTemporaryDir dir;
    std::unique_ptr<qv::sandbox::SandboxServer> server;
    QString token;

    explicit BigListSandbox(qint32 rows)
    {
        QFile file(dir.filePath(QStringLiteral("data.json")));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the bench data");
        file.write(demoWithRows(rows));
        // Flushes the buffered bytes before the server gets the file by name.
        file.close();
        qv::sandbox::SandboxOptions options;
        options.dataFile = file.fileName();
        options.passwords.insert(QStringLiteral("demo"), QStringLiteral("Bench-pass1"));
        server = std::make_unique<qv::sandbox::SandboxServer>(options);
        if (!server->start())
            qFatal("the sandbox did not start");
        using namespace QVWebServices;
        token = GetQVAuthenticateSoap(server->basePath())
                    ->AuthenticateEx(QStringLiteral("demo"), HashText(QStringLiteral("Bench-pass1")), {},
                                     false, QDateTime::currentDateTime(), QVPasswordFormat::QVPF_SHA1);
    }
};
