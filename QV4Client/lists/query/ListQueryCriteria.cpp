/*
 * Turns what the wizard's rows hold into the criteria objects a query is sent with, and does the
 * page arithmetic for its results. A row's plain values go through the FromValues functions, which
 * read typed text and throw EConvertError when it does not read; buildListCriteria then joins the
 * finished rows with the chosen lists and fills in missing second dates. The word tables are the
 * one piece of shared state: translateListQueryWords rewrites them in place, and PartFromText
 * compares against whatever language they hold at that moment. The paging functions are pure and
 * count records and pages from 1.
 */
#include "lists/query/ListQueryCriteria.h"

#include "foundation/Translate.h"
#include "server/TextHelpers.h"

#include <QLocale>

using namespace QVWebServices;

namespace {

const QStringList operatorSource = {QStringLiteral("less than"),   QStringLiteral("greater than"),
                                    QStringLiteral("starts with"), QStringLiteral("does not start with"),
                                    QStringLiteral("ends with"),   QStringLiteral("does not ends with"),
                                    QStringLiteral("in"),          QStringLiteral("not in"),
                                    QStringLiteral("equal to"),    QStringLiteral("not equal to"),
                                    QStringLiteral("contains"),    QStringLiteral("does not contain"),
                                    QStringLiteral("between"),     QStringLiteral("not in between"),
                                    QStringLiteral("is true"),     QStringLiteral("is not true"),
                                    QStringLiteral("is false"),    QStringLiteral("is not false"),
                                    QStringLiteral("before"),      QStringLiteral("after")};
const QStringList combineSource = {QStringLiteral("Where"), QStringLiteral("and"), QStringLiteral("or")};
// The position of a word is its part code, from 1 for User to 8 for Days From Now, so entries must
// not be moved or dropped. Entry 0 stays empty for a row that queries the whole field.
const QStringList partSource = {QString(),
                                QStringLiteral("User"),
                                QStringLiteral("Domain"),
                                QStringLiteral("Health"),
                                QStringLiteral("Year"),
                                QStringLiteral("Month"),
                                QStringLiteral("Day"),
                                QStringLiteral("Time"),
                                QStringLiteral("Days From Now")};

// Copied from the English source on the first call, so the table can be read before
// translateListQueryWords has run. The reference is writable because the translation replaces the
// contents of this same list.
QStringList &operatorWords()
{
    static QStringList words = operatorSource;
    return words;
}
QStringList &combineWords()
{
    static QStringList words = combineSource;
    return words;
}
QStringList &partWords()
{
    static QStringList words = partSource;
    return words;
}

// An empty word is passed through untranslated, which keeps entry 0 of the part table empty in
// whatever language is used.
QStringList translated(const QStringList &source)
{
    QStringList result;
    for (const QString &word : source)
        result.append(word.isEmpty() ? word : TranslateText(word));
    return result;
}

// Comparisons 0 to 9 take one value. For text fields this includes the starts, ends and contains
// forms (4 to 9), while numbers and dates take a single value for 0 to 3 alone.
bool isSingle(int op)
{
    return op >= 0 && op <= 9;
}
bool isList(int op)
{
    return op == int(QVSQLOperator::QVSQ_IN) || op == int(QVSQLOperator::QVSQ_NOTIN);
}
bool isRange(int op)
{
    return op == int(QVSQLOperator::QVSQ_BETWEEN) || op == int(QVSQLOperator::QVSQ_NOTBETWEEN);
}

// Stricter than FieldTextToInt: a word such as "yes" is refused here, because a year, a day or a
// number of days has no true/false reading. The message quotes the text as typed, blanks included.
int decimalInteger(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

} // namespace

const QStringList &OperatorWords()
{
    return operatorWords();
}
const QStringList &CombineWords()
{
    return combineWords();
}
const QStringList &PartWords()
{
    return partWords();
}

void translateListQueryWords()
{
    // From the English source each time, so that a second wizard does not translate a translation.
    operatorWords() = translated(operatorSource);
    // The assignment keeps the list object itself, so a reference from CombineWords() stays good
    // and shows the new words. A reference to a single word in it does not survive.
    combineWords() = translated(combineSource);
    partWords() = translated(partSource);
}

// Boolean list fields are queried as numeric ones, which is why a true/false word is accepted
// where a number is expected. Text that does not fit an int, such as "1.5" or a number too large,
// also falls through to TextToBool.
int FieldTextToInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (ok)
        return value;
    return TextToBool(text) ? 1 : 0;
}

