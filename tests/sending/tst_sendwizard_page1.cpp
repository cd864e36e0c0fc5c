/*
 * These Qt Test cases drive the first page of a three-page send wizard with real widgets, and
 * check the page switcher and the category tree builder on their own. Most page tests build a
 * WizardFixture, which redirects folders, dialogs and error handling to the test and answers the
 * page's SOAP requests from WizardServerState. A test fills that state and the global Session()
 * first, because showing the page is what loads the tree, then clicks or calls hooks and compares
 * widgets, session, collected messages and recorded requests. Failures inside the page don't
 * propagate to the test; they land in a string list that has to be checked. The last test runs the
 * same page against the sandbox server instead of the fixture.
 */
#include "SandboxState.h"
#include "server/WsFixture.h"
#include "support/AppFailures.h"
#include "support/NamedControl.h"
#include "support/SandboxLogin.h"

#include "sending/SendingModule.h"
#include "sending/wizard/TStepFlipper.h"
#include "sending/wizard/frmSendMsg.h"
#include "sending/wizard/frmSendMsg2.h"
#include "sending/wizard/frmSendMsg3.h"

#include "platform/SystemFolders.h"
#include "shell/ModuleHooks.h"
#include "shell/ModuleRegistry.h"
#include "shell/frmMain.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QMenu>
#include <QMutex>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTreeView>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <stdexcept>

using namespace QVWebServices;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;
using SM = QVWebServices::QVSendMessageSoap;

namespace {

// A parent of 0 puts the category at the top, directly under the tree's root node. The server
// handler also uses this to wrap the creatives it returns for a category.
std::shared_ptr<QVCreativeCategory> category(qint32 id, const QString &name, qint32 parent)
{
    auto c = std::make_shared<QVCreativeCategory>();
    c->ID = id;
    c->Name = name;
    c->ParentID = parent;
    return c;
}

// The fixed values are part of other checks: creativeDetailsArePlainText expects 4 March 2026 in
// the created label, and mainWindowDrivesTheWizard serves a file called thumb.png under the
// creative's id. Change them together.
std::shared_ptr<QVCreative> creative(qint32 id, const QString &name, qint32 categoryId)
{
    auto c = std::make_shared<QVCreative>();
    c->ID = id;
    c->Name = name;
    c->CategoryID = categoryId;
    c->Thumbnail = QStringLiteral("thumb.png");
    c->Created = QDateTime(QDate(2026, 3, 4), QTime(10, 0));
    return c;
}

// The list is marked as a default list whatever it is used for, including the answers to
// GetSelectedLists, so no test can tell default lists from picked ones by this flag.
std::shared_ptr<QVSAMList> samList(qint32 id, const QString &name)
{
    auto l = std::make_shared<QVSAMList>();
    l->ID = id;
    l->Name = name;
    l->IsDefault = true;
    return l;
}

// What page 1 needs of the server, answered from here: the categories, the creatives of each, the
// variables of each creative, the default lists and the stored expanded categories.
struct WizardServerState
{
    // Each handler that reads or writes this state holds the mutex while it does so, and so does
    // standardAccount when it fills the account.
    mutable QMutex mutex;
    ArrayOfQVCreativeCategory categories;
    // Keyed by category ID. The handler reads it with operator[], so a category without an entry
    // is answered with an empty list and not with a failure.
    std::map<qint32, ArrayOfQVCreative> creativesOf;
    // Keyed by creative ID. A creative without an entry is answered with no variables, which is
    // the case in which page 1 refuses to go on.
    std::map<qint32, ArrayOfQVSAMVariable> variablesOf;
    ArrayOfQVSAMList defaultLists;
    // Category IDs in tree order joined by commas, with -1 for the root node: "-1,1,2" means root,
    // 1 and 2 are open.
    QByteArray expanded;
    // Counts the writes of the expanded categories, so a test can tell a page that stored nothing
    // from one that stored the same bytes again.
    int expandedWrites = 0;
    // Every other user data (the message setups) by category and name.
    std::map<std::pair<QString, QString>, QByteArray> userData;
};

// The global handlers and the server's handlers capture this object, so it must outlive the page
// under test. Tests get that by declaring the fixture first: locals are destroyed in reverse
// order, the page before the fixture.
struct WizardFixture : WsFixture
{
    WizardServerState state;
    // Page 2 keeps message setups in the user's folders: these are the test's own.
    QTemporaryDir folders;
    // Texts of failures that reached the application's exception handler. Page code runs inside Qt
    // event handling, so a test sees its exceptions here; a test that expects success checks that
    // the list is empty.
    QStringList failures;
    // Texts of message forms, collected instead of being shown, so no dialog waits for a click.
    QStringList messages;
    // The main window's module panel stands in as the parent of the pages.
    std::unique_ptr<QWidget> panel = std::make_unique<QWidget>();

    WizardFixture()
    {
        // The folders are redirected and the registry and dialog seam cleared before a page can be
        // created, so nothing left by an earlier test is picked up. A test that needs the module
        // registered must therefore call registerSendingModule after building the fixture.
        SetFolderRoots({folders.path(), folders.path(), folders.path()});
        ModuleRegistry::reset();
        ModalSeam::reset();
        collectAppFailures(failures);
        setMessageFormHandler([this](const QString &text) { messages.append(text); });
        // The panel needs a real size because openPage1 gives the page the same one, and the mouse
        // tests click at positions computed from the laid-out rows.
        panel->resize(800, 600);
        serve();
    }
    ~WizardFixture()
    {
        // The panel goes first, with the pages that are still its children, while the handlers,
        // folder roots and server state they may use are still in place. Only then are the
        // handlers that refer to this object's lists replaced by empty ones.
        panel.reset();
        setMessageFormHandler({});
        setAppExceptionHandler({});
        ModalSeam::reset();
        ModuleRegistry::reset();
        SetFolderRoots({});
    }

