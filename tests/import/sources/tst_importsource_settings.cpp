/*
 * Checks the logic behind a saved import source without any window: conversions between stored
 * codes and shown texts, the editable list of file settings, validation, columns derived from a
 * sample, column sorting, file dialog filters and reading a file as the source describes it. The
 * settings tests build TFileSettingRows on one shared vocabulary, change them through fill() and
 * edit(), and compare the row keys in order, since one edit can add or remove other rows.
 * Validation then takes such rows together with a column list and returns a message, empty when
 * all is well.
 */
#include "import/sources/ImportSourceSettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace QVWebServices;
using V = TImportSourceVocabulary;

namespace {

// Returns the keys in row order, so comparing the result checks the position of the rows as well
// as their presence.
QStringList keysOf(const TFileSettingRows &s)
{
    QStringList keys;
    for (const auto &r : s.rows)
        keys << r.key;
    return keys;
}

// The defaults describe an enabled column that is not mapped (field 0), is no key and has no
// width, so a test row spells out only what matters to it.
std::shared_ptr<QVListImportSourceColumn> column(const QString &header, qint32 order, bool enabled = true,
                                                 qint32 field = 0, bool key = false, qint16 width = 0)
{
    auto c = std::make_shared<QVListImportSourceColumn>();
    c->Header = header;
    c->Order = order;
    c->Enabled = enabled;
    c->FieldID = field;
    c->PrimaryKey = key;
    c->Length = width;
    return c;
}

} // namespace

class TestImportSourceSettings : public QObject
{
    Q_OBJECT

    V m_v;

private slots:
    void conversions()
    {
        QCOMPARE(codePageOf(teAnsi), 28591);
        QCOMPARE(codePageOf(teUtf16BE), 1201);
        QCOMPARE(int(encodingOfCodePage(65001)), int(teUtf8));
        // Code page and encoding do not round-trip: 1252 is read as teAnsi, but teAnsi is written
        // as 28591.
        QCOMPARE(int(encodingOfCodePage(1252)), int(teAnsi));
        QCOMPARE(int(layoutOfSourceFormat(QVSourceFormat::QVSF_LEGACY)), int(slDelimited));
        QCOMPARE(int(compressionOfSourceFormat(QVSourceCompressionFormat::QVSCF_GZIP)), int(scGZip));
        QCOMPARE(sourceCompressionOf(scZip), QVSourceCompressionFormat::QVSCF_ZIP);
        QCOMPARE(encryptionOfName(m_v, "AES 256"), QVEncryptionType::QVET_AES256);
        // An unknown name falls back to no encryption instead of raising an error.
        QCOMPARE(encryptionOfName(m_v, "ROT13"), QVEncryptionType::QVET_NA);
        QCOMPARE(delimiterShown("\t"), QStringLiteral("{tab}"));
        QCOMPARE(delimiterSent("{tab}"), QStringLiteral("\t"));
        // Only the bare line feed gains a carriage return; the pair that is already complete must
        // not be doubled.
        QCOMPARE(normalisedLineBreaks("a\nb\r\nc"), QStringLiteral("a\r\nb\r\nc"));
    }

