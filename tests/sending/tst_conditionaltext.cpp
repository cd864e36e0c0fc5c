/*
 * Checks the tagged text that conditional values and conditional contents are encoded to and
 * decoded from, and the check that finds the format's own tags inside a text. Small builders turn
 * literals into the shared-pointer structures. The tests encode them, decode the text again and
 * compare both sides as the multi-line strings made by the describe functions. The encoding tests
 * pin the exact text, the forgiving tests pin what damaged text reads as, and the last test shows
 * why the format's tags must not occur in a text. The tests share no state, so their order does
 * not matter.
 */
#include "sending/setup/ConditionalValueText.h"

#include <QTest>

using namespace QVWebServices;
using namespace sendsetup;

namespace {

// Holds the operator and joining word as plain ints, so a test row shows the same numbers that
// appear in the encoded text. For example {"Country", 0, "UK", 0} ends up as <opr-0>0</opr-0> and
// <comb-0>0</comb-0>.
struct Cond
{
    QString operand1;
    int op;
    QString operand2;
    int combine;
};

// Casts the numbers to the enums without checking them, so the caller is responsible for passing
// values the enums can hold.
std::shared_ptr<QVCondition> makeCondition(const Cond &c)
{
    auto condition = std::make_shared<QVCondition>();
    condition->Operand1 = c.operand1;
    condition->Operator = static_cast<QVOperator>(c.op);
    condition->Operand2 = c.operand2;
    condition->Combine = static_cast<QVCombine>(c.combine);
    return condition;
}

std::shared_ptr<QVConditionalValue> conditional(const QString &text, const QList<Cond> &conditions = {})
{
    auto value = std::make_shared<QVConditionalValue>();
    value->Value = text;
    for (const Cond &c : conditions)
        value->Conditions.append(makeCondition(c));
    return value;
}

// The list may contain nullptr entries, which the encoding test uses, but a value with such
// entries must not be passed to describe.
QVVariableValue variableValue(const QString &text, const ArrayOfQVConditionalValue &conditionals = {})
{
    QVVariableValue value;
    value.Value = text;
    value.ConditionalValues = conditionals;
    return value;
}

std::shared_ptr<QVConditionalTemplate> conditionalContent(qint32 html, qint32 text,
                                                          const QList<Cond> &conditions = {})
{
    auto value = std::make_shared<QVConditionalTemplate>();
    value->HtmlTemplate = html;
    value->TextTemplate = text;
    for (const Cond &c : conditions)
        value->Conditions.append(makeCondition(c));
    return value;
}

// Prints the enums as numbers, because a changed number is what the comparisons have to show. Each
// entry is dereferenced without a null check, so only lists without null items may come here. That
// is why the row with null items is in the encoding test and not in the round trip.
QString describe(const ArrayOfQVCondition &conditions)
{
    QString out;
    for (const auto &c : conditions)
        out += u"  [%1|%2|%3|%4]\n"_qs.arg(c->Operand1)
                   .arg(static_cast<int>(c->Operator))
                   .arg(c->Operand2)
                   .arg(static_cast<int>(c->Combine));
    return out;
}

// One line per item, so that a failed comparison shows where two values part.
QString describe(const QVVariableValue &value)
{
    // The brackets make an empty text visible: an empty default prints as "default []" and not as
    // a line that merely looks cut off.
    QString out = u"default [%1]\n"_qs.arg(value.Value);
    for (const auto &c : value.ConditionalValues)
        out += u"value [%1]\n"_qs.arg(c->Value) + describe(c->Conditions);
    return out;
}

QString describe(const QVTemplateValue &value)
{
    QString out = u"default %1 %2\n"_qs.arg(value.HtmlTemplate).arg(value.TextTemplate);
    for (const auto &c : value.ConditionalValues)
        out += u"content %1 %2\n"_qs.arg(c->HtmlTemplate).arg(c->TextTemplate) + describe(c->Conditions);
    return out;
}

// The expected encoding of default "Hello" with one conditional value "Hi" under the condition
// Country, operator 0, UK, joining word 0. The row "one condition" builds exactly that value.
const QString Example = u"<defvalue>Hello</defvalue><condvalue0>Hi<op1-0>Country</op1-0><opr-0>0</opr-0>"
                        u"<op2-0>UK</op2-0><comb-0>0</comb-0></condvalue0>"_qs;

} // namespace

