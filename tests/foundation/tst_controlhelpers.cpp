/*
 * Tests the control helpers in three groups: status texts, desktop shortcuts, and small fixes for
 * lists, combo boxes and the mouse wheel. The helpers keep process-wide settings, so init points
 * them at a recording status bar and a temporary folder before each test, and cleanup takes them
 * back afterwards. Shortcut tests create or delete entries and then compare the complete file
 * listing of that folder, which also shows files made in the wrong place. The widget tests work on
 * real widgets and show them where layout or focus matters.
 */
#include "foundation/ControlHelpers.h"
#include "foundation/FakePhraseTable.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Keeps the latest text of each panel and the thread of every call. The threads show whether a
// text from a worker was really handed over to the GUI thread.
class FakeStatusBar : public StatusPanels
{
public:
    void setPanelText(int panel, const QString &text) override
    {
        texts[panel] = text;
        threads << QThread::currentThread();
    }
    QMap<int, QString> texts;
    QList<QThread *> threads;
};

// A file that cannot be opened reads as an empty string, so a missing shortcut shows up as a
// failed comparison with the expected text.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Lists files by relative path and leaves folders out, so an empty Desktop folder counts as
// nothing. Sorting makes the lists comparable, since the iterator promises no order.
QStringList filesUnder(const QString &root)
{
    QStringList files;
    // Hidden files have to be included: an entry such as .._.._evil.desktop starts with a dot and
    // would otherwise go unnoticed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

// The temporary folder and the status bar are members because init hands their path and address to
// the helpers, which use them for the whole length of a test.
class TestControlHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void statusTexts_data();
    void statusTexts();
    void statusPrefixIsTranslated();
    void statusFromWorkerIsQueued();
    void statusWithoutStatusBar();

    void createsDesktopEntry();
    void overwriteRule();
    void placesWithoutFolder();
    void hostileProductNames_data();
    void hostileProductNames();
    void hostileSubFolders_data();
    void hostileSubFolders();
    void deleteUsesInstallFolderName();
    void execQuoting_data();
    void execQuoting();
    void nameEscaping();
    void unwritableProgramMakesNothing();

    void listItemHint();
    void comboDropWidth();
    void unfocusedWheelScrollsThePane();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    FakeStatusBar m_bar;
};

void TestControlHelpers::init()
{
    // Assigning a fresh object clears the texts and threads of the previous test while the bar
    // keeps its address.
    m_bar = FakeStatusBar();
    setStatusPanels(&m_bar);
    // Made before the folders are set, because their paths are built from it. Desktop and
    // applications are not created here, so CreateShortcut has to make them.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    setShortcutFolder(ShortcutDesktop, m_dir->filePath(QStringLiteral("Desktop")));
    setShortcutFolder(ShortcutStartMenu, m_dir->filePath(QStringLiteral("applications")));
    // An empty path means that the place does not exist on this system; placesWithoutFolder relies
    // on these two.
    setShortcutFolder(ShortcutQuickLaunch, QString());
    setShortcutFolder(ShortcutSendTo, QString());
    // The first name is used for the entries that are made, the second, the install folder's name,
    // for those that are deleted.
    setShortcutNames(QStringLiteral("Acme Mail"), QStringLiteral("acme_mail"));
}

// Runs after a failed test too, so settings left behind by an early return do not reach the next
// one. The status bar is detached here and the temporary folder is deleted last.
void TestControlHelpers::cleanup()
{
    setStatusPanels(nullptr);
    setPhraseTable(nullptr);
    resetShortcutFolders();
    setShortcutNames(QString(), QString());
    m_dir.reset();
}

// Panel 2 gets two blanks and the Status label in front of its text, while panels 0 and 1 get a
// single blank. An empty text in panel 2 still shows the label.
void TestControlHelpers::statusTexts_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("call status") << 2 << "Requesting Lists"
                                 << "  Status: Requesting Lists";
    QTest::newRow("empty call status keeps the label") << 2 << ""
                                                       << "  Status: ";
    QTest::newRow("user") << 0 << "User: jane"
                          << " User: jane";
    QTest::newRow("client") << 1 << "Logout Completed"
                            << " Logout Completed";
    QTest::newRow("not translated by itself") << 1 << "Status"
                                              << " Status";
}

