// The quick totals report of 10,000 rows by 15 columns: the page writer against a bare table writer of
// the same cells, and the workbook export against libxlsxwriter writing the same numbers by itself.
// Counters: the page's size in bytes and the workbook file's size. The report viewer's load of that page
// is timed from Navigate until the page has loaded, against a plain web view loading the same file.

#include "reports/quicktotals/QuickTotalsLogic.h"
#include "reports/quicktotals/QuickTotalsPage.h"
#include "reports/quicktotals/QuickTotalsWorkbook.h"
#include "reports/viewer/frmReport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <string>

using namespace QVWebServices;

namespace {

// Only the variable's presence is tested, so a value of 0 also selects the 500 rows.
int rowCount()
{
    return std::getenv("QV_BENCH_QUICK") ? 500 : 10000;
}

// result() gives each row this many values, while columns() takes its definitions from
// defaultColumns(), so the two counts have to be kept in step by hand.
constexpr int ColumnCount = 15;

// Builds new column objects from the defaults, carrying over just title, format and expression;
// other members keep their default values.
ArrayOfQVRColumn columns()
{
    ArrayOfQVRColumn result;
    for (const auto &column : defaultColumns()) {
        auto c = std::make_shared<QVRColumn>();
        c->Title = column->Name;
        c->Format = column->Format;
        c->Expression = column->Expression;
        result.append(c);
    }
    return result;
}

// Fills one group with generated rows, each value stored both as text and as a number, because the
// page writer's peer reads the texts and the workbook's peer reads the numbers.
std::shared_ptr<QVReportGroup> result()
{
    auto group = std::make_shared<QVReportGroup>();
    group->Title = QStringLiteral("Domain");
    // A fixed seed gives the same cells in each run, so sizes can be compared between runs. It
    // must not be zero: the shifts and XORs below would then yield zero forever.
    quint32 x = 0x2545F491u;
    for (int i = 0; i < rowCount(); ++i) {
        auto row = std::make_shared<QVReportSubGroup>();
        row->Name = QStringLiteral("domain%1.example.com").arg(i);
        row->HasValues = true;
        for (int j = 0; j < ColumnCount; ++j) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // The remainder is 0 to 999999, so values run from 0 to 9999.99; a remainder of 123456
            // becomes 1234.56.
            const double v = double(x % 1000000) / 100.0;
            // QString::number keeps six significant digits by default, just enough for 9999.99. A
            // wider range would make the text differ from the number stored beside it.
            row->ColumnValues.append(QString::number(v));
            row->ColumnValuesNumeric.append(v);
        }
        group->SubGroups.append(row);
    }
    // The totals are the first row's values, not sums; they only need the right shape. first()
    // requires a non-empty list, so rowCount() must stay above zero.
    group->Totals = group->SubGroups.first()->ColumnValues;
    group->TotalsNumeric = group->SubGroups.first()->ColumnValuesNumeric;
    return group;
}

// Built on the first call and then shared, so the writers and their peers work on identical cells.
const std::shared_ptr<QVReportGroup> &fixture()
{
    static const std::shared_ptr<QVReportGroup> r = result();
    return r;
}

QuickTotalsPageInput pageInput()
{
    QuickTotalsPageInput in;
    in.drillDownAllowed = true;
    in.columns = columns();
    in.columnRowCount = ColumnCount;
    // A fixed time, like the fixed locale below, keeps the page's input independent of the clock
    // and the machine's settings.
    in.written = QDateTime(QDate(2026, 12, 1), QTime(9, 0));
    in.groupTexts = {QStringLiteral("Domains (5)")};
    in.dateRangeText = QStringLiteral("Month to Date");
    in.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    return in;
}

void BM_PageWriter(benchmark::State &state)
{
    const QuickTotalsPageInput in = pageInput();
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray page = writeQuickTotalsPage(fixture().get(), in);
        size = page.size();
        benchmark::DoNotOptimize(page.constData());
    }
    state.counters["page_bytes"] = double(size);
    state.counters["rows"] = rowCount();
}
BENCHMARK(BM_PageWriter)->Unit(benchmark::kMillisecond);

// The peer: one row per line, the name and the raw value texts in cells, nothing else.
void BM_PeerBareTable(benchmark::State &state)
{
    qsizetype size = 0;
    for (auto _ : state) {
        std::string page = "<html><body><table>\n";
        for (const auto &row : fixture()->SubGroups) {
            page += "<tr><td>";
            // Only the name is escaped; the values come from QString::number and hold no markup
            // characters.
            page += row->Name.toHtmlEscaped().toStdString();
            page += "</td>";
            for (const QString &value : row->ColumnValues) {
                page += "<td>";
                page += value.toStdString();
                page += "</td>";
            }
            page += "</tr>\n";
        }
        page += "</table></body></html>\n";
        size = qsizetype(page.size());
        benchmark::DoNotOptimize(page.data());
    }
    state.counters["page_bytes"] = double(size);
}
BENCHMARK(BM_PeerBareTable)->Unit(benchmark::kMillisecond);

