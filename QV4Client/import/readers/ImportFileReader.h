#pragma once

#include "import/readers/FileReadAhead.h"
#include "import/readers/ImportChunk.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SheetCell;

// Reads the file that the import wizard imports (delimited or fixed-width text, or a sheet of an xls
// or xlsx workbook) into upload chunks, in runs of records or of about a chunk's size. Every failure
// is an exception: EImportFileError for a file that cannot be read or imported as it stands (naming
// the record and column where one is at fault), std::bad_alloc when memory runs out.
class TQVFileReader
{
public:
    struct TSheetEntry
    {
        QString Name;
        qint32 FirstCol = 0;
        qint32 FirstRow = 0;
        qint32 LastCol = -1;
        qint32 LastRow = -1;
        // A cell holds a character that Windows-1252 has not: the sheet travels in Unicode chunks.
        bool NeedsUnicode = false;
    };

    // The longest record (and preview line) the reader holds, in characters: a longer one is a file
    // read with the wrong qualifier or line end, or not a text file.
    static constexpr qint64 MaxRecordChars = qint64(16) << 20;
    static constexpr qsizetype PreviewLineChars = 64 * 1024;

    TQVFileReader();
    ~TQVFileReader();
    TQVFileReader(const TQVFileReader &) = delete;
    TQVFileReader &operator=(const TQVFileReader &) = delete;

    void OpenText(const QString &fileName, std::unique_ptr<TQVFieldList> &preview, quint8 format);
    void OpenExcel(const QString &fileName, QString &version);
    void SelectSheet(qint32 index);
    void SetDelimiters(QChar qualifier, QChar delimiter);
    void SetFixedWidths(const QList<qint32> &boundaries);
    void SetColumnMask(const QList<quint8> &flags);
    bool IsUnicode() const;
    void BeginRead();
    void ReadChunk(qint64 count, bool bySize, TQVFieldList &buffer);
    void EndRead();

    bool IsOpen() const { return m_isOpen; }
    bool HasMore() const { return m_hasMore; }
    qint64 ReadProgress() const { return m_readProgress; }
    qint64 EstimatedTotal() const { return m_estimatedTotal; }
    qint64 FileSize() const { return m_fileSize; }
    qint64 LineLength() const { return m_lineLength; }
    quint32 LineEndLength() const { return quint32(m_lineEnd.size()); }
    // The first character of the line end as it lies in the file (byte-swapped for big-endian UTF-16).
    char16_t LineEnd() const;
    bool BigEndian() const { return m_bigEndian; }
    bool Utf8() const { return m_utf8; }
    bool Utf16() const { return m_utf16; }
    quint8 Format() const { return m_format; }
    const QString &FileName() const { return m_fileName; }
    QChar Qualifier() const { return m_qualifier; }
    QChar Delimiter() const { return m_delimiter; }
    const QList<qint32> &Widths() const { return m_widths; }
    const QList<TSheetEntry> &Sheets() const { return m_sheets; }
    qint32 SheetIndex() const { return m_sheetIndex; }
    bool UseMask() const { return m_useMask; }

    // The file is read ahead, and runs of quoted records prepared, on threads of their own (the default),
    // or by the reading thread itself with the same results: a fuzz run turns the threads off so that
    // its coverage, and with it its path, does not depend on timing.
    static void SetHelperThreads(bool on);
    static bool HelperThreads();

    // The whole of a text file in the unit of ReadProgress: records (fixed width) or characters.
    static qint64 estimateTotal(quint8 format, qint64 fileSize, qint64 lineLength, bool utf16);

private:
    void detectLineEnd(QFile &file, qint64 textStart, char16_t qualifier, char16_t delimiter);
    void restorePlainLineEnd();
    void openFile();
    void closeFile();
    FileReadAhead::Preparation quotedPreparation();
    qsizetype fill(qsizetype keepFrom);
    bool dataExhausted() const { return m_pos >= m_count && m_fileDone; }
    bool wanted(qint64 column) const
    {
        return !m_useMask || (column < qint64(m_mask.size()) && m_mask[size_t(column)] != 0);
    }
    [[noreturn]] void failTerminator(qint64 column) const;
    [[noreturn]] void failTooLong(qint64 column) const;
    void checkRagged(qint64 column, qsizetype length) const;
    void checkFileUnchanged() const;
    template <class Char> void emitField(TQVFieldList &buffer, const Char *text, qsizetype length);
    void endRecord(TQVFieldList &buffer);

