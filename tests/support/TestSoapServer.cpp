/*
 * Answers HTTP requests in tests from scripted SOAP replies and keeps a record of each one. The
 * HTTP core calls handle() on its connection threads; handle() decodes the request, records it,
 * wakes waiting tests, and picks either a stored file (GET, HEAD) or the current step of the
 * operation's script (POST). The test thread fills scripts and reads the record meanwhile, so both
 * sides go through the one mutex in Private. The chosen step is copied under that mutex and turned
 * into a reply after its release. Parameters are not parsed on arrival but from the stored body
 * when a test asks for them.
 */
#include "TestSoapServer.h"

#include "server/soap/SoapErrors.h"

#include <QXmlStreamReader>

#include <condition_variable>
#include <list>
#include <mutex>

namespace qv::test {

namespace {

const QByteArray contractNamespace = "QVWebServices";

QByteArray escaped(const QString &text)
{
    // The entities this writes for <, >, & and the double quote are all predefined in XML too, so
    // the HTML escaper serves here.
    return text.toHtmlEscaped().toUtf8();
}

// Finds the first element inside soap:Body: the operation.
bool findOperation(RecordedRequest &recorded, qsizetype prefix)
{
    // The reader would decode all of a huge body up front; the operation is
    // near the start.
    QXmlStreamReader reader(QByteArray::fromRawData(recorded.body.constData(), prefix));
    // An element counts as the operation only at depth 3 while inBody is set, so a child of
    // soap:Header, also at depth 3, is passed over.
    int depth = 0; // 1 Envelope, 2 Body, 3 operation
    bool inBody = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && reader.name() == QLatin1String("Body")) {
                inBody = true;
            } else if (depth == 3 && inBody) {
                recorded.operation = reader.name().toString();
                recorded.operationNamespace = reader.namespaceUri().toString();
                return true;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Tested before the decrement: at the end tag depth still includes the element being
            // closed, so 2 means Body itself.
            if (depth == 2)
                inBody = false;
            --depth;
        }
    }
    // Reached at the end of the data or at a parse error, since atEnd() is true for both; a prefix
    // cut in the middle of a tag ends here as well. The operation then stays empty.
    return false;
}

void findOperation(RecordedRequest &recorded)
{
    // An upload of 10 MB with its operation near the start is parsed only up to 64 KiB. The whole
    // body is read only when the prefix held no operation and there is more to read; a body of
    // 1000 bytes without one is not parsed a second time.
    constexpr qsizetype prefix = 64 * 1024;
    if (!findOperation(recorded, std::min(prefix, recorded.body.size())) && recorded.body.size() > prefix)
        findOperation(recorded, recorded.body.size());
}

// The children of the operation element, with their text and their XML.
QList<RecordedParameter> readParameters(const QByteArray &body)
{
    QList<RecordedParameter> parameters;
    // Decoded first because characterOffset() counts characters, not bytes: the offsets can then
    // cut each parameter's XML out of this string even when non-ASCII text precedes it.
    const QString text = QString::fromUtf8(body);
    QXmlStreamReader reader(text);
    int depth = 0; // 1 Envelope, 2 Body, 3 operation, 4 parameter
    bool inBody = false;
    bool seenOperation = false;
    qint64 parameterStart = 0;
    RecordedParameter parameter;
    while (!reader.atEnd()) {
        // Taken before readNext(), so for a start element it points at the tag's opening bracket
        // rather than behind the tag.
        const qint64 tokenStart = reader.characterOffset();
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && reader.name() == QLatin1String("Body")) {
                inBody = true;
            } else if (depth == 3 && inBody) {
                if (seenOperation)
                    break;
                seenOperation = true;
            } else if (depth == 4 && inBody) {
                // Starts afresh so that no text or nil flag carries over from the previous
                // parameter.
                parameter = RecordedParameter();
                parameter.name = reader.name().toString();
                const QStringView nil = reader.attributes().value(
                    QLatin1String("http://www.w3.org/2001/XMLSchema-instance"), QLatin1String("nil"));
                // Both spellings of a true XML Schema boolean count.
                parameter.nil = nil == QLatin1String("true") || nil == QLatin1String("1");
                parameterStart = tokenStart;
            }
        } else if (token == QXmlStreamReader::Characters) {
            // Depth 4 is the parameter's own text and deeper levels its descendants', all joined
            // in document order. White space between parameters sits at depth 3 and is left out.
            if (depth >= 4 && inBody)
                parameter.text += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 4 && inBody) {
                // The reader now stands behind the end tag, so the slice runs from the opening
                // bracket through the closing tag.
                parameter.xml = text.mid(parameterStart, reader.characterOffset() - parameterStart);
                parameters.append(parameter);
            } else if (depth == 3 && inBody) {
                // The operation has ended, so the rest of the body is not read.
                break;
            } else if (depth == 2) {
                inBody = false;
            }
            --depth;
        }
    }
    // With malformed XML these are the parameters that were closed before the error.
    return parameters;
}

} // namespace

