/*
 * Holds an HTML tree whose parents own their children, and builds it in two ways. For page source,
 * gumbo parses the text and TreeBuilder copies the result into this tree, going back to the source
 * where gumbo's names, comments or form text differ from what was written. For markup written by
 * the engine, EngineReader follows the tags literally and repairs nothing. Both keep attribute
 * values with their references undecoded, while text is decoded except in raw text elements. The
 * table functions at the end work out columns and rows from the tree at the time of the call.
 */
#include "content/html/HtmlDom.h"

#include <gumbo.h>

#include <algorithm>

HtmlNode::~HtmlNode() = default;

HtmlElement *HtmlNode::parentElement() const
{
    // The type test makes the cast valid: a top-level node has the document as its parent, which
    // is no element, and gets null.
    return m_parent && m_parent->nodeType() == HtmlNodeType::Element ? static_cast<HtmlElement *>(m_parent)
                                                                     : nullptr;
}

// The position is searched for and not stored, so walking many siblings with previousSibling or
// nextSibling rescans the list at each step.
int HtmlNode::indexInParent() const
{
    if (!m_parent)
        return -1;
    const auto &siblings = m_parent->m_children;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this)
            return int(i);
    }
    return -1;
}

HtmlNode *HtmlNode::previousSibling() const
{
    const int i = indexInParent();
    // The test covers two cases: 0 is the first child and -1 a node without a parent, for which
    // m_parent must not be followed.
    return i > 0 ? m_parent->m_children[size_t(i - 1)].get() : nullptr;
}

HtmlNode *HtmlNode::nextSibling() const
{
    const int i = indexInParent();
    return i >= 0 && size_t(i + 1) < m_parent->m_children.size() ? m_parent->m_children[size_t(i + 1)].get()
                                                                 : nullptr;
}

HtmlNode *HtmlNode::appendChild(std::unique_ptr<HtmlNode> child)
{
    return insertBefore(std::move(child), nullptr);
}

// Takes ownership and returns a plain pointer that stays valid while the node is in the tree. A
// null child is ignored. A reference that is null or not a child of this node makes the new node
// the last child.
HtmlNode *HtmlNode::insertBefore(std::unique_ptr<HtmlNode> child, const HtmlNode *reference)
{
    if (!child)
        return nullptr;
    // Taken before the move below, after which child is empty.
    HtmlNode *raw = child.get();
    child->m_parent = this;
    auto at = m_children.end();
    if (reference) {
        at = std::find_if(m_children.begin(), m_children.end(),
                          [reference](const auto &c) { return c.get() == reference; });
    }
    m_children.insert(at, std::move(child));
    return raw;
}

// Gives ownership back to the caller, with the whole subtree still attached; dropping the result
// deletes it. A node that is not a direct child leaves the tree unchanged and gives null.
std::unique_ptr<HtmlNode> HtmlNode::removeChild(const HtmlNode *child)
{
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [child](const auto &c) { return c.get() == child; });
    if (it == m_children.end())
        return nullptr;
    // Moved out before the erase, which would otherwise destroy the node.
    std::unique_ptr<HtmlNode> taken = std::move(*it);
    m_children.erase(it);
    taken->m_parent = nullptr;
    return taken;
}

HtmlElement::HtmlElement(const QString &tagName, int sourceIndex)
    : HtmlNode(HtmlNodeType::Element), m_tagName(tagName), m_tagId(tagIdForName(tagName)),
      m_sourceIndex(sourceIndex)
{
}

// The pointer goes into the attribute list, so it must not be kept across a change to that list.
const HtmlAttribute *HtmlElement::attributeNode(QStringView name) const
{
    for (const HtmlAttribute &a : m_attributes) {
        if (a.name.compare(name, Qt::CaseInsensitive) == 0)
            return &a;
    }
    return nullptr;
}

// A missing attribute gives a null string. To tell it from one that is present but empty, use
// attributeNode.
QString HtmlElement::attribute(QStringView name) const
{
    const HtmlAttribute *a = attributeNode(name);
    return a ? a->value : QString();
}

// An existing attribute keeps its place and the spelling of its name; a new one goes to the end.
void HtmlElement::setAttribute(const QString &name, const QString &value)
{
    for (HtmlAttribute &a : m_attributes) {
        if (a.name.compare(name, Qt::CaseInsensitive) == 0) {
            a.value = value;
            // An attribute that was written without a value counts as having one from now on.
            a.hasValue = true;
            return;
        }
    }
    m_attributes.append({name, value, true});
}

void HtmlElement::removeAttribute(QStringView name)
{
    // Removes duplicates too, where setAttribute changes just the first match.
    m_attributes.removeIf(
        [name](const HtmlAttribute &a) { return a.name.compare(name, Qt::CaseInsensitive) == 0; });
}

