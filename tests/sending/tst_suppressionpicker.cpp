/*
 * Drives the suppression list picker against a scripted SOAP server and, in the last test, against
 * the sandbox server. Each test fills the session's id lists first, then builds the picker and
 * passes its clicks to run(), which has them carried out while the modal dialog is open. Checks on
 * the visible tree sit inside that action; checks on the chosen lists, the session and the
 * recorded requests mostly follow once the dialog has closed. The action ends by pressing a button
 * or Escape, which lets the modal call return.
 */
#include "sending/dialogs/frmSuppressionSelectorNew.h"

#include "lists/ListDialogsFixture.h"
#include "lists/ListPickerViews.h"
#include "server/SessionHooks.h"
#include "server/WsSendMessage.h"
#include "server/soap/SoapErrors.h"

#include "foundation/XPButton.h"
#include "support/BusyWindowCloser.h"
#include "support/NamedControl.h"
#include "support/SandboxLogin.h"

#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

using namespace QVWebServices;
using namespace lists_test;
using namespace listdialogs;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;
using S = QVListManagerSoap;

namespace {

// Names go in without a trailing blank, while the picker's captions have one: "Bounced" from the
// server is clicked and compared as "Bounced ".
std::shared_ptr<QVListDTO> dto(qint32 id, const QString &name)
{
    auto l = std::make_shared<QVListDTO>();
    l->ID = id;
    l->Name = name;
    return l;
}

// The category and the default flag together decide what opens at show: list 42 in category 1 with
// the flag set opens "Alpha", list 51 in category 2 without it leaves "Beta" closed.
std::shared_ptr<QVSAMList> samList(qint32 id, qint32 categoryID, bool isDefault)
{
    auto l = std::make_shared<QVSAMList>();
    l->ID = id;
    l->CategoryID = categoryID;
    l->IsDefault = isDefault;
    return l;
}

// Categories 1 "Alpha" (lists 41, 42), 2 "Beta" (51, and 41 again) and 3 "Gamma" (61).
void scriptServer(TestSoapServer &server)
{
    // This answer does not depend on the list ids sent, so a test that cares about them has to
    // read them from the recorded request.
    server.on(QStringLiteral("GetListCategoriesWithSamePrimaryKeys"))
        .respondWith(S::GetListCategoriesWithSamePrimaryKeysResponse{{category(1, QStringLiteral("Alpha")),
                                                                      category(2, QStringLiteral("Beta")),
                                                                      category(3, QStringLiteral("Gamma"))}});
    // A handler instead of a fixed answer, because the reply depends on the category asked for. An
    // unknown category gets an empty result, not a fault.
    server.on(QStringLiteral("GetListsFromCategoryWithSamePrimaryKeys"))
        .handle([](const RecordedRequest &request) {
            const auto in = request.requestAs<S::GetListsFromCategoryWithSamePrimaryKeysRequest>();
            S::GetListsFromCategoryWithSamePrimaryKeysResponse out;
            // List 41 is given under two categories, and the one loaded first shows it. The markup
            // in the name of list 51 checks that the tree keeps it as plain text.
            if (in.CategoryID == 1)
                out.result = {dto(41, QStringLiteral("Do not mail")), dto(42, QStringLiteral("Bounced"))};
            else if (in.CategoryID == 2)
                out.result = {dto(51, QStringLiteral("<b>Partners</b>")),
                              dto(41, QStringLiteral("Do not mail"))};
            else if (in.CategoryID == 3)
                out.result = {dto(61, QStringLiteral("Competitors"))};
            return TestSoapServer::responseReply(out);
        });
}

// Reads the recorded requests in order of arrival, repeats and failed calls included: a fault
// followed by a successful retry on "Alpha" gives {1, 1}. It therefore shows what was asked of the
// server, not what the tree holds.
QList<qint32> loadedCategories(const TestSoapServer &server)
{
    QList<qint32> ids;
    for (const RecordedRequest &request :
         server.requests(QStringLiteral("GetListsFromCategoryWithSamePrimaryKeys")))
        ids.append(request.requestAs<S::GetListsFromCategoryWithSamePrimaryKeysRequest>().CategoryID);
    return ids;
}

// The base is constructed first, so its server exists by the time it is scripted here. Ids 7 and 9
// are the recipient lists the picker must send when it asks for categories.
struct PickerFixture : ListsFixture
{
    PickerFixture()
    {
        scriptServer(server);
        Session().SelectedLists = {{7, QStringLiteral("Newsletter ")}, {9, QStringLiteral("Guests ")}};
    }
};

// Category captions are passed as they are ("Beta"), list captions with their trailing blank
// ("Bounced ").
QStandardItem *node(TfrmSuppressionSelectorNew &p, const QString &caption)
{
    return nodeWithText(p.treeModel(), caption);
}

// A caption that is not in the tree is recorded as a failure and leaves only this helper; the
// calling action goes on with its next step.
void click(TfrmSuppressionSelectorNew &p, const QString &caption)
{
    QStandardItem *item = node(p, caption);
    QVERIFY2(item, qPrintable(caption));
    clickItem(p.tvLists(), item->index());
}

// The children of a category as "text:image".
QStringList childRows(TfrmSuppressionSelectorNew &p, int category)
{
    // The category argument is a row of the tree, not a category id: row 0 is "Alpha", whose id is
    // 1. The row must exist. "Bounced :3" is the caption "Bounced " with image 3; a chosen list
    // has image 3, one not chosen has 2.
    QStringList result;
    const QStandardItem *parent = p.treeModel()->item(category);
    for (int r = 0; r < parent->rowCount(); ++r)
        result.append(parent->child(r)->text() + QLatin1Char(':') +
                      QString::number(nodeImage(parent->child(r))));
    return result;
}

// The action is queued before the dialog runs because execModal returns only after the dialog is
// closed. The picker is captured by reference and outlives the call; the result is the dialog's
// modal result.
int run(TfrmSuppressionSelectorNew &picker, const std::function<void(TfrmSuppressionSelectorNew &)> &action)
{
    ModalSeam::queueAction([&picker, action](QDialog *) { action(picker); });
    return execModal(&picker);
}

} // namespace

