/*
 * Lets the user assemble a formula by pressing buttons and saves it as a summary column. The
 * formula lives in m_formula, and the handlers that change it follow one pattern: change it,
 * render it as HTML, then recompute which buttons may be pressed next. Showing the dialog loads
 * EditedColumn when editing and locks the input for a system column. Done checks the input, puts a
 * new object into EditedColumn and sends it to the server, whereas leaving in other ways runs
 * through reject, which may ask first.
 */
#include "reports/quicktotals/frmComplexColumn.h"

#include "reports/quicktotals/DialogParts.h"

#include "server/QVUtils.h"
#include "server/WsReporting.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/frmShowQVMessage.h"

#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace QVWebServices;

namespace {

QString phrase(const char *key, const char *text)
{
    return TranslatePhrase("frmComplexColumn", key, QString::fromLatin1(text));
}

struct PanelButton
{
    // The object name, by which button() finds the widget again; a changed name here must change
    // in those lookups too.
    const char *name;
    const char *caption;
    const char *hint;
};

// The order is the layout order, nine to a row: the first nine entries, up to Clear, fill the
// upper row and the seven count types the lower one.
const PanelButton panelButtons[] = {
    {"btnAddCreative", "Actions", "Popup Actions"},
    {"btnAdd", "+", "add"},
    {"btnSub", "-", "substract"},
    {"btnMult", "*", "multiply"},
    {"btnDiv", "/", "divide"},
    {"btnRatio", "%", "percent"},
    {"BtnOpenParen", "(", "Open Parenthesis"},
    {"btnCloseParen", ")", "Close Parenthesis"},
    {"btnClear", "Clear", "Clear Column Definition"},
    {"btnTotal", "Total", ""},
    {"btnUnique", "Unique", ""},
    {"btnSum", "Sum", ""},
    {"btnAverage", "Average", ""},
    {"btnStdDev", "Standard Deviation", ""},
    {"btnMax", "Max", ""},
    {"btnMin", "Min", ""},
};

} // namespace

