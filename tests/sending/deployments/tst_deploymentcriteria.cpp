// The deployment criteria without a server: their stored text both ways, the request arguments they
// give, the summary, the stored column choice, and the criteria dialog's controls.
#include "sending/deployments/DeploymentCriteria.h"
#include "sending/deployments/frmDeployCriteria.h"

#include "server/TextHelpers.h"

#include "foundation/ProfDateTimePicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QtTest>

using namespace QVWebServices;
using Range = DeploymentCriteria::Range;

// Registers the struct, and on the next line its optional, with Qt's meta-type system, through
// which QTest's addColumn and QFETCH carry the values of a column.
Q_DECLARE_METATYPE(DeploymentCriteria)
Q_DECLARE_METATYPE(std::optional<DeploymentCriteria>)

namespace {

// Builds one criteria value for a data row. Without days the struct keeps its own initial from and
// to, so rows of the fixed ranges need not name any.
DeploymentCriteria criteria(int filter, bool oneOffs, bool scheduled, Range range, QDate from = {},
                            QDate to = {})
{
    DeploymentCriteria c;
    c.filter = filter;
    c.excludeOneOffs = oneOffs;
    c.searchByScheduledDate = scheduled;
    c.range = range;
    // The default QDate argument is invalid, which is how an omitted day is told from a given one.
    if (from.isValid())
        c.from = from;
    if (to.isValid())
        c.to = to;
    return c;
}

} // namespace

// QTest runs these slots in the order declared; a slot named with the suffix _data fills the table
// for the slot it is named after, which then runs once per row.
class TestDeploymentCriteria : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesStoredText_data();
    void writesStoredText();
    void readsStoredText_data();
    void readsStoredText();
    void unusableTextGivesDefaults();
    void requestArguments_data();
    void requestArguments();
    void summary_data();
    void summary();
    void columnChoice_data();
    void columnChoice();
    void dialogHoldsCriteria();
    void dialogShowsPickersOnlyForUserRange();
    void fixedTimesOfUserRange();
};

// Pairs criteria with the exact bytes expected, member order included. Date members appear for the
// user range alone. A start later than the end, as in the row of the calendar's ends, is written
// as it stands, neither swapped nor refused.
void TestDeploymentCriteria::writesStoredText_data()
{
    QTest::addColumn<DeploymentCriteria>("criteria");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("defaults") << criteria(3, false, true, Range::Week)
                              << QByteArray(R"({"Filtering Type":3,"Filtering Exclude One-Off":false,)"
                                            R"("Search By Scheduled Date":true,"Date Range":"week"})");
    // Dates are written as day numbers counted from 30 December 1899, with the time as a fraction.
    // 1 January 2024 is 45292; the end is 45322 plus 23:59, which is 1439 of 1440 minutes or
    // 0.99930556, shown to fifteen significant digits.
    QTest::newRow("user range of January 2024")
        << criteria(0, true, false, Range::User, QDate(2024, 1, 1), QDate(2024, 1, 31))
        << QByteArray(
               R"({"Filtering Type":0,"Filtering Exclude One-Off":true,"Search By Scheduled Date":false,)"
               R"("Date Range":"user","Date Start":45292,"Date End":45322.9993055556})");
    QTest::newRow("month") << criteria(1, false, false, Range::Month)
                           << QByteArray(R"({"Filtering Type":1,"Filtering Exclude One-Off":false,)"
                                         R"("Search By Scheduled Date":false,"Date Range":"month"})");
    // The ends of the calendar: before 1899 the time of day counts back from the day.
    QTest::newRow("first and last days")
        << criteria(3, false, true, Range::User, QDate(9999, 12, 31), QDate(100, 1, 1))
        << QByteArray(
               R"({"Filtering Type":3,"Filtering Exclude One-Off":false,"Search By Scheduled Date":true,)"
               R"("Date Range":"user","Date Start":2958465,"Date End":-657434.999305556})");
    // No range selected (read from a value that named none): the member is left out.
    QTest::newRow("no range, no filter")
        << criteria(-1, false, true, Range::None)
        << QByteArray(
               R"({"Filtering Type":-1,"Filtering Exclude One-Off":false,"Search By Scheduled Date":true})");
}

void TestDeploymentCriteria::writesStoredText()
{
    // QFETCH declares a local variable with the column's name, so from here on criteria means the
    // row's value and hides the helper function above.
    QFETCH(DeploymentCriteria, criteria);
    QFETCH(QByteArray, text);
    // Compares bytes, not parsed JSON, so a change in member order, spacing or number format fails
    // here even if the text would still read back correctly.
    QCOMPARE(deploymentCriteriaToJson(criteria), text);
    // What is written reads back as the same criteria.
    QCOMPARE(deploymentCriteriaFromJson(text), std::optional(criteria));
}

