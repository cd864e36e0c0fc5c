#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "foundation/SkinFolder.h"

namespace {

// The 80 files the console keeps in its skin folder and fetches from the server.
const QStringList SkinFiles = {
#include "server/SkinFileNames.inc"
};

const QStringList MenuStems = {
    "menu-btnsam",    "menu-btnlm",      "menu-btncb",  "menu-btnum",   "menu-btnqt",   "menu-btnmt",
    "menu-btndp",     "menu-btntut",     "menu-btnlog", "menu-btnclog", "menu-btncbil", "menu-btncman",
    "menu-deployman", "menu-dropfolder", "menu-btnvm",  "menu-btnjx",   "menu-btnxk2",  "menu-btnsnd",
};

const QStringList CategoryHeaders = {"menu-administration.gif", "menu-services.gif", "menu-reporting.gif",
                                     "menu-system.gif", "menu-integrations.gif"};

// The navigation panel is 170 wide; entries follow every 23 pixels and headers take 25.
constexpr int PanelWidth = 170;
constexpr int EntryStep = 23;
constexpr int HeaderStep = 25;

QString skinPath(const QString &name)
{
    return QDir(QStringLiteral(QV_SKIN_SOURCE_DIR)).filePath(name);
}

QImage load(const QString &name)
{
    QImage img(skinPath(name));
    return img.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestSkinFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void skinFile_data();
    void skinFile();
    void buttonFacesStretch();
    void menuEntryStates_data();
    void menuEntryStates();
    void categoryHeadersFitPanel();
    void translationIni();
    void skinVersionFile();
    void folderIsSmall();
    void fileNamesIgnoreLetterCase();
};

void TestSkinFiles::skinFile_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : SkinFiles)
        QTest::newRow(qPrintable(name)) << name;
}

