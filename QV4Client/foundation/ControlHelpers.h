#pragma once

#include "platform/DesktopShortcuts.h"

#include <QString>

class QAbstractItemView;
class QComboBox;
class QWidget;

// The main window's status bar as the foundation sees it: panels by index from 0 (0 the user, 1 the
// client, 2 the current server call). The shell's main window registers itself and unregisters (null)
// before it goes away. Called on the GUI thread only.
class StatusPanels
{
public:
    virtual ~StatusPanels() = default;
    virtual void setPanelText(int panel, const QString &text) = 0;
};
void setStatusPanels(StatusPanels *panels);
StatusPanels *statusPanels();

// Writes " " + text into the panel (panel 2: "  " + translated "Status" + ": " + text) and lets the
// new text paint before the caller goes on with a blocking call. From a worker thread the text is
// queued to the GUI thread. Without a registered status bar nothing happens.
void SetStatus(int panel, const QString &text);

// Sets the list's tool tip to the text of the item under (x, y) (viewport coordinates) when that text
// is longer than 25 characters, else empties it; a shown tip is hidden when the item changes.
void ShowListItemHint(QAbstractItemView *listBox, int x, int y);

// Widens the combo box's drop-down list to its widest item (+ 20 pixels, + a scroll bar when not all
// items show at once) when that is wider than the combo box; a narrower width changes nothing.
void SetComboDropWidth(QComboBox *comboBox);

// A combo or spin box acts on the wheel only while it has the focus; otherwise the wheel goes on to the
// pane around it, which scrolls, so that a value never changes under a pointer that passes over it. The
// box also stops taking the focus from the wheel.
void ignoreUnfocusedWheel(QWidget *widget);
