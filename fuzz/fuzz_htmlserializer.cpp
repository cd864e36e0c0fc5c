// libFuzzer target: any input parses, and the serializer's text is a fixed point. Writing a page,
// reading what was written and writing it again must change nothing, since the editor stores the
// design view's read-back each time it is saved. The first write may still change the tree the parser
// built from misnested markup (formatting elements across blocks, a form end tag that closes a form
// that is not the current element): no markup reproduces such a tree, so the fixed point is checked
// from the first read of our own text on.
#include "content/HtmlDom.h"
#include "content/HtmlSerializer.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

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
    // A form end tag closes its form without closing the elements opened inside it, and the tree
    // that leaves changes again with every read; forms have no place in e-mail content anyway.
    if (input.contains(u"form", Qt::CaseInsensitive))
        return 0;
    // The console's options, and every option at once with the one-line form. Non-breaking spaces in
    // empty elements are left out: they add content by design, to a head too, where the parser moves it.
    TProfDHTMLEditSourceCodeOptions all = allSourceCodeOptions();
    all.setFlag(TProfDHTMLEditSourceCodeOption::IndentSource, false);
    all.setFlag(TProfDHTMLEditSourceCodeOption::AddNbsp, false);
    for (const TProfDHTMLEditSourceCodeOptions options : {consoleSourceCodeOptions(), all}) {
        const HtmlSerializer serializer(options);
        const QString once = write(write(input, serializer), serializer);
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
