/*
 * Edits one template variable: names, type, default value, use flags, lookup table and default
 * mapping field. Openers set the Init values and fields first; the show handler then checks the
 * boxes, and their toggled handlers load the lists and fill LookupID, LookupResult, LookupCombo
 * and DefaultField. Those members, not the lists, are what gets saved. Done validates and then
 * creates or updates the variable on the server, or with Deferred set only closes, leaving
 * StoreToVariable to copy the result into WizardItem.
 */
#include "content/variables/frmNewVar.h"

#include "content/ContentHooks.h"
#include "content/variables/frmEditVariable.h"

#include "foundation/WindowHelpers.h"
#include "shell/WindowPlacement.h"

#include "server/QVUtils.h"
#include "server/WsCreativeBuilder.h"
#include "server/WsSendMessage.h"

#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"
#include "ui_frmNewVar.h"

#include <QLabel>

using namespace QVWebServices;

namespace {

QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmNewVar", key, QString::fromLatin1(text));
}

// The order is part of the data: a caption's position is cast straight to QVVariableType, so
// moving or inserting one changes the type that is saved. Counting from 0, "Standard" is 6, the
// choice a new form starts with.
const char *const TypeCaptions[] = {"From Email",       "From Alias", "To Email", "To Alias",
                                    "Reply to Address", "Subject",    "Standard", "Email",
                                    "Long Text",        "HTML",       "Date",     "Numeric"};

// The difference, 150 - 26 = 124, is the amount by which setLookupExpanded grows or shrinks the
// window, so these heights and that number must change together.
constexpr int LookupCollapsed = 26;
constexpr int LookupExpanded = 150;

} // namespace

TfrmNewVar::TfrmNewVar(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmNewVar>())
{
    ui->setupUi(this);
    ui->gbLookup->resize(ui->gbLookup->width(), LookupCollapsed);
    resize(width(), height() - 100);
    // Placed after the resize because height() must already be the new one; the buttons sit 28
    // pixels above the bottom edge.
    ui->btnNext1->move(ui->btnNext1->x(), height() - 28);
    ui->XPButton2->move(ui->XPButton2->x(), height() - 28);
    // Created here so that the default text and the conditional-value editor have an object to
    // write to even when the opener supplies none.
    DefValue = std::make_shared<QVVariableValue>();
    for (const char *caption : TypeCaptions)
        ui->cbvartype->addItem(TranslateText(QString::fromLatin1(caption)));
    ui->cbvartype->setCurrentIndex(6);

    connect(ui->btnNext1, &QPushButton::clicked, this, &TfrmNewVar::btnNext1Click);
    connect(ui->XPButton2, &QPushButton::clicked, this, &TfrmNewVar::XPButton2Click);
    connect(ui->btncond, &QToolButton::clicked, this, &TfrmNewVar::btncondClick);
    // toggled also fires when code changes a check box, so setters such as setFlags run these
    // handlers too. activated, used for the lists, fires only on a user's choice, so code that
    // calls setCurrentIndex must call the matching handler itself.
    connect(ui->cbrequired, &QCheckBox::toggled, this, &TfrmNewVar::cbrequiredClick);
    connect(ui->cbreadonly, &QCheckBox::toggled, this, &TfrmNewVar::cbreadonlyClick);
    connect(ui->cbhide, &QCheckBox::toggled, this, &TfrmNewVar::cbhideClick);
    // The handlers that can reach the server are run through guarded; the others are connected
    // directly.
    connect(ui->cblut, &QCheckBox::toggled, this, [this] { guarded([this] { cblutClick(); }); });
    connect(ui->cbLutTable, &QComboBox::activated, this, [this] { guarded([this] { cbLutTableChange(); }); });
    connect(ui->cblutoutput, &QComboBox::activated, this, &TfrmNewVar::cblutoutputChange);
    connect(ui->cblutcombo, &QCheckBox::toggled, this, &TfrmNewVar::cblutcomboClick);
    connect(ui->cblutdisplay, &QComboBox::activated, this, &TfrmNewVar::cblutdisplayChange);
    connect(ui->btnnewtable, &QPushButton::clicked, this,
            [this] { guarded([this] { btnnewtableClick(); }); });
    connect(ui->cbforcemap, &QCheckBox::toggled, this, [this] { guarded([this] { cbforcemapClick(); }); });
    connect(ui->cbDefField, &QComboBox::activated, this, &TfrmNewVar::cbDefFieldChange);
}

