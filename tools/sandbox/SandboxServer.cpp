/*
 * Answers HTTP requests out of one in-memory demo state. The constructor fills the table of SOAP
 * handlers, and start() opens the port, loads the data and settles a password for each user. After
 * that, POST goes through the contract's checks to the handler of its operation, while GET and
 * HEAD look for a file, logo, preview, attachment or web module page. Requests and test controls
 * take the state's mutex before they touch the state, so handlers run one at a time. Delays and
 * dropped connections are only noted on the reply, so that nothing waits with the lock held.
 */
#include "SandboxServer.h"

#include "SandboxClientAdmin.h"
#include "SandboxDelivery.h"
#include "SandboxDeployments.h"
#include "SandboxFault.h"
#include "SandboxJson.h"
#include "SandboxPreview.h"
#include "SandboxWebModule.h"

#include "server/soap/SoapCodec.h"
#include "server/soap/SoapErrors.h"

#include "foundation/Sha1.h"

#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace qv::sandbox {

using qv::test::HttpServerReply;
using qv::test::HttpServerRequest;

namespace {

// Filled during static initialisation, so sandboxServicePath() must not depend on another file's
// globals that are set up at run time. File names are joined to it directly, so it has to end with
// a slash.
const QString servicePrefix = sandboxServicePath();
const QByteArray xmlType = "text/xml; charset=utf-8";

// The console shows a fault's message from after its first ": ", so every message gets a prefix
// that it drops and the user reads the message itself.
const QString faultPrefix = QStringLiteral("Sandbox: ");

QByteArray contentTypeOf(const QString &fileName)
{
    const QString suffix = fileName.section(QLatin1Char('.'), -1).toLower();
    if (suffix == QLatin1String("gif"))
        return "image/gif";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    if (suffix == QLatin1String("ini") || suffix == QLatin1String("txt"))
        return "text/plain; charset=utf-8";
    // Content pages carry their own character set (byte-order mark or declaration).
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html"))
        return "text/html";
    return "application/octet-stream";
}

// <detail type="code">text</detail>: the detail element carries the code, and its text (the first
// child) is the password policy's document where there is one.
QString faultDetail(int code, const QString &text)
{
    // The writer escapes the text, so a document handed over here travels as characters inside the
    // detail element and not as child elements.
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("detail"));
    writer.writeAttribute(QStringLiteral("type"), QString::number(code));
    if (!text.isEmpty())
        writer.writeCharacters(text);
    writer.writeEndElement();
    return xml;
}

// Faults leave through here, which gives them the message prefix and status 500, as SOAP 1.1 over
// HTTP requires. Code 0 goes with refusals and errors that have no code of their own.
HttpServerReply faultReply(const QString &faultCode, int code, const QString &message,
                           const QString &detailText = {})
{
    return HttpServerReply::text(
        500, qv::soap::writeFault(faultCode, faultPrefix + message, faultDetail(code, detailText)), xmlType);
}

const QString contractNamespace = QStringLiteral("QVWebServices");

struct RequestEnvelope
{
    // True until a first element of another kind is seen, so that a body broken before that point
    // is not reported as a wrong SOAP version.
    bool soap11 = true;
    QString operation; // the first element of the Body; empty when it was not reached
    QString operationNamespace;
};

// The envelope's version and the namespace of the operation element; what is not well-formed is
// left to the request reader, which says why.
RequestEnvelope scanEnvelope(const QByteArray &body)
{
    // Reads only as far as needed, keeping count of the depth: Envelope is 1, Header and Body are
    // 2, the operation is 3. An element at depth 3 counts only below Body, so header entries are
    // passed over. Broken XML ends the loop early with whatever was found.
    RequestEnvelope result;
    QXmlStreamReader reader(body);
    int depth = 0;
    bool inBody = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD)
            return result;
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        if (depth == 1) {
            result.soap11 =
                reader.name() == u"Envelope" && reader.namespaceUri() == qv::soap::SoapEnvelopeNamespace;
            if (!result.soap11)
                return result;
        } else if (depth == 2) {
            inBody = reader.name() == u"Body";
        } else if (depth == 3 && inBody) {
            result.operation = reader.name().toString();
            result.operationNamespace = reader.namespaceUri().toString();
            return result;
        }
    }
    return result;
}

