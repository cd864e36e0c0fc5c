/*
 * Checks how folder names are cleaned or refused and how the program's folders are found, seeded,
 * copied, moved to the trash and relocated. Everything happens on real files in a temporary
 * directory: before each test init() points the folder roots, the shortcut folders and
 * XDG_DATA_HOME into a new tree, and cleanup() takes the roots, shortcut names and shortcut
 * folders back before the tree is deleted. These settings are shared by the whole process, so a
 * test that changes them relies on cleanup() to keep the next one unaffected. Results are mostly
 * judged by listing a folder with tree() and comparing the sorted list.
 */
#include "server/QVVersion.h"
#include "server/SafePath.h"

#include "foundation/ControlHelpers.h"

#include "qvversion.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Creates the parent folders too, so tests can name deep paths at once. A failing QVERIFY marks
// the test as failed but returns only from this helper; the calling test runs on. The file is
// closed, and so written out, when the function returns.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The "<missing>" text keeps a file that cannot be opened apart from an empty one and shows up in
// the output of a failed comparison.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every path under root, relative, sorted.
QStringList tree(const QString &root)
{
    // A root that does not exist gives an empty list, just like an empty folder. Where the
    // difference matters, the tests check for existence separately.
    QStringList paths;
    // Hidden entries have to be asked for, or a dot file such as configs/.hidden would be left out
    // of the listing without notice.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(root).relativeFilePath(it.next()));
    // The iterator promises no order. Sorting goes by character code, so ".hidden" comes before
    // "a.txt" and "Acme Mail.desktop" before "other.desktop"; expected lists must be written in
    // that order.
    paths.sort();
    return paths;
}

} // namespace

class TestFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void version();

    void safePathComponent_data();
    void safePathComponent();
    void unsafeNamesMakeNothing_data();
    void unsafeNamesMakeNothing();

    void installFolder();
    void userDataFolder();
    void emptyInstallDirectoryTakesProgramName();
    void configsFolderSeededOnce();
    void configsFolderWithoutOldOne();

    void copyFolder();
    void recycleFiles();
    void relocateInstallation();
    void relocateTouchesOnlyConsoleFolders();
    void relocateKeepsShortcutsWhenNamesAgree();
    void relocateWithoutOldInstallation();

private:
    // Where the freedesktop trash keeps its files when XDG_DATA_HOME is m_dataHome. The name may
    // go on into a trashed folder, as in "sub/c.txt".
    QString trashed(const QString &name) const { return m_dataHome + QStringLiteral("/Trash/files/") + name; }

    // Owns the directory and deletes it with its contents when reset. The strings below are just
    // paths into it and mean nothing after that.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_dataHome;
    QString m_programFiles;
    QString m_programFolder;
};

void TestFolders::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_dataHome = m_root->filePath(QStringLiteral("data"));
    m_programFiles = m_root->filePath(QStringLiteral("opt"));
    m_programFolder = m_root->filePath(QStringLiteral("bin"));
    // The desktop and menu folders are not created here, so a test can take their mere existence
    // as a sign that a shortcut was written.
    QDir().mkpath(m_dataHome);
    QDir().mkpath(m_programFiles);
    QDir().mkpath(m_programFolder);
    // The trash lives under the data home too, so that nothing of the tests lands in the real one.
    qputenv("XDG_DATA_HOME", m_dataHome.toLocal8Bit());
    // With the first root left empty, the per-user folders are expected below XDG_DATA_HOME, which
    // is why the tests look for them under m_dataHome.
    SetFolderRoots({QString(), m_programFiles, m_programFolder});
    setShortcutFolder(ShortcutDesktop, m_root->filePath(QStringLiteral("desktop")));
    setShortcutFolder(ShortcutStartMenu, m_root->filePath(QStringLiteral("menu")));
    setShortcutFolder(ShortcutQuickLaunch, QString());
    setShortcutFolder(ShortcutSendTo, QString());
}

void TestFolders::cleanup()
{
    SetFolderRoots({});
    setShortcutNames(QString(), QString());
    resetShortcutFolders();
    // Comes last, when the roots and shortcut folders no longer point into the directory.
    m_root.reset();
}

void TestFolders::version()
{
    const QString version = GetFileVersion();
    QCOMPARE(version.split(u'.').size(), 4);
    QVERIFY(version.startsWith(QStringLiteral(QV_VERSION_STRING)));
    QCOMPARE(GetShortVersion(), version.left(3));
    QCOMPARE(GetFileDescription(), QStringLiteral(QV_DEFAULT_BASE_PATH));
}

