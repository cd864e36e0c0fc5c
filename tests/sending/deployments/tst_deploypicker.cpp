/*
 * Drives the deployment picker as a modal dialog against a SOAP server with canned replies.
 * Fixture sets the answers to the search (GetDeployments) and to the lookup of chosen IDs
 * (GetDeployment); run queues an action that works the lists and buttons, then opens the dialog.
 * Opening blocks until the dialog closes, so answers to nested dialogs must be queued before the
 * click that brings them up. What the picker gives back is read from its result, DeploymentIDs and
 * DeploymentNames, and what it asked from the recorded requests.
 */
#include "sending/deployments/frmDeployCriteria.h"
#include "sending/deployments/frmSelectDeployments.h"

#include "lists/ListsSessionFixture.h"

#include "import/dropfolders/DropFolderHooks.h"

#include "foundation/XPButton.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QTreeWidget>
#include <QtTest>

using namespace QVWebServices;
using qv::test::HttpServerReply;
using qv::test::RecordedRequest;
using qv::test::TestSoapServer;
using S = QVSendMessageSoap;

namespace {

std::shared_ptr<QVDeployment> deployment(qint32 id, const QString &creative, QVDeploymentStatus status)
{
    auto d = std::make_shared<QVDeployment>();
    d->ID = id;
    d->CreativeName = creative;
    d->ListNames = QStringLiteral("Members");
    d->Created = QDateTime(QDate(2031, 3, 4), QTime(0, 0));
    d->Total = 1200;
    d->Sent = 600;
    d->PercentDone = 50;
    d->Status = status;
    return d;
}

struct Fixture : ListsSessionFixture
{
    // The GetDeployment handler reads this map when a request comes in, through a captured this,
    // so a Fixture must stay where it was built.
    QMap<qint32, std::shared_ptr<QVDeployment>> known;

    Fixture()
    {
        known.insert(12, deployment(12, QStringLiteral("Spring sale"), QVDeploymentStatus::QVDS_SCHEDULED));
        known.insert(15, deployment(15, QStringLiteral("Newsletter"),
                                    QVDeploymentStatus::QVDS_PREFECTHING_IN_PROGRESS));
        known.insert(21, deployment(21, QStringLiteral("Welcome"), QVDeploymentStatus::QVDS_COMPLETED));
        known[21]->Created = QDateTime(QDate(1899, 12, 30), QTime(0, 0)); // the server's "no date"
        // Deployment 15 is left out of the search result, so a picker that shows it must have got
        // it through GetDeployment.
        found({known[12], known[21]});
        server.on(QStringLiteral("GetDeployment")).handle([this](const RecordedRequest &r) {
            const auto in = r.requestAs<S::GetDeploymentRequest>();
            // An ID that is not in known gives a null deployment in the reply, not a fault.
            return TestSoapServer::responseReply(S::GetDeploymentResponse{known.value(in.DeploymentID)});
        });
    }
    void found(const ArrayOfQVDeployment &deployments)
    {
        // Calling this again replaces the reply for later searches, even while a picker is open.
        server.on(QStringLiteral("GetDeployments")).respondWith(S::GetDeploymentsResponse{deployments});
    }
    S::GetDeploymentsRequest lastQuery() const
    {
        return server.requests(QStringLiteral("GetDeployments")).last().requestAs<S::GetDeploymentsRequest>();
    }
};

QStringList rowTexts(const QTreeWidget *list, int row)
{
    QStringList texts;
    // Column 0 is the mark cell, so the texts start at column 1 and index 0 of the result is the
    // ID.
    for (int c = 1; c < list->columnCount(); ++c)
        texts.append(list->topLevelItem(row)->text(c));
    return texts;
}

QStringList idColumn(const QTreeWidget *list)
{
    QStringList ids;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        ids.append(list->topLevelItem(row)->text(TfrmSelectDeployments::IdColumn));
    return ids;
}

int image(const QTreeWidget *list, int row)
{
    return list->topLevelItem(row)->data(0, TfrmSelectDeployments::ImageRole).toInt();
}

// Clicks a cell of the row as a user does.
void clickCell(QTreeWidget *list, int row, int column)
{
    const QModelIndex index = list->model()->index(row, column);
    // Scrolling comes first because visualRect is in viewport coordinates: the centre of a cell
    // scrolled out of view would lie where the click cannot reach it.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

int run(TfrmSelectDeployments &picker, const std::function<void(TfrmSelectDeployments &)> &action)
{
    // The action is queued before execModal, which returns once the dialog is closed; so the
    // action also has to close it.
    ModalSeam::queueAction([&picker, action](QDialog *) { action(picker); });
    return execModal(&picker);
}

} // namespace

class TestDeployPicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Dates are shown in the default locale's short form. Fixing the US one gives 3/4/2031 for
    // March 4 whatever the machine is set to.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void statusWords_data();
    void statusWords();
    void showsFoundAndChosenDeployments();
    void marksAddsRemovesAndReturns();
    void addWithoutMarksSaysSo();
    void emptyResultCannotBeAdded();
    void ownCriteriaAreNeverStored();
    void dropFolderHookGivesTheChoice();
};

