/*
 * Applies single-cell edits to a list of segment rows and keeps the remaining count in step with
 * them. The caller starts with reset, which leaves one placeholder row holding the whole record
 * count, and then sends edits to setEditText, which may add, refill or drop the last row before
 * showRemaining recounts. The m_exclusive flag decides whether the segments share out the records
 * or carry offsets of their own, so it changes both the row handling and the remaining text.
 */
#include "lists/results/SplitSegments.h"

#include "foundation/Translate.h"

namespace {
const QString Placeholder = QStringLiteral("*");
}

// Surrounding spaces are ignored, so " 40 " reads as 40, while "4.5", a blank or a number too
// large for int reads as 0 with ok false. A minus sign is accepted.
int SegmentTable::countOf(const QString &text, bool *ok)
{
    bool valid = false;
    const int value = text.trimmed().toInt(&valid);
    if (ok)
        *ok = valid;
    return valid ? value : 0;
}

void SegmentTable::reset(int recordCount)
{
    m_recordCount = recordCount;
    m_rows = {{Placeholder, QString(), QString::number(recordCount), QString()}};
    m_remaining = QString::number(recordCount);
    m_negative = false;
}

void SegmentTable::appendPlaceholder(const QString &count)
{
    m_rows.append({Placeholder, QString(), count, QString()});
}

void SegmentTable::showRemaining()
{
    if (!m_exclusive)
        return;
    // What the segments leave of the result set, counted after the rows have settled, so that an
    // over-allocation shows below zero instead of being hidden by the placeholder's removal.
    int taken = 0;
    for (int row : segmentRows())
        taken += countOf(m_rows.at(row).count);
    const int remaining = m_recordCount - taken;
    m_remaining = QString::number(remaining);
    m_negative = remaining < 0;
}

void SegmentTable::setEditText(int row, int column, const QString &text, bool deleteKeyDown)
{
    if (row < 0 || row >= m_rows.size())
        return;
    SegmentRow &edited = m_rows[row];
    switch (column) {
    case NameColumn:
        edited.name = text;
        break;
    case CountColumn:
        edited.count = text;
        break;
    case OffsetColumn:
        edited.offset = text;
        break;
    default:
        return;
    }
    const int last = int(m_rows.size()) - 1;
    // A blanked row is removed only while Delete is held, and only from the middle: the first row
    // and the placeholder stay.
    if (deleteKeyDown && row != 0 && row != last && edited.name.trimmed().isEmpty() &&
        edited.count.trimmed().isEmpty() && edited.offset.trimmed().isEmpty()) {
        m_rows.removeAt(row);
        return;
    }
    // The sum leaves out the last row, which the branches below treat separately. An unreadable
    // count becomes "0", except in the cell being edited, which keeps what was typed and adds
    // nothing.
    int sum = 0;
    for (int i = 0; i < last; ++i) {
        bool ok = false;
        const int value = countOf(m_rows.at(i).count, &ok);
        if (ok)
            sum += value;
        else if (!(i == row && column == CountColumn))
            m_rows[i].count = QStringLiteral("0");
    }
    if (row == last && column == NameColumn) {
        SegmentRow &current = m_rows[last];
        if (!text.trimmed().isEmpty()) {
            current.mark.clear();
            // With 100 records, naming a last row that holds 60 beside a sum of 40 uses everything
            // up, so no new placeholder follows.
            if (!(m_exclusive && countOf(current.count) + sum >= m_recordCount))
                appendPlaceholder();
        } else {
            current.mark = Placeholder;
        }
    } else if (row == last && column == CountColumn) {
        bool ok = false;
        const int value = countOf(text, &ok);
        // Typing 40 into the sole row of 100 records appends a placeholder holding 60; typing 100
        // appends none.
        if (ok && !(m_exclusive && value + sum >= m_recordCount)) {
            m_rows[last].mark.clear();
            appendPlaceholder(m_exclusive ? QString::number(m_recordCount - (value + sum)) : QString());
        }
    } else if (column == CountColumn && m_exclusive) {
        // An earlier count may have changed, so the last row takes up the difference: with 100
        // records and a sum of 70 it gets 30. At zero or below, a named row stays with 0 and an
        // unnamed one is dropped.
        const int remaining = m_recordCount - sum;
        if (remaining > 0)
            m_rows[last].count = QString::number(remaining);
        else if (!m_rows.at(last).name.trimmed().isEmpty())
            m_rows[last].count = QStringLiteral("0");
        else if (m_rows.size() > 1)
            m_rows.removeLast();
    }
    showRemaining();
}

void SegmentTable::setExclusive(bool exclusive)
{
    m_exclusive = exclusive;
    if (exclusive) {
        const QString count = m_rows.isEmpty() ? QString() : m_rows.last().count;
        m_remaining = count.isEmpty() ? QString::number(m_recordCount) : count;
        m_negative = false;
        return;
    }
    // Offsets start as if the segments lay end to end: counts of 40 and 25 before the last row
    // give 0 and 40. The last row keeps the offset it had.
    int offset = 0;
    for (int i = 0; i + 1 < m_rows.size(); ++i) {
        m_rows[i].offset = QString::number(offset);
        offset += countOf(m_rows.at(i).count);
    }
    m_remaining = TranslateText(QStringLiteral("N/A"));
    m_negative = false;
}

QList<int> SegmentTable::segmentRows() const
{
    QList<int> result;
    for (int i = 0; i < m_rows.size(); ++i)
        if (i + 1 < m_rows.size() || !m_rows.at(i).name.trimmed().isEmpty())
            result.append(i);
    return result;
}