// Qt Test runs each private slot as a test, except the one ending in _data, which supplies the
// rows for the slot of the same name.
class TestSuppressionPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showListsCategoriesOfTheRecipientListsKey();
    void categoriesOpenAtShow_data();
    void categoriesOpenAtShow();
    void chosenListsAppearChosen();
    void categoryLoadsOncePerDialog();
    void listUnderTwoCategoriesShownOnce();
    void doneGivesChosenListsAndRemembersCategories();
    void cancelChangesNothing();
    void failedLoadCanBeRetried();
    void failedShowFreesTheBusyWindow();
    void throughTheSandbox();
};

// At show the picker asks once for the categories that fit the selected recipient lists, and asks
// for no lists until a category opens.
void TestSuppressionPicker::showListsCategoriesOfTheRecipientListsKey()
{
    PickerFixture f;
    TfrmSuppressionSelectorNew picker(nullptr);
    run(picker, [&](TfrmSuppressionSelectorNew &p) {
        QCOMPARE(p.windowTitle(), QStringLiteral("Select Suppression Lists"));
        QCOMPARE(p.size(), QSize(508, 478));
        QCOMPARE(p.treeModel()->rowCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const QStandardItem *category = p.treeModel()->item(i);
            QCOMPARE(nodeImage(category), 0);
            // The state index of a category is its position, 0 to 2 here, while the ids run from 1
            // to 3.
            QCOMPARE(nodeStateIndex(category), i);
            // A category not yet loaded holds one placeholder child, "c" with image -1. A tree
            // view draws an expand button only for an item with children, so without it the
            // category could not be opened by its button.
            QCOMPARE(childRows(p, i), QStringList{QStringLiteral("c:-1")});
            QCOMPARE(nodeStateIndex(category->child(0)), -9999);
        }
        QCOMPARE(p.treeModel()->item(1)->text(), QStringLiteral("Beta"));
        p.XPButton1()->click();
    });
    // The ids come from the session's selected lists in their order, and the request must carry
    // the same ones.
    QCOMPARE(picker.PrimaryListIDs, (QList<qint32>{7, 9}));
    const auto asked = f.server.requests(QStringLiteral("GetListCategoriesWithSamePrimaryKeys"));
    QCOMPARE(asked.size(), 1);
    const auto in = asked.first().requestAs<S::GetListCategoriesWithSamePrimaryKeysRequest>();
    QCOMPARE(in.Token, WsFixture::token());
    QCOMPARE(in.ListIDs, (QList<qint32>{7, 9}));
    QCOMPARE(Session().ListTreeCategories.size(), 3);
    QVERIFY(loadedCategories(f.server).isEmpty());
    QVERIFY(f.failures.isEmpty());
}