// Two outcomes are told apart. A filter or range name of the right type but with an unknown value
// becomes "none selected", while a wrong type, a missing flag or an unusable date refuses the
// whole text. Times are dropped: 45292.6041666667 is 14:30 on 1 January 2024 and reads as that
// day.
void TestDeploymentCriteria::readsStoredText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<DeploymentCriteria>>("expected");
    QTest::newRow("year") << QByteArray(R"({"Filtering Type":2,"Filtering Exclude One-Off":true,)"
                                        R"("Search By Scheduled Date":true,"Date Range":"year"})")
                          << std::optional(criteria(2, true, true, Range::Year));
    // Compared exactly: another case selects no range.
    QTest::newRow("range in another case")
        << QByteArray(R"({"Filtering Type":3,"Filtering Exclude One-Off":false,)"
                      R"("Search By Scheduled Date":true,"Date Range":"Week"})")
        << std::optional(criteria(3, false, true, Range::None));
    // A user range's times are set again before each use; only the days count.
    QTest::newRow("user range with times")
        << QByteArray(
               R"({"Filtering Type":3,"Filtering Exclude One-Off":false,"Search By Scheduled Date":true,)"
               R"("Date Range":"user","Date Start":45292.6041666667,"Date End":45293.25})")
        << std::optional(criteria(3, false, true, Range::User, QDate(2024, 1, 1), QDate(2024, 1, 2)));
    // The combo box has four items, 0 to 3, so 7 falls outside and becomes -1, the same as no
    // selection. The other members are still taken.
    QTest::newRow("filter beyond the items selects none")
        << QByteArray(R"({"Filtering Type":7,"Filtering Exclude One-Off":false,)"
                      R"("Search By Scheduled Date":true,"Date Range":"week"})")
        << std::optional(criteria(-1, false, true, Range::Week));
    QTest::newRow("member order does not matter")
        << QByteArray(R"({"Date Range":"month","Search By Scheduled Date":false,)"
                      R"("Filtering Exclude One-Off":true,"Filtering Type":0})")
        << std::optional(criteria(0, true, false, Range::Month));
    // The date members are required only when the range is "user"; the same text with "week" in
    // its place would be accepted.
    QTest::newRow("user range without its dates")
        << QByteArray(R"({"Filtering Type":3,"Filtering Exclude One-Off":false,)"
                      R"("Search By Scheduled Date":true,"Date Range":"user"})")
        << std::optional<DeploymentCriteria>();
    // 1e300 is a valid JSON number, so it passes a type check and has to be caught by its size.
    // The readable end date does not save the rest of the text.
    QTest::newRow("date no calendar has")
        << QByteArray(
               R"({"Filtering Type":3,"Filtering Exclude One-Off":false,"Search By Scheduled Date":true,)"
               R"("Date Range":"user","Date Start":1e300,"Date End":45293})")
        << std::optional<DeploymentCriteria>();
    // A number in quotes is not converted, although "3" would be a valid filter once parsed.
    QTest::newRow("filter as text") << QByteArray(
                                           R"({"Filtering Type":"3","Filtering Exclude One-Off":false,)"
                                           R"("Search By Scheduled Date":true,"Date Range":"week"})")
                                    << std::optional<DeploymentCriteria>();
    // Only a JSON true or false counts as a flag; 0 is not taken for false.
    QTest::newRow("flag as number") << QByteArray(R"({"Filtering Type":3,"Filtering Exclude One-Off":0,)"
                                                  R"("Search By Scheduled Date":true,"Date Range":"week"})")
                                    << std::optional<DeploymentCriteria>();
    // "Search By Scheduled Date" is absent here. A missing flag refuses the text, unlike a missing
    // "Date Range", which reads as Range::None, as the round trip of the "no range" row shows.
    QTest::newRow("missing flag")
        << QByteArray(R"({"Filtering Type":3,"Filtering Exclude One-Off":false,"Date Range":"week"})")
        << std::optional<DeploymentCriteria>();
    // The wrong type refuses the text, whereas a string that names no known range only leaves the
    // range unselected.
    QTest::newRow("range as number") << QByteArray(R"({"Filtering Type":3,"Filtering Exclude One-Off":false,)"
                                                   R"("Search By Scheduled Date":true,"Date Range":1})")
                                     << std::optional<DeploymentCriteria>();
    // Valid JSON, but the top level must be an object.
    QTest::newRow("a list") << QByteArray("[1,2]") << std::optional<DeploymentCriteria>();
    // The object is cut off after its first member; that member is not used on its own.
    QTest::newRow("not JSON") << QByteArray("{\"Filtering Type\":3,") << std::optional<DeploymentCriteria>();
    QTest::newRow("blank") << QByteArray("   ") << std::optional<DeploymentCriteria>();
}

