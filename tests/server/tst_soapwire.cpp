// The wire form of the contract: request envelopes byte for byte, responses
// read back, date-times, tolerant reading and hostile answers.

#include "server/FakeSoapTransport.h"

#include "server/QVWebServices.h"
#include "server/QVWebServicesMessages.h"
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapDateTime.h"
#include "server/soap/SoapErrors.h"

#include <QTest>
#include <QXmlStreamWriter>

#include <functional>

using namespace QVWebServices;
using namespace qv::soap;

// Drives the service proxies against a fake transport in the same process and checks both
// directions of the SOAP codec. A proxy call encodes its arguments, the transport keeps the
// request as its last one, and a canned answer goes back through the reader into results and out
// parameters. Tables hold each case as data, with calls stored as functions, which is why
// std::function is registered as a metatype here. The transport's handler and the UTC offset
// provider are shared state: init resets both before each test, so a test must set its own answer
// or offset after that point.
Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// Compared byte for byte, so attribute order, quoting and the absence of a line break after the
// XML declaration are part of the expectation. The xsi prefix is declared here once, which is why
// the nil elements further down can use it without declaring it.
const QByteArray kEnvelopeStart = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope "
                                  "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                  "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body>";
// The line feed after the closing tag belongs to the expected bytes; without it every whole-body
// comparison would fail by one byte.
const QByteArray kEnvelopeEnd = "</soap:Body></soap:Envelope>\n";

// Builds a value without an offset of its own. On writing, its clock fields go out unchanged and
// the offset comes from the provider, so 14:05 stays 14:05 whatever zone the test machine is in.
QDateTime localTime(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

} // namespace

// The private slots are run by QTest in declaration order. A slot named with the suffix _data
// fills the table for the slot of the same name without it, and that slot then runs once per row
// with init called before each run.
class TestSoapWire : public QObject
{
    Q_OBJECT

private:
    // One transport serves the five proxies, so lastRequest returns whatever was sent most
    // recently through any of them. Read it directly after the call under test.
    std::shared_ptr<FakeSoapTransport> m_transport;
    // The five proxies are created once in initTestCase and reused by all tests. They hold no
    // expectations themselves; what varies between tests is the transport's answer and the offset
    // provider.
    std::shared_ptr<QVListManagerSoap> m_lists;
    std::shared_ptr<QVAuthenticateSoap> m_auth;
    std::shared_ptr<QVCreativeBuilderSoap> m_builder;
    std::shared_ptr<QVReportingSoap> m_reports;
    std::shared_ptr<QVListImportSoap> m_import;

