#pragma once

#include <QString>

#include <optional>

class QWidget;

// The "Set Notify Email" prompt of page 3 and of the modification dialog, over owner, showing current:
// the address entered, or none when the user cancelled or entered anything but one e-mail address (which
// is refused with a message, never stored).
std::optional<QString> askNotifyAddress(QWidget *owner, const QString &current);
