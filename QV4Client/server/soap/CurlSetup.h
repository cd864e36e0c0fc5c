#pragma once

#include <QByteArray>

#include <curl/curl.h>

#include <chrono>

namespace qv::soap {

// curl_global_init, once per process, before the first handle.
void curlGlobalInitOnce();

struct CurlHandleSettings;

// The stall watch of one exchange. It starts once the connection is up, so that the connect time-out
// alone governs the set-up; then the request may stall for sendTimeoutMs while it goes out and the
// answer for receiveTimeoutMs with no byte moving, so a large body that keeps coming is never cut off.
// An exchange with more to watch derives from it and fills the hooks.
struct CurlStallWatch
{
    using Clock = std::chrono::steady_clock;

    virtual ~CurlStallWatch() = default;

    int sendTimeoutMs = 0;    // 0: no bound
    int receiveTimeoutMs = 0; // 0: no bound
    qint64 requestSize = 0;   // until that much is out, a stall is one of sending

    bool connected = false;
    bool stalled = false;
    bool stalledSending = false;
    qint64 stalledForMs = 0;

    // Starts the stall clock afresh, for time the exchange's own reader spent.
    void restartClock();

protected:
    // The request is about to go out on a connection; false refuses it and fails the exchange.
    virtual bool requestStarting() { return true; }
    // Each progress report, first of all; false ends the exchange.
    virtual bool keepGoing() { return true; }
    // Each progress report once connected, before the stall check.
    virtual void progressed(curl_off_t /*upNow*/) {}
    // The exchange is held back by its own reader, which is no stall of the line.
    virtual bool heldBack() const { return false; }

private:
    friend void applyCurlSettings(CURL *, const CurlHandleSettings &);
    static int onPrereq(void *self, char *, char *, int, int);
    static int onProgress(void *self, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow);

    curl_off_t m_lastUp = -1;
    curl_off_t m_lastDown = -1;
    Clock::time_point m_lastActivity;
};

// What an easy handle is set up with. Every road to the web goes through applyCurlSettings, so that
// none of them can miss a security setting; what differs between them is said here.
struct CurlHandleSettings
{
    // The schemes the address may have, and a followed redirect too ("https" keeps an https exchange
    // on https all the way).
    const char *protocols = "http,https";
    bool followRedirects = false;
    // A certificate authority (PEM file) trusted besides the system's; empty: the system's alone.
    QByteArray extraCaFile;
    QByteArray userAgent;     // empty: none set
    int connectTimeoutMs = 0; // 0: curl's own
    // Watched for stalls when set; it must outlive the exchange.
    CurlStallWatch *stallWatch = nullptr;
};

// Sets on the easy handle: the allowed schemes for the address and for redirects, certificate and
// host name verification (always on), the extra authority, no signals, the user agent, the connect
// time-out, the redirect policy and the stall watch.
void applyCurlSettings(CURL *curl, const CurlHandleSettings &settings);

} // namespace qv::soap