TfrmComplexColumn::TfrmComplexColumn(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmComplexColumn"));
    setWindowTitle(QStringLiteral("Complex Column Details"));
    auto *layout = new QVBoxLayout(this);
    m_lblTitle = plainLabel(this, "lblTitle", QString());
    layout->addWidget(m_lblTitle);
    auto *form = new QGridLayout;
    form->addWidget(plainLabel(this, "Label1", QStringLiteral("Column Name:")), 0, 0);
    m_edColumnName = namedChild<QLineEdit>(this, "edColumnName");
    m_edColumnName->setToolTip(QStringLiteral("User friendly name for this variable "));
    form->addWidget(m_edColumnName, 0, 1);
    form->addWidget(plainLabel(this, "Label2", QStringLiteral("Format:")), 1, 0);
    m_cbFormat = namedChild<QComboBox>(this, "cbFormat");
    m_cbFormat->addItems({QStringLiteral("Number"), QStringLiteral("Percentage"), QStringLiteral("Currency"),
                          QStringLiteral("Duration")});
    ignoreUnfocusedWheel(m_cbFormat);
    form->addWidget(m_cbFormat, 1, 1);
    layout->addLayout(form);
    m_reColumnString = namedChild<QTextEdit>(this, "reColumnString");
    // Read-only and disabled, so the text can change only through the formula and never drifts
    // from it.
    m_reColumnString->setReadOnly(true);
    m_reColumnString->setEnabled(false);
    setControlTag(m_reColumnString, NoTranslateTag);
    layout->addWidget(m_reColumnString);
    auto *panel = namedChild<QWidget>(this, "pnlBtns");
    auto *panelLayout = new QGridLayout(panel);
    int i = 0;
    for (const PanelButton &b : panelButtons) {
        TXPButton *button =
            namedButton(panel, b.name, QString::fromLatin1(b.caption), QString::fromLatin1(b.hint));
        panelLayout->addWidget(button, i / 9, i % 9);
        // Done and Cancel are not in this list, so locking the panel leaves them alone.
        m_panel.append(button);
        ++i;
    }
    layout->addWidget(panel);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    TXPButton *done = namedButton(this, "btndone", QStringLiteral("&Done"));
    TXPButton *cancel = namedButton(this, "XPButton1", QStringLiteral("&Cancel"));
    buttons->addWidget(done);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    m_puActions = namedChild<QMenu>(this, "puActions");

    connect(button("btnAddCreative"), &QPushButton::clicked, this, &TfrmComplexColumn::btnAddCreativeClick);
    // The tag is the position in countButtons() and goes on to setCountType as the count type, so
    // Total sends 0 and Sum sends 2. Reordering that list would change what the buttons mean.
    const QList<TXPButton *> counts = countButtons();
    for (int tag = 0; tag < counts.size(); ++tag) {
        setControlTag(counts[tag], tag);
        connect(counts[tag], &QPushButton::clicked, this, [this, tag] { btnTotalClick(tag); });
    }
    const std::pair<const char *, ComplexPartKind> symbols[] = {
        {"btnAdd", ComplexPartKind::Add},         {"btnSub", ComplexPartKind::Subtract},
        {"btnMult", ComplexPartKind::Multiply},   {"btnDiv", ComplexPartKind::Divide},
        {"btnRatio", ComplexPartKind::Ratio},     {"BtnOpenParen", ComplexPartKind::Open},
        {"btnCloseParen", ComplexPartKind::Close}};
    // The init capture copies kind out of the structured binding, because the lambda outlives the
    // loop.
    for (const auto &[name, kind] : symbols)
        connect(button(name), &QPushButton::clicked, this, [this, kind = kind] { AddSymbol(kind); });
    connect(button("btnClear"), &QPushButton::clicked, this, &TfrmComplexColumn::btnClearClick);
    connect(done, &QPushButton::clicked, this, [this] { guarded([this] { btndoneClick(); }); });
    connect(cancel, &QPushButton::clicked, this, &TfrmComplexColumn::XPButton1Click);
    resize(620, 380);
}

TXPButton *TfrmComplexColumn::button(const char *name) const
{
    // The search is recursive, so it reaches the panel's buttons as well as Done and Cancel. An
    // unknown name gives null, and the callers here use the result unchecked.
    return findChild<TXPButton *>(QString::fromLatin1(name));
}

QList<TXPButton *> TfrmComplexColumn::countButtons() const
{
    QList<TXPButton *> buttons;
    for (const char *name :
         {"btnTotal", "btnUnique", "btnSum", "btnAverage", "btnStdDev", "btnMax", "btnMin"})
        buttons.append(button(name));
    return buttons;
}

void TfrmComplexColumn::setVisible(bool visible)
{
    // show() and exec() both pass through setVisible, so hooking in here prepares the form
    // whichever way the caller opens it.
    showThenRunShowHandler(this, visible, centreOnOwner, [this] { FormShow(); });
}

