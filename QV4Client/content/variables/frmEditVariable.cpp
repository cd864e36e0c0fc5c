/*
 * Edits a default value together with its conditional alternatives, either for a variable or for a
 * pair of content choices. The caller sets the inputs before showing; FormShow then picks the mode
 * by whether ContentValue is set and builds a TConditionalValuePanel for each alternative, with a
 * TConditionPanel for each condition row. Rows report a changed combine choice to their panel,
 * which adds or drops rows, and a panel whose height changes has the form shift the panels below
 * it. Done reads the controls into a new value object unless the form is read-only.
 */
#include "content/variables/frmEditVariable.h"

#include "content/ContentHooks.h"
#include "content/variables/ContentTokens.h"

#include "foundation/WindowHelpers.h"
#include "shell/WindowPlacement.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "ui_frmEditVariable.h"

#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>

using namespace QVWebServices;

namespace {

QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmEditVariable", key, QString::fromLatin1(text));
}

// A copy of one of the form's speed buttons for a panel.
QToolButton *copyButton(const QToolButton *model, QWidget *parent)
{
    // The position is not copied, since Relayout places the buttons. The tool tip is, so the model
    // must have its translated one before a panel is built.
    auto *button = new QToolButton(parent);
    button->setText(model->text());
    button->setIcon(model->icon());
    button->setAutoRaise(true);
    button->setToolTip(model->toolTip());
    button->setFont(model->font());
    button->setCursor(model->cursor());
    button->resize(model->size());
    // A click must not take the focus away from a text field, because mnuInsertVarClick finds the
    // place for the parse name by asking which field has the focus.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLabel *label(QWidget *parent, const QString &text, const QColor &background, const QColor &foreground,
              int points)
{
    auto *l = new QLabel(text, parent);
    QFont font(QStringLiteral("Tahoma"), points);
    font.setBold(true);
    l->setFont(font);
    // Without this the label would not paint the Window colour set below, and whatever lies behind
    // it would show through.
    l->setAutoFillBackground(true);
    QPalette palette = l->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, foreground);
    l->setPalette(palette);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// The text replaces a selection if there is one. A null control or one of another type is ignored,
// as both casts then give null.
void insertAtCaret(QWidget *control, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        edit->insert(text);
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
        memo->textCursor().insertText(text);
}

// Row n of a panel starts at 27 + n * 25 and is 24 high, which leaves one pixel between rows. The
// space above the first row belongs to the header label.
constexpr int RowTop = 27;
constexpr int RowStep = 25;
const QColor EvenRow{0xF0, 0xF0, 0xF0};
const QColor OddRow{0xE2, 0xE2, 0xE2};

} // namespace

// ---- TConditionPanel ----

TConditionPanel::TConditionPanel(TConditionalValuePanel *owner, int position)
    : m_row(std::make_unique<QFrame>(owner->panel()))
{
    const bool enabled = !owner->m_form->IsReadOnly;
    m_row->setProperty("tag", position);
    m_row->setAutoFillBackground(true);
    paintBackground(m_row.get(), EvenRow);
    operand1 = new QLineEdit(m_row.get());
    operand1->setObjectName(QStringLiteral("Operand1"));
    operand1->resize(121, 21);
    operand2 = new QLineEdit(m_row.get());
    operand2->setObjectName(QStringLiteral("Operand2"));
    operand2->resize(120, 21);
    operatorList = new QComboBox(m_row.get());
    operatorList->setObjectName(QStringLiteral("Operator"));
    operatorList->addItems(ConditionWords::operatorWords());
    operatorList->setCurrentIndex(0);
    operatorList->resize(95, 21);
    combine = new QComboBox(m_row.get());
    combine->setObjectName(QStringLiteral("Combine"));
    combine->addItems(ConditionWords::combineWords());
    // A new row starts at "done", so it ends the chain of conditions until the user picks "and" or
    // "or".
    combine->setCurrentIndex(2);
    combine->setProperty("tag", position);
    combine->resize(50, 21);
    for (QWidget *control : {static_cast<QWidget *>(operand1), static_cast<QWidget *>(operand2),
                             static_cast<QWidget *>(operatorList), static_cast<QWidget *>(combine)})
        control->setEnabled(enabled);
    // The activated signal comes from user choices only, so filling the combo from stored
    // conditions adds no rows. The captured position stays right because rows are added and
    // removed only at the end of the panel.
    QObject::connect(combine, &QComboBox::activated, owner->panel(),
                     [owner, position](int) { owner->CombineChange(position); });
}

TConditionPanel::~TConditionPanel() = default;

void TConditionPanel::RowResize()
{
    const int width = m_row->width();
    // The 6 pixels are the three gaps of 2 between the four controls. For a width of 291 the
    // operands share 291 - 95 - 50 - 6 = 140: they start at 0 and 169, the operator at 72 and the
    // combine box at 241, ending at 291. An odd pixel goes to the second operand.
    const int operands = width - operatorList->width() - combine->width() - 6;
    const int first = operands / 2;
    int x = 0;
    operand1->setGeometry(x, 1, first, 21);
    x += first + 2;
    operatorList->move(x, 1);
    x += operatorList->width() + 2;
    operand2->setGeometry(x, 1, operands - first, 21);
    x += operands - first + 2;
    combine->move(x, 1);
}

