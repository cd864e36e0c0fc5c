#pragma once

#include "server/QVWebServices.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>

class TQVFieldList;

// What the import wizard decides without a window: the guesses about a source file, the analysis of
// its columns, the matching of names, the checks of Finish and the figures of the status page.

// One source column as the wizard sees it after the analysis of the preview.
struct TSourceColumn
{
    QString Name;
    QVWebServices::QVFieldType DetectedType = QVWebServices::QVFieldType::QVFT_STRING;
    bool LooksUnique = false;
    bool LooksStatic = false;
    bool LooksEmpty = false;
    qint32 FieldIndex = -1;
    QString Sample; // the first distinct non-empty value, every character kept
    QString NewColumn;
    qint32 FieldID = 0;
};

// One field of the destination.
struct TListField
{
    qint32 ID = 0;
    QString Name;
    QVWebServices::QVFieldType FieldType = QVWebServices::QVFieldType::QVFT_STRING;
    quint8 StorageType = 0; // 1: one value for the whole list
    bool PrimaryKey = false;
    qint32 MappedColumn = -1;
};

// Kinds 4 to 9: a suppression list of one field (e-mail address, domain or MD5 hash), new or existing.
bool isSingleField(int kind);

// What the reader found wrong with the file, as the user reads it.
QString readFailureText(const std::exception_ptr &failure);
// The same with the place named: a record longer than the limit is told as such, and the column gets its
// heading when columnNames has it.
QString describeReadFailure(const std::exception_ptr &failure, const QStringList &columnNames);
QString describeReadFailure(const QString &text, const QStringList &columnNames);

// The wizard's kind for a destination item's kind (0 new list, 1 existing list, 2 new lookup table,
// 3 existing one) and the list types chosen: 0 and 1 recipients, 4 to 9 the suppression lists.
quint8 targetKindFor(int destinationKind, QVWebServices::QVListType newListType,
                     QVWebServices::QVListType existingListType);
// The one field of a suppression list's kind.
TListField singleFieldOf(int kind);
// Whether a column's row starts included (a suppression list then keeps only its key's).
bool includedByDefault(int kind, const TSourceColumn &column);

// The analysis of the preview records (the first is the heading record when hasHeadings).
QList<TSourceColumn> AnalyseColumns(const TQVFieldList &preview, bool hasHeadings);
bool IsDateLike(const QString &text);
int Similarity(const QString &a, const QString &b);
bool CheckFieldCompatibility(const TSourceColumn &column, const TListField &field, QString &warning);

// The key column when the server suggests none: without a heading row the first e-mail column, else 0.
qint32 fallbackKeyColumn(const QList<TSourceColumn> &columns, bool hasHeadings);

// The guesses for a delimited file from its preview lines.
struct DelimitedGuess
{
    bool headings = false;
    QString delimiter;
    QString qualifier;
};
DelimitedGuess guessDelimited(const QStringList &lines);
// The first tab, comma, semicolon or bar (other than the delimiter in use) that one of the values holds,
// 0 for none: a key column that holds one was likely read with the wrong delimiter.
QChar foreignDelimiter(const QStringList &values, QChar delimiter);
// The question asked before such a column becomes an e-mail key.
QString foreignDelimiterQuestion(const QString &columnName, QChar found);
// A first line that holds an at sign and a full stop is a record, not headings.
bool guessHeadings(const QString &firstLine);
// The character positions where the columns of a fixed-width preview start, from its spaces.
QList<int> autoFixedMarkers(const QStringList &lines);

QString FileNameWithoutExt(const QString &fileName);
QString FormatFileSize(qint64 size);
QString FormatDuration(qint64 seconds);

// The field of each lookup-table column, by name similarity; -1 for none. fields[0] is "Key".
QList<int> matchLookupColumns(const QStringList &columnNames, const QStringList &fieldNames);

// One mapping row as Finish checks it.
struct FinishRow
{
    bool checked = false;
    int fieldIndex = -1; // -1 none; fields.size() is "New Field" (kinds 0 and 1)
    QString newFieldName;
    QString nameEdit; // kinds 2 and 3
    bool keyPressed = false;
    QString columnName; // the heading; a blank one is named by the column's place
};
struct FinishCheck
{
    QString error;        // empty when Finish may go on
    QList<int> unchecked; // rows without a field that Finish unchecked first
};
FinishCheck checkFinish(int kind, bool unicode, QList<FinishRow> &rows, const QList<TListField> &fields);

// The status timer's reading between two status reports.
struct TimerReading
{
    bool started = false; // a status has come
    double frac = 0;
    double percent = 0;
    qint64 read = 0;
    bool hasRemaining = false;
    qint64 remainingMs = 0;
};
TimerReading readTimer(qint64 tLast, qint64 tNow, qint64 records, qint64 currentChunkRecords,
                       double prevPercent, double percent);
QString workerTag(bool uploadParked, bool importParked);
// A number with two decimals in the locale's form, without group separators.
QString twoDecimals(double value);
// Halves to even, as the status page rounds.
qint64 roundHalfEven(double value);