void TestFolders::safePathComponent_data()
{
    // Pairs a raw name with what must remain of it: the part after the last separator, without
    // control characters and surrounding blanks, and nothing at all if that part is "." or "..".
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "Korvanta Mailhouse"
                           << "Korvanta Mailhouse";
    QTest::newRow("hidden name kept") << ".client"
                                      << ".client";
    // Just one or two dots have a special meaning in a path; three are an ordinary file name.
    QTest::newRow("three dots are a name") << "..."
                                           << "...";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blank") << "   "
                           << "";
    QTest::newRow("dot") << "."
                         << "";
    QTest::newRow("dot dot") << ".."
                             << "";
    QTest::newRow("slash") << "/"
                           << "";
    // The backslash separates on every platform, although Linux would allow it inside a file name.
    QTest::newRow("backslash") << "\\"
                               << "";
    // The last part alone counts, so "../../etc" becomes "etc" and can no longer lead out of the
    // folder it is appended to.
    QTest::newRow("climbing") << "../../etc"
                              << "etc";
    QTest::newRow("windows path") << "C:\\Program Files\\Client"
                                  << "Client";
    QTest::newRow("absolute") << "/usr/share"
                              << "share";
    QTest::newRow("ends in dot dot") << "a/.."
                                     << "";
    // The part after the last separator is empty here. The result is therefore empty too and does
    // not fall back to "client".
    QTest::newRow("ends in separator") << "client/"
                                       << "";
    QTest::newRow("control characters") << "cli\nent\t\x7f"
                                        << "client";
    // The length of 4 is given because a conversion that looks for the terminator would stop at
    // the embedded NUL and yield "ab".
    QTest::newRow("nul") << QString::fromUtf16(u"ab\0c", 4) << "abc";
    // Without the line feed this is "..", so the test for dots has to come after control
    // characters are removed. The other way round, ".\n." would pass as a name and then turn into
    // the parent folder.
    QTest::newRow("control chars hiding dot dot") << ".\n."
                                                  << "";
    QTest::newRow("surrounding blanks") << "  Client "
                                        << "Client";
    QTest::newRow("unicode kept") << QString::fromUtf8("Kunde Ü") << QString::fromUtf8("Kunde Ü");
}

void TestFolders::safePathComponent()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(SafePathComponent(name), safe);
}

void TestFolders::unsafeNamesMakeNothing_data()
{
    QTest::addColumn<QString>("name");
    // Each of these names reduces to an empty one, as the table above shows for "..", "/" and
    // "client/".
    QTest::newRow("dot dot") << "..";
    QTest::newRow("slash") << "/";
    QTest::newRow("separator at the end") << "x/";
}

void TestFolders::unsafeNamesMakeNothing()
{
    QFETCH(QString, name);
    // Asks for the folder to be created, so the exception has to come before anything is made on
    // disk.
    QVERIFY_THROWS_EXCEPTION(EUnsafeFolderName, GetUserDataFolder(name, QStringLiteral("temp"), true));
    QVERIFY_THROWS_EXCEPTION(EUnsafeFolderName, GetConfigsFolder(name));
    QVERIFY_THROWS_EXCEPTION(EUnsafeFolderName, GetInstallFolder(name, false));
    QVERIFY_THROWS_EXCEPTION(EUnsafeFolderName, GetInstallFolder(name, true));

    // An empty name appended to the program root is the root itself. This file would vanish from
    // there if the root were taken for an old installation and cleared away.
    writeFile(m_programFiles + QStringLiteral("/keep.txt"), "x");
    QVERIFY_THROWS_EXCEPTION(EUnsafeFolderName, RelocateInstallation(QStringLiteral("Product"), name));
    // The trash lies under the data home as well, so the empty list also shows that nothing was
    // recycled.
    QCOMPARE(tree(m_dataHome), QStringList());
    QVERIFY(!QFileInfo::exists(m_root->filePath(QStringLiteral("desktop"))));
    QCOMPARE(tree(m_programFiles), QStringList{"keep.txt"});
}

