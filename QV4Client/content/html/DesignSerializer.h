#pragma once

#include <QString>

// What the design view reads back from the engine, written by our own serializer with the console's
// options: the engine's text is read as the tree it describes (parseEngineHtml), a whole page
// ("<html ...>...") as its html element, anything else as the nodes it holds.
// Throws std::runtime_error when a node cannot be written, so that the read fails instead of storing
// a marker in the text.
QString serializeDesignHtml(const QString &html);
