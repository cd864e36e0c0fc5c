#pragma once

#include <QColor>

class QWidget;

// The look the administration dialogs share.
namespace adminui {

// Read-only and disabled fields.
inline const QColor ReadOnlyColor(0xC0, 0xC0, 0xC0);

// The field's background: grey when read only or disabled, else the system's window colour.
void setFieldColor(QWidget *field, bool grey);

} // namespace adminui