    void serve()
    {
        // One operation serves two steps of the page. Without GetCreatives it returns the category
        // list that builds the tree; with it, one entry for each requested ID that carries that
        // category's creatives. Those entries have names such as "c2" and parent 0, so a label
        // that shows the real category name must have taken it from the first answer.
        server.on(QStringLiteral("GetCreativeCategoriesEx")).handle([this](const RecordedRequest &request) {
            const auto sent = request.requestAs<SM::GetCreativeCategoriesExRequest>();
            QMutexLocker lock(&state.mutex);
            SM::GetCreativeCategoriesExResponse response;
            if (!sent.GetCreatives) {
                response.result = state.categories;
            } else {
                for (qint32 id : sent.CategoryIDs) {
                    auto answer = category(id, QStringLiteral("c%1").arg(id), 0);
                    answer->Creatives = state.creativesOf[id];
                    response.result.append(answer);
                }
            }
            return TestSoapServer::responseReply(response);
        });
        server.on(QStringLiteral("GetCreativeVariables")).handle([this](const RecordedRequest &request) {
            const auto sent = request.requestAs<SM::GetCreativeVariablesRequest>();
            QMutexLocker lock(&state.mutex);
            return TestSoapServer::responseReply(
                SM::GetCreativeVariablesResponse{state.variablesOf[sent.CreativeID]});
        });
        server.on(QStringLiteral("SAMGetAllLists")).handle([this](const RecordedRequest &) {
            QMutexLocker lock(&state.mutex);
            return TestSoapServer::responseReply(SM::SAMGetAllListsResponse{state.defaultLists});
        });
        // Expanded categories are answered whatever name was sent, and with empty bytes when
        // nothing is stored. Other data that was never stored is answered with a SOAP fault under
        // HTTP status 500, so the caller sees the difference between missing and empty.
        server.on(QStringLiteral("GetUserData")).handle([this](const RecordedRequest &request) {
            const auto sent = request.requestAs<QVCreativeBuilderSoap::GetUserDataRequest>();
            QMutexLocker lock(&state.mutex);
            if (sent.Category == QStringLiteral("ExpandedCreativeCats"))
                return TestSoapServer::responseReply(
                    QVCreativeBuilderSoap::GetUserDataResponse{state.expanded});
            // The lookup uses find and not operator[], which would insert an empty entry and turn
            // the fault for missing data into an empty success on this and later reads.
            const auto found = state.userData.find({sent.Category, sent.Name});
            if (found == state.userData.end())
                return TestSoapServer::xmlReply(TestSoapServer::faultEnvelope(QStringLiteral("No such data"),
                                                                              TestSoapServer::faultDetail(3)),
                                                500);
            return TestSoapServer::responseReply(QVCreativeBuilderSoap::GetUserDataResponse{found->second});
        });
        // What is stored here is returned by the GetUserData handler, so a page closed and opened
        // again within one test reads back its own data.
        server.on(QStringLiteral("SetUserData")).handle([this](const RecordedRequest &request) {
            const auto sent = request.requestAs<QVCreativeBuilderSoap::SetUserDataRequest>();
            QMutexLocker lock(&state.mutex);
            if (sent.Category == QStringLiteral("ExpandedCreativeCats")) {
                state.expanded = sent.Stuff;
                ++state.expandedWrites;
            } else {
                state.userData[{sent.Category, sent.Name}] = sent.Stuff;
            }
            return TestSoapServer::xmlReply(
                TestSoapServer::envelope(TestSoapServer::responseElement(QStringLiteral("SetUserData"), {})));
        });
        // What page 2 asks for when it comes up and builds its rows: nothing of note.
        server.on(QStringLiteral("GetHTMLTemplates")).respondWith(SM::GetHTMLTemplatesResponse{});
        server.on(QStringLiteral("GetTextTemplates")).respondWith(SM::GetTextTemplatesResponse{});
        server.on(QStringLiteral("GetCompatibleFields")).respondWith(SM::GetCompatibleFieldsResponse{});
        server.on(QStringLiteral("GetVariableComboValues")).respondWith(SM::GetVariableComboValuesResponse{});
        server.on(QStringLiteral("GetAttachments")).respondWith(SM::GetAttachmentsResponse{});
        server.on(QStringLiteral("SAMGetSuppressionLists")).respondWith(SM::SAMGetSuppressionListsResponse{});
        // No reply-to address: a from or reply-to row is typed into.
        server.on(QStringLiteral("GetInboundAddresses")).respondWith(SM::GetInboundAddressesResponse{{}, -1});
        // Answers in the order of the requested IDs. A default list gets its own name, such as
        // "Customers" for 101; an ID that is not among the default lists gets a made-up one, such
        // as "List 7".
        server.on(QStringLiteral("GetSelectedLists")).handle([this](const RecordedRequest &request) {
            QMutexLocker lock(&state.mutex);
            SM::GetSelectedListsResponse response;
            for (qint32 id : request.requestAs<SM::GetSelectedListsRequest>().ListIDCollection) {
                QString name = QStringLiteral("List %1").arg(id);
                for (const auto &list : std::as_const(state.defaultLists)) {
                    if (list->ID == id)
                        name = list->Name;
                }
                response.result.append(samList(id, name));
            }
            return TestSoapServer::responseReply(response);
        });
    }

    // Categories 1 (top) > 2 > 3 and 4 (top), the parent of 3 listed after it; creatives in 2 and 4.
    void standardAccount()
    {
        QMutexLocker lock(&state.mutex);
        // The order matters beyond the tree: Session().SelectedCreativeCategoryIndex is a position
        // in this array, not an ID. Position 1 is "Top" (ID 1), 2 is "Child" (ID 2) and 3 is
        // "Other" (ID 4), and the tests set these numbers, so adding or moving a category shifts
        // their meaning.
        state.categories = {category(3, QStringLiteral("Grandchild"), 2),
                            category(1, QStringLiteral("Top"), 0), category(2, QStringLiteral("Child"), 1),
                            category(4, QStringLiteral("Other"), 0)};
        state.creativesOf[1] = {};
        state.creativesOf[2] = {creative(21, QStringLiteral("Spring sale"), 2),
                                creative(22, QStringLiteral("Summer sale"), 2)};
        state.creativesOf[4] = {creative(41, QStringLiteral("Newsletter"), 4)};
        auto variable = std::make_shared<QVSAMVariable>();
        variable->ID = 7;
        variable->Name = QStringLiteral("Subject");
        // Creatives 21 and 41 get a variable and can go on to page 2. Creative 22 is left without
        // one on purpose of the tests that expect Next to be refused.
        state.variablesOf[21] = {variable};
        state.variablesOf[41] = {variable};
    }

    // Loading happens during the show, so server state and session values must be set before this
    // call. The page has the panel as its parent and the returned pointer as its owner, so the
    // pointer must be released before the panel is destroyed.
    std::unique_ptr<TfrmSendMsg> openPage1()
    {
        auto page = std::make_unique<TfrmSendMsg>(panel.get());
        page->resize(panel->size());
        // A child widget becomes visible only together with its parent, so without this the page's
        // show would not take effect.
        panel->show();
        page->show();
        return page;
    }

    // Operation names as the server recorded them, repeats included. Tests compare the full list
    // to prove where loading stopped, or search it to prove that a request was not sent.
    QStringList operations() const
    {
        QStringList result;
        for (const RecordedRequest &request : server.requests())
            result.append(request.operation);
        return result;
    }
};

// The tree as "caption/depth" in tree order.
QStringList treeShape(const TfrmSendMsg &page)
{
    QStringList shape;
    for (const QModelIndex &node : page.treeNodes()) {
        // The depth is the number of valid parents: the root node has none and gives 0, and
        // "Child" below "Top" below the root gives "Child/2".
        int depth = 0;
        for (QModelIndex at = node.parent(); at.isValid(); at = at.parent())
            ++depth;
        shape.append(node.data().toString() + QLatin1Char('/') + QString::number(depth));
    }
    return shape;
}

// Runs the tree builder on a bare model, without a page or server, and reports in the same
// notation as the overload for a page, so both kinds of test can share expected values.
QStringList treeShape(const ArrayOfQVCreativeCategory &categories)
{
    QStandardItemModel model;
    auto *root = new QStandardItem(QStringLiteral("Categories"));
    model.appendRow(root);
    buildCreativeCategoryTree(root, categories);
    QStringList shape;
    // A depth-first walk with an explicit list of nodes still to visit; the front one is taken
    // next.
    QList<std::pair<QStandardItem *, int>> pending{{root, 0}};
    while (!pending.isEmpty()) {
        const auto [item, depth] = pending.takeFirst();
        shape.append(item->text() + QLatin1Char('/') + QString::number(depth));
        // Children are put in front from last to first, so the first child ends up at the front.
        // With A and D below the root, D is prepended and then A, and A with its whole subtree is
        // visited before D.
        for (int r = item->rowCount() - 1; r >= 0; --r)
            pending.prepend({item->child(r), depth + 1});
    }
    return shape;
}

// The names page 2's list box shows, sorted: page 2 may order them as its setup loader reads them.
QStringList shownLists(const TfrmSendMsg &page)
{
    // The text is split at comma and space, so a list name that contains this separator would be
    // counted as two.
    QStringList names = page.page2()->listsText().split(QStringLiteral(", "));
    names.sort();
    return names;
}

// Clicks the row with the mouse and does not set the selection directly, so the page's own
// selection handling runs. The row must be within the visible part of the list, since the click
// goes to the centre of its rectangle in the viewport.
void selectRow(TfrmSendMsg &page, qint32 creativeId)
{
    QTreeWidget *list = page.lvCreatives();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        if (list->topLevelItem(i)->data(0, CreativeIdRole).toInt() == creativeId) {
            const QRect rect = list->visualItemRect(list->topLevelItem(i));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            return;
        }
    }
    // The macro records the failure and returns from this helper only; the calling test goes on
    // with its next statement.
    QFAIL("no such creative row");
}

// A page whose show handler fails once it is on screen.
class FailingPage : public QWidget
{
public:
    using QWidget::QWidget;
    // QWidget::show goes through this virtual method. The base call comes first, so the page is
    // already shown when the exception leaves; hiding does not throw, which lets the next switch
    // put the page away normally.
    void setVisible(bool visible) override
    {
        QWidget::setVisible(visible);
        if (visible)
            throw std::runtime_error("show handler failed");
    }
};

