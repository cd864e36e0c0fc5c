/*
 * Builds the spam score report as an HTML page and writes it to disk. spamReportHtml collects
 * fragments in a list and joins them with CRLF: an introduction table, then a table with the score
 * and a row per broken rule. Translated phrases and server texts pass through esc on their way in,
 * and numbers first through spamReportNumber. writeSpamReport renders the page for the current
 * time and stores it as UTF-8, matching the charset the head declares.
 */
#include "sending/preview/SpamReportPage.h"

#include "foundation/Translate.h"

#include <QDir>
#include <QLocale>
#include <QSaveFile>

using namespace QVWebServices;

namespace {

QString t(const char *key, const char *text)
{
    return TranslatePhrase("frmPreviewMsg", key, QString::fromUtf8(text));
}

// Angle brackets, ampersands and double quotes become entities, so a rule's text is not taken for
// tags.
QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

// The preview window splits the finished page on this same sequence to fill its ReportLines.
const QString crlf = QStringLiteral("\r\n");

// Leaves the table open; the caller adds the rows.
QString tableStart()
{
    return QStringLiteral("<table width=\"100%\" style=\"border-collapse: collapse; font-family: Tahoma; "
                          "font-size: 8pt\" cellpadding=\"3\" cellspacing=\"0\"") +
           QStringLiteral(" align=\"center\" border=\"1\" bordercolor=\"#111111\"") + QStringLiteral(">") +
           crlf;
}

} // namespace

QString spamReportNumber(const QString &text)
{
    bool ok = false;
    const QLocale c = QLocale::c();
    double value = c.toDouble(text.trimmed(), &ok);
    // Formatting with up to 15 significant digits drops trailing zeros: 7.20 comes back as 7.2.
    if (ok)
        return QString::number(value, 'g', 15);
    QString withStop = text.trimmed();
    withStop.replace(QLatin1Char(','), QLatin1Char('.'));
    // Only a single comma without a full stop counts as a decimal comma: 0,50 is read as 0.50 and
    // returned as 0,5, while 1,2,3 goes back unchanged.
    if (text.count(QLatin1Char(',')) == 1 && !text.contains(QLatin1Char('.'))) {
        value = c.toDouble(withStop, &ok);
        if (ok)
            return QString::number(value, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
    }
    // The argument itself, including any surrounding spaces.
    return text;
}

QString spamReportHtml(const SAReport &report, const QDateTime &now)
{
    QStringList lines;
    lines << QStringLiteral("<html><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Type\" "
                            "content=\"text/html; charset=UTF-8\"/> </head>");
    lines << tableStart();
    lines << QStringLiteral("<tr>") + crlf + QStringLiteral("<td bgcolor=\"#677998\"") +
                 QStringLiteral("><font color=\"#FFFFFF\"><b>Spam Score Report:&nbsp;&nbsp;</b>") +
                 esc(QLocale::system().toString(now, QLocale::ShortFormat)) +
                 QStringLiteral("</font>&nbsp;") + QStringLiteral("</td>") + crlf + QStringLiteral("</tr>");
    // The introduction is translated in pieces, each under its own key; the pieces are joined with
    // spaces before escaping.
    const QStringList first = {
        t("frmstring8", "has run your message through over 800 of the most commonly"),
        t("frmstring9", "used Spam rules and generated a score indicating how likely it is your"),
        t("frmstring10", "message would be inadvertently classified as Spam.  Spam Score does a"),
        t("frmstring11", "header analysis, text analysis, and even checks blacklists.  While a"),
        t("frmstring12", "message with a score of 10 or more is highly likely to be filtered as"),
        t("frmstring13", "spam, some ISPs filter out messages with scores of 5 or more.")};
    const QStringList second = {
        t("frmstring14", "Below you will find your score and a listing of which rules were broken."),
        t("frmstring15", "It is nearly impossible to get a score of 0.  Use the Rule Descriptions"),
        t("frmstring16", "as a guideline to make changes to your message.  Remember, Spam Score is"),
        t("frmstring17", "an estimate of how likely it is your message will be classified as Spam,"),
        t("frmstring18", "not a guarantee that your message will not be filtered.")};
    lines << QStringLiteral("<tr>") + crlf +
                 QStringLiteral("<td width=\"100%\" bgcolor=\"#C4CBD7\" valign=\"top\"") +
                 QStringLiteral(">   <br>") + QString(76, QLatin1Char(' ')) + QStringLiteral("Spam Score ") +
                 esc(first.join(QLatin1Char(' '))) + QStringLiteral("<br><br>") +
                 esc(second.join(QLatin1Char(' '))) + QStringLiteral(" <br>&nbsp;</td>") + crlf;
    lines << QStringLiteral("</table><br><br>");
    lines << tableStart();
    lines << QStringLiteral("<tr>") + crlf + QStringLiteral("<td bgcolor=\"#677998\" colspan=\"3\"") +
                 QStringLiteral("><font color=\"#FFFFFF\"><b>") + esc(t("frmstring4", "Spam Score")) +
                 QStringLiteral(": <font size=\"4\">") + esc(spamReportNumber(report.score)) +
                 QStringLiteral("&nbsp;</b></font>&nbsp;") + QStringLiteral("</td>") + crlf +
                 QStringLiteral("</tr>");
    lines << QStringLiteral("<tr>") + crlf + QStringLiteral("<td bgcolor=\"#C4CBD7\"><b>") +
                 esc(t("frmstring5", "Points")) + QStringLiteral("</b></td>") +
                 QStringLiteral("<td bgcolor=\"#C4CBD7\"><b>") + esc(t("frmstring6", "Rule Broken")) +
                 QStringLiteral("</b></td>") + QStringLiteral("<td bgcolor=\"#C4CBD7\"><b>") +
                 esc(t("frmstring7", "Rule Description")) + QStringLiteral("</b></td></tr>");
    // Counts the rows written, not those received, so a skipped null entry does not upset the
    // alternation.
    int index = 0;
    for (const auto &row : report.Rows) {
        if (!row)
            continue;
        const QString colour = index % 2 == 0 ? QStringLiteral("#EDEDED") : QStringLiteral("E0E0E0");
        ++index;
        const QString cell = QStringLiteral("<td bgcolor=\"") + colour + QStringLiteral("\">");
        lines << QStringLiteral("<tr>") + cell + esc(spamReportNumber(row->points)) +
                     QStringLiteral("</td>") + cell + esc(row->rule) + QStringLiteral("</td>") + cell +
                     esc(row->desc) + QStringLiteral("</td></tr>");
    }
    lines << QStringLiteral("</html>");
    // Some fragments hold CRLFs of their own, so one entry of lines may be several lines of the
    // page.
    return lines.join(crlf) + crlf;
}

QString writeSpamReport(const SAReport &report, const QString &tempFolder)
{
    if (!QDir().mkpath(tempFolder))
        return {};
    const QString path = QDir(tempFolder).filePath(QStringLiteral("SAreport.htm"));
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves an earlier report as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(spamReportHtml(report, QDateTime::currentDateTime()).toUtf8());
    // A write error shows up here, as commit() then returns false.
    return file.commit() ? path : QString();
}
