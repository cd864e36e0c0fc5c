// The drop folder manager and the drop folder window against the sandbox in the test's process: the
// categories and folders they list, the definition they store, the checks of Save, and what the window
// shows of a stored folder. Pickers built elsewhere are stood in for by the window's hooks; modal
// dialogs are answered through the modal seam.

#include "import/dropfolders/DropFolderHooks.h"
#include "import/dropfolders/DropFolderModule.h"
#include "import/dropfolders/frmDropFolder.h"
#include "import/dropfolders/frmdropfolderman.h"
#include "sandbox/SmallDemoData.h"
#include "support/AppFailures.h"
#include "support/NamedControl.h"
#include "support/SandboxLogin.h"

#include "SandboxServer.h"

#include "lists/frmListSelect.h"
#include "server/QVUtils.h"
#include "shell/ModuleRegistry.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"
#include "foundation/frmShowQVMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;

// The test table carries DropFolderEntries through addColumn() and QFETCH, which need the type
// known to Qt's meta-type system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(DropFolderEntries)

namespace {

// Used both to start the sandbox and to log in to it, so the two have to agree.
const QString password = QStringLiteral("Demo-pass1");

// A destination list for addFolder(); clear says whether the list is emptied before an import.
std::shared_ptr<QVListImportDropFolderRecipientList> target(qint32 listId, bool clear)
{
    auto t = std::make_shared<QVListImportDropFolderRecipientList>();
    t->ListID = listId;
    t->ClearListBeforeImport = clear;
    return t;
}

// A deployment for addFolder(); copy is stored as CreateNewDeployment, which the folder window
// shows in its copy check box.
std::shared_ptr<QVListImportDropFolderDeployment> deployment(qint32 id, bool copy)
{
    auto d = std::make_shared<QVListImportDropFolderDeployment>();
    d->DeploymentID = id;
    d->CreateNewDeployment = copy;
    return d;
}

// Reads column 1 from top to bottom, so comparing the result checks the order of the rows as well
// as their names.
QStringList rowNames(const QStandardItemModel *model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names.append(model->index(row, 1).data().toString());
    return names;
}

// Queues what to do with a modal dialog. It has to be called before the click or execModal() that
// opens the dialog, because that call returns only after the dialog has closed. Lambdas may
// therefore capture the test's locals by reference.
template <class F> void answerWith(F action)
{
    ModalSeam::queueAction([action](QDialog *shown) { action(shown); });
}

} // namespace

// Drives the real windows against a sandbox server that init() starts anew for each test. A test
// prepares data through the service, operates the window, and then compares both what the window
// shows and what the server holds, read with withState(). Message texts and application failures
// are collected in members instead of being judged where they occur.
class TestDropFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test finds the table by name: it must be the test's name followed by _data.
    void saveChecksInOrder_data();
    void saveChecksInOrder();
    void moduleTypeTwentyIsTheManager();
    void openingWithNoCategoriesShowsNothing();
    void categoriesAreAddedRenamedAndDeletedAfterConfirmation();
    void newFolderIsStoredAndTheFirstFolderShown();
    void blankNameIsRefusedAndNothingStored();
    void storedFolderShowsAndSavesItsFirstList();
    void pickingNothingUnchecksTheDestination();
    void pickersNotBuiltSaySo();
    void descriptionNamesTheDestinations();
    void deletingAFolderAsksNothing();
    void escapeAsksOnlyWhenSomethingWouldBeLost();
    void managerWindowFitsTheScreenOverItsOwner();
    void deletedDestinationListIsNamedAndDroppedOnlyWhenTheUserSays();

