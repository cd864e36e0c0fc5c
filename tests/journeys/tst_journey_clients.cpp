// The client administration along a system administrator's path, against the sandbox, which holds
// what the console shows at each step.
// - A new client set saved and renamed, the demo client's settings changed and saved, and the empty
//   set deleted after its question.
// - A set with its password policy; the unsaved edits question when the administrator moves on to the
//   VMTA manager; a VMTA created there, granted to the new set and withdrawn; a client with its
//   settings, policy and logo, whose first save the server refuses halfway and the second completes;
//   both seen again after the module is opened anew, then deleted.
#include "JourneyFixture.h"

#include "admin/AdminModule.h"
#include "admin/clients/ClientValues.h"
#include "admin/clients/frmClientMan.h"
#include "admin/vmta/frmIPManager.h"

#include "SandboxClientAdmin.h"
#include "support/FileDialogSeam.h"

#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

using namespace QVWebServices;
using qv::sandbox::SandboxState;
namespace R = ClientRows;

namespace {

QTreeWidgetItem *topNode(QTreeWidget *tree, const QString &text)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        if (tree->topLevelItem(i)->text(0) == text)
            return tree->topLevelItem(i);
    }
    return nullptr;
}

bool clickNode(QTreeWidget *tree, QTreeWidgetItem *item)
{
    if (!item)
        return false;
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    return tree->selectedItems().value(0) == item;
}

// Double-clicks the value cell, which opens its editor, types over its text and ends with Enter.
bool typeInto(QTableWidget *values, int row, const QString &text)
{
    values->scrollToItem(values->item(row, 1));
    const QRect cell = values->visualRect(values->model()->index(row, 1));
    QPointer<QLineEdit> editor;
    const auto editorOpen = [&] {
        editor = values->viewport()->findChild<QLineEdit *>();
        return editor && editor->isVisible();
    };
    QTest::mouseClick(values->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(values->viewport(), Qt::LeftButton, {}, cell.center());
    if (!editorOpen())
        return false;
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    return QTest::qWaitFor(
        [&] { return values->item(row, 1)->text() == text && (!editor || !editor->isVisible()); });
}

// Opens the pick list of the value cell and clicks the entry.
bool pickIn(QTableWidget *values, int row, const QString &text)
{
    values->scrollToItem(values->item(row, 1));
    auto *combo = qobject_cast<QComboBox *>(values->cellWidget(row, 1));
    const int index = combo ? combo->findText(text) : -1;
    if (index < 0)
        return false;
    // Opened as a click on it does; a click that both opens and chooses would come too soon for it.
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    if (!QTest::qWaitForWindowExposed(view->window()))
        return false;
    const QModelIndex entry = view->model()->index(index, 0);
    view->scrollTo(entry);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(entry).center());
    return QTest::qWaitFor([&] { return values->item(row, 1)->text() == text; });
}

void clickButton(QWidget *window, const char *name)
{
    auto *button = window->findChild<QPushButton *>(QString::fromLatin1(name));
    QVERIFY2(button && button->isEnabled(), name);
    QTest::mouseClick(button, Qt::LeftButton);
}

QByteArray pngBytes()
{
    QImage image(60, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// The sandbox's copy of the set with that name, null when it has none.
std::shared_ptr<QVWebServices::QVClientSet> storedSet(JourneyFixture &f, const QString &name)
{
    return f.sandboxState([&](SandboxState &state) -> std::shared_ptr<QVWebServices::QVClientSet> {
        for (const auto &set : qv::sandbox::clientAdmin(state).sets) {
            if (set->Name == name) {
                auto copy = std::make_shared<QVWebServices::QVClientSet>(*set);
                copy->Clients.clear();
                for (const auto &client : set->Clients)
                    copy->Clients.append(std::make_shared<QVWebServices::QVClient>(*client));
                return copy;
            }
        }
        return nullptr;
    });
}

} // namespace

class TestJourneyClients : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setsAndClients();
    void aSetItsVmtaAndANewClient();
};