TfrmNewVar::~TfrmNewVar() = default;

void TfrmNewVar::setVisible(bool visible)
{
    showThenRunShowHandler(this, visible, centreOnMainWindow, [this] { FormShow(); });
}

void TfrmNewVar::FormShow()
{
    // The setup runs once. Showing the window again must not apply the Init values over what the
    // user has chosen since.
    if (Shown)
        return;
    TranslateControl(this);
    ui->cbrequired->setToolTip(phrase("Hint1",
                                      "Force a user to have this variable filled out during Send a Message. "
                                      "This option automatically disables use of readonly and hiding."));
    ui->edDefaultVal->setToolTip(
        phrase("Hint2", "The value entered will be used as a default in Send a Message"));
    ui->edDefaultVal->setToolTip(
        phrase("Hint12", "The value entered will be used as a default in Send a Message"));
    ui->cbreadonly->setToolTip(phrase("Hint3",
                                      "Force use of the default value. The user will see the variable "
                                      "already filled out, but will not be able to change its value."));
    ui->cbhide->setToolTip(phrase("Hint4",
                                  "Automatically use the default value and do not display this variable "
                                  "during the Send a Message process."));
    ui->cbshare->setToolTip(phrase("Hint5", "Allow other creatives to use this variable."));
    ui->cbforcemap->setToolTip(phrase("Hint6",
                                      "When mutli-recipient is selected, automatically turn on list mapping "
                                      "for this variable."));
    ui->cbDefField->setToolTip(phrase("Hint7", "select a type for this variable"));
    ui->cblut->setToolTip(
        phrase("Hint8", "This option will allow a varaible value to be looked up in a look up table. "));
    ui->edvarname->setToolTip(phrase("Hint9", "User friendly name for this variable "));
    ui->edparsename->setToolTip(
        phrase("Hint10", "the variable as it appears in the template, example: {myvariable}"));
    ui->cbvartype->setToolTip(phrase("Hint11", "select a type for this variable"));
    applyDialogSkin(this, ui->lblTitle, ui->img1);
    // With Deferred set the title is left alone, so text given through setTitle survives.
    if (!Deferred) {
        ui->lblTitle->setText(QLatin1Char(' ') + (EditMode == 1
                                                      ? phrase("frmstring17", "Modify Variable")
                                                      : phrase("frmstring18", "Create New Variable")));
    }
    setCondGlyph();
    // The lookup box must come before the combo box: checking it loads the tables and ends in
    // cbLutTableChange, which unchecks cblutcombo. In the other order the combo choice would be
    // lost.
    if (InitLookupID != 0)
        ui->cblut->setChecked(true);
    if (InitLookupCombo != 0)
        ui->cblutcombo->setChecked(true);
    // -1 stands for no preset, because 0 is a real type ("From Email"). The type is set before
    // force mapping, whose field request depends on it.
    if (InitVariableType != -1)
        ui->cbvartype->setCurrentIndex(InitVariableType);
    // Set before the check below, because cbforcemapClick returns at once while Shown is false and
    // the field list would stay empty.
    Shown = true;
    if (InitForceMap)
        ui->cbforcemap->setChecked(true);
}

void TfrmNewVar::setCondGlyph()
{
    const bool conditional = DefValue && !DefValue->ConditionalValues.isEmpty();
    // Image 6 of the glyph list without conditional values, image 7 with them.
    ui->btncond->setProperty("glyph", conditional ? 7 : 6);
    ui->btncond->setText(conditional ? QStringLiteral("...*") : QStringLiteral("..."));
}

void TfrmNewVar::cbrequiredClick()
{
    const bool on = ui->cbrequired->isChecked();
    if (on) {
        ui->cbreadonly->setChecked(false);
        ui->cbhide->setChecked(false);
    }
    // Disabling comes last for a reason: unchecking a box above runs its own handler, which
    // enables its partners again. The read-only and hide handlers follow the same order.
    ui->cbreadonly->setEnabled(!on);
    ui->cbhide->setEnabled(!on);
}

