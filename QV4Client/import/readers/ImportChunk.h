#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

// A file that cannot be imported as it stands, or a read that failed. Record and column are 1-based
// and 0 when they do not apply; the message already names them.
class EImportFileError : public std::runtime_error
{
public:
    explicit EImportFileError(const QString &message, qint64 record = 0, qint64 column = 0)
        : std::runtime_error(message.toStdString()), m_message(message), m_record(record), m_column(column)
    {
    }
    const QString &message() const { return m_message; }
    qint64 record() const { return m_record; }
    qint64 column() const { return m_column; }

private:
    QString m_message;
    qint64 m_record;
    qint64 m_column;
};

// The upload chunk: fields one after another, each ended by 0x00 (8-bit) or by the unit 0x0D0A after a
// leading U+FEFF (UTF-16LE). The server splits the stream into records by the column count, so a
// field that holds its own terminator would shift every later value: such a field is refused.
class TQVFieldList
{
public:
    TQVFieldList(bool indexed, bool unicode);
    ~TQVFieldList();
    TQVFieldList(const TQVFieldList &) = delete;
    TQVFieldList &operator=(const TQVFieldList &) = delete;

    // EImportFileError when the text holds the chunk's terminator.
    void AddAnsiField(QByteArrayView text);
    void AddWideField(QStringView text);
    void EndRecord();

    QString GetField(qsizetype fieldIndex, qsizetype recordIndex) const;
    qsizetype FieldCount(qsizetype recordIndex) const;

    void Reserve(qsizetype n);
    void Clear();

    const char *Buffer() const { return m_buffer.get(); }
    qsizetype Used() const { return m_used; }
    qsizetype Capacity() const { return m_capacity; }
    bool Indexed() const { return m_indexed; }
    bool Unicode() const { return m_unicode; }
    qint64 RecordCount() const { return m_recordCount; }
    qint64 FieldsInRecord() const { return m_fieldsInRecord; }
    qint64 MaxFields() const { return m_maxFields; }
    qint64 ColumnLimit() const { return m_columnLimit; }
    void SetColumnLimit(qint64 limit) { m_columnLimit = limit < 0 ? 0 : limit; }
    qint64 RecordsExpected() const { return m_recordsExpected; }
    void SetRecordsExpected(qint64 count) { m_recordsExpected = count < 0 ? 0 : count; }
    qint64 AvgRecordChars() const { return m_avgRecordChars; }
    qint64 AvgRecordFields() const { return m_avgRecordFields; }
    // Characters of the open record so far; the reader bounds a record's size with it.
    qint64 RecordChars() const { return m_recordChars; }

    // The growth the buffer takes when a field does not fit, given its state; 64-bit and saturating, so
    // an estimate from a huge file can neither wrap nor ask for more than one more block at once.
    static qint64 growthFor(qint64 capacity, qint64 avgRecordChars, qint64 recordsExpected, bool unicode);

    // Appends without the terminator check, for a reader that has scanned the text already.
    void addAnsiChecked(const char *text, qsizetype length)
    {
        if (m_columnLimit != 0 && m_fieldsInRecord >= m_columnLimit)
            return;
        if (m_indexed)
            indexField(length);
        const qsizetype end = m_used + length + 1;
        if (end > m_capacity)
            growData(end);
        char *out = m_buffer.get() + m_used;
        if (length)
            std::memcpy(out, text, size_t(length));
        out[length] = 0;
        m_used = end;
        ++m_fieldsInRecord;
        m_recordChars += length;
    }
    void addWideChecked(const char16_t *text, qsizetype length)
    {
        if (m_columnLimit != 0 && m_fieldsInRecord >= m_columnLimit)
            return;
        if (m_indexed)
            indexField(length);
        const qsizetype end = m_used + 2 * length + 2;
        if (end > m_capacity)
            growData(end);
        char *out = m_buffer.get() + m_used;
        if (length)
            std::memcpy(out, text, size_t(length) * 2);
        out[2 * length] = 0x0A;
        out[2 * length + 1] = 0x0D;
        m_used = end;
        ++m_fieldsInRecord;
        m_recordChars += length;
    }

    // The reader's fast path for an 8-bit buffer without an index: it writes a field at tail() (which
    // makes room for at least `room` bytes) and then commits its length; a field beyond the column
    // limit is left uncommitted, as AddAnsiField drops it.
    char *tail(qsizetype room)
    {
        if (m_used + room > m_capacity)
            growData(m_used + room);
        return m_buffer.get() + m_used;
    }
    void commitAnsi(qsizetype length)
    {
        if (m_columnLimit != 0 && m_fieldsInRecord >= m_columnLimit)
            return;
        m_buffer.get()[m_used + length] = 0;
        m_used += length + 1;
        ++m_fieldsInRecord;
        m_recordChars += length;
    }

private:
    // The reader's innermost loop keeps the fill state in registers and writes it back per record.
    friend class TQVFileReader;

    struct FreeDeleter
    {
        void operator()(char *p) const { std::free(p); }
    };
    struct RecordEntry
    {
        qsizetype FirstField;
        qsizetype Fields;
    };
    struct FieldEntry
    {
        qsizetype Offset;
        qsizetype Length;
    };

    // The end of a record that needs neither an index entry nor padding; EndRecord ends with it, and
    // the reader calls it straight for each record of a run it read in one step.
    void closeRecord()
    {
        auto add = [](qint64 a, qint64 b) {
            qint64 r;
            return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<qint64>::max() : r;
        };
        m_maxFields = std::max(m_maxFields, m_fieldsInRecord);
        m_avgRecordFields = add(m_fieldsInRecord, add(1, m_avgRecordFields)) / 2;
        m_avgRecordChars = add(m_recordChars, add(1, m_avgRecordChars)) / 2;
        if (m_recordsExpected == 0 && m_avgRecordChars > 0 && m_used > 0) [[unlikely]] {
            qint64 product;
            if (__builtin_mul_overflow(m_used / m_avgRecordChars, m_avgRecordFields, &product))
                product = std::numeric_limits<qint64>::max();
            m_recordsExpected = add(product, qint64(m_fields.size()));
        }
        if (m_recordsExpected > 0)
            --m_recordsExpected;
        m_fieldsInRecord = 0;
        m_recordChars = 0;
    }
    void indexField(qsizetype length);
    void newRecordEntry();
    void growData(qsizetype needed);
    void reallocate(qsizetype capacity);

    std::unique_ptr<char, FreeDeleter> m_buffer;
    qsizetype m_capacity = 0;
    qsizetype m_used = 0;
    std::vector<RecordEntry> m_records;
    std::vector<FieldEntry> m_fields;
    bool m_indexed;
    bool m_unicode;
    qint64 m_avgRecordChars = 0;
    qint64 m_avgRecordFields = 0;
    qint64 m_recordsExpected = 0;
    qint64 m_recordChars = 0;
    qint64 m_recordCount = 0;
    qint64 m_columnLimit = 0;
    qint64 m_fieldsInRecord = 0;
    qint64 m_maxFields = 0;
};
