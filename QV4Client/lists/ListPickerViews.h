#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QIcon>
#include <QStyledItemDelegate>

#include <functional>

class QStandardItem;
class QStandardItemModel;

namespace listdialogs {

// Pictures of the lists module's trees and pickers by image index: 0 closed category, 1 open
// category, 2 list or field not chosen, 3 chosen.
QIcon listImage(int index);

// Node state of the module's trees, held in item roles: the image index (with its picture as the
// decoration), the selected image, and the state index (an identifier or a position in an array).
namespace NodeRole {
enum : int
{
    Image = Qt::UserRole + 1,
    SelectedImage,
    StateIndex
};
}
void setNodeImage(QStandardItem *node, int image); // image and selected image together
int nodeImage(const QStandardItem *node);
int nodeSelectedImage(const QStandardItem *node);
int nodeStateIndex(const QStandardItem *node);
QStandardItem *makeNode(const QString &caption, int image, int stateIndex);
// The node's depth: 0 for a top-level node.
int nodeLevel(const QStandardItem *node);

// A list model without storage of its own: the rows come from the window's array, as a virtual list
// box reads them. Call refresh() when the array changed.
class ArrayListModel : public QAbstractListModel
{
public:
    using Count = std::function<int()>;
    using Data = std::function<QVariant(int row, int role)>;

    ArrayListModel(Count count, Data data, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void refresh();

private:
    Count m_count;
    Data m_data;
};

// Role of a row's record count; rows without it are drawn on one line.
inline constexpr int RecordCountRole = Qt::UserRole + 10;

// Draws the rows of the pickers: an icon and the name on one line, or, for rows with a record count,
// the icon, the name and below it "records: N" in a small font.
class PickRowDelegate : public QStyledItemDelegate
{
public:
    PickRowDelegate(int rowHeight, QString recordsWord, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The text of the count line.
    QString countLine(int recordCount) const;

private:
    int m_rowHeight;
    QString m_recordsWord;
    QFont m_smallFont;
};

} // namespace listdialogs
