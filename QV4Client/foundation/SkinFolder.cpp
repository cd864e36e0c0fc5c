#include "foundation/SkinFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

namespace {

QMutex g_mutex;
QString g_folder;

} // namespace

void setSkinFolder(const QString &folder)
{
    const QMutexLocker lock(&g_mutex);
    g_folder = folder;
}

QString skinFolder()
{
    const QMutexLocker lock(&g_mutex);
    if (!g_folder.isEmpty())
        return g_folder;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("skin"));
}

QString skinFilePath(const QString &fileName)
{
    return QDir(skinFolder()).filePath(fileName);
}