    // One long sequence on a single set of rows: each edit starts from what the previous one left,
    // so the order of the steps matters. Row 0 is the format throughout.
    void fillAndEdit()
    {
        TFileSettingRows s(m_v);
        TPendingEncryption pending;
        // The tab goes in as a raw character and is kept in its display form {tab}. No password
        // row appears because the compression is none.
        s.fill(slDelimited, teUtf8, scNone, "\t", "\"", " ", {}, QVEncryptionType::QVET_NA);
        QCOMPARE(keysOf(s), (QStringList{"Format", "Text Format", "Delimiter", "Text Qualifier",
                                         "Compression", "Encryption Type"}));
        QCOMPARE(s.value(V::kDelimiter), QStringLiteral("{tab}"));
        QCOMPARE(s.value(V::kTextFormat), QStringLiteral("UTF-8"));
        // Delimited to fixed width keeps the text format, drops delimiter and qualifier, adds padding.
        s.edit(0, "Fixed Width", pending);
        QCOMPARE(keysOf(s),
                 (QStringList{"Format", "Text Format", "Padding Char", "Compression", "Encryption Type"}));
        QCOMPARE(s.value(V::kTextFormat), QStringLiteral("UTF-8"));
        QCOMPARE(s.value(V::kPaddingChar), QStringLiteral(" "));
        s.edit(0, "Excel Spreadsheet", pending);
        QCOMPARE(keysOf(s), (QStringList{"Format", "Compression", "Encryption Type"}));
        QCOMPARE(s.sourceFormat(), QVSourceFormat::QVSF_EXCEL);
        // Zip adds an empty password row, GZip takes it away.
        s.edit(s.indexOf(V::kCompression), "Zip", pending);
        QVERIFY(s.has(V::kZipPassword));
        QVERIFY(s.value(V::kZipPassword).isEmpty());
        s.edit(s.indexOf(V::kCompression), "GZip", pending);
        QVERIFY(!s.has(V::kZipPassword));
        // An encryption resets the keys for generation; None afterwards keeps the details row.
        pending.publicKey = "old";
        s.edit(s.indexOf(V::kEncryptionType), "Blowfish", pending);
        QCOMPARE(pending.setup, QVEncryptionSetup::QVES_AutoGenerateNewKeys);
        QVERIFY(pending.publicKey.isEmpty());
        QVERIFY(s.has(V::kEncryptionDetails));
        s.edit(s.indexOf(V::kEncryptionType), "None", pending);
        QCOMPARE(pending.setup, QVEncryptionSetup::QVES_NA);
        QVERIFY(s.has(V::kEncryptionDetails));
        s.clear();
        QCOMPARE(keysOf(s), QStringList{"Format"});
        // The value 0xFF means that no format has been chosen; the validation table uses it in the
        // same sense.
        QCOMPARE(int(s.layout()), 0xFF);
        // From an empty format: delimited brings its rows with their defaults and a Compression row.
        s.edit(0, "Delimited (CSV)", pending);
        // Unlike fill(), choosing a format on cleared rows brings no Encryption Type row.
        QCOMPARE(keysOf(s),
                 (QStringList{"Format", "Text Format", "Delimiter", "Text Qualifier", "Compression"}));
        QCOMPARE(s.value(V::kDelimiter), QStringLiteral(","));
    }

    void validation_data()
    {
        using Cols = ArrayOfQVListImportSourceColumn;
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("layout");
        QTest::addColumn<Cols>("columns");
        QTest::addColumn<QString>("message");
        // The baseline that passes: distinct orders, and a primary key mapped to field 1. The
        // failing rows depart from such a list in one respect, so the message can be traced to a
        // single rule.
        const Cols good{column("email", 0, true, 1, true, 10), column("name", 1, true, 2, false, 5)};
        QTest::newRow("ok") << "S" << int(slDelimited) << good << QString();
        // A name made only of spaces counts as missing.
        QTest::newRow("no name") << "  " << int(slDelimited) << good << "Please specify a name.";
        QTest::newRow("no format") << "S" << 0xFF << good << "Please specify a file format.";
        QTest::newRow("no columns") << "S" << int(slDelimited) << Cols{}
                                    << "You must define at least one column.";
        // Apart from its order of -1 the column is valid, being both key and mapped, so no other
        // rule can answer first.
        QTest::newRow("bad order") << "S" << int(slDelimited) << Cols{column("x", -1, true, 1, true)}
                                   << "Invalid Order for column \"x\".";
        QTest::newRow("key unmapped") << "S" << int(slDelimited) << Cols{column("x", 0, true, 0, true)}
                                      << "Primary Key column must be mapped to a field.";
        QTest::newRow("no key") << "S" << int(slDelimited) << Cols{column("x", 0, true, 1)}
                                << "No Primary Key selected.";
        // Column b is disabled and still clashes, so orders must be unique across the whole list.
        // The message names the later column first.
        QTest::newRow("same order") << "S" << int(slDelimited)
                                    << Cols{column("a", 3, true, 1, true), column("b", 3, false)}
                                    << "Columns \"b\" and \"a\" both have Order 3.";
        QTest::newRow("no width") << "S" << int(slFixedWidth)
                                  << Cols{column("a", 0, true, 1, true, 4), column("b", 1, true, 2, false, 0)}
                                  << "Width required for \"b\".";
    }
    void validation()
    {
        QFETCH(QString, name);
        QFETCH(int, layout);
        QFETCH(ArrayOfQVListImportSourceColumn, columns);
        QFETCH(QString, message);
        TFileSettingRows s(m_v);
        // For 0xFF the rows stay as constructed, without a format, which is the state the "no
        // format" row needs.
        if (layout != 0xFF)
            s.fill(quint8(layout), teAnsi, scNone, ",", "\"", " ", {}, QVEncryptionType::QVET_NA);
        QCOMPARE(validateImportSource(name, s, columns), message);
    }

