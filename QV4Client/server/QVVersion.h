#pragma once

#include "platform/SystemFolders.h"

#include <QString>

#include <stdexcept>

// The program's version and description as stamped in at build time, and the folders the console
// installs into and keeps its per-user files in. Folder paths end with "/".

// The four-part version ("4.0.0.0"); it is what the version check sends to the server.
QString GetFileVersion();
// The first three characters of GetFileVersion ("10." for version 10.1.0.0).
QString GetShortVersion();
// The description slot, which a deployment fills with the default web-service address.
QString GetFileDescription();

// A folder name from the server (the skin's install directory) that cannot be used as one folder.
class EUnsafeFolderName : public std::runtime_error
{
public:
    explicit EUnsafeFolderName(const QString &name);
    const QString &name() const { return m_name; }

private:
    QString m_name;
};

// The install folder of folderName: under the user's data home, or in the system-wide program
// place when forceProgramFiles is set. Throws EUnsafeFolderName for a name that is not already one
// folder as it stands (it is never cut down to one).
QString GetInstallFolder(const QString &folderName, bool forceProgramFiles);

// The per-user data folder of the installation named installDirectory (the skin's install
// directory), with subFolder appended when given; created with its parents when create is set. An
// empty installDirectory stands for the program's own folder name (ProgramFileName). Throws
// EUnsafeFolderName before anything is made when installDirectory is not one folder.
QString GetUserDataFolder(const QString &installDirectory, const QString &subFolder = {},
                          bool create = false);

// The "configs" folder of the per-user data folder. Made on first use, and then seeded once with
// the "configs" folder an older installation kept beside the program.
QString GetConfigsFolder(const QString &installDirectory);

// Copies the folder source itself, with everything in it, into the folder destination; files that
// are there already are replaced. False when something could not be copied.
bool CopyFolder(const QString &source, const QString &destination);

// Moves what pattern names to the trash: a file, a folder, or the entries of a folder that match a
// wildcard in the last part ("folder/*.*" is everything in it). Failures are ignored.
void RecycleFiles(const QString &pattern);

// The file name of the console's program inside an install folder.
inline constexpr char ProgramFileName[] = "korvanta_mhclient";

// Every folder the console makes to install into carries this marker file; the console moves or
// trashes only folders that carry it.
inline constexpr char ConsoleFolderMarker[] = ".korvanta_mhclient-folder";
bool MarkConsoleFolder(const QString &folder);
bool IsConsoleFolder(const QString &folder);

// Run after an installation or a self-update. When the product name differs from the install
// directory (case-sensitive), the shortcuts to the program in the per-user install folder, on the
// desktop and in the start menu's "Programs" folder, are deleted and made again, so that they carry
// the current product name (the shortcut names come from setShortcutNames, which the session sets
// from the same skin). Then an installation left in the system-wide program place hands its
// "configs" folder over to the per-user one and goes to the trash, but only when the console made
// that folder (IsConsoleFolder); that step fails silently.
void RelocateInstallation(const QString &productName, const QString &installDirectory);

// Asks the server, before login, whether this version must be updated: the session's
// ClientUpdateRequired and ClientUpdateURL take the answer; status panels 2 and 0 tell the user.
// Faults and transport errors pass to the caller.
void CheckClientVersion();
