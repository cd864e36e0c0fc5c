/*
 * Drives a main window through clicks on its navigation entries and checks what opens, closes, is
 * asked and is sent as a result. Fake module windows and a fake web view record how they are used;
 * the counts sit in static members, which init() zeroes before a test starts. A typical test
 * builds a fixture, registers factories and hooks by module number, clicks, then compares the
 * session, the registry, the pictures and the requests that reached the test server. Message boxes
 * are answered ahead of time, so a result has to be queued before the click that raises one.
 * Restarts and process ends are read from the fixture's lists, except in the last test, which
 * starts a real script.
 */
#include "MainWindowFixture.h"

#include "shell/ConsoleApplication.h"
#include "shell/ModuleLeave.h"

#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace QVWebServices;

namespace {

// A module window with the slots the main window calls on module windows.
class FakeModule : public QWidget
{
    Q_OBJECT
public:
    explicit FakeModule(QWidget *parent) : QWidget(parent) { ++made; }
    ~FakeModule() override { ++freed; }

    // Static, so the counts can still be read after the windows are destroyed. They add up over
    // all instances, GuardedModule included, and hold for one test only because init() zeroes
    // them.
    static inline int made = 0;
    static inline int freed = 0;
    static inline int resets = 0;

    // The token of the latest Init() call. It is cleared before a test, so an empty value there
    // means that Init() has not passed one on.
    static inline QString initToken;

    void ResetCriteria() { ++resets; }
    void Init(const QString &token) { initToken = token; }
};

// A module window holding unsaved work: it answers the main window's question as the test says.
class GuardedModule : public FakeModule, public ModuleLeaveGuard
{
public:
    using FakeModule::FakeModule;
    // Counts the question before answering it, so a test can tell being asked once from being
    // asked twice on the same way out.
    bool mayLeaveModule() override
    {
        ++asked;
        return allow;
    }

    static inline int asked = 0;
    // Refuses by default: a test in which the window may go has to set this before the click.
    static inline bool allow = false;
};

// Records the calls of the main window in order instead of showing a page. The lists grow by one
// per call, so comparing a whole list also catches a call too many.
class FakeWebModule : public WebModuleView
{
public:
    // The browser widget becomes a child of parent, which deletes it; this class keeps a plain
    // pointer. If ended is given, the flag has to stay valid until the destructor has run.
    explicit FakeWebModule(QWidget *parent, bool *ended = nullptr)
        : m_browser(new QWidget(parent)), m_ended(ended)
    {
    }
    ~FakeWebModule() override
    {
        // The flag lives outside the object so that it can be read once the object is gone.
        if (m_ended)
            *m_ended = true;
    }

    QWidget *WebBrowser() const override { return m_browser; }
    void LoadWebModule() override
    {
        // Takes the address from the session at the moment of the call, so a test sees which
        // address was in force then. The load counts as finished at once; there is no later signal
        // to wait for.
        loads.append(Session().WebModuleURL);
        WebModuleLoaded = true;
    }
    void SetWebMediaPlaying(bool play) override { media.append(play); }
    void SetContextMenuTrimming(bool on) override { trimming.append(on); }
    void lblVersionMouseDown(Qt::MouseButton, Qt::KeyboardModifiers) override {}

    QStringList loads;
    QList<bool> media;
    QList<bool> trimming;

private:
    QWidget *m_browser;
    bool *m_ended;
};

// Loads through QPixmap so that the expected picture goes through the same conversion as the one a
// label holds. The images are then compared by their pixels.
QImage skinPicture(const MainWindowFixture &f, const QString &name)
{
    return QPixmap(f.skinFolder() + name).toImage();
}

// Finds the control that takes the mouse for a module, while imageOf() finds the one that shows
// its picture. Returns null if the menu has no such module; with duplicates the last one wins.
TNavPicture *entryOf(const TfrmMain &window, int moduleId)
{
    TNavPicture *found = nullptr;
    for (qsizetype i = 0; i < window.ModuleLabels.size(); ++i) {
        if (controlTag(window.ModuleLabels.at(i)) == moduleId)
            found = window.ModuleLabels.at(i);
    }
    return found;
}

// Null if the module is not in the menu. The tests use the result without a check, so they ask
// only for modules they have put in the categories.
TNavPicture *imageOf(const TfrmMain &window, int moduleId)
{
    TNavPicture *found = nullptr;
    for (TNavPicture *image : window.ModuleImages) {
        if (controlTag(image) == moduleId)
            found = image;
    }
    return found;
}

// The click goes to the middle of the entry, so the entry needs an area. If the entry is missing,
// QVERIFY2 records the failure but returns from this helper only; the calling test carries on with
// its next line.
void click(const TfrmMain &window, int moduleId, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    TNavPicture *entry = entryOf(window, moduleId);
    QVERIFY2(entry, qPrintable(QStringLiteral("no entry for module %1").arg(moduleId)));
    QTest::mouseClick(entry, Qt::LeftButton, modifiers);
}

// A logged-in main window with the navigation built from the categories.
struct NavigationFixture : MainWindowFixture
{
    // As a member of the derived struct, the window is created after the base fixture and
    // destroyed before it.
    TfrmMain window;

