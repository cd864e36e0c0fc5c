/*
 * Holds the rules behind the editing of an import source: it turns shown names into format values
 * and back, keeps the rows of file settings consistent, checks a source for completeness, and
 * prepares columns, file filters and the reader. The settings rows store translated text, keys
 * included, so lookups go through the vocabulary and work while rows and vocabulary share one
 * language. Conversions answer unknown input with a default instead of failing. When a stored
 * source is opened, its format, compression and code page are converted to the reader's own values
 * on the way.
 */
#include "import/sources/ImportSourceSettings.h"

#include "foundation/Translate.h"

#include <QSet>

#include <algorithm>

using namespace QVWebServices;
using V = TImportSourceVocabulary;

TImportSourceVocabulary::TImportSourceVocabulary()
{
    translate();
}

// The lists are used by position: other functions index them with the layout, compression,
// encoding, encryption and key constants, so entries must keep the order of those constants. The
// texts are stored translated, so a change of language needs a new call.
void TImportSourceVocabulary::translate()
{
    auto tr = [](std::initializer_list<const char *> english) {
        QStringList out;
        // An empty entry is not sent for translation but still takes its place, as position 0 of
        // the text formats must not shift the others.
        for (const char *e : english)
            out.append(*e ? TranslateText(QString::fromLatin1(e)) : QString());
        return out;
    };
    layouts = tr({"Fixed Width", "Delimited (CSV)", "Excel Spreadsheet"});
    compressions = tr({"None", "Zip", "GZip", "BZip2"});
    textFormats = tr({"", "ANSI", "UTF-8", "Unicode", "Unicode big endian"});
    fieldTypes =
        tr({"Email", "String", "Text", "Numeric", "Date", "Boolean", "Decimal", "Unicode", "Preference"});
    encryptions = tr({"None", "IDEA", "Triple DES", "Cast5 RFC 2144", "Blowfish", "Safer-SK128", "DES",
                      "AES 128", "AES 192", "AES 256"});
    keys = tr({"Format", "Delimiter", "Text Qualifier", "Padding Char", "Text Format", "Compression",
               "Zip Password", "Encryption Type", "Encryption Details"});
    editDetails = TranslateText(QStringLiteral("Edit Details"));
}

// Names are compared exactly, case included. An empty or unknown name gives QVSF_NA, which
// validateImportSource reports as a missing file format.
QVSourceFormat sourceFormatOfLayoutName(const V &v, const QString &name)
{
    if (name == v.layouts.at(slDelimited))
        return QVSourceFormat::QVSF_CSV;
    if (name == v.layouts.at(slFixedWidth))
        return QVSourceFormat::QVSF_FIXEDWIDTH;
    if (name == v.layouts.at(slSpreadsheet))
        return QVSourceFormat::QVSF_EXCEL;
    return QVSourceFormat::QVSF_NA;
}

QVSourceCompressionFormat compressionOfName(const V &v, const QString &name)
{
    if (name == v.compressions.at(scZip))
        return QVSourceCompressionFormat::QVSCF_ZIP;
    if (name == v.compressions.at(scGZip))
        return QVSourceCompressionFormat::QVSCF_GZIP;
    if (name == v.compressions.at(scBZip2))
        return QVSourceCompressionFormat::QVSCF_BZIP2;
    return QVSourceCompressionFormat::QVSCF_NA;
}

TTextEncoding encodingOfName(const V &v, const QString &name)
{
    // Starts at 1 because position 0 is the empty name, which leads to teDetect just as an unknown
    // name does. The position is the encoding's value: the name at position 3 gives
    // TTextEncoding(3).
    for (int i = 1; i <= 4; ++i) {
        if (name == v.textFormats.at(i))
            return TTextEncoding(i);
    }
    return teDetect;
}

qint32 codePageOf(TTextEncoding encoding)
{
    switch (encoding) {
    case teAnsi:
        return 28591;
    case teUtf8:
        return 65001;
    case teUtf16LE:
        return 1200;
    case teUtf16BE:
        return 1201;
    default:
        return 0;
    }
}

// Reverses codePageOf for its four listed encodings. The 0 it gives for teDetect comes back as
// teAnsi, like a code page not listed here.
TTextEncoding encodingOfCodePage(qint32 codePage)
{
    switch (codePage) {
    case 1200:
        return teUtf16LE;
    case 1201:
        return teUtf16BE;
    case 65001:
        return teUtf8;
    default:
        return teAnsi;
    }
}

