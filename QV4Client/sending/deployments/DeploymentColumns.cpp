/*
 * Turns a deployment record and a column's entry number into a caption, a cell text and a sort
 * key. The entry number ties everything together: it indexes the catalogue and is repeated in the
 * switches of dateOf, numberOf and deploymentCellText, so a column that is added or moved must be
 * changed in all of them. Text and sort key are made separately, which lets a column show
 * formatted text and still sort by its raw value. Dates go through dateKey both for sorting and
 * for deciding whether they count as empty.
 */
#include "sending/deployments/DeploymentColumns.h"

#include "sending/deployments/DeploymentCriteria.h"

#include "server/TextHelpers.h"

#include "foundation/Translate.h"

#include <QLocale>

#include <algorithm>

namespace qvws = QVWebServices;

namespace {

using S = DeploySortStyle;

// Duplicates Suppressed is a count like its neighbours and sorts as one.
const DeployColumnInfo catalogue[DeployColumnCount] = {
    {"ID", "frmstring45", 30, 10, S::Numeric},
    {"Creative Category", "frmstring23", 120, 100, S::Alphabetic},
    {"Creative", "frmstring24", 120, 100, S::Alphabetic},
    {"Name", "frmstring25", 50, 50, S::Alphabetic},
    {"Lists", "frmstring26", 80, 80, S::Alphabetic},
    {"Username", "frmstring27", 80, 80, S::Alphabetic},
    {"From Email", "frmstring28", 120, 100, S::Alphabetic},
    {"From Alias", "frmstring29", 80, 80, S::Alphabetic},
    {"To Email", "frmstring30", 120, 100, S::Alphabetic},
    {"To Alias", "frmstring31", 120, 100, S::Alphabetic},
    {"Reply to", "frmstring32", 80, 80, S::Alphabetic},
    {"Subject", "frmstring33", 200, 100, S::Alphabetic},
    {"Created", "frmstring34", 80, 80, S::Date},
    {"Modified", "frmstring35", 80, 80, S::Date},
    {"Started", "frmstring36", 80, 80, S::Date},
    {"Finished", "frmstring37", 80, 80, S::Date},
    {"Scheduled", "frmstring38", 80, 80, S::Date},
    {"Processed", "frmstring39", 55, 55, S::Numeric},
    {"List Total", "frmstring46", 50, 10, S::Numeric},
    {"List Suppressed", "frmstring47", 50, 10, S::Numeric},
    {"Event Suppressed", "frmstring48", 50, 10, S::Numeric},
    {"Health Suppressed", "frmstring49", 50, 10, S::Numeric},
    {"Recipient Suppressed", "frmstring50", 50, 10, S::Numeric},
    {"Field Suppressed", "frmstring51", 50, 10, S::Numeric},
    {"Submitted", "frmstring40", 55, 55, S::Numeric},
    {"Queued", "frmstring41", 80, 80, S::Numeric},
    {"%Done", "frmstring42", 48, 48, S::Percent},
    {"Throttle", "frmstring43", 50, 50, S::Numeric},
    {"Status", "frmstring44", 80, 80, S::Alphabetic},
    {"Mailer Errors", "frmstring52", 50, 10, S::Numeric},
    {"Delivery Context", "frmstring53", 50, 10, S::Alphabetic},
    {"Recurrence", nullptr, 80, 50, S::Alphabetic},
    {"Duplicates Suppressed", nullptr, 50, 10, S::Numeric},
};

// Days after 1899-12-30 up to which a date stands for none (the server's empty dates arrive as 0).
constexpr double EmptyDateLimit = 3.0;

QString longTimeFormat(const QLocale &locale)
{
    // The locale's long time without the zone name, which the workstation never showed.
    QString result;
    bool quoted = false;
    for (const QChar c : locale.timeFormat(QLocale::LongFormat)) {
        // Quoted parts of a format are literal text, so a "t" inside them is kept; only an
        // unquoted "t" stands for the zone. A doubled quote flips the flag twice and leaves it as
        // it was.
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        result.append(c);
    }
    // Dropping the zone leaves its separating space behind: "h:mm:ss AP t" becomes "h:mm:ss AP "
    // and is trimmed here.
    return result.trimmed();
}

QString shortDateFormat(const QLocale &locale)
{
    // Four-digit years, as the workstation's short date has them.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // The check keeps a format that already has four digits from being doubled to eight letters;
    // "M/d/yy" becomes "M/d/yyyy".
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

// The members must stay in this order: date and time are initialised from locale, which therefore
// has to be built first.
struct DateFormats
{
    QLocale locale;
    QString date = shortDateFormat(locale);
    QString time = longTimeFormat(locale);
};

const DateFormats &dateFormats()
{
    // The default locale is set once at start-up; asking it per cell costs more than the cell.
    thread_local DateFormats formats;
    // Each thread has its own copy, so no lock is needed. The two formats are worked out again
    // only when the default locale differs from the one they were made for.
    if (formats.locale != QLocale()) {
        formats.locale = QLocale();
        formats.date = shortDateFormat(formats.locale);
        formats.time = longTimeFormat(formats.locale);
    }
    return formats;
}

double dateKey(const QDateTime &value)
{
    if (!value.isValid())
        return 0.0;
    const double days = DateTimeToValue(value);
    // Small and negative values collapse to 0, so every empty date sorts alike: 2.5 gives 0, while
    // 45292.25 (1 January 2024, 06:00) is kept.
    return days > EmptyDateLimit ? days : 0.0;
}

QDateTime dateOf(const qvws::QVDeployment &d, int entry)
{
    switch (entry) {
    case 12:
        return d.Created;
    case 13:
        return d.Modified;
    case 14:
        return d.Started;
    case 15:
        return d.Finished;
    case 16:
        return d.Schedule;
    default:
        return {};
    }
}

// Covers the count columns, the ID and the percentage. Entries without a number of their own give
// 0, among them 27, whose value is text and is handled by throttleKey.
qint64 numberOf(const qvws::QVDeployment &d, int entry)
{
    switch (entry) {
    case 0:
        return d.ID;
    case 17:
        return d.Total;
    case 18:
        return d.ListTotal;
    case 19:
        return d.ListSuppressed;
    case 20:
        return d.EventSuppressed;
    case 21:
        return d.HealthSuppressed;
    case 22:
        return d.RecipientSuppressed;
    case 23:
        return d.FieldSuppressed;
    case 24:
        return d.Sent;
    case 25:
        return d.Queued;
    case 26:
        return d.PercentDone;
    case 29:
        return d.MailerSubmissionError;
    case 32:
        return d.DuplicatesSuppressed;
    default:
        return 0;
    }
}

// The throttle comes as the server formats it; it sorts by the number it starts with.
double throttleKey(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    // Takes the leading digits and points, with a minus sign allowed only in first place: "500 per
    // hour" yields "500".
    while (end < trimmed.size() &&
           (trimmed.at(end).isDigit() || trimmed.at(end) == u'.' || (end == 0 && trimmed.at(end) == u'-')))
        ++end;
    bool ok = false;
    const double value = trimmed.left(end).toDouble(&ok);
    // A text with no leading number, or one such as "1.2.3" that does not parse, sorts as 0.
    return ok ? value : 0.0;
}

} // namespace

const DeployColumnInfo &deployColumnInfo(int entry)
{
    // An entry out of range is pulled to the nearest end, so -1 gives the ID column and no read
    // leaves the table.
    return catalogue[std::clamp(entry, 0, DeployColumnCount - 1)];
}

QString deployColumnCaption(int entry)
{
    const DeployColumnInfo &info = deployColumnInfo(entry);
    const QString caption = QString::fromLatin1(info.caption);
    return info.key ? TranslatePhrase("frmDeployMan", info.key, caption) : TranslateText(caption);
}

bool deployColumnHidesEmptyDate(int entry)
{
    // Started, Finished and Scheduled. deploymentCellText lists the same three entries in its own
    // switch, so the two must be kept in step.
    return entry == 14 || entry == 15 || entry == 16;
}

bool isEmptyDeploymentDate(const QDateTime &value)
{
    return dateKey(value) == 0.0;
}

QString deploymentDateText(const QDateTime &value)
{
    if (!value.isValid())
        return {};
    const DateFormats &formats = dateFormats();
    // Converted before formatting, so both the day shown and the midnight test below use local
    // time: 23:00 UTC in a zone one hour ahead shows as the next day without a time.
    const QDateTime local = value.timeSpec() == Qt::LocalTime ? value : value.toLocalTime();
    QString text = formats.locale.toString(local.date(), formats.date);
    if (local.time() != QTime(0, 0))
        text += u' ' + formats.locale.toString(local.time(), formats.time);
    return text;
}

QString deploymentCellText(const qvws::QVDeployment &d, int entry)
{
    switch (entry) {
    case 1:
        return d.CreativeCategoryName;
    case 2:
        return d.CreativeName;
    case 3:
        return d.Name;
    case 4:
        return d.ListNames;
    case 5:
        return d.UserName;
    case 6:
        return d.FromEmail;
    case 7:
        return d.FromAlias;
    case 8:
        return d.ToEmail;
    case 9:
        return d.ToAlias;
    case 10:
        return d.ReplyTo;
    case 11:
        return d.Subject;
    case 12:
    case 13:
        return deploymentDateText(dateOf(d, entry));
    case 14:
    case 15:
    case 16: {
        // Unlike Created and Modified above, these dates leave the cell blank when empty.
        const QDateTime value = dateOf(d, entry);
        return isEmptyDeploymentDate(value) ? QString() : deploymentDateText(value);
    }
    case 26:
        return QString::number(d.PercentDone) + u'%';
    case 27:
        return d.Throttle;
    case 28:
        return DeploymentStatusText(d.Status);
    case 30:
        return d.DCInfo;
    case 31:
        return FormatScheduleText(d.RecurrenceSchedule, d.Schedule);
    default:
        // The remaining entries are plain counts and the ID; an unknown entry shows "0".
        return QString::number(numberOf(d, entry));
    }
}

DeploySortKey deploymentSortKey(const qvws::QVDeployment &d, int entry)
{
    // Must come before the switch: the catalogue calls this column numeric, but numberOf has no
    // case for it and would make all rows equal.
    if (entry == 27)
        return throttleKey(d.Throttle);
    switch (deployColumnInfo(entry).sort) {
    case S::Date:
        return dateKey(dateOf(d, entry));
    case S::Numeric:
    case S::Percent:
        return numberOf(d, entry);
    case S::Alphabetic:
        break;
    }
    return deploymentCellText(d, entry);
}

int compareDeploySortKeys(const DeploySortKey &a, const DeploySortKey &b)
{
    // Keys of one column hold the same type, so this matters only for mixed keys. It orders
    // integers before doubles before texts, and it guards the std::get calls below, which throw on
    // another type.
    if (a.index() != b.index())
        return int(a.index()) - int(b.index());
    if (const auto *x = std::get_if<qint64>(&a)) {
        const qint64 y = std::get<qint64>(b);
        // Compared rather than subtracted, since a 64-bit difference could overflow or be cut when
        // narrowed to int.
        return *x < y ? -1 : (*x > y ? 1 : 0);
    }
    if (const auto *x = std::get_if<double>(&a)) {
        const double y = std::get<double>(b);
        return *x < y ? -1 : (*x > y ? 1 : 0);
    }
    return std::get<QString>(a).compare(std::get<QString>(b), Qt::CaseInsensitive);
}
