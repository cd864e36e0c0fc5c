/*
 * Turns text lines, or the cells of a workbook's first sheet, into records of one string per
 * field. The delimited and fixed-width readers pull lines from a text reader they only refer to,
 * so that reader must outlive them; the Excel reader loads its sheet at construction and then
 * walks the cells row by row. Callers read until the end flag is set: the constructors set it for
 * input without records, and reading a record refreshes it. The delimited and Excel readers build
 * wide records and convert them for the ANSI call, while the fixed-width reader cuts the ANSI line
 * itself.
 */
#include "import/readers/RecordReaders.h"

#include "foundation/FastStrings.h"
#include "import/readers/ImportChunk.h"
#include "import/readers/SheetReaders.h"
#include "platform/Windows1252.h"

#include <QDir>
#include <QTemporaryFile>

#include <algorithm>

namespace {

QList<QByteArray> toAnsi(const QStringList &fields)
{
    QList<QByteArray> out;
    out.reserve(fields.size());
    for (const QString &f : fields)
        out.append(Windows1252::fromUnicode(f));
    return out;
}

// Trims characters below 33 at both ends, as padding of a fixed-width field.
template <class Text> Text trimPadding(const Text &text);

// Bytes are compared as unsigned char: where char is signed, a letter above 127 would be negative,
// count as below 33 and be trimmed away.
template <> QByteArray trimPadding(const QByteArray &text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && static_cast<unsigned char>(text.at(from)) < 33)
        ++from;
    // The bound is from, not 0: in a field of padding alone from has already reached the end, and
    // the result is empty.
    while (to > from && static_cast<unsigned char>(text.at(to - 1)) < 33)
        --to;
    return text.mid(from, to - from);
}

template <> QString trimPadding(const QString &text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && text.at(from).unicode() < 33)
        ++from;
    while (to > from && text.at(to - 1).unicode() < 33)
        --to;
    return text.mid(from, to - from);
}

} // namespace

TCSVReader::TCSVReader(TTextReader &reader, char16_t delimiter, char16_t qualifier)
    : m_reader(reader), m_delimiter(delimiter), m_qualifier(qualifier)
{
    m_eof = m_reader.Eof();
}

void TCSVReader::ReadAnsiRecord(QList<QByteArray> &fields)
{
    QStringList wide;
    ReadWideRecord(wide);
    fields = toAnsi(wide);
}

// Works through a line with three states and takes a further line only while a quoted field is
// open. With a comma and a double quote set, the line a,"b ""x""", gives three fields: a, then b
// "x", then an empty one.
void TCSVReader::ReadWideRecord(QStringList &fields)
{
    enum State
    {
        FieldStart,
        Unquoted,
        Quoted
    };
    fields.clear();
    // Declared outside the line loop because a quoted field can gather its parts over several
    // lines.
    QString quoted;
    State state = FieldStart;
    // A character of 0 never matches, even a NUL in the text.
    auto find = [](char16_t c, const QString &line, qsizetype from) -> qsizetype {
        if (c == 0)
            return -1;
        return WideCharPos(c, reinterpret_cast<const char16_t *>(line.constData()) + from,
                           line.size() - from);
    };
    for (;;) {
        const QString line = m_reader.ReadWideLine();
        const auto *units = reinterpret_cast<const char16_t *>(line.constData());
        const qsizetype length = line.size();
        qsizetype index = 0;
        bool lineDone = false;
        // The index may equal the length: after a delimiter in last place one more pass adds the
        // empty last field, so "a," gives two fields and an empty line gives one.
        while (!lineDone && index <= length) {
            switch (state) {
            case FieldStart: {
                const qsizetype p = WideCharPosNot(u' ', units + index, length - index);
                if (p < 0) {
                    fields.append(QString());
                    lineDone = true;
                } else if (m_qualifier != 0 && units[index + p] == m_qualifier) {
                    state = Quoted;
                    index += p + 1;
                } else {
                    state = Unquoted;
                    index += p;
                }
                break;
            }
            case Unquoted: {
                const qsizetype d = find(m_delimiter, line, index);
                if (d >= 0) {
                    fields.append(line.mid(index, d));
                    index += d + 1;
                } else {
                    fields.append(line.mid(index));
                    lineDone = true;
                }
                state = FieldStart;
                break;
            }
            case Quoted: {
                const qsizetype q = find(m_qualifier, line, index);
                if (q < 0) {
                    // The field goes on in the next line, joined by CR LF whatever the file's line end.
                    quoted += QStringView(line).mid(index);
                    quoted += u"\r\n";
                    lineDone = true;
                } else if (index + q < length - 1 && units[index + q + 1] == m_qualifier) {
                    // Keeps the first qualifier of the pair and steps over both. The test against
                    // length - 1 holds the look-ahead inside the line, so a qualifier in last
                    // place closes the field.
                    quoted += QStringView(line).mid(index, q + 1);
                    index += q + 2;
                } else {
                    fields.append(quoted + line.mid(index, q));
                    quoted.clear();
                    index += q + 1;
                    const qsizetype d = find(m_delimiter, line, index);
                    if (d >= 0)
                        index += d + 1;
                    else
                        lineDone = true;
                    state = FieldStart;
                }
                break;
            }
            }
        }
        // Only an open quoted field leads to another line; the end-of-text test stops the loop
        // when its closing qualifier does not come.
        if (state == FieldStart || m_reader.Eof())
            break;
    }
    m_eof = m_reader.Eof();
    // Text that ends inside a quoted field still yields what was gathered, as the last field.
    if (state == Quoted)
        fields.append(quoted);
}

