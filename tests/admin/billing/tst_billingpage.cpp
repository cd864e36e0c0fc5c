// The billing page: per-client blocks, set totals covering exactly the clients written under the
// set, escaping, and the UTF-8 file.

#include "admin/billing/BillingPage.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace ws = QVWebServices;

namespace {

// The set's own client list is not filled: these tests tell the page what belongs to a set through
// each client's SetID and the order of the selection.
std::shared_ptr<ws::QVClientSet> makeSet(qint32 id, const QString &name, qint32 saSeats)
{
    auto s = std::make_shared<ws::QVClientSet>();
    s->ID = id;
    s->Name = name;
    s->SASeats = saSeats;
    return s;
}

std::shared_ptr<ws::QVClient> makeClient(qint32 id, qint32 setId, const QString &name, qint32 seats)
{
    auto c = std::make_shared<ws::QVClient>();
    c->ID = id;
    c->SetID = setId;
    c->Name = name;
    c->Seats = seats;
    return c;
}

// Every deployment starts on 3 February 2026, so the date checks can tell month from day: they
// expect the month first, as 02/03/2026.
std::shared_ptr<ws::QVDeployment> deployment(const QString &creative, int pages, int sent)
{
    auto d = std::make_shared<ws::QVDeployment>();
    d->CreativeName = creative;
    d->Started = QDateTime(QDate(2026, 2, 3), QTime(10, 30));
    d->PagesServed = pages;
    d->Sent = sent;
    return d;
}

// Tied to a client by ID alone, so a test can also make entries for a client outside the
// selection, or two for the same client.
std::shared_ptr<ws::QVClientDeployments> entry(qint32 clientId, ws::ArrayOfQVDeployment list)
{
    auto e = std::make_shared<ws::QVClientDeployments>();
    e->ClientID = clientId;
    e->Deployments = std::move(list);
    return e;
}

// A selection record holds either a set or a client and leaves the other pointer null; the two
// overloads pick the side by type.
BillingRecord rec(std::shared_ptr<ws::QVClientSet> s)
{
    return {std::move(s), nullptr};
}
BillingRecord rec(std::shared_ptr<ws::QVClient> c)
{
    return {nullptr, std::move(c)};
}

// The range shows in the page's heading, as 2/1/26 to 2/28/26 under the US locale. It does not
// filter the deployments in these tests, since the result is handed over ready made.
const QDateTime kFrom(QDate(2026, 2, 1), QTime(0, 0));
const QDateTime kTo(QDate(2026, 2, 28), QTime(0, 0));

QString page(const QList<BillingRecord> &selection, const ws::ArrayOfQVClientDeployments &result = {})
{
    return BillingPageHtml(selection, result, kFrom, kTo);
}

// The figure in the bold last cell of the row labelled label, each occurrence in page order.
QList<QString> figures(const QString &html, const QString &label)
{
    // Relies on the page's layout of one cell per line: the label at line i, two cells after it
    // and the figure at i + 3, which is why the loop stops three lines early. A last cell of "<td
    // align=right><b>167</b>&nbsp;&nbsp;</td>" gives "167"; other markup would stay in the text
    // and fail the comparison.
    const QStringList lines = html.split(QStringLiteral("\r\n"));
    QList<QString> out;
    for (qsizetype i = 0; i + 3 < lines.size(); ++i) {
        if (lines[i] != QStringLiteral("\t\t<td><b>") + label + QStringLiteral("</b></td>"))
            continue;
        QString last = lines[i + 3].mid(2);
        last.remove(QStringLiteral("<td align=right><b>"));
        last.remove(QStringLiteral("</b>&nbsp;&nbsp;</td>"));
        out.append(last);
    }
    return out;
}

} // namespace

