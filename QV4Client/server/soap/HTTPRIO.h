#pragma once

#include "server/soap/SoapTransport.h"
#include "server/soap/SoapTypes.h"

#include <QString>

#include <memory>
#include <mutex>

namespace qv::soap {

// The HTTP side of a service proxy: an address, the transport settings and
// the transport. Cheap to make; a call builds its own request and reads its
// own response, so several threads may call through one proxy at once (a
// cancel beside a running query). Changing the address or the settings while
// calls run affects only the calls that start afterwards.
class THTTPRIO
{
public:
    // transport: null means the process-wide defaultTransport(), looked up at each call.
    explicit THTTPRIO(std::shared_ptr<SoapTransport> transport = nullptr);

    QString url() const;
    void setUrl(const QString &url);
    TransportSettings settings() const;
    void setSettings(const TransportSettings &settings);
    std::shared_ptr<SoapTransport> transport() const;
    void setTransport(std::shared_ptr<SoapTransport> transport);

    // One synchronous call: writes the request message of operation, posts it
    // and reads the answer into the response message (SoapCodec.h says which
    // exceptions a failed call raises).
    void invoke(const OperationDesc &operation, const void *request, void *response) const;

private:
    mutable std::mutex m_mutex;
    QString m_url;
    TransportSettings m_settings;
    std::shared_ptr<SoapTransport> m_transport;
};

// The address of a service: the base path, "/" unless the base path already
// ends with "/" (only "/" counts), then the service file.
QString serviceAddress(const QString &basePath, const QString &serviceFile);

// The settings every proxy gets: UTF-8 named in the header, connect, send and
// receive time-outs of 7,200,000 ms, user agent "QVClient".
TransportSettings defaultProxySettings();

// Makes a proxy (or reconfigures the one given, in place): settings first,
// then the address.
std::shared_ptr<THTTPRIO> CreateServiceRIO(const QString &basePath, const QString &serviceFile,
                                           std::shared_ptr<THTTPRIO> rio = nullptr);

} // namespace qv::soap