private:
    qint32 addCategory(const QString &name);
    qint32 addFolder(qint32 category, const QString &name,
                     const ArrayOfQVListImportDropFolderRecipientList &lists = {},
                     const ArrayOfQVListImportDropFolderDeployment &deployments = {}, qint32 modelList = 0,
                     bool newList = false);
    std::shared_ptr<QVListImportDropFolder> storedFolder(qint32 id);

    // Holds the data file for the whole run, so it belongs to the object and not to one test.
    QTemporaryDir m_dir;
    QString m_dataFile;
    std::unique_ptr<SandboxServer> m_server;
    // Texts passed to the message form handler, in order; init() empties the list.
    QStringList m_messages;
    // Filled by the collector installed in init(). Tests print its content when it is not empty,
    // since the cause is otherwise invisible.
    QStringList m_failures;
};

// Runs once before the tests. If writing the data fails, Qt Test runs none of them.
void TestDropFolders::initTestCase()
{
    m_dataFile = m_dir.filePath(QStringLiteral("data.json"));
    QVERIFY(writeSmallDemoData(m_dataFile));
}

// The order matters: the session is reset before the login fills it, and the drop folder service
// is created once the session is logged in. A failed check here keeps the test itself from
// running.
void TestDropFolders::init()
{
    m_server = startSandbox(m_dataFile, password);
    // Returns before the pointer is dereferenced for the login.
    QVERIFY(m_server);
    Session().reset();
    logInToSandbox(*m_server, password);
    Session().LoggedIn = true;
    CreateFTPDropFolderService();
    ModalSeam::reset();
    m_messages.clear();
    // The handler captures this and stays installed globally until cleanup() replaces it with an
    // empty one.
    setMessageFormHandler([this](const QString &text) { m_messages.append(text); });
    collectAppFailures(m_failures);
}

// Qt Test calls this after a failed test too. That matters because hooks can hold references to a
// test's local variables, which are gone by now.
void TestDropFolders::cleanup()
{
    dropFolderHooks() = {};
    setMessageFormHandler({});
    setAppExceptionHandler({});
    ModalSeam::reset();
    Session().reset();
    // The server goes last, after the session that was logged in to it.
    m_server.reset();
}

// Creates the category through the service, as a client would, and returns its id for addFolder().
qint32 TestDropFolders::addCategory(const QString &name)
{
    return Session().FTPDropFolderService->CreateDropFolderCategory(Session().SessionToken(), name);
}

// Stores a folder with import source 1 and a fixed new list name and description. The new list
// category is 2 when newList is set and 0 otherwise; tests rely on these values, for example when
// they expect "Orders %filename" in category "Customers".
qint32 TestDropFolders::addFolder(qint32 category, const QString &name,
                                  const ArrayOfQVListImportDropFolderRecipientList &lists,
                                  const ArrayOfQVListImportDropFolderDeployment &deployments,
                                  qint32 modelList, bool newList)
{
    return Session().FTPDropFolderService->CreateDropFolderForListImport(
        Session().SessionToken(), name, category, 1, lists, deployments, modelList, newList,
        QStringLiteral("Orders %filename"), newList ? 2 : 0, QStringLiteral("Per file"));
}

// Looks straight into the server's state, past the service. An unknown id gives a null pointer.
std::shared_ptr<QVListImportDropFolder> TestDropFolders::storedFolder(qint32 id)
{
    return m_server->withState([id](auto &state) { return state.dropFolders.folders.value(id); });
}

