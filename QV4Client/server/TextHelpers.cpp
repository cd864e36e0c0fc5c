/*
 * Converts raw values into the words and dates shown to the user, picks a character set for an
 * HTML text and finds tree nodes by path. The schedule texts form a chain: the QDateTime overload
 * goes through DateTimeToValue to the double overload, which leans on the private format helpers.
 * DetectCharset is the one routine that changes shared state, as it fills the session's list of
 * encodings. The two FindTreeNodeByPath overloads walk in the same way and have to change
 * together.
 */
#include "server/TextHelpers.h"

#include "server/QVUtils.h"

#include "foundation/Translate.h"

#include "platform/Windows1252.h"

#include <QAbstractItemModel>
#include <QLocale>
#include <QRegularExpression>
#include <QTreeWidget>

#include <array>
#include <cmath>

namespace {

const QDate dateTimeEpoch(1899, 12, 30);
constexpr double msPerDay = 86400000.0;
// Compared exactly, which works because a whole number of days is exact in a double. Values below
// it mean a single run without a date.
constexpr double noDate = 2.0;

// The locale's long time without the zone name, which the workstation's long time never showed.
QString longTimeFormat(const QLocale &locale)
{
    // "h:mm:ss AP t" becomes "h:mm:ss AP": each t outside quotes goes, and trimming takes the
    // blank it leaves. A t inside quoted literal text stays.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        result.append(c);
    }
    return result.trimmed();
}

// The locale's short date with the year in four digits, as the workstation's short date has it.
QString shortDateFormat(const QLocale &locale)
{
    // The look-arounds demand exactly two y: "dd.MM.yy" becomes "dd.MM.yyyy", while a format that
    // already has "yyyy" is left alone.
    static const QRegularExpression shortYear(QStringLiteral("(?<!y)yy(?!y)"));
    QString format = locale.dateFormat(QLocale::ShortFormat);
    return format.replace(shortYear, QStringLiteral("yyyy"));
}

QString frequencyWord(const RecurrenceSchedule &schedule)
{
    switch (schedule.frequency) {
    case 0:
        return TranslateText(QStringLiteral("Daily"));
    case 1: {
        // The weekday is that of the start in local time, which can differ from the day in the
        // stored zone. The plural is formed before translation, so the phrase looked up is
        // "Mondays", not "Monday".
        const QDate day = schedule.startDate.toLocalTime().date();
        return TranslateText(QLocale().dayName(day.dayOfWeek(), QLocale::LongFormat) + u's');
    }
    case 2:
        return TranslateText(QStringLiteral("Monthly"));
    default:
        return {};
    }
}

} // namespace

bool TextToBool(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start).unicode() <= 32)
        ++start;
    while (end > start && text.at(end - 1).unicode() <= 32)
        --end;
    QString word = text.mid(start, end - start);
    // Only A to Z are lowered, by their distance of 32 to the small letters. The exception below
    // therefore quotes the trimmed, lowered word, not the original text.
    for (QChar &c : word) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    }
    if (word == u"true" || word == u"yes" || word == u"1" || word == u"y")
        return true;
    if (word.isEmpty() || word == u"false" || word == u"no" || word == u"0" || word == u"n")
        return false;
    throw EConvertError(QStringLiteral("could not cast \"%1\" to boolean (true/false).").arg(word));
}

QString DeploymentStatusText(int status)
{
    // The status is the index into this table, so the order of the entries is fixed: 0 is "Setup",
    // 5 "Sending", 10 "Failed". Both -1 and 11 fall outside and give "NA".
    static const struct
    {
        const char *key;
        const char *text;
    } names[] = {
        {"frmstring3", "Setup"},      {"frmstring4", "Queued"},
        {"frmstring5", "Scheduled"},  {"frmstring6", "Prefetching"},
        {"frmstring7", "Prefetched"}, {"frmstring8", "Sending"},
        {"frmstring9", "Paused"},     {"frmstring10", "Aborted"},
        {"frmstring1", "Completed"},  {"frmstring1", "Prefetch in Progress"},
        {"frmstring1", "Failed"},
    };
    if (status < 0 || status >= int(std::size(names)))
        return TranslatePhrase("frmDeployMan", "frmstring2", QStringLiteral("NA"));
    return TranslatePhrase("frmDeployMan", names[status].key, QString::fromLatin1(names[status].text));
}

