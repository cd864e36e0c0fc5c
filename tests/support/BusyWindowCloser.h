#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace qv::test {

// The visible top-level window of that object name, null when none.
inline QWidget *visibleTopLevel(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

// Closes the cancellable busy window once it is up (and, when given, once ready() says the work
// behind it has started), as the user does with its close box.
inline void closeBusyWindowWhenShown(std::function<bool()> ready = {})
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready] {
        if (ready && !ready())
            return;
        if (QWidget *w = visibleTopLevel(QStringLiteral("PacifierCloseable"))) {
            w->windowHandle()->close();
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

} // namespace qv::test
