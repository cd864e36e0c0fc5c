/*
 * Tests the dialog that turns a start, an end and a frequency into a repeating deployment
 * schedule. A case calls Init with an existing schedule or null, and run() then shows the dialog
 * modally while an action works its controls and closes it. Afterwards the case reads Schedule,
 * which is set after OK with the repeat box checked and stays null otherwise. The dialog seam and
 * the failure handler are global, so init() and cleanup() reset them around each case.
 */
#include "sending/dialogs/RecurDeployment.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "foundation/ProfDateTimePicker.h"
#include "lists/ItemClicks.h"
#include "support/AppFailures.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace QVWebServices;

namespace {

// A fixed moment without milliseconds, so it survives the way through the pickers and can be
// compared exactly.
const QDateTime start(QDate(2031, 3, 14), QTime(9, 30, 0));

// StartDate equals the start that the cases pass to Init; what varies is the frequency and the
// end.
std::shared_ptr<QVDeploymentSchedule> schedule(QVRecurringScheduleType frequency, const QDateTime &end)
{
    auto s = std::make_shared<QVDeploymentSchedule>();
    s->Frequency = frequency;
    s->StartDate = start;
    s->EndDate = end;
    return s;
}

bool endEnabled(const TRecurDeployment &d)
{
    return d.dtEnd()->isEnabled() && d.timeEnd()->isEnabled() && d.chkDaily()->isEnabled() &&
           d.chkWeekly()->isEnabled() && d.chkMonthly()->isEnabled();
}

// Not the opposite of endEnabled(): if one of the five controls differs from the rest, both
// functions return false, so a partly switched group fails either check.
bool endDisabled(const TRecurDeployment &d)
{
    return !d.dtEnd()->isEnabled() && !d.timeEnd()->isEnabled() && !d.chkDaily()->isEnabled() &&
           !d.chkWeekly()->isEnabled() && !d.chkMonthly()->isEnabled();
}

// Date and time sit in two pickers, so both must be set before OK is pressed; otherwise the check
// would see a mixture of the new and the old end.
void setEnd(TRecurDeployment &d, const QDateTime &end)
{
    d.dtEnd()->SetDate(end.date());
    d.timeEnd()->SetTime(end.time());
}

// Shows the dialog; the action works on it while it is up and must close it.
int run(TRecurDeployment &dialog, const std::function<void(TRecurDeployment &)> &action)
{
    // Queued first because execModal blocks until the dialog closes. The action is copied into the
    // lambda, while the dialog is held by reference and outlives the call.
    ModalSeam::queueAction([&dialog, action](QDialog *) { action(dialog); });
    return execModal(&dialog);
}

// Compared with the shown text as a whole, so the wording in the dialog and here must stay the
// same.
const QString badEnd =
    QStringLiteral("The recuring ending date/time must be after the starting scheduled date/time");

} // namespace

class TestRecurDeployment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The start label is formatted by the locale; without a fixed one, "3/14/2031 9:30:00 AM"
        // would depend on the machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ModalSeam::reset();
        m_failures.clear();
        collectAppFailures(m_failures);
    }
    // The handler writes into m_failures, so it is removed before the test object can go away.
    void cleanup()
    {
        setAppExceptionHandler({});
        ModalSeam::reset();
    }

    void withoutRecurrenceOkGivesNoSchedule();
    void weeklyRecurrenceIsShown();
    void repeatBoxEnablesTheEnd();
    void endMustBeAfterStart_data();
    void endMustBeAfterStart();
    void frequencyFollowsTheRadioButtons_data();
    void frequencyFollowsTheRadioButtons();
    void cancelGivesNoSchedule();

private:
    QStringList m_failures;
};

