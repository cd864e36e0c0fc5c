/*
 * Checks the link rules of the report viewer as plain functions over tables of data, then drives
 * real viewers through loading, saving, printing, exporting and mailing. Web addresses and
 * programs are recorded and not started: initTestCase installs an opener and a starter that write
 * to m_opened and m_started, and init empties both lists before each test. Answers to dialogs are
 * queued before the click that opens them, and cleanup fails if a ModalSeam answer is left over.
 * Pages load asynchronously, so tests that need the document first call waitLoaded.
 */
#include "reports/viewer/ReportLinks.h"
#include "reports/viewer/ReportPage.h"
#include "reports/viewer/frmReport.h"

#include "shell/AppEnd.h"
#include "shell/ModuleHooks.h"

#include "reports/ReportsModule.h"

#include "platform/SystemFolders.h"
#include "server/QVUtils.h"

#include "foundation/ModalSeam.h"
#include "foundation/XPButton.h"
#include "support/AppFailures.h"
#include "support/FileDialogSeam.h"
#include "support/WebEngineTestMain.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtTest>

using namespace QVWebServices;

// addColumn and QFETCH need these types known to the meta-type system, so the declarations come
// before the tables that use them.
Q_DECLARE_METATYPE(ReportNavigation)
Q_DECLARE_METATYPE(QWebEnginePage::NavigationType)
Q_DECLARE_METATYPE(TrackingPageLink)

class TestReportViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void navigationRule_data();
    void navigationRule();
    void pagingLinks_data();
    void pagingLinks();
    void pageAfterLink_data();
    void pageAfterLink();
    void linkNumbers();
    void creativeViewAddresses_data();
    void creativeViewAddresses();
    void drillDownLevels();
    void drillDownOutsideTheReport();

    void spamScoreTitleBeforeShowing();
    void pageRunsNoScriptAndLoadsFromTheReportFolderOnly();
    void savedPageGetsHtmlExtension();
    void saveWithoutDocument();
    void printGoesThroughTheDialog();
    void exportWritesAWorkbookAndOpensIt();
    void emailStartsTheMailProgramWithArguments();
    void emailFallsBackToMailAddress();
    void spamScoreHookOpensOneViewer();

private:
    QString writePage(const QString &name, const QByteArray &html);
    bool waitLoaded(TfrmReport &viewer);

    QTemporaryDir m_data;
    // Handed to the failure collector in init() and checked in cleanup(), so a failure reported
    // outside the test's own checks still fails it.
    QStringList m_failures;
    QList<QUrl> m_opened;
    QList<QPair<QString, QStringList>> m_started;
    // What the recording starter returns; false plays a program that could not be started.
    bool m_startResult = true;
};

