#pragma once

#include "server/soap/SoapTransport.h"

#include <functional>
#include <memory>

namespace qv::soap {

// The SOAP transport on libcurl. Easy handles are kept for later calls; all
// calls of one transport share a connection cache, DNS cache and TLS sessions,
// so keep-alive connections are reused across calls and threads.
//
// post() and postStreaming() block the calling thread; called on the GUI
// thread they start the exchange there and, unless it ends within a
// millisecond, go on with it on a call worker (CallWorkers.h) and wait in a
// local event loop that keeps windows painting but holds back user input.
// postStreaming() hands the body to its reader as it arrives, so a large
// answer is decoded during the transfer and never held whole.
//
// Time-outs: connectTimeoutMs bounds the connection set-up (DNS, TCP, TLS);
// sendTimeoutMs and receiveTimeoutMs bound how long the request may stall
// while being sent and how long the response may keep no byte coming, so a
// large body that keeps moving is never cut off. Time the reader itself takes
// does not count as a stall.
class CurlTransport : public SoapTransport
{
public:
    CurlTransport();
    ~CurlTransport() override;

    CurlTransport(const CurlTransport &) = delete;
    CurlTransport &operator=(const CurlTransport &) = delete;

    HttpResponse post(const HttpRequest &request, const TransportSettings &settings) override;
    void postStreaming(const HttpRequest &request, const TransportSettings &settings,
                       const ResponseReader &reader) override;

    // The exchanges themselves, always on the calling thread (no event loop).
    HttpResponse postBlocking(const HttpRequest &request, const TransportSettings &settings);
    void postStreamingBlocking(const HttpRequest &request, const TransportSettings &settings,
                               const ResponseReader &reader);

    // Ends every exchange of this transport now, from any thread: a call in flight (connecting,
    // waiting for the server or receiving) and every later call fail at once with ENetworkError.
    void abort();
    bool aborted() const;
    // Called on the calling thread as the response of each exchange begins to arrive (its status
    // line). Set it before the first call.
    void setReceivingDataHandler(std::function<void()> handler);

private:
    struct Shared;
    class Call;
    static HttpResponse collected(Call &call);
    // Hands the body to reader as it arrives, then raises the exchange's failure or the reader's.
    static void readStreamed(Call &call, const ResponseReader &reader);
    std::shared_ptr<Shared> m_shared;
};

} // namespace qv::soap
