/*
 * Each panel is one row of the mapping list and ties a source column to a target field. The rows
 * share the importer's SourceColumns, ListFields, ColumnPanels and DefaultKey; a row itself keeps
 * its widgets, its last accepted choice and the definition of a new field. An index in FieldBox is
 * an index in ListFields, with one extra entry at the end for a new field when TargetKind is 0.
 * Clicks update the shared lists, and a changed mapping ends in repaintRows(), because the
 * warnings in one row depend on the choices in others.
 */
#include "import/wizard/ColumnPanel.h"

#include "import/wizard/ImporterUiHelpers.h"
#include "import/wizard/PreviewGridModel.h"
#include "import/wizard/frmImporter.h"

#include "foundation/ControlHelpers.h"
#include "foundation/MessageDialogs.h"
#include "foundation/ModalSeam.h"
#include "foundation/WindowHelpers.h"
#include "lists/manager/FieldCompatibility.h"
#include "lists/manager/frmNewField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>

using namespace QVWebServices;
using namespace ImporterUi;

TColumnPanel::TColumnPanel(int index, TfrmImporter *importer, QWidget *parent)
    : QWidget(parent), Index(index), Importer(importer)
{
    // The parent must exist, as its width sets the layout. Rows are 50 pixels high and stacked by
    // index, so index 3 starts at y 150.
    const int width = parent->width();
    setGeometry(0, 50 * index, width, 50);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, rowColour(index));
    setPalette(pal);
    IncludeBox = new QCheckBox(this);
    IncludeBox->setObjectName(QStringLiteral("IncludeBox"));
    IncludeBox->setGeometry(5, 4, std::max(100, width - 16), 17);
    KeyButton = new QToolButton(this);
    KeyButton->setObjectName(QStringLiteral("KeyButton"));
    KeyButton->setCheckable(true);
    KeyButton->setGeometry(22, 22, 22, 23);
    KeyButton->setText(QStringLiteral("K"));
    KeyButton->setToolTip(tr5("frmstring29", "Make this column the primary key"));
    DupeButton = new QToolButton(this);
    DupeButton->setObjectName(QStringLiteral("DupeButton"));
    DupeButton->setCheckable(true);
    DupeButton->setGeometry(46, 22, 22, 23);
    DupeButton->setToolTip(tr5("frmstring30", "Suppress Duplicates"));
    DupeButton->hide();
    FieldBox = new QComboBox(this);
    FieldBox->setObjectName(QStringLiteral("FieldBox"));
    // At width 400 the box covers x 72 to 368 and the button below starts at 371. On a narrow
    // parent the minimums take over: the box ends at 172 and the button starts at 180, so they
    // never overlap.
    FieldBox->setGeometry(72, 22, std::max(100, width - 104), 22);
    // A wheel turned over the rows scrolls them; it never remaps a column it passes over.
    ignoreUnfocusedWheel(FieldBox);
    NameEdit = new QLineEdit(this);
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    // Same rectangle as FieldBox; it starts hidden so that the two do not cover each other.
    NameEdit->setGeometry(72, 22, std::max(100, width - 104), 22);
    NameEdit->hide();
    NewFieldButton = new QPushButton(QStringLiteral("…"), this);
    NewFieldButton->setObjectName(QStringLiteral("NewFieldButton"));
    NewFieldButton->setGeometry(std::max(180, width - 29), 22, 21, 25);
    NewFieldButton->setToolTip(tr5("frmstring31", "Define New Field"));

    // clicked and activated report user actions only. Code that calls setChecked() or
    // setCurrentIndex() does not reach these handlers and must call them itself when it needs
    // their effects.
    connect(IncludeBox, &QCheckBox::clicked, this, [this] { guarded([this] { IncludeClick(); }); });
    connect(KeyButton, &QToolButton::clicked, this, [this] { guarded([this] { KeyClick(); }); });
    connect(DupeButton, &QToolButton::clicked, this, [this] { guarded([this] { DupeClick(); }); });
    connect(FieldBox, &QComboBox::activated, this, [this] { guarded([this] { FieldBoxChange(); }); });
    connect(NewFieldButton, &QPushButton::clicked, this, [this] { guarded([this] { DefineNewField(); }); });
}

// Returns a reference into the importer's list, so what a handler writes is seen by the whole
// wizard. Index is not checked here and must be valid.
TSourceColumn &TColumnPanel::SourceColumn() const
{
    return Importer->SourceColumns[Index];
}

int TColumnPanel::chosenField() const
{
    // This is -1 while nothing is chosen; callers check for it before indexing ListFields.
    return FieldBox->currentIndex();
}

