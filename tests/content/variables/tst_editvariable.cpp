/*
 * Drives the modal variable editor through runEditor: a test fills the editor's public fields, the
 * queued action works the open window, and the checks afterwards read the value back from the
 * editor. With VariableValue set it edits one variable; with ContentValue it edits a pair of HTML
 * and text templates. Conditional values appear as panels with their own condition rows, and Done
 * turns the panels back into a list. Variable, combo and template lists are passed as raw
 * pointers, so they must outlive the editor's run.
 */
#include "content/ContentHooks.h"
#include "content/variables/frmEditVariable.h"

#include "foundation/ModalSeam.h"
#include "support/NamedControl.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace QVWebServices;

namespace {

// The editor type selects the control for the default value: QVET_STRING uses SValue, QVET_TEXT
// and QVET_HTML use XValue, and QVET_COMBO uses CValue.
std::shared_ptr<QVSAMVariable> samVariable(qint32 id, const QString &name, const QString &parse,
                                           QVEditorType editor, bool readOnly = false)
{
    auto v = std::make_shared<QVSAMVariable>();
    v->ID = id;
    v->Name = name;
    v->ParseName = parse;
    v->EditorType = editor;
    v->Readonly = readOnly;
    return v;
}

// combine joins a condition to the one after it, so the last condition of a list carries
// QVCM_NONE.
std::shared_ptr<QVCondition> condition(const QString &a, QVOperator op, const QString &b, QVCombine combine)
{
    auto c = std::make_shared<QVCondition>();
    c->Operand1 = a;
    c->Operator = op;
    c->Operand2 = b;
    c->Combine = combine;
    return c;
}

// Value is what gets stored and Display is what the combo box shows, so a test can tell which of
// the two was used.
std::shared_ptr<QVComboValue> combo(const QString &value, const QString &display)
{
    auto c = std::make_shared<QVComboValue>();
    c->Value = value;
    c->Display = display;
    return c;
}

// Template values refer to an item by this ID. The editor writes 0 for None, so the tests give
// real items other IDs.
std::shared_ptr<QVSAMTemplate> item(qint32 id, const QString &name)
{
    auto t = std::make_shared<QVSAMTemplate>();
    t->ID = id;
    t->Name = name;
    return t;
}

// Runs the editor modally; the action works on the shown window and closes it.
void runEditor(TfrmEditVariable &editor, std::function<void(TfrmEditVariable &)> action)
{
    // The modal call doesn't return until the window closes, so the action has to be queued before
    // it. The cast is unchecked and relies on the editor being the next dialog shown.
    ModalSeam::queueAction([action](QDialog *dialog) { action(*static_cast<TfrmEditVariable *>(dialog)); });
    execModal(&editor);
}

// Qt emits activated for a choice made by the user but not for setCurrentIndex, so the signal is
// sent by hand. The index is set first, so that a handler reading the box sees the new choice.
void choose(QComboBox *box, int index)
{
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

} // namespace

class TestEditVariable : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls init before and cleanup after each test. Resetting on both sides keeps an
    // answer left by a test that stopped early from reaching the next dialog.
    void init() { ModalSeam::reset(); }
    void cleanup() { ModalSeam::reset(); }

    void variableRoundTrip();
    void withoutConditionalsWritesEmptyArray();
    void editedVariableLeftOutOfMenu();
    void insertVariableIntoDefaultAndPanel();
    void readOnlyReturnsSameObject();
    void cancelWritesNothing();
    void listValueNotAmongStored();
    void listWithoutComboValuesKeepsValue();
    void joiningWords();
    void removingPanelMovesLaterOnes();
    void contentMode();
    void contentWithoutHtmlItems();
    void contentPairingRule();
    void htmlEditorWithoutHook();
    void htmlEditorThroughHook();
};

