#pragma once

#include <QString>

// A name that arrives from the server or from a page, reduced to a single entry of one folder: control
// characters dropped, only what follows the last "/" or "\" kept, surrounding blanks trimmed. Empty
// when nothing usable remains (empty, ".", ".."): such a name must not reach the file system.
QString SafePathComponent(const QString &name);