void TfrmNewVar::cbreadonlyClick()
{
    const bool on = ui->cbreadonly->isChecked();
    if (on)
        ui->cbhide->setChecked(false);
    ui->cbhide->setEnabled(!on);
    ui->cbrequired->setEnabled(!on);
}

void TfrmNewVar::cbhideClick()
{
    const bool on = ui->cbhide->isChecked();
    if (on)
        ui->cbreadonly->setChecked(false);
    ui->cbreadonly->setEnabled(!on);
    ui->cbrequired->setEnabled(!on);
}

void TfrmNewVar::setLookupExpanded(bool expanded)
{
    const int wanted = expanded ? LookupExpanded : LookupCollapsed;
    const int delta = wanted - ui->gbLookup->height();
    // Already at the wanted height: without this return a repeated call would add another 124
    // pixels to the window each time.
    if (delta == 0)
        return;
    ui->gbLookup->resize(ui->gbLookup->width(), wanted);
    resize(width(), height() + (expanded ? 124 : -124));
    ui->btnNext1->move(ui->btnNext1->x(), height() - 28);
    ui->XPButton2->move(ui->XPButton2->x(), height() - 28);
}

void TfrmNewVar::cblutClick()
{
    setLookupExpanded(ui->cblut->isChecked());
    // The enabled state is flipped, not set from the check box, so it stays in step only while
    // each toggle runs this exactly once. cblutdisplay is left out because cblutcomboClick looks
    // after it.
    for (QWidget *control : {static_cast<QWidget *>(ui->cbLutTable), static_cast<QWidget *>(ui->cblutoutput),
                             static_cast<QWidget *>(ui->cblutcombo), static_cast<QWidget *>(ui->btnnewtable)})
        control->setEnabled(!control->isEnabled());
    LoadLookupTables();
}

void TfrmNewVar::LoadLookupTables()
{
    // An ID of 0 means that the variable uses no lookup table.
    if (!ui->cblut->isChecked()) {
        LookupID = 0;
        LookupResult = 0;
        return;
    }
    WsGetCreativeLookupTables();
    ui->cbLutTable->clear();
    int selected = 0;
    const auto &tables = Session().LookupTables;
    for (int i = 0; i < tables.size(); ++i) {
        // A null table still gets a row, with an empty caption, so that list positions match
        // positions in Session().LookupTables; selectedTable depends on that.
        ui->cbLutTable->addItem(tables.at(i) ? tables.at(i)->Name : QString());
        if (InitLookupID != 0 && tables.at(i) && tables.at(i)->ID == InitLookupID)
            selected = i;
    }
    if (tables.isEmpty())
        return;
    // The first table is chosen when InitLookupID is 0 or not found. Setting the index in code
    // does not emit activated, hence the direct call to cbLutTableChange below.
    ui->cbLutTable->setCurrentIndex(selected);
    LookupID = tables.at(selected) ? tables.at(selected)->ID : 0;
    cbLutTableChange();
}

std::shared_ptr<QVLookupTable> TfrmNewVar::selectedTable() const
{
    const int at = ui->cbLutTable->currentIndex();
    const auto &tables = Session().LookupTables;
    // An empty list has index -1, which gives null here, as does an index beyond the session's
    // tables. Callers must test the result.
    return at >= 0 && at < tables.size() ? tables.at(at) : nullptr;
}

void TfrmNewVar::cbLutTableChange()
{
    const auto table = selectedTable();
    if (!table)
        return;
    WsGetLookupColumns(table->ID);
    ui->cblutoutput->clear();
    ui->cblutdisplay->clear();
    // The display column belonged to the previous table. If the box was checked, this runs
    // cblutcomboClick, which sets LookupCombo to 0 and flips the display list's enabled state.
    ui->cblutcombo->setChecked(false);
    int selected = 0;
    for (int i = 0; i < table->Columns.size(); ++i) {
        const auto &column = table->Columns.at(i);
        ui->cblutoutput->addItem(column ? column->Name : QString());
        if (InitLookupResult != 0 && column && column->ID == InitLookupResult)
            selected = i;
    }
    LookupID = table->ID;
    if (table->Columns.isEmpty()) {
        // A table without columns gives nothing to put out.
        LookupResult = 0;
        return;
    }
    // Falls back to the first column when InitLookupResult matches none. LookupResult holds the
    // column's ID, not its position.
    ui->cblutoutput->setCurrentIndex(selected);
    LookupResult = table->Columns.at(selected) ? table->Columns.at(selected)->ID : 0;
}

