/*
 * Edits one record of a list as a two-column grid of field names and values, for adding or
 * changing a row. The caller sets EditMode, Recipient, IsSuppressionList and CallerSaves before
 * the first showing, when FormShow fills the grid and the option boxes. Done commits the open
 * cell, builds FieldValues from the grid and, unless CallerSaves is set, has send pick the service
 * call by list type and mode. Sending needs the records editor open, since the list's ID and type
 * come from it.
 */
#include "lists/manager/frmNewRow.h"

#include "foundation/WindowHelpers.h"
#include "lists/manager/ListsLogic.h"
#include "lists/manager/frmEditList.h"
#include "lists/manager/frmListMan.h"
#include "shell/WindowPlacement.h"
#include "ui_frmNewRow.h"

#include "server/QVUtils.h"
#include "server/WsCall.h"
#include "server/WsListManager.h"
#include "shell/frmMain.h"

#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/WindowSkin.h"
#include "foundation/XPButton.h"
#include "foundation/frmShowQVMessage.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>

#include <stdexcept>

using namespace QVWebServices;

// A QPointer turns null by itself when the dialog is destroyed, so it can be tested before use.
QPointer<TfrmNewRow> frmNewRow;

TfrmNewRow::TfrmNewRow(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmNewRow>())
{
    ui->setupUi(this);
    // Freezes the size that setupUi has just given the window, so this has to follow it.
    setFixedSize(size());
    paintBackground(this, FormColor);
    paintBackground(ui->Label1, QColor(0xE2, 0xE2, 0xE2));
    ui->vedit->setColumnWidth(0, 120);
    ui->vedit->setColumnWidth(1, 216);
    ui->vedit->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The window sees keys before its controls, the value being typed in the editor included.
    qApp->installEventFilter(this);

    ui->img1->setPixmap(QPixmap::fromImage(TfrmMain::GifResource(QStringLiteral("res_titlearrow"))));
    ui->cbPrefersText->setToolTip(TranslatePhrase(
        "frmNewRow", "frmstring1",
        QStringLiteral("For a multi-part deployment (one with both an HTML Content and text Content), this "
                       "recipient should be sent the text Content only.")));
    ui->cbUnsubscribed->setToolTip(TranslatePhrase(
        "frmNewRow", "frmstring2",
        QStringLiteral(
            "Checking unsubscribed specifies that Korvanta Mailhouse should never send this "
            "recipient email.\r\nThis setting is not particular to any list; it is system-wide.")));

    connect(ui->btnNext1, &QPushButton::clicked, this, &TfrmNewRow::btnNext1Click);
    connect(ui->XPButton2, &QPushButton::clicked, this, &TfrmNewRow::XPButton2Click);
}

TfrmNewRow::~TfrmNewRow() = default;

QLabel *TfrmNewRow::lbltitle() const
{
    return ui->lbltitle;
}
QTableWidget *TfrmNewRow::vedit() const
{
    return ui->vedit;
}
QCheckBox *TfrmNewRow::cbPrefersText() const
{
    return ui->cbPrefersText;
}
QCheckBox *TfrmNewRow::cbUnsubscribed() const
{
    return ui->cbUnsubscribed;
}
QCheckBox *TfrmNewRow::chkRSSOnly() const
{
    return ui->chkRSSOnly;
}
TXPButton *TfrmNewRow::btnNext1() const
{
    return ui->btnNext1;
}
TXPButton *TfrmNewRow::XPButton2() const
{
    return ui->XPButton2;
}

bool TfrmNewRow::GetUnsubscribed() const
{
    return ui->cbUnsubscribed->isChecked();
}
void TfrmNewRow::SetUnsubscribed(bool value)
{
    ui->cbUnsubscribed->setChecked(value);
}
bool TfrmNewRow::GetPrefersText() const
{
    return ui->cbPrefersText->isChecked();
}
void TfrmNewRow::SetPrefersText(bool value)
{
    ui->cbPrefersText->setChecked(value);
}
bool TfrmNewRow::GetRSSOnly() const
{
    return ui->chkRSSOnly->isChecked();
}
void TfrmNewRow::SetRSSOnly(bool value)
{
    ui->chkRSSOnly->setChecked(value);
}

// FormShow runs inside guarded because it reads session data and the record; the base call is
// outside, after it.
void TfrmNewRow::setVisible(bool visible)
{
    if (visible && !isVisible())
        guarded([this] { FormShow(); });
    QDialog::setVisible(visible);
}