    explicit NavigationFixture(const QList<QPair<int, QList<int>>> &categories, int currentModule = 0)
    {
        logIn(window);
        // Has to come before BuildModuleMenu(), which gives the current module its first picture
        // and the others their second. With the default of 0 no entry in these tests is the
        // current one.
        Session().CurrentModuleType = currentModule;
        setModules(categories);
        window.BuildModuleMenu();
        window.show();
        // A window that is not exposed in time only causes a warning; the test still runs.
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("The main window was not exposed");
    }
};

} // namespace

class TestNavigation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void entriesFromModuleCategories();
    void unknownModulesHaveNoPicture();
    void missingPictureIsDrawn();
    void mouseOverShowsThirdPicture();
    void openModuleThroughRegistry();
    void unregisteredModuleSaysSo();
    void ctrlResetsDeploymentCriteria();
    void userManagerIsInitialised();
    void failingModuleGivesWindowBack();
    void tutorialOpensOnlyWebAddresses_data();
    void tutorialOpensOnlyWebAddresses();
    void logoutRestartsWithoutSecrets();
    void logoutWithUnsavedWebChangesAnsweredNo();
    void moduleWindowIsAskedBeforeItGoes_data();
    void moduleWindowIsAskedBeforeItGoes();
    void noValidStartModule();
    void webModuleInMainWindow();
    void restartEndsWebEngineFirst();
    void restartedConsoleInheritsOnlyStandardDescriptors();
};

void TestNavigation::initTestCase()
{
    isolateRuntimeFolder();
}

// Runs before each data row as well as before each plain test. Without it, the count of one
// question in moduleWindowIsAskedBeforeItGoes() would hold for the first row only.
void TestNavigation::init()
{
    FakeModule::made = 0;
    FakeModule::freed = 0;
    FakeModule::resets = 0;
    FakeModule::initToken.clear();
    GuardedModule::asked = 0;
    GuardedModule::allow = false;
}

// Qt Test calls this even after a failed check, which leaves the test function early and would
// skip a reset written at its end. The fixture and window of the test are already destroyed by
// then.
void TestNavigation::cleanup()
{
    MainWindowFixture::reset();
}

void TestNavigation::entriesFromModuleCategories()
{
    // Each pair is a category and its modules, in menu order. Module 2 is the current one; -1 and
    // -2 are the tutorial and logout entries.
    NavigationFixture f({{1, {1, 2}}, {3, {9}}, {-1, {-1, -2}}}, 2);
    TfrmMain &window = f.window;

    QList<int> tags;
    QList<int> tops;
    for (TNavPicture *image : window.ModuleImages) {
        tags << controlTag(image);
        tops << image->y();
    }
    QCOMPARE(tags, (QList<int>{1, 2, 9, -1, -2}));
    // Headers 25 pixels, entries 23, 10 between categories, from 60 down.
    QCOMPARE(tops, (QList<int>{85, 108, 166, 224, 247}));
    QCOMPARE(window.ModuleLabels.size(), window.ModuleImages.size());
    // Labels and images are parallel lists: the same index means the same module and the same
    // rectangle, so the mouse meets the label exactly where the picture is seen.
    for (qsizetype i = 0; i < window.ModuleLabels.size(); ++i) {
        QCOMPARE(window.ModuleLabels.at(i)->geometry(), window.ModuleImages.at(i)->geometry());
        QCOMPARE(controlTag(window.ModuleLabels.at(i)), tags.at(i));
    }

    // Headers are found by object name, which is "imgCategory" followed by the category number
    // with its sign.
    auto *services = window.pnlLeft()->findChild<QLabel *>(QStringLiteral("imgCategory1"));
    QVERIFY(services);
    QCOMPARE(services->y(), 60);
    QCOMPARE(services->pixmap().toImage(), skinPicture(f, QStringLiteral("menu-services.gif")));
    auto *system = window.pnlLeft()->findChild<QLabel *>(QStringLiteral("imgCategory-1"));
    QVERIFY(system);
    QCOMPARE(system->y(), 199);
    QCOMPARE(system->pixmap().toImage(), skinPicture(f, QStringLiteral("menu-system.gif")));

    // The current module shows its first picture, the others their second.
    QCOMPARE(imageOf(window, 2)->pixmap().toImage(), skinPicture(f, QStringLiteral("menu-btnlm1.gif")));
    QCOMPARE(imageOf(window, 1)->pixmap().toImage(), skinPicture(f, QStringLiteral("menu-btnsam2.gif")));
    QCOMPARE(imageOf(window, -2)->pixmap().toImage(), skinPicture(f, QStringLiteral("menu-btnlog2.gif")));
    QCOMPARE(imageOf(window, -1)->pixmap().toImage(), skinPicture(f, QStringLiteral("menu-btntut2.gif")));
}

