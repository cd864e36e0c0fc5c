#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <utility>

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

// What the content editor asks of the template wizard while it is open. The wizard fills these when it
// opens and clears them when it closes; `open()` is false otherwise.
struct TemplateWizardHooks
{
    bool open() const { return bool(showImages); }
    // The template HTML with its image references rewritten to their sources, for display (the creative
    // window's TemplateHTML after the rewrite).
    std::function<QString(const QString &html)> showImages;
    // The step-1 page's encoding follows the code page of a file or page the editor loaded.
    std::function<void(int codePage)> selectEncodingByCodePage;
    // The overlay controls show only in the preview, and only while an existing template is modified.
    std::function<void(bool previewShowing)> showOverlayControls;
    // With the overlay checked: the click-statistics page that replaces the preview page.
    std::function<std::optional<QString>(const QString &html)> overlayPage;
    // The encoding chosen on the step-1 page (code page and web name), nothing when none is chosen; the
    // preview then goes by the page's own charset.
    std::function<std::optional<std::pair<int, QString>>()> selectedEncoding;
    // The step-1 page's variable opening and closing delimiters (empty when not set).
    std::function<std::pair<QString, QString>()> variableDelimiters;
    // The step-1 page's character counter: the count of characters of the code text and its colour.
    std::function<void(qsizetype characters, quint32 colour)> setCharacterCounter;
    // The step-1 page's content type: 0 HTML, 1 text; the editor's open dialog starts on its filter.
    std::function<int()> contentType;
};

ContentHooks &contentHooks();
TemplateWizardHooks &templateWizardHooks();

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
