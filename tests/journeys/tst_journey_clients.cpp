// The client administration along a system administrator's path: the client manager opened from the
// navigation, a new client set saved and renamed, the demo client's settings changed and saved, and
// the empty set deleted after its question; the sandbox holds what the console shows at each step.
#include "JourneyFixture.h"

#include "admin/AdminModule.h"
#include "admin/clients/ClientValues.h"
#include "admin/clients/frmClientMan.h"

#include "SandboxClientAdmin.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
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

} // namespace

class TestJourneyClients : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setsAndClients();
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

QTEST_MAIN(TestJourneyClients)
#include "tst_journey_clients.moc"
