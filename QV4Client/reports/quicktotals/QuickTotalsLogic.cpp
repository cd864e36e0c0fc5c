/*
 * Holds the rules behind the quick totals windows as functions on plain values: the group-by
 * items, the built-in columns, the column order, date texts, report criteria and schedule texts.
 * BuildSummaryCriteria brings most of them together, turning group boxes, the shown rows of a
 * ColumnList and a date choice into one server request. ColumnList is the only part that keeps
 * changing state. Its shown items hold the positions 0 to rowCount() - 1, each once, and its
 * methods rely on that.
 */
#include "reports/quicktotals/QuickTotalsLogic.h"

#include "foundation/Translate.h"
#include "server/TextHelpers.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <array>

using namespace QVWebServices;

namespace {

// One entry of the group-by boxes. The type is empty for "Not Used", which stands for no grouping
// at all.
struct GroupItem
{
    const char *key;
    const char *text;
    std::optional<QVRGroupType> type;
};

// An entry's place in this table is its item number, which DomainsItem, FieldItem, VariableItem
// and the bare 15 in GroupTypeFromText depend on. Keys cannot be worked out from the number: item
// 15 has the key "cbItems16". The table must have exactly GroupByItemCount entries, since missing
// ones would hold null texts.
const std::array<GroupItem, GroupByItemCount> &groupItems()
{
    static const std::array<GroupItem, GroupByItemCount> items{{
        {"cbItems0", "Not Used", std::nullopt},
        {"cbItems1", "Deployment", QVRGroupType::QVGT_DEPLOYMENT},
        {"cbItems2", "Creative", QVRGroupType::QVGT_CREATIVE},
        {"cbItems3", "Domains", QVRGroupType::QVGT_DOMAIN},
        {"cbItems4", "Sender", QVRGroupType::QVGT_SENDER},
        {"cbItems5", "Content", QVRGroupType::QVGT_TEMPLATE},
        {"cbItems6", "Platform", QVRGroupType::QVGT_PLATFORM},
        {"cbItems7", "Browser", QVRGroupType::QVGT_BROWSER},
        {"cbItems8", "Category", QVRGroupType::QVGT_CATEGORY},
        {"cbItems9", "Hour of Day", QVRGroupType::QVGT_HOUROFDAY},
        {"cbItems10", "Day of Week", QVRGroupType::QVGT_DAYOFWEEK},
        {"cbItems11", "Day of Month", QVRGroupType::QVGT_DAYOFMONTH},
        {"cbItems12", "Day of Year", QVRGroupType::QVGT_DAYOFYEAR},
        {"cbItems13", "Week of Year", QVRGroupType::QVGT_WEEK},
        {"cbItems14", "Month of Year", QVRGroupType::QVGT_MONTH},
        {"cbItems16", "List", QVRGroupType::QVGT_LIST},
        {"cbItems17", "Field", QVRGroupType::QVGT_FIELD},
        {"cbItems18", "Variable", QVRGroupType::QVGT_VARIABLE},
    }};
    return items;
}

QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmQuickTotals", key, QString::fromLatin1(text));
}

// Makes one operand with its parentheses and the operator that links it to the next part. The
// defaults describe an operand that stands alone.
std::shared_ptr<QVRExpressionPart> operandPart(QVRCountType count, ArrayOfInt ids, int open = 0,
                                               int close = 0, QVROperator op = QVROperator::QVRO_NONE)
{
    auto part = std::make_shared<QVRExpressionPart>();
    part->OpenPars = open;
    part->ClosePars = close;
    part->Operand = std::make_shared<QVROperand>();
    part->Operand->CountType = count;
    part->Operand->EventIDs = std::move(ids);
    part->Operator = op;
    return part;
}

// The name is kept in English here; BuildSummaryCriteria translates it when it makes the column
// title.
std::shared_ptr<QVSummaryColumn> column(const char *name, QVSummaryColumnFormat format,
                                        ArrayOfQVRExpressionPart expression)
{
    auto c = std::make_shared<QVSummaryColumn>();
    c->Name = QString::fromLatin1(name);
    c->Format = format;
    c->Expression = std::move(expression);
    return c;
}