// Takes a value with two conditional entries into the window and out again, one with two
// conditions and one with none. The default text and one operand are edited; everything else that
// is checked must come back as it went in.
void TestEditVariable::variableRoundTrip()
{
    ArrayOfQVSAMVariable variables{samVariable(1, "City", "{city}", QVEditorType::QVET_STRING),
                                   samVariable(2, "Greeting", "{greet}", QVEditorType::QVET_STRING)};
    auto value = std::make_shared<QVVariableValue>();
    value->Value = QStringLiteral("Hello");
    auto conditional = std::make_shared<QVConditionalValue>();
    conditional->Value = QStringLiteral("Bonjour");
    conditional->Conditions = {condition("{city}", QVOperator::QVOP_EQUAL, "Paris", QVCombine::QVCM_OR),
                               condition("{city}", QVOperator::QVOP_CONTAINS, "Lyon", QVCombine::QVCM_NONE)};
    auto bare = std::make_shared<QVConditionalValue>();
    bare->Value = QStringLiteral("Hi");
    value->ConditionalValues = {conditional, bare};

    TfrmEditVariable editor;
    editor.Variables = &variables;
    editor.VariableIndex = 1;
    editor.VariableValue = value;
    runEditor(editor, [](TfrmEditVariable &e) {
        QVERIFY(namedControl<QLineEdit>(e, "SValue")->isVisible());
        QCOMPARE(namedControl<QLineEdit>(e, "SValue")->text(), QStringLiteral("Hello"));
        QCOMPARE(namedControl<QLabel>(e, "lblv")->text(), QStringLiteral("Greeting default value:"));
        // A name is data, so the label must not interpret it. With Qt's automatic format a name
        // that looks like markup would be rendered as such.
        QCOMPARE(namedControl<QLabel>(e, "lblv")->textFormat(), Qt::PlainText);
        // The height with panels present; withoutConditionalsWritesEmptyArray expects less than
        // this when there are none.
        QCOMPARE(e.height(), 400);
        QCOMPARE(int(e.panels().size()), 2);
        const auto &first = e.panels().at(0);
        QCOMPARE(int(first->rows().size()), 2);
        // The rows show words for the enum values: QVOP_CONTAINS reads "containing" and QVCM_OR
        // reads "or".
        QCOMPARE(first->rows().at(1)->operatorList->currentText(), QStringLiteral("containing"));
        QCOMPARE(first->rows().at(0)->combine->currentText(), QStringLiteral("or"));
        // A stored entry without conditions gets a panel with no rows, unlike a newly added panel,
        // which starts with one. Done can therefore write the empty list back.
        QCOMPARE(int(e.panels().at(1)->rows().size()), 0);
        namedControl<QLineEdit>(e, "SValue")->setText(QStringLiteral("Howdy"));
        first->rows().at(1)->operand2->setText(QStringLiteral("Nice"));
        e.btnDoneClick();
    });
    // Callers have to take the result from the editor, since the pointer they passed in doesn't
    // lead to the edited value.
    QVERIFY(editor.VariableValue != value); // a new object
    const auto &out = *editor.VariableValue;
    QCOMPARE(out.Value, QStringLiteral("Howdy"));
    QCOMPARE(out.ConditionalValues.size(), 2);
    QCOMPARE(out.ConditionalValues.at(0)->Value, QStringLiteral("Bonjour"));
    const auto &conditions = out.ConditionalValues.at(0)->Conditions;
    QCOMPARE(conditions.size(), 2);
    QCOMPARE(conditions.at(0)->Operand1, QStringLiteral("{city}"));
    QCOMPARE(conditions.at(0)->Operator, QVOperator::QVOP_EQUAL);
    QCOMPARE(conditions.at(0)->Combine, QVCombine::QVCM_OR);
    QCOMPARE(conditions.at(1)->Operator, QVOperator::QVOP_CONTAINS);
    QCOMPARE(conditions.at(1)->Operand2, QStringLiteral("Nice"));
    QCOMPARE(conditions.at(1)->Combine, QVCombine::QVCM_NONE);
    QVERIFY(out.ConditionalValues.at(1)->Conditions.isEmpty());
    QCOMPARE(editor.result(), int(ModalResult::Ok));
}

