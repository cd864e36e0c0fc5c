#pragma once

#include <QString>

// The folder holding the skin images: "skin" beside the program unless the session points it
// elsewhere; an empty folder goes back to that default.
void setSkinFolder(const QString &folder);
QString skinFolder();

// Full path of one file of the skin folder.
QString skinFilePath(const QString &fileName);
