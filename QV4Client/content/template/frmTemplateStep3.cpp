/*
 * Maps each variable token of the content to a variable and rewrites the content to match.
 * FindVariables fills the context's token list, FormShow turns it into rows, and FillCombos gives
 * each combo the entries of Choices in the same order, so a combo index is also an index into
 * Choices. Picking the manual-create entry or pressing a row's button opens the variable window,
 * which may add an entry to that list. ApplyVariableMappings then replaces tokens and collects
 * what the server needs; CreateVariablesOnServer must follow it, as it works from those lists.
 */
#include "content/template/frmTemplateStep3.h"

#include "content/template/TemplateStepRows.h"
#include "content/variables/frmNewVar.h"

#include "server/QVUtils.h"
#include "server/WsCreativeBuilder.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "ui_frmTemplateStep3.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace QVWebServices;
using namespace TemplateStepRows;

namespace {

void addChoice(QComboBox *combo, const TVarComboItem &entry)
{
    combo->addItem(TranslateText(entry.displayName()));
    const int at = combo->count() - 1;
    if (entry.IsSeparator) {
        combo->setItemData(at, true, SeparatorRole);
        return;
    }
    const bool shared = entry.Variable && (entry.IsShared || entry.Variable->Shared);
    // Image 4 stands for an entry without an existing variable (a command, or a variable defined
    // in this wizard), 5 for a shared variable and 3 for another existing one.
    combo->setItemData(at, !entry.Variable ? 4 : shared ? 5 : 3, ImageRole);
    combo->setItemData(at, shared, SharedRole);
    combo->setItemData(at, entry.AutoCreate || entry.ManualCreate, BoldRole);
}

} // namespace

TfrmTemplateStep3::TfrmTemplateStep3(QWidget *parent)
    : TemplateStepPage(parent), ui(std::make_unique<Ui::TfrmTemplateStep3>())
{
    ui->setupUi(this);
    setUpRows(ui->cbAll, ui->sbVarsContents);
    ui->sbVars->setFrameShape(QFrame::Box);
}

TfrmTemplateStep3::~TfrmTemplateStep3() = default;

// Replaces the token list with a new scan of ProcessedHTML. Without that text, or a list to fill,
// it returns false and changes nothing.
bool TfrmTemplateStep3::FindVariables()
{
    if (!m_context.ProcessedHTML || !m_context.TemplateVariables)
        return false;
    *m_context.TemplateVariables =
        findTemplateVariables(*m_context.ProcessedHTML, m_context.varOpen(), m_context.varClose());
    return !m_context.TemplateVariables->isEmpty();
}

std::shared_ptr<TfrmTemplateStep3::TVarPnl> TfrmTemplateStep3::newTokenRow(const QString &token)
{
    auto row = newRow(Rows);
    row->Token = token;
    row->Label->setText(TranslateText(QStringLiteral("Creative Variable:")));
    row->CheckBox->setText(token);
    row->CheckBox->setToolTip(plainToolTip(token));
    row->Button->setToolTip(TranslateText(QStringLiteral("Edit selected variable")));
    row->Panel->show();
    return row;
}

// The combo and button follow the panel's width: at 600 the combo is 450 wide and ends at 562, and
// the button starts at 568. On a narrow panel the combo keeps 40 pixels and ends at 152, the
// button's lowest position.
void TfrmTemplateStep3::placeControls(const RowWidgets &row, int width) const
{
    row.Label->setGeometry(24, 23, 86, 13);
    row.Combo->setGeometry(112, 19, std::max(40, width - 150), 21);
    row.Button->setGeometry(std::max(152, width - 32), 19, 21, 23);
}

