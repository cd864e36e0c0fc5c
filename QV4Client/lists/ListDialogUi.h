#pragma once

#include "foundation/AppExceptionHandler.h"

#include <QString>

#include <exception>

class QLabel;
class QWidget;

// Small window helpers the lists module's dialogs share.
namespace listdialogs {

// Centres the window on its owner's window, or on the screen when it has none.
void centreOnOwner(QWidget *window);
// Centres the window on the console's main window (on its owner when the main window is not up).
void centreOnMainWindow(QWidget *window);
// The skin's window colours, a bold title and the title arrow picture from the skin folder.
void applyDialogSkin(QWidget *window, QLabel *title, QLabel *arrow);
// Loads "titlearrow.gif" from the skin folder into the picture; nothing when the file is missing.
void loadTitleArrow(QLabel *arrow);

// Runs an event handler's work; a failure goes to the application's handler instead of into Qt's
// event loop.
template <class F> void guardedHandler(F &&work)
{
    try {
        work();
    } catch (...) {
        handleAppException(std::current_exception());
    }
}

} // namespace listdialogs