void TestRecurDeployment::withoutRecurrenceOkGivesNoSchedule()
{
    TRecurDeployment dialog(nullptr);
    // The clock is read on both sides of Init, because the end pickers take the current time
    // somewhere in between.
    const QDateTime before = QDateTime::currentDateTime();
    dialog.Init(nullptr, start);
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(dialog.StartDate, start);
    QCOMPARE(dialog.lblStart()->text(), QStringLiteral("Start: 3/14/2031 9:30:00 AM"));
    QVERIFY(!dialog.cbRecur()->isChecked());
    // Daily is the choice made in advance, even while the frequency buttons are disabled.
    QVERIFY(dialog.chkDaily()->isChecked());
    QVERIFY(endDisabled(dialog));
    // The end pickers show the moment the dialog was prepared.
    const QDateTime shown(dialog.dtEnd()->Date(), dialog.timeEnd()->Time());
    QVERIFY(shown >= before.addMSecs(-1) && shown <= after);
    const int result = run(dialog, [](TRecurDeployment &d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("Repeat Deployment"));
        QCOMPARE(d.size(), QSize(268, 169));
        d.btnOK()->click();
    });
    QCOMPARE(result, int(ModalResult::Ok));
    QVERIFY(!dialog.Schedule);
    // The dialog itself is the one shown, so OK raised no message.
    QCOMPARE(ModalSeam::shownCount(), 1);
    QVERIFY(m_failures.isEmpty());
}

void TestRecurDeployment::weeklyRecurrenceIsShown()
{
    // The odd seconds show that the time picker keeps them and does not round to the minute.
    const QDateTime end(QDate(2031, 6, 30), QTime(17, 45, 10));
    const auto given = schedule(QVRecurringScheduleType::QVRST_WEEKLY, end);
    TRecurDeployment dialog(nullptr);
    dialog.Init(given, start);
    QVERIFY(dialog.cbRecur()->isChecked());
    QVERIFY(dialog.chkWeekly()->isChecked());
    QVERIFY(!dialog.chkDaily()->isChecked());
    QCOMPARE(dialog.dtEnd()->Date(), end.date());
    QCOMPARE(dialog.timeEnd()->Time(), end.time());
    QVERIFY(endEnabled(dialog));
    // Init fills the controls but not the result: until OK is pressed Schedule stays null, even if
    // a schedule was given.
    QVERIFY(!dialog.Schedule);
    const int result = run(dialog, [](TRecurDeployment &d) { d.btnOK()->click(); });
    QCOMPARE(result, int(ModalResult::Ok));
    // Always a new object: the caller's schedule is left as it was.
    QVERIFY(dialog.Schedule);
    // Compares the pointers, not the contents, which are equal here.
    QVERIFY(dialog.Schedule != given);
    QCOMPARE(dialog.Schedule->Frequency, QVRecurringScheduleType::QVRST_WEEKLY);
    QCOMPARE(dialog.Schedule->StartDate, start);
    QCOMPARE(dialog.Schedule->EndDate, end);
    QVERIFY(m_failures.isEmpty());
}

void TestRecurDeployment::repeatBoxEnablesTheEnd()
{
    TRecurDeployment dialog(nullptr);
    dialog.Init(nullptr, start);
    // On, off and on again: the end controls follow the box in both directions, and the last click
    // leaves it checked, so OK yields a schedule. Its frequency is the preselected daily one.
    const int result = run(dialog, [](TRecurDeployment &d) {
        clickCheck(d.cbRecur());
        QVERIFY(d.cbRecur()->isChecked());
        QVERIFY(endEnabled(d));
        clickCheck(d.cbRecur());
        QVERIFY(endDisabled(d));
        clickCheck(d.cbRecur());
        // Without this the pickers would still hold the moment of Init, which has no fixed
        // relation to the start.
        setEnd(d, start.addDays(10));
        d.btnOK()->click();
    });
    QCOMPARE(result, int(ModalResult::Ok));
    QVERIFY(dialog.Schedule);
    QCOMPARE(dialog.Schedule->Frequency, QVRecurringScheduleType::QVRST_DAILY);
    QCOMPARE(dialog.Schedule->EndDate, start.addDays(10));
}

// The end must be strictly later: 9:30:00 itself is refused and 9:30:01 accepted. The row a day
// before has the same time of day as the start, so a check that looked at the time alone could not
// pass it.
void TestRecurDeployment::endMustBeAfterStart_data()
{
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("equal to the start") << start << false;
    QTest::newRow("a second before") << start.addSecs(-1) << false;
    QTest::newRow("a day before") << start.addDays(-1) << false;
    QTest::newRow("a second after") << start.addSecs(1) << true;
}

