/*
 * Times four steps over one generated e-mail page: Gumbo's bare parse, the parse into our own
 * tree, the writing of that tree as text, and the design view's read-back. page() supplies the
 * same text to each benchmark, so their figures can be set side by side. Rates are given in UTF-8
 * bytes of input, with the size conversions done after the timed loops.
 */
#include "content/html/DesignSerializer.h"
#include "content/html/HtmlDom.h"
#include "content/html/HtmlSerializer.h"

#include <gumbo.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Only the variable's presence counts: an empty value or "0" also selects the small page.
bool quick()
{
    return std::getenv("QV_BENCH_QUICK") != nullptr;
}

// An e-mail page as templates are built: nested layout tables, styled cells, links with query
// strings, entities, conditional comments, a style block; about 5 MB and 100,000 nodes at full size.
QString emailPage()
{
    const int rows = quick() ? 200 : 10600;
    QString out;
    // Counted in UTF-16 units, not bytes: 10600 rows reserve 5,936,000 units, nearly 12 MB. A low
    // estimate would only cost a regrowth.
    out.reserve(rows * 560);
    out += QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Offers</title>\n"
        "<style>td > a { color: #2a7ae2; } .c { padding: 4px }</style></head>\n"
        "<body bgcolor=\"#f4f4f4\"><center><table width=\"600\" cellpadding=0 cellspacing=0>\n");
    for (int i = 0; i < rows; ++i) {
        const QString n = QString::number(i);
        out += QStringLiteral("<tr><td class=\"c\" style=\"FONT-FAMILY: Arial, sans-serif; FONT-SIZE: 14px\" "
                              "nowrap>Item ") +
               n +
               QStringLiteral(" &ndash; Caf&eacute; table &amp; chairs for the spring garden, with a "
                              "two-year warranty and free delivery to your door. Order before the end "
                              "of the month and we add a pack of seeds &ndash; tomatoes, basil or "
                              "sunflowers.</td>\n<td align=right>"
                              "<a href=\"http://www.example.com/shop?item=") +
               n +
               QStringLiteral("&amp;src=mail&id={logevent:42}\" target=_blank>Buy now</a><br>"
                              "<font color=\"#999999\">24,90&nbsp;&euro;</font></td></tr>\n");
        // True for row 0 and every 50th after it: 4 comments in 200 rows, 212 in 10600.
        if (i % 50 == 0)
            out += QStringLiteral("<!--[if mso]><tr><td height=\"10\"></td></tr><![endif]-->\n");
    }
    out += QStringLiteral("</table></center></body></html>\n");
    return out;
}

const QString &page()
{
    // Built on the first call and kept until exit, so the returned reference stays valid across
    // benchmarks.
    static const QString p = emailPage();
    return p;
}

int countNodes(const HtmlNode &node)
{
    // Starts at 1 for the node itself: an element with two text children gives 3. The recursion
    // goes as deep as the tree.
    int n = 1;
    for (const auto &c : node.childNodes())
        n += countNodes(*c);
    return n;
}

void BM_GumboParse(benchmark::State &state)
{
    // Gumbo takes UTF-8 and its nodes point into this buffer, so it must outlive each output.
    const QByteArray utf8 = page().toUtf8();
    for (auto _ : state) {
        GumboOutput *out =
            gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
        benchmark::DoNotOptimize(out);
        // Needs the options used for parsing, as they carry the matching deallocator. Freeing is
        // part of the measured time.
        gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
    state.SetBytesProcessed(state.iterations() * utf8.size());
}
BENCHMARK(BM_GumboParse)->Unit(benchmark::kMillisecond);

void BM_ParseIntoDom(benchmark::State &state)
{
    for (auto _ : state) {
        auto doc = parseHtmlDocument(page());
        benchmark::DoNotOptimize(doc.get());
    }
    state.SetBytesProcessed(state.iterations() * page().toUtf8().size());
}
BENCHMARK(BM_ParseIntoDom)->Unit(benchmark::kMillisecond);

void BM_Serialize(benchmark::State &state)
{
    const auto doc = parseHtmlDocument(page());
    const HtmlSerializer serializer;
    qsizetype written = 0;
    for (auto _ : state) {
        // Starts at the root element, so the doctype is not written, while the node count below
        // starts at the document itself.
        HtmlSerializer::Result r = serializer.SerializeNode(*doc->documentElement());
        written = r.text.size();
        benchmark::DoNotOptimize(r.text.constData());
    }
    state.SetBytesProcessed(state.iterations() * page().toUtf8().size());
    state.counters["nodes"] = countNodes(*doc);
    state.counters["input_MB"] = double(page().toUtf8().size()) / (1024 * 1024);
    state.counters["output_chars"] = double(written);
}
BENCHMARK(BM_Serialize)->Unit(benchmark::kMillisecond);

// The design view's read-back without the engine: the engine's text of the page (tags as the engine
// writes them) read into our tree and written by the serializer.
void BM_DesignReadBack(benchmark::State &state)
{
    const auto doc = parseHtmlDocument(page());
    // Clears these four flags from the full set and leaves the others on.
    HtmlSerializer oneLine(allSourceCodeOptions() & ~TProfDHTMLEditSourceCodeOptions(
                                                        TProfDHTMLEditSourceCodeOption::IndentSource |
                                                        TProfDHTMLEditSourceCodeOption::AddNbsp |
                                                        TProfDHTMLEditSourceCodeOption::TerminateComments |
                                                        TProfDHTMLEditSourceCodeOption::UseEntityReferences));
    const QString engineText = oneLine.SerializeNode(*doc->documentElement()).text;
    for (auto _ : state) {
        QString text = serializeDesignHtml(engineText);
        benchmark::DoNotOptimize(text.constData());
    }
    // The rate is measured against the engine text, the input of this loop, not against page().
    state.SetBytesProcessed(state.iterations() * engineText.toUtf8().size());
}
BENCHMARK(BM_DesignReadBack)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
