// The deployments along a user's path. The deployment manager opened from the navigation, its
// criteria changed to completed deployments of a date range, which lists exactly the sandbox's
// deployments for them, a sort by a date column and a search in the results. Then the scheduled
// deployments of some days: one renamed, throttled, moved, paused and resumed through the
// modification dialog and another aborted, the sandbox holding what the console shows at each step;
// and two deployments picked for a drop folder with the deployment picker, saved and read back.

#include "JourneyFixture.h"

#include "sending/deployments/DeploymentListModel.h"
#include "sending/deployments/DeploymentsModule.h"
#include "sending/deployments/frmDeployCriteria.h"
#include "sending/deployments/frmDeployMod.h"
#include "sending/deployments/frmDeployman.h"
#include "sending/deployments/frmSelectDeployments.h"

#include "import/dropfolders/DropFolderHooks.h"
#include "import/dropfolders/DropFolderModule.h"
#include "import/dropfolders/frmDropFolder.h"
#include "import/dropfolders/frmdropfolderman.h"

#include "SandboxDeployments.h"

#include "server/TextHelpers.h"

#include "foundation/FixDst.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/XPButton.h"
#include "foundation/frmNewCreativeCat.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

using namespace QVWebServices;
using qv::sandbox::SandboxDeployment;
using qv::sandbox::SandboxState;
using Status = QVDeploymentStatus;

namespace {

// The journey's own deployments, scheduled far beyond the demo's, each of another creative.
constexpr qint32 firstId = 900001;
// IDs run from 900001 to 900004, and an ID minus firstId is the index into the list of creative
// names. Three of the four lie inside the range of days and the last just outside it.
constexpr int seeded = 4;

// Refuses a null, hidden or disabled control rather than sending it a click, so a caller that
// wraps this in QVERIFY fails at the step a user could not have made.
[[nodiscard]] bool click(QWidget *control)
{
    if (!control || !control->isVisible() || !control->isEnabled())
        return false;
    QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, control->rect().center());
    return true;
}

// A check or radio box takes a click on its indicator, not anywhere in a stretched widget.
[[nodiscard]] bool clickBox(QAbstractButton *box)
{
    if (!box || !box->isVisible() || !box->isEnabled())
        return false;
    // Six pixels from the left edge at half height falls on the indicator in a left-to-right
    // layout, however wide the widget is stretched.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
    return true;
}

// Steps through the entries with the arrow keys, so the box reacts as it does to a user. At most
// one of the two loops runs: from index 1 to index 3 it sends two Downs. Each key has to move the
// index, as the loops end only on the target. A failed QVERIFY2 leaves this helper only, and the
// caller carries on.
void chooseWithKeys(QComboBox *box, const QString &text)
{
    const int target = box->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    box->setFocus();
    while (box->currentIndex() < target)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > target)
        QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->currentText(), text);
}

// Selecting everything first makes the first typed character replace the old text. Typing also
// emits textEdited, which setText would not.
void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The dialog that came up as the one expected; else the test stops, naming what came up instead.
template <class Dialog> Dialog *expect(QDialog *shown)
{
    auto *dialog = qobject_cast<Dialog *>(shown);
    // On a mismatch the label texts of the other dialog go into the warning, and the caller gets
    // null. Callers test for null and return before touching a control.
    if (!dialog) {
        QStringList texts;
        for (const QLabel *label : shown->findChildren<QLabel *>())
            texts.append(label->text());
        qWarning("Expected %s, got %s: %s", Dialog::staticMetaObject.className(),
                 shown->metaObject()->className(), qPrintable(texts.join(QLatin1Char('|'))));
        // Closes the unexpected dialog, since the caller will not drive it any further.
        shown->done(ModalResult::Cancel);
    }
    return dialog;
}

// Null when module 19 has no window or one of another class, so the tests verify the pointer
// before using it.
TfrmDeployman *manager()
{
    return qobject_cast<TfrmDeployman *>(JourneyFixture::moduleWindow(19));
}

