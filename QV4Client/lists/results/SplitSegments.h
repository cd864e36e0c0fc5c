#pragma once

#include <QList>
#include <QString>

// The segments grid of the split dialog as plain rows: what each edit of a cell does to the rows and
// to the remaining count. Grid row r (r >= 1) is rows[r - 1]; the last row is the placeholder for the
// next segment, marked "*" until it has a name.
struct SegmentRow
{
    QString mark;
    QString name;
    QString count;
    QString offset;
};

class SegmentTable
{
public:
    enum Column
    {
        MarkColumn = 0,
        NameColumn = 1,
        CountColumn = 2,
        OffsetColumn = 3
    };

    void reset(int recordCount);
    int recordCount() const { return m_recordCount; }

    // The cell's text has changed to text (the row index counts from the first segment row).
    void setEditText(int row, int column, const QString &text, bool deleteKeyDown);
    void setExclusive(bool exclusive);
    bool exclusive() const { return m_exclusive; }

    const QList<SegmentRow> &rows() const { return m_rows; }
    // The rows that are segments: every row, less the last one while its name is blank.
    QList<int> segmentRows() const;

    // What "Remaining:" shows, and whether it is below zero.
    QString remainingText() const { return m_remaining; }
    bool remainingNegative() const { return m_negative; }

    // A count as the grid reads it: a whole number, else 0 with ok false.
    static int countOf(const QString &text, bool *ok = nullptr);

private:
    void appendPlaceholder(const QString &count = {});
    void showRemaining();

    QList<SegmentRow> m_rows;
    int m_recordCount = 0;
    bool m_exclusive = true;
    QString m_remaining;
    bool m_negative = false;
};
