/*
 * Keeps the state and pictures of picker tree nodes in item roles, and turns tree signals into two
 * callbacks, load and mark. LazyListTree passes no category to the load callback, so the tree's
 * current node tells it what to load. The callback is expected to remove the placeholder child,
 * which is what stops the next opening from loading again. Separately, ArrayListModel reads its
 * rows through functions, and PickRowDelegate picks a row's layout by whether it has a record
 * count.
 */
#include "lists/ListPickerViews.h"

#include "lists/ListsImages.h"

#include "foundation/WindowHelpers.h"

#include <QApplication>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStandardItemModel>
#include <QStyle>
#include <QTreeView>

namespace listdialogs {

QIcon listImage(int index)
{
    return listsImage(ListsImageSet::Picker, index);
}

void setNodeImage(QStandardItem *node, int image)
{
    // Both roles change together, since pressed() reads Image while
    // TfrmListSelect::btnNext1Click() reads SelectedImage; an image of -1 leaves the node without
    // a picture.
    node->setData(image, NodeRole::Image);
    node->setData(image, NodeRole::SelectedImage);
    node->setIcon(listImage(image));
}

int nodeImage(const QStandardItem *node)
{
    return node ? node->data(NodeRole::Image).toInt() : -1;
}

int nodeSelectedImage(const QStandardItem *node)
{
    return node ? node->data(NodeRole::SelectedImage).toInt() : -1;
}

int nodeStateIndex(const QStandardItem *node)
{
    return node ? node->data(NodeRole::StateIndex).toInt() : -1;
}

bool hasPlaceholder(const QStandardItem *node)
{
    // Looks at the first child only, so a placeholder has to sit in row 0 to be found.
    return node && node->rowCount() > 0 && nodeStateIndex(node->child(0)) == PlaceholderIndex;
}

void addPlaceholder(QStandardItem *category)
{
    category->appendRow(makeNode(QStringLiteral("c"), -1, PlaceholderIndex));
}

LazyListTree::LazyListTree(QTreeView *view, QStandardItemModel *model, Load load, Mark mark)
    : m_view(view), m_model(model), m_load(std::move(load)), m_mark(std::move(mark))
{
}

QStandardItem *LazyListTree::selectedNode() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? m_model->itemFromIndex(current) : nullptr;
}

void LazyListTree::selectNode(QStandardItem *node)
{
    m_view->setCurrentIndex(node ? node->index() : QModelIndex());
}

void LazyListTree::pressed()
{
    // Loading waits for the server; a press meanwhile, or while its failure is reported, is dropped.
    if (m_inPress)
        return;
    const QScopedValueRollback inPress(m_inPress, true);
    guarded([this] {
        QStandardItem *node = selectedNode();
        if (!node)
            return;
        // The level decides the action: a top-level node is a category, and below it a negative
        // state index, such as the placeholder's -9999, makes the press do nothing.
        if (!node->parent()) {
            m_load();
        } else if (nodeStateIndex(node) >= 0) {
            const int image = nodeImage(node);
            if (image == 2)
                m_mark(node, 3);
            else if (image == 3)
                m_mark(node, 2);
        }
    });
}

void LazyListTree::expanding(const QModelIndex &index)
{
    QStandardItem *node = m_model->itemFromIndex(index);
    if (!node || node->parent() || !hasPlaceholder(node))
        return;
    guarded([&] {
        // m_load() works on the selected node, so the opened category has to be selected first.
        selectNode(node);
        m_load();
    });
}

void LazyListTree::collapsing()
{
    // Uses the selected node, which need not be the one that collapsed; with a list or nothing
    // selected, no load is asked for.
    QStandardItem *node = selectedNode();
    if (!node || node->parent())
        return;
    guarded([this] { m_load(); });
}

QStandardItem *makeNode(const QString &caption, int image, int stateIndex)
{
    auto *node = new QStandardItem(caption);
    // Standard items are editable by default, which would let the user retype a caption in the
    // tree.
    node->setEditable(false);
    node->setData(stateIndex, NodeRole::StateIndex);
    setNodeImage(node, image);
    return node;
}

int nodeLevel(const QStandardItem *node)
{
    int level = 0;
    // A null node counts as level 0, like a category; a list directly under a category gives 1.
    for (const QStandardItem *parent = node ? node->parent() : nullptr; parent; parent = parent->parent())
        ++level;
    return level;
}

ArrayListModel::ArrayListModel(Count count, Data data, QObject *parent)
    : QAbstractListModel(parent), m_count(std::move(count)), m_data(std::move(data))
{
}

int ArrayListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count();
}

QVariant ArrayListModel::data(const QModelIndex &index, int role) const
{
    // Rows are checked against the live count, because the array may have shrunk since the view
    // last asked for it.
    if (!index.isValid() || index.row() >= m_count())
        return {};
    return m_data(index.row(), role);
}

void ArrayListModel::refresh()
{
    // An empty reset is enough, as no rows are held here; views drop their current row and
    // selection with it.
    beginResetModel();
    endResetModel();
}

PickRowDelegate::PickRowDelegate(int rowHeight, QString recordsWord, QObject *parent)
    : QStyledItemDelegate(parent), m_rowHeight(rowHeight), m_recordsWord(std::move(recordsWord)),
      m_smallFont(QStringLiteral("Tahoma"), 7)
{
    m_smallFont.setBold(true);
}

QString PickRowDelegate::countLine(int recordCount) const
{
    return m_recordsWord + QStringLiteral(": ") + QString::number(recordCount);
}

void PickRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &palette = option.palette;
    painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
    painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
    const QRect r = option.rect;
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QString name = index.data(Qt::DisplayRole).toString();
    const QVariant count = index.data(RecordCountRole);
    if (!count.isValid()) {
        icon.paint(painter, QRect(r.left() + 5, r.top() + 2, 16, 16));
        const QRect textRect(r.left() + 25, r.top(), r.width() - 25, r.height());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(name, Qt::ElideRight, textRect.width()));
    } else {
        // Two-line layout: the name takes 4 to 20 and the count 20 to 34 pixels below the row's
        // top, so m_rowHeight needs at least 34 for such rows. In a row 200 wide the name is
        // elided to 200 - 27 = 173.
        icon.paint(painter, QRect(r.left() + 5, r.top() + 9, 16, 16));
        const int width = r.width() - 27;
        painter->drawText(QRect(r.left() + 27, r.top() + 4, width, 16), Qt::AlignLeft | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(name, Qt::ElideRight, width));
        painter->setFont(m_smallFont);
        painter->drawText(QRect(r.left() + 27, r.top() + 20, width, 14), Qt::AlignLeft | Qt::TextSingleLine,
                          countLine(count.toInt()));
    }
    painter->restore();
}

QSize PickRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index);
    return QSize(option.rect.width(), m_rowHeight);
}

} // namespace listdialogs