// The criteria dialog as a user sets it: the filter chosen, a user-defined range of days.
void setCriteria(TfrmDeployCriteria *dialog, const QString &filter, const QDate &from, const QDate &to)
{
    // The filter comes first, then the radio button for the user's own range; the start date must
    // be visible after that before it is set. The final click accepts the dialog, so both dates
    // have to be in place by then.
    chooseWithKeys(dialog->cbFilter(), filter);
    QVERIFY(clickBox(dialog->rbUserDefined()));
    QVERIFY(dialog->dFrom()->isVisible());
    dialog->dFrom()->setFocus();
    dialog->dFrom()->SetDate(from);
    dialog->dTo()->setFocus();
    dialog->dTo()->SetDate(to);
    QVERIFY(click(dialog->XPButton1()));
}

// Reads the IDs row by row in the order the model presents them, so the result also shows the
// current sort. Comparisons that care only about content pass it through sorted().
QList<qint32> shownIds(const DeploymentListModel *model)
{
    QList<qint32> ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids.append(model->deploymentId(row));
    return ids;
}

// Works on its own copy, so the order of the caller's list stays as it was.
QList<qint32> sorted(QList<qint32> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Clicks the header of the list's column with that caption.
void clickHeader(QTableView *list, const QString &caption)
{
    // Finds the section by its caption, which keeps the helper independent of the column order.
    // The loop runs to the end, so with two equal captions the last one wins; with none the
    // section stays -1 and the check reports the caption.
    QHeaderView *header = list->horizontalHeader();
    int section = -1;
    for (int s = 0; s < header->count(); ++s) {
        if (list->model()->headerData(s, Qt::Horizontal).toString() == caption)
            section = s;
    }
    QVERIFY2(section >= 0, qPrintable(caption));
    // The middle of the section in viewport coordinates: a section at 200 that is 80 wide is
    // clicked at x = 240. The middle also keeps clear of the edges, where a header takes a drag
    // for resizing.
    const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

void clickRow(QTableView *list, int row)
{
    const QModelIndex index = list->model()->index(row, 1);
    // Scrolling has to come before visualRect, which gives the cell's place in the viewport as it
    // is scrolled at that moment.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
}

// A row number holds only for the current sort and criteria, so the tests ask for it again right
// before each clickRow.
int rowOf(const DeploymentListModel *model, qint32 id)
{
    return model->rowOfDeployment(id);
}

} // namespace

// Each test builds its own fixture and compares the console with the sandbox's state through it.
// The first test reads the demo's deployments, the second seeds its own.
class TestJourneyDeployments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test function, also after one that failed, so nothing set up in
    // one reaches the next.
    void cleanup();
    void criteriaSortAndSearch();
    void modifyAndPick();

private:
    // The IDs the sandbox holds for the criteria, worked out from its state on its own terms: the
    // status filter, and the scheduled date within the days.
    QList<qint32> expected(JourneyFixture &f, bool scheduledOnly, const QDate &from, const QDate &to);
    // Returns a copy taken at the time of the call, so a test fetches it again after each change
    // it makes.
    SandboxDeployment stored(JourneyFixture &f, qint32 id);
};

void TestJourneyDeployments::cleanup()
{
    // The hooks are shared by the whole process, and modifyAndPick replaces one of them; empty
    // hooks keep its lambda out of a later test.
    dropFolderHooks() = {};
    MainWindowFixture::reset();
}

QList<qint32> TestJourneyDeployments::expected(JourneyFixture &f, bool scheduledOnly, const QDate &from,
                                               const QDate &to)
{
    return f.sandboxState([&](SandboxState &state) {
        qv::sandbox::refreshDeployments(state);
        const QDateTime start(from, QTime(0, 0));
        // Both bounds are inclusive, and the last one is 23:59:00 of the end day.
        const QDateTime end(to, QTime(23, 59));
        QList<qint32> ids;
        for (const SandboxDeployment &d : std::as_const(state.sending.deployments)) {
            if (scheduledOnly && d.status != Status::QVDS_SCHEDULED)
                continue;
            // A deployment still being set up is left out even when all statuses are asked for.
            if (d.status == Status::QVDS_SETUP)
                continue;
            // One without a schedule is placed by the date it was created instead.
            const QDateTime moment = d.schedule.isValid() ? d.schedule : d.created;
            if (moment >= start && moment <= end)
                ids.append(d.id);
        }
        // Ordered by ID, so callers sort the shown IDs before they compare.
        return sorted(ids);
    });
}

