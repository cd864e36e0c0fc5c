// The list query wizard's controller without its window: criteria rows, joining words, parentheses,
// the criteria built from them and the moves between pages.
#include "lists/query/ListQueryController.h"
#include "server/TextHelpers.h"

#include <QTest>

using namespace QVWebServices;

// Exercises ListQueryController directly, with no window. Small builders make lists, fields and
// criteria rows; a test adds empty rows with addRow, overwrites them by index with the setter of
// their kind, then reads back criteria, summary rows, parenthesis checks or page moves. Each test
// function makes its own controller, so no state passes between tests or data rows. The three
// metatype declarations let these enums travel through QTest columns and QFETCH.
Q_DECLARE_METATYPE(RowKind)
Q_DECLARE_METATYPE(QueryPage)
Q_DECLARE_METATYPE(JoinResult)

namespace {

// The type defaults to a recipient list, so a test names it only when it needs a suppression list.
// The fields argument holds field IDs, not positions.
std::shared_ptr<QVQList> qlist(int id, int primaryKey, QList<qint32> fields,
                               QVListType type = QVListType::QVLT_RECIPIENT)
{
    auto list = std::make_shared<QVQList>();
    list->ID = id;
    list->PrimaryKey = primaryKey;
    list->Fields = fields;
    list->ListType = type;
    return list;
}

std::shared_ptr<QVQField> qfield(int id, const QString &name)
{
    auto field = std::make_shared<QVQField>();
    field->ID = id;
    field->Name = name;
    field->FieldType = QVFieldType::QVFT_STRING;
    return field;
}

// The captions are derived from the counts: open 2 gives "((" and a count of 0 gives an empty
// string. A test that needs a caption differing from its count overwrites it afterwards.
FieldQueryRow textRow(int fieldId, const QString &value, int open = 0, int close = 0, int combine = 0)
{
    FieldQueryRow row;
    row.values.queryType = QVFieldQueryType::QVQT_STRINGFIELD;
    row.values.fieldId = fieldId;
    row.values.op = int(QVSQLOperator::QVSQ_EQUAL);
    row.values.value1 = value;
    row.values.openCount = open;
    row.values.closeCount = close;
    row.values.combine = combine;
    row.openCaption = QString(open, QLatin1Char('('));
    row.closeCaption = QString(close, QLatin1Char(')'));
    return row;
}

// The value stays as typed text, so a test can store something like "12a" without an error here.
// The conversion fails only later, when criteria are built from the row.
FieldQueryRow numberRow(const QString &value)
{
    FieldQueryRow row;
    row.values.queryType = QVFieldQueryType::QVQT_NUMERICFIELD;
    row.values.fieldId = 7;
    row.values.op = int(QVSQLOperator::QVSQ_EQUAL);
    row.values.value1 = value;
    return row;
}

// The count is text too, for the same reason as in numberRow. An empty string stands for a count
// box left blank.
EventQueryRow eventRow(int eventId, const QString &count, int open = 0, int close = 0)
{
    EventQueryRow row;
    row.values.eventId = eventId;
    row.values.op = int(QVOperator::QVOP_GREATERTHAN);
    row.values.count = count;
    row.values.openCount = open;
    row.values.closeCount = close;
    return row;
}

// Gives the row of the kind at the index the joining word.
void setCombine(ListQueryController &c, RowKind kind, int index, QVCombine combine)
{
    // The row is copied, changed and written back whole, so its other values survive. The index
    // must exist, because at() does not tolerate one out of range. Only the word is stored here;
    // the caller still has to call joinChanged for rows to be added or removed.
    if (kind == RowKind::Field) {
        FieldQueryRow row = c.fieldRows().at(index);
        row.values.combine = int(combine);
        c.setFieldRow(index, row);
    } else if (kind == RowKind::Event) {
        EventQueryRow row = c.eventRows().at(index);
        row.values.combine = int(combine);
        c.setEventRow(index, row);
    } else {
        PreferenceQueryRow row = c.preferenceRows().at(index);
        row.values.combine = int(combine);
        c.setPreferenceRow(index, row);
    }
}

} // namespace