// The whole part counts days and the digits after the point give the time of day, on both sides of
// the epoch: 06:00 on the day before it is -1 - 0.25 = -1.25.
double DateTimeToValue(const QDateTime &dateTime)
{
    const QDateTime local = dateTime.timeSpec() == Qt::LocalTime ? dateTime : dateTime.toLocalTime();
    const double days = double(dateTimeEpoch.daysTo(local.date()));
    const double fraction = double(local.time().msecsSinceStartOfDay()) / msPerDay;
    // Before the epoch the fraction still counts forward from midnight.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime DateTimeFromValue(double value)
{
    const double whole = std::trunc(value);
    // The absolute value mirrors DateTimeToValue: -1.25 gives day -1 and 0.25 of a day, 06:00.
    // Rounding to whole milliseconds absorbs the error of the division, and a fraction that rounds
    // up to a full day carries into the next one.
    const qint64 ms = qint64(std::llround(std::abs(value - whole) * msPerDay));
    return QDateTime(dateTimeEpoch.addDays(qint64(whole)), QTime(0, 0)).addMSecs(ms);
}

QString FormatScheduleText(const RecurrenceSchedule *schedule, double scheduleDate)
{
    const QLocale locale;
    if (!schedule) {
        // 2.0 gives "Not scheduled", 1.5 "Run Once", 36526.5 "Run Once: " with the date and noon,
        // and 36526.0 the date alone, since midnight counts as no time given.
        if (scheduleDate == noDate)
            return TranslateText(QStringLiteral("Not scheduled"));
        if (scheduleDate < noDate)
            return TranslateText(QStringLiteral("Run Once"));
        const QDateTime when = DateTimeFromValue(scheduleDate);
        QString text = locale.toString(when.date(), shortDateFormat(locale));
        if (when.time() != QTime(0, 0))
            text += u' ' + locale.toString(when.time(), longTimeFormat(locale));
        return TranslateText(QStringLiteral("Run Once")) + QStringLiteral(": ") + text;
    }
    // A recurrence ignores scheduleDate: the start supplies the time of day, the end only its
    // date.
    const QDateTime start = schedule->startDate.toLocalTime();
    const QDateTime end = schedule->endDate.toLocalTime();
    return frequencyWord(*schedule) + u' ' + TranslateText(QStringLiteral("at")) + u' ' +
           locale.toString(start.time(), QLocale::ShortFormat) + u' ' +
           TranslateText(QStringLiteral("ending")) + u' ' +
           locale.toString(end.date(), shortDateFormat(locale));
}

QString FormatScheduleText(const RecurrenceSchedule *schedule, const QDateTime &scheduleDate)
{
    // An invalid date becomes 0.0, which lies below noDate and so reads "Run Once" rather than
    // "Not scheduled".
    return FormatScheduleText(schedule, scheduleDate.isValid() ? DateTimeToValue(scheduleDate) : 0.0);
}

bool IsValidEmail(const QString &address)
{
    // \z, not $: an address followed by a line break is not an address.
    static const QRegularExpression pattern(
        QStringLiteral("^[-!#$%&'*+/0-9=?A-Z^_a-z{|}~](\\.?[-!#$%&'*+/0-9=?A-Z^_a-z{|}~])*"
                       "@[0-9a-zA-Z](-?[a-zA-Z0-9])*(\\.[0-9a-zA-Z](-?[a-zA-Z0-9])*)+\\z"));
    // Each optional dot or hyphen has to be followed by an allowed character, so doubled or
    // trailing ones fail. Letters outside ASCII fail too, and no length is checked.
    return pattern.match(address).hasMatch();
}

QString DetectCharsetName(const QString &html)
{
    static const QRegularExpression declaration(QStringLiteral("charset\\s*=\\s*['\"]?([a-z0-9_-]+)"),
                                                QRegularExpression::CaseInsensitiveOption |
                                                    QRegularExpression::MultilineOption);
    // The first declaration anywhere in the text wins, not just one in a meta tag; the name is
    // returned even if no such character set exists.
    const QRegularExpressionMatch match = declaration.match(html);
    if (match.hasMatch())
        return match.captured(1).toLower();
    for (const QChar c : html) {
        if (c.unicode() >= 0x80)
            return QStringLiteral("utf-8");
    }
    return QStringLiteral("windows-1252");
}

std::shared_ptr<QVWebServices::QVEncodingInfo> DetectCharset(const QString &html)
{
    QVSession &session = Session();
    // An empty answer from the server is not remembered as an answer: the next call asks again.
    // Once the list is filled, the service is no longer needed.
    if (session.AvailableEncodings.isEmpty()) {
        if (!session.CreativeBuilderService)
            throw std::logic_error("DetectCharset: the creative builder service is not made yet");
        session.AvailableEncodings =
            session.CreativeBuilderService->GetAvailableEncodings(session.SessionToken());
    }
    return DetectCharset(html, session.AvailableEncodings);
}

QString EscapeAngleBrackets(const QString &text, bool stripSlashAndDot)
{
    QString result = text;
    result.replace(u'<', QStringLiteral("&lt"));
    result.replace(u'>', QStringLiteral("&gt"));
    if (stripSlashAndDot) {
        // Removal comes after the replacements, whose "&lt" and "&gt" hold neither character:
        // "a<b/c.d" ends as "a&ltbcd". An "&" already in the text is left as it is.
        result.remove(u'/');
        result.remove(u'.');
    }
    return result;
}

QTreeWidgetItem *FindTreeNodeByPath(QTreeWidget *treeView, const QString &path)
{
    if (!treeView || path.isEmpty() || treeView->topLevelItemCount() == 0)
        return nullptr;
    QStringList parts = path.split(u'\\');
    // "A\B\item" leaves A and B to match, and "A\" leaves A itself. Without a backslash nothing is
    // left, the loop is skipped and the first root node set below is the answer.
    parts.removeLast();
    QTreeWidgetItem *parent = nullptr;
    QTreeWidgetItem *found = treeView->topLevelItem(0);
    for (const QString &part : parts) {
        // A null parent stands for the top level. Among siblings of equal text the first one is
        // taken, with no return to the others if a deeper part fails.
        const int count = parent ? parent->childCount() : treeView->topLevelItemCount();
        found = nullptr;
        for (int i = 0; i < count && !found; ++i) {
            QTreeWidgetItem *node = parent ? parent->child(i) : treeView->topLevelItem(i);
            if (node->text(0) == part)
                found = node;
        }
        if (!found)
            return nullptr;
        parent = found;
    }
    return found;
}

QModelIndex FindTreeNodeByPath(const QAbstractItemModel *model, const QString &path)
{
    if (!model || path.isEmpty() || model->rowCount() == 0)
        return {};
    QStringList parts = path.split(u'\\');
    parts.removeLast();
    QModelIndex parent;
    QModelIndex found = model->index(0, 0);
    for (const QString &part : parts) {
        // An invalid parent addresses the root rows. Rows are counted without fetchMore, so a
        // model that loads lazily is searched only as far as it is loaded.
        const int count = model->rowCount(parent);
        found = {};
        for (int i = 0; i < count && !found.isValid(); ++i) {
            const QModelIndex node = model->index(i, 0, parent);
            if (node.data(Qt::DisplayRole).toString() == part)
                found = node;
        }
        if (!found.isValid())
            return {};
        parent = found;
    }
    // A plain QModelIndex is valid only until the model changes, so callers should use it at once
    // or keep a QPersistentModelIndex.
    return found;
}