    // A proxy call expected to fail with EMalformedResponse mentioning what.
    void expectMalformed(const std::function<void()> &call, const QString &what)
    {
        // Exceptions of other types are not caught here, so they leave the helper and fail the
        // test as unexpected. QFAIL returns from this helper only, which means the calling test
        // carries on after a recorded failure.
        try {
            call();
            QFAIL("the call did not fail");
        } catch (const EMalformedResponse &e) {
            // Matching ignores case and needs only part of the message, so a table can give a
            // short word such as malformed while the full text may also name an element or a
            // value.
            if (!e.message().contains(what, Qt::CaseInsensitive))
                QFAIL(qPrintable(QStringLiteral("unexpected message: ") + e.message()));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // With a zero offset, local values are written with the suffix Z, so the golden texts do
        // not depend on the time zone of the machine running the tests.
        setUtcOffsetProvider([] { return 0; });
        m_transport = std::make_shared<FakeSoapTransport>();
        // Each proxy gets a THTTPRIO of its own, but the lambda hands the same transport to every
        // one. The transport must therefore exist before the first call of rio.
        auto rio = [this] { return std::make_shared<THTTPRIO>(m_transport); };
        GetQVListManagerSoap("http://server/qvws", rio(), m_lists);
        GetQVAuthenticateSoap("http://server/qvws", rio(), m_auth);
        GetQVCreativeBuilderSoap("http://server/qvws", rio(), m_builder);
        GetQVReportingSoap("http://server/qvws", rio(), m_reports);
        GetQVListImportSoap("http://server/qvws", rio(), m_import);
    }

    // The provider is set through a free function and would outlive this object, so the constant
    // offset is taken out again at the end.
    void cleanupTestCase() { setUtcOffsetProvider({}); }

    // Several tests install their own offset or leave an answer behind. Resetting both here makes
    // the tests independent of their order, and also separates the rows of one table.
    void init()
    {
        // Tests that only look at the request set no answer. They rely on the transport, with an
        // empty handler, still giving the proxies something they accept; otherwise the call would
        // throw before the body could be compared.
        m_transport->setHandler({});
        setUtcOffsetProvider([] { return 0; });
    }

    // The one test that also checks what surrounds the body: the service's page name is appended
    // to the base URL given at creation, and the action is the namespace, a slash and the
    // operation, without quotation marks. The other request tests compare only bodies.
    void envelopeFrame()
    {
        m_lists->CancelListQuery(QStringLiteral("tok"));
        const HttpRequest sent = m_transport->lastRequest();
        QCOMPARE(sent.url, QStringLiteral("http://server/qvws/listmanager.asmx"));
        QCOMPARE(sent.soapAction, QByteArray("QVWebServices/CancelListQuery"));
        QCOMPARE(sent.body,
                 kEnvelopeStart +
                     "<CancelListQuery xmlns=\"QVWebServices\"><Token>tok</Token></CancelListQuery>" +
                     kEnvelopeEnd);
    }

    // The lambdas run later, when requestEnvelope calls them, and this function has returned by
    // then. They therefore capture nothing but this and build their arguments inside; capturing a
    // local by reference would leave it dangling.
    void requestEnvelope_data()
    {
        QTest::addColumn<std::function<void()>>("call");
        // Holds only the operation element. The envelope around it is the same for every row and
        // is added when the comparison is made.
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("enumeration array: GetLists")
            << std::function<void()>([this] {
                   m_lists->GetLists("tok", 7, {QVListType::QVLT_RECIPIENT, QVListType::QVLT_MD5SUPPRESSION});
               })
            << QByteArray("<GetLists xmlns=\"QVWebServices\"><Token>tok</Token><CategoryID>7</CategoryID>"
                          "<ListTypes><QVListType>QVLT_RECIPIENT</QVListType>"
                          "<QVListType>QVLT_MD5SUPPRESSION</QVListType></ListTypes></GetLists>");

        QTest::newRow("in-out object: GetListRecords")
            << std::function<void()>([this] {
                   // The cursor is an in-out parameter, so the call needs a variable it can
                   // replace. The four different values 1 to 4 would reveal two members written in
                   // the wrong order, which equal values would hide.
                   auto cursor = std::make_shared<QVCursor>(QVCursor{1, 2, 3, 4});
                   m_lists->GetListRecords("tok", 12, 50, cursor, QVPreviewDirection::QVPD_NEXT);
               })
            << QByteArray("<GetListRecords xmlns=\"QVWebServices\"><Token>tok</Token><ListID>12</ListID>"
                          "<RecordCount>50</RecordCount><Cursor><High>1</High><Low>2</Low><High2>3</High2>"
                          "<Low2>4</Low2></Cursor><Direction>QVPD_NEXT</Direction></GetListRecords>");

        QTest::newRow("out parameters are not sent: GetListsAndFields")
            << std::function<void()>([this] {
                   // The three result lists are passed by reference but must leave no trace in the
                   // request. Only the token, the category and the list types appear in the
                   // expected body.
                   ArrayOfQVQList lists;
                   ArrayOfQVQField fields;
                   ArrayOfQVQListCategory categories;
                   m_lists->GetListsAndFields("tok", 3, {QVListType::QVLT_SUPPRESS}, lists, fields,
                                              categories);
               })
            << QByteArray(
                   "<GetListsAndFields xmlns=\"QVWebServices\"><Token>tok</Token>"
                   "<ListCategoryID>3</ListCategoryID><ListTypes><QVListType>QVLT_SUPPRESS</QVListType>"
                   "</ListTypes></GetListsAndFields>");

        QTest::newRow("four out parameters: GetClientInfo") << std::function<void()>([this] {
            qint32 id = 0;
            QString name, url, icon;
            m_auth->GetClientInfo("tok", id, name, url, icon);
        }) << QByteArray("<GetClientInfo xmlns=\"QVWebServices\"><Token>tok</Token></GetClientInfo>");

        QTest::newRow("base64Binary: SetUserData")
            << std::function<void()>([this] {
                   // The literal is split because a hexadecimal escape takes as many digits as
                   // follow: ff directly before ab would be read as one long escape. The length 4
                   // is explicit since the first byte is zero and would otherwise end the string.
                   // The bytes 00 ff 61 62 encode as AP9hYg==.
                   m_builder->SetUserData("tok", "QL", "q1",
                                          QByteArray("\x00\xff"
                                                     "ab",
                                                     4));
               })
            << QByteArray("<SetUserData xmlns=\"QVWebServices\"><Token>tok</Token><Category>QL</Category>"
                          "<Name>q1</Name><Stuff>AP9hYg==</Stuff></SetUserData>");

        QTest::newRow("in-out array with a nil item, nil object, empty string: CreateRecipientList")
            << std::function<void()>([this] {
                   // Covers the different ways of having no value. An empty string becomes an
                   // empty element, a null object or array item becomes an element with xsi:nil,
                   // and the unset Modified becomes the zero date-time in 1899. Members not set
                   // here, such as ID and UserAccess, are still written with their defaults, since
                   // the request leaves out no property.
                   auto field = std::make_shared<QVListField>();
                   field->FieldType = QVFieldType::QVFT_EMAIL;
                   field->Name = "Email";
                   field->PrimaryKey = true;
                   field->ListField = true;
                   field->Created = localTime(2008, 3, 1, 14, 5, 9, 250);
                   field->StorageType = QVFieldStorageType::QVFS_LIST;
                   ArrayOfQVListField fields{field, nullptr};
                   m_lists->CreateRecipientList("tok", "L", "", 0, true, false, fields, nullptr, false);
               })
            << QByteArray(
                   "<CreateRecipientList xmlns=\"QVWebServices\"><Token>tok</Token><ListName>L</ListName>"
                   "<Description/><CategoryID>0</CategoryID><AllowOptout>true</AllowOptout>"
                   "<AllowOptin>false</AllowOptin><ListFields><QVListField><ID>0</ID>"
                   "<FieldType>QVFT_EMAIL</FieldType><Name>Email</Name><SourceColumn/>"
                   "<PrimaryKey>true</PrimaryKey><UserAccess>false</UserAccess><AllowDupes>false</AllowDupes>"
                   "<ListField>true</ListField><Created>2008-03-01T14:05:09.250Z</Created>"
                   "<Modified>1899-12-30T00:00:00.000Z</Modified><StorageType>QVFS_LIST</StorageType>"
                   "<UserOptOut>false</UserOptOut></QVListField><QVListField xsi:nil=\"true\"/></ListFields>"
                   "<ListCriteria xsi:nil=\"true\"/><IsDefault>false</IsDefault></CreateRecipientList>");

        QTest::newRow("nil object: UpdateList")
            << std::function<void()>(
                   [this] { m_lists->UpdateList("tok", 5, "N", "D", 2, false, true, nullptr, true); })
            << QByteArray("<UpdateList xmlns=\"QVWebServices\"><Token>tok</Token><ListID>5</ListID>"
                          "<ListName>N</ListName><Description>D</Description><CategoryID>2</CategoryID>"
                          "<AllowOptout>false</AllowOptout><AllowOptin>true</AllowOptin>"
                          "<ListCriteria xsi:nil=\"true\"/><IsDefault>true</IsDefault></UpdateList>");

        QTest::newRow("nested object with every property: SummaryReport")
            << std::function<void()>([this] {
                   auto criteria = std::make_shared<QVSummaryReportCriteria>();
                   // Only three properties are given values, yet the whole object is expected on
                   // the wire. Arrays left empty become empty elements rather than nil or missing
                   // ones, and enumerations such as Sort appear with their default names.
                   auto group = std::make_shared<QVRGroup>();
                   group->GroupType = QVRGroupType::QVGT_DOMAIN;
                   criteria->Groups = {group};
                   // Items of an integer array are named after the XML type, int, while items of
                   // an object array carry the class name, as QVRGroup does above.
                   criteria->CreativeIDs = {4, -1};
                   m_reports->SummaryReport("tok", criteria);
               })
            << QByteArray(
                   "<SummaryReport xmlns=\"QVWebServices\"><Token>tok</Token><Criteria><Columns/><Groups>"
                   "<QVRGroup><Sort>QVRS_NONE</Sort><GroupType>QVGT_DOMAIN</GroupType><Parameter>0</"
                   "Parameter>"
                   "<FieldType>QVFT_EMAIL</FieldType><FieldSubType>QVFST_NA</FieldSubType></QVRGroup>"
                   "</Groups><DateRanges/><DeploymentDateRanges/><GroupCriteria/><ColumnCriteria/>"
                   "<EventCriteria/><CreativeIDs><int>4</int><int>-1</int></CreativeIDs><DeploymentIDs/>"
                   "<UserIDs/></Criteria></SummaryReport>");

        QTest::newRow("date-time and boolean: Authenticate")
            << std::function<void()>([this] {
                   QString token;
                   // The password holds the three markup characters, so the expected text shows
                   // each one escaped, including the closing angle bracket. The token is an out
                   // parameter and is therefore absent from the request.
                   m_auth->Authenticate("u", "p<&>", "", true, localTime(2008, 3, 1, 14, 5, 9, 250), token);
               })
            << QByteArray(
                   "<Authenticate xmlns=\"QVWebServices\"><Login>u</Login><Password>p&lt;&amp;&gt;</Password>"
                   "<NewPassword/><BumpExisting>true</BumpExisting>"
                   "<LocalTime>2008-03-01T14:05:09.250Z</LocalTime></Authenticate>");

        // Parameter names are case sensitive in XML. This operation spells its token in lower case
        // where others use a capital, so the names cannot be produced by one common rule.
        QTest::newRow("lower-case parameter name: GetAllPreferences") << std::function<void()>([this] {
            m_lists->GetAllPreferences("tok");
        }) << QByteArray("<GetAllPreferences xmlns=\"QVWebServices\"><token>tok</token></GetAllPreferences>");

        QTest::newRow("markup in a string: HtmlToText")
            << std::function<void()>([this] { m_builder->HtmlToText("<b>x</b>"); })
            << QByteArray(
                   "<HtmlToText xmlns=\"QVWebServices\"><source>&lt;b&gt;x&lt;/b&gt;</source></HtmlToText>");

        // An operation without parameters is written as a single self-closing element, not as a
        // pair of tags.
        QTest::newRow("no parameters: GetSkinInfoEx")
            << std::function<void()>([this] { m_auth->GetSkinInfoEx(); })
            << QByteArray("<GetSkinInfoEx xmlns=\"QVWebServices\"/>");

        QTest::newRow("string array, double array and line breaks: QVFieldCriteria in ExecuteListQuery")
            << std::function<void()>([this] {
                   auto criteria = std::make_shared<QVListCriteria>();
                   auto row = std::make_shared<QVFieldCriteria>();
                   // A carriage return is written as the reference &#13; while the line feed stays
                   // raw. An XML parser turns a raw carriage return and line feed into one line
                   // feed, so without the reference the first character would be lost at the
                   // receiver. The second item shows that an empty string keeps its place in the
                   // array.
                   row->SValue = {"a\r\nb", ""};
                   // The expected texts are the short forms 0.1, -2.5e-07 and 1e+20: no surplus
                   // digits for 0.1, and an exponent with a sign and at least two digits.
                   row->DValue = {0.1, -2.5e-7, 1e20};
                   row->BValue = {true};
                   row->Date1 = localTime(2009, 12, 31, 23, 59, 59, 999);
                   criteria->FieldCriteria = {row};
                   m_lists->ExecuteListQuery("tok", criteria);
               })
            << QByteArray(
                   "<ExecuteListQuery xmlns=\"QVWebServices\"><Token>tok</Token><Criteria><IncludeLists/>"
                   "<ExcludeLists/><EventCriteria xsi:nil=\"true\"/><FieldCriteria><QVFieldCriteria>"
                   "<OpenParenthesis>0</OpenParenthesis><CloseParenthesis>0</CloseParenthesis>"
                   "<QueryType>QVQT_PREFERTEXT</QueryType><Parameter>0</Parameter><Operator>QVSQ_EQUAL</"
                   "Operator>"
                   "<Combine>QVCM_NONE</Combine><SValue><string>a&#13;\nb</string><string/></SValue><IValue/>"
                   "<DValue><double>0.1</double><double>-2.5e-07</double><double>1e+20</double></DValue>"
                   "<BValue><boolean>true</boolean></BValue><Date1>2009-12-31T23:59:59.999Z</Date1>"
                   "<Date2>1899-12-30T00:00:00.000Z</Date2><FieldSubType>QVFST_NA</FieldSubType>"
                   "</QVFieldCriteria></FieldCriteria><PreferenceCriteria/></Criteria></ExecuteListQuery>");

        QTest::newRow("long and short: CreateImportSource column")
            << std::function<void()>([this] {
                   auto column = std::make_shared<QVListImportSourceColumn>();
                   column->Header = "H";
                   // Five thousand million does not fit 32 bits, whose unsigned limit is
                   // 4294967295, so a narrowing anywhere on the way would change the text.
                   column->ID = 5000000000LL;
                   // The lowest value of a 16-bit integer, checking that the sign and the full
                   // range of the short type reach the wire.
                   column->Length = -32768;
                   m_import->CreateImportSource("tok", "S", QVSourceFormat::QVSF_CSV, ",", "\"", true, false,
                                                "", 1252, {column}, QVSourceCompressionFormat::QVSCF_NA, "",
                                                "", "csv", QVEncryptionType::QVET_NA, "", "", "",
                                                QVEncryptionSetup::QVES_NA);
               })
            << QByteArray(
                   "<CreateImportSource xmlns=\"QVWebServices\"><Token>tok</Token><Name>S</Name>"
                   "<SourceFormat>QVSF_CSV</SourceFormat><Delimiter>,</Delimiter>"
                   "<TextQualifier>&quot;</TextQualifier><ColumnHeaders>true</ColumnHeaders>"
                   "<VerifyHeaders>false</VerifyHeaders><ZipPassword/><CodePage>1252</CodePage><Columns>"
                   "<QVListImportSourceColumn><Header>H</Header><Order>0</Order><PrimaryKey>false</"
                   "PrimaryKey>"
                   "<Required>false</Required><FieldID>0</FieldID><Enabled>false</Enabled><ID>5000000000</ID>"
                   "<Length>-32768</Length></QVListImportSourceColumn></Columns>"
                   "<SourceCompressionFormat>QVSCF_NA</SourceCompressionFormat><PaddingChar/><Description/>"
                   "<FileExt>csv</FileExt><Encryption>QVET_NA</Encryption><EncryptionPublicKey/>"
                   "<EncryptionPrivateKey/><EncryptionPassPhrase/><EncryptionSetup>QVES_NA</EncryptionSetup>"
                   "</CreateImportSource>");
    }

    // The call runs first and its result is ignored; the body is then taken from the transport. An
    // exception in the call would end the row before the comparison.
    void requestEnvelope()
    {
        QFETCH(std::function<void()>, call);
        QFETCH(QByteArray, body);
        call();
        QCOMPARE(m_transport->lastRequest().body, kEnvelopeStart + body + kEnvelopeEnd);
    }

    // The received column differs from the sent one only where XML cannot carry a character. Such
    // characters become the replacement character one for one, so the length of the text stays the
    // same.
    void textSurvivesTheWire_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("received");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString replacement(QChar::ReplacementCharacter);
        // Mixes lone and paired carriage returns and line feeds, at the ends too. They come back
        // unchanged only because carriage returns travel as references; sent raw, each would be
        // read as a line feed or merged with the one after it.
        QTest::newRow("line ends") << "\r\nA\r\r\nB\n\r"
                                   << "\r\nA\r\r\nB\n\r";
        QTest::newRow("markup and quotes") << "<a href=\"x\">&amp;</a> ]]> '"
                                           << "<a href=\"x\">&amp;</a> ]]> '";
        QTest::newRow("tab and surrogate pair") << "\t" + emoji + "\t"
                                                << "\t" + emoji + "\t";
        // Characters XML cannot carry would make the whole request unreadable.
        QTest::newRow("control characters")
            << QString("a") + QChar(1) + "b" + QChar(0x1f) << "a" + replacement + "b" + replacement;
        // The lone low surrogate stands directly before a valid pair. Only a high surrogate
        // followed by a low one makes a character, so the lone one is replaced and the pair after
        // it survives whole.
        QTest::newRow("lone surrogates") << QString(QChar(0xD800)) + "x" + QChar(0xDC00) + emoji
                                         << replacement + "x" + replacement + emoji;
        // The two non-characters are replaced, but the carriage return between them is legal in
        // XML and must come through.
        QTest::newRow("non-characters and CR")
            << QString(QChar(0xFFFE)) + "\r" + QChar(0xFFFF) << replacement + "\r" + replacement;
    }

