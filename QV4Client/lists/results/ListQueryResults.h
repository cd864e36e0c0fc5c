#pragma once

#include "server/QVWebServices.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

// The shown page of query results: column 0 the running record number, then one column per result
// field. Only the page's records are held, so a page of any size costs one model reset.
class QTableView;

// Fits the heights of the rows in sight to their wrapped text (never taller than the view); rows
// out of sight keep theirs until they are scrolled to, so a page of any size costs only what shows.
void fitVisibleRowHeights(QTableView *view);

// Rows one line high until fitted and, fitted, as tall as their wrapped text plus 4 pixels, so that
// every row of one line has the same height whether it was fitted or not. The rows in sight are
// fitted again when the grid changes size.
void setUpResultRows(QTableView *view);

class QueryResultsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit QueryResultsModel(QObject *parent = nullptr);

    // Empties the records and sets the result columns' titles and the primary-key column (0-based
    // among the result columns).
    void setColumns(const QStringList &titles, int keyColumn);
    void setRecords(QVWebServices::ArrayOfQVRecipientRecord records, int startIndex);
    void clearRecords();
    // Shows again the record at row after its values were changed in place.
    void recordChanged(int row);

    const QVWebServices::ArrayOfQVRecipientRecord &records() const { return m_records; }
    int startIndex() const { return m_startIndex; }
    int keyColumn() const { return m_keyColumn; }
    void setKeyIcon(const QIcon &icon) { m_keyIcon = icon; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList m_titles;
    QVWebServices::ArrayOfQVRecipientRecord m_records;
    int m_startIndex = 1;
    int m_keyColumn = 0;
    QIcon m_keyIcon;
};
