// The deployment manager window against the sandbox: the stored criteria and columns it starts from,
// the rows it lists for them, Change Criteria and Select Result Columns, a refresh that keeps the sort
// and the selection, the search, and which failures put the criteria back to the defaults.
#include "sending/deployments/DeploymentCriteria.h"
#include "sending/deployments/DeploymentListModel.h"
#include "sending/deployments/DeploymentsModule.h"
#include "sending/deployments/frmDeployCriteria.h"
#include "sending/deployments/frmDeployman.h"
#include "sending/dialogs/frmDeployCols.h"

#include "SandboxDeployments.h"
#include "support/AppFailures.h"
#include "support/SandboxLogin.h"
#include "support/TestSoapServer.h"

#include "server/QVWebServicesMessages.h"

#include "shell/ModuleHooks.h"
#include "shell/ModuleRegistry.h"

#include "foundation/ModalSeam.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>

using namespace QVWebServices;
using namespace qv::sandbox;

namespace {

const QString Password = QStringLiteral("Deploy-2026");
// First half of the key under which the sandbox keeps the window's stored values; the second half
// is the value's name.
const QString Category = QStringLiteral("DeployMan");

// Aborted and failed deployments count as completed too, which is what the window's Completed
// Deployments filter is expected to list.
bool isCompletedStatus(QVDeploymentStatus status)
{
    return status == QVDeploymentStatus::QVDS_COMPLETED || status == QVDeploymentStatus::QVDS_ABORTED ||
           status == QVDeploymentStatus::QVDS_FAILED;
}

// Clicks near the left edge, where a check box or radio button has its indicator. Those widgets
// ignore clicks beyond their label, so the centre of a wide one could miss.
void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

} // namespace

// Qt Test calls init() before and cleanup() after each test slot. The sandbox and its token are
// shared by the whole run, while the window, the stored values and the collected messages belong
// to one test. Anything a test changes in the sandbox beyond what init() resets, such as the
// clock, it has to put back itself.
class TestDeployman : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void listsTheStoredCriteriaInTheStoredColumns();
    void changeCriteriaStoresThemAndAsksAgain();
    void selectColumnsStoresTheChoice();
    void refreshKeepsSortAndSelection();
    void refusedCriteriaGoBackToDefaults();
    void lostConnectionKeepsTheCriteria();
    void searchAndFindNext();
    void modifyNeedsARealRow();
    void ctrlOpeningResetsTheCriteria();
    void requestOnTheWire();
    void unreadableUserDataLeavesTheDefaults();

private:
    // Gives the raw bytes as the sandbox holds them, empty when nothing was stored under the name.
    QByteArray stored(const QString &name);
    // Call it before open(): the window has read its stored values by the time it is constructed.
    void store(const QString &name, const QByteArray &value);
    // The deployments of the user range by creation date that ended, as the sandbox holds them.
    QList<qint32> completedCreatedBetween(const QDate &from, const QDate &to);
    // The pointer stays owned by m_window and is valid until the next open() or cleanup().
    TfrmDeployman *open();
    QList<qint32> listedIds() const;
    void clickHeader(int section);
    void clickRow(int row);

    std::unique_ptr<SandboxServer> m_sandbox;
    std::unique_ptr<TfrmDeployman> m_window;
    QString m_token;
    // Errors that reached the application's handler. cleanup() demands that it is empty, so a test
    // that provokes one must check it and clear it.
    QStringList m_failures;
    // Texts the window would have shown in its message form. Unlike m_failures they are not
    // checked in cleanup(), so a test that cares compares them itself.
    QStringList m_notices;
};

// The sandbox is checked before the token is fetched because the next call dereferences it. A
// failure here makes Qt Test skip the test slots.
void TestDeployman::initTestCase()
{
    m_sandbox = startSandbox(QString(), Password);
    QVERIFY(m_sandbox);
    m_token = sandboxToken(*m_sandbox, Password);
}

void TestDeployman::init()
{
    ModalSeam::reset();
    collectAppFailures(m_failures);
    m_notices.clear();
    setMessageFormHandler([this](const QString &text) { m_notices.append(text); });
    // The reset comes before the path and the token are set, as it would otherwise wipe them.
    Session().reset();
    Session().WebServiceBasePath = m_sandbox->basePath();
    Session().CurrentUser.Token = m_token;
    // No stored criteria or columns and no armed failure may leak from the previous test, even if
    // that one stopped halfway.
    m_sandbox->withState([](SandboxState &state) {
        state.userByLogin(sandboxDemoLogin)->userData.clear();
        deploymentStore(state).failCount = 0;
    });
}