// Without conditional values there are no panels, the window stays lower, and Done writes an empty
// list. The line break in the text has to survive the trip through the memo.
void TestEditVariable::withoutConditionalsWritesEmptyArray()
{
    ArrayOfQVSAMVariable variables{samVariable(1, "Body", "{body}", QVEditorType::QVET_TEXT)};
    auto value = std::make_shared<QVVariableValue>();
    value->Value = QStringLiteral("line 1\nline 2");
    TfrmEditVariable editor;
    editor.Variables = &variables;
    editor.VariableValue = value;
    // Read before the window is shown, so that the shown height can be compared with the starting
    // one.
    const int designed = editor.height();
    runEditor(editor, [designed](TfrmEditVariable &e) {
        QCOMPARE(e.EditorMode, 1);
        QVERIFY(namedControl<QPlainTextEdit>(e, "XValue")->isVisible());
        QCOMPARE(namedControl<QPlainTextEdit>(e, "XValue")->height(), 75);
        QVERIFY(e.height() < 400);
        QVERIFY(e.height() >= designed);
        QVERIFY(e.panels().empty());
        QVERIFY(!namedControl<QToolButton>(e, "btnHtmlEditor")->isEnabled()); // plain text, not HTML
        e.btnDoneClick();
    });
    QCOMPARE(editor.VariableValue->Value, QStringLiteral("line 1\nline 2"));
    QVERIFY(editor.VariableValue->ConditionalValues.isEmpty());
}

// The variable being edited is left out, as offering it would let a value contain its own parse
// name. parseNames and the menu run in step, so index 1 means C in both, although B is at index 1
// of the variable list.
void TestEditVariable::editedVariableLeftOutOfMenu()
{
    ArrayOfQVSAMVariable variables{samVariable(1, "A", "{a}", QVEditorType::QVET_STRING),
                                   samVariable(2, "B", "{b}", QVEditorType::QVET_STRING),
                                   samVariable(3, "C", "{c}", QVEditorType::QVET_STRING)};
    TfrmEditVariable editor;
    editor.Variables = &variables;
    editor.VariableIndex = 1;
    editor.VariableValue = std::make_shared<QVVariableValue>();
    runEditor(editor, [](TfrmEditVariable &e) {
        QCOMPARE(e.parseNames(), QStringList({"{a}", "{c}"}));
        QCOMPARE(e.mnuVariables()->actions().size(), 2);
        QCOMPARE(e.mnuVariables()->actions().at(1)->text(), QStringLiteral("C"));
        e.btnCancelClick();
    });

    // Content mode offers every variable.
    TfrmEditVariable content;
    ArrayOfQVSAMTemplate html{item(5, "Main")};
    content.Variables = &variables;
    content.HtmlTemplateList = &html;
    content.ContentValue = std::make_shared<QVTemplateValue>();
    runEditor(content, [](TfrmEditVariable &e) {
        QCOMPARE(e.parseNames().size(), 3);
        e.btnCancelClick();
    });
}

// Inserting takes two steps: a button opens the shared menu for its field, and mnuInsertVarClick
// then puts the parse name at the given menu index into that field. The test does this for the
// default value and then for a panel.
void TestEditVariable::insertVariableIntoDefaultAndPanel()
{
    ArrayOfQVSAMVariable variables{samVariable(1, "A", "{a}", QVEditorType::QVET_STRING),
                                   samVariable(2, "B", "{b}", QVEditorType::QVET_STRING)};
    TfrmEditVariable editor;
    editor.Variables = &variables;
    editor.VariableIndex = 1;
    editor.VariableValue = std::make_shared<QVVariableValue>();
    editor.VariableValue->Value = QStringLiteral("xy");
    runEditor(editor, [](TfrmEditVariable &e) {
        // With the cursor behind the x, the parse name must land between the letters and not at
        // the end.
        namedControl<QLineEdit>(e, "SValue")->setCursorPosition(1);
        e.btnInsertVarClick();
        // Closes the popup the button opened; calling the handler directly then stands in for the
        // user's pick. Index 0 is {a}, as the edited B is not in the menu.
        e.mnuVariables()->hide();
        e.mnuInsertVarClick(0);
        QCOMPARE(namedControl<QLineEdit>(e, "SValue")->text(), QStringLiteral("x{a}y"));
        e.btnAddConditionalClick();
        // Nothing of the panel has the focus: the parse name is appended to its value.
        e.panels().at(0)->SetValue(QStringLiteral("v"));
        namedControl<QLineEdit>(e, "SValue")->setFocus();
        e.panels().at(0)->insertVarButton->click();
        e.mnuVariables()->hide();
        e.mnuInsertVarClick(0);
        QCOMPARE(e.panels().at(0)->GetValue(), QStringLiteral("v{a}"));
        e.btnDoneClick();
    });
    QCOMPARE(editor.VariableValue->ConditionalValues.at(0)->Value, QStringLiteral("v{a}"));
}

