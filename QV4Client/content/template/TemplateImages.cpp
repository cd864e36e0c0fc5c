/*
 * Turns the image references of a template's HTML into upload names and tokens, then gathers the
 * image files in a private folder and passes them on to be stored. ProcessImagePaths builds the
 * list of TImg entries and UploadTemplateImages works through it later, so the rewriting comes
 * first. The two halves meet in UploadName, which follows the token in the HTML and also names the
 * file in the folder. The names handed out sit in one process-wide list that ProcessImagePaths
 * clears and UniqueImageName extends.
 */
#include "content/template/TemplateImages.h"

#include "server/QVUtils.h"
#include "server/QVVersion.h"

#include "foundation/Translate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <unistd.h>

using namespace QVWebServices;

namespace {

// Kept in lower case because ProcessImagePaths lowers a reference before looking for this text in
// it.
const QString imagePathToken = QStringLiteral("{imagepath}");

bool isStored(const ArrayOfQVFileInfo &storedFiles, const QString &name)
{
    // Letter case counts here, so "Logo.png" does not clash with a stored "logo.png". Null entries
    // are passed over.
    for (const auto &file : storedFiles) {
        if (file && file->FileName == name)
            return true;
    }
    return false;
}

// Delimited-text items with "/" as the delimiter: blanks separate items too, and empty items occur.
QStringList delimitedSegments(const QString &dir)
{
    QStringList segments;
    QString current;
    for (const QChar c : dir) {
        if (c == QLatin1Char('/') || c.unicode() <= ' ') {
            segments.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // The last item has no delimiter behind it. "a/b c/" gives "a", "b", "c" and an empty item,
    // which UniqueImageName skips.
    segments.append(current);
    return segments;
}

// The reference resolved against the address the page was loaded from.
QString resolveAgainstUrl(const QString &reference, const QString &sourceURL)
{
    QString source = reference;
    const int schemeAt = [&] {
        const int http = sourceURL.indexOf(QLatin1String("http://"));
        return http >= 0 ? http : sourceURL.indexOf(QLatin1String("https://"));
    }();
    // Index of the first character of the host, so that the slashes of the scheme are not taken
    // for the start of the path.
    const int hostAt = schemeAt >= 0 ? sourceURL.indexOf(QLatin1String("//"), schemeAt) + 2 : 0;
    int cut;
    if (!source.startsWith(QLatin1Char('/'))) {
        cut = sourceURL.lastIndexOf(QLatin1Char('/'));
        // "http://host" has no path: its last "/" belongs to the scheme, and the host must stay.
        if (schemeAt >= 0 && cut < hostAt)
            cut = -1;
    } else if (schemeAt >= 0) {
        cut = sourceURL.indexOf(QLatin1Char('/'), hostAt);
    } else {
        cut = sourceURL.indexOf(QLatin1Char('/'));
    }
    if (!source.startsWith(QLatin1Char('/')))
        source.prepend(QLatin1Char('/'));
    // A cut of -1 means the address has no path, and the whole of it is the base.
    const QString base = cut < 0 ? sourceURL : sourceURL.left(cut);
    if (!base.contains(QLatin1String("http://")) && !base.contains(QLatin1String("https://")))
        return QStringLiteral("http://") + base + source;
    return base + source;
}

QString fileNameOf(const QString &source)
{
    // Both searches give -1 when there is no separator, and the name then starts at 0, so a bare
    // name comes back whole.
    const int slash = std::max(source.lastIndexOf(QLatin1Char('/')), source.lastIndexOf(QLatin1Char('\\')));
    return source.mid(slash + 1);
}

// A fresh copy under the name, readable by the user only.
bool copyReplacing(const QString &from, const QString &to)
{
    // QFile::copy refuses to overwrite, so an older file of that name has to go first.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

bool writeReplacing(const QString &to, const QByteArray &bytes)
{
    // NewOnly makes the open fail when the name exists, so the old file is removed beforehand.
    QFile::remove(to);
    QFile file(to);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // The rights are narrowed before the first byte is written, so the content is not readable by
    // others in between.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.write(bytes) == bytes.size() && file.flush();
}

QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmTemplateWizard", key, QString::fromLatin1(text));
}

} // namespace

TImageNames &ImageNames()
{
    // Created on first use and kept until the program ends. Callers get a reference, so their
    // changes are seen by the later ones.
    static TImageNames names;
    return names;
}

QString creativeImageBase()
{
    const QVSession &session = Session();
    if (!session.CurrentCreative)
        return {};
    // The parts are joined with no slash added after ContentURL. For ID 42 the result ends in
    // "images/42/".
    return session.CurrentClient.ContentURL + QStringLiteral("images/") +
           QString::number(session.CurrentCreative->ID) + QLatin1Char('/');
}

QString UniqueImageName(const QString &Source, const QString &FileName, const ArrayOfQVFileInfo &storedFiles,
                        TImageNames &names)
{
    // The same source keeps the name it was given, whatever was handed out since.
    for (const TImageName &known : std::as_const(names)) {
        if (known.Source == Source)
            return known.UploadName;
    }
    QString dir = Source;
    if (!FileName.isEmpty())
        dir.remove(FileName, Qt::CaseInsensitive);
    dir.remove(QLatin1Char(':'));
    dir.replace(QLatin1Char('.'), QLatin1Char('/'));
    dir.replace(QLatin1String("\\\\"), QLatin1String("/"));
    const QStringList segments = delimitedSegments(dir);

    // A name is taken when the creative already stores it or when another source was given it
    // since the list was cleared.
    const auto taken = [&](const QString &name) {
        if (isStored(storedFiles, name))
            return true;
        for (const TImageName &entry : std::as_const(names)) {
            if (entry.UploadName == name && entry.Source != Source)
                return true;
        }
        return false;
    };
    QString name = FileName;
    bool isTaken = taken(name);
    // Goes from the innermost folder outwards and stops at the first free name. With the path
    // above, a clash on "logo.png" tries "v2_logo.png" first, then "site_v2_logo.png".
    for (qsizetype i = segments.size() - 1; isTaken && i >= 0; --i) {
        if (segments.at(i).isEmpty())
            continue;
        name = segments.at(i) + QLatin1Char('_') + name;
        isTaken = taken(name);
    }
    names.append({Source, name});
    return name;
}

QString UniqueImageName(const QString &Source, const QString &FileName)
{
    // Works on the list ProcessImagePaths filled, so a name asked for afterwards also keeps clear
    // of the template's own images.
    return UniqueImageName(Source, FileName, Session().CreativeFiles, ImageNames());
}

ProcessedImagePaths ProcessImagePaths(const QString &Text, bool UseTokens, const ImagePathContext &context,
                                      const ArrayOfQVFileInfo &storedFiles)
{
    TImageNames &names = ImageNames();
    // Names of an earlier run no longer count as taken; those in storedFiles still do.
    names.clear();
    ProcessedImagePaths result;
    QString text = Text;
    if (context.designOrPreviewShowing && !context.imageBase.isEmpty()) {
        // Images already stored with the creative get their token back before the search, so the
        // loop below passes over them instead of uploading them again.
        text.replace(context.imageBase, imagePathToken, Qt::CaseInsensitive);
        text.remove(QStringLiteral("charset=unicode"), Qt::CaseInsensitive);
    }
    // Set here already, because the next line may return before any reference is searched for.
    result.html = text;
    if (!context.uploadImages)
        return result;

    // Group 1 is the bare reference without quotes: src="pics/a.png" captures pics/a.png, and
    // url(b.gif) captures b.gif. The equals sign is optional so that both forms match.
    static const QRegularExpression pattern(
        QStringLiteral(
            "(?:url|src|background)\\s*=?\\s*[ ('\"]*\\s*([^'\"]+\\.(?:jpe|jpg|gif|jpeg|swf|png|bmp|"
            "ico))\\s*[)'\"]?"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);

    qsizetype last = 0;
    auto matches = pattern.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString ref = match.captured(1);
        // A skipped reference does not move last, so its text ends up in the TextBefore of the
        // next image or in the tail.
        if (ref.toLower().contains(imagePathToken))
            continue;
        TImg image;
        const bool web = ref.contains(QLatin1String("http:")) || ref.contains(QLatin1String("https:"));
        // No colon means relative, as in pics/a.png. A colon without a web scheme means local, as
        // in C:/pics/a.png.
        image.IsRelative = !web && !ref.contains(QLatin1Char(':'));
        image.IsLocal = !web && ref.contains(QLatin1Char(':'));
        // A UNC path has no colon and so counts as relative too; it needs its own test, or
        // sourceFolder would be put before it.
        const bool unc = ref.startsWith(QLatin1String("\\\\"));
        if (context.loadedFromFile && image.IsRelative && !unc) {
            image.Source = QStringLiteral("file:///") + context.sourceFolder + ref;
            image.IsLocal = true;
        } else if (unc) {
            image.Source = QStringLiteral("file:///") + ref;
        } else {
            image.Source = ref;
        }
        // Unless the page came from the web, a relative reference can only be a file. For a web
        // page it stays non-local, so that it is fetched.
        if (!context.loadedFromURL && image.IsRelative && !image.IsLocal) {
            image.Source = QStringLiteral("file:///") + ref;
            image.IsLocal = true;
        }
        // The name is tied to Source as it stands here, before the address is resolved and the
        // slashes are changed. Repeats of one reference reach this point in the same form and so
        // share one name.
        image.UploadName = UniqueImageName(image.Source, fileNameOf(image.Source), storedFiles, names);
        image.Token = imagePathToken + image.UploadName;
        // Runs up to the start of the captured reference, so the attribute name and the opening
        // quote are kept as they were.
        image.TextBefore = text.mid(last, match.capturedStart(1) - last);
        last = match.capturedEnd(1);
        if (context.loadedFromURL && image.IsRelative)
            image.Source = resolveAgainstUrl(image.Source, context.sourceURL);
        if (!context.loadedFromURL && image.IsRelative) {
            image.Source.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const int slash = context.sourceURL.indexOf(QLatin1Char('/'));
            if (slash >= 0)
                image.Source.prepend(context.sourceURL.left(slash) + QLatin1Char('/'));
            image.Source.replace(QLatin1String("/////"), QLatin1String("///"));
        }
        result.images.append(image);
    }

    // Every piece of the text is put back in order, so only the references differ. Without images,
    // last is still 0 and the text comes out unchanged.
    QString rewritten;
    rewritten.reserve(text.size());
    for (const TImg &image : std::as_const(result.images))
        rewritten += image.TextBefore + (UseTokens ? image.Token : image.Source);
    rewritten += text.mid(last);
    result.html = rewritten;
    return result;
}

bool isSafeUploadName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // The backslash is refused even where the system allows it in a file name.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < ' ' || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

QString localImageFile(const QString &source, const QString &templateFolder)
{
    if (templateFolder.isEmpty())
        return {};
    QString path = source;
    while (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        path = path.mid(7);
    // Decoded before the checks below, so that an encoded ".." is resolved like a plain one.
    path = QUrl::fromPercentEncoding(path.toUtf8());
    const QFileInfo file(path);
    // A relative path would be looked up in the working directory, which has nothing to do with
    // the template.
    if (file.isRelative())
        return {};
    // The canonical path has links and ".." resolved, and is empty when the file does not exist.
    const QString canonical = file.canonicalFilePath();
    const QString folder = QFileInfo(templateFolder).canonicalFilePath();
    if (canonical.isEmpty() || folder.isEmpty() || !QFileInfo(canonical).isFile())
        return {};
    // The added slash keeps a sibling out: /t/tmpl2/a.png starts with /t/tmpl but is not inside
    // it.
    if (!canonical.startsWith(folder + QLatin1Char('/')))
        return {};
    return canonical;
}

QString templateUploadFolder()
{
    const auto &skin = Session().SkinInfo;
    const QString temp =
        GetUserDataFolder(skin ? skin->InstallDirectory : QString(), QStringLiteral("temp"), true);
    // Only the path is put together here; prepareUploadFolder makes the folder itself.
    return QDir(temp).filePath(QStringLiteral("ultemp"));
}

bool prepareUploadFolder(const QString &folder)
{
    QFileInfo info(folder);
    // exists() follows links and is false for one with no target, so the link is tested as well,
    // and nothing is made through it.
    if (!info.exists() && !info.isSymLink()) {
        if (!QDir().mkpath(folder) || !MarkConsoleFolder(folder))
            return false;
        // QFileInfo caches what it read, and the checks below need the state after the folder was
        // made.
        info.refresh();
    }
    if (info.isSymLink() || !info.isDir() || info.ownerId() != ::getuid())
        return false;
    // Only a folder the console made itself is emptied; an empty one may become the console's.
    if (!IsConsoleFolder(folder)) {
        if (!QDir(folder).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot) ||
            !MarkConsoleFolder(folder))
            return false;
    }
    if (!QFile::setPermissions(folder,
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    const QDir dir(folder);
    const QString marker = QString::fromLatin1(ConsoleFolderMarker);
    // Links are removed as links; what they point at is left alone. Sub-folders stay.
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // The marker stays, because the next run recognises the folder by it.
        if (entry.fileName() == marker)
            continue;
        // isDir() follows links, so the link test comes first; otherwise a link to a folder would
        // stay.
        if (entry.isSymLink() || !entry.isDir())
            QFile::remove(entry.filePath());
    }
    return true;
}

bool UploadTemplateImages(QList<TImg> &images, const QString &folder, const QString &templateFolder,
                          const QString &notFoundName, const ImageUploadSteps &steps)
{
    // Holds the index of the first image for each UploadName. Images sharing a name share one
    // file, which is gathered and added once.
    QList<qsizetype> distinct;
    QStringList seen;
    for (qsizetype i = 0; i < images.size(); ++i) {
        if (!seen.contains(images.at(i).UploadName)) {
            seen.append(images.at(i).UploadName);
            distinct.append(i);
        }
    }
    const int count = int(distinct.size());
    int position = 0;
    const auto progress = [&](const QString &text) {
        ++position;
        // Each image counts twice, once when gathered and once when uploaded: 3 images make 6
        // steps.
        if (steps.progress)
            steps.progress(text, position, 2 * count);
    };
    if (steps.progress)
        steps.progress(QString(), 0, 2 * count);
    // Thrown rather than returned, since false tells the caller that the user stopped.
    if (!prepareUploadFolder(folder))
        throw std::runtime_error("The folder for the template's images cannot be used.");
    const QDir dir(folder);

    for (int k = 0; k < count; ++k) {
        TImg &image = images[distinct.at(k)];
        progress(phrase("frmstring5", "Retrieving image") + QStringLiteral(" ( ") + QString::number(k) +
                 phrase("frmstring6", " of ") + QString::number(count) + QLatin1Char(')'));
        // With an unsafe name no file is written in this pass, and the next pass leaves the image
        // out.
        const bool safeName = isSafeUploadName(image.UploadName);
        const QString target = safeName ? dir.filePath(image.UploadName) : QString();
        if (image.IsLocal) {
            QString source = image.Source;
            while (source.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
                source = source.mid(7);
            image.Source = QUrl::fromPercentEncoding(source.toUtf8());
            const QString file = localImageFile(image.Source, templateFolder);
            if (file.isEmpty()) {
                // Without an askLocate step, a missing image stops the upload as a refusal does.
                if (!steps.askLocate || !steps.askLocate(image))
                    return false;
                const QString picked = steps.locateFile ? steps.locateFile(image) : QString();
                if (!picked.isEmpty()) {
                    // The user chose this file in person, so it may lie outside templateFolder.
                    if (safeName)
                        copyReplacing(picked, target);
                } else {
                    if (steps.notLocated)
                        steps.notLocated();
                    // The second pass looks for a file of this name, and adds nothing when there
                    // is none in the folder.
                    image.UploadName = notFoundName;
                }
            } else if (safeName) {
                copyReplacing(file, target);
            }
        } else {
            // A failed fetch does not stop the run; it leaves no file, and the second pass skips
            // the image.
            QByteArray body;
            if (safeName && steps.fetch && steps.fetch(image.Source, body))
                writeReplacing(target, body);
        }
    }

    for (int k = 0; k < count; ++k) {
        const TImg &image = images.at(distinct.at(k));
        progress(phrase("statusmsg2", "Uploading Image") + QStringLiteral("(") + QString::number(k) +
                 QStringLiteral(" of ") + QString::number(count) + QLatin1Char(')'));
        // Lets the progress be redrawn during the loop, while clicks and keys wait, so the user
        // cannot start something else halfway.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (!isSafeUploadName(image.UploadName))
            continue;
        const QString path = dir.filePath(image.UploadName);
        if (!QFileInfo(path).isFile())
            continue;
        const QString decoded = QUrl::fromPercentEncoding(image.UploadName.toUtf8());
        // Checked again because decoding can bring in a separator: "a%2Fb.png" passes the first
        // test and becomes "a/b.png".
        if (!isSafeUploadName(decoded))
            continue;
        // The file is added under its decoded name, so "my%20logo.png" is first copied to "my
        // logo.png".
        if (decoded != image.UploadName && !copyReplacing(path, dir.filePath(decoded)))
            continue;
        if (steps.addFile)
            steps.addFile(dir.filePath(decoded));
    }
    return true;
}
