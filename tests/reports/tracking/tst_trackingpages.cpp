/*
 * Checks, without a server or a window, the functions that turn tracking records and message
 * details into lines of HTML, write those lines to a file and build the report's criteria. Small
 * helpers supply a record, the name lists and a page description, and each test changes only what
 * it is about. Most checks compare exact markup or the position of a line, so a change to the
 * generated HTML has to be matched here. The last tests cover the operator order, the date ranges
 * and the two ways a selection is toggled.
 */
#include "reports/tracking/TrackingCriteria.h"
#include "reports/tracking/TrackingPages.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace QVWebServices;

namespace {

// By default there is one event flag although pageOf asks for two events, so tests using the
// default also pass a flag list shorter than the event list.
std::shared_ptr<QVDetailRecord> record(qint32 creativeId, qint32 senderId, const QString &email,
                                       const QList<bool> &events = {true})
{
    auto r = std::make_shared<QVDetailRecord>();
    r->DeploymentID = 7001;
    r->RecipientID = 500001;
    r->CreativeID = creativeId;
    r->SenderID = senderId;
    r->RecipientEmail = email;
    r->MessageID = QStringLiteral("m-%1").arg(creativeId);
    r->Events = events;
    r->Latest = QDateTime(QDate(2026, 12, 3), QTime(10, 30));
    return r;
}

// Only creatives 1 and 2 and user 1 have names; rowNamesAndActions uses IDs outside these lists on
// purpose.
TrackingLookups lookups()
{
    TrackingLookups l;
    l.creativeNames = {{1, QStringLiteral("Spring newsletter")}, {2, QStringLiteral("Event invitation")}};
    l.userNames = {{1, QStringLiteral("Dana Demo")}};
    l.eventNames = {{58, QStringLiteral("Message Opened")}, {54, QStringLiteral("Any Click")}};
    return l;
}

// The count is the size of the whole report and need not match the records passed, which are those
// of one page.
TrackingPage pageOf(const ArrayOfQVDetailRecord &records, qint32 pageIndex, qint32 count)
{
    TrackingPage page;
    page.pageIndex = pageIndex;
    page.pageSize = 50;
    page.recordCount = count;
    // Only the address is kept, so the caller's list must live as long as the page; the tests hold
    // it in a local variable.
    page.records = &records;
    // The flags in a record's Events are read in this order: the first belongs to 58, the second
    // to 54.
    page.detailEventIds = {58, 54};
    page.contentUrl = QStringLiteral("http://127.0.0.1:9/content/demo/");
    return page;
}

QString pagingText(const QStringList &lines)
{
    // The first paging row: from its opening cell to the row's end.
    const qsizetype start = lines.indexOf(QStringLiteral("<tr><td colspan=\"4\" align=\"right\">"));
    const qsizetype end = lines.indexOf(QStringLiteral("</tr>"), start);
    return lines.mid(start, end - start + 1).join(QLatin1Char('\n'));
}

} // namespace

class TestTrackingPages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void paging_data();
    void paging();
    void noRecordsHasOnlyTitleAndHeader();
    void rowNamesAndActions();
    void hostileTextsStayText();
    void detailsPageShowsHtmlInAClosedFrame();
    void writtenAsUtf8Lines();
    void criteriaConditions();
    void userDefinedRangeCoversWholeDays();
    void toggles();
};

void TestTrackingPages::paging_data()
{
    QTest::addColumn<int>("pageIndex");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("results");
    QTest::addColumn<bool>("backLinks");
    QTest::addColumn<bool>("forwardLinks");
    // The first number is index * 50 + 1 and the second the smaller of index * 50 + 50 and the
    // count. With no rows that gives 1 and 0.
    QTest::newRow("none") << 0 << 0 << "Results 1 - 0 of 0" << false << false;
    // A full page with nothing after it must not offer a next page.
    QTest::newRow("exactly 50") << 0 << 50 << "Results 1 - 50 of 50" << false << false;
    QTest::newRow("51, first page") << 0 << 51 << "Results 1 - 50 of 51" << false << true;
    // One row on the second page: 1 * 50 + 1 = 51, and the smaller of 100 and 51 is 51.
    QTest::newRow("51, second page") << 1 << 51 << "Results 51 - 51 of 51" << true << false;
    QTest::newRow("middle page") << 1 << 170 << "Results 51 - 100 of 170" << true << true;
}

