#pragma once

#include <QAnyStringView>
#include <QString>

#include <memory>
#include <optional>

class QObject;
class QWidget;

// Values of a control's "Tag" property that steer the walk of TranslateControlItems.
inline constexpr int NoTranslateTag = -123;   // the control and everything inside it stay as they are
inline constexpr int TitlesOnlyTag = -124;    // an item view: only its column titles are translated
inline constexpr int KeysAndTitlesTag = -125; // an item view: column 0 of every row and the titles

// The integer "Tag" of a control, held as the dynamic property "Tag"; 0 when none is set.
int controlTag(const QObject *object);
void setControlTag(QObject *object, int tag);

// The phrase table of the user's language. The session fills it from the server; the walk and the
// lookups only read it. Keys are HashText of the English text exactly as written.
class PhraseTable
{
public:
    virtual ~PhraseTable() = default;

    // The translation held under the key: std::nullopt when the table has no such entry, an empty
    // string when the entry exists with an empty translation.
    virtual std::optional<QString> phrase(const QString &phraseHash) const = 0;
};

// Replaces the current table (null: no table, every text stays English). Lookups already running
// on another thread keep the table they started with.
void setPhraseTable(std::shared_ptr<const PhraseTable> table);
std::shared_ptr<const PhraseTable> currentPhraseTable();

// The translation of one text, or the text unchanged.
QString TranslateText(const QString &text);

// TranslateText of the default text. The section (a window's name or "General") and the key
// ("frmtitle", "QVMessage1", ...) only label the call site; they take no part in the lookup.
QString TranslatePhrase(QAnyStringView section, QAnyStringView key, const QString &defaultText);

// Translates the control's own text (a window's title) and walks its direct children with
// TranslateControlItems. Windows call it when they are shown.
void TranslateControl(QWidget *control);

// Translates one control and, recursively, what it holds: captions, tool tips, combo items, column
// titles of item views, tab texts, checkable list items, group-box titles, menus and actions.
void TranslateControlItems(QWidget *control);