void TestJourneyClients::setsAndClients()
{
    JourneyFixture f;
    registerAdminModules();
    QVERIFY(f.logIn(JourneyFixture::adminLogin, JourneyFixture::adminPassword));
    QVERIFY(f.openModule(16));
    auto *window = qobject_cast<TfrmClientMan *>(JourneyFixture::moduleWindow(16));
    QVERIFY(window && window->isVisible());
    auto *tree = window->findChild<QTreeWidget *>(QStringLiteral("tvClients"));
    auto *values = window->findChild<QTableWidget *>(QStringLiteral("veClientSettings"));
    auto *save = window->findChild<QPushButton *>(QStringLiteral("btnSave"));
    auto *remove = window->findChild<QPushButton *>(QStringLiteral("btnDelete"));
    QVERIFY(tree && values && save && remove);

    // A new set, saved, then renamed.
    QVERIFY(clickNode(tree, topNode(tree, QStringLiteral("[new set]"))));
    QVERIFY(typeInto(values, R::Name, QStringLiteral("Journey Set")));
    QTest::mouseClick(save, Qt::LeftButton);
    QTreeWidgetItem *set = topNode(tree, QStringLiteral("Journey Set"));
    QVERIFY(set);
    QCOMPARE(set->child(0)->text(0), QStringLiteral("[new client]"));
    QVERIFY(topNode(tree, QStringLiteral("[new set]")));
    QVERIFY(typeInto(values, R::Name, QStringLiteral("Journey Set 2")));
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(set->text(0), QStringLiteral("Journey Set 2"));
    const QStringList names = f.sandboxState([](SandboxState &state) {
        QStringList list;
        for (const auto &s : qv::sandbox::clientAdmin(state).sets)
            list.append(s->Name);
        return list;
    });
    QCOMPARE(names, QStringList({"Demo Set", "Spare Set", "Journey Set 2"}));

    // The demo client's inbound domain, saved and shown again after another node.
    QTreeWidgetItem *demoSet = topNode(tree, QStringLiteral("Demo Set"));
    QVERIFY(demoSet);
    QVERIFY(clickNode(tree, demoSet->child(0)));
    QVERIFY(typeInto(values, R::InboundDomain, QStringLiteral("in.journey.example")));
    QTest::mouseClick(save, Qt::LeftButton);
    const QString stored = f.sandboxState([](SandboxState &state) {
        return qv::sandbox::clientAdmin(state).sets.value(1)->Clients.at(0)->Settings->InboundDomain;
    });
    QCOMPARE(stored, QStringLiteral("in.journey.example"));
    QVERIFY(clickNode(tree, set));
    QVERIFY(clickNode(tree, demoSet->child(0)));
    QCOMPARE(values->item(R::InboundDomain, 1)->text(), QStringLiteral("in.journey.example"));

    // The empty set, deleted once the question is answered.
    QVERIFY(clickNode(tree, set));
    ModalSeam::queueResult(ModalResult::Yes);
    QTest::mouseClick(remove, Qt::LeftButton);
    QVERIFY(!topNode(tree, QStringLiteral("Journey Set 2")));
    QCOMPARE(f.sandboxState([](SandboxState &state) { return qv::sandbox::clientAdmin(state).sets.size(); }),
             2);
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
}