void TestControlHelpers::statusTexts()
{
    QFETCH(int, panel);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    SetStatus(panel, text);
    QCOMPARE(m_bar.texts.value(panel), shown);
    // On the GUI thread the text is set during the call itself: no event loop has run between
    // SetStatus and these checks.
    QCOMPARE(m_bar.threads.value(0), QThread::currentThread());
}

void TestControlHelpers::statusPrefixIsTranslated()
{
    // The table could translate the message as well. That it still appears in English shows that
    // just the label is looked up and the caller's text is passed on as it is.
    ScopedPhraseTable table({{"Status", "Estado"}, {"Requesting Lists", "not used"}});
    SetStatus(2, QStringLiteral("Requesting Lists"));
    QCOMPARE(m_bar.texts.value(2), QStringLiteral("  Estado: Requesting Lists"));
}

void TestControlHelpers::statusFromWorkerIsQueued()
{
    QThread *worker = QThread::create([] {
        SetStatus(2, QStringLiteral("Requesting Report"));
        SetStatus(1, QStringLiteral("Client: Acme"));
    });
    worker->start();
    // wait blocks this thread without handling events, so whatever the worker has queued cannot be
    // delivered yet. The empty check below depends on that.
    QVERIFY(worker->wait(10000));
    delete worker;
    QVERIFY(m_bar.texts.isEmpty()); // nothing touched off the GUI thread
    // QTRY_COMPARE handles events while it waits, and that is what delivers the queued texts.
    QTRY_COMPARE(m_bar.texts.value(2), QStringLiteral("  Status: Requesting Report"));
    QTRY_COMPARE(m_bar.texts.value(1), QStringLiteral(" Client: Acme"));
    for (QThread *thread : m_bar.threads)
        QCOMPARE(thread, QThread::currentThread());

    // A worker's text that arrives after a newer one from the GUI thread does not overwrite it.
    QThread *late = QThread::create([] { SetStatus(2, QStringLiteral("Old")); });
    late->start();
    QVERIFY(late->wait(10000));
    delete late;
    // At this point Old is queued but not delivered, and New is set directly. processEvents then
    // delivers Old, which has to be dropped because a newer text for the panel is already showing.
    SetStatus(2, QStringLiteral("New"));
    QCoreApplication::processEvents();
    QCOMPARE(m_bar.texts.value(2), QStringLiteral("  Status: New"));
}

// Setting a status before a bar exists, or after it is gone, must do nothing. The recording bar
// stays empty because it was detached first.
void TestControlHelpers::statusWithoutStatusBar()
{
    setStatusPanels(nullptr);
    SetStatus(2, QStringLiteral("Requesting Lists"));
    QVERIFY(m_bar.texts.isEmpty());
}

void TestControlHelpers::createsDesktopEntry()
{
    CreateShortcut(QStringLiteral("/opt/acme/korvanta_mhclient"), ShortcutDesktop, QString(), false);
    const QString path = m_dir->filePath(QStringLiteral("Desktop/Acme Mail.desktop"));
    QCOMPARE(shortcutPath(QStringLiteral("/opt/acme/korvanta_mhclient"), ShortcutDesktop, QString(), true),
             path);
    // Compares the whole file, so a changed key, order or line ending is noticed. The path has no
    // special characters and therefore stands unquoted.
    QCOMPARE(readAll(path), QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\nName=Acme Mail\n"
                                           "Exec=/opt/acme/korvanta_mhclient\nTerminal=false\n"));
    // Desktops may refuse to start an entry that is not marked as executable.
    QVERIFY(QFile::permissions(path) & QFileDevice::ExeOwner);

    // The extension is replaced; the sub-folder is made inside the applications folder.
    CreateShortcut(QStringLiteral("/opt/acme/korvanta_mhclient.bin"), ShortcutStartMenu,
                   QStringLiteral("korvanta_mhclient Tools"), false);
    // The program's name inside the sub-folder is replaced by the product name as well:
    // korvanta_mhclient Tools becomes Acme Mail Tools.
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("applications/Acme Mail Tools/Acme Mail.desktop"))));

    // Without a product name the program's own name stays.
    setShortcutNames(QString(), QString());
    CreateShortcut(QStringLiteral("/opt/acme/korvanta_mhclient"), ShortcutDesktop, QString(), false);
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("Desktop/korvanta_mhclient.desktop"))));
}

