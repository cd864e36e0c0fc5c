/*
 * Drives the client manager window against a sandbox server and checks both sides: what the window
 * shows, and what the server has stored and how often it was called. One server runs for the whole
 * class, while init and cleanup give each test fresh client data, a fresh session and no leftover
 * window, skin or dialog state. A test usually opens the window, selects a tree node, edits rows
 * and clicks a button. It then compares the tree, the server's copy and the call counts. Dialogs
 * are answered through ModalSeam, so an answer must be queued before the click or call that brings
 * one up.
 */
#include "ClientManDriver.h"
#include "admin/clients/ClientValues.h"
#include "admin/clients/frmClientMan.h"

#include "SandboxClientAdmin.h"

#include "server/QVUtils.h"
#include "server/SessionHooks.h"
#include "server/soap/SoapErrors.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "foundation/SkinFolder.h"
#include "foundation/WindowSkin.h"
#include "support/AppFailures.h"
#include "support/FileDialogSeam.h"
#include "support/NamedControl.h"
#include "support/PngBytes.h"
#include "support/SandboxLogin.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;
using qv::sandbox::SandboxState;
namespace R = ClientRows;

namespace {

// Used twice per login: to set up the server's accounts and to sign in for a token, so both places
// have to name the same constant.
const QString AdminPassword = QStringLiteral("Admin-pass1");
const QString DemoPassword = QStringLiteral("Demo-pass1");

// A picture of that size under the name; the loader reads the format from the bytes.
bool writePicture(const QString &path, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    // A QImage built from a size has undefined pixels until it is filled.
    image.fill(Qt::darkGreen);
    // The format is given outright because Qt would otherwise choose it from the suffix, and it
    // cannot write GIF, so a path such as applogo.gif would fail to save.
    return image.save(path, "PNG");
}

} // namespace

// QtTest runs the private slots in the order they are declared, with init and cleanup around each
// one and around each row of a _data table. The methods in the plain private section are helpers
// and are not run as tests.
class TestClientMan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithTheTreeAndNoValues();
    void showsSetsClientsAndPlaceholders();
    void logoFormatComesFromTheBytes_data();
    void logoFormatComesFromTheBytes();
    void typingTheNewClientsNameDerivesItsNames();
    void newClientIsCreatedOnceEvenWhenThePolicyFails();
    void updateKeepsWhatWasSaved();
    void checksStopTheSave_data();
    void checksStopTheSave();
    void savingANewSetAddsItsPlaceholders();
    void deletingASetAsksAndNamesItsClients();
    void deletingAClientAsksFirst();
    void sandboxRefusesWhatTheServerRefuses();
    void unsavedEditsAreAskedAboutBeforeLeaving_data();
    void unsavedEditsAreAskedAboutBeforeLeaving();
    void nothingToAskAbout();
    void skinColoursAndPictures_data();
    void skinColoursAndPictures();
    void programsDemoHoldsAHundredClientsInTenSets();

private:
    void openWindow();
    // With the client left out this finds the set's own node. Placeholders are found by their
    // text, as in "[new set]", and a node that is not there comes back as null.
    QTreeWidgetItem *node(const QString &set, const QString &client = {}) const;
    void select(QTreeWidgetItem *item);
    void typeValue(int row, const QString &text);
    void pick(int row, const QString &text);
    void click(const char *button);
    QStringList treeTexts() const;
    // Reads the server's copy, not the window's, so a match proves that the save arrived. It is
    // null when no set has that name.
    std::shared_ptr<QVClientSet> storedSet(const QString &name);

    // Declared before the window, so if both are still alive at the end the window is destroyed
    // first.
    std::unique_ptr<SandboxServer> m_sandbox;
    std::unique_ptr<TfrmClientMan> m_window;
    // Filled by the handler that init installs. A test that expects a failure compares the size,
    // the others expect it to be empty.
    QStringList m_failures;
    // Fetched once and put back into the session before each test, since resetting the session
    // drops it.
    QString m_token;
};

void TestClientMan::initTestCase()
{
    m_sandbox =
        startSandbox(QString(), {{QStringLiteral("admin"), AdminPassword}, {sandboxDemoLogin, DemoPassword}});
    // If this fails QtTest skips the tests, so they may use m_sandbox without checking it for
    // null.
    QVERIFY(m_sandbox);
    m_token = sandboxToken(*m_sandbox, AdminPassword, QStringLiteral("admin"));
}

void TestClientMan::init()
{
    // Drops only the client administration data, so edits made by one test do not reach the next.
    // Other sandbox state survives, which is why a test that changes it, such as the client's
    // icon, must put it back itself.
    m_sandbox->withState([](SandboxState &state) { state.clientAdmin.reset(); });
    // Tests compare absolute call counts, so these have to start from zero.
    m_sandbox->resetCallCounts();
    ModalSeam::reset();
    Session().reset();
    collectAppFailures(m_failures);
    // The address and the token go in after the session reset, which would otherwise wipe them,
    // and before any test creates a window that needs them to load its sets.
    Session().WebServiceBasePath = m_sandbox->basePath();
    Session().CurrentUser.Token = m_token;
}

void TestClientMan::cleanup()
{
    // The window goes first, while the session, the skin and the exception handler it was opened
    // with are still in place.
    m_window.reset();
    setSkinFolder({});
    setWindowSkinColors(std::nullopt);
    setAppExceptionHandler({});
    ModalSeam::reset();
    Session().reset();
    resetSessionHooks();
}