// Rows for the checks of Save. An empty message means that the entries are accepted.
void TestDropFolders::saveChecksInOrder_data()
{
    QTest::addColumn<DropFolderEntries>("entries");
    QTest::addColumn<QString>("message");

    DropFolderEntries good;
    good.name = QStringLiteral("In");
    good.sourceId = 1;
    // A name and a source are enough; a folder without any destination may be saved.
    QTest::newRow("no destination at all") << good << QString();
    DropFolderEntries e = good;
    e.name = QStringLiteral("   ");
    // Name and source are both missing here, and the expected message shows that the name is
    // examined first.
    e.sourceId = 0;
    QTest::newRow("blank name comes first") << e << "Drop folder name missing.";
    e = good;
    e.sourceId = 0;
    QTest::newRow("no source") << e << "Import setup missing.";
    e = good;
    e.existingList = true;
    QTest::newRow("existing list not chosen") << e << "No existing list selected.";
    e = good;
    // From here on e is no longer reset to good. Each row mends what the row before complained
    // about and leaves the next thing missing, so the sequence pins down the order of the checks.
    e.newList = true;
    e.newListName = QStringLiteral("x");
    QTest::newRow("no category") << e << "Please select list category.";
    // Index 0 is a real choice, the first category, and satisfies the check that failed in the row
    // above.
    e.categoryIndex = 0;
    // A single space counts as no name.
    e.newListName = QStringLiteral(" ");
    QTest::newRow("no new list name") << e << "New list name missing.";
    e.newListName = QStringLiteral("x");
    e.modelList = true;
    QTest::newRow("model list not chosen") << e << "New list Template missing.";
    // The model list is now chosen, while the deployments are switched on with none counted, which
    // moves the complaint on to them.
    e.firstModelListId = 3;
    e.deployments = true;
    QTest::newRow("no deployments") << e << "No deployments selected";
    e.deploymentCount = 1;
    QTest::newRow("everything chosen") << e << QString();
}

void TestDropFolders::saveChecksInOrder()
{
    QFETCH(DropFolderEntries, entries);
    QFETCH(QString, message);
    // The check works on the entries alone, so no window or server data is involved.
    QCOMPARE(dropFolderCheck(entries), message);
}

void TestDropFolders::moduleTypeTwentyIsTheManager()
{
    // The registry is global. Emptying it first ensures that the factory found comes from the
    // registration below, and emptying it again at the end leaves nothing for later tests.
    ModuleRegistry::reset();
    registerDropFolderModule();
    QVERIFY(ModuleRegistry::hasFactory(20));
    QWidget parent;
    // The window has both a parent and a unique_ptr. It is declared after the parent and so
    // destroyed first, which takes it off the parent's list of children and prevents a second
    // delete.
    std::unique_ptr<QWidget> window(ModuleRegistry::factory(20)(&parent));
    QVERIFY(qobject_cast<Tfrmdropfolderman *>(window.get()));
    ModuleRegistry::reset();
}

void TestDropFolders::openingWithNoCategoriesShowsNothing()
{
    Tfrmdropfolderman manager;
    manager.show();
    QVERIFY(m_failures.isEmpty());
    QCOMPARE(manager.categoryModel()->rowCount(), 0);
    QCOMPARE(manager.folderModel()->rowCount(), 0);
    QVERIFY(manager.lblFilename()->text().isEmpty());
    QVERIFY(manager.memoDesc()->toPlainText().isEmpty());
    // Deleting asks for a category first.
    manager.btnDeleteCategory()->click();
    QCOMPARE(m_messages, QStringList{"Please select a category to remove."});
}

// Takes one category through its whole life: added as Partners, renamed to Stores, kept after No
// and removed after Yes.
void TestDropFolders::categoriesAreAddedRenamedAndDeletedAfterConfirmation()
{
    Tfrmdropfolderman manager;
    manager.show();
    answerWith([](QDialog *shown) {
        // The cast is unchecked and relies on the name prompt being the next dialog shown.
        auto *prompt = static_cast<TfrmNewCreativeCat *>(shown);
        prompt->edname()->setText(QStringLiteral("Partners"));
        prompt->btnCreate()->click();
    });
    manager.btnAddCategory()->click();
    QCOMPARE(ModalSeam::lastShown().title, QStringLiteral("New Drop Folder Category"));
    QCOMPARE(rowNames(manager.categoryModel()), QStringList{"Partners"});

    // Taken from inside the prompt before it is overwritten, to prove that renaming starts from
    // the present name.
    QString preset;
    answerWith([&](QDialog *shown) {
        auto *prompt = static_cast<TfrmNewCreativeCat *>(shown);
        preset = prompt->edname()->text();
        prompt->edname()->setText(QStringLiteral("Stores"));
        prompt->btnCreate()->click();
    });
    manager.btnEditCategory()->click();
    QCOMPARE(preset, QStringLiteral("Partners"));
    QCOMPARE(rowNames(manager.categoryModel()), QStringList{"Stores"});

    ModalSeam::queueResult(ModalResult::No);
    manager.btnDeleteCategory()->click();
    QVERIFY(
        ModalSeam::lastShown().text.contains(QLatin1String("Are you sure you would like to remove: Stores")));
    // The count is compared after each answer, so No is shown to keep the row before Yes removes
    // it.
    QCOMPARE(manager.categoryModel()->rowCount(), 1);
    ModalSeam::queueResult(ModalResult::Yes);
    manager.btnDeleteCategory()->click();
    QCOMPARE(manager.categoryModel()->rowCount(), 0);
    // An empty list in the window is not proof enough; the server must have dropped the category
    // as well.
    QVERIFY(m_server->withState([](auto &state) { return state.dropFolders.categories.isEmpty(); }));
    QVERIFY(m_failures.isEmpty());
}

