#pragma once

#include "lists/manager/FieldCompatibility.h"

#include "server/QVWebServices.h"

#include <QDialog>
#include <QList>

#include <memory>
#include <optional>

namespace Ui {
class TfrmNewField;
}

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class TXPButton;

// The field types of the new-field dialog's type box, by item index.
QVWebServices::QVFieldType fieldTypeOfItem(int index);
// The item of the type box that shows the type; -1 for the preference type, which has none.
int itemOfFieldType(QVWebServices::QVFieldType type);

// Field names compared as the import compares them: trimmed, A to Z lowered.
QString fieldNameKey(const QString &name);

// What Done decides about a name when the caller gave its existing fields.
struct NewFieldCheck
{
    enum Outcome
    {
        EmptyName, // refused: no name
        NewField,  // accepted as a new field
        AskReuse,  // the name is taken by a compatible field: ask whether to reuse it
        Conflict   // the name is taken by an incompatible field: refused
    };
    Outcome outcome = NewField;
    int existingIndex = -1; // the taken field's position in the caller's list
};
NewFieldCheck checkNewField(const QString &name, QVWebServices::QVFieldType type, bool fromList,
                            const std::optional<QList<TFieldEntry>> &fields);

// Asks for a new list field's name, type, preference-page option and value propagation, or shows an
// existing field with everything but the preference-page option locked. Ok (1) or Cancel (2).
class TfrmNewField : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmNewField(QWidget *owner = nullptr);
    ~TfrmNewField() override;

    // The import's existing fields; none when the caller has no import (the list fields editor).
    std::optional<QList<TFieldEntry>> Fields;
    // After Ok: the position in Fields of the field to reuse, -1 for a new field.
    int ExistingFieldIndex = -1;

    void SetFieldType(QVWebServices::QVFieldType type);
    QVWebServices::QVFieldType GetFieldType() const;
    void LockForEdit();

    QLineEdit *txtName() const;
    QComboBox *cbFieldType() const;
    QCheckBox *chkPublish() const;
    QRadioButton *chkNormalProp() const;
    QRadioButton *chkListField() const;
    QRadioButton *chkRecipientListProp() const;
    TXPButton *btnDone() const;
    TXPButton *btnCancel() const;

    void setVisible(bool visible) override;

public Q_SLOTS:
    void btnDoneClick();
    void btnCancelClick();

protected:
    void reject() override;

private:
    void FormShow();

    std::unique_ptr<Ui::TfrmNewField> ui;
};
