/*
 * Follows the lists module through its life in the main window: it is registered, opened as a
 * child of the main panel, and freed when another module is opened. Scripted user data goes in as
 * the expanded categories, and the data sent back on freeing is captured and compared.
 */
#include "shell/MainWindowFixture.h"

#include "lists/ListsModule.h"
#include "lists/manager/frmListMan.h"

#include <QFrame>
#include <QTest>
#include <QTreeView>

using namespace QVWebServices;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;

// The lists module as the main window opens and frees it.
class TestListsModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before any main window exists, so that the windows work in the isolated folder
    // from the start.
    void initTestCase() { isolateRuntimeFolder(); }
    void cleanup() { MainWindowFixture::reset(); }
    void openedAndFreedByTheMainWindow();
};

void TestListsModule::openedAndFreedByTheMainWindow()
{
    MainWindowFixture f;
    // Declared before the window, so it still exists if a SetUserData request arrives while the
    // window is being destroyed.
    QByteArray stored;
    {
        ArrayOfQVListCategory categories;
        // Category 6 has 5 as its parent, which gives node 5 a child and so something to expand
        // and collapse.
        for (auto [id, parent] : {std::pair{5, 0}, std::pair{6, 5}}) {
            auto c = std::make_shared<QVListCategory>();
            c->ID = id;
            c->Name = QStringLiteral("C%1").arg(id);
            c->ParentID = parent;
            categories.append(c);
        }
        f.server.on(QStringLiteral("GetListCategoriesEx"))
            .respondWith(QVListManagerSoap::GetListCategoriesExResponse{categories});
        // The expanded nodes are kept as comma-separated IDs; "-1,5" must come back as the list
        // {-1, 5} once the window is open.
        f.server.on(QStringLiteral("GetUserData"))
            .respondWith(QVCreativeBuilderSoap::GetUserDataResponse{QByteArray("-1,5")});
        f.server.on(QStringLiteral("SetUserData")).handle([&stored](const RecordedRequest &request) {
            stored = request.requestAs<QVCreativeBuilderSoap::SetUserDataRequest>().Stuff;
            return TestSoapServer::xmlReply(
                TestSoapServer::envelope(TestSoapServer::responseElement(QStringLiteral("SetUserData"), {})));
        });
    }
    // Registration comes before OpenModule, which needs the module to be known in order to create
    // its window.
    registerListsModule();
    TfrmMain window;
    f.logIn(window);
    MainWindowFixture::setModules({{1, {2, 9}}, {-1, {-1, -2}}});
    window.show();

    Session().CurrentModuleType = 2;
    window.OpenModule(-1, false);
    // frmListMan is a guarded pointer that turns null when the window is deleted, which is how the
    // later check proves that it was freed.
    QVERIFY(frmListMan);
    QCOMPARE(ModuleRegistry::moduleWindow<TfrmListMan>(2), frmListMan.data());
    QCOMPARE(frmListMan->parentWidget(), window.pnlMain());
    QVERIFY(frmListMan->isVisible());
    QCOMPARE(frmListMan->expandedNodeData(), (QList<qint32>{-1, 5}));
    QVERIFY(Session().ListManagerService);

    // Opening another module frees the window, which stores its expanded categories on the way.
    frmListMan->tvCategories()->collapse(frmListMan->findNode(5));
    Session().CurrentModuleType = 9;
    window.OpenModule(2, false);
    QVERIFY(frmListMan.isNull());
    // Node 5 was collapsed just before the switch, so "-1,5" shrinks to "-1". The value is read
    // after OpenModule because the request is sent during the freeing.
    QCOMPARE(stored, QByteArray("-1"));
}

QTEST_MAIN(TestListsModule)
#include "tst_listsmodule.moc"