QByteArray RecordedRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Parses the whole body anew on each call, as do hasParameter() and parameter(), which go through
// here. For several look-ups in a large body, keep the list.
QList<RecordedParameter> RecordedRequest::parameters() const
{
    return readParameters(body);
}

bool RecordedRequest::hasParameter(const QString &name) const
{
    for (const RecordedParameter &parameter : parameters()) {
        if (parameter.name == name)
            return true;
    }
    return false;
}

RecordedParameter RecordedRequest::parameter(const QString &name) const
{
    for (const RecordedParameter &parameter : parameters()) {
        if (parameter.name == name)
            return parameter;
    }
    return {};
}

const qv::soap::ServiceDesc *RecordedRequest::service() const
{
    // "/qvws/listmanager.asmx" yields "listmanager.asmx". Without a slash the index is -1 and
    // mid(0) takes the whole path.
    const qsizetype slash = path.lastIndexOf('/');
    return qv::soap::findServiceByFile(QString::fromUtf8(path.mid(slash + 1)));
}

qv::soap::ServerRequest RecordedRequest::decoded() const
{
    const qv::soap::ServiceDesc *target = service();
    if (!target)
        throw qv::soap::ESoapError(QStringLiteral("No service at '%1'").arg(QString::fromUtf8(path)));
    return qv::soap::readRequest(*target, body);
}

struct TestSoapServer::Private
{
    // The lambda only keeps the pointer; q is still under construction here, so no request may
    // come in before the server's constructor has set d.
    explicit Private(TestSoapServer *q)
        : core([q](const HttpServerRequest &request) { return q->handle(request); })
    {
    }

    HttpServerCore core;
    mutable std::mutex mutex; // guards everything below
    mutable std::condition_variable arrived;
    QMap<QString, QList<SoapScript *>> scripts;
    // Index of the step that answers the operation's next call; it stops at the last step.
    QMap<QString, int> nextStep;
    QMap<QByteArray, HttpServerReply> files;
    QList<RecordedRequest> recorded;
    // Scripts stay allocated until the server goes, so a step a test still
    // holds never dangles after on() replaced it.
    std::list<std::unique_ptr<SoapScript>> allScripts;

    // The caller must hold the mutex, as on() and then() do. SoapScript's constructor is private,
    // which is why std::make_unique cannot be used.
    SoapScript *newScript(TestSoapServer *server, const QString &operation)
    {
        allScripts.push_back(std::unique_ptr<SoapScript>(new SoapScript(server, operation)));
        return allScripts.back().get();
    }
};

// --- SoapScript ---

#define QV_SCRIPT_LOCK std::lock_guard guard(m_server->d->mutex)

SoapScript &SoapScript::respond(const QByteArray &childrenXml)
{
    // No lock here: replyRaw(), at the end of this chain, takes the mutex, and as it is not
    // recursive, locking twice on one thread must not happen. The same goes for reply(), fault()
    // and faultWithDetail().
    return reply(TestSoapServer::responseElement(m_operation, childrenXml));
}