void TestReportViewer::initTestCase()
{
    SetFolderRoots({m_data.path(), {}, m_data.path()});
    setAddressOpener([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
    // The result is read at each call, so a test can change m_startResult after the starter is
    // installed.
    setReportProgramStarter([this](const QString &program, const QStringList &arguments) {
        m_started.append({program, arguments});
        return m_startResult;
    });
}

void TestReportViewer::init()
{
    ModalSeam::reset();
    collectAppFailures(m_failures);
    m_opened.clear();
    m_started.clear();
    // The mail fallback test sets this to false, so it has to be restored for the tests after it.
    m_startResult = true;
}

void TestReportViewer::cleanup()
{
    // A leftover answer means that an expected dialog did not open.
    QCOMPARE(ModalSeam::pendingAnswers(), 0);
    ModalSeam::reset();
    setAppExceptionHandler({});
    QVERIFY2(m_failures.isEmpty(), qPrintable(m_failures.join(QLatin1Char('\n'))));
}

// The name is appended without a separator, so tempFolder() has to end in one. Returns an empty
// path if the file cannot be opened; otherwise the content is flushed when the QFile goes out of
// scope on return.
QString TestReportViewer::writePage(const QString &name, const QByteArray &html)
{
    const QString path = TfrmReport::tempFolder() + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(html);
    return path;
}

// Keeps processing events while it waits, which the load needs to finish; returns false after 20
// seconds without a document.
bool TestReportViewer::waitLoaded(TfrmReport &viewer)
{
    return QTest::qWaitFor([&] { return viewer.documentLoaded(); }, 20000);
}

// Three outcomes: load in the viewer, open outside it, or refuse. Web addresses go outside only on
// a click, while files load only as the viewer's own request and only from directly inside the
// report folder.
void TestReportViewer::navigationRule_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QWebEnginePage::NavigationType>("type");
    QTest::addColumn<bool>("mainFrame");
    QTest::addColumn<ReportNavigation>("expected");
    // The folder need not exist, since the rule gets it as an argument.
    const QString folder = QStringLiteral("/home/u/.local/share/x/temp/");
    const auto typed = QWebEnginePage::NavigationTypeTyped;
    const auto link = QWebEnginePage::NavigationTypeLinkClicked;
    const auto load = ReportNavigation::Load, out = ReportNavigation::OpenExternally,
               no = ReportNavigation::Refuse;
    QTest::newRow("own page") << QUrl::fromLocalFile(folder + "mtreport.htm").toString() << typed << true
                              << load;
    QTest::newRow("file elsewhere") << "file:///etc/passwd" << typed << true << no;
    // Being somewhere under the folder is not enough: the file must lie directly in it.
    QTest::newRow("file below the folder")
        << QUrl::fromLocalFile(folder + "sub/x.htm").toString() << typed << true << no;
    // The path begins with the folder's name but resolves to /home/u/.local/share/x/secret.htm, so
    // a bare prefix comparison would let it through.
    QTest::newRow("file out by dots")
        << QUrl::fromLocalFile(folder + "../secret.htm").toString() << typed << true << no;
    // A load started by the program counts as typed, which is how a creative's view gets into the
    // viewer.
    QTest::newRow("creative view") << "http://127.0.0.1:8080/content/demo/?abc" << typed << true << load;
    QTest::newRow("typed data") << "data:text/html,<b>x</b>" << typed << true << no;
    QTest::newRow("link to web") << "https://example.com/" << link << true << out;
    // A click inside a frame is treated like one in the main page.
    QTest::newRow("link in frame to web") << "http://example.com/" << link << false << out;
    QTest::newRow("link to mail") << "mailto:a@b.example" << link << true << no;
    // The same kind of file loads when typed, so it is the click that makes the difference here.
    QTest::newRow("link to a file") << QUrl::fromLocalFile(folder + "details.htm").toString() << link << true
                                    << no;
    QTest::newRow("script address") << "javascript:alert(1)" << link << true << no;
    QTest::newRow("form") << "https://example.com/" << QWebEnginePage::NavigationTypeFormSubmitted << true
                          << no;
    // Same address as the clicked link above; without a click the page cannot send the user to it.
    QTest::newRow("redirect") << "https://example.com/" << QWebEnginePage::NavigationTypeRedirect << true
                              << no;
    QTest::newRow("refresh") << "https://example.com/" << QWebEnginePage::NavigationTypeOther << true << no;
    // The content of an inline frame comes from the page itself, so it may load, unlike the web
    // address in a frame below.
    QTest::newRow("inline frame") << "about:srcdoc" << QWebEnginePage::NavigationTypeOther << false << load;
    QTest::newRow("frame to web") << "https://example.com/" << QWebEnginePage::NavigationTypeOther << false
                                  << no;
}

void TestReportViewer::navigationRule()
{
    QFETCH(QString, address);
    QFETCH(QWebEnginePage::NavigationType, type);
    QFETCH(bool, mainFrame);
    QFETCH(ReportNavigation, expected);
    QCOMPARE(reportNavigation(QUrl(address), type, mainFrame, QStringLiteral("/home/u/.local/share/x/temp/")),
             expected);
}

void TestReportViewer::pagingLinks_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<TrackingPageLink>("expected");
    // The space in the folder name makes the comparison cope with addresses whose path contains
    // one.
    const QString folder = QStringLiteral("/tmp/Report Data/temp/");
    QTest::newRow("first") << QUrl::fromLocalFile(folder + "first").toString() << TrackingPageLink::First;
    // Both the folder and the word differ in case from the expected form, and still match.
    QTest::newRow("case") << QUrl::fromLocalFile("/tmp/report data/TEMP/Next").toString()
                          << TrackingPageLink::Next;
    QTest::newRow("prev") << QUrl::fromLocalFile(folder + "prev").toString() << TrackingPageLink::Prev;
    QTest::newRow("last") << QUrl::fromLocalFile(folder + "last").toString() << TrackingPageLink::Last;
    // The whole last part has to be the word; beginning with "next" does not count.
    QTest::newRow("other word") << QUrl::fromLocalFile(folder + "nextpage").toString()
                                << TrackingPageLink::None;
    QTest::newRow("other folder") << QUrl::fromLocalFile("/tmp/other/next").toString()
                                  << TrackingPageLink::None;
    // The path is right but the scheme is not a file's, so it is no paging link.
    QTest::newRow("web") << "http://example.com/tmp/Report Data/temp/next" << TrackingPageLink::None;
}

