/*
 * Finds out what a sample file is and opens it as a source of records. The analysis tells the
 * compression, unpacks the data, takes it for a workbook or for text, guesses the text's layout
 * and builds preview rows. The opening function takes such settings as given and returns a chain
 * in which the file feeds streams, the streams a text reader and that a record reader. The links
 * refer to one another without owning, so they have to be torn down from the consumer back to the
 * file. Previews of text use the same record readers as the opened sample, run over a UTF-16 copy
 * of its first lines.
 */
#include "import/readers/SampleFiles.h"

#include "foundation/Translate.h"
#include "import/readers/ImportChunk.h"

#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <cstring>

// Releases the users before what they use: the record reader refers to the text reader and the
// breaks, the text reader to a stream, and a later stream to an earlier one or to the file. That
// is also why the streams go from the last to the first.
TReaderChain::~TReaderChain()
{
    m_records.reset();
    m_text.reset();
    breaks.reset();
    memory.reset();
    while (!streams.empty())
        streams.pop_back();
    file.reset();
}

// Needs both a z in the last suffix and matching first bytes. An xlsx workbook is a ZIP archive
// too, but its suffix has no z, so it counts as uncompressed and reaches the Excel reader whole.
quint8 compressionOf(const QString &fileName, QByteArrayView firstBytes)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (!suffix.contains(u'z') || firstBytes.size() < 2)
        return scNone;
    // Read as little-endian, so the leading bytes 50 4B of a ZIP file compare as 0x4B50 on every
    // platform.
    const quint16 magic = qFromLittleEndian<quint16>(firstBytes.data());
    switch (magic) {
    case 0x4B50:
        return scZip;
    case 0x8B1F:
        return scGZip;
    case 0x5A42:
        return scBZip2;
    default:
        return scNone;
    }
}

