/*
 * Shows the list fields with their scores in a sortable table and keeps the chosen field selected
 * while rows are reordered. The model works on the fields, scores, counts and type names it was
 * built with; sorting changes the order of the fields, not their number. A title click goes to the
 * function connected to the header, which remembers the selected field, has the model sort, sets
 * the arrow and selects the field again in its new row.
 */
#include "import/sources/FieldPickerGrid.h"

#include "foundation/Translate.h"

#include <QBrush>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

using namespace QVWebServices;

TFieldPickerModel::TFieldPickerModel(ArrayOfQVField fields, TColumnAnalysis analysis,
                                     QHash<qint32, int> usage, QStringList fieldTypeNames, QObject *parent)
    : QAbstractTableModel(parent), m_fields(std::move(fields)), m_analysis(std::move(analysis)),
      m_usage(std::move(usage)), m_typeNames(std::move(fieldTypeNames))
{
    // Cells and sorting dereference the fields unchecked, so null entries must go before the first
    // sort.
    m_fields.removeAll(nullptr);
    sortBy(fcMatch, true);
}

int TFieldPickerModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_fields.size());
}

int TFieldPickerModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant TFieldPickerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_fields.size())
        return {};
    const QVField &field = *m_fields.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case fcKey:
            return field.PrimaryKey ? QStringLiteral("\u26B7") : QString();
        case fcName:
            return field.Name;
        case fcType:
            return m_typeNames.value(int(field.FieldType));
        case fcMatch: {
            // A field without a score shows an empty cell, which keeps it apart from a score of 0,
            // shown as 0.0.
            const auto score = m_analysis.Scores.constFind(field.ID);
            return score == m_analysis.Scores.cend() ? QString() : QString::number(*score, 'f', 1);
        }
        default:
            return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == fcKey || index.column() == fcMatch)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        // A selected row is drawn in the selection's colours whatever this says.
        if (index.column() == fcName && m_usage.value(field.ID) > 0)
            return QBrush(Qt::blue);
        return {};
    case Qt::ToolTipRole:
        return index.column() == fcName ? field.Name : QVariant();
    default:
        return {};
    }
}

QVariant TFieldPickerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case fcName:
            return TranslateText(QStringLiteral("Name"));
        case fcType:
            return TranslateText(QStringLiteral("Type"));
        case fcMatch:
            return TranslateText(QStringLiteral("Match"));
        default:
            return QString();
        }
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

void TFieldPickerModel::grdFieldsMouseDown(int column)
{
    if (m_fields.isEmpty() || column < fcKey || column > fcMatch)
        return;
    // Another column starts ascending, so one click on Name gives A to Z and a second Z to A. The
    // grid opens on Match descending, hence a first click on Match turns it to ascending.
    sortBy(column, column == m_sortColumn ? !m_descending : false);
}

void TFieldPickerModel::sortBy(int column, bool descending)
{
    m_sortColumn = column;
    m_descending = descending;
    const auto &scores = m_analysis.Scores;
    auto byName = [](const QVField &a, const QVField &b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive);
    };
    // Ascending order; the direction is applied below, except that scored fields always come first.
    auto compare = [&](const QVField &a, const QVField &b) -> int {
        switch (column) {
        case fcKey:
            // Key fields come first and names break ties. Descending turns both round: the other
            // fields first, names from Z to A.
            if (a.PrimaryKey != b.PrimaryKey)
                return a.PrimaryKey ? -1 : 1;
            return byName(a, b);
        case fcName:
            return byName(a, b);
        case fcType:
            // Orders by the numeric value of the type, not by its shown name.
            return int(a.FieldType) - int(b.FieldType);
        default: {
            const auto sa = scores.constFind(a.ID), sb = scores.constFind(b.ID);
            const bool ha = sa != scores.cend(), hb = sb != scores.cend();
            if (ha != hb)
                return 0; // decided before the direction
            if (!ha)
                return 0;
            return *sa < *sb ? -1 : (*sb < *sa ? 1 : 0);
        }
        }
    };
    layoutAboutToBeChanged();
    // The sort is stable, so fields that compare equal keep their earlier order: sorting by name
    // and then by type leaves the names in order within a type.
    std::stable_sort(m_fields.begin(), m_fields.end(), [&](const auto &a, const auto &b) {
        if (column == fcMatch) {
            // Scored fields stay above unscored ones in both directions. With scores 0.9 and 0.4
            // and one field unscored, ascending gives 0.4, 0.9, unscored.
            const bool ha = scores.contains(a->ID), hb = scores.contains(b->ID);
            if (ha != hb)
                return ha;
        }
        const int c = compare(*a, *b);
        // Testing c > 0, and not the negation of c < 0, keeps equal fields equal, as the strict
        // ordering of std::stable_sort requires.
        return descending ? c > 0 : c < 0;
    });
    layoutChanged();
}

std::shared_ptr<QVField> TFieldPickerModel::fieldAt(int row) const
{
    return row >= 0 && row < m_fields.size() ? m_fields.at(row) : nullptr;
}

int TFieldPickerModel::rowOf(qint32 fieldId) const
{
    // The row holds until the next sort, so look it up again afterwards.
    for (int r = 0; r < m_fields.size(); ++r) {
        if (m_fields.at(r)->ID == fieldId)
            return r;
    }
    return -1;
}

void attachFieldPickerGrid(QTableView *grid, TFieldPickerModel *model)
{
    grid->setModel(model);
    QHeaderView *header = grid->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(model->sortColumn(),
                             model->descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    // With the grid as context, the connection ends when the grid is destroyed. Each call adds a
    // connection, so attach a given model to a grid once, or a click sorts twice.
    QObject::connect(header, &QHeaderView::sectionClicked, grid, [grid, model](int column) {
        // A connection made for an earlier model remains when the grid gets another one; this test
        // makes it do nothing.
        if (grid->model() != model)
            return;
        const QModelIndex current = grid->currentIndex();
        // Remembered as a field and not as a row number, because sorting moves fields between
        // rows. A current cell whose row is not selected counts as no selection.
        const auto selected = current.isValid() && grid->selectionModel()->isRowSelected(current.row(), {})
                                  ? model->fieldAt(current.row())
                                  : nullptr;
        model->grdFieldsMouseDown(column);
        QHeaderView *titles = grid->horizontalHeader();
        // Taken from the model, so the arrow matches the real order whatever the header did to it
        // on the click.
        titles->setSortIndicator(model->sortColumn(),
                                 model->descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
        if (selected) {
            // The field came from this model and sorting drops none, so a row is found.
            const int row = model->rowOf(selected->ID);
            grid->setCurrentIndex(model->index(row, 0));
            grid->selectRow(row);
        }
    });
}
