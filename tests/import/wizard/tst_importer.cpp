// The import wizard against the sandbox in the test's process: the source page's guesses, the
// analysis of the columns, the mapping, the checks of Finish, runs into new and existing lists and
// lookup tables, and files that cannot be imported.

#include "import/readers/ImportChunk.h"
#include "import/readers/ImportFileReader.h"
#include "import/wizard/ImporterLogic.h"
#include "import/wizard/PreviewGridModel.h"
#include "import/wizard/frmImporter.h"
#include "import/wizard/frmImporterUi.h"
#include "lists/manager/frmNewList.h"
#include "lists/manager/frmPickList.h"

#include "SandboxServer.h"

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"
#include "foundation/Sha1.h"
#include "server/QVWebServices.h"
#include "shell/AppEnd.h"
#include "support/AppFailures.h"
#include "support/BusyWindowCloser.h"
#include "support/FileDialogSeam.h"
#include "support/SandboxLogin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;
using qv::sandbox::SandboxState;

namespace {

// Tests the functions beneath the import wizard first, then the wizard itself against a sandbox
// server that init starts anew for each test and signs in to with this password. A wizard test
// writes a file, picks it with chooseFile, moves to the mapping page with next and runs the import
// with finishAndWait. It then compares what the server holds, read through the web service or
// straight from the sandbox state. Dialogs are answered by ModalSeam, so an answer must be queued
// before the call that opens the dialog.
const QString password = QStringLiteral("Demo-pass1");

// A preview buffer of the given records.
std::unique_ptr<TQVFieldList> previewOf(const QList<QStringList> &records)
{
    auto buffer = std::make_unique<TQVFieldList>(true, true);
    for (const QStringList &record : records) {
        for (const QString &field : record)
            buffer->AddWideField(field);
        // Called after each record, the last one included, so the records in a buffer may differ
        // in width.
        buffer->EndRecord();
    }
    return buffer;
}

// Makes each value a record of one field, so {"12", "15"} becomes two records in a single column.
QList<QStringList> column(const QStringList &values)
{
    QList<QStringList> records;
    for (const QString &v : values)
        records.append({v});
    return records;
}

} // namespace

// The server, the service and the token are replaced for each test, while the folder stays. A new
// list is named after its source file, which is how the tests find it again with listNamed.
class TestImporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // Logic without a window.
    void analysis_data();
    void analysis();
    void analysisKeepsEveryCharacterOfTheSample();
    void dateLike_data();
    void dateLike();
    void similarity();
    void delimitedGuess_data();
    void delimitedGuess();
    void fixedMarkers();
    void formats();
    void lookupMatching();
    void finishChecks_data();
    void finishChecks();
    void timer();

    // The wizard.
    void oneRecordWithoutHeadingsImports();
    void headingRowIsDroppedAndRecordsReadBack();
    void listFieldSampleKeepsEveryCharacter();
    void existingListImport();
    void newLookupTable();
    void suppressionListRefusesUnicode();
    void suppressionListTakesUtf8WithoutMark();
    void tabSeparatedFile();
    void wrongDelimiterAsksBeforeAnEmailKey();
    void wheelOverMappingRowsRemapsNothing();
    void failedRunNamesTheListItMade();
    void keyFollowsTheEmailColumnWithoutHeadings();
    void suppressionListTakesOneColumn();
    void mappingRules();
    void badFiles_data();
    void badFiles();
    void cancelledOpenKeepsPreviousSource();
    void abortEndsTheRun();
    void stalledCallHoldsNeitherAbortNorClose_data();
    void stalledCallHoldsNeitherAbortNorClose();
    void consoleEndWaitsForHandedOffRun_data();
    void consoleEndWaitsForHandedOffRun();
    void escapeAsksOnlyWhenAFileWasChosen();
    void shortRunShowsItsElapsedTime();
    void fixedWidthMarkers();
    void statusBeforeTheFirstReport();

private:
    QString writeFile(const QString &name, const QByteArray &bytes);
    std::unique_ptr<TfrmImporter> wizard(bool lookups = false);
    // answerError: an answer for an error box the opening may show.
    bool chooseFile(TfrmImporter &w, int item, const QString &path, bool answerError = false);
    bool next(TfrmImporter &w);
    bool finishAndWait(TfrmImporter &w);
    QList<QStringList> listRecords(qint32 listId);
    QStringList calls();
    qint32 listNamed(const QString &name);
    int listCount();
    // Turns the destination of the wizard into a new list of the given type.
    void makeNewListOfType(TfrmImporter &w, QVListType type);

    // Lives as long as the test object, so files pile up across tests; writing a name a second
    // time, as badFiles does, replaces the file.
    QTemporaryDir m_dir;
    std::unique_ptr<SandboxServer> m_server;
    std::shared_ptr<QVListManagerSoap> m_lists;
    QString m_token;
    // Filled through the application's exception handler while a test runs. Tests that must end
    // without a stray error check at their end that it is empty.
    QStringList m_failures;
};

void TestImporter::initTestCase()
{
    // Fixes the decimal sign and number format, so that texts such as 2.00kb do not depend on the
    // machine.
    QLocale::setDefault(QLocale::c());
}

void TestImporter::init()
{
    m_server = startSandbox(QString(), password);
    // Leaves init when the server did not start; the next lines dereference it.
    QVERIFY(m_server);
    m_lists = GetQVListManagerSoap(m_server->basePath());
    m_token = sandboxToken(*m_server, password);
    ModalSeam::reset();
    collectAppFailures(m_failures);
}

void TestImporter::cleanup()
{
    // The handler was installed with a reference to m_failures, so it comes off before the rest of
    // the test's state is taken down.
    setAppExceptionHandler({});
    ModalSeam::reset();
    m_server.reset();
}

QString TestImporter::writeFile(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // QVERIFY returns without a value and cannot stand in a function that returns a string, so a
    // file that cannot be written ends the whole test program.
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the test file");
    // The bytes go out as they are, with no text translation, so line ends, byte-order marks and
    // broken sequences reach the reader unchanged. The file is closed when the QFile goes out of
    // scope.
    file.write(bytes);
    return path;
}

// Hands back a shown window that the caller owns. Passing true for lookups makes a new lookup
// table the starting destination, as newLookupTable relies on.
std::unique_ptr<TfrmImporter> TestImporter::wizard(bool lookups)
{
    auto w = std::make_unique<TfrmImporter>();
    w->Init(m_server->basePath(), m_lists, m_token);
    w->CategoryID = 1;
    w->CreativeID = 1;
    w->AddDestinations(lookups);
    w->show();
    return w;
}

// Item 1 is the delimited file and item 3 the fixed-width one. True needs both an enabled Next
// button and a source box still on the chosen item, because a refused file puts the box back to
// what it was before.
bool TestImporter::chooseFile(TfrmImporter &w, int item, const QString &path, bool answerError)
{
    // Queued first, because cbSourceChange opens the file dialog and does not return until it has
    // an answer.
    answerFileDialog(path);
    if (answerError)
        ModalSeam::queueResult(ModalResult::Abort);
    w.form()->cbSource->setCurrentIndex(item);
    // The handler is called outright, so the test does not depend on an index set by program
    // reaching it.
    w.cbSourceChange();
    return w.form()->btnPreview->isEnabled() && w.form()->cbSource->currentIndex() == item;
}

// Next, with the notice of the destination page answered.
bool TestImporter::next(TfrmImporter &w)
{
    ModalSeam::queueResult(ModalResult::Ok);
    w.btnPreviewClick();
    // Judged by the page on show. A file refused at this step stays on the source page, and the
    // queued Ok then answers its error box.
    return w.form()->pgMain->currentWidget() == w.form()->tabPreview;
}

// Gives false in three cases: Finish was refused and the status page never came, the run took more
// than 20 seconds, or the run ended as failed.
bool TestImporter::finishAndWait(TfrmImporter &w)
{
    w.btnFinishClick();
    if (w.form()->pgMain->currentWidget() != w.form()->tabStatus)
        return false;
    // The wait keeps the event loop running, which the wizard needs for its timer and for reports
    // from the run. An enabled Done button marks the end of a run, good or bad.
    if (!QTest::qWaitFor([&] { return w.form()->btnDone->isEnabled(); }, 20000))
        return false;
    // An aborted run leaves no Coordinator, so the pointer is tested before it is asked.
    return w.Coordinator && !w.Coordinator->Failed();
}

QList<QStringList> TestImporter::listRecords(qint32 listId)
{
    std::shared_ptr<QVCursor> cursor;
    QList<QStringList> records;
    // Starts from the first record with an empty cursor and asks for 100000 in one call, more than
    // the lists read back here hold, so no second page is fetched.
    for (const auto &record :
         m_lists->GetListRecords(m_token, listId, 100000, cursor, QVPreviewDirection::QVPD_FIRST))
        records.append(record->Fields);
    return records;
}