// The SOAPAction header without its enclosing quotes; null when the request has none.
QString soapActionOf(const HttpServerRequest &request)
{
    for (const auto &[name, value] : request.headers) {
        if (name.compare("SOAPAction", Qt::CaseInsensitive) != 0)
            continue;
        QString action = QString::fromUtf8(value.trimmed());
        // At least two characters are needed, or a lone quotation mark would count as both the
        // opening and the closing one.
        if (action.size() >= 2 && action.startsWith(QLatin1Char('"')) && action.endsWith(QLatin1Char('"')))
            action = action.mid(1, action.size() - 2);
        // handleSoap() tells a missing header from a wrong one by null, so a header that is
        // present but empty must come back empty and not null.
        return action.isNull() ? QStringLiteral("") : action;
    }
    return {};
}

// The request parameters that carry a session token.
constexpr QStringView tokenParameters[] = {u"Token", u"token", u"SAToken"};

} // namespace

SandboxServer::SandboxServer(SandboxOptions options) : m_options(std::move(options))
{
    addAuthenticateHandlers(m_dispatcher);
    addUserManagerHandlers(m_dispatcher);
    addListManagerHandlers(m_dispatcher);
    addListQueryHandlers(m_dispatcher);
    addCreativeBuilderHandlers(m_dispatcher);
    addClientManagerHandlers(m_dispatcher);
    addClientAdminHandlers(m_dispatcher);
    addVmtaHandlers(m_dispatcher);
    addDeliveryContextHandlers(m_dispatcher);
    addBillingHandlers(m_dispatcher);
    addClientLoginHandlers(m_dispatcher);
    addListImportHandlers(m_dispatcher);
    addDropFolderHandlers(m_dispatcher);
    addReportingHandlers(m_dispatcher);
    addSummaryReportHandlers(m_dispatcher);
    addDetailReportHandlers(m_dispatcher);
    addDeliveryHandlers(m_dispatcher);
    addSendMessageHandlers(m_dispatcher);
    addSuppressionHandlers(m_dispatcher);
    addReplyToHandlers(m_dispatcher);
    addDeploymentHandlers(m_dispatcher);
    addDeploymentChangeHandlers(m_dispatcher);
    addPreviewHandlers(m_dispatcher);
    addPermissionHandlers(m_dispatcher);
}

SandboxServer::~SandboxServer()
{
    // The request callback holds a pointer to this object, so the connection threads have to end
    // before the members go away.
    stop();
}

QString SandboxServer::defaultDataFile()
{
    // The build supplies the path as a string literal; it applies only when the options name no
    // data file.
    return QStringLiteral(QV_SANDBOX_DEMO_DATA);
}

QString SandboxServer::defaultSkinFolder()
{
    return QStringLiteral(QV_SANDBOX_SKIN_FOLDER);
}

QString SandboxServer::generatePassword()
{
    // I, O, l, 0 and 1 are left out, being easily confused when a password is read off and typed.
    static const QString alphabet =
        QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    // Draws twelve characters and starts over until there is an upper-case letter, a lower-case
    // letter and a digit. About one draw in six has no digit, so a second round is nothing
    // unusual.
    for (;;) {
        QString password;
        for (int i = 0; i < 12; ++i)
            password += alphabet.at(QRandomGenerator::system()->bounded(int(alphabet.size())));
        const auto has = [&](auto test) { return std::any_of(password.cbegin(), password.cend(), test); };
        if (has([](QChar c) { return c.isUpper(); }) && has([](QChar c) { return c.isLower(); }) &&
            has([](QChar c) { return c.isDigit(); }))
            return password;
    }
}