// A read-only variable can be viewed but not changed: the input controls are disabled and Done
// hands back the object that came in, where an editable variable yields a new one.
void TestEditVariable::readOnlyReturnsSameObject()
{
    ArrayOfQVSAMVariable variables{samVariable(1, "Locked", "{l}", QVEditorType::QVET_HTML, true)};
    auto value = std::make_shared<QVVariableValue>();
    value->Value = QStringLiteral("<b>x</b>");
    auto conditional = std::make_shared<QVConditionalValue>();
    conditional->Conditions = {condition("a", QVOperator::QVOP_EQUAL, "b", QVCombine::QVCM_NONE)};
    value->ConditionalValues = {conditional};
    TfrmEditVariable editor;
    editor.Variables = &variables;
    editor.VariableValue = value;
    runEditor(editor, [](TfrmEditVariable &e) {
        QVERIFY(e.IsReadOnly);
        QVERIFY(!namedControl<QPlainTextEdit>(e, "XValue")->isEnabled());
        QVERIFY(!namedControl<QPushButton>(e, "btnAddConditional")->isEnabled());
        QVERIFY(!namedControl<QToolButton>(e, "btnInsertVar")->isEnabled());
        // The button is enabled for an editable QVET_HTML variable, so it is the read-only flag
        // that turns it off here.
        QVERIFY(!namedControl<QToolButton>(e, "btnHtmlEditor")->isEnabled());
        QVERIFY(namedControl<QToolButton>(e, "btnHtmlEditor")->toolTip().isEmpty());
        const auto &panel = e.panels().at(0);
        QVERIFY(!panel->valueMemo->isEnabled());
        QVERIFY(!panel->removeButton->isEnabled());
        QVERIFY(!panel->rows().at(0)->operand1->isEnabled());
        QVERIFY(!panel->rows().at(0)->combine->isEnabled());
        e.btnDoneClick();
    });
    // Comparing shared pointers compares addresses, so a copy with equal contents would fail.
    QCOMPARE(editor.VariableValue, value);
}

// The edited text and the added panel must both be dropped. The pointer check alone wouldn't prove
// it, because the editor shares the object and could have written into it; hence the checks on its
// contents.
void TestEditVariable::cancelWritesNothing()
{
    ArrayOfQVSAMVariable variables{samVariable(1, "A", "{a}", QVEditorType::QVET_STRING)};
    auto value = std::make_shared<QVVariableValue>();
    value->Value = QStringLiteral("keep");
    TfrmEditVariable editor;
    editor.Variables = &variables;
    editor.VariableValue = value;
    runEditor(editor, [](TfrmEditVariable &e) {
        namedControl<QLineEdit>(e, "SValue")->setText(QStringLiteral("changed"));
        e.btnAddConditionalClick();
        e.btnCancelClick();
    });
    QCOMPARE(editor.VariableValue, value);
    QCOMPARE(value->Value, QStringLiteral("keep"));
    QVERIFY(value->ConditionalValues.isEmpty());
    QCOMPARE(editor.result(), int(ModalResult::Cancel));
}

// The stored xl is not on offer, so the box falls back to the first entry, Small, while the
// conditional's l is found and shows Large. Picking index 1 then stores m, the value behind
// Medium, and the untouched panel gives back l.
void TestEditVariable::listValueNotAmongStored()
{
    ArrayOfQVSAMVariable variables{samVariable(1, "Size", "{size}", QVEditorType::QVET_COMBO)};
    ArrayOfQVComboValue combos{combo("s", "Small"), combo("m", "Medium"), combo("l", "Large")};
    auto value = std::make_shared<QVVariableValue>();
    value->Value = QStringLiteral("xl");
    auto conditional = std::make_shared<QVConditionalValue>();
    conditional->Value = QStringLiteral("l");
    value->ConditionalValues = {conditional};
    TfrmEditVariable editor;
    editor.Variables = &variables;
    editor.VariableValue = value;
    editor.ComboValues = &combos;
    runEditor(editor, [](TfrmEditVariable &e) {
        QCOMPARE(e.EditorMode, 2);
        // A list choice has no text to insert into, so the insert button is off in this mode.
        QVERIFY(!namedControl<QToolButton>(e, "btnInsertVar")->isEnabled());
        QCOMPARE(namedControl<QComboBox>(e, "CValue")->currentIndex(), 0);
        QCOMPARE(namedControl<QComboBox>(e, "CValue")->currentText(), QStringLiteral("Small"));
        QCOMPARE(e.panels().at(0)->valueList->currentText(), QStringLiteral("Large"));
        namedControl<QComboBox>(e, "CValue")->setCurrentIndex(1);
        e.btnDoneClick();
    });
    QCOMPARE(editor.VariableValue->Value, QStringLiteral("m"));
    QCOMPARE(editor.VariableValue->ConditionalValues.at(0)->Value, QStringLiteral("l"));
}