// A page that notes when it is closed.
class ClosingPage : public QWidget
{
public:
    // Keeps a reference to the caller's list, which therefore has to be declared before the pages
    // and outlive them.
    ClosingPage(const QString &name, QStringList &closed) : m_closed(closed) { setObjectName(name); }

protected:
    // Qt sends a close event even to a hidden widget, so the list shows both that the pages were
    // closed before they were freed and in which order.
    void closeEvent(QCloseEvent *event) override
    {
        m_closed.append(objectName());
        QWidget::closeEvent(event);
    }

private:
    QStringList &m_closed;
};

// The object name is what the switcher compares when it looks for a page. Without a parent the
// page belongs to nobody until AddPage moves it into the panel.
QWidget *namedPage(const QString &name, QWidget *parent = nullptr)
{
    auto *page = new QWidget(parent);
    page->setObjectName(name);
    return page;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, initTestCase before the
// others. A slot ending in _data fills the rows for the slot of the same name without the suffix,
// which then runs once for each row.
class TestSendWizardPage1 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void flipperAddsAndPlacesPages();
    void flipperShowsByName();
    void flipperGoesOnAfterAFailingPage();
    void flipperRemovesEveryEntryOfAWindow();
    void flipperFreesItsPagesLastFirst();

    void treeFromAnyOrder_data();
    void treeFromAnyOrder();
    void brokenHierarchyFailsTheBuild_data();
    void brokenHierarchyFailsTheBuild();

    void registeredWithItsPages();
    void firstOpeningSelectsFirstCategory();
    void restoresExpandedCategories_data();
    void restoresExpandedCategories();
    void closingStoresExpandedCategories_data();
    void closingStoresExpandedCategories();
    void creativeDetailsArePlainText();
    void rootSelectionClearsCreatives();
    void unknownCategoryReachesTheHandler();
    void creativeWithoutVariablesStays();
    void nextShowsPage2WithDefaultLists();
    void defaultListsText_data();
    void defaultListsText();
    void treeCommands();
    void comingBackSelectsTheCreative();
    void hostHooksCallThrough();
    void page3SummaryAndPrevious();
    void mainWindowDrivesTheWizard();
    void againstTheSandbox();
};

void TestSendWizardPage1::initTestCase()
{
    // The main window listens for other consoles in the runtime folder: this program gets its own.
    static QTemporaryDir runtime;
    // The environment only stores the path, so the directory object is static and keeps the folder
    // in place until the program ends.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Requests to servers on this machine must go there directly, even when the environment
    // configures a proxy.
    qputenv("no_proxy", "127.0.0.1,localhost");
}

// ---- The page switcher ----

void TestSendWizardPage1::flipperAddsAndPlacesPages()
{
    QWidget panel;
    panel.resize(640, 480);
    QWidget page1;
    {
        // The inner block ends the switcher while page1, a local object, is still alive. The check
        // after the block would fail or crash if the destructor deleted the first page or gave it
        // another parent.
        TStepFlipper flipper(&panel);
        QCOMPARE(flipper.CurrentIndex, 0);
        flipper.Add(&page1);
        QWidget *page2 = namedPage(QStringLiteral("frmSendMsg2"));
        // Moves the page away from the corner first; a new widget may already be at (0, 0), and
        // the position check below would then prove nothing.
        page2->move(30, 40);
        flipper.AddPage(page2);
        // Page 1 keeps its own parent; the added page goes hidden into the panel's corner.
        QCOMPARE(page1.parentWidget(), nullptr);
        QCOMPARE(page2->parentWidget(), &panel);
        QCOMPARE(page2->pos(), QPoint(0, 0));
        QCOMPARE(page2->size(), panel.size());
        QVERIFY(page2->isHidden());
        QCOMPARE(flipper.Pages.size(), 2);
    }
    // Page 1 is left to its owner.
    QCOMPARE(page1.parentWidget(), nullptr);
}

void TestSendWizardPage1::flipperShowsByName()
{
    QWidget panel;
    panel.show();
    auto page1 = std::make_unique<QWidget>(&panel);
    page1->setObjectName(QStringLiteral("frmSendMsg"));
    page1->show();
    TStepFlipper flipper(&panel);
    flipper.Add(page1.get());
    QWidget *held = namedPage(QStringLiteral("frmSendMsg3"));
    flipper.AddPage(held);

    // Another window of that name stands for it: the one held is shown, the one before hidden.
    QWidget stranger;
    // This window is never added to the switcher. It matches because ShowPage compares object
    // names, and it must stay hidden because the page that was added under that name is the one to
    // show.
    stranger.setObjectName(QStringLiteral("frmSendMsg3"));
    flipper.ShowPage(&stranger);
    QVERIFY(!held->isHidden());
    QVERIFY(page1->isHidden());
    QVERIFY(stranger.isHidden());
    QCOMPARE(flipper.CurrentIndex, 1);

    // A name no entry has only hides the current page.
    QWidget nobody;
    nobody.setObjectName(QStringLiteral("frmNowhere"));
    flipper.ShowPage(&nobody);
    QVERIFY(held->isHidden());
    QVERIFY(page1->isHidden());
    QCOMPARE(flipper.CurrentIndex, 1);

    // Two entries of one name both come up; the last one is current.
    QWidget *twin = namedPage(QStringLiteral("frmSendMsg3"));
    // The entries are now page 1 at 0, held at 1 and twin at 2. Showing by name brings up both 1
    // and 2, and the index ends at the last match, 2.
    flipper.AddPage(twin);
    flipper.ShowPage(held);
    QVERIFY(!held->isHidden());
    QVERIFY(!twin->isHidden());
    QCOMPARE(flipper.CurrentIndex, 2);
    flipper.ShowPage(page1.get());
    QVERIFY(!page1->isHidden());
    QVERIFY(twin->isHidden());
    QCOMPARE(flipper.CurrentIndex, 0);
    flipper.Pages.removeFirst(); // page 1 goes with its owner here
}

// Entries 1 and 2 share a name and entry 1 throws while it is shown. The test follows which entry
// becomes current, because that is the one the next switch hides.
void TestSendWizardPage1::flipperGoesOnAfterAFailingPage()
{
    QWidget panel;
    panel.show();
    TStepFlipper flipper(&panel);
    flipper.Add(namedPage(QStringLiteral("frmSendMsg"), &panel));
    auto *failing = new FailingPage;
    failing->setObjectName(QStringLiteral("frmSendMsg2"));
    flipper.AddPage(failing);
    QWidget *after = namedPage(QStringLiteral("frmSendMsg2"));
    flipper.AddPage(after);

    flipper.ShowPage(failing);
    // The failure stays with the switcher, the next page of the name still comes up, and the failing
    // page, which is on screen, is hidden by the next switch.
    QVERIFY(!failing->isHidden());
    QVERIFY(!after->isHidden());
    QCOMPARE(flipper.CurrentIndex, 2);
    flipper.ShowPage(flipper.Pages.first());
    QVERIFY(after->isHidden());
    // With the second page of that name removed, the failing page is the only match. The index
    // must still move to 1 although its show threw, otherwise the next switch would hide another
    // page and leave this one on screen.
    flipper.RemovePage(after);
    flipper.ShowPage(failing);
    QCOMPARE(flipper.CurrentIndex, 1);
    flipper.ShowPage(flipper.Pages.first());
    QVERIFY(failing->isHidden());
    // Removing a page takes it out of the switcher's list without freeing it, so the test deletes
    // it.
    delete after;
}

void TestSendWizardPage1::flipperRemovesEveryEntryOfAWindow()
{
    QWidget panel;
    TStepFlipper flipper(&panel);
    QWidget *page1 = namedPage(QStringLiteral("frmSendMsg"), &panel);
    QWidget *page2 = namedPage(QStringLiteral("frmSendMsg2"));
    QWidget *page3 = namedPage(QStringLiteral("frmSendMsg3"));
    flipper.Add(page1);
    flipper.AddPage(page2);
    flipper.AddPage(page3);
    // The list now reads page1, page2, page3, page2, with the same window at positions 1 and 3.
    flipper.Pages.append(page2);
    flipper.ShowPage(page3);
    QCOMPARE(flipper.CurrentIndex, 2);

    // Both entries of page2 must go. One of them lies before the current page, so page3 moves from
    // position 2 to 1 and the current index has to follow it down to 1.
    flipper.RemovePage(page2);
    QCOMPARE(flipper.Pages.size(), 2);
    QCOMPARE(flipper.Pages.at(1).data(), page3);
    // The page shown stays current.
    QCOMPARE(flipper.CurrentIndex, 1);
    // The window itself is left alone.
    QVERIFY(page2->parentWidget() == &panel);
    delete page2;
}