QStringList TestImporter::calls()
{
    // The lambda returns a copy, so the caller can search the names after the state has been let
    // go. Entries look like InitializeListImport or, with a chunk number, UploadData 1.
    return m_server->withState([](SandboxState &state) { return state.importCalls; });
}

qint32 TestImporter::listNamed(const QString &name)
{
    return m_server->withState([&](SandboxState &state) {
        // Gives the first list of that name, or 0 when there is none, which is why callers test
        // for a number above 0. Both returns must have the same type, as the lambda's result type
        // is deduced from them.
        for (const auto &list : std::as_const(state.lists)) {
            if (list.list->Name == name)
                return list.list->ID;
        }
        return 0;
    });
}

int TestImporter::listCount()
{
    return m_server->withState([](SandboxState &state) { return int(state.lists.size()); });
}

void TestImporter::makeNewListOfType(TfrmImporter &w, QVListType type)
{
    // The action runs inside btnDestinationClick, while the new-list dialog is open. The type has
    // to be set before btnDoneClick, which closes the dialog with what it holds at that moment.
    ModalSeam::queueAction([type](QDialog *dialog) {
        auto *newList = qobject_cast<TfrmNewList *>(dialog);
        newList->SetListType(type);
        newList->btnDoneClick();
    });
    w.btnDestinationClick();
}

// ---- Logic ----

void TestImporter::analysis_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("unique");
    QTest::addColumn<bool>("isStatic");
    QTest::addColumn<bool>("empty");
    // Only 0 and 1 occur, which makes the column boolean although the values are numbers too.
    QTest::newRow("booleans") << QStringList{"0", "1", "1", "0"} << int(QVFieldType::QVFT_BOOLEAN) << false
                              << false << false;
    QTest::newRow("numbers") << QStringList{"12", "15", "7"} << int(QVFieldType::QVFT_NUMERIC) << true
                             << false << false;
    // The whole number 2 among the fractions does not hold the column back from being decimal.
    QTest::newRow("decimals") << QStringList{"1.5", "2", "3.25"} << int(QVFieldType::QVFT_DECIMAL) << true
                              << false << false;
    QStringList mails;
    for (int i = 0; i < 20; ++i)
        mails << QStringLiteral("p%1@x.org").arg(i);
    // 20 addresses among 25 values are 80% and make an e-mail column. The next row has 19 among
    // 25, which is 76%, and stays a string, so the limit lies between the two.
    QTest::newRow("80% e-mail") << (mails + QStringList{"a", "b", "c", "d", "e"})
                                << int(QVFieldType::QVFT_EMAIL) << true << false << false;
    QTest::newRow("76% e-mail") << (mails.mid(1) + QStringList{"a", "b", "c", "d", "e", "f"})
                                << int(QVFieldType::QVFT_STRING) << true << false << false;
    // The longest value decides: 301 characters make the column a text, while 300 in the next row
    // leave it a string, whatever the short second value is.
    QTest::newRow("301 characters") << QStringList{QString(301, 'x'), "y"} << int(QVFieldType::QVFT_TEXT)
                                    << true << false << false;
    QTest::newRow("300 characters") << QStringList{QString(300, 'x'), "y"} << int(QVFieldType::QVFT_STRING)
                                    << true << false << false;
    // Values of nothing but spaces count as empty, and an empty column counts as static and not as
    // unique.
    QTest::newRow("empty") << QStringList{"", "  "} << int(QVFieldType::QVFT_STRING) << false << true << true;
    // Case and surrounding white space are ignored when values are compared, so these three are
    // one value: static and not unique.
    QTest::newRow("one value, cases differ") << QStringList{"Berlin", "BERLIN", " berlin\t"}
                                             << int(QVFieldType::QVFT_STRING) << false << true << false;
}

void TestImporter::analysis()
{
    QFETCH(QStringList, values);
    QFETCH(int, type);
    QFETCH(bool, unique);
    QFETCH(bool, isStatic);
    QFETCH(bool, empty);
    // The heading goes in as the first record. With true as the second argument it becomes the
    // column's name and is kept out of the analysis; counted as a value, it would stop the numbers
    // row from being numeric.
    auto preview = previewOf(QList<QStringList>{{"Heading"}} + column(values));
    const QList<TSourceColumn> columns = AnalyseColumns(*preview, true);
    QCOMPARE(columns.size(), 1);
    QCOMPARE(columns[0].Name, QStringLiteral("Heading"));
    QCOMPARE(int(columns[0].DetectedType), type);
    QCOMPARE(columns[0].LooksUnique, unique);
    QCOMPARE(columns[0].LooksStatic, isStatic);
    QCOMPARE(columns[0].LooksEmpty, empty);
}

void TestImporter::analysisKeepsEveryCharacterOfTheSample()
{
    // Without a heading row the names are made up; the sample is the first distinct value, whole.
    const QString value = QStringLiteral("Z\u00fcrich \u20ac \u4e2d\u6587 \U0001F600");
    // The value holds a character that takes two UTF-16 units and others beyond 8 bits, so a
    // sample that was cut or narrowed would differ. Both records share it, which makes the second
    // column static.
    auto preview = previewOf({{QStringLiteral("a@x.org"), value}, {QStringLiteral("b@x.org"), value}});
    const QList<TSourceColumn> columns = AnalyseColumns(*preview, false);
    QCOMPARE(columns.size(), 2);
    QCOMPARE(columns[0].Name, QStringLiteral("column1"));
    QCOMPARE(columns[1].Name, QStringLiteral("column2"));
    QCOMPARE(columns[1].Sample, value);
    QVERIFY(columns[1].LooksStatic);
    QCOMPARE(int(columns[0].DetectedType), int(QVFieldType::QVFT_EMAIL));
}

void TestImporter::dateLike_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("dateLike");
    QTest::newRow("slashes") << "12/05/2010" << true;
    QTest::newRow("month name") << "MAY 5 2010" << true;
    QTest::newRow("time") << "10:30:00 PM" << true;
    QTest::newRow("weekday with W") << "WEDNESDAY" << false;
    // The accepted date 12/05/2010 has two separators; with a single one the text is taken for
    // something else.
    QTest::newRow("one separator") << "12-05" << false;
    // The same date passes in the first row; one letter outside the plain alphabet is enough to
    // refuse it.
    QTest::newRow("beyond Z") << "12/05/2010 \u00e9" << false;
}

void TestImporter::dateLike()
{
    QFETCH(QString, text);
    QFETCH(bool, dateLike);
    QCOMPARE(IsDateLike(text), dateLike);
}

void TestImporter::similarity()
{
    QCOMPARE(Similarity("Email", "Email"), 100);
    QCOMPARE(Similarity("abc", "xyz"), 0);
    // Two empty names score 0 and not 100, so columns without a name do not count as a match.
    QCOMPARE(Similarity("", ""), 0);
    // Case counts: three of the four letters are equal, which gives 75.
    QCOMPARE(Similarity("City", "city"), 75);
    QVERIFY(Similarity("Name", "name") >= 45);
}

void TestImporter::delimitedGuess_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("qualifier");
    QTest::addColumn<bool>("headings");
    // Four lines give one comma and one bar each, and the last adds two bars, so the bar leads
    // with 6 to 4.
    QTest::newRow("4 commas, 6 bars") << QStringList{"a,b|c", "a,b|c", "a,b|c", "a,b|c", "a|b|c"} << "|"
                                      << "" << true;
    // With four of each over five lines no delimiter is guessed at all, and the box is left for
    // the user.
    QTest::newRow("4 commas, 4 bars") << QStringList{"a,b|c", "a,b|c", "a,b|c", "a,b|c", "abc"} << ""
                                      << "" << true;
    // The quotes around the values give the qualifier. The first line holds an address, and no
    // heading row is guessed.
    QTest::newRow("commas and quotes") << QStringList{"\"a@x.org\",b", "\"c\",d"} << ","
                                       << "\"" << false;
    // A tab in every line wins over commas inside the values.
    QTest::newRow("tabs") << QStringList{"Email\tName", "a@x.org\tSmith, Ann", "b@x.org\tLee, Bo"} << "{tab}"
                          << "" << true;
    // The last two lines have no tab, so the tab is out although the first line has one; the three
    // commas win.
    QTest::newRow("a line without a tab") << QStringList{"Email\tName", "a@x.org,b,c", "c,d"} << ","
                                          << "" << true;
}

void TestImporter::delimitedGuess()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, delimiter);
    QFETCH(QString, qualifier);
    QFETCH(bool, headings);
    const DelimitedGuess guess = guessDelimited(lines);
    QCOMPARE(guess.delimiter, delimiter);
    QCOMPARE(guess.qualifier, qualifier);
    QCOMPARE(guess.headings, headings);
}

