#pragma once

#include <QColor>

class QWidget;

// The look the administration dialogs share.
namespace adminui {

// Read-only and disabled fields.
inline const QColor ReadOnlyColor(0xC0, 0xC0, 0xC0);

// The field's background: grey when read only or disabled, else the system's window colour.
void setFieldColor(QWidget *field, bool grey);

// Marks *dirty as soon as the user types into, picks or ticks any field of the dialog.
void watchEdits(QWidget *dialog, bool *dirty);
// Escape or the close box over typed work: true when the user agrees to throw it away.
bool mayDiscardEdits(bool dirty);

} // namespace adminui
