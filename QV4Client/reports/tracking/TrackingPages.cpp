/*
 * Builds the report page and the details page as lists of HTML lines and saves such a list to a
 * file. For the report page a caller takes a TrackingLookups from the session, fills a
 * TrackingPage and passes both to trackingPageLines; detailsPageLines needs only the message's
 * details. Both use the same helpers for row shades, dates and escaping. T returns text that is
 * already escaped, so raw values go through esc once and T's results must not go through it again.
 */
#include "reports/tracking/TrackingPages.h"

#include "server/QVUtils.h"

#include "foundation/Translate.h"

#include <QLocale>
#include <QSaveFile>
#include <QUrl>

using namespace QVWebServices;

namespace {

const QLatin1String
    tableLine("<table align=\"center\" border=\"1\" bordercolor=\"#111111\" style=\"border-collapse: "
              "collapse; font-family: Tahoma; font-size: 8pt\" cellpadding=\"3\" cellspacing=\"0\" "
              "width=\"500\">");

// Picks a row's shade by whether k is even or odd, so neighbouring rows differ as long as the
// caller counts k up by one.
QString C(qsizetype k)
{
    return k % 2 == 0 ? QStringLiteral("#EDEDED") : QStringLiteral("F5F5F5");
}

// A translated phrase of the tracking form, escaped for the page.
QString T(const char *text, const char *key)
{
    return TranslatePhrase("frmMsgTracking", key, QString::fromLatin1(text)).toHtmlEscaped();
}

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// Each name is escaped before the caller joins them, so the list can be written straight into a
// cell and must not be escaped again.
QStringList escaped(const QStringList &texts)
{
    QStringList out;
    out.reserve(texts.size());
    for (const QString &text : texts)
        out.append(esc(text));
    return out;
}

// Percent-encodes everything in the address but unreserved characters and "@". A "?" in it becomes
// %3F, so it stays part of the address and cannot start a list of mail headers.
QString mailtoHref(const QString &email)
{
    return esc(QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(email, "@")));
}

// The link is "view:", the content URL, "?" and the message ID. The ID is percent-encoded in full
// and so holds no "?" itself: the last "?" of the link is the one before the ID. The outer esc is
// for the href attribute, where an "&" of the URL has to be written as an entity.
QString viewHref(const QString &contentUrl, const QString &messageId)
{
    return esc(QStringLiteral("view:") + QString::fromLatin1(QUrl(contentUrl).toEncoded()) +
               QLatin1Char('?') + QString::fromLatin1(QUrl::toPercentEncoding(messageId)));
}

void pagingRow(QStringList &lines, const TrackingPage &page)
{
    // Widened to 64 bits so that p * s cannot overflow, and to one type so that std::min accepts
    // both arguments.
    const qint64 p = page.pageIndex, s = page.pageSize, n = page.recordCount;
    lines << QStringLiteral("<tr><td colspan=\"4\" align=\"right\">");
    if (p != 0) {
        lines << QStringLiteral("<a href=\"first\">") + T("<< First", "frmstring8") +
                     QStringLiteral("</a>&nbsp;&nbsp;");
        lines << QStringLiteral("<a href=\"prev\">") + T("< Previous", "frmstring9") +
                     QStringLiteral("</a>&nbsp;&nbsp;");
    }
    // The page index counts from 0 and the shown results from 1. With 120 records and 50 to a
    // page, index 2 gives "101 - 120", as min(150, 120) cuts the last page short.
    lines << T("Results", "frmstring12") + QLatin1Char(' ') + QString::number(p * s + 1) +
                 QStringLiteral(" - ") + QString::number(std::min(p * s + s, n)) + QLatin1Char(' ') +
                 T("of", "frmstring31") + QLatin1Char(' ') + QString::number(n) +
                 QStringLiteral("&nbsp;&nbsp;");
    // True while records remain after this page: with 120 records, index 1 ends at 100 and gets
    // the links, index 2 would end at 150 and does not.
    if (p * s + s < n) {
        lines << QStringLiteral("<a href=\"next\">") + T("Next >", "frmstring10") +
                     QStringLiteral("</a>&nbsp;&nbsp;");
        lines << QStringLiteral("<a href=\"last\"> ") + T("Last >>", "frmstring11") +
                     QStringLiteral("</a></td>");
    }
    lines << QStringLiteral("</tr>");
}

