#pragma once

class QWidget;

// Centres the window on the console's main window (on its owner when the main window is not up).
void centreOnMainWindow(QWidget *window);