void TestJourneyClients::aSetItsVmtaAndANewClient()
{
    JourneyFixture f;
    registerAdminModules();
    QVERIFY(f.logIn(JourneyFixture::adminLogin, JourneyFixture::adminPassword));
    QVERIFY(f.openModule(16));
    auto *window = qobject_cast<TfrmClientMan *>(JourneyFixture::moduleWindow(16));
    QVERIFY(window && window->isVisible());
    auto *tree = window->findChild<QTreeWidget *>(QStringLiteral("tvClients"));
    auto *values = window->findChild<QTableWidget *>(QStringLiteral("veClientSettings"));
    QVERIFY(tree && values);

    // A set with its own password policy.
    QVERIFY(clickNode(tree, topNode(tree, QStringLiteral("[new set]"))));
    QVERIFY(typeInto(values, R::Name, QStringLiteral("Journey Set")));
    QVERIFY(pickIn(values, R::PolicyUppercase, QStringLiteral("True")));
    QVERIFY(typeInto(values, R::PolicyMinimumLength, QStringLiteral("8")));
    QVERIFY(typeInto(values, R::PolicyMaximumLength, QStringLiteral("64")));
    clickButton(window, "btnSave");
    auto set = storedSet(f, QStringLiteral("Journey Set"));
    QVERIFY(set);
    QVERIFY(set->ClientSetPasswordPolicy->IsUpperCaseRequired);
    QCOMPARE(set->ClientSetPasswordPolicy->MinimumLength, 8);
    QCOMPARE(set->ClientSetPasswordPolicy->MaximumLength, 64);
    const qint32 setId = set->ID;

    // An edit not saved: moving on to the VMTA manager asks first; No stays with the edit.
    QVERIFY(typeInto(values, R::InboundDomain, QStringLiteral("in.unsaved.example")));
    ModalSeam::queueResult(ModalResult::No);
    QVERIFY(!f.openModule(21));
    QCOMPARE(ModalSeam::lastShown().text.trimmed(),
             QStringLiteral("Discard the changes made to this client set?"));
    QCOMPARE(JourneyFixture::moduleWindow(16), window);
    QVERIFY(!JourneyFixture::moduleWindow(21));
    QCOMPARE(values->item(R::InboundDomain, 1)->text(), QStringLiteral("in.unsaved.example"));
    // Yes gives the edit up.
    ModalSeam::queueResult(ModalResult::Yes);
    QVERIFY(f.openModule(21));
    QVERIFY(!JourneyFixture::moduleWindow(16));
    QVERIFY(storedSet(f, QStringLiteral("Journey Set"))->DefaultSettings->InboundDomain !=
            QStringLiteral("in.unsaved.example"));

    // A VMTA, granted to the new set and withdrawn; the grid follows what the sandbox accepted.
    auto *ipManager = qobject_cast<TfrmIPManager *>(JourneyFixture::moduleWindow(21));
    QVERIFY(ipManager && ipManager->isVisible());
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *server = dialog->findChild<QComboBox *>(QStringLiteral("cbMTAServer"));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("txtName"));
        auto *ip = dialog->findChild<QLineEdit *>(QStringLiteral("txtIP"));
        QVERIFY(server && name && ip);
        server->setFocus();
        QTest::keyClick(server, Qt::Key_Down);
        QCOMPARE(server->currentText(), QStringLiteral("mta-1"));
        QTest::keyClicks(name, QStringLiteral("journey-vmta"));
        QTest::keyClicks(ip, QStringLiteral("192.0.2.[2,5-7],192.0.2.20"));
        clickButton(dialog, "btnDone");
    });
    clickButton(ipManager, "btnCreateNew");
    const qint32 vmtaId = f.sandboxState([](SandboxState &state) {
        for (const auto &vmta : qv::sandbox::clientAdmin(state).mtaServers.at(0)->VMTAs) {
            if (vmta->Name == QLatin1String("journey-vmta") &&
                vmta->IP == QLatin1String("192.0.2.[2,5-7],192.0.2.20"))
                return vmta->ID;
        }
        return 0;
    });
    QVERIFY(vmtaId > 0);
    auto *grid = ipManager->findChild<QTableView *>(QStringLiteral("grdVMTAs"));
    auto *sets = ipManager->findChild<QListWidget *>(QStringLiteral("lstClientSets"));
    QVERIFY(grid && sets);
    const int last = grid->model()->rowCount() - 1;
    QCOMPARE(grid->model()->index(last, 2).data().toString(), QStringLiteral("journey-vmta"));
    const QList<QListWidgetItem *> found = sets->findItems(QStringLiteral("Journey Set"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    QTest::mouseClick(sets->viewport(), Qt::LeftButton, {}, sets->visualItemRect(found.first()).center());
    QCOMPARE(ipManager->selectedSet()->ID, setId);
    const QModelIndex check = grid->model()->index(last, 0);
    const auto clickCheck = [&] {
        grid->scrollTo(check);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(check).center());
    };
    const auto grantedInSandbox = [&] {
        QList<qint32> ids;
        for (const auto &vmta : storedSet(f, QStringLiteral("Journey Set"))->VMTAs)
            ids.append(vmta->ID);
        return ids;
    };
    clickCheck();
    QCOMPARE(grantedInSandbox(), QList<qint32>{vmtaId});
    QCOMPARE(check.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(grid->model()->index(last, 4).data().toString(), QStringLiteral("Journey Set"));
    clickCheck();
    QCOMPARE(grantedInSandbox(), QList<qint32>{});
    QCOMPARE(check.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(grid->model()->index(last, 4).data().toString(), QString());

    // Back in the client manager (loaded anew, without a question from the VMTA manager): a client of
    // the demo set with its settings, policy and logo.
    QVERIFY(f.openModule(16));
    window = qobject_cast<TfrmClientMan *>(JourneyFixture::moduleWindow(16));
    QVERIFY(window && window->isVisible());
    tree = window->findChild<QTreeWidget *>(QStringLiteral("tvClients"));
    values = window->findChild<QTableWidget *>(QStringLiteral("veClientSettings"));
    QTreeWidgetItem *demoSet = topNode(tree, QStringLiteral("Demo Set"));
    QVERIFY(demoSet);
    QVERIFY(clickNode(tree, demoSet));
    QVERIFY(clickNode(tree, demoSet->child(demoSet->childCount() - 1)));
    QVERIFY(typeInto(values, R::Name, QStringLiteral("Journey Client")));
    QCOMPARE(values->item(R::DatabaseName, 1)->text(), QStringLiteral("qv4journeyclient"));
    QVERIFY(pickIn(values, R::DatabaseServer, QStringLiteral("db-archive")));
    QVERIFY(pickIn(values, R::ContentServer, QStringLiteral("content-main")));
    // Content on the sandbox, so that the logo comes back from there.
    const QUrl base(f.sandbox->basePath());
    const QString contentUrl =
        base.scheme() + QStringLiteral("://") + base.authority() + QStringLiteral("/content/journeyclient");
    QVERIFY(typeInto(values, R::ContentUrl, contentUrl));
    QVERIFY(typeInto(values, R::InboundDomain, QStringLiteral("in.journey.example")));
    QVERIFY(typeInto(values, R::PolicyMinimumLength, QStringLiteral("6")));
    // The grid's check box click comes with the delivery-context grid; checking "Default" here.
    window->ToggleDeliveryContext(0);
    QCOMPARE(values->item(R::DefaultDeliveryContext, 1)->text(), QStringLiteral("Default"));
    QTemporaryDir dir;
    const QString logoPath = dir.filePath(QStringLiteral("brand.jpg")); // a PNG under a JPEG's name
    {
        QFile file(logoPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngBytes());
    }
    answerFileDialog(logoPath);
    clickButton(window, "btnLoadIcon");
    auto *icon = window->findChild<QLabel *>(QStringLiteral("imgIcon"));
    QVERIFY(icon && !icon->pixmap().isNull());

    // The server refuses the policy after it made the client: the console says so, and the node is
    // the client's from then on.
    QVERIFY(typeInto(values, R::PolicyHistoryMax, QStringLiteral("-1")));
    ModalSeam::queueResult(ModalResult::Ok);
    clickButton(window, "btnSave");
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("The password lengths are not valid.")));
    const auto created = storedSet(f, QStringLiteral("Demo Set"))->Clients;
    QCOMPARE(created.size(), 2);
    const auto logoOf = [&](qint32 id) {
        return f.sandboxState(
            [&](SandboxState &state) { return qv::sandbox::clientAdmin(state).logos.value(id); });
    };
    QCOMPARE(logoOf(created.at(1)->ID), pngBytes());
    QTreeWidgetItem *clientNode = demoSet->child(1);
    QCOMPARE(clientNode->text(0), QStringLiteral("Journey Client"));
    QCOMPARE(clientNode->data(0, TfrmClientMan::ImageIndexRole).toInt(), 0);
    QCOMPARE(demoSet->child(2)->text(0), QStringLiteral("[new client]"));

    // Saved again, the same client is completed, not made twice.
    QVERIFY(typeInto(values, R::PolicyHistoryMax, QStringLiteral("2")));
    clickButton(window, "btnSave");
    auto demo = storedSet(f, QStringLiteral("Demo Set"));
    QCOMPARE(demo->Clients.size(), 2);
    const auto client = demo->Clients.at(1);
    QCOMPARE(client->Name, QStringLiteral("Journey Client"));
    QCOMPARE(client->DBServerID, 2);
    QCOMPARE(client->DBName, QStringLiteral("qv4journeyclient"));
    QCOMPARE(client->Directory, QStringLiteral("journeyclient"));
    QCOMPARE(client->ContentURL, contentUrl);
    QCOMPARE(client->DeliveryContexts, QList<qint32>{1});
    QCOMPARE(client->DefaultDC, 1);
    QCOMPARE(client->Settings->InboundDomain, QStringLiteral("in.journey.example"));
    QCOMPARE(client->PasswordPolicy->MinimumLength, 6);
    QCOMPARE(client->PasswordPolicy->PasswordHistoryMax, 2);
    QCOMPARE(client->Icon, QStringLiteral("brand.jpg"));
    QCOMPARE(client->ID, created.at(1)->ID);
    QCOMPARE(logoOf(client->ID), pngBytes());

    // Nothing is left unsaved, so the VMTA manager opens without a question; the client manager
    // opened anew shows the client as the sandbox has it, with its logo fetched from there.
    const qsizetype shown = ModalSeam::shownCount();
    QVERIFY(f.openModule(21));
    QCOMPARE(ModalSeam::shownCount(), shown);
    QVERIFY(f.openModule(16));
    window = qobject_cast<TfrmClientMan *>(JourneyFixture::moduleWindow(16));
    QVERIFY(window);
    tree = window->findChild<QTreeWidget *>(QStringLiteral("tvClients"));
    values = window->findChild<QTableWidget *>(QStringLiteral("veClientSettings"));
    demoSet = topNode(tree, QStringLiteral("Demo Set"));
    QVERIFY(demoSet && demoSet->childCount() == 3);
    QVERIFY(clickNode(tree, demoSet->child(1)));
    QCOMPARE(values->item(R::Name, 1)->text(), QStringLiteral("Journey Client"));
    QCOMPARE(values->item(R::DatabaseServer, 1)->text(), QStringLiteral("db-archive"));
    QCOMPARE(values->item(R::InboundDomain, 1)->text(), QStringLiteral("in.journey.example"));
    QCOMPARE(values->item(R::PolicyHistoryMax, 1)->text(), QStringLiteral("2"));
    QCOMPARE(window->logoFileName(), QStringLiteral("brand.jpg"));
    QCOMPARE(window->logoBytes(), pngBytes());
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("imgIcon"))->pixmap().isNull());

    // The client and the set deleted, each after its question.
    ModalSeam::queueResult(ModalResult::Yes);
    clickButton(window, "btnDelete");
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("\"Journey Client\"")));
    QCOMPARE(storedSet(f, QStringLiteral("Demo Set"))->Clients.size(), 1);
    QVERIFY(clickNode(tree, topNode(tree, QStringLiteral("Journey Set"))));
    ModalSeam::queueResult(ModalResult::Yes);
    clickButton(window, "btnDelete");
    QVERIFY(!storedSet(f, QStringLiteral("Journey Set")));
    QVERIFY(!topNode(tree, QStringLiteral("Journey Set")));
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
}

QTEST_MAIN(TestJourneyClients)
#include "tst_journey_clients.moc"