// With no entries the box has no position that could be turned back into a value, so the stored
// text must be kept; taking the box's current text would replace medium with an empty string. An
// empty list and a null pointer have to behave alike.
void TestEditVariable::listWithoutComboValuesKeepsValue()
{
    ArrayOfQVSAMVariable variables{samVariable(1, "Size", "{size}", QVEditorType::QVET_COMBO)};
    ArrayOfQVComboValue none;
    // The cast gives the null pointer the same type as the first entry, since the list needs one
    // element type.
    for (ArrayOfQVComboValue *combos : {&none, static_cast<ArrayOfQVComboValue *>(nullptr)}) {
        auto value = std::make_shared<QVVariableValue>();
        value->Value = QStringLiteral("medium");
        auto conditional = std::make_shared<QVConditionalValue>();
        conditional->Value = QStringLiteral("large");
        value->ConditionalValues = {conditional};
        TfrmEditVariable editor;
        editor.Variables = &variables;
        editor.VariableValue = value;
        editor.ComboValues = combos;
        runEditor(editor, [](TfrmEditVariable &e) {
            QCOMPARE(namedControl<QComboBox>(e, "CValue")->count(), 0);
            e.btnAddConditionalClick();
            e.btnDoneClick();
        });
        QCOMPARE(editor.VariableValue->Value, QStringLiteral("medium"));
        QCOMPARE(editor.VariableValue->ConditionalValues.size(), 2);
        QCOMPARE(editor.VariableValue->ConditionalValues.at(0)->Value, QStringLiteral("large"));
        // The added panel had no stored value to keep. QString compares null and empty as equal,
        // so either passes.
        QCOMPARE(editor.VariableValue->ConditionalValues.at(1)->Value, QString());
    }
}

// The joining word of a row decides whether rows follow it. "and" or "or" in the last row adds a
// row, in an earlier row it adds nothing, and "done" drops the rows behind it. The counts run 1,
// 2, 3, 3, 4 and back to 1.
void TestEditVariable::joiningWords()
{
    ArrayOfQVSAMVariable variables{samVariable(1, "A", "{a}", QVEditorType::QVET_STRING)};
    TfrmEditVariable editor;
    editor.Variables = &variables;
    editor.VariableValue = std::make_shared<QVVariableValue>();
    runEditor(editor, [](TfrmEditVariable &e) {
        e.btnAddConditionalClick();
        TConditionalValuePanel *panel = e.panels().at(0).get();
        QCOMPARE(int(panel->rows().size()), 1);
        // A panel is 95 high plus 25 for each row: 120 with one row and 170 with three.
        QCOMPARE(panel->height(), 120);
        QCOMPARE(panel->rows().at(0)->combine->currentText(), QStringLiteral("done"));
        QCOMPARE(panel->rows().at(0)->operatorList->currentText(), QStringLiteral("equal to"));
        // The words stand in the order and, or, done, so indexes 0, 1 and 2 pick them. The rows
        // are looked up again for each choice, because a choice can add or drop some.
        choose(panel->rows().at(0)->combine, 0); // and: a second row
        choose(panel->rows().at(1)->combine, 1); // or: a third row
        QCOMPARE(int(panel->rows().size()), 3);
        QCOMPARE(panel->height(), 3 * 25 + 95);
        choose(panel->rows().at(1)->combine, 0); // and in the middle row adds nothing
        QCOMPARE(int(panel->rows().size()), 3);
        choose(panel->rows().at(2)->combine, 0); // and in the last row adds a fourth
        QCOMPARE(int(panel->rows().size()), 4);
        choose(panel->rows().at(0)->combine, 2); // done in the first row leaves one
        QCOMPARE(int(panel->rows().size()), 1);
        QCOMPARE(panel->height(), 120);
        e.btnDoneClick();
    });
    const auto &conditions = editor.VariableValue->ConditionalValues.at(0)->Conditions;
    // The dropped rows leave no conditions behind, and "done" is stored as QVCM_NONE.
    QCOMPARE(conditions.size(), 1);
    QCOMPARE(conditions.at(0)->Combine, QVCombine::QVCM_NONE);
}

