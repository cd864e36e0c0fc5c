/*
 * Turns criteria rows into readable sentences and writes them line by line into a QTextDocument.
 * Each write function clears the pane, sets a current colour and weight, appends lines that take
 * those attributes, and then runs FormatRichText. That recolouring has to come last, because it
 * searches the whole document for words already there. For field rows, fieldSummaryLines builds
 * the sentence with the helpers in the unnamed namespace, and joiningSuffix supplies the link to
 * the next row. The pane's current format outlives clear(), so the order of the attribute calls
 * decides how later lines look.
 */
#include "lists/query/ListQuerySummary.h"

#include "foundation/Translate.h"
#include "lists/query/ListQueryCriteria.h"

#include <QLocale>
#include <QTextCursor>
#include <QTextDocument>

using namespace QVWebServices;

// The pane keeps the pointer and does not delete the document, so the document must outlive the
// pane.
SummaryPane::SummaryPane(QTextDocument *document) : m_document(document)
{
    m_current.setForeground(QColor(Qt::black));
    m_current.setFontWeight(QFont::Normal);
}

// Resets m_empty too, because a cleared QTextDocument still has one empty block that the next line
// has to fill. The current colour and weight stay as they were.
void SummaryPane::clear()
{
    m_document->clear();
    m_empty = true;
}

void SummaryPane::setColor(const QColor &color)
{
    m_current.setForeground(color);
}

void SummaryPane::setBold(bool bold)
{
    m_current.setFontWeight(bold ? QFont::Bold : QFont::Normal);
}

void SummaryPane::setAttributes(const QColor &color, bool bold)
{
    setColor(color);
    setBold(bold);
}

// The new block goes in before the text, never after it, so no blank line trails: three calls
// after clear() give three blocks, not four.
void SummaryPane::appendLine(const QString &line)
{
    QTextCursor cursor(m_document);
    cursor.movePosition(QTextCursor::End);
    if (!m_empty)
        cursor.insertBlock();
    cursor.insertText(line, m_current);
    m_empty = false;
}

// Merges the format into each hit, searching from the start of the document. The reset to black at
// the end runs even for an empty word and leaves the current weight alone.
void SummaryPane::FormatRichText(const QString &word, const QColor &color, HighlightStyle style)
{
    if (!word.isEmpty()) {
        QTextCursor from(m_document);
        for (;;) {
            const QTextCursor found = m_document->find(word, from, QTextDocument::FindWholeWords);
            if (found.isNull())
                break;
            QTextCharFormat format;
            format.setForeground(color);
            // mergeCharFormat changes only the properties set in the format. With ItalicOnly no
            // weight is set, so a bold line stays bold, while None forces the normal weight.
            if (style != HighlightStyle::ItalicOnly)
                format.setFontWeight(style == HighlightStyle::Bold ? QFont::Bold : QFont::Normal);
            QTextCursor apply = found;
            apply.mergeCharFormat(format);
            from = QTextCursor(m_document);
            // The next search starts one character after the start of this hit, so the loop moves
            // on and ends. A hit at position 10 resumes at 11; resuming at 10 would find the same
            // word forever.
            from.setPosition(found.selectionStart() + 1);
        }
    }
    setColor(QColor(Qt::black));
}

QString SummaryPane::text() const
{
    return m_document->toPlainText();
}

QString joiningSuffix(QVCombine combine)
{
    switch (combine) {
    case QVCombine::QVCM_AND:
        return QStringLiteral("   ") + TranslateText(QStringLiteral("AND")) + QLatin1Char(' ');
    case QVCombine::QVCM_OR:
        return QStringLiteral("   ") + TranslateText(QStringLiteral("OR")) + QLatin1Char(' ');
    default:
        return QStringLiteral(" ");
    }
}

