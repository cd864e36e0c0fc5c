#pragma once

#include "foundation/AppExceptionHandler.h"
#include "foundation/ModalSeam.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QWidget>

class QLabel;

// Small helpers the console's windows and dialogs share.

// An event handler's work; a failure goes to the application's handler, not into Qt's event loop.
template <class F> void guarded(F &&work)
{
    try {
        work();
    } catch (...) {
        handleAppException(std::current_exception());
    }
}

// The hourglass for the length of a scope, or until restore().
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

    // Ends the hourglass before the scope does (before a question, say).
    void restore()
    {
        if (m_on)
            QApplication::restoreOverrideCursor();
        m_on = false;
    }

private:
    bool m_on = true;
};

inline void setBold(QWidget *widget)
{
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

// Centres the window in the area, or on the screen when the area is not valid.
void centreIn(QWidget *window, QRect area);
// Centres the window on its owner's window, or on the screen when it has none.
void centreOnOwner(QWidget *window);

// Loads the picture from the skin folder; nothing when the file is missing.
void loadSkinPicture(QLabel *label, const QString &fileName);
// The module windows' banner: the logo "applogo.png", or "applogo.gif" without one, and the banner's
// background "topbanner.gif".
void loadSkinBanner(QLabel *logo, QLabel *banner);
// The dialogs' title arrow, "titlearrow.gif" of the skin folder.
void loadTitleArrow(QLabel *arrow);
// The skin's window colours, a bold title and the title arrow (either may be null).
void applyDialogSkin(QWidget *window, QLabel *title, QLabel *arrow);

// The setVisible of a dialog that loads what it shows once it is on screen: centred, shown, then its
// show handler run, the modal seam holding its answer until the handler is done.
template <class F>
void showThenRunShowHandler(QDialog *dialog, bool visible, void (*centre)(QWidget *), F &&formShow)
{
    const bool showing = visible && !dialog->isVisible();
    if (showing)
        centre(dialog);
    dialog->QDialog::setVisible(visible);
    if (showing) {
        ModalSeam::ShowHandlerScope loading(dialog);
        guarded(std::forward<F>(formShow));
    }
}