// Panels are stacked by height. The first has two rows and is 2 * 25 + 95 = 145 high, so the
// second starts at 145 and the third at 145 + 120 = 265. Once the first is gone the others move up
// to 0 and 120.
void TestEditVariable::removingPanelMovesLaterOnes()
{
    ArrayOfQVSAMVariable variables{samVariable(1, "A", "{a}", QVEditorType::QVET_STRING)};
    TfrmEditVariable editor;
    editor.Variables = &variables;
    editor.VariableValue = std::make_shared<QVVariableValue>();
    runEditor(editor, [](TfrmEditVariable &e) {
        for (int i = 0; i < 3; ++i)
            e.btnAddConditionalClick();
        TConditionalValuePanel *first = e.panels().at(0).get();
        choose(first->rows().at(0)->combine, 0); // the first panel grows by a row
        const int removed = first->height();
        QCOMPARE(removed, 145);
        QCOMPARE(e.panels().at(1)->panel()->y(), 145);
        QCOMPARE(e.panels().at(2)->panel()->y(), 265);
        e.panels().at(1)->SetValue(QStringLiteral("second"));
        // The button belongs to the panel it removes, so freeing the panel during the click would
        // destroy the button while its signal is still being handled.
        first->removeButton->click();
        QCOMPARE(int(e.panels().size()), 3); // freed only after the click has returned
        // Lets the postponed removal run. From here on the pointer in first must not be used.
        QCoreApplication::processEvents();
        QCOMPARE(int(e.panels().size()), 2);
        QCOMPARE(e.panels().at(0)->panel()->y(), 0);
        QCOMPARE(e.panels().at(1)->panel()->y(), 120);
        e.btnDoneClick();
    });
    QCOMPARE(editor.VariableValue->ConditionalValues.size(), 2);
    // Shows which panel went and not just how many: the text given to the second panel is now at
    // index 0.
    QCOMPARE(editor.VariableValue->ConditionalValues.at(0)->Value, QStringLiteral("second"));
}

// The combos work with positions and the value stores IDs. None is position 0, so template 12,
// second in the list, shows at position 2. The unknown 99 shows as None and is written back as 0.
void TestEditVariable::contentMode()
{
    ArrayOfQVSAMTemplate html{item(11, "Main HTML"), item(12, "Alt HTML")};
    ArrayOfQVSAMTemplate text{item(21, "Main text")};
    auto value = std::make_shared<QVTemplateValue>();
    value->HtmlTemplate = 12;
    value->TextTemplate = 99; // not offered: "None"
    auto conditional = std::make_shared<QVConditionalTemplate>();
    conditional->HtmlTemplate = 0;
    conditional->TextTemplate = 21;
    conditional->Conditions = {condition("{state}", QVOperator::QVOP_NOTEQUAL, "CA", QVCombine::QVCM_NONE)};
    value->ConditionalValues = {conditional};

    TfrmEditVariable editor;
    editor.HtmlTemplateList = &html;
    editor.TextTemplateList = &text;
    editor.ContentValue = value;
    runEditor(editor, [](TfrmEditVariable &e) {
        QCOMPARE(e.EditorMode, 3);
        QCOMPARE(namedControl<QLabel>(e, "lblv")->text(), QStringLiteral("Content (default):"));
        QVERIFY(namedControl<QComboBox>(e, "cbHtmlTemplate")->isVisible());
        QVERIFY(!namedControl<QToolButton>(e, "btnInsertVar")->isVisible());
        QCOMPARE(namedControl<QComboBox>(e, "cbHtmlTemplate")->currentIndex(), 2);
        QCOMPARE(namedControl<QComboBox>(e, "cbTextTemplate")->currentIndex(), 0);
        QCOMPARE(namedControl<QComboBox>(e, "cbHtmlTemplate")->itemText(0), QStringLiteral("None"));
        const auto &panel = e.panels().at(0);
        // One row of 25 on a fixed part of 110, which is taller here than the 95 of a panel that
        // edits a variable's value.
        QCOMPARE(panel->height(), 25 + 110);
        QCOMPARE(panel->htmlCombo->currentIndex(), 0);
        QCOMPARE(panel->textCombo->currentIndex(), 1);
        QVERIFY(!panel->htmlEditorButton->isVisible());
        // This panel isn't touched before Done, so the stored value shows what a new panel starts
        // with.
        e.btnAddConditionalClick();
        e.btnDoneClick();
    });
    // The send wizard reads the combos' positions once the window is closed.
    QCOMPARE(editor.cbHtmlTemplate()->currentIndex(), 2);
    QCOMPARE(editor.cbTextTemplate()->currentIndex(), 0);
    const auto &out = *editor.ContentValue;
    QCOMPARE(out.HtmlTemplate, 12);
    QCOMPARE(out.TextTemplate, 0);
    QCOMPARE(out.ConditionalValues.size(), 2);
    QCOMPARE(out.ConditionalValues.at(0)->HtmlTemplate, 0);
    QCOMPARE(out.ConditionalValues.at(0)->TextTemplate, 21);
    QCOMPARE(out.ConditionalValues.at(0)->Conditions.at(0)->Operator, QVOperator::QVOP_NOTEQUAL);
    // A new panel starts on the first item of each kind.
    QCOMPARE(out.ConditionalValues.at(1)->HtmlTemplate, 11);
    QCOMPARE(out.ConditionalValues.at(1)->TextTemplate, 21);
}

