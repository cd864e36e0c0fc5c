#pragma once

#include <QString>

// Shortcut places: 0 the desktop, 1 quick launch, 2 the send-to menu, 3 the start menu. Shortcuts are
// desktop entries; the desktop and the applications folder stand in for places 0 and 3, and the two
// others have no folder here (nothing is made there). Tests point the folders elsewhere.
enum ShortcutPlace : int
{
    ShortcutDesktop = 0,
    ShortcutQuickLaunch = 1,
    ShortcutSendTo = 2,
    ShortcutStartMenu = 3
};
void setShortcutFolder(int place, const QString &folder); // an empty folder disables the place
void resetShortcutFolders();                              // back to the desktop and applications folders
QString shortcutFolder(int place);

// The skin's product name and install folder name, set by the session: "korvanta_mhclient" in a
// shortcut's name becomes the product name when it is made and the install folder name when it is
// removed. Left empty, the name stays as it is.
void setShortcutNames(const QString &productName, const QString &installDirectory);

// Makes a launcher of the target program: <folder>/[<sub-folder>/]<target's base name>.desktop. Names
// are reduced to safe single path components first; a name that leaves nothing usable makes nothing.
// Without overwrite an existing entry is kept. Failures are silent.
void CreateShortcut(const QString &targetFile, int place, const QString &subFolder, bool overwrite);
void DeleteShortcut(const QString &targetFile, int place, const QString &subFolder);

// The path CreateShortcut (forCreate) or DeleteShortcut uses; empty when there is none.
QString shortcutPath(const QString &targetFile, int place, const QString &subFolder, bool forCreate);

// One name as one entry of a folder: control characters (NUL included) dropped, "/" and "\" turned
// into "_", surrounding blanks trimmed, cut to a length every file system takes. Empty when nothing
// usable remains ("", ".", "..").
QString safeFileNameComponent(const QString &name);

// The text of a desktop entry that starts the program, escaped as desktop entries require.
// Empty when the program path cannot be written into one (a line break in it).
QString desktopEntryText(const QString &name, const QString &program);
