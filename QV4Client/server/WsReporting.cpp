/*
 * Fetches the data for summary and detail reports and manages their saved setups and custom
 * columns. Each report run is split in two: a Run function shows the status texts and hands a
 * silent Ws function to RunProcInThread, and that one makes the call and stores the result. Inputs
 * such as ReportCreativeIDs, SummaryCriteria, DetailEventIDs and DetailCriteria come from the
 * session and must be set beforehand. Creative events are gathered over several calls and merged
 * by ID through appendNewEvents.
 */
#include "server/WsReporting.h"

#include "server/QVUtils.h"
#include "server/WsCall.h"
#include "server/soap/SoapErrors.h"

#include "foundation/ThreadRunner.h"

#include <QSet>

using namespace QVWebServices;

namespace {

QVReportingSoap &reporting()
{
    return wsProxy(Session().ReportingService, "ReportingService");
}

// Appends the events whose ID the target does not hold yet, in their order; later duplicates drop out.
void appendNewEvents(ArrayOfQVEvent &target, const ArrayOfQVEvent &events)
{
    // With IDs 5 and 7 in the target and 7, 9, 9 and a null arriving, only the first 9 is
    // appended, giving 5, 7, 9. Null entries are skipped on both sides.
    QSet<qint32> known;
    for (const auto &event : target) {
        if (event)
            known.insert(event->ID);
    }
    for (const auto &event : events) {
        if (!event || known.contains(event->ID))
            continue;
        known.insert(event->ID);
        target.append(event);
    }
}

} // namespace

void WsGetEventURLs(qint32 EventID)
{
    wsCallInto(Session().EventURLs, WsCache::Releases, "frmstring141", QStringLiteral("Getting Event URLS"),
               "frmstring142", QStringLiteral("Received Event URLS"),
               [&](const QString &token) { return reporting().GetEventURLs(token, EventID); });
}

void WsGetReportCreativeCategories()
{
    // Keeps leaves the former categories usable when the request fails.
    wsCallInto(Session().ReportCreativeCategories, WsCache::Keeps, "frmstring141",
               QStringLiteral("Getting Event URLS"), "frmstring142", QStringLiteral("Received Event URLS"),
               [](const QString &token) { return reporting().GetCreativeCategories(token); });
}

void WsGetReportCreativeEvents()
{
    QVSession &s = Session();
    wsCall("frmstring169", QStringLiteral("Getting Creative Actions"), "frmstring170",
           QStringLiteral("Received Actions"), [&](const QString &token) {
               s.ReportCreativeEvents.clear();
               // The loop walks its own copy, so a change to ReportCreativeIDs during the calls
               // cannot shift the batch borders.
               const ArrayOfInt ids = s.ReportCreativeIDs;
               // The batch size must be positive or the loop would not advance. With a size of
               // 100, say, 250 IDs give starts 0, 100 and 200, and mid cuts the last batch to 50.
               for (qsizetype start = 0; start < ids.size(); start += ReportCreativeBatchSize) {
                   s.CreativeIDBatch = ids.mid(start, ReportCreativeBatchSize);
                   // Emptied before each request, so a batch whose answer cannot be read does not
                   // leave the previous batch's events here.
                   s.CreativeEventBatch.clear();
                   try {
                       // Only an unreadable answer is passed over. Any other exception ends the
                       // whole run, with the events of the finished batches still in
                       // ReportCreativeEvents.
                       s.CreativeEventBatch = reporting().GetCreativeEvents(token, s.CreativeIDBatch);
                   } catch (const qv::soap::EMalformedResponse &) {
                       // An answer that cannot be read costs only its own batch's actions.
                       continue;
                   }
                   appendNewEvents(s.ReportCreativeEvents, s.CreativeEventBatch);
               }
           });
}

// Asks only for creatives not seen before. With 4 known and rows for 4, 6, 6 and 8, the request
// carries 6 and 8, and KnownCreativeIDs ends as 4, 6, 8. The set makes the lookup quick, while the
// caller's list keeps the order.
void WsAddReportCreativeEvents(const ArrayOfQVDetailRecord &Rows, ArrayOfInt &KnownCreativeIDs)
{
    QSet<qint32> known(KnownCreativeIDs.cbegin(), KnownCreativeIDs.cend());
    ArrayOfInt collected;
    for (const auto &row : Rows) {
        if (!row || known.contains(row->CreativeID))
            continue;
        known.insert(row->CreativeID);
        collected.append(row->CreativeID);
        // The caller's list grows before the request is made, so these IDs count as known whatever
        // its outcome.
        KnownCreativeIDs.append(row->CreativeID);
    }
    // Rows that bring no new creative cost no server call.
    if (collected.isEmpty())
        return;
    QVSession &s = Session();
    // Null keys suppress both status texts. All collected IDs go in one request, without the
    // batching of WsGetReportCreativeEvents.
    const ArrayOfQVEvent events = wsCall(nullptr, {}, nullptr, {}, [&](const QString &token) {
        return reporting().GetCreativeEvents(token, collected);
    });
    // Adds to the events already gathered; nothing is cleared here.
    appendNewEvents(s.ReportCreativeEvents, events);
}

void WsGetCreativeSummaryColumns()
{
    QVSession &s = Session();
    wsCallInto(s.SummaryColumns, WsCache::Releases, "frmstring171",
               QStringLiteral("Getting Creative Columns"), "frmstring172",
               QStringLiteral("Received Creative Columns"), [&](const QString &token) {
                   // Without creatives the server is not asked and the proxy is not needed; the
                   // cache just ends up empty. The type is spelled out because both returns of the
                   // lambda must deduce the same one.
                   if (s.ReportCreativeIDs.isEmpty())
                       return ArrayOfQVSummaryColumn();
                   return reporting().GetCreativeSummaryColumns(token, s.ReportCreativeIDs);
               });
}