void TestDropFolders::newFolderIsStoredAndTheFirstFolderShown()
{
    const qint32 category = addCategory(QStringLiteral("Nightly"));
    const qint32 first = addFolder(category, QStringLiteral("A first"));
    auto source = std::make_shared<QVListImportSource>();
    source->ID = 2;
    source->Name = QStringLiteral("Shop customers (Excel)");
    // Gives the source only when the window reports that none is chosen yet, so a wrong current id
    // would leave the label at None Selected.
    dropFolderHooks().pickImportSource = [source](QWidget *, qint32 current) {
        return current == 0 ? source : nullptr;
    };

    Tfrmdropfolderman manager;
    manager.show();
    // The details stay empty until a folder row is chosen.
    QCOMPARE(rowNames(manager.folderModel()), QStringList{"A first"});
    QVERIFY(manager.lblFilename()->text().isEmpty());
    // Plain text makes a label show names with angle brackets literally; by default QLabel would
    // guess and might render them as rich text.
    QCOMPARE(manager.lblFilename()->textFormat(), Qt::PlainText);
    QCOMPARE(manager.lblfiletype()->textFormat(), Qt::PlainText);

    answerWith([](QDialog *shown) {
        auto *window = static_cast<TfrmDropFolder *>(shown);
        // A failing QCOMPARE inside the lambda marks the test as failed but returns only from the
        // lambda.
        QCOMPARE(window->txsource()->text(), QStringLiteral("None Selected"));
        for (const char *label : {"txsource", "TemplateList", "txlists", "txdeployment"})
            QCOMPARE(namedControl<QLabel>(window, label)->textFormat(), Qt::PlainText);
        // The blanks around the name are deliberate: a name with other characters in it passes the
        // check and is stored untrimmed.
        window->txname()->setText(QStringLiteral("  Z new  "));
        window->XPButton1()->click();
        QCOMPARE(window->txsource()->text(), QStringLiteral("Shop customers (Excel)"));
        window->XPButton2()->click();
    });
    manager.btnAddList()->click();
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    QVERIFY(m_messages.isEmpty());

    const auto folders = m_server->withState([](auto &state) { return state.dropFolders.folders.values(); });
    QCOMPARE(folders.size(), 2);
    // Two folders exist, and the last value is taken as the one just added.
    const auto &stored = folders.last();
    QCOMPARE(stored->Name, QStringLiteral("  Z new  ")); // sent as typed
    QCOMPARE(stored->CategoryID, category);
    QCOMPARE(stored->SourceID, 2);
    QVERIFY(stored->RecipientList.isEmpty());
    QVERIFY(stored->Deployments.isEmpty());
    QVERIFY(!stored->CreateNewList);
    // The first folder of the category is shown, not the new one.
    QCOMPARE(rowNames(manager.folderModel()), (QStringList{"A first", "  Z new  "}));
    // Saving selects row 0, although the new folder is in row 1.
    QCOMPARE(manager.selectedFolderRow(), 0);
    QCOMPARE(manager.SelectedFolder->FolderId, first);
    QCOMPARE(manager.lblFilename()->text(), QStringLiteral("A first"));
}

