#pragma once

#include <QString>

// Where the folders hang. Empty members take the defaults: the user's data home (XDG), "/opt" as the
// system-wide place of installed programs, and the running program's own folder.
struct FolderRoots
{
    QString localAppData;
    QString programFiles;
    QString programFolder;
};
// Replaces the roots (for tests and sandboxes); call before any folder is asked for.
void SetFolderRoots(const FolderRoots &roots);
// The roots in effect, defaults filled in, without trailing "/".
FolderRoots CurrentFolderRoots();

namespace SystemFolders {
// Moves a file or folder to the user's trash (the XDG trash), where the console's recycle bin went.
bool moveToTrash(const QString &path);
} // namespace SystemFolders