void TestDeployPicker::statusWords_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    // The position in the array is the status number, so the words must keep their places, and the
    // loop bound must match their count.
    const char *words[] = {"Setup",  "Queued",  "Scheduled", "Prefetching", "Prefetched", "Sending",
                           "Paused", "Aborted", "Completed", "NA",          "Failed",     "NA"};
    for (int s = 0; s < 12; ++s)
        QTest::addRow("%d", s) << s << QString::fromLatin1(words[s]);
}

void TestDeployPicker::statusWords()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QCOMPARE(pickerStatusText(static_cast<QVDeploymentStatus>(status)), text);
}

void TestDeployPicker::showsFoundAndChosenDeployments()
{
    Fixture f;
    TfrmSelectDeployments picker(nullptr);
    // IDs of 0 or below are not asked for.
    picker.DeploymentIDs = {15, 0, -3, 12};
    const int result = run(picker, [](TfrmSelectDeployments &p) {
        QCOMPARE(p.windowTitle(), QStringLiteral("Select Deployments"));
        QTreeWidget *found = p.lvDeployments();
        QCOMPARE(found->headerItem()->text(7), QStringLiteral("%Done"));
        QCOMPARE(found->topLevelItemCount(), 2);
        QVERIFY(found->isEnabled());
        QCOMPARE(rowTexts(found, 0),
                 (QStringList{QStringLiteral("12"), QStringLiteral("Spring sale"), QStringLiteral("Members"),
                              QStringLiteral("3/4/2031"), QStringLiteral("1200"), QStringLiteral("600"),
                              QStringLiteral("50%"), QStringLiteral("Scheduled")}));
        // Row 1 is deployment 21, whose 1899 date must show as an empty cell.
        QCOMPARE(found->topLevelItem(1)->text(TfrmSelectDeployments::CreatedColumn), QString());
        QCOMPARE(image(found, 0), int(TfrmSelectDeployments::UnmarkedImage));
        QCOMPARE(found->topLevelItem(1)->data(0, TfrmSelectDeployments::DeploymentIdRole).toInt(), 21);
        // The chosen ones in their order; status 9 has no word of its own.
        QCOMPARE(idColumn(p.lvSelectedDeploys()), (QStringList{QStringLiteral("15"), QStringLiteral("12")}));
        QCOMPARE(p.lvSelectedDeploys()->topLevelItem(0)->text(TfrmSelectDeployments::StatusColumn),
                 QStringLiteral("NA"));
        p.btnCancel()->click();
    });
    QCOMPARE(result, int(ModalResult::Cancel));
    // The criteria were not touched, so this is the default search: week to date by scheduled
    // date, all three status groups, one-offs included.
    const auto query = f.lastQuery();
    QCOMPARE(query.Token, Fixture::token());
    QVERIFY(query.DateRange);
    QCOMPARE(query.DateRange->RangeType, QVRDateRangeType::QVDT_WEEKTODATE);
    QVERIFY(query.Scheduled && query.Active && query.Completed);
    QVERIFY(!query.ExcludeOneOffs);
    QVERIFY(query.SearchByScheduledDate);
    // The fields are asked for in the order of the columns, and comparing the arrays checks that
    // order too.
    QCOMPARE(query.Fields,
             (ArrayOfQVDeploymentField{QVDeploymentField::QVDF_ID, QVDeploymentField::QVDF_CREATIVENAME,
                                       QVDeploymentField::QVDF_LISTNAMES, QVDeploymentField::QVDF_CREATED,
                                       QVDeploymentField::QVDF_TOTAL, QVDeploymentField::QVDF_SENT,
                                       QVDeploymentField::QVDF_PERCENTDONE, QVDeploymentField::QVDF_STATUS}));
    QStringList asked;
    for (const RecordedRequest &r : f.server.requests(QStringLiteral("GetDeployment")))
        asked.append(r.parameter(QStringLiteral("DeploymentID")).text);
    QCOMPARE(asked, (QStringList{QStringLiteral("15"), QStringLiteral("12")}));
    QVERIFY(f.failures.isEmpty());
}

