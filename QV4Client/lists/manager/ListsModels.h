#pragma once

#include "server/QVWebServices.h"

#include "foundation/CategoryTree.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStandardItemModel>

namespace qvws = QVWebServices;

// Roles of the category tree's items: the category ID (the node's data, -1 for the root) and the
// node's state image (1 collapsed, 2 expanded).
inline constexpr int CategoryIdRole = Qt::UserRole + 1;
inline constexpr int StateImageRole = Qt::UserRole + 2;

// Fills the model with the root "Categories" (translated) and the categories below it, every
// category node collapsed (state image 1). The items are built apart and handed to the model at once.
void fillCategoryModel(QStandardItemModel &model, const qvws::ArrayOfQVListCategory &categories);
// The state image of a node, kept under the state role and shown as its icon.
void setNodeStateImage(QStandardItem *item, int stateImage, int stateRole = StateImageRole);

// The lists of the selected category as the lists view shows them: one row per list in server order
// (the row is the position in CategoryLists), the picture in column 0 and the name in column 1.
class ListsViewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ListsViewModel(QObject *parent = nullptr);

    void setLists(const qvws::ArrayOfQVList &lists);
    const qvws::ArrayOfQVList &lists() const { return m_lists; }
    std::shared_ptr<qvws::QVList> listAt(int row) const { return m_lists.value(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    qvws::ArrayOfQVList m_lists;
};

// One page of a list's records: the field names as column titles, the row numbers of the page as
// row titles, and the values of each record in field order.
class RecordsGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit RecordsGridModel(QObject *parent = nullptr);

    // firstRowNumber: the number shown for the first record of the page.
    void setPage(const qvws::ArrayOfQVListField &fields, const qvws::ArrayOfQVRecipientRecord &records,
                 int firstRowNumber, int keyColumn);
    const qvws::ArrayOfQVListField &fields() const { return m_fields; }
    const qvws::ArrayOfQVRecipientRecord &records() const { return m_records; }
    std::shared_ptr<qvws::QVRecipientRecord> recordAt(int row) const { return m_records.value(row); }
    int keyColumn() const { return m_keyColumn; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Measured heights of wrapped cell texts, kept per cell until the column's width changes.
    struct CellCache
    {
        int width = -1;
        int height = 0;
    };
    CellCache &cellCache(int row, int column) { return m_cellCache[qint64(row) << 32 | quint32(column)]; }

private:
    qvws::ArrayOfQVListField m_fields;
    qvws::ArrayOfQVRecipientRecord m_records;
    int m_firstRowNumber = 1;
    int m_keyColumn = 0;
    QHash<qint64, CellCache> m_cellCache;
};
