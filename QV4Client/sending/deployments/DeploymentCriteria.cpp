/*
 * Holds the deployment search criteria and the column choice in their stored forms and turns them
 * into what the server and the screen need. Criteria are written as a JSON object and read back
 * strictly, with defaults taking over when nothing usable is stored; from there they become either
 * a server request or a one-line summary. The column choice is kept as one byte per entry number,
 * and the same numbers select the server's field. Writer and reader share the member names and
 * range names defined at the top, so changing one makes criteria already stored unreadable or
 * alters their meaning.
 */
#include "sending/deployments/DeploymentCriteria.h"

#include "server/TextHelpers.h"

#include "foundation/Json.h"
#include "foundation/Translate.h"

#include <algorithm>
#include <cmath>

namespace qvws = QVWebServices;

namespace {

const QString FilteringType = QStringLiteral("Filtering Type");
const QString ExcludeOneOff = QStringLiteral("Filtering Exclude One-Off");
const QString ScheduledDate = QStringLiteral("Search By Scheduled Date");
const QString DateRange = QStringLiteral("Date Range");
const QString DateStart = QStringLiteral("Date Start");
const QString DateEnd = QStringLiteral("Date End");

// Days since 1899-12-30 of 1 January 100 and 31 December 9999: the calendar the stored numbers may
// name; anything beyond is not a date.
constexpr double FirstDay = -657434.0;
constexpr double LastDay = 2958465.0;

// Used by both the writer and the reader, so the stored words cannot drift apart. None has no word
// and gives an empty string.
QString rangeName(DeploymentCriteria::Range range)
{
    switch (range) {
    case DeploymentCriteria::Range::Week:
        return QStringLiteral("week");
    case DeploymentCriteria::Range::Month:
        return QStringLiteral("month");
    case DeploymentCriteria::Range::Year:
        return QStringLiteral("year");
    case DeploymentCriteria::Range::User:
        return QStringLiteral("user");
    case DeploymentCriteria::Range::None:
        break;
    }
    return {};
}

// Null both when the member is missing and when it has another type, so callers need a single
// test.
const TJSONbase *member(const TJSONbase &object, const QString &name, JsonDataType type)
{
    const TJSONbase *node = object.GetField(name);
    return node && node->GetDataType() == type ? node : nullptr;
}

// A stored date-time number (an integer or a float) as its day.
std::optional<QDate> storedDay(const TJSONbase &object, const QString &name)
{
    const TJSONbase *node = object.GetField(name);
    if (!node)
        return std::nullopt;
    // Both number types are accepted, so a date stored as a whole number, such as 45292, reads as
    // well as 45292.5.
    double value = 0;
    if (node->GetDataType() == JsonDataType::Integer)
        value = double(node->GetValue().toLongLong());
    else if (node->GetDataType() == JsonDataType::Float)
        value = node->GetValue().toDouble();
    else
        return std::nullopt;
    // Before the epoch the time of day counts back from the day: 1 January 100 at 23:59 is -657434.999.
    if (!std::isfinite(value) || value <= FirstDay - 1 || value >= LastDay + 1)
        return std::nullopt;
    // The time of day is dropped here and put back by deploymentRangeStart and deploymentRangeEnd.
    // An end of 1 January 2024 is written as about 45292.9993 and reads back as that same day.
    const QDate day = DateTimeFromValue(value).date();
    if (!day.isValid())
        return std::nullopt;
    return day;
}

} // namespace

DeploymentCriteria defaultDeploymentCriteria()
{
    return DeploymentCriteria{};
}

QDateTime deploymentRangeStart(const QDate &from)
{
    return QDateTime(from, QTime(0, 0));
}

QDateTime deploymentRangeEnd(const QDate &to)
{
    // With the start at 00:00, a range whose two dates are equal still covers that day up to
    // 23:59.
    return QDateTime(to, QTime(23, 59));
}

