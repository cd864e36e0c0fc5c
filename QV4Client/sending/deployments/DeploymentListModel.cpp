/*
 * Turns the server's deployments into table rows with texts worked out ahead, sorts them by typed
 * keys and searches them by a folded line of text. setColumns and setDeployments both keep their
 * input and rebuild through buildRows, which ends in sortRows, so they can come in either order
 * and the sort carries over to new data. The sort is held as a catalogue entry, not as a column
 * position. An empty result leaves one row without a deployment, so code that reads a row's
 * deployment has to allow for null.
 */
#include "sending/deployments/DeploymentListModel.h"

#include "sending/deployments/DeploymentColumns.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <numeric>

namespace qvws = QVWebServices;

namespace {

// Between the folded caption and cells of a row, so that a search never matches across two of them.
constexpr QChar CellSeparator = QChar(0);

// The half-pixel coordinates put one-pixel outlines on whole pixels, which keeps them sharp under
// antialiasing. RecurringImage has no case of its own and is drawn by the default.
QPixmap drawImage(int index)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case DeploymentListModel::OneOffImage:
        painter.setBrush(QColor(0xE0, 0x9A, 0x20));
        painter.setPen(QColor(0x80, 0x50, 0x00));
        painter.drawEllipse(QRectF(3.5, 3.5, 9, 9));
        break;
    case DeploymentListModel::RegularImage:
        painter.setBrush(QColor(0x3A, 0x7B, 0xD5));
        painter.setPen(QColor(0x1A, 0x3B, 0x75));
        painter.drawRect(QRectF(2.5, 4.5, 11, 7));
        painter.drawLine(QPointF(2.5, 4.5), QPointF(8, 9));
        painter.drawLine(QPointF(13.5, 4.5), QPointF(8, 9));
        break;
    case DeploymentListModel::NoResultsImage:
        painter.setPen(QPen(QColor(0xA0, 0x20, 0x20), 2));
        painter.drawEllipse(QRectF(3, 3, 10, 10));
        painter.drawLine(QPointF(5, 11), QPointF(11, 5));
        break;
    default:
        painter.setPen(QPen(QColor(0x20, 0x80, 0x40), 2));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: the
        // arc starts at 30 degrees and runs 300, which leaves a gap of 60 beside the arrowhead.
        painter.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 300 * 16);
        painter.setBrush(QColor(0x20, 0x80, 0x40));
        painter.drawPolygon(QPolygonF({QPointF(12, 2), QPointF(14, 7), QPointF(9, 6)}));
        break;
    }
    return pixmap;
}

} // namespace

// Works on its own copy and adds 32 to the code, so 'A' (65) becomes 'a' (97). The length stays
// the same.
QString foldAsciiLetters(const QString &text)
{
    QString folded = text;
    for (QChar &c : folded) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    return folded;
}

DeploymentListModel::DeploymentListModel(QObject *parent) : QAbstractTableModel(parent) {}

QIcon DeploymentListModel::image(int index)
{
    // Drawn once, at the first call, because a QPixmap needs the running application. The array
    // follows the order of Image.
    static const QIcon images[4] = {QIcon(drawImage(0)), QIcon(drawImage(1)), QIcon(drawImage(2)),
                                    QIcon(drawImage(3))};
    // An index out of range gets the nearest picture: -1 gives 0 and 9 gives 3.
    return images[std::clamp(index, 0, 3)];
}

void DeploymentListModel::setColumns(const QList<int> &entries)
{
    beginResetModel();
    m_entries = entries;
    // Only a catalogue entry can go away with its column; -1 (icon column) and -2 (no sort) stay
    // as they are.
    if (m_sortEntry >= 0 && !m_entries.contains(m_sortEntry))
        m_sortEntry = -2;
    // Cells are made for the shown entries alone, so new columns need new rows, built from the
    // kept deployments without asking the server.
    buildRows(m_deployments, m_noResultsText);
    endResetModel();
}

void DeploymentListModel::setDeployments(const qvws::ArrayOfQVDeployment &deployments,
                                         const QString &noResultsText)
{
    beginResetModel();
    m_deployments = deployments;
    m_noResultsText = noResultsText;
    buildRows(m_deployments, m_noResultsText);
    endResetModel();
}

// Null deployments are dropped, so a list holding nothing but nulls also ends in the "no results"
// row.
void DeploymentListModel::buildRows(const qvws::ArrayOfQVDeployment &deployments,
                                    const QString &noResultsText)
{
    m_rows.clear();
    m_rows.reserve(std::max<qsizetype>(deployments.size(), 1));
    for (const auto &deployment : deployments) {
        if (!deployment)
            continue;
        Row row;
        row.deployment = deployment;
        // Recurrence is tested first: a one-off with a schedule gets the recurring icon and no
        // caption. Column 0 sorts by caption, and the blank is what tells the other one-offs from
        // the rest there.
        if (deployment->RecurrenceSchedule) {
            row.image = RecurringImage;
        } else if (deployment->OneOff) {
            row.image = OneOffImage;
            row.caption = QStringLiteral(" ");
        }
        row.cells.reserve(m_entries.size());
        // Adds up the joined text so that it is reserved in one go: caption " " with cells "12"
        // and "News" needs 1 + 3 + 5 = 9 characters.
        qsizetype length = row.caption.size();
        for (int entry : m_entries) {
            row.cells.append(deploymentCellText(*deployment, entry));
            length += row.cells.constLast().size() + 1;
        }
        row.folded.reserve(length);
        row.folded += row.caption;
        for (const QString &cell : std::as_const(row.cells)) {
            row.folded += CellSeparator;
            row.folded += cell;
        }
        row.folded = foldAsciiLetters(row.folded);
        m_rows.push_back(std::move(row));
    }
    m_noResults = m_rows.empty();
    if (m_noResults) {
        Row row;
        row.image = NoResultsImage;
        row.caption = noResultsText;
        // Keeps the rule of one cell per entry for this row too.
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            row.cells.append(QString());
        row.folded = foldAsciiLetters(row.caption);
        m_rows.push_back(std::move(row));
        return;
    }
    sortRows();
}

