#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QIcon>
#include <QStyledItemDelegate>

#include <functional>

class QModelIndex;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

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

// The pickers' tree of list categories whose lists load when a category is first opened: until then a
// placeholder child makes the category openable.
inline constexpr int PlaceholderIndex = -9999;
bool hasPlaceholder(const QStandardItem *node);
void addPlaceholder(QStandardItem *category);

// What the pickers do with a press on their lazy tree, its opening and its collapsing. A press on a
// category node, opening a category that still has its placeholder, or collapsing while a category is
// selected asks the window to load the selected category (load, which loads a category once); a press
// on a list node flips it between not chosen (2) and chosen (3) (mark). A press that arrives while one
// is handled is dropped; failures go to the application's handler.
class LazyListTree
{
public:
    using Load = std::function<void()>;
    using Mark = std::function<void(QStandardItem *node, int image)>;

    LazyListTree(QTreeView *view, QStandardItemModel *model, Load load, Mark mark);

    QStandardItem *selectedNode() const;
    void selectNode(QStandardItem *node);

    void pressed();
    void expanding(const QModelIndex &index);
    void collapsing();

private:
    QTreeView *m_view;
    QStandardItemModel *m_model;
    Load m_load;
    Mark m_mark;
    bool m_inPress = false;
};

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
