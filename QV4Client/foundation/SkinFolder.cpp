#include "foundation/SkinFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
    // The skin's names come from a case-blind platform: without a file of exactly that name, one that
    // differs only in letter case stands in.
    const QDir folder(skinFolder());
    const QString exact = folder.filePath(fileName);
    if (QFileInfo::exists(exact))
        return exact;
    if (fileName.contains(u'/'))
        return exact;
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (name.compare(fileName, Qt::CaseInsensitive) == 0)
            return folder.filePath(name);
    }
    return exact;
}