// Brings the rows in line with the current tokens: rows of vanished tokens go, rows of known
// tokens keep their tick and choice, and new tokens get new rows.
void TfrmTemplateStep3::FormShow()
{
    TranslateControl(this);
    const QList<TImpVar> tokens =
        m_context.TemplateVariables ? *m_context.TemplateVariables : QList<TImpVar>();
    auto hasToken = [&](const QString &caption) {
        return std::any_of(tokens.cbegin(), tokens.cend(),
                           [&](const TImpVar &v) { return v.Token == caption; });
    };
    for (qsizetype i = Rows.size() - 1; i >= 0; --i) {
        if (!hasToken(Rows.at(i)->Token)) {
            dropRow(*Rows.at(i));
            Rows.removeAt(i);
        }
    }
    // Rebuilt in token order: rows A and B with tokens B, C, A become the old B, a new C and the
    // old A.
    QList<std::shared_ptr<TVarPnl>> ordered;
    for (int i = 0; i < tokens.size(); ++i) {
        std::shared_ptr<TVarPnl> found;
        for (const auto &row : std::as_const(Rows)) {
            if (row->Token == tokens.at(i).Token) {
                found = row;
                break;
            }
        }
        ordered.append(found ? found : newTokenRow(tokens.at(i).Token));
    }
    Rows = ordered;
    layoutRows();

    NewVariableCount = 0;
    // Ticks all rows on the first showing only, so that coming back does not undo the user's
    // ticks.
    if (!m_built) {
        m_built = true;
        ui->cbAll->setChecked(true);
        for (int i = 0; i < Rows.size(); ++i)
            setRowChecked(i, true);
    } else {
        updateSelectAll();
    }
    // Built once and then only extended at its end, which keeps each row's stored ChoiceIndex on
    // the same entry.
    if (Choices.isEmpty())
        Choices = buildVariableChoices(m_context.builderVariables(), m_context.sharedVariables());
    FillCombos();
    ui->sbVars->setFrameShape(QFrame::Box);
}

// Fills the combos again from Choices and restores the selections. A row whose ChoiceIndex is in
// range keeps it; others, such as a new row at -1, get the default for their token.
void TfrmTemplateStep3::FillCombos()
{
    // Keeps ComboChange from opening the variable window when a default falls on the manual-create
    // entry.
    m_filling = true;
    for (const auto &row : std::as_const(Rows)) {
        row->Combo->clear();
        for (const auto &entry : std::as_const(Choices))
            addChoice(row->Combo, *entry);
    }
    for (int i = 0; i < Rows.size(); ++i) {
        const auto &row = Rows.at(i);
        if (row->ChoiceIndex >= 0 && row->ChoiceIndex < row->Combo->count()) {
            row->Combo->setCurrentIndex(row->ChoiceIndex);
            continue;
        }
        bool autoSelected = false;
        const int choice = defaultVariableChoice(Choices, row->Token, &autoSelected);
        row->AutoSelected = autoSelected;
        row->Combo->setCurrentIndex(choice);
        ComboChange(i);
    }
    m_filling = false;
}

// Works because FillCombos adds one item per entry, in order. Gives null for a row out of range, a
// deleted combo or no selection.
std::shared_ptr<TVarComboItem> TfrmTemplateStep3::selectedEntry(int row) const
{
    if (row < 0 || row >= Rows.size() || !Rows.at(row)->Combo)
        return nullptr;
    const int at = Rows.at(row)->Combo->currentIndex();
    return at >= 0 && at < Choices.size() ? Choices.at(at) : nullptr;
}

void TfrmTemplateStep3::ComboChange(int row)
{
    const auto &r = Rows.at(row);
    r->ChoiceIndex = r->Combo->currentIndex();
    auto entry = selectedEntry(row);
    if (!entry)
        return;
    if (entry->ManualCreate && !m_filling) {
        ShowVariableWindow(row);
    } else if (entry->IsSeparator && r->ChoiceIndex > 0) {
        // A separator cannot be a mapping, so the entry above it is taken: picking a separator at
        // 6 selects 5.
        r->Combo->setCurrentIndex(r->ChoiceIndex - 1);
        r->ChoiceIndex = r->Combo->currentIndex();
    }
    // Read again, since the window or the step back may have changed the selection.
    entry = selectedEntry(row);
    if (!entry)
        return;
    if (!entry->Variable)
        r->Label->setText(TranslateText(QStringLiteral("New Variable:")));
    else if (entry->IsShared || entry->Variable->Shared)
        r->Label->setText(TranslateText(QStringLiteral("Shared Variable:")));
    else
        r->Label->setText(TranslateText(QStringLiteral("Existing Variable:")));
}

void TfrmTemplateStep3::ButtonClick(int row)
{
    ShowVariableWindow(row);
}

