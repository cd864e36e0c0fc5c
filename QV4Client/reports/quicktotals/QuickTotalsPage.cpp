/*
 * Turns a grouped report result into one HTML page and stores such a page on disk. A PageWriter
 * walks the result recursively: a group becomes a table, a row's sub-group a nested table inside
 * it, a row's values a line of coloured cells, and the group's totals follow below. The row
 * indexes gathered on the way down form the link payloads, so a link names the place in the result
 * tree it came from. Text is escaped before it enters the page buffer, which is converted to UTF-8
 * once at the end. Building the page and writing the file are separate calls, the bytes from the
 * first being input to the second.
 */
#include "reports/quicktotals/QuickTotalsPage.h"

#include "reports/quicktotals/QuickTotalsLogic.h"

#include "foundation/Translate.h"
#include "server/QVUtils.h"
#include "server/QVVersion.h"

#include <QDir>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

using namespace QVWebServices;

namespace {

// The text passed in must be Latin-1. The result is not HTML-escaped, so code that puts it on the
// page wraps it in esc first.
QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmQuickTotals", key, QString::fromLatin1(text));
}

// Scans first and returns the text itself when nothing needs escaping, which spares building a new
// string for the many plain cells. The four characters tested are the ones toHtmlEscaped replaces,
// so both paths give the same result.
QString esc(const QString &text)
{
    for (const QChar c : text) {
        if (c == u'<' || c == u'>' || c == u'&' || c == u'"')
            return text.toHtmlEscaped();
    }
    return text;
}

// A link address: the scheme and its percent-encoded payload (digits and commas stay as they are).
QString href(const char *scheme, const QString &payload)
{
    // An empty payload also counts as plain and yields the bare scheme, as happens for a column
    // without a single action.
    const bool plain = std::all_of(payload.begin(), payload.end(),
                                   [](QChar c) { return (c >= u'0' && c <= u'9') || c == u','; });
    return QLatin1String(scheme) +
           (plain ? payload : QString::fromLatin1(QUrl::toPercentEncoding(payload, ",")));
}

// Row indexes from the outermost level inwards, then the column: path {2, 0} with j = 3 gives
// "2,0,3".
QString pathText(const QList<int> &path, int j)
{
    QString text;
    for (const int r : path)
        text += QString::number(r) + u',';
    return text + QString::number(j);
}

class PageWriter
{
public:
    explicit PageWriter(const QuickTotalsPageInput &input) : m_in(input)
    {
        // One more than the form's rows, for the name column in front of the value columns.
        m_colspan = QString::number(input.columnRowCount + 1);
    }

    QByteArray page(const QVReportGroup *result)
    {
        // About 120 characters a linked cell: one allocation for the whole page.
        m_page.reserve(qsizetype(cellCount(result)) * 120 + (1 << 16));
        add(QStringLiteral("<html>\r\n"));
        add(QStringLiteral("<head>"));
        add(QStringLiteral("<meta charset=\"utf-8\">"));
        for (const char *line :
             {"<style type=\"text/css\">", "<!--", "a:link {", "    text-decoration: none;",
              "    color: #FFFFFF;", "}", "a:visited {", "    color: #FFFFFF;", "    text-decoration: none;",
              "}", "a:hover {", "    color: #FFFF00;", "    text-decoration: underline;", "}", "-->",
              "</style>", "</head>"})
            add(QString::fromLatin1(line));
        add(QStringLiteral("<body bgcolor=\"#F0F2F4\">\r\n"));
        // Must be false before the walk starts, since the first group with rows takes it as the
        // sign to write the outer frame and the criteria table.
        m_outerWritten = false;
        writeGroup(result, {});
        add(QStringLiteral("</body>\r\n"));
        add(QStringLiteral("</html>\r\n"));
        // The encoding has to match the charset named in the head.
        return m_page.toUtf8();
    }

private:
    // Rough number of cells in the whole tree, used only to size the buffer. A group counts its
    // totals plus one, a row its values plus one, and sub-groups are added recursively; a null
    // group counts 0. A wrong estimate costs memory or a reallocation, not correctness.
    static qint64 cellCount(const QVReportGroup *group)
    {
        qint64 n = 0;
        if (!group)
            return 0;
        n += group->Totals.size() + 1;
        for (const auto &row : group->SubGroups) {
            if (row)
                n += row->ColumnValues.size() + 1 + cellCount(row->SubGroup.get());
        }
        return n;
    }

    // The line break after each entry may fall inside a tag that is written in several pieces.
    // That is harmless between attributes, where HTML takes it as white space, but an entry must
    // not end in the middle of a word or an attribute value.
    void add(const QString &entry)
    {
        m_page += entry;
        m_page += u'\n';
    }