void TestDeploymentCriteria::readsStoredText()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<DeploymentCriteria>, expected);
    const std::optional<DeploymentCriteria> read = deploymentCriteriaFromJson(text);
    // Presence is compared first, so below this point both optionals hold a value whenever
    // expected does, and dereferencing them is defined.
    QCOMPARE(read.has_value(), expected.has_value());
    if (!expected)
        return;
    // Days of a range that is not user-defined are the dialog's own (today), never read.
    if (expected->range != Range::User) {
        QCOMPARE(read->from, QDate::currentDate());
        // With both days copied over, the comparison of the whole struct at the end checks the
        // remaining members without depending on when the expected value was built.
        expected->from = read->from;
        expected->to = read->to;
    }
    QCOMPARE(*read, *expected);
}

// The fallback on top of the reader: absent text and cut-off text both give the defaults, while
// usable text must come through with its own filter.
void TestDeploymentCriteria::unusableTextGivesDefaults()
{
    QCOMPARE(deploymentCriteriaOrDefaults(QByteArray()), defaultDeploymentCriteria());
    QCOMPARE(deploymentCriteriaOrDefaults("{\"Filtering Type\":"), defaultDeploymentCriteria());
    QCOMPARE(deploymentCriteriaOrDefaults(R"({"Filtering Type":1,"Filtering Exclude One-Off":false,)"
                                          R"("Search By Scheduled Date":true,"Date Range":"week"})")
                 .filter,
             1);
}

// Maps each range and filter to what the request carries. Filters 0, 1 and 2 each set one of the
// flags active, scheduled and completed; 3 sets all of them and -1 none. Only the user range sends
// dates.
void TestDeploymentCriteria::requestArguments_data()
{
    QTest::addColumn<DeploymentCriteria>("criteria");
    QTest::addColumn<int>("rangeType");
    QTest::addColumn<QDateTime>("date1");
    QTest::addColumn<QDateTime>("date2");
    QTest::addColumn<QList<bool>>("activeScheduledCompleted");
    // A null QDateTime, which compares equal to a date the request left unset.
    const QDateTime none;
    QTest::newRow("week, all") << criteria(3, false, true, Range::Week)
                               << int(QVRDateRangeType::QVDT_WEEKTODATE) << none << none
                               << QList<bool>{true, true, true};
    QTest::newRow("month, active") << criteria(0, false, true, Range::Month)
                                   << int(QVRDateRangeType::QVDT_MONTHTODATE) << none << none
                                   << QList<bool>{true, false, false};
    QTest::newRow("year, scheduled") << criteria(1, false, true, Range::Year)
                                     << int(QVRDateRangeType::QVDT_YEARTODATE) << none << none
                                     << QList<bool>{false, true, false};
    // The chosen days become whole days: 5 March from 00:00 and 9 March until 23:59, so
    // deployments made during the last day are covered up to that minute.
    QTest::newRow("user, completed") << criteria(2, true, false, Range::User, QDate(2024, 3, 5),
                                                 QDate(2024, 3, 9))
                                     << int(QVRDateRangeType::QVDT_BETWEEN)
                                     << QDateTime(QDate(2024, 3, 5), QTime(0, 0))
                                     << QDateTime(QDate(2024, 3, 9), QTime(23, 59))
                                     << QList<bool>{false, false, true};
    // With no range selected a date range is still sent: its type is QVDT_BEFORE and both of its
    // dates are unset.
    QTest::newRow("no range, no filter")
        << criteria(-1, false, true, Range::None) << int(QVRDateRangeType::QVDT_BEFORE) << none << none
        << QList<bool>{false, false, false};
}