// QTest runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot with the same stem, which then runs once per table row.
class TestQueryController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void joiningWords_data();
    void joiningWords();
    void rowsOutOfRangeAreIgnored();
    void rowsGiveTheirCriteria();
    void parentheses_data();
    void parentheses();
    void summaryRowsSkipRowsThatDoNotRead();
    void criteriaFollowWhatIsOn();
    void listSelectionRereadsFieldRows();
    void listSelectionWithAMistypedRowKeepsTheIncludedLists();
    void nextChecksTheRows();
    void backAndModify_data();
    void backAndModify();
};

// Six cases are repeated for the three row kinds, giving 18 runs, so the kinds are held to the
// same joining rules.
void TestQueryController::joiningWords_data()
{
    QTest::addColumn<RowKind>("kind");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("combine");
    QTest::addColumn<JoinResult>("result");
    QTest::addColumn<int>("rowsAfter");
    // The words are turned into int because the rows store them as int and the table column has
    // that type.
    const int done = int(QVCombine::QVCM_NONE);
    const int andWord = int(QVCombine::QVCM_AND);
    const int orWord = int(QVCombine::QVCM_OR);
    for (const auto &[name, kind] : {std::pair{"field", RowKind::Field}, std::pair{"event", RowKind::Event},
                                     std::pair{"preference", RowKind::Preference}}) {
        // A QByteArray lets + build the row's tag; two plain string literals could not be added.
        const QByteArray k(name);
        QTest::newRow(k + ": AND on the last row adds one")
            << kind << 1 << 0 << andWord << JoinResult::RowAdded << 2;
        QTest::newRow(k + ": OR on the last row adds one")
            << kind << 2 << 1 << orWord << JoinResult::RowAdded << 3;
        // Row 1 of three already has row 2 after it, so the word has something to join and no row
        // is needed.
        QTest::newRow(k + ": AND above the last adds none")
            << kind << 3 << 1 << andWord << JoinResult::Unchanged << 3;
        QTest::newRow(k + ": DONE on the first removes the rest")
            << kind << 3 << 0 << done << JoinResult::RowsRemoved << 1;
        // The row carrying DONE stays and those after it go: with four rows and DONE at index 1,
        // rows 0 and 1 remain.
        QTest::newRow(k + ": DONE in the middle") << kind << 4 << 1 << done << JoinResult::RowsRemoved << 2;
        QTest::newRow(k + ": DONE on the last changes nothing")
            << kind << 2 << 1 << done << JoinResult::Unchanged << 2;
    }
}

void TestQueryController::joiningWords()
{
    QFETCH(RowKind, kind);
    QFETCH(int, rows);
    QFETCH(int, index);
    QFETCH(int, combine);
    QFETCH(JoinResult, result);
    QFETCH(int, rowsAfter);
    ListQueryController c;
    // addRow returns the index of the new row, so the results must count up from 0.
    for (int i = 0; i < rows; ++i)
        QCOMPARE(c.addRow(kind), i);
    // The word has to be stored before joinChanged is called, since that call receives only the
    // kind and index and must read the word from the row itself.
    setCombine(c, kind, index, QVCombine(combine));
    QCOMPARE(c.joinChanged(kind, index), result);
    QCOMPARE(c.rowCount(kind), rowsAfter);
    // The other kinds are left alone.
    for (RowKind other : {RowKind::Field, RowKind::Event, RowKind::Preference})
        if (other != kind)
            QCOMPARE(c.rowCount(other), 0);
}

void TestQueryController::rowsOutOfRangeAreIgnored()
{
    ListQueryController c;
    QVERIFY(!c.hasRows());
    c.addRow(RowKind::Field);
    c.setFieldRow(0, textRow(1, QStringLiteral("kept")));
    // A panel being taken down may still write; its row is gone.
    c.setFieldRow(1, textRow(1, QStringLiteral("stray")));
    // A negative index is ignored just like one past the end; the count and text checked next show
    // that neither write reached row 0.
    c.setFieldRow(-1, textRow(1, QStringLiteral("stray")));
    QCOMPARE(c.rowCount(RowKind::Field), 1);
    QCOMPARE(c.fieldRows().at(0).values.value1, QStringLiteral("kept"));
    // With a single row, index 5 names nothing, so no row is added or removed and the answer is
    // Unchanged.
    QCOMPARE(c.joinChanged(RowKind::Field, 5), JoinResult::Unchanged);
    QVERIFY(c.hasRows());

    c.addRow(RowKind::Field);
    c.dropLastRow(RowKind::Field);
    QCOMPARE(c.rowCount(RowKind::Field), 1);
    c.clearRows(RowKind::Field);
    // Dropping from an empty kind must be harmless and leave the count at 0 rather than below it.
    c.dropLastRow(RowKind::Field);
    QCOMPARE(c.rowCount(RowKind::Field), 0);
    QVERIFY(!c.hasRows());
}