// A marker is the zero-based position where a column begins. In the first sample Smith starts at 6
// and 12 at 13. In the second the numbers of the left column all end at position 4, so the marker
// is 5, though the numbers on the right start at different places.
void TestImporter::fixedMarkers()
{
    // Left-aligned columns start after a run of spaces.
    QCOMPARE(autoFixedMarkers({"Ann   Smith  12", "Bob   Jones  7 ", "Cy    Li     3 "}),
             (QList<int>{6, 13}));
    // Right-aligned ones end before one.
    QCOMPARE(autoFixedMarkers({"   12   345", "    7    12", "  100     1"}), (QList<int>{5}));
}

void TestImporter::formats()
{
    // 3725 seconds are 3600 + 120 + 5, hence one hour, two minutes and five seconds.
    QCOMPARE(FormatDuration(3725), QStringLiteral("01:02:05"));
    // Hours are not folded into days and may take three digits.
    QCOMPARE(FormatDuration(360000), QStringLiteral("100:00:00"));
    // Exactly 1024 is still shown in bytes; the change to kb comes somewhere above it and no later
    // than 2048.
    QCOMPARE(FormatFileSize(1024), QStringLiteral("1024 bytes"));
    QCOMPARE(FormatFileSize(2048), QStringLiteral("2.00kb"));
    QCOMPARE(FormatFileSize(3 * 1048576), QStringLiteral("3.0mb"));
    // Only the last extension goes, so earlier dots stay in the name.
    QCOMPARE(FileNameWithoutExt("guests.2024.csv"), QStringLiteral("guests.2024"));
    QCOMPARE(FileNameWithoutExt("guests"), QStringLiteral("guests"));
    // Each flag that is set takes a letter away: the first removes U, the second removes I. With
    // both set neither is left and the tag is [R].
    QCOMPARE(workerTag(true, true), QStringLiteral("[R]"));
    QCOMPARE(workerTag(true, false), QStringLiteral("[I]"));
    QCOMPARE(workerTag(false, true), QStringLiteral("[U]"));
    QCOMPARE(workerTag(false, false), QStringLiteral("[I+U]"));
}

void TestImporter::lookupMatching()
{
    TSourceColumn text, mail;
    mail.DetectedType = QVFieldType::QVFT_EMAIL;
    // With false an e-mail column is preferred wherever it stands, here at index 2. With true, or
    // when there is no such column, the key falls to the first column.
    QCOMPARE(fallbackKeyColumn({text, text, mail}, false), 2);
    QCOMPARE(fallbackKeyColumn({text, text, mail}, true), 0);
    QCOMPARE(fallbackKeyColumn({text, text}, false), 0);
    // The result has one entry for each source column: the index of the field it goes to, or -1
    // for none. Names that differ in case still score high enough to match.
    QCOMPARE(matchLookupColumns({"key", "name", "city"}, {"Key", "Name", "City"}), (QList<int>{0, 1, 2}));
    // A column whose name scores below 45 with every free field stays unmapped.
    QCOMPARE(matchLookupColumns({"key", "zzzz"}, {"Key", "Name", "City"}), (QList<int>{0, -1}));
}

void TestImporter::finishChecks_data()
{
    // The numbers are those the wizard's TargetKind takes: 1 for an existing list, 2 for a new
    // lookup table, 4 and 6 for the two suppression types.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("unicode");
    // A row reads: included, field index, name of a new field, lookup column name, is the key,
    // heading. finishChecks supplies two fields, so index 0 is Email, 1 is Name, 2 lies one past
    // the end and stands for a new field, and -1 means not mapped.
    QTest::addColumn<QList<FinishRow>>("rows");
    QTest::addColumn<QString>("error");
    const QList<TListField> fields;
    QTest::newRow("nothing checked") << 0 << false << QList<FinishRow>{{false, 0, {}, {}, true, "a"}}
                                     << "No columns selected.";
    QTest::newRow("unicode into suppression")
        << 6 << true << QList<FinishRow>{{true, 0, {}, {}, true, "a"}}
        << "Can't import a unicode file into a suppression list, because it may have characters that are not "
           "valid for an email address or domain.";
    QTest::newRow("two on Email") << 1 << false
                                  << QList<FinishRow>{{true, 0, {}, {}, false, "a"},
                                                      {true, 0, {}, {}, false, "b"}}
                                  << "More than one column is mapped to Email";
    // A name of spaces counts as missing, and the message falls back on the heading of the source
    // column.
    QTest::newRow("new field without name") << 0 << false << QList<FinishRow>{{true, 2, " ", {}, true, "col"}}
                                            << "Field name not specified for col";
    // Without a heading the column is named by its place.
    QTest::newRow("new field without name, no heading")
        << 0 << false << QList<FinishRow>{{true, 0, {}, {}, true, "a"}, {true, 2, "", {}, false, " "}}
        << "Field name not specified for column 2";
    QTest::newRow("lookup column without name, no heading")
        << 2 << false << QList<FinishRow>{{true, -1, {}, "key", true, ""}, {true, -1, {}, " ", false, ""}}
        << "Field name not specified for column 2";
    // Names are trimmed and compared without regard to case, so City and " city " collide. The
    // message shows the later one, already trimmed.
    QTest::newRow("lookup names alike") << 2 << false
                                        << QList<FinishRow>{{true, -1, {}, "key", true, "k"},
                                                            {true, -1, {}, "City", false, "c1"},
                                                            {true, -1, {}, " city ", false, "c2"}}
                                        << "More than one column is mapped to city";
    // The row is included and mapped, but its key flag is off, which stops an import of kind 0.
    QTest::newRow("no key") << 0 << false << QList<FinishRow>{{true, 1, {}, {}, false, "a"}}
                            << "No primary key specified.";
    // For an existing list the key flags of the rows do not count. What counts is that some row
    // goes to index 0, the field marked as primary key; here one row has no field and the other
    // goes to Name.
    QTest::newRow("existing list, key unmapped")
        << 1 << false << QList<FinishRow>{{true, -1, {}, {}, false, "a"}, {true, 1, {}, {}, false, "b"}}
        << "You must map a column to the destination's primary key.";
    QTest::newRow("fine") << 1 << false << QList<FinishRow>{{true, 0, {}, {}, false, "a"}} << "";
}

void TestImporter::finishChecks()
{
    QFETCH(int, kind);
    QFETCH(bool, unicode);
    QFETCH(QList<FinishRow>, rows);
    QFETCH(QString, error);
    const QList<TListField> fields{{1, "Email", QVFieldType::QVFT_EMAIL, 2, true, -1},
                                   {2, "Name", QVFieldType::QVFT_STRING, 2, false, -1}};
    // An empty error is the sign that Finish may go on.
    QCOMPARE(checkFinish(kind, unicode, rows, fields).error, error);
}

void TestImporter::timer()
{
    // Half of the chunk in flight: halfway between the two percentages.
    const TimerReading r = readTimer(1000, 1500, 10, 10, 20, 40);
    QVERIFY(r.started);
    // 500 ms have passed since the first time given, which was 1000 ms, so half of the chunk is
    // taken as done. The percentage is then 20 + 0.5 * (40 - 20) = 30, and the records read are 10
    // + 0.5 * 10 = 15.
    QCOMPARE(r.frac, 0.5);
    QCOMPARE(roundHalfEven(r.percent), 30);
    QCOMPARE(twoDecimals(r.percent), QStringLiteral("30.00"));
    QCOMPARE(r.read, 15);
    // 1500 ms for 30% make 5000 ms for the whole, of which 3500 are left.
    QCOMPARE(r.remainingMs, 3500);
    // A zero first time gives nothing to measure a pace by, so no reading is started.
    QVERIFY(!readTimer(0, 500, 0, 10, 0, 0).started);
    // Nothing in flight: the display stays.
    QCOMPARE(readTimer(1000, 5000, 10, 0, 50, 50).percent, 50.0);
    // A tie goes to the even neighbour: 2.5 down to 2, and 3.5 up to 4.
    QCOMPARE(roundHalfEven(2.5), 2);
    QCOMPARE(roundHalfEven(3.5), 4);
}

// ---- The wizard ----

void TestImporter::oneRecordWithoutHeadingsImports()
{
    // The file's only line is data. Were it taken for a heading, nothing would be left to import.
    const QString path = writeFile("one.csv", "ann@x.org,Ann\r\n");
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(!w->form()->chkCSVHeadings->isChecked());
    QCOMPARE(w->form()->edDelimiter->text(), QStringLiteral(","));
    QVERIFY(next(*w));
    QCOMPARE(w->gridModel()->rowCount(), 1);
    QCOMPARE(w->gridModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("column2"));
    // DefaultKey is a zero-based index into the source columns, here the column of the address.
    QCOMPARE(w->DefaultKey, 0);
    QVERIFY(finishAndWait(*w));
    const qint32 list = listNamed("one");
    QVERIFY(list > 0);
    QCOMPARE(listRecords(list), (QList<QStringList>{{"ann@x.org", "Ann"}}));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
}

