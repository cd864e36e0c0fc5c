#pragma once

#include "server/soap/SoapTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace qv::soap {

// A typed view of one value inside a generated struct, for code that works by
// names rather than by C++ types (the test server's scripts, recorded
// requests). It does not own what it points to. Misuse (asking a string of
// an array, a property that does not exist) throws ESoapError.
class SoapValueRef
{
public:
    SoapValueRef() = default;
    // storage: the value's storage as SoapTypes.h describes it, or, when
    // isObject is true, a class object itself (a message, a struct you hold).
    SoapValueRef(const TypeDesc *type, void *storage, bool isObject = false);

    bool isValid() const { return m_type != nullptr; }
    const TypeDesc *type() const { return m_type; }
    void *storage() const { return m_storage; }

    // Scalars and enumerations. toString gives strings as they are, numbers,
    // booleans and date-times in their wire form, enumerations by name,
    // byte arrays as Base64.
    QString toString() const;
    qint64 toInteger() const; // int, long, short, boolean, enumeration (its number)
    double toDouble() const;  // any number
    bool toBool() const;
    QDateTime toDateTime() const;
    QByteArray toBytes() const;

    void setString(const QString &value) const; // strings; other scalars from their wire form
    void setInteger(qint64 value) const;        // int, long, short (range-checked), enumeration number
    void setDouble(double value) const;
    void setBool(bool value) const;
    void setDateTime(const QDateTime &value) const;
    void setBytes(const QByteArray &value) const;

    // Objects: a class value (nil or not) or an object itself.
    bool isNull() const;
    SoapValueRef create() const; // a class value: a new object in it, returned as an object
    void reset() const;          // a class value: nil
    SoapValueRef object() const; // the object a non-nil class value holds
    SoapValueRef property(QStringView name) const;

    // Arrays.
    qsizetype size() const;
    SoapValueRef at(qsizetype index) const; // the item in place, readable and writable
    void setSize(qsizetype count) const;    // replaces the items by count default ones

private:
    void *objectPointer() const;
    void expect(TypeKind kind) const;

    const TypeDesc *m_type = nullptr;
    void *m_storage = nullptr;
    bool m_isObject = false;
};

// An owned message or object of a type known only at run time.
struct SoapMessage
{
    const TypeDesc *type = nullptr;
    std::shared_ptr<void> data;

    static SoapMessage create(const TypeDesc &type);
    SoapValueRef value() const { return SoapValueRef(type, data.get(), true); }
    SoapValueRef property(QStringView name) const { return value().property(name); }

    // The generated struct itself; ESoapError when the message is of another type.
    template <class T> T &as() const
    {
        checkType(T::soapType());
        return *static_cast<T *>(data.get());
    }

private:
    void checkType(const TypeDesc &wanted) const;
};

// A request the server side has read (readRequest in SoapCodec.h).
struct ServerRequest
{
    const OperationDesc *operation = nullptr;
    SoapMessage request;

    // A fresh response message of the operation, every property at its initial value.
    SoapMessage newResponse() const { return SoapMessage::create(*operation->response); }
};

} // namespace qv::soap