    QString columnTitle(int j) const
    {
        return j < m_in.columns.size() && m_in.columns.at(j) ? m_in.columns.at(j)->Title : QString();
    }

    // Empty rather than "-1" when the column is missing or does not count exactly one action.
    QString columnAction(int j) const
    {
        if (j >= m_in.columns.size() || !m_in.columns.at(j))
            return {};
        const qint32 id = columnActionId(m_in.columns.at(j)->Expression);
        return id == -1 ? QString() : QString::number(id);
    }

    // Tolerates lists of unequal length: a missing column falls back to the format NONE, a missing
    // number to 0 and a missing text to an empty one. Both callers pass the same index for j and
    // k.
    QString valueText(int j, const QStringList &texts, const QList<double> &numbers, int k) const
    {
        const QVSummaryColumnFormat format = j < m_in.columns.size() && m_in.columns.at(j)
                                                 ? m_in.columns.at(j)->Format
                                                 : QVSummaryColumnFormat::QVCF_NONE;
        const double number = k < numbers.size() ? numbers.at(k) : 0.0;
        return formatValueText(format, number, texts.value(k), m_in.locale);
    }

    void writeCriteriaTable()
    {
        add(QStringLiteral("<table width=\"100%\" style=\"border-collapse: collapse; font-family: Tahoma; "
                           "font-size: 8pt\" cellpadding=\"3\" cellspacing=\"0\""));
        add(QStringLiteral(" align=\"center\" border=\"1\" bordercolor=\"#111111\""));
        add(QStringLiteral(">\r\n"));
        add(QStringLiteral("<tr>\r\n<td bgcolor=\"#677998\" colspan=\"2\""));
        add(QStringLiteral("><font color=\"#FFFFFF\"><b>") +
            esc(phrase("frmstring12", "Quick Totals Report:")) + QStringLiteral("&nbsp;&nbsp;</b>") +
            esc(m_in.locale.toString(m_in.written, QLocale::ShortFormat)) +
            QStringLiteral("</font>&nbsp;</td>\r\n</tr>"));
        // Escapes label and value itself, so callers hand over raw text; escaping beforehand would
        // show entities such as "&amp;" to the reader. The colour goes in unchanged and must be a
        // fixed literal.
        auto labelRow = [&](const QString &label, const char *colour, const QString &value) {
            add(QStringLiteral(
                "<tr>\r\n<td width=\"130\" align=\"right\" bgcolor=\"#C4CBD7\" valign=\"top\""));
            add(QStringLiteral("><b>") + esc(label) + QStringLiteral("&nbsp;</b></td>\r\n"));
            add(QStringLiteral("<td bgColor=\"") + QLatin1String(colour) + QStringLiteral("\">") +
                esc(value) + QStringLiteral("&nbsp;</td>\r\n"));
        };
        labelRow(phrase("frmstring11", "Selected Creatives:"), "#EDEDED",
                 m_in.allCreatives ? phrase("allcreatives", "All Creatives")
                                   : m_in.creativeNames.join(u", "));
        labelRow(phrase("frmstring13", "Group-By:"), "#E0E0E0", m_in.groupTexts.join(u", "));
        labelRow(phrase("frmstring14", "Date Range:"), "#EDEDED", m_in.dateRangeText);
        add(QStringLiteral("</table><br><br>"));
    }

    void headerCell(const char *bg, const char *fg, int j)
    {
        const QString title = esc(columnTitle(j));
        // All values go into a single arg call, which fills the placeholders in one pass. With
        // chained calls, a title containing "%1" would be taken for a placeholder.
        if (m_in.drillDownAllowed)
            add(QStringLiteral(
                    "<td bgcolor=\"%1\" align=\"center\"><a href=\"%2\"><font color=\"%3\">%4</font></a>"
                    "</td>\r\n")
                    .arg(QLatin1String(bg), href("qvclick:", columnAction(j)), QLatin1String(fg), title));
        else
            add(QStringLiteral("<td bgcolor=\"%1\" align=\"center\"><font color=\"%2\">%3</font></td>\r\n")
                    .arg(QLatin1String(bg), QLatin1String(fg), title));
    }

