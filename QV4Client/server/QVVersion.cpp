/*
 * Builds the version strings, works out the per-user and system-wide folders, and copies, trashes
 * and relocates what is in them. Installation names pass through SafePathComponent before they are
 * joined to a root from CurrentFolderRoots, and a name with nothing usable left throws
 * EUnsafeFolderName. A marker file inside a folder records that the console made it;
 * RelocateInstallation looks for that marker before it copies the old configs and trashes the old
 * folder. CheckClientVersion is the step that talks to the server, and it needs the session's
 * AuthenticateService to be made beforehand.
 */
#include "server/QVVersion.h"

#include "server/QVUtils.h"
#include "server/SafePath.h"

#include "foundation/ControlHelpers.h"
#include "foundation/Translate.h"

#include "platform/SystemFolders.h"

#include "qvversion.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

QString withoutTrailingSlash(QString path)
{
    // The size test keeps a lone "/" whole, so the root does not become an empty path; "/a//"
    // becomes "/a".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Returns the cleaned name, which may differ from the one given: "a/b" comes back as "b". A caller
// that must not accept such a change has to compare the two, as GetInstallFolder does.
QString installName(const QString &name)
{
    const QString safe = SafePathComponent(name);
    if (safe.isEmpty())
        throw EUnsafeFolderName(name);
    return safe;
}

// Merges source into target, folder by folder: entries of target that source lacks stay. A failed
// entry makes the result false but does not stop the rest from being copied.
bool copyInto(const QString &source, const QString &target)
{
    if (!QDir().mkpath(target))
        return false;
    bool ok = true;
    const QDir dir(source);
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString to = target + u'/' + entry.fileName();
        if (entry.isDir()) {
            // A linked folder could lead back into the tree being copied.
            if (entry.isSymLink())
                continue;
            // The call stands before "&& ok" so that it still runs after an earlier failure; the
            // other way round, the first failure would skip all later folders.
            ok = copyInto(entry.filePath(), to) && ok;
        } else {
            // QFile::copy refuses to overwrite, so the old file has to go first. exists() follows
            // links and is false for a dangling one, hence the separate link test.
            if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
                QFile::remove(to);
            ok = QFile::copy(entry.filePath(), to) && ok;
        }
    }
    return ok;
}

} // namespace

// Control characters become "?" in the message only; name() still returns the name as it came.
EUnsafeFolderName::EUnsafeFolderName(const QString &name)
    : std::runtime_error(
          QStringLiteral("The folder name \"%1\" cannot be used as a folder")
              .arg(QString(name).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")),
                                         QStringLiteral("?")))
              .toStdString()),
      m_name(name)
{
}

QString GetFileVersion()
{
    // The version information carried four numbers; CMake's project version may carry fewer.
    QStringList parts = QString::fromLatin1(QV_VERSION_STRING).split(u'.');
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    return parts.join(u'.');
}

QString GetShortVersion()
{
    return GetFileVersion().left(3);
}

QString GetFileDescription()
{
    return QString::fromUtf8(QV_DEFAULT_BASE_PATH);
}

QString GetInstallFolder(const QString &folderName, bool forceProgramFiles)
{
    // The install folder is what gets moved and trashed: a name is taken only as it stands.
    const QString name = installName(folderName);
    // Any change made by the cleaning counts as a refusal: "a/b" would become "b" and " x" would
    // become "x", and both throw here.
    if (name != folderName)
        throw EUnsafeFolderName(folderName);
    const FolderRoots roots = CurrentFolderRoots();
    // base refers into roots, so roots has to stay a named local until the path is put together.
    const QString &base = forceProgramFiles ? roots.programFiles : roots.localAppData;
    return base + u'/' + name + u'/';
}

QString GetUserDataFolder(const QString &installDirectory, const QString &subFolder, bool create)
{
    // Without a name of its own the installation keeps its files in the program's folder name, not
    // loose in the user's data home.
    const QString name = installDirectory.trimmed().isEmpty() ? QString::fromLatin1(ProgramFileName)
                                                              : installName(installDirectory);
    QString path = CurrentFolderRoots().localAppData + u'/' + name + u'/';
    if (!subFolder.isEmpty())
        path += subFolder + u'/';
    if (create && !QFileInfo::exists(path))
        QDir().mkpath(path);
    return path;
}

QString GetConfigsFolder(const QString &installDirectory)
{
    // Called without create, so nothing is made yet and the existence test below sees the state
    // from before this call.
    const QString base = GetUserDataFolder(installDirectory);
    const QString path = base + QStringLiteral("configs/");
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(path);
        const QString old = CurrentFolderRoots().programFolder + QStringLiteral("/configs");
        // CopyFolder takes the folder along under its own name, so the target is base: "configs"
        // lands on base + "configs/". Passing path would give "configs/configs".
        if (QFileInfo(old).isDir())
            CopyFolder(old, base);
    }
    return path;
}

