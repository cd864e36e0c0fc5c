/*
 * Fills a described SOAP object from JSON by walking its type description, so no class needs code
 * of its own. Control enters at the object's members, and each member's value then goes by its
 * type's kind to a nested object, an array or a scalar, recursing as deep as the JSON does. The
 * path text grows on the way down and starts the error messages. Values are written during the
 * walk, so an error leaves the earlier ones set.
 */
#include "SandboxJson.h"

#include "server/soap/SoapErrors.h"

#include <QJsonArray>
#include <QJsonObject>

namespace qv::sandbox {

using qv::soap::SoapValueRef;
using qv::soap::TypeKind;

namespace {

[[noreturn]] void wrongKind(const SoapValueRef &target, const QString &where)
{
    throw SandboxDataError(
        QStringLiteral("%1: not a value of type %2").arg(where, target.type()->name.toString()));
}

void fillMembers(const SoapValueRef &object, const QJsonValue &value, const QString &where);

void applyScalar(const SoapValueRef &target, const QJsonValue &value, const QString &where);

// A property or an array item; a class value here is a slot.
void applyValue(const SoapValueRef &target, const QJsonValue &value, const QString &where)
{
    // Null clears a class slot; for an array or a scalar it is an error.
    switch (target.type()->kind) {
    case TypeKind::Class:
        if (value.isNull())
            target.reset();
        else
            fillMembers(target.create(), value, where);
        return;
    case TypeKind::Array: {
        if (!value.isArray())
            wrongKind(target, where);
        const QJsonArray items = value.toArray();
        // The items must exist before at(i) can refer to them; an empty array sets the size to
        // zero.
        target.setSize(items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            applyValue(target.at(i), items.at(i), QStringLiteral("%1[%2]").arg(where).arg(i));
        return;
    }
    default:
        try {
            // The setters are not given the path, so it is added to their errors here.
            applyScalar(target, value, where);
        } catch (const qv::soap::ESoapError &e) {
            throw SandboxDataError(where + QStringLiteral(": ") + e.message());
        }
    }
}

void applyScalar(const SoapValueRef &target, const QJsonValue &value, const QString &where)
{
    switch (target.type()->kind) {
    case TypeKind::Boolean:
        // A Boolean has no text form here: the string "true" is refused.
        if (!value.isBool())
            wrongKind(target, where);
        target.setBool(value.toBool());
        return;
    case TypeKind::Double:
        if (value.isDouble()) {
            target.setDouble(value.toDouble());
            return;
        }
        break;
    case TypeKind::Int:
    case TypeKind::Long:
    case TypeKind::Short:
    case TypeKind::Enumeration:
        if (value.isDouble()) {
            const double number = value.toDouble();
            // Only whole numbers pass: 3.0 equals its truncated value 3, while 2.5 becomes 2 and
            // is refused.
            if (number != double(qint64(number)))
                wrongKind(target, where);
            target.setInteger(qint64(number));
            return;
        }
        break;
    default:
        break;
    }
    // Everything else in its wire text: enumeration names, date-times, Base64.
    if (!value.isString())
        wrongKind(target, where);
    target.setString(value.toString());
}

void fillMembers(const SoapValueRef &object, const QJsonValue &value, const QString &where)
{
    if (!value.isObject())
        wrongKind(object, where);
    const QJsonObject members = value.toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        const QString inner = where + QLatin1Char('.') + it.key();
        // A misspelt name stops the load instead of being ignored; properties the JSON leaves out
        // are not touched.
        if (!object.type()->findProperty(it.key())) {
            throw SandboxDataError(
                QStringLiteral("%1: %2 has no such property").arg(inner, object.type()->name.toString()));
        }
        applyValue(object.property(it.key()), it.value(), inner);
    }
}

} // namespace

void fillFromJson(const SoapValueRef &object, const QJsonValue &value, const QString &where)
{
    // Null is refused at this level, since there is no slot to clear.
    fillMembers(object, value, where);
}

} // namespace qv::sandbox
