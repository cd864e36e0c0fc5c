#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The plain logic of the list query wizard: the word tables, the reading of typed values, a field row
// turned into criteria, the parenthesis check, the whole criteria and the paging arithmetic. The
// window and its rows only read their controls into these shapes.

namespace lq {
using namespace QVWebServices;
}

// ---- Word tables (translated in place by every new wizard) ----
const QStringList &OperatorWords();
const QStringList &CombineWords();
const QStringList &PartWords(); // indexed by QVFieldSubType
void translateListQueryWords();

// ---- Typed values ----

// The text as a decimal integer, else as a true/false word ("yes", "1", "" ... give 1 or 0);
// anything else throws EConvertError.
int FieldTextToInt(const QString &text);
// The text as a number in the user's locale (or in C form); anything else, an empty text included,
// throws EConvertError: a value the user mistyped is never sent as 0.
double FieldTextToDouble(const QString &text);
// A count of an event condition: digits that fit an integer; anything else throws EConvertError.
int EventCountToInt(const QString &text);
// The index in PartWords of the translated word, 0 when none.
int PartFromText(const QString &text);
// The values of an "in list" box, one per line; blank lines (a trailing line break included) are
// not values.
QStringList valueListLines(const QString &text);

// ---- Field rows ----

enum class FieldRowKind
{
    TrueFalse,
    Date,
    Numeric,
    Text
};
FieldRowKind fieldRowKind(lq::QVFieldQueryType type);
// The date kinds whose missing second date is filled with the moment of the run.
bool takesRunMomentAsDate2(lq::QVFieldQueryType type);
// The query type a list field is offered under; nullopt for a field that is never offered.
std::optional<lq::QVFieldQueryType> queryTypeForField(lq::QVFieldType type);
// The zero date-time of the contract (an unset date).
bool isZeroDateTime(const QDateTime &value);

// A field row as its controls read.
struct FieldRowValues
{
    lq::QVFieldQueryType queryType = lq::QVFieldQueryType::QVQT_STRINGFIELD;
    int fieldId = 0;  // the identifier of the list field (value and date fields)
    int partCode = 0; // QVFieldSubType ordinal
    int openCount = 0;
    int closeCount = 0;
    int combine = 0;          // QVCombine ordinal
    int op = 0;               // QVSQLOperator ordinal of the selected comparison
    int operatorPosition = 0; // position of the comparison: for true/false rows 0 "true", 1 "false"
    QString value1;
    QString value2;
    QStringList memoLines;
    int month1 = 1; // positions in the month boxes (0 January)
    int month2 = 1;
    QDateTime date1; // date pickers carrying the time of their time pickers
    QDateTime date2;
};

// The row's criteria; EConvertError for a value that is not a number of the row's kind.
std::shared_ptr<lq::QVFieldCriteria> fieldCriteriaFromValues(const FieldRowValues &row);

// A preference row as its controls read. A row of a query on suppression lists offers no value,
// parentheses or joining word: its criteria carry the preference alone.
struct PreferenceRowValues
{
    int preferenceId = 0;
    bool offersValue = true;
    int value = 0; // 0 "false", 1 "true", 2 "Not Set"
    int openCount = 0;
    int closeCount = 0;
    int combine = 0; // QVCombine ordinal
};
std::shared_ptr<lq::QVPreferenceCriteria> preferenceCriteriaFromValues(const PreferenceRowValues &row);

// An event row as its controls read; the count stays text until the criteria are built.
struct EventRowValues
{
    int eventId = 0;
    int op = 0; // QVOperator ordinal
    QString count;
    int openCount = 0;
    int closeCount = 0;
    int combine = 0; // QVCombine ordinal
};
// EConvertError when the count is not a number.
std::shared_ptr<lq::QVEventCriteria> eventCriteriaFromValues(const EventRowValues &row);

// ---- Parentheses ----

struct ParenCounts
{
    int open = 0;
    int close = 0;
};
// Walks the rows in order: every row's "(" come before it and its ")" after it. Mismatched when the
// depth drops below zero anywhere or does not end at zero.
bool parenthesesMismatched(const QList<ParenCounts> &rows);

// ---- The whole criteria ----

struct ListCriteriaParts
{
    QList<qint32> includeLists;
    QList<qint32> excludeLists;
    std::optional<lq::ArrayOfQVFieldCriteria> fieldCriteria;           // nullopt: field criteria off
    std::optional<lq::ArrayOfQVPreferenceCriteria> preferenceCriteria; // nullopt: preference criteria off
    std::shared_ptr<lq::QVListEventCriteria> eventCriteria;            // null: event criteria off
};
// The criteria; date rows without a second date get now as Date2.
std::shared_ptr<lq::QVListCriteria> buildListCriteria(const ListCriteriaParts &parts, const QDateTime &now);
// Gives a date-kind row without second date the moment given.
void fillMissingDate2(lq::QVFieldCriteria &row, const QDateTime &now);

// ---- Paging of the results ----

struct PageWindow
{
    int start = 1;
    int end = 1;
};
int pageCountFor(int resultCount, int pageSize);
int pageNumberOf(int startIndex, int pageSize);
PageWindow previousPage(int startIndex, int pageSize);
PageWindow nextPage(int endIndex, int pageSize);
PageWindow resizedPage(int startIndex, int pageSize);
// The page the "Goto Page" text names, limited to 1..pageCount (1 when it is no number).
int gotoPageNumber(const QString &text, int pageCount);
PageWindow pageWindow(int page, int pageSize);

// The results' paging state: how many records the run found and which of them the grid shows. The
// window shows it; the arithmetic is the functions above.
class ListQueryPaging
{
public:
    qint32 ResultCount = 0;
    qint32 StartIndex = 1;
    qint32 EndIndex = 100;
    qint32 PageCount = 1;

    // A record removed from the results; the pages stay as they were until the next run or resize.
    void removeRecord() { ResultCount = ResultCount - 1; }
    // The page count for a new total or page size.
    void setPageSize(int pageSize) { PageCount = pageCountFor(ResultCount, pageSize); }
    void moveTo(const PageWindow &window)
    {
        StartIndex = window.start;
        EndIndex = window.end;
    }
    int pageNumber(int pageSize) const { return pageNumberOf(StartIndex, pageSize); }
    PageWindow previous(int pageSize) const { return previousPage(StartIndex, pageSize); }
    PageWindow next(int pageSize) const { return nextPage(EndIndex, pageSize); }
    PageWindow resized(int pageSize) const { return resizedPage(StartIndex, pageSize); }
};

// The width of the running-number column: 8 pixels per digit of the last number plus 6.
int rowNumberColumnWidth(int startIndex, int rowCount);
