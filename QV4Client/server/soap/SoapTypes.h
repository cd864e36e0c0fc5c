#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>

#include <cstring>
#include <memory>
#include <span>
#include <type_traits>

// Descriptors of the contract's types and operations. The generated code
// describes every data class, array, enumeration and operation with these
// tables; one generic writer and reader (SoapCodec.h) work from them, for
// the console's requests and for the test server's answers.
//
// How a value of each kind is stored in the generated structs:
//   String, AnsiString  QString (8-bit text keeps its Unicode here)
//   Int, Long, Short    qint32, qint64, qint16
//   Double, Boolean     double, bool
//   DateTime            QDateTime (see SoapDateTime.h)
//   Base64Binary        QByteArray
//   Enumeration         the generated enum class (underlying type int)
//   Class               std::shared_ptr<T>, null for nil
//   Array               QList<storage of the item type>
// The generated structs are standard-layout, so a property is found by its
// offset; this keeps the generated code to tables, which compile fast.
namespace qv::soap {

enum class TypeKind : quint8
{
    String,
    AnsiString,
    Int,
    Long,
    Short,
    Double,
    Boolean,
    DateTime,
    Base64Binary,
    Enumeration,
    Class,
    Array,
};

struct TypeDesc;
struct OperationDesc;
struct ServiceDesc;

struct EnumValueDesc
{
    QStringView name;
    int value;
};

struct PropertyDesc
{
    QStringView name; // element name, the server's spelling
    const TypeDesc *type;
    quint32 offset; // of the property's storage inside an object of the class

    void *field(void *object) const { return static_cast<char *>(object) + offset; }
    const void *field(const void *object) const { return static_cast<const char *>(object) + offset; }
};

// How a class value (a std::shared_ptr<T> slot) is handled without knowing T.
// Objects are made on their own (make) and then handed to a slot (adopt);
// messages have make only, they are never held in a slot.
struct ClassOps
{
    void *(*get)(const void *slot) = nullptr;                            // the object, null for nil
    void (*adopt)(void *slot, std::shared_ptr<void> &&object) = nullptr; // null object: nil
    std::shared_ptr<void> (*make)() = nullptr;                           // a new object of the class
};

// How an array value (a QList of item storage) is handled without knowing its
// item type. The items of a list lie one after another, itemSize apart.
struct ArrayOps
{
    qsizetype (*size)(const void *list) = nullptr;
    const void *(*constData)(const void *list) = nullptr;
    // Replaces the list by a new one of count default items and returns its
    // first item, which may be written (the new list is not shared).
    void *(*make)(void *list, qsizetype count) = nullptr;
    bool (*isDetached)(const void *list) = nullptr;
    void (*copyItem)(void *to, const void *from) = nullptr;
    qsizetype itemSize = 0;
};

struct TypeDesc
{
    TypeKind kind;
    QStringView name; // contract name, or the XML Schema name of a built-in type
    bool registered = true;

    // Enumeration
    const EnumValueDesc *values = nullptr;
    qsizetype valueCount = 0;

    // Class, and the request and response messages of an operation
    const PropertyDesc *properties = nullptr;
    qsizetype propertyCount = 0;
    ClassOps classOps{};
    const OperationDesc *operation = nullptr; // set for messages only

    // Array
    const TypeDesc *item = nullptr;
    ArrayOps arrayOps{};

    std::span<const PropertyDesc> propertyList() const { return {properties, size_t(propertyCount)}; }
    std::span<const EnumValueDesc> valueList() const { return {values, size_t(valueCount)}; }
    const PropertyDesc *findProperty(QStringView name) const;
};

enum class ParamDirection : quint8
{
    In,
    Out,
    InOut,
};

struct ParamDesc
{
    QStringView name;
    const TypeDesc *type;
    ParamDirection direction;
};

struct OperationDesc
{
    QStringView name;                  // also the request element
    QStringView soapAction;            // "QVWebServices/<name>"
    QStringView responseName;          // "<name>Response"
    QStringView resultName;            // "<name>Result"
    const ParamDesc *params = nullptr; // in declaration order
    qsizetype paramCount = 0;
    const TypeDesc *result = nullptr;   // null for an operation without result
    const TypeDesc *request = nullptr;  // message: the in and in-out parameters in order
    const TypeDesc *response = nullptr; // message: the result, then the out and in-out parameters in order
    const ServiceDesc *service = nullptr;

    std::span<const ParamDesc> paramList() const { return {params, size_t(paramCount)}; }
};

struct ServiceDesc
{
    QStringView name;   // interface name, e.g. "QVListManagerSoap"
    QStringView file;   // e.g. "listmanager.asmx"; empty when the service has none
    QStringView getter; // e.g. "GetQVListManagerSoap"; empty when the service has none
    const OperationDesc *const *operations = nullptr;
    qsizetype operationCount = 0;

