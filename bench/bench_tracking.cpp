#include "reports/tracking/TrackingPages.h"

#include "server/QVUtils.h"
#include "server/WsReporting.h"
#include "server/soap/SoapCodec.h"

#include "server/QVWebServicesMessages.h"
#include "support/TestSoapServer.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

// Message tracking's hot paths.
// 1. A results page of 50 records, each flagged for 200 actions, whose creatives are found among
//    5,000 creatives in 100 categories: the names looked up once per page in hashes, the page built
//    and written. The peer finds each name by searching the lists, as a writer without lookups does.
// 2. The actions of 1,000 creatives asked in batches of 51, every batch's answer repeating the
//    system's actions that the others carry too, against the test server over 127.0.0.1. The peer is
//    one request for all 1,000 creatives, with no merging.
// The quick mode that ctest runs uses a tenth of the sizes.

using namespace QVWebServices;

namespace {

bool quick()
{
    static const bool q = std::getenv("QV_BENCH_QUICK") != nullptr;
    return q;
}

int sized(int n)
{
    return quick() ? std::max(1, n / 10) : n;
}

constexpr int systemActions = 13;

// The session as a run leaves it: categories with their creatives, the actions, the users and one
// page of records.
void fillSession(int creatives, int actions, int records)
{
    QVSession &s = Session();
    s.ReportCreativeCategories.clear();
    const int perCategory = 50;
    for (int c = 0; c < creatives / perCategory; ++c) {
        auto category = std::make_shared<QVRCreativeCategory>();
        category->ID = c + 1;
        category->Name = QStringLiteral("Category %1").arg(c + 1);
        for (int k = 0; k < perCategory; ++k) {
            auto creative = std::make_shared<QVRCreative>();
            creative->ID = c * perCategory + k + 1;
            creative->Name = QStringLiteral("Creative <%1>").arg(creative->ID);
            category->Creatives.append(creative);
        }
        s.ReportCreativeCategories.append(category);
    }
    s.ReportCreativeEvents.clear();
    s.DetailEventIDs.clear();
    for (int a = 0; a < actions; ++a) {
        auto event = std::make_shared<QVEvent>();
        event->ID = 1000 + a;
        event->Name = QStringLiteral("Action %1").arg(a);
        s.ReportCreativeEvents.append(event);
        s.DetailEventIDs.append(event->ID);
    }
    s.VisibleUsers.clear();
    for (int u = 1; u <= 20; ++u) {
        auto user = std::make_shared<QVRUser>();
        user->ID = u;
        user->Name = QStringLiteral("User %1").arg(u);
        s.VisibleUsers.append(user);
    }
    s.DetailRecords.clear();
    for (int r = 0; r < records; ++r) {
        auto record = std::make_shared<QVDetailRecord>();
        record->CreativeID = creatives - r * 97 % creatives; // spread, the last ones deep in the lists
        record->SenderID = 1 + r % 20;
        record->RecipientEmail = QStringLiteral("recipient.%1@mail%2.example").arg(r).arg(r % 300);
        record->MessageID = QStringLiteral("7001.%1.ab12cd34").arg(500000 + r);
        record->Latest = QDateTime(QDate(2026, 12, 1), QTime(9, r % 60));
        for (int a = 0; a < actions; ++a)
            record->Events.append((a + r) % 3 == 0);
        s.DetailRecords.append(record);
    }
    s.DetailRecordCount = 4321;
    s.DetailPageSize = 50;
}

TrackingPage pageFromSession()
{
    const QVSession &s = Session();
    TrackingPage page;
    page.pageIndex = 1;
    page.pageSize = s.DetailPageSize;
    page.recordCount = s.DetailRecordCount;
    page.records = &s.DetailRecords;
    page.detailEventIds = s.DetailEventIDs;
    page.contentUrl = QStringLiteral("http://127.0.0.1:8080/content/demo/");
    return page;
}

void BM_TrackingPage(benchmark::State &state)
{
    fillSession(sized(5000), sized(200), 50);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mtreport.htm"));
    qint64 bytes = 0;
    for (auto _ : state) {
        const TrackingLookups lookups = TrackingLookups::fromSession();
        const QStringList lines = trackingPageLines(pageFromSession(), lookups);
        if (!writeReportLines(path, lines))
            state.SkipWithError("not written");
        bytes = QFileInfo(path).size();
    }
    state.counters["page_bytes"] = double(bytes);
}

// The peer: every name found by a search of the session's lists, as the page needs it.
void BM_TrackingPage_SearchingPeer(benchmark::State &state)
{
    fillSession(sized(5000), sized(200), 50);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mtreport.htm"));
    const QVSession &s = Session();
    for (auto _ : state) {
        // A lookup table holding only what each row needs, found by searching.
        TrackingLookups lookups;
        for (const auto &record : s.DetailRecords) {
            for (const auto &category : s.ReportCreativeCategories) {
                for (const auto &creative : category->Creatives) {
                    if (creative->ID == record->CreativeID)
                        lookups.creativeNames.insert(creative->ID, creative->Name);
                }
            }
            for (const auto &user : s.VisibleUsers) {
                if (user->ID == record->SenderID)
                    lookups.userNames.insert(user->ID, user->Name);
            }
            for (qsizetype j = 0; j < record->Events.size(); ++j) {
                for (const auto &event : s.ReportCreativeEvents) {
                    if (event->ID == s.DetailEventIDs[j])
                        lookups.eventNames.insert(event->ID, event->Name);
                }
            }
        }
        const QStringList lines = trackingPageLines(pageFromSession(), lookups);
        if (!writeReportLines(path, lines))
            state.SkipWithError("not written");
    }
}

// The creatives' own two actions and the system's, as the reporting service answers a batch.
qv::test::HttpServerReply creativeEventsReply(const qv::test::RecordedRequest &request)
{
    const auto in = request.requestAs<QVReportingSoap::GetCreativeEventsRequest>();
    QVReportingSoap::GetCreativeEventsResponse out;
    for (int a = 0; a < systemActions; ++a) {
        auto event = std::make_shared<QVEvent>();
        event->ID = 1 + a;
        event->Name = QStringLiteral("System action %1").arg(a);
        event->System = true;
        out.result.append(event);
    }
    for (const qint32 creative : in.Creatives) {
        for (int k = 1; k <= 2; ++k) {
            auto event = std::make_shared<QVEvent>();
            event->ID = 1000 + creative * 10 + k;
            event->Name = QStringLiteral("Link %1 of creative %2").arg(k).arg(creative);
            out.result.append(event);
        }
    }
    return qv::test::TestSoapServer::responseReply(out);
}

struct EventsServer
{
    qv::test::TestSoapServer server;
    EventsServer()
    {
        server.on(QStringLiteral("GetCreativeEvents")).handle(creativeEventsReply);
        QVSession &s = Session();
        s.WebServiceBasePath = server.url() + QLatin1Char('/');
        s.CurrentUser.Token = QStringLiteral("bench-token");
        CreateReportingService();
        s.ReportCreativeIDs.clear();
        for (int c = 1; c <= sized(1000); ++c)
            s.ReportCreativeIDs.append(c);
    }
};

void BM_CreativeEventsInBatches(benchmark::State &state)
{
    EventsServer events;
    for (auto _ : state)
        WsGetReportCreativeEvents();
    const qsizetype expected = systemActions + 2 * Session().ReportCreativeIDs.size();
    if (Session().ReportCreativeEvents.size() != expected)
        state.SkipWithError("actions lost or repeated");
    state.counters["requests_per_run"] =
        double(events.server.requestCount(QStringLiteral("GetCreativeEvents"))) / double(state.iterations());
    state.counters["actions"] = double(Session().ReportCreativeEvents.size());
}

void BM_CreativeEvents_OneRequestPeer(benchmark::State &state)
{
    EventsServer events;
    QVSession &s = Session();
    qsizetype got = 0;
    for (auto _ : state)
        got = s.ReportingService->GetCreativeEvents(s.SessionToken(), s.ReportCreativeIDs).size();
    state.counters["actions"] = double(got);
}

} // namespace

BENCHMARK(BM_TrackingPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackingPage_SearchingPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreativeEventsInBatches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreativeEvents_OneRequestPeer)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
