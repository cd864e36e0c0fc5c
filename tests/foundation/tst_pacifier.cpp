/*
 * Checks the busy window that TPacifier puts up while work runs: where it sits, how it disables
 * and enables its owner, what its bar and text show, and how a close request becomes a cancel. The
 * window lives as long as the TPacifier object, so inner blocks decide when it ends. The bar steps
 * on by itself until SetMax() is called. RunProcInThread() blocks its caller while the window
 * stays alive and can be set from the worker. TfrmProgress, held in the global frmProgress, opens
 * and ends a TPacifier on demand and forwards values to it.
 */
#include "foundation/Pacifier.h"
#include "foundation/Sha1.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Phrase lookups come in by the hash of the English text, so the constructor hashes each key once
// and keeps only hash and translation.
class MapPhraseTable : public PhraseTable
{
public:
    explicit MapPhraseTable(const QMap<QString, QString> &english)
    {
        for (auto it = english.begin(); it != english.end(); ++it)
            m_byHash.insert(HashText(it.key()), it.value());
    }
    std::optional<QString> phrase(const QString &hash) const override
    {
        const auto it = m_byHash.find(hash);
        return it == m_byHash.end() ? std::nullopt : std::optional<QString>(*it);
    }

private:
    QHash<QString, QString> m_byHash;
};

// A main window stand-in at a known place on the screen.
class OwnerFixture
{
public:
    OwnerFixture()
    {
        window.setGeometry(100, 60, 640, 480);
        edit = new QLineEdit(&window);
        window.show();
        edit->setFocus();
    }
    QWidget window;
    QLineEdit *edit;
};

// Searches by object name prefix, which matches both Pacifier and PacifierCloseable, so a busy
// window is found without a pointer to it.
bool visibleBusyWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget *w) {
        return w->isVisible() && w->objectName().startsWith(QLatin1String("Pacifier"));
    });
}

} // namespace

class TestPacifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void windowCentredOnOwnersTopLevel();
    void hostAppModeCentresOnScreenAndDisablesNothing();
    void modalDisablesOwnerUntilDestroyed_data();
    void modalDisablesOwnerUntilDestroyed();
    void translatesTitleAndText();
    void closeCallsCancelHandler();
    void noCloseWithoutHandler();
    void autoAdvanceWhileWorkerBlocks();
    void autoAdvanceWrapsPastMax();
    void setMaxStopsAdvance_data();
    void setMaxStopsAdvance();
    void setTextShowsTextLiterally();
    void settersFromWorkerReachWindow();
    void barColourFromSkin();
    void progressHolderLifecycle();
};

void TestPacifier::cleanup()
{
    // These settings and the progress holder are global, so one test's host mode, colour or
    // phrases would otherwise carry into the next. An invalid QColor means no skin colour.
    setPacifierHostAppMode(false);
    setPacifierBarColor(QColor());
    setPhraseTable(nullptr);
    frmProgress.reset();
}

void TestPacifier::windowCentredOnOwnersTopLevel()
{
    OwnerFixture owner;
    // Given a control deep inside, the busy window still centres on its top-level window.
    TPacifier pacifier(owner.edit, false, QStringLiteral("Requesting Data..."), true);
    const QRect frame = owner.window.frameGeometry();
    // The window is 300 by 80. For a frame equal to the 640 by 480 geometry at 100, 60 that gives
    // 100 + 170 = 270 and 60 + 200 = 260. A title bar or border shifts this, hence the use of the
    // real frame.
    QCOMPARE(pacifier.Left(), frame.left() + (frame.width() - 300) / 2);
    QCOMPARE(pacifier.Top(), frame.top() + (frame.height() - 80) / 2);
    QWidget *window = pacifier.Window();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->size(), QSize(300, 80));
    QCOMPARE(window->frameGeometry().topLeft(), QPoint(pacifier.Left(), pacifier.Top()));
    QCOMPARE(pacifier.OwnerWindow(), &owner.window);
    QCOMPARE(pacifier.ProgressBar()->geometry(), QRect(12, 8, 270, 19));
    QCOMPARE(pacifier.StatusLine()->geometry(), QRect(12, 29, 282, 19));
    QCOMPARE(pacifier.Max(), 100);
    QCOMPARE(pacifier.ProgressBar()->value(), 0);
}

