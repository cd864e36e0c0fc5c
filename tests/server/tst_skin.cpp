/*
 * Tests the two steps that give the program its skin. ConnectAndLoadSkin asks the server for the
 * skin information and stores it, with the colour bytes swapped, in Session().SkinInfo;
 * CheckUIFiles then brings the local skin folder into line with that information and loads the
 * button faces. Tests of the second step fill Session().SkinInfo themselves and serve the files
 * from the fixture's test server, so the SessionFixture has to exist before the session is
 * touched. They judge the outcome by the files on disk, the version file and the number of GET
 * requests.
 */
#include "server/SessionFixture.h"

#include "server/QVWebServicesMessages.h"
#include "server/soap/SoapErrors.h"

#include "foundation/ModalSeam.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace QVWebServices;

namespace {

// A 1 x 1 GIF: the button faces must be readable pictures.
QByteArray tinyGif()
{
    return QByteArray::fromBase64("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==");
}

// The prefix alone decides, and case matters: buttonover.gif is a face, menu-btnsam2.gif is not.
bool isButtonFace(const QString &name)
{
    return name.startsWith(QLatin1String("button"));
}

// An ordinary file carries its own name and version, for example "topbanner.gif:12", so a
// comparison shows where a copy came from. Button faces have the same bytes in every version, so
// for them only the request counts can tell a fresh download from an old copy.
QByteArray fileBody(const QString &name, const QString &version)
{
    return isButtonFace(name) ? tinyGif() : (name + QLatin1Char(':') + version).toUtf8();
}

// The default folder matches the fixed path that serveSkin() serves. A test that passes another
// folder has to serve its own path.
std::shared_ptr<QVSkinInfo> skin(const QString &version,
                                 const QString &skinDir = QStringLiteral("skins/blue"))
{
    auto info = std::make_shared<QVSkinInfo>();
    info->SkinDir = skinDir;
    info->Version = version;
    info->ProductName = QStringLiteral("Mailhouse");
    info->InstallDirectory = QStringLiteral("mailhouse");
    return info;
}

// A file that cannot be opened reads as empty, just like an empty file. A test that a file is
// absent must therefore use QFile::exists().
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing does not create folders, so callers run mkpath() on the skin folder first.
// The file is closed on return, which means its content and time can be read straight away.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestSkin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void swapColourBytes_data();
    void swapColourBytes();
    void connectStoresSkinWithSwappedColours();
    void connectFailureEndsProgram_data();
    void connectFailureEndsProgram();
    void connectPassesFaultsAndNil();

    void firstRunFetchesEverything();
    void sameVersionFetchesOnlyMissing();
    void newVersionFetchesEverythingAgain();
    void failedFileIsSkipped();
    void versionWithBlanksAndCommasMatchesNextTime();
    void missingButtonFaceFails();
    void skinFileAddress_data();
    void skinFileAddress();

private:
    void serveSkin(SessionFixture &f, const QString &version, const QString &except = {});
};

void TestSkin::initTestCase()
{
    // Keeps requests to the local test server from going through a proxy that the environment may
    // name. It has to be set before the first request is sent.
    qputenv("no_proxy", "127.0.0.1,localhost");
}

// Serves the whole name table below the default folder of skin(). The file named in except gets no
// entry on the server, so its download fails; the empty default leaves nothing out.
void TestSkin::serveSkin(SessionFixture &f, const QString &version, const QString &except)
{
    for (const QString &name : skinFileNameTable()) {
        if (name != except)
            f.server.serveFile("/qvws/skins/blue/" + name.toUtf8(), fileBody(name, version));
    }
}

void TestSkin::swapColourBytes_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("expected");
    // The first and last pairs change places and the middle one stays: 1A 2B 3C becomes 3C 2B 1A.
    QTest::newRow("rgb") << "#1A2B3C"
                         << "#3C2B1A";
    QTest::newRow("lower case") << "#aabbcc"
                                << "#ccbbaa";
    // Pairs are taken by position and a missing one counts as empty: "1A", "2" and "" are put
    // together in reverse as "21A".
    QTest::newRow("short") << "#1A2"
                           << "#21A";
    QTest::newRow("empty") << ""
                           << "";
    // Only the first three pairs, 11 22 33, take part; 44 is dropped.
    QTest::newRow("longer: the tail goes") << "#11223344"
                                           << "#332211";
}