void TestSendWizardPage1::flipperFreesItsPagesLastFirst()
{
    QStringList closed;
    QWidget panel;
    QWidget page1;
    // A QPointer turns null when its widget is destroyed, which is how the test sees after the
    // block that the pages were freed and not just closed.
    QPointer<QWidget> page2 = new ClosingPage(QStringLiteral("frmSendMsg2"), closed);
    QPointer<QWidget> page3 = new ClosingPage(QStringLiteral("frmSendMsg3"), closed);
    {
        // The switcher holds page1, page2 and page3 in this order and is destroyed at the end of
        // the block. Page 3 must close before page 2, while page1 is a local object that the
        // switcher must not delete.
        TStepFlipper flipper(&panel);
        flipper.Add(&page1);
        flipper.AddPage(page2);
        flipper.AddPage(page3);
    }
    QCOMPARE(closed, (QStringList{"frmSendMsg3", "frmSendMsg2"}));
    QVERIFY(page2.isNull());
    QVERIFY(page3.isNull());
}

// ---- The category tree ----

void TestSendWizardPage1::treeFromAnyOrder_data()
{
    // The rows hold the same chain A > B > C in different orders, so a single expected shape in
    // the test serves them all.
    QTest::addColumn<ArrayOfQVCreativeCategory>("categories");
    // 1 > 2 > 3, 1 > 5, 4 at the top.
    const auto c1 = category(1, QStringLiteral("A"), 0);
    const auto c2 = category(2, QStringLiteral("B"), 1);
    const auto c3 = category(3, QStringLiteral("C"), 2);
    QTest::newRow("parents first") << ArrayOfQVCreativeCategory{c1, c2, c3};
    QTest::newRow("children first") << ArrayOfQVCreativeCategory{c3, c2, c1};
    QTest::newRow("middle first") << ArrayOfQVCreativeCategory{c2, c3, c1};
}

void TestSendWizardPage1::treeFromAnyOrder()
{
    QFETCH(ArrayOfQVCreativeCategory, categories);
    QCOMPARE(treeShape(categories), (QStringList{"Categories/0", "A/1", "B/2", "C/3"}));

    // Siblings keep the order in which they are reached; a parent listed late sits where its first
    // child was met.
    const ArrayOfQVCreativeCategory mixed{
        category(3, QStringLiteral("C"), 2), category(4, QStringLiteral("D"), 0),
        category(1, QStringLiteral("A"), 0), category(2, QStringLiteral("B"), 1),
        category(5, QStringLiteral("E"), 1)};
    // C comes first and needs B, which needs A, so A, B and C are placed at once. D follows under
    // the root; A and B are met again but already have their nodes; E joins A after B. A is
    // therefore listed before D, although D precedes it in the input.
    QCOMPARE(treeShape(mixed), (QStringList{"Categories/0", "A/1", "B/2", "C/3", "E/2", "D/1"}));
}

void TestSendWizardPage1::brokenHierarchyFailsTheBuild_data()
{
    QTest::addColumn<ArrayOfQVCreativeCategory>("categories");
    // The exact text expected in the failure list. Each row starts with the valid categories A and
    // B and ends with a valid D, so the test can see that nodes placed before the broken one stay
    // and that D is not reached.
    QTest::addColumn<QString>("failure");
    QTest::newRow("missing parent") << ArrayOfQVCreativeCategory{category(1, QStringLiteral("A"), 0),
                                                                 category(2, QStringLiteral("B"), 1),
                                                                 category(9, QStringLiteral("Orphan"), 77),
                                                                 category(4, QStringLiteral("D"), 0)}
                                    << QStringLiteral("The parent category 77 of category 9 is missing");
    // Without a check the parent-first build would chase the cycle for ever.
    QTest::newRow("cycle") << ArrayOfQVCreativeCategory{category(1, QStringLiteral("A"), 0),
                                                        category(2, QStringLiteral("B"), 1),
                                                        category(5, QStringLiteral("Loop"), 6),
                                                        category(6, QStringLiteral("Back"), 5),
                                                        category(4, QStringLiteral("D"), 0)}
                           << QStringLiteral("Category 5 is its own ancestor");
    // The shortest cycle: category 5 names itself as parent. It must give the same message as the
    // longer one, where 5 has parent 6 and 6 has parent 5.
    QTest::newRow("own parent") << ArrayOfQVCreativeCategory{category(1, QStringLiteral("A"), 0),
                                                             category(2, QStringLiteral("B"), 1),
                                                             category(5, QStringLiteral("Self"), 5),
                                                             category(4, QStringLiteral("D"), 0)}
                                << QStringLiteral("Category 5 is its own ancestor");
}

void TestSendWizardPage1::brokenHierarchyFailsTheBuild()
{
    QFETCH(ArrayOfQVCreativeCategory, categories);
    QFETCH(QString, failure);
    WizardFixture f;
    f.state.categories = categories;
    auto page = f.openPage1();

    // The failure reaches the application's handler; the tree stays as far as it was built and the
    // show stopped there.
    QCOMPARE(f.failures, QStringList{failure});
    QCOMPARE(treeShape(*page), (QStringList{"Categories/0", "A/1", "B/2"}));
    // A single recorded request shows that the failure ended the opening before the stored
    // expanded categories or a category's creatives were asked for.
    QCOMPARE(f.operations(), QStringList{"GetCreativeCategoriesEx"});
    // overrideCursor returns null when no override is active, so this proves that the failed
    // opening left no wait cursor behind.
    QVERIFY(!QApplication::overrideCursor());
}

// ---- Page 1 ----

void TestSendWizardPage1::registeredWithItsPages()
{
    WizardFixture f;
    f.standardAccount();
    registerSendingModule();
    QVERIFY(ModuleRegistry::hasFactory(1));
    // The factory creates the window but does not show it. Pages 2 and 3 can therefore be checked
    // in the state in which creation leaves them.
    QPointer<QWidget> window = ModuleRegistry::factory(1)(f.panel.get());
    auto *page = qobject_cast<TfrmSendMsg *>(window.data());
    QVERIFY(page);
    QCOMPARE(page->objectName(), QStringLiteral("frmSendMsg"));
    QCOMPARE(ModuleRegistry::moduleWindow<TfrmSendMsg>(1), page);

    // Creation makes pages 2 and 3 hidden in the module panel, reachable by their names.
    QPointer<QWidget> page2 = ModuleRegistry::namedForm(QStringLiteral("frmSendMsg2"));
    QPointer<QWidget> page3 = ModuleRegistry::namedForm(QStringLiteral("frmSendMsg3"));
    QVERIFY(qobject_cast<TfrmSendMsg2 *>(page2.data()));
    QVERIFY(qobject_cast<TfrmSendMsg3 *>(page3.data()));
    QCOMPARE(page2->parentWidget(), f.panel.get());
    QCOMPARE(page3->parentWidget(), f.panel.get());
    QVERIFY(page2->isHidden());
    QVERIFY(page3->isHidden());
    // Page 1 is entry 0 of its own switcher, followed by pages 2 and 3. The first entry is the one
    // the switcher does not free.
    QCOMPARE(page->Flipper()->Pages.size(), 3);
    QCOMPARE(page->Flipper()->Pages.at(0).data(), page);
    QCOMPARE(page->btnPrev1()->isEnabled(), false);

    // Closing frees them, and the names with them; page 1 is its owner's to free.
    page->close();
    QVERIFY(page2.isNull());
    QVERIFY(page3.isNull());
    QVERIFY(!ModuleRegistry::namedForm(QStringLiteral("frmSendMsg2")));
    // Closing page 1 drops its switcher, and pages 2 and 3 go with it. Code that may run after the
    // close has to expect a null Flipper().
    QVERIFY(!page->Flipper());
    // The window still exists after close, so closing alone does not delete it; the test does that
    // explicitly.
    QVERIFY(window);
    delete window.data();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
}

