/*
 * Feeds an import run with chunks of a file: the reader fills one reused field list, the file is
 * checked for changes, and only then do the bytes go into the caller's array, as they are or
 * turned into 8-bit text. A failed read comes back as an error chunk with a message. The count of
 * records read carries over from chunk to chunk, so that an error can name the record's place in
 * the file. A dry run over the whole file takes the same path and drops the data.
 */
#include "import/wizard/ImportReaderSource.h"

#include "import/readers/ImportFileReader.h"

#include "platform/Windows1252.h"

#include <QFile>
#include <QFileInfo>

#include <limits>
#include <new>

namespace {

constexpr qint32 checkChunkBytes = 1000000;

} // namespace

ImportReaderSource::ImportReaderSource(TQVFileReader &reader, const QList<quint8> &mask, bool eightBit)
    : m_reader(reader), m_fieldList(std::make_unique<TQVFieldList>(false, reader.IsUnicode()))
{
    for (qsizetype c = 0; c < mask.size(); ++c) {
        if (mask.at(c) != 0)
            m_columns.push_back(c);
    }
    m_fieldList->SetColumnLimit(qint64(m_columns.size()));
    // Every record holds exactly one field per imported column, which is what lets a chunk be
    // walked record by record; without imported columns the reader keeps every field.
    m_eightBit = eightBit && reader.IsUnicode() && !m_columns.empty();
    // Taken before BeginRead, which compares the file with what was opened: a change in between
    // fails there, a later one here.
    m_checksFile = reader.Format() != 2;
    if (m_checksFile) {
        const QFileInfo info(reader.FileName());
        m_fileSize = info.size();
        m_modified = info.lastModified();
    }
    // Halves the total until it fits 32 bits and keeps the number of halvings for the progress
    // too: 5,000,000,000 becomes 1,250,000,000 with m_shift at 2. Scaled alike, the two keep their
    // ratio.
    qint64 total = reader.EstimatedTotal();
    while (total > std::numeric_limits<qint32>::max()) {
        total >>= 1;
        ++m_shift;
    }
}

bool ImportReaderSource::unicode() const
{
    return m_reader.IsUnicode() && !m_eightBit;
}

// Counts the heading record, so that later error messages number records as the file does. Unlike
// readChunk, it lets the reader's exceptions through to the caller.
void ImportReaderSource::skipHeadings()
{
    m_fieldList->Clear();
    m_reader.ReadChunk(1, false, *m_fieldList);
    m_recordsRead += m_fieldList->RecordCount();
    m_fieldList->Clear();
}

QString ImportReaderSource::fileChanged() const
{
    if (!m_checksFile)
        return {};
    const QFileInfo info(m_reader.FileName());
    if (!info.exists())
        return QStringLiteral("The file \"%1\" was removed while it was being imported.")
            .arg(m_reader.FileName());
    if (info.size() != m_fileSize || info.lastModified() != m_modified)
        return QStringLiteral("The file \"%1\" was changed while it was being imported; nothing read "
                              "after the change was sent.")
            .arg(m_reader.FileName());
    return {};
}

