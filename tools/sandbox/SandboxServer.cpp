#include "SandboxServer.h"

#include "SandboxFault.h"
#include "SandboxJson.h"

#include "server/soap/SoapCodec.h"
#include "server/soap/SoapErrors.h"

#include "foundation/Sha1.h"

#include <QFile>
#include <QRandomGenerator>
#include <QUrl>
#include <QXmlStreamWriter>

namespace qv::sandbox {

using qv::test::HttpServerReply;
using qv::test::HttpServerRequest;

namespace {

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
    return "application/octet-stream";
}

// <detail><error type="code">text</error></detail>: the element the console reads the code from.
QString faultDetail(int code, const QString &text)
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("detail"));
    writer.writeStartElement(QStringLiteral("error"));
    writer.writeAttribute(QStringLiteral("type"), QString::number(code));
    if (!text.isEmpty())
        writer.writeCharacters(text);
    writer.writeEndElement();
    writer.writeEndElement();
    return xml;
}

HttpServerReply faultReply(const QString &faultCode, int code, const QString &message,
                           const QString &detailText = {})
{
    return HttpServerReply::text(
        500, qv::soap::writeFault(faultCode, faultPrefix + message, faultDetail(code, detailText)), xmlType);
}

// The request parameters that carry a session token.
constexpr QStringView tokenParameters[] = {u"Token", u"token", u"SAToken"};

const QByteArray webModulePage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sandbox</title></head>"
    "<body style=\"font-family: sans-serif\"><p>The web module is not part of the sandbox.</p></body></html>";

} // namespace

SandboxServer::SandboxServer(SandboxOptions options) : m_options(std::move(options))
{
    addAuthenticateHandlers(m_dispatcher);
    addUserManagerHandlers(m_dispatcher);
    addListManagerHandlers(m_dispatcher);
    addListQueryHandlers(m_dispatcher);
    addCreativeBuilderHandlers(m_dispatcher);
    addClientManagerHandlers(m_dispatcher);
}

SandboxServer::~SandboxServer()
{
    stop();
}

QString SandboxServer::defaultDataFile()
{
    return QStringLiteral(QV_SANDBOX_DEMO_DATA);
}

QString SandboxServer::defaultSkinFolder()
{
    return QStringLiteral(QV_SANDBOX_SKIN_FOLDER);
}

QString SandboxServer::generatePassword()
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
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

bool SandboxServer::start()
{
    if (m_core)
        return true;
    std::unique_lock lock(m_state.mutex); // requests that come in meanwhile wait for the data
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
        const QString skinFolder =
            m_options.skinFolder.isEmpty() ? defaultSkinFolder() : m_options.skinFolder;
        if (!m_state.loadSkinFiles(skinFolder))
            throw SandboxDataError(QStringLiteral("Cannot read the skin folder %1").arg(skinFolder));

        for (auto it = m_options.passwords.cbegin(); it != m_options.passwords.cend(); ++it) {
            if (!m_state.userByLogin(it.key()))
                throw SandboxDataError(QStringLiteral("The demo data has no login %1").arg(it.key()));
        }
        for (SandboxUser &user : m_state.users) {
            QString password;
            for (auto it = m_options.passwords.cbegin(); it != m_options.passwords.cend(); ++it) {
                if (it.key().compare(user.login, Qt::CaseInsensitive) == 0)
                    password = it.value();
            }
            if (password.isEmpty())
                password = generatePassword();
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

HttpServerReply SandboxServer::handle(const HttpServerRequest &request)
{
    const QString path = QUrl::fromPercentEncoding(request.path);
    if (request.method == "POST")
        return handleSoap(path, request.body);
    if (request.method == "GET" || request.method == "HEAD")
        return handleGet(path);
    HttpServerReply reply = HttpServerReply::text(405, "Method Not Allowed");
    reply.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD, POST")));
    return reply;
}

HttpServerReply SandboxServer::handleSoap(const QString &path, const QByteArray &body)
{
    const QString file = path.startsWith(servicePrefix) ? path.mid(servicePrefix.size()) : QString();
    const qv::soap::ServiceDesc *service =
        file.isEmpty() || file.contains(QLatin1Char('/')) ? nullptr : qv::soap::findServiceByFile(file);
    if (!service || service->file.isEmpty())
        return HttpServerReply::text(404, "No service at " + path.toUtf8());

    qv::soap::ServerRequest request;
    try {
        request = qv::soap::readRequest(*service, body);
    } catch (const qv::soap::ESoapError &e) {
        return faultReply(QStringLiteral("soap:Client"), 0,
                          QStringLiteral("The request could not be read: ") + e.message());
    }
    const qv::soap::OperationDesc &operation = *request.operation;
    const SandboxDispatcher::Handler *handler = m_dispatcher.find(&operation);
    if (!handler) {
        return faultReply(QStringLiteral("soap:Server"), 0,
                          QStringLiteral("Not implemented in the sandbox: ") + operation.name.toString());
    }

    try {
        std::lock_guard lock(m_state.mutex);
        SandboxCall call{m_state, origin()};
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
        return HttpServerReply::text(200, qv::soap::writeResponse(operation, response.data.get()), xmlType);
    } catch (const SandboxFault &fault) {
        return faultReply(QStringLiteral("soap:Server"), fault.code, fault.message, fault.detailText);
    } catch (const qv::soap::ESoapError &e) {
        return faultReply(QStringLiteral("soap:Server"), 0, e.message());
    } catch (const std::exception &e) {
        return faultReply(QStringLiteral("soap:Server"), 0, QString::fromUtf8(e.what()));
    }
}

HttpServerReply SandboxServer::handleGet(const QString &path)
{
    std::lock_guard lock(m_state.mutex);
    QString fileName;
    if (const std::optional<QByteArray> bytes = m_state.fileAt(path, &fileName))
        return HttpServerReply::text(200, *bytes, contentTypeOf(fileName));
    if (path == servicePrefix + QStringLiteral("creativebuilder"))
        return HttpServerReply::text(200, webModulePage, "text/html; charset=utf-8");
    if (path.startsWith(servicePrefix) && path.endsWith(QLatin1String(".asmx"), Qt::CaseInsensitive)) {
        HttpServerReply reply = HttpServerReply::text(405, "The services answer SOAP 1.1 requests by POST.");
        reply.headers.append(qMakePair(QByteArray("Allow"), QByteArray("POST")));
        return reply;
    }
    return HttpServerReply::text(404, "Not Found");
}

} // namespace qv::sandbox