    void sampleColumns()
    {
        auto cols = columnsForSample({"email", "name"}, true, slDelimited, {}, 0);
        QCOMPARE(cols.size(), 2);
        QCOMPARE(cols[1]->Header, QStringLiteral("name"));
        QCOMPARE(cols[1]->Order, 1);
        QVERIFY(cols[1]->Enabled);
        cols = columnsForSample({"a", "b", "c"}, false, slFixedWidth, {5, 10}, 13);
        QCOMPARE(cols[0]->Header, QStringLiteral("Column 1"));
        // Widths are the gaps between breaks, with the line length closing the last one: 5 - 0 =
        // 5, 10 - 5 = 5 and 13 - 10 = 3.
        QCOMPARE((QList<qint16>{cols[0]->Length, cols[1]->Length, cols[2]->Length}),
                 (QList<qint16>{5, 5, 3}));
    }

    void columnsSorting_data()
    {
        QTest::addColumn<int>("gridColumn");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QString>("expected"); // the headers in order
        QTest::newRow("enabled first, by order") << int(ccEnabled) << false << "c b A d";
        // Descending flips only the enabled groups. Within each group the order still rises: A (0)
        // before d (3), then c (1) before b (2).
        QTest::newRow("enabled last, still by order") << int(ccEnabled) << true << "A d c b";
        QTest::newRow("required first") << int(ccRequired) << false << "A c b d";
        QTest::newRow("key first") << int(ccPK) << false << "A c b d";
        QTest::newRow("key last") << int(ccPK) << true << "c b d A";
        QTest::newRow("order") << int(ccOrder) << false << "A c b d";
        QTest::newRow("order reversed") << int(ccOrder) << true << "d b c A";
        QTest::newRow("width") << int(ccWidth) << false << "c b d A";
        QTest::newRow("header, case aside") << int(ccHeader) << false << "A b c d";
        QTest::newRow("header reversed") << int(ccHeader) << true << "d c b A";
        // An unknown field counts as unmapped; unmapped columns stay after the mapped ones, by order.
        QTest::newRow("field name") << int(ccField) << false << "c b A d";
        QTest::newRow("field name reversed") << int(ccField) << true << "b c A d";
    }

    void columnsSorting()
    {
        QFETCH(int, gridColumn);
        QFETCH(bool, descending);
        QFETCH(QString, expected);
        // Position, order, width and field id all disagree on purpose, so that sorting by the
        // wrong property gives a different sequence. Field 99 is left out of the lookup below.
        ArrayOfQVListImportSourceColumn columns{
            column("b", 2, true, 20, false, 5), column("A", 0, false, 0, true, 10),
            column("c", 1, true, 10, false, 0), column("d", 3, false, 99, false, 7)};
        // Index 1 is still column A here, because the list is sorted in place only further down.
        columns[1]->Required = true;
        QHash<qint32, std::shared_ptr<QVField>> fields;
        for (auto [id, name] : {std::pair{10, "city"}, std::pair{20, "Zip"}}) {
            auto f = std::make_shared<QVField>();
            f->ID = id;
            f->Name = QString::fromLatin1(name);
            fields.insert(id, f);
        }
        sortSourceColumns(columns, gridColumn, descending, fields);
        QStringList headers;
        for (const auto &c : columns)
            headers << c->Header;
        QCOMPARE(headers.join(u' '), expected);
    }