// ---- TConditionalValuePanel ----

TConditionalValuePanel::TConditionalValuePanel(TfrmEditVariable *form, QWidget *parent,
                                               const QColor &rowColour)
    : m_form(form), m_panel(std::make_unique<QFrame>(parent))
{
    const bool enabled = !form->IsReadOnly;
    QFrame *p = m_panel.get();
    p->setAutoFillBackground(true);
    paintBackground(p, EvenRow);
    backgroundLabel = new QLabel(p);
    backgroundLabel->setAutoFillBackground(true);
    paintBackground(backgroundLabel, rowColour);
    headerLabel = label(p, QStringLiteral(" ") + phrase("frmstring18", "when"), QColor(0x80, 0x80, 0x80),
                        Qt::white, 10);
    valueLabel = label(p, QStringLiteral("  ") + phrase("frmstring17", "use value") + QLatin1Char(':'),
                       rowColour, Qt::black, 8);

    // Only the controls of the current mode are created. The other methods tell the mode by which
    // of these pointers is set, so EditorMode must be final before the first panel is built.
    switch (form->EditorMode) {
    case 0:
        valueEdit = new QLineEdit(p);
        valueEdit->setEnabled(enabled);
        break;
    case 1:
        valueMemo = new QPlainTextEdit(p);
        valueMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        valueMemo->setEnabled(enabled);
        break;
    case 2:
        valueList = new QComboBox(p);
        // The displays are copied now, so the form has to load its combo lists before it adds
        // panels.
        valueList->addItems(form->m_comboDisplays);
        valueList->setCurrentIndex(form->m_comboDisplays.isEmpty() ? -1 : 0);
        valueList->setEnabled(enabled);
        break;
    default: {
        const Ui::TfrmEditVariable *f = form->ui.get();
        htmlLabel = new QLabel(f->lbHtmlTemplate->text(), p);
        textLabel = new QLabel(f->lbTextTemplate->text(), p);
        htmlCombo = new QComboBox(p);
        textCombo = new QComboBox(p);
        // Filling selects the first real item when there is one, so a new alternative does not
        // start with "None" in a combo that has something to offer.
        form->fillContentCombo(htmlCombo, form->m_htmlNames);
        form->fillContentCombo(textCombo, form->m_textNames);
        if (form->IsReadOnly) {
            htmlCombo->setEnabled(false);
            textCombo->setEnabled(false);
        }
        QObject::connect(htmlCombo, &QComboBox::activated, p, [this](int) { HtmlTemplateChange(); });
        QObject::connect(textCombo, &QComboBox::activated, p, [this](int) { TextTemplateChange(); });
        break;
    }
    }

    const Ui::TfrmEditVariable *f = form->ui.get();
    removeButton = copyButton(f->btnRemove, p);
    insertVarButton = copyButton(f->btnInsertVar, p);
    htmlEditorButton = copyButton(f->btnHtmlEditor, p);
    removeButton->setEnabled(enabled);
    insertVarButton->setEnabled(enabled);
    htmlEditorButton->setEnabled(form->IsHtml && enabled);
    htmlEditorButton->setVisible(form->EditorMode != 3);
    QObject::connect(removeButton, &QToolButton::clicked, p, [this] {
        // Freed once the click handler has returned, never from inside it.
        QMetaObject::invokeMethod(
            m_form, [form = m_form, panel = this] { form->RemoveButtonClick(panel); }, Qt::QueuedConnection);
    });
    QObject::connect(insertVarButton, &QToolButton::clicked, p, [this] {
        // The menu is shared by the form and all panels. Its target has to be noted before it
        // opens, since mnuInsertVarClick learns only which variable was picked.
        m_form->m_menuPanel = this;
        m_form->m_mnuVariables->popup(QCursor::pos());
    });
    QObject::connect(htmlEditorButton, &QToolButton::clicked, p, [this] { m_form->editHtml(this); });
    // The panel is not yet in the form's list here, so reporting its height moves no other panel.
    // The form lays it out again once it has been added.
    Relayout();
}

TConditionalValuePanel::~TConditionalValuePanel()
{
    // The row frames are children of the panel's frame but owned by the rows. They must go while
    // that frame still exists; otherwise it would delete them first and the rows would delete them
    // again.
    m_rows.clear();
}

int TConditionalValuePanel::height() const
{
    return m_panel->height();
}

TConditionPanel *TConditionalValuePanel::AddCondition()
{
    // Taken before the row is added, so the first row gets 0 and the position equals its index in
    // m_rows.
    const int position = int(m_rows.size());
    m_rows.push_back(std::make_unique<TConditionPanel>(this, position));
    TConditionPanel *row = m_rows.back().get();
    // The 9 pixels are the margins, 5 on the left and 4 on the right. RowResize needs this width
    // to be set.
    row->row()->setGeometry(5, RowTop + position * RowStep, qMax(0, m_panel->width() - 9), 24);
    row->row()->show();
    row->RowResize();
    Relayout();
    return row;
}