// Makes the two types usable as test data columns. The macro has to stand at global scope, so it
// comes after the unnamed namespace is closed.
Q_DECLARE_METATYPE(QVVariableValue)
Q_DECLARE_METATYPE(QVTemplateValue)

class TestConditionalText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot with the _data suffix first and then runs the slot of the same name
    // once for each row it added. The two names must therefore stay in step.
    void encodesTagsInOrder_data();
    void encodesTagsInOrder();
    void valueRoundTrip_data();
    void valueRoundTrip();
    void elevenConditionalValuesKeepTheirNumbers();
    void readsForgivingly_data();
    void readsForgivingly();
    void contentEncodesTagsInOrder();
    void contentRoundTrip_data();
    void contentRoundTrip();
    void contentReadsForgivingly();
    void textProblem_data();
    void textProblem();
    void tagsInsideATextWouldReadBackDifferently();
};

void TestConditionalText::encodesTagsInOrder_data()
{
    // QFETCH finds a column by its name and type, so a rename here has to be repeated in the test
    // function.
    QTest::addColumn<QVVariableValue>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("no conditional values") << variableValue(u"Hello"_qs) << u"<defvalue>Hello</defvalue>"_qs;
    // An empty default still writes its pair of tags; they are not left out.
    QTest::newRow("empty default") << variableValue({}) << u"<defvalue></defvalue>"_qs;
    QTest::newRow("one condition")
        << variableValue(u"Hello"_qs, {conditional(u"Hi"_qs, {{u"Country"_qs, 0, u"UK"_qs, 0}})}) << Example;
    // Empty operands keep their tags as well. The second condition shows that the number after the
    // dash counts conditions within one value, so it goes from 0 to 1 while the enclosing tag
    // remains condvalue0.
    QTest::newRow("empty operands and a second condition")
        << variableValue(u"d"_qs, {conditional(u"v"_qs, {{{}, 8, {}, 1}, {u"a"_qs, 9, u"b"_qs, 2}})})
        << u"<defvalue>d</defvalue><condvalue0>v<op1-0></op1-0><opr-0>8</opr-0><op2-0></op2-0><comb-0>1</"
           u"comb-0>"
           u"<op1-1>a</op1-1><opr-1>9</opr-1><op2-1>b</op2-1><comb-1>2</comb-1></condvalue0>"_qs;
    QTest::newRow("conditional value without conditions")
        << variableValue(u"d"_qs, {conditional(u"only"_qs)})
        << u"<defvalue>d</defvalue><condvalue0>only</condvalue0>"_qs;
    // Missing items of the arrays are left out and the numbering stays unbroken.
    QTest::newRow("null items")
        << variableValue(u"d"_qs, {nullptr, conditional(u"x"_qs), nullptr, conditional(u"y"_qs)})
        << u"<defvalue>d</defvalue><condvalue0>x</condvalue0><condvalue1>y</condvalue1>"_qs;
}

void TestConditionalText::encodesTagsInOrder()
{
    QFETCH(QVVariableValue, value);
    QFETCH(QString, text);
    QCOMPARE(EncodeConditionalValue(value), text);
}

void TestConditionalText::valueRoundTrip_data()
{
    QTest::addColumn<QVVariableValue>("value");

    QTest::newRow("no conditional values") << variableValue(u"Hello"_qs);
    // The item counts have to survive even when nothing in them holds text: one conditional value
    // with one condition must come back as "value []" followed by "  [|0||0]".
    QTest::newRow("empty everything") << variableValue({}, {conditional({}, {{{}, 0, {}, 0}})});
    QTest::newRow("example") << variableValue(u"Hello"_qs,
                                              {conditional(u"Hi"_qs, {{u"Country"_qs, 0, u"UK"_qs, 0}})});
    // Characters beyond any 8-bit code page, a surrogate pair and line breaks survive.
    QTest::newRow("wide characters") << variableValue(
        u"Grüße \u20ac \u65e5\u672c \U0001F600"_qs,
        {conditional(u"\u0416\r\nline"_qs, {{u"\u00e9t\u00e9"_qs, 4, u"\u2603"_qs, 1}})});
    // These texts come close to the format's tags without matching one: <op1> lacks the dash,
    // "<op" stops too early, and <condition> shares only its first letters with <condvalue. They
    // must come back unchanged.
    QTest::newRow("markup that is not the format's") << variableValue(
        u"<b>bold</b> & <op1>"_qs, {conditional(u"<condition>"_qs, {{u"<op"_qs, 1, u"a>b"_qs, 0}})});
    // A value without conditions ends at its own closing tag: neither empty nor running on into the next.
    QTest::newRow("without conditions, last") << variableValue(u"d"_qs, {conditional(u"last"_qs)});
    QTest::newRow("without conditions, before one with") << variableValue(
        u"d"_qs, {conditional(u"first"_qs), conditional(u"second"_qs, {{u"a"_qs, 2, u"b"_qs, 0}})});
    // Three conditions in one value, with operators 0, 5 and 9 and joining words 0, 1 and 2, so
    // the numbered groups must be read back in order and not mixed.
    QTest::newRow("all operators and joining words") << variableValue(
        u"d"_qs,
        {conditional(u"v"_qs,
                     {{u"a"_qs, 0, u"b"_qs, 0}, {u"c"_qs, 5, u"d"_qs, 1}, {u"e"_qs, 9, u"f"_qs, 2}})});
}