QVEncryptionType encryptionOfName(const V &v, const QString &name)
{
    // The position in the list is the value of the enum; fill uses the same rule in the other
    // direction.
    const qsizetype i = v.encryptions.indexOf(name);
    return i < 0 ? QVEncryptionType::QVET_NA : QVEncryptionType(i);
}

// A source without a format gets the delimited layout, so a caller receives a usable layout for
// each input.
quint8 layoutOfSourceFormat(QVSourceFormat format)
{
    switch (format) {
    case QVSourceFormat::QVSF_EXCEL:
        return slSpreadsheet;
    case QVSourceFormat::QVSF_FIXEDWIDTH:
        return slFixedWidth;
    default:
        return slDelimited;
    }
}

// Pairs with sourceCompressionOf; in both directions an unknown value counts as uncompressed.
quint8 compressionOfSourceFormat(QVSourceCompressionFormat format)
{
    switch (format) {
    case QVSourceCompressionFormat::QVSCF_GZIP:
        return scGZip;
    case QVSourceCompressionFormat::QVSCF_ZIP:
        return scZip;
    case QVSourceCompressionFormat::QVSCF_BZIP2:
        return scBZip2;
    default:
        return scNone;
    }
}

QVSourceCompressionFormat sourceCompressionOf(quint8 compression)
{
    switch (compression) {
    case scZip:
        return QVSourceCompressionFormat::QVSCF_ZIP;
    case scGZip:
        return QVSourceCompressionFormat::QVSCF_GZIP;
    case scBZip2:
        return QVSourceCompressionFormat::QVSCF_BZIP2;
    default:
        return QVSourceCompressionFormat::QVSCF_NA;
    }
}

TFileSettingRows::TFileSettingRows(const V &vocabulary) : m_v(vocabulary)
{
    // The Format row has to exist from the start, since editing it is what brings in the rows that
    // a layout needs.
    clear();
}

qsizetype TFileSettingRows::indexOf(V::Key key) const
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i).key == m_v.keys.at(key))
            return i;
    }
    return -1;
}

QString TFileSettingRows::value(V::Key key) const
{
    // A missing row and an empty value look alike to the caller; indexOf tells them apart.
    const qsizetype i = indexOf(key);
    return i < 0 ? QString() : rows.at(i).value;
}

void TFileSettingRows::setValue(V::Key key, const QString &value)
{
    const qsizetype i = indexOf(key);
    // A missing row is not added, so a setting that the current layout lacks stays out.
    if (i >= 0)
        rows[i].value = value;
}

void TFileSettingRows::remove(V::Key key)
{
    const qsizetype i = indexOf(key);
    if (i >= 0)
        rows.removeAt(i);
}

void TFileSettingRows::insertMissing(V::Key key, const QString &value, qsizetype at)
{
    // An existing row keeps its value and place. The position is clamped to the list, so asking
    // for 3 in a list of one row puts the new row at 1, the end.
    if (!has(key))
        rows.insert(std::clamp<qsizetype>(at, 0, rows.size()), {m_v.keys.at(key), value});
}

// Does not look for an existing row; callers must know that the key is absent, or it would appear
// twice and lookups would find the first.
void TFileSettingRows::append(V::Key key, const QString &value)
{
    rows.append({m_v.keys.at(key), value});
}

void TFileSettingRows::clear()
{
    rows = {{m_v.keys.at(V::kFormat), QString()}};
}

void TFileSettingRows::fill(quint8 layout, TTextEncoding encoding, quint8 compression,
                            const QString &delimiter, const QString &qualifier, const QString &padding,
                            const QString &zipPassword, QVEncryptionType encryption)
{
    // Builds the rows anew, with just those that the layout, compression and encryption call for.
    // An index beyond a list of names gives an empty text through value().
    rows.clear();
    append(V::kFormat, m_v.layouts.value(layout));
    if (layout == slFixedWidth || layout == slDelimited)
        append(V::kTextFormat, m_v.textFormats.value(encoding));
    if (layout == slDelimited) {
        append(V::kDelimiter, delimiterShown(delimiter));
        append(V::kTextQualifier, qualifier);
    }
    if (layout == slFixedWidth)
        append(V::kPaddingChar, padding);
    append(V::kCompression, m_v.compressions.value(compression));
    if (compression == scZip)
        append(V::kZipPassword, zipPassword);
    append(V::kEncryptionType, m_v.encryptions.value(int(encryption)));
    if (encryption != QVEncryptionType::QVET_NA)
        append(V::kEncryptionDetails, m_v.editDetails);
}

