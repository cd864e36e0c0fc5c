/*
 * Flattens a nested report result into one linear list of cells and writes that list to an .xlsx
 * file through libxlsxwriter. The row width is fixed first, then a recursive walk appends whole
 * rows of exactly that width. The writer needs only this width to turn a list position back into a
 * row and a column, so the two halves share nothing but the TFlatReport. Null groups and rows are
 * skipped, while a file that cannot be created or saved raises an exception.
 */
#include "reports/quicktotals/QuickTotalsWorkbook.h"

#include "foundation/Translate.h"

#include <xlsxwriter.h>

#include <stdexcept>

using namespace QVWebServices;

namespace {

TFlatField textCell(const QString &text)
{
    return TFlatField{true, text, 0.0};
}

TFlatField numberCell(double value)
{
    return TFlatField{false, QString(), value};
}

class Flattener
{
public:
    Flattener(TFlatReport &report, QStringList &names) : m_report(report), m_names(names) {}

    // Level counts from 0 for the outermost grouping. m_names holds the path to the current row,
    // one slot per level, so a row's name must be stored before the call for its sub group reads
    // it.
    void rows(const QVReportGroup *group, int level)
    {
        if (!group)
            return;
        const int groupCount = m_report.GroupCount;
        for (const auto &row : group->SubGroups) {
            if (!row)
                continue;
            if (level < m_names.size())
                m_names[level] = row->Name;
            if (row->SubGroup)
                rows(row->SubGroup.get(), level + 1);
            if (!row->ColumnValues.isEmpty()) {
                QList<TFlatField> cells;
                // With three groupings, a row at level 2 gets the names of levels 0 and 1, then
                // its own name, then its numbers.
                for (int p = 0; p < groupCount - 1; ++p)
                    cells.append(textCell(m_names.value(p)));
                cells.append(textCell(row->Name));
                for (int j = 0; j < row->ColumnValues.size(); ++j)
                    cells.append(numberCell(row->ColumnValuesNumeric.value(j)));
                appendRow(cells);
            }
        }
        if (!group->Totals.isEmpty()) {
            const QString totals = TranslatePhrase("frmQuickTotals", "frmstring20", QStringLiteral("Totals"));
            QList<TFlatField> cells;
            // With three groupings, the totals at level 1 read: name of level 0, Totals, Totals,
            // then the numbers.
            for (int p = 0; p < groupCount - 1; ++p)
                cells.append(textCell(p < level ? m_names.value(p) : totals));
            cells.append(textCell(totals));
            for (int j = 0; j < group->Totals.size(); ++j)
                cells.append(numberCell(group->TotalsNumeric.value(j)));
            appendRow(cells);
        }
    }

    void appendRow(QList<TFlatField> cells)
    {
        cells.resize(m_report.CellsPerRow, textCell(QString()));
        m_report.Cells.append(cells);
    }

private:
    TFlatReport &m_report;
    QStringList &m_names;
};

} // namespace

TFlatReport flattenQuickTotals(const QVReportGroup *result, const QStringList &groupTexts,
                               const ArrayOfQVRColumn &columns)
{
    TFlatReport report;
    report.GroupCount = int(groupTexts.size());
    report.CellsPerRow = report.GroupCount + int(columns.size());
    QStringList names;
    QList<TFlatField> header;
    for (const QString &text : groupTexts) {
        header.append(textCell(text));
        // One empty slot per grouping lets the walk assign names by level without growing the
        // list.
        names.append(QString());
    }
    for (const auto &column : columns)
        header.append(textCell(column ? column->Title : QString()));
    Flattener flattener(report, names);
    flattener.appendRow(header);
    flattener.rows(result, 0);
    return report;
}

void writeQuickTotalsWorkbook(const TFlatReport &report, const QString &fileName)
{
    const QByteArray path = fileName.toUtf8();
    lxw_workbook *workbook = workbook_new(path.constData());
    if (!workbook)
        throw std::runtime_error("Cannot create the workbook " + path.toStdString());
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format *header = workbook_add_format(workbook);
    format_set_text_wrap(header);
    format_set_align(header, LXW_ALIGN_VERTICAL_TOP);
    format_set_font_color(header, LXW_COLOR_WHITE);
    format_set_bold(header);
    format_set_pattern(header, LXW_PATTERN_SOLID);
    format_set_bg_color(header, LXW_COLOR_NAVY);

    // Keeps the division below valid for a report without columns. With five cells per row,
    // position 7 lands in row 1, column 2.
    const int perRow = std::max(report.CellsPerRow, 1);
    for (qsizetype i = 0; i < report.Cells.size(); ++i) {
        const TFlatField &cell = report.Cells.at(i);
        const auto row = lxw_row_t(i / perRow);
        const auto col = lxw_col_t(i % perRow);
        lxw_format *format = row == 0 ? header : nullptr;
        if (cell.IsText) {
            // An empty string cell would still be a cell; a blank one keeps the header's look only.
            if (cell.Text.isEmpty())
                worksheet_write_blank(sheet, row, col, format);
            else
                worksheet_write_string(sheet, row, col, cell.Text.toUtf8().constData(), format);
        } else {
            worksheet_write_number(sheet, row, col, cell.Value, format);
        }
    }
    // The file is written here, and the workbook is freed too, so the pointer must not be used
    // afterwards, even on an error.
    const lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR)
        throw std::runtime_error("Cannot write the workbook " + path.toStdString() + ": " +
                                 lxw_strerror(error));
}