void TestQueryController::rowsGiveTheirCriteria()
{
    ListQueryController c;
    c.addRow(RowKind::Field);
    c.setFieldRow(0, textRow(103, QStringLiteral("Zürich"), 1, 2, int(QVCombine::QVCM_OR)));
    const auto fields = c.fieldCriteria();
    QCOMPARE(fields.size(), 1);
    QCOMPARE(fields.at(0)->Parameter, 103);
    // The row has one text value, but the criteria carry a list of strings, so the expected value
    // is a list of one. The umlaut checks that text beyond ASCII comes through intact.
    QCOMPARE(fields.at(0)->SValue, QStringList{QStringLiteral("Zürich")});
    QCOMPARE(fields.at(0)->OpenParenthesis, 1);
    QCOMPARE(fields.at(0)->CloseParenthesis, 2);
    QCOMPARE(fields.at(0)->Combine, QVCombine::QVCM_OR);

    // A preference row of a suppression query names its preference only.
    c.addRow(RowKind::Preference);
    c.addRow(RowKind::Preference);
    PreferenceQueryRow bare;
    bare.hasParens = false;
    // The flag and hasParens are both off here, so the value 2, the counts 3 and 4 and the word
    // AND must not get through. The checks below expect 0 for the value and opening count, and
    // NONE as the word.
    bare.values = {5, false, 2, 3, 4, int(QVCombine::QVCM_AND)};
    c.setPreferenceRow(0, bare);
    PreferenceQueryRow full;
    // With the flag on and hasParens left at its default, the value 2, the single opening
    // parenthesis and AND are all passed on.
    full.values = {6, true, 2, 1, 0, int(QVCombine::QVCM_AND)};
    c.setPreferenceRow(1, full);
    const auto preferences = c.preferenceCriteria();
    QCOMPARE(preferences.size(), 2);
    QCOMPARE(preferences.at(0)->Parameter, 5);
    QCOMPARE(preferences.at(0)->Value, 0);
    QCOMPARE(preferences.at(0)->OpenParenthesis, 0);
    QCOMPARE(preferences.at(0)->Combine, QVCombine::QVCM_NONE);
    QCOMPARE(preferences.at(1)->Parameter, 6);
    QCOMPARE(preferences.at(1)->Value, 2);
    QCOMPARE(preferences.at(1)->OpenParenthesis, 1);
    QCOMPARE(preferences.at(1)->Combine, QVCombine::QVCM_AND);

    c.addRow(RowKind::Event);
    c.setEventRow(0, eventRow(7, QStringLiteral("3")));
    const auto events = c.eventCriteria();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0)->EventID, 7);
    // The typed text "3" arrives as the number 3.
    QCOMPARE(events.at(0)->Operand, 3);
    QCOMPARE(events.at(0)->Operator, QVOperator::QVOP_GREATERTHAN);
    QVERIFY(!c.unreadableRow(RowKind::Event));

    // A count that is no number is never sent as 0.
    c.setEventRow(0, eventRow(7, QString()));
    QVERIFY_THROWS_EXCEPTION(EConvertError, c.eventCriteria());
    // unreadableRow reports the same failure without throwing, so a caller can test the rows
    // before building criteria.
    QVERIFY(c.unreadableRow(RowKind::Event));
    c.addRow(RowKind::Field);
    // Row 0 is still the readable text row from the start of the test. One bad row is enough to
    // make the whole fieldCriteria call throw.
    c.setFieldRow(1, numberRow(QStringLiteral("12a")));
    QVERIFY_THROWS_EXCEPTION(EConvertError, c.fieldCriteria());
    const auto error = c.unreadableRow(RowKind::Field);
    QVERIFY(error);
    // The message has to repeat what was typed, so the user can find the entry at fault.
    QVERIFY2(error->contains(QStringLiteral("12a")), qPrintable(*error));
    // Preference rows hold no typed number.
    QVERIFY(!c.unreadableRow(RowKind::Preference));
}

