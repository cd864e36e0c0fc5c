/*
 * Checks the logic behind the quick totals screen without a window: mapping box texts to group
 * types, keeping the column list, building the report criteria, normalising email lists and
 * wording the schedule. Small builders in the anonymous namespace make columns, lists and group
 * boxes, and the tests compare plain names and numbers. Methods ending in "_data" fill a table,
 * and Qt Test runs the method of the same name once for each row. Every test builds its own input,
 * so they can run in any order.
 */
#include "reports/quicktotals/QuickTotalsLogic.h"

#include <QLocale>
#include <QtTest>

using namespace QVWebServices;

// The data tables below store this optional type in QVariant columns. The macro specialises a Qt
// template, so it must stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(std::optional<QVWebServices::QVRGroupType>)

namespace {

std::shared_ptr<QVSummaryColumn> namedColumn(const QString &name)
{
    auto c = std::make_shared<QVSummaryColumn>();
    c->Name = name;
    return c;
}

// Reads through rows(), so the names come in display order and hidden entries are left out.
QStringList shownNames(const ColumnList &list)
{
    QStringList names;
    for (const TColumnItem *item : list.rows())
        names.append(item->Column->Name);
    return names;
}

ColumnList columnsNamed(const QStringList &names)
{
    ColumnList list;
    for (const QString &name : names)
        list.append(namedColumn(name));
    return list;
}

// An empty text falls back to the English text of the item, so callers pass one only where it
// carries a number or a name, such as "Domains (20)".
GroupBoxState box(int item, qint32 param = 0, qint32 fieldId = 0, QString text = {})
{
    return GroupBoxState{text.isEmpty() ? groupByItemEnglish(item) : text, item, param, fieldId};
}

} // namespace

class TestQuickTotalsLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void groupTypeFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QVRGroupType>>("type");
        QTest::newRow("not used") << "Not Used" << std::optional<QVRGroupType>();
        QTest::newRow("deployment") << "Deployment" << std::optional(QVRGroupType::QVGT_DEPLOYMENT);
        QTest::newRow("month") << "Month of Year" << std::optional(QVRGroupType::QVGT_MONTH);
        QTest::newRow("domains with number") << "Domains (20)" << std::optional(QVRGroupType::QVGT_DOMAIN);
        QTest::newRow("field with name") << "Field (City)" << std::optional(QVRGroupType::QVGT_FIELD);
        QTest::newRow("variable with name")
            << "Variable (Offer)" << std::optional(QVRGroupType::QVGT_VARIABLE);
        QTest::newRow("list") << "List" << std::optional(QVRGroupType::QVGT_LIST);
        // The later contained word wins: a field named after a list is still a list grouping.
        QTest::newRow("last match wins") << "Field (List size)" << std::optional(QVRGroupType::QVGT_LIST);
    }
    void groupTypeFromText()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QVRGroupType>, type);
        QCOMPARE(GroupTypeFromText(text), type);
    }

    void itemIndexIsTheTableReadBackwards()
    {
        // The loop dereferences the optional without a check, so it may visit only items that have
        // a group type. It starts at 1 and leaves item 0 out.
        for (int item = 1; item < GroupByItemCount; ++item)
            QCOMPARE(GroupTypeToItemIndex(*groupTypeOfItem(item)), item);
        // A group type that no box item offers gives -1, not a default item.
        QCOMPARE(GroupTypeToItemIndex(QVRGroupType::QVGT_YEAR), -1);
        QCOMPARE(GroupTypeToItemIndex(QVRGroupType::QVGT_RECIPIENT), -1);
        QCOMPARE(groupByItemTexts().size(), GroupByItemCount);
    }

    void defaultColumnsAreTheFifteenBuiltIns()
    {
        const auto columns = defaultColumns();
        QCOMPARE(columns.size(), 15);
        QCOMPARE(columns.first()->Name, QStringLiteral("Message Submitted"));
        QCOMPARE(columns.last()->Format, QVSummaryColumnFormat::QVCF_CURRENCY);
        QCOMPARE(columns.last()->Expression.first()->Operand->CountType, QVRCountType::QVCT_VALUE);
        // "Delivery Rate" = ( T[20, 15] - T[62] ) % T[1, 15]
        const auto &rate = columns.at(2)->Expression;
        // The operator of a part joins it to the part after it, so the last part has none.
        // Parentheses are counts on the parts they open before or close after. With 90, 10 and 100
        // for the three operands the column gives (90 - 10) % 100, which is 80 percent.
        QCOMPARE(rate.size(), 3);
        QCOMPARE(rate[0]->OpenPars, 1);
        QCOMPARE(rate[0]->Operand->EventIDs, ArrayOfInt({20, 15}));
        QCOMPARE(rate[0]->Operator, QVROperator::QVRO_SUBTRACT);
        QCOMPARE(rate[1]->ClosePars, 1);
        QCOMPARE(rate[1]->Operator, QVROperator::QVRO_RATIO);
        QCOMPARE(rate[2]->Operand->EventIDs, ArrayOfInt({1, 15}));
        QCOMPARE(rate[2]->Operator, QVROperator::QVRO_NONE);
        for (const auto &c : columns)
            QCOMPARE(c->ID, 0);
        // A single-part column shows the action icon with its first action; a formula the other icon.
        ColumnList list;
        for (const auto &c : columns)
            list.append(c);
        // Rows 0 and 3 have a single part and show its first action, 1 and 58. Row 2 is the
        // formula checked above, so it gives -1.
        QCOMPARE(list.atRow(0)->ActionID, 1);
        QCOMPARE(list.atRow(2)->ActionID, -1);
        QCOMPARE(list.atRow(3)->ActionID, 58);
    }

    void moveShiftsTheRowsBetween_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QStringList>("order");
        // The target is the index the row has after the move. Moving 0 to 3 takes out "a", shifts
        // "b", "c" and "d" up by one and puts "a" at index 3, before "e".
        QTest::newRow("down") << 0 << 3 << true << QStringList{"b", "c", "d", "a", "e"};
        QTest::newRow("up") << 4 << 1 << true << QStringList{"a", "e", "b", "c", "d"};
        QTest::newRow("own row") << 2 << 2 << false << QStringList{"a", "b", "c", "d", "e"};
        // Valid targets for five rows are 0 to 4. A refused move must also leave the order
        // untouched, which is why the full order is listed here too.
        QTest::newRow("outside the rows") << 1 << -1 << false << QStringList{"a", "b", "c", "d", "e"};
        QTest::newRow("beyond the last") << 1 << 5 << false << QStringList{"a", "b", "c", "d", "e"};
    }
    void moveShiftsTheRowsBetween()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, moved);
        QFETCH(QStringList, order);
        ColumnList list = columnsNamed({"a", "b", "c", "d", "e"});
        QCOMPARE(list.move(from, to), moved);
        QCOMPARE(shownNames(list), order);
    }

    void removedEntriesStayHidden()
    {
        ColumnList list = columnsNamed({"a", "b", "c"});
        QVERIFY(list.removeRow(1));
        // Only two rows are left at this point, so index 5 is refused and nothing is hidden.
        QVERIFY(!list.removeRow(5));
        QCOMPARE(list.rowCount(), 2);
        list.append(namedColumn("d"));
        QCOMPARE(shownNames(list), QStringList({"a", "c", "d"}));
        // Removing a row keeps its entry: four entries exist while three rows show. The hidden one
        // is marked by Position -1 and stays at index 1 of items(), which is how the test finds
        // "b" again.
        QCOMPARE(list.items().size(), 4);
        QCOMPARE(list.items().at(1).Position, -1);
        // A removed formula column comes back at the end.
        list.showAgain(list.items()[1]);
        QCOMPARE(shownNames(list), QStringList({"a", "c", "d", "b"}));
        // The rows close up after each removal, so taking row 0 four times empties a list of four.
        list.removeRow(0);
        list.removeRow(0);
        list.removeRow(0);
        list.removeRow(0);
        QCOMPARE(list.rowCount(), 0);
        QVERIFY(list.rows().isEmpty());
    }

    void criteriaGroupsColumnsAndCreatives()
    {
        ColumnList list = columnsNamed({"a", "b", "c"});
        // The ID goes to "a" and the format to "b" before the move, because atRow() follows the
        // display order. After "c" moves to the front the order is c, a, b, and the checks on
        // built.columns below rely on it.
        list.atRow(0)->Column->ID = 7;
        list.atRow(1)->Column->Format = QVSummaryColumnFormat::QVCF_PERCENTAGE;
        list.move(2, 0);
        CriteriaInput in;
        // The unused third box is skipped and does not end the list, so four boxes give three
        // groups. The field box takes its parameter from the field ID, 44, and the domains box
        // from its number, 20.
        in.boxes = {box(DeploymentItem), box(FieldItem, 0, 44, QStringLiteral("Field (City)")),
                    box(NotUsedItem), box(DomainsItem, 20, 0, QStringLiteral("Domains (20)"))};
        in.columns = &list;
        in.creativeIds = {3, 5};
        const BuiltCriteria built = BuildSummaryCriteria(in);
        QCOMPARE(built.groups.size(), 3);
        QCOMPARE(built.groups[0]->GroupType, QVRGroupType::QVGT_DEPLOYMENT);
        QCOMPARE(built.groups[1]->GroupType, QVRGroupType::QVGT_FIELD);
        QCOMPARE(built.groups[1]->Parameter, 44);
        QCOMPARE(built.groups[2]->GroupType, QVRGroupType::QVGT_DOMAIN);
        QCOMPARE(built.groups[2]->Parameter, 20);
        QCOMPARE(built.columns.size(), 3);
        QCOMPARE(built.columns[0]->Title, QStringLiteral("c"));
        QCOMPARE(built.columns[1]->ColumnID, 7);
        QCOMPARE(built.columns[2]->Format, QVSummaryColumnFormat::QVCF_PERCENTAGE);
        QCOMPARE(built.columns[2]->Sort, QVRSort::QVRS_DESCENDING);
        QCOMPARE(built.criteria->CreativeIDs, ArrayOfInt({3, 5}));
        // The input leaves its date untouched, so this checks the default range.
        QCOMPARE(built.criteria->DateRanges.size(), 1);
        QCOMPARE(built.criteria->DateRanges[0]->RangeType, QVRDateRangeType::QVDT_MONTHTODATE);

        // "Select All" sends no creatives: the server takes all of them.
        in.selectAll = true;
        QVERIFY(BuildSummaryCriteria(in).criteria->CreativeIDs.isEmpty());
    }

    void userDefinedRangeCoversWholeDays()
    {
        ColumnList list = columnsNamed({"a"});
        CriteriaInput in;
        in.boxes = {box(DeploymentItem)};
        in.columns = &list;
        in.date = {DateRangeKind::UserDefined, QDate(2026, 3, 1), QDate(2026, 3, 3)};
        const auto range = BuildSummaryCriteria(in).criteria->DateRanges.first();
        QCOMPARE(range->RangeType, QVRDateRangeType::QVDT_BETWEEN);
        QCOMPARE(range->Date1, QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
        // The second date reaches 23:59. Ending at midnight would lose nearly all of 3 March from
        // the report.
        QCOMPARE(range->Date2, QDateTime(QDate(2026, 3, 3), QTime(23, 59)));
        // The label uses the default locale, so the expected text is built with the same one and
        // the test does not depend on the machine's date format.
        const QLocale locale;
        QCOMPARE(dateLabelText(in.date),
                 QStringLiteral("From ") + locale.toString(QDate(2026, 3, 1), QLocale::ShortFormat) +
                     QStringLiteral(" to ") + locale.toString(QDate(2026, 3, 3), QLocale::ShortFormat));
    }

    void emailList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("joined"); // empty: refused
        QTest::newRow("one") << "ann@example.com"
                             << "ann@example.com";
        QTest::newRow("blank between") << "ann@example.com bob@example.org"
                                       << "ann@example.com,bob@example.org";
        QTest::newRow("lines") << "ann@example.com\r\nbob@example.org\n"
                               << "ann@example.com,bob@example.org";
        // Repeated separators and outer blanks must not produce empty addresses, and the result is
        // joined with single commas whatever the input used.
        QTest::newRow("semicolons and commas") << " ann@example.com;; bob@example.org,,cy@example.net "
                                               << "ann@example.com,bob@example.org,cy@example.net";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only separators") << " ;\r\n,"
                                         << "";
        // The whole text has an at sign and a full stop, but one address is none.
        QTest::newRow("one bad address") << "ann@example.com bob.example.org"
                                         << "";
        QTest::newRow("no domain dot") << "ann@localhost"
                                       << "";
    }
    void emailList()
    {
        QFETCH(QString, text);
        QFETCH(QString, joined);
        const std::optional<QString> result = normaliseEmailList(text);
        // An empty expectation stands for a refusal, meaning no value at all. In the other branch
        // value_or turns an unexpected refusal into an empty string, so the comparison fails with
        // a readable message.
        if (joined.isEmpty())
            QVERIFY(!result);
        else
            QCOMPARE(result.value_or(QString()), joined);
    }

    void scheduleText()
    {
        QCOMPARE(ShowScheduleText(nullptr), QStringLiteral("Not Scheduled"));
        QVReportSchedule schedule;
        schedule.Frequency = QVRecurringScheduleType::QVRST_WEEKLY;
        schedule.Schedule = QDateTime(QDate(2026, 5, 4), QTime(14, 30));
        // The weekly text shows only the time of the schedule, formatted in the default locale;
        // its date does not appear.
        QCOMPARE(ShowScheduleText(&schedule), QStringLiteral("Recurring, weekly at ") +
                                                  QLocale().toString(QTime(14, 30), QLocale::ShortFormat));
    }
};

QTEST_GUILESS_MAIN(TestQuickTotalsLogic)
#include "tst_quicktotalslogic.moc"