bool CopyFolder(const QString &source, const QString &destination)
{
    // With a trailing slash fileName() would be empty and the folder's own name would be lost.
    // "/x/configs/" copied to "/y/" ends up as "/y/configs".
    const QFileInfo from(withoutTrailingSlash(source));
    if (!from.isDir())
        return false;
    return copyInto(from.absoluteFilePath(), withoutTrailingSlash(destination) + u'/' + from.fileName());
}

void RecycleFiles(const QString &pattern)
{
    try {
        // Only the last part is examined for wildcards; a "*" or "?" earlier in the path is taken
        // literally.
        const QFileInfo target(withoutTrailingSlash(pattern));
        const QString name = target.fileName();
        if (!name.contains(u'*') && !name.contains(u'?')) {
            // exists() is false for a link whose target is gone, so the link test lets such a link
            // be trashed too.
            if (target.exists() || target.isSymLink())
                SystemFolders::moveToTrash(target.filePath());
            return;
        }
        QDir dir = target.dir();
        // "*.*" named every entry, with or without an extension.
        if (name != u"*.*")
            dir.setNameFilters({name});
        const auto entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries)
            SystemFolders::moveToTrash(entry.filePath());
    } catch (...) {
    }
}

bool MarkConsoleFolder(const QString &folder)
{
    // Opening a file does not create its folder, so folder must exist before it can be marked.
    QFile marker(withoutTrailingSlash(folder) + u'/' + QLatin1String(ConsoleFolderMarker));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = "This folder was made by the console; it may move or remove it.\n";
    return marker.write(text) == text.size();
}

bool IsConsoleFolder(const QString &folder)
{
    const QFileInfo dir(withoutTrailingSlash(folder));
    // isDir() follows links, so a link is refused by name: otherwise a marker in the folder it
    // points to would count for the link.
    if (!dir.isDir() || dir.isSymLink())
        return false;
    const QFileInfo marker(dir.filePath() + u'/' + QLatin1String(ConsoleFolderMarker));
    return marker.isFile() && !marker.isSymLink();
}

void RelocateInstallation(const QString &productName, const QString &installDirectory)
{
    // This block stands outside the try, so an unusable installDirectory throws to the caller
    // here. When the two names are equal the block is skipped, and the same exception is swallowed
    // further down.
    if (productName != installDirectory) {
        const QString program = GetInstallFolder(installDirectory, false) + QLatin1String(ProgramFileName);
        const QString programs = QStringLiteral("Programs");
        DeleteShortcut(program, ShortcutDesktop, QString());
        DeleteShortcut(program, ShortcutStartMenu, programs);
        CreateShortcut(program, ShortcutDesktop, QString(), true);
        CreateShortcut(program, ShortcutStartMenu, programs, true);
    }

    try {
        const QString own = GetInstallFolder(installDirectory, false);
        QString old = GetInstallFolder(installDirectory, true);
        // With both roots in one place the old installation is the current one.
        if (QFileInfo(old).canonicalFilePath() == QFileInfo(own).canonicalFilePath())
            return;
        // Only a folder the console made is an old installation; anything else of that name is
        // somebody else's.
        if (!IsConsoleFolder(old))
            return;
        if (QFileInfo(old + QStringLiteral("configs")).isDir()) {
            // Has to be read before mkpath creates the folder. Only a folder made here gets the
            // marker; one that was there already is not claimed as the console's.
            const bool made = !QFileInfo::exists(own);
            QDir().mkpath(own + QStringLiteral("configs"));
            if (made)
                MarkConsoleFolder(own);
            CopyFolder(old + QStringLiteral("configs"), own);
        }
        // Removes the "/" that GetInstallFolder puts at the end; the paths above relied on it, the
        // patterns below add their own.
        old.chop(1);
        RecycleFiles(old + QStringLiteral("/*.*"));
        RecycleFiles(old);
    } catch (...) {
    }
}

void CheckClientVersion()
{
    SetStatus(2, TranslatePhrase("General", "frmstring6", QStringLiteral("Checking Version")));
    QVSession &session = Session();
    // Emptied before anything can throw, so a failed check leaves no address from an earlier one.
    session.ClientUpdateURL.clear();
    if (!session.AuthenticateService)
        throw std::logic_error("CheckClientVersion: the authentication service is not made yet");
    session.ClientUpdateRequired =
        session.AuthenticateService->ClientUpdate(GetFileVersion(), session.ClientUpdateURL);
    SetStatus(0, TranslatePhrase("General", "frmstring7", QStringLiteral("Version Check Completed")) + u' ' +
                     session.CurrentUser.Login);
}