// The first three columns and the chosen ids go into the session; the last two are the expected
// loads and the rows of "Alpha". A default list opens its category by itself, while categories
// opened earlier open again only after a preview count was requested.
void TestSuppressionPicker::categoriesOpenAtShow_data()
{
    QTest::addColumn<ArrayOfQVSAMList>("suppressionLists");
    QTest::addColumn<QList<qint32>>("openedBefore");
    QTest::addColumn<bool>("previewCountRequested");
    QTest::addColumn<QList<qint32>>("chosen");
    QTest::addColumn<QList<qint32>>("loaded");
    QTest::addColumn<QStringList>("alpha");

    // Both lists name a category, but only 42 is a default, so category 1 is loaded and 2 is not.
    const ArrayOfQVSAMList defaultInAlpha{samList(42, 1, true), samList(51, 2, false)};
    const QStringList unchosen{QStringLiteral("Do not mail :2"), QStringLiteral("Bounced :2")};
    QTest::newRow("default list, not chosen")
        << defaultInAlpha << QList<qint32>{} << false << QList<qint32>{} << QList<qint32>{1} << unchosen;
    QTest::newRow("default list, chosen before")
        << defaultInAlpha << QList<qint32>{} << false << QList<qint32>{42} << QList<qint32>{1}
        << QStringList{QStringLiteral("Do not mail :2"), QStringLiteral("Bounced :3")};
    // Remembered as {3, 1} but loaded as {1, 3}: the categories open in tree order.
    QTest::newRow("opened before, after a count") << ArrayOfQVSAMList{} << QList<qint32>{3, 1} << true
                                                  << QList<qint32>{} << QList<qint32>{1, 3} << unchosen;
    // The same remembered categories without a count: nothing is loaded and "Alpha" keeps its
    // placeholder.
    QTest::newRow("opened before, no count yet")
        << ArrayOfQVSAMList{} << QList<qint32>{3, 1} << false << QList<qint32>{} << QList<qint32>{}
        << QStringList{QStringLiteral("c:-1")};
    // A count alone opens nothing: list 61 is no default and no category is remembered.
    QTest::newRow("nothing to open") << ArrayOfQVSAMList{samList(61, 3, false)} << QList<qint32>{} << true
                                     << QList<qint32>{} << QList<qint32>{}
                                     << QStringList{QStringLiteral("c:-1")};
}

