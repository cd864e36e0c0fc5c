/*
 * Builds a formula as a flat list of parts, with a small state number that decides which buttons
 * may be pressed next. The add methods and setCountType change the list and, where needed, the
 * state; buttons() turns the state into enabled buttons. The add methods do not refuse a part that
 * does not fit, so the caller has to follow buttons(). expression() folds the list into server
 * parts, load() unfolds them again, and html() draws the list for display.
 */
#include "reports/quicktotals/ComplexFormula.h"

#include <QHash>

using namespace QVWebServices;

namespace {

// Gives the text shown for an operator or parenthesis. An operand has no symbol and gets an empty
// string, since its text comes from its action names.
QString symbolOf(ComplexPartKind kind)
{
    switch (kind) {
    case ComplexPartKind::Add:
        return QStringLiteral("+");
    case ComplexPartKind::Subtract:
        return QStringLiteral("-");
    case ComplexPartKind::Multiply:
        return QStringLiteral("*");
    case ComplexPartKind::Divide:
        return QStringLiteral("/");
    case ComplexPartKind::Ratio:
        return QStringLiteral("%");
    case ComplexPartKind::Open:
        return QStringLiteral("(");
    case ComplexPartKind::Close:
        return QStringLiteral(")");
    case ComplexPartKind::Operand:
        break;
    }
    return {};
}

QVROperator operatorOf(ComplexPartKind kind)
{
    switch (kind) {
    case ComplexPartKind::Add:
        return QVROperator::QVRO_ADD;
    case ComplexPartKind::Subtract:
        return QVROperator::QVRO_SUBTRACT;
    case ComplexPartKind::Multiply:
        return QVROperator::QVRO_MULTIPLY;
    case ComplexPartKind::Divide:
        return QVROperator::QVRO_DIVIDE;
    case ComplexPartKind::Ratio:
        return QVROperator::QVRO_RATIO;
    default:
        return QVROperator::QVRO_NONE;
    }
}

// The reverse of operatorOf for real operators. Whatever is not one of the first four becomes
// Ratio, QVRO_NONE included, so load() tests for QVRO_NONE before calling this.
ComplexPartKind kindOf(QVROperator op)
{
    switch (op) {
    case QVROperator::QVRO_ADD:
        return ComplexPartKind::Add;
    case QVROperator::QVRO_SUBTRACT:
        return ComplexPartKind::Subtract;
    case QVROperator::QVRO_MULTIPLY:
        return ComplexPartKind::Multiply;
    case QVROperator::QVRO_DIVIDE:
        return ComplexPartKind::Divide;
    default:
        return ComplexPartKind::Ratio;
    }
}

// Each word ends with an opening bracket that html() closes after the action names, as in
// "Total[Open,Click]".
QString countPrefix(QVRCountType type)
{
    switch (type) {
    case QVRCountType::QVCT_TOTAL:
        return QStringLiteral("Total[");
    case QVRCountType::QVCT_UNIQUEMESSAGES:
        return QStringLiteral("Unique[");
    case QVRCountType::QVCT_BOOLEAN:
        return QStringLiteral("BOOLEAN[");
    case QVRCountType::QVCT_VALUE:
        return QStringLiteral("SUM[");
    case QVRCountType::QVCT_AVERAGE:
        return QStringLiteral("AVERAGE[");
    case QVRCountType::QVCT_STDEV:
        return QStringLiteral("STDDEV[");
    case QVRCountType::QVCT_MIN:
        return QStringLiteral("MIN[");
    case QVRCountType::QVCT_MAX:
        return QStringLiteral("MAX[");
    }
    return {};
}

TComplexPart symbolPart(ComplexPartKind kind)
{
    TComplexPart part;
    part.Kind = kind;
    part.Text = symbolOf(kind);
    return part;
}

} // namespace

// The table follows the tag order, in which Max (5) comes before Min (6), so a tag must not be
// cast to the enum. Tags outside 0 to 6, such as -1 or 7, give Total.
QVRCountType countTypeOfTag(int tag)
{
    static const QVRCountType types[] = {QVRCountType::QVCT_TOTAL, QVRCountType::QVCT_UNIQUEMESSAGES,
                                         QVRCountType::QVCT_VALUE, QVRCountType::QVCT_AVERAGE,
                                         QVRCountType::QVCT_STDEV, QVRCountType::QVCT_MAX,
                                         QVRCountType::QVCT_MIN};
    return tag >= 0 && tag < 7 ? types[tag] : QVRCountType::QVCT_TOTAL;
}

// Extends the operand at the end of the list, or starts one after an operator, a parenthesis or on
// an empty formula. Adding 58 "Open" and then 54 "Click" gives one part with the IDs {58, 54} and
// the text "Open,Click".
void ComplexFormula::addAction(qint32 actionId, const QString &name)
{
    if (m_state == 0 || m_parts.isEmpty() || m_parts.last().Kind != ComplexPartKind::Operand) {
        m_parts.append(TComplexPart{});
        m_state = 1;
    }
    TComplexPart &part = m_parts.last();
    part.ActionIDs.append(actionId);
    part.Text = part.Text.isEmpty() ? name : part.Text + u',' + name;
}

void ComplexFormula::setCountType(int tag)
{
    // A count type belongs to the operand just entered. If the last part is an operator or a
    // parenthesis, the call changes neither the list nor the state.
    if (m_parts.isEmpty() || m_parts.last().Kind != ComplexPartKind::Operand)
        return;
    m_parts.last().CountType = countTypeOfTag(tag);
    m_parts.last().CountTypeSet = true;
    m_state = 2;
}