void TestRecurDeployment::endMustBeAfterStart()
{
    QFETCH(QDateTime, end);
    QFETCH(bool, accepted);
    TRecurDeployment dialog(nullptr);
    // The given end is a valid one, three months on, so a refusal can come only from the end set
    // in the action.
    dialog.Init(schedule(QVRecurringScheduleType::QVRST_MONTHLY, start.addMonths(3)), start);
    bool stayedOpen = false;
    const int result = run(dialog, [&](TRecurDeployment &d) {
        setEnd(d, end);
        if (!accepted)
            ModalSeam::queueResult(ModalResult::Ok);
        d.btnOK()->click();
        // Noted while the action runs, since the dialog is closed in either case once run()
        // returns. After a refusal it is still up and has to be cancelled, or the modal call would
        // not end.
        stayedOpen = d.isVisible();
        if (stayedOpen)
            d.btnCancel()->click();
    });
    QCOMPARE(stayedOpen, !accepted);
    QCOMPARE(result, accepted ? int(ModalResult::Ok) : int(ModalResult::Cancel));
    if (accepted) {
        QVERIFY(dialog.Schedule);
        QCOMPARE(dialog.Schedule->EndDate, end);
        QCOMPARE(dialog.Schedule->Frequency, QVRecurringScheduleType::QVRST_MONTHLY);
        QCOMPARE(ModalSeam::shownCount(), 1);
    } else {
        QVERIFY(!dialog.Schedule);
        const auto shown = ModalSeam::shownDialogs();
        // The dialog is entry 0 and the error box on top of it entry 1.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(1).text, badEnd);
        QCOMPARE(shown.at(1).title, QStringLiteral("Error"));
    }
    QVERIFY(m_failures.isEmpty());
}

void TestRecurDeployment::frequencyFollowsTheRadioButtons_data()
{
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QVRecurringScheduleType>("frequency");
    QTest::newRow("daily") << QStringLiteral("chkDaily") << QVRecurringScheduleType::QVRST_DAILY;
    QTest::newRow("weekly") << QStringLiteral("chkWeekly") << QVRecurringScheduleType::QVRST_WEEKLY;
    QTest::newRow("monthly") << QStringLiteral("chkMonthly") << QVRecurringScheduleType::QVRST_MONTHLY;
    // With no button checked the result is monthly, although the given schedule was daily: the
    // frequency is read from the buttons and not kept from Init.
    QTest::newRow("none") << QString() << QVRecurringScheduleType::QVRST_MONTHLY;
}

void TestRecurDeployment::frequencyFollowsTheRadioButtons()
{
    QFETCH(QString, checked);
    QFETCH(QVRecurringScheduleType, frequency);
    TRecurDeployment dialog(nullptr);
    dialog.Init(schedule(QVRecurringScheduleType::QVRST_DAILY, start.addDays(7)), start);
    run(dialog, [&](TRecurDeployment &d) {
        if (checked.isEmpty()) {
            for (QRadioButton *button : {d.chkDaily(), d.chkWeekly(), d.chkMonthly()}) {
                // Qt does not let the checked button of an exclusive group be unchecked, so
                // exclusivity is switched off before all three are cleared.
                button->setAutoExclusive(false);
                button->setChecked(false);
            }
        } else {
            // Looks the button up by its object name, which must match the names in the table.
            QTest::mouseClick(d.findChild<QRadioButton *>(checked), Qt::LeftButton);
        }
        d.btnOK()->click();
    });
    QVERIFY(dialog.Schedule);
    QCOMPARE(dialog.Schedule->Frequency, frequency);
}

void TestRecurDeployment::cancelGivesNoSchedule()
{
    TRecurDeployment dialog(nullptr);
    dialog.Init(schedule(QVRecurringScheduleType::QVRST_WEEKLY, start.addDays(7)), start);
    const int cancelled = run(dialog, [](TRecurDeployment &d) {
        // Changes a control first, so the case shows that a cancelled change leaves no schedule
        // behind.
        QTest::mouseClick(d.chkMonthly(), Qt::LeftButton);
        d.btnCancel()->click();
    });
    QCOMPARE(cancelled, int(ModalResult::Cancel));
    QVERIFY(!dialog.Schedule);
    // Escape is Cancel as well.
    const int escaped = run(dialog, [](TRecurDeployment &d) { QTest::keyClick(&d, Qt::Key_Escape); });
    // The same dialog is shown a second time without another Init, and its result is again that of
    // this showing.
    QCOMPARE(escaped, int(ModalResult::Cancel));
    QVERIFY(!dialog.Schedule);
    QVERIFY(m_failures.isEmpty());
}

QTEST_MAIN(TestRecurDeployment)
#include "tst_recurdeployment.moc"
