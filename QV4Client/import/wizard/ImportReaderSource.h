#pragma once

#include "import/readers/ImportChunk.h"
#include "import/wizard/ImportThreads.h"

#include <QDateTime>

#include <memory>
#include <vector>

class TQVFileReader;

// The wizard's file reader as the import run's chunk source: each chunk is read into one reused
// chunk buffer and handed over as bytes. Made before the reader's BeginRead and used between its
// BeginRead and EndRead.
//
// A text file is checked after every read and at the end: a file rewritten in place under the run
// would otherwise send a mix of old and new bytes.
class ImportReaderSource : public ImportChunkSource
{
public:
    // mask: the reader's column mask (1 for each imported column). eightBit: the reader reads the file
    // as Unicode, but the chunks go as 8-bit text; a value that 8-bit text cannot hold fails the read,
    // naming its record and column.
    ImportReaderSource(TQVFileReader &reader, const QList<quint8> &mask, bool eightBit = false);

    // Reads and drops the heading record (EImportFileError when it cannot be read).
    void skipHeadings();

    Chunk readChunk(qint32 byteLimit, QByteArray &data) override;
    void endRead() override;
    qint32 estimatedTotal() const override;
    qint32 readProgress() const override;

    // Whether the chunks are UTF-16 text.
    bool unicode() const;
    // The records read so far, the heading record included.
    qint64 recordsRead() const { return m_recordsRead; }
    // The chunk buffer.
    TQVFieldList &FieldList() { return *m_fieldList; }

private:
    QString fileChanged() const;
    QString appendEightBit(QByteArray &data) const;

    TQVFileReader &m_reader;
    std::unique_ptr<TQVFieldList> m_fieldList;
    std::vector<qint64> m_columns; // the file column of each imported column
    bool m_eightBit = false;
    bool m_checksFile = false;
    qint64 m_fileSize = 0;
    QDateTime m_modified;
    qint64 m_recordsRead = 0;
    // The total and the progress, scaled alike so that both fit the 32 bits the run counts in.
    int m_shift = 0;
};

// Whether the file starts with the UTF-8 byte-order mark.
bool startsWithUtf8Mark(const QString &fileName);

// Reads the whole file as an import run would (after BeginRead and the heading record), dropping the
// chunks: empty when it can be read to its end, else what went wrong.
QString readToTheEnd(ImportReaderSource &source);