qint32 WsCreateSummaryColumn(const QString &Name, const QVSummaryColumn &Column, QVSummaryColumnFormat Format)
{
    return wsCall("frmstring173", QStringLiteral("Creating Complex Column"), "frmstring174",
                  QStringLiteral("Created Complex Column"), [&](const QString &token) {
                      // Only the Expression of Column is sent; the name and format come from the
                      // separate parameters.
                      return reporting().CreateSummaryColumn(token, Name, Column.Expression, Format);
                  });
}

void WsUpdateSummaryColumn(qint32 ColumnID, const QString &Name, const QVSummaryColumn &Column,
                           QVSummaryColumnFormat Format)
{
    wsCall("frmstring175", QStringLiteral("Update Complex Column"), "frmstring176",
           QStringLiteral("Updated Complex Column"), [&](const QString &token) {
               reporting().UpdateSummaryColumn(token, ColumnID, Name, Column.Expression, Format);
           });
}

void WsDeleteSummaryColumn(qint32 ColumnID)
{
    wsCall("frmstring177", QStringLiteral("Removing Complex Column"), "frmstring178",
           QStringLiteral("Removed Complex Column"),
           [&](const QString &token) { reporting().DeleteSummaryColumn(token, ColumnID); });
}

void RunSummaryReport()
{
    // The callable takes no token, so wsCall just runs it; WsSummaryReport fetches the token
    // itself. The completion text follows when RunProcInThread returns.
    wsCall("frmstring179", QStringLiteral("Getting Report"), "frmstring180",
           QStringLiteral("Received Report"), [] { RunProcInThread(WsSummaryReport); });
}

void WsSummaryReport()
{
    QVSession &s = Session();
    // The null keys leave the texts to RunSummaryReport. Keeps holds the former result until the
    // new one has arrived.
    wsCallInto(s.SummaryReportResult, WsCache::Keeps, nullptr, {}, nullptr, {},
               [&](const QString &token) { return reporting().SummaryReport(token, s.SummaryCriteria); });
}

void WsDeleteSummaryReport(qint32 ReportID)
{
    wsCall("frmstring184", QStringLiteral("Removing Report Setup"), "frmstring185",
           QStringLiteral("Report Setup Removed"),
           [&](const QString &token) { reporting().DeleteSummaryReport(token, ReportID); });
}

void WsGetSummaryReports()
{
    wsCallInto(Session().SummaryReports, WsCache::Releases, "frmstring186",
               QStringLiteral("Getting Report Setup"), "frmstring187",
               QStringLiteral("Received Report Setup"),
               [](const QString &token) { return reporting().GetSummaryReports(token); });
}

void WsGetVisibleUsers()
{
    wsCallInto(Session().VisibleUsers, WsCache::Releases, "frmstring188", QStringLiteral("Getting Users"),
               "frmstring189", QStringLiteral("Received Users"),
               [](const QString &token) { return reporting().GetVisibleUsers(token); });
}

void WsGetReportCreativeVariables()
{
    QVSession &s = Session();
    try {
        // Releases matters here: with Keeps, a swallowed error would leave the variables of the
        // previous creatives in the cache. Other exceptions still reach the caller.
        wsCallInto(s.ReportCreativeVariables, WsCache::Releases, "frmstring91",
                   QStringLiteral("Getting Creative Variables"), "frmstring92",
                   QStringLiteral("Received Creative Variables"), [&](const QString &token) {
                       if (s.ReportCreativeIDs.isEmpty())
                           return ArrayOfQVRVariable();
                       return reporting().GetCreativeVariables(token, s.ReportCreativeIDs);
                   });
    } catch (const qv::soap::EMalformedResponse &) {
        // The report goes on without variables: the cache was emptied before the call.
    }
}

void RunDetailReport()
{
    wsCall("frmstring179", QStringLiteral("Getting Report"), "frmstring180",
           QStringLiteral("Received Report"), [] { RunProcInThread(WsExecuteDetailReport); });
}

void WsExecuteDetailReport()
{
    QVSession &s = Session();
    // The cache is a record count, not a list. Keeps leaves the former count standing if the run
    // fails.
    wsCallInto(s.DetailRecordCount, WsCache::Keeps, nullptr, {}, nullptr, {}, [&](const QString &token) {
        return reporting().ExecuteDetailReport(token, s.DetailEventIDs, s.DetailCriteria);
    });
}

void WsReadDetailReport(qint32 Offset, qint32 Count)
{
    // The request carries no criteria, only the token and the page bounds, so it relies on
    // WsExecuteDetailReport having run first. Each page replaces the one before.
    wsCallInto(Session().DetailRecords, WsCache::Releases, "frmstring189",
               QStringLiteral("Getting Report Page"), "frmstring190", QStringLiteral("Received Report Page"),
               [&](const QString &token) { return reporting().ReadDetailReport(token, Offset, Count); });
}

void WsGetMessageDetails(qint32 DeploymentID, qint32 RecipientID)
{
    wsCallInto(Session().MessageDetails, WsCache::Releases, "frmstring191",
               QStringLiteral("Getting Message Details"), "frmstring192",
               QStringLiteral("Received Message Details"), [&](const QString &token) {
                   // The last argument is fixed at 0; callers have no way to choose it.
                   return reporting().GetMessageDetails(token, DeploymentID, RecipientID, 0);
               });
}