void TFileSettingRows::edit(qsizetype row, const QString &value, TPendingEncryption &pending)
{
    if (row < 0 || row >= rows.size())
        return;
    const QString key = rows.at(row).key;
    if (key == m_v.keys.at(V::kFormat)) {
        // Compression goes in first, so that the inserts below push it down. From a cleared list,
        // choosing the delimited layout gives Format, Text Format, Delimiter, Text Qualifier,
        // Compression.
        if (!has(V::kCompression))
            append(V::kCompression, m_v.compressions.at(scNone));
        if (value == m_v.layouts.at(slDelimited)) {
            remove(V::kPaddingChar);
            // Rows already present keep their values, so a text format chosen for fixed width
            // carries over to delimited; the defaults fill in what is missing.
            insertMissing(V::kTextFormat, m_v.textFormats.at(teAnsi), 1);
            insertMissing(V::kDelimiter, QStringLiteral(","), 2);
            insertMissing(V::kTextQualifier, QStringLiteral("\""), 3);
        } else if (value == m_v.layouts.at(slSpreadsheet)) {
            for (V::Key k : {V::kTextFormat, V::kDelimiter, V::kTextQualifier, V::kPaddingChar})
                remove(k);
        } else if (value == m_v.layouts.at(slFixedWidth)) {
            remove(V::kDelimiter);
            remove(V::kTextQualifier);
            insertMissing(V::kTextFormat, m_v.textFormats.at(teAnsi), 1);
            insertMissing(V::kPaddingChar, QStringLiteral(" "), 2);
        }
        // Set by key, so the result does not depend on the row number after the inserts and
        // removals above.
        setValue(V::kFormat, value);
        return;
    }
    // Stored before rows are added or removed, while the row number still fits.
    rows[row].value = value;
    if (key == m_v.keys.at(V::kCompression)) {
        if (value == m_v.compressions.at(scZip)) {
            // Choosing Zip again keeps a password already typed; another compression drops the row
            // and the password with it.
            if (!has(V::kZipPassword))
                append(V::kZipPassword, QString());
        } else {
            remove(V::kZipPassword);
        }
    } else if (key == m_v.keys.at(V::kEncryptionType)) {
        // Keys held for the earlier choice are dropped on each edit of the type, even when the
        // same type is chosen again.
        pending.clearKeys();
        if (value != m_v.encryptions.at(0)) {
            // Removing the row before appending it leaves a single details row, placed at the end.
            remove(V::kEncryptionDetails);
            pending.setup = QVEncryptionSetup::QVES_AutoGenerateNewKeys;
            append(V::kEncryptionDetails, m_v.editDetails);
        } else {
            pending.setup = QVEncryptionSetup::QVES_NA;
        }
    }
}

quint8 TFileSettingRows::layout() const
{
    const qsizetype i = m_v.layouts.indexOf(value(V::kFormat));
    // 0xFF marks an empty or unknown format; it matches no layout, so callers must test for it
    // before using the value as one.
    return i < 0 ? 0xFF : quint8(i);
}

QVSourceFormat TFileSettingRows::sourceFormat() const
{
    return sourceFormatOfLayoutName(m_v, value(V::kFormat));
}

// Forms a pair with delimiterSent. A tab would be invisible as a value, so it is shown as {tab};
// other delimiters pass unchanged.
QString delimiterShown(const QString &sent)
{
    return sent == QStringLiteral("\t") ? QStringLiteral("{tab}") : sent;
}

QString delimiterSent(const QString &shown)
{
    return shown == QStringLiteral("{tab}") ? QStringLiteral("\t") : shown;
}

