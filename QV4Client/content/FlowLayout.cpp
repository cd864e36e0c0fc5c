/*
 * Breaks a list of items into rows. The row breaking sits in arrange alone: heightForWidth runs it
 * only to measure and setGeometry runs it to move the items, so measured height and shown rows
 * follow the same rules. The layout owns its items until takeAt hands one to the caller, and a
 * change to the list invalidates the cached sizes.
 */
#include "content/FlowLayout.h"

#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() = default;

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.emplace_back(item);
    invalidate();
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[size_t(index)].get() : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    // Released before the erase, which would otherwise delete the item the caller is about to own.
    QLayoutItem *item = m_items[size_t(index)].release();
    m_items.erase(m_items.begin() + index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // The height of 0 does no harm, as arrange reads only the position and width of the rectangle.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // The widest single item: narrower than that, something would be cut.
    QSize size;
    for (const auto &item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // All items in one row.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const auto &item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += hint.width();
        height = qMax(height, hint.height());
        ++shown;
    }
    // Gaps lie only between shown items: three of width 20 with spacing 2 need 64.
    if (shown > 1)
        width += spacing() * (shown - 1);
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = spacing();
    struct Placed
    {
        QLayoutItem *item;
        int x;
        QSize size;
    };
    // An item's top depends on the tallest of its row, so the items wait here until the row is
    // complete.
    std::vector<Placed> row;
    int y = area.y();
    int x = area.x();
    int rowHeight = 0;
    // Items of a row are centred on the row's height, as on a tool bar.
    const auto finishRow = [&] {
        if (apply) {
            for (const Placed &placed : row) {
                const int top = y + (rowHeight - placed.size.height()) / 2;
                placed.item->setGeometry(QRect(QPoint(placed.x, top), placed.size));
            }
        }
        // The closing call may find no row, when all items are hidden; y then stays at the top and
        // the used height is 0.
        if (!row.empty())
            y += rowHeight + gap;
        row.clear();
        x = area.x();
        rowHeight = 0;
    };
    for (const auto &item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        const int minimum = item->minimumSize().width();
        int width = qMax(minimum, hint.width());
        // QRect::right() is the last column inside, hence the + 1. In an area 100 wide with gap 2,
        // an item of 60 puts the next at 62: one of 38 still fits, one of 39 wraps.
        if (!row.empty() && x + width > area.right() + 1)
            finishRow();
        // Alone in its row and still too wide: as wide as the row, or its minimum.
        if (row.empty())
            width = qMax(minimum, qMin(width, area.width()));
        // Asked only now that the width is final, since a nested flow grows taller as it gets
        // narrower.
        const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : hint.height();
        row.push_back({item.get(), x, QSize(width, height)});
        rowHeight = qMax(rowHeight, height);
        x += width + gap;
    }
    finishRow();
    // Each finished row added a gap, so the last is taken off: rows of 20 and 24 with gap 2 move y
    // by 48 and use 46.
    const int used = y == area.y() ? 0 : y - gap - area.y();
    const QMargins margins = contentsMargins();
    return used + margins.top() + margins.bottom();
}
