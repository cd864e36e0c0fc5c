// Service proxies: the factory and its address rule, settings, failures of a
// call, two threads on one proxy, the server side of the same descriptors, and
// one round through the real transport and the test server.

#include "server/FakeSoapTransport.h"

#include "server/QVWebServices.h"
#include "server/QVWebServicesMessages.h"
#include "server/soap/CurlTransport.h"
#include "server/soap/SoapCodec.h"
#include "server/soap/SoapDateTime.h"
#include "server/soap/SoapErrors.h"
#include "support/TestSoapServer.h"

#include <QTest>

#include <future>
#include <thread>

using namespace QVWebServices;
using namespace qv::soap;

namespace {

// The prefix e is declared on the envelope, outside the fault. A detail that uses it can only
// stand alone as text if the declaration is copied into it, and one row of failures_data() depends
// on that.
const QByteArray kFaultStart = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                               "xmlns:e=\"urn:errors\"><soap:Body><soap:Fault>";
const QByteArray kFaultEnd = "</soap:Fault></soap:Body></soap:Envelope>";

// The exception class a row must end in. Each catch block in failures() compares the row's value
// with its own, so an error of the wrong class fails even when its message fits.
enum class Expect
{
    Remotable,
    HttpStatus,
    Malformed,
};

} // namespace

// Needed to keep the enum in a test data column, which stores its values as QVariant. The macro
// has to stand at global scope, outside the namespace.
Q_DECLARE_METATYPE(Expect)

class TestSoapProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A fixed offset of 0 keeps the results independent of the time zone of the machine. The
        // provider is shared by the whole process, so cleanupTestCase() takes it out again.
        setUtcOffsetProvider([] { return 0; });
    }
    void cleanupTestCase() { setUtcOffsetProvider({}); }

    // One "/" is put between base and file unless the base already ends in one. Nothing else is
    // tidied: a backslash at the end does not count as a separator, a double slash is kept, and an
    // empty base gives "/listmanager.asmx".
    void address_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("address");
        QTest::newRow("folder") << "https://h.example/qvws"
                                << "https://h.example/qvws/listmanager.asmx";
        QTest::newRow("folder with /") << "https://h.example/qvws/"
                                       << "https://h.example/qvws/listmanager.asmx";
        QTest::newRow("only / counts") << "https://h.example/qvws\\"
                                       << "https://h.example/qvws\\/listmanager.asmx";
        QTest::newRow("two slashes stay") << "https://h.example/qvws//"
                                          << "https://h.example/qvws//listmanager.asmx";
        QTest::newRow("empty") << ""
                               << "/listmanager.asmx";
    }

    // Checks the rule twice, in the function that builds the address and in the address a getter
    // really sets, so the two cannot drift apart.
    void address()
    {
        QFETCH(QString, basePath);
        QFETCH(QString, address);
        QCOMPARE(serviceAddress(basePath, "listmanager.asmx"), address);
        std::shared_ptr<QVListManagerSoap> proxy;
        // With a null rio the getter makes one of its own, and the proxy comes back through the
        // last argument.
        GetQVListManagerSoap(basePath, nullptr, proxy);
        QVERIFY(proxy);
        QCOMPARE(proxy->rio()->url(), address);
    }

    // The base has no slash at its end, so each expected address includes the one that is added. A
    // wrong file name in a service's description would send all calls of that proxy to another
    // service.
    void everyGetterHasItsFile()
    {
        const QString base = QStringLiteral("http://b/ws");
        QCOMPARE(GetQVAuthenticateSoap(base)->rio()->url(), base + "/authenticate.asmx");
        QCOMPARE(GetQVUserManagerSoap(base)->rio()->url(), base + "/usermanager.asmx");
        QCOMPARE(GetQVListManagerSoap(base)->rio()->url(), base + "/listmanager.asmx");
        QCOMPARE(GetQVListImportSoap(base)->rio()->url(), base + "/listimport.asmx");
        QCOMPARE(GetQVFTPDropFolderSoap(base)->rio()->url(), base + "/ftpdropfolder.asmx");
        QCOMPARE(GetQVCreativeBuilderSoap(base)->rio()->url(), base + "/creativebuilder.asmx");
        QCOMPARE(GetQVSendMessageSoap(base)->rio()->url(), base + "/sendmessage.asmx");
        QCOMPARE(GetQVReportingSoap(base)->rio()->url(), base + "/reporting.asmx");
        QCOMPARE(GetQVClientManagerSoap(base)->rio()->url(), base + "/clientmanager.asmx");
        QCOMPARE(GetQVClientManager2Soap(base)->rio()->url(), base + "/clientmanager2.asmx");
        // The export service has a proxy class but no file and no getter.
        QVERIFY(QVExportSoap::service().file.isEmpty());
        QVERIFY(QVExportSoap::service().getter.isEmpty());
    }

    // One rio is handed to two getters in turn. The test follows what each getter sets on it, the
    // address and the settings, and what it must leave alone, the transport.
    void settingsAndReuse()
    {
        auto transport = std::make_shared<FakeSoapTransport>();
        auto rio = std::make_shared<THTTPRIO>(transport);
        std::shared_ptr<QVListManagerSoap> lists;
        GetQVListManagerSoap("http://one/ws", rio, lists);
        QCOMPARE(lists->rio(), rio);

        // The operation does not matter here. Settings reach the transport together with a
        // request, so one call has to be made before they can be read there.
        lists->CancelListQuery("tok");
        TransportSettings sent = transport->lastSettings();
        // 7200000 ms is 2 * 60 * 60 * 1000, two hours for each of the three timeouts.
        QCOMPARE(sent.connectTimeoutMs, 7200000);
        QCOMPARE(sent.sendTimeoutMs, 7200000);
        QCOMPARE(sent.receiveTimeoutMs, 7200000);
        QVERIFY(sent.useUtf8InHeader);
        QCOMPARE(sent.userAgent, QByteArray("QVClient"));

        // A getter given an existing proxy reconfigures that proxy in place.
        TransportSettings changed = rio->settings();
        // Both values are moved away from the defaults first; otherwise the checks after the next
        // getter could not show that it sets them again.
        changed.receiveTimeoutMs = 5;
        changed.useUtf8InHeader = false;
        rio->setSettings(changed);
        std::shared_ptr<QVReportingSoap> reports;
        // The list proxy still holds this same rio, which now points at the reporting service.
        // That is why lists is not called again after this line.
        GetQVReportingSoap("http://two/ws/", rio, reports);
        QCOMPARE(reports->rio(), rio);
        QCOMPARE(rio->url(), QStringLiteral("http://two/ws/reporting.asmx"));
        QCOMPARE(rio->settings().receiveTimeoutMs, 7200000);
        QVERIFY(rio->settings().useUtf8InHeader);
        // The cast is there because QCOMPARE needs the same type on both sides.
        QCOMPARE(rio->transport(), std::static_pointer_cast<SoapTransport>(transport));
        reports->DeleteSummaryReport("tok", 3);
        QCOMPARE(transport->lastRequest().url, QStringLiteral("http://two/ws/reporting.asmx"));
        // The action is the namespace, "/" and the operation name. There are no quotes at this
        // level; the real transport adds them, as throughTheTestServer() shows.
        QCOMPARE(transport->lastRequest().soapAction, QByteArray("QVWebServices/DeleteSummaryReport"));

        // CreateServiceRIO without a proxy makes a new one each time.
        QVERIFY(CreateServiceRIO("http://x", "a.asmx") != CreateServiceRIO("http://x", "a.asmx"));
        QCOMPARE(CreateServiceRIO("http://x", "a.asmx", rio), rio);
    }

    // The proxy is made without a rio of its own, while the first transport is the default. Its
    // second call must still reach the second transport, so a proxy may not remember the default
    // it was created under.
    void defaultTransportIsLookedUpAtEachCall()
    {
        auto first = std::make_shared<FakeSoapTransport>();
        auto second = std::make_shared<FakeSoapTransport>();
        const auto previous = defaultTransport();
        setDefaultTransport(first);
        const auto proxy = GetQVAuthenticateSoap("http://h/ws");
        proxy->Logout("t");
        setDefaultTransport(second);
        proxy->Logout("t");
        // Restored before the comparisons, because a failing QCOMPARE leaves the function at once
        // and the fake would stay in place for the tests that follow.
        setDefaultTransport(previous);
        QCOMPARE(first->requests().size(), 1);
        QCOMPARE(second->requests().size(), 1);
    }

    // The rows fix how an answer is judged. A SOAP fault counts as a fault whatever the status,
    // here 500 or 200. A 500 without a readable fault is malformed, and the 302, 404 and 503 rows
    // are reported as status errors. The columns faultCode and detail are compared only for
    // faults; the other rows leave them empty.
    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("statusText");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Expect>("expect");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("faultCode");
        QTest::addColumn<QString>("detail");

        // Message and detail are treated differently: the message is decoded, so "---&gt;" arrives
        // as "--->", while the detail stays XML text and includes its own detail element.
        QTest::newRow("fault with a code")
            << 500 << QByteArray("Internal Server Error")
            << QByteArray(kFaultStart +
                          "<faultcode>soap:Server</faultcode><faultstring>Server was unable to process "
                          "request. ---&gt; "
                          "Token expired</faultstring><detail type=\"17\"/>" +
                          kFaultEnd)
            << Expect::Remotable << "Server was unable to process request. ---> Token expired"
            << "soap:Server"
            << "<detail type=\"17\"/>";
        // The escaped policy must stay escaped, since the detail is XML text. The info element
        // gains xmlns:e="urn:errors", which it inherited from the envelope; without it the prefix
        // would mean nothing once the detail is cut out.
        QTest::newRow("fault with a password policy and a prefix declared on the envelope")
            << 500 << QByteArray("Internal Server Error")
            << QByteArray(
                   kFaultStart +
                   "<faultcode>soap:Client</faultcode><faultstring>New password required</faultstring>"
                   "<detail "
                   "type=\"20\">&lt;Policy&gt;&lt;MinimumLength&gt;8&lt;/MinimumLength&gt;&lt;/Policy&gt;"
                   "<e:info code=\"1\">x</e:info></detail>" +
                   kFaultEnd)
            << Expect::Remotable << "New password required"
            << "soap:Client"
            << "<detail type=\"20\">&lt;Policy&gt;&lt;MinimumLength&gt;8&lt;/MinimumLength&gt;&lt;/Policy&gt;"
               "<e:info xmlns:e=\"urn:errors\" code=\"1\">x</e:info></detail>";
        // No detail element gives an empty string. An empty one gives "<detail/>", as in the next
        // row, so the two cases can be told apart.
        QTest::newRow("fault without detail")
            << 500 << QByteArray("Internal Server Error")
            << QByteArray(kFaultStart + "<faultcode>soap:Server</faultcode><faultstring>boom</faultstring>" +
                          kFaultEnd)
            << Expect::Remotable << "boom"
            << "soap:Server"
            << "";
        // The fault is found by its namespace, not by the prefix "soap". Blanks around the fault
        // code are trimmed, the line break inside the message is kept, and the actor element is
        // passed over.
        QTest::newRow("fault under another prefix, with an actor")
            << 500 << QByteArray()
            << QByteArray(
                   "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
                   "<faultcode> s:Server "
                   "</faultcode><faultactor>x</faultactor><faultstring>a\nb</faultstring>"
                   "<detail/></s:Fault></s:Body></s:Envelope>")
            << Expect::Remotable << "a\nb"
            << "s:Server"
            << "<detail/>";
        // The body is examined for a fault even when the status reports success.
        QTest::newRow("fault with status 200")
            << 200 << QByteArray("OK")
            << QByteArray(kFaultStart + "<faultcode>soap:Server</faultcode><faultstring>odd</faultstring>" +
                          kFaultEnd)
            << Expect::Remotable << "odd"
            << "soap:Server"
            << "";
        QTest::newRow("500 with an HTML page")
            << 500 << QByteArray("Internal Server Error") << QByteArray("<html><body>Oops</body></html>")
            << Expect::Malformed << "HTTP status 500 without a SOAP fault"
            << ""
            << "";
        // The fault has begun, but its text breaks off. The half message "bo" must not be passed
        // on as if the server had sent it whole.
        QTest::newRow("500 with a truncated fault")
            << 500 << QByteArray("Internal Server Error")
            << QByteArray(kFaultStart + "<faultcode>soap:Server</faultcode><faultstring>bo")
            << Expect::Malformed << "HTTP status 500 without a SOAP fault"
            << ""
            << "";
        // The element's name goes into the message after the reader has moved on, so it must not be a
        // view into the reader's buffers. The long names before and inside make those buffers grow.
        const QByteArray longName(1500, 'p');
        const QByteArray longerName(4000, 'q');
        // Text followed by an element is refused as a whole; "soap:" alone is not accepted as the
        // code. The long element in front of the fault code is an unknown child of the fault and
        // is simply stepped over.
        QTest::newRow("fault code holding an element")
            << 500 << QByteArray("Internal Server Error")
            << QByteArray(kFaultStart + "<" + longName + "/><faultcode>soap:<" + longerName +
                          "/></faultcode><faultstring>s</faultstring>" + kFaultEnd)
            << Expect::Malformed << "element faultcode holds the element " + QString::fromLatin1(longerName)
            << ""
            << "";
        QTest::newRow("fault string holding an element")
            << 500 << QByteArray("Internal Server Error")
            << QByteArray(kFaultStart + "<" + longName +
                          "/><faultcode>soap:Server</faultcode><faultstring>a<" + longerName +
                          "/></faultstring>" + kFaultEnd)
            << Expect::Malformed << "element faultstring holds the element " + QString::fromLatin1(longerName)
            << ""
            << "";
        // The body is a proper answer to Logout, but the status is 500. The call must fail rather
        // than take the answer.
        QTest::newRow("500 with an answer")
            << 500 << QByteArray("Internal Server Error")
            << FakeSoapTransport::envelope("<LogoutResponse xmlns=\"QVWebServices\"/>") << Expect::Malformed
            << "HTTP status 500 without a SOAP fault"
            << ""
            << "";
        QTest::newRow("404") << 404 << QByteArray("Not Found") << QByteArray("<html/>") << Expect::HttpStatus
                             << "Not Found (404) - 'http://h/ws/authenticate.asmx'"
                             << ""
                             << "";
        // A redirect is not followed; it ends the call like any other unexpected status.
        QTest::newRow("302") << 302 << QByteArray("Found") << QByteArray() << Expect::HttpStatus
                             << "Found (302) - 'http://h/ws/authenticate.asmx'"
                             << ""
                             << "";
        // The server sent no status text, so the message falls back on the standard name for 503.
        QTest::newRow("503 without a status text")
            << 503 << QByteArray() << QByteArray() << Expect::HttpStatus
            << "Service Unavailable (503) - 'http://h/ws/authenticate.asmx'"
            << ""
            << "";
        QTest::newRow("no status") << 0 << QByteArray() << QByteArray() << Expect::Malformed
                                   << "no HTTP status"
                                   << ""
                                   << "";
    }

    // Runs one call against a canned answer. An exception of any class other than these three is
    // not caught here and fails the test as well.
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, statusText);
        QFETCH(QByteArray, body);
        QFETCH(Expect, expect);
        QFETCH(QString, message);
        QFETCH(QString, faultCode);
        QFETCH(QString, detail);

        auto transport = std::make_shared<FakeSoapTransport>();
        transport->answerRaw(status, statusText, body);
        const auto proxy = GetQVAuthenticateSoap("http://h/ws", std::make_shared<THTTPRIO>(transport));
        try {
            proxy->Logout("tok");
            QFAIL("no exception");
        } catch (const ERemotableException &e) {
            QCOMPARE(expect, Expect::Remotable);
            QCOMPARE(e.message(), message);
            QCOMPARE(e.faultCode(), faultCode);
            QCOMPARE(e.detail(), detail);
        } catch (const EHttpStatusError &e) {
            QCOMPARE(expect, Expect::HttpStatus);
            QCOMPARE(e.message(), message);
            QCOMPARE(e.status(), status);
        } catch (const EMalformedResponse &e) {
            QCOMPARE(expect, Expect::Malformed);
            // For malformed answers the row holds only a part of the message, so this is a search
            // and not a comparison.
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    // A fault detail is kept as XML text and copied whole into a fault that is sent on (the test and
    // sandbox servers do that); copied again, it must stay the same text.
    void faultDetailCopiesToItself_data()
    {
        // The first column is what the server sends, the second what must be kept. They differ
        // only where a declaration is given twice: the overridden one is gone after the first
        // reading.
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("kept");
        QTest::newRow("code") << "<detail type=\"17\"/>"
                              << "<detail type=\"17\"/>";
        // The empty default declaration changes nothing here, as no default namespace is in force,
        // but it must still be kept.
        QTest::newRow("prefixes and an undeclared default")
            << "<detail xmlns:e=\"urn:e\"><e:x xmlns=\"\"><y/></e:x></detail>"
            << "<detail xmlns:e=\"urn:e\"><e:x xmlns=\"\"><y/></e:x></detail>";
        // Not well-formed, but the XML reader takes it and applies the last declaration.
        QTest::newRow("default namespace declared twice")
            << "<detail xmlns=\"urn:e\" xmlns=\"\"><y/>t</detail>"
            << "<detail xmlns=\"\"><y/>t</detail>";
        QTest::newRow("prefix declared twice")
            << "<detail xmlns:e=\"urn:a\" xmlns:e=\"urn:b\"><e:y/></detail>"
            << "<detail xmlns:e=\"urn:b\"><e:y/></detail>";
    }

    // Sends the detail round three times, each time through the reader in the proxy and the writer
    // for faults.
    void faultDetailCopiesToItself()
    {
        QFETCH(QString, detail);
        QFETCH(QString, kept);
        auto transport = std::make_shared<FakeSoapTransport>();
        const auto proxy = GetQVAuthenticateSoap("http://h/ws", std::make_shared<THTTPRIO>(transport));
        QByteArray body =
            QByteArray(kFaultStart + "<faultcode>soap:Server</faultcode><faultstring>s</faultstring>" +
                       detail.toUtf8() + kFaultEnd);
        // The first round turns detail into kept. The second and third start from the copied text
        // and must no longer change it.
        for (int copy = 0; copy < 3; ++copy) {
            transport->answerRaw(500, "Internal Server Error", body);
            try {
                proxy->Logout("t");
                QFAIL("no fault");
            } catch (const ERemotableException &e) {
                QCOMPARE(e.detail(), kept);
                // The next answer is built only from what the exception carries, so whatever was
                // lost or altered in reading shows up in the next round.
                body = writeFault(e.faultCode(), e.message(), e.detail());
            }
        }
    }

    // An error thrown by the transport has to come out of the call with its own class, message and
    // timeout flag, not wrapped as a SOAP or status error.
    void networkErrorPassesThrough()
    {
        struct Failing : SoapTransport
        {
            HttpResponse post(const HttpRequest &, const TransportSettings &) override
            {
                throw ENetworkError(QStringLiteral("Operation timed out"), true);
            }
        };
        const auto proxy =
            GetQVAuthenticateSoap("http://h/ws", std::make_shared<THTTPRIO>(std::make_shared<Failing>()));
        try {
            proxy->IsSysAdmin("tok");
            QFAIL("no exception");
        } catch (const ENetworkError &e) {
            QVERIFY(e.timedOut());
            QCOMPARE(e.message(), QStringLiteral("Operation timed out"));
        }
    }

    void twoThreadsOnOneProxy()
    {
        // A cancel goes through while a query is still waiting for its answer.
        auto transport = std::make_shared<FakeSoapTransport>();
        // These two promises set the order of events without sleeping: one reports that the query
        // has reached the transport, the other lets it go on. A promise can be fulfilled only
        // once, so the test may send just one query.
        std::promise<void> queryArrived;
        std::promise<void> releaseQuery;
        std::shared_future<void> release = releaseQuery.get_future().share();
        transport->setHandler([&](const HttpRequest &request) {
            if (request.soapAction.endsWith("/ExecuteListQuery")) {
                queryArrived.set_value();
                // Holds the thread of the query inside the transport, as a slow server would. The
                // cancel takes the other branch and is answered at once.
                release.wait();
                return FakeSoapTransport::ok("<ExecuteListQueryResponse xmlns=\"QVWebServices\">"
                                             "<ExecuteListQueryResult>123</ExecuteListQueryResult>"
                                             "</ExecuteListQueryResponse>");
            }
            return FakeSoapTransport::ok("<CancelListQueryResponse xmlns=\"QVWebServices\"/>");
        });
        const auto proxy = GetQVListManagerSoap("http://h/ws", std::make_shared<THTTPRIO>(transport));
        auto query = std::async(std::launch::async, [&] {
            auto criteria = std::make_shared<QVListCriteria>();
            criteria->IncludeLists = {1};
            return proxy->ExecuteListQuery("tok", criteria);
        });
        // Without this wait the cancel could overtake the query, and the test would no longer show
        // two calls under way together. The order of the recorded requests checked at the end
        // depends on it too.
        queryArrived.get_future().wait();
        auto cancel = std::async(std::launch::async, [&] { proxy->CancelListQuery("tok"); });
        // A lock held for the length of a call, in the proxy or the rio, would keep the cancel
        // waiting for the query, and it could not be ready here.
        QCOMPARE(cancel.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        cancel.get();
        // A wait of zero only asks for the state: the query must still be open after the cancel
        // has finished.
        QCOMPARE(query.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        // Must come before query.get(), which would otherwise wait for an answer that the handler
        // is still holding back.
        releaseQuery.set_value();
        QCOMPARE(query.get(), 123);
        const auto requests = transport->requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(requests[0].body.contains("<IncludeLists><int>1</int></IncludeLists>"));
        QVERIFY(requests[1].body.contains("<CancelListQuery xmlns=\"QVWebServices\"><Token>tok</Token>"));
    }

    void ownershipBySharedPointers()
    {
        // Freeing a returned client set frees its parts exactly once; a report's
        // criteria live on while something else holds them.
        std::weak_ptr<QVClient> client;
        // Weak pointers do not keep the objects alive, so they can show after the block whether
        // the last owner has gone.
        std::weak_ptr<QVClientSettings> settings;
        std::weak_ptr<QVPasswordPolicy> policy;
        {
            auto transport = std::make_shared<FakeSoapTransport>();
            transport->respond(
                "GetClientSets",
                "<GetClientSetsResult><QVClientSet><ID>1</ID><Clients><QVClient><ID>2</ID><Settings>"
                "<InboundDomain>d</InboundDomain></Settings><PasswordPolicy><ClientID>2</ClientID>"
                "</PasswordPolicy></QVClient></Clients><DefaultSettings/></QVClientSet>"
                "</GetClientSetsResult>");
            // The proxy is a temporary and is gone after this statement. The client sets must not
            // depend on it.
            auto sets = GetQVClientManagerSoap("http://h/ws", std::make_shared<THTTPRIO>(transport))
                            ->GetClientSets("t");
            client = sets[0]->Clients[0];
            settings = sets[0]->Clients[0]->Settings;
            policy = sets[0]->Clients[0]->PasswordPolicy;
            // The list inside the client set is the only owner; neither the reader nor the proxy
            // has kept a reference.
            QCOMPARE(client.use_count(), 1);
            QVERIFY(!settings.expired() && !policy.expired());
        }
        // Leaving the block destroys sets, and with it the client, its settings and its password
        // policy.
        QVERIFY(client.expired() && settings.expired() && policy.expired());

        auto report = std::make_shared<QVSummaryReport>();
        report->Criteria = std::make_shared<QVSummaryReportCriteria>();
        const auto kept = report->Criteria;
        report.reset();
        // The report has given up its share, so kept is now the only owner of the criteria.
        QCOMPARE(kept.use_count(), 1);
    }

    // ---- the server side --------------------------------------------------

    void serverSideThroughTheSameDescriptors()
    {
        // The fake transport plays the server here. Its handler reads the request with the same
        // service description the proxy wrote it with and answers in one of three ways: through
        // typed structs, through property names, or with a fault.
        auto transport = std::make_shared<FakeSoapTransport>();
        // The file name is looked up without regard to case. What comes back is the one shared
        // description of the service, so the addresses can be compared.
        const ServiceDesc *service = findServiceByFile(u"LISTMANAGER.asmx");
        QVERIFY(service);
        QCOMPARE(service, &QVListManagerSoap::service());
        QList<QString> seen;
        // The return type is spelled out because the branches return braced lists, from which a
        // lambda cannot deduce a type.
        transport->setHandler([&](const HttpRequest &request) -> HttpResponse {
            const ServerRequest call = readRequest(*service, request.body);
            seen.append(call.operation->name.toString());
            if (call.operation->name == u"GetListsAndFields") {
                // Typed: the generated message structs.
                const auto &in = call.request.as<QVListManagerSoap::GetListsAndFieldsRequest>();
                // Fields is left unset in this answer. The proxy call below passes a list with one
                // item for it and must get it back empty.
                QVListManagerSoap::GetListsAndFieldsResponse out;
                auto list = std::make_shared<QVQList>();
                list->ID = in.ListCategoryID * 10;
                list->ListType = in.ListTypes.value(0);
                list->Fields = {1, 2};
                out.Lists = {list};
                // A null item has to survive the trip: the client sees one category whose pointer
                // is null, not an empty list.
                out.Categories = {nullptr};
                return {200, "OK", {}, writeResponse(out)};
            }
            if (call.operation->name == u"GetListRecords") {
                // By names: what a scripted test answer would do.
                SoapMessage out = call.newResponse();
                // The incoming cursor is read by name and its High raised by 100. The caller
                // starts with 5, so it must find 105 afterwards.
                const SoapValueRef cursorIn = call.request.property(u"Cursor");
                out.property(u"Cursor").create().property(u"High").setInteger(
                    cursorIn.property(u"High").toInteger() + 100);
                // Two rows are made but only the first is created, so the second travels as a null
                // item. An object has to be created before its properties can be set; object()
                // then returns to the one already made.
                const SoapValueRef rows = out.property(u"GetListRecordsResult");
                rows.setSize(2);
                rows.at(0).create().property(u"Fields").setSize(1);
                rows.at(0).object().property(u"Fields").at(0).setString(
                    call.request.property(u"Token").toString());
                // The offset is part of the text. It must come back as 10 * 3600 = 36000 seconds,
                // not as the 0 that initTestCase() sets for local time.
                rows.at(0)
                    .object()
                    .property(u"Created")
                    .setString(QStringLiteral("2008-03-01T14:05:09.250+10:00"));
                return {200, "OK", {}, writeResponse(*call.operation, out.data.get())};
            }
            // Operations not handled above end here. The test uses ClearList for it and checks
            // that all three parts of the fault arrive unchanged.
            return {500,
                    "Internal Server Error",
                    {},
                    writeFault("soap:Client", call.operation->name.toString() + " is not served",
                               "<detail type=\"6\"><why>test</why></detail>")};
        });
        const auto proxy = GetQVListManagerSoap("http://h/ws", std::make_shared<THTTPRIO>(transport));

        ArrayOfQVQList lists;
        ArrayOfQVQField fields{std::make_shared<QVQField>()};
        ArrayOfQVQListCategory categories;
        proxy->GetListsAndFields("tok", 4, {QVListType::QVLT_MD5SUPPRESSION}, lists, fields, categories);
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists[0]->ID, 40);
        QCOMPARE(lists[0]->ListType, QVListType::QVLT_MD5SUPPRESSION);
        QCOMPARE(lists[0]->Fields, (QList<qint32>{1, 2}));
        QVERIFY(fields.isEmpty());
        QCOMPARE(categories.size(), 1);
        QVERIFY(!categories[0]);

        // The cursor goes both ways: the call sends its values and leaves the answer's values in
        // the caller's object.
        auto cursor = std::make_shared<QVCursor>(QVCursor{5, 0, 0, 0});
        const auto rows = proxy->GetListRecords("T-9", 1, 2, cursor, QVPreviewDirection::QVPD_LAST);
        QCOMPARE(cursor->High, 105);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->Fields, QStringList{"T-9"});
        QCOMPARE(rows[0]->Created.offsetFromUtc(), 36000);
        QVERIFY(!rows[1]);

        try {
            proxy->ClearList("tok", 1);
            QFAIL("no fault");
        } catch (const ERemotableException &e) {
            QCOMPARE(e.message(), QStringLiteral("ClearList is not served"));
            QCOMPARE(e.faultCode(), QStringLiteral("soap:Client"));
            QCOMPARE(e.detail(), QStringLiteral("<detail type=\"6\"><why>test</why></detail>"));
        }
        QCOMPARE(seen, (QList<QString>{"GetListsAndFields", "GetListRecords", "ClearList"}));

        // Typed reading of a request, and requests that are not of the service.
        const QByteArray body = transport->requests()[0].body;
        // Reads the recorded request again without a service description; the struct type alone
        // says which operation is expected.
        const auto typed = readRequestAs<QVListManagerSoap::GetListsAndFieldsRequest>(body);
        QCOMPARE(typed.Token, QStringLiteral("tok"));
        QCOMPARE(typed.ListTypes, QList<QVListType>{QVListType::QVLT_MD5SUPPRESSION});
        try {
            readRequest(QVReportingSoap::service(), body);
            QFAIL("accepted");
        } catch (const EMalformedResponse &e) {
            QVERIFY(e.message().contains("GetListsAndFields is not an operation of QVReportingSoap"));
        }
        try {
            // GetLists belongs to the same service and its name is the beginning of
            // GetListsAndFields, so this also shows that the whole name has to match.
            readRequestAs<QVListManagerSoap::GetListsRequest>(body);
            QFAIL("accepted");
        } catch (const EMalformedResponse &e) {
            QVERIFY(e.message().contains("where GetLists was expected"));
        }
    }

    void valueRefMisuse()
    {
        QVList list;
        // The reference works directly on the local struct, so values set by name can be checked
        // in its ordinary fields.
        const SoapValueRef ref(&list.soapType(), &list, true);
        ref.property(u"ID").setInteger(7);
        QCOMPARE(list.ID, 7);
        ref.property(u"ListType").setString("QVLT_SUPPRESS");
        QCOMPARE(list.ListType, QVListType::QVLT_SUPPRESS);
        QVERIFY_THROWS_EXCEPTION(ESoapError, ref.property(u"Nope"));
        // 1LL << 40 is 1099511627776. A silent cut to 32 bits would store 0, so the value has to
        // be refused.
        QVERIFY_THROWS_EXCEPTION(ESoapError, ref.property(u"ID").setInteger(1LL << 40));
        QVERIFY_THROWS_EXCEPTION(ESoapError, ref.property(u"ListType").setString("QVLT_NONE"));
        // ListCriteria was not created on this list. Reaching through it must throw, not create it
        // on the way.
        QVERIFY_THROWS_EXCEPTION(ESoapError, ref.property(u"ListCriteria").property(u"IncludeLists"));

        // Writing an item of a shared list leaves the other copy alone.
        QVQList q;
        q.Fields = {1, 2, 3};
        const QList<qint32> copy = q.Fields;
        // QList shares its storage between copies until one is written to. The reference has to
        // detach the list first, otherwise the 2 in copy would turn into 20 as well.
        SoapValueRef(&q.soapType(), &q, true).property(u"Fields").at(1).setInteger(20);
        QCOMPARE(q.Fields, (QList<qint32>{1, 20, 3}));
        QCOMPARE(copy, (QList<qint32>{1, 2, 3}));
    }

    // ---- the real transport against the test server -------------------------

    void throughTheTestServer()
    {
        // The answers are set up by operation name before the first call: a normal result, a fault
        // with detail and a bare HTTP error, one for each way a call can end here.
        qv::test::TestSoapServer server;
        server.on("GetLists")
            .respond("<GetListsResult><QVList><ID>1</ID><Name>First</Name></QVList>"
                     "</GetListsResult>");
        server.on("DeleteList").faultWithDetail("List is in use", "<detail type=\"1\"/>");
        server.on("ClearList").httpError(503, "Service Unavailable");

        // The transport is given explicitly, so this round goes over a real connection whatever
        // the default transport is.
        auto rio = std::make_shared<THTTPRIO>(std::make_shared<CurlTransport>());
        const auto proxy = GetQVListManagerSoap(server.url(), rio);
        const auto lists = proxy->GetLists("tok", 2, {QVListType::QVLT_RECIPIENT});
        QCOMPARE(lists.size(), 1);
        QCOMPARE(lists[0]->Name, QStringLiteral("First"));

        // A copy, taken before the next calls make another request the last one.
        const qv::test::RecordedRequest seen = server.lastRequest();
        QCOMPARE(seen.operation, QStringLiteral("GetLists"));
        QCOMPARE(seen.operationNamespace, QStringLiteral("QVWebServices"));
        // On the wire the action stands in double quotes, which SOAP 1.1 requires of this header.
        // The fake transport sees the same value without them.
        QCOMPARE(seen.soapAction, QByteArray("\"QVWebServices/GetLists\""));
        QVERIFY(seen.contentType.contains("text/xml"));
        QVERIFY(seen.contentType.contains("utf-8"));
        QCOMPARE(seen.userAgent, QByteArray("QVClient"));
        QVERIFY(seen.path.endsWith("/listmanager.asmx"));
        // The 2 passed as the second argument must arrive under the parameter name CategoryID.
        QCOMPARE(seen.parameter("CategoryID").text, QStringLiteral("2"));

        try {
            proxy->DeleteList("tok", 1);
            QFAIL("no fault");
        } catch (const ERemotableException &e) {
            QCOMPARE(e.message(), QStringLiteral("List is in use"));
            QCOMPARE(e.detail(), QStringLiteral("<detail type=\"1\"/>"));
        }
        try {
            proxy->ClearList("tok", 1);
            QFAIL("no status error");
        } catch (const EHttpStatusError &e) {
            QCOMPARE(e.status(), 503);
            // The error carries the full address of the service, the server's base together with
            // the file name.
            QCOMPARE(e.url(), server.serviceUrl("listmanager.asmx"));
        }
    }
};

// The guiless variant creates only a core application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestSoapProxy)
#include "tst_soapproxy.moc"
