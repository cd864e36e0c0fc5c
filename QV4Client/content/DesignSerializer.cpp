/*
 * Parses HTML into nodes and writes them out again, adding up the nodes that failed on the way; a
 * single failure throws and the text gathered so far is lost.
 */
#include "content/DesignSerializer.h"

#include "content/HtmlDom.h"
#include "content/HtmlSerializer.h"

#include <stdexcept>

QString serializeDesignHtml(const QString &html)
{
    const HtmlSerializer serializer;
    QString text;
    int failed = 0;
    if (html.trimmed().startsWith(QLatin1String("<html"), Qt::CaseInsensitive)) {
        // The engine's outerHTML starts at the html element; the prologue before it is kept apart.
        const auto document = parseHtmlDocument(html);
        if (const HtmlElement *root = document->documentElement()) {
            const HtmlSerializer::Result result = serializer.SerializeNode(*root);
            text = result.text;
            failed = result.failedNodes;
        }
    } else {
        // This empty document only supplies the source indexes of the fragment's elements. The
        // nodes belong to the returned list, which lives until the loop ends.
        const auto document = parseHtmlDocument(QString());
        for (const auto &node : parseHtmlFragment(html, *document)) {
            const HtmlSerializer::Result result = serializer.SerializeNode(*node);
            text += result.text;
            failed += result.failedNodes;
        }
    }
    if (failed > 0)
        throw std::runtime_error("The page holds a node that cannot be written");
    return text;
}