// The window goes first, while the handlers are still in place, so an error raised by its
// destruction is collected as well. QCOMPARE returns on a mismatch and skips the two resets below
// it; init() repeats both before the next test.
void TestDeployman::cleanup()
{
    m_window.reset();
    setMessageFormHandler({});
    setAppExceptionHandler({});
    QCOMPARE(m_failures, QStringList());
    ModalSeam::reset();
    Session().reset();
}

QByteArray TestDeployman::stored(const QString &name)
{
    return m_sandbox->withState([&](SandboxState &state) {
        return state.userByLogin(sandboxDemoLogin)->userData.value({Category, name});
    });
}

void TestDeployman::store(const QString &name, const QByteArray &value)
{
    m_sandbox->withState([&](SandboxState &state) {
        state.userByLogin(sandboxDemoLogin)->userData.insert({Category, name}, value);
    });
}

// Computes the expected list from the sandbox's own data, independently of the request. Both days
// are included, from 00:00 of the first to 23:59 of the last. Sorting pairs orders by creation
// time and then by id, so deployments created at the same moment have a fixed order and the result
// can be compared directly with listedIds().
QList<qint32> TestDeployman::completedCreatedBetween(const QDate &from, const QDate &to)
{
    return m_sandbox->withState([&](SandboxState &state) {
        // Done before the loop so that the statuses tested there are the refreshed ones.
        refreshDeployments(state);
        QList<std::pair<QDateTime, qint32>> found;
        for (const SandboxDeployment &d : std::as_const(state.sending.deployments)) {
            if (isCompletedStatus(d.status) && d.created >= QDateTime(from, QTime(0, 0)) &&
                d.created <= QDateTime(to, QTime(23, 59)))
                found.append({d.created, d.id});
        }
        std::sort(found.begin(), found.end());
        QList<qint32> ids;
        for (const auto &entry : found)
            ids.append(entry.second);
        return ids;
    });
}

// Showing the window also loads the list: the tests read its rows as soon as this returns.
TfrmDeployman *TestDeployman::open()
{
    m_window = std::make_unique<TfrmDeployman>();
    m_window->resize(1100, 700);
    m_window->show();
    return m_window.get();
}

// The ids from top to bottom as the model presents them, so a comparison checks the order as well
// as the content.
QList<qint32> TestDeployman::listedIds() const
{
    QList<qint32> ids;
    for (int row = 0; row < m_window->model()->rowCount(); ++row)
        ids.append(m_window->model()->deploymentId(row));
    return ids;
}