    // The path is taken by value, so a nested level extends its own copy and the caller's indexes
    // stay as they were.
    void writeGroup(const QVReportGroup *group, QList<int> path)
    {
        // Covers nested groups too: one without rows puts this message in its parent's cell, and
        // its totals are not written. For an empty outermost result the message is the whole body,
        // without the criteria table.
        if (!group || group->SubGroups.isEmpty()) {
            add(esc(phrase("QVMessage4", "No results for selected criteria")));
            return;
        }
        // Adds the slot for this level's row index, which the row loop overwrites.
        path.append(0);
        const bool outer = !m_outerWritten;
        add(QStringLiteral("<table style=\"border-collapse: collapse; font-family: Tahoma; font-size: 8pt\" "
                           "cellpadding=\"3\" cellspacing=\"0\""));
        add(outer ? QStringLiteral(" align=\"center\" border=\"1\" bordercolor=\"#111111\"")
                  : QStringLiteral(" width=\"100%\" border=\"0\""));
        add(QStringLiteral(">\r\n"));
        if (outer) {
            add(QStringLiteral("<tr>\r\n<td colspan=\"") + m_colspan + QStringLiteral("\">"));
            writeCriteriaTable();
            add(QStringLiteral("</td></tr>"));
            add(QStringLiteral("<tr>\r\n<td colspan=\"") + m_colspan + QStringLiteral("\">"));
            add(QStringLiteral("</td></tr>"));
            // Set before any recursion, so that nested tables get no border and no criteria table
            // of their own.
            m_outerWritten = true;
        }
        const auto &first = group->SubGroups.first();
        // The first row stands for the level: without values, the title spans two columns to match
        // the rows below, which are either a two-column name or an indent cell plus a nested
        // table.
        const bool firstHasValues = first && !first->ColumnValues.isEmpty();
        add(QStringLiteral("<tr>\r\n<td bgcolor=\"#677998\""));
        if (!firstHasValues)
            add(QStringLiteral(" colspan=\"2\""));
        add(QStringLiteral("><font color=\"#FFFFFF\"><b>&nbsp;") + esc(TranslateText(group->Title)) +
            QStringLiteral("&nbsp;</b></font></td>\r\n"));
        if (first && first->HasValues) {
            for (int j = 0; j < m_in.columns.size(); ++j)
                headerCell("#677998", "#FFFFFF", j);
        }
        const int rowCount = int(group->SubGroups.size());
        for (int i = 0; i < rowCount; ++i) {
            // Set before the null test, so a skipped row still uses up its index and the links
            // keep counting positions in SubGroups.
            path.last() = i;
            const auto &row = group->SubGroups.at(i);
            if (!row)
                continue;
            const QString name = esc(TranslateText(row->Name));
            if (row->ColumnValues.isEmpty())
                add(QStringLiteral("<tr><td bgcolor=\"#C4CBD7\" colspan=\"2\">&nbsp;") + name +
                    QStringLiteral("&nbsp;</td></tr>\r\n"));
            // A row may have both a sub-group and values. The nested table then comes first and
            // the values line, carrying the row's name, closes it.
            if (row->SubGroup) {
                add(QStringLiteral("<tr><td width=\"30\"> </td>\r\n"));
                add(QStringLiteral("<td>\r\n"));
                writeGroup(row->SubGroup.get(), path);
                add(QStringLiteral("</td></tr>\r\n"));
            }
            if (!row->ColumnValues.isEmpty()) {
                add(QStringLiteral("<tr><td bgcolor=\"#677998\"><font color=\"#FFFFFF\">&nbsp;") + name +
                    QStringLiteral("&nbsp;</font></td>\r\n"));
                for (int j = 0; j < row->ColumnValues.size(); ++j) {
                    // The font colour sits inside the link to override the white that the style
                    // sheet gives to links, which would be hard to read on these light cells.
                    const QString value = QStringLiteral("<font color=\"black\">") +
                                          valueText(j, row->ColumnValues, row->ColumnValuesNumeric, j) +
                                          QStringLiteral("</font>");
                    const QString cell = m_in.drillDownAllowed
                                             ? QStringLiteral("<a href=\"") +
                                                   href("drill:", pathText(path, j)) + QStringLiteral("\">") +
                                                   value + QStringLiteral("</a>")
                                             : value;
                    add(QStringLiteral("<td bgcolor=\"") + valueCellColour(i, j) +
                        QStringLiteral("\" align=\"center\">") + cell + QStringLiteral("</td>\r\n"));
                }
                add(QStringLiteral("</tr>\r\n"));
            }
        }
        // After the loop the last path element is the level's last row index. For a group under
        // outer row 1 with four rows, the total in column 2 links to "drillt:1,3,2".
        if (!group->Totals.isEmpty()) {
            add(QStringLiteral("<tr><td colspan=\"") + m_colspan + QStringLiteral("\">"));
            add(QStringLiteral("<table border=\"1\" bordercolor=\"#111111\" align=\"left\" width=\"100%\" "
                               "style=\"border-collapse: collapse; font-family: Tahoma; font-size: 8pt\" "
                               "cellpadding=\"3\" cellspacing=\"0\">"));
            for (int j = 0; j < m_in.columns.size(); ++j)
                headerCell("#FEF2CF", "#000000", j);
            add(QStringLiteral("<tr>"));
            for (int j = 0; j < group->Totals.size(); ++j) {
                const QString start = QStringLiteral("<td bgcolor=\"") + totalCellColour(j, rowCount) +
                                      QStringLiteral("\" align=\"center\">");
                if (m_in.drillDownAllowed)
                    add(start + QStringLiteral("<a href=\"") + href("drillt:", pathText(path, j)) +
                        QStringLiteral("\"><font color=\"black\">"));
                else
                    add(start + QStringLiteral("<font color=\"black\">"));
                add(valueText(j, group->Totals, group->TotalsNumeric, j));
                add(m_in.drillDownAllowed ? QStringLiteral("</font></a></td>\r\n")
                                          : QStringLiteral("</font></td>\r\n"));
            }
            add(QStringLiteral("</tr></table>\r\n"));
            add(QStringLiteral("<br>&nbsp;<br>&nbsp;</td></tr>"));
        }
        add(QStringLiteral("</table>\r\n"));
    }