void TestConditionalText::valueRoundTrip()
{
    QFETCH(QVVariableValue, value);
    const QString text = EncodeConditionalValue(value);
    const auto decoded = DecodeConditionalValue(text);
    // A failed QVERIFY leaves the function, so the dereference below is not reached with a null
    // result.
    QVERIFY(decoded);
    // The decoded items are new objects, so comparing the shared pointers would only compare
    // addresses. The descriptions compare what the items hold.
    QCOMPARE(describe(*decoded), describe(value));
}

void TestConditionalText::elevenConditionalValuesKeepTheirNumbers()
{
    QVVariableValue value = variableValue(u"d"_qs);
    // Index 10 is the first with two digits, and "<condvalue1" is also the start of
    // "<condvalue10>", so a search that stops before the bracket would confuse the two. The fields
    // vary with i to expose a mix-up: item 10 gets operand "op 10", operator 0, second operand
    // "10" and joining word 1.
    for (int i = 0; i <= 10; ++i)
        value.ConditionalValues.append(
            conditional(u"value %1"_qs.arg(i), {{u"op %1"_qs.arg(i), i % 10, QString::number(i), i % 3}}));
    const QString text = EncodeConditionalValue(value);
    // The condition numbers start again at 0 in each conditional value, hence op1-0 inside
    // condvalue10.
    QVERIFY(text.contains(u"<condvalue10>value 10<op1-0>op 10</op1-0>"_qs));
    QVERIFY(text.endsWith(u"</condvalue10>"_qs));
    const auto decoded = DecodeConditionalValue(text);
    QCOMPARE(decoded->ConditionalValues.size(), 11);
    QCOMPARE(describe(*decoded), describe(value));
}

void TestConditionalText::readsForgivingly_data()
{
    QTest::addColumn<QString>("text");
    // Holds the output of describe for the decoded value. In the row on 8-bit numbers, 300 becomes
    // 300 - 256 = 44 and -1 becomes 255, while 99999999999 does not fit into 32 bits and reads as
    // 0, just as "x" does.
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty text") << QString() << u"default []\n"_qs;
    QTest::newRow("no default tag") << u"<condvalue0>v</condvalue0>"_qs << u"default []\nvalue [v]\n"_qs;
    // The text after an unclosed tag is dropped, so the default is empty and not "abc".
    QTest::newRow("unclosed default") << u"<defvalue>abc"_qs << u"default []\n"_qs;
    // Out of range numbers come back cut to 8 bits; what is not a number reads as 0.
    QTest::newRow("operators cut to 8 bits")
        << u"<defvalue>d</defvalue><condvalue0>v<op1-0>a</op1-0><opr-0>300</opr-0><op2-0>b</op2-0>"
           u"<comb-0>-1</comb-0><op1-1>c</op1-1><opr-1>x</opr-1><op2-1>e</op2-1><comb-1>99999999999</comb-1>"
           u"</condvalue0>"_qs
        << u"default [d]\nvalue [v]\n  [a|44|b|255]\n  [c|0|e|0]\n"_qs;
    // The first operand's tag is enough to make a condition. The parts that are not there read as
    // 0 or as an empty text.
    QTest::newRow("missing condition tags")
        << u"<defvalue>d</defvalue><condvalue0>v<op1-0>a</op1-0></condvalue0>"_qs
        << u"default [d]\nvalue [v]\n  [a|0||0]\n"_qs;
    // Without its closing tag a conditional value has no conditions; its value still ends at the first.
    QTest::newRow("unclosed conditional value")
        << u"<defvalue>d</defvalue><condvalue0>v<op1-0>a</op1-0><opr-0>1</opr-0>"_qs
        << u"default [d]\nvalue [v]\n"_qs;
    // The tag still counts as one conditional value, but without a number its text is not found,
    // so the item comes back empty and not as "v".
    QTest::newRow("opening tag without its number")
        << u"<defvalue>d</defvalue><condvalue>v</condvalue>"_qs << u"default [d]\nvalue []\n"_qs;
}

