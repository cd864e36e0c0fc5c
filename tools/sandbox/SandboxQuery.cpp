/*
 * Runs list queries over the sandbox's state and answers the calls that work with their results. A
 * query joins its condition rows into a RowExpression, walks the included lists in order and keeps
 * the ids that pass the exclusions and the conditions. executeQuery stores the result under the
 * session's token, so the calls that page, export, split or remove must come after it with the
 * same token. Results hold ids rather than records, so a later call looks the recipients up again
 * and sees them as they are then. Handlers run with the state's mutex held, and the test delays
 * let go of it for a while.
 */
#include "SandboxQuery.h"

#include "SandboxDispatch.h"
#include "SandboxFault.h"
#include "server/QVWebServicesMessages.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace qv::sandbox {

using namespace qvws;

namespace {

// ---- expressions of rows ------------------------------------------------------------------------

// A flat row list with parenthesis counts and joining words, as one expression: parentheses first,
// then AND before OR. A missing joining word between two rows reads as AND.
class RowExpression
{
public:
    struct Row
    {
        int open = 0;
        int close = 0;
        QVCombine combine = QVCombine::QVCM_NONE;
    };

    // Turns the rows into a flat token list and checks the parentheses once, so that the parser
    // needs no error handling. Rows A OR, B AND, C become A Or B And C, which evaluates as A or (B
    // and C). The joining word of the last row is not used.
    explicit RowExpression(const QList<Row> &rows)
    {
        int depth = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const Row &row = rows.at(i);
            for (int k = 0; k < row.open; ++k)
                m_tokens.append({Token::Open, 0});
            m_tokens.append({Token::Value, int(i)});
            for (int k = 0; k < row.close; ++k)
                m_tokens.append({Token::Close, 0});
            depth += row.open - row.close;
            // Within a row the opens stand before the value and the closes after it, so the depth
            // at the row's end is the lowest one and testing it there is enough. Negative counts
            // are refused by themselves because two of them could cancel out in the depth.
            if (row.open < 0 || row.close < 0 || depth < 0)
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("The parentheses of the query's conditions do not match."));
            if (i + 1 < rows.size())
                m_tokens.append({row.combine == QVCombine::QVCM_OR ? Token::Or : Token::And, 0});
        }
        if (depth != 0)
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("The parentheses of the query's conditions do not match."));
    }

    bool isEmpty() const { return m_tokens.isEmpty(); }

    // value(i) is the truth of row i, asked only where the expression needs it.
    template <class Value> bool evaluate(const Value &value) const
    {
        qsizetype at = 0;
        return parseOr(at, value);
    }

private:
    struct Token
    {
        enum Kind
        {
            Open,
            Close,
            Value,
            And,
            Or
        } kind;
        int row;
    };

    // The three parse functions share the position at: each leaves it on the first token it did
    // not use. Each calls the one that binds tighter, and parseFactor comes back to parseOr for a
    // parenthesis.
    template <class Value> bool parseOr(qsizetype &at, const Value &value) const
    {
        bool result = parseAnd(at, value);
        while (at < m_tokens.size() && m_tokens.at(at).kind == Token::Or) {
            ++at;
            // The right side is parsed even when the result is already known, because parsing is
            // what moves at past its tokens. Joining it with || directly would skip the call and
            // leave at in the middle of the expression. parseAnd does the same.
            const bool right = parseAnd(at, value);
            result = result || right;
        }
        return result;
    }

    template <class Value> bool parseAnd(qsizetype &at, const Value &value) const
    {
        bool result = parseFactor(at, value);
        while (at < m_tokens.size() && m_tokens.at(at).kind == Token::And) {
            ++at;
            const bool right = parseFactor(at, value);
            result = result && right;
        }
        return result;
    }

    template <class Value> bool parseFactor(qsizetype &at, const Value &value) const
    {
        // The constructor puts an open parenthesis or a value wherever a factor is due, so what is
        // not Open is a value with its row's index.
        const Token &token = m_tokens.at(at++);
        if (token.kind == Token::Open) {
            const bool inner = parseOr(at, value);
            ++at; // the matching close, which the constructor made sure is there
            return inner;
        }
        return value(token.row);
    }

    QList<Token> m_tokens;
};

// ---- comparisons --------------------------------------------------------------------------------

// A field value as a date: the forms the sandbox stores and the forms people type.
std::optional<QDateTime> parseDate(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (const QString &format :
         {QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
          QStringLiteral("yyyy-MM-dd"), QStringLiteral("M/d/yyyy h:mm:ss AP"),
          QStringLiteral("M/d/yyyy H:mm:ss"), QStringLiteral("M/d/yyyy")}) {
        const QDateTime value = QDateTime::fromString(t, format);
        if (value.isValid())
            return value;
    }
    const QDateTime iso = QDateTime::fromString(t, Qt::ISODate);
    if (iso.isValid())
        return iso;
    return std::nullopt;
}