void TfrmNewVar::cblutoutputChange()
{
    const auto table = selectedTable();
    const int at = ui->cblutoutput->currentIndex();
    if (table && at >= 0 && at < table->Columns.size() && table->Columns.at(at))
        LookupResult = table->Columns.at(at)->ID;
}

void TfrmNewVar::cblutcomboClick()
{
    // Flipped on each toggle, like the controls in cblutClick.
    ui->cblutdisplay->setEnabled(!ui->cblutdisplay->isEnabled());
    if (!ui->cblutcombo->isChecked()) {
        LookupCombo = 0;
        return;
    }
    // Filled from the table selected at this moment, so the box has to be checked again after a
    // change of table.
    ui->cblutdisplay->clear();
    const auto table = selectedTable();
    if (!table || table->Columns.isEmpty()) {
        LookupCombo = 0;
        return;
    }
    int selected = 0;
    for (int i = 0; i < table->Columns.size(); ++i) {
        const auto &column = table->Columns.at(i);
        ui->cblutdisplay->addItem(column ? column->Name : QString());
        if (InitLookupCombo != 0 && column && column->ID == InitLookupCombo)
            selected = i;
    }
    ui->cblutdisplay->setCurrentIndex(selected);
    LookupCombo = table->Columns.at(selected) ? table->Columns.at(selected)->ID : 0;
}

void TfrmNewVar::cblutdisplayChange()
{
    const auto table = selectedTable();
    const int at = ui->cblutdisplay->currentIndex();
    if (table && at >= 0 && at < table->Columns.size() && table->Columns.at(at))
        LookupCombo = table->Columns.at(at)->ID;
}

void TfrmNewVar::btnnewtableClick()
{
    // The import is a hook that may not be installed; the user is then told that it is not
    // available and the lists stay as they are.
    if (!contentHooks().importLookupTable) {
        showNotAvailable(this);
        return;
    }
    const auto &creative = Session().CurrentCreative;
    contentHooks().importLookupTable(this, creative ? creative->ID : Session().CurrentCreativeID);
    // Reloads the list so that a newly imported table can be chosen; this also picks the table and
    // column anew.
    LoadLookupTables();
}

void TfrmNewVar::cbforcemapClick()
{
    if (!Shown)
        return;
    if (!ui->cbforcemap->isChecked()) {
        ui->cbDefField->setEnabled(false);
        return;
    }
    {
        TPacifier busy(this, true, QStringLiteral("Requesting Data..."), true);
        WsGetAllCompatibleFields(QVVariableType(ui->cbvartype->currentIndex()));
    }
    ui->cbDefField->clear();
    // This extra first row shifts the fields by one: row 3 of the list is fields.at(2).
    ui->cbDefField->addItem(QLatin1Char(' ') + phrase("frmstring19", "Auto-Select"));
    const auto &fields = Session().AllCompatibleFields;
    for (const auto &field : fields)
        ui->cbDefField->addItem(field ? field->Name : QString());
    ui->cbDefField->setCurrentIndex(defaultFieldPosition(fields, ui->edvarname->text(), InitDefaultField));
    // Must precede the call below, since cbDefFieldChange reads a disabled list as no choice and
    // would store 0.
    ui->cbDefField->setEnabled(true);
    cbDefFieldChange();
}

void TfrmNewVar::cbDefFieldChange()
{
    const int at = ui->cbDefField->currentIndex();
    const auto &fields = Session().AllCompatibleFields;
    // Row 0 (Auto-Select), no selection, a disabled list and a null field all give 0. With five
    // fields the valid rows are 1 to 5, read from positions 0 to 4.
    if (!ui->cbDefField->isEnabled() || at <= 0 || at - 1 >= fields.size() || !fields.at(at - 1))
        DefaultField = 0;
    else
        DefaultField = fields.at(at - 1)->ID;
}