// A built-in or action column counts one operand: its first action marks the row's icon.
qint32 firstActionOfSinglePart(const QVSummaryColumn *column)
{
    // Gives -1 for a calculated column, so "Complaint Rate" with its two parts has no icon action,
    // while "Message Submitted" with {1, 15} gives 1.
    if (!column || column->Expression.size() != 1 || !column->Expression.first() ||
        !column->Expression.first()->Operand || column->Expression.first()->Operand->EventIDs.isEmpty())
        return -1;
    return column->Expression.first()->Operand->EventIDs.first();
}

} // namespace

QString groupByItemEnglish(int item)
{
    return item >= 0 && item < GroupByItemCount ? QString::fromLatin1(groupItems()[item].text) : QString();
}

// Gives an empty string rather than null for an unknown item, so the result can be used as text
// without a test.
const char *groupByItemKey(int item)
{
    return item >= 0 && item < GroupByItemCount ? groupItems()[item].key : "";
}

// The texts come in table order, so a box filled from this list has indexes equal to the item
// numbers.
QStringList groupByItemTexts()
{
    QStringList texts;
    for (const GroupItem &item : groupItems())
        texts.append(phrase(item.key, item.text));
    return texts;
}

// An empty result has two meanings: the number is out of range, or the item is "Not Used".
std::optional<QVRGroupType> groupTypeOfItem(int item)
{
    if (item < 0 || item >= GroupByItemCount)
        return std::nullopt;
    return groupItems()[item].type;
}

int GroupTypeToItemIndex(QVRGroupType type)
{
    for (int i = 0; i < GroupByItemCount; ++i) {
        // An empty optional never equals a type, so "Not Used" is never returned here.
        if (groupItems()[i].type == type)
            return i;
    }
    return -1;
}

// Finds the type from the shown text alone, for boxes without a usable item number. It compares
// with translated phrases, so the text must be in the current language.
std::optional<QVRGroupType> GroupTypeFromText(const QString &text)
{
    std::optional<QVRGroupType> type;
    // The items without a parameter are told by their whole text.
    for (int i = 1; i <= 14; ++i) {
        // "Domains" is left out because its text may carry a parameter in brackets, which a
        // comparison of the whole text would miss. The second loop finds it.
        if (i != DomainsItem && text == phrase(groupItems()[i].key, groupItems()[i].text))
            type = groupItems()[i].type;
    }
    const std::pair<int, QVRGroupType> contained[] = {{VariableItem, QVRGroupType::QVGT_VARIABLE},
                                                      {FieldItem, QVRGroupType::QVGT_FIELD},
                                                      {DomainsItem, QVRGroupType::QVGT_DOMAIN},
                                                      {15, QVRGroupType::QVGT_LIST}};
    // A later match replaces an earlier one, so the order of the table decides: List wins over
    // Domains, Domains over Field, and Field over Variable.
    for (const auto &[item, kind] : contained) {
        if (text.contains(phrase(groupItems()[item].key, groupItems()[item].text)))
            type = kind;
    }
    return type;
}

// Produces texts such as "Field (Age)", which GroupTypeFromText recognises by the word it
// contains. The item number is not checked and must lie within the table.
QString parameterItemText(int item, const QString &parameter)
{
    return phrase(groupItems()[item].key, groupItems()[item].text) + QStringLiteral(" (") + parameter +
           QStringLiteral(")");
}

// Looks at the first part only and wants exactly one action in it. "Complaint Rate" gives 11
// although it has a second part, while "Message Submitted" gives -1 because it counts two actions.
qint32 columnActionId(const ArrayOfQVRExpressionPart &expression)
{
    if (expression.isEmpty() || !expression.first() || !expression.first()->Operand)
        return -1;
    const ArrayOfInt &ids = expression.first()->Operand->EventIDs;
    return ids.size() == 1 ? ids.first() : -1;
}

