#pragma once

#include "content/html/HtmlTables.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

// A small mutable DOM of an HTML page: what the design view reads back is parsed into it, and the
// serializer writes it out again. It keeps what the serializer needs and a browser's DOM loses: the
// attributes in source order, attributes written without a value, values as written in the source,
// the raw text of SCRIPT and STYLE, and comments with their markers (conditional comments included).

class HtmlElement;
class HtmlDocument;

enum class HtmlNodeType
{
    Element = 1,
    Text = 3,
    Comment = 8,
    Document = 9,
    DocumentType = 10
};

class HtmlNode
{
public:
    virtual ~HtmlNode();
    HtmlNode(const HtmlNode &) = delete;
    HtmlNode &operator=(const HtmlNode &) = delete;

    HtmlNodeType nodeType() const { return m_type; }
    HtmlNode *parentNode() const { return m_parent; }
    HtmlElement *parentElement() const;

    const std::vector<std::unique_ptr<HtmlNode>> &childNodes() const { return m_children; }
    bool hasChildNodes() const { return !m_children.empty(); }
    HtmlNode *firstChild() const { return m_children.empty() ? nullptr : m_children.front().get(); }
    HtmlNode *lastChild() const { return m_children.empty() ? nullptr : m_children.back().get(); }
    HtmlNode *previousSibling() const;
    HtmlNode *nextSibling() const;
    // The node's place among its parent's children, -1 without a parent.
    int indexInParent() const;

    // A node that has a parent is taken from it first, so a node is always in one place only.
    HtmlNode *appendChild(std::unique_ptr<HtmlNode> child);
    HtmlNode *insertBefore(std::unique_ptr<HtmlNode> child, const HtmlNode *reference);
    std::unique_ptr<HtmlNode> removeChild(const HtmlNode *child);
    void removeAllChildren() { m_children.clear(); }

protected:
    explicit HtmlNode(HtmlNodeType type) : m_type(type) {}

private:
    HtmlNodeType m_type;
    HtmlNode *m_parent = nullptr;
    std::vector<std::unique_ptr<HtmlNode>> m_children;
};

struct HtmlAttribute
{
    QString name;
    // As written in the source: character references are not decoded.
    QString value;
    bool hasValue = true;
};

class HtmlElement : public HtmlNode
{
public:
    // The name is kept as given; the tag id follows from it.
    explicit HtmlElement(const QString &tagName, int sourceIndex = -1);

    const QString &tagName() const { return m_tagName; }
    int tagId() const { return m_tagId; }
    // For elements whose kind the reader decides itself (the generic element).
    void setTagId(int id) { m_tagId = id; }
    bool is(HtmlTagId id) const { return m_tagId == id; }

    // Identity of the element in its document, in document order for parsed elements.
    int sourceIndex() const { return m_sourceIndex; }
    void setSourceIndex(int index) { m_sourceIndex = index; }

    const QList<HtmlAttribute> &attributes() const { return m_attributes; }
    QList<HtmlAttribute> &attributes() { return m_attributes; }
    // Attribute names compare case-insensitively.
    const HtmlAttribute *attributeNode(QStringView name) const;
    bool hasAttribute(QStringView name) const { return attributeNode(name) != nullptr; }
    QString attribute(QStringView name) const;
    void setAttribute(const QString &name, const QString &value);
    void removeAttribute(QStringView name);

    // The text of the element's text nodes, in document order.
    QString textContent() const;

private:
    QString m_tagName;
    int m_tagId;
    int m_sourceIndex;
    QList<HtmlAttribute> m_attributes;
};

class HtmlText : public HtmlNode
{
public:
    explicit HtmlText(const QString &data) : HtmlNode(HtmlNodeType::Text), m_data(data) {}
    const QString &data() const { return m_data; }
    void setData(const QString &data) { m_data = data; }

private:
    QString m_data;
};

class HtmlComment : public HtmlNode
{
public:
    // The whole comment with its markers, as in "<!--[if mso]>...<![endif]-->".
    explicit HtmlComment(const QString &text) : HtmlNode(HtmlNodeType::Comment), m_text(text) {}
    const QString &text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }

private:
    QString m_text;
};

class HtmlDocumentType : public HtmlNode
{
public:
    // The declaration as written, "<!DOCTYPE" through ">".
    explicit HtmlDocumentType(const QString &text) : HtmlNode(HtmlNodeType::DocumentType), m_text(text) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

class HtmlDocument : public HtmlNode
{
public:
    HtmlDocument() : HtmlNode(HtmlNodeType::Document) {}

    // A new element with a source index no other element of the document has.
    std::unique_ptr<HtmlElement> createElement(const QString &tagName);
    HtmlElement *documentElement() const;
    std::vector<HtmlElement *> getElementsByTagName(QStringView name) const;
    int nextSourceIndex() { return m_nextSourceIndex++; }

private:
    int m_nextSourceIndex = 0;
};

// Depth-first walk over the elements below a node, in document order.
template <class F> void forEachElement(const HtmlNode &node, F &&f)
{
    for (const auto &child : node.childNodes()) {
        if (child->nodeType() == HtmlNodeType::Element) {
            f(static_cast<HtmlElement &>(*child));
            forEachElement(*child, f);
        }
    }
}

// Parses a whole page as a browser does. Never fails: broken markup is repaired.
std::unique_ptr<HtmlDocument> parseHtmlDocument(const QString &source);
// Parses a fragment of markup as it would stand inside an element named context (a body by default;
// table parts are parsed inside their table). The nodes are created for the document and returned
// without a parent.
std::vector<std::unique_ptr<HtmlNode>> parseHtmlFragment(const QString &html, HtmlDocument &document,
                                                         QStringView context = u"body");

// Reads what the web engine itself writes for its document (outerHTML and the like) back into the
// tree it describes. The engine writes every element's end tag, quotes every attribute value and
// escapes text, so each tag stands for itself: nothing is repaired, moved or dropped as a page's parser
// would, and the text holds what the engine's document holds (a CR, a line feed right after a PRE
// start tag). The nodes are created for the document and returned without a parent.
std::vector<std::unique_ptr<HtmlNode>> parseEngineHtml(QStringView html, HtmlDocument &document);

// Cells of a table: their row found through the parent chain.
int CellColumnEnd(const HtmlElement &cell);
int CellRowNumber(const HtmlElement &cell);
bool IsFirstCellInRow(const HtmlElement &cell);
bool IsLastCellInRow(const HtmlElement &cell);
