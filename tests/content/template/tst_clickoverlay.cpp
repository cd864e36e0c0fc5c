// The click report's criteria and the overlay page built from its answer.

#include "content/template/ClickOverlay.h"

#include "foundation/Json.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTest>

using namespace QVWebServices;

namespace {

// Builds a report answer that holds only totals. The text and numeric lists are filled in step, so
// an index means the same column in both.
std::shared_ptr<QVReportGroup> reportOf(const QList<double> &totals)
{
    auto report = std::make_shared<QVReportGroup>();
    for (const double total : totals) {
        // QString::number ignores the default locale, so the test with the German locale changes
        // only what the overlay writes and not its input.
        report->Totals.append(QString::number(total));
        report->TotalsNumeric.append(total);
    }
    return report;
}

// Sets only the id and the name; the other fields of the event keep their defaults.
std::shared_ptr<QVEvent> action(qint32 id, const QString &name)
{
    auto e = std::make_shared<QVEvent>();
    e->ID = id;
    e->Name = name;
    return e;
}

// The trailing slash is needed, because script paths such as js/overlay.js are appended directly
// to the base.
const QString httpsBase = QStringLiteral("https://ws.ex/qvws/");

} // namespace

// Follows the overlay from request to page: clickReportCriteria fills a list of ids and a map of
// names, clickOverlayObject combines these with the report's totals into JSON, and
// BuildClickOverlay puts that JSON and its scripts into the template. Ids and totals belong
// together by index, so their order must not change on the way.
class TestClickOverlay : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and each data row. It fixes the decimal point in expected
    // texts such as 25.00% and undoes the German locale set by one of the tests.
    void init() { QLocale::setDefault(QLocale::c()); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }
    void criteria();
    void criteriaWithDeploymentsAndRange();
    void object_data();
    void object();
    void decimalSeparatorOfTheUser();
    void hostileNamesStayInsideTheirStrings_data();
    void hostileNamesStayInsideTheirStrings();
    void page_data();
    void page();
    void scriptsOnlyOverHttps_data();
    void scriptsOnlyOverHttps();
};

void TestClickOverlay::criteria()
{
    // The five events are treated differently: 7 and 120 get columns of their own, 54 and the
    // template's own id 130 are counted in the first column, and 99 is left out.
    const ArrayOfQVEvent events = {action(54, "Sent"), action(7, "Viewed: Spring"), action(120, "Link"),
                                   action(130, "Own template"), action(99, "System")};
    // Both are filled by the call. Index 0 of the ids stands for the first column, so ids[2] is
    // 120 and Columns[2] counts event 120.
    ArrayOfInt ids;
    QMap<qint32, QString> names;
    const auto criteria = clickReportCriteria(events, 5, 130, {}, nullptr, ids, names);
    QCOMPARE(ids, (ArrayOfInt{0, 7, 120}));
    // Of the two events with a column only the "Viewed: " one is named here; the overlay later
    // turns that prefix into "ViewLink:".
    QCOMPARE(names, (QMap<qint32, QString>{{7, "Viewed: Spring"}}));
    QCOMPARE(criteria->Columns.size(), 3);
    QCOMPARE(criteria->Columns.at(0)->Expression.at(0)->Operand->EventIDs, (ArrayOfInt{54, 58, 130}));
    QCOMPARE(criteria->Columns.at(2)->Expression.at(0)->Operand->EventIDs, (ArrayOfInt{120}));
    QCOMPARE(criteria->Columns.at(1)->Expression.at(0)->Operand->CountType,
             QVRCountType::QVCT_UNIQUEMESSAGES);
    QCOMPARE(criteria->Groups.at(0)->GroupType, QVRGroupType::QVGT_CREATIVE);
    QCOMPARE(criteria->GroupCriteria.size(), 2);
    QCOMPARE(criteria->GroupCriteria.at(0)->Operand1->GroupType, QVRGroupType::QVGT_TEMPLATE);
    QCOMPARE(criteria->GroupCriteria.at(0)->Operand2, QStringList{"130"});
    // Without deployments the template filter comes first and the second slot is a null pointer,
    // so code that walks the list has to check its entries.
    QVERIFY(!criteria->GroupCriteria.at(1));
    QCOMPARE(criteria->CreativeIDs, ArrayOfInt{5});
    const auto &range = criteria->DateRanges.at(0);
    QCOMPARE(range->RangeType, QVRDateRangeType::QVDT_BETWEEN);
    // The end of the range was taken from the clock during the call, a moment earlier, hence a
    // tolerance instead of equality.
    QVERIFY(qAbs(range->Date2.secsTo(QDateTime::currentDateTime())) < 60);
    // Compared with the range's own end and not with today, so a run across midnight still passes.
    // addMonths stops at the last valid day, for example 28 or 29 February for 31 March.
    QCOMPARE(range->Date1.date(), range->Date2.date().addMonths(-1));
}