// Walks the subtree depth first, so the pieces come out in document order. Comments add nothing.
static void appendText(const HtmlNode &node, QString &out)
{
    for (const auto &child : node.childNodes()) {
        if (child->nodeType() == HtmlNodeType::Text)
            out += static_cast<const HtmlText &>(*child).data();
        else if (child->nodeType() == HtmlNodeType::Element)
            appendText(*child, out);
    }
}

QString HtmlElement::textContent() const
{
    QString out;
    appendText(*this, out);
    return out;
}

std::unique_ptr<HtmlElement> HtmlDocument::createElement(const QString &tagName)
{
    return std::make_unique<HtmlElement>(tagName, nextSourceIndex());
}

HtmlElement *HtmlDocument::documentElement() const
{
    for (const auto &child : childNodes()) {
        if (child->nodeType() == HtmlNodeType::Element)
            return static_cast<HtmlElement *>(child.get());
    }
    return nullptr;
}

// The pointers are not owning and hold good while the elements stay in the tree.
std::vector<HtmlElement *> HtmlDocument::getElementsByTagName(QStringView name) const
{
    std::vector<HtmlElement *> found;
    forEachElement(*this, [&](HtmlElement &e) {
        if (e.tagName().compare(name, Qt::CaseInsensitive) == 0)
            found.push_back(&e);
    });
    return found;
}

namespace {

QString fromSpan(const char *data, size_t length)
{
    return QString::fromUtf8(data, qsizetype(length));
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

QString fromSpan(const GumboStringPiece &span)
{
    // A span without data, as for an element the parser made up itself, becomes a null string.
    return span.data ? fromSpan(span.data, span.length) : QString();
}

// The name of an element the parser does not know, from its start tag as written. The parser's text
// of the tag may begin with a malformed end tag ("</>") that it skipped.
QString unknownTagName(const QString &tag)
{
    // In "</><foo bar>" the "<" at 0 is followed by "/", so the search goes on to the "<" at 3.
    // The name then runs from 4 up to the space at 7 and gives "foo".
    const qsizetype n = tag.size();
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (tag.at(i) != u'<' || !isAsciiLetter(tag.at(i + 1)))
            continue;
        // The name ends where the tokenizer ends it, and holds U+FFFD where the page has NUL, as the
        // parsed name does: written back raw, a NUL reads back differently each time.
        const auto ends = [](QChar c) {
            return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c == u' ' || c == u'/' ||
                   c == u'>';
        };
        qsizetype j = i + 1;
        while (j < n && !ends(tag.at(j)))
            ++j;
        QString name = tag.mid(i + 1, j - i - 1);
        name.replace(QChar(0), QChar(0xFFFD));
        return name;
    }
    // Without a letter after a "<" there is no name to find; buildElement then makes the element a
    // generic one.
    return {};
}

// A name the parser only took after a parse error ('"', "'", '<', '=' or a control character in it)
// reads back as other attributes, or as text, once written: such an attribute is left out.
bool isReadableAttributeName(QStringView name)
{
    for (const QChar c : name) {
        if (c == u'"' || c == u'\'' || c == u'<' || c == u'=' || c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return !name.isEmpty();
}

// The parser's text of a comment is used as written only when it is one whole comment: gumbo can
// count an ignored end tag before it ("</>") into it, and a comment the page's end cut off has no end.
bool isWholeComment(QStringView text)
{
    if (text.startsWith(u"<!--")) {
        // The search starts behind the opening marker. In "<!-->" the end marker would overlap it,
        // so the text does not count as whole and is rebuilt from the parser's content.
        const qsizetype end = text.indexOf(u"-->", 4);
        return end >= 0 && end == text.size() - 3 && !text.sliced(4).contains(u"--!>");
    }
    if (!(text.startsWith(u"<!") || text.startsWith(u"<?") || text.startsWith(u"</")))
        return false;
    // A bogus comment ends at its first ">".
    return text.indexOf(u'>') == text.size() - 1;
}

// Owns one gumbo result. Its spans point into the buffer that was parsed, so data has to outlive
// this object; callers declare the buffer first.
struct GumboParse
{
    GumboParse(const char *data, size_t length, GumboTag context)
    {
        GumboOptions options = kGumboDefaultOptions;
        // No parse errors are collected; the tree is built from faulty markup all the same.
        options.max_errors = 0;
        // GUMBO_TAG_LAST means a whole document; another tag parses the text as the contents of
        // such an element.
        options.fragment_context = context;
        output = gumbo_parse_with_options(&options, data, length);
    }
    ~GumboParse() { gumbo_destroy_output(&kGumboDefaultOptions, output); }
    // Copying is ruled out because two owners would destroy the same output twice.
    GumboParse(const GumboParse &) = delete;
    GumboParse &operator=(const GumboParse &) = delete;
    GumboOutput *output;
};

// Character data of a page's body as the parser reads it: references decoded, line ends made LF.
QByteArray decodedCharacters(const char *data, size_t length)
{
    // Inside a DIV the text is read as ordinary body text, with none of the special rules for
    // tables or raw text.
    GumboParse parse(data, length, GUMBO_TAG_DIV);
    QByteArray text;
    const GumboVector &children = parse.output->root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE)
            text += child->v.text.text;
    }
    return text;
}

// gumbo gives raw text (SCRIPT, STYLE) undecoded and other text decoded; both are what the element holds.
class TreeBuilder
{
public:
    explicit TreeBuilder(HtmlDocument &document) : m_document(document) {}