void TestSkin::swapColourBytes()
{
    QFETCH(QString, colour);
    QFETCH(QString, expected);
    QCOMPARE(SwapColourBytes(colour), expected);
}

// Each colour differs from its swapped form, so a field that was stored as it arrived would fail
// its comparison.
void TestSkin::connectStoresSkinWithSwappedColours()
{
    SessionFixture f;
    auto info = skin(QStringLiteral("7"));
    info->BgColor = QStringLiteral("#1A2B3C");
    info->TopBarColor = QStringLiteral("#000001");
    info->UIColor1 = QStringLiteral("#010000");
    info->UIColor2 = QStringLiteral("#ABCDEF");
    info->FontColor = QStringLiteral("#102030");
    info->BtnFontColor = QStringLiteral("#FFEEDD");
    f.server.on(QStringLiteral("GetSkinInfoEx")).respondWith(QVAuthenticateSoap::GetSkinInfoExResponse{info});

    ConnectAndLoadSkin();

    const auto &stored = Session().SkinInfo;
    QVERIFY(stored);
    QCOMPARE(stored->BgColor, QStringLiteral("#3C2B1A"));
    QCOMPARE(stored->TopBarColor, QStringLiteral("#010000"));
    QCOMPARE(stored->UIColor1, QStringLiteral("#000001"));
    QCOMPARE(stored->UIColor2, QStringLiteral("#EFCDAB"));
    QCOMPARE(stored->FontColor, QStringLiteral("#302010"));
    QCOMPARE(stored->BtnFontColor, QStringLiteral("#DDEEFF"));
    QCOMPARE(stored->SkinDir, QStringLiteral("skins/blue"));
    QVERIFY(f.endCodes.isEmpty());
    // The skin information is fetched without a token.
    QVERIFY(!f.server.lastRequest().body.contains("Token"));
}

// Three ways to get no SOAP answer at all. They must look the same to the user, which is why the
// test has one set of checks for all rows.
void TestSkin::connectFailureEndsProgram_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("connection refused") << QStringLiteral("refused");
    QTest::newRow("connection dropped") << QStringLiteral("drop");
    QTest::newRow("http status") << QStringLiteral("status");
}

void TestSkin::connectFailureEndsProgram()
{
    QFETCH(QString, how);
    SessionFixture f;
    if (how == QLatin1String("refused")) {
        QString deadBase;
        {
            // This server exists only to obtain an address. It is destroyed at the end of the
            // block, before the address is used, so nothing listens there and the connection is
            // refused.
            qv::test::TestSoapServer gone;
            deadBase = gone.url() + QLatin1Char('/');
        }
        Session().AuthenticateService = GetQVAuthenticateSoap(deadBase);
    } else if (how == QLatin1String("drop")) {
        f.server.on(QStringLiteral("GetSkinInfoEx")).dropConnection();
    } else {
        f.server.on(QStringLiteral("GetSkinInfoEx")).httpError(503, "Service Unavailable");
    }
    // The dialog opens inside ConnectAndLoadSkin(), so its answer must be waiting before the call.
    ModalSeam::queueResult(ModalResult::Ok);

    ConnectAndLoadSkin();

    QCOMPARE(ModalSeam::shownCount(), 1);
    const ModalSeam::ShownDialog shown = ModalSeam::lastShown();
    QVERIFY2(shown.text.contains(
                 QLatin1String("Could not establish a connection to the Korvanta Mailhouse server.")),
             qPrintable(shown.text));
    QVERIFY(shown.text.contains(QLatin1String("Please contact your network administrator.")));
    // Exactly one request to end the program, with code 0, and no half-loaded skin left in the
    // session.
    QCOMPARE(f.endCodes, QList<int>{0});
    QVERIFY(!Session().SkinInfo);
}

void TestSkin::connectPassesFaultsAndNil()
{
    SessionFixture f;
    // The answers are used up in order: the first ConnectAndLoadSkin() below gets the fault, the
    // second an answer without a skin. Both reach the caller as exceptions, with no dialog and no
    // end code, unlike the connection failures above.
    f.server.on(QStringLiteral("GetSkinInfoEx")).fault(QStringLiteral("Database down"), 5).then().respond({});

    QVERIFY_THROWS_EXCEPTION(qv::soap::ERemotableException, ConnectAndLoadSkin());
    try {
        ConnectAndLoadSkin();
        QFAIL("a missing skin must fail");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Error calling GetSkinInfo"));
    }
    QCOMPARE(ModalSeam::shownCount(), 0);
    QVERIFY(f.endCodes.isEmpty());
}