void TestSuppressionPicker::categoriesOpenAtShow()
{
    QFETCH(ArrayOfQVSAMList, suppressionLists);
    QFETCH(QList<qint32>, openedBefore);
    QFETCH(bool, previewCountRequested);
    QFETCH(QList<qint32>, chosen);
    QFETCH(QList<qint32>, loaded);
    QFETCH(QStringList, alpha);
    PickerFixture f;
    // These values are set before the dialog is shown because they decide what opens at that
    // moment.
    Session().SuppressionLists = suppressionLists;
    Session().SuppressionSelectorIDs = openedBefore;
    Session().PreviewCountRequested = previewCountRequested;
    Session().SuppressionListIDs = chosen;
    TfrmSuppressionSelectorNew picker(nullptr);
    run(picker, [&](TfrmSuppressionSelectorNew &p) {
        QCOMPARE(childRows(p, 0), alpha);
        // More than one row means "Alpha" was loaded, as it has two lists and an unopened category
        // has just the placeholder. An open category has image 1, a closed one 0.
        QCOMPARE(nodeImage(p.treeModel()->item(0)), alpha.size() > 1 ? 1 : 0);
        QCOMPARE(p.tvLists()->isExpanded(p.treeModel()->item(0)->index()), alpha.size() > 1);
        p.XPButton1()->click();
    });
    QCOMPARE(loadedCategories(f.server), loaded);
    // Opened at show is not opened by the user.
    QVERIFY(picker.VisitedCategoryIDs.isEmpty());
    QVERIFY(f.failures.isEmpty());
}

// Of the chosen lists 51 and 42 only 51 comes back, because 42 sits under "Alpha", which is never
// opened here. The result covers the lists loaded into the tree, not the ids the session came
// with.
void TestSuppressionPicker::chosenListsAppearChosen()
{
    PickerFixture f;
    Session().SuppressionListIDs = {51, 42};
    TfrmSuppressionSelectorNew picker(nullptr);
    run(picker, [&](TfrmSuppressionSelectorNew &p) {
        click(p, QStringLiteral("Beta"));
        // "Beta" is the first category loaded, so list 41 appears under it. After "Alpha" it would
        // be left out, as listUnderTwoCategoriesShownOnce checks.
        QCOMPARE(childRows(p, 1),
                 (QStringList{QStringLiteral("<b>Partners</b> :3"), QStringLiteral("Do not mail :2")}));
        QStandardItem *partners = node(p, QStringLiteral("<b>Partners</b> "));
        QCOMPARE(partners->data(SuppressionListIDRole).toInt(), 51);
        // State index 0 is not the list's id; the id 51 is kept under its own role.
        QCOMPARE(nodeStateIndex(partners), 0);
        QCOMPARE(nodeImage(p.treeModel()->item(1)), 1);
        QVERIFY(p.tvLists()->isExpanded(p.treeModel()->item(1)->index()));
        p.btnNext1()->click();
    });
    QCOMPARE(picker.GetSelectedListIDs(), QList<qint32>{51});
    // One pair of texts, although the dialog asks the server for the categories as well as for the
    // lists.
    QCOMPARE(f.status.texts(),
             (QStringList{QStringLiteral("Getting Lists"), QStringLiteral("Received Lists")}));
    QVERIFY(f.failures.isEmpty());
}

void TestSuppressionPicker::categoryLoadsOncePerDialog()
{
    PickerFixture f;
    TfrmSuppressionSelectorNew picker(nullptr);
    run(picker, [&](TfrmSuppressionSelectorNew &p) {
        click(p, QStringLiteral("Alpha"));
        click(p, QStringLiteral("Alpha"));
        const QModelIndex alpha = p.treeModel()->item(0)->index();
        // Collapsing and expanding go through the view instead of a click, and must not load the
        // category again either.
        p.tvLists()->collapse(alpha);
        p.tvLists()->expand(alpha);
        click(p, QStringLiteral("Alpha"));
        QCOMPARE(loadedCategories(f.server), QList<qint32>{1});
        // Opening another category by its button loads it, once as well.
        const QModelIndex gamma = p.treeModel()->item(2)->index();
        p.tvLists()->expand(gamma);
        p.tvLists()->collapse(gamma);
        p.tvLists()->expand(gamma);
        QCOMPARE(loadedCategories(f.server), (QList<qint32>{1, 3}));
        QCOMPARE(childRows(p, 2), QStringList{QStringLiteral("Competitors :2")});
        p.btnNext1()->click();
    });
    // A category counts as visited whether a click or its expand button opened it, and is entered
    // once.
    QCOMPARE(picker.VisitedCategoryIDs, (QList<qint32>{1, 3}));
    QVERIFY(f.failures.isEmpty());
}

