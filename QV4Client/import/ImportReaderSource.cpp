/*
 * Reads the file chunk by chunk for the import run, turning exceptions thrown while a chunk is
 * read into error chunks, and scales the reader's 64-bit counts down to 32 bits.
 */
#include "import/ImportReaderSource.h"

#include "import/ImportFileReader.h"

#include <limits>
#include <new>

ImportReaderSource::ImportReaderSource(TQVFileReader &reader, qint64 columnLimit)
    : m_reader(reader), m_fieldList(std::make_unique<TQVFieldList>(false, reader.IsUnicode()))
{
    m_fieldList->SetColumnLimit(columnLimit);
    qint64 total = reader.EstimatedTotal();
    // An estimate of 5,000,000,000 is halved twice to 1,250,000,000, giving a shift of 2.
    while (total > std::numeric_limits<qint32>::max()) {
        total >>= 1;
        ++m_shift;
    }
}

ImportChunkSource::Chunk ImportReaderSource::readChunk(qint32 byteLimit, QByteArray &data)
{
    if (!m_reader.HasMore())
        return {Chunk::Kind::End, 0, {}};
    m_fieldList->Clear();
    try {
        m_reader.ReadChunk(byteLimit, true, *m_fieldList);
    } catch (const EImportFileError &e) {
        return {Chunk::Kind::Error, 0, e.message()};
    } catch (const std::bad_alloc &) {
        return {Chunk::Kind::Error, 0, QStringLiteral("There is not enough memory to read the file.")};
    } catch (const std::exception &e) {
        return {Chunk::Kind::Error, 0, QString::fromUtf8(e.what())};
    }
    const qint64 records = m_fieldList->RecordCount();
    // A read that yields no records but leaves more to come is passed on as an empty Records
    // chunk, not as the end.
    if (records == 0 && !m_reader.HasMore())
        return {Chunk::Kind::End, 0, {}};
    data.append(m_fieldList->Buffer(), m_fieldList->Used());
    return {Chunk::Kind::Records, qint32(records), {}};
}

void ImportReaderSource::endRead()
{
    m_reader.EndRead();
}

qint32 ImportReaderSource::estimatedTotal() const
{
    // The estimate is asked for again here while the shift stays fixed, so a larger value has to
    // be capped.
    return qint32(std::min<qint64>(m_reader.EstimatedTotal() >> m_shift, std::numeric_limits<qint32>::max()));
}

qint32 ImportReaderSource::readProgress() const
{
    return qint32(std::min<qint64>(m_reader.ReadProgress() >> m_shift, std::numeric_limits<qint32>::max()));
}
