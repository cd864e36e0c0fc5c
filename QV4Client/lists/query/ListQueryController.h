#pragma once

#include "lists/query/ListQueryCriteria.h"
#include "lists/query/ListQuerySummary.h"
#include "server/QVWebServices.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The state of the list query wizard without its widgets: the lists, fields and preferences it
// offers, what the user chose, the criteria rows, the page shown and where each page's Next and Back
// lead. The window and its row panels show this state and write what the user changes into it.

// The wizard's pages.
enum class QueryPage
{
    Lists,
    Fields,
    Preferences,
    Creatives,
    Events,
    Summary,
    Final
};

// The kinds of criteria rows, numbered as the parenthesis check numbers them.
enum class RowKind
{
    Field = 0,
    Event = 1,
    Preference = 2
};

// One criteria row: what its controls hold and the captions of its two parenthesis boxes (a stored
// query may give a box a caption that is not its count).
template <class Values> struct QueryRow
{
    Values values;
    bool hasParens = true; // false: a preference row of a suppression query, which has none
    QString openCaption;
    QString closeCaption;
};
using FieldQueryRow = QueryRow<FieldRowValues>;
using PreferenceQueryRow = QueryRow<PreferenceRowValues>;
using EventQueryRow = QueryRow<EventRowValues>;

// Why a page's Next (or a move to a page) leaves the wizard where it is.
enum class PageRefusal
{
    None,
    NoListSelected,
    MismatchedParentheses,
    UnreadableNumber
};

struct PageMove
{
    QueryPage to = QueryPage::Summary;
    PageRefusal refusal = PageRefusal::None;
    QString detail; // the conversion error of an unreadable number
    bool allowed() const { return refusal == PageRefusal::None; }
};

// What a row's joining word did to the rows.
enum class JoinResult
{
    Unchanged,
    RowsRemoved,
    RowAdded
};

class ListQueryController
{
public:
    // ---- What the server offers ----
    QVWebServices::ArrayOfQVQList QueryLists;
    QVWebServices::ArrayOfQVQField QueryFields;
    QVWebServices::ArrayOfMHPreference Preferences;
    QVWebServices::ArrayOfQVQUser VisibleUsers;
    QVWebServices::ArrayOfQVQEvent Events;

    // ---- What the user chose (indexes into the arrays above) ----
    QList<int> IncludedListIndexes;
    QList<int> ExcludedListIndexes;
    QList<int> ResultFieldIndexes;
    QList<int> PreferenceIndexes;
    qint32 PrimaryKeyFieldID = -1;
    bool SelectAllMode = false;
    QVWebServices::ArrayOfInt SelectedCreatives;
    QVWebServices::ArrayOfInt SelectedCreativeCategories;
    bool FieldCriteriaOn = false;
    bool PreferenceCriteriaOn = false;
    bool EventCriteriaOn = false;

    // ---- Results ----
    QVWebServices::ArrayOfInt ColumnFieldIDs;
    qint32 KeyColumn = 0;
    ListQueryPaging Paging;

    // 0 recipient query, 1 suppression query: the type of the first included list.
    int QueryKind() const;
    // The primary key field of the list at the index; -1 when there is none.
    qint32 primaryKeyOfList(int listIndex) const;
    // The fields of the included lists, each once, in list order.
    void recomputeResultFields();
    // Every preference is offered.
    void offerAllPreferences();
    // The result columns for a new run: their field identifiers and the key column; gives the titles.
    QStringList resetColumns();
    QList<std::shared_ptr<QVWebServices::QVQField>> resultColumns() const;
    // One field description per result column, for the row dialog or for a new list.
    QVWebServices::ArrayOfQVListField resultListFields(bool forNewList, const QDateTime &now) const;

    // The lists marked in the tree as Next on the list page found them. The excluded ones are taken at
    // once; when the included ones changed, the field rows are read first (EConvertError for a mistyped
    // number, the included lists then staying as they were) and given back, with the moment given as
    // every missing second date, for the rows to be rebuilt on the new lists' fields.
    struct ListsChange
    {
        bool changed = false;
        QVWebServices::ArrayOfQVFieldCriteria rows;
    };
    ListsChange takeListSelection(const QList<int> &included, const QList<int> &excluded,
                                  const QDateTime &now);

    // ---- Criteria rows ----
    int rowCount(RowKind kind) const;
    bool hasRows() const;
    // A new row at the end with default values; its index.
    int addRow(RowKind kind);
    void clearRows(RowKind kind);
    void dropLastRow(RowKind kind);
    void removeRowsBelow(RowKind kind, int index);
    // The row's joining word was chosen: "DONE" removes the rows below it, "AND" or "OR" on the last row
    // adds one.
    JoinResult joinChanged(RowKind kind, int index);

    const QList<FieldQueryRow> &fieldRows() const { return m_fieldRows; }
    const QList<PreferenceQueryRow> &preferenceRows() const { return m_preferenceRows; }
    const QList<EventQueryRow> &eventRows() const { return m_eventRows; }
    // A row out of range (one being taken down) is ignored.
    void setFieldRow(int index, const FieldQueryRow &row);
    void setPreferenceRow(int index, const PreferenceQueryRow &row);
    void setEventRow(int index, const EventQueryRow &row);

    // The rows' criteria; EConvertError for a value that is not a number.
    QVWebServices::ArrayOfQVFieldCriteria fieldCriteria() const;
    QVWebServices::ArrayOfQVPreferenceCriteria preferenceCriteria() const;
    QVWebServices::ArrayOfQVEventCriteria eventCriteria() const;
    bool HasMismatchedParentheses(RowKind kind) const;
    // The conversion error of the first row of the kind that does not read; nullopt when all read.
    std::optional<QString> unreadableRow(RowKind kind) const;

    // The rows as the summary panes write them; a row that does not read has no sentence.
    QList<FieldSummaryRow> fieldSummaryRows() const;
    QList<PreferenceSummaryRow> preferenceSummaryRows() const;
    QList<EventSummaryRow> eventSummaryRows() const;

    // The criteria of the lists and of the rows whose criteria are on; the event part, which the
    // creatives page gives (creatives, users, dates), gets the event rows. EConvertError for a value
    // that is not a number.
    std::shared_ptr<QVWebServices::QVListCriteria>
    buildCriteria(const std::shared_ptr<QVWebServices::QVListEventCriteria> &eventPart,
                  const QDateTime &now) const;

    // ---- Pages ----
    QueryPage page() const { return m_page; }
    void showPage(QueryPage page) { m_page = page; }
    // Follows the move when it is allowed; true then.
    bool follow(const PageMove &move);

    // Next on the field page, the preference page and the event page: the summary, unless the rows'
    // parentheses do not match or a number does not read.
    PageMove nextFromFields() const;
    PageMove nextFromPreferences() const;
    PageMove nextFromEvents() const;
    // Modify on the summary: the field page needs a list marked in the tree.
    PageMove modifyFields(bool listMarked) const;
    // Where Back leads from the page: fields to lists, creatives to fields, events to creatives, the
    // summary to the events (or to the creatives when event criteria are off), the results to the summary.
    QueryPage backFrom(QueryPage page) const;

private:
    PageMove checkedNext(RowKind kind) const;

    QList<FieldQueryRow> m_fieldRows;
    QList<PreferenceQueryRow> m_preferenceRows;
    QList<EventQueryRow> m_eventRows;
    QueryPage m_page = QueryPage::Summary;
};
