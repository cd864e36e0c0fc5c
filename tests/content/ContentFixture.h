#pragma once

#include "lists/ListsSessionFixture.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>

// A control of a window by its object name; the test fails loudly when it is missing.
template <class T> T *ctl(QWidget &window, const char *name)
{
    T *control = window.findChild<T *>(QString::fromLatin1(name));
    Q_ASSERT_X(control, "ctl", name);
    return control;
}

// Shows the dialog modally; the action works on it while it is up.
template <class Dialog> int runDialog(Dialog &dialog, std::function<void(Dialog &)> action)
{
    ModalSeam::queueAction([action](QDialog *shown) { action(*static_cast<Dialog *>(shown)); });
    return execModal(&dialog);
}