void TestPacifier::hostAppModeCentresOnScreenAndDisablesNothing()
{
    OwnerFixture owner;
    setPacifierHostAppMode(true);
    TPacifier pacifier(&owner.window, true, QStringLiteral("Please Wait..."), true);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Centred on the whole screen; the lower bound of 0 keeps the window's corner visible on a
    // screen smaller than 300 by 80.
    QCOMPARE(pacifier.Left(), std::max(0, (screen.width() - 300) / 2));
    QCOMPARE(pacifier.Top(), std::max(0, (screen.height() - 80) / 2));
    QVERIFY(pacifier.Left() >= 0 && pacifier.Top() >= 0);
    // Without an owner window there is nothing to disable, although Modal() still reports true.
    QVERIFY(!pacifier.OwnerWindow());
    QVERIFY(pacifier.Modal());
    QVERIFY(owner.window.isEnabled());
}

void TestPacifier::modalDisablesOwnerUntilDestroyed_data()
{
    QTest::addColumn<bool>("modal");
    QTest::addColumn<bool>("ownerEnabledBefore");
    QTest::newRow("modal") << true << true;
    QTest::newRow("modal, owner already disabled") << true << false;
    QTest::newRow("not modal") << false << true;
}

void TestPacifier::modalDisablesOwnerUntilDestroyed()
{
    QFETCH(bool, modal);
    QFETCH(bool, ownerEnabledBefore);
    OwnerFixture owner;
    owner.window.setEnabled(ownerEnabledBefore);
    {
        TPacifier pacifier(owner.edit, true, QStringLiteral("Requesting Data..."), modal);
        // An enabled owner turns disabled under a modal window and stays enabled under the other
        // kind; an owner already disabled stays so.
        QCOMPARE(owner.window.isEnabled(), ownerEnabledBefore && !modal);
        QCOMPARE(pacifier.Modal(), modal);
    }
    // An owner that was disabled before stays so: an outer busy window still holds it.
    QCOMPARE(owner.window.isEnabled(), ownerEnabledBefore);
}

void TestPacifier::translatesTitleAndText()
{
    setPhraseTable(std::make_shared<MapPhraseTable>(QMap<QString, QString>{
        {QStringLiteral("Please Wait"), QStringLiteral("Bitte warten")},
        {QStringLiteral("Requesting Data..."), QStringLiteral("Daten werden angefordert...")}}));
    TPacifier pacifier(nullptr, true, QStringLiteral("Requesting Data..."), true);
    // The table holds Please Wait without a colon, so the title is translated first and the colon
    // added after.
    QCOMPARE(pacifier.Window()->windowTitle(), QStringLiteral("Bitte warten:"));
    QCOMPARE(pacifier.StatusLine()->text(), QStringLiteral("Daten werden angefordert..."));
    QCOMPARE(pacifier.Text(), QStringLiteral("Daten werden angefordert..."));
    // Later texts arrive translated already.
    pacifier.SetText(QStringLiteral("Please Wait"));
    QCOMPARE(pacifier.StatusLine()->text(), QStringLiteral("Please Wait"));
}

void TestPacifier::closeCallsCancelHandler()
{
    OwnerFixture owner;
    int calls = 0;
    TPacifier pacifier(&owner.window, true, QStringLiteral("Executing query..."), true, [&] { ++calls; });
    QWidget *window = pacifier.Window();
    QCOMPARE(window->objectName(), QStringLiteral("PacifierCloseable"));
    QVERIFY(window->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!owner.window.isEnabled());

    // Closing the QWindow takes the route of a close request from the desktop. The handler runs,
    // the owner is enabled at once, and the window refuses to go.
    window->windowHandle()->close();
    QCOMPARE(calls, 1);
    QVERIFY(pacifier.Cancelled());
    QVERIFY(owner.window.isEnabled());
    QVERIFY(!pacifier.Modal());
    // The window stays until the work is over and the busy window is destroyed.
    QVERIFY(window->isVisible());

    // A second request calls the handler again, so a handler must cope with repeated calls.
    window->close();
    QCOMPARE(calls, 2);
    QVERIFY(window->isVisible());
}

