#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace qv::soap {

// Base of every failure of a server call; what() is the UTF-8 form of message().
class ESoapError : public std::runtime_error
{
public:
    explicit ESoapError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// A SOAP fault answered by the server (HTTP 500): the fault string is the
// message, the detail element is kept as XML text for the fault-code reader.
class ERemotableException : public ESoapError
{
public:
    ERemotableException(const QString &faultString, const QString &faultCode, const QString &detailXml)
        : ESoapError(faultString), m_faultCode(faultCode), m_detail(detailXml)
    {
    }
    const QString &faultCode() const { return m_faultCode; }
    // The <detail> element with its content, as XML text; empty when the fault had none.
    const QString &detail() const { return m_detail; }

private:
    QString m_faultCode;
    QString m_detail;
};

// An HTTP status of 300 or more other than 500: "%s (%d) - '%s'" with the
// status text, the status code and the address.
class EHttpStatusError : public ESoapError
{
public:
    EHttpStatusError(const QString &statusText, int status, const QString &url)
        : ESoapError(QStringLiteral("%1 (%2) - '%3'").arg(statusText).arg(status).arg(url)), m_status(status),
          m_statusText(statusText), m_url(url)
    {
    }
    int status() const { return m_status; }
    const QString &statusText() const { return m_statusText; }
    const QString &url() const { return m_url; }

private:
    int m_status;
    QString m_statusText;
    QString m_url;
};

// The connection failed or timed out; the message is the transport's own text.
class ENetworkError : public ESoapError
{
public:
    explicit ENetworkError(const QString &message, bool timedOut = false)
        : ESoapError(message), m_timedOut(timedOut)
    {
    }
    bool timedOut() const { return m_timedOut; }

private:
    bool m_timedOut;
};

// A response that is not a well-formed answer of the contract (not XML, a DTD,
// too deep, a wrong type in an element, an unknown enumeration name...).
class EMalformedResponse : public ESoapError
{
public:
    using ESoapError::ESoapError;
};

} // namespace qv::soap
