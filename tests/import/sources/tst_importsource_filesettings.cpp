/*
 * Exercises the analysis of a sample import file and the dialog built on it: compression, layout,
 * encoding, headers, preview rows and the errors for unreadable input. Tests write fixture bytes
 * into a shared temporary folder and pass the path to analyseSampleFile(); some then reopen the
 * same file with openSampleReader() to check that the reader yields the records the preview
 * showed. The dialog tests take the same route through TfrmRecordFile, and because its prompts are
 * modal, their answers have to be queued before OpenFile() is called. The last test drives the
 * break ruler with mouse clicks.
 */
#include "foundation/ModalSeam.h"
#include "import/SheetFixtures.h"
#include "import/readers/ImportChunk.h"
#include "import/sources/frmRecordFile.h"
#include "support/FileDialogSeam.h"
#include "support/NamedControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using fixtures::ZipEntry;

namespace {

const QByteArray minimalXlsx =
    fixtures::xlsxWorkbook({{"S", fixtures::inlineRows({{"email"}, {"a@b.example"}})}});

} // namespace

// Qt Test runs the private slots in turn and calls a slot ending in _data first to fill the table
// for its partner. The temporary folder lives as long as the object, so files from earlier tests
// are still there and a reused name is overwritten.
class TestFileSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("fixture");
        // The bytes may sit in QFile's buffer until f is destroyed on return, which closes the
        // file. Callers therefore see the complete content once they have the path.
        f.write(bytes);
        return path;
    }

    static std::function<std::optional<QString>()> noPassword()
    {
        // An empty optional stands for a prompt that got no password, which is different from an
        // optional holding an empty string.
        return [] { return std::optional<QString>(); };
    }

    // Turns an analysis into its error text, with an empty string meaning that it succeeded. Only
    // the two expected exception types are caught; another type escapes and fails the calling test
    // by itself.
    QString failureOf(const QString &path, qint64 limit = DefaultSampleSizeLimit,
                      std::function<std::optional<QString>()> ask = noPassword())
    {
        try {
            SampleAnalysis a = analyseSampleFile(path, ask, limit);
            Q_UNUSED(a);
        } catch (const EImportFileError &e) {
            return e.message();
        } catch (const EDecompressError &e) {
            return e.message();
        }
        return {};
    }