void criteriaTable(QStringList &lines, const TrackingCriteriaText &c)
{
    lines << tableLine;
    lines << QStringLiteral("<tr><td colspan=\"2\" bgcolor=\"#677998\"><font color=\"#FFFFFF\"><b>") +
                 T("Message Tracking Criteria", "frmstring13") + QStringLiteral(" (") +
                 T("Report Generated ", "frmstring14") + esc(trackingDateTime(c.generated)) +
                 QStringLiteral(")</b></font></td></tr>");
    lines << QStringLiteral("<tr bgcolor=\"") + C(0) +
                 QStringLiteral("\"><td valign=\"top\" align=\"right\">User(s):</td><td>");
    lines << escaped(c.userNames).join(QStringLiteral(", "));
    lines << QStringLiteral("</td></tr>");
    lines << QStringLiteral("<tr bgcolor=\"") + C(1) +
                 QStringLiteral("\"><td valign=\"top\" align=\"right\">") + T("Creative(s)", "frmstring15") +
                 QStringLiteral(":</td><td>");
    // With allCreatives set the names are not listed at all, whatever creativeNames holds.
    lines << (c.allCreatives ? T("All Creatives", "allcreatives")
                             : escaped(c.creativeNames).join(QStringLiteral(", ")));
    lines << QStringLiteral("&nbsp;") << QStringLiteral("</td></tr>") << QStringLiteral("<br>");
    lines << QStringLiteral("<tr bgcolor=\"") + C(2) +
                 QStringLiteral("\"><td valign=\"top\" align=\"right\">") + T("Event(s)", "frmstring16") +
                 QStringLiteral(":</td><td>");
    lines << escaped(c.eventNames).join(QStringLiteral(", "));
    lines << QStringLiteral("</td></tr>");
    lines << QStringLiteral("<tr bgcolor=\"") + C(3) +
                 QStringLiteral("\"><td valign=\"top\" align=\"right\">") + T("Date Range", "frmstring17") +
                 QStringLiteral(":</td><td>") + esc(c.dateRange);
    lines << QStringLiteral("</td></tr>");
    lines << QStringLiteral("<tr bgcolor=\"") + C(4) +
                 QStringLiteral("\"><td valign=\"top\" align=\"right\">") +
                 T("Advanced Query", "frmstring23") + QStringLiteral(":</td><td>");
    // The query is raw text with what the user typed in it, so it is escaped here, while the
    // phrase comes escaped from T.
    lines << (c.advancedQuery.isEmpty() ? T("None", "frmstring25") : esc(c.advancedQuery));
    lines << QStringLiteral("</td></tr></table><br><br>");
}

void pageStart(QStringList &lines)
{
    lines << QStringLiteral("<html>") << QStringLiteral("<head><meta charset=\"utf-8\"></head>")
          << QStringLiteral("<body>");
}

} // namespace

// Copies the names out of the session into hashes, so that writing a page costs one lookup per ID
// instead of a search through the session's lists. Null entries are skipped, and the first entry
// with an ID wins.
TrackingLookups TrackingLookups::fromSession()
{
    const QVSession &s = Session();
    TrackingLookups lookups;
    for (const auto &category : s.ReportCreativeCategories) {
        if (!category)
            continue;
        for (const auto &creative : category->Creatives) {
            // A creative can stand in more than one category; it keeps the name it has in the
            // first.
            if (creative && !lookups.creativeNames.contains(creative->ID))
                lookups.creativeNames.insert(creative->ID, creative->Name);
        }
    }
    for (const auto &user : s.VisibleUsers) {
        if (user && !lookups.userNames.contains(user->ID))
            lookups.userNames.insert(user->ID, user->Name);
    }
    for (const auto &event : s.ReportCreativeEvents) {
        // Translated here once, so the page writers use eventNames as they are.
        if (event && !lookups.eventNames.contains(event->ID))
            lookups.eventNames.insert(event->ID, TranslateText(event->Name));
    }
    return lookups;
}

QString trackingDateTime(const QDateTime &value)
{
    // An invalid value gives an empty string, which leaves the cell blank.
    if (!value.isValid())
        return {};
    const QLocale locale;
    QString text = locale.toString(value.date(), QLocale::ShortFormat);
    // A time of exactly 00:00 counts as no time. A range from 00:00 to 23:59 is thus written with
    // a bare date at its start and a date and time at its end.
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(value.time(), QLocale::LongFormat);
    return text;
}