QByteArray deploymentCriteriaToJson(const DeploymentCriteria &criteria)
{
    TJSONobject object;
    object.AddInteger(FilteringType, criteria.filter);
    object.AddBoolean(ExcludeOneOff, criteria.excludeOneOffs);
    object.AddBoolean(ScheduledDate, criteria.searchByScheduledDate);
    if (criteria.range != DeploymentCriteria::Range::None)
        object.AddString(DateRange, rangeName(criteria.range));
    // The dates are written only for a user range, the one case in which the reader asks for them.
    if (criteria.range == DeploymentCriteria::Range::User) {
        object.AddFloat(DateStart, DateTimeToValue(deploymentRangeStart(criteria.from)));
        object.AddFloat(DateEnd, DateTimeToValue(deploymentRangeEnd(criteria.to)));
    }
    QByteArray bytes;
    object.GetTextBytes(bytes);
    return bytes;
}

// Reads all or nothing: a missing or mistyped required member gives nullopt, never half-filled
// criteria. A filter number out of range or an unknown range name is tolerated and becomes no
// selection.
std::optional<DeploymentCriteria> deploymentCriteriaFromJson(QByteArrayView json)
{
    std::unique_ptr<TJSONbase> document;
    try {
        document = ParseJSON(json);
    } catch (const TJSONError &) {
        // Text that does not parse is reported like any other unusable input, so callers need not
        // catch anything.
        return std::nullopt;
    }
    if (!document || document->GetDataType() != JsonDataType::Object)
        return std::nullopt;

    const TJSONbase *filter = member(*document, FilteringType, JsonDataType::Integer);
    const TJSONbase *oneOffs = member(*document, ExcludeOneOff, JsonDataType::Boolean);
    const TJSONbase *scheduled = member(*document, ScheduledDate, JsonDataType::Boolean);
    if (!filter || !oneOffs || !scheduled)
        return std::nullopt;
    // The writer leaves the range out only when none was selected, which reads back as none.
    const TJSONbase *range = document->GetField(DateRange);
    if (range && range->GetDataType() != JsonDataType::String)
        return std::nullopt;

    DeploymentCriteria criteria;
    // A combo box given an index beyond its items selects nothing.
    const qint64 index = filter->GetValue().toLongLong();
    // The range is tested on the 64-bit number before narrowing; 4294967296 cut to an int first
    // would become 0 and pass as a valid index.
    criteria.filter =
        index >= 0 && index <= DeploymentCriteria::AllDeployments ? int(index) : DeploymentCriteria::NoFilter;
    criteria.excludeOneOffs = oneOffs->GetValue().toBool();
    criteria.searchByScheduledDate = scheduled->GetValue().toBool();
    // Compared exactly: "Week" selects no range.
    const QString name = range ? range->GetValue().toString() : QString();
    criteria.range = DeploymentCriteria::Range::None;
    for (auto candidate : {DeploymentCriteria::Range::Week, DeploymentCriteria::Range::Month,
                           DeploymentCriteria::Range::Year, DeploymentCriteria::Range::User}) {
        // An absent, empty or unknown name matches no candidate, so the range stays None.
        if (name == rangeName(candidate))
            criteria.range = candidate;
    }
    if (criteria.range == DeploymentCriteria::Range::User) {
        const std::optional<QDate> from = storedDay(*document, DateStart);
        const std::optional<QDate> to = storedDay(*document, DateEnd);
        // A user range needs both ends; one missing or invalid date rejects the whole document,
        // not just the range.
        if (!from || !to)
            return std::nullopt;
        criteria.from = *from;
        criteria.to = *to;
    }
    return criteria;
}

DeploymentCriteria deploymentCriteriaOrDefaults(QByteArrayView json)
{
    if (json.isEmpty())
        return defaultDeploymentCriteria();
    // Nothing stored and something unreadable end the same way, so the caller always receives
    // usable criteria and is not told which case it was.
    return deploymentCriteriaFromJson(json).value_or(defaultDeploymentCriteria());
}

