#pragma once

#include "HttpServerCore.h"

#include "server/soap/SoapCodec.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace qv::test {

// One parameter of a recorded SOAP request: a child element of the operation element.
struct RecordedParameter
{
    QString name;
    QString text;     // the element's text (all descendant text for a structured value)
    QString xml;      // the element itself as it came, tags included
    bool nil = false; // carries xsi:nil="true"
};

// A request as the test server saw it.
struct RecordedRequest
{
    QByteArray method;
    QByteArray path;
    HttpHeaderList headers;
    QByteArray soapAction; // the header value as sent, quotes included
    QByteArray contentType;
    QByteArray userAgent;
    QByteArray body;
    QString operation;          // local name of the first element in the SOAP body
    QString operationNamespace; // its namespace URI
    int connectionId = 0;

    QByteArray header(QByteArrayView name) const;
    // The children of the operation element, read from the body on each call
    // (so that recording a huge upload costs nothing).
    QList<RecordedParameter> parameters() const;
    bool hasParameter(const QString &name) const;
    // The first parameter of that name; an empty one when absent.
    RecordedParameter parameter(const QString &name) const;

    // The service the path names ("/qvws/listmanager.asmx"); null when none.
    const qv::soap::ServiceDesc *service() const;
    // The request read through the contract's descriptors; ESoapError when the
    // path names no service, EMalformedResponse when the body is no request of it.
    qv::soap::ServerRequest decoded() const;
    // The same as the generated message, e.g. QVListManagerSoap::GetListsRequest.
    template <class Message> Message requestAs() const { return qv::soap::readRequestAs<Message>(body); }
};

class TestSoapServer;

// The answer to one operation, set up by chained calls:
//   server.on("GetLists").respond("<GetListsResult>...</GetListsResult>");
//   server.on("GetLists").respondWith(QVListManagerSoap::GetListsResponse{lists});
//   server.on("Authenticate").fault("Token expired", 17);
//   server.on("GetLists").httpError(503, "Service Unavailable").delay(200);
//   server.on("GetLists").fault("busy", 15).then().respond(...); // first call fails, later ones succeed
class SoapScript
{
public:
    // The children of the "<Op>Response" element in namespace "QVWebServices".
    SoapScript &respond(const QByteArray &childrenXml);
    // The content of soap:Body, wrapped in an envelope.
    SoapScript &reply(const QByteArray &bodyXml);
    // The HTTP body exactly as given.
    SoapScript &replyRaw(const QByteArray &httpBody, int status = 200,
                         const QByteArray &contentType = "text/xml; charset=utf-8");
    // The response message, written through the contract's descriptors, e.g.
    // a QVListManagerSoap::GetListsResponse with its result filled in.
    template <class Message> SoapScript &respondWith(const Message &response)
    {
        return replyRaw(qv::soap::writeResponse(response));
    }
    // A SOAP fault (status 500) whose detail element carries the code as
    // attribute "type" and detailText as its text: <detail type="20">detailText</detail>.
    SoapScript &fault(const QString &faultString, int typeCode, const QString &detailText = {},
                      const QString &faultCode = QStringLiteral("soap:Server"));
    // A SOAP fault with the <detail> element given whole (empty: none).
    SoapScript &faultWithDetail(const QString &faultString, const QByteArray &detailXml,
                                const QString &faultCode = QStringLiteral("soap:Server"));
    SoapScript &httpError(int status, const QByteArray &reason, const QByteArray &body = {});
    // Custom logic, run on a connection thread; may block (the other
    // connections go on being served).
    SoapScript &handle(std::function<HttpServerReply(const RecordedRequest &)> handler);

    // Modifiers of whatever answer this step gives.
    SoapScript &delay(int ms);
    SoapScript &trickle(int bytesPerSlice, int intervalMs);
    SoapScript &dropConnection();           // close without answering
    SoapScript &truncateBody(qint64 bytes); // send only the first bytes of the body, then close

    // A further step for the same operation: each step answers one call, the
    // last one every call after.
    SoapScript &then();

private:
    friend class TestSoapServer;
    SoapScript(TestSoapServer *server, QString operation)
        : m_server(server), m_operation(std::move(operation))
    {
    }
    HttpServerReply answer(const RecordedRequest &request) const;

    TestSoapServer *m_server;
    QString m_operation;
    std::optional<HttpServerReply> m_reply;
    std::function<HttpServerReply(const RecordedRequest &)> m_handler;
    int m_delayMs = 0;
    int m_trickleBytes = 0;
    int m_trickleIntervalMs = 0;
    bool m_drop = false;
    qint64 m_truncateAt = -1;
};

// A SOAP test server on 127.0.0.1 speaking HTTP/1.1 on its own threads.
// It records every request and answers each operation from the script set up
// by the test; an operation without a script gets a SOAP fault naming it.
class TestSoapServer
{
public:
    TestSoapServer();  // listens at once on an ephemeral port
    ~TestSoapServer(); // stops cleanly

    TestSoapServer(const TestSoapServer &) = delete;
    TestSoapServer &operator=(const TestSoapServer &) = delete;

    // The base path the console would be given, "http://127.0.0.1:<port>/qvws".
    QString url() const;
    // url() + "/" + serviceFile.
    QString serviceUrl(const QString &serviceFile) const;
    QByteArray origin() const; // "http://127.0.0.1:<port>"

    // Replaces the script of the operation and returns its first step.
    SoapScript &on(const QString &operation);
    // GET (and HEAD) of that path, e.g. "/skins/blue/logo.png"; an unknown path gives 404.
    void onGet(const QByteArray &path, const HttpServerReply &reply);
    void serveFile(const QByteArray &path, const QByteArray &body,
                   const QByteArray &contentType = "application/octet-stream");
    void clearScripts();

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString &operation) const;
    int requestCount(const QString &operation = {}) const;
    RecordedRequest lastRequest() const; // an empty one when none
    // Blocks until at least count requests for the operation (any, when empty)
    // have arrived; false on time-out.
    bool waitForRequests(int count, int timeoutMs = 5000, const QString &operation = {}) const;
    void clearRequests();

    HttpServerCore &core();

    // Building blocks for custom handlers.
    static QByteArray envelope(const QByteArray &bodyXml);
    static QByteArray responseElement(const QString &operation, const QByteArray &childrenXml);
    static QByteArray faultEnvelope(const QString &faultString, const QByteArray &detailXml,
                                    const QString &faultCode = QStringLiteral("soap:Server"));
    static QByteArray faultDetail(int typeCode, const QString &detailText = {});
    static HttpServerReply xmlReply(const QByteArray &httpBody, int status = 200);
    template <class Message> static HttpServerReply responseReply(const Message &response)
    {
        return xmlReply(qv::soap::writeResponse(response));
    }
    static RecordedRequest decode(const HttpServerRequest &request);

private:
    friend class SoapScript;
    HttpServerReply handle(const HttpServerRequest &request);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace qv::test