// The user's locale is tried first and wins when both forms would read: under a German locale
// "1.234" is 1234, since the point groups thousands there, and the C form is never asked.
double FieldTextToDouble(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    double value = QLocale().toDouble(trimmed, &ok);
    if (!ok)
        value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

// An empty box fails as well, because toInt does not accept empty text, so an event row without a
// count cannot become criteria.
int EventCountToInt(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok || value < 0)
        throw EConvertError(QStringLiteral("'%1' is not a valid count").arg(text));
    return value;
}

// Blanks around a value are kept, since they may matter in a text comparison; trimming only
// decides whether a line counts. "a\r\n\r\n b\n" gives "a" and " b".
QStringList valueListLines(const QString &text)
{
    QStringList values;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            values.append(line);
    }
    return values;
}

// The text must come from the same translation as the table, as the part boxes' captions do. The
// search starts at 1 because entry 0 is the empty word, and if two words translate alike the lower
// code is returned.
int PartFromText(const QString &text)
{
    const QStringList &words = PartWords();
    for (int i = 1; i < words.size(); ++i) {
        if (words.at(i) == text)
            return i;
    }
    return 0;
}

// Types without a case of their own become text rows. An email field queried by its health is
// still a text row here, although its criteria are numeric.
FieldRowKind fieldRowKind(QVFieldQueryType type)
{
    switch (type) {
    case QVFieldQueryType::QVQT_PREFERTEXT:
    case QVFieldQueryType::QVQT_VERIFIEDFLASH:
    case QVFieldQueryType::QVQT_VERIFIEDHTML:
    case QVFieldQueryType::QVQT_ENABLED:
    case QVFieldQueryType::QVQT_RSSONLY:
        return FieldRowKind::TrueFalse;
    case QVFieldQueryType::QVQT_CREATED:
    case QVFieldQueryType::QVQT_MODIFIED:
    case QVFieldQueryType::QVQT_DATEFIELD:
    case QVFieldQueryType::QVQT_LASTENGAGED:
        return FieldRowKind::Date;
    case QVFieldQueryType::QVQT_NUMERICFIELD:
    case QVFieldQueryType::QVQT_DECIMALFIELD:
        return FieldRowKind::Numeric;
    default:
        return FieldRowKind::Text;
    }
}

// These are the four types that fieldRowKind treats as dates; a new date type has to be added in
// both places.
bool takesRunMomentAsDate2(QVFieldQueryType type)
{
    return type == QVFieldQueryType::QVQT_CREATED || type == QVFieldQueryType::QVQT_MODIFIED ||
           type == QVFieldQueryType::QVQT_DATEFIELD || type == QVFieldQueryType::QVQT_LASTENGAGED;
}

std::optional<QVFieldQueryType> queryTypeForField(QVFieldType type)
{
    switch (type) {
    case QVFieldType::QVFT_EMAIL:
    case QVFieldType::QVFT_STRING:
    case QVFieldType::QVFT_TEXT:
    case QVFieldType::QVFT_UNICODE:
        return QVFieldQueryType::QVQT_STRINGFIELD;
    case QVFieldType::QVFT_NUMERIC:
    case QVFieldType::QVFT_BOOLEAN:
        return QVFieldQueryType::QVQT_NUMERICFIELD;
    case QVFieldType::QVFT_DATE:
        return QVFieldQueryType::QVQT_DATEFIELD;
    case QVFieldType::QVFT_DECIMAL:
        return QVFieldQueryType::QVQT_DECIMALFIELD;
    default:
        return std::nullopt;
    }
}

// The day 30 December 1899 itself counts as unset whatever its time of day, and so does anything
// earlier or an invalid value.
bool isZeroDateTime(const QDateTime &value)
{
    return !value.isValid() || value.date() <= QDate(1899, 12, 30);
}