QList<std::shared_ptr<QVSummaryColumn>> defaultColumns()
{
    using CT = QVRCountType;
    using OP = QVROperator;
    using F = QVSummaryColumnFormat;
    const CT T = CT::QVCT_TOTAL;
    // "Delivered" is T[20, 15] - T[62]; the rates divide by it or by "Message Submitted".
    auto delivered = [&](int open, int close, OP last) {
        return ArrayOfQVRExpressionPart{operandPart(T, {20, 15}, open, 0, OP::QVRO_SUBTRACT),
                                        operandPart(T, {62}, 0, close, last)};
    };
    // Makes (T[20, 15] - T[62]) % T[1, 15] in three parts: the parentheses keep the subtraction
    // together, and the ratio sits on the second part because an operator belongs to the part
    // before it.
    ArrayOfQVRExpressionPart deliveryRate = delivered(1, 1, OP::QVRO_RATIO);
    deliveryRate.append(operandPart(T, {1, 15}));
    ArrayOfQVRExpressionPart responseRate{
        operandPart(CT::QVCT_UNIQUEMESSAGES, {58, 54}, 0, 0, OP::QVRO_RATIO)};
    // Appending a list adds its elements, so the expression has three parts: the unique count of
    // {58, 54} with the ratio operator, then the bracketed difference.
    responseRate.append(delivered(1, 1, OP::QVRO_NONE));
    auto ratio = [&](ArrayOfInt a, ArrayOfInt b) {
        return ArrayOfQVRExpressionPart{operandPart(T, std::move(a), 0, 0, OP::QVRO_RATIO),
                                        operandPart(T, std::move(b))};
    };
    return {
        column("Message Submitted", F::QVCF_NUMBER, {operandPart(T, {1, 15})}),
        column("Delivered", F::QVCF_NUMBER, delivered(0, 0, OP::QVRO_NONE)),
        column("Delivery Rate", F::QVCF_PERCENTAGE, deliveryRate),
        column("Message Opened", F::QVCF_NUMBER, {operandPart(T, {58})}),
        column("Any Click", F::QVCF_NUMBER, {operandPart(T, {54})}),
        column("Response Rate (Unique)", F::QVCF_PERCENTAGE, responseRate),
        column("Any Complaint", F::QVCF_NUMBER, {operandPart(T, {11})}),
        column("Complaint Rate", F::QVCF_PERCENTAGE, ratio({11}, {20})),
        column("Hard Bounce", F::QVCF_NUMBER, {operandPart(T, {3})}),
        column("Soft Bounce", F::QVCF_NUMBER, {operandPart(T, {4})}),
        column("Spam Bounce", F::QVCF_NUMBER, {operandPart(T, {10})}),
        column("Bounce Rate", F::QVCF_PERCENTAGE, ratio({55}, {1, 15})),
        column("Any Unsubscribe", F::QVCF_NUMBER, {operandPart(T, {56})}),
        column("Unsubscribe Rate", F::QVCF_PERCENTAGE, ratio({56}, {20})),
        column("Purchase Total", F::QVCF_CURRENCY, {operandPart(CT::QVCT_VALUE, {59})}),
    };
}

// ---- ColumnList ----

int ColumnList::rowCount() const
{
    // Removed items stay in m_items, so its size is not the number of rows.
    int n = 0;
    for (const TColumnItem &item : m_items)
        n += item.Removed ? 0 : 1;
    return n;
}

// Rows are found by Position, not by place in the list. The pointer leads into m_items and must
// not be used after append() or clear(). A row that does not exist gives null.
TColumnItem *ColumnList::atRow(int row)
{
    for (TColumnItem &item : m_items) {
        if (!item.Removed && item.Position == row)
            return &item;
    }
    return nullptr;
}

const TColumnItem *ColumnList::atRow(int row) const
{
    // Casting const away does no harm here, since the search changes nothing and the result is
    // const again.
    return const_cast<ColumnList *>(this)->atRow(row);
}

QList<const TColumnItem *> ColumnList::rows() const
{
    QList<const TColumnItem *> shown;
    const int n = rowCount();
    // Asks for the rows one by one because storage order is not display order once move() has been
    // used.
    for (int row = 0; row < n; ++row) {
        if (const TColumnItem *item = atRow(row))
            shown.append(item);
    }
    return shown;
}

// Adds the column as the last shown row. The returned reference holds only until the list changes
// again.
TColumnItem &ColumnList::append(std::shared_ptr<QVSummaryColumn> column, std::optional<qint32> actionId,
                                qint32 complexColumnId)
{
    TColumnItem item;
    // Read before the item is stored, so the count is the first free position: with three rows
    // shown the new one gets 3.
    item.Position = rowCount();
    // Must come before the move below, which empties the column pointer. An action ID given by the
    // caller wins over the one worked out from the expression.
    item.ActionID = actionId ? *actionId : firstActionOfSinglePart(column.get());
    item.Column = std::move(column);
    item.ComplexColumnID = complexColumnId;
    m_items.append(item);
    return m_items.last();
}

// Hides the row but keeps its item for showAgain(), and closes the gap: removing row 1 of four
// turns rows 2 and 3 into 1 and 2.
bool ColumnList::removeRow(int row)
{
    TColumnItem *target = atRow(row);
    if (!target)
        return false;
    target->Removed = true;
    target->Position = -1;
    for (TColumnItem &item : m_items) {
        if (!item.Removed && item.Position > row)
            --item.Position;
    }
    return true;
}

