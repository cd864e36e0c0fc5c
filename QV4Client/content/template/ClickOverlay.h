#pragma once

#include "server/QVWebServices.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

// The click-statistics page of the preview: the share of recipients who clicked each tracked link of
// the template being modified, drawn over the links by the server's overlay scripts.

struct ClickReport
{
    std::shared_ptr<QVWebServices::QVReportGroup> report;
    // A placeholder 0, then the counted actions; entry i belongs to report column i.
    QVWebServices::ArrayOfInt EventIDs;
    // The counted view actions (their names contain "Viewed: "), by action ID.
    QMap<qint32, QString> EventNames;
};

// The criteria of the click report over the creative's actions (in the server's order) for the
// template: one column of view counts, then one column per tracked action.
std::shared_ptr<QVWebServices::QVSummaryReportCriteria>
clickReportCriteria(const QVWebServices::ArrayOfQVEvent &events, qint32 creativeId, qint32 templateId,
                    const QVWebServices::ArrayOfInt &deploymentIds,
                    const std::shared_ptr<QVWebServices::QVRDateRange> &dateRange,
                    QVWebServices::ArrayOfInt &eventIds, QMap<qint32, QString> &eventNames);

// Asks the server for the click summary of the session's template (NewTemplateID) of the current
// creative; no date range counts the last month. Server faults reach the caller.
ClickReport RunClickReport(const QVWebServices::ArrayOfInt &deploymentIds,
                           const std::shared_ptr<QVWebServices::QVRDateRange> &dateRange);

// The percentages as the script's object text (JSON: every name and number a string, text that could
// end the script block escaped).
QString clickOverlayObject(const QVWebServices::QVReportGroup *report,
                           const QVWebServices::ArrayOfInt &eventIds, const QMap<qint32, QString> &eventNames,
                           const QString &templateName);

// The page with the script block and the overlay scripts of the server put into its head. The scripts
// are referenced only when scriptBase is an https address; otherwise the page comes back unchanged,
// with no scripts of the server run. The page carries a script policy with a nonce of its own, so
// that of all its scripts only those put in here run; a page without a head or html tag comes back
// unchanged.
std::optional<QString> BuildClickOverlay(const QVWebServices::QVReportGroup *report,
                                         const QVWebServices::ArrayOfInt &eventIds, const QString &html,
                                         const QMap<qint32, QString> &eventNames, const QString &templateName,
                                         const QString &scriptBase);
