/*
 * Feeds the list manager's views: a function that turns the category array into tree items, and
 * two read-only table models, one for the lists of a category and one for a page of records. Both
 * models take their content whole through a setter that resets the model, and the views then pull
 * cells through data and headerData. The records model also stores measured cell heights for the
 * grid's delegate, which are valid only for the page they were measured on.
 */
#include "lists/manager/ListsModels.h"

#include "lists/ListsImages.h"
#include "lists/manager/ListsLogic.h"

#include "foundation/Translate.h"

using namespace QVWebServices;

// An item without a stored state reads as 0, so asking for state 0 on it changes nothing. Role and
// icon are set together to keep them in step.
void setNodeStateImage(QStandardItem *item, int stateImage, int stateRole)
{
    if (!item || item->data(stateRole).toInt() == stateImage)
        return;
    item->setData(stateImage, stateRole);
    item->setIcon(listsImage(ListsImageSet::Tree, stateImage));
}

void fillCategoryModel(QStandardItemModel &model, const ArrayOfQVListCategory &categories)
{
    // Deletes the previous items, so pointers to them must not be used after this call.
    model.clear();
    // The unique_ptr owns the unfinished tree until the model takes it over.
    auto root = std::make_unique<QStandardItem>(TranslateText(QStringLiteral("Categories")));
    root->setData(-1, CategoryIdRole);
    root->setEditable(false);

    const QList<CategoryNode> nodes = buildCategoryNodes(categories);
    QList<QStandardItem *> items;
    items.reserve(nodes.size());
    const QIcon collapsed = listsImage(ListsImageSet::Tree, 1);
    for (const CategoryNode &node : nodes) {
        auto *item = new QStandardItem(collapsed, node.name);
        item->setData(node.id, CategoryIdRole);
        item->setData(1, StateImageRole);
        item->setEditable(false);
        // node.parent indexes the nodes built so far. buildCategoryNodes puts parents before
        // children, so the item is already in the list.
        QStandardItem *parent = node.parent >= 0 ? items.at(node.parent) : root.get();
        parent->appendRow(item); // the parent owns it from here
        items.append(item);
    }
    model.appendRow(root.release());
}

// ---- Lists view ----

ListsViewModel::ListsViewModel(QObject *parent) : QAbstractTableModel(parent) {}

// The reset makes attached views drop their indexes and read everything again.
void ListsViewModel::setLists(const ArrayOfQVList &lists)
{
    beginResetModel();
    m_lists = lists;
    endResetModel();
}

// Table rows have no children, so a valid parent has to report zero.
int ListsViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lists.size());
}

int ListsViewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ListsViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lists.size())
        return {};
    const auto &list = m_lists.at(index.row());
    // A null entry keeps its row, shown blank, so that row numbers still match positions in the
    // array.
    if (!list)
        return {};
    if (index.column() == 0) {
        if (role == Qt::DecorationRole)
            return listsImage(ListsImageSet::Lists, listImageIndex(*list));
        // Gives the picture's number, so code can tell the kind of list without comparing icons.
        if (role == Qt::UserRole)
            return listImageIndex(*list);
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return list->Name;
    return {};
}

QVariant ListsViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return section == 1 ? QStringLiteral("Task") : QString();
    return {};
}

// ---- Records grid ----

RecordsGridModel::RecordsGridModel(QObject *parent) : QAbstractTableModel(parent) {}

// Swaps fields, records and numbering inside one reset, so a view never pairs new records with old
// columns.
void RecordsGridModel::setPage(const ArrayOfQVListField &fields, const ArrayOfQVRecipientRecord &records,
                               int firstRowNumber, int keyColumn)
{
    beginResetModel();
    m_fields = fields;
    m_records = records;
    m_firstRowNumber = firstRowNumber;
    m_keyColumn = keyColumn;
    // The cache is keyed by row and column, and the same position now holds other text.
    m_cellCache.clear();
    endResetModel();
}

int RecordsGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int RecordsGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_fields.size());
}

QVariant RecordsGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    // value() gives null for a row out of range, and a record with fewer values than columns shows
    // empty cells.
    const auto &record = m_records.value(index.row());
    return record ? record->Fields.value(index.column()) : QString();
}

QVariant RecordsGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // With a first row number of 201, section 4 is titled 205.
        if (role == Qt::DisplayRole)
            return QString::number(m_firstRowNumber + section);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    const auto &field = m_fields.value(section);
    if (!field)
        return {};
    if (role == Qt::DisplayRole)
        return field->Name;
    if (role == Qt::DecorationRole) {
        // Tested first, so a key column shows the key picture even when its storage type would
        // give it the other one.
        if (section == m_keyColumn)
            return listsImage(ListsImageSet::Grid, 4);
        if (field->StorageType == QVFieldStorageType::QVFS_LIST ||
            field->StorageType == QVFieldStorageType::QVFS_RECIPIENTLIST)
            return listsImage(ListsImageSet::Grid, 9);
    }
    return {};
}