QString TConditionalValuePanel::GetValue() const
{
    if (valueEdit)
        return valueEdit->text();
    if (valueMemo)
        return valueMemo->toPlainText();
    if (valueList) {
        const int at = valueList->currentIndex();
        // Without a valid selection, as with an empty list, the value last given to SetValue is
        // returned, so it survives an edit of the other fields.
        if (at < 0 || at >= m_form->m_comboValues.size())
            return m_keptValue;
        return m_form->m_comboValues.at(at);
    }
    return {};
}

void TConditionalValuePanel::SetValue(const QString &value)
{
    if (valueEdit)
        valueEdit->setText(value);
    else if (valueMemo)
        valueMemo->setPlainText(value);
    else if (valueList) {
        // Remembered before the selection is made, because a value missing from the list can't be
        // read back from the combo.
        m_keptValue = value;
        valueList->setCurrentIndex(comboPositionOf(m_form->m_comboValues, value));
    }
}

void TConditionalValuePanel::Relayout()
{
    // Read before anything is resized, as the form needs the difference to move the panels below.
    const int oldHeight = m_panel->height();
    // With no rows the label sits at 27. With two rows it sits at 77, a one-line value at 97 and
    // the buttons at 120, in a panel 2 * 25 + 95 = 145 high.
    const int rowsBottom = m_rows.empty() ? RowTop - 1 : RowTop + int(m_rows.size()) * RowStep - 1;
    const int labelTop = rowsBottom + 1;
    valueLabel->move(1, labelTop);
    const int controlTop = labelTop + 15 + 5;
    int buttonsTop = controlTop;
    if (valueEdit) {
        valueEdit->move(5, controlTop);
        buttonsTop = controlTop + 21 + 2;
    } else if (valueMemo) {
        valueMemo->move(5, controlTop);
        valueMemo->resize(valueMemo->width(), 75);
        buttonsTop = controlTop + 75 + 2;
    } else if (valueList) {
        valueList->move(5, controlTop);
        buttonsTop = controlTop + 21 + 2;
    } else {
        htmlLabel->move(5, controlTop);
        textLabel->move(textLabel->x(), controlTop);
        htmlCombo->move(5, controlTop + 13 + 2);
        textCombo->move(textCombo->x(), controlTop + 13 + 2);
        buttonsTop = controlTop + 13 + 2 + 21 + 2;
    }
    removeButton->move(5, buttonsTop);
    insertVarButton->move(removeButton->x() + removeButton->width(), buttonsTop);
    htmlEditorButton->move(insertVarButton->x() + insertVarButton->width(), buttonsTop);

    // This is the height of a panel without rows. Each figure fits the value controls of its mode
    // and leaves 25 or 26 pixels from the top of the buttons to the lower edge, so a change to a
    // control height above needs the same change here.
    int extra = 95;
    if (valueMemo)
        extra = 150;
    else if (htmlCombo)
        extra = 110;
    const int newHeight = int(m_rows.size()) * RowStep + extra;
    m_panel->resize(m_panel->width(), newHeight);
    // Called after the resize because the background label takes its size from the panel.
    PanelResize();
    // An unchanged height is not reported, which spares the form a pass over its panels and a jump
    // of the scroll position.
    if (newHeight != oldHeight)
        m_form->panelHeightChanged(this, newHeight - oldHeight);
}

void TConditionalValuePanel::PanelResize()
{
    // Only the children are fitted here and the panel's own height is left alone, so this can run
    // for every panel during a window resize without shifting any of them.
    const int width = m_panel->width();
    backgroundLabel->setGeometry(1, 1, qMax(0, width - 2), qMax(0, m_panel->height() - 2));
    headerLabel->setGeometry(1, 1, qMax(0, width - 2), 21);
    valueLabel->resize(qMax(0, width - 2), 15);
    for (const auto &row : m_rows) {
        row->row()->resize(qMax(0, width - 9), 24);
        row->RowResize();
    }
    if (valueEdit)
        valueEdit->resize(qMax(0, width - 9), 21);
    if (valueMemo)
        valueMemo->resize(qMax(0, width - 9), 75);
    if (valueList)
        valueList->resize(qMax(0, width - 9), 21);
    if (htmlCombo) {
        // For a width of 300 each half is (300 - 14) / 2 = 143: the HTML combo starts at 5 and the
        // text combo at 5 + 143 + 4 = 152, ending at 295. An odd pixel goes to the text side.
        const int half = qMax(0, (width - 14) / 2);
        htmlCombo->resize(half, 21);
        htmlLabel->resize(half, 13);
        const int textLeft = htmlCombo->x() + half + 4;
        textLabel->setGeometry(textLeft, textLabel->y(), qMax(0, width - 14 - half), 13);
        textCombo->setGeometry(textLeft, textCombo->y(), qMax(0, width - 14 - half), 21);
    }
}

void TConditionalValuePanel::CombineChange(int position)
{
    if (position < 0 || position >= int(m_rows.size()))
        return;
    const QVCombine chosen = ConditionWords::combineAt(m_rows.at(position)->combine->currentIndex());
    const bool last = position == int(m_rows.size()) - 1;
    // "And" or "or" needs a row to follow. The last row gets a new one with the focus in its first
    // operand; an earlier row already has its successor.
    if (chosen != QVCombine::QVCM_NONE) {
        if (last) {
            TConditionPanel *row = AddCondition();
            row->operand1->setFocus();
        }
        return;
    }
    if (last)
        return;
    // "Done" on an earlier row ends the chain there: of four rows, choosing it at position 1 keeps
    // positions 0 and 1. The row whose combo sent the signal is never among those deleted.
    while (int(m_rows.size()) > position + 1)
        m_rows.pop_back();
    Relayout();
}

