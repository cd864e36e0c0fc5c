#include "content/HtmlDom.h"

#include <gumbo.h>

#include <algorithm>

HtmlNode::~HtmlNode() = default;

HtmlElement *HtmlNode::parentElement() const
{
    return m_parent && m_parent->nodeType() == HtmlNodeType::Element ? static_cast<HtmlElement *>(m_parent)
                                                                     : nullptr;
}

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

HtmlNode *HtmlNode::insertBefore(std::unique_ptr<HtmlNode> child, const HtmlNode *reference)
{
    if (!child)
        return nullptr;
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

std::unique_ptr<HtmlNode> HtmlNode::removeChild(const HtmlNode *child)
{
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [child](const auto &c) { return c.get() == child; });
    if (it == m_children.end())
        return nullptr;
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

const HtmlAttribute *HtmlElement::attributeNode(QStringView name) const
{
    for (const HtmlAttribute &a : m_attributes) {
        if (a.name.compare(name, Qt::CaseInsensitive) == 0)
            return &a;
    }
    return nullptr;
}

QString HtmlElement::attribute(QStringView name) const
{
    const HtmlAttribute *a = attributeNode(name);
    return a ? a->value : QString();
}

void HtmlElement::setAttribute(const QString &name, const QString &value)
{
    for (HtmlAttribute &a : m_attributes) {
        if (a.name.compare(name, Qt::CaseInsensitive) == 0) {
            a.value = value;
            a.hasValue = true;
            return;
        }
    }
    m_attributes.append({name, value, true});
}

void HtmlElement::removeAttribute(QStringView name)
{
    m_attributes.removeIf(
        [name](const HtmlAttribute &a) { return a.name.compare(name, Qt::CaseInsensitive) == 0; });
}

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
    return span.data ? fromSpan(span.data, span.length) : QString();
}

// The name of an element the parser does not know, from its start tag as written. The parser's text
// of the tag may begin with a malformed end tag ("</>") that it skipped.
QString unknownTagName(const QString &tag)
{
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
        const qsizetype end = text.indexOf(u"-->", 4);
        return end >= 0 && end == text.size() - 3 && !text.sliced(4).contains(u"--!>");
    }
    if (!(text.startsWith(u"<!") || text.startsWith(u"<?") || text.startsWith(u"</")))
        return false;
    // A bogus comment ends at its first ">".
    return text.indexOf(u'>') == text.size() - 1;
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
        default:
            return nullptr;
        }
    }

    void buildChildren(const GumboVector &children, HtmlNode &into)
    {
        for (unsigned i = 0; i < children.length; ++i) {
            if (auto child = build(static_cast<const GumboNode *>(children.data[i])))
                into.appendChild(std::move(child));
        }
    }

private:
    std::unique_ptr<HtmlNode> buildElement(const GumboElement *e)
    {
        QString name;
        if (e->tag == GUMBO_TAG_UNKNOWN) {
            name = unknownTagName(fromSpan(e->original_tag));
        } else {
            name = QString::fromLatin1(gumbo_normalized_tagname(e->tag));
        }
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
            const GumboStringPiece &raw = a->original_value;
            // Without a value the parser points the raw value at the name.
            if (raw.data && raw.length > 0 && raw.data != a->original_name.data) {
                const char first = raw.data[0];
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
                attribute.hasValue = !attribute.value.isEmpty();
            }
            attributes.append(std::move(attribute));
        }
        buildChildren(e->children, *element);
        return element;
    }

    HtmlDocument &m_document;
};

struct GumboParse
{
    GumboParse(const QByteArray &utf8, GumboTag context)
    {
        GumboOptions options = kGumboDefaultOptions;
        options.max_errors = 0;
        options.fragment_context = context;
        output = gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size()));
    }
    ~GumboParse() { gumbo_destroy_output(&kGumboDefaultOptions, output); }
    GumboParse(const GumboParse &) = delete;
    GumboParse &operator=(const GumboParse &) = delete;
    GumboOutput *output;
};

// The declaration as written: the first markup of the page that is not a comment.
QString doctypeText(const QString &source)
{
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
    const QByteArray utf8 = source.toUtf8();
    GumboParse parse(utf8, GUMBO_TAG_LAST);
    const GumboDocument &doc = parse.output->document->v.document;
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
    if (tag == GUMBO_TAG_UNKNOWN || tag == GUMBO_TAG_LAST || tag == GUMBO_TAG_HTML)
        tag = GUMBO_TAG_BODY;
    const QByteArray utf8 = html.toUtf8();
    GumboParse parse(utf8, tag);
    // The fragment's nodes stand under the html element that the parser makes for the context.
    HtmlElement holder(QStringLiteral("html"));
    TreeBuilder(document).buildChildren(parse.output->root->v.element.children, holder);
    std::vector<std::unique_ptr<HtmlNode>> nodes;
    while (holder.hasChildNodes())
        nodes.push_back(holder.removeChild(holder.firstChild()));
    return nodes;
}

static HtmlElement *rowOf(const HtmlElement &cell)
{
    for (HtmlElement *e = cell.parentElement(); e; e = e->parentElement()) {
        if (e->tagName().compare(u"tr", Qt::CaseInsensitive) == 0)
            return e;
    }
    return nullptr;
}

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
    return ok && span > 0 ? span : 1;
}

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
        if (found || !e.is(TAGID_TR))
            return;
        // Rows of nested tables belong to those tables.
        const HtmlElement *owner = e.parentElement();
        while (owner && !owner->is(TAGID_TABLE))
            owner = owner->parentElement();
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
    return !row || cellsOf(*row).front() == &cell;
}

bool IsLastCellInRow(const HtmlElement &cell)
{
    const HtmlElement *row = rowOf(cell);
    return !row || cellsOf(*row).back() == &cell;
}