void TestTrackingPages::paging()
{
    QFETCH(int, pageIndex);
    QFETCH(int, count);
    QFETCH(QString, results);
    QFETCH(bool, backLinks);
    QFETCH(bool, forwardLinks);
    // The paging row depends on index and count alone, so no records are needed.
    const ArrayOfQVDetailRecord records;
    const QStringList lines = trackingPageLines(pageOf(records, pageIndex, count), lookups());
    const QString paging = pagingText(lines);
    // The two spaces pin down the end of the total; without them "of 51" would also match "of
    // 510".
    QVERIFY2(paging.contains(results + QStringLiteral("&nbsp;&nbsp;")), qPrintable(paging));
    QCOMPARE(paging.contains(QLatin1String("href=\"first\"")), backLinks);
    QCOMPARE(paging.contains(QLatin1String("href=\"prev\"")), backLinks);
    QCOMPARE(paging.contains(QLatin1String("href=\"next\"")), forwardLinks);
    QCOMPARE(paging.contains(QLatin1String("href=\"last\"")), forwardLinks);
    // The paging row is written above and below the results.
    QCOMPARE(lines.join(QLatin1Char('\n')).count(results), 2);
}

void TestTrackingPages::noRecordsHasOnlyTitleAndHeader()
{
    const ArrayOfQVDetailRecord records;
    const QString page = trackingPageLines(pageOf(records, 0, 0), lookups()).join(QLatin1Char('\n'));
    QVERIFY(page.contains(QLatin1String("Message Tracking Results")));
    QVERIFY(page.contains(QLatin1String("Date/Time")));
    QVERIFY(!page.contains(QLatin1String("details:")));
    QVERIFY(!page.contains(QLatin1String("mailto:")));
}

void TestTrackingPages::rowNamesAndActions()
{
    // The second row's creative and sender are not in the lists: empty names, not the first row's.
    const ArrayOfQVDetailRecord records{record(1, 1, QStringLiteral("a@b.example"), {true, true}),
                                        record(99, 42, QStringLiteral("c@d.example"), {false, true})};
    const QStringList lines = trackingPageLines(pageOf(records, 0, 2), lookups());
    // indexOf with an expression has to match the whole line, hence the trailing ".*". This finds
    // the first line of the first row.
    const qsizetype first = lines.indexOf(
        QRegularExpression(QStringLiteral("<tr bgcolor=\"#EDEDED\"><td valign=\"top\" align=\"left\">.*")));
    // Also rules out -1, so the offsets below start from a line that was found.
    QVERIFY(first > 0);
    QVERIFY(lines[first].endsWith(QLatin1String("\">Spring newsletter</a></td>")));
    QCOMPARE(lines[first + 1], QStringLiteral("<td valign=\"top\" align=\"left\">Dana Demo</td>"));
    // Both flags are set, so both names appear, in the order of the page's event IDs.
    QVERIFY(lines[first + 2].endsWith(QLatin1String("<br>Message Opened, Any Click</td>")));
    // The link carries the row's index within the page, counted from 0, not the record's own ID.
    QVERIFY(lines[first + 3].contains(QLatin1String("href=\"details:0\"")));
    // Each row takes four lines: creative, sender, time with events, and details. The second row
    // therefore starts four lines on, with the other background colour.
    QVERIFY2(lines[first + 4].startsWith(QLatin1String("<tr bgcolor=\"F5F5F5\">")),
             qPrintable(lines[first + 4]));
    QVERIFY(lines[first + 4].endsWith(QLatin1String("\"></a></td>")));
    QCOMPARE(lines[first + 5], QStringLiteral("<td valign=\"top\" align=\"left\"></td>"));
    // The flags are {false, true}, so only the second event's name is written.
    QVERIFY(lines[first + 6].endsWith(QLatin1String("<br>Any Click</td>")));
    QVERIFY(lines[first + 7].contains(QLatin1String("href=\"details:1\"")));
}