void TestNavigation::unknownModulesHaveNoPicture()
{
    NavigationFixture f({{7, {4, 30}}, {-1, {-1, -2}}});
    TfrmMain &window = f.window;
    QVERIFY(imageOf(window, 4)->pixmap().isNull());
    QVERIFY(imageOf(window, 30)->pixmap().isNull());
    // A category the skin has no header for gets an empty header.
    auto *header = window.pnlLeft()->findChild<QLabel *>(QStringLiteral("imgCategory7"));
    QVERIFY(header);
    QVERIFY(header->pixmap().isNull());
    // A module without a picture of its own causes no request. This differs from
    // missingPictureIsDrawn(), where a known picture is absent from the skin folder and the server
    // is asked.
    QCOMPARE(f.server.requestCount(), 0);

    const QString statusBefore = window.panelText(2);
    // Without a picture the entry gets a definite size here, so that the click at its middle,
    // about (85, 10), falls inside it.
    imageOf(window, 30)->resize(170, 20);
    entryOf(window, 30)->resize(170, 20);
    click(window, 30);
    // The session moves to module 30 although no window opens, and the status text stays as it
    // was. Module 9 in unregisteredModuleSaysSo() does get a message.
    QCOMPARE(Session().CurrentModuleType, 30);
    QCOMPARE(window.pnlMain()->findChildren<FakeModule *>().size(), 0);
    QCOMPARE(window.panelText(2), statusBefore);
}

void TestNavigation::missingPictureIsDrawn()
{
    // Uses the plain fixture because the pictures have to be gone before BuildModuleMenu() runs,
    // and NavigationFixture calls that in its constructor.
    MainWindowFixture f;
    for (const QString &name : QDir(f.skinFolder()).entryList({QStringLiteral("menu-btnlm*")}))
        QVERIFY(QFile::remove(f.skinFolder() + name));
    TfrmMain window;
    f.logIn(window);
    f.setModules({{1, {2}}, {-1, {-1, -2}}});
    window.BuildModuleMenu();

    // The picture is asked of the server first; it has none.
    QCOMPARE(f.server.requestCount(), 1);
    QCOMPARE(f.server.lastRequest().path, QByteArray("/qvws/skins/test/menu-btnlm2.gif"));
    const QImage drawn = imageOf(window, 2)->pixmap().toImage();
    QCOMPARE(drawn.size(), QSize(172, 15));
    QCOMPARE(drawn.pixelColor(0, 0), QColor(0xDA, 0xDF, 0xE6));
    // Something is written from x 29 on, nothing before it.
    bool inked = false;
    // Any pixel that differs from the background counts as writing, so the check does not depend
    // on the font. Both loops stop at the first such pixel.
    for (int x = 29; x < 172 && !inked; ++x) {
        for (int y = 0; y < 15 && !inked; ++y)
            inked = drawn.pixelColor(x, y) != QColor(0xDA, 0xDF, 0xE6);
    }
    QVERIFY(inked);
    // Column 10 stands for the margin left of the writing and is checked over the full height of
    // 15.
    for (int y = 0; y < 15; ++y)
        QCOMPARE(drawn.pixelColor(10, y), QColor(0xDA, 0xDF, 0xE6));
    // The entry takes the size of the drawn picture, so it can still be clicked.
    QCOMPARE(entryOf(window, 2)->size(), QSize(172, 15));
}

void TestNavigation::mouseOverShowsThirdPicture()
{
    NavigationFixture f({{1, {2}}, {-1, {-1, -2}}});
    TfrmMain &window = f.window;
    TNavPicture *label = entryOf(window, 2);
    // The event is built and sent directly, so the result does not depend on where the real
    // pointer is. It goes to the label, but the picture changes on the image that belongs to it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(label, &enter);
    QCOMPARE(imageOf(window, 2)->HelpKeyword, QStringLiteral("over"));
    QCOMPARE(imageOf(window, 2)->pixmap().toImage(), skinPicture(f, QStringLiteral("menu-btnlm3.gif")));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(label, &leave);
    QCOMPARE(imageOf(window, 2)->pixmap().toImage(), skinPicture(f, QStringLiteral("menu-btnlm2.gif")));
}