void TestQueryController::parentheses_data()
{
    QTest::addColumn<RowKind>("kind");
    // The pairs are laid out flat: {1, 0, 0, 1} means row 0 opens one and row 1 closes one.
    QTest::addColumn<QList<int>>("counts"); // open, close per row
    QTest::addColumn<bool>("mismatched");
    for (const auto &[name, kind] : {std::pair{"field", RowKind::Field}, std::pair{"event", RowKind::Event},
                                     std::pair{"preference", RowKind::Preference}}) {
        const QByteArray k(name);
        QTest::newRow(k + ": none") << kind << QList<int>{0, 0, 0, 0} << false;
        QTest::newRow(k + ": spanning two rows") << kind << QList<int>{1, 0, 0, 1} << false;
        // Two are opened and one is closed, which leaves one open at the end.
        QTest::newRow(k + ": one open") << kind << QList<int>{2, 0, 0, 1} << true;
        // The totals agree, one opened and one closed, but row 0 closes before anything is open.
        // Comparing totals alone would miss this, so the running depth has to be followed row by
        // row.
        QTest::newRow(k + ": closed before opened") << kind << QList<int>{0, 1, 1, 0} << true;
    }
}

void TestQueryController::parentheses()
{
    QFETCH(RowKind, kind);
    QFETCH(QList<int>, counts);
    QFETCH(bool, mismatched);
    ListQueryController c;
    // Each step takes two counts, so four counts give rows 0 and 1. The i + 1 bound keeps a lone
    // last count from being read as a pair.
    for (int i = 0; i + 1 < counts.size(); i += 2) {
        const int index = c.addRow(kind);
        const int open = counts.at(i);
        const int close = counts.at(i + 1);
        if (kind == RowKind::Field) {
            c.setFieldRow(index, textRow(1, QStringLiteral("x"), open, close));
        } else if (kind == RowKind::Event) {
            c.setEventRow(index, eventRow(1, QStringLiteral("1"), open, close));
        } else {
            // hasParens keeps its default here, and the mismatched cases depend on these counts
            // being checked.
            PreferenceQueryRow row;
            row.values.openCount = open;
            row.values.closeCount = close;
            c.setPreferenceRow(index, row);
        }
    }
    QCOMPARE(c.HasMismatchedParentheses(kind), mismatched);
    // The check reads only the rows of its kind.
    for (RowKind other : {RowKind::Field, RowKind::Event, RowKind::Preference})
        if (other != kind)
            QVERIFY(!c.HasMismatchedParentheses(other));
    if (kind == RowKind::Preference) {
        // Rows without parenthesis boxes take no part in the check.
        c.addRow(RowKind::Preference);
        PreferenceQueryRow bare;
        bare.hasParens = false;
        // Three unclosed parentheses would turn the balanced cases into mismatched ones if they
        // were counted, so an unchanged result shows that the row is skipped.
        bare.values.openCount = 3;
        c.setPreferenceRow(c.rowCount(kind) - 1, bare);
        QCOMPARE(c.HasMismatchedParentheses(kind), mismatched);
    }
}

void TestQueryController::summaryRowsSkipRowsThatDoNotRead()
{
    ListQueryController c;
    c.addRow(RowKind::Field);
    c.addRow(RowKind::Field);
    c.addRow(RowKind::Field);
    FieldQueryRow captioned = textRow(1, QStringLiteral("a"), 1, 0);
    // The caption now says more than the count of 1 does, which shows that the summary takes the
    // stored caption and does not rebuild it from the count.
    captioned.openCaption = QStringLiteral("Where (");
    c.setFieldRow(0, captioned);
    // "x" is not a number. fieldCriteria would throw on this row, while the summary leaves it out
    // and carries on.
    c.setFieldRow(1, numberRow(QStringLiteral("x")));
    c.setFieldRow(2, textRow(2, QStringLiteral("b"), 0, 1));
    const auto rows = c.fieldSummaryRows();
    // Rows 0 and 2 remain, so positions in the summary no longer match row indexes: entry 1 is row
    // 2.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).openCaption, QStringLiteral("Where ("));
    QCOMPARE(rows.at(1).criteria->Parameter, 2);
    QCOMPARE(rows.at(1).closeCaption, QStringLiteral(")"));

    c.addRow(RowKind::Event);
    c.addRow(RowKind::Event);
    c.setEventRow(0, eventRow(4, QStringLiteral("")));
    c.setEventRow(1, eventRow(5, QStringLiteral("2")));
    QCOMPARE(c.eventSummaryRows().size(), 1);
    QCOMPARE(c.eventSummaryRows().at(0).criteria->EventID, 5);

    c.addRow(RowKind::Preference);
    c.addRow(RowKind::Preference);
    PreferenceQueryRow bare;
    bare.hasParens = false;
    c.setPreferenceRow(0, bare);
    // Two preference rows, one of them with hasParens off, give a single summary row.
    QCOMPARE(c.preferenceSummaryRows().size(), 1);
}

