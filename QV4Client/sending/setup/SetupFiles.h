#pragma once

#include <QString>

#include <optional>

// Where message setups and their content side files lie. Every name built from a client, creative or
// variable name becomes one safe path component inside the configs folder; a name that cannot be made
// safe gives nothing, never another file's name.
namespace sendsetup {

// Nothing when a name holds a path separator or a control character, a creative or variable name is
// empty (after stripping) or stands for a folder ("." or ".."), or the file name would be too long.
// configsFolder + "_" + client + "_" + creative (without "/" and ".", "<" ">" as "&lt" "&gt") + "." + ext.
std::optional<QString> defaultSetupFileName(const QString &configsFolder, const QString &clientName,
                                            const QString &creativeName, const QString &extension);
// The side file of an HTML or text row: configsFolder + creative + "." + variable + "." + ext for the
// default setup; with a user file, that file's name + "." + ext.
std::optional<QString> defaultSideFileName(const QString &configsFolder, const QString &creativeName,
                                           const QString &variableName, const QString &extension);
QString userSideFileName(const QString &setupFile, const QString &extension);

// Content side files: the text as it stands, written as UTF-8 with a byte-order mark so that no
// character is lost; a file without one is read as Windows-1252 (files written before). Empty text
// deletes the file.
bool writeSideFile(const QString &path, const QString &text);
// Empty when there is no such file.
QString readSideFile(const QString &path);

} // namespace sendsetup
