/*
 * Checks the parts of the list query that need neither a window nor a server: reading typed
 * values, turning a field row into a criteria object, matching parentheses, paging, and writing
 * the summaries. Many tests are tables of input and expected output, in which enum values are
 * compared as plain ints. The paging functions are tried first on their own and then through
 * ListQueryPaging, which keeps the window and page count between steps. The summary tests write
 * into a QTextDocument and read back both its text and the format of single words.
 */
#include "lists/query/ListQueryCriteria.h"
#include "lists/query/ListQuerySummary.h"
#include "server/TextHelpers.h"

#include <QGuiApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

using namespace QVWebServices;

// Lets these types travel through test data columns, which store them as QVariant. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(FieldRowValues)
Q_DECLARE_METATYPE(std::shared_ptr<QVWebServices::QVFieldCriteria>)

namespace {

// Sets what the rows have in common and leaves the other members at their defaults; a test then
// fills in just the values its case needs.
FieldRowValues row(QVFieldQueryType type, int op, int fieldId = 0)
{
    FieldRowValues v;
    v.queryType = type;
    v.op = op;
    v.fieldId = fieldId;
    return v;
}

std::shared_ptr<QVQField> field(int id, const QString &name, QVFieldType type = QVFieldType::QVFT_STRING)
{
    auto f = std::make_shared<QVQField>();
    f->ID = id;
    f->Name = name;
    f->FieldType = type;
    return f;
}

// The character format at the first occurrence of the text in the document.
QTextCharFormat formatAt(QTextDocument &document, const QString &text, int occurrence = 0)
{
    QTextCursor cursor(&document);
    for (int i = 0; i <= occurrence; ++i)
        cursor =
            document.find(text, cursor, QTextDocument::FindCaseSensitively | QTextDocument::FindWholeWords);
    // Text that is not found gives an empty format, so a colour or weight check on it fails
    // instead of reading some other word.
    if (cursor.isNull())
        return {};
    QTextCursor at(&document);
    // A cursor without a selection reports the format of the character before it, so it has to
    // stand one past the start to read the first letter.
    at.setPosition(cursor.selectionStart() + 1);
    return at.charFormat();
}

} // namespace

class TestListQueryCriteria : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldTextToInt_data();
    void fieldTextToInt();
    void numbersThatAreNotNumbersAreRefused();
    void fieldRowToCriteria_data();
    void fieldRowToCriteria();
    void parentheses_data();
    void parentheses();
    void missingSecondDateTakesTheRunMoment();
    void paging();
    void pagingStateFollowsTheResults();
    void fieldSummary_data();
    void fieldSummary();
    void preferenceSummaryAndHighlighting();
    void eventPaneEndsWithBlackWhere();
};

void TestListQueryCriteria::fieldTextToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("decimal") << "42" << 42;
    QTest::newRow("negative") << "-7" << -7;
    // The last entry shows that case and surrounding blanks do not matter.
    for (const char *yes : {"yes", "y", "true", "1", " TRUE "})
        QTest::newRow(yes) << QString::fromLatin1(yes) << 1;
    // The text is wrapped in a longer row name, so that each case can still be told apart in the
    // test output.
    for (const char *no : {"no", "n", "false", "0", ""})
        QTest::newRow(qPrintable(QStringLiteral("no: '%1'").arg(QString::fromLatin1(no))))
            << QString::fromLatin1(no) << 0;
}

void TestListQueryCriteria::fieldTextToInt()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(FieldTextToInt(text), value);
}