private slots:
    void helpers()
    {
        QCOMPARE(fileSizeText(1024), QStringLiteral("1024 bytes"));
        // 2560 / 1024 = 2.5, shown with two decimals, while 3250586 / 1048576 is about 3.1, shown
        // with one. The expected text goes through QLocale so that the decimal separator matches
        // the machine running the test. Exactly 1024 is still given in bytes.
        QCOMPARE(fileSizeText(2560), QLocale().toString(2.5, 'f', 2) + "kb");
        QCOMPARE(fileSizeText(3250586), QLocale().toString(3.1, 'f', 1) + "mb");
        // The same two leading bytes give different answers for .csv and .zip, so the content
        // alone does not decide the compression.
        QCOMPARE(int(compressionOf("data.csv", "PK")), int(scNone));
        QCOMPARE(int(compressionOf("data.zip", "PK")), int(scZip));
        QCOMPARE(int(compressionOf("data.gz", "\x1F\x8B")), int(scGZip));
        QCOMPARE(int(compressionOf("data.bz2", "BZ")), int(scBZip2));
        QCOMPARE(delimiterOf("{tab}"), u'\t');
        QCOMPARE(delimiterOf({}), char16_t(0));
    }

    void delimiterGuess_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("delimiter");
        QTest::addColumn<QString>("qualifier");
        // Both candidates occur in this line and the comma has to win over the tab. The qualifier
        // stays empty because the line has no quote.
        QTest::newRow("tab with comma") << "a\tb,c"
                                        << ","
                                        << "";
        QTest::newRow("bar") << "\"a\"|b"
                             << "|"
                             << "\"";
        QTest::newRow("tab") << "a\tb"
                             << "{tab}"
                             << "";
        QTest::newRow("semicolon never guessed") << "a;b"
                                                 << ""
                                                 << "";
    }
    void delimiterGuess()
    {
        QFETCH(QString, line);
        QFETCH(QString, delimiter);
        QFETCH(QString, qualifier);
        QString d, q;
        guessDelimiters(line, d, q);
        QCOMPARE(d, delimiter);
        QCOMPARE(q, qualifier);
    }

    void layouts()
    {
        // "PK" at the start of a .csv is text.
        SampleAnalysis csv = analyseSampleFile(write("data.csv", "PK,b\r\nc,d\r\n"), noPassword());
        QCOMPARE(int(csv.Compression), int(scNone));
        QCOMPARE(int(csv.FileFormat), int(slDelimited));
        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QCOMPARE(csv.PreviewRows, (QList<QStringList>{{"PK", "b"}, {"c", "d"}}));
        QVERIFY(csv.Headers);
        // Three lines of equal length and a shorter last one: fixed width with its breaks.
        SampleAnalysis fixed = analyseSampleFile(
            write("fixed.txt", "Anna      Meyer     \r\nBert      Jansen    \r\nCarla     Novak     \r\nEnd"),
            noPassword());
        QCOMPARE(int(fixed.FileFormat), int(slFixedWidth));
        // Each name is padded to 10 characters, so the second column starts at offset 10 and a
        // full line has 10 + 10 = 20 characters. The padding must be gone from the preview fields.
        QCOMPARE(fixed.Breaks, QList<qint32>{10});
        QCOMPARE(fixed.PreviewRows.first(), (QStringList{"Anna", "Meyer"}));
        QCOMPARE(fixed.FirstLineLength, 20);
        // Two lines of equal length are not enough evidence for fixed width, so this sample stays
        // delimited.
        SampleAnalysis two = analyseSampleFile(write("two.txt", "abcd\r\nefgh\r\n"), noPassword());
        QCOMPARE(int(two.FileFormat), int(slDelimited));
        // An e-mail address in the first record: no headers.
        SampleAnalysis mails = analyseSampleFile(write("m.csv", "a@b.example,x\r\n"), noPassword());
        QVERIFY(!mails.Headers);
        // The literal is split after the mark because a hex escape takes in all hex digits that
        // follow: joined up, the a of the text would become part of \xBF.
        SampleAnalysis utf8 = analyseSampleFile(write("u.csv", "\xEF\xBB\xBF"
                                                               "a,b\r\n"),
                                                noPassword());
        QVERIFY(sampleDescription(utf8).startsWith(" UTF-8 Text - "));
        SampleAnalysis ansi = analyseSampleFile(write("a.csv", "a,b\r\n"), noPassword());
        QCOMPARE(sampleDescription(ansi), QStringLiteral(" ANSI Text - 5 bytes"));
    }

    // The sample's reader is told the encoding the analysis found; the byte-order mark is no text.
    void markedSamplesKeepTheMarkOutOfThePreview_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("encoding");
        const QString text = QStringLiteral("Email,Name\r\na@b.example,Anna\r\n");
        QByteArray le("\xFF\xFE"), be("\xFE\xFF");
        // Bytes are appended one at a time because half of them are zero and would end a C string.
        // For E, 0x0045, the little-endian copy gets 45 00 and the big-endian copy 00 45.
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            le += char(u & 0xFF);
            le += char(u >> 8);
            be += char(u >> 8);
            be += char(u & 0xFF);
        }
        QTest::newRow("UTF-16BE") << be << int(teUtf16BE);
        QTest::newRow("UTF-16LE") << le << int(teUtf16LE);
        QTest::newRow("UTF-8") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << int(teUtf8);
    }
    void markedSamplesKeepTheMarkOutOfThePreview()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, encoding);
        const QString path = write("marked.csv", bytes);
        const SampleAnalysis a = analyseSampleFile(path, noPassword());
        QCOMPARE(int(a.Encoding), encoding);
        const QList<QStringList> expected{{"Email", "Name"}, {"a@b.example", "Anna"}};
        QCOMPARE(a.PreviewRows, expected);
        // Reads the file a second time through the reader chain, now with the detected encoding. A
        // mark left in the text would stick to the first field and make it differ from Email.
        auto chain = openSampleReader(path, scNone, {}, slDelimited, a.Encoding, u',', 0, {});
        QCOMPARE(readRecords(*chain->reader(), 10), expected);
    }

    void compressedSamples()
    {
        const QByteArray text = "email,name\r\na@b.example,Anna\r\n";
        fixtures::GzipHeader header;
        header.name = "people.csv";
        SampleAnalysis gz =
            analyseSampleFile(write("people.csv.gz", fixtures::gzipMember(text, header)), noPassword());
        QCOMPARE(gz.InnerFileName, QStringLiteral("people.csv"));
        QCOMPARE(gz.PreviewRows.size(), 2);
        // The bzip2 format has no field for a file name, so the inner name has to come from the
        // path with .bz2 taken off.
        SampleAnalysis bz = analyseSampleFile(write("people.csv.bz2", fixtures::bzip2(text)), noPassword());
        QCOMPARE(bz.InnerFileName, QStringLiteral("people.csv"));
        QCOMPARE(int(bz.Compression), int(scBZip2));
        // A workbook inside a ZIP archive is a spreadsheet, read by its first bytes.
        const QString zipPath =
            write("book.zip", fixtures::zipArchive({ZipEntry("report.xlsx", minimalXlsx)}));
        SampleAnalysis zip = analyseSampleFile(zipPath, noPassword());
        QCOMPARE(int(zip.FileFormat), int(slSpreadsheet));
        QCOMPARE(zip.PreviewRows, (QList<QStringList>{{"email"}, {"a@b.example"}}));
        // The size shown is that of the archive on disk, not of the workbook inside it.
        QCOMPARE(sampleDescription(zip), QStringLiteral(" Zipped Excel Spreadsheet (report.xlsx) - ") +
                                             fileSizeText(QFileInfo(zipPath).size()));
        // The reader chain for the same settings reads the same records.
        auto chain = openSampleReader(zipPath, scZip, {}, slSpreadsheet, teAnsi, 0, 0, {});
        QCOMPARE(readRecords(*chain->reader(), 10).size(), 2);
    }

    void encryptedZip()
    {
        const QString path =
            write("secret.zip", fixtures::zipArchive({ZipEntry("people.csv", "a,b\r\n", false, false,
                                                               ZIP_EM_AES_256, "s3cret")}));
        QCOMPARE(failureOf(path), QStringLiteral("Password required for zip file."));
        SampleAnalysis a = analyseSampleFile(path, [] { return std::optional<QString>("s3cret"); });
        QVERIFY(a.Encrypted);
        QCOMPARE(a.ZipPassword, QStringLiteral("s3cret"));
        QVERIFY(sampleDescription(a).startsWith(" Zipped & Encrypted ANSI Text (people.csv)"));
        const QString wrong =
            failureOf(path, DefaultSampleSizeLimit, [] { return std::optional<QString>("nope"); });
        // A wrong password must produce an error, and that text must not repeat what was typed,
        // since messages may end up on screen or in logs.
        QVERIFY(!wrong.isEmpty());
        QVERIFY(!wrong.contains("nope"));
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("limit");
        const QByteArray text = fixtures::sampleText(20000);
        const QByteArray gz = fixtures::gzipMember(text);
        const QByteArray zip = fixtures::zipArchive({ZipEntry("a.csv", text)});
        // The file of this row holds one byte rather than none, and it has to be refused as well.
        QTest::newRow("empty") << "e.csv" << QByteArray("a") << DefaultSampleSizeLimit;
        QTest::newRow("truncated gzip") << "t.gz" << gz.left(gz.size() / 2) << DefaultSampleSizeLimit;
        QTest::newRow("gzip trailing garbage") << "g.gz" << gz + "garbage!" << DefaultSampleSizeLimit;
        // The literal is split so that the b of broken is not taken as another hex digit of \x04.
        QTest::newRow("corrupt zip") << "c.zip"
                                     << QByteArray("PK\x03\x04"
                                                   "broken archive")
                                     << DefaultSampleSizeLimit;
        // A ZIP archive keeps its directory at the end, so losing the last 30 bytes damages the
        // index while the entry data at the front stays whole.
        QTest::newRow("truncated zip") << "tz.zip" << zip.left(zip.size() - 30) << DefaultSampleSizeLimit;
        QTest::newRow("zip folder first")
            << "f.zip" << fixtures::zipArchive({ZipEntry("dir/", {}, true), ZipEntry("dir/a.csv", text)})
            << DefaultSampleSizeLimit;
        // One endless line: the preview has to read on until the cap stops it.
        const QByteArray endless(8 << 20, 'a');
        // The content unpacks to 8 << 20 = 8388608 bytes against a cap of 1 << 20 = 1048576, so
        // reading has to stop long before the end.
        QTest::newRow("bzip2 bomb") << "b.bz2" << fixtures::bzip2(endless) << qint64(1 << 20);
        QTest::newRow("gzip bomb") << "b.gz" << fixtures::gzipMember(endless) << qint64(1 << 20);
        QTest::newRow("zip bomb") << "b.zip"
                                  << fixtures::zipArchive({ZipEntry("z.csv", QByteArray(8 << 20, '0'))})
                                  << qint64(1 << 20);
        QTest::newRow("plain too large") << "p.csv" << QByteArray(3 << 20, 'x') << qint64(1 << 20);
    }
    void badInput()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, limit);
        const QString message = failureOf(write(name, bytes), limit);
        QVERIFY2(!message.isEmpty(), "no error");
        // Rows with the default limit only need some error. Rows with a smaller one must also name
        // the cap, so that an unrelated failure cannot pass for the size check.
        if (limit < DefaultSampleSizeLimit)
            QVERIFY2(message.contains("limit of 1 MB"), qPrintable(message));
    }

    // The dialog: a file chosen through the file dialog, then the password prompt typed masked.
    void dialogWithPassword()
    {
        const QString path = write(
            "dlg.zip", fixtures::zipArchive({ZipEntry("people.csv", "email,name\r\na@b.example,Anna\r\n",
                                                      false, false, ZIP_EM_AES_128, "pw")}));
        TfrmRecordFile dialog;
        answerFileDialog(path);
        QLineEdit *seen = nullptr;
        // The action runs inside OpenFile(), while the password dialog is open. By default a
        // failing QCOMPARE returns from this lambda only, not from the test, and then accept() is
        // not reached.
        ModalSeam::queueAction([&seen](QDialog *d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Password Required"));
            auto *edit = namedControl<QLineEdit>(d, "txtPassword");
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            namedControl<QCheckBox>(d, "chkShowPassword")->setChecked(true);
            QCOMPARE(edit->echoMode(), QLineEdit::Normal);
            edit->setText("pw");
            seen = edit;
            d->accept();
        });
        QVERIFY(dialog.OpenFile());
        // Nothing left in the queue proves that the password prompt really appeared and used its
        // answer.
        QCOMPARE(ModalSeam::pendingAnswers(), 0);
        QCOMPARE(dialog.ZipPassword, QStringLiteral("pw"));
        QCOMPARE(int(dialog.Compression), int(scZip));
        QCOMPARE(dialog.InnerFileName, QStringLiteral("people.csv"));
        QCOMPARE(dialog.PreviewRows.size(), 2);
        QCOMPARE(dialog.GetDelimiter(), u',');
        QVERIFY(dialog.HasHeaders());
        QVERIFY(namedControl<QLabel>(&dialog, "lbFileDesc2")
                    ->text()
                    .startsWith(" Zipped & Encrypted ANSI Text (people.csv)"));
        // The text contains a file name taken from the archive. With QLabel's automatic format, a
        // name that looks like HTML would be rendered as markup instead of shown as it is.
        for (const char *label : {"lbFileDesc1", "lbFileDesc2"})
            QCOMPARE(namedControl<QLabel>(&dialog, label)->textFormat(), Qt::PlainText);
        // Switching to fixed width and back refreshes the preview.
        namedControl<QRadioButton>(&dialog, "chkFixed")->click();
        QCOMPARE(int(dialog.FileFormat), int(slFixedWidth));
        namedControl<QRadioButton>(&dialog, "chkCSV")->click();
        QCOMPARE(int(dialog.FileFormat), int(slDelimited));
        QVERIFY(dialog.Breaks.isEmpty());
        QCOMPARE(namedControl<QTableWidget>(&dialog, "grdPreview")->columnCount(), 2);
        // No further answer is queued here, so the reader has to open the encrypted archive with
        // the settings the dialog already holds.
        auto chain = dialog.OpenReader();
        QCOMPARE(readRecords(*chain->reader(), 10).size(), 2);
    }

    void cancelledDialogs()
    {
        TfrmRecordFile dialog;
        // Cancelling the file choice is an ordinary outcome and returns false. Cancelling the
        // password after a file was chosen, as further down, throws instead.
        ModalSeam::queueResult(QDialog::Rejected);
        QVERIFY(!dialog.OpenFile());
        const QString path = write(
            "c.zip", fixtures::zipArchive({ZipEntry("p.csv", "a\r\n", false, false, ZIP_EM_AES_128, "pw")}));
        answerFileDialog(path);
        ModalSeam::queueResult(QDialog::Rejected);
        QVERIFY_THROWS_EXCEPTION(EImportFileError, dialog.OpenFile());
        QVERIFY(dialog.FileName.isEmpty()); // nothing of the failed attempt kept
    }

    void breakRuler()
    {
        QCOMPARE(TBreakRuler::breakAt(0), 0);
        // The expected values fit seven pixels a character, rounded to the nearest: 34 / 7 = 4.9
        // and 38 / 7 = 5.4 both give 5. The clicks below at x = 35 and x = 70 give 5 and 10.
        QCOMPARE(TBreakRuler::breakAt(34), 5);
        QCOMPARE(TBreakRuler::breakAt(38), 5);
        TBreakRuler ruler;
        ruler.setMarkersVisible(true);
        ruler.resize(200, 50);
        QTest::mouseClick(&ruler, Qt::LeftButton, {}, QPoint(35, 20));
        QTest::mouseClick(&ruler, Qt::LeftButton, {}, QPoint(70, 20));
        QCOMPARE(ruler.breaks(), (QList<qint32>{5, 10}));
        // A right click removes the break at that position, where a left click added it.
        QTest::mouseClick(&ruler, Qt::RightButton, {}, QPoint(35, 20));
        QCOMPARE(ruler.breaks(), QList<qint32>{10});
        // Breaks set from code may arrive unsorted and with duplicates; the ruler keeps them
        // ascending and unique.
        ruler.setBreaks({10, 10, 3});
        QCOMPARE(ruler.breaks(), (QList<qint32>{3, 10}));
    }
};

// The tests create widgets, so they need the QApplication this macro sets up. The moc output is
// included afterwards because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFileSettings)
#include "tst_importsource_filesettings.moc"