void TConditionalValuePanel::HtmlTemplateChange()
{
    // The last argument says which combo the user changed, and so which one gives way when both
    // stand at "None". Setting an index by code does not emit activated, so the handlers don't
    // call each other.
    const auto fixed = fixContentPair({htmlCombo->currentIndex(), textCombo->currentIndex()},
                                      htmlCombo->count(), textCombo->count(), true);
    htmlCombo->setCurrentIndex(fixed.html);
    textCombo->setCurrentIndex(fixed.text);
}

void TConditionalValuePanel::TextTemplateChange()
{
    const auto fixed = fixContentPair({htmlCombo->currentIndex(), textCombo->currentIndex()},
                                      htmlCombo->count(), textCombo->count(), false);
    htmlCombo->setCurrentIndex(fixed.html);
    textCombo->setCurrentIndex(fixed.text);
}

// ---- TfrmEditVariable ----

TfrmEditVariable::TfrmEditVariable(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmEditVariable>())
{
    ui->setupUi(this);
    // The label shows a variable's name, which must appear as typed even if it contains markup.
    ui->lblv->setTextFormat(Qt::PlainText);
    setMinimumSize(400, 153);
    m_scrollContent = new QWidget;
    // The content has no layout, so its size is kept by hand: updateScrollRange sets the total
    // height of the panels, and the scroll area derives its range from that.
    m_scrollContent->resize(ui->ScrollBox->viewport()->width(), 0);
    ui->ScrollBox->setWidget(m_scrollContent);
    ui->ScrollBox->verticalScrollBar()->setSingleStep(24);
    ui->ScrollBox->verticalScrollBar()->setTracking(true);
    m_mnuVariables = new QMenu(this);
    m_mnuVariables->setObjectName(QStringLiteral("mnuVariables"));
    connect(ui->btnDone, &QPushButton::clicked, this, &TfrmEditVariable::btnDoneClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmEditVariable::btnCancelClick);
    connect(ui->btnAddConditional, &QPushButton::clicked, this, &TfrmEditVariable::btnAddConditionalClick);
    connect(ui->btnInsertVar, &QToolButton::clicked, this, &TfrmEditVariable::btnInsertVarClick);
    connect(ui->btnHtmlEditor, &QToolButton::clicked, this, &TfrmEditVariable::btnHtmlEditorClick);
    connect(ui->cbHtmlTemplate, &QComboBox::activated, this, &TfrmEditVariable::cbHtmlTemplateChange);
    connect(ui->cbTextTemplate, &QComboBox::activated, this, &TfrmEditVariable::cbTextTemplateChange);
}

TfrmEditVariable::~TfrmEditVariable()
{
    // The panels' frames are children of the scroll content, so they are freed here while that
    // parent still exists.
    m_panels.clear();
}

QComboBox *TfrmEditVariable::cbHtmlTemplate() const
{
    return ui->cbHtmlTemplate;
}

QComboBox *TfrmEditVariable::cbTextTemplate() const
{
    return ui->cbTextTemplate;
}

