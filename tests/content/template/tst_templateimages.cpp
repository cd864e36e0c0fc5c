// Finding, naming and rewriting a template's image references, and gathering them for the upload.

#include "content/template/TemplateImages.h"

#include "server/QVUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace QVWebServices;

namespace {

// Builds the list of files the server already holds, as UniqueImageName expects it. Only FileName
// is filled in, because the cases compare names alone; the order of the names is kept.
ArrayOfQVFileInfo storedFiles(const QStringList &names)
{
    ArrayOfQVFileInfo files;
    for (const QString &name : names) {
        auto file = std::make_shared<QVFileInfo>();
        file->FileName = name;
        files.append(file);
    }
    return files;
}

// Writes a fixture file and returns true only if it could be opened and took every byte. Callers
// wrap it in QVERIFY, so a broken fixture stops the test there instead of showing up later as a
// wrong result. The QFile closes on return, which flushes the bytes before the code under test
// reads them.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    // QFile::open does not create missing folders, so the parents come first. This also lets a
    // test create a whole tree, such as site/img, by writing one file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a slot ending in _data
// first, to fill the table for the slot of the same name. The tests that touch the disk each work
// in their own QTemporaryDir, which is removed when the test returns.
class TestTemplateImages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void references_data();
    void references();
    void tokensAndRepeats();
    void uploadOptionOff();
    void imageBaseTurnsBackIntoToken();
    void uniqueNames_data();
    void uniqueNames();
    void safeNames_data();
    void safeNames();
    void localFilesStayInTheTemplateFolder();
    void uploadGathersAndAdds();
    void uploadStopsAtCancel();
    void uploadLocatesByHand();
    void uploadFolderIsPrivateAndOnlyItsFilesGo();
};

// Each row gives a reference as it stands in the HTML, where the HTML came from, and the expected
// absolute source, flags and upload name. Local and relative are separate answers: a relative
// reference is local only if the template did not come from a web address.
void TestTemplateImages::references_data()
{
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QString>("from"); // "url:<address>", "file:<folder>" or empty
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("local");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QString>("name");

    QTest::newRow("web") << "http://ex.com/img/a.gif"
                         << ""
                         << "http://ex.com/img/a.gif" << false << false << "a.gif";
    // A reference that is absolute already ignores the page it came from, and the upload name
    // keeps the capitals of its extension.
    QTest::newRow("https web") << "https://ex.com/a.PNG"
                               << "url:ex.com/x.html"
                               << "https://ex.com/a.PNG" << false << false << "a.PNG";
    // The page's own file name is dropped before joining: dir/page.html and img/a.gif give
    // dir/img/a.gif.
    QTest::newRow("relative to page") << "img/a.gif"
                                      << "url:http://ex.com/dir/page.html"
                                      << "http://ex.com/dir/img/a.gif" << false << true << "a.gif";
    // A leading slash starts again at the host, so dir is dropped, while the https of the page is
    // kept.
    QTest::newRow("rooted to page") << "/img/a.gif"
                                    << "url:https://ex.com/dir/page.html"
                                    << "https://ex.com/img/a.gif" << false << true << "a.gif";
    // An address typed without a scheme is taken as http, so the resolved source can still be
    // fetched.
    QTest::newRow("typed address") << "img/a.gif"
                                   << "url:ex.com/dir/page.html"
                                   << "http://ex.com/dir/img/a.gif" << false << true << "a.gif";
    // With no path after the host there is no last segment to cut off. The joining slash has to be
    // supplied, or the result would read ex.coma.gif.
    QTest::newRow("host without path") << "a.gif"
                                       << "url:http://ex.com"
                                       << "http://ex.com/a.gif" << false << true << "a.gif";
    QTest::newRow("windows file") << "img\\a.gif"
                                  << "file:C:\\site\\"
                                  << "file:///C:/site/img/a.gif" << true << true << "a.gif";
    QTest::newRow("linux file") << "img/a.gif"
                                << "file:/home/u/site/"
                                << "file:////home/u/site/img/a.gif" << true << true << "a.gif";
    // A full drive path stays exactly as written, backslashes included, yet counts as local and
    // still yields a.gif as its name.
    QTest::newRow("drive path") << "C:\\pics\\a.gif"
                                << ""
                                << "C:\\pics\\a.gif" << true << false << "a.gif";
    QTest::newRow("file address") << "file:///home/u/a.jpg"
                                  << ""
                                  << "file:///home/u/a.jpg" << true << false << "a.jpg";
    QTest::newRow("no origin") << "img/a.gif"
                               << ""
                               << "file:///img/a.gif" << true << true << "a.gif";
}

