#include "content/html/DesignSerializer.h"

#include "content/html/HtmlDom.h"
#include "content/html/HtmlSerializer.h"

#include <stdexcept>

QString serializeDesignHtml(const QString &html)
{
    const HtmlSerializer serializer;
    QString text;
    int failed = 0;
    HtmlDocument document;
    // What the engine writes describes its document exactly; a page's parser would repair it into
    // another tree.
    const std::vector<std::unique_ptr<HtmlNode>> nodes = parseEngineHtml(html, document);
    if (html.trimmed().startsWith(QLatin1String("<html"), Qt::CaseInsensitive)) {
        // The engine's outerHTML starts at the html element; the prologue before it is kept apart.
        for (const auto &node : nodes) {
            if (node->nodeType() == HtmlNodeType::Element) {
                // The written text is about as long as the engine's.
                const HtmlSerializer::Result result =
                    serializer.SerializeNode(*node, html.size() + html.size() / 8);
                text = result.text;
                failed = result.failedNodes;
                break;
            }
        }
    } else {
        for (const auto &node : nodes) {
            const HtmlSerializer::Result result = serializer.SerializeNode(*node);
            text += result.text;
            failed += result.failedNodes;
        }
    }
    if (failed > 0)
        throw std::runtime_error("The page holds a node that cannot be written");
    return text;
}