void TestFolders::installFolder()
{
    // The flag picks the root: true the shared program place, false the per-user one. The path
    // ends in a slash in both cases.
    QCOMPARE(GetInstallFolder(QStringLiteral("Client"), true), m_programFiles + QStringLiteral("/Client/"));
    QCOMPARE(GetInstallFolder(QStringLiteral("Client"), false), m_dataHome + QStringLiteral("/Client/"));
    // A name that is not one folder as it stands is refused, not cut down to one.
    for (const QString &name :
         {QStringLiteral("../../Client"), QStringLiteral("a/Client"), QStringLiteral("C:\\Client"),
          QStringLiteral("Client\n"), QStringLiteral(" Client")}) {
        QVERIFY_THROWS_EXCEPTION(EUnsafeFolderName, GetInstallFolder(name, false));
        QVERIFY_THROWS_EXCEPTION(EUnsafeFolderName, GetInstallFolder(name, true));
    }
    // Asking for the per-user path at the top has not created the folder either.
    QCOMPARE(tree(m_dataHome), QStringList());
}

void TestFolders::userDataFolder()
{
    const QString base = m_dataHome + QStringLiteral("/Client/");
    QCOMPARE(GetUserDataFolder(QStringLiteral("Client")), base);
    QCOMPARE(GetUserDataFolder(QStringLiteral("Client"), QStringLiteral("temp")),
             base + QStringLiteral("temp/"));
    // Without the third argument the path is merely worked out, and nothing is created.
    QVERIFY(!QFileInfo::exists(base));

    QCOMPARE(GetUserDataFolder(QStringLiteral("Client"), QStringLiteral("temp"), true),
             base + QStringLiteral("temp/"));
    QVERIFY(QFileInfo(base + QStringLiteral("temp")).isDir());
    // Unlike the install folder, the user data folder takes the reduced name: "Client\n" loses its
    // line feed and ends up in the same place as "Client".
    QCOMPARE(GetUserDataFolder(QStringLiteral("Client\n"), QString(), true), base);
}

void TestFolders::emptyInstallDirectoryTakesProgramName()
{
    const QString base = m_dataHome + QStringLiteral("/korvanta_mhclient/");
    // A name of blanks is trimmed to nothing and has to be treated like an empty one.
    for (const QString &empty : {QString(), QStringLiteral("  ")}) {
        QCOMPARE(GetUserDataFolder(empty), base);
        QCOMPARE(GetUserDataFolder(empty, QStringLiteral("temp"), true), base + QStringLiteral("temp/"));
        QCOMPARE(GetConfigsFolder(empty), base + QStringLiteral("configs/"));
    }
    // Both spellings lead to one folder. "temp" exists because creation was asked for, "configs"
    // because GetConfigsFolder() creates it without being asked.
    QCOMPARE(tree(m_dataHome),
             (QStringList{"korvanta_mhclient", "korvanta_mhclient/configs", "korvanta_mhclient/temp"}));
    // Nothing is installed under no name at all.
    QVERIFY_THROWS_EXCEPTION(EUnsafeFolderName, GetInstallFolder(QString(), false));
    QVERIFY_THROWS_EXCEPTION(EUnsafeFolderName, GetInstallFolder(QString(), true));
}

void TestFolders::configsFolderSeededOnce()
{
    // The configs folder beside the program is the source from which a user's own copy is filled.
    writeFile(m_programFolder + QStringLiteral("/configs/setup1.xml"), "one");
    writeFile(m_programFolder + QStringLiteral("/configs/sub/setup2.xml"), "two");

    const QString configs = GetConfigsFolder(QStringLiteral("Client"));
    QCOMPARE(configs, m_dataHome + QStringLiteral("/Client/configs/"));
    QCOMPARE(readFile(configs + QStringLiteral("setup1.xml")), QByteArray("one"));
    QCOMPARE(readFile(configs + QStringLiteral("sub/setup2.xml")), QByteArray("two"));

    // The per-user folder exists now: later calls leave it as the user made it.
    QFile::remove(configs + QStringLiteral("setup1.xml"));
    writeFile(m_programFolder + QStringLiteral("/configs/setup3.xml"), "three");
    QCOMPARE(GetConfigsFolder(QStringLiteral("Client")), configs);
    // The removed setup1.xml does not come back and the new setup3.xml is not fetched: what
    // decides is whether the folder exists, not what it holds.
    QCOMPARE(tree(configs), (QStringList{"sub", "sub/setup2.xml"}));
}