void TestSkinFiles::skinFile()
{
    QFETCH(QString, name);
    const QFileInfo info(skinPath(name));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    QVERIFY(info.size() > 0);
    if (name.endsWith(QLatin1String(".ini")))
        return;

    // A cut-off file can still show its first frames, so check that each format's end mark is there.
    QFile file(info.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    if (name.endsWith(QLatin1String(".gif")))
        QVERIFY(data.endsWith('\x3B'));
    else if (name.endsWith(QLatin1String(".png")))
        QVERIFY(data.endsWith(QByteArray::fromHex("49454E44AE426082")));
    else
        QVERIFY(data.endsWith(QByteArray::fromHex("FFD9")));

    // Every frame must decode, not only the first one an image control shows.
    QImageReader reader(info.filePath());
    const QByteArray expectedFormat = info.suffix().toLower().toLatin1();
    QCOMPARE(reader.format(), expectedFormat == "jpg" ? QByteArray("jpeg") : expectedFormat);
    const int frames = reader.supportsAnimation() ? qMax(1, reader.imageCount()) : 1;
    QSize firstSize;
    for (int i = 0; i < frames; ++i) {
        const QImage frame = reader.read();
        QVERIFY2(!frame.isNull(),
                 qPrintable(QStringLiteral("frame %1: %2").arg(i).arg(reader.errorString())));
        if (i == 0)
            firstSize = frame.size();
        QCOMPARE(frame.size(), firstSize);
    }
    QVERIFY(firstSize.width() >= 16 && firstSize.width() <= 1100);
    QVERIFY(firstSize.height() >= 16 && firstSize.height() <= 800);
}

void TestSkinFiles::buttonFacesStretch()
{
    // The button keeps 8 columns at each edge and repeats one column of 6..20 for the middle, taking
    // the right edge at the normal face's width: the faces must share a size and be uniform there.
    const QImage normal = load(QStringLiteral("button.gif"));
    QVERIFY(!normal.isNull());
    QVERIFY(normal.width() > 20);
    for (const char *file : {"button.gif", "buttonover.gif", "buttondown.gif", "buttondisabled.gif"}) {
        const QImage face = load(QLatin1String(file));
        QVERIFY2(!face.isNull(), file);
        QCOMPARE(face.size(), normal.size());
        for (int y = 0; y < face.height(); ++y) {
            for (int x = 7; x <= 20; ++x)
                QVERIFY2(face.pixel(x, y) == face.pixel(6, y),
                         qPrintable(QStringLiteral("%1 at %2,%3").arg(QLatin1String(file)).arg(x).arg(y)));
        }
    }
    QVERIFY(load(QStringLiteral("button.gif")) != load(QStringLiteral("buttonover.gif")));
    QVERIFY(load(QStringLiteral("button.gif")) != load(QStringLiteral("buttondown.gif")));
    QVERIFY(load(QStringLiteral("button.gif")) != load(QStringLiteral("buttondisabled.gif")));
}

void TestSkinFiles::menuEntryStates_data()
{
    QTest::addColumn<QString>("stem");
    for (const QString &stem : MenuStems)
        QTest::newRow(qPrintable(stem)) << stem;
}

void TestSkinFiles::menuEntryStates()
{
    // The overlay label takes the picture's size, so the three states must match, fit the panel and
    // not run into the next entry; and each state must look different.
    QFETCH(QString, stem);
    const QImage current = load(stem + QLatin1String("1.gif"));
    const QImage normal = load(stem + QLatin1String("2.gif"));
    const QImage over = load(stem + QLatin1String("3.gif"));
    QVERIFY(!current.isNull() && !normal.isNull() && !over.isNull());
    QCOMPARE(normal.size(), current.size());
    QCOMPARE(over.size(), current.size());
    QVERIFY(current.width() <= PanelWidth);
    QVERIFY(current.height() <= EntryStep);
    QVERIFY(current != normal);
    QVERIFY(current != over);
    QVERIFY(normal != over);
}

void TestSkinFiles::categoryHeadersFitPanel()
{
    for (const QString &name : CategoryHeaders) {
        const QImage header = load(name);
        QVERIFY2(!header.isNull(), qPrintable(name));
        QVERIFY2(header.width() <= PanelWidth && header.height() <= HeaderStep, qPrintable(name));
    }
}

void TestSkinFiles::translationIni()
{
    QSettings ini(skinPath(QStringLiteral("translation.ini")), QSettings::IniFormat);
    QCOMPARE(ini.status(), QSettings::NoError);
    QCOMPARE(ini.value(QStringLiteral("Translation/Language")).toString(), QStringLiteral("English"));
}

void TestSkinFiles::skinVersionFile()
{
    QFile file(skinPath(QStringLiteral("skinversion.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("1.0\r\n"));
}

void TestSkinFiles::folderIsSmall()
{
    qint64 total = 0;
    const QFileInfoList entries = QDir(QStringLiteral(QV_SKIN_SOURCE_DIR)).entryInfoList(QDir::Files);
    for (const QFileInfo &info : entries)
        total += info.size();
    QVERIFY2(total < 1024 * 1024, qPrintable(QString::number(total)));
}

// The windows ask for "applogo.png" while the skin holds "Applogo.png".
void TestSkinFiles::fileNamesIgnoreLetterCase()
{
    setSkinFolder(QStringLiteral(QV_SKIN_SOURCE_DIR));
    QVERIFY(QFileInfo::exists(skinFilePath(QStringLiteral("applogo.png"))));

    QTemporaryDir dir;
    auto touch = [&](const QString &name) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("Applogo.png"));
    touch(QStringLiteral("TOPBANNER.GIF"));
    touch(QStringLiteral("topbanner.gif"));
    setSkinFolder(dir.path());
    QCOMPARE(skinFilePath(QStringLiteral("applogo.png")), dir.filePath(QStringLiteral("Applogo.png")));
    QCOMPARE(skinFilePath(QStringLiteral("topbanner.gif")), dir.filePath(QStringLiteral("topbanner.gif")));
    QCOMPARE(skinFilePath(QStringLiteral("missing.gif")), dir.filePath(QStringLiteral("missing.gif")));
    // A name is a name, never a pattern.
    QCOMPARE(skinFilePath(QStringLiteral("*.png")), dir.filePath(QStringLiteral("*.png")));
    setSkinFolder(QString());
}

QTEST_GUILESS_MAIN(TestSkinFiles)
#include "tst_skinfiles.moc"