void TfrmComplexColumn::FormShow()
{
    // Translation comes first because the texts set after it, the Total button and the title, have
    // their own phrase keys and would otherwise be overwritten. The formula is cleared before
    // loading, so a dialog shown again does not keep its previous parts.
    TranslateControl(this);
    applyDialogSkin(this, m_lblTitle, nullptr);
    button("btnTotal")->setText(phrase("frmstring10", "Total"));
    m_lblTitle->setText(EditMode ? phrase("frmstring1", "Edit Complex Column")
                                 : phrase("frmstring2", "Create Complex Column"));
    m_formula.clear();
    if (EditMode && EditedColumn) {
        // setText also resets the line edit's modified flag, so reject() sees only what the user
        // typed later.
        m_edColumnName->setText(EditedColumn->Name);
        switch (EditedColumn->Format) {
        case QVSummaryColumnFormat::QVCF_PERCENTAGE:
            m_cbFormat->setCurrentIndex(1);
            break;
        case QVSummaryColumnFormat::QVCF_CURRENCY:
            m_cbFormat->setCurrentIndex(2);
            break;
        case QVSummaryColumnFormat::QVCF_DURATION:
            m_cbFormat->setCurrentIndex(3);
            break;
        default:
            m_cbFormat->setCurrentIndex(0);
            break;
        }
        m_formula.load(EditedColumn->Expression, Session().ReportCreativeEvents);
        // The number of parts as loaded is the baseline against which reject() detects a changed
        // formula.
        m_loadedParts = m_formula.parts().size();
        m_system = EditedColumn->System;
    }
    RenderFormula();
    UpdateButtons();
    // This lock must follow UpdateButtons, which would switch panel buttons on again according to
    // the formula. Done is disabled separately and nothing in this class enables it again, so a
    // system column cannot be saved.
    if (m_system) {
        for (TXPButton *b : m_panel)
            b->setEnabled(false);
        m_edColumnName->setEnabled(false);
        m_cbFormat->setEnabled(false);
        button("btndone")->setEnabled(false);
        showMessageForm(phrase("frmstring3",
                               "This Column is a system column. You may view this column definition, "
                               "however, you may not edit it."));
    }
    BuildActionMenu();
    // Parentheses and Clear stay usable, also on a system column.
    button("BtnOpenParen")->setEnabled(true);
    button("btnCloseParen")->setEnabled(true);
    button("btnClear")->setEnabled(true);
}

void TfrmComplexColumn::BuildActionMenu()
{
    m_puActions->clear();
    QMenu *global = m_puActions->addMenu(phrase("frmstring4", "Global Events"));
    QMenu *user = m_puActions->addMenu(phrase("frmstring5", "User Defined Events"));
    QMenu *creative = m_puActions->addMenu(phrase("frmstring6", "Creative Events"));
    for (const auto &action : Session().ReportCreativeEvents) {
        if (!action)
            continue;
        // System is tested first, so an event flagged both System and UserDefined appears under
        // the global events.
        QMenu *menu = action->System ? global : action->UserDefined ? user : creative;
        QAction *item = menu->addAction(action->Name);
        item->setData(action->ID);
        // The handler keeps its own copies of the ID and name, so a later click does not depend on
        // the session's list staying unchanged.
        const qint32 id = action->ID;
        const QString name = action->Name;
        connect(item, &QAction::triggered, this, [this, id, name] { ActionItemClick(id, name); });
    }
}

// Which part may follow is decided by the formula alone; this method only carries the answer to
// the widgets. It has to run after each change to m_formula, or the buttons would reflect the
// previous state.
void TfrmComplexColumn::UpdateButtons()
{
    const ComplexButtons b = m_formula.buttons();
    button("btnAddCreative")->setEnabled(b.actions);
    for (TXPButton *count : countButtons())
        count->setEnabled(b.countTypes);
    for (const char *name : {"btnAdd", "btnSub", "btnMult", "btnDiv", "btnRatio"})
        button(name)->setEnabled(b.operators);
    button("BtnOpenParen")->setEnabled(b.open);
    button("btnCloseParen")->setEnabled(b.close);
    button("btnClear")->setEnabled(b.clear);
}

void TfrmComplexColumn::RenderFormula()
{
    m_reColumnString->setHtml(m_formula.html());
}

void TfrmComplexColumn::btnAddCreativeClick()
{
    // popup returns at once; the choice arrives later through the action's triggered signal in
    // ActionItemClick.
    m_puActions->popup(QCursor::pos());
}

void TfrmComplexColumn::ActionItemClick(qint32 actionId, const QString &name)
{
    m_formula.addAction(actionId, name);
    RenderFormula();
    UpdateButtons();
}

