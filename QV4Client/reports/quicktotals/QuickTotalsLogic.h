#pragma once

#include "server/QVWebServices.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What the quick totals form runs besides its widgets: the group-by items, the column list, the
// criteria sent to the server and the schedule's texts, as plain functions and classes.

namespace qvws = QVWebServices;

// ---- Group-by boxes ----

inline constexpr int GroupByItemCount = 18;
inline constexpr int NotUsedItem = 0;
inline constexpr int DeploymentItem = 1;
inline constexpr int DomainsItem = 3;
inline constexpr int FieldItem = 16;
inline constexpr int VariableItem = 17;

// The item's English text and its translation key.
QString groupByItemEnglish(int item);
const char *groupByItemKey(int item);
// The translated texts of the 18 items, in item order.
QStringList groupByItemTexts();
// The grouping kind an item stands for; none for "Not Used" or an index out of range.
std::optional<qvws::QVRGroupType> groupTypeOfItem(int item);
// The item of a grouping kind, -1 for the kinds no item shows (year, recipient).
int GroupTypeToItemIndex(qvws::QVRGroupType type);
// A box's kind from its translated text: the plain items by equal text, then "Variable", "Field",
// "Domains" and "List" contained in it, the last match winning. None for "Not Used" and unknown texts.
std::optional<qvws::QVRGroupType> GroupTypeFromText(const QString &text);
// "Field (name)", "Variable (name)", "Domains (n)" with the translated item word.
QString parameterItemText(int item, const QString &parameter);

// ---- Columns ----

// The action of a column for the header links: the first expression part's operand when it counts
// exactly one action, else -1.
qint32 columnActionId(const qvws::ArrayOfQVRExpressionPart &expression);

// The 15 built-in columns, each a new column with ID 0.
QList<std::shared_ptr<qvws::QVSummaryColumn>> defaultColumns();

// One entry of the form's column list. Entries are never dropped one by one: a removed one stays
// with Removed set and Position -1, so a formula column can be shown again.
struct TColumnItem
{
    int Position = -1;
    qint32 ActionID = -1;
    std::shared_ptr<qvws::QVSummaryColumn> Column;
    bool Removed = false;
    qint32 ComplexColumnID = 0;
};

class ColumnList
{
public:
    QList<TColumnItem> &items() { return m_items; }
    const QList<TColumnItem> &items() const { return m_items; }

    // Entries not removed.
    int rowCount() const;
    // The entry shown at the row, null when none.
    TColumnItem *atRow(int row);
    const TColumnItem *atRow(int row) const;
    // The shown entries in row order.
    QList<const TColumnItem *> rows() const;

    // A new entry at the end; without actionId, the first action of a one-part expression, else -1.
    TColumnItem &append(std::shared_ptr<qvws::QVSummaryColumn> column, std::optional<qint32> actionId = {},
                        qint32 complexColumnId = 0);
    // Marks the row's entry removed and closes the gap; false when there is no such row.
    bool removeRow(int row);
    void clear();
    // Moves the entry from one row to another, the ones between shifting by one; false (nothing moves)
    // for the same row or a row that does not exist.
    bool move(int fromRow, int toRow);
    // Shows a removed entry again at the end.
    void showAgain(TColumnItem &item);

private:
    QList<TColumnItem> m_items;
};

// ---- Date range ----

enum class DateRangeKind
{
    WeekToDate,
    MonthToDate,
    YearToDate,
    UserDefined
};

struct DateChoice
{
    DateRangeKind kind = DateRangeKind::MonthToDate;
    QDate from;
    QDate to;
};

// The workstation's short date format with four-digit years, so that a date written as text reads back
// as the same date.
QString shortDateFormat();
QString shortDateText(const QDate &date);
// An invalid date for a text that is not one.
QDate dateFromShortText(const QString &text);

// "Week to Date" ... translated, or "From <date> to <date>" in the short date format.
QString dateLabelText(const DateChoice &choice);
// The picker's mode word: "wtd", "mtd", "ytd" or "udef".
QString dateModeWord(DateRangeKind kind);

// ---- Criteria ----

struct GroupBoxState
{
    QString text;     // what the box shows
    int item = 0;     // its selected item
    qint32 param = 0; // variable ID or number of top domains
    qint32 fieldId = 0;
};

struct CriteriaInput
{
    QList<GroupBoxState> boxes; // the four boxes in order
    const ColumnList *columns = nullptr;
    bool selectAll = false;
    qvws::ArrayOfInt creativeIds;
    DateChoice date;
};

struct BuiltCriteria
{
    qvws::ArrayOfQVRGroup groups;
    qvws::ArrayOfQVRColumn columns;
    std::shared_ptr<qvws::QVSummaryReportCriteria> criteria;
};

BuiltCriteria BuildSummaryCriteria(const CriteriaInput &input);
// The range the criteria send for a date choice: a user-defined one from 00:00 to 23:59.
std::shared_ptr<qvws::QVRDateRange> dateRangeOf(const DateChoice &choice);
// The actions the column of the row counts (its first operand's), for a drill-down.
qvws::ArrayOfInt columnEventsAt(const ColumnList &columns, int row);

// ---- Schedules ----

// The schedule dialog's address list: split on blanks, ",", ";" and line breaks, every address checked,
// joined with ",". None when the list is empty or any address is not one.
std::optional<QString> normaliseEmailList(const QString &text);
// "Recurring, weekly at 14:30" or "Not Scheduled".
QString ShowScheduleText(const qvws::QVReportSchedule *schedule);