void TestNavigation::openModuleThroughRegistry()
{
    NavigationFixture f({{1, {2, 16}}, {-1, {-1, -2}}});
    TfrmMain &window = f.window;
    QWidget *madeFor = nullptr;
    ModuleRegistry::registerModule(2, [&](QWidget *parent) {
        madeFor = parent;
        return new FakeModule(parent);
    });
    ModuleRegistry::registerModule(16, [](QWidget *parent) { return new FakeModule(parent); });

    click(window, 2);
    QCOMPARE(Session().CurrentModuleType, 2);
    QCOMPARE(madeFor, window.pnlMain());
    // The registry holds one slot per module. Its data() is the open window, or null once that
    // window has been destroyed.
    auto *module = qobject_cast<FakeModule *>(ModuleRegistry::formVariable(2)->data());
    QVERIFY(module);
    QCOMPARE(module->parentWidget(), window.pnlMain());
    QCOMPARE(module->pos(), QPoint(0, 0));
    QVERIFY(module->isVisible());
    QCOMPARE(ModuleRegistry::moduleWindow<FakeModule>(2), module);
    // The entry of the open module shows its first picture.
    QCOMPARE(imageOf(window, 2)->pixmap().toImage(), skinPicture(f, QStringLiteral("menu-btnlm1.gif")));
    // Opening must leave the window usable and without a wait cursor;
    // failingModuleGivesWindowBack() checks the same after an exception.
    QVERIFY(window.isEnabled());
    QVERIFY(!QApplication::overrideCursor());

    // The open module again: nothing happens.
    click(window, 2);
    QCOMPARE(FakeModule::made, 1);

    // Another module frees the first one.
    QPointer<FakeModule> first = module;
    // The QPointer turns null when the window is destroyed, so the check after the click shows
    // that the old window is really gone and not just hidden.
    click(window, 16);
    QVERIFY(!first);
    QVERIFY(!ModuleRegistry::formVariable(2)->data());
    QVERIFY(ModuleRegistry::formVariable(16)->data());
    QCOMPARE(imageOf(window, 2)->pixmap().toImage(), skinPicture(f, QStringLiteral("menu-btnlm2.gif")));

    // Asked to reopen (as the host does), the open module opens anew.
    window.ForceReopen = true;
    click(window, 16);
    // Made: module 2, module 16, then 16 again, which is three. Freed: module 2 and the first 16.
    // The request to reopen is used up by one click, so the flag is false again.
    QCOMPARE(FakeModule::made, 3);
    QCOMPARE(FakeModule::freed, 2);
    QVERIFY(!window.ForceReopen);
}

void TestNavigation::unregisteredModuleSaysSo()
{
    NavigationFixture f({{3, {9, 2}}, {-1, {-1, -2}}});
    TfrmMain &window = f.window;
    click(window, 9);
    // The session moves to the module even though there is nothing to show for it.
    QCOMPARE(Session().CurrentModuleType, 9);
    QVERIFY(window.panelText(2).contains(QLatin1String("Module not available")));
    QVERIFY(window.panelText(2).contains(QLatin1String("Module 9")));
    QVERIFY(!ModuleRegistry::formVariable(9)->data());
    QVERIFY(window.isEnabled());
    // The page says it too, as plain text since the name is the server's.
    auto *page = window.findChild<QLabel *>(QStringLiteral("lblModuleNotAvailable"));
    QVERIFY(page);
    QVERIFY(page->isVisibleTo(&window));
    QCOMPARE(page->textFormat(), Qt::PlainText);
    QVERIFY(page->text().startsWith(QLatin1String("Module not available: Module 9")));
    QCOMPARE(page->size(), window.pnlMain()->size());

    // A module that has a window takes the page's place.
    ModuleRegistry::registerModule(2, [](QWidget *parent) { return new FakeModule(parent); });
    click(window, 2);
    // Polls while events are processed, so the page may also go by a deferred delete instead of
    // within the click.
    QTRY_VERIFY(!window.findChild<QLabel *>(QStringLiteral("lblModuleNotAvailable")));
}

