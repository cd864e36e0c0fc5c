#pragma once

#include <QString>

// The folder holding the skin images: "skin" beside the program unless the session points it
// elsewhere; an empty folder goes back to that default.
void setSkinFolder(const QString &folder);
QString skinFolder();

// Full path of one file of the skin folder; a file whose name differs only in letter case stands in for
// one that is missing.
QString skinFilePath(const QString &fileName);
