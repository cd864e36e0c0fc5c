/*
 * Reads, changes and walks typed storage through its TypeDesc, whose kind decides which C++ type
 * stands behind the untyped pointer. Each accessor compares the kind with what it needs before it
 * casts, and a mismatch ends in an ESoapError. Navigation through property, at, object and create
 * gives new views into the same storage, so a write through the last view of a chain changes the
 * struct the chain began with. SoapMessage owns such a struct at the top, and its views stay
 * usable only while the message data lives.
 */
#include "server/soap/SoapValue.h"

#include "server/soap/SoapDateTime.h"
#include "server/soap/SoapErrors.h"
#include "server/soap/SoapXml.h"

namespace qv::soap {

namespace {

// Enumeration counts as scalar too. A kind added to TypeKind also passes here, and without its own
// case toString would return an empty string for it and setString would store nothing.
bool isScalar(TypeKind kind)
{
    return kind != TypeKind::Class && kind != TypeKind::Array;
}

// Accepts a null type, since a default-constructed view has none. The callers rely on this not
// returning: the code after the call uses the type or the pointer without another test.
[[noreturn]] void misuse(const TypeDesc *type, const char *what)
{
    throw ESoapError(QStringLiteral("%1 of a value of type %2")
                         .arg(QLatin1String(what), type ? type->name.toString() : QStringLiteral("(none)")));
}

} // namespace

SoapValueRef::SoapValueRef(const TypeDesc *type, void *storage, bool isObject)
    : m_type(type), m_storage(storage), m_isObject(isObject)
{
}

void SoapValueRef::expect(TypeKind kind) const
{
    if (!m_type || m_type->kind != kind)
        misuse(m_type, "Wrong use");
}

// The conversions are those ValueWriter uses, so text obtained here matches what a message would
// carry, apart from XML escaping. An enumeration number without a name gives whatever text
// enumValueName has for it, where ValueWriter throws.
QString SoapValueRef::toString() const
{
    if (!m_type || !isScalar(m_type->kind))
        misuse(m_type, "No text");
    switch (m_type->kind) {
    case TypeKind::String:
    case TypeKind::AnsiString:
        return *static_cast<const QString *>(m_storage);
    case TypeKind::Int:
        return QString::number(*static_cast<const qint32 *>(m_storage));
    case TypeKind::Long:
        return QString::number(*static_cast<const qint64 *>(m_storage));
    case TypeKind::Short:
        return QString::number(*static_cast<const qint16 *>(m_storage));
    case TypeKind::Double:
        return detail::formatDouble(*static_cast<const double *>(m_storage));
    case TypeKind::Boolean:
        return *static_cast<const bool *>(m_storage) ? QStringLiteral("true") : QStringLiteral("false");
    case TypeKind::DateTime:
        // The offset is asked for at each call, whereas a written message takes it once for all
        // its date-times.
        return formatDateTime(*static_cast<const QDateTime *>(m_storage), currentUtcOffset());
    case TypeKind::Base64Binary:
        return QString::fromLatin1(static_cast<const QByteArray *>(m_storage)->toBase64());
    case TypeKind::Enumeration:
        return enumValueName(*m_type, enumStorageGet(m_storage)).toString();
    default:
        return {};
    }
}

qint64 SoapValueRef::toInteger() const
{
    // A missing type is treated as Class, so it reaches the default branch and is reported there
    // without being dereferenced.
    switch (m_type ? m_type->kind : TypeKind::Class) {
    case TypeKind::Int:
        return *static_cast<const qint32 *>(m_storage);
    case TypeKind::Long:
        return *static_cast<const qint64 *>(m_storage);
    case TypeKind::Short:
        return *static_cast<const qint16 *>(m_storage);
    case TypeKind::Boolean:
        return *static_cast<const bool *>(m_storage) ? 1 : 0;
    case TypeKind::Enumeration:
        return enumStorageGet(m_storage);
    default:
        misuse(m_type, "No integer");
    }
}

double SoapValueRef::toDouble() const
{
    if (m_type && m_type->kind == TypeKind::Double)
        return *static_cast<const double *>(m_storage);
    // Integers, booleans and enumeration numbers come this way. A double holds whole numbers
    // exactly up to 2^53, so a larger Long may be rounded.
    return double(toInteger());
}

bool SoapValueRef::toBool() const
{
    expect(TypeKind::Boolean);
    return *static_cast<const bool *>(m_storage);
}

QDateTime SoapValueRef::toDateTime() const
{
    expect(TypeKind::DateTime);
    return *static_cast<const QDateTime *>(m_storage);
}

QByteArray SoapValueRef::toBytes() const
{
    expect(TypeKind::Base64Binary);
    return *static_cast<const QByteArray *>(m_storage);
}

// The setters are const because they change the storage pointed to, not the view. Here ok stays
// true unless a parser refuses the text, and the shared check at the end turns a refusal into the
// exception.
void SoapValueRef::setString(const QString &value) const
{
    if (!m_type || !isScalar(m_type->kind))
        misuse(m_type, "No text");
    bool ok = true;
    switch (m_type->kind) {
    case TypeKind::String:
    case TypeKind::AnsiString:
        *static_cast<QString *>(m_storage) = value;
        break;
    case TypeKind::Int:
    case TypeKind::Long:
    case TypeKind::Short: {
        qint64 v = 0;
        // Parsed against the full 64-bit range first, then narrowed by setInteger. For a Short,
        // "70000" parses, and setInteger then reports it as out of range because the limit is
        // 32767; "abc" fails here and is reported as not valid.
        ok = detail::parseInteger(value, std::numeric_limits<qint64>::min(),
                                  std::numeric_limits<qint64>::max(), v);
        if (ok)
            setInteger(v);
        break;
    }
    case TypeKind::Double:
        ok = detail::parseDouble(value, *static_cast<double *>(m_storage));
        break;
    case TypeKind::Boolean:
        ok = detail::parseBoolean(value, *static_cast<bool *>(m_storage));
        break;
    case TypeKind::DateTime:
        ok = parseDateTime(value, *static_cast<QDateTime *>(m_storage));
        break;
    case TypeKind::Base64Binary: {
        // Decoded into a local array, so text that fails halfway leaves the stored bytes as they
        // were. finish runs only if feed accepted the text.
        QByteArray bytes;
        detail::Base64Decoder decoder(bytes);
        ok = decoder.feed(value) && decoder.finish();
        if (ok)
            *static_cast<QByteArray *>(m_storage) = bytes;
        break;
    }
    case TypeKind::Enumeration: {
        int v = 0;
        ok = enumValueFromName(*m_type, value, v);
        if (ok)
            enumStorageSet(m_storage, v);
        break;
    }
    default:
        break;
    }
    if (!ok) {
        // The text is cut to 40 characters to keep the message short. Both arguments go in one arg
        // call, so a "%2" inside the value is not taken for a placeholder.
        throw ESoapError(
            QStringLiteral("\"%1\" is not a valid %2").arg(value.left(40), m_type->name.toString()));
    }
}

void SoapValueRef::setInteger(qint64 value) const
{
    // Used only inside cases where the type is known to be set, which is why it may read the type
    // name directly.
    auto check = [&](qint64 min, qint64 max) {
        if (value < min || value > max)
            throw ESoapError(
                QStringLiteral("%1 is out of the range of %2").arg(value).arg(m_type->name.toString()));
    };
    switch (m_type ? m_type->kind : TypeKind::Class) {
    case TypeKind::Int:
        check(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        *static_cast<qint32 *>(m_storage) = qint32(value);
        break;
    case TypeKind::Long:
        *static_cast<qint64 *>(m_storage) = value;
        break;
    case TypeKind::Short:
        check(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
        *static_cast<qint16 *>(m_storage) = qint16(value);
        break;
    case TypeKind::Double:
        *static_cast<double *>(m_storage) = double(value);
        break;
    case TypeKind::Enumeration:
        // Only the int range is tested here, not whether the number has a name. ValueWriter looks
        // the name up when the value is written and throws if there is none.
        check(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        enumStorageSet(m_storage, int(value));
        break;
    default:
        // Boolean ends here as well: toInteger reads one as 0 or 1, but writing needs setBool or
        // setString.
        misuse(m_type, "No integer");
    }
}

void SoapValueRef::setDouble(double value) const
{
    expect(TypeKind::Double);
    *static_cast<double *>(m_storage) = value;
}

void SoapValueRef::setBool(bool value) const
{
    expect(TypeKind::Boolean);
    *static_cast<bool *>(m_storage) = value;
}

void SoapValueRef::setDateTime(const QDateTime &value) const
{
    expect(TypeKind::DateTime);
    *static_cast<QDateTime *>(m_storage) = value;
}

void SoapValueRef::setBytes(const QByteArray &value) const
{
    expect(TypeKind::Base64Binary);
    *static_cast<QByteArray *>(m_storage) = value;
}

void *SoapValueRef::objectPointer() const
{
    expect(TypeKind::Class);
    // An object view points at the object itself, while a slot view must ask classOps for the
    // object in the slot, which is null for nil. Casting the slot storage directly would treat the
    // slot as the object.
    return m_isObject ? m_storage : m_type->classOps.get(m_storage);
}

bool SoapValueRef::isNull() const
{
    return objectPointer() == nullptr;
}

SoapValueRef SoapValueRef::create() const
{
    expect(TypeKind::Class);
    // An object view knows the object but not the slot that holds it, so there is nothing to put a
    // replacement into. The view returned below is of that sort, and calling create on it throws.
    if (m_isObject)
        misuse(m_type, "No slot for a new object");
    return SoapValueRef(m_type, createInSlot(*m_type, m_storage), true);
}

void SoapValueRef::reset() const
{
    expect(TypeKind::Class);
    if (m_isObject)
        misuse(m_type, "No slot to make nil");
    resetSlot(*m_type, m_storage);
}

SoapValueRef SoapValueRef::object() const
{
    void *object = objectPointer();
    if (!object)
        misuse(m_type, "No object in a nil value");
    return SoapValueRef(m_type, object, true);
}

SoapValueRef SoapValueRef::property(QStringView name) const
{
    void *object = objectPointer();
    if (!object)
        misuse(m_type, "No property in a nil value");
    const PropertyDesc *p = m_type->findProperty(name);
    if (!p)
        throw ESoapError(
            QStringLiteral("%1 has no property %2").arg(m_type->name.toString(), name.toString()));
    // The field is returned as a slot view, even for a class type, so create and reset work on the
    // result.
    return SoapValueRef(p->type, p->field(object));
}

qsizetype SoapValueRef::size() const
{
    expect(TypeKind::Array);
    return m_type->arrayOps.size(m_storage);
}

// A shared list is copied even if the caller only reads, because the returned view can be written
// through. An empty list refuses every index, and with three items 0 to 2 are accepted.
SoapValueRef SoapValueRef::at(qsizetype index) const
{
    expect(TypeKind::Array);
    const ArrayOps &ops = m_type->arrayOps;
    const qsizetype n = ops.size(m_storage);
    if (index < 0 || index >= n)
        throw ESoapError(
            QStringLiteral("Index %1 is outside the %2").arg(index).arg(m_type->name.toString()));
    if (!ops.isDetached(m_storage)) {
        // Items are written in place: give this list its own copy first (a
        // shared list has another owner, which keeps the old items alive).
        const char *shared = static_cast<const char *>(ops.constData(m_storage));
        // The old item pointer and the count are taken before this call, since make gives the
        // storage a new list and constData would then lead to the new items.
        char *own = static_cast<char *>(ops.make(m_storage, n));
        for (qsizetype i = 0; i < n; ++i)
            ops.copyItem(own + i * ops.itemSize, shared + i * ops.itemSize);
    }
    return SoapValueRef(m_type->item, const_cast<void *>(arrayItem(*m_type, m_storage, index)));
}

void SoapValueRef::setSize(qsizetype count) const
{
    expect(TypeKind::Array);
    if (count < 0)
        throw ESoapError(QStringLiteral("A negative size for %1").arg(m_type->name.toString()));
    // Views obtained earlier from at refer to the replaced items and must be fetched again.
    m_type->arrayOps.make(m_storage, count);
}

SoapMessage SoapMessage::create(const TypeDesc &type)
{
    if (type.kind != TypeKind::Class)
        misuse(&type, "No message");
    return SoapMessage{&type, type.classOps.make()};
}

void SoapMessage::checkType(const TypeDesc &wanted) const
{
    // Compares addresses, not names, so a type must be represented by one and the same TypeDesc
    // object everywhere. A message without a type matches nothing. The cast in as depends on this
    // test.
    if (type != &wanted) {
        throw ESoapError(
            QStringLiteral("The message is a %1, not a %2")
                .arg(type ? type->name.toString() : QStringLiteral("(none)"), wanted.name.toString()));
    }
}

} // namespace qv::soap