void TestListQueryCriteria::numbersThatAreNotNumbersAreRefused()
{
    QVERIFY_THROWS_EXCEPTION(EConvertError, FieldTextToInt(QStringLiteral("twelve")));
    // A mistyped decimal is refused instead of being sent as 0.
    QVERIFY_THROWS_EXCEPTION(EConvertError, FieldTextToDouble(QStringLiteral("1,2,3x")));
    QVERIFY_THROWS_EXCEPTION(EConvertError, FieldTextToDouble(QString()));
    QCOMPARE(FieldTextToDouble(QStringLiteral("2.5")), 2.5);
    // So is a count too large for an integer, or none at all.
    QVERIFY_THROWS_EXCEPTION(EConvertError, EventCountToInt(QStringLiteral("99999999999")));
    QVERIFY_THROWS_EXCEPTION(EConvertError, EventCountToInt(QString()));
    QCOMPARE(EventCountToInt(QStringLiteral("5")), 5);

    // The refusal must also come out of the conversion of a whole row, so that a mistyped value
    // never yields a criteria object.
    FieldRowValues decimal = row(QVFieldQueryType::QVQT_DECIMALFIELD, 0, 9);
    decimal.value1 = QStringLiteral("abc");
    QVERIFY_THROWS_EXCEPTION(EConvertError, fieldCriteriaFromValues(decimal));
    // A year is taken from typed text. None was entered, so the row is refused instead of being
    // sent with a year of 0.
    FieldRowValues year = row(QVFieldQueryType::QVQT_CREATED, 0);
    year.partCode = int(QVFieldSubType::QVFST_DATE_YEAR);
    QVERIFY_THROWS_EXCEPTION(EConvertError, fieldCriteriaFromValues(year));
}

// The row name tells the rule under test, and the columns hold the whole expected criteria apart
// from the sub type, which is compared with the input's part code.
void TestListQueryCriteria::fieldRowToCriteria_data()
{
    QTest::addColumn<FieldRowValues>("values");
    QTest::addColumn<int>("queryType");
    QTest::addColumn<int>("parameter");
    QTest::addColumn<int>("op");
    QTest::addColumn<QList<int>>("ivalue");
    QTest::addColumn<QStringList>("svalue");
    QTest::addColumn<bool>("hasDate1");

    FieldRowValues v = row(QVFieldQueryType::QVQT_ENABLED, 0);
    // The row offers "unsubscribed", but the criteria asks for "enabled", which is its opposite.
    // Position 0, true, therefore becomes parameter 0, and position 1 becomes 1.
    v.operatorPosition = 0;
    QTest::newRow("unsubscribed true sends 0") << v << 3 << 0 << 0 << QList<int>{} << QStringList{} << false;
    // Adding a row copies the values, so the same variable can be changed and used for the next
    // one.
    v.operatorPosition = 1;
    QTest::newRow("unsubscribed false sends 1") << v << 3 << 1 << 0 << QList<int>{} << QStringList{} << false;
    // This flag is not turned round: the default position, true, is sent as 1.
    v = row(QVFieldQueryType::QVQT_PREFERTEXT, 0);
    QTest::newRow("prefers text true sends 1") << v << 0 << 1 << 0 << QList<int>{} << QStringList{} << false;

    v = row(QVFieldQueryType::QVQT_NUMERICFIELD, 0, 12);
    // A word such as "yes" is accepted for a numeric field and becomes 1, by the rule tested in
    // fieldTextToInt.
    v.value1 = QStringLiteral("yes");
    QTest::newRow("boolean field as number") << v << 8 << 12 << 0 << QList<int>{1} << QStringList{} << false;
    v = row(QVFieldQueryType::QVQT_NUMERICFIELD, 10, 12);
    // With operator 10 the values come from the lines of the memo, one number for each line, and
    // not from value1.
    v.memoLines = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
    QTest::newRow("numeric in list") << v << 8 << 12 << 10 << QList<int>{1, 2, 3} << QStringList{} << false;

    v = row(QVFieldQueryType::QVQT_STRINGFIELD, 3, 5);
    // E-mail health is a number although the field is text: the query type changes from 11 to 8
    // and the value goes into IValue, not SValue.
    v.partCode = int(QVFieldSubType::QVFST_EMAIL_HEALTH);
    v.value1 = QStringLiteral("2");
    QTest::newRow("e-mail health is numeric") << v << 8 << 5 << 3 << QList<int>{2} << QStringList{} << false;
    // Operator 12, between, takes both values and keeps their order: "a" and then "m".
    v = row(QVFieldQueryType::QVQT_STRINGFIELD, 12, 5);
    v.value1 = QStringLiteral("a");
    v.value2 = QStringLiteral("m");
    QTest::newRow("text between") << v << 11 << 5 << 12 << QList<int>{} << QStringList{"a", "m"} << false;

    v = row(QVFieldQueryType::QVQT_CREATED, 2);
    v.date1 = QDateTime(QDate(2026, 3, 1), QTime(14, 5));
    QTest::newRow("whole date before") << v << 5 << 0 << 2 << QList<int>{0} << QStringList{} << true;
    // The same date with operator 12 leaves IValue empty, whereas the plain comparison above sends
    // a single 0 in it.
    v.op = 12;
    QTest::newRow("whole date between") << v << 5 << 0 << 12 << QList<int>{} << QStringList{} << true;
    v = row(QVFieldQueryType::QVQT_DATEFIELD, 12, 7);
    v.partCode = int(QVFieldSubType::QVFST_DATE_MONTH);
    // The month choices count from 0 and the criteria counts from 1, so 1 and 4 are sent as 2 and
    // 5, February and May.
    v.month1 = 1;
    v.month2 = 4;
    QTest::newRow("month range") << v << 7 << 7 << 12 << QList<int>{2, 5} << QStringList{} << false;
}

