#pragma once

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

// The preview grid of the import wizard: the column headings, the records read for the preview and
// the key column's mark, with the rows in alternating colours.
class PreviewGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setPreview(const QStringList &headings, const QList<QStringList> &records);
    // -1 for no key mark.
    void setKeyColumn(int column);
    int keyColumn() const { return m_keyColumn; }
    void setKeyIcon(const QIcon &icon) { m_keyIcon = icon; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList m_headings;
    QList<QStringList> m_records;
    int m_keyColumn = -1;
    QIcon m_keyIcon;
};
