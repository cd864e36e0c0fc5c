#pragma once

#include "admin/model/UserManager.h"

#include <QAbstractItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <memory>
#include <vector>

// The permissions editor's grid: the group tree with its users as rows (a user of several groups has
// a row under each), the name column and one column per shown permission type. Cells are drawn from
// the entities' packed flags; there is no object per cell.
class EntityTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Role
    {
        ShownFlagRole = Qt::UserRole + 1, // the cell's shown flag (the Deny rule of the grid applied)
        EffectiveFlagRole,
        EditableRole,
        HasCellRole, // a resource is selected and the entity has permissions
        EntityRole,  // TEntity * as void *
    };

    explicit EntityTreeModel(QObject *parent = nullptr);

    // The entities of the manager in walk order; the nodes are rebuilt.
    void rebuild(TUserManager *manager);
    // What the columns show: the resource (-1 for none) and the permission index of each column.
    void setCells(qsizetype resourceIndex, const QList<qsizetype> &permissionIndexes,
                  const QStringList &names);
    qsizetype resourceIndex() const { return m_resource; }
    qsizetype permissionIndexOfColumn(int column) const;
    // Every row of the column repaints (inherited flags of other rows may have changed).
    void columnChanged(int column);
    TEntity *entityAt(const QModelIndex &index) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The grid shows an inherited Deny only on a cell that holds Deny itself.
    static quint8 ShownCellFlag(TEntity *entity, const TPermission &permission);

private:
    struct Node
    {
        TEntity *entity = nullptr;
        Node *parent = nullptr;
        int row = 0;
        std::vector<Node *> children;
    };
    Node *nodeOf(const QModelIndex &index) const;

    std::vector<std::unique_ptr<Node>> m_nodes;
    Node m_root;
    qsizetype m_resource = -1;
    QList<qsizetype> m_columns;
    QStringList m_names;
};

// Paints the rows in alternating greys and each cell as a small box with the flag's mark, greyed when
// the logged-in user may not change it.
class PermissionCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The cell's box in a column's section: 9 x 9 centred, widened by 3 on every side.
    static QRect CellRect(const QRect &section);
    // The cell being pressed draws pushed.
    QPersistentModelIndex pressed;
};

class TfrmPermissionsEditor;

// Press on an editable cell, track while the mouse moves, and on a release inside the same cell step its
// flag; a release outside changes nothing.
class EntityGrid : public QTreeView
{
    Q_OBJECT
public:
    explicit EntityGrid(QWidget *parent = nullptr);
    // The cell under the point (viewport coordinates); invalid when none.
    QModelIndex HitTestCell(const QPoint &point) const;
    EntityTreeModel *entityModel() const { return qobject_cast<EntityTreeModel *>(model()); }
    PermissionCellDelegate *cellDelegate() const { return m_delegate; }

Q_SIGNALS:
    void cellClicked(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;

private:
    PermissionCellDelegate *m_delegate;
    QPersistentModelIndex m_tracked;
    QRect m_trackedRect;
    bool m_tracking = false;
};
