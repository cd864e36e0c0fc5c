#pragma once

#include "server/QVWebServices.h"

#include <QList>
#include <QString>

#include <functional>

// The images a template's HTML refers to: found, named uniquely for the creative, rewritten to the
// "{imagepath}" token (or to their sources for display), and gathered for the upload.

// One image reference, in document order.
struct TImg
{
    QString TextBefore; // the HTML between the previous reference (or the start) and this one
    QString UploadName; // the file name the image is stored under with the creative
    QString Source;     // a web address, a "file:///" address or a path on this computer
    QString Token;      // "{imagepath}" + UploadName
    bool IsLocal = false;
    bool IsRelative = false;
};

// A (Source, UploadName) pair handed out since the names were last cleared.
struct TImageName
{
    QString Source;
    QString UploadName;
};
using TImageNames = QList<TImageName>;

// The names handed out since the last ProcessImagePaths; emptied by each call.
TImageNames &ImageNames();

// Where the HTML came from and how the editor shows it: what the rewriting needs of the content editor,
// the step-1 page and the session.
struct ImagePathContext
{
    bool designOrPreviewShowing = false;
    bool loadedFromURL = false;
    QString sourceURL;
    bool loadedFromFile = false;
    QString sourceFileName;
    QString sourceFolder; // ends in a path separator
    bool uploadImages = true;
    // The creative's image base (ContentURL + "images/" + ID + "/"); empty without a current creative.
    QString imageBase;
};

// The creative's image base of the session: empty without a current creative.
QString creativeImageBase();

struct ProcessedImagePaths
{
    QString html;       // the rewritten text (TemplateHTML and ProcessedHTML)
    QList<TImg> images; // TemplateImages
};

// Finds the image references of Text and rewrites them to their tokens (UseTokens) or their sources.
// ImageNames is emptied first; the names already stored with the creative come from storedFiles.
ProcessedImagePaths ProcessImagePaths(const QString &Text, bool UseTokens, const ImagePathContext &context,
                                      const QVWebServices::ArrayOfQVFileInfo &storedFiles);

// The name to store the image under: FileName, or FileName prefixed with the nearest folder segments
// of Source while it clashes with a stored file or another source's name. Recorded in names.
QString UniqueImageName(const QString &Source, const QString &FileName,
                        const QVWebServices::ArrayOfQVFileInfo &storedFiles, TImageNames &names);
// The same over the session's CreativeFiles and ImageNames.
QString UniqueImageName(const QString &Source, const QString &FileName);

// Whether the name can be a file of the upload folder as it stands: one path component, no separator
// of either kind, no control character, not "." or "..".
bool isSafeUploadName(const QString &name);

// The local file a local image's Source names (file:// removed, percent-decoded), or empty when it is
// not inside templateFolder: the HTML never picks files outside the folder it was loaded from, and
// without a folder no file is taken on its word.
QString localImageFile(const QString &source, const QString &templateFolder);

// The per-user upload folder ("temp/ultemp" of the data folder), private to the user, made when
// missing. Empty when it cannot be made private (a link, not ours).
QString templateUploadFolder();
// Makes the folder (marked as the console's) private and removes the files directly in it (links
// themselves, never their targets; sub-folders stay). False when the folder cannot be used: a link,
// not the user's, or not made by the console.
bool prepareUploadFolder(const QString &folder);

// What the upload asks of the user and the server; the wizard fills it with its dialogs and the
// session's wrappers, tests with their own.
struct ImageUploadSteps
{
    // The status of the progress (text and position); may be empty.
    std::function<void(const QString &text, int position, int maximum)> progress;
    // Asked when a local image is missing: true to locate it (OK), false to stop (Cancel).
    std::function<bool(const TImg &image)> askLocate;
    // The file the user picked for the image, or empty when the dialog was cancelled.
    std::function<QString(const TImg &image)> locateFile;
    // Told that the image stays broken (the user could not locate it).
    std::function<void()> notLocated;
    // Fetches a remote image; false when it failed.
    std::function<bool(const QString &url, QByteArray &body)> fetch;
    // Stores the file with the creative (WsAddCreativeFile).
    std::function<void(const QString &path)> addFile;
};

// Gathers the distinct images into the folder and adds each to the creative. False when the user
// stopped at a missing image (the upload was aborted). UploadName of an image that could not be
// located becomes notFoundName.
bool UploadTemplateImages(QList<TImg> &images, const QString &folder, const QString &templateFolder,
                          const QString &notFoundName, const ImageUploadSteps &steps);
