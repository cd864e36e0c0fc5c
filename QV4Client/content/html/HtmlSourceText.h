#pragma once

#include "content/html/HtmlDom.h"
#include "content/html/HtmlSerializer.h"

#include <QString>

#include <optional>
#include <variant>

// The design view's document handed out as HTML text: the whole page and the HTML at the selection.
// A read that finds the view busy or fails gives an error, never a text standing in for one, so a
// caller keeps what it had.

enum class HtmlReadError
{
    Busy,  // the document is loading or another operation runs
    Failed // the document or the selection could not be read or written out
};

class HtmlReadResult
{
public:
    HtmlReadResult(QString text) : m_value(std::move(text)) {}
    HtmlReadResult(HtmlReadError error) : m_value(error) {}

    bool ok() const { return std::holds_alternative<QString>(m_value); }
    explicit operator bool() const { return ok(); }
    // Only when ok().
    const QString &text() const { return std::get<QString>(m_value); }
    // Only when !ok().
    HtmlReadError error() const { return std::get<HtmlReadError>(m_value); }
    QString textOr(const QString &fallback) const { return ok() ? text() : fallback; }

private:
    std::variant<QString, HtmlReadError> m_value;
};

// The selection of the design view as the page reports it.
struct HtmlSelection
{
    enum Type
    {
        None,
        Control,
        Text
    };
    Type type = None;
    // Text selections: the range's markup and its plain text.
    QString htmlText;
    QString text;
    // The selected element (the control range's common parent, or the text range's parent element):
    // its tag name and its markup as the engine writes it.
    QString elementTagName;
    QString elementOuterHtml;
};

// What the design view offers these reads; the editor control implements it over the web engine.
class HtmlSourceProvider
{
public:
    virtual ~HtmlSourceProvider() = default;
    // Loaded, and no document operation running.
    virtual bool IsReady() const = 0;
    // The read-back of the page parsed into our DOM; null while busy.
    virtual const HtmlDocument *TryGetDocument() = 0;
    // The engine's own save of the page; nothing when it cannot be had.
    virtual std::optional<QString> GetEngineSource() = 0;
    virtual QString GetDocumentTitle() = 0;
    // Nothing when the selection cannot be read.
    virtual std::optional<HtmlSelection> GetSelection() = 0;
    virtual bool SourceCodePreservation() const = 0;
    virtual bool BrowseMode() const = 0;
    virtual const HtmlSerializer &serializer() const = 0;
};

HtmlReadResult GetSource(HtmlSourceProvider &view);
HtmlReadResult GetDocumentHTML(HtmlSourceProvider &view);
HtmlReadResult GetSelectionHTML(HtmlSourceProvider &view);
HtmlReadResult GetSelectedElementHTML(HtmlSourceProvider &view);
bool CanEdit(const HtmlSourceProvider &view);

// SetSelectedElementHTML: the markup to give the selected element, nothing when it stays as it is
// (a body, a table cell or row, or the same markup).
std::optional<QString> selectedElementReplacement(const HtmlSelection &selection, const QString &html);

// InsertHTML: how the selection is replaced.
struct HtmlInsertion
{
    enum Kind
    {
        Nothing,
        PasteIntoRange,
        ReplaceElement
    };
    Kind kind = Nothing;
    QString html;
};
HtmlInsertion insertionFor(const HtmlSelection &selection, const QString &html);

// Text repairs of the page's source.
void RestorePrologue(QString &text, const QString &engineSource);
void RestoreHeadScripts(QString &text, const QString &engineSource);
void ReplaceTitleText(QString &text, const QString &title);
void EscapeAmpersandsInHrefs(QString &text);
QString StripDesignTimeAttributes(const QString &html);

// An element's markup parsed in the context it needs (a cell inside a row, and so on); null when
// it holds no element.
std::unique_ptr<HtmlElement> parseElementHtml(const QString &outerHtml, HtmlDocument &document);