void TestReportViewer::pagingLinks()
{
    QFETCH(QString, address);
    QFETCH(TrackingPageLink, expected);
    QCOMPARE(trackingPageLink(QUrl(address), QStringLiteral("/tmp/Report Data/temp/")), expected);
}

// Pages count from 0 and hold 50 messages, the size passed by pageAfterLink().
void TestReportViewer::pageAfterLink_data()
{
    QTest::addColumn<TrackingPageLink>("link");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");
    // 100 messages fill pages 0 and 1, so the last is (100 - 1) / 50 = 1; plain 100 / 50 would
    // give an empty page 2.
    QTest::newRow("last of a multiple") << TrackingPageLink::Last << 0 << 100 << 1;
    QTest::newRow("last of 51") << TrackingPageLink::Last << 0 << 51 << 1;
    // An empty report stays on page 0 and does not go to a negative one.
    QTest::newRow("last of none") << TrackingPageLink::Last << 0 << 0 << 0;
    QTest::newRow("prev on the first page") << TrackingPageLink::Prev << 0 << 120 << 0;
    QTest::newRow("prev") << TrackingPageLink::Prev << 2 << 120 << 1;
    // 120 messages make pages 0 to 2, with 20 on the last, so next from page 2 stays there.
    QTest::newRow("next on the last page") << TrackingPageLink::Next << 2 << 120 << 2;
    QTest::newRow("next") << TrackingPageLink::Next << 0 << 120 << 1;
    QTest::newRow("first") << TrackingPageLink::First << 2 << 120 << 0;
}

void TestReportViewer::pageAfterLink()
{
    QFETCH(TrackingPageLink, link);
    QFETCH(int, page);
    QFETCH(int, count);
    QFETCH(int, expected);
    QCOMPARE(trackingPageAfter(link, page, 50, count), expected);
}

void TestReportViewer::linkNumbers()
{
    // A details link with a missing or unreadable number counts as row 0.
    QCOMPARE(detailsLinkRow(QStringLiteral("details:")), 0);
    QCOMPARE(detailsLinkRow(QStringLiteral("details:7")), 7);
    QCOMPARE(detailsLinkRow(QStringLiteral("details:x")), 0);
    QCOMPARE(detailsLinkRow(QStringLiteral("details:-3")), -3); // refused by the viewer's bounds
    // -1 says that the address is no details link at all, which differs from a details link
    // without a number.
    QCOMPARE(detailsLinkRow(QStringLiteral("view:http://a.example/")), -1);
    QCOMPARE(qvclickEventId(QStringLiteral("qvclick:58")), 58);
    // Here -1 also covers a missing or unreadable number, unlike the 0 of a details link.
    QCOMPARE(qvclickEventId(QStringLiteral("qvclick:")), -1);
    QCOMPARE(qvclickEventId(QStringLiteral("qvclick:abc")), -1);
}

