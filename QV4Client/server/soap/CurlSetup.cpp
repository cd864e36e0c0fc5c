/*
 * Sets up libcurl easy handles and ends transfers on which no bytes move for too long.
 * applyCurlSettings registers two static callbacks with the watch as their user data. curl calls
 * onPrereq when a connection is ready for the request, which starts the stall clock, and
 * onProgress throughout, which restarts the clock or aborts. After a stall abort the watch's
 * fields hold its direction and length.
 */
#include "server/soap/CurlSetup.h"

#include <mutex>

namespace qv::soap {

namespace {

constexpr long MaxRedirects = 10;

} // namespace

void curlGlobalInitOnce()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait here until it has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void CurlStallWatch::restartClock()
{
    if (connected)
        m_lastActivity = Clock::now();
}

int CurlStallWatch::onPrereq(void *self, char *, char *, int, int)
{
    auto *watch = static_cast<CurlStallWatch *>(self);
    if (!watch->requestStarting())
        return CURL_PREREQFUNC_ABORT;
    watch->connected = true;
    watch->m_lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

int CurlStallWatch::onProgress(void *self, curl_off_t, curl_off_t downNow, curl_off_t, curl_off_t upNow)
{
    auto *watch = static_cast<CurlStallWatch *>(self);
    // Asked before the connection check, so an exchange can be ended while still connecting.
    if (!watch->keepGoing())
        return 1;
    if (!watch->connected)
        return 0;
    watch->progressed(upNow);
    const Clock::time_point now = Clock::now();
    // The counters start at -1, so the first report after connecting always counts as movement.
    if (upNow != watch->m_lastUp || downNow != watch->m_lastDown || watch->heldBack()) {
        watch->m_lastUp = upNow;
        watch->m_lastDown = downNow;
        watch->m_lastActivity = now;
        return 0;
    }
    // With a requestSize of 1000, 400 bytes out and none in is sending; at 1000 out, or once any
    // answer byte is in, the receive limit applies.
    const bool sending = downNow == 0 && upNow < watch->requestSize;
    const int limitMs = sending ? watch->sendTimeoutMs : watch->receiveTimeoutMs;
    const qint64 idleMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(now - watch->m_lastActivity).count();
    if (limitMs > 0 && idleMs >= limitMs) {
        watch->stalled = true;
        watch->stalledSending = sending;
        watch->stalledForMs = idleMs;
        return 1; // aborts the transfer
    }
    return 0;
}

void applyCurlSettings(CURL *curl, const CurlHandleSettings &settings)
{
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, settings.protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, settings.protocols);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.extraCaFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.extraCaFile.constData());
    // Worker threads: no alarm signals for DNS time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!settings.userAgent.isEmpty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.userAgent.constData());
    if (settings.connectTimeoutMs > 0)
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, settings.followRedirects ? 1L : 0L);
    if (settings.followRedirects)
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MaxRedirects);
    // Converted to the base pointer here, the type both callbacks cast back to.
    if (CurlStallWatch *watch = settings.stallWatch) {
        curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &CurlStallWatch::onPrereq);
        curl_easy_setopt(curl, CURLOPT_PREREQDATA, watch);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CurlStallWatch::onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, watch);
        // Progress reports are off by default; without this onProgress would never run.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    }
}

} // namespace qv::soap