// Call it after the session, skin and sandbox state are set up, because the window loads while
// opening. A failed check here returns only from this helper: the test is marked as failed, but
// its next statements still run.
void TestClientMan::openWindow()
{
    m_window = std::make_unique<TfrmClientMan>();
    m_window->resize(1200, 800);
    clientman::showActive(*m_window);
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
}

QTreeWidgetItem *TestClientMan::node(const QString &set, const QString &client) const
{
    return clientman::node(*m_window, set, client);
}

void TestClientMan::select(QTreeWidgetItem *item)
{
    clientman::select(*m_window, item);
}

void TestClientMan::typeValue(int row, const QString &text)
{
    clientman::typeValue(*m_window, row, text);
}

void TestClientMan::pick(int row, const QString &text)
{
    clientman::pick(*m_window, row, text);
}

void TestClientMan::click(const char *button)
{
    clientman::click(*m_window, button);
}

// Flattens the tree into one string per node, top to bottom: the text, a slash and the image
// index, with two leading spaces for a client. A saved client gives "  Demo Company/0" and a
// placeholder "  [new client]/1". Tests slice this list by position, so its order matters.
QStringList TestClientMan::treeTexts() const
{
    QStringList texts;
    auto *tree = namedControl<QTreeWidget>(*m_window, "tvClients");
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        texts.append(top->text(0) + QLatin1Char('/') +
                     top->data(0, TfrmClientMan::ImageIndexRole).toString());
        for (int j = 0; j < top->childCount(); ++j)
            texts.append(QStringLiteral("  ") + top->child(j)->text(0) + QLatin1Char('/') +
                         top->child(j)->data(0, TfrmClientMan::ImageIndexRole).toString());
    }
    return texts;
}

std::shared_ptr<QVClientSet> TestClientMan::storedSet(const QString &name)
{
    return clientman::storedSet(*m_sandbox, name);
}

void TestClientMan::opensWithTheTreeAndNoValues()
{
    openWindow();
    QCOMPARE(treeTexts(), QStringList({"Demo Set/0", "  Demo Company/0", "  [new client]/1", "Spare Set/0",
                                       "  [new client]/1", "[new set]/1"}));
    const QStringList rows = m_window->settingRows();
    // The notify row is the last one and belongs to clients only, so its index is also the number
    // of rows shown without it.
    QCOMPARE(rows.size(), int(R::NotifyEmail));
    // Built from a number, the list holds that many empty strings, so this says every row is there
    // and blank.
    QCOMPARE(rows, QStringList(R::NotifyEmail));
    QCOMPARE(m_window->settingKey(R::PolicyHistoryMax),
             QStringLiteral("        If 'YES', how many cannot be repeated?"));
    QVERIFY(namedControl<QPushButton>(*m_window, "btnNewDC")->isEnabled());
    QCOMPARE(m_window->pickList(R::DatabaseServer), QStringList({"db-main", "db-archive"}));
    QCOMPARE(m_window->pickList(R::PolicyPreviousAllowed), QStringList({"Yes", "No"}));
    QCOMPARE(m_window->pickList(R::StaticToken), QStringList({"True", "False"}));
    QCOMPARE(m_window->pickList(R::DefaultLanguage).size(), 166);
    QVERIFY(!m_window->pickList(R::DefaultTemplateCodepage).isEmpty());
    // The choices here are the delivery contexts of the selected set, and nothing is selected yet.
    QVERIFY(m_window->pickList(R::DefaultDeliveryContext).isEmpty());
}