void TfrmComplexColumn::btnTotalClick(int tag)
{
    m_formula.setCountType(tag);
    RenderFormula();
    UpdateButtons();
}

void TfrmComplexColumn::AddSymbol(ComplexPartKind kind)
{
    // Parentheses have calls of their own, while the remaining five kinds, from Add to Ratio, are
    // passed on as operators.
    if (kind == ComplexPartKind::Open)
        m_formula.addOpen();
    else if (kind == ComplexPartKind::Close)
        m_formula.addClose();
    else
        m_formula.addOperator(kind);
    RenderFormula();
    UpdateButtons();
}

void TfrmComplexColumn::btnClearClick()
{
    m_formula.clear();
    RenderFormula();
    UpdateButtons();
    // These three settings override UpdateButtons for the empty formula: a parenthesis can be
    // opened but there is none to close.
    button("BtnOpenParen")->setEnabled(true);
    button("btnClear")->setEnabled(true);
    button("btnCloseParen")->setEnabled(false);
}

void TfrmComplexColumn::btndoneClick()
{
    const QString name = m_edColumnName->text();
    // One character is refused, two are enough. Each failed check returns without accept(), so the
    // dialog stays open for correction.
    if (name.size() < 2) {
        showMessageForm(phrase("frmstring7", "Please enter a Column Name, at least 2 characters long"));
        m_edColumnName->setFocus();
        return;
    }
    if (!m_formula.parenthesesBalanced()) {
        showMessageForm(phrase("frmstring8",
                               "Syntax Error: You do not have an equal number of open and close "
                               "parenthesis."));
        return;
    }
    // The order matches the combo box items and the index mapping in FormShow: index 2 is Currency
    // in all three places. They must be changed together, or a column would be saved in another
    // format than the one displayed. With no item selected the index is -1, which gives QVCF_NONE.
    static const QVSummaryColumnFormat formats[] = {
        QVSummaryColumnFormat::QVCF_NUMBER, QVSummaryColumnFormat::QVCF_PERCENTAGE,
        QVSummaryColumnFormat::QVCF_CURRENCY, QVSummaryColumnFormat::QVCF_DURATION};
    const int item = m_cbFormat->currentIndex();
    const QVSummaryColumnFormat format =
        item >= 0 && item < 4 ? formats[item] : QVSummaryColumnFormat::QVCF_NONE;
    auto column = std::make_shared<QVSummaryColumn>();
    // The ID must be read before EditedColumn is replaced below. A new column carries 0 until the
    // server returns its ID.
    column->ID = EditMode && EditedColumn ? EditedColumn->ID : 0;
    column->Name = name;
    column->Expression = m_formula.expression();
    column->Format = format;
    EditedColumn = column;
    if (m_formula.parts().isEmpty()) {
        showMessageForm(phrase("frmstring18", "Column definition is missing."));
        return;
    }
    // column and EditedColumn point to the same object, so the ID returned on creation also
    // reaches the caller through EditedColumn.
    if (EditMode)
        WsUpdateSummaryColumn(column->ID, name, *column, format);
    else
        column->ID = WsCreateSummaryColumn(name, *column, format);
    accept();
}

void TfrmComplexColumn::XPButton1Click()
{
    setWindowTitle(phrase("frmstring9", "canceled"));
    // Must be set before reject(), which then closes without asking.
    m_cancelling = true;
    reject();
}

void TfrmComplexColumn::reject()
{
    // A system column never counts as changed. Otherwise typing in the name field or a different
    // number of parts is enough: three parts loaded and four present leads to the question.
    const bool changed =
        !m_system && (m_edColumnName->isModified() || m_formula.parts().size() != m_loadedParts);
    if (!m_cancelling && changed &&
        !confirmYesNo(TranslateText(QStringLiteral("Discard the changes to this column?"))))
        return;
    // Cleared so that Escape asks again if this dialog object is shown another time.
    m_cancelling = false;
    QDialog::reject();
}