void TestSkin::firstRunFetchesEverything()
{
    SessionFixture f;
    Session().SkinInfo = skin(QStringLiteral("12"));
    serveSkin(f, QStringLiteral("12"));
    // The folder must be absent here, otherwise the check after the call would not prove that
    // CheckUIFiles() creates it.
    QVERIFY(!QDir(ProgramSkinFolder()).exists());

    CheckUIFiles();

    QVERIFY(QDir(ProgramSkinFolder()).exists());
    // One request for each name in the table. The count is written out here and in the tests
    // below, so a longer or shorter table means changing them all.
    QCOMPARE(f.countRequests("GET", "/qvws/skins/blue/"), 80);
    for (const QString &name : skinFileNameTable())
        QCOMPARE(readAll(ProgramSkinFolder() + name), fileBody(name, QStringLiteral("12")));
    QCOMPARE(readAll(SkinVersionFileName()), QByteArray("12\r\n"));
    // CheckUIFiles() also loads the four faces from the folder, which is why the served button
    // files have to be real pictures.
    QVERIFY(!Session().ButtonImage.isNull());
    QVERIFY(!Session().ButtonOverImage.isNull());
    QVERIFY(!Session().ButtonDisabledImage.isNull());
    QVERIFY(!Session().ButtonDownImage.isNull());
    QVERIFY(f.panels.saw(2, QStringLiteral("Checking UI Files")));
}

void TestSkin::sameVersionFetchesOnlyMissing()
{
    SessionFixture f;
    Session().SkinInfo = skin(QStringLiteral("12"));
    serveSkin(f, QStringLiteral("12"));
    QVERIFY(QDir().mkpath(ProgramSkinFolder()));
    // The blanks are there on purpose: the stored version must still match "12" once they are
    // trimmed.
    writeFile(SkinVersionFileName(), "  12\r\n");
    const QStringList missing = {QStringLiteral("Applogo.png"), QStringLiteral("menu-btnsam2.gif"),
                                 QStringLiteral("productLogo.png")};
    for (const QString &name : skinFileNameTable()) {
        // The files already present are marked "old" while the server offers version 12, so the
        // content shows which ones were fetched.
        if (!missing.contains(name))
            writeFile(ProgramSkinFolder() + name, fileBody(name, QStringLiteral("old")));
    }
    // Taken after the file is written and before the call, so that a rewrite of the version file
    // can be noticed.
    const QDateTime versionWritten = QFileInfo(SkinVersionFileName()).lastModified();

    CheckUIFiles();

    QCOMPARE(f.countRequests("GET"), 3);
    for (const QString &name : missing)
        QCOMPARE(readAll(ProgramSkinFolder() + name), fileBody(name, QStringLiteral("12")));
    QCOMPARE(readAll(ProgramSkinFolder() + QStringLiteral("topbanner.gif")), QByteArray("topbanner.gif:old"));
    QCOMPARE(readAll(SkinVersionFileName()), QByteArray("  12\r\n")); // untouched
    QCOMPARE(QFileInfo(SkinVersionFileName()).lastModified(), versionWritten);
}

// No file is missing here. The stored 12 against the new 13 is the only reason to fetch, and it
// must replace the whole set.
void TestSkin::newVersionFetchesEverythingAgain()
{
    SessionFixture f;
    Session().SkinInfo = skin(QStringLiteral("13"));
    serveSkin(f, QStringLiteral("13"));
    QVERIFY(QDir().mkpath(ProgramSkinFolder()));
    writeFile(SkinVersionFileName(), "12\r\n");
    for (const QString &name : skinFileNameTable())
        writeFile(ProgramSkinFolder() + name, fileBody(name, QStringLiteral("12")));

    CheckUIFiles();

    QCOMPARE(f.countRequests("GET"), 80);
    for (const QString &name : skinFileNameTable())
        QCOMPARE(readAll(ProgramSkinFolder() + name), fileBody(name, QStringLiteral("13")));
    QCOMPARE(readAll(SkinVersionFileName()), QByteArray("13\r\n"));
}

