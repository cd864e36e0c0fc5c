/*
 * Runs the main window's start on a simulated 1024 x 700 screen and checks that the maximized
 * window fits it, then enlarges the window and checks that the banners follow its width. The
 * screen is set through a JSON file and an environment variable before the application object
 * exists. Each test makes its own fixture and window and passes them to startToLogin, which takes
 * the start as far as the login window.
 */
#include "MainWindowFixture.h"

#include "shell/StartupWindows.h"
#include "shell/frmLogin.h"

#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

// The main window on a screen smaller than its design (1024 x 700): the offscreen platform is given
// that screen before the application starts.
class TestSmallScreen : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        const QString config = QDir::temp().filePath(
            QStringLiteral("qv-smallscreen-%1.json").arg(QCoreApplication::applicationPid()));
        // Closed, and so flushed, when this function returns, which is before the application and
        // its platform plugin exist to read it.
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 1024, "height": 700}]})");
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    }

private Q_SLOTS:
    void initTestCase() { isolateRuntimeFolder(); }
    void cleanup() { MainWindowFixture::reset(); }
    void mainWindowFitsTheScreen();
    void bannersSpanTheWidth();

private:
    static TfrmLogin *startToLogin(MainWindowFixture &f, TfrmMain &window);
};

// Null means that the marker file could not be written or that no login window was made, so both
// tests check the result first.
TfrmLogin *TestSmallScreen::startToLogin(MainWindowFixture &f, TfrmMain &window)
{
    RegisterStartupWindows();
    f.serveStartup();
    QFile marker(f.programFolder() + QStringLiteral("execution.txt"));
    if (!marker.open(QIODevice::WriteOnly))
        return nullptr;
    marker.close();
    window.setArguments({f.programFolder() + QStringLiteral("korvanta_mhclient"),
                         QStringLiteral("wspath:") + f.server.url()});
    window.FormCreate();
    window.show();
    return qobject_cast<TfrmLogin *>(window.frmLogin.data());
}

void TestSmallScreen::mainWindowFitsTheScreen()
{
    // Proves that the platform took the configured screen; on a screen of another size the checks
    // below would say little.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 700));
    MainWindowFixture f;
    TfrmMain window;
    QVERIFY(startToLogin(f, window));
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.isMaximized());

    const QRect screen = window.screen()->availableGeometry();
    // A window manager keeps a window at least at its minimum size, maximized or not (the offscreen
    // platform does not, so the hint itself is checked).
    const QSize frame = window.frameGeometry().size() - window.size();
    // The minimum size leaves out the frame, so it is added: a frame 4 wide and 30 high would
    // leave room for a minimum of 1020 x 670.
    QVERIFY2(
        screen.width() >= window.minimumWidth() + frame.width() &&
            screen.height() >= window.minimumHeight() + frame.height(),
        qPrintable(QStringLiteral("minimum %1x%2").arg(window.minimumWidth()).arg(window.minimumHeight())));
    QTRY_VERIFY2(screen.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(window.frameGeometry().x())
                                .arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width())
                                .arg(window.frameGeometry().height())));
    // Everything along the bottom edge is on the screen and shown.
    for (QWidget *bottom :
         {static_cast<QWidget *>(window.sbStatus()), static_cast<QWidget *>(window.lblVersion()),
          static_cast<QWidget *>(window.lblCopyright())}) {
        const QRect onScreen(bottom->mapToGlobal(QPoint(0, 0)), bottom->size());
        QVERIFY2(screen.contains(onScreen), qPrintable(bottom->objectName()));
        QVERIFY(bottom->isVisible());
        QVERIFY(bottom->height() > 0);
    }
    // y = height is the row just below the status bar, so it equals the window's height only when
    // the bar touches the bottom edge.
    QCOMPARE(window.sbStatus()->mapTo(&window, QPoint(0, window.sbStatus()->height())).y(), window.height());
}

void TestSmallScreen::bannersSpanTheWidth()
{
    MainWindowFixture f;
    TfrmMain window;
    TfrmLogin *login = startToLogin(f, window);
    QVERIFY(login);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The start leaves the window maximized, and the sizes below can only be set on a normal one.
    window.showNormal();
    QTRY_VERIFY(!window.isMaximized());
    QTest::qWait(20);
    for (const QSize size : {QSize(1200, 760), QSize(1600, 900)}) {
        window.resize(size);
        QTRY_COMPARE(window.size(), size);
        QCoreApplication::processEvents();
        const int width = window.pnlMain()->width();
        QCOMPARE(window.bannerBG()->width(), width);
        QCOMPARE(window.lbltopcolor()->width(), width);
        // QRect::right() is left + width - 1, hence the + 1: at a panel width of 1200 this logo
        // ends at 1190 and the login window's at 1192.
        QCOMPARE(window.imgLogo()->geometry().right() + 1, width - 10);
        QCOMPARE(login->width(), width);
        QCOMPARE(login->bannerBG()->width(), width);
        QCOMPARE(login->lblTopColor()->width(), width);
        QCOMPARE(login->imgLogo()->geometry().right() + 1, width - 8);
    }
}

QTEST_MAIN(TestSmallScreen)
#include "tst_smallscreen.moc"