    void textSurvivesTheWire()
    {
        QFETCH(QString, sent);
        QFETCH(QString, received);
        // No answer is needed here. The request that was recorded is decoded again with the
        // codec's own reader, so the test covers writing and reading as a pair, unlike the byte
        // comparisons above.
        m_builder->HtmlToText(sent);
        const auto request =
            readRequestAs<QVCreativeBuilderSoap::HtmlToTextRequest>(m_transport->lastRequest().body);
        QCOMPARE(request.source, received);
    }

    void unknownEnumerationValueIsNotWritten()
    {
        try {
            // The cast makes a value that has no name in the enumeration. Such a value must stop
            // the call with an ESoapError naming the type, as there is no text that could stand
            // for it in the request.
            m_lists->GetLists("tok", 1, {QVListType(42)});
            QFAIL("no exception");
        } catch (const ESoapError &e) {
            QVERIFY(e.message().contains("QVListType"));
        }
    }

    // ---- responses of the table's operations --------------------------------

    void responseGetLists()
    {
        // The first list carries nearly every property, with a boolean written as 1, a fraction of
        // two digits and both forms of date-time. The second has only an ID, so its other members
        // show what the reader leaves when elements are missing.
        m_transport->respond(
            "GetLists",
            "<GetListsResult><QVList><ID>5</ID><OptinEventID>1</OptinEventID><OptoutEventID>2</OptoutEventID>"
            "<ListType>QVLT_DOMAINSUPPRESSION</ListType><Name>a &amp; b</Name><Description/>"
            "<CategoryID>3</CategoryID><PrimaryKey>4</PrimaryKey><AllowOptin>true</AllowOptin>"
            "<AllowOptout>1</AllowOptout><RecordCount>1000</RecordCount>"
            "<Created>2008-03-01T14:05:09.25+10:00</Created><Modified>2008-03-02T00:00:00</Modified>"
            "<EditPropertiesAccess>true</EditPropertiesAccess><EditRecordsAccess>false</EditRecordsAccess>"
            "<DeployAccess>true</DeployAccess><ListCriteria><IncludeLists><int>8</int><int>9</int></"
            "IncludeLists>"
            "<ExcludeLists/><EventCriteria "
            "xsi:nil=\"true\"/></ListCriteria><IsDefault>true</IsDefault></QVList>"
            "<QVList><ID>9</ID></QVList></GetListsResult>");
        const ArrayOfQVList lists = m_lists->GetLists("tok", 0, {});
        QCOMPARE(lists.size(), 2);
        const QVList &a = *lists[0];
        QCOMPARE(a.ID, 5);
        QCOMPARE(a.ListType, QVListType::QVLT_DOMAINSUPPRESSION);
        QCOMPARE(a.Name, QStringLiteral("a & b"));
        QVERIFY(a.Description.isEmpty());
        QCOMPARE(a.RecordCount, 1000);
        QVERIFY(a.AllowOptin && a.AllowOptout && a.DeployAccess && a.IsDefault && !a.EditRecordsAccess);
        // The offset of ten hours is kept as 36000 seconds and the clock time stays 14:05:09; the
        // value is not converted to local time. The fraction .25 is a decimal fraction and means
        // 250 milliseconds, not 25.
        QCOMPARE(a.Created.offsetFromUtc(), 36000);
        QCOMPARE(a.Created.time(), QTime(14, 5, 9, 250));
        // Text without a zone is taken as local time, in contrast to Created just above.
        QCOMPARE(a.Modified.timeSpec(), Qt::LocalTime);
        QVERIFY(a.ListCriteria);
        QCOMPARE(a.ListCriteria->IncludeLists, (QList<qint32>{8, 9}));
        QVERIFY(!a.ListCriteria->EventCriteria);
        const QVList &b = *lists[1];
        QCOMPARE(b.ID, 9);
        QVERIFY(!b.ListCriteria);
        // A missing date-time stays invalid after reading. This is the counterpart of the writer,
        // which turns an invalid value into the zero date-time in 1899.
        QVERIFY(!b.Created.isValid());
        QCOMPARE(b.ListType, QVListType::QVLT_RECIPIENT);
    }

