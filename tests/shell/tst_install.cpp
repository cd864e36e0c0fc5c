/*
 * Runs the console's installation step against temporary folders and checks what lands on disk,
 * which program gets started and how the process ends. InstallFixture points the environment, the
 * folder roots, the session's skin and the shortcut names at a QTemporaryDir, and replaces the
 * end-process and console-start calls with recorders. A typical test queues its dialog answers in
 * ModalSeam, calls run(), which leads into CheckInstallation, and then compares files, starts and
 * end codes. The hooks, session and roots are global to the process, so a fixture must exist
 * before a folder is asked for, and its destructor clears them for the next test.
 */
#include "shell/AppEnd.h"
#include "shell/frmInstall.h"

#include "server/QVUtils.h"
#include "server/QVVersion.h"

#include "foundation/ControlHelpers.h"
#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Makes the parent folders first, so a test can name a file in a folder that does not exist yet.
// The result is true only when write() took the full length, which for empty content means 0 == 0.
bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file that cannot be opened reads as empty, just like an empty one, so a comparison of two
// results proves something only when one of them is known to have content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Start
{
    QString program;
    QStringList arguments;
};

// A user whose home, data home and desktop are temporary folders, a console downloaded into a folder
// of its own, and the skin "Acme Mail" installing into "AcmeMail".
struct InstallFixture
{
    QTemporaryDir root;
    QString home;
    QString dataHome;
    QString downloads;
    QString runningProgram;
    QString installFolder;
    QList<int> endCodes;
    QList<Start> starts;

    // The order matters: the environment and folder roots come first, since GetInstallFolder()
    // below works out its answer from them.
    InstallFixture()
    {
        home = root.filePath(QStringLiteral("home"));
        dataHome = root.filePath(QStringLiteral("home/.local/share"));
        downloads = root.filePath(QStringLiteral("home/Downloads/"));
        QDir().mkpath(dataHome);
        // QStandardPaths reads these variables on Linux. They hold for the whole process and stay
        // set after the fixture is gone, until the next fixture overwrites them.
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("home/.config"))));
        resetShortcutFolders();
        // The defaults, but with the system-wide program place moved out of the way.
        SetFolderRoots({{}, root.filePath(QStringLiteral("opt")), downloads});

        // downloads already ends in a slash, so the name is appended as it is.
        runningProgram = downloads + QStringLiteral("korvanta_mhclient");
        writeFile(runningProgram, "#!/bin/sh\necho console\n");
        QFile::setPermissions(runningProgram, QFile::permissions(runningProgram) | QFileDevice::ExeOwner);

        TeardownSession();
        auto skin = std::make_shared<QVWebServices::QVSkinInfo>();
        skin->ProductName = QStringLiteral("Acme Mail");
        skin->InstallDirectory = QStringLiteral("AcmeMail");
        skin->ShowCopyright = true;
        Session().SkinInfo = skin;
        setShortcutNames(skin->ProductName, skin->InstallDirectory);
        installFolder = GetInstallFolder(QStringLiteral("AcmeMail"), false);

        ModalSeam::reset();
        resetEndProcessRequest();
        // Records the code instead of ending the test process. Tests compare the whole list with
        // {0}, so a second end request would show up as well.
        setEndProcessHandler([this](int code) { endCodes << code; });
        // Returning true reports a successful start to the caller, although no program runs.
        setConsoleStarter([this](const QString &program, const QStringList &arguments, const QString &) {
            starts.append({program, arguments});
            return true;
        });
    }

    // Both handlers capture this, so they have to be cleared before the members they append to are
    // destroyed. The temporary folder itself goes last, with root.
    ~InstallFixture()
    {
        setEndProcessHandler({});
        setConsoleStarter({});
        resetEndProcessRequest();
        ModalSeam::reset();
        setShortcutNames({}, {});
        TeardownSession();
        SetFolderRoots({});
        resetShortcutFolders();
    }

    // A copy would record nothing, because the handlers hold the address of the object that set
    // them.
    InstallFixture(const InstallFixture &) = delete;
    InstallFixture &operator=(const InstallFixture &) = delete;

    QString installedProgram() const { return installFolder + QStringLiteral("korvanta_mhclient"); }
    QString desktopEntry() const { return home + QStringLiteral("/Desktop/Acme Mail.desktop"); }
    QString menuEntry() const
    {
        return dataHome + QStringLiteral("/applications/Programs/Acme Mail.desktop");
    }

    // The program path goes in front of the options, as in a process's own argument list. With
    // hostWindow 0 the user is asked first; a nonzero value installs without a question.
    void run(quint64 hostWindow = 0, const QStringList &arguments = {})
    {
        CheckInstallation(downloads, runningProgram, QStringLiteral("AcmeMail"),
                          QStringList{runningProgram} + arguments, hostWindow);
    }
};

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void installationNeeded_data();
    void installationNeeded();
    void embeddedConsoleInstallsSilently();
    void askedAndInstalled();
    void declined();
    void folderCannotBeMade();
    void programCannotBeReplaced();
    void olderInstallationMovesOver();
    void foldersNotMadeByConsoleStay();
};

