#pragma once

#include "server/QVWebServices.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

// The links of the report pages, read without a window: paging and details of a message-tracking
// page, the tracked addresses and drill-down of a quick-totals page.

enum class TrackingPageLink
{
    None,
    First,
    Prev,
    Next,
    Last
};

// The paging word of a link as the browser reports it: the page's relative link resolved against the
// report folder (reportFolder ends with "/"), compared without regard to case.
TrackingPageLink trackingPageLink(const QUrl &url, const QString &reportFolder);

// The page a paging link leads to, from page of pageSize records out of count: never before the first
// page or after the last.
qint32 trackingPageAfter(TrackingPageLink link, qint32 page, qint32 pageSize, qint32 count);

// The row number after the first "details:" (0 when it is no number); -1 when the address has none.
qint32 detailsLinkRow(const QString &address);

// The address of a "view:" link with every "view:" taken out; empty unless that is an http or https
// address.
QString creativeViewAddress(const QString &address);

// The action ID after "qvclick:"; -1 when there is none or it is no number.
qint32 qvclickEventId(const QString &address);

// A quick-totals drill-down link: "drill:" (a cell) or "drillt:" (a totals row) followed by row
// indexes, one per grouping level, and last the position of the report column.
struct DrillLink
{
    bool valid = false;
    bool totalsRow = false;
    QList<qint32> path;
    qint32 column = -1;
};
DrillLink parseDrillLink(const QString &address);

// What a drill-down asks the detail report for: the quick-totals run's creatives, users and groups,
// the date range, and one equality condition per grouping level of the link's row (a totals-row
// link has one level less). Null when the link's path leaves the report's rows.
std::shared_ptr<QVWebServices::QVSummaryReportCriteria>
drillDownCriteria(const DrillLink &link, const QVWebServices::QVSummaryReportCriteria &summaryCriteria,
                  const QVWebServices::ArrayOfQVRGroup &reportGroups,
                  const QVWebServices::QVReportGroup *result, const QVWebServices::ArrayOfInt &creativeIds,
                  const QVWebServices::ArrayOfInt &userIds,
                  const std::shared_ptr<QVWebServices::QVRDateRange> &range);
