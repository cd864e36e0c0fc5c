#pragma once

#include "server/QVWebServices.h"

#include <QString>

// The reporting service's call wrappers, used by quick totals, message tracking, delivery performance,
// the report viewer and the list query's event criteria. Each works on the session's ReportingService
// proxy (made by the window with CreateReportingService), fills its session cache and shows its status
// texts; failures reach the caller unchanged unless noted.

// EventURLs := the addresses of the action.
void WsGetEventURLs(qint32 EventID);
// ReportCreativeCategories := the creative categories with their creatives.
void WsGetReportCreativeCategories();

// The most creatives one GetCreativeEvents request of WsGetReportCreativeEvents carries.
inline constexpr int ReportCreativeBatchSize = 51;
// ReportCreativeEvents := the actions of the creatives in ReportCreativeIDs, each action once, asked
// in batches of ReportCreativeBatchSize. A batch whose answer cannot be read is left out and the
// others still count.
void WsGetReportCreativeEvents();
// Appends to ReportCreativeEvents the actions it lacks of the rows' creatives that are not in
// KnownCreativeIDs yet; those creatives are added to KnownCreativeIDs. One request at most, no status
// text.
void WsAddReportCreativeEvents(const QVWebServices::ArrayOfQVDetailRecord &Rows,
                               QVWebServices::ArrayOfInt &KnownCreativeIDs);

// SummaryColumns := the summary columns of ReportCreativeIDs; empty without asking when there are none.
void WsGetCreativeSummaryColumns();
// The new column's ID.
qint32 WsCreateSummaryColumn(const QString &Name, const QVWebServices::QVSummaryColumn &Column,
                             QVWebServices::QVSummaryColumnFormat Format);
void WsUpdateSummaryColumn(qint32 ColumnID, const QString &Name, const QVWebServices::QVSummaryColumn &Column,
                           QVWebServices::QVSummaryColumnFormat Format);
void WsDeleteSummaryColumn(qint32 ColumnID);

// Runs WsSummaryReport on a worker while the windows keep painting; its failure is raised here.
void RunSummaryReport();
// Worker body: SummaryReportResult := the summary report of SummaryCriteria.
void WsSummaryReport();

void WsDeleteSummaryReport(qint32 ReportID);
// SummaryReports := the saved report setups.
void WsGetSummaryReports();
// VisibleUsers := the users whose reports the user may see.
void WsGetVisibleUsers();
// ReportCreativeVariables := the variables of the creatives in ReportCreativeIDs; empty without asking
// when there are none. An answer that cannot be read leaves it empty, quietly and without the
// completion text.
void WsGetReportCreativeVariables();

// Runs WsExecuteDetailReport on a worker while the windows keep painting; its failure is raised here.
void RunDetailReport();
// Worker body: DetailRecordCount := the records of the detail report of DetailEventIDs and
// DetailCriteria, which the server keeps for WsReadDetailReport.
void WsExecuteDetailReport();
// DetailRecords := Count records of the detail report from Offset.
void WsReadDetailReport(qint32 Offset, qint32 Count);
// MessageDetails := the message the recipient got from the deployment.
void WsGetMessageDetails(qint32 DeploymentID, qint32 RecipientID);
