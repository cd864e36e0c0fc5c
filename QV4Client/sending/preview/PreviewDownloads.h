#pragma once

#include <QString>

#include <functional>
#include <optional>

// Where the preview's downloads go. A message file (".eml") is stored in a folder of this user's
// alone, under a name made fresh for it, and only then handed to the mail program.

// The suggested name reduced to its base name, when that ends in ".eml" (exact case) and is a usable
// file name; nothing otherwise.
std::optional<QString> emlFileName(const QString &suggested);

// The folder the message files go into: below the user's cache folder, made when missing, readable
// by this user alone (0700). Empty when it cannot be made so (for instance a link stands there).
QString privateDownloadFolder();

// A target for name that no file can already hold: a new folder made for it (0700) below the private
// folder, and the name in it. Empty when that fails.
QString freshDownloadTarget(const QString &privateFolder, const QString &name);

// Hands a downloaded message file to the system's mail program; tests replace it.
void openDownloadedFile(const QString &path);
void setOpenDownloadedFileHandler(std::function<void(const QString &path)> handler);