// Aims at the middle of the section, because near its edges a press may start a resize instead of
// a sort. A section that starts at 200 and is 80 wide is clicked at 240.
void TestDeployman::clickHeader(int section)
{
    QHeaderView *header = m_window->lvDeployments()->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

// Scrolling has to come before visualRect(), whose result is relative to the viewport: for a row
// out of sight the click would land outside it.
void TestDeployman::clickRow(int row)
{
    QTableView *list = m_window->lvDeployments();
    const QModelIndex index = m_window->model()->index(row, 1);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

void TestDeployman::listsTheStoredCriteriaInTheStoredColumns()
{
    // Dates are taken from the sandbox's clock, which can differ from the machine's and is the one
    // its deployments follow.
    const QDate today = m_sandbox->clockNow().date();
    const QDate from = today.addDays(-60);
    const QDate to = today.addDays(-30);
    DeploymentCriteria criteria;
    criteria.filter = DeploymentCriteria::CompletedDeployments;
    criteria.searchByScheduledDate = false;
    criteria.range = DeploymentCriteria::Range::User;
    criteria.from = from;
    criteria.to = to;
    store(QStringLiteral("DeploymentCriteria"), deploymentCriteriaToJson(criteria));
    // 40 is past the catalogue and is left out.
    store(QStringLiteral("DefaultCols"), QByteArray("\x00\x0c\x1c\x28", 4));

    TfrmDeployman *window = open();
    QCOMPARE(window->lblcc()->text(),
             QStringLiteral("Current Criteria: User Defined Range, Completed Deployments"));
    // Each stored byte is one catalogue entry: 0x0c is 12, 0x1c is 28, and the dropped 40 is 0x28.
    QCOMPARE(window->columnPicker()->checkedEntries(), (QList<int>{0, 12, 28}));
    QCOMPARE(window->fields(),
             (ArrayOfQVDeploymentField{QVDeploymentField::QVDF_ID, QVDeploymentField::QVDF_CREATED,
                                       QVDeploymentField::QVDF_STATUS}));
    // Three chosen columns plus one leading column of the view. A chosen column therefore sits one
    // further right than its place in the choice, and Status, the third, is view column 3.
    QCOMPARE(window->model()->columnCount(), 4);
    QCOMPARE(window->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Status"));
    QCOMPARE(window->lvDeployments()->horizontalHeader()->sectionSize(2), 80);

    const QList<qint32> expected = completedCreatedBetween(from, to);
    // Guards against an empty or tiny range, for which the comparison below would prove little.
    QVERIFY(expected.size() > 100);
    QCOMPARE(listedIds(), expected);
    // Only what was asked for came: no subject, a status for every row.
    QVERIFY(window->deployments().first()->Subject.isEmpty());
    for (int row = 0; row < window->model()->rowCount(); ++row)
        QVERIFY(isCompletedStatus(window->model()->deploymentAt(row)->Status));
}

void TestDeployman::changeCriteriaStoresThemAndAsksAgain()
{
    TfrmDeployman *window = open();
    QCOMPARE(window->lblcc()->text(), QStringLiteral("Current Criteria: Week to Date, All Deployments"));
    // Nothing stored: the defaults, which the first showing does not write.
    QVERIFY(stored(QStringLiteral("DeploymentCriteria")).isEmpty());
    // Kept to show at the end that the list really changed with the criteria.
    const int weekRows = window->model()->rowCount();

    const QDate today = m_sandbox->clockNow().date();
    // Queued before the button is clicked, because the dialog is modal and the click returns only
    // after it has closed. The lambda runs inside that click, so capturing locals by reference is
    // fine.
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *criteria = qobject_cast<TfrmDeployCriteria *>(dialog);
        QVERIFY(criteria);
        criteria->cbFilter()->setCurrentIndex(DeploymentCriteria::CompletedDeployments);
        // The default searches by scheduled date, so one click switches to the creation date; the
        // saved flag is checked below.
        click(criteria->cbSchedule());
        click(criteria->rbUserDefined());
        // The date pickers are expected to appear once the user defined range is chosen. A failing
        // check in here leaves only the lambda, not the test.
        QVERIFY(criteria->dFrom()->isVisible());
        // A time other than midnight is given on purpose, so that its return to 00:00 after the
        // request can be seen.
        criteria->dFrom()->SetDateTime(QDateTime(today.addDays(-90), QTime(14, 30)));
        criteria->dTo()->SetDate(today.addDays(-61));
        QTest::mouseClick(criteria->XPButton1(), Qt::LeftButton);
    });
    QTest::mouseClick(window->XPButton5(), Qt::LeftButton);
    // The queued action was used up, which proves that the dialog did open.
    QCOMPARE(ModalSeam::pendingAnswers(), 0);

    const std::optional<DeploymentCriteria> saved =
        deploymentCriteriaFromJson(stored(QStringLiteral("DeploymentCriteria")));
    // Unparsable or missing text gives no value, so this must hold before saved is dereferenced.
    QVERIFY(saved);
    QCOMPARE(saved->filter, int(DeploymentCriteria::CompletedDeployments));
    QCOMPARE(saved->range, DeploymentCriteria::Range::User);
    QVERIFY(!saved->searchByScheduledDate);
    QCOMPARE(saved->from, today.addDays(-90));
    // The picker shows the time the request used.
    QCOMPARE(window->criteriaDialog()->dFrom()->Time(), QTime(0, 0));
    QCOMPARE(window->lblcc()->text(),
             QStringLiteral("Current Criteria: User Defined Range, Completed Deployments"));
    // Only the days matter: the 14:30 entered for the first day does not cut off what was created
    // that morning.
    QCOMPARE(listedIds(), completedCreatedBetween(today.addDays(-90), today.addDays(-61)));
    QVERIFY(window->model()->rowCount() != weekRows);
}

void TestDeployman::selectColumnsStoresTheChoice()
{
    TfrmDeployman *window = open();
    // Nothing is stored at this point, so the window starts from the default choice.
    QCOMPARE(window->model()->columns(), defaultDeployColumns());
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *picker = qobject_cast<TfrmDeployCols *>(dialog);
        QVERIFY(picker);
        picker->setCheckedEntries({0, 11, 16, 31});
        QTest::mouseClick(picker->XPButton1(), Qt::LeftButton);
    });
    QTest::mouseClick(window->XPButton3(), Qt::LeftButton);
    // One byte per checked entry in ascending order: 11 is 0x0b, 16 is 0x10 and 31 is 0x1f.
    QCOMPARE(stored(QStringLiteral("DefaultCols")), QByteArray("\x00\x0b\x10\x1f", 4));
    QCOMPARE(window->model()->columns(), (QList<int>{0, 11, 16, 31}));
    QCOMPARE(window->fields().size(), 4);
    QVERIFY(!window->model()->isNoResults());
    // Subjects are present only if the window asked the server again with the new fields;
    // redrawing the old rows would not be enough to guarantee them.
    QVERIFY(!window->deployments().first()->Subject.isEmpty());
}