SoapScript &SoapScript::reply(const QByteArray &bodyXml)
{
    return replyRaw(TestSoapServer::envelope(bodyXml));
}

SoapScript &SoapScript::replyRaw(const QByteArray &httpBody, int status, const QByteArray &contentType)
{
    QV_SCRIPT_LOCK;
    HttpServerReply reply = HttpServerReply::text(status, httpBody, contentType);
    m_reply = reply;
    // A fixed reply and a handler exclude each other, and the last one set wins. Modifiers such as
    // delay() survive the change, so their place in the chain does not matter.
    m_handler = nullptr;
    return *this;
}

SoapScript &SoapScript::fault(const QString &faultString, int typeCode, const QString &detailText,
                              const QString &faultCode)
{
    return faultWithDetail(faultString, TestSoapServer::faultDetail(typeCode, detailText), faultCode);
}

SoapScript &SoapScript::faultWithDetail(const QString &faultString, const QByteArray &detailXml,
                                        const QString &faultCode)
{
    // SOAP 1.1 over HTTP sends faults with status 500.
    return replyRaw(TestSoapServer::faultEnvelope(faultString, detailXml, faultCode), 500);
}

SoapScript &SoapScript::httpError(int status, const QByteArray &reason, const QByteArray &body)
{
    QV_SCRIPT_LOCK;
    HttpServerReply reply = HttpServerReply::text(status, body, "text/html; charset=utf-8");
    reply.reason = reason;
    m_reply = reply;
    m_handler = nullptr;
    return *this;
}

SoapScript &SoapScript::handle(std::function<HttpServerReply(const RecordedRequest &)> handler)
{
    QV_SCRIPT_LOCK;
    m_handler = std::move(handler);
    m_reply.reset();
    return *this;
}

SoapScript &SoapScript::delay(int ms)
{
    QV_SCRIPT_LOCK;
    m_delayMs = ms;
    return *this;
}

SoapScript &SoapScript::trickle(int bytesPerSlice, int intervalMs)
{
    QV_SCRIPT_LOCK;
    m_trickleBytes = bytesPerSlice;
    m_trickleIntervalMs = intervalMs;
    return *this;
}

SoapScript &SoapScript::dropConnection()
{
    QV_SCRIPT_LOCK;
    m_drop = true;
    return *this;
}

SoapScript &SoapScript::truncateBody(qint64 bytes)
{
    QV_SCRIPT_LOCK;
    m_truncateAt = bytes;
    return *this;
}

// Calls chained after this one act on the new step. With fault(...).then().respond(...), the first
// call gets the fault and the second and later ones the response.
SoapScript &SoapScript::then()
{
    QV_SCRIPT_LOCK;
    SoapScript *next = m_server->d->newScript(m_server, m_operation);
    m_server->d->scripts[m_operation].append(next);
    return *next;
}

#undef QV_SCRIPT_LOCK

// Runs on handle()'s private copy of the step without the mutex, so the handler may itself call
// on() or other locking methods.
HttpServerReply SoapScript::answer(const RecordedRequest &request) const
{
    HttpServerReply reply;
    if (m_handler) {
        reply = m_handler(request);
    } else if (m_reply) {
        reply = *m_reply;
    } else {
        // The operation was announced with on(), but the step was given neither a reply nor a
        // handler.
        reply = HttpServerReply::text(
            500,
            TestSoapServer::faultEnvelope(
                QStringLiteral("No answer scripted for operation '%1'").arg(m_operation), {}),
            "text/xml; charset=utf-8");
    }
    // Only modifiers that were set override the reply: a handler's own delayMs of 50 stays unless
    // delay(200) makes it 200.
    if (m_delayMs > 0)
        reply.delayMs = m_delayMs;
    if (m_trickleBytes > 0) {
        reply.trickleBytes = m_trickleBytes;
        reply.trickleIntervalMs = m_trickleIntervalMs;
    }
    if (m_drop)
        reply.drop = true;
    // 0 is a real setting, headers and no body; -1 means no truncation.
    if (m_truncateAt >= 0)
        reply.dropAfterBodyBytes = m_truncateAt;
    return reply;
}

