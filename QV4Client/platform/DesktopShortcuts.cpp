/*
 * Creates and removes launcher files below a folder chosen by place. CreateShortcut and
 * DeleteShortcut both take their path from shortcutPath, which joins the folder, the cleaned
 * sub-folder parts and the target's base name; creation then writes what desktopEntryText returns.
 * The folder overrides and the two replacement names are shared state behind one mutex, and they
 * are read at each call, so they must be set before the shortcut is made or removed.
 */
#include "platform/DesktopShortcuts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <mutex>

namespace {

const QString ProgramName = QStringLiteral("korvanta_mhclient");
constexpr int MaxComponentBytes = 200; // leaves room for ".desktop" under every file system's limit

// Guards the three variables below. It is not recursive, so no function here may call another that
// locks it while holding it.
std::mutex g_mutex;
// An entry with an empty folder disables its place, while a missing entry means the default
// folder.
QMap<int, QString> g_folderOverrides;
QString g_productName;
QString g_installDirectory;

QString defaultShortcutFolder(int place)
{
    switch (place) {
    case ShortcutDesktop:
        return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    case ShortcutStartMenu:
        return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    default:
        return {};
    }
}

// A composed name with the program's name replaced, then made safe; empty when unusable.
QString componentWithName(QString name, const QString &replacement)
{
    if (!replacement.isEmpty())
        name.replace(ProgramName, replacement);
    // Cleaning comes after the replacement so that it covers the inserted name too: a product name
    // "A/B" ends up as "A_B" and adds no folder level.
    return safeFileNameComponent(name);
}

// Quoting of one argument of an Exec key, before the string escapes of the whole value.
QString quoteExecArgument(QString argument)
{
    // A single "%" starts a field code in an Exec key, so a literal one is doubled.
    argument.replace(u'%', QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (QChar c : argument) {
        if (reserved.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes)
        return argument;
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        // Inside double quotes only these four characters need a backslash; the other reserved
        // ones are covered by the quotes.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// Escapes a whole value for one line of the entry. Only a space in first position becomes "\s",
// since readers drop blanks after the "="; later spaces stay as they are.
QString escapeString(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else if (c == u'\t')
            escaped += QStringLiteral("\\t");
        else if (c == u'\r')
            escaped += QStringLiteral("\\r");
        else if (c == u' ' && i == 0)
            escaped += QStringLiteral("\\s");
        else
            escaped += c;
    }
    return escaped;
}

} // namespace

void setShortcutFolder(int place, const QString &folder)
{
    std::lock_guard lock(g_mutex);
    g_folderOverrides.insert(place, folder);
}

void resetShortcutFolders()
{
    std::lock_guard lock(g_mutex);
    g_folderOverrides.clear();
}

QString shortcutFolder(int place)
{
    {
        std::lock_guard lock(g_mutex);
        const auto found = g_folderOverrides.constFind(place);
        if (found != g_folderOverrides.cend())
            return *found;
    }
    // Reached only without an override, and outside the lock, which covers just the map lookup.
    return defaultShortcutFolder(place);
}

void setShortcutNames(const QString &productName, const QString &installDirectory)
{
    std::lock_guard lock(g_mutex);
    g_productName = productName;
    g_installDirectory = installDirectory;
}

QString safeFileNameComponent(const QString &name)
{
    QString safe;
    safe.reserve(name.size());
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F)
            continue;
        safe += (u == u'/' || u == u'\\') ? QChar(u'_') : c;
    }
    safe = safe.trimmed();
    // The limit counts UTF-8 bytes while the cut goes by characters: 150 times "é" is 300 bytes
    // and is cut to 100 characters. A surrogate pair goes as a whole, and trimming again removes a
    // blank the cut has exposed.
    while (safe.toUtf8().size() > MaxComponentBytes) {
        safe.chop(safe.size() >= 2 && safe.at(safe.size() - 1).isLowSurrogate() ? 2 : 1);
        safe = safe.trimmed();
    }
    if (safe.isEmpty() || safe == u"." || safe == u"..")
        return {};
    return safe;
}

QString shortcutPath(const QString &targetFile, int place, const QString &subFolder, bool forCreate)
{
    // Must come before the lock below, because shortcutFolder takes the same mutex.
    const QString folder = shortcutFolder(place);
    if (folder.isEmpty())
        return {};
    QString replacement;
    {
        std::lock_guard lock(g_mutex);
        replacement = forCreate ? g_productName : g_installDirectory;
    }
    QString path = QDir::cleanPath(folder);
    for (const QString &part :
         subFolder.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts)) {
        if (part.trimmed().isEmpty())
            continue;
        const QString safePart = componentWithName(part, replacement);
        // Blank parts are skipped, but an unusable one gives up the whole path: "Tools/../x"
        // yields nothing rather than a file in some other folder.
        if (safePart.isEmpty())
            return {};
        path += u'/' + safePart;
    }
    // Only the last suffix is dropped: "/opt/tool-1.2.bin" gives "tool-1.2".
    const QString linkName = componentWithName(QFileInfo(targetFile).completeBaseName(), replacement);
    if (linkName.isEmpty())
        return {};
    return path + u'/' + linkName + QStringLiteral(".desktop");
}

QString desktopEntryText(const QString &name, const QString &program)
{
    // Only the program is checked for line breaks; in the name escapeString turns them into "\n".
    if (program.isEmpty() || program.contains(u'\n') || program.contains(u'\r') || program.contains(QChar(0)))
        return {};
    // The argument is quoted first and the result escaped as a string, so backslashes double:
    // /opt/a$b becomes "/opt/a\$b" with its quotes and is written as "/opt/a\\$b".
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Version=1.0\n"
                          "Name=") +
           escapeString(name) + QStringLiteral("\nExec=") + escapeString(quoteExecArgument(program)) +
           QStringLiteral("\nTerminal=false\n");
}

void CreateShortcut(const QString &targetFile, int place, const QString &subFolder, bool overwrite)
{
    const QString path = shortcutPath(targetFile, place, subFolder, true);
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (!overwrite && info.exists())
        return;
    // The shown name comes from the finished file name, so it carries the product name and the
    // cleaning as well.
    const QString text = desktopEntryText(info.completeBaseName(), targetFile);
    if (text.isEmpty())
        return;
    if (!QDir().mkpath(info.absolutePath()))
        return;
    // The text goes to a temporary file that replaces the entry on commit, so a failed write
    // leaves an existing entry untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(text.toUtf8());
    if (!file.commit())
        return;
    // Desktops only start launchers that are marked executable.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

void DeleteShortcut(const QString &targetFile, int place, const QString &subFolder)
{
    const QString path = shortcutPath(targetFile, place, subFolder, false);
    // Removes just the entry itself; sub-folders made by CreateShortcut stay, even when empty.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        QFile::remove(path);
}
