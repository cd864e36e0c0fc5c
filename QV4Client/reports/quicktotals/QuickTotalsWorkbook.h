#pragma once

#include "server/QVWebServices.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace qvws = QVWebServices;

// The quick totals result laid out as rows of one sheet: a header row (the groupings in use, then the
// column titles), then depth first one row per row with values (the enclosing row names, the row's name,
// its numbers) and after each level's rows its totals row.

struct TFlatField
{
    bool IsText = false;
    QString Text;
    double Value = 0.0;
};

struct TFlatReport
{
    int CellsPerRow = 0;
    int GroupCount = 0;
    // Every row holds exactly CellsPerRow cells: a row with fewer values is padded with empty text
    // cells, values beyond the last column are dropped, so no row shifts the next one.
    QList<TFlatField> Cells;
};

TFlatReport flattenQuickTotals(const qvws::QVReportGroup *result, const QStringList &groupTexts,
                               const qvws::ArrayOfQVRColumn &columns);

// The rows written to sheet 0 of a new .xlsx workbook, the header row in white bold wrapped text on
// navy, only over the columns that exist. Throws std::runtime_error when the file cannot be written.
void writeQuickTotalsWorkbook(const TFlatReport &report, const QString &fileName);