bool TColumnPanel::isNewField() const
{
    // With eight list fields, indexes 0 to 7 are those fields and 8 is the new field entry. Other
    // target kinds have no such entry.
    return Importer->TargetKind == 0 && chosenField() == Importer->ListFields.size();
}

// A ticked box is not enough: except for kind 2, a column whose existing or new field has storage
// 1 does not count as included.
bool TColumnPanel::IsIncluded() const
{
    if (!IncludeBox->isChecked())
        return false;
    if (Importer->TargetKind == 2)
        return true;
    const int k = chosenField();
    if (isNewField())
        return NewFieldStorage != 1;
    // With no field chosen, k is -1 and the ticked column still counts as included.
    return !(k >= 0 && k < Importer->ListFields.size() && Importer->ListFields.at(k).StorageType == 1);
}

void TColumnPanel::refreshItems()
{
    const int kind = Importer->TargetKind;
    const QList<TListField> &fields = Importer->ListFields;
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    // Kept because adding the first entry to an empty box can select it; the choice, including -1
    // for none, is put back at the end.
    const int current = FieldBox->currentIndex();
    m_updating = true;
    // Entries are added or removed at the end and then rewritten in place, so the indexes stay in
    // step with ListFields.
    const int wanted = int(fields.size()) + (kind == 0 ? 1 : 0);
    while (FieldBox->count() > wanted)
        FieldBox->removeItem(FieldBox->count() - 1);
    while (FieldBox->count() < wanted)
        FieldBox->addItem(QString());
    const TSourceColumn &column = SourceColumn();
    for (int k = 0; k < fields.size(); ++k) {
        const TListField &field = fields.at(k);
        QString text = field.Name;
        if (kind == 0 || kind == 1)
            text += QStringLiteral(" (") + FieldTypeName(field.FieldType) + QLatin1Char(')');
        bool warn = false;
        // A field held by this row itself is no reason to warn; only one held by another column
        // is.
        const bool elsewhere = field.MappedColumn >= 0 && field.MappedColumn != Index;
        if (kind == 0 || kind == 1) {
            QString unused;
            // Only the yes or no matters here; FieldBoxChange() shows the explaining text when the
            // user picks the field.
            warn = elsewhere || !CheckFieldCompatibility(column, field, unused);
        } else if (kind == 3) {
            warn = elsewhere;
        } else if (kind == 4 || kind == 5) {
            // From kind 4 upwards the test looks at the column alone, so each field in the box
            // gets the same icon.
            warn = column.DetectedType != QVFieldType::QVFT_EMAIL;
        } else if (kind >= 6) {
            warn = column.DetectedType != QVFieldType::QVFT_STRING;
        }
        FieldBox->setItemText(k, text);
        FieldBox->setItemIcon(k, warn ? warning : QIcon());
    }
    if (kind == 0) {
        // Once a definition exists, its name and type are appended to the label; until then an
        // ellipsis follows.
        QString text = tr5("frmstring32", "New Field");
        if (!NewFieldName.isEmpty())
            text += QStringLiteral(": ") + NewFieldName + QStringLiteral(" (") + FieldTypeName(NewFieldType) +
                    QLatin1Char(')');
        else
            text += QStringLiteral("…");
        FieldBox->setItemText(int(fields.size()), text);
    }
    FieldBox->setCurrentIndex(current);
    m_updating = false;
}

// Reads the enabled state at the moment of the call, so it has to run again after that state
// changes.
void TColumnPanel::setColours()
{
    // Enabled boxes are white; disabled ones take the row's colour.
    for (QWidget *box : {static_cast<QWidget *>(FieldBox), static_cast<QWidget *>(NameEdit)}) {
        QPalette pal = box->palette();
        pal.setColor(QPalette::Base, box->isEnabled() ? QColor(Qt::white) : rowColour(Index));
        box->setPalette(pal);
    }
}

void TColumnPanel::IncludeClick()
{
    if (m_updating)
        return;
    const int kind = Importer->TargetKind;
    const bool on = IncludeBox->isChecked();
    if (kind == 0 || kind == 2) {
        // The primary key column cannot be excluded. The tick is put back and nothing else has
        // been changed by then.
        if (!on && Importer->DefaultKey == Index) {
            MessageDlg(tr5("QVMessage14", "You must select another column to be the primary key before you "
                                          "can exclude this column."),
                       MsgDlgType::Error, MsgDlgBtn::OK);
            IncludeBox->setChecked(true);
            return;
        }
        KeyButton->setEnabled(on);
        DupeButton->setEnabled(on);
        FieldBox->setEnabled(on);
        NameEdit->setEnabled(on);
        // The button stays off for an existing field even when the row is included.
        NewFieldButton->setEnabled(on && isNewField());
    } else if (isSingleField(kind)) {
        if (on) {
            // Single-field targets take one column, so ticking this row unticks the others. Their
            // handler is called by hand because setChecked() does not emit clicked; it runs with
            // the box off and therefore does not recurse further.
            for (TColumnPanel *other : Importer->ColumnPanels) {
                if (other != this && other->IncludeBox->isChecked()) {
                    other->IncludeBox->setChecked(false);
                    other->IncludeClick();
                }
            }
            Importer->DefaultKey = Index;
            Importer->gridModel()->setKeyColumn(Index);
        }
        FieldBox->setEnabled(on);
        KeyButton->setChecked(on);
        DupeButton->setChecked(on);
    } else {
        FieldBox->setEnabled(on);
    }
    setColours();
}