void TestSendWizardPage1::firstOpeningSelectsFirstCategory()
{
    WizardFixture f;
    f.standardAccount();
    auto page = f.openPage1();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));

    // The opening sends this operation twice. The first request reads the category tree without
    // creatives, the last one reads the creatives of the category that was then selected.
    const auto sent = f.server.requests(QStringLiteral("GetCreativeCategoriesEx"))
                          .first()
                          .requestAs<SM::GetCreativeCategoriesExRequest>();
    QCOMPARE(sent.PermissionIDs, ArrayOfQVCreativePermission{QVCreativePermission::QVCP_DEPLOY});
    QVERIFY(!sent.GetCreatives);
    QCOMPARE(treeShape(*page), (QStringList{"Categories/0", "Top/1", "Child/2", "Grandchild/3", "Other/1"}));
    // No earlier choice: the root opens fully and the first category in tree order is chosen.
    QCOMPARE(page->expandedNodeData(), (QList<qint32>{-1, 1, 2}));
    QCOMPARE(TfrmSendMsg::nodeData(page->tvCategories()->currentIndex()), 1);
    // The node holds the category ID while the session holds the position in the category array.
    // Both are 1 here only because "Top" has ID 1 and is the second entry of the standard account.
    QCOMPARE(Session().SelectedCreativeCategoryIndex, 1);
    const auto fetch = f.server.requests(QStringLiteral("GetCreativeCategoriesEx"))
                           .last()
                           .requestAs<SM::GetCreativeCategoriesExRequest>();
    QCOMPARE(fetch.CategoryIDs, ArrayOfInt{1});
    QVERIFY(fetch.GetCreatives);
    QVERIFY(page->creativeRowIds().isEmpty());
    QVERIFY(!Session().CurrentCreative);
    // Node 1 is open and selected and carries image 2; node 3, which is neither, carries image 1.
    QCOMPARE(page->nodeItem(page->findNode(1))->data(CreativeStateImageRole).toInt(), 2);
    QCOMPARE(page->nodeItem(page->findNode(3))->data(CreativeStateImageRole).toInt(), 1);
    QCOMPARE(page->lblCreativeName()->text(), QStringLiteral("None Selected"));

    // A click on a category lists its creatives.
    const QRect other = page->tvCategories()->visualRect(page->findNode(4));
    QTest::mouseClick(page->tvCategories()->viewport(), Qt::LeftButton, {}, other.center());
    QCOMPARE(page->creativeRowIds(), QList<qint32>{41});
    QCOMPARE(page->lvCreatives()->topLevelItem(0)->text(1), QStringLiteral("Newsletter"));
    QVERIFY(!QApplication::overrideCursor());
}

void TestSendWizardPage1::restoresExpandedCategories_data()
{
    // The stored bytes are IDs joined by commas. For "2,4", category 2 opens, but 4 has no
    // children and does not count as expanded, which leaves the root and 2. Category 2 is reported
    // although its parent 1 stays closed.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QList<qint32>>("expanded");
    // Category 4 is chosen from before, which opens the root only.
    QTest::newRow("two categories") << QByteArray("2,4") << QList<qint32>{-1, 2};
    // No node has ID 999. It is skipped without a failure, and the IDs after it are still applied.
    QTest::newRow("one gone") << QByteArray("999,1") << QList<qint32>{-1, 1};
    QTest::newRow("empty") << QByteArray() << QList<qint32>{-1};
    QTest::newRow("root and a leaf") << QByteArray("-1,3") << QList<qint32>{-1};
}

void TestSendWizardPage1::restoresExpandedCategories()
{
    QFETCH(QByteArray, stored);
    QFETCH(QList<qint32>, expanded);
    WizardFixture f;
    f.standardAccount();
    f.state.expanded = stored;
    // An earlier choice must be in the session before the page opens. Without one the page treats
    // this as a first opening and expands the root fully, which would hide the effect of the
    // stored IDs.
    Session().SelectedCreativeCategoryIndex = 3; // "Other"
    auto page = f.openPage1();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));

    const auto sent = f.server.requests(QStringLiteral("GetUserData"))
                          .first()
                          .requestAs<QVCreativeBuilderSoap::GetUserDataRequest>();
    QCOMPARE(sent.Category, QStringLiteral("ExpandedCreativeCats"));
    QCOMPARE(sent.Name, QString());
    QCOMPARE(page->expandedNodeData(), expanded);
    QCOMPARE(TfrmSendMsg::nodeData(page->tvCategories()->currentIndex()), 4);
    QCOMPARE(page->creativeRowIds(), QList<qint32>{41});
}

void TestSendWizardPage1::closingStoresExpandedCategories_data()
{
    // IDs to collapse before closing, child before parent. An open node can still be reported
    // below a closed one, so each open node is closed by itself.
    QTest::addColumn<QList<qint32>>("collapse");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("writes");
    // A first opening leaves the root, 1 and 2 open, and closing writes them in tree order as
    // "-1,1,2".
    QTest::newRow("as opened") << QList<qint32>{} << QByteArray("-1,1,2") << 1;
    QTest::newRow("only the root") << QList<qint32>{2, 1} << QByteArray("-1") << 1;
    // Nothing open at all: what was stored before stays for the next opening.
    QTest::newRow("nothing") << QList<qint32>{2, 1, -1} << QByteArray("5,12") << 0;
}

void TestSendWizardPage1::closingStoresExpandedCategories()
{
    QFETCH(QList<qint32>, collapse);
    QFETCH(QByteArray, stored);
    QFETCH(int, writes);
    WizardFixture f;
    f.standardAccount();
    // The account has no categories 5 and 12, so this value does not affect what opens, and it is
    // easy to recognise later if the page leaves it untouched.
    f.state.expanded = "5,12";
    auto page = f.openPage1();
    for (qint32 id : collapse)
        page->tvCategories()->collapse(page->findNode(id));
    page->close();

    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QCOMPARE(f.state.expandedWrites, writes);
    QCOMPARE(f.state.expanded, stored);
    // In the row without a write there is no such request, and first() requires a list that is not
    // empty.
    if (writes) {
        const auto sent = f.server.requests(QStringLiteral("SetUserData"))
                              .first()
                              .requestAs<QVCreativeBuilderSoap::SetUserDataRequest>();
        QCOMPARE(sent.Category, QStringLiteral("ExpandedCreativeCats"));
        QCOMPARE(sent.Name, QString());
    }
}

void TestSendWizardPage1::creativeDetailsArePlainText()
{
    WizardFixture f;
    f.standardAccount();
    // The name contains markup and an ampersand. If a label interpreted it as rich text, the tags
    // would disappear from the display; the test expects them to be shown literally.
    auto marked = creative(23, QStringLiteral("<b>Bold</b> & co"), 2);
    marked->Description = QStringLiteral("first line\nsecond line");
    f.state.creativesOf[2].append(marked);
    // Position 2 of the standard account is "Child", the same position that is then stored in the
    // session as the selected category.
    f.state.categories[2]->Name = QStringLiteral("<i>Child</i>");
    Session().SelectedCreativeCategoryIndex = 2;
    auto page = f.openPage1();
    QCOMPARE(page->creativeRowIds(), (QList<qint32>{21, 22, 23}));

    selectRow(*page, 23);
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    // Compares the pointers, not the contents: the current creative must be the very object in the
    // category's list. Position 2 is creative 23, appended after 21 and 22.
    QCOMPARE(Session().CurrentCreative.get(), Session().CategoryCreatives.at(2).get());
    QCOMPARE(page->lblCreativeName()->text(), QStringLiteral("<b>Bold</b> & co"));
    QCOMPARE(page->lblCreativeName()->textFormat(), Qt::PlainText);
    QCOMPARE(page->lblCat()->text(), QStringLiteral("<i>Child</i>"));
    QCOMPARE(page->lblCat()->textFormat(), Qt::PlainText);
    // The expected date is formatted with the default locale, so the check does not depend on the
    // regional settings of the machine.
    QCOMPARE(page->lblCreated()->text(), QLocale().toString(QDate(2026, 3, 4), QLocale::ShortFormat));
    // Bare line feeds make separate lines.
    QCOMPARE(page->memoDesc()->document()->blockCount(), 2);
    QCOMPARE(page->memoDesc()->document()->findBlockByNumber(1).text(), QStringLiteral("second line"));
    QVERIFY(!QApplication::overrideCursor());
}

