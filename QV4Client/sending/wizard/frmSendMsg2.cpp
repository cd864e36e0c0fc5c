/*
 * Edits what is to be sent and to whom, then creates the deployment and opens page 3.
 * SendRecipients holds the values and m_rows the controls, both in the same order, so one index
 * serves for a row in each. commitValue carries typed text into the model and showRow writes the
 * model back to the controls. A rebuild saves the setup, drops the rows, makes new ones and loads
 * the setup again, which carries the values over a change between list and single recipient.
 * SkipSaveOnRebuild and SuppressReload interrupt this cycle where saving or loading would do harm.
 */
#include "sending/wizard/frmSendMsg2.h"

#include "ui_frmSendMsg2.h"

#include "content/editors/frmEditor.h"
#include "content/variables/frmEditVariable.h"
#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Pacifier.h"
#include "foundation/ProfDateTimePicker.h"
#include "foundation/ThreadRunner.h"
#include "foundation/Translate.h"
#include "foundation/WindowHelpers.h"
#include "foundation/WindowSkin.h"
#include "foundation/frmPopupQVMessage.h"
#include "foundation/frmShowQVMessage.h"
#include "lists/frmListSelect.h"
#include "sending/dialogs/frmInboundManager.h"
#include "sending/dialogs/frmSAMSelectAttach.h"
#include "sending/dialogs/frmSAMSelectTemps.h"
#include "sending/setup/SetupFiles.h"
#include "sending/setup/StoredSetup.h"
#include "sending/wizard/InboundItemDelegate.h"
#include "sending/wizard/TStepFlipper.h"
#include "sending/wizard/frmSendMsg.h"
#include "sending/wizard/frmSendMsg3.h"
#include "server/QVUtils.h"
#include "server/QVVersion.h"
#include "server/WsSendMessage.h"
#include "shell/ModuleRegistry.h"
#include "shell/frmMain.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>

using namespace QVWebServices;
using sendwizard::NextStop;
using sendwizard::RowKind;
using sendwizard::SendRecipients;
using sendwizard::TVarPnl;

namespace {

QString tr2(const char *key, const char *text)
{
    return TranslatePhrase("frmSendMsg2", key, QString::fromUtf8(text));
}

QString configsFolder()
{
    const auto &skin = Session().SkinInfo;
    return GetConfigsFolder(skin ? skin->InstallDirectory : QString());
}

QString setupFilter()
{
    return QStringLiteral("QV Send Configuration (*.QV)");
}

// The glyphs of the row buttons: 4 unmapped, 5 mapped, 6 without and 7 with conditional values.
void setGlyph(QToolButton *button, int glyph)
{
    if (!button)
        return;
    button->setProperty("glyph", glyph);
    const QStyle::StandardPixmap pixmap = glyph == 4   ? QStyle::SP_ArrowRight
                                          : glyph == 5 ? QStyle::SP_DialogApplyButton
                                          : glyph == 6 ? QStyle::SP_FileDialogDetailedView
                                                       : QStyle::SP_FileDialogInfoView;
    button->setIcon(button->style()->standardIcon(pixmap));
}

} // namespace

TfrmSendMsg2::TfrmSendMsg2(QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TfrmSendMsg2>()),
      m_recipients(std::make_unique<SendRecipients>())
{
    ui->setupUi(this);
    setObjectName(QStringLiteral("frmSendMsg2"));
    CreateListManagerService();
    ui->lblCreativeName->setTextFormat(Qt::PlainText);
    ui->edLists->setText(tr2("edmsg1", "Click the icon to select List(s) ----------->"));
    ui->pnlLists->setVisible(false);

    // clicked comes from the user's click and not from setChecked, so a choice made by the code
    // has to call the handler itself, as checkRadio does.
    connect(ui->rblist, &QRadioButton::clicked, this, [this] { guarded([this] { rblistClick(); }); });
    connect(ui->rbsingle, &QRadioButton::clicked, this, [this] { guarded([this] { rbsingleClick(); }); });
    connect(ui->btnSelLists, &QToolButton::clicked, this,
            [this] { guarded([this] { btnSelListsClick(); }); });
    connect(ui->btnSelAttach, &QToolButton::clicked, this,
            [this] { guarded([this] { btnSelAttachClick(); }); });
    connect(ui->SpeedButton2, &QToolButton::clicked, this,
            [this] { guarded([this] { SpeedButton2Click(); }); });
    connect(ui->btnLoadCFG, &QPushButton::clicked, this, [this] { guarded([this] { btnLoadCFGClick(); }); });
    connect(ui->btnSaveMsgSetup, &QPushButton::clicked, this, [this] { guarded([this] { SaveClick(); }); });
    connect(ui->btnreset, &QPushButton::clicked, this, [this] { guarded([this] { btnresetClick(); }); });
    connect(ui->btnPrev1, &QPushButton::clicked, this, [this] { guarded([this] { btnPrev1Click(); }); });
    connect(ui->btnNext1, &QPushButton::clicked, this, [this] { guarded([this] { btnNext1Click(); }); });
}

TfrmSendMsg2::~TfrmSendMsg2() = default;

void TfrmSendMsg2::setCreativeName(const QString &name)
{
    ui->lblCreativeName->setText(name);
}

QString TfrmSendMsg2::listsText() const
{
    return ui->edLists->text();
}

// Sets the box and the model together: showFixedTexts later writes the box from the model, which
// would bring the old text back if just the box had been changed.
void TfrmSendMsg2::setListsText(const QString &text)
{
    ui->edLists->setText(text);
    m_recipients->listsText = text;
}

void TfrmSendMsg2::chooseListMode()
{
    // As a click: a failure goes to the application's handler.
    guarded([this] { checkRadio(ui->rblist, true); });
}

