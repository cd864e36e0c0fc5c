#pragma once

#include "foundation/WindowSkin.h"
#include <QColor>

#include <QString>

class QWidget;

// Skin pictures and colours of the windows of the start (login, loading, installation).

// A picture of the skin folder. The skin's names come from a platform that ignores letter case, so
// when no file has exactly that name one that differs only in case is taken; empty when none exists.
QString startupSkinFile(const QString &fileName);