// The last argument decides about an existing file: false leaves it untouched, true replaces it
// completely. The old content is plain text, so either outcome is easy to tell apart.
void TestControlHelpers::overwriteRule()
{
    const QString target = QStringLiteral("/opt/acme/korvanta_mhclient");
    const QString path = m_dir->filePath(QStringLiteral("Desktop/Acme Mail.desktop"));
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("Desktop"))));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old link");
    // Closing writes the buffered text to disk; without it the comparison below could read an
    // empty file.
    old.close();

    CreateShortcut(target, ShortcutDesktop, QString(), false);
    QCOMPARE(readAll(path), QStringLiteral("old link"));
    CreateShortcut(target, ShortcutDesktop, QString(), true);
    QVERIFY(readAll(path).startsWith(QStringLiteral("[Desktop Entry]\n")));
}

void TestControlHelpers::placesWithoutFolder()
{
    // Two known places without a folder and two numbers outside the known ones must behave alike:
    // an empty path and no file, even with overwriting allowed.
    for (const int place : {int(ShortcutQuickLaunch), int(ShortcutSendTo), 7, -1}) {
        CreateShortcut(QStringLiteral("/opt/acme/korvanta_mhclient"), place, QString(), true);
        QCOMPARE(shortcutPath(QStringLiteral("/opt/acme/korvanta_mhclient"), place, QString(), true),
                 QString());
    }
    QCOMPARE(filesUnder(m_dir->path()), QStringList());
}

// A product name becomes a single file name. Slashes and backslashes turn into underscores, so
// ../../evil gives .._.._evil, and control characters are dropped. A name that ends up empty,
// blank, or as one or two dots makes no file.
void TestControlHelpers::hostileProductNames_data()
{
    QTest::addColumn<QString>("productName");
    QTest::addColumn<QString>("file"); // empty: nothing may be made

    QTest::newRow("parent folders") << "../../evil"
                                    << "Desktop/.._.._evil.desktop";
    QTest::newRow("absolute path") << "/etc/passwd"
                                   << "Desktop/_etc_passwd.desktop";
    QTest::newRow("backslashes") << "..\\..\\evil"
                                 << "Desktop/.._.._evil.desktop";
    QTest::newRow("dot dot") << ".."
                             << "";
    QTest::newRow("dot") << "."
                         << "";
    // The explicit length is needed because the text would otherwise end at its first NUL. The 12
    // bytes also take in the NUL that closes the literal.
    QTest::newRow("NUL and control characters")
        << QString::fromUtf8("Ac\0me\n\tMail", 12) << "Desktop/AcmeMail.desktop";
    QTest::newRow("only control characters") << QString::fromUtf8("\0\n\r", 3) << "";
    QTest::newRow("blanks") << "   "
                            << "";
    QTest::newRow("unicode kept") << QString::fromUtf8("Poczta Żółw ✉")
                                  << QString::fromUtf8("Desktop/Poczta Żółw ✉.desktop");
    // Long names are cut to 200 characters before the extension is added, which leaves room below
    // the usual limit of 255 bytes for a file name.
    QTest::newRow("very long") << QString(400, u'x') << "Desktop/" + QString(200, u'x') + ".desktop";
}