void TestQueryController::criteriaFollowWhatIsOn()
{
    ListQueryController c;
    c.QueryLists = {qlist(1, 100, {}), qlist(2, 100, {}), qlist(3, 100, {})};
    // These are positions in QueryLists, not list IDs. Position 9 does not exist and must be
    // skipped without an error.
    c.IncludedListIndexes = {0, 2, 9};
    c.ExcludedListIndexes = {1};
    c.addRow(RowKind::Field);
    // date2 is left unset, so that the fallback to the time given to buildCriteria can be checked.
    FieldQueryRow date;
    date.values.queryType = QVFieldQueryType::QVQT_CREATED;
    date.values.op = int(QVSQLOperator::QVSQ_LESSTHAN);
    date.values.date1 = QDateTime(QDate(2024, 1, 2), QTime(3, 4));
    c.setFieldRow(0, date);
    c.addRow(RowKind::Preference);
    c.addRow(RowKind::Event);
    c.setEventRow(0, eventRow(7, QStringLiteral("1")));
    // The time is passed in rather than read from the clock, which lets the test compare it
    // exactly.
    const QDateTime now(QDate(2026, 5, 6), QTime(7, 8, 9));

    // Nothing on: the lists alone, the rows untouched.
    auto criteria = c.buildCriteria(std::make_shared<QVListEventCriteria>(), now);
    // Positions 0 and 2 become list IDs 1 and 3, and the missing position 9 leaves no trace.
    QCOMPARE(criteria->IncludeLists, (ArrayOfInt{1, 3}));
    QCOMPARE(criteria->ExcludeLists, (ArrayOfInt{2}));
    QVERIFY(criteria->FieldCriteria.isEmpty());
    QVERIFY(criteria->PreferenceCriteria.isEmpty());
    // An event part was passed in, yet the result has none, because the switch decides and not the
    // argument.
    QVERIFY(!criteria->EventCriteria);

    c.FieldCriteriaOn = true;
    c.PreferenceCriteriaOn = true;
    c.EventCriteriaOn = true;
    auto part = std::make_shared<QVListEventCriteria>();
    // The part arrives with its creatives already chosen. buildCriteria has to keep them and add
    // the events from the rows, as the next checks show.
    part->Creatives = {301};
    criteria = c.buildCriteria(part, now);
    QCOMPARE(criteria->FieldCriteria.size(), 1);
    // A date row without a second date gets the moment of the run.
    QCOMPARE(criteria->FieldCriteria.at(0)->Date2, now);
    QCOMPARE(criteria->PreferenceCriteria.size(), 1);
    QVERIFY(criteria->EventCriteria);
    QCOMPARE(criteria->EventCriteria->Creatives, (ArrayOfInt{301}));
    QCOMPARE(criteria->EventCriteria->Events.size(), 1);
    QCOMPARE(criteria->EventCriteria->Events.at(0)->EventID, 7);

    // A mistyped number fails the whole criteria.
    c.setFieldRow(0, numberRow(QStringLiteral("one")));
    QVERIFY_THROWS_EXCEPTION(EConvertError, c.buildCriteria(nullptr, now));
    // Once field criteria are off, the mistyped row is no longer read, so nothing throws. Event
    // criteria are still on at this point, so a null event part has to be accepted as well.
    c.FieldCriteriaOn = false;
    QVERIFY(c.buildCriteria(nullptr, now)->FieldCriteria.isEmpty());
}