QStringList trackingPageLines(const TrackingPage &page, const TrackingLookups &lookups)
{
    QStringList lines;
    // A null record list gives a page with its criteria, paging rows and header but no result
    // rows.
    const qsizetype rows = page.records ? page.records->size() : 0;
    // Room for the fixed lines and the four lines of each record; this is only a capacity, not a
    // limit.
    lines.reserve(40 + rows * 4);
    pageStart(lines);
    criteriaTable(lines, page.criteria);
    lines << tableLine;
    pagingRow(lines, page);
    lines << QStringLiteral("<tr><td colspan=\"4\" bgcolor=\"#677998\"><font color=\"#FFFFFF\"><b>") +
                 T("Message Tracking Results", "frmstring2") + QStringLiteral("</b></font></td></tr>");
    const QString header = QStringLiteral("<tr><td bgcolor=\"#C4CBD7\">") + T("Date/Time", "frmstring3") +
                           QStringLiteral("</td><td bgcolor=\"#C4CBD7\">") + T("User", "frmstring4") +
                           QStringLiteral("</td><td bgcolor=\"#C4CBD7\">") + T("Email", "frmstring5") +
                           QStringLiteral("</td><td align=\"right\" bgcolor=\"#C4CBD7\">") +
                           T("Details", "frmstring6") + QStringLiteral("</td></tr>");
    lines << header;
    const QString details = T("Details", "frmstring6");
    // The actions' names in the order of the records' flags, found once for the page.
    QStringList flagNames;
    flagNames.reserve(page.detailEventIds.size());
    for (const qint32 id : page.detailEventIds)
        flagNames.append(esc(lookups.eventNames.value(id)));
    for (qsizetype i = 0; i < rows; ++i) {
        const auto &record = page.records->at(i);
        if (!record)
            continue;
        QStringList actions;
        // The flags and the requested actions are paired by position, so the shorter list sets the
        // end and neither is read past its last entry.
        const qsizetype flags = std::min(record->Events.size(), flagNames.size());
        for (qsizetype j = 0; j < flags; ++j) {
            // Flag j belongs to detailEventIds[j]: with IDs {6, 12} and flags {false, true} only
            // the name of 12 is listed. An ID without a known name is passed over, as its empty
            // text would leave a stray comma in the joined list.
            if (record->Events[j] && lookups.eventNames.contains(page.detailEventIds[j]))
                actions.append(flagNames[j]);
        }
        lines << QStringLiteral("<tr bgcolor=\"") + C(i) +
                     QStringLiteral("\"><td valign=\"top\" align=\"left\">") +
                     esc(trackingDateTime(record->Latest)) + QStringLiteral("<br><a href=\"") +
                     viewHref(page.contentUrl, record->MessageID) + QStringLiteral("\">") +
                     esc(lookups.creativeNames.value(record->CreativeID)) + QStringLiteral("</a></td>");
        lines << QStringLiteral("<td valign=\"top\" align=\"left\">") +
                     esc(lookups.userNames.value(record->SenderID)) + QStringLiteral("</td>");
        lines << QStringLiteral("<td valign=\"top\" align=\"left\"><a href=\"") +
                     mailtoHref(record->RecipientEmail) + QStringLiteral("\">") +
                     esc(record->RecipientEmail) + QStringLiteral("</a><br>") +
                     actions.join(QStringLiteral(", ")) + QStringLiteral("</td>");
        // The link carries the record's index in page.records, not a count of written rows. When
        // entry 1 is null and skipped, the next row still says "details:2".
        lines << QStringLiteral("<td valign=\"top\" align=\"right\"><a href=\"details:") +
                     QString::number(i) + QStringLiteral("\">") + details + QStringLiteral("</a></td></tr>");
    }
    pagingRow(lines, page);
    lines << QStringLiteral("</body>") << QStringLiteral("</html>");
    return lines;
}