void TestDropFolders::blankNameIsRefusedAndNothingStored()
{
    const qint32 category = addCategory(QStringLiteral("Nightly"));
    TfrmDropFolder window;
    window.CategoryID = category;
    bool stayedOpen = false;
    answerWith([&](QDialog *shown) {
        auto *w = static_cast<TfrmDropFolder *>(shown);
        // With a source set, the blank name is the only reason left to refuse the entries.
        w->SourceID = 1;
        w->txname()->setText(QStringLiteral("   "));
        w->XPButton2()->click();
        // Read before XPButton3 closes the window, since afterwards it could no longer tell a
        // refusal from a successful save.
        stayedOpen = w->isVisible();
        w->XPButton3()->click();
    });
    QCOMPARE(execModal(&window), int(ModalResult::Cancel));
    QVERIFY(stayedOpen);
    QCOMPARE(m_messages, QStringList{"Drop folder name missing."});
    QVERIFY(m_server->withState([](auto &state) { return state.dropFolders.folders.isEmpty(); }));
}

// Opens a folder with every kind of destination and saves it untouched. Everything survives except
// the second list: the window works with the first one.
void TestDropFolders::storedFolderShowsAndSavesItsFirstList()
{
    const qint32 category = addCategory(QStringLiteral("Nightly"));
    // List 1 is to be cleared and list 3 is not, so the clear flag read back also tells which of
    // them the window took.
    const qint32 id = addFolder(category, QStringLiteral("Orders in"), {target(1, true), target(3, false)},
                                {deployment(101, true), deployment(102, true)}, 3, true);

    Tfrmdropfolderman manager;
    manager.show();
    manager.selectFolderRow(0);
    QStringList seen;
    answerWith([&](QDialog *shown) {
        auto *w = static_cast<TfrmDropFolder *>(shown);
        // Check states are written as "1" or "0" so that the whole window can be compared as one
        // list of strings.
        seen << w->txname()->text() << w->txsource()->text()
             << QString::number(w->ckExistingList()->isChecked())
             << QString::number(w->chkClearLists()->isChecked()) << w->txlists()->text()
             << QString::number(w->ckNewList()->isChecked()) << w->txListName()->text()
             << w->cbListCategories()->currentText() << QString::number(w->cbListTemplate()->isChecked())
             << w->TemplateList()->text() << QString::number(w->btnSelectTemplate()->isEnabled())
             << QString::number(w->ckDeployment()->isChecked()) << w->txdeployment()->text()
             << QString::number(w->chkCopyDeployment()->isChecked());
        w->XPButton2()->click();
    });
    manager.btnEditList()->click();
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    // "Customers" appears twice for different reasons: first as list category 2, then as list 3,
    // the model for the new list.
    QCOMPARE(seen, (QStringList{"Orders in", "Newsletter sign-ups (CSV)", "1", "1", "Monthly newsletter", "1",
                                "Orders %filename", "Customers", "1", "Customers", "1", "1",
                                "Welcome Series,Spring Sale", "1"}));
    // Both stored lists are in the session's selection, although only one of them is saved.
    QCOMPARE(Session().SelectedLists.size(), 2);

    const auto stored = storedFolder(id);
    QCOMPARE(stored->RecipientList.size(), 1);
    QCOMPARE(stored->RecipientList.first()->ListID, 1);
    QVERIFY(stored->RecipientList.first()->ClearListBeforeImport);
    QCOMPARE(stored->Deployments.size(), 2);
    QVERIFY(stored->Deployments.at(0)->CreateNewDeployment && stored->Deployments.at(1)->CreateNewDeployment);
    QCOMPARE(stored->ListIDToModelAfter, 3);
    QVERIFY(stored->CreateNewList);
    QCOMPARE(stored->NewListCategoryID, 2);
    QCOMPARE(stored->NewListDescription, QStringLiteral("Per file"));
}

