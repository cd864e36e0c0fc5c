/*
 * Shows the groups and users as a tree with one permission cell per column, and reports clicks on
 * those cells. The model mirrors the manager's walk in its own nodes and reads flags from the
 * entities on each data() call, so it caches no permission state. The delegate draws a cell from
 * the model's custom roles, and the view tests the mouse against the same rectangle the delegate
 * paints. A completed click is only signalled with cellClicked; no flag is changed here, and
 * columnChanged is the call that repaints after a change. Call rebuild to fill the rows and
 * setCells to choose the resource and the columns.
 */
#include "admin/users/PermissionGrid.h"

#include "foundation/Translate.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

namespace {

constexpr int ImageSize = 9;
constexpr int CellMargin = 3;

// PfNoAccess gives an empty string, which data() turns into a null variant and the view into no
// tooltip.
QString hintOf(quint8 flag)
{
    switch (flag) {
    case PfDeny:
        return TranslatePhrase("frmPermissionsEditor", "frmstring3", QStringLiteral("Deny"));
    case PfAllow:
        return TranslatePhrase("frmPermissionsEditor", "frmstring1", QStringLiteral("Allow"));
    case PfAllowAll:
        return TranslatePhrase("frmPermissionsEditor", "frmstring2",
                               QStringLiteral("Allow and pass permission down"));
    default:
        return {};
    }
}

} // namespace

// ---- The model ----

EntityTreeModel::EntityTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

// An effective Deny that is not the entity's own is reported as no access. With own flag 0 and
// effective flag 1 the result is 0, an empty box; with own flag 1 it stays 1, a cross.
quint8 EntityTreeModel::ShownCellFlag(TEntity *entity, const TPermission &permission)
{
    const quint8 shown = entity->EffectiveFlag(permission);
    return shown == PfDeny && permission.Flag() != PfDeny ? PfNoAccess : shown;
}

// Nodes keep bare entity pointers, so the tree must be rebuilt before it is read again once any of
// those entities is gone. The reset also invalidates the indexes that views hold, which point into
// the old nodes.
void EntityTreeModel::rebuild(TUserManager *manager)
{
    beginResetModel();
    m_nodes.clear();
    m_root.children.clear();
    // Walk order puts a group's users before its sub-groups; each visit is one row.
    QHash<TGroup *, Node *> groupNodes;
    // The walk reports a parent before its children, so the parent's node is already in the hash.
    // A user of two groups gets two nodes that share one entity.
    manager->ForEachEntity([&](TEntity *entity, TGroup *parent) {
        auto node = std::make_unique<Node>();
        node->entity = entity;
        node->parent = parent ? groupNodes.value(parent, &m_root) : &m_root;
        // Taken before the append, so it equals the node's position among its siblings: 0 for the
        // first, 1 for the second. parent() relies on that to build its index.
        node->row = int(node->parent->children.size());
        node->parent->children.push_back(node.get());
        if (entity->isGroup())
            groupNodes.insert(static_cast<TGroup *>(entity), node.get());
        // m_nodes owns the node. Moving the pointer does not move the node itself, so the raw
        // pointers stored above stay valid.
        m_nodes.push_back(std::move(node));
    });
    endResetModel();
}

void EntityTreeModel::setCells(qsizetype resourceIndex, const QList<qsizetype> &permissionIndexes,
                               const QStringList &names)
{
    // A changed number of columns alters the model's shape and needs a reset, which makes a tree
    // view forget its expanded rows. With the same number, only contents change and the expansion
    // survives.
    const bool columnsChange = permissionIndexes.size() != m_columns.size();
    if (columnsChange)
        beginResetModel();
    m_resource = resourceIndex;
    m_columns = permissionIndexes;
    m_names = names;
    if (columnsChange) {
        endResetModel();
    } else {
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        emit layoutChanged(); // the deeper rows repaint too
    }
}

qsizetype EntityTreeModel::permissionIndexOfColumn(int column) const
{
    // Column 0 is the name, so column 1 maps to the first entry of m_columns. The name column and
    // columns out of range give -1.
    return column >= 1 && column - 1 < m_columns.size() ? m_columns.at(column - 1) : -1;
}

void EntityTreeModel::columnChanged(int column)
{
    Q_UNUSED(column);
    // Rows at every depth may have changed; the view repaints what it shows.
    emit layoutChanged();
}

EntityTreeModel::Node *EntityTreeModel::nodeOf(const QModelIndex &index) const
{
    // The invalid index stands for the invisible root, so callers can ask for top-level rows
    // without a special case.
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : const_cast<Node *>(&m_root);
}

TEntity *EntityTreeModel::entityAt(const QModelIndex &index) const
{
    return index.isValid() ? nodeOf(index)->entity : nullptr;
}