// The first row is the case that needs installing; each later row changes one input and so turns
// the answer to false.
void TestInstall::installationNeeded_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("marker");
    QTest::addColumn<QString>("installDirectory");
    QTest::addColumn<bool>("needed");
    QTest::newRow("downloaded copy") << "downloads" << false << "AcmeMail" << true;
    QTest::newRow("installed copy") << "install" << false << "AcmeMail" << false;
    QTest::newRow("execution.txt beside it") << "downloads" << true << "AcmeMail" << false;
    QTest::newRow("execution in the path") << "execution" << false << "AcmeMail" << false;
    QTest::newRow("no usable folder name") << "downloads" << false << "" << false;
    QTest::newRow("folder name leaving its place") << "downloads" << false << ".." << false;
}

void TestInstall::installationNeeded()
{
    QFETCH(QString, where);
    QFETCH(bool, marker);
    QFETCH(QString, installDirectory);
    QFETCH(bool, needed);
    InstallFixture f;
    QString folder = f.downloads;
    // The table holds a word rather than a path, because the temporary root is known only once the
    // fixture exists.
    if (where == u"install")
        folder = f.installFolder;
    else if (where == u"execution")
        folder = f.root.filePath(QStringLiteral("ci-execution/"));
    QDir().mkpath(folder);
    // The marker is written empty: its presence counts, not its content.
    if (marker)
        QVERIFY(writeFile(folder + QStringLiteral("execution.txt"), {}));
    QCOMPARE(InstallationNeeded(folder, installDirectory), needed);
}

