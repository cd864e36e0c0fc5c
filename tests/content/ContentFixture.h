#pragma once

#include "lists/ListsSessionFixture.h"
#include "support/NamedControl.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>

// Shows the dialog modally; the action works on it while it is up.
template <class Dialog> int runDialog(Dialog &dialog, std::function<void(Dialog &)> action)
{
    ModalSeam::queueAction([action](QDialog *shown) { action(*static_cast<Dialog *>(shown)); });
    return execModal(&dialog);
}