// --- TestSoapServer ---

TestSoapServer::TestSoapServer() : d(std::make_unique<Private>(this))
{
    // Started here rather than in Private's constructor because handle() reaches everything
    // through d, which must be set before the first request.
    d->core.start();
}

TestSoapServer::~TestSoapServer()
{
    // Joins the connection threads while the mutex, scripts and record still exist. Private's
    // members are destroyed in reverse order, so core, declared first, would go last.
    d->core.stop();
}

QString TestSoapServer::url() const
{
    return QString::fromLatin1(origin()) + QStringLiteral("/qvws");
}

QString TestSoapServer::serviceUrl(const QString &serviceFile) const
{
    return url() + QLatin1Char('/') + serviceFile;
}

QByteArray TestSoapServer::origin() const
{
    return d->core.origin();
}

SoapScript &TestSoapServer::on(const QString &operation)
{
    std::lock_guard guard(d->mutex);
    SoapScript *script = d->newScript(this, operation);
    d->scripts[operation] = {script};
    // A new script begins at its first step, however many calls the old one had answered.
    d->nextStep[operation] = 0;
    return *script;
}

// The path is matched exactly and without any query, as handle() looks it up by the request's
// path.
void TestSoapServer::onGet(const QByteArray &path, const HttpServerReply &reply)
{
    std::lock_guard guard(d->mutex);
    d->files[path] = reply;
}

void TestSoapServer::serveFile(const QByteArray &path, const QByteArray &body, const QByteArray &contentType)
{
    onGet(path, HttpServerReply::text(200, body, contentType));
}

// Leaves the recorded requests alone, and references to earlier steps stay valid because
// allScripts is kept.
void TestSoapServer::clearScripts()
{
    std::lock_guard guard(d->mutex);
    d->scripts.clear();
    d->nextStep.clear();
    d->files.clear();
}

// Returns a copy, so the caller can walk it while further requests arrive.
QList<RecordedRequest> TestSoapServer::requests() const
{
    std::lock_guard guard(d->mutex);
    return d->recorded;
}

QList<RecordedRequest> TestSoapServer::requests(const QString &operation) const
{
    std::lock_guard guard(d->mutex);
    QList<RecordedRequest> result;
    for (const RecordedRequest &request : d->recorded) {
        if (request.operation == operation)
            result.append(request);
    }
    return result;
}

int TestSoapServer::requestCount(const QString &operation) const
{
    std::lock_guard guard(d->mutex);
    // Counts GET requests and unreadable bodies too, which have no operation name.
    if (operation.isEmpty())
        return int(d->recorded.size());
    return int(std::count_if(d->recorded.cbegin(), d->recorded.cend(),
                             [&](const RecordedRequest &request) { return request.operation == operation; }));
}

RecordedRequest TestSoapServer::lastRequest() const
{
    std::lock_guard guard(d->mutex);
    return d->recorded.isEmpty() ? RecordedRequest() : d->recorded.constLast();
}

// Counts everything recorded since the last clearRequests(), not just what comes during the wait:
// with two already there, waiting for one more takes a count of 3. True means the requests were
// recorded; their answers may still be on the way.
bool TestSoapServer::waitForRequests(int count, int timeoutMs, const QString &operation) const
{
    std::unique_lock lock(d->mutex);
    return d->arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        if (operation.isEmpty())
            return d->recorded.size() >= count;
        return std::count_if(d->recorded.cbegin(), d->recorded.cend(), [&](const RecordedRequest &request) {
                   return request.operation == operation;
               }) >= count;
    });
}

void TestSoapServer::clearRequests()
{
    std::lock_guard guard(d->mutex);
    d->recorded.clear();
}

HttpServerCore &TestSoapServer::core()
{
    return d->core;
}