void TestImporter::headingRowIsDroppedAndRecordsReadBack()
{
    // The literal is split after the byte-order mark because the E of Email is a hex digit and
    // would otherwise be read as part of the escape before it.
    QByteArray text = "\xEF\xBB\xBF"
                      "Email,First Name\r\n";
    QList<QStringList> expected;
    // 250 records are more than the preview holds, so the counts below show that the run reads the
    // whole file and not just the preview.
    for (int i = 0; i < 250; ++i) {
        const QString name = QStringLiteral("N\u00e4me%1 \u4e2d").arg(i);
        text += QStringLiteral("p%1@x.org,%2\r\n").arg(i).arg(name).toUtf8();
        expected.append({QStringLiteral("p%1@x.org").arg(i), name});
    }
    const QString path = writeFile("guests.csv", text);
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(w->form()->chkCSVHeadings->isChecked());
    QVERIFY(w->form()->lbSourceFile->text().endsWith(QStringLiteral("(unicode)")));
    QVERIFY(next(*w));
    // The preview stops at 100 records.
    QCOMPARE(w->gridModel()->rowCount(), 100);
    QCOMPARE(w->SourceColumns.size(), 2);
    QCOMPARE(w->SourceColumns[0].Name, QStringLiteral("Email"));
    QVERIFY(finishAndWait(*w));
    QCOMPARE(w->form()->lbProgress->text(), QStringLiteral("- Progress: DONE"));
    QCOMPARE(w->form()->ProgressBar->value(), 100);
    QVERIFY(w->form()->lbRemaining->text().endsWith(QStringLiteral("00:00:00")));
    QCOMPARE(w->form()->lbRead->text(), QStringLiteral("- Records Read: 250"));
    QCOMPARE(w->form()->lbCreated->text(), QStringLiteral("- Records Created: 250"));
    QVERIFY(!w->form()->btnCancel->isEnabled());
    const qint32 list = listNamed("guests");
    // Compares the order as well as the values, so records must come back in the order of the
    // file.
    QCOMPARE(listRecords(list), expected);
}

void TestImporter::listFieldSampleKeepsEveryCharacter()
{
    const QString region = QStringLiteral("Z\u00fcrich \u20ac \u4e2d\u6587");
    QByteArray text = "\xEF\xBB\xBF"
                      "Email,Region\r\n";
    // The single argument fills both places marked %1, so both records have the same region.
    text += QStringLiteral("a@x.org,%1\r\nb@x.org,%1\r\n").arg(region).toUtf8();
    const QString path = writeFile("regions.csv", text);
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    QCOMPARE(int(w->ColumnPanels.size()), 2);
    TColumnPanel *row = w->ColumnPanels[1];
    // The region goes to a new field stored once for the whole list.
    row->FieldBox->setCurrentIndex(int(w->ListFields.size()));
    // The new field's properties are set directly on the row, in place of the dialog a user would
    // fill in.
    row->NewFieldName = QStringLiteral("Region");
    row->NewFieldType = QVFieldType::QVFT_UNICODE;
    row->NewFieldStorage = 1;
    // A value stored once for the list needs no column in the upload, so the row no longer counts
    // as included although its column is mapped.
    QVERIFY(!row->IsIncluded());
    QVERIFY(finishAndWait(*w));
    const qint32 list = listNamed("regions");
    QVERIFY(list > 0);
    const QString stored = m_server->withState([&](SandboxState &state) {
        // With nothing stored the lambda gives an empty string, so the comparison fails with a
        // message instead of reading past the end.
        const auto values = state.listFieldValues.value(list);
        return values.isEmpty() ? QString() : values.cbegin().value();
    });
    QCOMPARE(stored, region);
    // Only the e-mail column was uploaded.
    QCOMPARE(listRecords(list).value(0).value(0), QStringLiteral("a@x.org"));
    // Records are counted in full even though one of the two columns was left out of the upload.
    QCOMPARE(w->Coordinator->Status().Records, 2);
}

void TestImporter::existingListImport()
{
    // A list first made by an import, then a second file into it through the pick-list dialog.
    const QString first = writeFile("base.csv", "Email,Name\r\na@x.org,A\r\nb@x.org,B\r\n");
    {
        // This wizard is destroyed at the end of the block, before the second one opens, so the
        // two imports share only the server.
        auto w = wizard();
        QVERIFY(chooseFile(*w, 1, first));
        QVERIFY(next(*w));
        QVERIFY(finishAndWait(*w));
    }
    const qint32 list = listNamed("base");
    QVERIFY(list > 0);
    const QString second = writeFile("more.csv", "Email,Name\r\nc@x.org,C\r\na@x.org,A2\r\n");
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, second));
    QVERIFY(next(*w));
    // Fills in the pick-list dialog's result and ends it, with no search in its views. The members
    // are set before done, since the wizard reads them once the dialog has closed.
    ModalSeam::queueAction([list](QDialog *dialog) {
        auto *pick = qobject_cast<TfrmPickList *>(dialog);
        pick->ListID = list;
        pick->ListName = QStringLiteral("base");
        pick->ListType = QVListType::QVLT_RECIPIENT;
        pick->CategoryID = 1;
        pick->done(ModalResult::Ok);
    });
    // The second destination entry leads to an existing list and opens the pick-list dialog, whose
    // answer is already queued.
    w->form()->cbDestination->setCurrentIndex(1);
    w->cbDestinationChange();
    QCOMPARE(int(w->TargetKind), 1);
    QCOMPARE(w->ListID, list);
    QVERIFY(w->ColumnPanels[0]->IncludeBox->isChecked());
    // Picking the list has mapped the columns by name, so the run needs no further choice.
    QVERIFY(w->ColumnPanels[0]->chosenField() >= 0);
    QVERIFY(finishAndWait(*w));
    QCOMPARE(listRecords(list).size(), 3);
    QVERIFY(listRecords(list).contains(QStringList{"a@x.org", "A2"}));
}

void TestImporter::newLookupTable()
{
    const QString path = writeFile("prices.csv", "key,A,B,C\r\nk1,1,2,3\r\nk2,4,5,6\r\n");
    auto w = wizard(true);
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    QCOMPARE(int(w->TargetKind), 2);
    w->ColumnPanels[2]->IncludeBox->setChecked(false);
    // Setting the box by program stands for the user's click, and the handler is then called by
    // hand so that the wizard takes notice. Index 2 is column B.
    w->ColumnPanels[2]->IncludeClick();
    QVERIFY(finishAndWait(*w));
    // The key has id 0 and the included columns count up from 1 without a gap: A is 1, B is left
    // out with -1, and C is 2.
    QCOMPARE(w->SourceColumns[0].FieldID, 0);
    QCOMPARE(w->SourceColumns[1].FieldID, 1);
    QCOMPARE(w->SourceColumns[2].FieldID, -1);
    QCOMPARE(w->SourceColumns[3].FieldID, 2);
    const auto columns = m_server->withState([&](SandboxState &state) {
        QStringList names;
        for (const auto &c : state.lookupTables[w->LookupID].table->Columns)
            names << c->Name;
        return names;
    });
    // The key is not among the table's own columns, and the unticked B was never created.
    QCOMPARE(columns, (QStringList{"A", "C"}));
    QCOMPARE(
        m_server->withState([&](SandboxState &state) { return state.lookupTables[w->LookupID].rows.size(); }),
        size_t(2));
}

void TestImporter::suppressionListRefusesUnicode()
{
    // The literal is split because the d that follows is a hex digit. The first entry holds a
    // character beyond ASCII, and the mark at the start makes this a unicode file.
    const QString path = writeFile("domains.csv", "\xEF\xBB\xBF"
                                                  "d\xC3\xBCn.example\r\nb.example\r\n");
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *newList = qobject_cast<TfrmNewList *>(dialog);
        newList->SetListType(QVListType::QVLT_DOMAINSUPPRESSION);
        newList->btnDoneClick();
    });
    w->btnDestinationClick();
    QCOMPARE(int(w->TargetKind), 6);
    // Counted before Finish and again afterwards, to show that the refusal came before a list was
    // made.
    const int lists = m_server->withState([](SandboxState &state) { return int(state.lists.size()); });
    ModalSeam::queueResult(ModalResult::Ok);
    w->btnFinishClick();
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Can't import a unicode file")));
    QCOMPARE(m_server->withState([](SandboxState &state) { return int(state.lists.size()); }), lists);
    // The user stays on the mapping page and can choose another destination.
    QVERIFY(w->form()->pgMain->currentWidget() == w->form()->tabPreview);
}