void TestDeployPicker::marksAddsRemovesAndReturns()
{
    Fixture f;
    f.found({f.known[12], f.known[21], f.known[15]});
    TfrmSelectDeployments picker(nullptr);
    picker.DeploymentIDs = {12};
    const int result = run(picker, [](TfrmSelectDeployments &p) {
        QTreeWidget *found = p.lvDeployments();
        QTreeWidget *selected = p.lvSelectedDeploys();
        clickCell(found, 0, 2); // not the mark cell: nothing
        QCOMPARE(image(found, 0), int(TfrmSelectDeployments::UnmarkedImage));
        // Rows 0 and 1 (12 and 21) end up marked. The second click on row 2 takes its mark away,
        // so 15 must not be added.
        clickCell(found, 0, 0);
        clickCell(found, 1, 0);
        clickCell(found, 2, 0);
        clickCell(found, 2, 0); // marked and unmarked again
        QCOMPARE(image(found, 0), int(TfrmSelectDeployments::MarkedImage));
        QCOMPARE(image(found, 2), int(TfrmSelectDeployments::UnmarkedImage));
        p.XPButton1()->click();
        // 12 was chosen already: only 21 joins, unmarked, and the found rows keep their marks.
        QCOMPARE(idColumn(selected), (QStringList{QStringLiteral("12"), QStringLiteral("21")}));
        QCOMPARE(image(selected, 1), int(TfrmSelectDeployments::UnmarkedImage));
        QCOMPARE(image(found, 0), int(TfrmSelectDeployments::MarkedImage));
        // 12 and 21 are still marked, so this tries to add both again; they are in the list
        // already and the count stays at 2.
        p.XPButton1()->click();
        QCOMPARE(selected->topLevelItemCount(), 2);
        // Removal goes by the marks in the selected list, which are separate from those in the
        // found list.
        clickCell(selected, 0, 0);
        p.XPButton2()->click();
        QCOMPARE(idColumn(selected), QStringList{QStringLiteral("21")});
        p.btnSave()->click();
    });
    QCOMPARE(result, int(ModalResult::Ok));
    // DeploymentIDs is both input and output: 12 went in, and what the selected list held at
    // saving comes back.
    QCOMPARE(picker.DeploymentIDs, ArrayOfInt{21});
    QCOMPARE(picker.DeploymentNames, QStringList{QStringLiteral("Welcome")});
    QVERIFY(f.failures.isEmpty());
}

void TestDeployPicker::addWithoutMarksSaysSo()
{
    Fixture f;
    TfrmSelectDeployments picker(nullptr);
    bool escapeAsked = false;
    run(picker, [&](TfrmSelectDeployments &p) {
        // The answer to the message box must be waiting before the click, which does not return
        // until the box is closed.
        ModalSeam::queueResult(ModalResult::Ok);
        p.XPButton1()->click();
        QCOMPARE(p.lvSelectedDeploys()->topLevelItemCount(), 0);
        // Nothing was chosen: Escape closes at once.
        QTest::keyClick(&p, Qt::Key_Escape);
        escapeAsked = p.isVisible();
    });
    QVERIFY(!escapeAsked);
    // The picker itself was shown first, which makes the message the entry at index 1.
    QCOMPARE(ModalSeam::shownDialogs().value(1).text,
             QStringLiteral("They were no deployments selected. Please select at least one deployment."));

    // A chosen deployment is unsaved work: Escape asks first.
    TfrmSelectDeployments again(nullptr);
    bool keptAfterNo = false;
    const int result = run(again, [&](TfrmSelectDeployments &p) {
        clickCell(p.lvDeployments(), 0, 0);
        p.XPButton1()->click();
        // No must leave the picker open, so its visibility is read between the two Escapes. Yes
        // lets the second Escape close it, which counts as Cancel.
        ModalSeam::queueResult(ModalResult::No);
        QTest::keyClick(&p, Qt::Key_Escape);
        keptAfterNo = p.isVisible();
        ModalSeam::queueResult(ModalResult::Yes);
        QTest::keyClick(&p, Qt::Key_Escape);
    });
    QVERIFY(keptAfterNo);
    QCOMPARE(result, int(ModalResult::Cancel));
    QVERIFY(f.failures.isEmpty());
}

