/*
 * Checks the two outputs of a quick totals result: the HTML page and the flattened workbook.
 * Builders assemble result trees by hand, in which a group holds rows and a row holds either
 * values or a nested group. The page tests pick colours and link targets out of the markup with
 * regular expressions, in page order. The export tests flatten a tree into one list of cells,
 * write it to a temporary file and read it back.
 */
#include "reports/quicktotals/QuickTotalsPage.h"
#include "reports/quicktotals/QuickTotalsWorkbook.h"

#include "import/readers/SheetReaders.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

using namespace QVWebServices;

namespace {

// Gives the column an expression of one part whose operand holds the given actions. The header
// link of the page is derived from these.
std::shared_ptr<QVRColumn> rcolumn(const QString &title, QVSummaryColumnFormat format, ArrayOfInt actions)
{
    auto c = std::make_shared<QVRColumn>();
    c->Title = title;
    c->Format = format;
    auto part = std::make_shared<QVRExpressionPart>();
    part->Operand = std::make_shared<QVROperand>();
    part->Operand->EventIDs = std::move(actions);
    c->Expression = {part};
    return c;
}

// The text and numeric lists are filled side by side and must keep the same length, since index i
// means the same column in both. A row without values is marked as having none.
std::shared_ptr<QVReportSubGroup> row(const QString &name, QList<double> values)
{
    auto r = std::make_shared<QVReportSubGroup>();
    r->Name = name;
    r->HasValues = !values.isEmpty();
    for (const double v : values) {
        r->ColumnValues.append(QString::number(v));
        r->ColumnValuesNumeric.append(v);
    }
    return r;
}

// The totals are taken as given and not summed from the rows, so a caller has to pass numbers that
// fit, such as 12 for rows of 5 and 7.
std::shared_ptr<QVReportGroup> level(const QString &title, QList<std::shared_ptr<QVReportSubGroup>> rows,
                                     QList<double> totals)
{
    auto g = std::make_shared<QVReportGroup>();
    g->Title = title;
    g->SubGroups = std::move(rows);
    for (const double t : totals) {
        g->Totals.append(QString::number(t));
        g->TotalsNumeric.append(t);
    }
    return g;
}

// A row that leads to a nested level: it carries no column values of its own, only the inner
// group.
std::shared_ptr<QVReportSubGroup> outer(const QString &name, std::shared_ptr<QVReportGroup> inner)
{
    auto r = std::make_shared<QVReportSubGroup>();
    r->Name = name;
    r->SubGroup = std::move(inner);
    return r;
}

// The time and the locale are fixed, so the page has the same text on every machine.
QuickTotalsPageInput input(ArrayOfQVRColumn columns, bool drill)
{
    QuickTotalsPageInput in;
    in.columns = columns;
    in.columnRowCount = int(columns.size());
    in.drillDownAllowed = drill;
    in.written = QDateTime(QDate(2026, 12, 1), QTime(9, 0));
    in.groupTexts = {QStringLiteral("Deployment")};
    in.dateRangeText = QStringLiteral("Month to Date");
    in.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return in;
}

// Returns the first capture of each match in page order, so the pattern needs a capturing group.
// The order lets a test compare links and colours cell by cell.
QStringList matches(const QString &page, const QString &pattern)
{
    QStringList found;
    auto it = QRegularExpression(pattern).globalMatch(page);
    while (it.hasNext())
        found.append(it.next().captured(1));
    return found;
}

// Two deployments, each with two domains; one column counting action 58.
std::shared_ptr<QVReportGroup> twoLevels()
{
    return level(
        QStringLiteral("Deployment"),
        {outer(QStringLiteral("Spring"),
               level(QStringLiteral("Domain"),
                     {row(QStringLiteral("a.example"), {5}), row(QStringLiteral("b.example"), {7})}, {12})),
         outer(QStringLiteral("Summer"),
               level(QStringLiteral("Domain"), {row(QStringLiteral("c.example"), {1})}, {1}))},
        {13});
}

// Returns an empty array when the archive or the entry cannot be opened, so the caller's
// comparison fails rather than the helper crashing. Reading stops at 0, the end of the entry, or
// at a negative result, an error.
QByteArray zipEntry(const QString &fileName, const char *entry)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QByteArray data;
    if (zip_file_t *file = zip_fopen(archive, entry, 0)) {
        char buffer[4096];
        zip_int64_t n;
        while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
            data.append(buffer, n);
        zip_fclose(file);
    }
    zip_close(archive);
    return data;
}

} // namespace

class TestQuickTotalsPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyResultSaysSo()
    {
        const QString page = QString::fromUtf8(
            writeQuickTotalsPage(level("Deployment", {}, {}).get(), input({rcolumn("A", {}, {1})}, true)));
        QVERIFY(page.contains(QStringLiteral("No results for selected criteria")));
        QVERIFY(!page.contains(QStringLiteral("<table")));
        QVERIFY(page.contains(QStringLiteral("<meta charset=\"utf-8\">")));
        // A null result must give the same message as a group without rows.
        QVERIFY(writeQuickTotalsPage(nullptr, input({}, false)).contains("No results for selected criteria"));
    }

    void oneGroupingColoursAndHeaders()
    {
        // Three rows by two columns, with totals that add up: 1 + 3 + 5 is 9 and 2 + 4 + 6 is 12.
        const auto result = level(QStringLiteral("Deployment"),
                                  {row("r0", {1, 2}), row("r1", {3, 4}), row("r2", {5, 6})}, {9, 12});
        const QString page = QString::fromUtf8(writeQuickTotalsPage(
            result.get(), input({rcolumn("A", QVSummaryColumnFormat::QVCF_NUMBER, {58}),
                                 rcolumn("B", QVSummaryColumnFormat::QVCF_NUMBER, {54, 55})},
                                true)));
        // The outermost table and the criteria table; no nested level.
        QCOMPARE(page.count(QStringLiteral("border-collapse")), 3); // outer, criteria, totals
        // The title cell spans no columns when the first row has values.
        QVERIFY(page.contains(
            QStringLiteral("<td bgcolor=\"#677998\"\n><font color=\"#FFFFFF\"><b>&nbsp;Deployment")));
        // The pattern ends in "drill:", so it picks up the six value cells and passes over the
        // totals, whose links begin with "drillt:".
        const QStringList cellColours =
            matches(page, QStringLiteral("<td bgcolor=\"([^\"]+)\" align=\"center\"><a href=\"drill:"));
        // Read in pairs, one pair for each row. The shade changes with both the row and the
        // column, and row r2 repeats the colours of r0.
        QCOMPARE(cellColours,
                 QStringList({"#E0E0E0", "#EDEDED", "#D5D5D5", "#E0E0E0", "#E0E0E0", "#EDEDED"}));
        // Headers link to the single action of a column; two actions give an empty link.
        QCOMPARE(matches(page, QStringLiteral("href=\"qvclick:([^\"]*)\"")),
                 QStringList({"58", "", "58", ""}));
        // A link names the row and then the column, both counted from 0: "2,1" is row r2 in column
        // B.
        QCOMPARE(matches(page, QStringLiteral("href=\"drill:([^\"]*)\"")),
                 QStringList({"0,0", "0,1", "1,0", "1,1", "2,0", "2,1"}));
        // A totals link carries the index of the last row of its level, here 2, in place of a row
        // of its own. The different scheme name is what tells "drillt:2,0" from "drill:2,0".
        QCOMPARE(matches(page, QStringLiteral("href=\"drillt:([^\"]*)\"")), QStringList({"2,0", "2,1"}));
    }

    void totalsColoursStayInThePalette_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("colours");
        // The number of rows decides which of the two colours the totals start with, and the
        // columns then alternate. Three columns are used so that the first colour has to come
        // round again.
        QTest::newRow("two rows") << 2 << QStringList{"#FFFAE8", "#FFFEF4", "#FFFAE8"};
        QTest::newRow("three rows") << 3 << QStringList{"#FFFEF4", "#FFFAE8", "#FFFEF4"};
    }
    void totalsColoursStayInThePalette()
    {
        QFETCH(int, rows);
        QFETCH(QStringList, colours);
        QList<std::shared_ptr<QVReportSubGroup>> subGroups;
        // The values and totals do not add up here, because only the colours are compared.
        for (int i = 0; i < rows; ++i)
            subGroups.append(row(QString::number(i), {1, 1, 1}));
        const auto result = level(QStringLiteral("Deployment"), subGroups, {1, 2, 3});
        const auto f = QVSummaryColumnFormat::QVCF_NUMBER;
        const QString page = QString::fromUtf8(writeQuickTotalsPage(
            result.get(), input({rcolumn("A", f, {1}), rcolumn("B", f, {2}), rcolumn("C", f, {3})}, false)));
        // Drill-down is off for this page, so the font tag follows the cell directly, as the
        // pattern requires.
        QCOMPARE(matches(page, QStringLiteral(
                                   "<td bgcolor=\"(#FFF[^\"]+)\" align=\"center\"><font color=\"black\">")),
                 colours);
    }

    void twoGroupingsNestTables()
    {
        const QString page = QString::fromUtf8(writeQuickTotalsPage(
            twoLevels().get(), input({rcolumn("Opens", QVSummaryColumnFormat::QVCF_NUMBER, {58})}, true)));
        // Each of the two deployments gives one nested title and one nested table.
        QCOMPARE(page.count(QStringLiteral("<tr><td bgcolor=\"#C4CBD7\" colspan=\"2\">&nbsp;")), 2);
        QCOMPARE(page.count(QStringLiteral(" width=\"100%\" border=\"0\"")), 2);
        // With two levels a link is the whole path: outer row, inner row, column. "0,1,0" is
        // Spring, b.example, first column.
        QCOMPARE(matches(page, QStringLiteral("href=\"drill:([^\"]*)\"")),
                 QStringList({"0,0,0", "0,1,0", "1,0,0"}));
        // The first two are the inner totals, each with the last row of its level: Spring has two
        // domains, hence "0,1,0", and Summer has one, hence "1,0,0". The outer totals come last
        // with the shorter path "1,0". "0,1,0" also occurs as a value link, so the scheme name has
        // to stay distinct.
        QCOMPARE(matches(page, QStringLiteral("href=\"drillt:([^\"]*)\"")),
                 QStringList({"0,1,0", "1,0,0", "1,0"}));
    }

    void withoutPermissionNoLinks()
    {
        const QString page = QString::fromUtf8(writeQuickTotalsPage(
            twoLevels().get(), input({rcolumn("Opens", QVSummaryColumnFormat::QVCF_NUMBER, {58})}, false)));
        // This covers the column headers as well as the values and totals: without permission the
        // page holds no link of any kind.
        QVERIFY(!page.contains(QStringLiteral("<a ")));
        QVERIFY(!page.contains(QStringLiteral("href")));
    }

    void valueFormats_data()
    {
        // The format travels as an int and is cast back in valueFormats, so the table needs no
        // column of the enum type.
        QTest::addColumn<int>("format");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The numeric formats ignore the text "x". A percentage is taken as it stands, not
        // multiplied by 100: 1234.567 becomes 1,234.57 with two decimals, while the plain number
        // format rounds it to 1,235.
        QTest::newRow("percentage") << int(QVSummaryColumnFormat::QVCF_PERCENTAGE) << 1234.567 << "x"
                                    << "1,234.57 %";
        QTest::newRow("number") << int(QVSummaryColumnFormat::QVCF_NUMBER) << 1234.567 << "x"
                                << "1,235";
        QTest::newRow("currency") << int(QVSummaryColumnFormat::QVCF_CURRENCY) << 1234.5 << "x"
                                  << "$1,234.50";
        QTest::newRow("text escaped") << int(QVSummaryColumnFormat::QVCF_NONE) << 0.0 << "<b>&\""
                                      << "&lt;b&gt;&amp;&quot;";
    }
    void valueFormats()
    {
        QFETCH(int, format);
        QFETCH(double, number);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(formatValueText(QVSummaryColumnFormat(format), number, text,
                                 QLocale(QLocale::English, QLocale::UnitedStates)),
                 shown);
    }

    void everyTextIsEscaped()
    {
        auto result =
            level(QStringLiteral("<i>Deploy"), {row(QStringLiteral("<script>x</script>"), {1})}, {1});
        QuickTotalsPageInput in = input({rcolumn("<b>Title", QVSummaryColumnFormat::QVCF_NONE, {1})}, true);
        in.creativeNames = {QStringLiteral("A<B & C>")};
        in.groupTexts = {QStringLiteral("Field (\"x\")")};
        // The row builder can only write numbers as text, so the markup is put in afterwards. The
        // list keeps one entry, matching the single column, and the column has no numeric format,
        // so this text is what the page shows.
        result->SubGroups[0]->ColumnValues = {QStringLiteral("<img src=x>")};
        const QString page = QString::fromUtf8(writeQuickTotalsPage(result.get(), in));
        // Each entry is the raw form of one of the texts set above. A failure prints the entry
        // that got through unescaped.
        for (const char *raw : {"<script>", "<i>", "<b>Title", "A<B", "<img", "\"x\""})
            QVERIFY2(!page.contains(QLatin1String(raw)), raw);
        QVERIFY(page.contains(QStringLiteral("A&lt;B &amp; C&gt;")));
        QVERIFY(page.contains(QStringLiteral("&lt;script&gt;x&lt;/script&gt;")));
        QVERIFY(page.contains(QStringLiteral("All Creatives")) == false);
        // The creative name is still set, so the flag must take effect even beside a list of
        // names.
        in.allCreatives = true;
        QVERIFY(QString::fromUtf8(writeQuickTotalsPage(result.get(), in))
                    .contains(QStringLiteral("All Creatives")));
    }

    void pageIsUtf8()
    {
        auto result = level(QStringLiteral("Deployment"), {row(QStringLiteral("Grüße ✓"), {1})}, {});
        const QByteArray page = writeQuickTotalsPage(result.get(), input({rcolumn("A", {}, {1})}, false));
        // Compares bytes, not a decoded string, so a page in another encoding would fail.
        QVERIFY(page.contains(QStringLiteral("Grüße ✓").toUtf8()));
    }

    void exportFlattensDepthFirst()
    {
        const TFlatReport flat = flattenQuickTotals(
            twoLevels().get(), {QStringLiteral("Deployment"), QStringLiteral("Domains (5)")},
            {rcolumn("Opens", {}, {58})});
        // Two grouping cells and one value column make three cells in a row.
        QCOMPARE(flat.CellsPerRow, 3);
        QCOMPARE(flat.GroupCount, 2);
        QStringList cells;
        for (const TFlatField &f : flat.Cells)
            cells.append(f.IsText ? f.Text : QString::number(f.Value));
        // One line of three cells for each row, after the header. The outer name is repeated on
        // every line below it, a level's totals follow its last row, and the grand total fills
        // both grouping cells with "Totals". That gives 7 rows, or 21 cells.
        QCOMPARE(cells, QStringList({"Deployment", "Domains (5)", "Opens", "Spring", "a.example", "5",
                                     "Spring",     "b.example",   "7",     "Spring", "Totals",    "12",
                                     "Summer",     "c.example",   "1",     "Summer", "Totals",    "1",
                                     "Totals",     "Totals",      "13"}));
    }

    void shortRowsDoNotShiftTheNext()
    {
        // Row "a" has one value for two columns. It must be padded to three cells: the header
        // takes cells 0 to 2, "a" 3 to 5 and "b" starts at 6. Without padding "b" would slide to 5
        // and every later cell would land in the wrong column.
        auto result = level(QStringLiteral("Deployment"), {row("a", {1}), row("b", {2, 3})}, {});
        const TFlatReport flat = flattenQuickTotals(result.get(), {QStringLiteral("Deployment")},
                                                    {rcolumn("X", {}, {1}), rcolumn("Y", {}, {2})});
        QCOMPARE(flat.Cells.size(), 9);
        QCOMPARE(flat.Cells.at(6).Text, QStringLiteral("b"));
        QCOMPARE(flat.Cells.at(8).Value, 3.0);
    }

    void workbookReadsBackAndFormatsOnlyExistingColumns()
    {
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("qt.xlsx"));
        const TFlatReport flat = flattenQuickTotals(
            twoLevels().get(), {QStringLiteral("Deployment"), QStringLiteral("Domains (5)")},
            {rcolumn("Opens", {}, {58})});
        writeQuickTotalsWorkbook(flat, fileName);
        const std::vector<SheetCell> cells = readSheetCells(fileName, 0);
        // The loop visits only the cells that were read, so a cell missing from the workbook is
        // noticed by this count alone.
        QCOMPARE(qsizetype(cells.size()), flat.Cells.size());
        for (const SheetCell &cell : cells) {
            const TFlatField &f = flat.Cells.at(cell.Row * flat.CellsPerRow + cell.Col);
            QCOMPARE(cell.Text, f.IsText ? f.Text : QString::number(f.Value));
        }
        // Only the three header cells carry a style; nothing is formatted beyond them.
        const QString sheet = QString::fromUtf8(zipEntry(fileName, "xl/worksheets/sheet1.xml"));
        QCOMPARE(matches(sheet, QStringLiteral("<c r=\"([A-Z]+\\d+)\" s=\"")),
                 QStringList({"A1", "B1", "C1"}));
        // An unreadable sheet would be an empty string and pass this check, but the comparison
        // before it would already have failed.
        QVERIFY(!sheet.contains(QStringLiteral("<col ")));
    }

    void unwritableWorkbookThrows()
    {
        // The report is a valid single cell, so the missing folder is the reason for the failure.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 writeQuickTotalsWorkbook(TFlatReport{1, 0, {TFlatField{true, "x", 0}}},
                                                          QStringLiteral("/nonexistent-folder/x.xlsx")));
    }
};

QTEST_GUILESS_MAIN(TestQuickTotalsPage)
#include "tst_quicktotalspage.moc"
