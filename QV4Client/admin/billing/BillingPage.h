#pragma once

#include "server/QVWebServices.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

// One chosen tree record: a client set or a client (exactly one of the two is set).
struct BillingRecord
{
    std::shared_ptr<QVWebServices::QVClientSet> set;
    std::shared_ptr<QVWebServices::QVClient> client;
};

// The billing page for the chosen records in tree order and the server's deployments: per client
// its creatives, sub-total, total and seats; per set the totals of the clients written under it.
// Every text is HTML-escaped; lines end in CR LF.
QString BillingPageHtml(const QList<BillingRecord> &selection,
                        const QVWebServices::ArrayOfQVClientDeployments &deployments, const QDateTime &from,
                        const QDateTime &to);

// Writes the page as UTF-8 to fileName, overwriting it; throws std::runtime_error when it cannot.
void WriteBillingReport(const QList<BillingRecord> &selection,
                        const QVWebServices::ArrayOfQVClientDeployments &deployments, const QDateTime &from,
                        const QDateTime &to, const QString &fileName);
