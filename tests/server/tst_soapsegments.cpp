// Long arrays of objects read in segments on several threads: every answer reads as it does in one
// pass, items in order, and a malformed one fails with the same message, at the same line and column.

#include "server/FakeSoapTransport.h"

#include "server/QVWebServices.h"
#include "server/QVWebServicesMessages.h"
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapErrors.h"

#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <memory>

using namespace QVWebServices;
using namespace qv::soap;

namespace {

// A body as a transfer brings it: sequential, in reads of changing sizes, the first of one byte.
class TrickleDevice : public QIODevice
{
public:
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, which would hide the
    // sizes readData chooses from the code under test. The device opens here, so it can be read as
    // soon as it is made.
    explicit TrickleDevice(QByteArray bytes) : m_bytes(std::move(bytes)) { open(ReadOnly | Unbuffered); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        static constexpr int Sizes[] = {1, 7, 300, 4096, 65536, 13, 100000};
        // The smallest of the caller's room, the bytes left and the next size in turn. With room
        // enough, the first four reads end at offsets 1, 8, 308 and 4404. Once the bytes are used
        // up the remainder is 0, so nothing is copied and 0 is returned.
        const qint64 n = std::min<qint64>({maxSize, m_bytes.size() - m_at, Sizes[m_reads++ % 7]});
        memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    // QIODevice declares this pure virtual, so it has to exist; -1 reports that writing fails.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_at = 0;
    // Counts calls, not bytes: a read cut short by maxSize still moves on to the next size.
    int m_reads = 0;
};

// The two overloads of readResponse that outcome() can take; for the same bytes both must give the
// same text.
enum class Path
{
    InMemory,
    Transfer,
};

// What reading body as the answer to operation gives: the message written again, or the failure.
QString outcome(const OperationDesc &operation, const QByteArray &body, Path path)
{
    // A fresh message for each reading, so nothing left from an earlier one can show in the
    // result. The pointer is typeless because the operation's descriptor decides the class.
    const std::shared_ptr<void> message = operation.response->classOps.make();
    try {
        const QString url = QStringLiteral("http://test/ws/x.asmx");
        if (path == Path::InMemory) {
            readResponse(operation, HttpResponse{200, "OK", {}, body}, url, message.get());
        } else {
            // The body goes in through the device, and the body field of the HttpResponse stays
            // empty.
            TrickleDevice device(body);
            readResponse(operation, HttpResponse{200, "OK", {}, {}}, device, url, message.get());
        }
    } catch (const EMalformedResponse &e) {
        // The prefix tells a failure from a message that was read, and readsAsOnePass tests for
        // it. Exceptions of other types leave this function and fail the test.
        return QStringLiteral("malformed: ") + e.message();
    } catch (const ERemotableException &e) {
        return QStringLiteral("fault: ") + e.message();
    }
    // Writing the message back turns a comparison of whole object trees into one of strings, in
    // which items that changed places show up as well.
    return QString::fromUtf8(writeResponse(operation, message.get()));
}

QByteArray answer(const QByteArray &operation, const QByteArray &children)
{
    // The default namespace declared here also covers the children, so rows can write their
    // elements without a prefix.
    return FakeSoapTransport::envelope("<" + operation + "Response xmlns=\"QVWebServices\">" + children +
                                       "</" + operation + "Response>");
}

QByteArray list(int i, const QByteArray &name = {})
{
    // The number stands in both ID and Name, so an item mixed up with its neighbour is noticed:
    // list(7) has ID 7 and Name "list 7". A given name replaces only the "list " part, and an
    // empty one counts as not given. With the default name, an item with a number of four digits
    // takes 91 bytes.
    return "<QVList><ID>" + QByteArray::number(i) + "</ID><Name>" + (name.isEmpty() ? "list " : name) +
           QByteArray::number(i) + "</Name><Created>2015-03-01T10:20:30Z</Created></QVList>";
}

QByteArray lists(
    int count, const std::function<QByteArray(int)> &item = [](int i) { return list(i); })
{
    QByteArray items;
    // Items are numbered from 0 and joined with nothing between them; a row that wants line ends
    // or other content there returns them from its item function.
    for (int i = 0; i < count; ++i)
        items += item(i);
    return items;
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once for each
// row it added.
class TestSoapSegments : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        // Qt Test runs this after each test function and each data row, also when one failed and
        // returned early. The segment settings outlive a test, so without this a row would start
        // with those of the row before. The two resting values differ: 0 for the bytes, -1 for the
        // workers.
        setArraySegmentBytes(0);
        setArraySegmentWorkers(-1);
    }