void TfrmSendMsg2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    guarded([this] { FormShow(); });
}

void TfrmSendMsg2::setTexts()
{
    ui->SpeedButton2->setToolTip(tr2("Hint7", "Select Content to Send"));
    ui->btnSelLists->setToolTip(tr2("Hint8", "Select List(s) to Send"));
    ui->btnSelAttach->setToolTip(tr2("Hint9", "Select Attachment(s) to Send"));
    ui->lblSelectLists->setText(tr2("lblSelectLists", "Select List(s):"));
    ui->Label13->setText(tr2("Label13", "or"));
    ui->Label14->setText(tr2("Label14", "Send To:"));
    ui->Label15->setText(tr2("Label15", "Creative:"));
    ui->btnLoadCFG->setText(tr2("btnLoadCFG", "Load Previous Message Setup"));
    ui->btnSaveMsgSetup->setText(tr2("btnSaveMsgSetup", "Save Message Setup"));
    ui->btnreset->setText(tr2("btnReset", "Restore Message Defaults"));
    ui->lblAttachments->setText(tr2("LblAttachments", "Attachment(s):"));
    ui->lblTemplates->setText(tr2("LblTemplates", "Content(s):"));
    ui->rblist->setText(tr2("rbList", "Recipient List"));
    ui->rbsingle->setText(tr2("rbSingle", "Single Recipient"));
    setBold(ui->lbltxt);
}

void TfrmSendMsg2::SetSkin()
{
    applyWindowSkin(this);
    if (const auto &skin = Session().SkinInfo) {
        paintBackground(ui->pnlLoad, colorFromSkinText(skin->UIColor2));
        paintBackground(ui->sbContent, colorFromSkinText(skin->UIColor1));
    }
}

// Runs at each show, but the part after the m_rowsBuilt test runs once until ResetPage clears the
// flag. Other shows refresh the texts and colours and keep the rows.
void TfrmSendMsg2::FormShow()
{
    TranslateControl(this);
    if (!Session().CreativeBuilderService)
        CreateCreativeBuilderService();
    Session().SendMsg2Shown = true;
    setTexts();
    SetSkin();
    if (m_rowsBuilt)
        return;
    // Raised before the mode is chosen: a stored setup for lists makes LoadMessageSetup run
    // rblistClick from inside the checkRadio call below, and that returns at once while the flag
    // is down.
    m_rowsBuilt = true;
    QVSession &s = Session();
    // Cleared first so that without a current creative the templates of an earlier one are not
    // offered.
    s.HTMLTemplates.clear();
    s.TextTemplates.clear();
    if (s.CurrentCreative) {
        WsGetHTMLTemplates();
        WsGetTextTemplates();
    }
    // The first rebuild must not save: there are no rows yet, and an empty setup would replace the
    // stored one that is about to be loaded.
    SkipSaveOnRebuild = true;
    checkRadio(ui->rbsingle, true);
    PendingSetupFile.clear();
    StoredSendToLists = false;
}

// Checks the button with its signals blocked and then, if asked to, calls the click handler
// directly, so that the handler runs once and its failure reaches the caller.
void TfrmSendMsg2::checkRadio(QRadioButton *button, bool runHandler)
{
    {
        const QSignalBlocker block(button);
        button->setChecked(true);
    }
    if (!runHandler)
        return;
    if (button == ui->rblist)
        rblistClick();
    else
        rbsingleClick();
}

