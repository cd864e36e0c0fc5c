// The client administration along a system administrator's path, against the sandbox, which holds
// what the console shows at each step.
// - A new client set saved and renamed, the demo client's settings changed and saved, and the empty
//   set deleted after its question.
// - A client from its set to its own console: a set with its password policy; the unsaved edits
//   question when the administrator moves on to the VMTA manager; a VMTA created there, granted to
//   the new set, withdrawn and granted again; back in the client manager a client of the set with its
//   settings, policy and logo, the set's delivery context made with that VMTA and the client's box
//   clicked, a first save the server refuses halfway and a second that completes; both seen again
//   after the module is opened anew; the billing page of the set and the demo client over one month
//   against the sandbox's deployments; the client's first user logged in as in a second console; then
//   the delivery context, the client and the set deleted after their questions.
#include "SecondConsole.h"

#include "admin/AdminModule.h"
#include "admin/billing/frmBilling.h"
#include "admin/billing/frmBillingReport.h"
#include "admin/clientlogin/frmClientLogin.h"
#include "admin/clients/ClientValues.h"
#include "admin/clients/frmClientMan.h"
#include "admin/vmta/frmIPManager.h"

#include "foundation/ProfDateTimePicker.h"

#include "SandboxClientAdmin.h"
#include "SandboxDeployments.h"
#include "support/FileDialogSeam.h"
#include "support/PngBytes.h"

#include <QBuffer>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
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

// Opens the pick list and clicks the entry.
bool pickFrom(QComboBox *combo, const QString &text)
{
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
    return QTest::qWaitFor([&] { return combo->currentText() == text && !view->isVisible(); });
}

// The same for the pick list of the value cell, which the row's text then follows.
bool pickIn(QTableWidget *values, int row, const QString &text)
{
    values->scrollToItem(values->item(row, 1));
    if (!pickFrom(qobject_cast<QComboBox *>(values->cellWidget(row, 1)), text))
        return false;
    return QTest::qWaitFor([&] { return values->item(row, 1)->text() == text; });
}