void TestInstall::embeddedConsoleInstallsSilently()
{
    InstallFixture f;
    f.run(4242, {QStringLiteral("axwnd:4242"), QStringLiteral("kvtoken:tok-1"),
                 QStringLiteral("wspath:https://h.example/")});

    QCOMPARE(ModalSeam::shownCount(), 0);
    // The added slash keeps a sibling such as "share2" from passing as a folder below "share".
    QVERIFY(f.installFolder.startsWith(f.dataHome + u'/'));
    QCOMPARE(readFile(f.installedProgram()), readFile(f.runningProgram));
    QVERIFY(QFileInfo(f.installedProgram()).isExecutable());
    // Both shortcuts must name the installed copy; one that names the download would break as soon
    // as the user clears that folder.
    for (const QString &entry : {f.desktopEntry(), f.menuEntry()}) {
        const QByteArray text = readFile(entry);
        QVERIFY2(!text.isEmpty(), qPrintable(entry));
        QVERIFY(text.contains("[Desktop Entry]"));
        QVERIFY2(text.contains(QFile::encodeName(f.installedProgram())), text.constData());
    }
    // The installed copy starts embedded in the same host; the token stays behind.
    QCOMPARE(f.starts.size(), 1);
    QCOMPARE(f.starts.first().program, f.installedProgram());
    QCOMPARE(f.starts.first().arguments,
             (QStringList{QStringLiteral("axwnd:4242"), QStringLiteral("wspath:https://h.example/")}));
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestInstall::askedAndInstalled()
{
    InstallFixture f;
    QString title;
    QString question;
    // Runs while CheckInstallation waits in the dialog. The texts are copied out so that they can
    // be compared after run() has returned.
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *install = qobject_cast<TfrmInstall *>(dialog);
        // A failing check in here leaves only the lambda, not the test; title then stays empty and
        // the comparison after run() fails too.
        QVERIFY(install);
        title = install->windowTitle();
        question = install->lblmsg()->text();
        QCOMPARE(install->lblVersion()->text(), QStringLiteral("version: ") + GetShortVersion() + u' ');
        install->btnYes()->click();
    });

    f.run();

    QCOMPARE(title, QStringLiteral("Acme Mail Installation"));
    QCOMPARE(question, QStringLiteral("Would you like to install Acme Mail now:"));
    QVERIFY(QFileInfo(f.installedProgram()).isFile());
    QVERIFY(QFileInfo(f.desktopEntry()).isFile());
    QVERIFY(QFileInfo(f.menuEntry()).isFile());
    QCOMPARE(f.starts.size(), 1);
    QVERIFY(f.starts.first().arguments.isEmpty());
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestInstall::declined()
{
    InstallFixture f;
    ModalSeam::queueAction([](QDialog *dialog) { qobject_cast<TfrmInstall *>(dialog)->btnNo()->click(); });

    // Answering No does not let the downloaded console carry on: the process still ends with code
    // 0, and no program is started.
    f.run();

    QCOMPARE(ModalSeam::lastShown().result, int(ModalResult::No));
    QVERIFY(!QFileInfo::exists(f.installedProgram()));
    QVERIFY(!QFileInfo::exists(f.desktopEntry()));
    QVERIFY(f.starts.isEmpty());
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestInstall::folderCannotBeMade()
{
    InstallFixture f;
    // A file stands where the install folder belongs.
    QVERIFY(writeFile(f.dataHome + QStringLiteral("/AcmeMail"), "in the way"));
    ModalSeam::queueAction([](QDialog *dialog) { qobject_cast<TfrmInstall *>(dialog)->btnYes()->click(); });
    // Answers the error message that follows the Yes, which makes two dialogs in all.
    ModalSeam::queueResult(ModalResult::Ok);

    f.run();

    const auto shown = ModalSeam::shownDialogs();
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(1).text,
             QStringLiteral("Error: Can not create directory for installation (Access Denied). "
                            "Please contact your System Administrator. Installation Aborted.\n") +
                 f.installedProgram());
    QVERIFY(!QFileInfo::exists(f.desktopEntry()));
    QVERIFY(f.starts.isEmpty());
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestInstall::programCannotBeReplaced()
{
    // Writing "korvanta_mhclient/inside" turns the program's own name into a folder, through the
    // mkpath() in writeFile().
    InstallFixture f;
    // A folder with something in it where the program belongs cannot be removed like a file.
    QVERIFY(writeFile(f.installedProgram() + QStringLiteral("/inside"), "x"));
    ModalSeam::queueAction([](QDialog *dialog) { qobject_cast<TfrmInstall *>(dialog)->btnYes()->click(); });
    ModalSeam::queueResult(ModalResult::Ok);

    f.run();

    QVERIFY(ModalSeam::lastShown().text.startsWith(QLatin1String(
        "Error: Can not create a file for installation (Access Denied). Please contact your System "
        "Administrator. Installation Aborted\n")));
    QVERIFY(!QFileInfo::exists(f.desktopEntry()));
    QVERIFY(f.starts.isEmpty());
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestInstall::olderInstallationMovesOver()
{
    InstallFixture f;
    const QString old = GetInstallFolder(QStringLiteral("AcmeMail"), true);
    QVERIFY(writeFile(old + QStringLiteral("configs/setup1.xml"), "<setup/>"));
    QVERIFY(writeFile(old + QStringLiteral("korvanta_mhclient"), "old program"));
    // The mark is what lets the folder be moved. foldersNotMadeByConsoleStay() builds a similar
    // folder without it, and there the files stay where they are.
    QVERIFY(MarkConsoleFolder(old));

    // A nonzero host window installs without asking, so no dialog answer is queued.
    f.run(1);

    QCOMPARE(readFile(f.installFolder + QStringLiteral("configs/setup1.xml")), QByteArray("<setup/>"));
    QVERIFY(!QFileInfo::exists(old));
    QCOMPARE(readFile(f.installedProgram()), readFile(f.runningProgram));
}

void TestInstall::foldersNotMadeByConsoleStay()
{
    // A folder of the install directory's name that the console never made is somebody else's.
    InstallFixture f;
    const QString other = GetInstallFolder(QStringLiteral("AcmeMail"), true);
    QVERIFY(writeFile(other + QStringLiteral("configs/theirs.xml"), "theirs"));
    QVERIFY(writeFile(other + QStringLiteral("korvanta_mhclient"), "theirs"));

    f.run(1);

    QVERIFY(QFileInfo(f.installedProgram()).isFile());
    QVERIFY(IsConsoleFolder(f.installFolder));
    QCOMPARE(readFile(other + QStringLiteral("configs/theirs.xml")), QByteArray("theirs"));
    QVERIFY(!QFileInfo::exists(f.installFolder + QStringLiteral("configs")));

    // A name with a path in it is refused, not cut down to the folder it ends in.
    const QString opt = QFileInfo(other).dir().path();
    QVERIFY(writeFile(opt + QStringLiteral("/Other/keep.txt"), "keep"));
    QVERIFY(MarkConsoleFolder(opt + QStringLiteral("/Other")));
    Session().SkinInfo->InstallDirectory = QStringLiteral("../../Other");
    // Drops the start recorded by the first half, so that the check at the end speaks only of the
    // refused name.
    f.starts.clear();
    f.endCodes.clear();
    CheckInstallation(f.downloads, f.runningProgram, QStringLiteral("../../Other"), {f.runningProgram}, 1);
    RelocateInstallation(QStringLiteral("../../Other"), QStringLiteral("../../Other"));
    QCOMPARE(readFile(opt + QStringLiteral("/Other/keep.txt")), QByteArray("keep"));
    // Cutting "../../Other" down to "Other" would have put a folder here, below the data home.
    QVERIFY(!QFileInfo::exists(f.dataHome + QStringLiteral("/Other")));
    QVERIFY(f.starts.isEmpty());
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(TestInstall)
#include "tst_install.moc"