void ComplexFormula::addOperator(ComplexPartKind kind)
{
    m_parts.append(symbolPart(kind));
    // Back to the start state, so that the next action opens a new operand.
    m_state = 0;
}

// Leaves the state alone: after an operator it stays 0 and an action may follow. buttons() sees
// the parenthesis by looking at the last part.
void ComplexFormula::addOpen()
{
    m_parts.append(symbolPart(ComplexPartKind::Open));
}

// Keeps the state too, so after "(A)" with a count type chosen the state is still 2 and an
// operator may come next.
void ComplexFormula::addClose()
{
    m_parts.append(symbolPart(ComplexPartKind::Close));
}

void ComplexFormula::clear()
{
    m_parts.clear();
    m_state = 0;
}

ComplexButtons ComplexFormula::buttons() const
{
    ComplexButtons b;
    b.clear = !m_parts.isEmpty();
    switch (m_state) {
    case 0:
        b.actions = true;
        b.open = true;
        b.close = !m_parts.isEmpty() && m_parts.last().Kind == ComplexPartKind::Open;
        break;
    // While actions are being collected, only more actions or a count type are offered. Operators
    // and parentheses have to wait until the count type completes the operand.
    case 1:
        b.actions = true;
        b.countTypes = true;
        break;
    // States 2 and 3 stand behind a complete operand. Actions stay off, because two operands need
    // an operator between them.
    default:
        b.open = true;
        b.close = true;
        b.operators = true;
        break;
    }
    return b;
}

// Compares the totals of the two kinds, so an empty formula counts as balanced.
bool ComplexFormula::parenthesesBalanced() const
{
    int open = 0;
    int close = 0;
    for (const TComplexPart &part : m_parts) {
        open += part.Kind == ComplexPartKind::Open ? 1 : 0;
        close += part.Kind == ComplexPartKind::Close ? 1 : 0;
    }
    return open == close;
}

ArrayOfQVRExpressionPart ComplexFormula::expression() const
{
    // Starts with one blank part so that last() is valid from the first turn. An empty formula
    // therefore gives one part without an operand, not an empty list.
    ArrayOfQVRExpressionPart expression{std::make_shared<QVRExpressionPart>()};
    for (const TComplexPart &part : m_parts) {
        QVRExpressionPart &current = *expression.last();
        switch (part.Kind) {
        case ComplexPartKind::Operand:
            current.Operand = std::make_shared<QVROperand>();
            current.Operand->EventIDs = part.ActionIDs;
            current.Operand->CountType = part.CountType;
            break;
        case ComplexPartKind::Open:
            ++current.OpenPars;
            break;
        case ComplexPartKind::Close:
            ++current.ClosePars;
            break;
        // An operator ends its part, so "(A - B) % C" becomes three: A with OpenPars 1 and
        // subtract, B with ClosePars 1 and ratio, and C without an operator. A formula ending in
        // an operator leaves a blank last part.
        default:
            current.Operator = operatorOf(part.Kind);
            expression.append(std::make_shared<QVRExpressionPart>());
            break;
        }
    }
    return expression;
}

void ComplexFormula::load(const ArrayOfQVRExpressionPart &expression, const ArrayOfQVEvent &events)
{
    clear();
    QHash<qint32, QString> names;
    for (const auto &event : events) {
        if (event)
            names.insert(event->ID, event->Name);
    }
    for (const auto &part : expression) {
        if (!part)
            continue;
        // The order of open parentheses, operand, close parentheses and operator mirrors how
        // expression() fills a part. Changing it here would reorder a saved formula on loading.
        for (int i = 0; i < part->OpenPars; ++i)
            m_parts.append(symbolPart(ComplexPartKind::Open));
        if (part->Operand) {
            TComplexPart operand;
            for (const qint32 id : part->Operand->EventIDs) {
                // An ID without a known name is dropped from the operand: {58, 99} with only 58
                // among the events keeps 58.
                if (!names.contains(id))
                    continue;
                operand.ActionIDs.append(id);
                operand.Text =
                    operand.Text.isEmpty() ? names.value(id) : operand.Text + u',' + names.value(id);
            }
            if (!operand.ActionIDs.isEmpty()) {
                operand.CountType = part->Operand->CountType;
                operand.CountTypeSet = true;
                m_parts.append(operand);
            }
        }
        for (int i = 0; i < part->ClosePars; ++i)
            m_parts.append(symbolPart(ComplexPartKind::Close));
        if (part->Operator != QVROperator::QVRO_NONE)
            m_parts.append(symbolPart(kindOf(part->Operator)));
    }
    // Has to come after clear(), which sets 0. With 3 the editor offers an operator next, as after
    // a finished operand.
    m_state = 3;
}

QString ComplexFormula::html() const
{
    QString html = QStringLiteral("<span style=\"font-size:10pt\">");
    for (const TComplexPart &part : m_parts) {
        if (part.Kind == ComplexPartKind::Operand) {
            const QString name = QStringLiteral("<span style=\"color:#800000\">") +
                                 part.Text.toHtmlEscaped() + QStringLiteral("</span>");
            // An operand whose count type has not been chosen yet shows just its action names,
            // without word or brackets.
            if (part.CountTypeSet)
                html += QStringLiteral("<b style=\"color:#000080\">") + countPrefix(part.CountType) +
                        QStringLiteral("</b>") + name + QStringLiteral("<b style=\"color:#000080\">]</b>");
            else
                html += u' ' + name;
        } else {
            html += QStringLiteral(" <b>") + part.Text.toHtmlEscaped() + QStringLiteral("</b> ");
        }
    }
    return html + QStringLiteral("</span>");
}