// Only module 19 together with Ctrl reaches the hook. The count goes to 1 on the first click and
// has to stay there for the two others.
void TestNavigation::ctrlResetsDeploymentCriteria()
{
    NavigationFixture f({{1, {19, 2}}, {-1, {-1, -2}}});
    TfrmMain &window = f.window;
    ModuleRegistry::registerModule(19, [](QWidget *parent) { return new FakeModule(parent); });
    ModuleRegistry::registerModule(2, [](QWidget *parent) { return new FakeModule(parent); });
    // The hook gets a bare QWidget, so the type is checked before the cast. A failed QVERIFY
    // returns from the lambda, and ResetCriteria() is then not called.
    moduleHooks().resetDeploymentCriteria = [](QWidget *w) {
        QVERIFY(qobject_cast<FakeModule *>(w));
        static_cast<FakeModule *>(w)->ResetCriteria();
    };

    click(window, 19, Qt::ControlModifier);
    QCOMPARE(FakeModule::resets, 1);
    click(window, 2, Qt::ControlModifier); // Ctrl means nothing to other modules
    QCOMPARE(FakeModule::resets, 1);
    // Module 19 was replaced by module 2, so this click creates its window anew. The unchanged
    // count shows that opening alone resets nothing.
    click(window, 19);
    QCOMPARE(FakeModule::resets, 1);
}

void TestNavigation::userManagerIsInitialised()
{
    NavigationFixture f({{2, {8}}, {-1, {-1, -2}}});
    // Passes the token on to the window. InitUserManForm() must not get here while module 8 has no
    // window, which the empty initToken checks first.
    moduleHooks().initUserManager = [](QWidget *w, const QString &token) {
        QVERIFY(qobject_cast<FakeModule *>(w));
        static_cast<FakeModule *>(w)->Init(token);
    };
    f.window.InitUserManForm(); // no window yet: nothing
    QVERIFY(FakeModule::initToken.isEmpty());
    // The user manager calls back from its show handler.
    ModuleRegistry::registerModule(8, [](QWidget *parent) { return new FakeModule(parent); });
    click(f.window, 8);
    f.window.InitUserManForm();
    // The test never sets this token itself; it comes from the fixture's set-up and reaches the
    // window through the hook.
    QCOMPARE(FakeModule::initToken, QStringLiteral("tok-1"));
}

void TestNavigation::failingModuleGivesWindowBack()
{
    NavigationFixture f({{1, {2}}, {-1, {-1, -2}}});
    TfrmMain &window = f.window;
    window.InstallAppExceptionHandler();
    // The return type is spelled out because a lambda that only throws would be taken to return
    // void, which does not fit a factory.
    ModuleRegistry::registerModule(2, [](QWidget *) -> QWidget * {
        throw std::runtime_error("Lists: the list store is not reachable");
    });
    ModalSeam::queueResult(ModalResult::Ok);

    click(window, 2);

    // The part before the colon is replaced: "Lists: the list store is not reachable" is shown as
    // "Error:the list store is not reachable", with no space after the colon.
    QCOMPARE(ModalSeam::lastShown().text, QStringLiteral("Error:the list store is not reachable"));
    QVERIFY(window.isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!ModuleRegistry::formVariable(2)->data());
    // No busy window is left behind.
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY(!top->isVisible() || top == &window);
}

void TestNavigation::tutorialOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("address");
    // Whether the address is handed to the opener at all. Where this is false the opener is not
    // called, so programFound has no effect in those rows.
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("programFound"); // whether the system has a program for the address
    QTest::newRow("https") << "https://support.example/tutorial" << true << true;
    QTest::newRow("http") << "http://support.example/tutorial" << true << true;
    QTest::newRow("no program for it") << "https://support.example/tutorial" << true << false;
    QTest::newRow("a local file") << "file:///etc/passwd" << false << true;
    QTest::newRow("a script") << "javascript:alert(1)" << false << true;
    QTest::newRow("a program") << "/usr/bin/xterm" << false << true;
    QTest::newRow("none") << "" << false << true;
}

void TestNavigation::tutorialOpensOnlyWebAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);
    QFETCH(bool, programFound);
    NavigationFixture f({{1, {2}}, {-1, {-1, -2}}}, 2);
    // Stands in for the system's opener: it records the address, and its return value says whether
    // a program took it.
    setAddressOpener([&](const QUrl &url) {
        f.opened.append(url);
        return programFound;
    });
    Session().SkinInfo->SupportURL = address;
    // The user is told in two cases: the address was refused, or it was handed over and no program
    // took it. For "https" both parts are false and no box may appear; for "no program for it" the
    // second is true.
    const bool told = !opened || !programFound;
    if (told)
        ModalSeam::queueResult(ModalResult::Ok);
    click(f.window, -1);
    QCOMPARE(f.opened.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(f.opened.constFirst(), QUrl(address));
    // The user hears when nothing could open the tutorial.
    QCOMPARE(ModalSeam::shownCount(), told ? 1 : 0);
    if (told)
        QVERIFY2(ModalSeam::lastShown().text.startsWith(QLatin1String("The tutorial could not be opened")),
                 qPrintable(ModalSeam::lastShown().text));
    // Nothing else changes.
    QCOMPARE(Session().CurrentModuleType, 2);
}

