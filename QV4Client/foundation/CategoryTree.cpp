#include "foundation/CategoryTree.h"

#include "foundation/FastStrings.h"

#include <QAction>
#include <QMenu>
#include <QSet>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

void collect(QStandardItem *node, QList<QStandardItem *> &nodes)
{
    nodes.append(node);
    for (int r = 0; r < node->rowCount(); ++r)
        collect(node->child(r), nodes);
}

} // namespace

QList<QStandardItem *> allNodes(const QStandardItemModel *model)
{
    QList<QStandardItem *> nodes;
    for (int r = 0; r < model->rowCount(); ++r)
        collect(model->item(r), nodes);
    return nodes;
}

CategoryTree::CategoryTree(QTreeView *view, QStandardItemModel *model, int idRole)
    : m_view(view), m_model(model), m_idRole(idRole)
{
}

QList<QModelIndex> CategoryTree::nodes() const
{
    const QList<QStandardItem *> items = allNodes(m_model);
    QList<QModelIndex> nodes;
    nodes.reserve(items.size());
    for (const QStandardItem *item : std::as_const(items))
        nodes.append(item->index());
    return nodes;
}

QModelIndex CategoryTree::findNode(qint32 id) const
{
    for (const QModelIndex &node : nodes()) {
        if (nodeData(node) == id)
            return node;
    }
    return {};
}

qint32 CategoryTree::nodeData(const QModelIndex &node, int idRole)
{
    return node.data(idRole).toInt();
}

QStandardItem *CategoryTree::nodeItem(const QModelIndex &node) const
{
    return m_model->itemFromIndex(node);
}

QList<qint32> CategoryTree::expandedNodeData() const
{
    QList<qint32> ids;
    for (const QModelIndex &node : nodes()) {
        if (m_view->isExpanded(node))
            ids.append(nodeData(node));
    }
    return ids;
}

void CategoryTree::expandNode(const QModelIndex &node)
{
    // A node without children has nothing to open, as in any tree.
    if (node.isValid() && m_model->rowCount(node) > 0)
        m_view->expand(node);
}

void CategoryTree::expandRecursively(const QModelIndex &node)
{
    QList<QModelIndex> pending{node};
    while (!pending.isEmpty()) {
        const QModelIndex at = pending.takeLast();
        if (!at.isValid())
            continue;
        expandNode(at);
        for (int row = 0; row < m_model->rowCount(at); ++row)
            pending.append(m_model->index(row, 0, at));
    }
}

void CategoryTree::collapseRecursively(const QModelIndex &node)
{
    // Without recursion, so that a deep chain of categories cannot exhaust the stack.
    QList<QModelIndex> pending{node};
    while (!pending.isEmpty()) {
        const QModelIndex at = pending.takeLast();
        if (!at.isValid())
            continue;
        for (int row = 0; row < m_model->rowCount(at); ++row)
            pending.append(m_model->index(row, 0, at));
        m_view->collapse(at);
    }
}

void CategoryTree::expandNodes(const QList<qint32> &ids)
{
    const QSet<qint32> wanted(ids.cbegin(), ids.cend());
    for (const QModelIndex &node : nodes()) {
        if (wanted.contains(nodeData(node)))
            expandNode(node);
    }
}

bool CategoryTree::selectNode(qint32 id)
{
    const QModelIndex node = findNode(id);
    if (!node.isValid())
        return false;
    for (QModelIndex ancestor = node.parent(); ancestor.isValid(); ancestor = ancestor.parent())
        m_view->expand(ancestor);
    m_view->setCurrentIndex(node);
    return true;
}

void CategoryTree::collapseNodeAt(const QPoint &at)
{
    const QModelIndex node = m_view->indexAt(at);
    if (!node.isValid())
        return;
    collapseRecursively(node);
    m_view->expand(m_model->index(0, 0));
}

void CategoryTree::collapseAllNodes()
{
    // Everything but the root.
    const QList<QModelIndex> all = nodes();
    for (qsizetype i = 1; i < all.size(); ++i)
        m_view->collapse(all.at(i));
}

void CategoryTree::expandNodeAt(const QPoint &at)
{
    const QModelIndex node = m_view->indexAt(at);
    if (node.isValid())
        expandRecursively(node);
}

void CategoryTree::expandAllNodes()
{
    for (const QModelIndex &node : nodes())
        expandNode(node);
}

QMenu *createCategoryTreeMenu(QWidget *owner, QTreeView *view, const CategoryTreeCommands &commands)
{
    auto *menu = new QMenu(owner);
    menu->setObjectName(QStringLiteral("pmListCollapseExpand"));
    const auto addItem = [menu, owner](const char *name, const QString &text,
                                       const std::function<void()> &command) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        QObject::connect(action, &QAction::triggered, owner, command);
    };
    addItem("CollapseNode1", QStringLiteral("Collapse Node"), commands.collapseNode);
    addItem("CollapseAllNodes1", QStringLiteral("Collapse All Nodes"), commands.collapseAllNodes);
    addItem("ExpandNode1", QStringLiteral("Expand Node"), commands.expandNode);
    addItem("ExpandAllNodes1", QStringLiteral("Expand All Nodes"), commands.expandAllNodes);
    QObject::connect(view, &QWidget::customContextMenuRequested, menu, [menu, view](const QPoint &position) {
        menu->popup(view->viewport()->mapToGlobal(position));
    });
    return menu;
}

QStringList ParseDelimitedString(const QString &text, const QString &delimiter)
{
    const QString all = text + delimiter;
    QStringList items;
    qsizetype from = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all.at(i) == QLatin1Char(',')) {
            items.append(all.mid(from, i - from));
            from = i + 1;
        }
    }
    return items;
}

QByteArray expandedCategoriesText(const QList<qint32> &ids)
{
    QByteArray text;
    for (qint32 id : ids) {
        text += QByteArray::number(id);
        text += ',';
    }
    text.chop(text.isEmpty() ? 0 : 1);
    return text;
}

QList<qint32> expandedCategoriesFromText(const QByteArray &data)
{
    QList<qint32> ids;
    // 8-bit text: every byte is one character.
    const QStringList items = ParseDelimitedString(QString::fromLatin1(data), QStringLiteral(","));
    ids.reserve(items.size());
    for (const QString &item : items)
        ids.append(ShortStrToInt(QStringView(item)));
    return ids;
}
