/*
 * Turns the chosen tree records and the server's deployments into one HTML table and saves it to
 * disk. A single pass over the selection opens a set when its record comes up, adds the figures of
 * the clients that follow to running sums, and closes the set with a totals block. This depends on
 * the selection being in tree order, with a set before its clients. The date range is only printed
 * in the heading: nothing here filters by it. WriteBillingReport builds the whole page in memory
 * before it touches the file.
 */
#include "admin/billing/BillingPage.h"

#include "foundation/Translate.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <stdexcept>

namespace {

// Uses the same phrase group as the billing window, so a key must not stand for different texts in
// the two files: the window has frmstring1, the page frmstring15 to frmstring24.
QString T(const char *text, const char *key)
{
    return TranslatePhrase("frmBilling", key, QString::fromUtf8(text));
}

QString esc(const QString &text)
{
    // toHtmlEscaped replaces angle brackets, ampersands and double quotes but leaves single quotes
    // alone, so the result suits cell text and not the single-quoted attributes written here.
    return text.toHtmlEscaped();
}

QString dateTimeText(const QDateTime &value)
{
    const QLocale locale;
    QString text = locale.toString(value.date(), QLocale::ShortFormat);
    // Midnight counts as a bare date: a value at 00:00 shows the date alone, one at 14:30 shows
    // date and time.
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(value.time(), QLocale::ShortFormat);
    return text;
}

// Month/day/year with the locale's own date separator.
QString startText(const QDateTime &value)
{
    QChar separator = QLatin1Char('/');
    // The separator is the first character of the short date format that is neither letter nor
    // space, so dd.MM.yyyy gives a dot. The order stays month, day, year whatever the locale: 5
    // March 2024 then reads 03.05.2024. The slash remains if the format has no such character.
    for (const QChar c : QLocale().dateFormat(QLocale::ShortFormat)) {
        if (!c.isLetter() && !c.isSpace()) {
            separator = c;
            break;
        }
    }
    const QDate date = value.date();
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(date.month()) + separator + two(date.day()) + separator +
           QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
}

const QString kSilverRow =
    QStringLiteral("<tr bgcolor='silver' style='FONT-FAMILY: Arial; FONT-SIZE: 10pt;'>");
const QString kGrayRow =
    QStringLiteral("<tr bgcolor=gray style='COLOR: white;FONT-FAMILY: Arial; FONT-SIZE: 10pt;'>");
const QString kEmptyRight = QStringLiteral("<td align=right></td>");

// Collects the page text. Rows are indented by one tab and cells by two, and a caller must close
// each row it opens, because nothing here tracks open tags.
class PageWriter
{
public:
    QString text;

    void line(const QString &s)
    {
        text += s;
        text += QLatin1String("\r\n");
    }
    void row(const QString &s) { line(QLatin1Char('\t') + s); }
    void cell(const QString &s) { line(QLatin1String("\t\t") + s); }
    void spacer()
    {
        row(QStringLiteral("<tr>"));
        cell(QStringLiteral("<td><br></td>"));
        row(QStringLiteral("</tr>"));
    }
    // A label in the first cell and a bold figure in the last.
    void figureRow(const QString &rowLine, const QString &label, const QString &value)
    {
        row(rowLine);
        cell(QStringLiteral("<td><b>") + esc(label) + QStringLiteral("</b></td>"));
        cell(kEmptyRight);
        cell(kEmptyRight);
        cell(QStringLiteral("<td align=right><b>") + value + QStringLiteral("</b>&nbsp;&nbsp;</td>"));
        row(QStringLiteral("</tr>"));
    }
};

} // namespace