// Reports trouble in two ways: false when the server cannot be started on its port, an exception
// when the data, the skin folder or a given login is wrong. In both cases m_core is cleared, so
// port() is 0 again. A call while the core exists returns true and does nothing.
bool SandboxServer::start()
{
    if (m_core)
        return true;
    std::unique_lock lock(m_state.mutex); // requests that come in meanwhile wait for the data
    // Listening starts before the data is read because loading needs origin(), which is empty
    // until there is a core to ask.
    m_core = std::make_unique<qv::test::HttpServerCore>(
        [this](const HttpServerRequest &request) { return handle(request); });
    if (!m_core->start(m_options.port)) {
        m_core.reset();
        return false;
    }
    try {
        const QString dataFile = m_options.dataFile.isEmpty() ? defaultDataFile() : m_options.dataFile;
        QFile data(dataFile);
        if (!data.open(QIODevice::ReadOnly))
            throw SandboxDataError(QStringLiteral("Cannot read the demo data %1").arg(dataFile));
        m_state.loadDemoData(data.readAll(), origin());
        m_state.manyDemoClients = m_options.manyClients;
        generateDemoDeployments(m_state);
        const QString skinFolder =
            m_options.skinFolder.isEmpty() ? defaultSkinFolder() : m_options.skinFolder;
        if (!m_state.loadSkinFiles(skinFolder))
            throw SandboxDataError(QStringLiteral("Cannot read the skin folder %1").arg(skinFolder));

        // A password for an unknown login stops the start, so that a mistyped name is noticed and
        // the user does not quietly get a generated password.
        for (auto it = m_options.passwords.cbegin(); it != m_options.passwords.cend(); ++it) {
            if (!m_state.userByLogin(it.key()))
                throw SandboxDataError(QStringLiteral("The demo data has no login %1").arg(it.key()));
        }
        for (SandboxUser &user : m_state.users) {
            QString password;
            // Logins are compared without regard to case, as in passwordOf(). A password given as
            // empty counts as not given, so one is generated.
            for (auto it = m_options.passwords.cbegin(); it != m_options.passwords.cend(); ++it) {
                if (it.key().compare(user.login, Qt::CaseInsensitive) == 0)
                    password = it.value();
            }
            if (password.isEmpty())
                password = generatePassword();
            // The user entry gets the hash only; the readable password goes to m_logins, from
            // which logins() and passwordOf() answer.
            user.passwordHash = HashText(password);
            m_logins.append({user.login, password, user.sysAdmin});
        }
    } catch (...) {
        // The connection threads may be waiting for the lock: let them go before joining them.
        lock.unlock();
        m_core->stop();
        m_core.reset();
        throw;
    }
    return true;
}

void SandboxServer::stop()
{
    // Stopping a server that was never started does nothing. The core is kept, so port() and
    // origin() still ask it afterwards.
    if (m_core)
        m_core->stop();
}

quint16 SandboxServer::port() const
{
    return m_core ? m_core->port() : 0;
}

QString SandboxServer::origin() const
{
    return m_core ? QString::fromLatin1(m_core->origin()) : QString();
}

QString SandboxServer::basePath() const
{
    return origin() + servicePrefix;
}

QList<SandboxLogin> SandboxServer::logins() const
{
    return m_logins;
}

// An unknown login gives a null string, where userOf() would throw. m_logins is read without the
// lock; start() is what fills it.
QString SandboxServer::passwordOf(const QString &login) const
{
    for (const SandboxLogin &entry : m_logins) {
        if (entry.login.compare(login, Qt::CaseInsensitive) == 0)
            return entry.password;
    }
    return {};
}

// Hands out a reference into the state, so the caller must hold the mutex for as long as it uses
// it, as the controls below do. The lock is not taken here because they already have it.
SandboxUser &SandboxServer::userOf(const QString &login)
{
    SandboxUser *user = m_state.userByLogin(login);
    if (!user)
        throw SandboxDataError(QStringLiteral("The sandbox has no login %1").arg(login));
    return *user;
}