void TestClientMan::showsSetsClientsAndPlaceholders()
{
    openWindow();
    select(node("Demo Set", "Demo Company"));
    // One row more than on opening: a client also has the notify address.
    QCOMPARE(m_window->settingRows().size(), int(R::Count));
    QCOMPARE(m_window->settingKey(R::NotifyEmail), QStringLiteral("Notify Email address"));
    // The asterisk appears for a client only; the same row of a set reads "WebApp Url" further
    // down.
    QCOMPARE(m_window->settingKey(R::WebappUrl), QStringLiteral("WebApp Url*"));
    QCOMPARE(namedControl<QLabel>(*m_window, "lbTitle")->text(), QStringLiteral("Client - Demo Company"));
    QCOMPARE(m_window->settingValue(R::DatabaseServer), QStringLiteral("db-main"));
    QCOMPARE(m_window->settingValue(R::DatabaseName), QStringLiteral("qv4demo"));
    QCOMPARE(m_window->settingValue(R::ContentServer), QStringLiteral("content-main"));
    QCOMPARE(m_window->settingValue(R::DefaultDeliveryContext), QStringLiteral("Default"));
    QCOMPARE(m_window->pickList(R::DefaultDeliveryContext), QStringList({"Default"}));
    // These are context IDs, whereas ToggleDeliveryContext takes a row position. The context with
    // ID 1 is the one shown as "Default".
    QCOMPARE(m_window->selectedDeliveryContexts(), QList<qint32>({1}));
    QCOMPARE(m_window->settingValue(R::InboundDomain), QStringLiteral("in.demo-company.example"));
    // The client stores a culture code but the row shows its display name. The two session lists
    // run in parallel, so the position of "en-US" in one gives the name in the other.
    QCOMPARE(m_window->settingValue(R::DefaultLanguage),
             Session().CultureDisplayNames.at(Session().CultureNames.indexOf(QStringLiteral("en-US"))));
    // The ten policy rows stand together just before the notify row. The limit of 10 keeps the
    // notify address out of the comparison.
    QCOMPARE(m_window->settingRows().mid(R::PolicyUppercase, 10),
             QStringList({"True", "True", "True", "False", "No", "3", "0", "8", "32", "False"}));
    QCOMPARE(m_window->settingValue(R::NotifyEmail), QStringLiteral("notify@demo-company.example"));

    // Going from a client to a set must remove the notify row and blank the values the client had
    // shown.
    select(node("Spare Set"));
    QCOMPARE(m_window->settingRows().size(), int(R::NotifyEmail));
    QCOMPARE(m_window->settingKey(R::WebappUrl), QStringLiteral("WebApp Url"));
    QCOMPARE(namedControl<QLabel>(*m_window, "lbTitle")->text(), QStringLiteral("Set - Spare Set"));
    QCOMPARE(m_window->settingValue(R::DatabaseServer), QString());
    QCOMPARE(m_window->settingValue(R::DefaultDeliveryContext), QString());
    // A set without delivery contexts: one empty row under the title.
    QCOMPARE(namedControl<QTableWidget>(*m_window, "grdDeliveryContexts")->rowCount(), 1);

    select(node("[new set]"));
    // A set that is not saved yet cannot take delivery contexts. The button is enabled again once
    // such a set has been saved.
    QVERIFY(!namedControl<QPushButton>(*m_window, "btnNewDC")->isEnabled());
    QVERIFY(!namedControl<QPushButton>(*m_window, "btnDeleteDC")->isEnabled());
    QCOMPARE(namedControl<QLabel>(*m_window, "lbTitle")->text(), QStringLiteral("New Client Set"));
    QCOMPARE(m_window->settingValue(R::Name), QString());
    // No length limit is needed here, because a set has no notify row and the policy rows are the
    // last. These are the defaults of a new policy, with lengths from 5 to 128.
    QCOMPARE(m_window->settingRows().mid(R::PolicyUppercase),
             QStringList({"False", "False", "False", "False", "No", "0", "0", "5", "128", "False"}));

    // A client again brings the notify row back, last.
    select(node("Spare Set", "[new client]"));
    QVERIFY(namedControl<QPushButton>(*m_window, "btnNewDC")->isEnabled());
    QCOMPARE(m_window->settingKey(R::NotifyEmail), QStringLiteral("Notify Email address"));
    QCOMPARE(m_window->settingValue(R::NotifyEmail), QString());
    QCOMPARE(namedControl<QLabel>(*m_window, "lbTitle")->text(), QStringLiteral("New Client"));
}

void TestClientMan::logoFormatComesFromTheBytes_data()
{
    QTest::addColumn<QString>("icon");
    // The served bytes are a PNG whatever the name says.
    QTest::newRow("gif name") << "logo.gif";
    QTest::newRow("jpg name") << "logo.jpg";
    QTest::newRow("png name") << "logo.png";
}

void TestClientMan::logoFormatComesFromTheBytes()
{
    QFETCH(QString, icon);
    // Changed before the window opens, so the window loads the client under this name.
    m_sandbox->withState([&](SandboxState &state) { state.client->Icon = icon; });
    openWindow();
    select(node("Demo Set", "Demo Company"));
    // The sample client is not part of what init resets, so its icon name is put back by hand.
    // This happens before the checks, because a failing check would return and leave the wrong
    // name for later tests.
    m_sandbox->withState([](SandboxState &state) { state.client->Icon = QStringLiteral("logo.png"); });
    QCOMPARE(m_window->logoFileName(), icon);
    // More than one byte means a real picture: a cleared logo is held as a single zero byte, not
    // as an empty array.
    QVERIFY(m_window->logoBytes().size() > 1);
    const QPixmap shown = namedControl<QLabel>(*m_window, "imgIcon")->pixmap();
    QVERIFY(!shown.isNull());

    // The new client after it keeps that logo; Clear drops it.
    select(node("Demo Set", "[new client]"));
    QCOMPARE(m_window->logoFileName(), icon);
    click("btnClearIcon");
    QCOMPARE(m_window->logoFileName(), QString());
    QCOMPARE(m_window->logoBytes(), QByteArray(1, '\0'));
    QVERIFY(namedControl<QLabel>(*m_window, "imgIcon")->pixmap().isNull());
}

void TestClientMan::typingTheNewClientsNameDerivesItsNames()
{
    openWindow();
    select(node("Demo Set"));
    select(node("Demo Set", "[new client]"));
    // The name is lowercased and its spaces, two of them here, are removed, giving "myclient". The
    // database name puts "qv4" in front, the directory takes it as it is, and the URL appends it
    // to the content address.
    typeValue(R::Name, QStringLiteral("My  Client"));
    QCOMPARE(m_window->settingValue(R::DatabaseName), QStringLiteral("qv4myclient"));
    QCOMPARE(m_window->settingValue(R::ContentDirectory), QStringLiteral("myclient"));
    QCOMPARE(m_window->settingValue(R::ContentUrl),
             QStringLiteral("http://content.demo-company.example/myclient"));

    // Typing in another row derives nothing.
    typeValue(R::DatabaseName, QStringLiteral("own"));
    // Editing an unrelated row after the override shows that the derived names are not worked out
    // again: "own" would turn back into "qv4myclient".
    typeValue(R::InboundDomain, QStringLiteral("in.x"));
    QCOMPARE(m_window->settingValue(R::DatabaseName), QStringLiteral("own"));

    // Nor does renaming an existing client.
    select(node("Demo Set", "Demo Company"));
    typeValue(R::Name, QStringLiteral("Other Name"));
    QCOMPARE(m_window->settingValue(R::DatabaseName), QStringLiteral("qv4demo"));
    QCOMPARE(m_window->settingValue(R::ContentDirectory), QStringLiteral("demo"));
}