void TestDropFolders::pickingNothingUnchecksTheDestination()
{
    const qint32 category = addCategory(QStringLiteral("Nightly"));
    // Records which deployments the window passes to the picker on each call.
    QList<QList<qint32>> handed;
    // The first call picks deployment 102. Later calls return a choice that is present but empty,
    // which means that the user confirmed with nothing selected; that is different from an
    // optional without a value.
    dropFolderHooks().selectDeployments = [&](QWidget *, const QList<qint32> &chosen) {
        handed.append(chosen);
        if (handed.size() == 1)
            return std::optional<DeploymentChoice>(DeploymentChoice{{102}, {QStringLiteral("Spring Sale")}});
        return std::optional<DeploymentChoice>(DeploymentChoice{});
    };
    TfrmDropFolder window;
    window.CategoryID = category;
    QStringList states;
    answerWith([&](QDialog *shown) {
        auto *w = static_cast<TfrmDropFolder *>(shown);
        // The list picker comes up at once and is cancelled with nothing chosen.
        ModalSeam::queueResult(ModalResult::Cancel);
        // The click checks the box and opens the picker within the same call. Cancelling unchecks
        // it again, and the button and the clear option end up disabled: three times "0".
        w->ckExistingList()->click();
        states << QString::number(w->ckExistingList()->isChecked())
               << QString::number(w->btnSelectList()->isEnabled())
               << QString::number(w->chkClearLists()->isEnabled());
        // A list chosen: its name shows and it may be cleared.
        ModalSeam::queueAction([](QDialog *picker) {
            // The list picker hands over its result through the session, so the selection is set
            // there before the dialog is closed with Ok.
            Session().SelectedLists = {TSelList{3, QStringLiteral("Customers")}};
            picker->done(ModalResult::Ok);
        });
        w->ckExistingList()->click();
        states << w->txlists()->text() << QString::number(w->chkClearLists()->isEnabled());

        w->ckDeployment()->click();
        states << w->txdeployment()->text() << QString::number(w->chkCopyDeployment()->isEnabled());
        // The second call of the hook: its empty choice unchecks the box, blanks the text and
        // disables the button.
        w->btnSelectDeployment()->click();
        states << QString::number(w->ckDeployment()->isChecked()) << w->txdeployment()->text()
               << QString::number(w->btnSelectDeployment()->isEnabled());
        w->XPButton3()->click();
    });
    QCOMPARE(execModal(&window), int(ModalResult::Cancel));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    QCOMPARE(states, (QStringList{"0", "0", "0", "Customers", "1", "Spring Sale", "1", "0", "", "0"}));
    // The first call got nothing and the second got 102, so the window remembers a choice and
    // offers it again.
    QCOMPARE(handed, (QList<QList<qint32>>{{}, {102}}));
    const auto lists = ModalSeam::shownDialogs();
    // Makes sure that the real list picker was shown, and that the results above did not come
    // about without it.
    QVERIFY(std::any_of(lists.cbegin(), lists.cend(),
                        [](const auto &d) { return d.className == QLatin1String("TfrmListSelect"); }));
}

// No hook is set here, because cleanup() clears them after each test. Both buttons must answer
// with a message and leave the window unchanged.
void TestDropFolders::pickersNotBuiltSaySo()
{
    TfrmDropFolder window;
    answerWith([](QDialog *shown) {
        auto *w = static_cast<TfrmDropFolder *>(shown);
        w->XPButton1()->click();
        w->ckDeployment()->click();
        w->XPButton3()->click();
    });
    execModal(&window);
    QCOMPARE(m_messages, (QStringList{"The import setup editor is not available in this build.",
                                      "The deployment picker is not available in this build."}));
    // The window is a local object, so its controls can still be read after it has closed.
    QVERIFY(!window.ckDeployment()->isChecked());
    QCOMPARE(window.txsource()->text(), QStringLiteral("None Selected"));
}