// Sorts row numbers against keys made once per row, then moves the rows: keys 30, 10, 20 give the
// ascending order 1, 2, 0. The "no results" row has no deployment to make a key from, hence the
// early return.
void DeploymentListModel::sortRows()
{
    if (m_sortEntry == -2 || m_noResults)
        return;
    std::vector<DeploySortKey> keys;
    keys.reserve(m_rows.size());
    for (const Row &row : m_rows) {
        if (m_sortEntry == -1)
            keys.emplace_back(row.caption);
        else
            keys.push_back(deploymentSortKey(*row.deployment, m_sortEntry));
    }
    std::vector<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    // Descending turns the test round instead of reversing the result, so rows with equal keys
    // keep their earlier order both ways.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = compareDeploySortKeys(keys[size_t(a)], keys[size_t(b)]);
        return descending ? c > 0 : c < 0;
    });
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (int index : order)
        sorted.push_back(std::move(m_rows[size_t(index)]));
    m_rows = std::move(sorted);
}

// Column 0 is the icon column, so column 3 means m_entries.at(2). A column of -1 is ignored and
// leaves the present sort in place.
void DeploymentListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column > m_entries.size())
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Views keep their selection in persistent indexes, which must follow each deployment to its
    // new row. The deployments are noted by pointer before the sort, since row numbers change.
    const QModelIndexList before = persistentIndexList();
    QList<const void *> rowsBefore;
    for (const QModelIndex &index : before)
        rowsBefore.append(m_rows[size_t(index.row())].deployment.get());
    m_sortEntry = column == 0 ? -1 : m_entries.at(column - 1);
    m_sortOrder = order;
    sortRows();
    QModelIndexList after;
    for (qsizetype i = 0; i < before.size(); ++i) {
        int row = before.at(i).row();
        for (size_t r = 0; r < m_rows.size(); ++r) {
            if (m_rows[r].deployment.get() == rowsBefore.at(i)) {
                row = int(r);
                break;
            }
        }
        after.append(index(row, before.at(i).column()));
    }
    // Has to come before layoutChanged, after which views use their indexes again.
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int DeploymentListModel::sortColumn() const
{
    if (m_sortEntry == -2)
        return -1;
    if (m_sortEntry == -1)
        return 0;
    // setColumns ends a sort whose entry is gone, so the entry is found here. With entries 0, 4, 7
    // and a sort by 4 the result is column 2.
    return int(m_entries.indexOf(m_sortEntry)) + 1;
}

std::shared_ptr<qvws::QVDeployment> DeploymentListModel::deploymentAt(int row) const
{
    if (row < 0 || size_t(row) >= m_rows.size())
        return nullptr;
    return m_rows[size_t(row)].deployment;
}

qint32 DeploymentListModel::deploymentId(int row) const
{
    const auto deployment = deploymentAt(row);
    // -1 stands for a row out of range as well as for the "no results" row.
    return deployment ? deployment->ID : -1;
}

int DeploymentListModel::rowOfDeployment(qint32 id) const
{
    for (size_t r = 0; r < m_rows.size(); ++r) {
        if (m_rows[r].deployment && m_rows[r].deployment->ID == id)
            return int(r);
    }
    return -1;
}

int DeploymentListModel::findRow(const QString &text, int start) const
{
    if (text.isEmpty())
        return -1;
    const QString needle = foldAsciiLetters(text);
    // A search text that itself holds the separator could match across two cells of the joined
    // text, so it is compared with the caption and each cell separately.
    const bool plain = !needle.contains(CellSeparator);
    // A negative start counts as 0, and one past the end finds nothing. To go on to the next hit,
    // start at the last hit plus one.
    for (size_t r = size_t(std::max(start, 0)); r < m_rows.size(); ++r) {
        const Row &row = m_rows[r];
        if (plain) {
            if (row.folded.contains(needle))
                return int(r);
            continue;
        }
        if (foldAsciiLetters(row.caption).contains(needle))
            return int(r);
        for (const QString &cell : row.cells) {
            if (foldAsciiLetters(cell).contains(needle))
                return int(r);
        }
    }
    return -1;
}

int DeploymentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DeploymentListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size()) + 1;
}

QVariant DeploymentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_rows.size())
        return {};
    const Row &row = m_rows[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return column == 0 ? row.caption : row.cells.value(column - 1);
    case Qt::DecorationRole:
        return column == 0 ? QVariant(image(row.image)) : QVariant();
    case ImageIndexRole:
        return column == 0 ? QVariant(row.image) : QVariant();
    case DeploymentIdRole:
        return row.deployment ? row.deployment->ID : -1;
    case EntryRole:
        return column == 0 ? -1 : m_entries.value(column - 1, -1);
    case SortKeyRole: {
        if (column == 0 || !row.deployment)
            return row.caption;
        const DeploySortKey key = deploymentSortKey(*row.deployment, m_entries.value(column - 1));
        // Unpacks the variant so that the QVariant holds the key's own type.
        return std::visit([](const auto &value) { return QVariant::fromValue(value); }, key);
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant DeploymentListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section > m_entries.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return section == 0 ? QString() : deployColumnCaption(m_entries.at(section - 1));
    if (role == EntryRole)
        return section == 0 ? -1 : m_entries.at(section - 1);
    return {};
}