QString ImportReaderSource::appendEightBit(QByteArray &data) const
{
    // The fields start after the first two bytes of the buffer, each closed by the single UTF-16
    // unit 0x0D0A, which becomes a NUL in data.
    const char16_t *units = reinterpret_cast<const char16_t *>(m_fieldList->Buffer() + 2);
    const qsizetype count = (m_fieldList->Used() - 2) / 2;
    const qint64 perRecord = qint64(m_columns.size());
    const qsizetype start = data.size();
    data.reserve(start + count);
    qint64 field = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i < count; ++i) {
        if (units[i] != char16_t(0x0D0A))
            continue;
        const QStringView text(units + from, i - from);
        bool lossless = true;
        const QByteArray bytes = Windows1252::fromUnicode(text, &lossless);
        // A NUL would end the field early in an 8-bit chunk.
        if (!lossless || text.contains(QChar(0))) {
            char32_t bad = 0;
            for (const char32_t c : text.toUcs4()) {
                if (c == 0 || Windows1252::byteOf(c) < 0) {
                    bad = c;
                    break;
                }
            }
            // m_recordsRead does not include the current chunk yet. With 1 record read before,
            // columns 0, 2 and 5 imported and field at 4, this names record 1 + 4 / 3 + 1 = 3 and
            // column 2 + 1 = 3.
            const qint64 record = m_recordsRead + field / perRecord + 1;
            const qint64 column = m_columns[size_t(field % perRecord)] + 1;
            data.truncate(start);
            return QStringLiteral("Record %1, column %2 holds the character U+%3, which the 8-bit text "
                                  "of this import cannot hold.")
                .arg(record)
                .arg(column)
                .arg(QString::number(quint32(bad), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        }
        data.append(bytes);
        data.append('\0');
        ++field;
        from = i + 1;
    }
    return {};
}

ImportChunkSource::Chunk ImportReaderSource::readChunk(qint32 byteLimit, QByteArray &data)
{
    if (!m_reader.HasMore()) {
        const QString changed = fileChanged();
        if (!changed.isEmpty())
            return {Chunk::Kind::Error, 0, changed};
        return {Chunk::Kind::End, 0, {}};
    }
    m_fieldList->Clear();
    // An exception that left the coordinator thread would end the process, so the reader's become
    // error chunks. std::bad_alloc is caught ahead of its base std::exception to get its own
    // message.
    try {
        m_reader.ReadChunk(byteLimit, true, *m_fieldList);
    } catch (const EImportFileError &e) {
        return {Chunk::Kind::Error, 0, e.message()};
    } catch (const std::bad_alloc &) {
        return {Chunk::Kind::Error, 0, QStringLiteral("There is not enough memory to read the file.")};
    } catch (const std::exception &e) {
        return {Chunk::Kind::Error, 0, QString::fromUtf8(e.what())};
    }
    // Everything in this chunk was read before the check: unchanged now means unchanged then.
    const QString changed = fileChanged();
    if (!changed.isEmpty())
        return {Chunk::Kind::Error, 0, changed};
    const qint64 records = m_fieldList->RecordCount();
    // A chunk without records ends the reading only when the reader has no more; otherwise it goes
    // back as a Records chunk of 0 and the caller reads on.
    if (records == 0 && !m_reader.HasMore())
        return {Chunk::Kind::End, 0, {}};
    if (m_eightBit) {
        const QString error = appendEightBit(data);
        if (!error.isEmpty())
            return {Chunk::Kind::Error, 0, error};
    } else {
        data.append(m_fieldList->Buffer(), m_fieldList->Used());
    }
    // Raised only now, because appendEightBit counts from the records before this chunk.
    m_recordsRead += records;
    return {Chunk::Kind::Records, qint32(records), {}};
}

void ImportReaderSource::endRead()
{
    m_reader.EndRead();
}

qint32 ImportReaderSource::estimatedTotal() const
{
    // The shift comes from the total estimated at construction; a later, larger value is capped
    // instead of wrapping.
    return qint32(std::min<qint64>(m_reader.EstimatedTotal() >> m_shift, std::numeric_limits<qint32>::max()));
}

qint32 ImportReaderSource::readProgress() const
{
    return qint32(std::min<qint64>(m_reader.ReadProgress() >> m_shift, std::numeric_limits<qint32>::max()));
}

bool startsWithUtf8Mark(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) && file.read(3) == "\xEF\xBB\xBF";
}

QString readToTheEnd(ImportReaderSource &source)
{
    QByteArray data;
    for (;;) {
        // readChunk appends, so without this the whole file would pile up in data.
        data.truncate(0);
        const ImportChunkSource::Chunk chunk = source.readChunk(checkChunkBytes, data);
        if (chunk.kind == ImportChunkSource::Chunk::Kind::Error)
            return chunk.error;
        if (chunk.kind == ImportChunkSource::Chunk::Kind::End)
            return {};
    }
}