// Turns the from column into an ImagePathContext, runs one image through ProcessImagePaths and
// checks both the entry and the rewritten HTML.
void TestTemplateImages::references()
{
    QFETCH(QString, ref);
    QFETCH(QString, from);
    ImagePathContext context;
    if (from.startsWith(QLatin1String("url:"))) {
        context.loadedFromURL = true;
        // Cuts off the four characters of the url: prefix; the file: branch cuts five. An empty
        // from matches neither branch and leaves the context at its defaults.
        context.sourceURL = from.mid(4);
    } else if (from.startsWith(QLatin1String("file:"))) {
        context.loadedFromFile = true;
        context.sourceFolder = from.mid(5);
    }
    const QString html = QStringLiteral("<p>x</p><img src=\"") + ref + QStringLiteral("\" alt=a>");
    // With false as the second argument the HTML receives the resolved source. The tests that pass
    // true get the token and the upload name in its place.
    const ProcessedImagePaths result = ProcessImagePaths(html, false, context, {});
    QCOMPARE(result.images.size(), 1);
    const TImg &image = result.images.at(0);
    QTEST(image.Source, "source");
    QTEST(image.IsLocal, "local");
    QTEST(image.IsRelative, "relative");
    QTEST(image.UploadName, "name");
    // The text before an image runs up to and including the opening quote, so text, source and the
    // rest join without a gap.
    QCOMPARE(image.TextBefore, QStringLiteral("<p>x</p><img src=\""));
    QCOMPARE(result.html, image.TextBefore + image.Source + QStringLiteral("\" alt=a>"));
}

// Covers a quoted attribute, a style url() and repeated images in one pass. Both bg.jpg references
// resolve to the same address and share one name; the two logo.gif files come from different
// folders, so the second is named after its folder b.
void TestTemplateImages::tokensAndRepeats()
{
    const QString html = QStringLiteral("<body background='bg.jpg'><img src=\"{imagepath}old.gif\">"
                                        "<img src=\"http://ex.com/a/logo.gif\"><div style=\"x:url(bg.jpg)\">"
                                        "<img src=\"http://ex.com/b/logo.gif\"></body>");
    ImagePathContext context;
    context.loadedFromURL = true;
    context.sourceURL = QStringLiteral("http://ex.com/page.html");
    const ProcessedImagePaths result = ProcessImagePaths(html, true, context, {});
    // Five references stand in the HTML, but the one with the token is not gathered. In document
    // order the entries are bg, the first logo, bg again and the second logo.
    QCOMPARE(result.images.size(), 4);
    QCOMPARE(result.images.at(0).UploadName, QStringLiteral("bg.jpg"));
    QCOMPARE(result.images.at(2).UploadName, QStringLiteral("bg.jpg"));
    QCOMPARE(result.images.at(1).UploadName, QStringLiteral("logo.gif"));
    QCOMPARE(result.images.at(3).UploadName, QStringLiteral("b_logo.gif"));
    // The reference that holds the token already is text before the next image.
    QVERIFY(result.images.at(1).TextBefore.contains(QLatin1String("{imagepath}old.gif")));
    QCOMPARE(result.html,
             QStringLiteral("<body background='{imagepath}bg.jpg'><img src=\"{imagepath}old.gif\">"
                            "<img src=\"{imagepath}logo.gif\"><div style=\"x:url({imagepath}bg.jpg)\">"
                            "<img src=\"{imagepath}b_logo.gif\"></body>"));
    // Four entries with three distinct sources leave three names: bg.jpg, logo.gif and b_logo.gif.
    // Earlier tests have processed images too, so the exact count also shows that none of their
    // names are still held.
    QCOMPARE(ImageNames().size(), 3);
}

