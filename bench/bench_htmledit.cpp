// The design view's read-back when the user switches views: a 1 MB page is read out of the engine by
// the page script and handed on as text. The load of the same page is measured beside it.
// QV_BENCH_QUICK uses a 64 KB page.

#include "content/HtmlEditScheme.h"
#include "content/ProfDHTMLEdit.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<TProfDHTMLEdit2> g_edit;

qsizetype pageSize()
{
    return std::getenv("QV_BENCH_QUICK") ? 64 * 1024 : 1024 * 1024;
}

QString contentPage()
{
    QString body;
    for (int i = 0; body.size() < pageSize(); ++i)
        body +=
            QStringLiteral("<p>Paragraph %1 with <b>bold</b>, a <a href=\"https://example.com/%1\">link</a> "
                           "and an accented caf\u00e9.</p>\n")
                .arg(i);
    return QStringLiteral("<html><head><title>Bench</title></head><body>") + body +
           QStringLiteral("</body></html>");
}

bool ensureEditor()
{
    if (g_edit)
        return true;
    g_edit = std::make_unique<TProfDHTMLEdit2>();
    g_edit->resize(1000, 700);
    g_edit->show();
    QElapsedTimer clock;
    clock.start();
    while (!g_edit->IsReady() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return g_edit->IsReady();
}

void ReadBack(benchmark::State &state)
{
    if (!ensureEditor()) {
        state.SkipWithError("the design view did not start");
        return;
    }
    g_edit->SetSource(contentPage());
    QString text;
    for (auto _ : state) {
        if (!g_edit->GetSource(text)) {
            state.SkipWithError("read-back failed");
            return;
        }
        benchmark::DoNotOptimize(text.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
    state.counters["chars"] = double(text.size());
}
BENCHMARK(ReadBack)->Unit(benchmark::kMillisecond);

void Load(benchmark::State &state)
{
    if (!ensureEditor()) {
        state.SkipWithError("the design view did not start");
        return;
    }
    const QString html = contentPage();
    for (auto _ : state) {
        g_edit->SetSource(html);
        if (!g_edit->IsReady() || g_edit->Stale()) {
            state.SkipWithError("load failed");
            return;
        }
    }
}
BENCHMARK(Load)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    registerHtmlEditScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_edit.reset();
    return 0;
}
