/*
 * Turns manifest text into commands and brings the files under the program folder in line with
 * them. ManifestTextLines cuts text into lines, ProcessManifest runs them in order, and each line
 * is split into fields and acted on by ProcessManifestLine. The repository address is shared
 * state: a set_manifest_repository line changes where the check lines after it download from, so
 * line order matters. Only a check line can stop the run, when its file still has the wrong size
 * and no further attempt is granted.
 */
#include "shell/RequiredFiles.h"

#include "shell/HttpsDownload.h"

#include "foundation/Translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The shipped manifest lives in this library's resources.
static void initManifestResource()
{
    // The macro declares an external function, so it has to be expanded at global scope; inside
    // the anonymous namespace below it would refer to a different symbol.
    Q_INIT_RESOURCE(manifest);
}

namespace {

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= ' ';
}

} // namespace

// Each round of the main loop reads one field, then skips blanks and at most one comma. So "a b"
// gives two fields without any comma, "a,,b" gives "a", "" and "b", and check, "a b.txt" ,12 gives
// "check", "a b.txt" and "12".
QStringList SplitManifestLine(const QString &line)
{
    constexpr char16_t delimiter = ',';
    constexpr char16_t quote = '"';
    QStringList fields;
    const qsizetype n = line.size();
    qsizetype at = 0;
    while (at < n && isBlank(line.at(at)))
        ++at;
    while (at < n) {
        QString field;
        if (line.at(at) == quote) {
            ++at;
            // Two quotes in a row add one quote and stay inside the field, while a single one ends
            // it. A field whose closing quote is absent runs to the end of the line.
            while (at < n) {
                if (line.at(at) == quote) {
                    if (at + 1 < n && line.at(at + 1) == quote) {
                        field += QChar(quote);
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                field += line.at(at++);
            }
        } else {
            const qsizetype start = at;
            while (at < n && line.at(at).unicode() > ' ' && line.at(at) != delimiter)
                ++at;
            field = line.mid(start, at - start);
        }
        fields.append(field);
        while (at < n && isBlank(line.at(at)))
            ++at;
        if (at < n && line.at(at) == delimiter) {
            // A delimiter at the very end still opens one more, empty, field.
            if (at + 1 == n)
                fields.append(QString());
            do {
                ++at;
            } while (at < n && isBlank(line.at(at)));
        }
    }
    if (fields.isEmpty())
        fields.append(QString());
    return fields;
}

// Blank lines are kept as empty entries: "a", CR LF, LF, "b" gives "a", "" and "b". They do no
// harm later, because a line with fewer than two fields is skipped.
QStringList ManifestTextLines(const QString &text)
{
    QStringList lines;
    QString current;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(current);
            current.clear();
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

// A resource that cannot be opened gives an empty list, which ProcessManifest treats as a
// successful run with nothing to do.
QStringList ManifestResourceLines()
{
    initManifestResource();
    QFile file(QStringLiteral(":/manifest/ManifestFile.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ManifestTextLines(QString::fromUtf8(file.readAll()));
}

// "a/b/c.txt" gives "a/b/" and "c.txt". Without a slash lastIndexOf returns -1, so path becomes
// empty and name takes the whole string.
void SplitManifestFileName(const QString &file, QString &path, QString &name)
{
    const qsizetype slash = file.lastIndexOf(u'/');
    path = file.left(slash + 1);
    name = file.mid(slash + 1);
}

TRequiredFiles::TRequiredFiles(QString programFolder, QString basePath, QString &requiredFilesPath)
    : download(&DownloadFileHttps), m_programFolder(std::move(programFolder)),
      m_basePath(std::move(basePath)), m_requiredFilesPath(requiredFilesPath)
{
}

QString TRequiredFiles::localPath(const QString &file) const
{
    // Only a whole component equal to ".." is refused, so a name such as "a..b" still passes.
    // Callers take the empty result as "leave this entry alone".
    const QStringList parts = file.split(u'/');
    if (file.isEmpty() || parts.contains(QStringLiteral("..")))
        return {};
    QString folder = m_programFolder;
    // Exactly one slash must join the two parts: "/app/" with "/x" and "/app" with "x" both give
    // "/app/x".
    if (folder.endsWith(u'/') && file.startsWith(u'/'))
        folder.chop(1);
    else if (!folder.endsWith(u'/') && !file.startsWith(u'/'))
        folder += u'/';
    return folder + file;
}

bool TRequiredFiles::ProcessManifest(const QStringList &lines)
{
    // The caller's string holds a bare folder name before the run and the full address afterwards.
    // It must be set afresh before another run, or the base path would be put in front twice.
    m_requiredFilesPath = m_basePath + m_requiredFilesPath + u'/';
    if (onStatus)
        onStatus(TranslatePhrase("frmLoading", "frmstring11", QStringLiteral("Checking Manifest File...")));
    for (const QString &line : lines) {
        if (!ProcessManifestLine(line))
            return false;
    }
    return true;
}

bool TRequiredFiles::ProcessManifestLine(const QString &line)
{
    const QStringList fields = SplitManifestLine(line);
    if (fields.size() < 2)
        return true;
    const QString &command = fields.at(0);
    const QString &argument = fields.at(1);

    if (command == u"set_manifest_repository") {
        // An absolute address is taken as it stands and must bring its own final slash, since
        // checkFile appends the file name directly. A folder name gets the slash here: base "B/"
        // and "files" give "B/files/".
        if (argument.startsWith(QLatin1StringView("https://"))) {
            m_requiredFilesPath = argument;
        } else if (argument.startsWith(QLatin1StringView("http://"))) {
            // Files the program runs with are fetched over verified connections only.
        } else if (!argument.trimmed().isEmpty()) {
            m_requiredFilesPath = m_basePath + argument + u'/';
        }
    } else if (command == u"check") {
        bool ok = false;
        // A size that is absent or not a number counts as 0, so the file is then expected to exist
        // and be empty.
        qint64 size = fields.size() > 2 ? fields.at(2).toLongLong(&ok) : 0;
        if (!ok)
            size = 0;
        return checkFile(argument, size);
    } else if (command == u"check_directory") {
        const QString folder = localPath(argument);
        if (!folder.isEmpty() && !QFileInfo(folder).isDir())
            QDir().mkpath(folder);
    } else if (command == u"remove") {
        const QString file = localPath(argument);
        // exists() follows links and is false for a link whose target is gone; the second test
        // lets such a link be removed too.
        if (!file.isEmpty() && (QFileInfo::exists(file) || QFileInfo(file).isSymLink()))
            QFile::remove(file);
    }
    return true;
}

bool TRequiredFiles::checkFile(const QString &file, qint64 size)
{
    if (onStatus)
        onStatus(TranslatePhrase("frmLoading", "frmstring11", QStringLiteral("Checking File: ") + file));
    const QString local = localPath(file);
    if (local.isEmpty())
        return true;
    // The first download starts without asking; each later one needs a yes from askRetryDownload,
    // and an empty callback counts as no. The download's own result is not used, because the size
    // comparison at the top of the next round decides. QFileInfo caches what it reads, so a new
    // one is made each round.
    for (int attempts = 0;; ++attempts) {
        const QFileInfo info(local);
        // -1 stands for an absent file, which keeps it apart from an existing file of 0 bytes.
        const qint64 localSize = info.isFile() ? info.size() : -1;
        if (localSize == size)
            return true;
        if (attempts > 0 && !(askRetryDownload && askRetryDownload(file)))
            return false;
        if (onStatus)
            onStatus(
                TranslatePhrase("frmLoading", "frmstring11", QStringLiteral("Downloading File: ") + file));
        if (download)
            download(m_requiredFilesPath + file, local);
    }
}