void TestQueryController::listSelectionRereadsFieldRows()
{
    ListQueryController c;
    // Field 100 is in all three lists while 101 and 103 are in one each, so the result fields
    // reveal which lists were included.
    c.QueryLists = {qlist(1, 100, {100, 101}), qlist(2, 100, {100, 103}),
                    qlist(4, 100, {100}, QVListType::QVLT_SUPPRESS)};
    c.QueryFields = {qfield(100, QStringLiteral("Email")), qfield(101, QStringLiteral("Score")),
                     qfield(103, QStringLiteral("City"))};
    const QDateTime now(QDate(2026, 5, 6), QTime(7, 8, 9));

    // First lists without rows: nothing to reread.
    auto change = c.takeListSelection({0}, {}, now);
    QVERIFY(change.changed);
    QVERIFY(change.rows.isEmpty());
    // These are positions in QueryFields: list 1 has fields 100 and 101, found at 0 and 1.
    QCOMPARE(c.ResultFieldIndexes, (QList<int>{0, 1}));
    QCOMPARE(c.QueryKind(), 0);

    c.addRow(RowKind::Field);
    FieldQueryRow date;
    date.values.queryType = QVFieldQueryType::QVQT_MODIFIED;
    date.values.op = int(QVSQLOperator::QVSQ_LESSTHAN);
    c.setFieldRow(0, date);
    // The same lists again: the rows stay as they are; the excluded ones are always taken.
    change = c.takeListSelection({0}, {2}, now);
    // changed speaks of the included lists only. A new excluded list is stored, but it causes no
    // rereading of the rows.
    QVERIFY(!change.changed);
    QVERIFY(change.rows.isEmpty());
    QCOMPARE(c.ExcludedListIndexes, (QList<int>{2}));

    change = c.takeListSelection({0, 1}, {}, now);
    QVERIFY(change.changed);
    QCOMPARE(change.rows.size(), 1);
    // The included lists grew, so the field rows were read again, and the row without a second
    // date was given the time passed in.
    QCOMPARE(change.rows.at(0)->Date2, now);
    QCOMPARE(c.IncludedListIndexes, (QList<int>{0, 1}));
    // The fields of both lists are merged: 100, 101 and 103 give positions 0, 1 and 2, with the
    // shared field 100 listed once.
    QCOMPARE(c.ResultFieldIndexes, (QList<int>{0, 1, 2}));
    // An empty selection replaces the earlier {2}; excluded lists are not added up over calls.
    QVERIFY(c.ExcludedListIndexes.isEmpty());

    change = c.takeListSelection({2}, {}, now);
    // The kind follows the included list: 0 earlier with a recipient list, 1 now with the
    // suppression list.
    QCOMPARE(c.QueryKind(), 1);
    QCOMPARE(c.primaryKeyOfList(2), 100);
    // -1 is the answer when there is no such list; none of the three has 3 as its position or its
    // ID.
    QCOMPARE(c.primaryKeyOfList(3), -1);
}

void TestQueryController::listSelectionWithAMistypedRowKeepsTheIncludedLists()
{
    ListQueryController c;
    c.QueryLists = {qlist(1, 100, {100}), qlist(2, 100, {100})};
    c.QueryFields = {qfield(100, QStringLiteral("Email"))};
    c.IncludedListIndexes = {0};
    // The included lists were assigned directly, without takeListSelection, so the result fields
    // are brought into line by hand.
    c.recomputeResultFields();
    c.addRow(RowKind::Field);
    c.setFieldRow(0, numberRow(QStringLiteral("12,,5")));
    // Adding list 1 to the selection forces the rows to be read again, and "12,,5" makes that
    // throw. The excluded lists are already stored by then, while the included ones are not
    // replaced until the reading succeeds.
    QVERIFY_THROWS_EXCEPTION(EConvertError, c.takeListSelection({0, 1}, {1}, QDateTime::currentDateTime()));
    QCOMPARE(c.IncludedListIndexes, (QList<int>{0}));
    QCOMPARE(c.ExcludedListIndexes, (QList<int>{1}));
    // The mistyped row stays in place, so it can still be corrected.
    QCOMPARE(c.rowCount(RowKind::Field), 1);
}