QModelIndex EntityTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    if (row < 0 || row >= int(node->children.size()) || column < 0 || column >= columnCount())
        return {};
    // The index carries its node, which nodeOf reads back; every column of a row carries the same
    // one.
    return createIndex(row, column, node->children.at(size_t(row)));
}

QModelIndex EntityTreeModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    // Top-level rows report no parent, because the root node is never exposed as an index.
    if (!child.isValid() || node->parent == &m_root)
        return {};
    return createIndex(node->parent->row, 0, node->parent);
}

int EntityTreeModel::rowCount(const QModelIndex &parent) const
{
    // By Qt's convention only the first column has children.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int EntityTreeModel::columnCount(const QModelIndex &) const
{
    return 1 + int(m_columns.size());
}

QVariant EntityTreeModel::data(const QModelIndex &index, int role) const
{
    TEntity *entity = entityAt(index);
    if (!entity)
        return {};
    if (role == EntityRole)
        return QVariant::fromValue(static_cast<void *>(entity));
    if (index.column() == 0) {
        if (role == Qt::DisplayRole)
            return entity->isGroup() ? static_cast<TGroup *>(entity)->Name
                                     : static_cast<TUser *>(entity)->displayName();
        if (role == Qt::DecorationRole)
            return QApplication::style()->standardIcon(entity->isGroup() ? QStyle::SP_DirIcon
                                                                         : QStyle::SP_FileIcon);
        return {};
    }
    const qsizetype p = permissionIndexOfColumn(index.column());
    // Checked before GetPermission, which computes an offset without a range check. With 4
    // permission types, resource 2 and permission 1 give cell 2 * 4 + 1 = 9, which exists only
    // once the entity's permissions are loaded.
    const bool hasCell = m_resource >= 0 && p >= 0 && entity->hasPermissions();
    // Answered ahead of the early return, so the delegate and the hit test get a plain false where
    // there is no cell.
    if (role == HasCellRole)
        return hasCell;
    if (!hasCell)
        return {};
    const TPermission permission = entity->GetPermission(m_resource, p);
    switch (role) {
    case ShownFlagRole:
        return int(ShownCellFlag(entity, permission));
    case EffectiveFlagRole:
        return int(entity->EffectiveFlag(permission));
    case EditableRole:
        return permission.Editable();
    case Qt::ToolTipRole: {
        const QString hint = hintOf(ShownCellFlag(entity, permission));
        return hint.isEmpty() ? QVariant() : QVariant(hint);
    }
    default:
        return {};
    }
}

QVariant EntityTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QString() : m_names.value(section - 1);
}

Qt::ItemFlags EntityTreeModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- The cells ----

QRect PermissionCellDelegate::CellRect(const QRect &section)
{
    const QRect image(section.left() + (section.width() - ImageSize) / 2,
                      section.top() + (section.height() - ImageSize) / 2, ImageSize, ImageSize);
    return image.adjusted(-CellMargin, -CellMargin, CellMargin, CellMargin);
}

QSize PermissionCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // At least 20 pixels, so the 15-pixel box fits with room around it.
    size.setHeight(std::max(size.height(), 20));
    return size;
}

void PermissionCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    if (index.column() == 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    if (!index.data(EntityTreeModel::HasCellRole).toBool())
        return;
    const bool editable = index.data(EntityTreeModel::EditableRole).toBool();
    // An editable cell shows an inherited Deny as empty, while a read-only cell shows the
    // effective flag as it is, in paler ink.
    const int flag = editable ? index.data(EntityTreeModel::ShownFlagRole).toInt()
                              : index.data(EntityTreeModel::EffectiveFlagRole).toInt();
    const QRect box = CellRect(option.rect);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    const bool down = pressed.isValid() && pressed == index;
    painter->setPen(QColor(editable ? 0x70 : 0xB0, editable ? 0x70 : 0xB0, editable ? 0x70 : 0xB0));
    painter->setBrush(down ? QColor(0xD0, 0xD0, 0xD0) : (editable ? Qt::white : QColor(0xF0, 0xF0, 0xF0)));
    // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so shrinking
    // it keeps the frame inside the area that the view repaints during tracking.
    painter->drawRect(box.adjusted(0, 0, -1, -1));
    const QRect image = box.adjusted(CellMargin, CellMargin, -CellMargin, -CellMargin);
    QColor ink;
    switch (flag) {
    case PfDeny:
        ink = editable ? QColor(0xC0, 0x20, 0x20) : QColor(0xC0, 0x90, 0x90);
        painter->setPen(QPen(ink, 2));
        painter->drawLine(image.topLeft(), image.bottomRight());
        painter->drawLine(image.topRight(), image.bottomLeft());
        break;
    case PfAllow:
    case PfAllowAll:
        ink = editable ? QColor(0x20, 0x80, 0x20) : QColor(0x90, 0xB0, 0x90);
        // Allow and pass down is a filled square, plain Allow a tick.
        if (flag == PfAllowAll)
            painter->fillRect(image, ink);
        else {
            painter->setPen(QPen(ink, 2));
            painter->drawLine(image.left(), image.center().y(), image.center().x(), image.bottom());
            painter->drawLine(image.center().x(), image.bottom(), image.right(), image.top());
        }
        break;
    default:
        break;
    }
    painter->restore();
}