void TestConditionalText::readsForgivingly()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto decoded = DecodeConditionalValue(text);
    QVERIFY(decoded);
    QCOMPARE(describe(*decoded), expected);
}

void TestConditionalText::contentEncodesTagsInOrder()
{
    QVTemplateValue value;
    // A value nobody has filled encodes both IDs as 0 and writes no conditional part.
    QCOMPARE(EncodeConditionalContent(value), u"<defhtml>0</defhtml><deftext>0</deftext>"_qs);
    value.HtmlTemplate = 12;
    value.TextTemplate = -1;
    // The ID tags inside an item repeat the item's number, as in condhtml0, whereas the operand
    // tags carry the condition's number. Both happen to be 0 here.
    value.ConditionalValues = {conditionalContent(3, 4, {{u"State"_qs, 1, u"NY"_qs, 2}})};
    QCOMPARE(EncodeConditionalContent(value),
             u"<defhtml>12</defhtml><deftext>-1</deftext><condvalue0><condhtml0>3</condhtml0><condtext0>4"
             u"</condtext0><op1-0>State</op1-0><opr-0>1</opr-0><op2-0>NY</op2-0><comb-0>2</comb-0>"
             u"</condvalue0>"_qs);
}

void TestConditionalText::contentRoundTrip_data()
{
    QTest::addColumn<QVTemplateValue>("value");

    QVTemplateValue defaults;
    defaults.HtmlTemplate = 2147483647;
    // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit into
    // an int, so a plain minus sign before it would not give an int literal.
    defaults.TextTemplate = -2147483647 - 1;
    QTest::newRow("defaults only, extreme IDs") << defaults;

    QVTemplateValue eleven;
    eleven.HtmlTemplate = 5;
    eleven.TextTemplate = 6;
    // The IDs differ for every item, so mixing up items 1 and 10 would show: the first has 101 and
    // 201, the last 110 and 210.
    for (int i = 0; i <= 10; ++i)
        eleven.ConditionalValues.append(
            conditionalContent(100 + i, 200 + i, {{u"f%1"_qs.arg(i), 3, u"\u00fc"_qs, 0}}));
    QTest::newRow("eleven conditional contents") << eleven;

    QVTemplateValue noConditions;
    // The item without conditions comes first, so a reader running past its closing tag would give
    // it the condition of the second item.
    noConditions.ConditionalValues = {conditionalContent(1, 2),
                                      conditionalContent(3, 4, {{u"a"_qs, 0, u"b"_qs, 1}})};
    QTest::newRow("a conditional content without conditions") << noConditions;
}

void TestConditionalText::contentRoundTrip()
{
    QFETCH(QVTemplateValue, value);
    const auto decoded = DecodeConditionalContent(EncodeConditionalContent(value));
    QVERIFY(decoded);
    QCOMPARE(describe(*decoded), describe(value));
}

void TestConditionalText::contentReadsForgivingly()
{
    QCOMPARE(describe(*DecodeConditionalContent({})), u"default 0 0\n"_qs);
    // Covers several gaps at once: "x" is no number and reads as 0, the absent condhtml0 reads as
    // 0, and operator 256 leaves 0 in its low 8 bits. The IDs 7 and 9 next to them must still be
    // read.
    QCOMPARE(describe(*DecodeConditionalContent(u"<defhtml>x</defhtml><deftext>7</deftext><condvalue0>"
                                                u"<condtext0>9</condtext0><op1-0>a</op1-0><opr-0>256</opr-0>"
                                                u"</condvalue0>"_qs)),
             u"default 0 7\ncontent 0 9\n  [a|0||0]\n"_qs);
}