// Only the translation is repeated on later showings. The grid, the boxes and the title are set up
// once, so what was typed survives a hide and show, and changing EditMode or Recipient after the
// first showing does not refill them.
void TfrmNewRow::FormShow()
{
    TranslateControl(this);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    SetSkin();
    FillValues();
    // For a suppression list the three boxes are disabled and keep their initial state, even in
    // edit mode, because the recipient's flags are not loaded.
    if (IsSuppressionList) {
        for (QCheckBox *box : {ui->cbPrefersText, ui->cbUnsubscribed, ui->chkRSSOnly})
            box->setEnabled(false);
    } else if (EditMode && Recipient) {
        SetUnsubscribed(Recipient->Unsubscribed);
        SetPrefersText(Recipient->PrefersText);
        SetRSSOnly(Recipient->RSSOnly);
    }
    const QString title = EditMode ? TranslatePhrase("frmNewRow", "frmstring3", QStringLiteral("Edit Row"))
                                   : TranslatePhrase("frmNewRow", "frmstring4", QStringLiteral("Add Row"));
    ui->lbltitle->setText(title);
    setWindowTitle(title);
    ui->vedit->setHorizontalHeaderLabels(
        {TranslatePhrase("frmNewRow", "Field Name", QStringLiteral("Field Name")),
         TranslatePhrase("frmNewRow", "Value", QStringLiteral("Value"))});
    centreOnMainWindow(this);
}

void TfrmNewRow::SetSkin()
{
    applyDialogSkin(this, ui->lbltitle, ui->img1);
}

// In edit mode the rows follow the recipient's values and take their names by position from the
// session's list fields; otherwise there is one empty row for each list field. With five values
// and three fields, rows 3 and 4 get an empty name.
void TfrmNewRow::FillValues()
{
    const ArrayOfQVListField &fields = Session().ListFields;
    const auto fieldName = [&fields](qsizetype i) {
        // value(i) gives a null pointer past the end, where at(i) would be out of range; a null
        // entry is handled the same way.
        const auto &field = fields.value(i);
        return field ? field->Name : QString();
    };
    QStringList keys;
    QStringList values;
    if (EditMode && Recipient) {
        for (qsizetype i = 0; i < Recipient->Fields.size(); ++i) {
            keys.append(fieldName(i));
            values.append(Recipient->Fields.at(i));
        }
    } else {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            keys.append(fieldName(i));
            values.append(QString());
        }
    }
    ui->vedit->setRowCount(int(keys.size()));
    for (int row = 0; row < keys.size(); ++row) {
        auto *key = new QTableWidgetItem(keys.at(row));
        // Leaving out ItemIsEditable makes the name column read-only, so only values can be typed.
        key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        // setItem hands the item to the table, which deletes it later.
        ui->vedit->setItem(row, 0, key);
        ui->vedit->setItem(row, 1, new QTableWidgetItem(values.at(row)));
    }
    // Puts the current cell on the first value, the column that takes input.
    if (!keys.isEmpty())
        ui->vedit->setCurrentCell(0, 1);
}

// Gives one entry per row, with an empty string for a missing item, so that positions still match
// the list fields when done1 pairs them in buildFieldValues.
QStringList TfrmNewRow::editorValues() const
{
    QStringList values;
    for (int row = 0; row < ui->vedit->rowCount(); ++row) {
        const QTableWidgetItem *item = ui->vedit->item(row, 1);
        values.append(item ? item->text() : QString());
    }
    return values;
}

// Makes Tab and Shift+Tab move up and down the value column. The key is reported as handled even
// at the ends, so focus stays in the grid: with four rows, Tab on row 3 aims at row 4 and nothing
// moves. With no current cell the row is -1, and Tab goes to row 0.
bool TfrmNewRow::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
        return false;
    // Qt usually reports Shift+Tab as Key_Backtab; Tab with the Shift modifier is accepted as
    // well.
    const bool up = key == Qt::Key_Backtab || (shift & Qt::ShiftModifier);
    const int row = ui->vedit->currentRow() + (up ? -1 : 1);
    if (row >= 0 && row < ui->vedit->rowCount())
        ui->vedit->setCurrentCell(row, 1);
    return true;
}