// Each test builds a selection and a result in memory, renders them through page() and checks the
// HTML as text; the last one goes through WriteBillingReport() to a real file.
class tst_BillingPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The page writes its dates by the default locale, so it is pinned before the first test;
    // otherwise the expected texts would depend on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void headAndEncoding()
    {
        const QString html = page({});
        QVERIFY(html.startsWith(QStringLiteral("<meta charset=\"utf-8\">\r\n<center><font face=Arial "
                                               "color='navy'><b>2/1/26 to 2/28/26</b>")));
        QVERIFY(html.endsWith(QStringLiteral("</table>\r\n")));
        // With all the CR LF pairs taken out, a line feed that is left would be a line ended
        // without its carriage return.
        QVERIFY(!QString(html).remove(QStringLiteral("\r\n")).contains(QLatin1Char('\n')));
    }

    // A set with its clients: deployment rows alternate from #EEEEEE for every client, each client's
    // Total is Sent plus Pages, and the set totals add the clients' figures and seats to SASeats.
    void setWithClients()
    {
        auto set = makeSet(5, QStringLiteral("Retail"), 2);
        auto a = makeClient(11, 5, QStringLiteral("Alpha"), 3);
        auto b = makeClient(12, 5, QStringLiteral("Beta"), 4);
        const QString html = page(
            {rec(set), rec(a), rec(b)},
            {entry(11, {deployment("One", 10, 100), deployment("Two", 5, 50), deployment("Three", 1, 1)}),
             entry(12, {deployment("Four", 7, 70)})});
        // Spans the whole row, from the label over two blank cells to the set's own 2 seats.
        QVERIFY(html.contains(QStringLiteral("SysAdmin Seats</b></td>\r\n\t\t<td align=right></td>\r\n\t\t"
                                             "<td align=right></td>\r\n\t\t<td align=right><b>2</b>")));
        // Client blocks label both their sum and their seats "Total". Alpha has 100 + 50 + 1 sent
        // and 10 + 5 + 1 pages, so 151 + 16 = 167; Beta has 70 + 7 = 77.
        QCOMPARE(figures(html, QStringLiteral("Total")),
                 (QList<QString>{"167", "3", "77", "4"})); // a's total, a's seats, b's total, b's seats
        // Over both clients: 151 + 70 = 221 sent, 16 + 7 = 23 pages, and 3 + 4 + 2 = 9 seats with
        // the set's own.
        QCOMPARE(figures(html, QStringLiteral("Sent")), QList<QString>{QStringLiteral("221")});
        QCOMPARE(figures(html, QStringLiteral("Web Pages Served")), QList<QString>{QStringLiteral("23")});
        QCOMPARE(figures(html, QStringLiteral("Seats")), QList<QString>{QStringLiteral("9")});
        QCOMPARE(html.count(QStringLiteral("<tr bgcolor='#EEEEEE' style=")), 2 + 1 + 2); // + set totals rows
        QCOMPARE(html.count(QStringLiteral("<tr bgcolor='#E2E2E2' style=")), 1 + 1);
        const qsizetype four = html.indexOf(QStringLiteral("<td>Four</td>"));
        // The nearest row start before "Four", of whatever colour, must be an #EEEEEE one. Alpha's
        // third row has that colour too, so an alternation running on from client to client would
        // give #E2E2E2 here.
        QCOMPARE(html.lastIndexOf(QStringLiteral("\t<tr bgcolor='"), four),
                 html.lastIndexOf(QStringLiteral("\t<tr bgcolor='#EEEEEE'"), four));
        QVERIFY(html.indexOf(QStringLiteral("<td align=right>02/03/2026</td>")) > 0);
    }

    // Set totals cover only the clients that follow the set's node: a client of another set closes
    // the open set first and counts towards none; clients of set 1 count towards no set.
    void clientsOutsideTheOpenSet()
    {
        auto set = makeSet(5, QStringLiteral("Retail"), 0);
        auto inSet = makeClient(11, 5, QStringLiteral("In"), 3);
        auto other = makeClient(21, 6, QStringLiteral("Other"), 8);
        auto top = makeClient(31, 1, QStringLiteral("Top"), 9);
        const QString html = page({rec(top), rec(set), rec(inSet), rec(other)},
                                  {entry(11, {deployment("A", 1, 2)}), entry(21, {deployment("B", 40, 50)}),
                                   entry(31, {deployment("C", 60, 70)})});
        // With an SASeats of 0 the set gets no row for them.
        QVERIFY(!html.contains(QStringLiteral("SysAdmin Seats")));
        // The 3 seats and 2 sent are those of "In" alone; with "Other" counted they would be 11
        // and 52.
        QCOMPARE(figures(html, QStringLiteral("Seats")), QList<QString>{QStringLiteral("3")});
        QCOMPARE(figures(html, QStringLiteral("Sent")), QList<QString>{QStringLiteral("2")});
        // The set's totals must stand between A and B: after its own client, and before the first
        // client of another set.
        const qsizetype totals = html.indexOf(QStringLiteral("<td><b>Retail</b></td>"));
        QVERIFY(totals > html.indexOf(QStringLiteral("<td>A</td>")));
        QVERIFY(totals < html.indexOf(QStringLiteral("<td>B</td>")));
        QVERIFY(html.indexOf(QStringLiteral("<td>C</td>")) < html.indexOf(QStringLiteral("<b>Retail</b>")));
    }

    // A set without clients shows its heading and totals of 0, 0 and SASeats; a client the result
    // has no entry for gets only its seats rows; a client with two entries gets two blocks.
    void emptySetAndMissingEntries()
    {
        auto set = makeSet(7, QStringLiteral("Empty"), 6);
        auto lone = makeClient(41, 1, QStringLiteral("Lone"), 2);
        auto twice = makeClient(42, 1, QStringLiteral("Twice"), 1);
        const QString html = page({rec(set), rec(lone), rec(twice)},
                                  {entry(42, {deployment("X", 1, 1)}), entry(99, {deployment("Y", 1, 1)}),
                                   entry(42, {deployment("Z", 2, 2)})});
        QCOMPARE(figures(html, QStringLiteral("Sent")), QList<QString>{QStringLiteral("0")});
        QCOMPARE(figures(html, QStringLiteral("Web Pages Served")), QList<QString>{QStringLiteral("0")});
        QCOMPARE(figures(html, QStringLiteral("Seats")), QList<QString>{QStringLiteral("6")});
        // Without an entry there is no block under the client's name, though its seats still
        // appear among the totals below.
        QVERIFY(!html.contains(QStringLiteral("<b>Lone</b>")));
        QCOMPARE(html.count(QStringLiteral("<b>Twice</b>")), 2);
        QVERIFY(!html.contains(QStringLiteral("<td>Y</td>")));
        // In page order: Lone's 2 seats, X with 1 + 1 = 2, Z with 2 + 2 = 4, then Twice's 1 seat,
        // given once after both blocks.
        QCOMPARE(figures(html, QStringLiteral("Total")), (QList<QString>{"2", "2", "4", "1"}));
    }

    // Every text from the server is escaped, names of sets and clients included; an empty creative
    // name is shown as the bracketed placeholder.
    void escaping()
    {
        auto set = makeSet(5, QStringLiteral("<b>Set</b> & Co"), 0);
        auto c = makeClient(11, 5, QStringLiteral("<script>x</script>"), 1);
        const QString html = page({rec(set), rec(c)},
                                  {entry(11, {deployment("a<b>\"c\"", 0, 0), deployment(QString(), 0, 0)})});
        QVERIFY(!html.contains(QStringLiteral("<script>")));
        QVERIFY(html.contains(QStringLiteral("&lt;script&gt;x&lt;/script&gt;")));
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;Set&lt;/b&gt; &amp; Co")));
        QVERIFY(html.contains(QStringLiteral("<td>a&lt;b&gt;&quot;c&quot;</td>")));
        QVERIFY(html.contains(QStringLiteral("<td>[Creative Name Removed]</td>")));
    }

    // The separator follows the locale but the order does not: the month still comes first under
    // the German one.
    void startDateUsesTheLocaleSeparator()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString html =
            page({rec(makeClient(1, 1, QStringLiteral("C"), 0))}, {entry(1, {deployment("A", 0, 0)})});
        // Put back before the check, because a failing QVERIFY returns at once and would leave the
        // German locale to the tests that follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QVERIFY(html.contains(QStringLiteral("<td align=right>02.03.2026</td>")));
    }

    void fileIsUtf8AndOverwritten()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("BillingReport.htm"));
        {
            // An old file far longer than the new page: if it were written over without being cut,
            // a tail of x characters would remain. The inner scope closes it before the report is
            // written.
            QFile old(name);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(100000, 'x'));
        }
        WriteBillingReport({rec(makeSet(2, QStringLiteral("Zoë €"), 0))}, {}, kFrom, kTo, name);
        QFile file(name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains("xxx"));
        QVERIFY(bytes.startsWith("<meta charset=\"utf-8\">"));
        // The name as UTF-8 bytes: two for the e with diaeresis, three for the euro sign.
        QVERIFY(bytes.contains("<b>Zo\xc3\xab \xe2\x82\xac</b>"));
        // The folder does not exist, so the file cannot be opened, and the caller must learn of it
        // by an exception.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            WriteBillingReport({}, {}, kFrom, kTo, dir.filePath(QStringLiteral("no/such/x.htm"))));
    }
};

// The page is plain text, so these tests run without a GUI application or a display.
QTEST_GUILESS_MAIN(tst_BillingPage)
#include "tst_billingpage.moc"