void TestConditionalText::textProblem_data()
{
    QTest::addColumn<QString>("text");
    // The expected result is the part of the tag that was recognised, without its number. An empty
    // string means that the text is acceptable.
    QTest::addColumn<QString>("tag");

    QTest::newRow("plain") << u"Hello, world"_qs << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("html") << u"<b>bold</b> <op1> <condition> </op2>"_qs << QString();
    // Tags are matched by exact case, so this spelling is no tag of the format.
    QTest::newRow("other case") << u"<CondValue0>"_qs << QString();
    QTest::newRow("content") << u"<condhtml0>1</condhtml0>"_qs << u"<condhtml"_qs;
    QTest::newRow("content text closing") << u"x</condtext2>"_qs << u"</condtext"_qs;
    // The tags of the defaults have no number, so they are matched and reported together with
    // their closing bracket.
    QTest::newRow("default content") << u"<deftext>"_qs << u"<deftext>"_qs;
    QTest::newRow("default") << u"a<defvalue>b"_qs << u"<defvalue>"_qs;
    QTest::newRow("default closing") << u"a</defvalue>"_qs << u"</defvalue>"_qs;
    QTest::newRow("conditional value") << u"x<condvalue"_qs << u"<condvalue"_qs;
    QTest::newRow("conditional value closing") << u"</condvalue3>"_qs << u"</condvalue"_qs;
    QTest::newRow("operand") << u"<op1-"_qs << u"<op1-"_qs;
    QTest::newRow("operand closing") << u"</op1-0>"_qs << u"</op1-"_qs;
    QTest::newRow("operator") << u"<opr-2>"_qs << u"<opr-"_qs;
    QTest::newRow("operator closing") << u"</opr-2>"_qs << u"</opr-"_qs;
    QTest::newRow("second operand") << u"<op2-"_qs << u"<op2-"_qs;
    QTest::newRow("second operand closing") << u"</op2-"_qs << u"</op2-"_qs;
    QTest::newRow("joining word") << u"<comb-"_qs << u"<comb-"_qs;
    QTest::newRow("joining word closing") << u"</comb-"_qs << u"</comb-"_qs;
    // The position in the text decides which tag is reported, not the kind of tag: <op2- stands
    // before <condvalue here.
    QTest::newRow("the first one in the text") << u"a <op2-0> b <condvalue"_qs << u"<op2-"_qs;
}

void TestConditionalText::textProblem()
{
    QFETCH(QString, text);
    QFETCH(QString, tag);
    QCOMPARE(conditionalTextProblem(text), tag);
}

// Why such texts are refused when entered: the format has no escaping.
void TestConditionalText::tagsInsideATextWouldReadBackDifferently()
{
    // This value has no conditional values at all, yet its default text contains the opening tag
    // of one. The decoded description must differ, and the check must report the text.
    const QVVariableValue extraValue = variableValue(u"a<condvalue1>b"_qs);
    QVERIFY(describe(*DecodeConditionalValue(EncodeConditionalValue(extraValue))) != describe(extraValue));
    QVERIFY(!conditionalTextProblem(extraValue.Value).isEmpty());

    // A conditional value's text ends where the first operand tag begins, so "v <op1-" cannot come
    // back whole.
    const QVVariableValue extraCondition =
        variableValue(u"d"_qs, {conditional(u"v <op1-"_qs, {{u"a"_qs, 1, u"b"_qs, 0}})});
    QVERIFY(describe(*DecodeConditionalValue(EncodeConditionalValue(extraCondition))) !=
            describe(extraCondition));
    QVERIFY(!conditionalTextProblem(extraCondition.ConditionalValues[0]->Value).isEmpty());

    // Content IDs are searched in the whole text, so an earlier operand can hold a later one's.
    QVTemplateValue content;
    // The operand of item 0 contains a complete condhtml1 tag, which stands before the real one of
    // item 1. A search from the start of the text finds 9 where item 1 has 3.
    content.ConditionalValues = {conditionalContent(1, 2, {{u"<condhtml1>9</condhtml1>"_qs, 0, u"b"_qs, 0}}),
                                 conditionalContent(3, 4)};
    QVERIFY(describe(*DecodeConditionalContent(EncodeConditionalContent(content))) != describe(content));
    QVERIFY(!conditionalTextProblem(content.ConditionalValues[0]->Conditions[0]->Operand1).isEmpty());
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// a class with Q_OBJECT is declared in a .cpp.
QTEST_GUILESS_MAIN(TestConditionalText)
#include "tst_conditionaltext.moc"
