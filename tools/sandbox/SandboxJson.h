#pragma once

#include "server/soap/SoapTypes.h"
#include "server/soap/SoapValue.h"

#include <QJsonValue>
#include <QString>

#include <memory>
#include <stdexcept>

namespace qv::sandbox {

// The demo data cannot be used: unreadable, not JSON, or a member the contract does not know.
class SandboxDataError : public std::runtime_error
{
public:
    explicit SandboxDataError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// Fills a contract object (a SoapValueRef made with isObject true) from a JSON object whose member
// names are the contract's property names, so that the demo data reads like the wire: objects by
// property, arrays item by item, enumerations by value name, date-times and byte arrays in their
// wire text, null for nil. Members left out keep their values. where names the place in the data
// for the error text.
void fillFromJson(const qv::soap::SoapValueRef &object, const QJsonValue &value, const QString &where);

template <class T> std::shared_ptr<T> objectFromJson(const QJsonValue &value, const QString &where)
{
    auto object = std::make_shared<T>();
    fillFromJson(qv::soap::SoapValueRef(&T::soapType(), object.get(), true), value, where);
    return object;
}

} // namespace qv::sandbox