DeploymentRequest deploymentRequest(const DeploymentCriteria &criteria)
{
    DeploymentRequest request;
    // The range object is made for every request, even when no range is selected, so dateRange is
    // never null.
    request.dateRange = std::make_shared<qvws::QVRDateRange>();
    switch (criteria.range) {
    case DeploymentCriteria::Range::Week:
        request.dateRange->RangeType = qvws::QVRDateRangeType::QVDT_WEEKTODATE;
        break;
    case DeploymentCriteria::Range::Month:
        request.dateRange->RangeType = qvws::QVRDateRangeType::QVDT_MONTHTODATE;
        break;
    case DeploymentCriteria::Range::Year:
        request.dateRange->RangeType = qvws::QVRDateRangeType::QVDT_YEARTODATE;
        break;
    case DeploymentCriteria::Range::User:
        request.dateRange->RangeType = qvws::QVRDateRangeType::QVDT_BETWEEN;
        // Only a user range carries dates; the to-date ranges send just their type.
        request.dateRange->Date1 = deploymentRangeStart(criteria.from);
        request.dateRange->Date2 = deploymentRangeEnd(criteria.to);
        break;
    case DeploymentCriteria::Range::None:
        // No selected range is sent as QVDT_BEFORE, with both dates left as the new object has
        // them.
        request.dateRange->RangeType = qvws::QVRDateRangeType::QVDT_BEFORE;
        break;
    }
    // The single filter choice becomes three separate flags: AllDeployments sets all of them,
    // ActiveDeployments only the first, and NoFilter none.
    const bool all = criteria.filter == DeploymentCriteria::AllDeployments;
    request.active = all || criteria.filter == DeploymentCriteria::ActiveDeployments;
    request.scheduled = all || criteria.filter == DeploymentCriteria::ScheduledDeployments;
    request.completed = all || criteria.filter == DeploymentCriteria::CompletedDeployments;
    request.excludeOneOffs = criteria.excludeOneOffs;
    request.searchByScheduledDate = criteria.searchByScheduledDate;
    return request;
}

QString deploymentCriteriaSummary(const DeploymentCriteria &criteria)
{
    const auto phrase = [](const char *key, const char *text) {
        return TranslatePhrase("frmDeployMan", key, QString::fromLatin1(text));
    };
    // Each optional part brings its own trailing comma, so the filter phrase must come last. A
    // week range without one-offs reads "Current Criteria: Week to Date, Excluding One-Offs,
    // Active Deployments".
    QString text = phrase("frmstring13", "Current Criteria") + QStringLiteral(": ");
    switch (criteria.range) {
    case DeploymentCriteria::Range::Week:
        text += phrase("frmstring14", "Week to Date") + QStringLiteral(", ");
        break;
    case DeploymentCriteria::Range::Month:
        text += phrase("frmstring15", "Month to Date") + QStringLiteral(", ");
        break;
    case DeploymentCriteria::Range::Year:
        text += phrase("frmstring16", "Year to Date") + QStringLiteral(", ");
        break;
    case DeploymentCriteria::Range::User:
        text += phrase("frmstring17", "User Defined Range") + QStringLiteral(", ");
        break;
    case DeploymentCriteria::Range::None:
        break;
    }
    if (criteria.excludeOneOffs)
        text += phrase("frmstring18", "Excluding One-Offs") + QStringLiteral(", ");
    switch (criteria.filter) {
    case DeploymentCriteria::ActiveDeployments:
        text += phrase("frmstring19", "Active Deployments");
        break;
    case DeploymentCriteria::ScheduledDeployments:
        text += phrase("frmstring20", "Scheduled Deployments");
        break;
    case DeploymentCriteria::CompletedDeployments:
        text += phrase("frmstring21", "Completed Deployments");
        break;
    case DeploymentCriteria::AllDeployments:
        text += phrase("frmstring22", "All Deployments");
        break;
    default:
        break;
    }
    return text;
}

