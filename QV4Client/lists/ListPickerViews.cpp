#include "lists/ListPickerViews.h"

#include "lists/ListsImages.h"

#include <QApplication>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>

namespace listdialogs {

QIcon listImage(int index)
{
    return listsImage(ListsImageSet::Picker, index);
}

void setNodeImage(QStandardItem *node, int image)
{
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

QStandardItem *makeNode(const QString &caption, int image, int stateIndex)
{
    auto *node = new QStandardItem(caption);
    node->setEditable(false);
    node->setData(stateIndex, NodeRole::StateIndex);
    setNodeImage(node, image);
    return node;
}

int nodeLevel(const QStandardItem *node)
{
    int level = 0;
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
    if (!index.isValid() || index.row() >= m_count())
        return {};
    return m_data(index.row(), role);
}

void ArrayListModel::refresh()
{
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