void TestDeploymentCriteria::requestArguments()
{
    QFETCH(DeploymentCriteria, criteria);
    QFETCH(int, rangeType);
    QFETCH(QDateTime, date1);
    QFETCH(QDateTime, date2);
    QFETCH(QList<bool>, activeScheduledCompleted);
    const DeploymentRequest request = deploymentRequest(criteria);
    // The range is held through a pointer that the next lines dereference, so a null must end the
    // test here.
    QVERIFY(request.dateRange);
    QCOMPARE(int(request.dateRange->RangeType), rangeType);
    QCOMPARE(request.dateRange->Date1, date1);
    QCOMPARE(request.dateRange->Date2, date2);
    // The extra parentheses are needed because QCOMPARE is a macro: the commas inside the braces
    // would otherwise split this into several arguments.
    QCOMPARE((QList<bool>{request.active, request.scheduled, request.completed}), activeScheduledCompleted);
    QCOMPARE(request.excludeOneOffs, criteria.excludeOneOffs);
    QCOMPARE(request.searchByScheduledDate, criteria.searchByScheduledDate);
}

// The summary joins the range, the one-off note and the filter with commas, in that order. A part
// that does not apply leaves no stray comma behind.
void TestDeploymentCriteria::summary_data()
{
    QTest::addColumn<DeploymentCriteria>("criteria");
    QTest::addColumn<QString>("text");
    QTest::newRow("defaults") << criteria(3, false, true, Range::Week)
                              << QStringLiteral("Current Criteria: Week to Date, All Deployments");
    QTest::newRow("one-offs excluded")
        << criteria(3, true, true, Range::Week)
        << QStringLiteral("Current Criteria: Week to Date, Excluding One-Offs, All Deployments");
    // The range is named without its days, so two different user ranges give the same summary.
    QTest::newRow("user range") << criteria(2, false, false, Range::User, QDate(2024, 1, 1),
                                            QDate(2024, 1, 2))
                                << QStringLiteral(
                                       "Current Criteria: User Defined Range, Completed Deployments");
    // With neither range nor filter only the heading remains, including the space after its colon.
    QTest::newRow("nothing chosen") << criteria(-1, false, true, Range::None)
                                    << QStringLiteral("Current Criteria: ");
}

void TestDeploymentCriteria::summary()
{
    QFETCH(DeploymentCriteria, criteria);
    QFETCH(QString, text);
    QCOMPARE(deploymentCriteriaSummary(criteria), text);
}

// Each stored byte is the number of one column in the catalogue, from 0 to 32. The reader returns
// them ascending and without repeats, and falls back to the default set when no usable byte is
// left.
void TestDeploymentCriteria::columnChoice_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QList<int>>("entries");
    const QList<int> defaults{0, 2, 4, 12, 17, 18, 24, 26, 28};
    QTest::newRow("absent") << QByteArray() << defaults;
    // 0x20 is 32, the highest entry accepted.
    QTest::newRow("some") << QByteArray("\x01\x05\x20", 3) << QList<int>{1, 5, 32};
    QTest::newRow("out of order, twice") << QByteArray("\x05\x01\x05", 3) << QList<int>{1, 5};
    // 0x21 is 33, the first number out of range. 0xff must count as 255; read as a signed char it
    // would be -1 and slip past a check of the upper limit alone.
    QTest::newRow("33 and more are ignored") << QByteArray("\x03\x21\xff", 3) << QList<int>{3};
    // Both bytes, 33 and 64, are dropped, which leaves the same result as no stored value at all.
    QTest::newRow("nothing usable") << QByteArray("\x21\x40", 2) << defaults;
    // The explicit length keeps the zero byte. Built from the literal alone the array would be
    // empty and would give the defaults instead of entry 0.
    QTest::newRow("entry 0") << QByteArray("\x00", 1) << QList<int>{0};
}

void TestDeploymentCriteria::columnChoice()
{
    QFETCH(QByteArray, stored);
    QFETCH(QList<int>, entries);
    QCOMPARE(deployColumnsFromBytes(stored), entries);
    // The round trip starts from the cleaned list, not from the stored bytes, since unordered,
    // repeated or ignored bytes cannot be written back as they were.
    QCOMPARE(deployColumnsFromBytes(deployColumnsToBytes(entries)), entries);
    // Written ascending, one byte each.
    QCOMPARE(deployColumnsToBytes({28, 0, 12}), QByteArray("\x00\x0c\x1c", 3));
}

