#pragma once

#include <QString>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QWidget;

// Windows that the content dialogs open but that are built elsewhere: the content editor window and
// the import wizard. The subsystem that builds them fills these at start-up; an empty hook makes the
// dialog say "not available in this build" instead.
struct ContentHooks
{
    // The content editor on HTML text, shown modally: the edited text after Done, nothing after a
    // cancel.
    std::function<std::optional<QString>(QWidget *owner, const QString &html)> editHtml;
    // The import wizard on a new or an existing lookup table of the creative, shown modally.
    std::function<void(QWidget *owner, int creativeId)> importLookupTable;
};

ContentHooks &contentHooks();

// Tells the user that a window of another part of the console is not part of this build.
void showNotAvailable(QWidget *owner);

// Where the token picker writes: the content editor's design view (HTML goes in at the caret) or its
// code view (the text is spliced in as plain text).
struct TokenInsertTarget
{
    std::function<bool()> designShowing;
    std::function<void(const QString &html)> insertHtml;
    QPlainTextEdit *memoCode = nullptr;
};