void TestControlHelpers::hostileProductNames()
{
    QFETCH(QString, productName);
    QFETCH(QString, file);
    // Both names are set alike because creating uses the first and deleting the second. The
    // deletion below finds the file only if both are cleaned up in the same way.
    setShortcutNames(productName, productName);
    CreateShortcut(QStringLiteral("/opt/acme/korvanta_mhclient"), ShortcutDesktop, QString(), true);
    // Compares the listing of the whole temporary folder, so an entry that landed beside Desktop
    // would fail the test too.
    QCOMPARE(filesUnder(m_dir->path()), file.isEmpty() ? QStringList() : QStringList{file});
    if (!file.isEmpty()) {
        DeleteShortcut(QStringLiteral("/opt/acme/korvanta_mhclient"), ShortcutDesktop, QString());
        QCOMPARE(filesUnder(m_dir->path()), QStringList());
    }
}

// Here both kinds of slash separate folders, unlike in a product name. Empty parts are skipped, so
// /Acme// is just Acme inside the applications folder. A part of two dots refuses the whole
// shortcut instead of being removed.
void TestControlHelpers::hostileSubFolders_data()
{
    QTest::addColumn<QString>("subFolder");
    QTest::addColumn<QString>("file");

    QTest::newRow("nested") << "Acme/Tools"
                            << "applications/Acme/Tools/Acme Mail.desktop";
    QTest::newRow("windows separators") << "Acme\\Tools"
                                        << "applications/Acme/Tools/Acme Mail.desktop";
    QTest::newRow("parent folder") << "../outside"
                                   << "";
    // The dots stand behind a normal folder, so checking just the start of the path would miss
    // them: Acme/../../outside leads out of the applications folder.
    QTest::newRow("hidden parent") << "Acme/../../outside"
                                   << "";
    QTest::newRow("empty parts") << "/Acme//"
                                 << "applications/Acme/Acme Mail.desktop";
    QTest::newRow("product name inside") << "korvanta_mhclient"
                                         << "applications/Acme Mail/Acme Mail.desktop";
}

void TestControlHelpers::hostileSubFolders()
{
    QFETCH(QString, subFolder);
    QFETCH(QString, file);
    CreateShortcut(QStringLiteral("/opt/acme/korvanta_mhclient"), ShortcutStartMenu, subFolder, true);
    QCOMPARE(filesUnder(m_dir->path()), file.isEmpty() ? QStringList() : QStringList{file});
}

void TestControlHelpers::deleteUsesInstallFolderName()
{
    const QString target = QStringLiteral("/opt/acme/korvanta_mhclient");
    // Makes the entry under the product name. It must survive the deletion further down.
    CreateShortcut(target, ShortcutDesktop, QString(), false);
    // Creating uses the first name, so acme_mail is passed there for a moment to get a file with
    // the install folder's name.
    setShortcutNames(QStringLiteral("acme_mail"), QString());
    CreateShortcut(target, ShortcutDesktop, QString(), false); // the entry made under the install name
    QCOMPARE(filesUnder(m_dir->path()), (QStringList{QStringLiteral("Desktop/Acme Mail.desktop"),
                                                     QStringLiteral("Desktop/acme_mail.desktop")}));

    setShortcutNames(QStringLiteral("Acme Mail"), QStringLiteral("acme_mail"));
    // Both entries exist, and the one named acme_mail goes. The entry with the product name stays,
    // although it points to the same program.
    DeleteShortcut(target, ShortcutDesktop, QString());
    QCOMPARE(filesUnder(m_dir->path()), QStringList{QStringLiteral("Desktop/Acme Mail.desktop")});
    DeleteShortcut(target, ShortcutDesktop, QString()); // nothing there any more: nothing happens
    DeleteShortcut(target, ShortcutSendTo, QString());
    QCOMPARE(filesUnder(m_dir->path()), QStringList{QStringLiteral("Desktop/Acme Mail.desktop")});
}