void TestClientMan::newClientIsCreatedOnceEvenWhenThePolicyFails()
{
    // Must live until the logo has been loaded, as the directory is deleted with this object.
    QTemporaryDir dir;
    const QString logo = dir.filePath(QStringLiteral("brand.gif")); // a PNG under a GIF's name
    {
        // The inner block closes the file, which flushes its bytes to disk before the window reads
        // them.
        QFile file(logo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngBytes(20, 10, Qt::blue));
    }
    openWindow();
    select(node("Demo Set"));
    select(node("Demo Set", "[new client]"));
    typeValue(R::Name, QStringLiteral("New Co"));
    pick(R::DatabaseServer, QStringLiteral("db-archive"));
    pick(R::ContentServer, QStringLiteral("content-main"));
    // The argument is a row, so 1 is the second context, "Bulk", whose ID is 2. As the first one
    // checked, it also becomes the default.
    m_window->ToggleDeliveryContext(1);
    QCOMPARE(m_window->settingValue(R::DefaultDeliveryContext), QStringLiteral("Bulk"));
    // The answer is given beforehand because the click opens the file dialog and returns only
    // after it has closed.
    answerFileDialog(logo);
    click("btnLoadIcon");
    QCOMPARE(m_window->logoFileName(), QStringLiteral("brand.gif"));
    QVERIFY(!namedControl<QLabel>(*m_window, "imgIcon")->pixmap().isNull());
    // The server refuses this policy, after the client exists.
    typeValue(R::PolicyHistoryMax, QStringLiteral("-1"));

    click("btnSave");
    // Saving a client takes more than one call. The creation succeeded here and only the later
    // policy call failed, hence one creation and one failure.
    QCOMPARE(m_sandbox->callCount(QStringLiteral("CreateClient")), 1);
    QCOMPARE(m_failures.size(), 1);
    // Despite the failure the node must already count as saved: it carries the new name and image
    // 0, and a new placeholder follows it. Had it stayed a placeholder, the next save would create
    // a second client.
    QCOMPARE(treeTexts().mid(0, 4),
             QStringList({"Demo Set/0", "  Demo Company/0", "  New Co/0", "  [new client]/1"}));
    QCOMPARE(m_window->clientSets().at(0)->Clients.size(), 2);

    // Saving again updates the client the first save made.
    typeValue(R::PolicyHistoryMax, QStringLiteral("2"));
    click("btnSave");
    QCOMPARE(m_sandbox->callCount(QStringLiteral("CreateClient")), 1);
    QCOMPARE(m_sandbox->callCount(QStringLiteral("UpdateClient")), 1);
    // Still the one failure from the first save, so the second added none.
    QCOMPARE(m_failures.size(), 1);

    const auto set = storedSet(QStringLiteral("Demo Set"));
    QCOMPARE(set->Clients.size(), 2);
    const auto &client = *set->Clients.at(1);
    QCOMPARE(client.Name, QStringLiteral("New Co"));
    // The rows show names but the server stores IDs: "db-archive" is the second server and has ID
    // 2.
    QCOMPARE(client.DBServerID, 2);
    QCOMPARE(client.DBName, QStringLiteral("qv4newco"));
    QCOMPARE(client.Directory, QStringLiteral("newco"));
    QCOMPARE(client.DeliveryContexts, QList<qint32>({2}));
    QCOMPARE(client.DefaultDC, 2);
    QCOMPARE(client.Icon, QStringLiteral("brand.gif"));
    QCOMPARE(client.PasswordPolicy->PasswordHistoryMax, 2);
    // This test never typed a content domain, so the saved value is the one the window had filled
    // in.
    QCOMPARE(client.Settings->ContentDomain, QStringLiteral("content.demo-company.example"));
}

void TestClientMan::updateKeepsWhatWasSaved()
{
    openWindow();
    select(node("Demo Set", "Demo Company"));
    typeValue(R::Name, QStringLiteral("Demo Renamed"));
    typeValue(R::InboundDomain, QStringLiteral("in.changed.example"));
    pick(R::PolicyPreviousAllowed, QStringLiteral("Yes"));
    typeValue(R::NotifyEmail, QStringLiteral("ops@changed.example"));
    click("btnSave");
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    QCOMPARE(m_sandbox->callCount(QStringLiteral("UpdateClient")), 1);
    const auto stored = storedSet(QStringLiteral("Demo Set"))->Clients.at(0);
    QCOMPARE(stored->Name, QStringLiteral("Demo Renamed"));
    QCOMPARE(stored->Settings->InboundDomain, QStringLiteral("in.changed.example"));
    QVERIFY(stored->PasswordPolicy->IsPreviousPasswordsAllowed);
    // Found under its new name, so the save also renamed the node in place.
    QTreeWidgetItem *renamed = node("Demo Set", "Demo Renamed");
    QVERIFY(renamed);
    QCOMPARE(renamed->data(0, TfrmClientMan::ImageIndexRole).toInt(), 0);

    // Leaving the node and coming back refills the rows from the window's own objects, so the
    // values below are right only if the save updated those as well.
    select(node("Spare Set"));
    select(node("Demo Set", "Demo Renamed"));
    QCOMPARE(m_window->settingValue(R::Name), QStringLiteral("Demo Renamed"));
    QCOMPARE(m_window->settingValue(R::InboundDomain), QStringLiteral("in.changed.example"));
    QCOMPARE(m_window->settingValue(R::PolicyPreviousAllowed), QStringLiteral("Yes"));
    QCOMPARE(m_window->settingValue(R::NotifyEmail), QStringLiteral("ops@changed.example"));
    // The sets were fetched once, on opening. Neither the save nor the reselection loaded them
    // again.
    QCOMPARE(m_sandbox->callCount(QStringLiteral("GetClientSets")), 1);
}