// Reads number, decimal and yes/no fields alike: yes, true and y count as 1, their opposites as 0.
// Empty text and other words give nullopt, which callers treat as a missing value and not as 0.
std::optional<double> parseNumber(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (ok)
        return value;
    const QString word = text.trimmed().toLower();
    if (word == u"true" || word == u"yes" || word == u"y")
        return 1.0;
    if (word == u"false" || word == u"no" || word == u"n")
        return 0.0;
    return std::nullopt;
}

// The ordering comparisons (equal, less, greater, between and their negations) of one kind of value.
template <class T> bool compareOrdered(QVSQLOperator op, const T &value, const QList<T> &operands)
{
    const auto first = [&]() -> std::optional<T> {
        return operands.isEmpty() ? std::nullopt : std::optional<T>(operands.first());
    }();
    switch (op) {
    case QVSQLOperator::QVSQ_EQUAL:
        return first && value == *first;
    case QVSQLOperator::QVSQ_NOTEQUAL:
        return !first || !(value == *first);
    case QVSQLOperator::QVSQ_LESSTHAN:
        return first && value < *first;
    case QVSQLOperator::QVSQ_GREATERTHAN:
        return first && *first < value;
    case QVSQLOperator::QVSQ_IN:
        return operands.contains(value);
    case QVSQLOperator::QVSQ_NOTIN:
        return !operands.contains(value);
    case QVSQLOperator::QVSQ_BETWEEN:
    case QVSQLOperator::QVSQ_NOTBETWEEN: {
        if (operands.size() < 2)
            return op == QVSQLOperator::QVSQ_NOTBETWEEN;
        // The bounds may come in either order and both count as inside: 7 is between 10 and 5, and
        // so are 5 and 10 themselves. The test is written with < alone, so the type needs no other
        // ordering operator.
        const T low = std::min(operands.at(0), operands.at(1));
        const T high = std::max(operands.at(0), operands.at(1));
        const bool inside = !(value < low) && !(high < value);
        return op == QVSQLOperator::QVSQ_BETWEEN ? inside : !inside;
    }
    default:
        return false;
    }
}

// Text comparisons, without regard to case as the platform's database compares.
bool compareText(QVSQLOperator op, const QString &rawValue, const QStringList &rawOperands)
{
    const QString value = rawValue.toCaseFolded();
    QStringList operands;
    for (const QString &operand : rawOperands)
        operands.append(operand.trimmed().toCaseFolded());
    // Without operands this is an empty string, which any text begins with, ends with and
    // contains; so those three tests then hold and their negations fail.
    const QString first = operands.value(0);
    switch (op) {
    case QVSQLOperator::QVSQ_BEGINSWITH:
        return value.startsWith(first);
    case QVSQLOperator::QVSQ_NOTBEGINSWITH:
        return !value.startsWith(first);
    case QVSQLOperator::QVSQ_ENDSWITH:
        return value.endsWith(first);
    case QVSQLOperator::QVSQ_NOTENDSWITH:
        return !value.endsWith(first);
    case QVSQLOperator::QVSQ_CONTAINS:
        return value.contains(first);
    case QVSQLOperator::QVSQ_NOTCONTAINS:
        return !value.contains(first);
    default:
        return compareOrdered<QString>(op, value.trimmed(), operands);
    }
}

// Splits at the last at sign. An address without one is all user and has an empty domain. Other
// subtypes return the text unchanged, which lets matchesField send plain string fields through
// here too.
QString emailPart(const QString &address, QVFieldSubType part)
{
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (part == QVFieldSubType::QVFST_EMAIL_USER)
        return at < 0 ? address : address.left(at);
    if (part == QVFieldSubType::QVFST_EMAIL_DOMAIN)
        return at < 0 ? QString() : address.mid(at + 1);
    return address;
}

// One field row against a value of the record (a recipient's field, flag or date), or against a
// suppression entry's value. now decides "days from now".
struct RowContext
{
    const SandboxState &state;
    QDateTime now;
};

