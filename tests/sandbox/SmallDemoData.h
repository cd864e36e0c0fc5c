#pragma once

#include "SandboxServer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The sandbox's demo data without its large generated parts (the generated branch and the 100,000
// recipient list), so that a test's sandbox starts fast.
inline QJsonObject smallDemoData()
{
    QFile demo(qv::sandbox::SandboxServer::defaultDataFile());
    if (!demo.open(QIODevice::ReadOnly))
        return {};
    QJsonObject root = QJsonDocument::fromJson(demo.readAll()).object();
    root.remove(QStringLiteral("generated"));
    QJsonArray lists;
    for (const QJsonValue &entry : root.value(QStringLiteral("lists")).toArray()) {
        if (entry.toObject().value(QStringLiteral("list")).toObject().value(QStringLiteral("ID")).toInt() != 7)
            lists.append(entry);
    }
    root.insert(QStringLiteral("lists"), lists);
    return root;
}

// Writes the small demo data to path; false when it cannot be read or written.
inline bool writeSmallDemoData(const QString &path)
{
    const QJsonObject root = smallDemoData();
    QFile file(path);
    return !root.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson()) > 0;
}