    std::unique_ptr<HtmlNode> build(const GumboNode *node)
    {
        switch (node->type) {
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            return buildElement(&node->v.element);
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            return std::make_unique<HtmlText>(QString::fromUtf8(node->v.text.text));
        case GUMBO_NODE_COMMENT: {
            // The comment as written keeps its markers, so conditional comments and their
            // downlevel-revealed forms come back exactly.
            QString text = fromSpan(node->v.text.original_text);
            if (!isWholeComment(text))
                text = QStringLiteral("<!--") + QString::fromUtf8(node->v.text.text) + QStringLiteral("-->");
            return std::make_unique<HtmlComment>(text);
        }
        // Other node types have no counterpart here; buildChildren skips the null.
        default:
            return nullptr;
        }
    }

    void buildChildren(const GumboVector &children, HtmlNode &into)
    {
        const GumboNode *previous = nullptr;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto *node = static_cast<const GumboNode *>(children.data[i]);
            // A text that splitFormText has placed itself must not be built again. The node still
            // becomes the previous one for the next round.
            if (!splitFormText(previous, node, into)) {
                if (auto child = build(node))
                    into.appendChild(std::move(child));
            }
            previous = node;
        }
    }

private:
    // Where the source of a node ends, as far as the parser kept it; null when it did not.
    static const char *sourceEnd(const GumboNode *node)
    {
        if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement &e = node->v.element;
            // The nearest thing known to be last wins: the written end tag, else the end of the
            // last child, else the start tag itself.
            if (e.original_end_tag.data)
                return e.original_end_tag.data + e.original_end_tag.length;
            if (e.children.length > 0)
                return sourceEnd(static_cast<const GumboNode *>(e.children.data[e.children.length - 1]));
            return e.original_tag.data ? e.original_tag.data + e.original_tag.length : nullptr;
        }
        const GumboStringPiece &text = node->v.text.original_text;
        return text.data ? text.data + text.length : nullptr;
    }

    // gumbo closes a form that is the current element without placing the text that waits before the
    // end tag, and places that text after the form: the part that stood before the end tag goes back
    // into the form, or the form's text would move out of it, one line break more at every save. Such
    // text starts right where the form's content ends; text after a form closed in order starts after
    // its end tag.
    static bool splitFormText(const GumboNode *previous, const GumboNode *node, HtmlNode &into)
    {
        // When this holds, the last child of into is the form built just before, which is why the
        // text can later be appended there.
        if (!previous || previous->type != GUMBO_NODE_ELEMENT || previous->v.element.tag != GUMBO_TAG_FORM ||
            (node->type != GUMBO_NODE_TEXT && node->type != GUMBO_NODE_WHITESPACE) || !into.lastChild())
            return false;
        const GumboElement &form = previous->v.element;
        const GumboStringPiece &text = node->v.text.original_text;
        // A form with a written end tag was closed in order. A text without source was not read
        // from the page and cannot be located.
        if (!text.data || form.original_end_tag.data)
            return false;
        const char *contentEnd =
            form.children.length > 0
                ? sourceEnd(static_cast<const GumboNode *>(form.children.data[form.children.length - 1]))
                : (form.original_tag.data ? form.original_tag.data + form.original_tag.length : nullptr);
        // The parser's text starts after a CR it read together with the line feed after it.
        if (contentEnd && contentEnd < text.data && *contentEnd == '\r')
            ++contentEnd;
        // Both pointers lie in the parsed buffer, so equality means that nothing stands between
        // the form's content and this text.
        if (contentEnd != text.data)
            return false;
        // The form's end tag: the first "</form" in the text's source that the tokenizer ends there.
        const QByteArrayView source(text.data, qsizetype(text.length));
        qsizetype at = -1;
        for (qsizetype from = 0; (at = source.indexOf("</", from)) >= 0; from = at + 2) {
            // The four letters follow the two characters of "</", so the one at 6 is what ends the
            // name. In "</formula>" that is "u", and the search goes on. The size test comes first
            // so that this character exists.
            if (at + 6 < source.size() &&
                source.sliced(at + 2, 4).compare("form", Qt::CaseInsensitive) == 0 &&
                QByteArrayView("\t\n\f\r />").contains(source.at(at + 6)))
                break;
        }
        // -1 means that no end tag was found, 0 that no text stands before it; in both cases
        // nothing belongs inside the form.
        if (at <= 0)
            return false;
        // The source position cannot be used in the decoded text, as "&amp;" takes five bytes in
        // one and one byte in the other. Decoding the part before the end tag gives the length to
        // cut off.
        const QByteArray inside = decodedCharacters(text.data, size_t(at));
        const QByteArray all(node->v.text.text);
        if (inside.isEmpty() || !all.startsWith(inside))
            return false;
        // For the source "a</form>b" gumbo gives the one text "ab" after the form: "a" goes into
        // the form and "b" stays behind it.
        into.lastChild()->appendChild(std::make_unique<HtmlText>(QString::fromUtf8(inside)));
        if (all.size() > inside.size())
            into.appendChild(std::make_unique<HtmlText>(QString::fromUtf8(all.mid(inside.size()))));
        return true;
    }

    std::unique_ptr<HtmlNode> buildElement(const GumboElement *e)
    {
        QString name;
        // gumbo has no normalised name for a tag it does not know, so the name is taken from the
        // source.
        if (e->tag == GUMBO_TAG_UNKNOWN) {
            name = unknownTagName(fromSpan(e->original_tag));
        } else {
            name = QString::fromLatin1(gumbo_normalized_tagname(e->tag));
        }
        // The index is taken before the children are built, so indexes are handed out in the order
        // of the start tags.
        auto element = std::make_unique<HtmlElement>(name, m_document.nextSourceIndex());
        // Without a name only the text can be kept.
        if (name.isEmpty())
            element->setTagId(TAGID_GENERIC);
        QList<HtmlAttribute> &attributes = element->attributes();
        attributes.reserve(qsizetype(e->attributes.length));
        for (unsigned i = 0; i < e->attributes.length; ++i) {
            const auto *a = static_cast<const GumboAttribute *>(e->attributes.data[i]);
            HtmlAttribute attribute;
            attribute.name = QString::fromUtf8(a->name);
            if (!isReadableAttributeName(attribute.name))
                continue;
            // The raw span includes the quotes and keeps references as written, so "a&amp;b" is
            // stored with its "&amp;" and can be written back unchanged.
            const GumboStringPiece &raw = a->original_value;
            // Without a value the parser points the raw value at the name.
            if (raw.data && raw.length > 0 && raw.data != a->original_name.data) {
                const char first = raw.data[0];
                // The length test keeps a single quote character from being taken as both the
                // opening and the closing one, which would make the length below negative.
                if ((first == '"' || first == '\'') && raw.length >= 2 && raw.data[raw.length - 1] == first) {
                    attribute.value = fromSpan(raw.data + 1, raw.length - 2);
                } else if (first == '"' || first == '\'') {
                    // A quoted value the page's end cut off: its text as written would take in what
                    // follows it, so the parser's value stands, written as a reference-free text.
                    attribute.value = QString::fromUtf8(a->value).replace(u'&', QStringLiteral("&amp;"));
                } else {
                    attribute.value = fromSpan(raw);
                }
            } else {
                // Written without a value, or made by the parser itself.
                attribute.value = QString::fromUtf8(a->value);
                // A bare attribute such as "checked" has an empty value and is marked as having
                // none, which keeps it distinct from checked="".
                attribute.hasValue = !attribute.value.isEmpty();
            }
            attributes.append(std::move(attribute));
        }
        buildChildren(e->children, *element);
        return element;
    }

    HtmlDocument &m_document;
};