TFixedWidthReader::TFixedWidthReader(TTextReader &reader, QList<qint32> &breaks)
    : m_reader(reader), m_breaks(breaks)
{
    // Must run before the first record, since readRecord walks the breaks in ascending order. The
    // list stays the caller's: it has to outlive the reader and keep its order.
    prepareBreaks(m_breaks);
    m_eof = m_reader.Eof();
}

void TFixedWidthReader::prepareBreaks(QList<qint32> &breaks)
{
    std::sort(breaks.begin(), breaks.end());
    if (!breaks.isEmpty() && breaks.first() == 0)
        breaks.removeFirst();
    // Runs from the end so that a removal does not shift entries still to be compared; the sort
    // has put equal breaks side by side.
    for (qsizetype i = breaks.size() - 1; i > 0; --i) {
        if (breaks.at(i) == breaks.at(i - 1))
            breaks.removeAt(i);
    }
}

// Gives one field more than there are breaks, however short the line is. With breaks 5 and 10 and
// a line of 8 characters, the fields hold characters 0 to 4 and 5 to 7, and the third stays empty.
template <class Text, class List> void TFixedWidthReader::readRecord(List &fields, Text line)
{
    fields.clear();
    const qsizetype count = m_breaks.size();
    fields.resize(count + 1);
    qsizetype start = 0, i = 0;
    const qsizetype length = line.size();
    while (start < length && i < count) {
        const qsizetype end = std::max<qsizetype>(start, m_breaks.at(i));
        fields[i] = trimPadding(line.mid(start, end - start));
        start = m_breaks.at(i);
        ++i;
    }
    if (start < length)
        fields[i] = trimPadding(line.mid(start));
    m_eof = m_reader.Eof();
}

void TFixedWidthReader::ReadAnsiRecord(QList<QByteArray> &fields)
{
    if (m_reader.Eof()) {
        fields.clear();
        m_eof = true;
        return;
    }
    readRecord(fields, m_reader.ReadAnsiLine());
}

void TFixedWidthReader::ReadWideRecord(QStringList &fields)
{
    if (m_reader.Eof()) {
        fields.clear();
        m_eof = true;
        return;
    }
    readRecord(fields, m_reader.ReadWideLine());
}

TExcelReader::TExcelReader(ReadStream &stream, const QString &fileName, qint64 sizeLimit)
{
    Q_UNUSED(fileName); // the data's first bytes tell the format
    QByteArray book;
    constexpr qint64 block = 65536;
    auto tooLarge = [sizeLimit] {
        return EDecompressError(
            QStringLiteral("The workbook is larger than the limit of %1 MB").arg(sizeLimit / (1024 * 1024)));
    };
    // A short read is taken as the end of the data, so the stream must fill a block completely
    // while it has more to give.
    for (;;) {
        const qsizetype at = book.size();
        book.resize(at + block);
        const qint64 got = stream.read(book.data() + at, block);
        book.resize(at + got);
        // Checked after each block, so a small compressed file that unpacks to a huge workbook is
        // stopped within one block of the limit.
        if (book.size() > sizeLimit)
            throw tooLarge();
        if (got < block)
            break;
    }
    WorkbookSheet sheet;
    switch (sniffSampleFormat(book)) {
    case SampleFormat::Xlsx: {
        const WorkbookInfo info = readXlsxInfo(book);
        if (!info.Sheets.isEmpty()) {
            sheet = info.Sheets.first();
            m_cells = readXlsxCells(book, 0);
        }
        break;
    }
    case SampleFormat::Xls: {
        // The xls library reads files only: the workbook goes through a private temporary file.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/qv-sample-XXXXXX.xls"));
        // The flush matters: the library opens the file by name and would otherwise miss bytes
        // still in the write buffer. The file is removed when this case is left, by which time the
        // cells are in memory.
        if (!file.open() || file.write(book) != book.size() || !file.flush())
            throw EImportFileError(QStringLiteral("The workbook cannot be read: %1").arg(file.errorString()));
        const WorkbookInfo info = readWorkbookInfo(file.fileName());
        if (!info.Sheets.isEmpty()) {
            sheet = info.Sheets.first();
            m_cells = readSheetCells(file.fileName(), 0);
        }
        break;
    }
    case SampleFormat::Text:
        throw EImportFileError(QStringLiteral("The file is not an Excel workbook (xls or xlsx)."));
    }
    m_firstCol = sheet.FirstCol;
    m_lastCol = sheet.LastCol;
    m_lastRow = sheet.LastRow;
    m_row = sheet.FirstRow;
    m_eof = sheet.LastRow < 0 || m_cells.empty();
}

// Defined here because the header only declares SheetCell, and destroying the vector needs the
// complete type.
TExcelReader::~TExcelReader() = default;

// Relies on cells sorted by row, as the cursor only moves forward. A row without cells still gives
// a record, with all its fields empty.
void TExcelReader::ReadWideRecord(QStringList &fields)
{
    fields.clear();
    if (m_eof)
        return;
    fields.resize(std::max<qint32>(0, m_lastCol - m_firstCol + 1));
    while (m_cursor < m_cells.size() && m_cells[m_cursor].Row < m_row)
        ++m_cursor;
    while (m_cursor < m_cells.size() && m_cells[m_cursor].Row == m_row) {
        const SheetCell &cell = m_cells[m_cursor++];
        // Columns count from the first used one: with columns 2 to 4 in use there are three
        // fields, and a cell in column 3 fills field 1.
        const qint32 col = cell.Col - m_firstCol;
        if (col >= 0 && col < fields.size())
            fields[col] = cell.Text;
    }
    ++m_row;
    m_eof = m_row > m_lastRow;
}

void TExcelReader::ReadAnsiRecord(QList<QByteArray> &fields)
{
    QStringList wide;
    ReadWideRecord(wide);
    fields = toAnsi(wide);
}