// Without HTML templates the combo holds just None, hence the count of 1, and is disabled in the
// default part and in a panel alike. The text side stays usable and the HTML ID is stored as 0.
void TestEditVariable::contentWithoutHtmlItems()
{
    ArrayOfQVSAMTemplate html;
    ArrayOfQVSAMTemplate text{item(21, "Main text")};
    TfrmEditVariable editor;
    editor.HtmlTemplateList = &html;
    editor.TextTemplateList = &text;
    editor.ContentValue = std::make_shared<QVTemplateValue>();
    editor.ContentValue->TextTemplate = 21;
    runEditor(editor, [](TfrmEditVariable &e) {
        QCOMPARE(namedControl<QComboBox>(e, "cbHtmlTemplate")->count(), 1);
        QVERIFY(!namedControl<QComboBox>(e, "cbHtmlTemplate")->isEnabled());
        e.btnAddConditionalClick();
        QCOMPARE(e.panels().at(0)->htmlCombo->count(), 1);
        QVERIFY(!e.panels().at(0)->htmlCombo->isEnabled());
        QVERIFY(e.panels().at(0)->textCombo->isEnabled());
        e.btnDoneClick();
    });
    QCOMPARE(editor.ContentValue->HtmlTemplate, 0);
    QCOMPARE(editor.ContentValue->TextTemplate, 21);
}

// Both combos may not rest on None together. Choosing None in one while the other is on None moves
// the other to its first item, in the default part and in a panel. H2 is never picked here, so a
// combo that jumped to its last item would show.
void TestEditVariable::contentPairingRule()
{
    ArrayOfQVSAMTemplate html{item(11, "H1"), item(12, "H2")};
    ArrayOfQVSAMTemplate text{item(21, "T1")};
    TfrmEditVariable editor;
    editor.HtmlTemplateList = &html;
    editor.TextTemplateList = &text;
    editor.ContentValue = std::make_shared<QVTemplateValue>();
    editor.ContentValue->HtmlTemplate = 11;
    runEditor(editor, [](TfrmEditVariable &e) {
        QCOMPARE(namedControl<QComboBox>(e, "cbTextTemplate")->currentIndex(), 0);
        // both None: the text combo takes its first item
        choose(namedControl<QComboBox>(e, "cbHtmlTemplate"), 0);
        QCOMPARE(namedControl<QComboBox>(e, "cbHtmlTemplate")->currentIndex(), 0);
        QCOMPARE(namedControl<QComboBox>(e, "cbTextTemplate")->currentIndex(), 1);
        // both None again: the HTML combo takes its first
        choose(namedControl<QComboBox>(e, "cbTextTemplate"), 0);
        QCOMPARE(namedControl<QComboBox>(e, "cbHtmlTemplate")->currentIndex(), 1);
        e.btnAddConditionalClick();
        const auto &panel = e.panels().at(0);
        // A new panel starts on 1 and 1. HTML on None is allowed while the text is on 1; putting
        // the text on None as well then sends the HTML combo back to 1.
        choose(panel->htmlCombo, 0);
        choose(panel->textCombo, 0);
        QCOMPARE(panel->htmlCombo->currentIndex(), 1);
        e.btnDoneClick();
    });
    // The default part ended with HTML at 1 and text at None, which is stored as 11 and 0.
    QCOMPARE(editor.ContentValue->HtmlTemplate, 11);
    QCOMPARE(editor.ContentValue->TextTemplate, 0);
    QCOMPARE(editor.ContentValue->ConditionalValues.at(0)->HtmlTemplate, 11);
}