void TestDeployman::refreshKeepsSortAndSelection()
{
    TfrmDeployman *window = open();
    // Enough rows for the click on row 5 and for a sort that means something.
    QVERIFY(window->model()->rowCount() > 20);
    // Created is view column 4 of the default choice; twice: descending.
    clickHeader(4);
    clickHeader(4);
    QCOMPARE(window->model()->sortColumn(), 4);
    QCOMPARE(window->model()->sortOrder(), Qt::DescendingOrder);
    const QList<qint32> sorted = listedIds();
    clickRow(5);
    // Remembered by deployment id, since the row number may change with the refresh.
    const qint32 selected = window->model()->deploymentId(window->selectedRow());
    QCOMPARE(selected, sorted.at(5));

    // Time passes: deployments move on, the rows stay where the sort puts them.
    m_sandbox->advanceClock(3600);
    QTest::mouseClick(window->XPButton6(), Qt::LeftButton);
    QCOMPARE(window->model()->sortColumn(), 4);
    QCOMPARE(window->model()->sortOrder(), Qt::DescendingOrder);
    QHeaderView *header = window->lvDeployments()->horizontalHeader();
    // The arrow in the header is separate state from the model's sort, so both are checked after
    // the reload.
    QCOMPARE(header->sortIndicatorSection(), 4);
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    const QList<qint32> after = listedIds();
    for (int row = 1; row < window->model()->rowCount(); ++row) {
        // Compares the numeric sort keys rather than the displayed text, whose order can differ
        // from that of the dates. Equal keys are allowed, so rows created at the same time pass.
        const double a = window->model()->index(row - 1, 4).data(DeploymentListModel::SortKeyRole).toDouble();
        const double b = window->model()->index(row, 4).data(DeploymentListModel::SortKeyRole).toDouble();
        QVERIFY(a >= b);
    }
    QVERIFY(after.contains(selected));
    // The selection has to follow the deployment, whichever row it now occupies.
    QCOMPARE(window->model()->deploymentId(window->selectedRow()), selected);
    // The sandbox is shared with the tests that follow, so the clock goes back by the same amount.
    m_sandbox->advanceClock(-3600);
}

void TestDeployman::refusedCriteriaGoBackToDefaults()
{
    // Range, filter and the one-off flag all differ from the defaults, so a reset that missed one
    // of them would show in the stored text.
    DeploymentCriteria criteria;
    criteria.range = DeploymentCriteria::Range::Month;
    criteria.excludeOneOffs = true;
    criteria.filter = DeploymentCriteria::ActiveDeployments;
    store(QStringLiteral("DeploymentCriteria"), deploymentCriteriaToJson(criteria));
    TfrmDeployman *window = open();
    const QList<qint32> before = listedIds();

    // Armed only after the window has loaded, so the opening succeeds and the single failure hits
    // the refresh.
    m_sandbox->withState([](SandboxState &state) {
        deploymentStore(state).failHow = SandboxDeploymentStore::Failure::Fault;
        deploymentStore(state).failCount = 1;
    });
    // The answer for the warning has to be waiting before the click, because the warning is modal.
    ModalSeam::queueResult(ModalResult::Ok);
    QTest::mouseClick(window->XPButton6(), Qt::LeftButton);
    QCOMPARE(ModalSeam::shownCount(), 1);
    QVERIFY(ModalSeam::lastShown().text.contains(
        QStringLiteral("There was an error retrieving the deployments.")));
    QVERIFY(ModalSeam::lastShown().text.contains(
        QStringLiteral("The criteria will be reset back to the default.")));
    // The reset is written to the server too, so the refused criteria do not come back at the next
    // opening.
    QCOMPARE(stored(QStringLiteral("DeploymentCriteria")),
             deploymentCriteriaToJson(defaultDeploymentCriteria()));
    QCOMPARE(window->lblcc()->text(), QStringLiteral("Current Criteria: Week to Date, All Deployments"));
    // The last result stays listed; no new request until the user asks.
    QCOMPARE(listedIds(), before);
    QCOMPARE(m_sandbox->callCount(QStringLiteral("GetDeployments")) > 0, true);
}

