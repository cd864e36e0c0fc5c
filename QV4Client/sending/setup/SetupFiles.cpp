#include "sending/setup/SetupFiles.h"

#include "platform/Windows1252.h"
#include "server/TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace sendsetup {

namespace {

// The longest file name the file systems take, in bytes of its UTF-8 form.
constexpr qsizetype MaxFileNameBytes = 255;

const QByteArray Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// A name that goes into a file name must be there, and must not stand for the folder or its parent.
bool usableName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u"..";
}

// Whether the text can be one entry of a folder exactly as it stands. Nothing is cut away or
// replaced: a name that would need that is refused, so that it never becomes another file's name.
// (SafePathComponent keeps the last part of a path and trims blanks, which would make a creative
// named with a leading blank lose its side files, so it is not used here.)
bool isSafeComponent(const QString &component)
{
    if (!usableName(component))
        return false;
    for (qsizetype i = 0; i < component.size(); ++i) {
        const QChar c = component.at(i);
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            return false;
        // Half a surrogate pair has no UTF-8 form; two such names could land on the same file.
        if (c.isHighSurrogate() && i + 1 < component.size() && component.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return false;
    }
    return component.toUtf8().size() <= MaxFileNameBytes;
}

// The component inside the folder, checked once more against the folder the path resolves to.
std::optional<QString> pathInFolder(const QString &folder, const QString &component)
{
    if (!isSafeComponent(component))
        return std::nullopt;
    QString path = folder;
    if (!path.isEmpty() && !path.endsWith(u'/'))
        path += u'/';
    path += component;
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != base)
        return std::nullopt;
    return path;
}

} // namespace

std::optional<QString> defaultSetupFileName(const QString &configsFolder, const QString &clientName,
                                            const QString &creativeName, const QString &extension)
{
    // The stripped form is the one files were always named by, so stored setups keep being found.
    const QString creative = EscapeAngleBrackets(creativeName, true);
    if (!usableName(creative) || !usableName(extension))
        return std::nullopt;
    return pathInFolder(configsFolder, u'_' + clientName + u'_' + creative + u'.' + extension);
}

std::optional<QString> defaultSideFileName(const QString &configsFolder, const QString &creativeName,
                                           const QString &variableName, const QString &extension)
{
    if (!usableName(creativeName) || !usableName(variableName) || !usableName(extension))
        return std::nullopt;
    return pathInFolder(configsFolder, creativeName + u'.' + variableName + u'.' + extension);
}

QString userSideFileName(const QString &setupFile, const QString &extension)
{
    return setupFile + u'.' + extension;
}

bool writeSideFile(const QString &path, const QString &text)
{
    // An emptied content leaves no file behind, or the next load would bring the old one back.
    if (text.isEmpty())
        return !QFileInfo::exists(path) || QFile::remove(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(Utf8Bom);
    file.write(text.toUtf8());
    return file.commit();
}

QString readSideFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith(Utf8Bom))
        return QString::fromUtf8(bytes.constData() + Utf8Bom.size(), bytes.size() - Utf8Bom.size());
    return Windows1252::toUnicode(bytes);
}

} // namespace sendsetup