void TestQueryController::nextChecksTheRows()
{
    ListQueryController c;
    QCOMPARE(c.page(), QueryPage::Summary);
    // A new controller starts on the summary, which is also where the accepted move ends. Starting
    // on the fields page makes a refused move distinguishable from a completed one.
    c.showPage(QueryPage::Fields);
    c.addRow(RowKind::Field);
    c.addRow(RowKind::Field);
    c.setFieldRow(0, textRow(1, QStringLiteral("a"), 1, 0));
    c.setFieldRow(1, numberRow(QStringLiteral("x")));

    PageMove move = c.nextFromFields();
    // Both faults are present, an unclosed parenthesis in row 0 and an unreadable number in row 1.
    // The parentheses are reported first.
    QCOMPARE(move.refusal, PageRefusal::MismatchedParentheses);
    // follow returns false for a refused move and leaves the page as it was.
    QVERIFY(!c.follow(move));
    QCOMPARE(c.page(), QueryPage::Fields);

    c.setFieldRow(0, textRow(1, QStringLiteral("a"), 1, 1));
    move = c.nextFromFields();
    QCOMPARE(move.refusal, PageRefusal::UnreadableNumber);
    QVERIFY2(move.detail.contains(QStringLiteral("\"x\"")), qPrintable(move.detail));
    QVERIFY(!c.follow(move));
    QCOMPARE(c.page(), QueryPage::Fields);

    c.setFieldRow(1, numberRow(QStringLiteral("42")));
    move = c.nextFromFields();
    QVERIFY(move.allowed());
    QVERIFY(c.follow(move));
    QCOMPARE(c.page(), QueryPage::Summary);

    // The preference page checks only its parentheses, the event page its counts too.
    c.addRow(RowKind::Preference);
    PreferenceQueryRow open;
    open.values.openCount = 1;
    c.setPreferenceRow(0, open);
    QCOMPARE(c.nextFromPreferences().refusal, PageRefusal::MismatchedParentheses);
    c.clearRows(RowKind::Preference);
    // With no rows left there is nothing to check, so an empty page may be left.
    QVERIFY(c.nextFromPreferences().allowed());
    c.addRow(RowKind::Event);
    c.setEventRow(0, eventRow(1, QStringLiteral("")));
    QCOMPARE(c.nextFromEvents().refusal, PageRefusal::UnreadableNumber);
    // The count can now be read, but the row closes a parenthesis that was never opened, so the
    // refusal changes to the other reason.
    c.setEventRow(0, eventRow(1, QStringLiteral("2"), 0, 1));
    QCOMPARE(c.nextFromEvents().refusal, PageRefusal::MismatchedParentheses);
    c.setEventRow(0, eventRow(1, QStringLiteral("2")));
    QCOMPARE(c.nextFromEvents().to, QueryPage::Summary);
    QVERIFY(c.nextFromEvents().allowed());
}

void TestQueryController::backAndModify_data()
{
    QTest::addColumn<QueryPage>("from");
    QTest::addColumn<bool>("eventCriteria");
    QTest::addColumn<QueryPage>("to");
    QTest::newRow("fields") << QueryPage::Fields << false << QueryPage::Lists;
    QTest::newRow("creatives") << QueryPage::Creatives << true << QueryPage::Fields;
    QTest::newRow("events") << QueryPage::Events << true << QueryPage::Creatives;
    // Only the summary is tested with the switch both ways: going back leads to the events page
    // when event criteria are on, and past it to the creatives when they are off.
    QTest::newRow("summary, event criteria on") << QueryPage::Summary << true << QueryPage::Events;
    QTest::newRow("summary, event criteria off") << QueryPage::Summary << false << QueryPage::Creatives;
    QTest::newRow("results") << QueryPage::Final << false << QueryPage::Summary;
}

void TestQueryController::backAndModify()
{
    QFETCH(QueryPage, from);
    QFETCH(bool, eventCriteria);
    QFETCH(QueryPage, to);
    ListQueryController c;
    c.EventCriteriaOn = eventCriteria;
    // backFrom only names the page to go to. The controller itself stays on the summary, which the
    // page check after the refused move relies on.
    QCOMPARE(c.backFrom(from), to);

    // Modify on the summary reaches the fields only with a list marked.
    QCOMPARE(c.modifyFields(false).refusal, PageRefusal::NoListSelected);
    // A refused move can be handed to follow without checking it first; it returns false and
    // nothing moves.
    QVERIFY(!c.follow(c.modifyFields(false)));
    QCOMPARE(c.page(), QueryPage::Summary);
    QVERIFY(c.follow(c.modifyFields(true)));
    QCOMPARE(c.page(), QueryPage::Fields);
}

// No GUI application is created, which is enough because the controller needs no window. The moc
// include after it is required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestQueryController)
#include "tst_querycontroller.moc"