// Picks the part of the date that the row's subtype names and compares that part with the row's
// numbers or dates. A missing date satisfies not equal and not between and fails the other
// operators.
bool matchesDate(const QVFieldCriteria &row, const std::optional<QDateTime> &date, const QDateTime &now)
{
    if (!date)
        return row.Operator == QVSQLOperator::QVSQ_NOTEQUAL || row.Operator == QVSQLOperator::QVSQ_NOTBETWEEN;
    const QList<qint32> &ints = row.IValue;
    switch (row.FieldSubType) {
    case QVFieldSubType::QVFST_DATE_YEAR:
        return compareOrdered<qint32>(row.Operator, date->date().year(), ints);
    case QVFieldSubType::QVFST_DATE_MONTH:
        return compareOrdered<qint32>(row.Operator, date->date().month(), ints);
    case QVFieldSubType::QVFST_DATE_DAY:
        return compareOrdered<qint32>(row.Operator, date->date().day(), ints);
    case QVFieldSubType::QVFST_DATE_DAYSFROMNOW:
        // Counts calendar days and ignores the time of day: with now on 10 March, 13 March is 3
        // and 9 March is -1.
        return compareOrdered<qint32>(row.Operator, qint32(now.date().daysTo(date->date())), ints);
    case QVFieldSubType::QVFST_DATE_TIME: {
        QList<QTime> times;
        // Dates that are not valid are left out instead of compared. A between with one of them
        // missing therefore has fewer than two operands and fails. The whole-date case below
        // collects its moments the same way.
        if (row.Date1.isValid())
            times.append(row.Date1.time());
        if (row.Date2.isValid())
            times.append(row.Date2.time());
        return compareOrdered<QTime>(row.Operator, date->time(), times);
    }
    default: {
        // A whole date: "equal" means the same day; the others compare the moment.
        if (row.Operator == QVSQLOperator::QVSQ_EQUAL || row.Operator == QVSQLOperator::QVSQ_NOTEQUAL) {
            // Because equal looks at the day and greater at the moment, a value of 1 March 10:00
            // is both equal to and greater than a Date1 of 1 March 00:00.
            const bool same = row.Date1.isValid() && date->date() == row.Date1.date();
            return row.Operator == QVSQLOperator::QVSQ_EQUAL ? same : !same;
        }
        QList<QDateTime> moments;
        if (row.Date1.isValid())
            moments.append(row.Date1);
        if (row.Date2.isValid())
            moments.append(row.Date2);
        return compareOrdered<QDateTime>(row.Operator, *date, moments);
    }
    }
}

// A recipient query passes the recipient and an empty entryValue; a suppression query passes
// nullptr and the entry's text. The field rows then read that text whatever field they name, and
// the rows on a recipient's own flags fail.
bool matchesField(const RowContext &context, const QVFieldCriteria &row, const SandboxRecipient *recipient,
                  const QString &entryValue)
{
    const auto fieldValue = [&]() -> QString {
        if (!recipient)
            return entryValue;
        return recipient->values.value(row.Parameter);
    };
    switch (row.QueryType) {
    case QVFieldQueryType::QVQT_PREFERTEXT:
        return recipient && recipient->prefersText == (row.Parameter == 1);
    case QVFieldQueryType::QVQT_RSSONLY:
        return recipient && recipient->rssOnly == (row.Parameter == 1);
    case QVFieldQueryType::QVQT_VERIFIEDFLASH:
    case QVFieldQueryType::QVQT_VERIFIEDHTML:
        // Nobody in the sandbox has been verified.
        return row.Parameter == 0;
    case QVFieldQueryType::QVQT_ENABLED:
        // Parameter 1: still subscribed; 0: unsubscribed.
        return recipient && recipient->unsubscribed == (row.Parameter == 0);
    case QVFieldQueryType::QVQT_LASTEVENT:
        // No recipient has an action recorded.
        return false;
    case QVFieldQueryType::QVQT_CREATED:
        return matchesDate(row, recipient ? std::optional(recipient->created) : std::nullopt, context.now);
    case QVFieldQueryType::QVQT_MODIFIED:
        return matchesDate(row, recipient ? std::optional(recipient->modified) : std::nullopt, context.now);
    case QVFieldQueryType::QVQT_LASTENGAGED:
        // There is no date for this, so matchesDate gets none and just not equal and not between
        // hold.
        return matchesDate(row, std::nullopt, context.now);
    case QVFieldQueryType::QVQT_DATEFIELD:
        return matchesDate(row, parseDate(fieldValue()), context.now);
    case QVFieldQueryType::QVQT_NUMERICFIELD: {
        if (row.FieldSubType == QVFieldSubType::QVFST_EMAIL_HEALTH) {
            // The same health the deployment's preview counts by.
            return recipient &&
                   compareOrdered<qint32>(row.Operator, SandboxState::emailHealth(*recipient), row.IValue);
        }
        const std::optional<double> number = parseNumber(fieldValue());
        // A field without a readable number is not treated as 0: it matches the negated operators
        // and no others.
        if (!number)
            return row.Operator == QVSQLOperator::QVSQ_NOTEQUAL ||
                   row.Operator == QVSQLOperator::QVSQ_NOTIN ||
                   row.Operator == QVSQLOperator::QVSQ_NOTBETWEEN;
        QList<double> operands;
        // The whole-number operands are widened rather than the value cut down, so a field of 2.5
        // is greater than 2 and not equal to it.
        for (qint32 v : row.IValue)
            operands.append(double(v));
        return compareOrdered<double>(row.Operator, *number, operands);
    }
    case QVFieldQueryType::QVQT_DECIMALFIELD: {
        const std::optional<double> number = parseNumber(fieldValue());
        if (!number)
            return row.Operator == QVSQLOperator::QVSQ_NOTEQUAL ||
                   row.Operator == QVSQLOperator::QVSQ_NOTIN ||
                   row.Operator == QVSQLOperator::QVSQ_NOTBETWEEN;
        return compareOrdered<double>(row.Operator, *number, row.DValue);
    }
    case QVFieldQueryType::QVQT_BOOLEANFIELD: {
        const std::optional<double> number = parseNumber(fieldValue());
        // Unlike the number fields, a missing or unreadable value counts as false here, so a
        // search for false also finds recipients who have nothing in the field.
        const bool value = number && *number != 0;
        return compareOrdered<bool>(row.Operator, value, row.BValue);
    }
    case QVFieldQueryType::QVQT_STRINGFIELD:
        return compareText(row.Operator, emailPart(fieldValue(), row.FieldSubType), row.SValue);
    }
    return false;
}

