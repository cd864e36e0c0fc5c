/*
 * Supplies one page of query results to a table view and sizes its rows to their wrapped text. The
 * model puts a running record number in column 0 and shifts the result fields one column right.
 * The delegate measures cells for resizeRowToContents and, when the viewport is resized, queues a
 * new fit of the rows in sight. Changing the records does not fit rows by itself;
 * fitVisibleRowHeights has to be called for that.
 */
#include "lists/results/ListQueryResults.h"

#include <QColor>
#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

namespace {

int wrappedTextHeight(const QFontMetrics &metrics, int width, const QString &text)
{
    // The rectangle is very tall so that height does not limit the result, and at least 1 pixel
    // wide even when a narrow column minus its margin goes below zero.
    return metrics.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

// One line of text measured as every cell is, plus 4 pixels.
int oneLineRowHeight(const QFontMetrics &metrics)
{
    // A width of 65536 pixels keeps the sample on one line.
    return wrappedTextHeight(metrics, 1 << 16, QStringLiteral("Xg")) + 4;
}

class ResultCellDelegate : public QStyledItemDelegate
{
public:
    explicit ResultCellDelegate(QTableView *view) : QStyledItemDelegate(view), m_view(view)
    {
        // Resize events of the cell area go to the viewport, not to the view itself.
        view->viewport()->installEventFilter(this);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QFontMetrics metrics(option.font);
        const QString text = index.data(Qt::DisplayRole).toString();
        const int textHeight =
            text.isEmpty() ? 0 : wrappedTextHeight(metrics, m_view->columnWidth(index.column()) - 4, text);
        // Three lines measuring 45 pixels ask for 49; an empty cell still gets the height of one
        // line.
        return {QStyledItemDelegate::sizeHint(option, index).width(),
                std::max(textHeight + 4, oneLineRowHeight(metrics))};
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Once the grid has its size (or a new one), the rows now in sight fit their text.
        if (watched == m_view->viewport() && event->type() == QEvent::Resize && !m_fitQueued) {
            // Several resizes before the event loop runs again lead to a single fit, made after
            // the view has finished its layout.
            m_fitQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_fitQueued = false;
                if (m_view)
                    fitVisibleRowHeights(m_view);
            });
        }
        // Returning false lets the viewport handle the event as usual.
        return false;
    }

private:
    QPointer<QTableView> m_view;
    bool m_fitQueued = false;
};

} // namespace

void setUpResultRows(QTableView *view)
{
    // The view does not take ownership of a delegate; having the view as parent is what deletes
    // it.
    view->setItemDelegate(new ResultCellDelegate(view));
    // A fitted row also takes the grid line below it.
    const int oneLine = oneLineRowHeight(view->fontMetrics()) + (view->showGrid() ? 1 : 0);
    // The minimum equals the default height, so fitting cannot make a row lower than one line.
    view->verticalHeader()->setMinimumSectionSize(oneLine);
    view->verticalHeader()->setDefaultSectionSize(oneLine);
}

void fitVisibleRowHeights(QTableView *view)
{
    const int rows = view->model() ? view->model()->rowCount() : 0;
    const int height = view->viewport()->height();
    // rowAt gives -1 when no row lies at the top edge, and the loop then starts at row 0. Without
    // a model rows is 0 and nothing happens.
    for (int r = std::max(0, view->rowAt(0)); r < rows; ++r) {
        view->resizeRowToContents(r);
        // Capped so that one long text cannot fill more than the view; a viewport without height
        // sets no cap.
        if (view->rowHeight(r) > height && height > 0)
            view->setRowHeight(r, height);
        // Tested after the resize, since the new height decides what still fits: with rows of 40
        // in a height of 100, the third ends at 120 and the loop stops.
        if (view->rowViewportPosition(r) + view->rowHeight(r) >= height)
            break;
    }
}

QueryResultsModel::QueryResultsModel(QObject *parent) : QAbstractTableModel(parent) {}

void QueryResultsModel::setColumns(const QStringList &titles, int keyColumn)
{
    beginResetModel();
    m_titles = titles;
    m_keyColumn = keyColumn;
    // Old records go along with the old titles, because their fields are matched to columns by
    // position.
    m_records.clear();
    endResetModel();
}

void QueryResultsModel::setRecords(QVWebServices::ArrayOfQVRecipientRecord records, int startIndex)
{
    beginResetModel();
    m_records = std::move(records);
    // startIndex is the number shown in the first row: with 3001, row 4 shows 3005.
    m_startIndex = startIndex;
    endResetModel();
}

void QueryResultsModel::clearRecords()
{
    beginResetModel();
    m_records.clear();
    endResetModel();
}

int QueryResultsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent has no children, as Qt expects of a flat table.
    return parent.isValid() ? 0 : int(m_records.size());
}

int QueryResultsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size()) + 1;
}

QVariant QueryResultsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const int row = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
        // The number column is computed from the row and has no tooltip; the other columns show
        // their full text as one.
        if (column == 0)
            return role == Qt::DisplayRole ? QVariant(m_startIndex + row) : QVariant();
        const auto &record = m_records.at(row);
        // A null record or one with fewer fields than titles shows empty cells. Column 1 reads
        // field 0.
        if (!record || column - 1 >= record->Fields.size())
            return QString();
        return record->Fields.at(column - 1);
    }
    case Qt::TextAlignmentRole:
        return column == 0 ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignLeft | Qt::AlignTop);
    // Row 0 gets 0xEEEEEE and row 1 gets 0xFBFBFB; the number column leaves its background to the
    // view.
    case Qt::BackgroundRole:
        if (column == 0)
            return {};
        // The grid's rows count from its header row: even grid rows are the odd records.
        return QColor((row + 1) % 2 == 0 ? 0xFBFBFB : 0xEEEEEE);
    case Qt::ForegroundRole:
        return column == 0 ? QVariant() : QVariant(QColor(Qt::black));
    default:
        return {};
    }
}

QVariant QueryResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return section == 0 || section - 1 >= m_titles.size() ? QString() : m_titles.at(section - 1);
    // The key column counts result fields from 0, so key column 0 puts the icon on section 1.
    if (role == Qt::DecorationRole && section == m_keyColumn + 1 && !m_keyIcon.isNull())
        return m_keyIcon;
    return {};
}

void QueryResultsModel::recordChanged(int row)
{
    // A row outside the current page is ignored, so a late update after the records were cleared
    // emits nothing.
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}