void TestClientMan::checksStopTheSave_data()
{
    // The number picks a case in the test's switch, so a new row needs a case of its own unless it
    // shares one.
    QTest::addColumn<int>("setup");
    QTest::addColumn<QString>("message");
    QTest::newRow("cleared logo") << 0 << "Please select a logo.";
    QTest::newRow("short minimum on a set") << 1 << "Minimum Password Length must be at least 5 characters.";
    QTest::newRow("new client without contexts") << 2 << "There are no delivery contexts selected.";
    QTest::newRow("default not checked") << 3 << "There is no default delivery context selected.";
}

void TestClientMan::checksStopTheSave()
{
    QFETCH(int, setup);
    QFETCH(QString, message);
    openWindow();
    switch (setup) {
    case 0:
        select(node("Demo Set", "Demo Company"));
        click("btnClearIcon");
        break;
    case 1:
        select(node("Spare Set"));
        // One below the smallest allowed length of 5.
        typeValue(R::PolicyMinimumLength, QStringLiteral("4"));
        break;
    case 2:
    // Both cases need a client that is complete apart from its delivery contexts, so that no other
    // check stops the save first.
    case 3:
        select(node("Demo Set", "[new client]"));
        typeValue(R::Name, QStringLiteral("X"));
        pick(R::DatabaseServer, QStringLiteral("db-main"));
        pick(R::ContentServer, QStringLiteral("content-main"));
        if (setup == 3) {
            // Checking row 0 makes it the default, and checking row 1 leaves that alone.
            // Unchecking row 0 then empties the default while row 1 stays checked, so the
            // complaint is about the missing default and not about missing contexts.
            m_window->ToggleDeliveryContext(0);
            m_window->ToggleDeliveryContext(1);
            m_window->ToggleDeliveryContext(0); // unchecking the default empties it
            QCOMPARE(m_window->settingValue(R::DefaultDeliveryContext), QString());
        }
        break;
    }
    ModalSeam::queueResult(ModalResult::Ok);
    click("btnSave");
    QCOMPARE(ModalSeam::shownCount(), 1);
    QCOMPARE(ModalSeam::lastShown().text.trimmed(), message);
    // The checks must run before the first call, or a refused save could leave half its data on
    // the server. An operation that was never called is absent from the hash and reads as 0.
    const QHash<QString, int> calls = m_sandbox->callCounts();
    for (const char *operation : {"CreateClient", "UpdateClient", "CreateClientSet", "UpdateClientSet"})
        QCOMPARE(calls.value(QLatin1String(operation)), 0);
}

void TestClientMan::savingANewSetAddsItsPlaceholders()
{
    openWindow();
    select(node("[new set]"));
    typeValue(R::Name, QStringLiteral("Third Set"));
    typeValue(R::PolicyMaximumLength, QStringLiteral("64"));
    click("btnSave");
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    // The first five entries are the two existing sets with their children. From position 5 on
    // come the new set, its own client placeholder and a fresh placeholder for the next set.
    QCOMPARE(treeTexts().mid(5), QStringList({"Third Set/0", "  [new client]/1", "[new set]/1"}));
    // The saved set stays selected, so the second click on Save below works on it.
    QCOMPARE(m_window->lastNode(), node("Third Set"));
    QVERIFY(namedControl<QPushButton>(*m_window, "btnNewDC")->isEnabled());
    const auto stored = storedSet(QStringLiteral("Third Set"));
    QVERIFY(stored);
    QCOMPARE(stored->ClientSetPasswordPolicy->MaximumLength, 64);
    // Only the maximum was typed, so the minimum comes from the defaults of a new set.
    QCOMPARE(stored->ClientSetPasswordPolicy->MinimumLength, 5);
    QCOMPARE(stored->DefaultSettings->DefaultTemplateCodePage, 28591); // the row was empty
    // Saved again, it is updated, not made twice.
    click("btnSave");
    QCOMPARE(m_sandbox->callCount(QStringLiteral("CreateClientSet")), 1);
    QCOMPARE(m_sandbox->callCount(QStringLiteral("UpdateClientSet")), 1);
}

void TestClientMan::deletingASetAsksAndNamesItsClients()
{
    openWindow();
    select(node("Demo Set"));
    // A set that still has clients gets a notice, not a question, so Ok is the answer.
    ModalSeam::queueResult(ModalResult::Ok);
    click("btnDelete");
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Set is not empty.")));
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("\"Demo Company\"")));

    select(node("Spare Set"));
    ModalSeam::queueResult(ModalResult::No);
    click("btnDelete");
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("\"Spare Set\"")));
    // The count covers the refusal above too: neither the set with clients nor the answer No
    // reached the server.
    QCOMPARE(m_sandbox->callCount(QStringLiteral("DeleteClientSet")), 0);
    QVERIFY(storedSet(QStringLiteral("Spare Set")));

    ModalSeam::queueResult(ModalResult::Yes);
    click("btnDelete");
    QCOMPARE(m_sandbox->callCount(QStringLiteral("DeleteClientSet")), 1);
    QVERIFY(!storedSet(QStringLiteral("Spare Set")));
    // The set's placeholder client goes with it.
    QCOMPARE(treeTexts(), QStringList({"Demo Set/0", "  Demo Company/0", "  [new client]/1", "[new set]/1"}));
    QCOMPARE(m_window->clientSets().size(), 1);
    QVERIFY(m_window->lastNode()); // another node is shown
}