// An empty expected value means the address is refused; only http and https addresses with a host
// come back, without their "view:" prefix.
void TestReportViewer::creativeViewAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("http") << "view:http://127.0.0.1:9/content/demo/?m1"
                          << "http://127.0.0.1:9/content/demo/?m1";
    QTest::newRow("https") << "view:https://c.example/?m"
                           << "https://c.example/?m";
    QTest::newRow("script") << "view:javascript:alert(1)"
                            << "";
    QTest::newRow("file") << "view:file:///etc/passwd"
                          << "";
    QTest::newRow("no host") << "view:http:///x"
                             << "";
    // With one "view:" taken off, the rest still begins with "view:" and not with http or https.
    QTest::newRow("hidden twice") << "view:view:javascript:alert(1)"
                                  << "";
}

void TestReportViewer::creativeViewAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(creativeViewAddress(address), expected);
}

namespace {

// A report of two levels: two deployments, each with two domains.
std::shared_ptr<QVReportGroup> twoLevelReport()
{
    auto top = std::make_shared<QVReportGroup>();
    for (int d = 0; d < 2; ++d) {
        auto row = std::make_shared<QVReportSubGroup>();
        // Ids are 7001 and 7002, so row 1 of a link must turn into 7002.
        row->ID = 7001 + d;
        row->Name = QStringLiteral("Deployment %1").arg(d);
        row->SubGroup = std::make_shared<QVReportGroup>();
        for (int m = 0; m < 2; ++m) {
            auto sub = std::make_shared<QVReportSubGroup>();
            // Domain rows have no id of their own; a drill-down can tell them apart only by name.
            // Both deployments have the same two names, so the deployment level is needed as well.
            sub->ID = 0;
            sub->Name = QStringLiteral("mail%1.example").arg(m);
            row->SubGroup->SubGroups.append(sub);
        }
        top->SubGroups.append(row);
    }
    return top;
}

// The order of the groups matches the nesting in twoLevelReport(): the first group describes the
// outer rows, the second the rows inside them.
QVSummaryReportCriteria deploymentThenDomain()
{
    QVSummaryReportCriteria criteria;
    for (const QVRGroupType type : {QVRGroupType::QVGT_DEPLOYMENT, QVRGroupType::QVGT_DOMAIN}) {
        auto group = std::make_shared<QVRGroup>();
        group->GroupType = type;
        criteria.Groups.append(group);
    }
    return criteria;
}

} // namespace

void TestReportViewer::drillDownLevels()
{
    const auto report = twoLevelReport();
    const QVSummaryReportCriteria summary = deploymentThenDomain();
    auto range = std::make_shared<QVRDateRange>();
    range->RangeType = QVRDateRangeType::QVDT_MONTHTODATE;

    // The last number is the column, those before it are row numbers from the outside in: row 1,
    // then its row 0, column 4.
    const DrillLink cell = parseDrillLink(QStringLiteral("drill:1,0,4"));
    QVERIFY(cell.valid && !cell.totalsRow);
    QCOMPARE(cell.column, 4);
    const auto cellCriteria = drillDownCriteria(cell, summary, {}, report.get(), {1, 2}, {1}, range);
    QVERIFY(cellCriteria);
    QCOMPARE(cellCriteria->GroupCriteria.size(), 2);
    QCOMPARE(cellCriteria->GroupCriteria[0]->Operand2, QStringList{QStringLiteral("7002")});
    // Combine tells how a criterion joins the next one, so the last in the list has none.
    QCOMPARE(cellCriteria->GroupCriteria[0]->Combine, QVCombine::QVCM_AND);
    QCOMPARE(cellCriteria->GroupCriteria[1]->Operand2, QStringList{QStringLiteral("mail0.example")});
    QCOMPARE(cellCriteria->GroupCriteria[1]->Combine, QVCombine::QVCM_NONE);
    QCOMPARE(cellCriteria->CreativeIDs, (ArrayOfInt{1, 2}));
    QCOMPARE(cellCriteria->DateRanges.size(), 1);

    // The totals row of deployment 1 uses one level less than its cells.
    const auto rowCriteria = drillDownCriteria(parseDrillLink(QStringLiteral("drillt:1,0,4")), summary, {},
                                               report.get(), {1}, {1}, range);
    QVERIFY(rowCriteria);
    // The link still carries 1,0, but the inner 0 is dropped, leaving deployment 7002 alone. It is
    // now the last criterion, hence no AND.
    QCOMPARE(rowCriteria->GroupCriteria.size(), 1);
    QCOMPARE(rowCriteria->GroupCriteria[0]->Operand2, QStringList{QStringLiteral("7002")});
    QCOMPARE(rowCriteria->GroupCriteria[0]->Combine, QVCombine::QVCM_NONE);
}