    // How a field read by the general step ended; Ended: the data ended before it, with no record open.
    enum class FieldEnd
    {
        NeedMore,
        Field,
        Record,
        Data,
        Ended
    };
    template <class Char> struct DelimitedChars;
    template <class Char> class FlatRoads;
    template <class Char> DelimitedChars<Char> delimitedChars() const;
    template <class Char>
    FieldEnd scanPlain(const DelimitedChars<Char> &set, const Char *b, qsizetype k, qsizetype n,
                       qsizetype &end, qsizetype &next) const;
    template <class Char> FieldEnd readField(const DelimitedChars<Char> &set, TQVFieldList &buffer);
    template <class Char> void readDelimited(qint64 count, bool bySize, TQVFieldList &buffer);
    template <class Char> void readFixed(qint64 count, bool bySize, TQVFieldList &buffer);
    void readSheet(qint64 count, bool bySize, TQVFieldList &buffer);
    template <class Char> Char *chars();
    // The next line without its line end, at most keepChars of it kept; false at the end of the data.
    template <class Char>
    bool nextLine(std::basic_string<Char> &line, qsizetype keepChars, bool failWhenLonger);
    QString where(qint64 column) const;

    // Layout and what OpenText found.
    QString m_fileName;
    quint8 m_format = 0;
    qint64 m_fileSize = 0;
    QDateTime m_modified;
    qint64 m_lineLength = 0;
    qint64 m_lineUnits = 0;          // the first line with its line end, in the characters the widths count
    std::vector<char16_t> m_lineEnd; // the whole line end, host order
    // The line end as found without regard to qualifiers; a qualifier given later may move it.
    std::vector<char16_t> m_plainLineEnd;
    qint64 m_plainLineLength = 0;
    qint64 m_plainLineUnits = 0;
    bool m_utf8 = false;
    bool m_utf8Bom = false;
    bool m_utf16 = false;
    bool m_bigEndian = false;
    QChar m_qualifier;
    QChar m_delimiter;
    QList<qint32> m_widths;
    bool m_useMask = false;
    std::vector<quint8> m_mask;
    QList<TSheetEntry> m_sheets;
    qint32 m_sheetIndex = -1;
    qint64 m_estimatedTotal = 0;

    // The open read.
    bool m_isOpen = false;
    bool m_hasMore = false;
    qint64 m_readProgress = 0;
    QFile m_file;
    qint64 m_bytesRead = 0;
    qint64 m_charsFilled = 0;
    qint64 m_recordChars = 0;
    bool m_fileDone = false;
    std::unique_ptr<FileReadAhead> m_ahead;
    std::vector<char> m_bytes;
    std::vector<char16_t> m_units;
    qsizetype m_base = 0; // where the text read so far starts in m_bytes or m_units
    // Quoted records the read-ahead prepared in m_bytes (from buffer index m_preparedStart), for the
    // structural characters in m_preparedKey, and the first that may still be taken.
    qsizetype m_preparedStart = -1;
    std::vector<char> m_preparedOut;
    AheadRecordEnds m_preparedEnds;
    size_t m_preparedNext = 0;
    std::array<char, 6> m_preparedKey{};
    qsizetype m_pos = 0;
    qsizetype m_count = 0;
    qint64 m_record = 0; // records ended since BeginRead
    qint64 m_column = 0;
    bool m_recordStarted = false;
    std::basic_string<char> m_scratch8;
    std::basic_string<char16_t> m_scratch16;
    std::vector<SheetCell> m_cells;
    size_t m_cellCursor = 0;
    qint64 m_sheetRow = 0; // BufferPos of a sheet
};

// Whether the first records read for the preview leave any data to import: one data record is enough.
bool previewHasData(qint64 records, bool hasHeadings);