// A preference of a recipient: 0 false, 1 true, 2 not set. The sandbox keeps no answers of its own
// recipients; it gives each a fixed answer per preference so that queries find a real mix.
qint32 preferenceValue(const SandboxState &state, const SandboxRecipient &recipient, qint32 preferenceId)
{
    const auto perRecipient = state.preferenceValues.constFind(recipient.id);
    if (perRecipient != state.preferenceValues.cend()) {
        const auto it = perRecipient->constFind(preferenceId);
        if (it != perRecipient->cend())
            return *it;
    }
    switch ((recipient.id + preferenceId) % 3) {
    case 0:
        return 2;
    case 1:
        return 1;
    default:
        return 0;
    }
}

// The number of times a recipient did one action, within the creatives, users and dates asked for.
// The sandbox sends nothing, so nobody has done anything yet.
qint32 eventCount(const SandboxRecipient &, const QVEventCriteria &)
{
    return 0;
}

bool compareCount(QVOperator op, qint32 count, qint32 operand)
{
    switch (op) {
    case QVOperator::QVOP_EQUAL:
        return count == operand;
    case QVOperator::QVOP_NOTEQUAL:
        return count != operand;
    case QVOperator::QVOP_LESSTHAN:
        return count < operand;
    case QVOperator::QVOP_GREATERTHAN:
        return count > operand;
    default:
        return false;
    }
}

// Takes the parentheses and joining words out of any kind of condition row, in the same order, so
// the index that evaluate hands back fits the original list. The null check here is what allows
// the callers to dereference rows by that index without a test of their own.
template <class Rows> QList<RowExpression::Row> shapeOf(const Rows &rows)
{
    QList<RowExpression::Row> shape;
    for (const auto &row : rows) {
        if (!row)
            raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                       QStringLiteral("A query condition is missing."));
        shape.append({row->OpenParenthesis, row->CloseParenthesis, row->Combine});
    }
    return shape;
}

// Trims and lowers the address first, so that different spellings of one address give the same
// hash. The hex digits come out in lower case, which fits list entries once they are case-folded.
QString md5Hex(const QString &address)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(address.trimmed().toLower().toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

QString suppressionKey(QVListType type, const QString &address)
{
    const QString a = address.trimmed().toCaseFolded();
    switch (type) {
    case QVListType::QVLT_DOMAINSUPPRESSION:
        return emailPart(a, QVFieldSubType::QVFST_EMAIL_DOMAIN);
    case QVListType::QVLT_MD5SUPPRESSION:
        return md5Hex(a);
    default:
        return a;
    }
}

// The first filled field of the email type, in the order that items() gives them. A field id the
// state does not know is passed over, and a recipient without an address gives an empty string.
QString recipientAddress(const SandboxState &state, const SandboxRecipient &recipient)
{
    for (const auto &[fieldId, value] : recipient.values.items()) {
        const auto field = state.fields.value(fieldId);
        if (field && field->FieldType == QVFieldType::QVFT_EMAIL && !value.isEmpty())
            return value;
    }
    return {};
}

QString csvLine(const QStringList &fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        QString value = fields.at(i);
        if (value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"')) ||
            value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'))) {
            // Inner quotes are doubled before the outer ones are added; the other way round the
            // outer ones would be doubled as well. A value a"b is written as "a""b".
            value.replace(QLatin1String("\""), QLatin1String("\"\""));
            value = QLatin1Char('"') + value + QLatin1Char('"');
        }
        line += value;
    }
    return line + QLatin1String("\r\n");
}