// Opens the variable window in one of three ways: an existing variable is shown locked and nothing
// is stored, a variable defined in this wizard can be changed, and any other entry starts a new
// variable named after the token.
void TfrmTemplateStep3::ShowVariableWindow(int row)
{
    const auto r = Rows.at(row);
    const auto entry = selectedEntry(row);
    if (!entry)
        return;
    // The window reads lookup tables and list fields through the session's proxies.
    if (!Session().CreativeBuilderService)
        CreateCreativeBuilderService();
    if (!Session().SendMessageService)
        CreateSendMessageService();
    TfrmNewVar window(this);
    window.Deferred = true;

    // Every variable the step knows but the one being edited, for the name check.
    QList<WizardVariableRow> known;
    for (const auto &choice : std::as_const(Choices)) {
        if (choice != entry && (choice->Variable || choice->NewVariable))
            known.append(WizardVariableRow{choice->Variable, choice->NewVariable});
    }
    window.WizardRows = known;

    const auto variable = entry->Variable ? entry->Variable : entry->NewVariable;
    std::shared_ptr<QVVariable> created;
    if (variable) {
        window.EditMode = 1;
        window.setTitle(TranslateText(QStringLiteral("View Variable (Read Only)")));
        window.setNames(variable->Name, variable->ParseName);
        window.InitVariableType = int(variable->VariableType);
        window.setDefaultValueText(variable->DefaultValue ? variable->DefaultValue->Value : QString());
        window.setFlags(variable->Required, variable->Readonly, variable->Hidden, variable->Shared);
        window.InitDefaultField = variable->DefaultField;
        window.DefValue =
            variable->DefaultValue ? variable->DefaultValue : std::make_shared<QVVariableValue>();
        window.VariableID = variable->ID;
        if (entry->Variable) {
            window.setForceMap(variable->ForceMap);
            window.LockControls();
        } else {
            // Checked once the window is up, so that the default field is loaded and stored again.
            window.InitForceMap = variable->ForceMap;
            // A variable of this wizard keeps its lookup when it is stored again.
            window.InitLookupID = variable->LookupID;
            window.InitLookupResult = variable->LookupResult;
            window.InitLookupCombo = variable->LookupCombo;
            window.WizardItem = entry->NewVariable;
        }
    } else {
        window.setTitle(TranslateText(QStringLiteral("Create New Variable")));
        // The suggested name is the token without its delimiters, while the whole token becomes
        // the parse name: with [ and ] as delimiters, [City] gives the name City and the parse
        // name [City].
        QString name = r->Token;
        if (!m_context.beginText().isEmpty())
            name.remove(m_context.beginText());
        if (!m_context.endText().isEmpty())
            name.remove(m_context.endText());
        window.setNames(name, r->Token);
        // The window and the new entry below hold this same object, so what is stored in it
        // reaches the entry.
        created = std::make_shared<QVVariable>();
        window.WizardItem = created;
    }

    const int result = execModal(&window);
    // Ok alone is not enough, as the title can also mark the window as cancelled.
    const bool cancelled = result != ModalResult::Ok || window.windowTitle() == QLatin1String("canceled");
    if (cancelled || entry->Variable)
        return;
    // Appending leaves the other rows' indexes valid. With 10 entries, the first new variable puts
    // the separator at 10 and itself at 11; a second one goes to 12 without a separator.
    if (entry->AutoCreate || entry->ManualCreate) {
        if (NewVariableCount == 0) {
            auto separator = std::make_shared<TVarComboItem>();
            separator->IsNew = true;
            separator->IsSeparator = true;
            separator->Name = QStringLiteral(" ");
            Choices.append(separator);
        }
        auto defined = std::make_shared<TVarComboItem>();
        defined->IsNew = true;
        defined->Name = window.variableName();
        defined->NewShared = window.shareChecked();
        defined->NewVariable = created;
        window.StoreToVariable();
        Choices.append(defined);
        // FillCombos restores a stored choice without calling ComboChange, so the label is set
        // here, and ChoiceIndex before the refill.
        r->Label->setText(TranslateText(QStringLiteral("New Variable:")));
        r->ChoiceIndex = int(Choices.size()) - 1;
        FillCombos();
        ++NewVariableCount;
    } else if (entry->NewVariable) {
        window.StoreToVariable();
        entry->Name = entry->NewVariable->Name;
        entry->NewShared = entry->NewVariable->Shared;
        // An entry has the same index in all combos, so the changed name is written in place and
        // the selections stay.
        const int at = int(Choices.indexOf(entry));
        for (const auto &other : std::as_const(Rows))
            other->Combo->setItemText(at, TranslateText(entry->Name));
        r->Combo->update();
    }
}

