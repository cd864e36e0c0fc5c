// The message preview against the sandbox: a deployment on a list of 1,000 recipients, paged through
// one record at a time as the preview window does it. A page is one SAMPreviewEx call and the fetch of
// the rendered message from the client's content address; it is timed at the first, middle and last
// record, against the peer of the lightest read of the same service (GetInboundAddresses), which is
// what any one server call costs over the same connection.

#include "BigListDemo.h"
#include "SandboxServer.h"
#include "SandboxState.h"

#include "foundation/Sha1.h"
#include "server/QVWebServices.h"
#include "server/WebHelpers.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;

namespace {

constexpr qint32 Recipients = 1000;
constexpr qint32 PreviewCreative = 1;

struct PreviewSandbox : BigListSandbox
{
    std::shared_ptr<QVSendMessageSoap> send;
    QString contentUrl;
    qint32 deployment = 0;

    PreviewSandbox() : BigListSandbox(Recipients)
    {
        send = GetQVSendMessageSoap(server->basePath());

        auto content = std::make_shared<QVTemplateValue>();
        ArrayOfQVVariableMap mappings;
        server->withState([&](qv::sandbox::SandboxState &state) {
            contentUrl = state.client->ContentURL;
            for (const auto &item : state.creativeTemplates.value(PreviewCreative)) {
                if (!item->Text && !content->HtmlTemplate)
                    content->HtmlTemplate = item->ID;
            }
            // Every variable filled from the recipient's first name, so each page differs.
            for (const auto &variable : state.creativeVariables.value(PreviewCreative)) {
                auto map = std::make_shared<QVVariableMap>();
                map->VariableID = variable->ID;
                map->FieldID = 2;
                mappings.append(map);
            }
        });
        deployment = send->CreateDeployment(token, PreviewCreative, QStringLiteral("Preview bench"));
        send->SetDeploymentVariables(token, deployment, content, {bigList}, {}, mappings, false);
    }
};

PreviewSandbox &sandbox()
{
    static PreviewSandbox s;
    return s;
}

// One page of the preview at the record given.
void BM_PreviewPage(benchmark::State &state)
{
    PreviewSandbox &s = sandbox();
    const qint32 record = qint32(state.range(0));
    qint64 bytes = 0;
    for (auto _ : state) {
        const QString id = s.send->SAMPreviewEx(s.token, s.deployment, record);
        std::unique_ptr<QBuffer> page;
        if (!HttpGet(s.contentUrl + QLatin1Char('?') + id, page))
            state.SkipWithError("the rendered message was not served");
        else
            bytes += page->size();
    }
    state.counters["page_bytes"] = benchmark::Counter(double(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PreviewPage)
    ->ArgName("record")
    ->Arg(1)
    ->Arg(Recipients / 2)
    ->Arg(Recipients)
    ->Unit(benchmark::kMicrosecond);

// The server call alone, without the fetch of the page.
void BM_PreviewCallOnly(benchmark::State &state)
{
    PreviewSandbox &s = sandbox();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.send->SAMPreviewEx(s.token, s.deployment, Recipients).size());
}
BENCHMARK(BM_PreviewCallOnly)->Unit(benchmark::kMicrosecond);

// Paging through all 1,000 recipients, one call and one fetch each, as » pressed to the end.
void BM_PreviewAllRecords(benchmark::State &state)
{
    PreviewSandbox &s = sandbox();
    for (auto _ : state) {
        for (qint32 record = 1; record <= Recipients; ++record) {
            std::unique_ptr<QBuffer> page;
            HttpGet(s.contentUrl + QLatin1Char('?') + s.send->SAMPreviewEx(s.token, s.deployment, record),
                    page);
            benchmark::DoNotOptimize(page);
        }
    }
    // The time of one iteration divided by this is the time per page.
    state.counters["pages"] = Recipients;
}
BENCHMARK(BM_PreviewAllRecords)->Unit(benchmark::kMillisecond)->Iterations(2);

// The peer: the lightest read of the same service over the same connection.
void BM_PeerLightCall(benchmark::State &state)
{
    PreviewSandbox &s = sandbox();
    for (auto _ : state) {
        qint32 defaultId = 0;
        benchmark::DoNotOptimize(s.send->GetInboundAddresses(s.token, defaultId).size());
    }
}
BENCHMARK(BM_PeerLightCall)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