void TfrmNewVar::btncondClick()
{
    TfrmEditVariable editor(this);
    // The text box is not tied to DefValue, so its text is copied in before the editor opens and
    // read back after it closes.
    DefValue->Value = ui->edDefaultVal->text();
    editor.VariableValue = DefValue;

    // The editor gets a pointer to this local list, so the list has to outlive execModal.
    ArrayOfQVSAMVariable variables;
    for (const auto &builder : Session().BuilderVariables) {
        if (!builder)
            continue;
        auto entry = std::make_shared<QVSAMVariable>();
        entry->ID = builder->ID;
        entry->VariableType = builder->VariableType;
        entry->EditorType = builder->EditorType;
        entry->Name = builder->Name;
        entry->ParseName = builder->ParseName;
        entry->DefaultValue = builder->DefaultValue;
        variables.append(entry);
    }
    // The variable being edited may not be saved yet, so it is described from the form's current
    // contents, with -1 as its ID, and appended last. With four builder variables it lands at
    // position 4, which is the VariableIndex passed on.
    auto edited = std::make_shared<QVSAMVariable>();
    edited->ID = -1;
    edited->VariableType = QVVariableType(ui->cbvartype->currentIndex());
    edited->Name = ui->edvarname->text();
    edited->ParseName = ui->edparsename->text();
    edited->DefaultValue = DefValue;
    edited->EditorType = editorTypeForVariableType(ui->cbvartype->currentIndex());
    variables.append(edited);
    editor.Variables = &variables;
    editor.VariableIndex = int(variables.size()) - 1;
    execModal(&editor);

    // The editor may leave a new object here, so the pointer is taken over and not just its text;
    // a null keeps the present value.
    if (editor.VariableValue)
        DefValue = editor.VariableValue;
    ui->edDefaultVal->setText(DefValue->Value);
    setCondGlyph();
}

void TfrmNewVar::btnNext1Click()
{
    // Shows the reason, puts the cursor in the field concerned and leaves the window open. The
    // checks run in order, so the user sees one message at a time.
    auto refuse = [this](const QString &message, QWidget *focus) {
        showMessageForm(message);
        focus->setFocus();
    };
    if (ui->edvarname->text().isEmpty())
        return refuse(phrase("QVMessage1", "Please enter a variable name."), ui->edvarname);
    if (ui->edparsename->text().isEmpty())
        return refuse(phrase("QVMessage2", "Please enter a parse name."), ui->edparsename);
    if (ui->cblut->isChecked() && ui->cbLutTable->count() == 0)
        return refuse(phrase("QVMessage3", "You must select or create a lookup table to use."),
                      ui->cbLutTable);
    // The clash test is skipped when the name box is disabled, as it is after LockControls, or
    // when no wizard rows are given.
    if (WizardRows && ui->edvarname->isEnabled()) {
        if (auto clash = variableClashMessage(*WizardRows, ui->edvarname->text(), ui->edparsename->text()))
            return refuse(*clash, ui->edvarname);
    }
    // Done in Deferred mode too, because StoreToVariable hands on DefValue and does not read the
    // text box.
    DefValue->Value = ui->edDefaultVal->text();
    if (!Deferred) {
        guarded([this] {
            const auto type = QVVariableType(ui->cbvartype->currentIndex());
            // EditMode 0 creates a variable; other values update the one with VariableID.
            if (EditMode == 0) {
                WsCreateVariable(0, ui->edvarname->text(), ui->edparsename->text(), type, DefValue, LookupID,
                                 LookupResult, LookupCombo, ui->cbforcemap->isChecked(), DefaultField,
                                 ui->cbrequired->isChecked(), ui->cbhide->isChecked(),
                                 ui->cbreadonly->isChecked(), ui->cbshare->isChecked());
            } else {
                WsUpdateVariable(VariableID, 0, ui->edvarname->text(), ui->edparsename->text(), type,
                                 DefValue, LookupID, LookupResult, LookupCombo, ui->cbforcemap->isChecked(),
                                 DefaultField, ui->cbrequired->isChecked(), ui->cbhide->isChecked(),
                                 ui->cbreadonly->isChecked(), ui->cbshare->isChecked());
            }
            // Inside the guarded block on purpose: if the server call throws, this is not reached
            // and the window stays open with the user's input.
            done(ModalResult::Ok);
        });
        return;
    }
    done(ModalResult::Ok);
}