// Qt refuses to uncheck the checked button of an exclusive group, so the exclusiveness is lifted
// for the moment. Afterwards neither mode is chosen and no handler has run.
void TfrmSendMsg2::uncheckRadios()
{
    for (QRadioButton *button : {ui->rblist, ui->rbsingle}) {
        const QSignalBlocker block(button);
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
}

// ---- Rows ----

void TfrmSendMsg2::BuildVariablePanels()
{
    // Expects the old rows to be gone: callers run ClearVariablePanels first, since clearing
    // m_rows here forgets the controls but leaves their panels in the layout. The mode comes from
    // the list button, so that must be set before the call.
    SendRecipients &r = *m_recipients;
    r.SendToLists = ui->rblist->isChecked();
    ui->pnlLists->setVisible(r.SendToLists);
    r.buildRows(Session().CreativeVariables);
    m_rows.clear();
    for (int i = 0; i < int(r.Rows.size()); ++i)
        m_rows.push_back(makeRow(i));
    for (int i = 0; i < int(r.Rows.size()); ++i)
        showRow(i);
    // The pending file is the one a change of mode left for the new rows; an empty name means the
    // default setup. While LoadMessageSetup itself rebuilds the rows, SuppressReload keeps it from
    // being called again from here.
    if (!SuppressReload) {
        LoadMessageSetup(PendingSetupFile);
        PendingSetupFile.clear();
    }
    // Comes after the load, which writes its own text into this box.
    if (r.ProofMode)
        ui->edTemplates->setText(TranslateText(QStringLiteral("Proof Mode (Send all Content)")));
}

// Makes the controls of one row and connects them with its index. The three combos are made for
// every row and showRow picks the one to show; the content button, date picker and row buttons are
// made just where the kind of row and the mode call for them.
TfrmSendMsg2::RowControls TfrmSendMsg2::makeRow(int index)
{
    const TVarPnl &row = m_recipients->Rows.at(index);
    const QVSAMVariable &variable = *row.Variable;
    const bool lists = m_recipients->SendToLists;
    RowControls c;
    c.pnlRow = new QFrame(ui->pnlRows);
    c.pnlRow->setObjectName(QStringLiteral("pnlRow%1").arg(index));
    c.pnlRow->setProperty("tag", index);
    c.pnlRow->setMinimumHeight(37);
    c.pnlRow->setAutoFillBackground(true);
    QPalette palette = c.pnlRow->palette();
    // Rows alternate between two greys. In list mode the pattern is shifted by one: row 0 is
    // 0xE2E2E2 for a single recipient and 0xF0F0F0 for lists.
    palette.setColor(QPalette::Window, QColor((index + (lists ? 1 : 0)) % 2 ? 0xF0F0F0 : 0xE2E2E2));
    c.pnlRow->setPalette(palette);
    auto *layout = new QHBoxLayout(c.pnlRow);
    layout->setContentsMargins(3, 3, 3, 3);

    const auto named = [index](QWidget *widget, const char *name) {
        widget->setObjectName(QString::fromLatin1(name));
        widget->setProperty("tag", index);
    };
    c.lblRequired = new QLabel(variable.Required ? QStringLiteral("*") : QString(), c.pnlRow);
    named(c.lblRequired, "lblRequired");
    c.lblRequired->setStyleSheet(QStringLiteral("color: red;"));
    c.lblRequired->setFixedWidth(8);
    layout->addWidget(c.lblRequired);
    c.lblName = new QLabel(c.pnlRow);
    named(c.lblName, "lblName");
    c.lblName->setTextFormat(Qt::PlainText);
    c.lblName->setText(TranslatePhrase("frmSendMsg2", variable.Name, variable.Name));
    c.lblName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    c.lblName->setWordWrap(true);
    c.lblName->setFixedWidth(89);
    layout->addWidget(c.lblName);

    const auto combo = [&](const char *name, bool editable) {
        auto *box = new QComboBox(c.pnlRow);
        named(box, name);
        box->setEditable(editable);
        // StrongFocus leaves out focus by wheel; together with ignoreUnfocusedWheel, scrolling the
        // page over a combo does not change its value.
        box->setFocusPolicy(Qt::StrongFocus);
        ignoreUnfocusedWheel(box);
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(box);
        return box;
    };
    c.cbValue = combo("cbValue", true);
    // Its items are the values used before; typing one adds none.
    c.cbValue->setInsertPolicy(QComboBox::NoInsert);
    if (sendwizard::isReplyTo(variable))
        c.cbValue->setItemDelegate(new InboundItemDelegate(c.cbValue));
    if (variable.Readonly) {
        c.cbValue->setEnabled(false);
        c.cbValue->setToolTip(tr2("frmstring5", "This variable has been defined as read-only"));
    }
    c.cbMap = combo("cbMap", false);
    c.cbComboValues = combo("cbComboValues", false);
    if (row.kind() == RowKind::Combo) {
        // A null value still gets an empty item, so that an index in the combo is the same index
        // in ComboValues.
        for (const auto &value : row.ComboValues)
            c.cbComboValues->addItem(value ? value->Display : QString());
        c.cbComboValues->setCurrentIndex(row.comboIndex);
    }
    if (row.kind() == RowKind::Content) {
        c.btnContent = new QPushButton(c.pnlRow);
        named(c.btnContent, "btnContent");
        c.btnContent->setText(sendwizard::isHtml(variable) ? tr2("frmstring3", "Click to Create HTML")
                                                           : tr2("frmstring4", "Click to Create Text"));
        layout->addWidget(c.btnContent, 1);
        connect(c.btnContent, &QPushButton::clicked, this,
                [this, index] { guarded([this, index] { EditContentClick(index); }); });
    }
    if (row.kind() == RowKind::Date) {
        c.dtpDate = new TProfDateTimePicker(c.pnlRow);
        named(c.dtpDate, "dtpDate");
        // The date is set before OnChange is connected. The handler reads m_rows at this index,
        // and the row is not in there until makeRow has returned.
        c.dtpDate->SetDateTime(row.date);
        ignoreUnfocusedWheel(c.dtpDate);
        layout->addWidget(c.dtpDate, 1);
        connect(c.dtpDate, &TProfDateTimePicker::OnChange, this,
                [this, index] { m_recipients->dateChosen(index, m_rows.at(index).dtpDate->DateTime()); });
    }
    if (lists && sendwizard::hasRowButtons(variable)) {
        c.btnMap = new QToolButton(c.pnlRow);
        named(c.btnMap, "btnMap");
        c.btnMap->setAutoRaise(true);
        c.btnMap->setToolTip(tr2("frmstring1", "Click to map this variable to a list field"));
        setGlyph(c.btnMap, 4);
        layout->addWidget(c.btnMap);
        connect(c.btnMap, &QToolButton::clicked, this,
                [this, index] { guarded([this, index] { ToggleMapping(index); }); });
    }
    if (sendwizard::hasRowButtons(variable) && row.kind() != RowKind::Date) {
        c.btnConditions = new QToolButton(c.pnlRow);
        named(c.btnConditions, "btnConditions");
        c.btnConditions->setAutoRaise(true);
        c.btnConditions->setToolTip(tr2("frmstring2", "Click to add variables or conditions to this field"));
        setGlyph(c.btnConditions, 6);
        layout->addWidget(c.btnConditions);
        connect(c.btnConditions, &QToolButton::clicked, this,
                [this, index] { guarded([this, index] { ConditionsClick(index); }); });
    }

    // The value combo's text counts once it is left or a value is picked.
    connectValueEdit(c.cbValue, index);
    connect(c.cbValue, &QComboBox::activated, this,
            [this, index] { guarded([this, index] { commitValue(index); }); });
    connect(c.cbMap, &QComboBox::activated, this, [this, index](int item) {
        if (m_recipients->Rows.at(index).Mapped && m_recipients->SendToLists)
            m_recipients->chooseMapItem(index, item);
    });
    connect(c.cbComboValues, &QComboBox::activated, this,
            [this, index](int item) { m_recipients->comboChosen(index, item); });
    ui->vlRows->addWidget(c.pnlRow);
    return c;
}

void TfrmSendMsg2::connectValueEdit(QComboBox *box, int index)
{
    // A combo that is not editable has no line edit. Each switch to editable makes a new one, so
    // showInboundRow has to call this again for it.
    if (QLineEdit *edit = box->lineEdit())
        connect(edit, &QLineEdit::editingFinished, this,
                [this, index] { guarded([this, index] { commitValue(index); }); });
}

// Shows a reply-to row in one of two forms: a fixed choice of the listed addresses when
// inboundList is set, otherwise an edit for a typed one.
void TfrmSendMsg2::showInboundRow(int index)
{
    const TVarPnl &row = m_recipients->Rows.at(index);
    QComboBox *box = m_rows.at(index).cbValue;
    const QSignalBlocker block(box);
    // Equal values mean the combo is in the wrong form: with inboundList true it must not be
    // editable, and the other way round.
    if (box->isEditable() == row.inboundList) {
        box->setEditable(!row.inboundList);
        if (box->isEditable()) {
            // A typed address is not completed from the listed ones.
            box->setCompleter(nullptr);
            box->setInsertPolicy(QComboBox::NoInsert);
            connectValueEdit(box, index);
        }
    }
    QStringList items;
    for (int k = 0; k < box->count(); ++k)
        items.append(box->itemText(k));
    if (items != row.valueItems) {
        box->clear();
        box->addItems(row.valueItems);
    }
    if (row.inboundList) {
        box->setCurrentIndex(int(row.valueItems.indexOf(row.valueText)));
    } else {
        // The index goes first, since changing it writes the item's text into the edit and would
        // replace the address.
        box->setCurrentIndex(-1);
        box->setEditText(row.valueText);
    }
    box->repaint();
}

// Writes one row of the model to its controls and shows the control that fits: the map combo when
// mapped, otherwise the one for the row's kind. Combo signals are blocked meanwhile so that
// filling them is not taken for input.
void TfrmSendMsg2::showRow(int index)
{
    const TVarPnl &row = m_recipients->Rows.at(index);
    const RowControls &c = m_rows.at(index);
    const RowKind kind = row.kind();
    const bool mapped = row.Mapped;

    if (sendwizard::isReplyTo(*row.Variable)) {
        showInboundRow(index);
    } else {
        const QSignalBlocker block(c.cbValue);
        if (c.cbValue->count() != row.valueItems.size() || [&] {
                for (int i = 0; i < c.cbValue->count(); ++i) {
                    if (c.cbValue->itemText(i) != row.valueItems.at(i))
                        return true;
                }
                return false;
            }()) {
            c.cbValue->clear();
            c.cbValue->addItems(row.valueItems);
        }
        // Comes after addItems, as filling an empty combo makes its first item the current text.
        c.cbValue->setEditText(row.valueText);
    }
    c.cbValue->setVisible(!mapped && kind == RowKind::Plain);
    c.cbComboValues->setVisible(!mapped && kind == RowKind::Combo);
    if (kind == RowKind::Combo) {
        const QSignalBlocker block(c.cbComboValues);
        c.cbComboValues->setCurrentIndex(row.comboIndex);
    }
    c.cbMap->setVisible(mapped);
    if (mapped) {
        const QSignalBlocker block(c.cbMap);
        c.cbMap->clear();
        c.cbMap->addItems(row.mapItems);
        c.cbMap->setCurrentIndex(row.mapSelection);
    }
    if (c.btnContent) {
        c.btnContent->setVisible(!mapped);
        const bool html = sendwizard::isHtml(*row.Variable);
        const bool filled = !(html ? row.HtmlContent : row.TextContent).isEmpty();
        c.btnContent->setText(html ? (filled ? tr2("frmstring21", "Click to Modify HTML")
                                             : tr2("frmstring3", "Click to Create HTML"))
                                   : (filled ? tr2("frmstring22", "Click to Modify Text")
                                             : tr2("frmstring4", "Click to Create Text")));
    }
    if (c.dtpDate) {
        c.dtpDate->setVisible(!mapped);
        if (c.dtpDate->DateTime() != row.date)
            c.dtpDate->SetDateTime(row.date);
    }
    setGlyph(c.btnMap, mapped ? 5 : 4);
    if (c.btnConditions) {
        c.btnConditions->setEnabled(!mapped);
        setGlyph(c.btnConditions, row.hasConditions() ? 7 : 6);
    }
}

void TfrmSendMsg2::showFixedTexts()
{
    ui->edLists->setText(m_recipients->listsText);
    ui->edTemplates->setText(m_recipients->templatesText);
    ui->edAttachments->setText(m_recipients->attachmentsText);
}

void TfrmSendMsg2::ClearVariablePanels()
{
    for (RowControls &c : m_rows) {
        // The row's controls go with their panel, and tell this page nothing on their way out.
        for (QObject *control : c.pnlRow->findChildren<QObject *>())
            control->disconnect(this);
        // The disconnection above has to come before this: hiding a focused edit ends its editing,
        // and commitValue would run for a row that is being removed.
        c.pnlRow->hide();
        // Without a parent the panel leaves the layout at once, while deleteLater keeps the object
        // until the event loop runs again, so a handler still active on it stays valid.
        c.pnlRow->setParent(nullptr);
        c.pnlRow->deleteLater();
    }
    m_rows.clear();
    m_recipients->clearRows();
}

// Saves first, since ClearVariablePanels throws the entered values away and BuildVariablePanels
// gets them back by loading the setup. The skip flag holds for one rebuild and is lowered here.
void TfrmSendMsg2::RebuildVariablePanels()
{
    if (!SkipSaveOnRebuild)
        SaveMessageSetup(QString());
    SkipSaveOnRebuild = false;
    ClearVariablePanels();
    BuildVariablePanels();
}

void TfrmSendMsg2::openInboundManager()
{
    TfrmInboundManager manager(this);
    execModal(&manager);
}

// Carries the value combo's text into the model. The result is false when the text was refused and
// the user was told; rows that are mapped or of another kind have nothing to take over and count
// as fine.
bool TfrmSendMsg2::commitValue(int index)
{
    if (index >= int(m_rows.size()))
        return true;
    const TVarPnl &row = m_recipients->Rows.at(index);
    if (row.Mapped || row.kind() != RowKind::Plain)
        return true;
    QComboBox *box = m_rows.at(index).cbValue;
    if (sendwizard::isReplyTo(*row.Variable)) {
        const QString problem =
            m_recipients->inboundChosen(index, box->currentText(), [this] { openInboundManager(); });
        showRow(index);
        if (problem.isEmpty())
            return true;
        showMessageForm(tr2("QVMessage8", "This value cannot be kept, as it holds the text ") + problem +
                        QStringLiteral("."));
        return false;
    }
    QStringList items;
    for (int k = 0; k < box->count(); ++k)
        items.append(box->itemText(k));
    m_recipients->Rows.at(index).valueItems = items;
    const QString text = box->currentText();
    // An unchanged text is skipped if it is empty or in the history already. With valueText "A"
    // and a history without it, "A" still goes to valueEntered.
    if (text == row.valueText && (text.isEmpty() || row.ValueHistory.contains(text)))
        return true;
    const QString problem = m_recipients->valueEntered(index, text);
    if (problem.isEmpty())
        return true;
    {
        const QSignalBlocker block(box);
        // row refers into the model, so the box goes back to the value held there.
        box->setEditText(row.valueText);
    }
    showMessageForm(tr2("QVMessage8", "This value cannot be kept, as it holds the text ") + problem +
                    QStringLiteral("."));
    return false;
}

bool TfrmSendMsg2::commitValues()
{
    // commitValue stands to the left of &&, so the rows after a refused one are still committed;
    // the other way round the first refusal would end the work.
    bool all = true;
    for (int i = 0; i < int(m_rows.size()); ++i)
        all = commitValue(i) && all;
    return all;
}

// ---- Mapping ----

void TfrmSendMsg2::LoadMappableFields()
{
    SendRecipients &r = *m_recipients;
    // The progress window stands while the fields are fetched, and goes however the fetch ends.
    struct ProgressScope
    {
        ~ProgressScope()
        {
            if (frmProgress) {
                frmProgress->Hide();
                frmProgress.reset();
            }
        }
    } scope;
    // Each type is counted once, as the status text counts variable types: rows of types A, A and
    // B give a maximum of 2.
    QList<QVVariableType> types;
    for (const TVarPnl &row : r.Rows) {
        if (!types.contains(row.Variable->VariableType))
            types.append(row.Variable->VariableType);
    }
    ArrayOfInt ids;
    for (const TSelList &list : std::as_const(Session().SelectedLists))
        ids.append(list.ID);
    // The window is wanted when something has to be fetched: with lists 3 and 7 already fetched,
    // selecting 7 and 3 shows none, selecting 3 and 8 does. The call at the end is made in either
    // case.
    const bool fetches =
        !ids.isEmpty() && !r.Rows.empty() &&
        !(r.FetchedListIDs.size() == ids.size() &&
          std::all_of(ids.cbegin(), ids.cend(), [&r](qint32 id) { return r.FetchedListIDs.contains(id); }));
    if (fetches) {
        if (!frmProgress)
            frmProgress = std::make_unique<TfrmProgress>(frmMain ? static_cast<QWidget *>(frmMain) : this);
        frmProgress->Show();
        frmProgress->pbar.SetMax(int(types.size()));
        frmProgress->pbar.SetPosition(0);
        frmProgress->lblStatus.SetCaption(
            TranslatePhrase("General", "statusmsg1",
                            QStringLiteral("Getting mappable fields for variable type")) +
            QStringLiteral(" ( 0 ") + TranslatePhrase("General", "statusmsg3", QStringLiteral("of")) +
            QStringLiteral(" %1)").arg(types.size()));
    }
    r.LoadMappableFields(Session().SelectedLists);
}

void TfrmSendMsg2::ToggleMapping(int index)
{
    commitValue(index);
    if (!m_recipients->ToggleMapping(index, Session().SelectedLists)) {
        showMessageForm(tr2("QVMessage2", "Select list(s) before trying to map a variable to a list field"));
        return;
    }
    showRow(index);
}

// ---- Row editors ----

void TfrmSendMsg2::ConditionsClick(int index)
{
    // A refused text stops here, so the editor does not open on a value other than the one the
    // user typed.
    if (!commitValue(index))
        return;
    SendRecipients &r = *m_recipients;
    r.prepareConditions(index);
    // The reference and the pointers given to the editor point into the model and the session, so
    // the rows must not be rebuilt while the editor is open.
    TVarPnl &row = r.Rows.at(index);
    TfrmEditVariable editor(this);
    editor.VariableValue = row.VarValue;
    editor.ComboValues = &row.ComboValues;
    editor.Variables = &Session().CreativeVariables;
    editor.VariableIndex = index;
    editor.IsHtml = sendwizard::isHtml(*row.Variable);
    execModal(&editor);
    // The edited value is handed over however the window was closed; conditionsEdited gives back
    // the text that cannot be kept, if there is one.
    const QString problem = r.conditionsEdited(index, editor.VariableValue);
    if (!problem.isEmpty())
        showMessageForm(tr2("QVMessage8", "This value cannot be kept, as it holds the text ") + problem +
                        QStringLiteral("."));
    showRow(index);
}

void TfrmSendMsg2::EditContentClick(int index)
{
    TVarPnl &row = m_recipients->Rows.at(index);
    const bool html = sendwizard::isHtml(*row.Variable);
    TfrmEditor editor(this);
    if (html)
        openHtmlContent(editor, row.HtmlContent, tr2("frmstring19", "HTML Editor"));
    else
        openTextContent(editor, row.TextContent, tr2("frmstring20", "Text Editor"));
    execModal(&editor);
    // However the window was closed, the edited text is kept.
    m_recipients->setContent(index, editorResult(editor));
    showRow(index);
}

// ---- Send-to choice and pickers ----

void TfrmSendMsg2::rblistClick()
{
    // The button can be chosen through chooseListMode before the page has built its rows; there is
    // nothing to rebuild then.
    if (!m_rowsBuilt)
        return;
    commitValues();
    LoadMappableFields();
    SendRecipients &r = *m_recipients;
    for (int i = 0; i < int(r.Rows.size()); ++i) {
        if (!r.Rows.at(i).Mapped && r.Rows.at(i).kind() == RowKind::Plain)
            r.rebuildHistory(i);
    }
    // Set here although BuildVariablePanels reads the button again, because the rebuild saves the
    // model before that.
    r.SendToLists = true;
    RebuildVariablePanels();
}

void TfrmSendMsg2::rbsingleClick()
{
    commitValues();
    // Has to be lowered before the rebuild, which saves the model and loads the setup again: a
    // setup read with a true sendto would switch the page back to lists.
    m_recipients->SendToLists = false;
    RebuildVariablePanels();
}

void TfrmSendMsg2::btnSelListsClick()
{
    TfrmListSelect picker(this);
    picker.NoSendWizardEdit = false;
    execModal(&picker);
    // Saved directly rather than through RebuildVariablePanels, so the skip flag does not come
    // into it. The save must precede the clearing, as BuildVariablePanels loads the values from
    // the setup again.
    SaveMessageSetup(QString());
    LoadMappableFields();
    ClearVariablePanels();
    BuildVariablePanels();
}

void TfrmSendMsg2::btnSelAttachClick()
{
    TfrmSAMSelectAttach picker(frmMain ? static_cast<QWidget *>(frmMain) : this);
    execModal(&picker);
    m_recipients->attachmentsText = picker.attachmentsText();
    ui->edAttachments->setText(m_recipients->attachmentsText);
}

void TfrmSendMsg2::SpeedButton2Click()
{
    SendRecipients &r = *m_recipients;
    TfrmSAMSelectTemps picker(frmMain ? static_cast<QWidget *>(frmMain) : this, r.ProofMode);
    execModal(&picker);
    // Proof mode sends all content, so no picked template is named. Otherwise the picker's text
    // shows, unless the choice depends on conditions, which get a general text instead.
    if (picker.proofModeChecked()) {
        r.ProofMode = true;
        r.templatesText = TranslateText(QStringLiteral("Proof Mode (Send all Content)"));
    } else {
        r.ProofMode = false;
        r.templatesText = picker.templatesText();
        const auto &value = Session().TemplateValue;
        if (value && !value->ConditionalValues.isEmpty())
            r.templatesText = tr2("frmstring18", "Advanced Content Criteria.");
    }
    ui->edTemplates->setText(r.templatesText);
}

void TfrmSendMsg2::btnLoadCFGClick()
{
    QFileDialog dialog(this, TranslateText(QStringLiteral("Load Previous Message Setup")), configsFolder());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(setupFilter());
    dialog.setDefaultSuffix(QStringLiteral("qv"));
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // readSetup is given this flag for as long as the file is being loaded. The small struct
    // lowers it again when a load fails as well.
    LoadingFromFile = true;
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{LoadingFromFile};
    {
        // The list button is unchecked so that LoadMessageSetup can act on the file's mode. With
        // sendto true it then chooses lists and loads the file again into the new rows; with false
        // and neither button checked it chooses single.
        const QSignalBlocker block(ui->rblist);
        ui->rblist->setAutoExclusive(false);
        ui->rblist->setChecked(false);
        ui->rblist->setAutoExclusive(true);
    }
    Session().TemplateValue = nullptr;
    LoadMessageSetup(dialog.selectedFiles().first());
}

void TfrmSendMsg2::SaveClick()
{
    QFileDialog dialog(this, TranslateText(QStringLiteral("Save Message Setup")), configsFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(setupFilter());
    dialog.setDefaultSuffix(QStringLiteral("qv"));
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (execModal(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    SaveMessageSetup(dialog.selectedFiles().first());
}

void TfrmSendMsg2::btnresetClick()
{
    // The flag reaches readSetup through the load inside BuildVariablePanels, and the struct
    // lowers it on each way out.
    Resetting = true;
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{Resetting};
    const SendRecipients::SetupPlace place = setupPlace(QString());
    // The stored default can lie under either extension; if one file stayed, it could be read
    // again as the setup.
    for (const char *extension : {"QVDAT2", "QVDAT"}) {
        if (const auto file = sendsetup::defaultSetupFileName(
                place.configsFolder, place.clientName, place.creativeName, QString::fromLatin1(extension)))
            QFile::remove(*file);
    }
    Session().TemplateValue = std::make_shared<QVTemplateValue>();
    WsGetCreativeVariables();
    // Cleared without saving, as a save here would write the old values into a new default file.
    ClearVariablePanels();
    BuildVariablePanels();
    SaveMessageSetup(QString());
}

// Returns the page to its state before the first show; with m_rowsBuilt down, the next show
// fetches the templates and builds the rows again. Values not saved before are lost.
void TfrmSendMsg2::ResetPage()
{
    Session().TemplateValue = nullptr;
    ClearVariablePanels();
    uncheckRadios();
    setListsText(tr2("edmsg1", "Click the icon to select List(s) ----------->"));
    m_rowsBuilt = false;
    Session().SuppressionListIDs.clear();
    if (frmMain)
        frmMain->StopProgress();
}

void TfrmSendMsg2::btnPrev1Click()
{
    // What was entered since the last rebuild is stored first, content included, so that it comes
    // back when the user returns to this page.
    if (m_rowsBuilt) {
        commitValues();
        SaveMessageSetup(QString());
    }
    ResetPage();
    if (showCreativePage) {
        showCreativePage();
        return;
    }
    TfrmSendMsg *page1 = ModuleRegistry::moduleWindow<TfrmSendMsg>(1);
    if (page1 && page1->Flipper())
        page1->Flipper()->ShowPage(page1);
}

// ---- Message setup ----

SendRecipients::SetupPlace TfrmSendMsg2::setupPlace(const QString &fileName) const
{
    // An empty file name stands for the default setup, whose file is named with the help of the
    // client and the creative.
    const QVSession &s = Session();
    return {configsFolder(), s.CurrentClient.Name, s.CurrentCreative ? s.CurrentCreative->Name : QString(),
            fileName};
}

// Collects the page's state in the model and stores it, in the default place when the name is
// empty. The result of commitValues is not looked at, so a refused text does not stop the save.
void TfrmSendMsg2::SaveMessageSetup(const QString &fileName)
{
    commitValues();
    SendRecipients &r = *m_recipients;
    r.listsText = ui->edLists->text();
    r.templatesText = ui->edTemplates->text();
    r.attachmentsText = ui->edAttachments->text();
    for (int i = 0; i < int(m_rows.size()); ++i) {
        QComboBox *box = m_rows.at(i).cbValue;
        QStringList items;
        for (int k = 0; k < box->count(); ++k)
            items.append(box->itemText(k));
        r.Rows.at(i).valueItems = items;
    }
    r.SaveMessageSetup(setupPlace(fileName));
}

// Reads a setup and applies it to the rows, then switches the mode if the setup asks for it. That
// switch rebuilds the rows, which needs a second load: a list setup opened in single mode leaves
// its name in PendingSetupFile, rblistClick rebuilds, and BuildVariablePanels loads the same file
// into the list rows. This time the button is checked already and the function ends.
void TfrmSendMsg2::LoadMessageSetup(const QString &fileName)
{
    SendRecipients &r = *m_recipients;
    // Keeps the rebuild below from loading again; the struct lowers it if something throws.
    SuppressReload = true;
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{SuppressReload};
    StoredSendToLists = false;
    const SendRecipients::SetupPlace place = setupPlace(fileName);
    const std::unique_ptr<sendsetup::StoredSetup> setup = r.readSetup(place, LoadingFromFile, Resetting);
    StoredSendToLists = setup->readBool(QStringLiteral("data"), QStringLiteral("sendto"), false);
    if (!fileName.isEmpty()) {
        for (int i = 0; i < int(r.Rows.size()); ++i) {
            // A reply-to row's items are the server's addresses, filled again below; emptying its
            // combo would store an empty address as its value on the way.
            if (sendwizard::isReplyTo(*r.Rows.at(i).Variable))
                continue;
            // Old values and their history are emptied so that those of the file do not mix with
            // them.
            r.Rows.at(i).valueItems.clear();
            r.Rows.at(i).ValueHistory.clear();
            const QSignalBlocker block(m_rows.at(i).cbValue);
            m_rows.at(i).cbValue->clear();
        }
        RebuildVariablePanels();
    }
    // Applied after the rebuild, which replaces the rows that are to receive the values.
    r.applySetup(*setup, place);
    for (int i = 0; i < int(r.Rows.size()); ++i)
        showRow(i);
    showFixedTexts();
    if (r.needsDefaultReplyTo()) {
        showMessageForm(tr2("QVMessage1", "No default reply-to address has been set. Please check the "
                                          "reply-to address you would like to use by default."));
        openInboundManager();
        r.FillInboundAddresses(r.ReplyRow);
        showRow(r.ReplyRow);
    }
    // Lowered here and not left to the struct, as the mode change below relies on
    // BuildVariablePanels loading the setup.
    SuppressReload = false;

    if (StoredSendToLists && !ui->rblist->isChecked()) {
        PendingSetupFile = fileName;
        checkRadio(ui->rblist, true);
    } else if (!StoredSendToLists && !ui->rblist->isChecked() && !ui->rbsingle->isChecked()) {
        PendingSetupFile = fileName;
        checkRadio(ui->rbsingle, true);
    }
}

// ---- Next ----

void TfrmSendMsg2::focusStop(const NextStop &stop)
{
    if (stop.text.isEmpty())
        return;
    showMessageForm(stop.text);
    const RowControls *c = stop.row >= 0 && stop.row < int(m_rows.size()) ? &m_rows.at(stop.row) : nullptr;
    switch (stop.focus) {
    case NextStop::Focus::Lists:
        ui->edLists->setFocus();
        break;
    case NextStop::Focus::Templates:
        ui->edTemplates->setFocus();
        break;
    case NextStop::Focus::Value:
        if (c && c->cbValue->isVisible())
            c->cbValue->setFocus();
        break;
    case NextStop::Focus::Map:
        if (c && c->cbMap->isVisible())
            c->cbMap->setFocus();
        break;
    case NextStop::Focus::None:
        break;
    }
}

void TfrmSendMsg2::btnNext1Click()
{
    nextStep();
}

// Runs the checks one after another, and the first that fails ends the step, with its message and
// focus where it has them. No deployment is created before they have passed; then two workers run
// and page 3 gets the result.
void TfrmSendMsg2::nextStep()
{
    QVSession &s = Session();
    SendRecipients &r = *m_recipients;
    if (!commitValues())
        return;

    // Filled anew at each press, so a second try after a stop does not carry over the IDs of the
    // first.
    s.SuppressionListIDs.clear();
    for (const auto &list : r.server().suppressionLists()) {
        if (list && list->IsDefault)
            s.SuppressionListIDs.append(list->ID);
    }
    if (const NextStop stop = r.checkRecipients(s.SelectedLists)) {
        focusStop(stop);
        return;
    }
    // The setup is stored before the later checks, so what was entered is kept even if one of them
    // stops the step.
    SaveMessageSetup(QString());
    ArrayOfQVVariableMap mappings;
    // Handed to buildVariableMappings as a question to ask; an answer other than Yes counts as a
    // refusal of the typed address.
    const auto confirmTypedAddress = [this](int) {
        TfrmPopupQVMessage warning(this);
        warning.YesNo = true;
        warning.MessageKey = QStringLiteral("SAMWarning");
        warning.MessageText =
            tr2("frmstring13", "WARNING. Manually entering an inbound address will result in significant "
                               "response traffic being returned to the address. ") +
            tr2("frmstring14", "In addition, Korvanta Mailhouse will not be able to track the response such "
                               "as auto-replies and unsubscribes. Select this option only if you know what "
                               "you are doing. ") +
            tr2("frmstring15", "Are you sure you would like to use the specified address?");
        return warning.ShowModal() == ModalResult::Yes;
    };
    if (const NextStop stop = r.buildVariableMappings(mappings, confirmTypedAddress)) {
        focusStop(stop);
        return;
    }
    s.VariableMappings = mappings;
    if (const NextStop stop = r.checkContent(s.SelectedHTMLTemplate, s.SelectedTextTemplate)) {
        focusStop(stop);
        return;
    }
    if (r.ProofMode && MessageDlg(TranslateText(QStringLiteral(
                                      "Warning: You have selected Proof Mode - every recipient will "
                                      "receive one message per Content item. Are you sure you want "
                                      "Proof Mode?")),
                                  MsgDlgType::Warning, {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes)
        return;
    // Stays empty for a single recipient, even when lists are still selected in the session.
    s.RecipientListIDs.clear();
    if (r.SendToLists) {
        for (const TSelList &list : std::as_const(s.SelectedLists))
            s.RecipientListIDs.append(list.ID);
    }

    {
        TPacifier pacifier(this, true, TranslateText(QStringLiteral("Creating Deployment...")), true);
        // The two worker functions get no arguments and work from the session, so its fields have
        // to be set before they start.
        s.ProofDeployment = r.ProofMode;
        RunInThread(&WsSendDeploymentSetup, &pacifier);
        pacifier.SetText(TranslateText(QStringLiteral("Getting Preview Total...")));
        RunInThread(&WsPreviewDeploymentTotal, &pacifier);
    }

    DeploymentSummary summary;
    summary.creative = s.CurrentCreative ? s.CurrentCreative->Name : QString();
    if (r.SendToLists) {
        summary.lists = ui->edLists->text();
        summary.listsHint = summary.lists;
    } else {
        summary.lists = tr2("frmstring10", "Single Rcpt");
    }
    summary.total = s.PreviewTotal;
    const QString proofText = TranslateText(QStringLiteral("Proof Mode - All Creatives "));
    const auto validIndex = [](const ArrayOfQVSAMTemplate &items, qint32 index) {
        return index >= 0 && index < items.size() && items.at(index);
    };
    if (r.ProofMode)
        summary.html = proofText;
    else if (validIndex(s.HTMLTemplates, s.SelectedHTMLTemplate))
        summary.html = s.HTMLTemplates.at(s.SelectedHTMLTemplate)->Name;
    if (!r.ProofMode && validIndex(s.TextTemplates, s.SelectedTextTemplate))
        summary.text = s.TextTemplates.at(s.SelectedTextTemplate)->Name;
    else if (s.SelectedTextTemplate == -1)
        summary.text = r.ProofMode && !s.TextTemplates.isEmpty() ? proofText : tr2("frmstring11", "None");
    summary.attachments =
        ui->edAttachments->text().isEmpty() ? tr2("frmstring11", "None") : ui->edAttachments->text();
    summary.suppression = TranslateText(QStringLiteral("Currently suppressing ")) +
                          QString::number(s.SuppressionListIDs.size()) + QLatin1Char(' ') +
                          TranslateText(QStringLiteral("lists."));

    TfrmSendMsg3 *page3 = nullptr;
    if (showDeploymentPage) {
        page3 = showDeploymentPage();
    } else if (TfrmSendMsg *page1 = ModuleRegistry::moduleWindow<TfrmSendMsg>(1)) {
        page3 = page1->page3();
        if (page3 && page1->Flipper())
            page1->Flipper()->ShowPage(page3);
    }
    // Page 3 has been switched to by now; it gets its summary before Prepare is called with the
    // deployment's ID and the mode.
    if (page3) {
        page3->setSummary(summary);
        page3->Prepare(s.DeploymentID, r.SendToLists);
    }
}