    void readsAsOnePass_data()
    {
        QTest::addColumn<QByteArray>("operation");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        auto getLists = [](const QByteArray &items) {
            return answer("GetLists", "<GetListsResult>" + items + "</GetListsResult>");
        };
        // For rows that answer GetLists; fails says whether the answer is expected to be
        // malformed.
        auto row = [&](const char *name, const QByteArray &body, bool fails = false) {
            QTest::newRow(name) << QByteArray("GetLists") << body << fails;
        };

        // About 270 kB of items, well over the largest segment size tried, 100000 bytes.
        row("plain items", getLists(lists(3000)));
        row("no items", getLists({}));
        row("empty array element", answer("GetLists", "<GetListsResult/>"));
        row("nil array", answer("GetLists", "<GetListsResult xsi:nil=\"true\"/>"));
        // The two indexes pair each kind of break before an item with each kind after it, over 16
        // items. Breaks also meet between items: item 11 ends with a lone carriage return and item
        // 12 starts with a line feed, which together are one line end across the edge of two
        // items. The name holds characters of two, three and four bytes.
        row("line ends and characters of every length", getLists(lists(2000, [](int i) {
                const char *breaks[] = {"\n", "\r\n", "\r", " "};
                return QByteArray(breaks[i % 4]) + list(i, "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\r\n\t") +
                       QByteArray(breaks[(i / 4) % 4]);
            })));
        // Text that looks like an item's start or end stands in a comment, an instruction,
        // attribute values, CDATA and an unknown element. Cutting by a plain search for the tag
        // would split these in the wrong place.
        row("markup between and inside items", getLists(lists(1500, [](int i) {
                return "<!-- <QVList> - > --><?pi <QVList/> ?><QVList other='a>b/\"'><ID note=\"/>\">" +
                       QByteArray::number(i) + "</ID><Name><![CDATA[</Name></QVList> ]]>" +
                       QByteArray::number(i) +
                       "&lt;&#x1F600;</Name><Unknown><QVList/></Unknown></QVList>"
                       "<QVList xsi:nil=\"true\"/><QVList/><Other><QVList/></Other>";
            })));
        row("nested arrays and lists after the array",
            answer("GetLists", "<GetListsResult>" + lists(800, [](int i) {
                                   return "<QVList><ID>" + QByteArray::number(i) +
                                          "</ID><ListCriteria><IncludeLists><int>1</int><int>" +
                                          QByteArray::number(i) +
                                          "</int></IncludeLists></ListCriteria></QVList>";
                               }) + "</GetListsResult>"));
        // Odd items use the prefix q, which is declared on the array element and not on the item,
        // so an item read apart from the array still needs the declarations around it. Even items
        // declare their namespaces themselves.
        row("namespaces declared on the way",
            answer("GetLists",
                   "<GetListsResult xmlns:q=\"QVWebServices\">" + lists(900, [](int i) {
                       return i % 2 ? "<q:QVList><q:ID>" + QByteArray::number(i) + "</q:ID></q:QVList>"
                                    : "<QVList xmlns=\"QVWebServices\" xmlns:z=\"urn:z\"><ID z:a=\"1\">" +
                                          QByteArray::number(i) + "</ID></QVList>";
                   }) + "</GetListsResult>"));
        // The blank before the closing bracket of the end tag is legal XML, so the array's end
        // cannot be found by matching the tag's exact text.
        row("white space around the array",
            answer("GetLists", "\r\n  <GetListsResult>\r\n" + lists(500) + "\n\n</GetListsResult >\r\n"));

        // Failures, early and late in the array.
        row("a number that is not one, late",
            getLists(lists(3000,
                           [](int i) {
                               // Each item begins on a new line, so the failure lies 2501 line
                               // ends into the array: 2500 from the items before it and its own
                               // carriage return and line feed, which count as one. A segment that
                               // counted lines from its own start would tell another line.
                               return i == 2500 ? QByteArray("\r\n<QVList><ID>12x</ID></QVList>")
                                                : "\n" + list(i);
                           })),
            true);
        row("a number that is not one, in the first item",
            getLists("<QVList><ID>x</ID></QVList>" + lists(2000)), true);
        row("mismatched end tag",
            getLists(lists(
                2000,
                [](int i) { return i == 1700 ? QByteArray("<QVList><ID>1</Name></QVList>") : list(i); })),
            true);
        // The two bad items stand about 180 kB apart, more than the largest segment size tried, so
        // they can be read in different segments; the message must still be the one about 900y.
        row("two failures: the first one counts",
            getLists(lists(3000,
                           [](int i) {
                               return i == 900 || i == 2900
                                          ? "<QVList><ID>" + QByteArray::number(i) + "y</ID></QVList>"
                                          : list(i);
                           })),
            true);
        // The 2000 items take about 180 kB, so cuts at 60000 and 70000 bytes fall well inside the
        // array.
        row("cut inside an item", getLists(lists(2000)).left(60000), true);
        // Searching from byte 70000 finds the start of the next item, so the body ends right
        // behind a complete one.
        row("cut between items", getLists(lists(2000)).left(getLists(lists(2000)).indexOf("<QVList>", 70000)),
            true);
        // Eight bytes of the end tag remain, up to "GetLis", so all items are complete but the
        // array never closes.
        row("cut inside the array's end tag",
            getLists(lists(2000)).left(getLists(lists(2000)).indexOf("</GetListsResult>") + 8), true);
        // Nothing after the opening closes the comment, so the second thousand items and all end
        // tags belong to it.
        row("unterminated comment", getLists(lists(1000) + "<!-- " + lists(1000)), true);
        row("document type declaration inside", getLists(lists(1000) + "<!DOCTYPE x>" + lists(10)), true);
        row("stray end tag", getLists(lists(1000) + "</QVList>" + lists(1000)), true);
        // The array and the envelope are complete here; the failure comes only from the second
        // root element.
        row("text after the envelope", getLists(lists(2000)) + "\n<more/>", true);

        // Bytes that do not decode, at every kind of place and cut by the reads at every offset: the
        // transfer's reads come in sizes 1, 7, 300, 4096, 65536, 13, 100000.
        auto badAt = [&](int at, const QByteArray &item) {
            // Puts the given item at position at among 2000. The other names hold characters of
            // two, three and four bytes, so byte offsets and columns drift apart before the bad
            // place.
            return getLists(lists(2000, [=](int i) {
                return i == at ? item : list(i, "\xc3\xa9\xf0\x9f\x98\x80\xe2\x82\xac");
            }));
        };
        // 0xC3 opens a sequence of two bytes, but the bracket that follows cannot continue it.
        row("invalid UTF-8, late", badAt(1999, list(1999, "\xc3(")), true);
        row("invalid UTF-8, early", badAt(0, list(0, "\xff")), true);
        // The literal is split because a hex escape takes in every hex digit that follows: written
        // as one, the letters c and d would become part of the escape. The tag name in the next
        // row is split for the same reason.
        row("invalid UTF-8 in the middle",
            badAt(1000, list(1000, "ab\x80"
                                   "cd")),
            true);
        row("invalid UTF-8 in a tag name",
            badAt(700, "<QVList><I\xe9"
                       "D>1</I\xe9"
                       "D></QVList>"),
            true);
        row("invalid UTF-8 in an attribute", badAt(700, "<QVList a=\"\xfe\"><ID>1</ID></QVList>"), true);
        row("invalid UTF-8 in a comment", badAt(1200, "<!-- \xc3\xc3 -->" + list(1)), true);
        // The first two bytes of a three-byte character, broken off by the end of the CDATA
        // section.
        row("invalid UTF-8 in CDATA", badAt(1300, "<QVList><Name><![CDATA[\xe2\x82]]></Name></QVList>"),
            true);
        row("invalid UTF-8 between items", badAt(1400, "\r\n\xf8\r\n" + list(1)), true);
        // 0xC0 0xAF is an overlong form of the slash, which UTF-8 forbids. The lone carriage
        // return before it is a line end of its own.
        row("invalid UTF-8 after a line end", badAt(1500, "<QVList><Name>a\r\xc0\xaf</Name></QVList>"), true);
        // These bytes would give U+D800, which is half of a surrogate pair and no character by
        // itself.
        row("a surrogate written as UTF-8", badAt(1600, list(1, "\xed\xa0\x80")), true);
        // These bytes would give U+110000, the first value past the end of Unicode.
        row("beyond U+10FFFF", badAt(1700, list(1, "\xf4\x90\x80\x80")), true);
        // Leaves one, two or three bytes of a four-byte character, once at the very end of the
        // body and once right before markup.
        for (int cut = 1; cut <= 3; ++cut) {
            const QByteArray whole = getLists(lists(2000));
            const QByteArray sequence = QByteArray("\xf0\x9f\x98\x80").left(cut);
            QTest::newRow(qPrintable(QStringLiteral("body ends %1 bytes into a sequence").arg(cut)))
                << QByteArray("GetLists") << whole.left(whole.indexOf("<QVList>", 90000)) + sequence << true;
            QTest::newRow(qPrintable(QStringLiteral("sequence of %1 bytes cut by markup").arg(cut)))
                << QByteArray("GetLists") << badAt(1900, list(1, sequence + "<")) << true;
        }
        row("invalid UTF-8 after the envelope", getLists(lists(2000)) + "\xff", true);
        row("invalid UTF-8 after the array's end tag",
            answer("GetLists", "<GetListsResult>" + lists(2000) + "</GetListsResult>\xe9"), true);
        row("invalid UTF-8 before any element", "  \n \xff" + getLists(lists(2000)), true);
        // mid(38) takes the envelope's own XML declaration off, so that the one written here is
        // the only one. 38 is the length of a declaration with version 1.0 and encoding utf-8, so
        // a change to the one the envelope starts with must be followed here and in the Latin-1
        // row below.
        row("invalid UTF-8 in the XML declaration",
            "<?xml version=\"1.0\" encoding=\"utf-8\"\xa0?>" + getLists(lists(10)).mid(38), true);
        // The mismatched tag in item 800 comes before the bad byte in item 1800. Bytes checked
        // ahead of the parsing must not get their failure told first.
        row("a syntax error before invalid UTF-8",
            getLists(lists(2000,
                           [](int i) {
                               return i == 800    ? QByteArray("<QVList><ID>1</Name></QVList>")
                                      : i == 1800 ? list(i, "\xff")
                                                  : list(i);
                           })),
            true);
        // Failures inside markup that spans line ends, where the reader tells the line the markup starts on.
        row("invalid character in a comment over lines",
            getLists(
                lists(2000, [](int i) { return i == 1500 ? "<!-- a\r\n b\n \x01 -->" + list(i) : list(i); })),
            true);
        row("invalid character in CDATA over lines",
            getLists(lists(2000,
                           [](int i) {
                               return i == 1600
                                          ? QByteArray("<QVList><Name><![CDATA[a\nb\n\x02]]></Name></QVList>")
                                          : list(i);
                           })),
            true);
        row("invalid character in an attribute over lines",
            getLists(lists(2000,
                           [](int i) {
                               return i == 1700 ? QByteArray("<QVList a='x\ny\n\x03'><ID>1</ID></QVList>")
                                                : list(i);
                           })),
            true);
        row("invalid character in an instruction over lines",
            getLists(
                lists(2000, [](int i) { return i == 1800 ? "<?pi a\nb\r\n\x04?>" + list(i) : list(i); })),
            true);
        // The failure comes before any item has started.
        row("invalid character in the first item's comment over lines",
            getLists("<!-- a\nb\n\x05 -->" + lists(2000)), true);

        // Bytes that only UTF-8 would refuse, in a document that is not UTF-8.
        row("latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                                    getLists(lists(2000, [](int i) { return list(i, "\xe9\xff"); })).mid(38));
        QByteArray deep;
        // The elements are left open on purpose, as the depth of 300 is what counts.
        for (int i = 0; i < 300; ++i)
            deep += "<x>";
        row("elements nested too deep", getLists(lists(1500) + "<QVList><Name>" + deep + "</Name></QVList>"),
            true);

        // A report whose array of groups comes before two arrays of plain values.
        QByteArray groups;
        // Each group holds an inner array with the same element names, so only the outer level may
        // be cut into items. The inner ID is the negated number: group 5 holds -5, and a mix-up of
        // levels shows in the text.
        for (int i = 0; i < 1000; ++i)
            groups += "<QVReportSubGroup><ID>" + QByteArray::number(i) +
                      "</ID><SubGroup><Title>t</Title><SubGroups><QVReportSubGroup><ID>" +
                      QByteArray::number(-i) +
                      "</ID></QVReportSubGroup></SubGroups></SubGroup></QVReportSubGroup>";
        QTest::newRow("report groups")
            << QByteArray("SummaryReport")
            << answer("SummaryReport", "<SummaryReportResult><Title>x</Title><SubGroups>" + groups +
                                           "</SubGroups><Totals><string>1</string></Totals><TotalsNumeric>"
                                           "<double>2</double></TotalsNumeric></SummaryReportResult>")
            << false;
    }

    void readsAsOnePass()
    {
        QFETCH(QByteArray, operation);
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        const OperationDesc *op = nullptr;
        // Keeps the first service's match; once op is set, later services are not asked.
        for (const ServiceDesc *service : contractServices())
            op = op ? op : service->findOperation(QString::fromLatin1(operation));
        QVERIFY(op);

        // The reference: the reading in memory with the setting -1, which all the others are
        // compared to.
        setArraySegmentBytes(-1);
        const QString whole = outcome(*op, body, Path::InMemory);
        // Without this check a row could pass with every reading agreeing on an outcome it was not
        // written for.
        QCOMPARE(whole.startsWith(QStringLiteral("malformed: ")), fails);
        for (const Path path : {Path::InMemory, Path::Transfer}) {
            // One byte is less than any item takes, while 100000 is more than some of the bodies
            // hold. -1 comes again because the transfer has not been read with it yet.
            for (const qsizetype segmentBytes : {-1, 1, 300, 4096, 100000}) {
                setArraySegmentBytes(segmentBytes);
                const QString read = outcome(*op, body, path);
                // The failure message names the segment size and the path, and shows just the
                // first 300 characters of each text, as an answer may run to hundreds of
                // kilobytes.
                if (read != whole)
                    QFAIL(qPrintable(QStringLiteral("segments of %1 bytes, %2:\n%3\ninstead of\n%4")
                                         .arg(segmentBytes)
                                         .arg(path == Path::InMemory ? "in memory" : "as a transfer")
                                         .arg(read.left(300), whole.left(300))));
            }
        }
    }

    void undecodableBytesToldWhereTheyAre_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("error");
        // The first message is for bytes that are no UTF-8, the second for characters that decode
        // but that XML does not allow.
        const QString undecodable = QStringLiteral("Encountered incorrectly encoded content.");
        const QString invalid = QStringLiteral("Invalid XML character.");
        QTest::newRow("after a line end") << QByteArray("\r\n<QVList><Name>ab\xe9"
                                                        "c</Name></QVList>")
                                          << QStringLiteral("line 2, column 16") << undecodable;
        // The four-byte character counts as two columns and the two-byte one as one: 14 + 2 + 1 =
        // 17.
        QTest::newRow("after characters of two UTF-16 units")
            << QByteArray("\n<QVList><Name>\xf0\x9f\x98\x80\xc3\xa9\xff</Name></QVList>")
            << QStringLiteral("line 2, column 17") << undecodable;
        QTest::newRow("lone carriage returns")
            << QByteArray("\r\r\n\r<QVList>\xc3") << QStringLiteral("line 4, column 8") << undecodable;
        // The place told is the first byte of the broken sequence, not the markup that cuts it.
        QTest::newRow("a sequence cut by markup") << QByteArray("\n\n<QVList><ID>\xe2\x82</ID></QVList>")
                                                  << QStringLiteral("line 3, column 12") << undecodable;
        QTest::newRow("in a fault's detail")
            << QByteArray(
                   "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>x</faultstring>\n<detail>"
                   "<a>\xff</a></detail></soap:Fault>")
            << QStringLiteral("line 2, column 11") << undecodable;
        // Characters XML does not allow, told at the same place on every road, also where the reader
        // would meet them only inside a section that never closes.
        QTest::newRow("a control character in an unclosed CDATA section")
            << QByteArray("\n<QVList><Name><![CDATA[a\r\nb\x01"
                          "c</Name></QVList>")
            << QStringLiteral("line 3, column 1") << invalid;
        // The NUL is added as a single character because a literal converted to QByteArray would
        // end at it. The tab counts as one column: 14 + 1 = 15.
        QTest::newRow("a NUL after a tab")
            << (QByteArray("\n<QVList><Name>\t") + '\0' + QByteArray("</Name></QVList>"))
            << QStringLiteral("line 2, column 15") << invalid;
        // The three bytes are valid UTF-8, so this is an invalid character and not undecodable
        // content.
        QTest::newRow("U+FFFF") << QByteArray("\n<QVList><Name>x\xef\xbf\xbf</Name></QVList>")
                                << QStringLiteral("line 2, column 15") << invalid;
    }