// With uploading switched off nothing is gathered and the HTML comes back unchanged, even though
// the second argument asks for tokens.
void TestTemplateImages::uploadOptionOff()
{
    ImagePathContext context;
    context.uploadImages = false;
    const QString html = QStringLiteral("<img src=\"a.gif\">");
    const ProcessedImagePaths result = ProcessImagePaths(html, true, context, {});
    QVERIFY(result.images.isEmpty());
    QCOMPARE(result.html, html);
}

// While the design or preview view shows, image addresses start with the real image base, and this
// has to become the token again before the HTML is kept. Uploading is off here, so the rewriting
// cannot come from the naming of images.
void TestTemplateImages::imageBaseTurnsBackIntoToken()
{
    ImagePathContext context;
    context.designOrPreviewShowing = true;
    context.imageBase = QStringLiteral("http://content.ex/images/7/");
    context.uploadImages = false;
    const ProcessedImagePaths result = ProcessImagePaths(
        QStringLiteral("<meta charset=UNICODE><img src=\"HTTP://Content.ex/images/7/a.gif\">"), true, context,
        {});
    QCOMPARE(result.html, QStringLiteral("<meta ><img src=\"{imagepath}a.gif\">"));

    // In the other views the same address is ordinary text, so the HTML must come back as it was.
    context.designOrPreviewShowing = false;
    const QString code = QStringLiteral("<img src=\"http://content.ex/images/7/a.gif\">");
    QCOMPARE(ProcessImagePaths(code, true, context, {}).html, code);
}

// A name is free if no stored file and no other source has it. If it is taken, the parts of the
// address are put in front one at a time, from right to left and joined by underscores, until the
// name is free.
void TestTemplateImages::uniqueNames_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("distinct") << QStringList() << QStringList{"http://h.ex/a.gif", "http://h.ex/b.gif"}
                              << QStringList{"a.gif", "b.gif"};
    // Using an image twice must not upload it twice, so the same source gets the same name back
    // and no prefix.
    QTest::newRow("same source twice")
        << QStringList() << QStringList{"http://h.ex/a.gif", "http://h.ex/a.gif"}
        << QStringList{"a.gif", "a.gif"};
    QTest::newRow("two logos") << QStringList()
                               << QStringList{"http://h.ex/x/logo.gif", "http://h.ex/y/logo.gif"}
                               << QStringList{"logo.gif", "y_logo.gif"};
    QTest::newRow("stored already") << QStringList{"logo.gif"} << QStringList{"http://h.ex/x/logo.gif"}
                                    << QStringList{"x_logo.gif"};
    QTest::newRow("folders then host")
        << QStringList{"b.gif", "pics_b.gif", "img_pics_b.gif"}
        << QStringList{"http://www.h.ex/img/pics/b.gif"} << QStringList{"ex_img_pics_b.gif"};
    // A source keeps its name after another source took the plain one.
    QTest::newRow("back to an earlier source")
        << QStringList()
        << QStringList{"http://h.ex/x/logo.gif", "http://h.ex/y/logo.gif", "http://h.ex/y/logo.gif"}
        << QStringList{"logo.gif", "y_logo.gif", "y_logo.gif"};
    // With a.gif and h_a.gif both taken, the scheme is the last part left to use.
    QTest::newRow("scheme segment last")
        << QStringList{"a.gif", "h_a.gif"} << QStringList{"http://h/a.gif"} << QStringList{"http_h_a.gif"};
}

