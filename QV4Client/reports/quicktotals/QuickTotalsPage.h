#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace qvws = QVWebServices;

// The quick totals report page: one table per grouping level, the criteria on top, each value in its
// column's format, and with the drill-down permission links the report viewer handles: "qvclick:<action>"
// on column headers, "drill:<r0>,...,<rk>,<j>" on values and "drillt:<r0>,...,<rk>,<j>" on totals.
// Every text from the server or the user is HTML-escaped; the page is UTF-8 and says so.

struct QuickTotalsPageInput
{
    bool drillDownAllowed = false;
    qvws::ArrayOfQVRColumn columns; // the columns as built for the criteria: value j belongs to column j
    int columnRowCount = 0;         // rows of the form's column list
    // The criteria table.
    QDateTime written;
    bool allCreatives = false;
    QStringList creativeNames;
    QStringList groupTexts; // the texts of the boxes in use
    QString dateRangeText;
    QLocale locale;
};

// The cell colours: values in a checkerboard of three shades, totals alternating two.
QString valueCellColour(int row, int column);
QString totalCellColour(int column, int rowCount);
// A value as its column's format shows it (already HTML-escaped).
QString formatValueText(qvws::QVSummaryColumnFormat format, double number, const QString &text,
                        const QLocale &locale);
// The criteria table's date range: "Week to Date" ... or "From:<from>To:<to>".
QString criteriaDateText(bool userDefined, const QString &fixedText, const QDateTime &from,
                         const QDateTime &to, const QLocale &locale);

// The page for the result (null or without rows: "No results for selected criteria").
QByteArray writeQuickTotalsPage(const qvws::QVReportGroup *result, const QuickTotalsPageInput &input);
// The page written to the per-user folder's "temp" sub-folder as "qtreport.htm"; its path. A file that
// cannot be written raises an error.
QString writeQuickTotalsPageFile(const QByteArray &page);