void ColumnList::clear()
{
    // Unlike removeRow(), this also drops the hidden items, so nothing is left to show again.
    m_items.clear();
}

// Moves one row and shifts those between by one. From 1 to 3, rows 2 and 3 become 1 and 2; from 3
// to 1, rows 1 and 2 become 2 and 3. False means that nothing changed, also when both rows are the
// same.
bool ColumnList::move(int fromRow, int toRow)
{
    TColumnItem *moved = atRow(fromRow);
    if (!moved || fromRow == toRow || toRow < 0 || toRow >= rowCount())
        return false;
    const int lo = std::min(fromRow, toRow);
    const int hi = std::max(fromRow, toRow);
    const int shift = toRow > fromRow ? -1 : 1;
    for (TColumnItem &item : m_items) {
        if (&item != moved && !item.Removed && item.Position >= lo && item.Position <= hi)
            item.Position += shift;
    }
    moved->Position = toRow;
    return true;
}

void ColumnList::showAgain(TColumnItem &item)
{
    if (!item.Removed)
        return;
    // The position has to be taken while the item is still marked as removed, or rowCount() would
    // include it: with three rows shown it gets 3, where the other order would give 4 and leave a
    // gap.
    item.Position = rowCount();
    item.Removed = false;
}

// ---- Dates ----

QString shortDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // A two-digit year would leave the century open when text is read back, so "M/d/yy" becomes
    // "M/d/yyyy". The test above is needed because replacing inside "yyyy" would double it to
    // eight letters.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

QString shortDateText(const QDate &date)
{
    return QLocale().toString(date, shortDateFormat());
}

// Reads what shortDateText writes, as long as the locale stays the same. Text that does not fit
// the format gives an invalid date, which the caller has to test for.
QDate dateFromShortText(const QString &text)
{
    return QLocale().toDate(text.trimmed(), shortDateFormat());
}

QString dateLabelText(const DateChoice &choice)
{
    switch (choice.kind) {
    case DateRangeKind::WeekToDate:
        return TranslateText(QStringLiteral("Week to Date"));
    case DateRangeKind::MonthToDate:
        return TranslateText(QStringLiteral("Month to Date"));
    case DateRangeKind::YearToDate:
        return TranslateText(QStringLiteral("Year to Date"));
    case DateRangeKind::UserDefined:
        break;
    }
    // Only the user's own range gets here. It is written in the locale's plain short format and
    // not in shortDateFormat(), so the year may have two digits.
    const QLocale locale;
    return TranslateText(QStringLiteral("From")) + u' ' + locale.toString(choice.from, QLocale::ShortFormat) +
           u' ' + TranslateText(QStringLiteral("to")) + u' ' +
           locale.toString(choice.to, QLocale::ShortFormat);
}

// These words are fixed and not translated, unlike the label texts above.
QString dateModeWord(DateRangeKind kind)
{
    switch (kind) {
    case DateRangeKind::WeekToDate:
        return QStringLiteral("wtd");
    case DateRangeKind::MonthToDate:
        return QStringLiteral("mtd");
    case DateRangeKind::YearToDate:
        return QStringLiteral("ytd");
    case DateRangeKind::UserDefined:
        break;
    }
    return QStringLiteral("udef");
}

// ---- Criteria ----

