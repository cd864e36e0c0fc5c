// Send wizard page 2 with 30 variables against the sandbox, every answer 50 ms late (5 ms with
// QV_BENCH_QUICK): one user action as the page runs it (store the setup, fetch the fields when the
// lists changed, build the rows with their combo values, read the setup back into them).
//
// Picking lists changes the lists each time, so the fields are fetched again for every variable
// type; switching the send-to mode keeps them. Each is measured with the independent calls (the
// fields per type, the combo values per row) made at once on workers, against the peer of the same
// calls made one after another, in the same run. The counters give the server calls per action.

#include "SandboxServer.h"
#include "SandboxState.h"

#include "platform/SystemFolders.h"
#include "sending/setup/StoredSetup.h"
#include "sending/wizard/SendRecipients.h"
#include "server/QVUtils.h"
#include "server/QVVersion.h"

#include "foundation/Sha1.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>

using namespace QVWebServices;
using qv::sandbox::SandboxServer;
using sendwizard::RecipientsServer;
using sendwizard::SendRecipients;

namespace {

constexpr int VariableCount = 30;

int callDelayMs()
{
    return qEnvironmentVariableIsSet("QV_BENCH_QUICK") ? 5 : 50;
}

// The session's calls made one after another.
class SequentialServer : public RecipientsServer
{
public:
    explicit SequentialServer(std::shared_ptr<RecipientsServer> inner) : m_inner(std::move(inner)) {}
    ArrayOfQVCompatibleField compatibleFields(QVVariableType type, const ArrayOfInt &ids) override
    {
        return m_inner->compatibleFields(type, ids);
    }
    ArrayOfQVComboValue comboValues(qint32 creative, qint32 variable) override
    {
        return m_inner->comboValues(creative, variable);
    }
    ArrayOfQVSAMList selectedLists(const ArrayOfInt &ids) override { return m_inner->selectedLists(ids); }
    ArrayOfQVSAMAttachment attachments() override { return m_inner->attachments(); }
    ArrayOfQVSAMList suppressionLists() override { return m_inner->suppressionLists(); }
    QByteArray storedSetup(const QString &name) override { return m_inner->storedSetup(name); }
    void storeSetup(const QString &name, const QByteArray &bytes) override
    {
        m_inner->storeSetup(name, bytes);
    }
    bool concurrent() const override { return false; }
    void prepare() override { m_inner->prepare(); }

private:
    std::shared_ptr<RecipientsServer> m_inner;
};

struct Page2Sandbox
{
    QTemporaryDir dir;
    std::unique_ptr<SandboxServer> server;
    QList<TSelList> twoLists;
    QList<TSelList> threeLists;

    Page2Sandbox()
    {
        SetFolderRoots({dir.path(), dir.path(), dir.path()});
        qv::sandbox::SandboxOptions options;
        options.passwords.insert(QStringLiteral("demo"), QStringLiteral("Bench-pass1"));
        server = std::make_unique<SandboxServer>(options);
        if (!server->start())
            qFatal("the sandbox did not start");
        QVSession &s = Session();
        s.WebServiceBasePath = server->basePath();
        s.CurrentUser.Token =
            GetQVAuthenticateSoap(server->basePath())
                ->AuthenticateEx(QStringLiteral("demo"), HashText(QStringLiteral("Bench-pass1")), {}, false,
                                 QDateTime::currentDateTime(), QVPasswordFormat::QVPF_SHA1);
        CreateSendMessageService();
        CreateCreativeBuilderService();

        // The creative with the most variables, grown to 30 by copies of its own (combo values too).
        qint32 creativeId = 0;
        QList<qint32> listIds;
        server->withState([&](qv::sandbox::SandboxState &state) {
            for (auto it = state.creativeVariables.cbegin(); it != state.creativeVariables.cend(); ++it) {
                if (!creativeId || it.value().size() > state.creativeVariables.value(creativeId).size())
                    creativeId = it.key();
            }
            ArrayOfQVVariable &variables = state.creativeVariables[creativeId];
            const ArrayOfQVVariable originals = variables;
            for (int i = 0; variables.size() < VariableCount; ++i) {
                auto copy = std::make_shared<QVVariable>(*originals.at(i % originals.size()));
                copy->ID = state.nextVariableId++;
                copy->Name += QStringLiteral(" %1").arg(i);
                state.sending.comboValues[copy->ID] =
                    state.sending.comboValues.value(originals.at(i % originals.size())->ID);
                variables.append(copy);
            }
            for (auto it = state.lists.cbegin(); it != state.lists.cend() && listIds.size() < 3; ++it) {
                if (!it.value().fieldIds.isEmpty())
                    listIds.append(it.key());
            }
        });
        if (listIds.size() < 3)
            qFatal("the demo data has fewer than three recipient lists");
        for (int i = 0; i < 3; ++i) {
            const TSelList list{listIds.at(i), QStringLiteral("List %1").arg(listIds.at(i))};
            if (i < 2)
                twoLists.append(list);
            threeLists.append(list);
        }
        s.CurrentCreative = std::make_shared<QVCreative>();
        s.CurrentCreative->ID = creativeId;
        s.CurrentCreative->Name = QStringLiteral("Bench creative");
        s.CurrentClient.Name = QStringLiteral("Bench");
        s.CreativeVariables = s.SendMessageService->GetCreativeVariables(s.SessionToken(), creativeId);
        if (s.CreativeVariables.size() != VariableCount)
            qFatal("the creative does not have 30 variables");
        server->setCallDelay(callDelayMs());
    }
};

Page2Sandbox &sandbox()
{
    static Page2Sandbox instance;
    return instance;
}

// The rebuild cycle of one action: store, fields (when the lists changed), rows, read back.
void runAction(SendRecipients &page, const QList<TSelList> &lists, const SendRecipients::SetupPlace &place)
{
    Session().SelectedLists = lists;
    page.SaveMessageSetup(place);
    page.LoadMappableFields(lists);
    page.clearRows();
    page.buildRows(Session().CreativeVariables);
    page.applySetup(*page.readSetup(place, false, false), place);
}

// state.range(0): 1 picks other lists each time, 0 switches the mode with the same lists;
// state.range(1): 1 the calls at once, 0 one after another (the peer).
void BM_Page2Action(benchmark::State &state)
{
    Page2Sandbox &s = sandbox();
    const bool pickLists = state.range(0) != 0;
    std::shared_ptr<RecipientsServer> server = sendwizard::sessionRecipientsServer();
    if (state.range(1) == 0)
        server = std::make_shared<SequentialServer>(server);
    SendRecipients page(server);
    page.SendToLists = true;
    const SendRecipients::SetupPlace place{
        GetConfigsFolder(QString()), QStringLiteral("Bench"), QStringLiteral("Bench creative"), {}};
    page.buildRows(Session().CreativeVariables);
    runAction(page, s.twoLists, place);
    s.server->resetCallCounts();
    bool three = false;
    for (auto _ : state) {
        if (pickLists)
            three = !three;
        runAction(page, three ? s.threeLists : s.twoLists, place);
    }
    int calls = 0;
    const auto counts = s.server->callCounts();
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        calls += it.value();
    state.counters["calls_per_action"] =
        benchmark::Counter(double(calls), benchmark::Counter::kAvgIterations);
    state.counters["field_fetches"] = benchmark::Counter(
        double(counts.value(QStringLiteral("GetCompatibleFields"))), benchmark::Counter::kAvgIterations);
    state.counters["combo_fetches"] = benchmark::Counter(
        double(counts.value(QStringLiteral("GetVariableComboValues"))), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Page2Action)
    ->ArgNames({"pick_lists", "concurrent"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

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