void TestClientMan::deletingAClientAsksFirst()
{
    openWindow();
    select(node("Demo Set", "[new client]"));
    click("btnDelete"); // a placeholder: nothing
    QCOMPARE(ModalSeam::shownCount(), 0);

    select(node("Demo Set", "Demo Company"));
    ModalSeam::queueResult(ModalResult::Yes);
    click("btnDelete");
    QCOMPARE(ModalSeam::lastShown().text.trimmed(),
             QStringLiteral("Are you sure you want to delete the client \"Demo Company\"?"));
    QCOMPARE(m_sandbox->callCount(QStringLiteral("DeleteClient")), 1);
    // The client is gone from the server, and the next check shows it gone from the tree, while
    // the set remains in both.
    QVERIFY(storedSet(QStringLiteral("Demo Set"))->Clients.isEmpty());
    QCOMPARE(treeTexts().mid(0, 2), QStringList({"Demo Set/0", "  [new client]/1"}));
}

// Calls the service directly, without the window, so the window's own checks cannot stop a bad
// request before the server sees it.
void TestClientMan::sandboxRefusesWhatTheServerRefuses()
{
    auto admin = GetQVClientManager2Soap(m_sandbox->basePath());
    // Turns a call into a yes or no: true if it threw any standard exception, false if it went
    // through.
    const auto refused = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const std::exception &) {
            return true;
        }
        return false;
    };
    // Not a system administrator.
    const QString demoToken = sandboxToken(*m_sandbox, DemoPassword);
    QVERIFY(refused([&] { admin->GetClientSets(demoToken, true, true); }));
    // A default delivery context the client is not bound to, and one the set does not have.
    QVERIFY(refused([&] {
        admin->CreateClient(m_token, 1, QStringLiteral("N"), 1, QStringLiteral("u"), QStringLiteral("d"), 1,
                            QStringLiteral("db"), QByteArray("x"), QStringLiteral("l.gif"), {1}, 2,
                            std::make_shared<QVClientSettings>(), false);
    }));
    // Here the binding and the default agree, but set 2 has no context 1.
    QVERIFY(refused([&] {
        admin->CreateClient(m_token, 2, QStringLiteral("N"), 1, QStringLiteral("u"), QStringLiteral("d"), 1,
                            QStringLiteral("db"), QByteArray("x"), QStringLiteral("l.gif"), {1}, 1,
                            std::make_shared<QVClientSettings>(), false);
    }));
    QVERIFY(refused([&] { admin->DeleteClientSet(m_token, 1); })); // not empty
    auto policy = std::make_shared<QVClientSetPasswordPolicy>();
    policy->ClientSetID = 2;
    // The maximum of 10 is above the minimum, so the minimum of 4, under the limit of 5, is what
    // gets this refused.
    policy->MinimumLength = 4;
    policy->MaximumLength = 10;
    QVERIFY(refused([&] { admin->UpdateClientSetPasswordPolicy(m_token, policy); }));
    // Neither of the refused creations may leave a client behind, and the refused deletion may not
    // remove the one that was there.
    QCOMPARE(storedSet(QStringLiteral("Demo Set"))->Clients.size(), 1);
}

void TestClientMan::unsavedEditsAreAskedAboutBeforeLeaving_data()
{
    // This text selects the branch in the test. Anything not named there falls through to the new
    // set branch, so a new kind of edit needs its own branch.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("question");
    const QString client = QStringLiteral("Discard the changes made to this client?");
    QTest::newRow("typed value") << "typed value" << client;
    QTest::newRow("picked value") << "picked value" << client;
    QTest::newRow("value still in its editor") << "open editor" << client;
    QTest::newRow("KPL entry") << "kpl" << client;
    QTest::newRow("logo cleared") << "logo" << client;
    QTest::newRow("delivery context checked") << "context" << client;
    QTest::newRow("new set named") << "new set"
                                   << "Discard the changes made to this client set?";
}