void TestSendWizardPage1::rootSelectionClearsCreatives()
{
    WizardFixture f;
    f.standardAccount();
    Session().SelectedCreativeCategoryIndex = 3;
    auto page = f.openPage1();
    selectRow(*page, 41);
    QVERIFY(Session().CurrentCreative);

    const QRect root = page->tvCategories()->visualRect(page->findNode(-1));
    QTest::mouseClick(page->tvCategories()->viewport(), Qt::LeftButton, {}, root.center());
    QVERIFY(page->creativeRowIds().isEmpty());
    QVERIFY(!Session().CurrentCreative);

    // With no creative selected, Next has to stop at its message. The checks that follow prove
    // that the page did not switch and that no variables were requested.
    QTest::mouseClick(page->btnNext1(), Qt::LeftButton);
    QCOMPARE(f.messages, QStringList{"Select a Creative"});
    QCOMPARE(page->Flipper()->CurrentIndex, 0);
    QVERIFY(!f.operations().contains(QStringLiteral("GetCreativeVariables")));
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
}

void TestSendWizardPage1::unknownCategoryReachesTheHandler()
{
    WizardFixture f;
    f.standardAccount();
    Session().SelectedCreativeCategoryIndex = 3;
    auto page = f.openPage1();
    // The server's categories change under the tree.
    Session().CreativeCategories.removeAt(1);
    const QRect node = page->tvCategories()->visualRect(page->findNode(1));
    // The number of requests before the click. It must not change, which proves that the missing
    // category is noticed before a request for its creatives is sent.
    const qsizetype before = f.server.requests().size();
    QTest::mouseClick(page->tvCategories()->viewport(), Qt::LeftButton, {}, node.center());
    QCOMPARE(f.failures, QStringList{"Invalid category ID: 1"});
    QCOMPARE(f.server.requests().size(), before);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestSendWizardPage1::creativeWithoutVariablesStays()
{
    WizardFixture f;
    f.standardAccount();
    Session().SelectedCreativeCategoryIndex = 2;
    auto page = f.openPage1();
    selectRow(*page, 22);
    QTest::mouseClick(page->btnNext1(), Qt::LeftButton);

    QCOMPARE(f.messages,
             QStringList{"The selected creative does not have any variables setup. Please correct "
                         "this in creative builder."});
    QCOMPARE(page->Flipper()->CurrentIndex, 0);
    QVERIFY(!page->isHidden());
    QVERIFY(page->page2()->isHidden());
    // The ID of the creative to send is still 0 after a refused Next;
    // nextShowsPage2WithDefaultLists sees it set once variables have arrived. The default lists
    // must not have been requested either.
    QCOMPARE(Session().CurrentCreativeID, 0);
    QVERIFY(!f.operations().contains(QStringLiteral("SAMGetAllLists")));

    // A double click on the row is Next Step too.
    QTreeWidget *list = page->lvCreatives();
    const QRect row = list->visualItemRect(list->selectedItems().first());
    // The totals go from one to two, both for messages and for variable requests, so one double
    // click must trigger Next exactly once.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(f.messages.size(), 2);
    QCOMPARE(f.server.requests(QStringLiteral("GetCreativeVariables")).size(), 2);
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
}

void TestSendWizardPage1::nextShowsPage2WithDefaultLists()
{
    WizardFixture f;
    f.standardAccount();
    f.state.defaultLists = {samList(101, QStringLiteral("Customers")),
                            samList(102, QStringLiteral("Prospects"))};
    Session().SelectedCreativeCategoryIndex = 2;
    // Prospects is already selected and is also a default list. Next must add Customers only, so
    // that each name appears once on page 2.
    Session().SelectedLists = {TSelList{102, QStringLiteral("Prospects")}};
    auto page = f.openPage1();
    selectRow(*page, 21);
    QTest::mouseClick(page->btnNext1(), Qt::LeftButton);
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QVERIFY(f.messages.isEmpty());

    QCOMPARE(Session().CurrentCreativeID, 21);
    QCOMPARE(Session().CreativeVariables.size(), 1);
    QVERIFY(page->isHidden());
    QVERIFY(!page->page2()->isHidden());
    QCOMPARE(page->Flipper()->CurrentIndex, 1);
    const auto lists =
        f.server.requests(QStringLiteral("SAMGetAllLists")).first().requestAs<SM::SAMGetAllListsRequest>();
    QVERIFY(lists.DefaultListsOnly);
    QCOMPARE(namedControl<QLabel>(page->page2(), "lblCreativeName")->text(), QStringLiteral("Spring sale"));
    QCOMPARE(shownLists(*page), (QStringList{"Customers", "Prospects"}));

    // Back on page 1 and Next again: the default lists are not added a second time.
    page->Flipper()->ShowPage(page.get());
    selectRow(*page, 21);
    // Calls the button's handler directly; the earlier Next went through a mouse click. Both must
    // leave the selected lists free of duplicates.
    page->btnNext1Cick();
    // Page 2's setup loader reads the lists back in an order of its own.
    QStringList selected;
    for (const TSelList &list : std::as_const(Session().SelectedLists))
        selected.append(QString::number(list.ID) + QLatin1Char(' ') + list.Name);
    selected.sort();
    QCOMPARE(selected, (QStringList{"101 Customers", "102 Prospects"}));
    QCOMPARE(shownLists(*page), (QStringList{"Customers", "Prospects"}));

    // Page 2's Previous comes back here through the switcher.
    QTest::mouseClick(namedControl<QPushButton>(page->page2(), "btnPrev1"), Qt::LeftButton);
    QVERIFY(!page->isHidden());
    QVERIFY(page->page2()->isHidden());
    QCOMPARE(page->Flipper()->CurrentIndex, 0);
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
}

void TestSendWizardPage1::defaultListsText_data()
{
    QTest::addColumn<QList<qint32>>("selectedBefore");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QList<qint32>>("selectedAfter");
    QTest::newRow("none before") << QList<qint32>{} << QStringLiteral("Customers, Prospects")
                                 << QList<qint32>{101, 102};
    // List 7 is not a default list. It keeps its place at the front, and 101 and 102 are appended
    // after it in the order the server gave them.
    QTest::newRow("picked before") << QList<qint32>{7} << QStringLiteral("List 7, Customers, Prospects")
                                   << QList<qint32>{7, 101, 102};
    // A second Next finds both there already.
    QTest::newRow("second time") << QList<qint32>{101, 102} << QStringLiteral("List 101, List 102")
                                 << QList<qint32>{101, 102};
    // Lists are matched by ID. 102 is already there, so only 101 is appended, and the existing
    // entry keeps the name "List 102" and is not renamed to the server's "Prospects".
    QTest::newRow("one of them") << QList<qint32>{102} << QStringLiteral("List 102, Customers")
                                 << QList<qint32>{102, 101};
}

void TestSendWizardPage1::defaultListsText()
{
    QFETCH(QList<qint32>, selectedBefore);
    QFETCH(QString, shown);
    QFETCH(QList<qint32>, selectedAfter);
    QList<TSelList> selected;
    for (qint32 id : selectedBefore)
        selected.append(TSelList{id, QStringLiteral("List %1").arg(id)});
    const ArrayOfQVSAMList lists{samList(101, QStringLiteral("Customers")),
                                 samList(102, QStringLiteral("Prospects"))};
    // The call does two things: it extends the list passed in and returns the names of the
    // extended list joined with comma and space. The IDs are checked afterwards for the first
    // effect.
    QCOMPARE(addDefaultLists(selected, lists), shown);
    QList<qint32> ids;
    for (const TSelList &list : selected)
        ids.append(list.ID);
    QCOMPARE(ids, selectedAfter);
}

void TestSendWizardPage1::treeCommands()
{
    WizardFixture f;
    f.standardAccount();
    auto page = f.openPage1();
    QTreeView *tree = page->tvCategories();
    QCOMPARE(page->expandedNodeData(), (QList<qint32>{-1, 1, 2}));
    // Finds a menu action by object name and triggers it without opening the popup menu. A failed
    // QVERIFY in here leaves only the lambda, not the test.
    const auto trigger = [&](const char *name) {
        QAction *action = page->pmListCollapseExpand()->findChild<QAction *>(QString::fromLatin1(name));
        QVERIFY(action);
        action->trigger();
    };

    // A right press marks the node and selects nothing.
    const QPoint onTop = tree->visualRect(page->findNode(1)).center();
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, onTop);
    QTest::mouseRelease(tree->viewport(), Qt::RightButton, {}, onTop);
    // The press position is kept in viewport coordinates, and the node commands of the menu work
    // on whatever node lies at that point.
    QCOMPARE(page->LastTreeClick, onTop);
    QCOMPARE(TfrmSendMsg::nodeData(tree->currentIndex()), 1);
    // Collapsing node 1 also closes node 2 below it, so only the root stays in the list. Expanding
    // node 1 again brings both back.
    trigger("CollapseNode1");
    QCOMPARE(page->expandedNodeData(), QList<qint32>{-1});
    QCOMPARE(page->nodeItem(page->findNode(2))->data(CreativeStateImageRole).toInt(), 1);
    trigger("ExpandNode1");
    QCOMPARE(page->expandedNodeData(), (QList<qint32>{-1, 1, 2}));
    // Collapsing all nodes leaves the root open, so the top categories remain visible.
    trigger("CollapseAllNodes1");
    QCOMPARE(page->expandedNodeData(), QList<qint32>{-1});
    trigger("ExpandAllNodes1");
    QCOMPARE(page->expandedNodeData(), (QList<qint32>{-1, 1, 2}));

    // A press on no node leaves the tree as it is.
    page->LastTreeClick = QPoint(5, tree->viewport()->height() - 2);
    // The point was set directly, near the bottom edge of the viewport and below the rows. The
    // command finds no node there and must leave the tree unchanged without raising a failure.
    trigger("CollapseNode1");
    QCOMPARE(page->expandedNodeData(), (QList<qint32>{-1, 1, 2}));
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
}

