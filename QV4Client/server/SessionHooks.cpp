/*
 * Holds the one set of hooks for the whole process, and the defaults for reading a fault and
 * naming the time zone.
 */
#include "server/SessionHooks.h"

#include "server/FaultDetail.h"
#include "server/QVUtils.h"
#include "server/soap/SoapErrors.h"

#include <QTimeZone>

SessionHooks &sessionHooks()
{
    static SessionHooks hooks;
    return hooks;
}

void resetSessionHooks()
{
    sessionHooks() = SessionHooks();
}

int parseFaultDetail(const qv::soap::ERemotableException &error)
{
    const TFaultDetail detail = ReadFaultDetail(error.detail());
    // A fault without a policy leaves the session's earlier one in place.
    if (detail.Policy)
        Session().PasswordPolicy = detail.Policy;
    return detail.Code;
}

QString workstationTimeZoneName()
{
    // The server names zones by their Windows standard names, which are the Windows zone ids.
    const QByteArray iana = QTimeZone::systemTimeZoneId();
    QString name = QString::fromUtf8(QTimeZone::ianaIdToWindowsId(iana));
    // Reached when the zone has no Windows id; its English long name stands in.
    if (name.isEmpty())
        name = QTimeZone::systemTimeZone().displayName(QTimeZone::StandardTime, QTimeZone::LongName,
                                                       QLocale(QLocale::English));
    return name.left(32);
}
