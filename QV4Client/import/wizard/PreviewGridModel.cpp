/*
 * Serves the preview records to a table view as a flat, read-only table. setPreview swaps headings
 * and records together inside a model reset, and the view's queries are answered from them. The
 * key column is only an index kept beside them, so moving the mark refreshes the headings and
 * leaves the cells alone.
 */
#include "import/wizard/PreviewGridModel.h"

#include <QColor>

void PreviewGridModel::setPreview(const QStringList &headings, const QList<QStringList> &records)
{
    beginResetModel();
    m_headings = headings;
    m_records = records;
    endResetModel();
}

void PreviewGridModel::setKeyColumn(int column)
{
    m_keyColumn = column;
    // Without headings the last section would be -1, which is no valid range to announce.
    if (!m_headings.isEmpty())
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_headings.size()) - 1);
}

int PreviewGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int PreviewGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headings.size());
}

QVariant PreviewGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // value() gives an empty cell where a record is shorter than the headings.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_records.at(index.row()).value(index.column());
    // Grid rows count from 1 below the heading row: even ones are the lighter.
    if (role == Qt::BackgroundRole)
        return (index.row() + 1) % 2 == 0 ? QColor(0xFB, 0xFB, 0xFB) : QColor(0xEE, 0xEE, 0xEE);
    return {};
}

QVariant PreviewGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (role == Qt::DisplayRole)
        return m_headings.value(section);
    if (role == Qt::DecorationRole && section == m_keyColumn)
        return m_keyIcon;
    return {};
}
