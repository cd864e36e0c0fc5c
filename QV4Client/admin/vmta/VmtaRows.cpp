/*
 * Looks up display texts for VMTA rows and sorts those rows by a grid column. Sorting and
 * compareVmtaText fold text in the same way, so both agree on the order. The lookups use
 * QMap::value, which yields an empty result for an unknown ID and adds nothing to the map.
 */
#include "admin/vmta/VmtaRows.h"

#include <algorithm>
#include <numeric>
#include <vector>

using namespace QVWebServices;

QString VmtaTables::serverName(const QVVMTA &vmta) const
{
    const auto server = ServersByID.value(vmta.MTAServerID);
    return server ? server->Name : QString();
}

QString VmtaTables::setNames(qint32 vmtaId) const
{
    QStringList names;
    for (qint32 id : SetsByVMTA.value(vmtaId)) {
        const auto set = SetsByID.value(id);
        // An unknown set still takes its place as an empty name, so the result can be ", B".
        names.append(set ? set->Name : QString());
    }
    return names.join(QStringLiteral(", "));
}

namespace {

// Folds a to z onto A to Z so that plain code comparison of the folded texts gives the order.
QString foldKey(const QString &text)
{
    QString folded = text;
    for (QChar &c : folded) {
        // Upper case matters for the characters between Z and a: folded, "ab" comes before "a_",
        // since B is 66 and _ is 95.
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return folded;
}

} // namespace

int compareVmtaText(const QString &a, const QString &b)
{
    return QString::compare(foldKey(a), foldKey(b), Qt::CaseSensitive);
}

void sortVmtaRows(VmtaTables &tables, int column, qint32 setId)
{
    auto &rows = tables.VMTARows;
    const qsizetype count = rows.size();
    std::vector<qsizetype> order(count);
    std::iota(order.begin(), order.end(), 0);
    if (column == 0) {
        // Used rows get 0 and so come first; null rows count as unused.
        std::vector<char> unused(count);
        for (qsizetype i = 0; i < count; ++i)
            unused[i] = rows[i] && tables.uses(setId, rows[i]->ID) ? 0 : 1;
        std::sort(order.begin(), order.end(),
                  [&](qsizetype a, qsizetype b) { return unused[a] < unused[b]; });
    } else {
        std::vector<QString> keys(count);
        for (qsizetype i = 0; i < count; ++i) {
            const QVVMTA *vmta = rows[i].get();
            if (!vmta)
                continue;
            switch (column) {
            case 1:
                keys[i] = tables.serverName(*vmta);
                break;
            case 2:
                keys[i] = vmta->Name;
                break;
            case 3:
                keys[i] = vmta->IP;
                break;
            default: {
                // Here a separator follows the last name too, which affects the order: "A!, "
                // sorts before "A, ", although "A" alone would precede "A!".
                QString joined;
                for (qint32 id : tables.SetsByVMTA.value(vmta->ID)) {
                    const auto set = tables.SetsByID.value(id);
                    joined += (set ? set->Name : QString()) + QStringLiteral(", ");
                }
                keys[i] = joined;
            }
            }
            keys[i] = foldKey(keys[i]);
        }
        // Indexes are sorted, not rows, so keys[i] keeps belonging to rows[i]. Null rows have an
        // empty key and lead.
        std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
            return QString::compare(keys[a], keys[b], Qt::CaseSensitive) < 0;
        });
    }
    QList<std::shared_ptr<QVVMTA>> sorted;
    sorted.reserve(count);
    for (qsizetype i : order)
        sorted.append(rows[i]);
    rows = std::move(sorted);
}