// List 41 is already shown under "Alpha" when "Beta" loads, so "Beta" gets only list 51. The
// loaded lists are then three, not the four the server sent.
void TestSuppressionPicker::listUnderTwoCategoriesShownOnce()
{
    PickerFixture f;
    TfrmSuppressionSelectorNew picker(nullptr);
    run(picker, [&](TfrmSuppressionSelectorNew &p) {
        click(p, QStringLiteral("Alpha"));
        click(p, QStringLiteral("Beta"));
        QCOMPARE(childRows(p, 1), QStringList{QStringLiteral("<b>Partners</b> :2")});
        QCOMPARE(idsOf(p.LoadedLists), (QList<qint32>{41, 42, 51}));
        p.XPButton1()->click();
    });
    QVERIFY(f.failures.isEmpty());
}

// List 41 starts chosen from the session and is taken back by its click, while 42 and 51 become
// chosen.
void TestSuppressionPicker::doneGivesChosenListsAndRemembersCategories()
{
    PickerFixture f;
    Session().SuppressionSelectorIDs = {3};
    Session().SuppressionListIDs = {41};
    TfrmSuppressionSelectorNew picker(nullptr);
    const int result = run(picker, [&](TfrmSuppressionSelectorNew &p) {
        click(p, QStringLiteral("Alpha"));
        click(p, QStringLiteral("Beta"));
        click(p, QStringLiteral("<b>Partners</b> "));
        click(p, QStringLiteral("Bounced "));
        click(p, QStringLiteral("Do not mail ")); // taken back
        QCOMPARE(childRows(p, 0),
                 (QStringList{QStringLiteral("Do not mail :2"), QStringLiteral("Bounced :3")}));
        p.btnNext1()->click();
    });
    QCOMPARE(result, int(ModalResult::Ok));
    // In tree order, not in the order of the clicks.
    QCOMPARE(picker.GetSelectedListIDs(), (QList<qint32>{42, 51}));
    // The remembered 3 keeps its place, and the newly visited 1 and 2 follow it.
    QCOMPARE(Session().SuppressionSelectorIDs, (QList<qint32>{3, 1, 2}));
    // A second reading adds no category twice.
    QCOMPARE(picker.GetSelectedListIDs(), (QList<qint32>{42, 51}));
    QCOMPARE(Session().SuppressionSelectorIDs, (QList<qint32>{3, 1, 2}));
    QCOMPARE(Session().SuppressionListIDs, QList<qint32>{41}); // the caller's to change
    QVERIFY(f.failures.isEmpty());
}

// The picker's own choice moves from 41 to 42 and a category is visited, yet the session must hold
// the same ids as before the dialog.
void TestSuppressionPicker::cancelChangesNothing()
{
    PickerFixture f;
    Session().SuppressionSelectorIDs = {3};
    Session().SuppressionListIDs = {41};
    TfrmSuppressionSelectorNew picker(nullptr);
    const int result = run(picker, [&](TfrmSuppressionSelectorNew &p) {
        click(p, QStringLiteral("Alpha"));
        click(p, QStringLiteral("Bounced "));
        click(p, QStringLiteral("Do not mail "));
        // Escape must give the same Cancel result as XPButton1.
        QTest::keyClick(&p, Qt::Key_Escape);
    });
    QCOMPARE(result, int(ModalResult::Cancel));
    QCOMPARE(Session().SuppressionListIDs, QList<qint32>{41});
    QCOMPARE(Session().SuppressionSelectorIDs, QList<qint32>{3});
    QVERIFY(f.failures.isEmpty());
}