// A UTF-8 file without a byte-order mark reads as 8-bit text: a suppression list takes it when the
// column imported fits, and names the record that does not, before any list is made.
void TestImporter::suppressionListTakesUtf8WithoutMark()
{
    // The Chinese character stands in City, which a suppression list does not import. The
    // addresses include one accented letter, and that still fits 8-bit text.
    const QString fits = writeFile("blocked utf8.csv", "Email,City\r\na@x.org,Z\xC3\xBCrich\r\n"
                                                       "b@x.org,K\xC3\xB6ln \xE4\xB8\xAD\r\n"
                                                       "c\xC3\xA9@x.org,X\r\n");
    {
        auto w = wizard();
        QVERIFY(chooseFile(*w, 1, fits));
        // The file counts as unicode in the label even without a mark; the suppression list
        // nevertheless accepts it further down.
        QVERIFY(w->form()->lbSourceFile->text().endsWith(QStringLiteral("(unicode)")));
        QVERIFY(next(*w));
        makeNewListOfType(*w, QVListType::QVLT_SUPPRESS);
        QCOMPARE(int(w->TargetKind), 4);
        QVERIFY2(finishAndWait(*w), qPrintable(ModalSeam::lastShown().text));
        const qint32 list = listNamed("blocked utf8");
        QVERIFY(list > 0);
        QStringList entries =
            m_server->withState([&](SandboxState &state) { return state.lists[list].entries.values(); });
        // Sorted first, so that the comparison does not rest on the order in which the server
        // keeps its entries.
        entries.sort();
        QCOMPARE(entries, (QStringList{"a@x.org", "b@x.org", QStringLiteral("c\u00e9@x.org")}));
        QVERIFY(calls().contains(QStringLiteral("InitializeListImport")));
    }

    // The heading line counts as record 1, so the address that does not fit is in record 4. Its
    // three bytes are the character U+4E2D named in the message.
    const QString wide = writeFile("blocked wide.csv", "Email,City\r\na@x.org,X\r\nb@x.org,Y\r\n"
                                                       "\xE4\xB8\xAD@x.org,Z\r\n");
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, wide));
    QVERIFY(next(*w));
    makeNewListOfType(*w, QVListType::QVLT_SUPPRESS);
    const int lists = listCount();
    ModalSeam::queueResult(ModalResult::Ok);
    w->btnFinishClick();
    const QString text = ModalSeam::lastShown().text;
    QVERIFY2(text.contains(QStringLiteral("Record 4, column 1")) && text.contains(QStringLiteral("U+4E2D")),
             qPrintable(text));
    QCOMPARE(listCount(), lists);
    QVERIFY(w->form()->pgMain->currentWidget() == w->form()->tabPreview);
}

void TestImporter::tabSeparatedFile()
{
    // The names hold commas, so a reader that picked the comma would split them and leave each
    // line's tab inside a value.
    const QString path =
        writeFile("tabbed.txt", "Email\tName\r\nann@x.org\tSmith, Ann\r\nbo@x.org\tLee, Bo\r\n");
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QCOMPARE(w->form()->edDelimiter->text(), QStringLiteral("{tab}"));

    // Typed, a tab goes into the box instead of moving the focus on.
    w->form()->edDelimiter->setFocus();
    w->form()->edDelimiter->clear();
    // The key is sent to the box itself. A line edit normally lets Tab move the focus; here the
    // word {tab} appears as text instead.
    QTest::keyClick(w->form()->edDelimiter, Qt::Key_Tab);
    QCOMPARE(w->form()->edDelimiter->text(), QStringLiteral("{tab}"));
    QTest::keyClick(w->form()->edDelimiter, Qt::Key_Backspace);
    // Backspace has left {tab without its brace. The letters a and b would make {tabab, so the box
    // refuses both and takes only the brace that completes the word.
    QTest::keyClicks(w->form()->edDelimiter, QStringLiteral("ab"));
    QCOMPARE(w->form()->edDelimiter->text(), QStringLiteral("{tab"));
    QTest::keyClicks(w->form()->edDelimiter, QStringLiteral("}"));
    QCOMPARE(w->form()->edDelimiter->text(), QStringLiteral("{tab}"));

    QVERIFY(next(*w));
    QCOMPARE(w->SourceColumns.size(), 2);
    QCOMPARE(w->SourceColumns[1].Name, QStringLiteral("Name"));
    QVERIFY(finishAndWait(*w));
    QCOMPARE(listRecords(listNamed("tabbed")),
             (QList<QStringList>{{"ann@x.org", "Smith, Ann"}, {"bo@x.org", "Lee, Bo"}}));
}

// Read with the wrong delimiter, each whole line is one value: the user is asked before such a column
// becomes an e-mail key, and No makes nothing.
void TestImporter::wrongDelimiterAsksBeforeAnEmailKey()
{
    QByteArray text = "ann@x.org\tAnn\r\n";
    // Together with the first line this makes 21 records, each an address, a tab and a name.
    for (int i = 0; i < 20; ++i)
        text += "p" + QByteArray::number(i) + "@x.org\tP\r\n";
    const QString path = writeFile("lines.txt", text);
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    // Undoes the wizard's own guess. Without a delimiter the tab is ordinary text and each line is
    // a single value.
    w->form()->edDelimiter->clear();
    QVERIFY(next(*w));
    QCOMPARE(w->SourceColumns.size(), 1);
    // A whole line still passes for an address, so the type alone would let this column become the
    // key without a word.
    QCOMPARE(int(w->SourceColumns[0].DetectedType), int(QVFieldType::QVFT_EMAIL));
    const int lists = listCount();
    ModalSeam::queueResult(ModalResult::No);
    w->btnFinishClick();
    const ModalSeam::ShownDialog shown = ModalSeam::lastShown();
    QVERIFY2(shown.text.contains(QStringLiteral("holds tab characters")), qPrintable(shown.text));
    QCOMPARE(listCount(), lists);
    QVERIFY(w->form()->pgMain->currentWidget() == w->form()->tabPreview);
    // Neither a list nor an upload has come of the refused Finish, so the same wizard can go on
    // below.
    QVERIFY(!calls().contains(QStringLiteral("UploadData 1")));

    // Yes goes on as the user chose.
    ModalSeam::queueResult(ModalResult::Yes);
    // A second Finish in the same wizard must work after the first was turned down, and runs to
    // its end.
    QVERIFY(finishAndWait(*w));
}

// The wheel over a mapping row's field box that has no focus leaves the mapping alone and goes on to
// the pane.
void TestImporter::wheelOverMappingRowsRemapsNothing()
{
    const QString path = writeFile("wheel.csv", "Email,City,Joined\r\na@x.org,Rome,12/05/2010\r\n"
                                                "b@x.org,Oslo,13/05/2010\r\n");
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    TColumnPanel *city = w->ColumnPanels[1];
    const int before = city->chosenField();
    // A box with a single entry could not change under the wheel, and the test would prove
    // nothing.
    QVERIFY(city->FieldBox->count() > 1);
    // Taken from the fields' side as well, since a mapping is held both in the row's box and in
    // MappedColumn.
    QList<qint32> mapped;
    for (const TListField &field : std::as_const(w->ListFields))
        mapped << field.MappedColumn;
    // Puts the focus elsewhere, because the rule under test concerns a box that does not have it.
    w->form()->sbColumns->setFocus();
    QVERIFY(!city->FieldBox->hasFocus());
    // 120 is one notch of a wheel. Both directions occur, and the steps do not cancel out: they
    // add up to two notches down.
    for (const int delta : {-120, -120, 120, -120}) {
        const QPointF at(city->FieldBox->width() / 2.0, city->FieldBox->height() / 2.0);
        QWheelEvent wheel(at, city->FieldBox->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(city->FieldBox, &wheel);
        // Left unaccepted, a real wheel event goes on to the scroll box around the rows.
        QVERIFY(!wheel.isAccepted());
    }
    QCOMPARE(city->chosenField(), before);
    QList<qint32> after;
    for (const TListField &field : std::as_const(w->ListFields))
        after << field.MappedColumn;
    QCOMPARE(after, mapped);
    // With this policy a click or the Tab key gives the box the focus, while the wheel does not.
    // With Qt::WheelFocus the first notch would bring the focus and the next could change the
    // mapping.
    QCOMPARE(city->FieldBox->focusPolicy(), Qt::StrongFocus);
}

// A run that fails after Finish made its list names that list and what it holds.
void TestImporter::failedRunNamesTheListItMade()
{
    QByteArray text = "Email,Name\r\n";
    // Grows the file to at least 1.5 million bytes so that it takes more than one chunk; the fault
    // below is set on the second.
    for (int i = 0; text.size() < 1500000; ++i)
        text += "p" + QByteArray::number(i) + "@x.org,Name " + QByteArray::number(i) + "\r\n";
    const QString path = writeFile("half.csv", text);
    // Set before the run starts. The first chunk goes through and leaves records in the list, and
    // the insert of the second answers with a fault.
    m_server->withState([](SandboxState &state) {
        state.importControl.failOperation = QStringLiteral("InsertListData");
        state.importControl.failChunk = 2;
        state.importControl.failHow = qv::sandbox::SandboxImportControl::Misbehaviour::Fault;
    });
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    ModalSeam::queueResult(ModalResult::Ok); // the error box
    // The run reaches its end, so the wait succeeds, and the false comes from Failed.
    QVERIFY(!finishAndWait(*w));
    QVERIFY(w->Coordinator && w->Coordinator->Failed());
    const qint32 list = listNamed("half");
    QVERIFY(list > 0);
    const int records = w->Coordinator->Status().Records;
    QVERIFY(records > 0);
    // The number the client reports must be the number the server really holds, because the
    // message below quotes it to the user.
    QCOMPARE(listRecords(list).size(), records);
    const QString shown = ModalSeam::lastShown().text;
    // The cause comes first and the note about the list after it.
    QVERIFY2(shown.startsWith(w->Coordinator->ErrorMessage()), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("The list \"half\" was created for this import and stays on the "
                                           "server with the %1 records")
                                .arg(records)),
             qPrintable(shown));
}

