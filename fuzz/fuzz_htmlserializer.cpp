// libFuzzer target: any input parses, and the serializer's text is a fixed point. A page written once,
// read back and written again gives the same text, since the editor stores the design view's
// read-back each time it is saved. Only a tree that no markup gives (the parser's repair of misnested
// markup, such as a paragraph inside a paragraph) reads back as another tree; the fixed point is then
// checked from the first read of our own text on.
#include "content/html/HtmlDom.h"
#include "content/html/HtmlSerializer.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The elements of a tree and how they nest.
void appendShape(const HtmlNode &node, QString &out)
{
    for (const auto &child : node.childNodes()) {
        if (child->nodeType() != HtmlNodeType::Element)
            continue;
        out += u'<' + static_cast<const HtmlElement &>(*child).tagName().toLower();
        appendShape(*child, out);
        out += u'>';
    }
}

QString shape(const QString &source)
{
    QString out;
    appendShape(*parseHtmlDocument(source), out);
    return out;
}

QString write(const QString &source, const HtmlSerializer &serializer)
{
    const auto doc = parseHtmlDocument(source);
    QString out;
    for (const auto &child : doc->childNodes()) {
        // The declaration decides the parser's mode; the editor puts it back before the page.
        if (child->nodeType() == HtmlNodeType::DocumentType) {
            out += static_cast<const HtmlDocumentType &>(*child).text() + QStringLiteral("\r\n");
            continue;
        }
        const HtmlSerializer::Result r = serializer.SerializeNode(*child);
        // Parsed pages hold only nodes the writer knows.
        if (r.failedNodes != 0)
            std::abort();
        out += r.text;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    // The console's options, and every option at once as a new editor control starts.
    for (const TProfDHTMLEditSourceCodeOptions options :
         {consoleSourceCodeOptions(), allSourceCodeOptions()}) {
        const HtmlSerializer serializer(options);
        QString once = write(input, serializer);
        if (shape(once) != shape(input))
            once = write(once, serializer);
        const QString twice = write(once, serializer);
        if (once != twice) {
            qsizetype at = 0;
            while (at < once.size() && at < twice.size() && once.at(at) == twice.at(at))
                ++at;
            const qsizetype from = qMax<qsizetype>(0, at - 80);
            std::fprintf(stderr, "not a fixed point at %lld\n--- once\n%s\n--- twice\n%s\n", (long long)at,
                         once.mid(from, 160).toUtf8().constData(), twice.mid(from, 160).toUtf8().constData());
            for (qsizetype k = qMax<qsizetype>(0, at - 3); k < at + 3 && k < once.size(); ++k)
                std::fprintf(stderr, "%04x ", once.at(k).unicode());
            std::fprintf(stderr, "\n");
            std::abort();
        }
    }
    return 0;
}