void TestDropFolders::descriptionNamesTheDestinations()
{
    const qint32 category = addCategory(QStringLiteral("Nightly"));
    // List 1 with clearing, deployment 101, model list 3 and a new list in category 2 together
    // exercise each section of the description.
    addFolder(category, QStringLiteral("Orders in"), {target(1, true)}, {deployment(101, false)}, 3, true);
    Tfrmdropfolderman manager;
    manager.show();
    manager.selectFolderRow(0);
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    QCOMPARE(manager.lblFilename()->text(), QStringLiteral("Orders in"));
    QCOMPARE(manager.lblfiletype()->text(), QStringLiteral("Newsletter sign-ups (CSV)"));
    QVERIFY(!manager.lblCreated()->text().isEmpty());
    // Comparing line by line fixes the order of the sections and the empty lines, including the
    // one at the very top.
    QCOMPARE(
        manager.memoDesc()->toPlainText().split(QLatin1Char('\n')),
        (QStringList{"", "Destination:", "Existing List: Monthly newsletter, List will clear before import.",
                     "", "Create a new list:", "New list name: Orders %filename", "In category: Customers",
                     "List to Model After: Customers", "", "Deployment(s):", "Welcome Series"}));
}

void TestDropFolders::deletingAFolderAsksNothing()
{
    const qint32 category = addCategory(QStringLiteral("Nightly"));
    addFolder(category, QStringLiteral("Orders in"));
    Tfrmdropfolderman manager;
    manager.show();
    manager.selectFolderRow(0);
    ModalSeam::queueResult(ModalResult::Cancel); // arms the seam: any question would be recorded
    const qsizetype before = ModalSeam::shownCount();
    manager.btnDeleteList()->click();
    // An unchanged count means that no dialog of any kind came up between the click and the
    // removal.
    QCOMPARE(ModalSeam::shownCount(), before);
    QCOMPARE(manager.folderModel()->rowCount(), 0);
    QVERIFY(manager.lblFilename()->text().isEmpty());
    QVERIFY(manager.memoDesc()->toPlainText().isEmpty());
    QVERIFY(m_server->withState([](auto &state) { return state.dropFolders.folders.isEmpty(); }));
}

void TestDropFolders::escapeAsksOnlyWhenSomethingWouldBeLost()
{
    const qint32 category = addCategory(QStringLiteral("Nightly"));
    const qint32 id = addFolder(category, QStringLiteral("Orders in"), {target(1, false)});
    // Nothing changed: Escape closes at once, for a new folder and for a stored one.
    for (const qint32 folderId : {0, id}) {
        TfrmDropFolder window;
        window.CategoryID = category;
        window.FolderID = folderId;
        window.Folder = folderId ? storedFolder(id) : nullptr;
        // Starts at -1, so the comparison with 0 fails if the queued action did not run at all.
        qsizetype asked = -1;
        answerWith([&](QDialog *shown) {
            const qsizetype before = ModalSeam::shownCount();
            QTest::keyClick(shown, Qt::Key_Escape);
            // The difference leaves out the drop folder window itself, which may already be
            // counted when the action starts.
            asked = ModalSeam::shownCount() - before;
        });
        QCOMPARE(execModal(&window), int(ModalResult::Cancel));
        QCOMPARE(asked, 0);
    }
    // Typed: Escape asks; No keeps the window and what was typed, Yes closes it.
    TfrmDropFolder window;
    window.CategoryID = category;
    QStringList states;
    answerWith([&](QDialog *shown) {
        auto *w = static_cast<TfrmDropFolder *>(shown);
        QTest::keyClicks(w->txname(), QStringLiteral("Partner files"));
        // The answer has to be queued before the key is pressed, because the question opens and
        // closes within that key press.
        ModalSeam::queueResult(ModalResult::No);
        QTest::keyClick(shown, Qt::Key_Escape);
        // Reads the question, then that the window is still visible, then the typed name, all
        // after No.
        states << ModalSeam::lastShown().text << QString::number(w->isVisible()) << w->txname()->text();
        ModalSeam::queueResult(ModalResult::Yes);
        QTest::keyClick(shown, Qt::Key_Escape);
    });
    QCOMPARE(execModal(&window), int(ModalResult::Cancel));
    QCOMPARE(states,
             (QStringList{"Close the drop folder without saving your changes?", "1", "Partner files"}));
    // The one folder left is the one stored at the start; the typed name was not saved.
    QVERIFY(m_server->withState([](auto &state) { return state.dropFolders.folders.size() == 1; }));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
}

