#pragma once

#include <QString>

class QWidget;

// Shrinks a top-level window to the available screen when it is larger, centres it over the main window
// (over its owner when the main window is not up) and keeps it on the screen.
void fitOverMainWindow(QWidget *window);

// Asks whether work the user has typed may be thrown away; true on Yes.
bool confirmDiscard(const QString &question);