void SandboxServer::setCallDelay(int ms)
{
    std::lock_guard lock(m_state.mutex);
    // Each call reads this under the lock, so a change applies from the next call on.
    m_state.callDelayMs = ms;
}

int SandboxServer::callCount(const QString &operation)
{
    std::lock_guard lock(m_state.mutex);
    // Counts go by operation name alone, so operations with the same name in two services share
    // one. Calls that end in a fault are included, requests refused before a handler is found are
    // not. A name that was never called gives 0.
    return m_state.callCounts.value(operation);
}

QHash<QString, int> SandboxServer::callCounts()
{
    std::lock_guard lock(m_state.mutex);
    return m_state.callCounts;
}

void SandboxServer::resetCallCounts()
{
    std::lock_guard lock(m_state.mutex);
    m_state.callCounts.clear();
}

void SandboxServer::failNextFinalize(int count)
{
    std::lock_guard lock(m_state.mutex);
    m_state.failFinalizeCalls = count;
}

std::optional<SandboxDeployment> SandboxServer::deployment(qint32 id)
{
    std::lock_guard lock(m_state.mutex);
    // A copy is returned, so the caller can go on reading it after the lock is gone, but does not
    // see later changes.
    const auto it = m_state.sending.deployments.constFind(id);
    if (it == m_state.sending.deployments.cend())
        return std::nullopt;
    return *it;
}

void SandboxServer::requireNewPassword(const QString &login, bool required)
{
    std::lock_guard lock(m_state.mutex);
    userOf(login).changePassword = required;
}

QString SandboxServer::openOtherSession(const QString &login)
{
    std::lock_guard lock(m_state.mutex);
    return m_state.openSession(userOf(login).id());
}

int SandboxServer::endSessions(const QString &login)
{
    std::lock_guard lock(m_state.mutex);
    return m_state.closeSessions(userOf(login).id());
}

bool SandboxServer::hasSession(const QString &token)
{
    std::lock_guard lock(m_state.mutex);
    return m_state.session(token) != nullptr;
}

HttpServerReply SandboxServer::handle(const HttpServerRequest &request)
{
    // The path is decoded once here for both routes; the query is taken from the raw target later,
    // where its encoding is still intact.
    const QString path = QUrl::fromPercentEncoding(request.path);
    if (request.method == "POST")
        return handleSoap(path, request);
    if (request.method == "GET" || request.method == "HEAD")
        return handleGet(path, request);
    HttpServerReply reply = HttpServerReply::text(405, "Method Not Allowed");
    reply.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD, POST")));
    return reply;
}