// The declaration as written: the first markup of the page that is not a comment.
QString doctypeText(const QString &source)
{
    // Skips white space, a byte order mark and whole comments. In "<!-- x --><!DOCTYPE html>" it
    // jumps past the comment and returns the rest up to the first ">". Other content before the
    // declaration gives an empty string, and the caller falls back on the parser's name.
    qsizetype i = 0;
    const qsizetype n = source.size();
    while (i < n) {
        const QChar c = source.at(i);
        if (c.isSpace() || c == QChar(0xFEFF)) {
            ++i;
        } else if (QStringView(source).sliced(i).startsWith(u"<!--")) {
            const qsizetype end = source.indexOf(u"-->", i + 4);
            if (end < 0)
                return {};
            i = end + 3;
        } else if (QStringView(source).sliced(i).startsWith(u"<!doctype", Qt::CaseInsensitive)) {
            const qsizetype end = source.indexOf(u'>', i);
            return end < 0 ? QString() : source.mid(i, end - i + 1);
        } else {
            return {};
        }
    }
    return {};
}

} // namespace

std::unique_ptr<HtmlDocument> parseHtmlDocument(const QString &source)
{
    auto document = std::make_unique<HtmlDocument>();
    // Has to be declared before the parse, whose spans point into it and are read until the tree
    // is built.
    const QByteArray utf8 = source.toUtf8();
    GumboParse parse(utf8.constData(), size_t(utf8.size()), GUMBO_TAG_LAST);
    const GumboDocument &doc = parse.output->document->v.document;
    // Added ahead of the children so that the declaration comes first in the document.
    if (doc.has_doctype) {
        QString text = doctypeText(source);
        if (text.isEmpty())
            text = QStringLiteral("<!DOCTYPE ") + QString::fromUtf8(doc.name) + u'>';
        document->appendChild(std::make_unique<HtmlDocumentType>(text));
    }
    TreeBuilder(*document).buildChildren(doc.children, *document);
    return document;
}