QString fileSizeText(qint64 bytes)
{
    const QLocale locale;
    if (bytes <= 1024)
        return QString::number(bytes) + QStringLiteral(" bytes");
    if (bytes <= 1048576)
        return locale.toString(double(bytes) / 1024.0, 'f', 2) + QStringLiteral("kb");
    return locale.toString(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral("mb");
}

// Compares, column by column, the share of lines with a space there; a line too short to reach a
// column counts as having none. For the lines "ab  12" and "cd  34" the shares are 0, 0, 100, 100,
// 0, 0, which gives one break at 4, where the second field starts.
QList<qint32> detectBreaks(const QStringList &lines)
{
    QList<qint32> breaks;
    if (lines.isEmpty())
        return breaks;
    qsizetype longest = 0;
    for (const QString &line : lines)
        longest = std::max(longest, line.size());
    QList<int> percent(longest);
    for (qsizetype p = 0; p < longest; ++p) {
        int spaces = 0;
        for (const QString &line : lines) {
            if (p < line.size() && line.at(p) == u' ')
                ++spaces;
        }
        percent[p] = int(spaces * 100 / lines.size());
    }
    // Has to come before percent[0] is read, which does not exist when all lines are empty.
    if (longest == 0)
        return breaks;
    // Mostly spaces in the first column mean padding on the left, so a field ends where text gives
    // way to spaces. For "  12  34" that puts the break at 4, after the first number. Otherwise a
    // break lies where spaces give way to text.
    const bool rightAligned = percent[0] >= 50;
    for (qsizetype p = 0; p + 1 < longest; ++p) {
        if (!rightAligned ? (percent[p] >= 50 && percent[p + 1] < 20)
                          : (percent[p] < 20 && percent[p + 1] >= 50))
            breaks.append(qint32(p + 1));
    }
    return breaks;
}

// The order decides when several candidates occur: "a|b,c" is taken as comma-delimited. With none
// of them the delimiter stays empty, which delimiterOf turns into 0, and a line is then not split.
void guessDelimiters(const QString &firstLine, QString &delimiter, QString &qualifier)
{
    if (firstLine.contains(u','))
        delimiter = QStringLiteral(",");
    else if (firstLine.contains(u'|'))
        delimiter = QStringLiteral("|");
    else if (firstLine.contains(u'\t'))
        delimiter = QStringLiteral("{tab}");
    else
        delimiter.clear();
    qualifier = firstLine.contains(u'"') ? QStringLiteral("\"") : QString();
}

// A field with both a dot and an at sign looks like an e-mail address, hence data. An empty record
// has no such field and counts as headers.
bool assumeHeaders(const QStringList &firstRecord)
{
    return std::none_of(firstRecord.cbegin(), firstRecord.cend(),
                        [](const QString &f) { return f.contains(u'.') && f.contains(u'@'); });
}

// Turns the delimiter's text form back into a character. Only {tab} is spelled out; of other texts
// just the first character counts.
char16_t delimiterOf(const QString &text)
{
    if (text == QStringLiteral("{tab}"))
        return u'\t';
    return text.isEmpty() ? char16_t(0) : text.at(0).unicode();
}

char16_t qualifierOf(const QString &text)
{
    return text.isEmpty() ? char16_t(0) : text.at(0).unicode();
}

QString encodingName(TTextEncoding encoding)
{
    switch (encoding) {
    case teAnsi:
        return QStringLiteral("ANSI");
    case teUtf8:
        return QStringLiteral("UTF-8");
    case teUtf16LE:
        return QStringLiteral("Unicode");
    case teUtf16BE:
        return QStringLiteral("Unicode big endian");
    default:
        return {};
    }
}

// Puts together a text such as " Zipped UTF-8 Text (list.csv) - 1.50kb", with a leading space. The
// size is that of the file on disk, not of the unpacked data.
QString sampleDescription(const SampleAnalysis &a)
{
    QString text = QStringLiteral(" ");
    switch (a.Compression) {
    case scZip:
        text += a.Encrypted ? QStringLiteral("Zipped & Encrypted ") : QStringLiteral("Zipped ");
        break;
    case scGZip:
        text += QStringLiteral("GZipped ");
        break;
    case scBZip2:
        text += QStringLiteral("BZipped ");
        break;
    default:
        break;
    }
    text += a.FileFormat == slSpreadsheet ? QStringLiteral("Excel Spreadsheet")
                                          : encodingName(a.Encoding) + QStringLiteral(" Text");
    if (a.Compression != scNone)
        text += QStringLiteral(" (") + a.InnerFileName + u')';
    return text + QStringLiteral(" - ") + fileSizeText(a.FileSize);
}

// Fills the chain with the open file and the streams that deliver its unpacked bytes, at most
// sizeLimit of them. The three result pointers may be null. Failures are thrown, and what was
// opened by then stays with the chain, which releases it.
void openSampleData(TReaderChain &chain, const QString &fileName, quint8 compression, QString password,
                    const std::function<std::optional<QString>()> &askPassword, qint64 sizeLimit,
                    QString *innerName, bool *encrypted, QString *usedPassword)
{
    chain.file = std::make_unique<QFile>(fileName);
    if (!chain.file->open(QIODevice::ReadOnly))
        throw EImportFileError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, chain.file->errorString()));
    QString inner = QFileInfo(fileName).fileName();
    bool isEncrypted = false;
    switch (compression) {
    case scZip: {
        auto zip = std::make_unique<TZIPDecompressStream>(*chain.file, QString(), sizeLimit);
        isEncrypted = zip->Encrypted();
        // Asks only when the archive is encrypted and no password came with the call. No answer
        // ends the opening; without a callback the empty password is used.
        if (isEncrypted && password.isEmpty() && askPassword) {
            std::optional<QString> answer = askPassword();
            if (!answer)
                throw EImportFileError(TranslateText(QStringLiteral("Password required for zip file.")));
            password = *answer;
        }
        // The password is set before the stream is read. For an archive without encryption it is
        // cleared, so the caller gets back an empty one.
        if (isEncrypted)
            zip->SetPassword(password);
        else
            password.clear();
        inner = zip->FileName();
        chain.streams.push_back(std::move(zip));
        break;
    }
    case scGZip: {
        auto gz = std::make_unique<TGZIPDecompressStream>(*chain.file, sizeLimit);
        // Without a name in the header the data is named after the file less its ".gz".
        inner = gz->FileName().isEmpty() ? QFileInfo(fileName).completeBaseName() : gz->FileName();
        chain.streams.push_back(std::move(gz));
        break;
    }
    case scBZip2:
        chain.streams.push_back(std::make_unique<BZip2DecompressStream>(*chain.file, sizeLimit));
        inner.chop(4);
        break;
    default: {
        auto plain = std::make_unique<DeviceReadStream>(*chain.file);
        // Taken before the move: the pointer changes owner but the stream stays where it is, so
        // the limiting stream can go on referring to it.
        ReadStream &source = *plain;
        chain.streams.push_back(std::move(plain));
        chain.streams.push_back(std::make_unique<LimitedReadStream>(source, sizeLimit));
        break;
    }
    }
    if (innerName)
        *innerName = inner;
    if (encrypted)
        *encrypted = isEncrypted;
    if (usedPassword)
        *usedPassword = password;
    password.fill(u'\0');
}

