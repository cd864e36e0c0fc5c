/*
 * Lets SOAP proxies run without a network: a test sets an answer, makes the proxy call and then
 * reads back the request and the settings it was sent with. An answer stays in force until another
 * replaces it. One mutex guards the handler and both logs, so calls may arrive from other threads.
 */
#pragma once

#include "server/soap/SoapTransport.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <mutex>

// An in-process transport: records what the proxies send and answers from a
// handler. By default it answers every call with an empty response element
// of the operation named by the SOAPAction.
class FakeSoapTransport : public qv::soap::SoapTransport
{
public:
    using Handler = std::function<qv::soap::HttpResponse(const qv::soap::HttpRequest &)>;

    // The body goes in as it is, so text in it must already be escaped for XML.
    static QByteArray envelope(const QByteArray &body)
    {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
               "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
               "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>" +
               body + "</soap:Body></soap:Envelope>";
    }

    static qv::soap::HttpResponse ok(const QByteArray &body) { return {200, "OK", {}, envelope(body)}; }

    void setHandler(Handler handler)
    {
        std::lock_guard guard(m_mutex);
        m_handler = std::move(handler);
    }

    // Answers with <Op>Response holding children.
    void respond(const QByteArray &operation, const QByteArray &children)
    {
        // Captures by value, because the handler runs after respond() has returned.
        setHandler([=](const qv::soap::HttpRequest &) {
            return ok("<" + operation + "Response xmlns=\"QVWebServices\">" + children + "</" + operation +
                      "Response>");
        });
    }

    // The body gets no envelope, so a test can send a fault or malformed XML.
    void answerRaw(int status, const QByteArray &statusText, const QByteArray &body)
    {
        setHandler([=](const qv::soap::HttpRequest &) {
            return qv::soap::HttpResponse{status, statusText, {}, body};
        });
    }

    qv::soap::HttpResponse post(const qv::soap::HttpRequest &request,
                                const qv::soap::TransportSettings &settings) override
    {
        // The handler is copied under the lock and called outside it; one that calls requests() or
        // setHandler() would otherwise deadlock.
        Handler handler;
        {
            std::lock_guard guard(m_mutex);
            m_requests.append(request);
            m_settings.append(settings);
            handler = m_handler;
        }
        if (handler)
            return handler(request);
        // "QVWebServices/GetLists" gives "GetLists"; without a slash the index is -1 and the whole
        // action is used.
        const QByteArray op = request.soapAction.mid(request.soapAction.lastIndexOf('/') + 1);
        return ok("<" + op + "Response xmlns=\"QVWebServices\"/>");
    }

    QList<qv::soap::HttpRequest> requests() const
    {
        std::lock_guard guard(m_mutex);
        return m_requests;
    }

    // Before the first call this gives a default request.
    qv::soap::HttpRequest lastRequest() const
    {
        std::lock_guard guard(m_mutex);
        return m_requests.isEmpty() ? qv::soap::HttpRequest{} : m_requests.last();
    }

    qv::soap::TransportSettings lastSettings() const
    {
        std::lock_guard guard(m_mutex);
        return m_settings.isEmpty() ? qv::soap::TransportSettings{} : m_settings.last();
    }

private:
    mutable std::mutex m_mutex;
    Handler m_handler;
    QList<qv::soap::HttpRequest> m_requests;
    QList<qv::soap::TransportSettings> m_settings;
};
