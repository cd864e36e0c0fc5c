// Logging in as a client user along a system administrator's path: the client login opened from the
// navigation, a client, a group and a user clicked, then Login. The built console program starts as a
// process of its own against the same sandbox and logs in with the client user's own session, whose
// token appears in no process's command line; the administrator's console stays as it was.
#include "SecondConsole.h"

#include "admin/AdminModule.h"
#include "admin/clientlogin/frmClientLogin.h"

#include <QPushButton>
#include <QTreeWidget>

using namespace QVWebServices;
using qv::sandbox::SandboxState;

namespace {

constexpr qint32 DemoUserId = 1; // "Dana Demo" of group "Demo Company"

bool clickNode(QTreeWidget *tree, const QString &text)
{
    const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    QTreeWidgetItem *item = found.first();
    for (QTreeWidgetItem *parent = item->parent(); parent; parent = parent->parent())
        parent->setExpanded(true);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    return tree->selectedItems().value(0) == item;
}

} // namespace

class TestJourneyClientLogin : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void logInAsAClientUser();
};

void TestJourneyClientLogin::logInAsAClientUser()
{
    JourneyFixture f;
    registerAdminModules();
    SecondConsole console;
    const qint64 &child = console.pid;
    QVERIFY(f.logIn(JourneyFixture::adminLogin, JourneyFixture::adminPassword));
    const QString adminToken = f.sessionToken();
    QVERIFY(f.openModule(18));
    auto *window = qobject_cast<TfrmClientLogin *>(JourneyFixture::moduleWindow(18));
    QVERIFY(window && window->isVisible());
    auto *clients = window->findChild<QTreeWidget *>(QStringLiteral("tvClients"));
    auto *groups = window->findChild<QTreeWidget *>(QStringLiteral("tvGroups"));
    auto *users = window->findChild<QTreeWidget *>(QStringLiteral("lvUsers"));
    auto *login = window->findChild<QPushButton *>(QStringLiteral("btnLogin"));
    QVERIFY(clients && groups && users && login);

    const QString clientName = f.sandboxState([](SandboxState &state) { return state.client->Name; });
    QVERIFY(clickNode(clients, clientName));
    QVERIFY(clickNode(groups, QStringLiteral("Demo Company")));
    QVERIFY(clickNode(users, QStringLiteral("Dana Demo")));
    QVERIFY(sessionsOf(f, DemoUserId).isEmpty());
    f.sandbox->resetCallCounts();
    QTest::mouseClick(login, Qt::LeftButton);

    // A session of the client's user, and a console of its own that logs in with it: only a console
    // of a client user asks for the client's settings (the administrator's never does).
    const QStringList sessions = sessionsOf(f, DemoUserId);
    QCOMPARE(sessions.size(), 1);
    const QString clientToken = sessions.first();
    QVERIFY(clientToken != adminToken);
    QCOMPARE(console.starts.size(), 1);
    QVERIFY(child > 0 && child != QCoreApplication::applicationPid());
    QVERIFY(QTest::qWaitFor([&] { return f.sandbox->callCount(QStringLiteral("GetClientSettings")) > 0; },
                            90000));
    QVERIFY(processAlive(child));

    // While it runs: its own command line names the options, and no process's holds the token.
    const QHash<qint64, QByteArray> lines = commandLines();
    QVERIFY(lines.contains(child));
    QVERIFY(lines.value(child).contains("kvtoken-stdin"));
    QVERIFY(lines.value(child).contains("wspath:" + f.sandbox->basePath().toUtf8()));
    for (auto it = lines.cbegin(); it != lines.cend(); ++it)
        QVERIFY2(!it.value().contains(clientToken.toLatin1()), qPrintable(QString::number(it.key())));
    QVERIFY(!lines.value(child).contains(adminToken.toLatin1()));

    // This console is still the administrator's, with its window as it was.
    QCOMPARE(f.sessionToken(), adminToken);
    QVERIFY(f.sandbox->hasSession(adminToken));
    QCOMPARE(JourneyFixture::moduleWindow(18), window);
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);

    // The second console ends; its exit is collected, so nothing of it is left.
    QVERIFY(console.end());
}

QV_JOURNEY_MAIN(TestJourneyClientLogin)
#include "tst_journey_clientlogin.moc"
