/*
 * Holds the state of a list query apart from its widgets: the lists included and excluded, the
 * result columns, three sets of criteria rows and the current page. Lists and fields are referred
 * to by index into QueryLists and QueryFields, so those arrays must stay in step with the stored
 * indexes. Row values are kept as entered and converted to criteria on demand; a mistyped number
 * surfaces then as EConvertError. The next-page methods only work out a PageMove, and follow()
 * carries it out. buildCriteria finally joins the lists and the enabled criteria into one object.
 */
#include "lists/query/ListQueryController.h"

#include "server/TextHelpers.h"

#include <algorithm>

using namespace QVWebServices;

namespace {

// Rows without parentheses are left out, so positions in the result need not match row indexes.
template <class Row> QList<ParenCounts> parenCountsOf(const QList<Row> &rows)
{
    QList<ParenCounts> counts;
    for (const auto &row : rows)
        if (row.hasParens)
            counts.append({row.values.openCount, row.values.closeCount});
    return counts;
}

// Removes the rows after the index; -1 removes them all.
template <class Row> void removeAfter(QList<Row> &rows, int index)
{
    // With four rows and index 1, first is 2 and the last two rows go. Anything below -1 is raised
    // to 0 and also empties the list; an index at or past the last row removes nothing.
    const int first = std::max(0, index + 1);
    if (first < rows.size())
        rows.erase(rows.begin() + first, rows.end());
}

// An index outside the list is ignored, so this can replace a row but not add one.
template <class Row> void setRow(QList<Row> &rows, int index, const Row &row)
{
    if (index >= 0 && index < rows.size())
        rows[index] = row;
}

} // namespace

// ---- Lists, fields and result columns ----

int ListQueryController::QueryKind() const
{
    if (IncludedListIndexes.isEmpty())
        return 0;
    const int index = IncludedListIndexes.first();
    if (index < 0 || index >= QueryLists.size() || !QueryLists.at(index))
        return 0;
    return int(QueryLists.at(index)->ListType);
}

// Gives -1 when the index leads to no list.
qint32 ListQueryController::primaryKeyOfList(int listIndex) const
{
    return listIndex >= 0 && listIndex < QueryLists.size() && QueryLists.at(listIndex)
               ? QueryLists.at(listIndex)->PrimaryKey
               : -1;
}

// Merges the fields of the included lists in order, keeping the first occurrence of each ID. Lists
// with fields 5, 7 and 7, 9 give the positions of 5, 7 and 9 in QueryFields. It must run again
// whenever the included lists change.
void ListQueryController::recomputeResultFields()
{
    ResultFieldIndexes.clear();
    QList<qint32> seen;
    for (int listIndex : IncludedListIndexes) {
        if (listIndex < 0 || listIndex >= QueryLists.size() || !QueryLists.at(listIndex))
            continue;
        for (qint32 fieldId : QueryLists.at(listIndex)->Fields) {
            if (seen.contains(fieldId))
                continue;
            seen.append(fieldId);
            // What is stored is the position in QueryFields, not the ID; an ID not found there
            // adds no column.
            for (int i = 0; i < QueryFields.size(); ++i) {
                if (QueryFields.at(i) && QueryFields.at(i)->ID == fieldId) {
                    ResultFieldIndexes.append(i);
                    break;
                }
            }
        }
    }
}

void ListQueryController::offerAllPreferences()
{
    PreferenceIndexes.clear();
    for (int i = 0; i < Preferences.size(); ++i)
        PreferenceIndexes.append(i);
}

// Rebuilds the column IDs and returns the matching titles in the same order, so title n belongs to
// ColumnFieldIDs entry n.
QStringList ListQueryController::resetColumns()
{
    ColumnFieldIDs.clear();
    QStringList titles;
    for (int index : ResultFieldIndexes) {
        if (index < 0 || index >= QueryFields.size() || !QueryFields.at(index))
            continue;
        ColumnFieldIDs.append(QueryFields.at(index)->ID);
        titles.append(QueryFields.at(index)->Name);
        // The key's position counts only columns really added: if one index is skipped and the key
        // is the third usable field, KeyColumn is 2.
        if (QueryFields.at(index)->ID == PrimaryKeyFieldID)
            KeyColumn = int(ColumnFieldIDs.size()) - 1;
    }
    return titles;
}