void TestListQueryCriteria::fieldRowToCriteria()
{
    QFETCH(FieldRowValues, values);
    QFETCH(int, queryType);
    QFETCH(int, parameter);
    QFETCH(int, op);
    QFETCH(QList<int>, ivalue);
    QFETCH(QStringList, svalue);
    QFETCH(bool, hasDate1);
    const auto c = fieldCriteriaFromValues(values);
    QCOMPARE(int(c->QueryType), queryType);
    QCOMPARE(c->Parameter, parameter);
    QCOMPARE(int(c->Operator), op);
    QCOMPARE(c->IValue, ivalue);
    QCOMPARE(c->SValue, svalue);
    // Checks whether a first date was set at all; its value is not compared.
    QCOMPARE(!isZeroDateTime(c->Date1), hasDate1);
    QCOMPARE(int(c->FieldSubType), values.partCode);
}

void TestListQueryCriteria::parentheses_data()
{
    // Two numbers stand for one row, so {2, 0, 0, 2} means that the first row opens two and the
    // second closes two.
    QTest::addColumn<QList<int>>("counts"); // open, close per row
    QTest::addColumn<bool>("mismatched");
    QTest::newRow("none") << QList<int>{0, 0, 0, 0} << false;
    QTest::newRow("(( then ))") << QList<int>{2, 0, 0, 2} << false;
    // A row's opening ones count before its closing ones, so a single row may enclose itself.
    QTest::newRow("one row (x)") << QList<int>{1, 1} << false;
    // Totals agree but the closing one comes first: refused.
    QTest::newRow(") then (") << QList<int>{0, 1, 1, 0} << true;
    // Three are opened, two in the first row and one in the second, and just two are closed.
    QTest::newRow("three against two") << QList<int>{2, 0, 1, 2} << true;
    QTest::newRow("unclosed at the end") << QList<int>{1, 0, 0, 0} << true;
}

void TestListQueryCriteria::parentheses()
{
    QFETCH(QList<int>, counts);
    QFETCH(bool, mismatched);
    QList<ParenCounts> rows;
    // Reads the counts in pairs; a single number left over at the end would be ignored.
    for (int i = 0; i + 1 < counts.size(); i += 2)
        rows.append({counts.at(i), counts.at(i + 1)});
    QCOMPARE(parenthesesMismatched(rows), mismatched);
}

