#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The manifest of files the console needs beside itself, one command per line:
//   set_manifest_repository,<folder>   where the files come from (below the base path, or an
//                                      absolute https address)
//   check,<file>,<size>                the file must have exactly that many bytes, else it is fetched
//   check_directory,<folder>           the folder is made when missing
//   remove,<file>                      the file is deleted when it exists
// Paths are relative to the program folder. Lines with another command, or without a second field,
// do nothing.

// The fields of one line: separated by commas, a field also ends at a blank, and a field in double
// quotes may hold both (a doubled quote stands for one). At least one entry; an empty line gives one
// empty field.
QStringList SplitManifestLine(const QString &line);

// The manifest shipped inside the program, as lines.
QStringList ManifestResourceLines();
// Any manifest text as lines (CR LF, LF or CR ends a line; a last line may have no end).
QStringList ManifestTextLines(const QString &text);

// Works through a manifest for one program folder. The repository address is the session's
// RequiredFilesPath, which the caller owns and which this updates.
class TRequiredFiles
{
public:
    TRequiredFiles(QString programFolder, QString basePath, QString &requiredFilesPath);

    // Shows what is being done (the loading window's message line).
    std::function<void(const QString &text)> onStatus;
    // Fetches url into fileName; true only when the file was received whole. Default: https only.
    std::function<bool(const QString &url, const QString &fileName)> download;
    // Asked before every further attempt at a file that is still not right; false: give up (the
    // caller has then ended the program).
    std::function<bool(const QString &file)> askRetryDownload;

    // Runs every line in order; false when the user gave up on a file (the rest is not run).
    bool ProcessManifest(const QStringList &lines);
    bool ProcessManifestLine(const QString &line);

    // The local path of a manifest file; empty for a name that would leave the program folder.
    QString localPath(const QString &file) const;

private:
    bool checkFile(const QString &file, qint64 size);

    QString m_programFolder;
    QString m_basePath;
    QString &m_requiredFilesPath;
};

// Splits a manifest file name into the part up to and including its last "/" and the rest.
void SplitManifestFileName(const QString &file, QString &path, QString &name);
