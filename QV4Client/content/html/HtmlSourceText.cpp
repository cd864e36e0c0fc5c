/*
 * Reads page, selection and element markup out of an editing view and works out what an edit
 * should put back. Each reader takes one of two routes, chosen by SourceCodePreservation: the
 * engine's own text with small text-level edits, or the markup rewritten by the view's
 * HtmlSerializer. The rewriting route drops what lies outside the html element, so parts of the
 * engine source are copied back in afterwards. A view that is not ready, or has no document yet,
 * gives Busy; a read that cannot be completed gives Failed, which callers must tell apart from an
 * empty but successful text.
 */
#include "content/html/HtmlSourceText.h"

#include <QRegularExpression>

namespace {

const QString crlf = QStringLiteral("\r\n");

// Matches without regard to case, since engine source and written text may spell tags differently.
// Gives -1 when nothing is found, and callers rely on that in their range checks.
qsizetype findText(const QString &text, QStringView what, qsizetype from = 0)
{
    return text.indexOf(what, from, Qt::CaseInsensitive);
}

HtmlReadResult serialized(const HtmlSerializer &serializer, const HtmlNode &node)
{
    HtmlSerializer::Result r = serializer.SerializeNode(node);
    // A page with a node that could not be written is not stored with a marker in its place.
    if (r.failedNodes > 0)
        return HtmlReadError::Failed;
    return r.text;
}

// Picks the parent in which a fragment starting with this tag has to be parsed. An HTML parser
// drops table parts met in the wrong place: a "td" parsed in "body" loses its tag and leaves only
// its content, while in "tr" it survives.
QString fragmentContext(QStringView tag)
{
    static const QStringList inTable = {QStringLiteral("tbody"), QStringLiteral("thead"),
                                        QStringLiteral("tfoot"), QStringLiteral("caption"),
                                        QStringLiteral("colgroup")};
    const QString t = tag.toString().toLower();
    if (t == u"td" || t == u"th")
        return QStringLiteral("tr");
    if (t == u"tr")
        return QStringLiteral("tbody");
    if (inTable.contains(t))
        return QStringLiteral("table");
    if (t == u"col")
        return QStringLiteral("colgroup");
    if (t == u"option" || t == u"optgroup")
        return QStringLiteral("select");
    return QStringLiteral("body");
}

} // namespace

// Gives the first element of the markup, detached and owned by the caller, or null when the text
// does not begin with a start tag. Leading white space is accepted; leading text or a comment is
// not.
std::unique_ptr<HtmlElement> parseElementHtml(const QString &outerHtml, HtmlDocument &document)
{
    // The name runs up to white space, "/" or ">", so "<TD class=x>" captures "TD", lowered below
    // to "td" for the comparisons.
    static const QRegularExpression startTag(QStringLiteral("^\\s*<([A-Za-z][^\\s/>]*)"));
    const QRegularExpressionMatch m = startTag.match(outerHtml);
    if (!m.hasMatch())
        return nullptr;
    const QString tag = m.captured(1).toLower();
    if (tag == u"html" || tag == u"head" || tag == u"body") {
        // These stand only in a whole page.
        std::unique_ptr<HtmlDocument> page = parseHtmlDocument(outerHtml);
        const auto found = page->getElementsByTagName(tag);
        if (found.empty())
            return nullptr;
        // The element is taken out of its parent before the temporary page is destroyed, otherwise
        // it would go with it.
        std::unique_ptr<HtmlNode> taken = found.front()->parentNode()->removeChild(found.front());
        return std::unique_ptr<HtmlElement>(static_cast<HtmlElement *>(taken.release()));
    }
    // Text and comment nodes ahead of the element are skipped, and whatever follows the first
    // element is discarded.
    for (auto &node : parseHtmlFragment(outerHtml, document, fragmentContext(tag))) {
        if (node->nodeType() == HtmlNodeType::Element)
            return std::unique_ptr<HtmlElement>(static_cast<HtmlElement *>(node.release()));
    }
    return nullptr;
}