void TestClickOverlay::criteriaWithDeploymentsAndRange()
{
    ArrayOfInt ids;
    QMap<qint32, QString> names;
    auto range = std::make_shared<QVRDateRange>();
    range->RangeType = QVRDateRangeType::QVDT_TODAY;
    // With no events only the first column remains, so the ids hold just 0.
    const auto criteria = clickReportCriteria({}, 5, 9, {3, 4}, range, ids, names);
    QCOMPARE(ids, ArrayOfInt{0});
    // Given deployments, their filter moves to the front and is joined by AND to the template
    // filter, which closes the chain with QVCM_NONE.
    const auto &deployments = criteria->GroupCriteria.at(0);
    QCOMPARE(deployments->Operand1->GroupType, QVRGroupType::QVGT_DEPLOYMENT);
    QCOMPARE(deployments->Operator, QVSQLOperator::QVSQ_IN);
    QCOMPARE(deployments->Operand2, (QStringList{"3", "4"}));
    QCOMPARE(deployments->Combine, QVCombine::QVCM_AND);
    QCOMPARE(criteria->GroupCriteria.at(1)->Operator, QVSQLOperator::QVSQ_EQUAL);
    QCOMPARE(criteria->GroupCriteria.at(1)->Combine, QVCombine::QVCM_NONE);
    // Comparing shared pointers compares identity, so the caller's range object itself must be in
    // the list and not a copy of it.
    QCOMPARE(criteria->DateRanges, ArrayOfQVRDateRange{range});
}

void TestClickOverlay::object_data()
{
    QTest::addColumn<QList<double>>("totals");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("expected");

    // Shares are taken of the first total: 50 of 200 is 25.00% and 10 of 200 is 5.00%. The first
    // total gets no key itself. Because the template is also called Spring, that view appears
    // under four bare spellings as well as its full name.
    QTest::newRow("example")
        << QList<double>{200, 50, 10} << "Spring"
        << "{\"viewlink\":\"25.00%\",\"Viewlink\":\"25.00%\",\"ViewLink\":\"25.00%\","
           "\"viewLink\":\"25.00%\",\"ViewLink:Spring\":\"25.00%\",\"LogEvent:120\":\"5.00%\"}";
    // With no template name to match, the four bare keys are gone and only the full
    // ViewLink:Spring key is left for that event.
    QTest::newRow("empty template name") << QList<double>{200, 50, 10} << ""
                                         << "{\"ViewLink:Spring\":\"25.00%\",\"LogEvent:120\":\"5.00%\"}";
    // The list has a first total but none for ids 7 and 120, so these get no key at all. An empty
    // list, in the next row, gives N/A for them instead.
    QTest::newRow("one total") << QList<double>{200} << "Spring"
                               << "{}";
    // The writer escapes "/", which reads back as itself.
    QTest::newRow("no totals")
        << QList<double>{} << "Spring"
        << "{\"viewlink\":\"N\\/A\",\"Viewlink\":\"N\\/A\",\"ViewLink\":\"N\\/A\","
           "\"viewLink\":\"N\\/A\",\"ViewLink:Spring\":\"N\\/A\",\"LogEvent:120\":\"N\\/A\"}";
}