void TestSuppressionPicker::failedLoadCanBeRetried()
{
    PickerFixture f;
    // Scripting the operation again replaces the fixture's handler: the first call faults and the
    // next returns list 41 alone, so "Alpha" ends with one row.
    f.server.on(QStringLiteral("GetListsFromCategoryWithSamePrimaryKeys"))
        .fault(QStringLiteral("Database busy"), 5)
        .then()
        .respondWith(
            S::GetListsFromCategoryWithSamePrimaryKeysResponse{{dto(41, QStringLiteral("Do not mail"))}});
    TfrmSuppressionSelectorNew picker(nullptr);
    run(picker, [&](TfrmSuppressionSelectorNew &p) {
        click(p, QStringLiteral("Alpha"));
        QCOMPARE(f.failures.size(), 1);
        QVERIFY(f.failures.first().contains(QStringLiteral("Database busy")));
        // The category is as it was before the click, and can be opened again.
        QCOMPARE(childRows(p, 0), QStringList{QStringLiteral("c:-1")});
        QCOMPARE(nodeImage(p.treeModel()->item(0)), 0);
        // A failed load does not count as a visit, so after the retry category 1 is remembered
        // once although it was requested twice.
        QVERIFY(!p.Visited());
        click(p, QStringLiteral("Alpha"));
        QCOMPARE(childRows(p, 0), QStringList{QStringLiteral("Do not mail :2")});
        p.btnNext1()->click();
    });
    QCOMPARE(loadedCategories(f.server), (QList<qint32>{1, 1}));
    QCOMPARE(picker.VisitedCategoryIDs, QList<qint32>{1});
    // Still the one failure from the first click; the retry reported nothing.
    QCOMPARE(f.failures.size(), 1);
}

// A fault while the categories are fetched is reported once, and the dialog still opens with an
// empty tree that can be cancelled. The busy window must be gone by then.
void TestSuppressionPicker::failedShowFreesTheBusyWindow()
{
    PickerFixture f;
    f.server.on(QStringLiteral("GetListCategoriesWithSamePrimaryKeys"))
        .fault(QStringLiteral("No such list"), 11);
    TfrmSuppressionSelectorNew picker(nullptr);
    const int result = run(picker, [&](TfrmSuppressionSelectorNew &p) {
        QVERIFY(!qv::test::visibleTopLevel(QStringLiteral("Pacifier")));
        QCOMPARE(p.treeModel()->rowCount(), 0);
        p.XPButton1()->click();
    });
    QCOMPARE(result, int(ModalResult::Cancel));
    QCOMPARE(f.failures.size(), 1);
    QVERIFY(f.failures.first().contains(QStringLiteral("No such list")));
    QVERIFY(picker.GetSelectedListIDs().isEmpty());
}