// One failed download stops neither the remaining files nor the writing of the version file.
// Because the version is stored, the next start compares equal and asks only for what is missing.
void TestSkin::failedFileIsSkipped()
{
    SessionFixture f;
    Session().SkinInfo = skin(QStringLiteral("12"));
    serveSkin(f, QStringLiteral("12"), QStringLiteral("translation.ini"));

    CheckUIFiles();

    QCOMPARE(f.countRequests("GET"), 80);
    QVERIFY(!QFile::exists(ProgramSkinFolder() + QStringLiteral("translation.ini")));
    QCOMPARE(readAll(ProgramSkinFolder() + QStringLiteral("appLoading.gif")),
             QByteArray("appLoading.gif:12"));
    QCOMPARE(readAll(SkinVersionFileName()), QByteArray("12\r\n"));
    QVERIFY(!DownloadSkinFile(QStringLiteral("translation.ini"), false));

    // The next start with the same version asks for the missing file only.
    f.server.clearRequests();
    CheckUIFiles();
    QCOMPARE(f.countRequests("GET"), 1);
    QCOMPARE(f.server.lastRequest().path, QByteArray("/qvws/skins/blue/translation.ini"));
}

void TestSkin::versionWithBlanksAndCommasMatchesNextTime()
{
    SessionFixture f;
    // The comma, blanks and quotes check that the line is compared as a whole. A reader that
    // stopped at the comma would see "4.2", find a difference and fetch all 80 files again.
    const QString version = QStringLiteral("4.2, build 7 \"beta\"");
    Session().SkinInfo = skin(version);
    serveSkin(f, version);

    CheckUIFiles();
    QCOMPARE(f.countRequests("GET"), 80);
    QCOMPARE(readAll(SkinVersionFileName()), version.toUtf8() + "\r\n");

    f.server.clearRequests();
    CheckUIFiles();
    QCOMPARE(f.countRequests("GET"), 0);
}

// A missing button face is not skipped like translation.ini: the download failure is passed over,
// but loading the face afterwards throws.
void TestSkin::missingButtonFaceFails()
{
    SessionFixture f;
    Session().SkinInfo = skin(QStringLiteral("12"));
    serveSkin(f, QStringLiteral("12"), QStringLiteral("buttonover.gif"));

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, CheckUIFiles());
    // The folder was brought up to date before the faces were loaded.
    QCOMPARE(readAll(SkinVersionFileName()), QByteArray("12\r\n"));
}

void TestSkin::skinFileAddress_data()
{
    QTest::addColumn<QString>("skinDir");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("folder") << "skins/blue"
                            << "title1.gif" << QByteArray("/qvws/skins/blue/title1.gif");
    // The address is the base "/qvws/", the folder, "/" and the file name. With "/abs" that gives
    // "/qvws/" + "/abs" + "/" + "x.gif", and both slashes in front of abs stay.
    QTest::newRow("no separator added before the folder") << "/abs"
                                                          << "x.gif" << QByteArray("/qvws//abs/x.gif");
    QTest::newRow("empty folder") << ""
                                  << "x.gif" << QByteArray("/qvws//x.gif");
}

void TestSkin::skinFileAddress()
{
    QFETCH(QString, skinDir);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, path);
    SessionFixture f;
    Session().SkinInfo = skin(QStringLiteral("1"), skinDir);
    // DownloadSkinFile() is called directly here, without the CheckUIFiles() run that creates the
    // folder in other tests.
    QVERIFY(QDir().mkpath(ProgramSkinFolder()));
    f.server.serveFile(path, "data");

    QVERIFY(DownloadSkinFile(fileName, false));
    QCOMPARE(f.server.lastRequest().path, path);
    QCOMPARE(readAll(ProgramSkinFolder() + fileName), QByteArray("data"));

    // Present and only wanted when missing: nothing is fetched.
    f.server.clearRequests();
    // True means that the file is there, not that it was downloaded.
    QVERIFY(DownloadSkinFile(fileName, true));
    QCOMPARE(f.server.requestCount(), 0);
    // No name, nothing to fetch.
    QVERIFY(!DownloadSkinFile(QString(), false));
    QCOMPARE(f.server.requestCount(), 0);
}

QTEST_MAIN(TestSkin)
#include "tst_skin.moc"
