#pragma once

#include "import/sources/FieldMapping.h"
#include "server/QVWebServices.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <memory>

class QTableView;

// The field picker's grid as the import source editor fills it: one row per list field, with the key
// mark, the name (blue while some column is mapped to it), the type and the server's score for the
// column being mapped. A title click sorts; a second click on the same title reverses.
class TFieldPickerModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        fcKey,
        fcName,
        fcType,
        fcMatch
    };

    // fieldTypeNames: the editor's field type names, by QVFieldType. The fields start sorted by match,
    // best first.
    TFieldPickerModel(QVWebServices::ArrayOfQVField fields, TColumnAnalysis analysis,
                      QHash<qint32, int> usage, QStringList fieldTypeNames, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A click on a title: sorts by the column, the same column again in the other direction. Nothing
    // happens without fields.
    void grdFieldsMouseDown(int column);
    void sortBy(int column, bool descending);
    int sortColumn() const { return m_sortColumn; }
    bool descending() const { return m_descending; }

    const QVWebServices::ArrayOfQVField &fields() const { return m_fields; }
    std::shared_ptr<QVWebServices::QVField> fieldAt(int row) const;
    // The row of the field, -1 when it is not listed.
    int rowOf(qint32 fieldId) const;

private:
    QVWebServices::ArrayOfQVField m_fields;
    TColumnAnalysis m_analysis;
    QHash<qint32, int> m_usage;
    QStringList m_typeNames;
    int m_sortColumn = fcMatch;
    bool m_descending = true;
};

// Puts the model into the picker's grid: its cells drawn as the editor draws them, titles 2 pixels from
// the left with the sort arrow on the sorted column, and title clicks sorting the rows (the selected
// field stays selected).
void attachFieldPickerGrid(QTableView *grid, TFieldPickerModel *model);