namespace {

// Drops the byte-order mark of the given encoding from the front of a stream.
class MarkSkippingStream : public ReadStream
{
public:
    MarkSkippingStream(ReadStream &source, TTextEncoding encoding) : m_source(source), m_encoding(encoding) {}

    qint64 read(char *buffer, qint64 maxSize) override
    {
        // The mark is looked for once, at the first read. The loop is needed because a source may
        // deliver fewer than three bytes at a time.
        if (!m_checked) {
            m_checked = true;
            char head[3];
            qint64 got = 0;
            while (got < 3) {
                const qint64 n = m_source.read(head + got, 3 - got);
                if (n <= 0)
                    break;
                got += n;
            }
            const ByteOrderMark mark = byteOrderMarkOf(QByteArrayView(head, got));
            // Only a mark of the expected encoding is dropped. For UTF-16LE data starting FF FE
            // 41, two bytes are skipped and 41 is held back for the caller.
            const qint64 skip = mark.length > 0 && mark.encoding == m_encoding ? mark.length : 0;
            m_pending = QByteArray(head + skip, got - skip);
        }
        // A reader takes a short read for its whole block: the bytes held back go first, then the rest.
        const qint64 held = std::min<qint64>(maxSize, m_pending.size());
        std::memcpy(buffer, m_pending.constData(), size_t(held));
        m_pending.remove(0, held);
        if (held == maxSize)
            return held;
        const qint64 n = m_source.read(buffer + held, maxSize - held);
        // When held bytes have been delivered, a failure of the source is not returned with them;
        // the next read asks the source again.
        return n < 0 ? (held > 0 ? held : n) : held + n;
    }

private:
    ReadStream &m_source;
    const TTextEncoding m_encoding;
    bool m_checked = false;
    QByteArray m_pending;
};

} // namespace

QList<QStringList> readRecords(TRecordReader &reader, qsizetype limit)
{
    QList<QStringList> rows;
    while (!reader.Eof() && rows.size() < limit) {
        QStringList fields;
        reader.ReadWideRecord(fields);
        rows.append(fields);
    }
    return rows;
}

// Expects UTF-16LE text, as analyseSampleFile gathers it, so a preview with other settings needs
// no second look at the file. For fixed width the caller's breaks are changed in place by the
// reader.
QList<QStringList> previewSampleText(const QByteArray &sampleText, quint8 layout, char16_t delimiter,
                                     char16_t qualifier, QList<qint32> &breaks)
{
    QByteArray bytes = sampleText;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    DeviceReadStream stream(buffer);
    TTextReader text(stream, teUtf16LE);
    if (layout == slFixedWidth) {
        TFixedWidthReader records(text, breaks);
        return readRecords(records, MaxSampleLines);
    }
    TCSVReader records(text, delimiter, qualifier);
    return readRecords(records, MaxSampleLines);
}