void TestClientMan::unsavedEditsAreAskedAboutBeforeLeaving()
{
    QFETCH(QString, edit);
    QFETCH(QString, question);
    openWindow();
    auto *values = namedControl<QTableWidget>(*m_window, "veClientSettings");
    select(edit == QLatin1String("new set") ? node("[new set]") : node("Demo Set", "Demo Company"));
    // Filling the rows on selection must not itself count as an edit.
    QVERIFY(!m_window->hasUnsavedEdits());

    if (edit == QLatin1String("typed value")) {
        typeValue(R::InboundDomain, QStringLiteral("in.unsaved.example"));
    } else if (edit == QLatin1String("picked value")) {
        pick(R::PolicyPreviousAllowed, QStringLiteral("Yes"));
    } else if (edit == QLatin1String("open editor")) {
        values->setFocus();
        // Column 1 holds the values. The editor is opened by hand because this case is about text
        // that has been typed but not yet committed to the cell.
        values->setCurrentCell(R::ContentDomain, 1);
        values->editItem(values->item(R::ContentDomain, 1));
        // Item views create their editors as children of the viewport, so that is where to look.
        auto *editor = values->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor && editor->isVisible());
        QTest::keyClicks(editor, QStringLiteral("x"));
    } else if (edit == QLatin1String("kpl")) {
        auto *kpl = namedControl<QTableWidget>(*m_window, "veKPLEntries");
        kpl->setFocus();
        kpl->setCurrentCell(0, 0);
        kpl->editItem(kpl->item(0, 0));
        auto *editor = kpl->viewport()->findChild<QLineEdit *>();
        QVERIFY(editor && editor->isVisible());
        QTest::keyClicks(editor, QStringLiteral("Library"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Polls because the delegate commits on Return through the event loop, so the cell may not
        // have the text at once.
        QTRY_COMPARE(kpl->item(0, 0)->text(), QStringLiteral("Library"));
    } else if (edit == QLatin1String("logo")) {
        QVERIFY(m_window->logoBytes().size() > 1);
        click("btnClearIcon");
    } else if (edit == QLatin1String("context")) {
        m_window->ToggleDeliveryContext(1);
    } else {
        typeValue(R::Name, QStringLiteral("Unsaved Set"));
    }
    // Making an edit asks nothing; the question comes only on leaving.
    QCOMPARE(ModalSeam::shownCount(), 0);

    // No keeps the window with its edits.
    ModalSeam::queueResult(ModalResult::No);
    QVERIFY(!m_window->mayLeaveModule());
    QCOMPARE(ModalSeam::shownCount(), 1);
    QCOMPARE(ModalSeam::lastShown().text.trimmed(), question);
    // Answering No must neither drop nor save the edits. For the open editor the typed "x" must
    // also have reached the row, as leaving commits the editor before comparing.
    QVERIFY(m_window->hasUnsavedEdits());
    if (edit == QLatin1String("open editor"))
        QVERIFY(m_window->settingValue(R::ContentDomain).endsWith(QLatin1Char('x')));

    ModalSeam::queueResult(ModalResult::Yes);
    QVERIFY(m_window->mayLeaveModule());
    // One question for each attempt to leave. Yes discards, so no update is sent.
    QCOMPARE(ModalSeam::shownCount(), 2);
    QCOMPARE(m_sandbox->callCount(QStringLiteral("UpdateClient")), 0);
}

// No dialog answer is queued in this test, and the count at the end covers every step.
void TestClientMan::nothingToAskAbout()
{
    openWindow();
    // Nothing shown yet.
    QVERIFY(m_window->mayLeaveModule());
    // A value changed and changed back.
    select(node("Demo Set", "Demo Company"));
    const QString domain = m_window->settingValue(R::InboundDomain);
    typeValue(R::InboundDomain, QStringLiteral("in.other.example"));
    // Edits are judged by comparing values, not by remembering that a row was touched, so typing
    // the old value back leaves nothing to ask about.
    typeValue(R::InboundDomain, domain);
    QVERIFY(m_window->mayLeaveModule());
    // Saved edits.
    typeValue(R::InboundDomain, QStringLiteral("in.saved.example"));
    click("btnSave");
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    // The save moves the point of comparison, so the saved value is no longer an edit.
    QVERIFY(m_window->mayLeaveModule());
    // A new set saved, whose second call then fails, still holds what the server lacks.
    select(node("[new set]"));
    typeValue(R::Name, QStringLiteral("Half Set"));
    typeValue(R::PolicyHistoryMax, QStringLiteral("-1"));
    click("btnSave");
    // The set itself was created and the policy with a history of -1 was refused, so the window
    // must go on treating its rows as unsaved.
    QCOMPARE(m_failures.size(), 1);
    QVERIFY(m_window->hasUnsavedEdits());
    // Another node drops the edits without a question, as the tree always has.
    select(node("Spare Set"));
    QVERIFY(m_window->mayLeaveModule());
    QCOMPARE(ModalSeam::shownCount(), 0);
}

void TestClientMan::skinColoursAndPictures_data()
{
    QTest::addColumn<QStringList>("files");
    // The size of the logo expected on screen, which also tells which file was used. An invalid
    // size stands for no picture.
    QTest::addColumn<QSize>("logo");
    const QStringList rest = {QStringLiteral("topbanner.gif"), QStringLiteral("title1.gif")};
    // With both files present the PNG must win, so the 30 wide picture is expected and not the 20
    // wide one.
    QTest::newRow("png before gif") << QStringList({"applogo.png", "applogo.gif"}) + rest << QSize(30, 10);
    QTest::newRow("gif only") << QStringList({"applogo.gif"}) + rest << QSize(20, 10);
    QTest::newRow("no skin pictures") << QStringList() << QSize();
}

void TestClientMan::skinColoursAndPictures()
{
    QFETCH(QStringList, files);
    QFETCH(QSize, logo);
    // No two files share a size, so the size of a shown picture identifies its file.
    const QHash<QString, QSize> sizes = {{QStringLiteral("applogo.png"), QSize(30, 10)},
                                         {QStringLiteral("applogo.gif"), QSize(20, 10)},
                                         {QStringLiteral("topbanner.gif"), QSize(40, 10)},
                                         {QStringLiteral("title1.gif"), QSize(12, 12)}};
    QTemporaryDir skinDir;
    for (const QString &file : std::as_const(files))
        QVERIFY(writePicture(skinDir.filePath(file), sizes.value(file)));
    setSkinFolder(skinDir.path());
    auto skin = std::make_shared<QVSkinInfo>();
    skin->TopBarColor = QStringLiteral("#000080"); // blue-green-red
    // Read in the order blue, green, red, this is blue 33, green 22 and red 11, which the panels
    // below must show as QColor(0x11, 0x22, 0x33).
    skin->UIColor2 = QStringLiteral("#332211");
    skin->BgColor = QStringLiteral("#F0F0F0");
    skin->FontColor = QStringLiteral("#400000");
    Session().SkinInfo = skin;
    // These colours are already in red, green, blue order: the font colour "#400000" above has
    // blue 40 and becomes QColor(0x00, 0x00, 0x40). The background reads the same either way.
    setWindowSkinColors(WindowSkinColors{QColor(0xF0, 0xF0, 0xF0), QColor(0x00, 0x00, 0x40)});
    openWindow();

    QCOMPARE(namedControl<QLabel>(*m_window, "lbltopcolor")->palette().color(QPalette::Window),
             QColor(0x80, 0x00, 0x00));
    QCOMPARE(m_window->palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0));
    QCOMPARE(m_window->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x40));
    const QList<QPair<const char *, QStringList>> shapes = {
        {"Shape1", {"btnLoadIcon", "btnSaveIcon", "btnClearIcon"}},
        {"Shape2", {"btnNewDC", "btnEditDC", "btnDeleteDC"}},
        {"Shape3", {"btnSave"}},
        {"Shape4", {"btnDelete"}}};
    for (const auto &[name, buttons] : shapes) {
        auto *shape = namedControl<QFrame>(*m_window, name);
        QVERIFY2(shape, name);
        // A child widget paints its palette's window colour only with autoFillBackground on.
        // Without it the colour would be set but not seen.
        QVERIFY(shape->isVisible() && shape->autoFillBackground());
        QCOMPARE(shape->palette().color(QPalette::Window), QColor(0x11, 0x22, 0x33));
        for (const QString &button : buttons) {
            auto *b = namedControl<QPushButton>(*m_window, qPrintable(button));
            // The buttons must be children of their panel, since a sibling could end up hidden
            // behind it.
            QVERIFY2(b && b->parentWidget() == shape && b->isVisible(), qPrintable(button));
        }
    }
    QVERIFY(namedControl<QLabel>(*m_window, "lblm")->font().bold());

    const auto shownSize = [&](const char *label) {
        const QPixmap picture = namedControl<QLabel>(*m_window, label)->pixmap();
        // A null pixmap reports a size of 0 by 0, which differs from the default QSize of -1 by -1
        // that the table uses for no picture.
        return picture.isNull() ? QSize() : picture.size();
    };
    QCOMPARE(shownSize("imgLogo"), logo);
    QCOMPARE(shownSize("bannerBG"), files.isEmpty() ? QSize() : QSize(40, 10));
    QCOMPARE(shownSize("img1"), files.isEmpty() ? QSize() : QSize(12, 12));
}