    std::span<const OperationDesc *const> operationList() const
    {
        return {operations, size_t(operationCount)};
    }
    const OperationDesc *findOperation(QStringView name) const;
};

// The namespace of every service and contract type.
inline constexpr QStringView ContractNamespace = u"QVWebServices";

// Built-in types.
extern const TypeDesc StringType;
extern const TypeDesc AnsiStringType;
extern const TypeDesc IntType;
extern const TypeDesc LongType;
extern const TypeDesc ShortType;
extern const TypeDesc DoubleType;
extern const TypeDesc BooleanType;
extern const TypeDesc DateTimeType;
extern const TypeDesc Base64BinaryType;

// The one registry of the whole contract (every service shares it), filled by
// the generated code. Names are the contract's, case-sensitive.
std::span<const TypeDesc *const> contractTypes();       // sorted by name
std::span<const ServiceDesc *const> contractServices(); // in contract order
const TypeDesc *findType(QStringView name);
const ServiceDesc *findService(QStringView name);
const ServiceDesc *findServiceByFile(QStringView file); // e.g. "listmanager.asmx", case-insensitive

// The name of an enumeration's value; an empty view when the number is none of its values.
QStringView enumValueName(const TypeDesc &type, int value);
// The number of an enumeration's value by its name; false when the name is unknown.
bool enumValueFromName(const TypeDesc &type, QStringView name, int &value);

// Typed forms for the generated enum classes (found through soapTypeOf by
// argument-dependent lookup).
template <class E>
requires std::is_enum_v<E> QStringView enumName(E value)
{
    return enumValueName(soapTypeOf(value), int(value));
}

template <class E>
requires std::is_enum_v<E>
bool enumFromName(QStringView name, E &value)
{
    int number = 0;
    if (!enumValueFromName(soapTypeOf(E{}), name, number))
        return false;
    value = E(number);
    return true;
}

// The number held by an enumeration's storage (every generated enum class has
// the underlying type int).
inline int enumStorageGet(const void *storage)
{
    int value;
    std::memcpy(&value, storage, sizeof value);
    return value;
}

inline void enumStorageSet(void *storage, int value)
{
    std::memcpy(storage, &value, sizeof value);
}

// A class slot given a new object, returned; or made nil.
inline void *createInSlot(const TypeDesc &type, void *slot)
{
    std::shared_ptr<void> object = type.classOps.make();
    void *raw = object.get();
    type.classOps.adopt(slot, std::move(object));
    return raw;
}

inline void resetSlot(const TypeDesc &type, void *slot)
{
    type.classOps.adopt(slot, nullptr);
}

inline const void *arrayItem(const TypeDesc &array, const void *list, qsizetype index)
{
    return static_cast<const char *>(array.arrayOps.constData(list)) + index * array.arrayOps.itemSize;
}

// The descriptor of a generated struct or enum class.
template <class T> const TypeDesc &typeOf()
{
    if constexpr (std::is_enum_v<T>)
        return soapTypeOf(T{});
    else
        return T::soapType();
}

// Building blocks of the generated descriptor tables.

// One control-block type for every object made on its own, so that each
// type costs only its constructor and destructor.
// One allocation for the object and its count: an answer can hold tens of thousands of objects.
template <class T> std::shared_ptr<void> makeObject()
{
    return std::make_shared<T>();
}

template <class T> void *slotGet(const void *slot)
{
    return static_cast<const std::shared_ptr<T> *>(slot)->get();
}

template <class T> void slotAdopt(void *slot, std::shared_ptr<void> &&object)
{
    *static_cast<std::shared_ptr<T> *>(slot) = std::static_pointer_cast<T>(std::move(object));
}

template <class S> qsizetype listSize(const void *list)
{
    return static_cast<const QList<S> *>(list)->size();
}

template <class S> const void *listConstData(const void *list)
{
    return static_cast<const QList<S> *>(list)->constData();
}

template <class S> void *listMake(void *list, qsizetype count)
{
    auto &l = *static_cast<QList<S> *>(list);
    l = count > 0 ? QList<S>(count) : QList<S>();
    return const_cast<S *>(l.constData());
}

template <class S> bool listIsDetached(const void *list)
{
    return static_cast<const QList<S> *>(list)->isDetached();
}

template <class S> void listCopyItem(void *to, const void *from)
{
    *static_cast<S *>(to) = *static_cast<const S *>(from);
}

template <class T, size_t N>
constexpr TypeDesc classType(QStringView name, bool registered, const PropertyDesc (&properties)[N])
{
    static_assert(std::is_standard_layout_v<T>);
    return TypeDesc{.kind = TypeKind::Class,
                    .name = name,
                    .registered = registered,
                    .properties = properties,
                    .propertyCount = qsizetype(N),
                    .classOps = {&slotGet<T>, &slotAdopt<T>, &makeObject<T>}};
}

template <class T> constexpr TypeDesc classType(QStringView name, bool registered)
{
    return TypeDesc{.kind = TypeKind::Class,
                    .name = name,
                    .registered = registered,
                    .classOps = {&slotGet<T>, &slotAdopt<T>, &makeObject<T>}};
}

template <class T, size_t N>
constexpr TypeDesc messageType(QStringView name, const OperationDesc *operation,
                               const PropertyDesc (&properties)[N])
{
    static_assert(std::is_standard_layout_v<T>);
    return TypeDesc{.kind = TypeKind::Class,
                    .name = name,
                    .registered = false,
                    .properties = properties,
                    .propertyCount = qsizetype(N),
                    .classOps = {nullptr, nullptr, &makeObject<T>},
                    .operation = operation};
}

template <class T> constexpr TypeDesc messageType(QStringView name, const OperationDesc *operation)
{
    return TypeDesc{.kind = TypeKind::Class,
                    .name = name,
                    .registered = false,
                    .classOps = {nullptr, nullptr, &makeObject<T>},
                    .operation = operation};
}

template <size_t N>
constexpr TypeDesc enumType(QStringView name, bool registered, const EnumValueDesc (&values)[N])
{
    return TypeDesc{.kind = TypeKind::Enumeration,
                    .name = name,
                    .registered = registered,
                    .values = values,
                    .valueCount = qsizetype(N)};
}

template <class S> constexpr TypeDesc arrayType(QStringView name, bool registered, const TypeDesc *item)
{
    return TypeDesc{.kind = TypeKind::Array,
                    .name = name,
                    .registered = registered,
                    .item = item,
                    .arrayOps = {&listSize<S>, &listConstData<S>, &listMake<S>, &listIsDetached<S>,
                                 &listCopyItem<S>, qsizetype(sizeof(S))}};
}

} // namespace qv::soap