void TColumnPanel::KeyClick()
{
    const int previous = Importer->DefaultKey;
    // Null when there is no key yet or DefaultKey lies outside the panel list.
    TColumnPanel *before = previous >= 0 && previous < int(Importer->ColumnPanels.size())
                               ? Importer->ColumnPanels[previous]
                               : nullptr;
    auto restore = [&] {
        if (before && before != this)
            before->KeyButton->setChecked(true);
        else
            KeyButton->setChecked(false);
    };
    // Clicking the current key has already toggled its button off. It is switched on again: the
    // key can move to another column but not be cleared here.
    if (before == this) {
        KeyButton->setChecked(true);
        return;
    }
    // The type that counts is that of the target field. The detected type of the column is used
    // only when no field is chosen.
    QVFieldType type = SourceColumn().DetectedType;
    const int k = chosenField();
    if (isNewField())
        type = NewFieldType;
    else if (k >= 0 && k < Importer->ListFields.size())
        type = Importer->ListFields.at(k).FieldType;
    if (type == QVFieldType::QVFT_DATE || type == QVFieldType::QVFT_TEXT) {
        MessageDlg(tr5("QVMessage16", "Only email, string or numeric field types can be used as the primary "
                                      "key."),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        restore();
        return;
    }
    // An empty column needs the same consent as one with repeated values.
    if (SourceColumn().LooksEmpty || !SourceColumn().LooksUnique) {
        const int answer = MessageDlg(tr5("QVMessage17", "The source column does not appear to be unique. "
                                                         "Duplicate values will be suppressed. Are you sure "
                                                         "you want to make this column the primary key?"),
                                      MsgDlgType::Confirmation, {MsgDlgBtn::Yes, MsgDlgBtn::No});
        if (answer != ModalResult::Yes) {
            restore();
            return;
        }
    }
    Importer->DefaultKey = Index;
    // The former key had suppression forced on. It now returns to the user's own setting, which
    // m_dupeState kept meanwhile.
    if (before)
        before->DupeButton->setChecked(before->m_dupeState);
    KeyButton->setChecked(true);
    // Forced on for the key. setChecked() does not run DupeClick(), so m_dupeState still holds the
    // earlier choice for the day the key moves on.
    DupeButton->setChecked(true);
    Importer->gridModel()->setKeyColumn(Index);
}

void TColumnPanel::DupeClick()
{
    if (Importer->DefaultKey == Index && !DupeButton->isChecked()) {
        MessageDlg(tr5("QVMessage15", "Duplicates are not allowed in the primary key column."),
                   MsgDlgType::Error, MsgDlgBtn::OK);
        // Returns without touching m_dupeState, so a refused click does not alter the remembered
        // choice.
        DupeButton->setChecked(true);
        return;
    }
    m_dupeState = DupeButton->isChecked();
}

void TColumnPanel::FieldBoxChange()
{
    if (m_updating)
        return;
    const int kind = Importer->TargetKind;
    QList<TListField> &fields = Importer->ListFields;
    // The last accepted choice, to which restore() returns when the user cancels or declines.
    const int previous = m_lastField;
    auto restore = [&] {
        m_updating = true;
        FieldBox->setCurrentIndex(previous);
        m_updating = false;
    };
    int k = chosenField();
    if (isNewField()) {
        // A new field defined earlier is used again without asking; its definition is changed
        // through DefineNewField().
        if (NewFieldName.isEmpty()) {
            TfrmNewField dialog(Importer);
            dialog.Fields = Importer->fieldEntries();
            dialog.txtName()->setText(SourceColumn().Name);
            dialog.SetFieldType(SourceColumn().DetectedType);
            dialog.chkNormalProp()->setChecked(true);
            if (execModal(&dialog) != ModalResult::Ok) {
                restore();
                return;
            }
            // The dialog can end with an existing field instead of a new one. The box moves to it,
            // and k follows so that the mapping below applies to that field.
            if (dialog.ExistingFieldIndex >= 0) {
                k = dialog.ExistingFieldIndex;
                m_updating = true;
                FieldBox->setCurrentIndex(k);
                m_updating = false;
            } else {
                NewFieldName = dialog.txtName()->text();
                NewFieldType = dialog.GetFieldType();
                NewFieldUserAccess = dialog.chkPublish()->isChecked();
                // Storage codes: 2 for chkNormalProp, 1 for chkListField, 3 otherwise.
                // IsIncluded() and DefineNewField() rely on the same values.
                NewFieldStorage = dialog.chkNormalProp()->isChecked()  ? 2
                                  : dialog.chkListField()->isChecked() ? 1
                                                                       : 3;
                SourceColumn().DetectedType = NewFieldType;
            }
        }
    } else if (k >= 0 && k < fields.size() && (kind == 0 || kind == 1 || kind == 3)) {
        QString warning;
        if (!CheckFieldCompatibility(SourceColumn(), fields.at(k), warning)) {
            // Kinds 0 and 1 ask before accepting a mismatch; kind 3 accepts it silently. In both
            // cases the column then takes over the field's type.
            if ((kind == 0 || kind == 1) && MessageDlg(warning, MsgDlgType::Confirmation,
                                                       {MsgDlgBtn::Yes, MsgDlgBtn::No}) != ModalResult::Yes) {
                restore();
                return;
            }
            SourceColumn().DetectedType = fields.at(k).FieldType;
            SourceColumn().LooksStatic = true;
        }
    }
    // The latest choice wins: a field already mapped to another column now points to this one, and
    // the other row's warning test becomes true.
    if (k >= 0 && k < fields.size())
        fields[k].MappedColumn = Index;
    if (previous >= 0 && previous < fields.size() && previous != k) {
        // The field given up may still be chosen in another row. If columns 2 and 5 both chose
        // field 3 and column 5 leaves it, the loop hands field 3 back to column 2; with no such
        // row it stays at -1.
        fields[previous].MappedColumn = -1;
        for (TColumnPanel *other : Importer->ColumnPanels) {
            if (other != this && other->chosenField() == previous)
                fields[previous].MappedColumn = other->Index;
        }
    }
    NewFieldButton->setEnabled(kind == 0 && isNewField());
    // A new field has no place in ListFields yet, so it is recorded as -1, the same as no choice.
    SourceColumn().FieldIndex = k < fields.size() ? k : -1;
    // Set only after the early returns are passed, so a cancelled change never becomes the point
    // to return to.
    m_lastField = FieldBox->currentIndex();
    Importer->repaintRows();
}

void TColumnPanel::DefineNewField()
{
    TfrmNewField dialog(Importer);
    dialog.Fields = Importer->fieldEntries();
    // Opens with the existing definition when there is one, so this edits it; otherwise the source
    // column supplies name and type.
    dialog.txtName()->setText(NewFieldName.isEmpty() ? SourceColumn().Name : NewFieldName);
    dialog.SetFieldType(NewFieldName.isEmpty() ? SourceColumn().DetectedType : NewFieldType);
    if (!NewFieldName.isEmpty()) {
        dialog.chkPublish()->setChecked(NewFieldUserAccess);
        (NewFieldStorage == 1   ? dialog.chkListField()
         : NewFieldStorage == 3 ? dialog.chkRecipientListProp()
                                : dialog.chkNormalProp())
            ->setChecked(true);
    } else {
        dialog.chkNormalProp()->setChecked(true);
    }
    // Nothing has been written up to here, so cancelling keeps the earlier definition and mapping.
    if (execModal(&dialog) != ModalResult::Ok)
        return;
    if (dialog.ExistingFieldIndex >= 0) {
        m_updating = true;
        FieldBox->setCurrentIndex(dialog.ExistingFieldIndex);
        m_updating = false;
        // Mapping and FieldIndex are set directly, because moving the box from code does not run
        // FieldBoxChange().
        Importer->ListFields[dialog.ExistingFieldIndex].MappedColumn = Index;
        SourceColumn().FieldIndex = dialog.ExistingFieldIndex;
    } else {
        NewFieldName = dialog.txtName()->text();
        NewFieldType = dialog.GetFieldType();
        NewFieldUserAccess = dialog.chkPublish()->isChecked();
        NewFieldStorage = dialog.chkNormalProp()->isChecked()  ? 2
                          : dialog.chkListField()->isChecked() ? 1
                                                               : 3;
        SourceColumn().DetectedType = NewFieldType;
        m_updating = true;
        // The index just past the list fields is the new field entry, the same one isNewField()
        // tests for.
        FieldBox->setCurrentIndex(int(Importer->ListFields.size()));
        m_updating = false;
        SourceColumn().FieldIndex = -1;
    }
    m_lastField = FieldBox->currentIndex();
    Importer->repaintRows();
}
