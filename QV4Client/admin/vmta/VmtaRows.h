#pragma once

#include "server/QVWebServices.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>

// The window's own copy of the platform's VMTAs and of which client sets use them.
struct VmtaTables
{
    QMap<qint32, std::shared_ptr<QVWebServices::QVMTAServer>> ServersByID;
    QMap<qint32, std::shared_ptr<QVWebServices::QVClientSet>> SetsByID;
    QMap<qint32, std::shared_ptr<QVWebServices::QVVMTA>> VMTAsByID;
    QMap<qint32, QList<qint32>> SetsByVMTA;
    QList<std::shared_ptr<QVWebServices::QVVMTA>> VMTARows;

    QString serverName(const QVWebServices::QVVMTA &vmta) const;
    // The names of the sets using the VMTA, joined by ", ".
    QString setNames(qint32 vmtaId) const;
    bool uses(qint32 setId, qint32 vmtaId) const { return SetsByVMTA.value(vmtaId).contains(setId); }
};

// Case-insensitive for A to Z only, by character code otherwise.
int compareVmtaText(const QString &a, const QString &b);

// Sorts the rows ascending by a grid column (0 the check box for the set, 1 server, 2 name, 3 IP,
// 4 set names). Each row's key is worked out once before sorting; equal keys keep no fixed order.
void sortVmtaRows(VmtaTables &tables, int column, qint32 setId);
