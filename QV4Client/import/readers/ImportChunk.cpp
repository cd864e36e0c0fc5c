/*
 * Collects the fields of imported records in one growing buffer in the upload format, where a NUL
 * byte ends an 8-bit field and the unit U+0D0A a Unicode one. Text holding its own terminator is
 * refused before it is stored, and EndRecord fills short records up to the column limit. An
 * indexed list also notes where fields start, as offsets that stay valid when the buffer moves, so
 * that they can be read back. Sizes are computed with saturating arithmetic, and reallocate turns
 * an overflow into bad_alloc.
 */
#include "import/readers/ImportChunk.h"

#include "platform/Windows1252.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Doubles as the mark for a size that overflowed; without it, a wrapped sum could ask for too
// small a buffer.
constexpr qint64 maxSize = std::numeric_limits<qint64>::max();

qint64 saturatingMul(qint64 a, qint64 b)
{
    qint64 r;
    return __builtin_mul_overflow(a, b, &r) ? maxSize : r;
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 r;
    return __builtin_add_overflow(a, b, &r) ? maxSize : r;
}

// Both numbers are shown as passed, so callers add 1 to their zero-based counts.
QString terminatorMessage(qint64 record, qint64 field, bool unicode)
{
    return unicode ? QStringLiteral("Record %1, field %2 holds the character U+0D0A, which ends a field in "
                                    "the upload format; the record cannot be imported.")
                         .arg(record)
                         .arg(field)
                   : QStringLiteral("Record %1, field %2 holds a NUL byte, which ends a field in the upload "
                                    "format; the file may be binary.")
                         .arg(record)
                         .arg(field);
}

} // namespace

TQVFieldList::TQVFieldList(bool indexed, bool unicode) : m_indexed(indexed), m_unicode(unicode)
{
    // FF FE is the byte order mark of little-endian UTF-16. It takes the first two bytes, so the
    // first field starts at offset 2.
    if (m_unicode) {
        reallocate(2);
        m_buffer.get()[0] = char(0xFF);
        m_buffer.get()[1] = char(0xFE);
        m_used = 2;
    }
}

TQVFieldList::~TQVFieldList() = default;

void TQVFieldList::AddAnsiField(QByteArrayView text)
{
    if (std::memchr(text.data(), 0, size_t(text.size())))
        throw EImportFileError(terminatorMessage(m_recordCount + 1, m_fieldsInRecord + 1, false),
                               m_recordCount + 1, m_fieldsInRecord + 1);
    addAnsiChecked(text.data(), text.size());
}

void TQVFieldList::AddWideField(QStringView text)
{
    const char16_t *p = text.utf16();
    // Compares whole units, not bytes. A line break is two units, U+000D and U+000A, and passes;
    // so does U+0A41 before U+410D, although the bytes 0A 0D meet there.
    if (std::find(p, p + text.size(), char16_t(0x0D0A)) != p + text.size())
        throw EImportFileError(terminatorMessage(m_recordCount + 1, m_fieldsInRecord + 1, true),
                               m_recordCount + 1, m_fieldsInRecord + 1);
    addWideChecked(p, text.size());
}

void TQVFieldList::indexField(qsizetype length)
{
    // Must run before the field's text moves m_used on and before the field is counted: m_used is
    // taken as its start, and a count of zero opens the record's entry. The length is in
    // characters, not bytes.
    if (m_fieldsInRecord == 0)
        newRecordEntry();
    m_fields.push_back({m_used, length});
    ++m_records.back().Fields;
}

void TQVFieldList::newRecordEntry()
{
    m_records.push_back({qsizetype(m_fields.size()), 0});
}