SandboxDeployment TestJourneyDeployments::stored(JourneyFixture &f, qint32 id)
{
    return f.sandboxState([&](SandboxState &state) {
        qv::sandbox::refreshDeployments(state);
        // An ID the sandbox does not hold gives a default-constructed deployment, not an error.
        return state.sending.deployments.value(id);
    });
}

// Checks the list against the sandbox in both content and order, then sorts it and searches in the
// sorted rows.
void TestJourneyDeployments::criteriaSortAndSearch()
{
    JourneyFixture f;
    registerDeploymentsModule();
    QVERIFY(f.logInAsDemo());
    QVERIFY(f.openModule(19));
    TfrmDeployman *window = manager();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->lblcc()->text(), QStringLiteral("Current Criteria: Week to Date, All Deployments"));

    // Completed deployments created in the five weeks ending a month ago.
    const QDate today = f.sandboxState(
        [](SandboxState &state) { return qv::sandbox::deploymentStore(state).clock.now().date(); });
    // Counted back from the sandbox's clock. Days 65 to 31 before today, both included, are 65 -
    // 31 + 1 = 35 days, or five weeks.
    const QDate from = today.addDays(-65);
    const QDate to = today.addDays(-31);
    // The action is queued before the click that brings up the dialog, because the dialog is
    // answered while that click is still being handled. The captured locals are therefore still
    // alive when it runs.
    ModalSeam::queueAction([&](QDialog *shown) {
        auto *dialog = qobject_cast<TfrmDeployCriteria *>(shown);
        QVERIFY(dialog);
        dialog->cbFilter()->setFocus();
        // One step up from the starting entry must land on the completed ones, which also pins the
        // order of the entries.
        QTest::keyClick(dialog->cbFilter(), Qt::Key_Up);
        QCOMPARE(dialog->cbFilter()->currentText(), QStringLiteral("Completed Deployments"));
        // With this box clicked the range is expected to apply to the creation date, which is what
        // the list worked out below filters on.
        QVERIFY(clickBox(dialog->cbSchedule()));
        QVERIFY(clickBox(dialog->rbUserDefined()));
        dialog->dFrom()->SetDate(from);
        dialog->dTo()->SetDate(to);
        QVERIFY(click(dialog->XPButton1()));
    });
    QVERIFY(click(window->XPButton5()));
    QCOMPARE(f.unansweredDialogs(), 0);
    QCOMPARE(window->lblcc()->text(),
             QStringLiteral("Current Criteria: User Defined Range, Completed Deployments"));

    // Exactly the sandbox's ended deployments created in the range, in its order.
    const QList<qint32> expected = f.sandboxState([&](SandboxState &state) {
        qv::sandbox::refreshDeployments(state);
        QList<std::pair<QDateTime, qint32>> found;
        for (const SandboxDeployment &d : std::as_const(state.sending.deployments)) {
            // The completed filter takes in each deployment that has ended, aborted and failed
            // ones too.
            const bool ended = d.status == QVDeploymentStatus::QVDS_COMPLETED ||
                               d.status == QVDeploymentStatus::QVDS_ABORTED ||
                               d.status == QVDeploymentStatus::QVDS_FAILED;
            if (ended && d.created >= QDateTime(from, QTime(0, 0)) &&
                d.created <= QDateTime(to, QTime(23, 59)))
                found.append({d.created, d.id});
        }
        // Pairs sort by creation time first and by ID where two times are equal, which gives one
        // definite order.
        std::sort(found.begin(), found.end());
        QList<qint32> ids;
        for (const auto &entry : found)
            ids.append(entry.second);
        return ids;
    });
    // Guards against two empty lists passing as equal, and makes sure that row 42, used further
    // down, exists.
    QVERIFY(expected.size() > 100);
    const DeploymentListModel &model = *window->model();
    // Compared without sorting, so the order of the rows counts as well.
    QCOMPARE(shownIds(&model), expected);

    // Created (the fourth column of the default choice) sorted newest first by two clicks.
    QHeaderView *header = window->lvDeployments()->horizontalHeader();
    // The caption check ties this index to the column, since the clicks and the sort keys below
    // both depend on it.
    const int created = 4;
    QCOMPARE(model.headerData(created, Qt::Horizontal).toString(), QStringLiteral("Created"));
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(created) + 10, header->height() / 2));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(shownIds(&model).first(), expected.last());
    // Neighbours may be equal, as two deployments can share a creation time. The sort key is
    // compared as a number, not the text displayed.
    for (int row = 1; row < model.rowCount(); ++row)
        QVERIFY(model.index(row - 1, created).data(DeploymentListModel::SortKeyRole).toDouble() >=
                model.index(row, created).data(DeploymentListModel::SortKeyRole).toDouble());

    // The ID of a row further down, typed and found.
    const QString wanted = model.index(42, 1).data().toString();
    QTest::keyClicks(window->edFind(), wanted);
    QVERIFY(click(window->XPButton2()));
    const int selected = window->selectedRow();
    // An earlier row may contain the same digits in another cell and be found first, so any row up
    // to 42 is accepted, while a negative row means nothing was selected.
    QVERIFY(selected >= 0 && selected <= 42);
    bool inRow = false;
    for (int column = 0; column < model.columnCount(); ++column)
        inRow = inRow || model.index(selected, column).data().toString().contains(wanted);
    QVERIFY(inRow);
    QCOMPARE(f.unansweredDialogs(), 0);
}