void TestDeployPicker::emptyResultCannotBeAdded()
{
    Fixture f;
    f.found({});
    TfrmSelectDeployments picker(nullptr);
    const int result = run(picker, [](TfrmSelectDeployments &p) {
        QTreeWidget *found = p.lvDeployments();
        // An empty result shows as one placeholder row without an ID. The list is disabled, so
        // that row cannot be marked and added.
        QCOMPARE(found->topLevelItemCount(), 1);
        QVERIFY(!found->isEnabled());
        QCOMPARE(found->topLevelItem(0)->text(TfrmSelectDeployments::CreativeColumn),
                 QStringLiteral("no results"));
        QCOMPARE(found->topLevelItem(0)->text(TfrmSelectDeployments::IdColumn), QString());
        QCOMPARE(image(found, 0), int(TfrmSelectDeployments::NoResultsImage));
        p.btnSave()->click();
    });
    // Saving with nothing chosen is allowed: it returns Ok with empty lists, so the result is what
    // tells it from Cancel.
    QCOMPARE(result, int(ModalResult::Ok));
    QVERIFY(picker.DeploymentIDs.isEmpty());
    QVERIFY(picker.DeploymentNames.isEmpty());
    QVERIFY(f.server.requests(QStringLiteral("GetDeployment")).isEmpty());
    QVERIFY(f.failures.isEmpty());
}

void TestDeployPicker::ownCriteriaAreNeverStored()
{
    Fixture f;
    TfrmSelectDeployments picker(nullptr);
    run(picker, [&](TfrmSelectDeployments &p) {
        // The search made on opening has been answered by now, so this reply serves the one that
        // follows the change of criteria.
        f.found({f.known[21]});
        // XPButton5 opens the criteria dialog inside the running picker, so the action that fills
        // it in and accepts it is queued first.
        ModalSeam::queueAction([&p](QDialog *) {
            p.criteriaDialog()->cbFilter()->setCurrentIndex(DeploymentCriteria::CompletedDeployments);
            p.criteriaDialog()->XPButton1()->click();
        });
        p.XPButton5()->click();
        QCOMPARE(idColumn(p.lvDeployments()), QStringList{QStringLiteral("21")});
        QCOMPARE(p.lblcc()->text(), QStringLiteral("Current Criteria: Week to Date, Completed Deployments"));
        p.btnCancel()->click();
    });
    QCOMPARE(f.server.requestCount(QStringLiteral("GetDeployments")), 2);
    const auto query = f.lastQuery();
    QVERIFY(query.Completed && !query.Active && !query.Scheduled);
    QCOMPARE(f.server.requestCount(QStringLiteral("SetUserData")), 0);

    // A new picker starts from the defaults again.
    TfrmSelectDeployments next(nullptr);
    run(next, [](TfrmSelectDeployments &p) { p.btnCancel()->click(); });
    // The last search of the first picker had Active off, so seeing it on shows that the changed
    // criteria ended with that picker.
    QVERIFY(f.lastQuery().Active);
    QVERIFY(f.failures.isEmpty());
}

void TestDeployPicker::dropFolderHookGivesTheChoice()
{
    Fixture f;
    // The hook creates the picker itself, so the action can reach it just through the QDialog
    // pointer.
    ModalSeam::queueAction([](QDialog *d) { static_cast<TfrmSelectDeployments *>(d)->btnCancel()->click(); });
    // Cancel gives no choice at all, which differs from a choice with empty lists.
    QVERIFY(!selectDeploymentsForDropFolder(nullptr, {12}));
    ModalSeam::queueAction([](QDialog *d) { static_cast<TfrmSelectDeployments *>(d)->btnSave()->click(); });
    // 15 is not in the search result, so its name has to come from the lookup. IDs and names both
    // keep the order passed in.
    const auto choice = selectDeploymentsForDropFolder(nullptr, {15, 12});
    QVERIFY(choice);
    QCOMPARE(choice->ids, (QList<qint32>{15, 12}));
    QCOMPARE(choice->names, (QStringList{QStringLiteral("Newsletter"), QStringLiteral("Spring sale")}));
    QVERIFY(f.failures.isEmpty());
}

QTEST_MAIN(TestDeployPicker)
#include "tst_deploypicker.moc"