// Hands out names for all sources of a row in order, as processing a template would.
void TestTemplateImages::uniqueNames()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, sources);
    QFETCH(QStringList, names);
    // Lives outside the loop because UniqueImageName remembers its answers here. A fresh one for
    // each source would let both logos be called logo.gif.
    TImageNames handedOut;
    const ArrayOfQVFileInfo files = storedFiles(stored);
    QStringList got;
    for (const QString &source : sources)
        got.append(
            UniqueImageName(source, source.mid(source.lastIndexOf(QLatin1Char('/')) + 1), files, handedOut));
    QCOMPARE(got, names);
}

// An upload name becomes a file name inside the upload folder, so it must be one plain path
// segment. The separators of both platforms are refused, as are control characters, the empty name
// and the two dot names.
void TestTemplateImages::safeNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("safe");
    QTest::newRow("plain") << "logo.gif" << true;
    QTest::newRow("prefixed") << "img_pics_logo.gif" << true;
    // Blanks have to pass: this is the very name uploadLocatesByHand gives to images nobody could
    // locate.
    QTest::newRow("blank inside") << "not found" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "../x.gif" << false;
    QTest::newRow("backslash") << "C\\site\\_a.gif" << false;
    QTest::newRow("control") << "a\nb.gif" << false;
}

void TestTemplateImages::safeNames()
{
    QFETCH(QString, name);
    QTEST(isSafeUploadName(name), "safe");
}

// Checks which references localImageFile turns into a readable path. An empty result means the
// file is refused; a hit comes back as a canonical path with links resolved.
void TestTemplateImages::localFilesStayInTheTemplateFolder()
{
    QTemporaryDir root;
    const QString site = root.filePath(QStringLiteral("site"));
    QVERIFY(writeFile(site + QStringLiteral("/img/a b.gif"), "GIF89a"));
    QVERIFY(writeFile(root.filePath(QStringLiteral("secret.gif")), "secret"));
    // The link sits inside the template folder but leads out of it, so comparing the path text
    // alone would accept it.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("secret.gif")), site + QStringLiteral("/img/link.gif")));
    const QString folder = site + QLatin1Char('/');

    QCOMPARE(localImageFile(QStringLiteral("file:///") + folder + QStringLiteral("img/a%20b.gif"), folder),
             QFileInfo(site + QStringLiteral("/img/a b.gif")).canonicalFilePath());
    // From site/img two steps up lead to the root, where secret.gif does exist; it is refused for
    // its place, not for being missing.
    QCOMPARE(localImageFile(folder + QStringLiteral("img/../../secret.gif"), folder), QString());
    // The same climb with encoded slashes. It shows that the folder check holds for the decoded
    // path as well.
    QCOMPARE(localImageFile(folder + QStringLiteral("img%2F..%2F..%2Fsecret.gif"), folder), QString());
    QCOMPARE(localImageFile(root.filePath(QStringLiteral("secret.gif")), folder), QString());
    QCOMPARE(localImageFile(site + QStringLiteral("/img/link.gif"), folder), QString());
    // A relative path is refused although the file exists below the folder. ProcessImagePaths has
    // to resolve the reference first.
    QCOMPARE(localImageFile(QStringLiteral("img/a b.gif"), folder), QString());
    // Without the folder it was loaded from, the HTML names no file of this computer.
    QCOMPARE(localImageFile(site + QStringLiteral("/img/a b.gif"), QString()), QString());
}

