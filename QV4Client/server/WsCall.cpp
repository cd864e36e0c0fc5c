/*
 * Supplies the non-template helpers behind the call wrappers: the status text, and the reading and
 * naming of a file to send.
 */
#include "server/WsCall.h"

#include "foundation/ControlHelpers.h"
#include "foundation/Translate.h"

#include <QFile>
#include <QFileInfo>

void wsStatus(const char *key, const QString &text)
{
    if (!key)
        return;
    SetStatus(WsStatusPanel, TranslatePhrase(u"General", QLatin1StringView(key), text));
}

QByteArray wsReadWholeFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(fileName, file.errorString());
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so without this check a partly read file
    // would pass as whole.
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError(fileName, file.errorString());
    return bytes;
}

QString wsFileNameOnly(const QString &fileName)
{
    return QFileInfo(fileName).fileName();
}
