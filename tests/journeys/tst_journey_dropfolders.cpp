// The drop folders along a user's path: the module opened from the navigation, a category made, a
// folder defined into an existing list, shown with its destinations, kept when the user leaves the
// module and comes back, and deleted again.

#include "JourneyFixture.h"

#include "import/dropfolders/DropFolderHooks.h"
#include "import/dropfolders/DropFolderModule.h"
#include "import/dropfolders/frmDropFolder.h"
#include "import/dropfolders/frmdropfolderman.h"

#include "foundation/frmNewCreativeCat.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QToolButton>

using namespace QVWebServices;
using qv::sandbox::SandboxState;

namespace {

Tfrmdropfolderman *manager()
{
    return qobject_cast<Tfrmdropfolderman *>(JourneyFixture::moduleWindow(20));
}

} // namespace

class TestJourneyDropFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void folderLifeCycle();
};

void TestJourneyDropFolders::cleanup()
{
    dropFolderHooks() = {};
    MainWindowFixture::reset();
}

void TestJourneyDropFolders::folderLifeCycle()
{
    JourneyFixture f;
    registerDropFolderModule();
    QVERIFY(f.logInAsDemo());
    QVERIFY(f.openModule(20));
    Tfrmdropfolderman *window = manager();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->categoryModel()->rowCount(), 0);

    ModalSeam::queueAction([](QDialog *shown) {
        auto *prompt = static_cast<TfrmNewCreativeCat *>(shown);
        prompt->edname()->setText(QStringLiteral("Partners"));
        prompt->btnCreate()->click();
    });
    window->btnAddCategory()->click();
    QCOMPARE(window->categoryModel()->rowCount(), 1);

    // The import source editor is not part of this journey: its hook hands the sandbox's first source.
    dropFolderHooks().pickImportSource = [](QWidget *, qint32) {
        auto source = std::make_shared<QVListImportSource>();
        source->ID = 1;
        source->Name = QStringLiteral("Newsletter sign-ups (CSV)");
        return source;
    };
    ModalSeam::queueAction([](QDialog *shown) {
        auto *w = static_cast<TfrmDropFolder *>(shown);
        w->txname()->setText(QStringLiteral("Partner feed"));
        w->XPButton1()->click();
        ModalSeam::queueAction([](QDialog *picker) {
            Session().SelectedLists = {TSelList{1, QStringLiteral("Monthly newsletter")}};
            picker->done(ModalResult::Ok);
        });
        w->ckExistingList()->click();
        w->chkClearLists()->click();
        w->XPButton2()->click();
    });
    window->btnAddList()->click();
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
    QCOMPARE(window->folderModel()->rowCount(), 1);
    QCOMPARE(window->lblFilename()->text(), QStringLiteral("Partner feed"));
    QCOMPARE(window->lblFilename()->textFormat(), Qt::PlainText);
    QVERIFY(window->memoDesc()->toPlainText().contains(
        QLatin1String("Existing List: Monthly newsletter, List will clear before import.")));
    const int stored = f.sandboxState([](SandboxState &s) { return int(s.dropFolders.folders.size()); });
    QCOMPARE(stored, 1);

    // Away to the lists and back: the module opens anew and reads the server again.
    QVERIFY(f.openModule(2));
    QVERIFY(f.openModule(20));
    window = manager();
    QVERIFY(window);
    QCOMPARE(window->folderModel()->rowCount(), 1);
    QVERIFY(window->lblFilename()->text().isEmpty());

    window->selectFolderRow(0);
    window->btnDeleteList()->click();
    QCOMPARE(window->folderModel()->rowCount(), 0);
    QVERIFY(f.sandboxState([](SandboxState &s) { return s.dropFolders.folders.isEmpty(); }));
}

QV_JOURNEY_MAIN(TestJourneyDropFolders)
#include "tst_journey_dropfolders.moc"
