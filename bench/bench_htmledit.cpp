// The design view with a 1 MB page: its read-back (the page script reads the document out of the engine
// and our serializer writes it), its load, and every switch between the content editor's three views
// timed whole, from the click on a view's tab until that view shows the content. A plain web view
// loading the same page is measured beside them: the engine's own floor.
// QV_BENCH_QUICK uses a 64 KB page.

#include "content/design/HtmlEditScheme.h"
#include "content/design/ProfDHTMLEdit.h"
#include "content/editors/CodeEdit.h"
#include "content/editors/frmEditor.h"
#include "content/editors/frmHTMLEdit.h"
#include "foundation/ModalSeam.h"
#include "foundation/frmPopupQVMessage.h"
#include "server/QVUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace QVWebServices;

namespace {

std::unique_ptr<TProfDHTMLEdit2> g_edit;
std::unique_ptr<TfrmEditor> g_window;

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

bool waitFor(const std::function<bool()> &done, int timeoutMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Until the view has laid its page out: the user sees the content only then.
bool laidOut(QWebEnginePage *page)
{
    bool done = false;
    page->runJavaScript(QStringLiteral("document.body ? document.body.offsetHeight : 0"),
                        [&done](const QVariant &) { done = true; });
    return waitFor([&done] { return done; });
}

bool ensureEditor()
{
    if (g_edit)
        return true;
    g_edit = std::make_unique<TProfDHTMLEdit2>();
    g_edit->resize(1000, 700);
    g_edit->show();
    return waitFor([] { return g_edit->IsReady(); });
}

void ReadBack(benchmark::State &state)
{
    if (!ensureEditor()) {
        state.SkipWithError("the design view did not start");
        return;
    }
    g_edit->SetSource(contentPage());
    // A read-back comes when the user leaves a page that has long been shown, not during its load.
    laidOut(g_edit->view()->page());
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

// The engine's part of the read-back alone: the page script's text of the document, handed over.
void EngineText(benchmark::State &state)
{
    if (!ensureEditor()) {
        state.SkipWithError("the design view did not start");
        return;
    }
    g_edit->SetSource(contentPage());
    laidOut(g_edit->view()->page());
    for (auto _ : state) {
        const auto snapshot = g_edit->callPage(QStringLiteral("qvEdit.snapshot()"));
        if (!snapshot) {
            state.SkipWithError("no snapshot");
            return;
        }
        benchmark::DoNotOptimize(snapshot->data());
    }
}
BENCHMARK(EngineText)->Unit(benchmark::kMillisecond);

void Load(benchmark::State &state)
{
    if (!ensureEditor()) {
        state.SkipWithError("the design view did not start");
        return;
    }
    const QString html = contentPage();
    for (auto _ : state) {
        g_edit->SetSource(html);
        if (!g_edit->IsReady() || g_edit->Stale() || !laidOut(g_edit->view()->page())) {
            state.SkipWithError("load failed");
            return;
        }
    }
}
BENCHMARK(Load)->Unit(benchmark::kMillisecond);

// The peer: a plain web view given the same page, until it is loaded and laid out.
void PeerLoad(benchmark::State &state)
{
    QWebEngineView view;
    view.resize(1000, 700);
    view.show();
    const QString html = contentPage();
    for (auto _ : state) {
        bool loaded = false;
        const auto connection =
            QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        view.setHtml(html, QUrl(QStringLiteral("qvedit:/peer")));
        const bool ok = waitFor([&] { return loaded; });
        QObject::disconnect(connection);
        if (!ok) {
            state.SkipWithError("the peer did not load");
            return;
        }
        laidOut(view.page());
    }
}
BENCHMARK(PeerLoad)->Unit(benchmark::kMillisecond);

// ---- the content editor's view switches ----

bool ensureWindow()
{
    if (g_window)
        return true;
    Session().CurrentClient.ContentURL = QStringLiteral("http://content.example/demo/");
    Session().CurrentCreativeID = 5;
    auto utf8 = std::make_shared<QVEncodingInfo>();
    utf8->CodePage = 65001;
    utf8->WebName = utf8->Name = QStringLiteral("utf-8");
    Session().AvailableEncodings = {utf8};
    g_window = std::make_unique<TfrmEditor>();
    g_window->resize(1000, 750);
    g_window->show();
    return waitFor([] { return g_window->htmlEdit()->edDesign->IsReady(); });
}

void answerDesignWarning()
{
    ModalSeam::queueAction([](QDialog *dialog) {
        if (auto *warning = qobject_cast<TfrmPopupQVMessage *>(dialog))
            warning->btnYes()->click();
    });
}

// Shows a view as the user's click on its tab does; true once the view holds the content.
bool showView(quint8 view)
{
    TfrmHTMLEdit *edit = g_window->htmlEdit();
    switch (view) {
    case TfrmHTMLEdit::ViewDesign:
        answerDesignWarning();
        edit->lblDesignClick();
        return edit->CurrentView == view && waitFor([edit] { return edit->edDesign->IsReady(); }) &&
               laidOut(edit->edDesign->view()->page());
    case TfrmHTMLEdit::ViewCode:
        edit->lblCodeClick();
        break;
    default:
        edit->lblPreviewClick();
        if (!laidOut(edit->wbPreview->page()))
            return false;
        break;
    }
    if (edit->CurrentView != view)
        return false;
    // The view is shown once its widgets have painted.
    QCoreApplication::processEvents();
    return true;
}

bool resetTo(quint8 view, const QString &html)
{
    TfrmHTMLEdit *edit = g_window->htmlEdit();
    edit->TextOnly = false;
    if (edit->CurrentView != TfrmHTMLEdit::ViewCode && !showView(TfrmHTMLEdit::ViewCode))
        return false;
    edit->memoCode->setPlainText(html);
    return view == TfrmHTMLEdit::ViewCode || showView(view);
}

void Switch(benchmark::State &state)
{
    const auto from = quint8(state.range(0));
    const auto to = quint8(state.range(1));
    if (!ensureWindow()) {
        state.SkipWithError("the editor did not start");
        return;
    }
    const QString html = contentPage();
    for (auto _ : state) {
        state.PauseTiming();
        const bool ready = resetTo(from, html);
        state.ResumeTiming();
        if (!ready || !showView(to)) {
            state.SkipWithError("the switch failed");
            return;
        }
    }
    ModalSeam::reset();
}
// 0 preview, 1 code, 2 design.
BENCHMARK(Switch)
    ->ArgNames({"from", "to"})
    ->Args({1, 2})
    ->Args({2, 1})
    ->Args({2, 0})
    ->Args({0, 2})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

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
    g_window.reset();
    g_edit.reset();
    return 0;
}