void BM_WorkbookExport(benchmark::State &state)
{
    // The folder is deleted when this object goes out of scope, so the file's size has to be read
    // before the function returns.
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("qt.xlsx"));
    const ArrayOfQVRColumn cols = columns();
    for (auto _ : state) {
        // Flattening the group is inside the loop and so counts as part of the export's time.
        const TFlatReport flat = flattenQuickTotals(fixture().get(), {QStringLiteral("Domains (5)")}, cols);
        writeQuickTotalsWorkbook(flat, fileName);
    }
    state.counters["file_bytes"] = double(QFileInfo(fileName).size());
}
BENCHMARK(BM_WorkbookExport)->Unit(benchmark::kMillisecond);

// The peer: the library writing the same name and number cells straight from the result.
void BM_PeerXlsxWriter(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray fileName = dir.filePath(QStringLiteral("peer.xlsx")).toUtf8();
    for (auto _ : state) {
        lxw_workbook *workbook = workbook_new(fileName.constData());
        lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
        // Row 0 stays empty; the data starts on the sheet's second row.
        lxw_row_t r = 1;
        for (const auto &row : fixture()->SubGroups) {
            worksheet_write_string(sheet, r, 0, row->Name.toUtf8().constData(), nullptr);
            // Column 0 holds the name, so value 0 goes to column 1 and value 14 to column 15.
            for (int j = 0; j < row->ColumnValuesNumeric.size(); ++j)
                worksheet_write_number(sheet, r, lxw_col_t(j + 1), row->ColumnValuesNumeric.at(j), nullptr);
            ++r;
        }
        // Closing is what assembles and writes the file, so it belongs in the timed loop. It also
        // frees the workbook, and the sheet pointer is invalid afterwards.
        workbook_close(workbook);
    }
    state.counters["file_bytes"] = double(QFileInfo(QString::fromUtf8(fileName)).size());
}
BENCHMARK(BM_PeerXlsxWriter)->Unit(benchmark::kMillisecond);

// Runs the event loop in slices of up to 5 ms until the condition holds, since page loads report
// back through events. A condition that is already true returns at once; after 120 seconds the
// result is false.
bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 120000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Writes the page on the first call only, so both load benchmarks open the same file. The local
// QFile closes as the lambda returns, before a caller can load the path.
QString writtenPage()
{
    static const QString path = [] {
        const QString file = TfrmReport::tempFolder() + QStringLiteral("qtreport.htm");
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(writeQuickTotalsPage(fixture().get(), pageInput()));
        return file;
    }();
    return path;
}

void BM_ViewerLoad(benchmark::State &state)
{
    const QString file = writtenPage();
    TfrmReport viewer;
    viewer.IsQuickTotals = true;
    viewer.resize(1024, 700);
    viewer.show();
    for (auto _ : state) {
        // Going to a blank page first makes each timed load start from the same state; the clock
        // starts only after this wait.
        viewer.Navigate(QStringLiteral("about:blank"));
        waitFor([&] { return viewer.documentLoaded(); });
        QElapsedTimer clock;
        clock.start();
        viewer.Navigate(file);
        if (!waitFor([&] { return viewer.documentLoaded(); }))
            state.SkipWithError("the page did not load");
        // Manual time is given in seconds: 250,000,000 ns becomes 0.25.
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
// Manual time leaves the blank page's load out of the figure.
BENCHMARK(BM_ViewerLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: a plain web view with the engine's defaults loading the same file.
void BM_PeerWebViewLoad(benchmark::State &state)
{
    const QString file = writtenPage();
    QWebEngineView view;
    view.resize(1024, 700);
    view.show();
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&](bool) { loaded = true; });
    for (auto _ : state) {
        // Cleared before each navigation, because a flag left from the previous load would end the
        // wait immediately.
        loaded = false;
        view.setUrl(QUrl(QStringLiteral("about:blank")));
        waitFor([&] { return loaded; });
        loaded = false;
        QElapsedTimer clock;
        clock.start();
        view.setUrl(QUrl::fromLocalFile(file));
        waitFor([&] { return loaded; });
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_PeerWebViewLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Flags already set by the caller win. They have to be in the environment before the web
    // engine starts.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Qt requires this attribute to be set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The viewer's page goes to the per-user folder: a test one, not the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // The load benchmarks create widgets, so the application must exist before they run and
    // outlive them.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
