/*
 * Reduces a name to one path component in a single pass, starting afresh at each separator.
 */
#include "server/SafePath.h"

QString SafePathComponent(const QString &name)
{
    QString clean;
    clean.reserve(name.size());
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            continue;
        if (c == u'/' || c == u'\\') {
            clean.clear();
            continue;
        }
        clean.append(c);
    }
    // Trimmed before the dot test, so " .. " is refused too.
    clean = clean.trimmed();
    if (clean == u"." || clean == u"..")
        return {};
    return clean;
}