void TestListQueryCriteria::missingSecondDateTakesTheRunMoment()
{
    // The run moment is passed in, so the result does not depend on the clock.
    const QDateTime now(QDate(2026, 12, 15), QTime(6, 14, 3));
    const QDateTime set(QDate(2026, 1, 2), QTime(3, 4, 5));
    // Three cases in one run: a date criteria without an end, one whose end is set, and one that
    // is no date criteria at all.
    auto open = std::make_shared<QVFieldCriteria>();
    open->QueryType = QVFieldQueryType::QVQT_DATEFIELD;
    auto closed = std::make_shared<QVFieldCriteria>();
    closed->QueryType = QVFieldQueryType::QVQT_LASTENGAGED;
    closed->Date2 = set;
    auto text = std::make_shared<QVFieldCriteria>();
    text->QueryType = QVFieldQueryType::QVQT_STRINGFIELD;

    ListCriteriaParts parts;
    parts.includeLists = {4, 5};
    parts.fieldCriteria = ArrayOfQVFieldCriteria{open, closed, text};
    const auto criteria = buildListCriteria(parts, now);
    QCOMPARE(criteria->IncludeLists, (QList<qint32>{4, 5}));
    QCOMPARE(criteria->FieldCriteria.size(), 3);
    // The missing end becomes the run moment, while the next line shows that an end already set is
    // kept.
    QCOMPARE(criteria->FieldCriteria.at(0)->Date2, now);
    QCOMPARE(criteria->FieldCriteria.at(1)->Date2, set);
    // A text criteria must not be given a date just because its second date is missing.
    QVERIFY(isZeroDateTime(criteria->FieldCriteria.at(2)->Date2));
    // Without event parts there is no event object at all, whereas the preferences are an empty
    // list.
    QVERIFY(!criteria->EventCriteria);
    QVERIFY(criteria->PreferenceCriteria.isEmpty());
}

void TestListQueryCriteria::paging()
{
    // 250 records at 100 a page need 2.5 pages, rounded up to 3. No records, or a negative count,
    // still make one page.
    QCOMPARE(pageCountFor(250, 100), 3);
    QCOMPARE(pageCountFor(0, 100), 1);
    QCOMPARE(pageCountFor(-1, 100), 1);
    // 230 records, "Next >" twice from the first page.
    PageWindow w{1, 100};
    // The next page starts one after the given end: 100 leads to 101..200, and 200 leads to
    // 201..300.
    w = nextPage(w.end, 100);
    w = nextPage(w.end, 100);
    QCOMPARE(w.start, 201);
    QCOMPARE(w.end, 300);
    // Page number from the first record: (201 - 1) / 100 + 1 = 3. At 50 a page the same record
    // gives 200 / 50 + 1 = 5.
    QCOMPARE(pageNumberOf(w.start, 100), 3);
    // From records 201..300, 50 per page shows page 5; 250 per page aligns to 1..250.
    QCOMPARE(resizedPage(201, 50).start, 201);
    QCOMPARE(pageNumberOf(201, 50), 5);
    // Pages start at fixed borders. With 250 a page, record 201 lies in the first one, so the
    // window moves back to 1 and does not start at 201.
    QCOMPARE(resizedPage(201, 250).start, 1);
    QCOMPARE(resizedPage(201, 250).end, 250);
    // "< Previous" from 21..40 with 50 per page.
    QCOMPARE(previousPage(21, 50).start, 1);
    // Going back 50 from record 21 would pass the beginning, so the start is held at 1, and the
    // page still has its full 50 records.
    QCOMPARE(previousPage(21, 50).end, 50);
    // Input below the range or not a number leads to page 1, and a number beyond the last page
    // leads to that page, so the result lies within 1..3.
    QCOMPARE(gotoPageNumber(QStringLiteral("0"), 3), 1);
    QCOMPARE(gotoPageNumber(QStringLiteral("-4"), 3), 1);
    QCOMPARE(gotoPageNumber(QStringLiteral("abc"), 3), 1);
    QCOMPARE(gotoPageNumber(QStringLiteral("9"), 3), 3);
    // The reverse of pageNumberOf: (3 - 1) * 100 + 1 = 201.
    QCOMPARE(pageWindow(3, 100).start, 201);
    // The column widens with the digits of the highest row number: rows up to 20 need 22, rows up
    // to 101 need 30.
    QCOMPARE(rowNumberColumnWidth(1, 20), 22);
    QCOMPARE(rowNumberColumnWidth(1, 101), 30);
}