void TestFolders::configsFolderWithoutOldOne()
{
    const QString configs = GetConfigsFolder(QStringLiteral("Client"));
    QVERIFY(QFileInfo(configs).isDir());
    // With nothing to copy from, the folder is still created, but empty.
    QCOMPARE(tree(m_dataHome + QStringLiteral("/Client")), QStringList{"configs"});
}

void TestFolders::copyFolder()
{
    const QString source = m_root->filePath(QStringLiteral("src/configs"));
    writeFile(source + QStringLiteral("/a.txt"), "new a");
    writeFile(source + QStringLiteral("/deep/b.txt"), "b");
    writeFile(source + QStringLiteral("/.hidden"), "h");
    const QString target = m_root->filePath(QStringLiteral("dst"));
    writeFile(target + QStringLiteral("/configs/a.txt"), "old a");
    writeFile(target + QStringLiteral("/configs/mine.txt"), "mine");

    // The source folder itself goes into the target, not just its contents: src/configs becomes
    // dst/configs.
    QVERIFY(CopyFolder(source, target + u'/'));
    // The copy merges into the existing folder: a.txt is overwritten, mine.txt stays, and the
    // hidden file comes along.
    QCOMPARE(tree(target), (QStringList{"configs", "configs/.hidden", "configs/a.txt", "configs/deep",
                                        "configs/deep/b.txt", "configs/mine.txt"}));
    QCOMPARE(readFile(target + QStringLiteral("/configs/a.txt")), QByteArray("new a"));
    QVERIFY(!CopyFolder(m_root->filePath(QStringLiteral("nothing")), target));
}

void TestFolders::recycleFiles()
{
    const QString folder = m_root->filePath(QStringLiteral("old"));
    writeFile(folder + QStringLiteral("/a.txt"), "a");
    writeFile(folder + QStringLiteral("/noext"), "n");
    writeFile(folder + QStringLiteral("/sub/c.txt"), "c");
    writeFile(folder + QStringLiteral("/b.log"), "b");

    // The pattern applies to the named folder alone, so a.txt goes and sub/c.txt stays.
    RecycleFiles(folder + QStringLiteral("/*.txt"));
    QCOMPARE(tree(folder), (QStringList{"b.log", "noext", "sub", "sub/c.txt"}));
    QCOMPARE(readFile(trashed(QStringLiteral("a.txt"))), QByteArray("a"));

    // "*.*" is everything, names without an extension and folders too.
    RecycleFiles(folder + QStringLiteral("/*.*"));
    QCOMPARE(tree(folder), QStringList());
    // The subfolder was moved as a whole, so its file keeps its place below "sub" in the trash.
    QCOMPARE(readFile(trashed(QStringLiteral("sub/c.txt"))), QByteArray("c"));

    // Without a pattern the folder itself is meant. That it now turns up in the trash also proves
    // that "*.*" had emptied it without removing it.
    RecycleFiles(folder);
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QFileInfo(trashed(QStringLiteral("old"))).isDir());

    // Paths that do not exist are passed over without an exception, with or without a pattern.
    RecycleFiles(m_root->filePath(QStringLiteral("not there")));
    RecycleFiles(m_root->filePath(QStringLiteral("not there/*.*")));
}

void TestFolders::relocateInstallation()
{
    const QString old = m_programFiles + QStringLiteral("/Client");
    writeFile(old + QStringLiteral("/korvanta_mhclient"), "program");
    writeFile(old + QStringLiteral("/configs/setup.xml"), "setup");
    const QString desktop = m_root->filePath(QStringLiteral("desktop"));
    // Start menu shortcuts are kept in a "Programs" folder below the one given in init().
    const QString menu = m_root->filePath(QStringLiteral("menu/Programs"));
    writeFile(desktop + QStringLiteral("/Client.desktop"), "old name");
    writeFile(menu + QStringLiteral("/Client.desktop"), "old name");
    writeFile(desktop + QStringLiteral("/other.desktop"), "not ours");
    // Without the marker the old folder would be left where it is, as
    // relocateTouchesOnlyConsoleFolders() shows.
    QVERIFY(MarkConsoleFolder(old));

    setShortcutNames(QStringLiteral("Acme Mail"), QStringLiteral("Client"));
    // The first name is the product's, which the shortcuts take on; the second names the
    // installation folder and, in this test, the old shortcuts too.
    RelocateInstallation(QStringLiteral("Acme Mail"), QStringLiteral("Client"));

    // The shortcuts now carry the product name and start the per-user program.
    QCOMPARE(tree(desktop), (QStringList{"Acme Mail.desktop", "other.desktop"}));
    QCOMPARE(tree(menu), QStringList{"Acme Mail.desktop"});
    const QByteArray entry = readFile(desktop + QStringLiteral("/Acme Mail.desktop"));
    // The entry is read as raw bytes, so the expected path is encoded the way Qt encodes file
    // names before the search.
    QVERIFY2(entry.contains(QFile::encodeName(m_dataHome + QStringLiteral("/Client/korvanta_mhclient"))),
             entry.constData());

    QCOMPARE(readFile(m_dataHome + QStringLiteral("/Client/configs/setup.xml")), QByteArray("setup"));
    QVERIFY(!QFileInfo::exists(old));
    // The old folder ends up in the trash and is not deleted outright, so its files can still be
    // recovered.
    QVERIFY(QFileInfo(trashed(QStringLiteral("Client"))).isDir());
}

