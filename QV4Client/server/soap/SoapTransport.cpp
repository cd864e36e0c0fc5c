/*
 * Fallback streaming: when post() throws, the call ends before the reader sees anything.
 */
#include "server/soap/SoapTransport.h"

#include <QBuffer>

namespace qv::soap {

void SoapTransport::postStreaming(const HttpRequest &request, const TransportSettings &settings,
                                  const ResponseReader &reader)
{
    HttpResponse response = post(request, settings);
    // The buffer reads response.body in place, so response must outlive the reader call.
    QBuffer body(&response.body);
    body.open(QIODevice::ReadOnly);
    const HttpResponse head{response.status, response.statusText, response.headers, {}};
    reader(head, body);
}

} // namespace qv::soap