// Inserts bodyXml as it is, so the caller escapes any text in it. There is no default namespace,
// which keeps the children of a fault unqualified as SOAP 1.1 requires.
QByteArray TestSoapServer::envelope(const QByteArray &bodyXml)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
           "<soap:Body>" +
           bodyXml + "</soap:Body></soap:Envelope>";
}

QByteArray TestSoapServer::responseElement(const QString &operation, const QByteArray &childrenXml)
{
    // "GetLists" gives a GetListsResponse element; its default namespace also covers children
    // written without a prefix.
    const QByteArray name = operation.toUtf8() + "Response";
    return '<' + name + " xmlns=\"" + contractNamespace + "\">" + childrenXml + "</" + name + '>';
}

// The code and string are escaped here, while detailXml goes in as markup and may be empty.
QByteArray TestSoapServer::faultEnvelope(const QString &faultString, const QByteArray &detailXml,
                                         const QString &faultCode)
{
    return envelope("<soap:Fault><faultcode>" + escaped(faultCode) + "</faultcode><faultstring>" +
                    escaped(faultString) + "</faultstring>" + detailXml + "</soap:Fault>");
}

// Code 20 with the text "a<b" gives <detail type="20">a&lt;b</detail>; without text it gives
// <detail type="20"/>.
QByteArray TestSoapServer::faultDetail(int typeCode, const QString &detailText)
{
    const QByteArray open = "<detail type=\"" + QByteArray::number(typeCode) + '"';
    if (detailText.isEmpty())
        return open + "/>";
    return open + '>' + escaped(detailText) + "</detail>";
}

HttpServerReply TestSoapServer::xmlReply(const QByteArray &httpBody, int status)
{
    return HttpServerReply::text(status, httpBody, "text/xml; charset=utf-8");
}

RecordedRequest TestSoapServer::decode(const HttpServerRequest &request)
{
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.headers = request.headers;
    recorded.soapAction = request.header("SOAPAction");
    recorded.contentType = request.header("Content-Type");
    recorded.userAgent = request.header("User-Agent");
    recorded.body = request.body;
    recorded.connectionId = request.connectionId;
    // Other methods leave the operation empty, which is also how a POST without a readable SOAP
    // body looks.
    if (request.method == "POST")
        findOperation(recorded);
    return recorded;
}

HttpServerReply TestSoapServer::handle(const HttpServerRequest &request)
{
    const RecordedRequest recorded = decode(request);
    std::optional<SoapScript> step;
    {
        std::lock_guard guard(d->mutex);
        // Recorded before an answer is chosen, so requests that end in 404, 405 or a fault show up
        // in requests() as well.
        d->recorded.append(recorded);
        d->arrived.notify_all();

        if (request.method == "GET" || request.method == "HEAD") {
            const auto file = d->files.constFind(request.path);
            if (file == d->files.cend())
                return HttpServerReply::text(404, "Not Found");
            return *file;
        }
        if (request.method != "POST")
            return HttpServerReply::text(405, "Method Not Allowed");

        const auto script = d->scripts.constFind(recorded.operation);
        if (script == d->scripts.cend() || script->isEmpty()) {
            const QString what =
                recorded.operation.isEmpty()
                    ? QStringLiteral("Request without a SOAP body element")
                    : QStringLiteral("No answer scripted for operation '%1'").arg(recorded.operation);
            // soap:Client puts the blame on the request, unlike the soap:Server fault of a step
            // that was set up without an answer.
            return xmlReply(faultEnvelope(what, {}, QStringLiteral("soap:Client")), 500);
        }
        int &next = d->nextStep[recorded.operation];
        // Copies the step so that the test may change or replace the script while the answer is
        // being made. With two steps, successive calls take index 0, 1, 1 and so on.
        step = *script->at(std::min<qsizetype>(next, script->size() - 1));
        if (next < script->size() - 1)
            ++next;
    }
    // Outside the lock: a custom handler may block or script further answers.
    return step->answer(recorded);
}

} // namespace qv::test
