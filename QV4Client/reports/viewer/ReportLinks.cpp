/*
 * Turns the addresses of report links into plain values, and a drill-down link into the criteria
 * of a detail report, without touching a window or shared state. A paging link becomes a word and
 * then a page index inside the report; the other simple links yield a number or an address. A
 * drill link is first parsed into row indexes and a column, and the indexes are then followed down
 * the report's nested groups to build the conditions.
 */
#include "reports/viewer/ReportLinks.h"

using namespace QVWebServices;

namespace {

// A decimal number as the whole text; ok false otherwise.
qint32 decimal(const QString &text, bool *ok)
{
    return text.trimmed().toInt(ok, 10);
}

} // namespace

TrackingPageLink trackingPageLink(const QUrl &url, const QString &reportFolder)
{
    if (!url.isLocalFile() || reportFolder.isEmpty())
        return TrackingPageLink::None;
    const QString target = url.toLocalFile().toLower();
    const QString folder = reportFolder.toLower();
    static const std::pair<const char *, TrackingPageLink> words[] = {{"first", TrackingPageLink::First},
                                                                      {"prev", TrackingPageLink::Prev},
                                                                      {"next", TrackingPageLink::Next},
                                                                      {"last", TrackingPageLink::Last}};
    for (const auto &[word, link] : words) {
        // The whole path must match, so the folder needs its closing slash and a file such as
        // first.htm is no paging link.
        if (target == folder + QLatin1String(word))
            return link;
    }
    return TrackingPageLink::None;
}

qint32 trackingPageAfter(TrackingPageLink link, qint32 page, qint32 pageSize, qint32 count)
{
    // Page indexes start at 0, so 100 records of 50 give (100 - 1) / 50 = 1 as the last page and
    // 101 give 2; with no records or no page size it is 0.
    const qint32 last = pageSize > 0 && count > 0 ? (count - 1) / pageSize : 0;
    qint32 next = page;
    switch (link) {
    case TrackingPageLink::First:
        next = 0;
        break;
    case TrackingPageLink::Prev:
        next = page - 1;
        break;
    case TrackingPageLink::Next:
        next = page + 1;
        break;
    case TrackingPageLink::Last:
        next = last;
        break;
    case TrackingPageLink::None:
        break;
    }
    // Prev on page 0 gives -1 and comes back as 0; None passes through here too, so a page beyond
    // the last is pulled back.
    return std::clamp(next, 0, last);
}

qint32 detailsLinkRow(const QString &address)
{
    const QLatin1String word("details:");
    const qsizetype at = address.indexOf(word);
    if (at < 0)
        return -1;
    bool ok = false;
    const qint32 row = decimal(address.mid(at + word.size()), &ok);
    // A negative number is returned as it was read, so callers must test for row >= 0.
    return ok ? row : 0;
}

QString creativeViewAddress(const QString &address)
{
    QString rest = address;
    rest.remove(QLatin1String("view:"));
    const QUrl url(rest, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return rest;
}

qint32 qvclickEventId(const QString &address)
{
    const QLatin1String word("qvclick:");
    const qsizetype at = address.indexOf(word);
    if (at < 0)
        return -1;
    bool ok = false;
    const qint32 id = decimal(address.mid(at + word.size()), &ok);
    return ok ? id : -1;
}

// For drill:2,0,3 the path becomes 2, 0 and the column 3. One bad or negative part ends the parse
// with valid still false, though totalsRow may be set, so valid must be tested first.
DrillLink parseDrillLink(const QString &address)
{
    DrillLink link;
    link.totalsRow = address.contains(QLatin1String("drillt:"));
    QString rest = address;
    rest.remove(QLatin1String("drill:"));
    rest.remove(QLatin1String("drillt:"));
    const QStringList parts = rest.split(QLatin1Char(','));
    QList<qint32> numbers;
    for (const QString &part : parts) {
        bool ok = false;
        const qint32 n = decimal(part, &ok);
        if (!ok || n < 0)
            return link;
        numbers.append(n);
    }
    if (numbers.isEmpty())
        return link;
    link.column = numbers.takeLast();
    link.path = numbers;
    link.valid = true;
    return link;
}

std::shared_ptr<QVSummaryReportCriteria>
drillDownCriteria(const DrillLink &link, const QVSummaryReportCriteria &summaryCriteria,
                  const ArrayOfQVRGroup &reportGroups, const QVReportGroup *result,
                  const ArrayOfInt &creativeIds, const ArrayOfInt &userIds,
                  const std::shared_ptr<QVRDateRange> &range)
{
    if (!link.valid)
        return nullptr;
    auto criteria = std::make_shared<QVSummaryReportCriteria>();
    criteria->CreativeIDs = creativeIds;
    criteria->UserIDs = userIds;
    if (range)
        criteria->DateRanges.append(std::make_shared<QVRDateRange>(*range));
    criteria->Groups = summaryCriteria.Groups;

    // The last row index of a totals-row link gives no condition: path 2, 0 then yields one
    // condition, for row 2.
    const qsizetype levels = link.totalsRow ? link.path.size() - 1 : link.path.size();
    const QVReportGroup *level = result;
    for (qsizetype i = 0; i < levels; ++i) {
        // A link that names a row the report does not have drills into nothing.
        if (!level || link.path[i] >= level->SubGroups.size() || i >= summaryCriteria.Groups.size())
            return nullptr;
        const auto &row = level->SubGroups[link.path[i]];
        const auto &group = summaryCriteria.Groups[i];
        if (!row || !group)
            return nullptr;
        auto condition = std::make_shared<QVRGroupCriteria>();
        condition->Operand1 = std::make_shared<QVRGroup>();
        condition->Operand1->GroupType = group->GroupType;
        // Rows of these group types are matched by their name, all others by their ID written as
        // text.
        const bool named = group->GroupType == QVRGroupType::QVGT_VARIABLE ||
                           group->GroupType == QVRGroupType::QVGT_FIELD ||
                           group->GroupType == QVRGroupType::QVGT_DOMAIN;
        if (group->GroupType == QVRGroupType::QVGT_VARIABLE || group->GroupType == QVRGroupType::QVGT_FIELD)
            condition->Operand1->Parameter =
                i < reportGroups.size() && reportGroups[i] ? reportGroups[i]->Parameter : group->Parameter;
        condition->Operator = QVSQLOperator::QVSQ_EQUAL;
        condition->Operand2.append(named ? row->Name : QString::number(row->ID));
        // Each condition says how it joins the one after it, so with two levels the first carries
        // AND and the last NONE.
        condition->Combine = i + 1 < levels ? QVCombine::QVCM_AND : QVCombine::QVCM_NONE;
        criteria->GroupCriteria.append(condition);
        level = row->SubGroup.get();
    }
    return criteria;
}