    void responseInOutObject()
    {
        m_transport->respond("GetListRecords",
                             "<GetListRecordsResult><QVRecipientRecord><RecipientID>77</RecipientID>"
                             "<Fields><string>x@y.z</string><string/><string>Z</string></Fields>"
                             "</QVRecipientRecord></GetListRecordsResult>"
                             "<Cursor><High>5</High><Low>6</Low><High2>7</High2><Low2>8</Low2></Cursor>");
        // Both variables point to the same cursor before the call. That makes it possible to tell
        // afterwards whether the proxy replaced the pointer or wrote into the object it had sent.
        auto sent = std::make_shared<QVCursor>(QVCursor{1, 2, 3, 4});
        auto cursor = sent;
        const ArrayOfQVRecipientRecord rows =
            m_lists->GetListRecords("tok", 1, 10, cursor, QVPreviewDirection::QVPD_FIRST);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]->RecipientID, 77);
        QCOMPARE(rows[0]->Fields, (QStringList{"x@y.z", "", "Z"}));
        QVERIFY(cursor != sent); // the server's object comes back; the one sent stays the caller's
        QCOMPARE(cursor->High, 5);
        QCOMPARE(cursor->Low2, 8);
        QCOMPARE(sent->High, 1);

        // An answer without the in-out element leaves what was sent.
        m_transport->respond("GetListRecords", "<GetListRecordsResult/>");
        auto kept = sent;
        m_lists->GetListRecords("tok", 1, 10, kept, QVPreviewDirection::QVPD_NEXT);
        QCOMPARE(kept, sent);
    }

    void responseOutParameters()
    {
        m_transport->respond(
            "GetListsAndFields",
            "<Fields><QVQField><ID>1</ID><FieldType>QVFT_DATE</FieldType><Name>Born</Name></QVQField>"
            "</Fields><Lists><QVQList><ID>2</ID><Name>L</Name><PrimaryKey>1</PrimaryKey>"
            "<Fields><int>1</int></Fields><ListType>QVLT_SUPPRESS</ListType></QVQList></Lists>"
            "<Categories><QVQListCategory><ID>3</ID><Name>C</Name><Lists><int>2</int></Lists>"
            "</QVQListCategory></Categories>");
        // The answer gives Fields before Lists, while the call takes lists before fields. The
        // result is right only if out parameters are matched by element name and not by position.
        ArrayOfQVQList lists;
        ArrayOfQVQField fields;
        // Starts with one item already in it. The expected size of 1 after the call shows that the
        // answer replaces the array and does not append to it.
        ArrayOfQVQListCategory categories{std::make_shared<QVQListCategory>()};
        m_lists->GetListsAndFields("tok", 0, {}, lists, fields, categories);
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists[0]->ListType, QVListType::QVLT_SUPPRESS);
        QCOMPARE(fields.size(), 1);
        QCOMPARE(fields[0]->FieldType, QVFieldType::QVFT_DATE);
        QCOMPARE(categories.size(), 1);
        QCOMPARE(categories[0]->Lists, QList<qint32>{2});

        m_transport->respond("GetClientInfo",
                             "<Icon/><ContentURL>http://c/</ContentURL><Name>Acme</Name><ID>42</ID>");
        qint32 id = -1;
        // The old text must be cleared by the empty Icon element. An icon left at its former value
        // would mean an empty element was treated as a missing one and skipped.
        QString name, url, icon = "old";
        m_auth->GetClientInfo("tok", id, name, url, icon);
        QCOMPARE(id, 42);
        QCOMPARE(name, QStringLiteral("Acme"));
        QCOMPARE(url, QStringLiteral("http://c/"));
        QVERIFY(icon.isEmpty());

        // Out parameters missing from the answer get their initial values.
        m_transport->respond("GetClientInfo", "");
        // The variables still hold the values of the previous answer, 42 among them, so the zero
        // and the empty name below can only come from the proxy resetting them.
        m_auth->GetClientInfo("tok", id, name, url, icon);
        QCOMPARE(id, 0);
        QVERIFY(name.isEmpty());
    }

    void responseBase64()
    {
        // The multiplier 7 has no factor in common with 256, so every run of 256 bytes contains
        // each byte value once, zero included. The size of 70000 gives 93336 characters of Base64,
        // enough to make the text a long one.
        QByteArray bytes(70000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7);
        // Line-wrapped Base64, as some servers send it.
        QByteArray text = bytes.toBase64();
        // Each line holds 76 characters. The step is 77 because the line feed just inserted moves
        // the rest of the text on by one.
        for (qsizetype i = 76; i < text.size(); i += 77)
            text.insert(i, '\n');
        m_transport->respond("GetUserData", "<GetUserDataResult>" + text + "</GetUserDataResult>");
        QCOMPARE(m_builder->GetUserData("tok", "QL", "q"), bytes);

        // An empty element is valid Base64 for no bytes at all and must not be refused.
        m_transport->respond("GetUserData", "<GetUserDataResult/>");
        QVERIFY(m_builder->GetUserData("tok", "QL", "q").isEmpty());
    }

    void responseInOutArray()
    {
        m_transport->respond("CreateRecipientList",
                             "<CreateRecipientListResult>77</CreateRecipientListResult>"
                             "<ListFields><QVListField><ID>501</ID><Name>Email</Name></QVListField>"
                             "<QVListField xsi:nil=\"true\"/></ListFields>");
        ArrayOfQVListField fields{std::make_shared<QVListField>()};
        // Copying the list copies pointers, so sent and fields share the same QVListField. The
        // zero ID checked at the end therefore proves that the reader created new objects and did
        // not fill the one that was sent.
        const ArrayOfQVListField sent = fields;
        QCOMPARE(m_lists->CreateRecipientList("tok", "L", "", 0, false, false, fields, nullptr, false), 77);
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields[0]->ID, 501);
        // A nil item keeps its place in the array as a null pointer, so callers must test items
        // before using them.
        QVERIFY(!fields[1]);
        QCOMPARE(sent.size(), 1); // the caller's copy is untouched
        QCOMPARE(sent[0]->ID, 0);
    }

    void responseRecursive()
    {
        m_transport->respond(
            "SummaryReport",
            "<SummaryReportResult><Title>Domain</Title><SubGroups><QVReportSubGroup><ID>1</ID><Name>a.com</"
            "Name>"
            "<HasValues>true</HasValues><SubGroup><Title>Creative</Title><SubGroups><QVReportSubGroup><ID>2</"
            "ID>"
            "<Name>Spring</Name><SubGroup xsi:nil=\"true\"/><ColumnValues><string>10%</string></ColumnValues>"
            "<ColumnValuesNumeric><double>0.1</double></ColumnValuesNumeric></QVReportSubGroup></SubGroups>"
            "<Totals/><TotalsNumeric/></SubGroup><ColumnValues><string>12</string></ColumnValues>"
            "<ColumnValuesNumeric><double>12</double></ColumnValuesNumeric></QVReportSubGroup></SubGroups>"
            "<Totals><string>12</string></Totals><TotalsNumeric><double>1.5E3</double><double>-INF</double>"
            "<double>NaN</double></TotalsNumeric></SummaryReportResult>");
        // Report groups and subgroups contain each other, so the answer nests two levels: Domain
        // holds a row whose SubGroup is Creative, and the row inside that ends the recursion with
        // a nil SubGroup.
        const std::shared_ptr<QVReportGroup> top = m_reports->SummaryReport("tok", nullptr);
        QVERIFY(top);
        QCOMPARE(top->Title, QStringLiteral("Domain"));
        QCOMPARE(top->TotalsNumeric.size(), 3);
        QCOMPARE(top->TotalsNumeric[0], 1500.0);
        // The XML spelling of minus infinity is -INF. The sign is tested separately because isinf
        // is true for both infinities, and NaN needs isnan because it is not equal to itself.
        QVERIFY(std::isinf(top->TotalsNumeric[1]) && top->TotalsNumeric[1] < 0);
        QVERIFY(std::isnan(top->TotalsNumeric[2]));
        const auto &row = top->SubGroups.at(0);
        QCOMPARE(row->Name, QStringLiteral("a.com"));
        QVERIFY(row->SubGroup);
        QCOMPARE(row->SubGroup->Title, QStringLiteral("Creative"));
        const auto &inner = row->SubGroup->SubGroups.at(0);
        QCOMPARE(inner->Name, QStringLiteral("Spring"));
        QVERIFY(!inner->SubGroup);
        QCOMPARE(inner->ColumnValuesNumeric, QList<double>{0.1});
    }

    void responseEnumerationAndOutToken()
    {
        m_transport->respond("Authenticate",
                             "<AuthenticateResult>QVLR_NEWPWREQUIRED</AuthenticateResult><Token>T-1</Token>");
        // Given a value first, so that the later comparison shows the out parameter was really
        // overwritten. The result and the token are separate elements of one response.
        QString token = "before";
        QCOMPARE(m_auth->Authenticate("u", "p", "", false, QDateTime::currentDateTime(), token),
                 QVLoginResult::QVLR_NEWPWREQUIRED);
        QCOMPARE(token, QStringLiteral("T-1"));
    }

    void responseLong()
    {
        // Uses values at the limits: the lowest 32-bit integer, the highest 64-bit one and a byte
        // count above 32 bits. Reading through a narrower type or through a double would lose
        // digits of the largest.
        m_transport->respond(
            "GetImportStatus",
            "<GetImportStatusResult><ProcessedBytes>5000000000</ProcessedBytes>"
            "<RecipientsCreated>-2147483648</RecipientsCreated>"
            "<ErrorMsg>none</ErrorMsg><TotalFileSizeInBytes>9223372036854775807</TotalFileSizeInBytes>"
            "</GetImportStatusResult>");
        const auto status = m_import->GetImportStatus("tok", 9);
        QCOMPARE(status->ProcessedBytes, 5000000000LL);
        QCOMPARE(status->RecipientsCreated, std::numeric_limits<qint32>::min());
        QCOMPARE(status->TotalFileSizeInBytes, std::numeric_limits<qint64>::max());
        QCOMPARE(status->ErrorMsg, QStringLiteral("none"));
    }

    void responseNilResult()
    {
        // A result marked nil and a result missing altogether both give a null pointer, and
        // neither is an error. Callers have to check the pointer in either case.
        m_transport->respond("GetListInfo", "<GetListInfoResult xsi:nil=\"true\"/>");
        QVERIFY(!m_lists->GetListInfo("tok", 1));
        m_transport->respond("GetListInfo", "");
        QVERIFY(!m_lists->GetListInfo("tok", 1));
    }

    void nilDetection_data()
    {
        // Elements of a QVList as the server may write them; ID and Name are nil or not, ListCriteria
        // is nil (null), present or missing.
        QTest::addColumn<QByteArray>("children");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("criteria");
        // The row that uses this binds the schema instance namespace to x. It shows that nil is
        // recognised by its namespace and not by the prefix xsi. Rows that write xsi themselves
        // rely on the envelope built by the transport to declare it.
        const QByteArray xsi = "xmlns:x=\"http://www.w3.org/2001/XMLSchema-instance\"";
        QTest::newRow("plain") << QByteArray("<ID>5</ID><Name>n</Name><ListCriteria/>") << 5 << "n" << true;
        QTest::newRow("nil, empty elements")
            << QByteArray("<ID xsi:nil=\"true\"/><Name xsi:nil=\"true\"/><ListCriteria xsi:nil=\"true\"/>")
            << 0 << "" << false;
        // Nil wins over content: the 5, the n and the inner element are read past and dropped.
        // Both 1 and true count as true, and white space around the word is ignored.
        QTest::newRow("nil with content")
            << QByteArray("<ID xsi:nil=\"1\">5</ID><Name xsi:nil=\" true \">n</Name>"
                          "<ListCriteria xsi:nil=\"true\"><IncludeLists/></ListCriteria>")
            << 0 << "" << false;
        // The attribute is present but false, so the content counts. Looking only for the
        // attribute's presence would lose the 5 and the n.
        QTest::newRow("nil false") << QByteArray("<ID xsi:nil=\"false\">5</ID><Name "
                                                 "xsi:nil=\"0\">n</Name><ListCriteria xsi:nil=\"false\"/>")
                                   << 5 << "n" << true;
        QTest::newRow("other attributes")
            << QByteArray("<ID a=\"b\">5</ID><Name xsi:type=\"xsd:string\">n</Name><ListCriteria c='d'/>")
            << 5 << "n" << true;
        // An attribute named nil means something only in the schema instance namespace. Without a
        // prefix, or with a prefix bound to another namespace, it is ignored and the text is read;
        // the criteria are false because that element is missing.
        QTest::newRow("nil without the schema namespace")
            << QByteArray("<ID nil=\"true\">5</ID><Name xmlns:y=\"urn:y\" y:nil=\"true\">n</Name>") << 5
            << "n" << false;
        QTest::newRow("a prefix of the server's choosing")
            << QByteArray("<ID " + xsi + " x:nil=\"true\"/><Name " + xsi + " x:nil=\"true\">n</Name>") << 0
            << "" << false;
        QTest::newRow("prefixed elements")
            << QByteArray("<q:ID xmlns:q=\"QVWebServices\">5</q:ID><q:Name xmlns:q=\"QVWebServices\" "
                          "xsi:nil=\"true\"/><q:ListCriteria xmlns:q=\"QVWebServices\"/>")
            << 5 << "" << true;
        // XML allows white space before the closing bracket of a tag and a line break before an
        // attribute. Nil must be found in such tags as well as in compact ones.
        QTest::newRow("white space inside tags")
            << QByteArray("<ID >5</ID ><Name\r\n xsi:nil=\"true\"\t/><ListCriteria\n/>") << 5 << "" << true;
        QTest::newRow("after comments and instructions")
            << QByteArray("<!-- c --><ID xsi:nil=\"true\"/><?pi x?><Name>n</Name><!----><ListCriteria "
                          "xsi:nil=\"true\"/>")
            << 0 << "n" << false;
        // The long description comes before the nil element, so a reader working in chunks has to
        // keep track of tags after text of 100000 characters.
        QTest::newRow("after a long text") << QByteArray("<Description>" + QByteArray(100000, 'd') +
                                                         "</Description><ID xsi:nil=\"true\"/><Name>n</Name>")
                                           << 0 << "n" << false;
    }

    void nilDetection()
    {
        QFETCH(QByteArray, children);
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(bool, criteria);
        // Nil or not, the same elements as the one object of a list and as the result itself.
        m_transport->respond("GetLists", "<GetListsResult><QVList>" + children +
                                             "</QVList><QVList xsi:nil=\"true\"/></GetListsResult>");
        // The list carries a nil second item, so the same answer also checks that a nil object
        // does not disturb the object before it.
        const ArrayOfQVList lists = m_lists->GetLists("tok", 0, {});
        QCOMPARE(lists.size(), 2);
        QVERIFY(lists[0]);
        QVERIFY(!lists[1]);
        QCOMPARE(lists[0]->ID, id);
        QCOMPARE(lists[0]->Name, name);
        QCOMPARE(bool(lists[0]->ListCriteria), criteria);
        // The same children are now read as the direct result of an operation, without an array
        // around them. Both ways have to give equal values.
        m_transport->respond("GetListInfo", "<GetListInfoResult>" + children + "</GetListInfoResult>");
        const auto list = m_lists->GetListInfo("tok", 1);
        QVERIFY(list);
        QCOMPARE(list->ID, id);
        QCOMPARE(list->Name, name);
        QCOMPARE(bool(list->ListCriteria), criteria);
    }

    // ---- tolerant reading ---------------------------------------------------

    void outOfOrderMissingAndUnknown()
    {
        // Elements in another order, some missing, unknown ones (with content) skipped,
        // namespace prefixes of the server's choosing, comments and a Header.
        m_transport->answerRaw(
            200, "OK",
            "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
            "<e:Header><Session>1</Session></e:Header><e:Body><!-- answer -->"
            "<q:GetListInfoResponse xmlns:q=\"QVWebServices\"><q:Unexpected><a><b>deep</b></a></q:Unexpected>"
            "<q:GetListInfoResult><q:IsDefault>true</q:IsDefault><q:Name>Late</q:Name><q:Future>1</q:Future>"
            "<q:ID>3</q:ID><q:Created>2008-03-01T14:05:09Z</q:Created></q:GetListInfoResult>"
            "</q:GetListInfoResponse></e:Body></e:Envelope>");
        // The answer gives IsDefault and Name before ID, so reading must go by name. Properties
        // missing from it keep their defaults, and the unknown elements are skipped along with
        // what they contain, without an error.
        const auto list = m_lists->GetListInfo("tok", 3);
        QVERIFY(list);
        QCOMPARE(list->ID, 3);
        QCOMPARE(list->Name, QStringLiteral("Late"));
        QVERIFY(list->IsDefault);
        QCOMPARE(list->Created, QDateTime(QDate(2008, 3, 1), QTime(14, 5, 9), Qt::UTC));
        QCOMPARE(list->RecordCount, 0);
        QVERIFY(!list->AllowOptin);
        QVERIFY(!list->ListCriteria);
    }

    void itemsOfAnotherNameAreSkipped()
    {
        // The item named long is skipped although its text is a valid number, and white space
        // around the 3 is trimmed. This gives two numbers from three elements.
        m_transport->respond("GetPrimaryKeyCollection",
                             "<GetPrimaryKeyCollectionResult><int>1</int><long>2</long><int> 3 </int>"
                             "</GetPrimaryKeyCollectionResult>");
        QCOMPARE(m_lists->GetPrimaryKeyCollection("tok"), (QList<qint32>{1, 3}));
    }

    // ---- date-times ---------------------------------------------------------

    void dateTimeWritten_data()
    {
        // The offset is in seconds east of UTC and feeds the provider. It should matter only for
        // values that have no zone of their own, as the last two rows show.
        QTest::addColumn<int>("offset");
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("text");
        const QDateTime winter = localTime(2008, 3, 1, 14, 5, 9, 250);
        QTest::newRow("at UTC") << 0 << winter << "2008-03-01T14:05:09.250Z";
        QTest::newRow("ten hours east") << 36000 << winter << "2008-03-01T14:05:09.250+10:00";
        QTest::newRow("five hours west") << -18000 << winter << "2008-03-01T14:05:09.250-05:00";
        QTest::newRow("half hour east") << 19800 << winter << "2008-03-01T14:05:09.250+05:30";
        // Hours and minutes have to be taken from the size of the offset and the sign put in
        // front: 12600 is 3 times 3600 plus 1800, giving -03:30. Rounding the negative number down
        // to whole hours would give -04 instead.
        QTest::newRow("three and a half west") << -12600 << winter << "2008-03-01T14:05:09.250-03:30";
        // The current offset (summer bias included) goes with every local value,
        // whatever the value's own date: the server relies on that form.
        QTest::newRow("current daylight bias on a winter date")
            << 7200 << localTime(2008, 1, 15, 0, 0, 0, 0) << "2008-01-15T00:00:00.000+02:00";
        QTest::newRow("midnight, no milliseconds")
            << 3600 << localTime(2010, 7, 4, 0, 0, 0, 0) << "2010-07-04T00:00:00.000+01:00";
        QTest::newRow("zero date-time") << 36000 << QDateTime() << "1899-12-30T00:00:00.000+10:00";
        // The provider says zero and the value says five hours west. The value's own offset wins,
        // and its clock time is not shifted.
        QTest::newRow("a value with its own offset keeps it")
            << 0 << QDateTime(QDate(2008, 3, 1), QTime(14, 5, 9, 250), Qt::OffsetFromUTC, -18000)
            << "2008-03-01T14:05:09.250-05:00";
        QTest::newRow("a UTC value") << 36000 << QDateTime(QDate(2008, 3, 1), QTime(4, 5, 9, 1), Qt::UTC)
                                     << "2008-03-01T04:05:09.001Z";
    }

    void dateTimeWritten()
    {
        QFETCH(int, offset);
        QFETCH(QDateTime, value);
        QFETCH(QString, text);
        // Replaces the zero offset from init for this row only. The lambda captures the number by
        // value, since the provider stays installed after this function has returned.
        setUtcOffsetProvider([offset] { return offset; });
        QString token;
        m_auth->SAClientAuthenticate("sa", 1, 2, value, token);
        QVERIFY2(m_transport->lastRequest().body.contains("<LocalTime>" + text.toUtf8() + "</LocalTime>"),
                 m_transport->lastRequest().body.constData());
        // The formatter is also called directly with the same offset, so if only the check above
        // fails, the fault lies in how the proxy obtains the offset and not in the formatting.
        QCOMPARE(formatDateTime(value, offset), text);
    }

    void dateTimeRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("value");
        // Two QDateTime values are equal when they mean the same instant, even if their zones
        // differ. The kind of zone is therefore a column of its own; otherwise a value read as UTC
        // could pass for one with an offset.
        QTest::addColumn<int>("zoneKind");
        QTest::newRow("east") << "2008-03-01T14:05:09.250+10:00"
                              << QDateTime(QDate(2008, 3, 1), QTime(14, 5, 9, 250), Qt::OffsetFromUTC, 36000)
                              << int(Qt::OffsetFromUTC);
        // A QDateTime holds milliseconds, so of the seven digits 1234567 only 123 remains. The
        // further digits are accepted and not refused.
        QTest::newRow("west, seven fraction digits")
            << "2008-03-01T14:05:09.1234567-05:00"
            << QDateTime(QDate(2008, 3, 1), QTime(14, 5, 9, 123), Qt::OffsetFromUTC, -18000)
            << int(Qt::OffsetFromUTC);
        QTest::newRow("UTC") << "2008-03-01T14:05:09Z"
                             << QDateTime(QDate(2008, 3, 1), QTime(14, 5, 9), Qt::UTC) << int(Qt::UTC);
        // The blanks around the text are trimmed, and the single digit .5 means 500 milliseconds.
        QTest::newRow("no zone: local")
            << " 2008-03-01T14:05:09.5 " << localTime(2008, 3, 1, 14, 5, 9, 500) << int(Qt::LocalTime);
        QTest::newRow("the server's minimum")
            << "0001-01-01T00:00:00" << localTime(1, 1, 1, 0, 0, 0, 0) << int(Qt::LocalTime);
        // XML Schema allows hour 24 for the end of a day if minutes and seconds are zero. The date
        // then moves on by one, here across the end of a year.
        QTest::newRow("24:00 is the next midnight")
            << "2008-12-31T24:00:00Z" << QDateTime(QDate(2009, 1, 1), QTime(0, 0), Qt::UTC) << int(Qt::UTC);
        // Values with a zone of their own are built from their instant: the calendar edges.
        QTest::newRow("leap day") << "2000-02-29T23:59:59.999-14:00"
                                  << QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59, 999), Qt::OffsetFromUTC,
                                               -50400)
                                  << int(Qt::OffsetFromUTC);
        QTest::newRow("before 1970, east")
            << "1899-12-30T00:00:00.000+14:00"
            << QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::OffsetFromUTC, 50400)
            << int(Qt::OffsetFromUTC);
        QTest::newRow("year one, UTC")
            << "0001-01-01T00:00:00Z" << QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC) << int(Qt::UTC);
        // Moving on to the next midnight gives the year 10000, so neither the carry nor the year
        // may assume four digits.
        QTest::newRow("24:00 of the last day of 9999")
            << "9999-12-31T24:00:00+05:30"
            << QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, 19800) << int(Qt::OffsetFromUTC);
        QTest::newRow("a five-digit year")
            << "12345-06-07T08:09:10.5Z" << QDateTime(QDate(12345, 6, 7), QTime(8, 9, 10, 500), Qt::UTC)
            << int(Qt::UTC);
        QTest::newRow("offset zero is UTC")
            << "2008-03-01T14:05:09+00:00" << QDateTime(QDate(2008, 3, 1), QTime(14, 5, 9), Qt::UTC)
            << int(Qt::UTC);
    }

    void dateTimeRejected_data()
    {
        QTest::addColumn<QString>("text");
        // Each text breaks one rule: 1900 and 2100 are divisible by 100 but not by 400 and have no
        // leap day, year zero does not exist, hour 24 takes no extra second, second 60 is refused,
        // offsets end at 14 hours, and an offset needs its minutes. The text doubles as the row
        // name.
        for (const char *text :
             {"1900-02-29T00:00:00Z", "2100-02-29T00:00:00+01:00", "2008-04-31T00:00:00Z",
              "2008-13-01T00:00:00Z", "2008-00-10T00:00:00Z", "2008-01-00T00:00:00Z", "0000-01-01T00:00:00Z",
              "2008-01-01T24:00:01Z", "2008-01-01T23:60:00Z", "2008-01-01T23:59:60Z",
              "2008-01-01T12:00:00+15:00", "2008-01-01T12:00:00+01"})
            QTest::newRow(text) << QString::fromLatin1(text);
    }

    void dateTimeRejected()
    {
        QFETCH(QString, text);
        m_transport->respond("GetReportSchedule", "<GetReportScheduleResult><Schedule>" + text.toUtf8() +
                                                      "</Schedule></GetReportScheduleResult>");
        // A bad value must fail the whole call. Leaving the schedule unset instead would look to
        // callers like a missing element.
        expectMalformed([this] { m_reports->GetReportSchedule("tok", 1); }, "not a valid dateTime");
    }

    void dateTimeRead()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, value);
        QFETCH(int, zoneKind);
        // Read through a real response: the schedule of a report.
        m_transport->respond("GetReportSchedule", "<GetReportScheduleResult><Schedule>" + text.toUtf8() +
                                                      "</Schedule></GetReportScheduleResult>");
        const auto schedule = m_reports->GetReportSchedule("tok", 1);
        QCOMPARE(schedule->Schedule, value);
        // Date and time are compared as well because the first comparison looks at the instant
        // alone. 14:05 at ten hours east and 04:05 in UTC would pass it, though the clock time
        // differs.
        QCOMPARE(schedule->Schedule.date(), value.date());
        QCOMPARE(schedule->Schedule.time(), value.time());
        QCOMPARE(int(schedule->Schedule.timeSpec()), zoneKind);
    }

    void dateTimeRoundTrip()
    {
        // A value read from the wire goes back exactly as it came.
        setUtcOffsetProvider([] { return 3600; });
        // The value's offset of seven hours west differs from the provider's one hour east. Had
        // reading turned it into local time, 08:00 would go back as 16:00 with +01:00.
        m_transport->respond("GetReportSchedule",
                             "<GetReportScheduleResult><Schedule>2011-06-30T08:00:00.125-07:00"
                             "</Schedule></GetReportScheduleResult>");
        const auto schedule = m_reports->GetReportSchedule("tok", 1);
        // Drops the answer for the first operation before another one is called;
        // SaveReportSchedule then gets the transport's default answer.
        m_transport->setHandler({});
        m_reports->SaveReportSchedule("tok", 1, "d", schedule->Schedule, QVRecurringScheduleType::QVRST_DAILY,
                                      "");
        QVERIFY(
            m_transport->lastRequest().body.contains("<Schedule>2011-06-30T08:00:00.125-07:00</Schedule>"));
    }

    // ---- hostile and broken answers ----------------------------------------

    void hostileResponse_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // Most rows put something between start and end, inside the result element of GetListInfo.
        // The frame itself is well formed, so a failure comes from what the row puts in or cuts
        // off.
        const QByteArray start =
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
            "<GetListInfoResponse xmlns=\"QVWebServices\"><GetListInfoResult>";
        const QByteArray end = "</GetListInfoResult></GetListInfoResponse></soap:Body></soap:Envelope>";

        QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
        bomb += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
        // Each entity consists of ten of the one before it. lol1 stands for ten words and lol9 for
        // ten to the ninth, about 3 GB of text if expanded. The expected message is about the
        // declaration itself, so the refusal comes before any expansion.
        for (int i = 2; i < 10; ++i) {
            bomb += "<!ENTITY lol" + QByteArray::number(i) + " \"";
            for (int j = 0; j < 10; ++j)
                bomb += "&lol" + QByteArray::number(i - 1) + ";";
            bomb += "\">";
        }
        bomb += "]>" + start + "<Name>&lol9;</Name>" + end;
        QTest::newRow("entity bomb") << bomb << "document type declaration";
        QTest::newRow("external entity")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" +
                          start + "<Name>&e;</Name>" + end)
            << "document type declaration";
        // This declaration defines no entities and is refused all the same: the rule covers every
        // document type declaration and does not look at its content.
        QTest::newRow("plain doctype")
            << QByteArray("<!DOCTYPE html>" + start + end) << "document type declaration";
        // All tags are closed, so the document is well formed and only the depth limit can refuse
        // it. Skipping an unknown element must count levels too, or this input would pass.
        QTest::newRow("deep nesting of unknown elements")
            << QByteArray(start + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) +
                          end)
            << "nested deeper";
        QByteArray report =
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
            "<SummaryReportResponse xmlns=\"QVWebServices\"><SummaryReportResult>";
        // Each round opens three elements, so 600 levels build up inside the result. They are not
        // closed, which means the depth limit has to be reported before the reader meets the end
        // of the input and calls it malformed.
        for (int i = 0; i < 200; ++i)
            report += "<SubGroups><QVReportSubGroup><SubGroup>";
        QTest::newRow("deep nesting of known elements") << report << "nested deeper";
        QTest::newRow("text for an int")
            << QByteArray(start + "<ID>abc</ID>" + end) << "\"abc\" of element ID";
        // One more than the highest 32-bit integer. It has to be refused, as wrapping round would
        // turn it into the lowest negative number.
        QTest::newRow("int too large")
            << QByteArray(start + "<ID>2147483648</ID>" + end) << "not a valid int";
        // An empty element is an error for a number, while a nil one gives zero and a missing one
        // leaves the default. The message names the element, since there is no text to quote.
        QTest::newRow("empty int") << QByteArray(start + "<RecordCount/>" + end) << "RecordCount";
        QTest::newRow("boolean") << QByteArray(start + "<IsDefault>yes</IsDefault>" + end)
                                 << "not a valid boolean";
        // Unknown names are refused, unlike unknown elements, which are skipped. An enumeration
        // member has no value that could stand for a name it does not know.
        QTest::newRow("unknown enumeration name")
            << QByteArray(start + "<ListType>QVLT_FUTURE</ListType>" + end) << "not a valid QVListType";
        QTest::newRow("enumeration by number")
            << QByteArray(start + "<ListType>1</ListType>" + end) << "not a valid QVListType";
        QTest::newRow("date-time") << QByteArray(start + "<Created>2008-02-30T00:00:00</Created>" + end)
                                   << "not a valid dateTime";
        QTest::newRow("element inside a string")
            << QByteArray(start + "<Name>a<b>c</b></Name>" + end) << "where text is expected";
        // XML itself defines only five named entities, and nbsp is not among them. With
        // declarations refused, such a name cannot be given a meaning.
        QTest::newRow("undeclared entity") << QByteArray(start + "<Name>&nbsp;</Name>" + end) << "malformed";
        QTest::newRow("truncated") << QByteArray(start + "<Name>ab").left(start.size() + 8) << "malformed";
        // Removes the 16 characters of the envelope's end tag and 4 of the Body's. The result is
        // complete by then, so the row shows that the reader goes on to the end of the document
        // before it accepts the answer.
        QTest::newRow("truncated after the response")
            << QByteArray(start + end).left(start.size() + end.size() - 20) << "malformed";
        QTest::newRow("not XML") << QByteArray("Service temporarily unavailable") << "malformed";
        QTest::newRow("empty body") << QByteArray() << "malformed";
        QTest::newRow("not an envelope")
            << QByteArray("<html><body>hi</body></html>") << "not a SOAP envelope";
        QTest::newRow("no body")
            << QByteArray("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                          "</soap:Envelope>")
            << "no Body";
        QTest::newRow("empty Body")
            << QByteArray("<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                          "<soap:Body/></soap:Envelope>")
            << "Body is empty";
        // The response is well formed but belongs to another operation. The name of the response
        // element is checked against the call, so an answer that was mixed up is not read as an
        // empty result.
        QTest::newRow("the answer of another operation")
            << QByteArray(
                   "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                   "<GetListsResponse xmlns=\"QVWebServices\"/></soap:Body></soap:Envelope>")
            << "GetListInfoResponse was expected";
        QTest::newRow("two roots") << QByteArray(start + end + "<again/>") << "malformed";
        // Long texts are read in chunks; what is wrong in them stays wrong.
        const QByteArray longText(100000, 'a');
        QTest::newRow("]]> in a long text")
            << QByteArray(start + "<Name>" + longText + "]]>" + longText + "</Name>" + end) << "malformed";
        QTest::newRow("undeclared entity in a long text")
            << QByteArray(start + "<Name>" + longText + "&nbsp;" + longText + "</Name>" + end) << "malformed";
        QTest::newRow("doctype after a long run")
            << QByteArray("<?xml version=\"1.0\"?>" + QByteArray(100000, ' ') +
                          "<!DOCTYPE x [<!ENTITY e \"y\">]>" + start + "<Name>&e;</Name>" + end)
            << "document type declaration";
        // Without the closing brackets the end tags that follow are plain text of the section, so
        // the document runs out while still inside it.
        QTest::newRow("CDATA never closed")
            << QByteArray(start + "<Name><![CDATA[" + longText + "</Name>" + end) << "malformed";
    }

    void hostileResponse()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // The answer goes to the operation whose response element the rows expect.
        const bool report = body.contains("SummaryReportResponse");
        m_transport->answerRaw(200, "OK", body);
        if (report)
            expectMalformed([this] { m_reports->SummaryReport("tok", nullptr); }, message);
        else
            expectMalformed([this] { m_lists->GetListInfo("tok", 1); }, message);
    }

    void legitimateRecursionIsRead()
    {
        QByteArray report = "<SummaryReportResult>";
        // Sixty rounds of three elements make 180 levels inside the result, which must be
        // accepted, while the 600 of the table above must be refused. The depth limit has to stay
        // between the two.
        for (int i = 0; i < 60; ++i)
            report += "<Title>L" + QByteArray::number(i) + "</Title><SubGroups><QVReportSubGroup><SubGroup>";
        for (int i = 0; i < 60; ++i)
            report += "</SubGroup></QVReportSubGroup></SubGroups>";
        report += "</SummaryReportResult>";
        m_transport->respond("SummaryReport", report);
        auto group = m_reports->SummaryReport("tok", nullptr);
        int depth = 0;
        // The innermost SubGroup is an empty element, so it becomes an object without subgroups
        // and ends the loop. The title at each level is compared with its number, which would
        // reveal a level skipped or read twice.
        while (group && !group->SubGroups.isEmpty()) {
            QCOMPARE(group->Title, QStringLiteral("L%1").arg(depth));
            group = group->SubGroups[0]->SubGroup;
            ++depth;
        }
        QCOMPARE(depth, 60);
    }

    // ---- long texts, read in chunks -------------------------------------------

    void longTextsReadWhole_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        const QByteArray start =
            "<GetTemplateContentResponse xmlns=\"QVWebServices\"><GetTemplateContentResult>";
        const QByteArray end = "</GetTemplateContentResult></GetTemplateContentResponse>";
        // Holds start and end by reference. This is sound only because it is called while this
        // function is running and the rows store the finished bytes.
        auto envelope = [&](const QByteArray &text) {
            return FakeSoapTransport::envelope(start + text + end);
        };
        // Each row repeats a short pattern, numbered, over many of the reader's chunks, so that the
        // cuts fall at every offset of the pattern.
        auto row = [&](const char *name, const QByteArray &pattern, const QString &meaning) {
            QByteArray text;
            QString read;
            // The numbers grow from one digit to five, so the distance between repeats changes and
            // a lost or doubled repeat shows up. For the line ends this makes 8 bytes of pattern
            // plus up to 5 digits, about 509,000 bytes in all.
            for (int i = 0; i < 40000; ++i) {
                text += pattern + QByteArray::number(i);
                read += meaning + QString::number(i);
            }
            QTest::newRow(name) << envelope(text) << read;
        };
        // A carriage return with a line feed counts as one line end, and so does a carriage return
        // alone. After b come a lone carriage return, a pair and a lone line feed, giving three
        // line feeds.
        row("line ends", "a\r\nb\r\r\n\n", QStringLiteral("a\nb\n\n\n"));
        row("references", "&amp;&lt;x&#233;&#x1F600;", QStringLiteral("&<x\u00e9\U0001F600"));
        row("multi-byte characters", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z",
            QStringLiteral("\u00e9\u20ac\U0001F600z"));
        // Two closing brackets are legal in text as long as no raw closing angle bracket follows.
        // Here it is written as a reference, so a reader looking for the illegal sequence must not
        // raise an alarm.
        row("brackets", "]]]x]]&gt;", QStringLiteral("]]]x]]>"));
        // A carriage return written as a reference is exempt from line end handling. The raw one
        // before it becomes a line feed, the reference stays a carriage return, and the raw pair
        // after it becomes one line feed.
        row("carriage return before a reference", "\r&#13;\r\n", QStringLiteral("\n\r\n"));
        QByteArray cdata;
        QString cdataRead;
        for (int i = 0; i < 40000; ++i) {
            // Markup and references inside a CDATA section are plain text, so the tag and the
            // ampersand sequence come back as written. Line ends are still normalised there, which
            // is why the expected text has only the line feed.
            cdata += "<b>&amp;]]]\r\nx]" + QByteArray::number(i);
            cdataRead += "<b>&amp;]]]\nx]" + QString::number(i);
        }
        QTest::newRow("CDATA section") << envelope("<![CDATA[" + cdata + "]]>") << cdataRead;
        // The section's text is c followed by two brackets, directly before the three characters
        // that close it. Taking the first two brackets of the four as the start of the end mark
        // would lose them.
        QTest::newRow("CDATA sections and text") << envelope(QByteArray("t<![CDATA[c]]]]>").repeated(30000))
                                                 << QStringLiteral("tc]]").repeated(30000);
        QTest::newRow("long runs between elements")
            << QByteArray("<?xml version=\"1.0\"?>" + QByteArray(100000, ' ') +
                          "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">" +
                          QByteArray(100000, '\n') + "<soap:Body>" + start + "v" + end +
                          QByteArray(70000, '\t') + "</soap:Body></soap:Envelope>" + QByteArray(100000, ' '))
            << QStringLiteral("v");
        // Documents that are not UTF-8 are passed to the reader as they are.
        const QString text = QStringLiteral("\u00e9t\u00e9 \r\n").repeated(30000);
        QByteArray latin1 = envelope(text.toLatin1());
        // Text and declaration have to change together: the bytes are Latin-1 now, where é is the
        // single byte e9, and that byte followed by t is not valid UTF-8.
        latin1.replace("encoding=\"utf-8\"", "encoding=\"ISO-8859-1\"");
        QTest::newRow("declared ISO-8859-1") << latin1 << QStringLiteral("\u00e9t\u00e9 \n").repeated(30000);
        QString utf16 = QString::fromUtf8(envelope(text.toUtf8())).replace("utf-8", "utf-16");
        // The byte order mark ff fe announces little-endian text, the order in which a
        // little-endian machine keeps the code units of a QString. Each unit is two bytes, hence
        // the size times 2 below.
        QByteArray utf16Bytes("\xff\xfe", 2);
        utf16Bytes.append(reinterpret_cast<const char *>(utf16.utf16()), utf16.size() * 2);
        QTest::newRow("UTF-16") << utf16Bytes << QStringLiteral("\u00e9t\u00e9 \n").repeated(30000);
    }

    void longTextsReadWhole()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_transport->answerRaw(200, "OK", body);
        const QString read = m_builder->GetTemplateContent("tok", 1, 2);
        // Comparing the sizes first reports two short numbers when something is missing. The
        // contents follow in QVERIFY, which prints only the expression and not half a million
        // characters.
        QCOMPARE(read.size(), expected.size());
        QVERIFY(read == expected);
    }

    void cutsChangeNothing()
    {
        // Wherever the run of text reaches the length of a chunk, a line end stays one line end and an
        // illegal "]]>" stays illegal.
        const QByteArray start =
            "<GetTemplateContentResponse xmlns=\"QVWebServices\"><GetTemplateContentResult>";
        const QByteArray end = "</GetTemplateContentResult></GetTemplateContentResponse>";
        // Tries the 160 lengths around 32 KiB one by one. At 32767 the carriage return is
        // character 32768 of the run and the line feed comes just after it. If the reader's chunk
        // length changes, this range has to move with it, or the cuts no longer fall between the
        // characters in question.
        for (int length = 32 * 1024 - 80; length < 32 * 1024 + 80; ++length) {
            const QByteArray text(length, 'a');
            m_transport->answerRaw(200, "OK", FakeSoapTransport::envelope(start + text + "\r\nb" + end));
            QCOMPARE(m_builder->GetTemplateContent("tok", 1, 2), QString::fromLatin1(text + "\nb"));
            m_transport->answerRaw(200, "OK", FakeSoapTransport::envelope(start + text + "]]>" + end));
            // The same lengths with the illegal sequence. A reader that checks each chunk by
            // itself would miss it whenever the cut falls among its three characters.
            QVERIFY_THROWS_EXCEPTION(EMalformedResponse, m_builder->GetTemplateContent("tok", 1, 2));
        }
    }

    void tagsAcrossChunks()
    {
        // Tags whose attributes hold '>' and quotes, with a comment and a processing instruction between
        // them, wherever the reader's chunks cut them; then a text long enough to be read in chunks.
        QByteArray items;
        // The first attribute holds a closing bracket and an apostrophe inside double quotes, the
        // second a double quote and a bracket inside apostrophes. Finding the end of the tag
        // therefore means following the kind of quote that is open. The 400 items take 38,980
        // bytes.
        for (int i = 0; i < 400; ++i)
            items += "<QVList><ID note=\"a>b'c\" other='d\">e'>" + QByteArray::number(i) +
                     "</ID><!-- <x> --><?pi > ?><Name>n" + QByteArray::number(i) + "&amp;</Name></QVList>";
        const QByteArray longName(40000, 'x');
        // Each added blank moves everything after it by one byte, so a cut that falls between two
        // tags in one round falls inside a tag in another.
        for (int pad = 0; pad < 24; ++pad) {
            m_transport->respond("GetLists", "<GetListsResult>" + QByteArray(pad, ' ') + items +
                                                 "<QVList><Name>" + longName +
                                                 "</Name></QVList></GetListsResult>");
            const ArrayOfQVList lists = m_lists->GetLists("tok", 0, {});
            QCOMPARE(lists.size(), 401);
            for (int i = 0; i < 400; ++i) {
                QCOMPARE(lists[i]->ID, i);
                QCOMPARE(lists[i]->Name, QStringLiteral("n%1&").arg(i));
            }
            // The long name comes last and after many small elements, so the reader has to change
            // from passing tags to cutting text within the same document.
            QCOMPARE(lists[400]->Name, QString::fromLatin1(longName));
        }
    }

    void longFaultDetailCopiedWhole()
    {
        const QString text = QStringLiteral("Line \u00e9 & more\n").repeated(20000);
        // The ampersand is the only character of the text that must be escaped, so one replacement
        // is enough to put it into XML.
        QByteArray escaped = text.toUtf8();
        escaped.replace("&", "&amp;");
        m_transport->answerRaw(
            500, "Internal Server Error",
            FakeSoapTransport::envelope("<soap:Fault><faultcode>soap:Server</faultcode>"
                                        "<faultstring>failed</faultstring><detail type=\"5\">"
                                        "<policy>" +
                                        escaped + "</policy></detail></soap:Fault>"));
        try {
            m_lists->GetListInfo("tok", 1);
            QFAIL("no fault");
        } catch (const ERemotableException &e) {
            // The detail comes back as XML source and not as plain text: its own element and
            // attribute are included, and the ampersand is still escaped. The repeated line makes
            // 280,000 characters, so the copy has to survive being read in chunks.
            QCOMPARE(e.detail(), "<detail type=\"5\"><policy>" + QString(text).replace("&", "&amp;") +
                                     "</policy></detail>");
        }
    }

    // ---- one object as an element (saved queries) ---------------------------

    void objectElementGolden()
    {
        // Saved objects follow the provider in the same way as requests do. Both dates get five
        // hours west, including Date2, which is not set and becomes the zero date-time.
        setUtcOffsetProvider([] { return -18000; });
        QVRDateRange range;
        range.RangeType = QVRDateRangeType::QVDT_BETWEEN;
        range.Date1 = localTime(2008, 3, 1, 0, 0, 0, 0);
        // The root declares both namespaces itself, since there is no SOAP envelope around it to
        // do so. The xsi prefix is declared even though nothing in this object is nil.
        QCOMPARE(writeObjectElement(range, QStringLiteral("Range")),
                 QByteArray(
                     "<Range xmlns=\"QVWebServices\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                     "<RangeType>QVDT_BETWEEN</RangeType><Date1>2008-03-01T00:00:00.000-05:00</Date1>"
                     "<Date2>1899-12-30T00:00:00.000-05:00</Date2></Range>"));
    }

    void objectElementRoundTrip()
    {
        // Ten hours east, so that the dates get an offset that is clearly visible when they are
        // read back.
        setUtcOffsetProvider([] { return 36000; });
        QVListCriteria criteria;
        criteria.IncludeLists = {1, 2};
        criteria.ExcludeLists = {3};
        auto events = std::make_shared<QVListEventCriteria>();
        events->Creatives = {10, 11};
        events->Users = {7};
        auto range = std::make_shared<QVRDateRange>();
        range->RangeType = QVRDateRangeType::QVDT_BETWEEN;
        range->Date1 = localTime(2008, 3, 1, 0, 0, 0, 0);
        range->Date2 = localTime(2008, 3, 31, 23, 59, 59, 0);
        events->DateRanges = {range};
        auto eventRow = std::make_shared<QVEventCriteria>();
        eventRow->OpenParenthesis = 1;
        eventRow->Operator = QVOperator::QVOP_GREATERTHAN;
        eventRow->Combine = QVCombine::QVCM_AND;
        eventRow->EventID = 5;
        eventRow->Operand = 2;
        events->Events = {eventRow};
        criteria.EventCriteria = events;
        auto fieldRow = std::make_shared<QVFieldCriteria>();
        fieldRow->QueryType = QVFieldQueryType::QVQT_STRINGFIELD;
        fieldRow->Operator = QVSQLOperator::QVSQ_IN;
        // A letter outside ASCII, a markup character and an empty string in one array check
        // encoding, escaping and the keeping of empty items together.
        fieldRow->SValue = {QString::fromUtf8("Zürich"), "a<b", ""};
        fieldRow->FieldSubType = QVFieldSubType::QVFST_EMAIL_DOMAIN;
        auto preference = std::make_shared<QVPreferenceCriteria>();
        preference->Parameter = 4;
        preference->Value = 2;
        criteria.FieldCriteria = {fieldRow};
        criteria.PreferenceCriteria = {preference};

        const QByteArray xml = writeObjectElement(criteria);
        QVERIFY(xml.startsWith("<QVListCriteria xmlns=\"QVWebServices\""));
        const auto back = readObjectElement<QVListCriteria>(xml);
        QVERIFY(back);
        QCOMPARE(back->ExcludeLists, QList<qint32>{3});
        QCOMPARE(back->EventCriteria->DateRanges[0]->Date2.time(), QTime(23, 59, 59));
        // The date was local when written and has an offset of its own when read. The object is
        // thus not identical in memory, but it produces the same text.
        QCOMPARE(back->EventCriteria->DateRanges[0]->Date2.offsetFromUtc(), 36000);
        QCOMPARE(back->EventCriteria->Events[0]->Operator, QVOperator::QVOP_GREATERTHAN);
        QCOMPARE(back->FieldCriteria[0]->SValue, criteria.FieldCriteria[0]->SValue);
        QCOMPARE(back->PreferenceCriteria[0]->Value, 2);
        // Writing the object again and comparing the bytes covers every property at once,
        // including those not checked one by one above. It works for the dates because a value
        // with its own offset keeps it.
        QCOMPARE(writeObjectElement(*back), xml);

        // The stored form: a root element of the same name around the object,
        // written here through a writer of the caller's.
        QByteArray document;
        {
            // The inner scope ends the writer's life before the document is read. The root carries
            // no namespace here, so reading may not insist on one.
            QXmlStreamWriter writer(&document);
            writer.writeStartDocument();
            writer.writeStartElement(QStringLiteral("QVListCriteria"));
            writeObject(writer, criteria.soapType(), &criteria);
            writer.writeEndElement();
            writer.writeEndDocument();
        }
        // Root and object have the same name, so the name cannot tell the two forms apart. The
        // caller has to say that the object is the first child and not the root itself.
        const auto stored = readObjectElement<QVListCriteria>(document, ObjectPosition::FirstChildOfRoot);
        QVERIFY(stored);
        QCOMPARE(writeObjectElement(*stored), xml);

        QVERIFY(!readObjectElement<QVListCriteria>(
            "<QVListCriteria xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"/>"));
        // An empty element gives an object with empty arrays and null members, while the nil one
        // just above gives no object. Callers can tell an empty query from no query.
        const auto empty = readObjectElement<QVListCriteria>("<QVListCriteria/>");
        QVERIFY(empty && empty->IncludeLists.isEmpty() && !empty->EventCriteria);
        expectMalformed(
            [] { readObjectElement<QVListCriteria>("<!DOCTYPE x [<!ENTITY a \"b\">]><QVListCriteria/>"); },
            "document type declaration");
        // The root is taken as the wrapper here, and it has nothing inside. This is an error and
        // not an empty object.
        expectMalformed(
            [] { readObjectElement<QVListCriteria>("<QVListCriteria/>", ObjectPosition::FirstChildOfRoot); },
            "no child element");
    }

    void badBase64()
    {
        // Four different mistakes: characters outside the alphabet, data after padding, a single
        // character with 6 bits that cannot make a byte, and a second text after the padded end of
        // the first. Decoding leniently would return some bytes for part of these, so the reader
        // has to check the form and not just decode.
        for (const QByteArray &text :
             {QByteArray("@@@@"), QByteArray("QQ=A"), QByteArray("Q"), QByteArray("QQ==QQ==")}) {
            m_transport->respond("GetUserData", "<GetUserDataResult>" + text + "</GetUserDataResult>");
            expectMalformed([this] { m_builder->GetUserData("tok", "c", "n"); }, "not valid Base64");
        }
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSoapWire)
#include "tst_soapwire.moc"