// Finds recipients, or with suppression set the entries of suppression lists. Ids come out in the
// order of their first appearance on the included lists, each once; pages and split segments count
// along this order. Lists of the other kind among IncludeLists are passed over. The state's lists
// and recipients are read and not changed.
SandboxQueryResult runListQuery(SandboxState &state, const QVListCriteria &criteria, bool suppression,
                                const QDateTime &now)
{
    SandboxQueryResult result;
    result.suppression = suppression;
    result.includedLists = criteria.IncludeLists;
    if (criteria.IncludeLists.isEmpty())
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("The query includes no list."));

    // Building the expressions checks the shape of all three condition groups before a row is
    // looked at, so a malformed query faults even when its lists are empty.
    const RowExpression fieldExpression(shapeOf(criteria.FieldCriteria));
    const RowExpression preferenceExpression(shapeOf(criteria.PreferenceCriteria));
    const auto events = criteria.EventCriteria ? criteria.EventCriteria->Events : ArrayOfQVEventCriteria();
    const RowExpression eventExpression(shapeOf(events));
    const RowContext context{state, now};

    // Excluded lists: recipient members, and suppression keys by list type.
    QSet<qint32> excludedRecipients;
    // Keys are kept apart by list type because an address has to be turned into a different key
    // for each: whole, domain or hash.
    QHash<QVListType, QSet<QString>> excludedKeys;
    for (qint32 id : criteria.ExcludeLists) {
        const SandboxList &list = state.listById(id);
        if (list.isRecipientList()) {
            for (const SandboxRow &row : list.rows)
                excludedRecipients.insert(row.id);
        } else {
            QSet<QString> &keys = excludedKeys[list.list->ListType];
            for (auto it = list.entries.cbegin(); it != list.entries.cend(); ++it)
                keys.insert(it.value().trimmed().toCaseFolded());
        }
    }
    const auto suppressedAddress = [&](const QString &address) {
        for (auto it = excludedKeys.cbegin(); it != excludedKeys.cend(); ++it) {
            // One excluded domain entry example.com thus removes each recipient whose address ends
            // in @example.com, whatever list the recipient is on.
            if (it.value().contains(suppressionKey(it.key(), address)))
                return true;
        }
        return false;
    };

    if (!suppression) {
        QSet<qint32> seen;
        for (qint32 id : criteria.IncludeLists) {
            const SandboxList &list = state.listById(id);
            if (!list.isRecipientList())
                continue;
            for (const SandboxRow &row : list.rows) {
                // Being on an excluded recipient list wins over being on an included one,
                // whichever comes first in the criteria.
                if (seen.contains(row.id) || excludedRecipients.contains(row.id))
                    continue;
                seen.insert(row.id);
                const SandboxRecipient *recipient = state.findRecipient(row.id);
                if (!recipient)
                    continue;
                if (!excludedKeys.isEmpty() && suppressedAddress(recipientAddress(state, *recipient)))
                    continue;
                // The field, preference and event groups are joined by AND: a recipient must pass
                // each group that has rows. The joining words and parentheses work inside a group
                // and do not reach across.
                if (!fieldExpression.isEmpty() && !fieldExpression.evaluate([&](int i) {
                        return matchesField(context, *criteria.FieldCriteria.at(i), recipient, QString());
                    }))
                    continue;
                if (!preferenceExpression.isEmpty() && !preferenceExpression.evaluate([&](int i) {
                        const auto &row = *criteria.PreferenceCriteria.at(i);
                        return preferenceValue(state, *recipient, row.Parameter) == row.Value;
                    }))
                    continue;
                if (!eventExpression.isEmpty() && !eventExpression.evaluate([&](int i) {
                        const auto &row = *events.at(i);
                        return compareCount(row.Operator, eventCount(*recipient, row), row.Operand);
                    }))
                    continue;
                result.ids.push_back(row.id);
            }
        }
        return result;
    }

    // Suppression entries have no recipient behind them, so duplicates are found by their text
    // without regard to case and outer spaces, and the first entry's id stands for the rest.
    // Preference and event rows are not applied to them.
    QSet<QString> seenValues;
    for (qint32 id : criteria.IncludeLists) {
        const SandboxList &list = state.listById(id);
        if (list.isRecipientList())
            continue;
        for (const SandboxRow &row : list.rows) {
            const QString value = list.entries.value(row.id);
            const QString key = value.trimmed().toCaseFolded();
            if (seenValues.contains(key))
                continue;
            seenValues.insert(key);
            // An entry is excluded by lists of its own type alone, with the texts compared as they
            // are; a domain entry does not remove addresses here as it does for recipients.
            if (excludedKeys.value(list.list->ListType).contains(key))
                continue;
            if (!fieldExpression.isEmpty() && !fieldExpression.evaluate([&](int i) {
                    return matchesField(context, *criteria.FieldCriteria.at(i), nullptr, value);
                }))
                continue;
            result.ids.push_back(row.id);
            // ids and entryValues grow together and must keep the same length, since the handlers
            // read both with one index. The value keeps its original case and spaces.
            result.entryValues.push_back(value);
        }
    }
    return result;
}

// Takes a recipient out of the session's stored result once none of the query's included lists
// holds them. While one still does, the result stays as it is. Later records move up one place
// after the removal. Suppression results are left alone because their ids are those of entries and
// could equal a recipient's id by chance.
void forgetRemovedRecipient(SandboxState &state, const QString &token, qint32 recipientId)
{
    const auto it = state.queryResults.constFind(token);
    if (it == state.queryResults.cend() || !*it || (*it)->suppression)
        return;
    SandboxQueryResult &result = **it;
    for (qint32 listId : std::as_const(result.includedLists)) {
        const auto list = state.lists.constFind(listId);
        if (list != state.lists.cend() && list->isRecipientList() && list->seqOf.contains(recipientId))
            return;
    }
    std::erase(result.ids, recipientId);
}