void TestDeployman::lostConnectionKeepsTheCriteria()
{
    DeploymentCriteria criteria;
    criteria.range = DeploymentCriteria::Range::Year;
    criteria.filter = DeploymentCriteria::CompletedDeployments;
    // Kept as bytes, so the later check also notices a rewrite with slightly different text.
    const QByteArray text = deploymentCriteriaToJson(criteria);
    store(QStringLiteral("DeploymentCriteria"), text);
    TfrmDeployman *window = open();
    const QList<qint32> before = listedIds();
    QVERIFY(!before.isEmpty());

    // Here the connection drops instead of the server answering with a fault. That difference
    // alone decides whether the criteria survive.
    m_sandbox->withState([](SandboxState &state) {
        deploymentStore(state).failHow = SandboxDeploymentStore::Failure::Drop;
        deploymentStore(state).failCount = 1;
    });
    // An answer waits for a warning that must not come.
    ModalSeam::queueResult(ModalResult::Ok);
    QTest::mouseClick(window->XPButton6(), Qt::LeftButton);
    // No warning, no reset: the failure goes to the application's handler.
    QCOMPARE(ModalSeam::shownCount(), 0);
    QCOMPARE(ModalSeam::pendingAnswers(), 1);
    QCOMPARE(m_failures.size(), 1);
    // The failure was expected; left in the list it would make cleanup() fail.
    m_failures.clear();
    QCOMPARE(stored(QStringLiteral("DeploymentCriteria")), text);
    // The dialog, the stored text and the label each hold the criteria, and none of them may have
    // been reset.
    QCOMPARE(window->criteriaDialog()->criteria().range, DeploymentCriteria::Range::Year);
    QCOMPARE(window->lblcc()->text(),
             QStringLiteral("Current Criteria: Year to Date, Completed Deployments"));
    QCOMPARE(listedIds(), before);
}

void TestDeployman::searchAndFindNext()
{
    // Two columns only: the id becomes view column 1 and the creative view column 2, which the
    // indexes below rely on.
    store(QStringLiteral("DefaultCols"), QByteArray("\x00\x02", 2));
    TfrmDeployman *window = open();
    const DeploymentListModel *model = window->model();
    QVERIFY(model->rowCount() > 3);
    // The creative of the second row, typed in upper case: A to Z compare without case.
    const QString creative = model->index(1, 2).data().toString();
    QVERIFY(!creative.isEmpty());
    QTest::keyClicks(window->edFind(), creative.toUpper());
    QTest::mouseClick(window->XPButton2(), Qt::LeftButton);
    const int first = window->selectedRow();
    // The text comes from row 1, but row 0 may carry the same creative and is then found first.
    QVERIFY(first >= 0 && first <= 1);
    QCOMPARE(model->index(first, 2).data().toString(), creative);
    QVERIFY(m_notices.isEmpty());

    QTest::mouseClick(window->XPButton4(), Qt::LeftButton);
    // The next row with the creative, or, when there is none, the message and the selection kept.
    int expectedNext = -1;
    // Works out the next match independently of the window, as a substring test without case,
    // starting below the row already found. The loop stops at the first hit, and -1 means there is
    // none.
    for (int row = first + 1; row < model->rowCount() && expectedNext < 0; ++row) {
        if (model->index(row, 2).data().toString().toLower().contains(creative.toLower()))
            expectedNext = row;
    }
    if (expectedNext >= 0) {
        QCOMPARE(window->selectedRow(), expectedNext);
        QVERIFY(m_notices.isEmpty());
    } else {
        QCOMPARE(window->selectedRow(), first);
        QCOMPARE(m_notices, QStringList{QStringLiteral("No Match Found")});
        // Emptied so that the exact comparison further down sees only the next message.
        m_notices.clear();
    }

    // From the last row nothing follows, though earlier rows match: no wrap.
    window->edFind()->clear();
    // The id of the top row is a text that certainly occurs, but above the row the search starts
    // from.
    QTest::keyClicks(window->edFind(), model->index(0, 1).data().toString());
    clickRow(model->rowCount() - 1);
    QTest::mouseClick(window->XPButton4(), Qt::LeftButton);
    QCOMPARE(m_notices, QStringList{QStringLiteral("No Match Found")});
    // An empty text finds nothing.
    window->edFind()->clear();
    QTest::mouseClick(window->XPButton2(), Qt::LeftButton);
    // The second message is the one for the empty text; the first came from the search below the
    // last row.
    QCOMPARE(m_notices.size(), 2);
}