// The filter sits on the application and so sees the events of other windows too. Only key presses
// for the grid or a widget inside it, such as an open cell editor, are looked at; returning true
// stops the key before that widget gets it.
bool TfrmNewRow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isVisible()) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this && (widget == ui->vedit || ui->vedit->isAncestorOf(widget))) {
            const auto *press = static_cast<QKeyEvent *>(event);
            if (FormKeyDown(press->key(), press->modifiers()))
                return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmNewRow::btnNext1Click()
{
    guarded([this] { done1(); });
}

void TfrmNewRow::XPButton2Click()
{
    done(ModalResult::Cancel);
}

// The order matters: the cell is committed before the grid is read, and FieldValues is built
// before send uses it. If send throws, done is not reached, so the dialog stays open without an Ok
// result.
void TfrmNewRow::done1()
{
    // A value still being typed counts as entered: moving off the cell commits its editor.
    const QModelIndex current = ui->vedit->currentIndex();
    ui->vedit->setCurrentIndex(QModelIndex());
    // Returns to the same cell, so the user's place is kept if the dialog stays open.
    ui->vedit->setCurrentIndex(current);
    FieldValues = buildFieldValues(Session().ListFields, editorValues());
    if (!CallerSaves)
        send();
    done(ModalResult::Ok);
}

void TfrmNewRow::send()
{
    // Checked first, because everything below takes the list's ID and type from the records
    // editor.
    if (!frmEditList)
        throw std::logic_error("The row dialog sends only while the records editor is open");
    QVSession &session = Session();
    QVListManagerSoap &service = wsProxy(session.ListManagerService, "ListManagerService");
    const QString &token = session.SessionToken();
    const qint32 listId = frmEditList->ListID;
    // The suppression calls carry a single value, the first field's; the other fields are sent
    // only for recipient lists.
    const QString value0 = FieldValues.isEmpty() ? QString() : FieldValues.first()->Value;
    QString old;
    // A suppression update names the record by its stored value. That comes from the row selected
    // in the records editor, or from Recipient when no such row exists, and not from the grid,
    // which already holds the new value.
    if (EditMode) {
        auto record = frmEditList->recordAt(frmEditList->selectedRecordRow());
        if (!record)
            record = Recipient;
        old = record ? record->Fields.value(0) : QString();
    }
    switch (frmEditList->listType()) {
    case QVListType::QVLT_SUPPRESS:
        if (EditMode)
            service.UpdateSuppressionRecord(token, listId, old, value0);
        else
            service.AddSuppressionRecord(token, listId, value0);
        break;
    case QVListType::QVLT_DOMAINSUPPRESSION:
        if (EditMode)
            service.UpdateDomainSuppressionRecord(token, listId, old, value0);
        else
            service.AddDomainSuppressionRecord(token, listId, value0);
        break;
    case QVListType::QVLT_MD5SUPPRESSION:
        if (EditMode)
            service.UpdateMD5SuppressionRecord(token, listId, old, value0);
        else
            service.AddMD5SuppressionRecord(token, listId, value0);
        break;
    case QVListType::QVLT_RECIPIENT:
        if (EditMode) {
            service.UpdateRecipient(token, listId, Recipient ? Recipient->RecipientID : 0, GetPrefersText(),
                                    GetRSSOnly(), GetUnsubscribed(), FieldValues);
        } else {
            if (GetRSSOnly()) {
                // Only UpdateRecipient carries the RSS setting: it makes the recipient, which then
                // joins the list.
                const qint32 recipientId = service.UpdateRecipient(
                    token, listId, 0, GetPrefersText(), GetRSSOnly(), GetUnsubscribed(), FieldValues);
                // Needs the ID returned by the call above, so the two cannot be swapped.
                service.AddRecipientToList(token, recipientId, listId);
            } else {
                WsAddRecipientRecord(listId, GetPrefersText(), GetUnsubscribed(), FieldValues);
            }
            // The list manager may not be open while the records editor is. This step and the
            // message below are for added recipients only, not for edits or suppression records.
            if (frmListMan)
                frmListMan->SelectCategory(CategoryID, false);
            showMessageForm(
                TranslatePhrase("frmNewRow", "QVMesage1", QStringLiteral("Row Successfully Added")));
        }
        break;
    }
    // Shared by all list types; an exception from a call above skips it.
    frmEditList->RefreshPage();
}