void TestSendWizardPage1::comingBackSelectsTheCreative()
{
    WizardFixture f;
    f.standardAccount();
    Session().SelectedCreativeCategoryIndex = 2;
    {
        auto page = f.openPage1();
        selectRow(*page, 22);
        page->close();
    }
    // The session outlives the page: closing and destroying page 1 keeps the chosen creative for
    // the next opening.
    QCOMPARE(Session().CurrentCreative->ID, 22);
    // The next opening of the module selects the same creative again, from fresh data.
    auto page = f.openPage1();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QCOMPARE(TfrmSendMsg::nodeData(page->tvCategories()->currentIndex()), 2);
    const QList<QTreeWidgetItem *> selected = page->lvCreatives()->selectedItems();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first()->data(0, CreativeIdRole).toInt(), 22);
    QCOMPARE(page->lblCreativeName()->text(), QStringLiteral("Summer sale"));
    // The reopened page fetched the creatives again. Pointer equality with the second entry of the
    // new list shows that the session no longer holds the object from the first opening.
    QCOMPARE(Session().CurrentCreative.get(), Session().CategoryCreatives.at(1).get());
}

void TestSendWizardPage1::hostHooksCallThrough()
{
    WizardFixture f;
    f.standardAccount();
    registerSendingModule();
    // registerSendingModule fills these hooks, through which the host can drive the wizard without
    // knowing the page classes.
    const SendWizardHooks &hooks = moduleHooks().sendWizard;
    QVERIFY(hooks.selectCreative && hooks.nextFromCreatives && hooks.fitThumbnailPanel &&
            hooks.showCreativeOnRecipients && hooks.selectedListsChanged && hooks.showSelectedLists);
    // Without a wizard the page-2 hooks do nothing.
    hooks.showCreativeOnRecipients(QStringLiteral("x"));
    hooks.selectedListsChanged();
    hooks.showSelectedLists(QStringLiteral("x"));

    std::unique_ptr<QWidget> window(ModuleRegistry::factory(1)(f.panel.get()));
    auto *page = qobject_cast<TfrmSendMsg *>(window.get());
    f.panel->show();
    page->show();
    // Set after the page is shown, which is early enough, because default lists are requested by
    // Next and not by opening page 1.
    f.state.defaultLists = {samList(101, QStringLiteral("Customers")),
                            samList(102, QStringLiteral("Prospects"))};
    // Takes the category ID and then the creative ID. The tree, the session and the labels must
    // end up as if the user had clicked both.
    hooks.selectCreative(page, 4, 41);
    QCOMPARE(TfrmSendMsg::nodeData(page->tvCategories()->currentIndex()), 4);
    QCOMPARE(Session().CurrentCreative->ID, 41);
    QCOMPARE(page->lblCreativeName()->text(), QStringLiteral("Newsletter"));

    hooks.fitThumbnailPanel(page, 120);
    QCOMPARE(page->pnlthumb()->height(), 120);

    hooks.nextFromCreatives(page);
    QCOMPARE(Session().CurrentCreativeID, 41);
    QVERIFY(!page->page2()->isHidden());
    // Two default lists and nothing chosen before: the names joined, the box's prompt gone.
    QCOMPARE(page->page2()->listsText(), QStringLiteral("Customers, Prospects"));
    hooks.showCreativeOnRecipients(QStringLiteral("Other name"));
    QCOMPARE(namedControl<QLabel>(page->page2(), "lblCreativeName")->text(), QStringLiteral("Other name"));
    QVERIFY(namedControl<QRadioButton>(page->page2(), "rblist")->isChecked());
    hooks.showSelectedLists(QStringLiteral("Picked"));
    QCOMPARE(page->page2()->listsText(), QStringLiteral("Picked"));
    hooks.selectedListsChanged();
    // The hook for changed lists must leave page 2 with its variable rows built.
    QVERIFY(page->page2()->rowsBuilt());
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    window->close();
}

void TestSendWizardPage1::page3SummaryAndPrevious()
{
    WizardFixture f;
    f.standardAccount();
    registerSendingModule();
    std::unique_ptr<QWidget> window(ModuleRegistry::factory(1)(f.panel.get()));
    auto *page = qobject_cast<TfrmSendMsg *>(window.get());
    f.panel->show();
    page->show();
    // Page 3's own calls: the notification defaults, the smart-list refresh and the health count.
    f.server.on(QStringLiteral("GetDeploymentNotify")).respondWith(SM::GetDeploymentNotifyResponse{});
    f.server.on(QStringLiteral("SetDeploymentSmartlistRefresh")).respond({});
    ArrayOfHealthCount totals;
    // Builds 51 counts whose first value runs from -20 to 30 and whose second is 1234. That equals
    // the total in the summary below, so the expected figure is the same from either source.
    for (int i = 0; i < 51; ++i)
        totals.append(std::make_shared<HealthCount>(HealthCount{i - 20, 1234}));
    f.server.on(QStringLiteral("PreviewDeploymentTotal"))
        .respondWith(SM::PreviewDeploymentTotalResponse{totals});
    TfrmSendMsg3 *page3 = page->page3();
    QCOMPARE(namedControl<QLabel>(page3, "Label3")->text(), QStringLiteral("Send a Message (Page 3 of 3)"));
    QVERIFY(page3->findChild<QWidget *>(QStringLiteral("btnNext1")));

    DeploymentSummary summary;
    summary.creative = QStringLiteral("<b>Newsletter</b>");
    summary.lists = QStringLiteral("Customers, Prospects");
    summary.listsHint = summary.lists;
    summary.total = 1234;
    summary.html = QStringLiteral("Main HTML");
    summary.attachments = QStringLiteral("None");
    summary.suppression = QStringLiteral("Currently suppressing 2 lists.");
    page3->setSummary(summary);
    // The replies above are registered before this call, so that page 3's requests find an answer.
    // The 55 is the deployment ID that the page must report back later.
    page3->Prepare(55, true);
    page->Flipper()->ShowPage(page3);
    QVERIFY(!page3->isHidden());
    // The live count answers beside the window and then shows its figures.
    QSignalSpy counted(page3, &TfrmSendMsg3::countArrived);
    // The pending state is tested before waiting, so a count that has already arrived does not
    // block. If no signal comes within 10 seconds, the wait returns false and the test fails
    // instead of hanging.
    while (page3->countPending())
        QVERIFY(counted.wait(10000));

    // The creative, list and HTML labels show their value after a leading space; the tooltip, the
    // total and the suppression text have none.
    QCOMPARE(page3->lblCreative()->text(), QStringLiteral(" <b>Newsletter</b>"));
    QCOMPARE(page3->lblCreative()->textFormat(), Qt::PlainText);
    QCOMPARE(page3->lbllists()->text(), QStringLiteral(" Customers, Prospects"));
    QCOMPARE(page3->lbllists()->toolTip(), QStringLiteral("Customers, Prospects"));
    QCOMPARE(page3->lbltotal()->text(), QLocale().toString(1234));
    QCOMPARE(page3->lblhtml()->text(), QStringLiteral(" Main HTML"));
    // Not given: the label keeps its text.
    QCOMPARE(page3->lbltext()->text(), QStringLiteral(" None"));
    QCOMPARE(page3->lbSuppLists()->text(), QStringLiteral("Currently suppressing 2 lists."));
    QCOMPARE(page3->deploymentId(), 55);

    // Set to true beforehand, so that the check after the click proves that Previous clears it.
    Session().PreviewCountRequested = true;
    QTest::mouseClick(page3->btnPrev1(), Qt::LeftButton);
    QVERIFY(!Session().PreviewCountRequested);
    QVERIFY(page3->isHidden());
    QVERIFY(!page->page2()->isHidden());
    QCOMPARE(page->Flipper()->CurrentIndex, 1);
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    window->close();
}