// Returns the message of the first rule that fails, or an empty string when all hold, so the order
// of the checks decides what the user is told first. The columns must not contain null pointers.
QString validateImportSource(const QString &name, const TFileSettingRows &settings,
                             const ArrayOfQVListImportSourceColumn &columns)
{
    auto quoted = [](const QString &h) { return u'"' + h + u'"'; };
    if (name.trimmed().isEmpty())
        return TranslateText(QStringLiteral("Please specify a name."));
    if (settings.sourceFormat() == QVSourceFormat::QVSF_NA)
        return TranslateText(QStringLiteral("Please specify a file format."));
    if (columns.isEmpty())
        return TranslateText(QStringLiteral("You must define at least one column."));
    for (const auto &c : columns) {
        // Disabled columns are exempt from the two rules below, and they cannot satisfy the key
        // and mapping checks that follow the loop.
        if (!c->Enabled)
            continue;
        if (c->Order < 0)
            return TranslateText(QStringLiteral("Invalid Order for column ")) + quoted(c->Header) + u'.';
        if (c->PrimaryKey && c->FieldID == 0)
            return TranslateText(QStringLiteral("Primary Key column must be mapped to a field."));
    }
    if (std::none_of(columns.cbegin(), columns.cend(),
                     [](const auto &c) { return c->Enabled && c->PrimaryKey; }))
        return TranslateText(QStringLiteral("No Primary Key selected."));
    if (std::none_of(columns.cbegin(), columns.cend(),
                     [](const auto &c) { return c->Enabled && c->FieldID != 0; }))
        return TranslateText(QStringLiteral("At least one column must be mapped to a field."));
    // Each pair is compared once, and disabled columns count too. The later column is named first:
    // if B follows A and both have order 3, the text names "B" and then "A".
    for (qsizetype i = 1; i < columns.size(); ++i) {
        for (qsizetype j = 0; j < i; ++j) {
            if (columns.at(i)->Order == columns.at(j)->Order)
                return TranslateText(QStringLiteral("Columns")) + u' ' + quoted(columns.at(i)->Header) +
                       u' ' + TranslateText(QStringLiteral("and")) + u' ' + quoted(columns.at(j)->Header) +
                       u' ' + TranslateText(QStringLiteral("both have Order")) + u' ' +
                       QString::number(columns.at(i)->Order) + u'.';
        }
    }
    // Widths matter for this format alone, where openSourceReader adds them up to find where
    // fields end.
    if (settings.sourceFormat() == QVSourceFormat::QVSF_FIXEDWIDTH) {
        for (const auto &c : columns) {
            if (c->Enabled && c->Length == 0)
                return TranslateText(QStringLiteral("Width required for")) + u' ' + quoted(c->Header) + u'.';
        }
    }
    return {};
}

ArrayOfQVListImportSourceColumn columnsForSample(const QStringList &firstRecord, bool headers, quint8 layout,
                                                 const QList<qint32> &breaks, qint32 firstLineLength)
{
    ArrayOfQVListImportSourceColumn columns;
    qint32 previous = 0;
    for (qsizetype i = 0; i < firstRecord.size(); ++i) {
        auto c = std::make_shared<QVListImportSourceColumn>();
        c->Enabled = true;
        // Order counts from 0 but a made-up header from 1, so the column with order 0 is called
        // Column 1.
        c->Order = qint32(i);
        c->Header = headers ? firstRecord.at(i)
                            : TranslateText(QStringLiteral("Column")) + u' ' + QString::number(i + 1);
        if (layout == slFixedWidth) {
            // Looks for the nearest break after the previous one, so breaks may be unsorted or
            // repeated. With breaks 5 and 12, a line of 20 and three values, the lengths are 5, 7
            // and 8. Without a further break the column runs to the end of the line, and columns
            // after it get length 0.
            qint32 next = firstLineLength;
            for (qint32 b : breaks) {
                if (b > previous && b < next)
                    next = b;
            }
            // The last column takes the rest of the line, even when breaks are left over.
            if (i + 1 == firstRecord.size())
                next = firstLineLength;
            c->Length = qint16(std::max(0, next - previous));
            previous = next;
        }
        columns.append(c);
    }
    return columns;
}

QString normalisedLineBreaks(const QString &text)
{
    QString out = text;
    // This step turns an existing CR LF into CR CR LF, and the next one takes the extra CR away
    // again, so the two cannot be swapped. A CR without a line feed stays as it is.
    out.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    out.replace(QStringLiteral("\r\r\n"), QStringLiteral("\r\n"));
    return out;
}

