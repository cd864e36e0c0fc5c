#pragma once

#include "foundation/AppExceptionHandler.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QWidget>

// Small helpers the list manager's windows share.

// An event handler's work; a failure goes to the application's handler, not into Qt's event loop.
template <class F> void guarded(F &&work)
{
    try {
        work();
    } catch (...) {
        handleAppException(std::current_exception());
    }
}

// The hourglass for the length of a scope.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

inline void setBold(QWidget *widget)
{
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

// Centres the window on the main window (the screen when there is none).
void centreOnMainWindow(QWidget *window);
// The main window while it exists (owner of busy windows); null otherwise.
QWidget *listsMainWindow();