// Puts back what precedes the html tag in the engine source, such as comments or a doctype,
// because the written text starts at the html element. The default doctype is left out; a
// different one is kept.
void RestorePrologue(QString &text, const QString &engineSource)
{
    qsizetype p = findText(engineSource, u"<html>");
    if (p < 0)
        p = findText(engineSource, u"<html ");
    // Zero means the html tag comes first, so there is nothing to restore.
    if (p <= 0)
        return;
    QString prologue = engineSource.left(p);
    const QString withBreak = HtmlTexts::DefaultDocType.toString() + crlf;
    // The doctype is looked for together with its line break first, so that removing it leaves no
    // blank line at the top.
    qsizetype d = prologue.indexOf(withBreak);
    if (d >= 0) {
        prologue.remove(d, withBreak.size());
    } else {
        d = prologue.indexOf(HtmlTexts::DefaultDocType);
        if (d >= 0)
            prologue.remove(d, HtmlTexts::DefaultDocType.size());
    }
    if (prologue.isEmpty())
        return;
    text = prologue.endsWith(crlf) ? prologue + text : prologue + crlf + text;
}

// Copies the scripts of the engine source's head to the end of the written head. It does nothing
// when either text lacks a plain head pair, or when the written head already holds a script, which
// prevents duplicates.
void RestoreHeadScripts(QString &text, const QString &engineSource)
{
    const qsizetype a = findText(engineSource, u"<head>");
    const qsizetype b = findText(engineSource, u"</head>");
    if (a < 0 || b < 0 || b < a)
        return;
    // The 7 is the length of "</head>", so the stretch includes the closing tag.
    const QString source = engineSource.mid(a, b + 7 - a);
    const qsizetype p = findText(text, u"<head>");
    const qsizetype q = findText(text, u"</head>");
    if (p < 0 || q < 0 || q < p)
        return;
    if (QStringView(text).sliced(p, q + 7 - p).contains(u"<script", Qt::CaseInsensitive))
        return;
    QString scripts;
    qsizetype s = -1;
    qsizetype e = -1;
    // The nth opening tag is paired with the nth closing tag, each search resuming one character
    // past its last hit. The loop ends as soon as either runs out.
    for (;;) {
        s = findText(source, u"<script", s + 1);
        e = findText(source, u"</script>", e + 1);
        if (s < 0 || e < 0)
            break;
        if (e >= s)
            scripts += source.mid(s, e + 9 - s) + crlf;
    }
    if (!scripts.isEmpty())
        text.insert(q, scripts);
}

void ReplaceTitleText(QString &text, const QString &title)
{
    const qsizetype t1 = findText(text, u"<title>");
    const qsizetype t2 = findText(text, u"</title>");
    // The second test also covers a missing closing tag, as -1 is below t1 + 7.
    if (t1 < 0 || t2 < t1 + 7)
        return;
    text.replace(t1 + 7, t2 - (t1 + 7), title);
}

// Works only on double-quoted href values. "a?x=1&y=2" becomes "a?x=1&amp;y=2", while "&lt;" stays
// as it is; "&copy=1" is escaped because no semicolon closes the name.
void EscapeAmpersandsInHrefs(QString &text)
{
    static const QRegularExpression reference(
        QStringLiteral("^&(#[0-9]+|#[xX][0-9A-Fa-f]+|[A-Za-z][A-Za-z0-9]*);"));
    qsizetype from = 0;
    for (;;) {
        const qsizetype h = findText(text, u"href=\"", from);
        if (h < 0)
            return;
        const qsizetype start = h + 6;
        const qsizetype end = text.indexOf(u'"', start);
        // A value without its closing quote ends the scan.
        if (end < 0)
            return;
        QString stretch = text.mid(start, end - start);
        bool changed = false;
        for (qsizetype i = 0; i < stretch.size(); ++i) {
            // An "&" that already starts a character reference stays, so a second pass changes nothing.
            if (stretch.at(i) == u'&' && !reference.match(QStringView(stretch).sliced(i)).hasMatch()) {
                stretch.insert(i + 1, u"amp;");
                // Steps over the inserted "amp;": with "&" at 5, i becomes 9 and the loop goes on
                // at 10, the first character after it.
                i += 4;
                changed = true;
            }
        }
        if (changed)
            text.replace(start, end - start, stretch);
        // Uses the length after escaping, so the next search starts just past the closing quote
        // even when the value grew.
        from = start + stretch.size() + 1;
    }
}