// Skips the same unusable indexes as resetColumns, so both give the same column order for the same
// state.
QList<std::shared_ptr<QVQField>> ListQueryController::resultColumns() const
{
    QList<std::shared_ptr<QVQField>> columns;
    for (int index : ResultFieldIndexes)
        if (index >= 0 && index < QueryFields.size() && QueryFields.at(index))
            columns.append(QueryFields.at(index));
    return columns;
}

// Describes the result columns as list fields. Only for a new list are duplicates allowed and both
// time stamps set to now; the key flag comes from PrimaryKeyFieldID in either case.
ArrayOfQVListField ListQueryController::resultListFields(bool forNewList, const QDateTime &now) const
{
    ArrayOfQVListField fields;
    for (const auto &column : resultColumns()) {
        auto field = std::make_shared<QVListField>();
        field->ID = column->ID;
        field->FieldType = column->FieldType;
        field->Name = column->Name;
        field->PrimaryKey = column->ID == PrimaryKeyFieldID;
        field->UserAccess = false;
        field->AllowDupes = forNewList;
        if (forNewList) {
            field->Created = now;
            field->Modified = now;
        }
        fields.append(field);
    }
    return fields;
}

ListQueryController::ListsChange ListQueryController::takeListSelection(const QList<int> &included,
                                                                        const QList<int> &excluded,
                                                                        const QDateTime &now)
{
    ExcludedListIndexes = excluded;
    ListsChange change;
    // The comparison includes order, so going from 0, 1 to 1, 0 is a change; it has to be, because
    // the order decides the query kind and the column order. A change in the excluded lists alone
    // is stored but not reported.
    change.changed = included != IncludedListIndexes;
    if (!change.changed)
        return change;
    // The existing field rows are handed back as criteria, with now passed on for filling a
    // missing second date. The stored rows are not cleared here.
    if (!m_fieldRows.isEmpty()) {
        change.rows = fieldCriteria();
        for (const auto &row : change.rows)
            fillMissingDate2(*row, now);
    }
    IncludedListIndexes = included;
    recomputeResultFields();
    return change;
}

// ---- Criteria rows ----

int ListQueryController::rowCount(RowKind kind) const
{
    switch (kind) {
    case RowKind::Field:
        return int(m_fieldRows.size());
    case RowKind::Event:
        return int(m_eventRows.size());
    default:
        return int(m_preferenceRows.size());
    }
}

bool ListQueryController::hasRows() const
{
    return !m_fieldRows.isEmpty() || !m_preferenceRows.isEmpty() || !m_eventRows.isEmpty();
}

// Appends a default row and returns its index, which is the new count less one.
int ListQueryController::addRow(RowKind kind)
{
    switch (kind) {
    case RowKind::Field:
        m_fieldRows.append(FieldQueryRow());
        break;
    case RowKind::Event:
        m_eventRows.append(EventQueryRow());
        break;
    default:
        m_preferenceRows.append(PreferenceQueryRow());
        break;
    }
    return rowCount(kind) - 1;
}

void ListQueryController::clearRows(RowKind kind)
{
    removeRowsBelow(kind, -1);
}

// Keeps everything up to the second last row: three rows give index 1, leaving rows 0 and 1. A
// single row gives -1, which empties the list, and an empty list stays empty.
void ListQueryController::dropLastRow(RowKind kind)
{
    removeRowsBelow(kind, rowCount(kind) - 2);
}

void ListQueryController::removeRowsBelow(RowKind kind, int index)
{
    switch (kind) {
    case RowKind::Field:
        removeAfter(m_fieldRows, index);
        break;
    case RowKind::Event:
        removeAfter(m_eventRows, index);
        break;
    default:
        removeAfter(m_preferenceRows, index);
        break;
    }
}