// The expected texts carry two layers. Inside the quotes a backslash goes before a double quote,
// backtick, dollar sign or backslash, and then every backslash is doubled because the value is a
// desktop entry string. A dollar sign so gets two backslashes in front, and a single backslash
// becomes four. The C++ literals double them once more.
void TestControlHelpers::execQuoting_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");

    QTest::newRow("plain") << "/opt/acme/client"
                           << "/opt/acme/client";
    QTest::newRow("space") << "/opt/my apps/client"
                           << "\"/opt/my apps/client\"";
    QTest::newRow("dollar") << "/opt/a$b/client"
                            << "\"/opt/a\\\\$b/client\"";
    // A percent sign starts a field code in an Exec line, so it is doubled. It does not call for
    // quotes.
    QTest::newRow("percent is a field code") << "/opt/50%/client"
                                             << "/opt/50%%/client";
    QTest::newRow("double quote") << "/opt/a\"b/client"
                                  << "\"/opt/a\\\\\"b/client\"";
    QTest::newRow("backslash") << "/opt/a\\b/client"
                               << "\"/opt/a\\\\\\\\b/client\"";
    QTest::newRow("backtick and semicolon") << "/opt/a`b;c/client"
                                            << "\"/opt/a\\\\`b;c/client\"";
    // A single quote makes the quotes necessary but is not escaped inside them.
    QTest::newRow("single quote") << "/opt/o'neil/client"
                                  << "\"/opt/o'neil/client\"";
}

void TestControlHelpers::execQuoting()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    const QString text = desktopEntryText(QStringLiteral("Acme Mail"), program);
    // Comparing complete lines makes sure that nothing follows the expected command.
    const QStringList lines = text.split(u'\n');
    QVERIFY(lines.contains(QStringLiteral("Exec=") + exec));
}

// A leading blank becomes \s, since it would be lost when the entry is read. The backslash is
// doubled and the tab is written as \t.
void TestControlHelpers::nameEscaping()
{
    const QString text = desktopEntryText(QStringLiteral(" Acme\\Mail\tNew"), QStringLiteral("/opt/client"));
    QVERIFY(text.split(u'\n').contains(QStringLiteral("Name=\\sAcme\\\\Mail\\tNew")));
    // The group header and the five keys each end in one line break, which makes six.
    QCOMPARE(text.count(u'\n'), 6); // nothing in a value breaks a line
}

// A line break in the program path would begin a new line in the entry, here a second Exec. Such a
// path yields an empty text, and CreateShortcut then writes no file.
void TestControlHelpers::unwritableProgramMakesNothing()
{
    QCOMPARE(desktopEntryText(QStringLiteral("Acme"), QStringLiteral("/opt/a\nExec=/bin/evil")), QString());
    CreateShortcut(QStringLiteral("/opt/a\nExec=/bin/evil/korvanta_mhclient"), ShortcutDesktop, QString(),
                   true);
    QCOMPARE(filesUnder(m_dir->path()), QStringList());
}

// The limit is 25 characters: the text with exactly 25 gets no hint, the one with 26 does. The
// list must be on screen first, because the item positions come from its layout.
void TestControlHelpers::listItemHint()
{
    QListWidget list;
    const QString exactly25 = QStringLiteral("abcdefghijklmnopqrstuvwxy");
    const QString over25 = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    QCOMPARE(exactly25.size(), 25);
    list.addItems({exactly25, over25, QStringLiteral("short")});
    list.resize(300, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));

    // Points at the middle of a row and returns the tool tip left on the list. The rows are
    // visited alternately, so a hint that is not cleared on moving to a short item is noticed.
    auto hintAt = [&list](int row) {
        const QPoint centre = list.visualItemRect(list.item(row)).center();
        ShowListItemHint(&list, centre.x(), centre.y());
        return list.toolTip();
    };
    QCOMPARE(hintAt(1), over25);
    QCOMPARE(hintAt(0), QString());
    QCOMPARE(hintAt(1), over25);
    QCOMPARE(hintAt(2), QString());
    // Beside a short item's text, the item of that line counts.
    const QRect line = list.visualItemRect(list.item(1));
    // The point lies near the right edge, past the end of the text, and just its height decides
    // which item is meant.
    ShowListItemHint(&list, list.viewport()->width() - 2, line.center().y());
    QCOMPARE(list.toolTip(), over25);
    // Below the last item: no item, no hint.
    hintAt(1);
    // The hint was set again just before, so an empty tool tip here means that it was removed and
    // not merely missing.
    ShowListItemHint(&list, 5, list.viewport()->height() - 2);
    QCOMPARE(list.toolTip(), QString());
}