HttpServerReply SandboxServer::handleSoap(const QString &path, const HttpServerRequest &http)
{
    const QByteArray &body = http.body;
    // What follows the prefix must be a bare file name. A path outside the prefix gives an empty
    // name, and one with a further slash is refused, so both end in 404.
    const QString file = path.startsWith(servicePrefix) ? path.mid(servicePrefix.size()) : QString();
    const qv::soap::ServiceDesc *service =
        file.isEmpty() || file.contains(QLatin1Char('/')) ? nullptr : qv::soap::findServiceByFile(file);
    if (!service || service->file.isEmpty())
        return HttpServerReply::text(404, "No service at " + path.toUtf8());

    // What a server of the contract refuses, before anything runs: another SOAP version, an operation
    // element outside the contract's namespace, a SOAPAction that is missing or names another
    // operation than the body.
    const RequestEnvelope envelope = scanEnvelope(body);
    if (!envelope.soap11) {
        return faultReply(QStringLiteral("soap:VersionMismatch"), 0,
                          QStringLiteral("Only SOAP 1.1 envelopes are answered."));
    }
    // An empty name means that the scan did not reach an operation; readRequest() is then left to
    // give the reason.
    if (!envelope.operation.isEmpty() && envelope.operationNamespace != contractNamespace) {
        return faultReply(QStringLiteral("soap:Client"), 0,
                          QStringLiteral("The element %1 is not in the namespace %2.")
                              .arg(envelope.operation, contractNamespace));
    }

    qv::soap::ServerRequest request;
    try {
        request = qv::soap::readRequest(*service, body);
    } catch (const qv::soap::ESoapError &e) {
        return faultReply(QStringLiteral("soap:Client"), 0,
                          QStringLiteral("The request could not be read: ") + e.message());
    }
    const qv::soap::OperationDesc &operation = *request.operation;
    const QString action = soapActionOf(http);
    // The body decides which operation is meant, so it is read first, and the header must agree:
    // for an operation Foo it has to be QVWebServices/Foo, with or without quotes.
    const QString expected = contractNamespace + QLatin1Char('/') + operation.name.toString();
    if (action != expected) {
        return faultReply(QStringLiteral("soap:Client"), 0,
                          action.isNull() ? QStringLiteral("The request has no SOAPAction header.")
                                          : QStringLiteral("The SOAPAction %1 does not name the operation "
                                                           "%2 of the body.")
                                                .arg(action, operation.name.toString()));
    }
    // Found by the address of the description, so registration and request must use the same
    // description object.
    const SandboxDispatcher::Handler *handler = m_dispatcher.find(&operation);
    if (!handler) {
        return faultReply(QStringLiteral("soap:Server"), 0,
                          QStringLiteral("Not implemented in the sandbox: ") + operation.name.toString());
    }

    // Set by the handler for the test controls; applied after the state's lock is released.
    int replyDelayMs = 0;
    bool dropConnection = false;
    int injectedDelayMs = 0;
    // Wraps successful answers and SandboxFault answers, which can be dropped or delayed; the
    // other errors below go out without either.
    const auto delivered = [&](HttpServerReply reply) {
        if (dropConnection)
            return HttpServerReply::dropped();
        // The injected latency comes on top of what the handler asked for, a fault's answer too.
        reply.delayMs = replyDelayMs + injectedDelayMs;
        return reply;
    };

    try {
        // The lock lives inside the try block, so an exception releases it before a catch branch
        // writes its fault.
        std::unique_lock lock(m_state.mutex);
        ++m_state.callCounts[operation.name.toString()];
        injectedDelayMs = m_state.callDelayMs;
        SandboxCall call{m_state, origin()};
        // A fault thrown by the handler still travels as the handler asked.
        const auto keepTransport = qScopeGuard([&] {
            // Runs while an exception leaves the block, before call is destroyed, so the
            // SandboxFault branch finds the values already set.
            replyDelayMs = call.replyDelayMs;
            dropConnection = call.dropConnection;
        });
        // The first of the names that the request type has as a string is used, and no other. A
        // token without a session raises the fault before the handler runs; an operation with none
        // of these parameters goes on without a session check here.
        for (QStringView name : tokenParameters) {
            const qv::soap::PropertyDesc *parameter = operation.request->findProperty(name);
            if (!parameter || parameter->type->kind != qv::soap::TypeKind::String)
                continue;
            call.session = m_state.session(request.request.property(name).toString());
            if (!call.session) {
                raiseFault(qvws::QVExceptionType::QVET_TOKENINVALID,
                           QStringLiteral("The session has ended; please log in again."));
            }
            call.user = m_state.userById(call.session->userId);
            break;
        }
        qv::soap::SoapMessage response = request.newResponse();
        (*handler)(call, request.request, response);
        // Needed besides the guard: that one runs only after the returned reply has been made,
        // which is too late for delivered() on this path.
        replyDelayMs = call.replyDelayMs;
        dropConnection = call.dropConnection;
        // Writing a long answer then does not hold up other calls. An operation may be marked like
        // this only if its response shares nothing with the state that another call could change
        // during the writing.
        if (m_dispatcher.writtenUnlocked(&operation))
            lock.unlock();
        return delivered(
            HttpServerReply::text(200, qv::soap::writeResponse(operation, response.data.get()), xmlType));
    } catch (const SandboxFault &fault) {
        return delivered(
            faultReply(QStringLiteral("soap:Server"), fault.code, fault.message, fault.detailText));
    } catch (const qv::soap::ESoapError &e) {
        return faultReply(QStringLiteral("soap:Server"), 0, e.message());
    } catch (const std::exception &e) {
        return faultReply(QStringLiteral("soap:Server"), 0, QString::fromUtf8(e.what()));
    }
}

