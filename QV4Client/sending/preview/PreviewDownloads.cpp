/*
 * Picks where a downloaded message file is stored and opens it afterwards. emlFileName reduces the
 * suggested name, privateDownloadFolder supplies the parent folder, freshDownloadTarget makes a
 * new folder below it for one file, and openDownloadedFile hands the finished file over. A failure
 * in privateDownloadFolder passes as an empty text through freshDownloadTarget, so the caller can
 * test the final path alone.
 */
#include "sending/preview/PreviewDownloads.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<void(const QString &)> &openHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

constexpr QFileDevice::Permissions ownerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// A real folder (not a link) of this user that no one else may enter.
bool isPrivateFolder(const QString &path)
{
    struct stat info
    {
    };
    // lstat looks at a link itself, so a link to a folder fails S_ISDIR. Mode 0755 fails because
    // 0755 & 077 is 055.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

} // namespace

std::optional<QString> emlFileName(const QString &suggested)
{
    QString name = suggested;
    // The last separator of either kind counts: a/b\c.eml becomes c.eml. With neither, both
    // searches give -1 and the name stays whole.
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        name = name.mid(cut + 1);
    if (!name.endsWith(QLatin1String(".eml")) || name == QLatin1String(".eml"))
        return std::nullopt;
    if (std::any_of(name.cbegin(), name.cend(),
                    [](QChar c) { return c.unicode() < 32 || c.unicode() == 127; }))
        return std::nullopt;
    return name;
}

QString privateDownloadFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty() || !QDir().mkpath(base))
        return {};
    const QString folder = QDir(base).filePath(QStringLiteral("preview-downloads"));
    // exists() follows links, so a dangling link needs its own test. EEXIST is accepted because
    // whatever stands there is checked next.
    if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink()) {
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return {};
    }
    if (!isPrivateFolder(folder)) {
        // Our own folder with loose permissions is tightened; anything else is not used.
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::geteuid() || !QFile::setPermissions(folder, ownerOnly) ||
            !isPrivateFolder(folder))
            return {};
    }
    return folder;
}

QString freshDownloadTarget(const QString &privateFolder, const QString &name)
{
    if (privateFolder.isEmpty() || !isPrivateFolder(privateFolder))
        return {};
    // mkdtemp makes a folder no one had, readable by this user alone.
    QTemporaryDir folder(QDir(privateFolder).filePath(QStringLiteral("message-XXXXXX")));
    if (!folder.isValid())
        return {};
    // Otherwise the folder would be deleted when this function returns, before the download is
    // written.
    folder.setAutoRemove(false);
    // The name is joined as it is, so it must be a bare file name such as emlFileName returns.
    return QDir(folder.path()).filePath(name);
}

void openDownloadedFile(const QString &path)
{
    if (openHandler()) {
        openHandler()(path);
        return;
    }
    QProcess::startDetached(QStringLiteral("xdg-open"), {path});
}

// An empty handler brings back xdg-open.
void setOpenDownloadedFileHandler(std::function<void(const QString &path)> handler)
{
    openHandler() = std::move(handler);
}