void TestDeploymentCriteria::dialogHoldsCriteria()
{
    TfrmDeployCriteria dialog(nullptr);
    // A new dialog holds the defaults.
    QCOMPARE(dialog.criteria(), defaultDeploymentCriteria());
    // The order matters: the case without a range follows one that checks a button, so that button
    // has to be cleared, and the last case shows that a button can be checked again afterwards.
    const QList<DeploymentCriteria> cases{
        criteria(0, true, false, Range::Month),
        criteria(2, false, true, Range::User, QDate(2023, 2, 1), QDate(2023, 2, 28)),
        // No range: all four buttons clear, which an exclusive group alone would not allow.
        criteria(-1, false, true, Range::None),
        criteria(3, false, true, Range::Week),
    };
    for (const DeploymentCriteria &c : cases) {
        // One dialog serves all cases, so anything left over from the case before would show up in
        // the comparison.
        dialog.setCriteria(c);
        DeploymentCriteria shown = dialog.criteria();
        // Outside a user range the days carry no meaning, so they are levelled before the structs
        // are compared.
        if (c.range != Range::User) {
            shown.from = c.from;
            shown.to = c.to;
        }
        QCOMPARE(shown, c);
    }
    // The loop ended on the week range, so a button is checked before this call and must be
    // cleared by it.
    dialog.setCriteria(criteria(3, false, true, Range::None));
    for (QRadioButton *button :
         {dialog.rbWeekToDate(), dialog.rbMonthToDate(), dialog.rbYearToDate(), dialog.rbUserDefined()})
        QVERIFY(!button->isChecked());
}

void TestDeploymentCriteria::dialogShowsPickersOnlyForUserRange()
{
    TfrmDeployCriteria dialog(nullptr);
    // isVisible() is false for every child of a hidden window, so the dialog must be shown before
    // the pickers' state can be told.
    dialog.show();
    const auto pickersShown = [&] {
        return dialog.dFrom()->isVisible() && dialog.dTo()->isVisible() && dialog.lblFrom()->isVisible() &&
               dialog.lblTo()->isVisible();
    };
    QVERIFY(!pickersShown());
    // A radio button reacts only over its indicator and text, not over its whole width, so the
    // click goes near the left edge at half height instead of the centre.
    QTest::mouseClick(dialog.rbUserDefined(), Qt::LeftButton, {},
                      QPoint(5, dialog.rbUserDefined()->height() / 2));
    QVERIFY(dialog.rbUserDefined()->isChecked());
    QVERIFY(pickersShown());
    QTest::mouseClick(dialog.rbYearToDate(), Qt::LeftButton, {},
                      QPoint(5, dialog.rbYearToDate()->height() / 2));
    QVERIFY(!dialog.rbUserDefined()->isChecked());
    QVERIFY(!dialog.dFrom()->isVisible());
    // Set by program, the same.
    dialog.setCriteria(criteria(3, false, true, Range::User, QDate(2024, 1, 1), QDate(2024, 1, 2)));
    QVERIFY(pickersShown());
    // Showing translates the items again and keeps the choice.
    dialog.hide();
    // The criteria are set while the dialog is hidden, so the next show has to preserve an index
    // that was chosen before the items were translated.
    dialog.setCriteria(criteria(1, false, true, Range::Week));
    dialog.show();
    // This is the second show: four items prove that translating replaces the list and does not
    // append to it.
    QCOMPARE(dialog.cbFilter()->count(), 4);
    QCOMPARE(dialog.cbFilter()->currentIndex(), 1);
    QCOMPARE(dialog.cbFilter()->currentText(), QStringLiteral("Scheduled Deployments"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Deployment Criteria"));
}

void TestDeploymentCriteria::fixedTimesOfUserRange()
{
    TfrmDeployCriteria dialog(nullptr);
    dialog.setCriteria(criteria(3, false, true, Range::User, QDate(2024, 5, 6), QDate(2024, 5, 7)));
    // Both pickers are given times that differ from the fixed ones, so the comparisons below can
    // hold only if fixRangeTimes() replaced them. The days must stay as they were.
    dialog.dFrom()->SetTime(QTime(14, 30));
    dialog.dTo()->SetTime(QTime(8, 0));
    dialog.fixRangeTimes();
    QCOMPARE(dialog.dFrom()->DateTime(), QDateTime(QDate(2024, 5, 6), QTime(0, 0)));
    QCOMPARE(dialog.dTo()->DateTime(), QDateTime(QDate(2024, 5, 7), QTime(23, 59)));
    // The stored value starts at 00:00 whatever time the picker showed.
    const QByteArray text = deploymentCriteriaToJson(dialog.criteria());
    // 6 May 2024 is 126 days after 1 January, so 45292 + 126 = 45418. The comma in the searched
    // text matters: it shows that no fraction, and so no time of day, follows the number.
    QVERIFY2(text.contains("\"Date Start\":45418,"), text.constData());
}

// The dialogs need a QApplication, which QTEST_MAIN creates before the slots run when the test is
// built with Qt Widgets.
QTEST_MAIN(TestDeploymentCriteria)
#include "tst_deploymentcriteria.moc"