// The results' paging state through a run of 230 records, as the window's buttons move it.
void TestListQueryCriteria::pagingStateFollowsTheResults()
{
    ListQueryPaging paging;
    // The total has to be known before setPageSize, which works out the page count from it: 230 at
    // 100 a page makes 3.
    paging.ResultCount = 230;
    paging.moveTo(pageWindow(1, 100));
    paging.setPageSize(100);
    QCOMPARE(paging.PageCount, 3);
    // next works out the following window from the current state, and moveTo takes it up, so each
    // step needs both calls.
    paging.moveTo(paging.next(100));
    paging.moveTo(paging.next(100));
    QCOMPARE(paging.StartIndex, 201);
    // The end is that of a full page and is not cut to the 230 records there are.
    QCOMPARE(paging.EndIndex, 300);
    QCOMPARE(paging.pageNumber(100), 3);
    // 50 per page from there: records 201..250, page 5 of 5.
    paging.setPageSize(50);
    // The window is aligned to the new size separately from the page count: 230 / 50 rounds up to
    // 5 pages, and record 201 begins the fifth.
    paging.moveTo(paging.resized(50));
    QCOMPARE(paging.PageCount, 5);
    QCOMPARE(paging.StartIndex, 201);
    QCOMPARE(paging.EndIndex, 250);
    QCOMPARE(paging.pageNumber(50), 5);
    paging.moveTo(paging.previous(50));
    QCOMPARE(paging.StartIndex, 151);
    QCOMPARE(paging.EndIndex, 200);
    // A removed record lowers the total; the pages are counted again at the next run or resize.
    paging.removeRecord();
    QCOMPARE(paging.ResultCount, 229);
    QCOMPARE(paging.PageCount, 5);
}