// ---- The grid ----

EntityGrid::EntityGrid(QWidget *parent) : QTreeView(parent), m_delegate(new PermissionCellDelegate(this))
{
    setItemDelegate(m_delegate);
    setIndentation(21);
    // Besides sparing the view from measuring each row, equal heights are what the stripe
    // arithmetic in drawRow depends on.
    setUniformRowHeights(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    header()->setSectionsClickable(false);
    header()->setStretchLastSection(false);
    header()->setDefaultAlignment(Qt::AlignCenter);
}

QModelIndex EntityGrid::HitTestCell(const QPoint &point) const
{
    EntityTreeModel *grid = entityModel();
    if (!grid || grid->resourceIndex() < 0)
        return {};
    // indexAt accepts the whole section, so the final test narrows the hit to the drawn box. A
    // click beside the box falls through to normal row selection.
    const QModelIndex under = indexAt(point);
    if (!under.isValid() || under.column() == 0)
        return {};
    if (!under.data(EntityTreeModel::HasCellRole).toBool())
        return {};
    return PermissionCellDelegate::CellRect(visualRect(under)).contains(point) ? under : QModelIndex();
}

void EntityGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex cell =
        event->button() == Qt::LeftButton ? HitTestCell(event->position().toPoint()) : QModelIndex();
    if (cell.isValid()) {
        // A read-only cell swallows the press without starting to track, so it neither selects the
        // row nor emits a click.
        if (cell.data(EntityTreeModel::EditableRole).toBool()) {
            // Held as a persistent index, which turns invalid if the model is reset while the
            // button is down; the release then emits nothing.
            m_tracked = cell;
            m_trackedRect = PermissionCellDelegate::CellRect(visualRect(cell));
            m_tracking = true;
            m_delegate->pressed = cell;
            viewport()->update(m_trackedRect);
        }
        return; // cells are not selected
    }
    QTreeView::mousePressEvent(event);
}

void EntityGrid::mouseMoveEvent(QMouseEvent *event)
{
    if (m_tracking) {
        // Works like a push button: leaving the box lifts the cell and coming back presses it
        // again, while tracking goes on until the release.
        const bool inside = m_trackedRect.contains(event->position().toPoint());
        m_delegate->pressed = inside ? m_tracked : QPersistentModelIndex();
        viewport()->update(m_trackedRect);
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void EntityGrid::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking) {
        QTreeView::mouseReleaseEvent(event);
        return;
    }
    // All tracking state is cleared before the signal, so a slot that resets the model or opens a
    // dialog finds the grid idle. The local copy keeps the cell for the signal.
    m_tracking = false;
    m_delegate->pressed = QPersistentModelIndex();
    const QPersistentModelIndex cell = m_tracked;
    m_tracked = QPersistentModelIndex();
    if (cell.isValid() && m_trackedRect.contains(event->position().toPoint()))
        emit cellClicked(cell);
    viewport()->update();
}

bool EntityGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex cell = HitTestCell(help->pos());
        const QString hint = cell.isValid() ? cell.data(Qt::ToolTipRole).toString() : QString();
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, viewport());
        // Handled here even without a hint, so the base view does not show a tooltip of its own.
        return true;
    }
    return QTreeView::viewportEvent(event);
}

void EntityGrid::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    // Alternating greys by the row's place on screen plus the scroll position.
    const int row = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    // Where the scroll bar counts rows, the sum keeps a row's shade while scrolling. At scroll 3 a
    // 20-pixel row at top 40 gives 3 + 2 = 5; one step on it is 4 + 1 = 5 again.
    const int onScreen = option.rect.top() / std::max(1, option.rect.height());
    painter->fillRect(QRect(0, option.rect.top(), viewport()->width(), option.rect.height()),
                      (row + onScreen) % 2 == 0 ? QColor(0xF6, 0xF6, 0xF6) : QColor(0xEA, 0xEA, 0xEA));
    QTreeView::drawRow(painter, option, index);
    // The column rules.
    painter->save();
    // Drawn after the base row so its content cannot cover the lines. The last section gets none,
    // as the loop stops one short.
    painter->setPen(palette().color(QPalette::Mid));
    for (int section = 0; section + 1 < header()->count(); ++section) {
        const int x = header()->sectionViewportPosition(section) + header()->sectionSize(section) - 2;
        painter->drawLine(x, option.rect.top(), x, option.rect.bottom());
    }
    painter->restore();
}