QStringList detailsPageLines(const QVRMessageDetails &details)
{
    QStringList lines;
    pageStart(lines);
    lines << tableLine;
    lines << QStringLiteral("<tr><td colspan=\"2\" bgcolor=\"#677998\"><font color=\"#FFFFFF\"><b>") +
                 T("Message Details", "frmstring26") + QStringLiteral(":</b></font></td></tr>");
    // Without deployment info the date is invalid and the "Sent" cell stays empty.
    const QDateTime finished = details.DeploymentInfo ? details.DeploymentInfo->Finished : QDateTime();
    // The message's HTML is the sender's: it is shown inside a frame that runs no script, sends no
    // form and cannot reach the page around it.
    const QString html = QStringLiteral("<iframe sandbox=\"\" width=\"100%\" height=\"300\" srcdoc=\"") +
                         esc(details.HtmlTemplate) + QStringLiteral("\"></iframe>");
    // The pre element keeps the text's own line breaks, and pre-wrap lets long lines wrap inside
    // the cell.
    const QString text = QStringLiteral("<pre style=\"white-space: pre-wrap\">") + esc(details.TextTemplate) +
                         QStringLiteral("</pre>");
    // Each label brings its own closing td, since only some of them end in a colon; the loop below
    // must not add another. The values are escaped or built as HTML here and are written
    // unchanged.
    const std::pair<QString, QString> rows[] = {
        {T("Sent", "frmstring27") + QStringLiteral(":</td>"), esc(trackingDateTime(finished))},
        {T("To", "frmstring22") + QStringLiteral("</td>"),
         esc(details.ToAlias) + QStringLiteral("&nbsp;&lt;") + esc(details.ToEmail) + QStringLiteral("&gt;")},
        {T("From", "frmstring21") + QStringLiteral("</td>"),
         esc(details.FromAlias) + QStringLiteral("&nbsp;&lt;") + esc(details.FromEmail) +
             QStringLiteral("&gt;")},
        {T("HTML Content", "frmstring27") + QStringLiteral(":</td>"), html},
        {T("Text Content", "frmstring28") + QStringLiteral(":</td>"), text},
        {T("Unique Message ID", "frmstring29") + QStringLiteral(":</td>"), esc(details.MessageID)},
    };
    // The count runs on into the event log: the six rows here use 0 to 5 and the first logged
    // event uses 6, so the shades keep alternating.
    qsizetype r = 0;
    for (const auto &[label, value] : rows) {
        lines << QStringLiteral("<tr><td width=\"100\" align=\"right\" bgcolor=\"") + C(r) +
                     QStringLiteral("\">") + label;
        lines << QStringLiteral("<td bgcolor=\"") + C(r) + QStringLiteral("\">") + value +
                     QStringLiteral("</td></tr>");
        ++r;
    }
    lines << QStringLiteral("</table><br><br>") << tableLine;
    lines << QStringLiteral("<tr><td colspan=\"2\" bgcolor=\"#677998\"><font color=\"#FFFFFF\"><b>") +
                 T("Message Event Log", "frmstring30") + QStringLiteral(":</b></font></td></tr>");
    lines << QStringLiteral("<tr><td bgcolor=\"#C4CBD7\">") + T("Date/Time", "frmstring3") +
                 QStringLiteral("</td><td bgcolor=\"#C4CBD7\">") + T("Event(s)", "frmstring16") +
                 QStringLiteral("</td></tr>");
    for (const auto &entry : details.EventHistory) {
        if (!entry)
            continue;
        lines << QStringLiteral("<tr><td bgcolor=\"") + C(r) + QStringLiteral("\">") +
                     esc(trackingDateTime(entry->EventTime)) + QStringLiteral("</td>");
        lines << QStringLiteral("<td bgcolor=\"") + C(r) + QStringLiteral("\">") +
                     esc(TranslateText(entry->EventName)) + QStringLiteral("</td></tr>");
        ++r;
    }
    lines << QStringLiteral("</body>") << QStringLiteral("</html>");
    return lines;
}

bool writeReportLines(const QString &path, const QStringList &lines)
{
    // QSaveFile writes to a temporary file and puts it in place of the target on commit. Until
    // then an earlier page at this path stays whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray bytes;
    // Estimates the size to avoid regrowing the buffer: characters plus two for each CR LF, then
    // an eighth more for characters that need several bytes in UTF-8. 800 gives a reserve of 900;
    // longer text still fits, as the array grows.
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    bytes.reserve(size + size / 8);
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    // The commit runs only after a complete write. After a short write the file object is
    // destroyed uncommitted, which drops the temporary file and leaves the target as it was.
    return file.write(bytes) == bytes.size() && file.commit();
}