std::shared_ptr<QVFieldCriteria> fieldCriteriaFromValues(const FieldRowValues &row)
{
    auto c = std::make_shared<QVFieldCriteria>();
    c->QueryType = row.queryType;
    c->FieldSubType = QVFieldSubType(row.partCode);
    c->OpenParenthesis = row.openCount;
    c->CloseParenthesis = row.closeCount;
    c->Combine = QVCombine(row.combine);
    // Health is a number although the row's field is text. The type is replaced before the switch
    // so that the numeric branch reads the typed values as integers and not as strings.
    if (row.partCode == int(QVFieldSubType::QVFST_EMAIL_HEALTH))
        c->QueryType = QVFieldQueryType::QVQT_NUMERICFIELD;
    const int op = row.op;

    switch (c->QueryType) {
    case QVFieldQueryType::QVQT_PREFERTEXT:
    case QVFieldQueryType::QVQT_VERIFIEDFLASH:
    case QVFieldQueryType::QVQT_VERIFIEDHTML:
    case QVFieldQueryType::QVQT_RSSONLY:
        // True/false rows carry their answer in Parameter, taken from the position of the
        // comparison: both entries have the same operator ordinal, so op could not tell them
        // apart.
        c->Parameter = row.operatorPosition == 0 ? 1 : 0;
        c->Operator = QVSQLOperator::QVSQ_EQUAL;
        break;
    case QVFieldQueryType::QVQT_ENABLED:
        // Reversed against the other flags, because this type is offered as "Unsubscribed":
        // position 0, "true", asks for recipients whose enabled flag is 0.
        c->Parameter = row.operatorPosition == 0 ? 0 : 1;
        c->Operator = QVSQLOperator::QVSQ_EQUAL;
        break;
    case QVFieldQueryType::QVQT_NUMERICFIELD:
        c->Parameter = row.fieldId;
        c->Operator = QVSQLOperator(op);
        if (op <= 3)
            c->IValue = {FieldTextToInt(row.value1)};
        else if (isList(op))
            for (const QString &line : row.memoLines)
                c->IValue.append(FieldTextToInt(line));
        else if (isRange(op))
            c->IValue = {FieldTextToInt(row.value1), FieldTextToInt(row.value2)};
        break;
    case QVFieldQueryType::QVQT_DECIMALFIELD:
        c->Parameter = row.fieldId;
        c->Operator = QVSQLOperator(op);
        if (op <= 3)
            c->DValue = {FieldTextToDouble(row.value1)};
        else if (isList(op))
            for (const QString &line : row.memoLines)
                c->DValue.append(FieldTextToDouble(line));
        else if (isRange(op))
            c->DValue = {FieldTextToDouble(row.value1), FieldTextToDouble(row.value2)};
        break;
    case QVFieldQueryType::QVQT_STRINGFIELD:
        c->Parameter = row.fieldId;
        c->Operator = QVSQLOperator(op);
        if (isSingle(op))
            c->SValue = {row.value1};
        else if (isList(op))
            c->SValue = row.memoLines;
        else if (isRange(op))
            c->SValue = {row.value1, row.value2};
        break;
    case QVFieldQueryType::QVQT_CREATED:
    case QVFieldQueryType::QVQT_MODIFIED:
    case QVFieldQueryType::QVQT_LASTENGAGED:
    case QVFieldQueryType::QVQT_DATEFIELD: {
        // The built-in dates belong to the recipient and not to a list field, so they carry no
        // field identifier.
        c->Parameter = c->QueryType == QVFieldQueryType::QVQT_DATEFIELD ? row.fieldId : 0;
        c->Operator = QVSQLOperator(op);
        const auto part = QVFieldSubType(row.partCode);
        const bool counted = part == QVFieldSubType::QVFST_DATE_YEAR ||
                             part == QVFieldSubType::QVFST_DATE_DAY ||
                             part == QVFieldSubType::QVFST_DATE_DAYSFROMNOW;
        if (part == QVFieldSubType::QVFST_NA) {
            // Without a part both moments are passed on whatever the comparison is; the single
            // comparisons add one zero to IValue.
            c->Date1 = row.date1;
            c->Date2 = row.date2;
            if (op <= 3)
                c->IValue = {0};
        } else if (op <= 3) {
            if (counted)
                c->IValue = {decimalInteger(row.value1)};
            else if (part == QVFieldSubType::QVFST_DATE_MONTH)
                c->IValue = {row.month1 + 1};
            else if (part == QVFieldSubType::QVFST_DATE_TIME) {
                c->IValue = {0};
                c->Date1 = row.date1;
            }
        } else if (isRange(op)) {
            if (counted)
                c->IValue = {decimalInteger(row.value1), decimalInteger(row.value2)};
            else if (part == QVFieldSubType::QVFST_DATE_MONTH)
                c->IValue = {row.month1 + 1, row.month2 + 1};
            else if (part == QVFieldSubType::QVFST_DATE_TIME) {
                c->Date1 = row.date1;
                c->Date2 = row.date2;
            }
        }
        break;
    }
    default:
        break;
    }
    return c;
}

