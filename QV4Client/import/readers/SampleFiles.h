#pragma once

#include "import/readers/DecompressStreams.h"
#include "import/readers/RecordReaders.h"
#include "import/readers/TextReaders.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Sample files of import sources: how one is compressed, encoded and laid out, and the chain of streams
// and readers that reads it. Decompressed (and plain) samples are read up to a size limit, so that a
// small archive cannot fill the memory; a failure of any link is an exception with a message for the
// user, and nothing read in part is kept.

// Compression codes of the file settings: 0 none, 1 ZIP, 2 GZIP, 3 BZip2.
enum SampleCompression : quint8
{
    scNone = 0,
    scZip = 1,
    scGZip = 2,
    scBZip2 = 3
};
// Layouts: 0 fixed width, 1 delimited, 2 spreadsheet.
enum SampleLayout : quint8
{
    slFixedWidth = 0,
    slDelimited = 1,
    slSpreadsheet = 2
};

inline constexpr qsizetype MaxSampleLines = 100;

// Every object of one reader chain; destroyed in the reverse order of their making.
class TReaderChain
{
public:
    TReaderChain() = default;
    ~TReaderChain();
    Q_DISABLE_COPY_MOVE(TReaderChain)

    TRecordReader *reader() const { return m_records.get(); }
    TTextReader *textReader() const { return m_text.get(); }

    std::unique_ptr<QFile> file;
    std::vector<std::unique_ptr<ReadStream>> streams; // the last one is the data stream
    std::unique_ptr<QByteArray> memoryBytes;
    std::unique_ptr<QBuffer> memory;
    std::unique_ptr<QList<qint32>> breaks; // a fixed-width reader's own copy
    std::unique_ptr<TTextReader> m_text;
    std::unique_ptr<TRecordReader> m_records;
    ReadStream &data() const { return *streams.back(); }
};

// What a sample file held, as the file settings dialog shows and keeps it.
struct SampleAnalysis
{
    QString FileName;
    QString InnerFileName;
    quint8 Compression = scNone;
    bool Encrypted = false;
    QString ZipPassword;
    quint8 FileFormat = slDelimited;
    TTextEncoding Encoding = teAnsi;
    QStringList SampleLines;
    QByteArray SampleText; // UTF-16LE, each line followed by CR LF
    QList<QStringList> PreviewRows;
    qint32 FirstLineLength = 0;
    QList<qint32> Breaks;
    QString DelimiterText; // as the delimiter box shows it: ",", "|", "{tab}" or empty
    QString QualifierText;
    bool Headers = true;
    qint64 FileSize = 0;
};

// The compression a file counts as: only a name whose extension has a "z" and the magic of its kind.
quint8 compressionOf(const QString &fileName, QByteArrayView firstBytes);
QString fileSizeText(qint64 bytes);
// Break positions of a fixed-width sample, from where its lines have spaces.
QList<qint32> detectBreaks(const QStringList &lines);
// The delimiter box's text guessed from the first line, and the qualifier's.
void guessDelimiters(const QString &firstLine, QString &delimiter, QString &qualifier);
// Headers are assumed unless a field of the first record looks like an e-mail address.
bool assumeHeaders(const QStringList &firstRecord);
// The delimiter character of a delimiter box's text: tab for "{tab}", else its first character, 0 empty.
char16_t delimiterOf(const QString &text);
char16_t qualifierOf(const QString &text);
// " Zipped Excel Spreadsheet (report.xls) - 2.50kb" and the like.
QString sampleDescription(const SampleAnalysis &analysis);
QString encodingName(TTextEncoding encoding);

// Opens the data stream of a sample file into the chain. For a ZIP archive whose first entry is
// encrypted and no password was given, askPassword is asked (nothing: "Password required for zip file."
// is thrown). innerName gets the name of the data; encrypted whether the entry is.
void openSampleData(TReaderChain &chain, const QString &fileName, quint8 compression, QString password,
                    const std::function<std::optional<QString>()> &askPassword, qint64 sizeLimit,
                    QString *innerName = nullptr, bool *encrypted = nullptr, QString *usedPassword = nullptr);

// Analyses a sample file as the file settings dialog does when a file is chosen.
SampleAnalysis analyseSampleFile(const QString &fileName,
                                 const std::function<std::optional<QString>()> &askPassword,
                                 qint64 sizeLimit = DefaultSampleSizeLimit);

// Reads the preview of the sample text again with the given layout (delimited or fixed width).
QList<QStringList> previewSampleText(const QByteArray &sampleText, quint8 layout, char16_t delimiter,
                                     char16_t qualifier, QList<qint32> &breaks);

// The reader chain for saved settings over the file: for the import source editor's own preview.
std::unique_ptr<TReaderChain> openSampleReader(const QString &fileName, quint8 compression,
                                               const QString &zipPassword, quint8 layout,
                                               TTextEncoding encoding, char16_t delimiter, char16_t qualifier,
                                               const QList<qint32> &breaks,
                                               qint64 sizeLimit = DefaultSampleSizeLimit);

// Up to limit records of a reader.
QList<QStringList> readRecords(TRecordReader &reader, qsizetype limit);