void TfrmNewVar::XPButton2Click()
{
    // The caption stays as openers of old read it; the modal result is what tells a cancel.
    setWindowTitle(QStringLiteral("canceled"));
    done(ModalResult::Cancel);
}

// Escape takes the same way out as Cancel, so openers that read the caption see "canceled" in both
// cases.
void TfrmNewVar::reject()
{
    XPButton2Click();
}

void TfrmNewVar::setTitle(const QString &text)
{
    ui->lblTitle->setText(text);
}

void TfrmNewVar::setNames(const QString &name, const QString &parseName)
{
    ui->edvarname->setText(name);
    ui->edparsename->setText(parseName);
}

QString TfrmNewVar::variableName() const
{
    return ui->edvarname->text();
}

// Changes the text box only; DefValue receives the text on Done or when the conditional editor is
// opened.
void TfrmNewVar::setDefaultValueText(const QString &text)
{
    ui->edDefaultVal->setText(text);
}

// Each change runs the box's handler, so the order matters: with readonly and hidden both true,
// hidden is set later, unchecks readonly and wins.
void TfrmNewVar::setFlags(bool required, bool readonly, bool hidden, bool shared)
{
    ui->cbrequired->setChecked(required);
    ui->cbreadonly->setChecked(readonly);
    ui->cbhide->setChecked(hidden);
    ui->cbshare->setChecked(shared);
}

bool TfrmNewVar::shareChecked() const
{
    return ui->cbshare->isChecked();
}

// Before the window is shown this checks the box without requesting fields, and InitForceMap then
// finds nothing left to toggle. Use InitForceMap when the field list is to be loaded on opening.
void TfrmNewVar::setForceMap(bool forceMap)
{
    ui->cbforcemap->setChecked(forceMap);
}

// Meant for after Done, when DefValue holds the final default text. The item shares the DefValue
// object instead of getting a copy, so later changes to it show in both. Without a WizardItem
// nothing happens.
void TfrmNewVar::StoreToVariable()
{
    if (!WizardItem)
        return;
    QVVariable &v = *WizardItem;
    v.Name = ui->edvarname->text();
    v.ParseName = ui->edparsename->text();
    v.VariableType = QVVariableType(ui->cbvartype->currentIndex());
    v.DefaultValue = DefValue;
    v.LookupID = LookupID;
    v.LookupResult = LookupResult;
    v.LookupCombo = LookupCombo;
    v.ForceMap = ui->cbforcemap->isChecked();
    v.DefaultField = DefaultField;
    v.Required = ui->cbrequired->isChecked();
    v.Hidden = ui->cbhide->isChecked();
    v.Readonly = ui->cbreadonly->isChecked();
    v.Shared = ui->cbshare->isChecked();
}

// Makes the form view-only, apart from its Done and Cancel buttons. Lock after the values are set:
// a later change to a flag runs its handler, which can enable the other flag boxes again.
void TfrmNewVar::LockControls()
{
    for (QWidget *control : {static_cast<QWidget *>(ui->edvarname), static_cast<QWidget *>(ui->edparsename),
                             static_cast<QWidget *>(ui->cbvartype), static_cast<QWidget *>(ui->edDefaultVal),
                             static_cast<QWidget *>(ui->btncond), static_cast<QWidget *>(ui->cbrequired),
                             static_cast<QWidget *>(ui->cbreadonly), static_cast<QWidget *>(ui->cbhide),
                             static_cast<QWidget *>(ui->cbshare), static_cast<QWidget *>(ui->cbforcemap),
                             static_cast<QWidget *>(ui->cbDefField), static_cast<QWidget *>(ui->cblut),
                             static_cast<QWidget *>(ui->cbLutTable), static_cast<QWidget *>(ui->btnnewtable),
                             static_cast<QWidget *>(ui->cblutoutput), static_cast<QWidget *>(ui->cblutcombo),
                             static_cast<QWidget *>(ui->cblutdisplay)})
        control->setEnabled(false);
}
