#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

// The message-tracking pages as lines of HTML, written without a window. Every text from the server
// or the user is HTML-escaped and every address percent-encoded, so a name or an address cannot
// change the page; the pages are UTF-8 and say so.

// The criteria table's values, as the form shows its choice.
struct TrackingCriteriaText
{
    QDateTime generated;
    QStringList userNames;
    bool allCreatives = false;
    QStringList creativeNames;
    QStringList eventNames;
    QString dateRange;
    QString advancedQuery; // empty: none
};

// Names by ID, looked up once per record: the creatives of the report's categories, the users the
// reports may show, and the actions (translated).
struct TrackingLookups
{
    QHash<qint32, QString> creativeNames;
    QHash<qint32, QString> userNames;
    QHash<qint32, QString> eventNames;

    static TrackingLookups fromSession();
};

struct TrackingPage
{
    TrackingCriteriaText criteria;
    qint32 pageIndex = 0;
    qint32 pageSize = 50;
    qint32 recordCount = 0;
    const QVWebServices::ArrayOfQVDetailRecord *records = nullptr;
    // The actions the report was asked for, in the order the records' Events flags follow.
    QVWebServices::ArrayOfInt detailEventIds;
    QString contentUrl;
};

// A date and time as the pages write them: the short date, then the long time unless it is midnight.
QString trackingDateTime(const QDateTime &value);

// "mtreport.htm": the criteria table, the paging rows and one row of four cells per record.
QStringList trackingPageLines(const TrackingPage &page, const TrackingLookups &lookups);
// "details.htm": the message's headers and content (its HTML shown in a frame that runs nothing) and
// its event log.
QStringList detailsPageLines(const QVWebServices::QVRMessageDetails &details);

// Writes the lines as UTF-8, CR LF after each; false when the file could not be written.
bool writeReportLines(const QString &path, const QStringList &lines);