void TestFolders::relocateTouchesOnlyConsoleFolders()
{
    // Folders under the program place that the console never made stay as they are.
    const QString theirs = m_programFiles + QStringLiteral("/Client");
    writeFile(theirs + QStringLiteral("/configs/setup.xml"), "theirs");
    const QString climbing = m_programFiles + QStringLiteral("/Other");
    writeFile(climbing + QStringLiteral("/keep.txt"), "keep");
    // Marked on purpose: "../../Other" would reduce to "Other", so the marker alone would not
    // protect this folder if the name were reduced.
    QVERIFY(MarkConsoleFolder(climbing));

    RelocateInstallation(QStringLiteral("Client"), QStringLiteral("Client"));
    QCOMPARE(readFile(theirs + QStringLiteral("/configs/setup.xml")), QByteArray("theirs"));
    QVERIFY(!QFileInfo::exists(m_dataHome + QStringLiteral("/Client")));

    // A name that climbs out is refused; even a marked folder it would reduce to is left alone.
    RelocateInstallation(QStringLiteral("../../Other"), QStringLiteral("../../Other"));
    QVERIFY_THROWS_EXCEPTION(EUnsafeFolderName,
                             RelocateInstallation(QStringLiteral("Product"), QStringLiteral("../../Other")));
    QCOMPARE(readFile(climbing + QStringLiteral("/keep.txt")), QByteArray("keep"));

    // The marker is a file of the console's own in the folder itself.
    QVERIFY(!IsConsoleFolder(theirs));
    // The trailing slash must make no difference, since the folder functions return paths that end
    // in one.
    QVERIFY(IsConsoleFolder(climbing + u'/'));
    QVERIFY(!IsConsoleFolder(m_programFiles + QStringLiteral("/nothing")));
}

void TestFolders::relocateKeepsShortcutsWhenNamesAgree()
{
    const QString desktop = m_root->filePath(QStringLiteral("desktop"));
    writeFile(desktop + QStringLiteral("/Client.desktop"), "kept");
    setShortcutNames(QStringLiteral("Client"), QStringLiteral("Client"));
    RelocateInstallation(QStringLiteral("Client"), QStringLiteral("Client"));
    // The contents tell whether the shortcut was written again, which its name alone would not
    // show.
    QCOMPARE(readFile(desktop + QStringLiteral("/Client.desktop")), QByteArray("kept"));

    // The case counts.
    setShortcutNames(QStringLiteral("client"), QStringLiteral("Client"));
    RelocateInstallation(QStringLiteral("client"), QStringLiteral("Client"));
    QCOMPARE(tree(desktop), QStringList{"client.desktop"});
}

void TestFolders::relocateWithoutOldInstallation()
{
    writeFile(m_dataHome + QStringLiteral("/Client/configs/setup.xml"), "mine");
    // There is no Client folder in the program place, so the per-user files must come through with
    // nothing added.
    RelocateInstallation(QStringLiteral("Client"), QStringLiteral("Client"));
    QCOMPARE(tree(m_dataHome + QStringLiteral("/Client")), (QStringList{"configs", "configs/setup.xml"}));

    // With both places in one, the current installation is not an old one to clear away.
    SetFolderRoots({QString(), m_dataHome, m_programFolder});
    RelocateInstallation(QStringLiteral("Client"), QStringLiteral("Client"));
    QCOMPARE(readFile(m_dataHome + QStringLiteral("/Client/configs/setup.xml")), QByteArray("mine"));
}

// No test here opens a window, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestFolders)
#include "tst_folders.moc"