// Keeps the chain of rows in line with the joins: a row without a join ends it, and a join on the
// last row needs another row after it. With three rows, clearing the join of row 0 removes rows 1
// and 2, while setting one on row 2 adds row 3. The join is read from the stored row, so the row's
// new values must be set before this is called.
JoinResult ListQueryController::joinChanged(RowKind kind, int index)
{
    const int count = rowCount(kind);
    if (index < 0 || index >= count)
        return JoinResult::Unchanged;
    int combine = 0;
    switch (kind) {
    case RowKind::Field:
        combine = m_fieldRows.at(index).values.combine;
        break;
    case RowKind::Event:
        combine = m_eventRows.at(index).values.combine;
        break;
    default:
        combine = m_preferenceRows.at(index).values.combine;
        break;
    }
    if (combine == int(QVCombine::QVCM_NONE)) {
        if (index == count - 1)
            return JoinResult::Unchanged;
        removeRowsBelow(kind, index);
        return JoinResult::RowsRemoved;
    }
    // A row follows already, so switching from one join to another changes no rows.
    if (index != count - 1)
        return JoinResult::Unchanged;
    addRow(kind);
    return JoinResult::RowAdded;
}

void ListQueryController::setFieldRow(int index, const FieldQueryRow &row)
{
    setRow(m_fieldRows, index, row);
}

void ListQueryController::setPreferenceRow(int index, const PreferenceQueryRow &row)
{
    setRow(m_preferenceRows, index, row);
}

void ListQueryController::setEventRow(int index, const EventQueryRow &row)
{
    setRow(m_eventRows, index, row);
}

// Converts every row, with or without parentheses, and throws EConvertError at the first number
// that cannot be read.
ArrayOfQVFieldCriteria ListQueryController::fieldCriteria() const
{
    ArrayOfQVFieldCriteria rows;
    for (const auto &row : m_fieldRows)
        rows.append(fieldCriteriaFromValues(row.values));
    return rows;
}

ArrayOfQVPreferenceCriteria ListQueryController::preferenceCriteria() const
{
    ArrayOfQVPreferenceCriteria rows;
    for (const auto &row : m_preferenceRows)
        rows.append(preferenceCriteriaFromValues(row.values));
    return rows;
}

ArrayOfQVEventCriteria ListQueryController::eventCriteria() const
{
    ArrayOfQVEventCriteria rows;
    for (const auto &row : m_eventRows)
        rows.append(eventCriteriaFromValues(row.values));
    return rows;
}

// Checks one kind of row at a time, so a parenthesis opened in the field rows cannot be closed in
// the event rows.
bool ListQueryController::HasMismatchedParentheses(RowKind kind) const
{
    switch (kind) {
    case RowKind::Field:
        return parenthesesMismatched(parenCountsOf(m_fieldRows));
    case RowKind::Event:
        return parenthesesMismatched(parenCountsOf(m_eventRows));
    default:
        return parenthesesMismatched(parenCountsOf(m_preferenceRows));
    }
}

// Tries the conversion and throws the result away; what matters is the message of the first row
// that fails. Preference rows are not tried and give no error.
std::optional<QString> ListQueryController::unreadableRow(RowKind kind) const
{
    try {
        if (kind == RowKind::Field)
            fieldCriteria();
        else if (kind == RowKind::Event)
            eventCriteria();
    } catch (const EConvertError &error) {
        return error.message();
    }
    return std::nullopt;
}

// Converts row by row instead of through fieldCriteria(), so one unreadable row does not cost the
// others their sentence. With row 1 of three unreadable, the result holds rows 0 and 2, so its
// positions are not row indexes.
QList<FieldSummaryRow> ListQueryController::fieldSummaryRows() const
{
    QList<FieldSummaryRow> rows;
    for (const auto &row : m_fieldRows) {
        try {
            rows.append({fieldCriteriaFromValues(row.values), row.openCaption, row.closeCaption});
        } catch (const EConvertError &) {
            // A row with a mistyped number is refused when the page is left; it has no sentence.
        }
    }
    return rows;
}