void TestControlHelpers::comboDropWidth()
{
    QComboBox fits;
    fits.addItems({QStringLiteral("Red"), QStringLiteral("Blue")});
    fits.resize(300, fits.sizeHint().height());
    const int before = fits.view()->minimumWidth();
    SetComboDropWidth(&fits);
    // A box 300 wide has room for Red and Blue, so the list's minimum width is left as it was.
    QCOMPARE(fits.view()->minimumWidth(), before);

    QComboBox wide;
    const QString longItem = QStringLiteral("A list category with a really rather long name indeed");
    wide.addItems({QStringLiteral("Red"), longItem});
    wide.resize(80, wide.sizeHint().height());
    SetComboDropWidth(&wide);
    // The longest text decides: its width in the box's font plus 20. At 80 the box itself is too
    // narrow for it.
    const int expected = QFontMetrics(wide.font()).horizontalAdvance(longItem) + 20;
    QCOMPARE(wide.view()->minimumWidth(), expected);

    // More items than the drop-down shows at once: room for the scroll bar too.
    for (int i = 0; i < wide.maxVisibleItems(); ++i)
        wide.addItem(QString::number(i));
    // Two items plus maxVisibleItems more are always too many to show at once. The numbers are
    // shorter than the long item, so the text width stays the same and the scroll bar alone is
    // added.
    SetComboDropWidth(&wide);
    QCOMPARE(wide.view()->minimumWidth(),
             expected + wide.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, wide.view()));
}

// The wheel over a box without the focus leaves its value alone and goes on to the pane; with the focus
// it turns the value as usual.
void TestControlHelpers::unfocusedWheelScrollsThePane()
{
    QScrollArea area;
    area.resize(200, 120);
    auto *inner = new QWidget;
    auto *layout = new QVBoxLayout(inner);
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("AND"), QStringLiteral("OR"), QStringLiteral("DONE")});
    // The middle entry has a neighbour on both sides, so a turn of the wheel in either direction
    // would change it.
    combo->setCurrentIndex(1);
    auto *spin = new QSpinBox;
    spin->setValue(5);
    auto *edit = new QLineEdit;
    layout->addWidget(edit);
    layout->addWidget(combo);
    layout->addWidget(spin);
    // Makes the contents much taller than the pane's 120, so that there is something to scroll.
    layout->addSpacing(1000);
    area.setWidget(inner);
    ignoreUnfocusedWheel(combo);
    ignoreUnfocusedWheel(spin);
    area.show();
    area.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&area));
    // Combo boxes normally take the focus from the wheel as well. StrongFocus leaves that out;
    // otherwise the wheel itself could give the box the focus and then change its value.
    QCOMPARE(combo->focusPolicy(), Qt::StrongFocus);
    // Puts the focus elsewhere explicitly, since activating the window may already have given it
    // to one of the boxes.
    edit->setFocus();
    QVERIFY(edit->hasFocus());

    // A wheel event the box leaves unaccepted is one the application hands on to the pane (real wheel
    // events only: a sent one stops where it is sent).
    auto wheel = [](QWidget *w) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        // An angle of -120 is one notch downwards, which moves a combo box to its next entry.
        QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
        return event.isAccepted();
    };
    // Not accepted means that the box passed the event on. The unchanged values below show that it
    // did not react to it first.
    QVERIFY(!wheel(combo));
    QVERIFY(!wheel(spin));
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(spin->value(), 5);

    combo->setFocus();
    QVERIFY(combo->hasFocus());
    QVERIFY(wheel(combo));
    // One notch with the focus moves from entry 1 to entry 2, so the filter has not switched the
    // wheel off altogether.
    QCOMPARE(combo->currentIndex(), 2);
}

// Widgets need a QApplication, which this main function sets up before it runs the slots.
QTEST_MAIN(TestControlHelpers)
#include "tst_controlhelpers.moc"