// The sandbox offers its suppression lists to lists keyed by an address, and nothing to others.
void TestSuppressionPicker::throughTheSandbox()
{
    const QString password = QStringLiteral("Demo-pass1");
    std::unique_ptr<qv::sandbox::SandboxServer> sandbox = startSandbox(QString(), password);
    QVERIFY(sandbox);
    // No fixture is used here, so the modal seam and the failure collector are set up by hand
    // before the log-in, and undone by hand at the end.
    ModalSeam::reset();
    QStringList failures;
    collectAppFailures(failures);
    logInToSandbox(*sandbox, password);
    CreateSendMessageService();
    CreateListManagerService();
    WsSAMGetSuppressionLists(); // as page 2 does: the default list opens its category

    Session().SelectedLists = {{1, QStringLiteral("Monthly newsletter ")}};
    // List 5 is "Blocked domains", so that row starts with image 3 and the others with 2.
    Session().SuppressionListIDs = {5};
    TfrmSuppressionSelectorNew picker(nullptr);
    run(picker, [&](TfrmSuppressionSelectorNew &p) {
        QCOMPARE(p.treeModel()->rowCount(), 1);
        QCOMPARE(p.treeModel()->item(0)->text(), QStringLiteral("Suppression"));
        QCOMPARE(childRows(p, 0),
                 (QStringList{QStringLiteral("Do not mail :2"), QStringLiteral("Blocked domains :3"),
                              QStringLiteral("Hashed opt-outs :2")}));
        click(p, QStringLiteral("Do not mail "));
        p.btnNext1()->click();
    });
    // List 4 was added by the click and list 5 was kept from the session.
    QCOMPARE(picker.GetSelectedListIDs(), (QList<qint32>{4, 5}));

    // Customers are keyed by their number: no suppression list shares that key.
    Session().SelectedLists = {{3, QStringLiteral("Customers ")}};
    // An empty tree without a failure: having no shared key is an ordinary answer, not a fault.
    TfrmSuppressionSelectorNew other(nullptr);
    run(other, [&](TfrmSuppressionSelectorNew &p) {
        QCOMPARE(p.treeModel()->rowCount(), 0);
        p.XPButton1()->click();
    });
    QVERIFY(failures.isEmpty());

    // What the sandbox refuses: lists it does not have, lists that are not recipient lists, and a
    // category it does not have.
    QVListManagerSoap &proxy = *Session().ListManagerService;
    const QString token = Session().SessionToken();
    // Gives the fault's detail, or an empty string when the call succeeds, so refused() is false
    // for a call that goes through. Other exceptions are not caught.
    const auto faultOf = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const qv::soap::ERemotableException &fault) {
            return fault.detail();
        }
        return QString();
    };
    // The closing quote belongs to the searched text: code 1 looks for type="1", which does not
    // match type="11".
    const auto detailOf = [](QVExceptionType code) { return QStringLiteral("type=\"%1\"").arg(int(code)); };
    const auto refused = [&](const std::function<void()> &call, QVExceptionType code) {
        return faultOf(call).contains(detailOf(code));
    };
    QVERIFY(refused([&] { proxy.GetListCategoriesWithSamePrimaryKeys(token, {999}); },
                    QVExceptionType::QVET_RESOURCENOTFOUND));
    // List 1 alone would be accepted; the suppression list 4 beside it makes the server refuse the
    // whole call.
    QVERIFY(refused(
        [&] {
            proxy.GetListCategoriesWithSamePrimaryKeys(token, {1, 4});
        },
        QVExceptionType::QVET_INVALIDCLIENTREQUEST));
    QVERIFY(refused([&] { proxy.GetListsFromCategoryWithSamePrimaryKeys(token, {1}, 999); },
                    QVExceptionType::QVET_RESOURCENOTFOUND));
    // Lists keyed by an address and lists keyed otherwise share no key.
    QVERIFY(proxy.GetListsFromCategoryWithSamePrimaryKeys(token, {1, 3}, 4).isEmpty());
    // Lists 1 and 2 share a key and get all three suppression lists; with list 3 in place of 2 the
    // answer was empty.
    QCOMPARE(idsOf(proxy.GetListsFromCategoryWithSamePrimaryKeys(token, {1, 2}, 4)),
             (QList<qint32>{4, 5, 6}));
    // Category 1 is known, or the call would fault as it does for 999, but it has nothing to offer
    // list 1.
    QVERIFY(proxy.GetListsFromCategoryWithSamePrimaryKeys(token, {1}, 1).isEmpty());
    // The handler is removed while the local list it reports into still exists.
    setAppExceptionHandler({});
    ModalSeam::reset();
    // Comes after the last use of proxy, which refers to the service held by the session.
    TeardownSession();
    resetSessionHooks();
}

// The class is declared in a source file, so its generated meta-object code has to be included
// here.
QTEST_MAIN(TestSuppressionPicker)
#include "tst_suppressionpicker.moc"