// Only rows with parentheses are listed here, whereas preferenceCriteria() converts all of them.
QList<PreferenceSummaryRow> ListQueryController::preferenceSummaryRows() const
{
    QList<PreferenceSummaryRow> rows;
    for (const auto &row : m_preferenceRows)
        if (row.hasParens)
            rows.append({preferenceCriteriaFromValues(row.values), row.openCaption, row.closeCaption});
    return rows;
}

QList<EventSummaryRow> ListQueryController::eventSummaryRows() const
{
    QList<EventSummaryRow> rows;
    for (const auto &row : m_eventRows) {
        // An event row that cannot be converted is left out, as with the field rows.
        try {
            rows.append({eventCriteriaFromValues(row.values), row.openCaption, row.closeCaption});
        } catch (const EConvertError &) {
        }
    }
    return rows;
}

// Rows count only while their switch is on; rows of a kind switched off stay stored but do not
// enter the query. Unreadable numbers throw from here, so the page checks should have passed
// first.
std::shared_ptr<QVListCriteria>
ListQueryController::buildCriteria(const std::shared_ptr<QVListEventCriteria> &eventPart,
                                   const QDateTime &now) const
{
    ListCriteriaParts parts;
    // The stored positions are turned into list IDs, and positions outside QueryLists are dropped.
    for (int index : IncludedListIndexes)
        if (index >= 0 && index < QueryLists.size())
            parts.includeLists.append(QueryLists.at(index)->ID);
    for (int index : ExcludedListIndexes)
        if (index >= 0 && index < QueryLists.size())
            parts.excludeLists.append(QueryLists.at(index)->ID);
    if (FieldCriteriaOn)
        parts.fieldCriteria = fieldCriteria();
    if (PreferenceCriteriaOn)
        parts.preferenceCriteria = preferenceCriteria();
    // Without an eventPart the event rows are left out even when their switch is on.
    if (EventCriteriaOn && eventPart) {
        // This appends to the caller's own object, so passing the same one to a second call would
        // add the rows twice.
        eventPart->Events.append(eventCriteria());
        parts.eventCriteria = eventPart;
    }
    return buildListCriteria(parts, now);
}

// ---- Pages ----

bool ListQueryController::follow(const PageMove &move)
{
    // A refused move leaves the page as it was; the caller can read the reason from the move.
    if (!move.allowed())
        return false;
    m_page = move.to;
    return true;
}

// Parentheses are checked before numbers, and the first problem found is the only one reported.
// The target is set even on a refusal, so allowed() must be checked before it is used. Only an
// unreadable number fills detail, with the converter's message.
PageMove ListQueryController::checkedNext(RowKind kind) const
{
    PageMove move;
    move.to = QueryPage::Summary;
    if (HasMismatchedParentheses(kind)) {
        move.refusal = PageRefusal::MismatchedParentheses;
        return move;
    }
    if (const auto error = unreadableRow(kind)) {
        move.refusal = PageRefusal::UnreadableNumber;
        move.detail = *error;
    }
    return move;
}

PageMove ListQueryController::nextFromFields() const
{
    return checkedNext(RowKind::Field);
}

PageMove ListQueryController::nextFromPreferences() const
{
    return checkedNext(RowKind::Preference);
}

PageMove ListQueryController::nextFromEvents() const
{
    return checkedNext(RowKind::Event);
}

// The caller tells whether a list is marked, since that state is not kept here.
PageMove ListQueryController::modifyFields(bool listMarked) const
{
    PageMove move;
    move.to = QueryPage::Fields;
    if (!listMarked)
        move.refusal = PageRefusal::NoListSelected;
    return move;
}

// Only works out the page and does not move to it. A page with nothing before it, such as Lists,
// returns itself.
QueryPage ListQueryController::backFrom(QueryPage page) const
{
    switch (page) {
    case QueryPage::Fields:
        return QueryPage::Lists;
    case QueryPage::Creatives:
        return QueryPage::Fields;
    case QueryPage::Events:
        return QueryPage::Creatives;
    case QueryPage::Summary:
        // The events page is passed over on the way back when event criteria are switched off.
        return EventCriteriaOn ? QueryPage::Events : QueryPage::Creatives;
    case QueryPage::Final:
        return QueryPage::Summary;
    default:
        return page;
    }
}