    // The place is the first byte that does not decode or is no XML character, as the reader counts
    // lines and columns.
    void undecodableBytesToldWhereTheyAre()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, place);
        QFETCH(QString, error);
        const OperationDesc *op = nullptr;
        for (const ServiceDesc *service : contractServices())
            op = op ? op : service->findOperation(QStringLiteral("GetLists"));
        QVERIFY(op);
        // A fault stands directly in the envelope, while other content goes into the array of a
        // GetLists answer. Even the fault must come out as malformed, since its detail does not
        // decode.
        const QByteArray body = content.startsWith("<soap:Fault>")
                                    ? FakeSoapTransport::envelope(content)
                                    : answer("GetLists", "<GetListsResult>" + content + "</GetListsResult>");
        for (const Path path : {Path::InMemory, Path::Transfer}) {
            QCOMPARE(outcome(*op, body, path),
                     QStringLiteral("malformed: The response to GetLists is malformed: %1 (%2)")
                         .arg(error, place));
        }
    }

    void firstFailureInDocumentOrder_data()
    {
        QTest::addColumn<int>("workers");
        QTest::newRow("on the cutting thread") << 0;
        QTest::newRow("one worker") << 1;
        QTest::newRow("three workers") << 3;
    }

    // Every item from the 40th on fails, each with its own message: workers that finish out of order
    // must still leave the 40th's failure as the one told.
    void firstFailureInDocumentOrder()
    {
        QFETCH(int, workers);
        const OperationDesc *op = nullptr;
        for (const ServiceDesc *service : contractServices())
            op = op ? op : service->findOperation(QStringLiteral("GetLists"));
        QVERIFY(op);
        const QByteArray body =
            answer("GetLists", "<GetListsResult>" + lists(400, [](int i) {
                                   return i < 40 ? list(i)
                                                 : "<QVList><ID>" + QByteArray::number(i) + "y</ID></QVList>";
                               }) + "</GetListsResult>");
        setArraySegmentBytes(-1);
        const QString whole = outcome(*op, body, Path::InMemory);
        // Makes sure the message quotes the failing text; if all items failed with the same words,
        // the comparison below would prove nothing.
        QVERIFY(whole.contains(QStringLiteral("40y")));
        // The smallest size cuts the array as finely as possible, which gives the workers the most
        // chances to finish out of order.
        setArraySegmentBytes(1);
        setArraySegmentWorkers(workers);
        // The order in which threads finish changes from run to run, so one run would show little.
        // Even runs read in memory, odd ones as a transfer.
        for (int run = 0; run < 200; ++run) {
            const QString read = outcome(*op, body, run % 2 ? Path::Transfer : Path::InMemory);
            if (read != whole)
                QFAIL(qPrintable(QStringLiteral("run %1: %2\ninstead of\n%3").arg(run).arg(read, whole)));
        }
    }

    void longAnswerThroughTheProxy()
    {
        // The default segments, an answer long enough to be read in them, through a proxy.
        auto transport = std::make_shared<FakeSoapTransport>();
        std::shared_ptr<QVListManagerSoap> proxy;
        // The test keeps its own pointer to the transport, so it can still set the answer after
        // the proxy is made, as long as that happens before the call.
        GetQVListManagerSoap("http://server/qvws", std::make_shared<THTTPRIO>(transport), proxy);
        // About 1.8 MB of items. No segment setting is made in this test; it relies on cleanup
        // having put the resting values back.
        transport->respond("GetLists", "<GetListsResult>" + lists(20000) + "</GetListsResult>");
        const ArrayOfQVList read = proxy->GetLists("tok", 0, {});
        QCOMPARE(read.size(), 20000);
        for (int i = 0; i < read.size(); ++i) {
            // Item i must carry number i in both fields, so a lost, doubled or misplaced item
            // fails at the first position it affects.
            if (read[i]->ID != i || read[i]->Name != QStringLiteral("list %1").arg(i))
                QFAIL(qPrintable(QStringLiteral("item %1 reads as %2").arg(i).arg(read[i]->ID)));
        }
        // Every item has the same time, so one is enough; the last is taken. The Z in the text
        // means UTC, hence the time zone.
        QCOMPARE(read[19999]->Created, QDateTime(QDate(2015, 3, 1), QTime(10, 20, 30), QTimeZone::utc()));
    }
};

QTEST_GUILESS_MAIN(TestSoapSegments)
#include "tst_soapsegments.moc"