namespace {

// The dispatcher holds the state's lock for the whole of a call; a slow query lets go of it while it
// waits, so that the cancel (and anything else) can come in meanwhile.
class StateUnlocked
{
public:
    // Make one just while holding the mutex. The destructor takes it again on each way out,
    // exceptions included, so the caller's own unlock still fits. References and iterators into
    // the state may be out of date afterwards.
    explicit StateUnlocked(SandboxState &state) : m_state(state) { m_state.mutex.unlock(); }
    ~StateUnlocked() { m_state.mutex.lock(); }
    Q_DISABLE_COPY_MOVE(StateUnlocked)

private:
    SandboxState &m_state;
};

// Runs the query at once, then waits out the test delay if there is one, and stores the result
// last. A cancelled query therefore faults without storing, and what an earlier query left under
// the token stays. Returns the number of ids found.
qint32 executeQuery(SandboxCall &call, const QString &token, const std::shared_ptr<QVListCriteria> &criteria,
                    bool suppression)
{
    if (!criteria)
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST, QStringLiteral("The query has no criteria."));
    SandboxState &state = call.state;
    // Drops a cancel that arrived after the previous query had ended; without this it would stop
    // the new one.
    state.cancelledQueries.remove(token);
    auto result = std::make_shared<SandboxQueryResult>(
        runListQuery(state, *criteria, suppression, QDateTime::currentDateTime()));
    if (state.queryDelayMs > 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(state.queryDelayMs);
        state.runningQueries.insert(token);
        // Declared before unlocked so that it is destroyed after it: the mutex is taken again
        // first, and the token is then removed under the lock.
        const auto ended = qScopeGuard([&] { state.runningQueries.remove(token); });
        StateUnlocked unlocked(state);
        while (std::chrono::steady_clock::now() < until) {
            QThread::msleep(5);
            // The lock is held just for the look at the set and is released before the next sleep,
            // and also on break, before StateUnlocked takes the mutex again.
            std::lock_guard lock(state.mutex);
            if (state.cancelledQueries.contains(token))
                break;
        }
    }
    // Removing the token both tests for the cancel and uses it up, so it cannot carry over to a
    // later call.
    if (state.cancelledQueries.remove(token))
        raiseFault(QVExceptionType::QVET_UNKNOWN, QStringLiteral("The query was cancelled."));
    state.queryResults.insert(token, result);
    return qint32(result->ids.size());
}

// The kind must fit as well as the token, because one token keeps one result: a suppression query
// replaces the recipient result before it. The reference is good until that result is replaced, so
// do not use it after letting go of the mutex.
const SandboxQueryResult &currentResult(SandboxCall &call, const QString &token, bool suppression)
{
    const auto it = call.state.queryResults.constFind(token);
    if (it == call.state.queryResults.cend() || !*it || (*it)->suppression != suppression)
        raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                   QStringLiteral("No query has been run in this session."));
    return **it;
}

// The records from start to end, counted from 1 and both included.
std::pair<qsizetype, qsizetype> pageRange(const SandboxQueryResult &result, qint32 start, qint32 end)
{
    const qsizetype n = qsizetype(result.ids.size());
    // Turns the call's numbering into a half-open range from 0. With 10 records, 3 to 5 gives {2,
    // 5}, and 8 to 20 is cut to {7, 10}. An end before the start, such as 5 to 2, gives the empty
    // {4, 4}, because from is also the lower bound of to.
    const qsizetype from = std::clamp<qsizetype>(qsizetype(start) - 1, 0, n);
    const qsizetype to = std::clamp<qsizetype>(qsizetype(end), from, n);
    return {from, to};
}

// The test-only wait of a CSV page, with the state let go meanwhile.
void waitCsvPageDelay(SandboxState &state)
{
    if (state.csvPageDelayMs <= 0)
        return;
    // Read while the mutex is still held; after the next line another call could change it.
    const int delay = state.csvPageDelayMs;
    StateUnlocked unlocked(state);
    QThread::msleep(ulong(delay));
}

QStringList recordTexts(const SandboxRecipient &recipient, const ArrayOfInt &fields)
{
    QStringList values;
    // A field the recipient has no value for still adds an empty text, so the CSV columns stay in
    // line with the fields asked for.
    for (qint32 fieldId : fields)
        values.append(recipient.values.value(fieldId));
    return values;
}

} // namespace