void TestClickOverlay::object()
{
    QFETCH(QList<double>, totals);
    QFETCH(QString, templateName);
    const auto report = reportOf(totals);
    QTEST(clickOverlayObject(report.get(), {0, 7, 120}, {{7, "Viewed: Spring"}}, templateName), "expected");
}

void TestClickOverlay::decimalSeparatorOfTheUser()
{
    // The percentage follows the default locale: 1 of 3 is rounded to two places and written with
    // a comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto report = reportOf({3, 1});
    QCOMPARE(clickOverlayObject(report.get(), {0, 120}, {}, "x"),
             QStringLiteral("{\"LogEvent:120\":\"33,33%\"}"));
}

// The object sits in an inline script, where the HTML parser looks for tags before JavaScript sees
// a string. A closing script tag would end the element even inside quotes, and a comment opener
// followed by a script tag would make the parser pass over the real end tag.
void TestClickOverlay::hostileNamesStayInsideTheirStrings_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("script end") << "Viewed: </script><script>alert(1)</script>";
    QTest::newRow("comment opener") << "Viewed: <!--<script>";
    QTest::newRow("quotes") << "Viewed: a'b\"c\\d";
    QTest::newRow("line breaks") << "Viewed: a\r\n\u2028b";
    QTest::newRow("entity") << "Viewed: &lt;&amp;";
}

void TestClickOverlay::hostileNamesStayInsideTheirStrings()
{
    QFETCH(QString, name);
    const auto report = reportOf({4, 1});
    const std::optional<QString> page =
        BuildClickOverlay(report.get(), {0, 7}, "<html><head></head></html>", {{7, name}}, "", httpsBase);
    QVERIFY(page);
    // 15 is the length of the marker text, so start points at the opening brace of the object.
    const qsizetype start = page->indexOf(QLatin1String("var someJson = ")) + 15;
    const qsizetype end = page->indexOf(QLatin1String(";</script>"), start);
    const QString object = page->mid(start, end - start);
    // These characters must not occur in raw form anywhere in the object. The parse further down
    // shows that they were escaped and not dropped.
    for (const char *unsafe : {"<", ">", "&", "\n", "\r"})
        QVERIFY2(!object.contains(QLatin1String(unsafe)), unsafe);
    // One inline script and three script files make four end tags; a name that brought its own
    // would raise the count.
    QCOMPARE(page->count(QLatin1String("</script>")), 4);
    // Latin-1 cannot hold U+2028, so a separator left unescaped would be lost here and the
    // comparison of the name would fail.
    const std::unique_ptr<TJSONbase> parsed = ParseJSON(object.toLatin1());
    QVERIFY(parsed);
    // The name is copied first because replace changes the string it is called on.
    QCOMPARE(parsed->GetName(0),
             QString(name).replace(QLatin1String("Viewed: "), QLatin1String("ViewLink:")));
    QCOMPARE(parsed->GetField(parsed->GetName(0))->GetValue().toString(), QStringLiteral("25.00%"));
}

// The columns describe the text around the inserted parts: the prologue stands before the policy,
// "before" lies between the policy and the script block, and "after" follows the block.
void TestClickOverlay::page_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("prologue"); // what stays before the policy
    // The opening head tag is replaced by the one that starts the block and so becomes lower case,
    // while the closing tag keeps its spelling.
    QTest::newRow("head") << "<html><HEAD><title>t</title></HEAD><body>b</body></html>"
                          << "<html>"
                          << "<title>t</title></HEAD><body>b</body></html>"
                          << "";
    // A page without a head gets one right after its html tag: the block opens it, and the closing
    // tag is added at the start of "after".
    QTest::newRow("html only") << "<HTML><body>b</body></HTML>"
                               << "<html>"
                               << "</head><body>b</body></HTML>"
                               << "";
    // The doctype must stay ahead of the policy, since a browser that meets an element first falls
    // back to quirks mode.
    QTest::newRow("doctype and comments")
        << "<!-- a -->\n<!DOCTYPE html>\n<!-- b --><html><head></head></html>"
        << "<html>"
        << "</head></html>"
        << "<!-- a -->\n<!DOCTYPE html>\n<!-- b -->";
    // A template's script before its head runs after the policy all the same.
    QTest::newRow("script before head") << "<html><script>x()</script><head></head></html>"
                                        << "<html><script>x()</script>"
                                        << "</head></html>"
                                        << "";
}