QString StripDesignTimeAttributes(const QString &html)
{
    QString text = html;
    // Each marker begins with its leading space, so the gap goes with the attribute: <img
    // DESIGNTIMESP="5" src="a"> becomes <img src="a">.
    for (QStringView marker : {QStringView(u" DESIGNTIMEURL=\""), QStringView(u" DESIGNTIMESP=\"")}) {
        for (;;) {
            const qsizetype p = findText(text, marker);
            if (p < 0)
                break;
            const qsizetype close = text.indexOf(u'"', p + marker.size());
            // A value without its closing quote ends the scan.
            if (close < 0)
                break;
            text.remove(p, close + 1 - p);
        }
    }
    qsizetype first = 0;
    qsizetype last = text.size();
    // Trims control characters and plain spaces at both ends; a no-break space is above 0x20 and
    // stays.
    while (first < last && text.at(first).unicode() <= 0x20)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

HtmlReadResult GetDocumentHTML(HtmlSourceProvider &view)
{
    const HtmlDocument *document = view.TryGetDocument();
    if (!document)
        return HtmlReadError::Busy;
    // Exactly one html element is required, as with none or several there is no single root to
    // write.
    const auto html = document->getElementsByTagName(u"html");
    if (html.size() != 1)
        return HtmlReadError::Failed;
    HtmlReadResult text = serialized(view.serializer(), *html.front());
    if (!text)
        return text;
    const std::optional<QString> source = view.GetEngineSource();
    if (!source)
        return HtmlReadError::Failed;
    QString result = text.text();
    RestorePrologue(result, *source);
    return result;
}

HtmlReadResult GetSource(HtmlSourceProvider &view)
{
    if (!view.IsReady())
        return HtmlReadError::Busy;
    if (view.SourceCodePreservation()) {
        const std::optional<QString> source = view.GetEngineSource();
        if (!source)
            return HtmlReadError::Failed;
        QString text = *source;
        // These edits work on a copy of the engine source, so its layout is otherwise kept.
        MovePrologueIntoBody(text, *source);
        ReplaceTitleText(text, view.GetDocumentTitle());
        EscapeAmpersandsInHrefs(text);
        return text;
    }
    HtmlReadResult html = GetDocumentHTML(view);
    if (!html)
        return html;
    const std::optional<QString> source = view.GetEngineSource();
    if (!source)
        return HtmlReadError::Failed;
    QString text = html.text();
    // Needs the engine source again, because GetDocumentHTML has used it only for the part before
    // the html tag.
    RestoreHeadScripts(text, *source);
    return text;
}

HtmlReadResult GetSelectionHTML(HtmlSourceProvider &view)
{
    if (!view.TryGetDocument())
        return HtmlReadError::Busy;
    const std::optional<HtmlSelection> selection = view.GetSelection();
    if (!selection)
        return HtmlReadError::Failed;
    const bool preserve = view.SourceCodePreservation();
    const HtmlSerializer &serializer = view.serializer();
    // Declared ahead of the elements built with it, so it is destroyed after them.
    HtmlDocument scratch;
    auto elementText = [&](const QString &outer) -> HtmlReadResult {
        std::unique_ptr<HtmlElement> element = parseElementHtml(outer, scratch);
        if (!element)
            return HtmlReadError::Failed;
        return serialized(serializer, *element);
    };

    switch (selection->type) {
    case HtmlSelection::None:
        // No selection is a success with empty text, not an error.
        return QString();
    case HtmlSelection::Control:
        if (preserve)
            return StripDesignTimeAttributes(selection->elementOuterHtml);
        return elementText(selection->elementOuterHtml);
    case HtmlSelection::Text:
        break;
    }

    const QString &html = selection->htmlText;
    // Without angle brackets there is no markup to parse, so the plain text is encoded directly.
    if (!html.contains(u'<') && !html.contains(u'>'))
        return preserve ? html : serializer.EncodeText(selection->text);
    if (preserve)
        return StripDesignTimeAttributes(html);
    const QString &outer = selection->elementOuterHtml;
    // The selection begins with the whole element, so that element is written itself, without the
    // wrapper.
    if (!outer.isEmpty() && html.startsWith(outer))
        return elementText(outer);

    // The selection's markup inside a wrapper, written, and the wrapper's tags cut off again.
    std::unique_ptr<HtmlElement> span = scratch.createElement(QStringLiteral("span"));
    for (auto &node : parseHtmlFragment(html, scratch, u"span"))
        span->appendChild(std::move(node));
    HtmlReadResult written = serialized(serializer, *span);
    if (!written)
        return written;
    QString text = written.text();
    // The longer form is tested first, since the short one would match too and leave the break and
    // indent behind. It is 10 characters: 6 for the tag, 2 for the break, 2 for the indent of a
    // child at depth 1. The closing side works alike, with 9 against 7.
    if (text.startsWith(u"<span>\r\n  ", Qt::CaseInsensitive))
        text.remove(0, 10);
    else if (text.startsWith(u"<span>", Qt::CaseInsensitive))
        text.remove(0, 6);
    if (text.endsWith(u"\r\n</span>", Qt::CaseInsensitive))
        text.chop(9);
    else if (text.endsWith(u"</span>", Qt::CaseInsensitive))
        text.chop(7);
    return text;
}

// Unlike GetSelectionHTML it ignores the selection type, so a text selection also yields its
// element as long as the view reports one.
HtmlReadResult GetSelectedElementHTML(HtmlSourceProvider &view)
{
    if (!view.TryGetDocument())
        return HtmlReadError::Busy;
    const std::optional<HtmlSelection> selection = view.GetSelection();
    if (!selection || selection->elementOuterHtml.isEmpty())
        return HtmlReadError::Failed;
    if (view.SourceCodePreservation())
        return StripDesignTimeAttributes(selection->elementOuterHtml);
    HtmlDocument scratch;
    std::unique_ptr<HtmlElement> element = parseElementHtml(selection->elementOuterHtml, scratch);
    if (!element)
        return HtmlReadError::Failed;
    return serialized(view.serializer(), *element);
}

bool CanEdit(const HtmlSourceProvider &view)
{
    return !view.BrowseMode() && view.IsReady();
}

// Gives no value when nothing should be replaced: no element, a body, row or cell, or unchanged
// markup. An empty html is still returned as a value, distinct from that.
std::optional<QString> selectedElementReplacement(const HtmlSelection &selection, const QString &html)
{
    static const QStringList fixed = {QStringLiteral("BODY"), QStringLiteral("TD"), QStringLiteral("TH"),
                                      QStringLiteral("TR")};
    if (selection.elementTagName.isEmpty() || fixed.contains(selection.elementTagName, Qt::CaseInsensitive))
        return std::nullopt;
    if (selection.elementOuterHtml == html)
        return std::nullopt;
    return html;
}

HtmlInsertion insertionFor(const HtmlSelection &selection, const QString &html)
{
    // A selection of type None takes this branch as well, so new markup is pasted at the range.
    // Unchanged markup yields a default HtmlInsertion.
    if (selection.type != HtmlSelection::Control) {
        if (selection.htmlText == html)
            return {};
        return {HtmlInsertion::PasteIntoRange, html};
    }
    if (selection.elementOuterHtml == html)
        return {};
    return {HtmlInsertion::ReplaceElement, html};
}