void addListQueryHandlers(SandboxDispatcher &d)
{
    using Lists = QVListManagerSoap;

    d.add<Lists::ExecuteListQueryRequest, Lists::ExecuteListQueryResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.result = executeQuery(call, in.Token, in.Criteria, false);
        });
    d.add<Lists::ExecuteSuppressionListQueryRequest, Lists::ExecuteSuppressionListQueryResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            out.result = executeQuery(call, in.Token, in.Criteria, true);
        });
    // Sets a mark and returns at once. The waiting executeQuery finds it on its next look; with no
    // query waiting, the mark stays until the next one clears it.
    d.add<Lists::CancelListQueryRequest, Lists::CancelListQueryResponse>(
        [](SandboxCall &call, const auto &in, auto &) { call.state.cancelledQueries.insert(in.Token); });

    d.add<Lists::GetQueryResultsRequest, Lists::GetQueryResultsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxQueryResult &result = currentResult(call, in.Token, false);
            const auto [from, to] = pageRange(result, in.StartIndex, in.EndIndex);
            for (qsizetype i = from; i < to; ++i) {
                // The result keeps just ids, so a recipient may have gone since the query ran.
                // Such an id is passed over and the page comes out shorter than asked.
                if (const SandboxRecipient *recipient = call.state.findRecipient(result.ids.at(size_t(i))))
                    out.result.append(call.state.recipientRecord(*recipient, in.Fields));
            }
        });
    d.add<Lists::GetSuppressionQueryResultsRequest, Lists::GetSuppressionQueryResultsResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxQueryResult &result = currentResult(call, in.Token, true);
            const auto [from, to] = pageRange(result, in.StartIndex, in.EndIndex);
            for (qsizetype i = from; i < to; ++i)
                out.result.append(
                    call.state.entryRecord(result.ids.at(size_t(i)), result.entryValues.at(size_t(i))));
        });
    d.addWrittenUnlocked<Lists::GetQueryResultsCSVRequest, Lists::GetQueryResultsCSVResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxQueryResult &result = currentResult(call, in.Token, false);
            const auto [from, to] = pageRange(result, in.StartIndex, in.EndIndex);
            for (qsizetype i = from; i < to; ++i) {
                const SandboxRecipient *recipient = call.state.findRecipient(result.ids.at(size_t(i)));
                if (!recipient)
                    continue;
                QStringList values = recordTexts(*recipient, in.Fields);
                if (in.IncludeRecipientID)
                    values.prepend(QString::number(recipient->id));
                out.result += csvLine(values);
                // Counts the lines written, which can be fewer than the range when recipients have
                // gone.
                ++out.RecordCount;
            }
            // Comes last because the wait lets go of the mutex, and another query could then
            // replace the result that the loop reads.
            waitCsvPageDelay(call.state);
        });
    d.addWrittenUnlocked<Lists::GetSuppressionQueryResultsCSVRequest,
                         Lists::GetSuppressionQueryResultsCSVResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxQueryResult &result = currentResult(call, in.Token, true);
            const auto [from, to] = pageRange(result, in.StartIndex, in.EndIndex);
            for (qsizetype i = from; i < to; ++i) {
                out.result += csvLine({result.entryValues.at(size_t(i))});
                ++out.RecordCount;
            }
            waitCsvPageDelay(call.state);
        });

    // Segments count from the start of the result set (Offset 0 is its first record).
    d.add<Lists::SplitQueryResultsRequest, Lists::SplitQueryResultsResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            const SandboxQueryResult &result = currentResult(call, in.Token, false);
            // A copy, so that shuffling does not change the order in which later pages of the
            // stored result come. It is shuffled once for the whole call, so segments that do not
            // overlap get different recipients.
            std::vector<qint32> ids = result.ids;
            if (in.Randomize)
                std::shuffle(ids.begin(), ids.end(), *QRandomGenerator::global());
            for (const auto &segment : in.Segments) {
                if (!segment || segment->Offset < 0 || segment->Count < 0)
                    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                               QStringLiteral("A segment is out of range."));
                SandboxList &list = call.state.listById(segment->ListID);
                if (!list.isRecipientList())
                    raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                               QStringLiteral("Query results can only be saved to a recipient list."));
                // Segments that reach past the end are cut short: of 120 results, a segment with
                // Offset 100 and Count 50 gets the last 20, and one with Offset 200 gets none.
                const qsizetype from = std::min<qsizetype>(segment->Offset, qsizetype(ids.size()));
                const qsizetype to = std::min<qsizetype>(from + segment->Count, qsizetype(ids.size()));
                for (qsizetype i = from; i < to; ++i)
                    list.addMember(ids.at(size_t(i)));
            }
        });
    d.add<Lists::RemoveQueryResultsFromListsRequest, Lists::RemoveQueryResultsFromListsResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            // Does not go through currentResult because either kind of result is accepted here;
            // its suppression flag decides below whether the ids name entries or members.
            const auto it = call.state.queryResults.constFind(in.Token);
            if (it == call.state.queryResults.cend() || !*it)
                raiseFault(QVExceptionType::QVET_INVALIDCLIENTREQUEST,
                           QStringLiteral("No query has been run in this session."));
            const SandboxQueryResult &result = **it;
            for (qint32 listId : in.ListIDs) {
                SandboxList &list = call.state.listById(listId);
                for (qint32 id : result.ids) {
                    if (result.suppression)
                        list.removeEntry(id);
                    else
                        list.removeMember(id);
                }
            }
        });

    // Each smart list (a recipient list with criteria) holds what its criteria find now: members the
    // criteria no longer find leave it, the others stay in their places and new ones join at the
    // end. Other lists are left as they are; every criteria runs before any list changes.
    d.add<Lists::RefreshSmartListsRequest, Lists::RefreshSmartListsResponse>(
        [](SandboxCall &call, const auto &in, auto &) {
            SandboxState &state = call.state;
            // One moment for the whole call, so that rows on days from now mean the same for each
            // list, and the lists get the same Modified time.
            const QDateTime now = QDateTime::currentDateTime();
            // Results are collected first because one smart list's criteria may include another;
            // changing lists in between would make the outcome depend on the order of ListIDs.
            QList<std::pair<qint32, SandboxQueryResult>> found;
            for (qint32 id : in.ListIDs) {
                const SandboxList &list = state.listById(id);
                if (list.isRecipientList() && list.list->ListCriteria)
                    found.append({id, runListQuery(state, *list.list->ListCriteria, false, now)});
            }
            for (const auto &[id, result] : std::as_const(found)) {
                SandboxList &list = state.lists[id];
                const QSet<qint32> wanted(result.ids.cbegin(), result.ids.cend());
                // Gathered first and removed afterwards, since removeMember changes the list whose
                // rows are being walked. With members 1, 2, 3 and a query that finds 4, 3, 1,
                // member 2 leaves, 1 and 3 keep their places and 4 joins at the end.
                std::vector<qint32> leaving;
                for (const SandboxRow &row : list.rows) {
                    if (!wanted.contains(row.id))
                        leaving.push_back(row.id);
                }
                for (qint32 recipientId : leaving)
                    list.removeMember(recipientId);
                for (qint32 recipientId : result.ids)
                    list.addMember(recipientId);
                list.list->Modified = now;
            }
        });

    d.add<Lists::GetAllPreferencesRequest, Lists::GetAllPreferencesResponse>(
        [](SandboxCall &call, const auto &, auto &out) { out.result = call.state.preferences; });
    d.add<Lists::GetVisibleUsersRequest, Lists::GetVisibleUsersResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            for (const SandboxUser &user : call.state.users) {
                if (user.sysAdmin)
                    continue;
                auto entry = std::make_shared<QVQUser>();
                entry->ID = user.id();
                entry->Name = user.login;
                out.result.append(entry);
            }
        });
    d.add<Lists::GetCreativesAndEventsRequest, Lists::GetCreativesAndEventsResponse>(
        [](SandboxCall &call, const auto &, auto &out) {
            out.Creatives = call.state.queryCreatives;
            out.Events = call.state.queryEvents;
        });
    // The creatives of one category (-1: of every category), or of those only that the list names.
    d.add<QVSendMessageSoap::GetCreativesRequest, QVSendMessageSoap::GetCreativesResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            const SandboxState &state = call.state;
            // An unknown category is a fault, while a known one without creatives gives an empty
            // answer. The two filters work together: a creative must be in the category and, when
            // CreativeIDList is not empty, be named there too.
            if (in.CategoryID != -1 &&
                std::none_of(state.creativeCategories.cbegin(), state.creativeCategories.cend(),
                             [&](const auto &category) { return category->ID == in.CategoryID; }))
                raiseFault(QVExceptionType::QVET_RESOURCENOTFOUND,
                           QStringLiteral("There is no creative category %1.").arg(in.CategoryID));
            for (const auto &creative : state.queryCreatives) {
                if ((in.CategoryID != -1 && creative->CategoryID != in.CategoryID) ||
                    (!in.CreativeIDList.isEmpty() && !in.CreativeIDList.contains(creative->ID)))
                    continue;
                auto item = std::make_shared<QVCreative>();
                item->ID = creative->ID;
                item->Name = creative->Name;
                item->CategoryID = creative->CategoryID;
                item->ModifyAccess = item->DeployAccess = item->ReportAccess = true;
                out.result.append(item);
            }
        });
    d.add<Lists::GetEventsListRequest, Lists::GetEventsListResponse>(
        [](SandboxCall &call, const auto &in, auto &out) {
            // Collects the event ids of the creatives asked for, where an id of 0 in the request
            // stands for all creatives. Being a set, it gives an event shared by two creatives
            // once, and the answer follows the order of queryEvents.
            QSet<qint32> wanted;
            for (const auto &creative : call.state.queryCreatives) {
                if (in.Creatives.contains(creative->ID) || in.Creatives.contains(0))
                    wanted.unite(QSet<qint32>(creative->Events.cbegin(), creative->Events.cend()));
            }
            for (const auto &event : call.state.queryEvents) {
                if (wanted.contains(event->ID))
                    out.result.append(event);
            }
        });
}

} // namespace qv::sandbox