std::shared_ptr<QVPreferenceCriteria> preferenceCriteriaFromValues(const PreferenceRowValues &row)
{
    auto c = std::make_shared<QVPreferenceCriteria>();
    c->Parameter = row.preferenceId;
    // A row without a value stops here, so its other members keep the defaults of a new criteria
    // object.
    if (!row.offersValue)
        return c;
    c->OpenParenthesis = row.openCount;
    c->CloseParenthesis = row.closeCount;
    c->Combine = QVCombine(row.combine);
    c->Value = row.value;
    return c;
}

std::shared_ptr<QVEventCriteria> eventCriteriaFromValues(const EventRowValues &row)
{
    auto c = std::make_shared<QVEventCriteria>();
    c->EventID = row.eventId;
    c->OpenParenthesis = row.openCount;
    c->CloseParenthesis = row.closeCount;
    c->Operator = QVOperator(row.op);
    c->Operand = EventCountToInt(row.count);
    c->Combine = QVCombine(row.combine);
    return c;
}

bool parenthesesMismatched(const QList<ParenCounts> &rows)
{
    int depth = 0;
    for (const ParenCounts &row : rows) {
        // A row's opening brackets are counted before its closing ones, so "(" and ")" on one row
        // cancel out. Counts of 0/1 followed by 1/0 add up to zero but are still mismatched,
        // because the depth falls to -1 on the first row.
        depth += row.open;
        depth -= row.close;
        if (depth < 0)
            return true;
    }
    return depth != 0;
}

void fillMissingDate2(QVFieldCriteria &row, const QDateTime &now)
{
    if (takesRunMomentAsDate2(row.QueryType) && isZeroDateTime(row.Date2))
        row.Date2 = now;
}

std::shared_ptr<QVListCriteria> buildListCriteria(const ListCriteriaParts &parts, const QDateTime &now)
{
    auto criteria = std::make_shared<QVListCriteria>();
    criteria->IncludeLists = parts.includeLists;
    criteria->ExcludeLists = parts.excludeLists;
    if (parts.fieldCriteria) {
        for (const auto &row : *parts.fieldCriteria) {
            if (!row)
                continue;
            // The row is shared and not copied, so the filled-in date is also seen by whoever else
            // holds it. Null rows are left out.
            fillMissingDate2(*row, now);
            criteria->FieldCriteria.append(row);
        }
    }
    if (parts.preferenceCriteria)
        criteria->PreferenceCriteria = *parts.preferenceCriteria;
    criteria->EventCriteria = parts.eventCriteria;
    return criteria;
}

int pageCountFor(int resultCount, int pageSize)
{
    if (resultCount <= 0 || pageSize <= 0)
        return 1;
    // Rounds up: 250 records at 100 a page give 349 / 100 = 3 pages. An empty result still has one
    // page.
    return std::max(1, (resultCount + pageSize - 1) / pageSize);
}

int pageNumberOf(int startIndex, int pageSize)
{
    if (startIndex <= 1 || pageSize <= 0)
        return 1;
    return (startIndex - 1) / pageSize + 1;
}

PageWindow previousPage(int startIndex, int pageSize)
{
    // Limited to record 1, so going back from 51 with 100 a page shows 1 to 100. As in the other
    // window functions, the end is not limited to the number of records found.
    const int start = std::max(1, startIndex - pageSize);
    return {start, start + pageSize - 1};
}

PageWindow nextPage(int endIndex, int pageSize)
{
    const int start = endIndex + 1;
    return {start, start + pageSize - 1};
}

PageWindow resizedPage(int startIndex, int pageSize)
{
    int start = startIndex;
    // After a change of page size the start moves back to a page boundary, so the record that was
    // on top stays visible: from 101 with 30 a page, 100 / 30 = 3 gives the window 91 to 120.
    if (start > 1 && pageSize > 0 && (start - 1) % pageSize != 0)
        start = ((start - 1) / pageSize) * pageSize + 1;
    return {start, start + pageSize - 1};
}

int gotoPageNumber(const QString &text, int pageCount)
{
    bool ok = false;
    int page = text.trimmed().toInt(&ok, 10);
    if (!ok)
        page = 1;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow.
    return std::clamp(page, 1, std::max(1, pageCount));
}

PageWindow pageWindow(int page, int pageSize)
{
    const int start = (page - 1) * pageSize + 1;
    return {start, start + pageSize - 1};
}

int rowNumberColumnWidth(int startIndex, int rowCount)
{
    // Records 101 to 200 end in a three-digit number, which gives 8 * 3 + 6 = 30 pixels.
    return 8 * int(QString::number(startIndex + rowCount - 1).size()) + 6;
}