void TQVFieldList::EndRecord()
{
    // A record without fields has had no entry made by indexField, and m_records.back() below
    // would be the previous record.
    if (m_indexed && m_fieldsInRecord == 0)
        newRecordEntry();
    ++m_recordCount;
    if (m_columnLimit > m_fieldsInRecord) {
        // With a limit of 5 and 3 fields, two empty fields are added, each a bare terminator: 2
        // bytes, or 4 in Unicode.
        const qint64 missing = m_columnLimit - m_fieldsInRecord;
        const qint64 unit = m_unicode ? 2 : 1;
        const qint64 end = saturatingAdd(m_used, saturatingMul(missing, unit));
        if (end > m_capacity)
            reallocate(end);
        // Taken after the reallocation, which may have moved the buffer.
        char *out = m_buffer.get() + m_used;
        if (m_unicode) {
            for (qint64 i = 0; i < missing; ++i) {
                out[2 * i] = 0x0A;
                out[2 * i + 1] = 0x0D;
            }
        } else {
            std::memset(out, 0, size_t(missing));
        }
        m_used = end;
    }
    // The added empty fields have no index entries, so they stay out of the count, and GetField
    // returns an empty string for them.
    if (m_indexed)
        m_records.back().Fields = m_fieldsInRecord;
    closeRecord();
}

QString TQVFieldList::GetField(qsizetype fieldIndex, qsizetype recordIndex) const
{
    if (!m_indexed || recordIndex < 0 || recordIndex >= qsizetype(m_records.size()) || fieldIndex < 0)
        return {};
    const RecordEntry &record = m_records[size_t(recordIndex)];
    if (fieldIndex >= record.Fields)
        return {};
    const FieldEntry &field = m_fields[size_t(record.FirstField + fieldIndex)];
    const char *start = m_buffer.get() + field.Offset;
    if (m_unicode)
        return QString(reinterpret_cast<const QChar *>(start), field.Length);
    return Win1252ToWide(QByteArrayView(start, field.Length));
}

// A record still open reports the fields indexed so far.
qsizetype TQVFieldList::FieldCount(qsizetype recordIndex) const
{
    if (!m_indexed || recordIndex < 0 || recordIndex >= qsizetype(m_records.size()))
        return 0;
    return m_records[size_t(recordIndex)].Fields;
}

void TQVFieldList::Reserve(qsizetype n)
{
    // n is in bytes on top of those used, and the buffer grows to just that size.
    if (n <= 0)
        return;
    const qint64 end = saturatingAdd(m_used, n);
    if (end > m_capacity)
        reallocate(end);
}

void TQVFieldList::Clear()
{
    m_recordCount = 0;
    m_fieldsInRecord = 0;
    m_recordChars = 0;
    // The byte order mark stays in place, and the memory is kept for the next fill.
    m_used = m_unicode ? 2 : 0;
    m_records.clear();
    m_fields.clear();
}

qint64 TQVFieldList::growthFor(qint64 capacity, qint64 avgRecordChars, qint64 recordsExpected, bool unicode)
{
    // For example, 100 characters times 1000 records in Unicode gives 200,000 bytes. At a capacity
    // of 1,000,000 the lower bound of 500,000 wins.
    const qint64 estimate = saturatingMul(
        saturatingMul(std::max<qint64>(avgRecordChars, 0), std::max<qint64>(recordsExpected, 0)),
        unicode ? 2 : 1);
    // At least half the block again (so growth stays geometric), at most one more block (or 1 MiB).
    const qint64 floor = std::max<qint64>(capacity / 2, 256);
    const qint64 ceiling = std::max<qint64>(capacity, qint64(1) << 20);
    return std::clamp(estimate, floor, ceiling);
}

void TQVFieldList::growData(qsizetype needed)
{
    // needed is the whole size required, not the addition; the growth is spare room on top.
    reallocate(saturatingAdd(needed, growthFor(m_capacity, m_avgRecordChars, m_recordsExpected, m_unicode)));
}

void TQVFieldList::reallocate(qsizetype capacity)
{
    if (capacity == maxSize || capacity < 0)
        throw std::bad_alloc();
    // If this fails, the old block is untouched and still owned, so the list keeps its contents.
    void *block = std::realloc(m_buffer.get(), size_t(capacity));
    if (!block)
        throw std::bad_alloc();
    // realloc has already disposed of the old block, so the pointer is let go without freeing it a
    // second time.
    m_buffer.release();
    m_buffer.reset(static_cast<char *>(block));
    m_capacity = capacity;
}
