/*
 * Turns a variable's default and conditional values, or its choice of HTML and text templates,
 * into flat tagged text and back. An encoder writes the default first and then one numbered block
 * per conditional, with that conditional's conditions inside. A decoder counts the block openings
 * and looks each block up by number, so the numbers must run from 0 without gaps. The encoders
 * insert text unchecked, so user input has to pass conditionalTextProblem before it gets here.
 */
#include "sending/setup/ConditionalValueText.h"

#include "foundation/FastStrings.h"

#include <array>

namespace sendsetup {

using QVWebServices::ArrayOfQVCondition;
using QVWebServices::QVCombine;
using QVWebServices::QVCondition;
using QVWebServices::QVConditionalTemplate;
using QVWebServices::QVConditionalValue;
using QVWebServices::QVOperator;
using QVWebServices::QVTemplateValue;
using QVWebServices::QVVariableValue;

namespace {

// These stop before the number so that counting them finds a block whatever its index:
// "<condvalue" matches both "<condvalue0>" and "<condvalue12>". Closing tags begin with "</" and
// are not counted along.
const QString CondValueOpen = QStringLiteral("<condvalue");
const QString CondValueClose = QStringLiteral("</condvalue");
const QString Operand1Open = QStringLiteral("<op1-");

// An empty index gives the unnumbered tags of the defaults. With "op1-", "0" and "Age" the result
// is "<op1-0>Age</op1-0>".
QString tagged(const QString &tag, const QString &index, const QString &text)
{
    return u'<' + tag + index + u'>' + text + QStringLiteral("</") + tag + index + u'>';
}

// The final ">" makes the index exact: a search for "<op1-1>" does not stop at "<op1-10>".
QString openTag(const QString &tag, qsizetype index)
{
    return u'<' + tag + QString::number(index) + u'>';
}

QString closeTag(const QString &tag, qsizetype index)
{
    return QStringLiteral("</") + tag + QString::number(index) + u'>';
}

// A missing or malformed number reads as 0.
qint32 numberBetween(QStringView text, const QString &start, const QString &end)
{
    bool ok = false;
    // toInt also fails on a number outside 32 bits, so "3000000000" reads as 0 too.
    const qint32 value = TextBetween(text, start, end).toInt(&ok);
    return ok ? value : 0;
}

// Condition numbers start again at 0 in each conditional's block, so they identify a condition
// only within its block. A reader has to cut the block out before looking conditions up.
void appendConditions(QString &out, const ArrayOfQVCondition &conditions)
{
    qsizetype j = 0;
    for (const auto &condition : conditions) {
        if (!condition)
            continue;
        // The number advances only for a condition that is written. With a null between two
        // conditions the tags are still 0 and 1; a gap would make readConditions, which counts two
        // and asks for 0 and 1, miss the last one.
        const QString n = QString::number(j++);
        out += tagged(QStringLiteral("op1-"), n, condition->Operand1);
        // Operator and joining word are stored as their enum numbers, so renumbering either enum
        // would change the meaning of setups already saved.
        out += tagged(QStringLiteral("opr-"), n, QString::number(static_cast<int>(condition->Operator)));
        out += tagged(QStringLiteral("op2-"), n, condition->Operand2);
        out += tagged(QStringLiteral("comb-"), n, QString::number(static_cast<int>(condition->Combine)));
    }
}

// The conditions of one conditional value, read from its block. The operator and the joining word are
// kept in 8 bits, as the consoles that share these setups hold them.
ArrayOfQVCondition readConditions(QStringView block)
{
    ArrayOfQVCondition conditions;
    // One condition is made per first-operand opening, and its other three parts are found by the
    // same number. A part that is absent leaves an empty operand or a 0.
    const qsizetype count = CountSubstr(block, Operand1Open);
    for (qsizetype j = 0; j < count; ++j) {
        auto condition = std::make_shared<QVCondition>();
        condition->Operand1 =
            TextBetween(block, openTag(QStringLiteral("op1-"), j), closeTag(QStringLiteral("op1-"), j));
        // The narrowing wraps instead of failing: 257 becomes 1 and -1 becomes 255. The result is
        // not compared with the known enumerators.
        condition->Operator = static_cast<QVOperator>(quint8(
            numberBetween(block, openTag(QStringLiteral("opr-"), j), closeTag(QStringLiteral("opr-"), j))));
        condition->Operand2 =
            TextBetween(block, openTag(QStringLiteral("op2-"), j), closeTag(QStringLiteral("op2-"), j));
        condition->Combine = static_cast<QVCombine>(quint8(
            numberBetween(block, openTag(QStringLiteral("comb-"), j), closeTag(QStringLiteral("comb-"), j))));
        conditions.append(condition);
    }
    return conditions;
}

// The value of conditional value i runs from its opening tag to its first condition, or to its own
// closing tag when it has none, so that it never takes in the conditional values that follow.
QString conditionalValueText(QStringView text, qsizetype i)
{
    const QString open = openTag(QStringLiteral("condvalue"), i);
    qsizetype start = text.indexOf(open);
    if (start < 0)
        return {};
    start += open.size();
    // This search is not confined to block i, so the position found may belong to a later block.
    qsizetype end = text.indexOf(Operand1Open, start);
    const qsizetype close = text.indexOf(closeTag(QStringLiteral("condvalue"), i), start);
    // The nearer of the two ends wins. In "<condvalue0>A</condvalue0><condvalue1>B<op1-0>" the
    // first condition tag lies in block 1, but the closing tag of block 0 comes earlier, so value
    // 0 is "A".
    if (close >= 0 && (end < 0 || close < end))
        end = close;
    if (end < 0)
        return {};
    return text.mid(start, end - start).toString();
}

} // namespace

// A conditional's value stands bare after its opening tag, with the conditions following directly.
// Default "Hi" and one conditional "Hello" without conditions give
// "<defvalue>Hi</defvalue><condvalue0>Hello</condvalue0>".
QString EncodeConditionalValue(const QVVariableValue &value)
{
    QString out = tagged(QStringLiteral("defvalue"), {}, value.Value);
    qsizetype i = 0;
    for (const auto &conditional : value.ConditionalValues) {
        if (!conditional)
            continue;
        // Null conditionals take no number, for the same reason as null conditions: the decoder
        // expects 0 to count - 1.
        const QString n = QString::number(i++);
        out += CondValueOpen + n + u'>' + conditional->Value;
        appendConditions(out, conditional->Conditions);
        out += CondValueClose + n + u'>';
    }
    return out;
}

std::shared_ptr<QVVariableValue> DecodeConditionalValue(const QString &text)
{
    auto value = std::make_shared<QVVariableValue>();
    value->Value = TextBetween(text, QStringLiteral("<defvalue>"), QStringLiteral("</defvalue>"));
    const qsizetype count = CountSubstr(text, CondValueOpen);
    for (qsizetype i = 0; i < count; ++i) {
        auto conditional = std::make_shared<QVConditionalValue>();
        conditional->Value = conditionalValueText(text, i);
        // Only the text of block i is passed on. Given the whole text, readConditions would count
        // the conditions of all blocks and find those of the first block again for each later one.
        conditional->Conditions = readConditions(TextBetween(text, openTag(QStringLiteral("condvalue"), i),
                                                             closeTag(QStringLiteral("condvalue"), i)));
        value->ConditionalValues.append(conditional);
    }
    return value;
}

// Template IDs are written as decimal numbers in tags of their own, and the conditionals reuse the
// block and condition tags of the value format.
QString EncodeConditionalContent(const QVTemplateValue &value)
{
    QString out = tagged(QStringLiteral("defhtml"), {}, QString::number(value.HtmlTemplate)) +
                  tagged(QStringLiteral("deftext"), {}, QString::number(value.TextTemplate));
    qsizetype i = 0;
    for (const auto &conditional : value.ConditionalValues) {
        if (!conditional)
            continue;
        const QString n = QString::number(i++);
        out += CondValueOpen + n + u'>';
        out += tagged(QStringLiteral("condhtml"), n, QString::number(conditional->HtmlTemplate));
        out += tagged(QStringLiteral("condtext"), n, QString::number(conditional->TextTemplate));
        appendConditions(out, conditional->Conditions);
        out += CondValueClose + n + u'>';
    }
    return out;
}

std::shared_ptr<QVTemplateValue> DecodeConditionalContent(const QString &text)
{
    auto value = std::make_shared<QVTemplateValue>();
    value->HtmlTemplate = numberBetween(text, QStringLiteral("<defhtml>"), QStringLiteral("</defhtml>"));
    value->TextTemplate = numberBetween(text, QStringLiteral("<deftext>"), QStringLiteral("</deftext>"));
    const qsizetype count = CountSubstr(text, CondValueOpen);
    for (qsizetype i = 0; i < count; ++i) {
        auto conditional = std::make_shared<QVConditionalTemplate>();
        // The ID tags carry the block's number, so they are unique in the whole text and need no
        // cutting out, unlike the conditions below.
        conditional->HtmlTemplate = numberBetween(text, openTag(QStringLiteral("condhtml"), i),
                                                  closeTag(QStringLiteral("condhtml"), i));
        conditional->TextTemplate = numberBetween(text, openTag(QStringLiteral("condtext"), i),
                                                  closeTag(QStringLiteral("condtext"), i));
        conditional->Conditions = readConditions(TextBetween(text, openTag(QStringLiteral("condvalue"), i),
                                                             closeTag(QStringLiteral("condvalue"), i)));
        value->ConditionalValues.append(conditional);
    }
    return value;
}

QString conditionalTextProblem(const QString &text)
{
    // Every tag the readers search for; a text holding none of them reads back as written. The content
    // tags count too, since conditions of content are entered like those of values and its IDs are
    // searched in the whole text.
    static const std::array<QString, 20> tags = {QStringLiteral("<defvalue>"),
                                                 QStringLiteral("</defvalue>"),
                                                 CondValueOpen,
                                                 CondValueClose,
                                                 Operand1Open,
                                                 QStringLiteral("</op1-"),
                                                 QStringLiteral("<opr-"),
                                                 QStringLiteral("</opr-"),
                                                 QStringLiteral("<op2-"),
                                                 QStringLiteral("</op2-"),
                                                 QStringLiteral("<comb-"),
                                                 QStringLiteral("</comb-"),
                                                 QStringLiteral("<defhtml>"),
                                                 QStringLiteral("</defhtml>"),
                                                 QStringLiteral("<deftext>"),
                                                 QStringLiteral("</deftext>"),
                                                 QStringLiteral("<condhtml"),
                                                 QStringLiteral("</condhtml"),
                                                 QStringLiteral("<condtext"),
                                                 QStringLiteral("</condtext")};
    QString first;
    qsizetype firstAt = -1;
    for (const QString &tag : tags) {
        const qsizetype at = text.indexOf(tag);
        // Keeps the tag that stands earliest in the text, not the one listed first:
        // "x<op2-3>y<op1-0>" gives "<op2-". The result stays empty when no tag is found.
        if (at >= 0 && (firstAt < 0 || at < firstAt)) {
            first = tag;
            firstAt = at;
        }
    }
    return first;
}

} // namespace sendsetup