void TestImporter::keyFollowsTheEmailColumnWithoutHeadings()
{
    // The third column holds the addresses: the key goes there, and the grid marks it.
    const QString path = writeFile("third.csv", "Ann,12,a@x.org\r\nBob,15,a@x.org\r\n");
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(!w->form()->chkCSVHeadings->isChecked());
    QVERIFY(next(*w));
    // Both records hold the same address, so the key goes to this column although its values are
    // not unique. The index counts from zero.
    QCOMPARE(w->DefaultKey, 2);
    QVERIFY(w->ColumnPanels[2]->KeyButton->isChecked());
    QCOMPARE(w->gridModel()->keyColumn(), 2);
}

void TestImporter::suppressionListTakesOneColumn()
{
    const QString path = writeFile("blocked.csv", "Email,Name,City\r\na@x.org,A,X\r\nb@x.org,B,Y\r\n");
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    ModalSeam::queueAction([](QDialog *dialog) {
        auto *newList = qobject_cast<TfrmNewList *>(dialog);
        newList->SetListType(QVListType::QVLT_SUPPRESS);
        newList->btnDoneClick();
    });
    w->btnDestinationClick();
    QCOMPARE(int(w->TargetKind), 4);
    // Choosing this type replaces the wizard's fields with a single one for the address.
    QCOMPARE(w->ListFields.size(), 1);
    QCOMPARE(w->ListFields[0].Name, QStringLiteral("Email Address"));
    // Reads the boxes afresh on each call, so it can be compared before and after a click.
    const auto checked = [&] {
        QList<bool> states;
        for (TColumnPanel *panel : w->ColumnPanels)
            states << panel->IncludeBox->isChecked();
        return states;
    };
    // Only the column of the addresses stays ticked once the destination takes a single column.
    QCOMPARE(checked(), (QList<bool>{true, false, false}));
    w->ColumnPanels[2]->IncludeBox->setChecked(true);
    w->ColumnPanels[2]->IncludeClick();
    // Ticking another row unticks the earlier one, so the rows act like radio buttons, and the key
    // moves along with the tick.
    QCOMPARE(checked(), (QList<bool>{false, false, true}));
    QCOMPARE(w->DefaultKey, 2);
    // Goes back to the addresses before the run; otherwise the cities would be imported as
    // entries.
    w->ColumnPanels[0]->IncludeBox->setChecked(true);
    w->ColumnPanels[0]->IncludeClick();
    QVERIFY(finishAndWait(*w));
    const qint32 list = listNamed("blocked");
    QVERIFY(list > 0);
    QCOMPARE(m_server->withState([&](SandboxState &state) { return int(state.lists[list].entries.size()); }),
             2);
}

void TestImporter::mappingRules()
{
    // 13/05/2010 together with 12/05/2010 gives the second column the date type that the key check
    // needs.
    const QString path = writeFile("rules.csv", "Email,Joined,Notes\r\na@x.org,12/05/2010,x\r\nb@x.org,"
                                                "13/05/2010,y\r\n");
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    QCOMPARE(int(w->SourceColumns[1].DetectedType), int(QVFieldType::QVFT_DATE));
    // A date column cannot be the key; the old key stays.
    TColumnPanel *joined = w->ColumnPanels[1];
    // A real click changes the button before its handler runs, so the test does the same. The
    // handler must then take the mark off again and give it back to the old key.
    joined->KeyButton->setChecked(true);
    ModalSeam::queueResult(ModalResult::Ok);
    joined->KeyClick();
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Only email, string or numeric")));
    QCOMPARE(w->DefaultKey, 0);
    QVERIFY(w->ColumnPanels[0]->KeyButton->isChecked());
    // Unchecking the key column is refused.
    w->ColumnPanels[0]->IncludeBox->setChecked(false);
    // Answers the refusal. The handler has to tick the box again by itself, as the test does not.
    ModalSeam::queueResult(ModalResult::Ok);
    w->ColumnPanels[0]->IncludeClick();
    QVERIFY(w->ColumnPanels[0]->IncludeBox->isChecked());
    // Two columns on one field: the first row shows the warning and Finish refuses.
    const int email = w->ColumnPanels[0]->chosenField();
    QVERIFY(email >= 0 && email < w->ListFields.size());
    TColumnPanel *notes = w->ColumnPanels[2];
    // Puts a column of plain texts on the e-mail field, which calls for the type question besides
    // making two rows share one field.
    notes->FieldBox->setCurrentIndex(email);
    ModalSeam::queueResult(ModalResult::Yes); // the type question
    notes->FieldBoxChange();
    QCOMPARE(notes->chosenField(), email);
    // The warning is an icon on the shared entry in the first row's box, though it was the third
    // row that changed.
    QVERIFY(!w->ColumnPanels[0]->FieldBox->itemIcon(email).isNull());
    const int lists = m_server->withState([](SandboxState &state) { return int(state.lists.size()); });
    ModalSeam::queueResult(ModalResult::Ok);
    w->btnFinishClick();
    QVERIFY2(ModalSeam::lastShown().text.contains(QStringLiteral("More than one column is mapped to ") +
                                                  w->ListFields[email].Name),
             qPrintable(ModalSeam::lastShown().text));
    QCOMPARE(m_server->withState([](SandboxState &state) { return int(state.lists.size()); }), lists);
}

void TestImporter::badFiles_data()
{
    // Held as a byte array because several of these files contain NUL bytes, which would end an
    // ordinary string.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << "appears to be empty";
    QTest::newRow("heading only") << QByteArray("Email,Name\r\n") << "appears to be empty";
    // The third line stops after two bytes of a three-byte character, whereas the second line is
    // valid UTF-8.
    QTest::newRow("truncated UTF-8") << QByteArray("Email\r\n\xC3\xA4@x.org\r\nb@x.org \xE4\xB8")
                                     << "truncated";
    // The length is given because of the NULs inside: two bytes of mark and five of text. An odd
    // count leaves the last UTF-16 unit half written. The split keeps the E out of the hex escape.
    QTest::newRow("UTF-16 cut in a character") << QByteArray("\xFF\xFE"
                                                             "E\0m\0a",
                                                             7)
                                               << "truncated";
    // The second record is valid UTF-8; in the third the same letter is a lone byte, as in an
    // 8-bit code page.
    QTest::newRow("mixed encodings") << QByteArray("Email\r\n\xC3\xA4@x.org\r\n\xE4@x.org\r\n")
                                     << "mixes UTF-8";
    static const char png[] = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10";
    // sizeof counts the NUL that ends the literal, hence the minus one. The NULs inside are kept,
    // where a length taken from the text would stop at the first.
    QTest::newRow("binary") << QByteArray(png, sizeof png - 1) << "NUL";
    QByteArray ragged = "Email,Name\r\n";
    // 150 records push the line with three values past the 100 of the preview.
    for (int i = 0; i < 150; ++i)
        ragged += "p" + QByteArray::number(i) + "@x.org,N\r\n";
    ragged += "late@x.org,N,extra\r\n";
    QTest::newRow("ragged") << ragged << "more columns";
    // Found past the preview: the whole file is read before a list is made.
    const auto late = [](const QByteArray &head, const QByteArray &last) {
        // Puts the bad record behind a heading and 150 good ones, which makes it record 152.
        QByteArray bytes = head + "Email,Name\r\n";
        for (int i = 0; i < 150; ++i)
            bytes += "p" + QByteArray::number(i) + "@x.org,N\r\n";
        return bytes + last;
    };
    // 16 is the full length: ten bytes of address, a comma, N, the NUL, x and the two line-end
    // bytes.
    QTest::newRow("late NUL") << late({}, QByteArray("late@x.org,N\0x\r\n", 16)) << "NUL";
    // The quote opens in the last record and nothing closes it, so only the end of the file
    // reveals it.
    QTest::newRow("unclosed quote at the end") << late({}, "late@x.org,\"N\r\n") << "not closed";
    // The three bytes are the single character U+0D0A, whose two halves have the values of a
    // carriage return and a line feed, so it could pass for a line end once it is stored as
    // UTF-16.
    QTest::newRow("late U+0D0A") << late("\xEF\xBB\xBF", "late@x.org,\xE0\xB4\x8A\r\n") << "U+0D0A";
    // 17 << 20 bytes are 17 MB, just above the limit of 16 that the message names. With the
    // heading as record 1, the long line is record 2.
    QByteArray huge = "Email\r\n" + QByteArray(17 << 20, 'x') + "\r\n";
    QTest::newRow("huge line") << huge << "Record 2 is longer than 16 MB";
    QTest::newRow("late NUL names its column") << late({}, QByteArray("late@x.org,N\0x\r\n", 16))
                                               << "Record 152, column 2 (\"Name\") holds a NUL byte";
}

