/*
 * Works out the root folders from stored overrides and defaults, and passes trash requests on to
 * Qt. CurrentFolderRoots copies the overrides under the mutex and fills the gaps afresh at each
 * call, so a new SetFolderRoots shows from the next call on.
 */
#include "platform/SystemFolders.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace {

QMutex rootsMutex;
FolderRoots overrideRoots;

QString withoutTrailingSlash(QString path)
{
    // The size test keeps the root folder "/" from becoming empty.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

void SetFolderRoots(const FolderRoots &roots)
{
    QMutexLocker lock(&rootsMutex);
    overrideRoots = roots;
}

FolderRoots CurrentFolderRoots()
{
    FolderRoots roots;
    {
        QMutexLocker lock(&rootsMutex);
        roots = overrideRoots;
    }
    if (roots.localAppData.isEmpty())
        roots.localAppData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (roots.programFiles.isEmpty())
        roots.programFiles = QStringLiteral("/opt");
    // Needs programFiles filled in first: without a data home, both roots end up at the same
    // folder.
    if (roots.localAppData.isEmpty())
        roots.localAppData = roots.programFiles;
    if (roots.programFolder.isEmpty())
        roots.programFolder = QCoreApplication::applicationDirPath();
    roots.localAppData = withoutTrailingSlash(roots.localAppData);
    roots.programFiles = withoutTrailingSlash(roots.programFiles);
    roots.programFolder = withoutTrailingSlash(roots.programFolder);
    return roots;
}

namespace SystemFolders {

bool moveToTrash(const QString &path)
{
    return QFile::moveToTrash(path);
}

} // namespace SystemFolders