void TfrmEditVariable::setVisible(bool visible)
{
    // Showing an already visible form must not run the set-up again, as that would add the stored
    // alternatives a second time.
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void TfrmEditVariable::FormShow()
{
    TranslateControl(this);
    setWindowTitle(phrase("frmTitle", "Advanced Settings"));
    // The three tool tips are set before the editors are initialised, because each panel copies
    // them from these buttons.
    ui->btnInsertVar->setToolTip(phrase("frmstring19", "Insert Variable"));
    ui->btnHtmlEditor->setToolTip(phrase("frmstring20", "HTML Editor"));
    ui->btnRemove->setToolTip(phrase("frmstring21", "Remove"));
    applyDialogSkin(this, ui->lblv, ui->imgArrow);
    centreOnMainWindow(this);
    if (ContentValue)
        InitializeTemplateEditor();
    else
        InitializeVariableEditor();
    // Runs after initialisation, as the layout depends on EditorMode and on the controls moved
    // there.
    FormResize();
}

void TfrmEditVariable::buildVariableMenu(bool skipEdited)
{
    m_mnuVariables->clear();
    m_parseNames.clear();
    if (!Variables)
        return;
    for (int i = 0; i < Variables->size(); ++i) {
        const auto &variable = Variables->at(i);
        // Leaving out the edited variable keeps its value from being given a reference to itself
        // through this menu.
        if (!variable || (skipEdited && i == VariableIndex))
            continue;
        QAction *item = m_mnuVariables->addAction(TranslateText(variable->Name));
        // The tag counts menu entries, not variables. Of four variables with index 1 left out,
        // entries 0, 2 and 3 get the tags 0, 1 and 2, which match their places in m_parseNames.
        const int tag = int(m_parseNames.size());
        item->setData(tag);
        m_parseNames.append(variable->ParseName);
        connect(item, &QAction::triggered, this, [this, tag] { mnuInsertVarClick(tag); });
    }
}

void TfrmEditVariable::InitializeVariableEditor()
{
    if (Variables) {
        buildVariableMenu(true);
        // An index outside the list gives no variable; the read-only flag and the mode then stay
        // as they were.
        const std::shared_ptr<QVSAMVariable> edited =
            VariableIndex >= 0 && VariableIndex < Variables->size() ? Variables->at(VariableIndex) : nullptr;
        if (edited) {
            // These flags must be settled before the panels below are built, as their constructors
            // read them.
            IsReadOnly = edited->Readonly;
            ui->lblv->setText(TranslateText(edited->Name) + QLatin1Char(' ') +
                              phrase("frmstring3", "default value") + QLatin1Char(':'));
            EditorMode = editorModeFor(edited->EditorType);
            IsHtml = edited->EditorType == QVEditorType::QVET_HTML;
        }
        const QString value = VariableValue ? VariableValue->Value : QString();
        if (EditorMode == 0) {
            ui->SValue->setText(value);
        } else if (EditorMode == 1) {
            ui->XValue->setPlainText(value);
        } else if (EditorMode == 2) {
            m_keptDefault = value;
            if (ComboValues) {
                for (const auto &entry : *ComboValues) {
                    // A null entry still adds an empty text to both lists, so a combo position
                    // always finds its own value.
                    m_comboDisplays.append(entry ? entry->Display : QString());
                    m_comboValues.append(entry ? entry->Value : QString());
                }
                ui->CValue->addItems(m_comboDisplays);
                ui->CValue->setCurrentIndex(comboPositionOf(m_comboValues, value));
            }
        }
        if (VariableValue) {
            for (const auto &conditional : VariableValue->ConditionalValues) {
                if (!conditional)
                    continue;
                // The panel comes first, then its value and its rows, since both are written into
                // controls it creates.
                TConditionalValuePanel *panel = AddConditionalValuePanel();
                panel->SetValue(conditional->Value);
                fillConditions(panel, conditional->Conditions);
            }
            if (!m_panels.empty())
                resize(width(), 400);
        }
    }

    QWidget *control = EditorMode == 1   ? static_cast<QWidget *>(ui->XValue)
                       : EditorMode == 2 ? static_cast<QWidget *>(ui->CValue)
                                         : static_cast<QWidget *>(ui->SValue);
    control->show();
    control->setEnabled(!IsReadOnly);
    if (EditorMode == 1) {
        ui->XValue->resize(ui->XValue->width(), 75);
        // The buttons and the scroll box move down to clear the 75 pixel memo; the 27 pixels below
        // it hold the row of buttons.
        const int below = ui->XValue->y() + 75;
        ui->btnInsertVar->move(ui->btnInsertVar->x(), below + 2);
        ui->btnHtmlEditor->move(ui->btnHtmlEditor->x(), below + 2);
        ui->btnAddConditional->move(ui->btnAddConditional->x(), below + 2);
        ui->ScrollBox->move(ui->ScrollBox->x(), below + 27);
        m_minimumHeight = 214;
        setMinimumHeight(m_minimumHeight);
    }
    // The default is picked from a list here, so this button has no text to insert into. The
    // panels keep theirs, as their condition operands still take parse names.
    if (EditorMode == 2)
        ui->btnInsertVar->setEnabled(false);
    ui->btnHtmlEditor->setEnabled(IsHtml && !IsReadOnly);
    if (IsReadOnly) {
        ui->btnAddConditional->setEnabled(false);
        ui->btnInsertVar->setEnabled(false);
        ui->btnHtmlEditor->setEnabled(false);
    }
    // Qt shows tool tips on disabled widgets too, so the text is removed. This comes after the
    // panels have copied it.
    if (!ui->btnHtmlEditor->isEnabled())
        ui->btnHtmlEditor->setToolTip(QString());
    if (!ui->btnInsertVar->isEnabled())
        ui->btnInsertVar->setToolTip(QString());
    for (const auto &panel : m_panels)
        panel->Relayout();
}

void TfrmEditVariable::fillContentCombo(QComboBox *combo, const QStringList &names) const
{
    combo->clear();
    // "None" takes index 0, so a content item's combo index is its list position plus 1, as
    // contentIndexOf and contentIdAt expect.
    combo->addItem(phrase("frmstring1", "None"));
    combo->addItems(names);
    combo->setEnabled(!IsReadOnly);
    if (names.isEmpty()) {
        combo->setCurrentIndex(0);
        combo->setEnabled(false);
    } else {
        combo->setCurrentIndex(1);
    }
}

void TfrmEditVariable::InitializeTemplateEditor()
{
    // Set before any panel is added, since this mode makes the panel constructor create the two
    // content combos.
    EditorMode = 3;
    ui->lblv->setText(phrase("frmstring2", "Content (default)") + QLatin1Char(':'));
    buildVariableMenu(false);
    auto fill = [](const ArrayOfQVSAMTemplate *list, QStringList &names, QList<qint32> &ids) {
        if (!list)
            return;
        // Null items are skipped for names and IDs alike. The two lists must keep the same order
        // and length, because a combo position picked by name is turned into an ID.
        for (const auto &item : *list) {
            if (!item)
                continue;
            names.append(item->Name);
            ids.append(item->ID);
        }
    };
    fill(HtmlTemplateList, m_htmlNames, m_htmlIds);
    fill(TextTemplateList, m_textNames, m_textIds);
    fillContentCombo(ui->cbHtmlTemplate, m_htmlNames);
    fillContentCombo(ui->cbTextTemplate, m_textNames);
    if (ContentValue) {
        ui->cbHtmlTemplate->setCurrentIndex(contentIndexOf(m_htmlIds, ContentValue->HtmlTemplate));
        ui->cbTextTemplate->setCurrentIndex(contentIndexOf(m_textIds, ContentValue->TextTemplate));
        for (const auto &conditional : ContentValue->ConditionalValues) {
            if (!conditional)
                continue;
            TConditionalValuePanel *panel = AddConditionalValuePanel();
            // This replaces the preselected first item with the stored choice. An ID that is not
            // in the list selects "None".
            panel->htmlCombo->setCurrentIndex(contentIndexOf(m_htmlIds, conditional->HtmlTemplate));
            panel->textCombo->setCurrentIndex(contentIndexOf(m_textIds, conditional->TextTemplate));
            fillConditions(panel, conditional->Conditions);
        }
        if (!m_panels.empty())
            resize(width(), 400);
    }

    ui->btnInsertVar->hide();
    ui->btnHtmlEditor->hide();
    for (QWidget *w :
         {static_cast<QWidget *>(ui->lbHtmlTemplate), static_cast<QWidget *>(ui->cbHtmlTemplate),
          static_cast<QWidget *>(ui->lbTextTemplate), static_cast<QWidget *>(ui->cbTextTemplate)})
        w->show();
    ui->lbHtmlTemplate->move(6, 45);
    ui->lbTextTemplate->move(ui->lbTextTemplate->x(), 45);
    ui->cbHtmlTemplate->move(6, 45 + 13 + 2);
    ui->cbTextTemplate->move(ui->cbTextTemplate->x(), 45 + 13 + 2);
    // Each position follows from the one before: the combos at 60, the button 2 below them and the
    // scroll box 3 below the button.
    const int comboBottom = ui->cbHtmlTemplate->y() + ui->cbHtmlTemplate->height();
    ui->btnAddConditional->move(ui->btnAddConditional->x(), comboBottom + 2);
    ui->ScrollBox->move(ui->ScrollBox->x(), ui->btnAddConditional->y() + ui->btnAddConditional->height() + 3);
    m_minimumHeight = 170;
    setMinimumHeight(m_minimumHeight);
    ui->btnAddConditional->setEnabled(!IsReadOnly);
}

void TfrmEditVariable::fillConditions(TConditionalValuePanel *panel, const ArrayOfQVCondition &conditions)
{
    for (const auto &condition : conditions) {
        if (!condition)
            continue;
        TConditionPanel *row = panel->AddCondition();
        row->operand1->setText(condition->Operand1);
        row->operand2->setText(condition->Operand2);
        // The stored operator is limited to 0 to 9, the positions of the ten operator words, so an
        // unknown value still selects one of them.
        row->operatorList->setCurrentIndex(qBound(0, int(condition->Operator), 9));
        row->combine->setCurrentIndex(ConditionWords::positionOfCombine(condition->Combine));
    }
}

TConditionalValuePanel *TfrmEditVariable::AddConditionalValuePanel()
{
    const QColor colour = m_panels.size() % 2 == 0 ? EvenRow : OddRow;
    int top = 0;
    // The heights are added up before the new panel joins the list, which gives the place right
    // under the last one.
    for (const auto &panel : m_panels)
        top += panel->height();
    m_panels.push_back(std::make_unique<TConditionalValuePanel>(this, m_scrollContent, colour));
    TConditionalValuePanel *panel = m_panels.back().get();
    // The width must be set before Relayout, which fits the controls to it. The height of 120 is
    // provisional: Relayout replaces it, for example with 95 for a one-line value without rows.
    panel->panel()->setGeometry(0, top, ui->ScrollBox->viewport()->width(), 120);
    panel->Relayout();
    panel->panel()->show();
    updateScrollRange(true);
    return panel;
}

void TfrmEditVariable::updateScrollRange(bool toEnd)
{
    int total = 0;
    for (const auto &panel : m_panels)
        total += panel->height();
    // The content is resized before scrolling because the scroll bar's maximum depends on its
    // height.
    m_scrollContent->resize(ui->ScrollBox->viewport()->width(), total);
    if (toEnd)
        ui->ScrollBox->verticalScrollBar()->setValue(ui->ScrollBox->verticalScrollBar()->maximum());
}

void TfrmEditVariable::panelHeightChanged(TConditionalValuePanel *changed, int delta)
{
    bool after = false;
    for (const auto &panel : m_panels) {
        // Tested before the flag is set, so the changed panel stays put and only later ones move.
        // With tops at 0, 95 and 190, a row added to the first panel gives 0, 120 and 215.
        if (after)
            panel->panel()->move(0, panel->panel()->y() + delta);
        if (panel.get() == changed)
            after = true;
    }
    // The view follows to the end only when the last panel changed; a change further up leaves the
    // scroll position to the user.
    updateScrollRange(!m_panels.empty() && m_panels.back().get() == changed);
}

void TfrmEditVariable::btnAddConditionalClick()
{
    TConditionalValuePanel *panel = AddConditionalValuePanel();
    // A panel added by the user starts with one empty row, whereas loaded panels get exactly the
    // rows of their stored conditions.
    TConditionPanel *row = panel->AddCondition();
    if (!IsReadOnly)
        row->operand1->setFocus();
    panel->panel()->resize(ui->ScrollBox->viewport()->width(), panel->height());
    panel->Relayout();
    updateScrollRange(true);
    if (height() < 400)
        resize(width(), 400);
}

void TfrmEditVariable::RemoveButtonClick(TConditionalValuePanel *panel)
{
    // The pointer comes from a queued call, so it is only compared here. If the panel has left the
    // list in the meantime, nothing is found and nothing happens.
    auto it =
        std::find_if(m_panels.begin(), m_panels.end(), [panel](const auto &p) { return p.get() == panel; });
    if (it == m_panels.end())
        return;
    const int removed = panel->height();
    // The later panels move up while the removed one still exists, as its height is the distance.
    for (auto later = it + 1; later != m_panels.end(); ++later)
        (*later)->panel()->move(0, (*later)->panel()->y() - removed);
    // The menu must not keep a target that is about to be freed.
    if (m_menuPanel == panel)
        m_menuPanel = nullptr;
    m_panels.erase(it);
    int total = 0;
    for (const auto &p : m_panels)
        total += p->height();
    m_scrollContent->resize(ui->ScrollBox->viewport()->width(), total + 4);
}

void TfrmEditVariable::btnInsertVarClick()
{
    // No panel means that the form's default value is the target.
    m_menuPanel = nullptr;
    m_mnuVariables->popup(QCursor::pos());
}

void TfrmEditVariable::mnuInsertVarClick(int tag)
{
    if (tag < 0 || tag >= m_parseNames.size())
        return;
    const QString parseName = m_parseNames.at(tag);
    TConditionalValuePanel *panel = m_menuPanel;
    if (!panel) {
        if (EditorMode == 0)
            ui->SValue->insert(parseName);
        else if (EditorMode == 1)
            ui->XValue->textCursor().insertText(parseName);
        return;
    }
    // This is null for lists and content choices, which have no text field. In those modes only
    // the operands can receive a parse name.
    QWidget *valueControl = panel->valueEdit ? static_cast<QWidget *>(panel->valueEdit)
                                             : static_cast<QWidget *>(panel->valueMemo);
    if (valueControl && valueControl->hasFocus()) {
        insertAtCaret(valueControl, parseName);
        return;
    }
    // The value field had no focus, so the operands are asked next; the one with the focus gets
    // the parse name at its caret.
    for (const auto &row : panel->rows()) {
        for (QLineEdit *operand : {row->operand1, row->operand2}) {
            if (operand->hasFocus()) {
                operand->insert(parseName);
                return;
            }
        }
    }
    // No field of the panel has the focus, so the parse name goes to the end of its value. Modes 0
    // and 1 guarantee that valueControl is set.
    if (EditorMode == 0 || EditorMode == 1) {
        panel->SetValue(panel->GetValue() + parseName);
        valueControl->setFocus();
    }
}

void TfrmEditVariable::btnHtmlEditorClick()
{
    editHtml(nullptr);
}

void TfrmEditVariable::editHtml(TConditionalValuePanel *panel)
{
    // A null panel stands for the form's default value. The same choice is made again when writing
    // back, so the text returns to where it was read.
    const QString text = panel             ? panel->GetValue()
                         : EditorMode == 1 ? ui->XValue->toPlainText()
                                           : ui->SValue->text();
    if (!contentHooks().editHtml) {
        showNotAvailable(this);
        return;
    }
    const std::optional<QString> edited = contentHooks().editHtml(this, text);
    // No result leaves the value as it is, while an empty text is a result and clears it.
    if (!edited)
        return;
    if (panel)
        panel->SetValue(*edited);
    else if (EditorMode == 1)
        ui->XValue->setPlainText(*edited);
    else
        ui->SValue->setText(*edited);
}

void TfrmEditVariable::cbHtmlTemplateChange()
{
    // The default pair follows the same rule as the pairs in the panels: clearing one choice may
    // select the first item of the other.
    const auto fixed =
        fixContentPair({ui->cbHtmlTemplate->currentIndex(), ui->cbTextTemplate->currentIndex()},
                       ui->cbHtmlTemplate->count(), ui->cbTextTemplate->count(), true);
    ui->cbHtmlTemplate->setCurrentIndex(fixed.html);
    ui->cbTextTemplate->setCurrentIndex(fixed.text);
}

void TfrmEditVariable::cbTextTemplateChange()
{
    const auto fixed =
        fixContentPair({ui->cbHtmlTemplate->currentIndex(), ui->cbTextTemplate->currentIndex()},
                       ui->cbHtmlTemplate->count(), ui->cbTextTemplate->count(), false);
    ui->cbHtmlTemplate->setCurrentIndex(fixed.html);
    ui->cbTextTemplate->setCurrentIndex(fixed.text);
}

ArrayOfQVCondition TfrmEditVariable::conditionsOf(const TConditionalValuePanel *panel) const
{
    ArrayOfQVCondition conditions;
    for (const auto &row : panel->rows()) {
        auto condition = std::make_shared<QVCondition>();
        condition->Operand1 = row->operand1->text();
        condition->Operand2 = row->operand2->text();
        // The combo position is the operator's number, which holds as long as operatorWords keeps
        // the order of QVOperator.
        condition->Operator = QVOperator(row->operatorList->currentIndex());
        condition->Combine = ConditionWords::combineAt(row->combine->currentIndex());
        conditions.append(condition);
    }
    return conditions;
}

void TfrmEditVariable::SetVariableValue()
{
    // A new object is filled and assigned at the end, so the object that was passed in is not
    // altered.
    auto value = std::make_shared<QVVariableValue>();
    if (EditorMode == 0) {
        value->Value = ui->SValue->text();
    } else if (EditorMode == 1) {
        value->Value = ui->XValue->toPlainText();
    } else if (EditorMode == 2) {
        const int at = ui->CValue->currentIndex();
        // A list with nothing to choose from keeps the value it came with.
        value->Value = at >= 0 && at < m_comboValues.size() ? m_comboValues.at(at) : m_keptDefault;
    }
    for (const auto &panel : m_panels) {
        auto conditional = std::make_shared<QVConditionalValue>();
        conditional->Value = panel->GetValue();
        conditional->Conditions = conditionsOf(panel.get());
        value->ConditionalValues.append(conditional);
    }
    VariableValue = value;
}

void TfrmEditVariable::SetTemplateValue()
{
    auto value = std::make_shared<QVTemplateValue>();
    // The "None" entry is stored as ID 0, for the default as well as for the alternatives.
    value->HtmlTemplate = contentIdAt(m_htmlIds, ui->cbHtmlTemplate->currentIndex());
    value->TextTemplate = contentIdAt(m_textIds, ui->cbTextTemplate->currentIndex());
    for (const auto &panel : m_panels) {
        auto conditional = std::make_shared<QVConditionalTemplate>();
        conditional->HtmlTemplate = contentIdAt(m_htmlIds, panel->htmlCombo->currentIndex());
        conditional->TextTemplate = contentIdAt(m_textIds, panel->textCombo->currentIndex());
        conditional->Conditions = conditionsOf(panel.get());
        value->ConditionalValues.append(conditional);
    }
    ContentValue = value;
}

void TfrmEditVariable::btnDoneClick()
{
    // A read-only form also closes with Ok, but VariableValue and ContentValue stay the objects
    // the caller passed in.
    if (!IsReadOnly) {
        if (EditorMode == 3)
            SetTemplateValue();
        else
            SetVariableValue();
    }
    done(ModalResult::Ok);
}

void TfrmEditVariable::btnCancelClick()
{
    done(ModalResult::Cancel);
}

// Qt calls this for Escape and when the window is closed, so both end with the same result as the
// Cancel button.
void TfrmEditVariable::reject()
{
    btnCancelClick();
}

void TfrmEditVariable::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TfrmEditVariable::FormResize()
{
    const int w = width();
    const int h = height();
    // The lower 28 pixels are kept for the button strip. In a window 400 high with the box at 100,
    // the box gets 272 and ends at 372, and the buttons start at 376.
    ui->ScrollBox->setGeometry(0, ui->ScrollBox->y(), w, qMax(0, h - 28 - ui->ScrollBox->y()));
    ui->Line1->setGeometry(0, ui->ScrollBox->y() + 1 - ui->Line1->height(), w, ui->Line1->height());
    ui->Line2->setGeometry(0, ui->ScrollBox->y() + ui->ScrollBox->height(), w, 2);
    for (QWidget *control : {static_cast<QWidget *>(ui->SValue), static_cast<QWidget *>(ui->XValue),
                             static_cast<QWidget *>(ui->CValue)})
        control->resize(qMax(0, w - 2 * control->x()), control->height());
    if (EditorMode == 3) {
        const int half = qMax(0, (w - 15) / 2);
        ui->cbHtmlTemplate->resize(half, ui->cbHtmlTemplate->height());
        // At a width of 415 with the HTML combo at 6, half is 200, so the text combo starts at 210
        // and gets 415 - 210 - 6 = 199.
        const int textLeft = ui->cbHtmlTemplate->x() + half + 4;
        ui->lbTextTemplate->move(textLeft, ui->lbTextTemplate->y());
        ui->cbTextTemplate->setGeometry(textLeft, ui->cbTextTemplate->y(), qMax(0, w - textLeft - 6),
                                        ui->cbTextTemplate->height());
    }
    ui->btnAddConditional->move(w - 4 - ui->btnAddConditional->width(), ui->btnAddConditional->y());
    ui->btnDone->setGeometry(w - 4 - 81, h - 3 - 21, 81, 21);
    ui->btnCancel->setGeometry(ui->btnDone->x() - 7 - 81, h - 3 - 21, 81, 21);
    // Comes last because it reads the viewport width, which follows from the scroll box geometry
    // set above.
    ScrollBoxResize();
}

void TfrmEditVariable::ScrollBoxResize()
{
    const int width = ui->ScrollBox->viewport()->width();
    for (const auto &panel : m_panels) {
        // The frame gets its new width first, as PanelResize measures it. Heights don't change, so
        // the panels keep their tops and the content its height.
        panel->panel()->resize(width, panel->height());
        panel->PanelResize();
    }
    m_scrollContent->resize(width, m_scrollContent->height());
}