QString BillingPageHtml(const QList<BillingRecord> &selection,
                        const QVWebServices::ArrayOfQVClientDeployments &deployments, const QDateTime &from,
                        const QDateTime &to)
{
    PageWriter w;
    // The declared charset must match the toUtf8 call in WriteBillingReport, or names with accents
    // would show wrongly.
    w.line(QStringLiteral("<meta charset=\"utf-8\">"));
    w.line(QStringLiteral("<center><font face=Arial color='navy'><b>") + esc(dateTimeText(from)) +
           QStringLiteral(" to ") + esc(dateTimeText(to)) + QStringLiteral("</b></font></center><br><br>"));
    w.line(QString());
    w.line(QStringLiteral("<div style='FONT-FAMILY: Arial; FONT-SIZE: 8pt;'>"));
    w.line(QString());
    w.line(QStringLiteral("<table width=100% border=0 cellpadding=2 cellspacing=0>"));

    // The set whose clients are being summed; null means no set is open, and clients are then
    // written without counting towards set totals.
    std::shared_ptr<QVWebServices::QVClientSet> openSet;
    qint64 setSent = 0, setPages = 0, setSeats = 0;

    // Needs an open set, since it reads the name through openSet. It ends by resetting openSet, so
    // the same totals cannot be written twice and later clients are not added to a closed set.
    const auto writeSetTotals = [&] {
        w.row(
            QStringLiteral("<tr bgcolor='black' style='COLOR: white;FONT-FAMILY: Arial; FONT-SIZE: 10pt;'>"));
        w.cell(QStringLiteral("<td><b>") + esc(openSet->Name) + QStringLiteral("</b></td>"));
        w.cell(kEmptyRight);
        w.cell(kEmptyRight);
        w.cell(QStringLiteral("<td align=right><b>") + esc(T("Totals", "frmstring15")) +
               QStringLiteral("</b>&nbsp;&nbsp;</td>"));
        w.row(QStringLiteral("</tr>"));
        const auto plainRow = [](const char *colour) {
            return QStringLiteral("<tr bgcolor='%1' style='FONT-FAMILY: Arial; FONT-SIZE: 10pt;'>")
                .arg(QLatin1String(colour));
        };
        w.figureRow(plainRow("#EEEEEE"), T("Sent", "frmstring16"), QString::number(setSent));
        w.figureRow(plainRow("#EEEEEE"), T("Web Pages Served", "frmstring17"), QString::number(setPages));
        w.figureRow(plainRow("#E2E2E2"), T("Seats", "frmstring23"), QString::number(setSeats));
        w.row(QStringLiteral("<tr bgcolor='black'>"));
        w.cell(QStringLiteral("<td width=320><br></td>"));
        for (int i = 0; i < 3; ++i)
            w.cell(kEmptyRight);
        w.row(QStringLiteral("</tr>"));
        w.spacer();
        openSet.reset();
    };

    for (const BillingRecord &record : selection) {
        if (record.set) {
            // A new set closes the one before it; its totals must be out before openSet and the
            // sums are replaced.
            if (openSet)
                writeSetTotals();
            openSet = record.set;
            w.row(QStringLiteral(
                "<tr bgcolor=black style='COLOR: white;FONT-FAMILY: Arial; FONT-SIZE: 10pt;'>"));
            w.cell(QStringLiteral("<td width=320><b>") + esc(openSet->Name) + QStringLiteral("</b></td>"));
            for (int i = 0; i < 3; ++i)
                w.cell(kEmptyRight);
            w.row(QStringLiteral("</tr>"));
            if (openSet->SASeats > 0) {
                w.row(kSilverRow);
                w.cell(QStringLiteral("<td width=320><b>") + esc(T("SysAdmin Seats", "frmstring18")) +
                       QStringLiteral("</b></td>"));
                w.cell(kEmptyRight);
                w.cell(kEmptyRight);
                w.cell(QStringLiteral("<td align=right><b>") + QString::number(openSet->SASeats) +
                       QStringLiteral("</b>&nbsp;&nbsp;</td>"));
                w.row(QStringLiteral("</tr>"));
            }
            w.spacer();
            setSent = 0;
            setPages = 0;
            // The seat sum starts from the set's own SysAdmin seats, not from zero: a set with
            // SASeats 2 and chosen clients of 3 and 5 seats ends at 10.
            setSeats = openSet->SASeats;
            continue;
        }
        const auto &client = record.client;
        if (!client)
            continue;
        // A client of another set ends the open one. With set 5 open, a client whose SetID is 1
        // first brings out the totals of set 5 and is then written on its own.
        if (openSet && client->SetID != openSet->ID)
            writeSetTotals();
        // The deployments are searched for this client's ID, so the page follows the order of the
        // selection and not that of the server, and entries for clients outside the selection are
        // left out.
        for (const auto &entry : deployments) {
            if (!entry || entry->ClientID != client->ID)
                continue;
            w.row(QStringLiteral(
                "<tr bgcolor=white style='COLOR: black;FONT-FAMILY: Arial; FONT-SIZE: 10pt;'>"));
            w.cell(QStringLiteral("<td width=320><b>") + esc(client->Name) + QStringLiteral("</b></td>"));
            w.cell(kEmptyRight);
            w.cell(kEmptyRight);
            w.row(QStringLiteral("</tr>"));
            w.row(kGrayRow);
            w.cell(QStringLiteral("<td width=320><b>") + esc(T("Creative", "frmstring19")) +
                   QStringLiteral("</b></td>"));
            w.cell(QStringLiteral("<td align=right><b>") + esc(T("Started", "frmstring20")) +
                   QStringLiteral("</b></td>"));
            w.cell(QStringLiteral("<td align=right><b>") + esc(T("Web Pages Served", "frmstring17")) +
                   QStringLiteral("</b></td>"));
            w.cell(QStringLiteral("<td align=right><b>") + esc(T("Sent", "frmstring16")) +
                   QStringLiteral("&nbsp;&nbsp;</b></td>"));
            w.row(QStringLiteral("</tr>"));
            // These sums cover one entry only and restart with the next; the set's sums carry on
            // across clients.
            qint64 sent = 0, pages = 0;
            qsizetype k = 0;
            for (const auto &deployment : entry->Deployments) {
                if (!deployment)
                    continue;
                // A deployment without a name still has figures to bill, so it keeps its row under
                // a bracketed placeholder.
                const QString name =
                    deployment->CreativeName.isEmpty()
                        ? QLatin1Char('[') + T("Creative Name Removed", "frmstring21") + QLatin1Char(']')
                        : deployment->CreativeName;
                // k counts the rows written, not the list positions, so a skipped null entry does
                // not break the striping: row 0 is #EEEEEE, row 1 #E2E2E2, row 2 #EEEEEE again.
                w.row(QStringLiteral("<tr bgcolor='") + QLatin1String(k % 2 == 0 ? "#EEEEEE" : "#E2E2E2") +
                      QStringLiteral("' style='FONT-FAMILY: Arial; FONT-SIZE: 10pt;'>"));
                w.cell(QStringLiteral("<td>") + esc(name) + QStringLiteral("</td>"));
                w.cell(QStringLiteral("<td align=right>") + esc(startText(deployment->Started)) +
                       QStringLiteral("</td>"));
                w.cell(QStringLiteral("<td align=right>") + QString::number(deployment->PagesServed) +
                       QStringLiteral("</td>"));
                w.cell(QStringLiteral("<td align=right>") + QString::number(deployment->Sent) +
                       QStringLiteral("&nbsp;&nbsp;</td>"));
                w.row(QStringLiteral("</tr>"));
                pages += deployment->PagesServed;
                sent += deployment->Sent;
                ++k;
            }
            w.row(kSilverRow);
            w.cell(QStringLiteral("<td><b>") + esc(T("SubTotal", "frmstring22")) +
                   QStringLiteral("</b></td>"));
            w.cell(kEmptyRight);
            w.cell(QStringLiteral("<td align=right><b>") + QString::number(pages) +
                   QStringLiteral("</b></td>"));
            w.cell(QStringLiteral("<td align=right><b>") + QString::number(sent) +
                   QStringLiteral("</b>&nbsp;&nbsp;</td>"));
            w.row(QStringLiteral("</tr>"));
            // Mails and pages are added into one figure: 100 sent and 20 pages served give 120.
            // The set totals keep the two apart.
            w.figureRow(kSilverRow, T("Total", "frmstring24"), QString::number(sent + pages));
            if (openSet) {
                setSent += sent;
                setPages += pages;
            }
        }
        // Seats belong to the client and not to a deployment entry, so they are written and summed
        // outside the loop above, once per client record.
        w.row(kGrayRow);
        w.cell(QStringLiteral("<td></td>"));
        w.cell(kEmptyRight);
        w.cell(kEmptyRight);
        w.cell(QStringLiteral("<td align=right><b>") + esc(T("Seats", "frmstring23")) +
               QStringLiteral("&nbsp;&nbsp;</b></td>"));
        w.row(QStringLiteral("</tr>"));
        w.figureRow(kSilverRow, T("Total", "frmstring24"), QString::number(client->Seats));
        if (openSet)
            setSeats += client->Seats;
        w.spacer();
    }
    // No record follows the last set to close it, so its totals are written here.
    if (openSet)
        writeSetTotals();
    w.line(QStringLiteral("</table>"));
    return w.text;
}

void WriteBillingReport(const QList<BillingRecord> &selection,
                        const QVWebServices::ArrayOfQVClientDeployments &deployments, const QDateTime &from,
                        const QDateTime &to, const QString &fileName)
{
    // The comparison below needs the encoded length, as one character can take several bytes in
    // UTF-8.
    const QByteArray bytes = BillingPageHtml(selection, deployments, from, to).toUtf8();
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // open, a short write or a failed commit leaves an earlier report untouched. The checks stop
    // at the first failure, and errorString then describes it.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString()).toStdString());
}
