#pragma once

#include <QList>
#include <QString>

#include <vector>

// Readers of the two workbook formats the import wizard takes: xls (BIFF, through libfreexl) and xlsx
// (Office Open XML, through libzip and QXmlStreamReader). A cell is its text as a user sees it:
// numbers in their shortest form, dates as yyyy-MM-dd (with hh:mm:ss when they hold a time). Every
// failure is an EImportFileError with a message for the user.

struct SheetCell
{
    qint32 Row;
    qint32 Col;
    QString Text;
};

struct WorkbookSheet
{
    QString Name;
    // The range of the cells that hold text; an empty sheet has LastRow = LastCol = -1.
    qint32 FirstCol = 0;
    qint32 FirstRow = 0;
    qint32 LastCol = -1;
    qint32 LastRow = -1;
    bool NeedsUnicode = false;
};

struct WorkbookInfo
{
    // 2 to 6 for BIFF 2.1, 3, 4, 5 and 8 (97/2000), 0 for a BIFF version not known, 7 for xlsx.
    int VersionCode = 0;
    QList<WorkbookSheet> Sheets;
};

// Sheets with their used ranges; every cell is read once to find them.
WorkbookInfo readWorkbookInfo(const QString &fileName);
// The non-empty cells of one sheet, ordered by row and then column.
std::vector<SheetCell> readSheetCells(const QString &fileName, int sheetIndex);

// The same from bytes in memory (the fuzz target reads them so); xls needs a file, so only xlsx.
WorkbookInfo readXlsxInfo(const QByteArray &bytes);
std::vector<SheetCell> readXlsxCells(const QByteArray &bytes, int sheetIndex);

// Windows-1252 holds every character of the text.
bool fitsWin1252(QStringView text);