void TestClickOverlay::page()
{
    QFETCH(QString, html);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, prologue);
    const auto report = reportOf({2, 1});
    const std::optional<QString> page = BuildClickOverlay(report.get(), {0, 120}, html, {}, "t", httpsBase);
    QVERIFY(page);
    // The nonce is random, so it is read from the page and then used to build the expected text.
    // Its 24 Base64 characters without padding carry 18 bytes.
    const QRegularExpressionMatch nonceMatch =
        QRegularExpression(QStringLiteral("'nonce-([A-Za-z0-9+/]{24})'")).match(*page);
    QVERIFY2(nonceMatch.hasMatch(), qPrintable(*page));
    const QString nonce = nonceMatch.captured(1);
    // Under this policy a browser runs only scripts that carry the nonce. A policy in a meta tag
    // does not affect what stands above it, which is why it goes in front of the html tag.
    const QString policy = QStringLiteral("<meta http-equiv=\"Content-Security-Policy\" content=\"script-src "
                                          "'nonce-%1'; object-src 'none'\">")
                               .arg(nonce);
    // The order counts, as scripts run in document order: the data is defined first, then jQuery,
    // its plugin, and last the overlay that comes after both. A single arg call fills all the
    // places marked %1.
    const QString block = QStringLiteral("<head><script type=\"text/javascript\" nonce=\"%1\">var someJson = "
                                         "{\"LogEvent:120\":\"50.00%\"};"
                                         "</script><script type=\"text/javascript\" nonce=\"%1\" "
                                         "src=\"https://ws.ex/qvws/js/jquery.min.js\">"
                                         "</script><script type=\"text/javascript\" nonce=\"%1\" "
                                         "src=\"https://ws.ex/qvws/js/jquery.qtip.min.js\">"
                                         "</script><script type=\"text/javascript\" nonce=\"%1\" "
                                         "src=\"https://ws.ex/qvws/js/overlay.js\">"
                                         "</script>")
                              .arg(nonce);
    QCOMPARE(*page, prologue + policy + before + block + after);
    // Each page has a nonce of its own.
    QVERIFY(!BuildClickOverlay(report.get(), {0, 120}, html, {}, "t", httpsBase)->contains(nonce));

    const QString plain = QStringLiteral("<p>no head</p>");
    // With neither a head nor an html tag the page comes back unchanged. It still has a value,
    // unlike the result for a refused base address.
    QCOMPARE(*BuildClickOverlay(report.get(), {0, 120}, plain, {}, "t", httpsBase), plain);
}

// The scheme decides, in any case of letters. A base with no scheme is refused as well, because it
// would be resolved against wherever the page is shown.
void TestClickOverlay::scriptsOnlyOverHttps_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://ws.ex/qvws/" << true;
    QTest::newRow("https capitals") << "HTTPS://ws.ex/qvws/" << true;
    QTest::newRow("http") << "http://ws.ex/qvws/" << false;
    QTest::newRow("no scheme") << "ws.ex/qvws/" << false;
    QTest::newRow("javascript") << "javascript:alert(1)//" << false;
    QTest::newRow("file") << "file:///tmp/" << false;
    QTest::newRow("empty") << "" << false;
}

void TestClickOverlay::scriptsOnlyOverHttps()
{
    QFETCH(QString, base);
    QFETCH(bool, allowed);
    const auto report = reportOf({2, 1});
    const std::optional<QString> page =
        BuildClickOverlay(report.get(), {0, 120}, "<html><head></head></html>", {}, "t", base);
    // A refused base gives no page at all, not a page without its scripts, so a caller has to test
    // the optional before using it.
    QCOMPARE(page.has_value(), allowed);
}

QTEST_GUILESS_MAIN(TestClickOverlay)
#include "tst_clickoverlay.moc"