// Runs the full path from HTML to upload: a local image used twice, a remote one with an encoded
// blank and a remote one that fails. The steps are lambdas that record their calls by reference,
// so the lists must outlive them.
void TestTemplateImages::uploadGathersAndAdds()
{
    QTemporaryDir root;
    const QString site = root.filePath(QStringLiteral("site")) + QLatin1Char('/');
    QVERIFY(writeFile(site + QStringLiteral("img/a.gif"), "local image"));
    const QString upload = root.filePath(QStringLiteral("ultemp"));

    ImagePathContext context;
    context.loadedFromFile = true;
    context.sourceFolder = site;
    const QString html =
        QStringLiteral("<img src=\"img/a.gif\"><img src=\"img/a.gif\">"
                       "<img src=\"http://ex.com/r%20x.png\"><img src=\"http://ex.com/gone.png\">");
    ProcessedImagePaths result = ProcessImagePaths(html, true, context, {});
    QCOMPARE(result.images.size(), 4);

    QStringList fetched;
    QStringList added;
    QList<int> positions;
    ImageUploadSteps steps;
    steps.progress = [&](const QString &, int position, int) { positions.append(position); };
    // A failed download must not lead to the question for a local file. If it did, a debug build
    // would stop here, and elsewhere the false would count as Cancel and fail the QVERIFY below.
    steps.askLocate = [](const TImg &) {
        Q_ASSERT(false);
        return false;
    };
    // The body is filled even for the address that fails, so only the returned false can keep
    // gone.png out of the upload.
    steps.fetch = [&](const QString &url, QByteArray &body) {
        fetched.append(url);
        body = "remote";
        return !url.contains(QLatin1String("gone"));
    };
    steps.addFile = [&](const QString &path) { added.append(path); };
    QVERIFY(UploadTemplateImages(result.images, upload, site, QStringLiteral("not found"), steps));

    QCOMPARE(fetched, (QStringList{"http://ex.com/r%20x.png", "http://ex.com/gone.png"}));
    // The percent-encoded name goes up under its decoded form; the failed fetch is skipped.
    const QDir dir(upload);
    // a.gif is added once although two references use it.
    QCOMPARE(added, (QStringList{dir.filePath("a.gif"), dir.filePath("r x.png")}));
    QFile copy(dir.filePath(QStringLiteral("a.gif")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("local image"));
    // The four references and the two added files give seven reports, counted from 0 without a gap
    // or a repeat.
    QCOMPARE(positions, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
}

// Answers Cancel for the first image and checks that the whole upload ends there.
void TestTemplateImages::uploadStopsAtCancel()
{
    QTemporaryDir root;
    const QString site = root.filePath(QStringLiteral("site")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(site));
    QVERIFY(writeFile(root.filePath(QStringLiteral("outside.gif")), "outside"));
    ImagePathContext context;
    context.loadedFromFile = true;
    context.sourceFolder = site;
    ProcessedImagePaths result = ProcessImagePaths(
        QStringLiteral("<img src=\"../outside.gif\"><img src=\"http://ex.com/b.gif\">"), true, context, {});
    int asked = 0;
    QStringList added;
    ImageUploadSteps steps;
    steps.askLocate = [&](const TImg &image) {
        ++asked;
        // False stands for Cancel. It is given for outside.gif, which does exist one folder above
        // site.
        return image.UploadName != QLatin1String("outside.gif");
    };
    steps.fetch = [](const QString &, QByteArray &) { return true; };
    steps.addFile = [&](const QString &path) { added.append(path); };
    // A reference out of the template's folder is never read: it counts as missing, and Cancel stops.
    QVERIFY(!UploadTemplateImages(result.images, root.filePath(QStringLiteral("ultemp")), site,
                                  QStringLiteral("not found"), steps));
    // One question and no added file: the second image, whose fetch would have succeeded, is not
    // uploaded after the Cancel.
    QCOMPARE(asked, 1);
    QVERIFY(added.isEmpty());
}

// Neither local image exists in the template folder, and the user agrees to look for both. One is
// then picked and the other is not, which is not a Cancel: the upload still returns true.
void TestTemplateImages::uploadLocatesByHand()
{
    QTemporaryDir root;
    const QString site = root.filePath(QStringLiteral("site")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(site));
    // Lies outside the template folder on purpose. The folder rule binds references in the HTML,
    // not a file the user picks by hand.
    const QString picked = root.filePath(QStringLiteral("elsewhere/a.gif"));
    QVERIFY(writeFile(picked, "picked"));
    ImagePathContext context;
    context.loadedFromFile = true;
    context.sourceFolder = site;
    ProcessedImagePaths result =
        ProcessImagePaths(QStringLiteral("<img src=\"a.gif\"><img src=\"b.gif\">"), true, context, {});
    int told = 0;
    QStringList added;
    ImageUploadSteps steps;
    steps.askLocate = [](const TImg &) { return true; };
    steps.locateFile = [&](const TImg &image) {
        // An empty path means that nothing was picked. It leads to notLocated and to the
        // replacement name.
        return image.UploadName == QLatin1String("a.gif") ? picked : QString();
    };
    steps.notLocated = [&] { ++told; };
    steps.addFile = [&](const QString &path) { added.append(QFileInfo(path).fileName()); };
    QVERIFY(UploadTemplateImages(result.images, root.filePath(QStringLiteral("ultemp")), site,
                                 QStringLiteral("not found"), steps));
    QCOMPARE(told, 1);
    QCOMPARE(added, QStringList{"a.gif"});
    QCOMPARE(result.images.at(1).UploadName, QStringLiteral("not found"));
    // The HTML was finished by ProcessImagePaths before the upload, so the replacement name
    // changes only the image entry and the text still says b.gif.
    QVERIFY(result.html.contains(QLatin1String("{imagepath}b.gif")));
}

// Follows one upload folder through creation and reuse, then tries two folders that must be
// refused.
void TestTemplateImages::uploadFolderIsPrivateAndOnlyItsFilesGo()
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("ultemp"));
    QVERIFY(prepareUploadFolder(folder));
    // Collects all rights of group and others, so that a single bit left over makes the check
    // fail.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QVERIFY(!(QFileInfo(folder).permissions() & others));
    const QString keep = root.filePath(QStringLiteral("keep.gif"));
    QVERIFY(writeFile(keep, "keep"));
    QVERIFY(writeFile(folder + QStringLiteral("/old.gif"), "old"));
    QVERIFY(writeFile(folder + QStringLiteral("/sub/inner.gif"), "inner"));
    QVERIFY(QFile::link(keep, folder + QStringLiteral("/link.gif")));
    // Opens the folder to others by hand, so that the next call has to tighten an existing folder
    // and not just create one properly.
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther));

    // Reuse empties the folder one level deep: the file and the link go, the subfolder keeps its
    // content, and the link's target is left alone.
    QVERIFY(prepareUploadFolder(folder));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/old.gif")));
    // Asks about the link itself, because QFileInfo::exists follows a link and would answer for
    // the target.
    QVERIFY(!QFileInfo(folder + QStringLiteral("/link.gif")).isSymLink());
    QVERIFY(QFileInfo::exists(keep));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/sub/inner.gif")));
    QVERIFY(!(QFileInfo(folder).permissions() & QFileDevice::ReadOther));

    // A folder the console did not make is not emptied.
    const QString foreign = root.filePath(QStringLiteral("foreign"));
    QVERIFY(writeFile(foreign + QStringLiteral("/theirs.gif"), "theirs"));
    QVERIFY(!prepareUploadFolder(foreign));
    QVERIFY(QFileInfo::exists(foreign + QStringLiteral("/theirs.gif")));

    // A folder that is a link is not used.
    const QString linked = root.filePath(QStringLiteral("linked"));
    // Points at the root, so emptying the folder through the link would delete keep.gif.
    QVERIFY(QFile::link(root.path(), linked));
    QVERIFY(!prepareUploadFolder(linked));
    QVERIFY(QFileInfo::exists(keep));
}

// Starts a QCoreApplication, so the tests run without a display. The moc include below is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTemplateImages)
#include "tst_templateimages.moc"