void TestPacifier::noCloseWithoutHandler()
{
    OwnerFixture owner;
    TPacifier pacifier(&owner.window, true, QStringLiteral("Requesting Data..."), true);
    QWidget *window = pacifier.Window();
    QCOMPARE(window->objectName(), QStringLiteral("Pacifier"));
    QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
    window->windowHandle()->close();
    window->close();
    QVERIFY(window->isVisible());
    QVERIFY(!pacifier.Cancelled());
    QVERIFY(!owner.window.isEnabled());
}

void TestPacifier::autoAdvanceWhileWorkerBlocks()
{
    OwnerFixture owner;
    QList<int> seen; // outlives the busy window, whose end fills the bar once more
    TPacifier pacifier(&owner.window, true, QStringLiteral("Requesting Data..."), true);
    QObject::connect(pacifier.ProgressBar(), &QProgressBar::valueChanged, pacifier.ProgressBar(),
                     [&](int value) { seen.append(value); });
    // Two steps of 800 ms fit into the blocking call; the window is driven by the waiting GUI thread.
    RunProcInThread([] { std::this_thread::sleep_for(2200ms); });
    // 2200 ms hold steps at 800 and 1600 ms, each adding 2, so the first values are 2 and 4.
    // Timing may vary, so only these two are fixed.
    QVERIFY2(seen.size() >= 2, qPrintable(QString::number(seen.size())));
    QCOMPARE(seen.mid(0, 2), QList<int>({2, 4}));
    QCOMPARE(pacifier.Position(), seen.last());
}

void TestPacifier::autoAdvanceWrapsPastMax()
{
    TPacifier pacifier(nullptr, true, QStringLiteral("Requesting Data..."), true);
    pacifier.SetPosition(100);
    QCOMPARE(pacifier.ProgressBar()->value(), 100);
    QVERIFY(pacifier.AutoProgress());
    // At 100 the next step goes to 0 and not to 102. The macro runs the event loop while it waits,
    // and 2000 ms leave room for the 800 ms step.
    QTRY_COMPARE_WITH_TIMEOUT(pacifier.Position(), 0, 2000);
    QCOMPARE(pacifier.ProgressBar()->value(), 0);
}

void TestPacifier::setMaxStopsAdvance_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("expected");
    // With the maximum at 6, a position of 7 falls back to 0 instead of being cut to 6.
    QTest::newRow("past max shows 0") << 7 << 0;
    QTest::newRow("max shows full") << 6 << 6;
    QTest::newRow("inside") << 3 << 3;
}

void TestPacifier::setMaxStopsAdvance()
{
    QFETCH(int, position);
    QFETCH(int, expected);
    TPacifier pacifier(nullptr, true, QStringLiteral("Loading..."), true);
    pacifier.SetMax(6);
    QVERIFY(!pacifier.AutoProgress());
    QCOMPARE(pacifier.ProgressBar()->maximum(), 6);
    pacifier.SetPosition(position);
    QCOMPARE(pacifier.Position(), expected);
    QCOMPARE(pacifier.ProgressBar()->value(), expected);
    // No automatic step moves it any more.
    QTest::qWait(900);
    // 900 ms is longer than one 800 ms step, so a timer still running would have moved the bar by
    // now.
    QCOMPARE(pacifier.Position(), expected);
}

void TestPacifier::setTextShowsTextLiterally()
{
    TPacifier pacifier(nullptr, false, QStringLiteral("Requesting Data..."), true);
    pacifier.SetText(QStringLiteral("Saving Smith & Sons (2 of 5)"));
    QCOMPARE(pacifier.Text(), QStringLiteral("Saving Smith & Sons (2 of 5)"));
    QCOMPARE(pacifier.StatusLine()->text(), QStringLiteral("Saving Smith & Sons (2 of 5)"));
    // With QLabel's default AutoText, a caption that looks like markup would be drawn as rich
    // text.
    QCOMPARE(pacifier.StatusLine()->textFormat(), Qt::PlainText);
    QVERIFY(!pacifier.StatusLine()->wordWrap());
}

