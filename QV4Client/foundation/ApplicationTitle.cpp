/*
 * Guards the title with a mutex and signals only real changes.
 */
#include "foundation/ApplicationTitle.h"

#include <QMutex>

namespace {

QMutex g_mutex;
QString g_title;

} // namespace

QString applicationTitle()
{
    QMutexLocker lock(&g_mutex);
    return g_title;
}

void setApplicationTitle(const QString &title)
{
    {
        QMutexLocker lock(&g_mutex);
        if (g_title == title)
            return;
        g_title = title;
    }
    // Emitted after unlocking, since a directly connected slot may call applicationTitle(), which
    // takes the same non-recursive mutex.
    Q_EMIT ApplicationTitleNotifier::instance()->changed(title);
}

ApplicationTitleNotifier *ApplicationTitleNotifier::instance()
{
    static ApplicationTitleNotifier notifier;
    return &notifier;
}
