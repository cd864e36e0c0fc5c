#pragma once

#include "import/readers/DecompressStreams.h"
#include "import/readers/TextReaders.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

struct SheetCell;

// A source of records (one string per field, in file order) of a sample file. Readers never pad a
// record to the length of an earlier one. Errors of the stream or workbook pass to the caller.
class TRecordReader
{
public:
    virtual ~TRecordReader() = default;
    virtual void ReadAnsiRecord(QList<QByteArray> &fields) = 0;
    virtual void ReadWideRecord(QStringList &fields) = 0;
    // The last record has been returned.
    bool Eof() const { return m_eof; }

protected:
    TRecordReader() = default;
    Q_DISABLE_COPY_MOVE(TRecordReader)
    bool m_eof = false;
};

// Delimited text; a delimiter or qualifier of 0 never matches. Leading spaces of a field are dropped, a
// doubled qualifier inside a quoted field stands for one, text between a closing qualifier and the next
// delimiter is dropped, and a quoted field that runs over lines holds CR LF between its parts.
class TCSVReader : public TRecordReader
{
public:
    TCSVReader(TTextReader &reader, char16_t delimiter, char16_t qualifier);
    void ReadAnsiRecord(QList<QByteArray> &fields) override;
    void ReadWideRecord(QStringList &fields) override;

private:
    TTextReader &m_reader;
    char16_t m_delimiter;
    char16_t m_qualifier;
};

// Fixed-width text cut at break positions (characters from the start of the line, 0-based). The
// caller's list is sorted in place at creation and loses a break at 0 and its duplicates.
class TFixedWidthReader : public TRecordReader
{
public:
    TFixedWidthReader(TTextReader &reader, QList<qint32> &breaks);
    void ReadAnsiRecord(QList<QByteArray> &fields) override;
    void ReadWideRecord(QStringList &fields) override;

    static void prepareBreaks(QList<qint32> &breaks);

private:
    template <class Text, class List> void readRecord(List &fields, Text line);
    TTextReader &m_reader;
    QList<qint32> &m_breaks;
};

// The rows of the first sheet of a workbook, from the first to the last used row, one field per column
// of the used range. The workbook's format is told by the data's first bytes (OLE2 for xls, ZIP for
// xlsx), never by a file name, so that a compressed sample or a misnamed file is read for what it is.
// The whole workbook is held in memory, at most sizeLimit bytes of it.
class TExcelReader : public TRecordReader
{
public:
    TExcelReader(ReadStream &stream, const QString &fileName, qint64 sizeLimit = DefaultSampleSizeLimit);
    ~TExcelReader() override;
    void ReadAnsiRecord(QList<QByteArray> &fields) override;
    void ReadWideRecord(QStringList &fields) override;

private:
    std::vector<SheetCell> m_cells;
    size_t m_cursor = 0;
    qint32 m_row = 0;
    qint32 m_firstCol = 0;
    qint32 m_lastCol = -1;
    qint32 m_lastRow = -1;
};
