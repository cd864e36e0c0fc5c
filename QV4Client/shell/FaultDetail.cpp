/*
 * Cuts a fault message apart by plain text search: "A: B ---> C" gives "B" as the sentence and "
 * ---> C" as the detail.
 */
#include "shell/FaultDetail.h"

QString ServerErrorText(const QString &message)
{
    QString text = message;
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    if (colon >= 0)
        text = text.mid(colon + 2);
    const qsizetype inner = text.indexOf(QLatin1String(" --->"));
    if (inner >= 0)
        text = text.left(inner);
    return text;
}

QString ServerErrorDetail(const QString &message)
{
    const qsizetype inner = message.indexOf(QLatin1String(" --->"));
    return inner >= 0 ? message.mid(inner) : message;
}
