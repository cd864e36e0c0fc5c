/*
 * Finds a skin file by exact name first, and only when that is absent scans the same folder for a
 * name differing in letter case, taking the first match.
 */
#include "shell/StartupSkin.h"

#include "foundation/SkinFolder.h"

#include <QDir>
#include <QFileInfo>

QString startupSkinFile(const QString &fileName)
{
    const QString exact = skinFilePath(fileName);
    if (QFileInfo::exists(exact))
        return exact;
    const QFileInfo wanted(exact);
    const QStringList matches = QDir(wanted.path()).entryList(QDir::Files);
    for (const QString &match : matches) {
        if (match.compare(wanted.fileName(), Qt::CaseInsensitive) == 0)
            return wanted.path() + u'/' + match;
    }
    return {};
}
