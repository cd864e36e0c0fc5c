/*
 * Lets a user describe a list field and decides whether its name may be used. The caller sets
 * Fields if it has existing fields, presets the controls or calls LockForEdit, then shows the
 * dialog, which translates, skins and centres itself. Done hands the input to checkNewField, which
 * touches no window, and turns the outcome into an error, a question or an Ok result. After Ok the
 * caller reads the controls and ExistingFieldIndex.
 */
#include "lists/manager/frmNewField.h"

#include "foundation/WindowHelpers.h"

#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/Translate.h"
#include "foundation/XPButton.h"
#include "ui_frmNewField.h"

using namespace QVWebServices;

namespace {

// Position is the item index in the type box. itemNames must keep the same order and length, eight
// entries each, because the box is filled from the names and read back through this array.
const QVFieldType itemTypes[] = {QVFieldType::QVFT_STRING,  QVFieldType::QVFT_EMAIL,
                                 QVFieldType::QVFT_TEXT,    QVFieldType::QVFT_NUMERIC,
                                 QVFieldType::QVFT_DATE,    QVFieldType::QVFT_DECIMAL,
                                 QVFieldType::QVFT_BOOLEAN, QVFieldType::QVFT_UNICODE};
const char *const itemNames[] = {"String", "Email",   "Text",    "Numeric",
                                 "Date",   "Decimal", "Boolean", "Unicode"};

} // namespace

// An index outside the array reads as the string type, so a box with nothing selected (-1) still
// gives a type; 3 gives QVFT_NUMERIC.
QVFieldType fieldTypeOfItem(int index)
{
    if (index < 0 || index >= int(std::size(itemTypes)))
        return QVFieldType::QVFT_STRING;
    return itemTypes[index];
}

int itemOfFieldType(QVFieldType type)
{
    for (int i = 0; i < int(std::size(itemTypes)); ++i) {
        if (itemTypes[i] == type)
            return i;
    }
    return -1;
}

// Makes a key for comparison only, not a name to store: "  EMail " gives "email", while an
// accented capital stays as it is.
QString fieldNameKey(const QString &name)
{
    // Only A to Z are lowered, as the import compares names; the comparison stays in Unicode so that
    // names the 8-bit code page cannot hold are not taken for one another.
    QString key = name.trimmed();
    for (QChar &c : key) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() - 'A' + 'a');
    }
    return key;
}

// Tests run in order: a blank name, then a missing field list, then the first entry with the same
// key. With no list, or an empty one, any name that is not blank counts as a new field.
NewFieldCheck checkNewField(const QString &name, QVFieldType type, bool fromList,
                            const std::optional<QList<TFieldEntry>> &fields)
{
    NewFieldCheck check;
    if (name.trimmed().isEmpty()) {
        check.outcome = NewFieldCheck::EmptyName;
        return check;
    }
    if (!fields)
        return check;
    const QString key = fieldNameKey(name);
    for (int i = 0; i < fields->size(); ++i) {
        const TFieldEntry &entry = fields->at(i);
        if (fieldNameKey(entry.Name) != key)
            continue;
        // The user's choices are put in the form of an import column so that
        // CheckFieldCompatibility decides here too. Only its yes or no is used; the warning text
        // goes no further.
        TColumnDescription candidate;
        candidate.DetectedType = type;
        candidate.LooksStatic = fromList;
        QString warning;
        check.existingIndex = i;
        check.outcome = CheckFieldCompatibility(candidate, entry, warning) ? NewFieldCheck::AskReuse
                                                                           : NewFieldCheck::Conflict;
        return check;
    }
    return check;
}

TfrmNewField::TfrmNewField(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::TfrmNewField>())
{
    ui->setupUi(this);
    for (const char *item : itemNames)
        ui->cbFieldType->addItem(QString::fromLatin1(item));
    // Adding the first item to an empty box selects it. This undoes that, so no type shows until
    // one is chosen.
    ui->cbFieldType->setCurrentIndex(-1);
    connect(ui->btnDone, &QPushButton::clicked, this, &TfrmNewField::btnDoneClick);
    connect(ui->btnCancel, &QPushButton::clicked, this, &TfrmNewField::btnCancelClick);
}