// Puts markup into each kind of text the page shows: looked-up names, record fields and criteria.
// The numbers in the alerts differ, so the printed page shows which text came through unescaped.
void TestTrackingPages::hostileTextsStayText()
{
    TrackingLookups l = lookups();
    l.creativeNames[1] = QStringLiteral("<script>alert(1)</script> & \"more\"");
    l.userNames[1] = QStringLiteral("<img src=x onerror=alert(2)>");
    l.eventNames[58] = QStringLiteral("</td><script>");
    auto r = record(1, 1, QStringLiteral("x\"onmouseover=\"alert(3)@b.example"));
    r->MessageID = QStringLiteral("\"><script>alert(4)</script>");
    const ArrayOfQVDetailRecord records{r};
    TrackingPage page = pageOf(records, 0, 1);
    // The criteria are printed as well, so the same names have to be escaped in a second place.
    page.criteria.userNames = {l.userNames[1]};
    page.criteria.creativeNames = {l.creativeNames[1]};
    page.criteria.advancedQuery = QStringLiteral("Where <b>x</b>");
    const QString html = trackingPageLines(page, l).join(QLatin1Char('\n'));
    QVERIFY2(!html.contains(QLatin1String("<script"), Qt::CaseInsensitive), qPrintable(html));
    QVERIFY(!html.contains(QLatin1String("<img")));
    QVERIFY(!html.contains(QLatin1String("<b>x")));
    QVERIFY(html.contains(QLatin1String("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;more&quot;")));
    // Every attribute value stays one attribute: no quote from a text ends it.
    const QRegularExpression attribute(QStringLiteral("href=\"([^\"]*)\""));
    // A raw < or space inside an href value would mean that a text was inserted without being
    // encoded.
    for (auto it = attribute.globalMatch(html); it.hasNext();) {
        const QString value = it.next().captured(1);
        QVERIFY2(!value.contains(QLatin1Char('<')) && !value.contains(QLatin1Char(' ')), qPrintable(value));
    }
    // In the address the quote becomes %22, = becomes %3D and the brackets %28 and %29, while the
    // @ stays readable.
    QVERIFY(html.contains(QLatin1String("href=\"mailto:x%22onmouseover%3D%22alert%283%29@b.example\"")));
    // The message ID follows the question mark percent-encoded, so its leading "> cannot end the
    // attribute.
    QVERIFY(html.contains(QLatin1String("href=\"view:http://127.0.0.1:9/content/demo/?%22%3E%3Cscript%3E")));
}

void TestTrackingPages::detailsPageShowsHtmlInAClosedFrame()
{
    QVRMessageDetails details;
    details.ToAlias = QStringLiteral("Anna <Berg>");
    details.ToEmail = QStringLiteral("anna@b.example");
    details.FromAlias = QStringLiteral("Demo");
    details.FromEmail = QStringLiteral("news@demo.example");
    details.MessageID = QStringLiteral("m1");
    // Holds a script, an event handler and a "> that would end the attribute early if quotes were
    // left as they are.
    details.HtmlTemplate = QStringLiteral("<p onclick=\"x\">Hi</p><script>alert(1)</script>\"><b>out</b>");
    details.TextTemplate = QStringLiteral("Hi <there>");
    details.DeploymentInfo = std::make_shared<QVRDeploymentInfo>();
    details.DeploymentInfo->Finished = QDateTime(QDate(2026, 12, 1), QTime(0, 0));
    auto entry = std::make_shared<QVREventLog>();
    entry->EventName = QStringLiteral("Opened <now>");
    entry->EventTime = QDateTime(QDate(2026, 12, 2), QTime(8, 0));
    // The same entry twice gives two log rows, enough to see both background colours.
    details.EventHistory = {entry, entry};
    const QStringList lines = detailsPageLines(details);
    const QString html = lines.join(QLatin1Char('\n'));
    QVERIFY(!html.contains(QLatin1String("<script"), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QLatin1String("<b>out")));
    // An empty sandbox attribute grants the frame no permissions, so scripts in the message do not
    // run there.
    QVERIFY(html.contains(QLatin1String("<iframe sandbox=\"\"")));
    // The message is one attribute value: the browser undoes the escaping and renders it inside
    // the frame, not as part of the page around it.
    QVERIFY(
        html.contains(QLatin1String("srcdoc=\"&lt;p onclick=&quot;x&quot;&gt;Hi&lt;/p&gt;&lt;script&gt;")));
    // The angle brackets around the address are text too and have to be escaped like those in the
    // name.
    QVERIFY(html.contains(QLatin1String("Anna &lt;Berg&gt;&nbsp;&lt;anna@b.example&gt;")));
    QVERIFY(html.contains(QLatin1String("Hi &lt;there&gt;")));
    // The event log's rows go on counting after the six detail rows: 6 is even, 7 odd.
    QCOMPARE(lines.filter(QStringLiteral("<tr><td bgcolor=\"#EDEDED\">")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("<tr><td bgcolor=\"F5F5F5\">")).size(), 1);
    QCOMPARE(lines.filter(QStringLiteral("Opened &lt;now&gt;")).size(), 2);
}