void TestListQueryCriteria::fieldSummary_data()
{
    QTest::addColumn<std::shared_ptr<QVFieldCriteria>>("criteria");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QStringList>("lines");

    auto city = std::make_shared<QVFieldCriteria>();
    city->QueryType = QVFieldQueryType::QVQT_STRINGFIELD;
    // Parameter holds the field's ID, which is looked up among the fields that fieldSummary
    // supplies: 1 is City, 2 Birthday and 3 Score.
    city->Parameter = 1;
    city->Operator = QVSQLOperator::QVSQ_CONTAINS;
    city->SValue = {QStringLiteral("Spring")};
    city->Combine = QVCombine::QVCM_AND;
    // The expected lines are compared exactly, so the doubled and trailing blanks are part of the
    // format.
    QTest::newRow("text contains") << city << ""
                                   << "" << QStringList{QStringLiteral(" City  contains 'Spring'   AND ")};

    auto birthday = std::make_shared<QVFieldCriteria>();
    birthday->QueryType = QVFieldQueryType::QVQT_DATEFIELD;
    birthday->Parameter = 2;
    birthday->FieldSubType = QVFieldSubType::QVFST_DATE_MONTH;
    // Months in a criteria count from 1, so 3 is written as March.
    birthday->IValue = {3};
    QTest::newRow("month equal") << birthday << ""
                                 << ""
                                 << QStringList{QStringLiteral(" Birthday  [Month]   equal to  March ")};

    auto in = std::make_shared<QVFieldCriteria>();
    in->QueryType = QVFieldQueryType::QVQT_NUMERICFIELD;
    in->Parameter = 3;
    in->Operator = QVSQLOperator::QVSQ_IN;
    in->IValue = {1, 2, 3};
    QTest::newRow("numeric in") << in << ""
                                << "" << QStringList{QStringLiteral(" Score  in  { 1, 2, 3 } ")};
    // A copy of the object and not of the pointer, so clearing its values leaves the row above
    // unchanged.
    auto empty = std::make_shared<QVFieldCriteria>(*in);
    empty->IValue.clear();
    QTest::newRow("numeric in, no values") << empty << ""
                                           << "" << QStringList{QStringLiteral(" Score  in   } ")};

    auto created = std::make_shared<QVFieldCriteria>();
    created->QueryType = QVFieldQueryType::QVQT_CREATED;
    created->Operator = QVSQLOperator::QVSQ_BETWEEN;
    created->Date1 = QDateTime(QDate(2026, 1, 2), QTime(0, 0));
    created->Date2 = QDateTime(QDate(2026, 2, 3), QTime(0, 0));
    created->Combine = QVCombine::QVCM_OR;
    // The expected dates are formatted with the default locale, so the case does not depend on the
    // date format of the machine it runs on.
    const QLocale locale;
    QTest::newRow("created between, two lines")
        << created << "("
        << ")"
        << QStringList{QStringLiteral(" ( Created between ") +
                           locale.toString(QDate(2026, 1, 2), QLocale::ShortFormat) +
                           QStringLiteral(" and ") + locale.toString(QDate(2026, 2, 3), QLocale::ShortFormat),
                       QStringLiteral(" )   OR ")};

    auto flag = std::make_shared<QVFieldCriteria>();
    flag->QueryType = QVFieldQueryType::QVQT_VERIFIEDFLASH;
    flag->Parameter = 0;
    QTest::newRow("flag phrase kept as written")
        << flag << ""
        << "" << QStringList{QStringLiteral(" Verified Flash is  is false ")};

    auto gone = std::make_shared<QVFieldCriteria>(*city);
    // No field has ID 99. The name is left out, and the rest of the line is still written.
    gone->Parameter = 99;
    gone->Combine = QVCombine::QVCM_NONE;
    QTest::newRow("field no longer known") << gone << ""
                                           << "" << QStringList{QStringLiteral("  contains 'Spring' ")};

    auto domain = std::make_shared<QVFieldCriteria>();
    domain->QueryType = QVFieldQueryType::QVQT_STRINGFIELD;
    domain->Parameter = 1;
    domain->FieldSubType = QVFieldSubType::QVFST_EMAIL_DOMAIN;
    domain->Operator = QVSQLOperator::QVSQ_BETWEEN;
    domain->SValue = {QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("e-mail part between writes the word only")
        << domain << ""
        << "" << QStringList{QStringLiteral(" City  [Domain]  between  ")};
}

void TestListQueryCriteria::fieldSummary()
{
    QFETCH(std::shared_ptr<QVFieldCriteria>, criteria);
    QFETCH(QString, open);
    QFETCH(QString, close);
    QFETCH(QStringList, lines);
    // The IDs here must match the Parameter values in the data rows, 99 being absent on purpose
    // for the unknown field.
    const ArrayOfQVQField fields = {field(1, QStringLiteral("City")), field(2, QStringLiteral("Birthday")),
                                    field(3, QStringLiteral("Score"))};
    QCOMPARE(fieldSummaryLines({criteria, open, close}, fields), lines);
}

void TestListQueryCriteria::preferenceSummaryAndHighlighting()
{
    auto newsletter = std::make_shared<MHPreference>();
    newsletter->ID = 1;
    newsletter->Name = QStringLiteral("Newsletter");
    auto offers = std::make_shared<MHPreference>();
    offers->ID = 2;
    offers->Name = QStringLiteral("Offers");
    auto first = std::make_shared<QVPreferenceCriteria>();
    first->Parameter = 1;
    // Value 1 is written as "is true", and the 2 given to the second criteria as "is not set".
    first->Value = 1;
    first->Combine = QVCombine::QVCM_AND;
    auto second = std::make_shared<QVPreferenceCriteria>();
    second->Parameter = 2;
    second->Value = 2;

    QTextDocument document;
    SummaryPane pane(&document);
    // Each row carries its own parentheses, and the preference names are found by ID in the last
    // argument.
    writePreferenceSummary(pane, {{first, "(", ")"}, {second, "", ""}}, {newsletter, offers});
    // The pane's text may separate paragraphs with Qt's own separator character; turning it into a
    // line break first lets the lines be compared whatever separator is used.
    QCOMPARE(
        pane.text().split(QChar(QChar::ParagraphSeparator)).join(QLatin1Char('\n')).split(QLatin1Char('\n')),
        (QStringList{QStringLiteral(" Where"), QStringLiteral(" (Newsletter is true)   AND "),
                     QStringLiteral(" Offers is not set ")}));
    // The joining word is blue and bold; "Newsletter" merely holds no whole word of the tables.
    QCOMPARE(formatAt(document, QStringLiteral("AND")).foreground().color(), SummaryBlue);
    QCOMPARE(formatAt(document, QStringLiteral("AND")).fontWeight(), int(QFont::Bold));
    // A phrase of two words is highlighted as a whole, not just single words.
    QCOMPARE(formatAt(document, QStringLiteral("is true")).foreground().color(), SummaryBlue);

    // "and" inside a longer word is left alone.
    QTextDocument words;
    SummaryPane plain(&words);
    plain.appendLine(QStringLiteral("Sandy and Andrew"));
    plain.FormatRichText(QStringLiteral("and"), SummaryBlue, HighlightStyle::Bold);
    // The search in formatAt is for whole words in the given case too, so this finds the middle
    // word and neither of the names.
    QCOMPARE(formatAt(words, QStringLiteral("and")).foreground().color(), SummaryBlue);
    QVERIFY(formatAt(words, QStringLiteral("Sandy")).foreground().color() != SummaryBlue);
    QVERIFY(formatAt(words, QStringLiteral("Andrew")).foreground().color() != SummaryBlue);

    // With no rows the pane holds one blank.
    writePreferenceSummary(pane, {}, {newsletter});
    // The pane still held the earlier summary, so this also shows that writing starts by removing
    // the old text.
    QCOMPARE(pane.text(), QStringLiteral(" "));
}

void TestListQueryCriteria::eventPaneEndsWithBlackWhere()
{
    auto opened = std::make_shared<QVQEvent>();
    opened->ID = 7;
    opened->Name = QStringLiteral("Opened");
    auto c = std::make_shared<QVEventCriteria>();
    // Matches the ID of the event above; the summary takes the name "Opened" from the list of
    // events and not from the criteria.
    c->EventID = 7;
    c->Operator = QVOperator::QVOP_GREATERTHAN;
    c->Operand = 2;
    EventSummaryInput input;
    input.creatives = {{QStringLiteral("Spring"), QStringLiteral("Sale")}};
    input.users = {QStringLiteral("alice")};
    input.from = QDateTime(QDate(2026, 1, 1), QTime(0, 0));
    input.to = QDateTime(QDate(2026, 2, 1), QTime(0, 0));
    input.rows = {{c, QString(), QString()}};
    input.events = {opened};
    QTextDocument document;
    SummaryPane pane(&document);
    writeEventSummary(pane, input);
    QVERIFY(pane.text().contains(QStringLiteral(" Data Range:")));
    QVERIFY(pane.text().contains(QStringLiteral(" Opened  greater than 2 ")));
    // "Where" has to be bold but black, unlike the words that the summaries highlight in blue, so
    // both properties are checked.
    const QTextCharFormat where = formatAt(document, QStringLiteral("Where"));
    QCOMPARE(where.foreground().color(), QColor(Qt::black));
    QCOMPARE(where.fontWeight(), int(QFont::Bold));

    // Without event rows the pane stays empty.
    writeEventSummary(pane, EventSummaryInput{});
    // The same pane held a full summary before, so an input without rows has to clear it and not
    // merely write nothing.
    QCOMPARE(pane.text(), QString());
}

// Creates the application object before the tests run; text documents need one for their fonts.
QTEST_MAIN(TestListQueryCriteria)
#include "tst_listquerycriteria.moc"