// The node with that text at any depth; null when there is none.
QTreeWidgetItem *findNode(QTreeWidget *tree, const QString &text)
{
    return tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

// Types the date into the picker as it shows dates, over what it held; true when the picker took it.
bool typeDate(TProfDateTimePicker *picker, const QDate &date)
{
    if (!picker)
        return false;
    picker->setFocus();
    if (!QTest::qWaitFor([&] { return picker->hasFocus(); }))
        return false;
    QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(picker, QLocale().toString(date, picker->displayFormat()));
    QTest::keyClick(picker, Qt::Key_Tab);
    return picker->Date() == date;
}

void clickButton(QWidget *window, const char *name)
{
    auto *button = window->findChild<QPushButton *>(QString::fromLatin1(name));
    QVERIFY2(button && button->isEnabled(), name);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The new client's logo.
QByteArray logoPng()
{
    return pngBytes(60, 30, Qt::darkCyan);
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

// What a billing page holds for a client, or the sandbox for the demo client over a range.
struct BillingFigures
{
    int deployments = -1; // -1: the client has no entry
    qint64 pages = 0;
    qint64 sent = 0;
    qint64 total = 0;
};

// The deployments of the demo client that started on a day of the range, with what each sent as the
// sandbox's deployment service reports it (what it handed over, less the mailer's errors; no page
// served). Read from the runs at once: one deployment asked for itself shows the same figure.
BillingFigures sandboxBilling(JourneyFixture &f, const QDate &from, const QDate &to)
{
    return f.sandboxState([&](SandboxState &state) {
        qv::sandbox::refreshDeployments(state);
        BillingFigures figures;
        figures.deployments = 0;
        qint32 sample = 0, sampleSent = 0;
        const auto &runs = qv::sandbox::deploymentStore(state).runs;
        for (auto it = runs.cbegin(); it != runs.cend(); ++it) {
            const QDate day = it->started.date();
            if (!it->started.isValid() || day < from || day > to)
                continue;
            const qint32 sent = it->sent > it->mailerErrors ? it->sent - it->mailerErrors : it->sent;
            ++figures.deployments;
            figures.sent += sent;
            if (!sample || it->mailerErrors > 0) {
                sample = it.key();
                sampleSent = sent;
            }
        }
        const auto info = sample ? qv::sandbox::deploymentInfo(state, sample) : nullptr;
        if (!info || info->Sent != sampleSent || info->PagesServed != 0)
            figures.deployments = -1;
        return figures;
    });
}

// The rows of the client's entry on the page: its deployments, then "SubTotal" (pages, sent) and
// "Total".
BillingFigures pageFigures(const QString &page, const QString &client)
{
    BillingFigures figures;
    const QStringList lines = page.split(QStringLiteral("\r\n"));
    const qsizetype head = lines.indexOf(QStringLiteral("\t\t<td width=320><b>") + client.toHtmlEscaped() +
                                         QStringLiteral("</b></td>"));
    if (head < 0)
        return figures;
    const qsizetype subTotal = lines.indexOf(QStringLiteral("\t\t<td><b>SubTotal</b></td>"), head);
    if (subTotal < 0 || subTotal + 6 >= lines.size())
        return figures;
    figures.deployments = 0;
    for (qsizetype i = head; i < subTotal; ++i) {
        if (lines.at(i).startsWith(QStringLiteral("\t<tr bgcolor='#E")))
            ++figures.deployments;
    }
    static const QRegularExpression figure(QStringLiteral("<b>(\\d+)</b>"));
    const auto number = [&](qsizetype line) { return figure.match(lines.at(line)).captured(1).toLongLong(); };
    figures.pages = number(subTotal + 2);
    figures.sent = number(subTotal + 3);
    if (lines.at(subTotal + 6) == QStringLiteral("\t\t<td><b>Total</b></td>"))
        figures.total = number(subTotal + 9);
    return figures;
}

} // namespace

class TestJourneyClients : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setsAndClients();
    void aClientFromItsSetToItsConsole();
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

void TestJourneyClients::aClientFromItsSetToItsConsole()
{
    JourneyFixture f;
    registerAdminModules();
    SecondConsole console;
    QVERIFY(f.logIn(JourneyFixture::adminLogin, JourneyFixture::adminPassword));
    const QString adminToken = f.sessionToken();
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
    QVERIFY(set->DeliveryContexts.isEmpty());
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

    // A VMTA, granted to the new set, withdrawn and granted again; the grid follows what the sandbox
    // accepted.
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
    clickCheck();
    QCOMPARE(grantedInSandbox(), QList<qint32>{vmtaId});
    QCOMPARE(check.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(grid->model()->index(last, 4).data().toString(), QStringLiteral("Journey Set"));

    // Back in the client manager (loaded anew, without a question from the VMTA manager): a client of
    // the new set with its settings, policy and logo.
    QVERIFY(f.openModule(16));
    window = qobject_cast<TfrmClientMan *>(JourneyFixture::moduleWindow(16));
    QVERIFY(window && window->isVisible());
    tree = window->findChild<QTreeWidget *>(QStringLiteral("tvClients"));
    values = window->findChild<QTableWidget *>(QStringLiteral("veClientSettings"));
    auto *contexts = window->findChild<QTableWidget *>(QStringLiteral("grdDeliveryContexts"));
    QVERIFY(contexts);
    QTreeWidgetItem *setNode = topNode(tree, QStringLiteral("Journey Set"));
    QVERIFY(setNode && setNode->childCount() == 1);
    QVERIFY(clickNode(tree, setNode));
    QVERIFY(clickNode(tree, setNode->child(0)));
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
    QTemporaryDir dir;
    const QString logoPath = dir.filePath(QStringLiteral("brand.jpg")); // a PNG under a JPEG's name
    {
        QFile file(logoPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(logoPng());
    }
    answerFileDialog(logoPath);
    clickButton(window, "btnLoadIcon");
    auto *icon = window->findChild<QLabel *>(QStringLiteral("imgIcon"));
    QVERIFY(icon && !icon->pixmap().isNull());

    // The set's first delivery context, with the VMTA picked in the dialog's list; the edits of the
    // client being made stay.
    bool picked = false;
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("txtName"));
        auto *vmtas = dialog->findChild<QTableWidget *>(QStringLiteral("veVMTAs"));
        QVERIFY(name && vmtas && vmtas->rowCount() == 1);
        QCOMPARE(vmtas->item(0, 0)->text(), QStringLiteral("mta-1"));
        QTest::keyClicks(name, QStringLiteral("Journey DC"));
        QVERIFY(pickFrom(qobject_cast<QComboBox *>(vmtas->cellWidget(0, 1)), QStringLiteral("journey-vmta")));
        picked = true;
        clickButton(dialog, "btnDone");
    });
    clickButton(window, "btnNewDC");
    QVERIFY(picked);
    set = storedSet(f, QStringLiteral("Journey Set"));
    QCOMPARE(set->DeliveryContexts.size(), 1);
    const auto context = set->DeliveryContexts.first();
    QCOMPARE(context->Name, QStringLiteral("Journey DC"));
    QCOMPARE(context->VMTAIDs, QList<qint32>{vmtaId});
    QCOMPARE(values->item(R::Name, 1)->text(), QStringLiteral("Journey Client"));
    QCOMPARE(window->logoFileName(), QStringLiteral("brand.jpg"));

    // The client's box clicked in the grid, whose title names the client being made: the first context
    // checked becomes the default.
    QCOMPARE(contexts->horizontalHeaderItem(0)->text(), QStringLiteral("Journey Client"));
    QCOMPARE(contexts->rowCount(), 1);
    QCOMPARE(contexts->item(0, 1)->text(), QStringLiteral("Journey DC"));
    QCOMPARE(contexts->item(0, 0)->data(TfrmClientMan::CheckBoxRole).toInt(), int(Qt::Unchecked));
    const QRect box = contexts->visualRect(contexts->model()->index(0, 0));
    QTest::mouseClick(contexts->viewport(), Qt::LeftButton, {}, box.center());
    QCOMPARE(contexts->item(0, 0)->data(TfrmClientMan::CheckBoxRole).toInt(), int(Qt::Checked));
    QCOMPARE(values->item(R::DefaultDeliveryContext, 1)->text(), QStringLiteral("Journey DC"));

    // The server refuses the policy after it made the client: the console says so, and the node is
    // the client's from then on.
    QVERIFY(typeInto(values, R::PolicyHistoryMax, QStringLiteral("-1")));
    ModalSeam::queueResult(ModalResult::Ok);
    clickButton(window, "btnSave");
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("The password lengths are not valid.")));
    const auto created = storedSet(f, QStringLiteral("Journey Set"))->Clients;
    QCOMPARE(created.size(), 1);
    const auto logoOf = [&](qint32 id) {
        return f.sandboxState(
            [&](SandboxState &state) { return qv::sandbox::clientAdmin(state).logos.value(id); });
    };
    QCOMPARE(logoOf(created.at(0)->ID), logoPng());
    QTreeWidgetItem *clientNode = setNode->child(0);
    QCOMPARE(clientNode->text(0), QStringLiteral("Journey Client"));
    QCOMPARE(clientNode->data(0, TfrmClientMan::ImageIndexRole).toInt(), 0);
    QCOMPARE(setNode->child(1)->text(0), QStringLiteral("[new client]"));

    // Saved again, the same client is completed, not made twice.
    QVERIFY(typeInto(values, R::PolicyHistoryMax, QStringLiteral("2")));
    clickButton(window, "btnSave");
    set = storedSet(f, QStringLiteral("Journey Set"));
    QCOMPARE(set->Clients.size(), 1);
    const auto client = set->Clients.at(0);
    QCOMPARE(client->Name, QStringLiteral("Journey Client"));
    QCOMPARE(client->SetID, setId);
    QCOMPARE(client->DBServerID, 2);
    QCOMPARE(client->DBName, QStringLiteral("qv4journeyclient"));
    QCOMPARE(client->Directory, QStringLiteral("journeyclient"));
    QCOMPARE(client->ContentURL, contentUrl);
    QCOMPARE(client->DeliveryContexts, QList<qint32>{context->ID});
    QCOMPARE(client->DefaultDC, context->ID);
    QCOMPARE(client->Settings->InboundDomain, QStringLiteral("in.journey.example"));
    QCOMPARE(client->PasswordPolicy->MinimumLength, 6);
    QCOMPARE(client->PasswordPolicy->PasswordHistoryMax, 2);
    QCOMPARE(client->Icon, QStringLiteral("brand.jpg"));
    QCOMPARE(client->ID, created.at(0)->ID);
    QCOMPARE(logoOf(client->ID), logoPng());
    QCOMPARE(contexts->item(0, 2)->text(), QStringLiteral("Journey Client*"));

    // Nothing is left unsaved, so the VMTA manager opens without a question; the client manager
    // opened anew shows the client as the sandbox has it, with its logo fetched from there.
    qsizetype shown = ModalSeam::shownCount();
    QVERIFY(f.openModule(21));
    QCOMPARE(ModalSeam::shownCount(), shown);
    QVERIFY(f.openModule(16));
    window = qobject_cast<TfrmClientMan *>(JourneyFixture::moduleWindow(16));
    QVERIFY(window);
    tree = window->findChild<QTreeWidget *>(QStringLiteral("tvClients"));
    values = window->findChild<QTableWidget *>(QStringLiteral("veClientSettings"));
    contexts = window->findChild<QTableWidget *>(QStringLiteral("grdDeliveryContexts"));
    setNode = topNode(tree, QStringLiteral("Journey Set"));
    QVERIFY(setNode && setNode->childCount() == 2);
    QVERIFY(clickNode(tree, setNode->child(0)));
    QCOMPARE(values->item(R::Name, 1)->text(), QStringLiteral("Journey Client"));
    QCOMPARE(values->item(R::DatabaseServer, 1)->text(), QStringLiteral("db-archive"));
    QCOMPARE(values->item(R::InboundDomain, 1)->text(), QStringLiteral("in.journey.example"));
    QCOMPARE(values->item(R::PolicyHistoryMax, 1)->text(), QStringLiteral("2"));
    QCOMPARE(values->item(R::DefaultDeliveryContext, 1)->text(), QStringLiteral("Journey DC"));
    QCOMPARE(contexts->item(0, 0)->data(TfrmClientMan::CheckBoxRole).toInt(), int(Qt::Checked));
    QCOMPARE(window->logoFileName(), QStringLiteral("brand.jpg"));
    QCOMPARE(window->logoBytes(), logoPng());
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("imgIcon"))->pixmap().isNull());

    // Billing: the new set (with its client) and the demo client chosen by clicks, over one month in
    // which the demo client sent; the page's totals are the sandbox's deployments of that month.
    QVERIFY(f.openModule(17));
    auto *billing = qobject_cast<TfrmBilling *>(JourneyFixture::moduleWindow(17));
    QVERIFY(billing && billing->isVisible());
    const QString demoClient = f.sandboxState([](SandboxState &state) { return state.client->Name; });
    const QDate month = f.sandboxState([](SandboxState &state) {
        return qv::sandbox::deploymentStore(state).clock.now().date().addMonths(-1);
    });
    const QDate from(month.year(), month.month(), 1);
    const QDate to = from.addMonths(1).addDays(-1);
    const BillingFigures expected = sandboxBilling(f, from, to);
    QVERIFY(expected.deployments > 0);
    auto *clients = billing->findChild<QTreeWidget *>(QStringLiteral("tvClients"));
    QVERIFY(clients);
    QVERIFY(clickNode(clients, findNode(clients, QStringLiteral("Journey Set"))));
    QTreeWidgetItem *demoNode = findNode(clients, demoClient);
    QVERIFY(demoNode && !demoNode->parent());
    QTest::mouseClick(clients->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      clients->visualItemRect(demoNode).center());
    QStringList chosen;
    for (QTreeWidgetItem *item : clients->selectedItems())
        chosen.append(item->text(0));
    chosen.sort();
    QCOMPARE(chosen, QStringList({demoClient, "Journey Client", "Journey Set"}));
    billing->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(billing->window()));
    QVERIFY(typeDate(billing->findChild<TProfDateTimePicker *>(QStringLiteral("dFrom")), from));
    QVERIFY(typeDate(billing->findChild<TProfDateTimePicker *>(QStringLiteral("dTo")), to));
    bool reportShown = false;
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *report = qobject_cast<TfrmBillingReport *>(dialog);
        QVERIFY(report);
        QVERIFY(QTest::qWaitFor([&] { return report->documentLoaded(); }, 30000));
        reportShown = true;
        clickButton(report, "btnDone");
    });
    f.sandbox->resetCallCounts();
    clickButton(billing, "btnCreateReport");
    QVERIFY(reportShown);
    QCOMPARE(f.sandbox->callCount(QStringLiteral("GetClientDeployments")), 1);
    QVERIFY(!frmBillingReport);
    QFile reportFile(billing->reportFileName());
    QVERIFY(reportFile.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(reportFile.readAll());
    const BillingFigures demoFigures = pageFigures(page, demoClient);
    QCOMPARE(demoFigures.deployments, expected.deployments);
    QCOMPARE(demoFigures.sent, expected.sent);
    QCOMPARE(demoFigures.pages, expected.pages);
    QCOMPARE(demoFigures.total, expected.sent + expected.pages);
    // The new client has sent nothing: an entry without deployments, and so do its set's totals.
    const BillingFigures newFigures = pageFigures(page, QStringLiteral("Journey Client"));
    QCOMPARE(newFigures.deployments, 0);
    QCOMPARE(newFigures.sent, 0);
    QCOMPARE(newFigures.total, 0);
    QVERIFY(page.contains(QStringLiteral("<td><b>Journey Set</b></td>\r\n\t\t<td align=right></td>\r\n\t\t"
                                         "<td align=right></td>\r\n\t\t<td align=right><b>Totals</b>")));
    QVERIFY(page.contains(QStringLiteral("<td><b>Sent</b></td>\r\n\t\t<td align=right></td>\r\n\t\t"
                                         "<td align=right></td>\r\n\t\t<td align=right><b>0</b>")));

    // The new client's own console: its group and user clicked, then Login. The built program logs in
    // with the session of the client's first user; no process's command line holds its token.
    QVERIFY(f.openModule(18));
    auto *login = qobject_cast<TfrmClientLogin *>(JourneyFixture::moduleWindow(18));
    QVERIFY(login && login->isVisible());
    auto *loginClients = login->findChild<QTreeWidget *>(QStringLiteral("tvClients"));
    auto *groups = login->findChild<QTreeWidget *>(QStringLiteral("tvGroups"));
    auto *users = login->findChild<QTreeWidget *>(QStringLiteral("lvUsers"));
    QVERIFY(loginClients && groups && users);
    QVERIFY(clickNode(loginClients, findNode(loginClients, QStringLiteral("Journey Client"))));
    QCOMPARE(groups->topLevelItemCount(), 1);
    QVERIFY(clickNode(groups, findNode(groups, QStringLiteral("Administrators"))));
    QCOMPARE(users->topLevelItemCount(), 1);
    QVERIFY(clickNode(users, findNode(users, QStringLiteral("Client Administrator"))));
    const qint32 firstUser = f.sandboxState([&](SandboxState &state) {
        return qv::sandbox::clientAdmin(state).accounts.value(client->ID).user->ID;
    });
    QVERIFY(sessionsOf(f, firstUser).isEmpty());
    f.sandbox->resetCallCounts();
    clickButton(login, "btnLogin");
    const QStringList sessions = sessionsOf(f, firstUser);
    QCOMPARE(sessions.size(), 1);
    const QString clientToken = sessions.first();
    QVERIFY(clientToken != adminToken);
    QCOMPARE(console.starts.size(), 1);
    QVERIFY(console.pid > 0 && console.pid != QCoreApplication::applicationPid());
    // Only a client user's console asks for its client's settings, the administrator's never does.
    QVERIFY(QTest::qWaitFor([&] { return f.sandbox->callCount(QStringLiteral("GetClientSettings")) > 0; },
                            90000));
    QVERIFY(processAlive(console.pid));
    const QHash<qint64, QByteArray> lines = commandLines();
    QVERIFY(lines.value(console.pid).contains("kvtoken-stdin"));
    for (auto it = lines.cbegin(); it != lines.cend(); ++it)
        QVERIFY2(!it.value().contains(clientToken.toLatin1()), qPrintable(QString::number(it.key())));
    QCOMPARE(f.sessionToken(), adminToken);
    QVERIFY(console.end());

    // The delivery context deleted after the question that names its client, then the client and the
    // set, each after its question.
    QVERIFY(f.openModule(16));
    window = qobject_cast<TfrmClientMan *>(JourneyFixture::moduleWindow(16));
    QVERIFY(window);
    tree = window->findChild<QTreeWidget *>(QStringLiteral("tvClients"));
    contexts = window->findChild<QTableWidget *>(QStringLiteral("grdDeliveryContexts"));
    setNode = topNode(tree, QStringLiteral("Journey Set"));
    QVERIFY(setNode);
    QVERIFY(clickNode(tree, setNode));
    QTest::mouseClick(contexts->viewport(), Qt::LeftButton, {},
                      contexts->visualRect(contexts->model()->index(0, 1)).center());
    ModalSeam::queueResult(ModalResult::Yes);
    clickButton(window, "btnDeleteDC");
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("\"Journey DC\"")));
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("\"Journey Client\"")));
    set = storedSet(f, QStringLiteral("Journey Set"));
    QVERIFY(set->DeliveryContexts.isEmpty());
    QVERIFY(set->Clients.at(0)->DeliveryContexts.isEmpty());
    QCOMPARE(set->Clients.at(0)->DefaultDC, 0);
    QCOMPARE(contexts->rowCount(), 1);
    QVERIFY(!contexts->item(0, 1) || contexts->item(0, 1)->text().isEmpty());
    // The client shown again has no default left.
    values = window->findChild<QTableWidget *>(QStringLiteral("veClientSettings"));
    QVERIFY(clickNode(tree, setNode->child(0)));
    QCOMPARE(values->item(R::DefaultDeliveryContext, 1)->text(), QString());
    ModalSeam::queueResult(ModalResult::Yes);
    clickButton(window, "btnDelete");
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("\"Journey Client\"")));
    QVERIFY(storedSet(f, QStringLiteral("Journey Set"))->Clients.isEmpty());
    // Its account goes with it.
    QVERIFY(f.sandboxState([&](SandboxState &state) { return !state.userById(firstUser); }));
    QVERIFY(clickNode(tree, topNode(tree, QStringLiteral("Journey Set"))));
    ModalSeam::queueResult(ModalResult::Yes);
    clickButton(window, "btnDelete");
    QVERIFY(!storedSet(f, QStringLiteral("Journey Set")));
    QVERIFY(!topNode(tree, QStringLiteral("Journey Set")));
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
}

QV_JOURNEY_MAIN(TestJourneyClients)
#include "tst_journey_clients.moc"