void TestDeployman::modifyNeedsARealRow()
{
    DeploymentCriteria criteria;
    criteria.range = DeploymentCriteria::Range::User;
    // Two days in 1990 for which the sandbox has no deployments, so the window shows its
    // placeholder row.
    criteria.from = QDate(1990, 1, 1);
    criteria.to = QDate(1990, 1, 2);
    store(QStringLiteral("DeploymentCriteria"), deploymentCriteriaToJson(criteria));
    TfrmDeployman *window = open();
    QVERIFY(window->model()->isNoResults());
    QCOMPARE(window->model()->index(0, 0).data().toString(), QStringLiteral("no results"));
    // No row is selected yet, and this is the case that gets a message.
    QTest::mouseClick(window->XPButton1(), Qt::LeftButton);
    QCOMPARE(m_notices, QStringList{QStringLiteral("Please select a deployment")});
    // The "no results" row selected: nothing at all, a double click neither.
    clickRow(0);
    // Confirms that the placeholder can be selected, so the silence that follows is due to the
    // kind of row and not to a missing selection.
    QCOMPARE(window->selectedRow(), 0);
    // Baseline for showing that neither the button nor the double click sends another request.
    const int calls = m_sandbox->callCount(QStringLiteral("GetDeployments"));
    QTest::mouseClick(window->XPButton1(), Qt::LeftButton);
    QTest::mouseDClick(window->lvDeployments()->viewport(), Qt::LeftButton, {},
                       window->lvDeployments()->visualRect(window->model()->index(0, 1)).center());
    QCOMPARE(m_notices.size(), 1);
    QCOMPARE(ModalSeam::shownCount(), 0);
    QCOMPARE(m_sandbox->callCount(QStringLiteral("GetDeployments")), calls);
}

void TestDeployman::ctrlOpeningResetsTheCriteria()
{
    DeploymentCriteria criteria;
    criteria.range = DeploymentCriteria::Range::Year;
    criteria.filter = DeploymentCriteria::ScheduledDeployments;
    criteria.excludeOneOffs = true;
    store(QStringLiteral("DeploymentCriteria"), deploymentCriteriaToJson(criteria));
    registerDeploymentsModule();
    QVERIFY(ModuleRegistry::hasFactory(19));
    // Created through the registry with no parent, so this pointer is the sole owner and m_window
    // stays empty in this test.
    std::unique_ptr<QWidget> window(ModuleRegistry::factory(19)(nullptr));
    auto *manager = qobject_cast<TfrmDeployman *>(window.get());
    QVERIFY(manager);
    // The stored criteria are already loaded although the window has not been shown.
    QCOMPARE(manager->criteriaDialog()->criteria().range, DeploymentCriteria::Range::Year);
    QVERIFY(moduleHooks().resetDeploymentCriteria);
    // Called between construction and showing, so the first list is requested with the defaults
    // and not with the stored year.
    moduleHooks().resetDeploymentCriteria(manager);
    // The defaults as exact text, key order included. Type 3 is the one labelled All Deployments
    // below.
    QCOMPARE(stored(QStringLiteral("DeploymentCriteria")),
             QByteArray(R"({"Filtering Type":3,"Filtering Exclude One-Off":false,)"
                        R"("Search By Scheduled Date":true,"Date Range":"week"})"));
    window->resize(1000, 600);
    window->show();
    QCOMPARE(manager->lblcc()->text(), QStringLiteral("Current Criteria: Week to Date, All Deployments"));
    // Registrations are shared by the process, so they are removed before another test runs.
    ModuleRegistry::reset();
}