std::vector<std::unique_ptr<HtmlNode>> parseHtmlFragment(const QString &html, HtmlDocument &document,
                                                         QStringView context)
{
    GumboTag tag = gumbo_tag_enum(context.toString().toLower().toUtf8().constData());
    // An unknown context is treated as a body. GUMBO_TAG_LAST must not get through either, as it
    // would parse the fragment as a whole page.
    if (tag == GUMBO_TAG_UNKNOWN || tag == GUMBO_TAG_LAST || tag == GUMBO_TAG_HTML)
        tag = GUMBO_TAG_BODY;
    const QByteArray utf8 = html.toUtf8();
    GumboParse parse(utf8.constData(), size_t(utf8.size()), tag);
    // The fragment's nodes stand under the html element that the parser makes for the context.
    HtmlElement holder(QStringLiteral("html"));
    TreeBuilder(document).buildChildren(parse.output->root->v.element.children, holder);
    std::vector<std::unique_ptr<HtmlNode>> nodes;
    // Taking the first child each time keeps the order. removeChild also clears the parent, so no
    // node is left pointing at the holder, which is gone after the return.
    while (holder.hasChildNodes())
        nodes.push_back(holder.removeChild(holder.firstChild()));
    return nodes;
}

namespace {

bool isTagSpace(QChar c)
{
    // Narrower than QChar::isSpace, which also accepts a no-break space and would cut an unquoted
    // value there.
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

bool isOneOf(QStringView name, std::initializer_list<QStringView> names)
{
    for (QStringView n : names) {
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Elements the engine writes without an end tag.
bool isVoidElement(const HtmlElement &e)
{
    switch (e.tagId()) {
    case TAGID_AREA:
    case TAGID_BASE:
    case TAGID_BASEFONT:
    case TAGID_BGSOUND:
    case TAGID_BR:
    case TAGID_COL:
    case TAGID_EMBED:
    case TAGID_FRAME:
    case TAGID_HR:
    case TAGID_IMG:
    case TAGID_INPUT:
    case TAGID_LINK:
    case TAGID_META:
    case TAGID_PARAM:
    case TAGID_WBR:
        return true;
    // These are told apart by name, as their tag ID is the unknown one.
    case TAGID_UNKNOWN:
        return isOneOf(e.tagName(), {u"image", u"keygen", u"source", u"track"});
    default:
        return false;
    }
}

// Elements whose text the engine writes as it stands.
bool isRawTextElement(int tagId)
{
    // TEXTAREA and TITLE are left out on purpose: their text also runs to their own end tag, but
    // startTag decodes its references.
    switch (tagId) {
    case TAGID_SCRIPT:
    case TAGID_STYLE:
    case TAGID_XMP:
    case TAGID_IFRAME:
    case TAGID_NOEMBED:
    case TAGID_NOFRAMES:
    case TAGID_PLAINTEXT:
        return true;
    default:
        return false;
    }
}

// The references the engine writes in text, and numeric ones; any other "&" stays as it is.
QString decodeEngineText(QStringView text)
{
    // Makes one pass and does not decode its own result, so "&amp;lt;" becomes "&lt;" and not "<".
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text.toString();
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (amp >= 0) {
        out.append(text.sliced(from, amp - from));
        const qsizetype semi = text.indexOf(u';', amp + 1);
        // A name may have up to nine characters, so a semicolon far behind a loose "&" is not
        // taken as its end. "&#x1F600;" has seven and passes.
        const QStringView name =
            semi > amp && semi - amp <= 10 ? text.sliced(amp + 1, semi - amp - 1) : QStringView();
        // 0 stands for "not a reference". It remains for unknown names, and for numbers that are
        // zero, malformed, above 0x10FFFF or surrogates.
        char32_t code = 0;
        if (name == u"amp")
            code = '&';
        else if (name == u"lt")
            code = '<';
        else if (name == u"gt")
            code = '>';
        else if (name == u"quot")
            code = '"';
        else if (name == u"nbsp")
            code = 0xA0;
        else if (name.size() > 1 && name.front() == u'#') {
            bool ok = false;
            const bool hex = name.size() > 2 && (name.at(1) == u'x' || name.at(1) == u'X');
            const uint value = (hex ? name.sliced(2) : name.sliced(1)).toUInt(&ok, hex ? 16 : 10);
            if (ok && value > 0 && value <= 0x10FFFF && !QChar::isSurrogate(value))
                code = value;
        }
        if (code) {
            // Codes above 0xFFFF need two UTF-16 units; 0x1F600 is appended as a high and a low
            // surrogate.
            if (QChar::requiresSurrogates(code)) {
                out.append(QChar(QChar::highSurrogate(code)));
                out.append(QChar(QChar::lowSurrogate(code)));
            } else {
                out.append(QChar(char16_t(code)));
            }
            from = semi + 1;
        } else {
            out.append(u'&');
            // Just the "&" is consumed, so the text behind it is searched again: in "&&lt;" the
            // first "&" stays and the rest still becomes "<".
            from = amp + 1;
        }
        amp = text.indexOf(u'&', from);
    }
    out.append(text.sliced(from));
    return out;
}

// Reads the markup once from left to right with a stack of open elements. It adds no implied
// elements and moves nothing. The text is held as a view, so the caller's string must live until
// read() returns.
class EngineReader
{
public:
    EngineReader(QStringView html, HtmlDocument &document) : m_html(html), m_document(document) {}

    std::vector<std::unique_ptr<HtmlNode>> read()
    {
        HtmlElement holder(QStringLiteral("html"));
        // The holder is the bottom of the stack, so there is a node to append to even outside all
        // elements.
        m_open.push_back(&holder);
        const qsizetype n = m_html.size();
        qsizetype i = 0;
        while (i < n) {
            const qsizetype lt = m_html.indexOf(u'<', i);
            const qsizetype textEnd = lt < 0 ? n : lt;
            if (textEnd > i)
                appendText(decodeEngineText(m_html.sliced(i, textEnd - i)));
            if (lt < 0)
                break;
            // The position returned lies behind lt in each case, even for a stray "<", so the loop
            // cannot stand still.
            i = markup(lt);
        }
        // Elements left open at the end are already in the tree, so emptying the stack loses none
        // of them.
        m_open.clear();
        std::vector<std::unique_ptr<HtmlNode>> nodes;
        while (holder.hasChildNodes())
            nodes.push_back(holder.removeChild(holder.firstChild()));
        return nodes;
    }

private:
    HtmlNode &current() const { return *m_open.back(); }

    void appendText(const QString &text)
    {
        if (text.isEmpty())
            return;
        // Adjacent pieces are joined: "a < b" arrives as "a ", "<" and " b" and ends up as one
        // text node.
        if (HtmlNode *last = current().lastChild(); last && last->nodeType() == HtmlNodeType::Text) {
            auto *node = static_cast<HtmlText *>(last);
            node->setData(node->data() + text);
            return;
        }
        current().appendChild(std::make_unique<HtmlText>(text));
    }

    // One piece of markup at lt; returns where the text after it starts.
    qsizetype markup(qsizetype lt)
    {
        const qsizetype n = m_html.size();
        const QStringView rest = m_html.sliced(lt);
        if (rest.startsWith(u"<!--")) {
            const qsizetype end = m_html.indexOf(u"-->", lt + 4);
            // A comment without an end takes the rest of the text and is given the missing marker,
            // so that what is stored is complete.
            const qsizetype stop = end < 0 ? n : end + 3;
            QString text = m_html.sliced(lt, stop - lt).toString();
            if (end < 0)
                text += QStringLiteral("-->");
            current().appendChild(std::make_unique<HtmlComment>(text));
            return stop;
        }
        if (rest.size() > 1 && (rest.at(1) == u'!' || rest.at(1) == u'?')) {
            const qsizetype end = m_html.indexOf(u'>', lt);
            const qsizetype stop = end < 0 ? n : end + 1;
            // The document type is not the html element's; the page's prologue carries it.
            if (rest.sliced(2).startsWith(u"doctype", Qt::CaseInsensitive))
                return stop;
            QString text = m_html.sliced(lt, stop - lt).toString();
            if (end < 0)
                text += u'>';
            current().appendChild(std::make_unique<HtmlComment>(text));
            return stop;
        }
        if (rest.size() > 2 && rest.at(1) == u'/' && rest.at(2).isLetter()) {
            qsizetype j = lt + 2;
            while (j < n && !isTagSpace(m_html.at(j)) && m_html.at(j) != u'>' && m_html.at(j) != u'/')
                ++j;
            // Just the name counts in an end tag; whatever stands between it and the ">" is
            // skipped.
            close(m_html.sliced(lt + 2, j - lt - 2));
            const qsizetype end = m_html.indexOf(u'>', j);
            return end < 0 ? n : end + 1;
        }
        if (rest.size() > 1 && rest.at(1).isLetter())
            return startTag(lt);
        // A "<" that starts no markup is text, and reading goes on right behind it.
        appendText(QStringLiteral("<"));
        return lt + 1;
    }

    void close(QStringView name)
    {
        // Searches from the innermost element outwards and stops at index 1, since 0 is the
        // holder. That also makes the cast valid, as the entries above it are elements. An end tag
        // with no open partner is ignored.
        for (size_t k = m_open.size(); k-- > 1;) {
            const auto *e = static_cast<const HtmlElement *>(m_open[k]);
            if (e->tagName().compare(name, Qt::CaseInsensitive) == 0) {
                // Closes the match and everything opened inside it: with table, tr and td open,
                // "</table>" closes the three of them.
                m_open.resize(k);
                return;
            }
        }
    }

    QString name(QStringView written)
    {
        // Names repeat throughout a page: one shared string for each.
        for (const QString &known : m_names) {
            // The comparison is exact, so "TD" and "td" stay two names and the written case is
            // kept.
            if (known == written)
                return known;
        }
        QString copy = written.toString();
        // The limit keeps the linear search short. Names beyond it still work but get a string of
        // their own.
        if (m_names.size() < 64)
            m_names.append(copy);
        return copy;
    }

    // Reads the tag and its attributes and appends the element. It returns the position behind the
    // tag or, for elements with plain text content, behind their end tag.
    qsizetype startTag(qsizetype lt)
    {
        const qsizetype n = m_html.size();
        qsizetype j = lt + 1;
        while (j < n && !isTagSpace(m_html.at(j)) && m_html.at(j) != u'>' && m_html.at(j) != u'/')
            ++j;
        auto element = std::make_unique<HtmlElement>(name(m_html.sliced(lt + 1, j - lt - 1)),
                                                     m_document.nextSourceIndex());
        bool selfClosing = false;
        for (;;) {
            while (j < n && (isTagSpace(m_html.at(j)) || m_html.at(j) == u'/')) {
                // A slash counts as self-closing directly before the ">"; elsewhere between
                // attributes it is skipped like a space.
                if (m_html.at(j) == u'/' && j + 1 < n && m_html.at(j + 1) == u'>')
                    selfClosing = true;
                ++j;
            }
            if (j >= n || m_html.at(j) == u'>')
                break;
            const qsizetype nameStart = j;
            // A stray "=" here leaves the name empty, but it is consumed below together with its
            // value. So the loop moves on, and the nameless attribute is dropped.
            while (j < n && !isTagSpace(m_html.at(j)) && m_html.at(j) != u'=' && m_html.at(j) != u'>' &&
                   !(m_html.at(j) == u'/' && j + 1 < n && m_html.at(j + 1) == u'>'))
                ++j;
            HtmlAttribute attribute;
            attribute.name = name(m_html.sliced(nameStart, j - nameStart));
            attribute.hasValue = false;
            if (j < n && m_html.at(j) == u'=') {
                ++j;
                attribute.hasValue = true;
                if (j < n && (m_html.at(j) == u'"' || m_html.at(j) == u'\'')) {
                    const QChar quote = m_html.at(j);
                    // A ">" inside quotes does not end the tag. Without a closing quote the value
                    // takes the rest of the text.
                    const qsizetype close = m_html.indexOf(quote, j + 1);
                    const qsizetype end = close < 0 ? n : close;
                    attribute.value = m_html.sliced(j + 1, end - j - 1).toString();
                    j = close < 0 ? n : close + 1;
                } else {
                    const qsizetype valueStart = j;
                    // A slash belongs to an unquoted value, so href=a/b is read in full.
                    while (j < n && !isTagSpace(m_html.at(j)) && m_html.at(j) != u'>')
                        ++j;
                    attribute.value = m_html.sliced(valueStart, j - valueStart).toString();
                }
            }
            // The first of several attributes with the same name wins, and names that could not be
            // read back are left out.
            if (isReadableAttributeName(attribute.name) && !element->hasAttribute(attribute.name))
                element->attributes().append(std::move(attribute));
        }
        const qsizetype after = j < n ? j + 1 : n;
        // Kept because the element is moved into the tree on the way, while its type and name are
        // still needed.
        HtmlElement *raw = element.get();
        const QString &tag = raw->tagName();
        current().appendChild(std::move(element));
        // Such an element does not go on the stack, so what follows becomes its sibling and not
        // its child.
        if (selfClosing || isVoidElement(*raw))
            return after;
        const bool rawText = isRawTextElement(raw->tagId());
        if (rawText || raw->is(TAGID_TEXTAREA) || raw->is(TAGID_TITLE)) {
            // Their text runs to their own end tag.
            qsizetype end = after;
            for (;;) {
                end = m_html.indexOf(u"</", end);
                // Other end tags are part of the text: the "</b>" in a script's string is passed
                // over, and the search resumes two characters on.
                if (end < 0 || m_html.sliced(end + 2).startsWith(tag, Qt::CaseInsensitive))
                    break;
                end += 2;
            }
            const qsizetype stop = end < 0 ? n : end;
            if (stop > after) {
                const QStringView text = m_html.sliced(after, stop - after);
                raw->appendChild(
                    std::make_unique<HtmlText>(rawText ? text.toString() : decodeEngineText(text)));
            }
            // Without an end tag the element has taken the rest of the text, so reading is
            // finished.
            if (end < 0)
                return n;
            const qsizetype gt = m_html.indexOf(u'>', end);
            return gt < 0 ? n : gt + 1;
        }
        m_open.push_back(raw);
        return after;
    }

    QStringView m_html;
    HtmlDocument &m_document;
    // Not owning: the entries belong to the tree below the holder, and the last one receives new
    // nodes.
    std::vector<HtmlNode *> m_open;
    QList<QString> m_names;
};

} // namespace

std::vector<std::unique_ptr<HtmlNode>> parseEngineHtml(QStringView html, HtmlDocument &document)
{
    return EngineReader(html, document).read();
}

// Climbs to the nearest row, so a cell in a nested table finds the inner row and not the outer
// one.
static HtmlElement *rowOf(const HtmlElement &cell)
{
    for (HtmlElement *e = cell.parentElement(); e; e = e->parentElement()) {
        if (e->tagName().compare(u"tr", Qt::CaseInsensitive) == 0)
            return e;
    }
    return nullptr;
}

// Looks at direct children only, which keeps the cells of tables nested inside a cell out of the
// count.
static std::vector<const HtmlElement *> cellsOf(const HtmlElement &row)
{
    std::vector<const HtmlElement *> cells;
    for (const auto &child : row.childNodes()) {
        if (child->nodeType() != HtmlNodeType::Element)
            continue;
        const auto &e = static_cast<const HtmlElement &>(*child);
        if (e.is(TAGID_TD) || e.is(TAGID_TH))
            cells.push_back(&e);
    }
    return cells;
}

static int colSpanOf(const HtmlElement &cell)
{
    bool ok = false;
    const int span = cell.attribute(u"colspan").trimmed().toInt(&ok);
    // A missing, non-numeric, zero or negative colspan counts as one column.
    return ok && span > 0 ? span : 1;
}

// Gives the number of the last column the cell covers, counted from 1 by adding up spans in its
// own row. With spans 1, 2 and 1, the second cell ends at column 3. A cell outside a row gives its
// own span.
int CellColumnEnd(const HtmlElement &cell)
{
    const HtmlElement *row = rowOf(cell);
    if (!row)
        return colSpanOf(cell);
    int end = 0;
    for (const HtmlElement *c : cellsOf(*row)) {
        end += colSpanOf(*c);
        if (c == &cell)
            break;
    }
    return end;
}

// Counts from 1. A cell without a row gives 0, and a row without a table gives 1.
int CellRowNumber(const HtmlElement &cell)
{
    const HtmlElement *row = rowOf(cell);
    if (!row)
        return 0;
    // Rows count across the table's sections, as a table's rows collection does.
    const HtmlElement *table = row->parentElement();
    while (table && !table->is(TAGID_TABLE))
        table = table->parentElement();
    if (!table)
        return 1;
    int index = 0;
    bool found = false;
    forEachElement(*table, [&](HtmlElement &e) {
        // The return just ends the call for one element, so the flag is needed to keep later rows
        // from being counted.
        if (found || !e.is(TAGID_TR))
            return;
        // Rows of nested tables belong to those tables.
        const HtmlElement *owner = e.parentElement();
        while (owner && !owner->is(TAGID_TABLE))
            owner = owner->parentElement();
        // The nearest table above the row decides. With two rows of this table before the wanted
        // one, index stops at 2 and the result is 3, however many rows their cells contain.
        if (owner != table)
            return;
        if (&e == row)
            found = true;
        else
            ++index;
    });
    return index + 1;
}

bool IsFirstCellInRow(const HtmlElement &cell)
{
    const HtmlElement *row = rowOf(cell);
    // A cell without a row counts as first, and by the same rule as last. front() needs a
    // non-empty vector, which holds when the cell is a direct child of its row.
    return !row || cellsOf(*row).front() == &cell;
}

bool IsLastCellInRow(const HtmlElement &cell)
{
    const HtmlElement *row = rowOf(cell);
    // In a row with a single cell this and IsFirstCellInRow are both true.
    return !row || cellsOf(*row).back() == &cell;
}