void TestReportViewer::drillDownOutsideTheReport()
{
    const auto report = twoLevelReport();
    const QVSummaryReportCriteria summary = deploymentThenDomain();
    // Each level has rows 0 and 1. The links name, in turn, an outer row too high, an inner row
    // too high, three levels where there are two, a row that is no number, no numbers, and a
    // negative row. All must give no criteria rather than criteria for a wrong or wider selection.
    for (const char *link :
         {"drill:2,0,1", "drill:0,5,1", "drill:0,0,0,1", "drill:x,1", "drill:", "drill:-1,0"})
        QVERIFY2(!drillDownCriteria(parseDrillLink(QLatin1String(link)), summary, {}, report.get(), {}, {},
                                    nullptr),
                 link);
    // A valid link without any report behind it must also give nothing, without using the null
    // pointer.
    QVERIFY(!drillDownCriteria(parseDrillLink(QStringLiteral("drill:0,1")), summary, {}, nullptr, {}, {},
                               nullptr));
}

void TestReportViewer::spamScoreTitleBeforeShowing()
{
    const QString path = writePage(QStringLiteral("SAreport.htm"), "<html><body>score</body></html>");
    TfrmReport viewer;
    viewer.IsSpamScore = true;
    viewer.Navigate(path);
    // Read straight after Navigate, without waiting for the page or showing the viewer, so the
    // title cannot depend on the load.
    QCOMPARE(viewer.lblTitle()->text(), QStringLiteral("Spam Score Report"));
}