void sortSourceColumns(ArrayOfQVListImportSourceColumn &columns, int gridColumn, bool descending,
                       const QHash<qint32, std::shared_ptr<QVField>> &fieldsById)
{
    // The comparison dereferences both sides, so null entries are dropped from the caller's list
    // first.
    columns.removeAll(nullptr);
    auto fieldName = [&fieldsById](const QVListImportSourceColumn &c) -> const QString * {
        // Null stands for both an identifier that is not known and an entry without a field. A
        // pointer to the name avoids copying it for each comparison.
        const auto found = fieldsById.constFind(c.FieldID);
        return found == fieldsById.cend() || !*found ? nullptr : &(*found)->Name;
    };
    auto three = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    auto less = [&](const std::shared_ptr<QVListImportSourceColumn> &pa,
                    const std::shared_ptr<QVListImportSourceColumn> &pb) {
        const QVListImportSourceColumn &a = *pa, &b = *pb;
        const int byOrder = three(a.Order, b.Order);
        // Ascending puts the flagged columns first, descending the others; within a group the
        // order is ascending both ways. With orders 0 and 2 enabled and 1 disabled, descending
        // gives 1, 0, 2.
        auto flagFirst = [&](bool fa, bool fb) {
            if (fa != fb)
                return descending ? fb : fa;
            return byOrder < 0;
        };
        switch (gridColumn) {
        case ccEnabled:
            return flagFirst(a.Enabled, b.Enabled);
        case ccRequired:
            return flagFirst(a.Required, b.Required);
        case ccPK:
            return flagFirst(a.PrimaryKey, b.PrimaryKey);
        case ccOrder:
            return descending ? byOrder > 0 : byOrder < 0;
        case ccWidth: {
            const int c = three(a.Length, b.Length);
            return descending ? c > 0 : c < 0;
        }
        case ccHeader: {
            const int c = a.Header.compare(b.Header, Qt::CaseInsensitive);
            return descending ? c > 0 : c < 0;
        }
        case ccField: {
            const QString *na = fieldName(a), *nb = fieldName(b);
            // Columns with a known field come before the rest in both directions, and two columns
            // without one go by order, so the direction affects the names alone.
            if (!na || !nb) {
                if (na || nb)
                    return na != nullptr; // mapped columns first
                return byOrder < 0;
            }
            const int c = na->compare(*nb, Qt::CaseInsensitive);
            return descending ? c > 0 : c < 0;
        }
        default:
            // Treats all columns as equal, so the stable sort leaves them as they were.
            return false;
        }
    };
    std::stable_sort(columns.begin(), columns.end(), less);
}

QStringList sourceFileFilters(const QVListImportSource &source)
{
    QString patterns;
    // The first rule that applies wins: the source's own extension, stored without its dot, then
    // compression, then format. A zipped CSV source without an extension thus gets *.*z*, which
    // matches zip, gz and bz2 alike.
    if (!source.FileExt.isEmpty())
        patterns = QStringLiteral("*.") + source.FileExt;
    else if (source.SourceCompressionFormat != QVSourceCompressionFormat::QVSCF_NA)
        patterns = QStringLiteral("*.*z*");
    else if (source.Format == QVSourceFormat::QVSF_EXCEL)
        patterns = QStringLiteral("*.xls *.xlw");
    else if (source.Format == QVSourceFormat::QVSF_CSV)
        patterns = QStringLiteral("*.txt *.csv");
    else
        patterns = QStringLiteral("*.txt *.rpt *.prn");
    // Qt file dialogs read the patterns from the parentheses, separated by spaces, so translated
    // text must stay outside them.
    return {TranslateText(QStringLiteral("Source Type")) + QStringLiteral(" (") + patterns + u')',
            TranslateText(QStringLiteral("All Files")) + QStringLiteral(" (*)")};
}

std::unique_ptr<TReaderChain> openSourceReader(const QString &fileName, const QVListImportSource &source,
                                               qint64 sizeLimit)
{
    // Turns lengths into running end positions: 5, 7 and 8 become 5, 12 and 20. The sum follows
    // the list as it stands and not the Order values, so fixed width columns must be listed in the
    // order of the line.
    QList<qint32> breaks;
    qint32 sum = 0;
    for (const auto &column : source.Columns) {
        if (!column)
            continue;
        sum += column->Length;
        breaks.append(sum);
    }
    // The first character is used and the rest ignored, with a null character for an empty
    // setting. The source must therefore carry the form made by delimiterSent, as {tab} would be
    // cut to its brace.
    const char16_t delimiter = source.Delimiter.isEmpty() ? u'\0' : source.Delimiter.at(0).unicode();
    const char16_t qualifier = source.TextQualifier.isEmpty() ? u'\0' : source.TextQualifier.at(0).unicode();
    return openSampleReader(fileName, compressionOfSourceFormat(source.SourceCompressionFormat),
                            source.ZipPassword, layoutOfSourceFormat(source.Format),
                            encodingOfCodePage(source.CodePage), delimiter, qualifier, breaks, sizeLimit);
}
