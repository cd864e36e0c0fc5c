/*
 * Answers lookups over the constant descriptor tables: names to types, services, operations and
 * properties, and enumeration names to numbers and back. Types are found by binary search, the
 * rest by a linear scan in which the first match wins. Pointer results refer to the tables' own
 * descriptors; a miss gives null, an empty view or false.
 */
#include "server/soap/SoapTypes.h"
#include "server/soap/SoapXml.h"

#include <algorithm>

namespace qv::soap {

// constinit rules out run-time initialisation, so these are ready before any static object's
// constructor runs.
constinit const TypeDesc StringType{.kind = TypeKind::String, .name = u"string"};
// Shares its name with StringType; only kind tells the two apart.
constinit const TypeDesc AnsiStringType{.kind = TypeKind::AnsiString, .name = u"string"};
constinit const TypeDesc IntType{.kind = TypeKind::Int, .name = u"int"};
constinit const TypeDesc LongType{.kind = TypeKind::Long, .name = u"long"};
constinit const TypeDesc ShortType{.kind = TypeKind::Short, .name = u"short"};
constinit const TypeDesc DoubleType{.kind = TypeKind::Double, .name = u"double"};
constinit const TypeDesc BooleanType{.kind = TypeKind::Boolean, .name = u"boolean"};
constinit const TypeDesc DateTimeType{.kind = TypeKind::DateTime, .name = u"dateTime"};
constinit const TypeDesc Base64BinaryType{.kind = TypeKind::Base64Binary, .name = u"base64Binary"};

const PropertyDesc *TypeDesc::findProperty(QStringView propertyName) const
{
    for (const PropertyDesc &p : propertyList()) {
        if (p.name == propertyName)
            return &p;
    }
    return nullptr;
}

const OperationDesc *ServiceDesc::findOperation(QStringView operationName) const
{
    for (const OperationDesc *op : operationList()) {
        if (op->name == operationName)
            return op;
    }
    return nullptr;
}

const TypeDesc *findType(QStringView name)
{
    const auto types = contractTypes();
    const auto it = std::lower_bound(types.begin(), types.end(), name,
                                     [](const TypeDesc *t, QStringView n) { return t->name < n; });
    // lower_bound gives the first name not less than the one sought, so a missing name lands on
    // its successor or the end.
    return it != types.end() && (*it)->name == name ? *it : nullptr;
}

const ServiceDesc *findService(QStringView name)
{
    for (const ServiceDesc *s : contractServices()) {
        if (s->name == name)
            return s;
    }
    return nullptr;
}

const ServiceDesc *findServiceByFile(QStringView file)
{
    // Services without a file hold an empty one, which an empty argument would otherwise match.
    if (file.isEmpty())
        return nullptr;
    for (const ServiceDesc *s : contractServices()) {
        if (s->file.compare(file, Qt::CaseInsensitive) == 0)
            return s;
    }
    return nullptr;
}

QStringView enumValueName(const TypeDesc &type, int value)
{
    for (const EnumValueDesc &v : type.valueList()) {
        if (v.value == value)
            return v.name;
    }
    return {};
}

// On false, value keeps what the caller had in it.
bool enumValueFromName(const TypeDesc &type, QStringView name, int &value)
{
    for (const EnumValueDesc &v : type.valueList()) {
        if (detail::sameText(v.name, name)) {
            value = v.value;
            return true;
        }
    }
    return false;
}

} // namespace qv::soap