    void sourceFilters_data()
    {
        QTest::addColumn<QString>("fileExt");
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("first");
        QTest::newRow("by extension") << "gz" << int(QVSourceCompressionFormat::QVSCF_GZIP)
                                      << int(QVSourceFormat::QVSF_CSV) << "Source Type (*.gz)";
        // The compression outranks the format: a zipped spreadsheet gets the archive pattern, not
        // *.xls. An extension, as in the row above, outranks both.
        QTest::newRow("compressed") << "" << int(QVSourceCompressionFormat::QVSCF_ZIP)
                                    << int(QVSourceFormat::QVSF_EXCEL) << "Source Type (*.*z*)";
        QTest::newRow("spreadsheet") << "" << int(QVSourceCompressionFormat::QVSCF_NA)
                                     << int(QVSourceFormat::QVSF_EXCEL) << "Source Type (*.xls *.xlw)";
        QTest::newRow("delimited") << "" << int(QVSourceCompressionFormat::QVSCF_NA)
                                   << int(QVSourceFormat::QVSF_CSV) << "Source Type (*.txt *.csv)";
        QTest::newRow("fixed width") << "" << int(QVSourceCompressionFormat::QVSCF_NA)
                                     << int(QVSourceFormat::QVSF_FIXEDWIDTH)
                                     << "Source Type (*.txt *.rpt *.prn)";
    }

    void sourceFilters()
    {
        QFETCH(QString, fileExt);
        QFETCH(int, compression);
        QFETCH(int, format);
        QFETCH(QString, first);
        QVListImportSource source;
        source.FileExt = fileExt;
        // The enums travel through the data table as plain integers and are cast back here.
        source.SourceCompressionFormat = QVSourceCompressionFormat(compression);
        source.Format = QVSourceFormat(format);
        QCOMPARE(sourceFileFilters(source), (QStringList{first, QStringLiteral("All Files (*)")}));
    }

    // A file read as a saved source lays it out: fixed width cut at the running sums of the widths, a
    // delimited file by the first characters of the delimiter and qualifier.
    void sourceReader()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ab   123xyz\r\ncd   45 uvw\r\n");
        // Closing flushes the buffered bytes; without it the reader could find an empty or partial
        // file.
        file.close();
        QVListImportSource source;
        source.Format = QVSourceFormat::QVSF_FIXEDWIDTH;
        source.CodePage = 28591;
        // Widths of 5, 3 and 3 put the cuts at 5, 8 and 11, which is the full length of both
        // lines.
        source.Columns = {column("a", 0, true, 0, false, 5), column("b", 1, true, 0, false, 3),
                          column("c", 2, true, 0, false, 3)};
        {
            const auto chain = openSourceReader(path, source);
            const QList<QStringList> rows = readRecords(*chain->reader(), 10);
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows[0].mid(0, 3), (QStringList{"ab", "123", "xyz"}));
            // The second field is cut as "45 " and loses its padding blank.
            QCOMPARE(rows[1].mid(0, 3), (QStringList{"cd", "45", "uvw"}));
        }
        source.Format = QVSourceFormat::QVSF_CSV;
        // A digit from the data serves as delimiter, so a fallback to the comma would be noticed.
        // The line "cd   45 uvw" splits at the 5 into "cd   4" and the rest, and the inner blanks
        // stay.
        source.Delimiter = QStringLiteral("5");
        source.TextQualifier = QString();
        const auto chain = openSourceReader(path, source);
        const QList<QStringList> rows = readRecords(*chain->reader(), 10);
        QCOMPARE(rows[1].size(), 2);
        QCOMPARE(rows[1].first(), QStringLiteral("cd   4"));
    }
};

// Nothing here needs a window, so the macro that sets up only a QCoreApplication is enough and the
// tests can run without a display.
QTEST_GUILESS_MAIN(TestImportSourceSettings)
#include "tst_importsource_settings.moc"
