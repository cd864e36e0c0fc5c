#pragma once

class QWidget;

// Centres the window on the console's main window (on its owner when the main window is not up).
void centreOnMainWindow(QWidget *window);
// Shrinks a top-level window to the available screen when it is larger, centres it over the main window
// (over its owner when the main window is not up) and keeps it on the screen.
void fitOverMainWindow(QWidget *window);