void TestImporter::badFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = writeFile("bad.csv", bytes);
    auto w = wizard();
    bool reachedMapping = false;
    // A bad file may be refused on opening, on Next or on Finish. Each way leads to the same
    // checks at the end: the message shown, and no upload.
    if (chooseFile(*w, 1, path, true)) {
        ModalSeam::reset(); // the answer left for an error box that did not come
        // Heading, delimiter and qualifier are settled here, so that the outcome rests on the
        // bytes and not on what the wizard guessed from them.
        w->form()->chkCSVHeadings->setChecked(true);
        if (w->form()->edDelimiter->text().isEmpty())
            w->form()->edDelimiter->setText(QStringLiteral(","));
        if (w->form()->edQualifier->text().isEmpty())
            w->form()->edQualifier->setText(QStringLiteral("\""));
        reachedMapping = next(*w);
        if (reachedMapping) {
            // Refused on Finish, before anything is made.
            const int lists = listCount();
            ModalSeam::queueResult(ModalResult::Ok);
            w->btnFinishClick();
            // No run was even started, which is stronger than a run that failed.
            QVERIFY(!w->Coordinator);
            QVERIFY(w->form()->pgMain->currentWidget() == w->form()->tabPreview);
            QCOMPARE(listCount(), lists);
            QVERIFY(!calls().contains(QStringLiteral("InitializeListImport")));
        }
    } else {
        // No source had been chosen before, so the box returns to its first entry and Next stays
        // disabled.
        QCOMPARE(w->form()->cbSource->currentIndex(), 0);
        QVERIFY(!w->form()->btnPreview->isEnabled());
    }
    const ModalSeam::ShownDialog shown = ModalSeam::lastShown();
    QVERIFY2(shown.text.contains(message), qPrintable(shown.text));
    QVERIFY(!shown.text.trimmed().isEmpty());
    QVERIFY2(!calls().join(' ').contains(QStringLiteral("UploadData")), qPrintable(calls().join(' ')));
}

void TestImporter::cancelledOpenKeepsPreviousSource()
{
    const QString path = writeFile("keep.csv", "Email\r\na@x.org\r\n");
    // Written before the dialog first lists the folder.
    const QString binary = writeFile("cut.txt", QByteArray("\xFF\xFE"
                                                           "E\0m\0a",
                                                           7));
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    // Stands for the user closing the file dialog without a choice. chooseFile is not used, as it
    // would supply a path.
    ModalSeam::queueResult(ModalResult::Cancel);
    w->form()->cbSource->setCurrentIndex(3);
    w->cbSourceChange();
    QCOMPARE(w->form()->cbSource->currentIndex(), 1);
    QVERIFY(w->form()->pgSourceConfig->currentWidget() == w->form()->tabCSVConfig);
    // An unreadable file leaves it as well.
    const bool opened = chooseFile(*w, 3, binary, true);
    // chooseFile answers false here because the box has gone back from 3 to 1, the source that was
    // open before.
    QVERIFY(!opened);
    QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("Could not open file")));
    QCOMPARE(w->form()->cbSource->currentIndex(), 1);
    QVERIFY(w->form()->pgSourceConfig->currentWidget() == w->form()->tabCSVConfig);
}

void TestImporter::abortEndsTheRun()
{
    QByteArray text = "Email,Name\r\n";
    // 60000 records keep the run busy, so that it is still going when Abort follows right after
    // Finish.
    for (int i = 0; i < 60000; ++i)
        text += "person" + QByteArray::number(i) + "@example.org,Somebody with a long name " +
                QByteArray::number(i) + "\r\n";
    const QString path = writeFile("big.csv", text);
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    w->btnFinishClick();
    QVERIFY(w->form()->pgMain->currentWidget() == w->form()->tabStatus);
    QVERIFY(w->Coordinator);
    // Answers the question whether the upload should really be cancelled.
    ModalSeam::queueResult(ModalResult::Yes);
    w->btnCancelClick();
    // Checked without any wait: by the time btnCancelClick returns, the wizard has let go of the
    // run and reached its final state.
    QVERIFY(!w->Coordinator);
    QVERIFY(w->form()->btnDone->isEnabled());
    QVERIFY(!w->form()->btnCancel->isEnabled());
    QCOMPARE(w->form()->lbProgress->text(), QStringLiteral("- Progress: ABORTED"));
}

void TestImporter::stalledCallHoldsNeitherAbortNorClose_data()
{
    // Picks the way out: false presses Abort, true sends Escape to the window.
    QTest::addColumn<bool>("close");
    QTest::newRow("Abort") << false;
    QTest::newRow("Escape") << true;
}

// The import of the only chunk stalls on the server: Abort, or closing the window, answers while the
// call is still out, and the run ends by itself once the call's stall time-out has passed.
void TestImporter::stalledCallHoldsNeitherAbortNorClose()
{
    QFETCH(bool, close);
    m_server->withState([](SandboxState &state) {
        state.importControl.failOperation = QStringLiteral("InsertListData");
        state.importControl.failChunk = 1;
        state.importControl.failHow = qv::sandbox::SandboxImportControl::Misbehaviour::Stall;
        // The server would hold the call for a minute, far longer than the three seconds the
        // client allows below, so it is the client's time-out that ends the call.
        state.importControl.stallMs = 60000;
    });
    const QString path = writeFile("stalled.csv", "Email,Name\r\na@x.org,A\r\nb@x.org,B\r\n");
    auto w = wizard();
    // Set before Finish, so that it applies to the run about to start.
    w->CallStallTimeoutMs = 3000;
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    w->btnFinishClick();
    QVERIFY(w->Coordinator);
    // Waits until the first chunk is with the server. Aborting earlier would test a run that has
    // no call outstanding.
    QVERIFY(QTest::qWaitFor([&] { return w->Coordinator->ChunkBeingImported() == 1; }, 10000));
    ModalSeam::queueResult(ModalResult::Yes);
    if (close)
        QTest::keyClick(w.get(), Qt::Key_Escape);
    else
        w->btnCancelClick();
    QVERIFY(
        ModalSeam::lastShown().text.contains(QStringLiteral("Are you sure you want to cancel the upload?")));
    // Answered at once: the stalled call is still out.
    QCOMPARE(TUploadImport::DetachedRuns(), 1);
    // The wizard has handed the run over: it holds none itself, while the class still counts one
    // as detached.
    QVERIFY(!w->Coordinator);
    // Abort keeps the window open with its final state, and Escape closes it.
    QCOMPARE(w->isVisible(), !close);
    QCOMPARE(w->form()->lbProgress->text(), QStringLiteral("- Progress: ABORTED"));
    // isVisible would be false for every child once Escape has hidden the window. isVisibleTo asks
    // whether the note would show if the window did, which suits both rows.
    QVERIFY(w->form()->lbAbortNote->isVisibleTo(w.get()));
    QVERIFY2(w->form()->lbAbortNote->text().startsWith(
                 QStringLiteral("Chunk 1 was with the server when the import was aborted")),
             qPrintable(w->form()->lbAbortNote->text()));
    QVERIFY(w->form()->btnDone->isEnabled());
    QVERIFY(!w->form()->btnCancel->isEnabled());
    // Destroys the window while the run is still out, so the run must end without it.
    w.reset();
    // 30 seconds leave ample room beyond the three-second time-out.
    QVERIFY(QTest::qWaitFor([] { return TUploadImport::DetachedRuns() == 0; }, 30000));
    // The late end of a run that nobody watches any more must not raise an error in the
    // application.
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
}

void TestImporter::consoleEndWaitsForHandedOffRun_data()
{
    QTest::addColumn<bool>("userStopsWaiting");
    QTest::newRow("waits for the run") << false;
    QTest::newRow("busy window closed") << true;
}