void TestNavigation::logoutRestartsWithoutSecrets()
{
    NavigationFixture f({{1, {2}}, {-1, {-1, -2}}});
    TfrmMain &window = f.window;
    f.server.on(QStringLiteral("Logout")).respond({});
    ModuleRegistry::registerModule(2, [](QWidget *parent) { return new FakeModule(parent); });
    // Fills in all the command line values a restart could pass on, so that the check of the
    // arguments below has something to find.
    window.CmdServicePath = f.server.url();
    window.CmdUser = QStringLiteral("alice");
    window.CmdPassword = QStringLiteral("hunter2");
    window.CmdToken = QStringLiteral("tok-secret");
    window.HostWindow = 4711;
    click(window, 2);
    QCOMPARE(FakeModule::made, 1);

    click(window, -2);

    QCOMPARE(FakeModule::freed, 1);
    QCOMPARE(f.server.requestCount(QStringLiteral("Logout")), 1);
    QVERIFY(!Session().LoggedIn);
    QCOMPARE(f.starts.size(), 1);
    // The whole list is compared, so a user, password or token passed to the new console would
    // fail here. Only the service path and the host window go along.
    QCOMPARE(f.starts.constFirst().arguments,
             (QStringList{QStringLiteral("wspath:") + f.server.url(), QStringLiteral("axwnd:4711")}));
    QCOMPARE(f.starts.constFirst().folder, window.ProgramFolder);
    // Closing after the logout does not log out a second time.
    QCOMPARE(f.endCodes, QList<int>{0});
    QCOMPARE(f.server.requestCount(QStringLiteral("Logout")), 1);
}

void TestNavigation::logoutWithUnsavedWebChangesAnsweredNo()
{
    // The question names the web module (type 3) as the navigation does.
    NavigationFixture f({{1, {2, 3}}, {-1, {-1, -2}}});
    TfrmMain &window = f.window;
    ModuleRegistry::registerModule(2, [](QWidget *parent) { return new FakeModule(parent); });
    click(window, 2);
    // These are shared variables and not members of the window. They make module 3 count as
    // unsaved although module 2 is the one that is open.
    WebModuleDirty = true;
    DirtyDocuments = QStringList{QStringLiteral("DOC1")};

    ModalSeam::queueResult(ModalResult::No);
    click(window, -2);

    QCOMPARE(ModalSeam::lastShown().text,
             QStringLiteral("You have unsaved changes in Module 3.  Are you sure you want to Logout?"));
    QCOMPARE(Session().CurrentModuleType, 2);
    QVERIFY(ModuleRegistry::formVariable(2)->data());
    QVERIFY(Session().LoggedIn);
    // Answering No discards nothing: the changes still count as unsaved, and the server has not
    // been asked to log out.
    QVERIFY(WebModuleDirty);
    QCOMPARE(f.server.requestCount(QStringLiteral("Logout")), 0);
    QVERIFY(f.starts.isEmpty());
    QVERIFY(f.endCodes.isEmpty());
}

void TestNavigation::moduleWindowIsAskedBeforeItGoes_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("allow");
    // Gives six rows: each way out is tried once with the window refusing and once with it
    // agreeing.
    for (const char *way : {"another module", "logout", "close"}) {
        QTest::addRow("%s, kept", way) << QString::fromLatin1(way) << false;
        QTest::addRow("%s, left", way) << QString::fromLatin1(way) << true;
    }
}