void TestTrackingPages::writtenAsUtf8Lines()
{
    TrackingLookups l = lookups();
    // Has characters of two and three bytes in UTF-8, so a single-byte encoding would not produce
    // the bytes expected below.
    l.creativeNames[1] = QString::fromUtf8("Zo\xc3\xab \xe6\x9d\xb1\xe4\xba\xac");
    const ArrayOfQVDetailRecord records{record(1, 1, QStringLiteral("a@b.example"))};
    const QStringList lines = trackingPageLines(pageOf(records, 0, 1), l);
    // Tells the browser how to decode the file; without it these names could be shown wrongly.
    QVERIFY(lines.contains(QStringLiteral("<head><meta charset=\"utf-8\"></head>")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mtreport.htm"));
    QVERIFY(writeReportLines(path, lines));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains("Zo\xc3\xab \xe6\x9d\xb1\xe4\xba\xac"));
    // Each line, the last included, ends in CR LF, and no line contains that pair itself.
    QCOMPARE(bytes.count("\r\n"), lines.size());
    // The folder does not exist: it is not created, and the failure is returned to the caller.
    QVERIFY(!writeReportLines(dir.filePath(QStringLiteral("missing/mtreport.htm")), lines));
}

void TestTrackingPages::criteriaConditions()
{
    // The members are the ID, the index of the operator and the value. Index 4 is "ends with" and
    // index 6 below "greater than", as the table at the end shows.
    const TrackingCondition variable{12, 4, QStringLiteral("news")};
    const TrackingCondition field{3, 6, QStringLiteral("100")};
    // The variable's condition comes before the field's, whichever values they have.
    const auto both = trackingCriteria({1, 2}, {1}, nullptr, &variable, &field);
    QCOMPARE(both->GroupCriteria.size(), 2);
    QCOMPARE(both->GroupCriteria[0]->Operand1->GroupType, QVRGroupType::QVGT_VARIABLE);
    QCOMPARE(both->GroupCriteria[0]->Operand1->Parameter, 12);
    QCOMPARE(both->GroupCriteria[0]->Operator, QVSQLOperator::QVSQ_ENDSWITH);
    QCOMPARE(both->GroupCriteria[0]->Operand2, QStringList{QStringLiteral("news")});
    QCOMPARE(both->GroupCriteria[1]->Operand1->GroupType, QVRGroupType::QVGT_FIELD);
    QCOMPARE(both->GroupCriteria[1]->Operator, QVSQLOperator::QVSQ_GREATERTHAN);
    // No condition follows the last one, so it has nothing to be combined with.
    QCOMPARE(both->GroupCriteria[1]->Combine, QVCombine::QVCM_NONE);
    // A null pointer leaves its condition out, and the field then moves up to the first place.
    const auto fieldOnly = trackingCriteria({1}, {1}, nullptr, nullptr, &field);
    QCOMPARE(fieldOnly->GroupCriteria.size(), 1);
    QCOMPARE(fieldOnly->GroupCriteria[0]->Operand1->GroupType, QVRGroupType::QVGT_FIELD);
    // The index is the position in this list, so moving an entry would change the meaning of a
    // chosen operator.
    const QVSQLOperator expected[] = {QVSQLOperator::QVSQ_CONTAINS,   QVSQLOperator::QVSQ_EQUAL,
                                      QVSQLOperator::QVSQ_NOTEQUAL,   QVSQLOperator::QVSQ_BEGINSWITH,
                                      QVSQLOperator::QVSQ_ENDSWITH,   QVSQLOperator::QVSQ_LESSTHAN,
                                      QVSQLOperator::QVSQ_GREATERTHAN};
    for (int i = 0; i < 7; ++i)
        QCOMPARE(trackingOperator(i), expected[i]);
}

void TestTrackingPages::userDefinedRangeCoversWholeDays()
{
    const auto range = trackingDateRange(TrackingRange::UserDefined, QDate(2026, 3, 1), QDate(2026, 3, 3));
    QCOMPARE(range->RangeType, QVRDateRangeType::QVDT_BETWEEN);
    QCOMPARE(range->Date1, QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    // The end date counts as a whole day up to 23:59; a range ending at midnight would lose nearly
    // all of 3 March.
    QCOMPARE(range->Date2, QDateTime(QDate(2026, 3, 3), QTime(23, 59)));
    // Relative ranges need no dates, so null dates are accepted here.
    QCOMPARE(trackingDateRange(TrackingRange::WeekToDate, {}, {})->RangeType,
             QVRDateRangeType::QVDT_WEEKTODATE);
}

void TestTrackingPages::toggles()
{
    ArrayOfInt actions{58, 54, 3};
    // Removing keeps the order of the rest, and adding appends: 54 goes from the middle and comes
    // back at the end.
    toggleInOrder(actions, 54);
    QCOMPARE(actions, (ArrayOfInt{58, 3}));
    toggleInOrder(actions, 54);
    QCOMPARE(actions, (ArrayOfInt{58, 3, 54}));
    ArrayOfInt users{1, 2, 3, 4};
    // Here the last entry fills the gap: taking 2 out of {1, 2, 3, 4} moves 4 into its place and
    // gives {1, 4, 3}. Adding still appends.
    toggleUser(users, 2);
    QCOMPARE(users, (ArrayOfInt{1, 4, 3}));
    toggleUser(users, 2);
    QCOMPARE(users, (ArrayOfInt{1, 4, 3, 2}));
}

QTEST_GUILESS_MAIN(TestTrackingPages)
#include "tst_trackingpages.moc"
