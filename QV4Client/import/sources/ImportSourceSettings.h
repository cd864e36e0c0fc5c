#pragma once

#include "import/readers/SampleFiles.h"
#include "server/QVWebServices.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The vocabulary of the import source editor, translated from the English defaults each time the
// window is shown; every comparison uses the translated entries.
struct TImportSourceVocabulary
{
    enum Key
    {
        kFormat,
        kDelimiter,
        kTextQualifier,
        kPaddingChar,
        kTextFormat,
        kCompression,
        kZipPassword,
        kEncryptionType,
        kEncryptionDetails
    };
    QStringList layouts;      // by layout code: fixed width, delimited, spreadsheet
    QStringList compressions; // by compression code of the file settings
    QStringList textFormats;  // by TTextEncoding
    QStringList fieldTypes;   // by QVFieldType
    QStringList encryptions;  // by QVEncryptionType
    QStringList keys;         // by Key
    QString editDetails;

    TImportSourceVocabulary(); // the English defaults
    void translate();
};

// Code conversions between the editor's names, the file settings' codes and the contract's enumerations.
QVWebServices::QVSourceFormat sourceFormatOfLayoutName(const TImportSourceVocabulary &v, const QString &name);
QVWebServices::QVSourceCompressionFormat compressionOfName(const TImportSourceVocabulary &v,
                                                           const QString &name);
TTextEncoding encodingOfName(const TImportSourceVocabulary &v, const QString &name);
qint32 codePageOf(TTextEncoding encoding);
TTextEncoding encodingOfCodePage(qint32 codePage);
QVWebServices::QVEncryptionType encryptionOfName(const TImportSourceVocabulary &v, const QString &name);
quint8 layoutOfSourceFormat(QVWebServices::QVSourceFormat format);
quint8 compressionOfSourceFormat(QVWebServices::QVSourceCompressionFormat format);
QVWebServices::QVSourceCompressionFormat sourceCompressionOf(quint8 compression);

// The rows of the file settings list: a key and its value, "Format" always first.
struct TFileSettingRow
{
    QString key;
    QString value;
};

// The pending encryption settings, held outside any source until it is saved.
struct TPendingEncryption
{
    QByteArray publicKey;
    QByteArray privateKey;
    QByteArray passPhrase;
    QVWebServices::QVEncryptionSetup setup = QVWebServices::QVEncryptionSetup::QVES_NA;
    void clearKeys()
    {
        publicKey.fill('\0');
        privateKey.fill('\0');
        passPhrase.fill('\0');
        publicKey.clear();
        privateKey.clear();
        passPhrase.clear();
    }
};

class TFileSettingRows
{
public:
    explicit TFileSettingRows(const TImportSourceVocabulary &vocabulary);

    QList<TFileSettingRow> rows;

    qsizetype indexOf(TImportSourceVocabulary::Key key) const;
    bool has(TImportSourceVocabulary::Key key) const { return indexOf(key) >= 0; }
    QString value(TImportSourceVocabulary::Key key) const;
    void setValue(TImportSourceVocabulary::Key key, const QString &value);
    void remove(TImportSourceVocabulary::Key key);
    void insertMissing(TImportSourceVocabulary::Key key, const QString &value, qsizetype at);
    void append(TImportSourceVocabulary::Key key, const QString &value);
    const QString &keyName(TImportSourceVocabulary::Key key) const { return m_v.keys.at(key); }

    // Only the empty "Format" row.
    void clear();
    // The rows for a layout (file settings' layout code) and its settings.
    void fill(quint8 layout, TTextEncoding encoding, quint8 compression, const QString &delimiter,
              const QString &qualifier, const QString &padding, const QString &zipPassword,
              QVWebServices::QVEncryptionType encryption);
    // A new value typed or picked for a row, with the rows it adds or removes.
    void edit(qsizetype row, const QString &value, TPendingEncryption &pending);

    quint8 layout() const; // 0xFF when no format is chosen
    QVWebServices::QVSourceFormat sourceFormat() const;

private:
    const TImportSourceVocabulary &m_v;
};

// The delimiter as the list shows it ("{tab}" for a tab) and as it is sent.
QString delimiterShown(const QString &sent);
QString delimiterSent(const QString &shown);

// The first failure of a source about to be saved, translated; empty when it may be saved.
QString validateImportSource(const QString &name, const TFileSettingRows &settings,
                             const QVWebServices::ArrayOfQVListImportSourceColumn &columns);

// New columns for a sample file's first record: enabled, order by position, the header from the record
// when it holds headers (else "Column n"), and for fixed width the widths between the breaks.
QVWebServices::ArrayOfQVListImportSourceColumn columnsForSample(const QStringList &firstRecord, bool headers,
                                                                quint8 layout, const QList<qint32> &breaks,
                                                                qint32 firstLineLength);

// The columns grid's columns, in the grid's order.
enum TSourceColumnsGridColumn
{
    ccEnabled,
    ccRequired,
    ccOrder,
    ccWidth,
    ccPK,
    ccHeader,
    ccField
};

// Sorts the columns by a column of the columns grid. Enabled, required and key columns come first
// (the reverse: last), ties by order ascending in either direction; then by order, width, header (case
// aside) and mapped field name, where mapped columns always come before unmapped ones, which stay by
// order.
void sortSourceColumns(QVWebServices::ArrayOfQVListImportSourceColumn &columns, int gridColumn,
                       bool descending,
                       const QHash<qint32, std::shared_ptr<QVWebServices::QVField>> &fieldsById);

// The open dialog's filters for a file of the source (import-wizard mode): "Source Type" by its file
// extension, or for a compressed source any "z" extension, else by its format; then "All Files".
QStringList sourceFileFilters(const QVWebServices::QVListImportSource &source);

// The reader chain for a file laid out as the source says: its compression and ZIP password, a
// spreadsheet reader, or a text reader in the source's code page with a fixed-width reader (breaks at
// the running sums of the columns' widths, in array order) or a delimited one (the first characters of
// the delimiter and qualifier).
std::unique_ptr<TReaderChain> openSourceReader(const QString &fileName,
                                               const QVWebServices::QVListImportSource &source,
                                               qint64 sizeLimit = DefaultSampleSizeLimit);

// Line feeds as CR LF (a CR LF stays one).
QString normalisedLineBreaks(const QString &text);