    // Held by reference, so the input must outlive the writer.
    const QuickTotalsPageInput &m_in;
    QString m_colspan;
    QString m_page;
    bool m_outerWritten = false;
};

} // namespace

QString valueCellColour(int row, int column)
{
    static const char *const shades[] = {"#EDEDED", "#E0E0E0", "#D5D5D5"};
    // The index is 0 to 2 for non-negative arguments: row 0 starts with shade 1, then 0; row 1
    // starts with shade 2, then 1. Equal shades thus meet only diagonally.
    return QString::fromLatin1(shades[((column + 1) % 2) + (row % 2)]);
}

QString totalCellColour(int column, int rowCount)
{
    // Two shades alternate; an odd column of a level with an odd row count takes the first again.
    static const char *const shades[] = {"#FFFAE8", "#FFFEF4"};
    // With 3 rows, column 0 gets the second shade and column 1 the first; with 4 rows it is the
    // other way round. The outer remainder keeps the index at 0 or 1 when both parts are odd.
    return QString::fromLatin1(shades[((column % 2) + (rowCount % 2)) % 2]);
}

QString formatValueText(QVSummaryColumnFormat format, double number, const QString &text,
                        const QLocale &locale)
{
    // The three numeric formats use only the number and ignore the text; any other format shows
    // the text as delivered. A percentage is not multiplied by 100: 12.5 appears with two decimals
    // as 12.50 %.
    switch (format) {
    case QVSummaryColumnFormat::QVCF_PERCENTAGE:
        return esc(locale.toString(number, 'f', 2)) + QStringLiteral(" %");
    case QVSummaryColumnFormat::QVCF_NUMBER:
        return esc(locale.toString(number, 'f', 0));
    case QVSummaryColumnFormat::QVCF_CURRENCY:
        return esc(locale.toCurrencyString(number, QString(), 2));
    default:
        return esc(text);
    }
}

QString criteriaDateText(bool userDefined, const QString &fixedText, const QDateTime &from,
                         const QDateTime &to, const QLocale &locale)
{
    // A fixed range ignores both dates. Neither result is HTML-escaped, unlike that of
    // formatValueText; the criteria table does that when it writes the value.
    if (!userDefined)
        return fixedText;
    return phrase("frmstring18", "From:") + locale.toString(from, QLocale::ShortFormat) +
           phrase("frmstring19", "To:") + locale.toString(to, QLocale::ShortFormat);
}

QByteArray writeQuickTotalsPage(const QVReportGroup *result, const QuickTotalsPageInput &input)
{
    // The writer lives for this one call, so no state carries over between pages.
    return PageWriter(input).page(result);
}

QString writeQuickTotalsPageFile(const QByteArray &page)
{
    const auto &skin = Session().SkinInfo;
    const QString folder =
        GetUserDataFolder(skin ? QString(skin->InstallDirectory) : QString(), QStringLiteral("temp"), true);
    // The name is fixed, so each call replaces the page written before it.
    const QString path = QDir(folder).filePath(QStringLiteral("qtreport.htm"));
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place only on commit. If opening,
    // writing or committing fails, an earlier page stays intact; a short write skips the commit
    // and the partial file is discarded.
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size() || !file.commit())
        throw std::runtime_error(
            QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()).toStdString());
    return path;
}
