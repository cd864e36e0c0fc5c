#pragma once

class QWidget;

namespace QVWebServices {
class QVListManagerSoap;
}

// Helpers of the lists module's windows; the console-wide ones are in foundation/WindowHelpers.h.

// The main window while it exists (owner of busy windows); null otherwise.
QWidget *listsMainWindow();

// The session's list-manager proxy, made first when there is none.
QVWebServices::QVListManagerSoap &sessionListManager();