BuiltCriteria BuildSummaryCriteria(const CriteriaInput &input)
{
    BuiltCriteria built;
    for (const GroupBoxState &box : input.boxes) {
        // A box without text or set to "Not Used" adds no group, so the groups keep the order of
        // the boxes that are in use.
        if (box.text.isEmpty() || box.item == NotUsedItem)
            continue;
        // The selected item tells the kind; its text may hold a field or variable name that contains
        // another item's word ("Variable (List size)").
        const std::optional<QVRGroupType> type = box.item > NotUsedItem && box.item < GroupByItemCount
                                                     ? groupTypeOfItem(box.item)
                                                     : GroupTypeFromText(box.text);
        if (!type)
            continue;
        auto group = std::make_shared<QVRGroup>();
        group->GroupType = *type;
        // A field is named to the server by its ID; the other kinds pass the box's parameter.
        group->Parameter = *type == QVRGroupType::QVGT_FIELD ? box.fieldId : box.param;
        built.groups.append(group);
    }
    if (input.columns) {
        // rows() gives the display order without removed columns, so the report's columns match
        // the list on screen.
        for (const TColumnItem *item : input.columns->rows()) {
            auto c = std::make_shared<QVRColumn>();
            // A row without column data still adds a column, which keeps the column numbers of the
            // report equal to the row numbers.
            if (item->Column) {
                c->ColumnID = item->Column->ID;
                c->Title = TranslateText(item->Column->Name);
                c->Expression = item->Column->Expression;
                c->Format = item->Column->Format;
            }
            c->Sort = QVRSort::QVRS_DESCENDING;
            built.columns.append(c);
        }
    }
    auto criteria = std::make_shared<QVSummaryReportCriteria>();
    // No creatives stand for all of them.
    if (!input.selectAll)
        criteria->CreativeIDs = input.creativeIds;
    // The criteria and the returned lists hold the same group and column objects, so changing one
    // through either is seen in both.
    criteria->Groups = built.groups;
    criteria->Columns = built.columns;
    const auto range = dateRangeOf(input.date);
    criteria->DateRanges = {range};
    built.criteria = criteria;
    return built;
}

// The to-date kinds send only their type and leave the dates unset, so the period is not worked
// out here.
std::shared_ptr<QVRDateRange> dateRangeOf(const DateChoice &choice)
{
    auto range = std::make_shared<QVRDateRange>();
    switch (choice.kind) {
    case DateRangeKind::WeekToDate:
        range->RangeType = QVRDateRangeType::QVDT_WEEKTODATE;
        break;
    case DateRangeKind::MonthToDate:
        range->RangeType = QVRDateRangeType::QVDT_MONTHTODATE;
        break;
    case DateRangeKind::YearToDate:
        range->RangeType = QVRDateRangeType::QVDT_YEARTODATE;
        break;
    case DateRangeKind::UserDefined:
        range->RangeType = QVRDateRangeType::QVDT_BETWEEN;
        range->Date1 = QDateTime(choice.from, QTime(0, 0));
        // The end is set to 23:59 so that the last day counts: 1 to 3 March runs from the 1st at
        // 00:00 to the 3rd at 23:59.
        range->Date2 = QDateTime(choice.to, QTime(23, 59));
        break;
    }
    return range;
}

// Gives the actions of the first part only, so "Delivered" gives {20, 15} without the 62 of its
// second part. A missing row, column or operand gives an empty list.
ArrayOfInt columnEventsAt(const ColumnList &columns, int row)
{
    const TColumnItem *item = columns.atRow(row);
    if (!item || !item->Column || item->Column->Expression.isEmpty() || !item->Column->Expression.first() ||
        !item->Column->Expression.first()->Operand)
        return {};
    return item->Column->Expression.first()->Operand->EventIDs;
}

// ---- Schedules ----

std::optional<QString> normaliseEmailList(const QString &text)
{
    // A run of blanks, commas and semicolons counts as one separator, so "a; b , c" splits into
    // three entries.
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    const QStringList addresses = text.split(separators, Qt::SkipEmptyParts);
    if (addresses.isEmpty())
        return std::nullopt;
    // One invalid address refuses the whole list. The caller gets no value then, just as for empty
    // text, and never a shortened list.
    for (const QString &address : addresses) {
        if (!IsValidEmail(address))
            return std::nullopt;
    }
    return addresses.join(u',');
}

// Describes a schedule by its frequency and time of day; the date part is not shown. A null
// schedule is a normal input and means "Not Scheduled".
QString ShowScheduleText(const QVReportSchedule *schedule)
{
    if (!schedule)
        return TranslateText(QStringLiteral("Not Scheduled"));
    QString every;
    switch (schedule->Frequency) {
    case QVRecurringScheduleType::QVRST_DAILY:
        every = QStringLiteral("daily at ");
        break;
    case QVRecurringScheduleType::QVRST_WEEKLY:
        every = QStringLiteral("weekly at ");
        break;
    // Every frequency other than daily and weekly is worded as monthly.
    default:
        every = QStringLiteral("monthly at ");
        break;
    }
    // The pieces are translated one by one, and their trailing spaces belong to the phrases being
    // looked up, so they must be kept as they are.
    return TranslateText(QStringLiteral("Recurring, ")) + TranslateText(every) +
           QLocale().toString(schedule->Schedule.time(), QLocale::ShortFormat);
}