// The HTML editor is reached through a hook that may be empty. The button is enabled even so, and
// a click must lead to a message and leave the text alone; calling an empty std::function would
// throw.
void TestEditVariable::htmlEditorWithoutHook()
{
    // The hooks are global, so the empty state is set here and not assumed.
    contentHooks().editHtml = {};
    ArrayOfQVSAMVariable variables{samVariable(1, "Body", "{body}", QVEditorType::QVET_HTML)};
    TfrmEditVariable editor;
    editor.Variables = &variables;
    editor.VariableValue = std::make_shared<QVVariableValue>();
    editor.VariableValue->Value = QStringLiteral("<p>a</p>");
    runEditor(editor, [](TfrmEditVariable &e) {
        QVERIFY(namedControl<QToolButton>(e, "btnHtmlEditor")->isEnabled());
        ModalSeam::queueResult(ModalResult::Ok);
        e.btnHtmlEditorClick();
        QVERIFY(ModalSeam::lastShown().text.contains(QStringLiteral("not available in this build")));
        QCOMPARE(namedControl<QPlainTextEdit>(e, "XValue")->toPlainText(), QStringLiteral("<p>a</p>"));
        e.btnDoneClick();
    });
    QCOMPARE(editor.VariableValue->Value, QStringLiteral("<p>a</p>"));
}

// The buttons of the default value and of a panel both pass their current text to the hook. A
// returned string replaces the text and nullopt leaves it as it was, so a cancel can be told from
// an emptied document.
void TestEditVariable::htmlEditorThroughHook()
{
    QStringList handed;
    contentHooks().editHtml = [&handed](QWidget *, const QString &html) -> std::optional<QString> {
        handed.append(html);
        // The text itself selects the outcome, so one stub serves both calls: the default value
        // gets the addition and the panel's text counts as cancelled.
        if (html.contains(QStringLiteral("cancel")))
            return std::nullopt;
        return html + QStringLiteral("<p>more</p>");
    };
    ArrayOfQVSAMVariable variables{samVariable(1, "Body", "{body}", QVEditorType::QVET_HTML)};
    TfrmEditVariable editor;
    editor.Variables = &variables;
    editor.VariableValue = std::make_shared<QVVariableValue>();
    editor.VariableValue->Value = QStringLiteral("<p>a</p>");
    runEditor(editor, [](TfrmEditVariable &e) {
        e.btnHtmlEditorClick();
        e.btnAddConditionalClick();
        e.panels().at(0)->SetValue(QStringLiteral("cancel me"));
        e.panels().at(0)->htmlEditorButton->click();
        e.btnDoneClick();
    });
    // The stub refers to the local list handed, so it must leave the global hooks before this
    // function ends. It is cleared ahead of the checks because a failing QCOMPARE returns at once.
    contentHooks().editHtml = {};
    QCOMPARE(handed, QStringList({"<p>a</p>", "cancel me"}));
    QCOMPARE(editor.VariableValue->Value, QStringLiteral("<p>a</p><p>more</p>"));
    QCOMPARE(editor.VariableValue->ConditionalValues.at(0)->Value, QStringLiteral("cancel me"));
}

// The editor is a widget and needs the application object that this macro creates before the tests
// run.
QTEST_MAIN(TestEditVariable)
#include "tst_editvariable.moc"
