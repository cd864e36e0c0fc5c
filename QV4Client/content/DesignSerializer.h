#pragma once

#include <QString>

// What the design view reads back from the engine, written by our own serializer with the console's
// options: a whole page ("<html ...>...") is parsed as a document, anything else as body content.
// Throws std::runtime_error when a node cannot be written, so that the read fails instead of storing
// a marker in the text.
QString serializeDesignHtml(const QString &html);