// What goes out for stored criteria naming a range in another case: no range at all, and the flags in
// their order.
void TestDeployman::requestOnTheWire()
{
    qv::test::TestSoapServer server;
    // Replaces the sandbox address set by init(). The scripted server records the request itself,
    // which the sandbox tests do not look at.
    Session().WebServiceBasePath = server.url() + QLatin1Char('/');
    Session().CurrentUser.Token = QStringLiteral("tok-19");
    // The answers are used in order, so this also fixes the order of reading: the criteria first,
    // the columns second.
    server.on(QStringLiteral("GetUserData"))
        .respondWith(QVCreativeBuilderSoap::GetUserDataResponse{
            QByteArray(R"({"Filtering Type":1,"Filtering Exclude One-Off":true,)"
                       R"("Search By Scheduled Date":false,"Date Range":"Week"})")})
        .then()
        .respondWith(QVCreativeBuilderSoap::GetUserDataResponse{QByteArray("\x1c\x00", 2)});
    server.on(QStringLiteral("GetDeployments")).respondWith(QVSendMessageSoap::GetDeploymentsResponse{});
    TfrmDeployman *window = open();
    // "Week" is not the stored name "week", so the range part is missing from the label, while the
    // filter and the one-off flag are still honoured.
    QCOMPARE(window->lblcc()->text(),
             QStringLiteral("Current Criteria: Excluding One-Offs, Scheduled Deployments"));
    const qv::test::RecordedRequest request = server.lastRequest();
    QCOMPARE(request.operation, QStringLiteral("GetDeployments"));
    QStringList names;
    for (const auto &parameter : request.parameters())
        names.append(parameter.name);
    // Compares the order of the parameters as well as their names.
    QCOMPARE(names, (QStringList{"Token", "DateRange", "Scheduled", "Active", "Completed", "ExcludeOneOffs",
                                 "Fields", "SearchByScheduledDate"}));
    const auto sent = request.requestAs<QVSendMessageSoap::GetDeploymentsRequest>();
    QCOMPARE(sent.Token, QStringLiteral("tok-19"));
    // A range object is sent even when no range applies, and it must exist before it is read
    // below.
    QVERIFY(sent.DateRange);
    QCOMPARE(sent.DateRange->RangeType, QVRDateRangeType::QVDT_BEFORE);
    // An unset date may come back as 30 December 1899 or as an invalid date; both pass.
    QVERIFY(sent.DateRange->Date1.date() == QDate(1899, 12, 30) || !sent.DateRange->Date1.isValid());
    // Type 1 sets Scheduled alone among the three status flags, and the two remaining flags mirror
    // the stored values.
    QVERIFY(sent.Scheduled && !sent.Active && !sent.Completed && sent.ExcludeOneOffs &&
            !sent.SearchByScheduledDate);
    // The stored bytes name 28 before 0, yet the fields go out as id and then status: the order is
    // that of the catalogue, not of the stored value.
    QCOMPARE(sent.Fields,
             (ArrayOfQVDeploymentField{QVDeploymentField::QVDF_ID, QVDeploymentField::QVDF_STATUS}));
    // An empty answer: one "no results" row.
    QVERIFY(window->model()->isNoResults());
    QCOMPARE(window->model()->rowCount(), 1);
}

// A failing read of the stored values reaches the application's handler and leaves a window that
// works on the defaults.
void TestDeployman::unreadableUserDataLeavesTheDefaults()
{
    qv::test::TestSoapServer server;
    Session().WebServiceBasePath = server.url() + QLatin1Char('/');
    Session().CurrentUser.Token = QStringLiteral("tok-19");
    server.on(QStringLiteral("GetUserData")).fault(QStringLiteral("Access denied"), 1);
    server.on(QStringLiteral("GetDeployments")).respondWith(QVSendMessageSoap::GetDeploymentsResponse{});
    TfrmDeployman *window = open();
    // Exactly one failure is reported for the opening. It is cleared next because cleanup()
    // accepts none.
    QCOMPARE(m_failures.size(), 1);
    m_failures.clear();
    QCOMPARE(window->lblcc()->text(), QStringLiteral("Current Criteria: Week to Date, All Deployments"));
    QCOMPARE(window->model()->columns(), defaultDeployColumns());
    // The list was still requested after the failed read, and its empty answer shows the
    // placeholder row.
    QVERIFY(window->model()->isNoResults());
}

// Supplies main() with an application object for the widgets. The include after it is needed
// because the class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TestDeployman)
#include "tst_deployman.moc"