// One long path in which each stage relies on the state the previous one left, so the order of the
// sections matters. The sandbox is read back after each change.
void TestJourneyDeployments::modifyAndPick()
{
    JourneyFixture f;
    registerDeploymentsModule();
    registerDropFolderModule();
    QVERIFY(f.logInAsDemo());

    const QDateTime now = f.sandbox->clockNow();
    // Days 400 to 410 from now hold only the seeded deployments, which the literal list of IDs
    // further down confirms.
    const QDate from = now.date().addDays(400);
    const QDate to = now.date().addDays(410);
    QStringList creatives;
    f.sandboxState([&](SandboxState &state) {
        QList<qint32> sendable;
        for (const auto &c : std::as_const(state.sending.creatives)) {
            // Only creatives the user may deploy are used for the seeds.
            if (c->DeployAccess)
                sendable.append(c->ID);
        }
        for (int i = 0; i < seeded; ++i) {
            SandboxDeployment d;
            d.id = firstId + i;
            // With fewer than four such creatives they are used again: with three, the fourth
            // deployment gets the first one. At least one is needed, as the remainder is taken by
            // their number.
            d.creativeId = sendable.at(i % sendable.size());
            // Appended in step with the IDs, so the name for ID 900002 is at index 1.
            creatives.append(state.sending.creatives.value(d.creativeId)->Name);
            d.userId = state.userByLogin(JourneyFixture::demoLogin)->id();
            d.name = QStringLiteral("Journey %1").arg(i + 1);
            d.status = Status::QVDS_SCHEDULED;
            d.finalized = true;
            d.variablesSet = true;
            d.recipientLists = {1};
            // Made in the order 3, 1, 2, 4, so that sorting by "Created" changes the order.
            static const int madeDaysAgo[] = {2, 1, 3, 0};
            d.created = d.modified = now.addDays(-madeDaysAgo[i]);
            // The fourth falls just after the range.
            d.schedule =
                i == 3 ? QDateTime(to.addDays(1), QTime(9, 0)) : QDateTime(from.addDays(2 * i), QTime(9, 0));
            // The first three are scheduled 400, 402 and 404 days from now and the fourth after
            // 411, one day past the end of the range.
            state.sending.deployments.insert(d.id, d);
        }
        return 0;
    });

    QVERIFY(f.openModule(19));
    TfrmDeployman *window = manager();
    QVERIFY(window && window->isVisible());

    // ---- Criteria: the scheduled deployments of the days ----
    ModalSeam::queueAction([&](QDialog *shown) {
        setCriteria(static_cast<TfrmDeployCriteria *>(shown), QStringLiteral("Scheduled Deployments"), from,
                    to);
    });
    QVERIFY(click(window->XPButton5()));
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
    QCOMPARE(window->lblcc()->text(),
             QStringLiteral("Current Criteria: User Defined Range, Scheduled Deployments"));
    const QList<qint32> scheduledIds = expected(f, true, from, to);
    // Literal IDs check expected() itself, so an error shared by it and the console could not pass
    // unnoticed.
    QCOMPARE(scheduledIds, (QList<qint32>{firstId, firstId + 1, firstId + 2}));
    QCOMPARE(sorted(shownIds(window->model())), scheduledIds);

    // ---- Sorted by the date it was made, both ways ----
    const QString created = QStringLiteral("Created");
    clickHeader(window->lvDeployments(), created);
    // Made three, two and one days ago, in that order.
    const QList<qint32> oldestFirst{firstId + 2, firstId, firstId + 1};
    QList<qint32> order = shownIds(window->model());
    if (order != oldestFirst) { // the first click may sort downwards
        clickHeader(window->lvDeployments(), created);
        order = shownIds(window->model());
    }
    QCOMPARE(order, oldestFirst);
    clickHeader(window->lvDeployments(), created);
    // One more click on the same header reverses the order.
    QCOMPARE(shownIds(window->model()), (QList<qint32>{firstId + 1, firstId, firstId + 2}));

    // ---- Search: the row of one deployment ----
    const qint32 edited = firstId + 1;
    retype(window->edFind(), QString::number(edited));
    QVERIFY(click(window->XPButton2()));
    // The found row stays selected, and the modification dialog opened next works on it without
    // another click in the list.
    QCOMPARE(window->model()->deploymentId(window->selectedRow()), edited);

    // ---- Renamed, throttled and moved ----
    const QDateTime moved(from.addDays(5), QTime(16, 45));
    ModalSeam::queueAction([&](QDialog *shown) {
        auto *d = expect<TfrmDeployMod>(shown);
        if (!d)
            return;
        QCOMPARE(d->txtName()->text(), QStringLiteral("Journey 2"));
        QCOMPARE(d->lblStatus()->text(), DeploymentStatusText(Status::QVDS_SCHEDULED));
        retype(d->txtName(), QStringLiteral("Journey 2, later"));
        // A click toggles the box, so it has to be off beforehand for the click to turn throttling
        // on.
        QVERIFY(!d->cbthrottle()->isChecked());
        QVERIFY(clickBox(d->cbthrottle()));
        retype(d->edThrottle(), QStringLiteral("750"));
        QVERIFY(d->cbSchedule()->isChecked());
        d->dpicker()->setFocus();
        d->dpicker()->SetDate(moved.date());
        d->tpicker()->setFocus();
        d->tpicker()->SetTime(moved.time());
        QVERIFY(click(d->XPButton1()));
    });
    QVERIFY(click(window->XPButton1()));
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
    SandboxDeployment held = stored(f, edited);
    QCOMPARE(held.name, QStringLiteral("Journey 2, later"));
    QCOMPARE(held.choke, 750);
    // The journey types only the amount; the interval is the one that comes with it.
    QCOMPARE(held.chokeInterval, 60);
    // The expected time goes through the same FixDST conversion, because the stored schedule need
    // not equal the time typed.
    QCOMPARE(held.schedule.toLocalTime(), DateTimeFromValue(FixDST(DateTimeToValue(moved))));
    QCOMPARE(held.status, Status::QVDS_SCHEDULED);
    QCOMPARE(sorted(shownIds(window->model())), expected(f, true, from, to));

    // ---- Paused: it leaves the scheduled deployments ----
    clickRow(window->lvDeployments(), rowOf(window->model(), edited));
    // The result queue is filled inside the action, just before the click on Pause: Yes answers
    // the question and Ok the message after it, in that order.
    ModalSeam::queueAction([](QDialog *shown) {
        auto *d = expect<TfrmDeployMod>(shown);
        if (!d)
            return;
        QVERIFY(!d->btnResume()->isEnabled());
        ModalSeam::queueResult(ModalResult::Yes);
        ModalSeam::queueResult(ModalResult::Ok);
        QVERIFY(click(d->btnPause()));
    });
    QVERIFY(click(window->XPButton1()));
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
    QCOMPARE(stored(f, edited).status, Status::QVDS_PAUSED);
    // The paused one is gone from the list although its date has not changed, since the filter
    // goes by status.
    QCOMPARE(sorted(shownIds(window->model())), (QList<qint32>{firstId, firstId + 2}));
    QCOMPARE(sorted(shownIds(window->model())), expected(f, true, from, to));

    // ---- All deployments of the days; resumed, it is scheduled again ----
    ModalSeam::queueAction([&](QDialog *shown) {
        // Under the scheduled filter the paused deployment has no row to select, so the criteria
        // are widened before it can be resumed.
        setCriteria(static_cast<TfrmDeployCriteria *>(shown), QStringLiteral("All Deployments"), from, to);
    });
    QVERIFY(click(window->XPButton5()));
    QCOMPARE(sorted(shownIds(window->model())), expected(f, false, from, to));
    QVERIFY(shownIds(window->model()).contains(edited));
    clickRow(window->lvDeployments(), rowOf(window->model(), edited));
    ModalSeam::queueAction([](QDialog *shown) {
        auto *d = expect<TfrmDeployMod>(shown);
        if (!d)
            return;
        QCOMPARE(d->lblStatus()->text(), DeploymentStatusText(Status::QVDS_PAUSED));
        // The mirror image of the earlier check: a scheduled deployment offers no Resume, a paused
        // one no Pause.
        QVERIFY(!d->btnPause()->isEnabled());
        ModalSeam::queueResult(ModalResult::Yes);
        ModalSeam::queueResult(ModalResult::Ok);
        QVERIFY(click(d->btnResume()));
    });
    QVERIFY(click(window->XPButton1()));
    held = stored(f, edited);
    QCOMPARE(held.status, Status::QVDS_SCHEDULED);
    // The new name has to survive the pause and the resume.
    QCOMPARE(held.name, QStringLiteral("Journey 2, later"));

    // ---- Another one aborted, after a question that names it ----
    const qint32 aborted = firstId + 2;
    clickRow(window->lvDeployments(), rowOf(window->model(), aborted));
    ModalSeam::queueAction([](QDialog *shown) {
        auto *d = expect<TfrmDeployMod>(shown);
        if (!d)
            return;
        ModalSeam::queueResult(ModalResult::Yes);
        ModalSeam::queueResult(ModalResult::Ok);
        QVERIFY(click(d->btnAbort()));
    });
    QVERIFY(click(window->XPButton1()));
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
    const auto shown = JourneyFixture::shownDialogs();
    // The last dialog shown is the closing message, so the question is the one before it. ID
    // 900003 is the third seed, firstId + 2, named "Journey 3".
    QVERIFY(shown.at(shown.size() - 2).text.contains(QStringLiteral("Journey 3 (ID 900003)")));
    QCOMPARE(stored(f, aborted).status, Status::QVDS_ABORTED);
    QCOMPARE(stored(f, firstId).status, Status::QVDS_SCHEDULED);
    // An aborted deployment still belongs to the list of all, so its row remains.
    QCOMPARE(sorted(shownIds(window->model())), expected(f, false, from, to));

    // ---- A drop folder fed by two of them ----
    QVERIFY(f.openModule(20));
    auto *folders = qobject_cast<Tfrmdropfolderman *>(JourneyFixture::moduleWindow(20));
    QVERIFY(folders);
    ModalSeam::queueAction([](QDialog *prompt) {
        auto *p = static_cast<TfrmNewCreativeCat *>(prompt);
        p->edname()->setText(QStringLiteral("Partners"));
        p->btnCreate()->click();
    });
    folders->btnAddCategory()->click();
    // Stands in for the choice of an import source and hands back a ready one; cleanup() removes
    // it again.
    dropFolderHooks().pickImportSource = [](QWidget *, qint32) {
        auto source = std::make_shared<QVListImportSource>();
        source->ID = 1;
        source->Name = QStringLiteral("Newsletter sign-ups (CSV)");
        return source;
    };
    // Filled inside the nested actions in the order of the clicks, and compared with the stored
    // folder once they are done.
    QList<qint32> picked;
    // Each dialog opened from within another gets its action queued by the one that opens it,
    // right before the click. Queued all at once from outside, the order would no longer follow
    // the clicks.
    ModalSeam::queueAction([&](QDialog *shownFolder) {
        auto *w = static_cast<TfrmDropFolder *>(shownFolder);
        w->txname()->setText(QStringLiteral("Partner feed"));
        w->XPButton1()->click();
        ModalSeam::queueAction([](QDialog *listPicker) {
            // The list picker is not operated: the session receives the selection directly and the
            // picker closes with Ok.
            Session().SelectedLists = {TSelList{1, QStringLiteral("Monthly newsletter")}};
            listPicker->done(ModalResult::Ok);
        });
        w->ckExistingList()->click();
        // The deployment box opens the picker at once.
        ModalSeam::queueAction([&](QDialog *shownPicker) {
            auto *p = static_cast<TfrmSelectDeployments *>(shownPicker);
            ModalSeam::queueAction([&](QDialog *criteria) {
                setCriteria(static_cast<TfrmDeployCriteria *>(criteria), QStringLiteral("All Deployments"),
                            from, to);
            });
            QVERIFY(click(p->XPButton5()));
            QTreeWidget *found = p->lvDeployments();
            // Three rows are expected here, the aborted deployment among them.
            QCOMPARE(found->topLevelItemCount(), int(expected(f, false, from, to).size()));
            for (int row = 0; row < found->topLevelItemCount() && picked.size() < 2; ++row) {
                const qint32 id = found->topLevelItem(row)->text(TfrmSelectDeployments::IdColumn).toInt();
                // Skips the aborted deployment, so the two picked are the ones still scheduled.
                if (id != firstId && id != firstId + 1)
                    continue;
                const QModelIndex index = found->model()->index(row, 0);
                // Plain clicks without a modifier have to add up, because a single press of the
                // button after the loop moves both rows to the selection.
                QTest::mouseClick(found->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  found->visualRect(index).center());
                picked.append(id);
            }
            QVERIFY(click(p->XPButton1()));
            QCOMPARE(p->lvSelectedDeploys()->topLevelItemCount(), 2);
            QVERIFY(click(p->btnSave()));
        });
        QVERIFY(clickBox(w->ckDeployment()));
        // The names are joined by a comma without a space, in the order of picking.
        QCOMPARE(w->txdeployment()->text(), creatives.at(picked.at(0) - firstId) + QLatin1Char(',') +
                                                creatives.at(picked.at(1) - firstId));
        w->XPButton2()->click();
    });
    folders->btnAddList()->click();
    QCOMPARE(JourneyFixture::unansweredDialogs(), 0);
    QCOMPARE(picked.size(), 2);

    // Read back: the sandbox holds the two, and the folder's description names them.
    const QList<qint32> held2 = f.sandboxState([](SandboxState &s) {
        // Gathered over all folders, so a target in any other folder would fail the comparison
        // too. The order has to match as well.
        QList<qint32> ids;
        for (const auto &folder : std::as_const(s.dropFolders.folders)) {
            for (const auto &target : folder->Deployments)
                ids.append(target->DeploymentID);
        }
        return ids;
    });
    QCOMPARE(held2, picked);
    QVERIFY(f.openModule(2));
    QVERIFY(f.openModule(20));
    // Fetched again after the detour through another module, as the window used before need not
    // have survived it.
    folders = qobject_cast<Tfrmdropfolderman *>(JourneyFixture::moduleWindow(20));
    QVERIFY(folders);
    // The description is that of the selected folder, so a row is chosen before the text is read.
    folders->selectFolderRow(0);
    const QString description = folders->memoDesc()->toPlainText();
    QVERIFY(description.contains(QLatin1String("Deployment(s):")));
    for (const qint32 id : std::as_const(picked))
        QVERIFY2(description.contains(creatives.at(id - firstId)), qPrintable(description));
}

QV_JOURNEY_MAIN(TestJourneyDeployments)
#include "tst_journey_deployments.moc"