namespace {

// A null pointer is accepted, since fromUtf8 turns it into a null string. flagPhrase returns one
// for a type it does not list.
QString t(const char *text)
{
    return TranslateText(QString::fromUtf8(text));
}

// The combine words go second, so a word found in both tables ends up bold.
void highlightTables(SummaryPane &pane)
{
    for (const QString &word : OperatorWords())
        pane.FormatRichText(word, SummaryBlue, HighlightStyle::ItalicOnly);
    for (const QString &word : CombineWords())
        pane.FormatRichText(word, SummaryBlue, HighlightStyle::Bold);
}

bool isBuiltInDate(QVFieldQueryType type)
{
    return type == QVFieldQueryType::QVQT_CREATED || type == QVFieldQueryType::QVQT_MODIFIED ||
           type == QVFieldQueryType::QVQT_LASTENGAGED;
}
bool isValueField(QVFieldQueryType type)
{
    return type == QVFieldQueryType::QVQT_NUMERICFIELD || type == QVFieldQueryType::QVQT_DECIMALFIELD ||
           type == QVFieldQueryType::QVQT_STRINGFIELD;
}
bool isFlag(QVFieldQueryType type)
{
    return fieldRowKind(type) == FieldRowKind::TrueFalse;
}
bool isEmailPart(QVFieldSubType part)
{
    return part == QVFieldSubType::QVFST_EMAIL_USER || part == QVFieldSubType::QVFST_EMAIL_DOMAIN ||
           part == QVFieldSubType::QVFST_EMAIL_HEALTH;
}

// The operator picks a column and the type picks a table: QVQT_CREATED with QVSQ_LESSTHAN gives
// column 2, "Created before", and a numeric field gives "less than". Null means that the operator
// is not one of these six or that the type has no table; fieldSummaryLines then tries its other
// branches.
const char *comparisonWord(QVFieldQueryType type, QVSQLOperator op)
{
    // All five tables must keep the same order of operators, because the one index from the switch
    // below is used for each of them.
    static const char *const created[] = {"Created equal to", "Created not equal to", "Created before",
                                          "Created after",    "Created between",      "Created not between"};
    static const char *const modified[] = {"Modified equal to", "Modified not equal to",
                                           "Modified before",   "Modified after",
                                           "Modified between",  "Modified not between"};
    static const char *const engaged[] = {"Last engaged equal to", "Last engaged not equal to",
                                          "Last engaged before",   "Last engaged after",
                                          "Last engaged between",  "Last engaged not between"};
    static const char *const dateField[] = {"equal to", "not equal to", "before",
                                            "after",    "between",      "not between"};
    static const char *const value[] = {"equal to",     "not equal to", "less than",
                                        "greater than", "between",      "not between"};
    int i = -1;
    switch (op) {
    case QVSQLOperator::QVSQ_EQUAL:
        i = 0;
        break;
    case QVSQLOperator::QVSQ_NOTEQUAL:
        i = 1;
        break;
    case QVSQLOperator::QVSQ_LESSTHAN:
        i = 2;
        break;
    case QVSQLOperator::QVSQ_GREATERTHAN:
        i = 3;
        break;
    case QVSQLOperator::QVSQ_BETWEEN:
        i = 4;
        break;
    case QVSQLOperator::QVSQ_NOTBETWEEN:
        i = 5;
        break;
    default:
        return nullptr;
    }
    switch (type) {
    case QVFieldQueryType::QVQT_CREATED:
        return created[i];
    case QVFieldQueryType::QVQT_MODIFIED:
        return modified[i];
    case QVFieldQueryType::QVQT_LASTENGAGED:
        return engaged[i];
    case QVFieldQueryType::QVQT_DATEFIELD:
        return dateField[i];
    default:
        return isValueField(type) ? value[i] : nullptr;
    }
}

// Null for other operators lets the caller go on to its list branch. The type is not looked at
// here, so the caller decides whether a value follows.
const char *textComparisonWord(QVSQLOperator op)
{
    switch (op) {
    case QVSQLOperator::QVSQ_BEGINSWITH:
        return "starts with";
    case QVSQLOperator::QVSQ_NOTBEGINSWITH:
        return "does not start with";
    case QVSQLOperator::QVSQ_ENDSWITH:
        return "ends with";
    case QVSQLOperator::QVSQ_NOTENDSWITH:
        return "does not end with";
    case QVSQLOperator::QVSQ_CONTAINS:
        return "contains";
    case QVSQLOperator::QVSQ_NOTCONTAINS:
        return "does not contain";
    default:
        return nullptr;
    }
}

// The recipient flag phrases, word for word as the console has always written them.
const char *flagPhrase(QVFieldQueryType type, bool equal, bool parameterOne)
{
    // Equal uses columns 0 and 1, not equal 2 and 3, and the second of each pair is for a
    // parameter other than 1. Not equal with parameter 0 gives 2 + 1 = 3, so QVQT_PREFERTEXT reads
    // "Prefers Text not false".
    const int column = (equal ? 0 : 2) + (parameterOne ? 0 : 1);
    static const char *const preferText[] = {"Prefers Text is true", "Prefers Text is false",
                                             "Prefers Text not true", "Prefers Text not false"};
    static const char *const flash[] = {"Verified Flash is true", "Verified Flash is  is false",
                                        "Verified Flash not true", "VerifiedFlash not is false"};
    static const char *const html[] = {"Verified HTML is true", "Verified HTML is  is false",
                                       "Verified HTML not true", "Verified HTML not false"};
    static const char *const enabled[] = {"Unsubscribed is false", "Unsubscribed is true",
                                          "Unsubscribed is false", "Unsubscribed is true"};
    static const char *const rss[] = {"RSS Only is true", "RSS Only is false", "RSS Only is true",
                                      "RSS Only is false"};
    switch (type) {
    case QVFieldQueryType::QVQT_PREFERTEXT:
        return preferText[column];
    case QVFieldQueryType::QVQT_VERIFIEDFLASH:
        return flash[column];
    case QVFieldQueryType::QVQT_VERIFIEDHTML:
        return html[column];
    case QVFieldQueryType::QVQT_ENABLED:
        return enabled[column];
    case QVFieldQueryType::QVQT_RSSONLY:
        return rss[column];
    default:
        return nullptr;
    }
}

// Months count from 1, so 3 reads names[2], "March". The range check keeps other numbers from
// reading outside the table and gives an empty string.
QString monthName(int month)
{
    static const char *const names[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
    if (month < 1 || month > 12)
        return {};
    return t(names[month - 1]);
}

// Midnight counts as no time given: 00:00 prints the date alone, while 14:30 adds a blank and the
// long time form.
QString dateText(const QDateTime &value)
{
    const QLocale locale;
    QString text = locale.toString(value.date(), QLocale::ShortFormat);
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(value.time(), QLocale::LongFormat);
    return text;
}

// The value text of position i (0 or 1) of the row.
QString valueText(const QVFieldCriteria &c, int i)
{
    const QLocale locale;
    const QVFieldQueryType type = c.QueryType;
    // Date1 and Date2 serve the plain date and the time part; the year, day, days-from-now and
    // month parts are whole numbers in IValue. An index past the end of a list gives empty text,
    // so a row with a single number can still be asked for position 1.
    if (type == QVFieldQueryType::QVQT_DATEFIELD || isBuiltInDate(type)) {
        const QDateTime &date = i == 0 ? c.Date1 : c.Date2;
        switch (c.FieldSubType) {
        case QVFieldSubType::QVFST_NA:
            return dateText(date);
        case QVFieldSubType::QVFST_DATE_YEAR:
        case QVFieldSubType::QVFST_DATE_DAY:
        case QVFieldSubType::QVFST_DATE_DAYSFROMNOW:
            return i < c.IValue.size() ? QString::number(c.IValue.at(i)) : QString();
        case QVFieldSubType::QVFST_DATE_MONTH: {
            const QString name = i < c.IValue.size() ? monthName(c.IValue.at(i)) : QString();
            return name.isEmpty() ? QString() : QLatin1Char(' ') + name;
        }
        case QVFieldSubType::QVFST_DATE_TIME:
            return locale.toString(date.time(), QLocale::LongFormat);
        default:
            return {};
        }
    }
    switch (type) {
    case QVFieldQueryType::QVQT_NUMERICFIELD:
        return i < c.IValue.size() ? QString::number(c.IValue.at(i)) : QString();
    case QVFieldQueryType::QVQT_DECIMALFIELD:
        // A double keeps 15 significant digits reliably, so 0.1 prints as 0.1 without a tail of
        // rounding digits.
        return i < c.DValue.size() ? locale.toString(c.DValue.at(i), 'g', 15) : QString();
    case QVFieldQueryType::QVQT_STRINGFIELD:
        return i < c.SValue.size() ? QLatin1Char('\'') + c.SValue.at(i) + QLatin1Char('\'') : QString();
    default:
        return {};
    }
}

// Takes every stored value in order, where valueText takes one position. The formats must match
// those of valueText, so that a value looks the same in a list and in a comparison.
QStringList listValueTexts(const QVFieldCriteria &c)
{
    const QLocale locale;
    QStringList texts;
    switch (c.QueryType) {
    case QVFieldQueryType::QVQT_NUMERICFIELD:
        for (qint32 v : c.IValue)
            texts.append(QString::number(v));
        break;
    case QVFieldQueryType::QVQT_DECIMALFIELD:
        for (double v : c.DValue)
            texts.append(locale.toString(v, 'g', 15));
        break;
    case QVFieldQueryType::QVQT_STRINGFIELD:
        for (const QString &v : c.SValue)
            texts.append(QLatin1Char('\'') + v + QLatin1Char('\''));
        break;
    default:
        break;
    }
    return texts;
}

} // namespace

// Builds the sentence from left to right: opening caption, field name, part, comparison with
// values, closing caption, suffix. A numeric field Age between 5 and 10, with empty captions and
// AND, gives " Age  between 5 and 10   AND " when untranslated. A row without criteria gives no
// lines.
QStringList fieldSummaryLines(const FieldSummaryRow &row, const ArrayOfQVQField &queryFields)
{
    if (!row.criteria)
        return {};
    const QVFieldCriteria &c = *row.criteria;
    const QVFieldQueryType type = c.QueryType;
    const QVSQLOperator op = c.Operator;

    QString line = QLatin1Char(' ') + row.openCaption;
    if (type == QVFieldQueryType::QVQT_DATEFIELD || isValueField(type) ||
        type == QVFieldQueryType::QVQT_BOOLEANFIELD) {
        QString name;
        bool found = false;
        // There is no break, so the last match wins if an ID occurs twice. Without a match the
        // sentence goes on with no name.
        for (const auto &field : queryFields) {
            if (field && field->ID == c.Parameter) {
                name = field->Name;
                found = true;
            }
        }
        if (found)
            line += name + QLatin1Char(' ');
    }
    if (c.FieldSubType != QVFieldSubType::QVFST_NA) {
        const int part = int(c.FieldSubType);
        // The enum value is the index into PartWords(), so both must keep the same order. A part
        // past the end of the table shows as empty brackets.
        const QString word = part < PartWords().size() ? PartWords().at(part) : QString();
        line += QStringLiteral(" [") + word + QStringLiteral("] ");
    }

    const bool wordKinds =
        type == QVFieldQueryType::QVQT_DATEFIELD || isBuiltInDate(type) || isValueField(type);
    const bool range = op == QVSQLOperator::QVSQ_BETWEEN || op == QVSQLOperator::QVSQ_NOTBETWEEN;
    // The first branch that fits writes the comparison. comparisonWord is null for text and list
    // operators, so a string field with QVSQ_CONTAINS falls through to textComparisonWord. An
    // operator that no branch knows adds nothing.
    if (const char *word = comparisonWord(type, op); word && wordKinds) {
        if (range) {
            line += QLatin1Char(' ') + t(word) + QLatin1Char(' ');
            if (!isEmailPart(c.FieldSubType))
                line += valueText(c, 0) + QLatin1Char(' ') + t("and") + QLatin1Char(' ') + valueText(c, 1);
        } else if (op == QVSQLOperator::QVSQ_EQUAL && type == QVFieldQueryType::QVQT_DATEFIELD) {
            line += QStringLiteral("  ") + t(word) + QLatin1Char(' ') + valueText(c, 0);
        } else {
            line += QLatin1Char(' ') + t(word) + QLatin1Char(' ') + valueText(c, 0);
        }
    } else if (isFlag(type) && (op == QVSQLOperator::QVSQ_EQUAL || op == QVSQLOperator::QVSQ_NOTEQUAL)) {
        // Here Parameter is the wanted state, with 1 choosing the first phrase of a pair, and not
        // a field ID as in the lookup above.
        line += t(flagPhrase(type, op == QVSQLOperator::QVSQ_EQUAL, c.Parameter == 1));
    } else if (const char *word = textComparisonWord(op)) {
        line += QLatin1Char(' ') + t(word) + QLatin1Char(' ');
        if (isValueField(type))
            line += valueText(c, 0);
    } else if (op == QVSQLOperator::QVSQ_IN || op == QVSQLOperator::QVSQ_NOTIN) {
        line += QLatin1Char(' ') + t(op == QVSQLOperator::QVSQ_IN ? "in" : "not in") + QStringLiteral("  { ");
        if (isValueField(type)) {
            for (const QString &value : listValueTexts(c))
                line += value + QStringLiteral(", ");
            // Drops the separator after the last value: "{ 1, 2, " becomes "{ 1, 2" and then "{ 1,
            // 2 }".
            line.chop(2);
            line += QStringLiteral(" }");
        }
    }

    const QString ending = row.closeCaption + joiningSuffix(c.Combine);
    // A range on a built-in date moves the closing caption and the AND or OR to a second line, so
    // callers must append all returned lines in order.
    if (range && isBuiltInDate(type))
        return {line, QLatin1Char(' ') + ending};
    return {line + ending};
}

// Heading and rows share the blue bold set here, as nothing changes the attributes between them.
// With no rows the pane gets one blank line.
void writeFieldSummary(SummaryPane &pane, const QList<FieldSummaryRow> &rows,
                       const ArrayOfQVQField &queryFields)
{
    pane.clear();
    if (!rows.isEmpty()) {
        pane.setAttributes(SummaryBlue, true);
        pane.appendLine(QLatin1Char(' ') + t("Where"));
    } else {
        pane.appendLine(QStringLiteral(" "));
    }
    for (const FieldSummaryRow &row : rows) {
        for (const QString &line : fieldSummaryLines(row, queryFields))
            pane.appendLine(line);
    }
    highlightTables(pane);
}

// Reads the criteria directly and so has to skip rows without them itself. The first preference
// with a matching ID supplies the name, and any value other than 0 or 1 reads "is not set".
void writePreferenceSummary(SummaryPane &pane, const QList<PreferenceSummaryRow> &rows,
                            const ArrayOfMHPreference &preferences)
{
    pane.clear();
    QString heading = QStringLiteral(" ");
    if (!rows.isEmpty()) {
        pane.setAttributes(SummaryBlue, true);
        heading += t("Where");
    }
    pane.appendLine(heading);
    for (const PreferenceSummaryRow &row : rows) {
        if (!row.criteria)
            continue;
        const QVPreferenceCriteria &c = *row.criteria;
        QString line = QLatin1Char(' ') + row.openCaption;
        for (const auto &preference : preferences) {
            if (preference && preference->ID == c.Parameter) {
                line += preference->Name + QLatin1Char(' ');
                break;
            }
        }
        line += c.Value == 0 ? t("is false") : c.Value == 1 ? t("is true") : t("is not set");
        line += row.closeCaption + joiningSuffix(c.Combine);
        pane.appendLine(line);
    }
    highlightTables(pane);
}

// Writes creatives, users, date range and criteria in that order, with blank lines between. All
// four depend on the rows: without any, the pane stays empty even if creatives or users are given.
// Each block sets its own attributes, because the one before leaves others behind.
void writeEventSummary(SummaryPane &pane, const EventSummaryInput &input)
{
    pane.clear();
    if (!input.rows.isEmpty()) {
        pane.setAttributes(SummaryBlue, true);
        pane.appendLine(QLatin1Char(' ') + t("Creatives") + QLatin1Char(':'));
        QString lastCategory;
        bool first = true;
        for (const auto &creative : input.creatives) {
            // A heading appears whenever the category changes, so the creatives must come grouped:
            // A, A, B, A prints heading A twice. The first flag is needed because an empty first
            // category equals the initial lastCategory and would get no heading.
            if (first || creative.category != lastCategory) {
                pane.setBold(true);
                pane.appendLine(creative.category);
                lastCategory = creative.category;
                first = false;
            }
            pane.setBold(false);
            pane.appendLine(QStringLiteral("    ") + creative.name);
        }
        pane.appendLine(QStringLiteral(" "));

        pane.setAttributes(SummaryBlue, true);
        pane.appendLine(QLatin1Char(' ') + t("Users") + QLatin1Char(':'));
        pane.setAttributes(QColor(Qt::black), false);
        for (const QString &user : input.users)
            pane.appendLine(QStringLiteral("    ") + user);
        pane.appendLine(QStringLiteral(" "));

        const QLocale locale;
        pane.setAttributes(SummaryBlue, true);
        pane.appendLine(QLatin1Char(' ') + t("Data Range") + QLatin1Char(':'));
        pane.setAttributes(QColor(Qt::black), false);
        pane.appendLine(QLatin1Char(' ') + t("From") + QLatin1Char(' ') +
                        locale.toString(input.from.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                        locale.toString(input.from.time(), QLocale::LongFormat) + QLatin1Char(' ') + t("to") +
                        QLatin1Char(' ') + locale.toString(input.to.date(), QLocale::ShortFormat) +
                        QLatin1Char(' ') + locale.toString(input.to.time(), QLocale::LongFormat));
        pane.appendLine(QStringLiteral(" "));

        pane.setAttributes(SummaryBlue, true);
        pane.appendLine(QLatin1Char(' ') + t("Event Criteria") + QLatin1Char(':'));
        pane.appendLine(QLatin1Char(' ') + t("Where"));
        for (const EventSummaryRow &row : input.rows) {
            if (!row.criteria)
                continue;
            const QVEventCriteria &c = *row.criteria;
            QString line = QLatin1Char(' ') + row.openCaption;
            for (const auto &event : input.events) {
                if (event && event->ID == c.EventID) {
                    line += TranslateText(event->Name);
                    break;
                }
            }
            line += QLatin1Char(' ');
            const char *word = nullptr;
            switch (c.Operator) {
            case QVOperator::QVOP_EQUAL:
                word = "equal to";
                break;
            case QVOperator::QVOP_NOTEQUAL:
                word = "not equal to";
                break;
            case QVOperator::QVOP_LESSTHAN:
                word = "less than";
                break;
            case QVOperator::QVOP_GREATERTHAN:
                word = "greater than";
                break;
            default:
                break;
            }
            // An operator outside the four above leaves out the operand as well as the word.
            if (word)
                line += QLatin1Char(' ') + t(word) + QLatin1Char(' ') + QString::number(c.Operand);
            line += row.closeCaption + joiningSuffix(c.Combine);
            pane.appendLine(line);
        }
    }
    for (const QString &word : OperatorWords())
        pane.FormatRichText(word, SummaryBlue, HighlightStyle::ItalicOnly);
    for (const QString &word : CombineWords())
        pane.FormatRichText(word, SummaryBlue, HighlightStyle::Bold);
    // Runs after the other passes so that its colour stands: the "Where" line was written in blue
    // bold and ends up black and bold.
    pane.FormatRichText(t("Where"), QColor(Qt::black), HighlightStyle::Bold);
}

// Entries must come grouped by category, as a heading is written at each change. The translated
// marker is fetched once, so the text appended and the text searched for at the end agree.
void writeListSummary(SummaryPane &pane, const QList<ListSummaryEntry> &entries)
{
    pane.clear();
    QString lastCategory;
    bool first = true;
    const QString excluded = TranslateText(QStringLiteral("Excluded"));
    for (const ListSummaryEntry &entry : entries) {
        if (first || entry.category != lastCategory) {
            pane.setAttributes(QColor(Qt::black), true);
            pane.appendLine(entry.category);
            lastCategory = entry.category;
            first = false;
        }
        pane.setColor(QColor(Qt::black));
        if (entry.excluded)
            pane.appendLine(QStringLiteral("    ") + entry.name + QStringLiteral(" (") + excluded +
                            QStringLiteral(") "));
        else
            pane.appendLine(QStringLiteral("    ") + entry.name);
    }
    // The parentheses are part of the search text, so a list name that merely contains the marker
    // word keeps its colour.
    pane.FormatRichText(QLatin1Char('(') + excluded + QLatin1Char(')'), SummaryRed, HighlightStyle::Bold);
}