void TestSendWizardPage1::mainWindowDrivesTheWizard()
{
    WizardFixture f;
    f.standardAccount();
    QByteArray png;
    {
        // The block closes the buffer before its bytes are used. The picture's size of 90 by 60 is
        // what the preview and the panel height are checked against.
        QImage picture(90, 60, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    // The path is the content address set on the next line followed by images, the creative's ID
    // and its thumbnail name. If the ID or the name changes, the page asks for another path.
    f.server.serveFile("/content/images/41/thumb.png", png, "image/png");
    Session().CurrentClient.ContentURL = QString::fromUtf8(f.server.origin()) + QStringLiteral("/content/");
    registerSendingModule();

    TfrmMain main;
    main.show();
    // Set again after the main window exists, because the main window shows messages in a window
    // of its own and would otherwise take over from the fixture's handler.
    setMessageFormHandler([&f](const QString &text) { f.messages.append(text); });
    Session().CurrentModuleType = 1;
    QPointer<QWidget> window = ModuleRegistry::factory(1)(main.pnlMain());
    auto *page = qobject_cast<TfrmSendMsg *>(window.data());
    QVERIFY(page);
    page->show();
    QCOMPARE(page->page2()->parentWidget(), main.pnlMain());

    // The host's message selects the creative; its thumbnail comes and the panel fits it.
    main.SAMSetCreative(4, 41);
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QCOMPARE(Session().CurrentCreative->ID, 41);
    QCOMPARE(page->lblCreativeName()->text(), QStringLiteral("Newsletter"));
    QCOMPARE(page->imgPreview()->pixmap().size(), QSize(90, 60));
    // The panel is two pixels higher than the picture: 60 gives 62 here, and 90 gives 92 in the
    // sandbox test.
    QCOMPARE(page->pnlthumb()->height(), 62);

    // The host's next message goes on to page 2 for lists chosen afresh.
    Session().SelectedLists = {TSelList{5, QStringLiteral("Old")}};
    main.SAMPage2();
    QVERIFY2(f.failures.isEmpty(), qPrintable(f.failures.join('\n')));
    QCOMPARE(Session().CurrentCreativeID, 41);
    QVERIFY(page->isHidden());
    QVERIFY(!page->page2()->isHidden());
    // SAMPage2 has to drop the list chosen earlier. The fixture serves no default lists in this
    // test, so nothing is added and the selection ends up empty.
    QVERIFY(Session().SelectedLists.isEmpty());
    QVERIFY(f.messages.isEmpty());

    window->close();
    delete window.data();
}

// The page on the sandbox's demo data, as the console talks to it.
void TestSendWizardPage1::againstTheSandbox()
{
    const QString password = QStringLiteral("Demo-pass1");
    QTemporaryDir folders;
    // No fixture is used here, so the test does the same preparation itself: its own folders, and
    // an empty session, registry and dialog seam.
    SetFolderRoots({folders.path(), folders.path(), folders.path()});
    Session().reset();
    ModuleRegistry::reset();
    ModalSeam::reset();
    QStringList failures;
    collectAppFailures(failures);
    QStringList messages;
    // Runs at each return, including the early ones from failed checks. It is declared after the
    // two lists and before the server and windows, so on the way out the windows and server go
    // first, then the handlers are removed, and the lists they refer to go last.
    const auto cleanup = qScopeGuard([] {
        setMessageFormHandler({});
        setAppExceptionHandler({});
        ModuleRegistry::reset();
        TeardownSession();
        SetFolderRoots({});
    });
    auto server = startSandbox(QString(), password);
    QVERIFY(server);
    logInToSandbox(*server, password);
    // The thumbnail address depends on the sandbox that was just started, so it is read from its
    // state instead of being fixed here.
    Session().CurrentClient.ContentURL =
        server->withState([](qv::sandbox::SandboxState &state) { return state.client->ContentURL; });
    registerSendingModule();

    TfrmMain main;
    main.show();
    // The main window shows messages in its own window; the test reads them instead.
    setMessageFormHandler([&messages](const QString &text) { messages.append(text); });
    Session().CurrentModuleType = 1;
    // Declared after the main window, so the wizard is destroyed before the panel that is its
    // parent, and it is not freed twice.
    std::unique_ptr<QWidget> window(ModuleRegistry::factory(1)(main.pnlMain()));
    auto *page = qobject_cast<TfrmSendMsg *>(window.get());
    page->show();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    const QModelIndex archive = page->findNode(3);
    QCOMPARE(archive.data().toString(), QStringLiteral("Archive"));
    QCOMPARE(TfrmSendMsg::nodeData(archive.parent()), 1);

    main.SAMSetCreative(1, 1);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    QCOMPARE(page->lblCreativeName()->text(), QStringLiteral("Spring newsletter"));
    QCOMPARE(page->lblCat()->text(), QStringLiteral("Newsletters"));
    QCOMPARE(page->imgPreview()->pixmap().size(), QSize(120, 90));
    QCOMPARE(page->pnlthumb()->height(), 92);
    page->btnNext1Cick();
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    QVERIFY(messages.isEmpty());
    QVERIFY(!page->page2()->isHidden());
    QVERIFY(!Session().SelectedLists.isEmpty());
    QStringList names;
    for (const TSelList &list : Session().SelectedLists)
        names.append(list.Name);
    // The text must follow the order of the session's lists, so the names are joined unsorted,
    // unlike in the fixture tests that compare sorted names.
    QCOMPARE(page->page2()->listsText(), names.join(QStringLiteral(", ")));

    // Back on page 1: the creative of the archive has no variables and cannot be sent.
    page->Flipper()->ShowPage(page);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    // Returning from page 2 keeps the category that SAMSetCreative had selected.
    QCOMPARE(TfrmSendMsg::nodeData(page->tvCategories()->currentIndex()), 1);
    main.SAMSetCreative(3, 5);
    page->btnNext1Cick();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().startsWith(QStringLiteral("The selected creative does not have any variables")));
    // Page 2 was shown earlier in this test, so this also proves that the refused Next did not
    // bring it up again.
    QVERIFY(page->page2()->isHidden());
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    window->close();
}

// Generates a main function that creates the QApplication the widgets need and runs the slots. The
// moc output is included afterwards because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestSendWizardPage1)
#include "tst_sendwizard_page1.moc"