// The manager beside the list manager: on the screen as a whole (the banner picture is 1100 px
// wide) and centred over its owner, not at the screen's corner.
void TestDropFolders::managerWindowFitsTheScreenOverItsOwner()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A condition of the test: on a screen at least as wide as the banner, fitting would prove
    // nothing, so such a setup fails here instead of passing emptily.
    QVERIFY(area.width() < 1100);
    QWidget owner;
    // The owner is placed away from the corner, so a window put at the screen's corner would miss
    // its centre.
    owner.setGeometry(area.x() + 100, area.y() + 60, 700, 500);
    owner.show();
    // A QPointer turns null if the window is deleted, so the test does not depend on who owns it.
    QPointer<Tfrmdropfolderman> window = openDropFolderManager(&owner);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(window->isWindow());
    // The frame is compared and not only the content, and its size is known only once the window
    // is on screen. The message gives size and position for a failing run.
    QVERIFY2(area.contains(window->frameGeometry()), qPrintable(QStringLiteral("%1x%2 at %3,%4")
                                                                    .arg(window->width())
                                                                    .arg(window->height())
                                                                    .arg(window->x())
                                                                    .arg(window->y())));
    // The layout itself must permit the narrow width; otherwise it could force the window wider
    // later.
    QVERIFY(window->minimumSizeHint().width() <= area.width());
    // Within the few pixels the layout settles by once shown.
    QVERIFY((window->geometry().center() - owner.geometry().center()).manhattanLength() <= 8);
    window->close();
}

void TestDropFolders::deletedDestinationListIsNamedAndDroppedOnlyWhenTheUserSays()
{
    const qint32 category = addCategory(QStringLiteral("Nightly"));
    const qint32 id =
        addFolder(category, QStringLiteral("Orders in"), {target(3, true)}, {deployment(101, false)});
    // Removed behind the service's back and after the folder was stored, so the folder goes on
    // referring to list 3.
    m_server->withState([](auto &state) { state.lists.remove(3); });

    Tfrmdropfolderman manager;
    manager.show();
    manager.selectFolderRow(0);
    // The description names the list that is gone instead of failing.
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    QVERIFY2(manager.memoDesc()->toPlainText().contains(
                 QStringLiteral("Existing List: (list 3 has been deleted), List will clear before import.")),
             qPrintable(manager.memoDesc()->toPlainText()));
    QStringList seen;
    answerWith([&](QDialog *shown) {
        auto *w = static_cast<TfrmDropFolder *>(shown);
        // The rest of the folder is filled as stored.
        seen << QString::number(w->ckExistingList()->isChecked()) << w->txlists()->text()
             << QString::number(w->chkClearLists()->isChecked()) << w->txdeployment()->text();
        // First answer: No leaves the window open, which the "1" after the question confirms. The
        // second click on XPButton2 gets Yes and saves.
        ModalSeam::queueResult(ModalResult::No);
        w->XPButton2()->click();
        seen << ModalSeam::lastShown().text << QString::number(w->isVisible());
        ModalSeam::queueResult(ModalResult::Yes);
        w->XPButton2()->click();
    });
    manager.btnEditList()->click();
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    QCOMPARE(seen, (QStringList{"1", "(list 3 has been deleted)", "1", "Welcome Series",
                                "The list 3 that this drop folder imports into has been deleted. Save the "
                                "drop folder without an existing list?",
                                "1"}));
    const auto stored = storedFolder(id);
    // Only the deleted list is dropped; the deployment stored beside it is kept.
    QVERIFY(stored->RecipientList.isEmpty());
    QCOMPARE(stored->Deployments.size(), 1);
}

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDropFolders)
#include "tst_dropfolders.moc"
