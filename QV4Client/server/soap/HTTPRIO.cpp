/*
 * A proxy's address, settings and transport are held under one mutex, and a call works on copies
 * of them. invoke() takes the copies, has the codec write the request, and gives the transport a
 * callback that reads the answer into the caller's response. The free functions below build a
 * service address and the default settings, and apply both to a new or given proxy.
 */
#include "server/soap/HTTPRIO.h"

#include "server/soap/SoapCodec.h"
#include "server/soap/SoapErrors.h"

namespace qv::soap {

THTTPRIO::THTTPRIO(std::shared_ptr<SoapTransport> transport) : m_transport(std::move(transport)) {}

QString THTTPRIO::url() const
{
    std::lock_guard guard(m_mutex);
    return m_url;
}

void THTTPRIO::setUrl(const QString &url)
{
    std::lock_guard guard(m_mutex);
    m_url = url;
}

TransportSettings THTTPRIO::settings() const
{
    std::lock_guard guard(m_mutex);
    return m_settings;
}

void THTTPRIO::setSettings(const TransportSettings &settings)
{
    std::lock_guard guard(m_mutex);
    m_settings = settings;
}

std::shared_ptr<SoapTransport> THTTPRIO::transport() const
{
    std::lock_guard guard(m_mutex);
    return m_transport;
}

void THTTPRIO::setTransport(std::shared_ptr<SoapTransport> transport)
{
    std::lock_guard guard(m_mutex);
    m_transport = std::move(transport);
}

void THTTPRIO::invoke(const OperationDesc &operation, const void *request, void *response) const
{
    HttpRequest http;
    TransportSettings settings;
    std::shared_ptr<SoapTransport> transport;
    {
        // All three are copied under one lock, which is released before the call, so setters and
        // other calls need not wait for the network. The local shared_ptr keeps the transport
        // alive even if setTransport() replaces it meanwhile.
        std::lock_guard guard(m_mutex);
        http.url = m_url;
        settings = m_settings;
        transport = m_transport;
    }
    if (!transport)
        transport = defaultTransport();
    if (!transport)
        throw ENetworkError(QStringLiteral("No transport is installed for %1").arg(http.url));
    http.soapAction = operation.soapAction.toLatin1();
    http.body = writeRequest(operation, request);
    // The answer is read while it arrives, on the thread that moves it.
    transport->postStreaming(http, settings, [&](const HttpResponse &head, QIODevice &body) {
        // The lambda holds references to this call's locals and arguments, so it must run before
        // postStreaming() returns.
        readResponse(operation, head, body, http.url, response);
    });
}

QString serviceAddress(const QString &basePath, const QString &serviceFile)
{
    // "a/b" and "a/b/" with "x" both give "a/b/x"; an empty base path gives "/x".
    if (basePath.endsWith(QLatin1Char('/')))
        return basePath + serviceFile;
    return basePath + QLatin1Char('/') + serviceFile;
}

TransportSettings defaultProxySettings()
{
    TransportSettings settings;
    settings.useUtf8InHeader = true;
    settings.connectTimeoutMs = 7200000;
    settings.sendTimeoutMs = 7200000;
    settings.receiveTimeoutMs = 7200000;
    settings.userAgent = "QVClient";
    return settings;
}

std::shared_ptr<THTTPRIO> CreateServiceRIO(const QString &basePath, const QString &serviceFile,
                                           std::shared_ptr<THTTPRIO> rio)
{
    // A given proxy keeps its transport; only its settings and address are overwritten.
    if (!rio)
        rio = std::make_shared<THTTPRIO>();
    rio->setSettings(defaultProxySettings());
    rio->setUrl(serviceAddress(basePath, serviceFile));
    return rio;
}

} // namespace qv::soap