QTEST_MAIN(TestClientMan)
// The sandbox program's demo: 100 clients in 10 sets, each client bound to delivery contexts of its
// own set, and a generated client saves as it stands.
void TestClientMan::programsDemoHoldsAHundredClientsInTenSets()
{
    qv::sandbox::SandboxOptions options;
    options.passwords = {{QStringLiteral("admin"), AdminPassword}};
    options.manyClients = true;
    // A second server of its own, so the many clients do not disturb the one the other tests
    // share.
    SandboxServer many(options);
    QVERIFY(many.start());
    // Replaces the address and token that init set. The token has to come from this server, and
    // both must be in place before the window opens.
    Session().WebServiceBasePath = many.basePath();
    Session().CurrentUser.Token = sandboxToken(many, AdminPassword, QStringLiteral("admin"));
    openWindow();

    auto *tree = namedControl<QTreeWidget>(*m_window, "tvClients");
    int sets = 0, clients = 0;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = tree->topLevelItem(i);
        // Image 0 marks a saved node, so the "[new set]" placeholder is left out.
        if (top->data(0, TfrmClientMan::ImageIndexRole).toInt() != 0)
            continue;
        ++sets;
        // The comparison adds 1 for a saved client and 0 for the placeholder at the end of the
        // set.
        for (int j = 0; j < top->childCount(); ++j)
            clients += top->child(j)->data(0, TfrmClientMan::ImageIndexRole).toInt() == 0;
    }
    QCOMPARE(sets, 10);
    QCOMPARE(clients, 100);
    const std::shared_ptr<QVClientSet> last = clientman::storedSet(many, QStringLiteral("Client Set 10"));
    QVERIFY(last);
    for (const auto &client : last->Clients) {
        // Exactly one context per client, and it is the first one of the client's own set. The
        // default must be that same context, or the server would refuse the client.
        QCOMPARE(client->DeliveryContexts, ArrayOfInt{last->DeliveryContexts.first()->ID});
        QCOMPARE(client->DefaultDC, last->DeliveryContexts.first()->ID);
    }
    QVERIFY(last->VMTAs.size() == 2 && last->DeliveryContexts.first()->VMTAIDs.size() == 1);

    const QString name = last->Clients.last()->Name;
    // The last client of the last set is saved without any edit, to show that the generated values
    // pass the window's checks and the server's.
    select(node(QStringLiteral("Client Set 10"), name));
    QCOMPARE(m_window->settingValue(R::Name), name);
    ModalSeam::queueResult(ModalResult::Ok); // a refusal of the save fails below instead of waiting
    click("btnSave");
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
    QVERIFY2(ModalSeam::shownCount() == 0, qPrintable(ModalSeam::lastShown().text));
    // Counted on this test's server, since the shared one receives none of these calls.
    QCOMPARE(many.callCount(QStringLiteral("UpdateClient")), 1);
    // The server is a local and stops when this function returns, before cleanup runs, so the
    // window is destroyed here while its server still exists.
    m_window.reset();
}

#include "tst_clientman.moc"
