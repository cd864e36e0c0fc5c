#pragma once

#include <QByteArray>
#include <QList>
#include <QModelIndex>
#include <QPoint>
#include <QStringList>

#include <functional>

class QMenu;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QWidget;

// A category tree in a view over a standard item model: every node keeps its category ID under one
// data role, and the model's first top-level item is the root. The windows that show one share what
// they do with it here.
class CategoryTree
{
public:
    CategoryTree(QTreeView *view, QStandardItemModel *model, int idRole);

    // The nodes in tree order (depth first, parents before children), the root first.
    QList<QModelIndex> nodes() const;
    // The first node in tree order with that data; invalid when none.
    QModelIndex findNode(qint32 id) const;
    qint32 nodeData(const QModelIndex &node) const { return nodeData(node, m_idRole); }
    static qint32 nodeData(const QModelIndex &node, int idRole);
    QStandardItem *nodeItem(const QModelIndex &node) const;
    // The data of every expanded node, in tree order.
    QList<qint32> expandedNodeData() const;

    // Expands a node (not its children) when it has children to show.
    void expandNode(const QModelIndex &node);
    void expandRecursively(const QModelIndex &node);
    void collapseRecursively(const QModelIndex &node);
    // Expands every node whose data is among the IDs.
    void expandNodes(const QList<qint32> &ids);
    // Expands the node's ancestors and makes it the current node; false when no node has that data.
    bool selectNode(qint32 id);

    // The popup menu's commands; "at" is a point in the view's viewport.
    void collapseNodeAt(const QPoint &at);
    void collapseAllNodes();
    void expandNodeAt(const QPoint &at);
    void expandAllNodes();

private:
    QTreeView *m_view;
    QStandardItemModel *m_model;
    int m_idRole;
};

struct CategoryTreeCommands
{
    std::function<void()> collapseNode;
    std::function<void()> collapseAllNodes;
    std::function<void()> expandNode;
    std::function<void()> expandAllNodes;
};

// The tree's popup menu "pmListCollapseExpand" with its four commands, owned by the owner and shown
// where the view asks for its context menu.
QMenu *createCategoryTreeMenu(QWidget *owner, QTreeView *view, const CategoryTreeCommands &commands);

// Every node of the model in tree order (depth first, parents before their children).
QList<QStandardItem *> allNodes(const QStandardItemModel *model);

// The items of the text at every comma (whatever the delimiter says: every caller passes ","), the
// text's last item included, without trimming; an empty text gives one empty item.
QStringList ParseDelimitedString(const QString &text, const QString &delimiter);

// The expanded category IDs as stored in the user data: decimal, separated by ",", none at the end.
QByteArray expandedCategoriesText(const QList<qint32> &ids);
// The IDs in the stored text; every item counts, an empty one as 0.
QList<qint32> expandedCategoriesFromText(const QByteArray &data);