// An attachment is downloaded from the client's content address with its message ID as the whole
// query, as the attachment picker asks for it. Called with the state locked.
std::optional<HttpServerReply> SandboxServer::attachmentDownload(const QString &path,
                                                                 const HttpServerRequest &request) const
{
    // Nothing is returned when the address is not this client's content folder or has no query, so
    // handleGet() goes on looking. Once there is a query the search is final, and an unknown
    // message ID gives 404.
    if (!m_state.client || path != QStringLiteral("/content/") + m_state.client->Directory + QLatin1Char('/'))
        return std::nullopt;
    // The query is not a name and value pair, so it is taken whole and decoded once: a%2Bb looks
    // for a+b.
    const QString messageId =
        QUrl::fromPercentEncoding(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded).toUtf8());
    if (messageId.isEmpty())
        return std::nullopt;
    const SandboxSendData &sending = m_state.sending;
    for (const auto &attachment : sending.attachments) {
        if (attachment->MessageID != messageId)
            continue;
        HttpServerReply reply = HttpServerReply::text(200, sending.attachmentData.value(attachment->ID),
                                                      contentTypeOf(attachment->FileName));
        // The name travels percent-encoded, so nothing in it can reach the header's syntax.
        reply.headers.append(
            qMakePair(QByteArray("Content-Disposition"),
                      "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(attachment->FileName)));
        return reply;
    }
    return HttpServerReply::text(404, "Not Found");
}

HttpServerReply SandboxServer::handleGet(const QString &path, const HttpServerRequest &request)
{
    const QUrlQuery query(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded));
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    std::lock_guard lock(m_state.mutex);
    QString fileName;
    // The order decides when several could answer: a file of the state comes before logos,
    // previews and attachments. The lookup also fills in fileName, from which the content type is
    // taken.
    if (const std::optional<QByteArray> bytes = m_state.fileAt(path, &fileName))
        return HttpServerReply::text(200, *bytes, contentTypeOf(fileName));
    if (const std::optional<QByteArray> logo = clientLogoAt(m_state, path, &fileName))
        return HttpServerReply::text(200, *logo, contentTypeOf(fileName));
    if (const auto preview = previewPage(m_state, path, QUrl::fromEncoded(request.target).query()))
        return HttpServerReply::text(200, *preview, "text/html; charset=utf-8");
    if (std::optional<HttpServerReply> attachment = attachmentDownload(path, request))
        return *attachment;
    // The web module: the console probes its address and loads it with "/" and the token after it.
    const QString webModule = servicePrefix + QStringLiteral("creativebuilder");
    if (path == webModule || path == webModule + QLatin1Char('/'))
        return HttpServerReply::text(200, webModulePage(m_state, token), "text/html; charset=utf-8");
    if (path == webModule + QStringLiteral("/download")) {
        if (const std::optional<QByteArray> csv = webModuleDownload(m_state, token))
            return HttpServerReply::text(200, *csv, "text/csv; charset=utf-8");
        return HttpServerReply::text(403, "The session has ended; please log in again.");
    }
    // The service is not looked up here, so any .asmx name below the prefix that nothing above has
    // answered gets 405 instead of 404.
    if (path.startsWith(servicePrefix) && path.endsWith(QLatin1String(".asmx"), Qt::CaseInsensitive)) {
        HttpServerReply reply = HttpServerReply::text(405, "The services answer SOAP 1.1 requests by POST.");
        reply.headers.append(qMakePair(QByteArray("Allow"), QByteArray("POST")));
        return reply;
    }
    return HttpServerReply::text(404, "Not Found");
}

} // namespace qv::sandbox