void TestNavigation::moduleWindowIsAskedBeforeItGoes()
{
    QFETCH(QString, way);
    QFETCH(bool, allow);
    NavigationFixture f({{1, {2, 16}}, {-1, {-1, -2}}});
    TfrmMain &window = f.window;
    f.server.on(QStringLiteral("Logout")).respond({});
    ModuleRegistry::registerModule(2, [](QWidget *parent) { return new FakeModule(parent); });
    // Only module 16 can object to being left, since FakeModule alone does not implement
    // ModuleLeaveGuard.
    ModuleRegistry::registerModule(16, [](QWidget *parent) { return new GuardedModule(parent); });
    click(window, 16);
    QPointer<QWidget> module = ModuleRegistry::formVariable(16)->data();
    QVERIFY(module);
    // Both pictures are taken before the attempt to leave, so a refusal is compared with what was
    // really shown and not with file names.
    const QImage openPicture = imageOf(window, 16)->pixmap().toImage();
    const QImage otherPicture = imageOf(window, 2)->pixmap().toImage();

    GuardedModule::allow = allow;
    if (way == QLatin1String("another module"))
        click(window, 2);
    else if (way == QLatin1String("logout"))
        click(window, -2);
    else
        window.close();

    // Also holds for a logout, which goes on to end the console: a second question on the way
    // would make this 2.
    QCOMPARE(GuardedModule::asked, 1);
    if (!allow) {
        // The module stays open and the navigation on it; nothing of the way out has happened.
        QVERIFY(module && module->isVisible());
        QCOMPARE(Session().CurrentModuleType, 16);
        QCOMPARE(imageOf(window, 16)->pixmap().toImage(), openPicture);
        QCOMPARE(imageOf(window, 2)->pixmap().toImage(), otherPicture);
        QVERIFY(Session().LoggedIn);
        QVERIFY(window.isVisible());
        QCOMPARE(f.server.requestCount(QStringLiteral("Logout")), 0);
        QVERIFY(f.starts.isEmpty());
        QVERIFY(f.endCodes.isEmpty());
        return;
    }
    // Null only once the window has been destroyed; a window that was merely hidden would still
    // fail here.
    QVERIFY(!module);
    if (way == QLatin1String("another module")) {
        QCOMPARE(Session().CurrentModuleType, 2);
        QVERIFY(ModuleRegistry::formVariable(2)->data());
    } else {
        // Logged out and ended (a logout also starts the console anew).
        QCOMPARE(f.server.requestCount(QStringLiteral("Logout")), 1);
        QCOMPARE(f.endCodes, QList<int>{0});
        QCOMPARE(f.starts.size(), way == QLatin1String("logout") ? 1 : 0);
    }
}

void TestNavigation::noValidStartModule()
{
    NavigationFixture f({{1, {2}}, {-1, {-1, -2}}});
    Session().CurrentModuleType = -1;
    ModalSeam::queueResult(ModalResult::Ok);
    // Calls OpenModule() directly, since a click on entry -1 opens the tutorial instead.
    f.window.OpenModule(-1, false);
    QVERIFY(ModalSeam::lastShown().text.startsWith(
        QLatin1String("This account does not have a valid starting module.")));
    QCOMPARE(f.endCodes, QList<int>{0});
}

void TestNavigation::webModuleInMainWindow()
{
    // Uses the plain fixture because the hooks have to be in place before FormCreate(), which
    // obtains the web module through them.
    MainWindowFixture f;
    TfrmMain window;
    f.logIn(window);
    f.setModules({{1, {3, 2}}, {-1, {-1, -2}}});
    ModuleRegistry::registerModule(2, [](QWidget *parent) { return new FakeModule(parent); });
    auto owned = std::make_unique<FakeWebModule>(window.pnlWebPanel());
    // The window takes over the object when the hook runs. This plain pointer is for looking only
    // and is valid as long as the window keeps its web module.
    FakeWebModule *web = owned.get();
    // Moves the object out, so the hook can deliver it once; a second call would return null.
    shellWindowHooks().createWebModule = [&](TfrmMain &, QWidget *) -> std::unique_ptr<WebModuleView> {
        return std::move(owned);
    };
    f.serveStartup();
    window.setArguments({QStringLiteral("korvanta_mhclient")});
    shellWindowHooks().webServiceBasePath = [&](const TCommandLineOptions &, const QString &) {
        return f.basePath();
    };
    window.FormCreate();
    QCOMPARE(window.WebModule(), web);
    QVERIFY(!web->WebBrowser()->isVisible());
    Session().LoggedIn = true;
    window.BuildModuleMenu();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Another module first: the web module loads in the background, hidden.
    click(window, 2);
    const QString moduleUrl = f.basePath() + QStringLiteral("creativebuilder");
    QCOMPARE(web->loads, QStringList{moduleUrl});
    QVERIFY(!window.pnlWebBrowser()->isVisible());
    QVERIFY(window.pnlMain()->isVisible());
    QCOMPARE(web->media, QList<bool>{false});

    click(window, 3);
    QVERIFY(!window.pnlMain()->isVisible());
    QVERIFY(window.pnlWebBrowser()->isVisible());
    QVERIFY(window.pnlBanner()->isVisible());
    QVERIFY(web->WebBrowser()->isVisible());
    // Opening module 3 calls LoadWebModule() again, although the background load has already set
    // WebModuleLoaded. So the loads go from one to two here and stay at two when module 2 is
    // opened again.
    QCOMPARE(web->loads, (QStringList{moduleUrl, moduleUrl}));
    QCOMPARE(web->media, (QList<bool>{false, true}));
    QCOMPARE(web->trimming, QList<bool>{true});
    QVERIFY(!ModuleRegistry::formVariable(2)->data());

    // Back to a module window: the page stays, its media stop.
    click(window, 2);
    QCOMPARE(web->loads.size(), 2);
    QCOMPARE(web->media, (QList<bool>{false, true, false}));
    QVERIFY(window.pnlMain()->isVisible());
    QVERIFY(!window.pnlWebBrowser()->isVisible());
}