// Sorts each ticked row by its entry: an existing variable, one defined in this wizard, or
// auto-create. Unticked rows, separators and an unused manual-create entry leave their token as it
// is. Nothing is sent to the server yet.
void TfrmTemplateStep3::ApplyVariableMappings()
{
    if (!m_context.ProcessedHTML)
        return;
    // Leaving the step again starts the lists afresh, so nothing is created or imported twice.
    NewVariables.clear();
    SharedVariableIDs.clear();
    QList<TokenReplacement> replacements;
    QList<std::shared_ptr<QVVariable>> copied;
    for (int i = 0; i < Rows.size(); ++i) {
        const auto &row = Rows.at(i);
        if (!row->CheckBox->isChecked())
            continue;
        const auto entry = selectedEntry(i);
        if (!entry)
            continue;
        if (entry->Variable && !entry->IsNew) {
            if (entry->IsShared && !SharedVariableIDs.contains(entry->Variable->ID))
                SharedVariableIDs.append(entry->Variable->ID);
            // Case does not matter here: the token [CITY] stays for the parse name [City], while
            // [Town] is replaced by it.
            if (row->Token.compare(entry->Variable->ParseName, Qt::CaseInsensitive) != 0)
                replacements.append({row->Token, entry->Variable->ParseName});
        } else if (entry->NewVariable && !entry->AutoCreate) {
            const auto &source = entry->NewVariable;
            // Two tokens mapped to one new variable make it once.
            if (!copied.contains(source)) {
                // Remembers the source, not the copy, because another row reaches the same source
                // through its entry.
                copied.append(source);
                // A separate object, so that changing the source's fields later leaves the list
                // alone; only the DefaultValue object is shared between the two.
                auto copy = std::make_shared<QVVariable>();
                copy->Name = source->Name;
                copy->ParseName = source->ParseName;
                copy->VariableType = source->VariableType;
                copy->DefaultValue = source->DefaultValue;
                copy->LookupID = source->LookupID;
                copy->LookupResult = source->LookupResult;
                copy->LookupCombo = source->LookupCombo;
                copy->ForceMap = source->ForceMap;
                copy->DefaultField = source->DefaultField;
                copy->Required = source->Required;
                copy->Hidden = source->Hidden;
                copy->Readonly = source->Readonly;
                copy->Shared = source->Shared;
                NewVariables.append(copy);
            }
            if (row->Token != source->ParseName)
                replacements.append({row->Token, source->ParseName});
        } else if (entry->AutoCreate) {
            // Each such row makes its own string variable. Its parse name is the token itself, so
            // the content needs no replacement.
            auto made = std::make_shared<QVVariable>();
            made->Name = autoVariableName(row->Token, m_context.varOpenW(), m_context.varCloseW());
            made->ParseName = row->Token;
            made->VariableType = QVVariableType::QVVT_STRING;
            made->DefaultValue = std::make_shared<QVVariableValue>();
            made->LookupID = 0;
            made->LookupResult = 0;
            made->LookupCombo = 0;
            made->DefaultField = 0;
            made->ForceMap = true;
            made->Required = false;
            made->Hidden = false;
            made->Readonly = false;
            made->Shared = false;
            NewVariables.append(made);
        }
    }
    *m_context.ProcessedHTML = applyTokenReplacements(*m_context.ProcessedHTML, replacements);
    // The action step scans TemplateHTML for links, so it has to carry the replaced tokens as
    // well.
    if (m_context.TemplateHTML)
        *m_context.TemplateHTML = *m_context.ProcessedHTML;
}

void TfrmTemplateStep3::CreateVariablesOnServer()
{
    if (!Session().CreativeBuilderService)
        CreateCreativeBuilderService();
    // Each one leaves the lists once it is on the server, so a finish tried again makes only the rest.
    while (!NewVariables.isEmpty()) {
        const auto &v = NewVariables.constFirst();
        WsCreateVariable(0, v->Name, v->ParseName, v->VariableType, v->DefaultValue, v->LookupID,
                         v->LookupResult, v->LookupCombo, v->ForceMap, v->DefaultField, v->Required,
                         v->Hidden, v->Readonly, v->Shared);
        // Has to come after the call, because v refers to the element that is removed here.
        NewVariables.removeFirst();
    }
    while (!SharedVariableIDs.isEmpty()) {
        WsImportSharedVariables(Session().CurrentCreativeID, SharedVariableIDs.constFirst());
        SharedVariableIDs.removeFirst();
    }
}

// Drops the rows alone; Choices and the lists meant for the server stay.
void TfrmTemplateStep3::FreeRows()
{
    for (qsizetype i = Rows.size() - 1; i >= 0; --i) {
        dropRow(*Rows.at(i));
        Rows.removeAt(i);
    }
}
