#pragma once

#include "SandboxServer.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
        lists.replace(i, entry);
    }
    root.insert(QStringLiteral("lists"), lists);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}