// A run handed off during a stalled call is still out when the console ends: the end waits for it
// under a busy window, unless the user closes that window.
void TestImporter::consoleEndWaitsForHandedOffRun()
{
    QFETCH(bool, userStopsWaiting);
    m_server->withState([](SandboxState &state) {
        state.importControl.failOperation = QStringLiteral("InsertListData");
        state.importControl.failChunk = 1;
        state.importControl.failHow = qv::sandbox::SandboxImportControl::Misbehaviour::Stall;
        state.importControl.stallMs = 60000;
    });
    const QString path = writeFile("ending.csv", "Email,Name\r\na@x.org,A\r\n");
    auto w = wizard();
    // A second is enough for the abort and the checks before the call runs out, and keeps the wait
    // at the end short.
    w->CallStallTimeoutMs = 1000;
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    w->btnFinishClick();
    QVERIFY(w->Coordinator);
    QVERIFY(QTest::qWaitFor([&] { return w->Coordinator->ChunkBeingImported() == 1; }, 10000));
    ModalSeam::queueResult(ModalResult::Yes);
    w->btnCancelClick();
    // The window goes first, so the run is known only through the detached count when the end
    // begins.
    w.reset();
    QCOMPARE(TUploadImport::DetachedRuns(), 1);

    // Stays at -1 if the handler is never called, which tells that case apart from an end with no
    // runs.
    int runsAtEnd = -1;
    // Takes the place of leaving the process and notes how many runs were out at that moment.
    setEndProcessHandler([&runsAtEnd](int) { runsAtEnd = TUploadImport::DetachedRuns(); });
    bool busyWindowSeen = false;
    QTimer watch;
    // endProcess does not return until it has finished waiting, so the busy window can only be
    // seen from a timer that ticks in the meantime. Once seen, it stays noted.
    connect(&watch, &QTimer::timeout, this, [&busyWindowSeen] {
        busyWindowSeen = busyWindowSeen || qv::test::visibleTopLevel(QStringLiteral("PacifierCloseable"));
    });
    watch.start(5);
    // Armed before endProcess, because nothing after that call runs until the wait is over.
    if (userStopsWaiting)
        qv::test::closeBusyWindowWhenShown();
    endProcess(0);
    // The handler refers to a local variable and must not outlive this test; the request is reset
    // as well, so that later tests start without a pending end.
    setEndProcessHandler({});
    resetEndProcessRequest();
    watch.stop();

    QVERIFY(busyWindowSeen);
    // Waiting brings the count down to 0 before the end, and closing the busy window lets the end
    // come with the run still out.
    QCOMPARE(runsAtEnd, userStopsWaiting ? 1 : 0);
    // When the wait was cut short the run is still alive, and it has to finish before cleanup
    // takes the server away.
    QVERIFY(QTest::qWaitFor([] { return TUploadImport::DetachedRuns() == 0; }, 30000));
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join('\n')));
}

void TestImporter::escapeAsksOnlyWhenAFileWasChosen()
{
    const QString path = writeFile("chosen.csv", "Email\r\na@x.org\r\n");
    {
        auto w = wizard();
        ModalSeam::queueResult(ModalResult::Cancel); // arms the seam: any question would be recorded
        const qsizetype before = ModalSeam::shownCount();
        QTest::keyClick(w.get(), Qt::Key_Escape);
        // An equal count shows that no question came up: with no file chosen there is nothing to
        // lose.
        QCOMPARE(ModalSeam::shownCount(), before);
        QVERIFY(!w->isVisible());
        // The answer was never used and would otherwise meet the first question of the second
        // wizard.
        ModalSeam::reset();
    }
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    // No keeps the window open on the page it was on; the same key with Yes then closes it.
    ModalSeam::queueResult(ModalResult::No);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    QVERIFY(w->isVisible());
    QVERIFY2(ModalSeam::lastShown().text.startsWith(QStringLiteral("Close the import wizard?")),
             qPrintable(ModalSeam::lastShown().text));
    QVERIFY(w->form()->pgMain->currentWidget() == w->form()->tabPreview);
    ModalSeam::queueResult(ModalResult::Yes);
    QTest::keyClick(w.get(), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
    QCOMPARE(w->result(), int(ModalResult::Cancel));
}

void TestImporter::shortRunShowsItsElapsedTime()
{
    const QString path = writeFile("short.csv", "Email,Name\r\na@x.org,A\r\nb@x.org,B\r\n");
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    w->btnFinishClick();
    QVERIFY(w->Coordinator);
    w->StatusTimer.stop(); // the run ends before the timer ever ticks
    QVERIFY(QTest::qWaitFor([&] { return w->form()->btnDone->isEnabled(); }, 20000));
    QCOMPARE(w->form()->lbProgress->text(), QStringLiteral("- Progress: DONE"));
    const QString elapsed = w->form()->lbElapsed->text();
    // Only the form is checked, since the time varies. With the timer stopped, the text can only
    // have been written when the run ended.
    QVERIFY2(QRegularExpression(QStringLiteral("^- Elapsed Time: \\d\\d:\\d\\d:\\d\\d$"))
                 .match(elapsed)
                 .hasMatch(),
             qPrintable(elapsed));
}

void TestImporter::statusBeforeTheFirstReport()
{
    // Delays the upload by 1.5 seconds, which leaves time to look at the status page before the
    // first report arrives.
    m_server->withState([](SandboxState &state) { state.importControl.uploadDelayMs = 1500; });
    const QString path = writeFile("slow.csv", "Email,Name\r\na@x.org,A\r\nb@x.org,B\r\n");
    auto w = wizard();
    QVERIFY(chooseFile(*w, 1, path));
    QVERIFY(next(*w));
    w->btnFinishClick();
    QVERIFY(w->Coordinator);
    // Waits until the upload side is at work, as the tag checked below depends on it.
    QVERIFY(QTest::qWaitFor([&] { return !w->Coordinator->UploadParked(); }, 5000));
    // The timer's own ticks would move the spinner between the calls made by hand.
    w->StatusTimer.stop();
    QStringList spinner;
    for (int i = 0; i < 4; ++i) {
        w->StatusTimerTimer();
        spinner << w->form()->lbProgress->text();
    }
    // The spinner has three signs, so the fourth tick shows the first one again.
    QCOMPARE(spinner, (QStringList{"- Progress:  \\", "- Progress:  /", QStringLiteral("- Progress: \u2014"),
                                   "- Progress:  \\"}));
    // Only the upload is working at this point, which is workerTag(false, true).
    QCOMPARE(w->form()->Counters->toPlainText().section('\n', 0, 0), QStringLiteral("[U]"));
    QVERIFY(w->form()->lbElapsed->text().startsWith(QStringLiteral("- Elapsed Time: 00:00:0")));
    QVERIFY(QTest::qWaitFor([&] { return w->form()->btnDone->isEnabled(); }, 20000));
    // The counters are filled in even though their box is hidden, as the next line shows.
    QVERIFY(w->form()->Counters->toPlainText().contains(QStringLiteral("chunks:\t1")));
    QVERIFY(!w->form()->Counters->isVisible());
}

void TestImporter::fixedWidthMarkers()
{
    // In each line the second column starts at 15 and the third at 22, so the guessed markers must
    // be these two numbers.
    const QString path = writeFile("fixed.txt", "Email          Name   City\r\n"
                                                "a@x.org        Ann    Oslo\r\n"
                                                "b@x.org        Bob    Rome\r\n");
    auto w = wizard();
    QVERIFY(chooseFile(*w, 3, path));
    TextPreview *ruler = w->fixedPreview();
    QCOMPARE(ruler->markers(), (QList<int>{15, 22}));
    QVERIFY(w->form()->chkFixedHeadings->isChecked());
    // All three lines count as records at this stage, the heading among them.
    QVERIFY(w->form()->lbSourceFile->text().endsWith(QStringLiteral("3records")));
    // A right click on a marker removes it: the last two columns read as one.
    QTest::mouseClick(ruler, Qt::RightButton, Qt::NoModifier, QPoint(22 * ruler->charWidth(), 3));
    QCOMPARE(ruler->markers(), (QList<int>{15}));
    QVERIFY(next(*w));
    QCOMPARE(w->SourceColumns.size(), 2);
    // With the marker at 22 gone, the text from 15 to the end is one value, and the spaces between
    // the old columns stay in it.
    QCOMPARE(w->SourceColumns[1].Name, QStringLiteral("Name   City"));
    // A click on the ruler adds one where it was.
    w->btnFirstClick();
    // Position 22 times the width of a character is the left edge of that column, the same point
    // the right click used.
    QTest::mouseClick(ruler, Qt::LeftButton, Qt::NoModifier, QPoint(22 * ruler->charWidth(), 3));
    QCOMPARE(ruler->markers(), (QList<int>{15, 22}));
    QVERIFY(next(*w));
    QCOMPARE(w->SourceColumns.size(), 3);
    // Row 1 is the second record after the heading and column 2 the restored third column, so the
    // new marker takes effect on a second pass through Next.
    QCOMPARE(w->gridModel()->data(w->gridModel()->index(1, 2)).toString(), QStringLiteral("Rome"));
}

QTEST_MAIN(TestImporter)
#include "tst_importer.moc"