void TestNavigation::restartEndsWebEngineFirst()
{
    MainWindowFixture f;
    TfrmMain window;
    f.logIn(window);
    f.setModules({{1, {2}}, {-1, {-1, -2}}});
    f.server.on(QStringLiteral("Logout")).respond({});
    bool ended = false;
    auto owned = std::make_unique<FakeWebModule>(window.pnlWebPanel(), &ended);
    shellWindowHooks().createWebModule = [&](TfrmMain &, QWidget *) -> std::unique_ptr<WebModuleView> {
        return std::move(owned);
    };
    f.serveStartup();
    window.setArguments({QStringLiteral("korvanta_mhclient")});
    shellWindowHooks().webServiceBasePath = [&](const TCommandLineOptions &, const QString &) {
        return f.basePath();
    };
    window.FormCreate();
    QVERIFY(window.WebModule());
    Session().LoggedIn = true;
    window.BuildModuleMenu();
    window.show();
    // Holds the value of ended at the moment the process would end. Looking at ended after the
    // click would show that the engine is gone, but not that it went first.
    QList<bool> endedAtEnd;
    // Replaces the handler in force, so it has to add the code to endCodes itself for the check
    // below to work.
    setEndProcessHandler([&](int code) {
        f.endCodes.append(code);
        endedAtEnd.append(ended);
    });

    click(window, -2);

    QCOMPARE(f.starts.size(), 1);
    QCOMPARE(f.endCodes, QList<int>{0});
    // The engine was ended before the process went, not left running behind it.
    QCOMPARE(endedAtEnd, QList<bool>{true});
    QVERIFY(!window.WebModule());
}

void TestNavigation::restartedConsoleInheritsOnlyStandardDescriptors()
{
    // A descriptor this console holds open without close-on-exec, as an engine's socket may be.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString held = folder.filePath(QStringLiteral("held"));
    // Only creates the file: the temporary QFile closes it again at the end of the statement.
    QVERIFY(QFile(held).open(QIODevice::WriteOnly));
    const int fd = ::open(QFile::encodeName(held).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    constexpr int Inherited = 77;
    // dup2() clears close-on-exec on the copy, so this descriptor would pass to a started program
    // unless it is closed on the way.
    QCOMPARE(::dup2(fd, Inherited), Inherited);
    ::close(fd);

    // The "console" lists the descriptors it has (the listing opens one of its own, 3).
    const QString program = folder.filePath(QStringLiteral("korvanta_mhclient"));
    const QString listing = folder.filePath(QStringLiteral("listing"));
    {
        // The block closes the script before it is started; Linux refuses to run a file that is
        // still open for writing.
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes under another name and renames at the end, so as soon as the listing exists it is
        // complete.
        script.write("#!/bin/sh\nls /proc/self/fd > \"$1.part\" && mv \"$1.part\" \"$1\"\n");
    }
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    // Clears the starter, so that startConsole() launches a real program instead of calling a
    // replacement.
    setConsoleStarter({});

    // Only the folder is passed, with its closing slash, so the script has to bear the console's
    // program name. The listing's path becomes $1 in the script.
    const bool started = startConsole(folder.path() + u'/', {listing});
    ::close(Inherited);
    QVERIFY(started);
    // The script runs on its own after startConsole() returns, so its result is waited for, up to
    // ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(listing), 10000);
    QFile result(listing);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QStringList fds = QString::fromLatin1(result.readAll()).split(u'\n', Qt::SkipEmptyParts);
    fds.sort();
    // An inherited descriptor would add a line "77" after the "3" and make the lists differ.
    QCOMPARE(fds, (QStringList{"0", "1", "2", "3"}));
}

// QTEST_MAIN would create Qt's own application class; here the tests run under ConsoleApplication.
// It has to exist before a test creates a widget. The exit code is zero only if no test failed.
int main(int argc, char *argv[])
{
    ConsoleApplication app(argc, argv);
    TestNavigation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_navigation.moc"