void TestReportViewer::pageRunsNoScriptAndLoadsFromTheReportFolderOnly()
{
    TfrmReport viewer;
    QVERIFY(!viewer.page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    QVERIFY(!viewer.page()->settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));

    // Lies in the data root and not in the viewer's temp folder, so it must be refused although it
    // exists and can be read.
    const QString outside = m_data.filePath(QStringLiteral("outside.htm"));
    QFile file(outside);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><body>outside</body></html>");
    file.close();
    viewer.Navigate(outside);
    // An empty address shows that the refused file was never taken as the current page.
    QVERIFY(viewer.shownUrl().isEmpty());

    // The script would change the title to "ran", so the title tells whether it was run.
    const QString path = writePage(QStringLiteral("qtreport.htm"),
                                   "<html><head><meta charset=\"utf-8\"></head><body><p id=\"t\">x</p>"
                                   "<script>document.title='ran'</script></body></html>");
    viewer.Navigate(path);
    // Without a finished load the title check below would pass merely because the script had had
    // no chance to run.
    QVERIFY(waitLoaded(viewer));
    QCOMPARE(viewer.shownUrl(), QUrl::fromLocalFile(path));
    QVERIFY(viewer.page()->title() != QLatin1String("ran"));

    // A clicked web address goes to the system's browser and the page stays; a mail address does not.
    const auto link = QWebEnginePage::NavigationTypeLinkClicked;
    QVERIFY(!viewer.page()->navigationRequested(QUrl(QStringLiteral("https://example.com/a b")), link, true));
    QVERIFY(!viewer.page()->navigationRequested(QUrl(QStringLiteral("mailto:a@b.example")), link, true));
    // Exactly one entry, with the space encoded as %20: the mail address was neither opened nor
    // passed on.
    QCOMPARE(m_opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/a%20b"))});
}

void TestReportViewer::savedPageGetsHtmlExtension()
{
    // The escapes are the UTF-8 bytes of a word with two non-ASCII letters. The literal is split
    // before its final "e", which would otherwise be read as another digit of the hex escape.
    const QString path = writePage(QStringLiteral("qtreport.htm"),
                                   "<html><head><meta charset=\"utf-8\"></head><body>Gr\xc3\xbc\xc3\x9f"
                                   "e</body></html>");
    TfrmReport viewer;
    viewer.IsQuickTotals = true;
    viewer.Navigate(path);
    QVERIFY(waitLoaded(viewer));
    const QString chosen = m_data.filePath(QStringLiteral("saved"));
    // Queued before the click, because the click itself asks for the file name.
    answerFileDialog(chosen);
    viewer.btnSavehtml()->click();
    // The name was given without an extension, so "saved" has to become "saved.html". It is opened
    // right after the click, so saving must be complete by then.
    QFile saved(chosen + QStringLiteral(".html"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    QVERIFY2(text.contains(QString::fromUtf8("Gr\xc3\xbc\xc3\x9f"
                                             "e")),
             qPrintable(text));
    // The saved page must still name its encoding, or a browser could misread the non-ASCII
    // letters.
    QVERIFY(text.contains(QLatin1String("charset"), Qt::CaseInsensitive));
}

void TestReportViewer::saveWithoutDocument()
{
    TfrmReport viewer;
    // Answers the message that the click brings up, as no page was ever loaded into this viewer.
    ModalSeam::queueResult(ModalResult::Ok);
    viewer.btnSavehtml()->click();
    QCOMPARE(ModalSeam::lastShown().text.trimmed(), QStringLiteral("Document not loaded"));
}

void TestReportViewer::printGoesThroughTheDialog()
{
    const QString path = writePage(QStringLiteral("qtreport.htm"), "<html><body>print me</body></html>");
    TfrmReport viewer;
    viewer.Navigate(path);
    QVERIFY(waitLoaded(viewer));

    // Cancelled: nothing printed.
    ModalSeam::queueAction([](QDialog *dialog) {
        QVERIFY(qobject_cast<QPrintDialog *>(dialog));
        dialog->reject();
    });
    viewer.XPButton1()->click();
    QCOMPARE(ModalSeam::shownCount(), 1);

    // Printed to a file chosen in the dialog.
    const QString pdf = m_data.filePath(QStringLiteral("report.pdf"));
    ModalSeam::queueAction([pdf](QDialog *dialog) {
        auto *print = qobject_cast<QPrintDialog *>(dialog);
        QVERIFY(print);
        // The file field of the dialog, where a user types it.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
        QVERIFY(name);
        // Giving a file name makes the dialog's printer write to that file, so no real printer is
        // needed.
        name->setText(pdf);
        dialog->accept();
    });
    // Connected before the click, so that the end of printing cannot be missed.
    QSignalSpy done(viewer.page(), &QWebEnginePage::pdfPrintingFinished);
    viewer.XPButton1()->click();
    QVERIFY(done.wait(20000));
    // The size is 0 for a missing file too, so this covers both no output and empty output.
    QVERIFY(QFileInfo(pdf).size() > 0);
}

void TestReportViewer::exportWritesAWorkbookAndOpensIt()
{
    QStringList written;
    // Stands in for the real export: it records the name and leaves an empty file there,
    // truncating one that exists.
    quickTotalsViewerHooks().exportToWorkbook = [&](const QString &name) {
        written.append(name);
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    TfrmReport viewer;
    viewer.IsQuickTotals = true;
    // Whatever the name typed, the workbook is a .xlsx file; one that is there already is replaced.
    const QString old = m_data.filePath(QStringLiteral("report.xlsx"));
    QFile existing(old);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    // "book" becomes book.xlsx, "report.xls" becomes report.xlsx, which already exists, and
    // "sheet.xlsx" stays as it is.
    for (const char *typed : {"book", "report.xls", "sheet.xlsx"}) {
        answerFileDialog(m_data.filePath(QLatin1String(typed)));
        viewer.btnexport()->click();
    }
    QCOMPARE(written, (QStringList{m_data.filePath(QStringLiteral("book.xlsx")), old,
                                   m_data.filePath(QStringLiteral("sheet.xlsx"))}));
    // The file held three bytes before; size 0 shows that the export really wrote over it.
    QCOMPARE(QFileInfo(old).size(), 0);
    QCOMPARE(m_started.size(), 3);
    // Index 1 is the second export, the one that replaced the existing file.
    QCOMPARE(m_started[1].first, QStringLiteral("xdg-open"));
    QCOMPARE(m_started[1].second, QStringList{QUrl::fromLocalFile(old).toString()});

    cancelFileDialog();
    viewer.btnexport()->click();
    // Cancelling the file dialog must not reach the export hook, so the count stays at three.
    QCOMPARE(written.size(), 3);
    // The hook refers to the local list, and cleanup() of this class does not clear the hooks, so
    // it is removed here.
    quickTotalsViewerHooks() = {};
}

void TestReportViewer::emailStartsTheMailProgramWithArguments()
{
    TfrmReport viewer;
    viewer.IsQuickTotals = true;
    viewer.btnEmail()->click();
    QCOMPARE(m_started.size(), 1);
    QCOMPARE(m_started[0].first, QStringLiteral("xdg-email"));
    const QStringList args = m_started[0].second;
    // Takes the argument after the option. If the option is missing, indexOf gives -1 and this
    // reads the first argument, which then fails the comparison.
    QCOMPARE(args.value(args.indexOf(QStringLiteral("--subject")) + 1), QStringLiteral("QuickTotals Report"));
    // The viewer never navigated, so the attachment's path comes from the kind of report and not
    // from a loaded page.
    QCOMPARE(args.value(args.indexOf(QStringLiteral("--attach")) + 1),
             TfrmReport::tempFolder() + QStringLiteral("qtreport.htm"));
    // The mail address is only the fallback, so it must stay unused when the program starts.
    QVERIFY(m_opened.isEmpty());
}

void TestReportViewer::emailFallsBackToMailAddress()
{
    // With the starter reporting failure, the viewer has to turn to the address opener instead.
    m_startResult = false;
    TfrmReport viewer;
    viewer.IsQuickTotals = true;
    viewer.btnEmail()->click();
    QCOMPARE(m_opened.size(), 1);
    const QUrl mail = m_opened[0];
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    // Decoded fully because the space in the subject may be percent-encoded in the address.
    QCOMPARE(QUrlQuery(mail).queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
             QStringLiteral("QuickTotals Report"));
}

void TestReportViewer::spamScoreHookOpensOneViewer()
{
    // Fills in the module hooks; the spam score hook is checked right after, before it is called.
    registerReportsModules();
    QVERIFY(moduleHooks().showSpamScoreReport);
    const QString path = writePage(QStringLiteral("SAreport.htm"), "<html><body>score</body></html>");
    QString title;
    // This and the -1 below are values that fail the final checks, so an action that never ran
    // cannot pass.
    bool exportShown = true;
    int nested = -1;
    ModalSeam::queueAction([&](QDialog *dialog) {
        auto *viewer = qobject_cast<TfrmReport *>(dialog);
        QVERIFY(viewer);
        title = viewer->lblTitle()->text();
        // Visibility means something only while the dialog is shown, so it is read inside the
        // action.
        exportShown = viewer->btnexport()->isVisible() || viewer->btnEmail()->isVisible();
        // A second request while this one is up opens nothing.
        const qsizetype before = ModalSeam::shownCount();
        moduleHooks().showSpamScoreReport(nullptr, path);
        nested = int(ModalSeam::shownCount() - before);
        dialog->accept();
    });
    // Returns only after the dialog has been accepted, so the recorded values can be compared
    // without waiting.
    moduleHooks().showSpamScoreReport(nullptr, path);
    QCOMPARE(title, QStringLiteral("Spam Score Report"));
    QVERIFY(!exportShown);
    QCOMPARE(nested, 0);
    // The global viewer pointer must be empty again after closing.
    QVERIFY(!frmReport);
}

// The .moc include that follows supplies the meta-object code, which a Q_OBJECT class defined in a
// .cpp file needs.
QV_WEBENGINE_TEST_MAIN(TestReportViewer)
#include "tst_reportviewer.moc"
