// libFuzzer target for the import wizard's file reader and the xlsx reader.
//
// Text: the first byte picks the layout (delimiter, qualifier, fixed widths), the rest is the file. The
// records read through the indexed preview path must equal the upload chunk read through the fast path,
// field for field, and a file written back from them with every field qualified must read the same.
// Workbooks: every cell lies in its sheet's used range, in order, once, and a sheet that holds a cell
// Windows-1252 cannot carry is marked as needing Unicode chunks.

#include "import/readers/ImportFileReader.h"
#include "import/readers/SheetReaders.h"
#include "server/TextHelpers.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

using Records = QList<QStringList>;

// Never destroyed, so that the clean-up at exit can still name the file.
QString scratchFile()
{
    static const QString *path = [] {
        auto *name = new QString(
            QDir::temp().filePath(QStringLiteral("fuzz_import_reader_%1.txt").arg(qint64(getpid()))));
        std::atexit([] { QFile::remove(scratchFile()); });
        return name;
    }();
    return *path;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

Records indexed(const TQVFieldList &list)
{
    Records out;
    for (qint64 r = 0; r < list.RecordCount(); ++r) {
        QStringList fields;
        for (qsizetype f = 0; f < list.FieldCount(r); ++f)
            fields << list.GetField(f, r);
        out << fields;
    }
    return out;
}

// The fields of a flat chunk, split at the terminators as the server splits them.
QStringList chunkFields(const TQVFieldList &chunk)
{
    QStringList fields;
    const char *p = chunk.Buffer();
    if (chunk.Unicode()) {
        const auto *u = reinterpret_cast<const char16_t *>(p);
        const qsizetype n = chunk.Used() / 2;
        if (n < 1 || u[0] != 0xFEFF)
            std::abort();
        qsizetype start = 1;
        for (qsizetype i = 1; i < n; ++i) {
            if (u[i] == 0x0D0A) {
                fields << QString(reinterpret_cast<const QChar *>(u + start), i - start); // keeps a U+FEFF
                start = i + 1;
            }
        }
        if (start != n)
            std::abort(); // a chunk ends with a terminator
    } else {
        qsizetype start = 0;
        for (qsizetype i = 0; i < chunk.Used(); ++i) {
            if (p[i] == 0) {
                fields << QString::fromLatin1(p + start, i - start);
                start = i + 1;
            }
        }
        if (start != chunk.Used())
            std::abort();
    }
    return fields;
}

bool readText(const QByteArray &file, quint8 mode, Records &preview, QList<QStringList> *chunkRecords,
              bool *unicode = nullptr)
{
    const QString path = scratchFile();
    writeFile(path, file);
    TQVFileReader reader;
    std::unique_ptr<TQVFieldList> lines;
    try {
        const bool fixed = mode & 1;
        reader.OpenText(path, lines, fixed ? 1 : 0);
        if (fixed)
            reader.SetFixedWidths({qint32(mode >> 4) + 1, qint32(mode >> 4) + 4});
        else
            reader.SetDelimiters((mode & 2) ? QChar(u'"') : QChar(), (mode & 4) ? QChar(u';') : QChar(u','));
        TQVFieldList list(true, reader.IsUnicode());
        reader.BeginRead();
        for (int guard = 0; reader.HasMore(); ++guard) {
            if (guard > 1000000)
                std::abort(); // a read that never ends
            reader.ReadChunk(7, false, list);
        }
        reader.EndRead();
        preview = indexed(list);
        if (unicode)
            *unicode = reader.IsUnicode();
        qint64 width = 0;
        for (const QStringList &r : preview)
            width = std::max<qint64>(width, r.size());
        if (!chunkRecords)
            return true;
        TQVFieldList chunk(false, reader.IsUnicode());
        chunk.SetColumnLimit(width);
        reader.BeginRead();
        QStringList all;
        while (reader.HasMore()) {
            chunk.Clear();
            reader.ReadChunk(64, true, chunk);
            if (width == 0 ? chunk.Used() > (chunk.Unicode() ? 2 : 0)
                           : chunkFields(chunk).size() != chunk.RecordCount() * width)
                std::abort();
            all += chunkFields(chunk);
        }
        reader.EndRead();
        for (qsizetype i = 0; width && i < all.size(); i += width)
            chunkRecords->append(all.mid(i, width));
        return true;
    } catch (const EImportFileError &) {
        return false;
    }
}

void checkText(const QByteArray &file, quint8 mode)
{
    Records preview;
    Records chunk;
    bool unicode = false;
    if (!readText(file, mode, preview, &chunk, &unicode))
        return;
    qint64 width = 0;
    for (const QStringList &r : preview)
        width = std::max<qint64>(width, r.size());
    if (width && chunk.size() != preview.size())
        std::abort();
    for (qsizetype r = 0; width && r < preview.size(); ++r) {
        for (qsizetype f = 0; f < width; ++f) {
            // The preview reads 8-bit fields as Windows-1252, the chunk holds their bytes.
            const QString a = f < preview[r].size() ? preview[r][f] : QString();
            if (chunk[r][f] != (unicode ? a : QString::fromLatin1(WideToWin1252(a)))) {
                if (std::getenv("FUZZ_VERBOSE"))
                    qWarning() << "record" << r << "field" << f << preview[r] << chunk[r];
                std::abort();
            }
        }
    }

    // Written back fully qualified, the records read the same: line-end characters inside a qualified
    // field are data, wherever they lie.
    if (mode & 1 || !(mode & 2))
        return;
    const char delim = (mode & 4) ? ';' : ',';
    QByteArray out;
    bool plain = !preview.isEmpty();
    for (const QStringList &r : preview) {
        for (qsizetype f = 0; f < r.size(); ++f) {
            if (r[f].contains(QChar(0)))
                plain = false;
            QByteArray v = r[f].toUtf8();
            if (QString::fromUtf8(v) != r[f])
                plain = false; // a lone surrogate has no UTF-8 form
            v.replace("\"", "\"\"");
            out += (f ? QByteArray(1, delim) : QByteArray()) + '"' + v + '"';
        }
        out += "\r\n";
    }
    if (!plain)
        return;
    Records again;
    if (!readText(QByteArray("\xEF\xBB\xBF") + out, mode, again, nullptr))
        std::abort();
    // An empty record comes back as one empty qualified field.
    for (QStringList &r : preview) {
        if (r.isEmpty())
            r << QString();
    }
    if (again != preview)
        std::abort();
}

void checkWorkbook(const QByteArray &bytes)
{
    try {
        const WorkbookInfo info = readXlsxInfo(bytes);
        for (int s = 0; s < info.Sheets.size(); ++s) {
            const WorkbookSheet &sheet = info.Sheets[s];
            const std::vector<SheetCell> cells = readXlsxCells(bytes, s);
            bool needsUnicode = false;
            for (size_t i = 0; i < cells.size(); ++i) {
                const SheetCell &c = cells[i];
                if (c.Row < sheet.FirstRow || c.Row > sheet.LastRow || c.Col < sheet.FirstCol ||
                    c.Col > sheet.LastCol || c.Text.isEmpty())
                    std::abort();
                if (i &&
                    !(cells[i - 1].Row < c.Row || (cells[i - 1].Row == c.Row && cells[i - 1].Col < c.Col)))
                    std::abort();
                needsUnicode = needsUnicode || !fitsWin1252(c.Text);
            }
            if (needsUnicode != sheet.NeedsUnicode)
                std::abort();
        }
    } catch (const EImportFileError &) {
    }
}

} // namespace

// The file is read ahead and its quoted runs prepared on the calling thread, so that a run's coverage, and
// with it the path the fuzzer takes, is the same on every machine; QV_FUZZ_THREADS reads on the reader's
// own threads, for longer runs by hand.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    TQVFileReader::SetHelperThreads(qEnvironmentVariableIsSet("QV_FUZZ_THREADS"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] == 0xFF)
        checkWorkbook(rest);
    else
        checkText(rest, data[0]);
    return 0;
}