QList<int> defaultDeployColumns()
{
    // ID, Creative, Lists, Created, Processed, List Total, Submitted, %Done and Status, as
    // positions in the column catalogue.
    return {0, 2, 4, 12, 17, 18, 24, 26, 28};
}

QByteArray deployColumnsToBytes(const QList<int> &entries)
{
    QList<int> sorted = entries;
    // Sorting has to come first because std::unique removes only neighbouring duplicates. It also
    // makes equal choices give equal bytes, whatever order they were picked in.
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    QByteArray bytes;
    for (int entry : sorted) {
        // Entries outside the catalogue are dropped: {28, 2, 2, 40} is stored as the two bytes 2
        // and 28.
        if (entry >= 0 && entry < DeployColumnCount)
            bytes.append(char(entry));
    }
    return bytes;
}

QList<int> deployColumnsFromBytes(QByteArrayView bytes)
{
    bool chosen[DeployColumnCount] = {};
    for (char byte : bytes) {
        // Plain char may be signed, so a byte of 0xFF could otherwise become -1, pass the test
        // below and index in front of the array.
        const int entry = static_cast<unsigned char>(byte);
        if (entry < DeployColumnCount)
            chosen[entry] = true;
    }
    QList<int> entries;
    // Walking the flags in order returns the entries ascending and once each, even if the stored
    // bytes were unordered or repeated.
    for (int entry = 0; entry < DeployColumnCount; ++entry) {
        if (chosen[entry])
            entries.append(entry);
    }
    // A choice with no valid entry falls back to the defaults, so an empty list that was stored
    // does not come back empty.
    return entries.isEmpty() ? defaultDeployColumns() : entries;
}

qvws::QVDeploymentField deployColumnField(int entry)
{
    using F = qvws::QVDeploymentField;
    // Matched by position with the column catalogue, so both tables must be changed together;
    // entry 28, for example, is Status there and QVDF_STATUS here.
    static const F fields[DeployColumnCount] = {
        F::QVDF_ID,
        F::QVDF_CREATIVECATEGORYNAME,
        F::QVDF_CREATIVENAME,
        F::QVDF_NAME,
        F::QVDF_LISTNAMES,
        F::QVDF_USERNAME,
        F::QVDF_FROMEMAIL,
        F::QVDF_FROMALIAS,
        F::QVDF_TOEMAIL,
        F::QVDF_TOALIAS,
        F::QVDF_REPLYTO,
        F::QVDF_SUBJECT,
        F::QVDF_CREATED,
        F::QVDF_MODIFIED,
        F::QVDF_STARTED,
        F::QVDF_FINISHED,
        F::QVDF_SCHEDULE,
        F::QVDF_TOTAL,
        F::QVDF_LISTTOTAL,
        F::QVDF_LISTSUPPRESSED,
        F::QVDF_EVENTSUPPRESSED,
        F::QVDF_HEALTHSUPPRESSED,
        F::QVDF_RECIPIENTSUPPRESSED,
        F::QVDF_FIELDSUPPRESSED,
        F::QVDF_SENT,
        F::QVDF_QUEUED,
        F::QVDF_PERCENTDONE,
        F::QVDF_THROTTLE,
        F::QVDF_STATUS,
        F::QVDF_MAILERSUBMISSIONERROR,
        F::QVDF_DCINFO,
        F::QVDF_RECURRENCESCHEDULE,
        F::QVDF_DUPESUPPRESSED,
    };
    // The assertion stops a wrong entry in debug builds; where assertions are disabled, the clamp
    // below keeps the read inside the table.
    Q_ASSERT(entry >= 0 && entry < DeployColumnCount);
    return fields[std::clamp(entry, 0, DeployColumnCount - 1)];
}