SampleAnalysis analyseSampleFile(const QString &fileName,
                                 const std::function<std::optional<QString>()> &askPassword, qint64 sizeLimit)
{
    SampleAnalysis a;
    a.FileName = fileName;
    QFile probe(fileName);
    if (!probe.open(QIODevice::ReadOnly))
        throw EImportFileError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, probe.errorString()));
    a.FileSize = probe.size();
    // Refuses a file of one byte as well, since the compression is told from two.
    if (a.FileSize < 2)
        throw EImportFileError(TranslateText(QStringLiteral("Specified file is empty.")));
    a.Compression = compressionOf(fileName, probe.read(2));
    probe.close();

    TReaderChain chain;
    openSampleData(chain, fileName, a.Compression, QString(), askPassword, sizeLimit, &a.InnerFileName,
                   &a.Encrypted, &a.ZipPassword);
    // For compressed data the inner name counts: book.xls.gz is a spreadsheet by way of book.xls.
    const QString suffix = QFileInfo(a.Compression == scNone ? fileName : a.InnerFileName).suffix().toLower();
    if (suffix.startsWith(QStringLiteral("xl"))) {
        a.FileFormat = slSpreadsheet;
        TExcelReader records(chain.data(), fileName, sizeLimit);
        a.PreviewRows = readRecords(records, MaxSampleLines);
    } else {
        TTextReader text(chain.data(), teDetect);
        a.Encoding = text.Encoding();
        while (!text.Eof() && a.SampleLines.size() < MaxSampleLines)
            a.SampleLines.append(text.ReadWideLine());
        for (const QString &line : std::as_const(a.SampleLines)) {
            a.SampleText.append(reinterpret_cast<const char *>(line.utf16()), line.size() * 2);
            // The length is given because the literal holds NUL bytes, at which a plain string
            // append would stop.
            a.SampleText.append("\r\0\n\0", 4);
        }
        a.FirstLineLength = a.SampleLines.isEmpty() ? 0 : qint32(a.SampleLines.first().size());
        // Fixed width needs at least three lines, with those between the first and the last as
        // long as the first. The last is not compared: lengths 40, 40, 12 pass, while 40, 41, 40
        // mean delimited text.
        bool fixed = a.SampleLines.size() >= 3;
        for (qsizetype i = 1; fixed && i + 1 < a.SampleLines.size(); ++i)
            fixed = a.SampleLines.at(i).size() == a.FirstLineLength;
        if (fixed) {
            a.FileFormat = slFixedWidth;
            a.Breaks = detectBreaks(a.SampleLines);
        } else {
            a.FileFormat = slDelimited;
            guessDelimiters(a.SampleLines.value(0), a.DelimiterText, a.QualifierText);
        }
        QList<qint32> breaks = a.Breaks;
        a.PreviewRows = previewSampleText(a.SampleText, a.FileFormat, delimiterOf(a.DelimiterText),
                                          qualifierOf(a.QualifierText), breaks);
        a.Breaks = breaks;
    }
    a.Headers = assumeHeaders(a.PreviewRows.value(0));
    return a;
}

// Works without a password prompt or any guessing, so the settings must come from an earlier
// analysis or the user. For a spreadsheet the encoding, delimiters and breaks are ignored.
std::unique_ptr<TReaderChain> openSampleReader(const QString &fileName, quint8 compression,
                                               const QString &zipPassword, quint8 layout,
                                               TTextEncoding encoding, char16_t delimiter, char16_t qualifier,
                                               const QList<qint32> &breaks, qint64 sizeLimit)
{
    auto chain = std::make_unique<TReaderChain>();
    openSampleData(*chain, fileName, compression, zipPassword, {}, sizeLimit);
    if (layout == slSpreadsheet) {
        chain->m_records = std::make_unique<TExcelReader>(chain->data(), fileName, sizeLimit);
        return chain;
    }
    // Nothing is detected here: an encoding left at teDetect is read as ANSI.
    const TTextEncoding textEncoding = encoding == teDetect ? teAnsi : encoding;
    // A reader told the encoding takes every byte as text, the byte-order mark too.
    ReadStream &text = chain->data();
    chain->streams.push_back(std::make_unique<MarkSkippingStream>(text, textEncoding));
    chain->m_text = std::make_unique<TTextReader>(chain->data(), textEncoding);
    if (layout == slFixedWidth) {
        // The fixed-width reader prepares its list in place: it gets a copy of its own, kept with the chain.
        auto owned = std::make_unique<QList<qint32>>(breaks);
        // The list keeps its address when its pointer moves into the chain, so the reader's
        // reference holds. The chain drops the reader before the list.
        QList<qint32> &list = *owned;
        chain->m_records = std::make_unique<TFixedWidthReader>(*chain->m_text, list);
        chain->breaks = std::move(owned);
    } else {
        chain->m_records = std::make_unique<TCSVReader>(*chain->m_text, delimiter, qualifier);
    }
    return chain;
}