void TestPacifier::settersFromWorkerReachWindow()
{
    TPacifier pacifier(nullptr, true, QStringLiteral("Requesting Data..."), true);
    // Qt widgets may be touched only from the GUI thread, so calls made on the worker have to be
    // handed over to it.
    RunProcInThread([&] {
        pacifier.SetMax(10);
        pacifier.SetPosition(4);
        pacifier.SetText(QStringLiteral("Page 2"));
    });
    // The text is the worker's last call, so the test waits for it before reading the maximum and
    // the value.
    QTRY_COMPARE(pacifier.StatusLine()->text(), QStringLiteral("Page 2"));
    QCOMPARE(pacifier.ProgressBar()->maximum(), 10);
    QCOMPARE(pacifier.ProgressBar()->value(), 4);
    QVERIFY(!pacifier.AutoProgress());
}

void TestPacifier::barColourFromSkin()
{
    {
        TPacifier pacifier(nullptr, true, QStringLiteral("Requesting Data..."), true);
        QCOMPARE(pacifier.ProgressBar()->palette().color(QPalette::Highlight),
                 QApplication::palette(pacifier.ProgressBar()).color(QPalette::Highlight));
        QCOMPARE(pacifier.Window()->palette().color(QPalette::Window), QColor(240, 242, 244));
    }
    // Set after the first window is gone and before the next is built, which takes the colour up.
    setPacifierBarColor(QColor(0x33, 0x66, 0x99));
    TPacifier pacifier(nullptr, true, QStringLiteral("Requesting Data..."), true);
    QCOMPARE(pacifier.ProgressBar()->palette().color(QPalette::Highlight), QColor(0x33, 0x66, 0x99));
}

void TestPacifier::progressHolderLifecycle()
{
    OwnerFixture owner;
    frmProgress = std::make_unique<TfrmProgress>(&owner.window);
    TPacifier *first = frmProgress->Pacifier();
    QVERIFY(first);
    QCOMPARE(first->StatusLine()->text(), QStringLiteral("Requesting Data..."));
    QVERIFY(first->AutoProgress());
    QVERIFY(first->Modal());
    QVERIFY(!owner.window.isEnabled());

    frmProgress->pbar.Min = 0;
    frmProgress->pbar.SetMax(20);
    frmProgress->pbar.SetPosition(12);
    frmProgress->lblStatus.SetCaption(QStringLiteral("Loading lists"));
    QCOMPARE(frmProgress->pbar.Position(), 12);
    QCOMPARE(first->ProgressBar()->maximum(), 20);
    QCOMPARE(first->StatusLine()->text(), QStringLiteral("Loading lists"));

    // Show while a busy window exists changes nothing.
    frmProgress->Show();
    QCOMPARE(frmProgress->Pacifier(), first);

    // Ends the busy window, so first is not used after this. The holder stays and can open
    // another.
    frmProgress->Hide();
    QVERIFY(!frmProgress->Pacifier());
    QVERIFY(owner.window.isEnabled());
    QVERIFY(!visibleBusyWindow());
    // The adapters do nothing without a busy window.
    frmProgress->lblStatus.SetCaption(QStringLiteral("ignored"));
    frmProgress->pbar.SetPosition(3);
    // The 12 set earlier is not remembered; with no window the position reads 0.
    QCOMPARE(frmProgress->pbar.Position(), 0);

    // A fresh window: the first text again and the bar at 0.
    frmProgress->Show();
    TPacifier *second = frmProgress->Pacifier();
    QVERIFY(second);
    QCOMPARE(second->StatusLine()->text(), QStringLiteral("Requesting Data..."));
    QCOMPARE(second->ProgressBar()->value(), 0);
    // Back at 100, not the 20 given to the window before: a new one keeps nothing of the old.
    QCOMPARE(second->ProgressBar()->maximum(), 100);
    QCOMPARE(second->OwnerWindow(), &owner.window);
    QVERIFY(!owner.window.isEnabled());

    // Release() ends the window as Hide() does. The holder is then destroyed with a window open,
    // which must enable the owner too.
    frmProgress->Release();
    QVERIFY(!frmProgress->Pacifier());
    frmProgress->Show();
    frmProgress.reset();
    QVERIFY(owner.window.isEnabled());
    // The owner's focus comes back where it was.
    QCOMPARE(owner.window.focusWidget(), owner.edit);
}

QTEST_MAIN(TestPacifier)
#include "tst_pacifier.moc"