TfrmNewField::~TfrmNewField() = default;

// A type without an item leaves the current selection alone instead of clearing it.
void TfrmNewField::SetFieldType(QVFieldType type)
{
    const int item = itemOfFieldType(type);
    if (item >= 0)
        ui->cbFieldType->setCurrentIndex(item);
}

QVFieldType TfrmNewField::GetFieldType() const
{
    return fieldTypeOfItem(ui->cbFieldType->currentIndex());
}

void TfrmNewField::LockForEdit()
{
    ui->cbFieldType->setEnabled(false);
    ui->txtName->setEnabled(false);
    ui->chkNormalProp->setEnabled(false);
    ui->chkListField->setEnabled(false);
    ui->chkRecipientListProp->setEnabled(false);
    ui->chkPublish->setEnabled(true);
}

QLineEdit *TfrmNewField::txtName() const
{
    return ui->txtName;
}
QComboBox *TfrmNewField::cbFieldType() const
{
    return ui->cbFieldType;
}
QCheckBox *TfrmNewField::chkPublish() const
{
    return ui->chkPublish;
}
QRadioButton *TfrmNewField::chkNormalProp() const
{
    return ui->chkNormalProp;
}
QRadioButton *TfrmNewField::chkListField() const
{
    return ui->chkListField;
}
QRadioButton *TfrmNewField::chkRecipientListProp() const
{
    return ui->chkRecipientListProp;
}
TXPButton *TfrmNewField::btnDone() const
{
    return ui->btnDone;
}
TXPButton *TfrmNewField::btnCancel() const
{
    return ui->btnCancel;
}

// Both show and exec pass through here. The isVisible test keeps a repeated show from centring the
// window again, and FormShow runs before the base call so that the window appears already
// prepared.
void TfrmNewField::setVisible(bool visible)
{
    if (visible && !isVisible())
        FormShow();
    QDialog::setVisible(visible);
}

void TfrmNewField::FormShow()
{
    TranslateControl(this);
    applyDialogSkin(this, ui->lblt, ui->Image1);
    centreOnOwner(this);
}

// The dialog closes only for a new name or an accepted reuse; every other path returns with the
// input still in place.
void TfrmNewField::btnDoneClick()
{
    const NewFieldCheck check =
        checkNewField(ui->txtName->text(), GetFieldType(), ui->chkListField->isChecked(), Fields);
    switch (check.outcome) {
    case NewFieldCheck::EmptyName:
        MessageDlg(
            TranslatePhrase("frmNewField", "frmstring1", QStringLiteral("You must enter a field name.")),
            MsgDlgType::Error, MsgDlgBtn::OK);
        return;
    case NewFieldCheck::NewField:
        // Overwrites an index left from an earlier showing, which the caller would take for a
        // field to reuse.
        ExistingFieldIndex = -1;
        done(ModalResult::Ok);
        return;
    case NewFieldCheck::AskReuse:
        ExistingFieldIndex = -1;
        if (MessageDlg(
                TranslatePhrase("frmNewField", "frmstring2",
                                QStringLiteral("A field with this name already exists, would you like to "
                                               "use the existing field?")),
                MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No}) == ModalResult::Yes) {
            ExistingFieldIndex = check.existingIndex;
            done(ModalResult::Ok);
            return;
        }
        ui->txtName->setFocus();
        return;
    case NewFieldCheck::Conflict:
        ExistingFieldIndex = -1;
        MessageDlg(TranslatePhrase("frmNewField", "frmstring3",
                                   QStringLiteral("A field with this name already exists.")),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        ui->txtName->setFocus();
        return;
    }
}

void TfrmNewField::btnCancelClick()
{
    done(ModalResult::Cancel);
}

// Escape arrives here. QDialog's own reject would end with 0 rather than ModalResult::Cancel.
void TfrmNewField::reject()
{
    btnCancelClick();
}
