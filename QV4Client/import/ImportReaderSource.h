#pragma once

#include "import/ImportChunk.h"
#include "import/ImportThreads.h"

#include <memory>

class TQVFileReader;

// The wizard's file reader as the import run's chunk source: each chunk is read into one reused
// chunk buffer and handed over as bytes. The reader must be between BeginRead and EndRead.
class ImportReaderSource : public ImportChunkSource
{
public:
    // columnLimit: the number of imported columns (0 keeps every field).
    ImportReaderSource(TQVFileReader &reader, qint64 columnLimit);

    Chunk readChunk(qint32 byteLimit, QByteArray &data) override;
    void endRead() override;
    qint32 estimatedTotal() const override;
    qint32 readProgress() const override;

    // The chunk buffer; the wizard reads the heading record into it and clears it before the run.
    TQVFieldList &FieldList() { return *m_fieldList; }

private:
    TQVFileReader &m_reader;
    std::unique_ptr<TQVFieldList> m_fieldList;
    // The total and the progress, scaled alike so that both fit the 32 bits the run counts in.
    int m_shift = 0;
};
